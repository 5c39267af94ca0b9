#include "results/U_Result.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "common/Error.h"
#include "platform/qt/AppWindows.h"
#include "platform/qt/ErrorReport.h"
#include "results/PreviewText.h"
#include "results/ResultChannel.h"
#include "results/ResultModel.h"
#include "results/ResultSort.h"

using namespace quandrel;

namespace quandrel {

ProgressGauge::ProgressGauge(QWidget *parent) : QProgressBar(parent)
{
    setTextVisible(true);
    setFormat(QStringLiteral("%p%"));
    setAlignment(Qt::AlignCenter);
    sync();
}

void ProgressGauge::SetProgressRange(int minimum, int maximum, int position)
{
    m_min = minimum;
    m_max = std::max(minimum, maximum);
    m_pos = std::clamp(position, m_min, m_max);
    sync();
}

void ProgressGauge::Step(int steps)
{
    const std::int64_t next = static_cast<std::int64_t>(m_pos) + steps;
    m_pos = static_cast<int>(std::clamp<std::int64_t>(next, m_min, m_max));
    sync();
}

int ProgressGauge::Percent() const
{
    if (m_max == m_min)
        return 0;
    return static_cast<int>(100 * (static_cast<std::int64_t>(m_pos) - m_min) /
                            (static_cast<std::int64_t>(m_max) - m_min));
}

QString ProgressGauge::text() const { return QString::number(Percent()) + u'%'; }

void ProgressGauge::sync()
{
    // Equal bounds would make QProgressBar show a busy bar; show an empty one instead.
    if (m_max == m_min) {
        setRange(0, 1);
        setValue(0);
    } else {
        setRange(m_min, m_max);
        setValue(m_pos);
    }
}

}  // namespace quandrel

namespace {

constexpr int kPanelHeight = 130;
const QColor kSilver(192, 192, 192);
const QColor kNavy(0, 0, 128);

QFont pixelFont(const QFont &base, int pixels)
{
    QFont f = base;
    f.setPixelSize(pixels);
    return f;
}

QLineEdit *readOnlyField(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, kSilver);
    edit->setPalette(p);
    edit->setGeometry(geometry);
    // A long title line or folder is read from its start: setText leaves the caret, and with it
    // the visible part, at the end.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { edit->setCursorPosition(0); });
    return edit;
}

// The date column shows the whole date and time: narrowed when the desktop's font is too wide
// for the column, never cut.
class DateColumnDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QWidget *view = option->widget;
        const QStyle *style = view ? view->style() : QApplication::style();
        const int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        option->font = FontToFit(option->font, option->text, option->rect.width() - margins);
        option->fontMetrics = QFontMetrics(option->font);
    }
};

// Shift+F10 and the menu key open a context menu from the keyboard.
bool isContextMenuKey(const QKeyEvent *key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

}  // namespace

