// Data-entry fields: saved value, change and null tracking, the number
// field's input filter and value conversions, and focus movement by keys.
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kxlistbox.h"
#include "controls/kxnumedit.h"
#include "controls/kxradiobutton.h"
#include "controls/kxstredit.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QtTest>

// Drives the entry widgets through their public calls and simulated key presses and compares the
// text, state or focus that results. A slot ending in _data fills a table, and QtTest runs the
// slot of the same name without the suffix once per row, where QFETCH reads the columns by name.
// Tests of values use a widget that is not shown. Tests of focus build a Form and first wait for
// its window to become active, since focus cannot be checked before that. The widgets are locals,
// so no test depends on what another one left behind.
class TestDataEntry : public QObject
{
    Q_OBJECT

private slots:
    void numFilter_data();
    void numFilter();
    void numTypedTextIsFiltered_data();
    void numTypedTextIsFiltered();
    void numChangeEventSeesFilteredText();
    void numValueRead_data();
    void numValueRead();
    void numValueWrite_data();
    void numValueWrite();
    void textIsNullAndIsChanged_data();
    void textIsNullAndIsChanged();
    void comboAndNumberShareTheRules();
    void checkAndRadioTrackState();
    void autoSaveOnFocus();
    void numEditSelectsAllOnFocus();
    void enterMovesFocus();
    void enterInCheckBoxDoesNotToggle();
    void arrowsLeaveEditAtEdges();
    void arrowsInComboBox();
    void listReadOnDropDownOpensWhenItArrives();
    void wantFlagsOff();
    void charCaseForcesTypedLetters();
    void disabledFieldsShowButtonFace();
    void listBoxSelectAll();
};

// The rows fix the filter's rules: of several points the last survives, so 1.2.3 loses its first
// one and becomes 12.3, and an allowed minus moves to the front from wherever it stood, repeated
// signs merging into one.
void TestDataEntry::numFilter_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("allowMinus");
    QTest::addColumn<QString>("expected");
    QTest::newRow("last point kept") << "1.2.3" << false << "12.3";
    QTest::newRow("trailing minus allowed") << "5-" << true << "-5";
    QTest::newRow("minus not allowed") << "5-" << false << "5";
    QTest::newRow("two minus signs") << "--7" << true << "-7";
    QTest::newRow("letters vanish") << "a1b2c" << false << "12";
    QTest::newRow("points only") << "..." << false << ".";
    // The letter goes like any other and the digits around it close up, so 1e5 becomes 15 and not
    // 100000.
    QTest::newRow("exponent dropped") << "1e5" << false << "15";
    // The first character is a digit to Unicode and QChar::isDigit, so the filter has to test for
    // the ASCII range instead.
    QTest::newRow("full-width digits dropped") << QString::fromUtf8("１2") << false << "2";
    QTest::newRow("empty") << "" << true << "";
}

// Checks the rule twice, as a plain function and through setText, so text set by the program must
// be filtered like typed text. The minus flag is set first, so that it is in force when the text
// arrives.
void TestDataEntry::numFilter()
{
    QFETCH(QString, input);
    QFETCH(bool, allowMinus);
    QFETCH(QString, expected);
    QCOMPARE(TkxNumEdit::FilterText(input, allowMinus), expected);
    TkxNumEdit edit;
    edit.setAllowMinus(allowMinus);
    edit.setText(input);
    QCOMPARE(edit.text(), expected);
}

void TestDataEntry::numTypedTextIsFiltered_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("allowMinus");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1.2.3") << "1.2.3" << false << "12.3";
    QTest::newRow("5- allowed") << "5-" << true << "-5";
    QTest::newRow("5- refused") << "5-" << false << "5";
    QTest::newRow("--7 allowed") << "--7" << true << "-7";
    QTest::newRow("letters") << "x9y" << false << "9";
}

// Here the filter meets the text after each key instead of as a whole. For 1.2.3 the second point
// turns "1.2." into "12.", and the 3 must then land at the end; a filter that misplaced the caret
// would pass numFilter but fail here.
void TestDataEntry::numTypedTextIsFiltered()
{
    QFETCH(QString, typed);
    QFETCH(bool, allowMinus);
    QFETCH(QString, expected);
    TkxNumEdit edit;
    edit.setAllowMinus(allowMinus);
    QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.text(), expected);
}

