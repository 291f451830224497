// Constraint window: the ADD / DROP statements it writes (a table of cases,
// without a server), and round trips on the test cluster: every kind of
// stored constraint, with the clauses the window does not show, is opened,
// recompiled as DROP and ADD and reads back the same; script output; a new
// constraint from the table window's tree; validation; the foreign-key and exclusion pickers; delete.
// Fixture names need quoting everywhere.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/frmddlexec.h"
#include "controls/frmddlpreview.h"
#include "controls/kxcombobox.h"
#include "controls/kxlistbox.h"
#include "controls/kxmemo.h"
#include "controls/kxradiobutton.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "frames/frastorage.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "relations/constraintstatements.h"
#include "frames/definitionrun.h"
#include "relations/frmconst.h"
#include "relations/frmtable.h"
#include "relations/relationswindows.h"
#include "relations/tablewindowparts.h"
#include "support/child.h"
#include "support/compilewait.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/loadwait.h"
#include "support/runasuser.h"
#include "support/savedoptions.h"
#include "support/sessionsql.h"
#include "support/windowwait.h"
#include "support/tctlprobe.h"

#include <QBuffer>
#include <QGroupBox>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

// Lets the statement struct travel inside a QVariant, which is how addColumn and QFETCH in
// addStatement carry it from the data table to the test. The macro has to stand at global scope,
// outside the unnamed namespace, and before the type is used as a column.
Q_DECLARE_METATYPE(TkxConstraintStatement)

namespace {

using kxtest::constTree;

// Holds a blank, an upper-case letter, double quotes and a dot, so code that forgets to quote the
// name, or splits a qualified name at its first dot, fails on the server.
const QString Schema = QStringLiteral("tst_co \"S\".x");
const QString Table = QStringLiteral("Tab \"1\"");
// The server names the primary key index after the table, so foreignKeyPickers expects an index
// called "Ref t_pkey". Renaming this table means changing the names expected there too.
const QString RefTable = QStringLiteral("Ref t");

// For names that go into SQL text. The bare constants are for places that take a name as data: the
// window's boxes, OpenObject and the bind parameters of constraintDef.
QString qt(const QString &name)
{
    return kxtest::qualifiedName(Schema, name);
}

// Takes a snapshot in the box's own order. Inside the QTRY macros it is called again at each poll,
// so it sees a list that fills late.
QStringList boxItems(const QComboBox *box)
{
    QStringList values;
    for (int i = 0; i < box->count(); ++i)
        values << box->itemText(i);
    return values;
}

// The window once its read is answered (null when it closed meanwhile).
TfrmConst *loaded(QWidget *window)
{
    // A compile runs without a local wait: its end, then the reload it starts.
    return kxtest::waitWhile(qobject_cast<TfrmConst *>(window),
                             [](const TfrmConst &w) { return CompileHistoryReading(w) || w.DefineLoading(); });
}

// The lists the window reads as the user edits, each under its own load
// state, are being read.
bool listsLoading(const TfrmConst &window)
{
    // One running read is enough for true, so false means that none of these six is being read.
    // The boxes for the referenced schema, table and index are not among them: a test that opens
    // their lists has to poll the box itself, as foreignKeyPickers does.
    for (const char *list : {"lstTabCol", "lstIdxCol", "grdForeign", "cmbAccessMethod", "grdExclude", "tabExclude"})
        if (kxtest::LoadsRunning(kxtest::child<QWidget>(window, QLatin1String(list))))
            return true;
    return false;
}

// The window once its lists' reads are answered.
TfrmConst *listsRead(TfrmConst *window)
{
    return kxtest::waitWhile(window, listsLoading);
}

// The constraint as the server prints it, with its OID; empty when missing.
QPair<QString, QString> constraintDef(TfrmObject *conn, const QString &table, const QString &name)
{
    // A constraint name is unique only within its table, so schema, table and name are all
    // matched, and at most one row comes back. The names are bound as parameters and need no
    // quoting. The OID is read as text because the tests only compare it, to tell a recreated
    // constraint from one left alone.
    std::unique_ptr<TkxQuery> query = kxtest::openSQL(conn->Session(),
        QStringLiteral("SELECT pg_get_constraintdef(CO.oid), CO.oid::text FROM pg_constraint CO "
                       "JOIN pg_class C ON C.oid = CO.conrelid JOIN pg_namespace N ON N.oid = C.relnamespace "
                       "WHERE N.nspname = :S AND C.relname = :T AND CO.conname = :N"),
        {Schema, table, name});
    // Stays a pair of empty strings when there is no row. Tests use an empty first part as the
    // sign that the constraint does not exist.
    QPair<QString, QString> value;
    if (!query->Eof())
        value = {query->Fields(0).AsString(), query->Fields(1).AsString()};
    query->Close();
    return value;
}

// The shared run with storage clauses shown and written, and no call from a
// table window.
struct Session : kxtest::DefinitionSession, kxtest::SavedOptions
{
    // Both bases are constructed before this body runs, so SavedOptions is already in place when
    // the options are changed.
    Session()
    {
        AppOption.ShowStorageSource = true;
        AppOption.flgCallFromTbl = false;
        // roundTrip compares the script output with the ADD that Compile sent, storage lines
        // included, so storage has to be on for the script as well as for the window.
        ScriptOption.Storage = true;
    }
};

// Keeps the list's order, which matters for key columns: (a, c) and (c, a) are different keys.
QStringList items(const QListWidget *list)
{
    QStringList values;
    for (int i = 0; i < list->count(); ++i)
        values << list->item(i)->text();
    return values;
}

// Leaves out the fixed header rows and joins the cells of each other row with a bar. Empty cells
// keep their bars, so a blank row of the five-column exclusion grid reads "||||" and a foreign-key
// row without a chosen column reads "k1|".
QStringList gridRows(const TkxStringGrid *grid)
{
    QStringList rows;
    for (int r = grid->FixedRows(); r < grid->RowCount(); ++r)
        rows << grid->Rows(r).join(QLatin1Char('|'));
    return rows;
}

// Looks through the main window's MDI children and keeps those whose widget is a T; qobject_cast
// gives null for the others. The pointers are plain ones, so call it again rather than keep the
// list after a window may have closed.
template <typename T>
QList<T *> windows(BrowserTestWindow &main)
{
    QList<T *> list;
    for (QMdiSubWindow *sub : main.mdi->subWindowList())
        if (auto *w = qobject_cast<T *>(sub->widget()))
            list.append(w);
    return list;
}

} // namespace

// Qt Test runs these slots in the order declared, between initTestCase and cleanupTestCase. A slot
// ending in _data fills the rows for the slot of the same name, which then runs once for each row.
// The cluster tests share one table, so each test that adds a constraint to it also drops it,
// through a guard, a last statement or the window itself.
class TestConstraintWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void addStatement_data();
    void addStatement();
    void checkEnclosure_data();
    void checkEnclosure();
    void dropStatements();

    void roundTrip_data();
    void roundTrip();
    void newConstraintFromTableTree();
    void validation_data();
    void validation();
    void foreignKeyPickers();
    void exclusionGrid();
    void pageChangeAndReload();
    void deleteCommand();
    void missingConstraint();
    void loadWaitsItsTurnWithoutHoldingOtherWindows();
    void listsWaitTheirTurnWithoutHoldingOtherWindows();
};

