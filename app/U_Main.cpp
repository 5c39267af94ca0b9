/*
 * Builds the main window by hand in fixed pixel geometry: a bar of mode buttons, three panels at
 * one place of which setMode shows one, an about panel and the shared options frame. Each command
 * reads its panel's fields into a Fields struct, and a Prepare function turns it into either a
 * Refusal, shown as a message box, or LaunchData. launch hands that to a worker job and hides this
 * window behind the results window. When the worker is done, the results window calls
 * jobCompleted, which joins the thread, reloads the histories, enables the buttons again and may
 * offer an undo. SetResultWindow must come before any launch.
 */
#include "app/U_Main.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QUrl>
#include <memory>
#include <unordered_map>

#include "app/AppIcon.h"
#include "app/FolderDrop.h"
#include "app/Licence.h"
#include "app/SelectionBox.h"
#include "common/Error.h"
#include "common/FormatLists.h"
#include "common/Fun.h"
#include "jobs/UndoQuestion.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"
#include "platform/RunStore.h"
#include "platform/qt/AppWindows.h"
#include "platform/qt/ErrorReport.h"
#include "platform/qt/SingleLine.h"
#include "results/PreviewText.h"
#include "results/ResultModel.h"
#include "results/U_Result.h"

using namespace quandrel;

namespace {

// Text colour of the chosen mode's button, the title and the two links.
const QColor kNavy(0, 0, 128);
// The settings-file key of the 正则表达式 choice ("1" or "0"), in the [Options] section.
constexpr const char *kRegexKey = "Regex";
const QString kRegexTip = QStringLiteral("查找内容为正则表达式(PCRE2),替换内容可用 $1、${name}、$$、\\n");

QFont pixelFont(const QFont &base, int pixels)
{
    QFont f = base;
    f.setPixelSize(pixels);
    return f;
}

void setTextColor(QWidget *w, QPalette::ColorRole role, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(role, color);
    w->setPalette(p);
}

// Texts are shown whole: the desktop's CJK font is wider than the one the sizes were made
// for, so a label or check box is never narrower than its text (as autosized labels are).
void fitWidth(QWidget *w) { w->resize(std::max(w->width(), w->sizeHint().width()), w->height()); }

// Drop-down entries 16 pixels high.
class ItemHeightDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Only the height is forced; the width still comes from the style.
        size.setHeight(16);
        return size;
    }
};

QFrame *panel(QWidget *parent, const char *name, const QRect &geometry, bool grooved)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    // Lowered outer bevel; the Restore panel adds a raised inner one (a groove).
    frame->setFrameStyle(grooved ? (QFrame::Box | QFrame::Sunken) : (QFrame::Panel | QFrame::Sunken));
    frame->setLineWidth(1);
    frame->setGeometry(geometry);
    return frame;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setAutoDefault(false);
    return b;
}

QComboBox *combo(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    MakeSingleLine(c);
    // Eight entries show before the list scrolls, as many as the history slots. The format lists
    // raise this to 16 afterwards.
    c->setMaxVisibleItems(8);
    c->setItemDelegate(new ItemHeightDelegate(c));
    QPalette p = c->palette();
    p.setColor(QPalette::Base, Qt::white);
    c->setPalette(p);
    c->setGeometry(geometry);
    return c;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(geometry);
    // The given width is a minimum: fitWidth only ever widens the box to its text.
    fitWidth(c);
    return c;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *l = new QLabel(text, parent);
    // Captions that no code looks up again are made without an object name.
    if (name)
        l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    return l;
}

void fillFormats(QComboBox *c, const std::vector<std::string> &formats, const char *initial)
{
    for (const std::string &f : formats)
        c->addItem(QString::fromStdString(f));
    // The initial text is set after the items, so the field shows it and not the first item.
    c->setEditText(QLatin1String(initial));
}

