// The results window on its own: list, gauge, resizing, closing, the channel from a worker
// thread, and the request to view a file.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <thread>

#include "QtWaits.h"
#include "platform/qt/ScriptedUiServices.h"
#include "results/PreviewText.h"
#include "results/ResultChannel.h"
#include "results/ResultModel.h"
#include "results/U_Result.h"

using namespace quandrel;
using quandrel::test::kWaitMs;

namespace {

// Builds a ResultRow whose truePath is folder and name joined with no separator added, so each
// folder here ends in a slash: "/d/" and "f30.txt" give "/d/f30.txt", the path the view-file
// checks expect. lastWrite and encoding keep their defaults unless a test sets them afterwards.
ResultRow makeRow(const std::string &folder, const std::string &name, const std::string &ext, bool success = true,
                  std::string remark = {})
{
    ResultRow r;
    r.truePath = folder + name;
    r.success = success;
    r.fileName = name;
    r.extension = ext;
    r.folder = folder;
    r.remark = std::move(remark);
    return r;
}

// Turns a wall-clock time in the process's local zone into epoch seconds. initTestCase fixes that
// zone, so the expected date texts do not depend on the machine.
qint64 localSeconds(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toSecsSinceEpoch();
}

}  // namespace

// QTest runs initTestCase once before anything else, wherever it is declared. It then runs each
// private slot, with its _data table first, and wraps each one in init and cleanup, so every test
// gets a fresh form.
class TestResult : public QObject {
    Q_OBJECT

private slots:
    // A long line is cut around its change, and the change stays marked within what is shown.
    void previewCutsLongLinesAroundTheChange_data()
    {
        // Each row gives a line, the change's range [from, to), the text expected after cutting,
        // and the text expected between the returned mark offsets.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("marked");
        // The change "XY" sits at offsets 300 to 302 of a 602-character line.
        const QString longLine = QString(300, u'a') + u"XY"_qs + QString(300, u'b');
        QTest::newRow("short, whole") << u"abc XY def"_qs << 4 << 6 << u"abc XY def"_qs << u"XY"_qs;
        // The expected text keeps ten characters on each side of the two-character change, with
        // one ellipsis for each cut end: 1 + 10 + 2 + 10 + 1 = 24 characters.
        QTest::newRow("long, both ends cut")
            << longLine << 300 << 302 << (u"…"_qs + QString(10, u'a') + u"XY"_qs + QString(10, u'b') + u"…"_qs)
            << u"XY"_qs;
        // mid(300) starts at the change itself, so nothing is cut before it and no leading
        // ellipsis is expected.
        QTest::newRow("long, change at the start")
            << longLine.mid(300) << 0 << 2 << (u"XY"_qs + QString(10, u'b') + u"…"_qs) << u"XY"_qs;
        // A change longer than what is shown is cut too: 100 changed characters become 20 plus an
        // ellipsis, and the mark covers only those 20.
        QTest::newRow("long change cut too")
            << QString(100, u'c') << 0 << 100 << (QString(20, u'c') + u"…"_qs) << QString(20, u'c');
    }
    void previewCutsLongLinesAroundTheChange()
    {
        QFETCH(QString, line);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, shown);
        QFETCH(QString, marked);
        // The mark offsets index into cut.text, not into the original line, which is why the check
        // takes mid on the cut text.
        const ShownLine cut = CutAround(line, from, to, 40);
        QCOMPARE(cut.text, shown);
        QCOMPARE(cut.text.mid(cut.markFrom, cut.markTo - cut.markFrom), marked);
    }

    // The pane's text: line numbers from the hunk, the changed lines in the file's own code
    // page (lines that begin like a diff's headers among them), and a megabyte line shown cut.
    void previewHtmlOfADiff()
    {
        // 1 << 20 is 1048576 bytes, so the changed line is a megabyte long.
        const std::string huge(1 << 20, 'x');
        const std::string head = "1\n2\n3\n4\n5\n6\nsame\n", tail = "-- sig\n+++ up\nsame\n";
        const FileDiff diff = DiffFiles(head + "\xc4\xe3 old " + huge + "\n" + tail,
                                        head + "\xc4\xe3 new " + huge + "\n" + tail.substr(0, 7) + "++ down\nsame\n",
                                        "a/f.txt", "b/f.txt");
        QTextDocument doc;
        // The HTML is turned back into plain text, so the checks see what the pane shows rather
        // than its markup.
        doc.setHtml(PreviewHtml(diff, Encodings()));
        const QString text = doc.toPlainText();
        // Under 1000 characters proves the megabyte line was cut, not shown whole.
        QVERIFY2(text.size() < 1000, qPrintable(QString::number(text.size())));
        QVERIFY(text.contains(u"8 - 你 old"_qs));
        QVERIFY(text.contains(u"8 + 你 new"_qs));
        QVERIFY2(text.contains(u"10 - +++ up"_qs), qPrintable(text));
        QVERIFY2(text.contains(u"10 + ++ down"_qs), qPrintable(text));
        // Context lines and the a/ and b/ file names are expected to be left out; only changed
        // lines appear, each with its number and a sign.
        QVERIFY(!text.contains(u"same"_qs));
        QVERIFY(!text.contains(u"-- sig"_qs));  // unchanged
        QVERIFY(!text.contains(u"f.txt"_qs));
    }

    // A Find's lines: every match of a short line marked; a megabyte line cut around its first.
    void matchesHtmlMarksAndCuts()
    {
        const std::string huge(1 << 20, 'x');
        FoundLines lines;
        lines.Add(3, "ab 中 ab", {{0, 2}, {8, 10}});
        // Counted in UTF-8 bytes, huge.size() + 3 lies just past the three-byte character, so the
        // range covers "ab" in the middle of two megabyte runs.
        lines.Add(9, huge + "中ab" + huge, {{huge.size() + 3, huge.size() + 5}});
        const QString html = MatchesHtml(lines);
        QCOMPARE(html.count(u"#ffe08a"_qs), 3);
        QTextDocument doc;
        doc.setHtml(html);
        const QString text = doc.toPlainText();
        QVERIFY2(text.size() < 1000, qPrintable(QString::number(text.size())));
        QVERIFY(text.startsWith(u"     3 ab 中 ab\n     9 …xxx"_qs));
        QVERIFY(text.contains(u"x中abx"_qs));
        QVERIFY(text.endsWith(u"x…"_qs));
    }

    // Each test gets new UI services and a new form built with the UTF-8 code page. The model
    // tester watches the form's model for the whole test and fails the test through QtTest if the
    // model breaks the item-model rules.
    void init()
    {
        m_ui = std::make_unique<ScriptedUiServices>();
        m_form = std::make_unique<TfrmResult>(*m_ui, Encodings(m_codePage));
        m_tester = std::make_unique<QAbstractItemModelTester>(&m_form->Model(),
                                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // The parts go in reverse order of creation: the tester watches a model the form owns, and the
    // form was built over *m_ui.
    void cleanup()
    {
        m_tester.reset();
        m_form.reset();
        m_ui.reset();
    }

    void startsHiddenWithMarkerNo()
    {
        QVERIFY(!m_form->isVisible());
        // The hidden success marker starts as "no" until a job is reported finished.
        QCOMPARE(m_form->edtAllSuccess->text(), QStringLiteral("no"));
        QVERIFY(m_form->edtAllSuccess->isHidden());
        QVERIFY(m_form->edtTitle->isReadOnly());
        // The panel's 130-pixel height is where the list starts in formResizeSnapsAndStretches.
        QCOMPARE(m_form->Panel1->height(), 130);
    }

    void topPanelLayout()
    {
        const struct {
            const char *text;
            int y;
        } labels[] = {{"当前操作:", 17}, {"文件目录:", 43}, {"当前目录:", 70}, {"操作进度:", 96}};
        // The panel is expected to hold exactly these four labels and no others.
        const QList<QLabel *> shown = m_form->Panel1->findChildren<QLabel *>();
        QCOMPARE(shown.size(), 4);
        for (const auto &l : labels) {
            const auto at = std::find_if(shown.begin(), shown.end(),
                                         [&](QLabel *q) { return q->text() == QString::fromUtf8(l.text); });
            QVERIFY2(at != shown.end(), l.text);
            QCOMPARE((*at)->geometry(), QRect(12, l.y, 59, 20));
        }
        const QColor silver(192, 192, 192);
        const struct {
            QLineEdit *edit;
            int y;
        } fields[] = {{m_form->edtTitle, 11}, {m_form->edtRootFloder, 38}, {m_form->edtCurrentFloder, 65}};
        for (const auto &f : fields) {
            QCOMPARE(f.edit->geometry(), QRect(75, f.y, 610, 24));
            QVERIFY(f.edit->isReadOnly());
            // A silver base (192, 192, 192) marks the fields as read-only.
            QCOMPARE(f.edit->palette().color(QPalette::Base), silver);
        }
        QCOMPARE(m_form->Gauge_Progress->geometry(), QRect(75, 93, 610, 20));
        QCOMPARE(m_form->Gauge_Progress->palette().color(QPalette::Highlight), QColor(0, 0, 128));
        QCOMPARE(m_form->edtAllSuccess->geometry(), QRect(676, 9, 23, 21));
        // The form's own font is 11 pixels, while the panel and the list set 13 pixels, which is
        // the size FontToFit is expected to keep.
        QCOMPARE(m_form->font().pixelSize(), 11);
        QCOMPARE(m_form->Panel1->font().pixelSize(), 13);
        QCOMPARE(m_form->ListView_List->font().pixelSize(), 13);
    }

    void listColumnsAndBehaviour()
    {
        // The seven columns as they always were, then the count (their widths: every column in
        // sight at the start size, tst_result_actions).
        const QStringList headers = {u"序号"_qs, u"状态"_qs, u"文件名"_qs, u"扩展名"_qs,
                                     u"路径"_qs, u"日期"_qs, u"备注"_qs,   u"次数"_qs};
        QTableView *list = m_form->ListView_List;
        // Eight columns: the seven named headers, then the count.
        QCOMPARE(list->model()->columnCount(), 8);
        for (int c = 0; c < 8; ++c)
            QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
        QVERIFY(list->showGrid());
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(m_form->mimViewFile->text(), QStringLiteral("查看文件"));
    }

    void rowTexts()
    {
        ResultRow ok = makeRow("/data/docs/", "readme.txt", ".txt");
        ok.lastWrite = localSeconds(2024, 3, 5, 14, 30, 4);
        m_form->AddResultRow(ok);
        m_form->AddResultRow(makeRow("/data/", "makefile", "", false, "Cannot open file"));
        // RowText reads the shown text by row and column, with rows counted from 0.
        QCOMPARE(m_form->RowCount(), 2);
        // Column 0 numbers rows from 1, and a successful row shows 完成 as its status.
        const QStringList first = {u"1"_qs, u"完成"_qs, u"readme.txt"_qs, u".txt"_qs, u"/data/docs/"_qs};
        for (int c = 0; c < first.size(); ++c)
            QCOMPARE(m_form->RowText(0, c), first[c]);
        // The date is compared with ResultDateText of the same seconds, so this check does not
        // depend on the locale's format.
        QCOMPARE(m_form->RowText(0, 5), ResultDateText(ok.lastWrite.value()));
        QCOMPARE(m_form->RowText(1, 0), QStringLiteral("2"));
        QCOMPARE(m_form->RowText(1, 1), QStringLiteral("失败"));
        // An empty extension shows as an empty cell.
        QCOMPARE(m_form->RowText(1, 3), QString());
        QCOMPARE(m_form->RowText(1, 5), QString());  // no time could be read
        QCOMPARE(m_form->RowText(1, 6), QStringLiteral("Cannot open file"));

        // ClearList also restarts the numbering: the next row added is numbered 1 again.
        m_form->ClearList();
        m_form->AddResultRow(makeRow("/x/", "a.c", ".c"));
        QCOMPARE(m_form->RowText(0, 0), QStringLiteral("1"));
    }

    // Names copied from Windows are often GBK beside UTF-8 ones: each is decoded by its own bytes.
    void namesAreDecodedByTheirOwnBytes()
    {
        // A separate form whose code page is GBK, so names without an encoding of their own are
        // read as GBK too.
        TfrmResult form(*m_ui, Encodings(CodePage("GBK")));
        // "中文" in GBK, then in UTF-8; a remark that holds a GBK name.
        ResultRow gbk = makeRow("/\xD6\xD0/", "\xD6\xD0\xCE\xC4.txt", ".txt", false,
                                "Cannot open file /\xD6\xD0/\xD6\xD0\xCE\xC4.txt");
        // Only the first row names its encoding. The second row's UTF-8 name is still expected to
        // show correctly, since each name is decoded by its own bytes.
        gbk.encoding = "GBK";
        form.AddResultRow(gbk);
        form.AddResultRow(makeRow("/中/", "中文.txt", ".txt", true, "文件含有NUL字节,未修改."));
        QCOMPARE(form.RowText(0, 2), u"中文.txt"_qs);
        QCOMPARE(form.RowText(0, 4), u"/中/"_qs);
        QCOMPARE(form.RowText(0, 6), u"Cannot open file /中/中文.txt"_qs);
        QCOMPARE(form.RowText(1, 2), u"中文.txt"_qs);
        QCOMPARE(form.RowText(1, 4), u"/中/"_qs);
        QCOMPARE(form.RowText(1, 6), u"文件含有NUL字节,未修改."_qs);
        // A folder sent as an event reaches the field only after DrainEvents, and it is decoded
        // like the names.
        form.Events().currentFolder("/\xD6\xD0\xCE\xC4/");
        form.DrainEvents();
        QCOMPARE(form.edtCurrentFloder->text(), u"/中文/"_qs);

        // The row's encoding is in its tooltip; no column changes for it.
        QAbstractItemModel *model = form.ListView_List->model();
        QCOMPARE(model->columnCount(), 8);
        // Only a row that names its encoding gets the extra 编码 line in its tooltip. The other
        // row's tooltip is the bare name.
        QCOMPARE(model->data(model->index(0, 2), Qt::ToolTipRole).toString(), u"中文.txt\n编码: GBK"_qs);
        QCOMPARE(model->data(model->index(1, 2), Qt::ToolTipRole).toString(), u"中文.txt"_qs);
    }

    void initTestCase()
    {
        // A zone with a well-known abbreviation, so a zone left in a date text would show.
        qputenv("TZ", "Asia/Shanghai");
        // tzset makes the C runtime reread TZ, so local-time conversions in this process use the
        // zone just set.
        tzset();
    }

    void dateText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("shown");
        // Times are shown at two-second steps, rounded down: 14:30:05 shows as 14:30:04.
        QTest::newRow("odd second shows the even one below")
            << localSeconds(2023, 11, 7, 14, 30, 5) << u"2023/11/7 14:30:04"_qs;
        QTest::newRow("even second") << localSeconds(2023, 11, 7, 14, 30, 4) << u"2023/11/7 14:30:04"_qs;
        QTest::newRow("midnight: date only") << localSeconds(2023, 11, 7, 0, 0, 0) << u"2023/11/7"_qs;
        // 00:00:01 rounds down to 00:00:00, which is midnight, so only the date is shown.
        QTest::newRow("one second past midnight is midnight") << localSeconds(2023, 11, 7, 0, 0, 1) << u"2023/11/7"_qs;
        QTest::newRow("two seconds past midnight") << localSeconds(2023, 11, 7, 0, 0, 2) << u"2023/11/7 00:00:02"_qs;
        // Before the epoch the seconds are negative, yet 23:59:59 still rounds down to the even
        // 23:59:58, not toward zero.
        QTest::newRow("before 1970") << localSeconds(1969, 12, 31, 23, 59, 59) << u"1969/12/31 23:59:58"_qs;
    }
    void dateText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, shown);
        // A fixed Chinese locale gives the y/M/d and 24-hour form the table expects.
        QCOMPARE(ResultDateText(seconds, QLocale(QLocale::Chinese, QLocale::China)), shown);
    }

    // The short date and the long time without its zone, in the list's own font inside the
    // 120-pixel column, for the longest dates and times of the year.
    void dateTextHasNoZoneAndFitsItsColumn_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("shown");
        const QLocale zh(QLocale::Chinese, QLocale::China), us(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("zh_CN") << zh << localSeconds(2024, 3, 5, 14, 30, 4) << u"2024/3/5 14:30:04"_qs;
        QTest::newRow("zh_CN widest") << zh << localSeconds(2024, 12, 28, 20, 58, 58) << u"2024/12/28 20:58:58"_qs;
        QTest::newRow("en_US") << us << localSeconds(2024, 3, 5, 14, 30, 4) << u"3/5/24 2:30:04 PM"_qs;
        QTest::newRow("en_US widest") << us << localSeconds(2024, 12, 28, 10, 58, 58) << u"12/28/24 10:58:58 AM"_qs;
    }
    void dateTextHasNoZoneAndFitsItsColumn()
    {
        QFETCH(QLocale, locale);
        QFETCH(qint64, seconds);
        QFETCH(QString, shown);
        // This is a precondition: if the locale's long time format had no zone field, the check at
        // the end would prove nothing.
        QVERIFY(locale.timeFormat(QLocale::LongFormat).contains(u't'));  // the zone is there to leave out
        const QString text = ResultDateText(seconds, locale);
        QCOMPARE(text, shown);
        // The zone abbreviation at that moment, under the zone fixed in initTestCase. It must be
        // non-empty, or the contains check would pass on anything.
        const QString zone = QDateTime::fromSecsSinceEpoch(seconds).timeZoneAbbreviation();
        QVERIFY(!zone.isEmpty());
        QVERIFY2(!text.contains(zone), qPrintable(text));

        // The cell as the list paints it: 120 pixels less the grid line and the text margins.
        ResultRow r = makeRow("/d/", "a.txt", ".txt");
        r.lastWrite = seconds;
        m_form->AddResultRow(r);
        QTableView *list = m_form->ListView_List;
        // The date cell of the one row, as laid out by the list.
        const QRect cell = list->visualRect(m_form->ListView_List->model()->index(0, ResultModel::ColDate));
        QCOMPARE(list->columnWidth(ResultModel::ColDate), 120);
        QVERIFY(list->itemDelegateForColumn(ResultModel::ColDate) != nullptr);
        // Both sides count the style's focus-frame margin plus one pixel.
        const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        const int available = cell.width() - margins;
        // The test expects FontToFit to narrow the font's stretch to no less than 70 while keeping
        // its 13-pixel size, rather than shrinking the text.
        const QFont fitted = FontToFit(list->font(), text, available);
        const int width = QFontMetrics(fitted).horizontalAdvance(text);
        QVERIFY2(width <= available, qPrintable(QStringLiteral("%1 is %2 pixels wide").arg(text).arg(width)));
        QVERIFY(fitted.stretch() >= 70 || fitted.stretch() == QFont::AnyStretch);
        QCOMPARE(fitted.pixelSize(), 13);
        // A text that fits keeps the font as it is.
        QCOMPARE(FontToFit(list->font(), u"3/5"_qs, available), list->font());
    }

    void timeFormatWithoutZone_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("withoutZone");
        // A zone field of any length is dropped together with the space next to it, whether it
        // comes first, last or in between.
        QTest::newRow("zone first (zh_CN)") << u"t HH:mm:ss"_qs << u"HH:mm:ss"_qs;
        QTest::newRow("zone last (en_US)") << u"h:mm:ss AP t"_qs << u"h:mm:ss AP"_qs;
        QTest::newRow("zone between") << u"HH:mm t ss"_qs << u"HH:mm ss"_qs;
        QTest::newRow("long zone field") << u"HH:mm:ss tttt"_qs << u"HH:mm:ss"_qs;
        // A t inside single quotes is literal text and stays.
        QTest::newRow("quoted t is text") << u"H 'the hour' mm t"_qs << u"H 'the hour' mm"_qs;
        // Inside quotes, '' is an escaped quote, so the quoted 't' stays literal; only the bare t
        // at the end is dropped.
        QTest::newRow("escaped quote") << u"HH'''t' mm t"_qs << u"HH'''t' mm"_qs;
        QTest::newRow("no zone") << u"HH:mm:ss"_qs << u"HH:mm:ss"_qs;
    }
    void timeFormatWithoutZone()
    {
        QFETCH(QString, format);
        QFETCH(QString, withoutZone);
        QCOMPARE(TimeFormatWithoutZone(format), withoutZone);
    }

    // The three read-only fields show the start of a text too long for them, however it came.
    void readOnlyFieldsShowTheirStart()
    {
        // The window is shown first so that the fields have their real widths.
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kWaitMs));
        // 300 'a's make the title far wider than its 610-pixel field.
        const QString title = u"文件: [ *.txt ]    替换字符:[ "_qs + QString(300, u'a') + u" ] ==> [ b ]"_qs;
        const QString folder = u"/data/"_qs + QString(60, u'x') + u"/"_qs + QString(60, u'y') + u"/"_qs;
        m_form->edtTitle->setText(title);
        m_form->edtRootFloder->setText(folder);
        // The current folder arrives as an event, so the form's own handler sets that field, not
        // setText.
        m_form->Events().currentFolder(folder.toStdString() + "deeper/");
        m_form->DrainEvents();
        for (QLineEdit *edit : {m_form->edtTitle, m_form->edtRootFloder, m_form->edtCurrentFloder}) {
            // This is a precondition: each text must be wider than its field, or showing its start
            // proves nothing.
            QVERIFY(edit->fontMetrics().horizontalAdvance(edit->text()) > edit->width());
            QCOMPARE(edit->cursorPosition(), 0);
            edit->grab();  // lays the text out as shown
            const QRect caret = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            // A caret in the left quarter shows the field scrolled to the start of its text, not
            // to the end.
            QVERIFY2(caret.left() < edit->width() / 4, qPrintable(edit->objectName()));
        }
    }

    // Shift+F10, the menu key and the platform's keyboard request open the list's menu at the
    // current row, scrolled into view; its item then views that row's file.
    void contextMenuFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opens");
        // A key of 0 means the test sends a keyboard context-menu event in place of a key press.
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
        QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
        QTest::newRow("keyboard context-menu event") << 0 << 0 << true;
        QTest::newRow("F10 alone") << int(Qt::Key_F10) << int(Qt::NoModifier) << false;
        QTest::newRow("Ctrl+F10") << int(Qt::Key_F10) << int(Qt::ControlModifier) << false;
    }
    void contextMenuFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, opens);
        // With 40 rows, row 30 lies below the viewport after scrollToTop; the check that follows
        // confirms it.
        for (int i = 0; i < 40; ++i)
            m_form->AddResultRow(makeRow("/d/", "f" + std::to_string(i) + ".txt", ".txt"));
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kWaitMs));
        QTableView *list = m_form->ListView_List;
        list->setFocus();
        const QModelIndex row = m_form->ListView_List->model()->index(30, 2);
        list->setCurrentIndex(row);  // selects the row, as the arrow keys do
        list->scrollToTop();
        QVERIFY(!list->viewport()->rect().intersects(list->visualRect(row)));
        QSignalSpy spy(m_form.get(), &TfrmResult::viewFileRequested);

        if (key == 0) {
            // The event carries position (0, 0). The menu is expected at the current row, not at
            // this point.
            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(0, 0), list->mapToGlobal(QPoint(0, 0)));
            QApplication::sendEvent(list, &request);
        } else {
            QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }
        if (!opens) {
            QVERIFY(!m_form->ppmListRight->isVisible());
            return;
        }
        // The menu may open later in the event loop, so this waits for it.
        QUANDREL_TRY_VERIFY(m_form->ppmListRight->isVisible());
        const QRect cell = list->visualRect(row.siblingAtColumn(0));
        QVERIFY(list->viewport()->rect().contains(cell));
        // The list is expected to scroll the row into view and open the menu at the centre of its
        // first cell, mapped to global coordinates.
        QCOMPARE(m_form->ppmListRight->pos(), list->viewport()->mapToGlobal(cell.center()));

        // Its first item is highlighted: Enter alone takes it.
        QCOMPARE(m_form->ppmListRight->activeAction(), m_form->mimViewFile);
        QTest::keyClick(m_form->ppmListRight, Qt::Key_Return);
        QUANDREL_TRY_COMPARE(spy.count(), 1);
        // Row 30's truePath comes through the signal as bytes.
        QCOMPARE(spy.takeFirst().at(0).toByteArray(), QByteArray("/d/f30.txt"));
        QVERIFY(!m_form->ppmListRight->isVisible());
    }

    void gauge_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        // Two of three is 66.67 percent, and the gauge rounds it down to 66%.
        QTest::newRow("rounded down") << 3 << 2 << 2 << u"66%"_qs;
        QTest::newRow("start") << 7 << 0 << 0 << u"0%"_qs;
        QTest::newRow("full") << 7 << 7 << 7 << u"100%"_qs;
        // Steps past the maximum stop at it: nine steps on a maximum of 5 leave the position at 5.
        QTest::newRow("more steps than maximum") << 5 << 9 << 5 << u"100%"_qs;
        // 99.9 percent shows as 99%, so 100% appears only when the job is complete.
        QTest::newRow("999 of 1000") << 1000 << 999 << 999 << u"99%"_qs;
        // A range whose maximum equals its minimum shows 0% instead of dividing by zero.
        QTest::newRow("maximum equals minimum") << 0 << 3 << 0 << u"0%"_qs;
    }
    void gauge()
    {
        QFETCH(int, maximum);
        QFETCH(int, steps);
        QFETCH(int, position);
        QFETCH(QString, text);
        m_form->SetProgressRange(0, maximum, 0);
        for (int i = 0; i < steps; ++i)
            m_form->ProgressStep();
        QCOMPARE(m_form->Gauge_Progress->Position(), position);
        QCOMPARE(m_form->Gauge_Progress->text(), text);
        // Whatever the steps, the bar's value never goes past its maximum.
        QVERIFY(m_form->Gauge_Progress->value() <= m_form->Gauge_Progress->maximum());
    }

    // The first size and the smallest are outer sizes: the inner size gives way to the frame the
    // platform reports (offscreen draws a thin one; a window manager's: the real-window check).
    void startsAtItsOuterSize()
    {
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kWaitMs));
        // The first outer size is 715 by 437, whatever frame the platform adds.
        QUANDREL_TRY_COMPARE(m_form->frameGeometry().size(), QSize(715, 437));
        const QSize frame = m_form->frameGeometry().size() - m_form->size();
        // The smallest outer size is 300 by 300, with the platform's frame counted.
        QCOMPARE(m_form->minimumSize() + frame, QSize(300, 300));
    }

    void formResizeSnapsAndStretches_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("got");
        // Each side snaps up to 300 on its own: 200 by 150 becomes 300 by 300, and 250 by 500
        // becomes 300 by 500.
        QTest::newRow("narrow and low") << QSize(200, 150) << QSize(300, 300);
        QTest::newRow("narrow") << QSize(250, 500) << QSize(300, 500);
        QTest::newRow("exactly 300") << QSize(300, 300) << QSize(300, 300);
        QTest::newRow("wide") << QSize(900, 600) << QSize(900, 600);
    }
    void formResizeSnapsAndStretches()
    {
        QFETCH(QSize, asked);
        QFETCH(QSize, got);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kWaitMs));
        // Sizes are outer sizes: the frame is the platform's.
        const QSize frame = m_form->frameGeometry().size() - m_form->size();
        // resize takes the inner size, so the frame is taken off the outer size asked for.
        m_form->resize(asked - frame);
        QUANDREL_TRY_COMPARE(m_form->frameGeometry().size(), got);
        for (QWidget *w :
             {static_cast<QWidget *>(m_form->edtTitle), static_cast<QWidget *>(m_form->edtRootFloder),
              static_cast<QWidget *>(m_form->edtCurrentFloder), static_cast<QWidget *>(m_form->Gauge_Progress)})
            QCOMPARE(w->width(), got.width() - 100);
        // The list takes the rest of the window below the panel, down to the strip that holds
        // 停止 (no preview pane shares it: these are no preview's rows); the button overlaps
        // nothing and stays inside the window.
        const QRect list(m_form->ListView_List->mapTo(m_form.get(), QPoint(0, 0)), m_form->ListView_List->size());
        QVERIFY(!m_form->memPreview->isVisible());
        QCOMPARE(list.top(), 130);
        // The stop strip spans the full width along the bottom edge.
        QCOMPARE(m_form->pnlStop->geometry(),
                 QRect(0, m_form->height() - m_form->pnlStop->height(), m_form->width(), m_form->pnlStop->height()));
        // 130 is the panel's height, so the list fills exactly the space between the panel and the
        // strip.
        QCOMPARE(list.height(), m_form->height() - 130 - m_form->pnlStop->height());
        const QRect stop(m_form->btnStop->mapTo(m_form.get(), QPoint(0, 0)), m_form->btnStop->size());
        QVERIFY(m_form->rect().contains(stop));
        QVERIFY(!stop.intersects(m_form->Panel1->geometry()));
        QVERIFY(!stop.intersects(list));
        QCOMPARE(m_form->btnStop->text(), QStringLiteral("停止"));
    }

    void closeRefusedUntilJobFinished()
    {
        // Counts the calls to the callback that shows the main window again.
        int shownMain = 0;
        m_form->SetShowMainWindow([&] { ++shownMain; });
        m_form->show();
        m_form->SetJobFinished(false);
        QCOMPARE(m_form->edtAllSuccess->text(), QStringLiteral("no"));
        // The hidden field only shows the marker: its text decides nothing.
        m_form->edtAllSuccess->setText(QStringLiteral("yes"));
        // While the job is unfinished, close() is refused: the window stays, the callback is not
        // called and the UI services record no call.
        m_form->close();
        QVERIFY(m_form->isVisible());
        QCOMPARE(shownMain, 0);
        QVERIFY(m_ui->calls.empty());  // refused without a word

        m_form->SetJobFinished(true);
        // Finishing the job sets the marker back to "yes" itself, and only now does close() go
        // through and call the callback once.
        QCOMPARE(m_form->edtAllSuccess->text(), QStringLiteral("yes"));
        m_form->close();
        QVERIFY(!m_form->isVisible());
        QCOMPARE(shownMain, 1);
    }

    void enterOpensTheSelectedRow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        // Keypad Enter comes with the keypad modifier, and it is expected to open the row like
        // Return.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false;
    }
    void enterOpensTheSelectedRow()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, opens);
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            m_form->AddResultRow(makeRow("/d/", name, ".txt"));
        // ShowForJob and then waiting for activation, since focus and key presses need the window
        // to be active.
        m_form->ShowForJob();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get(), kWaitMs));
        // The list has the focus when the window opens, not a read-only field.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_form->ListView_List));
        QSignalSpy spy(m_form.get(), &TfrmResult::viewFileRequested);
        // Return with no current row is expected to send nothing.
        QTest::keyClick(m_form->ListView_List, Qt::Key_Return);
        QCOMPARE(spy.count(), 0);                                                             // no row selected yet
        m_form->ListView_List->setCurrentIndex(m_form->ListView_List->model()->index(1, 2));  // as the arrow keys do
        // With row 1 current, only the keys marked in the table should ask to view b.txt.
        QTest::keyClick(m_form->ListView_List, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(spy.count(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(spy.takeFirst().at(0).toByteArray(), QByteArray("/d/b.txt"));
    }

    void channelAppliesWorkerEventsInOrderCompletionLast()
    {
        // 5000 rows sent from another thread, enough that they arrive over many drains.
        constexpr int kRows = 5000;
        m_form->SetProgressRange(0, kRows, 0);
        int rowsAtCompletion = -1;
        QString remarkAtCompletion;
        int completions = 0;
        // The callback records the row count and row 2's remark at the moment of completion, so
        // the test can show that completion is applied after every row and the change.
        m_form->SetJobCompleted([&] {
            ++completions;
            rowsAtCompletion = m_form->RowCount();
            remarkAtCompletion = m_form->RowText(2, 6);
        });
        // The job is begun on the GUI thread before the worker sends anything.
        m_form->BeginJob();
        JobEvents &events = m_form->Events();
        // The worker sends through JobEvents only and touches no widget; the rows are applied on
        // the GUI thread when the channel drains.
        std::thread worker([&events] {
            for (int i = 0; i < kRows; ++i) {
                events.currentFolder("/tree/" + std::to_string(i) + "/");
                events.progressStep();
                events.addRow(makeRow("/tree/", "f" + std::to_string(i) + ".txt", ".txt"));
            }
            events.changeRow(RowChange{2, false, "changed"});
            events.completed();
        });
        // Waiting runs the event loop, which is what lets the channel drain.
        QUANDREL_TRY_COMPARE(completions, 1);
        // The worker's last call is completed(), so the join returns once its queue is handed
        // over.
        worker.join();
        QCOMPARE(rowsAtCompletion, kRows);
        QCOMPARE(remarkAtCompletion, QStringLiteral("changed"));
        QCOMPARE(m_form->RowText(2, 1), QStringLiteral("失败"));
        // Rows sampled at the first, second, middle and last positions are expected in the order
        // they were sent, numbered i + 1.
        for (int i : {0, 1, 2499, kRows - 1}) {
            QCOMPARE(m_form->RowText(i, 0), QString::number(i + 1));
            QCOMPARE(m_form->RowText(i, 2), QStringLiteral("f%1.txt").arg(i));
        }
        // With many folder events, the field shows the last one sent.
        QCOMPARE(m_form->edtCurrentFloder->text(), QStringLiteral("/tree/%1/").arg(kRows - 1));
        // 5000 steps on a range of 5000 reach 100%.
        QCOMPARE(m_form->Gauge_Progress->Position(), kRows);
        QCOMPARE(m_form->Gauge_Progress->text(), QStringLiteral("100%"));
        // Nothing more arrives after completion: neither from the drain that completed() queued
        // nor from the channel's drain timer, which has come round by the time a timer of its
        // interval started now has come round twice.
        QCoreApplication::sendPostedEvents();
        QTimer later;
        later.setTimerType(Qt::PreciseTimer);
        QSignalSpy turns(&later, &QTimer::timeout);
        later.start(ResultChannel::kDrainIntervalMs);
        QUANDREL_TRY_VERIFY(turns.count() >= 2);
        // After the drain timer has come round, there is still one completion and no extra row.
        QCOMPARE(completions, 1);
        QCOMPARE(m_form->RowCount(), kRows);
    }

    // These events are sent from the GUI thread and applied in a single DrainEvents call.
    void changeOfARowAddedInTheSameDrain()
    {
        int completions = 0;
        m_form->SetJobCompleted([&] { ++completions; });
        JobEvents &events = m_form->Events();
        events.addRow(makeRow("/a/", "x.txt", ".txt"));
        // The change names row 0, which is added in this same batch. The test expects it to be
        // applied to that row only, leaving y.txt, added after it, untouched.
        events.changeRow(RowChange{0, false, "gone"});
        events.addRow(makeRow("/a/", "y.txt", ".txt"));
        events.completed();
        m_form->DrainEvents();
        QCOMPARE(completions, 1);
        QCOMPARE(m_form->RowCount(), 2);
        QCOMPARE(m_form->RowText(0, 6), QStringLiteral("gone"));
        QCOMPARE(m_form->RowText(1, 6), QString());
    }

    void jobThatEndedEarlySaysSoOnItsTitleLine()
    {
        int completions = 0;
        m_form->SetJobCompleted([&] { ++completions; });
        m_form->edtTitle->setText(QStringLiteral("文件: [ *.txt ]"));
        JobEvents &events = m_form->Events();
        events.addRow(makeRow("/a/", "x.txt", ".txt"));
        // An early end with a reason, followed by the usual completion.
        events.endedEarly("Out of memory");
        events.completed();
        m_form->DrainEvents();
        QCOMPARE(completions, 1);
        QCOMPARE(m_form->RowCount(), 1);
        // The reason is added to the existing title, after two spaces, with the 未完成 prefix.
        QCOMPARE(m_form->edtTitle->text(), QStringLiteral("文件: [ *.txt ]  (未完成: Out of memory)"));
    }

    void viewFileAsksForTheFirstSelectedRow()
    {
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            m_form->AddResultRow(makeRow("/Some/Dir/", name, ".txt"));
        QSignalSpy spy(m_form.get(), &TfrmResult::viewFileRequested);

        // Triggering the menu item with nothing selected sends no request.
        m_form->mimViewFile->trigger();
        QCOMPARE(spy.count(), 0);  // nothing selected

        QItemSelectionModel *selection = m_form->ListView_List->selectionModel();
        const auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
        // Row 3 is selected before row 1, yet the request names row 1, the first in list order
        // rather than the first picked.
        selection->select(m_form->ListView_List->model()->index(3, 0), flags);
        selection->select(m_form->ListView_List->model()->index(1, 0), flags);
        m_form->mimViewFile->trigger();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toByteArray(), QByteArray("/Some/Dir/b.txt"));

        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kWaitMs));
        QTableView *list = m_form->ListView_List;
        const QRect cell = list->visualRect(m_form->ListView_List->model()->index(2, 2));
        // A double-click on row 2's name cell asks to view that row's file.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QUANDREL_TRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toByteArray(), QByteArray("/Some/Dir/c.txt"));
    }

    void minimisingMinimisesEveryVisibleWindow()
    {
        // A second top-level window, to see that minimising the form reaches it too.
        QWidget other;
        other.show();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kWaitMs));
        m_form->showMinimized();
        // Window state changes can arrive later, so this waits for them.
        QUANDREL_TRY_VERIFY(other.isMinimized());
        QVERIFY(m_form->isMinimized());
    }

private:
    // The code page init gives each form it builds.
    const CodePage m_codePage{"UTF-8"};
    std::unique_ptr<ScriptedUiServices> m_ui;
    std::unique_ptr<TfrmResult> m_form;
    // Declared last and reset first, because it watches the form's model.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// QTEST_MAIN makes the application object and runs every private slot of TestResult.
QTEST_MAIN(TestResult)
#include "tst_Result.moc"
