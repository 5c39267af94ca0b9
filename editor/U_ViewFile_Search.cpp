// TfrmViewFile: the find and replace dialogs' commands.
#include "editor/U_ViewFile.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "editor/FindReplaceDialogs.h"
#include "editor/ViewFileCommon.h"

namespace quandrel {

using viewfile::WaitCursor;

namespace {

// Only A-Z are lowered: the single Replace compares without regard to ASCII case alone.
QString AsciiLower(QString s)
{
    for (QChar &c : s) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(char16_t(c.unicode() + (u'a' - u'A')));
    }
    return s;
}

}  // namespace

void TfrmViewFile::btnFindClick()
{
    fdgText->show();
    fdgText->raise();
    fdgText->activateWindow();
}

void TfrmViewFile::btnReplaceClick()
{
    rdgText->show();
    rdgText->raise();
    rdgText->activateWindow();
}

int TfrmViewFile::findInRange(const QString &text, int start, int length, bool matchCase,
                              bool wholeWord) const
{
    QTextDocument::FindFlags flags;
    if (matchCase)
        flags |= QTextDocument::FindCaseSensitively;
    if (wholeWord)
        flags |= QTextDocument::FindWholeWords;
    const QTextCursor match = retText->document()->find(text, start, flags);
    if (match.isNull())
        return -1;
    // Only an occurrence lying wholly inside the range counts.
    if (match.selectionStart() < start || match.selectionEnd() > start + length)
        return -1;
    return match.selectionStart();
}

namespace {
// The editor's text length: characterCount counts the document's closing separator too.
int TextLength(const QTextDocument *doc) { return doc->characterCount() - 1; }
}  // namespace

void TfrmViewFile::findNextFrom(const TextSearchDialog &dialog)
{
    const FindOptions options = dialog.options();
    if (!options.down)
        return;
    const QString t = dialog.findText();
    const int start = retText->textCursor().selectionEnd();
    const int length = TextLength(retText->document()) - start;
    const int p = findInRange(t, start, length, options.matchCase, options.wholeWord);
    if (p < 0) {
        m_ui.messageBox(this, QStringLiteral("找不到[") + t + QStringLiteral("]."), viewfile::Title(),
                        UiServices::Icon::Information, UiServices::Buttons::Ok);
        return;
    }
    retText->setFocus();
    QTextCursor selection(retText->document());
    selection.setPosition(p);
    selection.setPosition(p + int(t.size()), QTextCursor::KeepAnchor);
    retText->setTextCursor(selection);
    retText->ensureCursorVisible();
}

void TfrmViewFile::fdgTextFind() { findNextFrom(*fdgText); }

void TfrmViewFile::rdgTextFind() { findNextFrom(*rdgText); }

void TfrmViewFile::rdgTextReplace()
{
    const QString t = rdgText->findText();
    const QString r = rdgText->replaceText();
    const FindOptions options = rdgText->options();
    if (t == r)
        return;

    if (!options.replaceAll) {
        // The single Replace: the selection must be the find text (ASCII case aside without
        // match case); it neither looks at whole word nor searches afterwards.
        QTextCursor cursor = retText->textCursor();
        const QString selected = cursor.selectedText();
        const bool equal = options.matchCase ? selected == t : AsciiLower(selected) == AsciiLower(t);
        if (!equal)
            return;
        cursor.insertText(r);
        retText->setTextCursor(cursor);
        return;
    }

    // Replace All: from the start, each search right after the previous replacement, so text
    // that r brought in is never searched again. One edit block: one undo step and one change
    // notification for the whole run, which keeps a large file fast.
    const WaitCursor wait;
    QTextDocument *doc = retText->document();
    QTextCursor cursor(doc);
    bool replaced = false;
    int pos = 0;
    for (;;) {
        const int p = findInRange(t, pos, TextLength(doc) - pos, options.matchCase,
                                  options.wholeWord);
        if (p < 0)
            break;
        if (!replaced) {
            replaced = true;
            cursor.beginEditBlock();
        }
        cursor.setPosition(p);
        cursor.setPosition(p + int(t.size()), QTextCursor::KeepAnchor);
        cursor.insertText(r);
        pos = cursor.position();
    }
    if (!replaced)
        return;
    cursor.endEditBlock();
    retText->setFocus();
    retText->setTextCursor(cursor);
}
}  // namespace quandrel
