// Typing into the editor control: characters, Return with indent, Backspace
// with unindent, Delete, Tab, navigation with Shift selection, the input
// method, the mouse and the clipboard.
#include "editor/editortest.h"
#include "support/kxtestsupport.h"

#include "editor/editorcontrol.h"
#include "editor/editorutils.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QVBoxLayout>
#include <QtTest>

namespace {

using editortest::Editor;

}  // namespace

// Qt Test runs these private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name without the suffix. The tests build their editor
// afresh, for each row where there are rows, so no caret, mode or selection carries over from one
// to the next.
class TestEditorInput : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot of this name once, before the first test, so the editor library is set
    // up before an Editor is built.
    void initTestCase() { EditorInitialize(); }
    void typing();
    void overwrite_data();
    void overwrite();
    void overwriteKeysAndCaret();
    void typingOverSelectionToTheEnd_data();
    void typingOverSelectionToTheEnd();
    void returnIndents_data();
    void returnIndents();
    void backspace_data();
    void backspace();
    void deleteKey();
    void tabKey();
    void tabAmongOtherControls_data();
    void tabAmongOtherControls();
    void navigationSelects();
    void inputMethodAndMouse();
    void clipboard();
    void mouseSelection();
    void rowSelection();
    void preeditAndImeWindow();
    void codeAssistAfterDot_data();
    void codeAssistAfterDot();
};

namespace {

// Gives the viewport pixel just inside the top left corner of a cell, allowing for the scroll
// position: with TopCol 0, column 4 lies at LeftMargin + 4 * ColWidth + 1. The offsets of 1 and 2
// keep the point off the cell's edge; codeAssistAfterDot takes them away again to get the corner
// itself.
QPoint cellPoint(const TEditor &e, int row, int col)
{
    return QPoint(e.LeftMargin() + (col - e.TopCol()) * e.ColWidth() + 1,
                  e.TopMargin() + (row - e.TopRow()) * e.RowHeight() + 2);
}

// The modifiers go with the press and the release but not with the move, because QTest::mouseMove
// takes none.
void dragMouse(TEditor &e, QPoint from, QPoint to, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QTest::mousePress(e.viewport(), Qt::LeftButton, m, from);
    QTest::mouseMove(e.viewport(), to);
    QTest::mouseRelease(e.viewport(), Qt::LeftButton, m, to);
}

}  // namespace

void TestEditorInput::typing()
{
    Editor t(QStringLiteral("ac\r\n"));
    t.e.SetRowCol(0, 1);
    t.type(QStringLiteral("b"));
    QCOMPARE(t.text(), QStringLiteral("abc\r\n"));
    QCOMPARE(t.e.Col(), 2);
    // The caret is at column 2, before "c": X replaces that character, and Y finds the row ended
    // and is appended, so the row grows from three characters to four.
    t.e.SetOverWrite(true);
    t.type(QStringLiteral("XY"));
    QCOMPARE(t.text(), QStringLiteral("abXY\r\n"));
    t.e.SetOverWrite(false);
    // The row has 4 characters, so columns 4 to 6 become three spaces and "z" lands at column 7.
    t.e.SetRowCol(0, 7);  // a free caret beyond the row end fills the gap
    t.type(QStringLiteral("z"));
    QCOMPARE(t.text(), QStringLiteral("abXY   z\r\n"));
    t.e.SetReadOnly(true);
    t.type(QStringLiteral("q"));
    QCOMPARE(t.text(), QStringLiteral("abXY   z\r\n"));
    t.e.SetReadOnly(false);
    // One Undo takes back the "z" together with the three spaces that filled the gap. Read-only
    // mode must be off again first.
    t.e.Undo();
    QCOMPARE(t.text(), QStringLiteral("abXY\r\n"));
}

