/*
 * Checks how the object list is put together, first as plain text and values, then on a live
 * database. A tree position becomes a scope of kind and schema, and typed text becomes a LIKE
 * pattern. Both go into a TObjectListRequest, from which BuildObjectListStatement makes SQL with
 * separate parameters. The offline tests compare that SQL, the parameters and the column layouts
 * with expected tables. The server tests send the same requests through run() and read back the
 * objects that initTestCase created, so every object added to or removed from that fixture can
 * change their expected rows.
 */
#include "../core/catalogtestdb.h"
#include "browser/objectlistlayout.h"
#include "browser/objectlistquery.h"

#include <QtTest>

// What a tree node lists, the name filter, the statement of every layout by
// server version and Advanced Server flag, and the column layouts. The
// newest branch is run on the test cluster.
class tst_objectlist : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test calls the slot named like the test plus _data first, then runs the test once for
    // each row it added. The two names must stay paired, and QFETCH must use the same column names
    // and types as addColumn.
    void scopeFromTreeNode_data();
    void scopeFromTreeNode();
    void nameFilter_data();
    void nameFilter();
    void filterHistory();

    void schemaCondition_data();
    void schemaCondition();
    void valuesNeverInText();
    void unionParts_data();
    void unionParts();
    void kindStatementBranches_data();
    void kindStatementBranches();
    void sequenceStatement();

    void layouts_data();
    void layouts();
    void widthsStoredPerLayoutKey();

    void everyStatementRunsOnServer_data();
    void everyStatementRunsOnServer();
    void schemaPatternMatchesOnlyThatSchema();
    void filterFoldsCaseOnServer();
    void commentsOfEveryKind_data();
    void commentsOfEveryKind();

private:
    // Sends the built text and its parameters to the database separately, just as the builder
    // returns them, so the server tests also prove that each placeholder in the text has a value
    // to bind.
    static QList<catalogtest::Row> run(const TObjectListRequest &r)
    {
        const TObjectListStatement st = BuildObjectListStatement(r);
        return catalogtest::Db::shared().query(st.SQL, st.Params);
    }
};

// The SQL in initTestCase and cleanupTestCase spells this name out, so a new name has to be
// changed there as well.
static const QString kSchema = QStringLiteral("tst_objectlist");

// Creates at least one object for each kind that everyStatementRunsOnServer lists, because that
// test fails on an empty result. There is no CREATE INDEX: the primary key of emp supplies the
// index. The order matters: emp comes before its child, views and triggers, and f_trg before the
// triggers that call it.
void tst_objectlist::initTestCase()
{
    // Without a database the fixture is skipped but the offline tests still run; the tests that
    // need the server begin with KX_REQUIRE_DB.
    if (!kxtest::haveDatabase())
        return;
    // The drops come first because schemas left by an interrupted run would make CREATE SCHEMA
    // fail. The names ending in a_b and aXb differ only where a LIKE underscore would match any
    // character; the quotes keep the capital X. The CHECK on emp.name is unnamed, so PostgreSQL
    // calls it emp_name_check, the name that the later COMMENT ON CONSTRAINT and
    // commentsOfEveryKind use. The search path is set for the session and is therefore reset at
    // the end.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_objectlist CASCADE;"
        "DROP SCHEMA IF EXISTS tst_objectlist_a_b CASCADE;"
        "DROP SCHEMA IF EXISTS \"tst_objectlist_aXb\" CASCADE;"
        "CREATE SCHEMA tst_objectlist;"
        "CREATE SCHEMA tst_objectlist_a_b;"
        "CREATE SCHEMA \"tst_objectlist_aXb\";"
        "CREATE TABLE tst_objectlist_a_b.only_here (id int);"
        "CREATE TABLE \"tst_objectlist_aXb\".not_here (id int);"
        "SET search_path = tst_objectlist;"
        "CREATE TABLE emp (id int PRIMARY KEY, name text CHECK (name <> ''));"
        "CREATE TABLE \"Emp Ünïcode\" (id int);"
        "CREATE TABLE emp_child () INHERITS (emp);"
        "COMMENT ON TABLE emp IS 'employees';"
        "CREATE VIEW emp_v AS SELECT * FROM emp;"
        "CREATE MATERIALIZED VIEW emp_m AS SELECT * FROM emp;"
        "CREATE SEQUENCE emp_seq INCREMENT 5 MINVALUE 10 MAXVALUE 1000 CACHE 3 CYCLE;"
        "CREATE TYPE mood AS ENUM ('a', 'b');"
        "CREATE TYPE pair AS (x int, y int);"
        "CREATE DOMAIN posint AS int CHECK (VALUE > 0);"
        "CREATE FUNCTION f_args(a integer, b text, OUT c integer) AS 'SELECT 1' LANGUAGE sql;"
        "CREATE FUNCTION f_none() RETURNS int AS 'SELECT 1' LANGUAGE sql;"
        "CREATE FUNCTION f_tab(a int) RETURNS TABLE (x int, y text) AS 'SELECT 1, ''a''' LANGUAGE sql;"
        "CREATE FUNCTION f_trg() RETURNS trigger AS 'BEGIN RETURN NEW; END' LANGUAGE plpgsql;"
        "CREATE PROCEDURE p_one(x int) AS 'SELECT 1' LANGUAGE sql;"
        "CREATE AGGREGATE agg_sum(int) (sfunc = int4pl, stype = int);"
        "CREATE TRIGGER before_ins_upd BEFORE INSERT OR UPDATE ON emp FOR EACH ROW EXECUTE FUNCTION f_trg();"
        "CREATE TRIGGER \"after Insert\" AFTER DELETE ON emp FOR EACH ROW EXECUTE FUNCTION f_trg();"
        "CREATE RULE emp_r AS ON INSERT TO emp_child DO ALSO NOTIFY emp;"
        "COMMENT ON VIEW emp_v IS 'c view';"
        "COMMENT ON MATERIALIZED VIEW emp_m IS 'c matview';"
        "COMMENT ON SEQUENCE emp_seq IS 'c sequence';"
        "COMMENT ON FUNCTION f_none() IS 'c function';"
        "COMMENT ON PROCEDURE p_one(int) IS 'c procedure';"
        "COMMENT ON AGGREGATE agg_sum(int) IS 'c aggregate';"
        "COMMENT ON TYPE mood IS 'c type';"
        "COMMENT ON CONSTRAINT emp_name_check ON emp IS 'c constraint';"
        "COMMENT ON TRIGGER before_ins_upd ON emp IS 'c trigger';"
        "COMMENT ON RULE emp_r ON emp_child IS 'c rule';"
        "RESET search_path;"));
}

