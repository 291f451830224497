// The dependency matrix's catalog reads on the test cluster, over objects
// whose names hold blanks, double quotes, capitals, Japanese and reserved words.
#include "analysis/dependencylookups.h"
#include "core/objecttypes.h"
#include "platform/db/kxconnection.h"
#include "support/kxtestconnection.h"

#include <QtTest>

using namespace kxanalysis;

namespace {
// The raw name, as the lookups take it. The scripts in this test write the same name quoted, with
// its inner double quotes doubled.
const QString kSchema = QStringLiteral("An \"Sch\" 表");
const TServerFlavour kServer{150000, false};

// Gives the OID a statement returns, as the expected value for a lookup. It is read unsigned
// because OIDs use the full 32 bits. A result that is not a number becomes 0, which is no valid
// OID.
quint32 scalarOid(const QString &sql)
{
    return kxtest::superScalar(sql).toUInt();
}

// The resolved records of one object's dependencies, as "TYPE schema.display".
QStringList resolved(TkxConnection &conn, quint32 oid, TDependencyDirection direction)
{
    // Works in two steps: the first read gives catalog and OID of each dependency, the second
    // fills type, schema and name into the same records. Records whose type stays empty belong to
    // catalogs that are not resolved and are left out here.
    QList<TRefObj> rows = ReadDependencies(conn, oid, direction);
    ResolveRefObjects(conn, kServer, rows);
    QStringList out;
    for (const TRefObj &r : rows)
        if (!r.sType.isEmpty())
            out.append(r.sType + QLatin1Char(' ') + r.sSchema + QLatin1Char('.') + RefObjDisplayName(r));
    return out;
}
} // namespace

// The objects are made once and the tests only read them through one shared connection, so the
// order of the tests does not matter.
class tst_dependencylookups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void objectOids_data();
    void objectOids();
    void routinesByArgumentText_data();
    void routinesByArgumentText();
    void dependenciesResolve_data();
    void dependenciesResolve();
    void unlistedCatalogsStayUnresolved();
    void advancedServerTexts();

private:
    std::unique_ptr<TkxConnection> m_conn;
};

void tst_dependencylookups::initTestCase()
{
    // Skipping here keeps the tests from running, so none of them meets the connection pointer
    // while it is null.
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    // Several objects exist to be confused with one another: overloads that differ in one
    // argument, "Out Fn" whose input and full argument lists differ, and "Order" beside "Order
    // Tbl". The serial column makes the sequence "Order Tbl_Id_seq", which the dependency rows
    // name.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"An \"\"Sch\"\" 表\" CASCADE;"
        "CREATE SCHEMA \"An \"\"Sch\"\" 表\";"
        "SET search_path = \"An \"\"Sch\"\" 表\";"
        "CREATE TABLE \"Order Tbl\" (\"Id\" serial PRIMARY KEY, \"select\" text DEFAULT 'x', \"列\" int);"
        "CREATE TABLE \"Order\" (a int);"
        "CREATE VIEW \"v \"\"1\"\"\" AS SELECT \"Id\", \"select\" FROM \"Order Tbl\";"
        "CREATE FUNCTION \"Fn\"(integer) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
        "CREATE FUNCTION \"Fn\"(text) RETURNS int AS 'SELECT 2' LANGUAGE sql;"
        "CREATE FUNCTION \"Out Fn\"(a integer, OUT b text) AS 'SELECT ''x''' LANGUAGE sql;"
        "CREATE FUNCTION \"Out Fn\"(a text, OUT b text) AS 'SELECT ''x''' LANGUAGE sql;"
        "CREATE FUNCTION \"No Args\"() RETURNS int AS 'SELECT 1' LANGUAGE sql;"
        "CREATE FUNCTION \"No Args\"(int) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
        "CREATE FUNCTION trg() RETURNS trigger AS 'BEGIN RETURN NEW; END' LANGUAGE plpgsql;"
        "CREATE TRIGGER \"Trg 1\" BEFORE INSERT ON \"Order Tbl\" FOR EACH ROW EXECUTE FUNCTION trg();"
        "CREATE RULE \"Rule \"\"r\"\"\" AS ON UPDATE TO \"Order\" DO INSTEAD NOTHING;"
        "CREATE TYPE \"Kind\" AS ENUM ('a');"
        "CREATE TABLE \"Parted\" (k int) PARTITION BY RANGE (k);"
        "CREATE VIEW \"over parted\" AS SELECT k FROM \"Parted\";"
        "CREATE VIEW \"uses fn\" AS SELECT \"Fn\"(1) AS f;"));
    m_conn = kxtest::openSuperConnection();
}

