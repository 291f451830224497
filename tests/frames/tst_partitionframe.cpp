// Inheritance page: the trees of a table alone, of a family with two parents,
// of a chain deeper than the level limit and of declarative partitions; the
// object list of a table (primary key first whatever its name, backing
// indexes absent, keys in key order, trigger functions in their own schema);
// and the commands: drop statements with names that need quoting, dropping a
// trigger function by its argument types, the new inheriting table, opening
// and new windows, and the enable rules.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "browser/objectopener.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "support/loadwait.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/frapartition.h"
#include "frames/framehost.h"
#include "frames/frminherittable.h"
#include "frames/partitionfamily.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/openrecorder.h"
#include "support/windowscalar.h"
#include "support/savedoptions.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

// The space, the capitals and the embedded double quotes force quoting wherever these names enter
// SQL. QuoteName has to turn the second one into "tst_pf ""fn""", so code that pastes a raw name
// fails at once.
const QString schemaName = QStringLiteral("tst_pf Sch");
const QString fnSchema = QStringLiteral("tst_pf \"fn\"");

// One helper feeds the fixture SQL, the to_regclass parameters and the expected node texts and
// label captions, so a table's text on the page is held to the same quoting as the SQL that
// reaches it.
QString qualified(const QString &name)
{
    return kxtest::qualifiedName(schemaName, name);
}

// Tests that need UseLowerName off must clear it after an object of this type exists, because the
// constructor sets it to true.
struct PartitionOptionScope : kxtest::SavedOptions
{
    PartitionOptionScope() { AppOption.UseLowerName = true; }
};

// Private settings, the presenter and the page's options, under the window
// fixture.
struct PartitionSession : kxtest::WindowSession, PartitionOptionScope
{
};

// Passing otTable makes the host open the page as that of a table, the one object type these tests
// load.
struct PartitionHost : kxtest::FrameHost<TfraPartition>
{
    explicit PartitionHost(QWidget *owner) : FrameHost(owner, otTable) {}
    // The frame's trees, by the names its form gives them.
    TkxTreeView *tables() const { return kxtest::child<TkxTreeView>(frame, "lstTables"); }
    TkxTreeView *constraints() const { return kxtest::child<TkxTreeView>(frame, "lstConst"); }
};

// The tree as indented lines: "name" for a table (the own table marked "*"),
// "name | sub-items" for objects.
void outline(const TkxTreeNode *node, int depth, bool subItems, QStringList &out)
{
    // A category heading has only its text to show. An object is listed by its bare Name, which
    // keeps the schema out of the expected lines even though a table node's text is schema
    // qualified.
    const TkxPartitionNode data = TfraPartition::NodeData(node);
    QString line = QString(depth * 2, QLatin1Char(' ')) + (data.Category ? node->Text() : data.Name);
    if (subItems) {
        // This is a copy, so removing the OID leaves the node itself untouched. The empty check is
        // needed because removeFirst() must not be called on an empty list.
        QStringList items = node->SubItems();
        if (!items.isEmpty())
            items.removeFirst(); // the OID varies
        // Empty columns stay visible: a heading with two blank items after its OID gives
        // "CONSTRAINT |  | ", which is why the expected lists carry trailing separators.
        line += QStringLiteral(" | ") + items.join(QStringLiteral(" | "));
    }
    // The node's line goes out before those of its children, so the list reads top down as the
    // tree does on screen.
    out << line;
    for (int i = 0; i < node->Count(); ++i)
        outline(node->Item(i), depth + 1, subItems, out);
}

// Walks the top nodes in order, as a family with two roots has two trees. Without subItems the
// result holds names and indentation only, for checks of shape or line count.
QStringList outline(const TkxTreeView *tree, bool subItems = false)
{
    QStringList out;
    for (int i = 0; i < tree->TopCount(); ++i)
        outline(tree->TopItem(i), 0, subItems, out);
    return out;
}

// Fixture objects owned by the ordinary role, which the frame's connection uses.
void execAsUser(const QString &sql)
{
    // SET ROLE goes in the same batch as the statements, so what they create belongs to the
    // ordinary role, which can then drop it through the page. The SQL is appended after arg() has
    // run, so a percent sign in it is not taken for a placeholder.
    kxtest::execAsSuper(QStringLiteral("SET ROLE %1;").arg(QuoteName(kxtest::dbParams().user)) + sql);
}

using kxtest::wholeNumber;

// Returns the first match in AllNodes() order, so a table shown twice, such as c12 below both
// parents, yields its upper node. A negative kind accepts any kind; passing one separates objects
// that share a name. The result is null when nothing matches.
TkxTreeNode *findNode(TkxTreeView *tree, const QString &name, int kind = -1)
{
    for (TkxTreeNode *node : tree->AllNodes()) {
        const TkxPartitionNode data = TfraPartition::NodeData(node);
        // Headings are matched by their text and carry a Kind too, so "TRIGGER" with otTrigger
        // finds the heading of the trigger list.
        if ((data.Name == name || (data.Category && node->Text() == name)) && (kind < 0 || data.Kind == kind))
            return node;
    }
    return nullptr;
}