void tst_objectlist::cleanupTestCase()
{
    // CASCADE takes the contained objects along, so an object added to the fixture inside these
    // schemas needs no drop of its own.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_objectlist CASCADE;"
                                           "DROP SCHEMA IF EXISTS tst_objectlist_a_b CASCADE;"
                                           "DROP SCHEMA IF EXISTS \"tst_objectlist_aXb\" CASCADE;"));
}

void tst_objectlist::scopeFromTreeNode_data()
{
    // Level 0 is the database node, and -1 means that no node is selected. With schemaFirst, level
    // 1 holds schemas and level 2 kinds; without it, the other way round. For disp, 0 takes all
    // schemas, 1 the login schema and 2 the configured ones.
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("schemaFirst");
    QTest::addColumn<int>("disp");
    QTest::addColumn<bool>("showLevel0");
    QTest::addColumn<bool>("showLevel1");
    QTest::addColumn<bool>("lists");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("schema");

    // node texts: level 1 "N1", level 2 "N2" under "N1"; login schema "app"
    QTest::newRow("no node") << -1 << true << 0 << true << true << false << QString() << QString();
    QTest::newRow("database, level 0 off") << 0 << true << 0 << false << true << false << QString() << QString();
    QTest::newRow("database, all schemas") << 0 << true << 0 << true << true << true << "%" << "%";
    QTest::newRow("database, login schema") << 0 << false << 1 << true << true << true << "%" << "app";
    // The scope for configured schemas is still "%". The narrowing comes later, when the statement
    // builder sees that "%" together with Disp 2 and the configured names; see schemaCondition.
    QTest::newRow("database, configured") << 0 << true << 2 << true << true << true << "%" << "%";
    QTest::newRow("level 1 off") << 1 << true << 0 << true << false << false << QString() << QString();
    // A selected schema node wins over the login-schema mode: disp is 1, yet the schema is N1 and
    // not app.
    QTest::newRow("schema node") << 1 << true << 1 << true << true << true << "%" << "N1";
    QTest::newRow("kind node, all") << 1 << false << 0 << true << true << true << "N1" << "%";
    QTest::newRow("kind node, login") << 1 << false << 1 << true << true << true << "N1" << "app";
    // The level switches act only on their own level. This row has level 1 off and the next has
    // both off, yet level 2 still lists. The selected text is N2 and its parent N1, so schemaFirst
    // decides which of them is the kind.
    QTest::newRow("kind under schema") << 2 << true << 0 << true << false << true << "N2" << "N1";
    QTest::newRow("schema under kind") << 2 << false << 1 << false << false << true << "N1" << "N2";
}

void tst_objectlist::scopeFromTreeNode()
{
    QFETCH(int, level);
    QFETCH(bool, schemaFirst);
    QFETCH(int, disp);
    QFETCH(bool, showLevel0);
    QFETCH(bool, showLevel1);
    QFETCH(bool, lists);
    QFETCH(QString, kind);
    QFETCH(QString, schema);
    // With no node selected the text passed is still "N2", so that row also shows that the level
    // decides and not the text.
    const QString node = level == 1 ? QStringLiteral("N1") : QStringLiteral("N2");
    const auto scope = ObjectListScope(level, level == 0 ? QStringLiteral("db") : node, QStringLiteral("N1"),
                                       schemaFirst, disp, QStringLiteral("app"), showLevel0, showLevel1);
    // QCOMPARE leaves the function on a mismatch, so the scope is read below only when one was
    // expected. Rows that list nothing carry null kind and schema strings, which are never
    // compared.
    QCOMPARE(scope.has_value(), lists);
    if (scope) {
        QCOMPARE(scope->Kind, kind);
        QCOMPARE(scope->Schema, schema);
    }
}

void tst_objectlist::nameFilter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("find");
    QTest::addColumn<bool>("findAuto");
    QTest::addColumn<bool>("grep");
    QTest::addColumn<QString>("filter");
    QTest::newRow("auto wraps") << "emp" << true << true << false << "%emp%";
    QTest::newRow("auto trims") << "  emp " << true << true << false << "%emp%";
    // Text that already holds a percent sign is not wrapped, so "EMP%" stays a match at the start
    // of the name instead of becoming "%EMP%%". Its case is kept too, since the SQL folds case
    // with upper().
    QTest::newRow("pattern as typed") << "EMP%" << true << true << false << "EMP%";
    // LIKE has to match the whole name, so without the automatic wrapping "emp" finds just names
    // equal to emp, apart from case. The blanks are trimmed in either mode.
    QTest::newRow("no auto, trimmed") << " emp " << true << false << false << "emp";
    // "%" matches every name, so it serves as the value for no filter, here and in the two rows
    // below.
    QTest::newRow("filter bar off") << "emp" << false << true << false << "%";
    QTest::newRow("empty") << "" << true << true << false << "%";
    QTest::newRow("full-text search ignores it") << "emp" << true << true << true << "%";
}

