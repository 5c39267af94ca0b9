// The six input histories through the real settings file, with XDG_CONFIG_HOME pointed at a
// temporary folder and six editable combo boxes standing in for the main window's fields.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "QtWaits.h"
#include "TestSeed.h"
#include "app/History.h"
#include "platform/CodePage.h"
#include "platform/Ini.h"

using namespace quandrel;

namespace {

const char *const kSections[6] = {"ReplacePath", "FindContent", "ReplaceContent",
                                  "RestorePath", "FindPath",    "FindFindContent"};

struct Fields {
    std::array<std::unique_ptr<QComboBox>, 6> boxes;
    Fields()
    {
        for (auto &b : boxes) {
            b = std::make_unique<QComboBox>();
            b->setEditable(true);
            b->setInsertPolicy(QComboBox::NoInsert);
        }
    }
    HistoryCombos combos() const
    {
        HistoryCombos c{};
        for (std::size_t i = 0; i < 6; ++i)
            c[i] = boxes[i].get();
        return c;
    }
    QComboBox *operator[](std::size_t i) const { return boxes[i].get(); }
};

QStringList Items(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

QByteArray ReadFile(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const std::string &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    QFile f(QString::fromStdString(path));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

// Stores raw values (UTF-8 bytes) in the slots of history h, from slot 1.
void Seed(const std::string &path, int h, const QStringList &values)
{
    for (int n = 1; n <= values.size(); ++n)
        IniWriteValue(path, kSections[h], kSections[h] + std::to_string(n), values[n - 1].toStdString());
}

QStringList Slots(const std::string &path, int h)
{
    QStringList values;
    for (int n = 1; n <= 8; ++n)
        values << QString::fromStdString(IniReadValue(path, kSections[h], kSections[h] + std::to_string(n)));
    return values;
}

QString Entry(int k) { return QStringLiteral("e%1").arg(k); }

// Child mode for the kill test: save again and again, each time with a new text in every field,
// and say "saved k" once save k is complete.
int SaveLoop(const std::string &path)
{
    Fields fields;
    const CodePage cp("UTF-8");
    const Encodings files(cp);
    for (;;) {
        LoadHistory(fields.combos(), path, files);
        const int next = fields[0]->itemText(0).mid(1).toInt() + 1;
        for (std::size_t h = 0; h < 6; ++h)
            fields[h]->setEditText(Entry(next));
        SaveHistory(fields.combos(), path, cp);
        std::printf("saved %d\n", next);
        std::fflush(stdout);
    }
}

}  // namespace

class TestHistory final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstRunCreatesInformationSection();
    void newTextBecomesFirstEntryAndAgainChangesNothing();
    void olderEntryIsNotMovedToTop();
    void eighthEntryIsDropped();
    void emptyFieldWithEightEntriesLeavesSeven();
    void blanksAndEnclosingQuotesAreRemoved();
    void duplicatesAreListedTwice();
    void valuesAreCodePageBytes();
    void valuesAreReadByTheFileRule_data();
    void valuesAreReadByTheFileRule();
    void unencodableTextLeavesItsHistoryAlone();
    void badSettingsFile_data();
    void badSettingsFile();
    void unwritableFolderLosesOnlyTheHistory();
    void killDuringSaveKeepsEarlierEntries();
    void longEntryEndsOnAWholeCharacter_data();
    void longEntryEndsOnAWholeCharacter();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Fields> m_fields;
    std::string m_path;
    const CodePage m_utf8{"UTF-8"};
    const Encodings m_files{CodePage("GBK")};  // how values are read: UTF-8, else GBK
};

void TestHistory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The configuration folder does not exist yet: the first write makes it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("cfg"))));
    m_path = SettingsFilePath();
    QCOMPARE(QString::fromStdString(m_path), m_dir->filePath(QStringLiteral("cfg/Morvane.ini")));
    m_fields = std::make_unique<Fields>();
}

void TestHistory::cleanup()
{
    m_fields.reset();
    m_dir.reset();
}

