// List view: the column-click sort and its compare rule, copy and select-all,
// and the update bracket that lets a list of many rows be filled at once.
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

// Each test builds its own list, so nothing carries over between them except the clipboard, which
// the copy test sets to a known text before relying on it.
class TestListView : public QObject
{
    Q_OBJECT

private slots:
    void columnClickTogglesSortID();
    void sortOrder_data();
    void sortOrder();
    void closeNumbersCompareEqual_data();
    void closeNumbersCompareEqual();
    void sortColumnOutOfRangeLeavesOrder();
    void longListSortsInSlicesStably_data();
    void longListSortsInSlicesStably();
    void sortAheadWhileFillingGivesSameOrder_data();
    void sortAheadWhileFillingGivesSameOrder();
    void onCompareMayChangeResult();
    void sortKeepsSelectionAndData();
    void copyPutsSelectedCaptions();
    void selectAllOnlyInMultiSelect();
    void selectionReadFromRanges();
    void selectionReadAgainOnceItemsMove();
    void notedRowsDeselectTogether();
    void updateBracketAnnouncesOnce();
    void clearAndRefillInBracketIsOneReset();
    void columnsAndSubItems();
    void inPlaceEditGoesThroughOnEdited();
    void imagesAndCheckboxes();
    void dragCarriesRowNumbers();
    void pressAndMoveStartsDrag();
};

namespace {

// Reads through the list's own accessors and not through the model, whose row count lags behind
// while an update bracket is open.
QStringList captions(const TkxListView &list)
{
    QStringList out;
    for (int i = 0; i < list.ItemCount(); ++i)
        out.append(list.Caption(i));
    return out;
}

// Sub-items count from 0 but are shown from column 1 on, so sub 0 here is the text of the second
// column.
QStringList column(const TkxListView &list, int sub)
{
    QStringList out;
    for (int i = 0; i < list.ItemCount(); ++i)
        out.append(list.SubItem(i, sub));
    return out;
}

} // namespace

void TestListView::columnClickTogglesSortID()
{
    TkxListView list;
    list.AddColumn("name", 100);
    list.AddColumn("size", 80, Qt::AlignRight);
    // The sort ID is the column index plus one, and its sign is the direction. A new list already
    // sorts by column 0 ascending, which is why the first click on that column gives -1 and not 1.
    QCOMPARE(list.SortID(), 1);
    QSignalSpy clicks(&list, &TkxListView::OnColumnClick);
    list.ColumnClick(0);
    QCOMPARE(list.SortID(), -1);
    list.ColumnClick(1);
    QCOMPARE(list.SortID(), 2);
    list.ColumnClick(1);
    QCOMPARE(list.SortID(), -2);
    // Returning to a column starts ascending again: the -1 it had earlier is not remembered.
    list.ColumnClick(0);
    QCOMPARE(list.SortID(), 1);
    QCOMPARE(clicks.size(), 4);
    // The signal carries the column index counted from 0, so the second click reports 1 while the
    // sort ID became 2.
    QCOMPARE(clicks.at(1).at(0).toInt(), 1);
}

void TestListView::sortOrder_data()
{
    QTest::addColumn<int>("clickColumn");   // -1: no click, just re-sort
    QTest::addColumn<bool>("rightAligned");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("expected");
    // Column 0 is the caption; for column 1 the values are the sub-items.
    QTest::newRow("captions ascending at creation") << -1 << false
        << QStringList{"b", "a", "c"} << QStringList{"a", "b", "c"};
    // The list starts with sort ID 1, so a single click on the caption column already turns the
    // order round.
    QTest::newRow("first click on captions descends") << 0 << false
        << QStringList{"b", "a", "c"} << QStringList{"c", "b", "a"};
    // Right alignment makes the compare numeric. Commas are dropped and "abc" counts as 0, which
    // puts it between -5 and 300.
    QTest::newRow("right-aligned numbers") << 1 << true
        << QStringList{"1,200", "300", "abc", "-5"} << QStringList{"-5", "abc", "300", "1,200"};
    // The same kind of values in a left-aligned column compare as text: "1" comes before "3", so
    // 1,200 precedes 300.
    QTest::newRow("left-aligned numbers as text") << 1 << false
        << QStringList{"300", "1,200"} << QStringList{"1,200", "300"};
    QTest::newRow("padded kilobytes") << 1 << true
        << QStringList{"       1,500", "          20", "           0"}
        << QStringList{"           0", "          20", "       1,500"};
    QTest::newRow("case-sensitive, lower first") << 1 << false
        << QStringList{"B", "a", "A", "b"} << QStringList{"a", "A", "b", "B"};
    QTest::newRow("missing sub-item sorts as empty") << 1 << false
        << QStringList{"x", QString(), "a"} << QStringList{QString(), "a", "x"};
}