// A selection that ends on the row after the last line break (Select All of
// a text that ends with a break) is replaced or deleted whole; the key used to
// leave the text as it was and only move the caret.
void TestEditorInput::typingOverSelectionToTheEnd_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fromSecondChar");
    // A real key is stored as an int to match this column's type, hence the casts in the rows; Qt
    // Test stops on a value of another type.
    QTest::addColumn<int>("key"); // 0: type "x"
    QTest::addColumn<QString>("expected");
    const QString lines = QStringLiteral("SELECT 1\r\n;\r\nSELECT 表\r\n");
    QTest::newRow("select all, type") << lines << false << 0 << QStringLiteral("x");
    QTest::newRow("select all, Delete") << lines << false << int(Qt::Key_Delete) << QString();
    QTest::newRow("select all, Backspace") << lines << false << int(Qt::Key_Backspace) << QString();
    // The selection starts at column 1, so the first "S" survives and the rest, final break
    // included, gives way to "x".
    QTest::newRow("from the second character, type") << lines << true << 0 << QStringLiteral("Sx");
    // The counterpart without a final break: here the selection ends at the end of the last row,
    // not on an empty row after it.
    QTest::newRow("no final break, type") << QStringLiteral("ab\r\ncd") << false << 0 << QStringLiteral("x");
}

void TestEditorInput::typingOverSelectionToTheEnd()
{
    QFETCH(QString, text);
    QFETCH(bool, fromSecondChar);
    QFETCH(int, key);
    QFETCH(QString, expected);
    Editor t(text);
    if (fromSecondChar) {
        t.e.SetRowCol(0, 1);
        // Selects with the keyboard from column 1 to the end of the text, so this row also covers
        // a selection made by moving the caret, not just SelectAll.
        t.key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    } else {
        t.e.SelectAll();
    }
    // Without a selection to begin with, the text comparison below would say nothing about
    // replacing one.
    QVERIFY(t.e.SelectedData());
    if (key == 0)
        t.type(QStringLiteral("x"));
    else
        t.key(Qt::Key(key));
    QCOMPARE(t.text(), expected);
}

void TestEditorInput::returnIndents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("expected");
    // The caret is kept as a point with the column as x and the row as y, the reverse of the order
    // SetRowCol takes.
    QTest::addColumn<QPoint>("caret");
    // The break goes in between "a" and "b", and the new row gets the 4 spaces of the old one,
    // which puts the caret at column 4.
    QTest::newRow("split keeps the indent") << "    ab\r\n" << 0 << 5 << "" << "    a\r\n    b\r\n" << QPoint(4, 1);
    // The row is indented by 6 but the caret stands at 2, so the new row gets 2 spaces. With the 4
    // that were right of the caret, "ab" is back at column 6, while the caret stays at 2.
    QTest::newRow("indent no deeper than the caret") << "      ab\r\n" << 0 << 2 << "" << "  \r\n      ab\r\n" << QPoint(2, 1);
    // Row 1 has no indent of its own, so the 4 spaces come from row 0. They go into the new row 2,
    // and row 1 stays empty.
    QTest::newRow("empty line takes the previous indent")
        << "    x\r\n\r\n" << 1 << 0 << "prev" << "    x\r\n\r\n    \r\n" << QPoint(4, 2);
    // The same indent of 4 columns is written as one tab, since a tab is set to 4 columns; the
    // caret column counts columns, not characters, and so is still 4.
    QTest::newRow("indent written as tabs")
        << "    x\r\n\r\n" << 1 << 0 << "prev,tabindent" << "    x\r\n\r\n\t\r\n" << QPoint(4, 2);
    // The caret at column 4 does not split "abc": the new row goes above with the same indent of
    // 2, and the caret moves into it.
    QTest::newRow("shift opens a line above")
        << "  abc\r\n" << 0 << 4 << "shift" << "  \r\n  abc\r\n" << QPoint(2, 0);
    QTest::newRow("after the final break") << "a\r\n" << 1 << 0 << "" << "a\r\n\r\n" << QPoint(0, 2);
}

void TestEditorInput::returnIndents()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(QString, options);
    QFETCH(QString, expected);
    QFETCH(QPoint, caret);
    Editor t(text);
    // The options are found by substring, so one cell can hold several, as in "prev,tabindent".
    // Both flags are assigned for each row, which makes the result independent of their defaults.
    t.e.Caret()->PrevSpaceIndent = options.contains(QLatin1String("prev"));
    t.e.Caret()->TabIndent = options.contains(QLatin1String("tabindent"));
    t.e.Caret()->SetTabSpaceCount(4);
    t.e.SetRowCol(row, col);
    t.key(Qt::Key_Return, options.contains(QLatin1String("shift")) ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(t.text(), expected);
    QCOMPARE(QPoint(t.e.Col(), t.e.Row()), caret);
}

