// git's ignore rules against git itself: the files a walk with the rules takes must be the
// files `git ls-files -co --exclude-standard` lists, on a repository with nothing committed.
#include <unistd.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "Shell.h"
#include "TestSupport.h"
#include "jobs/GitIgnore.h"
#include "jobs/Selection.h"
#include "jobs/Walk.h"

namespace quandrel::test {
namespace {

using Set = std::set<std::string>;

// Records each file the walk takes as its path with the root's length cut off, and each failure as
// "path: why", so the set can be compared with git's listing; the tests pass folders ending in
// "/", which makes "sub/x.o" come out exactly as git prints it.
class Collect final : public detail::WalkVisitor {
public:
    explicit Collect(std::string root) : m_root(std::move(root)) { }
    void Folder(const std::string &) override { }
    void File(const std::string &path, const std::string &) override { files.insert(path.substr(m_root.size())); }
    void Failed(const std::string &path, const std::string &why) override { failed.push_back(path + ": " + why); }
    Set files;
    std::vector<std::string> failed;

private:
    std::string m_root;
};

// Single quotes keep spaces and non-ASCII bytes in a folder name together as one shell word.
std::string Quoted(const std::string &s) { return "'" + s + "'"; }

// Each test gets a fresh tree holding a home folder and a repository, and git is run with that
// home, its XDG folder and no system config, so git and the walk see only the rules written here.
class GitIgnoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = tree.mkdir("home") + "/";
        repo = tree.mkdir("repo") + "/";
        // The Selection is given the same home and XDG folder that Git passes to git, so both look
        // for the user's excludes file in the same place.
        env = GitEnvironment{home, home + ".xdg", false};
        // A quiet init prints nothing, so any output means git failed, and the assertion in SetUp
        // stops the test.
        ASSERT_EQ(Git(repo, "init -q"), "");
        // One rule per form: negation, anchoring, folder-only, "**", bracket classes, escaped
        // trailing space, escaped "#" and "!", unescaped trailing spaces, a non-ASCII name, and
        // "unclosed[", which AMalformedOrUnreadableRulesFileGetsARow expects to be reported.
        Write(".gitignore", "# a comment\n*.log\n!keep.log\n/top-only.txt\nbuild/\ndoc/**/*.pdf\na/**/b\n"
                            "[[:digit:]]*.tmp\n{x,y}.brace\ntrailing\\ \nsp ace.txt\n\\#hash\n"
                            "gbk-\xd6\xd0.txt\nfoo/*\n!foo/bar\nnested-dir/\n**/logs\n\\!bang\nend-spaces   \n"
                            "unclosed[\n");
        // Most rules get a file they match and a near miss they must not match, such as the two
        // names that differ only in their last non-ASCII byte, or "a/bb" beside "a/b".
        for (const char *f : {"keep.log",
                              "x.log",
                              "UP.LOG",
                              "top-only.txt",
                              "sub/top-only.txt",
                              "build/a.txt",
                              "src/build/b.txt",
                              "doc/a.pdf",
                              "doc/x/y/z.pdf",
                              "doc/readme.txt",
                              "a/b",
                              "a/x/y/b",
                              "a/bb",
                              "1.tmp",
                              "x1.tmp",
                              "x.brace",
                              "{x,y}.brace",
                              "trailing ",
                              "trailing",
                              "sp ace.txt",
                              "#hash",
                              "gbk-\xd6\xd0.txt",
                              "gbk-\xd6\xd1.txt",
                              "foo/bar",
                              "foo/baz",
                              "foo/qux/deep.txt",
                              "nested-dir/f.txt",
                              "other/nested-dir",
                              "logs/l.txt",
                              "sub/logs/l.txt",
                              "!bang",
                              "end-spaces",
                              "unclosed[",
                              "with space/in file.txt",
                              "excluded-by-info.txt",
                              "sub/excluded-by-info.txt",
                              "a.glob",
                              "sub/b.glob",
                              "anchored-global.txt",
                              "sub/anchored-global.txt",
                              "sub/important.log",
                              "sub/x.o",
                              "sub/local.txt",
                              "sub/k/local.txt",
                              "sub/deep/f.txt",
                              "sub/inner/a.inner",
                              "sub/inner/keep.o",
                              "sub/inner/other.o",
                              "sub/inner/plain.txt",
                              "\xce\xc4/\xd6\xd0.c"})
            Write(f, "x\n");
        // This level re-includes important.log, which the root's *.log ignores, and anchors
        // /local.txt so that sub/local.txt is ignored but sub/k/local.txt is not.
        Write("sub/.gitignore", "!important.log\n*.o\n/local.txt\ndeep/\n");
        // This rules file starts with a byte-order mark and ends its lines with CR LF; the walk
        // must read its rules as git does despite both.
        Write("sub/inner/.gitignore", "\xEF\xBB\xBF*.inner\r\n!keep.o\n");
        // The repository's own exclude file applies at every depth, so both excluded-by-info.txt
        // files are expected to be dropped.
        Write(".git/info/exclude", "excluded-by-info.txt\n");
    }

