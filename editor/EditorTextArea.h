// The editor's text area. UI thread only.
#pragma once

#include <QPlainTextEdit>

namespace quandrel {

// The text area: a plain-text edit that reports mouse presses and key presses and releases once
// it has handled them, so the caret panels show where the caret went. The second press of a
// double click arrives as a double-click event only, so it is reported as a press too. Text from
// an input method (how Chinese is typed) comes without the keys that made it: it is reported
// as a key release.
// A line break is always a new line: Shift+Enter and pasted separators never put U+2028 (which
// looks like a line end but stays inside the line) into the text. The stand-ins of separators
// read from a file (editor/EditorText.h) are drawn as "LS" and "PS".
class EditorTextArea final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit EditorTextArea(QWidget *parent);

signals:
    void mouseDown();
    void keyDown();
    void keyUp();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void insertFromMimeData(const QMimeData *source) override;
    void paintEvent(QPaintEvent *e) override;
};

}  // namespace quandrel
