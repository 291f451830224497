// String grid: grid modes and their keys, edit styles (check cells, pick lists
// with completion, ellipsis buttons), and the change tracking that decides
// which statements a definition window generates.
#include "controls/kxinplaceeditor.h"
#include "controls/celltext.h"
#include "controls/kxstringgrid.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {

// A shown, focused grid of 4 columns (1 fixed) and 5 rows (1 fixed) with
// captions and text "c<col>r<row>" in the data cells.
struct GridFixture
{
    // Parent of the grid and of the line edit from editBelow(), so it deletes them; neither
    // pointer may be deleted by a test.
    QWidget window;
    TkxStringGrid *grid;

    GridFixture()
    {
        grid = new TkxStringGrid(&window);
        grid->setGeometry(0, 0, 400, 300);
        grid->setColCount(4);
        grid->setRowCount(5);
        grid->setHeader({"", "name", "type", "null"});
        // Both loops start at 1, which leaves the caption row and the fixed column alone.
        for (int r = 1; r < 5; ++r)
            for (int c = 1; c < 4; ++c)
                grid->setCells(c, r, QStringLiteral("c%1r%2").arg(c).arg(r));
        grid->setOptions(grid->Options() | goEditing);
        window.resize(420, 320);
        window.show();
        // Key events follow the focus widget, and a widget gets the focus only in the active
        // window, so the window is activated before the grid asks for it.
        QApplication::setActiveWindow(&window);
        grid->setFocus();
    }
    // A line edit below the grid in its window, for the focus to go to.
    QLineEdit *editBelow()
    {
        auto *edit = new QLineEdit(&window);
        edit->setGeometry(0, 300, 100, 20);
        edit->show();
        return edit;
    }
    // Activation arrives asynchronously from the window system. A test waits for this before it
    // sends keys or checks the focus.
    bool ready() { return QTest::qWaitForWindowActive(&window); }
    // The open in-place editor has the focus instead of the grid, so the receiver is looked up
    // anew for each call. The grid stands in when nothing has the focus.
    QWidget *target() { return QApplication::focusWidget() ? QApplication::focusWidget() : grid; }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(target(), Qt::Key(k), mods);
    }
};

// Applies a script of grid operations separated by ";":
// "set C R text", "move FROM TO", "insrow I", "delrow I", "inscol I",
// "cols N", "rows N", "clear".
void Apply(TkxStringGrid &grid, const QString &script)
{
    // Empty parts are skipped, so the script "" does nothing and serves as the unchanged case. An
    // operation that is not known ends in qFatal(), so a misspelt script cannot pass as one that
    // changed nothing.
    for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Trimming allows a blank after each ";". The text of "set" is joined again from the
        // fourth word on, so it may contain single blanks, and "set 1 2" without a text empties
        // the cell.
        const QStringList w = step.trimmed().split(QLatin1Char(' '));
        const QString op = w[0];
        if (op == "set")
            grid.setCells(w[1].toInt(), w[2].toInt(), w.mid(3).join(' '));
        else if (op == "move")
            grid.MoveRow(w[1].toInt(), w[2].toInt());
        else if (op == "insrow")
            grid.InsertRow(w[1].toInt());
        else if (op == "delrow")
            grid.DeleteRow(w[1].toInt());
        else if (op == "inscol")
            grid.InsertCol(w[1].toInt());
        else if (op == "cols")
            grid.setColCount(w[1].toInt());
        else if (op == "rows")
            grid.setRowCount(w[1].toInt());
        else if (op == "clear")
            grid.Clear();
        else
            qFatal("unknown step %s", qPrintable(step));
    }
}

// A 3 by 4 grid (row 0 captions) filled with distinct texts.
void Fill(TkxStringGrid &grid)
{
    // Without a fixed column, column 0 holds data and takes part in the change tracking like the
    // others.
    grid.setFixedCols(0);
    grid.setColCount(3);
    grid.setRowCount(4);
    grid.setHeader({"name", "type", "null"});
    // Only this data row has text in column 2. The expected cell lists depend on it: when rows 2
    // and 3 move or vanish, their cells in column 2 are empty before and after and so do not count
    // as changed.
    grid.setRows(1, {"id", "integer", "1"});
    grid.setRows(2, {"name", "text", ""});
    grid.setRows(3, {"born", "date", ""});
}

// Runs the test on 0 to count - 1 and joins the hits, so hits at 1 and 2 give "1,2" and no hit
// gives "". The count may lie beyond the grid, which lets a caller check indices outside it too.
QString Indices(const std::function<bool(int)> &test, int count)
{
    QStringList result;
    for (int i = 0; i < count; ++i)
        if (test(i))
            result << QString::number(i);
    return result.join(',');
}

} // namespace

// Qt Test calls a slot ending in "_data" first and then runs the slot of the same name once for
// each row it added. Tests that need keys, the mouse or the focus use GridFixture; those that only
// read and write the grid's contents use a bare grid that is not shown.
class TestStringGrid : public QObject
{
    Q_OBJECT

private slots:
    void newGridDefaults();
    void gridModeSwitchesAlwaysShowEditor();
    void enterKey_data();
    void enterKey();
    void accessModeLeftLeavesEditorAtStart();
    void accessModeCommitsOnVerticalKeys();
    void escapeDropsTypedText();
    void pickListCompletion_data();
    void pickListCompletion();
    void pickListDropDownAndSelect();
    void pickListDoubleClick();
    void ellipsisButton();
    void showEditorEventPerCell();
    void checked_data();
    void checked();
    void setCheckedFiresEditEvents();
    void checkToggledByKeysAndMouse();
    void checkCellsOpenNoEditor();
    void checkBoxCentred_data();
    void checkBoxCentred();
    void changeTracking_data();
    void changeTracking();
    void beforeFirstSave();
    void savedCopyReads();
    void insertColKeepsStylesByPosition();
    void insertRowKeepsCurrentRow();
    void deleteRowMovesCurrentAndReopensEditor();
    void clearKeepsCaptions();
    void isNull_data();
    void isNull();
    void copyPutsCurrentCell();
    void tabStaysInGrid();
    void focusEnterAndExit();
    void clickAsksBeforeMoving();
    void clickKeepsTextTypedWhenTheOwnerSetsEditing();
    void pageScrollsHalfTheVisibleRows();
    void compositionWindowAtTheClickedCell();
};

