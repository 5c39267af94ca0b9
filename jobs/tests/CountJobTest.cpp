// The count in each row: the matches Find finds in the file, and those a Replace replaces (or
// would, in a preview), by the same matcher: never a later byte of a character, no overlaps.
#include <map>
#include <memory>

#include "engine/RegexMatcher.h"
#include "jobs/tests/TestSupport.h"

namespace quandrel::test {
namespace {

struct CountCase {
    const char *name;
    std::string bytes;
    std::string find;
    bool regex = false;
    bool caseSensitive = false;
    int count = 0;
    // As many x's in front of the bytes, written by the test: a case holding megabytes would
    // be copied at the start of every run of the test program.
    std::size_t padding = 0;

    std::string File() const { return std::string(padding, 'x') + bytes; }
};

class RowCounts : public ::testing::TestWithParam<CountCase> { };

TEST_P(RowCounts, FindReplaceAndPreviewCountAlike)
{
    const CountCase &c = GetParam();
    TempTree t;
    t.write("a.txt", c.File());
    t.write("other.txt", "");  // nothing to find, not even a line start
    std::shared_ptr<const RegexMatcher> regex;
    if (c.regex)
        regex = std::make_shared<const RegexMatcher>(c.find, "X", c.caseSensitive);

    FindInputs find = Find(t.root(), "*.txt", c.find);
    find.caseSensitive = c.caseSensitive;
    find.regex = regex;
    find.count = true;
    ReplaceInputs preview = Replace(t.root(), "*.txt", c.find, "X");
    preview.caseSensitive = c.caseSensitive;
    preview.regex = regex;
    preview.preview = true;
    ReplaceInputs replace = preview;
    replace.preview = false;

    for (const JobInputs &inputs : {JobInputs(find), JobInputs(preview), JobInputs(replace)}) {
        Recorder rec;
        RunJob(inputs, rec);
        const auto rows = ByName(rec);
        ASSERT_EQ(rows.size(), 1u) << inputs.index();
        ASSERT_TRUE(rows.count("a.txt"));
        EXPECT_TRUE(rows.at("a.txt")->success) << rows.at("a.txt")->remark;
        EXPECT_EQ(rows.at("a.txt")->count, c.count) << inputs.index();
    }

    // The lines a Find shows hold a mark for every match it counts (the file as it was).
    t.write("a.txt", c.File());
    FindInputs lines = find;
    lines.count = false;
    lines.lines = true;
    Recorder rec;
    RunJob(lines, rec);
    ASSERT_EQ(rec.lines.size(), 1u);
    int marks = 0;
    for (const MatchedLine line : rec.lines[0])
        marks += static_cast<int>(line.marks.size());
    EXPECT_EQ(marks, c.count);
}

// A plain Find lists at the first match and counts nothing.
TEST(PlainFind, LeavesTheCountOut)
{
    TempTree t;
    t.write("a.txt", "ab ab\n");
    Recorder rec;
    RunJob(Find(t.root(), "*.txt", "ab"), rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_FALSE(rec.rows[0].count);
}

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(Table, RowCounts,
                         ::testing::Values(CountCase{"caseless", "ab AB aB xab\n", "ab", false, false, 4},
                                           CountCase{"case", "ab AB aB xab\n", "ab", false, true, 2},
                                           CountCase{"no overlaps", "aaaaa\n", "aa", false, true, 2},
                                           // 81 61 is one GBK character whose second byte is the letter a.
                                           CountCase{"gbk second byte", "\x81\x61 a a\r\n", "a", false, true, 2},
                                           CountCase{"utf16",
                                                     "\xFF\xFE"
                                                     "a\0b\0a\0b\0\n\0"s,
                                                     "ab", false, true, 2},
                                           CountCase{"big", "ab ab ab\n", "ab", false, true, 3, 9u << 20},
                                           CountCase{"regex gbk second byte", "\x81\x61 a a\r\n", "a", true, true, 2},
                                           CountCase{"regex runs", "aa b aaa\n", "a+", true, true, 2},
                                           CountCase{"regex line starts", "x\ny\n", "^", true, true, 2},
                                           CountCase{"regex caseless", "Straße STRASSE\n", "straße", true, false, 1}),
                         [](const ::testing::TestParamInfo<CountCase> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

}  // namespace
}  // namespace quandrel::test
