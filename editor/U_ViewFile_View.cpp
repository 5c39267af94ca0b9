// TfrmViewFile: view options (auto-scroll, font, background colour).
#include "editor/U_ViewFile.h"

#include <QCheckBox>
#include <QScrollBar>
#include <QTimer>

namespace quandrel {

void TfrmViewFile::chkAutoScrollClick()
{
    if (chkAutoScroll->isChecked())
        tmeAutoScroll->start();
    else
        tmeAutoScroll->stop();
}

void TfrmViewFile::tmeAutoScrollTimer()
{
    // As the scroll bar's down arrow does: the view moves, the caret and selection stay.
    retText->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void TfrmViewFile::btnFontClick()
{
    const auto choice = m_ui.fontDialog(this, m_fontChoice);
    if (!choice)
        return;
    m_fontChoice = *choice;
    // Font and colour of the widget apply to the whole text and are not a change of the text.
    retText->setFont(choice->font);
    QPalette palette = retText->palette();
    palette.setColor(QPalette::Text, choice->color);
    retText->setPalette(palette);
}

void TfrmViewFile::btnBgColorClick()
{
    const auto color = m_ui.colorDialog(this, m_lastColor);
    if (!color)
        return;
    m_lastColor = *color;
    QPalette palette = retText->palette();
    palette.setColor(QPalette::Base, *color);
    retText->setPalette(palette);
}
}  // namespace quandrel
