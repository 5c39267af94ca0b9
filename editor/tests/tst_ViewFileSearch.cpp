// The editor window: find, replace and view options (auto-scroll, font, background colour).
#include "ViewFileFixture.h"

// Qt Test runs each private slot as one test; a slot ending in _data fills the rows that its
// namesake then reads with QFETCH, one run per row.
class TestViewFileSearch : public QObject {
    Q_OBJECT
private slots:
    void findNextWalksDownThenReports();
    void focusReturnsToTheDialogAfterNotFound();
    void keyboardShortcuts();
    void searchPressedWhileLoadingRunsOnceLoaded();
    void findNextFlags_data();
    void findNextFlags();
    void findDialogsAreSingleAndModeless();
    void dialogFieldsKeepOneLine();
    void dialogsReopenWhereTheyWereClosed();
    void replaceComparesSelection_data();
    void replaceComparesSelection();
    void replaceAll_data();
    void replaceAll();
    void replaceAllFindingNothingChangesNothing();
    void autoScrollMovesViewNotCaret();
    void fontAndBackgroundAreNotEdits();
};

// The loaded "\r\n" becomes one character in the text, so the three "abc" start at 0, 7 and 11;
// the search moves down from the selection and stops at the end without wrapping.
void TestViewFileSearch::findNextWalksDownThenReports()
{
    Editor e;
    e.form.show();
    e.load("abc\r\nxx abc abc");
    auto *dlg = e.form.findDialog();
    e.click("btnFind");
    QVERIFY(dlg->isVisible());
    // Find Next stays disabled while the find field is empty and turns on as soon as it holds
    // text.
    QVERIFY(!dlg->findNextButton()->isEnabled());
    dlg->findEdit()->setText(QStringLiteral("abc"));
    QVERIFY(dlg->findNextButton()->isEnabled());

    // Each click starts after the previous match, so the selection steps through 0–3, 7–10 and
    // 11–14.
    const int starts[] = {0, 7, 11};
    for (int start : starts) {
        QTest::mouseClick(dlg->findNextButton(), Qt::LeftButton);
        QCOMPARE(e.text()->textCursor().selectionStart(), start);
        QCOMPARE(e.text()->textCursor().selectionEnd(), start + 3);
    }
    QVERIFY(e.messages().empty());
    // A fourth click finds nothing below 14: one information message, and the last match stays
    // selected.
    QTest::mouseClick(dlg->findNextButton(), Qt::LeftButton);
    const auto msgs = e.messages();
    QCOMPARE(msgs.size(), std::size_t(1));
    QCOMPARE(msgs[0].text, QStringLiteral("找不到[abc]."));
    QCOMPARE(msgs[0].icon, Icon::Information);
    QCOMPARE(msgs[0].title, QStringLiteral("Quandrel"));
    QCOMPARE(e.text()->textCursor().selectionStart(), 11);
    QCOMPARE(e.text()->textCursor().selectionEnd(), 14);
    // Find Next never touches the caret panels, and a search is not an edit.
    QCOMPARE(e.form.panelText(1), QStringLiteral("行 0"));
    QVERIFY(!e.form.isModified());

    // The replace dialog's Find Next runs the same steps with its own text: no wrap from the end.
    auto *rdg = e.form.replaceDialog();
    e.click("btnReplace");
    // "xx" sits at 4, above the selection at 11–14, so this first search reports it as not found
    // and adds the second message.
    rdg->findEdit()->setText(QStringLiteral("xx"));
    QTest::mouseClick(rdg->findNextButton(), Qt::LeftButton);
    QCOMPARE(e.messages().size(), std::size_t(2));
    QCOMPARE(e.messages()[1].text, QStringLiteral("找不到[xx]."));
    // With the caret back at the start, the same search now finds "xx" at 4.
    e.select(0, 0);
    QTest::mouseClick(rdg->findNextButton(), Qt::LeftButton);
    QCOMPARE(e.text()->textCursor().selectionStart(), 4);
    QCOMPARE(dlg->findText(), QStringLiteral("abc"));  // each dialog keeps its own text

    // An empty text: the message at once.
    e.click("btnNew");
    // The find dialog still holds "abc" after New, which is why the message names it.
    QTest::mouseClick(dlg->findNextButton(), Qt::LeftButton);
    QCOMPARE(e.messages().size(), std::size_t(3));
    QCOMPARE(e.messages()[2].text, QStringLiteral("找不到[abc]."));
}

