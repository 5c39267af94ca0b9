// The results window's 停止 with a real Replace job: enabled from launch to completion, a click
// stops the job after the files in hand, the rows stay, the title line says so, and completion
// comes as usual so that the window can be closed.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "QtWaits.h"
#include "TempTree.h"
#include "jobs/Commands.h"
#include "platform/qt/ScriptedUiServices.h"
#include "results/U_Result.h"

using namespace quandrel;
using quandrel::test::kWaitMs;

namespace {

// Passes the job's events on to the window and holds the job's thread at one row until the stop
// is requested: the click falls at that row, whatever the timing.
class HoldAtRow final : public JobEvents {
public:
    HoldAtRow(JobEvents &to, std::stop_token stop, int row) : m_to(to), m_stop(std::move(stop)), m_row(row) { }

    void currentFolder(std::string folder) override { m_to.currentFolder(std::move(folder)); }
    void progressStep() override { m_to.progressStep(); }
    void addRow(ResultRow row) override
    {
        m_to.addRow(std::move(row));
        if (++m_rows != m_row)
            return;
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable_any().wait(lock, m_stop, [] { return false; });
    }
    void changeRow(RowChange change) override { m_to.changeRow(std::move(change)); }
    void endedEarly(std::string reason) override { m_to.endedEarly(std::move(reason)); }
    void stopped() override { m_to.stopped(); }
    void completed() override { m_to.completed(); }

private:
    JobEvents &m_to;
    const std::stop_token m_stop;
    const int m_row;
    int m_rows = 0;  // the job's thread only
};

}  // namespace

class TestResultStop : public QObject {
    Q_OBJECT

private slots:
    void stopButtonStopsTheRunningJob()
    {
        constexpr int kFiles = 200, kStopAt = 10;
        test::TempTree t;
        for (int i = 0; i < kFiles; ++i)
            t.write("f" + std::to_string(i) + ".txt", "alpha\n");
        ScriptedUiServices ui;
        TfrmResult form(ui, Encodings(CodePage("UTF-8")));
        int completions = 0;
        // As the main window's job completion does.
        form.SetJobCompleted([&] {
            ++completions;
            form.SetJobFinished(true);
        });
        QVERIFY(!form.btnStop->isEnabled());  // no job yet

        // A launch, as the main window makes it.
        form.SetJobFinished(false);
        form.edtTitle->setText(QStringLiteral("文件: [ *.txt ]"));
        form.ShowForJob();
        QVERIFY(QTest::qWaitForWindowExposed(&form, kWaitMs));
        form.BeginJob();
        QVERIFY(form.btnStop->isEnabled());
        ReplaceInputs in;
        in.folder = t.root();
        in.format = "*.txt";
        in.find = "alpha";
        in.replace = "omega";
        in.threads = 1;
        HoldAtRow hold(form.Events(), form.StopToken(), kStopAt);
        std::unique_ptr<Job> job = MakeJob(in, hold, form.StopToken());
        job->Start();

        QUANDREL_TRY_COMPARE(form.RowCount(), kStopAt);
        QVERIFY(form.btnStop->isEnabled());
        form.close();
        QVERIFY(form.isVisible());  // still running: not closed
        QTest::mouseClick(form.btnStop, Qt::LeftButton);
        QVERIFY(!form.btnStop->isEnabled());
        QUANDREL_TRY_COMPARE(completions, 1);
        job->Join();

        QCOMPARE(form.edtTitle->text(), QStringLiteral("文件: [ *.txt ]  (已停止)"));
        QCOMPARE(form.RowCount(), kStopAt);
        QVERIFY(!form.btnStop->isEnabled());
        int changed = 0;
        for (int i = 0; i < kFiles; ++i) {
            const std::string now = t.read("f" + std::to_string(i) + ".txt");
            QVERIFY(now == "alpha\n" || now == "omega\n");
            changed += now == "omega\n";
        }
        QCOMPARE(changed, kStopAt);
        form.close();
        QVERIFY(!form.isVisible());  // completion came: the window closes

        // The next job has a stop request of its own, not yet made.
        form.SetJobFinished(false);
        form.BeginJob();
        QVERIFY(form.btnStop->isEnabled());
        QVERIFY(!form.StopToken().stop_requested());
    }

