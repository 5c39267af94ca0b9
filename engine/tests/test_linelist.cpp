/*
 * Tests how a line list loads, gives back and saves text. Each table case writes bytes to disk,
 * loads them, checks the line count and whether a NUL byte was seen, checks that the text comes
 * back with each line ended by CR LF, and checks that setting and saving that text writes it byte
 * for byte. The other tests cover splitting and emptying, error messages that name the file, kept
 * permission bits, and a failed write that leaves the old file whole with no temporary file beside
 * it.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "TempTree.h"
#include "common/Error.h"
#include "engine/FReplace.h"
#include "engine/LineList.h"

using namespace quandrel;
using quandrel::test::TempTree;

namespace {

// file holds the bytes put on disk; text is what LineListText must return after loading them, and
// also what saving must write.
struct LineCase {
    const char *name;
    std::string file, text;
    std::size_t lines;
    bool hadNul;
};

class LineListCases : public testing::TestWithParam<LineCase> { };

TEST_P(LineListCases, TextAndSavedBytes)
{
    const auto &c = GetParam();
    TempTree tree;
    const std::string path = tree.write("f.txt", c.file);
    LineList list;
    LoadTextFile(list, path);
    EXPECT_EQ(list.Count(), c.lines);
    EXPECT_EQ(list.HadNul(), c.hadNul);
    const std::string text = LineListText(list);
    EXPECT_EQ(text, c.text);
    // Setting that text back and saving writes exactly that text.
    SetLineListText(list, text);
    SaveTextFile(list, path);
    EXPECT_EQ(TempTree::ReadFile(path), c.text);
    // Comparing the whole folder listing catches any temporary file that saving left behind.
    EXPECT_EQ(tree.names(), std::vector<std::string>{"f.txt"}) << "no temporary file may stay behind";
}

// Lone CR, lone LF and CR LF each end a line. For example, "a\r\r\nb" is "a" ended by CR, an empty
// line ended by CR LF, then "b", so three lines. Data stops at the first NUL byte, so the UTF-16
// case keeps only its first three bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineListCases,
    testing::Values(
        LineCase{"CrLf", "a\r\nb\r\n", "a\r\nb\r\n", 2, false}, LineCase{"LfOnly", "a\nb\n", "a\r\nb\r\n", 2, false},
        LineCase{"LoneCrNoFinalEnd", "a\rb", "a\r\nb\r\n", 2, false}, LineCase{"NoFinalEnd", "a", "a\r\n", 1, false},
        LineCase{"LfThenCr", "a\n\rb", "a\r\n\r\nb\r\n", 3, false},
        LineCase{"LfThenCrAtEnd", "a\n\r", "a\r\n\r\n", 2, false},
        LineCase{"CrCrLf", "a\r\r\nb", "a\r\n\r\nb\r\n", 3, false}, LineCase{"OneEmptyLine", "\r\n", "\r\n", 1, false},
        LineCase{"EmptyFile", "", "", 0, false}, LineCase{"NulEndsData", std::string("ab\0cd", 5), "ab\r\n", 1, true},
        LineCase{"Utf16File", std::string("\xFF\xFE\x61\x00\x62\x00", 6), "\xFF\xFE\x61\r\n", 1, true},
        LineCase{"ByteOrderMarkKept",
                 "\xEF\xBB\xBF"
                 "abc",
                 "\xEF\xBB\xBF"
                 "abc\r\n",
                 1, false},
        LineCase{"LongLinesAcrossBlocks",
                 std::string(40, 'x') + "\r" + std::string(15, 'y') + "\r\n" + std::string(17, 'z') + "\n",
                 std::string(40, 'x') + "\r\n" + std::string(15, 'y') + "\r\n" + std::string(17, 'z') + "\r\n", 3,
                 false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LineList, ByteOrderMarkHidesMatchAtStart)
{
    // BF 61 count as one two-byte character, so abc at the very start is not found.
    LineList list;
    SetLineListText(list, "\xEF\xBB\xBF"
                          "abc");
    const std::string text = LineListText(list);
    EXPECT_EQ(PosCaseSensitive(text.data(), "abc", static_cast<int>(text.size()), 3, 0, CharRule::DoubleByte), 0);
}

TEST(LineList, LinesAndEmptying)
{
    LineList list;
    SetLineListText(list, "one\r\ntwo\nthree");
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Line(0), "one");
    EXPECT_EQ(list.Line(2), "three");
    // TakeLineListText hands over the text and leaves the list empty, so LineListText reads ""
    // afterwards.
    EXPECT_EQ(TakeLineListText(list), "one\r\ntwo\r\nthree\r\n");
    EXPECT_TRUE(list.Empty());
    SetLineListText(list, "a\r\n");
    EXPECT_EQ(TakeLineListText(list), "a\r\n");
    EXPECT_EQ(LineListText(list), "");
}

TEST(LineList, LoadErrorKeepsLinesAndNamesTheFile)
{
    TempTree tree;
    LineList list;
    SetLineListText(list, "kept");
    const std::string missing = tree.path("missing.txt");
    try {
        LoadTextFile(list, missing);
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing + "\". No such file or directory");
    }
    // A load that fails leaves the lines loaded before it in place.
    EXPECT_EQ(LineListText(list), "kept\r\n");

    tree.mkdir("folder.txt");
    EXPECT_THROW(LoadTextFile(list, tree.path("folder.txt")), Error);
}

TEST(LineList, SaveIntoMissingFolderIsCannotCreate)
{
    TempTree tree;
    LineList list;
    SetLineListText(list, "x");
    const std::string path = tree.path("no/such/file.txt");
    try {
        SaveTextFile(list, path);
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + path + "\". No such file or directory");
    }
}

TEST(LineList, SaveOverFolderIsCannotCreateAndKeepsIt)
{
    TempTree tree;
    tree.mkdir("f.txt");
    LineList list;
    SetLineListText(list, "x");
    try {
        SaveTextFile(list, tree.path("f.txt"));
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + tree.path("f.txt") + "\". ", 0), 0u);
    }
    // A failed save must not remove or replace the folder standing at the target path.
    EXPECT_TRUE(std::filesystem::is_directory(tree.path("f.txt")));
}

TEST(LineList, SaveKeepsPermissionBits)
{
    TempTree tree;
    const std::string path = tree.write("f.txt", "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    LineList list;
    SetLineListText(list, "new");
    SaveTextFile(list, path);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masking with 07777 keeps only the permission and special bits, leaving out the file-type
    // bits of st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(TempTree::ReadFile(path), "new\r\n");
}

TEST(LineList, WriteErrorLeavesOldContentWhole)
{
    // A file-size limit makes the write fail part way; run it in a child so the limit stays there.
    TempTree tree;
    const std::string old(1000, 'o');
    const std::string path = tree.write("f.txt", old);
    // Exit codes from the child: 0 means the expected write error, 2 means another error and 1
    // means no error at all.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, going past the size limit makes the write return an error instead
        // of killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        // The 100000-byte text cannot fit under the 4096-byte limit, so the save fails part way
        // through.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        LineList list;
        SetLineListText(list, std::string(100000, 'n'));
        try {
            SaveTextFile(list, path);
        } catch (const Error &e) {
            ::_exit(std::string(e.what()) == "Stream write error" ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "expected \"Stream write error\"";
    // The old 1000 bytes are still there, so the failed save never touched the file itself.
    EXPECT_EQ(TempTree::ReadFile(path), old);
    EXPECT_EQ(tree.names(), std::vector<std::string>{"f.txt"}) << "no temporary file may stay behind";
}

TEST(LineList, MillionShortLines)
{
    std::string data;
    for (int i = 0; i < 1000000; ++i)
        data += "ab\n";
    LineList list;
    SetLineListText(list, data);
    EXPECT_EQ(list.Count(), 1000000u);
    // Each of the 1000000 lines is "ab" plus CR LF, 4 bytes each, for 4000000 in all.
    EXPECT_EQ(LineListText(list).size(), 4000000u);
}

}  // namespace
