// Table window: opening through the object opener, the definition load into
// the column grid and the model (dropped columns, type and length texts,
// identity and generated columns, key marks), the constraint tree (key first,
// backing indexes and internal triggers absent, partitioned indexes), the
// policy list (roles with blanks and commas, PUBLIC), reloading at a page
// change, a missing table and a TOAST table; the read queued behind another
// window's statement without holding input, Escape and closing during it.
// Fixture tables carry names that need quoting.
#include "support/child.h"
#include "support/heldsession.h"
#include "support/loadwait.h"
#include "support/savedoptions.h"
#include "support/sessionsql.h"
#include "support/windowfixture.h"

#include "browser/frmobject.h"
#include "browser/objectopener.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kxlistview.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "controls/kxchecklistbox.h"
#include "frames/fragrant.h"
#include "frames/frastorage.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"
#include "frames/frapartition.h"
#include "frames/rdata.h"
#include "relations/frmtable.h"
#include "relations/relationdatapage.h"
#include "relations/relationswindows.h"
#include "relations/tabledefinition.h"
#include "relations/tablewindowparts.h"
#include "support/child.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/qualifiedname.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTabWidget>
#include <QtTest>

namespace {

using kxtest::constTree;

// The name holds a blank, double quotes and a dot behind the quotes. As an SQL identifier it must
// be written "tst_tw ""S"".x", so code that leaves out the quoting, fails to double the quotes or
// splits at the dot ends up at another name.
const QString schemaName = QStringLiteral("tst_tw \"S\".x");
const QString ordersName = QStringLiteral("Orders \"1\".y");
const QString roleBlank = QStringLiteral("tst_tw a b");
// With the comma inside a name, a list of roles joined by ", " cannot be split back into its
// names; the policies test relies on that.
const QString roleComma = QStringLiteral("tst_tw c,d");

// For text inside SQL and for expected server output. Window calls take schema and name apart and
// unquoted.
QString qualified(const QString &name)
{
    return kxtest::qualifiedName(schemaName, name);
}

// A main window with one connection window and the presenter answering.
struct Workbench : kxtest::WindowFixture<>
{
    // Initialised after the fixture base, so the main window already exists when the logon runs.
    TfrmObject *conn = logon();

    Workbench() : WindowFixture(kxtest::MainWindow::Hidden) {}

