// The preview's diff: the very hunks of `diff -u`, headers as git writes them, and `patch`
// turns the old bytes into exactly the new ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Shell.h"
#include "TempTree.h"
#include "engine/UnifiedDiff.h"

using namespace quandrel;
using quandrel::test::Shell;
using quandrel::test::TempTree;

namespace {

struct DiffCase {
    const char *name;
    std::string before, after;
};

// Lines without their line ends, as DiffChanges shows them.
std::vector<std::string> ShownLines(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string line(text.substr(0, lf));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    }
    return lines;
}

class Diffs : public ::testing::TestWithParam<DiffCase> { };

TEST_P(Diffs, AgreesWithDiffAndPatch)
{
    const DiffCase c = GetParam();
    TempTree t;
    t.write("a/f.txt", c.before);
    t.write("b/f.txt", c.after);
    const std::string diff = UnifiedDiff(c.before, c.after, "a/f.txt", "b/f.txt");
    ASSERT_FALSE(diff.empty());
    // diff's own headers carry times; the hunks are compared.
    const std::string theirs = Shell("cd " + t.root() + " && diff -u -a a/f.txt b/f.txt");
    EXPECT_EQ(diff.substr(diff.find("@@")), theirs.substr(theirs.find("@@")));
    t.write("patch.diff", diff);
    Shell("cd " + t.path("a") + " && patch -s -p1 < ../patch.diff");
    EXPECT_EQ(t.read("a/f.txt"), c.after) << diff;
    // With less context too, down to none.
    for (const int context : {0, 1}) {
        t.write("a/f.txt", c.before);
        t.write("patch.diff", UnifiedDiff(c.before, c.after, "a/f.txt", "b/f.txt", context));
        Shell("cd " + t.path("a") + " && patch -s -p1 < ../patch.diff");
        EXPECT_EQ(t.read("a/f.txt"), c.after) << "context " << context << "\n" << t.read("patch.diff");
    }

    // The changes as shown, put in place of the lines they number, give the new lines.
    std::vector<std::string> lines = ShownLines(c.before);
    long shift = 0;  // lines added less lines removed so far
    const FileDiff hunks = DiffFiles(c.before, c.after, "a/f.txt", "b/f.txt");
    for (const DiffChange &change : DiffChanges(hunks)) {
        EXPECT_EQ(change.newLine, change.oldLine + shift) << diff;
        const auto at = lines.begin() + (change.oldLine - 1 + shift);
        ASSERT_LE(change.oldLine - 1 + shift + static_cast<long>(change.removed.size()),
                  static_cast<long>(lines.size()));
        for (std::size_t i = 0; i < change.removed.size(); ++i)
            EXPECT_EQ(at[static_cast<long>(i)], change.removed[i]) << diff;
        const auto after = lines.erase(at, at + static_cast<long>(change.removed.size()));
        lines.insert(after, change.added.begin(), change.added.end());
        shift += static_cast<long>(change.added.size()) - static_cast<long>(change.removed.size());
    }
    EXPECT_EQ(lines, ShownLines(c.after)) << diff;
}

std::string Numbered(int n, const char *end = "\n")
{
    std::string s;
    for (int i = 1; i <= n; ++i)
        s += "line " + std::to_string(i) + end;
    return s;
}

