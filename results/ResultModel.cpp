/*
 * Holds the results table and the date and font helpers its view uses. Rows live in m_rows, with
 * one m_checked byte per row and a running count of pending rows; Append, replaceRow, SetChecked,
 * SetAllChecked and Clear keep these in step and emit the model signals plus checksChanged. Cell
 * texts are built only on request by Text, which decodes the stored bytes with the model's
 * Encodings and formats dates through ResultDateText. While replacing is set, m_rowOfPath maps
 * true paths to row indices, so Append overwrites the row of a file already listed instead of
 * adding one.
 */
#include "results/ResultModel.h"

#include <algorithm>

#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>

namespace quandrel {

namespace {
// A column's header text and its width in pixels, indexed by Column.
struct ColumnInfo {
    const char16_t *header;
    int width;
};
// Sized so that every column, the count included, is in sight at the window's start size (with
// the vertical scroll bar); a cell's tooltip shows its whole text.
constexpr ColumnInfo kColumns[ResultModel::ColumnCount] = {
    {u"序号", 50},  {u"状态", 50},  {u"文件名", 125}, {u"扩展名", 50},
    {u"路径", 140}, {u"日期", 120}, {u"备注", 100},   {u"次数", 45},
};
}  // namespace

QString TimeFormatWithoutZone(const QString &format)
{
    // Example: "HH:mm:ss t" gives "HH:mm:ss", "t HH:mm" gives "HH:mm", and a t inside quotes, as
    // in "'t' h", is kept.
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;  // '' inside or outside quotes toggles twice: a literal quote
            out += c;
            continue;
        }
        if (quoted || c != u't') {
            out += c;
            continue;
        }
        // A zone field ("t", and the longer forms of newer formats): drop it with the spaces
        // that separate it from the rest.
        while (i + 1 < format.size() && format.at(i + 1) == u't')
            ++i;
        // Taken before the chop: when only spaces precede the zone, the spaces after it are
        // skipped too; otherwise the spaces before it go and those after it stay, so "HH t mm"
        // gives "HH mm".
        const bool atStart = out.trimmed().isEmpty();
        while (!out.isEmpty() && out.back().isSpace())
            out.chop(1);
        if (atStart) {
            while (i + 1 < format.size() && format.at(i + 1).isSpace())
                ++i;
        }
    }
    // Removes spaces left at either end, such as those that followed a zone at the very end.
    return out.trimmed();
}

QString ResultDateText(std::int64_t secondsSinceEpoch, const QLocale &locale)
{
    // Floor to an even second (also for times before 1970).
    std::int64_t secs = secondsSinceEpoch;
    // C++ remainder keeps the sign, so -3 % 2 is -1 and -3 becomes -4, as 5 becomes 4: both floor.
    if (secs % 2 != 0)
        secs -= 1;
    // Converted to local time; the date decides the short-format part, the time whether a time
    // part follows.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(secs);
    QString text = locale.toString(when.date(), locale.dateFormat(QLocale::ShortFormat));
    // The long time format without its zone: Windows' has none, and with it the text would not
    // fit the 120-pixel column.
    if (when.time() != QTime(0, 0, 0))
        text += u' ' + locale.toString(when.time(), TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
    return text;
}

// Uses the system locale, so the text follows the user's settings.
QString ResultDateText(std::int64_t secondsSinceEpoch) { return ResultDateText(secondsSinceEpoch, QLocale::system()); }

QFont FontToFit(const QFont &font, const QString &text, int width)
{
    const int natural = QFontMetrics(font).horizontalAdvance(text);
    // A zero or negative natural width also returns the font unchanged, which keeps the division
    // below from dividing by zero.
    if (natural <= width || natural <= 0)
        return font;
    QFont narrowed = font;
    // Starts from the estimated ratio and narrows by one percent until the text fits; example:
    // width 100, natural 125 starts at 80. If nothing fits, the loop ends with stretch 70 set and
    // that font is returned.
    for (int stretch = std::max(70, 100 * width / natural); stretch >= 70; --stretch) {
        narrowed.setStretch(stretch);
        if (QFontMetrics(narrowed).horizontalAdvance(text) <= width)
            break;
    }
    return narrowed;
}

ResultModel::ResultModel(Encodings encodings, QObject *parent)
    : QAbstractTableModel(parent), m_encodings(std::move(encodings))
{ }

int ResultModel::rowCount(const QModelIndex &parent) const
{
    // A table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ResultModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

// No bounds check: column must be in 0 to ColumnCount - 1.
int ResultModel::ColumnWidth(int column) { return kColumns[column].width; }

QString ResultModel::Text(int row, int column) const
{
    // Row does no bounds check: row must be a valid source row.
    const ResultRow &r = Row(row);
    const auto decode = [this](const std::string &bytes) {
        return QString::fromStdString(m_encodings.DecodeName(bytes));
    };
    switch (column) {
    case ColNumber:
        // The source row plus one, so a row's number stays the same whichever way the list is
        // sorted.
        return QString::number(row + 1);
    case ColStatus:
        // pending takes precedence over success.
        return r.pending ? QStringLiteral("待替换") : r.success ? QStringLiteral("完成") : QStringLiteral("失败");
    case ColName:
        return decode(r.fileName);
    case ColExtension:
        return decode(r.extension);
    case ColFolder:
        return decode(r.folder);
    case ColDate:
        return r.lastWrite ? ResultDateText(*r.lastWrite) : QString();
    case ColRemark:
        return decode(r.remark);
    case ColCount:
        return r.count ? QString::number(*r.count) : QString();
    default:
        return QString();
    }
}

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    // isValid rules out negative rows and columns; the other checks keep Row within m_rows.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return Text(index.row(), index.column());
    // Only the number cell of a pending row answers this role, so no other cell draws a check box.
    if (role == Qt::CheckStateRole && index.column() == ColNumber && Row(index.row()).pending)
        return IsChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ToolTipRole) {
        // The cell's text, and the file's encoding, which no column shows.
        const std::string &encoding = Row(index.row()).encoding;
        const QString text = Text(index.row(), index.column());
        if (encoding.empty())
            return text;
        return text + QStringLiteral("\n编码: ") + QString::fromStdString(encoding);
    }
    return {};
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A vertical header or a section out of range falls back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromUtf16(kColumns[section].header);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags ResultModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == ColNumber && index.row() < rowCount() && Row(index.row()).pending)
        return flags | Qt::ItemIsUserCheckable;
    return flags;
}

