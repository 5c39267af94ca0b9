// What grep and rg users bring to quandrel-cli: find's exit status, the one-letter options, -l,
// colour on a terminal only, the text to find read from a file or standard input, and a --help
// that says which command takes which option.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "cli/tests/CliSupport.h"
#include "jobs/tests/TestSupport.h"

#ifndef QUANDREL_CLI
#error "QUANDREL_CLI must name the quandrel-cli binary"
#endif

namespace quandrel::test {
namespace {

// quandrel-cli with its standard output on a terminal: run inside `script`, which gives it a
// pseudo-terminal and copies what it writes there to script's own output (a file here).
Outcome CliOnTerminal(const std::vector<std::string> &args)
{
    TempTree scratch;
    std::string command = "'" QUANDREL_CLI "'";
    for (const std::string &a : args)
        command += " '" + a + "'";
    const std::string outPath = scratch.path("stdout");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open("/dev/null", O_WRONLY), 2);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::setenv("TERM", "xterm", 1);
        ::setenv("XDG_CONFIG_HOME", scratch.root().c_str(), 1);
        ::setenv("XDG_STATE_HOME", scratch.root().c_str(), 1);
        ::execlp("script", "script", "-q", "-e", "-c", command.c_str(), "/dev/null", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch.read("stdout"), {}};
}

bool HasEscape(const std::string &s) { return s.find('\x1b') != std::string::npos; }

// A tree with a match in a.txt only; b.txt holds other text.
struct Tree {
    TempTree t;
    Tree()
    {
        t.write("a.txt", "one Word here\n");
        t.write("b.txt", "nothing\n");
    }
};

// Find's status as grep's: 0 something listed, 1 nothing, 2 a failed row or a refusal. A file
// that starts with a UTF-16 mark but holds a lone surrogate is listed as failed.
struct FindStatusCase {
    const char *name;
    std::vector<std::string> files;  // names; "bad" gets the broken UTF-16 content
    std::vector<std::string> args;   // after "find --folder ROOT"
    int status;
};

class CliFindStatus : public ::testing::TestWithParam<FindStatusCase> { };

TEST_P(CliFindStatus, AsGrep)
{
    const FindStatusCase &c = GetParam();
    TempTree t;
    for (const std::string &name : c.files)
        t.write(name, name == "bad.txt" ? std::string("\xFF\xFEw\0\x00\xD8", 6) : "a word\n");
    std::vector<std::string> args{"find", "--folder", t.root()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = RunCli(args);
    EXPECT_EQ(r.code, c.status) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliFindStatus,
    ::testing::Values(FindStatusCase{"Matched", {"a.txt"}, {"--find", "word"}, 0},
                      FindStatusCase{"NothingMatched", {"a.txt"}, {"--find", "absent"}, 1},
                      FindStatusCase{"NothingMatchedLines", {"a.txt"}, {"--find", "absent", "--lines"}, 1},
                      FindStatusCase{"NothingMatchedPaths", {"a.txt"}, {"--find", "absent", "-l"}, 1},
                      FindStatusCase{"NoFileOfTheFormat", {"a.txt"}, {"--find", "word", "--format", "*.doc"}, 1},
                      FindStatusCase{"EmptyFindListsEveryFile", {"a.txt"}, {}, 0},
                      FindStatusCase{"MatchedAndAFailedRow", {"a.txt", "bad.txt"}, {"--find", "word"}, 2},
                      FindStatusCase{"FailedRowOnlyWithLines", {"bad.txt"}, {"--find", "word", "-n"}, 2},
                      FindStatusCase{"Refused", {"a.txt"}, {"--find", "word", "--format", "txt"}, 2}),
    [](const auto &info) { return info.param.name; });

// Replace keeps its codes: a run that replaced nothing is no failure.
TEST(CliHabits, ReplaceThatChangesNothingStillExitsZero)
{
    Tree tree;
    const Outcome r = RunCli({"replace", "--folder", tree.t.root(), "--find", "absent", "--replace", "x"});
    EXPECT_EQ(r.code, 0) << r.err;
}

// Each letter gives exactly what its long name gives, bundled or not.
TEST(CliHabits, ShortOptionsMeanTheirLongNames)
{
    Tree tree;
    const std::string root = tree.t.root();
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> pairs = {
        {{"-s"}, {"--case"}},        {{"-i"}, {"--ignore-case"}},
        {{"-n"}, {"--lines"}},       {{"-sn"}, {"--case", "--lines"}},
        {{"-i", "-n"}, {"--lines"}},
    };
    for (const auto &[shortForm, longForm] : pairs) {
        for (const char *text : {"word", "Word"}) {
            std::vector<std::string> a{"find", "--folder", root, "--find", text}, b = a;
            a.insert(a.end(), shortForm.begin(), shortForm.end());
            b.insert(b.end(), longForm.begin(), longForm.end());
            const Outcome ra = RunCli(a), rb = RunCli(b);
            EXPECT_EQ(ra.code, rb.code) << shortForm[0] << " " << text << ra.err;
            EXPECT_EQ(ra.out, rb.out) << shortForm[0] << " " << text;
            EXPECT_NE(ra.code, 2) << ra.err;
        }
    }
    // -s matches case: "word" is not in a.txt, which holds "Word"; without it, it is.
    EXPECT_EQ(RunCli({"find", "--folder", root, "--find", "word", "-s"}).code, 1);
    EXPECT_EQ(RunCli({"find", "--folder", root, "--find", "word", "-i"}).code, 0);
    EXPECT_EQ(RunCli({"find", "--folder", root, "--find", "word", "-n"}).out, root + "a.txt:1:one Word here\n");
}

TEST(CliHabits, ShortOptionsRefusedOrTakenAsValues)
{
    Tree tree;
    const std::string root = tree.t.root();
    const Outcome both = RunCli({"find", "--folder", root, "--find", "w", "-s", "-i"});
    EXPECT_EQ(both.code, 2);
    EXPECT_NE(both.err.find("ask for opposite things"), std::string::npos) << both.err;
    const Outcome twice = RunCli({"find", "--folder", root, "--find", "w", "-s", "--case"});
    EXPECT_EQ(twice.code, 2);
    EXPECT_NE(twice.err.find("--case is given more than once"), std::string::npos) << twice.err;
    EXPECT_EQ(RunCli({"find", "--folder", root, "-x"}).code, 2);
    EXPECT_EQ(RunCli({"find", "--folder", root, "-sx"}).code, 2);
    EXPECT_EQ(RunCli({"restore", "--folder", root, "-s"}).code, 2);  // restore has no case
    // The value of --find is never an option, whatever it looks like.
    tree.t.write("dash.txt", "a -s b\n");
    const Outcome value = RunCli({"find", "--folder", root, "--find", "-s", "-l"});
    EXPECT_EQ(value.code, 0) << value.err;
    EXPECT_EQ(value.out, root + "dash.txt\n");
}

// -l lists the true paths of the files found, one a line or NUL-terminated with --null, and
// --only takes that list back: the Replace changes exactly those files.
TEST(CliHabits, PathsOnlyGoBackIntoOnly)
{
    TempTree t;
    t.write("a.txt", "x word\n");
    t.write("line\nbreak.txt", "word\n");
    t.write("none.txt", "x\n");
    const Outcome lines = RunCli({"find", "--folder", t.root(), "--find", "word", "-l"});
    EXPECT_EQ(lines.code, 0) << lines.err;
    std::vector<std::string> listed;
    std::istringstream in(lines.out);
    for (std::string l; std::getline(in, l);)
        listed.push_back(l);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{t.root() + "a.txt", t.root() + "line", "break.txt"}));

