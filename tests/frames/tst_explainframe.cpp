// Explain-plan frame: plan levels from the "->" columns, the statement line,
// the value columns (also when a name holds COST, ROWS or WIDTH), folded
// detail rows, the tree with level jumps, the copy text and its separator
// choice, the workbook read back, and the EXPLAIN on the server with a bind
// value and with a failing statement.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "support/loadwait.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/startup.h"
#include "frames/rexplan.h"
#include "platform/db/kxquery.h"
#include "support/xlsxfile.h"
#include "platform/rtl/kxexception.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A plan as the server prints it: details under their nodes, markers six
// columns apart, and a planning-time line.
const QStringList joinPlan = {
    QStringLiteral("Hash Join  (cost=1.10..2.30 rows=10 width=8)"),
    QStringLiteral("  Hash Cond: (a.id = b.id)"),
    QStringLiteral("  ->  Seq Scan on a  (cost=0.00..1.10 rows=10 width=4)"),
    QStringLiteral("        Filter: (x > 1)"),
    QStringLiteral("  ->  Hash  (cost=1.05..1.05 rows=5 width=4)"),
    QStringLiteral("        ->  Seq Scan on b  (cost=0.00..1.05 rows=5 width=4)"),
    QStringLiteral("Planning Time: 0.050 ms"),
};

// The tree expected from joinPlan, in the notation of outline(). Seven rows become six nodes: the
// two detail rows join their nodes' text, and the statement line is added on top. The
// planning-time row has no estimates and hangs at level 1 beside the join.
const QStringList joinOutline = {
    QStringLiteral("select STATEMENT|||"),
    QStringLiteral("  Hash Join Hash Cond: (a.id = b.id)|1.10..2.30|10|8"),
    QStringLiteral("    Seq Scan on a Filter: (x > 1)|0.00..1.10|10|4"),
    QStringLiteral("    Hash|1.05..1.05|5|4"),
    QStringLiteral("      Seq Scan on b|0.00..1.05|5|4"),
    QStringLiteral("  Planning Time: 0.050 ms|||"),
};

// Writes the tree as one line per node, so that structure and values can be compared as a plain
// list. Two blanks stand for each level, then come the text and the value columns, parted by bars:
// the Hash node at level 2 gives "    Hash|1.05..1.05|5|4".
QStringList outline(const TkxTreeView *tree)
{
    QStringList out;
    for (TkxTreeNode *node : tree->AllNodes())
        out << QString(2 * node->Level(), QLatin1Char(' ')) + node->Text() + QLatin1Char('|')
                   + node->SubItems().join(QLatin1Char('|'));
    return out;
}

// Adds the global ExcelFileFilter to what the base class keeps. The value is taken when the object
// is made and put back by the destructor, so it is restored even when a failed QCOMPARE leaves the
// test early.
struct OptionScope : kxtest::SavedOptions
{
    QString filter = ExcelFileFilter;
    ~OptionScope() { ExcelFileFilter = filter; }
};

} // namespace

// Tests the plan display from the inside out. The table-driven slots call GetPlanLevel,
// PlanStatementLine and ParsePlanLines directly. The next three give a frame ready-made rows
// through FillPlan and check the tree, the clipboard and the workbook made from it. The last slot
// sends real EXPLAINs and is the one that needs a server.
class TestExplainFrame : public QObject
{
    Q_OBJECT

private slots:
    void planLevels_data();
    void planLevels();
    void statementLine_data();
    void statementLine();
    void planColumns_data();
    void planColumns();
    void treeFromRows();
    void copyText();
    void workbook();
    void explainOnServer();
};

