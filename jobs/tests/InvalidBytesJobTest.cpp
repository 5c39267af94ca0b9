// Files valid in neither UTF-8 nor the legacy page: read in the one that leaves fewer bytes
// undecoded, named so in their rows, and rewritten with those bytes kept as they are. The big
// fixtures are above the size from which files are searched in pieces.
#include "jobs/JobSupport.h"
#include "jobs/tests/TestSupport.h"

namespace quandrel::test {
namespace {

const std::string kGbkResult = CodePage("GBK").Encode("结果").value();

// Above 8 MiB of UTF-8 lines, each with Chinese in it and one " the".
std::string Utf8Text(std::size_t atLeast = (8u << 20) + (1u << 20))
{
    std::string text;
    text.reserve(atLeast + 64);
    for (int i = 0; text.size() < atLeast; ++i)
        text += "结果 the value of 环境变量 " + std::to_string(i) + "\n";
    return text;
}

std::string Replaced(const std::string &text, const std::string &from, const std::string &to)
{
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
        out.append(text, done, at - done).append(to);
        done = at + from.size();
    }
    return out.append(text, done);
}

std::size_t Occurrences(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

struct StrayCase {
    const char *name;
    // Makes the UTF-8 text, then bytes that are no UTF-8: made by the test that needs it, as
    // every run of the test program (one per test) would otherwise build all of them first.
    std::string (*make)();
};

class StrayBytes : public ::testing::TestWithParam<StrayCase> { };

// One GBK character after megabytes of UTF-8 leaves the file UTF-8: Find finds the Chinese, a
// Replace rewrites every occurrence and keeps the GBK bytes, and a Restore brings it all back.
TEST_P(StrayBytes, Utf8FileWithAGbkCharacterIsReadAsUtf8)
{
    const std::string before = GetParam().make();
    ASSERT_GT(before.size(), detail::PieceSizes().above);
    TempTree t;
    t.write("big.txt", before);
    for (const char *find : {" the", "结果", ""}) {
        Recorder found;
        RunJob(Find(t.root(), "*.txt", find), found);
        ASSERT_EQ(found.rows.size(), 1u) << find;
        EXPECT_TRUE(found.rows[0].success) << find;
        EXPECT_EQ(found.rows[0].encoding, "UTF-8 (含无效字节)") << find;
    }

    ReplaceInputs in = Replace(t.root(), "*.txt", " the", " THE");
    in.backup = true;
    Recorder rec;
    RunJob(in, rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_TRUE(rec.rows[0].success) << rec.rows[0].remark;
    EXPECT_EQ(rec.rows[0].encoding, "UTF-8 (含无效字节)");
    const std::string after = t.read("big.txt");
    EXPECT_EQ(Occurrences(after, " the"), 0u);
    EXPECT_EQ(Occurrences(after, " THE"), Occurrences(before, " the"));
    EXPECT_TRUE(after == Replaced(before, " the", " THE")) << "every other byte, the GBK ones too, kept";
    EXPECT_TRUE(t.read("big.txt.mvk") == before);

    RestoreInputs back;
    back.folder = t.root();
    back.restore = back.deleteBackups = true;
    Recorder restored;
    RunJob(back, restored);
    EXPECT_TRUE(t.read("big.txt") == before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrayBytes,
    ::testing::Values(StrayCase{"AtTheEnd", [] { return Utf8Text() + kGbkResult; }},
                      StrayCase{"InTheMiddle", [] { return Utf8Text(1u << 20) + kGbkResult + "\n" + Utf8Text(); }},
                      // The last pieces hold no Chinese: the GBK reading of
                      // the text before must be counted again to decide.
                      StrayCase{"AfterALongAsciiStretch",
                                [] { return Utf8Text() + std::string(1u << 20, 'a') + "\n" + kGbkResult; }}),
    [](const auto &info) { return std::string(info.param.name); });

// The CR LF rewrite keeps them too.
TEST(InvalidBytes, CrLfRewriteKeepsTheGbkBytes)
{
    TempTree t;
    const std::string before = Utf8Text(1u << 16) + kGbkResult + "\n";
    t.write("a.txt", before);
    Recorder rec;
    RunJob(CrLf(Replace(t.root(), "*.txt", " the", " THE")), rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_EQ(rec.rows[0].encoding, "UTF-8 (含无效字节)");
    EXPECT_TRUE(t.read("a.txt") == Replaced(Replaced(before, "\n", "\r\n"), " the", " THE"));
}

// A GBK file with one byte GBK has no character for stays GBK, and says so.
TEST(InvalidBytes, GbkFileWithAStrayByteStaysGbk)
{
    TempTree t;
    const std::string gbk = CodePage("GBK").Encode(Utf8Text()).value();
    t.write("a.txt", gbk + "\xFF\n");
    Recorder found;
    RunJob(Find(t.root(), "*.txt", "环境变量"), found);
    ASSERT_EQ(found.rows.size(), 1u);
    EXPECT_EQ(found.rows[0].encoding, "GBK (含无效字节)");
    Recorder rec;
    RunJob(Replace(t.root(), "*.txt", "环境变量", "变量"), rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_EQ(rec.rows[0].encoding, "GBK (含无效字节)");
    const std::string expected = CodePage("GBK").Encode(Replaced(Utf8Text(), "环境变量", "变量")).value() + "\xFF\n";
    EXPECT_TRUE(t.read("a.txt") == expected);
}

}  // namespace
}  // namespace quandrel::test
