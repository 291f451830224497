// The screen-row list: the Lines facade, UpdateRows with row marks, the scanner
// start states kept after an edit, and undo/redo with the caret put back.
#include "editor/editorhighlighter.h"
#include "editor/editorscreenstrings.h"

#include <QtTest>

namespace {

// An editor without a window: a caret, a focus flag and a record of repaints.
class FakeEditor : public IEditorScreenClient
{
public:
    // Registers with the list at once, so callbacks arrive from construction on. The list keeps
    // the bare pointer, so RemoveClient has to be called before the object dies; Fixture does so
    // in its destructor, a second editor must do it by hand.
    explicit FakeEditor(TEditorScreenStrings *list, THighlighter *h = nullptr) : list(list), highlighter(h)
    {
        list->AddClient(this);
    }
    int ClientRow() const override { return row; }
    void SetClientRow(int r) override { row = r; }
    int ClientCol() const override { return col; }
    void SetClientCol(int c) override { col = c; }
    bool ClientFocused() const override { return focused; }
    void ScreenChanged() override
    {
        // DrawInfo belongs to the list and is valid for this call; NeedUpdate is off again after
        // the edit, so the numbers are copied into a string here. An entry reads start, deleted,
        // inserted, invalid.
        const TEditorDrawInfo &d = list->DrawInfo();
        if (d.NeedUpdate)
            draws << QStringLiteral("%1,%2,%3,%4").arg(d.Start).arg(d.Delete).arg(d.Insert).arg(d.Invalid);
    }
    void InvalidateRowText(int r) override { invalidated << r; }
    // With the row height below this makes a screen of ten rows, the unit by which the list limits
    // its scan ahead.
    int ScreenHeight() const override { return 100; }  // ten rows of ten pixels
    int RowHeight() const override { return 10; }
    // When true the scanner states are computed for the whole text at load; when false only about
    // two screens below the top row are.
    bool InitBracketsFull() const override { return full; }
    THighlighter *ActiveHighlighter() const override { return highlighter; }
    // Turns an offset counted from the start of row r into a caret position by walking down the
    // rows. In "ab\r\ncd" offset 5 is beyond the 2 characters of row 0, so 2 + 2 is taken off and
    // the remaining 1 gives row 1, column 1.
    void SetRowColFromCharIndex(int r, int offset) override
    {
        while (r < list->Count()) {
            const int end = int(list->RowText(r).size());
            // A CR LF takes two characters of the offset and a wrapped row none, since its text
            // goes on in the next row. The 1 for raEof is no length but a flag for the last row.
            const int brk = list->GetRows(r) == raCrlf ? 2 : list->GetRows(r) == raEof ? 1 : 0;
            // The last row without a break takes whatever offset is left, cut to its length. An
            // offset equal to a row's length stays at the end of that row and does not move to the
            // next.
            if (offset <= end || brk == 1) {
                row = r;
                col = std::min(offset, end);
                return;
            }
            offset -= end + brk;
            ++r;
        }
        // The offset lies behind the final break, so the caret goes to the empty position below
        // the last row.
        row = r;
        col = 0;
    }

    TEditorScreenStrings *list;
    THighlighter *highlighter;
    int row = 0;
    int col = 0;
    bool focused = false;
    bool full = false;
    QStringList draws;
    QList<int> invalidated;
};

// Gives one letter per row for its row end, which keeps the expected values short. The attribute's
// number is the index into "CWEI", so the letters must keep the order of the enum; C is raCrlf and
// E is raEof.
QString attrs(const TEditorScreenStrings &l)
{
    QString s;
    for (int i = 0; i < l.Count(); ++i)
        s += QLatin1Char("CWEI"[l.GetRows(i)]);
    return s;
}

// The common setup: a list, a highlighter, one fake editor and the Lines facade over them. The
// members are built in the order they are declared, and editor and lines use the ones above them,
// so the order of the fields matters.
struct Fixture
{
    Fixture()
        : list(TEditorScreenStrings::New()),
          highlighter(THighlighter::New<TEditorHighlighter>()),
          editor(list, highlighter.get()),
          lines(&editor, list)
    {
        highlighter->SetCommenter(QStringLiteral("--"));
        highlighter->SetQuotation(QStringLiteral("'"));
        highlighter->SetDoubleQuotation(QStringLiteral("'"));
        // The only bracket pair, so it has index 0. In these tests GetBrackets gives 0 inside the
        // comment, -1 outside any pair and -2 where the state has not been computed.
        highlighter->Brackets()->AddBracket(QStringLiteral("/*"), QStringLiteral("*/"));
    }
    // The body runs before the members are destroyed, so the list lets go of the editor while it
    // still exists.
    ~Fixture() { list->RemoveClient(&editor); }
    QString text() const { return lines.Text(); }