TfrmResult::TfrmResult(UiServices &ui, Encodings encodings, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(ui), m_encodings(std::move(encodings))
{
    setObjectName(QStringLiteral("frmResult"));
    setFont(pixelFont(font(), 11));
    setWindowTitle(QStringLiteral("Quandrel"));

    // The order of creation is the tab order: the title panel's fields, then the list.
    buildTitlePanel();
    m_model = new ResultModel(m_encodings, this);
    m_sorted = new ResultSortModel(*m_model, this);
    buildList();
    buildListMenu();
    buildStopStrip();
    buildResultActions();
    buildPreviewPane();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(splResult, 1);
    layout->addWidget(pnlStop);

    buildChannel();

    // Outer sizes, frame included; the frame is taken off once the window system reports it
    // (FormResize). Before the first show there is none.
    resize(kStartSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TfrmResult::buildTitlePanel()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel1->setFixedHeight(kPanelHeight);
    Panel1->setFont(pixelFont(font(), 13));

    const auto label = [this](const QString &text, int x, int y) {
        auto *l = new QLabel(text, Panel1);
        l->setGeometry(x, y, 59, 20);
        return l;
    };
    label(QStringLiteral("当前操作:"), 12, 17);
    edtTitle = readOnlyField(Panel1, "edtTitle", QRect(75, 11, 610, 24));
    label(QStringLiteral("文件目录:"), 12, 43);
    edtRootFloder = readOnlyField(Panel1, "edtRootFloder", QRect(75, 38, 610, 24));
    label(QStringLiteral("当前目录:"), 12, 70);
    edtCurrentFloder = readOnlyField(Panel1, "edtCurrentFloder", QRect(75, 65, 610, 24));
    label(QStringLiteral("操作进度:"), 12, 96);

    Gauge_Progress = new ProgressGauge(Panel1);
    Gauge_Progress->setObjectName(QStringLiteral("Gauge_Progress"));
    Gauge_Progress->setGeometry(75, 93, 610, 20);
    {
        QPalette p = Gauge_Progress->palette();
        p.setColor(QPalette::Highlight, kNavy);
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::Window, Qt::white);
        Gauge_Progress->setPalette(p);
    }

    edtAllSuccess = new QLineEdit(Panel1);
    edtAllSuccess->setObjectName(QStringLiteral("edtAllSuccess"));
    edtAllSuccess->setGeometry(676, 9, 23, 21);
    edtAllSuccess->setText(QStringLiteral("no"));
    edtAllSuccess->hide();
}

void TfrmResult::buildList()
{
    ListView_List = new QTableView(this);
    ListView_List->setObjectName(QStringLiteral("ListView_List"));
    ListView_List->setFont(pixelFont(font(), 13));
    ListView_List->setModel(m_sorted);
    ListView_List->setShowGrid(true);
    ListView_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView_List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView_List->setWordWrap(false);
    ListView_List->setCornerButtonEnabled(false);
    ListView_List->verticalHeader()->hide();
    // Fixed row heights: the view never measures rows, so 100,000 of them stay cheap.
    ListView_List->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ListView_List->verticalHeader()->setDefaultSectionSize(QFontMetrics(ListView_List->font()).height() + 4);
    ListView_List->horizontalHeader()->setHighlightSections(false);
    ListView_List->horizontalHeader()->setSectionsClickable(false);
    ListView_List->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < ResultModel::ColumnCount; ++c)
        ListView_List->setColumnWidth(c, ResultModel::ColumnWidth(c));
    ListView_List->setItemDelegateForColumn(ResultModel::ColDate, new DateColumnDelegate(ListView_List));
}

void TfrmResult::buildListMenu()
{
    ppmListRight = new QMenu(this);
    ppmListRight->setObjectName(QStringLiteral("ppmListRight"));
    mimViewFile = ppmListRight->addAction(QStringLiteral("查看文件"));
    mimViewFile->setObjectName(QStringLiteral("mimViewFile"));
    connect(mimViewFile, &QAction::triggered, this, &TfrmResult::mimViewFileClick);
    ListView_List->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView_List, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { guarded([&] { ListView_ListContextPopup(pos, false); }); });
    // A double-click anywhere on the list opens the selected row, as the list's own event.
    ListView_List->viewport()->installEventFilter(this);
    // The keyboard's context-menu requests reach the view itself.
    ListView_List->installEventFilter(this);
}

void TfrmResult::buildStopStrip()
{
    pnlStop = new QWidget(this);
    pnlStop->setObjectName(QStringLiteral("pnlStop"));
    btnStop = new QPushButton(QStringLiteral("停止"), pnlStop);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setFont(pixelFont(font(), 13));
    btnStop->setFixedSize(75, 25);
    btnStop->setEnabled(false);  // no job yet
    btnReplaceChecked = new QPushButton(QStringLiteral("替换选中文件"), pnlStop);
    btnReplaceChecked->setObjectName(QStringLiteral("btnReplaceChecked"));
    btnReplaceChecked->setFont(pixelFont(font(), 13));
    btnReplaceChecked->setFixedSize(110, 25);
    btnReplaceChecked->hide();  // shown with a preview's rows
    btnUndoRun = new QPushButton(QStringLiteral("撤销本次替换"), pnlStop);
    btnUndoRun->setObjectName(QStringLiteral("btnUndoRun"));
    btnUndoRun->setFont(btnStop->font());
    btnUndoRun->setFixedSize(std::max(100, btnUndoRun->sizeHint().width()), 25);
    btnUndoRun->setEnabled(false);
    auto *strip = new QHBoxLayout(pnlStop);
    strip->setContentsMargins(8, 4, 8, 4);
    strip->addStretch(1);
    strip->addWidget(btnReplaceChecked);
    strip->addWidget(btnUndoRun);
    strip->addWidget(btnStop);
    connect(btnStop, &QPushButton::clicked, this, [this] { guarded([this] { btnStopClick(); }); });
    connect(btnUndoRun, &QPushButton::clicked, this, [this] { guarded([this] { btnUndoRunClick(); }); });
    connect(btnReplaceChecked, &QPushButton::clicked, this, [this] { guarded([this] { btnReplaceCheckedClick(); }); });
    connect(m_model, &ResultModel::checksChanged, this, &TfrmResult::syncReplaceChecked);
}