void tst_dependencylookups::cleanupTestCase()
{
    // The connection is closed before the drop, so nothing its session might still hold can make
    // the DROP wait. Resetting is harmless when initTestCase skipped and no connection was opened.
    m_conn.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS \"An \"\"Sch\"\" 表\" CASCADE"));
}

void tst_dependencylookups::objectOids_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("expected"); // a statement giving the OID; empty for none
    // The schema as SQL writes it, for the expected statements. The name and table columns hold
    // raw names, so the view is v "1" there and "v ""1""" in the statement.
    const QString s = QStringLiteral("\"An \"\"Sch\"\" 表\".");
    QTest::newRow("table") << int(otTable) << "Order Tbl" << ""
                           << "SELECT '" + s + "\"Order Tbl\"'::regclass::oid";
    QTest::newRow("view with quotes") << int(otView) << "v \"1\"" << ""
                                      << "SELECT '" + s + "\"v \"\"1\"\"\"'::regclass::oid";
    // The quotes belong to the name searched for, and no table is called that. A lookup that took
    // them for SQL quoting would wrongly find the table Order.
    QTest::newRow("name that looks quoted is not another table") << int(otTable) << "\"Order\"" << "" << "";
    QTest::newRow("trigger by its table") << int(otTrigger) << "Trg 1" << "Order Tbl"
                                          << "SELECT oid FROM pg_trigger WHERE tgname = 'Trg 1'";
    // Trigger names are unique within one table, not within a schema. The trigger exists on "Order
    // Tbl", so asking for it on "Order" must find nothing.
    QTest::newRow("trigger of another table") << int(otTrigger) << "Trg 1" << "Order" << "";
    QTest::newRow("rule") << int(otRule) << "Rule \"r\"" << "Order"
                          << "SELECT oid FROM pg_rewrite WHERE rulename = 'Rule \"r\"'";
    QTest::newRow("type") << int(otType) << "Kind" << "" << "SELECT '" + s + "\"Kind\"'::regtype::oid";
    // "Kind" exists as a type, but kServer has the flag for packages off, so the lookup must give
    // no OID and not the OID of something else with that name.
    QTest::newRow("package on an ordinary server") << int(otPackage) << "Kind" << "" << "";
}

void tst_dependencylookups::objectOids()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QString, table);
    QFETCH(QString, expected);
    // The last argument is the argument text of a routine. It stays empty because no row here
    // looks for one.
    const std::optional<quint32> oid = GetObjectOid(*m_conn, kServer, code, kSchema, name, table, QString());
    if (expected.isEmpty())
        QVERIFY(!oid);
    else
        QCOMPARE(oid, std::optional<quint32>(scalarOid(expected)));
}

