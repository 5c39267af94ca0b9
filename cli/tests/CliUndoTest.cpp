// quandrel-cli runs and undo, and a Replace killed (SIGKILL) or stopped (SIGINT) at any moment:
// undo of that run puts back every file it changed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <random>
#include <thread>

#include "TestSeed.h"
#include "TreeWatch.h"
#include "cli/tests/CliSupport.h"
#include "jobs/tests/TestSupport.h"

#ifndef QUANDREL_CLI
#error "QUANDREL_CLI must name the quandrel-cli binary"
#endif

namespace quandrel::test {
namespace {

// A quandrel-cli process with its settings and state in `home`, shared by every run of a test.
class CliHome {
public:
    // Forks a child that points its stdout and stderr at the given files, truncated so each run's
    // output starts empty, then hands the args to ExecCli with this home's root. The parent gets
    // the child's pid back at once, without waiting, so a caller can watch or signal the run while
    // it goes.
    pid_t Start(std::vector<std::string> args, const std::string &outPath, const std::string &errPath) const
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            ExecCli(std::move(args), home.root(), home.root());
        }
        return pid;
    }
    // Waits for the child that Start made, then reads its output back from the "out" and "err"
    // files in home. Each run overwrites those two files, so an Outcome holds only its own run's
    // output.
    Outcome Run(std::vector<std::string> args) const
    {
        Outcome r;
        int status = 0;
        ::waitpid(Start(std::move(args), home.path("out"), home.path("err")), &status, 0);
        // A child ended by a signal gives -1, so a kill is never read as an exit code such as 0.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = home.read("out");
        r.err = home.read("err");
        return r;
    }
    // Holds both the CLI's settings and state and the out/err files of every run, so runs made
    // through one CliHome see each other's records.
    TempTree home;
};

// Keeps only newline-terminated lines: "a\nb\n" gives {"a","b"}, "a\nb" gives {"a"}, and empty
// text gives no lines.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        out.push_back(text.substr(from, end - from));
    return out;
}

// One replace changes a.txt only. The run shows up as a single tab-separated line, undo restores
// the file, a second undo of the same ID finds nothing to do, and the run is then marked undone.
TEST(CliUndo, RunsListsTheRunAndUndoTakesItBackOnce)
{
    CliHome cli;
    TempTree t;
    t.write("a.txt", "alpha\n");
    t.write("b.txt", "none\n");
    ASSERT_EQ(cli.Run({"replace", "--folder", t.root(), "--find", "alpha", "--replace", "omega"}).code, 0);
    const Outcome runs = cli.Run({"runs"});
    ASSERT_EQ(runs.code, 0);
    const std::vector<std::string> lines = Lines(runs.out);
    ASSERT_EQ(lines.size(), 1u);
    // The run ID is the text before the first tab.
    const std::string id = lines[0].substr(0, lines[0].find('\t'));
    // After the ID come folder, find text, replace text, the count of changed files (1, since
    // b.txt has no match), then the status fields.
    EXPECT_NE(lines[0].find("\t" + t.root() + "\talpha\tomega\t1\t完成\t未撤销"), std::string::npos) << lines[0];

    // An unknown ID exits 2, which is kept apart from the 1 for nothing to do.
    EXPECT_EQ(cli.Run({"undo", "no-such-run"}).code, 2);
    const Outcome undo = cli.Run({"undo", id, "--json"});
    EXPECT_EQ(undo.code, 0) << undo.err;
    EXPECT_NE(undo.out.find("\"status\":\"完成\""), std::string::npos) << undo.out;
    EXPECT_EQ(t.read("a.txt"), "alpha\n");
    const Outcome again = cli.Run({"undo", id});
    EXPECT_EQ(again.code, 1) << "nothing to do";
    EXPECT_NE(again.err.find("该次替换已经撤销."), std::string::npos) << again.err;
    EXPECT_NE(cli.Run({"runs", "--json"}).out.find("\"undone\":true"), std::string::npos);
    // Without an ID, undo looks for a run still to undo; the only run is already undone, so it
    // exits 1.
    EXPECT_EQ(cli.Run({"undo"}).code, 1) << "no run left to undo";
}

