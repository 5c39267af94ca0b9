#include "editor/U_ViewFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <new>

#include "common/Error.h"
#include "common/FormatLists.h"
#include "editor/EditorText.h"
#include "editor/FindReplaceDialogs.h"
#include "platform/FileSystem.h"
#include "platform/qt/AppWindows.h"
#include "platform/qt/ErrorReport.h"

namespace quandrel {

namespace {

const QString kTitle = QStringLiteral("Quandrel");

// A wait cursor while a large text is loaded or rewritten, which can take seconds.
class WaitCursor final {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

QFont PixelFont(int pixels)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

// Only A-Z are lowered: the single Replace compares without regard to ASCII case alone.
QString AsciiLower(QString s)
{
    for (QChar &c : s) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(char16_t(c.unicode() + (u'a' - u'A')));
    }
    return s;
}

// A name has an extension when a "." follows its last "/"; one ending in "." has one too.
bool HasExtension(const QString &name)
{
    return name.lastIndexOf(u'.') > name.lastIndexOf(u'/');
}

std::string ToPathBytes(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

}  // namespace

EditorTextArea::EditorTextArea(QWidget *parent) : QPlainTextEdit(parent) {}

void EditorTextArea::mousePressEvent(QMouseEvent *e)
{
    QPlainTextEdit::mousePressEvent(e);
    emit mouseDown();
}

void EditorTextArea::mouseDoubleClickEvent(QMouseEvent *e)
{
    QPlainTextEdit::mouseDoubleClickEvent(e);
    emit mouseDown();
}

void EditorTextArea::keyPressEvent(QKeyEvent *e)
{
    QPlainTextEdit::keyPressEvent(e);
    emit keyDown();
}

void EditorTextArea::keyReleaseEvent(QKeyEvent *e)
{
    QPlainTextEdit::keyReleaseEvent(e);
    emit keyUp();
}

void EditorTextArea::inputMethodEvent(QInputMethodEvent *e)
{
    QPlainTextEdit::inputMethodEvent(e);
    emit keyUp();
}

TfrmViewFile::TfrmViewFile(UiServices &ui, Encodings encodings, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(ui), m_encodings(std::move(encodings))
{
    setFormatSources({}, {});
    buildWindow();
}

TfrmViewFile::~TfrmViewFile() = default;

void TfrmViewFile::setFormatSources(std::function<QString()> buildFilter,
                                    std::function<QStringList()> replaceFormats)
{
    if (!buildFilter) {
        buildFilter = [] {
            return QString::fromStdString(BuildFileDialogFilter(FindFormatList()));
        };
    }
    if (!replaceFormats) {
        replaceFormats = [] {
            QStringList list;
            for (const std::string &p : ReplaceFormatList())
                list << QString::fromStdString(p);
            return list;
        };
    }
    m_buildFilter = std::move(buildFilter);
    m_replaceFormats = std::move(replaceFormats);
}

void TfrmViewFile::buildWindow()
{
    setObjectName(QStringLiteral("frmViewFile"));
    setWindowTitle(QStringLiteral("Quandrel - 文本编辑器"));
    // Closing only hides this window; it must never be what ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(PixelFont(11));
    resize(650, 500);
    setMinimumSize(650, 300);

    pnlTop = new QFrame(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFrameShape(QFrame::Box);
    pnlTop->setFrameShadow(QFrame::Plain);
    pnlTop->setFixedHeight(38);
    pnlTop->setFont(PixelFont(13));
    pnlTopLeft = new QWidget(pnlTop);
    pnlTopLeft->setObjectName(QStringLiteral("pnlTopLeft"));
    pnlTopLeft->setFixedWidth(466);
    pnlTopRight = new QWidget(pnlTop);
    pnlTopRight->setObjectName(QStringLiteral("pnlTopRight"));
    pnlTopRight->setFixedWidth(163);
    auto *topLayout = new QHBoxLayout(pnlTop);
    topLayout->setContentsMargins(1, 1, 1, 1);
    topLayout->setSpacing(0);
    topLayout->addWidget(pnlTopLeft);
    topLayout->addStretch(1);
    topLayout->addWidget(pnlTopRight);

    // Created in their order, which is also the tab order.
    const struct {
        QPushButton *TfrmViewFile::*member;
        const char *name;
        QString caption;
        void (TfrmViewFile::*handler)();
    } buttons[] = {
        {&TfrmViewFile::btnNew, "btnNew", QStringLiteral("新建"), &TfrmViewFile::btnNewClick},
        {&TfrmViewFile::btnOpen, "btnOpen", QStringLiteral("打开"), &TfrmViewFile::btnOpenClick},
        {&TfrmViewFile::btnSave, "btnSave", QStringLiteral("保存"), &TfrmViewFile::btnSaveClick},
        {&TfrmViewFile::btnSaveAs, "btnSaveAs", QStringLiteral("另存为"),
         &TfrmViewFile::btnSaveAsClick},
        {&TfrmViewFile::btnFont, "btnFont", QStringLiteral("字体"), &TfrmViewFile::btnFontClick},
        {&TfrmViewFile::btnBgColor, "btnBgColor", QStringLiteral("背景色"),
         &TfrmViewFile::btnBgColorClick},
        {&TfrmViewFile::btnFind, "btnFind", QStringLiteral("查找"), &TfrmViewFile::btnFindClick},
        {&TfrmViewFile::btnReplace, "btnReplace", QStringLiteral("替换"),
         &TfrmViewFile::btnReplaceClick},
        {&TfrmViewFile::btnClose, "btnClose", QStringLiteral("关闭"),
         &TfrmViewFile::btnCloseClick},
    };
    int x = 5;
    for (const auto &b : buttons) {
        auto *button = new QPushButton(b.caption, pnlTopLeft);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setGeometry(x, 4, 50, 25);
        connect(button, &QPushButton::clicked, this, b.handler);
        this->*b.member = button;
        x += 50;
    }

    chkAutoScroll = new QCheckBox(QStringLiteral("自动滚屏"), pnlTopRight);
    chkAutoScroll->setObjectName(QStringLiteral("chkAutoScroll"));
    chkAutoScroll->setGeometry(85, 10, 75, 17);
    connect(chkAutoScroll, &QCheckBox::toggled, this, &TfrmViewFile::chkAutoScrollClick);

    retText = new EditorTextArea(this);
    retText->setObjectName(QStringLiteral("retText"));
    retText->setLineWrapMode(QPlainTextEdit::NoWrap);
    retText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    retText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    retText->setFont(PixelFont(13));
    connect(retText, &QPlainTextEdit::textChanged, this, &TfrmViewFile::retTextChange);
    connect(retText, &EditorTextArea::mouseDown, this, &TfrmViewFile::UpdateCaretPanels);
    connect(retText, &EditorTextArea::keyDown, this, &TfrmViewFile::UpdateCaretPanels);
    connect(retText, &EditorTextArea::keyUp, this, &TfrmViewFile::UpdateCaretPanels);

    stbStatus = new QStatusBar(this);
    stbStatus->setObjectName(QStringLiteral("stbStatus"));
    stbStatus->setFixedHeight(19);
    const int widths[4] = {120, 80, 80, 50};
    const QString initial[4] = {QString(), QStringLiteral("行 0"), QStringLiteral("列 0"),
                                QString()};
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(initial[i], stbStatus);
        m_panels[i]->setObjectName(QStringLiteral("stbPanel%1").arg(i));
        if (i < 3) {
            m_panels[i]->setFixedWidth(widths[i]);
            stbStatus->addWidget(m_panels[i]);
        } else {
            m_panels[i]->setMinimumWidth(widths[i]);
            stbStatus->addWidget(m_panels[i], 1);
        }
    }
    // At the right end, after the panels, which keep their places and widths.
    btnEncoding = new EncodingButton(m_encodings.Name(FileEncoding::Legacy), stbStatus);
    stbStatus->addPermanentWidget(btnEncoding);
    connect(btnEncoding, &EncodingButton::reopenRequested, this, &TfrmViewFile::btnEncodingReopen);
    connect(btnEncoding, &EncodingButton::saveEncodingRequested, this,
            &TfrmViewFile::btnEncodingSaveAs);

    edtTextFileName = new QLineEdit(this);
    edtTextFileName->setObjectName(QStringLiteral("edtTextFileName"));
    edtTextFileName->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlTop);
    layout->addWidget(retText, 1);
    layout->addWidget(stbStatus);

    tmeAutoScroll = new QTimer(this);
    tmeAutoScroll->setObjectName(QStringLiteral("tmeAutoScroll"));
    tmeAutoScroll->setInterval(1000);
    connect(tmeAutoScroll, &QTimer::timeout, this, &TfrmViewFile::tmeAutoScrollTimer);

    fdgText = new TextSearchDialog(false, this);
    rdgText = new TextSearchDialog(true, this);
    connect(fdgText, &TextSearchDialog::findNext, this, &TfrmViewFile::fdgTextFind);
    connect(rdgText, &TextSearchDialog::findNext, this, &TfrmViewFile::rdgTextFind);
    connect(rdgText, &TextSearchDialog::replace, this, &TfrmViewFile::rdgTextReplace);

    // Qt closes every window when the program quits; ending the program must not ask about an
    // unsaved document nor be refused by this window.
    qApp->installEventFilter(this);

    m_fontChoice.font = retText->font();
    m_fontChoice.color = retText->palette().color(QPalette::Text);

    setEncoding(FileEncoding::Utf8);
    setModified(false);
}

// ---- document state -------------------------------------------------------------------------

bool TfrmViewFile::isModified() const { return btnSave->isEnabled(); }

QString TfrmViewFile::fileName() const { return edtTextFileName->text(); }

QString TfrmViewFile::panelText(int panel) const { return m_panels[panel]->text(); }

void TfrmViewFile::setModified(bool modified) { btnSave->setEnabled(modified); }

void TfrmViewFile::setDocumentPath(const std::string &pathBytes, const QString &shown)
{
    m_filePath = pathBytes;
    edtTextFileName->setText(shown);
    m_panels[3]->setText(QStringLiteral("文件路径:") + shown);
    btnEncoding->setReopenEnabled(!pathBytes.empty());
}

void TfrmViewFile::setEncoding(FileEncoding encoding)
{
    m_encoding = encoding;
    btnEncoding->setEncoding(m_encodings.Name(encoding));
}

void TfrmViewFile::refreshLineCount()
{
    const QTextDocument *doc = retText->document();
    // An empty last line is not counted, so an empty text has none.
    int lines = doc->blockCount();
    if (doc->lastBlock().length() <= 1)
        --lines;
    m_panels[0]->setText(QStringLiteral("文件共有%1行").arg(lines));
}

void TfrmViewFile::retTextChange()
{
    setModified(true);
    refreshLineCount();
}

void TfrmViewFile::UpdateCaretPanels()
{
    const int pos = retText->textCursor().selectionEnd();
    const QTextBlock block = retText->document()->findBlock(pos);
    m_panels[1]->setText(QStringLiteral("行 %1").arg(block.blockNumber() + 1));
    m_panels[2]->setText(QStringLiteral("列 %1").arg(pos - block.position() + 1));
}

void TfrmViewFile::loadText(const std::string &pathBytes, std::optional<FileEncoding> encoding)
{
    const WaitCursor wait;
    const std::string bytes = fs::ReadWholeFile(pathBytes, kMaxFileSize);
    const FileEncoding chosen = encoding.value_or(m_encodings.Decide(bytes));
    const QString text = m_encodings.ToText(bytes, chosen);
    retText->setPlainText(text);  // runs the change rule
    setEncoding(chosen);
}

std::string TfrmViewFile::currentBytes() const
{
    return m_encodings.ToBytes(retText->document()->toRawText(), m_encoding);
}

bool TfrmViewFile::askSaveQuestion()
{
    return m_ui.messageBox(this, QStringLiteral("文件已经被修改,确定要保存吗?"), kTitle,
                           UiServices::Icon::Question, UiServices::Buttons::YesNo) ==
           UiServices::Answer::Yes;
}

void TfrmViewFile::showFailure(const QString &what, const std::exception &e)
{
    const bool outOfMemory = dynamic_cast<const std::bad_alloc *>(&e) != nullptr;
    const QString reason = outOfMemory ? QStringLiteral("Out of memory")
                                       : m_encodings.DecodeName(e.what());
    m_ui.messageBox(this, what + QLatin1Char('\r') + QStringLiteral("错误信息:") + reason, kTitle,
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
        retText->clear();
        setDocumentPath({}, {});
        setEncoding(FileEncoding::Utf8);
        m_panels[0]->setText(QStringLiteral("文件共有0行"));
        m_panels[1]->setText(QStringLiteral("行 0"));
        m_panels[2]->setText(QStringLiteral("列 0"));
        m_panels[3]->setText(QStringLiteral("文件路径:无"));
        setModified(false);
    });
}

void TfrmViewFile::btnOpenClick()
{
    RunGuarded(m_ui, this, m_encodings.Run(), [&] {
        if (isModified() && askSaveQuestion())
            save();
        try {
            const auto choice =
                m_ui.openFileDialog(this, QStringLiteral("请选择文本文件"), m_buildFilter(), DocumentStartFolder(fileName()));
            if (!choice)
                return;
            const std::string path = ToPathBytes(choice->path);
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
        const std::string path = ToPathBytes(name);
        fs::WriteFileAtomic(path, currentBytes());
        setDocumentPath(path, m_encodings.DecodeName(path));
        setModified(false);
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
        m_ui.messageBox(this, QStringLiteral("文件已经被修改,重新打开将放弃修改,确定吗?"), kTitle,
                        UiServices::Icon::Question,
                        UiServices::Buttons::YesNo) != UiServices::Answer::Yes)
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

bool TfrmViewFile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::Quit) {
        // The windows are closed while the quit event is handled; should the quit be refused
        // elsewhere, closing asks again from the next turn of the event loop on.
        m_appQuitting = true;
        QTimer::singleShot(0, this, [this] { m_appQuitting = false; });
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmViewFile::closeEvent(QCloseEvent *event)
{
    if (m_appQuitting) {
        event->accept();  // the program ends: its unsaved text is given up, as on the main window
        return;
    }
    // The window is never destroyed by closing: FormClose hides it or keeps it open.
    event->ignore();
    FormClose();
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

// ---- window events --------------------------------------------------------------------------

void TfrmViewFile::resizeEvent(QResizeEvent *event)
{
    // The minimum size (650 x 300) is kept by setMinimumSize; here the line count is refreshed.
    QWidget::resizeEvent(event);
    refreshLineCount();
}

void TfrmViewFile::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    MinimizeApplicationOn(this, event);
}

void TfrmViewFile::showEvent(QShowEvent *event)
{
    if (!m_placed) {
        // Centred the first time; afterwards left where the user put it.
        m_placed = true;
        if (const QScreen *s = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(s->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QWidget::showEvent(event);
}

// ---- find and replace -----------------------------------------------------------------------

void TfrmViewFile::btnFindClick()
{
    fdgText->show();
    fdgText->raise();
    fdgText->activateWindow();
}

void TfrmViewFile::btnReplaceClick()
{
    rdgText->show();
    rdgText->raise();
    rdgText->activateWindow();
}

int TfrmViewFile::findInRange(const QString &text, int start, int length, bool matchCase,
                              bool wholeWord) const
{
    QTextDocument::FindFlags flags;
    if (matchCase)
        flags |= QTextDocument::FindCaseSensitively;
    if (wholeWord)
        flags |= QTextDocument::FindWholeWords;
    const QTextCursor match = retText->document()->find(text, start, flags);
    if (match.isNull())
        return -1;
    // Only an occurrence lying wholly inside the range counts.
    if (match.selectionStart() < start || match.selectionEnd() > start + length)
        return -1;
    return match.selectionStart();
}

namespace {
// The editor's text length: characterCount counts the document's closing separator too.
int TextLength(const QTextDocument *doc) { return doc->characterCount() - 1; }
}  // namespace

void TfrmViewFile::findNextFrom(const TextSearchDialog &dialog)
{
    const FindOptions options = dialog.options();
    if (!options.down)
        return;
    const QString t = dialog.findText();
    const int start = retText->textCursor().selectionEnd();
    const int length = TextLength(retText->document()) - start;
    const int p = findInRange(t, start, length, options.matchCase, options.wholeWord);
    if (p < 0) {
        m_ui.messageBox(this, QStringLiteral("找不到[") + t + QStringLiteral("]."), kTitle,
                        UiServices::Icon::Information, UiServices::Buttons::Ok);
        return;
    }
    retText->setFocus();
    QTextCursor selection(retText->document());
    selection.setPosition(p);
    selection.setPosition(p + int(t.size()), QTextCursor::KeepAnchor);
    retText->setTextCursor(selection);
    retText->ensureCursorVisible();
}

void TfrmViewFile::fdgTextFind() { findNextFrom(*fdgText); }

void TfrmViewFile::rdgTextFind() { findNextFrom(*rdgText); }

void TfrmViewFile::rdgTextReplace()
{
    const QString t = rdgText->findText();
    const QString r = rdgText->replaceText();
    const FindOptions options = rdgText->options();
    if (t == r)
        return;

    if (!options.replaceAll) {
        // The single Replace: the selection must be the find text (ASCII case aside without
        // match case); it neither looks at whole word nor searches afterwards.
        QTextCursor cursor = retText->textCursor();
        const QString selected = cursor.selectedText();
        const bool equal = options.matchCase ? selected == t : AsciiLower(selected) == AsciiLower(t);
        if (!equal)
            return;
        cursor.insertText(r);
        retText->setTextCursor(cursor);
        return;
    }

    // Replace All: from the start, each search right after the previous replacement, so text
    // that r brought in is never searched again. One edit block: one undo step and one change
    // notification for the whole run, which keeps a large file fast.
    const WaitCursor wait;
    QTextDocument *doc = retText->document();
    QTextCursor cursor(doc);
    bool replaced = false;
    int pos = 0;
    for (;;) {
        const int p = findInRange(t, pos, TextLength(doc) - pos, options.matchCase,
                                  options.wholeWord);
        if (p < 0)
            break;
        if (!replaced) {
            replaced = true;
            cursor.beginEditBlock();
        }
        cursor.setPosition(p);
        cursor.setPosition(p + int(t.size()), QTextCursor::KeepAnchor);
        cursor.insertText(r);
        pos = cursor.position();
    }
    if (!replaced)
        return;
    cursor.endEditBlock();
    retText->setFocus();
    retText->setTextCursor(cursor);
}

// ---- view options ---------------------------------------------------------------------------

void TfrmViewFile::chkAutoScrollClick()
{
    if (chkAutoScroll->isChecked())
        tmeAutoScroll->start();
    else
        tmeAutoScroll->stop();
}

void TfrmViewFile::tmeAutoScrollTimer()
{
    // As the scroll bar's down arrow does: the view moves, the caret and selection stay.
    retText->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void TfrmViewFile::btnFontClick()
{
    const auto choice = m_ui.fontDialog(this, m_fontChoice);
    if (!choice)
        return;
    m_fontChoice = *choice;
    // Font and colour of the widget apply to the whole text and are not a change of the text.
    retText->setFont(choice->font);
    QPalette palette = retText->palette();
    palette.setColor(QPalette::Text, choice->color);
    retText->setPalette(palette);
}

void TfrmViewFile::btnBgColorClick()
{
    const auto color = m_ui.colorDialog(this, m_lastColor);
    if (!color)
        return;
    m_lastColor = *color;
    QPalette palette = retText->palette();
    palette.setColor(QPalette::Base, *color);
    retText->setPalette(palette);
}

}  // namespace quandrel
