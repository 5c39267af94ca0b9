// replace --preview: nothing is written, and its diff, applied with `patch -p1` in the folder,
// gives byte for byte the tree that the Replace itself gives, in either line-break mode; --only;
// find --lines, against grep.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "Shell.h"
#include "cli/tests/CliSupport.h"

namespace quandrel::test {
namespace {

void Fill(const TempTree &t, const std::string &top)
{
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += i == 3 || i == 30 ? "A line with a match\n" : "plain text " + std::to_string(i) + "\n";
    t.write(top + "/u8.txt", "alpha\n中文 Beta banana\nno mAtch here\n");
    t.write(top + "/crlf.txt", "A line\r\nnone\r\nlast a");  // no final line break
    // GBK: 你好 a, then a character whose second byte is "a" (81 61), which is no match.
    t.write(top + "/gbk.txt", "\xc4\xe3\xba\xc3 a\n\x81\x61 only\n");
    t.write(top + "/sub/many.txt", many);
    t.write(top + "/sub/none.txt", "nothing here\n");
}

class Preview : public ::testing::TestWithParam<bool> { };

TEST_P(Preview, PatchGivesExactlyWhatTheReplaceGives)
{
    const bool crlf = GetParam();
    TempTree t;
    Fill(t, "previewed");
    Fill(t, "replaced");
    const std::map<std::string, std::string> before = FilesBelow(t.path("previewed"));
    std::vector<std::string> args{"replace", "--folder", "", "--subfolders", "--find", "a", "--replace", "[中]"};
    if (crlf)
        args.push_back("--crlf");

    args[2] = t.path("previewed");
    args.push_back("--preview");
    const Outcome preview = RunCli(args);
    EXPECT_EQ(preview.code, 0) << preview.err;
    EXPECT_EQ(FilesBelow(t.path("previewed")), before) << "a preview wrote";
    EXPECT_NE(preview.out.find("--- a/sub/many.txt\n+++ b/sub/many.txt\n"), std::string::npos) << preview.out;
    EXPECT_EQ(preview.out.find("none.txt"), std::string::npos) << preview.out;
    ASSERT_TRUE(ApplyPatch(t.path("previewed"), preview.out));

    args[2] = t.path("replaced");
    args.pop_back();
    const Outcome replace = RunCli(args);
    EXPECT_EQ(replace.code, 0) << replace.err;
    const auto replaced = FilesBelow(t.path("replaced"));
    EXPECT_NE(replaced, before);
    EXPECT_EQ(FilesBelow(t.path("previewed")), replaced);
    // In the GBK file the replacement is GBK too, and the "a" inside 81 61 is no match.
    EXPECT_EQ(replaced.at("gbk.txt").substr(4),
              crlf ? " [\xd6\xd0]\r\n\x81\x61 only\r\n" : " [\xd6\xd0]\n\x81\x61 only\n");
}

INSTANTIATE_TEST_SUITE_P(KeptAndCrLf, Preview, ::testing::Bool());

// The rows of a preview, as JSON: each file that would change is pending; a file the Replace
// would refuse is failed all the same, and nothing is written.
TEST(Preview, JsonRowsArePendingAndRefusalsStayRefusals)
{
    TempTree t;
    t.write("a.txt", "word\n");
    t.write("linked.txt", "word\n");
    ASSERT_EQ(::link(t.path("linked.txt").c_str(), t.path("other-name").c_str()), 0);
    const Outcome r =
        RunCli({"replace", "--folder", t.root(), "--find", "word", "--replace", "X", "--preview", "--json"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.out.find("\"status\":\"待替换\",\"success\":true,\"name\":\"a.txt\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"status\":\"失败\",\"success\":false,\"name\":\"linked.txt\""), std::string::npos) << r.out;
    EXPECT_EQ(t.read("a.txt"), "word\n");
    EXPECT_EQ(t.read("linked.txt"), "word\n");
}

}  // namespace
}  // namespace quandrel::test

namespace quandrel::test {
namespace {

// --only takes exactly the files listed, in the order given, and nothing else: one outside the
// folder, not of the format, named twice or missing gets a failed row; the rest are replaced.
TEST(Only, TakesTheListedFilesAndNothingElse)
{
    TempTree t, outside;
    for (const char *name : {"a.txt", "b.txt", "sub/c.txt", "sub/d.txt", "e.log"})
        t.write(name, "word\n");
    outside.write("o.txt", "word\n");
    const std::string list = "sub/c.txt\n" + t.path("a.txt") + "\n" + "../" +
                             std::filesystem::path(outside.root()).parent_path().filename().string() + "/o.txt\n" +
                             outside.path("o.txt") + "\ne.log\nmissing.txt\nsub/../a.txt\n\n";
    for (const bool null : {false, true}) {
        std::string input = list;
        if (null)
            std::replace(input.begin(), input.end(), '\n', '\0');
        t.write("list", input);
        std::vector<std::string> args{
            "replace", "--folder", t.root(), "--find", "word", "--replace", "X", "--only", null ? "-" : t.path("list")};
        if (null)
            args.push_back("--null");
        const Outcome r = null ? RunCliWithInput(args, input) : RunCli(args);
        EXPECT_EQ(r.code, 1) << r.err;  // failed rows
        EXPECT_NE(r.err.find("7 files matched (7 counted), 7 rows, 5 failures"), std::string::npos) << r.err;
        for (const char *refused :
             {"文件不在所选文件夹内,未处理.", "文件不是所选格式的文件,未处理.", "文件重复列出,未再处理."})
            EXPECT_NE(r.out.find(refused), std::string::npos) << refused << "\n" << r.out;
        EXPECT_NE(r.out.find("Cannot open file \"" + t.path("missing.txt") + "\""), std::string::npos) << r.out;
        EXPECT_EQ(t.read("a.txt"), "X\n");
        EXPECT_EQ(t.read("sub/c.txt"), "X\n");
        EXPECT_EQ(t.read("b.txt"), "word\n");  // not listed
        EXPECT_EQ(t.read("sub/d.txt"), "word\n");
        EXPECT_EQ(t.read("e.log"), "word\n");
        EXPECT_EQ(outside.read("o.txt"), "word\n");
        t.write("a.txt", "word\n");
        t.write("sub/c.txt", "word\n");
    }
}

}  // namespace
}  // namespace quandrel::test

namespace quandrel::test {
namespace {

// Output lines, sorted: the workers and grep's walk list files in orders of their own.
std::vector<std::string> SortedLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct LinesCase {
    const char *name;
    const char *find;
    bool caseSensitive, regex;
    const char *grepMode;  // grep's options for the same search
};

class Lines : public ::testing::TestWithParam<LinesCase> { };

// find --lines prints the very lines `grep -rn` prints, numbered alike.
TEST_P(Lines, AreTheLinesGrepPrints)
{
    const LinesCase &c = GetParam();
    TempTree t;
    std::string many;
    for (int i = 1; i <= 300; ++i)
        many += i % 37 == 0 ? "call Spin_lock(x) and spin_lock(y)\n" : "line " + std::to_string(i) + " plain\n";
    t.write("a.txt", many);
    t.write("sub/b.txt", "spin_lock\n\nSPIN_LOCK at the start\nno final break spin_lock");
    t.write("sub/c.txt", "nothing to see\n");
    t.write("sub/deeper/d.txt", "中文 spin_lock 文字\nlock spin\n");
    std::vector<std::string> args{"find", "--folder", t.root(), "--subfolders", "--find", c.find, "--lines"};
    if (c.caseSensitive)
        args.push_back("--case");
    if (c.regex)
        args.push_back("--regex");
    const Outcome ours = RunCli(args);
    EXPECT_EQ(ours.code, 0) << ours.err;
    const std::string theirs = Shell(std::string("grep -rn ") + c.grepMode + " -e '" + c.find + "' " + t.root());
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(SortedLines(ours.out), SortedLines(theirs)) << ours.out;
}

INSTANTIATE_TEST_SUITE_P(
    AgainstGrep, Lines,
    ::testing::Values(LinesCase{"Literal", "spin_lock", true, false, "-F"},
                      LinesCase{"LiteralAnyCase", "spin_lock", false, false, "-F -i"},
                      LinesCase{"Regex", "(spin|lock)_?(lock|spin)\\b", true, true, "-P"},
                      LinesCase{"RegexAtLineStarts", "^[a-z]+ ", true, true, "-P"}),
    [](const auto &info) { return std::string(info.param.name); });

// Lines come out in UTF-8 whatever the file's encoding; a byte that is no character shows as
// U+FFFD; a file with NUL bytes is named, not printed; with --json each row carries its lines.
TEST(Lines, AreShownInUtf8)
{
    TempTree t;
    // GBK: 你好 a, then 乤 (81 61), whose second byte "a" is no match.
    t.write("gbk.txt", "\xc4\xe3\xba\xc3 a\n\x81\x61 only\n");
    t.write("bad.txt", "ok\nbad a \xff\n");  // GBK with a byte that is no character
    t.write("bin.txt", std::string("a\0b\n", 4));
    Outcome r = RunCli({"find", "--folder", t.root(), "--find", " a", "--lines", "--threads", "1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(SortedLines(r.out),
              SortedLines(t.path("gbk.txt") + ":1:你好 a\n" + t.path("bad.txt") + ":2:bad a \xEF\xBF\xBD\n"));
    TempTree u;
    u.write("bad.txt", "bad \xff a\n");  // read as UTF-8, its stray byte a character of its own
    r = RunCli({"find", "--folder", u.root(), "--find", " a", "--lines", "--encoding", "UTF-8"});
    EXPECT_EQ(r.out, u.path("bad.txt") + ":1:bad \xEF\xBF\xBD a\n") << r.err;
    r = RunCli({"find", "--folder", t.root(), "--find", "a", "--lines"});
    EXPECT_NE(r.out.find(t.path("bin.txt") + ": binary file matches\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(t.path("gbk.txt") + ":2:"), std::string::npos) << r.out;
    r = RunCli({"find", "--folder", t.root(), "--find", "a", "--lines", "--json"});
    EXPECT_NE(r.out.find("\"name\":\"gbk.txt\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"lines\":[{\"line\":1,\"text\":\"你好 a\"}]"), std::string::npos) << r.out;
}

// With --json a preview row lists its changes: line, before and after in UTF-8, line by line,
// or as one block where the replacement adds lines.
TEST(Preview, JsonRowsListTheirChanges)
{
    TempTree t;
    t.write("gbk.txt", "\xc4\xe3\xba\xc3 a\n\x81\x61 only\nthe a\n");
    t.write("u8.txt", "one\ntwo a\n");
    Outcome r = RunCli({"replace", "--folder", t.root(), "--find", "a", "--replace", "乙", "--preview", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"count\":2,\"changes\":[{\"line\":1,\"before\":\"你好 a\",\"after\":\"你好 乙\"},"
                         "{\"line\":3,\"before\":\"the a\",\"after\":\"the 乙\"}]"),
              std::string::npos)
        << r.out;
    r = RunCli({"replace", "--folder", t.root(), "--find", "two (a)", "--replace", "two\\n$1", "--regex", "--preview",
                "--json"});
    EXPECT_NE(r.out.find("\"changes\":[{\"line\":2,\"before\":\"two a\",\"after\":\"two\\na\"}]"), std::string::npos)
        << r.out;
    EXPECT_EQ(t.read("u8.txt"), "one\ntwo a\n");
}

}  // namespace
}  // namespace quandrel::test