void tst_objectlist::nameFilter()
{
    QFETCH(QString, text);
    QFETCH(bool, find);
    QFETCH(bool, findAuto);
    QFETCH(bool, grep);
    QFETCH(QString, filter);
    QCOMPARE(ObjectListNameFilter(text, find, findAuto, grep), filter);
}

// Each call returns a new list with the latest entry in front. After emp and dept the list is
// dept, emp; entering emp again moves it forward instead of adding it twice, which gives emp,
// dept. The comparison is case-sensitive, so EMP becomes an entry of its own beside emp.
void tst_objectlist::filterHistory()
{
    QStringList h = ObjectListFilterHistory({}, QStringLiteral("emp"));
    h = ObjectListFilterHistory(h, QStringLiteral("dept"));
    h = ObjectListFilterHistory(h, QStringLiteral("emp"));
    QCOMPARE(h, (QStringList{"emp", "dept"}));
    h = ObjectListFilterHistory(h, QStringLiteral("EMP"));
    QCOMPARE(h, (QStringList{"EMP", "emp", "dept"}));
}

void tst_objectlist::schemaCondition_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<int>("disp");
    QTest::addColumn<QStringList>("configured");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QStringList>("values");
    // Each configured name gets a numbered placeholder of its own, since one parameter can't stand
    // for a whole IN list.
    QTest::newRow("configured list") << "%" << 2 << QStringList{"a", "b", "c"}
                                     << "nspname IN (:SCHEMA_0,:SCHEMA_1,:SCHEMA_2)" << QStringList{"a", "b", "c"};
    // An empty list falls back to the pattern that matches every schema, because IN () is a syntax
    // error in PostgreSQL.
    QTest::newRow("configured but empty") << "%" << 2 << QStringList() << "nspname LIKE :SCHEMA_PATTERN"
                                          << QStringList{"%"};
    // A concrete schema takes precedence over the configured list, even when it is not in that
    // list.
    QTest::newRow("configured, schema node") << "s" << 2 << QStringList{"a"} << "nspname LIKE :SCHEMA_PATTERN"
                                             << QStringList{"s"};
    // This name stands for a whole family: the last percent sign is left as a wildcard so that
    // pg_temp_3 matches, while the underscore is escaped and stays literal. The result does not
    // match pg_toast_temp_3, which has its own row below.
    QTest::newRow("every pg_temp_N") << "pg_temp" << 0 << QStringList() << "nspname LIKE :SCHEMA_PATTERN"
                                     << QStringList{"pg\\_temp%"};
    QTest::newRow("every pg_toast_temp_N") << "pg_toast_temp" << 0 << QStringList()
                                           << "nspname LIKE :SCHEMA_PATTERN" << QStringList{"pg\\_toast\\_temp%"};
    QTest::newRow("wildcards are literal") << "a_b%\\" << 0 << QStringList() << "nspname LIKE :SCHEMA_PATTERN"
                                           << QStringList{"a\\_b\\%\\\\"};
}

void tst_objectlist::schemaCondition()
{
    QFETCH(QString, schema);
    QFETCH(int, disp);
    QFETCH(QStringList, configured);
    QFETCH(QString, condition);
    QFETCH(QStringList, values);
    TObjectListRequest r;
    r.Kind = QStringLiteral("TABLE");
    r.Schema = schema;
    r.Disp = disp;
    r.ConfiguredSchemas = configured;
    r.ServerVersion = 150000;
    const TObjectListStatement st = BuildObjectListStatement(r);
    // The match is on exact text, including the three blanks after AND, so a change of spacing in
    // the builder fails here.
    QVERIFY2(st.SQL.contains(QStringLiteral("AND   TblNsp.") + condition), qPrintable(st.SQL));
    QStringList actual;
    // Collects the schema parameters in the order the builder added them and passes over the
    // others. The comparison thus covers the order of the values as well as their content.
    for (const auto &p : st.Params)
        if (p.first.startsWith(QLatin1String("SCHEMA")))
            actual << p.second.toString();
    QCOMPARE(actual, values);
}

// Looks for a word from the value rather than for the whole value, so text pasted in with its
// quotes doubled would be found too. TRIGGER is among the kinds because its statement tests the
// schema in two places, and "%" because it joins the statements of many kinds.
void tst_objectlist::valuesNeverInText()
{
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --\"");
    for (const QString &kind : {QStringLiteral("%"), QStringLiteral("TABLE"), QStringLiteral("TRIGGER")}) {
        for (bool treeData : {false, true}) {
            TObjectListRequest r;
            r.Kind = kind;
            r.TreeData = treeData;
            r.Schema = hostile;
            r.Filter = hostile;
            r.ServerVersion = 150000;
            QVERIFY(!BuildObjectListStatement(r).SQL.contains(QLatin1String("DROP")));
            // The second round takes the other path for schemas: "%" with Disp 2 turns the
            // configured name into an IN list. The name filter keeps its earlier value.
            r.Schema = QStringLiteral("%");
            r.Disp = 2;
            r.ConfiguredSchemas = {hostile};
            QVERIFY(!BuildObjectListStatement(r).SQL.contains(QLatin1String("DROP")));
        }
    }
    // The table and index layouts name the database without its name.
    for (const QString &kind : {QStringLiteral("TABLE"), QStringLiteral("INDEX")}) {
        TObjectListRequest r;
        r.Kind = kind;
        r.TreeData = true;
        r.ServerVersion = 150000;
        QVERIFY(BuildObjectListStatement(r).SQL.contains(QLatin1String("D.datname = current_database()")));
    }
}