void TestConstraintWindow::initTestCase()
{
    // Done before the database check and before any test asks OpenObject for a window by its
    // object type.
    RegisterRelationsWindows();
    // Returns without failing, so the statement tests still run where there is no server. Each
    // cluster test makes its own check with KX_REQUIRE_DB.
    if (!kxtest::haveDatabase())
        return;
    // The column order is what the tests expect in lstTabCol. "Ref key" is a unique index over
    // three columns, so a foreign key of three pairs can refer to it. Of the others, ref_partial
    // has a predicate and ref_brin is neither btree nor hash, so the index picker must leave both
    // out, while ref_hash must appear. Changing this table of indexes changes the list expected in
    // foreignKeyPickers.
    kxtest::makeScratchSchema(Schema,
                              QStringLiteral("CREATE TABLE %1 (a int NOT NULL, \"B col\" text NOT NULL, c int, d int, "
                                             "during tsrange, p point, \"Eq\" int);"
                                             "CREATE TABLE %2 (id int PRIMARY KEY, k1 int, \"K 2\" text, k3 int);"
                                             "CREATE UNIQUE INDEX \"Ref key\" ON %2 (k1, \"K 2\", k3);"
                                             "CREATE UNIQUE INDEX ref_partial ON %2 (k1) WHERE k1 > 0;"
                                             "CREATE INDEX ref_brin ON %2 USING brin (k3);"
                                             "CREATE INDEX ref_hash ON %2 USING hash (k3);")
                                  .arg(qt(Table), qt(RefTable)));
}

void TestConstraintWindow::cleanupTestCase()
{
    // The tables go with the schema, and with them any constraint that a failed test left behind.
    kxtest::dropScratchSchema(Schema);
}

// ---- statements without a server ----------------------------------------------

void TestConstraintWindow::addStatement_data()
{
    QTest::addColumn<TkxConstraintStatement>("statement");
    // One entry for each line of the statement, with the closing semicolon as an entry of its own.
    // A change in where lines break therefore fails the comparison even when the SQL means the
    // same.
    QTest::addColumn<QStringList>("expected");

    TkxConstraintStatement pk;
    pk.Type = ctPrimary;
    // Written as it stands, with its dot, while RefSchema below is a bare name to which the
    // builder adds the dot. An empty prefix, as in the unique case, leaves the table name alone.
    pk.SchemaPrefix = QStringLiteral("sales.");
    pk.Table = QStringLiteral("orders");
    pk.Name = QStringLiteral("pk_orders");
    pk.KeyColumns = {QStringLiteral("order_no")};
    // The flag writes nothing by itself. USING INDEX appears only when there are storage lines to
    // follow it: the next case keeps the flag, clears the lines and expects neither.
    pk.StoragePart = true;
    pk.StorageLines = {QStringLiteral("TABLESPACE fastspace")};
    QTest::newRow("primary key with its storage part")
        << pk
        << QStringList{"ALTER TABLE sales.orders ADD CONSTRAINT pk_orders", "PRIMARY KEY (order_no)", "USING INDEX",
                       "TABLESPACE fastspace", ";"};

    TkxConstraintStatement bare = pk;
    bare.StorageLines.clear();
    QTest::newRow("no storage lines: no USING INDEX alone")
        << bare << QStringList{"ALTER TABLE sales.orders ADD CONSTRAINT pk_orders", "PRIMARY KEY (order_no)", ";"};

    TkxConstraintStatement fk;
    fk.Type = ctForeign;
    fk.SchemaPrefix = QStringLiteral("sales.");
    fk.Table = QStringLiteral("lines");
    fk.Name = QStringLiteral("fk_lines");
    fk.RefSchema = QStringLiteral("sales");
    fk.RefTable = QStringLiteral("orders");
    // Both columns have the same name here, so this case cannot show which side of a pair goes
    // where; the case with three pairs does.
    fk.ForeignPairs = {{QStringLiteral("order_no"), QStringLiteral("order_no")}};
    fk.DeleteAction = raCascade;
    QTest::newRow("foreign key")
        << fk
        << QStringList{"ALTER TABLE sales.lines ADD CONSTRAINT fk_lines",
                       "FOREIGN KEY (order_no) REFERENCES sales.orders(order_no) ON UPDATE NO ACTION ON DELETE "
                       "CASCADE",
                       ";"};

    TkxConstraintStatement fk3 = fk;
    // The first of a pair is the referenced column and the second the table's own, as in the grid,
    // while the SQL names them the other way round. {"r1", "c1"} puts c1 after FOREIGN KEY and r1
    // after REFERENCES. The quote in C"2 is doubled, giving "C""2", and the empty last pair is
    // dropped.
    fk3.ForeignPairs = {{"r1", "c1"}, {"R 2", "C\"2"}, {"r3", "c3"}, {QString(), QString()}};
    fk3.UpdateAction = raSetDefault;
    fk3.DeleteAction = raSetNull;
    fk3.Kept.MatchFull = true;
    fk3.Kept.DeleteSetColumns = {QStringLiteral("c1")};
    // The action that the stored column list belongs to. The list is written only while
    // DeleteAction still equals it: both are raSetNull here, so "(c1)" follows SET NULL.
    fk3.Kept.DeleteAction = raSetNull;
    fk3.Kept.Deferrable = true;
    fk3.Kept.InitiallyDeferred = true;
    fk3.Kept.NotValid = true;
    QTest::newRow("three pairs in grid order, kept clauses")
        << fk3
        << QStringList{"ALTER TABLE sales.lines ADD CONSTRAINT fk_lines",
                       "FOREIGN KEY (c1, \"C\"\"2\", c3) REFERENCES sales.orders(r1, \"R 2\", r3) MATCH FULL ON "
                       "UPDATE SET DEFAULT ON DELETE SET NULL (c1) DEFERRABLE INITIALLY DEFERRED NOT VALID",
                       ";"};

    TkxConstraintStatement fkOther = fk3;
    // Kept.DeleteAction stays raSetNull, so the two now differ and "(c1)" goes. The server takes a
    // column list only after SET NULL or SET DEFAULT, and would refuse one after CASCADE. The
    // other kept clauses stay.
    fkOther.DeleteAction = raCascade;
    QTest::newRow("SET NULL columns go with their action")
        << fkOther
        << QStringList{"ALTER TABLE sales.lines ADD CONSTRAINT fk_lines",
                       "FOREIGN KEY (c1, \"C\"\"2\", c3) REFERENCES sales.orders(r1, \"R 2\", r3) MATCH FULL ON "
                       "UPDATE SET DEFAULT ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED NOT VALID",
                       ";"};

    TkxConstraintStatement ex;
    ex.Type = ctExclude;
    ex.SchemaPrefix = QStringLiteral("sales.");
    ex.Table = QStringLiteral("rooms");
    ex.Name = QStringLiteral("ex_booking");
    ex.AccessMethod = QStringLiteral("GIST");
    ex.TableColumns = {QStringLiteral("room"), QStringLiteral("during")};
    // The fields are column or expression, order, place of nulls, operator class and operator, as
    // in the grid's columns. On GIST only the first and last are written, so "room DESC LAST
    // int4_ops =" becomes "room WITH =". The empty last element matches the grid's blank entry row
    // and is left out.
    ex.Elements = {{"room", "DESC", "LAST", "int4_ops", "="}, {"during", "", "", "range_ops", "&&"}, {}};
    QTest::newRow("exclusion on GIST ignores order and class")
        << ex
        << QStringList{"ALTER TABLE sales.rooms ADD CONSTRAINT ex_booking",
                       "EXCLUDE USING GIST (room WITH =, during WITH &&)", ";"};

    TkxConstraintStatement exb = ex;
    exb.AccessMethod = QStringLiteral("BTREE");
    // Decides how an element is read. "Room 1" is in this list, so it is a column name and gets
    // quotes; lower(name) is not, so it is taken as an expression and written unchanged. Quoting
    // that one would turn the call into the name of a column that does not exist.
    exb.TableColumns = {QStringLiteral("Room 1")};
    exb.Elements = {{"Room 1", "DESC", "LAST", "int4_ops", "="}, {"lower(name)", "ASC", "", "", "="}};
    exb.Kept.Include = {QStringLiteral("Big")};
    exb.Kept.IndexParameters = QStringLiteral("fillfactor='70'");
    // The grammar places INCLUDE and WITH before the tablespace, and WHERE and DEFERRABLE after
    // it, so the kept clauses are split around the storage lines. The builder adds parentheses of
    // its own to the predicate, so "(room > 0)" comes out as "WHERE ((room > 0))".
    exb.Kept.Predicate = QStringLiteral("(room > 0)");
    exb.Kept.Deferrable = true;
    exb.StoragePart = true;
    exb.StorageLines = {QStringLiteral("TABLESPACE \"Space 1\"")};
    QTest::newRow("btree elements, an expression unquoted, kept clauses in grammar order")
        << exb
        << QStringList{"ALTER TABLE sales.rooms ADD CONSTRAINT ex_booking",
                       "EXCLUDE USING BTREE (\"Room 1\" int4_ops DESC NULLS LAST WITH =, lower(name) ASC WITH =) "
                       "INCLUDE (\"Big\") WITH (fillfactor='70')",
                       "USING INDEX", "TABLESPACE \"Space 1\"", "WHERE ((room > 0)) DEFERRABLE", ";"};

    TkxConstraintStatement uq;
    uq.Type = ctUnique;
    uq.Table = QStringLiteral("Tab \"1\"");
    // The semicolon has to stay inside the quotes, or it would end the statement in the middle of
    // the name. The plain lower-case names a and c need no quotes and get none.
    uq.Name = QStringLiteral("Uq; DROP");
    uq.KeyColumns = {QStringLiteral("a"), QStringLiteral("B col")};
    uq.Kept.NullsNotDistinct = true;
    uq.Kept.Include = {QStringLiteral("c")};
    QTest::newRow("unique, names quoted as data, no prefix")
        << uq
        << QStringList{"ALTER TABLE \"Tab \"\"1\"\"\" ADD CONSTRAINT \"Uq; DROP\"",
                       "UNIQUE NULLS NOT DISTINCT (a, \"B col\") INCLUDE (c)", ";"};

    TkxConstraintStatement ck;
    ck.Type = ctCheck;
    ck.Table = QStringLiteral("t");
    ck.Name = QStringLiteral("ck");
    ck.CheckText = QStringLiteral("a > 0");
    ck.Kept.NotValid = true;
    ck.Kept.NoInherit = true;
    ck.Kept.Deferrable = true; // a check cannot be deferrable: never written
    QTest::newRow("check with kept clauses")
        << ck << QStringList{"ALTER TABLE t ADD CONSTRAINT ck", "CHECK (a > 0) NOT VALID NO INHERIT", ";"};
}

