// The SQL memo: numbered row marks, the jump to a numbered row, word selection
// with SQL boundaries on a double click, case change as one undoable step,
// undo requests on a read-only memo, row selection; and the error-word selection that marks what a
// failed statement's error is about (the table check against the test cluster).
#include "controls/errorword.h"
#include "controls/kxcodeassist.h"
#include "controls/kxmacrolist.h"
#include "controls/kxmemo.h"
#include "controls/memotest.h"
#include "core/editorsettings.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "core/kxsession.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "support/editorservicesscope.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/sessionsql.h"
#include "support/sessionstart.h"

#include <QScrollBar>
#include <QtTest>

namespace {

using memotest::Memo;

QString numbered(int n)
{
    QStringList lines;
    for (int i = 0; i < n; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

class TestMemo : public QObject
{
    Q_OBJECT

private slots:
    void rowMarkToggles();
    void eleventhRowMarkTakesNumberZero();
    void nextAndPrevRowMark();
    void jump_data();
    void jump();
    void wordSelection_data();
    void wordSelection();
    void caseChangeIsOneUndoStep();
    void caseChangeNeedsAnEditableSelection();
    void undoRequest();
    void multiLineSelect();
    void lockScrollCaret();
    void errorWordSearch_data();
    void errorWordSearch();
    void errorWordMessages_data();
    void errorWordMessages();
    void missingTableIsSelected();
    void controlOptions();
    void macroOperations();
    void scrollingClosesCodeAssist();
};

void TestMemo::rowMarkToggles()
{
    Memo t(numbered(5));
    t.m.SetRowCol(2, 0);
    t.m.SetRowMark();
    QVERIFY(t.m.RowMarkUsed(0));
    QCOMPARE(t.m.ListRowMarks(2) & 0x3FF, TRowMarks(RowMark(rm0)));
    t.m.SetRowMark();
    QVERIFY(!t.m.UsingRowMark());
    QCOMPARE(t.m.ListRowMarks(2) & 0x3FF, TRowMarks(0));
}

void TestMemo::eleventhRowMarkTakesNumberZero()
{
    Memo t(numbered(12));
    for (int r = 0; r < 11; ++r) {
        t.m.SetRowCol(r, 0);
        t.m.SetRowMark();
    }
    // Number 0 moved from the first row to the eleventh.
    QCOMPARE(t.m.ListRowMarks(0) & 0x3FF, TRowMarks(0));
    QCOMPARE(t.m.ListRowMarks(10) & 0x3FF, TRowMarks(RowMark(rm0)));
    QCOMPARE(t.m.ListRowMarks(9) & 0x3FF, TRowMarks(RowMark(rm9)));
    for (int i = 0; i < 10; ++i)
        QVERIFY(t.m.RowMarkUsed(i));
}

void TestMemo::nextAndPrevRowMark()
{
    Memo t(numbered(10));
    for (int r : {2, 7}) {
        t.m.SetRowCol(r, 0);
        t.m.SetRowMark();
    }
    t.m.SetRowCol(4, 3);
    t.m.NextRowMark();
    QCOMPARE(t.m.Row(), 7);
    QCOMPARE(t.m.Col(), 0);
    t.m.NextRowMark();
    QCOMPARE(t.m.Row(), 7); // none below: the caret stays
    t.m.PrevRowMark();
    QCOMPARE(t.m.Row(), 2);
    t.m.PrevRowMark();
    QCOMPARE(t.m.Row(), 2);
}

void TestMemo::jump_data()
{
    QTest::addColumn<bool>("zeroBase");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("row");
    QTest::newRow("first, counting from 1") << false << 1 << 0;
    QTest::newRow("zero clamps") << false << 0 << 0;
    QTest::newRow("middle") << false << 30 << 29;
    QTest::newRow("counting from 0") << true << 30 << 30;
    QTest::newRow("beyond the text") << false << 500 << 49;
}

void TestMemo::jump()
{
    QFETCH(bool, zeroBase);
    QFETCH(int, number);
    QFETCH(int, row);
    Memo t(numbered(50));
    t.m.Leftbar()->SetZeroBase(zeroBase);
    t.m.Jump(number);
    QCOMPARE(t.m.Row(), row);
    QCOMPARE(t.m.Col(), 0);
    QVERIFY(row >= t.m.TopRow() && row < t.m.TopRow() + t.m.RowCount());
}

void TestMemo::wordSelection_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("selected");
    QTest::newRow("qualifier") << "select t1.col from t" << 9 << "t1";
    QTest::newRow("column") << "select t1.col from t" << 12 << "col";
    QTest::newRow("inside a word") << "select t1.col from t" << 3 << "select";
    QTest::newRow("after the dot") << "select t1.col from t" << 10 << "";
    QTest::newRow("on a blank") << "select  x" << 7 << "";
    QTest::newRow("end of row") << "from emp_table" << 14 << "emp_table";
    QTest::newRow("wide text") << "表名 = 'x'" << 1 << "表名";
}

void TestMemo::wordSelection()
{
    QFETCH(QString, line);
    QFETCH(int, index);
    QFETCH(QString, selected);
    Memo t(line);
    t.m.show();
    // A double click on the cell boundary before character `index`.
    const QPoint at(t.m.LeftMargin() + t.m.ExpandTabLength(line.left(index)) * t.m.ColWidth() + 1,
                    t.m.TopMargin() + t.m.RowHeight() / 2);
    QTest::mouseDClick(t.m.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(t.m.SelText(), selected);
    QCOMPARE(t.m.Selected(), !selected.isEmpty());
}

void TestMemo::caseChangeIsOneUndoStep()
{
    Memo t(QStringLiteral("select a\r\nfrom tab\r\nwhere x"));
    t.m.SetModified(false);
    t.m.SetSelStart(7);
    t.m.SetSelLength(10); // "a", the line break, "from ta"
    t.m.SelUpperCase();
    QCOMPARE(t.text(), QStringLiteral("select A\r\nFROM TAb\r\nwhere x"));
    QCOMPARE(t.m.SelText(), QStringLiteral("A\r\nFROM TA"));
    QVERIFY(t.m.Modified());
    t.m.Undo();
    QCOMPARE(t.text(), QStringLiteral("select a\r\nfrom tab\r\nwhere x"));
    t.m.SetSelStart(0);
    t.m.SetSelLength(6);
    t.m.SelLowerCase(); // already lower: nothing changes
    QVERIFY(t.m.CanRedo());
}

void TestMemo::caseChangeNeedsAnEditableSelection()
{
    Memo t(QStringLiteral("select a"));
    t.m.SelUpperCase(); // nothing selected
    QCOMPARE(t.text(), QStringLiteral("select a"));
    t.m.SelectAll();
    t.m.SetReadOnly(true);
    t.m.SelUpperCase();
    QCOMPARE(t.text(), QStringLiteral("select a"));
}

void TestMemo::undoRequest()
{
    Memo t(QStringLiteral("abc"));
    t.m.SetRowCol(0, 3);
    t.m.PutStringToLine(QStringLiteral("d"));
    t.m.SetReadOnly(true);
    t.m.WMUndo(0);
    QCOMPARE(t.text(), QStringLiteral("abcd"));
    t.m.SetReadOnly(false);
    t.m.WMUndo(0);
    QCOMPARE(t.text(), QStringLiteral("abc"));
    t.m.SetReadOnly(true);
    t.m.WMUndo(1);
    QCOMPARE(t.text(), QStringLiteral("abc"));
    t.m.SetReadOnly(false);
    t.m.WMUndo(1);
    QCOMPARE(t.text(), QStringLiteral("abcd"));
}

void TestMemo::multiLineSelect()
{
    Memo t(QStringLiteral("a\r\nbb\r\ncc\r\nd"));
    t.m.MultiLineSelect(1, 2);
    QCOMPARE(t.m.SelText(), QStringLiteral("bb\r\ncc\r\n"));
    t.m.MultiLineSelect(3, 3);
    QCOMPARE(t.m.SelText(), QStringLiteral("d"));
}

void TestMemo::lockScrollCaret()
{
    Memo t(numbered(200));
    t.m.show();
    t.m.setFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&t.m));
    t.m.LockScrollCaret = true;
    t.m.SetRowCol(150, 0);
    t.m.ScrollCaret();
    QCOMPARE(t.m.TopRow(), 0);
    t.m.LockScrollCaret = false;
    t.m.ScrollCaret();
    QVERIFY(t.m.TopRow() > 0);
}

void TestMemo::errorWordSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("offset");
    QTest::newRow("second occurrence is the word") << "SELECT COL1X, COL1 FROM T" << "COL1" << 14;
    QTest::newRow("lines are upper-cased") << "select col1 from t" << "COL1" << 7;
    QTest::newRow("end of line") << "select x from emp" << "EMP" << 14;
    QTest::newRow("inside a longer word") << "select x from employees" << "EMP" << -1;
    QTest::newRow("later line counts breaks") << "select x\r\nfrom emp" << "EMP" << 15;
    QTest::newRow("wide text before") << "select '表' as 名, col1 from t" << "COL1" << 17;
}