void tst_objectlist::unionParts_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("edb");
    QTest::addColumn<QStringList>("kinds");
    // The order counts as much as the content, because unionParts compares part by part.
    // PROCEDURE, for instance, goes in right after FUNCTION and is not appended at the end.
    const QStringList base{"TABLE", "INDEX", "VIEW", "FUNCTION", "TYPE", "TRIGGER", "RULE", "SEQUENCE", "CONSTRAINT"};
    QTest::newRow("9.2") << 90200 << false << base;
    QTest::newRow("9.3 adds materialized views") << 90300 << false
                                                 << QStringList{"TABLE", "INDEX", "VIEW", "FUNCTION", "TYPE",
                                                                "TRIGGER", "RULE", "SEQUENCE", "CONSTRAINT",
                                                                "MATERIALIZED VIEW"};
    QTest::newRow("10 adds aggregates") << 100000 << false
                                        << QStringList{"TABLE", "INDEX", "VIEW", "FUNCTION", "TYPE", "TRIGGER",
                                                       "RULE", "SEQUENCE", "CONSTRAINT", "MATERIALIZED VIEW",
                                                       "AGGREGATE"};
    QTest::newRow("11 adds procedures") << 110000 << false
                                        << QStringList{"TABLE", "INDEX", "VIEW", "FUNCTION", "PROCEDURE", "TYPE",
                                                       "TRIGGER", "RULE", "SEQUENCE", "CONSTRAINT",
                                                       "MATERIALIZED VIEW", "AGGREGATE"};
    // Advanced Server has the PROCEDURE part at 9.6 already, while the plain server gets it at
    // version 11; PACKAGE and SYNONYM appear only in this row.
    QTest::newRow("EDB 9.6") << 90600 << true
                             << QStringList{"TABLE", "INDEX", "VIEW", "FUNCTION", "PROCEDURE", "PACKAGE", "TYPE",
                                            "TRIGGER", "RULE", "SEQUENCE", "SYNONYM", "CONSTRAINT",
                                            "MATERIALIZED VIEW", "AGGREGATE"};
}

void tst_objectlist::unionParts()
{
    QFETCH(int, version);
    QFETCH(bool, edb);
    QFETCH(QStringList, kinds);
    // Kind is left unset, and the request's default then gives the union of all kinds.
    TObjectListRequest r;
    r.ServerVersion = version;
    r.AdvancedServer = edb;
    for (bool treeData : {false, true}) {
        r.TreeData = treeData;
        const QString sql = BuildObjectListStatement(r).SQL;
        const QStringList parts = sql.split(QStringLiteral("\nUNION ALL\n"));
        // A differing count ends the test here, so the loop below can't index past the end of
        // kinds.
        QCOMPARE(parts.size(), kinds.size());
        for (int i = 0; i < parts.size(); ++i) {
            QVERIFY2(parts[i].startsWith(QStringLiteral("SELECT '") + kinds[i] + QStringLiteral("' AS OBJECT_TYPE")),
                     qPrintable(parts[i].left(60)));
            // UNION ALL needs the same number of columns in every part, so kinds without arguments
            // have to supply this column as well.
            QVERIFY(parts[i].contains(QLatin1String("AS DEL_ARGUMENT")));
        }
        // The statement promises no row order, which is why the server tests sort names before
        // they compare them.
        QVERIFY(!sql.contains(QLatin1String("ORDER BY")));
    }
    // Procedures on Advanced Server are told apart from functions by protype.
    if (edb && version < 110000)
        QVERIFY(BuildObjectListStatement(r).SQL.contains(QLatin1String("AND Prc.protype = '1'")));
}