    TEditorScreenStrings *list;
    std::unique_ptr<TEditorHighlighter> highlighter;
    FakeEditor editor;
    TEditorStrings lines;
};

}  // namespace

// Every test builds its own Fixture and changes the text by one of two ways. Loading through
// lines.SetText leaves no undo record, while list->UpdateRows(row, count, text) replaces whole
// rows, records the change and tells the clients. The checks then read the text, the row ends, the
// scanner states, the marks or the caret.
class TestScreenRows : public QObject
{
    Q_OBJECT

private slots:
    void linesAdd();
    void setText_data();
    void setText();
    void loadInPieces_data();
    void loadInPieces();
    void linesPutInsertDelete();
    void updateRowsEdges();
    void marksFollowRows();
    void drawInformation();
    void rescanStopsWhereStatesAgree();
    void rescanIsBoundedAndLazy();
    void undoRedoRestoresTextAndCaret();
    void undoLimitAndRedoList();
    void undoOfAppendedRows();
    void sharedListUndoesEitherEditor();
    void clearEmptiesUndo();
};

void TestScreenRows::linesAdd()
{
    Fixture f;
    QCOMPARE(f.lines.Count(), 0);
    QCOMPARE(f.lines.Add(QStringLiteral("x")), 0);
    QCOMPARE(f.text(), QStringLiteral("x\r\n"));
    QCOMPARE(attrs(*f.list), QStringLiteral("C"));
    QCOMPARE(f.editor.row, 1);
    QCOMPARE(f.editor.col, 0);
    // The text ends with a break, so the caret can stand on the empty line after it: one row, but
    // MaxRow is 1.
    QCOMPARE(f.list->MaxRow(), 1);
    QCOMPARE(f.lines.Add(QStringLiteral("y")), 1);
    QCOMPARE(f.text(), QStringLiteral("x\r\ny\r\n"));

    // The last row has no break here. Add completes it with one and leaves the new last row
    // without, so MaxRow is 1 although there are two rows.
    f.lines.SetText(QStringLiteral("a"));
    f.lines.Add(QStringLiteral("b"));
    QCOMPARE(f.text(), QStringLiteral("a\r\nb"));
    QCOMPARE(attrs(*f.list), QStringLiteral("CE"));
    QCOMPARE(f.list->MaxRow(), 1);
}

void TestScreenRows::setText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("back");
    QTest::newRow("empty") << "" << QStringList() << "" << "";
    QTest::newRow("one break") << "\r\n" << QStringList({""}) << "C" << "\r\n";
    QTest::newRow("no final break") << "a" << QStringList({"a"}) << "E" << "a";
    // LF, CR and CR LF each end a row, and all are given back as CR LF.
    QTest::newRow("mixed breaks") << "a\nb\rc\r\n" << QStringList({"a", "b", "c"}) << "CCC" << "a\r\nb\r\nc\r\n";
    // The length is passed because the NUL would otherwise end the string after "a".
    QTest::newRow("nul inside") << QString::fromUtf16(u"a\0b", 3) << QStringList({QString::fromUtf16(u"a\0b", 3)})
                                << "E" << QString::fromUtf16(u"a\0b", 3);
}