void TestConstraintWindow::addStatement()
{
    QFETCH(TkxConstraintStatement, statement);
    QFETCH(QStringList, expected);
    const kxtest::SavedOptions saved;
    // The expected texts are written for this setting. The option is changed only after the object
    // above has been made, and the same order is kept in dropStatements.
    AppOption.UseLowerName = false;
    QCOMPARE(ConstraintAddStatement(statement), expected);
}

void TestConstraintWindow::checkEnclosure_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("body");
    QTest::newRow("bare expression") << "a > 0" << "CHECK (a > 0)";
    QTest::newRow("already enclosed") << "(a > 0)" << "CHECK (a > 0)";
    // Blanks around an enclosed text are kept and the line break becomes one. "CHECK" and its
    // blank, then the two leading blanks, give three blanks before the parenthesis and one after
    // the closing parenthesis.
    QTest::newRow("enclosed with blanks around") << "  (a > 0)\n" << "CHECK   (a > 0) ";
    // It begins and ends with a parenthesis, but the first one closes after "a > 0", not at the
    // end. Looking only at the first and last characters would leave out the outer pair, and CHECK
    // would end after the first group.
    QTest::newRow("two groups are wrapped") << "(a > 0) AND (b > 0)" << "CHECK ((a > 0) AND (b > 0))";
    QTest::newRow("parenthesis in a literal") << "(a = ')') OR (b = '(')" << "CHECK ((a = ')') OR (b = '('))";
    // The opposite trap: counted blindly, the parenthesis inside the literal would close the first
    // one early, and the text would be wrapped a second time. Characters inside literals, and in
    // the next case inside quoted names, must not count.
    QTest::newRow("enclosed with a literal") << "(a <> ')(')" << "CHECK (a <> ')(')";
    QTest::newRow("quoted name with a parenthesis") << "(\"x)\" > 0)" << "CHECK (\"x)\" > 0)";
    QTest::newRow("function call") << "length(b) > 0" << "CHECK (length(b) > 0)";
    // A carriage return with its line feed becomes a single blank, not two.
    QTest::newRow("line breaks become blanks") << "a > 0\r\nAND b > 0" << "CHECK (a > 0 AND b > 0)";
    // The literal never ends, so the last parenthesis belongs to it and the first one stays open.
    // The text therefore counts as not enclosed and gets an outer pair.
    QTest::newRow("unclosed literal is wrapped") << "(a = ')" << "CHECK ((a = '))";
}

void TestConstraintWindow::checkEnclosure()
{
    QFETCH(QString, text);
    QFETCH(QString, body);
    QCOMPARE(CheckConstraintBody(text), body);
}

void TestConstraintWindow::dropStatements()
{
    const kxtest::SavedOptions saved;
    AppOption.UseLowerName = false;
    // This form comes as lines with the semicolon as the last one, ready to be followed by the
    // lines of the ADD; roundTrip relies on it being two entries long. It takes a bare schema name
    // and quotes it, unlike SchemaPrefix above.
    QCOMPARE(ConstraintDropStatement(QStringLiteral("s\"x"), QStringLiteral("Tab 1"), QStringLiteral("c")),
             QStringList({"ALTER TABLE \"s\"\"x\".\"Tab 1\" DROP CONSTRAINT c", ";"}));
    // A single string without a semicolon. The constraint's name is a reserved word, so it needs
    // quotes although it is plain lower case.
    QCOMPARE(ConstraintDeleteStatement(QStringLiteral("public"), QStringLiteral("t"), QStringLiteral("select")),
             QStringLiteral("ALTER TABLE public.t DROP CONSTRAINT \"select\""));
    // The letters are the action codes of pg_constraint: a for NO ACTION, d for SET DEFAULT. An
    // unknown letter gives -1, so it cannot be mistaken for NO ACTION, which is 0.
    QCOMPARE(ReferentialActionIndex(QStringLiteral("a")), 0);
    QCOMPARE(ReferentialActionIndex(QStringLiteral("d")), 4);
    QCOMPARE(ReferentialActionIndex(QStringLiteral("x")), -1);
}

// ---- on the cluster -----------------------------------------------------------

