// The application-wide error report: an error that no handler catches ends the user action and
// is shown with the title "Quandrel", the stop icon and OK. UI thread only.
#pragma once

#include <QString>
#include <exception>

#include "platform/CodePage.h"
#include "platform/Encoding.h"
#include "platform/qt/UiServices.h"

namespace quandrel {

// A full stop is appended unless the text's last character is a full stop or has a lower code
// (a space, "!" or ")").
QString WithFullStop(const QString &text);

void ReportApplicationError(UiServices &ui, QWidget *owner, const QString &text);

// Runs an event handler; an exception escaping it goes to the application-wide error report.
// Error texts of the core hold paths as code-page bytes; they are decoded with codePage.
template <typename Handler>
void RunGuarded(UiServices &ui, QWidget *owner, const CodePage &codePage, Handler &&handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        ReportApplicationError(ui, owner, QString::fromStdString(codePage.Decode(e.what())));
    }
}

// The same where error texts hold file names in their own encoding (Encodings::DecodeName).
template <typename Handler>
void RunGuarded(UiServices &ui, QWidget *owner, const Encodings &encodings, Handler &&handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        ReportApplicationError(ui, owner, QString::fromStdString(encodings.DecodeName(e.what())));
    }
}

}  // namespace quandrel