void TestHistory::firstRunCreatesInformationSection()
{
    QVERIFY(!QFile::exists(QString::fromStdString(m_path)));
    WriteInformationSection(m_path);
    LoadHistory(m_fields->combos(), m_path, m_files);
    for (std::size_t h = 0; h < 6; ++h) {
        QCOMPARE((*m_fields)[h]->count(), 0);
        QCOMPARE((*m_fields)[h]->currentText(), QString());
    }
    const QByteArray expected = QByteArrayLiteral("[Morvane]\r\nSoftware=Quandrel\r\nVersion=v2.6 ( 20060916 )\r\n") +
                                "Author=" QUANDREL_AUTHOR "\r\nWebsite=" QUANDREL_WEBSITE "\r\nE-Mail=" QUANDREL_EMAIL
                                "\r\n";
    QCOMPARE(ReadFile(m_path), expected);
    WriteInformationSection(m_path);  // every start writes it again: nothing changes
    QCOMPARE(ReadFile(m_path), expected);
}

void TestHistory::newTextBecomesFirstEntryAndAgainChangesNothing()
{
    WriteInformationSection(m_path);
    LoadHistory(m_fields->combos(), m_path, m_files);
    const QStringList texts = {QStringLiteral("/home/u/a/"), QStringLiteral("旧文本"), QStringLiteral("新 文本"),
                               QStringLiteral("D:\\a\\"),    QStringLiteral("/srv/x"), QStringLiteral("100% \"q\" x")};
    for (std::size_t h = 0; h < 6; ++h)
        (*m_fields)[h]->setEditText(texts[h]);
    SaveHistory(m_fields->combos(), m_path, m_utf8);
    LoadHistory(m_fields->combos(), m_path, m_files);
    for (std::size_t h = 0; h < 6; ++h) {
        QCOMPARE(Items((*m_fields)[h]), QStringList{texts[h]});
        QCOMPARE((*m_fields)[h]->currentText(), texts[h]);  // the fields keep their texts
    }
    const QByteArray file = ReadFile(m_path);
    // Sections in the order of first writing, the information section first; empty slots written.
    qsizetype at = file.indexOf("[Morvane]\r\n");
    QCOMPARE(at, 0);
    for (const char *section : kSections) {
        const qsizetype next = file.indexOf(QByteArray("[") + section + "]\r\n");
        QVERIFY2(next > at, section);
        at = next;
    }
    QVERIFY(file.contains("[ReplacePath]\r\nReplacePath1=/home/u/a/\r\nReplacePath2=\r\n"));
    QVERIFY(file.endsWith("FindFindContent8=\r\n"));

    SaveHistory(m_fields->combos(), m_path, m_utf8);  // the same texts again
    QCOMPARE(ReadFile(m_path), file);
    LoadHistory(m_fields->combos(), m_path, m_files);
    for (std::size_t h = 0; h < 6; ++h)
        QCOMPARE(Items((*m_fields)[h]), QStringList{texts[h]});
}

void TestHistory::olderEntryIsNotMovedToTop()
{
    const QStringList older = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    Seed(m_path, 0, older);
    LoadHistory(m_fields->combos(), m_path, m_files);
    (*m_fields)[0]->setCurrentIndex(2);  // choose "c" from the list
    QCOMPARE((*m_fields)[0]->currentText(), QStringLiteral("c"));
    const QByteArray before = ReadFile(m_path);
    SaveHistory(m_fields->combos(), m_path, m_utf8);
    LoadHistory(m_fields->combos(), m_path, m_files);
    QCOMPARE(Items((*m_fields)[0]), older);
    QCOMPARE((*m_fields)[0]->currentText(), QStringLiteral("c"));
    // The other five (empty texts, empty lists) were written; ReplacePath was not touched.
    QVERIFY(ReadFile(m_path).startsWith(before));
}