void TestListView::sortOrder()
{
    QFETCH(int, clickColumn);
    QFETCH(bool, rightAligned);
    QFETCH(QStringList, values);
    QFETCH(QStringList, expected);
    TkxListView list;
    list.AddColumn("caption", 100);
    list.AddColumn("value", 100, rightAligned ? Qt::AlignRight : Qt::AlignLeft);
    for (const QString &v : values) {
        if (clickColumn == 1)
            // An empty value stands for an item without that sub-item.
            list.AddItem(QStringLiteral("row"), v.isNull() ? QStringList{} : QStringList{v});
        else
            list.AddItem(v);
    }
    if (clickColumn < 0)
        list.CustomSort();
    else
        list.ColumnClick(clickColumn);
    QCOMPARE(clickColumn == 1 ? column(list, 0) : captions(list), expected);
}

void TestListView::closeNumbersCompareEqual_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    // The difference is 0.003, below the 0.005 limit, so the rows count as equal; in the next row
    // it is 0.01 and the order is decided.
    QTest::newRow("closer than 0.005") << "1.001" << "1.004" << 0;
    QTest::newRow("one hundredth apart") << "1.00" << "1.01" << -1;
    QTest::newRow("commas removed") << "1,000.5" << "1000.5" << 0;
    QTest::newRow("not numbers count as 0") << "n/a" << "0" << 0;
    QTest::newRow("larger first") << "2" << "1" << 1;
}

void TestListView::closeNumbersCompareEqual()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    // Rows that compare equal keep their order (the sort is stable).
    const auto sorted = [&](int sortID) {
        TkxListView list;
        list.AddColumn("caption", 100);
        list.AddColumn("value", 100, Qt::AlignRight);
        list.AddItem("x", {a});
        list.AddItem("y", {b});
        list.setSortID(sortID);
        list.CustomSort();
        return captions(list);
    };
    // Equal rows must stay x, y in both directions. For 1.001 and 1.004 the descending sort also
    // gives x, y, so descending has to negate the compare; reversing an ascending result would
    // swap them.
    QCOMPARE(sorted(2), sign > 0 ? QStringList({"y", "x"}) : QStringList({"x", "y"}));
    QCOMPARE(sorted(-2), sign < 0 ? QStringList({"y", "x"}) : QStringList({"x", "y"}));
}

void TestListView::longListSortsInSlicesStably_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("sortID");
    // The sizes lie around 512, the slice length the check on the callback count assumes: one
    // below, exact, one above, and a list of several slices.
    for (const int rows : {3, 511, 512, 513, 5000})
        for (const int sortID : {2, -2}) {
            QTest::addRow("%d rows, %s", rows, sortID > 0 ? "ascending" : "descending") << rows << sortID;
        }
}

