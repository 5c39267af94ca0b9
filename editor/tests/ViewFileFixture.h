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

}  // namespace viewfile_test
using namespace viewfile_test;
