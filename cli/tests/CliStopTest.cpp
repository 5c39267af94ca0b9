// quandrel-cli stopped by SIGINT or SIGTERM mid-job. The signal is sent while the job cannot have
// ended: its rows fill far more than a pipe holds and the test reads no more than the first of
// them until the program has said that it is stopping.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <sstream>

#include "cli/tests/CliSupport.h"
#include "jobs/tests/TestSupport.h"

#ifndef QUANDREL_CLI
#error "QUANDREL_CLI must name the quandrel-cli binary"
#endif

namespace quandrel::test {
namespace {

constexpr int kFiles = 3000;  // ~100 bytes of row each: several times what a pipe holds
const std::string kOld = "one alpha two\n", kNew = "one omega two\n";

struct StoppedRun {
    int status = -1;  // the exit status, -1 when the program was ended by a signal
    std::string out, err;
};

std::string ReadUntil(int fd, const std::string &wanted)
{
    std::string s;
    char buf[512];
    ssize_t n;
    while (s.find(wanted) == std::string::npos && (n = ::read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<std::size_t>(n));
    return s;
}

std::string ReadAll(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// Runs quandrel-cli, sends signal (times over) once its first row is out, waits for its word
// that it stops, then reads everything to the end.
StoppedRun RunStopped(std::vector<std::string> args, int signal, int times = 1)
{
    TempTree scratch;
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]})
            ::close(fd);
        ExecCli(std::move(args), scratch.root(), scratch.root());
    }
    ::close(out[1]);
    ::close(err[1]);
    StoppedRun r;
    char first[256];
    const ssize_t n = ::read(out[0], first, sizeof first);  // the job runs: the signal is caught
    if (n > 0)
        r.out.assign(first, static_cast<std::size_t>(n));
    for (int i = 0; i < times; ++i)
        ::kill(pid, signal);
    r.err = ReadUntil(err[0], "stopping after the files in hand\n");
    r.out += ReadAll(out[0]);
    r.err += ReadAll(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The true paths of the printed rows (the last column), each row once.
std::vector<std::string> RowPaths(const std::string &out)
{
    std::vector<std::string> paths;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        paths.push_back(line.substr(line.rfind('\t') + 1));
    return paths;
}

struct CliStopCase {
    const char *name;
    int signal;
    int status;
    const char *threads;
    int times = 1;  // a second signal is neither needed nor special
};

class CliStop : public ::testing::TestWithParam<CliStopCase> { };

TEST_P(CliStop, ReplacePrintsTheSummaryAndEveryFileIsOldOrNew)
{
    const CliStopCase &c = GetParam();
    TempTree t;
    for (int i = 0; i < kFiles; ++i)
        t.write("file-" + std::to_string(i) + ".txt", kOld);
    const StoppedRun r =
        RunStopped({"replace", "--folder", t.root(), "--find", "alpha", "--replace", "omega", "--threads", c.threads},
                   c.signal, c.times);

    EXPECT_EQ(r.status, c.status) << r.err;
    const std::vector<std::string> rows = RowPaths(r.out);
    std::set<std::string> changed;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "file-" + std::to_string(i) + ".txt", now = t.read(name);
        ASSERT_TRUE(now == kOld || now == kNew) << name << " is half written";
        if (now == kNew)
            changed.insert(t.path(name));
    }
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), changed);
    EXPECT_EQ(rows.size(), changed.size());
    EXPECT_GT(rows.size(), 0u);
    EXPECT_LT(rows.size(), static_cast<std::size_t>(kFiles));
    const std::string name = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
    EXPECT_EQ(r.err.find("quandrel-cli: " + name + ": stopping after the files in hand\n"), 0u) << r.err;
    EXPECT_NE(r.err.find(" counted), " + std::to_string(rows.size()) + " rows, 0 failures\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("quandrel-cli: stopped by " + name + " after "), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, CliStop,
                         ::testing::Values(CliStopCase{"InterruptOneWorker", SIGINT, 130, "1"},
                                           CliStopCase{"TerminateTwoWorkers", SIGTERM, 143, "2"},
                                           CliStopCase{"InterruptTwoWorkers", SIGINT, 130, "2"},
                                           CliStopCase{"InterruptTwice", SIGINT, 130, "1", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// A Restore stopped mid-walk deletes no backup, though it was asked to: the delete pass never
// starts. The files copied back are exactly those with a row.
TEST(CliStopRestore, NoBackupIsDeleted)
{
    TempTree t;
    for (int i = 0; i < kFiles; ++i) {
        t.write("file-" + std::to_string(i) + ".txt", kNew);
        t.write("file-" + std::to_string(i) + ".txt.mvk", kOld);
    }
    const StoppedRun r =
        RunStopped({"restore", "--folder", t.root(), "--restore", "--delete", "--threads", "1"}, SIGINT);
    EXPECT_EQ(r.status, 130) << r.err;
    const std::vector<std::string> rows = RowPaths(r.out);
    std::set<std::string> restored;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "file-" + std::to_string(i) + ".txt";
        ASSERT_EQ(t.read(name + ".mvk"), kOld) << name << ".mvk was deleted";
        if (t.read(name) == kOld)
            restored.insert(t.path(name + ".mvk"));
    }
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), restored);
    EXPECT_LT(rows.size(), static_cast<std::size_t>(kFiles));
}

}  // namespace
}  // namespace quandrel::test
