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
#include <QPlainTextDocumentLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <new>

#include "common/Error.h"
#include "common/FormatLists.h"
#include "editor/EditorText.h"
#include "editor/FindReplaceDialogs.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"
#include "platform/qt/AppWindows.h"
#include "platform/qt/ErrorReport.h"

#include "editor/ViewFileCommon.h"

namespace quandrel {

namespace {

QFont PixelFont(int pixels)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

TfrmViewFile::TfrmViewFile(UiServices &ui, Encodings encodings, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(ui), m_encodings(std::move(encodings))
{
    setFormatSources({}, {});
    setKeepLineEndsSource({});
    // The program's code page stands for the locale's whenever that is not UTF-8.
    if (CodePage::FromLocale().Rule() != CharRule::Utf8)
        m_newEncoding = FileEncoding::Legacy;
    buildWindow();
}

TfrmViewFile::~TfrmViewFile() = default;

void TfrmViewFile::setFormatSources(std::function<QString()> buildFilter, std::function<QStringList()> replaceFormats)
{
    if (!buildFilter) {
        buildFilter = [] { return QString::fromStdString(BuildFileDialogFilter(FindFormatList())); };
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

void TfrmViewFile::setKeepLineEndsSource(std::function<bool()> keepLineEnds)
{
    if (!keepLineEnds) {
        // Read when needed, so that a choice made in the main window since counts.
        keepLineEnds = [] { return KeepLineEndsFromSettings(SettingsFilePath()); };
    }
    m_keepLineEnds = std::move(keepLineEnds);
    if (lblLineEnds)
        refreshLineEndsPanel();
}

void TfrmViewFile::buildWindow()
{
    setObjectName(QStringLiteral("frmViewFile"));
    setWindowTitle(QStringLiteral("Quandrel - 文本编辑器"));
    // Closing only hides this window; it must never be what ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(PixelFont(11));
    // Outer sizes; the frame is added once the window system reports it (applyOuterSizes).
    resize(kStartSize);
    setMinimumSize(kMinimumSize);

    // Each step creates its widgets in the order of the tab order, so the steps' order matters.
    buildTopPanel();
    buildToolButtons();
    buildTextArea();
    buildStatusBar();

    edtTextFileName = new QLineEdit(this);
    edtTextFileName->setObjectName(QStringLiteral("edtTextFileName"));
    edtTextFileName->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlTop);
    layout->addWidget(retText, 1);
    layout->addWidget(stbStatus);

    buildTimerAndDialogs();

    // Qt closes every window when the program quits; ending the program must not ask about an
    // unsaved document nor be refused by this window.
    qApp->installEventFilter(this);

    m_fontChoice.font = retText->font();
    m_fontChoice.color = retText->palette().color(QPalette::Text);

    buildShortcuts();

    setEncoding(m_newEncoding);
    refreshLineEndsPanel();
    setModified(false);
}

void TfrmViewFile::buildTopPanel()
{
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
}

void TfrmViewFile::buildToolButtons()
{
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
        {&TfrmViewFile::btnSaveAs, "btnSaveAs", QStringLiteral("另存为"), &TfrmViewFile::btnSaveAsClick},
        {&TfrmViewFile::btnFont, "btnFont", QStringLiteral("字体"), &TfrmViewFile::btnFontClick},
        {&TfrmViewFile::btnBgColor, "btnBgColor", QStringLiteral("背景色"), &TfrmViewFile::btnBgColorClick},
        {&TfrmViewFile::btnFind, "btnFind", QStringLiteral("查找"), &TfrmViewFile::btnFindClick},
        {&TfrmViewFile::btnReplace, "btnReplace", QStringLiteral("替换"), &TfrmViewFile::btnReplaceClick},
        {&TfrmViewFile::btnClose, "btnClose", QStringLiteral("关闭"), &TfrmViewFile::btnCloseClick},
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
}

void TfrmViewFile::buildTextArea()
{
    retText = new EditorTextArea(this);
    retText->setObjectName(QStringLiteral("retText"));
    retText->setLineWrapMode(QPlainTextEdit::NoWrap);
    retText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    retText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    retText->setFont(PixelFont(13));
    // Documents belong to this window, so that a load can put a new one in and give the former
    // back should it fail (the text area would delete one of its own when given another).
    beginNewDocument();
    connect(retText, &QPlainTextEdit::textChanged, this, &TfrmViewFile::retTextChange);
    connect(retText, &EditorTextArea::mouseDown, this, &TfrmViewFile::UpdateCaretPanels);
    connect(retText, &EditorTextArea::keyDown, this, &TfrmViewFile::UpdateCaretPanels);
    connect(retText, &EditorTextArea::keyUp, this, &TfrmViewFile::UpdateCaretPanels);
}

void TfrmViewFile::buildStatusBar()
{
    stbStatus = new QStatusBar(this);
    stbStatus->setObjectName(QStringLiteral("stbStatus"));
    stbStatus->setFixedHeight(19);
    const int widths[4] = {120, 80, 80, 50};
    const QString initial[4] = {QString(), QStringLiteral("行 0"), QStringLiteral("列 0"), QString()};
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
    lblLineEnds = new QLabel(stbStatus);
    lblLineEnds->setObjectName(QStringLiteral("lblLineEnds"));
    lblLineEnds->setAlignment(Qt::AlignCenter);
    lblLineEnds->setMinimumWidth(lblLineEnds->fontMetrics().horizontalAdvance(QStringLiteral("CRLF")) + 12);
    stbStatus->addPermanentWidget(lblLineEnds);
    btnEncoding = new EncodingButton(m_encodings.Name(FileEncoding::Legacy), stbStatus);
    stbStatus->addPermanentWidget(btnEncoding);
    pbrLoad = new QProgressBar(stbStatus);
    pbrLoad->setObjectName(QStringLiteral("pbrLoad"));
    pbrLoad->setFormat(QStringLiteral("读取 %p%"));
    pbrLoad->setFixedWidth(100);
    pbrLoad->hide();
    stbStatus->addPermanentWidget(pbrLoad);
    m_loader = new EditorLoader(retText, this);
    connect(m_loader, &EditorLoader::progress, pbrLoad, &QProgressBar::setValue);
    connect(m_loader, &EditorLoader::finished, this, &TfrmViewFile::loadFinished);
    connect(m_loader, &EditorLoader::failed, this, &TfrmViewFile::loadFailed);
    connect(btnEncoding, &EncodingButton::reopenRequested, this, &TfrmViewFile::btnEncodingReopen);
    connect(btnEncoding, &EncodingButton::saveEncodingRequested, this, &TfrmViewFile::btnEncodingSaveAs);
}

void TfrmViewFile::buildTimerAndDialogs()
{
    tmeAutoScroll = new QTimer(this);
    tmeAutoScroll->setObjectName(QStringLiteral("tmeAutoScroll"));
    tmeAutoScroll->setInterval(1000);
    connect(tmeAutoScroll, &QTimer::timeout, this, &TfrmViewFile::tmeAutoScrollTimer);

    fdgText = new TextSearchDialog(false, this);
    rdgText = new TextSearchDialog(true, this);
    connect(fdgText, &TextSearchDialog::findNext, this, &TfrmViewFile::fdgTextFind);
    connect(rdgText, &TextSearchDialog::findNext, this, &TfrmViewFile::rdgTextFind);
    connect(rdgText, &TextSearchDialog::replace, this, &TfrmViewFile::rdgTextReplace);
}

// ---- document state -------------------------------------------------------------------------

QString TfrmViewFile::fileName() const { return edtTextFileName->text(); }

QString TfrmViewFile::panelText(int panel) const { return m_panels[panel]->text(); }

void TfrmViewFile::setModified(bool modified)
{
    m_modified = modified;
    btnSave->setEnabled(modified);
}

void TfrmViewFile::setDocumentPath(const std::string &pathBytes, const QString &shown)
{
    m_filePath = pathBytes;
    edtTextFileName->setText(shown);
    m_panels[3]->setText(QStringLiteral("文件路径:") + shown);
    // A long path is cut at the bar's end: the whole of it shows on hovering.
    m_panels[3]->setToolTip(shown);
    btnEncoding->setReopenEnabled(!pathBytes.empty());
}

void TfrmViewFile::setEncoding(FileEncoding encoding)
{
    m_encoding = encoding;
    btnEncoding->setEncoding(m_encodings.Name(encoding));
}

LineEnd TfrmViewFile::lineEnd() const { return m_keepLineEnds() ? m_fileLineEnd : LineEnd::CrLf; }

void TfrmViewFile::refreshLineEndsPanel()
{
    const bool keep = m_keepLineEnds();
    const LineEnd written = keep ? m_fileLineEnd : LineEnd::CrLf;
    lblLineEnds->setText(LineEndName(written));
    // The file's own style is worth knowing even while Save does not keep it.
    lblLineEnds->setToolTip(keep ? QStringLiteral("换行符: %1 (保存时保留文件原有的换行符)").arg(LineEndName(written))
                                 : QStringLiteral("换行符: CRLF (保存时一律写 CR LF; 文件原有的换行符: %1)")
                                       .arg(LineEndName(m_fileLineEnd)));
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
    if (m_loading)
        return;  // the load ends by setting the line count and clearing the flag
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


// ---- window events --------------------------------------------------------------------------

void TfrmViewFile::resizeEvent(QResizeEvent *event)
{
    // The minimum size is kept by setMinimumSize; here the line count is refreshed.
    QWidget::resizeEvent(event);
    applyOuterSizes();
    refreshLineCount();
}

void TfrmViewFile::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    applyOuterSizes();
}

void TfrmViewFile::applyOuterSizes()
{
    // The sizes given are those of the window with its frame, which Qt's sizes leave out. The
    // frame is known only once the window manager has framed the window, so this runs again
    // whenever it may have changed; the start size is set only while the window is as it started.
    const QWindow *window = windowHandle();
    const QMargins frame = window ? window->frameMargins() : QMargins();
    if (frame == m_frame)
        return;
    const QSize border(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize oldBorder(m_frame.left() + m_frame.right(), m_frame.top() + m_frame.bottom());
    const bool asStarted = size() == kStartSize - oldBorder;
    m_frame = frame;
    setMinimumSize(kMinimumSize - border);
    if (asStarted)
        resize(kStartSize - border);
}

void TfrmViewFile::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    MinimizeApplicationOn(this, event);
    // After the activation is through: the check may ask a question.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        QTimer::singleShot(0, this, &TfrmViewFile::checkDiskChange);
}

void TfrmViewFile::showEvent(QShowEvent *event)
{
    applyOuterSizes();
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

}  // namespace quandrel