// firstMarker is the zero-based position of the plan's first "->", while the row names count
// columns from 1. The rows fit the rule level = 2 + (position - firstMarker) / 6: with firstMarker
// 2, the positions 2, 8 and 14 give the levels 2, 3 and 4.
void TestExplainFrame::planLevels_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("firstMarker");
    QTest::addColumn<int>("level");
    QTest::newRow("statement line") << "select STATEMENT" << 2 << 0;
    QTest::newRow("plan root") << "Seq Scan on t  (cost=0.00..1.00 rows=1 width=4)" << 2 << 1;
    QTest::newRow("marker at column 3") << "  ->  Sort" << 2 << 2;
    QTest::newRow("marker at column 9") << "        ->  Sort" << 2 << 3;
    QTest::newRow("marker at column 15") << "              ->  Sort" << 2 << 4;
    // Position 4 is two past the first marker and no multiple of six, so the line is treated like
    // one without a marker and gets level 1.
    QTest::newRow("marker between the steps") << "    ->  Sort" << 2 << 1;
    QTest::newRow("marker at column 1") << "->  Sort" << 2 << 1;
    // Levels count from the first marker and not from the line's start: (10 - 4) / 6 is one step,
    // so level 3.
    QTest::newRow("first marker further in") << "          ->  Sort" << 4 << 3;
    // A marker counts only when nothing but blanks stands before it; this one is part of a quoted
    // name.
    QTest::newRow("marker inside a name") << "Seq Scan on \"a->b\"  (cost=0.00..1.00 rows=1 width=4)" << 2 << 1;
    // The line is indented like a deep node, but its first word is no marker, and the "->" within
    // ->> does not count.
    QTest::newRow("operator in a condition") << "        Filter: ((j ->> 'k'::text) = 'v'::text)" << 2 << 1;
}

void TestExplainFrame::planLevels()
{
    QFETCH(QString, line);
    QFETCH(int, firstMarker);
    QFETCH(int, level);
    QCOMPARE(GetPlanLevel(line, firstMarker), level);
}

void TestExplainFrame::statementLine_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("line");
    // Leading blanks are skipped, and the first word is taken over as typed.
    QTest::newRow("select keeps its case") << "  select * from t" << "select STATEMENT";
    QTest::newRow("update") << "update t set x = 1" << "update STATEMENT";
    // CREATE is the exception to keeping the case: it gives one constant text, however it was
    // typed.
    QTest::newRow("create in any case") << "CrEaTe table t2 as select 1" << "CREATE TABLE AS STATEMENT";
    QTest::newRow("word ends at a line break") << "select\r\n* from t" << "select STATEMENT";
    QTest::newRow("word ends at a tab") << "delete\tfrom t" << "delete STATEMENT";
    // The word is recognised by the blank, tab or line break after it. Without one the word is
    // empty, and the blank before STATEMENT remains.
    QTest::newRow("no blank") << "select" << " STATEMENT";
}

void TestExplainFrame::statementLine()
{
    QFETCH(QString, sql);
    QFETCH(QString, line);
    QCOMPARE(PlanStatementLine(sql), line);
}

// The lines are given with their details already folded on, so text can follow the estimates. The
// expected values are operation, cost, rows and width, in that order. The operation is the text
// before and after the parenthesis, without the marker.
void TestExplainFrame::planColumns_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("root with a folded detail")
        << "Hash Join  (cost=1.00..2.50 rows=10 width=8) Hash Cond: (a.id = b.id)"
        << QStringList{"Hash Join Hash Cond: (a.id = b.id)", "1.00..2.50", "10", "8"};
    QTest::newRow("child")
        << "  ->  Index Scan using t_pkey on t  (cost=0.15..8.17 rows=1 width=36)"
        << QStringList{"Index Scan using t_pkey on t", "0.15..8.17", "1", "36"};
    // The name holds both words that also label estimates, so searching the whole line for them
    // would hit the name first.
    QTest::newRow("a name holding COST and ROWS")
        << "  ->  Seq Scan on costly_rows  (cost=0.00..1.00 rows=1 width=4)"
        << QStringList{"Seq Scan on costly_rows", "0.00..1.00", "1", "4"};
    // "(width)" and "Rows)" come before the estimates, so neither the first parenthesis nor the
    // first WIDTH marks them. The "->" in the name stays, because just the leading marker is cut
    // off.
    QTest::newRow("names with parentheses, a marker and WIDTH")
        << "  ->  Seq Scan on \"t (width) -> x\" \"Rows)\"  (cost=0.00..22.70 rows=1270 width=36) Filter: (\"cost\" = 1)"
        << QStringList{"Seq Scan on \"t (width) -> x\" \"Rows)\" Filter: (\"cost\" = 1)", "0.00..22.70", "1270", "36"};
    // A root has no marker of its own; cutting at the first "->" found would lose everything
    // before the operator.
    QTest::newRow("root with an operator that holds the marker")
        << "Seq Scan on t  (cost=0.00..1.01 rows=1 width=32) Filter: ((j ->> 'k'::text) = 'v'::text)"
        << QStringList{"Seq Scan on t Filter: ((j ->> 'k'::text) = 'v'::text)", "0.00..1.01", "1", "32"};
    // Names whose text grows when upper-cased move none of the positions.
    QTest::newRow("name with sharp s")
        << "Seq Scan on straße  (cost=0.00..35.50 rows=2550 width=4)"
        << QStringList{"Seq Scan on straße", "0.00..35.50", "2550", "4"};
    // Three characters before the estimates grow by one each in upper case: ﬀ to FF, ß to SS and ﬁ
    // to FI. A position found in an upper-cased copy would therefore be three too far in the line
    // itself.
    QTest::newRow("child with ligatures and a folded detail")
        << "  ->  Seq Scan on ﬀ_straße ﬁ  (cost=0.00..35.50 rows=2550 width=4) Filter: (ß = 'ŉ')"
        << QStringList{"Seq Scan on ﬀ_straße ﬁ Filter: (ß = 'ŉ')", "0.00..35.50", "2550", "4"};
    // Without estimates the whole line is the operation and the three values are empty.
    QTest::newRow("no parenthesis") << "Planning Time: 0.1 ms" << QStringList{"Planning Time: 0.1 ms", "", "", ""};
}