// A preview records no run. A file edited after its replace is refused by undo: the run exits 1,
// says why on stdout, and leaves the edit in place.
TEST(CliUndo, APreviewMakesNoRunAndARefusedEditSaysWhy)
{
    CliHome cli;
    TempTree t;
    t.write("a.txt", "alpha\n");
    ASSERT_EQ(cli.Run({"replace", "--folder", t.root(), "--find", "alpha", "--replace", "omega", "--preview"}).code, 0);
    EXPECT_EQ(cli.Run({"runs"}).out, "");
    ASSERT_EQ(cli.Run({"replace", "--folder", t.root(), "--find", "alpha", "--replace", "omega"}).code, 0);
    t.write("a.txt", "omega, then edited\n");
    const Outcome undo = cli.Run({"undo"});
    EXPECT_EQ(undo.code, 1) << "a refused file is a failed row";
    EXPECT_NE(undo.out.find("文件在替换后已被修改,未撤销."), std::string::npos) << undo.out;
    EXPECT_EQ(t.read("a.txt"), "omega, then edited\n");
}

TEST(CliUndo, AnEmptyOrMalformedRunIdIsRefusedAndUndoesNothing)
{
    CliHome cli;
    TempTree t;
    t.write("a.txt", "alpha\n");
    ASSERT_EQ(cli.Run({"replace", "--folder", t.root(), "--find", "alpha", "--replace", "omega"}).code, 0);
    // Empty, parent-relative, dot-prefixed and slash-containing IDs must each exit 2, and none may
    // reach the stored run or change a.txt.
    for (const char *id : {"", "../runs", ".guard", "a/b"}) {
        const Outcome undo = cli.Run({"undo", id});
        EXPECT_EQ(undo.code, 2) << "'" << id << "'";
        EXPECT_NE(undo.err.find("no run ID"), std::string::npos) << undo.err;
    }
    EXPECT_EQ(t.read("a.txt"), "omega\n");
}

TEST(CliUndo, RunsCanBeDeletedAndAReplaceCanKeepNothing)
{
    CliHome cli;
    TempTree t;
    t.write("a.txt", "secret\n");
    // The runs store sits under the CLI's home, so the test can check its contents directly.
    const std::string runs = cli.home.path(".local/state/quandrel/runs");
    // Takes the ID column from "runs", one entry per listed run, in the listed order.
    const auto ids = [&] {
        std::vector<std::string> out;
        for (const std::string &line : Lines(cli.Run({"runs"}).out))
            out.push_back(line.substr(0, line.find('\t')));
        return out;
    };
    ASSERT_EQ(cli.Run({"replace", "--folder", t.root(), "--find", "secret", "--replace", "one"}).code, 0);
    ASSERT_EQ(cli.Run({"replace", "--folder", t.root(), "--find", "one", "--replace", "two"}).code, 0);
    std::vector<std::string> kept = ids();
    ASSERT_EQ(kept.size(), 2u);
    // Deleting needs an ID: none, or an unknown one, exits 2.
    EXPECT_EQ(cli.Run({"runs", "--delete"}).code, 2) << "the ID is needed";
    EXPECT_EQ(cli.Run({"runs", "--delete", "no-such-run"}).code, 2);
    EXPECT_EQ(cli.Run({"runs", "--delete", kept[0]}).code, 0);
    EXPECT_EQ(ids(), std::vector<std::string>{kept[1]});
    // Once its record is deleted, the run is unknown to undo as well.
    EXPECT_EQ(cli.Run({"undo", kept[0]}).code, 2);
    EXPECT_EQ(cli.Run({"runs", "--delete-all"}).code, 0);
    EXPECT_TRUE(ids().empty());
    // Nothing of the old text is left in the store, the trash included once it is emptied.
    ASSERT_EQ(cli.Run({"replace", "--folder", t.root(), "--find", "two", "--replace", "three", "--no-undo"}).code,
              0);
    EXPECT_EQ(t.read("a.txt"), "three\n");
    EXPECT_TRUE(ids().empty()) << "--no-undo keeps nothing";
    // The directory named after the second run's ID must be gone after --delete-all and a later
    // --no-undo run.
    EXPECT_FALSE(std::filesystem::exists(runs + "/" + kept[1]));
    EXPECT_NE(cli.Run({"--help"}).out.find("--no-undo"), std::string::npos);
}

