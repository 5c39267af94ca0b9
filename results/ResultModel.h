// The rows of the results list: plain structs as the job reported them, shown through a
// table model. Texts are kept as code-page bytes and decoded only when a cell is shown, so
// appending 100,000 rows costs no conversion. UI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QLocale>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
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
    enum Column { ColNumber, ColStatus, ColName, ColExtension, ColFolder, ColDate, ColRemark, ColCount, ColumnCount };

    explicit ResultModel(Encodings encodings, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The check box of a preview's row ("待替换"), beside its number: the status stays readable.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Appends the rows with one insertion.
    void Append(std::vector<ResultRow> rows);
    // Columns 1 and 6 of one row; an index past the end is ignored.
    void ChangeRow(const RowChange &change);
    void Clear();

    // While set, appended rows take the place of the rows of the same files (a Replace of the
    // files a preview listed), and only a row of another file is added.
    void SetReplacingRows(bool replacing);

    // The check boxes of a preview's rows: each is ticked when its row arrives.
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    void SetAllChecked(bool checked);
    std::vector<int> CheckedRows() const;
    bool HasPendingRows() const { return m_pendingRows > 0; }
    int PendingRowCount() const { return m_pendingRows; }

    const ResultRow &Row(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
    // The text of a cell as shown.
    QString Text(int row, int column) const;

    static int ColumnWidth(int column);

signals:
    void checksChanged();

private:
    void replaceRow(std::size_t at, ResultRow row);

    const Encodings m_encodings;  // names and remarks are shown by the names rule
    std::vector<ResultRow> m_rows;
    std::vector<char> m_checked;  // one per row; set only on pending rows
    int m_pendingRows = 0;
    // The row of each file by true path, while rows are being replaced.
    std::optional<std::unordered_map<std::string, std::size_t>> m_rowOfPath;
};

}  // namespace quandrel