void TestConstraintWindow::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    // The clause as a user would type it. The shown column holds what the window makes of the
    // server's own reading, so the two can differ in casts, parentheses and defaults.
    QTest::addColumn<QString>("clause");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("shown"); // key list, grid rows or check text

    // The key order is not the table's order, so the list shows that the window follows the key.
    // Column c is only included, and must not appear among the key columns.
    QTest::newRow("primary key, include, storage, deferrable")
        << "Pk \"1\"" << "PRIMARY KEY (\"B col\", a) INCLUDE (c) WITH (fillfactor = 70) DEFERRABLE INITIALLY DEFERRED"
        << int(ctPrimary) << QStringList{"B col", "a"};
    QTest::newRow("unique nulls not distinct")
        << "uq c" << "UNIQUE NULLS NOT DISTINCT (c, d)" << int(ctUnique) << QStringList{"c", "d"};
    // The expected rows hold the referenced column first: c refers to k1, so the row is "k1|c".
    // The actions CASCADE and SET NULL and the index "Ref key" are checked by fixed values in
    // roundTrip, so another foreign-key row would need these as columns.
    QTest::newRow("foreign key, three pairs, match full, set null columns, not valid")
        << "Fk; x" << "FOREIGN KEY (c, \"B col\", d) REFERENCES " + qt(RefTable)
                          + " (k1, \"K 2\", k3) MATCH FULL ON UPDATE CASCADE ON DELETE SET NULL (c) NOT VALID"
        << int(ctForeign) << QStringList{"k1|c", "K 2|B col", "k3|d"};
    // The text shown already has its outer parentheses. Compiling it must not add another pair,
    // which is the rule checkEnclosure tests without a server.
    QTest::newRow("check of two groups, no inherit")
        << "ck two" << "CHECK ((a > 0) AND (c <> 1)) NO INHERIT" << int(ctCheck)
        << QStringList{"((a > 0) AND (c <> 1))"};
    QTest::newRow("check with a parenthesis in a literal")
        << "ck lit" << "CHECK (\"B col\" <> ')(') NOT VALID" << int(ctCheck) << QStringList{"(\"B col\" <> ')('::text)"};
    // The clause names no operator classes, but the window shows the stored ones, here the
    // defaults. The order cells stay empty for gist. The last row is the blank one for a new
    // element.
    QTest::newRow("exclusion on gist, two elements, predicate")
        << "ex gist" << "EXCLUDE USING gist (p WITH ~=, during WITH &&) WHERE (a > 0) DEFERRABLE" << int(ctExclude)
        << QStringList{"p|||point_ops|~=", "during|||range_ops|&&", "||||"};
    // The expression is given without an order and shows ASC and LAST, the defaults of btree.
    // Writing them out on recompile does not change what the server prints.
    QTest::newRow("exclusion on btree, order and an expression")
        << "ex btree" << "EXCLUDE USING btree (\"Eq\" DESC NULLS LAST WITH =, (c + 1) WITH =)" << int(ctExclude)
        << QStringList{"Eq|DESC|LAST|int4_ops|=", "((c + 1))|ASC|LAST|int4_ops|=", "||||"};
}

void TestConstraintWindow::roundTrip()
{
    KX_REQUIRE_DB();
    QFETCH(QString, name);
    QFETCH(QString, clause);
    QFETCH(int, type);
    QFETCH(QStringList, shown);
    kxtest::runAsUser(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 %3").arg(qt(Table), QuoteName(name), clause));
    // Declared before the fixture, so it runs after the fixture has been destroyed, and the
    // window's session is gone when ALTER TABLE needs its lock. IF EXISTS covers a run that
    // stopped with the constraint already dropped.
    const auto cleanup = qScopeGuard([&] {
        kxtest::execAsSuper(
            QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT IF EXISTS %2;").arg(qt(Table), QuoteName(name)));
    });
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    const auto before = constraintDef(conn, Table, name);
    // Without this check, a constraint missing both before and after would compare as equal
    // further down.
    QVERIFY(!before.first.isEmpty());

    auto *w = loaded(conn->OpenObject(otConstraint, Schema, name, omDefine, false, 0, -1, Table));
    QVERIFY(w);
    QCOMPARE(w->ConstraintType(), type);
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbTableName")->currentText(), Table);
    QVERIFY(!w->IsNew());
    // Filling the controls from the definition must not count as an edit.
    QVERIFY(!w->Modified());
    QVERIFY(!kxtest::child<QWidget>(w, "pnlName")->isEnabled());
    QVERIFY(!kxtest::child<QWidget>(w, "pnlType")->isEnabled());
    // Compared only as far as the "@", because what follows depends on the connection the test
    // runs with.
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("CONSTRAINT - ") + Schema + QLatin1Char('.') + Table
                                        + QLatin1Char('.') + name + QStringLiteral(" @ ")));
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    switch (type) {
    case ctPrimary:
    case ctUnique:
        QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstIdxCol")), shown);
        // Primary and unique constraints share one key panel, which moves to the page of the type
        // shown, so its parent tells whether it went to the right page.
        QCOMPARE(kxtest::child<QWidget>(w, "pnlKeyColumns")->parentWidget(), type == ctPrimary ? kxtest::child<QWidget>(w, "tabPrimary") : kxtest::child<QWidget>(w, "tabUnique"));
        QVERIFY(pagObject->isTabVisible(pagObject->indexOf(kxtest::child<QWidget>(w, "tabStorage"))));
        break;
    case ctForeign:
        QCOMPARE(gridRows(kxtest::child<TkxStringGrid>(w, "grdForeign")), shown);
        QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbRefSchema")->currentText(), Schema);
        QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbRefTable")->currentText(), RefTable);
        // The box shows the name of an index, though the clause named only columns. "Ref key" is
        // the one unique index of the fixture over k1, "K 2" and k3.
        QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbRefIndex")->currentText(), QStringLiteral("Ref key"));
        QCOMPARE(w->UpdateAction(), int(raCascade));
        QCOMPARE(w->DeleteAction(), int(raSetNull));
        QVERIFY(!pagObject->isTabVisible(pagObject->indexOf(kxtest::child<QWidget>(w, "tabStorage"))));
        break;
    case ctCheck:
        QCOMPARE(kxtest::child<TkxMemo>(w, "txtCheck")->Lines()->ToStringList(), shown);
        break;
    case ctExclude:
        QCOMPARE(gridRows(kxtest::child<TkxStringGrid>(w, "grdExclude")), shown);
        break;
    }
    // The pages are stacked in the order of the type numbers, so a type added in the middle of
    // either order would show the wrong page.
    QCOMPARE(kxtest::child<QStackedWidget>(w, "pagType")->currentIndex(), type);

    // Recompiled as it stands: DROP, then ADD, and the server reads it back
    // the same, a new constraint.
    w->SetModified(true);
    w->Compile();
    // The transaction opens behind a read of the window still out, if any.
    QVERIFY(kxtest::waitCompiled(w));
    // The reload that follows the compile has to end first, since the checks below read the window
    // as it stands after it.
    QVERIFY(loaded(w));
    QCOMPARE(fixture.messages(), QStringList());
    // One preview for both statements: DROP and ADD go out as a single run, not as two.
    QCOMPARE(fixture.previews.size(), 1);
    const QStringList sent = fixture.previews.first();
    QCOMPARE(sent.mid(0, 2), ConstraintDropStatement(Schema, Table, name));
    const auto after = constraintDef(conn, Table, name);
    QCOMPARE(after.first, before.first);
    // An equal definition alone would also pass if nothing had been sent. A new OID shows that the
    // constraint really was dropped and added again.
    QVERIFY(after.second != before.second);
    QVERIFY(!w->Modified());

    // Script output writes the same ADD, without the DROP.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OutputScript(*conn, otConstraint, Schema, name, buffer, QString(), QString(), -1, Table);
    // The script is written as UTF-16, two bytes for each unit, so the length is half the byte
    // count. It is passed explicitly because the buffer has no closing null to stop at.
    const QString script = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data().constData()),
                                              buffer.data().size() / 2);
    // The first two entries sent are the DROP and its semicolon, so the ADD starts at index 2. The
    // script ends its last line with a line break as well.
    QCOMPARE(script, sent.mid(2).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    kxtest::closeWindow(w);
}

