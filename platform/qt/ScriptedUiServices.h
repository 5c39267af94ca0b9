// UiServices for tests: records every call and answers from a script, never blocking.
// An unscripted call gets a neutral answer (Ok, No for Yes/No, Cancel) and is still recorded.
#pragma once

#include <QStringList>
#include <deque>
#include <vector>

#include "platform/qt/UiServices.h"

namespace quandrel {

class ScriptedUiServices final : public UiServices {
public:
    struct Call {
        QString kind;  // "messageBox", "browseForFolder", "openFileDialog", "saveFileDialog",
                       // "fontDialog", "colorDialog", "openUrl"
        QWidget *owner = nullptr;
        QString text;    // message text, or the URL
        QString title;   // box or dialog title
        QString filter;  // file dialogs
        Icon icon = Icon::Information;
        Buttons buttons = Buttons::Ok;
        QString startFolder;  // folder picker and file dialogs: where the caller asked to start
    };

    // Answers, consumed in order by the calls of their kind.
    std::deque<Answer> messageAnswers;
    std::deque<std::optional<QString>> folderAnswers;
    std::deque<std::optional<FileChoice>> openAnswers;
    std::deque<std::optional<FileChoice>> saveAnswers;
    std::deque<std::optional<FontChoice>> fontAnswers;
    std::deque<std::optional<QColor>> colorAnswers;

    std::vector<Call> calls;

    Answer messageBox(QWidget *owner, const QString &text, const QString &title, Icon icon, Buttons buttons) override;
    bool browseForFolder(QWidget *owner, const QString &title, QString &folder, const QString &startFolder) override;
    std::optional<FileChoice> openFileDialog(QWidget *owner, const QString &title, const QString &filter,
                                             const QString &startFolder) override;
    std::optional<FileChoice> saveFileDialog(QWidget *owner, const QString &title, const QString &filter,
                                             const QString &startFolder) override;
    std::optional<FontChoice> fontDialog(QWidget *owner, const FontChoice &initial) override;
    std::optional<QColor> colorDialog(QWidget *owner, const QColor &initial) override;
    void openUrl(const QUrl &url) override;

    // The calls of one kind, in order.
    std::vector<Call> callsOf(const QString &kind) const;
};

}  // namespace quandrel
