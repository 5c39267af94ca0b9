// What a save keeps of the file it replaces: owner and group, hard links, and never a write
// through a symbolic link that took a file's place mid-walk.
#include <grp.h>

#include "common/Error.h"
#include "platform/FileSystem.h"
#include "reliability/Support.h"

namespace quandrel::test {
namespace {

constexpr gid_t kUsers = 100;  // a group the unprivileged user is made a member of

struct Owner {
    uid_t uid;
    gid_t gid;
};

Owner OwnerOf(const std::string &path)
{
    struct stat st { };
    ::lstat(path.c_str(), &st);
    return {st.st_uid, st.st_gid};
}

// A Replace by an ordinary user keeps the group of the file where the user belongs to it; as
// root it keeps owner and group. (Root is needed to hand the files to another user.)
TEST(Saves, ReplaceKeepsOwnerAndGroup)
{
    if (!CanBecomeNobody())
        GTEST_SKIP() << "needs root to give files to another user";
    TempTree t;
    t.write("n/f.txt", "word\r\n");
    t.write("o/f.txt", "word\r\n");
    for (const char *folder : {"", "n", "o"})
        ::chmod(t.path(folder).c_str(), 0777);
    ASSERT_EQ(::chown(t.path("n/f.txt").c_str(), kNobody, kUsers), 0);
    ASSERT_EQ(::chown(t.path("o/f.txt").c_str(), 1234, 4321), 0);
    ::chmod(t.path("n/f.txt").c_str(), 0664);
    ::chmod(t.path("o/f.txt").c_str(), 0666);

    // As nobody, a member of the file's group: nobody's own file keeps its group, not nobody's.
    const std::string out = InChild({}, [&] {
        const gid_t groups[] = {kUsers};
        if (::setgroups(1, groups) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            return std::string("setuid failed");
        return ExecuteJob(Replace(t.path("n"), "*.txt", "word", "X"));
    });
    EXPECT_NE(out.find(t.path("n/f.txt") + "|ok|"), std::string::npos) << out;
    EXPECT_EQ(t.read("n/f.txt"), "X\r\n");
    EXPECT_EQ(OwnerOf(t.path("n/f.txt")).uid, kNobody);
    EXPECT_EQ(OwnerOf(t.path("n/f.txt")).gid, kUsers);
    EXPECT_EQ(t.mode("n/f.txt"), 0664u);

    // As root, another user's file keeps both its owner and its group.
    Recorder rec;
    RunJob(Replace(t.path("o"), "*.txt", "word", "X"), rec);
    EXPECT_EQ(t.read("o/f.txt"), "X\r\n");
    EXPECT_EQ(OwnerOf(t.path("o/f.txt")).uid, 1234u);
    EXPECT_EQ(OwnerOf(t.path("o/f.txt")).gid, 4321u);
}

// A job never breaks a hard link: the file is left alone with a failure row, and the other
// name keeps seeing the same text. The editor's kind of save rewrites it in place instead.
TEST(Saves, HardLinkedFiles)
{
    TempTree t;
    t.write("a.txt", "word\r\n");
    ASSERT_EQ(::link(t.path("a.txt").c_str(), t.path("other-name.dat").c_str()), 0);
    ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
    in.backup = true;
    Recorder rec;
    RunJob(in, rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_FALSE(rec.rows[0].success);
    EXPECT_EQ(rec.rows[0].remark, "文件有2个硬链接,未修改.");
    EXPECT_EQ(t.read("a.txt"), "word\r\n");
    EXPECT_FALSE(t.exists("a.txt.mvk"));

    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(t.path("a.txt").c_str(), &before), 0);
    fs::WriteFileAtomic(t.path("a.txt"), "new text\r\n");
    ASSERT_EQ(::stat(t.path("a.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(t.read("other-name.dat"), "new text\r\n");
    EXPECT_TRUE(TempFilesUnder(t.root()).empty());
}

// A file swapped for a link to a file outside the tree, after the listing and before it is
// read: the job refuses it and the outside file is neither read as the tree's nor written.
TEST(Saves, FileSwappedForALinkIsRefused)
{
    TempTree outside, t;
    outside.write("target.txt", "word outside\r\n");
    t.write("a.txt", "word\r\n");
    t.write("b.txt", "word\r\n");
    Recorder rec;
    rec.onFolder = [&](const std::string &) {
        if (rec.log.size() == 2) {  // the first file's own folder post, just before it is read
            for (const char *name : {"a.txt", "b.txt"}) {
                ::unlink(t.path(name).c_str());
                ASSERT_EQ(::symlink(outside.path("target.txt").c_str(), t.path(name).c_str()), 0);
            }
        }
    };
    ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
    in.backup = true;
    RunJob(in, rec);
    ASSERT_EQ(rec.rows.size(), 2u);
    for (const ResultRow &row : rec.rows) {
        EXPECT_FALSE(row.success) << row.truePath;
        EXPECT_EQ(row.remark.rfind("Cannot open file \"" + row.truePath + "\". ", 0), 0u) << row.remark;
    }
    EXPECT_EQ(outside.read("target.txt"), "word outside\r\n");
    EXPECT_FALSE(t.exists("a.txt.mvk"));

    // And the write side: a job's save refuses a link at the path; the editor's follows it.
    EXPECT_THROW(fs::WriteFileAtomic(t.path("a.txt"), "X", fs::LinkPolicy::Refuse), Error);
    EXPECT_EQ(outside.read("target.txt"), "word outside\r\n");
    fs::WriteFileAtomic(t.path("a.txt"), "through the link");
    EXPECT_EQ(outside.read("target.txt"), "through the link");
}

}  // namespace
}  // namespace quandrel::test