// Enough files that a kill at a random moment is likely to land mid-run.
constexpr int kFiles = 600;

// Spreads files over seven directories: i = 9 gives "d2/f9.txt".
std::string Name(int i) { return "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt"; }
std::string Old(int i) { return "line " + std::to_string(i) + " alpha\n" + std::string(i % 50, 'x') + "\n"; }
std::string New(int i) { return "line " + std::to_string(i) + " omega\n" + std::string(i % 50, 'x') + "\n"; }

// Writes 600 matching files plus one file with no match, 601 regular files in all.
void WriteTree(const TempTree &t)
{
    for (int i = 0; i < kFiles; ++i)
        t.write(Name(i), Old(i));
    t.write("other.txt", "no match here\n");
}

// What a kill may leave besides the files: a backup that is still the unchanged file's own inode
// (killed between the backup and its record) and a named temporary (killed just before a rename,
// removed by the next Replace or Restore).
bool AllowedLeftover(const TempTree &t, const std::string &relative)
{
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    const std::string name = relative.substr(relative.rfind('/') + 1);
    // A prefix test: rfind from position 0 only matches at the start.
    if (name.rfind(".quandrel-tmp-", 0) == 0)
        return true;
    // A .mvk backup passes only while it shares an inode with the file without its suffix, i.e.
    // the file was never replaced.
    if (!relative.ends_with(".mvk"))
        return false;
    struct stat a {
    }, b{};
    return ::lstat(t.path(relative).c_str(), &a) == 0 &&
           ::lstat(t.path(relative.substr(0, relative.size() - 4)).c_str(), &b) == 0 && a.st_ino == b.st_ino;
}

void ExpectTreeAsBefore(const TempTree &t, int round)
{
    std::size_t files = 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(t.root())) {
        if (!e.is_regular_file())
            continue;
        // The path below the tree's root, compared with names such as "other.txt".
        const std::string relative = e.path().string().substr(t.root().size());
        ++files;
        if (relative == "other.txt" || AllowedLeftover(t, relative))
            continue;
        // Reads the number after "/f": "d2/f9.txt" gives stoi("9.txt") = 9, which stops at the
        // dot.
        const int i = std::stoi(relative.substr(relative.find("/f") + 2));
        ASSERT_EQ(t.read(relative), Old(i)) << "round " << round << ": " << relative;
    }
    // At least the 601 written files. Allowed leftovers can only add to this.
    EXPECT_GE(files, static_cast<std::size_t>(kFiles + 1)) << "round " << round;
}