void TestMemo::errorWordSearch()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(int, offset);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(FindErrorWord(lines, 0, int(lines.size()) - 1, name), offset);
}

void TestMemo::errorWordMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("userSelection");
    QTest::addColumn<QString>("selected");
    const QString lines = QStringLiteral("select col1x, col1\r\nfrom t\r\n");
    QTest::newRow("quoted name") << "ORA-00904: \"COL1\": invalid identifier" << false << "col1";
    QTest::newRow("name not in the lines") << "ORA-00904: \"ZZZ\": invalid identifier" << false << lines;
    QTest::newRow("other message") << "ERROR: column \"x\" does not exist" << false << lines;
    QTest::newRow("other message keeps the user's selection") << "ERROR: syntax error" << true << "col1x";
}

void TestMemo::errorWordMessages()
{
    QFETCH(QString, message);
    QFETCH(bool, userSelection);
    QFETCH(QString, selected);
    Memo t(QStringLiteral("-- query\r\nselect col1x, col1\r\nfrom t\r\nlast"));
    if (userSelection) {
        t.m.SetSelStart(17);
        t.m.SetSelLength(5);
    }
    SelectSQLErrorWord(&t.m, nullptr, QStringLiteral("u"), 1, 2, message);
    QCOMPARE(t.m.SelText(), selected);
}

