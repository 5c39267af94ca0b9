// The editor reads and writes each file in its own encoding: detection on open, byte-identical
// saves, the encoding button (reopen in, save in the other encoding), new documents in the
// locale's code set,
// characters the encoding cannot store, and legacy file names. Real files in a TempTree; the
// legacy code page is GBK.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>
#include <clocale>
#include <cstdio>

#include "QtWaits.h"
#include "TempTree.h"
#include "editor/U_ViewFile.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"
#include "platform/qt/ScriptedUiServices.h"

using quandrel::ScriptedUiServices;
using quandrel::TfrmViewFile;
using quandrel::test::kWaitMs;
using quandrel::test::TempTree;
using Answer = quandrel::UiServices::Answer;
using Buttons = quandrel::UiServices::Buttons;
using Icon = quandrel::UiServices::Icon;
using FileChoice = quandrel::UiServices::FileChoice;

namespace {

// "中文", CR LF, "乤" (81 61: its second byte is the letter a), CR LF; in GBK and in UTF-8.
const QByteArray kGbkText("\xD6\xD0\xCE\xC4\r\n\x81\x61\r\n");
const QByteArray kUtf8Text("\xE4\xB8\xAD\xE6\x96\x87\r\n\xE4\xB9\xA4\r\n");
const QString kShownText = QStringLiteral("中文\n乤\n");

QByteArray Bytes(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }
std::string Std(const QByteArray &b) { return std::string(b.constData(), std::size_t(b.size())); }

// One editor whose legacy code page is GBK, over a temporary folder.
struct Editor {
    Editor() : form(ui, quandrel::Encodings(quandrel::CodePage("GBK"))) { }

    // Writes the file and opens it the way the results window does.
    std::string load(const QByteArray &bytes, const std::string &name = "doc.txt")
    {
        const std::string path = tree.write(name, Std(bytes));
        form.OpenFromResults(Bytes(path));
        return path;
    }
    QByteArray read(const std::string &name = "doc.txt") const { return Bytes(tree.read(name)); }
    QString path(const std::string &name) const { return QString::fromStdString(tree.path(name)); }
    QToolButton *encodingButton() const { return form.findChild<QToolButton *>(QStringLiteral("btnEncoding")); }
    QString encodingShown() const { return encodingButton()->text(); }
    QAction *action(const char *name) const
    {
        QAction *a = form.findChild<QAction *>(QString::fromLatin1(name));
        if (!a)
            qFatal("no action %s", name);
        return a;
    }
    void click(const char *name)
    {
        QTest::mouseClick(form.findChild<QPushButton *>(QString::fromLatin1(name)), Qt::LeftButton);
    }
    QString plain() const { return form.textArea()->toPlainText(); }
    void type(const QString &s) { form.textArea()->insertPlainText(s); }
    std::vector<ScriptedUiServices::Call> messages() const { return ui.callsOf(QStringLiteral("messageBox")); }

    TempTree tree;
    ScriptedUiServices ui;
    TfrmViewFile form;
};

}  // namespace

class TestEditorEncoding : public QObject {
    Q_OBJECT
private slots:
    void roundTripInOwnEncoding_data();
    void roundTripInOwnEncoding();
    void brokenUtf16IsRefused_data();
    void brokenUtf16IsRefused();
    void encodingButtonFollowsThePanels();
    void reopenInTheOtherEncodingReadsTheFileAgain();
    void reopenOfModifiedDocumentAsksFirst_data();
    void reopenOfModifiedDocumentAsksFirst();
    void saveInTheOtherEncoding_data();
    void saveInTheOtherEncoding();
    void newDocumentIsInTheLocalesCodeSet_data();
    void newDocumentIsInTheLocalesCodeSet();
    void unstorableCharacterFailsSave_data();
    void unstorableCharacterFailsSave();
    void legacyFileNameIsShownDecodedAndKeptAsBytes();
};