void TestStringGrid::newGridDefaults()
{
    // No cell has been edited yet, so there is no in-place editor and callers must expect a null
    // pointer here.
    TkxStringGrid grid;
    QCOMPARE(grid.GridMode(), geNormal);
    QCOMPARE(grid.FlatCheckBox(), false);
    QCOMPARE(grid.SaveRowCount(), 0);
    QVERIFY(grid.InplaceEditor() == nullptr);
    // The loop runs one past the last column on purpose: a style read outside the columns, as with
    // -1 below, is geSimple, and a style written there is dropped instead of widening the grid.
    for (int c = 0; c <= grid.ColCount(); ++c)
        QCOMPARE(grid.EditStyles(c), geSimple);
    QCOMPARE(grid.EditStyles(-1), geSimple);
    grid.setEditStyles(grid.ColCount(), geCheckBox); // ignored
    QCOMPARE(grid.EditStyles(grid.ColCount()), geSimple);
}

void TestStringGrid::gridModeSwitchesAlwaysShowEditor()
{
    TkxStringGrid grid;
    grid.setGridMode(geAccess);
    QVERIFY(grid.Options().testFlag(goAlwaysShowEditor));
    grid.setGridMode(geNormal);
    QVERIFY(!grid.Options().testFlag(goAlwaysShowEditor));
    // Set by hand in normal mode, the option survives a repeated setGridMode(geNormal). A real
    // change of mode overwrites it, so geExcel clears it again.
    grid.setOptions(grid.Options() | goAlwaysShowEditor);
    grid.setGridMode(geNormal); // the current mode: nothing changes
    QVERIFY(grid.Options().testFlag(goAlwaysShowEditor));
    grid.setGridMode(geExcel);
    QVERIFY(!grid.Options().testFlag(goAlwaysShowEditor));
}

void TestStringGrid::enterKey_data()
{
    // Modes and styles travel as int and are cast back in enterKey(), so these enums need no meta
    // type declaration.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("editorOpen");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("expectCol");
    QTest::addColumn<int>("expectRow");
    QTest::addColumn<bool>("expectEditor");

    // In access mode Enter walks along the row with the editor kept open. With 4 columns, column 3
    // is the last, so there the current cell stays where it is.
    QTest::newRow("access: next column") << int(geAccess) << int(geSimple) << 1 << 2 << true << false << 2 << 2 << true;
    QTest::newRow("access: last column stays") << int(geAccess) << int(geSimple) << 3 << 2 << true << false << 3 << 2 << true;
    // In excel mode Enter walks down the column and closes the editor even where the cell cannot
    // move. Row 0 is fixed, so row 1 is the top for Shift+Enter, and row 4 is the last of 5.
    QTest::newRow("excel: next row, editor closed") << int(geExcel) << int(geSimple) << 1 << 2 << true << false << 1 << 3 << false;
    QTest::newRow("excel: shift on row 1 stays") << int(geExcel) << int(geSimple) << 1 << 1 << true << true << 1 << 1 << false;
    QTest::newRow("excel: shift goes up") << int(geExcel) << int(geSimple) << 1 << 3 << false << true << 1 << 2 << false;
    QTest::newRow("excel: last row stays") << int(geExcel) << int(geSimple) << 1 << 4 << true << false << 1 << 4 << false;
    // A pick list column in excel mode is the exception: Enter opens or closes the editor and the
    // current cell stays, as it does in normal mode. Column 2 is used because enterKey() sets the
    // style there.
    QTest::newRow("excel pick list: opens editor") << int(geExcel) << int(gePickList) << 2 << 2 << false << false << 2 << 2 << true;
    QTest::newRow("excel pick list: closes editor") << int(geExcel) << int(gePickList) << 2 << 2 << true << false << 2 << 2 << false;
    QTest::newRow("normal: opens editor") << int(geNormal) << int(geSimple) << 1 << 2 << false << false << 1 << 2 << true;
    QTest::newRow("normal: closes editor") << int(geNormal) << int(geSimple) << 1 << 2 << true << false << 1 << 2 << false;
}

