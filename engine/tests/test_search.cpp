/*
 * Tests the three byte-level substring searches and replace-all against fixed expectations and
 * against the reference implementations. Results are 1-based byte positions, with 0 meaning no
 * match. The table-driven suites check each character rule. A match that would begin inside a
 * multibyte character must not be reported. Separate tests cover start positions, bad arguments,
 * long texts that cross block boundaries, and a large replace-all. A differential test runs each
 * of the six rules on seeded random bytes and requires every search and replace-all to agree with
 * the reference.
 */
#include <gtest/gtest.h>

#include <random>

#include "Reference.h"
#include "common/Error.h"
#include "engine/FReplace.h"

using namespace quandrel;

namespace {

// CS, IC and UP adapt the pointer-and-length search functions so cases can pass string literals
// and std::string; lengths are cast to int, start defaults to 0 and the rule defaults to
// DoubleByte.
int CS(std::string_view t, std::string_view p, int start = 0, CharRule rule = CharRule::DoubleByte)
{
    return PosCaseSensitive(t.data(), p.data(), static_cast<int>(t.size()), static_cast<int>(p.size()), start, rule);
}
int IC(std::string_view t, std::string_view p, int start = 0, CharRule rule = CharRule::DoubleByte)
{
    return PosIgnoreCase(t.data(), p.data(), static_cast<int>(t.size()), static_cast<int>(p.size()), start, rule);
}
int UP(std::string_view t, std::string_view p, int start = 0, CharRule rule = CharRule::DoubleByte)
{
    return PosUpperPattern(t.data(), p.data(), static_cast<int>(t.size()), static_cast<int>(p.size()), start, rule);
}

// One row holds the expected result of all three searches for one text and pattern, so a single
// table entry checks every mode; name becomes the test's suffix through the lambda passed to the
// instantiation.
struct SearchCase {
    const char *name;
    std::string text, pattern;
    CharRule rule;
    // Positions are 1-based and 0 means not found; in LastBytes, "ABC" in "xxABC" starts at byte
    // 3, so all three expect 3.
    int caseSensitive, ignoreCase, upperPattern;  // expected results of the three searches
};

class Searches : public testing::TestWithParam<SearchCase> { };

TEST_P(Searches, FindTheExpectedPosition)
{
    const auto &c = GetParam();
    EXPECT_EQ(CS(c.text, c.pattern, 0, c.rule), c.caseSensitive);
    EXPECT_EQ(IC(c.text, c.pattern, 0, c.rule), c.ignoreCase);
    // The upper-pattern search folds only the text, so a pattern with lowercase letters never
    // matches; that is why WholeText expects 0 here.
    EXPECT_EQ(UP(c.text, c.pattern, 0, c.rule), c.upperPattern);
    // Start 0 and start 1 are the same.
    EXPECT_EQ(CS(c.text, c.pattern, 1, c.rule), c.caseSensitive);
    EXPECT_EQ(IC(c.text, c.pattern, 1, c.rule), c.ignoreCase);
}

// Short aliases keep each table row on one line.
constexpr auto DB = CharRule::DoubleByte;
constexpr auto U8 = CharRule::Utf8;
constexpr auto SB = CharRule::SingleByte;
constexpr auto SJ = CharRule::ShiftJis;
constexpr auto EJ = CharRule::EucJp;
constexpr auto GB = CharRule::Gb18030;

// Rows expecting 0 everywhere test that no match starts mid-character. In InsideTwoByteCharacter,
// B0 61 is one DoubleByte character, so "ab" at byte 2 begins on a second byte. A lead byte at the
// very end counts as a character of its own: LoneLeadAtEndIsFound finds B0 at 3, but B0 A1 runs
// past the end and is not found. Utf8UnderDoubleByteRule pairs E4 B8 and AD 61, so 'a' is a second
// byte. Under Utf8 the three bytes form one character and 'a' is found at 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Searches,
    testing::Values(SearchCase{"PatternLongerThanText", "ab", "abc", DB, 0, 0, 0},
                    SearchCase{"WholeText", "abc", "abc", DB, 1, 1, 0},
                    SearchCase{"LastBytes", "xxABC", "ABC", DB, 3, 3, 3},
                    SearchCase{"InsideTwoByteCharacter", "\xB0\x61\x62", "\x61\x62", DB, 0, 0, 0},
                    SearchCase{"AfterTwoByteCharacter", "\xB0\xA1\x61\x62", "\x61\x62", DB, 3, 3, 0},
                    SearchCase{"AcrossTwoCharacters", "\x61\xB0\xA1\xB0\xA1", "\xA1\xB0", DB, 0, 0, 0},
                    SearchCase{"LoneLeadAtEndOneByte", "\x61\x62\xB0", "\x62", DB, 2, 2, 0},
                    SearchCase{"LoneLeadAtEndIsFound", "\x61\x62\xB0", "\xB0", DB, 3, 3, 3},
                    SearchCase{"LoneLeadAtEndTwoBytes", "\x61\x62\xB0", "\xB0\xA1", DB, 0, 0, 0},
                    SearchCase{"Utf8UnderDoubleByteRule", "\xE4\xB8\xAD\x61", "\x61", DB, 0, 0, 0},
                    SearchCase{"Utf8UnderUtf8Rule", "\xE4\xB8\xAD\x61", "\x61", U8, 4, 4, 0},
                    SearchCase{"Utf8ContinuationNeverStarts", "\xE4\xB8\xAD", "\xAD", U8, 0, 0, 0},
                    SearchCase{"Utf8Character", "a\xE4\xB8\xAD", "\xE4\xB8\xAD", U8, 2, 2, 2},
                    SearchCase{"SingleByteAnywhere", "\xE4\xB8\xAD\x61", "\xAD\x61", SB, 0 + 3, 3, 0},
                    SearchCase{"IgnoreCaseUpperPattern", "\x78\x61\x62\x63", "ABC", DB, 0, 2, 2},
                    SearchCase{"IgnoreCaseUpperText", "ABC", "abc", DB, 0, 1, 0},
                    SearchCase{"UpperPatternFoldsTextOnly", "Abc", "ABC", DB, 0, 1, 1},
                    // A second byte is never folded: 81 61 and 81 41 are two different characters.
                    SearchCase{"SecondByteNotFolded", "\x81\x41", "\x81\x61", DB, 0, 0, 0},
                    SearchCase{"SecondByteExact", "\x81\x61", "\x81\x61", DB, 1, 1, 1},
                    SearchCase{"SecondByteFoldedInUtf8", "x\x41", "x\x61", U8, 0, 1, 0},
                    SearchCase{"NoAccentFolding", "\xC9", "\xE9", SB, 0, 0, 0},
                    SearchCase{"EmptyText", "", "a", DB, 0, 0, 0},
                    // Shift_JIS: A1-DF are one-byte katakana, so B1 95 5C is katakana, then a character
                    // whose second byte is a backslash; B1 61 is katakana, then the letter a.
                    SearchCase{"ShiftJisKatakanaIsOneByte", "\xB1\x95\x5C", "\x5C", SJ, 0, 0, 0},
                    SearchCase{"ShiftJisLetterAfterKatakana", "\xB1\x61", "a", SJ, 2, 2, 0},
                    SearchCase{"ShiftJisSecondByteNotFolded", "\x81\x41", "\x81\x61", SJ, 0, 0, 0},
                    SearchCase{"ShiftJisPipeIsSecondByte", "\x95\x7C\x7C", "\x7C", SJ, 3, 3, 3},
                    // EUC-JP: 8F leads three bytes, so A1 61 there is not a character.
                    SearchCase{"EucJpThreeByteCharacter", "\x8F\xB0\xA1\x61", "\xA1\x61", EJ, 0, 0, 0},
                    SearchCase{"EucJpLetterAfterThreeBytes", "\x8F\xB0\xA1\x61", "a", EJ, 4, 4, 0},
                    // GB18030: 80 is a character of its own; 81 30 81 30 is one character of four bytes.
                    SearchCase{"Gb18030EightyIsOneByte", "\x80\x61", "a", GB, 2, 2, 0},
                    SearchCase{"Gb18030DigitInsideFourBytes", "\x81\x30\x81\x30", "\x30", GB, 0, 0, 0},
                    SearchCase{"Gb18030DigitAfterFourBytes", "\x81\x30\x81\x30\x30", "\x30", GB, 5, 5, 5}),
    [](const auto &info) { return std::string(info.param.name); });