// The argument text is matched with type names as the catalog spells them, such as int4, while the
// expected column uses the regprocedure form, which says integer.
void tst_dependencylookups::routinesByArgumentText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("argText");
    QTest::addColumn<QString>("expected"); // regprocedure text; empty for none
    QTest::newRow("int4 overload") << "Fn" << "int4" << "\"Fn\"(integer)";
    QTest::newRow("text overload") << "Fn" << "text" << "\"Fn\"(text)";
    // "Fn" has two overloads, and neither argument text, int4 or text, equals "integer". No
    // overload may be picked as a best guess.
    QTest::newRow("type spelt as SQL finds none") << "Fn" << "integer" << "";
    // The overload takes a text and gives a text back, so its full list is "text,text". The
    // regprocedure form lists input arguments alone, hence "Out Fn"(text) for the same function.
    QTest::newRow("OUT arguments compared too") << "Out Fn" << "text,text" << "\"Out Fn\"(text)";
    QTest::newRow("input arguments alone find none") << "Out Fn" << "text" << "";
    // With two overloads present, the empty text has to mean "takes no arguments" and not
    // "arguments unknown".
    QTest::newRow("no arguments") << "No Args" << "" << "\"No Args\"()";
    // The schema has one routine called trg, so the name settles it and the argument text is not
    // compared.
    QTest::newRow("single routine whatever the text") << "trg" << "anything" << "trg()";
}

void tst_dependencylookups::routinesByArgumentText()
{
    QFETCH(QString, name);
    QFETCH(QString, argText);
    QFETCH(QString, expected);
    const std::optional<quint32> oid = GetObjectOid(*m_conn, kServer, otFunction, kSchema, name, QString(), argText);
    if (expected.isEmpty()) {
        QVERIFY(!oid);
        return;
    }
    QVERIFY(oid);
    QCOMPARE(*oid, scalarOid("SELECT '\"An \"\"Sch\"\" 表\"." + expected + "'::regprocedure::oid"));
    // A row that carries its OID is taken by it, whatever its text.
    QCOMPARE(GetObjectOid(*m_conn, kServer, otFunction, kSchema, name, QString(), QStringLiteral("?"), *oid), oid);
}

void tst_dependencylookups::dependenciesResolve_data()
{
    QTest::addColumn<QString>("object");   // regclass text
    QTest::addColumn<bool>("viaRule");     // read through the view's "_RETURN" rule
    QTest::addColumn<int>("direction");
    QTest::addColumn<QStringList>("contains");
    QTest::addColumn<QStringList>("lacks");
    // The raw schema name this time, because the expected texts are display texts and not SQL.
    const QString s = kSchema + QLatin1Char('.');
    // A trigger is shown with its table in front, as in Order Tbl.Trg 1. The table's own row type
    // also depends on the table in the catalog, but must not be listed as an object that uses it.
    QTest::newRow("table referenced by view, sequence, trigger")
        << "\"Order Tbl\"" << false << int(TDependencyDirection::ReferencedBy)
        << QStringList{"VIEW " + s + "v \"1\"", "SEQUENCE " + s + "Order Tbl_Id_seq",
                       "TRIGGER " + s + "Order Tbl.Trg 1"}
        << QStringList{"TYPE " + s + "Order Tbl"};
    // PostgreSQL records what a view selects from against the view's "_RETURN" rule and not
    // against the view. The references are therefore read with the OID of the rule.
    QTest::newRow("view references its table through its rule")
        << "\"v \"\"1\"\"\"" << true << int(TDependencyDirection::References)
        << QStringList{"TABLE " + s + "Order Tbl"} << QStringList();
    // A partitioned table has a relation kind of its own in pg_class and must still come out as
    // TABLE.
    QTest::newRow("view over a partitioned table")
        << "\"over parted\"" << true << int(TDependencyDirection::References)
        << QStringList{"TABLE " + s + "Parted"} << QStringList();
    QTest::newRow("view references a function with its argument types")
        << "\"uses fn\"" << true << int(TDependencyDirection::References)
        << QStringList{"FUNCTION " + s + "Fn(int4)"} << QStringList();
    // A serial column owns its sequence, and the catalog records that as the sequence depending on
    // the table's column. The record must resolve to the table.
    QTest::newRow("sequence references the table owning its default")
        << "\"Order Tbl_Id_seq\"" << false << int(TDependencyDirection::References)
        << QStringList{"TABLE " + s + "Order Tbl"} << QStringList();
}

