// Extended attributes, POSIX ACLs and security labels through a rewrite and a restore: the new
// inode gets them before it takes the file's name; one the file system refuses fails the file's row
// and leaves the file as it was; one the user may not set is left out without a failure.
#include <sys/mount.h>
#include <sys/xattr.h>

#include <cstdint>
#include <cstring>

#include "reliability/Support.h"

namespace quandrel::test {
namespace {

constexpr const char *kAcl = "system.posix_acl_access";

// An access ACL in the kernel's xattr form: owner rw, user 65534 rw, group r, mask rw, other none.
std::string AclGivingNobodyWrite()
{
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t none = 0xFFFFFFFFu;
    const Entry entries[] = {{0x01, 6, none}, {0x02, 6, kNobody}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 0, none}};
    std::string out(4, '\0');
    const std::uint32_t version = 2;
    std::memcpy(out.data(), &version, 4);
    for (const Entry &e : entries) {
        char raw[8];
        std::memcpy(raw, &e.tag, 2);
        std::memcpy(raw + 2, &e.perm, 2);
        std::memcpy(raw + 4, &e.id, 4);
        out.append(raw, 8);
    }
    return out;
}

// The attribute's value, or nullopt when the file has none of that name.
std::optional<std::string> Attr(const std::string &path, const char *name)
{
    char buf[4096];
    const ssize_t n = ::lgetxattr(path.c_str(), name, buf, sizeof buf);
    if (n < 0)
        return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

bool SetAttr(const std::string &path, const char *name, const std::string &value)
{
    return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// A file with an ACL that lets another user write it and a user attribute of its own.
bool Decorate(const std::string &path)
{
    ::chmod(path.c_str(), 0640);
    return SetAttr(path, kAcl, AclGivingNobodyWrite()) && SetAttr(path, "user.note", "hello");
}

// A Replace keeps the ACL and the user attribute, whether the backup is made or not, and so does
// each way a file is rewritten (the CR LF rewrite and the one that keeps line ends). A Restore
// gives the file back the attributes its backup kept.
TEST(Attributes, ReplaceAndRestoreKeepAclsAndUserAttributes)
{
    struct Case {
        const char *name;
        bool backup, keepLineEnds;
    };
    for (const Case c :
         {Case{"no backup", false, false}, Case{"backup", true, false}, Case{"keep line ends", true, true}}) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.write("a.txt", "word\r\n");
        if (!Decorate(t.path("a.txt")))
            GTEST_SKIP() << "the test folder's file system keeps no ACLs or user attributes: " << std::strerror(errno);
        const std::optional<std::string> acl = Attr(t.path("a.txt"), kAcl);
        ASSERT_TRUE(acl);
        ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
        in.backup = c.backup;
        in.keepLineEnds = c.keepLineEnds;
        Recorder rec;
        RunJob(in, rec);
        ASSERT_EQ(rec.rows.size(), 1u);
        EXPECT_TRUE(rec.rows[0].success) << rec.rows[0].remark;
        EXPECT_EQ(t.read("a.txt"), "X\r\n");
        EXPECT_EQ(Attr(t.path("a.txt"), kAcl), acl) << "the ACL was dropped";
        EXPECT_EQ(Attr(t.path("a.txt"), "user.note"), "hello");
        EXPECT_EQ(t.mode("a.txt"), 0660u);  // the group bits show the ACL's mask, as before
        EXPECT_FALSE(Attr(t.path("a.txt"), fs::kTempMarkName)) << "our temporary's mark reached the file";
        if (!c.backup)
            continue;
        EXPECT_EQ(Attr(t.path("a.txt.mvk"), kAcl), acl);

        // The file loses them; the restore brings back the backup's.
        ASSERT_EQ(::lremovexattr(t.path("a.txt").c_str(), kAcl), 0);
        ASSERT_TRUE(SetAttr(t.path("a.txt"), "user.note", "changed"));
        RestoreInputs restore;
        restore.folder = t.root();
        restore.restore = true;
        Recorder res;
        RunJob(restore, res);
        ASSERT_EQ(res.rows.size(), 1u);
        EXPECT_TRUE(res.rows[0].success);
        EXPECT_EQ(t.read("a.txt"), "word\r\n");
        EXPECT_EQ(Attr(t.path("a.txt"), kAcl), acl);
        EXPECT_EQ(Attr(t.path("a.txt"), "user.note"), "hello");
    }
}

// An ordinary user cannot set security.* attributes (and never sees trusted.* ones): a file that
// has one is still rewritten, keeping everything else, and its row succeeds. Needs root to give
// the file such an attribute and then to run the job as another user.
TEST(Attributes, NamesTheUserMayNotSetAreLeftOut)
{
    if (!CanBecomeNobody())
        GTEST_SKIP() << "needs root to label a file and to run the job as another user";
    TempTree t;
    t.write("d/a.txt", "word\r\n");
    ::chmod(t.root().c_str(), 0755);
    ASSERT_EQ(::chown(t.path("d").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(t.path("d/a.txt").c_str(), kNobody, kNobody), 0);
    ASSERT_TRUE(SetAttr(t.path("d/a.txt"), "user.note", "hello"));
    if (!SetAttr(t.path("d/a.txt"), "security.quandrel-test", "label"))
        GTEST_SKIP() << "cannot set a security attribute here: " << std::strerror(errno);
    ChildSetup nobody;
    nobody.asNobody = true;
    const std::string out = InChild(nobody, [&] { return ExecuteJob(Replace(t.path("d"), "*.txt", "word", "X")); });
    EXPECT_NE(out.find(t.path("d/a.txt") + "|ok|"), std::string::npos) << out;
    EXPECT_EQ(t.read("d/a.txt"), "X\r\n");
    EXPECT_EQ(Attr(t.path("d/a.txt"), "user.note"), "hello");
    EXPECT_FALSE(Attr(t.path("d/a.txt"), "security.quandrel-test"));
}

// A small tmpfs keeps user attributes (and names) in a small inode space; the new inode's copy of a large one
// is refused there (no space). The file then keeps its content and attributes, the row fails and
// names the attribute, and the backup made for it goes. Needs root for the mount.
TEST(Attributes, AnAttributeTheFileSystemRefusesFailsTheRow)
{
    std::string dir = "/tmp/quandrel-fs-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    struct Mount {
        std::string dir;
        bool mounted = false;
        ~Mount()
        {
            if (mounted)
                ::umount2(dir.c_str(), MNT_DETACH);
            ::rmdir(dir.c_str());
        }
    } mount{dir};
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m,nr_inodes=6,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): needs root";
    mount.mounted = true;
    const std::string file = dir + "/a.txt";
    {
        std::ofstream out(file, std::ios::binary);
        out << "word\r\n";
    }
    const std::string big(1500, 'v');
    if (!SetAttr(file, "user.big", big))
        GTEST_SKIP() << "this tmpfs keeps no user attributes: " << std::strerror(errno);
    ReplaceInputs in = Replace(dir, "*.txt", "word", "X");
    in.backup = true;
    Recorder rec;
    RunJob(in, rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_FALSE(rec.rows[0].success);
    EXPECT_EQ(rec.rows[0].remark, "Cannot create file \"" + file +
                                      "\". Its extended attribute user.big cannot be kept: No space left on device");
    std::ifstream in2(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in2), {}), "word\r\n");
    EXPECT_EQ(Attr(file, "user.big"), big);
    struct stat st;
    EXPECT_NE(::lstat((file + ".mvk").c_str(), &st), 0) << "the backup made for it stayed";
    EXPECT_TRUE(TempFilesUnder(dir).empty());
}

}  // namespace
}  // namespace quandrel::test