bool ResultModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the number cell of a pending row is editable, and only its check state; anything else
    // returns false.
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != ColNumber || index.row() >= rowCount() ||
        !Row(index.row()).pending)
        return false;
    SetChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

bool ResultModel::IsChecked(int row) const
{
    // Any row outside the list reads as unchecked.
    return row >= 0 && row < rowCount() && m_checked[static_cast<std::size_t>(row)] != 0;
}

void ResultModel::SetChecked(int row, bool checked)
{
    // Returns without signals when nothing changes, so checksChanged means a real change.
    if (row < 0 || row >= rowCount() || !Row(row).pending || IsChecked(row) == checked)
        return;
    m_checked[static_cast<std::size_t>(row)] = checked ? 1 : 0;
    emit dataChanged(index(row, ColNumber), index(row, ColNumber), {Qt::CheckStateRole});
    emit checksChanged();
}

void ResultModel::SetAllChecked(bool checked)
{
    for (std::size_t r = 0; r < m_rows.size(); ++r)
        m_checked[r] = (checked && m_rows[r].pending) ? 1 : 0;
    if (!m_rows.empty())
        emit dataChanged(index(0, ColNumber), index(rowCount() - 1, ColNumber), {Qt::CheckStateRole});
    emit checksChanged();
}

// Source rows in ascending order, not the order shown.
std::vector<int> ResultModel::CheckedRows() const
{
    std::vector<int> rows;
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        if (m_checked[r])
            rows.push_back(static_cast<int>(r));
    }
    return rows;
}

void ResultModel::SetReplacingRows(bool replacing)
{
    // Rebuilt from the current rows each time it is set; emplace keeps the first row when two rows
    // share a path.
    m_rowOfPath.reset();
    if (!replacing)
        return;
    m_rowOfPath.emplace();
    for (std::size_t r = 0; r < m_rows.size(); ++r)
        m_rowOfPath->emplace(m_rows[r].truePath, r);
}

void ResultModel::replaceRow(std::size_t at, ResultRow row)
{
    // Keeps m_pendingRows right when a pending row is replaced by a handled one, or the other way
    // round.
    if (m_rows[at].pending)
        --m_pendingRows;
    if (row.pending)
        ++m_pendingRows;
    m_checked[at] = 0;  // handled: nothing left to choose
    m_rows[at] = std::move(row);
    const int r = static_cast<int>(at);
    // The whole row may have changed, so every column is reported.
    emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
    emit checksChanged();
}

void ResultModel::Append(std::vector<ResultRow> rows)
{
    // The map is not extended with rows appended here; only rows present when SetReplacingRows ran
    // can be replaced.
    if (m_rowOfPath) {
        std::vector<ResultRow> added;
        for (ResultRow &row : rows) {
            const auto it = m_rowOfPath->find(row.truePath);
            if (it != m_rowOfPath->end())
                replaceRow(it->second, std::move(row));
            else
                added.push_back(std::move(row));
        }
        rows = std::move(added);
    }
    if (rows.empty())
        return;
    // checksChanged is sent for this insertion only when pending rows arrived; replaceRow sends
    // its own.
    const int pendingBefore = m_pendingRows;
    for (const ResultRow &row : rows) {
        // A new pending row arrives checked.
        m_checked.push_back(row.pending ? 1 : 0);
        m_pendingRows += row.pending ? 1 : 0;
    }
    const int first = rowCount();
    // Example: with 10 rows and 3 added, the inserted range is rows 10 to 12.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    // An empty list takes the vector whole, so no row is moved one by one.
    if (m_rows.empty()) {
        m_rows = std::move(rows);
    } else {
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    endInsertRows();
    if (m_pendingRows != pendingBefore)
        emit checksChanged();
}

void ResultModel::ChangeRow(const RowChange &change)
{
    // A change for a row out of range is dropped without a signal.
    if (change.row < 0 || change.row >= rowCount())
        return;
    ResultRow &r = m_rows[static_cast<std::size_t>(change.row)];
    r.success = change.success;
    r.remark = change.remark;
    // Two signals, one for the status column and one for the remark column, rather than one range
    // over the columns between them.
    emit dataChanged(index(change.row, ColStatus), index(change.row, ColStatus));
    emit dataChanged(index(change.row, ColRemark), index(change.row, ColRemark));
}

void ResultModel::Clear()
{
    // A reset rather than a removal; shrink_to_fit gives back the memory of a large list, and
    // replacing ends with it.
    beginResetModel();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_checked.clear();
    m_checked.shrink_to_fit();
    m_pendingRows = 0;
    m_rowOfPath.reset();
    endResetModel();
}

}  // namespace quandrel