void TestDataEntry::numChangeEventSeesFilteredText()
{
    TkxNumEdit edit;
    QStringList seen;
    // The handler reads the field while the event is being delivered, so unfiltered text would be
    // caught. The refused "a" still raises an event with the text unchanged at "1", so an event
    // does not prove that the text differs.
    connect(&edit, &TkxNumEdit::OnChange, this, [&] { seen.append(edit.text()); });
    QTest::keyClicks(&edit, "1a.");
    // One change event per keystroke, each after the filter.
    QCOMPARE(seen, (QStringList{"1", "1", "1."}));
}

void TestDataEntry::numValueRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("valueFloat");
    QTest::addColumn<int>("valueInt");
    QTest::newRow("empty") << "" << 0.0 << 0;
    QTest::newRow("point only") << "." << 0.0 << 0;
    QTest::newRow("minus only") << "-" << 0.0 << 0;
    QTest::newRow("2.5 rounds to even") << "2.5" << 2.5 << 2;
    QTest::newRow("3.5 rounds to even") << "3.5" << 3.5 << 4;
    QTest::newRow("-2.5 rounds to even") << "-2.5" << -2.5 << -2;
    QTest::newRow("leading point") << ".25" << 0.25 << 0;
    QTest::newRow("trailing point") << "7." << 7.0 << 7;
    // The value exceeds the largest int, 2147483647, so the integer reading stops at that limit
    // instead of wrapping, while the floating-point reading keeps the full number.
    QTest::newRow("beyond int range") << "99999999999" << 99999999999.0 << std::numeric_limits<int>::max();
}

void TestDataEntry::numValueRead()
{
    QFETCH(QString, text);
    QFETCH(double, valueFloat);
    QFETCH(int, valueInt);
    TkxNumEdit edit;
    // Without the flag the filter would strip the sign, and the row for -2.5 would read 2.5.
    edit.setAllowMinus(true);
    edit.setText(text);
    // QCOMPARE allows doubles a small relative difference, but against an expected 0.0 only an
    // exact zero passes.
    QCOMPARE(edit.ValueFloat(), valueFloat);
    QCOMPARE(edit.ValueInt(), valueInt);
}

// Writing zero must not turn an empty field into one with a value, so zero into "" leaves it
// empty, whereas zero over "7" gives "0".
void TestDataEntry::numValueWrite_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("asInt");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("after");
    QTest::newRow("int 0 into empty stays empty") << "" << true << 0.0 << "";
    QTest::newRow("float 0 into empty stays empty") << "" << false << 0.0 << "";
    QTest::newRow("int 0 over 7") << "7" << true << 0.0 << "0";
    QTest::newRow("int 12 into empty") << "" << true << 12.0 << "12";
    QTest::newRow("shortest decimal form") << "1" << false << 0.1 << "0.1";
    // Exponent notation must not reach the field: the filter would drop the letter and make
    // another number of it, as it makes 15 of 1e5.
    QTest::newRow("large value without exponent") << "1" << false << 1e20 << "100000000000000000000";
    QTest::newRow("negative") << "1" << false << -2.75 << "-2.75";
}

void TestDataEntry::numValueWrite()
{
    QFETCH(QString, before);
    QFETCH(bool, asInt);
    QFETCH(double, value);
    QFETCH(QString, after);
    TkxNumEdit edit;
    edit.setAllowMinus(true);
    edit.setText(before);
    // Both setters share one double column; the integer rows hold 0 and 12, which the cast
    // converts exactly.
    if (asInt)
        edit.setValueInt(int(value));
    else
        edit.setValueFloat(value);
    QCOMPARE(edit.text(), after);
}

void TestDataEntry::textIsNullAndIsChanged_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<bool>("isChanged");
    // Null and changed are independent: three blanks count as no value, yet they differ from the
    // saved empty text.
    QTest::newRow("blanks only, saved empty") << "" << "   " << true << true;
    QTest::newRow("tabs and line breaks") << "" << "\t\r\n" << true << true;
    // QString::trimmed also strips this character, so a null test built on it would fail this row.
    QTest::newRow("full-width blank is text") << "" << QString::fromUtf8("\u3000") << false << true;
    QTest::newRow("case counts as a change") << "ABC" << "abc" << false << true;
    QTest::newRow("unchanged") << "abc" << "abc" << false << false;
    QTest::newRow("inner text with blanks") << "" << " a " << false << true;
    QTest::newRow("empty, unchanged") << "" << "" << true << false;
}

void TestDataEntry::textIsNullAndIsChanged()
{
    QFETCH(QString, saved);
    QFETCH(QString, text);
    QFETCH(bool, isNull);
    QFETCH(bool, isChanged);
    TkxStrEdit edit;
    edit.setText(saved);
    // Save takes the text of that moment as the reference; IsChanged then compares the later text
    // with it, exactly and by case.
    edit.Save();
    QCOMPARE(edit.SaveValue(), saved);
    edit.setText(text);
    QCOMPARE(edit.IsNull(), isNull);
    QCOMPARE(edit.IsChanged(), isChanged);
}

