/*
 * Checks the SQL text that the catalog builders give for object kinds, server versions and the EDB
 * flag, then runs part of it on a live server. The text tests need no database; those ending in
 * OnServer begin with KX_REQUIRE_DB. The fixed objects they look for are made once by initTestCase
 * in two schemas, which cleanupTestCase drops. The argument tests go from raw catalog lists,
 * through FillFuncArguments, to the written text, and at the end read the same arguments from the
 * server.
 */
#include "catalogtestdb.h"
#include "core/catalogquery.h"
#include "core/catalogread.h"
#include "core/routinearguments.h"
#include "core/quoting.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "support/kxtestconnection.h"
#include "support/windowwait.h"

#include <QtTest>

#include <optional>
#include <stdexcept>

// The newest branch is the one the test cluster runs.
static constexpr int kTestServer = 150000;

// Qt Test finds the slots by name and pairs each _data slot with the slot it is named after, so
// the two must be renamed together.
class tst_catalog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void noQueryForOtherKinds_data();
    void noQueryForOtherKinds();
    void routineBranches_data();
    void routineBranches();
    void aliasesCallersRelyOn_data();
    void aliasesCallersRelyOn();
    void edbPackageSql();
    void edbPackageItemSql();
    void funcArgumentsSqlBranches();
    void fillFuncArguments();
    void argumentStyles_data();
    void argumentStyles();
    void argumentText_data();
    void argumentText();

    void everyKindRunsOnServer_data();
    void everyKindRunsOnServer();
    void routineKindsOnServer();
    void funcArgumentsOnServer();

private:
    static QString query(int code, int version = kTestServer, bool edb = false)
    {
        QString from, where;
        BuildObjectListQuery(code, from, where, version, edb);
        return from + QLatin1Char(' ') + where;
    }
};

void tst_catalog::initTestCase()
{
    // Returning instead of failing matters: Qt Test runs no test function after a failed
    // initTestCase, and the text tests must still run without a database.
    if (!kxtest::haveDatabase())
        return;
    // The drops clear what a broken-off run left behind. Order counts: osf must exist before the
    // aggregate os that names it, and the enum before f3. FINALFUNC_EXTRA passes one more value
    // per aggregated argument, so osf takes the state text[], the two direct ints and a text. os
    // and osf live in their own schema, which keeps them out of the lists that
    // routineKindsOnServer expects.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_catalog CASCADE;"
        "CREATE SCHEMA tst_catalog;"
        "CREATE TABLE tst_catalog.t1 (id int PRIMARY KEY);"
        "CREATE FUNCTION tst_catalog.f1(a integer, b text, OUT c integer) AS 'SELECT 1' LANGUAGE sql;"
        "CREATE FUNCTION tst_catalog.f0() RETURNS int AS 'SELECT 1' LANGUAGE sql;"
        "DROP SCHEMA IF EXISTS tst_catalog_os CASCADE;"
        "CREATE SCHEMA tst_catalog_os;"
        "CREATE FUNCTION tst_catalog_os.osf(text[], int, int, text) RETURNS text AS 'SELECT 1::text' LANGUAGE sql;"
        "CREATE AGGREGATE tst_catalog_os.os(int, int ORDER BY text)"
        " (SFUNC = array_append, STYPE = text[], FINALFUNC = tst_catalog_os.osf, FINALFUNC_EXTRA);"
        "CREATE FUNCTION tst_catalog.f2(integer, text) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
        "CREATE PROCEDURE tst_catalog.p1(x int) AS 'SELECT 1' LANGUAGE sql;"
        "CREATE AGGREGATE tst_catalog.a1(int) (sfunc = int4pl, stype = int);"
        "CREATE TYPE tst_catalog.\"Odd \"\"T\"\"\" AS ENUM ('x');"
        "CREATE FUNCTION tst_catalog.f3(INOUT p tst_catalog.\"Odd \"\"T\"\"\", VARIADIC q int[]) "
        "  AS 'SELECT p' LANGUAGE sql;"));
}

void tst_catalog::cleanupTestCase()
{
    // IF EXISTS lets the cleanup pass when a schema was not created, and CASCADE takes the objects
    // inside along.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(
            QStringLiteral("DROP SCHEMA IF EXISTS tst_catalog CASCADE; DROP SCHEMA IF EXISTS tst_catalog_os CASCADE"));
}

