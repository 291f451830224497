// Table window commands apart from Compile: the column grid's editing rules
// (a table of cases), the column buttons, the ellipsis editor, the
// constraint tree's pop-up (open, delete, new by the node's kind), the policy
// page's role list and opening a policy, the page-change question, change
// marking, dropping the table with and without CASCADE and the stored height
// of the constraint panel; the type pick list behind another window's
// statement. Fixture names need quoting.
#include "browser/definitionwindowtest.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/loadwait.h"
#include "support/runasuser.h"
#include "support/savedoptions.h"
#include "support/sessionsql.h"
#include "support/windowfixture.h"

#include "browser/frmobject.h"
#include "browser/objectopener.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kxinplaceeditor.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxregistry.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/settingskeys.h"
#include "platform/db/kxquery.h"
#include "relations/frmtable.h"
#include "relations/relationswindows.h"
#include "relations/tablewindowparts.h"
#include "support/kxtestsupport.h"
#include "support/tctlprobe.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTabWidget>
#include <QtTest>

namespace {

using kxtest::closeWindow;
using kxtest::constPanel;
using kxtest::constTree;

// Table and schema need quoting for their spaces and double quotes, the first role for its spaces
// and the second for its space and capital letter. The roles carry the test's prefix because roles
// are shared by all databases of a server.
const QString Schema = QStringLiteral("tst_tc \"S\".x");
const QString Table = QStringLiteral("Tab \"1\"");
const QString RoleNoLogin = QStringLiteral("tst_tc a b");
const QString RoleLogin = QStringLiteral("tst_tc Login");

// The quoted, schema-qualified name, for pasting into SQL text. Window calls, bound parameters and
// comparisons with shown text take the plain name instead.
QString qt(const QString &name)
{
    return kxtest::qualifiedName(Schema, name);
}

// Runs on the window's own session, so it cannot answer while another statement holds that
// session. The drop test asks through superScalar during that time. The query is closed before
// returning, which leaves the session free for the window.
bool exists(TfrmObject *conn, const QString &sql, const QStringList &params)
{
    std::unique_ptr<TkxQuery> query = kxtest::openSQL(conn->Session(), sql, params);
    const bool found = !query->Eof();
    query->Close();
    return found;
}

bool relationExists(TfrmObject *conn, const QString &name)
{
    // The names are bound as they are, since the catalog stores them without quotes. pg_class
    // holds tables, views and indexes alike, so the same lookup serves for the dropped table and
    // its dependent view.
    return exists(conn,
                  QStringLiteral("SELECT 1 FROM pg_class C JOIN pg_namespace N ON N.oid = C.relnamespace "
                                 "WHERE N.nspname = :S AND C.relname = :N"),
                  {Schema, name});
}

// The arguments the opener was asked for, per kind, instead of a window.
struct OpenRecorder
{
    // Kept in the order of the calls: last() shows what was asked for most recently, and the size
    // shows whether a command asked at all.
    QList<TObjectWindowArgs> calls;
    QList<TObjectWindowKind> kinds{TObjectWindowKind::Index, TObjectWindowKind::Trigger, TObjectWindowKind::Policy};
    OpenRecorder()
    {
        // The registered functions capture this object, so it has to stay at its address and
        // outlive any opening. A test that uses it creates it before it triggers a command.
        for (TObjectWindowKind kind : kinds)
            RegisterObjectWindow(kind, [this](IKxConnectionWindow *, const TObjectWindowArgs &args) -> QWidget * {
                calls.append(args);
                // No window is made. The tests look only at the arguments, so the index, trigger
                // and policy windows need not be registered or able to open.
                return nullptr;
            });
    }
    // Replaces the functions by empty ones, because they would otherwise call into a destroyed
    // object. An opener registered earlier for these kinds is not put back.
    ~OpenRecorder()
    {
        for (TObjectWindowKind kind : kinds)
            RegisterObjectWindow(kind, {});
    }
    QString last() const
    {
        // With no call recorded the result is an empty string, so a comparison fails with a
        // readable message instead of reading from an empty list.
        if (calls.isEmpty())
            return QString();
        const TObjectWindowArgs &a = calls.last();
        // The form is type|schema|name|mode|table. Parts that were not given stay empty: a new
        // trigger has nothing between the second and third bar, and an opened index ends with a
        // bar.
        return QStringLiteral("%1|%2|%3|%4|%5").arg(a.ObjectType).arg(a.Schema, a.ObjectName).arg(a.OpenMode).arg(a.TableName);
    }
};

struct Workbench : kxtest::WindowFixture<>, kxtest::SavedOptions
{
    // Bases are built before members and members before the constructor's body. The fixture and
    // the saved options therefore exist when this logs on, and UseLowerName is set only after the
    // logon.
    TfrmObject *conn = logon();

    Workbench() : WindowFixture(kxtest::MainWindow::Hidden) { AppOption.UseLowerName = true; }
    // The window once its definition is read.
    TfrmTable *open(const QString &name, TOpenMode mode = omDefine)
    {
        return kxtest::openTable(conn, Schema, name, mode);
    }
};

// Finds the top node whose text is the category, then the child with the given name. An empty name
// asks for the category node itself. The result is null when the category is not there, and the
// delete test relies on a missing child giving null too.
TkxTreeNode *findNode(TfrmTable *w, const QString &category, const QString &name)
{
    for (int i = 0; i < constTree(w)->TopCount(); ++i) {
        TkxTreeNode *root = constTree(w)->TopItem(i);
        if (root->Text() != category)
            continue;
        return name.isEmpty() ? root : kxtest::childNamed(root, name);
    }
    return nullptr;
}

} // namespace

class TestTableCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lengthTypes_data();
    void lengthTypes();
    void gridEditing_data();
    void gridEditing();
    void selectCellRules_data();
    void selectCellRules();
    void columnButtons();
    void ellipsisEditorMarksModified();
    void treePopupStates();
    void treeOpenAndNew();
    void treeDelete_data();
    // Qt Test runs the slots in the order they are declared. This one drops the index, the trigger
    // and the check constraint from the shared table for good, so the tests that look them up
    // stand above it. Those below it use the primary key, the columns and the policies.
    void treeDelete();
    void treeReadAgainBehindAHeldSession();
    void policyRoles();
    void pageChangeQuestion();
    void changeMarkingAndSchemaList();
    void dropTable();
    void dropWaitsItsTurnWithoutHoldingOtherWindows();
    void constraintPanelHeight();
    void typePickListBehindAHeldSession();
    void typingInTheTypeCellKeepsTheFocusWhenTheListArrives();
};

void TestTableCommands::initTestCase()
{
    RegisterRelationsWindows();
    if (!kxtest::haveDatabase())
        return;
    // The four columns are numbered 1 to 4 in the order given here, and the grid tests expect
    // those numbers beside the names. The doubled quotes in the SQL make the constraint's name ck
    // "a". The roles are dropped before they are created, in case an earlier run left them behind.
    kxtest::makeScratchSchema(
        Schema,
        QStringLiteral("CREATE TABLE %1 (id int NOT NULL, \"Name\" varchar(20), amount numeric(10,2),"
                       " note text, CONSTRAINT \"Pk 1\" PRIMARY KEY (id), CONSTRAINT \"ck \"\"a\"\"\" CHECK (id > 0));"
                       "CREATE INDEX \"Ix 1\" ON %1 (\"Name\");"
                       "CREATE FUNCTION %2.trg() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
                       "CREATE TRIGGER \"T 1\" BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION %2.trg();"
                       "ALTER TABLE %1 ENABLE ROW LEVEL SECURITY;")
            .arg(qt(Table), QuoteName(Schema)),
        QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2; CREATE ROLE %1 NOLOGIN; CREATE ROLE %2 LOGIN;")
            .arg(QuoteName(RoleNoLogin), QuoteName(RoleLogin)));
    // One policy names three roles and has both expressions. The other is for PUBLIC and has only
    // USING. Between them they cover a filled and an empty role list, and a filled and an empty
    // check expression.
    kxtest::execAsSuper(QStringLiteral("CREATE POLICY \"P all\" ON %1 TO %2, %3, %4 USING (id > 0) WITH CHECK (id < 100);"
                                       "CREATE POLICY p_pub ON %1 FOR SELECT TO PUBLIC USING (true);")
                            .arg(qt(Table), QuoteName(RoleNoLogin), QuoteName(RoleLogin), kxtest::dbParams().user));
}

void TestTableCommands::cleanupTestCase()
{
    // Roles do not belong to a schema, so dropping it leaves them in place and they are removed by
    // name. PostgreSQL refuses that while a policy still names them, so the table and its policies
    // have to be gone first.
    kxtest::dropScratchSchema(
        Schema, QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2;").arg(QuoteName(RoleNoLogin), QuoteName(RoleLogin)));
}

void TestTableCommands::lengthTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("length");
    QTest::newRow("varchar") << "varchar" << true;
    QTest::newRow("upper case") << "Character Varying" << true;
    QTest::newRow("numeric array") << "numeric[]" << true;
    QTest::newRow("interval") << "interval" << true;
    // The match is on the whole type name and not on its beginning: plain interval takes a length,
    // the same word followed by a field does not. Letter case and the array brackets make no
    // difference in the rows above.
    QTest::newRow("interval with fields") << "interval SECOND" << false;
    QTest::newRow("integer") << "integer" << false;
    QTest::newRow("text") << "text" << false;
}

// The rule is a static function of the type's name, so this test needs neither a window nor a
// database.
void TestTableCommands::lengthTypes()
{
    QFETCH(QString, type);
    QFETCH(bool, length);
    QCOMPARE(TfrmTable::IsLengthType(type), length);
}

void TestTableCommands::gridEditing_data()
{
    // Edits as "col,row,text" (a check cell takes "1" or ""); the rows after
    // them as "pk|name|type|length|notnull"; whether the window is modified.
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("modified");
    // The four rows as the window first shows them. A case replaces the row it expects to change,
    // and a last "||||" stands for the blank row below the columns.
    const QString id = QStringLiteral("1|id|integer||1");
    const QString name = QStringLiteral("|Name|character varying|20|");
    const QString amount = QStringLiteral("|amount|numeric|10,2|");
    const QString note = QStringLiteral("|note|text||");
    // Row 5 is the blank row under the four columns. A name typed there makes it a column, and a
    // new blank row follows as row 6.
    QTest::newRow("a name in the blank row appends a row")
        << QStringList{"1,5,Added \"x\""} << QStringList{id, name, amount, note, "|Added \"x\"|||", "||||"} << true;
    // Ticking the key mark of note also ticks its required mark, so a single edit changes both
    // ends of the row.
    QTest::newRow("primary key checks required")
        << QStringList{"0,4,1"} << QStringList{id, name, amount, "1|note|text||1", "||||"} << true;
    // The edit tries to clear the required mark of id. As id is in the primary key the mark stays,
    // and since nothing changed the window is not modified.
    QTest::newRow("a key column stays required")
        << QStringList{"4,1,"} << QStringList{id, name, amount, note, "||||"} << false;
    // Name starts as character varying with length 20. Integer takes no length, so the 20 goes
    // with the old type, while varchar in the next case keeps it.
    QTest::newRow("integer empties the length")
        << QStringList{"2,2,integer"} << QStringList{id, "|Name|integer||", amount, note, "||||"} << true;
    QTest::newRow("varchar keeps the length")
        << QStringList{"2,2,varchar"} << QStringList{id, "|Name|varchar|20|", amount, note, "||||"} << true;
    // Column 6 lies outside the five columns compared, so this case rests on the modified flag:
    // writing the empty text that is already there must not set it.
    QTest::newRow("the saved text again is no change")
        << QStringList{"6,4,"} << QStringList{id, name, amount, note, "||||"} << false;
}