// Lets events run until the page's load or command has ended.
bool settled(TfraPartition *frame)
{
    // Page commands return before their statements have finished, so tests call this after each
    // load, table selection or command and before they read the trees.
    return kxtest::WaitWhile([frame] { return kxtest::LoadsRunning(frame); });
}

} // namespace

// Qt Test runs the private slots in the order declared here, with initTestCase() first and
// cleanupTestCase() last, and feeds each name from its _data twin where there is one. The database
// tests share one set of tables, so a test that adds a table to a shared family has to remove it
// again.
class TestPartitionFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void treeShape_data();
    void treeShape();
    void dropStatements_data();
    void dropStatements();
    void inheritStatement();
    void familyTrees_data();
    void familyTrees();
    void chainDeeperThanLimit();
    void objectList();
    void missingTable();
    void dropCommands();
    void dropTriggerFunction();
    void newInheritingTable();
    void openAndNewWindows();
    void loadWithoutWaiting();
};

void TestPartitionFrame::initTestCase()
{
    // Done ahead of the database check because the tests that need no database run in this process
    // as well.
    qRegisterMetaType<TkxPartitionNode>();
    if (!kxtest::haveDatabase())
        return;
    // Builds chain0 to chain69, each table the only child of the one before. Opened on chain69,
    // the family is 69 levels deep, five more than the page shows.
    QString chain = QStringLiteral("CREATE TABLE %1 (a int);").arg(qualified(QStringLiteral("chain0")));
    for (int i = 1; i < 70; ++i)
        chain += QStringLiteral("CREATE TABLE %1 () INHERITS (%2);")
                     .arg(qualified(QStringLiteral("chain%1").arg(i)), qualified(QStringLiteral("chain%1").arg(i - 1)));
    // The schemas are dropped first because a run that was aborted never reached the cleanup. The
    // grants let the ordinary role create its tables and functions in schemas that the superuser
    // owns.
    kxtest::execAsSuper(
        QStringLiteral(
            "DROP SCHEMA IF EXISTS %1 CASCADE; DROP SCHEMA IF EXISTS %2 CASCADE; CREATE SCHEMA %1; CREATE SCHEMA %2;"
            "GRANT ALL ON SCHEMA %1 TO %3; GRANT ALL ON SCHEMA %2 TO %3;")
            .arg(QuoteName(schemaName), QuoteName(fnSchema), kxtest::dbParams().user));
    // The search path sends the unqualified names into the table schema, while the trigger
    // function is placed in the other schema by its full name. Order matters: parents come before
    // children and the function before its trigger. The chain is appended after arg(), as its
    // names are already complete.
    execAsUser(
        QStringLiteral(
            "SET search_path = %1;"
            "CREATE TABLE solo (a int);"
            // Two parents: c12 under p1 (whose root is top1) and under p2.
            "CREATE TABLE top1 (a int); CREATE TABLE p1 () INHERITS (top1); CREATE TABLE \"P 2\" (b int);"
            "CREATE TABLE c12 () INHERITS (p1, \"P 2\"); CREATE TABLE g () INHERITS (c12);"
            // Declarative partitions, one of them partitioned again.
            "CREATE TABLE \"Meas\" (d date, v int) PARTITION BY RANGE (d);"
            "CREATE TABLE m1 PARTITION OF \"Meas\" FOR VALUES FROM ('2020-01-01') TO ('2021-01-01');"
            "CREATE TABLE m2 PARTITION OF \"Meas\" FOR VALUES FROM ('2021-01-01') TO ('2022-01-01') "
            "PARTITION BY RANGE (v);"
            "CREATE TABLE m2a PARTITION OF m2 FOR VALUES FROM (0) TO (10);"
            // Objects of one table.
            "CREATE TABLE \"Obj \"\"T\"\"\" (a int, b int, \"C c\" text, CONSTRAINT zz_pk PRIMARY KEY (a),"
            " CONSTRAINT a_chk CHECK (b > 0), CONSTRAINT \"U 1\" UNIQUE (\"C c\"),"
            " CONSTRAINT ex EXCLUDE USING btree (b WITH =));"
            "CREATE UNIQUE INDEX uidx ON \"Obj \"\"T\"\"\" (b, a);"
            "CREATE INDEX expr_idx ON \"Obj \"\"T\"\"\" (lower(\"C c\"));"
            "CREATE INDEX mixed_idx ON \"Obj \"\"T\"\"\" (\"C c\", (b + 1));"
            "CREATE FUNCTION %2.\"Fn \"\"x\"\"\"() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
            "CREATE TRIGGER \"Trg 1\" BEFORE INSERT ON \"Obj \"\"T\"\"\" FOR EACH ROW EXECUTE FUNCTION %2.\"Fn \"\"x\"\"\"();"
            "CREATE TABLE \"Child\" () INHERITS (\"Obj \"\"T\"\"\");")
            .arg(QuoteName(schemaName), QuoteName(fnSchema))
        + chain);
}

void TestPartitionFrame::cleanupTestCase()
{
    // CASCADE also takes the tables and functions that single tests created and left behind.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; DROP SCHEMA IF EXISTS %2 CASCADE;")
                                .arg(QuoteName(schemaName), QuoteName(fnSchema)));
}