    void Write(const std::string &relative, const std::string &bytes) { tree.write("repo/" + relative, bytes); }

    std::string Git(const std::string &folder, const std::string &args) const
    {
        // With stderr merged into the output, a git error shows up in the text the caller checks.
        return Shell("cd " + Quoted(folder) + " && HOME=" + Quoted(home) +
                     " XDG_CONFIG_HOME=" + Quoted(env.xdgConfigHome) + " GIT_CONFIG_NOSYSTEM=1 git " + args + " 2>&1");
    }

    Set GitListing(const std::string &folder) const
    {
        // Here -c and -o list tracked and untracked files, --exclude-standard applies every ignore
        // source, and -z separates names with NUL so that names with spaces or odd bytes come back
        // unquoted, relative to the folder git was run in.
        const std::string out = Git(folder, "ls-files -co --exclude-standard -z");
        Set files;
        // When no NUL follows, find gives npos, so substr takes the rest and from jumps to the
        // end; empty output gives an empty set.
        for (std::size_t from = 0; from < out.size();) {
            const std::size_t end = out.find('\0', from);
            files.insert(out.substr(from, end - from));
            from = end == std::string::npos ? out.size() : end + 1;
        }
        return files;
    }

    Collect OurListing(const std::string &folder) const
    {
        SelectOptions options;
        options.gitignore = true;
        // Default Encodings and the fixture's environment; the walk below starts at the given
        // folder, not at the repository root.
        const Selection selection(options, folder, Encodings(), env);
        Collect collect(folder);
        detail::WalkTree(folder, true, collect, &selection);
        return collect;
    }

    TempTree tree;
    std::string home, repo;
    GitEnvironment env;
};

TEST_F(GitIgnoreTest, ListsWhatGitLists)
{
    // The user's excludes file where git looks by default, then where core.excludesFile names it.
    const std::string globalRules = "*.glob\n/anchored-global.txt\n";
    tree.write("home/.xdg/git/ignore", globalRules);
    // The first pass uses the default XDG location; the second deletes that file and names a copy
    // through core.excludesFile, written with "~/" and a trailing "; ours" comment that must both
    // be handled.
    for (const bool configured : {false, true}) {
        if (configured) {
            std::filesystem::remove(home + ".xdg/git/ignore");
            tree.write("home/my-ignore", globalRules);
            tree.write("home/.gitconfig", "[user]\n\tname = t\n[core]\n\texcludesFile = \"~/my-ignore\" ; ours\n");
        }
        // Walks started below the repository root must still apply the rules of every .gitignore
        // above them.
        for (const std::string below : {"", "sub/", "sub/inner/", "doc/", "\xce\xc4/"}) {
            SCOPED_TRACE("excludes file " + std::string(configured ? "configured" : "default") + ", folder [" + below +
                         "]");
            const Set expected = GitListing(repo + below);
            // A non-empty listing keeps the comparison from passing when both sides come out
            // empty.
            ASSERT_FALSE(expected.empty());
            const Collect ours = OurListing(repo + below);
            EXPECT_EQ(ours.files, expected);
        }
    }
}