void tst_dependencylookups::dependenciesResolve()
{
    QFETCH(QString, object);
    QFETCH(bool, viaRule);
    QFETCH(int, direction);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, lacks);
    quint32 oid = scalarOid("SELECT '\"An \"\"Sch\"\" 表\"." + object + "'::regclass::oid");
    if (viaRule) {
        // Swaps the view's OID for that of its rule before the dependencies are read.
        const std::optional<quint32> rule = ViewReturnRuleOid(*m_conn, oid);
        QVERIFY(rule);
        oid = *rule;
    }
    const QStringList got = resolved(*m_conn, oid, TDependencyDirection(direction));
    // Just the named entries are checked, so further dependencies the server records do not fail
    // the test. On a miss the message shows the whole list.
    for (const QString &c : contains)
        QVERIFY2(got.contains(c), qPrintable(c + " not in " + got.join(" | ")));
    for (const QString &l : lacks)
        QVERIFY2(!got.contains(l), qPrintable(l));
}

void tst_dependencylookups::unlistedCatalogsStayUnresolved()
{
    const quint32 ns = scalarOid("SELECT oid FROM pg_namespace WHERE nspname = 'An \"Sch\" 表'");
    // Taken as a signed 32-bit number this would be -294967296. No object is expected to have it,
    // so the reads below must find nothing and still not fail.
    const quint32 high = 4000000000u; // above 2^31: bound and compared unsigned
    QList<TRefObj> rows{{QStringLiteral("pg_namespace"), ns}, {QStringLiteral("pg_constraint"), 1},
                        {QStringLiteral("pg_class"), high}};
    ResolveRefObjects(*m_conn, kServer, rows);
    for (const TRefObj &r : rows)
        QVERIFY2(r.sType.isEmpty(), qPrintable(r.sCatalog));
    // The unknown OID is dropped without leaving an empty place, and the others keep the order
    // asked for: 23 is int4 and 25 is text.
    QCOMPARE(GetTypeNames(*m_conn, {high, 23u, 25u}), QStringLiteral("int4,text"));
    // No view has this OID, so the answer is an empty optional and not 0.
    QCOMPARE(ViewReturnRuleOid(*m_conn, high), std::optional<quint32>());
}

void tst_dependencylookups::advancedServerTexts()
{
    // These checks look at the text of the statement and send nothing, so they need no server of
    // the other flavour. The second OID is above 2^31; written signed it would read -1294967296,
    // which the check on the end of the statement would catch.
    const QList<TRefObj> rows{{QStringLiteral("pg_namespace"), 7}, {QStringLiteral("pg_proc"), 3000000000u}};
    QVERIFY(!ResolveRefObjectsSql(rows, kServer).contains(QLatin1String("PACKAGE")));
    const QString edb = ResolveRefObjectsSql(rows, {150000, true});
    QVERIFY(edb.contains(QLatin1String("(pac.nspparent != 0) AND (pac.nspobjecttype = 0) AND pac.oid = 7")));
    QVERIFY(edb.contains(QLatin1String("WHEN x.protype = '1' THEN 'PROCEDURE'")));
    QVERIFY(edb.contains(QLatin1String("'PACKAGE BODY'")));
    QVERIFY(edb.endsWith(QLatin1String("x.oid           =   3000000000")));
    // The version number changes the text as well: with 90100 the package condition is written
    // without the parentheses expected for 150000 above.
    QVERIFY(ResolveRefObjectsSql(rows, {90100, true}).contains(QLatin1String("WHERE pac.nspparent != 0 AND")));
    QVERIFY(!ResolveRefObjectsSql(rows, {90300, true}).contains(QLatin1String("aggfnoid")));
}

// The lookups need no widgets, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(tst_dependencylookups)
#include "tst_dependencylookups.moc"