void TestEditorEncoding::roundTripInOwnEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("shown");  // null: the text is not compared
    QTest::newRow("GBK Chinese") << kGbkText << QStringLiteral("GBK") << kShownText;
    QTest::newRow("GBK cut inside its last character")
        << QByteArray("\xD6\xD0\xCE\xC4\r\n\xD6") << QStringLiteral("GBK") << QStringLiteral("中文\n") + QChar(0xF7D6);
    QTest::newRow("UTF-8 Chinese") << kUtf8Text << QStringLiteral("UTF-8") << kShownText;
    QTest::newRow("UTF-8 with byte-order mark")
        << QByteArray("\xEF\xBB\xBF") + kUtf8Text << QStringLiteral("UTF-8") << QString(QChar(0xFEFF)) + kShownText;
    // One stray byte, where GBK would leave two undecoded: UTF-8, the byte kept as it is.
    QTest::newRow("UTF-8 with one stray byte") << kUtf8Text + QByteArray("\xFF\r\n") << QStringLiteral("UTF-8")
                                               << kShownText + QChar(0xF7FF) + QStringLiteral("\n");
    // A byte undecoded in both: a tie goes to the legacy code page.
    QTest::newRow("one stray byte in ASCII, a tie") << QByteArray("a \xFF b\r\n") << QStringLiteral("GBK")
                                                    << QStringLiteral("a ") + QChar(0xF7FF) + QStringLiteral(" b\n");
    // A GBK file with a stray byte stays GBK.
    QTest::newRow("GBK with one stray byte") << kGbkText + QByteArray("\xFF\r\n") << QStringLiteral("GBK")
                                             << kShownText + QChar(0xF7FF) + QStringLiteral("\n");
    QTest::newRow("ASCII") << QByteArray("plain text\r\nline 2\r\n") << QStringLiteral("UTF-8")
                           << QStringLiteral("plain text\nline 2\n");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("UTF-8") << QStringLiteral("");
    QTest::newRow("UTF-16LE with byte-order mark")
        << QByteArray("\xFF\xFE\x2D\x4E\x87\x65\r\0\n\0", 10) << QStringLiteral("UTF-16LE")
        << QString(QChar(0xFEFF)) + QStringLiteral("中文\n");
    QTest::newRow("UTF-16BE with byte-order mark")
        << QByteArray("\xFE\xFF\x4E\x2D\x65\x87\0\r\0\n", 10) << QStringLiteral("UTF-16BE")
        << QString(QChar(0xFEFF)) + QStringLiteral("中文\n");
    // FF FE 00 00 is UTF-32LE, not UTF-16LE followed by a NUL character.
    QTest::newRow("UTF-32LE with byte-order mark")
        << QByteArray("\xFF\xFE\0\0\x2D\x4E\0\0\x87\x65\0\0\r\0\0\0\n\0\0\0", 20) << QStringLiteral("UTF-32LE")
        << QString(QChar(0xFEFF)) + QStringLiteral("中文\n");
    QTest::newRow("UTF-32BE with byte-order mark")
        << QByteArray("\0\0\xFE\xFF\0\0\x4E\x2D\0\0\x65\x87\0\0\0\r\0\0\0\n", 20) << QStringLiteral("UTF-32BE")
        << QString(QChar(0xFEFF)) + QStringLiteral("中文\n");
}

void TestEditorEncoding::roundTripInOwnEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QFETCH(QString, shown);
    Editor e;
    e.load(bytes);
    QCOMPARE(e.encodingShown(), encoding);
    if (!shown.isNull())
        QCOMPARE(e.plain(), shown);
    QVERIFY(!e.form.isModified());
    // Save onto the file itself.
    e.form.btnSaveClick();
    QCOMPARE(e.read(), bytes);

    // From a new document (UTF-8), Open through the dialog, then Save As to a new name.
    e.click("btnNew");
    QCOMPARE(e.encodingShown(), QStringLiteral("UTF-8"));
    e.ui.openAnswers = {FileChoice{e.path("doc.txt"), 1}};
    e.click("btnOpen");
    QCOMPARE(e.encodingShown(), encoding);
    e.ui.saveAnswers = {FileChoice{e.path("copy.txt"), 1}};
    e.click("btnSaveAs");
    QCOMPARE(e.read("copy.txt"), bytes);
    QVERIFY(e.messages().empty());
}

