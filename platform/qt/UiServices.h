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
    // YesNoCancel: Escape and the box's close button answer Cancel.
    enum class Buttons { Ok, YesNo, YesNoCancel };
    enum class Answer { Ok, Yes, No, Cancel };

    struct FileChoice {
        QString path;     // full path
        int filterIndex;  // chosen filter entry, counted from 1
    };

    struct FontChoice {
        QFont font;
        QColor color;  // the effects part's text colour
    };

    virtual ~UiServices() = default;

    virtual Answer messageBox(QWidget *owner, const QString &text, const QString &title, Icon icon,
                              Buttons buttons) = 0;

    // The folder picker, opening in startFolder (see DialogStartFolder): true and the folder's
    // path when one was chosen; false and an empty text on Cancel or any failure.
    virtual bool browseForFolder(QWidget *owner, const QString &title, QString &folder,
                                 const QString &startFolder = QString()) = 0;

    // Filter text in the form "desc|pattern|desc|pattern|...". Each dialog opens in startFolder
    // (see DialogStartFolder) and starts with the name and filter entry last chosen in it.
    // nullopt on Cancel.
    virtual std::optional<FileChoice> openFileDialog(QWidget *owner, const QString &title, const QString &filter,
                                                     const QString &startFolder = QString()) = 0;
    virtual std::optional<FileChoice> saveFileDialog(QWidget *owner, const QString &title, const QString &filter,
                                                     const QString &startFolder = QString()) = 0;

    virtual std::optional<FontChoice> fontDialog(QWidget *owner, const FontChoice &initial) = 0;
    virtual std::optional<QColor> colorDialog(QWidget *owner, const QColor &initial) = 0;

    // Web address or mailto link; the outcome is ignored.
    virtual void openUrl(const QUrl &url) = 0;
};

// Where a dialog opens: the folder when it exists, otherwise the user's home folder (never the
// process's working folder, which means nothing to the user).
QString DialogStartFolder(const QString &folder);

// Where a file dialog for a document opens: the document's folder when it has one that exists,
// otherwise the home folder.
QString DocumentStartFolder(const QString &documentPath);

}  // namespace quandrel
