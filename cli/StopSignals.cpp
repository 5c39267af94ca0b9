#include "cli/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace quandrel::cli {

namespace {

// The pipe's write end, for the handler; -1 outside a StopSignals' lifetime.
volatile std::sig_atomic_t g_writeEnd = -1;

void OnSignal(int signal)
{
    const int saved = errno;
    const int fd = g_writeEnd;
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        (void)!::write(fd, &byte, 1);  // a full pipe already holds a request
    }
    errno = saved;
}

}  // namespace

const char *SignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

StopSignals::StopSignals()
{
    if (::pipe2(m_pipe, O_CLOEXEC) != 0)
        return;
    try {
        m_watcher = std::thread([this] { Watch(); });
    } catch (const std::system_error &) {
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
        return;
    }
    g_writeEnd = m_pipe[1];
    struct sigaction action { };
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;  // the job's reads and writes go on; the stop comes between files
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &m_oldInt);
    ::sigaction(SIGTERM, &action, &m_oldTerm);
    m_catching = true;
}

StopSignals::~StopSignals()
{
    if (!m_catching)
        return;
    // Once a signal has stopped the job, one sent with it may still be on its way (two Ctrl+C):
    // the handler stays, doing nothing now, so that the run ends with the stop's own status.
    if (m_received.load() == 0) {
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    g_writeEnd = -1;
    // A handler under way on this thread has ended; one on the watcher ends before the join.
    const unsigned char end = 0;
    while (::write(m_pipe[1], &end, 1) < 0 && errno == EINTR) {
    }
    m_watcher.join();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void StopSignals::Watch()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(m_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || byte == 0)
            return;
        int none = 0;
        if (m_received.compare_exchange_strong(none, byte)) {
            // Said at once: the rows already printed may take a while to reach a slow reader.
            const std::string note =
                std::string("quandrel-cli: ") + SignalName(byte) + ": stopping after the files in hand\n";
            (void)!::write(STDERR_FILENO, note.data(), note.size());
        }
        m_stop.request_stop();  // a second signal asks again, which changes nothing
    }
}

}  // namespace quandrel::cli
