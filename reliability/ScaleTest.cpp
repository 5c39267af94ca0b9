// Scale: 100,000 files in one folder through quandrel-cli (Find, Replace with backups, Restore),
// with the time and peak memory of each run printed. Labelled "slow".
#include <fstream>

#include "reliability/Support.h"

namespace quandrel::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(Scale, HundredThousandFilesInOneFolder)
{
    constexpr int kFiles = 100000;
    FastTree t;
    for (int i = 0; i < kFiles; ++i) {
        std::ofstream out(t.path("f" + std::to_string(i) + ".txt"), std::ios::binary);
        out << (i % 10 == 0 ? "a word here\r\n" : "nothing here\r\n");
    }
    const auto report = [](const char *what, const ChildResult &r) {
        std::printf("%-8s %6.2f s, peak %6.1f MiB\n", what, r.seconds, static_cast<double>(r.maxRssKiB) / 1024.0);
        // Rows are kept for the summary; a hundred thousand of them stay far below this.
        if (!kSanitized) {
            EXPECT_LT(r.maxRssKiB, 256 * 1024) << what;
        }
    };
    ChildResult r = RunProgram(Cli({"find", "--folder", t.root(), "--find", ""}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CountLines(r.out), static_cast<std::size_t>(kFiles));
    report("find all", r);

    r = RunProgram(Cli({"replace", "--folder", t.root(), "--find", "word", "--replace", "X", "--backup"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CountLines(r.out), static_cast<std::size_t>(kFiles / 10));
    EXPECT_NE(r.err.find("100000 files matched (100000 counted)"), std::string::npos) << r.err;
    report("replace", r);
    EXPECT_EQ(t.read("f0.txt"), "a X here\r\n");
    EXPECT_EQ(t.read("f0.txt.mvk"), "a word here\r\n");

    r = RunProgram(Cli({"restore", "--folder", t.root(), "--restore", "--delete"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CountLines(r.out), static_cast<std::size_t>(kFiles / 10));
    report("restore", r);
    EXPECT_EQ(t.read("f99990.txt"), "a word here\r\n");
    EXPECT_FALSE(t.exists("f99990.txt.mvk"));
    EXPECT_TRUE(TempFilesUnder(t.root()).empty());
}

}  // namespace
}  // namespace quandrel::test