    const Outcome nul = RunCli({"find", "--folder", t.root(), "--find", "word", "-l", "--null"});
    EXPECT_EQ(nul.code, 0) << nul.err;
    EXPECT_EQ(std::count(nul.out.begin(), nul.out.end(), '\0'), 2) << nul.out;
    EXPECT_EQ(nul.out.back(), '\0');
    const Outcome back = RunCliWithInput(
        {"replace", "--folder", t.root(), "--find", "word", "--replace", "W", "--only", "-", "--null"}, nul.out);
    EXPECT_EQ(back.code, 0) << back.err;
    EXPECT_EQ(t.read("a.txt"), "x W\n");
    EXPECT_EQ(t.read("line\nbreak.txt"), "W\n");
    EXPECT_EQ(t.read("none.txt"), "x\n");

    for (const char *other : {"--lines", "--count", "--json"}) {
        const Outcome r = RunCli({"find", "--folder", t.root(), "--find", "W", "-l", other});
        EXPECT_EQ(r.code, 2) << other;
        EXPECT_EQ(r.out, "") << other;
    }
}

// Colour only where a person reads: on a terminal, or when asked for. Rows stay plain.
TEST(CliHabits, ColourOnlyOnATerminal)
{
    Tree tree;
    const std::string root = tree.t.root();
    const std::vector<std::string> lines{"find", "--folder", root, "--find", "word", "--lines"};
    const Outcome onTerminal = CliOnTerminal(lines);
    ASSERT_EQ(onTerminal.code, 0) << onTerminal.out;
    // Path magenta, line number green, the match (in the file's own case) bold red.
    EXPECT_NE(onTerminal.out.find("\x1b[35m" + root + "a.txt\x1b[0m:"), std::string::npos) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find("\x1b[32m1\x1b[0m:"), std::string::npos) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find("one \x1b[0m\x1b[1m\x1b[31mWord\x1b[0m here"), std::string::npos) << onTerminal.out;

    std::vector<std::string> never = lines;
    never.push_back("--color=never");
    EXPECT_FALSE(HasEscape(CliOnTerminal(never).out));
    std::vector<std::string> rows{"find", "--folder", root, "--find", "word"};
    const Outcome plainRows = CliOnTerminal(rows);
    EXPECT_NE(plainRows.out.find("a.txt"), std::string::npos) << plainRows.out;
    EXPECT_FALSE(HasEscape(plainRows.out)) << plainRows.out;

    EXPECT_FALSE(HasEscape(RunCli(lines).out));  // a pipe or a file: auto is plain
    std::vector<std::string> always = lines;
    always.push_back("--color=always");
    EXPECT_TRUE(HasEscape(RunCli(always).out));
    always.back() = "--color=sometimes";
    EXPECT_EQ(RunCli(always).code, 2);
}