    // The window once its definition is read (null when it closed meanwhile).
    TfrmTable *open(const QString &schema, const QString &name, TOpenMode mode = omDefine)
    {
        // Waits for the definition. A test that needs the window while its read is still pending
        // has to call OpenObject itself, as loadQueuedBehindAnotherWindow does.
        return kxtest::openTable(conn, schema, name, mode);
    }
    // Asks the MDI area afresh at each call, so the pointers count only for the moment; a window
    // that closes later leaves them dangling.
    QList<TfrmTable *> tableWindows() const
    {
        QList<TfrmTable *> windows;
        for (QMdiSubWindow *sub : main.mdi->subWindowList())
            if (auto *w = qobject_cast<TfrmTable *>(sub->widget()))
                windows.append(w);
        return windows;
    }
};

// The grid's rows 1 .. RowCount-2 as "pk|name|type|length|notnull|default|comment".
QStringList gridRows(const TfrmTable *w)
{
    QStringList rows;
    // Row 0 is the heading and the last row the empty entry row, so both stay out. A grid without
    // columns gives an empty list.
    const TkxStringGrid *g = kxtest::child<TkxStringGrid>(w, "grdColumn");
    for (int r = 1; r < g->RowCount() - 1; ++r)
        rows << g->Rows(r).mid(0, 7).join(QLatin1Char('|'));
    return rows;
}

// The tree as "CATEGORY/name|type|parameter|schema" for every item, and the
// category names alone.
QStringList treeLines(const TfrmTable *w)
{
    // Sub-items are joined as they are, so their number counts: "zz_pk|PRIMARY KEY|(code, id)" has
    // two and "uidx|UNIQUE INDEX|ident|" plus the schema has three. An extra empty one would show
    // as a trailing bar and fail the comparison.
    QStringList lines;
    for (int i = 0; i < constTree(w)->TopCount(); ++i) {
        const TkxTreeNode *category = constTree(w)->TopItem(i);
        lines << category->Text();
        // Two levels are enough: categories at the top, their objects directly below. Anything
        // nested deeper would not be seen here.
        for (int k = 0; k < category->Count(); ++k) {
            const TkxTreeNode *node = category->Item(k);
            lines << category->Text() + QLatin1Char('/') + node->Text() + QLatin1Char('|')
                         + node->SubItems().join(QLatin1Char('|'));
        }
    }
    return lines;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and all of them work on one set of tables
// made by initTestCase. A test that alters a table others read puts it back through a scope guard,
// which also runs when a failed check returns early. The rows that dataAndPartitionPages inserts
// stay, so its count of 2 holds only while no other test fills that table.
class TestTableWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void columnGrid_data();
    void columnGrid();
    void constraintTree_data();
    void constraintTree();
    void tableModel();
    void policies();
    void secondOpenBringsFirstUp();
    void exitClosesFrameAndTaskTab();
    void missingTableOpensNoWindow();
    void loadQueuedBehindAnotherWindow();
    void sessionLostWhileWindowsLoadIsToldOnce();
    void newTable();
    void pageChangeReloads();
    void grantPageEditEnablesCompile();
    void toastTableIsReadOnly();
    void dataAndPartitionPages();
    void reloadSeesKeyAddedElsewhere();
    void defaultTexts_data();
    void defaultTexts();
};

void TestTableWindow::initTestCase()
{
    RegisterRelationsWindows();
    // Without a database no fixture is made. The tests that open windows start with KX_REQUIRE_DB;
    // defaultTexts needs no server and does not.
    if (!kxtest::haveDatabase())
        return;
    const QString user = kxtest::dbParams().user;
    const QString orders = qualified(ordersName);
    // Clears what an aborted run left behind. The schema goes first because its policies name the
    // roles, and the server refuses to drop a role that something still depends on.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;"
                                       "DROP ROLE IF EXISTS %2; DROP ROLE IF EXISTS %3;"
                                       "CREATE ROLE %2; CREATE ROLE %3;")
                            .arg(QuoteName(schemaName), QuoteName(roleBlank), QuoteName(roleComma)));
    // The names are chosen to break simple readings. dropme1 takes attribute number 1, so numbers
    // and positions differ from the start. The key zz_pk sorts last by name but must be listed
    // first, and its (code, id) runs against the column order. The superuser owns the tables and
    // the test user gets rights on the schema only, so a test that reads rows has to grant them
    // itself.
    kxtest::execAsSuper(
        QStringLiteral(
            "CREATE SCHEMA %1; GRANT ALL ON SCHEMA %1 TO %2;"
            "CREATE TABLE %3 (dropme1 int, \"Note\" text DEFAULT NULL, id int NOT NULL,"
            " code varchar(10) COLLATE \"C\", ts timestamp(3) without time zone, tstz timestamptz,"
            " amount numeric(10,2) DEFAULT 0, plainnum numeric, iv interval day to second(3),"
            " ivym interval year to month, tags varchar(10)[], nums int[],"
            " ident int GENERATED ALWAYS AS IDENTITY, ident2 bigint GENERATED BY DEFAULT AS IDENTITY,"
            " gen int GENERATED ALWAYS AS (id * 2) STORED, bits bit(8), dropme2 int,"
            " CONSTRAINT \"a first\" CHECK (id > 0), CONSTRAINT zz_pk PRIMARY KEY (code, id),"
            " CONSTRAINT \"nn check\" CHECK (\"Note\" IS NOT NULL OR code IS NOT NULL),"
            " CONSTRAINT uq UNIQUE (ts));"
            "ALTER TABLE %3 DROP COLUMN dropme1, DROP COLUMN dropme2;"
            "COMMENT ON TABLE %3 IS 'orders'; COMMENT ON COLUMN %3.id IS 'the id';"
            "CREATE INDEX \"Idx \"\"e\"\"\" ON %3 (lower(code) DESC, amount NULLS FIRST) INCLUDE (ts);"
            "CREATE UNIQUE INDEX uidx ON %3 (ident);"
            "CREATE FUNCTION %1.trg() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
            "CREATE TRIGGER \"T 1\" BEFORE INSERT ON %3 FOR EACH ROW EXECUTE FUNCTION %1.trg();"
            // A foreign key of another table names uidx as its index; uidx stays an index of the tree.
            "CREATE TABLE %1.child (ref int CONSTRAINT fk_ref REFERENCES %3 (ident) ON DELETE CASCADE,"
            " b box, CONSTRAINT ex EXCLUDE USING gist (b WITH &&));"
            "CREATE TABLE %1.child2 (c int CONSTRAINT ex CHECK (c > 0));"
            "CREATE TABLE %1.colonly (a int); COMMENT ON COLUMN %1.colonly.a IS 'column only';"
            "CREATE TABLE %1.parted (k int, v text) PARTITION BY RANGE (k);"
            "CREATE TABLE %1.parted_1 PARTITION OF %1.parted FOR VALUES FROM (0) TO (10);"
            "CREATE INDEX parted_v ON %1.parted (v);"
            "CREATE TABLE %1.pol (x int); ALTER TABLE %1.pol ENABLE ROW LEVEL SECURITY;"
            "CREATE POLICY p_all ON %1.pol TO %4, %5 USING (true) WITH CHECK (x > 0);"
            "CREATE POLICY p_pub ON %1.pol FOR SELECT TO PUBLIC USING (x = 1);"
            "CREATE POLICY p_upd ON %1.pol FOR UPDATE TO %4 USING (x > 1);")
            .arg(QuoteName(schemaName), user, orders, QuoteName(roleBlank), QuoteName(roleComma)));
}

void TestTableWindow::cleanupTestCase()
{
    if (!kxtest::haveDatabase())
        return;
    // Same order as at the start: the policies must be gone before their roles can be dropped.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; DROP ROLE IF EXISTS %2; DROP ROLE IF EXISTS %3;")
                            .arg(QuoteName(schemaName), QuoteName(roleBlank), QuoteName(roleComma)));
}

void TestTableWindow::columnGrid_data()
{
    QTest::addColumn<QString>("table");
    // Each text has the seven fields of gridRows. "1|code|character varying|10|1||" reads: key
    // mark, name, type, length 10, NOT NULL mark, no default, no comment. The timestamp's
    // precision stays inside its type text, while the interval's 3 goes to the length field. Note
    // was made with DEFAULT NULL and shows no default. The identity columns are NOT NULL without
    // having been declared so.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QStringList>("primary");
    // Two dropped columns (one before the key's columns); the key (code, id)
    // runs against the column order.
    QTest::newRow("types, identity, generated, dropped columns")
        << ordersName
        << QStringList{"|Note|text||||",
                       "1|id|integer||1||the id",
                       "1|code|character varying|10|1||",
                       "|ts|timestamp(3) without time zone||||",
                       "|tstz|timestamp with time zone||||",
                       "|amount|numeric|10,2||0|",
                       "|plainnum|numeric||||",
                       "|iv|interval DAY TO SECOND|3|||",
                       "|ivym|interval YEAR TO MONTH||||",
                       "|tags|character varying[]|10|||",
                       "|nums|integer[]||||",
                       "|ident|integer||1|GENERATED ALWAYS AS IDENTITY|",
                       "|ident2|bigint||1|GENERATED BY DEFAULT AS IDENTITY|",
                       "|gen|integer|||GENERATED ALWAYS AS (id * 2) STORED|",
                       "|bits|bit|8|||"}
        << "orders" << QStringList{"code", "id"};
    // The server keeps a column's comment under the table's oid plus the column number. The
    // table's own comment must therefore come out empty here and not pick up the column's.
    QTest::newRow("only a column comment") << "colonly" << QStringList{"|a|integer||||column only"} << ""
                                           << QStringList{};
    // The partition was created without a column list; its columns come from the parent and must
    // still be listed.
    QTest::newRow("partition") << "parted_1" << QStringList{"|k|integer||||", "|v|text||||"} << ""
                               << QStringList{};
}