// Follows one constraint through its whole life from the table window: created from the tree's
// root node, compiled, found again in the reloaded tree, and deleted there.
void TestConstraintWindow::newConstraintFromTableTree()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *table = kxtest::openTable(conn, Schema, Table);
    QVERIFY(table);
    TkxTreeNode *root = constTree(table)->TopItem(0);
    QCOMPARE(root->Text(), QStringLiteral("CONSTRAINT"));
    constTree(table)->setSelected(root);
    // Sets the menu's actions for the node selected at that moment, so it has to come after
    // setSelected. On the root only New makes sense; on a constraint's own node, further down,
    // Open and Delete are enabled.
    table->popConstPopup();
    QVERIFY(kxtest::child<QAction>(table, "mnuConstNew")->isEnabled());
    QVERIFY(!kxtest::child<QAction>(table, "mnuConstOpen")->isEnabled());
    table->mnuConstNewClick();
    QList<TfrmConst *> opened = windows<TfrmConst>(fixture.main);
    QCOMPARE(opened.size(), 1);
    TfrmConst *w = loaded(opened.first());
    QVERIFY(w);
    QVERIFY(w->IsNew());
    QCOMPARE(w->windowTitle(), QStringLiteral("CONSTRAINT - 新規"));
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbTableName")->currentText(), Table);
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbRefSchema")->currentText(), Schema);
    QCOMPARE(w->ConstraintType(), int(ctPrimary));
    QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstTabCol")), QStringList({"a", "B col", "c", "d", "during", "p", "Eq"}));

    // Switching the type moves the key panel and refills the lists.
    kxtest::child<TkxComboBox>(w, "cmbConstType")->setCurrentIndex(ctCheck);
    // The handler is called directly after the index is set, to stand for the user's choice. The
    // constraint types serve as indexes of the box, so its entries have to keep the order of the
    // type numbers.
    w->cmbConstTypeChange();
    QCOMPARE(kxtest::child<QStackedWidget>(w, "pagType")->currentWidget(), kxtest::child<QWidget>(w, "tabCheck"));
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    QVERIFY(!pagObject->isTabVisible(pagObject->indexOf(kxtest::child<QWidget>(w, "tabStorage"))));
    kxtest::child<TkxComboBox>(w, "cmbConstType")->setCurrentIndex(ctUnique);
    w->cmbConstTypeChange();
    // The change of type starts reads that end later; the count below would otherwise be taken
    // from a list still being filled.
    QVERIFY(listsRead(w));
    QCOMPARE(kxtest::child<QWidget>(w, "pnlKeyColumns")->parentWidget(), kxtest::child<QWidget>(w, "tabUnique"));
    // The table has seven columns. A refill that appended instead of replacing would show more.
    QCOMPARE(kxtest::child<TkxListBox>(w, "lstTabCol")->count(), 7);
    QVERIFY(w->Modified());

    kxtest::child<TkxStrEdit>(w, "txtName")->setText(QStringLiteral("Uq \"new\""));
    kxtest::child<TkxListBox>(w, "lstTabCol")->item(1)->setSelected(true);
    kxtest::child<TkxListBox>(w, "lstTabCol")->item(3)->setSelected(true);
    w->btnAddClick();
    w->btnAddClick(); // already listed: nothing twice
    QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstIdxCol")), QStringList({"B col", "d"}));
    w->Compile();
    QVERIFY(loaded(w));
    QCOMPARE(fixture.messages(), QStringList());
    QCOMPARE(constraintDef(conn, Table, QStringLiteral("Uq \"new\"")).first, QStringLiteral("UNIQUE (\"B col\", d)"));
    // From here the window is that of a stored constraint: name and type are fixed, and a further
    // compile would start with a DROP.
    QVERIFY(!w->IsNew());
    QVERIFY(!kxtest::child<QWidget>(w, "pnlType")->isEnabled());
    QVERIFY(w->windowTitle().contains(Table + QStringLiteral(".Uq \"new\" @ ")));

    // The tree, reloaded, opens the new constraint's window: the open one comes up.
    table->ShowConstraints();
    // ShowConstraints only starts the read, and the node for the new constraint exists only once
    // it has ended.
    QVERIFY(kxtest::WaitWhile([table] { return table->ConstraintsLoading(); }));
    TkxTreeNode *node = kxtest::childNamed(constTree(table)->TopItem(0), QStringLiteral("Uq \"new\""));
    QVERIFY(node);
    constTree(table)->setSelected(node);
    table->popConstPopup();
    QVERIFY(kxtest::child<QAction>(table, "mnuConstOpen")->isEnabled());
    QVERIFY(kxtest::child<QAction>(table, "mnuConstDelete")->isEnabled());
    table->mnuConstOpenClick();
    QCOMPARE(windows<TfrmConst>(fixture.main).size(), 1);

    // Deleting it from the tree asks, drops and reloads the tree.
    fixture.presenter.answer(IDYES);
    table->mnuConstDeleteClick();
    // The drop runs first and the tree's reload follows it, so both are waited for. Watching only
    // one of them could end the wait between the two.
    QVERIFY(kxtest::WaitWhile([table] { return table->CommandRunning() || table->ConstraintsLoading(); }));
    // The first text asks whether to delete the constraint, the second says that it has been
    // deleted.
    QCOMPARE(fixture.messages().mid(0, 2), QStringList({"制約を削除しますか？", "制約が削除されました。"}));
    QVERIFY(constraintDef(conn, Table, QStringLiteral("Uq \"new\"")).first.isEmpty());
    QVERIFY(!kxtest::childNamed(constTree(table)->TopItem(0), QStringLiteral("Uq \"new\"")));
    kxtest::closeWindow(w);
    kxtest::closeWindow(table);
}

// Each row leaves out the one thing its message asks for. The referenced schema, table and index
// are also empty in the check and key rows, which shows that they are required only of a foreign
// key.
void TestConstraintWindow::validation_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refSchema");
    QTest::addColumn<QString>("refTable");
    QTest::addColumn<QString>("refIndex");
    QTest::addColumn<QString>("message");
    QTest::newRow("no table") << int(ctCheck) << "" << "n" << "" << "" << "" << "テーブルを設定して下さい。";
    QTest::newRow("foreign key without schema")
        << int(ctForeign) << Table << "n" << "" << "t" << "i" << "スキーマを設定して下さい。";
    QTest::newRow("foreign key without table")
        << int(ctForeign) << Table << "n" << "s" << "" << "i" << "親テーブルを設定して下さい。";
    QTest::newRow("foreign key without index")
        << int(ctForeign) << Table << "n" << "s" << "t" << "" << "インデックスを設定して下さい。";
    QTest::newRow("no name") << int(ctCheck) << Table << "" << "" << "" << "" << "名前を入力して下さい。";
    // Nothing is blanked for this case: a new window starts with an empty key list, and validation
    // never fills it.
    QTest::newRow("key without columns") << int(ctPrimary) << Table << "n" << "" << "" << "" << "列を指定して下さい。";
}