void TestEditorInput::backspace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one character") << "abc" << 0 << 2 << "ac";
    // The caret follows 8 spaces, and the row above is indented by 4, so one Backspace removes 4
    // spaces instead of one.
    QTest::newRow("unindent to the line above") << "    a\r\n        b" << 1 << 8 << "    a\r\n    b";
    // The row above starts at column 0, so all 8 spaces go in one stroke, but the line break
    // before them stays.
    QTest::newRow("unindent to nothing") << "a\r\n        b" << 1 << 8 << "a\r\nb";
    QTest::newRow("joins lines") << "ab\r\ncd" << 1 << 0 << "abcd";
    // Row 1 is the empty row after the last break. Backspace there removes the whole "\r\n", not
    // half of it.
    QTest::newRow("removes the final break") << "ab\r\n" << 1 << 0 << "ab";
    QTest::newRow("nothing at the start") << "ab" << 0 << 0 << "ab";
}

void TestEditorInput::backspace()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(QString, expected);
    Editor t(text);
    t.e.SetRowCol(row, col);
    t.key(Qt::Key_Backspace);
    QCOMPARE(t.text(), expected);
}

void TestEditorInput::deleteKey()
{
    Editor t(QStringLiteral("abc\r\ndef"));
    t.e.SetRowCol(0, 1);
    t.key(Qt::Key_Delete);
    QCOMPARE(t.text(), QStringLiteral("ac\r\ndef"));
    // At the end of a row Delete removes the line break, both characters of it, and joins the next
    // row on.
    t.e.SetRowCol(0, 2);
    t.key(Qt::Key_Delete);
    QCOMPARE(t.text(), QStringLiteral("acdef"));
    t.e.SetRowCol(0, 5);
    t.key(Qt::Key_Delete);  // the end of the last row without a break
    QCOMPARE(t.text(), QStringLiteral("acdef"));
    // The caret stands 4 columns past the end of "abc". Those columns are filled with spaces
    // before the rows are joined, so "x" comes to stand at column 7, where the caret was.
    Editor g(QStringLiteral("abc\r\nx"));
    g.e.SetRowCol(0, 7);
    g.key(Qt::Key_Delete);
    QCOMPARE(g.text(), QStringLiteral("abc    x"));
}

void TestEditorInput::tabKey()
{
    Editor t(QStringLiteral("abcde\r\n"));
    t.e.Caret()->SoftTab = true;
    t.e.Caret()->SetTabSpaceCount(4);
    // With soft tabs the gap is filled up to the next multiple of 4, not by a fixed 4: from column
    // 5 to 8 takes three spaces.
    t.e.SetRowCol(0, 5);
    t.key(Qt::Key_Tab);
    QCOMPARE(t.text(), QStringLiteral("abcde   \r\n"));
    Editor h(QStringLiteral("a\r\nb\r\nc"));
    h.e.SetRowCol(0, 0);
    // Two steps down select from the start of row 0 to the start of row 2. Rows 0 and 1 are
    // indented; row 2 is only touched at column 0, holds no selected character and stays as it is.
    // SoftTab is not set on this editor, and the indent is a tab character.
    h.key(Qt::Key_Down, Qt::ShiftModifier);
    h.key(Qt::Key_Down, Qt::ShiftModifier);
    h.key(Qt::Key_Tab);
    QCOMPARE(h.text(), QStringLiteral("\ta\r\n\tb\r\nc"));
}

void TestEditorInput::overwrite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("wrapByte"); // 0: no word wrap
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // "あ" covers two columns. Typing over the first removes the whole character, and a space takes
    // the second column so that "b" keeps its place.
    QTest::newRow("first half of a wide character") << "あb" << 0 << 0 << 0 << "c" << "c b";
    // The "d" overwrites the space that "c" left behind, so nothing remains of the wide character
    // and no padding either.
    QTest::newRow("both halves") << "あb" << 0 << 0 << 0 << "cd" << "cdb";
    // "x" replaces "a" and "y" the first half of "あ"; the text ends there, so the other half is
    // padded with a space.
    QTest::newRow("ends on a first half") << "aあb" << 0 << 0 << 0 << "xy" << "xy b";
    // "x" replaces "b", and "y" and "z" are added at the end of the line. The line break is not
    // overwritten and "cd" is untouched.
    QTest::newRow("beyond the line end") << "ab\r\ncd" << 0 << 0 << 1 << "xyz" << "axyz\r\ncd";
    const QString as(20, QLatin1Char('a'));
    // The line wraps after 20 columns, so row 0 holds the letters "a" and row 1 "bcd". X replaces
    // the last "a", and Y and Z go on over "b" and "c", because both rows belong to one line.
    QTest::newRow("on into the next row of a wrapped line")
        << as + "bcd\r\ne" << 20 << 0 << 19 << "XYZ" << QString(19, QLatin1Char('a')) + "XYZd\r\ne";
    // Row 1, column 2 is the "d" at the end of the wrapped line. X replaces it, Y and Z are
    // appended, and "e" is left alone, as it belongs to another line.
    QTest::newRow("not into the next line")
        << as + "bcd\r\ne" << 20 << 1 << 2 << "XYZ" << as + "bcXYZ\r\ne";
}