void TestTableWindow::columnGrid()
{
    KX_REQUIRE_DB();
    QFETCH(QString, table);
    Workbench bench;
    TfrmTable *w = bench.open(schemaName, table);
    QVERIFY(w);
    // QTEST compares with the data row's column of that name, so the names here must match those
    // given to addColumn.
    QTEST(gridRows(w), "rows");
    const TkxStringGrid *g = kxtest::child<TkxStringGrid>(w, "grdColumn");
    // Numbered 1.. in grid order; the last row is an empty entry row.
    for (int r = 1; r < g->RowCount() - 1; ++r)
        QCOMPARE(g->Objects(1, r).toInt(), r);
    // Joined with an empty separator, the row gives an empty string only if none of its cells
    // holds text.
    QVERIFY(g->Rows(g->RowCount() - 1).join(QString()).isEmpty());
    // Filling the grid from the server must not count as an edit; the same goes for the comment
    // field and for the window's Modified below.
    QVERIFY(!g->IsChanged());
    QTEST(kxtest::child<TkxStrEdit>(w, "txtComment")->text(), "comment");
    QVERIFY(!kxtest::child<TkxStrEdit>(w, "txtComment")->IsChanged());
    // Key order, not grid order: for the orders table this is code, id although id stands above
    // code in the grid.
    QTEST(w->FPrimary, "primary");
    QCOMPARE(w->windowTitle().left(8), QStringLiteral("TABLE - "));
    QVERIFY(w->windowTitle().contains(schemaName + QLatin1Char('.') + table + QStringLiteral(" @ ")));
    QVERIFY(!w->Modified());
}

void TestTableWindow::constraintTree_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("lines");
    const QString s = schemaName;
    // After the key the constraints follow by name. uq has an index of its own on the server,
    // which must not appear under INDEX, and the foreign key from child puts internal triggers on
    // this table, which must not appear under TRIGGER. The index line is the server's rendering:
    // lower(code) comes back as lower((code)::text), and the INCLUDE column ts stands last in the
    // same list.
    QTest::newRow("key first, backing index and internal triggers absent")
        << ordersName
        << QStringList{"CONSTRAINT",
                       "CONSTRAINT/zz_pk|PRIMARY KEY|(code, id)",
                       "CONSTRAINT/a first|CHECK|(id > 0)",
                       // A check that mentions NOT NULL stays in the tree.
                       "CONSTRAINT/nn check|CHECK|((\"Note\" IS NOT NULL) OR (code IS NOT NULL))",
                       "CONSTRAINT/uq|UNIQUE|(ts)",
                       "INDEX",
                       "INDEX/Idx \"e\"|NONUNIQUE INDEX|lower((code)::text) DESC, amount NULLS FIRST, ts|" + s,
                       "INDEX/uidx|UNIQUE INDEX|ident|" + s,
                       "TRIGGER",
                       "TRIGGER/T 1|TRIGGER||" + s};
    // Another table has a check constraint of the exclusion constraint's name.
    QTest::newRow("foreign key and exclusion")
        << "child"
        << QStringList{"CONSTRAINT",
                       "CONSTRAINT/ex|EXCLUDE|gist (b WITH &&)|" + s,
                       "CONSTRAINT/fk_ref|FOREIGN KEY|(ref) REFERENCES " + qualified(ordersName)
                           + "(ident) ON DELETE CASCADE|" + s,
                       "INDEX", "TRIGGER"};
    // The index of a partitioned table has a relation kind of its own, "I" instead of "i", so a
    // read that takes only ordinary indexes would lose it.
    QTest::newRow("partitioned index") << "parted"
                                       << QStringList{"CONSTRAINT", "INDEX", "INDEX/parted_v|NONUNIQUE INDEX|v|" + s,
                                                      "TRIGGER"};
    // The three categories are there even when the table has nothing to put in them.
    QTest::newRow("nothing") << "colonly" << QStringList{"CONSTRAINT", "INDEX", "TRIGGER"};
}

void TestTableWindow::constraintTree()
{
    KX_REQUIRE_DB();
    QFETCH(QString, table);
    Workbench bench;
    TfrmTable *w = bench.open(schemaName, table);
    QVERIFY(w);
    QTEST(treeLines(w), "lines");
    // The nodes carry what they stand for; nothing is read back from texts.
    for (const TkxTreeNode *node : constTree(w)->AllNodes()) {
        // The item comes from the node itself. Category nodes, at level 0, give kind 0; each
        // object node must give its name, a kind equal to its image index and an oid that is not
        // 0.
        const TConstraintItem item = TfrmTable::NodeItem(node);
        if (node->Level() == 0) {
            QCOMPARE(item.Kind, 0);
            continue;
        }
        QCOMPARE(item.Name, node->Text());
        QCOMPARE(item.Kind, node->ImageIndex());
        QVERIFY(item.Oid != 0);
    }
}