struct FindFileCase {
    const char *name;
    std::string content;
    int status;  // 0: found in a.txt; 1: found nothing; 2: refused
};

class CliFindFile : public ::testing::TestWithParam<FindFileCase> { };

// The same text through a file and through standard input.
TEST_P(CliFindFile, OneFinalLineBreakDropped)
{
    const FindFileCase &c = GetParam();
    Tree tree;
    TempTree outside;  // not in the folder searched
    const std::string file = outside.write("find.text", c.content);
    const Outcome fromFile = RunCli({"find", "--folder", tree.t.root(), "--find-file", file, "-l"});
    const Outcome fromInput = RunCliWithInput({"find", "--folder", tree.t.root(), "--find-file", "-", "-l"}, c.content);
    for (const Outcome &r : {fromFile, fromInput}) {
        EXPECT_EQ(r.code, c.status) << r.err;
        EXPECT_EQ(r.out, c.status == 0 ? tree.t.root() + "a.txt\n" : "");
        if (c.status == 2) {
            EXPECT_NE(r.err.find("cannot hold a line break"), std::string::npos) << r.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliFindFile,
                         ::testing::Values(FindFileCase{"NoLineBreak", "Word here", 0},
                                           FindFileCase{"FinalLineFeed", "Word here\n", 0},
                                           FindFileCase{"FinalCrLf", "Word here\r\n", 0},
                                           FindFileCase{"TwoFinalLineBreaks", "Word here\n\n", 2},
                                           FindFileCase{"LineBreakInside", "one\nWord", 2},
                                           FindFileCase{"CarriageReturnLeft", "Word\r", 2},
                                           FindFileCase{"NotInAnyFile", "absent\n", 1}),
                         [](const auto &info) { return info.param.name; });

TEST(CliHabits, FindFileRefusals)
{
    Tree tree;
    const std::string root = tree.t.root();
    TempTree outside;
    const std::string list = outside.write("list", root + "a.txt\n");
    const std::vector<std::pair<std::vector<std::string>, const char *>> cases = {
        {{"find", "--folder", root, "--find-file", "-", "--only", "-"}, "would both read standard input"},
        {{"find", "--folder", root, "--find-file", "-", "--find", "x"}, "give one"},
        {{"find", "--folder", root, "--find-file", root + "missing"}, "--find-file: "},
        {{"restore", "--folder", root, "--find-file", "-"}, "has no meaning for restore"},
    };
    for (const auto &[args, message] : cases) {
        const Outcome r = RunCliWithInput(args, "Word\n");
        EXPECT_EQ(r.code, 2) << args.back();
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    // One option reading standard input with the other reading a file is fine, and a Replace
    // takes its text the same way.
    const Outcome mixed = RunCliWithInput(
        {"replace", "--folder", root, "--find-file", "-", "--only", list, "--replace", "Text"}, "Word\n");
    EXPECT_EQ(mixed.code, 0) << mixed.err;
    EXPECT_EQ(tree.t.read("a.txt"), "one Text here\n");
}

// --help names, for each option, the commands that take it: each of them does, and every
// other command refuses it as having no meaning there.
TEST(CliHabits, HelpSaysWhichCommandTakesWhichOption)
{
    const Outcome help = RunCli({"--help"});
    ASSERT_EQ(help.code, 0);
    const std::set<std::string> commands{"replace", "find", "restore", "runs", "undo"};
    // "  -s, --case         replace, find: ..." or "  --encoding auto|NAME\n      replace, find: ..."
    const std::regex entry(
        R"(\n  (?:-\w, )?(--[a-z-]+)(=?[A-Z|a-z]*| [A-Z|a-z]+)?(?: +|\n +)([a-z, ]+?)( with [^:]*)?:)");
    std::map<std::string, std::set<std::string>> takes;
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), entry); it != std::sregex_iterator(); ++it) {
        std::set<std::string> named;
        std::istringstream words((*it)[3].str());
        for (std::string w; std::getline(words, w, ',');) {
            w.erase(0, w.find_first_not_of(' '));
            if (w == "all")
                named = commands;
            else if (w == "all but runs")
                named = {"replace", "find", "restore", "undo"};
            else
                named.insert(w);
        }
        takes[(*it)[1]] = named;
    }
    for (const char *option : {"--subfolders", "--only", "--case", "--lines", "--json", "--find-file", "--color",
                               "--files-with-matches", "--legacy", "--threads", "--null"})
        EXPECT_TRUE(takes.count(option)) << option << " not found in --help";
    for (const auto &[option, named] : takes) {
        for (const std::string &command : commands) {
            EXPECT_TRUE(named.empty() || std::includes(commands.begin(), commands.end(), named.begin(), named.end()))
                << option;
            const bool value =
                option == "--color"
                    ? false
                    : std::set<std::string>{"--folder", "--format",  "--find", "--replace",   "--encoding",
                                            "--legacy", "--threads", "--only", "--find-file", "--exclude"}
                          .count(option);
            std::vector<std::string> args{command, option == "--color" ? "--color=never" : option};
            if (value)
                args.push_back(option == "--threads" ? "1" : option == "--legacy" ? "GBK" : "/nonexistent");
            const Outcome r = RunCli(args);
            const bool refused = r.err.find(" has no meaning for " + command) != std::string::npos;
            EXPECT_EQ(refused, named.count(command) == 0) << command << " " << option << ": " << r.err;
        }
    }
}

}  // namespace
}  // namespace quandrel::test