void TestConstraintWindow::validation()
{
    KX_REQUIRE_DB();
    QFETCH(int, type);
    QFETCH(QString, table);
    QFETCH(QString, name);
    QFETCH(QString, refSchema);
    QFETCH(QString, refTable);
    QFETCH(QString, refIndex);
    QFETCH(QString, message);
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // An empty constraint name makes a window for a new constraint, so no definition has to exist
    // on the server.
    auto *w = loaded(new TfrmConst(conn, Schema, QString(), Table));
    kxtest::child<TkxComboBox>(w, "cmbConstType")->setCurrentIndex(type);
    w->cmbConstTypeChange();
    // Ends the reads that the change of type started, so none of them is still running when the
    // fields are set and Compile is called.
    QVERIFY(listsRead(w));
    kxtest::child<TkxComboBox>(w, "cmbTableName")->setText(table);
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(name);
    kxtest::child<TkxComboBox>(w, "cmbRefSchema")->setText(refSchema);
    kxtest::child<TkxComboBox>(w, "cmbRefTable")->setText(refTable);
    kxtest::child<TkxComboBox>(w, "cmbRefIndex")->setText(refIndex);
    // Validation runs at once, before anything is sent: the message is shown and EAbort leaves
    // Compile. The checks below therefore need no wait.
    QVERIFY_THROWS_EXCEPTION(EAbort, w->Compile());
    // Exactly one message, so validation stops at the first thing missing.
    QCOMPARE(fixture.messages(), QStringList{message});
    // The warning icon is made of two bits, shared with the error and question icons. Testing only
    // for a non-zero result would let those pass, so the masked value is compared with the whole
    // flag.
    QCOMPARE(fixture.presenter.messages.first().flags & MB_ICONWARNING, MB_ICONWARNING);
    QVERIFY(fixture.previews.isEmpty());
    kxtest::closeWindow(w);
}

void TestConstraintWindow::foreignKeyPickers()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = loaded(new TfrmConst(conn, Schema, QString(), Table));
    kxtest::child<TkxComboBox>(w, "cmbConstType")->setCurrentIndex(ctForeign);
    w->cmbConstTypeChange();
    kxtest::child<TkxComboBox>(w, "cmbRefTable")->setText(RefTable);

    // The referenced index list: btree and hash indexes without a predicate;
    // read behind another window's statement without holding any input.
    {
        // Keeps the session busy until its gate opens, so the read started below has to wait its
        // turn. The scope ends the hold before the other lists are read.
        kxtest::HeldSession held(*conn->Session().Connection());
        QLineEdit other;
        other.show();
        kxtest::child<TkxComboBox>(w, "cmbRefIndex")->OnDropDown(kxtest::child<TkxComboBox>(w, "cmbRefIndex"));
        QVERIFY(kxtest::TypingArrives(&other));
        // Shows that the typing arrived while the session was still held, not after it had become
        // free.
        QVERIFY(held.gate.closed());
        QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbRefIndex")->count(), 0);
        // The list shows its own busy look, and Escape there stops only its
        // read, quietly, leaving the list as it was.
        QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbRefIndex")->cursor().shape(), Qt::BusyCursor);
        QTest::keyClick(kxtest::child<TkxComboBox>(w, "cmbRefIndex"), Qt::Key_Escape);
        // The read ends some time after the key press, so the cursor is polled. The gate, checked
        // next, is still closed, so it was Escape that ended the read and not its turn coming up.
        QTRY_VERIFY_WITH_TIMEOUT(kxtest::child<TkxComboBox>(w, "cmbRefIndex")->cursor().shape() != Qt::BusyCursor, 30000);
        QVERIFY(held.gate.closed());
        QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbRefIndex")->count(), 0);
        QCOMPARE(fixture.messages(), QStringList());
        // Opening the list again starts a new read, so a cancelled one must not leave the box
        // blocked.
        kxtest::child<TkxComboBox>(w, "cmbRefIndex")->OnDropDown(kxtest::child<TkxComboBox>(w, "cmbRefIndex"));
        held.gate.open();
        // Three of the five indexes: ref_partial is missing for its predicate and ref_brin for its
        // access method.
        QTRY_COMPARE_WITH_TIMEOUT(boxItems(kxtest::child<TkxComboBox>(w, "cmbRefIndex")), QStringList({"Ref key", "Ref t_pkey", "ref_hash"}), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
    }
    // The other lists: schemas, and tables of the schema shown.
    kxtest::child<TkxComboBox>(w, "cmbRefSchema")->OnDropDown(kxtest::child<TkxComboBox>(w, "cmbRefSchema"));
    // The cluster has schemas of its own, so the list is only searched for this one. Neither this
    // box nor the next is covered by listsRead, which is why both are polled.
    QTRY_VERIFY_WITH_TIMEOUT(boxItems(kxtest::child<TkxComboBox>(w, "cmbRefSchema")).contains(Schema), 30000);
    // Filling the list must not change the schema already shown in the box.
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbRefSchema")->currentText(), Schema);
    kxtest::child<TkxComboBox>(w, "cmbRefTable")->OnDropDown(kxtest::child<TkxComboBox>(w, "cmbRefTable"));
    QTRY_VERIFY_WITH_TIMEOUT(boxItems(kxtest::child<TkxComboBox>(w, "cmbRefTable")).contains(RefTable), 30000);
    // The constraint's own table is offered too, since a foreign key may refer to its own table.
    QVERIFY(boxItems(kxtest::child<TkxComboBox>(w, "cmbRefTable")).contains(Table));

    kxtest::child<TkxComboBox>(w, "cmbRefIndex")->setText(QStringLiteral("Ref key"));
    w->RefreshForeignColumns();
    QVERIFY(listsRead(w));
    // One row for each column of the index, in index order, with the table's own column still to
    // be chosen.
    QCOMPARE(gridRows(kxtest::child<TkxStringGrid>(w, "grdForeign")), QStringList({"k1|", "K 2|", "k3|"}));
    // The arguments are column, then row, with the header in row 0. The referenced column comes
    // from the index and is fixed; only the second column can be edited.
    QVERIFY(!w->IsForeignCellEditable(0, 1));
    QVERIFY(w->IsForeignCellEditable(1, 1));
    kxtest::child<TkxStringGrid>(w, "grdForeign")->SetEditText(1, 1, QStringLiteral("c"));
    // Leaving a box without another index keeps the chosen columns.
    w->RefreshForeignColumns();
    QVERIFY(listsRead(w));
    QCOMPARE(gridRows(kxtest::child<TkxStringGrid>(w, "grdForeign")).first(), QStringLiteral("k1|c"));

    kxtest::child<TkxComboBox>(w, "cmbRefIndex")->setText(QStringLiteral("Ref t_pkey"));
    w->RefreshForeignColumns();
    QVERIFY(listsRead(w));
    // A different index replaces the rows, so the c chosen for k1 is gone. Only leaving the box
    // with the same index keeps a choice.
    QCOMPARE(gridRows(kxtest::child<TkxStringGrid>(w, "grdForeign")), QStringList({"id|"}));
    kxtest::child<TkxStringGrid>(w, "grdForeign")->SetEditText(1, 1, QStringLiteral("a"));
    w->SetDeleteAction(raCascade);
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(QStringLiteral("fk new"));
    w->Compile();
    QVERIFY(loaded(w));
    QCOMPARE(fixture.messages(), QStringList());
    // The update action was left at NO ACTION. The server does not print that default, so only the
    // delete action appears.
    QCOMPARE(constraintDef(conn, Table, QStringLiteral("fk new")).first,
             QStringLiteral("FOREIGN KEY (a) REFERENCES ") + qt(RefTable) + QStringLiteral("(id) ON DELETE CASCADE"));
    kxtest::closeWindow(w);
    kxtest::execAsSuper(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT \"fk new\";").arg(qt(Table)));
}