void TestMemo::missingTableIsSelected()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    const QString schema = QStringLiteral("tst_memo");
    // The catalog view the check reads, as servers with that dictionary have it.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1 AUTHORIZATION %2;"
                                       "CREATE VIEW %1.all_tables AS SELECT 'U'::text AS owner, 'EMP'::text AS table_name;"
                                       "GRANT SELECT ON %1.all_tables TO %2;")
                            .arg(schema, kxtest::dbParams().user));
    {
        TkxSession session;
        kxtest::connectSession(session, schema);
        kxtest::executeSQL(session, QStringLiteral("set search_path to tst_memo"));
        TkxQuery query;
        query.setConnection(session.Connection());
        Memo t(QStringLiteral("select e.x\r\nfrom emp e, dept d\r\nwhere 1 = 1"));
        // Behind another window's statement the look-up goes without a
        // local wait; the table is selected once the session is free.
        kxtest::HeldSession held(*session.Connection());
        SelectSQLErrorWord(&t.m, &query, QStringLiteral("U"), 0, 2, QStringLiteral("ORA-00942: table or view does not exist"));
        QVERIFY(held.gate.closed());
        QCOMPARE(t.m.SelText(), QString());
        held.gate.open();
        QTRY_COMPARE_WITH_TIMEOUT(t.m.SelText(), QStringLiteral("dept"), 30000);
        QCOMPARE(t.m.SelStart(), 24);
    }
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(schema));
}

