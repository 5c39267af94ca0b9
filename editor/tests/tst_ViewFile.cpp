// The editor window: documents, status bar, file commands, loading and window behaviour.
#include "ViewFileFixture.h"

#include "editor/EditorText.h"
#include <QLabel>

Q_DECLARE_METATYPE(quandrel::FileEncoding)

class TestViewFile : public QObject {
    Q_OBJECT
private slots:
    void windowLayout();
    void lineCount_data();
    void lineCount();
    void caretPanels();
    void caretPanelsAfterDoubleClick();
    void caretPanelsAfterInputMethodText();
    void unsavedTextIsNeverLostWithoutAQuestion_data();
    void unsavedTextIsNeverLostWithoutAQuestion();
    void saveAsDefaultExtension_data();
    void saveAsDefaultExtension();
    void saveOnNewDocumentAsksForNameAndRewritesADeletedFile();
    void saveAsAddedExtensionConfirmsReplacing();
    void fileNamesInTheNamesCodePage();
    void typedNameFindsALegacyNamedFile();
    void closeQuestionRepeatsUntilSavedOrNo();
    void closeWithSuccessfulSaveHides();
    void openFromResults();
    void openFromResultsMissingFileDoesNothing();
    void bigFileLoadsInSteps_data();
    void bigFileLoadsInSteps();
    void encodingIsDecidedByTheWholeFile_data();
    void encodingIsDecidedByTheWholeFile();
    void openingAnotherFileWhileLoading();
    void fileThatShrinksWhileLoadingKeepsTheFormerDocument();
    void openFailureMessage();
    void saveAsFailureMessage();
    void saveErrorGoesToErrorReportAndEndsNew();
    void roundTripKeepsBytes_data();
    void roundTripKeepsBytes();
    void undecodableBytesAndNulAreShownAsByteCharacters();
    void shiftEnterIsAPlainLineBreak_data();
    void shiftEnterIsAPlainLineBreak();
    void separatorsFromTheFileStayVisible();
    void pastedSeparatorsBecomeLineBreaks();
    void resizeKeepsMinimumSize();
    void minimisingMinimisesTheApplication();
    void quittingAsksNothing();
    void fileDialogsStartInTheDocumentsFolder();
};

void TestViewFile::windowLayout()
{
    Editor e;
    QCOMPARE(e.form.windowTitle(), QStringLiteral("Quandrel - 文本编辑器"));
    const char *names[] = {"btnNew",     "btnOpen", "btnSave",    "btnSaveAs", "btnFont",
                           "btnBgColor", "btnFind", "btnReplace", "btnClose"};
    const QStringList captions = {QStringLiteral("新建"),   QStringLiteral("打开"), QStringLiteral("保存"),
                                  QStringLiteral("另存为"), QStringLiteral("字体"), QStringLiteral("背景色"),
                                  QStringLiteral("查找"),   QStringLiteral("替换"), QStringLiteral("关闭")};
    for (int i = 0; i < 9; ++i) {
        QPushButton *b = e.button(names[i]);
        QVERIFY2(b, names[i]);
        QCOMPARE(b->text(), captions[i]);
        QCOMPARE(b->geometry(), QRect(5 + 50 * i, 4, 50, 25));
        QCOMPARE(b->parentWidget()->objectName(), QStringLiteral("pnlTopLeft"));
        QCOMPARE(b->isEnabled(), i != 2);  // Save starts disabled: nothing modified
    }
    auto *chk = e.form.findChild<QCheckBox *>(QStringLiteral("chkAutoScroll"));
    QVERIFY(chk);
    QCOMPARE(chk->text(), QStringLiteral("自动滚屏"));
    QVERIFY(!chk->isChecked());
    QCOMPARE(e.text()->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(e.form.panelText(0), QString());
    QCOMPARE(e.form.panelText(1), QStringLiteral("行 0"));
    QCOMPARE(e.form.panelText(2), QStringLiteral("列 0"));
    QCOMPARE(e.form.panelText(3), QString());
    QVERIFY(!e.form.isVisible());
}

void TestViewFile::lineCount_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lines");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("one line") << QByteArray("abc") << 1;
    QTest::newRow("one line with break") << QByteArray("abc\r\n") << 1;
    QTest::newRow("two breaks only") << QByteArray("\r\n\r\n") << 2;
    QTest::newRow("lone LF and CR") << QByteArray("a\nb\rc") << 3;
    QTest::newRow("empty line inside") << QByteArray("a\r\n\r\nb\r\n") << 3;
}

void TestViewFile::lineCount()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, lines);
    Editor e;
    e.type(QStringLiteral("something typed\nbefore"));
    e.ui.messageAnswers = {Answer::No};  // give up the typed text
    e.load(bytes);
    QCOMPARE(e.form.panelText(0), QStringLiteral("文件共有%1行").arg(lines));
    QVERIFY(!e.form.isModified());
}