void TestListView::longListSortsInSlicesStably()
{
    QFETCH(int, rows);
    QFETCH(int, sortID);
    // Many equal keys in an order that is neither sorted nor reversed: the
    // captions (the arrival order) must stay ascending within a key.
    TkxListView list;
    list.AddColumn("caption", 100);
    list.AddColumn("key", 100);
    // Since 97 is prime and does not divide 7919, each key returns once in 97 rows, about 50 times
    // in 5000. The captions are padded to five digits so that text order equals arrival order:
    // "00099" sorts before "00100", while "99" would sort after "100".
    for (int i = 0; i < rows; ++i)
        list.AddItem(QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')),
                     {QStringLiteral("k%1").arg((i * 7919) % 97)});
    list.setSortID(sortID);
    // Counts the turns the caller gets while the sort runs. At least rows / 512 + 1 are expected:
    // 1 for 511 rows, 2 for 512 and 10 for 5000.
    int betweens = 0;
    int betweensAfterReorderCall = 0;
    QStringList atReorder;
    const auto captions = [&] {
        QStringList out;
        for (int r = 0; r < list.ItemCount(); ++r)
            out << list.Caption(r);
        return out;
    };
    const QStringList arrival = captions();
    // The first callback counts turns and also notes those that come after the second callback,
    // which it recognises by atReorder being filled. That works because the list is never empty
    // here.
    list.CustomSort([&] { ++betweens, betweensAfterReorderCall += int(!atReorder.isEmpty()); },
                    [&] { atReorder = captions(); });
    QCOMPARE(list.ItemCount(), rows);
    for (int r = 1; r < rows; ++r) {
        const QString a = list.SubItem(r - 1, 0), b = list.SubItem(r, 0);
        // The sign is flipped for a descending sort, but the caption comparison that breaks ties
        // below is not: arrival order within a key is the same in both directions.
        const int byKey = QCollator(QLocale(QLocale::English)).compare(a, b) * (sortID > 0 ? 1 : -1);
        QVERIFY2(byKey < 0 || (byKey == 0 && list.Caption(r - 1) < list.Caption(r)),
                 qPrintable(QStringLiteral("row %1: %2/%3 before %4/%5")
                                .arg(r)
                                .arg(a, list.Caption(r - 1), b, list.Caption(r))));
    }
    // The caller gets turns in between, more of them the longer the list,
    // and one last call before the items move, after all of those.
    QVERIFY2(betweens >= rows / 512 + 1, qPrintable(QString::number(betweens)));
    // Equality with the arrival order shows that up to this callback the sort has not moved a
    // single item, so the caller still sees the old rows there.
    QCOMPARE(atReorder, arrival);
    QCOMPARE(betweensAfterReorderCall, 0);
}

void TestListView::sortAheadWhileFillingGivesSameOrder_data()
{
    QTest::addColumn<int>("sortID");
    // What happens halfway through the fill: 0 nothing, 1 an early caption
    // changes, 2 the sort column changes, 3 an early row is removed.
    QTest::addColumn<int>("change");
    // Whether the first batch is larger than one sort ahead takes on: the
    // rest is sorted ahead in later calls.
    QTest::addColumn<bool>("spurt");
    // Rows in all: past 16,384 the runs sorted ahead grow longer than a sort
    // ahead merges, and the final sort merges them.
    QTest::addColumn<int>("rows");
    QTest::newRow("captions ascending") << 1 << 0 << false << 3000;
    QTest::newRow("keys descending") << -2 << 0 << false << 3000;
    QTest::newRow("numbers ascending") << 3 << 0 << false << 3000;
    QTest::newRow("caption changed halfway") << 1 << 1 << false << 3000;
    QTest::newRow("sort column changed halfway") << 1 << 2 << false << 3000;
    QTest::newRow("row removed halfway") << 2 << 3 << false << 3000;
    // With 2500 rows the first batch is far larger than the later ones, which have 700 at most.
    QTest::newRow("first batch too large, captions") << 1 << 0 << true << 3000;
    QTest::newRow("first batch too large, numbers descending") << -3 << 0 << true << 3000;
    QTest::newRow("long runs left to the end, keys descending") << -2 << 0 << false << 20000;
    QTest::newRow("long runs left to the end, captions") << 1 << 0 << false << 20000;
}