// Each row gives the text, the find text and the two boxes, then the expected start of the match
// in UTF-16 units of the loaded text; -1 stands for a not-found message.
void TestViewFileSearch::findNextFlags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<int>("found");
    // "ABC" at 3 folds to "abc" when case is ignored; with Match Case only the "abc" at 7 counts.
    QTest::newRow("case ignored") << "xx ABC abc"
                                  << "abc" << false << false << 3;
    QTest::newRow("match case") << "xx ABC abc"
                                << "abc" << true << false << 7;
    // Without Whole Word the "abc" inside "abcd" at 0 matches; with it, only the separate one at 5
    // does.
    QTest::newRow("part of a word") << "abcd abc"
                                    << "abc" << false << false << 0;
    QTest::newRow("whole word") << "abcd abc"
                                << "abc" << false << true << 5;
    // "_" is a word character here, so the matches at 2 (after "x_") and 7 (after " _") are
    // rejected and only the one at 11 remains.
    QTest::newRow("underscore joins a word, as in the jobs") << "x_abc _abc abc"
                                                             << "abc" << false << true << 11;
    // U+0301 after the first "abc" joins it to a longer word; those four units plus a space put
    // the next "abc" at 5.
    QTest::newRow("a combining mark joins a word")
        << QStringLiteral("abc\u0301 abc") << "abc" << false << true << 5;
    QTest::newRow("not found") << "abcd"
                               << "abc" << false << true << -1;
    // U+00A0 and the plain space never match each other, with Match Case off or on: in both rows
    // the only match is the one at 4 that uses the same kind of space.
    const QString nbsp(QChar(0x00A0));
    QTest::newRow("a no-break space is not a space")
        << QStringLiteral("a") + nbsp + QStringLiteral("b a b") << "a b" << false << false << 4;
    QTest::newRow("a space is not a no-break space")
        << QStringLiteral("a b a") + nbsp + QStringLiteral("b") << QStringLiteral("a") + nbsp + QStringLiteral("b")
        << true << false << 4;
    // Only A–Z and a–z fold: "É" at 0 is not taken for "é", so the match is at 2; in the next row
    // U+212A is likewise not taken for "k".
    QTest::newRow("only ASCII letters fold") << QStringLiteral("É é") << QStringLiteral("é") << false << false << 2;
    QTest::newRow("the Kelvin sign is not k")
        << QString(QChar(0x212A)) + QStringLiteral(" k") << "k" << false << false << 2;
    // A Chinese character counts as a word character, so the "abc" right after it at 1 fails Whole
    // Word and the one at 5 is found.
    QTest::newRow("Chinese joins a word") << QStringLiteral("中abc abc") << "abc" << false << true << 5;
    // U+1D400 takes two UTF-16 units and counts as a letter: the "abc" at 2 is joined to it, and
    // the next one is at 6.
    QTest::newRow("a letter beyond the BMP joins a word")
        << QStringLiteral("\U0001D400abc abc") << "abc" << false << true << 6;
    // U+1F600 also takes two units but is a symbol, so the "abc" at 2 counts as a whole word.
    QTest::newRow("a symbol beyond the BMP bounds a word")
        << QStringLiteral("\U0001F600abc") << "abc" << false << true << 2;
    // The caret starts at 0 and "xx\n" takes three units, so the first "ab" that matches with
    // Match Case is at 3.
    QTest::newRow("from the caret on the next line") << QStringLiteral("xx\nab AB") << "ab" << true << false << 3;
}