void TestExplainFrame::planColumns()
{
    QFETCH(QString, line);
    QFETCH(QStringList, values);
    const TTreInf plan = ParsePlanLines({line});
    // Also guards the next line: QCOMPARE returns on failure, so plan[0] is not read from an empty
    // list.
    QCOMPARE(plan.size(), 1);
    QCOMPARE((QStringList{plan[0].strOperation, plan[0].strCost, plan[0].strRows, plan[0].strWidth}), values);
}

void TestExplainFrame::treeFromRows()
{
    TkxForm form(nullptr);
    TfraExplan frame(&form);
    // The tree is looked up by type and object name, so renaming the control in the frame breaks
    // these tests.
    auto *plan = kxtest::child<TkxTreeView>(&frame, "lstPlan");
    // The text has to be set before FillPlan, which builds the top node from it.
    frame.SetSQL(QStringLiteral("select * from a join b using (id)"));
    frame.FillPlan(joinPlan);
    QCOMPARE(outline(plan), joinOutline);
    QVERIFY(plan->TopItem(0)->Expanded());
    // Item(1) of the join is the Hash node, so deeper levels are opened as well as the top one.
    QVERIFY(plan->TopItem(0)->Item(0)->Item(1)->Expanded());

    // A level that jumps by two hangs under the node added last.
    frame.FillPlan({QStringLiteral("Limit  (cost=0.00..0.04 rows=1 width=4)"),
                    QStringLiteral("  ->  Append  (cost=0.00..0.04 rows=2 width=4)"),
                    QStringLiteral("              ->  Result  (cost=0.00..0.01 rows=1 width=4)"),
                    QStringLiteral("  ->  Result  (cost=0.00..0.01 rows=1 width=4)")});
    // By their markers the four rows have the levels 1, 2, 4 and 2. In the tree they stand at 1,
    // 2, 3 and 1, so after a jump a node's depth can differ from its parsed level.
    QCOMPARE(outline(plan),
             (QStringList{"select STATEMENT|||", "  Limit|0.00..0.04|1|4", "    Append|0.00..0.04|2|4",
                          "      Result|0.00..0.01|1|4", "  Result|0.00..0.01|1|4"}));

    // "->" that begins no row (the ->> operator in conditions, a name) makes
    // no node: the conditions stay with their nodes.
    frame.FillPlan({QStringLiteral("Hash Join  (cost=1.10..2.30 rows=10 width=8)"),
                    QStringLiteral("  Hash Cond: ((a.j ->> 'id'::text) = b.\"x->y\")"),
                    QStringLiteral("  ->  Seq Scan on \"b->c\" b  (cost=0.00..1.10 rows=10 width=4)"),
                    QStringLiteral("  ->  Hash  (cost=1.05..1.05 rows=5 width=4)"),
                    QStringLiteral("        ->  Seq Scan on a  (cost=0.00..1.05 rows=5 width=4)"),
                    QStringLiteral("              Filter: ((j -> 'k'::text) IS NOT NULL)"),
                    QStringLiteral("Planning Time: 0.050 ms")});
    // Seven rows again give six nodes. The Filter row joins the scan right above it, although it
    // holds a "->" and is indented further than that scan's marker.
    QCOMPARE(outline(plan),
             (QStringList{"select STATEMENT|||",
                          "  Hash Join Hash Cond: ((a.j ->> 'id'::text) = b.\"x->y\")|1.10..2.30|10|8",
                          "    Seq Scan on \"b->c\" b|0.00..1.10|10|4", "    Hash|1.05..1.05|5|4",
                          "      Seq Scan on a Filter: ((j -> 'k'::text) IS NOT NULL)|0.00..1.05|5|4",
                          "  Planning Time: 0.050 ms|||"}));

    // No rows: an empty tree.
    frame.FillPlan({});
    // Not even the statement line is added, although a statement is still set.
    QCOMPARE(plan->TopCount(), 0);

    // The kept text: lines ended by line breaks; CREATE switches parameter scanning off.
    frame.SetSQL(QStringLiteral("create table t (x) as select :a"));
    // The last line gets its CR LF too, though the text passed in had none.
    QCOMPARE(frame.SQL(), QStringLiteral("create table t (x) as select :a\r\n"));
    QVERIFY(!kxtest::child<TkxQuery>(&frame, "qryData")->ResourceOptions().ParamCreate);
    // With scanning off, ":a" stays plain text and makes no parameter. The select below switches
    // scanning on again, and the same ":a" then counts as one.
    QCOMPARE(kxtest::child<TkxQuery>(&frame, "qryData")->ParamCount(), 0);
    frame.SetSQL(QStringLiteral("select :a\nfrom t"));
    QCOMPARE(frame.SQL(), QStringLiteral("select :a\r\nfrom t\r\n"));
    QVERIFY(kxtest::child<TkxQuery>(&frame, "qryData")->ResourceOptions().ParamCreate);
    QCOMPARE(kxtest::child<TkxQuery>(&frame, "qryData")->ParamCount(), 1);
    // An empty text has no line to end, so no line break is added.
    frame.SetSQL(QString());
    QCOMPARE(frame.SQL(), QString());
}