void TestViewFile::caretPanels()
{
    Editor e;
    e.form.show();
    e.load("ab\r\ncdef\r\n");
    // Open from results leaves the caret panels alone.
    QCOMPARE(e.form.panelText(1), QStringLiteral("行 0"));
    QTest::keyClick(e.text(), Qt::Key_Down);
    QTest::keyClick(e.text(), Qt::Key_End);
    QCOMPARE(e.form.panelText(1), QStringLiteral("行 2"));
    QCOMPARE(e.form.panelText(2), QStringLiteral("列 5"));
    // With a selection its later end counts, whichever way it was made.
    QTest::keyClick(e.text(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(e.text(), Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(e.form.panelText(2), QStringLiteral("列 5"));

    e.click("btnNew");
    QCOMPARE(e.form.panelText(0), QStringLiteral("文件共有0行"));
    QCOMPARE(e.form.panelText(1), QStringLiteral("行 0"));
    QCOMPARE(e.form.panelText(2), QStringLiteral("列 0"));
    QCOMPARE(e.form.panelText(3), QStringLiteral("文件路径:无"));
    QTest::mouseClick(e.text()->viewport(), Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(e.form.panelText(1), QStringLiteral("行 1"));
    QCOMPARE(e.form.panelText(2), QStringLiteral("列 1"));
}

void TestViewFile::caretPanelsAfterDoubleClick()
{
    // The second press of a double click is a press in the text too: the word it selects puts
    // the selection's later end at the word's end.
    Editor e;
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    e.load("xx wordy yy");
    const QRect word = e.text()->cursorRect(e.text()->document()->find(QStringLiteral("rd")));
    // As a widget receives a double click: press and release, then the double click.
    QTest::mouseClick(e.text()->viewport(), Qt::LeftButton, {}, word.center());
    QVERIFY(e.form.panelText(2) != QStringLiteral("列 9"));
    QTest::mouseDClick(e.text()->viewport(), Qt::LeftButton, {}, word.center());
    QCOMPARE(e.text()->textCursor().selectedText(), QStringLiteral("wordy"));
    QCOMPARE(e.form.panelText(1), QStringLiteral("行 1"));
    QCOMPARE(e.form.panelText(2), QStringLiteral("列 9"));
}

void TestViewFile::caretPanelsAfterInputMethodText()
{
    // Chinese is typed through an input method, which takes the keys and hands the text over in
    // one event: the panels follow it as they follow typed keys.
    Editor e;
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    e.load("ab\r\ncd");
    e.select(4, 4);
    QInputMethodEvent preedit(QStringLiteral("zhongwen"), {});
    QCoreApplication::sendEvent(e.text(), &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中文"));
    QCoreApplication::sendEvent(e.text(), &commit);
    QCOMPARE(e.plain(), QStringLiteral("ab\nc中文d"));
    QCOMPARE(e.form.panelText(1), QStringLiteral("行 2"));
    QCOMPARE(e.form.panelText(2), QStringLiteral("列 4"));
}

void TestViewFile::unsavedTextIsNeverLostWithoutAQuestion_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("answer");  // "yes, saved", "yes, save cancelled", "no", "cancel"
    QTest::addColumn<bool>("goesOn");     // the command went on: the text is replaced or given up
    const QString paths[] = {QStringLiteral("new"), QStringLiteral("open"), QStringLiteral("open from results"),
                             QStringLiteral("close"), QStringLiteral("end the program")};
    for (const QString &path : paths) {
        QTest::addRow("%s, yes, saved", qPrintable(path)) << path << QStringLiteral("yes, saved") << true;
        QTest::addRow("%s, yes, save cancelled", qPrintable(path))
            << path << QStringLiteral("yes, save cancelled") << false;
        QTest::addRow("%s, no", qPrintable(path)) << path << QStringLiteral("no") << true;
        QTest::addRow("%s, cancel", qPrintable(path)) << path << QStringLiteral("cancel") << false;
    }
}

// Every command that would replace or give up unsaved text asks first, with 是/否/取消: Yes saves
// (and a save that did not happen keeps the text), No gives the text up, Cancel keeps everything.
void TestViewFile::unsavedTextIsNeverLostWithoutAQuestion()
{
    QFETCH(QString, path);
    QFETCH(QString, answer);
    QFETCH(bool, goesOn);
    Editor e;
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    WriteBytes(e.path(QStringLiteral("other.txt")), "other");
    e.type(QStringLiteral("draft"));
    const QString saved = e.path(QStringLiteral("saved.txt"));
    e.ui.messageAnswers = {answer.startsWith(u"yes") ? Answer::Yes : answer == u"no" ? Answer::No : Answer::Cancel};
    if (answer == u"yes, saved")
        e.ui.saveAnswers = {FileChoice{saved, 1}};
    e.ui.openAnswers = {FileChoice{e.path(QStringLiteral("other.txt")), 1}};

    bool ended = false;
    if (path == u"new")
        e.click("btnNew");
    else if (path == u"open")
        e.click("btnOpen");
    else if (path == u"open from results")
        e.form.OpenFromResults(QFile::encodeName(e.path(QStringLiteral("other.txt"))));
    else if (path == u"close")
        e.click("btnClose");
    else
        ended = e.form.confirmEnd();

    const auto msgs = e.messages();
    QVERIFY(!msgs.empty());
    QCOMPARE(msgs[0].text, kQuestion);
    QCOMPARE(msgs[0].title, QStringLiteral("Quandrel"));
    QCOMPARE(msgs[0].icon, Icon::Question);
    QCOMPARE(msgs[0].buttons, quandrel::UiServices::Buttons::YesNoCancel);
    QCOMPARE(ReadBytes(saved), answer == u"yes, saved" ? QByteArray("draft") : QByteArray("<missing>"));
    if (!goesOn) {
        QCOMPARE(e.plain(), QStringLiteral("draft"));
        QVERIFY(e.form.isModified());
        QVERIFY(e.form.isVisible());
        QVERIFY(!ended);
        return;
    }
    if (path == u"new")
        QCOMPARE(e.plain(), QString());
    else if (path == u"open" || path == u"open from results")
        QCOMPARE(e.plain(), QStringLiteral("other"));
    else if (path == u"close")
        QVERIFY(!e.form.isVisible());
    else
        QVERIFY(ended);
    // Unmodified now (saved, or a new or loaded document): a second command asks nothing.
    if (path != u"close" && path != u"end the program") {
        QVERIFY(!e.form.isModified());
        const std::size_t asked = e.messages().size();
        e.click("btnNew");
        QCOMPARE(e.messages().size(), asked);
    }
}

void TestViewFile::saveAsDefaultExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("written");
    QTest::newRow("*.txt") << "notes" << 1 << "notes.txt";
    QTest::newRow("*.html") << "notes" << 2 << "notes.html";
    QTest::newRow("*.bat, the last with a suffix") << "notes" << 30 << "notes.bat";
    QTest::newRow("*.mvk") << "notes" << 31 << "notes";
    QTest::newRow("all files") << "notes" << 32 << "notes";
    QTest::newRow("typed extension kept") << "notes.htm" << 1 << "notes.htm";
    QTest::newRow("final full stop kept") << "notes." << 1 << "notes.";
    QTest::newRow("dot in a folder name only") << "sub.d/notes" << 2 << "sub.d/notes.html";
}

void TestViewFile::saveAsDefaultExtension()
{
    QFETCH(QString, typed);
    QFETCH(int, filterIndex);
    QFETCH(QString, written);
    Editor e;
    QVERIFY(QDir(e.dir.path()).mkpath(QStringLiteral("sub.d")));
    e.type(QStringLiteral("a\nb"));
    e.ui.saveAnswers = {FileChoice{e.path(typed), filterIndex}};
    e.click("btnSaveAs");

    const auto dialogs = e.ui.callsOf(QStringLiteral("saveFileDialog"));
    QCOMPARE(dialogs.size(), std::size_t(1));
    QCOMPARE(dialogs[0].title, QStringLiteral("保存文本文件"));
    QVERIFY(dialogs[0].filter.startsWith(QStringLiteral("*.txt|*.txt|*.html|*.html|")));
    QVERIFY(dialogs[0].filter.endsWith(QStringLiteral("|*.bat|*.bat|*.mvk|*.mvk|all files ( *.* )|*.*")));

    QCOMPARE(ReadBytes(e.path(written)), QByteArray("a\r\nb"));
    QCOMPARE(e.form.fileName(), e.path(written));
    QCOMPARE(e.form.panelText(3), QStringLiteral("文件路径:") + e.path(written));
    QVERIFY(!e.form.isModified());
    if (written != typed)
        QVERIFY(!QFile::exists(e.path(typed)));
}

void TestViewFile::saveOnNewDocumentAsksForNameAndRewritesADeletedFile()
{
    Editor e;
    e.type(QStringLiteral("x"));
    e.click("btnSave");  // new document: Save As
    QCOMPARE(e.ui.callsOf(QStringLiteral("saveFileDialog")).size(), std::size_t(1));
    QVERIFY(e.form.isModified());  // cancelled

    e.ui.messageAnswers = {Answer::No};
    e.load("old");
    e.type(QStringLiteral("new "));
    QVERIFY(QFile::remove(e.path(QStringLiteral("doc.txt"))));
    // A file removed since it was read is written again at its name, without a dialog.
    e.click("btnSave");
    QCOMPARE(e.ui.callsOf(QStringLiteral("saveFileDialog")).size(), std::size_t(1));
    QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), QByteArray("new old"));
    QVERIFY(!e.form.isModified());

    // Save to an existing file writes there without a dialog or a question.
    e.type(QStringLiteral("1"));
    const std::size_t calls = e.ui.calls.size();
    e.click("btnSave");
    QCOMPARE(e.ui.calls.size(), calls);
    QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), QByteArray("new 1old"));
    QVERIFY(!e.form.isModified());
}