void TestTableWindow::tableModel()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TfrmTable *w = bench.open(schemaName, ordersName);
    QVERIFY(w);
    const QList<TTableColumn> &cols = w->TableColumns();
    // The CREATE TABLE lists 17 columns and two are dropped afterwards, which leaves 15. The
    // positions below count only the remaining ones: 0 is Note, 1 id, 2 code, 11 ident, 12 ident2,
    // 13 gen.
    QCOMPARE(cols.size(), 15);
    QCOMPARE(cols.at(0).AttNum, 2); // after the dropped first column
    QCOMPARE(cols.at(2).CollationName, QStringLiteral("C"));
    QCOMPARE(cols.at(2).CollationSchema, QStringLiteral("pg_catalog"));
    // An integer column has no collation, so the field must stay empty and not carry a default.
    QVERIFY(cols.at(1).CollationName.isEmpty());
    // The server's own codes: "a" for GENERATED ALWAYS, "d" for BY DEFAULT. ColumnDefaultText
    // turns them into words.
    QCOMPARE(cols.at(11).Identity, QStringLiteral("a"));
    QCOMPARE(cols.at(12).Identity, QStringLiteral("d"));
    // The model holds the bare expression; the words GENERATED ALWAYS AS and STORED are added only
    // for the grid cell.
    QCOMPARE(cols.at(13).Generated, QStringLiteral("(id * 2)"));
    // No tablespace of its own: the connected database's default.
    QCOMPARE(kxtest::child<TkxComboBox>(kxtest::child<TfraStorage>(w, "fraStorage"), "cmbTBS")->currentText(), QStringLiteral("pg_default"));
    QVERIFY(w->TableRecord().PartitionKey.isEmpty());
    QVERIFY(!w->TableRecord().IsPartition);

    TfrmTable *parted = bench.open(schemaName, QStringLiteral("parted"));
    QVERIFY(parted);
    // Being partitioned and being a partition are separate facts: parted has kind "p" and a
    // partition key, while parted_1 below has IsPartition, a parent and a bound.
    QCOMPARE(parted->TableRecord().RelKind, QStringLiteral("p"));
    QCOMPARE(parted->TableRecord().PartitionKey, QStringLiteral("RANGE (k)"));
    // A partitioned table has no storage: the server refuses the default
    // tablespace named on one, so its text names none.
    QCOMPARE(kxtest::child<TkxComboBox>(kxtest::child<TfraStorage>(parted, "fraStorage"), "cmbTBS")->currentText(), QString());
    TfrmTable *part = bench.open(schemaName, QStringLiteral("parted_1"));
    QVERIFY(part);
    QVERIFY(part->TableRecord().IsPartition);
    QCOMPARE(part->TableRecord().ParentSchema, schemaName);
    QCOMPARE(part->TableRecord().ParentName, QStringLiteral("parted"));
    QCOMPARE(part->TableRecord().PartitionBound, QStringLiteral("FOR VALUES FROM (0) TO (10)"));
}

void TestTableWindow::policies()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TfrmTable *w = bench.open(schemaName, QStringLiteral("pol"));
    QVERIFY(w);
    // Choosing the page starts a read, so the list may be looked at only after waitDefined.
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabPolicy"));
    QVERIFY(kxtest::waitDefined(w, 60000));
    QVERIFY(kxtest::child<QTabWidget>(w, "pagObject")->isTabVisible(kxtest::child<QTabWidget>(w, "pagObject")->indexOf(kxtest::child<QWidget>(w, "tabPolicy"))));
    QVERIFY(kxtest::child<TkxCheckBox>(w, "chkPolicyEnable")->isChecked());
    QStringList rows;
    // Each line is the policy name, four command marks, the roles, the USING and the WITH CHECK
    // expression. p_all applies to every command and has all four marks; p_pub, for SELECT, has
    // only the first, and p_upd, for UPDATE, only the third.
    for (int i = 0; i < kxtest::child<TkxListView>(w, "lstPolicy")->ItemCount(); ++i)
        rows << (QStringList{kxtest::child<TkxListView>(w, "lstPolicy")->Caption(i)} + kxtest::child<TkxListView>(w, "lstPolicy")->Item(i).SubItems).join(QLatin1Char('|'));
    const QStringList expected = {"p_all|*|*|*|*|" + roleBlank + ", " + roleComma + "|true|(x > 0)",
                                  "p_pub|*|||||(x = 1)|", "p_upd|||*||" + roleBlank + "|(x > 1)|"};
    QCOMPARE(rows, expected);
    // The names stay whole in the model, whatever they hold.
    QCOMPARE(w->Policies().Policies.at(0).Roles, (QStringList{roleBlank, roleComma}));
    // PUBLIC is no role but stands for everyone; the model expresses it as an empty list, and the
    // cell stays empty too.
    QVERIFY(w->Policies().Policies.at(1).Roles.isEmpty());

    // The page's list read again without a local wait behind another
    // window's statement: Escape leaves it as it was, the answer shows a
    // policy made meanwhile.
    kxtest::execAsSuper(QStringLiteral("CREATE POLICY p_new ON %1.pol FOR DELETE USING (x = 2)").arg(QuoteName(schemaName)));
    // Declared right after the policy is made, so p_new goes even when a check below ends the test
    // early; otherwise it would remain in the shared table.
    const auto dropNew = qScopeGuard([] {
        kxtest::execAsSuper(QStringLiteral("DROP POLICY IF EXISTS p_new ON %1.pol").arg(QuoteName(schemaName)));
    });
    // Reads the names from the list on screen and not from the model, since the checks are about
    // what the user sees.
    const auto shown = [w] {
        QStringList names;
        for (int i = 0; i < kxtest::child<TkxListView>(w, "lstPolicy")->ItemCount(); ++i)
            names << kxtest::child<TkxListView>(w, "lstPolicy")->Caption(i);
        return names;
    };
    QLineEdit other; // another window
    other.show();
    // The first callback starts the read and the second tells whether it still runs. The two check
    // functions then look at the list after Escape, when it must hold the three old names, and
    // after the answer, when p_new must be in it. A failed check inside a lambda leaves only the
    // lambda, but the test is still marked as failed.
    kxtest::CheckLoadBehindHeldSession(
        *bench.conn->Session().Connection(), [w] { w->ShowPolicies(); }, [w] { return w->PoliciesLoading(); }, w,
        {&other}, [&] { QCOMPARE(shown(), (QStringList{"p_all", "p_pub", "p_upd"})); },
        [&] {
            QVERIFY(shown().contains(QStringLiteral("p_new")));
            QVERIFY(kxtest::child<TkxCheckBox>(w, "chkPolicyEnable")->isChecked());
        });

    TfrmTable *none = bench.open(schemaName, QStringLiteral("colonly"), omDefine);
    QVERIFY(none);
    kxtest::child<QTabWidget>(none, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(none, "tabPolicy"));
    QVERIFY(kxtest::waitDefined(none, 60000));
    QCOMPARE(kxtest::child<TkxListView>(none, "lstPolicy")->ItemCount(), 0);
    // Row level security was never enabled on colonly, so the box must be clear; on pol it was
    // ticked.
    QVERIFY(!kxtest::child<TkxCheckBox>(none, "chkPolicyEnable")->isChecked());
}

