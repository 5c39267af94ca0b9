// What the results window adds around its list: opening a row's folder and copying paths
// (through the scripted services and the clipboard), exporting the list, sorting it by a header
// click, every column in sight at the start size, and the preview pane following its row.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include "QtWaits.h"
#include "TempTree.h"
#include "platform/qt/ScriptedUiServices.h"
#include "results/ResultModel.h"
#include "results/ResultSort.h"
#include "results/U_Result.h"

using namespace quandrel;
using quandrel::test::kWaitMs;
using quandrel::test::TempTree;

namespace {

ResultRow makeRow(const std::string &folder, const std::string &name, std::optional<std::int64_t> lastWrite = {},
                  std::optional<int> count = {}, bool success = true)
{
    ResultRow r;
    r.truePath = folder + name;
    r.success = success;
    r.fileName = name;
    const std::size_t dot = name.rfind('.');
    r.extension = dot == std::string::npos ? std::string() : name.substr(dot);
    r.folder = folder;
    r.lastWrite = lastWrite;
    r.count = count;
    return r;
}

QString q(const std::string &s) { return QString::fromStdString(s); }

}  // namespace

class TestResultActions : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_ui = std::make_unique<ScriptedUiServices>();
        m_form = std::make_unique<TfrmResult>(*m_ui, Encodings(CodePage("UTF-8")));
        m_tester = std::make_unique<QAbstractItemModelTester>(m_form->ListView_List->model(),
                                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    void cleanup()
    {
        m_tester.reset();
        m_form.reset();
        m_ui.reset();
    }

    // The added items sit after the window's own 查看文件, which stays first; 导出 is also a button.
    void menusKeepTheirOwnItemFirst()
    {
        const QList<QAction *> items = m_form->ppmListRight->actions();
        QVERIFY(items.size() >= 4);
        QCOMPARE(items.first(), m_form->mimViewFile);
        QVERIFY(items.contains(m_form->mimOpenFolder));
        QVERIFY(items.contains(m_form->mimCopyPath));
        QVERIFY(items.contains(m_form->mnuExport->menuAction()));
        QCOMPARE(m_form->mimOpenFolder->text(), u"打开所在文件夹"_qs);
        QCOMPARE(m_form->mimCopyPath->text(), u"复制路径"_qs);
        QCOMPARE(m_form->btnExport->menu(), m_form->mnuExport);
        QCOMPARE(m_form->mnuExport->actions(), (QList<QAction *>{m_form->mimExportCsv, m_form->mimExportJson}));
    }

    // The file manager is asked through the services, for the folder that holds the row's file
    // (or the folder a failure row names); a folder that is gone is said, and nothing opens.
    void openFolderAsksTheServices_data()
    {
        QTest::addColumn<QString>("rowPath");
        QTest::addColumn<QString>("opened");  // relative to the tree; empty: nothing opens
        QTest::newRow("file") << u"Sub/Name.TXT"_qs << u"Sub"_qs;
        QTest::newRow("folder row") << u"Sub/Unlisted/"_qs << u"Sub"_qs;
        QTest::newRow("folder gone") << u"Gone/x.txt"_qs << QString();
    }
    void openFolderAsksTheServices()
    {
        QFETCH(QString, rowPath);
        QFETCH(QString, opened);
        TempTree t;
        t.write("Sub/Name.TXT", "x");
        ResultRow row = makeRow(t.root(), "other.txt");
        row.truePath = t.path(rowPath.toStdString());
        m_form->AddResultRow(makeRow(t.root(), "first.txt"));
        m_form->AddResultRow(row);
        m_form->ListView_List->setCurrentIndex(m_form->ListView_List->model()->index(1, 2));

        m_form->mimOpenFolder->trigger();
        if (opened.isEmpty()) {
            QVERIFY(m_ui->callsOf(u"openUrl"_qs).empty());
            const auto boxes = m_ui->callsOf(u"messageBox"_qs);
            QCOMPARE(boxes.size(), std::size_t{1});
            QVERIFY2(boxes[0].text.contains(q(t.path("Gone"))), qPrintable(boxes[0].text));
            return;
        }
        const auto calls = m_ui->callsOf(u"openUrl"_qs);
        QCOMPARE(calls.size(), std::size_t{1});
        QCOMPARE(QUrl(calls[0].text), QUrl::fromLocalFile(q(t.path(opened.toStdString()))));
        QVERIFY(m_ui->callsOf(u"messageBox"_qs).empty());
    }

    // The selected rows' true paths, one a line, in the order shown (here sorted by name), from
    // the menu or with Ctrl+C.
    void copyPathCopiesTheSelectedRowsAsShown()
    {
        for (const char *name : {"c.txt", "A.txt", "b.txt", "D.txt"})
            m_form->AddResultRow(makeRow("/Data/Mixed Case/", name));
        m_form->SetJobFinished(true);
        m_form->ListView_ListHeaderClick(ResultModel::ColName);
        QTableView *list = m_form->ListView_List;
        const auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
        list->selectionModel()->select(list->model()->index(3, 0), flags);  // D.txt
        list->selectionModel()->select(list->model()->index(1, 0), flags);  // b.txt
        const QString expected = u"/Data/Mixed Case/b.txt\n/Data/Mixed Case/D.txt"_qs;
        QGuiApplication::clipboard()->clear();
        m_form->mimCopyPath->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);

        // Ctrl+C on the list, as in a file manager's list.
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kWaitMs));
        list->setFocus();
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QUANDREL_TRY_COMPARE(QGuiApplication::clipboard()->text(), expected);
    }

    // Every row in the order shown, the columns as shown and the true path: CSV with a UTF-8
    // byte-order mark and RFC 4180 quoting, or JSON with the command line's keys. A name given
    // without a suffix gets the format's.
    void exportWritesEveryRowAsShown_data()
    {
        QTest::addColumn<bool>("csv");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("csv") << true << u"out.csv"_qs << u"out.csv"_qs;
        QTest::newRow("csv, no suffix") << true << u"结果"_qs << u"结果.csv"_qs;
        QTest::newRow("json") << false << u"out.json"_qs << u"out.json"_qs;
        QTest::newRow("json, no suffix") << false << u"out"_qs << u"out.json"_qs;
    }
    void exportWritesEveryRowAsShown()
    {
        QFETCH(bool, csv);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        TempTree t;
        m_form->AddResultRow(makeRow("/d/", "b,\"q\".txt", {}, 3));
        ResultRow failed = makeRow("/d/中文/", "甲.TXT", {}, {}, false);
        failed.remark = "Cannot open file /d/中文/甲.TXT";
        m_form->AddResultRow(failed);
        m_form->SetJobFinished(true);
        m_form->ListView_ListHeaderClick(ResultModel::ColFolder);
        m_form->ListView_ListHeaderClick(ResultModel::ColFolder);  // descending: 中文 first
        m_ui->saveAnswers.push_back(UiServices::FileChoice{q(t.root()) + typed, 1});

        (csv ? m_form->mimExportCsv : m_form->mimExportJson)->trigger();
        QVERIFY(m_ui->callsOf(u"messageBox"_qs).empty());
        const auto dialogs = m_ui->callsOf(u"saveFileDialog"_qs);
        QCOMPARE(dialogs.size(), std::size_t{1});
        QCOMPARE(dialogs[0].filter, csv ? u"CSV 文件|*.csv"_qs : u"JSON 文件|*.json"_qs);
        const QByteArray bytes = QByteArray::fromStdString(t.read(written.toStdString()));
        if (csv) {
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(u"\r\n"_qs);
            QCOMPARE(lines, (QStringList{
                                u"序号,状态,文件名,扩展名,路径,日期,备注,次数,完整路径"_qs,
                                u"2,失败,甲.TXT,.TXT,/d/中文/,,Cannot open file /d/中文/甲.TXT,,/d/中文/甲.TXT"_qs,
                                u"1,完成,\"b,\"\"q\"\".txt\",.txt,/d/,,,3,\"/d/b,\"\"q\"\".txt\""_qs,
                                QString(),
                            }));
            return;
        }
        QJsonParseError error;
        const QJsonArray rows = QJsonDocument::fromJson(bytes, &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(rows.size(), 2);
        const QJsonObject first = rows[0].toObject();
        QCOMPARE(first[u"number"_qs].toInt(), 2);
        QCOMPARE(first[u"status"_qs].toString(), u"失败"_qs);
        QCOMPARE(first[u"success"_qs].toBool(true), false);
        QCOMPARE(first[u"name"_qs].toString(), u"甲.TXT"_qs);
        QCOMPARE(first[u"remark"_qs].toString(), u"Cannot open file /d/中文/甲.TXT"_qs);
        QVERIFY(!first.contains(u"count"_qs));
        const QJsonObject second = rows[1].toObject();
        QCOMPARE(second[u"path"_qs].toString(), u"/d/b,\"q\".txt"_qs);
        QCOMPARE(second[u"folder"_qs].toString(), u"/d/"_qs);
        QCOMPARE(second[u"count"_qs].toInt(), 3);
    }

    // An existing file is replaced only when the user says so; a cancelled dialog writes
    // nothing; while a job runs there is nothing to export yet.
    void exportAsksBeforeReplacingAndWaitsForTheJob()
    {
        TempTree t;
        t.write("old.csv", "keep");
        m_form->AddResultRow(makeRow("/d/", "a.txt"));
        m_form->SetJobFinished(false);
        QVERIFY(!m_form->btnExport->isEnabled());
        m_form->mimExportCsv->trigger();
        QVERIFY(m_ui->calls.empty());

        m_form->SetJobFinished(true);
        QVERIFY(m_form->btnExport->isEnabled());
        const UiServices::FileChoice old{q(t.path("old.csv")), 1};
        m_ui->saveAnswers = {old, old, std::nullopt};
        m_ui->messageAnswers = {UiServices::Answer::No, UiServices::Answer::Yes};
        m_form->mimExportCsv->trigger();
        QCOMPARE(t.read("old.csv"), std::string("keep"));
        m_form->mimExportCsv->trigger();
        QVERIFY(t.read("old.csv").starts_with("\xEF\xBB\xBF"));
        const auto boxes = m_ui->callsOf(u"messageBox"_qs);
        QCOMPARE(boxes.size(), std::size_t{2});
        QVERIFY(boxes[0].text.contains(u"已经存在"_qs));
        m_form->mimExportCsv->trigger();  // cancelled
        QCOMPARE(m_ui->callsOf(u"saveFileDialog"_qs).size(), std::size_t{3});
        QCOMPARE(m_ui->callsOf(u"messageBox"_qs).size(), std::size_t{2});
    }

    // A click on a header sorts by that column (names as people read them, dates and counts by
    // value), a second click the other way; equal keys keep the job's order; rows keep their
    // numbers.
    void headerClickSorts_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ascending");  // the names, top to bottom
        QTest::addColumn<QStringList>("descending");
        const QString a2 = u"a2.txt"_qs, a10 = u"A10.md"_qs, b1 = u"b1.txt"_qs;
        QTest::newRow("name") << int(ResultModel::ColName) << QStringList{a2, a10, b1} << QStringList{b1, a10, a2};
        QTest::newRow("extension") << int(ResultModel::ColExtension) << QStringList{a10, b1, a2}
                                   << QStringList{b1, a2, a10};
        QTest::newRow("date") << int(ResultModel::ColDate) << QStringList{a10, a2, b1} << QStringList{b1, a2, a10};
        QTest::newRow("count") << int(ResultModel::ColCount) << QStringList{b1, a10, a2} << QStringList{a2, a10, b1};
    }
    void headerClickSorts()
    {
        QFETCH(int, column);
        QFETCH(QStringList, ascending);
        QFETCH(QStringList, descending);
        m_form->AddResultRow(makeRow("/d/", "b1.txt", 3000, 2));
        m_form->AddResultRow(makeRow("/d/", "a2.txt", 2000, 100));
        m_form->AddResultRow(makeRow("/d/", "A10.md", 1000, 9));
        m_form->SetJobFinished(true);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kWaitMs));

        clickHeader(column);
        QCOMPARE(shownNames(), ascending);
        QCOMPARE(m_form->ListView_List->horizontalHeader()->sortIndicatorSection(), column);
        // Numbers stay with their rows.
        const QStringList jobOrder = {u"b1.txt"_qs, u"a2.txt"_qs, u"A10.md"_qs};
        for (int r = 0; r < 3; ++r)
            QCOMPARE(shownText(r, ResultModel::ColNumber),
                     QString::number(jobOrder.indexOf(shownText(r, ResultModel::ColName)) + 1));

        clickHeader(column);
        QCOMPARE(shownNames(), descending);
        QCOMPARE(m_form->ListView_List->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    // Texts sort as names are read: digit runs by value, the same in every locale.
    void naturalCompare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("letters") << u"a"_qs << u"b"_qs << -1;
        QTest::newRow("digit runs by value") << u"f2.txt"_qs << u"f10.txt"_qs << -1;
        QTest::newRow("run against letter") << u"x9y"_qs << u"x10"_qs << -1;
        QTest::newRow("leading zeros later") << u"f010"_qs << u"f10"_qs << 1;
        QTest::newRow("same") << u"f10"_qs << u"f10"_qs << 0;
        QTest::newRow("prefix first") << u"ab"_qs << u"abc"_qs << -1;
        QTest::newRow("long runs") << u"99999999999999999999"_qs << u"100000000000000000000"_qs << -1;
        QTest::newRow("chinese after ascii") << u"中文"_qs << u"z"_qs << 1;
    }
    void naturalCompare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const auto signOf = [](int v) { return (v > 0) - (v < 0); };
        QCOMPARE(signOf(NaturalCompare(a, b)), sign);
        QCOMPARE(signOf(NaturalCompare(b, a)), -sign);
    }

    // The number column's header keeps ticking every preview row and never sorts; no header
    // sorts while a job runs; a new job shows its rows in its own order.
    void noSortByNumberOrDuringAJob()
    {
        for (const char *name : {"b.txt", "a.txt"}) {
            ResultRow r = makeRow("/d/", name);
            r.pending = true;
            m_form->AddResultRow(r);
        }
        m_form->SetJobFinished(true);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kWaitMs));
        QCOMPARE(m_form->Model().CheckedRows().size(), std::size_t{2});
        clickHeader(ResultModel::ColNumber);
        QVERIFY(m_form->Model().CheckedRows().empty());
        QCOMPARE(shownNames(), (QStringList{u"b.txt"_qs, u"a.txt"_qs}));
        QVERIFY(!m_form->ListView_List->horizontalHeader()->isSortIndicatorShown());

        clickHeader(ResultModel::ColName);
        QCOMPARE(shownNames(), (QStringList{u"a.txt"_qs, u"b.txt"_qs}));
        m_form->SetJobFinished(false);  // a job starts
        QCOMPARE(shownNames(), (QStringList{u"b.txt"_qs, u"a.txt"_qs}));
        m_form->AddResultRow(makeRow("/d/", "0.txt"));
        clickHeader(ResultModel::ColName);
        QCOMPARE(shownNames(), (QStringList{u"b.txt"_qs, u"a.txt"_qs, u"0.txt"_qs}));
        QVERIFY(!m_form->ListView_List->horizontalHeader()->isSortIndicatorShown());
    }

    // At the start size, with enough rows for a vertical scroll bar, every column is in sight
    // and wide enough for its header.
    void everyColumnInSightAtTheStartSize()
    {
        for (int i = 0; i < 100; ++i)
            m_form->AddResultRow(makeRow("/d/", "f" + std::to_string(i) + ".txt", 1700000000, i));
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kWaitMs));
        QCOMPARE(m_form->frameGeometry().size(), QSize(715, 437));
        QTableView *list = m_form->ListView_List;
        QUANDREL_TRY_VERIFY(list->verticalScrollBar()->isVisible());
        QHeaderView *header = list->horizontalHeader();
        QVERIFY2(header->length() <= list->viewport()->width(),
                 qPrintable(u"%1 > %2"_qs.arg(header->length()).arg(list->viewport()->width())));
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        const QFontMetrics metrics(header->font());
        for (int c = 0; c < ResultModel::ColumnCount; ++c) {
            const QString title = list->model()->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(header->sectionSize(c) >= metrics.horizontalAdvance(title) + 8, qPrintable(title));
            QVERIFY2(header->sectionViewportPosition(c) + header->sectionSize(c) <= list->viewport()->width(),
                     qPrintable(title));
        }
    }

    // The pane shows the row as it is now: once a Replace has handled a previewed row, its old
    // change is no longer shown as pending; it follows the row shown, sorted or not.
    void previewPaneFollowsTheRow()
    {
        m_form->SetPreviewSource([](const ResultRow &row) {
            return row.pending ? u"change of "_qs + QString::fromStdString(row.fileName) : QString();
        });
        for (const char *name : {"b.txt", "a.txt"}) {
            ResultRow r = makeRow("/d/", name);
            r.pending = true;
            m_form->AddResultRow(r);
        }
        m_form->SetJobFinished(true);
        m_form->ListView_ListHeaderClick(ResultModel::ColName);
        QTableView *list = m_form->ListView_List;
        list->setCurrentIndex(list->model()->index(0, 2));
        QCOMPARE(m_form->memPreview->toPlainText(), u"change of a.txt"_qs);

        // The Replace of the ticked files: its rows take the place of the preview's.
        m_form->SetJobFinished(false);
        m_form->Model().SetReplacingRows(true);
        QCOMPARE(m_form->memPreview->toPlainText(), u"change of a.txt"_qs);
        m_form->AddResultRow(makeRow("/d/", "a.txt"));
        QCOMPARE(m_form->RowText(1, ResultModel::ColStatus), u"完成"_qs);
        QCOMPARE(m_form->memPreview->toPlainText(), QString());
    }

private:
    QString shownText(int row, int column) const
    {
        return m_form->ListView_List->model()->index(row, column).data().toString();
    }
    QStringList shownNames() const
    {
        QStringList names;
        for (int r = 0; r < m_form->ListView_List->model()->rowCount(); ++r)
            names << shownText(r, ResultModel::ColName);
        return names;
    }
    void clickHeader(int column)
    {
        QHeaderView *header = m_form->ListView_List->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    std::unique_ptr<ScriptedUiServices> m_ui;
    std::unique_ptr<TfrmResult> m_form;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

QTEST_MAIN(TestResultActions)
#include "tst_ResultActions.moc"