void TestViewFile::saveAsAddedExtensionConfirmsReplacing()
{
    // A name typed in full that names an existing file is asked about once, here.
    {
        Editor e;
        WriteBytes(e.path(QStringLiteral("typed.txt")), "old");
        e.type(QStringLiteral("new"));
        e.ui.saveAnswers = {FileChoice{e.path(QStringLiteral("typed.txt")), 1}};
        e.ui.messageAnswers = {Answer::Yes};
        e.click("btnSaveAs");
        QCOMPARE(e.messages().size(), std::size_t(1));
        QVERIFY(e.messages()[0].text.endsWith(QStringLiteral("]已经存在,确定要替换吗?")));
        QCOMPARE(ReadBytes(e.path(QStringLiteral("typed.txt"))), QByteArray("new"));
    }
    // "notes" with the entry *.txt names notes.txt, which the dialog never showed as replaced.
    Editor e;
    WriteBytes(e.path(QStringLiteral("notes.txt")), "old");
    e.type(QStringLiteral("new"));
    e.ui.saveAnswers = {FileChoice{e.path(QStringLiteral("notes")), 1}, FileChoice{e.path(QStringLiteral("notes")), 1}};
    e.ui.messageAnswers = {Answer::No, Answer::Yes};
    e.click("btnSaveAs");
    QCOMPARE(e.messages().size(), std::size_t(1));
    QCOMPARE(e.messages()[0].text,
             QStringLiteral("文件[") + e.path(QStringLiteral("notes.txt")) + QStringLiteral("]已经存在,确定要替换吗?"));
    QCOMPARE(e.messages()[0].buttons, quandrel::UiServices::Buttons::YesNo);
    QCOMPARE(ReadBytes(e.path(QStringLiteral("notes.txt"))), QByteArray("old"));
    QVERIFY(e.form.isModified());
    QCOMPARE(e.form.fileName(), QString());
    e.click("btnSaveAs");
    QCOMPARE(ReadBytes(e.path(QStringLiteral("notes.txt"))), QByteArray("new"));
    QVERIFY(!e.form.isModified());
}

void TestViewFile::fileNamesInTheNamesCodePage()
{
    Editor e("GBK");
    const CodePage gbk("GBK");
    e.form.setNameCodePage(gbk);
    const QByteArray gbkName = QByteArray::fromStdString(gbk.Encode("笔记.txt").value());
    const QByteArray folder = QFile::encodeName(e.dir.path()) + '/';

    // Save As with a Chinese name writes the name's GBK bytes.
    e.type(QStringLiteral("中"));
    e.ui.saveAnswers = {FileChoice{e.path(QStringLiteral("笔记")), 1}};
    e.click("btnSaveAs");
    QVERIFY(e.messages().empty());
    QCOMPARE(QByteArray::fromStdString(e.form.filePath()), folder + gbkName);
    QVERIFY(quandrel::fs::FileExists((folder + gbkName).toStdString()));
    QVERIFY(!QFile::exists(e.path(QStringLiteral("笔记.txt"))));  // no UTF-8 name
    QCOMPARE(e.form.panelText(3), QStringLiteral("文件路径:") + e.path(QStringLiteral("笔记.txt")));

    // Open by the name as typed finds the GBK-named file.
    e.click("btnNew");
    e.ui.openAnswers = {FileChoice{e.path(QStringLiteral("笔记.txt")), 1}};
    e.click("btnOpen");
    QVERIFY(e.messages().empty());
    QCOMPARE(e.plain(), QStringLiteral("中"));
    QCOMPARE(QByteArray::fromStdString(e.form.filePath()), folder + gbkName);

    // A name GBK cannot hold is refused, in Chinese, and nothing is written.
    e.type(QStringLiteral("x"));
    e.ui.saveAnswers = {FileChoice{e.path(QStringLiteral("\U0001F600")), 1}};
    e.click("btnSaveAs");
    QCOMPARE(e.messages().size(), std::size_t(1));
    QCOMPARE(e.messages()[0].text, QStringLiteral("文件保存失败!\r错误信息:文件名含有当前编码[GBK]无法表示的字符!"));
    QVERIFY(e.form.isModified());
    const auto files =
        std::distance(std::filesystem::directory_iterator(folder.toStdString()), std::filesystem::directory_iterator());
    QCOMPARE(files, 1);
}

