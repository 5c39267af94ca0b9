// The real UI services: Qt's own dialogs, always the non-native ones so that they look and behave
// the same on every desktop. UI thread only.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/qt/UiServices.h"

namespace quandrel {

class QtUiServices final : public UiServices {
public:
    Answer messageBox(QWidget *owner, const QString &text, const QString &title, Icon icon, Buttons buttons) override;
    bool browseForFolder(QWidget *owner, const QString &title, QString &folder, const QString &startFolder) override;
    std::optional<FileChoice> openFileDialog(QWidget *owner, const QString &title, const QString &filter,
                                             const QString &startFolder) override;
    std::optional<FileChoice> saveFileDialog(QWidget *owner, const QString &title, const QString &filter,
                                             const QString &startFolder) override;
    std::optional<FontChoice> fontDialog(QWidget *owner, const FontChoice &initial) override;
    std::optional<QColor> colorDialog(QWidget *owner, const QColor &initial) override;
    void openUrl(const QUrl &url) override;

private:
    // What each file dialog showed last, so that it opens there again.
    struct DialogMemory {
        QByteArray state;  // QFileDialog::saveState: folder, view mode, sizes
        QString folder;
        QString fileName;
        int filterIndex = 0;  // 0-based; the first entry the first time
    };

    std::optional<FileChoice> fileDialog(QWidget *owner, const QString &title, const QString &filter,
                                         const QString &startFolder, bool save, DialogMemory &memory);

    DialogMemory m_open;
    DialogMemory m_save;
};

// "desc|pattern|desc|pattern" -> Qt name filters "desc (pattern)". Patterns separated by ";"
// become space separated, and "*.*" becomes "*" so that it matches names without a dot too.
QStringList QtNameFilters(const QString &filter);

}  // namespace quandrel