void TestEditorInput::overwrite()
{
    QFETCH(QString, text);
    QFETCH(int, wrapByte);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    Editor t(text);
    if (wrapByte) {
        // Wrapping has to be on before the caret is set below, because row 1 in the data means the
        // second row of the wrapped line.
        t.e.WrapOption()->SetWrapByte(wrapByte);
        t.e.SetWordWrap(true);
    }
    t.e.SetOverWrite(true);
    t.e.SetRowCol(row, col);
    t.e.PutStringToLine(typed); // as an input-method text comes, in one piece
    QCOMPARE(t.text(), expected);
}

void TestEditorInput::overwriteKeysAndCaret()
{
    Editor t(QStringLiteral("abcdef\r\nあい\r\n"));
    t.e.Caret()->SetStyle(csBrief);
    t.e.SetRowCol(0, 1);
    // The insert caret's place is taken before overwrite mode is turned on, as the reference for
    // the block caret's place.
    const QPoint bar = t.e.CaretPixelPos();
    t.e.SetOverWrite(true);
    QVERIFY(t.e.OverWrite());
    // The caret is a block over the cell, twice as wide on a wide character.
    const int w = t.e.ColWidth() - t.e.Margin()->Character();
    // Both carets end on the same bottom line: the insert caret is 2 pixels high and the block
    // FontHeight, so the block has to start FontHeight - 2 higher.
    QCOMPARE(t.e.CaretPixelPos(), QPoint(bar.x(), bar.y() - t.e.FontHeight() + 2));
    QCOMPARE(t.e.MakeCaret().size(), QSize(w, t.e.FontHeight()));
    // Tab and Return move the caret and leave the text.
    t.key(Qt::Key_Tab);
    // From column 1 the caret goes to the first tab stop, not a full tab width further on.
    QCOMPARE(QPoint(t.e.Col(), t.e.Row()), QPoint(t.e.Caret()->TabSpaceCount(), 0));
    t.key(Qt::Key_Return);
    QCOMPARE(QPoint(t.e.Col(), t.e.Row()), QPoint(0, 1));
    QCOMPARE(t.text(), QStringLiteral("abcdef\r\nあい\r\n"));
    // Return has put the caret on "あ", so the block now spans two cells.
    QCOMPARE(t.e.MakeCaret().size(), QSize(2 * w, t.e.FontHeight()));
    t.e.SetOverWrite(false);
    // Back in insert mode the caret is one cell wide even on the wide character, and 2 pixels high
    // again.
    QCOMPARE(t.e.MakeCaret().size(), QSize(w, 2));
}

void TestEditorInput::tabAmongOtherControls_data()
{
    QTest::addColumn<bool>("wantTabs");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("expected");
    // The modifiers are wrapped in Qt::KeyboardModifiers because the value must have exactly the
    // column's type. Home is pressed before Tab, so the tab character comes before "abc" and the
    // "X" right after it.
    QTest::newRow("Tab") << true << Qt::KeyboardModifiers() << "\tXabc";
    QTest::newRow("Shift+Tab") << true << Qt::KeyboardModifiers(Qt::ShiftModifier) << "\tXabc";
    // The editor leaves Tab to Qt, which moves the focus, so the "X" lands in one of the line
    // edits and the editor's text stays "abc".
    QTest::newRow("Tab without WantTabs") << false << Qt::KeyboardModifiers() << "abc";
}

