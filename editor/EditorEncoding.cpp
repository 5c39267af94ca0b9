/*
 * Adapts the shared Encodings to the editor's QString text. The UTF-16 and UTF-32 forms use code
 * pages held here, and every other encoding goes to the wrapped Encodings; ToText, ToBytes and
 * LineEndOf all choose their page or unit size that way. EncodingButton is a tool button whose
 * menu offers reopening in UTF-8 or the legacy page and choosing the save encoding, reporting each
 * choice through a signal.
 */
#include "editor/EditorEncoding.h"

#include <QAction>
#include <QMenu>

#include "common/Error.h"
#include "editor/EditorText.h"

namespace quandrel {

namespace {

// U+F700..U+F7FF in UTF-8 (EF 9C 80 .. EF 9F BF): the characters that stand for raw bytes.
bool HoldsByteCharacters(std::string_view utf8)
{
    // Each EF followed by 9C to 9F begins one of those characters; the third byte is not checked.
    for (std::size_t i = utf8.find('\xEF'); i != std::string_view::npos; i = utf8.find('\xEF', i + 1)) {
        // An EF at the very end reads as 0 and does not count.
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        if (next >= 0x9C && next <= 0x9F)
            return true;
    }
    return false;
}

}  // namespace

EditorEncodings::EditorEncodings(Encodings encodings)
    : m_encodings(std::move(encodings)), m_utf16Le("UTF-16LE"), m_utf16Be("UTF-16BE"), m_utf32Le("UTF-32LE"),
      m_utf32Be("UTF-32BE")
{ }

QString EditorEncodings::Name(FileEncoding encoding) const
{
    return QString::fromStdString(m_encodings.Name(encoding));
}

QString EditorEncodings::DecodeName(std::string_view bytes) const
{
    return QString::fromStdString(m_encodings.DecodeName(bytes));
}

// Returns a reference into this object or into m_encodings, so it lives as long as this
// EditorEncodings.
const CodePage &EditorEncodings::PageFor(FileEncoding encoding) const
{
    switch (encoding) {
    case FileEncoding::Utf16Le:
        return m_utf16Le;
    case FileEncoding::Utf16Be:
        return m_utf16Be;
    case FileEncoding::Utf32Le:
        return m_utf32Le;
    case FileEncoding::Utf32Be:
        return m_utf32Be;
    default:
        return m_encodings.PageFor(encoding);
    }
}

QString EditorEncodings::ToText(std::string_view bytes, FileEncoding encoding) const
{
    const CodePage &page = PageFor(encoding);
    // In UTF-16 or UTF-32 a byte that does not decode would throw the rest of the text out of
    // step, and a raw-byte character could not be told from a real one: such a file is not shown.
    if (IsWide(encoding) && HoldsByteCharacters(page.Decode(bytes)))
        throw Error("文件不是有效的[" + page.Name() + "]文本,无法打开.");
    return BytesToEditorText(bytes, page);
}

std::string EditorEncodings::ToBytes(const QString &rawText, FileEncoding encoding, LineEnd lineEnd) const
{
    return EditorTextToBytes(rawText, PageFor(encoding), lineEnd);
}

LineEnd EditorEncodings::LineEndOf(std::string_view bytes, FileEncoding encoding) const
{
    // Line ends are sought in code units, so the unit width and byte order come from the encoding
    // rather than from the page.
    return FirstLineEnd(bytes, CodeUnitBytes(encoding), IsBigEndian(encoding));
}

EncodingButton::EncodingButton(const QString &legacyName, QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("btnEncoding"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setMinimumWidth(70);

    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ppmEncoding"));
    // Each entry holds an object name, a caption, an encoding and whether the action reopens or
    // sets the save encoding.
    const struct {
        const char *name;
        QString caption;
        FileEncoding encoding;
        bool reopen;
    } items[] = {
        {"mimReopenUtf8", QStringLiteral("以 UTF-8 重新打开"), FileEncoding::Utf8, true},
        {"mimReopenLegacy", QStringLiteral("以 %1 重新打开").arg(legacyName), FileEncoding::Legacy, true},
        {"mimSaveUtf8", QStringLiteral("保存编码: UTF-8"), FileEncoding::Utf8, false},
        {"mimSaveLegacy", QStringLiteral("保存编码: %1").arg(legacyName), FileEncoding::Legacy, false},
    };
    for (const auto &item : items) {
        // The separator goes before the first save entry, splitting the reopen pair from the save
        // pair.
        if (!item.reopen && item.encoding == FileEncoding::Utf8)
            menu->addSeparator();
        QAction *action = menu->addAction(item.caption);
        action->setObjectName(QString::fromLatin1(item.name));
        // Captured by value, since items lives only during the constructor while the lambdas run
        // later.
        const FileEncoding encoding = item.encoding;
        if (item.reopen) {
            // Only reopen actions are kept, slot 0 for UTF-8 and 1 for legacy, so setReopenEnabled
            // can switch both.
            m_reopen[encoding == FileEncoding::Utf8 ? 0 : 1] = action;
            connect(action, &QAction::triggered, this, [this, encoding] { emit reopenRequested(encoding); });
        } else {
            connect(action, &QAction::triggered, this, [this, encoding] { emit saveEncodingRequested(encoding); });
        }
    }
    setMenu(menu);
    // Reopening starts disabled until the owner enables it.
    setReopenEnabled(false);
}

// Only the caption changes; the menu entries keep their texts.
void EncodingButton::setEncoding(const QString &name) { setText(name); }

void EncodingButton::setReopenEnabled(bool enabled)
{
    for (QAction *action : m_reopen)
        action->setEnabled(enabled);
}

}  // namespace quandrel