// Every case of the text matches the uppercase pattern because only text bytes are folded; a
// lowercase pattern can never match a folded text.
TEST(Search, UpperPatternMatchesEveryCaseOfTheText)
{
    for (const char *text : {"abc", "Abc", "ABC", "aBc"})
        EXPECT_EQ(UP(text, "ABC"), 1) << text;
    EXPECT_EQ(UP("abc", "abc"), 0) << "pattern bytes are compared without folding";
}

// start is the 1-based byte where the scan begins. Start 2 skips the match at 1 and finds the one
// at 4. Start 5 leaves two bytes for a three-byte pattern, so the result is 0. A start past the
// end or a negative start also gives 0.
TEST(Search, StartPositions)
{
    EXPECT_EQ(CS("abcabc", "abc", 2), 4);
    EXPECT_EQ(CS("abcabc", "abc", 4), 4);
    EXPECT_EQ(CS("abcabc", "abc", 5), 0);
    EXPECT_EQ(CS("abc", "c", 100), 0);
    EXPECT_EQ(CS("abc", "c", -1), 0);
}

// The four calls pass, in turn, an empty pattern, a null text, a negative text length and a
// negative pattern length; each is reported as not found.
TEST(Search, BadArgumentsNeverCrash)
{
    EXPECT_EQ(PosCaseSensitive("abc", "", 3, 0, 0), 0);
    EXPECT_EQ(PosIgnoreCase(nullptr, "a", 0, 1, 0), 0);
    EXPECT_EQ(PosUpperPattern("abc", "a", -5, 1, 0), 0);
    EXPECT_EQ(PosCaseSensitive("abc", "a", 3, -1, 0), 0);
}

