// Shared editor settings: copying from and to editors and between components,
// with the events the plain values fire.
#include "editor/editorprop.h"
#include "editor/editorutils.h"

#include <QtTest>

// Checks TEditorProp, a component holding editor settings, in three directions: out to a TEditor
// with AssignTo, in from one with AssignFrom, and from another TEditorProp with Assign. Event
// counters show which values pass through a setter that fires and which are stored directly.
// EditorInitialize runs once, in initTestCase, before a slot constructs an editor.
class TestEditorProp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { EditorInitialize(); }
    void newComponentIntoEditor();
    void fromEditor();
    void betweenComponents();
    void toEditorWrapsWithNewWidth();
};

void TestEditorProp::newComponentIntoEditor()
{
    TEditorProp prop;
    QCOMPARE(prop.Color(), clWindow);
    QCOMPARE(prop.FontColor(), clWindowText);
    TEditor editor;
    // The editor's own default differs from the component's, so the clWindow read back below can
    // only come from AssignTo.
    QCOMPARE(editor.Color(), clWhite);
    prop.AssignTo(editor);
    QCOMPARE(editor.Color(), clWindow);
    QCOMPARE(editor.FontColor(), clWindowText);
}

void TestEditorProp::fromEditor()
{
    TEditor editor;
    editor.SetColor(clYellow);
    editor.SetHitStyle(hsDraw);
    editor.SetScrollBars(ssVertical);
    editor.Caret()->SetTabSpaceCount(6);
    editor.SetReserveWordList({QStringLiteral("SELECT")});
    TEditorProp prop;
    // Set beforehand to show that AssignFrom replaces the reserved words but leaves the extensions
    // alone.
    prop.SetFileExtList({QStringLiteral("sql")});
    int colorEvents = 0, hitEvents = 0;
    prop.OnColorChange = [&](TEditorProp *) { ++colorEvents; };
    prop.OnHitStyleChange = [&](TEditorProp *) { ++hitEvents; };
    prop.AssignFrom(editor);
    QCOMPARE(prop.Color(), clYellow);
    QCOMPARE(colorEvents, 1);
    QCOMPARE(prop.HitStyle(), hsDraw);
    QCOMPARE(hitEvents, 0);  // stored directly
    QCOMPARE(prop.ScrollBars(), ssVertical);
    QCOMPARE(prop.Caret()->TabSpaceCount(), 6);
    QCOMPARE(prop.ReserveWordList().toStringList(), QStringList{QStringLiteral("SELECT")});
    QCOMPARE(prop.FileExtList().toStringList(), QStringList{QStringLiteral("sql")});  // untouched
}

void TestEditorProp::betweenComponents()
{
    TEditorProp a, b;
    a.SetFileExtList({QStringLiteral("txt")});
    a.SetHitStyle(hsCaret);
    a.SetWordWrap(true);
    a.Ruler()->SetGaugeRange(8);
    int hitEvents = 0, wrapEvents = 0;
    b.OnHitStyleChange = [&](TEditorProp *) { ++hitEvents; };
    b.OnWordWrapChange = [&](TEditorProp *) { ++wrapEvents; };
    b.Assign(a);
    QCOMPARE(b.HitStyle(), hsCaret);
    // Between components the hit style does fire its event, unlike in the copy from an editor.
    QCOMPARE(hitEvents, 1);
    QCOMPARE(wrapEvents, 1);
    QCOMPARE(b.Ruler()->GaugeRange(), 8);
    QCOMPARE(b.FileExtList().toStringList(), QStringList{QStringLiteral("txt")});
    TEditorCaret caret;
    // A source of an unrelated class is refused with an exception, not ignored.
    QVERIFY_THROWS_EXCEPTION(EConvertError, b.Assign(caret));
}

void TestEditorProp::toEditorWrapsWithNewWidth()
{
    TEditor editor;
    editor.resize(400, 200);
    editor.Lines()->SetText(QString(60, QLatin1Char('x')));
    editor.SetHitStyle(hsDraw);
    // Selected after SetHitStyle, so that the style change made by AssignTo is what drops the
    // selection.
    editor.SetSelStart(0);
    editor.SetSelLength(3);
    QVERIFY(editor.Selected());
    TEditorProp prop;
    prop.SetWordWrap(true);
    prop.WrapOption()->SetWrapByte(20);
    prop.AssignTo(editor);
    QVERIFY(!editor.Selected());  // the hit style changed: the selection is dropped
    QVERIFY(editor.WordWrap());
    // A second editor set up by hand supplies the expected rows: 60 letters at 20 bytes a row need
    // three.
    TEditor direct;
    direct.Lines()->SetText(QString(60, QLatin1Char('x')));
    direct.WrapOption()->SetWrapByte(20);
    direct.SetWordWrap(true);
    QVERIFY(direct.ListCount() > 2);
    QCOMPARE(editor.ListCount(), direct.ListCount());
    QCOMPARE(editor.ListString(0), direct.ListString(0));
}

QTEST_MAIN(TestEditorProp)
#include "tst_editorprop.moc"
