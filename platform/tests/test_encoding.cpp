// How a file's encoding is decided, the default legacy code page and how names are shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "TempTree.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"
#include "platform/Ini.h"

using namespace quandrel;

namespace {

// One row: raw bytes and whether they are well-formed UTF-8; the name becomes the row's test name.
struct Utf8Case {
    const char *name;
    std::string bytes;
    bool valid;
};

class Utf8Validity : public testing::TestWithParam<Utf8Case> { };

// Each case also sits after 16 and 33 ASCII bytes and before ASCII, so that it is met both by
// the sixteen-byte skip and by the byte-wise loop.
TEST_P(Utf8Validity, Decides)
{
    const Utf8Case &c = GetParam();
    for (const std::string &prefix : {std::string(), std::string(16, 'a'), std::string(33, 'b')}) {
        for (const std::string &suffix : {std::string(), std::string(20, 'z')}) {
            // Each row is checked six times; the message names the prefix and suffix lengths, e.g.
            // "16+20".
            EXPECT_EQ(IsValidUtf8(prefix + c.bytes + suffix), c.valid) << prefix.size() << "+" << suffix.size();
        }
    }
}

// The valid rows cover every sequence length up to the largest code point. Each invalid row breaks
// one rule: a stray continuation, a cut sequence, an overlong form, a surrogate, a value above the
// maximum, or a lead byte that is never used.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Validity,
    testing::Values(Utf8Case{"Empty", "", true}, Utf8Case{"Ascii", "hello, world\r\n", true},
                    Utf8Case{"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", true}, Utf8Case{"TwoByte", "\xC3\xA9", true},
                    Utf8Case{"Emoji", "\xF0\x9F\x98\x80", true}, Utf8Case{"LargestCodePoint", "\xF4\x8F\xBF\xBF", true},
                    Utf8Case{"Nul", std::string("a\0b", 3), true}, Utf8Case{"GbkChinese", "\xD6\xD0\xCE\xC4", false},
                    Utf8Case{"GbkSecondByteLetter", "\x81\x61", false}, Utf8Case{"LoneContinuation", "\x80", false},
                    Utf8Case{"TruncatedAtEnd", "\xE4\xB8", false}, Utf8Case{"OverlongSlash", "\xC0\xAF", false},
                    Utf8Case{"OverlongThreeByte", "\xE0\x80\xAF", false}, Utf8Case{"Surrogate", "\xED\xA0\x80", false},
                    Utf8Case{"AboveMaximum", "\xF4\x90\x80\x80", false}, Utf8Case{"F5Lead", "\xF5\x80\x80\x80", false},
                    Utf8Case{"FF", "\xFF", false}),
    [](const auto &info) { return std::string(info.param.name); });

// A literal reading of well-formed UTF-8: decode each sequence to its code point, then check
// length, range and surrogates; nothing shared with the fast validator.
bool ReferenceUtf8(const std::string &s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte fixes the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4.
        // A continuation byte 10xxxxxx or any byte from 0xF8 up gives 0, which fails.
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        // A sequence that runs past the end fails, such as a three-byte lead with only two bytes
        // left.
        if (len == 0 || i + len > s.size())
            return false;
        // 0x7F >> len keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three and 0x07
        // for four.
        unsigned cp = len == 1 ? b : b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            // Each following byte must have the form 10xxxxxx, and it adds its low six bits to the
            // value.
            if ((c >> 6) != 0x2)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // minimum[len] is the smallest value that needs len bytes, so anything below it is
        // overlong: C0 AF gives (0 << 6) | 0x2F = 0x2F, which is below 0x80. Values above 0x10FFFF
        // and the surrogates D800–DFFF also fail.
        const unsigned minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

TEST(Utf8Validity, AgreesWithALiteralDecoderOnRandomBytes)
{
    // The fixed seed 11 makes every run draw the same 50,000 strings, so a failing string can be
    // reproduced.
    std::mt19937 rng(11);
    // The pool mixes ASCII with continuation bytes and lead bytes, so random strings of up to 39
    // bytes often meet sequences that are cut, overlong or out of range.
    const unsigned char pieces[] = {'a', 0x80, 0xBF, 0xC2, 0xC0, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xA0, 0x9F, 0x90, 0xFF};
    int valid = 0;
    for (int i = 0; i < 50000; ++i) {
        std::string s(static_cast<std::size_t>(rng() % 40), 'x');
        for (char &c : s)
            c = static_cast<char>(pieces[rng() % sizeof pieces]);
        if (rng() % 2)
            s = std::string(rng() % 20, 'q') + s;  // shifts the sixteen-byte blocks
        const bool expected = ReferenceUtf8(s);
        valid += expected;
        ASSERT_EQ(IsValidUtf8(s), expected) << testing::PrintToString(s);
    }
    EXPECT_GT(valid, 1000) << "the mixture must hold valid texts too";
}

// The bytes no well-formed sequence takes, counted by the reference: a sequence that the literal
// decoder takes is passed over whole, any other byte counts one.
std::size_t ReferenceInvalidCount(const std::string &s)
{
    std::size_t invalid = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        // A sequence is passed over whole only when it is valid on its own. Otherwise only its
        // first byte counts and the scan goes on from the next byte, so a three-byte lead followed
        // by one continuation and then 'a' counts 2.
        if (len != 0 && i + len <= s.size() && ReferenceUtf8(s.substr(i, len))) {
            i += len;
        } else {
            ++invalid;
            ++i;
        }
    }
    return invalid;
}

