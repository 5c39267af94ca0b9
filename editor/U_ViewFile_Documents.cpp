// TfrmViewFile: documents and file I/O (open from results, New, Open, Save, Save As, closing,
// reopening in another encoding).
#include "editor/U_ViewFile.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTimer>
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
    // Qt's dialogs cannot list a name that is not valid UTF-8 (a GBK name on a UTF-8 desktop):
    // typed as it is shown elsewhere, it names the existing file whose name is in the legacy
    // code page, in the folder the dialog gave.
    const qsizetype slash = path.lastIndexOf(u'/');
    if (const std::optional<std::string> legacyName =
            m_encodings.Run().Legacy().Encode(path.mid(slash + 1).toStdString())) {
        const QByteArray folder = QFile::encodeName(path.left(slash + 1));
        const std::string legacy = std::string(folder.constData(), std::size_t(folder.size())) + *legacyName;
        if (legacy != asUtf8 && (!coded || !fs::FileExists(*coded)) && !fs::FileExists(asUtf8) &&
            fs::FileExists(legacy))
            return legacy;
    }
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

void TfrmViewFile::loadText(const std::string &pathBytes, LoadOrigin origin, std::optional<FileEncoding> encoding)
{
    // Taken before the read: a change made while the file is read is then noticed afterwards.
    const std::optional<DiskIdentity> identity = DiskIdentityOf(pathBytes);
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
        m_afterLoad = nullptr;
        loadFinished();
        beginNewDocument();
        dropFallback();               // wholly read: nothing can fail any more
        retText->setPlainText(text);  // runs the change rule
        setEncoding(chosen);
        setFileLineEnd(m_encodings.LineEndOf(bytes, chosen));
        m_onDisk = identity;
        m_answeredChange.reset();
        return;
    }
    const bool wasLoading = m_loader->running();
    QTextDocument *previous = retText->document();
    QTextDocument *doc = beginNewDocument();
    // A document half read by a load that this one replaces goes; the user's is the fallback.
    const bool previousIsPartial = m_fallback && previous != m_fallback->document;
    // Until the whole text is in, it cannot be edited and no command may act on half of it.
    // Set before the load starts: a small file is wholly loaded before start() returns.
    m_loading = true;
    m_loadOrigin = origin;
    pnlTopLeft->setEnabled(false);
    btnEncoding->setEnabled(false);
    pbrLoad->setValue(0);
    pbrLoad->show();
    try {
        // The same open file: the load reads what the survey saw. It reads the first piece
        // before it touches the text area.
        m_loader->start(std::move(reader), m_encodings.PageFor(chosen));
    } catch (...) {
        // Nothing of this file is shown: the text area gets back what it held, and a former
        // load goes on into it.
        swapDocument(previous);
        delete doc;
        if (!wasLoading) {
            m_fallback.reset();  // it was `previous`, shown again as it was
            m_loading = false;
            loadFinished();
        }
        throw;
    }
    if (previousIsPartial)
        previous->deleteLater();
    setEncoding(chosen);
    setFileLineEnd(survey.lineEnd);
    m_onDisk = identity;
    m_answeredChange.reset();
}

QTextDocument *TfrmViewFile::swapDocument(QTextDocument *doc)
{
    QTextDocument *previous = retText->document();
    const QSignalBlocker blocker(retText);  // no change of the text: the document's own signals come later
    retText->setDocument(doc);
    return previous;
}

QTextDocument *TfrmViewFile::beginNewDocument()
{
    QTextDocument *current = retText->document();
    // The user's document is kept until the load has ended; a half-read one is not.
    if (current->parent() == this && !m_fallback) {
        m_fallback = Fallback{current,    m_filePath,    fileName(), m_panels[0]->text(), m_panels[3]->text(),
                              m_encoding, m_fileLineEnd, m_modified, isVisible(),         m_onDisk};
    }
    auto *doc = new QTextDocument(this);
    doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
    doc->setDefaultFont(retText->font());
    swapDocument(doc);
    return doc;
}

void TfrmViewFile::dropFallback()
{
    if (!m_fallback)
        return;
    if (m_fallback->document != retText->document())
        m_fallback->document->deleteLater();
    m_fallback.reset();
}

void TfrmViewFile::restoreFallback()
{
    if (!m_fallback)
        return;
    Fallback back = std::move(*m_fallback);
    m_fallback.reset();
    QTextDocument *partial = swapDocument(back.document);
    if (partial != back.document)
        partial->deleteLater();
    retText->setReadOnly(false);
    setDocumentPath(back.path, back.shownPath);
    m_panels[0]->setText(back.lineCountPanel);
    m_panels[3]->setText(back.pathPanel);
    setEncoding(back.encoding);
    setFileLineEnd(back.lineEnd);
    setModified(back.modified);
    m_onDisk = back.onDisk;
    if (!back.visible)
        hide();
}