void TestPartitionFrame::treeShape_data()
{
    // Edges as "child<parent" (parents in inhseqno order), start, expected
    // nodes as "oid@level".
    QTest::addColumn<QStringList>("edges");
    QTest::addColumn<int>("start");
    QTest::addColumn<QStringList>("expected");
    // A table without edges is its own root, so the tree is never empty for an existing start.
    QTest::newRow("alone") << QStringList() << 5 << QStringList{"5@0"};
    // Starting at 30, the climb reaches 1. The children then come out as 20 and 30 although the
    // edges name 30 first, and 21 follows its parent 20 before 30 is reached.
    QTest::newRow("children in OID order, grandchildren depth first")
        << QStringList{"30<1", "20<1", "21<20"} << 30 << QStringList{"1@0", "20@1", "21@2", "30@1"};
    // The walk starts at the leaf: 3 leads to 2 and 2 to 1, so the root is 1 and the start ends up
    // at level 2.
    QTest::newRow("climbs by the first parent")
        << QStringList{"3<2", "2<1"} << 3 << QStringList{"1@0", "2@1", "3@2"};
    // From 11 the climb goes to 10 and, by its first parent, to 1. The second parent 7 has the
    // root 6, which opens another tree in which 10 and 11 appear again, now one level deeper.
    QTest::newRow("second parent's root becomes a second tree")
        << QStringList{"10<1", "10<7", "7<6", "11<10"} << 11
        << QStringList{"1@0", "10@1", "11@2", "6@0", "7@1", "10@2", "11@3"};
    // Here the start is itself the root, and the second parent 9 comes to light only on the way
    // down, at 3. It still gets a tree of its own after the first.
    QTest::newRow("further parent found below the start")
        << QStringList{"2<1", "3<2", "3<9"} << 1 << QStringList{"1@0", "2@1", "3@2", "9@0", "3@1"};
}

void TestPartitionFrame::treeShape()
{
    QFETCH(QStringList, edges);
    QFETCH(int, start);
    QList<TPartitionEdge> list;
    // Counts the parents met so far for each child, starting from zero on first use. For "10<1",
    // "10<7" the edges get the numbers 1 and 2, so the order in the row decides which parent is
    // the first.
    QHash<quint32, int> seq;
    for (const QString &edge : edges) {
        const quint32 child = edge.section(QLatin1Char('<'), 0, 0).toUInt();
        list.append({child, edge.section(QLatin1Char('<'), 1, 1).toUInt(), ++seq[child]});
    }
    QStringList nodes;
    for (const TPartitionTreeNode &node : BuildPartitionTree(quint32(start), list))
        nodes << QStringLiteral("%1@%2").arg(node.Oid).arg(node.Level);
    // Compares the whole list, so order, levels and repeated nodes all count.
    QTEST(nodes, "expected");
}

void TestPartitionFrame::dropStatements_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("cascade");
    QTest::addColumn<QString>("expected");
    // The embedded quotes must come out doubled, as "My ""S""" in the statement.
    const QString s = QStringLiteral("My \"S\"");
    // A plain lower-case name such as t stays bare, while the schema beside it is quoted; each
    // part is decided by itself.
    QTest::newRow("table") << int(otTable) << s << "t" << "" << false << "DROP TABLE \"My \"\"S\"\"\".t";
    QTest::newRow("table named like a quoted name")
        << int(otTable) << "s" << "\"x\"" << "" << true << "DROP TABLE s.\"\"\"x\"\"\" CASCADE";
    // The node has a table, but DROP INDEX takes just the index with its schema, so the table must
    // not show up in the statement.
    QTest::newRow("index") << int(otIndex) << "s" << "Ix" << "t" << false << "DROP INDEX s.\"Ix\"";
    // "select" is lower case but a reserved word, so it needs quotes all the same. The trigger's
    // own name takes no schema; that goes to the table after ON.
    QTest::newRow("trigger") << int(otTrigger) << s << "select" << "T 1" << true
                             << "DROP TRIGGER \"select\" ON \"My \"\"S\"\"\".\"T 1\" CASCADE";
    // The semicolon has to stay inside the quotes, or it would end the statement early.
    QTest::newRow("constraint") << int(otConstraint) << "s" << "c;x" << "t" << false
                                << "ALTER TABLE s.t DROP CONSTRAINT \"c;x\"";
    // The argument types arrive as finished text and go between the parentheses unchanged; quoting
    // them again would break a list such as integer, "My Type".
    QTest::newRow("function") << int(otFunction) << "f s" << "fn" << "t" << false
                              << "DROP FUNCTION \"f s\".fn(integer, \"My Type\")";
    // A kind with no drop statement on this page gives an empty string rather than half a
    // statement.
    QTest::newRow("category-less kind") << int(otView) << "s" << "v" << "" << false << "";
}