// Three shapes are expected: no query at all, a FROM alone, to which the caller must add its own
// WHERE, and both, where the caller goes on with AND.
void tst_catalog::noQueryForOtherKinds_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("hasFrom");
    QTest::addColumn<bool>("hasWhere");
    QTest::newRow("user 2") << 2 << false << false;
    QTest::newRow("schema 4") << 4 << false << false;
    QTest::newRow("role 68") << 68 << false << false;
    QTest::newRow("column 154") << 154 << false << false;
    QTest::newRow("package 53: caller starts WHERE") << 53 << true << false;
    QTest::newRow("trigger 57: the server's own left out") << 57 << true << true;
    QTest::newRow("synonym 60") << 60 << true << false;
    QTest::newRow("database link 64") << 64 << true << false;
    QTest::newRow("rule 127: view rules left out") << 127 << true << true;
    QTest::newRow("table 45") << 45 << true << true;
}

void tst_catalog::noQueryForOtherKinds()
{
    QFETCH(int, code);
    QFETCH(bool, hasFrom);
    QFETCH(bool, hasWhere);
    // Both strings start filled, so the builder has to clear them itself: for code 2 an untouched
    // "x" would count as a FROM and fail the row.
    QString from = QStringLiteral("x"), where = QStringLiteral("x");
    // The EDB flag is on for every row, so this table says nothing about plain servers.
    BuildObjectListQuery(code, from, where, kTestServer, true);
    QCOMPARE(!from.isEmpty(), hasFrom);
    QCOMPARE(!where.isEmpty(), hasWhere);
}

// The whole WHERE text is compared, so spacing counts too: the function rows have two spaces
// before AND where the procedure rows have one.
void tst_catalog::routineBranches_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("edb");
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("aggregateJoin");

    // After a LEFT JOIN, aggfnoid IS NULL keeps the routines without a pg_aggregate row, which is
    // how aggregates drop out of the function list.
    QTest::newRow("function 10") << 52 << 100000 << false
                                 << QStringLiteral("WHERE 1 = 1  AND Agr.aggfnoid IS NULL") << true;
    QTest::newRow("function 9.3") << 52 << 90300 << false << QStringLiteral("WHERE 1 = 1") << false;
    // Together with the 90300 row this pins the limit: 90300 gets neither join nor test, 90400
    // already gets both.
    QTest::newRow("function 9.4 edge") << 52 << 90400 << false
                                       << QStringLiteral("WHERE 1 = 1  AND Agr.aggfnoid IS NULL") << true;
    QTest::newRow("function 11") << 52 << 110000 << false
                                 << QStringLiteral("WHERE 1 = 1  AND Prc.prokind = 'f'  AND Agr.aggfnoid IS NULL")
                                 << true;
    // On EDB the protype test stands between the kind test and the aggregate test; '0' selects
    // functions here and '1' procedures in the rows below.
    QTest::newRow("function 11 EDB")
        << 52 << 110000 << true
        << QStringLiteral("WHERE 1 = 1  AND Prc.prokind = 'f'  AND Prc.protype = '0'  AND Agr.aggfnoid IS NULL")
        << true;
    QTest::newRow("function 9.2 EDB") << 52 << 90200 << true
                                      << QStringLiteral("WHERE 1 = 1  AND Prc.protype = '0'") << false;
    // Without prokind and without protype, the condition leaves out aggregates but does not tell
    // procedures from functions.
    QTest::newRow("procedure 10: no kind test") << 51 << 100000 << false
                                                << QStringLiteral("WHERE 1 = 1 AND Agr.aggfnoid IS NULL") << true;
    QTest::newRow("procedure 11") << 51 << 110000 << false
                                  << QStringLiteral("WHERE 1 = 1 AND  Prc.prokind = 'p' AND Agr.aggfnoid IS NULL")
                                  << true;
    QTest::newRow("procedure 10 EDB")
        << 51 << 100000 << true << QStringLiteral("WHERE 1 = 1 AND Prc.protype = '1' AND Agr.aggfnoid IS NULL")
        << true;
    QTest::newRow("procedure 9.3") << 51 << 90300 << false << QStringLiteral("WHERE 1 = 1") << false;
    // Kind 128 tests Agr.aggfnoid itself, so the join must be there on 9.3 too, where functions
    // and procedures go without it.
    QTest::newRow("aggregate 9.3 joins anyway")
        << 128 << 90300 << false << QStringLiteral(" WHERE  Agr.aggfnoid      IS NOT NULL") << true;
    QTest::newRow("package body") << 54 << 110000 << true
                                  << QStringLiteral("WHERE  pac.pkgbodysrc IS NOT null") << false;
}

