/*
 * Builds the find and the replace dialog from one class: a grid of labelled single-line fields,
 * two option boxes and a column of buttons. The replace field and its two buttons exist only when
 * withReplace is set. Each button click records whether Replace All was the one pressed and then
 * emits findNext or replace. The owner then reads findText, replaceText and options, so the flag
 * is always set before the signal. Cancel only hides the dialog, and hideEvent fixes its position
 * so that it reopens where it was left.
 */
#include "editor/FindReplaceDialogs.h"

#include "platform/qt/SingleLine.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quandrel {

namespace {

// Every text field in both dialogs is made here, so each one gets its object name and goes through
// MakeSingleLine.
QLineEdit *SingleLineEdit(const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    MakeSingleLine(edit);
    return edit;
}

}  // namespace

TextSearchDialog::TextSearchDialog(bool withReplace, QWidget *parent) : QDialog(parent)
{
    setObjectName(withReplace ? QStringLiteral("rdgText") : QStringLiteral("fdgText"));
    setWindowTitle(withReplace ? QStringLiteral("替换") : QStringLiteral("查找"));
    setModal(false);

    auto *fields = new QGridLayout;
    m_findEdit = SingleLineEdit(QStringLiteral("edtFindText"), this);
    auto *findLabel = new QLabel(QStringLiteral("查找内容(&N):"), this);
    // With the buddy set, the label's &N mnemonic moves the focus to the find field.
    findLabel->setBuddy(m_findEdit);
    fields->addWidget(findLabel, 0, 0);
    fields->addWidget(m_findEdit, 0, 1);
    // In the find dialog m_replaceEdit, m_replace and m_replaceAll stay nullptr, which replaceText
    // and updateButtons check for.
    if (withReplace) {
        m_replaceEdit = SingleLineEdit(QStringLiteral("edtReplaceText"), this);
        auto *replaceLabel = new QLabel(QStringLiteral("替换为(&P):"), this);
        replaceLabel->setBuddy(m_replaceEdit);
        fields->addWidget(replaceLabel, 1, 0);
        fields->addWidget(m_replaceEdit, 1, 1);
    }

    m_wholeWord = new QCheckBox(QStringLiteral("全字匹配(&W)"), this);
    m_wholeWord->setObjectName(QStringLiteral("chkWholeWord"));
    m_matchCase = new QCheckBox(QStringLiteral("区分大小写(&C)"), this);
    m_matchCase->setObjectName(QStringLiteral("chkMatchCase"));
    auto *left = new QVBoxLayout;
    left->addLayout(fields);
    left->addStretch();
    left->addWidget(m_wholeWord);
    left->addWidget(m_matchCase);

    auto *buttons = new QVBoxLayout;
    m_findNext = new QPushButton(QStringLiteral("查找下一个(&F)"), this);
    m_findNext->setObjectName(QStringLiteral("btnFindNext"));
    // As the default button, Find Next is pressed by Enter typed in either field.
    m_findNext->setDefault(true);
    buttons->addWidget(m_findNext);
    if (withReplace) {
        m_replace = new QPushButton(QStringLiteral("替换(&R)"), this);
        m_replace->setObjectName(QStringLiteral("btnReplace"));
        m_replaceAll = new QPushButton(QStringLiteral("全部替换(&A)"), this);
        m_replaceAll->setObjectName(QStringLiteral("btnReplaceAll"));
        buttons->addWidget(m_replace);
        buttons->addWidget(m_replaceAll);
        // The flag is set before the signal because the replace handler learns which button was
        // pressed through options().
        connect(m_replace, &QPushButton::clicked, this, [this] {
            m_replaceAllPressed = false;
            emit replace();
        });
        connect(m_replaceAll, &QPushButton::clicked, this, [this] {
            m_replaceAllPressed = true;
            emit replace();
        });
    }
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(cancel);
    buttons->addStretch();

    auto *top = new QHBoxLayout(this);
    // Stretch factor 1 gives any extra width to the fields and checkboxes, while the button column
    // keeps its size.
    top->addLayout(left, 1);
    top->addLayout(buttons);

    connect(m_findNext, &QPushButton::clicked, this, [this] {
        // Find Next clears the flag as well, so options().replaceAll is true only after Replace
        // All.
        m_replaceAllPressed = false;
        emit findNext();
    });
    // Hiding instead of closing keeps the texts and the option boxes for the next showing.
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
    connect(m_findEdit, &QLineEdit::textChanged, this, &TextSearchDialog::updateButtons);
    // The find field starts empty, so this first call disables the buttons.
    updateButtons();
}

QString TextSearchDialog::findText() const { return m_findEdit->text(); }

// The find dialog has no replace field and returns an empty string.
QString TextSearchDialog::replaceText() const { return m_replaceEdit ? m_replaceEdit->text() : QString(); }

FindOptions TextSearchDialog::options() const
{
    FindOptions o;
    o.matchCase = m_matchCase->isChecked();
    o.wholeWord = m_wholeWord->isChecked();
    o.replaceAll = m_replaceAllPressed;
    return o;
}

void TextSearchDialog::hideEvent(QHideEvent *event)
{
    // QDialog centres itself over its owner at each showing unless it was placed by the program;
    // placing it where the user left it makes it reopen there.
    if (!event->spontaneous())
        move(pos());
    QDialog::hideEvent(event);
}

void TextSearchDialog::updateButtons()
{
    // Only an empty text disables the buttons: a find text made of a single space still enables
    // them.
    const bool enabled = !m_findEdit->text().isEmpty();
    m_findNext->setEnabled(enabled);
    if (m_replace)
        m_replace->setEnabled(enabled);
    if (m_replaceAll)
        m_replaceAll->setEnabled(enabled);
}

}  // namespace quandrel