std::string Replaced(std::string s, const std::string &from, const std::string &to)
{
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Diffs,
    ::testing::Values(
        DiffCase{"OneLineInTheMiddle", Numbered(20), Replaced(Numbered(20), "line 10\n", "LINE 10\n")},
        DiffCase{"TwoHunksFarApart", Numbered(30),
                 Replaced(Replaced(Numbered(30), "line 3\n", "x\n"), "line 25\n", "y\n")},
        DiffCase{"NearChangesShareAHunk", Numbered(30),
                 Replaced(Replaced(Numbered(30), "line 10\n", "x\n"), "line 16\n", "y\n")},
        DiffCase{"FirstAndLastLines", Numbered(5),
                 Replaced(Replaced(Numbered(5), "line 1\n", "a\n"), "line 5\n", "b\n")},
        DiffCase{"NoFinalLineBreak", "a\nb\nc", "a\nb\nC"},
        DiffCase{"FinalLineBreakAdded", "a\nb\nc", "a\nb\nc\n"},
        DiffCase{"CrLfEverywhere", Numbered(8), Numbered(8, "\r\n")},
        DiffCase{"BytesOfGbk", "\xc4\xe3\xba\xc3 a\nb\n", "\xc4\xe3\xba\xc3 Z\nb\n"},
        DiffCase{"LineBreakReplaced", Numbered(12), Replaced(Numbered(12), "line 6\n", "line 6 ")},
        DiffCase{"LinesAdded", Numbered(12), Replaced(Numbered(12), "line 6\n", "six\nand more\n")},
        DiffCase{"EverythingGone", "abc\n", ""},
        DiffCase{"DeepInABigFile", Numbered(3000), Replaced(Numbered(3000), "line 1500\n", "LINE 1500\n")},
        DiffCase{"LineBreakJoinedBeforeSameEnd", "a\nb\nc\nd\n", "a\nbXc\nd\n"},
        DiffCase{"EndsAlikeLinesDiffer", "x\nsame end\n", "yy\nsame end\n"},
        // A line more near the start shifts the later hunks instead of making the rest one.
        DiffCase{"ShiftedRanges", Numbered(10000),
                 Replaced(Replaced(Numbered(10000), "line 10\n", "ten\nand more\n"), "line 9000\n", "x\n")},
        DiffCase{"LinesGoneThenChanged", Numbered(60),
                 Replaced(Replaced(Numbered(60), "line 5\nline 6\nline 7\n", ""), "line 40\n", "forty\n")},
        // Lines that look like a diff's own headers are lines like any other.
        DiffCase{"HeaderLikeLines", "-- a\n++ b\n@@ c\n--- d\n+++ e\n", "-- A\n++ b\n@@ C\n--- d\n+++ E\nnew\n"},
        DiffCase{"RepeatedLinesMoved", "x\ny\nx\ny\nx\nz\n", "y\nx\ny\nz\nx\n"},
        DiffCase{"CrOnly", "a\rb\rc\r", "a\rB\rc\r"},
        DiffCase{"LastLineBreakLost", "a\nb\n", "a\nb"},
        DiffCase{"FromNothing", "", "new\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// The headers' names as git writes them, held against git's own output for the same names.
TEST(UnifiedDiff, NamesAsGitQuotesThem)
{
    const std::vector<std::string> names = {"plain.txt",        "with space.txt",  "tab\there.txt", "new\nline.txt",
                                            "gbk\xc4\xe3.txt",  "\xe4\xb8\xad.txt", "quote\"back\\.txt",
                                            "del\x7f.txt",       "bell\a.txt",      "sp ace\tand tab"};
    for (const std::string &name : names) {
        TempTree t;
        t.write("a/" + name, "old\n");
        t.write("b/" + name, "new\n");
        const std::string git = Shell("cd " + t.root() +
                                      " && HOME=. GIT_CONFIG_NOSYSTEM=1 git -c core.quotepath=true diff --no-index "
                                      "--no-prefix --no-color --no-ext-diff -- 'a/" +
                                      name + "' 'b/" + name + "'");
        const std::size_t from = git.find("--- "), to = git.find("@@");
        ASSERT_NE(from, std::string::npos) << name;
        const std::string ours = UnifiedDiff("old\n", "new\n", "a/" + name, "b/" + name);
        EXPECT_EQ(ours.substr(0, ours.find("@@")), git.substr(from, to - from)) << name;
    }
}

// So many edits between lines both texts hold that the search gives up: the stretch between is
// then changed whole, and the diff still turns the old bytes into the new ones.
TEST(UnifiedDiff, TooManyEditsStillGiveAPatchThatApplies)
{
    std::string before, after;
    for (int i = 0; i < 3000; ++i) {
        before += "x\ny\n";
        after += i % 2 ? "y\n" : "y\ny\ny\n";
    }
    TempTree t;
    t.write("a/f.txt", before);
    const std::string diff = UnifiedDiff("head\n" + before + "tail\n", "head\n" + after + "tail\n", "a/f.txt",
                                         "b/f.txt");
    t.write("a/f.txt", "head\n" + before + "tail\n");
    t.write("patch.diff", diff);
    Shell("cd " + t.path("a") + " && patch -s -p1 < ../patch.diff");
    EXPECT_EQ(t.read("a/f.txt"), "head\n" + after + "tail\n");
}

TEST(UnifiedDiff, EqualTextsGiveNothing) { EXPECT_EQ(UnifiedDiff("a\nb", "a\nb", "a/x", "b/x"), ""); }

}  // namespace