void TestEditorEncoding::brokenUtf16IsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::newRow("lone surrogate") << QByteArray("\xFF\xFE"
                                                  "A\0\0\xD8"
                                                  "B\0",
                                                  8)
                                    << QStringLiteral("UTF-16LE");
    QTest::newRow("odd length") << QByteArray("\xFF\xFE"
                                              "A\0B",
                                              5)
                                << QStringLiteral("UTF-16LE");
    // U+F700 stands for a raw byte in the editor: a real one would be saved as one byte.
    QTest::newRow("character of the raw-byte range")
        << QByteArray("\xFE\xFF\0A\xF7\0", 6) << QStringLiteral("UTF-16BE");
}

void TestEditorEncoding::brokenUtf16IsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    Editor e;
    e.load("kept\r\n", "kept.txt");
    e.form.hide();
    const std::string bad = e.tree.write("bad.txt", Std(bytes));
    const QString reason = QStringLiteral("文件不是有效的[") + encoding + QStringLiteral("]文本,无法打开.");

    e.ui.openAnswers = {FileChoice{QString::fromStdString(bad), 1}};
    e.click("btnOpen");
    e.form.OpenFromResults(Bytes(bad));
    const auto msgs = e.messages();
    QCOMPARE(msgs.size(), std::size_t(2));
    QCOMPARE(msgs[0].text, QStringLiteral("文件打开失败!\r错误信息:") + reason);
    QCOMPARE(msgs[1].text, reason);  // open from results: the error report
    QCOMPARE(msgs[1].icon, Icon::Stop);
    // The former document stays, in its encoding; the window is not shown.
    QCOMPARE(e.plain(), QStringLiteral("kept\n"));
    QCOMPARE(e.encodingShown(), QStringLiteral("UTF-8"));
    QCOMPARE(e.form.fileName(), e.path("kept.txt"));
    QVERIFY(!e.form.isModified());
    QVERIFY(!e.form.isVisible());
    QCOMPARE(e.read("bad.txt"), bytes);
}

void TestEditorEncoding::encodingButtonFollowsThePanels()
{
    Editor e;
    e.load(kGbkText);
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    QToolButton *button = e.encodingButton();
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QCOMPARE(button->parentWidget()->objectName(), QStringLiteral("stbStatus"));
    QCOMPARE(button->text(), QStringLiteral("GBK"));
    // The four panels keep their widths and order; the button comes after the last one.
    const int widths[3] = {120, 80, 80};
    int right = -1;
    for (int i = 0; i < 4; ++i) {
        auto *panel = e.form.findChild<QLabel *>(QStringLiteral("stbPanel%1").arg(i));
        QVERIFY(panel);
        if (i < 3)
            QCOMPARE(panel->width(), widths[i]);
        else
            QVERIFY(panel->width() >= 50);
        QVERIFY(panel->x() > right);
        right = panel->geometry().right();
    }
    QVERIFY(button->x() > right);

    QMenu *menu = button->menu();
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QStringLiteral("ppmEncoding"));
    QCOMPARE(e.action("mimReopenUtf8")->text(), QStringLiteral("以 UTF-8 重新打开"));
    QCOMPARE(e.action("mimReopenLegacy")->text(), QStringLiteral("以 GBK 重新打开"));
    QCOMPARE(e.action("mimSaveUtf8")->text(), QStringLiteral("保存编码: UTF-8"));
    QCOMPARE(e.action("mimSaveLegacy")->text(), QStringLiteral("保存编码: GBK"));
}

