// The first pass over a file before the editor loads it: the UTF-8 check of bytes that come in
// pieces, and the encoding and first line break it finds for real files whose telling bytes lie
// far from their start or across the ends of its pieces. Then the load itself: the steps a file
// is read in, which its size alone decides, with the event loop running between them.
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest>
#include <string>

#include "QtWaits.h"
#include "TempTree.h"
#include "editor/EditorLoader.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"
#include "platform/FileSystem.h"

using quandrel::Encodings;
using quandrel::FileEncoding;
using quandrel::kLoadPieceBytes;
using quandrel::kLoadStepBytes;
using quandrel::kSurveyPieceBytes;
using quandrel::LineEnd;
using quandrel::Utf8Check;
using quandrel::test::TempTree;

Q_DECLARE_METATYPE(FileEncoding)
Q_DECLARE_METATYPE(LineEnd)

namespace {

std::string Std(const QByteArray &b) { return std::string(b.constData(), std::size_t(b.size())); }

bool CheckInPieces(const std::string &bytes, std::size_t cut1, std::size_t cut2)
{
    Utf8Check check;
    check.feed(std::string_view(bytes).substr(0, cut1));
    check.feed(std::string_view(bytes).substr(cut1, cut2 - cut1));
    check.feed(std::string_view(bytes).substr(cut2));
    return check.validAtEnd();
}

// n bytes of UTF-8 text: "中" (three bytes) and "é" (two) and ASCII, lines of CR LF, so that
// sequences of every length lie across any piece end.
std::string Utf8Filler(std::size_t n)
{
    const std::string unit = "\xE4\xB8\xAD\xC3\xA9 ab\xF0\x9F\x98\x80\r\n";  // 中é ab😀 CR LF
    std::string out;
    out.reserve(n + unit.size());
    while (out.size() + unit.size() <= n)
        out += unit;
    out.append(n - out.size(), 'x');
    return out;
}

// `size` bytes of ASCII lines: a first line of `firstLine` bytes with its LF, then numbered
// lines of 100 bytes; the last one may be cut short.
QByteArray LoaderFile(qint64 size, qint64 firstLine)
{
    QByteArray bytes = QByteArray(firstLine - 1, 'f') + '\n';
    for (int n = 1; bytes.size() < size; ++n)
        bytes += QByteArray::number(n).leftJustified(99, '.') + '\n';
    bytes.truncate(size);
    return bytes;
}

// One loader over a text area of its own, with what it reports, and a 0-ms timer that comes
// round on every turn of the event loop: how often it has by the end of each step.
struct Load {
    QPlainTextEdit edit;
    quandrel::EditorLoader loader{&edit};
    const quandrel::CodePage page{"UTF-8"};
    QTimer tick;
    int ticks = 0;
    int finished = 0;
    QList<int> percents;
    QList<int> ticksAtStepEnds;

    Load()
    {
        QObject::connect(&tick, &QTimer::timeout, [this] { ++ticks; });
        QObject::connect(&loader, &quandrel::EditorLoader::progress, [this](int percent) {
            percents << percent;
            ticksAtStepEnds << ticks;
        });
        QObject::connect(&loader, &quandrel::EditorLoader::finished, [this] {
            ++finished;
            ticksAtStepEnds << ticks;
        });
        tick.start(0);
    }
    void start(const std::string &path)
    {
        loader.start(std::make_unique<quandrel::fs::FileReader>(path, quandrel::fs::LinkPolicy::Follow), page);
    }
};

}  // namespace

class TestEditorLoader : public QObject {
    Q_OBJECT
private slots:
    void utf8CheckAgreesWithTheWholeCheck_data();
    void utf8CheckAgreesWithTheWholeCheck();
    void surveyDecidesByTheWholeFile_data();
    void surveyDecidesByTheWholeFile();
    void surveyLeavesTheReaderAtTheStart();
    void stepsFollowTheFileSize_data();
    void stepsFollowTheFileSize();
    void cancelEndsTheSteps();
};

void TestEditorLoader::utf8CheckAgreesWithTheWholeCheck_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ASCII") << QByteArray("plain text");
    QTest::newRow("two to four bytes") << QByteArray("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
    QTest::newRow("stray continuation") << QByteArray("ab\x80"
                                                      "cd");
    QTest::newRow("lead then ASCII") << QByteArray("ab\xE4"
                                                   "cd");
    QTest::newRow("cut short at the end") << QByteArray("ab\xF0\x9F\x98");
    QTest::newRow("overlong") << QByteArray("\xC0\xAF"
                                            "ab");
    QTest::newRow("overlong three bytes") << QByteArray("a\xE0\x80\xAF");
    QTest::newRow("surrogate") << QByteArray("a\xED\xA0\x80"
                                             "b");
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
    QTest::newRow("F5 lead") << QByteArray("ab\xF5\x80\x80\x80");
    QTest::newRow("GBK") << QByteArray("\xD6\xD0\xCE\xC4");
    QTest::newRow("four continuations") << QByteArray("\xF0\x9F\x98\x80\x80");
}