void TestViewFileSearch::findNextFlags()
{
    QFETCH(QString, text);
    QFETCH(QString, find);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(int, found);
    Editor e;
    // The row's text goes in as UTF-8 bytes, as a file's contents would.
    e.load(text.toUtf8());
    auto *dlg = e.form.findDialog();
    dlg->findEdit()->setText(find);
    dlg->matchCaseBox()->setChecked(matchCase);
    dlg->wholeWordBox()->setChecked(wholeWord);
    QTest::mouseClick(dlg->findNextButton(), Qt::LeftButton);
    // On a miss exactly one message appears and nothing is selected.
    if (found < 0) {
        QCOMPARE(e.messages().size(), std::size_t(1));
        QVERIFY(!e.text()->textCursor().hasSelection());
    } else {
        QVERIFY(e.messages().empty());
        QCOMPARE(e.text()->textCursor().selectionStart(), found);
        // The selection is as long as the find text, so a folded match still has exactly the find
        // text's length.
        QCOMPARE(e.text()->textCursor().selectedText().size(), find.size());
    }
}

void TestViewFileSearch::findDialogsAreSingleAndModeless()
{
    Editor e;
    e.form.show();
    e.click("btnFind");
    e.click("btnFind");
    e.click("btnReplace");
    // Two Find clicks and one Replace leave exactly two dialogs: each button shows its own dialog
    // again instead of making a new one.
    QCOMPARE(e.form.findChildren<quandrel::TextSearchDialog *>().size(), 2);
    QVERIFY(e.form.findDialog()->isVisible());
    QVERIFY(e.form.replaceDialog()->isVisible());
    // Modeless, so the editor window stays usable while the dialog shows.
    QVERIFY(!e.form.findDialog()->isModal());
    // Closing keeps the texts for the next showing.
    e.form.findDialog()->findEdit()->setText(QStringLiteral("kept"));
    e.form.findDialog()->close();
    QVERIFY(!e.form.findDialog()->isVisible());
    e.click("btnFind");
    QCOMPARE(e.form.findDialog()->findText(), QStringLiteral("kept"));
    // The replace buttons follow the find text only.
    auto *rdg = e.form.replaceDialog();
    // With both fields empty, Replace and Replace All are off; a replace text alone leaves them
    // off, and a find text turns them on.
    QVERIFY(!rdg->replaceButton()->isEnabled());
    QVERIFY(!rdg->replaceAllButton()->isEnabled());
    rdg->replaceEdit()->setText(QStringLiteral("r"));
    QVERIFY(!rdg->replaceAllButton()->isEnabled());
    rdg->findEdit()->setText(QStringLiteral("f"));
    QVERIFY(rdg->replaceButton()->isEnabled());
    QVERIFY(rdg->replaceAllButton()->isEnabled());
}

void TestViewFileSearch::dialogsReopenWhereTheyWereClosed()
{
    Editor e;
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    // The same steps run for both dialogs; each keeps its own position.
    for (const char *button : {"btnFind", "btnReplace"}) {
        quandrel::TextSearchDialog *dialog =
            QByteArray(button) == "btnFind" ? e.form.findDialog() : e.form.replaceDialog();
        e.click(button);
        QVERIFY(QTest::qWaitForWindowExposed(dialog, kWaitMs));
        // Moved as the user moves a window: by the window system, not by the program.
        const QPoint place = dialog->pos() + QPoint(37, 23);
        dialog->windowHandle()->setFramePosition(place);
        // The window system applies the frame move asynchronously, hence the retrying compare.
        QUANDREL_TRY_COMPARE(dialog->pos(), place);
        dialog->close();
        e.click(button);
        QVERIFY(QTest::qWaitForWindowExposed(dialog, kWaitMs));
        // After closing and reopening, the dialog is at the moved place, not back at its first
        // one.
        QCOMPARE(dialog->pos(), place);
    }
}