// On a UTF-8 desktop Qt's file dialogs do not list a file whose name is GBK bytes; typing the
// name as the editor shows it opens that file, and Save As onto it replaces it (after the one
// question), rather than making a second file with a UTF-8 name.
void TestViewFile::typedNameFindsALegacyNamedFile()
{
    Editor e("GBK");
    e.form.setNameCodePage(CodePage("UTF-8"));
    const QByteArray folder = QFile::encodeName(e.dir.path()) + '/';
    const QByteArray gbkPath = folder + "\xB1\xCA\xBC\xC7.txt";  // 笔记.txt
    // Qt cannot name such a file: the file layer writes and reads it by its bytes.
    quandrel::fs::WriteFileAtomic(gbkPath.toStdString(), "\xD6\xD0");
    QVERIFY(quandrel::fs::FileExists(gbkPath.toStdString()));

    e.ui.openAnswers = {FileChoice{e.path(QStringLiteral("笔记.txt")), 1}};
    e.click("btnOpen");
    QVERIFY(e.messages().empty());
    QCOMPARE(e.plain(), QStringLiteral("中"));
    QCOMPARE(QByteArray::fromStdString(e.form.filePath()), gbkPath);
    QCOMPARE(e.form.panelText(3), QStringLiteral("文件路径:") + e.path(QStringLiteral("笔记.txt")));

    e.type(QStringLiteral("文"));
    e.ui.saveAnswers = {FileChoice{e.path(QStringLiteral("笔记.txt")), 1}};
    e.ui.messageAnswers = {Answer::Yes};
    e.click("btnSaveAs");
    QCOMPARE(e.messages().size(), std::size_t(1));
    QVERIFY(e.messages()[0].text.endsWith(QStringLiteral("]已经存在,确定要替换吗?")));
    QCOMPARE(quandrel::fs::ReadWholeFile(gbkPath.toStdString(), 100), std::string("\xCE\xC4\xD6\xD0"));
    QVERIFY(!QFile::exists(e.path(QStringLiteral("笔记.txt"))));  // no second file with a UTF-8 name

    // A new name is still written in the names' code page.
    e.ui.saveAnswers = {FileChoice{e.path(QStringLiteral("新.txt")), 1}};
    e.click("btnSaveAs");
    QVERIFY(QFile::exists(e.path(QStringLiteral("新.txt"))));
}

void TestViewFile::closeQuestionRepeatsUntilSavedOrNo()
{
    Editor e;
    e.form.show();
    e.type(QStringLiteral("draft"));
    // Yes with a cancelled Save As twice, then No.
    e.ui.messageAnswers = {Answer::Yes, Answer::Yes, Answer::No};
    e.click("btnClose");
    const auto msgs = e.messages();
    QCOMPARE(msgs.size(), std::size_t(3));
    for (const auto &m : msgs)
        QCOMPARE(m.text, kQuestion);
    QCOMPARE(e.ui.callsOf(QStringLiteral("saveFileDialog")).size(), std::size_t(2));
    QVERIFY(!e.form.isVisible());
    QCOMPARE(e.plain(), QStringLiteral("draft"));
    QVERIFY(e.form.isModified());

    // Open from results of another file: the window shows the text it asks about, and Cancel
    // keeps it there.
    e.ui.messageAnswers = {Answer::Cancel};
    e.load("other file");
    QCOMPARE(e.messages().size(), std::size_t(4));
    QVERIFY(e.form.isVisible());
    QCOMPARE(e.plain(), QStringLiteral("draft"));
    e.ui.messageAnswers = {Answer::No};
    e.load("other file");
    QCOMPARE(e.messages().size(), std::size_t(5));
    QCOMPARE(e.plain(), QStringLiteral("other file"));

    // Unmodified: the window hides without a question, also through the window's close box.
    QVERIFY(!e.form.close());
    QVERIFY(!e.form.isVisible());
    QCOMPARE(e.messages().size(), std::size_t(5));
}

void TestViewFile::closeWithSuccessfulSaveHides()
{
    Editor e;
    e.form.show();
    e.type(QStringLiteral("keep me"));
    e.ui.messageAnswers = {Answer::Yes};
    e.ui.saveAnswers = {FileChoice{e.path(QStringLiteral("kept")), 1}};
    e.click("btnClose");
    QCOMPARE(e.messages().size(), std::size_t(1));
    QVERIFY(!e.form.isVisible());
    QCOMPARE(ReadBytes(e.path(QStringLiteral("kept.txt"))), QByteArray("keep me"));
    QVERIFY(!e.form.isModified());
}

void TestViewFile::openFromResults()
{
    Editor e;
    e.form.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    e.load("line 1\r\nline 2", QStringLiteral("Mixed Case.TXT"));
    QCOMPARE(e.plain(), QStringLiteral("line 1\nline 2"));
    QVERIFY(e.ui.calls.empty());
    QVERIFY(e.form.isVisible());
    QVERIFY(!e.form.isMaximized());
    QVERIFY(!e.form.isModified());
    QCOMPARE(e.form.fileName(), e.path(QStringLiteral("Mixed Case.TXT")));
    QCOMPARE(e.form.panelText(3), QStringLiteral("文件路径:") + e.path(QStringLiteral("Mixed Case.TXT")));
    // The panel cuts a long path at the bar's end; its tooltip holds the whole path.
    QCOMPARE(e.form.findChild<QLabel *>(QStringLiteral("stbPanel3"))->toolTip(),
             e.path(QStringLiteral("Mixed Case.TXT")));
    QCOMPARE(e.form.panelText(0), QStringLiteral("文件共有2行"));
}

void TestViewFile::bigFileLoadsInSteps_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("line");  // repeated; ends with a line break
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("fileBytes");  // about
    QTest::newRow("UTF-8, CR LF") << QByteArray("UTF-8") << QByteArray("line \xE4\xB8\xAD\r\n")
                                  << QStringLiteral("line 中\n") << 4 * 1024 * 1024;
    QTest::newRow("GBK, LF") << QByteArray("GBK") << QByteArray("\xD6\xD0\xCE\xC4 text\n")
                             << QStringLiteral("中文 text\n") << 4 * 1024 * 1024;
    // Lines longer than the pieces the file is read in; only three of them, as laying out such
    // lines is slow under the sanitizers.
    QTest::newRow("UTF-8, long lines") << QByteArray("UTF-8") << QByteArray(300 * 1000, 'x') + "\xE4\xB8\xAD\r\n"
                                       << QString(300 * 1000, u'x') + QStringLiteral("中\n") << 1024 * 1024;
}