void TestTableCommands::gridEditing()
{
    KX_REQUIRE_DB();
    QFETCH(QStringList, edits);
    QFETCH(QStringList, rows);
    QFETCH(bool, modified);
    Workbench bench;
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    TkxStringGrid *g = kxtest::child<TkxStringGrid>(w, "grdColumn");
    for (const QString &edit : edits) {
        const int col = edit.section(QLatin1Char(','), 0, 0).toInt();
        const int row = edit.section(QLatin1Char(','), 1, 1).toInt();
        // Takes everything after the second comma, so a text may hold commas itself. An edit that
        // ends with the comma, such as "4,1,", gives an empty text, which clears a check cell.
        const QString text = edit.section(QLatin1Char(','), 2);
        if (g->EditStyles(col) == geCheckBox)
            g->SetChecked(col, row, text == QLatin1String("1"));
        else
            g->SetEditText(col, row, text);
    }
    QStringList actual;
    // Row 0 is the heading. The first five columns are the ones that the expected rows describe.
    for (int r = 1; r < g->RowCount(); ++r)
        actual << g->Rows(r).mid(0, 5).join(QLatin1Char('|'));
    QCOMPARE(actual, rows);
    QCOMPARE(w->Modified(), modified);
    // True only for the case that adds a column: the heading, four old columns, the new one and
    // the blank row make 7. The value stored beside a name is the column's number in the table, so
    // note keeps 4 and the two new rows have 0.
    if (g->RowCount() == 7) {
        // A row typed at the end is a new column; so is the new blank row.
        QCOMPARE(g->Objects(1, 5).toInt(), 0);
        QCOMPARE(g->Objects(1, 6).toInt(), 0);
        QCOMPARE(g->Objects(1, 4).toInt(), 4);
    }
    closeWindow(w);
}

void TestTableCommands::selectCellRules_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("editable");
    // Columns 0 and 4 hold check marks, which are ticked and not typed, so no text editor may open
    // in them.
    QTest::newRow("key mark") << 0 << 1 << false;
    QTest::newRow("required mark") << 4 << 1 << false;
    QTest::newRow("name") << 1 << 1 << true;
    QTest::newRow("type of a named row") << 2 << 1 << true;
    // Row 5 is the blank row. Until it has a name there is no column whose type could be set.
    QTest::newRow("type of the blank row") << 2 << 5 << false;
    QTest::newRow("length of integer") << 3 << 1 << false;
    QTest::newRow("length of varchar") << 3 << 2 << true;
    QTest::newRow("default") << 5 << 1 << true;
}

void TestTableCommands::selectCellRules()
{
    KX_REQUIRE_DB();
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(bool, editable);
    Workbench bench;
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    // Editing is an option of the whole grid and not of one cell, so the handler has to set or
    // clear it for the cell being selected. The test calls the handler directly and reads the
    // option back.
    w->grdColumnSelectCell(col, row);
    QCOMPARE(kxtest::child<TkxStringGrid>(w, "grdColumn")->Options().testFlag(goEditing), editable);
    closeWindow(w);
}

void TestTableCommands::columnButtons()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    TkxStringGrid *g = kxtest::child<TkxStringGrid>(w, "grdColumn");
    // Each row as name#number, where the number is the one stored with the name and 0 marks a row
    // that is not yet in the table. This shows whether the numbers move together with the names.
    const auto names = [g] {
        QStringList list;
        for (int r = 1; r < g->RowCount(); ++r)
            list << g->Cells(1, r) + QLatin1Char('#') + QString::number(g->Objects(1, r).toInt());
        return list;
    };

    g->FocusCell(1, 2);
    w->btnColInsertClick();
    // The new row goes in above the focused one and pushes Name from row 2 to row 3. An empty row
    // is not yet a change, so the window stays unmodified.
    QCOMPARE(names(), QStringList({"id#1", "#0", "Name#2", "amount#3", "note#4", "#0"}));
    QVERIFY(!w->Modified());

    g->FocusCell(1, 2);
    w->btnColDeleteClick();
    QCOMPARE(names(), QStringList({"id#1", "Name#2", "amount#3", "note#4", "#0"}));
    // The grid looks as it did at the start, yet the window counts as modified: deleting a row
    // marks it, even a row that was empty.
    QVERIFY(w->Modified());

    // The blank last row is only emptied.
    g->setCells(5, 5, QStringLiteral("typed"));
    g->FocusCell(1, 5);
    w->btnColDeleteClick();
    // The heading, four columns and the blank row still make 6. The blank row has to survive,
    // because new columns are typed into it.
    QCOMPARE(g->RowCount(), 6);
    QCOMPARE(g->Cells(5, 5), QString());

    g->FocusCell(1, 3);
    // The enabled state of the actions is worked out here from the focused row, so it has to be
    // called after each move of the focus and before isEnabled is read. Row 3 has a column on
    // either side, so both directions are open.
    w->UpdateActions();
    QVERIFY(kxtest::child<QAction>(w, "actColUp")->isEnabled());
    QVERIFY(kxtest::child<QAction>(w, "actColDown")->isEnabled());
    w->actColUpExecute();
    QCOMPARE(names(), QStringList({"id#1", "amount#3", "Name#2", "note#4", "#0"}));
    // The focus moves with the column, so repeated moves carry the same one along: amount goes
    // from row 3 up to 2, then with two moves down to 3 and 4.
    QCOMPARE(g->Row(), 2);
    w->actColDownExecute();
    w->actColDownExecute();
    QCOMPARE(names(), QStringList({"id#1", "Name#2", "note#4", "amount#3", "#0"}));
    QCOMPARE(g->Row(), 4);
    w->UpdateActions();
    QVERIFY(!kxtest::child<QAction>(w, "actColDown")->isEnabled()); // the last column cannot pass the blank row
    g->FocusCell(1, 1);
    w->UpdateActions();
    QVERIFY(!kxtest::child<QAction>(w, "actColUp")->isEnabled());
    closeWindow(w);
}