void tst_objectlist::kindStatementBranches_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("edb");
    QTest::addColumn<QStringList>("contains");
    QTest::addColumn<QStringList>("lacks");
    // In this version no condition tells the kinds of pg_proc rows apart: 1 = 1 takes the place of
    // such a test, and the schema condition follows at once.
    QTest::newRow("function 9.3 lists aggregates too")
        << "FUNCTION" << 90300 << false << QStringList{"WHERE 1 = 1 AND   Nms.nspname"}
        << QStringList{"pg_aggregate", "prokind"};
    // An IS NULL test on the aggregate's key keeps the functions that have no pg_aggregate entry.
    // The prokind column exists only from PostgreSQL 11 on, so naming it for version 10 would make
    // the statement fail.
    QTest::newRow("function 10") << "FUNCTION" << 100000 << false << QStringList{"Agr.aggfnoid IS NULL"}
                                 << QStringList{"prokind"};
    QTest::newRow("function EDB") << "FUNCTION" << 100000 << true << QStringList{"Prc.protype = '0'"}
                                  << QStringList{"prokind"};
    QTest::newRow("procedure EDB 10") << "PROCEDURE" << 100000 << true << QStringList{"Prc.protype = '1'"}
                                      << QStringList{"prokind"};
    QTest::newRow("procedure 11") << "PROCEDURE" << 110000 << false << QStringList{"Prc.prokind = 'p'"}
                                  << QStringList{"protype"};
    // The parentheses around the OR are part of the expected text. AND binds tighter, so without
    // them a schema match in the second half would let internal triggers and names outside the
    // filter through. Both halves use the same placeholder.
    QTest::newRow("trigger schema test")
        << "TRIGGER" << 150000 << false
        << QStringList{"WHERE  NOT TrgInf.tgisinternal AND   (             TblShe.schemaname LIKE :SCHEMA_PATTERN"
                       "         OR  VieShe.schemaname "
                       "LIKE :SCHEMA_PATTERN       ) AND   upper(TrgInf.tgname::text COLLATE \"default\") LIKE upper(:NAME_FILTER)"}
        << QStringList();
    // PostgreSQL names the SELECT rule behind every view _RETURN, so without this condition each
    // view would add a row to the rule list. The default collation lets upper() fold letters
    // beyond ASCII; from version 12 on, the name type itself has the C collation.
    QTest::newRow("rule begins with a space") << "RULE" << 150000 << false
                                              << QStringList{"WHERE  r.rulename        <>  '_RETURN' AND   ns.nspname LIKE",
                                                                 "upper(r.rulename::text COLLATE \"default\")"}
                                              << QStringList();
    QTest::newRow("package EDB") << "PACKAGE" << 150000 << true
                                 << QStringList{"FROM  ( SELECT oid", " WHERE Nms.nspname LIKE",
                                                "upper(pac.pkgname::text COLLATE \"default\") LIKE upper(:NAME_FILTER)"}
                                 << QStringList();
    QTest::newRow("synonym EDB") << "SYNONYM" << 150000 << true
                                 << QStringList{"FROM pg_synonym", "upper(Syn.synname::text COLLATE \"default\")"} << QStringList();
}

void tst_objectlist::kindStatementBranches()
{
    QFETCH(QString, kind);
    QFETCH(int, version);
    QFETCH(bool, edb);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, lacks);
    // The expected fragments must appear in both the detail and the short statement, so a branch
    // changed in just one of them fails.
    for (bool treeData : {false, true}) {
        TObjectListRequest r;
        r.Kind = kind;
        r.TreeData = treeData;
        r.ServerVersion = version;
        r.AdvancedServer = edb;
        const QString sql = BuildObjectListStatement(r).SQL;
        for (const QString &c : contains)
            QVERIFY2(sql.contains(c), qPrintable(c + QStringLiteral("\n in \n") + sql));
        for (const QString &c : lacks)
            QVERIFY2(!sql.contains(c), qPrintable(c));
        if (kind == QLatin1String("RULE"))
            QVERIFY(sql.startsWith(QLatin1String(" SELECT")));
    }
    // Packages and synonyms exist only on Advanced Server.
    TObjectListRequest plain;
    plain.Kind = QStringLiteral("SYNONYM");
    plain.ServerVersion = 150000;
    // For a kind that the server doesn't have, the builder returns an empty statement, so callers
    // need to test isEmpty() before they run it.
    QVERIFY(BuildObjectListStatement(plain).isEmpty());
}

// Before version 10 the values are read from the sequence itself, so its name is an identifier,
// which can't be bound and must be quoted. From version 10 on they come from pg_sequences, where
// schema and name are ordinary values and are passed as parameters.
void tst_objectlist::sequenceStatement()
{
    const QString schema = QStringLiteral("we\"ird");
    const QString name = QStringLiteral("se q;");
    const TObjectListStatement old = ObjectListSequenceStatement(90600, schema, name);
    // A quote inside an identifier is doubled and the whole is then quoted: we"ird becomes
    // "we""ird". The blank and the semicolon in the other name need only the outer quotes.
    QVERIFY(old.SQL.endsWith(QLatin1String("cache_value FROM \"we\"\"ird\".\"se q;\"")));
    QVERIFY(old.SQL.contains(QLatin1String("is_cycled")));
    QVERIFY(old.Params.isEmpty());
    // A name that looks quoted already is still quoted as a whole.
    QVERIFY(ObjectListSequenceStatement(90600, QStringLiteral("\"s\""), QStringLiteral("x"))
                .SQL.endsWith(QLatin1String("FROM \"\"\"s\"\"\".\"x\"")));

    const TObjectListStatement now = ObjectListSequenceStatement(100000, schema, name);
    QVERIFY(!now.SQL.contains(name));
    QVERIFY(now.SQL.contains(QLatin1String("FROM pg_sequences")));
    QCOMPARE(now.Params.size(), 2);
    // The schema comes first and the name second; the order is fixed here by position, not by
    // parameter name.
    QCOMPARE(now.Params[0].second.toString(), schema);
    QCOMPARE(now.Params[1].second.toString(), name);
}