void TestViewFile::bigFileLoadsInSteps()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);
    QFETCH(int, fileBytes);
    Editor e(codePage.constData());
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    const int lines = fileBytes / int(line.size());
    LoadWatch watch(e.form);
    QVERIFY(watch.loader);
    e.load(line.repeated(lines));
    // The first page is in, from the first step; the rest follows in later steps while the window
    // answers, and nothing can change the text until it is all in.
    QVERIFY(e.form.isLoading());
    QCOMPARE(watch.percents.size(), 1);
    QCOMPARE(watch.finished, 0);
    QVERIFY(e.text()->document()->blockCount() > 1);
    QVERIFY(e.text()->document()->blockCount() < lines);
    auto *progress = e.form.findChild<QProgressBar *>(QStringLiteral("pbrLoad"));
    QVERIFY(progress && progress->isVisible());
    QCOMPARE(progress->value(), watch.percents.first());
    QVERIFY(e.text()->isReadOnly());
    QVERIFY(!e.button("btnNew")->isEnabled());
    QVERIFY(!e.form.isModified());
    // Replace All pressed in a dialog left open does not change the half-loaded text: it runs
    // once the whole text is in.
    auto *rdg = e.form.replaceDialog();
    rdg->findEdit()->setText(QStringLiteral("text"));
    rdg->replaceEdit()->setText(QStringLiteral("TEXT"));
    QTest::mouseClick(rdg->replaceAllButton(), Qt::LeftButton);
    QVERIFY(!e.plain().contains(QStringLiteral("TEXT")));
    e.form.grab().save(QDir::temp().filePath(QStringLiteral("quandrel-editor-loading.png")));
    QUANDREL_TRY_VERIFY(!e.form.isLoading());
    // As many steps as the size tells, whatever the machine's speed; the first ends with the
    // first line that the pieces it reads complete.
    const qint64 piece = qint64(quandrel::kLoadPieceBytes);
    QCOMPARE(watch.percents, ExpectedPercents(qint64(lines) * line.size(), (line.size() + piece - 1) / piece));
    QCOMPARE(watch.finished, 1);
    QCOMPARE(watch.stepWithoutEvents(), -1);

    const QString loaded = shown.repeated(lines);
    const QString replaced = QString(loaded).replace(QStringLiteral("text"), QStringLiteral("TEXT"));
    const bool changed = replaced != loaded;
    QUANDREL_TRY_VERIFY(e.plain() == replaced);
    QVERIFY(!progress->isVisible());
    QVERIFY(!e.text()->isReadOnly());
    // The loaded text is in a document of its own, laid out as the text area's first one.
    QCOMPARE(e.text()->document()->defaultTextOption().wrapMode(), QTextOption::NoWrap);
    QCOMPARE(e.text()->document()->defaultFont(), e.text()->font());
    QCOMPARE(e.form.panelText(0), QStringLiteral("文件共有%1行").arg(lines));
    QCOMPARE(e.form.panelText(1), QStringLiteral("行 0"));
    // The load is not an edit; the replacement is, one undo step.
    QCOMPARE(e.form.isModified(), changed);
    QCOMPARE(e.text()->document()->isUndoAvailable(), changed);
    if (!changed)
        QCOMPARE(e.text()->textCursor().position(), 0);
    e.type(QStringLiteral("x"));
    QVERIFY(e.form.isModified());
}

void TestViewFile::encodingIsDecidedByTheWholeFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quandrel::FileEncoding>("encoding");
    QTest::addColumn<QString>("lastLine");
    // "中é ab" in UTF-8: megabytes of it put two- and three-byte characters across the ends of
    // the pieces the file is read in.
    const QByteArray utf8 = QByteArray("\xE4\xB8\xAD\xC3\xA9 ab\r\n").repeated(400 * 1000);
    QTest::newRow("UTF-8 throughout") << utf8 + "\xE5\xB0\xBE" << quandrel::FileEncoding::Utf8 << QStringLiteral("尾");
    // Read as GBK, the UTF-8 text before would leave far more bytes undecoded than these: UTF-8,
    // with each of them shown as the character that stands for its byte.
    const auto bytesShown = [](std::initializer_list<int> bytes) {
        QString shown;
        for (int b : bytes)
            shown += QChar(0xF700 + b);
        return shown;
    };
    QTest::newRow("UTF-8 for megabytes, then a GBK line")
        << utf8 + "\xD6\xD0\xCE\xC4" << quandrel::FileEncoding::Utf8 << bytesShown({0xD6, 0xD0, 0xCE, 0xC4});
    QTest::newRow("UTF-8 up to a cut-short last character")
        << utf8 + "\xE4\xB8" << quandrel::FileEncoding::Utf8 << bytesShown({0xE4, 0xB8});
    QTest::newRow("GBK for megabytes, then a stray byte")
        << QByteArray("\xD6\xD0\xCE\xC4\r\n").repeated(400 * 1000) + "\xFF" << quandrel::FileEncoding::Legacy
        << bytesShown({0xFF});
}

void TestViewFile::encodingIsDecidedByTheWholeFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quandrel::FileEncoding, encoding);
    QFETCH(QString, lastLine);
    Editor e("GBK");
    LoadWatch watch(e.form);
    e.load(bytes);
    QUANDREL_TRY_VERIFY(!e.form.isLoading());
    QCOMPARE(watch.percents, ExpectedPercents(bytes.size()));
    QCOMPARE(watch.finished, 1);
    QCOMPARE(watch.stepWithoutEvents(), -1);
    QCOMPARE(e.form.encoding(), encoding);
    const CodePage page(encoding == quandrel::FileEncoding::Utf8 ? "UTF-8" : "GBK");
    // The whole text, every line in the one code page, as if read in one piece.
    const std::string all(bytes.constData(), std::size_t(bytes.size()));
    QVERIFY(e.plain() == quandrel::BytesToEditorText(all, page));
    QCOMPARE(e.text()->document()->lastBlock().text(), lastLine);
    QCOMPARE(e.form.panelText(0), QStringLiteral("文件共有%1行").arg(400 * 1000 + 1));
    QVERIFY(!e.form.isModified());
    e.ui.saveAnswers = {FileChoice{e.path(QStringLiteral("copy.txt")), 1}};
    e.click("btnSaveAs");
    QVERIFY(ReadBytes(e.path(QStringLiteral("copy.txt"))) == bytes);
}

