#include "app/FolderDrop.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QMimeData>
#include <QUrl>

#include "app/U_Main.h"
#include "common/Fun.h"
#include "platform/FileSystem.h"

namespace quandrel {

namespace {

// As the folder picker puts it in the box.
QString FolderForm(const QString &folder)
{
    return QString::fromStdString(NormalizeFolderPath(folder.toStdString(), fs::kPathStyle));
}

// The folder box of the mode shown (Replace when the panels are not laid out yet).
QComboBox *ShownFolderBox(TMainForm &window)
{
    if (!window.pnlFind->isHidden())
        return window.cmbFindPath;
    if (!window.pnlRestore->isHidden())
        return window.cmbRestorePath;
    return window.cmbReplacePath;
}

// On the window and on each field: a field that takes dropped text would otherwise take a
// folder's URL as text.
class FolderDropFilter final : public QObject {
public:
    explicit FolderDropFilter(TMainForm &window) : QObject(&window), m_window(window) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return QObject::eventFilter(watched, event);
        auto *drop = static_cast<QDropEvent *>(event);  // DragEnter and DragMove are drop events
        const QString folder = DraggedFolder(drop->mimeData());
        if (folder.isEmpty())
            return QObject::eventFilter(watched, event);
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (type == QEvent::Drop) {
            QComboBox *box = ShownFolderBox(m_window);
            box->setEditText(FolderForm(folder));
            box->setFocus();
            m_window.activateWindow();
        }
        return true;
    }

private:
    TMainForm &m_window;
};

}  // namespace

void FillFolderBoxes(TMainForm &window, const QString &folder)
{
    for (QComboBox *box : {window.cmbReplacePath, window.cmbFindPath, window.cmbRestorePath})
        box->setEditText(FolderForm(folder));
}

QString DraggedFolder(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty())
        return {};
    const QUrl url = mime->urls().constFirst();
    if (!url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    return QFileInfo(path).isDir() ? path : QString();
}

void AcceptFolderDrops(TMainForm &window)
{
    auto *filter = new FolderDropFilter(window);  // owned by the window
    window.setAcceptDrops(true);
    window.installEventFilter(filter);
    for (QWidget *child : window.findChildren<QWidget *>()) {
        if (child->acceptDrops())
            child->installEventFilter(filter);
    }
}

}  // namespace quandrel
