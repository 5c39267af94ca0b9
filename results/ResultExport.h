// The results list written to a file for other programs: CSV for spreadsheets (UTF-8 with a
// byte-order mark, so that they read Chinese text right) or JSON. Both hold the columns as shown
// and the file's true path. UI thread only (the texts come from the model).
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/Encoding.h"

namespace quandrel {

class ResultModel;

enum class ExportFormat { Csv, Json };

// The rows (source rows, in the order given) in the format's bytes.
QByteArray ExportedResults(const ResultModel &model, const Encodings &names, const std::vector<int> &rows,
                           ExportFormat format);

// Writes bytes to path whole or not at all (a temporary file renamed into place); throws
// quandrel::Error with the reason when it cannot.
void WriteExportFile(const QString &path, const QByteArray &bytes);

}  // namespace quandrel