void TestPartitionFrame::dropStatements()
{
    QFETCH(int, kind);
    QFETCH(QString, schema);
    QFETCH(QString, name);
    QFETCH(QString, table);
    QFETCH(bool, cascade);
    PartitionOptionScope options;
    // The expected texts hold for this setting, so it is cleared after the scope object above has
    // set it.
    AppOption.UseLowerName = false;
    TkxPartitionNode node;
    node.Kind = kind;
    node.Schema = schema;
    node.Name = name;
    node.Table = table;
    // The argument types are passed for all rows, yet they may appear only in the function's
    // statement.
    QTEST(PartitionDropSQL(node, cascade, QStringLiteral("integer, \"My Type\"")), "expected");
}

void TestPartitionFrame::inheritStatement()
{
    PartitionOptionScope options;
    AppOption.UseLowerName = false;
    // LIKE with INCLUDING ALL brings over what plain inheritance leaves out, such as indexes and
    // keys, and INHERITS makes the link. PostgreSQL merges the columns that both clauses supply.
    QCOMPARE(PartitionInheritSQL(QStringLiteral("s"), QStringLiteral("Sales_"), QStringLiteral("s"), QStringLiteral("Sales")),
             QStringLiteral("CREATE TABLE s.\"Sales_\" (LIKE s.\"Sales\" INCLUDING ALL) INHERITS (s.\"Sales\")"));
    // The two lists run in parallel, one entry per index column. An empty name means the column is
    // an expression, taken as it stands; names are quoted where needed. So b, an expression and A
    // give b,(b + 1),"A".
    QCOMPARE(TfraPartition::prcGetIndexCols({QStringLiteral("b"), QString(), QStringLiteral("A")},
                                            {QString(), QStringLiteral("(b + 1)"), QString()}),
             QStringLiteral("b,(b + 1),\"A\""));
}

void TestPartitionFrame::familyTrees_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("alone") << "solo" << QStringList{"solo*"};
    // The first parent's root comes first. The own table hangs below both parents and is therefore
    // marked twice, with its child g repeated below each.
    QTest::newRow("two parents, opened on the child")
        << "c12" << QStringList{"top1", "  p1", "    c12*", "      g", "P 2", "  c12*", "    g"};
    // The start has no parent, so its own tree leads. The tree of top1 follows because c12, found
    // below the start, has p1 as its other parent.
    QTest::newRow("two parents, opened on the second parent")
        << "P 2" << QStringList{"P 2*", "  c12", "    g", "top1", "  p1", "    c12", "      g"};
    // Opened at the bottom, the page climbs two levels to Meas and then shows the whole family,
    // including the sibling m1 that is not on the path.
    QTest::newRow("declarative partitions")
        << "m2a" << QStringList{"Meas", "  m1", "  m2", "    m2a*"};
}

void TestPartitionFrame::familyTrees()
{
    QFETCH(QString, table);
    QFETCH(QStringList, expected);
    KX_REQUIRE_DB();
    kxtest::WindowFixture<PartitionSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    PartitionHost host(conn);
    host.frame->prcShowData(schemaName, table);
    QVERIFY(settled(host.frame));
    // Checks each node against the database while it builds the list, so it serves for the full
    // load and for the tree built alone.
    const auto shownTree = [&] {
        QStringList tree;
        for (TkxTreeNode *node : host.tables()->AllNodes()) {
            const TkxPartitionNode data = TfraPartition::NodeData(node);
            // QCOMPARE leaves its function with a bare return, which would not compile in a lambda
            // that returns a list. This inner lambda returns nothing, so a failure ends the checks
            // of one node and the list is still completed.
            [&] {
                QCOMPARE(node->Text(), qualified(data.Name));
                QCOMPARE(node->SubItems().value(0), QString::number(data.Oid));
                // The OID is unsigned and 32 bits wide, so both sides are widened to 64 bits to
                // compare large values correctly.
                QCOMPARE(qint64(data.Oid), wholeNumber(conn, QStringLiteral("SELECT CAST(:T AS regclass)::oid::int8"),
                                                       {qualified(data.Name)}));
            }();
            tree << QString(node->Level() * 2, QLatin1Char(' ')) + data.Name
                        + (data.Name == table ? QStringLiteral("*") : QString());
        }
        return tree;
    };
    QCOMPARE(shownTree(), expected);
    // The own table is selected and its objects are shown.
    QCOMPARE(TfraPartition::NodeData(host.tables()->Selected()).Name, table);
    QCOMPARE(kxtest::child<QLabel>(host.frame, "lblSelTable")->text(), qualified(table));
    QVERIFY(!kxtest::child<QAction>(host.frame, "actDeleteTable")->isEnabled());
    QVERIFY(kxtest::child<QAction>(host.frame, "actOpenTable")->isEnabled());
    // The table tree alone, built again the same way.
    host.tables()->Clear();
    // With the tree cleared beforehand, the nodes compared below can come only from this call.
    host.frame->prcShowTables(schemaName, table);
    QVERIFY(settled(host.frame));
    QCOMPARE(shownTree(), expected);
}