void tst_objectlist::layouts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("treeData");
    QTest::addColumn<QString>("viewType");
    QTest::addColumn<QStringList>("captions");
    // The key says which stored setting a column's width is read from. It need not be the key the
    // column is saved under, which saveKey builds from the view type and the position.
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("table detail")
        << "TABLE" << true << "TABLE"
        << QStringList{"オブジェクト名", "スキーマ", "タイプ", "OID", "テーブルスペース", "サイズ(KB)", "インデックス",
                       "トリガー", "ルール", "継承", "作成者", "コメント"}
        << QStringList{"TABLE0", "TABLE1", "TABLE2", "TABLE3", "TABLE4", "TABLE5", "TABLE6", "TABLE7", "TABLE8",
                       "TABLE9", "TABLE10", "TABLE11"};
    // The view type and the width keys differ here: the list saves as MATERIALIZED VIEW but reads
    // VIEW0 to VIEW5. The aggregate row below does the same with the FUNCTION keys.
    QTest::newRow("materialized view reads view widths")
        << "MATERIALIZED VIEW" << true << "MATERIALIZED VIEW"
        << QStringList{"オブジェクト名", "スキーマ", "タイプ", "OID", "作成者", "コメント"}
        << QStringList{"VIEW0", "VIEW1", "VIEW2", "VIEW3", "VIEW4", "VIEW5"};
    QTest::newRow("aggregate reads function widths")
        << "AGGREGATE" << true << "AGGREGATE"
        << QStringList{"オブジェクト名", "スキーマ", "タイプ", "OID", "引数", "戻り値", "作成者", "コメント"}
        << QStringList{"FUNCTION0", "FUNCTION1", "FUNCTION2", "FUNCTION3", "FUNCTION4", "FUNCTION5", "FUNCTION6",
                       "FUNCTION7"};
    QTest::newRow("sequence detail")
        << "SEQUENCE" << true << "SEQUENCE"
        << QStringList{"オブジェクト名", "スキーマ", "タイプ", "OID", "現在値", "最小値", "最大値", "増分", "サイクル",
                       "キャッシュ", "作成者", "コメント"}
        << QStringList{"SEQUENCE0", "SEQUENCE1", "SEQUENCE2", "SEQUENCE3", "SEQUENCE4", "SEQUENCE5", "SEQUENCE6",
                       "SEQUENCE7", "SEQUENCE8", "SEQUENCE9", "SEQUENCE10", "SEQUENCE11"};
    // One caption is written in half-width katakana. The comparison is character by character, so
    // retyping it in full width would fail.
    QTest::newRow("trigger detail")
        << "TRIGGER" << true << "TRIGGER"
        << QStringList{"オブジェクト名", "スキーマ", "タイプ", "OID", "テーブル名", "テーブルスキーマ", "タイミング",
                       "イベント", "ﾌｧﾝｸｼｮﾝｽｷｰﾏ", "使用ファンクション", "作成者", "コメント"}
        << QStringList{"TRIGGER0", "TRIGGER1", "TRIGGER2", "TRIGGER3", "TRIGGER4", "TRIGGER5", "TRIGGER6",
                       "TRIGGER7", "TRIGGER8", "TRIGGER9", "TRIGGER10", "TRIGGER11"};
    // In the short lists the key number belongs to the meaning of the column and not to its
    // position: the owner is in fourth place but reads SOURCE7, and the comment after it reads
    // SOURCE5.
    QTest::newRow("short table") << "TABLE" << false << "SOURCE"
                                 << QStringList{"オブジェクト名", "スキーマ", "タイプ", "作成者", "コメント"}
                                 << QStringList{"SOURCE0", "SOURCE1", "SOURCE2", "SOURCE7", "SOURCE5"};
    // The reference name shares SOURCE2 with the type column, so both open with the same width.
    QTest::newRow("short synonym") << "SYNONYM" << false << "SOURCE"
                                   << QStringList{"オブジェクト名", "スキーマ", "タイプ", "参照名", "作成者", "コメント"}
                                   << QStringList{"SOURCE0", "SOURCE1", "SOURCE2", "SOURCE2", "SOURCE7", "SOURCE5"};
    // The type caption appears twice on purpose of this expectation: the third and fourth columns
    // carry the same caption and the same key.
    QTest::newRow("short constraint")
        << "CONSTRAINT" << false << "SOURCE"
        << QStringList{"オブジェクト名", "スキーマ", "タイプ", "タイプ", "テーブル名", "作成者", "コメント"}
        << QStringList{"SOURCE0", "SOURCE1", "SOURCE2", "SOURCE2", "SOURCE3", "SOURCE7", "SOURCE5"};
    QTest::newRow("short function")
        << "FUNCTION" << false << "SOURCE"
        << QStringList{"オブジェクト名", "スキーマ", "タイプ", "引数", "戻り値", "作成者", "コメント"}
        << QStringList{"SOURCE0", "SOURCE1", "SOURCE2", "SOURCE3", "SOURCE4", "SOURCE7", "SOURCE5"};
    QTest::newRow("all kinds, short")
        << "%" << false << "SOURCE"
        << QStringList{"オブジェクト名", "スキーマ", "タイプ", "テーブル名", "引数", "戻り値", "作成者", "コメント"}
        << QStringList{"SOURCE0", "SOURCE1", "SOURCE2", "SOURCE3", "SOURCE3", "SOURCE4", "SOURCE7", "SOURCE5"};
    // The OID column reads SOURCE6, but it sits at position 3 and so is saved as SOURCE3, the key
    // that the table-name and argument columns read. widthsStoredPerLayoutKey follows that path.
    QTest::newRow("all kinds, detail")
        << "%" << true << "SOURCE"
        << QStringList{"オブジェクト名", "スキーマ", "タイプ", "OID", "テーブル名", "引数", "戻り値", "作成者", "コメント"}
        << QStringList{"SOURCE0", "SOURCE1", "SOURCE2", "SOURCE6", "SOURCE3", "SOURCE3", "SOURCE4", "SOURCE7",
                       "SOURCE5"};
}

