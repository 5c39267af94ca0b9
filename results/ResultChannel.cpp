/*
 * Carries a job's events from the worker thread to the UI thread. Each JobEvents call wraps its
 * argument in an Event and appends it under the mutex. Drain, run by the timer once Begin starts
 * it (or queued at once by completed), takes the whole queue and replays it to the Sink. Runs of
 * folder, step and row events are merged and flushed before any change, early end or stop, so the
 * sink sees them in the worker's order; completion reaches the sink after everything else drained
 * in that pass.
 */
#include "results/ResultChannel.h"

namespace quandrel {

ResultChannel::ResultChannel(Sink sink, QObject *parent) : QObject(parent), m_sink(std::move(sink))
{
    m_timer.setInterval(kDrainIntervalMs);
    // The timer is not started here; Begin starts it, so nothing drains before a job begins.
    connect(&m_timer, &QTimer::timeout, this, &ResultChannel::Drain);
}

void ResultChannel::push(Event event)
{
    std::lock_guard lock(m_mutex);
    m_pending.push_back(std::move(event));
}

void ResultChannel::currentFolder(std::string folder) { push(Folder{std::move(folder)}); }
void ResultChannel::progressStep() { push(Step{}); }
void ResultChannel::addRow(ResultRow row) { push(std::move(row)); }
void ResultChannel::changeRow(RowChange change) { push(std::move(change)); }
void ResultChannel::endedEarly(std::string reason) { push(EndedEarly{std::move(reason)}); }
void ResultChannel::stopped() { push(Stopped{}); }

void ResultChannel::completed()
{
    // Pushed before the queued Drain is posted, so that Drain finds it; the queued call runs on
    // this object's thread even though completed() is called from the worker.
    push(Completed{});
    // Do not wait for the timer: finish the job's window work at once.
    QMetaObject::invokeMethod(this, &ResultChannel::Drain, Qt::QueuedConnection);
}

void ResultChannel::Begin() { m_timer.start(); }

void ResultChannel::Drain()
{
    std::deque<Event> events;
    {
        std::lock_guard lock(m_mutex);
        // Swapping empties m_pending and holds the lock only for the swap: the sink callbacks
        // below run unlocked, so the worker can keep pushing meanwhile.
        events.swap(m_pending);
    }
    if (events.empty())
        return;

    std::vector<ResultRow> rows;
    int steps = 0;
    // Points into events, which lives until Drain returns; only the last folder before a flush is
    // shown.
    const std::string *folder = nullptr;
    bool completedSeen = false;

    // Rows must exist before a change refers to them; the rest only shows its last state.
    const auto flush = [&] {
        if (folder) {
            m_sink.currentFolder(*folder);
            folder = nullptr;
        }
        if (steps) {
            m_sink.progress(steps);
            steps = 0;
        }
        if (!rows.empty()) {
            m_sink.addRows(std::move(rows));
            rows.clear();
        }
    };

    // Example: Row, Row, Step, Change, Row gives progress(1) and addRows of two rows, then
    // changeRow, then addRows of one row at the end.
    for (Event &event : events) {
        if (auto *f = std::get_if<Folder>(&event)) {
            folder = &f->text;
        } else if (std::holds_alternative<Step>(event)) {
            ++steps;
        } else if (auto *row = std::get_if<ResultRow>(&event)) {
            rows.push_back(std::move(*row));
        } else if (auto *change = std::get_if<RowChange>(&event)) {
            flush();
            m_sink.changeRow(*change);
        } else if (auto *early = std::get_if<EndedEarly>(&event)) {
            flush();
            // endedEarly and stopped may be empty functions; the other sinks are called without a
            // check.
            if (m_sink.endedEarly)
                m_sink.endedEarly(early->reason);
        } else if (std::holds_alternative<Stopped>(event)) {
            flush();
            if (m_sink.stopped)
                m_sink.stopped();
        } else {
            // Completed is the only alternative left.
            completedSeen = true;
        }
    }
    flush();
    if (completedSeen) {
        // Draining stops here for this job; a later Begin restarts the timer.
        m_timer.stop();
        m_sink.completed();
    }
}

}  // namespace quandrel