void TestViewFileSearch::dialogFieldsKeepOneLine()
{
    Editor e;
    QLineEdit *edit = e.form.replaceDialog()->findEdit();
    edit->setText(QStringLiteral("XY"));
    edit->setCursorPosition(1);
    // Pasting "ab\r\ncd" at position 1 of "XY" keeps only "ab", the part before the first line
    // break, giving "XabY".
    edit->insert(QStringLiteral("ab\r\ncd"));
    QCOMPARE(edit->text(), QStringLiteral("XabY"));
    // setText is cut the same way: "one\ntwo" becomes "one".
    e.form.replaceDialog()->replaceEdit()->setText(QStringLiteral("one\ntwo"));
    QCOMPARE(e.form.replaceDialog()->replaceText(), QStringLiteral("one"));
}

void TestViewFileSearch::replaceComparesSelection_data()
{
    // Replace acts only when the current selection equals the find text under the chosen case
    // rule: selecting "ABC" at 0–3 with case ignored gives "x abc Éa", and the next "abc" is then
    // selected at 2, moved from 4 because "ABC" shrank to "x".
    QTest::addColumn<int>("selFrom");
    QTest::addColumn<int>("selTo");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replace");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("next");  // where the next occurrence is selected after a replacement; -1: none
    // The text is "ABC abc Éa".
    QTest::newRow("ASCII case ignored, next selected") << 0 << 3 << "abc"
                                                       << "x" << false << "x abc Éa" << 2;
    // Selected "ABC" with Match Case differs from "abc", so nothing is replaced and nothing new is
    // selected.
    QTest::newRow("match case differs") << 0 << 3 << "abc"
                                        << "x" << true << "ABC abc Éa" << -1;
    // 4–7 is "abc"; no "abc" follows it, so next is -1 and the caret ends at 4 + 1 = 5.
    QTest::newRow("match case equal, none after") << 4 << 7 << "abc"
                                                  << "x" << true << "ABC x Éa" << -1;
    // 8–10 is "Éa"; "É" does not fold to "é", so the selection does not count as a match.
    QTest::newRow("only ASCII letters fold") << 8 << 10 << "éa"
                                             << "x" << false << "ABC abc Éa" << -1;
    // An empty or differing selection replaces nothing, even though an "abc" lies at 4.
    QTest::newRow("nothing selected") << 4 << 4 << "abc"
                                      << "x" << false << "ABC abc Éa" << -1;
    QTest::newRow("other selection") << 0 << 4 << "abc"
                                     << "x" << false << "ABC abc Éa" << -1;
    // Equal find and replace texts leave the document unmodified.
    QTest::newRow("same find and replace") << 4 << 7 << "abc"
                                           << "abc" << false << "ABC abc Éa" << -1;
    // With case ignored, "abc" at 4–7 equals "ABC"; it becomes empty, and the only other match, at
    // 0, is above, so none is selected and the caret stays at 4.
    QTest::newRow("to empty, only one above") << 4 << 7 << "ABC"
                                              << "" << false << "ABC  Éa" << -1;
}

void TestViewFileSearch::replaceComparesSelection()
{
    QFETCH(int, selFrom);
    QFETCH(int, selTo);
    QFETCH(QString, find);
    QFETCH(QString, replace);
    QFETCH(bool, matchCase);
    QFETCH(QString, result);
    QFETCH(int, next);
    Editor e;
    e.load(QStringLiteral("ABC abc Éa").toUtf8());
    e.select(selFrom, selTo);
    auto *rdg = e.form.replaceDialog();
    rdg->findEdit()->setText(find);
    rdg->replaceEdit()->setText(replace);
    rdg->matchCaseBox()->setChecked(matchCase);
    rdg->wholeWordBox()->setChecked(true);  // not looked at by Replace
    QTest::mouseClick(rdg->replaceButton(), Qt::LeftButton);
    QCOMPARE(e.plain(), result);
    // Every row that leaves the text as loaded must also leave it unmodified.
    const bool changed = result != QStringLiteral("ABC abc Éa");
    QCOMPARE(e.form.isModified(), changed);
    if (changed && next < 0) {
        QVERIFY(!e.text()->textCursor().hasSelection());
        // With no next match, the selection is dropped and the caret ends after the inserted text,
        // at selFrom plus the replacement's length.
        QCOMPARE(e.text()->textCursor().position(), selFrom + int(replace.size()));
    }
    if (next >= 0) {
        // Replace goes on to the next occurrence, so that pressing it again replaces that one.
        QCOMPARE(e.text()->textCursor().selectionStart(), next);
        QCOMPARE(e.text()->textCursor().selectionEnd(), next + int(find.size()));
        QTest::mouseClick(rdg->replaceButton(), Qt::LeftButton);
        QCOMPARE(e.plain(), QStringLiteral("x x Éa"));
    }
    QVERIFY(e.messages().empty());
}

