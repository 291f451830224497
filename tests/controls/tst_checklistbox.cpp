// Two-column check-list box: the toggle cycle, the coupling of the two boxes,
// disabled boxes, hit areas and change tracking.
#include "controls/kxchecklistbox.h"

#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QtTest>

namespace {

// A three-row list in a shown, active window. Its handlers append "L" or "R" to events as they
// fire, so a test can check both which box changed and in what order. Tests wrap ready() in
// QVERIFY before sending any input.
struct ListFixture
{
    QWidget window;
    // Owned by window through Qt's parent link, so it is never deleted here.
    TkxCheckListBox *list;
    QStringList events;

    explicit ListFixture(Qt::LayoutDirection direction = Qt::LeftToRight)
    {
        // Set before the list exists; a child widget takes over its parent's direction, and cellL
        // and cellR read it back from the list.
        window.setLayoutDirection(direction);
        list = new TkxCheckListBox(&window);
        list->setGeometry(0, 0, 200, 150);
        list->addItems({"SELECT", "INSERT", "UPDATE"});
        list->OnClickCheckL = [this](TkxCheckListBox *) { events << "L"; };
        list->OnClickCheckR = [this](TkxCheckListBox *) { events << "R"; };
        window.resize(220, 170);
        window.show();
        QApplication::setActiveWindow(&window);
        list->setFocus();
    }
    bool ready() { return QTest::qWaitForWindowActive(&window); }
    // Mouse events of an item view arrive at its viewport, and visualItemRect gives viewport
    // coordinates, so the centre needs no mapping.
    void click(const QRect &cell) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center()); }
    // Where item `index` draws its left and right box, in viewport coordinates.
    QRect cellL(int index) const
    {
        const QRect r = list->visualItemRect(list->item(index));
        const int cw = TkxCheckListBox::CheckWidth();
        // QRect::right() is the last column inside the rectangle, hence the + 1: with a row
        // spanning 0 to 199 and cw 20, the right-to-left box covers 180 to 199.
        return list->layoutDirection() == Qt::RightToLeft ? QRect(r.right() - cw + 1, r.top(), cw, r.height())
                                                          : QRect(r.left(), r.top(), cw, r.height());
    }
    QRect cellR(int index) const
    {
        const int cw = TkxCheckListBox::CheckWidth();
        // R lies next to L on the side of the text, so the shift changes sign with the direction.
        return cellL(index).translated(list->layoutDirection() == Qt::RightToLeft ? -cw : cw, 0);
    }
};

// Both states of a row as two digits, L first: 0 unchecked, 1 checked, 2 grayed. "02" is therefore
// L unchecked with R grayed.
QString States(const TkxCheckListBox &list, int index)
{
    return QStringLiteral("%1%2").arg(int(list.StateL(index))).arg(int(list.StateR(index)));
}

} // namespace

class TestCheckListBox : public QObject
{
    Q_OBJECT

private slots:
    void newItemDefaults();
    void cycle_data();
    void cycle();
    void checkingRChecksL();
    void uncheckingLUnchecksR();
    void grayedRLeavesL();
    void disabledBoxesCannotToggle();
    void hitAreas_data();
    void hitAreas();
    void setterFiresNoEvent();
    void changeTracking();
    void autoSaveOnFocus();
};

void TestCheckListBox::newItemDefaults()
{
    TkxCheckListBox list;
    QVERIFY(list.Flat());
    QVERIFY(!list.AllowGrayed());
    list.addItem("x");
    QCOMPARE(list.StateL(0), cbUnchecked);
    QCOMPARE(list.StateR(0), cbUnchecked);
    QVERIFY(!list.CheckedL(0));
    QVERIFY(list.ItemEnabledL(0));
    QVERIFY(list.ItemEnabledR(0));
    // The caller's number and the box states must not overwrite each other: 77 has to survive the
    // state change that follows.
    list.setItemData(0, 77);
    list.setStateR(0, cbGrayed);
    QCOMPARE(list.ItemData(0), 77);
    QVERIFY(!list.CheckedR(0)); // grayed is not checked
    // With one row, 1 is the first index past the end. Readers and setters alike throw on a bad
    // index, negative ones included.
    QVERIFY_THROWS_EXCEPTION(Exception, list.StateL(1));
    QVERIFY_THROWS_EXCEPTION(Exception, list.ItemData(-1));
    QVERIFY_THROWS_EXCEPTION(Exception, list.setCheckedL(5, true));
}