// The keys go where the keyboard focus is, as typed keys do.
void TestEditorInput::tabAmongOtherControls()
{
    QFETCH(bool, wantTabs);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, expected);
    // The layout and the three controls are children of this window, which deletes them when it
    // goes out of scope.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit(&window);
    auto *editor = new TEditor(&window);
    auto *after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(editor);
    layout->addWidget(after);
    editor->WantTabs = wantTabs;
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    // The window has to be active before the keys are sent, since otherwise no widget in it would
    // hold the keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    editor->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), editor);
    // Asks for the focus widget anew at each key, because the Tab may have moved the focus away
    // from the editor.
    auto focused = [] { return QApplication::focusWidget(); };
    QTest::keyClicks(focused(), QStringLiteral("abc"));
    QTest::keyClick(focused(), Qt::Key_Home);
    QTest::keyClick(focused(), Qt::Key_Tab, modifiers);
    QTest::keyClicks(focused(), QStringLiteral("X"));
    QCOMPARE(editor->Lines()->Text(), expected);
    QCOMPARE(focused() == editor, wantTabs);
    // The two texts are joined so that one comparison covers both neighbours: both empty when the
    // editor kept the focus, a single "X" between them when it did not.
    QCOMPARE(before->text() + after->text(), wantTabs ? QString() : QStringLiteral("X"));
}

