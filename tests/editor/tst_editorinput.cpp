// Typing into the editor control: characters, Return with indent, Backspace
// with unindent, Delete, Tab, navigation with Shift selection, the input
// method, the mouse and the clipboard.
#include "editor/editorcontrol.h"
#include "editor/editorutils.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QtTest>

namespace {

struct Editor
{
    explicit Editor(const QString &text)
    {
        e.resize(500, 300);
        e.Lines()->SetText(text);
    }
    QString text() const { return e.Lines()->Text(); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(&e, k, m); }
    void type(const QString &s) { QTest::keyClicks(&e, s); }
    TEditor e;
};

}  // namespace

class TestEditorInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { EditorInitialize(); }
    void typing();
    void returnIndents_data();
    void returnIndents();
    void backspace_data();
    void backspace();
    void deleteKey();
    void tabKey();
    void navigationSelects();
    void inputMethodAndMouse();
    void clipboard();
};

void TestEditorInput::typing()
{
    Editor t(QStringLiteral("ac\r\n"));
    t.e.SetRowCol(0, 1);
    t.type(QStringLiteral("b"));
    QCOMPARE(t.text(), QStringLiteral("abc\r\n"));
    QCOMPARE(t.e.Col(), 2);
    t.e.SetOverWrite(true);
    t.type(QStringLiteral("XY"));
    QCOMPARE(t.text(), QStringLiteral("abXY\r\n"));
    t.e.SetOverWrite(false);
    t.e.SetRowCol(0, 7);  // a free caret beyond the row end fills the gap
    t.type(QStringLiteral("z"));
    QCOMPARE(t.text(), QStringLiteral("abXY   z\r\n"));
    t.e.SetReadOnly(true);
    t.type(QStringLiteral("q"));
    QCOMPARE(t.text(), QStringLiteral("abXY   z\r\n"));
    t.e.SetReadOnly(false);
    t.e.Undo();
    QCOMPARE(t.text(), QStringLiteral("abXY\r\n"));
}

void TestEditorInput::returnIndents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QPoint>("caret");
    QTest::newRow("split keeps the indent") << "    ab\r\n" << 0 << 5 << "" << "    a\r\n    b\r\n" << QPoint(4, 1);
    QTest::newRow("indent no deeper than the caret") << "      ab\r\n" << 0 << 2 << "" << "  \r\n      ab\r\n" << QPoint(2, 1);
    QTest::newRow("empty line takes the previous indent")
        << "    x\r\n\r\n" << 1 << 0 << "prev" << "    x\r\n\r\n    \r\n" << QPoint(4, 2);
    QTest::newRow("indent written as tabs")
        << "    x\r\n\r\n" << 1 << 0 << "prev,tabindent" << "    x\r\n\r\n\t\r\n" << QPoint(4, 2);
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
    QTest::newRow("unindent to the line above") << "    a\r\n        b" << 1 << 8 << "    a\r\n    b";
    QTest::newRow("unindent to nothing") << "a\r\n        b" << 1 << 8 << "a\r\nb";
    QTest::newRow("joins lines") << "ab\r\ncd" << 1 << 0 << "abcd";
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
    t.e.SetRowCol(0, 2);
    t.key(Qt::Key_Delete);
    QCOMPARE(t.text(), QStringLiteral("acdef"));
    t.e.SetRowCol(0, 5);
    t.key(Qt::Key_Delete);  // the end of the last row without a break
    QCOMPARE(t.text(), QStringLiteral("acdef"));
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
    t.e.SetRowCol(0, 5);
    t.key(Qt::Key_Tab);
    QCOMPARE(t.text(), QStringLiteral("abcde   \r\n"));
    Editor h(QStringLiteral("a\r\nb\r\nc"));
    h.e.SetRowCol(0, 0);
    h.key(Qt::Key_Down, Qt::ShiftModifier);
    h.key(Qt::Key_Down, Qt::ShiftModifier);
    h.key(Qt::Key_Tab);
    QCOMPARE(h.text(), QStringLiteral("\ta\r\n\tb\r\nc"));
}

void TestEditorInput::navigationSelects()
{
    Editor t(QStringLiteral("hello world\r\nsecond"));
    t.e.SetRowCol(0, 0);
    t.key(Qt::Key_Right, Qt::ShiftModifier);
    t.key(Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(t.e.SelText(), QStringLiteral("he"));
    t.key(Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(t.e.SelText(), QStringLiteral("hello world"));
    t.key(Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(t.e.SelText(), QStringLiteral("hello world\r\nsecond"));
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
    QCOMPARE(t.e.Col(), 5);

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
    t.e.SetSelStart(7);
    t.e.PasteFromClipboard();
    QCOMPARE(t.text(), QStringLiteral("copy mecopy"));
    t.e.SetSelectionMode(smBox);
    t.e.SetSelStart(0);
    t.e.SetSelLength(2);
    t.e.CutToClipboard();
    QCOMPARE(t.text(), QStringLiteral("py mecopy"));
}

QTEST_MAIN(TestEditorInput)
#include "tst_editorinput.moc"
