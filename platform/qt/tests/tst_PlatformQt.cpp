// Single-line fields and the conversion of file-dialog filters.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "platform/qt/QtUiServices.h"
#include "platform/qt/SingleLine.h"

using namespace quandrel;

class TestPlatformQt : public QObject {
    Q_OBJECT

private slots:
    void insertKeepsTextBeforeFirstBreak_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("cursorAfter");
        QTest::newRow("LF into empty") << QString() << 0 << u"abc\ndef"_qs << u"abc"_qs << 3;
        QTest::newRow("CR LF at the end") << u"x"_qs << 1 << u"ab\r\ncd\r\n"_qs << u"xab"_qs << 3;
        QTest::newRow("CR alone") << QString() << 0 << u"ab\rcd"_qs << u"ab"_qs << 2;
        QTest::newRow("into the middle keeps what follows")
            << u"head-tail"_qs << 5 << u"NEW\nlost\nlost"_qs << u"head-NEWtail"_qs << 8;
        QTest::newRow("break first: nothing of the paste") << u"keep"_qs << 4 << u"\nlost"_qs << u"keep"_qs << 4;
        QTest::newRow("no break") << u"a"_qs << 1 << u"bc"_qs << u"abc"_qs << 3;
    }
    void insertKeepsTextBeforeFirstBreak()
    {
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, inserted);
        QFETCH(QString, after);
        QFETCH(int, cursorAfter);
        QComboBox combo;
        MakeSingleLine(&combo);
        combo.setEditText(before);
        combo.lineEdit()->setCursorPosition(cursor);
        combo.lineEdit()->insert(inserted);
        QCOMPARE(combo.currentText(), after);
        QCOMPARE(combo.lineEdit()->cursorPosition(), cursorAfter);
    }

    void pasteFromClipboard()
    {
        QComboBox combo;
        MakeSingleLine(&combo);
        QApplication::clipboard()->setText(u"first line\nsecond line"_qs);
        if (QApplication::clipboard()->text() != u"first line\nsecond line"_qs)
            QSKIP("no clipboard on this platform");
        combo.lineEdit()->paste();
        QCOMPARE(combo.currentText(), u"first line"_qs);
    }

    void setTextKeepsFirstLine()
    {
        QComboBox combo;
        MakeSingleLine(&combo);
        combo.setEditText(u"one\r\ntwo"_qs);
        QCOMPARE(combo.currentText(), u"one"_qs);
    }

    void enterNeverAddsToTheList()
    {
        QComboBox combo;
        MakeSingleLine(&combo);
        combo.show();
        QTest::keyClicks(&combo, QStringLiteral("typed"));
        QTest::keyClick(&combo, Qt::Key_Return);
        QCOMPARE(combo.count(), 0);
        QCOMPARE(combo.currentText(), u"typed"_qs);
    }

    void typingDoesNotCompleteFromTheList()
    {
        QComboBox combo;
        MakeSingleLine(&combo);
        combo.addItem(u"abcdef"_qs);
        combo.setEditText(QString());
        combo.show();
        QTest::keyClicks(&combo, QStringLiteral("abc"));
        QCOMPARE(combo.currentText(), u"abc"_qs);
    }

    void nameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("pairs") << u"*.txt|*.txt|*.html|*.html"_qs << QStringList{u"*.txt (*.txt)"_qs, u"*.html (*.html)"_qs};
        QTest::newRow("all files matches names without a dot")
            << u"*.mvk|*.mvk|all files ( *.* )|*.*"_qs
            << QStringList{u"*.mvk (*.mvk)"_qs, u"all files ( *.* ) (*)"_qs};
        QTest::newRow("several patterns") << u"web|*.htm;*.html"_qs << QStringList{u"web (*.htm *.html)"_qs};
    }
    void nameFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(QtNameFilters(filter), expected);
    }
};

QTEST_MAIN(TestPlatformQt)
#include "tst_PlatformQt.moc"
