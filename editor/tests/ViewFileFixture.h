// What the editor window's tests share: one editor with its scripted dialogs and a temporary
// folder for its files, and byte-level file helpers.
#pragma once

#include <filesystem>

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include "QtWaits.h"
#include "editor/EditorLoader.h"
#include "editor/FindReplaceDialogs.h"
#include "editor/U_ViewFile.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"
#include "platform/FileSystem.h"
#include "platform/qt/ScriptedUiServices.h"

using quandrel::CodePage;
using quandrel::ScriptedUiServices;
using quandrel::TfrmViewFile;
using Answer = quandrel::UiServices::Answer;
using Icon = quandrel::UiServices::Icon;
using FileChoice = quandrel::UiServices::FileChoice;

namespace viewfile_test {

using quandrel::test::kWaitMs;

inline const QString kQuestion = QStringLiteral("文件已经被修改,确定要保存吗?");

inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// One editor with its scripted dialogs and a temporary folder for its files. codePage is the
// legacy code page: the one of every file that is not UTF-8 (with "UTF-8", every file is).
struct Editor {
    explicit Editor(const char *codePage = "UTF-8") : form(ui, quandrel::Encodings(CodePage(codePage))) { }

    QString path(const QString &name) const { return dir.filePath(name); }
    QPushButton *button(const char *name) const { return form.findChild<QPushButton *>(QString::fromLatin1(name)); }
    void click(const char *name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    QPlainTextEdit *text() const { return form.textArea(); }
    // The text exactly: toPlainText would turn a no-break space into a space.
    QString plain() const { return form.textArea()->document()->toRawText().replace(QChar(0x2029), u'\n'); }

    // Loads bytes the way the results window does.
    void load(const QByteArray &bytes, const QString &name = QStringLiteral("doc.txt"))
    {
        WriteBytes(path(name), bytes);
        form.OpenFromResults(QFile::encodeName(path(name)));
    }
    // An edit as the user makes it: through the text area.
    void type(const QString &s) { text()->insertPlainText(s); }
    void select(int from, int to)
    {
        QTextCursor c = text()->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        text()->setTextCursor(c);
    }
    std::vector<ScriptedUiServices::Call> messages() const { return ui.callsOf(QStringLiteral("messageBox")); }

    // The settings folder, in dir: the editor reads the "keep line breaks" choice from the
    // settings file, and the user's own choice must not change what a test's save writes.
    static QString UseConfigIn(const QTemporaryDir &d)
    {
        const QString config = d.filePath(QStringLiteral("config"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        return config;
    }

    QTemporaryDir dir;
    const QString configDir = UseConfigIn(dir);  // before the editor, which reads it at once
    ScriptedUiServices ui;
    TfrmViewFile form;
};

// The progress a load reports for a file of `size` bytes whose first line ends within its first
// `firstPieces` pieces. The file is read in whole pieces until a short read (of no bytes when
// the size is a multiple of a piece) tells its end. The first step reads those first pieces,
// each later one a step's worth; every step but the last, which finishes, reports the part read.
inline QList<int> ExpectedPercents(qint64 size, qint64 firstPieces = 1)
{
    const qint64 piece = qint64(quandrel::kLoadPieceBytes);
    const qint64 reads = size / piece + 1;
    QList<int> percents;
    for (qint64 read = firstPieces; read < reads; read += qint64(quandrel::kLoadStepBytes) / piece)
        percents << int(read * piece * 100 / size);
    return percents;
}

// Watches the editor's loader through the loads that follow: what it reports at the end of each
// step, and how often a 0-ms timer of the test has come round by then. Such a timer comes round
// on every turn of the event loop, so it counts whether the window could answer between steps.
struct LoadWatch {
    explicit LoadWatch(const TfrmViewFile &form) : loader(form.findChild<quandrel::EditorLoader *>())
    {
        QObject::connect(&tick, &QTimer::timeout, &context, [this] { ++ticks; });
        QObject::connect(loader, &quandrel::EditorLoader::progress, &context, [this](int percent) {
            percents << percent;
            ticksAtStepEnds << ticks;
        });
        QObject::connect(loader, &quandrel::EditorLoader::finished, &context, [this] {
            ++finished;
            ticksAtStepEnds << ticks;
        });
        QObject::connect(loader, &quandrel::EditorLoader::failed, &context, [this] { ++failed; });
        tick.start(0);
    }
    // The first step that ended without a turn of the event loop since the step before; -1: none.
    int stepWithoutEvents() const
    {
        for (qsizetype i = 1; i < ticksAtStepEnds.size(); ++i) {
            if (ticksAtStepEnds[i] == ticksAtStepEnds[i - 1])
                return int(i);
        }
        return -1;
    }

    quandrel::EditorLoader *loader;
    QObject context;  // the connections end with the watch
    QTimer tick;
    int ticks = 0;
    int finished = 0;
    int failed = 0;
    QList<int> percents;         // one for each step but the last
    QList<int> ticksAtStepEnds;  // with the last step's end, which reports `finished`
};

}  // namespace viewfile_test
using namespace viewfile_test;
