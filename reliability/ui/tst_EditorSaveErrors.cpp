// The editor's Save and Save As when the write cannot be completed: a file-size limit (a soft
// RLIMIT_FSIZE set around the click, SIGXFSZ ignored as the program does) and a full tmpfs
// (mounted only when running as root). The document stays modified, the file on disk keeps its
// whole old content, a new file is not created half-written, and no temporary file remains.
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "editor/U_ViewFile.h"
#include "platform/Encoding.h"
#include "platform/FileSystem.h"
#include "platform/qt/ScriptedUiServices.h"

using quandrel::ScriptedUiServices;
using quandrel::TfrmViewFile;
using Icon = quandrel::UiServices::Icon;
using FileChoice = quandrel::UiServices::FileChoice;

namespace {

QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

int TempFilesIn(const QString &folder)
{
    int n = 0;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        n += quandrel::fs::IsTempFileName(name.toStdString()) ? 1 : 0;
    return n;
}

// One editor over a file in `folder`.
struct Editor {
    explicit Editor(const QString &folder) : folder(folder), form(ui, quandrel::Encodings()) { }
    QString path(const QString &name) const { return folder + QLatin1Char('/') + name; }
    void click(const char *name)
    {
        QTest::mouseClick(form.findChild<QPushButton *>(QString::fromLatin1(name)), Qt::LeftButton);
    }
    void open(const QString &name) { form.OpenFromResults(QFile::encodeName(path(name))); }
    void type(const QString &s) { form.textArea()->insertPlainText(s); }
    std::vector<ScriptedUiServices::Call> messages() const { return ui.callsOf(QStringLiteral("messageBox")); }

    QString folder;
    ScriptedUiServices ui;
    TfrmViewFile form;
};

// Sets a soft file-size limit for its lifetime; SIGXFSZ is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit lim {
            bytes, m_old.rlim_max
        };
        m_set = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool set() const { return m_set; }

private:
    struct rlimit m_old { };
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_set = false;
};

}  // namespace

class TestEditorSaveErrors : public QObject {
    Q_OBJECT
private slots:
    void saveAndSaveAsPastTheFileSizeLimit();
    void saveOnAFullFileSystem();
};

void TestEditorSaveErrors::saveAndSaveAsPastTheFileSizeLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Editor e(dir.path());
    QVERIFY(WriteBytes(e.path(QStringLiteral("doc.txt")), "old text\r\n"));
    e.open(QStringLiteral("doc.txt"));
    e.type(QString(20000, QLatin1Char('x')));
    e.ui.saveAnswers = {FileChoice{e.path(QStringLiteral("copy.txt")), 1}};
    {
        FileSizeLimit limit(4096);
        QVERIFY(limit.set());
        e.click("btnSave");
        e.click("btnSaveAs");
    }
    const auto msgs = e.messages();
    QCOMPARE(msgs.size(), std::size_t(2));
    QCOMPARE(msgs[0].icon, Icon::Stop);  // Save has no handler of its own: the error report
    QVERIFY2(msgs[0].text.contains(QStringLiteral("Stream write error")), qPrintable(msgs[0].text));
    QCOMPARE(msgs[1].text, QStringLiteral("文件保存失败!\r错误信息:Stream write error"));
    QVERIFY(e.form.isModified());
    QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), QByteArray("old text\r\n"));
    QVERIFY(!QFile::exists(e.path(QStringLiteral("copy.txt"))));
    QCOMPARE(TempFilesIn(dir.path()), 0);

    // Without the limit the same Save goes through.
    e.click("btnSave");
    QCOMPARE(e.messages().size(), std::size_t(2));
    QVERIFY(!e.form.isModified());
    QVERIFY(ReadBytes(e.path(QStringLiteral("doc.txt"))).size() > 20000);
}

void TestEditorSaveErrors::saveOnAFullFileSystem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=256k,nr_inodes=16,mode=0755") != 0)
        QSKIP("cannot mount a tmpfs here: needs root");
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{mountPoint};

    Editor e(dir.path());
    QVERIFY(WriteBytes(e.path(QStringLiteral("doc.txt")), "old text\r\n"));
    e.open(QStringLiteral("doc.txt"));
    e.type(QString(8000, QLatin1Char('y')));
    // Every block taken: the temporary file is made, its write fails.
    QFile filler(e.path(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray chunk(4096, 'f');
    for (int i = 0; i < 1000 && filler.write(chunk) == chunk.size() && filler.flush(); ++i) {
    }
    filler.close();
    e.click("btnSave");
    auto msgs = e.messages();
    QCOMPARE(msgs.size(), std::size_t(1));
    QVERIFY2(msgs[0].text.contains(QStringLiteral("Stream write error")), qPrintable(msgs[0].text));
    QVERIFY(e.form.isModified());
    QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), QByteArray("old text\r\n"));
    QCOMPARE(TempFilesIn(dir.path()), 0);

    // Blocks free again, but every inode taken: Save As cannot create its file.
    QVERIFY(QFile::remove(e.path(QStringLiteral("filler"))));
    for (int i = 0; i < 100; ++i) {
        QFile f(e.path(QStringLiteral("e%1").arg(i)));
        if (!f.open(QIODevice::WriteOnly))
            break;
    }
    const QString target = e.path(QStringLiteral("new.txt"));
    e.ui.saveAnswers = {FileChoice{target, 1}};
    e.click("btnSaveAs");
    msgs = e.messages();
    QCOMPARE(msgs.size(), std::size_t(2));
    QCOMPARE(msgs[1].text, QStringLiteral("文件保存失败!\r错误信息:Cannot create file \"") + target +
                               QStringLiteral("\". No space left on device"));
    QVERIFY(!QFile::exists(target));
    QCOMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), QByteArray("old text\r\n"));
    QVERIFY(e.form.isModified());
}

QTEST_MAIN(TestEditorSaveErrors)
#include "tst_EditorSaveErrors.moc"