void tst_catalog::routineBranches()
{
    QFETCH(int, code);
    QFETCH(int, version);
    QFETCH(bool, edb);
    QFETCH(QString, where);
    QFETCH(bool, aggregateJoin);
    QString from, actualWhere;
    BuildObjectListQuery(code, from, actualWhere, version, edb);
    QCOMPARE(actualWhere, where);
    // The FROM is checked by this one phrase, with its run of three spaces; respacing the join in
    // the builder fails the rows that expect it.
    QCOMPARE(from.contains(QLatin1String("LEFT JOIN pg_aggregate   AS Agr")), aggregateJoin);
}

// Callers put their own column lists and conditions around the FROM and name these aliases in
// them, as routineKindsOnServer does with Prc and Nms. Renaming one breaks such SQL at run time,
// not at compile time.
void tst_catalog::aliasesCallersRelyOn_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("aliases");
    QTest::newRow("table") << 45 << QStringList{"AS TblInf", "AS TblNsp", "AS TblSpe", "AS TblRol"};
    QTest::newRow("index") << 46 << QStringList{"AS C", "AS N", "AS I", "AS AM", "AS T", "AS C2", "AS N2", "AS D"};
    QTest::newRow("view") << 47 << QStringList{"AS TblInf", "AS TblNsp", "AS TblRol"};
    QTest::newRow("mview") << 61 << QStringList{"AS TblInf", "AS TblNsp", "AS TblRol"};
    QTest::newRow("function") << 52 << QStringList{"AS Prc", "AS Nms", "AS Typ", "AS TblRol", "AS Agr"};
    QTest::newRow("type") << 55 << QStringList{"AS T", "AS N", "AS C", "AS TblRol"};
    QTest::newRow("trigger") << 57
                             << QStringList{"AS TrgInf", "AS TblInf", "AS RefTblInf", "AS FncInf", "AS Nms",
                                            "AS TblShe", "AS VieShe", "AS FncNms", "AS TrgCom", "AS TblRol"};
    QTest::newRow("sequence") << 58 << QStringList{"AS C", "AS N", "AS TblRol"};
    QTest::newRow("synonym") << 60 << QStringList{"AS Syn", "AS Nms", "AS TblRol"};
    QTest::newRow("dblink") << 64 << QStringList{"AS Lnk", "AS Rol", "AS Nsp"};
    QTest::newRow("constraint") << 66 << QStringList{"AS ConInf", "AS ConNsp", "AS TblInf", "AS TblNsp", "AS TblRol"};
    QTest::newRow("rule") << 127 << QStringList{"AS r", "AS c", "AS ns", "AS cm", "AS TblRol"};
    QTest::newRow("package") << 53 << QStringList{"AS pac", "AS Nms", "AS TblRol"};
}

void tst_catalog::aliasesCallersRelyOn()
{
    QFETCH(int, code);
    QFETCH(QStringList, aliases);
    QString from, where;
    BuildObjectListQuery(code, from, where, kTestServer, true);
    // The leading space is part of the contract: callers append the text straight to a select
    // list, as in "SELECT count(*)" + from.
    QVERIFY(from.startsWith(QLatin1String(" FROM ")));
    for (const QString &a : aliases) {
        // The alias must end at white space or at the end of the text. Otherwise "AS C2" would
        // satisfy the index row's "AS C", and "AS TblRol" the type row's "AS T".
        const QRegularExpression re(QRegularExpression::escape(a) + QStringLiteral("(\\s|$)"));
        QVERIFY2(re.match(from).hasMatch(), qPrintable(a));
    }
}

