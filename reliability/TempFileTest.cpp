// Temporary files of saves: nameless while they are filled where the file system allows it, named
// and marked where it does not, and a leftover of a killed save is removed by the next run only
// when it is provably one of ours. Files that merely look like one are never touched.
#include <sys/file.h>
#include <sys/xattr.h>

#include <cstring>

#include "platform/FileSystem.h"
#include "reliability/Support.h"

namespace quandrel::test {
namespace {

// Our temporary files in one folder (not below it).
std::vector<std::string> TempsIn(const std::string &folder)
{
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        if (fs::IsTempFileName(e.path().filename().string()))
            out.push_back(e.path().string());
    return out;
}

bool CarriesMark(const std::string &path) { return ::lgetxattr(path.c_str(), fs::kTempMarkName, nullptr, 0) >= 0; }

bool NamelessFilesHere(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// What the seams saw: the temporaries in the target's folder at each point of the save.
struct Seen {
    std::vector<std::string> atCreate, beforeRename;
    bool markedAtCreate = false, markedBeforeRename = false;
};
Seen g_seen;

void Record(fs::SavePoint point, const std::string &target)
{
    const std::string folder = std::filesystem::path(target).parent_path().string();
    if (point == fs::SavePoint::TempCreated) {
        g_seen.atCreate = TempsIn(folder);
        g_seen.markedAtCreate = g_seen.atCreate.size() == 1 && CarriesMark(g_seen.atCreate[0]);
    } else {
        g_seen.beforeRename = TempsIn(folder);
        g_seen.markedBeforeRename = g_seen.beforeRename.size() == 1 && CarriesMark(g_seen.beforeRename[0]);
    }
}

struct SeamsReset {
    ~SeamsReset() { fs::SetTestSeams({}); }
};

// A temporary is nameless until complete where the file system has nameless files; named from
// the start where it does not. Named, it carries our mark; the file it becomes does not.
TEST(TempFiles, NamelessUntilCompleteElseNamedAndMarked)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "nameless");
        TempTree t;
        t.write("a.txt", "old\r\n");
        if (!named && !NamelessFilesHere(t.root()))
            GTEST_SKIP() << "the test folder's file system has no O_TMPFILE";
        SeamsReset reset;
        g_seen = {};
        fs::SetTestSeams({&Record, named});
        fs::WriteFileAtomic(t.path("a.txt"), "new\r\n");
        EXPECT_EQ(g_seen.atCreate.size(), named ? 1u : 0u);
        EXPECT_EQ(g_seen.markedAtCreate, named);
        ASSERT_EQ(g_seen.beforeRename.size(), 1u);
        EXPECT_TRUE(g_seen.markedBeforeRename);
        EXPECT_EQ(t.read("a.txt"), "new\r\n");
        EXPECT_FALSE(CarriesMark(t.path("a.txt")));
        EXPECT_TRUE(TempsIn(t.root()).empty());

        // A backup copy never has a temporary name when it can be made nameless.
        g_seen = {};
        ASSERT_TRUE(fs::CopyFileNoReplace(t.path("a.txt"), t.path("a.txt.mvk")));
        EXPECT_EQ(g_seen.atCreate.size(), named ? 1u : 0u);
        EXPECT_EQ(t.read("a.txt.mvk"), "new\r\n");
        EXPECT_FALSE(CarriesMark(t.path("a.txt.mvk")));
        EXPECT_TRUE(TempsIn(t.root()).empty());
    }
}

void ExitNow(fs::SavePoint point, const std::string &)
{
    if (point == fs::SavePoint::BeforeRename)
        ::_exit(0);
}

// A real leftover: a save of folder/a.txt killed with its complete temporary named beside it.
std::string KilledSaveLeftover(const std::string &folder, bool named)
{
    InChild({}, [&] {
        fs::SetTestSeams({&ExitNow, named});
        fs::WriteFileAtomic(folder + "a.txt", "new\r\n");
        return std::string("not killed");
    });
    const std::vector<std::string> temps = TempsIn(folder);
    return temps.size() == 1 ? temps[0] : std::string();
}