void TestPartitionFrame::chainDeeperThanLimit()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<PartitionSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    PartitionHost host(conn);
    int statements = 0;
    // The hook is static and this lambda holds a reference to a local counter, so it must be reset
    // before the test returns; a later statement would otherwise write to a dead variable.
    TfraPartition::OnStatement = [&](const QString &) { ++statements; };
    host.frame->prcShowData(schemaName, QStringLiteral("chain69"));
    QVERIFY(settled(host.frame));
    TfraPartition::OnStatement = nullptr;
    const QList<TkxTreeNode *> nodes = host.tables()->AllNodes();
    // Levels 0 to 64 make 65 nodes, chain0 to chain64. The climb from chain69 still has to reach
    // chain0, so the limit cuts the lower end of the tree and not its root.
    QCOMPARE(nodes.size(), 65);
    QCOMPARE(nodes.first()->Text(), qualified(QStringLiteral("chain0")));
    QCOMPARE(nodes.last()->Level(), 64);
    QCOMPARE(TfraPartition::NodeData(nodes.last()).Name, QStringLiteral("chain64"));
    // The own table lies beyond the limit; its objects are still listed.
    QCOMPARE(kxtest::child<QLabel>(host.frame, "lblSelTable")->text(), qualified(QStringLiteral("chain69")));
    // No node stands for chain69, so its OID cannot come from the tree and the selected table has
    // to be kept apart from it.
    QVERIFY(host.frame->SelectedTable().HasOid);
    // A fixed number of statements whatever the family's size: the table, the
    // family, the figures, then the three object lists.
    QCOMPARE(statements, 6);
}

void TestPartitionFrame::objectList()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<PartitionSession> fixture(kxtest::MainWindow::Hidden);
    // Set once the fixture exists, as the session's option scope has just turned it on.
    AppOption.UseLowerName = false;
    TfrmObject *conn = fixture.logon();
    PartitionHost host(conn);
    const QString obj = QStringLiteral("Obj \"T\"");
    host.frame->prcShowData(schemaName, obj);
    QVERIFY(settled(host.frame));
    QCOMPARE(outline(host.constraints(), true),
             QStringList({"CONSTRAINT |  | ",
                          "  zz_pk | PRIMARY KEY | (a)",
                          "  U 1 | UNIQUE | (\"C c\")",
                          "  a_chk | CHECK | (b > 0)",
                          "  ex | EXCLUDE | btree (b WITH =)",
                          "INDEX |  | ",
                          "  expr_idx | NONUNIQUE INDEX | lower(\"C c\")",
                          "  mixed_idx | NONUNIQUE INDEX | \"C c\",(b + 1)",
                          "  uidx | UNIQUE INDEX | b,a",
                          "TRIGGER |  | ",
                          "  Trg 1 | TRIGGER | ",
                          "  Fn \"x\" | T.FUNCTION | "}));
    // The function keeps its own schema; the others the table's.
    const TkxPartitionNode fn = TfraPartition::NodeData(findNode(host.constraints(), QStringLiteral("Fn \"x\"")));
    // Dropping or opening the function relies on this schema; with the table's schema in its place
    // the statement would name a function that does not exist.
    QCOMPARE(fn.Schema, fnSchema);
    // The cast to regprocedure needs a full signature, so the quoted name is followed by an empty
    // argument list.
    QCOMPARE(qint64(fn.Oid), wholeNumber(conn, QStringLiteral("SELECT CAST(:F AS regprocedure)::oid::int8"),
                                    {QuoteName(fnSchema) + QStringLiteral(".\"Fn \"\"x\"\"\"()")}));
    // The table's figures: key, four constraints, three indexes of its own,
    // one trigger, the database's default tablespace.
    TkxTreeNode *own = findNode(host.tables(), obj, otTable);
    // Stops here when the node is missing, since the next line reads through the pointer.
    QVERIFY(own);
    QStringList figures = own->SubItems();
    figures.removeFirst();
    // The four constraints are zz_pk, U 1, a_chk and ex. The three indexes are expr_idx, mixed_idx
    // and uidx; those behind the key, the unique and the exclusion constraint are not counted.
    QCOMPARE(figures, QStringList({"○", "4", "3", "1", "pg_default"}));
    TkxTreeNode *child = findNode(host.tables(), QStringLiteral("Child"), otTable);
    QVERIFY(child);
    figures = child->SubItems();
    figures.removeFirst();
    // PostgreSQL passes check constraints on to a child but not keys, unique or exclusion
    // constraints, indexes or triggers, so a_chk is all that is left to count.
    QCOMPARE(figures, QStringList({"－", "1", "0", "0", "pg_default"}));
    // Selecting the child lists its objects (the inherited check only).
    host.tables()->setSelected(child);
    QVERIFY(settled(host.frame));
    QCOMPARE(kxtest::child<QLabel>(host.frame, "lblSelTable")->text(), qualified(QStringLiteral("Child")));
    // Three headings and a_chk: the headings stay when their lists are empty.
    QCOMPARE(outline(host.constraints()).size(), 4);
    QVERIFY(kxtest::child<QAction>(host.frame, "actDeleteTable")->isEnabled());
}

void TestPartitionFrame::missingTable()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<PartitionSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    PartitionHost host(conn);
    // Fills the tree first, so that the empty tree at the end shows that the failed lookup cleared
    // it.
    host.frame->prcShowData(schemaName, QStringLiteral("solo"));
    QVERIFY(settled(host.frame));
    host.frame->prcShowData(schemaName, QStringLiteral("no such"));
    QVERIFY(settled(host.frame));
    QCOMPARE(host.tables()->TopCount(), 0);
}

