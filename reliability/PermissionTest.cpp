// Permission errors made real: the jobs run in a child process that has become the unprivileged
// user 65534 (the tests run as root in CI; without root they skip). Files and folders are owned
// by root with modes that refuse that user.
#include "reliability/Support.h"

namespace quandrel::test {
namespace {

class AsNobody : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!CanBecomeNobody())
            GTEST_SKIP() << "needs root to become another user";
        ::chmod(m_tree.root().c_str(), 0755);
    }
    // Writes a root-owned file with the given mode (folders on the way: 0777).
    void File(const std::string &rel, const std::string &content, mode_t mode)
    {
        m_tree.write(rel, content);
        ::chmod(m_tree.path(rel).c_str(), mode);
    }
    void Folder(const std::string &rel, mode_t mode)
    {
        m_tree.mkdir(rel);
        ::chmod(m_tree.path(rel).c_str(), mode);
    }
    void OwnedByNobody(const std::string &rel) { ASSERT_EQ(::chown(m_tree.path(rel).c_str(), kNobody, kNobody), 0); }
    std::string Run(const JobInputs &inputs)
    {
        ChildSetup setup;
        setup.asNobody = true;
        return InChild(setup, [&] { return ExecuteJob(inputs); });
    }
    std::string Denied(const std::string &verb, const std::string &rel) const
    {
        return "Cannot " + verb + " file \"" + m_tree.path(rel) + "\". Permission denied";
    }
    TempTree m_tree;
};