void TestScreenRows::setText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QFETCH(QString, attributes);
    QFETCH(QString, back);
    Fixture f;
    // Old content first, so the test shows that SetText replaces the text and does not add to it.
    f.lines.SetText(QStringLiteral("old\r\n"));
    f.lines.SetText(text);
    QCOMPARE(f.list->ToStringList(), rows);
    QCOMPARE(attrs(*f.list), attributes);
    QCOMPARE(f.text(), back);
    QVERIFY(!f.list->UndoObj()->CanUndo());
}

// A text loaded in pieces gets the rows, row ends and scanner states of the
// same text loaded whole; a null piece stands for EndLine.
void TestScreenRows::loadInPieces_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("whole");
    // A default QString is null, which isNull() tells apart from the empty but not null "" used as
    // an empty piece.
    const QString end;
    // A CR at the end of a piece may be half of a CR LF, so the LF that opens the next piece must
    // not add a second break.
    QTest::newRow("CR LF split") << QStringList{"a\r", "\nb"} << "a\r\nb";
    // The second CR is a break of its own, which gives the rows "a", "" and "b".
    QTest::newRow("CR, then CR") << QStringList{"a\r", "\rb\n"} << "a\r\rb\n";
    QTest::newRow("line over three pieces") << QStringList{"se", "lec", "t 1\r\n"} << "select 1\r\n";
    QTest::newRow("empty pieces") << QStringList{"", "a", "", "\n", ""} << "a\n";
    QTest::newRow("ended line, then LF") << QStringList{"a", end, "\nb"} << "a\r\n\nb";
    // EndLine adds no break after the CR, because the line has already ended, but it settles that
    // the CR stands alone. The LF that follows then makes an empty row.
    QTest::newRow("ended after CR, then LF") << QStringList{"a\r", end, "\nb"} << "a\r\n\nb";
    QTest::newRow("ended after LF") << QStringList{"a\n", end, "b"} << "a\nb";
    QTest::newRow("nothing to end") << QStringList{end, "a"} << "a";
    // The comment has to stay open across the pieces, while the quote in the third row ends with
    // its row, so the last quote starts a new string.
    QTest::newRow("comment over pieces") << QStringList{"x /* a", "\r\nb */ c", "\r\n'd", "\r\n'"}
                                         << "x /* a\r\nb */ c\r\n'd\r\n'";
}

void TestScreenRows::loadInPieces()
{
    QFETCH(QStringList, pieces);
    QFETCH(QString, whole);
    Fixture f, g;
    // Without the full scan only the first rows would have states to compare.
    f.editor.full = g.editor.full = true;
    f.lines.SetText(QStringLiteral("old\r\n"));
    {
        // Locals are destroyed in reverse order, so load is finished while the update bracket is
        // still open.
        TStringsUpdate bracket(f.lines);
        TEditorTextLoad load(*f.list, 1);
        for (const QString &piece : pieces)
            piece.isNull() ? load.EndLine() : load.Append(piece);
    }
    g.lines.SetText(whole);
    QCOMPARE(f.list->ToStringList(), g.list->ToStringList());
    QCOMPARE(attrs(*f.list), attrs(*g.list));
    // Equal text and row ends are not enough: the state at the start of each row must also match,
    // or later edits would rescan from wrong values.
    for (int r = 0; r < g.list->Count(); ++r)
        QVERIFY2(f.list->RowData(r).SameState(g.list->RowData(r)), qPrintable(QStringLiteral("row %1").arg(r)));
    QVERIFY(!f.list->UndoObj()->CanUndo());
}

