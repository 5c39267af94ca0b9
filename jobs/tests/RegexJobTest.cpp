// Find and Replace with a regular expression: the same trees as sed gives, each legacy file
// matched in its own characters, the replacement written in the file's encoding or refused, and
// a pattern that runs away failing only its own file.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "common/Error.h"
#include "engine/RegexMatcher.h"
#include "jobs/tests/TestSupport.h"

namespace quandrel::test {
namespace {

std::shared_ptr<const RegexMatcher> Regex(const std::string &pattern, const std::string &replacement = {},
                                          bool caseSensitive = true)
{
    return std::make_shared<const RegexMatcher>(pattern, replacement, caseSensitive);
}

ReplaceInputs RegexReplace(const TempTree &t, const std::string &pattern, const std::string &replacement,
                           bool caseSensitive = true, const Encodings &encodings = Encodings())
{
    ReplaceInputs in = Replace(t.root(), "*.txt", pattern, replacement);
    in.caseSensitive = caseSensitive;
    in.encodings = encodings;
    in.regex = Regex(pattern, replacement, caseSensitive);
    return in;
}

FindInputs RegexFind(const TempTree &t, const std::string &pattern, const Encodings &encodings = Encodings())
{
    FindInputs in = Find(t.root(), "*.txt", pattern);
    in.caseSensitive = true;
    in.encodings = encodings;
    in.regex = Regex(pattern);
    return in;
}

// The differential test: one tree rewritten by the Replace, a copy of it by sed, byte for byte
// the same. sed's replacement names groups \1; ours $1.
struct SedCase {
    const char *name;
    const char *pattern, *replacement;
    bool caseSensitive;
    const char *sedScript;  // for sed -E (in C.UTF-8)
    bool wholeFile;         // sed -z: the file is one record, so a pattern may match line breaks
    // d.txt as it must be where sed differs: after an empty match GNU sed steps one byte, not one
    // character, and so inserts inside UTF-8 characters. Null: as sed gives it.
    const char *ownD = nullptr;
};

const std::map<std::string, std::string> kSedTree = {
    {"a.txt", "cat@home dog 12 x\nHello HELLO hello\nxx a\nb 345\n"},
    {"b.txt", "no line break at the end 7 a"},
    {"c.txt", ""},
    {"d.txt", "中文 Hello 世界 42\n\na\nb\nxyz cat\n"},
    {"e.txt", "\n\n  indented line\ttab\n"},
};

class SameAsSed : public ::testing::TestWithParam<SedCase> { };

TEST_P(SameAsSed, TreesAreByteIdentical)
{
    const SedCase &c = GetParam();
    TempTree ours, sed;
    for (const auto &[name, bytes] : kSedTree) {
        ours.write(name, bytes);
        sed.write(name, bytes);
    }
    Recorder rec;
    RunJob(RegexReplace(ours, c.pattern, c.replacement, c.caseSensitive), rec);
    std::string command =
        std::string("LC_ALL=C.UTF-8 sed -E ") + (c.wholeFile ? "-z " : "") + "-i '" + c.sedScript + "'";
    for (const auto &entry : kSedTree)
        command += " '" + sed.path(entry.first) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const auto &entry : kSedTree)
        EXPECT_EQ(ours.read(entry.first), c.ownD && entry.first == "d.txt" ? c.ownD : sed.read(entry.first))
            << entry.first;
    for (const ResultRow &row : rec.rows)
        EXPECT_TRUE(row.success) << row.fileName << ": " << row.remark;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, SameAsSed,
    ::testing::Values(SedCase{"Groups", R"((\w+)@(\w+))", "$2 at $1", true, R"(s/(\w+)@(\w+)/\2 at \1/g)", false},
                      SedCase{"Alternation", "cat|dog|hello", "pet", true, "s/cat|dog|hello/pet/g", false},
                      SedCase{"LineStarts", "^", "> ", true, "s/^/> /", false},
                      SedCase{"LineEnds", "$", ";", true, "s/$/;/", false},
                      SedCase{"AnchoredWords", R"(^(\w+) )", "[$1] ", true, R"(s/^(\w+) /[\1] /)", false},
                      SedCase{"Classes", "[0-9]+|[[:blank:]]+", "_", true, "s/[0-9]+|[[:blank:]]+/_/g", false},
                      SedCase{"Caseless", "hello", "bye", false, "s/hello/bye/gI", false},
                      SedCase{"EmptyWidth", "x*", "-", true, "s/x*/-/g", false,
                              "-中-文- -H-e-l-l-o- -世-界- -4-2-\n-\n-a-\n-b-\n-y-z- -c-a-t-\n"},
                      SedCase{"WordBoundary", R"(\b)", "|", true, R"(s/\b/|/g)", false},
                      SedCase{"AcrossLineBreaks", R"(a\nb)", "a+b", true, R"(s/a\nb/a+b/g)", true},
                      SedCase{"BlankLinesJoined", R"(\n\n+)", "\\n", true, R"(s/\n\n+/\n/g)", true}),
    [](const auto &info) { return std::string(info.param.name); });

// Legacy files: patterns whose byte form would match a second byte never do; the replacement is
// written in the file's encoding.
struct LegacyCase {
    const char *name;
    const char *page;
    std::string bytes;  // the file
    const char *pattern, *replacement;
    std::string expected;  // the file afterwards
};

class LegacyFiles : public ::testing::TestWithParam<LegacyCase> { };

TEST_P(LegacyFiles, MatchWholeCharactersOnly)
{
    const LegacyCase &c = GetParam();
    const Encodings encodings{CodePage(c.page)};
    TempTree t;
    t.write("f.txt", c.bytes);
    Recorder find;
    RunJob(RegexFind(t, c.pattern, encodings), find);
    ASSERT_EQ(find.rows.size(), 1u);
    EXPECT_TRUE(find.rows[0].success) << find.rows[0].remark;
    EXPECT_EQ(find.rows[0].encoding.rfind(c.page, 0), 0u) << find.rows[0].encoding;

    Recorder rec;
    RunJob(RegexReplace(t, c.pattern, c.replacement, true, encodings), rec);
    EXPECT_EQ(t.read("f.txt"), c.expected);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_TRUE(rec.rows[0].success) << rec.rows[0].remark;
}

INSTANTIATE_TEST_SUITE_P(Pages, LegacyFiles,
                         ::testing::Values(
                             // 81 61 is one GBK character whose second byte is "a"; B0 41 one whose second is "A".
                             LegacyCase{"GbkSecondByteLetter", "GBK", "\x81\x61\xB0\x41 a A\r\n", "[aA]", "<$0>",
                                        "\x81\x61\xB0\x41 <a> <A>\r\n"},
                             LegacyCase{"GbkCharacterClassAndGroup", "GBK", "\xD6\xD0\xCE\xC4: x=1\n", R"((中).*?(\d))",
                                        "$2$1", "1\xD6\xD0\n"},
                             // A4 40 is the Big5 character 一, its second byte "@".
                             LegacyCase{"Big5SecondByteAt", "BIG5", "\xA4\x40 @ \xA4\x40\n", "@|一", "#", "# # #\n"},
                             // 83 5C is the CP932 character ソ, its second byte a backslash; B1 is a one-byte kana.
                             LegacyCase{"Cp932SecondByteBackslash", "CP932", "\x83\x5C \\ \xB1\n", R"(\\|ｱ)", "/",
                                        "\x83\x5C / /\n"},
                             // A byte that is no GBK character (81 before a space) is kept, and matches nothing.
                             LegacyCase{"GbkUndecodableByteKept", "GBK", "\xD6\xD0 a\x81 b\n", R"(a[\s\S]+?b|b)", "c",
                                        "\xD6\xD0 a\x81 c\n"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RegexJobs, ReplacementTheEncodingCannotHoldFailsTheFile)
{
    TempTree t;
    const std::string gbk = "\xD6\xD0\xCE\xC4 abc\n";  // 中文 abc
    t.write("g.txt", gbk);
    t.write("u.txt", "中文 abc\n");
    Recorder rec;
    RunJob(RegexReplace(t, "b", "😀", true, Encodings(CodePage("GBK"))), rec);
    EXPECT_EQ(t.read("g.txt"), gbk);
    EXPECT_EQ(t.read("u.txt"), "中文 a😀c\n");
    const auto rows = ByName(rec);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows.at("g.txt")->success);
    EXPECT_EQ(rows.at("g.txt")->remark, "替换的内容无法用GBK编码写入,文件未修改.");
    EXPECT_TRUE(rows.at("u.txt")->success);
}

// A file with a UTF-16 byte-order mark is matched through its text and written back in UTF-16,
// its mark kept; one that is no UTF-16 text is listed as not handled and left alone.
TEST(RegexJobs, WideFilesAreMatchedInTheirOwnEncoding)
{
    TempTree t;
    using namespace std::string_literals;
    t.write("w.txt", "\xFF\xFE" "a\0b\0\n\0\x2d\x4e\n\0"s);  // "ab\n中\n"
    const std::string lone = "\xFF\xFE" "a\0b\0\x00\xD8"s;
    t.write("lone.txt", lone);
    Recorder find, replace;
    RunJob(RegexFind(t, "^\\w(b)$"), find);
    RunJob(RegexReplace(t, "^(\\w)b$", "$1$1"), replace);
    for (const Recorder *rec : {&find, &replace}) {
        const auto rows = ByName(*rec);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_TRUE(rows.at("w.txt")->success) << rows.at("w.txt")->remark;
        EXPECT_EQ(rows.at("w.txt")->encoding, "UTF-16LE");
        EXPECT_FALSE(rows.at("lone.txt")->success);
        EXPECT_EQ(rows.at("lone.txt")->remark, "文件含有无效的UTF-16LE字符,未处理.");
    }
    EXPECT_EQ(t.read("w.txt"), "\xFF\xFE" "a\0a\0\n\0\x2d\x4e\n\0"s);
    EXPECT_EQ(t.read("lone.txt"), lone);
}

// A pattern that backtracks without end fails its own file, at the limit, and the job goes on.
TEST(RegexJobs, RunawayPatternFailsOnlyItsFile)
{
    TempTree t;
    const std::string runaway = std::string(100000, 'a') + "b\n";
    t.write("runaway.txt", runaway);
    t.write("fine.txt", "aaa\nxyz\n");
    Recorder find;
    RunJob(RegexFind(t, "(a+)+$"), find);
    Recorder rec;
    RunJob(RegexReplace(t, "(a+)+$", "X"), rec);
    for (const Recorder *r : {&find, &rec}) {
        const auto rows = ByName(*r);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_FALSE(rows.at("runaway.txt")->success);
        EXPECT_EQ(rows.at("runaway.txt")->remark, kRegexLimit);
        EXPECT_TRUE(rows.at("fine.txt")->success);
    }
    EXPECT_EQ(t.read("runaway.txt"), runaway);
    EXPECT_EQ(t.read("fine.txt"), "X\nxyz\n");
}

// Default line-break mode: the match sees the file's own line breaks, the rewrite writes CR LF.
TEST(RegexJobs, CrLfRewriteMatchesTheFilesOwnLineBreaks)
{
    TempTree t;
    t.write("a.txt", "a1\nb2\n");
    t.write("b.txt", "x1\ny\n");
    Recorder rec;
    ReplaceInputs in = CrLf(RegexReplace(t, R"((\d)\n(b))", "[$1]\\n$2"));
    RunJob(in, rec);
    EXPECT_EQ(t.read("a.txt"), "a[1]\r\nb2\r\n");
    EXPECT_EQ(t.read("b.txt"), "x1\ny\n");  // no match: untouched
    EXPECT_EQ(rec.rows.size(), 1u);
}

// A UTF-8 byte-order mark is no character of the first line: ^ matches after it.
TEST(RegexJobs, ByteOrderMarkIsPassedOver)
{
    TempTree t;
    t.write("a.txt", "\xEF\xBB\xBF"
                     "foo\nfoo\n");
    Recorder rec;
    RunJob(RegexReplace(t, "^foo", "bar"), rec);
    EXPECT_EQ(t.read("a.txt"), "\xEF\xBB\xBF"
                               "bar\nbar\n");
}

// The start commands: a bad pattern is refused with the library's message; the title line says
// that the texts are regular expressions; an empty Find pattern lists every file.
TEST(RegexJobs, StartCommandsRefuseBadPatternsAndMarkTheTitle)
{
    TempTree t;
    t.write("a.txt", "abc\n");
    ReplaceFields r;
    r.folder = t.root();
    r.find = "a(b";
    r.replace = "x";
    r.format = "*.txt";
    r.regex = true;
    const CodePage utf8("UTF-8");
    const CommandOutcome bad = PrepareReplace(r, utf8);
    ASSERT_TRUE(std::holds_alternative<Refusal>(bad));
    EXPECT_EQ(std::get<Refusal>(bad).message, "查找的正则表达式有误: missing closing parenthesis (位置 3)");
    r.find = "(b)";
    r.replace = "$2";
    ASSERT_TRUE(std::holds_alternative<Refusal>(PrepareReplace(r, utf8)));
    r.replace = "(b)";  // the same text is a change for an expression
    const CommandOutcome good = PrepareReplace(r, utf8);
    ASSERT_TRUE(std::holds_alternative<LaunchData>(good));
    EXPECT_NE(std::get<LaunchData>(good).titleLine.find("[正则表达式]"), std::string::npos);

    FindFields f{t.root(), "", "*.txt"};
    f.regex = true;
    const CommandOutcome all = PrepareFind(f, utf8);
    ASSERT_TRUE(std::holds_alternative<LaunchData>(all));
    EXPECT_FALSE(std::get<FindInputs>(std::get<LaunchData>(all).inputs).regex);
}

}  // namespace
}  // namespace quandrel::test