void TestViewFile::openingAnotherFileWhileLoading()
{
    Editor e("GBK");
    const QByteArray first = QByteArray("first file line\r\n").repeated(300 * 1000);
    const QByteArray second = QByteArray("\xD6\xD0\xCE\xC4 second\r\n").repeated(250 * 1000);
    LoadWatch watch(e.form);
    e.load(first, QStringLiteral("first.txt"));
    QVERIFY(e.form.isLoading());
    // The results window opens another file before the first is in.
    e.load(second, QStringLiteral("second.txt"));
    QVERIFY(e.form.isLoading());
    QUANDREL_TRY_VERIFY(!e.form.isLoading());
    // The first file's load stopped after its first step; the second ran all of its steps.
    const QList<int> steps = ExpectedPercents(first.size()).first(1) + ExpectedPercents(second.size());
    QCOMPARE(watch.percents, steps);
    QCOMPARE(watch.finished, 1);
    // Nothing of the first load comes round later, should a step of it still be due.
    QUANDREL_RUN_QUEUED_EVENTS();
    QCOMPARE(watch.percents, steps);
    QCOMPARE(watch.finished, 1);

    QVERIFY(e.plain() == QStringLiteral("中文 second\n").repeated(250 * 1000));
    QCOMPARE(e.form.encoding(), quandrel::FileEncoding::Legacy);
    QCOMPARE(e.form.fileName(), e.path(QStringLiteral("second.txt")));
    QCOMPARE(e.form.panelText(0), QStringLiteral("文件共有%1行").arg(250 * 1000));
    QVERIFY(!e.form.isModified());
    QVERIFY(!e.text()->isReadOnly());
    QVERIFY(!e.text()->document()->isUndoAvailable());
    QVERIFY(e.ui.calls.empty());
    e.form.btnSaveClick();  // not modified: writes nothing, but a save must keep the bytes
    e.ui.saveAnswers = {FileChoice{e.path(QStringLiteral("copy.txt")), 1}};
    e.click("btnSaveAs");
    QVERIFY(ReadBytes(e.path(QStringLiteral("copy.txt"))) == second);
}

void TestViewFile::fileThatShrinksWhileLoadingKeepsTheFormerDocument()
{
    Editor e;
    e.load("the former document", QStringLiteral("former.txt"));
    e.type(QStringLiteral("edited "));
    e.ui.messageAnswers = {Answer::No};  // give up the edit for the next file
    LoadWatch watch(e.form);
    e.load(QByteArray("a line of the file\r\n").repeated(400 * 1000));
    QVERIFY(e.form.isLoading());
    QCOMPARE(e.form.fileName(), e.path(QStringLiteral("doc.txt")));
    // Another program cuts the file short after the first page.
    QVERIFY(QFile::resize(e.path(QStringLiteral("doc.txt")), 1000));
    QUANDREL_TRY_VERIFY(!e.form.isLoading());
    // The second step's first read found the file short.
    QCOMPARE(watch.percents.size(), 1);
    QCOMPARE(watch.failed, 1);
    QCOMPARE(watch.finished, 0);

    // Open from results has no handler of its own: the error report, with the stop icon.
    const auto msgs = e.messages();
    QCOMPARE(msgs.size(), std::size_t(2));
    QCOMPARE(msgs[1].text, QStringLiteral("Cannot open file \"") + e.path(QStringLiteral("doc.txt")) +
                               QStringLiteral("\". The file shrank while it was read."));
    QCOMPARE(msgs[1].icon, Icon::Stop);
    // What was read is not the file: the document it was to replace is back, as it was.
    QCOMPARE(e.plain(), QStringLiteral("edited the former document"));
    QCOMPARE(e.form.fileName(), e.path(QStringLiteral("former.txt")));
    QCOMPARE(e.form.panelText(3), QStringLiteral("文件路径:") + e.path(QStringLiteral("former.txt")));
    QCOMPARE(e.form.panelText(0), QStringLiteral("文件共有1行"));
    QVERIFY(e.form.isModified());
    QVERIFY(!e.text()->isReadOnly());
    QVERIFY(e.button("btnNew")->isEnabled());
    QVERIFY(!e.form.findChild<QProgressBar *>(QStringLiteral("pbrLoad"))->isVisible());
    // Its own edits can still be undone, and Save writes it to its own file.
    QVERIFY(e.text()->document()->isUndoAvailable());
    e.click("btnSave");
    QCOMPARE(ReadBytes(e.path(QStringLiteral("former.txt"))), QByteArray("edited the former document"));
}

void TestViewFile::openFromResultsMissingFileDoesNothing()
{
    Editor e;
    e.type(QStringLiteral("kept"));
    e.form.OpenFromResults(QFile::encodeName(e.path(QStringLiteral("gone.txt"))));
    e.form.OpenFromResults(QByteArray());
    // A folder is not a file either.
    e.form.OpenFromResults(QFile::encodeName(e.dir.path()));
    QVERIFY(!e.form.isVisible());
    QVERIFY(e.ui.calls.empty());
    QCOMPARE(e.plain(), QStringLiteral("kept"));
    QVERIFY(e.form.isModified());
}