void TestScreenRows::linesPutInsertDelete()
{
    Fixture f;
    f.lines.SetText(QStringLiteral("a\r\nb\r\nc"));
    f.lines.Put(1, QStringLiteral("B"));
    QCOMPARE(f.text(), QStringLiteral("a\r\nB\r\nc"));
    // Replacing the last row keeps its missing break, so the text still ends right after "C".
    f.lines.Put(2, QStringLiteral("C"));
    QCOMPARE(f.text(), QStringLiteral("a\r\nB\r\nC"));
    f.lines.Insert(0, QStringLiteral("z"));
    QCOMPARE(f.text(), QStringLiteral("z\r\na\r\nB\r\nC"));
    QCOMPARE(f.editor.row, 1);
    // Index 4 is Count, so this appends. The row "C" gains a break and the new row becomes the one
    // without.
    f.lines.Insert(4, QStringLiteral("end"));
    QCOMPARE(f.text(), QStringLiteral("z\r\na\r\nB\r\nC\r\nend"));  // no break after the last line
    QCOMPARE(attrs(*f.list), QStringLiteral("CCCCE"));
    f.lines.Delete(1);
    QCOMPARE(f.text(), QStringLiteral("z\r\nB\r\nC\r\nend"));
    QCOMPARE(f.lines.Strings(2), QStringLiteral("C"));
    // Four rows are left after the Delete, so 3 is the last valid index.
    QVERIFY_THROWS_EXCEPTION(EStringListError, f.lines.Strings(4));
    QVERIFY_THROWS_EXCEPTION(EStringListError, f.lines.Delete(4));
}

void TestScreenRows::updateRowsEdges()
{
    Fixture f;
    f.lines.SetText(QStringLiteral("a\r\nb\r\n"));
    // Three calls that must do nothing: no rows replaced by no text, a start before the first row,
    // and two rows from row 1 when row 1 is the last. None of them may leave an undo record.
    f.list->UpdateRows(1, 0, QString());
    f.list->UpdateRows(-1, 1, QStringLiteral("x"));
    f.list->UpdateRows(1, 2, QStringLiteral("x"));
    QCOMPARE(f.text(), QStringLiteral("a\r\nb\r\n"));
    QVERIFY(!f.list->UndoObj()->CanUndo());

    // Whole lines removed: a record that deletes nothing on undo.
    f.list->UpdateRows(0, 1, QString());
    QCOMPARE(f.text(), QStringLiteral("b\r\n"));
    QCOMPARE(f.list->UndoObj()->UndoItem(0).DeleteCount, 0);
    QCOMPARE(f.list->UndoObj()->UndoItem(0).InsertStr, QStringLiteral("a\r\n"));
    f.list->Undo();
    QCOMPARE(f.text(), QStringLiteral("a\r\nb\r\n"));

    f.lines.SetText(QStringLiteral("only"));
    // Removes the only row, which had no break. The undo must restore that too, hence the check
    // for E.
    f.list->UpdateRows(0, 1, QString());
    QCOMPARE(f.list->Count(), 0);
    f.list->Undo();
    QCOMPARE(f.text(), QStringLiteral("only"));
    QCOMPARE(attrs(*f.list), QStringLiteral("E"));

    // Joining two lines takes the next logical line in.
    f.lines.SetText(QStringLiteral("ab\r\ncd\r\nef"));
    // The new text has no break at its end, so the row below is joined to it: "ab" + "cd".
    f.list->UpdateRows(0, 1, QStringLiteral("ab"));
    QCOMPARE(f.text(), QStringLiteral("abcd\r\nef"));
    QCOMPARE(attrs(*f.list), QStringLiteral("CE"));
}

