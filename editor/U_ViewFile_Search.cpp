// TfrmViewFile: the find and replace dialogs' commands.
#include "editor/U_ViewFile.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "editor/EditorSearch.h"
#include "editor/FindReplaceDialogs.h"
#include "editor/ViewFileCommon.h"

namespace quandrel {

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

void TfrmViewFile::findNextFrom(const TextSearchDialog &dialog)
{
    const FindOptions options = dialog.options();
    // An open dialog stays usable while a file loads; the half-loaded text is left alone.
    if (!options.down || m_loading)
        return;
    const QString t = dialog.findText();
    // From the selection's end to the end of the text, without wrapping.
    const LineMatcher matcher(t, {options.matchCase, options.wholeWord});
    const int p = FindInDocument(*retText->document(), matcher, retText->textCursor().selectionEnd());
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
    if (t == r || m_loading)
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
    // that r brought in is never searched again; one undo step for the whole run.
    const int caret =
        ReplaceAllInDocument(*retText->document(), LineMatcher(t, {options.matchCase, options.wholeWord}), r);
    if (caret < 0)
        return;
    retText->setFocus();
    QTextCursor cursor = retText->textCursor();
    cursor.setPosition(caret);
    retText->setTextCursor(cursor);
}

}  // namespace quandrel
