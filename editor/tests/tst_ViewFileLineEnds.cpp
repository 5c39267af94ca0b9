// The editor's line breaks: with the "keep line breaks" choice off, Save writes CR LF as it always
// did; with it on, Save writes the style of the file's first line break and nothing else changes.
// The status bar shows the style Save writes. The expected bytes are worked out here on the raw
// bytes of the file, never by the editor's own conversion.
#include "ViewFileFixture.h"

#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

#include "TempTree.h"
#include "platform/Ini.h"

namespace {

using quandrel::test::TempTree;

// Every line break (CR LF, a lone CR, a lone LF) of 8-bit text replaced by end.
QByteArray WithLineEnds(const QByteArray &bytes, const QByteArray &end)
{
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            out += end;
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else if (bytes[i] == '\n') {
            out += end;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

// Where line `line` (from 0) of 8-bit text starts.
qsizetype LineStart(const QByteArray &bytes, int line)
{
    qsizetype i = 0;
    for (int n = 0; n < line; ++n) {
        while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n')
            ++i;
        if (i < bytes.size() && bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        ++i;
    }
    return i;
}

// ASCII text as UTF-16 ("LE" or "BE") or UTF-32 ("LE32", "BE32") with its byte-order mark; as it
// is for an empty order.
QByteArray Widened(const QByteArray &ascii, const QByteArray &order)
{
    if (order.isEmpty())
        return ascii;
    const bool big = order.startsWith("BE");
    const int unit = order.endsWith("32") ? 4 : 2;
    const auto widen = [&](char c) {
        QByteArray bytes(unit, '\0');
        bytes[big ? unit - 1 : 0] = c;
        return bytes;
    };
    QByteArray out = unit == 4 ? (big ? QByteArray("\0\0\xFE\xFF", 4) : QByteArray("\xFF\xFE\0\0", 4))
                               : (big ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2));
    for (const char c : ascii)
        out += widen(c);
    return out;
}

QString StyleName(const QByteArray &end)
{
    return end == "\n" ? QStringLiteral("LF") : end == "\r" ? QStringLiteral("CR") : QStringLiteral("CRLF");
}

QLabel *LineEndsLabel(const TfrmViewFile &form) { return form.findChild<QLabel *>(QStringLiteral("lblLineEnds")); }

void Load(Editor &e, const std::string &path)
{
    e.form.OpenFromResults(QByteArray::fromStdString(path));
    QUANDREL_TRY_VERIFY(!e.form.isLoading());
}

}  // namespace

class TestViewFileLineEnds : public QObject {
    Q_OBJECT
private slots:
    void saveLineEnds_data();
    void saveLineEnds();
    void newDocumentWritesCrLf_data();
    void newDocumentWritesCrLf();
    void choiceIsReadFromTheSettingsFile_data();
    void choiceIsReadFromTheSettingsFile();
    void choiceMadeAfterOpeningCountsAtSave();
    void labelSitsBesideTheEncoding();
};

void TestViewFileLineEnds::saveLineEnds_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("bytes");  // ASCII-compatible text; see utf16
    QTest::addColumn<QByteArray>("utf16");  // "LE", "BE", "LE32", "BE32": bytes widened to UTF-16/32
    QTest::addColumn<QByteArray>("style");  // the file's first line break, CR LF for none
    QTest::addColumn<int>("editLine");      // -1: saved unedited
    QTest::addColumn<QString>("edit");      // typed at the start of editLine ('\n': Enter)
    QTest::addColumn<bool>("keep");

    const QByteArray utf8("UTF-8"), gbk("GBK");
    const QByteArray crlf("\r\n"), lf("\n"), cr("\r");
    const struct {
        const char *name;
        QByteArray codePage;
        QByteArray bytes;
        QByteArray utf16;
        QByteArray style;
        int editLine;
        QString edit;
    } cases[] = {
        {"LF only", utf8, "one\ntwo\nthree\n", {}, lf, -1, {}},
        {"CR LF only", utf8, "one\r\ntwo\r\nthree\r\n", {}, crlf, -1, {}},
        {"lone CR", utf8, "one\rtwo\rthree\r", {}, cr, -1, {}},
        {"mixed, LF first", utf8, "a\nb\r\nc\rd\n", {}, lf, -1, {}},
        {"mixed, CR before CR LF", utf8, "a\r\r\nb\nc", {}, cr, -1, {}},
        {"mixed, CR LF first", utf8, "a\r\nb\nc\rd", {}, crlf, -1, {}},
        {"no final line break", utf8, "one\ntwo", {}, lf, -1, {}},
        {"no line break at all", utf8, "just one line", {}, crlf, -1, {}},
        {"empty file", utf8, "", {}, crlf, -1, {}},
        {"empty lines only, LF", utf8, "\n\n\n", {}, lf, -1, {}},
        {"UTF-8 byte-order mark, LF", utf8, "\xEF\xBB\xBFone\ntwo\n", {}, lf, -1, {}},
        {"UTF-8 byte-order mark, lone CR, no final break",
         utf8,
         "\xEF\xBB\xBF"
         "a\rb",
         {},
         cr,
         -1,
         {}},
        {"bytes that do not decode, LF", utf8, "a\xFF\nb\xC3\n\xE4\xB8", {}, lf, -1, {}},
        {"NUL bytes, LF", utf8, QByteArray("a\0b\nc\0\n", 7), {}, lf, -1, {}},
        {"GBK text, LF", gbk, "\xD6\xD0\xCE\xC4\nab\xFF\n", {}, lf, -1, {}},
        {"GBK text, lone CR", gbk, "\xD6\xD0\r\xCE\xC4\r", {}, cr, -1, {}},
        {"UTF-16LE, LF", utf8, "one\ntwo\n", "LE", lf, -1, {}},
        {"UTF-16LE, CR LF", utf8, "one\r\ntwo\r\n", "LE", crlf, -1, {}},
        {"UTF-16LE, lone CR, no final break", utf8, "one\rtwo", "LE", cr, -1, {}},
        {"UTF-16BE, CR LF", utf8, "one\r\ntwo", "BE", crlf, -1, {}},
        {"UTF-16BE, LF, a line edited", utf8, "one\ntwo\n", "BE", lf, 1, QStringLiteral("X\n")},
        {"UTF-32LE, LF", utf8, "one\ntwo\n", "LE32", lf, -1, {}},
        {"UTF-32LE, lone CR, a line edited", utf8, "one\rtwo", "LE32", cr, 1, QStringLiteral("X\n")},
        {"UTF-32BE, CR LF", utf8, "one\r\ntwo\r\n", "BE32", crlf, -1, {}},
        {"LF, a line edited", utf8, "one\ntwo\nthree\n", {}, lf, 1, QStringLiteral("X")},
        {"LF, Enter typed in a line", utf8, "one\ntwo\nthree\n", {}, lf, 1, QStringLiteral("new\n")},
        {"CR LF, Enter typed in the first line", utf8, "a\r\nb\r\n", {}, crlf, 0, QStringLiteral("z\n")},
        {"lone CR, a line added after the last break", utf8, "one\rtwo\r", {}, cr, 2, QStringLiteral("three")},
        {"no final line break, last line edited", utf8, "one\ntwo", {}, lf, 1, QStringLiteral("X")},
        {"GBK, LF, Chinese typed", gbk, "\xD6\xD0\nab\n", {}, lf, 1, QStringLiteral("文\n")},
    };
    for (const auto &c : cases) {
        for (const bool keep : {false, true}) {
            QTest::addRow("%s, %s", c.name, keep ? "kept" : "not kept")
                << c.codePage << c.bytes << c.utf16 << c.style << c.editLine << c.edit << keep;
        }
    }
}

void TestViewFileLineEnds::saveLineEnds()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, utf16);
    QFETCH(QByteArray, style);
    QFETCH(int, editLine);
    QFETCH(QString, edit);
    QFETCH(bool, keep);

    // What the file holds after the edit, made on its raw bytes: the typed text in the file's
    // code page, its Enter a line break of the file's style.
    QByteArray edited = bytes;
    if (editLine >= 0) {
        const CodePage page(codePage.constData());
        const std::optional<std::string> typed = page.Encode(edit.toStdString());
        QVERIFY(typed);
        const QByteArray typedBytes = QByteArray::fromStdString(*typed).replace('\n', style);
        edited.insert(LineStart(bytes, editLine), typedBytes);
    }
    // Off: every line break CR LF, none added at the end. On: the file's own style.
    QByteArray expected = WithLineEnds(edited, keep ? style : QByteArray("\r\n"));
    // A file whose breaks are all of its first style comes back as it was, edit aside.
    if (keep && WithLineEnds(bytes, style) == bytes)
        QCOMPARE(expected, edited);
    const QByteArray original = Widened(bytes, utf16);
    expected = Widened(expected, utf16);

    TempTree tree;
    const std::string path = tree.write("doc.txt", original.toStdString());
    Editor e(codePage.constData());
    e.form.setKeepLineEndsSource([keep] { return keep; });
    Load(e, path);
    QCOMPARE(e.form.fileLineEnd() == quandrel::LineEnd::CrLf, style == "\r\n");
    const QString shown = keep ? StyleName(style) : QStringLiteral("CRLF");
    QCOMPARE(LineEndsLabel(e.form)->text(), shown);

    if (editLine >= 0) {
        const QTextBlock block = e.text()->document()->findBlockByNumber(editLine);
        QVERIFY(block.isValid());
        QTextCursor cursor(block);
        e.text()->setTextCursor(cursor);
        e.type(edit);
        QVERIFY(e.form.isModified());
    }
    // Save onto the file itself, then Save As to another name: both write the same bytes.
    e.form.btnSaveClick();
    QVERIFY(e.messages().empty());
    QCOMPARE(QByteArray::fromStdString(tree.read("doc.txt")), expected);
    e.ui.saveAnswers = {FileChoice{QString::fromStdString(tree.path("copy.txt")), 1}};
    e.click("btnSaveAs");
    QVERIFY(e.messages().empty());
    QCOMPARE(QByteArray::fromStdString(tree.read("copy.txt")), expected);
    QCOMPARE(LineEndsLabel(e.form)->text(), shown);
}

