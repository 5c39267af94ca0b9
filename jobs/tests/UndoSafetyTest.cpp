// Undo against a hostile or broken setup: a tree swapped after its run, a state folder others
// may write, a forged run, an undo that cannot note its progress. Nothing is written outside
// the run's own files, and the journal says what is on disk.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "jobs/tests/UndoFixture.h"

namespace quandrel::test {
namespace {

mode_t ModeOf(const std::string &path)
{
    struct stat st { };
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

struct Swap {
    const char *name;
    // Done after the run on tree "p/t" (and `outside`, a folder of the same shape elsewhere,
    // whose a.txt holds exactly what the run wrote); the undo must write nothing anywhere.
    void (*after)(const TempTree &tree, const TempTree &outside);
    const char *reason;  // a part of every row's remark
};

void Rename(const std::string &from, const std::string &to) { ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0); }

const Swap kSwaps[] = {
    {"FolderSwappedForALink",
     [](const TempTree &tree, const TempTree &outside) {
         Rename(tree.path("p/t"), tree.path("p/t.moved"));
         std::filesystem::create_directory_symlink(outside.path("p/t"), tree.path("p/t"));
     },
     "已被替换为链接"},
    {"ParentSwappedForALink",
     [](const TempTree &tree, const TempTree &outside) {
         Rename(tree.path("p"), tree.path("p.moved"));
         std::filesystem::create_directory_symlink(outside.path("p"), tree.path("p"));
     },
     "已被替换为链接"},
    {"FolderSwappedForAnotherFolder",
     [](const TempTree &tree, const TempTree &) {
         Rename(tree.path("p/t"), tree.path("p/t.moved"));
         tree.write("p/t/a.txt", "omega");
         tree.write("p/t/sub/b.txt", "omega b");
     },
     "已不是替换时的文件夹"},
    {"FilesSwappedForCopiesOfWhatTheRunWrote",
     [](const TempTree &tree, const TempTree &) {
         for (const char *name : {"p/t/a.txt", "p/t/sub/b.txt"}) {
             // Moved aside, so that the new file cannot get the old one's inode number.
             const std::string bytes = tree.read(name);
             Rename(tree.path(name), tree.path(name) + ".aside");
             tree.write(name, bytes);
         }
     },
     "已不是替换时写入的文件"},
};

class UndoSwapped : public UndoFixture, public ::testing::WithParamInterface<Swap> { };

TEST_P(UndoSwapped, WritesNothingAndSaysWhyPerFile)
{
    tree.write("p/t/a.txt", "alpha");
    tree.write("p/t/sub/b.txt", "alpha b");
    Recorder rec;
    ReplaceInputs in = Replace(tree.path("p/t"), "*.txt", "alpha", "omega");
    in.subFolders = true;
    const std::string id = ReplaceRun(in, rec);
    ASSERT_EQ(rec.rows.size(), 2u);
    TempTree outside;
    outside.write("p/t/a.txt", "omega");
    outside.write("p/t/sub/b.txt", "omega b");
    GetParam().after(tree, outside);
    const auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const TempTree *t : {&tree, &outside})
            for (const auto &e : std::filesystem::recursive_directory_iterator(t->root()))
                if (e.is_regular_file() && !e.is_symlink())
                    files[e.path().string()] = TempTree::ReadFile(e.path().string());
        return files;
    };
    const auto before = snapshot();

    const Recorder undo = Undo(id);
    ASSERT_EQ(undo.rows.size(), 2u);
    for (const ResultRow &r : undo.rows) {
        EXPECT_FALSE(r.success) << r.truePath;
        EXPECT_NE(r.remark.find(GetParam().reason), std::string::npos) << r.remark << " / " << GetParam().reason;
    }
    EXPECT_EQ(snapshot(), before) << "nothing written in the tree or outside it";
    EXPECT_EQ(state.names("runs/" + id + "/kept").size(), 2u) << "the old content is still kept";
    EXPECT_FALSE(fs::ReadRun(Store(), id).summary.undone);
}

INSTANTIATE_TEST_SUITE_P(Cases, UndoSwapped, ::testing::ValuesIn(kSwaps),
                         [](const auto &info) { return std::string(info.param.name); });

// Restores the umask a test changed.
struct UmaskGuard {
    mode_t old;
    explicit UmaskGuard(mode_t mask) : old(::umask(mask)) { }
    ~UmaskGuard() { ::umask(old); }
};

