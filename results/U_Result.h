// The results window: what the running job does, its folder, the folder being worked on, the
// progress gauge, one row per file the job reports, and 停止, which asks the job to stop after the
// files in hand. One instance for the whole run; closing it only hides it, and only once the job
// has finished. UI thread only.
#pragma once

#include <QProgressBar>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

#include "jobs/JobEvents.h"
#include "platform/Encoding.h"
#include "platform/qt/UiServices.h"

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QSplitter;
class QTextEdit;
class QTableView;

namespace quandrel {

class ResultChannel;
class ResultModel;
class ResultSortModel;

// The gauge: shows the whole percentage done, rounded down, and 0 when maximum and minimum are
// equal; its position never passes the maximum.
class ProgressGauge final : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressGauge(QWidget *parent = nullptr);
    void SetProgressRange(int minimum, int maximum, int position);
    void Step(int steps);
    int Minimum() const { return m_min; }
    int Maximum() const { return m_max; }
    int Position() const { return m_pos; }
    int Percent() const;
    QString text() const override;

private:
    void sync();
    int m_min = 0, m_max = 0, m_pos = 0;
};

}  // namespace quandrel

class TfrmResult final : public QWidget {
    Q_OBJECT
public:
    TfrmResult(quandrel::UiServices &ui, quandrel::Encodings encodings, QWidget *parent = nullptr);
    ~TfrmResult() override;

    // Controls, named as the window's parts.
    QFrame *Panel1;
    QLineEdit *edtTitle;
    QLineEdit *edtRootFloder;
    QLineEdit *edtCurrentFloder;
    quandrel::ProgressGauge *Gauge_Progress;
    QLineEdit *edtAllSuccess;  // hidden: shows the job-finished marker, "no" or "yes"
    QTableView *ListView_List;
    QMenu *ppmListRight;
    QAction *mimViewFile;
    QWidget *pnlStop;         // a strip below the list, so that no control above moves
    QPushButton *btnStop;     // "停止": enabled while a job runs
    QPushButton *btnUndoRun;  // "撤销本次替换": enabled once a Replace that changed files has ended
    // "替换选中文件": after a preview, replaces the files whose rows are ticked.
    QPushButton *btnReplaceChecked;
    // Beside 查看文件 in ppmListRight: the row's folder in the file manager, the selected rows'
    // paths to the clipboard, and the list to a file (mnuExport, also behind btnExport).
    QAction *mimOpenFolder;
    QAction *mimCopyPath;
    QMenu *mnuExport;
    QAction *mimExportCsv;
    QAction *mimExportJson;
    // "导出", at the left of pnlStop: opens mnuExport.
    QPushButton *btnExport;

    QSplitter *splResult;   // the list above the preview pane
    QTextEdit *memPreview;  // the selected row's change or matching lines, made again when it is selected

    // Shows the main window again when this window is closed after a job.
    void SetShowMainWindow(std::function<void()> showMainWindow);
    // Runs job completion once the job's last event has been applied.
    void SetJobCompleted(std::function<void()> jobCompleted);
    // What the pane shows for a row (a preview's change, a Find's matching lines) as HTML, empty
    // for nothing; it throws quandrel::Error with the reason when it cannot be made. None: the
    // rows have nothing to show, and the pane is hidden.
    void SetPreviewSource(std::function<QString(const quandrel::ResultRow &)> source);
    // What btnUndoRun does for the job that has just ended: take its run back. Empty: the job
    // changed nothing that can be undone, and the button stays disabled.
    void SetUndoRun(std::function<void()> undoRun);

    // The job's events go here (any thread); they reach the window in order.
    quandrel::JobEvents &Events();
    // Starts applying the events of a job about to start, with a new stop request for it.
    void BeginJob();
    // What btnStop requests, for the job that BeginJob began.
    std::stop_token StopToken() const { return m_stop.get_token(); }
    // Applies what the worker has posted so far (the timer does this on its own).
    void DrainEvents();

    // Shows the window for a launch: always in its normal state, whatever the window manager
    // last did with it, with the focus on the list.
    void ShowForJob();

    // The job-finished marker: false from launch to job completion; the window can be closed
    // only while it is set. edtAllSuccess shows it.
    void SetJobFinished(bool finished);
    bool JobFinished() const { return m_jobFinished; }