// An unreadable file: a failure row with the open error, with or without a find text (it might
// hold the text).
TEST_F(AsNobody, FindUnreadableFile)
{
    File("secret.txt", "word", 0600);
    File("open.txt", "word", 0644);
    std::string out = Run(Find(m_tree.root(), "*.txt", ""));
    EXPECT_NE(out.find("steps=2\n"), std::string::npos) << out;
    EXPECT_NE(out.find(m_tree.path("secret.txt") + "|fail|" + Denied("open", "secret.txt") + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find(m_tree.path("open.txt") + "|ok|\n"), std::string::npos) << out;

    out = Run(Find(m_tree.root(), "*.txt", "word"));
    EXPECT_NE(out.find("steps=2\n"), std::string::npos) << out;
    EXPECT_NE(out.find(m_tree.path("secret.txt") + "|fail|" + Denied("open", "secret.txt") + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find(m_tree.path("open.txt") + "|ok|\n"), std::string::npos) << out;
    EXPECT_EQ(CountLines(out), 3u) << out;
}

// The same through quandrel-cli, as scripts see it: the unreadable file is a failed row, the
// summary counts it, and the exit status is 2, as grep's when a file could not be read.
TEST_F(AsNobody, CliListsTheUnreadableFileAndExitsTwo)
{
    File("secret.txt", "word", 0600);
    File("open.txt", "word", 0644);
    ChildSetup setup;
    setup.asNobody = true;
    const ChildResult r =
        RunProgram(Cli({"find", "--folder", m_tree.root(), "--find", "word", "--format", "*.txt"}), setup);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.out.find("\t失败\tsecret.txt\t.txt\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Cannot open file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\t完成\topen.txt\t.txt\t"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(" 1 failures"), std::string::npos) << r.err;
}

// A file the user may not write, in a folder it may write: "Cannot create file", the file keeps
// its content, the backup copy made for it (the user may not link another's file) is removed
// again with the failure, no temporary file remains.
// A read-only file of the user's own is made writable ("archive only") and replaced.
TEST_F(AsNobody, ReplaceUnwritableFile)
{
    Folder("shared", 0777);
    File("shared/roots.txt", "word\r\n", 0644);
    File("shared/mine.txt", "word\r\n", 0444);
    OwnedByNobody("shared/mine.txt");
    ReplaceInputs in = Replace(m_tree.path("shared"), "*.txt", "word", "new");
    in.backup = true;
    const std::string out = Run(in);
    EXPECT_NE(out.find(m_tree.path("shared/roots.txt") + "|fail|" + Denied("create", "shared/roots.txt") + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(m_tree.path("shared/mine.txt") + "|ok|\n"), std::string::npos) << out;
    EXPECT_EQ(m_tree.read("shared/roots.txt"), "word\r\n");
    EXPECT_FALSE(m_tree.exists("shared/roots.txt.mvk"));
    EXPECT_EQ(m_tree.read("shared/mine.txt"), "new\r\n");
    EXPECT_EQ(m_tree.mode("shared/mine.txt"), 0644u);
    EXPECT_TRUE(TempFilesUnder(m_tree.root()).empty());
}

// Folders the user cannot list (no read, or no search permission) each get a failure row with
// the reason; a folder it can list but not search gives files it cannot open. Every job goes on
// with the rest, and the count agrees with the gauge.
TEST_F(AsNobody, FoldersThatCannotBeListedOrSearched)
{
    File("a/hit.txt", "word\r\n", 0666);
    File("closed/hit.txt", "word\r\n", 0666);
    File("closed/hit.txt.mvk", "old\r\n", 0666);
    File("searchonly/hit.txt", "word\r\n", 0666);
    File("listonly/hit.txt", "word\r\n", 0666);
    File("z/hit.txt", "word\r\n", 0666);
    File("z/hit.txt.mvk", "old\r\n", 0666);
    ::chmod(m_tree.path("a").c_str(), 0777);
    ::chmod(m_tree.path("z").c_str(), 0777);
    Folder("closed", 0700);
    Folder("searchonly", 0711);
    Folder("listonly", 0744);

    FindInputs find = Find(m_tree.root(), "*.txt", "");
    find.subFolders = true;
    std::string out = Run(find);
    const auto folderRows = [&](const std::string &text) {
        for (const char *folder : {"closed", "searchonly"})
            EXPECT_NE(text.find(m_tree.path(folder) + "|fail|Permission denied\n"), std::string::npos) << text;
    };
    EXPECT_NE(out.find("steps=5\n"), std::string::npos) << out;
    folderRows(out);
    EXPECT_NE(out.find(m_tree.path("a/hit.txt") + "|ok|"), std::string::npos) << out;
    EXPECT_NE(out.find(m_tree.path("z/hit.txt") + "|ok|"), std::string::npos) << out;
    EXPECT_NE(out.find(m_tree.path("listonly/hit.txt") + "|fail|" + Denied("open", "listonly/hit.txt")),
              std::string::npos)
        << out;

    const std::string count = InChild({std::nullopt, true}, [&] {
        return std::to_string(CountMatchingFiles(m_tree.root(), true, ".txt"));
    });
    EXPECT_EQ(count, "5");

    ReplaceInputs replace = Replace(m_tree.root(), "*.txt", "word", "new");
    replace.subFolders = true;
    out = Run(replace);
    EXPECT_EQ(out.rfind("steps=5\n", 0), 0u) << out;
    EXPECT_EQ(CountLines(out), 6u) << out;  // the file that cannot be opened and both folders fail
    folderRows(out);
    EXPECT_NE(out.find(m_tree.path("listonly/hit.txt") + "|fail|" + Denied("open", "listonly/hit.txt")),
              std::string::npos)
        << out;
    EXPECT_EQ(m_tree.read("a/hit.txt"), "new\r\n");
    EXPECT_EQ(m_tree.read("z/hit.txt"), "new\r\n");
    for (const char *rel : {"closed/hit.txt", "searchonly/hit.txt", "listonly/hit.txt"})
        EXPECT_EQ(m_tree.read(rel), "word\r\n") << rel;

    RestoreInputs restore;
    restore.folder = m_tree.root();
    restore.restore = restore.deleteBackups = restore.subFolders = true;
    out = Run(restore);
    EXPECT_EQ(out.rfind("steps=3\n", 0), 0u) << out;
    EXPECT_NE(out.find(m_tree.path("z/hit.txt.mvk") + "|ok|\n"), std::string::npos) << out;
    folderRows(out);
    EXPECT_EQ(m_tree.read("z/hit.txt"), "old\r\n");
    EXPECT_FALSE(m_tree.exists("z/hit.txt.mvk"));
    EXPECT_TRUE(m_tree.exists("closed/hit.txt.mvk"));
}

// A copy-back the user may not make fails its row, and the delete pass keeps that backup.
TEST_F(AsNobody, RestoreIntoAFolderThatCannotBeWritten)
{
    File("locked/k.txt", "new\r\n", 0666);
    File("locked/k.txt.mvk", "old\r\n", 0666);
    Folder("locked", 0755);
    RestoreInputs restore;
    restore.folder = m_tree.path("locked");
    restore.restore = restore.deleteBackups = true;
    const std::string out = Run(restore);
    EXPECT_EQ(out, "steps=1\n" + m_tree.path("locked/k.txt.mvk") + "|fail|\n");
    EXPECT_EQ(m_tree.read("locked/k.txt"), "new\r\n");
    EXPECT_EQ(m_tree.read("locked/k.txt.mvk"), "old\r\n");
}

}  // namespace
}  // namespace quandrel::test
