// The six input histories in the settings file. UI thread only.
//
// A save writes all six histories in one atomic rewrite of the file: written key by key, a kill
// between two keys would leave one history shifted half-way, with an entry lost.
#include "app/History.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <optional>
#include <vector>

#include "platform/Ini.h"

namespace quandrel {

namespace {

// Section name and key prefix of each history, in the order of HistoryCombos.
constexpr const char *kHistorySections[6] = {"ReplacePath", "FindContent", "ReplaceContent",
                                             "RestorePath", "FindPath",    "FindFindContent"};
constexpr int kSlots = 8;

// The most IniReadValue returns; a longer stored text comes back cut at this many bytes.
constexpr std::size_t kIniValueLimit = 2047;

}  // namespace

std::string WholeCharacters(std::string bytes, CharRule rule)
{
    if (IsMultiByte(rule)) {
        // Walk the characters from the start: only then is a lead byte told from a later byte.
        std::size_t i = 0;
        while (i < bytes.size()) {
            const std::size_t n =
                CharLength(reinterpret_cast<const unsigned char *>(bytes.data()) + i, bytes.size() - i, rule);
            if (i + n > bytes.size()) {
                bytes.resize(i);  // a character without its last bytes
                break;
            }
            i += n;
        }
    } else if (rule == CharRule::Utf8) {
        // The last character's start, at most three continuation bytes back.
        std::size_t start = bytes.size();
        while (start > 0 && bytes.size() - start < 4 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start == 0)
            return bytes;
        const auto lead = static_cast<unsigned char>(bytes[start - 1]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length > 1 && bytes.size() - (start - 1) < length)
            bytes.resize(start - 1);
    }
    return bytes;
}

bool ComboHasItem(const QComboBox *combo, const QString &text)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text)
            return true;
    return false;
}

QString HistoryEntry(const QComboBox *combo, int n)
{
    if (n == -1)
        return combo->currentText();
    if (n >= 0 && n < combo->count())
        return combo->itemText(n);
    return {};
}

void WriteInformationSection(const std::string &settingsPath)
{
    IniWriteValues(settingsPath, {
                                     {"Morvane", "Software", "Quandrel"},
                                     {"Morvane", "Version", "v2.6 ( 20060916 )"},
                                     {"Morvane", "Author", QUANDREL_AUTHOR},
                                     {"Morvane", "Website", QUANDREL_WEBSITE},
                                     {"Morvane", "E-Mail", QUANDREL_EMAIL},
                                 });
}

void SaveHistory(const HistoryCombos &combos, const std::string &settingsPath, const CodePage &codePage)
{
    std::vector<IniEntry> entries;
    for (std::size_t h = 0; h < combos.size(); ++h) {
        const QComboBox *field = combos[h];
        if (field == nullptr)
            continue;
        // A text already in the list leaves the stored history as it is: it is not moved up.
        if (ComboHasItem(field, field->currentText()))
            continue;
        std::vector<IniEntry> history;
        bool encodable = true;
        for (int n = 1; n <= kSlots && encodable; ++n) {
            std::optional<std::string> bytes = codePage.Encode(HistoryEntry(field, n - 2).toStdString());
            if (!bytes) {
                encodable = false;  // better keep the old history than store a wrong text
                break;
            }
            const std::string section = kHistorySections[h];
            history.push_back({section, section + std::to_string(n), std::move(*bytes)});
        }
        if (encodable)
            entries.insert(entries.end(), history.begin(), history.end());
    }
    if (!entries.empty())
        IniWriteValues(settingsPath, entries);  // a failed write only loses the history
}

void LoadHistory(const HistoryCombos &combos, const std::string &settingsPath, const Encodings &encodings)
{
    for (QComboBox *field : combos)
        if (field != nullptr) {
            const QSignalBlocker blocker(field);
            const QString text = field->currentText();
            field->clear();
            field->setEditText(text);
        }
    for (std::size_t h = 0; h < combos.size(); ++h) {
        QComboBox *field = combos[h];
        if (field == nullptr)
            continue;
        const QSignalBlocker blocker(field);
        // Adding the first item to an empty list would make it the field's text: keep the text.
        const QString text = field->currentText();
        for (int n = 1; n <= kSlots; ++n) {
            const std::string section = kHistorySections[h];
            std::string value = IniReadValue(settingsPath, section, section + std::to_string(n));
            // A text cut at the reader's limit may end in half a character, shown as a box:
            // show it up to its last whole one, by the rule of the encoding it is in. Shorter
            // texts keep every byte.
            if (value.size() == kIniValueLimit) {
                std::string utf8 = WholeCharacters(value, CharRule::Utf8);
                value =
                    IsValidUtf8(utf8) ? std::move(utf8) : WholeCharacters(std::move(value), encodings.Legacy().Rule());
            }
            if (!value.empty())
                field->addItem(QString::fromStdString(encodings.DecodeName(value)));
        }
        if (field->isEditable()) {
            field->setCurrentIndex(-1);
            field->setEditText(text);
        }
    }
}

}  // namespace quandrel