void TestViewFileLineEnds::newDocumentWritesCrLf_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("not kept") << false;
    QTest::newRow("kept") << true;
}

void TestViewFileLineEnds::newDocumentWritesCrLf()
{
    QFETCH(bool, keep);
    TempTree tree;
    Editor e;
    e.form.setKeepLineEndsSource([keep] { return keep; });
    // After an LF file, New starts over with CR LF.
    Load(e, tree.write("lf.txt", "a\nb\n"));
    QCOMPARE(LineEndsLabel(e.form)->text(), keep ? QStringLiteral("LF") : QStringLiteral("CRLF"));
    e.click("btnNew");
    QCOMPARE(LineEndsLabel(e.form)->text(), QStringLiteral("CRLF"));
    e.type(QStringLiteral("x\ny"));
    e.ui.saveAnswers = {FileChoice{QString::fromStdString(tree.path("new.txt")), 1}};
    e.click("btnSave");
    QVERIFY(e.messages().empty());
    QCOMPARE(tree.read("new.txt"), std::string("x\r\ny"));
}

void TestViewFileLineEnds::choiceIsReadFromTheSettingsFile_data()
{
    QTest::addColumn<QByteArray>("value");  // empty: no such key
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("on") << QByteArray("1") << QByteArray("a\nb");
    QTest::newRow("off") << QByteArray("0") << QByteArray("a\r\nb");
    QTest::newRow("not set: kept") << QByteArray() << QByteArray("a\nb");
}