void TestTableCommands::ellipsisEditorMarksModified()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    int shown = 0;
    // Takes the place of the dialog's own modal loop, which would wait for a user. The callback
    // fills the memo and returns 1, the value of QDialog::Accepted, so the caller takes the text
    // over.
    TkxModalRunnerScope runner([&shown](QDialog &d) {
        ++shown;
        auto *memo = d.findChild<TkxMemo *>(QStringLiteral("txtComment"));
        memo->Lines()->SetTextStr(QStringLiteral("now(); 'x'"));
        return 1;
    });
    kxtest::child<TkxStringGrid>(w, "grdColumn")->FocusCell(5, 4);
    w->grdColumnEditButtonClick();
    QCOMPARE(shown, 1);
    // The semicolon and the quotes must come back unchanged, as the cell takes the text as typed.
    QCOMPARE(kxtest::child<TkxStringGrid>(w, "grdColumn")->Cells(5, 4), QStringLiteral("now(); 'x'"));
    QVERIFY(w->Modified());
    kxtest::child<TkxStringGrid>(w, "grdColumn")->FocusCell(1, 4); // not an ellipsis column
    w->grdColumnEditButtonClick();
    // The count is still 1, so the second click opened no dialog.
    QCOMPARE(shown, 1);
    closeWindow(w);
}

void TestTableCommands::treePopupStates()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    // Runs the pop-up's preparation and gives its result as four digits: open enabled, delete
    // enabled, new enabled, and whether new has an icon. For example, "0011" is a category node,
    // where only new is offered.
    const auto states = [w] {
        w->popConstPopup();
        return QStringLiteral("%1%2%3%4")
            .arg(int(kxtest::child<QAction>(w, "mnuConstOpen")->isEnabled()))
            .arg(int(kxtest::child<QAction>(w, "mnuConstDelete")->isEnabled()))
            .arg(int(kxtest::child<QAction>(w, "mnuConstNew")->isEnabled()))
            .arg(int(!kxtest::child<QAction>(w, "mnuConstNew")->icon().isNull()));
    };
    constTree(w)->setSelected(nullptr);
    QCOMPARE(states(), QStringLiteral("0000"));
    constTree(w)->setSelected(findNode(w, QStringLiteral("INDEX"), QString()));
    QCOMPARE(states(), QStringLiteral("0011"));
    constTree(w)->setSelected(findNode(w, QStringLiteral("TRIGGER"), QStringLiteral("T 1")));
    QCOMPARE(states(), QStringLiteral("1111"));
    w->SetIsToastObject(true);
    // The node is the same as in the step before. For a TOAST table delete and new are withdrawn,
    // and opening is the one command left.
    QCOMPARE(states(), QStringLiteral("1000"));
    w->SetIsToastObject(false);

    // An empty name opens the window for a table that does not exist yet. There is nothing to
    // attach an index or trigger to, so new stays off even with a category selected.
    auto *fresh = qobject_cast<TfrmTable *>(bench.conn->OpenObject(otTable, Schema, QString(), omDefine));
    QVERIFY(fresh);
    constTree(fresh)->setSelected(constTree(fresh)->TopItem(0));
    fresh->popConstPopup();
    QVERIFY(!kxtest::child<QAction>(fresh, "mnuConstNew")->isEnabled());
    closeWindow(fresh);
    closeWindow(w);
}

void TestTableCommands::treeOpenAndNew()
{
    KX_REQUIRE_DB();
    Workbench bench;
    OpenRecorder recorder;
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    // Opening a node follows this option, which is why the expected text has omSource. The new
    // command ignores it and asks for omDefine.
    AppOption.OpenMode = omSource;
    constTree(w)->setSelected(findNode(w, QStringLiteral("INDEX"), QStringLiteral("Ix 1")));
    w->mnuConstOpenClick();
    // The table part is empty for an index, whose name is unique in its schema. The trigger below
    // carries the table's name, because a trigger's name is unique only within its table.
    QCOMPARE(recorder.last(), QStringLiteral("%1|%2|Ix 1|%3|").arg(otIndex).arg(Schema).arg(int(omSource)));
    constTree(w)->setSelected(findNode(w, QStringLiteral("TRIGGER"), QStringLiteral("T 1")));
    w->mnuConstOpenClick();
    QCOMPARE(recorder.last(), QStringLiteral("%1|%2|T 1|%3|%4").arg(otTrigger).arg(Schema).arg(int(omSource)).arg(Table));
    // The trigger node is still selected, and new takes its kind from there. The name part is
    // empty, since the object is yet to be made.
    w->mnuConstNewClick();
    QCOMPARE(recorder.last(), QStringLiteral("%1|%2||%3|%4").arg(otTrigger).arg(Schema).arg(int(omDefine)).arg(Table));
    constTree(w)->setSelected(findNode(w, QStringLiteral("INDEX"), QString()));
    w->mnuConstOpenClick(); // a category opens nothing
    // Two openings and one new have been recorded so far. The click on the category must not add a
    // fourth.
    QCOMPARE(recorder.calls.size(), 3);
    w->mnuConstNewClick();
    QCOMPARE(recorder.last(), QStringLiteral("%1|%2||%3|%4").arg(otIndex).arg(Schema).arg(int(omDefine)).arg(Table));
    closeWindow(w);
}