// A save killed just before its rename leaves its temporary; the next Replace removes it (and a
// Restore would too), since it is ours: our mark, our owner, one name.
TEST(TempFiles, LeftoverOfAKilledSaveIsRemovedByTheNextRun)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "nameless");
        TempTree t;
        t.write("a.txt", "old\r\n");
        const std::string leftover = KilledSaveLeftover(t.root(), named);
        ASSERT_FALSE(leftover.empty());
        EXPECT_TRUE(CarriesMark(leftover));
        EXPECT_EQ(t.read("a.txt"), "old\r\n");
        Recorder rec;
        RunJob(Replace(t.root(), "*.txt", "nothing", "X"), rec);
        EXPECT_TRUE(TempsIn(t.root()).empty());
        EXPECT_EQ(t.read("a.txt"), "old\r\n");
    }
}

// Files with a temporary's name that are not provably ours survive a Replace and a listing-only
// Restore: a plain file of that name (read-only, old), one of ours given a second name, one of
// ours that another user owns, one that a save still holds locked, a folder and a link. The one
// real leftover beside them goes.
TEST(TempFiles, LookAlikesAreNeverTouched)
{
    TempTree t;
    struct Case {
        std::string name;
        std::string file;  // the look-alike; empty when the case cannot be made here
    };
    std::vector<Case> cases;
    const auto leftoverIn = [&](const std::string &folder) {
        t.write(folder + "/a.txt", "old\r\n");
        return KilledSaveLeftover(t.path(folder + "/"), true);
    };

    t.write("plain/.quandrel-tmp-abc123", "a file of the user's\r\n");
    ::chmod(t.path("plain/.quandrel-tmp-abc123").c_str(), 0444);
    cases.push_back({"plain", t.path("plain/.quandrel-tmp-abc123")});

    const std::string linked = leftoverIn("linked");
    ASSERT_FALSE(linked.empty());
    ASSERT_EQ(::link(linked.c_str(), t.path("linked/second-name.dat").c_str()), 0);
    cases.push_back({"second name", linked});

    const std::string owned = leftoverIn("owned");
    ASSERT_FALSE(owned.empty());
    cases.push_back({"another owner", ::geteuid() == 0 && ::chown(owned.c_str(), 1234, 1234) == 0 ? owned : ""});

    const std::string held = leftoverIn("held");
    ASSERT_FALSE(held.empty());
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    cases.push_back({"held by a save", held});

    t.mkdir("folder/.quandrel-tmp-dir456");
    t.write("folder/.quandrel-tmp-dir456/inside.txt", "kept\r\n");
    cases.push_back({"folder", t.path("folder/.quandrel-tmp-dir456")});

    const std::string target = leftoverIn("linktarget");
    ASSERT_FALSE(target.empty());
    t.mkdir("symlink");
    ASSERT_EQ(::symlink(target.c_str(), t.path("symlink/.quandrel-tmp-lnk789").c_str()), 0);
    cases.push_back({"symbolic link", t.path("symlink/.quandrel-tmp-lnk789")});

    const std::string ours = leftoverIn("ours");
    ASSERT_FALSE(ours.empty());

    ReplaceInputs replace = Replace(t.root(), "*.txt", "old", "new");
    replace.subFolders = true;
    RestoreInputs restore;
    restore.folder = t.root();
    restore.subFolders = true;
    for (const JobInputs &job : {JobInputs(restore), JobInputs(replace)}) {
        Recorder rec;
        RunJob(job, rec);
        for (const Case &c : cases) {
            if (c.file.empty())
                continue;
            struct stat st;
            EXPECT_EQ(::lstat(c.file.c_str(), &st), 0) << c.name << " was removed";
        }
    }
    EXPECT_EQ(t.read("plain/.quandrel-tmp-abc123"), "a file of the user's\r\n");
    EXPECT_EQ(t.read("folder/.quandrel-tmp-dir456/inside.txt"), "kept\r\n");
    EXPECT_FALSE(t.exists(ours.substr(t.root().size()))) << "our own leftover stays";
    ::close(holder);
    for (const Case &c : cases)
        if (c.file.empty())
            std::printf("[ note ] case \"%s\" not made: needs root\n", c.name.c_str());
}

}  // namespace
}  // namespace quandrel::test