void TestViewFileLineEnds::choiceIsReadFromTheSettingsFile()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, saved);
    TempTree tree;
    Editor e;  // points the settings folder at its own temporary folder
    QVERIFY(QDir().mkpath(e.configDir));
    if (!value.isEmpty()) {
        QVERIFY(quandrel::IniWriteValue(quandrel::SettingsFilePath(), quandrel::kOptionsSection,
                                        quandrel::kKeepLineEndsKey, value.toStdString()));
    }
    Load(e, tree.write("doc.txt", "a\nb"));
    QCOMPARE(LineEndsLabel(e.form)->text(), saved.contains('\r') ? QStringLiteral("CRLF") : QStringLiteral("LF"));
    e.form.btnSaveClick();
    QCOMPARE(QByteArray::fromStdString(tree.read("doc.txt")), saved);
}

void TestViewFileLineEnds::choiceMadeAfterOpeningCountsAtSave()
{
    TempTree tree;
    Editor e;
    bool keep = false;
    e.form.setKeepLineEndsSource([&keep] { return keep; });
    const std::string path = tree.write("doc.txt", "a\nb\n");
    Load(e, path);
    QCOMPARE(LineEndsLabel(e.form)->text(), QStringLiteral("CRLF"));
    // The file's own style is still named while Save does not keep it.
    QVERIFY(LineEndsLabel(e.form)->toolTip().contains(QStringLiteral("LF")));
    keep = true;
    e.form.refreshLineEndsPanel();  // what the main window's check box does when ticked
    QCOMPARE(LineEndsLabel(e.form)->text(), QStringLiteral("LF"));
    e.form.btnSaveClick();
    QCOMPARE(tree.read("doc.txt"), std::string("a\nb\n"));
    keep = false;
    e.form.btnSaveClick();
    QCOMPARE(tree.read("doc.txt"), std::string("a\r\nb\r\n"));
    QCOMPARE(LineEndsLabel(e.form)->text(), QStringLiteral("CRLF"));
}

void TestViewFileLineEnds::labelSitsBesideTheEncoding()
{
    TempTree tree;
    Editor e;
    e.form.setKeepLineEndsSource([] { return true; });
    Load(e, tree.write("doc.txt", "first line\nsecond line\n"));
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    QLabel *label = LineEndsLabel(e.form);
    auto *encoding = e.form.findChild<QToolButton *>(QStringLiteral("btnEncoding"));
    QVERIFY(label && encoding);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("LF"));
    // The four panels keep their places and widths; the label comes after the path, right
    // before the encoding, and nothing overlaps.
    QLabel *panels[4];
    for (int i = 0; i < 4; ++i) {
        panels[i] = e.form.findChild<QLabel *>(QStringLiteral("stbPanel%1").arg(i));
        QVERIFY(panels[i]);
    }
    const int widths[3] = {120, 80, 80};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(panels[i]->width(), widths[i]);
        QVERIFY(panels[i]->geometry().right() < panels[i + 1]->geometry().left());
    }
    QVERIFY(panels[3]->width() >= 50);
    QVERIFY(panels[3]->geometry().right() < label->geometry().left());
    QVERIFY(label->geometry().right() < encoding->geometry().left());
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(QStringLiteral("CRLF")));
    e.form.grab().save(QDir::temp().filePath(QStringLiteral("quandrel-editor-line-ends.png")));
}

QTEST_MAIN(TestViewFileLineEnds)
#include "tst_ViewFileLineEnds.moc"
