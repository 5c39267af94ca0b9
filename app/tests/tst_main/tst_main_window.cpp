// The main window with the results window: layout, modes, Browse, links, the refusals of the
// three start commands, and real jobs launched on temporary trees through the whole life cycle.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <QTextEdit>
#include <filesystem>
#include <map>

#include "QtWaits.h"
#include "TempTree.h"
#include "app/SelectionBox.h"
#include "app/U_Main.h"
#include "common/FormatLists.h"
#include "editor/U_ViewFile.h"
#include "platform/Ini.h"
#include "platform/qt/ScriptedUiServices.h"
#include "results/U_Result.h"

using namespace quandrel;
using quandrel::test::kWaitMs;
using quandrel::test::TempTree;

namespace {

// Navy is the text colour of the title label and of whichever mode button is selected;
// modeSwitchingKeepsTexts expects the other mode buttons in black.
const QColor kNavy(0, 0, 128);

// Collects every item of the combo box in index order, so it can be compared with a whole list; an
// empty combo box gives an empty list.
QStringList items(const QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// Converts a list of standard strings into a QStringList, keeping the order, so the format lists
// can be compared with the combo boxes' items.
QStringList toQt(const std::vector<std::string> &list)
{
    QStringList out;
    for (const auto &s : list)
        out << QString::fromStdString(s);
    return out;
}

// Sets a field's text the way typing does (also for Chinese, which keyClicks cannot type).
void type(QComboBox *c, const QString &text)
{
    // Selecting everything first makes the insert replace the whole text instead of adding to it;
    // with an empty string the field is simply cleared.
    c->lineEdit()->selectAll();
    c->lineEdit()->insert(text);
}

}  // namespace

// Each test slot gets a fresh scripted services object, main window and results window from
// init(), and cleanup() tears them down. The settings and state folders are set once for the whole
// run, so settings written by one test reach the later ones; tests that change a remembered option
// put it back before they end.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // The environment must be set before any window is made, so that the settings file is created
    // under the test's own folder; initialState relies on that settings file starting fresh.
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        // Claims and the runs journal go to a folder of the test's own, never the user's.
        QVERIFY(m_state.isValid());
        qputenv("XDG_STATE_HOME", m_state.path().toUtf8());
    }

    // The results window is attached before the main window is shown, and the wait for exposure
    // makes sure the layout is in place before the geometry tests read positions.
    void init()
    {
        m_ui = std::make_unique<ScriptedUiServices>();
        m_main = std::make_unique<TMainForm>(*m_ui, m_codePage);
        m_result = std::make_unique<TfrmResult>(*m_ui, Encodings());
        m_main->SetResultWindow(m_result.get());
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get(), kWaitMs));
    }

    void cleanup()
    {
        // A job still running must end before the windows go.
        if (m_result->isVisible() && m_result->edtAllSuccess->text() != u"yes"_qs)
            QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
        // A job started by a test must be finished before the windows it reports to are destroyed.
        m_main->WaitForJob();
        // The windows are released before the services because both were built with a reference to
        // *m_ui, which must outlive them.
        m_result.reset();
        m_main.reset();
        m_ui.reset();
    }

    // ---- layout and initial state -------------------------------------------------------

    void geometry_data()
    {
        // Each row names a widget by its object name and gives its rectangle relative to its
        // parent widget, the same frame of reference as QWidget::geometry().
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        const struct {
            const char *name;
            int x, y, w, h;
        } rows[] = {
            {"pnlTop", 11, 10, 480, 41},
            {"pnlReplace", 11, 60, 480, 185},
            {"pnlFind", 11, 60, 480, 185},
            {"pnlRestore", 11, 60, 480, 185},
            {"pnlAbout", 11, 254, 480, 103},
            {"btnReplace", 14, 9, 75, 25},
            {"btnFind", 89, 9, 75, 25},
            {"btnRestore", 164, 9, 75, 25},
            {"btnExit", 239, 9, 75, 25},
            {"cmbReplacePath", 79, 16, 301, 24},
            {"btnBrowseReplace", 389, 16, 75, 25},
            {"cmbFindContent", 79, 49, 301, 24},
            {"cmbReplaceContent", 79, 82, 301, 24},
            {"cmbExtName", 79, 117, 136, 24},
            {"chkCaseSensitive", 18, 153, 97, 17},
            {"chkBackupFile", 140, 153, 161, 17},
            {"chkReplaceSubFloder", 323, 153, 125, 17},
            {"chkRegex", 235, 133, 140, 17},
            {"chkKeepLineEnds", 235, 113, 140, 17},
            {"btnPreview", 389, 117, 75, 25},
            {"btnReplaceNow", 389, 49, 75, 58},
            {"lblReplacePath", 16, 19, 55, 20},
            {"lblFindContent", 16, 53, 55, 20},
            {"lblReplaceContent", 16, 87, 55, 20},
            {"lblExtName", 16, 121, 55, 20},
            {"cmbFindPath", 79, 16, 301, 24},
            {"btnBrowseFind", 389, 16, 75, 25},
            {"cmbFindFindContent", 79, 49, 301, 24},
            {"cmbFindExtName", 79, 82, 136, 24},
            {"chkFindCaseSensitive", 113, 137, 97, 17},
            {"chkFindSubFloder", 235, 137, 125, 17},
            {"chkFindRegex", 235, 87, 90, 17},
            {"btnFindNow", 389, 49, 75, 58},
            {"cmbRestorePath", 79, 30, 301, 24},
            {"btnBrowseRestore", 389, 30, 75, 25},
            {"chkRestoreFile", 18, 80, 138, 17},
            {"chkDeleteFile", 182, 80, 131, 17},
            {"chkRestoreSubFloder", 345, 80, 110, 17},
            {"btnRestoreNow", 189, 118, 75, 40},
            {"lblRestorePath", 16, 35, 55, 20},
            {"Image_Icon", 18, 15, 36, 35},
        };
        // The row's tag is the widget name, so a failure names the control whose layout moved.
        for (const auto &r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << QRect(r.x, r.y, r.w, r.h);
    }
    void geometry()
    {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        // findChild searches the whole tree under the main window, so widgets inside the panels
        // are found by name alone; a missing name fails with that name.
        auto *w = m_main->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        // Check boxes only fix position and height. For example, chkBackupFile must stay at
        // (140,153) and be 17 high, but may be wider than 161 if its text needs it.
        if (qobject_cast<QCheckBox *>(w)) {
            // Check boxes widen to show their whole text in the desktop's font.
            QCOMPARE(w->pos(), rect.topLeft());
            QCOMPARE(w->height(), rect.height());
            QVERIFY(w->width() >= rect.width());
            QVERIFY(w->width() >= w->sizeHint().width());
        } else {
            // Every other widget must match its rectangle exactly.
            QCOMPARE(w->geometry(), rect);
        }
    }

    void initialState()
    {
        QCOMPARE(m_main->windowTitle(), u"Quandrel v2.6"_qs);
        // The expected height is 367 + 62 + 9 = 438, with a width of 502.
        QCOMPARE(m_main->size(), QSize(502, 367 + 62 + 9));  // grown by the added options area only
        // Equal minimum and maximum sizes mean the window has a fixed size, and the next two
        // checks show it can be minimised but not maximised.
        QCOMPARE(m_main->minimumSize(), m_main->maximumSize());
        QVERIFY(!(m_main->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(m_main->windowFlags() & Qt::WindowMinimizeButtonHint);

        QVERIFY(m_main->pnlReplace->isVisible());
        QVERIFY(!m_main->pnlFind->isVisible());
        QVERIFY(!m_main->pnlRestore->isVisible());
        QVERIFY(m_main->pnlAbout->isVisible());
        QCOMPARE(m_main->pnlTitle->text(), u"替换文件"_qs);
        QCOMPARE(m_main->pnlTitle->palette().color(QPalette::WindowText), kNavy);
        QCOMPARE(m_main->pnlTitle->font().pixelSize(), 19);
        QVERIFY(m_main->pnlTitle->font().bold());
        QVERIFY(m_main->pnlTitle->font().underline());
        QCOMPARE(m_main->pnlTitle->width(), 112);
        // The title sits against the right edge of the top panel's contents, one pixel inside.
        QCOMPARE(m_main->pnlTitle->geometry().right(), m_main->pnlTop->contentsRect().right() - 1);

        const QStringList texts = {u"替换文件"_qs, u"查找文件"_qs, u"还原文件"_qs, u"退出"_qs,
                                   u"开始替换"_qs, u"开始查找"_qs, u"开始还原"_qs};
        const QList<QPushButton *> buttons = {m_main->btnReplace,   m_main->btnFind,       m_main->btnRestore,
                                              m_main->btnExit,      m_main->btnReplaceNow, m_main->btnFindNow,
                                              m_main->btnRestoreNow};
        // Buttons and expected texts are paired by index, so the two lists must stay in the same
        // order.
        for (int i = 0; i < buttons.size(); ++i)
            QCOMPARE(buttons[i]->text(), texts[i]);
        for (QPushButton *b : {m_main->btnBrowseReplace, m_main->btnBrowseFind, m_main->btnBrowseRestore})
            QCOMPARE(b->text(), u"浏览"_qs);

        // Only "keep line breaks" starts ticked (a fresh settings file).
        for (QCheckBox *c : m_main->findChildren<QCheckBox *>())
            QVERIFY2(c->isChecked() == (c == m_main->chkKeepLineEnds), qPrintable(c->objectName()));
        // With "keep line breaks", two "regex" and the four of the added options area.
        QCOMPARE(m_main->findChildren<QCheckBox *>().size(), 15);
        QCOMPARE(m_main->chkBackupFile->text(), u"替换前备份文件(*.mvk)"_qs);
        QCOMPARE(m_main->chkRestoreFile->text(), u"还原备份文件(*.mvk)"_qs);
        QCOMPARE(m_main->chkDeleteFile->text(), u"删除备份文件(*.mvk)"_qs);

        // Every history field starts empty; only the two format fields are given a starting
        // pattern.
        for (QComboBox *c : m_main->HistoryCombos())
            QCOMPARE(c->currentText(), QString());
        QCOMPARE(m_main->cmbExtName->currentText(), u"*.txt"_qs);
        QCOMPARE(m_main->cmbFindExtName->currentText(), u"*.*"_qs);
        // The Replace format field offers the shared replace list and the Find format field the
        // shared find list. That is 30 and 32 entries, and the find list runs from "*.*" to the
        // backup pattern.
        QCOMPARE(items(m_main->cmbExtName), toQt(ReplaceFormatList()));
        QCOMPARE(items(m_main->cmbFindExtName), toQt(FindFormatList()));
        QCOMPARE(items(m_main->cmbFindExtName).constFirst(), u"*.*"_qs);
        QCOMPARE(items(m_main->cmbFindExtName).constLast(), u"*.mvk"_qs);
        QCOMPARE(m_main->cmbExtName->count(), 30);
        QCOMPARE(m_main->cmbFindExtName->count(), 32);
        QCOMPARE(m_main->ReplaceFormatList(), toQt(ReplaceFormatList()));
        // The main window's file dialog filter must be built from the find list, the same way as
        // the shared helper does it.
        QCOMPARE(m_main->BuildFileDialogFilter(),
                 QString::fromStdString(quandrel::BuildFileDialogFilter(FindFormatList())));

        // The two labels show the build-time website and e-mail macros; aboutLinks covers what
        // happens when they are empty.
        QCOMPARE(m_main->lblWebsite->text(), QStringLiteral(QUANDREL_WEBSITE));
        QCOMPARE(m_main->lblEMail->text(), QStringLiteral(QUANDREL_EMAIL));
        QCOMPARE(m_main->lblEMail->toolTip(), u"给作者发邮件"_qs);
        QCOMPARE(m_main->lblWebsite->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!m_main->Image_Icon->pixmap().isNull());
        QVERIFY(!m_result->isVisible());
    }

    void checkBoxesFitInsideTheirPanelWithoutOverlap()
    {
        // The cast gives the braced list a single element type; the options area is checked along
        // with the three mode panels.
        for (QFrame *panel : {m_main->pnlReplace, m_main->pnlFind, m_main->pnlRestore,
                              static_cast<QFrame *>(m_main->pnlSelection)}) {
            const QList<QCheckBox *> boxes = panel->findChildren<QCheckBox *>();
            // Requiring at least two boxes keeps a panel whose boxes cannot be found from passing
            // without any check.
            QVERIFY(boxes.size() >= 2);
            for (QCheckBox *a : boxes) {
                // Each box must lie inside its panel's contents and must not intersect any other
                // box of the same panel; a box is allowed to meet only itself.
                QVERIFY2(panel->contentsRect().contains(a->geometry()), qPrintable(a->objectName()));
                for (QCheckBox *b : boxes)
                    QVERIFY2(a == b || !a->geometry().intersects(b->geometry()), qPrintable(a->objectName()));
            }
        }
    }

    void tabOrderOfTheModeBar()
    {
        QWidget *w = m_main->btnReplace;
        QStringList order;
        // Walks the focus chain from the Replace button, skipping widgets that never take focus,
        // and records the first four that do. The for-step then moves on to the widget after the
        // one just recorded.
        for (int i = 0; i < 4; ++i, w = w->nextInFocusChain()) {
            while (w->focusPolicy() == Qt::NoFocus)
                w = w->nextInFocusChain();
            order << w->objectName();
        }
        // The expected chain is Replace, Restore, Exit, Find, which is not the left-to-right order
        // of the buttons.
        QCOMPARE(order, (QStringList{u"btnReplace"_qs, u"btnRestore"_qs, u"btnExit"_qs, u"btnFind"_qs}));
    }

    void screenshot()
    {
        // A path with non-Latin characters is typed so that the saved picture shows how such text
        // is drawn in the field.
        type(m_main->cmbReplacePath, u"/home/用户/文档/"_qs);
        const QString file = QStringLiteral(QUANDREL_SHOT_DIR "/main_window.png");
        // grab() renders the window into a pixmap without needing a screen capture; the files are
        // written to the folder named by the build's shot-directory macro.
        QVERIFY(m_main->grab().save(file));
        m_main->btnFind->click();
        QVERIFY(m_main->grab().save(QStringLiteral(QUANDREL_SHOT_DIR "/main_window_find.png")));
        m_main->btnRestore->click();
        QVERIFY(m_main->grab().save(QStringLiteral(QUANDREL_SHOT_DIR "/main_window_restore.png")));
    }

    // ---- modes, Browse, links ----------------------------------------------------------

    void modeSwitchingKeepsTexts()
    {
        // Ties each mode button to its panel and the title it must show.
        struct Mode {
            QPushButton *button;
            QFrame *panel;
            QString title;
        };
        const Mode modes[] = {{m_main->btnReplace, m_main->pnlReplace, u"替换文件"_qs},
                              {m_main->btnFind, m_main->pnlFind, u"查找文件"_qs},
                              {m_main->btnRestore, m_main->pnlRestore, u"还原文件"_qs}};
        // The texts are typed before switching, so the checks after the loop show that switching
        // modes clears no field and no check box.
        type(m_main->cmbReplacePath, u"/r/"_qs);
        m_main->btnFind->click();
        type(m_main->cmbFindFindContent, u"查找的字"_qs);
        m_main->chkFindSubFloder->setChecked(true);
        // The modes are visited in the order Restore, Replace, Find, Replace, so every mode is
        // entered from a different one, and Replace is entered twice.
        for (const Mode &chosen : {modes[2], modes[0], modes[1], modes[0]}) {
            QTest::mouseClick(chosen.button, Qt::LeftButton);
            QCOMPARE(m_main->pnlTitle->text(), chosen.title);
            for (const Mode &m : modes) {
                // Only the chosen mode's panel is visible, and only its button is drawn in navy.
                QCOMPARE(m.panel->isVisible(), m.button == chosen.button);
                QCOMPARE(m.button->palette().color(QPalette::ButtonText),
                         m.button == chosen.button ? kNavy : QColor(Qt::black));
            }
        }
        QCOMPARE(m_main->cmbReplacePath->currentText(), u"/r/"_qs);
        QCOMPARE(m_main->cmbFindFindContent->currentText(), u"查找的字"_qs);
        QVERIFY(m_main->chkFindSubFloder->isChecked());
    }

    void browse_data()
    {
        // The mode is an index into the arrays of fields, mode buttons and Browse buttons in
        // browse().
        QTest::addColumn<int>("mode");  // 0 Replace, 1 Find, 2 Restore
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        // A chosen folder gets a trailing slash, so "/data/work" becomes "/data/work/", while "/"
        // already ends in one and stays "/".
        QTest::newRow("replace folder") << 0 << u"请选择需要替换的目录:"_qs << true << u"/data/work"_qs
                                        << u"/data/work/"_qs;
        QTest::newRow("find root") << 1 << u"请选择需要查找的目录:"_qs << true << u"/"_qs << u"/"_qs;
        QTest::newRow("restore folder") << 2 << u"请选择需要还原的目录:"_qs << true << u"/srv/备份"_qs
                                        << u"/srv/备份/"_qs;
        // A cancelled picker leaves the typed text "keep me" untouched.
        QTest::newRow("replace cancel") << 0 << u"请选择需要替换的目录:"_qs << false << QString() << u"keep me"_qs;
        QTest::newRow("restore cancel") << 2 << u"请选择需要还原的目录:"_qs << false << QString() << u"keep me"_qs;
    }
    void browse()
    {
        QFETCH(int, mode);
        QFETCH(QString, title);
        QFETCH(bool, answered);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QComboBox *fields[] = {m_main->cmbReplacePath, m_main->cmbFindPath, m_main->cmbRestorePath};
        QPushButton *modeButtons[] = {m_main->btnReplace, m_main->btnFind, m_main->btnRestore};
        QPushButton *browseButtons[] = {m_main->btnBrowseReplace, m_main->btnBrowseFind, m_main->btnBrowseRestore};
        QComboBox *field = fields[mode];
        // The extra history item checks that Browse sets only the field's text and adds nothing to
        // its list.
        field->addItem(u"old entry"_qs);
        type(field, u"keep me"_qs);
        // An empty optional tells the scripted services to answer the folder picker as if it had
        // been cancelled.
        m_ui->folderAnswers.push_back(answered ? std::optional<QString>(answer) : std::nullopt);
        // The mode is chosen first so that the right Browse button is visible and can be clicked.
        modeButtons[mode]->click();
        QTest::mouseClick(browseButtons[mode], Qt::LeftButton);
        const auto calls = m_ui->callsOf(u"browseForFolder"_qs);
        // Each click must open the picker exactly once, owned by the main window and titled for
        // the mode.
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(calls[0].title, title);
        QCOMPARE(calls[0].owner, m_main.get());
        QCOMPARE(field->currentText(), expected);
        QCOMPARE(items(field), QStringList{u"old entry"_qs});
    }

    // The picker opens in the folder the field names when it exists, else in the home folder,
    // never in the process's working folder.
    void browseStartsInTheFieldsFolder_data()
    {
        // "<tree>" is replaced by the temporary tree's root, which ends with a separator, so
        // "<tree>sub" names the sub folder without a trailing slash.
        QTest::addColumn<QString>("field");  // "<tree>" stands for an existing folder
        QTest::addColumn<bool>("inField");
        QTest::newRow("existing folder") << u"<tree>"_qs << true;
        QTest::newRow("existing folder without the slash") << u"<tree>sub"_qs << true;
        QTest::newRow("missing folder") << u"<tree>no such folder/"_qs << false;
        QTest::newRow("a file, not a folder") << u"<tree>one.txt"_qs << false;
        // An empty field and the relative "." must both fall back to the home folder, not the
        // working folder.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("relative: the working folder") << u"."_qs << false;
    }
    void browseStartsInTheFieldsFolder()
    {
        QFETCH(QString, field);
        QFETCH(bool, inField);
        // m_tree is shared by the tests, so the files are written here each time; writing them
        // again is harmless.
        m_tree.write("one.txt", "a");
        m_tree.write("sub/two.txt", "b");
        const QString text = QString(field).replace(u"<tree>"_qs, QString::fromStdString(m_tree.root()));
        // The same text goes into all three path fields, so each mode's picker is tested against
        // the same input.
        for (QComboBox *c : {m_main->cmbReplacePath, m_main->cmbFindPath, m_main->cmbRestorePath})
            type(c, text);
        // Only the current mode's Browse button is visible, so each mode produces exactly one
        // picker call, three in all.
        for (QPushButton *mode : {m_main->btnReplace, m_main->btnFind, m_main->btnRestore}) {
            mode->click();
            for (QPushButton *b : {m_main->btnBrowseReplace, m_main->btnBrowseFind, m_main->btnBrowseRestore}) {
                if (b->isVisible())
                    QTest::mouseClick(b, Qt::LeftButton);
            }
        }
        const auto calls = m_ui->callsOf(u"browseForFolder"_qs);
        QCOMPARE(calls.size(), std::size_t(3));
        // QDir cleans the path, so a field ending in a slash and one without it lead to the same
        // start folder.
        const QString expected = inField ? QDir(text).absolutePath() : QDir::homePath();
        for (const auto &call : calls)
            QCOMPARE(call.startFolder, expected);
    }

    void aboutLinks()
    {
        // Both labels are clicked whether or not they are shown, so a hidden label must not open
        // anything.
        QTest::mouseClick(m_main->lblWebsite, Qt::LeftButton);
        QTest::mouseClick(m_main->lblEMail, Qt::LeftButton);
        const auto calls = m_ui->callsOf(u"openUrl"_qs);
        // A build without an address (the default) shows no link and opens nothing.
        QStringList expected;
        // The expected list holds only the addresses the build provides; the e-mail one gets a
        // "mailto:" prefix through string literal joining.
        if (!QStringLiteral(QUANDREL_WEBSITE).isEmpty())
            expected << QStringLiteral(QUANDREL_WEBSITE);
        if (!QStringLiteral(QUANDREL_EMAIL).isEmpty())
            expected << QStringLiteral("mailto:" QUANDREL_EMAIL);
        QCOMPARE(calls.size(), std::size_t(expected.size()));
        for (std::size_t i = 0; i < calls.size(); ++i)
            QCOMPARE(calls[i].text, expected[static_cast<int>(i)]);
        // A label is hidden exactly when its macro is empty.
        QCOMPARE(m_main->lblWebsite->isHidden(), QStringLiteral(QUANDREL_WEBSITE).isEmpty());
        QCOMPARE(m_main->lblEMail->isHidden(), QStringLiteral(QUANDREL_EMAIL).isEmpty());
    }

    void exitClosesTheMainWindow()
    {
        // The Exit button must emit closed once and hide the window.
        QSignalSpy closed(m_main.get(), &TMainForm::closed);
        m_main->btnExit->click();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!m_main->isVisible());
    }

    // 退出 and the close box end the program only after the editor's unsaved text was saved or
    // given up; Cancel, or a save that did not happen, keeps everything running as it was.
    void endingAsksAboutTheEditorsText_data()
    {
        // Each row chooses how the ending is asked for, how the question is answered, whether the
        // save dialog returns a file, and whether the program ends.
        QTest::addColumn<bool>("byExit");  // else the window's close box
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveDialogAnswers");
        QTest::addColumn<bool>("ends");
        // The two ways of ending times four answers make eight rows. Only Yes with a completed
        // save, or No, lets the window close.
        for (bool byExit : {true, false}) {
            const char *how = byExit ? "退出" : "close box";
            QTest::addRow("%s, yes, saved", how) << byExit << int(UiServices::Answer::Yes) << true << true;
            QTest::addRow("%s, yes, save cancelled", how) << byExit << int(UiServices::Answer::Yes) << false << false;
            QTest::addRow("%s, no", how) << byExit << int(UiServices::Answer::No) << false << true;
            QTest::addRow("%s, cancel", how) << byExit << int(UiServices::Answer::Cancel) << false << false;
        }
    }
    void endingAsksAboutTheEditorsText()
    {
        QFETCH(bool, byExit);
        QFETCH(int, answer);
        QFETCH(bool, saveDialogAnswers);
        QFETCH(bool, ends);
        TempTree tree;
        TfrmViewFile editor(*m_ui, Encodings());
        // The main window asks this callback before ending, and it delegates to the editor's own
        // end check.
        m_main->SetEndQuery([&editor] { return editor.confirmEnd(); });
        QSignalSpy closed(m_main.get(), &TMainForm::closed);

        // Not modified: no question.
        if (byExit) {
            TfrmViewFile unmodified(*m_ui, Encodings());
            TMainForm other(*m_ui, m_codePage);
            other.SetEndQuery([&unmodified] { return unmodified.confirmEnd(); });
            other.show();
            QSignalSpy otherClosed(&other, &TMainForm::closed);
            other.btnExit->click();
            QCOMPARE(otherClosed.count(), 1);
            QVERIFY(m_ui->calls.empty());
        }

        // Inserting text marks the editor as modified, which is what makes the question appear.
        editor.textArea()->insertPlainText(u"unsaved"_qs);
        m_ui->messageAnswers = {UiServices::Answer(answer)};
        const QString saved = QString::fromStdString(tree.path("saved.txt"));
        // Without a save answer the scripted save dialog acts as cancelled, so Yes then saves
        // nothing and the ending stops.
        if (saveDialogAnswers)
            m_ui->saveAnswers = {UiServices::FileChoice{saved, 1}};
        if (byExit)
            m_main->btnExit->click();
        else
            m_main->close();
        // The question must be asked exactly once, with Yes, No and Cancel buttons.
        const auto questions = m_ui->callsOf(u"messageBox"_qs);
        QCOMPARE(questions.size(), std::size_t(1));
        QCOMPARE(questions[0].text, u"文件已经被修改,确定要保存吗?"_qs);
        QCOMPARE(questions[0].buttons, UiServices::Buttons::YesNoCancel);
        QCOMPARE(closed.count(), ends ? 1 : 0);
        QCOMPARE(m_main->isVisible(), !ends);
        // The file exists only when the save dialog gave a name, so No ends the program without
        // writing anything.
        QCOMPARE(tree.exists("saved.txt"), saveDialogAnswers);
        if (!ends) {
            QCOMPARE(editor.textArea()->toPlainText(), u"unsaved"_qs);
            QVERIFY(editor.isModified());
            QVERIFY(editor.isVisible());  // shown, so the user sees what was asked about
        }
    }

    // A job may rewrite the file open in the editor; back in the editor, the change is noticed
    // and an unmodified document shows the new text.
    void editorNoticesAJobsRewrite()
    {
        TempTree tree;
        // The file has CR LF line ends; the editor shows them as a plain line feed.
        const std::string path = tree.write("Docs/open.txt", "hello world\r\n");
        TfrmViewFile editor(*m_ui, Encodings());
        editor.OpenFromResults(QByteArray::fromStdString(path));
        QVERIFY(QTest::qWaitForWindowExposed(&editor, kWaitMs));
        QCOMPARE(editor.textArea()->toPlainText(), u"hello world\n"_qs);
        // The folder is typed without a trailing slash, which the Replace check accepts.
        type(m_main->cmbReplacePath, QString::fromStdString(tree.root()) + u"Docs"_qs);
        type(m_main->cmbFindContent, u"hello"_qs);
        type(m_main->cmbReplaceContent, u"bye"_qs);
        type(m_main->cmbExtName, u"*.txt"_qs);
        QTest::mouseClick(m_main->btnReplaceNow, Qt::LeftButton);
        // The job runs in the background, so the test waits until the results window reports it
        // finished.
        QUANDREL_TRY_VERIFY(m_result->JobFinished());
        // The CR LF ending survives because "keep line breaks" is ticked at this point.
        QCOMPARE(tree.read("Docs/open.txt"), std::string("bye world\r\n"));
        // Activating the results window and then the editor gives the editor a fresh activation,
        // which is when the changed file is noticed.
        m_result->activateWindow();
        QUANDREL_TRY_VERIFY(m_result->isActiveWindow());
        editor.activateWindow();
        QUANDREL_TRY_COMPARE(editor.textArea()->toPlainText(), u"bye world\n"_qs);
        QVERIFY(!editor.isModified());
        // An unmodified document is reloaded without a question; no message box may appear.
        QVERIFY(m_ui->callsOf(u"messageBox"_qs).empty());
    }

    // ---- refusals -------------------------------------------------------------------------

    void replaceRefusals_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("replace");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        // The placeholder stands for m_tree's root, which holds one.txt.
        const QString ok = u"<tree>"_qs;  // an existing folder with one.txt
        const QString tip = u"提示..."_qs, err = u"出错了..."_qs;
        // The rows are numbered in the order of the checks, so each row passes every earlier check
        // and fails only the one it names.
        QTest::newRow("1 no folder") << QString() << u"a"_qs << u"b"_qs << u"*.txt"_qs << u"请选择需要替换的文件夹!"_qs
                                     << tip;
        QTest::newRow("2 not a folder") << u"/no/such/folder"_qs << u"a"_qs << u"b"_qs << u"*.txt"_qs
                                        << u"需要替换的文件夹无效!"_qs << err;
        // A path of spaces only is not taken as empty; it fails as an invalid folder, not as a
        // missing one.
        QTest::newRow("2 spaces only") << u"   "_qs << u"a"_qs << u"b"_qs << u"*.txt"_qs << u"需要替换的文件夹无效!"_qs
                                       << err;
        QTest::newRow("3 empty find") << ok << QString() << u"b"_qs << u"*.txt"_qs << u"需要查找的内容不能为空!"_qs
                                      << err;
        // Equal texts are refused before the empty format is looked at, which shows the order of
        // the checks.
        QTest::newRow("4 equal texts before an empty format")
            << ok << u"a"_qs << u"a"_qs << QString() << u"查找和替换的内容不能相等!"_qs << err;
        // A format of spaces only counts as empty.
        QTest::newRow("5 empty format") << ok << u"a"_qs << u"b"_qs << u"  "_qs
                                        << u"需要查找的文件格式不能为空! 格式如:*.txt"_qs << err;
        // The two-character format "*." is refused as too short.
        QTest::newRow("6 short format") << ok << u"a"_qs << u"b"_qs << u"*."_qs
                                        << u"需要查找的文件格式必须大于3位字符! 格式如:*.txt"_qs << err;
        // The backup pattern is refused whatever its letter case.
        QTest::newRow("7 backup format in capitals")
            << ok << u"a"_qs << u"b"_qs << u"*.MVK"_qs << u"文件格式不能为\"Quandrel\"的备份文件格式[.mvk]!"_qs << err;
        QTest::newRow("8 first not *") << ok << u"a"_qs << u"b"_qs << u".txt"_qs
                                       << u"文件格式的第一个字符必须为\"*\"号! 格式如:*.txt"_qs << err;
        QTest::newRow("9 second not .") << ok << u"a"_qs << u"b"_qs << u"**txt"_qs
                                        << u"文件格式的第二个字符必须为\".\"号! 格式如:*.txt"_qs << err;
        // The pattern is cleaned before the search: "* .HTM" loses its space and is lower-cased to
        // "*.htm", which is the name in the message.
        QTest::newRow("no files, cleaned pattern")
            << ok << u"a"_qs << u"b"_qs << u"* .HTM"_qs << u"文件夹无[*.htm]类型文件,操作失败!"_qs << tip;
    }
    void replaceRefusals()
    {
        QFETCH(QString, folder);
        QFETCH(QString, find);
        QFETCH(QString, replace);
        QFETCH(QString, format);
        // one.txt makes the tree an existing folder with exactly one .txt file, so only the "no
        // files" row reaches the file search and fails there.
        m_tree.write("one.txt", "a");
        type(m_main->cmbReplacePath, folder == u"<tree>"_qs ? QString::fromStdString(m_tree.root()) : folder);
        type(m_main->cmbFindContent, find);
        type(m_main->cmbReplaceContent, replace);
        type(m_main->cmbExtName, format);
        QTest::mouseClick(m_main->btnReplaceNow, Qt::LeftButton);
        // checkRefused reads the expected message and title from the current data row.
        checkRefused();
    }

    void findRefusals_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        const QString ok = u"<tree>"_qs;
        const QString tip = u"提示..."_qs, err = u"出错了..."_qs;
        QTest::newRow("1 no folder") << QString() << u"*.txt"_qs << u"请选择需要查找的文件夹!"_qs << tip;
        QTest::newRow("2 not a folder") << u"/no/such/folder"_qs << u"*.txt"_qs << u"需要查找的文件夹无效!"_qs << err;
        QTest::newRow("3 empty format") << ok << QString() << u"需要查找的文件格式不能为空! 格式如:*.txt"_qs << err;
        // A one-character format is too short.
        QTest::newRow("4 short format") << ok << u"*"_qs << u"需要查找的文件格式必须大于3位字符! 格式如:*.txt"_qs
                                        << err;
        QTest::newRow("5 first not *") << ok << u".txt"_qs << u"文件格式的第一个字符必须为\"*\"号! 格式如:*.txt"_qs
                                       << err;
        QTest::newRow("6 second not .") << ok << u"**txt"_qs << u"文件格式的第二个字符必须为\".\"号! 格式如:*.txt"_qs
                                        << err;
        // The tree holds only one.txt, so a search for "*.c" finds no file.
        QTest::newRow("no files") << ok << u"*.c"_qs << u"文件夹无[*.c]类型文件,操作失败!"_qs << tip;
    }
    void findRefusals()
    {
        QFETCH(QString, folder);
        QFETCH(QString, format);
        m_tree.write("one.txt", "a");
        m_main->btnFind->click();
        type(m_main->cmbFindPath, folder == u"<tree>"_qs ? QString::fromStdString(m_tree.root()) : folder);
        type(m_main->cmbFindExtName, format);
        QTest::mouseClick(m_main->btnFindNow, Qt::LeftButton);
        checkRefused();
    }

    void restoreRefusals_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::newRow("1 no folder") << QString() << u"请选择需要还原的文件夹!"_qs << u"提示..."_qs;
        QTest::newRow("2 not a folder") << u"/no/such/folder"_qs << u"需要还原的文件夹无效!"_qs << u"出错了..."_qs;
        // The tree holds no backup files, so a restore there finds nothing.
        QTest::newRow("no backups") << u"<tree>"_qs << u"文件夹无[*.mvk]类型文件,操作失败!"_qs << u"提示..."_qs;
    }
    void restoreRefusals()
    {
        QFETCH(QString, folder);
        m_tree.write("one.txt", "a");
        m_main->btnRestore->click();
        type(m_main->cmbRestorePath, folder == u"<tree>"_qs ? QString::fromStdString(m_tree.root()) : folder);
        QTest::mouseClick(m_main->btnRestoreNow, Qt::LeftButton);
        checkRefused();
    }

    // ---- launches -------------------------------------------------------------------------

    // A Replace is taken back from its results window, and the next one from the Restore panel,
    // also after the windows were made anew (as after a restart).
    void undoFromResultsAndRestorePanel()
    {
        // A journal of its own: runs of the other tests are not this test's to take back.
        QTemporaryDir state;
        // This test's journal holds only its own runs; the shared state folder is left untouched.
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
        // The scope guard puts the shared state folder back even when a failed QCOMPARE returns
        // early from the test.
        const auto restore = qScopeGuard([this] { qputenv("XDG_STATE_HOME", m_state.path().toUtf8()); });
        TempTree tree;
        tree.write("a.txt", "hello one\n");
        tree.write("sub.txt", "hello two\n");
        // Runs a full Replace of "hello" in the tree's root and waits until it finishes, so it can
        // be called twice.
        const auto replace = [&] {
            m_main->btnReplace->click();
            type(m_main->cmbReplacePath, QString::fromStdString(tree.root()));
            type(m_main->cmbFindContent, u"hello"_qs);
            type(m_main->cmbReplaceContent, u"再见"_qs);
            QTest::mouseClick(m_main->btnReplaceNow, Qt::LeftButton);
            QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
            QCOMPARE(tree.read("a.txt"), std::string("再见 one\n"));
        };
        // With an empty journal there is nothing to take back, so the button starts disabled.
        QVERIFY(!m_result->btnUndoRun->isEnabled());
        replace();
        QVERIFY(m_result->btnUndoRun->isEnabled());
        QVERIFY(m_result->grab().save(QStringLiteral(QUANDREL_SHOT_DIR "/results_window_undo.png")));
        // The button asks first, naming the run; 否 takes nothing back and keeps the button.
        m_ui->messageAnswers = {UiServices::Answer::No};
        QTest::mouseClick(m_result->btnUndoRun, Qt::LeftButton);
        const auto asked = m_ui->callsOf(u"messageBox"_qs);
        QCOMPARE(asked.size(), std::size_t{1});
        QCOMPARE(asked[0].buttons, UiServices::Buttons::YesNo);
        // The question must name the folder, the pair of texts, the count of two files and a start
        // time.
        for (const QString &part : {QString::fromStdString(tree.root()), u"[ hello ] ==> [ 再见 ]"_qs, u"文件数: 2"_qs,
                                    u"开始时间: "_qs})
            QVERIFY2(asked[0].text.contains(part), qPrintable(asked[0].text));
        QCOMPARE(tree.read("a.txt"), std::string("再见 one\n"));
        QVERIFY(m_result->btnUndoRun->isEnabled());
        m_ui->messageAnswers = {UiServices::Answer::Yes};
        QTest::mouseClick(m_result->btnUndoRun, Qt::LeftButton);
        // The button is disabled straight after the "Yes", before the undo job has finished.
        QVERIFY(!m_result->btnUndoRun->isEnabled());
        QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
        QCOMPARE(m_result->windowTitle(), u"Quandrel - 撤销结果"_qs);
        // The undo reports one row per file restored: both a.txt and sub.txt.
        QCOMPARE(m_result->RowCount(), 2);
        QCOMPARE(m_result->RowText(0, 1), u"完成"_qs);
        QCOMPARE(tree.read("a.txt"), std::string("hello one\n"));
        QCOMPARE(tree.read("sub.txt"), std::string("hello two\n"));
        QVERIFY2(!m_result->btnUndoRun->isEnabled(), "an undo is no run to take back");

        replace();
        m_result->close();
        // cleanup() and init() rebuild the services and both windows while the journal folder
        // stays, so the earlier run must be read back from disk.
        cleanup();
        init();  // the windows made anew: the run is found in the journal
        m_main->btnRestore->click();
        m_ui->messageAnswers = {UiServices::Answer::Yes};
        // The Restore panel's undo button takes back the last run recorded in the journal.
        QTest::mouseClick(m_main->btnUndoLastRun, Qt::LeftButton);
        // m_ui was made anew by init(), so its calls count only from there.
        QCOMPARE(m_ui->callsOf(u"messageBox"_qs).size(), std::size_t{1});
        QVERIFY(m_ui->callsOf(u"messageBox"_qs)[0].text.startsWith(u"确定要撤销这次替换吗?"_qs));
        QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
        QCOMPARE(tree.read("a.txt"), std::string("hello one\n"));
        m_result->close();
        // The only run left has been taken back, so a second click only reports that there is
        // nothing to undo.
        QTest::mouseClick(m_main->btnUndoLastRun, Qt::LeftButton);
        const auto boxes = m_ui->callsOf(u"messageBox"_qs);
        QCOMPARE(boxes.size(), std::size_t{2});
        QCOMPARE(boxes[1].text, u"没有可以撤销的替换."_qs);
    }

    void replaceJobRunsToFinishedAndBack()
    {
        TempTree tree;
        // Two .txt files in different letter cases and one .htm file: the pattern matches the .txt
        // files whatever their case and skips the .htm file.
        tree.write("Docs/README.TXT", "hello world\r\n");
        tree.write("Docs/other.txt", "nothing here\r\n");
        tree.write("Docs/skip.htm", "hello\r\n");
        const QString root = QString::fromStdString(tree.root());
        type(m_main->cmbReplacePath, root + u"Docs"_qs);
        type(m_main->cmbFindContent, u"hello"_qs);
        type(m_main->cmbReplaceContent, u"bye"_qs);
        // The leading space and capitals are cleaned to "*.txt" in the results title, while the
        // field keeps the text as typed.
        type(m_main->cmbExtName, u" *.TXT"_qs);
        m_main->chkBackupFile->setChecked(true);

        QTest::mouseClick(m_main->btnReplaceNow, Qt::LeftButton);
        // No message box means the launch passed every check.
        QVERIFY(m_ui->callsOf(u"messageBox"_qs).empty());

        // Running: nothing of the job has reached the window yet.
        QVERIFY(!m_main->isVisible());
        QVERIFY(m_result->isVisible());
        QCOMPARE(m_result->edtAllSuccess->text(), u"no"_qs);
        // While a job runs, every command button of the main window is disabled.
        for (QPushButton *b : m_main->CommandButtons())
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QCOMPARE(m_result->windowTitle(), u"Quandrel - 替换结果"_qs);
        QCOMPARE(m_result->edtTitle->text(), u"文件: [ *.txt ]    替换字符:[ hello ] ==> [ bye ]"_qs);
        QCOMPARE(m_result->edtRootFloder->text(), root + u"Docs/"_qs);
        // The gauge's maximum is the two matching .txt files, though only one of them contains the
        // text.
        QCOMPARE(m_result->Gauge_Progress->Maximum(), 2);
        QCOMPARE(m_result->Gauge_Progress->Position(), 0);
        // Closing the results window is refused while the job runs.
        m_result->close();
        QVERIFY(m_result->isVisible());  // refused while the job runs
        QVERIFY(!m_main->isVisible());

        // Finished.
        QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
        for (QPushButton *b : m_main->CommandButtons())
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(!m_main->isVisible());
        QVERIFY(m_result->isVisible());
        QCOMPARE(m_result->Gauge_Progress->text(), u"100%"_qs);
        // Only the changed file gets a row; other.txt has no match.
        QCOMPARE(m_result->RowCount(), 1);
        QCOMPARE(m_result->RowText(0, 0), u"1"_qs);
        QCOMPARE(m_result->RowText(0, 1), u"完成"_qs);
        // Shown as on disk: on Linux a lower-cased name is another file's name.
        QCOMPARE(m_result->RowText(0, 2), u"README.TXT"_qs);
        // The extension column keeps the case found on disk.
        QCOMPARE(m_result->RowText(0, 3), u".TXT"_qs);
        QCOMPARE(m_result->RowText(0, 4), root + u"Docs/"_qs);
        QVERIFY(!m_result->RowText(0, 5).isEmpty());
        QCOMPARE(tree.read("Docs/README.TXT"), std::string("bye world\r\n"));
        // Backup ticked: the backup is the file name with ".mvk" added.
        QVERIFY(tree.exists("Docs/README.TXT.mvk"));
        // The history now begins with the texts used; the fields keep them.
        QCOMPARE(m_main->cmbFindContent->itemText(0), u"hello"_qs);
        QCOMPARE(m_main->cmbFindContent->currentText(), u"hello"_qs);
        QCOMPARE(m_main->cmbExtName->currentText(), u" *.TXT"_qs);

        // Closing now hides the results and brings the main window back as it was.
        m_result->close();
        QVERIFY(!m_result->isVisible());
        QVERIFY(m_main->isVisible());
        QVERIFY(m_main->pnlReplace->isVisible());
        QCOMPARE(m_main->pnlTitle->text(), u"替换文件"_qs);
        QCOMPARE(m_main->cmbReplacePath->currentText(), root + u"Docs"_qs);
        QCOMPARE(m_main->cmbReplaceContent->currentText(), u"bye"_qs);
    }

    // 预览 stands below 开始替换 without touching any other control of the panel.
    void previewButtonOverlapsNothing()
    {
        // Only direct children of the panel are compared, so no widget is checked against its own
        // child widgets.
        const QRect button = m_main->btnPreview->geometry();
        QVERIFY(m_main->pnlReplace->contentsRect().contains(button));
        for (QWidget *w : m_main->pnlReplace->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            QVERIFY2(w == m_main->btnPreview || !w->geometry().intersects(button), qPrintable(w->objectName()));
    }

    // 预览 lists what would change and writes nothing; the unticked row's file and the file
    // changed since are left alone by 替换选中文件, and the other files are replaced.
    void previewThenReplaceCheckedFiles()
    {
        TempTree tree;
        // a.txt, b.txt and c.txt each contain the search text, while none.txt does not, so the
        // preview should list three rows.
        for (const char *name : {"a", "b", "c"})
            tree.write(std::string(name) + ".txt", std::string("hello ") + name + "\n");
        tree.write("none.txt", "nothing\n");
        type(m_main->cmbReplacePath, QString::fromStdString(tree.root()));
        type(m_main->cmbFindContent, u"hello"_qs);
        type(m_main->cmbReplaceContent, u"bye"_qs);
        type(m_main->cmbExtName, u"*.txt"_qs);
        // Backup is ticked before the preview; the later replace must keep this choice.
        m_main->chkBackupFile->setChecked(true);

        QTest::mouseClick(m_main->btnPreview, Qt::LeftButton);
        // A preview passes the same start checks as a replace and raises no message box.
        QVERIFY(m_ui->callsOf(u"messageBox"_qs).empty());
        QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
        QCOMPARE(m_result->RowCount(), 3);
        // Rows are looked up by file name, so the test does not depend on the order of the
        // listing.
        std::map<QString, int> rowOf;
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(m_result->RowText(r, 1), u"待替换"_qs);
            rowOf[m_result->RowText(r, 2)] = r;
        }
        // The preview leaves a.txt unchanged and writes no backup.
        QCOMPARE(tree.read("a.txt"), std::string("hello a\n"));
        QVERIFY(!tree.exists("a.txt.mvk"));
        QVERIFY(m_result->btnReplaceChecked->isVisible());
        QVERIFY(m_result->btnReplaceChecked->isEnabled());

        // The pane shows the selected file's change, made again from the file.
        QTableView *list = m_result->ListView_List;
        // Selecting b.txt's row fills the preview pane with the old and new text of that file.
        list->setCurrentIndex(list->model()->index(rowOf[u"b.txt"_qs], 0));
        QVERIFY(m_result->memPreview->isVisible());
        QVERIFY(m_result->memPreview->toPlainText().contains(u"hello b"_qs));
        QVERIFY(m_result->memPreview->toPlainText().contains(u"bye b"_qs));
        QVERIFY(m_result->grab().save(QStringLiteral(QUANDREL_SHOT_DIR "/results_preview.png")));

        // The header unticks every row, and ticks them again; Space unticks the selected one.
        QHeaderView *header = list->horizontalHeader();
        // The click point lies 5 pixels inside the header of the first column, halfway down the
        // header.
        const QPoint number(header->sectionViewportPosition(0) + 5, header->height() / 2);
        // Clicking there once unticks every row, which disables the replace-checked button; a
        // second click ticks them all and enables it again.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, number);
        QVERIFY(!m_result->btnReplaceChecked->isEnabled());
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, number);
        QVERIFY(m_result->btnReplaceChecked->isEnabled());
        list->selectRow(rowOf[u"b.txt"_qs]);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(list->model()->index(rowOf[u"b.txt"_qs], 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
                 Qt::Unchecked);

        // Changing c.txt after the preview must make the replace refuse that file.
        tree.write("c.txt", "hello c, changed since\n");
        // The replace covers a.txt, skips the unticked b.txt, and fails c.txt with a reason in
        // column 6.
        QTest::mouseClick(m_result->btnReplaceChecked, Qt::LeftButton);
        QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
        QCOMPARE(m_result->RowCount(), 3);
        QCOMPARE(m_result->RowText(rowOf[u"a.txt"_qs], 1), u"完成"_qs);
        QCOMPARE(m_result->RowText(rowOf[u"b.txt"_qs], 1), u"待替换"_qs);
        QCOMPARE(m_result->RowText(rowOf[u"c.txt"_qs], 1), u"失败"_qs);
        QCOMPARE(m_result->RowText(rowOf[u"c.txt"_qs], 6), u"文件在预览后已被修改,未替换."_qs);
        QCOMPARE(tree.read("a.txt"), std::string("bye a\n"));
        QVERIFY(tree.exists("a.txt.mvk"));  // with the preview's options
        QCOMPARE(tree.read("b.txt"), std::string("hello b\n"));
        QCOMPARE(tree.read("c.txt"), std::string("hello c, changed since\n"));
        QVERIFY(!tree.exists("c.txt.mvk"));
        // A per-file failure is reported in its row, not in a message box.
        QVERIFY(m_ui->callsOf(u"messageBox"_qs).empty());
    }

    // "*.*" takes every file but the backups, and the gauge's maximum counts exactly those, so
    // a finished Replace shows 100% in a folder that holds backups.
    void replaceStarDotStarEndsAtOneHundredPercent()
    {
        TempTree tree;
        // The non-backup files are a.txt and b.log. Three backup files are added, one of them with
        // a capital extension, and all of them must be left out.
        tree.write("a.txt", "x1\r\n");
        tree.write("a.txt.mvk", "x0\r\n");
        tree.write("b.log", "none\r\n");
        tree.write("b.log.MVK", "x0\r\n");
        tree.write("c.ini.mvk", "x0\r\n");
        type(m_main->cmbReplacePath, QString::fromStdString(tree.root()));
        type(m_main->cmbFindContent, u"x"_qs);
        type(m_main->cmbReplaceContent, u"y"_qs);
        type(m_main->cmbExtName, u"*.*"_qs);
        QTest::mouseClick(m_main->btnReplaceNow, Qt::LeftButton);
        QVERIFY(m_ui->callsOf(u"messageBox"_qs).empty());
        // The maximum is already set when the launch returns: 2, the two non-backup files.
        QCOMPARE(m_result->Gauge_Progress->Maximum(), 2);
        QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
        QCOMPARE(m_result->Gauge_Progress->Position(), 2);
        QCOMPARE(m_result->Gauge_Progress->text(), u"100%"_qs);
        // Only a.txt contains "x", so it alone gets a row, yet the position still reaches 2 of 2.
        QCOMPARE(m_result->RowCount(), 1);
        QCOMPARE(tree.read("a.txt"), std::string("y1\r\n"));
        QCOMPARE(tree.read("a.txt.mvk"), std::string("x0\r\n"));  // a backup is never rewritten
    }

    void findTwiceNumbersFromOneAgain()
    {
        TempTree tree;
        // Four .txt files, one of them in a sub folder, which is reached only because sub folders
        // are ticked.
        for (const char *name : {"a.txt", "b.txt", "c.txt", "sub/d.txt"})
            tree.write(name, "x");
        m_main->btnFind->click();
        type(m_main->cmbFindPath, QString::fromStdString(tree.root()));
        type(m_main->cmbFindExtName, u"*.txt"_qs);
        m_main->chkFindSubFloder->setChecked(true);
        // Running the search twice checks that the second run does not go on from the first run's
        // rows.
        for (int run = 0; run < 2; ++run) {
            QTest::mouseClick(m_main->btnFindNow, Qt::LeftButton);
            // The launch empties the list at once, before the job reports anything.
            QCOMPARE(m_result->RowCount(), 0);  // cleared by the launch
            // An empty search text leaves the brackets empty in the title line.
            QCOMPARE(m_result->edtTitle->text(), u"查找文件: [ *.txt ]    包含字符:[  ]"_qs);
            QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
            QCOMPARE(m_result->RowCount(), 4);
            // The numbers run 1 to 4 in both runs, so numbering starts again at 1 each time.
            for (int i = 0; i < 4; ++i)
                QCOMPARE(m_result->RowText(i, 0), QString::number(i + 1));
            // Closing the finished results window brings the main window back in the Find mode.
            m_result->close();
            QVERIFY(m_main->isVisible());
            QVERIFY(m_main->pnlFind->isVisible());
        }
    }

    void restoreLaunches()
    {
        TempTree tree;
        tree.write("a.txt", "new");
        tree.write("a.txt.mvk", "old");
        m_main->btnRestore->click();
        type(m_main->cmbRestorePath, QString::fromStdString(tree.root()));
        // Restoring the backup is ticked, so a.txt gets the backup's contents back.
        m_main->chkRestoreFile->setChecked(true);
        QTest::mouseClick(m_main->btnRestoreNow, Qt::LeftButton);
        QCOMPARE(m_result->windowTitle(), u"Quandrel - 还原结果"_qs);
        QCOMPARE(m_result->edtTitle->text(), u"还原文件: [ *.mvk ]"_qs);
        QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
        QCOMPARE(m_result->RowCount(), 1);
        QCOMPARE(tree.read("a.txt"), std::string("old"));
    }

    // On a UTF-8 desktop the GBK files of a tree are found like its UTF-8 ones, and their
    // names show as Chinese.
    void findSeesGbkAndUtf8Files()
    {
        TempTree tree;
        const std::string gbkName = "\xD6\xD0\xCE\xC4.txt";           // 中文.txt in GBK
        tree.write(gbkName, "\xBB\xB7\xBE\xB3\xB1\xE4\xC1\xBF\r\n");  // 环境变量 in GBK
        // The UTF-8 file holds the same text, and other.txt has no match.
        tree.write("utf8.txt", "环境变量\r\n");
        tree.write("other.txt", "nothing\r\n");
        m_main->btnFind->click();
        type(m_main->cmbFindPath, QString::fromStdString(tree.root()));
        type(m_main->cmbFindFindContent, u"环境变量"_qs);
        type(m_main->cmbFindExtName, u"*.txt"_qs);
        QTest::mouseClick(m_main->btnFindNow, Qt::LeftButton);
        QVERIFY(m_ui->callsOf(u"messageBox"_qs).empty());
        QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
        // Two rows: the GBK file and the UTF-8 file, but not other.txt.
        QCOMPARE(m_result->RowCount(), 2);
        // The names are sorted because the order of the listing is not fixed.
        QStringList names{m_result->RowText(0, 2), m_result->RowText(1, 2)};
        names.sort();
        QCOMPARE(names, (QStringList{u"utf8.txt"_qs, u"中文.txt"_qs}));

        // The pane shows the selected file's lines with the match marked, read again in the
        // file's own encoding.
        QTableView *list = m_result->ListView_List;
        // Selects the GBK file's row, wherever it ended up in the listing.
        list->setCurrentIndex(list->model()->index(m_result->RowText(0, 2) == u"中文.txt"_qs ? 0 : 1, 0));
        QVERIFY(m_result->memPreview->isVisible());
        // The pane numbers the line, right-aligned in six characters, followed by a space and the
        // line's text.
        QCOMPARE(m_result->memPreview->toPlainText(), u"     1 环境变量"_qs);
        // The match is marked with this background colour in the pane's HTML.
        QVERIFY(m_result->memPreview->toHtml().contains(u"#ffe08a"_qs));
    }

    // "Keep line breaks": placed beside the format field without touching any other control,
    // ticked with a fresh settings file (the Replace job then changes only the matches), and
    // remembered in the settings file; unticked, the job rewrites the file with CR LF line ends.
    void keepLineEndsIsPlacedRememberedAndUsed()
    {
        QCheckBox *box = m_main->chkKeepLineEnds;
        QVERIFY(box->isChecked());
        QCOMPARE(box->text(), u"保留原换行符"_qs);
        // Only direct children of the panel are compared with the box.
        for (QWidget *other : m_main->pnlReplace->findChildren<QWidget *>()) {
            if (other != box && other->parentWidget() == m_main->pnlReplace)
                QVERIFY2(!other->geometry().intersects(box->geometry()), qPrintable(other->objectName()));
        }
        QVERIFY(m_main->pnlReplace->contentsRect().contains(box->geometry()));

        TempTree tree;
        tree.write("lf.txt", "one hello\ntwo\n");
        // Types the folder, the two texts and the format, runs a Replace, waits for it and closes
        // the results window, which brings the main window back.
        const auto replace = [&](const QString &find, const QString &by) {
            type(m_main->cmbReplacePath, QString::fromStdString(tree.root()));
            type(m_main->cmbFindContent, find);
            type(m_main->cmbReplaceContent, by);
            type(m_main->cmbExtName, u"*.txt"_qs);
            QTest::mouseClick(m_main->btnReplaceNow, Qt::LeftButton);
            QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
            m_result->close();
        };
        // With the box ticked, only the match changes and the LF endings stay.
        replace(u"hello"_qs, u"bye"_qs);
        QCOMPARE(tree.read("lf.txt"), std::string("one bye\ntwo\n"));

        QVERIFY(m_main->isVisible());
        box->click();
        QVERIFY(!box->isChecked());
        // Unticked, the whole file is written again with CR LF endings.
        replace(u"bye"_qs, u"hello"_qs);
        QCOMPARE(tree.read("lf.txt"), std::string("one hello\r\ntwo\r\n"));

        // A new main window (a restart) reads the choice back; ticking again is remembered too.
        {
            // Creating the window reads the settings, and clicking writes the change back.
            TMainForm again(*m_ui, m_codePage);
            QVERIFY(!again.chkKeepLineEnds->isChecked());
            // Ticking the box again leaves the setting ticked, as the later tests expect.
            again.chkKeepLineEnds->click();
        }
        TMainForm third(*m_ui, m_codePage);
        QVERIFY(third.chkKeepLineEnds->isChecked());
    }

    // "Regular expression": one box in each of the Replace and Find panels, clear of every other
    // control, one choice remembered in the settings file; the job matches the expression and the
    // results window's title line says so.
    void regexIsPlacedRememberedAndUsed()
    {
        // Both regex boxes start unticked, are labelled the same, and each lies clear of its
        // panel's other direct children.
        for (QCheckBox *box : {m_main->chkRegex, m_main->chkFindRegex}) {
            QCOMPARE(box->text(), u"正则表达式"_qs);
            QVERIFY(!box->isChecked());
            QWidget *panel = box->parentWidget();
            for (QWidget *other : panel->findChildren<QWidget *>()) {
                if (other != box && other->parentWidget() == panel)
                    QVERIFY2(!other->geometry().intersects(box->geometry()), qPrintable(other->objectName()));
            }
            QVERIFY(panel->contentsRect().contains(box->geometry()));
        }
        // The two boxes share one choice, so ticking one ticks the other, and the settings file
        // holds "1".
        m_main->chkRegex->click();
        QVERIFY(m_main->chkFindRegex->isChecked());
        QCOMPARE(IniReadValue(SettingsFilePath(), "Options", "Regex"), std::string("1"));

        TempTree tree;
        tree.write("a.txt", "one hello\ntwo\n");
        type(m_main->cmbReplacePath, QString::fromStdString(tree.root()));
        // Group 1 captures the word before " hello", and "${1}" puts it back, so "one hello"
        // becomes "one-bye".
        type(m_main->cmbFindContent, uR"((\w+) hello)"_qs);
        type(m_main->cmbReplaceContent, u"${1}-bye"_qs);
        type(m_main->cmbExtName, u"*.txt"_qs);
        QTest::mouseClick(m_main->btnReplaceNow, Qt::LeftButton);
        QVERIFY(m_ui->callsOf(u"messageBox"_qs).empty());
        QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
        QCOMPARE(tree.read("a.txt"), std::string("one-bye\ntwo\n"));
        QVERIFY2(m_result->edtTitle->text().endsWith(u"[正则表达式]"_qs), qPrintable(m_result->edtTitle->text()));
        QVERIFY(m_result->grab().save(QStringLiteral(QUANDREL_SHOT_DIR "/results_regex.png")));
        m_result->close();

        // A pattern that does not compile is refused at the start, naming the place.
        type(m_main->cmbFindContent, u"a(b"_qs);
        QTest::mouseClick(m_main->btnReplaceNow, Qt::LeftButton);
        const auto boxes = m_ui->callsOf(u"messageBox"_qs);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, u"查找的正则表达式有误: missing closing parenthesis (位置 3)"_qs);
        QVERIFY(m_main->grab().save(QStringLiteral(QUANDREL_SHOT_DIR "/main_window_regex.png")));
        m_main->btnFind->click();
        QVERIFY(m_main->grab().save(QStringLiteral(QUANDREL_SHOT_DIR "/main_window_find_regex.png")));

        // A restart reads the choice back into both panels; unticking is remembered too.
        {
            TMainForm again(*m_ui, m_codePage);
            QVERIFY(again.chkRegex->isChecked() && again.chkFindRegex->isChecked());
            // Unticking the Find box also unticks the Replace box and is saved, so later tests
            // start unticked again.
            again.chkFindRegex->click();
            QVERIFY(!again.chkRegex->isChecked());
        }
        TMainForm third(*m_ui, m_codePage);
        QVERIFY(!third.chkRegex->isChecked() && !third.chkFindRegex->isChecked());
    }

    // The added options area: below the mode panels, the window grown by it alone; its choices
    // reach the jobs and a restart reads them back.
    void selectionOptionsArePlacedRememberedAndUsed()
    {
        TSelectionBox *box = m_main->pnlSelection;
        // The options area begins 10 pixels below the About panel.
        QCOMPARE(box->geometry().top(), m_main->pnlAbout->geometry().bottom() + 10);
        // bottom() is the last row of pixels, so adding 1 gives the area's height, and the window
        // adds a 10 pixel margin below it.
        QCOMPARE(m_main->height(), box->geometry().bottom() + 1 + 10);  // the margin below the panels
        QVERIFY(box->contentsRect().contains(box->cmbExclude->geometry()));

        TempTree tree;
        // src/a.c holds "id" both as a whole word and inside "valid"; the build and
        // version-control folders hold "id" too.
        tree.write("src/a.c", "id valid\n");
        tree.write("build/b.c", "id\n");
        tree.write(".git/HEAD", "id\n");
        // The exclusion covers the build folder, and whole-word matching keeps "valid" unchanged.
        type(box->cmbExclude, u"build/"_qs);
        box->chkWholeWord->click();
        type(m_main->cmbReplacePath, QString::fromStdString(tree.root()));
        type(m_main->cmbFindContent, u"id"_qs);
        type(m_main->cmbReplaceContent, u"key"_qs);
        // The format field takes two patterns separated by "; ".
        type(m_main->cmbExtName, u"*.c; *.h"_qs);
        // This click ticks sub folders, which starts unticked, so the files in sub folders are
        // searched.
        m_main->chkReplaceSubFloder->click();
        QTest::mouseClick(m_main->btnReplaceNow, Qt::LeftButton);
        QVERIFY(m_ui->callsOf(u"messageBox"_qs).empty());
        QUANDREL_TRY_COMPARE(m_result->edtAllSuccess->text(), u"yes"_qs);
        QCOMPARE(tree.read("src/a.c"), std::string("key valid\n"));
        QCOMPARE(tree.read("build/b.c"), std::string("id\n"));
        // The version-control folder is skipped because its option is unticked.
        QCOMPARE(tree.read(".git/HEAD"), std::string("id\n"));
        QVERIFY2(m_result->edtTitle->text().endsWith(u"[全字匹配]"_qs), qPrintable(m_result->edtTitle->text()));
        m_result->close();

        // A malformed exclusion is refused at the start, naming it.
        type(box->cmbExclude, u"a/b"_qs);
        QTest::mouseClick(m_main->btnReplaceNow, Qt::LeftButton);
        const auto boxes = m_ui->callsOf(u"messageBox"_qs);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, u"排除的格式[a/b]有误: 只能是名称,不能含有\"/\""_qs);

        // A new window shows the refused exclusion text and the whole-word choice read back from
        // settings.
        TMainForm again(*m_ui, m_codePage);
        QCOMPARE(again.pnlSelection->cmbExclude->currentText(), u"a/b"_qs);
        QVERIFY(again.pnlSelection->chkWholeWord->isChecked());
        QVERIFY(!again.pnlSelection->chkGitIgnore->isChecked() && !again.pnlSelection->chkIncludeVcs->isChecked());
        // The later tests start from the defaults again.
        again.pnlSelection->cmbExclude->setEditText(QString());
        again.pnlSelection->chkWholeWord->click();
        again.pnlSelection->Save(SettingsFilePath());
    }

    // An unknown legacy code page in the settings is named once, with the one used instead.
    void unknownLegacyCodePageIsNamed()
    {
        // The call must ask exactly once, naming the unknown page and the GBK page used instead.
        m_main->WarnUnknownLegacyCodePage("NO-SUCH-PAGE");
        const auto calls = m_ui->callsOf(u"messageBox"_qs);
        QCOMPARE(int(calls.size()), 1);
        QCOMPARE(calls[0].text, u"设置文件中的旧编码[NO-SUCH-PAGE]无法识别,已改用[GBK]."_qs);
    }