void TestEditorEncoding::reopenInTheOtherEncodingReadsTheFileAgain()
{
    Editor e;
    e.load("\xD6\xD0\xCE\xC4\r\n");
    QCOMPARE(e.plain(), QStringLiteral("中文\n"));

    e.action("mimReopenUtf8")->trigger();
    QCOMPARE(e.encodingShown(), QStringLiteral("UTF-8"));
    // Not UTF-8: each byte is shown as the character that stands for it.
    QCOMPARE(e.plain(), QString(QChar(0xF7D6)) + QChar(0xF7D0) + QChar(0xF7CE) + QChar(0xF7C4) + QLatin1Char('\n'));
    QVERIFY(!e.form.isModified());
    QVERIFY(e.messages().empty());  // nothing to lose: no question
    // Saved as the user chose to read it: the same bytes.
    e.form.btnSaveClick();
    QCOMPARE(e.read(), QByteArray("\xD6\xD0\xCE\xC4\r\n"));

    // Reopening reads the file from disk again.
    e.tree.write("doc.txt", "\xCE\xC4\xD6\xD0\r\n");
    e.action("mimReopenLegacy")->trigger();
    QCOMPARE(e.encodingShown(), QStringLiteral("GBK"));
    QCOMPARE(e.plain(), QStringLiteral("文中\n"));
    QVERIFY(!e.form.isModified());
    QVERIFY(e.messages().empty());
}

void TestEditorEncoding::reopenOfModifiedDocumentAsksFirst_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("Yes reopens") << Answer::Yes;
    QTest::newRow("No keeps the edits") << Answer::No;
}

void TestEditorEncoding::reopenOfModifiedDocumentAsksFirst()
{
    QFETCH(Answer, answer);
    Editor e;
    e.load(kGbkText);
    e.type(QStringLiteral("edit "));
    const QString edited = e.plain();
    e.ui.messageAnswers = {answer};
    e.action("mimReopenUtf8")->trigger();
    const auto msgs = e.messages();
    QCOMPARE(msgs.size(), std::size_t(1));
    QCOMPARE(msgs[0].icon, Icon::Question);
    QCOMPARE(msgs[0].buttons, Buttons::YesNo);
    QCOMPARE(msgs[0].title, QStringLiteral("Quandrel"));
    if (answer == Answer::Yes) {
        QCOMPARE(e.encodingShown(), QStringLiteral("UTF-8"));
        QVERIFY(!e.plain().contains(QStringLiteral("edit")));
        QVERIFY(!e.form.isModified());
    } else {
        QCOMPARE(e.encodingShown(), QStringLiteral("GBK"));
        QCOMPARE(e.plain(), edited);
        QVERIFY(e.form.isModified());
    }
    QCOMPARE(e.read(), kGbkText);
}

void TestEditorEncoding::saveInTheOtherEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("GBK file saved as UTF-8")
        << kGbkText << QByteArray("mimSaveUtf8") << QStringLiteral("UTF-8") << kUtf8Text;
    QTest::newRow("UTF-8 file saved as GBK")
        << kUtf8Text << QByteArray("mimSaveLegacy") << QStringLiteral("GBK") << kGbkText;
}

void TestEditorEncoding::saveInTheOtherEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, action);
    QFETCH(QString, encoding);
    QFETCH(QByteArray, saved);
    Editor e;
    const std::string path = e.load(bytes);
    e.action(action.constData())->trigger();
    // Shown at once; the file changes only with the next Save.
    QCOMPARE(e.encodingShown(), encoding);
    QVERIFY(e.form.isModified());
    QCOMPARE(e.read(), bytes);
    e.click("btnSave");
    QCOMPARE(e.read(), saved);
    QVERIFY(!e.form.isModified());
    QVERIFY(e.messages().empty());
    // Read back, the file is taken for the new encoding and holds the same text.
    e.click("btnNew");
    e.form.OpenFromResults(Bytes(path));
    QCOMPARE(e.encodingShown(), encoding);
    QCOMPARE(e.plain(), kShownText);
}

void TestEditorEncoding::newDocumentIsInTheLocalesCodeSet_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("UTF-8 locale") << QByteArray("C.UTF-8") << QStringLiteral("UTF-8") << kUtf8Text;
    // A GBK desktop's new text is in its code page, as the rest of its files.
    QTest::newRow("GBK locale") << QByteArray("zh_CN.GBK") << QStringLiteral("GBK") << kGbkText;
}