void TestConstraintWindow::exclusionGrid()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = loaded(new TfrmConst(conn, Schema, QString(), Table));
    kxtest::child<TkxComboBox>(w, "cmbConstType")->setCurrentIndex(ctExclude);
    w->cmbConstTypeChange();
    QVERIFY(listsRead(w));
    QStringList methods;
    for (int i = 0; i < kxtest::child<TkxComboBox>(w, "cmbAccessMethod")->count(); ++i)
        methods << kxtest::child<TkxComboBox>(w, "cmbAccessMethod")->itemText(i);
    QVERIFY2(methods.contains(QStringLiteral("GIST")) && methods.contains(QStringLiteral("BTREE")),
             qPrintable(methods.join(',')));
    // HEAP is an access method for tables, not indexes, and GIN cannot return single rows, which
    // an exclusion constraint needs. Neither may be offered.
    QVERIFY(!methods.contains(QStringLiteral("HEAP")) && !methods.contains(QStringLiteral("GIN")));
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbAccessMethod")->currentIndex(), 0);

    kxtest::child<TkxComboBox>(w, "cmbAccessMethod")->setCurrentText(QStringLiteral("GIST"));
    w->cmbAccessMethodChange();
    QVERIFY(listsRead(w));
    // Columns 1 and 3 are the order and the operator class. They are locked for GIST, which fits
    // the statement builder: it writes neither of them for that method.
    QVERIFY(!w->IsExcludeCellEditable(1, 1));
    QVERIFY(!w->IsExcludeCellEditable(3, 1));
    QVERIFY(w->IsExcludeCellEditable(0, 1));
    QVERIFY(w->IsExcludeCellEditable(4, 1));
    QVERIFY(w->ExcludePickList(0, 1).contains(QStringLiteral("during")));
    // The list of orders is the same even while the cell is locked; whether a cell can be edited
    // is a separate question.
    QCOMPARE(w->ExcludePickList(1, 1), QStringList({"ASC", "DESC"}));
    QVERIFY(w->ExcludePickList(3, 1).contains(QStringLiteral("range_ops")));
    QVERIFY(w->ExcludePickList(4, 1).contains(QStringLiteral("&&")));

    // Typing into the last row appends a new one.
    QCOMPARE(kxtest::child<TkxStringGrid>(w, "grdExclude")->RowCount(), 2);
    kxtest::child<TkxStringGrid>(w, "grdExclude")->SetEditText(0, 1, QStringLiteral("during"));
    QCOMPARE(kxtest::child<TkxStringGrid>(w, "grdExclude")->RowCount(), 3);
    kxtest::child<TkxStringGrid>(w, "grdExclude")->SetEditText(4, 1, QStringLiteral("&&"));
    QCOMPARE(kxtest::child<TkxStringGrid>(w, "grdExclude")->RowCount(), 3);
    w->btnGridAddClick();
    QCOMPARE(kxtest::child<TkxStringGrid>(w, "grdExclude")->RowCount(), 4);
    kxtest::child<TkxStringGrid>(w, "grdExclude")->FocusCell(0, 3);
    w->btnGridDeleteClick();
    QCOMPARE(kxtest::child<TkxStringGrid>(w, "grdExclude")->RowCount(), 3);
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(QStringLiteral("ex new"));
    w->Compile();
    QVERIFY(loaded(w));
    QCOMPARE(fixture.messages(), QStringList());
    // The blank row that is left is not written as an element.
    QCOMPARE(constraintDef(conn, Table, QStringLiteral("ex new")).first,
             QStringLiteral("EXCLUDE USING gist (during WITH &&)"));
    kxtest::closeWindow(w);
    kxtest::execAsSuper(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT \"ex new\";").arg(qt(Table)));
}

