// Code assist without a widget: the dotted word before the caret, what its
// parts name in the catalog of the test cluster, and the candidates listed.
#include "core/codeassist.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include <QtTest>
#include <memory>

namespace {
// The catalog lookups get this name as the current schema, so a word without a schema part is
// looked up here. The fixture SQL spells tst_ca out in its own text, so the two must be changed
// together.
const QString kSchema = QStringLiteral("tst_ca");
// Server version as PostgreSQL counts it: 150000 is 15.0. It is passed as a fixed number, not read
// from the connection, so the queries built for it must also run on the server actually connected.
constexpr int kServer = 150000;

std::unique_ptr<TkxConnection> connectSuper()
{
    return kxtest::openSuperConnection();
}

// An empty string gives a list with one empty entry, not an empty list. The tables rely on this:
// parts "" means one empty part, and sub items that begin with "|" give the first entry, "*", an
// empty text.
QStringList split(const QString &s)
{
    return s.split(QLatin1Char('|'));
}
} // namespace

// Qt Test runs the slots in declaration order and calls a _data slot before the test of the same
// name. The word, name and query-text tests need no server. The others begin with KX_REQUIRE_DB
// and share the objects made in initTestCase, which they only read, so no test depends on another
// having run.
class tst_codeassist : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readWord_data();
    void readWord();
    void normalizeName_data();
    void normalizeName();
    void queriesFollowTheServer();
    void everyQueryRunsWithBoundNames();

    void resolve_data();
    void resolve();
    void collect_data();
    void collect();
    void keywordsFollowTheObjects();

private:
    // Declared before the query, so that it is destroyed after it: the query keeps a raw pointer
    // to this connection. Both stay null when there is no test database.
    std::unique_ptr<TkxConnection> m_conn;
    std::unique_ptr<TkxQuery> m_query;
};

// Without a database this returns early and leaves the members null, so that the tests which only
// work on text can still run.
void tst_codeassist::initTestCase()
{
    if (!kxtest::haveDatabase())
        return;
    // The drops come first because a run that was broken off leaves its objects behind, and the
    // CREATE statements would then fail. Some objects exist for one case each: samename is both a
    // table in tst_ca and a schema, emp_pk is an index made by a constraint, and the quoted table
    // has a blank and doubled quotes in its name.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_ca CASCADE; DROP SCHEMA IF EXISTS tst_ca_s CASCADE;"
        "DROP SCHEMA IF EXISTS samename CASCADE; DROP SERVER IF EXISTS tst_ca_srv CASCADE;"
        "DROP FOREIGN DATA WRAPPER IF EXISTS tst_ca_fdw CASCADE;"
        "CREATE SCHEMA tst_ca; CREATE SCHEMA tst_ca_s; CREATE SCHEMA samename;"
        "CREATE TABLE tst_ca.emp (id int, name varchar(20), salary numeric(10,2), note text,"
        "  CONSTRAINT emp_pk PRIMARY KEY (id));"
        "CREATE VIEW tst_ca.v_emp AS SELECT id, name FROM tst_ca.emp;"
        "CREATE MATERIALIZED VIEW tst_ca.mv AS SELECT id, salary FROM tst_ca.emp;"
        "CREATE TABLE tst_ca.pt (k int, v text) PARTITION BY RANGE (k);"
        "CREATE FOREIGN DATA WRAPPER tst_ca_fdw; CREATE SERVER tst_ca_srv FOREIGN DATA WRAPPER tst_ca_fdw;"
        "CREATE FOREIGN TABLE tst_ca.ft (fa int, fb date) SERVER tst_ca_srv;"
        "CREATE TABLE tst_ca.samename (x int);"
        "CREATE TABLE samename.other (y int);"
        "CREATE SEQUENCE tst_ca.seq1;"
        "CREATE FUNCTION tst_ca.fn1() RETURNS int AS 'SELECT 1' LANGUAGE sql;"
        "CREATE TABLE tst_ca.\"My \"\"Tab\"\"\" (\"Col A\" int PRIMARY KEY, b text);"
        "CREATE TABLE tst_ca_s.s_t (c1 int, c2 char(3), d1 int);"
        "CREATE VIEW tst_ca_s.s_v AS SELECT 1 AS one;"
        "CREATE INDEX s_idx ON tst_ca_s.s_t (c1);"));
    m_conn = connectSuper();
    m_query = std::make_unique<TkxQuery>();
    // The query only borrows the connection; m_conn stays the owner.
    m_query->setConnection(m_conn.get());
}