void tst_catalog::edbPackageSql()
{
    // Below 90200 the packages are told by nspparent alone; from 90200 on the nspobjecttype test
    // joins it.
    const QString old = GetEdbPackageSQL(90100);
    QVERIFY(old.startsWith(QLatin1String(" ( SELECT oid AS \"oid\" , nspname AS \"pkgname\"")));
    QVERIFY(old.endsWith(QLatin1String(" WHERE nspparent != 0 ) ")));
    const QString now = GetEdbPackageSQL(90200);
    QVERIFY(now.endsWith(QLatin1String(" WHERE (nspparent != 0) AND (nspobjecttype = 0) ) ")));
    for (const char *col : {"\"pkgnamespace\"", "\"pkgowner\"", "\"pkgheadsrc\"", "\"pkgbodysrc\"",
                            "'P'::char AS pkgproperties", "\"pkgacl\""})
        QVERIFY2(now.contains(QLatin1String(col)), col);

    QString from, where;
    BuildObjectListQuery(53, from, where, 90200, true);
    // The package list nests this text whole as its pac source, so both are built for the same
    // version, 90200.
    QVERIFY(from.contains(QStringLiteral("FROM ") + now + QStringLiteral("         AS pac")));
}

void tst_catalog::edbPackageItemSql()
{
    const QString sql = GetEdbPackageItemSQL(7);
    // The version makes no difference between these two calls; 7 and 0 must give the same text.
    QCOMPARE(sql, GetEdbPackageItemSQL(0));
    QVERIFY(sql.startsWith(QLatin1String(" ( SELECT varpackage::int8 AS \"packageoid\"")));
    QVERIFY(sql.contains(QLatin1String("varaccess AS \"visibilty\"")));
    QVERIFY(sql.contains(QLatin1String(" FROM edb_variable UNION SELECT pronamespace::int8")));
    // The mapping agrees with the protype tests in routineBranches: '0' is a function and becomes
    // F, '1' is a procedure and becomes P.
    QVERIFY(sql.contains(QLatin1String("DECODE(protype,'0','F','1','P' ) AS \"eltclass\"")));
    // The text stops after AS, so the caller must append an alias at once. The package text, by
    // contrast, ends at its closing bracket.
    QVERIFY(sql.endsWith(QLatin1String(
        " FROM pg_proc WHERE pg_proc.pronamespace IN (SELECT oid FROM pg_namespace WHERE nspparent != 0) ) AS ")));
}

void tst_catalog::funcArgumentsSqlBranches()
{
    // Before 9.4 pg_aggregate has no aggnumdirectargs, so OrderNum is the constant -1. Later
    // servers fall back to the same -1, which fillFuncArguments passes for routines without
    // ordered arguments.
    const QString old = GetFuncArgumentsSQL(90300);
    QVERIFY(old.contains(QLatin1String("-1                                    AS OrderNum")));
    QVERIFY(!old.contains(QLatin1String("pg_aggregate")));
    const QString now = GetFuncArgumentsSQL(90400);
    QVERIFY(now.contains(QLatin1String("THEN Agr.aggnumdirectargs END, -1) AS OrderNum")));
    QVERIFY(now.contains(QLatin1String("LEFT JOIN pg_aggregate   AS Agr")));
    QVERIFY(now.contains(QLatin1String("WHERE  Prc.oid = :OID")));

    // No types give no statement at all. Otherwise n types give the placeholders :OID0 to
    // :OID(n-1) and n-1 UNION ALL, so two types give one.
    QCOMPARE(GetFuncArgumentTypesSQL(0), QString());
    const QString two = GetFuncArgumentTypesSQL(2);
    QVERIFY(two.contains(QLatin1String(":OID0")));
    QVERIFY(two.contains(QLatin1String(":OID1")));
    QCOMPARE(two.count(QLatin1String("UNION ALL")), 1);
}