void TfrmResult::buildPreviewPane()
{
    splResult = new QSplitter(Qt::Vertical, this);
    splResult->setObjectName(QStringLiteral("splResult"));
    splResult->setChildrenCollapsible(false);
    splResult->addWidget(ListView_List);
    memPreview = new QTextEdit(splResult);
    memPreview->setObjectName(QStringLiteral("memPreview"));
    memPreview->setReadOnly(true);
    memPreview->setLineWrapMode(QTextEdit::NoWrap);
    memPreview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    splResult->addWidget(memPreview);
    splResult->setStretchFactor(0, 3);
    splResult->setStretchFactor(1, 2);
    memPreview->hide();  // shown for a preview's rows
    // The number column's header ticks or unticks every preview row; the others sort.
    ListView_List->horizontalHeader()->setSectionsClickable(true);
    connect(ListView_List->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { guarded([this, section] { ListView_ListHeaderClick(section); }); });
    // The pane shows the row as it is now (a preview's row that a Replace has since handled).
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        guarded([&] { refreshPreviewOf(from.row(), to.row()); });
    });
    connect(ListView_List->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { guarded([this] { ShowPreview(); }); });
}

void TfrmResult::SetPreviewSource(std::function<QString(const ResultRow &)> source)
{
    m_previewSource = std::move(source);
    memPreview->clear();
    memPreview->setVisible(static_cast<bool>(m_previewSource));
}

void TfrmResult::ShowPreview()
{
    memPreview->clear();
    const int current = currentSourceRow();
    if (!m_previewSource || current < 0)
        return;
    try {
        const QString html = m_previewSource(m_model->Row(current));
        if (!html.isEmpty())
            memPreview->setHtml(html);
    } catch (const Error &e) {
        memPreview->setPlainText(QString::fromStdString(m_encodings.DecodeName(e.what())));
    }
}

void TfrmResult::btnReplaceCheckedClick()
{
    if (m_jobFinished && !m_model->CheckedRows().empty())
        emit replaceCheckedRequested();
}

void TfrmResult::ToggleAllChecks()
{
    if (m_model->HasPendingRows())
        m_model->SetAllChecked(m_model->CheckedRows().size() != static_cast<std::size_t>(m_model->PendingRowCount()));
}

void TfrmResult::ToggleSelectedChecks()
{
    const int current = currentSourceRow();
    if (current < 0)
        return;
    const bool checked = !m_model->IsChecked(current);
    for (const int row : selectedSourceRows())
        m_model->SetChecked(row, checked);
    m_model->SetChecked(current, checked);
}

void TfrmResult::syncReplaceChecked()
{
    btnReplaceChecked->setVisible(m_model->HasPendingRows());
    btnReplaceChecked->setEnabled(m_jobFinished && !m_model->CheckedRows().empty());
}

void TfrmResult::buildChannel()
{
    ResultChannel::Sink sink;
    sink.currentFolder = [this](const std::string &folder) {
        edtCurrentFloder->setText(QString::fromStdString(m_encodings.DecodeName(folder)));
    };
    sink.progress = [this](int steps) { Gauge_Progress->Step(steps); };
    sink.addRows = [this](std::vector<ResultRow> rows) { m_model->Append(std::move(rows)); };
    sink.changeRow = [this](const RowChange &change) { m_model->ChangeRow(change); };
    // A job that stopped before the end of its walk (memory ran out...) says so where its
    // options are shown: its rows are then not every file there was.
    sink.endedEarly = [this](const std::string &reason) {
        edtTitle->setText(edtTitle->text() + QStringLiteral("  (未完成: %1)").arg(QString::fromStdString(reason)));
    };
    // Stopped at the user's request: the rows are not every file there was either, but nothing
    // failed.
    sink.stopped = [this] { edtTitle->setText(edtTitle->text() + QStringLiteral("  (已停止)")); };
    sink.completed = [this] {
        if (m_jobCompleted)
            m_jobCompleted();
    };
    m_channel = new ResultChannel(std::move(sink), this);
}

