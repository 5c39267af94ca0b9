// The lines Find shows: numbers, marks (also of empty matches and of matches across line
// breaks), line ends left out, and the text shown piece by piece by the caller's rule.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/MatchedLines.h"
#include "engine/RegexMatcher.h"
#include "platform/CodePage.h"

namespace quandrel {
namespace {

// "N:text" per line, each mark in brackets.
std::string Render(const FoundLines &lines)
{
    std::string out;
    for (const MatchedLine line : lines) {
        out += std::to_string(line.number) + ":";
        std::size_t at = 0;
        for (auto [from, to] : line.marks) {
            out.append(line.text.substr(at, from - at)).append("[").append(line.text.substr(from, to - from)).append("]");
            at = to;
        }
        out.append(line.text.substr(at)).append("\n");
    }
    return out;
}

struct LinesCase {
    const char *name;
    bool regex;
    const char *find;
    bool caseSensitive;
    std::string text, expected;
};

class Lines : public ::testing::TestWithParam<LinesCase> { };

TEST_P(Lines, AreNumberedAndMarked)
{
    const LinesCase &c = GetParam();
    std::unique_ptr<Matcher> matcher;
    if (c.regex)
        matcher = std::make_unique<RegexMatcher>(c.find, "", c.caseSensitive);
    else
        matcher = std::make_unique<LiteralMatcher>(c.find, "", c.caseSensitive, CharRule::Utf8);
    const ShowText same = [](std::string_view s, std::string &out) { out.append(s); };
    EXPECT_EQ(Render(MatchedLines(c.text, *matcher, same)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lines,
    ::testing::Values(
        LinesCase{"SeveralOnALine", false, "ab", true, "xabyab\nno\nab", "1:x[ab]y[ab]\n3:[ab]\n"},
        LinesCase{"CaseFolded", false, "AB", false, "aB\nAb\n", "1:[aB]\n2:[Ab]\n"},
        LinesCase{"CrLfLeftOut", false, "b", true, "ab\r\nb\r\n", "1:a[b]\n2:[b]\n"},
        LinesCase{"NoFinalLineBreak", false, "z", true, "a\nb\nz", "3:[z]\n"},
        LinesCase{"NothingFound", false, "q", true, "a\nb\n", ""},
        LinesCase{"EmptyMatchesAtLineStarts", true, "^", true, "a\n\nb\n", "1:[]a\n2:[]\n3:[]b\n"},
        LinesCase{"AcrossALineBreak", true, "b\\nc", true, "ab\ncd\nef", "1:a[b]\n2:[c]d\n"},
        LinesCase{"LineBreakAtTheEndOnly", true, "b\\n", true, "ab\ncd\n", "1:a[b]\n"},
        LinesCase{"ManyLines", true, "x\\n+y", true, "x\n\n\ny\n", "1:[x]\n2:[]\n3:[]\n4:[y]\n"},
        LinesCase{"UnicodeCaseless", true, "é", false, "É\né", "1:[É]\n2:[é]\n"}),
    [](const ::testing::TestParamInfo<LinesCase> &info) { return std::string(info.param.name); });

// A GBK file matched by its bytes: a match starts only at a character, and the line is shown by
// the caller's decoding, with the marks where the decoded match lies.
TEST(LinesGbk, MarksFallOnTheDecodedText)
{
    const CodePage gbk("GBK");
    // 乤 is 0x81 0x61: its second byte is "a", which is no match.
    const std::string text = *gbk.Encode("中a文\n乤\n甲a");
    const ShowText show = [&gbk](std::string_view s, std::string &out) { out += gbk.Decode(s); };
    const LiteralMatcher a("a", "", true, CharRule::DoubleByte);
    EXPECT_EQ(Render(MatchedLines(text, a, show)), "1:中[a]文\n3:甲[a]\n");
}

// Each is given what it asks for: the walk stops when it returns false.
TEST(Lines, ForEachStopsWhenAsked)
{
    const LiteralMatcher m("a", "", true, CharRule::Utf8);
    int seen = 0;
    m.ForEach("aaaa", [&seen](std::size_t, std::size_t) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(m.Count("aaaa"), 4);
}

}  // namespace
}  // namespace quandrel