void tst_catalog::fillFuncArguments()
{
    FncArgArray a;
    // An empty type list must give no arguments; splitting an empty string naively would yield one
    // blank entry.
    FillFuncArguments(a, QString(), QString(), QString(), -1);
    QVERIFY(a.isEmpty());

    // No modes: every argument is IN; the unnamed last one gets an empty name.
    FillFuncArguments(a, QStringLiteral("23\r\n25\r\n23"), QString(), QStringLiteral("x\r\ny"), -1);
    // The type list sets the count: three types against two names still make three arguments.
    QCOMPARE(a.size(), 3);
    QCOMPARE(a[0].intOid, 23);
    QCOMPARE(a[2].strMode, QStringLiteral("i"));
    QCOMPARE(a[1].strArgName, QStringLiteral("y"));
    QCOMPARE(a[2].strArgName, QString());
    QVERIFY(!a[2].blnOrder);

    // An ordered-set aggregate with one direct argument.
    FillFuncArguments(a, QStringLiteral("701\r\n701"), QStringLiteral("i\r\ni"), QString(), 1);
    // The last parameter is the number of direct arguments, and the arguments from that index on
    // are ordered. With 1, index 0 is direct and index 1 ordered.
    QVERIFY(!a[0].blnOrder);
    QVERIFY(a[1].blnOrder);
    QCOMPARE(a[1].strArgName, QString());

    // Two direct arguments, one aggregated: counted from the front.
    FillFuncArguments(a, QStringLiteral("23\r\n23\r\n25"), QString(), QString(), 2);
    // The calls share one array, and each must replace its content. Were they to append, the size
    // here would be 3 + 2 + 3 = 8.
    QCOMPARE(a.size(), 3);
    QVERIFY(!a[1].blnOrder);
    QVERIFY(a[2].blnOrder);
}

// The letters are PostgreSQL's argument modes: i for IN, o for OUT, b for INOUT, v for VARIADIC
// and t for TABLE. The second column lists the modes a style keeps.
void tst_catalog::argumentStyles_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("written");
    QTest::newRow("0") << 0 << QStringLiteral("i");
    QTest::newRow("1") << 1 << QStringLiteral("o");
    QTest::newRow("2") << 2 << QStringLiteral("b");
    QTest::newRow("3") << 3 << QStringLiteral("v");
    QTest::newRow("4") << 4 << QStringLiteral("t");
    // These are the input modes, the ones PostgreSQL identifies a routine by; OUT and TABLE
    // columns stay out of a signature.
    QTest::newRow("5 signature") << 5 << QStringLiteral("ibv");
    QTest::newRow("6") << 6 << QStringLiteral("iobvt");
    QTest::newRow("7") << 7 << QString();
}

void tst_catalog::argumentStyles()
{
    QFETCH(int, style);
    QFETCH(QString, written);
    QString actual;
    // The letters are collected in this fixed order, so the expected strings must keep to it as
    // well.
    for (const QChar m : QStringLiteral("iobvt"))
        if (FuncArgumentStyleWrites(style, QString(m)))
            actual += m;
    QCOMPARE(actual, written);
}

void tst_catalog::argumentText_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("text");
    // Expected texts quote through the same function as the code under test, so these rows do not
    // depend on when a plain name gets quotes. The quoting itself is pinned by the last row,
    // written out literally.
    const auto q = [](const char *n) { return QuoteIdentifier(QString::fromUtf8(n)); };
    // arguments: in int4 (pg_catalog), out app.mine, in-out other."My T", table text, ORDER BY float8
    QTest::newRow("signature, own schema bare") << 5 << "app" << q("int4") + "," + q("other") + "." + q("My T")
                                                                    + " ORDER BY " + q("float8");
    // With another schema passed, app.mine is written with its schema. The float8 argument appears
    // although its mode is i and style 1 drops i: ordered arguments do not go through the style
    // test.
    QTest::newRow("out only") << 1 << "x" << q("app") + "." + q("mine") + " ORDER BY " + q("float8");
    QTest::newRow("every mode") << 6 << "app"
                                << q("int4") + "," + q("mine") + "," + q("other") + "." + q("My T") + ","
                                       + q("text") + " ORDER BY " + q("float8");
    // With nothing in front, the text still starts with the space before ORDER BY.
    QTest::newRow("none but the ordered") << 7 << "app" << " ORDER BY " + q("float8");
    // arguments (replacing the above): in "x"."t" with their quotes, ORDER BY "o"
    QTest::newRow("quoted-looking catalog names are data") << -1 << "app"
                                                           << "\"\"\"x\"\"\".\"\"\"t\"\"\" ORDER BY \"\"\"o\"\"\"";
}