TEST(Utf8Validity, InvalidBytesCountedAndShownAsTheLiteralDecoderFindsThem)
{
    // This uses a different seed from the validity test, with the same pool and the same shifting
    // prefix.
    std::mt19937 rng(12);
    const unsigned char pieces[] = {'a', 0x80, 0xBF, 0xC2, 0xC0, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xA0, 0x9F, 0x90, 0xFF};
    int several = 0;
    for (int i = 0; i < 50000; ++i) {
        std::string s(static_cast<std::size_t>(rng() % 40), 'x');
        for (char &c : s)
            c = static_cast<char>(pieces[rng() % sizeof pieces]);
        if (rng() % 2)
            s = std::string(rng() % 20, 'q') + s;
        const std::size_t expected = ReferenceInvalidCount(s);
        several += expected > 1;
        ASSERT_EQ(CountInvalidUtf8(s), expected) << testing::PrintToString(s);
        ASSERT_EQ(IsValidUtf8(s), expected == 0) << testing::PrintToString(s);
        // Shown: each invalid byte becomes U+FFFD (three bytes), every other byte stays.
        std::string shown = "<";
        // The bytes are appended after an existing '<', which checks that AppendShownUtf8 keeps
        // what the string already holds.
        AppendShownUtf8(s, shown);
        ASSERT_TRUE(IsValidUtf8(shown)) << testing::PrintToString(s);
        // The size is 1 for '<', plus every input byte, plus 2 for each invalid byte, which grows
        // from one byte to three; e.g. 5 bytes with 2 faults give 1 + 5 + 4 = 10.
        ASSERT_EQ(shown.size(), 1 + s.size() + 2 * expected) << testing::PrintToString(s);
        std::size_t marks = 0;
        // The pool holds no 0xBD byte, so the input can never contain the replacement mark itself,
        // and every mark found here was added for an invalid byte.
        for (std::size_t at = 0; (at = shown.find("\xEF\xBF\xBD", at)) != std::string::npos; at += 3)
            ++marks;
        ASSERT_EQ(marks, expected) << testing::PrintToString(s);
    }
    EXPECT_GT(several, 1000) << "the mixture must hold texts with several faults";
}

// A function-local static, built once on first use and shared by the tests below.
const Encodings &Gbk()
{
    static const Encodings gbk(CodePage("GBK"));
    return gbk;
}

TEST(FileEncoding, DetectedFromTheBytes)
{
    // Empty and pure ASCII input both count as UTF-8.
    EXPECT_EQ(Gbk().Decide(""), FileEncoding::Utf8);
    EXPECT_EQ(Gbk().Decide("plain ascii"), FileEncoding::Utf8);
    EXPECT_EQ(Gbk().Decide("\xE4\xB8\xAD"), FileEncoding::Utf8);
    EXPECT_EQ(Gbk().Decide("\xEF\xBB\xBF"
                           "a\xD6\xD0"),
              FileEncoding::Utf8)
        << "the mark decides";
    EXPECT_EQ(Gbk().Decide("\xD6\xD0\xCE\xC4"), FileEncoding::Legacy);
    EXPECT_EQ(Gbk().Decide("ok \xE4\xB8\xAD then \xFF"), FileEncoding::Utf8)
        << "one stray byte, where GBK leaves two undecoded";
    EXPECT_EQ(Gbk().Decide(std::string("\xFF\xFE"
                                       "a\0",
                                       4)),
              FileEncoding::Utf16Le);
    EXPECT_EQ(Gbk().Decide(std::string("\xFE\xFF\0a", 4)), FileEncoding::Utf16Be);
}