void tst_codeassist::cleanupTestCase()
{
    // The query goes before the connection it points to. Both resets do nothing if initTestCase
    // returned early.
    m_query.reset();
    m_conn.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral(
            "DROP SCHEMA IF EXISTS tst_ca CASCADE; DROP SCHEMA IF EXISTS tst_ca_s CASCADE;"
            "DROP SCHEMA IF EXISTS samename CASCADE; DROP SERVER IF EXISTS tst_ca_srv CASCADE;"
            "DROP FOREIGN DATA WRAPPER IF EXISTS tst_ca_fdw CASCADE;"));
}

void tst_codeassist::readWord_data()
{
    QTest::addColumn<QString>("row");   // "|" marks the caret; without it the caret is at the end
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("parts"); // joined by "|"
    QTest::addColumn<bool>("prefixMode");
    // The word is valid here and holds a single empty part, which later means a list without any
    // prefix.
    QTest::newRow("empty row") << "" << true << "" << true;
    QTest::newRow("after a blank") << "select " << true << "" << true;
    QTest::newRow("after a comma") << "select a," << true << "" << true;
    QTest::newRow("plain word") << "select sel" << true << "sel" << true;
    // A word that ends in a dot has no empty last part. PrefixMode false says instead that the
    // members of the last part are wanted.
    QTest::newRow("word and dot") << "select t." << true << "t" << false;
    QTest::newRow("three parts") << "x s.t.co" << true << "s|t|co" << true;
    // The mark is at index 6, so the row becomes "emp.name" with the caret at 6. Only the text
    // left of the caret counts: the last part is "na", not "name".
    QTest::newRow("caret inside a word") << "emp.na|me" << true << "emp|na" << true;
    QTest::newRow("quoted name keeps its dot") << "from \"My.Tab\"." << true << "My.Tab" << false;
    QTest::newRow("quoted name keeps its case") << "x \"Emp\".Co" << true << "Emp|Co" << true;
    // Four parts is the most a word may have; the next row adds a fifth and is refused.
    QTest::newRow("four parts") << "a.b.c.d" << true << "a|b|c|d" << true;
    // For a row that is not valid, the last two columns are fillers; readWord() doesn't compare
    // them.
    QTest::newRow("five parts") << "a.b.c.d.e" << false << "" << true;
    QTest::newRow("dot after a blank") << "select ." << false << "" << true;
    QTest::newRow("dot after a literal") << "'a.csv'." << false << "" << true;
    QTest::newRow("inside a literal") << "select 'emp." << false << "" << true;
    QTest::newRow("inside a comment") << "-- emp." << false << "" << true;
    // The dot belongs to the number, so it must not open a member list.
    QTest::newRow("after a number") << "select 1." << false << "" << true;
    QTest::newRow("double dot") << "a..b" << false << "" << true;
    QTest::newRow("after a bracket") << "count(" << true << "" << true;
    // The row may hold several lines. The state at the caret depends on everything before it:
    // "emp." alone would be valid, but here the comment opened one line earlier is still open.
    QTest::newRow("comment begun on an earlier line") << "/* note\nemp." << false << "" << true;
    QTest::newRow("literal begun on an earlier line") << "select 'a\nemp." << false << "" << true;
    QTest::newRow("after a closed comment") << "/* a\n*/ emp." << true << "emp" << false;
    // Dollar quotes after "as" in a CREATE FUNCTION, or after DO, enclose code, so words inside
    // are read as usual. Comments within that body still count, as the next row shows, and after a
    // plain SELECT the same quotes are a literal.
    QTest::newRow("inside a routine body") << "create function f() returns int as $$\nselect e." << true << "e"
                                           << false;
    QTest::newRow("comment inside a routine body") << "do $b$ begin\n/* e." << false << "" << true;
    QTest::newRow("dollar literal is no body") << "select $$\ne." << false << "" << true;
}

