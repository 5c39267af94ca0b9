// Single-line fields, the conversion of file-dialog filters, the application-wide error report,
// and the real message box and dialogs (answered from a timer once they are open).
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "common/Error.h"
#include "platform/qt/ErrorReport.h"
#include "platform/qt/QtUiServices.h"
#include "platform/qt/ScriptedUiServices.h"
#include "platform/qt/SingleLine.h"

using namespace quandrel;

// Each private slot is a Qt Test case run in declaration order; a slot ending in _data fills a
// table of named rows, and its namesake runs once per row, reading the row's columns with QFETCH.
class TestPlatformQt : public QObject {
    Q_OBJECT

private slots:
    // A row gives the field's text and cursor before an insert, the inserted text, and the text
    // and cursor expected after it. The cursor after is the old cursor plus the length of the part
    // kept, e.g. 1 + 2 = 3 when "ab" is kept after "x".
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
        // Only the part before the first break is inserted, and what followed the cursor stays:
        // "head-" + "NEW" + "tail", with the cursor at 5 + 3 = 8, just after the inserted part.
        QTest::newRow("into the middle keeps what follows")
            << u"head-tail"_qs << 5 << u"NEW\nlost\nlost"_qs << u"head-NEWtail"_qs << 8;
        // A paste that starts with a break keeps nothing of itself, so both the text and the
        // cursor at 4 stay as they were.
        QTest::newRow("break first: nothing of the paste") << u"keep"_qs << 4 << u"\nlost"_qs << u"keep"_qs << 4;
        QTest::newRow("no break") << u"a"_qs << 1 << u"bc"_qs << u"abc"_qs << 3;
    }
    // The field is made single-line before any text is set, so both the initial text and the
    // insert are under its rule; the rows' before values hold no breaks, so only the insert is
    // cut.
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
        // The cursor is placed after setEditText so that the insert happens at the row's position,
        // such as 5, between "head-" and "tail".
        combo.lineEdit()->setCursorPosition(cursor);
        combo.lineEdit()->insert(inserted);
        QCOMPARE(combo.currentText(), after);
        QCOMPARE(combo.lineEdit()->cursorPosition(), cursorAfter);
    }

    // Pasting from the system clipboard goes through QLineEdit::paste and must keep only the first
    // line of the copied text.
    void pasteFromClipboard()
    {
        QComboBox combo;
        MakeSingleLine(&combo);
        QApplication::clipboard()->setText(u"first line\nsecond line"_qs);
        // Where the text read back from the clipboard differs from what was set, the paste would
        // test nothing, so the test is skipped rather than failed.
        if (QApplication::clipboard()->text() != u"first line\nsecond line"_qs)
            QSKIP("no clipboard on this platform");
        combo.lineEdit()->paste();
        QCOMPARE(combo.currentText(), u"first line"_qs);
    }

    // A CR LF pair ends the first line just as LF does: only "one" remains, with neither CR nor LF
    // left in the field.
    void setTextKeepsFirstLine()
    {
        QComboBox combo;
        MakeSingleLine(&combo);
        combo.setEditText(u"one\r\ntwo"_qs);
        QCOMPARE(combo.currentText(), u"one"_qs);
    }

    // An editable QComboBox adds the typed text as a new item on Return under its default insert
    // policy; the single-line field must keep the count at zero and still hold the typed text.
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

    // An editable QComboBox completes typed text from its items by default; typing "abc" while
    // "abcdef" is listed must leave exactly "abc".
    void typingDoesNotCompleteFromTheList()
    {
        QComboBox combo;
        MakeSingleLine(&combo);
        combo.addItem(u"abcdef"_qs);
        // Adding the first item makes it the current one and fills the edit text with it, so the
        // text is cleared before typing starts.
        combo.setEditText(QString());
        combo.show();
        QTest::keyClicks(&combo, QStringLiteral("abc"));
        QCOMPARE(combo.currentText(), u"abc"_qs);
    }

    // The filter string is a series of description|pattern pairs; each pair becomes a Qt name
    // filter "description (patterns)", with the ';' between patterns shown as a space.
    void nameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("pairs") << u"*.txt|*.txt|*.html|*.html"_qs
                               << QStringList{u"*.txt (*.txt)"_qs, u"*.html (*.html)"_qs};
        // The description is kept verbatim, brackets and all; only the pattern changes, from "*.*"
        // to "*", so that names without a dot are matched too.
        QTest::newRow("all files matches names without a dot")
            << u"*.mvk|*.mvk|all files ( *.* )|*.*"_qs << QStringList{u"*.mvk (*.mvk)"_qs, u"all files ( *.* ) (*)"_qs};
        QTest::newRow("several patterns") << u"web|*.htm;*.html"_qs << QStringList{u"web (*.htm *.html)"_qs};
    }
    void nameFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(QtNameFilters(filter), expected);
    }

    // The real save dialog, driven as a user does: a name typed with its own extension, then a
    // change of the filter entry to one with another extension; the typed name is the answer.
    void saveDialogKeepsTypedExtension()
    {
        // The dialog is modal, so saveFileDialog below returns only once it is closed; the timer's
        // slot runs inside the dialog's own event loop and answers it from there.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QtUiServices ui;
        const QString filter = u"*.txt|*.txt|*.html|*.html|all files ( *.* )|*.*"_qs;
        QStringList seenNames;
        // driven makes the slot act only once: the timer keeps firing while the dialog is open and
        // after accept is clicked, and a second pass would type into the dialog again.
        bool driven = false;
        // Polls until the dialog runs its own event loop, then answers it.
        QTimer timer;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || driven)
                return;
            driven = true;
            // The child widgets are looked up by their object names. If any is absent, rejecting
            // ends the modal loop, so the checks below fail instead of the test waiting forever.
            auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_qs);
            auto *types = dialog->findChild<QComboBox *>(u"fileTypeCombo"_qs);
            auto *buttons = dialog->findChild<QDialogButtonBox *>(u"buttonBox"_qs);
            if (!name || !types || !buttons) {
                dialog->reject();
                return;
            }
            // Focus and select-all make the typed path replace whatever name the dialog had
            // already put in the field.
            name->setFocus();
            name->selectAll();
            QTest::keyClicks(name, dir.filePath(u"notes.htm"_qs));
            QTest::keyClick(types, Qt::Key_Down);  // *.html
            // processEvents lets the dialog react to the filter change, the point at which it
            // could rewrite the name's extension, before the text is read.
            QCoreApplication::processEvents();
            seenNames << name->text();
            QTest::keyClick(types, Qt::Key_Up);  // *.txt
            QCoreApplication::processEvents();
            seenNames << name->text();
            // The save is confirmed through the button box's accept-role button, as a user clicks
            // it; if there is none, the dialog is rejected and the checks fail.
            for (QAbstractButton *b : buttons->buttons()) {
                if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            }
            dialog->reject();
        });
        timer.start();
        const auto choice = ui.saveFileDialog(nullptr, u"保存文本文件"_qs, filter, dir.path());
        timer.stop();
        QVERIFY(driven);
        // Both names read after the two filter changes must still be the typed "notes.htm":
        // neither change may have swapped the extension.
        QCOMPARE(seenNames, QStringList({dir.filePath(u"notes.htm"_qs), dir.filePath(u"notes.htm"_qs)}));
        QVERIFY(choice.has_value());
        // The returned path keeps ".htm" even though the filter entry in force at the end is
        // *.txt.
        QCOMPARE(choice->path, dir.filePath(u"notes.htm"_qs));
        QCOMPARE(choice->filterIndex, 1);
    }

    // The real save dialog asks nothing when the chosen file exists: the editor asks once itself,
    // also for names its default extension completes, so that nobody is asked twice.
    void saveDialogDoesNotAskBeforeReplacing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // An empty notes.txt is created so that the chosen name already exists; only its existence
        // matters, so nothing is written into it.
        QFile existing(dir.filePath(u"notes.txt"_qs));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        QtUiServices ui;
        int boxes = 0;
        bool driven = false;
        QTimer timer;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [&] {
            // One slot watches for both windows: a message box on top would be an overwrite
            // question raised by the file dialog, and the file dialog itself is answered only
            // once.
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                ++boxes;  // would be the dialog's own question: answer it, so the test ends
                box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
                return;
            }
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog || driven)
                return;
            driven = true;
            auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_qs);
            if (!name) {
                dialog->reject();
                return;
            }
            // Return in the name field accepts the dialog, which is the moment at which an
            // overwrite question would appear.
            name->setText(u"notes.txt"_qs);
            QTest::keyClick(name, Qt::Key_Return);
        });
        timer.start();
        const auto choice = ui.saveFileDialog(nullptr, u"保存文本文件"_qs, u"*.txt|*.txt"_qs, dir.path());
        timer.stop();
        QVERIFY(driven);
        // Zero boxes means the dialog returned the existing path without asking first.
        QCOMPARE(boxes, 0);
        QVERIFY(choice.has_value());
        QCOMPARE(choice->path, dir.filePath(u"notes.txt"_qs));
    }

    // The real font dialog: its effects part offers the text colour, and OK reports it.
    void fontDialogReportsTheColour()
    {
        QtUiServices ui;
        QFont initial = QApplication::font();
        // A pixel size gives the dialog a definite starting font. The initial colour passed below
        // is a custom value, not a named one.
        initial.setPixelSize(13);
        bool driven = false;
        int colours = 0;
        QTimer timer;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFontDialog *>(QApplication::activeModalWidget());
            if (!dialog || driven)
                return;
            driven = true;
            // The colour list is looked up by its object name; without it the dialog is rejected,
            // and the colour checks then fail.
            auto *combo = dialog->findChild<QComboBox *>(u"cmbFontColor"_qs);
            if (!combo) {
                dialog->reject();
                return;
            }
            colours = combo->count();
            // The entry is chosen by its shown text; findText gives -1 when there is no such
            // entry, which clears the selection and makes the red check fail.
            combo->setCurrentIndex(combo->findText(u"红色"_qs));
            // grab() renders the open dialog to an image saved in the temporary folder so it can
            // be looked at by hand; nothing in the test reads the file.
            dialog->grab().save(QDir::temp().filePath(u"quandrel-font-dialog.png"_qs));
            dialog->accept();
        });
        timer.start();
        const auto choice = ui.fontDialog(nullptr, {initial, QColor(0x12, 0x34, 0x56)});
        timer.stop();
        QVERIFY(driven);
        QCOMPARE(colours, 17);  // the sixteen and the current colour
        QVERIFY(choice.has_value());
        // Accepting with that entry selected must report pure red in place of the initial colour.
        QCOMPARE(choice->color, QColor(Qt::red));
    }

    // The rows agree with a full stop being added only when the last character's code is above
    // that of '.' (0x2E): ',' (0x2C), ')' (0x29), '!' and a space get none, while '/' (0x2F), ':'
    // (0x3A), letters and Chinese characters each get one.
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << u"Cannot open file a.txt"_qs << u"Cannot open file a.txt."_qs;
        QTest::newRow("full stop") << u"Out of memory."_qs << u"Out of memory."_qs;
        QTest::newRow("space") << u"trailing "_qs << u"trailing "_qs;
        QTest::newRow("exclamation mark") << u"出错了!"_qs << u"出错了!"_qs;
        QTest::newRow("closing parenthesis") << u"(x)"_qs << u"(x)"_qs;
        QTest::newRow("comma is below the full stop") << u"a,"_qs << u"a,"_qs;
        QTest::newRow("colon is above the full stop") << u"a:"_qs << u"a:."_qs;
        QTest::newRow("slash is above the full stop") << u"/tmp/"_qs << u"/tmp/."_qs;
        QTest::newRow("Chinese character") << u"无法打开文件"_qs << u"无法打开文件."_qs;
    }
    void fullStopRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(WithFullStop(text), shown);
    }

    // An error escaping a handler is shown with the title "Quandrel", the stop
    // icon and OK; paths in the text are code-page bytes.
    void uncaughtErrorIsReported()
    {
        // The scripted services record each call instead of showing anything, so callsOf lists the
        // message boxes RunGuarded asked for.
        ScriptedUiServices ui;
        QWidget owner;
        const CodePage gbk("GBK");
        // The error text carries a path as raw bytes of the page passed in. The report must show
        // it decoded with that page, with a full stop added as WithFullStop adds it.
        RunGuarded(ui, &owner, gbk, [] { throw Error("Cannot open file /\xD6\xD0\xCE\xC4.txt"); });
        const auto boxes = ui.callsOf(u"messageBox"_qs);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, u"Cannot open file /中文.txt."_qs);
        QCOMPARE(boxes[0].title, u"Quandrel"_qs);
        QCOMPARE(boxes[0].icon, UiServices::Icon::Stop);
        QCOMPARE(boxes[0].buttons, UiServices::Buttons::Ok);
        QCOMPARE(boxes[0].owner, &owner);

        // A handler that throws nothing shows no box, so the count stays at the one left by the
        // first call.
        RunGuarded(ui, &owner, gbk, [] {});
        QCOMPARE(ui.callsOf(u"messageBox"_qs).size(), std::size_t(1));  // nothing to report
    }

    // The real adapter shows a message as plain text: a typed format or a file name such as
    // "<b>x" is shown with its tags, never as markup.
    void messageBoxShowsPlainText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("buttons");
        QTest::newRow("bold tag in a file name")
            << u"Cannot open file /tmp/<b>x.txt"_qs << int(UiServices::Buttons::Ok);
        QTest::newRow("question with markup")
            << u"<i>文件</i>已经被修改,确定要保存吗?"_qs << int(UiServices::Buttons::YesNo);
    }
    void messageBoxShowsPlainText()
    {
        QFETCH(QString, text);
        QFETCH(int, buttons);
        QtUiServices ui;
        bool seen = false;
        // AutoText is the starting value, so a box that is never found leaves a value that fails
        // the PlainText checks below.
        Qt::TextFormat boxFormat = Qt::AutoText, labelFormat = Qt::AutoText;
        QString labelText;
        QTimer finder;
        connect(&finder, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            finder.stop();
            seen = true;
            boxFormat = box->textFormat();
            // qt_msgbox_label is the object name of QMessageBox's text label. Both the box's
            // format and the label's own format are read, along with the label text, which must
            // equal the input exactly, tags included.
            if (const auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_qs)) {
                labelFormat = label->textFormat();
                labelText = label->text();
            }
            // No exists only in the YesNo row, and clicking it gives No; the Ok row clicks Ok.
            // This is the answer the comparison below expects for each row.
            QAbstractButton *answer =
                box->button(box->standardButtons() & QMessageBox::No ? QMessageBox::No : QMessageBox::Ok);
            QVERIFY(answer);
            answer->click();
        });
        // The timer polls every 5 ms. Its slot stops it as soon as it finds the box, so the box is
        // answered only once.
        finder.start(5);
        const UiServices::Answer answer =
            ui.messageBox(nullptr, text, u"Quandrel"_qs, UiServices::Icon::Stop, UiServices::Buttons(buttons));
        QVERIFY(seen);  // found while it was open
        QCOMPARE(boxFormat, Qt::PlainText);
        QCOMPARE(labelFormat, Qt::PlainText);
        QCOMPARE(labelText, text);
        QCOMPARE(answer, UiServices::Buttons(buttons) == UiServices::Buttons::Ok ? UiServices::Answer::Ok
                                                                                 : UiServices::Answer::No);
    }

    // The real question with 是/否/取消: each way of leaving it gives its answer, and Escape or the
    // box's own close button never answers No (which would give up the user's text).
    void messageBoxYesNoCancel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes button") << u"yes"_qs << int(UiServices::Answer::Yes);
        QTest::newRow("No button") << u"no"_qs << int(UiServices::Answer::No);
        QTest::newRow("Cancel button") << u"cancel"_qs << int(UiServices::Answer::Cancel);
        QTest::newRow("Escape") << u"escape"_qs << int(UiServices::Answer::Cancel);
        QTest::newRow("close box") << u"close"_qs << int(UiServices::Answer::Cancel);
        QTest::newRow("Enter takes the default, Yes") << u"enter"_qs << int(UiServices::Answer::Yes);
    }
    void messageBoxYesNoCancel()
    {
        QFETCH(QString, how);
        QFETCH(int, answer);
        QtUiServices ui;
        bool seen = false;
        QTimer finder;
        connect(&finder, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            finder.stop();
            seen = true;
            // Escape and close() go through the box's own ways of leaving, not a button, and the
            // rows expect Cancel from both; Return takes the default button, which the rows expect
            // to be Yes.
            if (how == u"escape")
                QTest::keyClick(box, Qt::Key_Escape);
            else if (how == u"enter")
                QTest::keyClick(box, Qt::Key_Return);
            else if (how == u"close")
                box->close();
            else
                box->button(how == u"yes"  ? QMessageBox::Yes
                            : how == u"no" ? QMessageBox::No
                                           : QMessageBox::Cancel)
                    ->click();
        });
        finder.start(5);
        const UiServices::Answer got = ui.messageBox(nullptr, u"文件已经被修改,确定要保存吗?"_qs, u"Quandrel"_qs,
                                                     UiServices::Icon::Question, UiServices::Buttons::YesNoCancel);
        QVERIFY(seen);
        // The answer column holds an int, so the result is compared as an int too.
        QCOMPARE(int(got), answer);
    }

    // The real folder picker and file dialogs open in the folder asked for when it exists, and
    // in the home folder otherwise; never in the process's working folder.
    void dialogsStartWhereAsked_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("start");  // "<dir>" stands for an existing temporary folder
        QTest::addColumn<bool>("inStart");
        // There are four rows for each dialog: an existing folder, a missing one inside it, an
        // empty string and a relative "."; only the first may open where it asks, and the other
        // three must open in the home folder.
        for (const QString &dialog : {u"browseForFolder"_qs, u"openFileDialog"_qs, u"saveFileDialog"_qs}) {
            QTest::addRow("%s existing", qPrintable(dialog)) << dialog << u"<dir>"_qs << true;
            QTest::addRow("%s missing", qPrintable(dialog)) << dialog << u"<dir>/no such folder"_qs << false;
            QTest::addRow("%s empty", qPrintable(dialog)) << dialog << QString() << false;
            QTest::addRow("%s relative", qPrintable(dialog)) << dialog << u"."_qs << false;
        }
    }
    void dialogsStartWhereAsked()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, start);
        QFETCH(bool, inStart);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Run from the temporary folder, so that opening in the working folder would be seen.
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // The placeholder is replaced here because the rows are built before the temporary folder
        // exists and so cannot know its path.
        start.replace(u"<dir>"_qs, dir.path());

        QtUiServices ui;
        QString openedIn;
        QTimer finder;
        connect(&finder, &QTimer::timeout, this, [&] {
            auto *fd = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!fd)
                return;
            finder.stop();
            // The folder is read while the dialog is open, and reject then cancels it, so every
            // call below returns without an answer.
            openedIn = fd->directory().absolutePath();
            fd->reject();
        });
        finder.start(5);
        bool answered = true;
        if (dialog == u"browseForFolder"_qs) {
            // folder is preset to a non-empty value, so the check below shows that a cancelled
            // picker clears it.
            QString folder = u"not cleared"_qs;
            answered = ui.browseForFolder(nullptr, u"t"_qs, folder, start);
            QCOMPARE(folder, QString());
        } else if (dialog == u"openFileDialog"_qs) {
            answered = ui.openFileDialog(nullptr, u"t"_qs, u"*.txt|*.txt"_qs, start).has_value();
        } else {
            answered = ui.saveFileDialog(nullptr, u"t"_qs, u"*.txt|*.txt"_qs, start).has_value();
        }
        // The working folder is restored before the checks, since a failing QVERIFY returns from
        // the test and would otherwise leave the process in the temporary folder.
        QDir::setCurrent(cwd);
        QVERIFY(!answered);  // cancelled
        // In the relative row "." names the working folder, which is the temporary folder here;
        // expecting the home folder shows that a relative start is not resolved against the
        // working folder.
        QCOMPARE(openedIn, inStart ? dir.path() : QDir::homePath());
        // If the temporary folder were the home folder, both expected outcomes would be the same
        // and the test would prove nothing.
        QVERIFY(dir.path() != QDir::homePath());
    }
};

// QTEST_MAIN creates the QApplication and runs every slot; the .moc include that follows provides
// the meta-object code that Q_OBJECT needs for a class declared in a .cpp file.
QTEST_MAIN(TestPlatformQt)
#include "tst_PlatformQt.moc"