// A UTF-32 file must be named as UTF-32, not taken for UTF-16 by the first two bytes of its mark.
TEST(FileEncoding, ByteOrderMarksNameTheirEncoding)
{
    using namespace std::string_literals;
    // The rows show the order of the checks: FF FE 00 00 is UTF-32LE even with nothing after it;
    // three bytes starting FF FE are too short for that mark and give UTF-16LE; and 00 00 FE is no
    // mark at all and is not valid UTF-8, so it falls to the legacy page.
    const struct {
        std::string bytes;
        FileEncoding encoding;
        const char *name;
    } cases[] = {
        {"\xFF\xFE\0\0a\0\0\0"s, FileEncoding::Utf32Le, "UTF-32LE"},
        {"\0\0\xFE\xFF\0\0\0a"s, FileEncoding::Utf32Be, "UTF-32BE"},
        {"\xFF\xFE\0\0"s, FileEncoding::Utf32Le, "UTF-32LE"},  // the mark alone
        {"\xFF\xFE"
         "a\0"s,
         FileEncoding::Utf16Le, "UTF-16LE"},
        {"\xFF\xFE\0"s, FileEncoding::Utf16Le, "UTF-16LE"},  // too short for a UTF-32 mark
        {"\xFE\xFF\0a"s, FileEncoding::Utf16Be, "UTF-16BE"},
        {"\0\0\xFE"s, FileEncoding::Legacy, "GBK"},  // no mark, and not UTF-8
    };
    // A separate GBK instance, used here only to turn each decided value into its name.
    const Encodings encodings(CodePage("GBK"));
    for (const auto &c : cases) {
        EXPECT_EQ(Gbk().Decide(c.bytes), c.encoding) << testing::PrintToString(c.bytes);
        EXPECT_EQ(encodings.Name(Gbk().Decide(c.bytes)), c.name) << testing::PrintToString(c.bytes);
    }
    // CodeUnitBytes gives the width of one code unit: 4 for UTF-32, 2 for UTF-16 and 1 for the
    // legacy page.
    EXPECT_EQ(CodeUnitBytes(FileEncoding::Utf32Be), 4);
    EXPECT_EQ(CodeUnitBytes(FileEncoding::Utf16Le), 2);
    EXPECT_EQ(CodeUnitBytes(FileEncoding::Legacy), 1);
}

TEST(FileEncoding, ForcedEncodingsReadEveryFileInTheirPage)
{
    // A forced set turns off detection per file: even bytes that are valid UTF-8 are read in the
    // page.
    const Encodings forced = Encodings::Forced(CodePage("GBK"));
    EXPECT_FALSE(forced.PerFile());
    EXPECT_EQ(forced.Decide("\xE4\xB8\xAD"), FileEncoding::Legacy);
    EXPECT_EQ(forced.Name(FileEncoding::Legacy), "GBK");
    // With detection per file, the same bytes are taken as UTF-8, while bytes that are not valid
    // UTF-8 fall to BIG5 and are named after it.
    const Encodings perFile(CodePage("BIG5"));
    EXPECT_EQ(perFile.Decide("\xE4\xB8\xAD"), FileEncoding::Utf8);
    EXPECT_EQ(perFile.Name(perFile.Decide("\xA4\xA4")), "BIG5");
    EXPECT_EQ(perFile.PageFor(FileEncoding::Utf8).Rule(), CharRule::Utf8);
    EXPECT_EQ(perFile.PageFor(FileEncoding::Legacy).Rule(), CharRule::DoubleByte);
}

// codeSet and locale are the two values handed to DefaultLegacyCodePage; legacy is the page name
// expected back.
struct LegacyCase {
    const char *name;
    const char *codeSet, *locale, *legacy;
};

class DefaultLegacy : public testing::TestWithParam<LegacyCase> { };

TEST_P(DefaultLegacy, FollowsTheLocale)
{
    const LegacyCase &c = GetParam();
    EXPECT_EQ(DefaultLegacyCodePage(c.codeSet, c.locale), c.legacy);
}