void TestEditorInput::navigationSelects()
{
    Editor t(QStringLiteral("hello world\r\nsecond"));
    t.e.SetRowCol(0, 0);
    t.key(Qt::Key_Right, Qt::ShiftModifier);
    t.key(Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(t.e.SelText(), QStringLiteral("he"));
    // End with Shift stretches the selection from where it began, column 0, rather than starting a
    // new one at column 2.
    t.key(Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(t.e.SelText(), QStringLiteral("hello world"));
    t.key(Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(t.e.SelText(), QStringLiteral("hello world\r\nsecond"));
    // Home without Shift drops the selection as well as moving the caret.
    t.key(Qt::Key_Home);
    QVERIFY(!t.e.Selected());
    QCOMPARE(t.e.Col(), 0);
    t.key(Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(t.e.Col(), 6);
    t.key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(t.e.Row(), 1);
    QCOMPARE(t.e.Col(), 6);
    t.key(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(t.e.Row(), 0);
    // At the start of the text there is nothing further left, and the column must stay 0 instead
    // of going below it.
    t.key(Qt::Key_Left);
    QCOMPARE(t.e.Col(), 0);
}

void TestEditorInput::inputMethodAndMouse()
{
    Editor t(QStringLiteral("ab\r\ncd"));
    t.e.SetRowCol(0, 1);
    QInputMethodEvent ime;
    ime.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(&t.e, &ime);
    QCOMPARE(t.text(), QStringLiteral("a日本b\r\ncd"));
    // The caret column counts display columns: 1 for "a" and 2 for each of the two wide
    // characters.
    QCOMPARE(t.e.Col(), 5);

    // A point just inside the cell at row 1, column 1: one row height down and one column width in
    // from the margins.
    const int x = t.e.LeftMargin() + t.e.ColWidth() + 1, y = t.e.TopMargin() + t.e.RowHeight() + 2;
    QTest::mouseClick(t.e.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    QCOMPARE(t.e.Row(), 1);
    QCOMPARE(t.e.Col(), 1);
    QTest::mousePress(t.e.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(t.e.LeftMargin() + 1, t.e.TopMargin() + 2));
    QTest::mouseMove(t.e.viewport(), QPoint(x, y));
    QTest::mouseRelease(t.e.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
}

void TestEditorInput::clipboard()
{
    Editor t(QStringLiteral("copy me"));
    t.e.SetSelStart(0);
    t.e.SetSelLength(4);
    t.e.CopyToClipboard();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("copy"));
    // Moving the start to the end of the text also drops the selection of "copy", so the paste
    // adds to the text and replaces nothing.
    t.e.SetSelStart(7);
    t.e.PasteFromClipboard();
    QCOMPARE(t.text(), QStringLiteral("copy mecopy"));
    // In box mode the start and length still pick the first two characters when the selection lies
    // on one row, so the cut removes "co".
    t.e.SetSelectionMode(smBox);
    t.e.SetSelStart(0);
    t.e.SetSelLength(2);
    t.e.CutToClipboard();
    QCOMPARE(t.text(), QStringLiteral("py mecopy"));
    // The platform's edit keys between two editors.
    Editor other(QStringLiteral("x"));
    t.key(Qt::Key_A, Qt::ControlModifier);
    t.key(Qt::Key_C, Qt::ControlModifier);
    other.e.SetRowCol(0, 1);
    other.key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(other.text(), QStringLiteral("xpy mecopy"));
    // The paste counts as one step, so a single Ctrl+Z takes out all nine characters.
    other.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(other.text(), QStringLiteral("x"));
}

void TestEditorInput::mouseSelection()
{
    Editor t(QStringLiteral("abc def\r\nxyz\r\n"));
    // Less than half a column of movement selects nothing.
    const QPoint p = cellPoint(t.e, 0, 1);
    dragMouse(t.e, p, p + QPoint(t.e.ColWidth() / 2 - 1, 0));
    QVERIFY(!t.e.Selected());
    // The drag runs from the left edge of column 1 to that of column 5, so columns 1 to 4 are
    // selected.
    dragMouse(t.e, p, cellPoint(t.e, 0, 5));
    QCOMPARE(t.e.SelText(), QStringLiteral("bc d"));
    // A Shift-click extends from the plain click.
    QTest::mouseClick(t.e.viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(t.e, 0, 0));
    QTest::mouseClick(t.e.viewport(), Qt::LeftButton, Qt::ShiftModifier, cellPoint(t.e, 1, 2));
    QCOMPARE(t.e.SelText(), QStringLiteral("abc def\r\nxy"));
    // With Alt held (the owner sets the flag) a drag makes a box, which may pass row ends.
    QTest::mouseClick(t.e.viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(t.e, 1, 3));
    t.e.KeyDownAltKey = true;
    dragMouse(t.e, cellPoint(t.e, 0, 1), cellPoint(t.e, 1, 5));
    QCOMPARE(t.e.SelectionMode(), smBox);
    // Row 1 ends at column 3, yet in a box the caret may stand at 5.
    QCOMPARE(t.e.Col(), 5);
    // The box covers columns 1 to 4 of both rows; the shorter row gives just "yz", without
    // padding, and the last row gets a line break too.
    QCOMPARE(t.e.SelText(), QStringLiteral("bc d\r\nyz\r\n"));
    QTest::mouseClick(t.e.viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(t.e, 1, 0));
    // The test does not clear KeyDownAltKey itself, yet this drag must select by lines again: the
    // flag may not outlast the box drag.
    dragMouse(t.e, cellPoint(t.e, 0, 1), cellPoint(t.e, 1, 1));
    QCOMPARE(t.e.SelectionMode(), smLine);
    // Keys are held back while the button is down.
    QTest::mousePress(t.e.viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(t.e, 0, 0));
    t.type(QStringLiteral("q"));
    QTest::mouseRelease(t.e.viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(t.e, 0, 0));
    QCOMPARE(t.text(), QStringLiteral("abc def\r\nxyz\r\n"));
}

void TestEditorInput::rowSelection()
{
    Editor t(QStringLiteral("a\r\nb\r\nc\r\nd"));
    t.e.Leftbar()->SetVisible(true);
    // The points used below lie at x = 2, so the margin has to be wide enough for them to fall
    // inside it.
    QVERIFY(t.e.LeftMargin() > 4);
    auto margin = [&](int row) { return QPoint(2, cellPoint(t.e, row, 0).y()); };
    // The last, unterminated row: from its end back to its start.
    QTest::mouseClick(t.e.viewport(), Qt::LeftButton, Qt::NoModifier, margin(3));
    QCOMPARE(t.e.SelText(), QStringLiteral("d"));
    // Down one row, then up past the first clicked row: that row stays selected.
    QTest::mousePress(t.e.viewport(), Qt::LeftButton, Qt::NoModifier, margin(1));
    // The press alone selects the whole row with its line break, before the mouse has moved.
    QCOMPARE(t.e.SelText(), QStringLiteral("b\r\n"));
    QTest::mouseMove(t.e.viewport(), margin(2));
    QCOMPARE(t.e.SelText(), QStringLiteral("b\r\nc\r\n"));
    QTest::mouseMove(t.e.viewport(), margin(0));
    QTest::mouseRelease(t.e.viewport(), Qt::LeftButton, Qt::NoModifier, margin(0));
    QCOMPARE(t.e.SelText(), QStringLiteral("a\r\nb\r\n"));
}

void TestEditorInput::preeditAndImeWindow()
{
    Editor t(QStringLiteral("ab"));
    t.e.SetRowCol(0, 1);
    // The first argument is the text still being composed; the commit string stays empty, so
    // nothing may reach the document yet.
    QInputMethodEvent compose(QStringLiteral("にほん"), {});
    QApplication::sendEvent(&t.e, &compose);
    QCOMPARE(t.e.PreeditText(), QStringLiteral("にほん"));
    QCOMPARE(t.text(), QStringLiteral("ab"));  // shown, not inserted
    // This event carries a commit string and no preedit text, so it both inserts the result and
    // ends the composition.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(&t.e, &commit);
    QCOMPARE(t.e.PreeditText(), QString());
    QCOMPARE(t.text(), QStringLiteral("a日本b"));
    // The input method's window stands at the caret.
    const QRect r = static_cast<QWidget &>(t.e).inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // The caret is at column 5 after "a" and two wide characters. The rectangle is in the editor's
    // coordinates, while the margins are measured in the viewport, hence the mapping.
    QCOMPARE(r.topLeft(), t.e.viewport()->mapTo(&t.e, QPoint(t.e.LeftMargin() + 5 * t.e.ColWidth(), t.e.TopMargin())));
    // A cancelled composition leaves nothing.
    QApplication::sendEvent(&t.e, &compose);
    // An event with neither preedit nor commit string is how a cancelled composition arrives.
    QInputMethodEvent cancel;
    QApplication::sendEvent(&t.e, &cancel);
    QCOMPARE(t.e.PreeditText(), QString());
    QCOMPARE(t.text(), QStringLiteral("a日本b"));
}

void TestEditorInput::codeAssistAfterDot_data()
{
    QTest::addColumn<bool>("delay");
    QTest::addColumn<bool>("typeOn");
    QTest::addColumn<int>("requests");
    QTest::newRow("at once") << false << false << 1;
    QTest::newRow("after the delay") << true << false << 1;
    // The "x" typed after the dot moves the caret while the request is still waiting, so it is
    // never made, even once the time is up.
    QTest::newRow("dropped when the caret moves") << true << true << 0;
}

void TestEditorInput::codeAssistAfterDot()
{
    QFETCH(bool, delay);
    QFETCH(bool, typeOn);
    QFETCH(int, requests);
    Editor t(QStringLiteral("emp"));
    t.e.SetRowCol(0, 3);
    t.e.CodeAssistCallOfDot = true;
    t.e.CodeAssistDelayShow = delay;
    t.e.CodeAssistDelayTime = 150;
    int calls = 0;
    QPoint where;
    t.e.OnCodeAssist = [&](TEditor *, const QPoint &p) {
        ++calls;
        where = p;
    };
    // Taking off cellPoint's offsets gives the exact top left corner of column 4, where the caret
    // stands after "emp.".
    const QPoint caretAfterDot = cellPoint(t.e, 0, 4) - QPoint(1, 2);
    t.type(QStringLiteral("."));
    QCOMPARE(t.text(), QStringLiteral("emp."));
    if (delay)
        QCOMPARE(calls, 0);
    if (typeOn)
        t.type(QStringLiteral("x"));
    if (delay)
        QVERIFY(kxtest::passTimer(t.e.CodeAssistDelayTime)); // the request's time has come
    QCOMPARE(calls, requests);
    if (requests)
        QCOMPARE(where, caretAfterDot);
    // Ctrl+Space asks at once and inserts nothing; F6 asks even when read-only.
    t.key(Qt::Key_Space, Qt::ControlModifier);
    t.e.SetReadOnly(true);
    t.key(Qt::Key_F6);
    // The two keys add one request each, whatever the dot did: 3 in the first two rows of data, 2
    // in the last.
    QCOMPARE(calls, requests + 2);
    // Only the beginning is compared, because the last row of data has made the text "emp.x".
    QVERIFY(t.text().startsWith(QStringLiteral("emp.")));
    QVERIFY(!t.text().contains(QLatin1Char(' ')));
}

// Expands to a main() that creates the application object and runs the tests. The moc output is
// included below because the class with Q_OBJECT is declared in this source file, not in a header.
QTEST_MAIN(TestEditorInput)
#include "tst_editorinput.moc"