void tst_codeassist::readWord()
{
    QFETCH(QString, row);
    QFETCH(bool, valid);
    QFETCH(QString, parts);
    QFETCH(bool, prefixMode);
    // Gives -1 if the row has no mark. The mark is then taken out, and the index it had is the
    // caret position in the remaining text.
    int caret = int(row.indexOf(QLatin1Char('|')));
    if (caret >= 0)
        row.remove(caret, 1);
    else
        caret = int(row.size());
    const TCodeAssistWord w = ReadCodeAssistWord(row, caret);
    QCOMPARE(w.Valid, valid);
    if (valid) {
        QCOMPARE(w.Parts, split(parts));
        QCOMPARE(w.PrefixMode, prefixMode);
    }
}

void tst_codeassist::normalizeName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain is lower-cased") << "EMP" << "emp";
    QTest::newRow("quoted keeps case") << "\"Emp\"" << "Emp";
    // Without the C++ escapes the input is "My ""Tab""", outer quotes included. The outer pair
    // goes and each doubled quote becomes one, which leaves My "Tab".
    QTest::newRow("doubled quotes undone") << "\"My \"\"Tab\"\"\"" << "My \"Tab\"";
    // A semicolon directly after the name is dropped, whether the name is quoted or not.
    QTest::newRow("trailing semicolon") << "Emp;" << "emp";
    QTest::newRow("quoted with semicolon") << "\"Emp\";" << "Emp";
}

void tst_codeassist::normalizeName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(NormalizeSQLName(name), expected);
}

// Only builds query texts, so it needs no server and can ask for versions that are not installed.
// An empty text is the answer for a kind the given version doesn't have;
// everyQueryRunsWithBoundNames() relies on that to skip kinds.
void tst_codeassist::queriesFollowTheServer()
{
    // Procedures exist from PostgreSQL 11 on: 100000 gives no query, 110000 does. With the last
    // argument true, the query is there for 100000 as well.
    QVERIFY(BuildCodeAssistQuery(caq::Procedure, 100000, false).isEmpty());
    QVERIFY(!BuildCodeAssistQuery(caq::Procedure, 110000, false).isEmpty());
    QVERIFY(!BuildCodeAssistQuery(caq::Procedure, 100000, true).isEmpty());
    for (int kind : {caq::Package, caq::Synonym, caq::DatabaseLink})
        QVERIFY(BuildCodeAssistQuery(kind, kServer, false).isEmpty());
    QVERIFY(BuildCodeAssistQuery(19, kServer, false).isEmpty());

    // 90200 is PostgreSQL 9.2, which has neither materialized views (9.3) nor procedures (11).
    // Their branches have to be absent from the text of the object list, not merely return no
    // rows.
    const QString old = BuildCodeAssistQuery(caq::ObjectList, 90200, false);
    QVERIFY(!old.contains(QLatin1String("'MATERIALIZED VIEW'")));
    QVERIFY(!old.contains(QLatin1String("'AGGREGATE'")));
    QVERIFY(!old.contains(QLatin1String("'PROCEDURE'")));
    const QString now = BuildCodeAssistQuery(caq::ObjectList, kServer, false);
    QVERIFY(now.contains(QLatin1String("'MATERIALIZED VIEW'")));
    QVERIFY(now.contains(QLatin1String("'PROCEDURE'")));
    QVERIFY(!now.contains(QLatin1String("'SYNONYM'")));
    // 'm' is the relkind of a materialized view in pg_class, a value that 9.2 doesn't know.
    QVERIFY(!BuildCodeAssistQuery(caq::ColumnList, 90200, false).contains(QLatin1String("'m'")));
    // Every text is one line and names reach the server only as parameters.
    for (int kind = 0; kind <= caq::PrimaryKey; ++kind) {
        // The loop counts from 0 to PrimaryKey, so a kind numbered above that would go unchecked
        // here and in everyQueryRunsWithBoundNames(). Kinds without a query pass, as their text is
        // empty.
        const QString sql = BuildCodeAssistQuery(kind, kServer, false);
        QVERIFY2(!sql.contains(QLatin1Char('\n')), qPrintable(QString::number(kind)));
    }
}