void TestViewFile::openFailureMessage()
{
    Editor e;
    e.load("original");
    e.type(QStringLiteral("edited "));
    const QString missing = e.path(QStringLiteral("missing.txt"));
    e.ui.messageAnswers = {Answer::No};  // do not save first
    e.ui.openAnswers = {FileChoice{missing, 1}};
    e.click("btnOpen");
    const auto opens = e.ui.callsOf(QStringLiteral("openFileDialog"));
    QCOMPARE(opens.size(), std::size_t(1));
    QCOMPARE(opens[0].title, QStringLiteral("请选择文本文件"));
    QVERIFY(opens[0].filter.startsWith(QStringLiteral("*.txt|*.txt|")));
    const auto msgs = e.messages();
    QCOMPARE(msgs.size(), std::size_t(2));
    QCOMPARE(msgs[1].text, QStringLiteral("文件打开失败!\r错误信息:Cannot open file \"") + missing +
                               QStringLiteral("\". No such file or directory"));
    QCOMPARE(msgs[1].icon, Icon::Information);
    QCOMPARE(msgs[1].title, QStringLiteral("Quandrel"));
    QCOMPARE(e.plain(), QStringLiteral("edited original"));
    QVERIFY(e.form.isModified());
    QCOMPARE(e.form.fileName(), e.path(QStringLiteral("doc.txt")));

    // A good file then opens, replacing the text.
    WriteBytes(e.path(QStringLiteral("b.txt")), "bbb");
    e.ui.messageAnswers = {Answer::No};
    e.ui.openAnswers = {FileChoice{e.path(QStringLiteral("b.txt")), 1}};
    e.click("btnOpen");
    QCOMPARE(e.plain(), QStringLiteral("bbb"));
    QVERIFY(!e.form.isModified());
    QCOMPARE(e.form.panelText(3), QStringLiteral("文件路径:") + e.path(QStringLiteral("b.txt")));
}

void TestViewFile::saveAsFailureMessage()
{
    Editor e;
    e.load("text");
    e.type(QStringLiteral("more "));
    const QString bad = e.path(QStringLiteral("no-such-folder/x.txt"));
    e.ui.saveAnswers = {FileChoice{bad, 1}};
    e.click("btnSaveAs");
    const auto msgs = e.messages();
    QCOMPARE(msgs.size(), std::size_t(1));
    QVERIFY2(msgs[0].text.startsWith(QStringLiteral("文件保存失败!\r错误信息:Cannot create file \"") + bad +
                                     QStringLiteral("\". ")),
             qPrintable(msgs[0].text));
    QCOMPARE(msgs[0].icon, Icon::Information);
    QVERIFY(e.form.isModified());
    QCOMPARE(e.form.fileName(), e.path(QStringLiteral("doc.txt")));
    QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), QByteArray("text"));
}

void TestViewFile::saveErrorGoesToErrorReportAndEndsNew()
{
    // A character that GBK cannot store makes writing the existing file fail.
    Editor e("GBK");
    e.load("\xD6\xD0");  // 中
    e.type(QString(QChar(0x00E9)) + QStringLiteral("\U0001F600"));
    e.ui.messageAnswers = {Answer::Yes};
    e.click("btnNew");
    const auto msgs = e.messages();
    QCOMPARE(msgs.size(), std::size_t(2));
    QCOMPARE(msgs[1].icon, Icon::Stop);
    QCOMPARE(msgs[1].title, QStringLiteral("Quandrel"));
    QVERIFY(msgs[1].text.endsWith(u'.'));
    QVERIFY(msgs[1].text.contains(QStringLiteral("GBK")));
    // New ended: the document is still there, modified, and the file untouched.
    QVERIFY(e.plain().endsWith(QStringLiteral("中")));
    QVERIFY(e.form.isModified());
    QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), QByteArray("\xD6\xD0"));
}

void TestViewFile::roundTripKeepsBytes_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("saved");
    const QByteArray gbk("GBK"), utf8("UTF-8");
    QTest::newRow("GBK text, CR LF") << gbk << QByteArray("\xD6\xD0\xCE\xC4\r\nab\r\n")
                                     << QByteArray("\xD6\xD0\xCE\xC4\r\nab\r\n");
    QTest::newRow("GBK 0x80 and 0xFF") << gbk << QByteArray("a\x80 b\xFF\r\n\xFF\x80")
                                       << QByteArray("a\x80 b\xFF\r\n\xFF\x80");
    QTest::newRow("GBK lone lead byte at end") << gbk << QByteArray("\xD6\xD0\xD6") << QByteArray("\xD6\xD0\xD6");
    QTest::newRow("GBK lead byte before line end")
        << gbk << QByteArray("\xD6\r\n\xD6\n") << QByteArray("\xD6\r\n\xD6\r\n");
    QTest::newRow("GBK NUL bytes") << gbk << QByteArray("a\0b\r\n\0", 6) << QByteArray("a\0b\r\n\0", 6);
    QTest::newRow("lone LF and CR become CR LF")
        << gbk << QByteArray("a\nb\rc\r\nd\r") << QByteArray("a\r\nb\r\nc\r\nd\r\n");
    QTest::newRow("CR CR LF") << utf8 << QByteArray("a\r\r\nb") << QByteArray("a\r\n\r\nb");
    QTest::newRow("UTF-8 invalid sequences")
        << utf8 << QByteArray("\xC3\x28 \xE4\xB8 \xED\xA0\x80 \xF8\x88\x80\x80\x80 \xFF")
        << QByteArray("\xC3\x28 \xE4\xB8 \xED\xA0\x80 \xF8\x88\x80\x80\x80 \xFF");
    QTest::newRow("UTF-8 byte-order mark")
        << utf8 << QByteArray("\xEF\xBB\xBFhi\r\n") << QByteArray("\xEF\xBB\xBFhi\r\n");
    QTest::newRow("UTF-8 private-use U+F700 and U+F7FF")
        << utf8 << QByteArray("\xEF\x9C\x80\xEF\x9F\xBF") << QByteArray("\xEF\x9C\x80\xEF\x9F\xBF");
    QTest::newRow("UTF-8 separators and frame marks") << utf8
                                                      << QByteArray("a\xE2\x80\xA9"
                                                                    "b\xE2\x80\xA8"
                                                                    "c\xEF\xB7\x90\xEF\xB7\x91\xC2\xA0")
                                                      << QByteArray("a\xE2\x80\xA9"
                                                                    "b\xE2\x80\xA8"
                                                                    "c\xEF\xB7\x90\xEF\xB7\x91\xC2\xA0");
    QTest::newRow("UTF-8 NUL and controls")
        << utf8 << QByteArray("\0\x01\t\x0B\x0C\x1F", 6) << QByteArray("\0\x01\t\x0B\x0C\x1F", 6);
}