void TestConstraintWindow::pageChangeAndReload()
{
    KX_REQUIRE_DB();
    kxtest::runAsUser(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT uq_p UNIQUE (c)").arg(qt(Table)));
    const auto cleanup = qScopeGuard([&] {
        kxtest::execAsSuper(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT IF EXISTS uq_p;").arg(qt(Table)));
    });
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = loaded(new TfrmConst(conn, Schema, QStringLiteral("uq_p"), Table));
    kxtest::child<TkxListBox>(w, "lstTabCol")->item(0)->setSelected(true);
    w->btnAddClick();
    QVERIFY(w->Modified());
    QVERIFY(kxtest::child<QAction>(w, "actCompile")->isEnabled());

    // The question is asked inside setCurrentWidget, so the answer has to be waiting before the
    // page is changed. Cancel keeps both the page and the edit.
    fixture.presenter.answer(IDCANCEL);
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    pagObject->setCurrentWidget(kxtest::child<QWidget>(w, "tabStorage"));
    QCOMPARE(pagObject->currentWidget(), kxtest::child<QWidget>(w, "tabDefine"));
    QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstIdxCol")), QStringList({"c", "a"}));

    // At a page change, No drops the edit: the definition is read again, the added column a goes,
    // and the new page is shown.
    fixture.presenter.answer(IDNO);
    pagObject->setCurrentWidget(kxtest::child<QWidget>(w, "tabStorage"));
    QVERIFY(loaded(w));
    QCOMPARE(pagObject->currentWidget(), kxtest::child<QWidget>(w, "tabStorage"));
    QVERIFY(!w->Modified());
    QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstIdxCol")), QStringList({"c"}));

    w->btnRemoveAllClick();
    QVERIFY(w->Modified());
    // The question here is whether to undo all changes, so this time Yes drops the edit. Mixing up
    // the two questions would turn the answers round.
    fixture.presenter.answer(IDYES);
    w->Reload();
    QVERIFY(loaded(w));
    QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstIdxCol")), QStringList({"c"}));
    QCOMPARE(fixture.messages().last(), QStringLiteral("全ての変更を取り消しますか？"));
    // Neither way of dropping an edit may send a statement.
    QVERIFY(fixture.previews.isEmpty());
    kxtest::closeWindow(w);
}

void TestConstraintWindow::deleteCommand()
{
    KX_REQUIRE_DB();
    kxtest::runAsUser(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT \"ck del\" CHECK (a <> 5)").arg(qt(Table)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = loaded(new TfrmConst(conn, Schema, QStringLiteral("ck del"), Table));
    QVERIFY(w);
    QCOMPARE(kxtest::child<TkxMemo>(w, "txtCheck")->Lines()->ToStringList(), QStringList{"(a <> 5)"});
    auto *actDelete = kxtest::child<QAction>(w, "actDelete");
    QVERIFY(actDelete->isEnabled());
    // The window's menu goes to the main menu bar, not a bar of its own.
    QMenu *menu = WindowMenu(w);
    QVERIFY(menu);
    QCOMPARE(menu->actions(), (QList<QAction *>{kxtest::child<QAction>(w, "actCompile"), actDelete}));
    // With No nothing is started, so the constraint can be looked up at once without a wait.
    fixture.presenter.answer(IDNO);
    w->actDeleteExecute();
    QVERIFY(!constraintDef(conn, Table, QStringLiteral("ck del")).first.isEmpty());
    // Taken while the window still exists, because it cannot be asked for its frame once it has
    // closed.
    QPointer<QWidget> frame = w->FrameWidget();
    fixture.presenter.answer(IDYES);
    // The window closes itself once the drop has succeeded.
    const QPointer<TfrmConst> window(w);
    w->actDeleteExecute();
    QVERIFY(kxtest::WaitWhile([&] { return window && window->CommandRunning(); }));
    QVERIFY(constraintDef(conn, Table, QStringLiteral("ck del")).first.isEmpty());
    // The question appears twice, once for each answer, and the notice of success once.
    QCOMPARE(fixture.messages(), QStringList({"オブジェクトを削除しますか？", "オブジェクトを削除しますか？",
                                              "オブジェクトが削除されました。"}));
    // The frame may go a little later than the command ends, so this is polled.
    QTRY_VERIFY(frame.isNull());
}

void TestConstraintWindow::missingConstraint()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    QVERIFY(!loaded(conn->OpenObject(otConstraint, Schema, QStringLiteral("nothing"), omDefine, false, 0, -1, Table)));
    // The text says that the definition could not be read. It is told once, and the window then
    // closes itself, which is why loaded gives null.
    QCOMPARE(fixture.messages(), QStringList{"定義情報を読み込めませんでした。"});
    QTRY_VERIFY(windows<TfrmConst>(fixture.main).isEmpty());
    // The script of a missing constraint cannot be built: the builder says why.
    TkxScriptRequest request{otConstraint, Schema, QStringLiteral("nothing")};
    // A constraint's name alone does not identify it, so the request needs the table as well.
    request.TableName = Table;
    QVERIFY_THROWS_EXCEPTION(EScriptNotBuilt, BuildObjectScript(*conn, request));
}

// The window's read waits behind another window's statement on the same
// session without holding any input; Escape there ends only its own read.
void TestConstraintWindow::loadWaitsItsTurnWithoutHoldingOtherWindows()
{
    KX_REQUIRE_DB();
    kxtest::runAsUser(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT \"ck wait\" CHECK (a <> 7)").arg(qt(Table)));
    const auto cleanup = qScopeGuard([&] {
        kxtest::execAsSuper(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT IF EXISTS \"ck wait\";").arg(qt(Table)));
    });
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    TfrmConst *w = loaded(new TfrmConst(conn, Schema, QStringLiteral("ck wait"), Table));
    QVERIFY(w);
    const QStringList shown{"(a <> 7)"};
    QCOMPARE(kxtest::child<TkxMemo>(w, "txtCheck")->Lines()->ToStringList(), shown);
    // Differs from the stored text, 8 against 7, so the memo tells at any moment whether the
    // reload has replaced it.
    const QStringList edited{"(a <> 8)"};

    QLineEdit other; // another window
    other.show();
    // Takes the connection to hold, the step that starts the read, the test for a running read,
    // the widget that gets Escape, the windows that must stay usable, and the checks after Escape
    // and after a full read.
    kxtest::CheckLoadBehindHeldSession(
        *conn->Session().Connection(),
        [&] {
            // The step puts up the edit, the flag and the answer itself, so it does not depend on
            // what an earlier call left in the window.
            kxtest::child<TkxMemo>(w, "txtCheck")->SetLines(edited);
            w->SetModified(true);
            fixture.presenter.answer(IDYES);
            w->Reload();
        },
        [&] { return w->DefineLoading(); }, w, {&other},
        [&] {
            // What it showed stays, and nothing is told.
            QCOMPARE(kxtest::child<TkxMemo>(w, "txtCheck")->Lines()->ToStringList(), edited);
            // The last message is still the question that Reload asked, so stopping the read added
            // no error message.
            QCOMPARE(fixture.messages().last(), QStringLiteral("全ての変更を取り消しますか？"));
        },
        [&] {
            QCOMPARE(kxtest::child<TkxMemo>(w, "txtCheck")->Lines()->ToStringList(), shown);
            QVERIFY(!w->Modified());
            QCOMPARE(fixture.messages().last(), QStringLiteral("全ての変更を取り消しますか？"));
        });
    kxtest::closeWindow(w);
}

// The lists the window reads as the user edits (here the table's columns and
// the access methods) wait behind another window's statement without holding
// any input; Escape in a list ends only its own read and leaves it as it was.
void TestConstraintWindow::listsWaitTheirTurnWithoutHoldingOtherWindows()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    TfrmConst *w = loaded(new TfrmConst(conn, Schema, QString(), Table));
    QVERIFY(w);
    const QStringList tableColumns{"a", "B col", "c", "d", "during", "p", "Eq"};
    QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstTabCol")), tableColumns);
    QLineEdit other; // another window
    other.show();
    const auto loading = [w] { return listsLoading(*w); };

    kxtest::CheckLoadBehindHeldSession(
        *conn->Session().Connection(),
        [&] {
            // Setting the text does not count as leaving the box, so the exit handler, which
            // starts the read of the columns, is called directly.
            kxtest::child<TkxComboBox>(w, "cmbTableName")->setText(RefTable);
            w->cmbTableNameExit();
        },
        loading, kxtest::child<TkxListBox>(w, "lstTabCol"), {&other},
        [&] {
            QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstTabCol")), tableColumns);
            QCOMPARE(fixture.messages(), QStringList());
        },
        [&] { QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstTabCol")), QStringList({"id", "k1", "K 2", "k3"})); });
    // A failed check inside the lambdas or the helper returns only from there, so the test has to
    // stop itself before it goes on with a window in an unknown state.
    if (QTest::currentTestFailed())
        return;

    // Only the handler starts the read, so the index can be set before the session is held.
    kxtest::child<TkxComboBox>(w, "cmbConstType")->setCurrentIndex(ctExclude);
    kxtest::CheckLoadBehindHeldSession(
        *conn->Session().Connection(), [&] { w->cmbConstTypeChange(); }, loading, kxtest::child<TkxComboBox>(w, "cmbAccessMethod"), {&other},
        [&] {
            // This list has never been filled, so leaving it as it was means that it stays empty.
            QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbAccessMethod")->count(), 0);
            QCOMPARE(fixture.messages(), QStringList());
        },
        [&] {
            QVERIFY(boxItems(kxtest::child<TkxComboBox>(w, "cmbAccessMethod")).contains(QStringLiteral("GIST")));
            QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbAccessMethod")->currentIndex(), 0);
            // The operator classes and operators are read along with the methods, so they too have
            // to be there once the load has ended.
            QVERIFY(!w->ExcludePickList(3, 1).isEmpty());
            QVERIFY(w->ExcludePickList(4, 1).contains(QStringLiteral("&&")));
        });
    kxtest::closeWindow(w);
}

// Builds a main function with a QApplication, which the widgets need. The class is declared in a
// source file, so the moc output has to be included below it.
QTEST_MAIN(TestConstraintWindow)
#include "tst_constraintwindow.moc"