void TestStringGrid::enterKey()
{
    QFETCH(int, mode);
    QFETCH(int, style);
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(bool, editorOpen);
    QFETCH(bool, shift);
    QFETCH(int, expectCol);
    QFETCH(int, expectRow);
    QFETCH(bool, expectEditor);

    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    // Only column 2 gets the style under test; the rows that start in another column use the plain
    // one.
    grid->setEditStyles(2, TkxGridEditStyle(style));
    grid->setGridMode(TkxGridEditorMode(mode));
    grid->FocusCell(col, row);
    if (editorOpen)
        grid->ShowEditor();
    else
        grid->HideEditor();
    // Checks the starting point: access mode opens the editor by itself and other modes do not, so
    // the state is forced above and confirmed before the key is sent.
    QCOMPARE(grid->EditorMode(), editorOpen);
    f.key(Qt::Key_Return, shift ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(grid->Col(), expectCol);
    QCOMPARE(grid->Row(), expectRow);
    QCOMPARE(grid->EditorMode(), expectEditor);
}

void TestStringGrid::accessModeLeftLeavesEditorAtStart()
{
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    grid->setGridMode(geAccess);
    grid->FocusCell(2, 2);
    QVERIFY(grid->EditorMode());
    auto *editor = grid->InplaceEditor();
    // Set in the editor only. The cell must still take this text when Left moves away at the end.
    editor->setText("changed");
    editor->setCursorPosition(3);
    f.key(Qt::Key_Left); // caret inside the text: the editor keeps the key
    QCOMPARE(grid->Col(), 2);
    editor->selectAll();
    editor->setCursorPosition(0);
    editor->cursorForward(true, int(editor->text().size()));
    // A negative length selects backwards and leaves the caret at the start of the selection. For
    // "changed" this is start 7 and length -7: all 7 letters are selected and the caret is at 0.
    editor->setSelection(editor->text().size(), -int(editor->text().size()));
    QCOMPARE(editor->cursorPosition(), 0);
    // With the caret at 0 the key leaves the cell even though the whole text is selected. The
    // editor's text is written to cell (2,2) on the way.
    f.key(Qt::Key_Left);
    QCOMPARE(grid->Col(), 1);
    QCOMPARE(grid->Cells(2, 2), QString("changed"));
}

void TestStringGrid::accessModeCommitsOnVerticalKeys()
{
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    grid->setGridMode(geAccess);
    grid->FocusCell(1, 2);
    QStringList events;
    // Records each commit with its cell, so the test can tell that one key press commits once and
    // to the cell being left, not to the one entered.
    grid->OnBeforeSetEditText = [&](TkxStringGrid *, int c, int r, const QString &v) {
        events << QStringLiteral("%1,%2=%3").arg(c).arg(r).arg(v);
    };
    grid->InplaceEditor()->setText("x");
    f.key(Qt::Key_Down);
    QCOMPARE(grid->Row(), 3);
    QCOMPARE(grid->Cells(1, 2), QString("x"));
    QCOMPARE(events, QStringList{"1,2=x"});
    QVERIFY(grid->EditorMode()); // always shown in this mode
    // The editor has been loaded again from row 3; the "x" typed for row 2 must not travel along.
    QCOMPARE(grid->InplaceEditor()->text(), QString("c1r3"));
}

void TestStringGrid::escapeDropsTypedText()
{
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    grid->FocusCell(1, 1);
    f.key(Qt::Key_F2);
    QVERIFY(grid->EditorMode());
    // Changes only the editor's text. Escape must close the editor without writing it, while Enter
    // further down writes the same kind of change.
    grid->InplaceEditor()->setText("typed");
    f.key(Qt::Key_Escape);
    QVERIFY(!grid->EditorMode());
    QCOMPARE(grid->Cells(1, 1), QString("c1r1"));
    f.key(Qt::Key_F2);
    grid->InplaceEditor()->setText("kept");
    f.key(Qt::Key_Return);
    QVERIFY(!grid->EditorMode());
    QCOMPARE(grid->Cells(1, 1), QString("kept"));
    // Closing the editor has to hand the focus back to the grid, or the next key would go
    // elsewhere.
    QVERIFY(grid->hasFocus());
}

void TestStringGrid::pickListCompletion_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("caret");
    // The item's own letters replace the typed ones, which is why "v" shows a capital V. The part
    // that was not typed is selected, so the next key overwrites it. Both items match here and the
    // first in the list wins.
    QTest::newRow("first match in list order") << "v" << "VARCHAR" << "ARCHAR" << 1;
    QTest::newRow("typed part grows") << "va" << "VARCHAR" << "RCHAR" << 2;
    // The fourth letter rules out "VARCHAR", so the completion changes to "varbit" with the caret
    // after "varb" and "it" selected.
    QTest::newRow("second item by its letters") << "varb" << "varbit" << "it" << 4;
    QTest::newRow("no match types normally") << "x" << "x" << "" << 1;
    // After "va" the editor holds "VARCHAR" with "RCHAR" selected. No item starts with "vaq", so q
    // simply replaces the selection: "VAq", caret at 3, and the letters already completed keep
    // their case.
    QTest::newRow("mismatch after a match") << "vaq" << "VAq" << "" << 3;
}

void TestStringGrid::pickListCompletion()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(int, caret);
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    grid->setEditStyles(2, gePickList);
    // The cell is emptied so that its fixture text "c2r1" plays no part in the completion.
    grid->setCells(2, 1, "");
    grid->OnGetPickListitems = [](int, int, QStringList &items) { items << "VARCHAR" << "varbit"; };
    grid->FocusCell(2, 1);
    // The first key goes to the grid and opens the editor, which takes the focus. The target is
    // looked up for every key so that the later ones reach the editor.
    for (const QChar c : keys)
        QTest::keyClick(f.target(), c.toLatin1());
    QVERIFY(grid->EditorMode());
    auto *editor = grid->InplaceEditor();
    QCOMPARE(editor->text(), text);
    QCOMPARE(editor->selectedText(), selected);
    QCOMPARE(editor->cursorPosition(), caret);
}

void TestStringGrid::pickListDropDownAndSelect()
{
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    grid->setEditStyles(2, geDropList);
    grid->OnGetPickListitems = [](int, int, QStringList &items) { items << "int4" << "text" << "date"; };
    QList<int> chosen;
    // A QCOMPARE that fails in here returns from the callback only. The test is still marked as
    // failed, but it runs on.
    grid->OnSelectListItems = [&](TkxStringGrid *sender, int c, int r, int index) {
        QCOMPARE(sender, grid);
        QCOMPARE(c, 2);
        QCOMPARE(r, 3);
        chosen << index;
    };
    grid->FocusCell(2, 3);
    grid->ShowEditor();
    auto *editor = grid->InplaceEditor();
    // The editor treats a geDropList column as a pick list too.
    QCOMPARE(editor->EditStyle(), esPickList);
    QCOMPARE(editor->DropDownRows(), 20);
    f.key(Qt::Key_Down); // drops the list in the normal mode
    QVERIFY(editor->ListVisible());
    // Moving the mark in the list chooses nothing yet. CloseUp(true) takes item 2, "date", into
    // the editor and then reports the index 2 counted from 0.
    editor->PickList()->setCurrentRow(2);
    editor->CloseUp(true);
    QVERIFY(!editor->ListVisible());
    QCOMPARE(editor->text(), QString("date"));
    QCOMPARE(chosen, QList<int>{2});
    editor->DropDown();
    editor->CloseUp(false); // cancelled: no event, text kept
    QCOMPARE(chosen, QList<int>{2});
    QCOMPARE(editor->text(), QString("date"));
}