void TestPartitionFrame::dropCommands()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<PartitionSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // These tables belong to this test alone, as it drops one of them. Both names need quotes, one
    // for its space and capitals, the other for its space only.
    execAsUser(QStringLiteral("CREATE TABLE %1 (a int CONSTRAINT \"K k\" CHECK (a > 0));"
                                      "CREATE TABLE %2 () INHERITS (%1);")
                           .arg(qualified(QStringLiteral("Drop P")), qualified(QStringLiteral("drop c"))));
    PartitionHost host(conn);
    host.frame->prcShowData(schemaName, QStringLiteral("Drop P"));
    QVERIFY(settled(host.frame));
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);

    // No: nothing dropped, the page still reloaded.
    int statements = 0;
    TfraPartition::OnStatement = [&](const QString &) { ++statements; };
    host.tables()->setSelected(findNode(host.tables(), QStringLiteral("drop c")));
    QVERIFY(settled(host.frame));
    // The answer is queued before the command because the question comes up while the command
    // runs.
    presenter.answer(IDNO);
    host.frame->actDeleteTableExecute();
    QVERIFY(settled(host.frame));
    TfraPartition::OnStatement = nullptr;
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages[0].text, QStringLiteral("オブジェクトを削除しますか？"));
    QCOMPARE(presenter.messages[0].flags, 292);
    QCOMPARE(presenter.messages[0].checkCaptions, QStringList{QStringLiteral("CASCADE オプション")});
    // CASCADE starts unticked, so dependent objects go only when the user asks for it.
    QCOMPARE(presenter.messages[0].checkStates, QList<bool>{false});
    // A reload reads at least the table, the family and the figures. This is a lower bound, while
    // the node count below shows that the child is still there.
    QVERIFY(statements >= 3);
    QCOMPARE(host.tables()->AllNodes().size(), 2);

    // The constraint (inherited by the child, so CASCADE), then the child.
    host.constraints()->setSelected(findNode(host.constraints(), QStringLiteral("K k"), otConstraint));
    QVERIFY(kxtest::child<QAction>(host.frame, "actDeleteConst")->isEnabled());
    // The second argument ticks the CASCADE box; the first answers the question itself.
    presenter.answer(IDYES, {true});
    host.frame->actDeleteConstExecute();
    QVERIFY(settled(host.frame));
    // Counting by schema covers parent and child at once, so zero means that the inherited copy is
    // gone too.
    QCOMPARE(wholeNumber(conn, QStringLiteral("SELECT count(*) FROM pg_constraint WHERE conname = 'K k' "
                                         "AND connamespace = CAST(:S AS regnamespace)"),
                    {QuoteName(schemaName)}),
             0);
    host.tables()->setSelected(findNode(host.tables(), QStringLiteral("drop c")));
    QVERIFY(settled(host.frame));
    presenter.answer(IDYES);
    host.frame->actDeleteTableExecute();
    QVERIFY(settled(host.frame));
    // to_regclass gives null for a missing table, so the count is 0, whereas a cast to regclass
    // would raise an error.
    QCOMPARE(wholeNumber(conn, QStringLiteral("SELECT count(*) FROM pg_class WHERE oid = to_regclass(:T)"),
                    {qualified(QStringLiteral("drop c"))}),
             0);
    QCOMPARE(host.tables()->AllNodes().size(), 1);
    // The own table cannot be dropped from the page.
    host.tables()->setSelected(host.tables()->TopItem(0));
    QVERIFY(settled(host.frame));
    QVERIFY(!kxtest::child<QAction>(host.frame, "actDeleteTable")->isEnabled());
    // Called directly, the command bypasses the disabled action, so it must refuse by itself. The
    // message count stays at the three questions asked so far.
    host.frame->actDeleteTableExecute();
    QVERIFY(settled(host.frame));
    QCOMPARE(presenter.messages.size(), 3);
    // A category node is no object.
    host.constraints()->setSelected(host.constraints()->TopItem(0));
    // Headings allow creating an object of their kind, but there is nothing on them to drop.
    QVERIFY(!kxtest::child<QAction>(host.frame, "actDeleteConst")->isEnabled());
    QVERIFY(kxtest::child<QAction>(host.frame, "actNewConst")->isEnabled());
}