void TestViewFile::roundTripKeepsBytes()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, saved);
    Editor e(codePage.constData());
    // Every line break saved as CR LF ("保留原换行符" unticked); the kept styles: tst_ViewFileLineEnds.
    e.form.setKeepLineEndsSource([] { return false; });
    e.load(bytes);
    QVERIFY(!e.form.isModified());
    // Save As to a new name, and Save onto the file itself.
    e.ui.saveAnswers = {FileChoice{e.path(QStringLiteral("copy.txt")), 1}};
    e.click("btnSaveAs");
    QCOMPARE(ReadBytes(e.path(QStringLiteral("copy.txt"))), saved);
    e.load(bytes);
    e.form.btnSaveClick();
    QVERIFY(e.messages().empty());
    QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), saved);
}

void TestViewFile::undecodableBytesAndNulAreShownAsByteCharacters()
{
    Editor e("GBK");
    e.load(QByteArray("\xD6\xD0\xFF\0z", 5));
    QCOMPARE(e.plain(), QStringLiteral("中") + QChar(0xF7FF) + QChar(0xF700) + QStringLiteral("z"));
    QCOMPARE(e.form.panelText(0), QStringLiteral("文件共有1行"));
}

void TestViewFile::shiftEnterIsAPlainLineBreak_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("GBK") << QByteArray("GBK") << QByteArray("\xD6\xD0") << QByteArray("a\r\nb\xD6\xD0");
    QTest::newRow("UTF-8") << QByteArray("UTF-8") << QByteArray("\xE4\xB8\xAD") << QByteArray("a\r\nb\xE4\xB8\xAD");
}

void TestViewFile::shiftEnterIsAPlainLineBreak()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, saved);
    Editor e(codePage.constData());
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    e.load(original);
    e.text()->setFocus();
    QTest::keyClick(e.text(), Qt::Key_A);
    QTest::keyClick(e.text(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(e.text(), Qt::Key_B);
    QVERIFY(!e.text()->document()->toRawText().contains(QChar(0x2028)));
    QCOMPARE(e.text()->document()->blockCount(), 2);
    QCOMPARE(e.form.panelText(0), QStringLiteral("文件共有2行"));
    QCOMPARE(e.form.panelText(1), QStringLiteral("行 2"));
    // Plain Save writes it, in the file's own encoding, with CR LF.
    e.click("btnSave");
    QVERIFY(e.messages().empty());
    QVERIFY(!e.form.isModified());
    QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), saved);
}

void TestViewFile::separatorsFromTheFileStayVisible()
{
    Editor e;
    e.form.resize(650, 300);
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    const QByteArray bytes("one\xE2\x80\xA8two\xE2\x80\xA9three\r\n");
    e.load(bytes);
    // One line, holding one character for each separator, neither of them a line break.
    QCOMPARE(e.form.panelText(0), QStringLiteral("文件共有1行"));
    const QString raw = e.text()->document()->toRawText();
    QVERIFY(!raw.contains(QChar(0x2028)));
    QCOMPARE(e.plain().size(), QStringLiteral("onetwothree").size() + 3);
    QCOMPARE(e.text()->document()->firstBlock().layout()->lineCount(), 1);
    e.form.grab().save(QDir::temp().filePath(QStringLiteral("quandrel-editor-separators.png")));
    e.form.btnSaveClick();
    QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), bytes);
}

void TestViewFile::pastedSeparatorsBecomeLineBreaks()
{
    Editor e;
    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029) + QStringLiteral("c"));
    QGuiApplication::clipboard()->setMimeData(mime);
    e.text()->paste();
    QCOMPARE(e.text()->document()->blockCount(), 3);
    QCOMPARE(e.plain(), QStringLiteral("a\nb\nc"));
}

void TestViewFile::resizeKeepsMinimumSize()
{
    // Start and minimum sizes are those of the window with its frame (offscreen windows have one
    // too).
    Editor e;
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    const QMargins frame = e.form.windowHandle()->frameMargins();
    QUANDREL_TRY_COMPARE(e.form.frameGeometry().size(), QSize(650, 500));
    QCOMPARE(e.form.size(), QSize(650 - frame.left() - frame.right(), 500 - frame.top() - frame.bottom()));
    e.form.resize(100, 100);
    QUANDREL_TRY_COMPARE(e.form.frameGeometry().size(), QSize(650, 300));
    e.form.resize(800, 600);
    QUANDREL_TRY_COMPARE(e.form.size(), QSize(800, 600));
}

void TestViewFile::minimisingMinimisesTheApplication()
{
    Editor e;
    QWidget other;
    other.show();
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    e.form.showMinimized();
    QUANDREL_TRY_VERIFY(other.isMinimized());
    QVERIFY(e.form.isMinimized());
}

void TestViewFile::quittingAsksNothing()
{
    Editor e;
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    e.type(QStringLiteral("unsaved"));
    // What QCoreApplication::quit delivers: Qt closes every window and gives up if one refuses.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    QVERIFY(!e.form.isVisible());
    QVERIFY(e.ui.calls.empty());

    // Afterwards a close request asks again: the quit is over once the events it queued have run.
    e.form.show();
    QUANDREL_RUN_QUEUED_EVENTS();
    e.ui.messageAnswers = {Answer::No};
    e.click("btnClose");
    QCOMPARE(e.messages().size(), std::size_t(1));
    QVERIFY(!e.form.isVisible());
}

// Open and Save As start in the document's folder, and in the home folder when there is no
// document (never in the process's working folder).
void TestViewFile::fileDialogsStartInTheDocumentsFolder()
{
    Editor e;
    QVERIFY(QDir(e.dir.path()).mkpath(QStringLiteral("sub")));
    e.click("btnOpen");
    e.click("btnSaveAs");
    e.load("text", QStringLiteral("sub/doc.txt"));
    e.click("btnOpen");
    e.click("btnSaveAs");
    const auto opens = e.ui.callsOf(QStringLiteral("openFileDialog"));
    const auto saves = e.ui.callsOf(QStringLiteral("saveFileDialog"));
    QCOMPARE(opens.size(), std::size_t(2));
    QCOMPARE(saves.size(), std::size_t(2));
    QCOMPARE(opens[0].startFolder, QDir::homePath());
    QCOMPARE(saves[0].startFolder, QDir::homePath());
    QCOMPARE(opens[1].startFolder, e.path(QStringLiteral("sub")));
    QCOMPARE(saves[1].startFolder, e.path(QStringLiteral("sub")));
}

QTEST_MAIN(TestViewFile)
#include "tst_ViewFile.moc"