void TestHistory::eighthEntryIsDropped()
{
    QStringList eight;
    for (int i = 1; i <= 8; ++i)
        eight << QStringLiteral("h%1").arg(i);
    Seed(m_path, 2, eight);
    LoadHistory(m_fields->combos(), m_path, m_files);
    QCOMPARE(Items((*m_fields)[2]), eight);
    (*m_fields)[2]->setEditText(QStringLiteral("new"));
    SaveHistory(m_fields->combos(), m_path, m_utf8);
    LoadHistory(m_fields->combos(), m_path, m_files);
    QCOMPARE(Items((*m_fields)[2]), QStringList{QStringLiteral("new")} + eight.mid(0, 7));
}

void TestHistory::emptyFieldWithEightEntriesLeavesSeven()
{
    QStringList eight;
    for (int i = 1; i <= 8; ++i)
        eight << QStringLiteral("h%1").arg(i);
    Seed(m_path, 4, eight);
    LoadHistory(m_fields->combos(), m_path, m_files);
    QCOMPARE((*m_fields)[4]->currentText(), QString());
    SaveHistory(m_fields->combos(), m_path, m_utf8);
    QCOMPARE(Slots(m_path, 4), QStringList{QString()} + eight.mid(0, 7));
    LoadHistory(m_fields->combos(), m_path, m_files);
    QCOMPARE(Items((*m_fields)[4]), eight.mid(0, 7));
}

void TestHistory::blanksAndEnclosingQuotesAreRemoved()
{
    Seed(m_path, 1,
         {QStringLiteral("  both ends  "), QStringLiteral("\"double\""), QStringLiteral(" ' single ' "),
          QStringLiteral("\"\"twice\"\""), QStringLiteral("\"")});
    LoadHistory(m_fields->combos(), m_path, m_files);
    QCOMPARE(Items((*m_fields)[1]),
             (QStringList{QStringLiteral("both ends"), QStringLiteral("double"), QStringLiteral(" single "),
                          QStringLiteral("\"twice\""), QStringLiteral("\"")}));
}

void TestHistory::duplicatesAreListedTwice()
{
    Seed(m_path, 3, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("a")});
    LoadHistory(m_fields->combos(), m_path, m_files);
    QCOMPARE(Items((*m_fields)[3]),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("a")}));
    (*m_fields)[3]->setEditText(QStringLiteral("A"));  // letter case matters: a new text
    SaveHistory(m_fields->combos(), m_path, m_utf8);
    LoadHistory(m_fields->combos(), m_path, m_files);
    QCOMPARE(Items((*m_fields)[3]), (QStringList{QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("b"),
                                                 QStringLiteral("a"), QStringLiteral("a")}));
}

void TestHistory::valuesAreCodePageBytes()
{
    const CodePage gbk("GBK");
    (*m_fields)[1]->setEditText(QStringLiteral("中文"));
    SaveHistory(m_fields->combos(), m_path, gbk);
    QVERIFY(ReadFile(m_path).contains(QByteArray("FindContent1=\xd6\xd0\xce\xc4\r\n")));
    LoadHistory(m_fields->combos(), m_path, Encodings(gbk));
    QCOMPARE(Items((*m_fields)[1]), QStringList{QStringLiteral("中文")});
}

// A history written under one locale reads right under the other: each value is UTF-8 when it is
// valid UTF-8 and in the legacy code page otherwise, whatever the locale that reads it.
void TestHistory::valuesAreReadByTheFileRule_data()
{
    QTest::addColumn<QByteArray>("writtenIn");  // the code page of the locale that saved it
    QTest::addColumn<QByteArray>("legacy");     // the legacy code page of the one that reads it
    QTest::addColumn<QString>("text");
    QTest::newRow("GBK locale, read under UTF-8")
        << QByteArray("GBK") << QByteArray("GBK") << QStringLiteral("中文|路径");
    QTest::newRow("UTF-8 locale, read under GBK")
        << QByteArray("UTF-8") << QByteArray("GBK") << QStringLiteral("中文|路径");
    QTest::newRow("Big5 locale, read under UTF-8")
        << QByteArray("BIG5") << QByteArray("BIG5") << QStringLiteral("繁體中文");
    QTest::newRow("ASCII, either way") << QByteArray("GBK") << QByteArray("GBK") << QStringLiteral("/data/a|b");
}

