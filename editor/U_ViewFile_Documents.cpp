// TfrmViewFile: documents and file I/O (open from results, New, Open, Save, Save As, closing,
// reopening in another encoding).
#include "editor/U_ViewFile.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextDocument>
#include <memory>
#include <new>

#include "common/Error.h"
#include "editor/EditorText.h"
#include "editor/ViewFileCommon.h"
#include "platform/FileSystem.h"
#include "platform/qt/ErrorReport.h"

namespace quandrel {


namespace {

// A name has an extension when a "." follows its last "/"; one ending in "." has one too.
bool HasExtension(const QString &name) { return name.lastIndexOf(u'.') > name.lastIndexOf(u'/'); }

std::string FolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

std::string TfrmViewFile::pathBytesFor(const QString &path, bool forSaving) const
{
    // In the names' code page, as the main window converts typed folders. Qt's dialog lists
    // names as UTF-8 whatever the code page, so a picked name that exists only in that form is
    // taken as it is.
    const std::optional<std::string> coded = m_names.Encode(path.toStdString());
    const QByteArray utf8 = QFile::encodeName(path);
    const std::string asUtf8(utf8.constData(), std::size_t(utf8.size()));
    auto there = [forSaving](const std::string &bytes) {
        return forSaving ? fs::FolderExists(FolderOf(bytes)) : fs::FileExists(bytes);
    };
    if (coded && (there(*coded) || !there(asUtf8)))
        return *coded;
    // A new file is named in the code page only; an existing one may be opened by its UTF-8 name.
    if ((coded || !forSaving) && there(asUtf8))
        return asUtf8;
    if (coded)
        return *coded;
    throw Error("文件名含有当前编码[" + m_names.Name() + "]无法表示的字符!");
}

void TfrmViewFile::loadText(const std::string &pathBytes, std::optional<FileEncoding> encoding)
{
    auto reader = std::make_unique<fs::FileReader>(pathBytes, fs::LinkPolicy::Follow);
    if (reader->Size() > kMaxFileSize)
        throw OutOfMemory();
    // The whole file is looked at before anything is shown, in a pass that holds none of it:
    // a file that is UTF-8 for megabytes and then is not must be shown in the legacy code page.
    const FileSurvey survey = SurveyFile(*reader, m_encodings.Run(), encoding);
    const FileEncoding chosen = survey.encoding;
    if (IsWide(chosen)) {
        // UTF-16 and UTF-32 are checked whole before it is shown, and read in one go, from the same open
        // file; one byte more than its size shows that it did not grow.
        std::string bytes(static_cast<std::size_t>(reader->Size()) + 1, '\0');
        bytes.resize(reader->Read(bytes.data(), bytes.size()));
        const QString text = m_encodings.ToText(bytes, chosen);
        m_loader->cancel();
        loadFinished();
        retText->setPlainText(text);  // runs the change rule
        setEncoding(chosen);
        setFileLineEnd(m_encodings.LineEndOf(bytes, chosen));
        return;
    }
    // Until the whole text is in, it cannot be edited and no command may act on half of it.
    m_loading = true;
    pnlTopLeft->setEnabled(false);
    btnEncoding->setEnabled(false);
    pbrLoad->setValue(0);
    pbrLoad->show();
    try {
        // The same open file: the load reads what the survey saw.
        m_loader->start(std::move(reader), m_encodings.PageFor(chosen));
    } catch (...) {
        if (!m_loader->running()) {  // otherwise the former load goes on
            m_loading = false;       // nothing was loaded: the document is as it was
            loadFinished();
        }
        throw;
    }
    setEncoding(chosen);
    setFileLineEnd(survey.lineEnd);
}

void TfrmViewFile::loadFailed(std::exception_ptr error)
{
    m_loading = false;
    loadFinished();
    // Part of the file is no copy of it: it must not be saved over the file.
    showNewDocument();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        showFailure(QStringLiteral("文件打开失败!"), e);
    }
}

void TfrmViewFile::setFileLineEnd(LineEnd lineEnd)
{
    m_fileLineEnd = lineEnd;
    refreshLineEndsPanel();
}

void TfrmViewFile::loadFinished()
{
    const bool wasLoading = m_loading;
    m_loading = false;
    pnlTopLeft->setEnabled(true);
    btnEncoding->setEnabled(true);
    pbrLoad->hide();
    if (!wasLoading)
        return;
    // The loaded document: its line count, and not modified.
    refreshLineCount();
    setModified(false);
}

std::string TfrmViewFile::currentBytes() const
{
    return m_encodings.ToBytes(retText->document()->toRawText(), m_encoding, lineEnd());
}

bool TfrmViewFile::askSaveQuestion()
{
    return m_ui.messageBox(this, QStringLiteral("文件已经被修改,确定要保存吗?"), viewfile::Title(),
                           UiServices::Icon::Question, UiServices::Buttons::YesNo) == UiServices::Answer::Yes;
}

void TfrmViewFile::showFailure(const QString &what, const std::exception &e)
{
    const bool outOfMemory = dynamic_cast<const std::bad_alloc *>(&e) != nullptr;
    const QString reason = outOfMemory ? QStringLiteral("Out of memory") : m_encodings.DecodeName(e.what());
    m_ui.messageBox(this, what + QLatin1Char('\r') + QStringLiteral("错误信息:") + reason, viewfile::Title(),
                    UiServices::Icon::Information, UiServices::Buttons::Ok);
}

// ---- file commands --------------------------------------------------------------------------

void TfrmViewFile::OpenFromResults(const QByteArray &truePath)
{
    const std::string path(truePath.constData(), std::size_t(truePath.size()));
    if (path.empty() || !fs::FileExists(path))
        return;
    // A failed load goes to the error report and leaves the former document, window unshown.
    RunGuarded(m_ui, this, m_encodings.Run(), [&] {
        loadText(path);
        setDocumentPath(path, m_encodings.DecodeName(path));
        refreshLineCount();
        setModified(false);
        showNormal();
        raise();
        activateWindow();
    });
}

void TfrmViewFile::btnNewClick()
{
    RunGuarded(m_ui, this, m_encodings.Run(), [&] {
        // Whatever Save's outcome, New goes on; only an error escaping Save ends it.
        if (isModified() && askSaveQuestion())
            save();
        showNewDocument();
    });
}

void TfrmViewFile::showNewDocument()
{
    retText->clear();
    setDocumentPath({}, {});
    setEncoding(FileEncoding::Utf8);
    setFileLineEnd(LineEnd::CrLf);
    m_panels[0]->setText(QStringLiteral("文件共有0行"));
    m_panels[1]->setText(QStringLiteral("行 0"));
    m_panels[2]->setText(QStringLiteral("列 0"));
    m_panels[3]->setText(QStringLiteral("文件路径:无"));
    setModified(false);
}

void TfrmViewFile::btnOpenClick()
{
    RunGuarded(m_ui, this, m_encodings.Run(), [&] {
        if (isModified() && askSaveQuestion())
            save();
        try {
            const auto choice = m_ui.openFileDialog(this, QStringLiteral("请选择文本文件"), m_buildFilter(),
                                                    DocumentStartFolder(fileName()));
            if (!choice)
                return;
            const std::string path = pathBytesFor(choice->path, false);
            loadText(path);
            setDocumentPath(path, m_encodings.DecodeName(path));
            setModified(false);
        } catch (const std::exception &e) {
            showFailure(QStringLiteral("文件打开失败!"), e);
        }
    });
}

void TfrmViewFile::btnSaveClick()
{
    RunGuarded(m_ui, this, m_encodings.Run(), [&] { save(); });
}

void TfrmViewFile::btnSaveAsClick()
{
    RunGuarded(m_ui, this, m_encodings.Run(), [&] { saveAs(); });
}

TfrmViewFile::SaveOutcome TfrmViewFile::save()
{
    if (!m_filePath.empty() && fs::FileExists(m_filePath)) {
        // No handler of its own: an error here ends the user action (error report).
        fs::WriteFileAtomic(m_filePath, currentBytes());
        setModified(false);
        refreshLineEndsPanel();
        return SaveOutcome::Saved;
    }
    return saveAs();
}

TfrmViewFile::SaveOutcome TfrmViewFile::saveAs()
{
    try {
        const auto choice =
            m_ui.saveFileDialog(this, QStringLiteral("保存文本文件"), m_buildFilter(), DocumentStartFolder(fileName()));
        if (!choice)
            return SaveOutcome::NotSaved;
        QString name = choice->path;
        if (!HasExtension(name)) {
            // Filter entry k gives the suffix of item k - 1 of the Replace format list, if any.
            const QStringList formats = m_replaceFormats();
            const int item = choice->filterIndex - 1;
            if (item >= 0 && item < formats.size())
                name += formats.at(item).mid(1);
        }
        const std::string path = pathBytesFor(name, true);
        // The dialog confirms replacing the name it was given; a file that only the added
        // extension names is confirmed here.
        if (name != choice->path && fs::FileExists(path) &&
            m_ui.messageBox(
                this,
                QStringLiteral("文件[") + m_encodings.DecodeName(path) + QStringLiteral("]已经存在,确定要替换吗?"),
                viewfile::Title(), UiServices::Icon::Question, UiServices::Buttons::YesNo) != UiServices::Answer::Yes)
            return SaveOutcome::NotSaved;
        fs::WriteFileAtomic(path, currentBytes());
        setDocumentPath(path, m_encodings.DecodeName(path));
        setModified(false);
        refreshLineEndsPanel();
        return SaveOutcome::Saved;
    } catch (const std::exception &e) {
        showFailure(QStringLiteral("文件保存失败!"), e);
        return SaveOutcome::NotSaved;
    }
}

void TfrmViewFile::btnCloseClick() { close(); }

void TfrmViewFile::btnEncodingReopen(FileEncoding encoding)
{
    if (m_filePath.empty())
        return;
    // Reading again gives up the edits: only with the user's consent.
    if (isModified() &&
        m_ui.messageBox(this, QStringLiteral("文件已经被修改,重新打开将放弃修改,确定吗?"), viewfile::Title(),
                        UiServices::Icon::Question, UiServices::Buttons::YesNo) != UiServices::Answer::Yes)
        return;
    try {
        loadText(m_filePath, encoding);
        refreshLineCount();
        setModified(false);
    } catch (const std::exception &e) {
        showFailure(QStringLiteral("文件打开失败!"), e);
    }
}

void TfrmViewFile::btnEncodingSaveAs(FileEncoding encoding)
{
    if (encoding == m_encoding)
        return;
    // The file on disk is still in the old encoding until the next Save.
    setEncoding(encoding);
    setModified(true);
}

void TfrmViewFile::FormClose()
{
    RunGuarded(m_ui, this, m_encodings.Run(), [&] {
        // The question comes again until the document is saved or the answer is No. An error
        // escaping Save abandons the close (the window stays open).
        while (isModified()) {
            if (!askSaveQuestion())
                break;
            save();
        }
        hide();
    });
}
}  // namespace quandrel
