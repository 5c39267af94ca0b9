// Undo of a journaled Replace run, on real trees: byte-exact with mode and last-write time, the
// refusals for files changed or removed since, the keepers that go with it, and the store's limits.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stop_token>

#include "common/Error.h"
#include "jobs/tests/TestSupport.h"
#include "jobs/tests/UndoFixture.h"
#include "platform/FileSystem.h"
#include "platform/RunStore.h"

namespace quandrel::test {
namespace {

// Gives the GBK bytes of a UTF-8 text, so the same case can be run on files in either code page.
std::string Gbk(const std::string &utf8) { return CodePage("GBK").Encode(utf8).value(); }

// A snapshot of one file. The comparison covers the bytes, the permission bits and the last-write
// time to the nanosecond, but not the inode, which the round trip checks on its own.
struct FileState {
    std::string bytes;
    mode_t mode = 0;
    std::int64_t mtimeSec = 0, mtimeNsec = 0;
    ino_t ino = 0;
    bool operator==(const FileState &o) const
    {
        return bytes == o.bytes && mode == o.mode && mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec;
    }
};

// Uses lstat, so a link is seen as itself. The mode keeps only the permission, setuid, setgid and
// sticky bits (07777), since the type bits say nothing about the undo. The lstat result is not
// checked, so a missing file gives an empty state with zero fields.
FileState StateOf(const std::string &path)
{
    struct stat st { };
    ::lstat(path.c_str(), &st);
    return {TempTree::ReadFile(path), st.st_mode & 07777, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ino};
}

// Sets access and modification time to the same instant, then the mode, failing the test if either
// call fails.
void SetState(const std::string &path, mode_t mode, std::int64_t sec, long nsec)
{
    const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// One round-trip variant: whether the run leaves .mvk backups, and whether the files are GBK
// instead of UTF-8.
struct UndoCase {
    const char *name;
    bool backup;
    bool gbk;
};

class UndoRoundTrip : public UndoFixture, public ::testing::WithParamInterface<UndoCase> { };

TEST_P(UndoRoundTrip, PutsBackBytesModeAndLastWriteTime)
{
    const UndoCase c = GetParam();
    // Passes UTF-8 through or turns it into GBK, so one set of expected texts serves all four
    // cases.
    const auto text = [&c](const std::string &utf8) { return c.gbk ? Gbk(utf8) : utf8; };
    // Three distinct modes, one of them read-only (0444). sub/c.txt holds no "alpha", so the run
    // leaves it alone and it checks that untouched files keep their state too.
    const std::map<std::string, mode_t> modes{{"a.txt", 0640}, {"sub/b.txt", 0444}, {"sub/c.txt", 0600}};
    tree.write("a.txt", text("第一行 alpha\r\n中文 alpha\n"));
    tree.write("sub/b.txt", text("只读 alpha"));
    tree.write("sub/c.txt", text("没有 the text"));
    // A backup from before the run stays as it is.
    tree.write("sub/b.txt.mvk", "an older backup");
    // Each file gets its own time: 1500000000 plus its mode, with the nanoseconds counting up in
    // map order. For example a.txt gets 0640 = 416, so 1500000416 s and 123456789 ns, and
    // sub/b.txt gets 0444 = 292, so 1500000292 s and 123456790 ns.
    long nsec = 123456789;
    for (const auto &[name, mode] : modes)
        SetState(tree.path(name), mode, 1500000000 + static_cast<std::int64_t>(mode), nsec++);
    // Taken after SetState, so the expected state includes the times and modes just set.
    std::map<std::string, FileState> before;
    for (const auto &[name, mode] : modes)
        before[name] = StateOf(tree.path(name));

    const std::string id = ReplaceRun("alpha", "替换后", c.backup);
    EXPECT_NE(tree.read("a.txt"), before["a.txt"].bytes);
    EXPECT_EQ(tree.read("sub/b.txt"), text("只读 替换后"));
    // A run makes a.txt.mvk only when the case asks for backups.
    EXPECT_EQ(tree.exists("a.txt.mvk"), c.backup);

    const Recorder undo = Undo(id);
    // Two rows, not three: sub/c.txt was not changed by the run, so the undo has nothing to take
    // back for it.
    ASSERT_EQ(undo.rows.size(), 2u);
    // a.txt sits at the root but is expected first, so the run replaced the files in sub/ before
    // it.
    EXPECT_EQ(undo.rows[0].fileName, "a.txt") << "last replaced, first taken back";
    for (const ResultRow &r : undo.rows)
        EXPECT_TRUE(r.success) << r.truePath << ": " << r.remark;
    // The loop includes sub/c.txt, which must come out of the whole round trip exactly as it went
    // in.
    for (const auto &[name, mode] : modes) {
        const FileState now = StateOf(tree.path(name));
        EXPECT_EQ(now, before[name]) << name;
        // A separate check because FileState's comparison leaves the inode out.
        EXPECT_EQ(now.ino, before[name].ino) << name << ": the old inode itself is back";
    }
    EXPECT_FALSE(tree.exists("a.txt.mvk")) << "the backup the run made goes with the undo";
    EXPECT_EQ(tree.read("sub/b.txt.mvk"), "an older backup");
    EXPECT_TRUE(fs::ReadRun(Store(), id).summary.undone);
}

// Names each instance after its case, for example Utf8Backup.
INSTANTIATE_TEST_SUITE_P(Cases, UndoRoundTrip,
                         ::testing::Values(UndoCase{"Utf8", false, false}, UndoCase{"Utf8Backup", true, false},
                                           UndoCase{"Gbk", false, true}, UndoCase{"GbkBackup", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UndoFixture, ChangedAndRemovedFilesAreRefusedAndLeftAlone)
{
    tree.write("edited.txt", "alpha one");
    tree.write("removed.txt", "alpha two");
    tree.write("kept.txt", "alpha three");
    // With backups, so that edited.txt keeps its .mvk after the refusal.
    const std::string id = ReplaceRun("alpha", "omega", true);
    tree.write("edited.txt", "omega one, edited since");
    ::unlink(tree.path("removed.txt").c_str());

    const Recorder undo = Undo(id);
    const std::map<std::string, std::string> remarks = Remarks(undo);
    EXPECT_EQ(remarks.at("edited.txt"), std::string("失败 ") + fs::kChangedSinceRun);
    EXPECT_EQ(remarks.at("removed.txt"), std::string("失败 ") + fs::kGoneSinceRun);
    EXPECT_EQ(remarks.at("kept.txt"), "完成 ");
    EXPECT_EQ(tree.read("edited.txt"), "omega one, edited since");
    EXPECT_FALSE(tree.exists("removed.txt"));
    EXPECT_EQ(tree.read("kept.txt"), "alpha three");
    // A refused file keeps its backup: it is the way back for the user.
    EXPECT_EQ(tree.read("edited.txt.mvk"), "alpha one");
    EXPECT_FALSE(tree.exists("kept.txt.mvk"));
}

TEST_F(UndoFixture, ASecondUndoDoesNothing)
{
    tree.write("a.txt", "alpha");
    const std::string id = ReplaceRun("alpha", "omega");
    EXPECT_EQ(Undo(id).rows.size(), 1u);
    // The file again holds what the run wrote. Only the run's undone mark stops a second undo from
    // putting it back.
    tree.write("a.txt", "omega");  // as if the user replaced it again by hand

    const CommandOutcome again = PrepareUndo(UndoFields{Store(), id, 1, {}});
    ASSERT_TRUE(std::holds_alternative<Refusal>(again));
    EXPECT_EQ(std::get<Refusal>(again).message, "该次替换已经撤销.");
    // Marks the refusal as having nothing to do, not as a failure.
    EXPECT_TRUE(std::get<Refusal>(again).nothingToDo);
    // The job itself, started on an undone run all the same, touches nothing.
    UndoInputs in;
    in.store = Store();
    in.id = id;
    Recorder rec;
    RunJob(in, rec);
    EXPECT_TRUE(rec.rows.empty());
    EXPECT_EQ(tree.read("a.txt"), "omega");
    // With no run left to undo, the last-run undo has nothing to do.
    const CommandOutcome last = PrepareUndo(UndoFields{Store(), {}, 1, {}});
    ASSERT_TRUE(std::holds_alternative<Refusal>(last));
    EXPECT_EQ(std::get<Refusal>(last).message, "没有可以撤销的替换.");
}

TEST_F(UndoFixture, LastRunIsTakenBackFirstAndEarlierRunsThenFollow)
{
    // Two runs on one file: "one" becomes "two", then "two" becomes "three", the second run with a
    // backup.
    tree.write("a.txt", "one");
    const std::string first = ReplaceRun("one", "two");
    const std::string second = ReplaceRun("two", "three", true);
    // The earlier run cannot go before the later: the file no longer holds what it wrote.
    EXPECT_EQ(Remarks(Undo(first)).at("a.txt"), std::string("失败 ") + fs::kChangedSinceRun);
    EXPECT_EQ(tree.read("a.txt"), "three");
    // ListRuns gives the runs oldest first.
    const std::vector<fs::RunSummary> runs = fs::ListRuns(Store());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].id, first);
    EXPECT_EQ(runs[1].id, second);
    EXPECT_FALSE(runs[0].undone) << "its file was refused: the run stays undoable";
    EXPECT_FALSE(runs[0].partial);
    Undo();  // the last not undone: the second
    EXPECT_EQ(tree.read("a.txt"), "two");
    // The second run's backup goes with its undo.
    EXPECT_FALSE(tree.exists("a.txt.mvk"));
    // Then the first, in its turn, puts back what it found.
    EXPECT_EQ(Remarks(Undo()).at("a.txt"), "完成 ");
    EXPECT_EQ(tree.read("a.txt"), "one");
    for (const fs::RunSummary &r : fs::ListRuns(Store()))
        EXPECT_TRUE(r.undone) << r.id;
}

TEST_F(UndoFixture, AFileThatWasNeverRenamedIsLeftAsItWasWithoutARow)
{
    tree.write("a.txt", "alpha a");
    tree.write("b.txt", "alpha b");
    // The save of b.txt fails after its record was appended, as a kill just before the rename.
    fs::SetTestSeams({[](fs::SavePoint point, const std::string &target) {
        if (point == fs::SavePoint::BeforeRename && target.ends_with("b.txt"))
            throw Error("disk gone");
    }});
    const std::string id = ReplaceRun("alpha", "omega", true);
    // Cleared at once, so the saves of the undo are not hit too.
    fs::SetTestSeams({});
    ASSERT_EQ(tree.read("b.txt"), "alpha b");
    ASSERT_EQ(fs::ReadRun(Store(), id).records.size(), 2u);

    const Recorder undo = Undo(id);
    ASSERT_EQ(undo.rows.size(), 1u);
    EXPECT_EQ(undo.rows[0].fileName, "a.txt");
    // One progress step for each record, including the file that was skipped without a row.
    EXPECT_EQ(undo.steps, 2);
    EXPECT_EQ(tree.read("a.txt"), "alpha a");
    // Neither a temporary nor a kept copy is left in the tree.
    EXPECT_EQ(tree.names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(UndoFixture, AFileBeyondTheStoreLimitIsReplacedAndSaysItCannotBeUndone)
{
    tree.write("small.txt", "alpha");
    // 2 << 20 is 2 MiB of padding, past the 1 MiB (1 << 20) space limit given below, so the old
    // content of large.txt cannot be kept.
    tree.write("large.txt", "alpha" + std::string(2 << 20, 'x'));
    Recorder rec;
    ReplaceInputs in = Replace(tree.root(), "*.txt", "alpha", "omega");
    const std::string id = ReplaceRun(in, rec, fs::UndoLimits{20, 1 << 20});
    const std::map<std::string, std::string> remarks = Remarks(rec);
    EXPECT_EQ(remarks.at("small.txt"), "完成 ");
    EXPECT_EQ(remarks.at("large.txt"), "完成 已替换,无法撤销(超出撤销记录的空间上限).");
    EXPECT_EQ(tree.read("large.txt").substr(0, 5), "omega");

    const std::map<std::string, std::string> undo = Remarks(Undo(id));
    EXPECT_EQ(undo.at("small.txt"), "完成 ");
    // small.txt comes back. large.txt is refused, because no old content was kept for it.
    EXPECT_EQ(undo.at("large.txt"), "失败 替换时未能保留原内容,无法撤销.");
    EXPECT_EQ(tree.read("small.txt"), "alpha");
}

TEST_F(UndoFixture, TheStoreKeepsTheLastRunsAndRemovesTheOldestWhole)
{
    tree.write("a.txt", "r0");
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) {
        Recorder rec;
        // Each run turns rN into rN+1, so every run changes a.txt. With room for only three runs,
        // the fourth run removes the first.
        ids.push_back(ReplaceRun(Replace(tree.root(), "*.txt", "r" + std::to_string(i), "r" + std::to_string(i + 1)),
                                 rec, fs::UndoLimits{3, std::uint64_t{1} << 30}));
    }
    const std::vector<fs::RunSummary> runs = fs::ListRuns(Store());
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].id, ids[1]);
    EXPECT_FALSE(state.exists("runs/" + ids[0]));
    // A run past the byte limit makes room by removing older runs, oldest first, as few as it
    // needs: here one, as each holds a block and the new file passes the limit by less.
    std::uint64_t held = 0;
    for (const fs::RunSummary &r : runs)
        held += r.keptBytes;
    ASSERT_GT(runs[0].keptBytes, 0u);
    const std::string big = tree.write("big.txt", "zz" + std::string(3000, 'y'));
    struct stat st { };
    ASSERT_EQ(::stat(big.c_str(), &st), 0);
    Recorder rec;
    ReplaceRun(Replace(tree.root(), "*.txt", "zz", "r5"), rec,
               fs::UndoLimits{20, held + static_cast<std::uint64_t>(st.st_blocks) * 512 - 1});
    EXPECT_EQ(rec.rows.at(0).remark, "");
    const std::vector<fs::RunSummary> after = fs::ListRuns(Store());
    ASSERT_EQ(after.size(), 3u);
    // ids[1] is gone. Left are ids[2], ids[3] and the new run.
    EXPECT_EQ(after.front().id, ids[2]) << "the oldest with kept bytes went first, and only it";
}

TEST_F(UndoFixture, AStoppedReplaceIsTakenBackWhole)
{
    // 3000 files spread over d0 to d9, so the four threads work in several folders at once.
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        tree.write("d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt", "x alpha " + std::to_string(i));
    std::stop_source stop;
    Recorder rec;
    // Runs on a worker thread after each row. Other workers may still finish files before they see
    // the stop, so the count of changed files is only checked to be below kFiles.
    rec.onRow = [&] {
        if (rec.rows.size() == kFiles / 2)
            stop.request_stop();
    };
    ReplaceInputs in = Replace(tree.root(), "*.txt", "alpha", "omega");
    in.subFolders = true;
    in.threads = 4;
    in.journal = JournalPlan{Store(), fs::NewRunId(), {}};
    {
        std::unique_ptr<Job> job = MakeJob(in, rec, stop.get_token());
        job->Start();
        job->Join();
    }
    ASSERT_EQ(rec.stops, 1);
    std::size_t changed = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string bytes = tree.read("d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt");
        const std::string n = std::to_string(i);
        // Every file is either wholly old or wholly new; the stop never leaves a half-written
        // file.
        ASSERT_TRUE(bytes == "x alpha " + n || bytes == "x omega " + n) << bytes;
        changed += bytes == "x omega " + n;
    }
    EXPECT_EQ(changed, rec.rows.size()) << "one row per file changed";
    EXPECT_LT(changed, static_cast<std::size_t>(kFiles));
    const fs::RunData run = fs::ReadRun(Store(), in.journal.id);
    EXPECT_TRUE(run.summary.stopped);

