// The editor's option objects: clamps, who notifies, and Assign.
#include "editor/editoroptions.h"

#include <QtTest>

namespace {

// Counts the change notifications of an object with SetOnChange. The handler keeps a pointer to
// this Counter, so the Counter must not be copied or moved while in use, and the object must not
// notify once it is gone. The tests declare it after the object it watches.
struct Counter
{
    template <class T>
    explicit Counter(T &o)
    {
        o.SetOnChange(TNotifyEvent(this, [this](TPersistent *) { ++count; }));
    }
    int count = 0;
};

}  // namespace

// A Counter attached to an option object shows how often its owner would be told of a change; the
// tests compare both the stored values and that number.
class TestEditorOptions : public QObject
{
    Q_OBJECT

private slots:
    void clamps_data();
    void clamps();
    void caretNotifiesOnlyForSetters();
    void marksReachTheirOwner();
    void viewForwardsToHighlighter();
    void assign();
};

void TestEditorOptions::clamps_data()
{
    // The name picks the setter and getter in clamps(), as the properties belong to different
    // classes.
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");
    // Tab widths are even numbers from 2 to 8: 7 and 3 go down to 6 and 2, while 1 and 100 are
    // brought to the nearest limit.
    QTest::newRow("tab 7") << "TabSpaceCount" << 7 << 6;
    QTest::newRow("tab 1") << "TabSpaceCount" << 1 << 2;
    QTest::newRow("tab 3") << "TabSpaceCount" << 3 << 2;
    QTest::newRow("tab 100") << "TabSpaceCount" << 100 << 8;
    // The range is stored as 8 or 10. A 9 goes down to 8, a 7 up to 8, and 11 and 12 come down to
    // 10.
    QTest::newRow("gauge 9") << "GaugeRange" << 9 << 8;
    QTest::newRow("gauge 7") << "GaugeRange" << 7 << 8;
    QTest::newRow("gauge 11") << "GaugeRange" << 11 << 10;
    QTest::newRow("gauge 12") << "GaugeRange" << 12 << 10;
    QTest::newRow("column 0") << "Column" << 0 << 1;
    QTest::newRow("column 12") << "Column" << 12 << 8;
    QTest::newRow("margin left -3") << "MarginLeft" << -3 << 0;
    QTest::newRow("margin left 250") << "MarginLeft" << 250 << 100;
    QTest::newRow("bar right 101") << "BarRightMargin" << 101 << 100;
    QTest::newRow("image digit -1") << "DigitWidth" << -1 << 0;
    QTest::newRow("speed 9") << "PageVerticalRange" << 9 << 4;
}

void TestEditorOptions::clamps()
{
    QFETCH(QString, property);
    QFETCH(int, value);
    QFETCH(int, stored);
    TEditorCaret caret;
    TEditorRuler ruler;
    TEditorLeftbar bar;
    TEditorMargin margin;
    TEditorImagebar image;
    TEditorSpeed speed;
    // No row expects -1, so a property name that matches none of the lines below fails the
    // comparison instead of passing unnoticed.
    int got = -1;
    if (property == "TabSpaceCount") { caret.SetTabSpaceCount(value); got = caret.TabSpaceCount(); }
    if (property == "GaugeRange") { ruler.SetGaugeRange(value); got = ruler.GaugeRange(); }
    if (property == "Column") { bar.SetColumn(value); got = bar.Column(); }
    if (property == "MarginLeft") { margin.SetLeft(value); got = margin.Left(); }
    if (property == "BarRightMargin") { bar.SetRightMargin(value); got = bar.RightMargin(); }
    if (property == "DigitWidth") { image.SetDigitWidth(value); got = image.DigitWidth(); }
    if (property == "PageVerticalRange") { speed.SetPageVerticalRange(value); got = speed.PageVerticalRange(); }
    QCOMPARE(got, stored);
}

