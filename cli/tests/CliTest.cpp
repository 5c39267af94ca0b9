// quandrel-cli as a script would run it: real process, real tree, exit status and output.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>

#include "cli/tests/CliSupport.h"
#include "common/Fun.h"
#include "jobs/tests/TestSupport.h"
#include "platform/TreeClaim.h"

#ifndef QUANDREL_CLI
#error "QUANDREL_CLI must name the quandrel-cli binary"
#endif

namespace quandrel::test {
namespace {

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

// settings: the content of the settings file the run sees (its own, never the user's);
// stdoutFile: a file standard output goes to instead of the captured pipe (/dev/full);
// stateHome: where its jobs claim their trees (by default a folder of its own).
Outcome Cli(std::vector<std::string> args, const char *locale = "C.UTF-8", const std::string &settings = {},
           const char *stdoutFile = nullptr, const std::string &stateHome = {})
{
    TempTree scratch;  // stderr goes to a file so that two pipes never block each other
    if (!settings.empty())
        scratch.write("Morvane.ini", settings);
    const std::string errPath = scratch.path("stderr");
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        if (stdoutFile)
            ::dup2(::open(stdoutFile, O_WRONLY), 1);
        FILE *e = std::fopen(errPath.c_str(), "w");
        ::dup2(fileno(e), 2);
        ExecCli(std::move(args), scratch.root(), stateHome.empty() ? scratch.root() : stateHome, locale);
    }
    ::close(out[1]);
    Outcome r;
    r.out = Drain(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = scratch.read("stderr");
    return r;
}

struct CliRefusal {
    const char *name;
    std::vector<std::string> args;  // "@" is replaced by the tree's root, "@empty" by an empty folder
    const char *message;
    const char *option;  // named after the message, to say what to fix
    int status = 2;      // 2: a wrong command; 1: nothing to do
};

class CliRefusals : public ::testing::TestWithParam<CliRefusal> { };

TEST_P(CliRefusals, SameMessageOnStderrAndItsStatus)
{
    TempTree t;
    t.write("a.txt", "x");
    std::filesystem::create_directory(t.path("empty"));
    std::vector<std::string> args = GetParam().args;
    for (std::string &a : args) {
        if (a == "@")
            a = t.root();
        else if (a == "@empty")
            a = t.path("empty");
    }
    const Outcome r = Cli(args);
    EXPECT_EQ(r.code, GetParam().status);
    EXPECT_EQ(r.err, "quandrel-cli: " + std::string(GetParam().message) + " (" + GetParam().option + ")\n");
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    AllTables, CliRefusals,
    ::testing::Values(
        CliRefusal{
            "ReplaceFolderEmpty", {"replace", "--find", "a", "--replace", "b"}, "请选择需要替换的文件夹!", "--folder"},
        CliRefusal{"ReplaceFolderInvalid",
                   {"replace", "--folder", "/nonexistent/q", "--find", "a", "--replace", "b"},
                   "需要替换的文件夹无效!",
                   "--folder"},
        CliRefusal{
            "ReplaceFindEmpty", {"replace", "--folder", "@", "--replace", "b"}, "需要查找的内容不能为空!", "--find"},
        CliRefusal{"ReplaceEqual",
                   {"replace", "--folder", "@", "--find", "a", "--replace", "a"},
                   "查找和替换的内容不能相等!",
                   "--find, --replace"},
        CliRefusal{"ReplaceFormatEmpty",
                   {"replace", "--folder", "@", "--find", "a", "--format", "", "--replace", "b"},
                   "需要查找的文件格式不能为空! 格式如:*.txt",
                   "--format"},
        CliRefusal{"ReplaceFormatShort",
                   {"replace", "--folder", "@", "--find", "a", "--format=*.", "--replace", "b"},
                   "需要查找的文件格式必须大于3位字符! 格式如:*.txt",
                   "--format"},
        CliRefusal{"ReplaceBackupFormat",
                   {"replace", "--folder", "@", "--find", "a", "--format", "*.MVK", "--replace", "b"},
                   "文件格式不能为\"Quandrel\"的备份文件格式[.mvk]!",
                   "--format"},
        CliRefusal{"ReplaceFirstChar",
                   {"replace", "--folder", "@", "--find", "a", "--format", ".txt", "--replace", "b"},
                   "文件格式的第一个字符必须为\"*\"号! 格式如:*.txt",
                   "--format"},
        CliRefusal{"ReplaceSecondChar",
                   {"replace", "--folder", "@", "--find", "a", "--format", "**txt", "--replace", "b"},
                   "文件格式的第二个字符必须为\".\"号! 格式如:*.txt",
                   "--format"},
        CliRefusal{"ReplaceNoFiles",
                   {"replace", "--folder", "@", "--find", "a", "--format", "*.doc", "--replace", "b"},
                   "文件夹无[*.doc]类型文件,操作失败!",
                   "--format or --folder",
                   1},
        CliRefusal{"ReplaceEmptyFolder",
                   {"replace", "--folder", "@empty", "--find", "a", "--replace", "b"},
                   "文件夹无[*.txt]类型文件,操作失败!",
                   "--format or --folder",
                   1},
        CliRefusal{"FindFolderEmpty", {"find"}, "请选择需要查找的文件夹!", "--folder"},
        CliRefusal{"FindFolderInvalid", {"find", "--folder", " "}, "需要查找的文件夹无效!", "--folder"},
        CliRefusal{"FindFormatEmpty",
                   {"find", "--folder", "@", "--format", ""},
                   "需要查找的文件格式不能为空! 格式如:*.txt",
                   "--format"},
        CliRefusal{"FindFormatShort",
                   {"find", "--folder", "@", "--format", "*"},
                   "需要查找的文件格式必须大于3位字符! 格式如:*.txt",
                   "--format"},
        CliRefusal{"FindFirstChar",
                   {"find", "--folder", "@", "--format", "x.txt"},
                   "文件格式的第一个字符必须为\"*\"号! 格式如:*.txt",
                   "--format"},
        CliRefusal{"FindSecondChar",
                   {"find", "--folder", "@", "--format", "*xtxt"},
                   "文件格式的第二个字符必须为\".\"号! 格式如:*.txt",
                   "--format"},
        CliRefusal{"FindNoFiles",
                   {"find", "--folder", "@", "--format", "*.doc"},
                   "文件夹无[*.doc]类型文件,操作失败!",
                   "--format or --folder",
                   1},
        CliRefusal{"FindEmptyFolder",
                   {"find", "--folder", "@empty"},
                   "文件夹无[*.*]类型文件,操作失败!",
                   "--format or --folder",
                   1},
        CliRefusal{"RestoreFolderEmpty", {"restore"}, "请选择需要还原的文件夹!", "--folder"},
        CliRefusal{
            "RestoreFolderInvalid", {"restore", "--folder", "/nonexistent/q"}, "需要还原的文件夹无效!", "--folder"},
        CliRefusal{"RestoreNoFiles", {"restore", "--folder", "@"}, "文件夹无[*.mvk]类型文件,操作失败!", "--folder", 1},
        CliRefusal{"Unencodable",
                   {"replace", "--folder", "@", "--find", "中", "--encoding", "ISO-8859-1", "--replace", "b"},
                   "需要查找的内容含有当前编码[ISO-8859-1]无法表示的字符!",
                   "--encoding, --legacy"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Cli, ReplacePrintsRowsAndASummary)
{
    TempTree t;
    t.write("a.txt", "word");
    t.write("b.txt", "none");
    t.write("Sub/c.TXT", "Word");
    const Outcome r = Cli(
        {"replace", "--folder", t.root(), "--find", "word", "--replace", "X", "--subfolders", "--backup", "--crlf"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(t.read("a.txt"), "X\r\n");
    EXPECT_EQ(t.read("Sub/c.TXT.mvk"), "Word");
    // number, status, name, ext, folder, date, remark; names and folders as on disk
    EXPECT_NE(r.out.find("\t完成\ta.txt\t.txt\t" + t.root() + "\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\t完成\tc.TXT\t.TXT\t" + t.path("Sub/") + "\t"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    EXPECT_EQ(r.out.substr(0, 2), "1\t");
    EXPECT_EQ(r.err, "quandrel-cli: 3 files matched (3 counted), 2 rows, 0 failures\n");
}

// A Replace or Restore on a tree that a running job has claimed is refused with status 2 and
// touches nothing; a Find, which only reads, still runs.
TEST(Cli, ClaimedTreeIsRefused)
{
    TempTree t, state;
    t.write("sub/a.txt", "word\n");
    t.write("sub/a.txt.mvk", "old\n");
    const auto held = fs::TreeClaim::Take(state.path("quandrel/claims"), t.root(), true);
    ASSERT_TRUE(held);
    const std::string sub = t.path("sub");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"replace", "--folder", sub, "--find", "word", "--replace", "new"},
          std::vector<std::string>{"restore", "--folder", sub, "--restore", "--delete"}}) {
        const Outcome r = Cli(args, "C.UTF-8", {}, nullptr, state.root());
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find("另一个任务正在处理该文件夹,请稍后再试."), std::string::npos) << r.err;
    }
    EXPECT_EQ(t.read("sub/a.txt"), "word\n");
    EXPECT_TRUE(t.exists("sub/a.txt.mvk"));
    EXPECT_EQ(Cli({"find", "--folder", sub, "--find", "word"}, "C.UTF-8", {}, nullptr, state.root()).code, 0);
    held->Release();
    EXPECT_EQ(
        Cli({"replace", "--folder", sub, "--find", "word", "--replace", "new"}, "C.UTF-8", {}, nullptr, state.root())
            .code,
        0);
    EXPECT_EQ(t.read("sub/a.txt"), "new\n");
}

TEST(Cli, FailedRowExitsOneAndJsonLines)
{
    TempTree t;
    t.write("nul.txt", std::string("word\0", 5));
    const Outcome r = Cli({"replace", "--folder", t.root(), "--find", "word", "--replace", "X", "--json"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.rfind("{\"number\":1,\"status\":\"失败\",\"success\":false,\"name\":\"nul.txt\",", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\"remark\":\"文件含有NUL字节,未修改.\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"path\":\"" + t.path("nul.txt") + "\",\"encoding\":\"UTF-8\","), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "quandrel-cli: 1 files matched (1 counted), 1 rows, 1 failures\n");
}

TEST(Cli, FindWithEmptyTextAndDefaultFormat)
{
    TempTree t;
    t.write("a.txt", "x");
    t.write("b.dat", "y");
    const Outcome r = Cli({"find", "--folder", t.root()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
}

TEST(Cli, EncodingPicksTheCodePageOfTextsAndFiles)
{
    TempTree t;
    t.write("gbk.txt", "\xD6\xD0\xCE\xC4 abc");  // 中文 in GBK
    const Outcome r =
        Cli({"replace", "--folder", t.root(), "--find", "中文", "--replace", "英文", "--encoding", "GBK", "--crlf"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(t.read("gbk.txt"), "\xD3\xA2\xCE\xC4 abc\r\n");
}

// By default each file is read in its own encoding: UTF-8, else the legacy code page.
TEST(Cli, EncodingAutoReadsEachFileInItsOwn)
{
    TempTree t;
    t.write("gbk.txt", "\xD6\xD0\xCE\xC4 abc\r\n");  // 中文 in GBK
    t.write("utf8.txt", "中文 abc\r\n");
    t.write("big5.txt", "\xA4\xA4\xA4\xE5\r\n");  // 中文 in Big5
    Outcome r = Cli({"find", "--folder", t.root(), "--find", "中文", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"name\":\"gbk.txt\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"encoding\":\"GBK\","), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"encoding\":\"UTF-8\","), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;

    // --legacy names the code page of the files that are not UTF-8; the settings file's key
    // does the same when no option is given.
    for (const bool fromSettings : {false, true}) {
        r = fromSettings ? Cli({"find", "--folder", t.root(), "--find", "中文"}, "C.UTF-8",
                               "[Options]\r\nLegacyCodePage=BIG5\r\n")
                         : Cli({"find", "--folder", t.root(), "--find", "中文", "--legacy", "BIG5"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("big5.txt"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("gbk.txt"), std::string::npos) << r.out;
    }

    // --encoding auto is the default, spelled out.
    r = Cli({"replace", "--folder", t.root(), "--find", "中文", "--replace", "英文", "--encoding", "auto"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(t.read("gbk.txt"), "\xD3\xA2\xCE\xC4 abc\r\n");
    EXPECT_EQ(t.read("utf8.txt"), "英文 abc\r\n");
}

// A page with code units wider than a byte cannot be the page of files read as bytes: refused,
// saying why, whether given for the run or as the legacy page.
TEST(Cli, WideCodePagesAreRefused)
{
    TempTree t;
    t.write("a.txt", "x");
    for (const char *option : {"--encoding", "--legacy"}) {
        for (const char *page : {"UTF-16LE", "UTF-16", "UTF-32BE"}) {
            const Outcome r = Cli({"find", "--folder", t.root(), "--find", "x", option, page});
            EXPECT_EQ(r.code, 2) << option << " " << page;
            EXPECT_NE(r.err.find(std::string("quandrel-cli: ") + option + ": \"" + page +
                                 "\" has code units wider than a byte"),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(r.out.empty());
        }
    }
}

// find --count: each row ends with its file's number of matches, and JSON rows carry "count";
// a Replace's JSON rows carry the number replaced.
TEST(Cli, CountsInRows)
{
    TempTree t;
    t.write("a.txt", "ab ab\nAB\n");
    Outcome r = Cli({"find", "--folder", t.root(), "--find", "ab", "--count"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.rfind('\t')), "\t3\n") << r.out;
    r = Cli({"find", "--folder", t.root(), "--find", "ab", "--count", "--json"});
    EXPECT_NE(r.out.find("\"count\":3,"), std::string::npos) << r.out;
    r = Cli({"find", "--folder", t.root(), "--find", "ab", "--json"});
    EXPECT_EQ(r.out.find("\"count\""), std::string::npos) << r.out;
    r = Cli({"replace", "--folder", t.root(), "--find", "ab", "--replace", "x", "--case", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"count\":2,"), std::string::npos) << r.out;
    EXPECT_EQ(t.read("a.txt"), "x x\nAB\n");
}

TEST(Cli, UnknownLegacyCodePageIsRefused)
{
    TempTree t;
    t.write("a.txt", "x");
    Outcome r = Cli({"find", "--folder", t.root(), "--legacy", "NO-SUCH-PAGE"});
    EXPECT_EQ(r.code, 2);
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
    const Outcome r = Cli({"restore", "--folder", t.root(), "--restore", "--delete"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(t.read("a.txt"), "old");
    EXPECT_FALSE(t.exists("a.txt.mvk"));
    EXPECT_NE(r.out.find("1\t完成\ta.txt.mvk\t.mvk\t"), std::string::npos) << r.out;
}

TEST(Cli, UsageErrorsAndHelp)
{
    const Outcome help = Cli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("--encoding auto|NAME"), std::string::npos);
    EXPECT_NE(help.out.find("--legacy NAME"), std::string::npos);
    EXPECT_EQ(Cli({}).code, 2);
    EXPECT_EQ(Cli({"frobnicate"}).code, 2);
    EXPECT_EQ(Cli({"find", "--bogus"}).code, 2);
    EXPECT_EQ(Cli({"find", "--folder"}).code, 2);
    EXPECT_EQ(Cli({"find", "--folder", "/", "--encoding", "NO-SUCH-CODESET"}).code, 2);
}

}  // namespace
}  // namespace quandrel::test

namespace quandrel::test {
namespace {

TEST(Cli, ReplaceMustStateItsReplacement)
{
    TempTree t;
    t.write("a.txt", "foo Foo\r\n");
    Outcome r = Cli({"replace", "--folder", t.root(), "--find", "foo"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("quandrel-cli: replace needs --replace TEXT", 0), 0u) << r.err;
    EXPECT_EQ(t.read("a.txt"), "foo Foo\r\n");
    r = Cli({"replace", "--folder", t.root(), "--find", "foo", "--replace", "", "--case", "--durable"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(t.read("a.txt"), " Foo\r\n");
}

TEST(Cli, OptionsWithoutMeaningForTheCommandAreRefused)
{
    TempTree t;
    t.write("a.txt", "x");
    const std::vector<std::vector<std::string>> cases = {
        {"find", "--folder", t.root(), "--backup"},
        {"find", "--folder", t.root(), "--replace", "x"},
        {"find", "--folder", t.root(), "--restore"},
        {"restore", "--folder", t.root(), "--find", "x"},
        {"restore", "--folder", t.root(), "--encoding", "GBK"},
        {"replace", "--folder", t.root(), "--find", "x", "--replace", "y", "--delete"}};
    for (const auto &args : cases) {
        const Outcome r = Cli(args);
        EXPECT_EQ(r.code, 2) << args[0] << " " << args.back();
        EXPECT_NE(r.err.find(" has no meaning for " + args[0]), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("quandrel-cli: ", 0), 0u) << r.err;
    }
    EXPECT_EQ(t.read("a.txt"), "x");
    const Outcome v = Cli({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out.rfind("quandrel-cli ", 0), 0u) << v.out;
}

// The tab-separated rows end with the true path; JSON adds its exact bytes in hex, so that a
// name that is neither UTF-8 nor legacy text can be named again.
TEST(Cli, TruePathsInBothFormats)
{
    TempTree t;
    const std::string odd = "x\x80\xFF.txt";
    t.write(odd, "word\r\n");
    Outcome r = Cli({"find", "--folder", t.root(), "--find", "word"});
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    const std::string line = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 7) << line;
    r = Cli({"find", "--folder", t.root(), "--find", "word", "--json"});
    std::string hex;
    for (unsigned char c : t.path(odd)) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", c);
        hex += buf;
    }
    EXPECT_NE(r.out.find("\"path_hex\":\"" + hex + "\"}"), std::string::npos) << r.out;
}

struct PipeRun {
    int status = -1;  // the exit status, -1 when ended by a signal
    std::string err;
};

// quandrel-cli ... | head -1: the reader takes the first line of the output and goes away.
PipeRun RunIntoHead(std::vector<std::string> args)
{
    TempTree scratch;
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        FILE *e = std::fopen(scratch.path("stderr").c_str(), "w");
        ::dup2(fileno(e), 2);
        ExecCli(std::move(args), scratch.root(), scratch.root(), nullptr);
    }
    ::close(out[1]);
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch.read("stderr")};
}

// Far more rows than a pipe holds, so that the output is still being written when the reader goes.
constexpr int kPipeFiles = 3000;

// A Replace still handles every file, a message says that printing stopped, and the status says
// that output failed.
TEST(Cli, ClosedOutputDoesNotStopAReplace)
{
    TempTree t;
    for (int i = 0; i < kPipeFiles; ++i)
        t.write("f" + std::to_string(i) + ".txt", "word\r\n");
    const PipeRun r = RunIntoHead({"replace", "--folder", t.root(), "--find", "word", "--replace", "X"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("quandrel-cli: standard output failed (Broken pipe)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::to_string(kPipeFiles) + " rows, 0 failures"), std::string::npos) << r.err;
    int changed = 0;
    for (int i = 0; i < kPipeFiles; ++i)
        changed += t.read("f" + std::to_string(i) + ".txt") == "X\r\n";
    EXPECT_EQ(changed, kPipeFiles);
}

// A Find only reads: it stops at once and says nothing (no message and no summary, which would
// come at the job's end). The status is that of the rows the reader was given: 0 when they all
// succeeded, 2 when one of them failed, as grep's (here every file is no text of the UTF-16 its mark names:
// a lone surrogate follows the "w", and it is listed as failed).
TEST(Cli, FindStopsQuietlyAtAClosedPipe)
{
    for (const bool failing : {false, true}) {
        TempTree t;
        const std::string body = failing ? std::string("\xFF\xFEw\0\x00\xD8", 6) : "word\n";
        for (int i = 0; i < kPipeFiles; ++i)
            t.write("f" + std::to_string(i) + ".txt", body);
        for (const char *format : {"", "--json"}) {
            std::vector<std::string> args{"find", "--folder", t.root(), "--find", "w"};
            if (*format)
                args.push_back(format);
            const PipeRun r = RunIntoHead(args);
            EXPECT_EQ(r.status, failing ? 2 : 0) << format;
            EXPECT_EQ(r.err, "") << format;
        }
    }
}

}  // namespace
}  // namespace quandrel::test

namespace quandrel::test {
namespace {

// Line breaks: kept by default and with --keep-line-ends (only the replaced text changes); --crlf
// writes the file back with CR LF at the end of every line, a final one included.
struct CliLineEndCase {
    const char *name;
    std::string before;
    std::string kept;       // by default and with --keep-line-ends
    std::string rewritten;  // with --crlf
};

class CliLineEnds : public ::testing::TestWithParam<CliLineEndCase> { };

TEST_P(CliLineEnds, KeptUnlessCrlf)
{
    const CliLineEndCase &c = GetParam();
    for (const char *option : {"", "--keep-line-ends", "--crlf"}) {
        TempTree t;
        t.write("a.txt", c.before);
        std::vector<std::string> args{"replace", "--folder", t.root(), "--find", "word", "--replace", "X", "--backup"};
        if (*option)
            args.push_back(option);
        const Outcome r = Cli(args);
        EXPECT_EQ(r.code, 0) << option << r.err;
        EXPECT_EQ(t.read("a.txt"), std::string(option) == "--crlf" ? c.rewritten : c.kept) << option;
        EXPECT_EQ(t.read("a.txt.mvk"), c.before) << option;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliLineEnds,
    ::testing::Values(CliLineEndCase{"Lf", "#!/bin/sh\necho word\n", "#!/bin/sh\necho X\n", "#!/bin/sh\r\necho X\r\n"},
                      CliLineEndCase{"CrLf", "one word\r\ntwo\r\n", "one X\r\ntwo\r\n", "one X\r\ntwo\r\n"},
                      CliLineEndCase{"Mixed", "one word\ntwo\r\nend word", "one X\ntwo\r\nend X",
                                     "one X\r\ntwo\r\nend X\r\n"},
                      CliLineEndCase{"LoneCr", "a word\rb\r", "a X\rb\r", "a X\r\nb\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// The command line's own rules, each with the status a script sees and what it is told.
struct CliConvention {
    const char *name;
    std::vector<std::string> args;  // "@" is replaced by the tree's root
    int status;
    const char *err;                   // standard error starts with this
    const char *stdoutFile = nullptr;  // standard output goes here instead of a pipe
};

class CliConventions : public ::testing::TestWithParam<CliConvention> { };

TEST_P(CliConventions, StatusAndMessage)
{
    const CliConvention &c = GetParam();
    TempTree t;
    t.write("a.txt", "x\n");
    std::vector<std::string> args = c.args;
    for (std::string &a : args)
        if (a == "@")
            a = t.root();
    const Outcome r = Cli(args, "C.UTF-8", {}, c.stdoutFile);
    EXPECT_EQ(r.code, c.status) << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(t.read("a.txt"), "x\n") << "a refused command changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliConventions,
    ::testing::Values(
        CliConvention{"RepeatedValue",
                      {"find", "--folder", "@", "--folder", "@"},
                      2,
                      "quandrel-cli: --folder is given more than once\n"},
        CliConvention{"RepeatedWithEquals",
                      {"replace", "--find=x", "--folder", "@", "--replace", "y", "--find", "z"},
                      2,
                      "quandrel-cli: --find is given more than once\n"},
        CliConvention{"RepeatedFlag",
                      {"find", "--folder", "@", "--json", "--json"},
                      2,
                      "quandrel-cli: --json is given more than once\n"},
        CliConvention{"CrlfAndKeepLineEnds",
                      {"replace", "--folder", "@", "--find", "x", "--replace", "y", "--crlf", "--keep-line-ends"},
                      2,
                      "quandrel-cli: --crlf and --keep-line-ends ask for opposite things"},
        CliConvention{"LineBreakInFind",
                      {"replace", "--folder", "@", "--find", "x\n", "--replace", "y"},
                      2,
                      "quandrel-cli: --find cannot hold a line break\n"},
        CliConvention{"LineBreakInFindWithCrlf",
                      {"replace", "--folder", "@", "--find", "x\n", "--replace", "y", "--crlf"},
                      2,
                      "quandrel-cli: --find cannot hold a line break\n"},
        CliConvention{"CarriageReturnInFindOfFind",
                      {"find", "--folder", "@", "--find", "x\r"},
                      2,
                      "quandrel-cli: --find cannot hold a line break\n"},
        CliConvention{
            "CrlfIsForReplace", {"find", "--folder", "@", "--crlf"}, 2, "quandrel-cli: --crlf has no meaning for find"},
        CliConvention{
            "HelpWriteError", {"--help"}, 1, "quandrel-cli: write error: No space left on device\n", "/dev/full"},
        CliConvention{"VersionWriteError",
                      {"--version"},
                      1,
                      "quandrel-cli: write error: No space left on device\n",
                      "/dev/full"}),
    [](const auto &info) { return std::string(info.param.name); });

// A line break in the find text is refused in both line-break modes, even where the file holds
// it: the CR LF rewrite would match it against line ends of its own, not the file's bytes.
TEST(Cli, LineBreakInFindIsRefusedWhereTheFileHoldsIt)
{
    for (const char *mode : {"--crlf", "--keep-line-ends"}) {
        TempTree t;
        t.write("a.txt", "one\r\ntwo\n");
        const Outcome r = Cli({"replace", "--folder", t.root(), "--find", "one\r\ntwo", "--replace", "X", mode});
        EXPECT_EQ(r.code, 2) << mode;
        EXPECT_EQ(r.err.rfind("quandrel-cli: --find cannot hold a line break\n", 0), 0u) << r.err;
        EXPECT_EQ(t.read("a.txt"), "one\r\ntwo\n");
    }
}

struct TextCase {
    const char *name;
    const char *locale;
    const char *option;  // the option given the text
    std::string text;
    const char *set;  // the character set the refusal names; null: the text is taken
};

class CliTexts : public ::testing::TestWithParam<TextCase> { };

// --find and --replace are decoded with the locale's character set; a byte that is no character
// of it is refused with exit 2 and a message naming the set, and no file is touched.
TEST_P(CliTexts, DecodedWithTheLocalesSet)
{
    const TextCase &c = GetParam();
    const locale_t installed = ::newlocale(LC_ALL_MASK, c.locale, locale_t{});
    if (!installed)
        GTEST_SKIP() << c.locale << " is not installed (scripts/setup.sh makes it)";
    ::freelocale(installed);
    TempTree t;
    t.write("a.txt", "abc\n");
    const std::string find = c.option == std::string("--find") ? c.text : "b";
    const std::string replace = c.option == std::string("--replace") ? c.text : "X";
    const Outcome r = Cli({"replace", "--folder", t.root(), "--find", find, "--replace", replace}, c.locale);
    if (c.set) {
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, std::string("quandrel-cli: ") + c.option + " is not text in the locale's character set " +
                             c.set + "; give it in that set\nTry 'quandrel-cli --help'.\n");
        EXPECT_EQ(t.read("a.txt"), "abc\n");
    } else {
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(t.read("a.txt"), "a\xE4\xB8\xAD"
                                   "c\n")
            << "the text is written in the file's own UTF-8";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliTexts,
    ::testing::Values(TextCase{"GbkBytesInUtf8Locale", "C.UTF-8", "--replace", "\xC4\xE3", "UTF-8"},
                      TextCase{"StrayByteInFind", "C.UTF-8", "--find", "b\xFF", "UTF-8"},
                      TextCase{"CutSequence", "C.UTF-8", "--replace", "\xE4\xB8", "UTF-8"},
                      TextCase{"PrivateUseKeptForBytes", "C.UTF-8", "--replace", "\xEF\x9C\x80", "UTF-8"},
                      TextCase{"Utf8BytesInGbkLocale", "zh_CN.GBK", "--replace", "\xE4\xB8\xAD", "GBK"},
                      TextCase{"Utf8InUtf8Locale", "C.UTF-8", "--replace", "\xE4\xB8\xAD", nullptr},
                      TextCase{"GbkInGbkLocale", "zh_CN.GBK", "--replace", "\xD6\xD0", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// Names with a tab, a line break or a backslash keep every row on one line of eight columns, and
// can be read back: \t, \n, \r and \\ (as git ls-files writes them). A GBK name whose second
// byte is a backslash is one character, not an escape.
TEST(Cli, TabSeparatedNamesAreEscaped)
{
    TempTree t;
    const std::vector<std::pair<std::string, std::string>> names = {
        {"tab\there.txt", "tab\\there.txt"},
        {"new\nline.txt", "new\\nline.txt"},
        {"cr\rname.txt", "cr\\rname.txt"},
        {"back\\slash.txt", "back\\\\slash.txt"},
        {"\xD6\x5C.txt", "\xE8\xAC\x80.txt"},  // D6 5C in GBK is U+8B00
        {"plain.txt", "plain.txt"}};
    for (const auto &[name, shown] : names)
        t.write(name, "x");
    const Outcome r = Cli({"find", "--folder", t.root()});
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    ASSERT_EQ(lines.size(), names.size()) << r.out;
    for (const auto &[name, shown] : names) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&shown = shown](const std::string &l) {
            return l.find("\t" + shown + "\t") != std::string::npos;
        });
        ASSERT_NE(line, lines.end()) << shown << "\n" << r.out;
        EXPECT_EQ(std::count(line->begin(), line->end(), '\t'), 7) << *line;
        // The true path, last, is escaped the same way.
        EXPECT_EQ(line->substr(line->size() - shown.size() - 1), "/" + shown) << *line;
    }
    // JSON has its own escapes and is left as it was.
    const Outcome json = Cli({"find", "--folder", t.root(), "--json"});
    EXPECT_NE(json.out.find("\"name\":\"tab\\there.txt\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"name\":\"back\\\\slash.txt\""), std::string::npos) << json.out;
}

}  // namespace
}  // namespace quandrel::test