void tst_catalog::argumentText()
{
    QFETCH(int, style);
    QFETCH(QString, schema);
    QFETCH(QString, text);
    auto arg = [](const char *mode, const char *sch, const char *type, bool order = false) {
        TFuncArgument a;
        a.strMode = QString::fromLatin1(mode);
        a.strSchema = QString::fromLatin1(sch);
        a.strTypeNaOri = QString::fromLatin1(type);
        a.blnOrder = order;
        return a;
    };
    // A negative style is no real style: it selects the second argument list, which is written
    // with style 5. Each quote inside a name is doubled and the name wrapped, so "x" becomes
    // """x""".
    if (style < 0) {
        const FncArgArray hostile{arg("i", "\"x\"", "\"t\""), arg("i", "pg_catalog", "\"o\"", true)};
        QCOMPARE(GetFuncArgumentText(hostile, 5, schema), text);
        return;
    }
    const FncArgArray args{arg("i", "pg_catalog", "int4"), arg("o", "app", "mine"), arg("b", "other", "My T"),
                           arg("t", "pg_catalog", "text"), arg("i", "pg_catalog", "float8", true)};
    QCOMPARE(GetFuncArgumentText(args, style, schema), text);
}

void tst_catalog::everyKindRunsOnServer_data()
{
    QTest::addColumn<int>("code");
    // The query is built without the EDB flag, so packages (53, 54), synonyms (60) and database
    // links (64) are not asked for.
    for (int code : {45, 46, 47, 51, 52, 55, 57, 58, 61, 66, 127, 128})
        QTest::newRow(qPrintable(QString::number(code))) << code;
}

void tst_catalog::everyKindRunsOnServer()
{
    KX_REQUIRE_DB();
    QFETCH(int, code);
    QString from, where;
    BuildObjectListQuery(code, from, where, kTestServer, false);
    const catalogtest::Db &db = catalogtest::Db::shared();
    // count(*) gives one row even when nothing matches, so the check rests on the server accepting
    // the tables, columns and joins, not on what the catalog holds.
    const auto rows = db.query(QStringLiteral("SELECT count(*)") + from + QLatin1Char(' ') + where);
    QCOMPARE(rows.size(), 1);
}

void tst_catalog::routineKindsOnServer()
{
    KX_REQUIRE_DB();
    const catalogtest::Db &db = catalogtest::Db::shared();
    // Appending AND works because each of the three kinds asked for below already has an open
    // WHERE. ORDER BY 1 gives the comparison a fixed order.
    const auto names = [&](int code) {
        QString from, where;
        BuildObjectListQuery(code, from, where, kTestServer, false);
        QStringList out;
        for (const auto &r : db.query(QStringLiteral("SELECT Prc.proname") + from + QLatin1Char(' ') + where
                                      + QStringLiteral(" AND Nms.nspname = 'tst_catalog' ORDER BY 1")))
            out << r.at(0);
        return out;
    };
    // The three lists must not overlap: p1 and a1 stay out of the functions, although all of them
    // are rows of pg_proc.
    QCOMPARE(names(52), (QStringList{"f0", "f1", "f2", "f3"}));
    QCOMPARE(names(51), QStringList{"p1"});
    QCOMPARE(names(128), QStringList{"a1"});
}

