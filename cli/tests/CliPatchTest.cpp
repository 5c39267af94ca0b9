// replace --preview against the standard tools: over a fixture of awkward names and contents,
// the diff applied by `git apply` and by `patch -p1` gives byte for byte the Replace's own tree,
// its hunks are about as many lines as `diff -u -a` prints, and the JSON changes keep lines that
// look like a diff's own headers.
#include <filesystem>
#include <map>

#include "Shell.h"
#include "cli/tests/CliSupport.h"

namespace quandrel::test {
namespace {

std::string Numbered(int n, const std::string &end = "\n")
{
    std::string s;
    for (int i = 1; i <= n; ++i)
        s += (i % 50 == 7 ? "grow shrink a " : "line ") + std::to_string(i) + end;
    return s;
}

const char *const kUtf16 = "utf16 le.txt";

void Fill(const TempTree &t, const std::string &top)
{
    const std::string p = top + "/";
    t.write(p + "with space.txt", "grow a\n-- sig\n++ plus\n@@ at\nshrink\nend");
    t.write(p + "tab\there.txt", Numbered(400));
    t.write(p + "new\nline.txt", "a\nshrink\nend\n");
    t.write(p + "gbk \xc4\xe3\xba\xc3.txt", "\xc4\xe3\xba\xc3 a\n\x81\x61 grow\nend");
    t.write(p + "sub dir/crlf.txt", Numbered(30, "\r\n") + "-- a\r\n++ a\r\n@@ a\r\nend");
    t.write(p + "sub dir/cr.txt", "a\rgrow\rshrink\rend\r");
    t.write(p + "headers.txt", "--- a\n+++ a\n@@ -1 +1 @@\n-- shrink\n++ grow\nend\n");
    t.write(p + "no change.txt", "nothing here\n");
    // UTF-16 LE with its BOM: "a grow\nend\n".
    std::string wide = "\xff\xfe";
    for (const char c : std::string("a grow\nshrink\nend\n"))
        wide += std::string(1, c) + '\0';
    t.write(p + kUtf16, wide);
}

// Lines of a unified diff's hunks (context, removed, added), over all its files; headers: the
// header lines to leave out.
std::size_t HunkLines(const std::string &diff, std::size_t headers)
{
    std::size_t n = 0;
    for (std::size_t at = 0; at < diff.size(); at = diff.find('\n', at) + 1) {
        const char c = diff[at];
        n += c == ' ' || c == '-' || c == '+' ? 1 : 0;
        if (diff.find('\n', at) == std::string::npos)
            break;
    }
    return n - headers;
}

std::string Quoted(const std::string &path) { return "'" + path + "'"; }  // the fixture's names hold no '

struct Rule {
    const char *name;
    std::vector<std::string> args;  // find and replace
};

class Patches : public ::testing::TestWithParam<Rule> { };

TEST_P(Patches, GitApplyAndPatchGiveTheReplacesBytes)
{
    TempTree t;
    for (const char *top : {"orig", "git", "patch", "replaced"})
        Fill(t, top);
    std::vector<std::string> args{"replace", "--folder", t.path("patch"), "--subfolders"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    args.push_back("--preview");
    const Outcome preview = RunCli(args);
    ASSERT_EQ(preview.code, 0) << preview.err;
    args[2] = t.path("replaced");
    args.pop_back();
    const Outcome replace = RunCli(args);
    ASSERT_EQ(replace.code, 0) << replace.err;
    const auto orig = FilesBelow(t.path("orig")), replaced = FilesBelow(t.path("replaced"));
    ASSERT_NE(orig, replaced);

    t.write("change.diff", preview.out);
    EXPECT_EQ(std::system(("cd " + Quoted(t.path("patch")) + " && patch -s -p1 < ../change.diff").c_str()), 0);
    EXPECT_EQ(FilesBelow(t.path("patch")), replaced) << preview.out;
    // git takes no patch of UTF-16 text: that file is left out.
    EXPECT_EQ(std::system(("cd " + Quoted(t.path("git")) +
                           " && HOME=. GIT_CONFIG_NOSYSTEM=1 git apply -p1 '--exclude=" + kUtf16 + "' ../change.diff")
                              .c_str()),
              0);
    auto viaGit = FilesBelow(t.path("git")), expected = replaced;
    viaGit.erase(kUtf16);
    expected.erase(kUtf16);
    EXPECT_EQ(viaGit, expected) << preview.out;

    // As many hunk lines as diff -u -a prints, give or take a tenth.
    std::size_t theirs = 0, changed = 0;
    for (const auto &[name, bytes] : replaced) {
        if (orig.at(name) == bytes)
            continue;
        ++changed;
        const std::string out =
            Shell("diff -u -a " + Quoted(t.path("orig/" + name)) + " " + Quoted(t.path("replaced/" + name)));
        theirs += HunkLines(out.substr(out.find("\n@@")), 0);
    }
    const std::size_t ours = HunkLines(preview.out, 2 * changed);
    EXPECT_LE(ours * 10, theirs * 11) << ours << " hunk lines, diff -u -a " << theirs << "\n" << preview.out;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Patches,
    ::testing::Values(Rule{"SameLineCount", {"--find", "a", "--replace", "[中]"}},
                      Rule{"LinesGrow", {"--regex", "--find", "grow", "--replace", "one\\ntwo"}},
                      Rule{"LinesShrink", {"--regex", "--find", "shrink\\r?\\n", "--replace", ""}},
                      Rule{"LastLineEndLost", {"--regex", "--find", "(end)\\r?\\n\\z", "--replace", "$1"}},
                      Rule{"LastLineEndGained", {"--regex", "--find", "end\\z", "--replace", "END\\n"}},
                      Rule{"HeaderLikeLinesChange", {"--regex", "--find", "^(--|\\+\\+|@@) ", "--replace", "$1! "}}),
    [](const auto &info) { return std::string(info.param.name); });

// The JSON changes come from the hunks themselves: lines that begin like a diff's headers are
// changes like any other, and a line count that changes shifts nothing after it.
TEST(PreviewJson, ChangesKeepHeaderLikeLines)
{
    TempTree t;
    t.write("f.txt", "-- a\n++ a\n@@ a\nkeep\nb\n");
    const Outcome r = RunCli(
        {"replace", "--folder", t.root(), "--regex", "--find", "a\\n", "--replace", "A\\n", "--preview", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char *change :
         {R"({"line":1,"before":"-- a","after":"-- A"})", R"({"line":2,"before":"++ a","after":"++ A"})",
          R"({"line":3,"before":"@@ a","after":"@@ A"})"})
        EXPECT_NE(r.out.find(change), std::string::npos) << change << "\n" << r.out;
    EXPECT_EQ(r.out.find("keep"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quandrel::test
