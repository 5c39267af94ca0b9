// Every modal or system dialog the windows show goes through this interface, so that tests can
// answer it from a script without a display and without blocking. QtUiServices is the real one.
// UI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QUrl>
#include <optional>

class QWidget;

namespace quandrel {

class UiServices {
public:
    enum class Icon { Information, Warning, Stop, Question };
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };

    struct FileChoice {
        QString path;     // full path
        int filterIndex;  // chosen filter entry, counted from 1
    };

    struct FontChoice {
        QFont font;
        QColor color;     // the effects part's text colour
    };

    virtual ~UiServices() = default;

    virtual Answer messageBox(QWidget *owner, const QString &text, const QString &title, Icon icon,
                              Buttons buttons) = 0;

    // The folder picker: true and the folder's path when one was chosen; false and an empty text
    // on Cancel or any failure.
    virtual bool browseForFolder(QWidget *owner, const QString &title, QString &folder) = 0;

    // Filter text in the form "desc|pattern|desc|pattern|...". Each dialog starts with what was
    // last chosen in it (folder, name, filter entry). nullopt on Cancel.
    virtual std::optional<FileChoice> openFileDialog(QWidget *owner, const QString &title,
                                                     const QString &filter) = 0;
    virtual std::optional<FileChoice> saveFileDialog(QWidget *owner, const QString &title,
                                                     const QString &filter) = 0;

    virtual std::optional<FontChoice> fontDialog(QWidget *owner, const FontChoice &initial) = 0;
    virtual std::optional<QColor> colorDialog(QWidget *owner, const QColor &initial) = 0;

    // Web address or mailto link; the outcome is ignored.
    virtual void openUrl(const QUrl &url) = 0;
};

}  // namespace quandrel
