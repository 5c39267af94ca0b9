#include "results/ResultSort.h"

#include <limits>

#include "results/ResultModel.h"

namespace quandrel {

namespace {
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
}  // namespace

int NaturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare the runs by value: without leading zeros, the longer run is the larger;
            // equal values with more leading zeros come later, so no two texts compare equal.
            qsizetype ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a[si] == u'0')
                ++si;
            while (sj + 1 < ej && b[sj] == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            if (const int c = QStringView(a).sliced(si, ei - si).compare(QStringView(b).sliced(sj, ej - sj)); c != 0)
                return c;
            if (ei - i != ej - j)
                return ei - i < ej - j ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    return (i < a.size()) - (j < b.size());
}

ResultSortModel::ResultSortModel(ResultModel &rows, QObject *parent) : QSortFilterProxyModel(parent), m_rows(rows)
{
    // Rows never move by themselves: only a click on a header orders them.
    setDynamicSortFilter(false);
    setSourceModel(&rows);
}

void ResultSortModel::sort(int column, Qt::SortOrder order)
{
    m_keys.clear();
    if (column >= 0 && column < ResultModel::ColumnCount) {
        // Keys made once per row: decoding and folding texts at each comparison would cost a
        // conversion per comparison over 100,000 rows.
        const int rows = m_rows.rowCount();
        m_keys.reserve(static_cast<std::size_t>(rows));
        constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
        for (int r = 0; r < rows; ++r) {
            const ResultRow &row = m_rows.Row(r);
            switch (column) {
            case ResultModel::ColNumber:
                m_keys.emplace_back(std::int64_t{r});
                break;
            case ResultModel::ColDate:
                m_keys.emplace_back(row.lastWrite.value_or(kNone));
                break;
            case ResultModel::ColCount:
                m_keys.emplace_back(row.count ? std::int64_t{*row.count} : kNone);
                break;
            default:
                m_keys.emplace_back(m_rows.Text(r, column).toCaseFolded());
            }
        }
    }
    QSortFilterProxyModel::sort(column, order);
}

bool ResultSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto l = static_cast<std::size_t>(left.row());
    const auto r = static_cast<std::size_t>(right.row());
    if (l >= m_keys.size() || r >= m_keys.size())
        return l < r;  // a row the last sort did not see: the job's order
    const Key &a = m_keys[l];
    const Key &b = m_keys[r];
    int cmp = 0;
    if (const auto *n = std::get_if<std::int64_t>(&a))
        cmp = *n < std::get<std::int64_t>(b) ? -1 : (*n > std::get<std::int64_t>(b) ? 1 : 0);
    else
        cmp = NaturalCompare(std::get<QString>(a), std::get<QString>(b));
    // Equal keys keep the job's order whichever way the column is sorted.
    if (cmp == 0)
        return sortOrder() == Qt::AscendingOrder ? l < r : l > r;
    return cmp < 0;
}

int ResultSortModel::SourceRow(int shownRow) const { return mapToSource(index(shownRow, 0)).row(); }

int ResultSortModel::ShownRow(int sourceRow) const { return mapFromSource(m_rows.index(sourceRow, 0)).row(); }

}  // namespace quandrel