void TestViewFileSearch::replaceAll_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replace");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<QString>("result");
    // caretAfter is the end of the last replacement in the new text, e.g. 8 for "aaXaa\naa".
    QTest::addColumn<int>("caretAfter");
    // Replaced text is not searched again: each "a" becomes "aa" once, with no endless regrowth.
    QTest::newRow("replacement holds the find text") << "aXa\na" << 0 << "a"
                                                     << "aa" << false << false << "aaXaa\naa" << 8;
    // The caret at 11 is the end of the text, yet both "cat" are replaced; 13 is the end of the
    // second "bird".
    QTest::newRow("from the start, whatever the caret") << "cat dog cat" << 11 << "cat"
                                                        << "bird" << false << false << "bird dog bird" << 13;
    QTest::newRow("case ignored") << "Cat cAT" << 0 << "cat"
                                  << "x" << false << false << "x x" << 3;
    QTest::newRow("match case") << "Cat cat" << 0 << "cat"
                                << "x" << true << false << "Cat x" << 5;
    QTest::newRow("whole word") << "cat catalog cat" << 0 << "cat"
                                << "dog" << false << true << "dog catalog dog" << 15;
    QTest::newRow("to empty") << "aaa" << 0 << "a"
                              << "" << false << false << "" << 0;
    // Matches don't overlap: "aa" is taken at 0 and 2, never at 1, giving "bb".
    QTest::newRow("overlapping occurrences") << "aaaa" << 0 << "aa"
                                             << "b" << false << false << "bb" << 2;
    QTest::newRow("a no-break space is not a space") << QStringLiteral("a b a\u00A0b") << 0 << "a b"
                                                     << "X" << false << false << QStringLiteral("X a\u00A0b") << 1;
    // "Éa" stays because "É" doesn't fold, while "éA" matches because only its "A" needs folding;
    // the caret ends at 4.
    QTest::newRow("only ASCII letters fold")
        << QStringLiteral("Éa éA") << 0 << QStringLiteral("éa") << "x" << false << false << QStringLiteral("Éa x") << 4;
    QTest::newRow("several lines, several on a line") << "ab ab\nxx\nab" << 0 << "ab"
                                                      << "c" << false << false << "c c\nxx\nc" << 8;
    // Whole Word skips the "ab" joined to "中" and replaces only the separate one.
    QTest::newRow("whole word beside Chinese") << QStringLiteral("中ab ab") << 0 << "ab"
                                               << "X" << false << true << QStringLiteral("中ab X") << 5;
}

void TestViewFileSearch::replaceAll()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, find);
    QFETCH(QString, replace);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(QString, result);
    QFETCH(int, caretAfter);
    Editor e;
    e.load(text.toUtf8());
    e.select(caret, caret);
    auto *rdg = e.form.replaceDialog();
    rdg->findEdit()->setText(find);
    rdg->replaceEdit()->setText(replace);
    rdg->matchCaseBox()->setChecked(matchCase);
    rdg->wholeWordBox()->setChecked(wholeWord);
    QTest::mouseClick(rdg->replaceAllButton(), Qt::LeftButton);
    QCOMPARE(e.plain(), result);
    QVERIFY(e.form.isModified());
    QCOMPARE(e.text()->textCursor().position(), caretAfter);
    QVERIFY(e.messages().empty());
    // One undo step takes the whole run back.
    e.text()->undo();
    QCOMPARE(e.plain(), text);
}