void TestCheckListBox::cycle_data()
{
    QTest::addColumn<bool>("allowGrayed");
    QTest::addColumn<bool>("rightBox");
    QTest::addColumn<QString>("states"); // state of the box after each of four clicks
    QTest::newRow("L") << false << false << "1010";
    // Graying comes before checking: from unchecked the clicks give 2, 1, 0 and then 2 again.
    QTest::newRow("L with grayed") << true << false << "2102";
    QTest::newRow("R") << false << true << "1010";
    QTest::newRow("R with grayed") << true << true << "2102";
}

void TestCheckListBox::cycle()
{
    QFETCH(bool, allowGrayed);
    QFETCH(bool, rightBox);
    QFETCH(QString, states);
    ListFixture f;
    QVERIFY(f.ready());
    f.list->setAllowGrayed(allowGrayed);
    QString seen;
    for (int i = 0; i < 4; ++i) {
        if (rightBox) {
            f.list->setStateL(1, cbChecked); // keep the coupling out of the way
            f.click(f.cellR(1));
            seen += QString::number(int(f.list->StateR(1)));
        } else {
            f.click(f.cellL(1));
            seen += QString::number(int(f.list->StateL(1)));
        }
    }
    QCOMPARE(seen, states);
    // Clicking a box also makes its row current; row 1 is used because it isn't the first row.
    QCOMPARE(f.list->currentRow(), 1);
}

void TestCheckListBox::checkingRChecksL()
{
    ListFixture f;
    QVERIFY(f.ready());
    f.click(f.cellR(0));
    QCOMPARE(States(*f.list, 0), QString("11"));
    // The clicked box reports first, then the one changed by the coupling.
    QCOMPARE(f.events, (QStringList{"R", "L"}));
    QCOMPARE(States(*f.list, 1), QString("00"));
}

void TestCheckListBox::uncheckingLUnchecksR()
{
    ListFixture f;
    QVERIFY(f.ready());
    // Setters fire no handler, so events holds only what the key press below causes.
    f.list->setCheckedL(2, true);
    f.list->setStateR(2, cbGrayed);
    f.list->setCurrentRow(2);
    // Space acts on the L box of the current row. L goes from checked to unchecked, which clears R
    // even though R was grayed.
    QTest::keyClick(f.list, Qt::Key_Space);
    QCOMPARE(States(*f.list, 2), QString("00"));
    QCOMPARE(f.events, (QStringList{"L", "R"}));
}

void TestCheckListBox::grayedRLeavesL()
{
    ListFixture f;
    QVERIFY(f.ready());
    f.list->setAllowGrayed(true);
    f.click(f.cellR(0));
    QCOMPARE(States(*f.list, 0), QString("02"));
    // The second click moves R from grayed to checked, and only that step pulls L along; hence two
    // "R" entries before the "L".
    f.click(f.cellR(0));
    QCOMPARE(States(*f.list, 0), QString("11"));
    QCOMPARE(f.events, (QStringList{"R", "R", "L"}));
}

void TestCheckListBox::disabledBoxesCannotToggle()
{
    ListFixture f;
    QVERIFY(f.ready());
    f.list->setItemEnabledL(0, false);
    f.click(f.cellL(0));
    f.list->setCurrentRow(0);
    QTest::keyClick(f.list, Qt::Key_Space);
    QCOMPARE(States(*f.list, 0), QString("00"));
    // R of that item still works and couples to the disabled L.
    f.click(f.cellR(0));
    QCOMPARE(States(*f.list, 0), QString("11"));
    f.list->setItemEnabledR(1, false);
    f.click(f.cellR(1));
    QCOMPARE(States(*f.list, 1), QString("00"));
    f.click(f.cellL(1));
    QCOMPARE(States(*f.list, 1), QString("10"));
    // Blocked clicks and keys leave no entry: "R", "L" come from row 0's coupling and the last "L"
    // from row 1.
    QCOMPARE(f.events, (QStringList{"R", "L"}) << "L");
}