void TestListView::sortAheadWhileFillingGivesSameOrder()
{
    QFETCH(int, sortID);
    QFETCH(int, change);
    QFETCH(bool, spurt);
    QFETCH(int, rows);
    // Rows arrive in batches of uneven size; the list sorts each batch ahead
    // and sorts once more at the end. The result must be the order one sort
    // of the finished list gives, equal keys in arrival order.
    TkxListView ahead, once;
    // The two lists get the same columns, rows and changes. Only one is sorted ahead, so a
    // difference at the end can come only from that. Both stay in their update bracket until the
    // final sort.
    for (TkxListView *list : {&ahead, &once}) {
        list->AddColumn("caption", 100);
        list->AddColumn("key", 100);
        list->AddColumn("number", 100, Qt::AlignRight);
        list->setSortID(sortID);
        list->BeginUpdate();
    }
    const auto apply = [&](TkxListView &list) {
        // Row numbers are used here on both lists alike, which relies on sorting ahead leaving the
        // items where they are. If it moved them, row 5 would be a different item in each list.
        // "zzz" sorts after the "r..." captions, so the changed row has to travel to the end.
        if (change == 1)
            list.setCaption(5, QStringLiteral("zzz"));
        else if (change == 2)
            list.setSortID(-3);
        else if (change == 3)
            list.DeleteItem(7);
    };
    for (int i = 0, batch = 1; i < rows; ++batch) {
        // Batch sizes run from 1 to 700 without a regular pattern: 38, 75, 112 and so on, then 4
        // for batch 19, because 703 % 700 + 1 is 4.
        const int size = spurt && batch == 1 ? 2500 : batch * 37 % 700 + 1;
        // The inner loop advances the outer counter, and the end is capped so that the last batch
        // stops at the row total. The remainders make captions, keys and numbers repeat, so there
        // are ties whose arrival order has to survive.
        for (const int end = std::min(rows, i + size); i < end; ++i)
            for (TkxListView *list : {&ahead, &once})
                list->AddItem(QStringLiteral("r%1").arg((i * 7919) % 1009),
                              {QStringLiteral("k%1").arg((i * 31) % 97), QString::number((i * 13) % 101 * 10.5)});
        // The change is applied once, after the batch that passes the middle. Negating the value
        // afterwards blocks a second run; it must come after both calls, because the lambda reads
        // the variable by reference and tests for positive values.
        if (i >= rows / 2 && change > 0) {
            apply(ahead);
            apply(once);
            change = -change;
        }
        ahead.SortAhead();
    }
    for (TkxListView *list : {&ahead, &once}) {
        list->CustomSort();
        list->EndUpdate();
    }
    // Many rows share a caption, so equal captions alone would not prove the same order. The other
    // two columns reveal ties that were swapped.
    QCOMPARE(captions(ahead), captions(once));
    QCOMPARE(column(ahead, 0), column(once, 0));
    QCOMPARE(column(ahead, 1), column(once, 1));
}

void TestListView::sortColumnOutOfRangeLeavesOrder()
{
    TkxListView list;
    list.AddColumn("caption", 100);
    list.AddItem("b");
    list.AddItem("a");
    int calls = 0;
    list.OnCompare = [&](TkxListView *, int, int, int &) { ++calls; };
    // With one column, the IDs 1 and -1 are the ones that name a column. 3 points past the last
    // column and 0 points to none; in both cases the handler must not be called and the rows stay
    // put.
    list.setSortID(3);
    list.CustomSort();
    list.setSortID(0);
    list.CustomSort();
    QCOMPARE(captions(list), (QStringList{"b", "a"}));
    QCOMPARE(calls, 0);
}

void TestListView::onCompareMayChangeResult()
{
    TkxListView list;
    list.AddColumn("caption", 100);
    for (const char *c : {"a", "c", "b"})
        list.AddItem(QString::fromLatin1(c));
    QList<int> seen;
    // The handler receives the result already computed and may overwrite it through the reference;
    // the sort then uses what the handler leaves. Negating it turns the ascending a, b, c into c,
    // b, a.
    list.OnCompare = [&](TkxListView *sender, int, int, int &compare) {
        QCOMPARE(sender, &list);
        seen.append(compare);
        compare = -compare;
    };
    list.CustomSort();
    // Shows that the handler really ran. A failed check inside the lambda leaves only the lambda,
    // not the test function.
    QVERIFY(!seen.isEmpty());
    QCOMPARE(captions(list), (QStringList{"c", "b", "a"}));
}