void TestViewFileSearch::replaceAllFindingNothingChangesNothing()
{
    Editor e;
    e.load("nothing here");
    e.select(2, 5);
    auto *rdg = e.form.replaceDialog();
    rdg->findEdit()->setText(QStringLiteral("absent"));
    rdg->replaceEdit()->setText(QStringLiteral("x"));
    QTest::mouseClick(rdg->replaceAllButton(), Qt::LeftButton);
    QCOMPARE(e.plain(), QStringLiteral("nothing here"));
    QVERIFY(!e.form.isModified());
    QVERIFY(e.messages().empty());
    // With no match, the selection 2–5 is left as it was and no message is shown.
    QCOMPARE(e.text()->textCursor().selectionStart(), 2);

    // The same find and replace text: nothing happens, not even a search.
    rdg->findEdit()->setText(QStringLiteral("here"));
    rdg->replaceEdit()->setText(QStringLiteral("here"));
    // "here" does occur at 8, yet the selection stays at 2, which shows that no search ran.
    QTest::mouseClick(rdg->replaceAllButton(), Qt::LeftButton);
    QVERIFY(!e.form.isModified());
    QCOMPARE(e.text()->textCursor().selectionStart(), 2);
}

void TestViewFileSearch::autoScrollMovesViewNotCaret()
{
    Editor e;
    QByteArray many;
    // 300 lines give the view room to scroll.
    for (int i = 0; i < 300; ++i)
        many += "line " + QByteArray::number(i) + "\r\n";
    e.load(many);
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    e.select(5, 5);
    auto *timer = e.form.findChild<QTimer *>(QStringLiteral("tmeAutoScroll"));
    QVERIFY(timer);
    // The timer ticks every 1000 ms and runs only while the box is checked.
    QCOMPARE(timer->interval(), 1000);
    QVERIFY(!timer->isActive());
    QScrollBar *bar = e.text()->verticalScrollBar();
    QCOMPARE(bar->value(), 0);

    auto *chk = e.form.findChild<QCheckBox *>(QStringLiteral("chkAutoScroll"));
    QTest::mouseClick(chk, Qt::LeftButton);
    QVERIFY(chk->isChecked());
    QVERIFY(timer->isActive());
    // One line per tick, however late the ticks come.
    QSignalSpy ticks(timer, &QTimer::timeout);
    // At the 1000 ms interval two ticks take about two seconds.
    QUANDREL_TRY_VERIFY(ticks.count() >= 2);
    QCOMPARE(bar->value(), ticks.count());
    // Scrolling leaves the caret at 5 and is not an edit.
    QCOMPARE(e.text()->textCursor().position(), 5);
    QVERIFY(!e.form.isModified());

    QTest::mouseClick(chk, Qt::LeftButton);
    QVERIFY(!timer->isActive());

    // At the end of the view a tick changes nothing.
    bar->setValue(bar->maximum());
    // The tick slot is called directly, with no timer running.
    e.form.tmeAutoScrollTimer();
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(e.text()->textCursor().position(), 5);
}

void TestViewFileSearch::fontAndBackgroundAreNotEdits()
{
    Editor e;
    e.load("text");
    QFont font(QStringLiteral("Monospace"));
    font.setPixelSize(21);
    font.setUnderline(true);
    // Each queue answers one dialog call in order: the first Font click gets this choice, the
    // second gets nullopt, taken as Cancel; the colour queue works the same way.
    e.ui.fontAnswers = {quandrel::UiServices::FontChoice{font, QColor(Qt::red)}, std::nullopt};
    e.ui.colorAnswers = {QColor(Qt::yellow), std::nullopt};
    e.click("btnFont");
    QCOMPARE(e.text()->font().pixelSize(), 21);
    QVERIFY(e.text()->font().underline());
    // The colour chosen with the font becomes the palette's Text colour; the background colour
    // goes to Base.
    QCOMPARE(e.text()->palette().color(QPalette::Text), QColor(Qt::red));
    e.click("btnBgColor");
    QCOMPARE(e.text()->palette().color(QPalette::Base), QColor(Qt::yellow));
    // Cancel changes nothing.
    e.click("btnFont");
    e.click("btnBgColor");
    QCOMPARE(e.text()->font().pixelSize(), 21);
    QCOMPARE(e.text()->palette().color(QPalette::Base), QColor(Qt::yellow));
    QVERIFY(!e.form.isModified());
    // Both Font clicks opened the dialog, the cancelled one included.
    QCOMPARE(e.ui.callsOf(QStringLiteral("fontDialog")).size(), std::size_t(2));
}