void TestExplainFrame::copyText()
{
    OptionScope options;
    TkxForm form(nullptr);
    TfraExplan frame(&form);
    frame.SetSQL(QStringLiteral("select * from a join b using (id)"));
    frame.FillPlan(joinPlan);
    // Nodes below the top carry a ┗ after two blanks per level. Lines without estimates still have
    // their three separators, so each line has four columns.
    const QString commaText = QStringLiteral("select STATEMENT,,,\r\n"
                                             "  ┗Hash Join Hash Cond: (a.id = b.id),1.10..2.30,10,8\r\n"
                                             "    ┗Seq Scan on a Filter: (x > 1),0.00..1.10,10,4\r\n"
                                             "    ┗Hash,1.05..1.05,5,4\r\n"
                                             "      ┗Seq Scan on b,0.00..1.05,5,4\r\n"
                                             "  ┗Planning Time: 0.050 ms,,,\r\n");
    QCOMPARE(frame.CopyText(QStringLiteral(",")), commaText);

    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // Asked first: the ticked box chooses the comma and is remembered.
    AppOption.PasteDialog = true;
    // 0 stands for tab and 1 for comma. The question's box starts from this value, which is why
    // its state is expected to be false below.
    AppOption.PasteColumn = 0;
    // The answer is queued before the click: btnCopyClick asks while it runs and takes the reply
    // and the state of the box from here.
    presenter.answer(IDYES, {true});
    frame.btnCopyClick();
    // The question and the confirmation. A declined question leaves one message, and a copy
    // without the question shows just the confirmation.
    QCOMPARE(presenter.messages.size(), 2);
    QCOMPARE(presenter.messages[0].text, QStringLiteral("結果をクリップボードにコピーしますか？"));
    QCOMPARE(presenter.messages[0].checkCaptions, QStringList{QStringLiteral("カンマ区切りにする(非チェック時はタブ区切り)")});
    QCOMPARE(presenter.messages[0].checkStates, QList<bool>{false});
    QCOMPARE(presenter.messages[1].text, QStringLiteral("クリップボードに出力しました。"));
    QCOMPARE(AppOption.PasteColumn, 1);
    QCOMPARE(QApplication::clipboard()->text(), commaText);

    // Declined: nothing copied, the option keeps its value.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Cleared so that the count below covers this click alone.
    presenter.messages.clear();
    // The box is unticked in this reply, yet PasteColumn has to stay 1: the choice is stored only
    // with a yes.
    presenter.answer(IDNO, {false});
    frame.btnCopyClick();
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(AppOption.PasteColumn, 1);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));

    // Without the question the stored separator is used.
    AppOption.PasteDialog = false;
    AppOption.PasteColumn = 0;
    presenter.messages.clear();
    frame.btnCopyClick();
    QCOMPARE(presenter.messages.size(), 1);
    // The text is compared with CopyText itself, whose exact form was checked above for the comma;
    // the line below pins the tabs.
    QCOMPARE(QApplication::clipboard()->text(), frame.CopyText(QStringLiteral("\t")));
    QVERIFY(QApplication::clipboard()->text().startsWith(QStringLiteral("select STATEMENT\t\t\t\r\n")));
}