void TestStringGrid::pickListDoubleClick()
{
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    grid->setEditStyles(2, gePickList);
    QStringList items{"only"};
    // The list is captured by reference, so the assignment further down changes what the next
    // request returns. The test relies on the grid asking again instead of keeping the first
    // answer.
    grid->OnGetPickListitems = [&](int, int, QStringList &list) { list << items; };
    grid->setCells(2, 1, "first");
    grid->FocusCell(2, 1);
    grid->ShowEditor();
    auto *editor = grid->InplaceEditor();
    // The only item differs from the cell's text, and the double click must still leave "first" in
    // place.
    QTest::mouseDClick(editor, Qt::LeftButton);
    QCOMPARE(editor->text(), QString("first"));
    items = {"first", "second"};
    // With two items the double click steps from the current text to the item after it, from
    // "first" to "second".
    QTest::mouseDClick(editor, Qt::LeftButton);
    QCOMPARE(editor->text(), QString("second"));
}

void TestStringGrid::ellipsisButton()
{
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    grid->setEditStyles(3, geEllipsis);
    int clicks = 0;
    grid->OnEditButtonClick = [&](TkxStringGrid *sender) {
        QCOMPARE(sender, grid);
        ++clicks;
    };
    grid->FocusCell(1, 1);
    grid->ShowEditor();
    // The button exists in a plain column as well but is hidden, so EditButton() can be used
    // without a null check once there is an editor.
    QVERIFY(!grid->InplaceEditor()->EditButton()->isVisible());
    // Moving on and showing the editor again adapts it to the style of column 3, which brings up
    // the button.
    grid->FocusCell(3, 1);
    grid->ShowEditor();
    auto *button = grid->InplaceEditor()->EditButton();
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
}

void TestStringGrid::showEditorEventPerCell()
{
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    QStringList shown;
    grid->OnShowEditor = [&](TkxStringGrid *, int c, int r, TkxInplaceEditor *editor) {
        // The recorded text shows that the editor is already loaded from the cell when the event
        // is fired, so a handler can rely on it.
        shown << QStringLiteral("%1,%2:%3").arg(c).arg(r).arg(editor->text());
        // Set in both directions, so that read-only from column 3 does not stay on when the editor
        // opens in column 1.
        editor->setReadOnly(c == 3);
    };
    grid->FocusCell(3, 2);
    grid->ShowEditor();
    QVERIFY(grid->InplaceEditor()->isReadOnly());
    grid->FocusCell(1, 2);
    // In normal mode a move to another cell closes the editor, so ShowEditor() has to be called
    // again, and that fires the event a second time.
    QVERIFY(!grid->EditorMode());
    grid->ShowEditor();
    QVERIFY(!grid->InplaceEditor()->isReadOnly());
    QCOMPARE(shown, (QStringList{"3,2:c3r2", "1,2:c1r2"}));
}

void TestStringGrid::checked_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("checked");
    // Only the exact text "1" in a check column counts as checked. "01" fails because texts are
    // compared, not numbers, and "2", the grayed state, is not checked either. The same "1" in a
    // plain or pick list column means nothing.
    QTest::newRow("view check 1") << int(geViewCheckBox) << "1" << true;
    QTest::newRow("view check 2 (grayed)") << int(geViewCheckBox) << "2" << false;
    QTest::newRow("check 1") << int(geCheckBox) << "1" << true;
    QTest::newRow("check empty") << int(geCheckBox) << "" << false;
    QTest::newRow("check 01") << int(geCheckBox) << "01" << false;
    QTest::newRow("check text") << int(geCheckBox) << "yes" << false;
    QTest::newRow("simple 1") << int(geSimple) << "1" << false;
    QTest::newRow("pick list 1") << int(gePickList) << "1" << false;
}

void TestStringGrid::checked()
{
    QFETCH(int, style);
    QFETCH(QString, text);
    QFETCH(bool, checked);
    TkxStringGrid grid;
    grid.setEditStyles(2, TkxGridEditStyle(style));
    grid.setCells(2, 1, text);
    QCOMPARE(grid.Checked(2, 1), checked);
    QCOMPARE(grid.Checked(7, 1), false); // outside the styles
}

void TestStringGrid::setCheckedFiresEditEvents()
{
    TkxStringGrid grid;
    QStringList events;
    grid.OnBeforeSetEditText = [&](TkxStringGrid *, int c, int r, const QString &v) {
        // Reads the cell inside the event to pin down the order: the new text is already in the
        // cell when this handler runs. The last arg() fills both places at once, so a "%" in the
        // value is not taken for a place marker.
        events << QStringLiteral("before %1,%2=%3 cell=%4").arg(c).arg(r).arg(v, grid.Cells(c, r));
    };
    grid.OnSetEditText = [&](TkxStringGrid *, int c, int r, const QString &v) {
        events << QStringLiteral("set %1,%2=%3").arg(c).arg(r).arg(v);
    };
    grid.setCells(1, 1, "x");
    grid.SetChecked(1, 1, true); // plain column: nothing
    QCOMPARE(grid.Cells(1, 1), QString("x"));
    QVERIFY(events.isEmpty());

    // A view-only check column ignores the user's keys and clicks, but code can still set it and
    // the events are fired as for an edit.
    grid.setEditStyles(2, geViewCheckBox);
    grid.setCells(2, 1, "2");
    grid.SetChecked(2, 1, true);
    QCOMPARE(grid.Cells(2, 1), QString("1"));
    grid.SetChecked(2, 1, false);
    QCOMPARE(grid.Cells(2, 1), QString(""));
    // Each change fires the two events in this order. Unchecking writes an empty text, not "0".
    QCOMPARE(events, (QStringList{"before 2,1=1 cell=1", "set 2,1=1", "before 2,1= cell=", "set 2,1="}));
}

