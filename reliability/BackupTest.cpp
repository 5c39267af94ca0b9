// Backups a Replace makes: removed again when their file cannot be rewritten, whether made as a
// second name or as a copy, and never left as one inode with their file for a save to write into.
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cstring>

#include "common/Error.h"
#include "platform/FileSystem.h"
#include "reliability/Support.h"

namespace quandrel::test {
namespace {

// An inode flag (chattr +i, +a) set for the test's life and cleared again, so that the tree can be
// removed. Setting one needs root and a file system that has them.
class InodeFlag {
public:
    InodeFlag(const std::string &path, int flag) : m_path(path), m_flag(flag) { m_set = Change(true); }
    ~InodeFlag()
    {
        if (m_set)
            Change(false);
    }
    InodeFlag(const InodeFlag &) = delete;
    InodeFlag &operator=(const InodeFlag &) = delete;
    bool set() const { return m_set; }
    int error() const { return m_error; }

private:
    bool Change(bool on)
    {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        int flags = 0;
        bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | m_flag) : (flags & ~m_flag);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        m_error = ok ? 0 : errno;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }

    std::string m_path;
    int m_flag;
    bool m_set = false;
    int m_error = 0;
};

// An immutable or append-only file refuses a second name (EPERM), so its backup is made as a
// copy; its rewrite then fails, and the copy made for it goes with the failure. The file beside it
// is replaced with its backup as usual.
TEST(Backups, CopyMadeForAFileThatCannotBeRewrittenIsRemoved)
{
    struct Case {
        const char *name;
        int flag;
    };
    for (const Case c : {Case{"immutable", FS_IMMUTABLE_FL}, Case{"append-only", FS_APPEND_FL}}) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.write("a.txt", "word\r\n");
        t.write("b.txt", "word\r\n");
        InodeFlag flag(t.path("a.txt"), c.flag);
        if (!flag.set())
            GTEST_SKIP() << "cannot make a file " << c.name << " here (" << std::strerror(flag.error())
                         << "): needs root and a file system with inode flags";
        ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
        in.backup = true;
        Recorder rec;
        RunJob(in, rec);
        ASSERT_EQ(rec.rows.size(), 2u);
        const ResultRow &a = rec.rows[0].truePath == t.path("a.txt") ? rec.rows[0] : rec.rows[1];
        const ResultRow &b = &a == &rec.rows[0] ? rec.rows[1] : rec.rows[0];
        EXPECT_FALSE(a.success);
        EXPECT_EQ(a.remark.rfind("Cannot create file \"" + t.path("a.txt") + "\". ", 0), 0u) << a.remark;
        EXPECT_EQ(t.read("a.txt"), "word\r\n");
        EXPECT_FALSE(t.exists("a.txt.mvk")) << "the backup made for a file that was not changed stays behind";
        EXPECT_TRUE(b.success) << b.remark;
        EXPECT_EQ(t.read("b.txt"), "X\r\n");
        EXPECT_EQ(t.read("b.txt.mvk"), "word\r\n");
        EXPECT_TRUE(TempFilesUnder(t.root()).empty());
    }
}

// A run killed between making a backup and rewriting its file leaves the two names on one inode.
// A save from the editor, from either name, then gives that name a new inode: the other keeps the
// old content, where writing in place would have changed the "backup" too. Another name of a file
// is still written in place (the editor's rule for hard-linked files).
TEST(Backups, EditorSaveKeepsABackupThatSharesItsFilesInode)
{
    struct Case {
        const char *saved, *other;
    };
    for (const Case c : {Case{"a.txt", "a.txt.mvk"}, Case{"a.txt.mvk", "a.txt"}}) {
        SCOPED_TRACE(c.saved);
        TempTree t;
        t.write("a.txt", "old\r\n");
        ASSERT_EQ(::link(t.path("a.txt").c_str(), t.path("a.txt.mvk").c_str()), 0);
        ::chmod(t.path("a.txt").c_str(), 0640);
        fs::WriteFileAtomic(t.path(c.saved), "new\r\n");
        EXPECT_EQ(t.read(c.saved), "new\r\n");
        EXPECT_EQ(t.read(c.other), "old\r\n");
        EXPECT_FALSE(fs::SameFile(t.path("a.txt"), t.path("a.txt.mvk")));
        EXPECT_EQ(t.mode(c.saved), 0640u);
        EXPECT_EQ(fs::HardLinkCount(t.path(c.other)), 1u);
        EXPECT_TRUE(TempFilesUnder(t.root()).empty());
    }

    // A second name that is not the backup: in place, both names see the new text.
    TempTree t;
    t.write("a.txt", "old\r\n");
    ASSERT_EQ(::link(t.path("a.txt").c_str(), t.path("a.txt.bak").c_str()), 0);
    fs::WriteFileAtomic(t.path("a.txt"), "new\r\n");
    EXPECT_EQ(t.read("a.txt.bak"), "new\r\n");
    EXPECT_TRUE(fs::SameFile(t.path("a.txt"), t.path("a.txt.bak")));
}

}  // namespace
}  // namespace quandrel::test
