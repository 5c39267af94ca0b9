// A folder given to the program from outside: `quandrel FOLDER` and a folder dropped from a file
// manager; the help and version texts printed without a window; the licence in the about panel.
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "TempTree.h"
#include "app/FolderDrop.h"
#include "app/StartArguments.h"
#include "app/U_Main.h"
#include "platform/qt/ScriptedUiServices.h"

using namespace quandrel;
using quandrel::test::TempTree;

namespace {

// The result of dragAndDrop; `accepted` starts false, so the early `return {}` reports a drag that
// was not taken.
struct Dropped {
    bool accepted = false;
};

// A drag of urls entering widget and dropped there, as a file manager sends it.
Dropped dragAndDrop(QWidget *widget, const QList<QUrl> &urls)
{
    // The MIME data lives on the stack and both events point at it. `sendEvent` delivers them
    // synchronously, so it outlives every use.
    QMimeData mime;
    mime.setUrls(urls);
    // With an empty URL list no text is set, so the "nothing" case offers no data at all.
    if (!urls.isEmpty())
        mime.setText(urls.constFirst().toString());  // file managers offer the text form too
    const QPoint at = widget->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    // A widget that refuses the enter event gets no drop event, as in a real drag. The result then
    // stays not accepted.
    if (!enter.isAccepted())
        return {};
    // The drop event takes a `QPointF` where the enter event took a `QPoint`; both target the same
    // centre point.
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    return {drop.isAccepted()};
}

// The program itself with args; its exit status, standard output and error.
struct Run {
    // -1 when the process never finished or did not exit normally; otherwise its exit code.
    int status;
    QString out, err;
};
Run runProgram(const QStringList &args, const QString &platform)
{
    QProcess p;
    // Both display variables are removed and the platform is forced. Under "xcb" no display can be
    // reached, so only output printed before any window is made can succeed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUANDREL_APP), args);
    // -1 waits with no timeout; a false result still yields status -1 and empty texts.
    if (!p.waitForFinished(-1))
        return {-1, {}, {}};
    // The exit code of a crashed process carries no meaning, so a crash is reported as -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

class TestStartFolder : public QObject {
    Q_OBJECT

private slots:
    // Config and state homes point into a temporary directory that lives as long as the test
    // object. Every form made in `init` therefore reads and writes no settings of the user running
    // the tests.
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        qputenv("XDG_STATE_HOME", m_config.path().toUtf8());
    }

    // Runs before each test function and each data row, so every case starts with a fresh form and
    // empty boxes.
    void init()
    {
        m_ui = std::make_unique<ScriptedUiServices>();
        // The form is given `*m_ui` and `m_codePage`. Both are declared before `m_main`, and
        // `cleanup` destroys the form first, so they outlive it.
        m_main = std::make_unique<TMainForm>(*m_ui, m_codePage);
    }

    void cleanup() { m_main.reset(); }

    void startFolderFillsTheThreeModes()
    {
        TempTree t;
        // Given without a trailing slash; e.g. root+"sub" must appear in every box as root+"sub/".
        FillFolderBoxes(*m_main, QString::fromStdString(t.root() + "sub"));
        const QString expected = QString::fromStdString(t.root() + "sub/");  // as the picker gives it
        for (QComboBox *box : {m_main->cmbReplacePath, m_main->cmbFindPath, m_main->cmbRestorePath})
            QCOMPARE(box->currentText(), expected);
        // The folder goes only into the three path boxes; the find text stays empty.
        QCOMPARE(m_main->cmbFindContent->currentText(), QString());
    }

    void droppedFolderFillsTheShownModesBox_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("target");  // where it is dropped: the window or a field
        // The mode column names the button clicked first. The target is the whole window or the
        // named combo box, whose line edit takes the drop.
        QTest::newRow("replace, on the window") << "btnReplace"
                                                << "window";
        QTest::newRow("find, on the window") << "btnFind"
                                             << "window";
        QTest::newRow("restore, on the window") << "btnRestore"
                                                << "window";
        QTest::newRow("replace, on the find text") << "btnReplace"
                                                   << "cmbFindContent";
        QTest::newRow("find, on the folder box") << "btnFind"
                                                 << "cmbFindPath";
    }

    void droppedFolderFillsTheShownModesBox()
    {
        QFETCH(QString, mode);
        QFETCH(QString, target);
        TempTree t;
        t.mkdir("dropped");
        // Clicking the mode button makes that mode's folder box the shown one, which the drop must
        // fill.
        m_main->findChild<QPushButton *>(mode)->click();
        QWidget *on = m_main.get();
        if (target != u"window"_qs)
            on = m_main->findChild<QComboBox *>(target)->lineEdit();
        const Dropped d = dragAndDrop(on, {QUrl::fromLocalFile(QString::fromStdString(t.path("dropped")))});
        QVERIFY(d.accepted);
        // Maps the button name to the box it shows; `btnReplace` is the fallback.
        QComboBox *shown = mode == u"btnFind"_qs      ? m_main->cmbFindPath
                           : mode == u"btnRestore"_qs ? m_main->cmbRestorePath
                                                      : m_main->cmbReplacePath;
        for (QComboBox *box : {m_main->cmbReplacePath, m_main->cmbFindPath, m_main->cmbRestorePath})
            QCOMPARE(box->currentText(), box == shown ? QString::fromStdString(t.path("dropped/")) : QString());
        QCOMPARE(m_main->cmbFindContent->currentText(), QString());  // no URL typed into a field
    }