void TestStringGrid::checkToggledByKeysAndMouse()
{
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    grid->setEditStyles(2, geCheckBox);
    grid->setEditStyles(3, geViewCheckBox);
    grid->setCells(2, 1, "");
    grid->setCells(3, 1, "");
    grid->FocusCell(2, 1);
    // A letter toggles the check cell just as the space bar does: "" becomes "1" here and "" again
    // with the next key.
    f.key(Qt::Key_A);
    QCOMPARE(grid->Cells(2, 1), QString("1"));
    f.key(Qt::Key_Space);
    QCOMPARE(grid->Cells(2, 1), QString(""));
    // Tab and Enter are not toggling keys. The cell stays empty and the row stays 1.
    f.key(Qt::Key_Tab);
    f.key(Qt::Key_Return);
    QCOMPARE(grid->Cells(2, 1), QString(""));
    QCOMPARE(grid->Row(), 1);

    // A press toggles the pressed cell, a double click twice.
    const QRect cell = grid->visualRect(grid->model()->index(1, 1)); // column 2, row 2
    // Starts from the grayed "2" to show that a toggle goes from there to "1". One click is enough
    // both to make the cell current and to toggle it.
    grid->setCells(2, 2, "2");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(grid->Row(), 2);
    QCOMPARE(grid->Cells(2, 2), QString("1"));
    // Two toggles in a row, "1" to "" and back to "1", end where they began.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(grid->Cells(2, 2), QString("1"));

    // A read-only check column never toggles.
    grid->FocusCell(3, 1);
    f.key(Qt::Key_A);
    // The model leaves out the fixed row and column, so index(0, 2) is row 1, column 3 of the
    // grid.
    const QRect view = grid->visualRect(grid->model()->index(0, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, view.center());
    QCOMPARE(grid->Cells(3, 1), QString(""));
}

void TestStringGrid::checkCellsOpenNoEditor()
{
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    grid->setEditStyles(2, geCheckBox);
    grid->setCells(2, 1, "");
    grid->FocusCell(2, 1);
    f.key(Qt::Key_Space);
    // F2 opens an editor in other columns. Here it must neither open one nor toggle, so the "1"
    // from the space bar stays.
    f.key(Qt::Key_F2);
    QVERIFY(!grid->EditorMode());
    QCOMPARE(grid->Cells(2, 1), QString("1"));
}

void TestStringGrid::checkBoxCentred_data()
{
    QTest::addColumn<QRect>("cell");
    // The size is asked for at run time and the cells are built from it, so the rows describe the
    // same cases whatever size the box has.
    const QSize box = kxcelltext::CheckBoxSize();
    QTest::newRow("wide cell") << QRect(10, 20, 64, 24);
    // 3 spare pixels in width split into 1 on the left and 2 on the right, and 1 spare pixel in
    // height goes below the box.
    QTest::newRow("odd remainder") << QRect(0, 0, box.width() + 3, box.height() + 1);
    // Integer division rounds towards zero: -3 / 2 is -1, so the box starts 1 pixel before the
    // cell and sticks out 2 pixels beyond the other side.
    QTest::newRow("smaller than the box") << QRect(5, 5, box.width() - 3, box.height() - 3);
}

void TestStringGrid::checkBoxCentred()
{
    QFETCH(QRect, cell);
    const QSize box = kxcelltext::CheckBoxSize();
    const QRect r = TkxStringGrid::CheckBoxRect(cell);
    QCOMPARE(r.size(), box);
    QCOMPARE(r.left(), cell.left() + (cell.width() - box.width()) / 2);
    QCOMPARE(r.top(), cell.top() + (cell.height() - box.height()) / 2);
    // The gaps on both sides may differ by one pixel when the spare width is odd. right() is one
    // less than left plus width for both rectangles, so that offset cancels out.
    QVERIFY(qAbs((r.left() - cell.left()) - (cell.right() - r.right())) <= 1);
}

void TestStringGrid::changeTracking_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("rows");  // rows whose IsChangedRow is true (0..5)
    QTest::addColumn<QString>("cols");  // columns whose IsChangedCol is true
    QTest::addColumn<QString>("cells"); // cells "c:r" whose IsChangedCell is true

    // The three lists can disagree, and that is intended. Rows and columns also count as changed
    // when their length differs from the saved copy, while a cell counts only when its text
    // differs, with a missing cell read as empty.
    QTest::newRow("nothing") << "" << false << "" << "" << "";
    // The comparison is with the saved texts, so an edit that is undone by hand leaves no trace.
    QTest::newRow("edit and edit back") << "set 1 2 varchar; set 1 2 text" << false << "" << "" << "";
    QTest::newRow("edit one cell") << "set 1 2 varchar" << true << "2" << "1" << "1:2";
    QTest::newRow("caption") << "set 0 0 column" << true << "0" << "0" << "0:0";
    // Rows 1 and 2 differ in each of the three columns, so all six cells are changed. Rows are
    // compared by position, not followed as they move.
    QTest::newRow("swap rows") << "move 1 2" << true << "1,2" << "0,1,2" << "0:1,0:2,1:1,1:2,2:1,2:2";
    QTest::newRow("swap and swap back") << "move 1 2; move 1 2" << false << "" << "" << "";
    // The first move gives the order name, born, id; the second brings id back to row 1 and
    // restores the saved order.
    QTest::newRow("move down and up") << "move 1 3; move 3 1" << false << "" << "" << "";
    // The new row 2 is empty, "name" moves to row 3 and "born" to row 4, past the saved rows. No
    // cell of column 2 changes its text, yet the column is listed because it now has one more row.
    QTest::newRow("insert row") << "insrow 2" << true << "2,3,4" << "0,1,2" << "0:2,0:3,0:4,1:2,1:3,1:4";
    QTest::newRow("insert and delete row") << "insrow 2; delrow 2" << false << "" << "" << "";
    // Row 3 exists only in the saved copy and still counts as changed, so a deleted row is found
    // at its old index. Column 2 was empty there, so 2:3 is missing from the cells.
    QTest::newRow("delete last row") << "delrow 3" << true << "3" << "0,1,2" << "0:3,1:3";
    // The rows below move up, so each later row is compared with its saved neighbour: row 1 now
    // holds "name" against "id". Cell 2:1 is listed because the saved "1" has become empty.
    QTest::newRow("delete middle row") << "delrow 1" << true << "1,2,3" << "0,1,2"
                                       << "0:1,0:2,0:3,1:1,1:2,1:3,2:1";
    // Each row is one cell longer and so changed, but only column 3 is new, and its empty cells
    // equal the missing saved ones.
    QTest::newRow("add empty column") << "cols 4" << true << "0,1,2,3" << "3" << "";
    QTest::newRow("add and remove column") << "cols 4; cols 3" << false << "" << "" << "";
    // The old columns 1 and 2 move to 2 and 3. Column 3 has the caption "null" and the "1" of row
    // 1 as its only texts, so 3:2 and 3:3 are not listed.
    QTest::newRow("insert column") << "inscol 1" << true << "0,1,2,3" << "1,2,3"
                                   << "1:0,1:1,1:2,1:3,2:0,2:1,2:2,2:3,3:0,3:1";
    QTest::newRow("empty row added") << "rows 5" << true << "4" << "0,1,2" << "";
    QTest::newRow("text in a row added") << "rows 5; set 1 4 x" << true << "4" << "0,1,2" << "1:4";
    // The captions and one empty data row remain, so row 0 is unchanged, row 1 differs in all
    // columns and rows 2 and 3 are gone.
    QTest::newRow("clear") << "clear" << true << "1,2,3" << "0,1,2" << "0:1,0:2,0:3,1:1,1:2,1:3,2:1";
}