void TestHistory::valuesAreReadByTheFileRule()
{
    QFETCH(QByteArray, writtenIn);
    QFETCH(QByteArray, legacy);
    QFETCH(QString, text);
    const CodePage writer(writtenIn.toStdString());
    (*m_fields)[1]->setEditText(text);
    SaveHistory(m_fields->combos(), m_path, writer);
    // Stored as that locale wrote it: the file itself is not changed by the rule.
    QVERIFY(ReadFile(m_path).contains(
        "FindContent1=" + QByteArray::fromStdString(writer.Encode(text.toStdString()).value()) + "\r\n"));
    Fields reader;
    LoadHistory(reader.combos(), m_path, Encodings(CodePage(legacy.toStdString())));
    QCOMPARE(Items(reader[1]), QStringList{text});
}

void TestHistory::unencodableTextLeavesItsHistoryAlone()
{
    const CodePage latin1("ISO-8859-1");
    Seed(m_path, 0, {QStringLiteral("old")});
    LoadHistory(m_fields->combos(), m_path, Encodings(latin1));
    (*m_fields)[0]->setEditText(QStringLiteral("中文"));  // not in this code page
    (*m_fields)[1]->setEditText(QStringLiteral("caf\u00e9"));
    SaveHistory(m_fields->combos(), m_path, latin1);
    QCOMPARE(Slots(m_path, 0), (QStringList{QStringLiteral("old"), {}, {}, {}, {}, {}, {}, {}}));
    QVERIFY(ReadFile(m_path).contains(QByteArray("FindContent1=caf\xe9\r\n")));
    LoadHistory(m_fields->combos(), m_path, Encodings(latin1));
    QCOMPARE(Items((*m_fields)[0]), QStringList{QStringLiteral("old")});
    QCOMPARE(Items((*m_fields)[1]), QStringList{QStringLiteral("caf\u00e9")});
}

void TestHistory::badSettingsFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("saveKept");  // whether a later save may rewrite such a file
    QTest::newRow("missing") << QStringLiteral("missing") << true;
    QTest::newRow("truncated") << QStringLiteral("truncated") << true;
    QTest::newRow("garbage") << QStringLiteral("garbage") << true;
    QTest::newRow("huge") << QStringLiteral("huge") << false;
    QTest::newRow("folder") << QStringLiteral("folder") << false;
}

// A bad file gives empty or partial lists, never a crash or a freeze; a later save either works
// or loses only the history.
void TestHistory::badSettingsFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, saveKept);
    QList<QStringList> full;
    for (int h = 0; h < 6; ++h) {
        QStringList values;
        for (int n = 1; n <= 8; ++n)
            values << QStringLiteral("%1-entry-%2").arg(QLatin1String(kSections[h])).arg(n);
        full << values;
    }
    if (kind == QLatin1String("truncated")) {
        for (int h = 0; h < 6; ++h)
            Seed(m_path, h, full[h]);
        const QByteArray data = ReadFile(m_path);
        WriteFile(m_path, data.left(data.size() / 2 + 7));
    } else if (kind == QLatin1String("garbage")) {
        std::mt19937 rng(7);
        QByteArray data(256 * 1024, '\0');
        for (char &c : data)
            c = static_cast<char>(rng() & 0xFF);
        WriteFile(m_path, data);
    } else if (kind == QLatin1String("huge")) {
        QByteArray block;
        for (int h = 0; h < 6; ++h) {
            block += QByteArray("[") + kSections[h] + "]\r\n";
            for (int n = 1; n <= 8; ++n)
                block += QByteArray(kSections[h]) + QByteArray::number(n) + "=x\r\n";
        }
        QByteArray data;
        while (data.size() < 30 * 1024 * 1024)
            data += block;
        WriteFile(m_path, data);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(QString::fromStdString(m_path)));
    }
    const qint64 sizeBefore = QFileInfo(QString::fromStdString(m_path)).size();

    LoadHistory(m_fields->combos(), m_path, m_files);
    int total = 0;
    for (std::size_t h = 0; h < 6; ++h) {
        const QStringList items = Items((*m_fields)[h]);
        total += items.size();
        QVERIFY(items.size() <= 8);
        for (int i = 0; i < items.size(); ++i) {
            QVERIFY(!items[i].isEmpty());
            // Only a cut file gives entries, and then the start of what was stored.
            QCOMPARE(kind, QStringLiteral("truncated"));
            QVERIFY2(full[h][i].startsWith(items[i]), qPrintable(items[i]));
        }
    }
    if (kind == QLatin1String("truncated"))
        QVERIFY(total > 0);

    for (std::size_t h = 0; h < 6; ++h)
        (*m_fields)[h]->setEditText(QStringLiteral("typed"));
    SaveHistory(m_fields->combos(), m_path, m_utf8);
    LoadHistory(m_fields->combos(), m_path, m_files);
    for (std::size_t h = 0; h < 6; ++h) {
        QCOMPARE((*m_fields)[h]->currentText(), QStringLiteral("typed"));
        if (saveKept)
            QCOMPARE(Items((*m_fields)[h]).value(0), QStringLiteral("typed"));
        else
            QCOMPARE((*m_fields)[h]->count(), 0);
    }
    if (!saveKept)
        QCOMPARE(QFileInfo(QString::fromStdString(m_path)).size(), sizeBefore);
}

