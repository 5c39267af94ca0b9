// Peak memory of quandrel-cli over a 200 MiB tree whose largest file is 20 MiB: a job holds one
// file at a time, so its peak follows the largest file, not the tree. Measured as the child's
// ru_maxrss; not meaningful under the sanitizers (label no-sanitizer).
#include <fstream>

#include "reliability/Support.h"

namespace quandrel::test {
namespace {

constexpr long kMiB = 1024;  // ru_maxrss is in KiB

class Memory : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_tree = new FastTree;
        // 180 files of 1 MiB and one of 20 MiB, short lines, the needle near each end.
        const auto fill = [](const std::string &path, std::size_t bytes) {
            const std::string line = "some ordinary text of a line\r\n";
            std::string s;
            s.reserve(bytes + line.size());
            while (s.size() < bytes)
                s += line;
            s.replace(s.size() - 20, 6, "needle");
            std::ofstream(path, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
        };
        for (int d = 0; d < 9; ++d)
            std::filesystem::create_directory(s_tree->path("d" + std::to_string(d)));
        for (int i = 0; i < 180; ++i)
            fill(s_tree->path("d" + std::to_string(i % 9) + "/f" + std::to_string(i) + ".txt"), 1 << 20);
        fill(s_tree->path("largest.txt"), 20 << 20);
    }
    static void TearDownTestSuite()
    {
        delete s_tree;
        s_tree = nullptr;
    }
    static FastTree *s_tree;
};
FastTree *Memory::s_tree = nullptr;

long Peak(const std::vector<std::string> &args, const char *what)
{
    const ChildResult r = RunProgram(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::printf("%-26s %6.2f s, peak %6.1f MiB\n", what, r.seconds, static_cast<double>(r.maxRssKiB) / kMiB);
    return r.maxRssKiB;
}

TEST_F(Memory, PeakFollowsTheLargestFileNotTheTree)
{
    FastTree tiny;
    tiny.write("a.txt", "needle\r\n");
    const long base = Peak(Cli({"find", "--folder", tiny.root(), "--find", "needle"}), "find, one tiny file");
    const long bound = 2 * 20 * kMiB + 64 * kMiB;  // twice the largest file, and room for the program
    const std::string root = s_tree->root();
    EXPECT_LT(Peak(Cli({"find", "--folder", root, "--find", "needle", "--subfolders"}), "find, 200 MiB tree"), bound);
    EXPECT_LT(Peak(Cli({"find", "--folder", root, "--find", "", "--subfolders"}), "find empty text (lines)"), bound);
    // Every file was read: the needle of each is found.
    const ChildResult r = RunProgram(Cli({"find", "--folder", root, "--find", "needle", "--subfolders"}));
    EXPECT_EQ(CountLines(r.out), 181u) << r.err;
    // Replace holds the file's text and its new text, never a third copy.
    const long replace =
        Peak(Cli({"replace", "--folder", root, "--find", "needle", "--replace", "pin", "--subfolders"}),
             "replace, 200 MiB tree");
    EXPECT_LT(replace, bound);
    EXPECT_EQ(CountLines(RunProgram(Cli({"find", "--folder", root, "--find", "pin", "--subfolders"})).out), 181u);
    EXPECT_GT(base, 0);
}

}  // namespace
}  // namespace quandrel::test