void TestEditorOptions::caretNotifiesOnlyForSetters()
{
    TEditorCaret caret;
    Counter c(caret);
    // These are plain fields, so writing to them cannot call the handler.
    caret.AutoIndent = false;
    caret.SoftTab = true;
    QCOMPARE(c.count, 0);
    // A new caret already has 8, and setting the same value does not notify.
    caret.SetTabSpaceCount(8);
    QCOMPARE(c.count, 0);
    caret.SetTabSpaceCount(4);
    // 5 is rounded down to 4 before it is compared with the current value, so this call changes
    // nothing and the count stays at 1.
    caret.SetTabSpaceCount(5);  // 4 again
    QCOMPARE(c.count, 1);
    caret.SetStyle(csBrief);
    QCOMPARE(c.count, 2);
    TEditorCaret other;
    // Copies the plain fields along with the properties: the tab width is 8 and AutoIndent true
    // again, with one notification for the whole.
    caret.Assign(other);
    QCOMPARE(c.count, 3);
    QCOMPARE(caret.TabSpaceCount(), 8);
    QVERIFY(caret.AutoIndent);
    QCOMPARE(caret.Cursors()->DefaultCursor, crIBeam);
}

void TestEditorOptions::marksReachTheirOwner()
{
    TEditorMarks marks;
    Counter c(marks);
    marks.Underline()->SetVisible(true);
    // The repeated value is not reported, so the count of 2 is made up of the first SetVisible and
    // the colour. Both come from parts of the marks object and reach the handler set on the whole.
    marks.Underline()->SetVisible(true);
    marks.TabMark()->SetColor(clRed);
    QCOMPARE(c.count, 2);
    TEditorMarks other;
    // Several parts change back to their defaults here, yet the owner hears of it once.
    marks.Assign(other);
    QCOMPARE(c.count, 3);
    QVERIFY(!marks.Underline()->Visible());
    QCOMPARE(marks.TabMark()->Color(), clGray);
}

void TestEditorOptions::viewForwardsToHighlighter()
{
    auto view = TEditorViewInfo::New();
    Counter c(*view);
    // Only the first character is kept, and the view and its highlighter must agree on it. Setting
    // it counts as one change although two objects are involved.
    view->SetQuotation(QStringLiteral("ab"));
    QCOMPARE(view->Quotation(), QStringLiteral("a"));
    QCOMPARE(view->EditorHighlighter()->Quotation(), QStringLiteral("a"));
    QCOMPARE(c.count, 1);
    view->SetQuotation(QStringLiteral("a"));
    QCOMPARE(c.count, 1);
    // An empty string turns the quotation off and is a change of its own: this makes 2, and the
    // colour below 3.
    view->SetQuotation(QString());
    QCOMPARE(view->Quotation(), QString());
    view->Colors()->Comment()->SetColor(clGreen);  // a change inside the highlighter
    QCOMPARE(c.count, 3);
    view->Brackets()->AddBracket(QStringLiteral("/*"), QStringLiteral("*/"));
    QCOMPARE(c.count, 4);

    auto copy = TEditorViewInfo::New();
    Counter cc(*copy);
    // Brackets and colours are carried over, with a single notification at the end rather than one
    // for each part.
    copy->Assign(*view);
    QCOMPARE(copy->Brackets()->Count(), 1);
    QCOMPARE(copy->Colors()->Comment()->Color(), clGreen);
    QCOMPARE(cc.count, 1);
}

void TestEditorOptions::assign()
{
    TEditorRuler ruler;
    TEditorMargin margin;
    // Assign between unrelated option classes throws instead of copying the fields they might
    // share.
    QVERIFY_THROWS_EXCEPTION(EConvertError, margin.Assign(ruler));

    TEditorLeftbar a, b;
    b.SetColumn(6);
    b.SetZeroLead(true);
    b.SetShowNumberMode(nmLine);
    Counter c(a);
    // Three properties differ, but the owner is notified once for the whole assignment.
    a.Assign(b);
    QCOMPARE(c.count, 1);
    QCOMPARE(a.Column(), 6);
    QVERIFY(a.ZeroLead());
    QCOMPARE(a.ShowNumberMode(), nmLine);
    a.Assign(b);
    QCOMPARE(c.count, 2);  // Assign notifies even without a change

    TEditorImagebar image;
    QCOMPARE(image.Width(), 12);
    // Hiding the bar makes Width() report 0 in place of 12, so code that adds up widths needs no
    // separate check for visibility.
    image.SetVisible(false);
    QCOMPARE(image.Width(), 0);
}

QTEST_MAIN(TestEditorOptions)
#include "tst_editoroptions.moc"