void TestScreenRows::marksFollowRows()
{
    Fixture f;
    f.lines.SetText(QStringLiteral("abc\r\nnext\r\n"));
    f.list->SetRowMarks(0, RowMark(rm1));
    // SetRowMarks writes to the row only. This enters rm1 in the set of valid marks for the whole
    // list, which must be empty again at the end of the test.
    f.list->IncludeRowMarks(RowMark(rm1));

    f.editor.col = 0;  // a line break typed at column 0 pushes the marked line down
    f.list->UpdateRows(0, 1, QStringLiteral("\r\nabc\r\n"));
    QCOMPARE(f.list->ToStringList(), QStringList({"", "abc", "next"}));
    QCOMPARE(f.list->GetRowMarks(0), TRowMarks(0));
    QCOMPARE(f.list->GetRowMarks(1), RowMark(rm1));

    // The caret stands inside "abc", so splitting it into "ab" and "c" keeps the mark on the upper
    // part, unlike the split at column 0 above.
    f.editor.row = 1;
    f.editor.col = 2;  // elsewhere the mark stays on the upper row
    f.list->UpdateRows(1, 1, QStringLiteral("ab\r\nc\r\n"));
    QCOMPARE(f.list->ToStringList(), QStringList({"", "ab", "c", "next"}));
    QCOMPARE(f.list->GetRowMarks(1), RowMark(rm1));
    QCOMPARE(f.list->GetRowMarks(2), TRowMarks(0));

    // Deleted rows hand their marks to the row that takes their place.
    f.list->SetRowMarks(2, RowMark(rm5));
    // Rows 1 and 2 carry rm1 and rm5. "next" moves up to row 1 and receives both.
    f.list->UpdateRows(1, 2, QString());
    QCOMPARE(f.list->ToStringList(), QStringList({"", "next"}));
    QCOMPARE(f.list->GetRowMarks(1), TRowMarks(RowMark(rm1) | RowMark(rm5)));

    // Joining rows keeps the union of their marks.
    f.list->SetRowMarks(0, RowMark(rm2));
    f.list->UpdateRows(0, 2, QStringLiteral("next\r\n"));
    QCOMPARE(f.list->ToStringList(), QStringList({"next"}));
    QCOMPARE(f.list->GetRowMarks(0), TRowMarks(RowMark(rm1) | RowMark(rm2) | RowMark(rm5)));

    // The last rows going takes their marks out of the valid set.
    f.list->UpdateRows(0, 1, QString());
    QCOMPARE(f.list->Count(), 0);
    QCOMPARE(f.list->ValidRowMarks(), TRowMarks(0));
}

void TestScreenRows::drawInformation()
{
    Fixture f;
    f.lines.SetText(QStringLiteral("a\r\nb\r\nc\r\n"));
    // Drops what the load recorded, so the list holds the one edit only.
    f.editor.draws.clear();
    f.list->UpdateRows(1, 1, QStringLiteral("x\r\ny\r\n"));
    // The rebuild takes the next logical line in: rows 1..2 become 3 new rows.
    QCOMPARE(f.editor.draws, QStringList({"1,2,3,3"}));
    QVERIFY(!f.list->DrawInfo().NeedUpdate);
    f.editor.draws.clear();
    // The rows are now a, x, y, c. Row 1 and the next one are rebuilt, two out and two in, but the
    // open comment also changes the state of row 3, so three rows are invalid.
    f.list->UpdateRows(1, 1, QStringLiteral("/* x\r\n"));  // opens a pair: rows below change state
    QCOMPARE(f.editor.draws, QStringList({"1,2,2,3"}));
    QCOMPARE(f.list->GetBrackets(3), 0);
}

void TestScreenRows::rescanStopsWhereStatesAgree()
{
    Fixture f;
    // All 1000 rows get their state at load, so the counts below show how far a rescan runs and
    // not how much was left uncomputed.
    f.editor.full = true;
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines << QStringLiteral("select %1 from t").arg(i);
    f.lines.SetText(lines.join(QLatin1String("\r\n")));
    QCOMPARE(f.list->GetBrackets(999), -1);

    f.editor.invalidated.clear();
    // Only the rebuilt rows (the edited line and the next) are stored again.
    f.list->UpdateRows(500, 1, QStringLiteral("select 5000 from t\r\n"));
    QCOMPARE(f.editor.invalidated, QList<int>({500, 501}));

    f.editor.invalidated.clear();
    f.list->UpdateRows(500, 1, QStringLiteral("select '5000 from t\r\n"));  // a string ends with its line
    QCOMPARE(f.editor.invalidated, QList<int>({500, 501}));

    f.editor.invalidated.clear();
    // The opened comment changes every row below it, so the rescan runs to the end: rows 990 to
    // 999 are ten.
    f.list->UpdateRows(990, 1, QStringLiteral("/* select\r\n"));
    QCOMPARE(f.editor.invalidated.size(), 10);
    QCOMPARE(f.list->GetBrackets(999), 0);
    // Taking the comment out must rescan down to the last row again, or row 999 would stay marked
    // as inside the pair.
    f.list->Undo();
    QCOMPARE(f.list->GetBrackets(999), -1);
}