void TestListView::sortKeepsSelectionAndData()
{
    TkxListView list;
    list.setMultiSelect(true);
    list.AddColumn("caption", 100);
    // The last argument is the item's data, numbered by the caption's place in the alphabet: a is
    // 1, b is 2, c is 3. After sorting, row i must therefore hold i + 1.
    list.AddItem("b", {}, -1, 2);
    list.AddItem("c", {}, -1, 3);
    list.AddItem("a", {}, -1, 1);
    list.setItemSelected(0, true);
    list.setItemSelected(1, true);
    list.setItemFocused(1);
    list.CustomSort();
    QCOMPARE(captions(list), (QStringList{"a", "b", "c"}));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(list.ItemData(i).toInt(), i + 1);
    // The selected items b and c move from rows 0 and 1 to rows 1 and 2, and the selection and the
    // focus have to follow them.
    QCOMPARE(list.SelectedRows(), (QList<int>{1, 2}));
    QCOMPARE(list.Selected(), 1);
    QCOMPARE(list.Caption(list.ItemFocused()), QStringLiteral("c"));
}

void TestListView::copyPutsSelectedCaptions()
{
    QClipboard *clip = QApplication::clipboard();
    // A known text shows whether copy wrote anything: with no row selected the clipboard must keep
    // its content.
    clip->setText(QStringLiteral("before"));
    TkxListView list;
    list.setMultiSelect(true);
    list.AddColumn("caption", 100);
    for (const char *c : {"one", "two", "three"})
        list.AddItem(QString::fromLatin1(c), {QStringLiteral("sub")});
    list.copy();
    QCOMPARE(clip->text(), QStringLiteral("before"));
    // Selected from the bottom up on purpose: the copied text follows row order, not the order of
    // selecting. It holds captions without sub-items, with a line break between them but none
    // after the last.
    list.setItemSelected(2, true);
    list.setItemSelected(0, true);
    list.copy();
    QCOMPARE(clip->text(), QStringLiteral("one\r\nthree"));

    // Put back so that the text found afterwards can come only from the key press and not from the
    // direct call above.
    clip->setText(QStringLiteral("before"));
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clip->text(), QStringLiteral("one\r\nthree"));
}

void TestListView::selectAllOnlyInMultiSelect()
{
    TkxListView list;
    list.AddColumn("caption", 100);
    for (int i = 0; i < 5; ++i)
        list.AddItem(QString::number(i));
    list.selectAll();
    QCOMPARE(list.SelCount(), 0);
    list.setMultiSelect(true);
    list.selectAll();
    QCOMPARE(list.SelCount(), 5);
}

void TestListView::selectionReadFromRanges()
{
    // Rows selected one by one, a block overlapping them, a row taken out of
    // the block, and a row of which only one cell is selected (not a selected row).
    TkxListView list;
    list.setMultiSelect(true);
    list.AddColumn("caption", 100);
    list.AddColumn("sub", 100);
    for (int i = 0; i < 12; ++i)
        list.AddItem(QString::number(i), {QStringLiteral("s")});
    // Selected out of order, yet the rows must be read back ascending.
    for (int row : {9, 1, 3})
        list.setItemSelected(row, true);
    auto *model = list.selectionModel();
    // The block covers both columns of rows 2 to 5, since a row counts only when its cells are all
    // selected. Row 3 was selected before and now is covered twice, but must be reported once.
    model->select(QItemSelection(list.model()->index(2, 0), list.model()->index(5, 1)), QItemSelectionModel::Select);
    list.setItemSelected(4, false);
    model->select(list.model()->index(7, 1), QItemSelectionModel::Select);
    QCOMPARE(list.SelectedRows(), (QList<int>{1, 2, 3, 5, 9}));
    QCOMPARE(list.SelCount(), 5);
    QCOMPARE(list.Selected(), 1);
    // The search starts after the given row, so -1 begins at the top, and -1 as a result means
    // there is no further selected row.
    QCOMPARE(list.NextSelected(-1), 1);
    QCOMPARE(list.NextSelected(3), 5);
    QCOMPARE(list.NextSelected(5), 9);
    QCOMPARE(list.NextSelected(9), -1);
}