void TestDataEntry::comboAndNumberShareTheRules()
{
    TkxComboBox combo;
    combo.setEditable(true);
    combo.addItems({"one", "two"});
    combo.setText("one");
    combo.Save();
    QVERIFY(!combo.IsChanged());
    combo.setText("One");
    QVERIFY(combo.IsChanged());
    combo.setText(" ");
    QVERIFY(combo.IsNull());

    TkxComboBox list;
    list.addItems({"a", "b"});
    // In a box that is not editable, setting the text has to select the item with that text.
    list.setText("b");
    QCOMPARE(list.currentIndex(), 1);
    list.Save();
    list.setCurrentIndex(0);
    QVERIFY(list.IsChanged());
    // Clear removes the items themselves, not only the selection, which leaves no current text and
    // makes the box null.
    list.Clear();
    QCOMPARE(list.count(), 0);
    QVERIFY(list.IsNull());

    TkxNumEdit num;
    num.setText("10");
    num.Save();
    // Both texts stand for the number 10, but the change test compares text, not value.
    num.setText("10.");
    QVERIFY(num.IsChanged());
    QVERIFY(!num.IsNull());
}

void TestDataEntry::checkAndRadioTrackState()
{
    TkxCheckBox check;
    check.setTristate(true);
    check.setCheckState(Qt::Checked);
    check.Save();
    QCOMPARE(check.SaveValue(), Qt::Checked);
    QVERIFY(!check.IsChanged());
    check.setCheckState(Qt::PartiallyChecked);
    QVERIFY(check.IsChanged());
    // Going back to the saved state undoes the change: IsChanged is a comparison, not a flag that
    // stays set.
    check.setCheckState(Qt::Checked);
    QVERIFY(!check.IsChanged());

    // The shared parent makes the two buttons exclusive, so checking b unchecks a and both differ
    // from their saved state. The box is declared before them so that it is destroyed after them;
    // otherwise it would delete children that live on the stack.
    QWidget box;
    TkxRadioButton a("a", &box);
    TkxRadioButton b("b", &box);
    a.setChecked(true);
    a.Save();
    b.Save();
    b.setChecked(true);
    QVERIFY(a.IsChanged());
    QVERIFY(b.IsChanged());
    a.setChecked(true);
    QVERIFY(!a.IsChanged());
    QVERIFY(!b.IsChanged());
}

namespace {

// A form with one field of each kind, in tab order.
struct Form
{
    // Member order matters. The window must exist before the fields take it as their parent, which
    // also makes it delete them, and Qt's default tab order is the order of creation, so moving a
    // field here changes where the keys lead.
    QWidget window;
    TkxStrEdit *str = new TkxStrEdit(&window);
    TkxNumEdit *num = new TkxNumEdit(&window);
    TkxComboBox *editable = new TkxComboBox(&window);
    TkxCheckBox *check = new TkxCheckBox(QStringLiteral("check"), &window);
    TkxComboBox *dropList = new TkxComboBox(&window);
    TkxRadioButton *radio = new TkxRadioButton(QStringLiteral("radio"), &window);
    TkxStrEdit *last = new TkxStrEdit(&window);

    Form()
    {
        auto *layout = new QVBoxLayout(&window);
        for (QWidget *w : std::initializer_list<QWidget *>{str, num, editable, check, dropList, radio, last})
            layout->addWidget(w);
        editable->setEditable(true);
        dropList->addItems({"x", "y", "z"});
        // A button's default focus policy comes from the style, so it is fixed here to keep both
        // buttons in the chain on any platform.
        check->setFocusPolicy(Qt::StrongFocus);
        radio->setFocusPolicy(Qt::StrongFocus);
        window.show();
        window.activateWindow();
    }

    // Activation is asynchronous, and this gives false if it does not come in time. Callers must
    // check the result themselves, because QVERIFY leaves only the function it stands in.
    bool ready() { return QTest::qWaitForWindowActive(&window); }
};

QWidget *focused()
{
    return QApplication::focusWidget();
}

} // namespace