    // 3,000 files, stopped half-way with 停止: every file is old or new, a row for each new one, and
    // 撤销本次替换 then takes every one back.
    void stoppedReplaceIsUndoneFromTheWindow()
    {
        constexpr int kFiles = 3000, kStopAt = 1500;
        test::TempTree t, state;
        const auto name = [](int i) { return "d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt"; };
        for (int i = 0; i < kFiles; ++i)
            t.write(name(i), "alpha " + std::to_string(i) + "\n");
        ScriptedUiServices ui;
        TfrmResult form(ui, Encodings(CodePage("UTF-8")));
        std::unique_ptr<Job> job;
        ReplaceInputs in;
        in.folder = t.root();
        in.format = "*.txt";
        in.find = "alpha";
        in.replace = "omega";
        in.subFolders = true;
        in.threads = 2;
        in.journal = JournalPlan{state.path("runs"), fs::NewRunId(), {}};
        int completions = 0;
        // As the main window's job completion does: a Replace that changed files can be undone.
        form.SetJobCompleted([&] {
            ++completions;
            form.SetJobFinished(true);
            if (completions == 1)
                form.SetUndoRun([&] {
                    const CommandOutcome undo = PrepareUndo(UndoFields{state.path("runs"), in.journal.id, 2, {}});
                    const auto *launch = std::get_if<LaunchData>(&undo);
                    QVERIFY(launch);
                    job->Join();
                    form.SetJobFinished(false);
                    form.ClearList();
                    form.BeginJob();
                    job = MakeJob(launch->inputs, form.Events(), form.StopToken());
                    job->Start();
                });
        });
        form.SetJobFinished(false);
        form.edtTitle->setText(QStringLiteral("文件: [ *.txt ]    替换字符:[ alpha ] ==> [ omega ]"));
        form.SetProgressRange(0, kFiles, 0);
        form.ShowForJob();
        form.BeginJob();
        QVERIFY(!form.btnUndoRun->isEnabled());
        HoldAtRow hold(form.Events(), form.StopToken(), kStopAt);
        job = MakeJob(in, hold, form.StopToken());
        job->Start();
        QUANDREL_TRY_COMPARE(form.RowCount(), kStopAt);
        QVERIFY(!form.btnUndoRun->isEnabled());  // not while the job runs
        QTest::mouseClick(form.btnStop, Qt::LeftButton);
        QUANDREL_TRY_COMPARE(completions, 1);
        job->Join();
        int changed = 0;
        for (int i = 0; i < kFiles; ++i) {
            const std::string now = t.read(name(i));
            QVERIFY(now == "alpha " + std::to_string(i) + "\n" || now == "omega " + std::to_string(i) + "\n");
            changed += now[0] == 'o';
        }
        QVERIFY(changed < kFiles);
        QCOMPARE(form.RowCount(), changed);
        QVERIFY(form.btnUndoRun->isEnabled());
        QVERIFY(form.grab().save(QStringLiteral(QUANDREL_SHOT_DIR "/results_window_stopped.png")));

        QTest::mouseClick(form.btnUndoRun, Qt::LeftButton);
        QUANDREL_TRY_COMPARE(completions, 2);
        job->Join();
        QCOMPARE(form.RowCount(), changed);
        QVERIFY(!form.btnUndoRun->isEnabled());
        for (int i = 0; i < kFiles; ++i)
            QCOMPARE(t.read(name(i)), "alpha " + std::to_string(i) + "\n");
    }

    // A job that ends before any click: the button goes grey at completion and nothing is added
    // to the title line.
    void finishedJobDisablesTheButton()
    {
        test::TempTree t;
        t.write("a.txt", "alpha\n");
        ScriptedUiServices ui;
        TfrmResult form(ui, Encodings(CodePage("UTF-8")));
        int completions = 0;
        form.SetJobCompleted([&] {
            ++completions;
            form.SetJobFinished(true);
        });
        form.SetJobFinished(false);
        form.edtTitle->setText(QStringLiteral("title"));
        form.BeginJob();
        QVERIFY(form.btnStop->isEnabled());
        FindInputs in;
        in.folder = t.root();
        in.format = "*.txt";
        in.find = "alpha";
        std::unique_ptr<Job> job = MakeJob(in, form.Events(), form.StopToken());
        job->Start();
        QUANDREL_TRY_COMPARE(completions, 1);
        job->Join();
        QVERIFY(!form.btnStop->isEnabled());
        QCOMPARE(form.edtTitle->text(), QStringLiteral("title"));
        QCOMPARE(form.RowCount(), 1);
    }
};

QTEST_MAIN(TestResultStop)
#include "tst_ResultStop.moc"
