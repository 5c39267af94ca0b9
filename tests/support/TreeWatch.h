// How far a run of quandrel-cli in a child process has gone, told by the names it changes in
// its tree rather than by a clock: a kill after the nth change lands at the same point of a run
// on a loaded machine as on an idle one, where a kill after a fraction of a timed run does not.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quandrel::test {

class TreeWatch {
public:
    // What a run does to a file, each counted as one change: a backup or temporary file made, a
    // temporary file written and closed, renamed over its file, a backup deleted.
    static constexpr std::uint32_t kChanges = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE;

    // Watches root and every folder below it as they are now: the runs make no folders.
    explicit TreeWatch(const std::string &root) : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (m_fd < 0)
            throw std::runtime_error("inotify_init1 failed");
        Add(root);
        for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
            if (e.is_directory() && !e.is_symlink())
                Add(e.path().string());
        }
    }
    ~TreeWatch() { ::close(m_fd); }
    TreeWatch(const TreeWatch &) = delete;
    TreeWatch &operator=(const TreeWatch &) = delete;

    // Waits until `count` changes have been seen since the watch began, or until `pid` (a child
    // of this process, not yet reaped) has ended, with no limit of time: the test's own timeout
    // guards against a hang. Returns the changes seen, `count` or more unless the child ended
    // first. The child stays unreaped.
    std::size_t Follow(pid_t pid, std::size_t count)
    {
        const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        while (m_seen < count) {
            Read();
            if (m_seen >= count)
                break;
            if (HasEnded(pid)) {
                Read();  // every change it made is queued by now
                break;
            }
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {ended, POLLIN, 0}};
            // Without a pidfd (an old kernel, a seccomp filter) the child's end has nothing to wake
            // this poll: it is looked for again every 10 ms, an interval and not a limit.
            (void)::poll(fds, ended >= 0 ? 2 : 1, ended >= 0 ? -1 : 10);
        }
        if (ended >= 0)
            ::close(ended);
        return m_seen;
    }

private:
    void Add(const std::string &folder)
    {
        if (::inotify_add_watch(m_fd, folder.c_str(), kChanges | IN_ONLYDIR) < 0)
            throw std::runtime_error("inotify_add_watch failed on " + folder);
    }

    // Counts every change queued so far. An overflowed queue only loses counts: the kill then
    // comes later in the run than drawn, which a test tolerates like any run that ends first.
    void Read()
    {
        alignas(inotify_event) char buf[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
                m_seen += (e->mask & kChanges) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

    static bool HasEnded(pid_t pid)
    {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }

    int m_fd;
    std::size_t m_seen = 0;
};

}  // namespace quandrel::test