// The expected result comes from the reference, not a fixed number. When at-1 is a multiple of 7,
// the B0 written there takes the 'a' as its second byte. For example, at=8 puts B0 at index 7, and
// the reference then decides what is found.
TEST(Search, LongTextsUseEveryPathOfTheScan)
{
    // Matches just before, inside and after a 16-byte block, with two-byte characters around.
    for (int at = 0; at < 70; ++at) {
        std::string text(80, 'x');
        for (int i = 0; i < at; i += 7)
            text[i] = '\xB0';  // two-byte characters before the match shift the character starts
        // at stays below 70, so the three replaced bytes always fit inside the 80-byte text.
        text.replace(at, 3, "abc");
        // The mixed-case pattern "aBc" checks that both sides are folded in ignore-case mode.
        const int expected = reference::Pos(text, "aBc", 0, DB, reference::Mode::FoldBoth);
        EXPECT_EQ(IC(text, "aBc"), expected) << at;
        EXPECT_EQ(CS(text, "abc"), reference::Pos(text, "abc", 0, DB, reference::Mode::Exact)) << at;
    }
}

// --- replace-all ---

struct ReplaceCase {
    const char *name;
    std::string text, pattern, replacement;
    bool caseSensitive;
    std::string expected;
};

class ReplaceAll : public testing::TestWithParam<ReplaceCase> { };