void TestHistory::unwritableFolderLosesOnlyTheHistory()
{
    // A regular file where the configuration folder should be: not even root can write there.
    const QString blocker = m_dir->filePath(QStringLiteral("blocker"));
    WriteFile(blocker.toStdString(), "x");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker + QStringLiteral("/cfg")));
    const std::string path = SettingsFilePath();
    WriteInformationSection(path);
    LoadHistory(m_fields->combos(), path, m_files);
    for (std::size_t h = 0; h < 6; ++h)
        (*m_fields)[h]->setEditText(QStringLiteral("t%1").arg(h));
    SaveHistory(m_fields->combos(), path, m_utf8);
    LoadHistory(m_fields->combos(), path, m_files);
    for (std::size_t h = 0; h < 6; ++h) {
        QCOMPARE((*m_fields)[h]->count(), 0);
        QCOMPARE((*m_fields)[h]->currentText(), QStringLiteral("t%1").arg(h));
    }
    QCOMPARE(ReadFile(blocker.toStdString()), QByteArray("x"));
}

// A child process saves in a loop and is killed (SIGKILL) at random moments. Every save moves
// each history down one slot, so the file must always hold an unbroken run e(k), e(k-1), ...
// e(k-7), the same k in all six histories: nothing earlier lost, no history half-saved. The
// moments come from the suite's seed: after a drawn number of saves the child reported, and a
// drawn fraction of a save later.
void TestHistory::killDuringSaveKeepsEarlierEntries()
{
    std::mt19937_64 random = test::SeededRandom("killDuringSaveKeepsEarlierEntries");
    std::uniform_int_distribution<int> savesBeforeKill(1, 8);
    std::uniform_int_distribution<int> delayUs(0, 10000);  // about one save on a loaded machine
    WriteInformationSection(m_path);
    const QByteArray info = ReadFile(m_path);
    for (int h = 0; h < 6; ++h) {
        QStringList start;
        for (int n = 1; n <= 8; ++n)
            start << Entry(-n);
        Seed(m_path, h, start);
    }
    int lastK = -1;
    for (int round = 0; round < 8; ++round) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--save-loop"), QString::fromStdString(m_path)});
        QVERIFY(child.waitForStarted(test::kWaitMs));
        const int saves = savesBeforeKill(random);
        int reported = 0, lastSaved = -1;
        while (reported < saves && (child.canReadLine() || child.waitForReadyRead(test::kWaitMs))) {
            while (reported < saves && child.canReadLine()) {
                const QByteArray line = child.readLine().trimmed();
                QVERIFY2(line.startsWith("saved "), line.constData());
                lastSaved = line.mid(6).toInt();
                ++reported;
            }
        }
        QCOMPARE(reported, saves);
        // A schedule, not a wait: it moves the kill across the save the child is in.
        QThread::usleep(static_cast<unsigned long>(delayUs(random)));
        child.kill();
        QVERIFY(child.waitForFinished(test::kWaitMs));

        const QByteArray file = ReadFile(m_path);
        QVERIFY(file.startsWith(info));
        const int k = Slots(m_path, 0).value(0).mid(1).toInt();
        QVERIFY2(k >= lastSaved, "a save the child finished was lost");
        QVERIFY2(k > lastK, "a finished save was lost");
        lastK = k;
        for (int h = 0; h < 6; ++h) {
            QStringList expected;
            for (int n = 1; n <= 8; ++n)
                expected << Entry(k - n + 1);
            QCOMPARE(Slots(m_path, h), expected);
        }
    }
}

