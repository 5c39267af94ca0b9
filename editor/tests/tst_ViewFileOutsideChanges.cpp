// The editor and another program's changes to its file: looked at when the window gets the focus
// and before each save. Real files changed the ways other programs change them (rewritten in
// place, replaced by a rename as a job or another editor does, removed).
#include <cstdio>

#include "ViewFileFixture.h"

namespace {

const QString kReloadQuestion = QStringLiteral("文件已被其他程序修改,是否重新载入?");
const QString kSaveQuestion = QStringLiteral("文件已被其他程序修改,仍要保存吗?");

// Another program changes the file: in place, or a new file renamed over it.
void ChangeOutside(const QString &path, const QByteArray &bytes, bool byRename)
{
    if (!byRename) {
        WriteBytes(path, bytes);
        return;
    }
    const QString temporary = path + QStringLiteral(".new");
    WriteBytes(temporary, bytes);
    QVERIFY(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0);
}

// The window loses the focus to another one and gets it back, as when the user switches away
// to the other program and back.
void SwitchAwayAndBack(QWidget &editor, QWidget &other)
{
    other.show();
    other.activateWindow();
    QUANDREL_TRY_VERIFY(other.isActiveWindow());
    editor.activateWindow();
    QUANDREL_TRY_VERIFY(editor.isActiveWindow());
    // The check runs from the event loop once the activation is through.
    QCoreApplication::processEvents();
}

}  // namespace

class TestViewFileOutsideChanges : public QObject {
    Q_OBJECT
private slots:
    void changeNoticedOnFocus_data();
    void changeNoticedOnFocus();
    void removedFileIsSaidAndSaveWritesItAgain();
    void saveAsksBeforeWritingOverAChange_data();
    void saveAsksBeforeWritingOverAChange();
    void ownSavesAreNotOutsideChanges();
};

void TestViewFileOutsideChanges::changeNoticedOnFocus_data()
{
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("byRename");
    QTest::addColumn<int>("answer");  // to the reload question; -1: none asked
    QTest::addColumn<bool>("reloaded");
    QTest::newRow("unmodified, rewritten in place: read again in silence") << false << false << -1 << true;
    QTest::newRow("unmodified, replaced by a rename (a job)") << false << true << -1 << true;
    QTest::newRow("modified, reload") << true << false << int(Answer::Yes) << true;
    QTest::newRow("modified, keep") << true << true << int(Answer::No) << false;
}

void TestViewFileOutsideChanges::changeNoticedOnFocus()
{
    QFETCH(bool, modified);
    QFETCH(bool, byRename);
    QFETCH(int, answer);
    QFETCH(bool, reloaded);
    Editor e;
    QWidget other;
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    e.load("line one\r\n");
    e.select(5, 5);  // the caret after "line "
    if (modified)
        e.type(QStringLiteral("mine "));
    const QString text = e.plain();
    // Nothing changed: switching away and back asks nothing and reads nothing.
    SwitchAwayAndBack(e.form, other);
    QVERIFY(e.ui.calls.empty());

    ChangeOutside(e.path(QStringLiteral("doc.txt")), "line one\r\nline two appended\r\n", byRename);
    if (answer >= 0)
        e.ui.messageAnswers = {Answer(answer)};
    SwitchAwayAndBack(e.form, other);
    if (answer < 0) {
        QUANDREL_TRY_COMPARE(e.plain(), QStringLiteral("line one\nline two appended\n"));
        QVERIFY(e.ui.calls.empty());
        // Read again, the text keeps the caret where it was.
        QUANDREL_TRY_COMPARE(e.text()->textCursor().position(), 5);
    } else {
        QUANDREL_TRY_COMPARE(e.messages().size(), std::size_t(1));
        QCOMPARE(e.messages()[0].text, kReloadQuestion);
        QCOMPARE(e.messages()[0].buttons, quandrel::UiServices::Buttons::YesNo);
    }
    QCOMPARE(e.plain(), reloaded ? QStringLiteral("line one\nline two appended\n") : text);
    QCOMPARE(e.form.isModified(), !reloaded);
    QCOMPARE(e.form.panelText(0), QStringLiteral("文件共有%1行").arg(reloaded ? 2 : 1));
    QCOMPARE(e.form.fileName(), e.path(QStringLiteral("doc.txt")));

    // The same change is not asked about again on every focus.
    const std::size_t asked = e.ui.calls.size();
    SwitchAwayAndBack(e.form, other);
    QCOMPARE(e.ui.calls.size(), asked);
    if (reloaded) {
        // What was read again is the document now: a save asks nothing.
        e.select(0, 0);
        e.type(QStringLiteral("x"));
        e.click("btnSave");
        QCOMPARE(e.ui.calls.size(), asked);
        QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), QByteArray("xline one\r\nline two appended\r\n"));
    }
}

