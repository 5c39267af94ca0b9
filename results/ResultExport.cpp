/*
 * Builds the bytes of an export of chosen model rows, and writes them to disk. Both formats take
 * each cell from ResultModel::Text, so they match the list, and add the true path decoded by the
 * names encoding. ExportedResults picks CSV for ExportFormat::Csv and JSON for any other value.
 * WriteExportFile goes through QSaveFile and turns every failure into a thrown Error.
 */
#include "results/ResultExport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "common/Error.h"
#include "results/ResultModel.h"

namespace quandrel {

namespace {

// A field quoted as RFC 4180 asks, when it holds a separator, a quote or a line break.
QString CsvField(const QString &text)
{
    // A field with no comma, quote, CR or LF is written bare; a"b becomes "a""b", its quote
    // doubled.
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u"\""_qs, u"\"\""_qs);
    return u'"' + quoted + u'"';
}

QString TruePathText(const ResultModel &model, const Encodings &names, int row)
{
    return QString::fromStdString(names.DecodeName(model.Row(row).truePath));
}

QByteArray Csv(const ResultModel &model, const Encodings &names, const std::vector<int> &rows)
{
    QStringList header;
    // Header cells come from the model's own header texts, plus one for the full path; they are
    // not passed through CsvField.
    for (int c = 0; c < ResultModel::ColumnCount; ++c)
        header << model.headerData(c, Qt::Horizontal).toString();
    header << QStringLiteral("完整路径");
    // Every line, the header included, ends in CR LF.
    QString text = header.join(u',') + QStringLiteral("\r\n");
    for (const int r : rows) {
        QStringList fields;
        for (int c = 0; c < ResultModel::ColumnCount; ++c)
            fields << CsvField(model.Text(r, c));
        fields << CsvField(TruePathText(model, names, r));
        text += fields.join(u',') + QStringLiteral("\r\n");
    }
    // The prefix goes before the UTF-8 text, ahead of the header row.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray Json(const ResultModel &model, const Encodings &names, const std::vector<int> &rows)
{
    // The keys of quandrel-cli --json, so that one reader takes both.
    QJsonArray array;
    for (const int r : rows) {
        const ResultRow &row = model.Row(r);
        QJsonObject o;
        // The source row plus one, as the number column shows it, whatever the order of rows.
        o[u"number"_qs] = r + 1;
        o[u"status"_qs] = model.Text(r, ResultModel::ColStatus);
        o[u"success"_qs] = row.success;
        o[u"name"_qs] = model.Text(r, ResultModel::ColName);
        o[u"extension"_qs] = model.Text(r, ResultModel::ColExtension);
        o[u"folder"_qs] = model.Text(r, ResultModel::ColFolder);
        o[u"date"_qs] = model.Text(r, ResultModel::ColDate);
        o[u"remark"_qs] = model.Text(r, ResultModel::ColRemark);
        o[u"path"_qs] = TruePathText(model, names, r);
        // encoding and count are left out, not written as null, when the row has none.
        if (!row.encoding.empty())
            o[u"encoding"_qs] = QString::fromStdString(row.encoding);
        if (row.count)
            o[u"count"_qs] = *row.count;
        array.append(o);
    }
    // No rows give an empty array.
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

}  // namespace

QByteArray ExportedResults(const ResultModel &model, const Encodings &names, const std::vector<int> &rows,
                           ExportFormat format)
{
    return format == ExportFormat::Csv ? Csv(model, names, rows) : Json(model, names, rows);
}

void WriteExportFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // A short write counts as a failure too; commit puts the file in place only after the whole
    // write, so a failure leaves any earlier file at path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error("Cannot create file " + path.toStdString() + ". " + file.errorString().toStdString());
}

}  // namespace quandrel
