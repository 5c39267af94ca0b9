/*
 * Unit tests for the shared text rules: byte-wise case folding and space removal, the byte counts
 * of LeftChars and RightChars, folder normalisation and path splitting under both path styles and
 * several character rules, and the order of the fixed format lists with the filter built from
 * them. The folder and split cases run as parameterised suites named by each case's name field.
 */
#include <gtest/gtest.h>

#include "common/FormatLists.h"
#include "common/Fun.h"

using namespace quandrel;

TEST(Fun, AsciiLowerChangesOnlyCapitalsByteByByte)
{
    EXPECT_EQ(AsciiLower("README.TXT"), "readme.txt");
    // The bytes just outside the capital and small ranges ('@', '[', '`', '{') stay unchanged.
    EXPECT_EQ(AsciiLower("@[`{Az"), "@[`{az");
    // Byte by byte, without regard to two-byte characters.
    EXPECT_EQ(AsciiLower("\xB0\x41\xC9"), "\xB0\x61\xC9");
}

TEST(Fun, RemoveSpacesKeepsTabs)
{
    EXPECT_EQ(RemoveSpaces("* .T XT"), "*.TXT");
    // Only 0x20 goes; tab and newline stay.
    EXPECT_EQ(RemoveSpaces("a\tb \n"), "a\tb\n");
    EXPECT_EQ(RemoveSpaces("   "), "");
}

TEST(Fun, RightAndLeftChars)
{
    EXPECT_EQ(RightChars("*.txt", 4), ".txt");
    EXPECT_EQ(RightChars("ab", 2), "ab");
    // An n beyond the length gives the whole text rather than failing.
    EXPECT_EQ(RightChars("ab", 5), "ab");
    EXPECT_EQ(RightChars("abc", 0), "");
    EXPECT_EQ(LeftChars("x.txt.mvk", 5), "x.txt");
    EXPECT_EQ(LeftChars("abc", 0), "");
    EXPECT_EQ(LeftChars("abc", 9), "abc");
    // Full-width counts: a path longer than 255 bytes keeps its exact length.
    const std::string longPath(300, 'a');
    // 300 'a' plus ".mvk": taking 300 bytes from the left strips exactly the appended extension.
    EXPECT_EQ(LeftChars(longPath + ".mvk", longPath.size()), longPath);
    EXPECT_EQ(RightChars(longPath, 299).size(), 299u);
}

// One row of the folder table: name becomes the test's suffix, style picks the separator rules.
struct NormalizeCase {
    const char *name;
    PathStyle style;
    std::string in, out;
};

class NormalizeFolder : public testing::TestWithParam<NormalizeCase> { };

TEST_P(NormalizeFolder, Gives) { EXPECT_EQ(NormalizeFolderPath(GetParam().in, GetParam().style), GetParam().out); }

// Only the first "/" turns into "\" under Windows ("C:/data/new" gives "C:\data/new\"). Posix
// keeps a backslash as an ordinary byte, and "/" alone is already a folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeFolder,
    testing::Values(NormalizeCase{"WinFirstSlashOnly", PathStyle::Windows, "C:/data/new", "C:\\data/new\\"},
                    NormalizeCase{"WinAlreadyFolder", PathStyle::Windows, "C:\\data\\", "C:\\data\\"},
                    NormalizeCase{"WinDriveRoot", PathStyle::Windows, "D:\\", "D:\\"},
                    NormalizeCase{"WinFolder", PathStyle::Windows, "D:\\Work", "D:\\Work\\"},
                    NormalizeCase{"WinTemp", PathStyle::Windows, "C:/temp", "C:\\temp\\"},
                    NormalizeCase{"WinEmpty", PathStyle::Windows, "", ""},
                    NormalizeCase{"WinSpaces", PathStyle::Windows, "   ", "   "},
                    NormalizeCase{"WinInnerSpacesStay", PathStyle::Windows, "C:\\my dir", "C:\\my dir\\"},
                    NormalizeCase{"PosixAppends", PathStyle::Posix, "/tmp/x", "/tmp/x/"},
                    NormalizeCase{"PosixRoot", PathStyle::Posix, "/", "/"},
                    NormalizeCase{"PosixKeepsBackslash", PathStyle::Posix, "/a\\b", "/a\\b/"},
                    NormalizeCase{"PosixEmpty", PathStyle::Posix, "", ""},
                    NormalizeCase{"PosixSpaces", PathStyle::Posix, "  ", "  "}),
    [](const auto &info) { return std::string(info.param.name); });

// file is compared with PathParts::name.
struct SplitCase {
    const char *name;
    PathStyle style;
    CharRule rule;
    std::string path, folder, file, ext;
};

class SplitPaths : public testing::TestWithParam<SplitCase> { };

TEST_P(SplitPaths, Gives)
{
    const auto &c = GetParam();
    const PathParts parts = SplitPath(c.path, c.style, c.rule);
    EXPECT_EQ(parts.folder, c.folder);
    EXPECT_EQ(parts.name, c.file);
    EXPECT_EQ(parts.ext, c.ext);
}