void TestTableWindow::secondOpenBringsFirstUp()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TfrmTable *first = bench.open(schemaName, ordersName);
    QVERIFY(first);
    // Puts another window in front. Without it the orders window would still be the active one,
    // and the last check would pass even if the second open did nothing.
    bench.open(schemaName, QStringLiteral("colonly"));
    QCOMPARE(bench.tableWindows().size(), 2);
    // The helper returns null because no further window is made; the count stays at 2.
    QVERIFY(!bench.open(schemaName, ordersName));
    QCOMPARE(bench.tableWindows().size(), 2);
    QCOMPARE(bench.main.mdi->activeSubWindow()->widget(), first);
}

void TestTableWindow::exitClosesFrameAndTaskTab()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TfrmTable *w = bench.open(schemaName, ordersName);
    QVERIFY(w);
    // Both numbers are taken while the window is open and compared as differences, so other frames
    // and tabs do not matter: exactly one of each must go.
    const int tabs = bench.main.tabs->count();
    const qsizetype frames = bench.main.mdi->subWindowList().size();
    QVERIFY(tabs > 0);
    kxtest::child<QAction>(w, "actExit")->trigger();
    // Waits because the frame need not be gone when the action returns; the event loop has to run
    // for that.
    QTRY_COMPARE_WITH_TIMEOUT(bench.main.mdi->subWindowList().size(), frames - 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(bench.main.tabs->count(), tabs - 1, 30000);
}

void TestTableWindow::missingTableOpensNoWindow()
{
    KX_REQUIRE_DB();
    Workbench bench;
    // The window closes itself once its read has found nothing.
    bench.open(schemaName, QStringLiteral("no such table"));
    // The return value of open is not used; what counts is that no table window is left. Exactly
    // one message may have been shown, so the failed read must not be reported twice.
    QTRY_VERIFY_WITH_TIMEOUT(bench.tableWindows().isEmpty(), 60000);
    QCOMPARE(bench.presenter.messages.size(), 1);
    QCOMPARE(bench.presenter.messages.at(0).text, QStringLiteral("定義情報を読み込めませんでした。"));
    QCOMPARE(bench.presenter.messages.at(0).icon, TkxMessageIcon::Stop);
    // A view is no table either.
    kxtest::execAsSuper(QStringLiteral("CREATE OR REPLACE VIEW %1 AS SELECT 1 AS a").arg(qualified("v")));
    bench.open(schemaName, QStringLiteral("v"));
    QTRY_VERIFY_WITH_TIMEOUT(bench.tableWindows().isEmpty(), 60000);
}

// The definition read waits for its turn behind another window's statement
// on the same session without holding any input: a third window takes its
// typing meanwhile. Escape in the table window drops only its own read, and
// a window closed before its answer is left alone when the answer comes.
void TestTableWindow::loadQueuedBehindAnotherWindow()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TkxConnection *session = bench.conn->Session().Connection();
    // The statement sent below has the gate's condition in its WHERE clause and stays running on
    // the server until the gate opens, which keeps the session occupied for as long as the test
    // wants.
    kxtest::ServerGate gate;
    // A local wait would need the gate open: this opens it rather than let
    // the test hang, and the checks below tell.
    const auto rescue = kxtest::whenTrue([&] { return session->Waiting(); }, [&] { gate.open(); });
    QObject otherWindow;
    bool otherEnded = false;
    TkxAsyncResult otherResult;
    session->sendAsync(QStringLiteral("SELECT 1 WHERE ") + gate.condition(), {}, &otherWindow,
                       [&](const TkxAsyncResult &r) {
                           otherResult = r;
                           otherEnded = true;
                       });
    // Goes on only when the server is really held at the gate. Opening the table earlier would not
    // prove that its read had to queue.
    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 60000);

    // Opened directly, because the helper would wait for a definition that cannot come while the
    // gate is closed. The QPointer turns null when the window is deleted, which the test waits for
    // further down.
    QPointer<TfrmTable> w =
        qobject_cast<TfrmTable *>(bench.conn->OpenObject(otTable, schemaName, ordersName, omDefine));
    QVERIFY(w);
    QVERIFY(w->DefineLoading());
    QLineEdit typing;
    typing.show();
    // The typing has to arrive while the read is still pending, hence the DefineLoading check both
    // before and after it.
    QTest::keyClicks(&typing, QStringLiteral("abc"));
    QCOMPARE(typing.text(), QStringLiteral("abc"));
    QVERIFY(w->DefineLoading());

    // The window counts as defined again although nothing was read: the grid stays empty and no
    // message appears.
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(kxtest::waitDefined(w, 60000));
    // Still closed means that the rescue above did not step in, so nothing waited locally and the
    // read ended through Escape alone.
    QVERIFY(gate.closed());
    QVERIFY(!otherEnded);
    QVERIFY(gridRows(w).isEmpty());
    QVERIFY(bench.presenter.messages.isEmpty());

    // A second read is queued so that the window can be closed with its answer outstanding. It
    // must be deleted before the gate opens; the answer then finds no window.
    w->Reload();
    QVERIFY(w->DefineLoading());
    w->FrameWidget()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!w, 60000);
    gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(otherEnded, 60000);
    // Neither Escape nor the closing may have cancelled the other window's statement, which shares
    // the session.
    QVERIFY(!otherResult.error);
    QVERIFY(bench.presenter.messages.isEmpty());

    // The session must still be usable after a dropped read and a closed window, and a fresh open
    // gives the full grid.
    TfrmTable *next = bench.open(schemaName, ordersName);
    QVERIFY(next);
    QVERIFY(!gridRows(next).isEmpty());
}