// The selection read before a sort, an insert or a removal is read anew
// after it: the rows move with their items without a selection change.
void TestListView::selectionReadAgainOnceItemsMove()
{
    TkxListView list;
    list.setMultiSelect(true);
    list.AddColumn("caption", 100);
    for (const char *caption : {"d", "a", "c", "b", "e"})
        list.AddItem(QString::fromLatin1(caption));
    // Rows selected one by one next to each other make one range.
    for (int row : {0, 2, 1})
        list.setItemSelected(row, true);
    QCOMPARE(list.selectionModel()->selection().size(), 1);
    // This read must come before the sort: it gives the list a chance to remember the rows, so
    // that a stale answer would show afterwards.
    QCOMPARE(list.SelectedRows(), (QList<int>{0, 1, 2}));
    // d, a and c are selected. Sorted to a, b, c, d, e they stand at rows 3, 0 and 2.
    list.CustomSort();
    QCOMPARE(list.SelectedRows(), (QList<int>{0, 2, 3}));
    QCOMPARE(list.NextSelected(0), 2);
    // An insert above shifts the selected rows down by one. Deleting row 3 then takes c out, which
    // leaves a at row 1 and moves d from row 4 to row 3.
    list.InsertItem(0, TkxListItem{QStringLiteral("0")});
    QCOMPARE(list.SelectedRows(), (QList<int>{1, 3, 4}));
    list.DeleteItem(3);
    QCOMPARE(list.SelectedRows(), (QList<int>{1, 3}));
    QCOMPARE(list.SelCount(), 2);
}

// Rows noted for deselection stay selected until they are deselected
// together, in one change of the selection; a move of the items deselects
// them at once, the items they were noted for.
void TestListView::notedRowsDeselectTogether()
{
    TkxListView list;
    list.setMultiSelect(true);
    list.AddColumn("caption", 100);
    for (int i = 0; i < 8; ++i)
        list.AddItem(QString::number(i));
    list.selectAll();
    // The spy is created after selectAll, so it counts only the changes made by deselecting.
    QSignalSpy changes(list.selectionModel(), &QItemSelectionModel::selectionChanged);
    // Rows 1 and 2 are adjacent and 5 stands apart, so more than one range is involved, and still
    // a single signal is expected.
    for (int row : {1, 2, 5})
        list.DeselectLater(row);
    QCOMPARE(list.SelCount(), 8);
    QCOMPARE(changes.size(), 0);
    list.DeselectNoted();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(list.SelectedRows(), (QList<int>{0, 3, 4, 6, 7}));
    // The notes are used up by the first call, so a second one must not signal a change.
    list.DeselectNoted();
    QCOMPARE(changes.size(), 1);

    // Of the items 0, 3, 4, 6 and 7 still selected, 0 and 7 are noted. The sort deselects them
    // without a call to DeselectNoted, and the descending order leaves 6, 4, 3.
    for (int row : {0, 7})
        list.DeselectLater(row);
    list.setSortID(-1);
    list.CustomSort();
    QStringList selected;
    for (int row : list.SelectedRows())
        selected << list.Caption(row);
    QCOMPARE(selected, (QStringList{"6", "4", "3"}));
}