    void AddResultRow(quandrel::ResultRow row);
    void SetProgressRange(int minimum, int maximum, int position);
    void ProgressStep(int steps = 1);
    void ClearList();

    quandrel::ResultModel &Model() { return *m_model; }
    // The rows as shown: sorted by a header click, else in the job's order.
    quandrel::ResultSortModel &SortedModel() { return *m_sorted; }
    int RowCount() const;
    QString RowText(int row, int column) const;

    void FormResize();
    // Asks the running job to stop after the files in hand; its rows stay, and its completion
    // comes as usual.
    void btnStopClick();
    // Asks for the Replace of the ticked rows' files (replaceCheckedRequested).
    void btnReplaceCheckedClick();
    // Ticks every preview row, or, when all are ticked, unticks them (the number column's header).
    void ToggleAllChecks();
    // Space: the selected rows take the opposite of the current row's tick.
    void ToggleSelectedChecks();
    // Shows the current row's change in memPreview.
    void ShowPreview();
    void btnUndoRunClick();
    void mimViewFileClick();
    void ListView_ListDblClick();
    // Opens the current row's folder in the desktop's file manager.
    void mimOpenFolderClick();
    // Puts the selected rows' true paths on the clipboard, one a line, in the order shown.
    void mimCopyPathClick();
    // Asks for a file name and writes every row, in the order shown, in the format.
    void ExportResults(int format);
    // A click on a column header: the number column ticks every preview row; any other column
    // sorts the rows by it (again: the other way round), but not while a job runs.
    void ListView_ListHeaderClick(int section);
    // Opens ppmListRight: at the mouse (viewport position), or from the keyboard at the current row.
    void ListView_ListContextPopup(const QPoint &viewportPos, bool fromKeyboard);

signals:
    // The true path of the first selected row, for the editor's open from results.
    void viewFileRequested(const QByteArray &truePath);
    void replaceCheckedRequested();

protected:
    void closeEvent(QCloseEvent *event) override;  // FormClose
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The constructor's steps, run in this order (the order of creation is the tab order).
    void buildTitlePanel();   // Panel1: the labels, the three fields, the gauge and edtAllSuccess
    void buildList();         // ListView_List on m_sorted over m_model, which must exist first
    void buildListMenu();     // ppmListRight and the list's mouse and keyboard requests for it
    void buildStopStrip();    // pnlStop with btnReplaceChecked and btnStop, below the list
    void buildPreviewPane();  // splResult: the list above memPreview

    // The items added to ppmListRight, mnuExport and btnExport (after buildStopStrip).
    void buildResultActions();
    // Shows the current row again in memPreview when it is among the changed rows.
    void refreshPreviewOf(int firstRow, int lastRow);
    // The job's order, with no sort mark.
    void resetSort();
    // Rows of m_model: the current one (-1 for none), the selected ones in the order shown.
    int currentSourceRow() const;
    std::vector<int> selectedSourceRows() const;

    void syncReplaceChecked();
    void buildChannel();  // m_channel, which applies the job's events to the fields and m_model
    void FormClose(QCloseEvent *event);
    void allowForFrame();
    void requestViewFile();
    template <typename Handler>
    void guarded(Handler &&handler);

    quandrel::UiServices &m_ui;
    const quandrel::Encodings m_encodings;  // shows names and remarks
    quandrel::ResultModel *m_model;
    quandrel::ResultSortModel *m_sorted;  // what ListView_List shows
    quandrel::ResultChannel *m_channel;
    std::function<void()> m_showMainWindow;
    std::function<void()> m_jobCompleted;
    std::function<QString(const quandrel::ResultRow &)> m_previewSource;
    std::function<void()> m_undoRun;
    std::stop_source m_stop;                      // the running job's; a new one for each job
    static constexpr QSize kStartSize{715, 437};  // outer sizes, frame included
    static constexpr QSize kMinimumSize{300, 300};
    QSize m_frameApplied{0, 0};            // the frame FormResize last allowed for
    bool m_minimisedSinceCreated = false;  // the native window carries a start-minimised hint
    bool m_jobFinished = false;
    int m_sortColumn = -1;  // -1: the job's order
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