QTEST_MAIN(TestMemo)
void TestMemo::controlOptions()
{
    QWidget main;
    SetMainForm(&main);
    auto *prop = new TkxMemoProp(&main);
    TkxEditorServicesScope services(prop);
    prop->SetFont(QFont(QStringLiteral("DejaVu Sans Mono"), 17));
    prop->SetHitStyle(hsDraw);
    prop->SetWordWrap(true);
    auto macros = std::make_shared<TkxMacroList>();
    MacroList = macros;
    CodeAssistOption.CodeAssistCallOfDot = true;
    CodeAssistOption.CodeAssistDelayTime = 300;

    Memo t(QStringLiteral("select 1"));
    t.m.Caret()->FreeCaret = true;
    t.m.KeyDownAltKey = true;
    ApplyControlOptions(&t.m);
    QCOMPARE(t.m.font().pointSize(), 17);
    QCOMPARE(t.m.HitStyle(), hsDraw);
    QVERIFY(t.m.WordWrap());
    QVERIFY(t.m.CodeAssistCallOfDot);
    QCOMPARE(t.m.CodeAssistDelayTime, 300);
    QCOMPARE(t.m.MacroList(), macros.get());
    // The caret settings are the shared ones, and the default follows them.
    QCOMPARE(t.m.DefaultCaretFreeCaret, prop->Caret()->FreeCaret);
    QVERIFY(!t.m.KeyDownAltKey);

    MacroList.reset();
    CodeAssistOption.CodeAssistCallOfDot = false;
    CodeAssistOption.CodeAssistDelayTime = 0;
    SetMainForm(nullptr);
}

void TestMemo::macroOperations()
{
    // Without a macro list nothing happens and nothing is read or written.
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("m.kxmcr"));
    {
        Memo t(QStringLiteral("x"));
        t.m.BeginMacroRec();
        t.m.ExecuteMacro();
        QVERIFY(!t.m.SaveMacroFile(file));
        QVERIFY(!t.m.LoadMacroFile(file));
        QVERIFY(!QFile::exists(file));
    }
    // A recording ends when its memo goes; the macro survives it.
    TkxMacroList macros;
    auto *memo = new TkxMemo;
    memo->SetMacroList(&macros);
    memo->BeginMacroRec();
    QCOMPARE(macros.Status(), msRecording);
    QTest::keyClick(memo, Qt::Key_A);
    delete memo;
    QCOMPARE(macros.Status(), msWaiting);
    QVERIFY(macros.Count() > 0);

    Memo other{QString()};
    other.m.SetMacroList(&macros);
    QVERIFY(other.m.SaveMacroFile(file));
    other.m.ExecuteMacro();
    QCOMPARE(other.text(), QStringLiteral("a"));
}

void TestMemo::scrollingClosesCodeAssist()
{
    Memo t(numbered(200));
    QCOMPARE(t.m.CASize().Width, 256);
    QCOMPARE(t.m.CASize().Height, 150);
    QCOMPARE(t.m.CASize().ColumnWidth, (QVector<int>{125, 90}));
    t.m.show();
    for (QAbstractSlider *bar : {static_cast<QAbstractSlider *>(t.m.verticalScrollBar()),
                                 static_cast<QAbstractSlider *>(t.m.horizontalScrollBar())}) {
        auto *popup = new TkxCodeAssist(&t.m, &t.m, 0, 0);
        popup->resize(300, 170);
        TkxEditorInput::Of(&t.m)->CodeAssist = popup;
        QCOMPARE(t.m.CodeAssist(), popup);
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QVERIFY(!t.m.CodeAssist());
        QCOMPARE(t.m.CASize().Width, 300);
    }
    // A scroll by the program (the caret kept in view) leaves it open.
    auto *popup = new TkxCodeAssist(&t.m, &t.m, 0, 0);
    TkxEditorInput::Of(&t.m)->CodeAssist = popup;
    t.m.SetTopRow(50);
    QCOMPARE(t.m.CodeAssist(), popup);
    t.m.CloseCodeAssist();
    QVERIFY(!t.m.CodeAssist());
}

#include "tst_memo.moc"