void TestScreenRows::rescanIsBoundedAndLazy()
{
    Fixture f;
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("x%1").arg(i);
    f.lines.SetText(lines.join(QLatin1String("\r\n")));
    // Two screens of ten rows below the top row are computed at load.
    QCOMPARE(f.list->GetBrackets(20), -1);
    QCOMPARE(f.list->GetBrackets(21), -2);

    // The edit at row 0 changes the state of the whole text, but only rows up to 20 are computed
    // now. The others stay at -2 until they are needed.
    f.list->UpdateRows(0, 1, QStringLiteral("/* x0\r\n"));
    QCOMPARE(f.list->GetBrackets(20), 0);
    QCOMPARE(f.list->GetBrackets(21), -2);
    QCOMPARE(f.list->GetBrackets(199), -2);

    // Drawing a far row computes the states up to it.
    f.list->ScanRows(150, false);
    QCOMPARE(f.list->GetBrackets(150), 0);
    QCOMPARE(f.list->GetBrackets(170), 0);
    QCOMPARE(f.list->GetBrackets(171), -2);
}

void TestScreenRows::undoRedoRestoresTextAndCaret()
{
    Fixture f;
    f.lines.SetText(QStringLiteral("abc\r\ndef\r\n"));
    // This position is recorded with the first edit, and undoing that edit must bring it back.
    f.editor.row = 0;
    f.editor.col = 1;
    f.list->UpdateRows(0, 1, QStringLiteral("aXbc\r\n"));
    f.list->UpdateRows(1, 1, QStringLiteral("de\r\nf\r\n"));
    QCOMPARE(f.text(), QStringLiteral("aXbc\r\nde\r\nf\r\n"));

    // An arbitrary place, not the place of the edit. Undo keeps the caret it finds for a later
    // redo, and each step gets a different one so that they cannot be mixed up.
    f.editor.row = 7;
    f.editor.col = 7;
    f.list->Undo();
    QCOMPARE(f.text(), QStringLiteral("aXbc\r\ndef\r\n"));
    QCOMPARE(attrs(*f.list), QStringLiteral("CC"));
    f.editor.row = 5;
    f.editor.col = 5;
    f.list->Undo();
    QCOMPARE(f.text(), QStringLiteral("abc\r\ndef\r\n"));
    QCOMPARE(f.editor.row, 0);
    QCOMPARE(f.editor.col, 1);
    QVERIFY(!f.list->UndoObj()->CanUndo());

    // Set to something else again, to show that Redo moves the caret and does not leave it alone.
    f.editor.row = 3;
    f.editor.col = 4;
    f.list->Redo();
    QCOMPARE(f.text(), QStringLiteral("aXbc\r\ndef\r\n"));
    QCOMPARE(f.editor.row, 5);  // where the caret stood when the change was undone
    QCOMPARE(f.editor.col, 5);
    f.list->Redo();
    QCOMPARE(f.text(), QStringLiteral("aXbc\r\nde\r\nf\r\n"));
    QCOMPARE(attrs(*f.list), QStringLiteral("CCC"));
    QVERIFY(!f.list->UndoObj()->CanRedo());
    f.list->Undo();
    f.list->Undo();
    QCOMPARE(f.text(), QStringLiteral("abc\r\ndef\r\n"));
}