void TestDataEntry::autoSaveOnFocus()
{
    Form f;
    QVERIFY(f.ready());
    f.str->setAutoSave(true);
    f.str->setText("first");
    // Focus goes elsewhere first, because setFocus on a field that already has it sends no focus
    // event, and the save happens on entry.
    f.num->setFocus();
    f.str->setFocus();
    QCOMPARE(f.str->SaveValue(), QStringLiteral("first"));
    QTest::keyClicks(f.str, "x");
    QVERIFY(f.str->IsChanged());
    // Leaving and re-entering a changed field makes it unchanged.
    f.num->setFocus();
    f.str->setFocus();
    QVERIFY(!f.str->IsChanged());

    f.check->setAutoSave(true);
    f.check->setChecked(true);
    // The box is checked before it gets the focus, so the value saved on entry is the checked
    // state.
    f.check->setFocus();
    QCOMPARE(f.check->SaveValue(), Qt::Checked);
}

void TestDataEntry::numEditSelectsAllOnFocus()
{
    Form f;
    QVERIFY(f.ready());
    f.num->setText("123");
    f.num->setCursorPosition(1);
    f.str->setFocus();
    // QLineEdit by itself selects all only when entered by Tab or a shortcut, so a plain setFocus
    // shows that the field does it for other reasons too.
    f.num->setFocus();
    QCOMPARE(f.num->selectedText(), QStringLiteral("123"));
}

void TestDataEntry::enterMovesFocus()
{
    Form f;
    QVERIFY(f.ready());
    f.str->setFocus();
    const QList<QWidget *> order{f.num, f.editable, f.check, f.dropList, f.radio, f.last};
    for (QWidget *next : order) {
        // The key goes to whichever widget holds the focus now, so each hop starts where the last
        // one ended, and the first wrong hop ends the test.
        QWidget *from = focused();
        QTest::keyClick(from, Qt::Key_Return);
        QCOMPARE(focused(), next);
    }
}

void TestDataEntry::enterInCheckBoxDoesNotToggle()
{
    Form f;
    QVERIFY(f.ready());
    f.check->setFocus();
    // This is the keypad's Enter, a different key code from the Return used in enterMovesFocus;
    // both must move on.
    QTest::keyClick(f.check, Qt::Key_Enter);
    QCOMPARE(focused(), f.dropList);
    QVERIFY(!f.check->isChecked());
}

void TestDataEntry::arrowsLeaveEditAtEdges()
{
    Form f;
    QVERIFY(f.ready());
    f.num->setText("42");
    f.num->setFocus();
    // Entering the field selected its text; setting the caret drops that selection, which would
    // otherwise keep Left from leaving.
    f.num->setCursorPosition(1);
    // Inside the text the caret moves; at its start Left leaves.
    QTest::keyClick(f.num, Qt::Key_Left);
    QCOMPARE(focused(), f.num);
    QCOMPARE(f.num->cursorPosition(), 0);
    QTest::keyClick(f.num, Qt::Key_Left);
    QCOMPARE(focused(), f.str);

    f.num->setFocus();
    f.num->selectAll();
    // Left with a selection does not leave even at position 0.
    f.num->setSelection(2, -2);
    QCOMPARE(f.num->cursorPosition(), 0);
    QTest::keyClick(f.num, Qt::Key_Left);
    QCOMPARE(focused(), f.num);

    f.num->setCursorPosition(2);
    QTest::keyClick(f.num, Qt::Key_Right);
    QCOMPARE(focused(), f.editable);

    f.str->setFocus();
    QTest::keyClick(f.str, Qt::Key_Down);
    QCOMPARE(focused(), f.num);
    QTest::keyClick(f.num, Qt::Key_Up);
    QCOMPARE(focused(), f.str);
}

void TestDataEntry::arrowsInComboBox()
{
    Form f;
    QVERIFY(f.ready());
    // A drop-down list always passes Left and Right on.
    f.dropList->setFocus();
    QTest::keyClick(f.dropList, Qt::Key_Left);
    QCOMPARE(focused(), f.check);
    f.dropList->setFocus();
    QTest::keyClick(f.dropList, Qt::Key_Right);
    QCOMPARE(focused(), f.radio);

    // An editable box only at the text's edges.
    f.editable->setText("ab");
    f.editable->setFocus();
    // From 1 in "ab" the first Right takes the caret to 2, the end, and only the second leaves the
    // box.
    f.editable->lineEdit()->setCursorPosition(1);
    QTest::keyClick(f.editable, Qt::Key_Right);
    QCOMPARE(focused(), f.editable);
    QTest::keyClick(f.editable, Qt::Key_Right);
    QCOMPARE(focused(), f.check);
    f.editable->setFocus();
    f.editable->lineEdit()->setCursorPosition(0);
    QTest::keyClick(f.editable, Qt::Key_Left);
    QCOMPARE(focused(), f.num);

    // Up and Down keep their list behaviour.
    f.dropList->setFocus();
    f.dropList->setCurrentIndex(0);
    QTest::keyClick(f.dropList, Qt::Key_Down);
    QCOMPARE(focused(), f.dropList);
    QCOMPARE(f.dropList->currentIndex(), 1);
}

