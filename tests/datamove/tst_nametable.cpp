/*
 * Tests the statements for a table that lists database objects by owner, name, type and script
 * name, and the text entry that names such a table. Entries and the choice of object kinds are
 * checked as plain text; the other tests run the generated SQL through one superuser connection,
 * opened in initTestCase and shared to the end. They all work in the schema Nt s, with nt_other
 * beside it to tell a fill limited to one schema from a fill of all.
 */
#include "datamove/nametablestatements.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include "platform/db/kxconnection.h"

#include <QtTest>

using namespace kxnametable;

class tst_NameTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void entries_data();
    void entries();
    void kindsByServer();
    // Has to run before the two tests below: its expected list names what Nt s holds, and they add
    // inj, base and reordered to that schema. Qt Test calls slots in declaration order.
    void createFillAndFind();
    void injectedSchemaInsertsNothing();
    void viewOfAnotherColumnOrder();

private:
    std::unique_ptr<TkxConnection> m_db;
};

void tst_NameTable::initTestCase()
{
    KX_REQUIRE_DB();
    m_db = kxtest::openSuperConnection();
    // The primary key of t1 brings a constraint and an index of its own; t2 has no key, so
    // nt_other yields exactly one row per fill.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"Nt s\", nt_other CASCADE; CREATE SCHEMA \"Nt s\"; CREATE SCHEMA nt_other;"
        "CREATE TABLE \"Nt s\".t1 (a int PRIMARY KEY); CREATE VIEW \"Nt s\".v1 AS SELECT 1 AS one;"
        "CREATE TABLE nt_other.t2 (a int);"));
}

void tst_NameTable::cleanupTestCase()
{
    // The connection goes first, so that no lock of its session can hold up the drop. Qt Test
    // calls this even when initTestCase did not pass, hence the check for a database.
    m_db.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS \"Nt s\", nt_other CASCADE"));
}

void tst_NameTable::entries_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("entry");
    // Quotes appear only where a part holds a double quote or a point, the separator; the blank in
    // Nt s needs none.
    QTest::newRow("plain") << "sales" << "names" << "sales.names";
    QTest::newRow("double quote") << "Nt s" << "My \"Names\"" << "Nt s.\"My \"\"Names\"\"\"";
    QTest::newRow("point") << "a.b" << "c" << "\"a.b\".c";
    QTest::newRow("no schema") << "" << "names" << "names";
}

void tst_NameTable::entries()
{
    QFETCH(QString, schema);
    QFETCH(QString, table);
    QFETCH(QString, entry);
    if (!schema.isEmpty())
        QCOMPARE(EntryText(schema, table), entry);
    QString s, t;
    SplitEntry(entry, s, t);
    QCOMPARE(s, schema);
    QCOMPARE(t, table);
}

// Advanced Server's kinds only there; materialized views from 9.3,
// aggregates from 9.4.
void tst_NameTable::kindsByServer()
{
    const QString edb = InitialDataSql(QStringLiteral("s"), QStringLiteral("t"), true, 150000, true);
    const QString pg = InitialDataSql(QStringLiteral("s"), QStringLiteral("t"), true, 150000, false);
    const QString old = InitialDataSql(QStringLiteral("s"), QStringLiteral("t"), false, 90200, false);
    // The kinds are looked up with their single quotes, so 'PACKAGE' is not found inside 'PACKAGE
    // BODY'.
    for (const char *kind : {"'PROCEDURE'", "'PACKAGE'", "'PACKAGE BODY'", "'SYNONYM'"}) {
        QVERIFY(edb.contains(QLatin1String(kind)));
        QVERIFY(!pg.contains(QLatin1String(kind)));
    }
    QVERIFY(pg.contains(QLatin1String("'MATERIALIZED VIEW'")));
    QVERIFY(pg.contains(QLatin1String("'AGGREGATE'")));
    QVERIFY(!old.contains(QLatin1String("'MATERIALIZED VIEW'")));
    QVERIFY(!old.contains(QLatin1String("'AGGREGATE'")));
    QVERIFY(!old.contains(QLatin1String(":SCHEMA")));
    QVERIFY(pg.contains(QLatin1String(" (owner, object_name, object_type, script_name) SELECT")));
}