void tst_catalog::funcArgumentsOnServer()
{
    KX_REQUIRE_DB();
    // The test opens a connection of its own because it closes it at the end to provoke an error.
    const auto owned = kxtest::openSuperConnection();
    TkxConnection &conn = *owned;
    // The arguments as the windows read them: a catalog load without a
    // local wait; its failure is thrown here.
    const auto read = [&conn](int oid) {
        QObject context;
        // One of the two callbacks fills one of these. Both read as false until then, which is
        // what the wait below tests.
        std::optional<FncArgArray> args;
        std::exception_ptr failure;
        LoadCatalogAsync<FncArgArray>(
            &conn, &context, [&conn, oid] { return ReadRoutineArguments(&conn, kTestServer, oid); },
            [&](FncArgArray &value) { args = value; }, [&](std::exception_ptr error) { failure = error; });
        // The wait runs the event loop, so the callbacks can arrive. Throwing on a time-out keeps
        // the code from reading an empty optional.
        if (!QTest::qWaitFor([&] { return args || failure; }, kxtest::WaitLimitMs))
            throw std::runtime_error("the arguments were never read");
        if (failure)
            std::rethrow_exception(failure);
        return *args;
    };

    // types, modes, names and order run in parallel, one entry per argument, and are read with the
    // same index.
    struct Case
    {
        QString signature;
        QStringList types; // catalog type names in order
        QString modes;
        QStringList names;
        QList<bool> order;
        QString style5; // with the types' schemas as the schema argument
    };
    const auto q = [](const char *n) { return QuoteIdentifier(QString::fromUtf8(n)); };
    // A signature names the input types alone: f1 is looked up by two types but read as three
    // arguments, and style 5 drops its OUT c again. rank has one type in its signature yet reads
    // as two variadic arguments, the second one ordered. In os the first two arguments are direct,
    // so the third follows ORDER BY.
    const QList<Case> cases{
        {QStringLiteral("tst_catalog.f1(integer,text)"), {"int4", "text", "int4"}, "iio", {"a", "b", "c"},
         {false, false, false}, q("int4") + "," + q("text")},
        {QStringLiteral("tst_catalog.f2(integer,text)"), {"int4", "text"}, "ii", {"", ""}, {false, false},
         q("int4") + "," + q("text")},
        {QStringLiteral("tst_catalog.f0()"), {}, "", {}, {}, QString()},
        {QStringLiteral("pg_catalog.percentile_cont(double precision,double precision)"), {"float8", "float8"},
         "ii", {"", ""}, {false, true}, q("float8") + " ORDER BY " + q("float8")},
        {QStringLiteral("tst_catalog_os.os(integer,integer,text)"), {"int4", "int4", "text"}, "iii", {"", "", ""},
         {false, false, true}, q("int4") + "," + q("int4") + " ORDER BY " + q("text")},
        {QStringLiteral("pg_catalog.rank(\"any\")"), {"any", "any"}, "vv", {"", ""}, {false, true},
         q("any") + " ORDER BY " + q("any")},
        {QStringLiteral("tst_catalog.f3(tst_catalog.\"Odd \"\"T\"\"\",integer[])"), {"Odd \"T\"", "_int4"}, "bv",
         {"p", "q"}, {false, false}, q("tst_catalog") + "." + q("Odd \"T\"") + "," + q("_int4")},
    };
    for (const Case &c : cases) {
        // The server resolves the signature, so a misspelt one raises an error here instead of
        // leading to another routine.
        const int oid = conn.ExecSQLScalar(QStringLiteral("SELECT CAST(CAST(:SIG AS regprocedure) AS oid)::int"),
                                           {c.signature}).toInt();
        const FncArgArray args = read(oid);
        // The size comes first because the loop runs to args.size() and indexes the expected lists
        // with it; a mismatch ends the test here.
        QCOMPARE(args.size(), c.types.size());
        for (int i = 0; i < args.size(); ++i) {
            QCOMPARE(args[i].strMode, QString(c.modes.at(i)));
            QCOMPARE(args[i].strArgName, c.names.at(i));
            QCOMPARE(args[i].blnOrder, c.order.at(i));
            // This field holds the name as pg_type has it, so integer[] is expected as _int4 and
            // integer as int4.
            QCOMPARE(args[i].strTypeNaOri, c.types.at(i));
        }
        // No type in the cases lives in public, so the enum must be written with tst_catalog,
        // while pg_catalog types stay bare.
        QCOMPARE(GetFuncArgumentText(args, 5, QStringLiteral("public")), c.style5);
    }
    // The type texts as format_type writes them.
    const int oid = conn.ExecSQLScalar(QStringLiteral("SELECT 'tst_catalog.f2(integer,text)'::regprocedure::oid::int"))
                        .toInt();
    const FncArgArray args = read(oid);
    QCOMPARE(args[0].strTypeNaCon, QStringLiteral("integer"));
    QCOMPARE(args[0].strSchema, QStringLiteral("pg_catalog"));
    // The waited form, for a worker thread or a script, reads the same.
    FncArgArray waited{TFuncArgument()};
    // The array goes in with one blank argument; a read that appended would return three arguments
    // for f2 instead of two.
    QVERIFY(GetFuncArguments(oid, &conn, waited, kTestServer));
    QCOMPARE(waited.size(), args.size());
    // Style 6 writes every mode, so no argument can be missing from this comparison unnoticed.
    QCOMPARE(GetFuncArgumentText(waited, 6, QString()), GetFuncArgumentText(args, 6, QString()));

    // Errors reach the caller.
    conn.Close();
    // The oid is still valid, so the closed connection is what makes the load fail; read rethrows
    // what the error callback received.
    QVERIFY_THROWS_EXCEPTION(std::exception, read(oid));
}

// A core application is enough: nothing here opens a window, but the asynchronous reads need an
// event loop.
QTEST_GUILESS_MAIN(tst_catalog)
#include "tst_catalog.moc"
