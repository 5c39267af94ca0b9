#include "app/History.h"

#include <QComboBox>

namespace quandrel {

// Placeholder until the settings file is built: keeps no history.
bool ComboHasItem(const QComboBox *combo, const QString &text) { return combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0; }
QString HistoryEntry(const QComboBox *combo, int n) { return n < 0 ? combo->currentText() : (n < combo->count() ? combo->itemText(n) : QString()); }
void WriteInformationSection(const std::string &) {}
void SaveHistory(const HistoryCombos &, const std::string &, const CodePage &) {}
void LoadHistory(const HistoryCombos &, const std::string &, const CodePage &) {}

}  // namespace quandrel
