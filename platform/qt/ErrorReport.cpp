/*
 * Shows uncaught errors as a stop box.
 */
#include "platform/qt/ErrorReport.h"

namespace quandrel {

QString WithFullStop(const QString &text)
{
    // An empty text becomes "."; a last character coded at or below '.' leaves the text unchanged.
    if (!text.isEmpty() && text.back().unicode() <= u'.')
        return text;
    return text + u'.';
}

void ReportApplicationError(UiServices &ui, QWidget *owner, const QString &text)
{
    ui.messageBox(owner, WithFullStop(text), QStringLiteral("Quandrel"), UiServices::Icon::Stop,
                  UiServices::Buttons::Ok);
}

}  // namespace quandrel