TEST_P(ReplaceAll, Gives)
{
    const auto &c = GetParam();
    // Every replace-all case uses the DoubleByte rule.
    EXPECT_EQ(ReplaceAllOccurrences(c.text, c.pattern, c.replacement, c.caseSensitive, DB), c.expected);
}

// Matches are replaced left to right without overlap, and scanning resumes after each match. In
// AaaNoOverlap, "aa" matches at byte 1, the scan continues at byte 3, and the lone "a" is left,
// giving "Xa". Inserted replacement text is not searched again.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAll,
    testing::Values(ReplaceCase{"TextShorterThanPattern", "a", "abc", "X", true, "a"},
                    ReplaceCase{"NoOccurrence", "hello", "xyz", "X", true, "hello"},
                    ReplaceCase{"Aaaa", "aaaa", "aa", "X", true, "XX"},
                    ReplaceCase{"AaaNoOverlap", "aaa", "aa", "X", true, "Xa"},
                    ReplaceCase{"EmptyReplacement", "abab", "ab", "", true, ""},
                    ReplaceCase{"IgnoreCase", "ABC abc Abc", "abc", "x", false, "x x x"},
                    ReplaceCase{"MatchCase", "ABC abc Abc", "abc", "x", true, "ABC x Abc"},
                    ReplaceCase{"ReplacementInsertedUnchanged", "ABC", "abc", "xYz", false, "xYz"},
                    ReplaceCase{"GrowAtEveryPosition", "aaaa", "a", "bb", true, "bbbbbbbb"},
                    ReplaceCase{"AfterTwoByteCharacter", "\xB0\x61\x62\x63", "bc", "X", true, "\xB0\x61X"},
                    ReplaceCase{"NotInsideTwoByteCharacter", "\xB0\x61\x62\x63", "ab", "X", true, "\xB0\x61\x62\x63"},
                    ReplaceCase{"ChineseCharacter", "hello\xC4\xE3\xBA\xC3", "\xC4\xE3", "A", true, "helloA\xBA\xC3"},
                    ReplaceCase{"AtTheVeryEnd", "ab", "b", "cd", true, "acd"},
                    ReplaceCase{"SecondByteNeverFolded", "\x81\x41\x81\x61", "\x81\x61", "X", false, "\x81\x41X"},
                    ReplaceCase{"ReplacementNotSearchedAgain", "aXa", "a", "aa", false, "aaXaa"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReplaceAllEdge, UpperPatternLeavesSecondBytes)
{
    // Under DoubleByte, 61 after the lead 81 is a second byte and keeps its case. Under Utf8, 81
    // is a character by itself, so the 61 that follows is folded to 41.
    EXPECT_EQ(UpperPattern("a\x81\x61z", DB), "A\x81\x61Z");
    EXPECT_EQ(UpperPattern("a\x81\x61z", U8), "A\x81\x41Z");
}

TEST(ReplaceAllEdge, LooseCapacityBoundDoesNotFail)
{
    // T * R / P is far above 2 GiB here, but only two replacements are needed.
    std::string text(64 << 20, 'x');
    // Only these two bytes match, so the output grows by 2 × 63 bytes: 67108864 - 2 + 128.
    text[10] = 'a';
    text[text.size() - 1] = 'a';
    const std::string replacement(64, 'R');
    const std::string out = ReplaceAllOccurrences(text, "a", replacement, true, DB);
    EXPECT_EQ(out.size(), text.size() - 2 + 2 * replacement.size());
    EXPECT_EQ(out.substr(10, 64), replacement);
}

// --- differential: the engine against the literal reference ---

std::string RandomBytes(std::mt19937 &rng, int maxLen, bool allowEmpty)
{
    // A small fixed alphabet makes repeated bytes and matches frequent even in short random
    // strings; some bytes appear twice, which doubles their weight.
    static const unsigned char alphabet[] = {'a',  'A',  'b',  'B',  'z',  'Z',  'x',  0x80, 0x81, 0xB0, 0xBF,
                                             0xC4, 0xE4, 0xFF, 0x41, 0x61, 0x0D, 0x00, 0x35, 0x8E, 0x8F, 0xA1};
    // Lengths are uniform from 0, or 1 when allowEmpty is false, up to maxLen, so random patterns
    // are never empty.
    std::uniform_int_distribution<int> len(allowEmpty ? 0 : 1, maxLen);
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 1);
    std::string s(static_cast<std::size_t>(len(rng)), '\0');
    for (char &c : s)
        c = static_cast<char>(alphabet[pick(rng)]);
    return s;
}

