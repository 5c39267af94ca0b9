// "Keep line breaks": with it (the default) the Replace job changes only the replaced stretches
// of a file; without it the file is written back with CR LF line ends.
#include "jobs/tests/TestSupport.h"

namespace quandrel::test {
namespace {

struct LineEndCase {
    const char *name;
    std::string before;
    std::string rewritten;  // the bytes without the option: CR LF line ends, a final CR LF
};

// What a replacement done on the raw bytes gives: the expected result with the option.
std::string RawReplace(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class LineEnds : public ::testing::TestWithParam<LineEndCase> { };

TEST_P(LineEnds, DefaultAndOnChangeOnlyTheMatchesOffRewritesWithCrLf)
{
    const LineEndCase &c = GetParam();
    enum class Choice { Default, Off, On };
    for (const Choice choice : {Choice::Default, Choice::Off, Choice::On}) {
        const char *what = choice == Choice::Default ? "default" : choice == Choice::Off ? "off" : "on";
        TempTree t;
        t.write("a.txt", c.before);
        ReplaceInputs in = Replace(t.root(), "*.txt", "word", "LONGER TEXT");
        in.caseSensitive = true;
        if (choice != Choice::Default)
            in.keepLineEnds = choice == Choice::On;
        in.backup = true;
        Recorder rec;
        RunJob(in, rec);
        ASSERT_EQ(rec.rows.size(), 1u) << what;
        EXPECT_TRUE(rec.rows[0].success) << rec.rows[0].remark;
        EXPECT_EQ(t.read("a.txt"), choice == Choice::Off ? c.rewritten : RawReplace(c.before, "word", "LONGER TEXT"))
            << what;
        EXPECT_EQ(t.read("a.txt.mvk"), c.before) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineEnds,
    ::testing::Values(LineEndCase{"LfOnly", "one word\ntwo\n", "one LONGER TEXT\r\ntwo\r\n"},
                      LineEndCase{"CrLfOnly", "one word\r\ntwo\r\n", "one LONGER TEXT\r\ntwo\r\n"},
                      LineEndCase{"LoneCr", "one word\rtwo\r", "one LONGER TEXT\r\ntwo\r\n"},
                      LineEndCase{"Mixed", "a\nword\r\nb\rc\n\r", "a\r\nLONGER TEXT\r\nb\r\nc\r\n\r\n"},
                      LineEndCase{"NoFinalBreak", "x\nthe word", "x\r\nthe LONGER TEXT\r\n"},
                      LineEndCase{"Bom", "\xEF\xBB\xBFword\n", "\xEF\xBB\xBFLONGER TEXT\r\n"},
                      LineEndCase{"MatchAtStartAndEnd", "word middle word", "LONGER TEXT middle LONGER TEXT\r\n"},
                      LineEndCase{"GbkLeadBeforeLf", "\x81\nword\n", "\x81\r\nLONGER TEXT\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Files with NUL bytes are still left alone with the option.
TEST(LineEnds, NulFilesStayUnchanged)
{
    TempTree t;
    const std::string body("word\n\0rest\n", 11);
    t.write("nul.txt", body);
    ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
    in.keepLineEnds = true;
    Recorder rec;
    RunJob(in, rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_FALSE(rec.rows[0].success);
    EXPECT_EQ(t.read("nul.txt"), body);
}

// Case is ignored as without the option, under the file's own character rule.
TEST(LineEnds, CaseAndCharacterRulesAreTheSame)
{
    TempTree t;
    t.write("gbk.txt", "\x81\x61 A a\n");
    t.write("utf8.txt", "A a\n");
    ReplaceInputs in = Replace(t.root(), "*.txt", "a", "b");
    in.keepLineEnds = true;
    Recorder rec;
    RunJob(in, rec);
    EXPECT_EQ(t.read("gbk.txt"), "\x81\x61 b b\n");
    EXPECT_EQ(t.read("utf8.txt"), "b b\n");
}

}  // namespace
}  // namespace quandrel::test