TEST(CliUndo, AKilledReplaceIsTakenBackWhole)
{
    SCOPED_TRACE(SeedNote());
    const std::vector<std::string> replace{"replace", "--find",       "alpha",     "--replace",
                                           "omega",   "--subfolders", "--threads", "2"};
    // How many changes a whole run makes in its tree, to kill the others anywhere inside theirs.
    CliHome counting;
    TempTree counted;
    WriteTree(counted);
    std::vector<std::string> args = replace;
    args.insert(args.end(), {"--folder", counted.root()});
    std::size_t whole = 0;
    {
        TreeWatch watch(counted.root());
        const pid_t pid = counting.Start(args, counting.home.path("out"), counting.home.path("err"));
        // Following with SIZE_MAX as the limit lets the run finish and yields its total count of
        // changes.
        whole = watch.Follow(pid, SIZE_MAX);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << counting.home.read("err");
    }
    // Fewer changes would mean the count missed part of the run and the kill moments would cluster
    // too early.
    ASSERT_GE(whole, 2u * kFiles) << "a temporary file and its rename for each file";

    std::mt19937_64 random = SeededRandom("CliUndo.AKilledReplaceIsTakenBackWhole");
    // Inclusive of whole, so some rounds wait for the last change and the kill may come after the
    // run has ended.
    std::uniform_int_distribution<std::size_t> moment(0, whole);
    // Adds 0 to 100 microseconds on top of the change count.
    std::uniform_int_distribution<int> spread(0, 100);
    std::string schedule;
    int killedMidway = 0;
    for (int round = 0; round < 24; ++round) {
        const std::size_t at = moment(random);
        const std::chrono::microseconds delay(spread(random));
        // Records "changes+microseconds" for each round so a failing schedule can be read from the
        // output.
        schedule += " " + std::to_string(at) + "+" + std::to_string(delay.count());
        SCOPED_TRACE("round " + std::to_string(round) + ": killed after change " + std::to_string(at) + " of " +
                     std::to_string(whole) + " and " + std::to_string(delay.count()) + " us");
        CliHome cli;
        TempTree t;
        WriteTree(t);
        args = replace;
        args.insert(args.end(), {"--folder", t.root()});
        // Odd rounds add --backup, so 12 of the 24 rounds kill a run that makes .mvk backups.
        if (round % 2)
            args.push_back("--backup");
        TreeWatch watch(t.root());
        const pid_t pid = cli.Start(args, cli.home.path("out"), cli.home.path("err"));
        // Blocks until the run has made `at` changes in the tree.
        watch.Follow(pid, at);
        // A seeded spread of the kill inside the handling of a file: it picks the moment and waits
        // for nothing. A run that has ended by then is not hurt by the kill.
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        int changed = 0;
        for (int i = 0; i < kFiles; ++i) {
            const std::string bytes = t.read(Name(i));
            // A kill must never leave a file partly rewritten: each one is wholly old or wholly
            // new.
            ASSERT_TRUE(bytes == Old(i) || bytes == New(i)) << "half written " << Name(i);
            changed += bytes == New(i);
        }
        // Counts rounds where some but not all files had changed when the kill landed.
        killedMidway += changed > 0 && changed < kFiles;
        const Outcome undo = cli.Run({"undo"});
        // No record at all (killed before the first file): nothing to do, and nothing changed.
        ASSERT_TRUE(undo.code == 0 || (undo.code == 1 && changed == 0)) << undo.err;
        ExpectTreeAsBefore(t, round);
    }
    std::printf("a whole run makes %zu changes in its tree; %d of 24 rounds killed in the middle of their files\n"
                "kill moments (changes+us):%s\n",
                whole, killedMidway, schedule.c_str());
    // If every kill landed before or after the whole run, partial undo went untested, so the test
    // fails.
    EXPECT_GT(killedMidway, 0) << "no round was killed in the middle of its files";
}

TEST(CliUndo, AReplaceStoppedBySigintIsTakenBackWhole)
{
    CliHome cli;
    TempTree t;
    // 3000 files, so SIGINT arrives well before the run ends.
    for (int i = 0; i < 3000; ++i)
        t.write(Name(i), Old(i));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::dup2(::open("/dev/null", O_WRONLY), 2);
        // Stdout goes into the pipe so the parent sees rows as they are written. Stderr is
        // discarded.
        ExecCli({"replace", "--folder", t.root(), "--find", "alpha", "--replace", "omega", "--subfolders"},
                cli.home.root(), cli.home.root());
    }
    ::close(out[1]);
    char first[64];
    // Blocks until the child writes its first output, so the interrupt comes only once the job has
    // started.
    const ssize_t got = ::read(out[0], first, sizeof first);
    ASSERT_GT(got, 0);  // the job runs: its first row is out
    ::kill(pid, SIGINT);
    std::string rows(first, static_cast<std::size_t>(got));
    char buf[4096];
    // Reads until end of file, which comes only when the child's end of the pipe closes, since the
    // parent closed its own write end above.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        rows.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // The run must exit with code 130 after SIGINT, not die from the signal.
    ASSERT_EQ(WEXITSTATUS(status), 130);
    int changed = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string bytes = t.read(Name(i));
        ASSERT_TRUE(bytes == Old(i) || bytes == New(i)) << Name(i);
        changed += bytes == New(i);
    }
    EXPECT_LT(changed, 3000) << "stopped before the end";
    // Every file the interrupted run changed must have printed one row, and no unchanged file may
    // have one.
    EXPECT_EQ(static_cast<int>(Lines(rows).size()), changed) << "one row per file changed";
    // The interrupted run's record must be enough for undo to put back every changed file.
    ASSERT_EQ(cli.Run({"undo"}).code, 0);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(t.read(Name(i)), Old(i)) << Name(i);
}

}  // namespace
}  // namespace quandrel::test