void TestTableCommands::treeDelete_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("done");
    QTest::newRow("index") << "INDEX" << "Ix 1" << "インデックスを削除しますか？" << "インデックスが削除されました。";
    QTest::newRow("trigger") << "TRIGGER" << "T 1" << "トリガーを削除しますか？" << "トリガーが削除されました。";
    // The check constraint has double quotes in its name, so the tree must show the name plain
    // while the drop has to quote it.
    QTest::newRow("constraint") << "CONSTRAINT" << "ck \"a\"" << "制約を削除しますか？" << "制約が削除されました。";
}

void TestTableCommands::treeDelete()
{
    KX_REQUIRE_DB();
    QFETCH(QString, category);
    QFETCH(QString, name);
    QFETCH(QString, question);
    QFETCH(QString, done);
    Workbench bench;
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    constTree(w)->setSelected(findNode(w, category, name));
    // The first try is answered with No: the question is shown but the node must stay.
    bench.presenter.answer(IDNO);
    w->mnuConstDeleteClick();
    QVERIFY(findNode(w, category, name));
    // The second button of a Yes/No question is No, so pressing Enter without reading does not
    // delete anything.
    QCOMPARE(bench.presenter.messages.last().flags & MB_DEFBUTTON2, MB_DEFBUTTON2);

    bench.presenter.answer(IDYES);
    w->mnuConstDeleteClick();
    // A successful drop is followed by a new read of the tree. Waiting for the command alone could
    // end before the node has been taken out.
    QVERIFY(kxtest::WaitWhile([w] { return w->CommandRunning() || w->ConstraintsLoading(); }));
    QCOMPARE(bench.messages(), QStringList({question, question, done}));
    QVERIFY(!findNode(w, category, name));
    closeWindow(w);
}

// The tree read again (after a drop from it, or a compile in a window opened
// from it) does not wait for another window's statement; Escape leaves the
// tree as it was.
void TestTableCommands::treeReadAgainBehindAHeldSession()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    // Lists the children as category/name. A category without children adds no entry, so the list
    // is unaffected by empty categories.
    const auto shown = [w] {
        QStringList nodes;
        for (int i = 0; i < constTree(w)->TopCount(); ++i) {
            const TkxTreeNode *root = constTree(w)->TopItem(i);
            for (int j = 0; j < root->Count(); ++j)
                nodes << root->Text() + QLatin1Char('/') + root->Item(j)->Text();
        }
        return nodes;
    };
    const QStringList before = shown();
    QVERIFY(before.contains(QStringLiteral("CONSTRAINT/Pk 1")));
    const QString added = QStringLiteral("Ix \"new\"");
    // An index is created in the schema of its table, so CREATE INDEX takes the bare name. DROP
    // INDEX in the guard below needs the schema as well.
    kxtest::execAsSuper(QStringLiteral("CREATE INDEX %1 ON %2 (note)").arg(QuoteName(added), qt(Table)));
    const auto dropAdded = qScopeGuard(
        [&] { kxtest::execAsSuper(QStringLiteral("DROP INDEX IF EXISTS %1").arg(qt(added))); });
    QLineEdit other; // another window
    other.show();
    kxtest::CheckLoadBehindHeldSession(
        *bench.conn->Session().Connection(), [&] { w->ShowConstraints(); }, [&] { return w->ConstraintsLoading(); }, w,
        {&other},
        [&] {
            QCOMPARE(shown(), before);
            QCOMPARE(bench.messages(), QStringList());
        },
        [&] {
            QStringList after = shown();
            // Checks that the new index is listed and takes it out in one step. What remains must
            // equal the old list, order included, so the read has neither lost nor repeated a
            // node.
            QVERIFY(after.removeOne(QStringLiteral("INDEX/") + added));
            QCOMPARE(after, before);
        });
    closeWindow(w);
}

