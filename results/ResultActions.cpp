// What the results window adds around its list: opening a row's folder, copying paths,
// exporting the list, and sorting it by a column. Kept apart from the window's own parts.
#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QUrl>
#include <algorithm>

#include "platform/qt/ErrorReport.h"
#include "results/ResultExport.h"
#include "results/ResultModel.h"
#include "results/ResultSort.h"
#include "results/U_Result.h"

using namespace quandrel;

namespace {

// The folder that holds path (a file, or a folder that a failure row names), as bytes.
std::string ContainingFolder(std::string path)
{
    // Trailing slashes are dropped first, but a lone "/" stays. "/a/b/" gives "/a", "/x" gives
    // "/", and a name without a slash gives an empty string, which the caller treats as a missing
    // folder.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

QString LocalName(const std::string &bytes)
{
    // Decodes by Qt's local file-name encoding for QFileInfo and QUrl; the warning message decodes
    // by DecodeName instead.
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

void TfrmResult::buildResultActions()
{
    // Object names let these items be found with findChild.
    ppmListRight->addSeparator();
    mimOpenFolder = ppmListRight->addAction(QStringLiteral("打开所在文件夹"));
    mimOpenFolder->setObjectName(QStringLiteral("mimOpenFolder"));
    mimCopyPath = ppmListRight->addAction(QStringLiteral("复制路径"));
    mimCopyPath->setObjectName(QStringLiteral("mimCopyPath"));
    // Ctrl+C on the list copies the paths too (the view alone would copy one cell's text).
    mimCopyPath->setShortcut(QKeySequence::Copy);
    // A widget shortcut needs the action added to the list itself, and it then fires only while
    // the list has focus.
    mimCopyPath->setShortcutContext(Qt::WidgetShortcut);
    ListView_List->addAction(mimCopyPath);
    mnuExport = new QMenu(QStringLiteral("导出"), this);
    mnuExport->setObjectName(QStringLiteral("mnuExport"));
    mimExportCsv = mnuExport->addAction(QStringLiteral("CSV 文件..."));
    mimExportCsv->setObjectName(QStringLiteral("mimExportCsv"));
    mimExportJson = mnuExport->addAction(QStringLiteral("JSON 文件..."));
    mimExportJson->setObjectName(QStringLiteral("mimExportJson"));
    ppmListRight->addMenu(mnuExport);
    // Each handler is copied into its slot and run through RunGuarded with the window's UI
    // services and encodings.
    const auto on = [this](QAction *action, auto handler) {
        connect(action, &QAction::triggered, this, [this, handler] { RunGuarded(m_ui, this, m_encodings, handler); });
    };
    on(mimOpenFolder, [this] { mimOpenFolderClick(); });
    on(mimCopyPath, [this] { mimCopyPathClick(); });
    on(mimExportCsv, [this] { ExportResults(static_cast<int>(ExportFormat::Csv)); });
    on(mimExportJson, [this] { ExportResults(static_cast<int>(ExportFormat::Json)); });

    // The button is put first in the stop panel's layout, which is cast to a QHBoxLayout, and it
    // opens the same export menu as the context menu.
    btnExport = new QPushButton(QStringLiteral("导出"), pnlStop);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setFont(btnStop->font());
    btnExport->setFixedSize(75, 25);
    btnExport->setMenu(mnuExport);
    static_cast<QHBoxLayout *>(pnlStop->layout())->insertWidget(0, btnExport);
    mnuExport->setEnabled(false);  // until a job has ended
}

int TfrmResult::currentSourceRow() const
{
    const QModelIndex current = ListView_List->currentIndex();
    // Maps the view row through the sort proxy to the model's row, giving -1 when the list has no
    // current index.
    return current.isValid() ? m_sorted->SourceRow(current.row()) : -1;
}

std::vector<int> TfrmResult::selectedSourceRows() const
{
    std::vector<int> shown;
    for (const QModelIndex &index : ListView_List->selectionModel()->selectedRows())
        shown.push_back(index.row());
    // Sorted by shown row, so the result follows the order on screen rather than the order of
    // selecting; each row is then mapped to its model row.
    std::sort(shown.begin(), shown.end());
    std::vector<int> rows;
    rows.reserve(shown.size());
    for (const int r : shown)
        rows.push_back(m_sorted->SourceRow(r));
    return rows;
}

void TfrmResult::mimOpenFolderClick()
{
    // The current row comes first; without one, the topmost selected row is used.
    int row = currentSourceRow();
    if (row < 0) {
        const std::vector<int> selected = selectedSourceRows();
        if (selected.empty())
            return;
        row = selected.front();
    }
    const std::string folder = ContainingFolder(m_model->Row(row).truePath);
    // An empty folder, or a path that is not a folder on disk, gives a warning instead of opening
    // anything.
    if (folder.empty() || !QFileInfo(LocalName(folder)).isDir()) {
        m_ui.messageBox(this,
                        QStringLiteral("文件夹[") + QString::fromStdString(m_encodings.DecodeName(folder)) +
                            QStringLiteral("]不存在!"),
                        QStringLiteral("Quandrel"), UiServices::Icon::Warning, UiServices::Buttons::Ok);
        return;
    }
    m_ui.openUrl(QUrl::fromLocalFile(LocalName(folder)));
}

void TfrmResult::mimCopyPathClick()
{
    QStringList paths;
    for (const int r : selectedSourceRows())
        paths << QString::fromStdString(m_encodings.DecodeName(m_model->Row(r).truePath));
    // With nothing selected, the clipboard keeps what it had. Otherwise paths go one per line in
    // shown order.
    if (!paths.isEmpty())
        QGuiApplication::clipboard()->setText(paths.join(u'\n'));
}

void TfrmResult::ExportResults(int format)
{
    if (!m_jobFinished)
        return;  // the list is not whole yet
    const bool csv = format == static_cast<int>(ExportFormat::Csv);
    const QString suffix = csv ? QStringLiteral(".csv") : QStringLiteral(".json");
    const QString filter = csv ? QStringLiteral("CSV 文件|*.csv") : QStringLiteral("JSON 文件|*.json");
    const auto choice =
        m_ui.saveFileDialog(this, QStringLiteral("导出结果"), filter, DialogStartFolder(edtRootFloder->text()));
    // A cancelled dialog or an empty name ends the export.
    if (!choice || choice->path.isEmpty())
        return;
    QString path = choice->path;
    // The suffix is added only when the name has none, so "out.txt" stays as it is and "out"
    // becomes "out.csv".
    if (QFileInfo(path).suffix().isEmpty())
        path += suffix;
    // Asked here once, also for a name the added suffix completes; the dialog asks nothing.
    if (QFileInfo::exists(path) &&
        m_ui.messageBox(this, QStringLiteral("文件[") + path + QStringLiteral("]已经存在,确定要替换吗?"),
                        QStringLiteral("Quandrel"), UiServices::Icon::Question,
                        UiServices::Buttons::YesNo) != UiServices::Answer::Yes)
        return;
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(m_sorted->rowCount()));
    // All rows are taken in the order the current sort shows them and mapped to model rows, so the
    // export follows the screen.
    for (int r = 0; r < m_sorted->rowCount(); ++r)
        rows.push_back(m_sorted->SourceRow(r));
    WriteExportFile(path, ExportedResults(*m_model, m_encodings, rows, csv ? ExportFormat::Csv : ExportFormat::Json));
}

void TfrmResult::ListView_ListHeaderClick(int section)
{
    QHeaderView *header = ListView_List->horizontalHeader();
    // The number column toggles every row's check mark and never sorts.
    if (section == ResultModel::ColNumber) {
        ToggleAllChecks();
    } else if (m_jobFinished && section >= 0 && section < ResultModel::ColumnCount) {
        // Sorting waits for the job to end. A second click on an ascending column makes it
        // descending, and any other click sorts ascending, so column 2 clicked three times goes
        // ascending, descending, ascending.
        m_sortOrder =
            (section == m_sortColumn && m_sortOrder == Qt::AscendingOrder) ? Qt::DescendingOrder : Qt::AscendingOrder;
        m_sortColumn = section;
        m_sorted->sort(m_sortColumn, m_sortOrder);
        // Keeps the current row in view after the sort has moved it.
        if (const QModelIndex current = ListView_List->currentIndex(); current.isValid())
            ListView_List->scrollTo(current);
    }
    // The header flips its own mark on any click; it shows only the sort made.
    header->setSortIndicatorShown(m_sortColumn >= 0);
    header->setSortIndicator(m_sortColumn, m_sortOrder);
}

void TfrmResult::resetSort()
{
    // Column -1 is the unsorted state that the header click reads, so the next click on any column
    // sorts ascending.
    m_sortColumn = -1;
    m_sortOrder = Qt::AscendingOrder;
    m_sorted->sort(-1);
    ListView_List->horizontalHeader()->setSortIndicatorShown(false);
    ListView_List->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

void TfrmResult::refreshPreviewOf(int firstRow, int lastRow)
{
    // The preview is shown again only when the current row is in the changed range, both ends
    // included; the row is -1 when there is none.
    const int current = currentSourceRow();
    if (current >= firstRow && current <= lastRow)
        ShowPreview();
}