void TestExplainFrame::workbook()
{
    OptionScope options;
    kxtest::TempSettings settings;
    QTemporaryDir dir;
    // The folder is kept with a slash at its end, which the check after the export expects as
    // well.
    AppOption.ExcelDir = dir.path() + QLatin1Char('/');
    AppOption.ExcelExt = QStringLiteral(".xlsx");
    ExcelFileFilter = QStringLiteral("Excelファイル(*.xlsx)|*.xlsx");
    TkxForm form(nullptr);
    TfraExplan frame(&form);
    frame.SetSQL(QStringLiteral("select * from a join b using (id)"));
    frame.FillPlan(joinPlan);

    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // Nothing in the test creates the folder "out", so the export also has to work for a folder
    // that does not exist yet.
    const QString target = dir.filePath(QStringLiteral("out/plan.xlsx"));
    presenter.answerFile(target);
    frame.btnExcelClick();
    QCOMPARE(presenter.files.size(), 1);
    // The proposal is made of ExcelDir, the name EXECUTEPLAN and ExcelExt; the file written is the
    // one chosen in the dialog.
    QCOMPARE(presenter.files[0].fileName, dir.filePath(QStringLiteral("EXECUTEPLAN.xlsx")));
    QCOMPARE(presenter.files[0].filter, QStringLiteral("Excelファイル(*.xlsx)|*.xlsx|すべてのファイル(*.*)|*.*"));
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages[0].text, QStringLiteral("ファイルに出力しました。"));
    // The folder of the chosen file is remembered, so the next proposals point into "out".
    QCOMPARE(AppOption.ExcelDir, dir.filePath(QStringLiteral("out")) + QLatin1Char('/'));

    std::unique_ptr<kxtest::XlsxFile> book = kxtest::XlsxFile::Open(target);
    const kxtest::XlsxSheet *sheet = book->Sheet(0);
    QCOMPARE(sheet->ColumnWidth(1), 50.0);
    QCOMPARE(sheet->ColumnWidth(2), 50.0);
    QStringList rows;
    // Rows and columns of the sheet count from 1, and row 1 holds the headings.
    for (int r = 1; r <= sheet->LastRow(); ++r) {
        QStringList cells;
        for (int c = 1; c <= 4; ++c) {
            const kxtest::XlCell cell = sheet->Cell(r, c);
            // Values are written as text: a rows estimate of 10 stored as a number would fail
            // here.
            QVERIFY2(cell.kind == kxtest::XlCell::String || cell.kind == kxtest::XlCell::Empty, qPrintable(cell.text));
            cells << cell.text;
        }
        rows << cells.join(QLatin1Char('|'));
    }
    // Below the headings the sheet has the same lines and ┗ marks as the copied text.
    QCOMPARE(rows, (QStringList{"操作|COST|ROWS|WIDTH", "select STATEMENT|||",
                                "  ┗Hash Join Hash Cond: (a.id = b.id)|1.10..2.30|10|8",
                                "    ┗Seq Scan on a Filter: (x > 1)|0.00..1.10|10|4", "    ┗Hash|1.05..1.05|5|4",
                                "      ┗Seq Scan on b|0.00..1.05|5|4", "  ┗Planning Time: 0.050 ms|||"}));

    // The next output in the same folder proposes a free name.
    presenter.answerFile(QString());
    // The empty file name queued above plays a cancelled dialog: the proposal is recorded and
    // nothing is written.
    frame.btnExcelClick();
    QCOMPARE(presenter.files.size(), 2);
    // Takes the default name by placing the exported file there, so the next proposal has to move
    // on to 01.
    QVERIFY(QFile::copy(target, dir.filePath(QStringLiteral("out/EXECUTEPLAN.xlsx"))));
    presenter.answerFile(QString());
    frame.btnExcelClick();
    QCOMPARE(presenter.files[2].fileName, dir.filePath(QStringLiteral("out/EXECUTEPLAN01.xlsx")));
    // Still the message of the first export: the two cancelled dialogs reported nothing.
    QCOMPARE(presenter.messages.size(), 1);
}