// The rows expect the locale's own code set when it is a legacy CJK page, a page chosen by region
// under UTF-8 (China GBK, Taiwan and Hong Kong BIG5, Japan CP932, Korea CP949), and GBK for any
// other locale, Latin-1 and C included.
INSTANTIATE_TEST_SUITE_P(Table, DefaultLegacy,
                         testing::Values(LegacyCase{"GbkLocale", "GBK", "zh_CN.GBK", "GBK"},
                                         LegacyCase{"Gb18030Locale", "GB18030", "zh_CN.GB18030", "GB18030"},
                                         LegacyCase{"Big5Locale", "BIG5", "zh_TW.BIG5", "BIG5"},
                                         LegacyCase{"ChinaUtf8", "UTF-8", "zh_CN.UTF-8", "GBK"},
                                         LegacyCase{"TaiwanUtf8", "UTF-8", "zh_TW.UTF-8", "BIG5"},
                                         LegacyCase{"HongKongUtf8", "UTF-8", "zh_HK.UTF-8", "BIG5"},
                                         LegacyCase{"Japanese", "UTF-8", "ja_JP.UTF-8", "CP932"},
                                         LegacyCase{"Korean", "UTF-8", "ko_KR.UTF-8", "CP949"},
                                         LegacyCase{"English", "UTF-8", "en_US.UTF-8", "GBK"},
                                         LegacyCase{"Latin1Locale", "ISO-8859-1", "de_DE.ISO-8859-1", "GBK"},
                                         LegacyCase{"CLocale", "ANSI_X3.4-1968", "C", "GBK"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LegacySetting, ReadFromTheSettingsFileWithFallback)
{
    test::TempTree t;
    // Nothing has been written yet, so the first read finds no settings file at all.
    const std::string ini = t.path("Morvane.ini");
    // No file, no key: the default.
    LegacyChoice choice = LegacyCodePageFromSettings(ini);
    EXPECT_TRUE(choice.rejected.empty());
    EXPECT_EQ(choice.page.Name(), DefaultLegacyCodePage());

    // Read with the settings file's rules: key and section without regard to case, quotes dropped.
    t.write("Morvane.ini", "[options]\r\nlegacycodepage = \"BIG5\"\r\n");
    choice = LegacyCodePageFromSettings(ini);
    EXPECT_TRUE(choice.rejected.empty());
    EXPECT_EQ(choice.page.Name(), "BIG5");

    t.write("Morvane.ini", "[Options]\r\nLegacyCodePage=NO-SUCH-PAGE\r\n");
    choice = LegacyCodePageFromSettings(ini);
    // An unknown page name is handed back in rejected, while the default page is used in its
    // place.
    EXPECT_EQ(choice.rejected, "NO-SUCH-PAGE");
    EXPECT_EQ(choice.page.Name(), DefaultLegacyCodePage());
}

// Line breaks are kept unless the settings file says "0": a fresh settings file keeps them.
TEST(KeepLineEndsSetting, KeptUnlessTurnedOff)
{
    test::TempTree t;
    const std::string ini = t.path("Morvane.ini");
    EXPECT_TRUE(KeepLineEndsFromSettings(ini)) << "no settings file";
    t.write("Morvane.ini", "[Options]\r\nLegacyCodePage=GBK\r\n");
    EXPECT_TRUE(KeepLineEndsFromSettings(ini)) << "no key";
    t.write("Morvane.ini", "[options]\r\nkeeplineends = \"0\"\r\n");
    EXPECT_FALSE(KeepLineEndsFromSettings(ini)) << "read with the settings file's rules";
    // The value is written with the shared section and key names, and read back after each write:
    // "1" turns the setting back on and "0" turns it off.
    ASSERT_TRUE(IniWriteValue(ini, kOptionsSection, kKeepLineEndsKey, "1"));
    EXPECT_TRUE(KeepLineEndsFromSettings(ini));
    ASSERT_TRUE(IniWriteValue(ini, kOptionsSection, kKeepLineEndsKey, "0"));
    EXPECT_FALSE(KeepLineEndsFromSettings(ini));
}

TEST(Names, ShownByTheirOwnBytes)
{
    const Encodings encodings(CodePage("GBK"));
    // Each name is decoded by whichever of UTF-8 and the page its bytes suit.
    EXPECT_EQ(encodings.DecodeName("/\xE4\xB8\xAD/a.txt"), "/中/a.txt");
    EXPECT_EQ(encodings.DecodeName("/\xD6\xD0/\xD6\xD0\xCE\xC4.txt"), "/中/中文.txt");
    // Neither UTF-8 nor GBK: every byte stays recoverable.
    const std::string odd = "/x\x80\xFF.txt";
    // Encoding the shown name with the same page must give back exactly the original bytes.
    EXPECT_EQ(CodePage("GBK").Encode(encodings.DecodeName(odd)).value(), odd);
}

}  // namespace

namespace {

struct PairsCase {
    const char *codePage;
};

class EveryTwoByteSequence : public testing::TestWithParam<PairsCase> { };

// Each of the 65,536 two-byte sequences alone, decoded as the editor reads a file and encoded as
// it saves one: not one byte may change, and no character the code page reads may be taken for a
// raw byte on the way back.
TEST_P(EveryTwoByteSequence, ComesBackUnchanged)
{
    const CodePage page(GetParam().codePage);
    int changed = 0;
    std::string firstChanged;
    // All 256 × 256 = 65,536 pairs are tried, including pairs of ASCII bytes and pairs that start
    // with a lone lead byte.
    for (int lead = 0; lead < 256; ++lead) {
        for (int trail = 0; trail < 256; ++trail) {
            const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            // Encode returns an optional; an empty result also differs from the bytes and counts
            // as changed.
            const std::optional<std::string> back = page.Encode(page.Decode(bytes));
            if (back != bytes) {
                // Only the first changed pair is kept for the message, while changed counts them
                // all.
                if (changed++ == 0)
                    firstChanged = std::to_string(lead) + " " + std::to_string(trail);
            }
        }
    }
    EXPECT_EQ(changed, 0) << "first changed pair (decimal): " << firstChanged;
}

INSTANTIATE_TEST_SUITE_P(CodePages, EveryTwoByteSequence,
                         testing::Values(PairsCase{"GBK"}, PairsCase{"GB18030"}, PairsCase{"BIG5"},
                                         PairsCase{"BIG5-HKSCS"}, PairsCase{"CP932"}),
                         [](const testing::TestParamInfo<PairsCase> &info) {
                             std::string name = info.param.codePage;
                             // Test names may hold only letters, digits and '_', so '-' is
                             // removed: BIG5-HKSCS becomes BIG5HKSCS.
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

struct SequenceCase {
    const char *name;
    const char *codePage;
    std::string bytes;
    std::string decoded;  // UTF-8, escapes as U+F700 + byte
};

class LosslessDecode : public testing::TestWithParam<SequenceCase> { };

// Encodes U+F700 + b as three UTF-8 bytes, 1110xxxx 10xxxxxx 10xxxxxx; e.g. b = 0x83 gives 0xF783,
// which is EF 9E 83. Every b gives at most 0xF7FF, so three bytes always suffice.
std::string Escape(unsigned char b)
{
    const char32_t cp = 0xF700 + b;
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

TEST_P(LosslessDecode, KeepsBytesThatWouldNotComeBack)
{
    const SequenceCase &c = GetParam();
    const CodePage page(c.codePage);
    // Both the decoded text and the round trip are checked: the escapes must stand for exactly the
    // bytes that would not come back, and Encode must turn them back into those bytes.
    EXPECT_EQ(page.Decode(c.bytes), c.decoded);
    EXPECT_EQ(page.Encode(page.Decode(c.bytes)).value(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, LosslessDecode,
    testing::Values(SequenceCase{"GbkText", "GBK",
                                 "\xD6\xD0\xCE\xC4"
                                 "a",
                                 "中文a"},
                    SequenceCase{"Gb18030FourBytes", "GB18030", "\x81\x30\x81\x30", "\xC2\x80"},
                    // glibc reads this as U+F7xx... or as NUL: either way it would not come back.
                    SequenceCase{"Gb18030IntoEscapes", "GB18030", "\x83\x39\xCB\x39",
                                 Escape(0x83) + "9" + Escape(0xCB) + "9"},
                    SequenceCase{"Big5PrivateUse", "BIG5", "\xC6\xF0", Escape(0xC6) + Escape(0xF0)},
                    SequenceCase{"Cp932Duplicate", "CP932", "\x87\x90", Escape(0x87) + Escape(0x90)},
                    SequenceCase{"LoneLeadAtEnd", "GBK", "a\xD6", "a" + Escape(0xD6)}),
    [](const testing::TestParamInfo<SequenceCase> &info) { return std::string(info.param.name); });

}  // namespace