// Windows waiting for their reads on a session that is lost (the server
// stopped, the session killed) tell the loss once, in the program's words.
void TestTableWindow::sessionLostWhileWindowsLoadIsToldOnce()
{
    KX_REQUIRE_DB();
    QStringList tables;
    // Four different tables, because opening the same one again would only bring up its first
    // window.
    for (int i = 1; i <= 4; ++i) {
        tables << QStringLiteral("lost %1").arg(i);
        kxtest::execAsSuper(QStringLiteral("CREATE TABLE %1 (a integer)").arg(qualified(tables.last())));
    }
    // Declared before the workbench and so destroyed after it: the tables are dropped once the
    // windows have gone.
    const auto drop = qScopeGuard([&] {
        for (const QString &t : tables)
            kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS %1").arg(qualified(t)));
    });
    Workbench bench;
    TkxConnection *session = bench.conn->Session().Connection();
    // Asked for while the session is free; after the gate statement is sent it could not answer.
    const int pid = kxtest::backendPid(*session);
    kxtest::ServerGate gate;
    QObject otherWindow;
    bool otherEnded = false;
    session->sendAsync(QStringLiteral("SELECT 1 WHERE ") + gate.condition(), {}, &otherWindow,
                       [&](const TkxAsyncResult &) { otherEnded = true; });
    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 60000);
    QList<QPointer<TfrmTable>> windows;
    for (const QString &t : tables) {
        windows << qobject_cast<TfrmTable *>(bench.conn->OpenObject(otTable, schemaName, t, omDefine));
        // Every window must still be waiting when the session is killed, or there would be fewer
        // than four reads to lose.
        QVERIFY(windows.last() && windows.last()->DefineLoading());
    }
    // Sent over the superuser's connection, since the session to be ended is held at the gate.
    kxtest::superScalar(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    QTRY_VERIFY_WITH_TIMEOUT(otherEnded, 60000);
    // A window may react by closing or by ending its load; either is accepted, but none may go on
    // waiting.
    for (const QPointer<TfrmTable> &w : windows)
        QTRY_VERIFY_WITH_TIMEOUT(!w || !w->DefineLoading(), 60000);
    // The whole list is compared: four waiting windows must give one message, not four, and no raw
    // server text beside it.
    QCOMPARE(bench.messages(),
             QStringList{QStringLiteral("サーバーとの接続が切断されました。ウィンドウを閉じて、もう一度ログオンしてください。")});
}

void TestTableWindow::newTable()
{
    KX_REQUIRE_DB();
    Workbench bench;
    // An empty name asks for a new table; nothing is looked up on the server under it.
    TfrmTable *w = bench.open(schemaName, QString());
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("TABLE - 新規"));
    QVERIFY(w->IsNew());
    QCOMPARE(treeLines(w), (QStringList{"CONSTRAINT", "INDEX", "TRIGGER"}));
    QVERIFY(kxtest::child<QWidget>(w, "pnlName")->isEnabled());
    // These pages show things that only an existing table has or are read from the server, so they
    // stay hidden for a new one. Storage can be chosen before the table is created and stays
    // visible.
    for (QWidget *page : {kxtest::child<QWidget>(w, "tabSource"), kxtest::child<QWidget>(w, "tabData"), kxtest::child<QWidget>(w, "tabGrant"), kxtest::child<QWidget>(w, "tabCross"), kxtest::child<QWidget>(w, "tabPartition"), kxtest::child<QWidget>(w, "tabPolicy")})
        QVERIFY(!kxtest::child<QTabWidget>(w, "pagObject")->isTabVisible(kxtest::child<QTabWidget>(w, "pagObject")->indexOf(page)));
    QVERIFY(kxtest::child<QTabWidget>(w, "pagObject")->isTabVisible(kxtest::child<QTabWidget>(w, "pagObject")->indexOf(kxtest::child<QWidget>(w, "tabStorage"))));
    // New windows are not looked up: a second one opens.
    QVERIFY(bench.open(schemaName, QString()));
    QCOMPARE(bench.tableWindows().size(), 2);
}

void TestTableWindow::pageChangeReloads()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TfrmTable *w = bench.open(schemaName, QStringLiteral("colonly"));
    QVERIFY(w);
    // Made on another connection after the window has read its definition, so the new texts can
    // reach the grid only through a fresh read.
    kxtest::execAsSuper(QStringLiteral("COMMENT ON COLUMN %1.a IS 'changed'; ALTER TABLE %1 ADD COLUMN b date;"
                                       "COMMENT ON TABLE %1 IS 'now';")
                            .arg(qualified("colonly")));
    // Other tests use colonly as well, and columnGrid expects its original column comment, no
    // table comment and no column b.
    const auto restore = qScopeGuard([] {
        kxtest::execAsSuper(QStringLiteral("COMMENT ON COLUMN %1.a IS 'column only'; ALTER TABLE %1 DROP COLUMN b;"
                                           "COMMENT ON TABLE %1 IS NULL;")
                                .arg(qualified("colonly")));
    });
    // The page chosen has nothing to do with columns; the change of page itself must reload the
    // grid and the comment field.
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabStorage"));
    QVERIFY(kxtest::waitDefined(w, 60000));
    QCOMPARE(gridRows(w), (QStringList{"|a|integer||||changed", "|b|date||||"}));
    QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtComment")->text(), QStringLiteral("now"));
    // The privileges and cross-reference pages load on the way.
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabGrant"));
    QVERIFY(kxtest::waitDefined(w, 60000));
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabCross"));
    QVERIFY(kxtest::waitDefined(w, 60000));
    // Neither the reloads nor the visits to the pages may leave the window marked as changed.
    QVERIFY(!w->Modified());
    QVERIFY(bench.presenter.messages.isEmpty());
}