void TestPartitionFrame::dropTriggerFunction()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<PartitionSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // An overloaded name: only the trigger's own function (no arguments) goes.
    execAsUser(
        QStringLiteral("CREATE TABLE %1 (a int);"
                       "CREATE FUNCTION %2.\"Tf\"() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
                       "CREATE FUNCTION %2.\"Tf\"(x integer) RETURNS int LANGUAGE sql AS 'SELECT 1';"
                       "CREATE TRIGGER t BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION %2.\"Tf\"();")
            .arg(qualified(QStringLiteral("trg_t")), QuoteName(fnSchema)));
    PartitionHost host(conn);
    host.frame->prcShowData(schemaName, QStringLiteral("trg_t"));
    QVERIFY(settled(host.frame));
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    host.constraints()->setSelected(findNode(host.constraints(), QStringLiteral("Tf"), otFunction));
    // The trigger depends on the function, so PostgreSQL would refuse the drop without CASCADE.
    presenter.answer(IDYES, {true});
    host.frame->actDeleteConstExecute();
    QVERIFY(settled(host.frame));
    // The one left is Tf(integer). It survives because the statement names the function with its
    // empty argument list.
    QCOMPARE(wholeNumber(conn, QStringLiteral("SELECT count(*) FROM pg_proc WHERE proname = 'Tf' "
                                         "AND pronamespace = CAST(:S AS regnamespace)"),
                    {QuoteName(fnSchema)}),
             1);
    // The trigger went along with its function through CASCADE.
    QCOMPARE(wholeNumber(conn, QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass(:T)"),
                    {qualified(QStringLiteral("trg_t"))}),
             0);
    QVERIFY(!findNode(host.constraints(), QStringLiteral("Tf")));
}

void TestPartitionFrame::newInheritingTable()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<PartitionSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    PartitionHost host(conn);
    host.frame->prcShowData(schemaName, QStringLiteral("c12"));
    QVERIFY(settled(host.frame));
    // From a table of the tree other than the window's own.
    TkxTreeNode *p1 = findNode(host.tables(), QStringLiteral("p1"));
    host.tables()->setSelected(p1);
    QVERIFY(settled(host.frame));
    // The values are carried out of the dialog and compared later, because QCOMPARE cannot return
    // from a lambda that has to yield an int.
    QString proposedSchema, proposedName;
    bool schemaListed = false;
    {
        // Takes the place of showing the dialog: it reads the proposals, types a name and returns
        // the result a user's button would give. The block limits it to this one command.
        TkxModalRunnerScope runner([&](QDialog &dialog) {
            // The cast is unchecked, so the command run in this block must open no other kind of
            // dialog.
            auto &form = static_cast<TfrmInheritTable &>(dialog);
            proposedSchema = kxtest::child<QComboBox>(&form, "cmbSchema")->currentText();
            proposedName = kxtest::child<QLineEdit>(&form, "txtTable")->text();
            // The system catalog is offered as a target schema, but the toast schema is left out.
            schemaListed = kxtest::child<QComboBox>(&form, "cmbSchema")->findText(QStringLiteral("pg_catalog")) >= 0
                           && kxtest::child<QComboBox>(&form, "cmbSchema")->findText(QStringLiteral("pg_toast")) < 0;
            kxtest::child<QLineEdit>(&form, "txtTable")->setText(QStringLiteral("New \"p1\""));
            return int(QDialog::Accepted);
        });
        host.frame->actNewTableExecute();
        // Waiting inside the block keeps the runner in place for as long as the command is going
        // on.
        QVERIFY(settled(host.frame));
    }
    QCOMPARE(proposedSchema, schemaName);
    QCOMPARE(proposedName, QStringLiteral("p1_"));
    QVERIFY(schemaListed);
    QCOMPARE(wholeNumber(conn, QStringLiteral("SELECT count(*) FROM pg_inherits WHERE inhrelid = to_regclass(:C) "
                                         "AND inhparent = to_regclass(:P)"),
                    {qualified(QStringLiteral("New \"p1\"")), qualified(QStringLiteral("p1"))}),
             1);
    // Reloaded for the own table: the new table is a second child of p1.
    QVERIFY(findNode(host.tables(), QStringLiteral("New \"p1\"")));
    // Although the command started from p1, the reload goes back to the window's own table.
    QCOMPARE(TfraPartition::NodeData(host.tables()->Selected()).Name, QStringLiteral("c12"));
    // Cancel creates nothing.
    host.tables()->setSelected(findNode(host.tables(), QStringLiteral("p1")));
    QVERIFY(settled(host.frame));
    int statements = 0;
    TfraPartition::OnStatement = [&](const QString &) { ++statements; };
    {
        TkxModalRunnerScope runner([](QDialog &) { return int(QDialog::Rejected); });
        host.frame->actNewTableExecute();
        QVERIFY(settled(host.frame));
    }
    TfraPartition::OnStatement = nullptr;
    // One statement means that neither a CREATE TABLE nor a reload followed the cancelled dialog.
    QCOMPARE(statements, 1); // the schema list only
    // Takes the extra child out again, so that the shared family below top1 is as the fixture
    // built it.
    execAsUser(QStringLiteral("DROP TABLE %1").arg(qualified(QStringLiteral("New \"p1\""))));
}