void TestEditorLoader::utf8CheckAgreesWithTheWholeCheck()
{
    QFETCH(QByteArray, bytes);
    const std::string s = Std(bytes);
    const bool whole = quandrel::IsValidUtf8(s);
    for (std::size_t a = 0; a <= s.size(); ++a) {
        for (std::size_t b = a; b <= s.size(); ++b) {
            if (CheckInPieces(s, a, b) != whole)
                QFAIL(qPrintable(QStringLiteral("cut at %1 and %2 answers %3").arg(a).arg(b).arg(!whole)));
        }
    }
    Utf8Check byteByByte;
    for (char c : s)
        byteByByte.feed(std::string_view(&c, 1));
    QCOMPARE(byteByByte.validAtEnd(), whole);
}

void TestEditorLoader::surveyDecidesByTheWholeFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("perFile");  // false: every file in the legacy code page
    QTest::addColumn<FileEncoding>("encoding");
    QTest::addColumn<LineEnd>("lineEnd");

    const std::size_t piece = kSurveyPieceBytes;
    const QByteArray utf8 = QByteArray::fromStdString(Utf8Filler(3 * piece + 17));
    QTest::newRow("UTF-8 throughout, characters across piece ends")
        << utf8 << true << FileEncoding::Utf8 << LineEnd::CrLf;
    // Bytes GBK does not decode are all through the text before: fewer undecoded in UTF-8.
    QTest::newRow("UTF-8 for megabytes, then one GBK character")
        << utf8 + "\xD6\xD0" << true << FileEncoding::Utf8 << LineEnd::CrLf;
    QTest::newRow("UTF-8 up to a cut-short last character")
        << utf8 + "\xE4\xB8" << true << FileEncoding::Utf8 << LineEnd::CrLf;
    QTest::newRow("GBK for megabytes, then one stray byte")
        << QByteArray("\xD6\xD0\xCE\xC4\r\n").repeated(int(piece)) + "\xFF" << true << FileEncoding::Legacy
        << LineEnd::CrLf;
    QTest::newRow("one byte undecoded in both, a tie") << QByteArray(int(piece) * 2, 'a') + "\xFF\n"
                                                       << true << FileEncoding::Legacy << LineEnd::Lf;
    QTest::newRow("UTF-8 mark, then a byte that is not UTF-8")
        << "\xEF\xBB\xBFmark\n" + utf8 + "\xFF" << true << FileEncoding::Utf8 << LineEnd::Lf;
    QTest::newRow("UTF-16LE mark") << QByteArray("\xFF\xFEh\0i\0", 6) << true << FileEncoding::Utf16Le << LineEnd::CrLf;
    QTest::newRow("every file legacy") << utf8 << false << FileEncoding::Legacy << LineEnd::CrLf;
    QTest::newRow("UTF-16 mark, every file legacy")
        << QByteArray("\xFF\xFEh\0\n\0", 6) << false << FileEncoding::Utf16Le << LineEnd::CrLf;
    QTest::newRow("UTF-8 mark, every file legacy")
        << QByteArray("\xEF\xBB\xBFh\n", 5) << false << FileEncoding::Legacy << LineEnd::Lf;
    QTest::newRow("empty, every file legacy") << QByteArray() << false << FileEncoding::Legacy << LineEnd::CrLf;
    QTest::newRow("empty") << QByteArray() << true << FileEncoding::Utf8 << LineEnd::CrLf;

    // The first line break where a piece ends.
    const QByteArray line(int(piece) - 1, 'a');
    QTest::newRow("CR ends the first piece, LF starts the next") << line + "\r\nb\n"
                                                                 << true << FileEncoding::Utf8 << LineEnd::CrLf;
    QTest::newRow("CR ends the first piece, a letter starts the next") << line + "\rb\r\n"
                                                                       << true << FileEncoding::Utf8 << LineEnd::Cr;
    QTest::newRow("CR ends the file") << line + "\r" << true << FileEncoding::Utf8 << LineEnd::Cr;
    QTest::newRow("LF first, beyond the first piece") << line + "a\n\r\n" << true << FileEncoding::Utf8 << LineEnd::Lf;
    QTest::newRow("no line break") << line + "bc" << true << FileEncoding::Utf8 << LineEnd::CrLf;
}

void TestEditorLoader::surveyDecidesByTheWholeFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, perFile);
    QFETCH(FileEncoding, encoding);
    QFETCH(LineEnd, lineEnd);
    TempTree tree;
    const std::string path = tree.write("f.txt", Std(bytes));
    const quandrel::CodePage gbk("GBK");
    const Encodings encodings = perFile ? Encodings(gbk) : Encodings::Forced(gbk);
    quandrel::fs::FileReader reader(path, quandrel::fs::LinkPolicy::Follow);
    const quandrel::FileSurvey survey = quandrel::SurveyFile(reader, encodings, std::nullopt);
    QCOMPARE(survey.encoding, encoding);
    // The rule for all bytes at once agrees.
    QCOMPARE(survey.encoding, encodings.Decide(Std(bytes)));
    if (encoding != FileEncoding::Utf16Le)
        QCOMPARE(survey.lineEnd, lineEnd);
}