void tst_codeassist::everyQueryRunsWithBoundNames()
{
    // The name below holds both a single and a double quote, so it would break out of a literal as
    // well as a quoted identifier if it were ever pasted into the text.
    KX_REQUIRE_DB();
    // A hostile name is a value: the statements run and find nothing.
    const QString hostile = QStringLiteral("x' OR '1'='1\"; DROP TABLE tst_ca.emp; --");
    for (int kind = 0; kind <= caq::PrimaryKey; ++kind) {
        const QString sql = BuildCodeAssistQuery(kind, kServer, false);
        if (sql.isEmpty())
            continue;
        // The query is still open from the round before; it is closed before it gets a new text.
        m_query->Close();
        m_query->setSQL(sql);
        // Each parameter gets the same value, whatever it stands for in the query. A schema name,
        // an object name or both are therefore unknown to the server.
        for (int i = 0; i < m_query->ParamCount(); ++i)
            m_query->Params().Items(i).setAsString(hostile);
        try {
            m_query->Open();
        } catch (const std::exception &e) {
            // QFAIL leaves the test at once. The message carries the kind, the server's error and
            // the whole statement, since the loop has no row names to tell which query failed.
            QFAIL(qPrintable(QStringLiteral("%1: %2\n%3").arg(kind).arg(QString::fromUtf8(e.what()), sql)));
        }
        // Being at the end right after Open means that the result has no rows.
        QVERIFY2(m_query->Eof(), qPrintable(QString::number(kind)));
    }
    m_query->Close();
    // The fixture puts no rows into emp, so the count is 0. If the DROP TABLE in the name had been
    // carried out, this statement would fail for want of the table.
    m_query->Open(QStringLiteral("SELECT count(*) FROM tst_ca.emp"));
    QCOMPARE(m_query->Fields(0).AsInteger(), 0);
    m_query->Close();
}