TEST_F(UndoFixture, StateFoldersAreMadePrivateWhateverTheUmask)
{
    const UmaskGuard mask(0);
    storePath = state.path("xdg/quandrel/runs");
    claimsPath = state.path("xdg/quandrel/claims");
    tree.write("a.txt", "alpha");
    const std::string id = ReplaceRun("alpha", "omega");
    Undo(id);
    ASSERT_EQ(tree.read("a.txt"), "alpha");
    for (const char *folder : {"xdg", "xdg/quandrel", "xdg/quandrel/runs", "xdg/quandrel/claims"})
        EXPECT_EQ(ModeOf(state.path(folder)), 0700u) << folder;
    EXPECT_EQ(ModeOf(Store() + "/" + id), 0700u);
    EXPECT_EQ(ModeOf(Store() + "/" + id + "/kept"), 0700u);
}

struct Hostile {
    const char *name;
    bool needsRoot;
    // Spoils the store after the run; the folder the refusal must name.
    std::string (*spoil)(const std::string &store, const std::string &id);
};

const Hostile kHostile[] = {
    {"StoreWritableByOthers", false,
     [](const std::string &store, const std::string &) {
         EXPECT_EQ(::chmod(store.c_str(), 0777), 0);
         return store;
     }},
    {"RunFolderWritableByGroup", false,
     [](const std::string &store, const std::string &id) {
         const std::string run = store + "/" + id;
         EXPECT_EQ(::chmod(run.c_str(), 0770), 0);
         return run;
     }},
    {"RunFolderOfAnotherUser", true,
     [](const std::string &store, const std::string &id) {
         const std::string run = store + "/" + id;
         EXPECT_EQ(::chown(run.c_str(), 65534, 65534), 0);
         return run;
     }},
};

class UndoHostileStore : public UndoFixture, public ::testing::WithParamInterface<Hostile> { };