// A privilege ticked on the grant page enables Compile (toolbar and menu
// share the action) at once, not only through the question on leaving.
void TestTableWindow::grantPageEditEnablesCompile()
{
    KX_REQUIRE_DB();
    Workbench bench;
    TfrmTable *w = bench.open(schemaName, QStringLiteral("colonly"));
    QVERIFY(w);
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabGrant"));
    auto *grants = kxtest::child<TfraGrant>(w, "fraGrant");
    // Two loads run, the window's and the frame's. Looking before both have ended could find the
    // list empty or have a late answer undo the tick.
    QTRY_VERIFY_WITH_TIMEOUT(!grants->Loading() && !w->DefineLoading(), 60000);
    QAction *compile = kxtest::child<QAction>(w, "actCompile");
    QVERIFY(!compile->isEnabled());
    auto *list = kxtest::child<TkxListView>(grants, "lstGrant");
    QVERIFY(list->ItemCount() > 0);
    // The frame's handlers are called directly in place of mouse events. The row must be selected
    // first so that the boxes belong to a grantee.
    list->setItemSelected(0, true);
    grants->lstGrantClick();
    grants->lstGrantSelectItem();
    auto *boxes = kxtest::child<TkxCheckListBox>(grants, "chkGrant");
    // Turned to the opposite of what it is, so the edit is a real change whether or not the first
    // privilege was already granted.
    boxes->setStateL(0, boxes->StateL(0) == cbChecked ? cbUnchecked : cbChecked);
    grants->chkGrantClick();
    QVERIFY(w->Modified());
    QVERIFY(compile->isEnabled());
    // Nothing was sent to the server. The mark is cleared so that closing the window at the end
    // does not ask about the change.
    w->SetModified(false);
}

void TestTableWindow::toastTableIsReadOnly()
{
    KX_REQUIRE_DB();
    Workbench bench;
    // The server names a TOAST table after its owner's oid, so the name cannot be known beforehand
    // and is read through the owner. The orders table has one because of its variable-length
    // columns.
    std::unique_ptr<TkxQuery> q = kxtest::openSQL(bench.conn->Session(), QStringLiteral("SELECT reltoastrelid::regclass::text FROM pg_class "
                                                     "WHERE oid = CAST(:T AS regclass)"),
                                      {qualified(ordersName)});
    const QString toast = q->Fields(0).AsString();
    q->Close();
    QVERIFY(toast.startsWith(QLatin1String("pg_toast.")));
    // "pg_toast." is 9 characters long, so "pg_toast.pg_toast_16400" leaves "pg_toast_16400".
    TfrmTable *w = bench.open(QStringLiteral("pg_toast"), toast.mid(9));
    QVERIFY(w);
    QCOMPARE(w->TableRecord().RelKind, QStringLiteral("t"));
    QVERIFY(w->IsToastObject());
    QVERIFY(gridRows(w).value(0).startsWith(QLatin1String("|chunk_id|oid|")));
    // Another table window opened next has its own commands, and the TOAST
    // window's stay off however often they are worked out again.
    TfrmTable *other = bench.open(schemaName, QStringLiteral("colonly"));
    QVERIFY(other);
    QVERIFY(!other->IsToastObject());
    // Works out the commands of the ordinary window first and those of the TOAST window after it.
    // A state shared between the windows would show as Compile or Delete being wrong in one of
    // them.
    other->Onchange();
    QVERIFY(kxtest::child<QAction>(other, "actCompile")->isEnabled());
    QVERIFY(kxtest::child<QAction>(other, "actDelete")->isEnabled());
    w->Onchange();
    QVERIFY(w->IsToastObject());
    QVERIFY(!kxtest::child<QAction>(w, "actCompile")->isEnabled());
    QVERIFY(!kxtest::child<QAction>(w, "actDelete")->isEnabled());
}

// A key another session gives the table makes its rows editable once the
// user reloads the window (the session kept the keyless table's layout).
void TestTableWindow::reloadSeesKeyAddedElsewhere()
{
    KX_REQUIRE_DB();
    Workbench bench;
    const QString table = QStringLiteral("%1.\"late key\"").arg(QuoteRawName(schemaName));
    // All rights are granted so that only the missing key can make the rows read-only; id is
    // already NOT NULL, and adding the key later changes nothing else.
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE %1 (id int NOT NULL, v text); INSERT INTO %1 VALUES (1, 'a');"
                                       "GRANT ALL ON %1 TO %2;")
                            .arg(table, kxtest::dbParams().user));
    const auto drop = qScopeGuard([&] { kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table)); });
    TfrmTable *w = bench.open(schemaName, QStringLiteral("late key"), omData);
    QVERIFY(w);
    // The reference is used again after the reload, so the test depends on the frame keeping its
    // query object and only opening it anew.
    TkxQuery &q = *kxtest::child<TfraData>(w, "fraData")->Query();
    // Idle alone is not enough, because the frame may not have started yet; the query must also be
    // open.
    QTRY_VERIFY_WITH_TIMEOUT(!kxtest::child<TfraData>(w, "fraData")->Busy() && q.Active(), 30000);
    QVERIFY(!q.CanModify());
    kxtest::execAsSuper(QStringLiteral("ALTER TABLE %1 ADD PRIMARY KEY (id)").arg(table));
    w->Reload();
    QVERIFY(kxtest::waitDefined(w, 60000));
    QTRY_VERIFY_WITH_TIMEOUT(!kxtest::child<TfraData>(w, "fraData")->Busy() && q.Active(), 30000);
    // Prints the query's own reason for being read-only when the check fails.
    QVERIFY2(q.CanModify(), qPrintable(q.ReadOnlyReason()));
}