void TestTableCommands::policyRoles()
{
    KX_REQUIRE_DB();
    Workbench bench;
    OpenRecorder recorder;
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabPolicy"));
    // Changing the page starts a read of what the page shows. The list is filled only after that
    // read, so the counts below have to wait for it.
    QVERIFY(kxtest::waitDefined(w, 60000));
    QCOMPARE(kxtest::child<QTabWidget>(w, "pagObject")->currentWidget(), kxtest::child<QWidget>(w, "tabPolicy"));
    QCOMPARE(kxtest::child<TkxListView>(w, "lstPolicy")->ItemCount(), 2);
    QCOMPARE(kxtest::child<TkxListView>(w, "lstPolicy")->Caption(0), QStringLiteral("P all"));

    kxtest::child<TkxListView>(w, "lstPolicy")->setItemSelected(0, true);
    // Selecting a policy reads its roles in the background, and that read belongs to the role
    // list, so the wait watches the list and not the window.
    QVERIFY(kxtest::WaitWhile([w] { return kxtest::LoadsRunning(kxtest::child<TkxListView>(w, "lstRole")); }));
    QStringList roles;
    for (int i = 0; i < kxtest::child<TkxListView>(w, "lstRole")->ItemCount(); ++i)
        roles << QString::number(kxtest::child<TkxListView>(w, "lstRole")->ImageIndex(i)) + QLatin1Char('|') + kxtest::child<TkxListView>(w, "lstRole")->SubItem(i, 0);
    const QString user = kxtest::dbParams().user;
    // The number before each name is the image index. The role without login shows a different
    // image from the one with login, and the connected user a third.
    QStringList expected = {QStringLiteral("2|") + user, QStringLiteral("68|") + RoleNoLogin,
                            QStringLiteral("3|") + RoleLogin};
    // The server orders them by name in its collation; compare as sets.
    std::sort(roles.begin(), roles.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(roles, expected);
    // The server prints the expressions from their stored form, which puts the parentheses around
    // a comparison.
    QCOMPARE(kxtest::child<QPlainTextEdit>(w, "txtSecurity")->toPlainText(), QStringLiteral("(id > 0)"));
    QCOMPARE(kxtest::child<QPlainTextEdit>(w, "txtWithCheck")->toPlainText(), QStringLiteral("(id < 100)"));
    QVERIFY(!w->Modified());

    // A policy for PUBLIC lists no role.
    kxtest::child<TkxListView>(w, "lstPolicy")->setItemSelected(0, false);
    kxtest::child<TkxListView>(w, "lstPolicy")->setItemSelected(1, true);
    // Checked without a wait: the list is already empty when the selection returns, with none of
    // the three earlier roles left over.
    QCOMPARE(kxtest::child<TkxListView>(w, "lstRole")->ItemCount(), 0);
    QCOMPARE(kxtest::child<QPlainTextEdit>(w, "txtSecurity")->toPlainText(), QStringLiteral("true"));
    QCOMPARE(kxtest::child<QPlainTextEdit>(w, "txtWithCheck")->toPlainText(), QString());

    // Behind another window's statement the roles are read without holding
    // any input; Escape in the role list ends only that read.
    QLineEdit other; // another window
    other.show();
    kxtest::CheckLoadBehindHeldSession(
        *bench.conn->Session().Connection(),
        [&] {
            // Both policies are deselected first. On the second run the first policy is still
            // selected, and selecting it again would be no change and start no read.
            kxtest::child<TkxListView>(w, "lstPolicy")->setItemSelected(1, false);
            kxtest::child<TkxListView>(w, "lstPolicy")->setItemSelected(0, false);
            kxtest::child<TkxListView>(w, "lstPolicy")->setItemSelected(0, true);
        },
        [&] { return kxtest::LoadsRunning(kxtest::child<TkxListView>(w, "lstRole")); }, kxtest::child<TkxListView>(w, "lstRole"), {&other},
        [&] {
            // The role list stays empty, as its read was ended, while the expression is there
            // already: it does not depend on that read.
            QCOMPARE(kxtest::child<TkxListView>(w, "lstRole")->ItemCount(), 0);
            QCOMPARE(kxtest::child<QPlainTextEdit>(w, "txtSecurity")->toPlainText(), QStringLiteral("(id > 0)"));
            QCOMPARE(bench.messages(), QStringList());
        },
        [&] { QCOMPARE(kxtest::child<TkxListView>(w, "lstRole")->ItemCount(), 3); });
    kxtest::child<TkxListView>(w, "lstPolicy")->setItemSelected(0, false);
    kxtest::child<TkxListView>(w, "lstPolicy")->setItemSelected(1, true);

    // The policy opens in its own window, for this table.
    w->btnPolicyOpenClick();
    QCOMPARE(recorder.last(), QStringLiteral("%1|%2|p_pub|%3|%4").arg(otPolicy).arg(Schema).arg(int(omDefine)).arg(Table));
    QVERIFY(kxtest::child<QPushButton>(w, "btnPolicyOpen")->isHidden());
    closeWindow(w);
}

void TestTableCommands::pageChangeQuestion()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    kxtest::child<TkxStrEdit>(w, "txtComment")->setText(QStringLiteral("edited"));
    // Setting the text from code is not typing, so the change handler is called directly. The
    // change-marking test below types into the same field and leaves the marking to the window.
    w->Onchange();
    QVERIFY(w->Modified());

    bench.presenter.answer(IDCANCEL);
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabStorage"));
    QVERIFY(kxtest::waitDefined(w, 60000));
    // Cancel takes the window back to the page it was on, with the edit still in place.
    QCOMPARE(kxtest::child<QTabWidget>(w, "pagObject")->currentWidget(), kxtest::child<QWidget>(w, "tabDefine"));
    QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtComment")->text(), QStringLiteral("edited"));
    QCOMPARE(bench.messages(), QStringList{"情報が変更されています。コンパイルしますか？"});

    bench.presenter.answer(IDNO);
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabStorage"));
    QVERIFY(kxtest::waitDefined(w, 60000));
    QCOMPARE(kxtest::child<QTabWidget>(w, "pagObject")->currentWidget(), kxtest::child<QWidget>(w, "tabStorage"));
    // No lets the page change and gives the edit up: the mark is cleared and the comment is again
    // the empty one of the table.
    QVERIFY(!w->Modified());
    QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtComment")->text(), QString());

    // Without changes the page changes without a question.
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabDefine"));
    QVERIFY(kxtest::waitDefined(w, 60000));
    QCOMPARE(kxtest::child<QTabWidget>(w, "pagObject")->currentWidget(), kxtest::child<QWidget>(w, "tabDefine"));
    // Still the two questions from the Cancel and the No above.
    QCOMPARE(bench.messages().size(), 2);

    // A TOAST table changes page without asking.
    w->Onchange();
    w->SetIsToastObject(true);
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabStorage"));
    QVERIFY(kxtest::waitDefined(w, 60000));
    w->SetIsToastObject(false);
    QCOMPARE(kxtest::child<QTabWidget>(w, "pagObject")->currentWidget(), kxtest::child<QWidget>(w, "tabStorage"));
    QCOMPARE(bench.messages().size(), 2);
    closeWindow(w);
}

