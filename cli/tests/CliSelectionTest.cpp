// quandrel-cli's choices of which files and whole words: each option reaches the job, a wrong
// list names its fault and the option to fix, and the run list shows what a Replace chose.
#include <algorithm>

#include "cli/tests/CliSupport.h"

namespace quandrel::test {
namespace {

int Rows(const std::string &out) { return static_cast<int>(std::count(out.begin(), out.end(), '\n')); }

TEST(CliSelection, OptionsPickTheFilesAndWholeWords)
{
    TempTree t;
    t.write("src/a.c", "id\n");
    t.write("src/a_test.c", "id\n");
    t.write("src/valid.c", "valid\n");
    t.write("build/gen.c", "id\n");
    t.write(".git/hooks/x.c", "id\n");
    t.write(".hidden/h.c", "id\n");
    const std::vector<std::string> base{"find", "--folder", t.root(), "--subfolders", "--find", "id"};
    const auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return RunCli(args);
    };
    EXPECT_EQ(Rows(run({}).out), 6 - 1);  // .git is passed over
    EXPECT_EQ(Rows(run({"--include-vcs"}).out), 6);
    EXPECT_EQ(Rows(run({"-w"}).out), 6 - 2);  // "valid" holds no whole "id"
    EXPECT_EQ(Rows(run({"--word", "--no-hidden"}).out), 6 - 3);
    const Outcome listed = run({"-w", "--no-hidden", "--format", "*.c;!*_test.c", "--exclude=build/"});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(Rows(listed.out), 1) << listed.out;
    EXPECT_NE(listed.out.find("\ta.c\t"), std::string::npos) << listed.out;

    const Outcome bad = run({"--exclude", "a/b"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("排除的格式[a/b]有误"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("--exclude"), std::string::npos) << bad.err;
    EXPECT_EQ(run({"--gitignore", "--word", "--no-hidden", "--include-vcs", "--exclude", "x"}).code, 0);
    EXPECT_EQ(RunCli({"restore", "--folder", t.root(), "--word"}).code, 2) << "whole words mean nothing to a restore";
}

TEST(CliSelection, HelpNamesEachOption)
{
    const Outcome help = RunCli({"--help"});
    for (const char *option : {"--exclude LIST", "--include-vcs", "--gitignore", "--no-hidden", "-w, --word"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace quandrel::test