void TestStringGrid::changeTracking()
{
    QFETCH(QString, script);
    QFETCH(bool, changed);
    QFETCH(QString, rows);
    QFETCH(QString, cols);
    QFETCH(QString, cells);

    TkxStringGrid grid;
    Fill(grid);
    // Save() sets the state everything is compared with, so it comes after Fill() and before the
    // script.
    grid.Save();
    QVERIFY(!grid.IsChanged());
    Apply(grid, script);

    QCOMPARE(grid.IsChanged(), changed);
    // Six rows reach past the largest grid in the table, which has 5. A row that is in neither the
    // grid nor the saved copy must not be listed.
    QCOMPARE(Indices([&](int r) { return grid.IsChangedRow(r); }, 6), rows);
    // Columns outside the grid always count as changed; those of the saved
    // width and any added ones are checked.
    QCOMPARE(Indices([&](int c) { return grid.IsChangedCol(c); }, qMax(grid.ColCount(), 3)), cols);
    QStringList changedCells;
    // Four columns and six rows also go beyond both copies in most cases. Cells outside both read
    // as empty and count as unchanged.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 6; ++r)
            if (grid.IsChangedCell(c, r))
                changedCells << QStringLiteral("%1:%2").arg(c).arg(r);
    QCOMPARE(changedCells.join(','), cells);

    // A new Save makes the grid unchanged again.
    grid.Save();
    QVERIFY(!grid.IsChanged());
    QCOMPARE(Indices([&](int r) { return grid.IsChangedRow(r); }, 6), QString());
}

void TestStringGrid::beforeFirstSave()
{
    TkxStringGrid grid;
    Fill(grid);
    // With nothing saved, the comparison is with an empty copy: the four rows that exist are
    // changed, rows 4 and 5 are in neither copy and are not.
    QVERIFY(grid.IsChanged());
    QCOMPARE(Indices([&](int r) { return grid.IsChangedRow(r); }, 6), QString("0,1,2,3"));
    QVERIFY(grid.IsChangedCol(0));
    QVERIFY(grid.IsChangedCell(0, 1));
    QVERIFY(!grid.IsChangedCell(2, 2)); // empty on both sides
    // A negative row is reported as changed, unlike a row past the end of both copies.
    QVERIFY(grid.IsChangedRow(-1));
}

void TestStringGrid::savedCopyReads()
{
    TkxStringGrid grid;
    Fill(grid);
    grid.Save();
    // An edit and an inserted row change the live grid only. The saved cell (1,1) still reads
    // "integer" and the saved rows keep their old positions.
    grid.setCells(1, 1, "bigint");
    grid.InsertRow(1);
    QCOMPARE(grid.SaveRowCount(), 4);
    QCOMPARE(grid.SaveCells(1, 1), QString("integer"));
    QCOMPARE(grid.SaveRows(2), (QStringList{"name", "text", ""}));
    // A saved column starts with its caption, because row 0 is saved like the others.
    QCOMPARE(grid.SaveCols(0), (QStringList{"name", "id", "name", "born"}));
    // Reads outside the saved copy give an empty text or an empty list, so callers need no range
    // check of their own.
    QCOMPARE(grid.SaveCells(9, 9), QString());
    QCOMPARE(grid.SaveRows(9), QStringList());
    // A Save with fewer rows drops the saved rows beyond them.
    grid.setRowCount(2);
    grid.Save();
    QCOMPARE(grid.SaveRowCount(), 2);
    QCOMPARE(grid.SaveRows(2), QStringList());
}

void TestStringGrid::insertColKeepsStylesByPosition()
{
    TkxStringGrid grid;
    grid.setColCount(4);
    grid.setEditStyles(1, geCheckBox);
    grid.setEditStyles(2, gePickList);
    grid.setEditStyles(3, geEllipsis);
    grid.setCells(2, 1, "two");
    // The texts move to the right but the styles stay with the column numbers: "two" goes to
    // column 3, while gePickList remains on column 2 and geEllipsis on column 3. The added last
    // column gets geSimple. An owner who wants the styles to move has to set them again.
    grid.InsertCol(2);
    QCOMPARE(grid.ColCount(), 5);
    QCOMPARE(grid.Col(), 2);
    QCOMPARE(grid.Cells(2, 1), QString());
    QCOMPARE(grid.Cells(3, 1), QString("two"));
    QCOMPARE(grid.EditStyles(1), geCheckBox);
    QCOMPARE(grid.EditStyles(2), gePickList);
    QCOMPARE(grid.EditStyles(3), geEllipsis);
    QCOMPARE(grid.EditStyles(4), geSimple);
    // Narrowing the grid forgets the styles of the removed columns. After widening again, column 2
    // is plain while column 1, which was never removed, keeps its check boxes.
    grid.setColCount(2);
    grid.setColCount(4);
    QCOMPARE(grid.EditStyles(1), geCheckBox);
    QCOMPARE(grid.EditStyles(2), geSimple);
}

void TestStringGrid::insertRowKeepsCurrentRow()
{
    TkxStringGrid grid;
    grid.setRowCount(4);
    grid.setCells(1, 2, "current");
    grid.setObjects(1, 3, 42);
    grid.FocusCell(1, 2);
    // Inserted below the current row, this leaves it at 2. The next insert is above it, so the
    // current row becomes 3 and stays with its text. The object set at row 3 moves twice and ends
    // at row 5.
    grid.InsertRow(3);
    grid.InsertRow(1);
    QCOMPARE(grid.RowCount(), 6);
    QCOMPARE(grid.Row(), 3);
    QCOMPARE(grid.Cells(1, 3), QString("current"));
    QCOMPARE(grid.Cells(1, 1), QString());
    // A new row starts without texts and without objects.
    QVERIFY(!grid.Objects(1, 1).isValid());
    QCOMPARE(grid.Objects(1, 5).toInt(), 42);
}

