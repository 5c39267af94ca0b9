// The editor's modeless find and replace dialogs, mirroring the system ones: a find text, "match
// case" and "whole word", Find Next; the replace dialog adds a replace text, Replace and Replace
// All. Closing one only hides it: its texts, options and place stay for the next showing.
// The buttons are disabled while the find text is empty, so a handler never sees an empty text.
// UI thread only.
#pragma once

#include <QDialog>
#include <QValidator>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace quandrel {

// The options a dialog reports with each button, as the system dialogs do.
struct FindOptions {
    bool down = true;         // frDown: set in both dialogs for their whole life
    bool matchCase = false;   // frMatchCase
    bool wholeWord = false;   // frWholeWord
    bool replaceAll = false;  // frReplaceAll: set when Replace All was pressed, clear for Replace
};

// The find dialog (withReplace false) or the replace dialog (true).
class TextSearchDialog final : public QDialog {
    Q_OBJECT
public:
    TextSearchDialog(bool withReplace, QWidget *parent);

    QString findText() const;
    QString replaceText() const;  // empty for the find dialog
    // The options as read when a button is reported.
    FindOptions options() const;

    // For tests and the owner: the dialog's controls.
    QLineEdit *findEdit() const { return m_findEdit; }
    QLineEdit *replaceEdit() const { return m_replaceEdit; }
    QCheckBox *matchCaseBox() const { return m_matchCase; }
    QCheckBox *wholeWordBox() const { return m_wholeWord; }
    QPushButton *findNextButton() const { return m_findNext; }
    QPushButton *replaceButton() const { return m_replace; }
    QPushButton *replaceAllButton() const { return m_replaceAll; }

signals:
    void findNext();
    void replace();  // Replace or Replace All; options().replaceAll tells which

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void updateButtons();

    QLineEdit *m_findEdit = nullptr;
    QLineEdit *m_replaceEdit = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QCheckBox *m_wholeWord = nullptr;
    QPushButton *m_findNext = nullptr;
    QPushButton *m_replace = nullptr;
    QPushButton *m_replaceAll = nullptr;
    bool m_replaceAllPressed = false;
};

}  // namespace quandrel