// After "找不到[...]." the dialog has the focus again: an Enter meant for the message must never
// reach the text, where it would replace the last match.
void TestViewFileSearch::focusReturnsToTheDialogAfterNotFound()
{
    Editor e;
    e.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e.form, kWaitMs));
    e.load("cat and dog\r\n");
    auto *dlg = e.form.findDialog();
    e.click("btnFind");
    // The dialog must be the active window before the search, so that the focus can be checked
    // afterwards.
    QUANDREL_TRY_VERIFY(dlg->isActiveWindow());
    dlg->findEdit()->setText(QStringLiteral("cat"));
    QTest::mouseClick(dlg->findNextButton(), Qt::LeftButton);
    QCOMPARE(e.text()->textCursor().selectedText(), QStringLiteral("cat"));
    // No "cat" follows the one just selected, so the second click reports.
    QTest::mouseClick(dlg->findNextButton(), Qt::LeftButton);
    QCOMPARE(e.messages().size(), std::size_t(1));
    // The message belongs to the dialog, not to the editor window.
    QCOMPARE(e.messages()[0].owner, static_cast<QWidget *>(dlg));
    QUANDREL_TRY_VERIFY(dlg->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dlg->findEdit()));
    // Return goes to the focused widget; the text and its selection staying unchanged show it
    // never reached the text.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(e.plain(), QStringLiteral("cat and dog\n"));
    QVERIFY(!e.form.isModified());
    QCOMPARE(e.text()->textCursor().selectedText(), QStringLiteral("cat"));
}