void TestStringGrid::deleteRowMovesCurrentAndReopensEditor()
{
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    grid->FocusCell(1, 4);
    grid->DeleteRow(2);
    QCOMPARE(grid->RowCount(), 4);
    // Here Index is 2 and RowCount is 4 after the deletion, so 2 < 3 holds. The row that moved up
    // into the gap becomes current, although row 4 was current before.
    QCOMPARE(grid->Row(), 2); // Index < RowCount - 1: row Index becomes current
    QCOMPARE(grid->Cells(1, 2), QString("c1r3"));
    grid->FocusCell(1, 1);
    grid->ShowEditor();
    // Rows 1 to 3 hold r1, r3 and r4 at this point. Deleting row 1 brings r3 up, and the editor
    // that was open must be open again with that row's text, not with the text of the deleted one.
    grid->DeleteRow(1);
    QCOMPARE(grid->Row(), 1);
    QVERIFY(grid->EditorMode());
    QCOMPARE(grid->InplaceEditor()->text(), QString("c1r3"));
}

void TestStringGrid::clearKeepsCaptions()
{
    TkxStringGrid grid;
    grid.setColCount(3);
    // Makes column 0 a data column, which is why the current column is 0 after Clear().
    grid.setFixedCols(0);
    grid.setRowCount(6);
    grid.setHeader({"a", "b", "c"});
    grid.setCells(1, 4, "x");
    grid.setObjects(1, 1, 7);
    grid.FocusCell(2, 4);
    grid.Clear();
    QCOMPARE(grid.RowCount(), 2);
    QCOMPARE(grid.Header(), (QStringList{"a", "b", "c"}));
    QCOMPARE(grid.Rows(1), (QStringList{"", "", ""}));
    // Clear() empties the texts of the remaining row but leaves its objects, so an owner who
    // stores objects there has to reset them.
    QCOMPARE(grid.Objects(1, 1).toInt(), 7);
    QCOMPARE(grid.Row(), 1);
    QCOMPARE(grid.Col(), 0);
    // Guards against painting being left switched off after Clear(), which would leave the grid
    // frozen on screen.
    QVERIFY(grid.updatesEnabled());
}

void TestStringGrid::isNull_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("null");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks") << "   " << true;
    QTest::newRow("tab") << "\t" << true;
    QTest::newRow("line break") << " \r\n" << true;
    QTest::newRow("text in blanks") << " a " << false;
    // U+3000 counts as text. QString::trimmed() would strip it as white space, so a check built on
    // that function would fail this row.
    QTest::newRow("full-width blank") << QString::fromUtf8("\u3000") << false;
}

void TestStringGrid::isNull()
{
    QFETCH(QString, text);
    QFETCH(bool, null);
    TkxStringGrid grid;
    grid.setCells(1, 1, text);
    QCOMPARE(grid.IsNull(1, 1), null);
}

void TestStringGrid::copyPutsCurrentCell()
{
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    grid->FocusCell(2, 3);
    // Emptied first, so that a text already on the clipboard cannot make the comparison pass.
    QApplication::clipboard()->clear();
    f.key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("c2r3"));
    grid->setEditStyles(3, geCheckBox);
    grid->setCells(3, 3, "1");
    grid->FocusCell(3, 3);
    // A check cell copies its stored text "1", not something that describes the box.
    grid->copy();
    QCOMPARE(QApplication::clipboard()->text(), QString("1"));
}

void TestStringGrid::tabStaysInGrid()
{
    GridFixture f;
    f.editBelow(); // the next widget Tab could go to
    QVERIFY(f.ready());
    auto *grid = f.grid;
    grid->FocusCell(1, 1);
    f.key(Qt::Key_Tab);
    // Without goTabs the key does nothing in the grid, neither moving the cell nor handing the
    // focus to the line edit below.
    QVERIFY(grid->hasFocus());
    QCOMPARE(grid->Col(), 1);
    grid->setOptions(grid->Options() | goTabs);
    f.key(Qt::Key_Tab);
    QCOMPARE(grid->Col(), 2);
    // Column 3 is the last, so Tab wraps to the first column that is not fixed, one row down:
    // (3,1) to (1,2).
    grid->FocusCell(3, 1);
    f.key(Qt::Key_Tab);
    QCOMPARE(grid->Col(), 1);
    QCOMPARE(grid->Row(), 2);
    // Qt reports Shift+Tab as Key_Backtab, so this key is sent. It takes the same way back, from
    // (1,2) to (3,1).
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(grid->Col(), 3);
    QCOMPARE(grid->Row(), 1);
    // From the open editor Tab commits and moves on.
    grid->ShowEditor();
    grid->InplaceEditor()->setText("t");
    f.key(Qt::Key_Tab);
    QCOMPARE(grid->Cells(3, 1), QString("t"));
    QCOMPARE(grid->Row(), 2);
}

void TestStringGrid::focusEnterAndExit()
{
    GridFixture f;
    QLineEdit *other = f.editBelow();
    QVERIFY(f.ready());
    auto *grid = f.grid;
    grid->FocusCell(2, 3);
    grid->ShowEditor();
    QStringList entered;
    // The handlers are set only after the cell is current and the editor open, so the list holds
    // just what leaving and entering cause.
    grid->OnSelectCell = [&](TkxStringGrid *, int c, int r, bool &) { entered << QStringLiteral("%1,%2").arg(c).arg(r); };
    grid->OnShowEditor = [&](TkxStringGrid *, int c, int r, TkxInplaceEditor *) {
        entered << QStringLiteral("editor %1,%2").arg(c).arg(r);
    };
    grid->InplaceEditor()->setText("typed");
    // The editor loses the focus to a widget outside the grid. Its text is committed at that
    // moment, and no cell is asked for or shown while the focus is away.
    other->setFocus();
    QCOMPARE(grid->Cells(2, 3), QString("typed")); // leaving commits the editor
    QVERIFY(entered.isEmpty());
    grid->setFocus();
    // Entering re-applies the per-cell settings once.
    QCOMPARE(entered, (QStringList{"2,3", "editor 2,3"}));
    // The focus goes from the editor to the grid. That is a move within the control and must not
    // count as entering, so the list keeps its 2 entries.
    grid->HideEditor();
    QVERIFY(grid->hasFocus());
    QCOMPARE(entered.size(), 2);
}

