/*
 * Test double for the dialog interface: each dialog method appends a Call with the arguments it
 * keeps, then takes the front of its own answer queue, or a neutral result when that queue is
 * empty. Tests fill the public queues beforehand and read calls or callsOf afterwards.
 */
#include "platform/qt/ScriptedUiServices.h"

namespace quandrel {

namespace {
// GCC 12 wrongly sees the moved-from optional's QString as uninitialised here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <typename T>
T takeOr(std::deque<T> &answers, T fallback)
{
    // An empty queue means the test scripted no answer for this call, so the caller's neutral
    // value is returned.
    if (answers.empty())
        return fallback;
    // Moved out before pop_front, which destroys the front element.
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}
#pragma GCC diagnostic pop
}  // namespace

UiServices::Answer ScriptedUiServices::messageBox(QWidget *owner, const QString &text, const QString &title, Icon icon,
                                                  Buttons buttons)
{
    calls.push_back({QStringLiteral("messageBox"), owner, text, title, {}, icon, buttons});
    // The neutral answer never agrees to anything: Ok when only Ok exists, No for Yes/No, Cancel
    // for Yes/No/Cancel.
    const Answer neutral = buttons == Buttons::Ok      ? Answer::Ok
                           : buttons == Buttons::YesNo ? Answer::No
                                                       : Answer::Cancel;
    return takeOr(messageAnswers, neutral);
}

bool ScriptedUiServices::browseForFolder(QWidget *owner, const QString &title, QString &folder,
                                         const QString &startFolder)
{
    calls.push_back({QStringLiteral("browseForFolder"), owner, {}, title, {}, {}, {}, startFolder});
    // A scripted nullopt, like an empty queue, plays a cancelled picker: folder becomes empty and
    // false is returned.
    const auto answer = takeOr(folderAnswers, std::optional<QString>());
    folder = answer.value_or(QString());
    return answer.has_value();
}

std::optional<UiServices::FileChoice> ScriptedUiServices::openFileDialog(QWidget *owner, const QString &title,
                                                                         const QString &filter,
                                                                         const QString &startFolder)
{
    calls.push_back({QStringLiteral("openFileDialog"), owner, {}, title, filter, {}, {}, startFolder});
    return takeOr(openAnswers, std::optional<FileChoice>());
}

std::optional<UiServices::FileChoice> ScriptedUiServices::saveFileDialog(QWidget *owner, const QString &title,
                                                                         const QString &filter,
                                                                         const QString &startFolder)
{
    calls.push_back({QStringLiteral("saveFileDialog"), owner, {}, title, filter, {}, {}, startFolder});
    return takeOr(saveAnswers, std::optional<FileChoice>());
}

std::optional<UiServices::FontChoice> ScriptedUiServices::fontDialog(QWidget *owner, const FontChoice &)
{
    // Only the owner is recorded; the initial font and colour are not kept in the Call.
    calls.push_back({QStringLiteral("fontDialog"), owner});
    return takeOr(fontAnswers, std::optional<FontChoice>());
}

std::optional<QColor> ScriptedUiServices::colorDialog(QWidget *owner, const QColor &)
{
    calls.push_back({QStringLiteral("colorDialog"), owner});
    return takeOr(colorAnswers, std::optional<QColor>());
}

void ScriptedUiServices::openUrl(const QUrl &url)
{
    // The URL text goes into the text field; openUrl consumes no answer.
    calls.push_back({QStringLiteral("openUrl"), nullptr, url.toString()});
}

std::vector<ScriptedUiServices::Call> ScriptedUiServices::callsOf(const QString &kind) const
{
    std::vector<Call> out;
    // Copies, in recorded order, every call whose kind matches exactly.
    for (const Call &c : calls) {
        if (c.kind == kind)
            out.push_back(c);
    }
    return out;
}

}  // namespace quandrel
