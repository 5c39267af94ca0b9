// The Replace job on real folder trees.
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/Fun.h"
#include "jobs/tests/TestSupport.h"
#include "platform/FileSystem.h"

namespace quandrel::test {
namespace {

const std::string kNulRemark = "文件含有NUL字节,未修改.";

TEST(ReplaceJob, MatchesExtensionsInAnyCaseAndNeverTouchesBackups)
{
    TempTree t;
    for (const char *name : {"A.TXT", "b.txt", "c.Txt", "d.txt.bak", "e.text", "f.mvk", "g.TXT.MVK", "h.html"})
        t.write(name, "one word\n");
    Recorder rec;
    RunJob(CrLf(Replace(t.root(), "*.TXT", "word", "X")), rec);

    for (const char *name : {"A.TXT", "b.txt", "c.Txt"})
        EXPECT_EQ(t.read(name), "one X\r\n") << name;
    for (const char *name : {"d.txt.bak", "e.text", "f.mvk", "g.TXT.MVK", "h.html"})
        EXPECT_EQ(t.read(name), "one word\n") << name;
    EXPECT_EQ(rec.steps, 3);
    ASSERT_EQ(rec.rows.size(), 3u);
    for (const ResultRow &r : rec.rows) {
        EXPECT_TRUE(r.success);
        // Matched in any case, shown as on disk.
        EXPECT_EQ(AsciiLower(r.extension), ".txt");
        EXPECT_EQ(r.extension, r.fileName.substr(1));
        EXPECT_EQ(r.remark, "");
    }
}

TEST(ReplaceJob, HtmAndHtmlAreDifferentFormats)
{
    TempTree t;
    t.write("a.htm", "word");
    t.write("b.html", "word");
    Recorder htm, html;
    RunJob(Replace(t.root(), "*.htm", "word", "X"), htm);
    EXPECT_EQ(htm.rowPaths(), std::vector<std::string>{t.path("a.htm")});
    RunJob(Replace(t.root(), "*.html", "word", "X"), html);
    EXPECT_EQ(html.rowPaths(), std::vector<std::string>{t.path("b.html")});
}

TEST(ReplaceJob, FullEventSequenceForOneFile)
{
    TempTree t;
    t.write("a.txt", "a word");
    Recorder rec;
    // The folder as typed: the job brings it into folder form itself.
    std::string typed = t.root();
    typed.pop_back();
    RunJob(Replace(typed, "*.txt", "word", "X"), rec);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"F " + t.root(), "F " + t.root(), "S", "R " + t.path("a.txt"), "D"}));
}

