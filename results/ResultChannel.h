// The ordered channel from a job's worker thread to the results window. The worker pushes its
// events onto a mutex-guarded queue; the UI thread drains it on a short timer, merging runs of
// new rows into one insertion and steps into one gauge move, and applies job completion last.
#pragma once

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <mutex>
#include <variant>
#include <vector>

#include "jobs/JobEvents.h"

namespace quandrel {

class ResultChannel final : public QObject, public JobEvents {
    Q_OBJECT
public:
    // What the UI thread does with the drained events, in order.
    struct Sink {
        std::function<void(const std::string &folder)> currentFolder;
        std::function<void(int steps)> progress;
        std::function<void(std::vector<ResultRow> rows)> addRows;
        std::function<void(const RowChange &change)> changeRow;
        std::function<void(const std::string &reason)> endedEarly;  // may be empty
        std::function<void()> stopped;                              // may be empty
        std::function<void()> completed;
    };

    explicit ResultChannel(Sink sink, QObject *parent = nullptr);

    // Worker thread.
    void currentFolder(std::string folder) override;
    void progressStep() override;
    void addRow(ResultRow row) override;
    void changeRow(RowChange change) override;
    void endedEarly(std::string reason) override;
    void stopped() override;
    void completed() override;

    // UI thread: starts draining for a job that is about to start.
    void Begin();
    // UI thread: applies everything pushed so far. Completion, once pushed, is applied last.
    void Drain();

    static constexpr int kDrainIntervalMs = 40;

private:
    struct Folder {
        std::string text;
    };
    struct Step { };
    struct EndedEarly {
        std::string reason;
    };
    struct Stopped { };
    struct Completed { };
    using Event = std::variant<Folder, Step, ResultRow, RowChange, EndedEarly, Stopped, Completed>;

    void push(Event event);

    Sink m_sink;
    QTimer m_timer;  // UI thread
    std::mutex m_mutex;
    std::deque<Event> m_pending;  // guarded by m_mutex; filled by the worker, drained by the UI thread
};

}  // namespace quandrel