void TestStringGrid::clickAsksBeforeMoving()
{
    // The owner switches editing per cell when asked; a click must ask as
    // the keys do, or a cell that switched editing off leaves it off for
    // every cell clicked afterwards.
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    QStringList asked;
    grid->OnSelectCell = [&](TkxStringGrid *g, int c, int r, bool &canSelect) {
        asked << QStringLiteral("%1,%2").arg(c).arg(r);
        // Column 3 refuses the cell and column 2 switches editing off, so one handler covers both
        // cases. Options() is copied, changed and set again as a whole, since the flags have no
        // setter of their own here.
        canSelect = c != 3;
        TGridOptions options = g->Options();
        options.setFlag(goEditing, c != 2);
        g->setOptions(options);
    };
    grid->FocusCell(2, 1);
    QVERIFY(!grid->Options().testFlag(goEditing));
    const auto click = [&](int col, int row) {
        // Converts grid coordinates to the model's, which start after the fixed row and column:
        // (1,3) is index(2, 0).
        const QRect cell = grid->visualRect(grid->model()->index(row - 1, col - 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    };
    click(1, 3);
    QCOMPARE(asked, (QStringList{"2,1", "1,3"}));
    QCOMPARE(grid->Row(), 3);
    QVERIFY(grid->Options().testFlag(goEditing));
    // A typed character opens the editor only while goEditing is set, so this proves that the
    // click really lifted the block from column 2.
    f.key(Qt::Key_X);
    QVERIFY(grid->EditorMode());
    f.key(Qt::Key_Escape);
    // A refused cell keeps the current one; the current cell is not asked again.
    click(3, 2);
    QCOMPARE(grid->Col(), 1);
    QCOMPARE(grid->Row(), 3);
    click(1, 3);
    QCOMPARE(asked, (QStringList{"2,1", "1,3", "3,2"}));
}

void TestStringGrid::clickKeepsTextTypedWhenTheOwnerSetsEditing()
{
    // The owner switches editing on again for the cell clicked while the
    // editor still holds the text typed into the cell being left: that text
    // stays in its cell, in access mode and in the normal one.
    for (const TkxGridEditorMode mode : {geAccess, geNormal}) {
        // A new fixture for each mode, so that no typed text or option carries over from the first
        // round.
        GridFixture f;
        QVERIFY(f.ready());
        auto *grid = f.grid;
        grid->setGridMode(mode);
        // Set after the mode, since a change of mode rewrites this option. It makes the normal
        // mode keep the editor open as well, which is the state the test needs.
        grid->setOptions(grid->Options() | goAlwaysShowEditor);
        grid->OnSelectCell = [](TkxStringGrid *g, int, int, bool &) {
            TGridOptions options = g->Options();
            options.setFlag(goEditing, true);
            g->setOptions(options);
        };
        grid->FocusCell(1, 1);
        // The receiver is looked up once, before the first letter, and the typed text replaces the
        // old "c1r1" instead of being added to it.
        QTest::keyClicks(f.target(), QStringLiteral("typed"));
        QVERIFY(grid->EditorMode());
        const QRect cell = grid->visualRect(grid->model()->index(2, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(grid->Row(), 3);
        QCOMPARE(grid->Cells(1, 1), QStringLiteral("typed"));
    }
}

void TestStringGrid::pageScrollsHalfTheVisibleRows()
{
    GridFixture f;
    QVERIFY(f.ready());
    auto *grid = f.grid;
    // Enough rows to leave room for a page step; the fixture's 5 rows may all fit the window.
    grid->setRowCount(200);
    QApplication::processEvents();
    const int visible = grid->VisibleRowCount();
    // From 4 rows on, half a page is at least 2 rows, so a page step cannot be mistaken for a step
    // of one row.
    QVERIFY(visible >= 4);
    auto *bar = grid->verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // TopRow() starts at 1, below the caption row. With 11 visible rows the half is rounded down
    // to 5, so the top row goes from 1 to 6, and the step back returns it to 1.
    QCOMPARE(grid->TopRow(), 1 + visible / 2);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(grid->TopRow(), 1);
}

// A click puts the input method's composition window at the current cell's
// top-left corner, 2 pixels in, in the grid's font.
void TestStringGrid::compositionWindowAtTheClickedCell()
{
    GridFixture f;
    QVERIFY(f.ready());
    QFont font = f.grid->font();
    // A size of its own keeps the test from passing when the input method is given the default
    // font. It is set before the cell's rectangle is read, so the rectangle belongs to the final
    // layout.
    font.setPointSize(font.pointSize() + 3);
    f.grid->setFont(font);
    const QModelIndex before = f.grid->currentIndex();
    const QModelIndex target = f.grid->model()->index(2, 1);
    // The click has to change the current cell, otherwise the position could be left over from
    // before.
    QVERIFY(target != before);
    const QRect cell = f.grid->visualRect(target);
    QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(f.grid->currentIndex(), target);
    // The query goes through the base class, where inputMethodQuery() is public. It is virtual, so
    // the grid's own answer is still the one returned.
    QWidget *w = f.grid;
    const QRect at = w->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // visualRect() is in the viewport's coordinates and the query answers in the grid's, so the
    // point is mapped across the space the headers and the frame take.
    QCOMPARE(at.topLeft(), f.grid->viewport()->mapTo(f.grid, cell.topLeft() + QPoint(2, 2)));
    QCOMPARE(w->inputMethodQuery(Qt::ImFont).value<QFont>(), font);
}

QTEST_MAIN(TestStringGrid)
#include "tst_stringgrid.moc"