// Probes both sides of each border. L covers offsets 0 to cw - 1 and R covers cw to 2 * cw - 1.
// The result tells which box was hit, since checking R also checks L ("11") while L alone gives
// "10"; the text toggles nothing.
void TestCheckListBox::hitAreas_data()
{
    QTest::addColumn<bool>("rtl");
    QTest::addColumn<int>("offset"); // from the item's leading edge
    QTest::addColumn<QString>("states");
    const int cw = TkxCheckListBox::CheckWidth();
    for (bool rtl : {false, true}) {
        const char *dir = rtl ? "rtl " : "ltr ";
        QTest::addRow("%sfirst pixel", dir) << rtl << 0 << "10";
        QTest::addRow("%slast pixel of L", dir) << rtl << cw - 1 << "10";
        QTest::addRow("%sfirst pixel of R", dir) << rtl << cw << "11";
        QTest::addRow("%slast pixel of R", dir) << rtl << 2 * cw - 1 << "11";
        QTest::addRow("%stext", dir) << rtl << 2 * cw + 3 << "00";
    }
}

void TestCheckListBox::hitAreas()
{
    QFETCH(bool, rtl);
    QFETCH(int, offset);
    QFETCH(QString, states);
    ListFixture f(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    QVERIFY(f.ready());
    const QRect r = f.list->visualItemRect(f.list->item(1));
    // Both edges are pixels inside the row, so offset 0 hits the outermost pixel in either
    // direction.
    const QPoint p(rtl ? r.right() - offset : r.left() + offset, r.center().y());
    QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, p);
    QCOMPARE(States(*f.list, 1), states);
    // Only the left button toggles; row 2 has not been touched before this.
    QTest::mouseClick(f.list->viewport(), Qt::RightButton, {}, f.cellL(2).center());
    QCOMPARE(States(*f.list, 2), QString("00"));
}

void TestCheckListBox::setterFiresNoEvent()
{
    TkxCheckListBox list;
    QStringList events;
    list.OnClickCheckL = [&](TkxCheckListBox *) { events << "L"; };
    list.OnClickCheckR = [&](TkxCheckListBox *) { events << "R"; };
    list.addItem("x");
    list.setCheckedR(0, true); // no coupling either: setters set one box
    QCOMPARE(States(list, 0), QString("01"));
    QVERIFY(events.isEmpty());
}

void TestCheckListBox::changeTracking()
{
    TkxCheckListBox list;
    list.addItems({"a", "b"});
    QVERIFY(list.IsChanged()); // nothing saved yet
    list.Save();
    QVERIFY(!list.IsChanged());
    list.setStateL(1, cbGrayed);
    QVERIFY(list.IsChanged());
    QVERIFY(!list.IsChangedLines(0));
    QVERIFY(list.IsChangedLines(1));
    // Changes are judged by comparing with the saved states, so putting the old value back counts
    // as unchanged.
    list.setStateL(1, cbUnchecked);
    QVERIFY(!list.IsChanged());
    list.setStateR(0, cbChecked);
    list.setStateR(0, cbUnchecked);
    QVERIFY(!list.IsChanged());
    list.addItem("c"); // all unchecked, still a change
    QVERIFY(list.IsChanged());
    QVERIFY(list.IsChangedLines(2));
    // Indexes outside the list count as changed here, whereas StateL throws for them.
    QVERIFY(list.IsChangedLines(-1));
    QVERIFY(list.IsChangedLines(3));
    // takeItem hands the item to the caller, who must delete it. The list then matches the two
    // saved rows again.
    delete list.takeItem(2);
    QVERIFY(!list.IsChanged());
}

void TestCheckListBox::autoSaveOnFocus()
{
    QWidget window;
    auto *other = new QListWidget(&window);
    auto *list = new TkxCheckListBox(&window);
    other->setGeometry(0, 0, 50, 50);
    list->setGeometry(60, 0, 100, 100);
    list->addItem("a");
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Focus has to be elsewhere first, otherwise setFocus on the list would cause no focus-in
    // event.
    other->setFocus();
    list->setCheckedL(0, true);
    list->setFocus();
    QVERIFY(list->IsChanged()); // AutoSave off
    other->setFocus();
    // Switched on while the list is unfocused; the save happens when focus enters it on the next
    // line.
    list->setAutoSave(true);
    list->setFocus();
    QVERIFY(!list->IsChanged());
}

// Creates the QApplication that the widgets need and runs the slots. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCheckListBox)
#include "tst_checklistbox.moc"
