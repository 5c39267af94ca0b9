// bench_editor [code page...]: first Replace All over one line of 1,000,000 characters holding
// the find text 10,000 times; then the editor with a 50 MiB text file, one occurrence of the find
// text per KiB. Prints the time until the first page is shown and the window answers, the whole
// load (read in steps) with the longest event-loop gap, the peak memory after the load, and the
// times to run Replace All over it, to scroll to its end and back, and to save it. Runs headless
// (offscreen) unless QT_QPA_PLATFORM says otherwise. Arguments: "long-line" and/or code pages;
// with none, the long line, UTF-8 and GBK. Give one code page per run for a peak memory of its own.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "editor/FindReplaceDialogs.h"
#include "editor/U_ViewFile.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"
#include "platform/qt/ScriptedUiServices.h"

namespace {

constexpr int kBlocks = 50 * 1024;  // 1 KiB each: 50 MiB

// One KiB: the find text once, then filler lines of 80 bytes with CR LF. GBK files carry
// Chinese filler so that decoding works through real double-byte text.
QByteArray MakeBlock(bool chinese)
{
    QByteArray block = "NEEDLE ";
    const QByteArray unit = chinese ? QByteArray("\xD6\xD0\xCE\xC4") : QByteArray("abcd");
    auto fillTo = [&](int length) {
        while (block.size() + unit.size() <= length)
            block += unit;
        while (block.size() < length)
            block += ' ';
    };
    for (int line = 1; line <= 12; ++line) {
        fillTo(line * 80 - 2);
        block += "\r\n";
    }
    fillTo(1022);
    block += "\r\n";
    return block;
}

// Wall time and this process's CPU time: the machine may be shared, so both are shown.
struct Clock {
    QElapsedTimer wall;
    double cpuStart = 0;
    static double cpuNow()
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    void restart()
    {
        wall.restart();
        cpuStart = cpuNow();
    }
    QByteArray text() const
    {
        return QByteArray::number(double(wall.nsecsElapsed()) / 1e9, 'f', 3) + " s (cpu " +
               QByteArray::number(cpuNow() - cpuStart, 'f', 3) + " s)";
    }
};

long PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

bool RunOne(const QString &codePageName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    {
        const QByteArray block = MakeBlock(codePageName != QStringLiteral("UTF-8"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        for (int i = 0; i < kBlocks; ++i)
            f.write(block);
    }
    const qint64 size = QFile(path).size();

    quandrel::ScriptedUiServices ui;
    // The legacy code page; the GBK block is not UTF-8, so it is read in it.
    quandrel::TfrmViewFile form(ui, quandrel::Encodings(quandrel::CodePage(codePageName.toStdString())));
    QPlainTextEdit *text = form.textArea();

    // In the program the main window has been shown before: fonts and styles are ready.
    form.show();
    QApplication::processEvents();
    form.hide();

    Clock t;
    t.restart();
    form.OpenFromResults(QFile::encodeName(path));
    QApplication::processEvents();
    const QByteArray firstPage = t.text();
    // The rest comes in steps; each turn of the event loop here is what the window's user waits
    // for at most.
    qint64 longestGap = 0;
    QElapsedTimer gap;
    while (form.isLoading()) {
        gap.start();
        QApplication::processEvents();
        longestGap = std::max(longestGap, gap.elapsed());
    }
    const QByteArray load = t.text();
    const long loadPeak = PeakRssMiB();
    if (!form.isVisible() || !ui.calls.empty()) {
        std::printf("load failed\n");
        return false;
    }
    const int blocks = text->document()->blockCount();

    t.restart();
    QScrollBar *bar = text->verticalScrollBar();
    bar->setValue(bar->maximum());
    text->viewport()->repaint();
    const int endFirstLine = text->cursorForPosition(QPoint(0, 0)).blockNumber();
    bar->setValue(0);
    text->viewport()->repaint();
    const QByteArray scroll = t.text();

    quandrel::TextSearchDialog *rdg = form.replaceDialog();
    rdg->findEdit()->setText(QStringLiteral("NEEDLE"));
    rdg->replaceEdit()->setText(QStringLiteral("PIN"));
    t.restart();
    rdg->replaceAllButton()->click();
    QApplication::processEvents();
    const QByteArray replaceAll = t.text();
    const QString firstLine = text->document()->firstBlock().text().left(10);
    const bool replacedAll = text->document()->find(QStringLiteral("NEEDLE")).isNull();

    ui.saveAnswers = {quandrel::UiServices::FileChoice{dir.filePath(QStringLiteral("out.txt")), 1}};
    t.restart();
    form.btnSaveAsClick();
    const QByteArray save = t.text();
    const qint64 savedSize = QFile(dir.filePath(QStringLiteral("out.txt"))).size();

    std::printf("%-6s file %.1f MiB, %d lines, %d occurrences\n", qPrintable(codePageName), double(size) / (1 << 20),
                blocks - 1, kBlocks);
    std::printf("  first page, window answers %s\n", firstPage.constData());
    std::printf("  whole load                 %s  (longest event-loop gap %lld ms)\n", load.constData(),
                static_cast<long long>(longestGap));
    std::printf("  peak memory after load     %ld MiB (%.1f times the file)\n", loadPeak,
                double(loadPeak) / (double(size) / (1 << 20)));
    std::printf("  scroll to end and back     %s  (top line at end: %d)\n", scroll.constData(), endFirstLine);
    std::printf("  Replace All NEEDLE -> PIN  %s  (all replaced: %s, first line \"%s\")\n", replaceAll.constData(),
                replacedAll ? "yes" : "NO", qPrintable(firstLine));
    std::printf("  Save As                    %s  (%lld bytes, expected %lld)\n", save.constData(), savedSize,
                size - 3LL * kBlocks);
    std::printf("  peak memory so far         %ld MiB\n", PeakRssMiB());
    return replacedAll && savedSize == size - 3LL * kBlocks;
}

// One line of 1,000,000 characters holding the find text 10,000 times: a minified file.
bool RunLongLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.js"));
    {
        QByteArray piece = "NEEDLE";
        piece += QByteArray(100 - piece.size(), 'x');
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        for (int i = 0; i < 10000; ++i)
            f.write(piece);
    }
    quandrel::ScriptedUiServices ui;
    quandrel::TfrmViewFile form(ui, quandrel::Encodings());
    form.OpenFromResults(QFile::encodeName(path));
    while (form.isLoading())
        QApplication::processEvents();
    quandrel::TextSearchDialog *rdg = form.replaceDialog();
    rdg->findEdit()->setText(QStringLiteral("NEEDLE"));
    rdg->replaceEdit()->setText(QStringLiteral("PIN"));
    Clock t;
    t.restart();
    rdg->replaceAllButton()->click();
    QApplication::processEvents();
    const QByteArray replaceAll = t.text();
    const QString line = form.textArea()->document()->firstBlock().text();
    const bool ok = line.size() == 10000 * 97 && line.count(QStringLiteral("PIN")) == 10000;
    std::printf("one line of 1,000,000 characters, 10,000 occurrences\n");
    std::printf("  Replace All NEEDLE -> PIN  %s  (all replaced: %s)\n", replaceAll.constData(), ok ? "yes" : "NO");
    std::fflush(stdout);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList pages = QApplication::arguments().mid(1);
    // With no argument, everything; "long-line" alone, or code pages alone, so that each peak
    // memory figure is that run's own.
    const bool longLine = pages.isEmpty() || pages.removeAll(QStringLiteral("long-line")) > 0;
    if (QApplication::arguments().size() == 1)
        pages = {QStringLiteral("UTF-8"), QStringLiteral("GBK")};
    bool ok = !longLine || RunLongLine();
    for (const QString &p : pages)
        ok = RunOne(p) && ok;
    return ok ? 0 : 1;
}