void TestTableCommands::changeMarkingAndSchemaList()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    QVERIFY(!w->Modified());
    QTest::keyClicks(kxtest::child<TkxStrEdit>(w, "txtComment"), QStringLiteral("x"));
    QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtComment")->text(), QStringLiteral("x"));
    QVERIFY(w->Modified());
    QVERIFY(kxtest::child<QAction>(w, "actCompile")->isEnabled());
    QVERIFY(!kxtest::child<QAction>(w, "actSave")->isEnabled());
    bench.presenter.answer(IDNO);
    w->Reload(); // asks; No keeps the edit
    QVERIFY(kxtest::waitDefined(w, 60000));
    QVERIFY(w->Modified());
    // Here Yes is the answer that gives the edit up, unlike the page-change question, where No
    // does so.
    bench.presenter.answer(IDYES);
    w->Reload();
    QVERIFY(kxtest::waitDefined(w, 60000));
    QVERIFY(!w->Modified());

    kxtest::child<TkxCheckBox>(w, "chkPolicyEnable")->click();
    QVERIFY(w->Modified());

    // The list is read without a local wait: it fills once the answer comes.
    w->cmbSchemaDropDown();
    const auto schemas = [w] {
        QStringList items;
        for (int i = 0; i < kxtest::child<TkxComboBox>(w, "cmbSchema")->count(); ++i)
            items << kxtest::child<TkxComboBox>(w, "cmbSchema")->itemText(i);
        return items;
    };
    QTRY_VERIFY_WITH_TIMEOUT(schemas().contains(Schema), 30000);
    // Filling the list must not move the choice: the table's own schema stays the current text.
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbSchema")->currentText(), Schema);
    closeWindow(w);
}

void TestTableCommands::dropTable()
{
    KX_REQUIRE_DB();
    // The view is there to depend on the table, so that a plain drop is refused and one with
    // CASCADE has something to take along. Both are local to this test, which leaves the shared
    // table alone.
    kxtest::runAsUser(QStringLiteral("CREATE TABLE %1 (a int); CREATE VIEW %2 AS SELECT a FROM %1")
                          .arg(qt(QStringLiteral("Drop me")), qt(QStringLiteral("dep view"))));
    Workbench bench;
    TfrmTable *w = bench.open(QStringLiteral("Drop me"));
    QVERIFY(w);
    w->UpdateActions();
    QVERIFY(kxtest::child<QAction>(w, "actDelete")->isEnabled());

    // Without CASCADE the view keeps the table: the error is shown, the window stays.
    bench.presenter.answer(IDYES, {false});
    w->actDeleteExecute();
    QVERIFY(kxtest::WaitWhile([w] { return w->CommandRunning(); }));
    QVERIFY(relationExists(bench.conn, QStringLiteral("Drop me")));
    QCOMPARE(bench.presenter.messages.first().text, QStringLiteral("オブジェクトを削除しますか？"));
    // Exactly two messages: the question and the error. A success message would make it three.
    QCOMPARE(bench.presenter.messages.size(), 2);
    QCOMPARE(bench.presenter.messages.last().flags & MB_ICONERROR, MB_ICONERROR); // the server's refusal

    // Taken before the second drop, because the window that would give it is deleted when the drop
    // succeeds.
    QPointer<QWidget> frame = w->FrameWidget();
    bench.presenter.answer(IDYES, {true});
    // The window closes itself once the drop has succeeded.
    const QPointer<TfrmTable> window(w);
    w->actDeleteExecute();
    // The window pointer is tested before the call, since the window may go away while this waits.
    QVERIFY(kxtest::WaitWhile([&] { return window && window->CommandRunning(); }));
    QVERIFY(!relationExists(bench.conn, QStringLiteral("Drop me")));
    QVERIFY(!relationExists(bench.conn, QStringLiteral("dep view")));
    QCOMPARE(bench.messages().last(), QStringLiteral("オブジェクトが削除されました。"));
    // Waits with the event loop running, as the frame may be deleted a little after the command
    // has ended.
    QTRY_VERIFY(frame.isNull());
}

void TestTableCommands::constraintPanelHeight()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    w->FrameWidget()->resize(800, 600);
    // The splitter shares out the space it has, so the panel need not get exactly 150. The height
    // is therefore read back and compared with the stored value.
    kxtest::child<QSplitter>(w, "spl1")->setSizes({300, 150});
    const int height = constPanel(w)->height();
    w->SaveWindowSize();
    TkxRegistry registry;
    QVERIFY(registry.OpenKey(kxkeys::Gui(QStringLiteral("TABLE")), false));
    // The fallback of -1 cannot be a height, so a value that was not written makes the check fail.
    QCOMPARE(registry.GetInteger(QStringLiteral("ConstHeight"), -1), height);
    registry.CloseKey();

    // A maximised window keeps the stored size but still writes the panel's height.
    w->FrameWidget()->showMaximized();
    kxtest::child<QSplitter>(w, "spl1")->setSizes({200, 250});
    const int taller = constPanel(w)->height();
    w->SaveWindowSize();
    QVERIFY(registry.OpenKey(kxkeys::Gui(QStringLiteral("TABLE")), false));
    QCOMPARE(registry.GetInteger(QStringLiteral("ConstHeight"), -1), taller);
    // 800 is the width given before the window was maximised, so the second save left it as it
    // was.
    QCOMPARE(registry.GetInteger(QStringLiteral("Width"), -1), 800);
    // Puts in a height of the test's own, so that the next window cannot pass by chance with a
    // height it would have had anyway.
    registry.WriteInteger(QStringLiteral("ConstHeight"), 120);
    registry.CloseKey();
    closeWindow(w);

    // The next window of a table gives the panel the stored height.
    TfrmTable *next = bench.open(Table);
    QVERIFY(next);
    QTRY_VERIFY(qAbs(constPanel(next)->height() - 120) <= 2); // the splitter may round by a pixel
    closeWindow(next);
}