void TestTableWindow::dataAndPartitionPages()
{
    KX_REQUIRE_DB();
    Workbench bench;
    // Taken before the option is changed, since AppOption is shared with the other tests. The
    // quoting expected at the end needs WhereAutoQuote switched on.
    const kxtest::SavedOptions saved;
    AppOption.WhereAutoQuote = true;
    // The ids 1 and 2 satisfy the check on id, the codes satisfy the one on Note or code, and the
    // table's trigger returns the row unchanged, so both rows are stored.
    kxtest::execAsSuper(QStringLiteral("INSERT INTO %1 (id, code) VALUES (1, 'abc'), (2, 'xyz');"
                                       "GRANT SELECT ON %1 TO %2;")
                            .arg(qualified(ordersName), kxtest::dbParams().user));
    TfrmTable *w = bench.open(schemaName, ordersName, omData);
    QVERIFY(w);
    QCOMPARE(kxtest::child<QTabWidget>(w, "pagObject")->currentWidget(), kxtest::child<QWidget>(w, "tabData"));
    // Opening on the data page reads the rows; the key goes to the frame.
    QTRY_VERIFY_WITH_TIMEOUT(!kxtest::child<TfraData>(w, "fraData")->Busy(), 30000);
    QVERIFY(kxtest::child<TfraData>(w, "fraData")->Query()->Active());
    QCOMPARE(kxtest::child<TfraData>(w, "fraData")->Query()->RecordCount(), 2);
    // The frame receives the key in key order, as FPrimary holds it.
    QCOMPARE(kxtest::child<TfraData>(w, "fraData")->Primary(), (QStringList{"code", "id"}));
    // A condition typed on the page follows its column through the reload
    // that every refresh runs, quoted for a character column.
    TkxStringGrid *where = kxtest::child<TkxStringGrid>(kxtest::child<TkxRelationDataPage>(w, "fraDataPage"), "grdWhere");
    // Cells takes the column first, then the row. Row 3 is code, after Note and id, and column 2
    // takes the condition.
    QCOMPARE(where->Cells(0, 3), QStringLiteral("code"));
    where->setCells(2, 3, QStringLiteral("abc"));
    w->Reload();
    QVERIFY(kxtest::waitDefined(w, 60000));
    QTRY_VERIFY_WITH_TIMEOUT(!kxtest::child<TfraData>(w, "fraData")->Busy(), 30000);
    // The typed abc has become 'abc' in the cell, and of the codes abc and xyz only one matches,
    // so one row is left.
    QCOMPARE(where->Cells(2, 3), QStringLiteral("'abc'"));
    QCOMPARE(kxtest::child<TfraData>(w, "fraData")->Query()->RecordCount(), 1);

    // The partition page loads the family of the window's table.
    TfrmTable *parted = bench.open(schemaName, QStringLiteral("parted"));
    QVERIFY(parted);
    kxtest::child<QTabWidget>(parted, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(parted, "tabPartition"));
    QVERIFY(kxtest::waitDefined(parted, 60000));
    // The page has loads of its own that may still run after the window's definition is there, so
    // they are waited for separately.
    QTRY_VERIFY_WITH_TIMEOUT(!kxtest::LoadsRunning(kxtest::child<TfraPartition>(parted, "fraPartition")), 30000);
    QVERIFY(kxtest::child<TkxTreeView>(kxtest::child<TfraPartition>(parted, "fraPartition"), "lstTables")->TopCount() > 0);
    QVERIFY(bench.presenter.messages.isEmpty());
}

void TestTableWindow::defaultTexts_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("generated");
    QTest::addColumn<QString>("cell");
    // Blanks around the expression are cut off.
    QTest::newRow("plain") << " now() " << "" << "" << "now()";
    // A bare NULL means the same as no default and gives an empty cell. The next row is a text
    // constant that merely contains the word and must be kept.
    QTest::newRow("NULL") << "NULL" << "" << "" << "";
    QTest::newRow("null text") << "'NULL'::text" << "" << "" << "'NULL'::text";
    QTest::newRow("always") << "" << "a" << "" << "GENERATED ALWAYS AS IDENTITY";
    QTest::newRow("by default") << "" << "d" << "" << "GENERATED BY DEFAULT AS IDENTITY";
    // The expression already stands in one pair of parentheses, so no second pair is added. The
    // same text is passed as the default too, and the generated form must win over it.
    QTest::newRow("generated wrapped") << "(a + 1)" << "" << "(a + 1)" << "GENERATED ALWAYS AS (a + 1) STORED";
    // Starts and ends with a parenthesis, but the first one closes after a. Looking at the two end
    // characters alone would leave out the outer pair that the syntax needs.
    QTest::newRow("generated two groups") << "(a) + (b)" << "" << "(a) + (b)"
                                          << "GENERATED ALWAYS AS ((a) + (b)) STORED";
    // The parenthesis in the literal '(' must not be counted. Counting it gives two opening and
    // one closing, and the text would wrongly seem to need another pair.
    QTest::newRow("generated paren in text") << "('(' || a)" << "" << "('(' || a)"
                                             << "GENERATED ALWAYS AS ('(' || a) STORED";
}

void TestTableWindow::defaultTexts()
{
    QFETCH(QString, expr);
    QFETCH(QString, identity);
    QFETCH(QString, generated);
    // A plain function of its three texts, so the rules for the default cell are checked without a
    // window or a server.
    QTEST(tabledef::ColumnDefaultText(expr, identity, generated), "cell");
}

// Creates the application object that widgets need and runs the slots. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestTableWindow)
#include "tst_tablewindow.moc"