void chainTabOrder(std::initializer_list<QWidget *> widgets)
{
    // Each widget follows the one before it. A list of one sets no order.
    QWidget *previous = nullptr;
    for (QWidget *w : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

}  // namespace

// CustomizeWindowHint makes only the listed hints apply, so the title bar has no maximise button,
// in keeping with the fixed size.
TMainForm::TMainForm(UiServices &ui, const CodePage &codePage, Encodings encodings, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_ui(ui), m_codePage(codePage), m_encodings(std::move(encodings))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Quandrel v2.6"));
    // The fixed height is 367 for the panels, plus the options frame's 62 and a 9-pixel margin:
    // 438 in all.
    setFont(pixelFont(font(), 11));
    // The panels' window, grown by the added options area below them.
    setFixedSize(502, 367 + TSelectionBox::kHeight + 9);

    // The panels must exist before chainTabOrder and setMode use their widgets. buildAbout also
    // installs the link filters that eventFilter answers.
    buildTop();
    buildReplace();
    buildFind();
    buildRestore();
    buildAbout();

    // Order runs across the mode bar, then through each panel's controls in turn.
    chainTabOrder({btnReplace,           btnRestore,          btnExit,        btnFind,
                   cmbReplacePath,       btnBrowseReplace,    cmbFindContent, cmbReplaceContent,
                   cmbExtName,           chkKeepLineEnds,     chkRegex,       chkCaseSensitive,
                   chkBackupFile,        chkReplaceSubFloder, btnReplaceNow,  btnPreview,
                   cmbFindPath,          btnBrowseFind,       cmbFindFindContent, cmbFindExtName,
                   chkFindRegex,         chkFindCaseSensitive, chkFindSubFloder, btnFindNow,
                   cmbRestorePath,       btnBrowseRestore,    chkRestoreFile, chkDeleteFile,
                   chkRestoreSubFloder,  btnRestoreNow});
    QWidget::setTabOrder(btnRestoreNow, btnUndoLastRun);
    // The options frame is made after the chain, so that its first field can follow
    // btnUndoLastRun.
    pnlSelection = new TSelectionBox(this);
    pnlSelection->setGeometry(11, 366, TSelectionBox::kWidth, TSelectionBox::kHeight);
    QWidget::setTabOrder(btnUndoLastRun, pnlSelection->cmbExclude);
    // This comes after every field exists, because AcceptFolderDrops puts its filter only on
    // children that accept drops at that moment.
    quandrel::AcceptFolderDrops(*this);  // a folder from a file manager fills the folder box

    connect(btnReplace, &QPushButton::clicked, this, &TMainForm::btnReplaceClick);
    connect(btnFind, &QPushButton::clicked, this, &TMainForm::btnFindClick);
    connect(btnRestore, &QPushButton::clicked, this, &TMainForm::btnRestoreClick);
    connect(btnExit, &QPushButton::clicked, this, &TMainForm::btnExitClick);
    connect(btnBrowseReplace, &QPushButton::clicked, this, &TMainForm::btnBrowseReplaceClick);
    connect(btnBrowseFind, &QPushButton::clicked, this, &TMainForm::btnBrowseFindClick);
    connect(btnBrowseRestore, &QPushButton::clicked, this, &TMainForm::btnBrowseRestoreClick);
    connect(btnReplaceNow, &QPushButton::clicked, this, &TMainForm::btnReplaceNowClick);
    connect(btnPreview, &QPushButton::clicked, this, &TMainForm::btnPreviewClick);
    connect(btnFindNow, &QPushButton::clicked, this, &TMainForm::btnFindNowClick);
    connect(btnRestoreNow, &QPushButton::clicked, this, &TMainForm::btnRestoreNowClick);
    connect(btnUndoLastRun, &QPushButton::clicked, this, &TMainForm::btnUndoLastRunClick);
    // The clicked signal, not toggled: only a user's click writes the settings. setChecked in
    // FormCreate emits no click.
    connect(chkKeepLineEnds, &QCheckBox::clicked, this, &TMainForm::chkKeepLineEndsClick);
    // Both regex boxes share one handler, which copies the choice to the other.
    connect(chkRegex, &QCheckBox::clicked, this, &TMainForm::chkRegexClick);
    connect(chkFindRegex, &QCheckBox::clicked, this, &TMainForm::chkRegexClick);

    // Replace is shown first; the two other panels, at the same geometry, are hidden.
    setMode(Mode::Replace);
    // The window is centred on the primary screen when there is one. Otherwise the window system
    // places it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    // Settings are read last, once every field they fill exists.
    FormCreate();
}

// Joins any worker thread still running before the window's members are destroyed.
TMainForm::~TMainForm() { WaitForJob(); }

void TMainForm::buildTop()
{
    pnlTop = panel(this, "pnlTop", QRect(11, 10, 480, 41), false);
    pnlTop->setFont(pixelFont(font(), 13));
    btnReplace = button(pnlTop, "btnReplace", QStringLiteral("替换文件"), QRect(14, 9, 75, 25));
    btnFind = button(pnlTop, "btnFind", QStringLiteral("查找文件"), QRect(89, 9, 75, 25));
    btnRestore = button(pnlTop, "btnRestore", QStringLiteral("还原文件"), QRect(164, 9, 75, 25));
    btnExit = button(pnlTop, "btnExit", QStringLiteral("退出"), QRect(239, 9, 75, 25));

    // A borderless title on the right of the bar, inside its bevel.
    const int inset = pnlTop->frameWidth() + 1;
    // With a 1-pixel panel frame the inset is 2, so the title is a 112 by 37 label at x 366,
    // inside the bevel.
    pnlTitle =
        label(pnlTop, "pnlTitle", QStringLiteral("替换文件"), QRect(480 - inset - 112, inset, 112, 41 - 2 * inset));
    pnlTitle->setAlignment(Qt::AlignCenter);
    QFont titleFont = pixelFont(pnlTop->font(), 19);
    titleFont.setBold(true);
    titleFont.setUnderline(true);
    pnlTitle->setFont(titleFont);
    setTextColor(pnlTitle, QPalette::WindowText, kNavy);
}

void TMainForm::buildReplace()
{
    pnlReplace = panel(this, "pnlReplace", QRect(11, 60, 480, 185), false);
    pnlReplace->setFont(pixelFont(font(), 13));
    QWidget *p = pnlReplace;
    lblReplacePath = label(p, "lblReplacePath", QStringLiteral("文件路径:"), QRect(16, 19, 55, 20));
    lblFindContent = label(p, "lblFindContent", QStringLiteral("查找内容:"), QRect(16, 53, 55, 20));
    lblReplaceContent = label(p, "lblReplaceContent", QStringLiteral("替换内容:"), QRect(16, 87, 55, 20));
    lblExtName = label(p, "lblExtName", QStringLiteral("文件格式:"), QRect(16, 121, 55, 20));
    cmbReplacePath = combo(p, "cmbReplacePath", QRect(79, 16, 301, 24));
    btnBrowseReplace = button(p, "btnBrowseReplace", QStringLiteral("浏览"), QRect(389, 16, 75, 25));
    cmbFindContent = combo(p, "cmbFindContent", QRect(79, 49, 301, 24));
    cmbReplaceContent = combo(p, "cmbReplaceContent", QRect(79, 82, 301, 24));
    cmbExtName = combo(p, "cmbExtName", QRect(79, 117, 136, 24));
    fillFormats(cmbExtName, quandrel::ReplaceFormatList(), "*.txt");
    cmbExtName->setMaxVisibleItems(16);
    chkCaseSensitive = checkBox(p, "chkCaseSensitive", QStringLiteral("区分大小写"), QRect(18, 153, 97, 17));
    chkBackupFile = checkBox(p, "chkBackupFile", QStringLiteral("替换前备份文件(*.mvk)"), QRect(140, 153, 161, 17));
    chkReplaceSubFloder = checkBox(p, "chkReplaceSubFloder", QStringLiteral("包含子文件夹"), QRect(323, 153, 125, 17));
    // Beside the format field, one above the other, where the row of check boxes below and 预览
    // on their right stay as they are.
    chkKeepLineEnds = checkBox(p, "chkKeepLineEnds", QStringLiteral("保留原换行符"), QRect(235, 113, 140, 17));
    // This choice is also handed to the editor through main, and it is saved under
    // kKeepLineEndsKey on each click.
    chkKeepLineEnds->setToolTip(QStringLiteral("只改动被替换的内容,文件的其余字节(包括换行符)保持原样"));
    chkRegex = checkBox(p, "chkRegex", QStringLiteral("正则表达式"), QRect(235, 133, 140, 17));
    chkRegex->setToolTip(kRegexTip);
    btnReplaceNow = button(p, "btnReplaceNow", QStringLiteral("开始替换"), QRect(389, 49, 75, 58));
    // Below 开始替换, beside the format row, where no other control stands.
    btnPreview = button(p, "btnPreview", QStringLiteral("预览"), QRect(389, 117, 75, 25));
    btnPreview->setToolTip(QStringLiteral("列出将被替换的文件和改动,不写入任何文件"));
}

void TMainForm::buildFind()
{
    pnlFind = panel(this, "pnlFind", QRect(11, 60, 480, 185), false);
    pnlFind->setFont(pixelFont(font(), 13));
    QWidget *p = pnlFind;
    label(p, "lblFindPath", QStringLiteral("文件路径:"), QRect(16, 19, 55, 20));
    label(p, "lblFindFindContent", QStringLiteral("查找内容:"), QRect(16, 53, 55, 20));
    label(p, "lblFindExtName", QStringLiteral("文件格式:"), QRect(16, 87, 55, 20));
    cmbFindPath = combo(p, "cmbFindPath", QRect(79, 16, 301, 24));
    btnBrowseFind = button(p, "btnBrowseFind", QStringLiteral("浏览"), QRect(389, 16, 75, 25));
    cmbFindFindContent = combo(p, "cmbFindFindContent", QRect(79, 49, 301, 24));
    cmbFindExtName = combo(p, "cmbFindExtName", QRect(79, 82, 136, 24));
    fillFormats(cmbFindExtName, quandrel::FindFormatList(), "*.*");
    cmbFindExtName->setMaxVisibleItems(16);
    chkFindCaseSensitive = checkBox(p, "chkFindCaseSensitive", QStringLiteral("区分大小写"), QRect(113, 137, 97, 17));
    chkFindSubFloder = checkBox(p, "chkFindSubFloder", QStringLiteral("包含子文件夹"), QRect(235, 137, 125, 17));
    // Beside the format field, where the Replace panel has its line-break box.
    chkFindRegex = checkBox(p, "chkFindRegex", QStringLiteral("正则表达式"), QRect(235, 87, 90, 17));
    chkFindRegex->setToolTip(kRegexTip);
    btnFindNow = button(p, "btnFindNow", QStringLiteral("开始查找"), QRect(389, 49, 75, 58));
}

void TMainForm::buildRestore()
{
    pnlRestore = panel(this, "pnlRestore", QRect(11, 60, 480, 185), true);
    pnlRestore->setFont(pixelFont(font(), 13));
    QWidget *p = pnlRestore;
    lblRestorePath = label(p, "lblRestorePath", QStringLiteral("文件路径:"), QRect(16, 35, 55, 20));
    cmbRestorePath = combo(p, "cmbRestorePath", QRect(79, 30, 301, 24));
    btnBrowseRestore = button(p, "btnBrowseRestore", QStringLiteral("浏览"), QRect(389, 30, 75, 25));
    chkRestoreFile = checkBox(p, "chkRestoreFile", QStringLiteral("还原备份文件(*.mvk)"), QRect(18, 80, 138, 17));
    chkDeleteFile = checkBox(p, "chkDeleteFile", QStringLiteral("删除备份文件(*.mvk)"), QRect(182, 80, 131, 17));
    chkRestoreSubFloder = checkBox(p, "chkRestoreSubFloder", QStringLiteral("包含子文件夹"), QRect(345, 80, 110, 17));
    for (QCheckBox *c : {chkRestoreFile, chkDeleteFile, chkRestoreSubFloder})
        setTextColor(c, QPalette::WindowText, Qt::black);
    btnRestoreNow = button(p, "btnRestoreNow", QStringLiteral("开始还原"), QRect(189, 118, 75, 40));
    // Beside 开始还原, right-aligned with 浏览, where none of the panel's controls lies.
    btnUndoLastRun = button(p, "btnUndoLastRun", QStringLiteral("撤销上次替换"), QRect(354, 126, 110, 25));
    // Like the command buttons, it is switched off while a job runs.
    btnUndoLastRun->setToolTip(QStringLiteral("撤销最近一次尚未撤销的替换:只恢复替换后未被修改过的文件"));
}

void TMainForm::buildAbout()
{
    pnlAbout = panel(this, "pnlAbout", QRect(11, 254, 480, 103), false);
    pnlAbout->setFont(pixelFont(font(), 13));
    QWidget *p = pnlAbout;
    Image_Icon = label(p, "Image_Icon", QString(), QRect(18, 15, 36, 35));
    Image_Icon->setPixmap(QuandrelIcon(36, 35));
    label(p, nullptr, QStringLiteral("免费"), QRect(21, 56, 28, 20));
    label(p, nullptr, QStringLiteral("软件"), QRect(22, 72, 28, 20));
    fitWidth(label(p, nullptr, QStringLiteral("软件:Quandrel v2.6"), QRect(69, 14, 130, 20)));
    fitWidth(label(p, "lblAuthor", QStringLiteral("程序:") + QStringLiteral(QUANDREL_AUTHOR), QRect(69, 34, 67, 20)));
    QLabel *websiteCaption = label(p, nullptr, QStringLiteral("网站:"), QRect(69, 54, 31, 20));
    lblWebsite = label(p, "lblWebsite", QStringLiteral(QUANDREL_WEBSITE), QRect(104, 52, 96, 20));
    lblWebsite->setToolTip(QStringLiteral("欢迎访问作者的网站"));
    QLabel *emailCaption = label(p, nullptr, QStringLiteral("电邮:"), QRect(69, 73, 31, 20));
    lblEMail = label(p, "lblEMail", QStringLiteral(QUANDREL_EMAIL), QRect(104, 71, 113, 20));
    lblEMail->setToolTip(QStringLiteral("给作者发邮件"));
    AddLicenceLine(p);
    // A build without an address shows none rather than an empty link.
    for (QLabel *caption : {websiteCaption, emailCaption})
        caption->setHidden((caption == websiteCaption ? lblWebsite : lblEMail)->text().isEmpty());
    // Empty links were hidden with their captions just above. Each link is widened to its text,
    // drawn in navy, and watched by eventFilter for clicks.
    for (QLabel *link : {lblWebsite, lblEMail}) {
        link->setHidden(link->text().isEmpty());
        fitWidth(link);
        setTextColor(link, QPalette::WindowText, kNavy);
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    setWindowIcon(QuandrelWindowIcon());
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release on a link is taken and consumed. Every other event goes on to
    // QWidget's own handling.
    if ((watched == lblWebsite || watched == lblEMail) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == lblWebsite)
            lblWebsiteClick();
        else
            lblEMailClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

template <typename Handler>
void TMainForm::guarded(Handler &&handler)
{
    // Each UI handler runs through RunGuarded with the services, this window and the code page.
    // launch relies on it to report an error that is thrown out of a handler.
    RunGuarded(m_ui, this, m_codePage, std::forward<Handler>(handler));
}

void TMainForm::SetResultWindow(TfrmResult *result)
{
    m_result = result;
    // This callback is what gives the buttons back after every job.
    m_result->SetJobCompleted([this] { jobCompleted(); });
    // Replacing only the checked rows of a preview is asked from the results window but runs here,
    // where the preview's fields are kept.
    connect(m_result, &TfrmResult::replaceCheckedRequested, this,
            [this] { guarded([this] { ReplaceCheckedFiles(); }); });
    // Normal, never minimised: the window manager may have minimised and restored it before.
    m_result->SetShowMainWindow([this] { ShowNormalWindow(this); });
}

void TMainForm::WarnUnknownLegacyCodePage(const std::string &rejected)
{
    // The rejected name is in the locale's bytes, so the code page decodes it. The second name is
    // the legacy page actually in use.
    const QString text = QStringLiteral("设置文件中的旧编码[%1]无法识别,已改用[%2].")
                             .arg(QString::fromStdString(m_codePage.Decode(rejected)),
                                  QString::fromStdString(m_encodings.Legacy().Name()));
    m_ui.messageBox(this, text, QStringLiteral("提示..."), UiServices::Icon::Warning, UiServices::Buttons::Ok);
}

void TMainForm::WaitForJob()
{
    // After the join the job is reset, so later calls do nothing until the next launch.
    if (m_job) {
        m_job->Join();
        m_job.reset();
    }
}

QList<QPushButton *> TMainForm::CommandButtons() const
{
    // btnUndoLastRun is not in this list; the enable and disable methods switch it separately.
    return {btnBrowseReplace, btnReplaceNow, btnBrowseFind, btnFindNow, btnBrowseRestore, btnRestoreNow,
            btnReplace,       btnFind,       btnRestore,    btnExit,    btnPreview};
}

HistoryCombos TMainForm::HistoryCombos() const
{
    // The order must follow HistoryCombos, since the history sections are indexed by position.
    // Swapping two entries would store one field's history under the other's keys.
    return {cmbReplacePath, cmbFindContent, cmbReplaceContent, cmbRestorePath, cmbFindPath, cmbFindFindContent};
}

// The editor's file dialogs use the Find panel's format list, made into a filter string by the
// common helper of the same name.
QString TMainForm::BuildFileDialogFilter() const
{
    std::vector<std::string> items;
    for (int i = 0; i < cmbFindExtName->count(); ++i)
        items.push_back(cmbFindExtName->itemText(i).toStdString());
    return QString::fromStdString(quandrel::BuildFileDialogFilter(items));
}

QStringList TMainForm::ReplaceFormatList() const
{
    QStringList items;
    for (int i = 0; i < cmbExtName->count(); ++i)
        items << cmbExtName->itemText(i);
    return items;
}

void TMainForm::FormCreate()
{
    // The information section is rewritten at each start, and then the histories and options fill
    // the fields just built. Both regex boxes take the one stored value.
    guarded([this] {
        const std::string settings = SettingsFilePath();
        WriteInformationSection(settings);
        LoadHistory(HistoryCombos(), settings, m_encodings);
        chkKeepLineEnds->setChecked(KeepLineEndsFromSettings(settings));
        // Only "1" checks the boxes; a missing key leaves regex off.
        const bool regex = IniReadValue(settings, kOptionsSection, kRegexKey) == "1";
        chkRegex->setChecked(regex);
        chkFindRegex->setChecked(regex);
        pnlSelection->Load(settings);
    });
}

void TMainForm::chkRegexClick(bool checked)
{
    // Setting both keeps the Replace and Find panels in step. setChecked emits no clicked, so this
    // handler is not called again.
    chkRegex->setChecked(checked);
    chkFindRegex->setChecked(checked);
    guarded([checked] { IniWriteValue(SettingsFilePath(), kOptionsSection, kRegexKey, checked ? "1" : "0"); });
}

void TMainForm::chkKeepLineEndsClick()
{
    guarded([this] {
        IniWriteValue(SettingsFilePath(), kOptionsSection, kKeepLineEndsKey, chkKeepLineEnds->isChecked() ? "1" : "0");
    });
}

void TMainForm::setMode(Mode mode)
{
    // Each call shows the given mode's panel and title and hides the other panels.
    const struct {
        QPushButton *button;
        QFrame *panel;
        Mode mode;
        const char16_t *title;
    } modes[] = {{btnReplace, pnlReplace, Mode::Replace, u"替换文件"},
                 {btnFind, pnlFind, Mode::Find, u"查找文件"},
                 {btnRestore, pnlRestore, Mode::Restore, u"还原文件"}};
    for (const auto &m : modes) {
        const bool chosen = m.mode == mode;
        // The chosen mode's button text turns navy and the others black.
        setTextColor(m.button, QPalette::ButtonText, chosen ? kNavy : QColor(Qt::black));
        m.panel->setVisible(chosen);
        if (chosen)
            pnlTitle->setText(QString::fromUtf16(m.title));
    }
}

void TMainForm::btnReplaceClick()
{
    guarded([this] { setMode(Mode::Replace); });
}
void TMainForm::btnFindClick()
{
    guarded([this] { setMode(Mode::Find); });
}
void TMainForm::btnRestoreClick()
{
    guarded([this] { setMode(Mode::Restore); });
}

void TMainForm::btnExitClick()
{
    guarded([this] { close(); });
}

void TMainForm::SetEndQuery(std::function<bool()> mayEnd) { m_mayEnd = std::move(mayEnd); }

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The editor's unsaved text is not given up without a question that can be cancelled.
    if (m_mayEnd && !m_mayEnd()) {
        event->ignore();
        return;
    }
    // closed is emitted only once the close is accepted; main connects it to ending the event
    // loop.
    event->accept();
    emit closed();
}

void TMainForm::browse(const QString &title, QComboBox *field)
{
    QString folder;
    // The picker opens in the field's folder when it exists, else in the home folder.
    m_ui.browseForFolder(this, title, folder, DialogStartFolder(field->currentText()));
    if (folder.isEmpty())
        return;  // Cancel: the field keeps its text
    // Normalised as dropped folders are, so both fill the field in the same form.
    field->setEditText(QString::fromStdString(NormalizeFolderPath(folder.toStdString(), fs::kPathStyle)));
}

void TMainForm::btnBrowseReplaceClick()
{
    guarded([this] { browse(QStringLiteral("请选择需要替换的目录:"), cmbReplacePath); });
}

void TMainForm::btnBrowseFindClick()
{
    guarded([this] { browse(QStringLiteral("请选择需要查找的目录:"), cmbFindPath); });
}

void TMainForm::btnBrowseRestoreClick()
{
    guarded([this] { browse(QStringLiteral("请选择需要还原的目录:"), cmbRestorePath); });
}

void TMainForm::lblWebsiteClick()
{
    // Empty text means that no address was built in; the check keeps a click from opening an empty
    // URL.
    if (!lblWebsite->text().isEmpty())
        guarded([this] { m_ui.openUrl(QUrl(QStringLiteral(QUANDREL_WEBSITE))); });
}

void TMainForm::lblEMailClick()
{
    if (!lblEMail->text().isEmpty())
        guarded([this] { m_ui.openUrl(QUrl(QStringLiteral("mailto:") + QStringLiteral(QUANDREL_EMAIL))); });
}

void TMainForm::EnableCommandButtons()
{
    for (QPushButton *b : CommandButtons())
        b->setEnabled(true);
    btnUndoLastRun->setEnabled(true);
}

void TMainForm::DisableCommandButtons()
{
    for (QPushButton *b : CommandButtons())
        b->setEnabled(false);
    btnUndoLastRun->setEnabled(false);  // it launches a job too
}

// toStdString gives UTF-8, the form in which the Prepare functions receive every field.
std::string TMainForm::fieldText(const QComboBox *combo) const { return combo->currentText().toStdString(); }

ReplaceFields TMainForm::replaceFields() const
{
    ReplaceFields fields;
    fields.folder = fieldText(cmbReplacePath);
    fields.find = fieldText(cmbFindContent);
    fields.replace = fieldText(cmbReplaceContent);
    fields.format = fieldText(cmbExtName);
    fields.caseSensitive = chkCaseSensitive->isChecked();
    fields.backup = chkBackupFile->isChecked();
    fields.keepLineEnds = chkKeepLineEnds->isChecked();
    fields.regex = chkRegex->isChecked();
    fields.subFolders = chkReplaceSubFloder->isChecked();
    // The claims, runs and undo limits are read afresh at each press.
    fields.claims = fs::ClaimsFolder();
    fields.runs = fs::RunsFolder();
    fields.undoLimits = fs::UndoLimitsFromSettings(SettingsFilePath());
    fields.select = pnlSelection->Options();
    fields.word = pnlSelection->WholeWord();
    // Reading the fields also saves the options frame, so the choices are kept even when the job
    // is refused.
    pnlSelection->Save(SettingsFilePath());
    return fields;
}

void TMainForm::btnReplaceNowClick()
{
    guarded([this] { perform(PrepareReplace(replaceFields(), m_codePage, m_encodings)); });
}

void TMainForm::btnPreviewClick()
{
    guarded([this] {
        ReplaceFields fields = replaceFields();
        fields.preview = true;
        const CommandOutcome outcome = PrepareReplace(fields, m_codePage, m_encodings);
        // Only a preview that launches keeps its fields. A refused one leaves the earlier
        // preview's fields in place for ReplaceCheckedFiles and the preview source.
        if (std::holds_alternative<LaunchData>(outcome))
            m_previewFields = fields;
        perform(outcome);
    });
}

void TMainForm::ReplaceCheckedFiles()
{
    // Nothing happens unless a preview has launched before.
    if (!m_previewFields)
        return;
    ReplaceFields fields = *m_previewFields;
    fields.preview = false;
    auto previewed = std::make_shared<std::unordered_map<std::string, ContentMark>>();
    std::vector<std::string> files;
    // Each checked row gives its true path to the only list. A row that carries the mark seen in
    // the preview adds it to the map, keyed by the same path.
    for (const int r : m_result->Model().CheckedRows()) {
        const ResultRow &row = m_result->Model().Row(r);
        files.push_back(row.truePath);
        if (row.previewedAs)
            previewed->emplace(row.truePath, *row.previewedAs);
    }
    fields.only = std::move(files);
    CommandOutcome outcome = PrepareReplace(fields, m_codePage, m_encodings);
    if (auto *data = std::get_if<LaunchData>(&outcome)) {
        // The marks go into the ReplaceInputs that PrepareReplace built. keepRows is true, so the
        // preview's rows are replaced and not cleared.
        std::get<ReplaceInputs>(data->inputs).previewed = std::move(previewed);
        launch(*data, true);
        return;
    }
    perform(outcome);  // the refusal
}

void TMainForm::btnFindNowClick()
{
    guarded([this] {
        FindFields fields;
        fields.folder = fieldText(cmbFindPath);
        fields.find = fieldText(cmbFindFindContent);
        fields.format = fieldText(cmbFindExtName);
        fields.caseSensitive = chkFindCaseSensitive->isChecked();
        fields.subFolders = chkFindSubFloder->isChecked();
        fields.count = true;  // the list's 次数 column
        fields.regex = chkFindRegex->isChecked();
        fields.select = pnlSelection->Options();
        fields.word = pnlSelection->WholeWord();
        pnlSelection->Save(SettingsFilePath());
        const CommandOutcome outcome = PrepareFind(fields, m_codePage, m_encodings);
        // The fields are kept only for a launch, for the match lines that PreviewSourceFor builds.
        if (std::holds_alternative<LaunchData>(outcome))
            m_findFields = fields;
        perform(outcome);
    });
}

void TMainForm::btnRestoreNowClick()
{
    guarded([this] {
        RestoreFields fields;
        fields.folder = fieldText(cmbRestorePath);
        fields.restore = chkRestoreFile->isChecked();
        fields.deleteBackups = chkDeleteFile->isChecked();
        fields.subFolders = chkRestoreSubFloder->isChecked();
        fields.claims = fs::ClaimsFolder();
        fields.select = pnlSelection->Options();
        pnlSelection->Save(SettingsFilePath());
        perform(PrepareRestore(fields, m_codePage, m_encodings));
    });
}

void TMainForm::btnUndoLastRunClick()
{
    guarded([this] { undoRun({}); });
}

void TMainForm::undoRun(const std::string &id)
{
    // An empty id comes from the 撤销上次替换 button and is passed on as is; the results window passes
    // the id of the run it offers.
    const UndoFields fields{fs::RunsFolder(), id, 0, fs::ClaimsFolder()};
    // Thousands of files may go back at one click: the run is named first.
    const std::string question = UndoQuestion(fields, m_encodings);
    // An empty question skips the confirmation. Any answer but Yes cancels the undo.
    if (!question.empty() && m_ui.messageBox(this, QString::fromStdString(question), QStringLiteral("撤销替换"),
                                             UiServices::Icon::Question,
                                             UiServices::Buttons::YesNo) != UiServices::Answer::Yes) {
        // A run offered by the results window is offered again, so that its button can be pressed
        // later.
        if (!id.empty())
            offerUndo(id);  // the results window's button stays for a later click
        return;
    }
    perform(PrepareUndo(fields, m_encodings));
}

void TMainForm::offerUndo(const std::string &id)
{
    // id is captured by value, because the callback may run long after this call returns.
    m_result->SetUndoRun([this, id] { guarded([this, &id] { undoRun(id); }); });
}

void TMainForm::perform(const CommandOutcome &outcome)
{
    // A Refusal is shown as a warning and launches nothing. Anything else must be LaunchData, or
    // std::get throws.
    if (const auto *refusal = std::get_if<Refusal>(&outcome)) {
        m_ui.messageBox(this, QString::fromStdString(refusal->message), QString::fromStdString(refusal->title),
                        UiServices::Icon::Warning, UiServices::Buttons::Ok);
        return;
    }
    launch(std::get<LaunchData>(outcome));
}

void TMainForm::launch(const LaunchData &data, bool keepRows)
{
    // This throws before any button is disabled, so the window stays usable.
    if (!m_result)
        throw Error("No results window");
    WaitForJob();  // the previous job has completed already; release its thread
    DisableCommandButtons();
    // Histories are saved here and reloaded in jobCompleted, so the lists hold the texts just used
    // once the job ends.
    SaveHistory(HistoryCombos(), SettingsFilePath(), m_codePage);
    m_result->SetJobFinished(false);
    m_result->setWindowTitle(QString::fromStdString(data.caption));
    m_result->edtTitle->setText(QString::fromStdString(data.titleLine));
    m_result->edtRootFloder->setText(QString::fromStdString(data.folder));
    m_result->SetProgressRange(0, data.fileTotal, 0);
    // A replace of checked files keeps the preview's rows and marks them as being replaced. Any
    // other job clears the list and sets a new preview source.
    if (keepRows) {
        m_result->Model().SetReplacingRows(true);
    } else {
        m_result->ClearList();
        m_result->SetPreviewSource(PreviewSourceFor(data.inputs));
    }
    m_result->ShowForJob();
    // The window stays hidden during the job; the results window's SetShowMainWindow callback
    // brings it back.
    hide();
    m_result->BeginJob();
    const auto *replace = std::get_if<ReplaceInputs>(&data.inputs);
    // Only a Replace has a journal id; jobCompleted uses it to decide on the undo offer.
    m_runId = replace ? replace->journal.id : std::string();
    try {
        m_job = MakeJob(data.inputs, m_result->Events(), m_result->StopToken());
        m_job->Start();
    } catch (...) {
        // No worker runs, so no completion will come: finish the job here, so that the buttons
        // come back and the results window can be closed; the error report then says why.
        m_job.reset();
        jobCompleted();
        throw;
    }
}

std::function<QString(const ResultRow &)> TMainForm::PreviewSourceFor(const JobInputs &inputs) const
{
    // Each made again from the file when its row is selected, by the job's own code.
    const auto *replace = std::get_if<ReplaceInputs>(&inputs);
    if (replace && replace->preview && m_previewFields) {
        // The preview's fields are copied in, so a later edit of the panel does not change what
        // the rows show. The lambda also captures this and the code page.
        return [this, fields = *m_previewFields](const ResultRow &row) {
            // Rows that are not pending get no preview text.
            return row.pending ? PreviewHtml(PreviewFile(fields, row.truePath, m_codePage, m_encodings), m_encodings)
                               : QString();
        };
    }
    const auto *find = std::get_if<FindInputs>(&inputs);
    if (find && !find->find.empty() && m_findFields) {
        return [this, fields = *m_findFields](const ResultRow &row) {
            // A row shows its matching lines only when its file was read and has at least one
            // match. A Find with empty text gets no source at all.
            return row.success && row.count.value_or(0) > 0
                       ? MatchesHtml(FindLines(fields, row.truePath, m_codePage, m_encodings))
                       : QString();
        };
    }
    // An empty function: every other job has no per-row preview.
    return {};
}

// The join and the history reload are each guarded on their own, so a failure in either still
// gives the buttons back.
void TMainForm::jobCompleted()
{
    // The worker has posted its last event; its thread ends at once.
    guarded([this] { WaitForJob(); });
    guarded([this] { LoadHistory(HistoryCombos(), SettingsFilePath(), m_encodings); });
    EnableCommandButtons();
    m_result->SetJobFinished(true);
    // A Replace that journaled a change can be taken back from the results window.
    bool undoable = false;
    try {
        // Undo is offered only when the run's journal has records. ReadRun throwing Error is taken
        // to mean no journal.
        undoable = !m_runId.empty() && !fs::ReadRun(fs::RunsFolder(), m_runId).records.empty();
    } catch (const Error &) {
        // No file changed, so the run left no journal.
    }
    if (undoable)
        offerUndo(m_runId);
}