// WinSecondByteDot: the lead B0 takes the "." along as its second byte, so there is no extension.
// WinTrailingDot gives ext ".". The Posix rows show that a high byte never hides a following "/"
// or ".".
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPaths,
    testing::Values(
        SplitCase{"WinReadme", PathStyle::Windows, CharRule::DoubleByte, "D:\\Docs\\README.TXT", "D:\\Docs\\",
                  "README.TXT", ".TXT"},
        SplitCase{"WinColon", PathStyle::Windows, CharRule::DoubleByte, "C:a.b", "C:", "a.b", ".b"},
        SplitCase{"WinNoExtension", PathStyle::Windows, CharRule::DoubleByte, "D:\\Docs\\Makefile", "D:\\Docs\\",
                  "Makefile", ""},
        SplitCase{"WinDotInFolderOnly", PathStyle::Windows, CharRule::DoubleByte, "D:\\a.b\\c", "D:\\a.b\\", "c", ""},
        SplitCase{"WinLastDot", PathStyle::Windows, CharRule::DoubleByte, "x.txt.mvk", "", "x.txt.mvk", ".mvk"},
        SplitCase{"WinTrailingDot", PathStyle::Windows, CharRule::DoubleByte, "C:\\x.", "C:\\", "x.", "."},
        // D5 5C is one two-byte character whose second byte is not a separator.
        SplitCase{"WinSecondByteBackslash", PathStyle::Windows, CharRule::DoubleByte, "C:\\d\\\xD5\x5Cn.txt", "C:\\d\\",
                  "\xD5\x5Cn.txt", ".txt"},
        SplitCase{"WinSecondByteDot", PathStyle::Windows, CharRule::DoubleByte, "D:\\a\xB0.b", "D:\\", "a\xB0.b", ""},
        // On POSIX every "/" and "." byte is itself, whatever the rule: a UTF-8 name under a GBK
        // code page ("中" is E4 B8 AD) keeps its folder and extension.
        SplitCase{"PosixSlashAfterHighByte", PathStyle::Posix, CharRule::DoubleByte, "/d/\xE4\xB8\xAD/a.txt",
                  "/d/\xE4\xB8\xAD/", "a.txt", ".txt"},
        SplitCase{"PosixDotAfterHighByte", PathStyle::Posix, CharRule::DoubleByte, "/d/\xE4\xB8\xAD.txt", "/d/",
                  "\xE4\xB8\xAD.txt", ".txt"},
        SplitCase{"Utf8DotAfterChinese", PathStyle::Posix, CharRule::Utf8, "/d/\xE4\xB8\xAD.txt", "/d/",
                  "\xE4\xB8\xAD.txt", ".txt"},
        SplitCase{"PosixReadme", PathStyle::Posix, CharRule::Utf8, "/home/u/README.TXT", "/home/u/", "README.TXT",
                  ".TXT"},
        SplitCase{"PosixBackslashColonOrdinary", PathStyle::Posix, CharRule::Utf8, "/x/a\\b:c.txt", "/x/", "a\\b:c.txt",
                  ".txt"},
        SplitCase{"PosixDotFolder", PathStyle::Posix, CharRule::Utf8, "/x.y/abc", "/x.y/", "abc", ""},
        SplitCase{"PosixNoFolder", PathStyle::Posix, CharRule::SingleByte, "a.c", "", "a.c", ".c"},
        SplitCase{"PosixFolderOnly", PathStyle::Posix, CharRule::Utf8, "/x/", "/x/", "", ""},
        SplitCase{"Empty", PathStyle::Posix, CharRule::Utf8, "", "", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Lowering the views from SplitPath gives the three columns; the folder keeps its trailing
// separator.
TEST(Fun, ResultRowColumnsOfReadme)
{
    // The results window shows name, extension and folder lower-cased.
    const PathParts parts = SplitPath("D:\\Docs\\README.TXT", PathStyle::Windows, CharRule::DoubleByte);
    EXPECT_EQ(AsciiLower(parts.name), "readme.txt");
    EXPECT_EQ(AsciiLower(parts.ext), ".txt");
    EXPECT_EQ(AsciiLower(parts.folder), "d:\\docs\\");
}

TEST(FormatLists, OrderAndFilter)
{
    const auto &replace = ReplaceFormatList();
    const auto &find = FindFormatList();
    // ASSERT, since the index loop below relies on these sizes.
    ASSERT_EQ(replace.size(), 30u);
    ASSERT_EQ(find.size(), 32u);
    EXPECT_EQ(replace.front(), "*.txt");
    EXPECT_EQ(replace.back(), "*.bat");
    EXPECT_EQ(find.front(), "*.*");
    EXPECT_EQ(find.back(), "*.mvk");
    // Find entries 1 to 30 must be the replace list in the same order.
    for (std::size_t i = 0; i < replace.size(); ++i)
        EXPECT_EQ(find[i + 1], replace[i]);

    const std::string filter = BuildFileDialogFilter(find);
    // rfind with start 0 checks a prefix.
    EXPECT_EQ(filter.rfind("*.txt|*.txt|*.html|*.html|", 0), 0u);
    const std::string tail = "|*.bat|*.bat|*.mvk|*.mvk|all files ( *.* )|*.*";
    ASSERT_GE(filter.size(), tail.size());
    EXPECT_EQ(filter.substr(filter.size() - tail.size()), tail);
    // 31 pairs give 31 inner bars and 30 joining bars, and the tail adds 2, so 63 = 32*2-1.
    EXPECT_EQ(std::count(filter.begin(), filter.end(), '|'), 32 * 2 - 1);
}