class Differential : public testing::TestWithParam<CharRule> { };

TEST_P(Differential, SearchesAndReplaceAllAgreeWithTheReference)
{
    const CharRule rule = GetParam();
    // Adding the rule to the seed gives each instantiation its own fixed sequence, so a failure
    // can be replayed from its round number.
    std::mt19937 rng(20261215u + static_cast<unsigned>(rule));
    for (int round = 0; round < 30000; ++round) {
        // Every tenth round uses texts up to 120 bytes, so the scan's longer paths are reached as
        // well as the short ones.
        const std::string text = RandomBytes(rng, round % 10 == 0 ? 120 : 24, true);
        const std::string pattern = RandomBytes(rng, 4, false);
        // Only bytes that begin a character are valid starts, because the searches require the
        // start to be on a character start.
        const std::vector<bool> starts = reference::CharStarts(text, rule);
        // Start positions that begin a character, and past the end.
        std::vector<int> startPositions{0, 1, static_cast<int>(text.size()) + 1};
        // Each character start at a byte index divisible by 5 is added, converted to the 1-based
        // form the searches take.
        for (std::size_t i = 0; i < text.size(); ++i)
            if (starts[i] && (i % 5 == 0))
                startPositions.push_back(static_cast<int>(i) + 1);
        for (int start : startPositions) {
            ASSERT_EQ(CS(text, pattern, start, rule),
                      reference::Pos(text, pattern, start, rule, reference::Mode::Exact))
                << "round " << round << " start " << start;
            ASSERT_EQ(IC(text, pattern, start, rule),
                      reference::Pos(text, pattern, start, rule, reference::Mode::FoldBoth))
                << "round " << round << " start " << start;
            // The upper-pattern search is given the pattern already uppercased by the reference,
            // then compared in FoldText mode, which folds the text only.
            const std::string upper = reference::UpperPattern(pattern, rule);
            ASSERT_EQ(UP(text, upper, start, rule), reference::Pos(text, upper, start, rule, reference::Mode::FoldText))
                << "round " << round << " start " << start;
        }
        const std::string replacement = RandomBytes(rng, 3, true);
        // Replace-all is compared in both case modes against the reference.
        for (bool cs : {true, false}) {
            ASSERT_EQ(ReplaceAllOccurrences(text, pattern, replacement, cs, rule),
                      reference::ReplaceAll(text, pattern, replacement, cs, rule))
                << "round " << round;
        }
        // Case-insensitive replace-all replaces exactly what the ignore-case search finds.
        if (IC(text, pattern, 0, rule) == 0) {
            ASSERT_EQ(ReplaceAllOccurrences(text, pattern, replacement, false, rule), text);
        }
    }
}

// Each instantiation's name comes from its rule; the Unknown return gives the lambda a value on
// every path.
INSTANTIATE_TEST_SUITE_P(Rules, Differential, testing::Values(DB, U8, SB, SJ, EJ, GB), [](const auto &info) {
    switch (info.param) {
    case DB:
        return std::string("DoubleByte");
    case U8:
        return std::string("Utf8");
    case SB:
        return std::string("SingleByte");
    case SJ:
        return std::string("ShiftJis");
    case EJ:
        return std::string("EucJp");
    case GB:
        return std::string("Gb18030");
    }
    return std::string("Unknown");
});

}  // namespace