    // A file, a remote address or a folder that is gone is no folder: the drag is not taken and
    // every box stays as it was.
    void otherDragsAreNotTaken_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("file") << "file";
        QTest::newRow("remote") << "remote";
        QTest::newRow("gone") << "gone";
        QTest::newRow("nothing") << "nothing";
    }

    void otherDragsAreNotTaken()
    {
        QFETCH(QString, what);
        TempTree t;
        // The "file" row uses this existing regular file. The "gone" path is never created, so it
        // does not exist.
        const std::string file = t.write("a.txt", "x");
        const QList<QUrl> urls = what == u"file"_qs     ? QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(file))}
                                 : what == u"remote"_qs ? QList<QUrl>{QUrl(u"sftp://host/folder"_qs)}
                                 : what == u"gone"_qs
                                     ? QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(t.path("gone")))}
                                     : QList<QUrl>{};
        // A known value lets the test see that a refused drag changed nothing.
        m_main->cmbReplacePath->setEditText(u"/kept/"_qs);
        QVERIFY(!dragAndDrop(m_main.get(), urls).accepted);
        QCOMPARE(m_main->cmbReplacePath->currentText(), u"/kept/"_qs);
    }

    void startArguments_data()
    {
        // The kind is stored as an int and compared through an int cast on both sides.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("folder");
        using K = StartRequest::Kind;
        QTest::newRow("none") << QStringList{} << int(K::Window) << "";
        QTest::newRow("folder") << QStringList{u"/data"_qs} << int(K::Window) << "/data";
        QTest::newRow("help") << QStringList{u"/data"_qs, u"--help"_qs} << int(K::Help) << "";
        QTest::newRow("short help") << QStringList{u"-h"_qs} << int(K::Help) << "";
        QTest::newRow("version") << QStringList{u"--version"_qs} << int(K::Version) << "";
        // "--" ends option parsing, so the following "--help" is taken as the folder name.
        QTest::newRow("dash folder") << QStringList{u"--"_qs, u"--help"_qs} << int(K::Window) << "--help";
        QTest::newRow("unknown option") << QStringList{u"--frobnicate"_qs} << int(K::Refused) << "";
        QTest::newRow("two folders") << QStringList{u"/a"_qs, u"/b"_qs} << int(K::Refused) << "";
    }

    void startArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, kind);
        QFETCH(QString, folder);
        std::vector<std::string> given;
        for (const QString &a : args)
            given.push_back(a.toStdString());
        const StartRequest r = ParseStartArguments(given);
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(QString::fromStdString(r.folder), folder);
        // A message is present exactly when the request is refused.
        QCOMPARE(r.message.empty(), r.kind != StartRequest::Kind::Refused);
    }

    void relativeFolderIsTakenFromTheCurrentOne()
    {
        const std::string here = std::filesystem::current_path().string();
        // "." becomes the current directory with a trailing slash. "sub/../x" is normalised to
        // here+"/x", and an absolute path is returned unchanged.
        QCOMPARE(AbsoluteFolder("."), here + "/");
        QCOMPARE(AbsoluteFolder("sub/../x"), here + "/x");
        QCOMPARE(AbsoluteFolder("/abs/olute"), std::string("/abs/olute"));
    }

    // No display at all: help and version must still print, as a window would fail to open.
    void helpAndVersionNeedNoWindow()
    {
        // The xcb platform with the display variables removed means no window could open. Help
        // must still print to stdout with status 0 and nothing on stderr.
        const Run help = runProgram({u"--help"_qs}, u"xcb"_qs);
        QCOMPARE(help.status, 0);
        QVERIFY2(help.out.startsWith(u"Usage: quandrel [OPTION]... [FOLDER]"_qs), qPrintable(help.out));
        QCOMPARE(help.err, QString());
        const Run version = runProgram({u"--version"_qs}, u"xcb"_qs);
        QCOMPARE(version.status, 0);
        QVERIFY2(version.out.startsWith(u"quandrel "_qs), qPrintable(version.out));
        // A mistake is said before any window shows.
        const Run twoFolders = runProgram({u"/a"_qs, u"/b"_qs}, u"offscreen"_qs);
        QCOMPARE(twoFolders.status, 2);
        QVERIFY2(twoFolders.err.contains(u"one folder at most"_qs), qPrintable(twoFolders.err));
    }

    void licenceIsInTheAboutPanel()
    {
        // The label is looked up by object name, so renaming it breaks this test.
        auto *line = m_main->pnlAbout->findChild<QLabel *>(u"lblLicense"_qs);
        QVERIFY(line);
        QCOMPARE(line->text(), u"许可证:GPL-3.0-or-later"_qs);
        // The label must lie inside the panel and overlap no other visible label; a failure prints
        // the overlapping label's text.
        QVERIFY(m_main->pnlAbout->rect().contains(line->geometry()));
        for (QLabel *other : m_main->pnlAbout->findChildren<QLabel *>()) {
            if (other != line && !other->isHidden())
                QVERIFY2(!other->geometry().intersects(line->geometry()), qPrintable(other->text()));
        }
    }

private:
    QTemporaryDir m_config;
    CodePage m_codePage{CodePage("UTF-8")};
    std::unique_ptr<ScriptedUiServices> m_ui;
    std::unique_ptr<TMainForm> m_main;
};

QTEST_MAIN(TestStartFolder)
#include "tst_start_folder.moc"