TEST_F(GitIgnoreTest, AFolderBelowAnIgnoredOneTakesNothing)
{
    // A walk started inside the ignored build folder must take nothing, just as git lists nothing
    // there.
    const Collect ours = OurListing(repo + "build/");
    EXPECT_TRUE(ours.files.empty());
    EXPECT_EQ(GitListing(repo + "build/"), Set{});
}

TEST_F(GitIgnoreTest, AMalformedOrUnreadableRulesFileGetsARow)
{
    const Collect ours = OurListing(repo);
    ASSERT_EQ(ours.failed.size(), 1u);
    EXPECT_EQ(ours.failed[0],
              repo + ".gitignore: 忽略规则文件中的规则无效,不会匹配任何文件: [unclosed[] \"[\"没有对应的\"]\"");
    // As root the chmod below would not stop the read, so only the malformed rule can be checked.
    if (::geteuid() == 0)
        return;  // root reads any file: only the malformed rule can be shown
    ::chmod((repo + "sub/.gitignore").c_str(), 0);
    const Collect again = OurListing(repo);
    ASSERT_EQ(again.failed.size(), 2u);
    EXPECT_NE(again.failed[1].find(repo + "sub/.gitignore: 无法读取忽略规则文件,其中的规则未使用"), std::string::npos);
    EXPECT_TRUE(again.files.contains("sub/x.o")) << "its rules are not used, and the row says so";
}

TEST_F(GitIgnoreTest, OutsideARepositoryNothingIsIgnored)
{
    // The plain folder sits beside the repository, not inside it, so its .gitignore must have no
    // effect.
    tree.write("plain/.gitignore", "*.txt\n");
    tree.write("plain/a.txt", "x");
    const Collect ours = OurListing(tree.path("plain/"));
    EXPECT_EQ(ours.files, (Set{".gitignore", "a.txt"}));
}

// The index only narrows which rules an entry meets: with it, every entry is decided as by trying
// every rule from the last to the first, whatever the mix of names, endings, globs and negations.
TEST(GitIgnoreIndex, DecidesAsTryingEveryRule)
{
    const char *rules = "*.log\n!keep.log\nkeep.log\ncore\n!*.o\n*.o\n!x.o\n*~\n*.tar.gz\n!a.tar.gz\n"
                        "tmp*/\n/top\nsub/*.c\n*.[ch]\n!main.c\nbuild/\n.*\n!.gitignore\n";
    IgnoreLevel plain;
    plain.rules = ParseIgnoreRules(rules);
    // The copy is made before indexing, so both levels hold the same parsed rules and differ only
    // in the index.
    IgnoreLevel indexed = plain;
    IndexIgnoreRules(indexed);
    ASSERT_TRUE(indexed.indexed);
    const char *paths[] = {"a.log",   "keep.log", "sub/keep.log", "core",     "core.c",   "x.o",       "y.o",
                           "a~",      "a.tar.gz", "b.tar.gz",     "tar.gz",   "tmp1",     "top",       "sub/top",
                           "sub/a.c", "main.c",   "sub/main.c",   "b.h",      "build",    ".hidden",   ".gitignore",
                           "README",  "a.LOG",    "x.o.bak",      "dir/.env", "no.ext.c", "sub/x/a.c", "gz"};
    for (const char *path : paths) {
        for (bool folder : {false, true})
            EXPECT_EQ(GitIgnores(&indexed, path, folder), GitIgnores(&plain, path, folder))
                << path << (folder ? " (folder)" : "");
    }
}

}  // namespace
}  // namespace quandrel::test
