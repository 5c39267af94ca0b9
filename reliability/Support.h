// Helpers of the reliability tests: run quandrel-cli or a job in a child process under a limit
// (file size, another user), and walk a tree to check what a run left behind.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jobs/tests/TestSupport.h"
#include "platform/FileSystem.h"

namespace quandrel::test {

inline constexpr uid_t kNobody = 65534;

inline std::string SlurpFd(int fd)
{
    std::string out;
    ::lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// A temporary tree in memory (/dev/shm) when the machine has one, so that runs over thousands of
// files do not wait on a disk journal; in /tmp otherwise.
class FastTree {
public:
    FastTree()
    {
        struct stat st;
        const bool shm = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0;
        std::string tmpl = std::string(shm ? "/dev/shm" : "/tmp") + "/quandrel-rel-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        m_root = tmpl + "/";
    }
    ~FastTree()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    FastTree(const FastTree &) = delete;
    FastTree &operator=(const FastTree &) = delete;

    const std::string &root() const { return m_root; }
    std::string path(const std::string &rel) const { return m_root + rel; }
    void write(const std::string &rel, const std::string &content) const
    {
        const std::filesystem::path p = path(rel);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    // Whole content by plain reads (a stream iterator is slow in a sanitizer build).
    std::string read(const std::string &rel) const
    {
        const int fd = ::open(path(rel).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return "<missing>";
        std::string out = SlurpFd(fd);
        ::close(fd);
        return out;
    }
    bool exists(const std::string &rel) const
    {
        struct stat st;
        return ::lstat(path(rel).c_str(), &st) == 0;
    }

private:
    std::string m_root;
};

// How a child is set up before it runs.
struct ChildSetup {
    std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE in bytes
    bool asNobody = false;                // setgid/setuid 65534 (only when running as root)
    bool ignoreSigxfsz = false;           // as our programs do at start; else the default action
    std::optional<rlim_t> taskLimit;      // RLIMIT_NPROC: processes and threads of the user
    std::optional<rlim_t> addressLimit;   // RLIMIT_AS in bytes
    uid_t asUser = 0;                     // setgid/setuid to this id when not 0 (only when running as root)
};

struct ChildResult {
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, if any
    std::string out, err;
    long maxRssKiB = 0;
    double seconds = 0;
};

inline bool CanBecomeNobody() { return ::geteuid() == 0; }

// Applies the setup in a freshly forked child; false when it could not.
inline bool ApplySetup(const ChildSetup &setup)
{
    // Every child starts with the default action for SIGXFSZ, so that a program that does not
    // ignore it is killed by an over-limit write, as it would be outside this test.
    std::signal(SIGXFSZ, setup.ignoreSigxfsz ? SIG_IGN : SIG_DFL);
    if (setup.fileSizeLimit) {
        const struct rlimit lim {
            *setup.fileSizeLimit, *setup.fileSizeLimit
        };
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            return false;
    }
    for (const auto &[resource, limit] :
         {std::pair{RLIMIT_NPROC, setup.taskLimit}, std::pair{RLIMIT_AS, setup.addressLimit}}) {
        if (!limit)
            continue;
        const struct rlimit lim {
            *limit, *limit
        };
        if (::setrlimit(resource, &lim) != 0)
            return false;
    }
    if (setup.asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        return false;
    if (setup.asUser != 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(setup.asUser) != 0 || ::setuid(setup.asUser) != 0))
        return false;
    return true;
}

inline ChildResult Reap(pid_t pid, std::chrono::steady_clock::time_point start)
{
    ChildResult r;
    int status = 0;
    struct rusage ru { };
    while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKiB = ru.ru_maxrss;
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

// A program started in the background; its output goes to unnamed temporary files.
class Program {
public:
    Program(const std::vector<std::string> &argv, const ChildSetup &setup = {})
    {
        m_out = ::open("/tmp", O_TMPFILE | O_RDWR, 0600);
        m_err = ::open("/tmp", O_TMPFILE | O_RDWR, 0600);
        m_start = std::chrono::steady_clock::now();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(m_out, 1);
            ::dup2(m_err, 2);
            if (!ApplySetup(setup))
                ::_exit(120);
            std::vector<char *> args;
            for (const std::string &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Program()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        ::close(m_out);
        ::close(m_err);
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    pid_t pid() const { return m_pid; }
    ChildResult Wait()
    {
        ChildResult r = Reap(m_pid, m_start);
        m_reaped = true;
        r.out = SlurpFd(m_out);
        r.err = SlurpFd(m_err);
        return r;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
    bool m_reaped = false;
    std::chrono::steady_clock::time_point m_start;
};

inline ChildResult RunProgram(const std::vector<std::string> &argv, const ChildSetup &setup = {})
{
    Program p(argv, setup);
    return p.Wait();
}

inline std::vector<std::string> Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), QUANDREL_CLI);
    return args;
}

// Runs fn in a forked child set up as asked and returns what fn returned (its text), or a note
// that the setup failed. fn runs on the child's only thread: run jobs with Execute(), not Start().
inline std::string InChild(const ChildSetup &setup, const std::function<std::string()> &fn)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out = ApplySetup(setup) ? fn() : std::string("setup failed");
        std::signal(SIGXFSZ, SIG_IGN);
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    const ChildResult r = Reap(pid, std::chrono::steady_clock::now());
    if (r.exitCode != 0)
        out += "\n[child ended abnormally: exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) +
               "]";
    return out;
}

// The events of a job as text: one line per row and per row change.
inline std::string Describe(const Recorder &rec)
{
    std::string out = "steps=" + std::to_string(rec.steps) + "\n";
    for (const ResultRow &r : rec.rows)
        out += r.truePath + "|" + (r.success ? "ok" : "fail") + "|" + r.remark + "\n";
    for (const RowChange &c : rec.changes)
        out += "change " + std::to_string(c.row) + "|" + (c.success ? "ok" : "fail") + "|" + c.remark + "\n";
    return out;
}

// Runs a job to its end on the calling thread (in a child process) and describes its events.
inline std::string ExecuteJob(const JobInputs &inputs)
{
    Recorder rec;
    std::unique_ptr<Job> job = MakeJob(inputs, rec);
    job->Execute();
    return Describe(rec);
}

// Every temporary file of ours anywhere under root.
inline std::vector<std::string> TempFilesUnder(const std::string &root)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (fs::IsTempFileName(it->path().filename().string()))
            out.push_back(it->path().string());
    }
    return out;
}

inline std::size_t CountLines(const std::string &text)
{
    std::size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

}  // namespace quandrel::test
