// The results list as the user sorted it: a view over ResultModel that orders its rows by one
// column when asked, and otherwise shows them in the order the job reported them. Each row keeps
// its number, and the source rows keep their indices, so a job's row changes and the preview's
// ticks never depend on the order shown. UI thread only.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

namespace quandrel {

class ResultModel;

// <0, 0 or >0: a against b, with runs of ASCII digits compared by their value ("f2" before
// "f10"); both texts already case-folded.
int NaturalCompare(const QString &a, const QString &b);

class ResultSortModel final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ResultSortModel(ResultModel &rows, QObject *parent = nullptr);

    // Orders the rows by column once (rows that arrive later are not placed); -1 gives back
    // the job's order. Texts sort as people read names (digit runs by value, letter case
    // aside; the same in every locale, so a sort never depends on where it runs);
    // dates and counts by value; equal keys keep the job's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The source row of a row as shown, and the other way round.
    int SourceRow(int shownRow) const;
    int ShownRow(int sourceRow) const;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    using Key = std::variant<std::int64_t, QString>;  // a value, or a text folded for comparing
    ResultModel &m_rows;
    std::vector<Key> m_keys;  // one per source row, made by sort() for the column it sorts by
};

}  // namespace quandrel