TfrmResult::~TfrmResult() = default;

template <typename Handler>
void TfrmResult::guarded(Handler &&handler)
{
    RunGuarded(m_ui, this, m_encodings, std::forward<Handler>(handler));
}

void TfrmResult::SetShowMainWindow(std::function<void()> showMainWindow)
{
    m_showMainWindow = std::move(showMainWindow);
}

void TfrmResult::SetJobCompleted(std::function<void()> jobCompleted) { m_jobCompleted = std::move(jobCompleted); }

void TfrmResult::SetUndoRun(std::function<void()> undoRun)
{
    m_undoRun = std::move(undoRun);
    btnUndoRun->setEnabled(m_jobFinished && m_undoRun);
}

void TfrmResult::btnUndoRunClick()
{
    if (!m_jobFinished || !m_undoRun)
        return;
    btnUndoRun->setEnabled(false);  // once: the undo job takes the window over
    std::function<void()> undo = std::exchange(m_undoRun, nullptr);
    undo();
}

JobEvents &TfrmResult::Events() { return *m_channel; }

void TfrmResult::BeginJob()
{
    m_stop = std::stop_source();
    m_channel->Begin();
}

void TfrmResult::btnStopClick()
{
    m_stop.request_stop();
    btnStop->setEnabled(false);  // asked once; the job ends after the files in hand
}

void TfrmResult::DrainEvents()
{
    guarded([this] { m_channel->Drain(); });
}

void TfrmResult::AddResultRow(ResultRow row)
{
    std::vector<ResultRow> rows;
    rows.push_back(std::move(row));
    m_model->Append(std::move(rows));
}

void TfrmResult::SetProgressRange(int minimum, int maximum, int position)
{
    Gauge_Progress->SetProgressRange(minimum, maximum, position);
}

void TfrmResult::ProgressStep(int steps) { Gauge_Progress->Step(steps); }

void TfrmResult::ClearList()
{
    resetSort();
    m_model->Clear();
}

int TfrmResult::RowCount() const { return m_model->rowCount(); }

QString TfrmResult::RowText(int row, int column) const { return m_model->Text(row, column); }

void TfrmResult::ShowForJob()
{
    // Once minimised, the native window keeps a start-minimised hint, even after the window
    // manager has restored it: shown again, it would be mapped minimised while the main window
    // hides, and the screen would stay empty. A new native window carries no such hint.
    if (m_minimisedSinceCreated && !isVisible()) {
        destroy();
        m_minimisedSinceCreated = false;
    }
    ShowNormalWindow(this);
    // The rows are what the user came for, not the read-only fields above them.
    ListView_List->setFocus();
}

void TfrmResult::SetJobFinished(bool finished)
{
    m_jobFinished = finished;
    edtAllSuccess->setText(finished ? QStringLiteral("yes") : QStringLiteral("no"));
    btnStop->setEnabled(!finished);
    if (!finished) {
        m_undoRun = nullptr;  // a new job: what it may undo is told at its end
        resetSort();          // rows come in the job's order; no sorting until it ends
    }
    mnuExport->setEnabled(finished);
    btnExport->setEnabled(finished);
    btnUndoRun->setEnabled(finished && m_undoRun);
    syncReplaceChecked();
}