// The kinds column has one entry per part of the word. Relations, schemas, aliases and prefixes
// are given as cak values; an index, function or sequence is given as the caq kind of its query.
// firstPart shows what the first part was turned into.
void tst_codeassist::resolve_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("resolves");
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<QString>("firstPart");
    // With no statement text there are no aliases, so those rows test the catalog lookup alone.
    const QString none;
    QTest::newRow("table") << "emp." << none << true << QList<int>{cak::Relation} << "emp";
    QTest::newRow("view") << "v_emp." << none << true << QList<int>{cak::Relation} << "v_emp";
    QTest::newRow("materialized view") << "mv." << none << true << QList<int>{cak::Relation} << "mv";
    QTest::newRow("schema") << "tst_ca_s." << none << true << QList<int>{cak::Schema} << "tst_ca_s";
    // samename is both a table in the current schema and a schema of its own; the table is taken.
    QTest::newRow("table wins over schema") << "samename." << none << true << QList<int>{cak::Relation}
                                            << "samename";
    // The alias e is found although E was typed, and the part is replaced by the table behind it,
    // emp. Catalog names are stricter: "Emp." in the row on exact names finds nothing.
    QTest::newRow("alias in any case") << "E." << "select * from emp e where e.id = 1" << true
                                       << QList<int>{cak::Alias} << "emp";
    // Here emp is an alias of s_t and also a real table of the current schema. The real table is
    // taken, so the kind is Relation.
    QTest::newRow("table name wins over alias") << "emp." << "select * from tst_ca_s.s_t emp" << true
                                                << QList<int>{cak::Relation} << "emp";
    QTest::newRow("names are exact") << "Emp." << none << false << QList<int>{} << "";
    QTest::newRow("index") << "emp_pk." << none << true << QList<int>{caq::Index} << "emp_pk";
    QTest::newRow("function") << "fn1." << none << true << QList<int>{caq::Function} << "fn1";
    QTest::newRow("sequence") << "seq1." << none << true << QList<int>{caq::Sequence} << "seq1";
    QTest::newRow("pg_catalog is a schema") << "pg_catalog." << none << true << QList<int>{cak::Schema}
                                            << "pg_catalog";
    QTest::newRow("pg_toast is not") << "pg_toast." << none << false << QList<int>{} << "";
    // s_t exists only in tst_ca_s, so it can be found only if the first part sets the schema for
    // the second. The word doesn't end in a dot, so its last part "c" is a Prefix and needs no
    // match in the catalog.
    QTest::newRow("later parts in the first part's schema")
        << "tst_ca_s.s_t.c" << none << true << QList<int>{cak::Schema, cak::Relation, cak::Prefix} << "tst_ca_s";
    // The closing dot makes "id" a part that has to resolve, unlike the "c" of the row above. It
    // names no such thing, and one failing part fails the whole word.
    QTest::newRow("column of a table is probed as a schema") << "emp.id." << none << false << QList<int>{} << "";
    // The statement breaks off in open brackets, as it does while someone is typing. The alias q
    // stands before that point and must still be found.
    QTest::newRow("unparsable statement keeps earlier aliases")
        << "q." << "select * from emp q where (((" << true << QList<int>{cak::Alias} << "emp";
}

void tst_codeassist::resolve()
{
    KX_REQUIRE_DB();
    QFETCH(QString, row);
    QFETCH(QString, statement);
    QFETCH(bool, resolves);
    QFETCH(QList<int>, kinds);
    QFETCH(QString, firstPart);
    const TCodeAssistWord w = ReadCodeAssistWord(row, int(row.size()));
    QVERIFY(w.Valid);
    // A copy, because ResolveNameParts() changes the list in place: an alias part comes back as
    // the name of its table.
    QStringList parts = w.Parts;
    QList<int> got;
    const bool ok = ResolveNameParts(parts, got, w.PrefixMode, statement.split(QLatin1Char('\n')), m_conn.get(),
                                     kSchema, kServer, false);
    QCOMPARE(ok, resolves);
    // After a failed call the lists are not looked at, so the kinds and firstPart of those rows
    // are fillers.
    if (ok) {
        QCOMPARE(got, kinds);
        QCOMPARE(parts.first(), firstPart);
    }
}