// The drop waits behind another window's statement on the same session
// without holding any input; Escape in the window cancels only the drop.
void TestTableCommands::dropWaitsItsTurnWithoutHoldingOtherWindows()
{
    KX_REQUIRE_DB();
    kxtest::runAsUser(QStringLiteral("CREATE TABLE %1 (a int)").arg(qt(QStringLiteral("Drop later"))));
    Workbench bench;
    QPointer<TfrmTable> w = bench.open(QStringLiteral("Drop later"));
    QVERIFY(w);
    // A guarded pointer to the frame, so that the last line can see the window close after the
    // drop.
    QPointer<QWidget> frame = w->FrameWidget();
    QLineEdit other; // another window
    other.show();
    const QString asked = QStringLiteral("オブジェクトを削除しますか？");
    kxtest::CheckLoadBehindHeldSession(
        *bench.conn->Session().Connection(),
        [&] {
            // Runs twice, once for the drop that Escape cancels and once for the one that goes
            // through. The question therefore appears twice in the final list, and each run needs
            // its own answer.
            bench.presenter.answer(IDYES, {false});
            w->actDeleteExecute();
        },
        [&] { return w && w->CommandRunning(); }, w, {&other},
        [&] {
            // Read on another session: this one is still held.
            QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT to_regclass(%1) IS NOT NULL")
                                             .arg(QuoteLiteral(qt(QStringLiteral("Drop later"))))),
                     QStringLiteral("t"));
            // The cancelled drop has shown its question and nothing more: neither an error nor a
            // success message.
            QCOMPARE(bench.messages(), QStringList{asked});
            QVERIFY(w);
        },
        [&] {
            // By now the session is free again, so the lookup can run on it.
            QVERIFY(!relationExists(bench.conn, QStringLiteral("Drop later")));
            QCOMPARE(bench.messages(), (QStringList{asked, asked, QStringLiteral("オブジェクトが削除されました。")}));
        });
    QTRY_VERIFY(frame.isNull());
}

// The type cell's pick list, dropped down while another window's statement
// holds the session, reads the types behind it: other windows take typing
// meanwhile, Escape in the grid stops only that read (the list stays shut),
// and once the session is free the list drops down with the types.
void TestTableCommands::typePickListBehindAHeldSession()
{
    KX_REQUIRE_DB();
    Workbench bench;
    // The fixture starts with a hidden main window. A widget counts as visible only when its
    // parents are shown, so the checks on the editor and its list need this.
    bench.main.show();
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    // Column 2 is the type, and row 1 is id, a named row, so its type cell may be edited.
    kxtest::child<TkxStringGrid>(w, "grdColumn")->FocusCell(2, 1);
    kxtest::child<TkxStringGrid>(w, "grdColumn")->setEditorMode(true);
    TkxInplaceEditor *editor = kxtest::child<TkxStringGrid>(w, "grdColumn")->InplaceEditor();
    QVERIFY(editor && editor->isVisible());
    QLineEdit other; // another window
    other.show();
    kxtest::CheckLoadBehindHeldSession(
        *bench.conn->Session().Connection(), [&] { editor->DropDown(); }, [&] { return kxtest::LoadsRunning(kxtest::child<TkxStringGrid>(w, "grdColumn")); },
        kxtest::child<TkxStringGrid>(w, "grdColumn"), {&other},
        [&] {
            QVERIFY(!editor->ListVisible());
            // The ended read leaves no types behind, so the next drop-down has to read them again.
            QVERIFY(w->FDataType.isEmpty());
        },
        [&] {
            // The list drops down from the event loop after the read has been answered, so this
            // waits for it instead of checking at once.
            QTRY_VERIFY_WITH_TIMEOUT(editor->ListVisible(), 30000);
            QVERIFY(w->FDataType.contains(QStringLiteral("integer")));
            editor->CloseUp(false);
        });
    QCOMPARE(bench.messages(), QStringList());
    closeWindow(w);
}

// Typing a type name reads the pick list for its completion; the list that
// arrives meanwhile does not drop down and take the keys the user goes on
// typing.
void TestTableCommands::typingInTheTypeCellKeepsTheFocusWhenTheListArrives()
{
    KX_REQUIRE_DB();
    Workbench bench;
    bench.main.show();
    TfrmTable *w = bench.open(Table);
    QVERIFY(w);
    auto *grid = kxtest::child<TkxStringGrid>(w, "grdColumn");
    grid->FocusCell(2, 1);
    grid->setEditorMode(true);
    TkxInplaceEditor *editor = grid->InplaceEditor();
    QVERIFY(editor && editor->isVisible());
    // The keys and the focus check below depend on the editor having the focus from the start.
    editor->setFocus();
    {
        // The session is held before the first key, so the types cannot arrive until both letters
        // are typed and the read has been seen running. The block ends the hold before the final
        // checks.
        kxtest::HeldSession held(*bench.conn->Session().Connection());
        // The whole type is selected so that the first key replaces it. Otherwise the letters
        // would be added to the old type.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("zz"));
        // Typing alone has started the read, with no drop-down asked for.
        QVERIFY(kxtest::LoadsRunning(grid));
        held.gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!kxtest::LoadsRunning(grid), 30000);
    }
    QVERIFY(w->FDataType.contains(QStringLiteral("integer")));
    // The types have arrived, yet the list stays shut, because the read was started for completion
    // and not by a drop-down.
    QVERIFY(!editor->ListVisible());
    QCOMPARE(QApplication::focusWidget(), editor);
    // The typed text is unchanged: the arriving list has neither completed nor replaced it.
    QCOMPARE(editor->text(), QStringLiteral("zz"));
    QCOMPARE(bench.messages(), QStringList());
    closeWindow(w);
}

QTEST_MAIN(TestTableCommands)
#include "tst_tablecommands.moc"