// A table named My "Names" is created, found, filled with the objects of its
// own schema, then of all; a second fill doubles the rows.
void tst_NameTable::createFillAndFind()
{
    const QString schema = QStringLiteral("Nt s");
    const QString table = QStringLiteral("My \"Names\"");
    QCOMPARE(m_db->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM (") + ExistsSql(150000) + QStringLiteral(") x"),
                                 {schema, table}).toInt(), 0);
    m_db->ExecSQL(CreateSql(schema, table));
    QCOMPARE(m_db->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM (") + ExistsSql(150000) + QStringLiteral(") x"),
                                 {schema, table}).toInt(), 1);
    m_db->ExecSQL(InitialDataSql(schema, table, true, 150000, false), {schema});
    // The names table exists before the fill, so it lists itself. Sorting by type and then name
    // makes the joined text repeatable.
    const QString rows = QStringLiteral("SELECT string_agg(owner || '|' || object_name || '|' || object_type || '|' || "
                                        "script_name, ',' ORDER BY object_type, object_name) FROM (")
                         + SelectSql(schema, table) + QStringLiteral(") x");
    QCOMPARE(m_db->ExecSQLScalar(rows).toString(),
             QStringLiteral("Nt s|t1_pkey|CONSTRAINT|t1_pkey.SQL,Nt s|t1_pkey|INDEX|t1_pkey.SQL,"
                            "Nt s|My \"Names\"|TABLE|My \"Names\".SQL,Nt s|t1|TABLE|t1.SQL,Nt s|v1|VIEW|v1.SQL"));
    m_db->ExecSQL(QStringLiteral("DELETE FROM ") + QStringLiteral("\"Nt s\".\"My \"\"Names\"\"\""));
    m_db->ExecSQL(InitialDataSql(schema, table, false, 150000, false));
    const QString count = QStringLiteral("SELECT count(*) FROM \"Nt s\".\"My \"\"Names\"\"\" WHERE owner = 'nt_other'");
    QCOMPARE(m_db->ExecSQLScalar(count).toInt(), 1);
    // Other tests add and drop objects of their own schemas meanwhile: the
    // doubling is checked on this test's own schemas.
    m_db->ExecSQL(InitialDataSql(schema, table, false, 150000, false));
    QCOMPARE(m_db->ExecSQLScalar(count).toInt(), 2);
}

// A schema text written to break out of its place is only a name.
void tst_NameTable::injectedSchemaInsertsNothing()
{
    m_db->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS \"Nt s\".inj; ") + CreateSql(QStringLiteral("Nt s"), QStringLiteral("inj")));
    // Spliced into the SQL, this value would make the condition true for every schema and fill the
    // table. Bound to :SCHEMA it is compared as a whole, no schema has that name, and the count
    // stays 0.
    m_db->ExecSQL(InitialDataSql(QStringLiteral("Nt s"), QStringLiteral("inj"), true, 150000, false),
                  {QStringLiteral("x' OR '1'='1")});
    QCOMPARE(m_db->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM \"Nt s\".inj")).toInt(), 0);
}

// A view whose columns stand in another order is filled column by name.
void tst_NameTable::viewOfAnotherColumnOrder()
{
    // All four columns are varchar(255), so a fill by position would raise no error: the owner,
    // first in the INSERT list, would land in script_name, first in the view. Reading t1.SQL back
    // from base shows that the named column list decides.
    m_db->ExecSQL(QStringLiteral(
        "DROP TABLE IF EXISTS \"Nt s\".base CASCADE;"
        "CREATE TABLE \"Nt s\".base (script_name varchar(255), object_type varchar(255), object_name varchar(255),"
        " owner varchar(255));"
        "CREATE VIEW \"Nt s\".reordered AS SELECT script_name, object_type, owner, object_name FROM \"Nt s\".base"));
    QCOMPARE(m_db->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM (") + ExistsSql(150000) + QStringLiteral(") x"),
                                 {QStringLiteral("Nt s"), QStringLiteral("reordered")}).toInt(), 1);
    m_db->ExecSQL(InitialDataSql(QStringLiteral("Nt s"), QStringLiteral("reordered"), true, 150000, false),
                  {QStringLiteral("Nt s")});
    QCOMPARE(m_db->ExecSQLScalar(QStringLiteral("SELECT script_name FROM \"Nt s\".base WHERE object_name = 't1' "
                                                "AND object_type = 'TABLE'")).toString(),
             QStringLiteral("t1.SQL"));
}

QTEST_MAIN(tst_NameTable)
#include "tst_nametable.moc"