void TestDataEntry::wantFlagsOff()
{
    Form f;
    QVERIFY(f.ready());
    f.str->setWantArrow(false);
    f.str->setWantReturns(false);
    f.str->setFocus();
    QTest::keyClick(f.str, Qt::Key_Down);
    QTest::keyClick(f.str, Qt::Key_Return);
    // One check covers both keys, since both were sent to this field and neither could have
    // brought the focus back.
    QCOMPARE(focused(), f.str);

    f.num->setWantTabs(true);
    f.num->setFocus();
    QTest::keyClick(f.num, Qt::Key_Tab);
    QCOMPARE(focused(), f.num);
    f.num->setWantTabs(false);
    QTest::keyClick(f.num, Qt::Key_Tab);
    QCOMPARE(focused(), f.editable);
}

void TestDataEntry::charCaseForcesTypedLetters()
{
    TkxComboBox combo;
    combo.setEditable(true);
    combo.setCharCase(ecLowerCase);
    QTest::keyClicks(&combo, "AbC");
    QCOMPARE(combo.currentText(), QStringLiteral("abc"));
    // The completer Qt gives an editable box ignores case and could put an item's spelling in
    // place of the forced letters.
    QVERIFY(!combo.lineEdit()->completer());

    TkxStrEdit edit;
    edit.setCharCase(ecUpperCase);
    QTest::keyClicks(&edit, "sel");
    QCOMPARE(edit.text(), QStringLiteral("SEL"));
}

// A list read in the background on drop-down arrives after the click: the
// box drops down then, unless the user has gone to another field meanwhile.
void TestDataEntry::listReadOnDropDownOpensWhenItArrives()
{
    Form f;
    QVERIFY(f.ready());
    int asked = 0;
    // The handler only counts and adds no items, as when a list is still being read.
    f.editable->OnDropDown = [&asked](TkxComboBox *) { ++asked; };
    f.editable->setFocus();
    f.editable->showPopup();
    QCOMPARE(asked, 1);
    QVERIFY(!f.editable->view()->isVisible());
    f.editable->addItems({"a", "b"});
    QTRY_VERIFY_WITH_TIMEOUT(f.editable->view()->isVisible(), 30000);
    f.editable->hidePopup();

    // The box is emptied so that the next drop-down has to wait for its items again.
    f.editable->clear();
    f.editable->setFocus();
    f.editable->showPopup();
    f.str->setFocus();
    f.editable->addItems({"a", "b"});
    // Delivers whatever the new items posted, so that a list opened wrongly would be visible by
    // the check below.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!f.editable->view()->isVisible());
    QCOMPARE(focused(), f.str);

    // A box given another model after it was built opens on that model's rows.
    auto *rows = new QStandardItemModel(f.editable);
    f.editable->setModel(rows);
    f.editable->setFocus();
    f.editable->showPopup();
    QVERIFY(!f.editable->view()->isVisible());
    rows->appendRow(new QStandardItem(QStringLiteral("a")));
    QTRY_VERIFY_WITH_TIMEOUT(f.editable->view()->isVisible(), 30000);
    f.editable->hidePopup();
}

void TestDataEntry::disabledFieldsShowButtonFace()
{
    TkxStrEdit edit;
    // The colour comes from the active group, because a disabled field must show the normal button
    // face, not its greyed variant.
    const QColor face = QApplication::palette().color(QPalette::Active, QPalette::Button);
    const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
    edit.setEnabled(false);
    QCOMPARE(edit.palette().color(QPalette::Disabled, QPalette::Base), face);
    edit.setEnabled(true);
    // Showing the face while disabled must leave the active group's base colour untouched.
    QCOMPARE(edit.palette().color(QPalette::Active, QPalette::Base), base);
}

void TestDataEntry::listBoxSelectAll()
{
    TkxListBox list;
    list.addItems({"a", "b", "c"});
    // In the selection mode a new list has, selecting all picks nothing; the same call takes all
    // three items once the mode allows several.
    list.selectAll();
    QCOMPARE(list.selectedItems().size(), 0);
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.selectAll();
    QCOMPARE(list.selectedItems().size(), 3);
}

// Supplies a main with a QApplication, which widgets need. The include after it must stay, because
// the class is declared in a .cpp file and its moc output has to be compiled here.
QTEST_MAIN(TestDataEntry)
#include "tst_dataentry.moc"