void TestPartitionFrame::openAndNewWindows()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<PartitionSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    QList<TObjectWindowArgs> opened;
    // Requests for these window kinds land in the list, so the checks below look at the arguments
    // passed and not at real windows.
    const kxtest::OpenRecorder recorder(opened, {TObjectWindowKind::Table, TObjectWindowKind::Index,
                                                 TObjectWindowKind::Source, TObjectWindowKind::Trigger,
                                                 TObjectWindowKind::Constraint});
    PartitionHost host(conn);
    const QString obj = QStringLiteral("Obj \"T\"");
    host.frame->prcShowData(schemaName, obj);
    QVERIFY(settled(host.frame));
    // Selects a node, waits for what the selection loads, then runs the given command. The list is
    // cleared first, so each result holds the windows of one step.
    auto run = [&](const QString &node, int kind, void (TfraPartition::*command)()) {
        opened.clear();
        TkxTreeView *tree = kind == otTable ? host.tables() : host.constraints();
        tree->setSelected(findNode(tree, node, kind));
        if (!settled(host.frame))
            return QStringList{QStringLiteral("still loading")};
        (host.frame->*command)();
        // An OID differs from run to run, so only its presence is noted. An index opened without
        // table or OID reads "46 schema.uidx []".
        QStringList out;
        for (const TObjectWindowArgs &a : opened)
            out << QStringLiteral("%1 %2.%3 [%4]%5")
                       .arg(a.ObjectType)
                       .arg(a.Schema, a.ObjectName, a.TableName, a.OID > 0 ? QStringLiteral(" oid") : QString());
        return out;
    };
    const QString s = schemaName;
    QCOMPARE(run(QStringLiteral("uidx"), otIndex, &TfraPartition::actOpenConstExecute),
             QStringList{QStringLiteral("46 %1.uidx []").arg(s)});
    // A constraint is passed with its table, as its name alone need not be unique within a schema.
    QCOMPARE(run(QStringLiteral("zz_pk"), otConstraint, &TfraPartition::actOpenConstExecute),
             QStringList{QStringLiteral("66 %1.zz_pk [%2]").arg(s, obj)});
    // The function opens from its own schema and with its OID, which settles which of several
    // functions of that name is meant.
    QCOMPARE(run(QStringLiteral("Fn \"x\""), otFunction, &TfraPartition::actOpenConstExecute),
             QStringList{QStringLiteral("52 %1.Fn \"x\" [] oid").arg(fnSchema)});
    // New on the trigger category: a trigger window and a function window.
    QCOMPARE(run(QStringLiteral("TRIGGER"), otTrigger, &TfraPartition::actNewConstExecute),
             QStringList({QStringLiteral("57 %1. [%2]").arg(s, obj), QStringLiteral("52 %1. []").arg(s)}));
    // New on an object works as it does on its heading: the kind and the table are taken over, the
    // name of the selected index is not.
    QCOMPARE(run(QStringLiteral("uidx"), otIndex, &TfraPartition::actNewConstExecute),
             QStringList{QStringLiteral("46 %1. [%2]").arg(s, obj)});
    QCOMPARE(run(QStringLiteral("CONSTRAINT"), otConstraint, &TfraPartition::actNewConstExecute),
             QStringList{QStringLiteral("66 %1. [%2]").arg(s, obj)});
    // A category opens nothing.
    QCOMPARE(run(QStringLiteral("INDEX"), otIndex, &TfraPartition::actOpenConstExecute), QStringList());
    // Selecting another table shows its objects; opening it opens its window.
    QCOMPARE(run(QStringLiteral("Child"), otTable, &TfraPartition::actOpenTableExecute),
             QStringList{QStringLiteral("45 %1.Child []").arg(s)});
}

// Queued behind another window's statement the page's load returns at once,
// the window and a third one take their typing, Escape on the page stops
// only its own load (the trees keep what they showed), and once the session
// is free both trees show what a load on a free session shows.
void TestPartitionFrame::loadWithoutWaiting()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<PartitionSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    const QString obj = QStringLiteral("Obj \"T\"");
    // This page loads while the session is free and serves as the model for the one that has to
    // queue.
    PartitionHost free(conn);
    free.frame->prcShowData(schemaName, obj);
    QVERIFY(settled(free.frame));
    // More than the three headings must be there, or the comparison at the end could pass on two
    // empty lists.
    QVERIFY(outline(free.constraints()).size() > 3);

    PartitionHost host(conn);
    host.frame->prcShowData(schemaName, QStringLiteral("solo"));
    QVERIFY(settled(host.frame));
    // Kept from before the held load, so that the stopped load can be shown to have left both
    // trees alone.
    const QStringList solo = outline(host.tables()) + outline(host.constraints(), true);
    // The callbacks run in stages: the first starts the load, the next checks the trees after
    // Escape, and the last checks them once the load has gone through.
    host.checkLoadBehindHeldSession(
        *conn->Session().Connection(), [&] { host.frame->prcShowData(schemaName, obj); }, host.tables(),
        [&] { QCOMPARE(outline(host.tables()) + outline(host.constraints(), true), solo); },
        [&] {
            QCOMPARE(outline(host.tables()), outline(free.tables()));
            QCOMPARE(outline(host.constraints(), true), outline(free.constraints(), true));
        });
    // A failed QCOMPARE in a callback leaves only that callback, so the test has to ask for the
    // failure and stop here itself.
    if (QTest::currentTestFailed())
        return;
    // Neither the stopped load nor the finished one may have put a message before the user.
    QVERIFY(fixture.presenter.messages.isEmpty());
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestPartitionFrame)
#include "tst_partitionframe.moc"