// Captions, sub items and images are parallel lists: entry n of each describes the same line. A
// column list starts with "*", which has an empty sub item and image -1.
void tst_codeassist::collect_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("captions");
    QTest::addColumn<QString>("subItems");
    QTest::addColumn<QList<int>>("images");
    QTest::addColumn<QString>("prefix");
    const QString none;
    // The modes are kept as int because the test column is an int; the rows for None cast in place
    // for the same reason.
    const int objects = TCodeAssistList::Objects, columns = TCodeAssistList::Columns;
    // Image 46 stands on id, the primary key column, and the other columns have -1. In the view
    // below the same id has -1, as a view has no key of its own.
    QTest::newRow("columns of a table") << "emp." << none << columns << "*|id|name|salary|note"
                                        << "|int4|varchar(20)|numeric(10,2)|text" << QList<int>{-1, 46, -1, -1, -1}
                                        << "";
    QTest::newRow("columns of a view") << "v_emp." << none << columns << "*|id|name" << "|int4|varchar(20)"
                                       << QList<int>{-1, -1, -1} << "";
    // The types are spelled differently here: the same salary is numeric(10,2) in emp but plain
    // numeric in this list, and id is integer rather than int4.
    QTest::newRow("columns of a materialized view") << "mv." << none << columns << "*|id|salary"
                                                    << "|integer|numeric" << QList<int>{-1, -1, -1} << "";
    QTest::newRow("alias of an upper-case name is folded")
        << "e." << "SELECT *\n  FROM EMP E" << columns << "*|id|name|salary|note"
        << "|int4|varchar(20)|numeric(10,2)|text" << QList<int>{-1, 46, -1, -1, -1} << "";
    // Three things meet here: an alias after AS, a line comment that mentions b and must not be
    // taken for its definition, and a table from another schema. The prefix "d" doesn't shorten
    // the list; c1 and c2 stay, and only Prefix is set, in upper case.
    QTest::newRow("alias of a joined table")
        << "b.d" << "select * from emp AS a -- b is below\n join tst_ca_s.s_t b on a.id = b.c1" << columns
        << "*|c1|c2|d1" << "|int4|bpchar|int4" << QList<int>{-1, -1, -1, -1} << "D";
    // n names a result column, not a table, so there is nothing to list.
    QTest::newRow("column alias is no table alias")
        << "n." << "select a.name AS n from emp a" << int(TCodeAssistList::None) << "" << "" << QList<int>{} << "";
    QTest::newRow("columns of a partitioned table") << "pt." << none << columns << "*|k|v" << "|int4|text"
                                                    << QList<int>{-1, -1, -1} << "";
    QTest::newRow("columns of a foreign table") << "ft." << none << columns << "*|fa|fb" << "|int4|date"
                                                << QList<int>{-1, -1, -1} << "";
    // The name in the statement has to lose its outer quotes and halve the doubled ones before it
    // matches the table. Column names are listed without quotes: Col A.
    QTest::newRow("columns of an aliased quoted table")
        << "m." << "select * from \"My \"\"Tab\"\"\" m" << columns << "*|Col A|b" << "|int4|text"
        << QList<int>{-1, 46, -1} << "";
    QTest::newRow("alias of a qualified table with a prefix")
        << "x.C" << "select x.c from TST_CA_S.S_T x" << columns << "*|c1|c2|d1" << "|int4|bpchar|int4"
        << QList<int>{-1, -1, -1, -1} << "C";
    QTest::newRow("schema, table and prefix") << "tst_ca_s.s_t.d" << none << columns << "*|c1|c2|d1"
                                              << "|int4|bpchar|int4" << QList<int>{-1, -1, -1, -1} << "D";
    // Objects are listed by group, not by name alone: s_idx sorts before s_t but comes last, since
    // indexes follow tables and views.
    QTest::newRow("objects of a schema") << "tst_ca_s." << none << objects << "s_t|s_v|s_idx"
                                         << "TABLE|VIEW|INDEX" << QList<int>{45, 47, 46} << "";
    QTest::newRow("objects of a schema with a prefix") << "tst_ca_s.s_i" << none << objects << "s_t|s_v|s_idx"
                                                       << "TABLE|VIEW|INDEX" << QList<int>{45, 47, 46} << "S_I";
    // The table in the current schema wins over the schema samename, so the list shows its column
    // x and not the table "other".
    QTest::newRow("a table named like a schema lists its columns")
        << "samename.x" << none << columns << "*|x" << "|int4" << QList<int>{-1, -1} << "X";
    // An index does resolve, as resolve() shows, but it has no members to offer.
    QTest::newRow("index shows nothing") << "emp_pk." << none << int(TCodeAssistList::None) << "" << ""
                                         << QList<int>{} << "";
    // The word reader accepts four parts, yet no list is made for them.
    QTest::newRow("four parts show nothing") << "tst_ca_s.s_t.c1.x" << none << int(TCodeAssistList::None) << ""
                                             << "" << QList<int>{} << "";
}