    const Recorder undo = Undo(in.journal.id);
    // Every file the stopped run changed has a record, and the undo takes each one back.
    EXPECT_EQ(undo.rows.size(), changed);
    for (int i = 0; i < kFiles; ++i)
        ASSERT_EQ(tree.read("d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt"),
                  "x alpha " + std::to_string(i));
}

TEST_F(UndoFixture, APreviewJournalsNothing)
{
    tree.write("a.txt", "alpha");
    Recorder rec;
    ReplaceInputs in = Replace(tree.root(), "*.txt", "alpha", "omega");
    in.preview = true;
    // The run still gets a journal plan, yet a preview creates no store folder at all.
    ReplaceRun(in, rec);
    EXPECT_EQ(tree.read("a.txt"), "alpha");
    EXPECT_FALSE(state.exists("runs"));
}

// The tree on a file system of its own: the old content cannot be linked into the store, so it
// is copied (a reflink where possible) and copied back.
TEST_F(UndoFixture, AStoreOnAnotherFileSystemKeepsCopies)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs for the tree needs root";
    const std::string mountPoint = tree.mkdir("mnt");
    // An 8 MiB tmpfs on the tree's mnt folder, so the tree and the store are on different file
    // systems.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "no tmpfs mount allowed here: " << std::strerror(errno);
    // Unmounts on every way out of the test, including a failed assertion. MNT_DETACH lets the
    // unmount go through even while the mount is busy.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    const std::string file = mountPoint + "/a.txt";
    {
        // The stream closes at the end of this statement, before SetState sets the times and mode.
        std::ofstream(file) << Gbk("中文 alpha");
    }
    SetState(file, 0604, 1400000000, 42);
    const FileState before = StateOf(file);
    Recorder rec;
    const std::string id = ReplaceRun(Replace(mountPoint, "*.txt", "alpha", "omega"), rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_EQ(rec.rows[0].remark, "");
    const fs::RunData run = fs::ReadRun(Store(), id);
    ASSERT_EQ(run.records.size(), 1u);
    // A hard link cannot cross file systems, so the journal records a copy.
    EXPECT_EQ(run.records[0].kind, fs::KeptKind::Copy);

    const Recorder undo = Undo(id);
    ASSERT_EQ(undo.rows.size(), 1u);
    EXPECT_TRUE(undo.rows[0].success) << undo.rows[0].remark;
    // The inode is not compared here, unlike in the round trip.
    EXPECT_EQ(StateOf(file), before);
    // The run's kept folder is empty once the copy has been put back.
    EXPECT_TRUE(state.names("runs/" + id + "/kept").empty()) << "the copy goes once it is back";
}

}  // namespace
}  // namespace quandrel::test
