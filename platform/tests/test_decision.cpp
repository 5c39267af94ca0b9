// The encoding of a file that is valid in one of UTF-8 and the legacy page, in both or in
// neither, decided from all its bytes at once and piece by piece.
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Encoding.h"

using namespace quandrel;

namespace {

std::string InPage(const char *page, const std::string &utf8) { return CodePage(page).Encode(utf8).value(); }

// Lines of UTF-8 text with Chinese in each, so that its bytes read as GBK leave many undecoded.
std::string Utf8Lines(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "结果 the value of 环境变量 " + std::to_string(i) + "\n";
    return text;
}

struct DecisionCase {
    const char *name;
    const char *page;
    std::string bytes;
    FileEncoding encoding;
    bool invalidBytes;
};

class Decision : public testing::TestWithParam<DecisionCase> { };

// The decision fed piece by piece, cut every `piece` bytes.
EncodingDecision Tallied(const DecisionCase &c, std::size_t piece)
{
    const CodePage legacy(c.page);
    EncodingTally tally(legacy);
    for (std::size_t at = 0; at < c.bytes.size(); at += piece)
        tally.Feed(std::string_view(c.bytes).substr(at, piece));
    return tally.Result(HasUtf8Bom(c.bytes));
}

// Piece by piece, cut at every size, the tally gives what the whole bytes give.
TEST_P(Decision, WholeAndInPieces)
{
    const DecisionCase &c = GetParam();
    const EncodingDecision whole = Encodings(CodePage(c.page)).Examine(c.bytes);
    EXPECT_EQ(whole.encoding, c.encoding);
    EXPECT_EQ(whole.invalidBytes, c.invalidBytes);
    for (const std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), std::size_t(64),
                                    std::size_t(4096), c.bytes.size() + 1}) {
        const EncodingDecision d = Tallied(c, piece);
        EXPECT_EQ(d.encoding, c.encoding) << "piece " << piece;
        EXPECT_EQ(d.invalidBytes, c.invalidBytes) << "piece " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Decision,
    testing::Values(
        DecisionCase{"Ascii", "GBK", "plain text\n", FileEncoding::Utf8, false},
        DecisionCase{"Empty", "GBK", "", FileEncoding::Utf8, false},
        DecisionCase{"Utf8", "GBK", Utf8Lines(3), FileEncoding::Utf8, false},
        DecisionCase{"Gbk", "GBK", InPage("GBK", Utf8Lines(3)), FileEncoding::Legacy, false},
        DecisionCase{"HalfWidthKatakana", "CP932", "\xB1\xB2 a\n", FileEncoding::Legacy, false},
        // UTF-8 with a GBK character at its end: two bytes undecoded in UTF-8, many in GBK.
        DecisionCase{"Utf8WithAGbkCharacter", "GBK", Utf8Lines(200) + InPage("GBK", "结果"), FileEncoding::Utf8, true},
        // The same after a long ASCII stretch, so that the last pieces hold no Chinese.
        DecisionCase{"Utf8ThenAsciiThenGbk", "GBK",
                     Utf8Lines(200) + std::string(9000, 'a') + "\n" + InPage("GBK", "结果"), FileEncoding::Utf8, true},
        DecisionCase{"GbkWithAStrayByte", "GBK", InPage("GBK", Utf8Lines(50)) + "\xFF\n", FileEncoding::Legacy, true},
        // One byte that is undecoded in both: a tie goes to the legacy page.
        DecisionCase{"Tie", "GBK", "a \xFF b\n", FileEncoding::Legacy, true},
        DecisionCase{"FewerInGbk", "GBK", "\xD6\xD0\xFF", FileEncoding::Legacy, true},
        DecisionCase{"Utf8MarkDecides", "GBK", "\xEF\xBB\xBF\xD6\xD0\xCE\xC4\n", FileEncoding::Utf8, true},
        DecisionCase{"Gb18030DigitsAtCuts", "GB18030", InPage("GB18030", "€1€2€3\n") + "\xFF", FileEncoding::Legacy,
                     true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Decision, NamesSayWhenBytesAreInvalid)
{
    const Encodings encodings(CodePage("GBK"));
    EXPECT_EQ(encodings.Name(FileEncoding::Utf8, true), "UTF-8 (含无效字节)");
    EXPECT_EQ(encodings.Name(FileEncoding::Legacy, true), "GBK (含无效字节)");
    EXPECT_EQ(encodings.Name(FileEncoding::Legacy, false), "GBK");
}

// A forced page reads every file, invalid bytes or not, and marks none.
TEST(Decision, ForcedPageIsNeverMarked)
{
    const EncodingDecision d = Encodings::Forced(CodePage("GBK")).Examine("a \xFF b");
    EXPECT_EQ(d.encoding, FileEncoding::Legacy);
    EXPECT_FALSE(d.invalidBytes);
}

struct InvalidCase {
    const char *page;
    std::string bytes;
    std::size_t invalid;
};

class LegacyInvalidBytes : public testing::TestWithParam<InvalidCase> { };

// The bytes Decode keeps as bytes, each counted once.
TEST_P(LegacyInvalidBytes, CountedAsDecodeKeepsThem)
{
    const InvalidCase &c = GetParam();
    EXPECT_EQ(CodePage(c.page).InvalidBytes(c.bytes), c.invalid) << c.page;
}

INSTANTIATE_TEST_SUITE_P(Table, LegacyInvalidBytes,
                         testing::Values(InvalidCase{"GBK", "\xD6\xD0\xCE\xC4", 0}, InvalidCase{"GBK", "\xFF", 1},
                                         InvalidCase{"GBK", "\xD6", 1}, InvalidCase{"GBK", "a\xFF\xFF b", 2},
                                         InvalidCase{"CP932", "\xB1\x95\x5C", 0},
                                         InvalidCase{"EUC-JP", "\x8F\xB0\xA1", 0},
                                         InvalidCase{"UTF-8", "\xE4\xB8\xAD\xFF\xC0", 2},
                                         InvalidCase{"ISO-8859-1", "\xFF\x80", 0}));

}  // namespace