void tst_codeassist::collect()
{
    KX_REQUIRE_DB();
    QFETCH(QString, row);
    QFETCH(QString, statement);
    QFETCH(int, mode);
    QFETCH(QString, captions);
    QFETCH(QString, subItems);
    QFETCH(QList<int>, images);
    QFETCH(QString, prefix);
    // A keyword is passed in on purpose. Each row here has a dotted word, and SELECT is in none of
    // the expected lists, so keywords must stay out after a dot.
    const TCodeAssistList l = CollectCodeAssist(ReadCodeAssistWord(row, int(row.size())),
                                                statement.split(QLatin1Char('\n')), m_conn.get(), kSchema, kServer, false,
                                                {QStringLiteral("SELECT")});
    QCOMPARE(int(l.Mode), mode);
    // In mode None the other fields are not compared, so the empty columns of those rows are
    // fillers.
    if (mode == TCodeAssistList::None)
        return;
    QCOMPARE(l.Captions, split(captions));
    QCOMPARE(l.SubItems, split(subItems));
    QCOMPARE(l.Images, images);
    QCOMPARE(l.Prefix, prefix);
}

void tst_codeassist::keywordsFollowTheObjects()
{
    KX_REQUIRE_DB();
    const QStringList keywords{QStringLiteral("SELECT"), QStringLiteral("EMPTY")};
    // A word without a dot asks for the objects of the current schema plus the keywords. "emP"
    // becomes the prefix "EMP" and filters nothing: the first caption checked below doesn't start
    // with it.
    const TCodeAssistList l = CollectCodeAssist(ReadCodeAssistWord(QStringLiteral("emP"), 3), {}, m_conn.get(), kSchema,
                                                kServer, false, keywords);
    QCOMPARE(int(l.Mode), int(TCodeAssistList::Objects));
    QCOMPARE(l.Prefix, QStringLiteral("EMP"));
    QVERIFY(l.PrefixMode);
    // Objects by group (tables, views, indexes, functions, ..., materialized
    // views), then the keywords in list order.
    QCOMPARE(l.Captions.first(), QStringLiteral("My \"Tab\""));
    // The last two entries equal the given list, so the keywords come after the objects and keep
    // their order.
    QCOMPARE(l.Captions.mid(l.Captions.size() - 2), keywords);
    QCOMPARE(l.Images.last(), 10);
    QCOMPARE(l.SubItems.last(), QStringLiteral("KEYWORD"));
    QVERIFY(l.Captions.indexOf(QStringLiteral("fn1")) > l.Captions.indexOf(QStringLiteral("emp_pk")));
    QVERIFY(l.Captions.indexOf(QStringLiteral("mv")) > l.Captions.indexOf(QStringLiteral("seq1")));
    // A foreign table is listed as a plain TABLE.
    QCOMPARE(l.SubItems.at(l.Captions.indexOf(QStringLiteral("ft"))), QStringLiteral("TABLE"));

    // A schema without objects lists the keywords alone.
    const TCodeAssistList k = CollectCodeAssist(ReadCodeAssistWord(QString(), 0), {}, m_conn.get(),
                                                QStringLiteral("no_such_schema"), kServer, false, keywords);
    QCOMPARE(k.Captions, keywords);
    // With neither objects nor keywords the mode is None rather than an empty list of objects.
    const TCodeAssistList n = CollectCodeAssist(ReadCodeAssistWord(QString(), 0), {}, m_conn.get(),
                                                QStringLiteral("no_such_schema"), kServer, false, {});
    QCOMPARE(int(n.Mode), int(TCodeAssistList::None));
}

// Runs with a QCoreApplication only, as nothing here needs a GUI. The .moc file has to be included
// below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_codeassist)
#include "tst_codeassist.moc"