void TestExplainFrame::explainOnServer()
{
    KX_REQUIRE_DB();
    // The superuser makes the tables and the test's role gets just the rights it needs. Dropping
    // the schema first clears what a broken-off run may have left. The mixed-case name and the one
    // with "rows", "(cost)" and "->" are there to test the parsing on real server output.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_explain CASCADE; CREATE SCHEMA tst_explain;"
        "CREATE TABLE tst_explain.\"Widths\" (id int PRIMARY KEY, v text);"
        "CREATE TABLE tst_explain.b (id int, w int);"
        "CREATE TABLE tst_explain.\"rows (cost) -> width\" (id int, j jsonb);"
        "GRANT USAGE ON SCHEMA tst_explain TO %1; GRANT SELECT, UPDATE ON ALL TABLES IN SCHEMA tst_explain TO %1;")
                                .arg(kxtest::dbParams().user));
    BrowserTestWindow main;
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope{&presenter};
    TfrmObject *conn = kxtest::logon();
    TkxForm form(conn);
    TfraExplan frame(&form);
    auto *plan = kxtest::child<TkxTreeView>(&frame, "lstPlan");
    // ShowData returns before the plan has arrived, so each check of the tree or the messages has
    // to come after this wait.
    const auto planned = [&frame] { return kxtest::WaitWhile([&frame] { return kxtest::LoadsRunning(&frame); }); };
    const QString sql = QStringLiteral("SELECT *\n  FROM tst_explain.\"Widths\" a JOIN tst_explain.b b ON a.id = b.id\n WHERE b.w > :w");
    frame.SetSQL(sql);
    // The bind value belongs to qryPlan, so the query needs the text before its parameter w can be
    // found and set.
    kxtest::child<TkxQuery>(&frame, "qryPlan")->setSQL(sql);
    kxtest::child<TkxQuery>(&frame, "qryPlan")->ParamByName(QStringLiteral("w")).setAsInteger(3);
    frame.ShowData();
    QVERIFY(planned());
    TkxTreeNode *top = plan->TopItem(0);
    QVERIFY(top);
    // In capitals because the statement was typed so; the later update shows its own small
    // letters.
    QCOMPARE(top->Text(), QStringLiteral("SELECT STATEMENT"));
    QCOMPARE(top->Count(), 1);
    TkxTreeNode *root = top->Item(0);
    // Whether to hash or merge is the planner's choice, so just the word Join is required. The
    // test's message shows the real text if it is missing.
    QVERIFY2(root->Text().contains(QStringLiteral("Join")), qPrintable(root->Text()));
    QVERIFY(root->Count() >= 1);
    // The figures depend on the server, so only their shape is checked: two decimals joined by two
    // dots, such as 1.10..2.30.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\.\\d+\\.\\d+$")).match(root->SubItems().value(0)).hasMatch(),
             qPrintable(root->SubItems().value(0)));
    // The query is closed once its rows are read, and below it must also be closed after a
    // failure.
    QVERIFY(!kxtest::child<TkxQuery>(&frame, "qryPlan")->Active());
    // Kept for two comparisons: the tree after the failing statements and the plan that arrives at
    // the very end.
    const QStringList before = outline(plan);
    QVERIFY(presenter.messages.isEmpty());

    // A failing statement is shown, or handed to the caller that asks for
    // it; the tree stays.
    frame.SetSQL(QStringLiteral("select * from tst_explain.missing"));
    // Without a callback the error becomes a message. ShowPlan with a callback hands over the
    // exception instead, so the message count stays at 1 below.
    frame.ShowData();
    QVERIFY(planned());
    QCOMPARE(presenter.messages.size(), 1);
    QVERIFY2(presenter.messages[0].text.contains(QStringLiteral("missing")), qPrintable(presenter.messages[0].text));
    std::exception_ptr failure;
    // The callback runs later, while planned() waits, so the exception is stored and thrown again
    // afterwards.
    frame.ShowPlan([&failure](std::exception_ptr error) { failure = error; });
    QVERIFY(planned());
    QVERIFY_THROWS_EXCEPTION(Exception, std::rethrow_exception(failure));
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(outline(plan), before);
    QVERIFY(!kxtest::child<TkxQuery>(&frame, "qryPlan")->Active());
    // The connection is still usable.
    frame.SetSQL(QStringLiteral("update tst_explain.b set w = 1"));
    frame.ShowData();
    QVERIFY(planned());
    QCOMPARE(plan->TopItem(0)->Text(), QStringLiteral("update STATEMENT"));
    // Kept as the tree that must stay visible while the last load is waiting.
    const QStringList updatePlan = outline(plan);

    // Hostile names and a condition with the ->> operator: one node per plan
    // node, each with the server's estimate.
    frame.SetSQL(QStringLiteral("SELECT * FROM tst_explain.\"rows (cost) -> width\" x JOIN tst_explain.b b ON b.id = x.id "
                                "WHERE x.j->>'k' = 'v'"));
    frame.ShowData();
    QVERIFY(planned());
    const QRegularExpression cost(QStringLiteral("^\\d+\\.\\d+\\.\\.\\d+\\.\\d+$"));
    int scans = 0;
    for (TkxTreeNode *node : plan->AllNodes()) {
        // The top node is the statement line and has no estimates.
        if (node->Level() == 0)
            continue;
        QVERIFY2(cost.match(node->SubItems().value(0)).hasMatch(), qPrintable(outline(plan).join(u'\n')));
        QVERIFY2(!node->SubItems().value(1).isEmpty() && !node->SubItems().value(2).isEmpty(),
                 qPrintable(outline(plan).join(u'\n')));
        // Adds 1 for a match. Name and filter have to be found together in one node, which shows
        // that neither the "->" in the name nor the operator split the row.
        scans += node->Text().contains(QStringLiteral("Seq Scan on \"rows (cost) -> width\" x Filter: ((j ->> "));
    }
    QVERIFY2(scans == 1, qPrintable(outline(plan).join(u'\n')));
    // Brings the tree back to updatePlan. It differs from the join plan requested next, so an old
    // tree and a new one can be told apart.
    frame.SetSQL(QStringLiteral("update tst_explain.b set w = 1"));
    frame.ShowData();
    QVERIFY(planned());

    // Queued behind another window's statement the page returns at once,
    // the window and a third one take their typing, Escape on the page
    // stops only its plan (the tree stays), and once the session is free the
    // same plan arrives.
    auto *ownEdit = new QLineEdit(&form);
    // The windows are shown because the check types into an edit of each while the load is queued.
    form.show();
    QLineEdit third;
    third.show();
    frame.SetSQL(sql);
    kxtest::child<TkxQuery>(&frame, "qryPlan")->setSQL(sql);
    kxtest::child<TkxQuery>(&frame, "qryPlan")->ParamByName(QStringLiteral("w")).setAsInteger(3);
    // The first comparison is for the time the session is held and the stop by Escape, when the
    // old update plan must still stand. The second is for the time after the release, when the
    // join plan with w = 3 must equal the one read at the start.
    kxtest::CheckLoadBehindHeldSession(
        *conn->Session().Connection(), [&] { frame.ShowData(); }, [&] { return kxtest::LoadsRunning(&frame); }, plan,
        {ownEdit, &third}, [&] { QCOMPARE(outline(plan), updatePlan); },
        [&] { QCOMPARE(outline(plan), before); });
    // A failed QCOMPARE leaves just the lambda or helper it stands in, so the test has to ask for
    // the failure itself before going on.
    if (QTest::currentTestFailed())
        return;
    // The one message is that of the failing statement; stopping a plan with Escape adds none.
    QCOMPARE(presenter.messages.size(), 1);
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA tst_explain CASCADE"));
}

QTEST_MAIN(TestExplainFrame)
#include "tst_explainframe.moc"