// A stored text longer than the reader's 2047 bytes comes back cut; the list shows it up to its
// last whole character in the code page in use, never with half a character at its end.
void TestHistory::longEntryEndsOnAWholeCharacter_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("shown");  // bytes of the code page
    const auto times = [](const QByteArray &unit, int n) { return unit.repeated(n); };
    const QByteArray zhUtf8 = "\xe4\xb8\xad", zhGbk = "\xd6\xd0", gbkSecondIsLetter = "\x81\x61";
    QTest::newRow("UTF-8 cut after 1 of 3 bytes") << QByteArray("UTF-8") << times(zhUtf8, 700) << times(zhUtf8, 682);
    QTest::newRow("UTF-8 cut after 2 of 3 bytes")
        << QByteArray("UTF-8") << "ab" + times(zhUtf8, 700) << "ab" + times(zhUtf8, 681);
    QTest::newRow("UTF-8 cut on a boundary")
        << QByteArray("UTF-8") << "a" + times(zhUtf8, 700) << "a" + times(zhUtf8, 682);
    QTest::newRow("UTF-8 four-byte character cut")
        << QByteArray("UTF-8") << "abc" + times("\xf0\x9f\x98\x80", 600) << "abc" + times("\xf0\x9f\x98\x80", 511);
    QTest::newRow("GBK cut after a lead byte") << QByteArray("GBK") << times(zhGbk, 1100) << times(zhGbk, 1023);
    QTest::newRow("GBK cut on a boundary") << QByteArray("GBK") << "a" + times(zhGbk, 1100) << "a" + times(zhGbk, 1023);
    QTest::newRow("GBK second bytes that look like letters")
        << QByteArray("GBK") << times(gbkSecondIsLetter, 1100) << times(gbkSecondIsLetter, 1023);
    QTest::newRow("GBK ending in a second byte 0x81")
        << QByteArray("GBK") << "a" + times("\x81\x81", 1100) << "a" + times("\x81\x81", 1023);
    QTest::newRow("short text keeps a lone last byte")
        << QByteArray("UTF-8") << QByteArray("/data/\xd6") << QByteArray("/data/\xd6");
}

void TestHistory::longEntryEndsOnAWholeCharacter()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, shown);
    const CodePage page(codePage.toStdString());
    WriteFile(m_path, "[FindContent]\r\nFindContent1=" + stored + "\r\n");
    LoadHistory(m_fields->combos(), m_path, Encodings(page));
    QCOMPARE((*m_fields)[1]->count(), 1);
    const QString expected = QString::fromStdString(page.Decode(shown.toStdString()));
    QCOMPARE((*m_fields)[1]->itemText(0), expected);
    // Nothing in the shown text stands for a byte that did not decode.
    for (const QChar c : (*m_fields)[1]->itemText(0))
        QVERIFY2(c.unicode() < 0xF700 || c.unicode() > 0xF7FF || stored.size() < 2047, "half a character shown");
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--save-loop") == 0) {
        QApplication app(argc, argv);
        return SaveLoop(argv[2]);
    }
    QApplication app(argc, argv);
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history.moc"
