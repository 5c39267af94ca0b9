// Writes that fail: a file-size limit (RLIMIT_FSIZE) and a full file system (a small tmpfs,
// mounted only when the test runs as root). A Replace job reports the files it could not write,
// leaves them and their backups whole, leaves no temporary file, and goes on with the others;
// a Restore keeps the backup it could not copy back; the settings file keeps its old content.
#include <sys/mount.h>

#include <algorithm>
#include <cstring>

#include "common/Error.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"
#include "reliability/Support.h"

namespace quandrel::test {
namespace {

std::string Lines(const std::string &line, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += line;
    return s;
}

// Under an 8 KiB limit: a file whose new text would pass the limit fails with "Stream write
// error" and keeps its old content; its backup (a second name of the unchanged file) is removed
// with the failure, so nothing is left half done; the small files around them are replaced.
TEST(WriteErrors, FileSizeLimitFailsOnlyTheFilesPastIt)
{
    TempTree t;
    const std::string grows = Lines("word\r\n", 1000);        // 6000 bytes, 10000 once replaced
    const std::string tooBig = Lines("word word\r\n", 1000);  // 11000 bytes already
    t.write("a.txt", "word\r\n");
    t.write("grows.txt", grows);
    t.write("toobig.txt", tooBig);
    t.write("z.txt", "word\r\n");
    ReplaceInputs in = Replace(t.root(), "*.txt", "word", "WORD!!!!");
    in.caseSensitive = in.backup = true;
    ChildSetup setup;
    setup.fileSizeLimit = 8192;
    setup.ignoreSigxfsz = true;
    const std::string out = InChild(setup, [&] { return ExecuteJob(in); });
    EXPECT_NE(out.find("steps=4\n"), std::string::npos) << out;
    for (const char *name : {"a.txt", "z.txt"}) {
        EXPECT_NE(out.find(t.path(name) + "|ok|\n"), std::string::npos) << out;
        EXPECT_EQ(t.read(name), "WORD!!!!\r\n");
        EXPECT_EQ(t.read(std::string(name) + ".mvk"), "word\r\n");
    }
    for (const char *name : {"grows.txt", "toobig.txt"})
        EXPECT_NE(out.find(t.path(name) + "|fail|Stream write error\n"), std::string::npos) << out;
    EXPECT_TRUE(t.read("grows.txt") == grows);
    EXPECT_FALSE(t.exists("grows.txt.mvk"));
    EXPECT_TRUE(t.read("toobig.txt") == tooBig);
    EXPECT_FALSE(t.exists("toobig.txt.mvk"));
    EXPECT_TRUE(TempFilesUnder(t.root()).empty());
}

// quandrel-cli must take an over-limit write as an error of that file, not die of SIGXFSZ.
TEST(WriteErrors, CliSurvivesTheFileSizeLimit)
{
    TempTree t;
    t.write("a.txt", "word\r\n");
    t.write("big.txt", Lines("word\r\n", 1000));
    ChildSetup setup;
    setup.fileSizeLimit = 4096;
    const ChildResult r =
        RunProgram(Cli({"replace", "--folder", t.root(), "--find", "word", "--replace", "XXXXXXXX"}), setup);
    EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("big.txt\t.txt\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tStream write error\t"), std::string::npos) << r.out;
    EXPECT_TRUE(t.read("big.txt") == Lines("word\r\n", 1000));
    EXPECT_EQ(t.read("a.txt"), "XXXXXXXX\r\n");
}

TEST(WriteErrors, SettingsFilePastTheFileSizeLimit)
{
    TempTree t;
    const std::string ini = t.path("Morvane.ini");
    ASSERT_TRUE(IniWriteValue(ini, "History", "k1", "old value"));
    const std::string before = t.read("Morvane.ini");
    ChildSetup setup;
    setup.fileSizeLimit = 1024;
    setup.ignoreSigxfsz = true;
    const std::string out = InChild(setup, [&] {
        return std::string(IniWriteValue(ini, "History", "k2", std::string(1500, 'v')) ? "written" : "refused");
    });
    EXPECT_EQ(out, "refused");
    EXPECT_EQ(t.read("Morvane.ini"), before);
    EXPECT_TRUE(TempFilesUnder(t.root()).empty());
}

// A small tmpfs of our own. Needs root (CI runs as root); the tests skip without it.
class SmallFileSystem : public ::testing::Test {
protected:
    void Mount(const std::string &options)
    {
        std::string tmpl = "/tmp/quandrel-fs-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        if (::mount("tmpfs", m_dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): needs root";
        m_mounted = true;
        m_root = m_dir + "/";
    }
    void TearDown() override
    {
        if (m_mounted)
            ::umount2(m_dir.c_str(), MNT_DETACH);
        if (!m_dir.empty())
            ::rmdir(m_dir.c_str());
    }
    void Write(const std::string &rel, const std::string &content)
    {
        std::ofstream out(m_root + rel, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        ASSERT_TRUE(out.flush()) << rel;
    }
    std::string Read(const std::string &rel) const
    {
        std::ifstream in(m_root + rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string &rel) const
    {
        struct stat st;
        return ::lstat((m_root + rel).c_str(), &st) == 0;
    }
    // Fills every free block with one file; true once a write has failed for lack of space.
    bool FillBlocks()
    {
        const int fd = ::open((m_root + "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const std::string chunk(4096, 'f');
        bool full = false;
        for (int i = 0; i < 100000 && !full; ++i)
            full = ::write(fd, chunk.data(), chunk.size()) < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }
    // Uses up every free inode with empty files; true once a create has failed for lack of space.
    bool FillInodes()
    {
        for (int i = 0; i < 100000; ++i) {
            const int fd = ::open((m_root + "empty" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd < 0)
                return errno == ENOSPC;
            ::close(fd);
        }
        return false;
    }

    std::string m_dir, m_root;
    bool m_mounted = false;
};

TEST_F(SmallFileSystem, NoFreeBlocks)
{
    Mount("size=256k,mode=0755");
    if (!m_mounted)
        return;
    const std::string old = Lines("word\r\n", 100);
    Write("a.txt", old);
    Write("b.txt", "word\r\n");
    Write("b.txt.mvk", "the old b\r\n");
    const std::string ini = m_root + "Morvane.ini";
    ASSERT_TRUE(IniWriteValue(ini, "History", "k", "old"));
    const std::string iniBefore = Read("Morvane.ini");
    ASSERT_TRUE(FillBlocks());

    ReplaceInputs replace = Replace(m_root, "*.txt", "word", "the new text");
    replace.backup = true;
    Recorder rec;
    RunJob(replace, rec);
    EXPECT_EQ(rec.steps, 2);
    ASSERT_EQ(rec.rows.size(), 2u);
    for (const ResultRow &r : rec.rows) {
        EXPECT_FALSE(r.success) << r.truePath;
        // Neither new text can be written; a.txt's backup (a name of its unchanged inode, which
        // needs no room) goes with the failure, b.txt keeps its earlier backup.
        EXPECT_EQ(r.remark, "Stream write error") << r.truePath;
    }
    EXPECT_EQ(Read("a.txt"), old);
    EXPECT_FALSE(Exists("a.txt.mvk")) << "a backup that could not be written whole must not exist";
    EXPECT_EQ(Read("b.txt"), "word\r\n");
    EXPECT_EQ(Read("b.txt.mvk"), "the old b\r\n");

    // The settings file keeps its old content.
    EXPECT_FALSE(IniWriteValue(ini, "History", "k", std::string(3000, 'n')));
    EXPECT_EQ(Read("Morvane.ini"), iniBefore);

    // A backup that cannot be copied back stays, and its file keeps what it had.
    RestoreInputs restore;
    restore.folder = m_root;
    restore.restore = restore.deleteBackups = true;
    Recorder res;
    RunJob(restore, res);
    ASSERT_EQ(res.rows.size(), 1u);
    EXPECT_FALSE(res.rows[0].success);
    EXPECT_EQ(Read("b.txt"), "word\r\n");
    EXPECT_EQ(Read("b.txt.mvk"), "the old b\r\n");

    // quandrel-cli reports the same and exits 1.
    const ChildResult cli = RunProgram(Cli({"replace", "--folder", m_root, "--find", "word", "--replace", "N"}));
    EXPECT_EQ(cli.exitCode, 1) << cli.err;
    EXPECT_EQ(CountLines(cli.out), 2u) << cli.out;
    EXPECT_NE(cli.out.find("\tStream write error\t"), std::string::npos) << cli.out;
    EXPECT_TRUE(TempFilesUnder(m_root).empty());

    // Space again: the same job now goes through.
    ::unlink((m_root + "filler").c_str());
    Recorder again;
    RunJob(replace, again);
    ASSERT_EQ(again.rows.size(), 2u);
    EXPECT_TRUE(again.rows[0].success && again.rows[1].success) << again.rows[0].remark;
    EXPECT_EQ(Read("a.txt"), Lines("the new text\r\n", 100));
    EXPECT_EQ(Read("a.txt.mvk"), old);
    EXPECT_EQ(Read("b.txt.mvk"), "the old b\r\n");
}

// An editor save of a file with two names writes it in place, and only once the room for the
// whole new text is reserved: with too little room the save fails and both names keep the whole
// old text (no part of the new one, no temporary); with enough room it goes through, even where
// a full temporary copy beside it would not have fitted as well.
TEST_F(SmallFileSystem, InPlaceSaveOfAHardLinkedFileReservesItsRoomFirst)
{
    Mount("size=1m,mode=0755");
    if (!m_mounted)
        return;
    const std::string old(100 << 10, 'o');
    Write("a.txt", old);
    ASSERT_EQ(::link((m_root + "a.txt").c_str(), (m_root + "b.txt").c_str()), 0);
    ASSERT_TRUE(FillBlocks());
    const int filler = ::open((m_root + "filler").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    struct stat st { };
    ASSERT_EQ(::fstat(filler, &st), 0);
    const auto leaveFree = [&](off_t bytes) {
        ASSERT_EQ(::ftruncate(filler, std::max<off_t>(0, st.st_size - bytes)), 0);
    };

    // 200 KiB free, 300 KiB more needed: refused, and nothing of the file changed.
    leaveFree(200 << 10);
    const std::string big(400 << 10, 'n');
    try {
        fs::WriteFileAtomic(m_root + "a.txt", big);
        ADD_FAILURE() << "a save without room went through";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + m_root + "a.txt\". No space left on device");
    }
    EXPECT_TRUE(Read("a.txt") == old) << "size now " << Read("a.txt").size();
    EXPECT_TRUE(Read("b.txt") == old);
    EXPECT_TRUE(TempFilesUnder(m_root).empty());

    // 450 KiB free: enough for the file's new blocks, though not for a second copy beside it.
    leaveFree(450 << 10);
    fs::WriteFileAtomic(m_root + "a.txt", big);
    EXPECT_TRUE(Read("a.txt") == big);
    EXPECT_TRUE(Read("b.txt") == big);
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat((m_root + "a.txt").c_str(), &a), 0);
    ASSERT_EQ(::stat((m_root + "b.txt").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_TRUE(TempFilesUnder(m_root).empty());
    ::close(filler);
}

TEST_F(SmallFileSystem, NoFreeInodes)
{
    Mount("size=1m,nr_inodes=64,mode=0755");
    if (!m_mounted)
        return;
    Write("a.txt", "word\r\n");
    const std::string ini = m_root + "Morvane.ini";
    ASSERT_TRUE(IniWriteValue(ini, "History", "k", "old"));
    const std::string iniBefore = Read("Morvane.ini");
    ASSERT_TRUE(FillInodes());

    Recorder rec;
    RunJob(Replace(m_root, "*.txt", "word", "new"), rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_FALSE(rec.rows[0].success);
    EXPECT_EQ(rec.rows[0].remark, "Cannot create file \"" + m_root + "a.txt\". No space left on device");
    EXPECT_EQ(Read("a.txt"), "word\r\n");
    EXPECT_FALSE(IniWriteValue(ini, "History", "k", "new"));
    EXPECT_EQ(Read("Morvane.ini"), iniBefore);
}

}  // namespace
}  // namespace quandrel::test