void TestViewFileSearch::keyboardShortcuts()
{
    Editor e;
    e.form.show();
    e.form.activateWindow();
    // Key clicks reach the focused widget of the active window, so the form must be active first.
    QVERIFY(QTest::qWaitForWindowActive(&e.form, kWaitMs));
    e.load("ab x ab x ab\r\n");
    e.text()->setFocus();
    auto *fdg = e.form.findDialog();
    auto *rdg = e.form.replaceDialog();
    // F3 without a find text opens the find dialog.
    QTest::keyClick(e.text(), Qt::Key_F3);
    QVERIFY(fdg->isVisible());
    fdg->findEdit()->setText(QStringLiteral("ab"));
    fdg->hide();
    // After the dialog is hidden, the form is activated again so that F3 reaches the text.
    e.form.activateWindow();
    QUANDREL_TRY_VERIFY(e.form.isActiveWindow());
    e.text()->setFocus();
    // "ab" lies at 0, 5 and 10; from the caret at 0, the first F3 selects 0 and the second selects
    // 5.
    QTest::keyClick(e.text(), Qt::Key_F3);
    QTest::keyClick(e.text(), Qt::Key_F3);
    QCOMPARE(e.text()->textCursor().selectionStart(), 5);
    QTest::keyClick(e.text(), Qt::Key_F3);
    QCOMPARE(e.text()->textCursor().selectionStart(), 10);
    // Shift+F3 searches upward from the selection: 5, then 0, then a not-found message with 0
    // still selected.
    QTest::keyClick(e.text(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(e.text()->textCursor().selectionStart(), 5);
    QTest::keyClick(e.text(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(e.text()->textCursor().selectionStart(), 0);
    QVERIFY(e.messages().empty());
    QTest::keyClick(e.text(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(e.messages().size(), std::size_t(1));
    QCOMPARE(e.messages()[0].text, QStringLiteral("找不到[ab]."));
    QCOMPARE(e.text()->textCursor().selectionStart(), 0);

    // The buttons' keys press the button, which reports its click a moment later.
    QTest::keyClick(e.text(), Qt::Key_H, Qt::ControlModifier);
    QUANDREL_TRY_VERIFY(rdg->isVisible());
    rdg->hide();
    e.form.activateWindow();
    QUANDREL_TRY_VERIFY(e.form.isActiveWindow());
    e.text()->setFocus();
    // Ctrl+S writes the file; without changes it does nothing.
    e.select(0, 0);
    e.type(QStringLiteral("s"));
    QTest::keyClick(e.text(), Qt::Key_S, Qt::ControlModifier);
    // The file is written back with "\r\n" line endings, as it was read, and the save clears the
    // modified flag.
    QUANDREL_TRY_COMPARE(ReadBytes(e.path(QStringLiteral("doc.txt"))), QByteArray("sab x ab x ab\r\n"));
    QVERIFY(!e.form.isModified());
    QTest::keyClick(e.text(), Qt::Key_O, Qt::ControlModifier);
    // Ctrl+O only opens the file dialog, once.
    QUANDREL_TRY_COMPARE(e.ui.callsOf(QStringLiteral("openFileDialog")).size(), std::size_t(1));
    QTest::keyClick(e.text(), Qt::Key_N, Qt::ControlModifier);
    QUANDREL_TRY_COMPARE(e.plain(), QString());
    // After Ctrl+N the path panel shows no file.
    QCOMPARE(e.form.panelText(3), QStringLiteral("文件路径:无"));
    QTest::keyClick(e.text(), Qt::Key_F, Qt::ControlModifier);
    QUANDREL_TRY_VERIFY(fdg->isVisible());
    // None of the shortcuts after the Shift+F3 miss added a message.
    QCOMPARE(e.messages().size(), std::size_t(1));
}

// Find and replace act on the whole text: pressed while a big file is read, they run once it
// is all in, never on half of it.
void TestViewFileSearch::searchPressedWhileLoadingRunsOnceLoaded()
{
    Editor e;
    e.form.show();
    const QByteArray line("some text on a line\r\n");
    // 200 000 lines of 21 bytes make the load run in several steps, and LoadWatch records the
    // percents it reports.
    const int lines = 200 * 1000;
    const QByteArray bytes = line.repeated(lines) + "needle\r\n";
    LoadWatch watch(e.form);
    e.load(bytes);
    // The load is still running when Find Next is pressed.
    QVERIFY(e.form.isLoading());
    auto *fdg = e.form.findDialog();
    e.click("btnFind");
    fdg->findEdit()->setText(QStringLiteral("needle"));
    QTest::mouseClick(fdg->findNextButton(), Qt::LeftButton);
    // No step but the last leaves the whole text in: none may end with the search done.
    bool selectedWhileLoading = false;
    // Each progress step checks for a selection, so a search run on part of the text would be
    // caught.
    QObject::connect(watch.loader, &quandrel::EditorLoader::progress, &watch.context,
                     [&] { selectedWhileLoading |= e.text()->textCursor().hasSelection(); });
    QVERIFY(!e.text()->textCursor().hasSelection());
    QUANDREL_TRY_VERIFY(!e.form.isLoading());
    QCOMPARE(watch.percents, ExpectedPercents(bytes.size()));
    QVERIFY(!selectedWhileLoading);
    QUANDREL_TRY_COMPARE(e.text()->textCursor().selectedText(), QStringLiteral("needle"));
    // Loaded lines lose their "\r", so each is 20 characters and "needle" starts at 20 × 200 000 =
    // 4 000 000.
    QCOMPARE(e.text()->textCursor().selectionStart(), int(line.size() - 1) * lines);
    QVERIFY(e.messages().empty());
    // The search, run once loading ends, is not an edit.
    QVERIFY(!e.form.isModified());
}

QTEST_MAIN(TestViewFileSearch)
#include "tst_ViewFileSearch.moc"