void TestViewFileOutsideChanges::removedFileIsSaidAndSaveWritesItAgain()
{
    Editor e;
    QWidget other;
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    e.load("keep me\r\n");
    QVERIFY(QFile::remove(e.path(QStringLiteral("doc.txt"))));
    SwitchAwayAndBack(e.form, other);
    QUANDREL_TRY_COMPARE(e.messages().size(), std::size_t(1));
    QVERIFY(e.messages()[0].text.contains(e.path(QStringLiteral("doc.txt"))));
    QVERIFY(e.messages()[0].text.contains(QStringLiteral("删除")));
    QCOMPARE(e.messages()[0].icon, Icon::Warning);
    // The text is only in the editor now: unsaved, so that neither closing nor another file
    // gives it up in silence.
    QCOMPARE(e.plain(), QStringLiteral("keep me\n"));
    QVERIFY(e.form.isModified());
    SwitchAwayAndBack(e.form, other);
    QCOMPARE(e.messages().size(), std::size_t(1));
    e.click("btnSave");
    QVERIFY(e.ui.callsOf(QStringLiteral("saveFileDialog")).empty());
    QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), QByteArray("keep me\r\n"));
    QVERIFY(!e.form.isModified());
    QCOMPARE(e.messages().size(), std::size_t(1));
}

void TestViewFileOutsideChanges::saveAsksBeforeWritingOverAChange_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("onDisk");
    QTest::newRow("yes: written over") << int(Answer::Yes) << QByteArray("mine original\r\n");
    QTest::newRow("no: the other program's text stays") << int(Answer::No) << QByteArray("theirs\r\n");
}

// The change comes while the editor keeps the focus (a job, a script): Save notices it.
void TestViewFileOutsideChanges::saveAsksBeforeWritingOverAChange()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, onDisk);
    Editor e;
    e.load("original\r\n");
    e.type(QStringLiteral("mine "));
    ChangeOutside(e.path(QStringLiteral("doc.txt")), "theirs\r\n", true);
    e.ui.messageAnswers = {Answer(answer)};
    e.click("btnSave");
    QCOMPARE(e.messages().size(), std::size_t(1));
    QCOMPARE(e.messages()[0].text, kSaveQuestion);
    QCOMPARE(e.messages()[0].icon, Icon::Question);
    QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), onDisk);
    QCOMPARE(e.form.isModified(), Answer(answer) != Answer::Yes);
    QCOMPARE(e.plain(), QStringLiteral("mine original\n"));
    // Closing after a refused save still asks about the text, and the save asks again.
    if (Answer(answer) == Answer::No) {
        e.ui.messageAnswers = {Answer::Yes, Answer::No, Answer::Cancel};
        e.click("btnClose");
        QCOMPARE(e.messages().size(), std::size_t(4));
        QCOMPARE(e.messages()[1].text, kQuestion);
        QCOMPARE(e.messages()[2].text, kSaveQuestion);
        QCOMPARE(e.messages()[3].text, kQuestion);
        QVERIFY(e.form.isModified());
        QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), onDisk);
    }
}

void TestViewFileOutsideChanges::ownSavesAreNotOutsideChanges()
{
    // Saves of all kinds, each followed by a focus change, never ask.
    Editor e;
    QWidget other;
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    e.load("a\r\n");
    e.type(QStringLiteral("1"));
    e.click("btnSave");
    SwitchAwayAndBack(e.form, other);
    e.type(QStringLiteral("2"));
    e.ui.saveAnswers = {FileChoice{e.path(QStringLiteral("copy.txt")), 1}};
    e.click("btnSaveAs");
    SwitchAwayAndBack(e.form, other);
    e.type(QStringLiteral("3"));
    e.click("btnSave");
    SwitchAwayAndBack(e.form, other);
    QVERIFY(e.messages().empty());
    QCOMPARE(ReadBytes(e.path(QStringLiteral("copy.txt"))), QByteArray("123a\r\n"));
    QCOMPARE(e.plain(), QStringLiteral("123a\n"));
}

QTEST_MAIN(TestViewFileOutsideChanges)
#include "tst_ViewFileOutsideChanges.moc"
