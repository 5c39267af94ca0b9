// SIGINT and SIGTERM while a job runs: the job is asked to stop after the files in hand, instead
// of the process dying with a file half handled. The handler only writes the signal's number into
// a pipe (write is async-signal-safe); a thread of its own reads it and requests the stop.
#pragma once

#include <atomic>
#include <csignal>
#include <stop_token>
#include <thread>

namespace quandrel::cli {

class StopSignals final {
public:
    // Catches the two signals from here on. Where no pipe or thread can be had, they keep their
    // default action (the process ends), as before a job.
    StopSignals();
    // Gives the signals their former actions back (unless one of them has stopped the job: a
    // second one, still on its way, then changes nothing), then ends the thread. Only one may exist.
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    std::stop_token Token() const { return m_stop.get_token(); }
    // The first signal caught, 0 when none.
    int Received() const { return m_received.load(); }

private:
    void Watch();

    std::stop_source m_stop;
    std::atomic<int> m_received{0};  // written by the watching thread
    int m_pipe[2] = {-1, -1};        // read end: the watching thread; write end: the handler
    std::thread m_watcher;
    struct sigaction m_oldInt {
    }, m_oldTerm{};
    bool m_catching = false;  // the handler is in place and the watcher runs
};

// "SIGINT", "SIGTERM": how the summary names a signal.
const char *SignalName(int signal);

}  // namespace quandrel::cli
