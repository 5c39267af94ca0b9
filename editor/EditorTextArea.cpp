#include "editor/EditorTextArea.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>

#include "editor/EditorText.h"

namespace quandrel {

EditorTextArea::EditorTextArea(QWidget *parent) : QPlainTextEdit(parent) { }

void EditorTextArea::mousePressEvent(QMouseEvent *e)
{
    // The base handler runs before the signal, so the caret and selection already show the click
    // when mouseDown is emitted.
    QPlainTextEdit::mousePressEvent(e);
    emit mouseDown();
}

void EditorTextArea::mouseDoubleClickEvent(QMouseEvent *e)
{
    QPlainTextEdit::mouseDoubleClickEvent(e);
    emit mouseDown();
}

void EditorTextArea::keyPressEvent(QKeyEvent *e)
{
    // Key_Return is the main keyboard's key and Key_Enter the keypad's; both count as a line
    // break.
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter && (e->modifiers() & Qt::ShiftModifier)) {
        // Shift+Enter would insert U+2028: the same key without Shift makes a plain new line.
        QKeyEvent plain(e->type(), e->key(), e->modifiers() & ~Qt::ShiftModifier, e->text(), e->isAutoRepeat(),
                        ushort(e->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        // The original event takes on the rewritten event's accepted state, so propagation to the
        // parent goes as it would for the plain key.
        e->setAccepted(plain.isAccepted());
    } else {
        QPlainTextEdit::keyPressEvent(e);
    }
    emit keyDown();
}

void EditorTextArea::keyReleaseEvent(QKeyEvent *e)
{
    QPlainTextEdit::keyReleaseEvent(e);
    emit keyUp();
}

void EditorTextArea::inputMethodEvent(QInputMethodEvent *e)
{
    QPlainTextEdit::inputMethodEvent(e);
    emit keyUp();
}

void EditorTextArea::insertFromMimeData(const QMimeData *source)
{
    // Data without text, such as an image, goes to the base class unchanged.
    if (!source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // Separators in pasted text are line breaks, as they look.
    QString text = source->text();
    text.replace(QChar(0x2028), u'\n');
    text.replace(QChar(0x2029), u'\n');
    // Inserting through the widget's cursor replaces any selection, as a normal paste does.
    textCursor().insertText(text);
    ensureCursorVisible();
}

void EditorTextArea::paintEvent(QPaintEvent *e)
{
    QPlainTextEdit::paintEvent(e);
    // The separators' stand-ins have no glyph of their own: each is drawn as a marked box, "LS"
    // or "PS" where the font leaves room for it.
    QPainter painter(viewport());
    QFont small = font();
    // Labels use half the text font's line height, but no less than 6 pixels: a 13-pixel line
    // gives 6, and a 20-pixel line gives 10.
    small.setPixelSize(std::max(6, QFontMetrics(font()).height() / 2));
    painter.setFont(small);
    const int labelWidth = QFontMetrics(small).horizontalAdvance(QStringLiteral("LS"));
    const int bottom = viewport()->height();
    // The walk starts at the first visible block and stops at the first block whose top lies below
    // the viewport, so only lines on screen are scanned.
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        if (box.top() > bottom)
            break;
        const QString text = block.text();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            if (c != kLineSeparatorStandIn && c != kParagraphSeparatorStandIn)
                continue;
            QTextCursor at(block);
            at.setPosition(block.position() + int(i));
            const QRect left = cursorRect(at);
            at.movePosition(QTextCursor::NextCharacter);
            const QRect mark(left.left(), left.top() + 1, std::max(cursorRect(at).left() - left.left(), 4),
                             left.height() - 2);
            painter.fillRect(mark, QColor(255, 220, 220));
            painter.setPen(QColor(190, 0, 0));
            // Shrinking by one pixel keeps the outline inside the filled rectangle.
            painter.drawRect(mark.adjusted(0, 0, -1, -1));
            if (mark.width() >= labelWidth)
                painter.drawText(mark, Qt::AlignCenter,
                                 c == kLineSeparatorStandIn ? QStringLiteral("LS") : QStringLiteral("PS"));
        }
    }
}

}  // namespace quandrel
