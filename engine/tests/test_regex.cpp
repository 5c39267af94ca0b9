// The regular-expression matcher: the semantics the README states, its refusals and its limits,
// and the literal it reads from a pattern for the search before the expression runs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/Error.h"
#include "engine/RegexLiteral.h"
#include "engine/RegexMatcher.h"

namespace quandrel {
namespace {

struct ReplaceCase {
    const char *name;
    const char *pattern;
    const char *replacement;
    bool caseSensitive;
    std::string text, expected;
};

class RegexReplace : public ::testing::TestWithParam<ReplaceCase> { };

TEST_P(RegexReplace, GivesTheExpectedText)
{
    const ReplaceCase &c = GetParam();
    const RegexMatcher m(c.pattern, c.replacement, c.caseSensitive);
    EXPECT_EQ(m.ReplaceAll(c.text), c.expected);
    EXPECT_EQ(m.Found(c.text), c.text != c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Semantics, RegexReplace,
    ::testing::Values(
        ReplaceCase{"Groups", R"((\w+)@(\w+))", "$2 at $1", true, "a@b, c@d", "b at a, d at c"},
        ReplaceCase{"NamedAndBracedGroups", R"((?<y>\d{4})-(?<m>\d\d))", "${m}/${y}, ${1}0", true, "2024-05",
                    "05/2024, 20240"},
        ReplaceCase{"DollarAndEscapes", "x", R"($$\n\t\\\$)", true, "axb", "a$\n\t\\$b"},
        ReplaceCase{"UnsetGroupIsEmpty", "(a)|b", "[$1]", true, "ab", "[a][]"},
        ReplaceCase{"WholeMatch", "b+", "<$0>", true, "abbc", "a<bb>c"},
        ReplaceCase{"CaretAtEveryLineStart", "^", "> ", true, "a\nb\n\nc", "> a\n> b\n> \n> c"},
        ReplaceCase{"DollarAtEveryLineEndNotAfterTheLast", "$", ";", true, "a\nb\n", "a;\nb;\n"},
        ReplaceCase{"DollarBeforeCrLf", "$", ";", true, "a\r\nb\r\n", "a;\r\nb;\r\n"},
        ReplaceCase{"EmptyFileHasNoLine", "^", "> ", true, "", ""},
        ReplaceCase{"EmptyMatchesBetweenCharacters", "x*", "-", true, "中bx", "-中-b-"},
        ReplaceCase{"NoEmptyMatchRightAfterAMatch", "b*", "-", true, "abc", "-a-c-"},
        ReplaceCase{"NeverBetweenCrAndLf", "x*", "-", true, "a\r\nb", "-a-\r\n-b-"},
        ReplaceCase{"DotStopsAtLineBreaks", "a.b", "X", true, "a\nb a\rb axb", "a\nb a\rb X"},
        ReplaceCase{"NamedLineBreakMatches", R"(a\nb|c\Rd|e[\s\S]f)", "X", true, "a\nb c\r\nd e\nf", "X X X"},
        ReplaceCase{"CaselessIsUnicode", "straße|é", "X", false, "STRASSE Straße É é", "STRASSE X X X"},
        ReplaceCase{"CaselessKelvinSignAndLongS", "kelvin|spin_lock", "X", false, "\u212Aelvin ſPIN_LOCK", "X X"},
        ReplaceCase{"CaselessLiteralAbsent", "spin_lock_irq", "X", false, "spin_lock_ir q", "spin_lock_ir q"},
        ReplaceCase{"CaseSensitiveWhenAsked", "abc", "X", true, "ABC abc", "ABC X"},
        ReplaceCase{"InvalidBytesMatchNothing", R"(a[\s\S]b|.)", "X", true,
                    "a\xFF"
                    "b",
                    "X\xFFX"},
        ReplaceCase{"WordClassIsUnicode", R"(\w+)", "W", true, "中文 abc_1", "W W"},
        ReplaceCase{"NoMatchLeavesTheText", "zzz", "X", true, "abc", "abc"}),
    [](const auto &info) { return std::string(info.param.name); });

// The corners where an engine of our own making could part from perl: \K, names that several
// groups share, and patterns whose text fools a scan for the literal (callouts, comments,
// quoting). The results are perl's own, made by scripts/regex-reference.pl and kept as data.
struct ReferenceCase {
    std::string name, pattern, replacement, subject, expected;
};

std::string FromHex(const std::string &hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::vector<ReferenceCase> PerlCases()
{
    std::ifstream in(QUANDREL_ENGINE_TEST_DATA "/regex-reference.txt");
    std::vector<ReferenceCase> cases;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name, f[4];
        std::getline(fields, name, '\t');
        for (std::string &field : f)
            std::getline(fields, field, '\t');
        cases.push_back({name, FromHex(f[0]), FromHex(f[1]), FromHex(f[2]), FromHex(f[3])});
    }
    return cases;
}

class AsPerl : public ::testing::TestWithParam<ReferenceCase> { };

TEST_P(AsPerl, ReplacesAsPerlDoes)
{
    const ReferenceCase &c = GetParam();
    const RegexMatcher m(c.pattern, c.replacement, true);
    EXPECT_EQ(m.ReplaceAll(c.subject), c.expected);
    EXPECT_TRUE(m.Found(c.subject));  // the literal check lets every matching text through
    EXPECT_TRUE(m.MayMatch(c.subject, true));
}

INSTANTIATE_TEST_SUITE_P(Reference, AsPerl, ::testing::ValuesIn(PerlCases()),
                         [](const auto &info) { return info.param.name; });

TEST(Regex, ReferenceDataIsThere) { EXPECT_GE(PerlCases().size(), 10u); }

// \C would match one byte of a UTF-8 character: refused as any bad pattern is, in PCRE2's words.
TEST(Regex, SingleByteEscapeIsRefused)
{
    for (const char *pattern : {R"(\C)", R"(a\C+)", R"([ab]|\C)"}) {
        try {
            RegexMatcher(pattern, "", true);
            ADD_FAILURE() << pattern << " compiled";
        } catch (const Error &e) {
            EXPECT_EQ(std::string(e.what()).rfind(kRegexRefused, 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find("\\C"), std::string::npos) << e.what();
        }
    }
}

TEST(Regex, FoundAgreesWithTheEmptyMatchRule)
{
    const RegexMatcher caret("^", "", true);
    EXPECT_FALSE(caret.Found(""));
    EXPECT_TRUE(caret.Found("a"));
    const RegexMatcher dollarOnly(R"(\z)", "", true);
    EXPECT_FALSE(dollarOnly.Found("a\n"));  // the end after a final line break is no line
    EXPECT_TRUE(dollarOnly.Found("a"));
}

// The literal check before the expression: it passes over texts that cannot match, and never one
// that can, in either case mode and for bytes of any encoding.
TEST(Regex, LiteralCheckPassesOverOnlyTextsWithoutAMatch)
{
    const RegexMatcher sensitive("spin_lock_irq(save|restore)", "", true);
    EXPECT_FALSE(sensitive.MayMatch("spin_lock_ir"));
    EXPECT_FALSE(sensitive.MayMatch("SPIN_LOCK_IRQSAVE"));
    EXPECT_TRUE(sensitive.MayMatch("x spin_lock_irq y", true));
    const RegexMatcher caseless("spin_lock_irq(save|restore)", "", false);
    EXPECT_FALSE(caseless.MayMatch("spin_lo"));
    EXPECT_TRUE(caseless.MayMatch("SPIN_LOCK_IRQSAVE"));
    EXPECT_TRUE(caseless.MayMatch("\u017Fpin_loc\u212A_irqsave"));  // long s and Kelvin sign
    const RegexMatcher chinese("中文+", "", true);
    EXPECT_FALSE(chinese.MayMatch("中"));
    EXPECT_TRUE(chinese.MayMatch("\xD6\xD0", true));  // legacy bytes: only an ASCII run can be looked for
}

TEST(Regex, BadPatternIsRefusedWithMessageAndOffset)
{
    try {
        RegexMatcher("ab(c", "", true);
        FAIL() << "compiled";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "查找的正则表达式有误: missing closing parenthesis (位置 4)");
    }
    for (const char *replacement : {"$2", "${3}", "${nope}"}) {
        try {
            RegexMatcher("(a)", replacement, true);
            ADD_FAILURE() << replacement << " accepted";
        } catch (const Error &e) {
            EXPECT_EQ(std::string(e.what()).rfind("替换的内容有误: ", 0), 0u) << e.what();
        }
    }
}

TEST(Regex, CatastrophicBacktrackingStopsAtTheLimit)
{
    const RegexMatcher m("(a+)+$", "X", true);
    const std::string text = std::string(100000, 'a') + "b\n";
    try {
        (void)m.Found(text);
        FAIL() << "no limit";
    } catch (const Error &e) {
        EXPECT_STREQ(e.what(), kRegexLimit);
    }
    EXPECT_THROW(m.ReplaceAll(text), Error);
    EXPECT_EQ(m.ReplaceAll("aaa\nb"), "X\nb");  // the matcher is still usable
}

TEST(Regex, LongTextOfOrdinaryMatchesStaysWithinTheLimit)
{
    const RegexMatcher m(R"(\w+_irqsave\()", "", true);
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "spin_lock_irqrestore_like_word another_word_here ";
    text += "x_irqsave(";
    EXPECT_TRUE(m.Found(text));
}

struct LiteralCase {
    const char *pattern;
    const char *literal;
};

class RegexLiteral : public ::testing::TestWithParam<LiteralCase> { };

TEST_P(RegexLiteral, IsInEveryMatch)
{
    EXPECT_EQ(RequiredLiteral(GetParam().pattern), GetParam().literal) << GetParam().pattern;
}

INSTANTIATE_TEST_SUITE_P(Patterns, RegexLiteral,
                         ::testing::Values(LiteralCase{"spin_lock_irq(save|restore)", "spin_lock_irq"},
                                           LiteralCase{R"(\w+_irqsave\()", "_irqsave("}, LiteralCase{"cat|dog", ""},
                                           LiteralCase{"abc?d", "ab"}, LiteralCase{"ab+c", "ab"},
                                           LiteralCase{"x{0,3}yz", "yz"}, LiteralCase{"abc{2}d", "abc"},
                                           LiteralCase{"(?i)abc", ""}, LiteralCase{"a(?i)bcd", ""},
                                           LiteralCase{"中文?", "中"}, LiteralCase{"中文+", "中文"},
                                           LiteralCase{"[abc]def", "def"}, LiteralCase{R"(foo\.bar)", "foo.bar"},
                                           LiteralCase{R"(\d{3}-ab)", "-ab"}, LiteralCase{R"(\x41bc)", "bc"},
                                           LiteralCase{R"(\Qa|b\E)", ""}, LiteralCase{"(a|b)cd(e)?", "cd"},
                                           LiteralCase{"[]x]yz", "yz"}, LiteralCase{R"((a)\12bc)", "bc"},
                                           LiteralCase{R"((a)\g-1\g11xy)", "xy"}, LiteralCase{R"(\pLuvw)", "uvw"},
                                           LiteralCase{R"(\p{Han}+ab)", "ab"},
                                           // A lone \E, \c( and a broken POSIX class hide what follows;
                                           // \x takes no quotes; an escaped character is itself.
                                           LiteralCase{R"(x\E*yz)", ""}, LiteralCase{R"(a\c(bcd|e)", ""},
                                           LiteralCase{R"([#[:[:]xyz|w)", ""}, LiteralCase{R"(\x'ab|c)", ""},
                                           LiteralCase{"\\\u212A*ab", "ab"}, LiteralCase{"[[:alpha:]]xy", "xy"}));

}  // namespace
}  // namespace quandrel
