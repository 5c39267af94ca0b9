// The input histories of the six fields, kept in the settings file. UI thread only.
#pragma once

#include <QString>
#include <array>
#include <string>

#include "platform/CodePage.h"
#include "platform/Encoding.h"

class QComboBox;

namespace quandrel {

// The six history fields in this order: cmbReplacePath, cmbFindContent, cmbReplaceContent,
// cmbRestorePath, cmbFindPath, cmbFindFindContent.
using HistoryCombos = std::array<QComboBox *, 6>;

// True when some entry of the list equals the text exactly.
bool ComboHasItem(const QComboBox *combo, const QString &text);

// n = -1: the current text; n >= 0: list entry n when it exists, otherwise empty.
QString HistoryEntry(const QComboBox *combo, int n);

// The section "Morvane" with its five keys, written at every start; failures are ignored.
void WriteInformationSection(const std::string &settingsPath);

// The bytes without a last character that is cut short, by the code page's character rule:
// a double-byte lead byte without its second byte, or an incomplete UTF-8 sequence.
std::string WholeCharacters(std::string bytes, CharRule rule);

// Writes the six histories (at every launch); failures are ignored.
void SaveHistory(const HistoryCombos &combos, const std::string &settingsPath, const CodePage &codePage);

// Rebuilds the six lists from the file; the fields keep their texts. Each value is read by the
// rule files are read by: valid UTF-8 is UTF-8, anything else is in the legacy code page, so a
// history written under a GBK locale reads right under a UTF-8 one and the other way round.
void LoadHistory(const HistoryCombos &combos, const std::string &settingsPath, const Encodings &encodings);

}  // namespace quandrel
