// quandrel-cli as a script would run it: real process, real tree, exit status and output.
#include <sys/wait.h>
#include <unistd.h>

#include "common/Fun.h"
#include "jobs/tests/TestSupport.h"

#ifndef QUANDREL_CLI
#error "QUANDREL_CLI must name the quandrel-cli binary"
#endif

namespace quandrel::test {
namespace {

// Result of one child run: the exit status, everything written to stdout, and the stderr file's
// content.
struct CliRun {
    // Stays -1 when the pipe cannot be made or the child did not exit normally (for example when
    // killed by a signal); 127 means execv itself failed.
    int code = -1;
    std::string out, err;
};

// Reads until read returns 0 (end of file) or an error, appending exactly n bytes each time so
// that NUL bytes are kept, then closes fd. It returns only once every write end is closed, which
// is why the parent closes out[1] before calling it.
std::string Drain(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
}

// settings: the content of the settings file the run sees (its own, never the user's).
CliRun Cli(std::vector<std::string> args, const char *locale = "C.UTF-8", const std::string &settings = {})
{
    TempTree scratch;  // stderr goes to a file so that two pipes never block each other
    // An empty string writes no file, so the run sees a config folder without any settings file.
    if (!settings.empty())
        scratch.write("Morvane.ini", settings);
    // The stderr file lives inside scratch, so it is removed with the tree after the parent has
    // read it.
    const std::string errPath = scratch.path("stderr");
    int out[2];
    // If the pipe cannot be made, a default CliRun comes back with code -1 and empty outputs, so
    // the callers' expectations fail rather than hang.
    if (::pipe(out) != 0)
        return {};
    const pid_t pid = ::fork();
    // Child side: stdout becomes the pipe's write end, and both original ends are closed so that
    // the parent's Drain sees end of file as soon as the child exits.
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        // The file is truncated and then put on fd 2. LC_ALL and XDG_CONFIG_HOME are changed only
        // in the child, so the parent test process keeps its own environment.
        FILE *e = std::fopen(errPath.c_str(), "w");
        ::dup2(fileno(e), 2);
        ::setenv("LC_ALL", locale, 1);
        ::setenv("XDG_CONFIG_HOME", scratch.root().c_str(), 1);
        // args is a by-value copy owned by this call, so a.data() gives writable pointers that
        // stay valid until execv replaces the process.
        std::vector<char *> argv{const_cast<char *>(QUANDREL_CLI)};
        for (std::string &a : args)
            argv.push_back(a.data());
        // execv needs a null-terminated argv. If it returns, _exit(127) leaves without running
        // destructors or flushing stdio buffers copied from the parent.
        argv.push_back(nullptr);
        ::execv(QUANDREL_CLI, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    CliRun r;
    // All of stdout is drained before waitpid, so a child writing more than a pipe buffer holds is
    // never left blocked while the parent waits for it.
    r.out = Drain(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only a normal exit gives its status; a death by signal gives -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after waitpid, so the stderr file is complete.
    r.err = scratch.read("stderr");
    return r;
}

struct CliRefusal {
    const char *name;
    // The root is known only once the TempTree exists, so each run substitutes it itself.
    std::vector<std::string> args;  // "@" is replaced by the tree's root
    const char *message;
};

class CliRefusals : public ::testing::TestWithParam<CliRefusal> {};

// A refusal must be exactly its message plus one newline on stderr, exit status 2, and nothing on
// stdout.
TEST_P(CliRefusals, SameMessageOnStderrAndExitTwo)
{
    TempTree t;
    // With a.txt present, "@" names an existing folder that holds a file, yet one with no *.doc
    // and no *.mvk files, which the NoFiles cases rely on.
    t.write("a.txt", "x");
    std::vector<std::string> args = GetParam().args;
    for (std::string &a : args)
        if (a == "@")
            a = t.root();
    const CliRun r = Cli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, std::string(GetParam().message) + "\n");
    EXPECT_EQ(r.out, "");
}

// The lambda names each instance after its case, such as ReplaceEqual, which gtest requires to be
// alphanumeric. ReplaceFormatShort shows that the --format=VALUE spelling is accepted, and
// FindFolderInvalid shows that a folder of one space is invalid rather than empty.
INSTANTIATE_TEST_SUITE_P(
    AllTables, CliRefusals,
    ::testing::Values(
        CliRefusal{"ReplaceFolderEmpty", {"replace", "--find", "a"}, "请选择需要替换的文件夹!"},
        CliRefusal{"ReplaceFolderInvalid", {"replace", "--folder", "/nonexistent/q", "--find", "a"}, "需要替换的文件夹无效!"},
        CliRefusal{"ReplaceFindEmpty", {"replace", "--folder", "@"}, "需要查找的内容不能为空!"},
        CliRefusal{"ReplaceEqual", {"replace", "--folder", "@", "--find", "a", "--replace", "a"}, "查找和替换的内容不能相等!"},
        CliRefusal{"ReplaceFormatEmpty", {"replace", "--folder", "@", "--find", "a", "--format", ""}, "需要查找的文件格式不能为空! 格式如:*.txt"},
        CliRefusal{"ReplaceFormatShort", {"replace", "--folder", "@", "--find", "a", "--format=*."}, "需要查找的文件格式必须大于3位字符! 格式如:*.txt"},
        CliRefusal{"ReplaceBackupFormat", {"replace", "--folder", "@", "--find", "a", "--format", "*.MVK"}, "文件格式不能为\"Quandrel\"的备份文件格式[.mvk]!"},
        CliRefusal{"ReplaceFirstChar", {"replace", "--folder", "@", "--find", "a", "--format", ".txt"}, "文件格式的第一个字符必须为\"*\"号! 格式如:*.txt"},
        CliRefusal{"ReplaceSecondChar", {"replace", "--folder", "@", "--find", "a", "--format", "**txt"}, "文件格式的第二个字符必须为\".\"号! 格式如:*.txt"},
        CliRefusal{"ReplaceNoFiles", {"replace", "--folder", "@", "--find", "a", "--format", "*.doc"}, "文件夹无[*.doc]类型文件,操作失败!"},
        CliRefusal{"FindFolderEmpty", {"find"}, "请选择需要查找的文件夹!"},
        CliRefusal{"FindFolderInvalid", {"find", "--folder", " "}, "需要查找的文件夹无效!"},
        CliRefusal{"FindFormatEmpty", {"find", "--folder", "@", "--format", ""}, "需要查找的文件格式不能为空! 格式如:*.txt"},
        CliRefusal{"FindFormatShort", {"find", "--folder", "@", "--format", "*"}, "需要查找的文件格式必须大于3位字符! 格式如:*.txt"},
        CliRefusal{"FindFirstChar", {"find", "--folder", "@", "--format", "x.txt"}, "文件格式的第一个字符必须为\"*\"号! 格式如:*.txt"},
        CliRefusal{"FindSecondChar", {"find", "--folder", "@", "--format", "*xtxt"}, "文件格式的第二个字符必须为\".\"号! 格式如:*.txt"},
        CliRefusal{"FindNoFiles", {"find", "--folder", "@", "--format", "*.doc"}, "文件夹无[*.doc]类型文件,操作失败!"},
        CliRefusal{"RestoreFolderEmpty", {"restore"}, "请选择需要还原的文件夹!"},
        CliRefusal{"RestoreFolderInvalid", {"restore", "--folder", "/nonexistent/q"}, "需要还原的文件夹无效!"},
        CliRefusal{"RestoreNoFiles", {"restore", "--folder", "@"}, "文件夹无[*.mvk]类型文件,操作失败!"},
        CliRefusal{"Unencodable", {"replace", "--folder", "@", "--find", "中", "--encoding", "ISO-8859-1"},
                   "需要查找的内容含有当前编码[ISO-8859-1]无法表示的字符!"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Cli, ReplacePrintsRowsAndASummary)
{
    TempTree t;
    t.write("a.txt", "word");
    t.write("b.txt", "none");
    t.write("sub/c.TXT", "Word");
    // No --format or case option is given, yet sub/c.TXT with "Word" is rewritten. b.txt holds no
    // match, so 3 files are matched but only 2 rows are printed.
    const CliRun r = Cli({"replace", "--folder", t.root(), "--find", "word", "--replace", "X", "--subfolders", "--backup"});
    EXPECT_EQ(r.code, 0) << r.err;
    // "word" with no line end comes back as "X\r\n", so a CRLF is written after the last line.
    EXPECT_EQ(t.read("a.txt"), "X\r\n");
    // The backup keeps the unchanged bytes under the name plus .mvk, keeping the name's letter
    // case.
    EXPECT_EQ(t.read("sub/c.TXT.mvk"), "Word");
    // number, status, name, ext, folder, date, remark
    EXPECT_NE(r.out.find("\t完成\ta.txt\t.txt\t" + AsciiLower(t.root()) + "\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\t完成\tc.txt\t.txt\t" + AsciiLower(t.path("sub/")) + "\t"), std::string::npos) << r.out;
    // Two newlines means one line per row and no header line.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    EXPECT_EQ(r.out.substr(0, 2), "1\t");
    EXPECT_EQ(r.err, "quandrel-cli: 3 files matched (3 counted), 2 rows, 0 failures\n");
}

TEST(Cli, FailedRowExitsOneAndJsonLines)
{
    TempTree t;
    // The length 5 keeps the trailing NUL in the content; the one-argument constructor would stop
    // at it.
    t.write("nul.txt", std::string("word\0", 5));
    const CliRun r = Cli({"replace", "--folder", t.root(), "--find", "word", "--json"});
    EXPECT_EQ(r.code, 1);
    // rfind with position 0 tests whether the string starts with the prefix, which fixes the order
    // of the first four keys.
    EXPECT_EQ(r.out.rfind("{\"number\":1,\"status\":\"失败\",\"success\":false,\"name\":\"nul.txt\",", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\"remark\":\"文件含有NUL字节,未修改.\""), std::string::npos) << r.out;
    // The path is not lower-cased, and encoding is the last key on the line.
    EXPECT_NE(r.out.find("\"path\":\"" + t.path("nul.txt") + "\",\"encoding\":\"UTF-8\"}\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "quandrel-cli: 1 files matched (1 counted), 1 rows, 1 failures\n");
}

TEST(Cli, FindWithEmptyTextAndDefaultFormat)
{
    TempTree t;
    t.write("a.txt", "x");
    t.write("b.dat", "y");
    const CliRun r = Cli({"find", "--folder", t.root()});
    EXPECT_EQ(r.code, 0);
    // Two rows: with no --find and no --format, both a.txt and b.dat are listed.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
}

TEST(Cli, EncodingPicksTheCodePageOfTextsAndFiles)
{
    TempTree t;
    t.write("gbk.txt", "\xD6\xD0\xCE\xC4 abc");  // 中文 in GBK
    const CliRun r = Cli({"replace", "--folder", t.root(), "--find", "中文", "--replace", "英文", "--encoding", "GBK"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The UTF-8 texts from the command line are matched and written in GBK; only the first
    // character's bytes change, and a CRLF is appended.
    EXPECT_EQ(t.read("gbk.txt"), "\xD3\xA2\xCE\xC4 abc\r\n");
}

// By default each file is read in its own encoding: UTF-8, else the legacy code page.
TEST(Cli, EncodingAutoReadsEachFileInItsOwn)
{
    TempTree t;
    t.write("gbk.txt", "\xD6\xD0\xCE\xC4 abc\r\n");  // 中文 in GBK
    t.write("utf8.txt", "中文 abc\r\n");
    t.write("big5.txt", "\xA4\xA4\xA4\xE5\r\n");  // 中文 in Big5
    CliRun r = Cli({"find", "--folder", t.root(), "--find", "中文", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"name\":\"gbk.txt\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"encoding\":\"GBK\"}"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"encoding\":\"UTF-8\"}"), std::string::npos) << r.out;
    // big5.txt gives no row: it is not UTF-8, so it is read with the default legacy page, where it
    // does not hold the find text.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;

    // --legacy names the code page of the files that are not UTF-8; the settings file's key
    // does the same when no option is given.
    for (const bool fromSettings : {false, true}) {
        r = fromSettings ? Cli({"find", "--folder", t.root(), "--find", "中文"}, "C.UTF-8",
                               "[Options]\r\nLegacyCodePage=BIG5\r\n")
                         : Cli({"find", "--folder", t.root(), "--find", "中文", "--legacy", "BIG5"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("big5.txt"), std::string::npos) << r.out;
        // With BIG5 as the legacy page, big5.txt matches and gbk.txt no longer does.
        EXPECT_EQ(r.out.find("gbk.txt"), std::string::npos) << r.out;
    }

    // --encoding auto is the default, spelled out.
    r = Cli({"replace", "--folder", t.root(), "--find", "中文", "--replace", "英文", "--encoding", "auto"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Each file is written back in the encoding it was read in; its CRLF is kept, not doubled.
    EXPECT_EQ(t.read("gbk.txt"), "\xD3\xA2\xCE\xC4 abc\r\n");
    EXPECT_EQ(t.read("utf8.txt"), "英文 abc\r\n");
}

TEST(Cli, UnknownLegacyCodePageIsRefused)
{
    TempTree t;
    t.write("a.txt", "x");
    CliRun r = Cli({"find", "--folder", t.root(), "--legacy", "NO-SUCH-PAGE"});
    EXPECT_EQ(r.code, 2);
    // The option and the settings key give different messages, naming where the bad page came
    // from; both exit 2 with no rows.
    EXPECT_NE(r.err.find("quandrel-cli: --legacy: unknown code page 'NO-SUCH-PAGE'"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    r = Cli({"find", "--folder", t.root()}, "C.UTF-8", "[Options]\r\nLegacyCodePage=NO-SUCH-PAGE\r\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("unknown legacy code page 'NO-SUCH-PAGE'"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

TEST(Cli, RestoreDeletePassPrintsTheRows)
{
    TempTree t;
    t.write("a.txt.mvk", "old");
    const CliRun r = Cli({"restore", "--folder", t.root(), "--restore", "--delete"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(t.read("a.txt"), "old");
    EXPECT_FALSE(t.exists("a.txt.mvk"));
    // The row shows the backup's own name and its .mvk extension, not the restored file's.
    EXPECT_NE(r.out.find("1\t完成\ta.txt.mvk\t.mvk\t"), std::string::npos) << r.out;
}

TEST(Cli, UsageErrorsAndHelp)
{
    const CliRun help = Cli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--encoding auto|NAME"), std::string::npos);
    EXPECT_NE(help.out.find("--legacy NAME"), std::string::npos);
    EXPECT_EQ(Cli({}).code, 2);
    EXPECT_EQ(Cli({"frobnicate"}).code, 2);
    EXPECT_EQ(Cli({"find", "--bogus"}).code, 2);
    EXPECT_EQ(Cli({"find", "--folder"}).code, 2);
    // With "/" as a valid folder, the refusal comes from the unknown code set name.
    EXPECT_EQ(Cli({"find", "--folder", "/", "--encoding", "NO-SUCH-CODESET"}).code, 2);
}

}  // namespace
}  // namespace quandrel::test