private:
    // Checks that one Start click produced exactly one OK-only warning owned by the main window,
    // with the current row's message and title. QFETCH works here because this helper is called
    // from inside a data-driven test.
    void checkRefused()
    {
        QFETCH(QString, message);
        QFETCH(QString, title);
        const auto boxes = m_ui->callsOf(u"messageBox"_qs);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, message);
        QCOMPARE(boxes[0].title, title);
        QCOMPARE(boxes[0].icon, UiServices::Icon::Warning);
        QCOMPARE(boxes[0].buttons, UiServices::Buttons::Ok);
        QCOMPARE(boxes[0].owner, m_main.get());
        // Idle, nothing changed.
        QVERIFY(m_main->isVisible());
        QVERIFY(!m_result->isVisible());
        for (QPushButton *b : m_main->CommandButtons())
            QVERIFY(b->isEnabled());
    }

    // These two folders live as long as the fixture, which is the whole run.
    QTemporaryDir m_config;
    QTemporaryDir m_state;
    // m_tree is shared across tests, so the files written into it pile up from one test to the
    // next.
    TempTree m_tree;
    // Every main window in the tests is built with this UTF-8 code page.
    const CodePage m_codePage{"UTF-8"};
    // Members are destroyed in reverse order, so the results window goes first and the services
    // last, the same order cleanup() uses.
    std::unique_ptr<ScriptedUiServices> m_ui;
    std::unique_ptr<TMainForm> m_main;
    std::unique_ptr<TfrmResult> m_result;
};

// Creates the application object and runs the private slots in order, calling init() before and
// cleanup() after each test.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
