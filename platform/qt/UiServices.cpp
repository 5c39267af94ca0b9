#include "platform/qt/UiServices.h"

#include <QDir>
#include <QFileInfo>

namespace quandrel {

QString DialogStartFolder(const QString &folder)
{
    // A relative text (an empty one too) would name a folder below the working folder.
    if (QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir())
        return QDir::cleanPath(folder);
    return QDir::homePath();
}

QString DocumentStartFolder(const QString &documentPath)
{
    if (documentPath.isEmpty())
        return QDir::homePath();
    return DialogStartFolder(QFileInfo(documentPath).absolutePath());
}

}  // namespace quandrel