void TestListView::updateBracketAnnouncesOnce()
{
    TkxListView list;
    list.AddColumn("caption", 100);
    QSignalSpy inserted(list.Items(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(list.Items(), &QAbstractItemModel::modelReset);
    list.BeginUpdate();
    // Brackets nest: the first EndUpdate closes only the inner one and must not announce anything.
    list.BeginUpdate();
    for (int i = 0; i < 1000; ++i)
        list.AddItem(QString::number(i), {QStringLiteral("x")});
    // Changes a row the view has not been told about yet. It must not be lost: the text is read
    // through the model once the bracket is closed.
    list.setCaption(3, QStringLiteral("changed"));
    list.EndUpdate();
    // Readers see the rows at once; the view only at the outer EndUpdate.
    QCOMPARE(list.ItemCount(), 1000);
    QCOMPARE(list.Items()->rowCount(), 0);
    QCOMPARE(inserted.size(), 0);
    list.EndUpdate();
    QCOMPARE(list.Items()->rowCount(), 1000);
    QCOMPARE(inserted.size(), 1);
    // Arguments 1 and 2 of the signal are the first and last row, so one announcement covers rows
    // 0 to 999. There is no reset, because rows were only appended.
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 999);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(list.Items()->index(3, 0).data().toString(), QStringLiteral("changed"));

    // Outside a bracket every change is announced on its own.
    list.AddItem(QStringLiteral("more"));
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(list.Items()->rowCount(), 1001);
    list.DeleteItem(0);
    QCOMPARE(list.Items()->rowCount(), 1000);
    QCOMPARE(list.Caption(0), QStringLiteral("1"));
}

void TestListView::clearAndRefillInBracketIsOneReset()
{
    TkxListView list;
    list.AddColumn("caption", 100);
    list.AddColumn("schema", 100);
    for (int i = 0; i < 10; ++i)
        list.AddItem(QString::number(i));
    // Selected so that the end of the test can show that the selection does not outlive the reset.
    list.setItemSelected(2, true);
    QSignalSpy inserted(list.Items(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(list.Items(), &QAbstractItemModel::modelReset);
    list.BeginUpdate();
    // Rows and columns are both replaced inside the bracket. Ten old rows give way to fifty new
    // ones, which must arrive as part of the reset and not as an insertion on top of it.
    list.Clear();
    list.ClearColumns();
    list.AddColumn("name", 120);
    for (int i = 0; i < 50; ++i)
        list.AddItem(QStringLiteral("t%1").arg(i));
    QCOMPARE(reset.size(), 0);
    list.EndUpdate();
    QCOMPARE(reset.size(), 1);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(list.Items()->rowCount(), 50);
    QCOMPARE(list.ColumnCount(), 1);
    // The width was given while the bracket was open, so it has to reach the header once the reset
    // is done.
    QCOMPARE(list.columnWidth(0), 120);
    QCOMPARE(list.SelCount(), 0);
}

void TestListView::columnsAndSubItems()
{
    TkxListView list;
    list.AddColumn("name", 150);
    list.AddColumn("schema", 90);
    list.AddColumn("rows", 60, Qt::AlignRight);
    QCOMPARE(list.columnWidth(0), 150);
    QCOMPARE(list.Column(2).Alignment, Qt::AlignRight);
    const int row = list.AddItem("emp", {"public"});
    QCOMPARE(list.Items()->index(row, 1).data().toString(), QStringLiteral("public"));
    QCOMPARE(list.Items()->index(row, 2).data().toString(), QString());
    // Only sub-item 0 exists so far, so writing number 3 fills the gap with entries and makes the
    // size 4. The three columns show sub-items 0 and 1 at most; the text is kept although no
    // column displays it.
    list.setSubItem(row, 3, QStringLiteral("beyond"));
    QCOMPARE(list.Item(row).SubItems.size(), 4);
    QCOMPARE(list.SubItem(row, 3), QStringLiteral("beyond"));
    QCOMPARE(list.Items()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("rows"));
    // A width set on the view must also be written back to the column's own record.
    list.setColumnWidth(1, 77);
    QCOMPARE(list.Column(1).Width, 77);
    // A whole item put in place: the row shows it at once.
    QSignalSpy changed(list.Items(), &QAbstractItemModel::dataChanged);
    TkxListItem item;
    item.Caption = QStringLiteral("dept");
    item.SubItems = QStringList{QStringLiteral("hr"), QStringLiteral("12")};
    list.Items()->SetItem(row, item);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(list.Caption(row), QStringLiteral("dept"));
    QCOMPARE(list.Items()->index(row, 2).data().toString(), QStringLiteral("12"));
}

void TestListView::inPlaceEditGoesThroughOnEdited()
{
    TkxListView list;
    list.AddColumn("title", 100);
    list.AddItem("old");
    // The handler gets the typed text by reference, and what it leaves there becomes the caption.
    list.OnEdited = [](TkxListView *, int, QString &s) { s = s.trimmed(); };
    QVERIFY(list.Items()->setData(list.Items()->index(0, 0), QStringLiteral("  new  "), Qt::EditRole));
    QCOMPARE(list.Caption(0), QStringLiteral("new"));
    // Only the caption column can be edited in place, and read-only mode takes that away too.
    QVERIFY(list.Items()->flags(list.Items()->index(0, 0)) & Qt::ItemIsEditable);
    QVERIFY(!(list.Items()->flags(list.Items()->index(0, 1)) & Qt::ItemIsEditable));
    list.setReadOnly(true);
    QVERIFY(!(list.Items()->flags(list.Items()->index(0, 0)) & Qt::ItemIsEditable));
}

void TestListView::imagesAndCheckboxes()
{
    TkxListView list;
    list.AddColumn("name", 100);
    list.AddItem("emp", {}, 45);
    list.AddItem("none", {}, -1);
    // The item has image number 45, but without an image list there is nothing to draw. Number -1
    // stays without a picture even when a list is set.
    QVERIFY(list.Items()->index(0, 0).data(Qt::DecorationRole).isNull());
    list.setSmallImages(TkxImageList::Main());
    QVERIFY(!list.Items()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(list.Items()->index(1, 0).data(Qt::DecorationRole).isNull());

    list.setCheckboxes(true);
    QCOMPARE(list.Items()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Goes through the model's check-state role, the way a view passes on a click, to show that
    // the item itself is updated.
    list.Items()->setData(list.Items()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    QVERIFY(list.Checked(0));
}

void TestListView::dragCarriesRowNumbers()
{
    TkxListView list;
    list.AddColumn("name", 100);
    list.AddColumn("schema", 100);
    for (int i = 0; i < 4; ++i)
        list.AddItem(QString::number(i), {QStringLiteral("s")});
    // Row 3 appears twice, once for each cell, and ahead of row 1. The drag data must hold each
    // row once and in ascending order.
    const QModelIndexList indexes{list.Items()->index(3, 0), list.Items()->index(3, 1), list.Items()->index(1, 0)};
    // The caller owns the object that mimeData returns, hence the smart pointer.
    std::unique_ptr<QMimeData> mime(list.Items()->mimeData(indexes));
    const QString format = list.Items()->mimeTypes().value(0);
    QVERIFY(mime->hasFormat(format));
    QByteArray bytes = mime->data(format);
    QDataStream in(&bytes, QIODevice::ReadOnly);
    QList<int> rows;
    in >> rows;
    QCOMPARE(rows, (QList<int>{1, 3}));
}

namespace {

// Records the drag the view starts instead of running a real one.
class DragProbe : public TkxListView
{
public:
    using TkxListView::TkxListView;
    int drags = 0;
    QList<int> draggedRows;

protected:
    // The base method is not called, because it would run a real drag that waits for the user to
    // drop.
    void startDrag(Qt::DropActions) override
    {
        ++drags;
        for (const QModelIndex &i : selectionModel()->selectedRows(0))
            draggedRows << i.row();
    }
};

} // namespace

void TestListView::pressAndMoveStartsDrag()
{
    // Pressing on an item and moving drags the selection; it must not turn
    // into a drag-selection of the rows passed over.
    DragProbe list;
    list.setMultiSelect(true);
    list.setReadOnly(true);
    list.setDragEnabled(true);
    list.setDragDropMode(QAbstractItemView::DragOnly);
    list.AddColumn("name", 100);
    for (int i = 0; i < 6; ++i)
        list.AddItem(QString::number(i), {});
    list.resize(300, 300);
    list.show();
    // The mouse positions come from the item's rectangle, so the window has to be on screen and
    // laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Item views take mouse events on their viewport, and visualRect gives coordinates relative to
    // it.
    QWidget *vp = list.viewport();
    const QPoint start = list.visualRect(list.Items()->index(1, 0)).center();
    QTest::mousePress(vp, Qt::LeftButton, {}, start);
    // Small steps of 4 up to 80 pixels imitate a hand movement: the first ones may stay below the
    // distance at which Qt starts a drag, the later ones pass over the rows beneath.
    for (int dy = 4; dy <= 80; dy += 4)
        QTest::mouseMove(vp, start + QPoint(0, dy));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, start + QPoint(0, 80));
    // The movement goes on after the drag has begun but must not start another, and only the
    // pressed row 1 is dragged.
    QCOMPARE(list.drags, 1);
    QCOMPARE(list.draggedRows, QList<int>{1});
}

QTEST_MAIN(TestListView)
#include "tst_listview.moc"