TEST(ReplaceJob, RowsOnlyForFoundFilesWhileTheGaugeStepsForEveryMatchingFile)
{
    TempTree t;
    t.write("hit.txt", "the Word is here");
    t.write("miss.txt", "nothing");
    t.write("empty.txt", "");
    struct stat before { };
    ::stat(t.path("miss.txt").c_str(), &before);
    Recorder rec;
    RunJob(CrLf(Replace(t.root(), "*.txt", "word", "W")), rec);
    EXPECT_EQ(rec.steps, 3);
    EXPECT_EQ(rec.rowPaths(), std::vector<std::string>{t.path("hit.txt")});
    EXPECT_EQ(t.read("hit.txt"), "the W is here\r\n");  // letter case ignored by default
    EXPECT_EQ(t.read("miss.txt"), "nothing");
    EXPECT_EQ(t.read("empty.txt"), "");
    struct stat after { };
    ::stat(t.path("miss.txt").c_str(), &after);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST(ReplaceJob, CaseSensitiveFlag)
{
    TempTree t;
    t.write("a.txt", "Word word WORD");
    ReplaceInputs in = CrLf(Replace(t.root(), "*.txt", "word", "x"));
    in.caseSensitive = true;
    Recorder rec;
    RunJob(in, rec);
    EXPECT_EQ(t.read("a.txt"), "Word x WORD\r\n");
}

TEST(ReplaceJob, BackupIsMadeOnceAndNeverOverwritten)
{
    TempTree t;
    t.write("x.txt", "first word");
    ::chmod(t.path("x.txt").c_str(), 0444);  // read-only: rewritten all the same
    ReplaceInputs in = CrLf(Replace(t.root(), "*.txt", "word", "text"));
    in.backup = true;
    Recorder first;
    RunJob(in, first);
    EXPECT_EQ(t.read("x.txt"), "first text\r\n");
    EXPECT_EQ(t.read("x.txt.mvk"), "first word");
    EXPECT_EQ(t.mode("x.txt.mvk"), 0444u);        // the backup keeps the old attributes
    EXPECT_EQ(t.mode("x.txt"), 0444u | S_IWUSR);  // archive only: the owner may write
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_TRUE(first.rows[0].success);

    in.find = "text";
    in.replace = "again";
    Recorder second;
    RunJob(in, second);
    EXPECT_EQ(t.read("x.txt"), "first again\r\n");
    EXPECT_EQ(t.read("x.txt.mvk"), "first word");
}

TEST(ReplaceJob, NoBackupWithoutTheFlagOrWithoutAHit)
{
    TempTree t;
    t.write("a.txt", "word");
    t.write("b.txt", "none");
    ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
    Recorder rec;
    RunJob(in, rec);
    EXPECT_FALSE(t.exists("a.txt.mvk"));
    in.backup = true;
    in.find = "X";
    in.replace = "Y";
    Recorder rec2;
    RunJob(in, rec2);
    EXPECT_TRUE(t.exists("a.txt.mvk"));
    EXPECT_FALSE(t.exists("b.txt.mvk"));
}

TEST(ReplaceJob, SubFoldersAreWalkedDepthFirstInListingOrder)
{
    TempTree t;
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt", "h.txt"})
        t.write(name, "word");
    for (const char *name : {"sub/1.txt", "sub/2.txt", "sub/deeper/3.txt"})
        t.write(name, "word");
    // What the listing order makes of the walk: each folder's entries in the order the file
    // system gives them, a sub-folder's files in place of its entry.
    std::function<void(const std::string &, std::vector<std::string> &)> expect = [&](const std::string &folder,
                                                                                      std::vector<std::string> &out) {
        std::vector<fs::DirEntry> entries;
        ASSERT_TRUE(fs::ListFolder(folder, entries));
        for (const auto &e : entries) {
            if (e.kind == fs::EntryKind::Folder)
                expect(folder + e.name + "/", out);
            else
                out.push_back(folder + e.name);
        }
    };
    std::vector<std::string> expected;
    expect(t.root(), expected);

    ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
    in.subFolders = true;
    Recorder rec;
    RunJob(in, rec);
    EXPECT_EQ(rec.rowPaths(), expected);
    // The current folder is the sub-folder while its files are handled, and the parent again at
    // the parent's next file.
    for (std::size_t i = 0; i + 2 < rec.log.size(); ++i) {
        if (rec.log[i + 1] == "S" && rec.log[i + 2].rfind("R ", 0) == 0) {
            const std::string path = rec.log[i + 2].substr(2);
            EXPECT_EQ(rec.log[i], "F " + path.substr(0, path.rfind('/') + 1));
        }
    }
}

TEST(ReplaceJob, SubFoldersAreNotEnteredWithoutTheFlag)
{
    TempTree t;
    t.write("a.txt", "word");
    t.write("sub/b.txt", "word");
    Recorder rec;
    RunJob(Replace(t.root(), "*.txt", "word", "X"), rec);
    EXPECT_EQ(rec.rowPaths(), std::vector<std::string>{t.path("a.txt")});
    EXPECT_EQ(t.read("sub/b.txt"), "word");
    for (const std::string &e : rec.log)
        EXPECT_EQ(e.find("sub"), std::string::npos) << e;
}

TEST(ReplaceJob, StarDotStarTakesEveryFileButBackups)
{
    TempTree t;
    t.write("a.txt", "word");
    t.write("b", "word");
    t.write("c.dat", "word");
    t.write("c.dat.mvk", "word");
    Recorder rec;
    RunJob(CrLf(Replace(t.root(), "*.*", "word", "X")), rec);
    EXPECT_EQ(rec.steps, 3);
    EXPECT_EQ(t.read("b"), "X\r\n");
    EXPECT_EQ(t.read("c.dat.mvk"), "word");
}

TEST(ReplaceJob, FormatSpacesAreDroppedLikeTheCommandDoes)
{
    TempTree t;
    t.write("a.txt", "word");
    t.write("b.t#xt", "word");
    Recorder rec;
    RunJob(Replace(t.root(), " * .T#X T", "word", "X"), rec);  // "#" and "?" are dropped by the walk
    EXPECT_EQ(rec.rowPaths(), std::vector<std::string>{t.path("a.txt")});
}

TEST(ReplaceJob, FileWithNulBytesIsNeverRewritten)
{
    TempTree t;
    const std::string nulFile("the word\0tail", 13);
    const std::string nulAfter("nothing\0word", 12);
    t.write("nul.txt", nulFile);
    t.write("after.txt", nulAfter);
    ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
    in.backup = true;
    Recorder rec;
    RunJob(in, rec);
    EXPECT_EQ(t.read("nul.txt"), nulFile);
    EXPECT_EQ(t.read("after.txt"), nulAfter);  // text after the NUL is never searched
    EXPECT_FALSE(t.exists("nul.txt.mvk"));
    EXPECT_EQ(rec.steps, 2);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_EQ(rec.rows[0].truePath, t.path("nul.txt"));
    EXPECT_FALSE(rec.rows[0].success);
    EXPECT_EQ(rec.rows[0].remark, kNulRemark);
}

TEST(ReplaceJob, NulRemarkIsUtf8WhateverTheFilesEncoding)
{
    TempTree t;
    t.write("nul.txt", std::string("word\0\xD6\xD0", 7));  // GBK after the NUL
    ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
    in.encodings = Encodings::Forced(CodePage("GBK"));
    Recorder rec;
    RunJob(in, rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_EQ(rec.rows[0].remark, kNulRemark);
    EXPECT_EQ(rec.rows[0].encoding, "GBK");
}

TEST(ReplaceJob, SymbolicLinksArePassedOver)
{
    TempTree outside, t;
    outside.write("target.txt", "word");
    outside.write("dir/inner.txt", "word");
    t.write("real.txt", "word");
    ASSERT_EQ(::symlink(outside.path("target.txt").c_str(), t.path("link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path("dir").c_str(), t.path("linkdir").c_str()), 0);
    ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
    in.subFolders = true;
    Recorder rec;
    RunJob(in, rec);
    EXPECT_EQ(rec.rowPaths(), std::vector<std::string>{t.path("real.txt")});
    EXPECT_EQ(outside.read("target.txt"), "word");
    EXPECT_EQ(outside.read("dir/inner.txt"), "word");
    EXPECT_EQ(CountMatchingFiles(t.root(), true, ".txt"), 1);
}

// Names and folders are shown as on disk: a lower-cased text would name another file on a
// case-sensitive file system (Mixed.TXT and mixed.txt both exist here). The format still matches
// without regard to ASCII case.
TEST(ReplaceJob, RowsKeepTheTruePathAndShowNamesAsOnDisk)
{
    TempTree t;
    t.write("Sub/MiXed.TXT", "word");
    t.write("Sub/mixed.txt", "word");
    ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
    in.subFolders = true;
    Recorder rec;
    RunJob(in, rec);
    ASSERT_EQ(rec.rows.size(), 2u);
    const auto rows = ByName(rec);
    ASSERT_EQ(rows.count("MiXed.TXT"), 1u);
    ASSERT_EQ(rows.count("mixed.txt"), 1u);
    const ResultRow &r = *rows.at("MiXed.TXT");
    EXPECT_EQ(r.truePath, t.path("Sub/MiXed.TXT"));
    EXPECT_EQ(r.extension, ".TXT");
    EXPECT_EQ(r.folder, t.path("Sub/"));
    EXPECT_EQ(r.truePath, r.folder + r.fileName);
    EXPECT_EQ(rows.at("mixed.txt")->truePath, t.path("Sub/mixed.txt"));
    ASSERT_TRUE(r.lastWrite.has_value());
    EXPECT_EQ(*r.lastWrite % 2, 0);
    EXPECT_EQ(r.lastWrite, fs::LastWriteTime(r.truePath));
}

// Our leftovers (carrying our mark) are deleted; a file that only has such a name is kept. Neither
// is ever processed.
TEST(ReplaceJob, LeftoverTemporaryFilesAreDeletedAndNeverProcessed)
{
    TempTree t;
    const std::string ours = t.write(".quandrel-tmp-a1B2c3", "word");
    if (::setxattr(ours.c_str(), fs::kTempMarkName, fs::kTempMarkValue.data(), fs::kTempMarkValue.size(), 0) != 0)
        GTEST_SKIP() << "the test folder keeps no user attributes, so no leftover can be marked as ours";
    t.write(".quandrel-tmp-userXX", "word");
    t.write("a.txt", "word");
    EXPECT_EQ(CountMatchingFiles(t.root(), false, ".*"), 1);
    Recorder rec;
    RunJob(Replace(t.root(), "*.*", "word", "X"), rec);
    EXPECT_EQ(rec.steps, 1);
    EXPECT_FALSE(t.exists(".quandrel-tmp-a1B2c3"));
    EXPECT_EQ(t.read(".quandrel-tmp-userXX"), "word");
}

// A file that cannot be read gets a step but no row; the walk goes on with the next file.
TEST(ReplaceJob, UnreadableFileGetsAFailureRowAndTheWalkGoesOn)
{
    TempTree t;
    t.write("a.txt", "word");
    t.write("b.txt", "word");
    Recorder rec;
    bool swapped = false;
    // Just before a file is loaded its folder is posted: turn the other file into a folder then.
    rec.onFolder = [&](const std::string &) {
        if (rec.steps == 0 && rec.log.size() == 2 && !swapped) {
            swapped = true;
            for (const char *name : {"a.txt", "b.txt"}) {
                std::filesystem::remove(t.path(name));
                std::filesystem::create_directory(t.path(name));
            }
            t.write("a.txt/x", "");
        }
    };
    RunJob(Replace(t.root(), "*.txt", "word", "X"), rec);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(rec.steps, 2);
    ASSERT_EQ(rec.rows.size(), 2u);
    for (const ResultRow &row : rec.rows) {
        EXPECT_FALSE(row.success);
        EXPECT_EQ(row.remark.rfind("Cannot open file \"" + row.truePath + "\". ", 0), 0u) << row.remark;
    }
}

TEST(ReplaceJob, FoldersThatVanishOrStopBeingFoldersMidWalk)
{
    TempTree t;
    t.write("a.txt", "word");
    for (const char *name : {"s1/x.txt", "s2/x.txt", "s3/x.txt", "s4/x.txt"})
        t.write(name, "word");
    ReplaceInputs in = CrLf(Replace(t.root(), "*.txt", "word", "X"));
    in.subFolders = true;
    Recorder rec;
    bool done = false;
    rec.onStep = [&] {
        if (done)
            return;
        done = true;
        std::filesystem::remove_all(t.path("s1"));
        std::filesystem::remove_all(t.path("s2"));
        std::filesystem::remove_all(t.path("s3"));
        t.write("s3", "now a file");
    };
    RunJob(in, rec);
    EXPECT_TRUE(done);
    // Whatever the listing order, the file handled first and s4 are done; a folder that is gone
    // or is now a file when the walk comes to it fails with its own row.
    EXPECT_GE(rec.rows.size(), 2u);
    EXPECT_EQ(t.read("s4/x.txt"), "X\r\n");
    for (const ResultRow &r : rec.rows) {
        const bool folder = r.truePath == t.path("s1") || r.truePath == t.path("s2") || r.truePath == t.path("s3");
        EXPECT_EQ(r.success, !folder) << r.truePath;
        if (folder)
            EXPECT_TRUE(r.remark == "No such file or directory" || r.remark == "Not a directory") << r.remark;
    }
}

// Runs fn in a forked child and returns what it wrote to the pipe; the child's exit code in *code.
std::string InChild(const std::function<std::string()> &fn, int *code)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out = fn();
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string Describe(const Recorder &rec)
{
    std::string out = "steps=" + std::to_string(rec.steps) + "\n";
    for (const ResultRow &r : rec.rows)
        out += r.truePath + "|" + (r.success ? "ok" : "fail") + "|" + r.remark + "\n";
    for (const RowChange &c : rec.changes)
        out += "change " + std::to_string(c.row) + "|" + (c.success ? "ok" : "fail") + "|" + c.remark + "\n";
    return out;
}

// As an unprivileged user in a folder it may not write: the save cannot create its file, a file
// it may not read is not listed, and (for Restore) a backup cannot be deleted.
class Unprivileged : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tree.write("locked/hit.txt", "word");
        m_tree.write("locked/secret.txt", "word");
        m_tree.write("locked/k.txt.mvk", "old");
        ::chmod(m_tree.root().c_str(), 0755);
        ::chmod(m_tree.path("locked/hit.txt").c_str(), 0666);
        // No one but root may read it: unreadable for whoever runs the suite (root runs the job
        // as nobody).
        ::chmod(m_tree.path("locked/secret.txt").c_str(), 0000);
        ::chmod(m_tree.path("locked/k.txt.mvk").c_str(), 0666);
        ::chmod(m_tree.path("locked").c_str(), 0555);
        if (::geteuid() != 0 && ::access(m_tree.path("locked").c_str(), W_OK) == 0)
            GTEST_SKIP() << "not root, and the folder stays writable";
    }
    std::string RunAsNobody(const JobInputs &inputs)
    {
        int code = 0;
        std::string out = InChild(
            [&] {
                if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                    return std::string("setuid failed");
                Recorder rec;
                std::unique_ptr<Job> job = MakeJob(inputs, rec);
                job->Execute();  // on this thread: the child is a copy of a threaded process
                return Describe(rec);
            },
            &code);
        EXPECT_EQ(code, 0);
        return out;
    }
    TempTree m_tree;
};

TEST_F(Unprivileged, SaveThatCannotCreateItsFileGivesAFailureRow)
{
    ReplaceInputs in = Replace(m_tree.path("locked"), "*.txt", "word", "X");
    std::string out = RunAsNobody(in);
    EXPECT_EQ(out.rfind("steps=2\n", 0), 0u) << out;
    const std::string hit = m_tree.path("locked/hit.txt"), secret = m_tree.path("locked/secret.txt");
    EXPECT_NE(out.find(hit + "|fail|Cannot create file \"" + hit + "\". "), std::string::npos) << out;
    EXPECT_NE(out.find(secret + "|fail|Cannot open file \"" + secret + "\". "), std::string::npos) << out;
    EXPECT_EQ(m_tree.read("locked/hit.txt"), "word");

    // With backups, the backup comes first and cannot be made in the locked folder: the file is
    // left alone.
    in.backup = true;
    out = RunAsNobody(in);
    EXPECT_EQ(out.rfind("steps=2\n", 0), 0u) << out;
    EXPECT_NE(out.find(hit + "|fail|Cannot create backup file \"" + hit + ".mvk\". "), std::string::npos) << out;
    EXPECT_NE(out.find(secret + "|fail|Cannot open file \"" + secret + "\". "), std::string::npos) << out;
    EXPECT_EQ(m_tree.read("locked/hit.txt"), "word");
    EXPECT_FALSE(m_tree.exists("locked/hit.txt.mvk"));
}

TEST_F(Unprivileged, BackupThatCannotBeDeletedTurnsItsRowToFailure)
{
    RestoreInputs in;
    in.folder = m_tree.path("locked");
    in.deleteBackups = true;
    const std::string out = RunAsNobody(in);
    EXPECT_NE(out.find(m_tree.path("locked/k.txt.mvk") + "|ok|"), std::string::npos) << out;
    EXPECT_NE(out.find("change 0|fail|文件删除失败."), std::string::npos) << out;
    EXPECT_TRUE(m_tree.exists("locked/k.txt.mvk"));
}

TEST(ReplaceJob, ShortWriteGivesStreamWriteError)
{
    TempTree t;
    t.write("big.txt", std::string(2000, 'a'));
    int code = 0;
    const std::string out = InChild(
        [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim {
                4096, 4096
            };
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
                return std::string("setrlimit failed");
            Recorder rec;
            MakeJob(Replace(t.root(), "*.txt", "a", "aaaa"), rec)->Execute();
            return Describe(rec);
        },
        &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "steps=1\n" + t.path("big.txt") + "|fail|Stream write error\n");
    EXPECT_EQ(t.read("big.txt"), std::string(2000, 'a'));  // the old content stays whole
}

}  // namespace
}  // namespace quandrel::test

namespace quandrel::test {
namespace {

// A find text with a line break is searched in the line list's text, where every line ends in
// CR LF whatever the file had.
TEST(ReplaceJob, FindTextWithALineBreakMatchesAcrossNormalisedLineEnds)
{
    TempTree t;
    t.write("lf.txt", "one\ntwo\n");
    t.write("cr.txt", "one\rtwo");
    Recorder rec;
    RunJob(Replace(t.root(), "*.txt", "one\r\ntwo", "both"), rec);
    EXPECT_EQ(rec.rows.size(), 2u);
    EXPECT_EQ(t.read("lf.txt"), "both\r\n");
    EXPECT_EQ(t.read("cr.txt"), "both\r\n");
}

TEST(ReplaceJob, GbkLeadByteBeforeALineEnd)
{
    TempTree t;
    t.write("a.txt", "\x81\nab");  // 81 takes the line end with it; "ab" still begins a character
    ReplaceInputs in = CrLf(Replace(t.root(), "*.txt", "ab", "X"));
    in.encodings = Encodings::Forced(CodePage("GBK"));
    Recorder rec;
    RunJob(in, rec);
    EXPECT_EQ(t.read("a.txt"), "\x81\r\nX\r\n");
}

}  // namespace
}  // namespace quandrel::test

namespace quandrel::test {
namespace {

// With backups asked for, a file whose backup cannot be made keeps its content and fails with
// the reason; an existing backup is still kept and its file rewritten.
TEST(ReplaceJob, BackupThatCannotBeMadeLeavesTheFileAlone)
{
    TempTree t;
    t.write("dir.txt", "word\r\n");
    std::filesystem::create_directory(t.path("dir.txt.mvk"));
    t.write("dangling.txt", "word\r\n");
    ASSERT_EQ(::symlink("nowhere", t.path("dangling.txt.mvk").c_str()), 0);
    const std::string longName = std::string(NAME_MAX - 6, 'n') + ".txt";  // fits; with ".mvk" it does not
    t.write(longName, "word\r\n");
    t.write("kept.txt", "word\r\n");
    t.write("kept.txt.mvk", "older\r\n");
    ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
    in.backup = true;
    Recorder rec;
    RunJob(in, rec);
    ASSERT_EQ(rec.rows.size(), 4u);
    for (const ResultRow &row : rec.rows) {
        if (row.truePath == t.path("kept.txt")) {
            EXPECT_TRUE(row.success);
            continue;
        }
        EXPECT_FALSE(row.success) << row.truePath;
        EXPECT_EQ(row.remark.rfind("Cannot create backup file \"" + row.truePath + ".mvk\". ", 0), 0u) << row.remark;
    }
    for (const std::string &name : {std::string("dir.txt"), std::string("dangling.txt"), longName})
        EXPECT_EQ(t.read(name), "word\r\n") << name;
    EXPECT_EQ(t.read("kept.txt"), "X\r\n");
    EXPECT_EQ(t.read("kept.txt.mvk"), "older\r\n");
}

}  // namespace
}  // namespace quandrel::test

namespace quandrel::test {
namespace {

// The backup is the file's old inode itself: content, permission bits and last-write time to the
// nanosecond, with no copy; the file's name gets a new inode with the owner's write permission.
TEST(ReplaceJob, BackupIsTheOldInode)
{
    TempTree t;
    const std::string path = t.write("a.txt", "word\r\n");
    const struct timespec times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    struct stat before { };
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
    in.backup = true;
    Recorder rec;
    RunJob(in, rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_TRUE(rec.rows[0].success) << rec.rows[0].remark;
    struct stat backup {
    }, file{};
    ASSERT_EQ(::stat((path + ".mvk").c_str(), &backup), 0);
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    EXPECT_EQ(backup.st_ino, before.st_ino);
    EXPECT_EQ(backup.st_nlink, 1u);
    EXPECT_EQ(backup.st_mode & 07777, 0444u);
    EXPECT_EQ(backup.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(t.read("a.txt.mvk"), "word\r\n");
    EXPECT_NE(file.st_ino, before.st_ino);
    EXPECT_EQ(file.st_mode & 07777, 0644u);
    EXPECT_EQ(t.read("a.txt"), "X\r\n");
}

// A run killed between making the backup and replacing the file leaves the two names on one
// inode; the next run treats that as the backup it is, with or without backups asked for.
TEST(ReplaceJob, BackupLeftLinkedByAKilledRun)
{
    for (const bool backup : {true, false}) {
        TempTree t;
        const std::string path = t.write("a.txt", "word\r\n");
        ASSERT_EQ(::link(path.c_str(), (path + ".mvk").c_str()), 0);
        ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
        in.backup = backup;
        Recorder rec;
        RunJob(in, rec);
        ASSERT_EQ(rec.rows.size(), 1u);
        EXPECT_TRUE(rec.rows[0].success) << rec.rows[0].remark;
        EXPECT_EQ(t.read("a.txt"), "X\r\n");
        EXPECT_EQ(t.read("a.txt.mvk"), "word\r\n");
    }
}

}  // namespace
}  // namespace quandrel::test