TEST_P(UndoHostileStore, IsRefusedNamingTheFolderAndNothingIsWritten)
{
    if (GetParam().needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "giving a run folder to another user needs root";
    tree.write("a.txt", "alpha");
    const std::string id = ReplaceRun("alpha", "omega");
    // A forged journal would name any file; here the run's own, as the forger would copy it.
    const std::string folder = GetParam().spoil(Store(), id);
    for (const std::string &which : {id, std::string()}) {
        const CommandOutcome outcome = PrepareUndo(UndoFields{Store(), which, 1, Claims()});
        ASSERT_TRUE(std::holds_alternative<Refusal>(outcome)) << which;
        const std::string &message = std::get<Refusal>(outcome).message;
        if (which.empty() && folder != Store())
            EXPECT_EQ(message, "没有可以撤销的替换.") << "an untrusted run is never taken as the last";
        else
            EXPECT_NE(message.find("[" + folder + "]"), std::string::npos) << message;
    }
    // The job itself, started all the same, refuses too.
    UndoInputs in;
    in.store = Store();
    in.id = id;
    Recorder rec;
    RunJob(in, rec);
    EXPECT_TRUE(rec.rows.empty());
    ASSERT_EQ(rec.endings.size(), 1u);
    EXPECT_NE(rec.endings[0].find("[" + folder + "]"), std::string::npos) << rec.endings[0];
    EXPECT_EQ(tree.read("a.txt"), "omega");
}

INSTANTIATE_TEST_SUITE_P(Cases, UndoHostileStore, ::testing::ValuesIn(kHostile),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UndoFixture, APartialUndoKeepsTheRestUndoable)
{
    tree.write("a.txt", "alpha a");
    tree.write("b.txt", "alpha b");
    const std::string id = ReplaceRun("alpha", "omega", true);
    const std::string written = tree.read("b.txt");
    tree.write("b.txt", "edited by hand");

    EXPECT_EQ(Remarks(Undo(id)).at("b.txt"), std::string("失败 ") + fs::kChangedSinceRun);
    EXPECT_EQ(tree.read("a.txt"), "alpha a");
    fs::RunSummary run = fs::ReadRun(Store(), id).summary;
    EXPECT_FALSE(run.undone) << "b.txt is not back";
    EXPECT_TRUE(run.partial);
    // Once the edit is taken back by hand (in place: the file the run wrote), b.txt follows;
    // a.txt is not taken back twice.
    tree.write("b.txt", written);
    const Recorder again = Undo(id);
    ASSERT_EQ(again.rows.size(), 1u);
    EXPECT_EQ(Remarks(again).at("b.txt"), "完成 ");
    EXPECT_EQ(tree.read("b.txt"), "alpha b");
    run = fs::ReadRun(Store(), id).summary;
    EXPECT_TRUE(run.undone);
    EXPECT_FALSE(run.partial);
}

TEST_F(UndoFixture, FilesPutBackAreSaidSoWhenTheirNoteCannotBeWritten)
{
    tree.write("a.txt", "alpha a");
    tree.write("b.txt", "alpha b");
    const std::string id = ReplaceRun("alpha", "omega");
    // The undo's note of the files it took back cannot be written (as on a full disk).
    ASSERT_EQ(::mkdir((Store() + "/" + id + "/undo").c_str(), 0700), 0);

    const Recorder undo = Undo(id);
    ASSERT_EQ(undo.rows.size(), 2u);
    for (const ResultRow &r : undo.rows) {
        EXPECT_TRUE(r.success) << r.truePath << ": the file is back";
        EXPECT_NE(r.remark.find("未能记入撤销记录"), std::string::npos) << r.remark;
    }
    EXPECT_EQ(tree.read("a.txt"), "alpha a");
    EXPECT_EQ(tree.read("b.txt"), "alpha b");
    EXPECT_FALSE(fs::ReadRun(Store(), id).summary.undone) << "not every file is noted as back";
}

struct KillPoint {
    const char *name;
    fs::SavePoint point;  // the run dies here, on its one file
    bool recorded;        // whether the file's record was written before
};

class UndoKilled : public UndoFixture, public ::testing::WithParamInterface<KillPoint> { };

// The kill itself: a child process runs the Replace and ends at the point, as SIGKILL would
// end it there, with nothing cleaned up.
TEST_P(UndoKilled, LeavesNothingThatBlocksTheNextReplaceOrTheUndo)
{
    tree.write("a.txt", "alpha");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static fs::SavePoint point;
        point = GetParam().point;
        fs::SetTestSeams({[](fs::SavePoint at, const std::string &) {
            if (at == point)
                ::_exit(0);
        }});
        ReplaceRun("alpha", "omega");
        ::_exit(1);  // the point was never reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<fs::RunSummary> killed = fs::ListRuns(Store());
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_EQ(killed[0].files, GetParam().recorded ? 1u : 0u);
    struct stat st { };
    ASSERT_EQ(::stat(tree.path("a.txt").c_str(), &st), 0);
    ASSERT_EQ(st.st_nlink, 2u) << "the kill left the file's old inode kept under a second name";

    Recorder rec;
    ReplaceRun(Replace(tree.root(), "*.txt", "alpha", "beta"), rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_TRUE(rec.rows[0].success) << rec.rows[0].remark;
    EXPECT_EQ(tree.read("a.txt"), "beta");
    EXPECT_TRUE(state.names("runs/" + killed[0].id + "/kept").empty());
    // The killed run changed nothing, so its undo has nothing to take back; the later run's does.
    EXPECT_TRUE(Undo(killed[0].id).rows.empty());
    EXPECT_EQ(tree.read("a.txt"), "beta");
    EXPECT_EQ(Remarks(Undo()).at("a.txt"), "完成 ");
    EXPECT_EQ(tree.read("a.txt"), "alpha");
    EXPECT_EQ(tree.names(), std::vector<std::string>{"a.txt"}) << "no temporary or backup left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, UndoKilled,
                         ::testing::Values(KillPoint{"AfterKeepingBeforeTheRecord", fs::SavePoint::TempCreated, false},
                                           KillPoint{"AfterTheRecordBeforeTheRename", fs::SavePoint::BeforeRename,
                                                     true}),
                         [](const auto &info) { return std::string(info.param.name); });

std::uint64_t DiskBytes(const std::string &path)
{
    struct stat st { };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// The store's limit counts the disk blocks kept content holds, not its bytes: small files take a
// block each, so 40 of them pass a limit of 20 blocks, though their bytes are a few hundred.
TEST_F(UndoFixture, TheLimitCountsDiskBlocks)
{
    const std::uint64_t block = DiskBytes(tree.write("s/0.txt", "alpha 0"));
    if (block == 0)
        GTEST_SKIP() << "this file system keeps small files without blocks of their own";
    for (int i = 1; i < 40; ++i)
        tree.write("s/" + std::to_string(i) + ".txt", "alpha " + std::to_string(i));
    const std::uint64_t limit = 20 * block;
    Recorder rec;
    ReplaceInputs in = Replace(tree.root(), "*.txt", "alpha", "omega");
    in.subFolders = true;
    const std::string id = ReplaceRun(in, rec, fs::UndoLimits{20, limit});
    ASSERT_EQ(rec.rows.size(), 40u);
    int refused = 0;
    for (const ResultRow &r : rec.rows) {
        EXPECT_TRUE(r.success) << r.truePath;
        refused += r.remark == "已替换,无法撤销(超出撤销记录的空间上限).";
    }
    EXPECT_EQ(refused, 20) << "as many kept as the limit's blocks hold";
    EXPECT_LE(fs::ListRuns(Store()).at(0).keptBytes, limit);
    const std::map<std::string, std::string> undo = Remarks(Undo(id));
    EXPECT_EQ(std::count_if(undo.begin(), undo.end(), [](const auto &r) { return r.second == "完成 "; }), 20);
}

// Making room removes as few of the oldest runs as it needs, and none for a file that alone
// would pass the limit.
TEST_F(UndoFixture, AFileThatAloneIsTooBigRemovesNoOlderRun)
{
    tree.write("a.txt", "r0");
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(ReplaceRun("r" + std::to_string(i), "r" + std::to_string(i + 1)));
    const std::string big = tree.write("big.txt", "zz" + std::string(1 << 20, 'y'));
    Recorder rec;
    ReplaceRun(Replace(tree.root(), "*.txt", "zz", "r9"), rec, fs::UndoLimits{20, DiskBytes(big) / 2});
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_EQ(rec.rows[0].remark, "已替换,无法撤销(超出撤销记录的空间上限).");
    std::vector<std::string> left;
    for (const fs::RunSummary &r : fs::ListRuns(Store()))
        left.push_back(r.id);
    ASSERT_EQ(left.size(), 4u) << "the three runs before, and this one's record";
    left.pop_back();
    EXPECT_EQ(left, ids) << "every older run is still there";
}

// Rewrites a run's journal in the format of the build before (QR1: a header of 9 fields with no
// folder identity, records of 21 fields), or with another tag.
void RewriteJournal(const std::string &path, const std::string &tag)
{
    std::string text = TempTree::ReadFile(path), out;
    for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        std::string line = text.substr(from, end - from);
        std::vector<std::string> f;
        for (std::size_t at = 0;;) {
            const std::size_t tab = line.find('\t', at);
            f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        if (f[0] == "H") {
            f[1] = tag;
            f.resize(9);
        } else if (f[0] == "F") {
            f.pop_back();
        }
        for (std::size_t i = 0; i < f.size(); ++i)
            out += (i ? "\t" : "") + f[i];
        out += '\n';
    }
    std::ofstream(path, std::ios::trunc) << out;
}

TEST_F(UndoFixture, RunsOfThePreviousFormatStayUndoableAndUnknownOnesAreRefusedByName)
{
    tree.write("a.txt", "alpha a");
    const std::string old = ReplaceRun("alpha", "omega");
    RewriteJournal(Store() + "/" + old + "/journal", "QR1");
    tree.write("b.txt", "beta b");
    const std::string unknown = ReplaceRun("beta", "gamma");
    RewriteJournal(Store() + "/" + unknown + "/journal", "QR9");

    const CommandOutcome refused = PrepareUndo(UndoFields{Store(), unknown, 1, Claims()});
    ASSERT_TRUE(std::holds_alternative<Refusal>(refused));
    EXPECT_NE(std::get<Refusal>(refused).message.find("QR9"), std::string::npos) << std::get<Refusal>(refused).message;
    // The last run that can be read is the older one: it is taken back.
    const Recorder undo = Undo();
    EXPECT_EQ(Remarks(undo).at("a.txt"), "完成 ");
    EXPECT_EQ(tree.read("a.txt"), "alpha a");
    EXPECT_EQ(tree.read("b.txt"), "gamma b") << "the unknown run is never misread";
    EXPECT_TRUE(fs::ReadRun(Store(), old).summary.undone);
}

}  // namespace
}  // namespace quandrel::test