void tst_objectlist::layouts()
{
    QFETCH(QString, kind);
    QFETCH(bool, treeData);
    QFETCH(QString, viewType);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, keys);
    const TObjectListLayout l = ObjectListLayout(kind, treeData);
    QCOMPARE(l.ViewType, viewType);
    QStringList actualCaptions, actualKeys;
    for (const auto &c : l.Columns) {
        actualCaptions << c.Caption;
        actualKeys << c.WidthKey;
    }
    QCOMPARE(actualCaptions, captions);
    QCOMPARE(actualKeys, keys);
    // The save key is the view type plus the position, whatever key the column reads its width
    // from.
    QCOMPARE(l.saveKey(3), viewType + QStringLiteral("3"));
    // In the detail list of a single kind, position 3 is the OID, which is right-aligned. The
    // all-kinds list is left out of this check.
    if (treeData && kind != QLatin1String("%"))
        QCOMPARE(l.Columns.at(3).Alignment, Qt::Alignment(Qt::AlignRight));
}

void tst_objectlist::widthsStoredPerLayoutKey()
{
    kxtest::TempSettings settings;
    const TObjectListLayout view = ObjectListLayout(QStringLiteral("VIEW"), true);
    const TObjectListLayout mview = ObjectListLayout(QStringLiteral("MATERIALIZED VIEW"), true);
    // With nothing stored yet, these are the default widths of the six view columns. This read has
    // to stay ahead of any write, or the check for the missing file below would no longer hold.
    QCOMPARE(ReadObjectListWidths(view), (QList<int>{200, 100, 140, 100, 100, 200}));
    // Reading writes nothing: a list's refresh does not wait for the file.
    QVERIFY(!QFile::exists(settings.settingsFile()));

    // A materialized-view list saves under its own kind but reads the view widths.
    WriteObjectListWidths(mview.ViewType, {1, 2, 3, 4, 5, 6});
    QCOMPARE(ReadObjectListWidths(mview), ReadObjectListWidths(view));
    // Writing under VIEW changes what both lists read, whereas the write under MATERIALIZED VIEW
    // above changed neither.
    WriteObjectListWidths(view.ViewType, {11, 12, 13, 14, 15, 16});
    QCOMPARE(ReadObjectListWidths(mview), (QList<int>{11, 12, 13, 14, 15, 16}));

    // The OID column of the all-kinds list (position 3) is read back by the
    // table-name or argument column of the next short list.
    const TObjectListLayout all = ObjectListLayout(QStringLiteral("%"), true);
    QList<int> widths = ReadObjectListWidths(all);
    // Position 3 is saved as SOURCE3. In the short function list the fourth column is the
    // arguments and in the short trigger list the table name; both read SOURCE3 and so return 77.
    widths[3] = 77;
    WriteObjectListWidths(all.ViewType, widths);
    QCOMPARE(ReadObjectListWidths(ObjectListLayout(QStringLiteral("FUNCTION"), false)).at(3), 77);
    QCOMPARE(ReadObjectListWidths(ObjectListLayout(QStringLiteral("TRIGGER"), false)).at(3), 77);

    // A write with an empty view type must not reach the widths of a real list: the first table
    // column still reads its default of 200.
    WriteObjectListWidths(QString(), {1});
    QCOMPARE(ReadObjectListWidths(ObjectListLayout(QStringLiteral("TABLE"), true)).first(), 200);
}

void tst_objectlist::everyStatementRunsOnServer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("treeData");
    QTest::addColumn<int>("fields");
    // The counts are fields of the SQL result, not visible columns, so a column added to a
    // statement has to be counted here too. Packages and synonyms are absent because a plain
    // server has no statement for them.
    const QList<QPair<QString, QPair<int, int>>> kinds{
        // kind, fields of the detail and of the short statement
        {"TABLE", {13, 6}},    {"INDEX", {11, 6}},      {"VIEW", {7, 6}},     {"MATERIALIZED VIEW", {7, 6}},
        {"FUNCTION", {15, 15}}, {"PROCEDURE", {15, 15}}, {"AGGREGATE", {15, 15}}, {"TYPE", {16, 16}},
        {"TRIGGER", {14, 14}}, {"RULE", {14, 14}},       {"SEQUENCE", {13, 6}}, {"CONSTRAINT", {15, 14}},
        {"%", {16, 16}},
    };
    for (const auto &k : kinds) {
        QTest::newRow(qPrintable(k.first + QStringLiteral(" detail"))) << k.first << true << k.second.first;
        QTest::newRow(qPrintable(k.first + QStringLiteral(" short"))) << k.first << false << k.second.second;
    }
}

void tst_objectlist::everyStatementRunsOnServer()
{
    KX_REQUIRE_DB();
    QFETCH(QString, kind);
    QFETCH(bool, treeData);
    QFETCH(int, fields);
    TObjectListRequest r;
    r.Kind = kind;
    r.TreeData = treeData;
    r.Schema = kSchema;
    // The version is set by hand and not asked of the server, so this branch is chosen whatever
    // the test cluster runs, and the cluster has to know the catalogs it names.
    r.ServerVersion = 150000;
    const QList<catalogtest::Row> rows = run(r);
    // Without this check an empty result would pass, since the loop below would compare nothing.
    QVERIFY2(!rows.isEmpty(), qPrintable(kind));
    for (const auto &row : rows) {
        // Of the leading fields, 0 holds the kind, 1 the object name, 2 the schema and 3 the kind
        // again. In the union the requested kind is "%", which no row carries, so there only the
        // field count and the schema are compared.
        QCOMPARE(row.size(), fields);
        QCOMPARE(row.at(2), kSchema);
        if (kind != QLatin1String("%")) {
            QCOMPARE(row.at(0), kind);
            QCOMPARE(row.at(3), kind);
        }
    }
}