void TestEditorLoader::surveyLeavesTheReaderAtTheStart()
{
    // Told early (not UTF-8 in the first piece), told late (UTF-8 to the end), and given.
    const std::string gbk = "\xD6\xD0\r\n" + std::string(2 * kSurveyPieceBytes, 'g');
    const std::string utf8 = Utf8Filler(2 * kSurveyPieceBytes + 5);
    const struct {
        const std::string *bytes;
        std::optional<FileEncoding> given;
        FileEncoding expected;
    } cases[] = {
        {&gbk, std::nullopt, FileEncoding::Legacy},
        {&utf8, std::nullopt, FileEncoding::Utf8},
        {&utf8, FileEncoding::Legacy, FileEncoding::Legacy},
    };
    for (const auto &c : cases) {
        TempTree tree;
        const std::string path = tree.write("f.txt", *c.bytes);
        quandrel::fs::FileReader reader(path, quandrel::fs::LinkPolicy::Follow);
        QCOMPARE(quandrel::SurveyFile(reader, Encodings(), c.given).encoding, c.expected);
        std::string again(c.bytes->size() + 1, '\0');
        again.resize(reader.Read(again.data(), again.size()));
        QVERIFY(again == *c.bytes);
    }
}

void TestEditorLoader::stepsFollowTheFileSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("firstLine");  // bytes, with its LF
    QTest::addColumn<qint64>("firstStep");  // bytes the first step reads
    QTest::addColumn<int>("reports");       // steps that report progress: all but the last
    const qint64 piece = kLoadPieceBytes, step = kLoadStepBytes;
    QTest::newRow("less than a piece") << piece - 1 << qint64(100) << piece - 1 << 0;
    // The end of a file of whole pieces shows only in one more read, which finds nothing.
    QTest::newRow("one piece") << piece << qint64(100) << piece << 1;
    QTest::newRow("a piece and a byte") << piece + 1 << qint64(100) << piece << 1;
    QTest::newRow("a piece and a step, less a byte") << piece + step - 1 << qint64(100) << piece << 1;
    QTest::newRow("a piece and a step") << piece + step << qint64(100) << piece << 2;
    QTest::newRow("a piece and three and a half steps") << piece + 3 * step + step / 2 << qint64(100) << piece << 4;
    // The first step reads on until its first line is complete.
    QTest::newRow("first line longer than a piece") << 2 * piece + step << piece + 10 << 2 * piece << 2;
}

void TestEditorLoader::stepsFollowTheFileSize()
{
    QFETCH(qint64, size);
    QFETCH(qint64, firstLine);
    QFETCH(qint64, firstStep);
    QFETCH(int, reports);
    const QByteArray bytes = LoaderFile(size, firstLine);
    TempTree tree;
    const std::string path = tree.write("f.txt", Std(bytes));
    Load load;
    load.start(path);
    // The first page is shown before start() returns: the lines that the first step's pieces
    // complete, or the whole of a file that one step loads.
    const QByteArray firstPage = reports == 0 ? bytes : bytes.left(bytes.lastIndexOf('\n', firstStep - 1) + 1);
    QCOMPARE(load.edit.toPlainText(), QString::fromLatin1(firstPage));
    QCOMPARE(load.loader.running(), reports > 0);
    QCOMPARE(load.edit.isReadOnly(), reports > 0);
    QCOMPARE(load.percents.size(), std::min(reports, 1));

    QUANDREL_TRY_VERIFY(!load.loader.running());
    QCOMPARE(load.finished, 1);
    // Each report tells the part read: the first step's pieces, then one step more each time.
    QCOMPARE(load.percents.size(), reports);
    for (int i = 0; i < reports; ++i)
        QCOMPARE(load.percents[i], int((firstStep + i * qint64(kLoadStepBytes)) * 100 / size));
    // The event loop ran between any two steps.
    for (qsizetype i = 1; i < load.ticksAtStepEnds.size(); ++i)
        QVERIFY2(load.ticksAtStepEnds[i] > load.ticksAtStepEnds[i - 1], qPrintable(QString::number(i)));
    QCOMPARE(load.edit.toPlainText(), QString::fromLatin1(bytes));
    QVERIFY(!load.edit.isReadOnly());
    QVERIFY(!load.edit.document()->isUndoAvailable());
}

void TestEditorLoader::cancelEndsTheSteps()
{
    TempTree tree;
    const std::string path = tree.write("f.txt", Std(LoaderFile(qint64(kLoadPieceBytes + 2 * kLoadStepBytes), 100)));
    Load load;
    load.start(path);
    QVERIFY(load.loader.running());
    const QString firstPage = load.edit.toPlainText();
    load.loader.cancel();
    QVERIFY(!load.loader.running());
    QVERIFY(!load.edit.isReadOnly());
    // No step is left to come round.
    QUANDREL_RUN_QUEUED_EVENTS();
    QCOMPARE(load.percents.size(), 1);
    QCOMPARE(load.finished, 0);
    QCOMPARE(load.edit.toPlainText(), firstPage);
}

QTEST_MAIN(TestEditorLoader)
#include "tst_EditorLoader.moc"
