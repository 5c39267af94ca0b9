// TfrmViewFile: the find and replace dialogs' commands.
#include "editor/U_ViewFile.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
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

void TfrmViewFile::findNextFrom(TextSearchDialog &dialog)
{
    const FindOptions options = dialog.options();
    if (!options.down)
        return;
    const QString t = dialog.findText();
    // From the selection's end to the end of the text, without wrapping.
    const LineMatcher matcher(t, {options.matchCase, options.wholeWord});
    const int p = FindInDocument(*retText->document(), matcher, retText->textCursor().selectionEnd());
    if (p < 0) {
        // Owned by the dialog, and the dialog has the focus again afterwards: an Enter meant for
        // the message must never reach the text, where it would replace the selection.
        m_ui.messageBox(&dialog, QStringLiteral("找不到[") + t + QStringLiteral("]."), viewfile::Title(),
                        UiServices::Icon::Information, UiServices::Buttons::Ok);
        if (dialog.isVisible()) {
            dialog.activateWindow();
            dialog.findEdit()->setFocus();
        }
        return;
    }
    selectMatch(p, int(t.size()));
}

void TfrmViewFile::selectMatch(int position, int length)
{
    retText->setFocus();
    QTextCursor selection(retText->document());
    selection.setPosition(position);
    selection.setPosition(position + length, QTextCursor::KeepAnchor);
    retText->setTextCursor(selection);
    retText->ensureCursorVisible();
}

// A find or replace pressed while a file loads runs once the whole text is in.
void TfrmViewFile::fdgTextFind()
{
    whenLoaded([this] { findNextFrom(*fdgText); });
}

void TfrmViewFile::rdgTextFind()
{
    whenLoaded([this] { findNextFrom(*rdgText); });
}

void TfrmViewFile::findAgain(bool backward)
{
    if (fdgText->findText().isEmpty()) {
        btnFindClick();
        return;
    }
    whenLoaded([this, backward] {
        if (!backward) {
            findNextFrom(*fdgText);
            return;
        }
        const QString t = fdgText->findText();
        const FindOptions options = fdgText->options();
        const LineMatcher matcher(t, {options.matchCase, options.wholeWord});
        const int p = FindPreviousInDocument(*retText->document(), matcher, retText->textCursor().selectionStart());
        if (p < 0) {
            m_ui.messageBox(this, QStringLiteral("找不到[") + t + QStringLiteral("]."), viewfile::Title(),
                            UiServices::Icon::Information, UiServices::Buttons::Ok);
            return;
        }
        selectMatch(p, int(t.size()));
    });
}

void TfrmViewFile::buildShortcuts()
{
    // On the buttons: they stand still, and so do their keys, while a file loads.
    btnNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    btnOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    btnSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    btnFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    btnReplace->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    // F3 and Shift+F3 also from the find and replace dialogs, as in other editors.
    for (QWidget *window :
         {static_cast<QWidget *>(this), static_cast<QWidget *>(fdgText), static_cast<QWidget *>(rdgText)}) {
        auto *next = new QShortcut(QKeySequence(Qt::Key_F3), window);
        connect(next, &QShortcut::activated, this, [this] { findAgain(false); });
        auto *previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), window);
        connect(previous, &QShortcut::activated, this, [this] { findAgain(true); });
    }
}

void TfrmViewFile::rdgTextReplace()
{
    const QString t = rdgText->findText();
    const QString r = rdgText->replaceText();
    const FindOptions options = rdgText->options();
    if (t == r)
        return;
    if (m_loading) {
        whenLoaded([this] { rdgTextReplace(); });
        return;
    }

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
        // Then on to the next occurrence, as the system's own replace dialog does, so that
        // pressing Replace again goes on down the text. None left: the caret stays.
        const LineMatcher matcher(t, {options.matchCase, options.wholeWord});
        const int next = FindInDocument(*retText->document(), matcher, cursor.position());
        if (next >= 0)
            selectMatch(next, int(t.size()));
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