void TestScreenRows::undoLimitAndRedoList()
{
    Fixture f;
    f.lines.SetText(QStringLiteral("0"));
    // 70 edits turn "0" into "70". Only the latest 64 are kept, so undoing all of them stops at 70
    // - 64 = 6.
    for (int i = 1; i <= 70; ++i)
        f.list->UpdateRows(0, 1, QString::number(i));
    int undone = 0;
    while (f.list->UndoObj()->CanUndo()) {
        f.list->Undo();
        ++undone;
    }
    QCOMPARE(undone, 64);
    QCOMPARE(f.text(), QStringLiteral("6"));

    f.list->Redo();
    f.list->Redo();
    // 64 undone changes less the two redone ones leaves 62.
    QCOMPARE(f.list->UndoObj()->RedoCount(), 62);  // a redo keeps the redo list
    f.list->UpdateRows(0, 1, QStringLiteral("new"));
    QVERIFY(!f.list->UndoObj()->CanRedo());  // a new change drops it
    // A request for 10 does not lower the limit, which stays at 64.
    f.list->UndoObj()->SetListMax(10);
    QCOMPARE(f.list->UndoObj()->ListMax(), 64);
}

void TestScreenRows::undoOfAppendedRows()
{
    Fixture f;
    f.lines.SetText(QStringLiteral("a\r\n"));
    // Row 1 equals Count and no rows are replaced, so this appends.
    f.list->UpdateRows(1, 0, QStringLiteral("b\r\nc\r\n"));
    QCOMPARE(f.text(), QStringLiteral("a\r\nb\r\nc\r\n"));
    const TUndoData &u = f.list->UndoObj()->UndoItem(0);
    // No existing row was replaced, so there is no old row end to record and raInvalid stands in
    // its place. DeleteCount 2 tells the undo to remove the two new rows.
    QCOMPARE(u.RowAttribute, raInvalid);
    QCOMPARE(u.DeleteCount, 2);
    f.list->Undo();
    QCOMPARE(f.text(), QStringLiteral("a\r\n"));
    f.list->Redo();
    QCOMPARE(f.text(), QStringLiteral("a\r\nb\r\nc\r\n"));
}

void TestScreenRows::sharedListUndoesEitherEditor()
{
    Fixture f;
    FakeEditor second(f.list, f.highlighter.get());
    f.lines.SetText(QStringLiteral("one\r\n"));
    // The list records the caret of the focused editor with the change, here column 2 of the
    // second one.
    second.focused = true;
    second.row = 0;
    second.col = 2;
    f.list->UpdateRows(0, 1, QStringLiteral("onX\r\n"));
    // Now neither editor has the focus, and the caret recorded for the next change is the first
    // editor's column 3.
    second.focused = false;
    f.editor.row = 0;
    f.editor.col = 3;
    f.list->UpdateRows(0, 1, QStringLiteral("onXY\r\n"));
    QCOMPARE(second.draws.size(), 2);  // both editors hear every change

    second.focused = true;
    // Moves the caret away, so the columns checked below can only come from the undo records.
    second.row = second.col = 9;
    f.list->Undo();
    QCOMPARE(f.text(), QStringLiteral("onX\r\n"));
    QCOMPARE(second.col, 3);  // the focused editor takes the recorded caret
    f.list->Undo();
    QCOMPARE(f.text(), QStringLiteral("one\r\n"));
    QCOMPARE(second.col, 2);
    // second is destroyed before the fixture, so it must leave the list here.
    f.list->RemoveClient(&second);
}

void TestScreenRows::clearEmptiesUndo()
{
    Fixture f;
    f.lines.SetText(QStringLiteral("a\r\nb"));
    f.list->UpdateRows(1, 1, QStringLiteral("c"));
    // Places the caret in a row that Clear removes, so it has to be brought back to 0, 0.
    f.editor.row = 1;
    f.editor.col = 1;
    f.lines.Clear();
    QCOMPARE(f.list->Count(), 0);
    QVERIFY(!f.list->UndoObj()->CanUndo());
    QCOMPARE(f.editor.row, 0);
    QCOMPARE(f.editor.col, 0);
}

QTEST_MAIN(TestScreenRows)
#include "tst_screenrows.moc"