void tst_objectlist::schemaPatternMatchesOnlyThatSchema()
{
    KX_REQUIRE_DB();
    TObjectListRequest r;
    r.Kind = QStringLiteral("TABLE");
    r.Schema = QStringLiteral("tst_objectlist_a_b");
    r.ServerVersion = 150000;
    const auto rows = run(r);
    // If the underscores in the schema name were left as wildcards, tst_objectlist_aXb would match
    // as well and the result would have two rows.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][1], QStringLiteral("only_here"));

    // The configured schemas of display mode 2.
    r.Schema = QStringLiteral("%");
    r.Disp = 2;
    // The IN list compares names exactly, so here both schemas have to be named to get both
    // tables, and the mixed-case one must be spelled as it was created.
    r.ConfiguredSchemas = {QStringLiteral("tst_objectlist_aXb"), QStringLiteral("tst_objectlist_a_b")};
    QStringList names;
    for (const auto &row : run(r))
        names << row[1];
    names.sort();
    QCOMPARE(names, (QStringList{"not_here", "only_here"}));
}

void tst_objectlist::filterFoldsCaseOnServer()
{
    KX_REQUIRE_DB();
    // Sends the typed text through ObjectListNameFilter as well, so these checks cover the
    // wrapping in percent signs and the folding on the server together. The names come back sorted
    // by character code, which puts capitals before small letters.
    const auto names = [&](const QString &kind, const QString &typed) {
        TObjectListRequest r;
        r.Kind = kind;
        r.Schema = kSchema;
        r.ServerVersion = 150000;
        r.Filter = ObjectListNameFilter(typed, true, true, false);
        QStringList out;
        for (const auto &row : run(r))
            out << row[1];
        out.sort();
        return out;
    };
    QCOMPARE(names(QStringLiteral("TABLE"), QStringLiteral("emp")),
             (QStringList{"Emp Ünïcode", "emp", "emp_child"}));
    // An underscore does not stop the wrapping as a percent sign does: the pattern becomes %EMP_C%
    // and finds emp_child. Unwrapped, it would match just names of five characters.
    QCOMPARE(names(QStringLiteral("TABLE"), QStringLiteral("EMP_C")), (QStringList{"emp_child"}));
    // Letters beyond ASCII fold too.
    QCOMPARE(names(QStringLiteral("TABLE"), QStringLiteral("ÜNÏ")), (QStringList{"Emp Ünïcode"}));
    QCOMPARE(names(QStringLiteral("TRIGGER"), QStringLiteral("after i")), (QStringList{"after Insert"}));
    QCOMPARE(names(QStringLiteral("%"), QStringLiteral("EMP_S")), (QStringList{"emp_seq"}));
}

void tst_objectlist::commentsOfEveryKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("comment");
    // Each comment text occurs once in the fixture, which lets the test find the object by its
    // comment alone. There is no index here because the fixture puts no comment on one.
    const QList<QStringList> objects{
        {"TABLE", "emp", "employees"},
        {"VIEW", "emp_v", "c view"},
        {"MATERIALIZED VIEW", "emp_m", "c matview"},
        {"SEQUENCE", "emp_seq", "c sequence"},
        {"FUNCTION", "f_none", "c function"},
        {"PROCEDURE", "p_one", "c procedure"},
        {"AGGREGATE", "agg_sum", "c aggregate"},
        {"TYPE", "mood", "c type"},
        {"CONSTRAINT", "emp_name_check", "c constraint"},
        {"TRIGGER", "before_ins_upd", "c trigger"},
        {"RULE", "emp_r", "c rule"},
    };
    for (const QStringList &o : objects) {
        // Each object is looked up in three lists. For the union the kind is passed with a percent
        // sign in front, such as %TABLE, which the test reads as a flag; the rest only serves to
        // name the kind.
        for (const char *list : {"detail", "short", "all kinds"})
            QTest::newRow(qPrintable(o[0] + QLatin1Char(' ') + QLatin1String(list)))
                << (qstrcmp(list, "all kinds") == 0 ? QStringLiteral("%") + o[0] : o[0]) << o[1] << o[2];
    }
}

// Each kind's list carries the object's own comment (read from the catalog
// the kind's comments are kept in), and no other object's.
void tst_objectlist::commentsOfEveryKind()
{
    KX_REQUIRE_DB();
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, comment);
    const bool union_ = kind.startsWith(QLatin1Char('%'));
    TObjectListRequest r;
    r.Kind = union_ ? QStringLiteral("%") : kind;
    // The row's name selects the statement: names ending in "short" use the short form, while
    // "detail" and "all kinds" use the detail form. Renaming the rows would therefore change what
    // is tested.
    r.TreeData = !QByteArray(QTest::currentDataTag()).endsWith("short");
    r.Schema = kSchema;
    r.ServerVersion = 150000;
    int withComment = 0;
    for (const auto &row : run(r)) {
        if (row.contains(comment)) {
            QCOMPARE(row.at(1), name);
            ++withComment;
        }
    }
    // Zero means that the comment was not read. More than one means that it was attached to other
    // rows too, as can happen when comments are joined by OID alone, since OIDs are unique only
    // within one catalog.
    QCOMPARE(withComment, 1);
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_objectlist)
#include "tst_objectlist.moc"
