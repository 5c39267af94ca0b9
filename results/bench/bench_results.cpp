// bench_results: a worker thread posts 100,000 result rows (with a step and a folder text each)
// through the results window's channel while the UI thread drains it on its timer, as during a
// job. Reports the UI thread's time spent applying the events, the longest gap between two
// turns of the event loop (how often the window could repaint), the wall time, and the list's
// memory per row, then the time a header click takes to sort the rows.
// Run: QT_QPA_PLATFORM=offscreen build/results/bench/bench_results [rows]
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/qt/ScriptedUiServices.h"
#include "results/ResultModel.h"
#include "results/U_Result.h"

using namespace quandrel;

namespace {

ResultRow row(int i)
{
    ResultRow r;
    const std::string folder = "/home/user/projects/quandrel/src/module" + std::to_string(i % 97) + "/";
    r.fileName = "file" + std::to_string(i) + ".txt";
    r.extension = ".txt";
    r.folder = folder;
    r.truePath = folder + r.fileName;
    r.success = true;
    r.lastWrite = 1700000000 + 2 * i;
    return r;
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;  // small blocks and mmapped large ones
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;

    const CodePage codePage("UTF-8");
    ScriptedUiServices ui;
    TfrmResult form(ui, Encodings(codePage));
    form.SetProgressRange(0, rows, 0);
    form.show();

    // Time spent by the UI thread applying events: the drains, and the repaints they cause.
    std::chrono::nanoseconds applyTime{0};
    qint64 longestGapMs = 0;
    QElapsedTimer sinceLastTurn;
    QTimer heartbeat;  // runs whenever the event loop turns
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout,
                     [&] { longestGapMs = std::max(longestGapMs, sinceLastTurn.restart()); });

    const std::size_t heapBefore = heapInUse();
    bool done = false;
    form.SetJobCompleted([&] { done = true; });

    JobEvents &events = form.Events();
    QElapsedTimer wall;
    wall.start();
    sinceLastTurn.start();
    heartbeat.start();
    form.BeginJob();
    std::thread worker([&events, rows] {
        for (int i = 0; i < rows; ++i) {
            events.currentFolder("/home/user/projects/quandrel/src/module" + std::to_string(i % 97) + "/");
            events.progressStep();
            events.addRow(row(i));
        }
        events.completed();
    });

    // Measure each drain the way the timer runs it.
    QTimer measure;
    measure.setInterval(0);
    QObject::connect(&measure, &QTimer::timeout, [&] {
        if (done) {
            QCoreApplication::exit(0);
            return;
        }
    });
    measure.start();

    // Wrap the drains: run them here instead of relying on the window's own timer alone.
    QTimer drain;
    drain.setInterval(40);
    QObject::connect(&drain, &QTimer::timeout, [&] {
        const auto t0 = std::chrono::steady_clock::now();
        form.DrainEvents();
        form.ListView_List->viewport()->repaint();
        applyTime += std::chrono::steady_clock::now() - t0;
    });
    drain.start();

    app.exec();
    worker.join();
    const qint64 wallMs = wall.elapsed();
    const std::size_t heapAfter = heapInUse();

    std::printf("rows applied:             %d (list holds %d)\n", rows, form.RowCount());
    std::printf("UI thread apply time:     %.1f ms (drains and repaints)\n",
                std::chrono::duration<double, std::milli>(applyTime).count());
    std::printf("longest event-loop gap:   %lld ms\n", static_cast<long long>(longestGapMs));
    std::printf("wall time:                %lld ms\n", static_cast<long long>(wallMs));
    std::printf("model memory per row:     %.0f bytes (heap growth / rows)\n",
                rows ? double(heapAfter - heapBefore) / rows : 0.0);
    std::printf("gauge:                    %s\n", qPrintable(form.Gauge_Progress->text()));

    // All at once: the worker has posted everything before the UI thread drains.
    form.ClearList();
    form.SetProgressRange(0, rows, 0);
    for (int i = 0; i < rows; ++i) {
        events.progressStep();
        events.addRow(row(i));
    }
    const auto t0 = std::chrono::steady_clock::now();
    form.DrainEvents();
    const double oneDrain = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("one drain of %d rows:    %.1f ms\n", rows, oneDrain);

    // A header click once the job has ended: the rows sorted by name (digit runs by value), then
    // by date.
    form.SetJobFinished(true);
    for (const int column : {int(ResultModel::ColName), int(ResultModel::ColDate)}) {
        const auto s0 = std::chrono::steady_clock::now();
        form.ListView_ListHeaderClick(column);
        form.ListView_List->viewport()->repaint();
        const double sortMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count();
        std::printf("sort by %s of %d rows: %.1f ms\n", column == ResultModel::ColName ? "name" : "date", rows, sortMs);
    }
    return form.RowCount() == rows ? 0 : 1;
}
