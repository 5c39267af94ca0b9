// TfrmViewFile: changes made to the document's file by another program (another editor, a
// Replace or Restore job). Looked at when the window gets the focus and before each save.
#include <QApplication>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "common/Error.h"
#include "editor/U_ViewFile.h"
#include "editor/ViewFileCommon.h"
#include "platform/qt/ErrorReport.h"

namespace quandrel {

void TfrmViewFile::rememberDiskState()
{
    m_onDisk = DiskIdentityOf(m_filePath);
    m_answeredChange.reset();
}

void TfrmViewFile::checkDiskChange()
{
    // Not while a question is open (its answer will bring the focus back here), nor while the
    // file is being read, nor for a document that no file stands behind.
    if (m_checkingDisk || m_loading || !m_onDisk || !isVisible() || QApplication::activeModalWidget())
        return;
    const std::optional<DiskIdentity> now = DiskIdentityOf(m_filePath);
    if (now == m_onDisk || (m_answeredChange && *m_answeredChange == now))
        return;
    m_checkingDisk = true;
    RunGuarded(m_ui, this, m_encodings.Run(), [&] {
        m_answeredChange = now;
        if (!now) {
            m_ui.messageBox(this,
                            QStringLiteral("文件[") + fileName() +
                                QStringLiteral("]已被其他程序删除或移走.保存将重新创建它."),
                            viewfile::Title(), UiServices::Icon::Warning, UiServices::Buttons::Ok);
            // The disk no longer holds the text: it is unsaved, and Save writes it again.
            setModified(true);
            return;
        }
        if (isModified() &&
            m_ui.messageBox(this, QStringLiteral("文件已被其他程序修改,是否重新载入?"), viewfile::Title(),
                            UiServices::Icon::Question, UiServices::Buttons::YesNo) != UiServices::Answer::Yes)
            return;  // kept; a save will still ask before it writes over the change
        // As another editor's change is taken in: read again, not a change of this document,
        // with the caret and the view where they were, as far as the new text reaches.
        const int caret = retText->textCursor().position();
        const int scrolled = retText->verticalScrollBar()->value();
        try {
            loadText(m_filePath, LoadOrigin::Reread);
            refreshLineCount();
            setModified(false);
            whenLoaded([this, caret, scrolled] {
                QTextCursor cursor(retText->document());
                cursor.setPosition(std::min(caret, retText->document()->characterCount() - 1));
                retText->setTextCursor(cursor);
                retText->verticalScrollBar()->setValue(scrolled);
            });
        } catch (const std::exception &e) {
            showFailure(QStringLiteral("文件打开失败!"), e);
        }
    });
    m_checkingDisk = false;
}

bool TfrmViewFile::confirmOverwriteChanged()
{
    const std::optional<DiskIdentity> now = DiskIdentityOf(m_filePath);
    // A removed file was said so; Save writes it again.
    if (!now || now == m_onDisk)
        return true;
    return m_ui.messageBox(this, QStringLiteral("文件已被其他程序修改,仍要保存吗?"), viewfile::Title(),
                           UiServices::Icon::Question, UiServices::Buttons::YesNo) == UiServices::Answer::Yes;
}

}  // namespace quandrel