void TfrmViewFile::loadFailed(std::exception_ptr error)
{
    m_loading = false;
    m_afterLoad = nullptr;
    // Part of the file is no copy of it: the document it was to replace comes back.
    restoreFallback();
    loadFinished();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        if (m_loadOrigin == LoadOrigin::Results) {
            // Open from results has no handler of its own: the error report.
            const bool outOfMemory = dynamic_cast<const std::bad_alloc *>(&e) != nullptr;
            ReportApplicationError(m_ui, this,
                                   outOfMemory ? QStringLiteral("Out of memory") : m_encodings.DecodeName(e.what()));
        } else {
            showFailure(QStringLiteral("文件打开失败!"), e);
        }
    }
}

void TfrmViewFile::whenLoaded(std::function<void()> command)
{
    if (!m_loading) {
        command();
        return;
    }
    m_afterLoad = std::move(command);  // the last one pressed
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
    dropFallback();
    // The loaded document: its line count, and not modified.
    refreshLineCount();
    setModified(false);
    if (m_afterLoad) {
        // From the event loop: the load's own signal is still being delivered.
        QTimer::singleShot(0, this, [this, command = std::move(m_afterLoad)] { command(); });
        m_afterLoad = nullptr;
    }
}

std::string TfrmViewFile::currentBytes() const
{
    return m_encodings.ToBytes(retText->document()->toRawText(), m_encoding, lineEnd());
}

UiServices::Answer TfrmViewFile::askSaveQuestion()
{
    return m_ui.messageBox(this, QStringLiteral("文件已经被修改,确定要保存吗?"), viewfile::Title(),
                           UiServices::Icon::Question, UiServices::Buttons::YesNoCancel);
}

bool TfrmViewFile::settleChanges()
{
    if (!isModified())
        return true;
    switch (askSaveQuestion()) {
    case UiServices::Answer::Yes:
        // A save that did not happen (its dialog cancelled or failed) must not lose the text.
        return save() == SaveOutcome::Saved;
    case UiServices::Answer::No:
        return true;
    default:
        return false;
    }
}

bool TfrmViewFile::confirmEnd()
{
    bool mayEnd = false;
    RunGuarded(m_ui, this, m_encodings.Run(), [&] {
        if (isModified()) {
            // The question is about this text: the user should see it.
            showNormal();
            raise();
            activateWindow();
        }
        mayEnd = settleChanges();
    });
    return mayEnd;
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
        if (isModified()) {
            // The save question is about the text in this window: show it first.
            showNormal();
            raise();
            activateWindow();
            if (!settleChanges())
                return;
        }
        loadText(path, LoadOrigin::Results);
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
        if (settleChanges())
            showNewDocument();
    });
}

void TfrmViewFile::showNewDocument()
{
    retText->clear();
    setDocumentPath({}, {});
    m_onDisk.reset();
    m_answeredChange.reset();
    setEncoding(m_newEncoding);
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
        if (!settleChanges())
            return;
        try {
            const auto choice = m_ui.openFileDialog(this, QStringLiteral("请选择文本文件"), m_buildFilter(),
                                                    DocumentStartFolder(fileName()));
            if (!choice)
                return;
            const std::string path = pathBytesFor(choice->path, false);
            loadText(path, LoadOrigin::Open);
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
    // A file removed since it was read or saved is written again at its name.
    if (!m_filePath.empty() && (m_onDisk || fs::FileExists(m_filePath))) {
        if (!confirmOverwriteChanged())
            return SaveOutcome::NotSaved;
        // No handler of its own: an error here ends the user action (error report).
        fs::WriteFileAtomic(m_filePath, currentBytes());
        setModified(false);
        rememberDiskState();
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
        // Asked here once, also for a name the added extension completes; the dialog asks nothing.
        if (fs::FileExists(path) && m_ui.messageBox(this,
                                                    QStringLiteral("文件[") + m_encodings.DecodeName(path) +
                                                        QStringLiteral("]已经存在,确定要替换吗?"),
                                                    viewfile::Title(), UiServices::Icon::Question,
                                                    UiServices::Buttons::YesNo) != UiServices::Answer::Yes)
            return SaveOutcome::NotSaved;
        fs::WriteFileAtomic(path, currentBytes());
        setDocumentPath(path, m_encodings.DecodeName(path));
        setModified(false);
        rememberDiskState();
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
        loadText(m_filePath, LoadOrigin::Reread, encoding);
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
        // The question comes again until the document is saved or the answer is No; Cancel
        // keeps the window open. An error escaping Save abandons the close.
        while (isModified()) {
            const UiServices::Answer answer = askSaveQuestion();
            if (answer == UiServices::Answer::No)
                break;
            if (answer != UiServices::Answer::Yes)
                return;
            save();
        }
        hide();
    });
}

}  // namespace quandrel