void TestEditorEncoding::newDocumentIsInTheLocalesCodeSet()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, encoding);
    QFETCH(QByteArray, saved);
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, locale.constData()))
        QSKIP(qPrintable(QStringLiteral("locale %1 is not installed (localedef -i zh_CN -f GBK zh_CN.GBK)")
                             .arg(QString::fromLatin1(locale))));
    struct Restore {
        std::string locale;
        ~Restore() { std::setlocale(LC_ALL, locale.c_str()); }
    } restore{before};
    Editor e;
    // At start, and after New from a document in another encoding.
    QCOMPARE(e.encodingShown(), encoding);
    e.load(encoding == u"GBK" ? kUtf8Text : kGbkText);
    QVERIFY(e.encodingShown() != encoding);
    QVERIFY(e.action("mimReopenUtf8")->isEnabled());
    e.click("btnNew");
    QCOMPARE(e.encodingShown(), encoding);
    // No file to read again.
    QVERIFY(!e.action("mimReopenUtf8")->isEnabled());
    QVERIFY(!e.action("mimReopenLegacy")->isEnabled());
    e.type(QStringLiteral("中文\n乤\n"));
    e.ui.saveAnswers = {FileChoice{e.path("new.txt"), 1}};
    e.click("btnSave");
    QCOMPARE(e.read("new.txt"), saved);
    QCOMPARE(e.encodingShown(), encoding);
    QVERIFY(e.action("mimReopenLegacy")->isEnabled());
}

void TestEditorEncoding::unstorableCharacterFailsSave_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Icon>("icon");
    const QString reason = QStringLiteral("文本含有[GBK]编码无法保存的字符.");
    // Save onto the file has no handler of its own: the error report.
    QTest::newRow("Save") << QByteArray("btnSave") << reason << Icon::Stop;
    QTest::newRow("Save As") << QByteArray("btnSaveAs") << QStringLiteral("文件保存失败!\r错误信息:") + reason
                             << Icon::Information;
}

void TestEditorEncoding::unstorableCharacterFailsSave()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, message);
    QFETCH(Icon, icon);
    Editor e;
    e.load(kGbkText);
    e.type(QStringLiteral("\U0001F600"));
    e.ui.saveAnswers = {FileChoice{e.path("copy.txt"), 1}};
    e.click(button.constData());
    const auto msgs = e.messages();
    QCOMPARE(msgs.size(), std::size_t(1));
    QCOMPARE(msgs[0].text, message);
    QCOMPARE(msgs[0].icon, icon);
    QVERIFY(e.form.isModified());
    QCOMPARE(e.encodingShown(), QStringLiteral("GBK"));
    // Nothing written: the file keeps its bytes, no copy and no temporary file.
    QCOMPARE(e.read(), kGbkText);
    QCOMPARE(e.tree.names(), std::vector<std::string>{"doc.txt"});
}

void TestEditorEncoding::legacyFileNameIsShownDecodedAndKeptAsBytes()
{
    Editor e;
    const std::string name = "\xD6\xD0\xCE\xC4.txt";  // 中文.txt in GBK
    const std::string path = e.load("abc\r\n", name);
    const QString shown = QString::fromStdString(e.tree.root()) + QStringLiteral("中文.txt");
    QCOMPARE(e.form.fileName(), shown);
    QCOMPARE(e.form.panelText(3), QStringLiteral("文件路径:") + shown);
    QCOMPARE(e.form.filePath(), path);

    // Save writes to the true name, and to nothing else.
    e.type(QStringLiteral("x"));
    e.click("btnSave");
    QVERIFY(e.messages().empty());
    QCOMPARE(e.read(name), QByteArray("xabc\r\n"));
    QCOMPARE(e.tree.names(), std::vector<std::string>{name});

    // An error text of the core holds the name's bytes: shown decoded.
    QVERIFY(std::remove(path.c_str()) == 0);
    e.action("mimReopenLegacy")->trigger();
    const auto msgs = e.messages();
    QCOMPARE(msgs.size(), std::size_t(1));
    QCOMPARE(msgs[0].text, QStringLiteral("文件打开失败!\r错误信息:Cannot open file \"") + shown +
                               QStringLiteral("\". No such file or directory"));
    QCOMPARE(e.plain(), QStringLiteral("xabc\n"));
}

QTEST_MAIN(TestEditorEncoding)
#include "tst_EditorEncoding.moc"