void TfrmResult::FormResize()
{
    // The frame the window system adds; none before the window is shown.
    const QSize frame = frameGeometry().size() - size();
    setMinimumSize(kMinimumSize - frame);
    if (frame != m_frameApplied) {
        // While the window is as it started, its outer size stays the start size whatever frame
        // it gets: the inner size gives way to the frame.
        const bool asStarted = size() == kStartSize - m_frameApplied;
        m_frameApplied = frame;
        if (asStarted && size() != kStartSize - frame) {
            resize(kStartSize - frame);
            return;  // the resize comes back here with the new size
        }
    }
    if (frameGeometry().width() < kMinimumSize.width() || frameGeometry().height() < kMinimumSize.height()) {
        resize(std::max(width(), kMinimumSize.width() - frame.width()),
               std::max(height(), kMinimumSize.height() - frame.height()));
        return;  // the resize comes back here with the new size
    }
    const int fieldWidth = frameGeometry().width() - 100;
    for (QWidget *w : {static_cast<QWidget *>(edtTitle), static_cast<QWidget *>(edtRootFloder),
                       static_cast<QWidget *>(edtCurrentFloder), static_cast<QWidget *>(Gauge_Progress)})
        w->resize(fieldWidth, w->height());
}

void TfrmResult::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    guarded([this] { FormResize(); });
}

void TfrmResult::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window manager frames the window only after it is mapped, so the first FormResize saw
    // no frame: run it again once the frame is known (it is, at the latest, when the framed
    // window is exposed or moved into its frame).
    if (QWindow *window = windowHandle())
        window->installEventFilter(this);
    QTimer::singleShot(0, this, [this] { allowForFrame(); });
}

void TfrmResult::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    allowForFrame();
}

void TfrmResult::allowForFrame()
{
    if (isVisible() && frameGeometry().size() - size() != m_frameApplied)
        guarded([this] { FormResize(); });
}

bool TfrmResult::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        allowForFrame();
    if (watched == ListView_List) {
        const bool keyboardMenu =
            (event->type() == QEvent::ContextMenu &&
             static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) ||
            (event->type() == QEvent::KeyPress && isContextMenuKey(static_cast<QKeyEvent *>(event)));
        if (keyboardMenu) {
            guarded([this] { ListView_ListContextPopup(QPoint(), true); });
            return true;
        }
        // Enter opens the selected row's file, as a double click does.
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && m_model->HasPendingRows()) {
                guarded([this] { ToggleSelectedChecks(); });
                return true;
            }
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                ListView_ListDblClick();
                return true;
            }
        }
    }
    if (watched == ListView_List->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // Let the view finish its own handling first, so the selection is the user's.
        QMetaObject::invokeMethod(this, &TfrmResult::ListView_ListDblClick, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmResult::closeEvent(QCloseEvent *event) { FormClose(event); }

void TfrmResult::FormClose(QCloseEvent *event)
{
    // Closing only ever hides the window: it lives for the whole run.
    event->ignore();
    guarded([this] {
        if (!m_jobFinished)
            return;  // the job is still running: refused without a word
        if (m_showMainWindow)
            m_showMainWindow();
        hide();
    });
}

void TfrmResult::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        m_minimisedSinceCreated = true;
    MinimizeApplicationOn(this, event);
    QWidget::changeEvent(event);
}

void TfrmResult::requestViewFile()
{
    const std::vector<int> selected = selectedSourceRows();
    if (selected.empty())
        return;
    const std::string &path = m_model->Row(selected.front()).truePath;  // the first as shown
    emit viewFileRequested(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

void TfrmResult::ListView_ListContextPopup(const QPoint &viewportPos, bool fromKeyboard)
{
    // The menu key can arrive both as a key and as the platform's context-menu request.
    if (ppmListRight->isVisible())
        return;
    QPoint at = viewportPos;
    if (fromKeyboard) {
        at = QPoint(0, 0);
        const QModelIndex current = ListView_List->currentIndex();
        if (current.isValid()) {
            ListView_List->scrollTo(current);
            at = ListView_List->visualRect(current.siblingAtColumn(ResultModel::ColNumber)).center();
        }
    }
    ppmListRight->popup(ListView_List->viewport()->mapToGlobal(at));
    // Highlighted at once, so that Enter takes it, as the system's menus do.
    ppmListRight->setActiveAction(mimViewFile);
}

void TfrmResult::mimViewFileClick()
{
    guarded([this] { requestViewFile(); });
}

void TfrmResult::ListView_ListDblClick()
{
    guarded([this] { requestViewFile(); });
}
