// The rows of the results list: plain structs as the job reported them, shown through a
// table model. Texts are kept as code-page bytes and decoded only when a cell is shown, so
// appending 100,000 rows costs no conversion. UI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QLocale>
#include <cstdint>
#include <vector>

#include "jobs/JobEvents.h"
#include "platform/Encoding.h"

namespace quandrel {

// The last-write time in the user's short date format, then one space and the long time
// format without its time zone, on the two-second grid (an odd second shows as the even second
// below). At exactly 00:00:00 only the date is shown.
QString ResultDateText(std::int64_t secondsSinceEpoch);
QString ResultDateText(std::int64_t secondsSinceEpoch, const QLocale &locale);

// A time format with its time-zone part ("t" and the spaces around it) taken out; quoted
// literal text is kept as it is.
QString TimeFormatWithoutZone(const QString &format);

// The font that shows the text whole within width pixels: the font itself when the text fits,
// otherwise the same font narrowed just enough (to 70% at most). The date column is 120 pixels
// wide, and the desktop's font at 13 pixels is wider than the one that width was made for.
QFont FontToFit(const QFont &font, const QString &text, int width);

class ResultModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColNumber, ColStatus, ColName, ColExtension, ColFolder, ColDate, ColRemark, ColumnCount };

    explicit ResultModel(Encodings encodings, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Appends the rows with one insertion.
    void Append(std::vector<ResultRow> rows);
    // Columns 1 and 6 of one row; an index past the end is ignored.
    void ChangeRow(const RowChange &change);
    void Clear();

    const ResultRow &Row(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
    // The text of a cell as shown.
    QString Text(int row, int column) const;

    static int ColumnWidth(int column);

private:
    const Encodings m_encodings;  // names and remarks are shown by the names rule
    std::vector<ResultRow> m_rows;
};

}  // namespace quandrel
