// The view definition unit on the cluster and without it: the view row and
// its columns read under hostile names, scripts run under a new name reading
// back the same query, options and comments, the layout of the full script
// (column list breaks, WITH block), the change script's forms, and rule
// definitions split into condition and action.
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/qualifiedname.h"

#include "core/quoting.h"
#include "relations/viewdefinition.h"

#include <QtTest>

namespace {

// Capitals, a space and, in Base, double quotes: unquoted, PostgreSQL would fold or reject these
// names, so any place that forgets to quote fails against the server. Both schemas are dropped
// with CASCADE at the start and the end of a run, so they must not name anything worth keeping.
const QString Schema = QStringLiteral("tst_vd Mixed Schema");
const QString Copies = QStringLiteral("tst_vd copies");
const QString Base = QStringLiteral("Base \"T\"");

// The result is ready to splice into SQL as an identifier. Where a regclass cast needs it as a
// string, it goes through literal() as well, so the name is quoted twice: first as an identifier,
// then as a literal.
QString qs(const QString &name)
{
    return kxtest::qualifiedName(Schema, name);
}

QString scalar(const QString &sql)
{
    return kxtest::superScalar(sql);
}

QString literal(const QString &text)
{
    return QuoteLiteral(text);
}

// The name is passed separately and set after LoadedState has filled the state from the catalog
// row. Prefix is left to the caller, who sets it before asking for a script, since it decides
// which schema the script writes to.
TViewScriptState loadedState(const TViewRecord &view, const QList<TViewColumn> &columns, const QString &name)
{
    TViewScriptState s = viewdef::LoadedState(view, columns);
    s.Name = name;
    return s;
}

// Without a second argument the comment is a null string, which stands for a column that has none.
TViewColumn column(const QString &name, const QString &comment = QString())
{
    TViewColumn c;
    c.Name = name;
    c.Comment = comment;
    return c;
}

} // namespace

// The server tests share the schemas built once in initTestCase. Tests that add objects of their
// own, such as the trigger view and the "ruled" table, use names no other test reads, so the order
// of the tests does not matter.
class TestViewDefinition : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase first and cleanupTestCase last. A slot ending in _data fills the
    // table of rows for the slot with the same name without the ending, which then runs once for
    // each row.
    void initTestCase();
    void cleanupTestCase();
    void readsViewAndColumns();
    void readsOnlyTheKindAsked();
    void scriptUnderNewNameReadsBackTheSame_data();
    void scriptUnderNewNameReadsBackTheSame();
    void fullScriptLayout();
    void columnListBreaksAfterSeventy();
    void materializedScripts();
    void changeScriptForms_data();
    void changeScriptForms();
    void compileKeepsViewTriggers_data();
    void compileKeepsViewTriggers();
    void splitsRuleDefinition_data();
    void splitsRuleDefinition();
    void ruleRecompiledIsUnchanged_data();
    void ruleRecompiledIsUnchanged();

private:
    // Used for the viewdef reads under test. Fixture statements and compiled scripts go through
    // the kxtest helpers instead.
    std::unique_ptr<TkxConnection> m_conn;
};

void TestViewDefinition::initTestCase()
{
    // Has to stand before the first statement, because everything below needs a server.
    KX_REQUIRE_DB();
    // Dropping first lets a run start over after one that stopped halfway. The views differ on
    // purpose: one with three options and comments, one with non-ASCII names, one named by a
    // keyword, one without columns and one materialized view left unfilled. All names go into a
    // single arg() call, which replaces the markers in one pass, so text inside a name is not
    // taken for another marker.
    kxtest::execAsSuper(
        QStringLiteral(
            "SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE; DROP SCHEMA IF EXISTS %2 CASCADE;"
            "CREATE SCHEMA %1; CREATE SCHEMA %2;"
            "CREATE TABLE %3 (id int, \"Name\" varchar(20), at timestamp(3), span interval minute, amount "
            "numeric(10,2));"
            "CREATE VIEW %4 WITH (security_barrier = TRUE, check_option = local, security_invoker = true)"
            " AS SELECT id, \"Name\", at, span, amount FROM %3 WHERE id > 0;"
            "COMMENT ON VIEW %4 IS 'sales ''Q1''';"
            "COMMENT ON COLUMN %4.\"Name\" IS 'customer\\name';"
            "CREATE VIEW %5 AS SELECT id AS \"番号\", amount FROM %3;"
            "COMMENT ON VIEW %5 IS '売上表';"
            "CREATE VIEW %6 WITH (check_option = cascaded) AS SELECT id AS \"select\" FROM %3 WHERE id < 10;"
            "CREATE VIEW %7 AS SELECT;"
            "CREATE MATERIALIZED VIEW %8 AS SELECT id FROM %3 WITH NO DATA;")
            .arg(QuoteName(Schema), QuoteName(Copies), qs(Base), qs(QStringLiteral("Sales \"Q1\"")),
                 qs(QStringLiteral("売上")), qs(QStringLiteral("select")), qs(QStringLiteral("no columns")),
                 qs(QStringLiteral("Frozen \"Q1\""))));
    m_conn = kxtest::openSuperConnection();
}

void TestViewDefinition::cleanupTestCase()
{
    // The connection goes first, so that no lock held through it can make the DROP below wait.
    m_conn.reset();
    // Qt Test calls this slot even when initTestCase was skipped or failed, so the database has to
    // be checked for again.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE;"
                                           "DROP SCHEMA IF EXISTS %2 CASCADE;")
                                .arg(QuoteName(Schema), QuoteName(Copies)));
}

void TestViewDefinition::readsViewAndColumns()
{
    // The last argument is the relation kind as pg_class stores it: "v" for a view, "m" for a
    // materialized view.
    const auto view = viewdef::ReadView(m_conn.get(), Schema, QStringLiteral("Sales \"Q1\""), QStringLiteral("v"));
    QVERIFY(view.has_value());
    QCOMPARE(view->Comment, QStringLiteral("sales 'Q1'"));
    // The options come back in the order of the WITH clause, and the keyword written as TRUE is
    // stored in lower case.
    QCOMPARE(view->Options, QStringList({QStringLiteral("security_barrier=true"), QStringLiteral("check_option=local"),
                                         QStringLiteral("security_invoker=true")}));
    const TViewOptions options = viewdef::ParseOptions(view->Options);
    QVERIFY(options.UseSecurityBarrier && options.UseCheckOption);
    // An option the parser has no field for is kept whole as name=value, so that a script written
    // later does not lose it.
    QCOMPARE(options.Others, QStringList{QStringLiteral("security_invoker=true")});

    const QList<TViewColumn> columns = viewdef::ReadColumns(m_conn.get(), view->Oid);
    QCOMPARE(columns.size(), 5);
    QStringList cells;
    // Joining the four texts with a bar gives one string per column, so a failed comparison shows
    // the entire list. Two bars in a row mean an empty field.
    for (const TViewColumn &c : columns)
        cells.append(QStringList{c.Name, c.TypeText, c.LengthText, c.Comment}.join(QLatin1Char('|')));
    // The length is split off only where it ends the type: varchar(20) gives "character varying"
    // and "20", numeric(10,2) gives "numeric" and "10,2". The 3 of timestamp(3) sits in the middle
    // of the type name and stays there, and so does the field of the interval.
    QCOMPARE(cells, QStringList({QStringLiteral("id|integer||"),
                                 QStringLiteral("Name|character varying|20|customer\\name"),
                                 QStringLiteral("at|timestamp(3) without time zone||"),
                                 QStringLiteral("span|interval MINUTE||"),
                                 QStringLiteral("amount|numeric|10,2|")}));

    // A view without columns has none; the window shows one empty row.
    const auto empty = viewdef::ReadView(m_conn.get(), Schema, QStringLiteral("no columns"), QStringLiteral("v"));
    // The view itself must be found, which shows that the empty list below comes from the missing
    // columns and not from a failed lookup.
    QVERIFY(empty.has_value());
    QVERIFY(viewdef::ReadColumns(m_conn.get(), empty->Oid).isEmpty());
}

void TestViewDefinition::readsOnlyTheKindAsked()
{
    // A comment on an object of another catalog with the same OID as the view
    // (a comment the join on objoid alone would have taken).
    const auto view = viewdef::ReadView(m_conn.get(), Schema, QStringLiteral("select"), QStringLiteral("v"));
    QVERIFY(view.has_value());
    const QString oid = QString::number(view->Oid);
    // OIDs are unique only within one catalog, so pg_description needs classoid as well as objoid
    // to tell objects apart. The row is written straight into the catalog, which takes a
    // superuser.
    kxtest::execAsSuper(QStringLiteral("INSERT INTO pg_description (objoid, classoid, objsubid, description) "
                                       "VALUES (%1, 'pg_proc'::regclass, 0, 'not the view''s')").arg(oid));
    const auto again = viewdef::ReadView(m_conn.get(), Schema, QStringLiteral("select"), QStringLiteral("v"));
    // The row is removed before the checks: QVERIFY and QCOMPARE return from the function on
    // failure and would leave it in the catalog.
    kxtest::execAsSuper(QStringLiteral("DELETE FROM pg_description WHERE objoid = %1 AND classoid = 'pg_proc'::regclass")
                            .arg(oid));
    QVERIFY(again.has_value());
    // The fixture gives this view no comment, so any text here would be the one planted under
    // pg_proc. A null and an empty QString compare equal.
    QCOMPARE(again->Comment, QString());

    // The materialized view exists under this name, but asking for a plain view must not return
    // it.
    QVERIFY(!viewdef::ReadView(m_conn.get(), Schema, QStringLiteral("Frozen \"Q1\""), QStringLiteral("v")));
    const auto frozen = viewdef::ReadView(m_conn.get(), Schema, QStringLiteral("Frozen \"Q1\""), QStringLiteral("m"));
    QVERIFY(frozen.has_value());
    // False because the fixture created it WITH NO DATA.
    QVERIFY(!frozen->Populated);
    // The schema name differs from the real one only in case; the lookup has to compare names
    // exactly.
    QVERIFY(!viewdef::ReadView(m_conn.get(), QStringLiteral("tst_vd mixed schema"), QStringLiteral("select"),
                               QStringLiteral("v")));
}

void TestViewDefinition::scriptUnderNewNameReadsBackTheSame_data()
{
    // columnList decides whether the script names the columns after the view name. In the keyword
    // row it is off, so the column name "select" has to survive through the query alone.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("columnList");
    QTest::newRow("quotes, every option") << QStringLiteral("Sales \"Q1\"") << true;
    QTest::newRow("non-ASCII names") << QStringLiteral("売上") << true;
    QTest::newRow("keyword") << QStringLiteral("select") << false;
}

// The script is run with the second schema as its prefix, which makes a twin of the view beside
// the original. The query still reads the same base table, so what the server reports for both
// must be identical.
void TestViewDefinition::scriptUnderNewNameReadsBackTheSame()
{
    QFETCH(QString, name);
    QFETCH(bool, columnList);
    const auto view = viewdef::ReadView(m_conn.get(), Schema, name, QStringLiteral("v"));
    QVERIFY(view.has_value());
    TViewScriptState s = loadedState(*view, viewdef::ReadColumns(m_conn.get(), view->Oid), name);
    // The prefix carries its own dot, because the scripts put the view name directly behind it.
    s.Prefix = QuoteRawName(Copies) + QLatin1Char('.');
    s.ColumnList = columnList;
    kxtest::execAsSuper(viewdef::FullScript(s).join(QLatin1Char('\n')));

    const QString source = QStringLiteral("%1::regclass").arg(literal(qs(name)));
    const QString copy =
        QStringLiteral("%1::regclass").arg(literal(kxtest::qualifiedName(Copies, name)));
    // Each text is a query with %1 for the view, run once for the copy and once for the source. In
    // the last one coalesce puts "-" for a column without a comment: string_agg skips nulls, and a
    // comment that moved to another column could go unnoticed.
    for (const QString &read : {QStringLiteral("pg_get_viewdef(%1)"),
                                QStringLiteral("(SELECT array_to_string(reloptions, '|') FROM pg_class WHERE oid = %1)"),
                                QStringLiteral("obj_description(%1, 'pg_class')"),
                                QStringLiteral("(SELECT string_agg(coalesce(col_description(%1, attnum), '-'), '|' "
                                               "ORDER BY attnum) FROM pg_attribute WHERE attrelid = %1 AND attnum > 0)")})
        QCOMPARE(scalar(QStringLiteral("SELECT ") + read.arg(copy)), scalar(QStringLiteral("SELECT ") + read.arg(source)));
}

// The state is filled by hand, so the layout is checked without reading anything from the server.
void TestViewDefinition::fullScriptLayout()
{
    TViewScriptState s;
    s.Prefix = QStringLiteral("public.");
    s.Name = QStringLiteral("sales");
    s.ColumnList = true;
    s.Columns = {column(QStringLiteral("id")), column(QStringLiteral("name"))};
    s.Loaded = viewdef::ParseOptions({QStringLiteral("security_barrier=true"), QStringLiteral("check_option=local")});
    s.SecurityBarrier = QStringLiteral("true");
    s.CheckOption = QStringLiteral("local");
    s.Comment = QStringLiteral("report");
    s.Definition = QStringLiteral(" SELECT id,\n    name\n   FROM t;");
    // Each statement ends with a ";" on a line of its own. The view's query keeps its own
    // semicolon too, which leaves an empty statement that PostgreSQL accepts. The second option's
    // line starts with the comma, so the first needs none.
    QCOMPARE(viewdef::FullScript(s),
             QStringList({QStringLiteral("CREATE OR REPLACE VIEW public.sales"), QStringLiteral("    (id,name)"),
                          QStringLiteral("WITH("), QStringLiteral(" security_barrier = 'true'"),
                          QStringLiteral(" ,  check_option = 'local'"), QStringLiteral(")"), QStringLiteral("AS"),
                          QStringLiteral(" SELECT id,"), QStringLiteral("    name"), QStringLiteral("   FROM t;"),
                          QStringLiteral(";"), QStringLiteral("COMMENT ON VIEW public.sales IS 'report'"),
                          QStringLiteral(";")}));

    // Only check_option stored: no comma before it; a combo changed since
    // the load does not add the other option to the WITH block.
    s.Loaded = viewdef::ParseOptions({QStringLiteral("check_option=LOCAL")});
    // Loaded now holds check_option alone, and that decides which options the block lists. The
    // stored value is in capitals, the expected line in lower case.
    s.SecurityBarrier = QStringLiteral("true");
    s.ColumnList = false;
    s.Comment.clear();
    s.Name = QStringLiteral("Sales");
    const QStringList lines = viewdef::FullScript(s);
    // Without the column list, WITH follows the CREATE line directly. The rest of the script is
    // left to the comparison above.
    QCOMPARE(lines.mid(0, 4), QStringList({QStringLiteral("CREATE OR REPLACE VIEW public.\"Sales\""),
                                           QStringLiteral("WITH("), QStringLiteral(" check_option = 'local'"),
                                           QStringLiteral(")")}));
}

void TestViewDefinition::columnListBreaksAfterSeventy()
{
    TViewScriptState s;
    s.Name = QStringLiteral("v");
    s.ColumnList = true;
    // Fifteen names of four characters: each adds five to the buffer.
    for (int i = 0; i < 15; ++i)
        s.Columns.append(column(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0'))));
    // The limit is strict: after 13 columns the buffer holds 5 + 65 = 70 characters, which is not
    // over 70, so the line goes on to the 14th.
    const QStringList lines = viewdef::FullScript(s);
    // "    (" and 14 columns make 75 > 70: the line breaks after the 14th,
    // the last column goes alone on the continuation line.
    QCOMPARE(lines.at(1), QStringLiteral("    (") + QStringList({"c000", "c001", "c002", "c003", "c004", "c005", "c006",
                                                                  "c007", "c008", "c009", "c010", "c011", "c012",
                                                                  "c013"}).join(QLatin1Char(',')) + QLatin1Char(','));
    // The continuation line has the same four spaces but no second parenthesis.
    QCOMPARE(lines.at(2), QStringLiteral("    c014)"));
    // No options are loaded, so no WITH block comes between the list and AS.
    QCOMPARE(lines.at(3), QStringLiteral("AS"));

    // Passing 70 with the last column breaks nothing.
    s.Columns.removeLast();
    // With 14 columns the buffer passes 70 only at the last one. Breaking there would leave a line
    // holding nothing but the closing parenthesis.
    const QStringList exact = viewdef::FullScript(s);
    QVERIFY(exact.at(1).endsWith(QStringLiteral("c013)")));
    QCOMPARE(exact.at(2), QStringLiteral("AS"));
}

void TestViewDefinition::materializedScripts()
{
    TViewScriptState s;
    s.Prefix = QStringLiteral("public.");
    s.Name = QStringLiteral("Frozen");
    s.Materialized = true;
    s.Populated = false;
    // Turns stored name=value options and a tablespace into finished lines: values are quoted, all
    // entries but the last end in a comma, and the tablespace name is quoted because of its space
    // and capitals.
    s.StorageClauses = viewdef::StorageClauses({QStringLiteral("autovacuum_enabled=false"),
                                                QStringLiteral("fillfactor=70")},
                                               QStringLiteral("Fast Disk"), false);
    s.Comment = QStringLiteral("frozen");
    s.Columns = {column(QStringLiteral("a;b"), QStringLiteral("semi"))};
    // Three semicolons with different fates: those inside the literal and the quoted name must
    // stay, while the one ending the query has to go, since WITH NO DATA belongs to the same
    // statement.
    s.Definition = QStringLiteral(" SELECT ';' AS \"a;b\";\n");
    // PostgreSQL has no OR REPLACE for materialized views, so the first line is a plain CREATE.
    // WITH NO DATA appears because Populated is false.
    QCOMPARE(viewdef::FullScript(s),
             QStringList({QStringLiteral("CREATE MATERIALIZED VIEW public.\"Frozen\""), QStringLiteral("WITH ("),
                          QStringLiteral("    autovacuum_enabled = 'false',"), QStringLiteral("    fillfactor = '70'"),
                          QStringLiteral(")"), QStringLiteral("TABLESPACE \"Fast Disk\""), QStringLiteral("AS"),
                          QStringLiteral(" SELECT ';' AS \"a;b\""), QStringLiteral("WITH NO DATA"), QStringLiteral(";"),
                          QStringLiteral("COMMENT ON MATERIALIZED VIEW public.\"Frozen\" IS 'frozen'"),
                          QStringLiteral(";"),
                          QStringLiteral("COMMENT ON COLUMN public.\"Frozen\".\"a;b\" IS 'semi'"),
                          QStringLiteral(";")}));

    // The edit: storage statements, the tablespace, the comment; view
    // options are no materialized view's.
    s.StorageStatements = {QStringLiteral("ALTER MATERIALIZED VIEW public.\"Frozen\" RESET (fillfactor)"),
                           QStringLiteral(";")};
    s.Tablespace = QStringLiteral("pg_default");
    s.TablespaceChanged = true;
    s.CommentChanged = true;
    // A cleared comment is still written, as an empty string, which PostgreSQL takes as removing
    // the comment.
    s.Comment.clear();
    // Set and flagged as changed, yet the expected script holds no line for it, because the state
    // is materialized.
    s.SecurityBarrier = QStringLiteral("true");
    s.SecurityBarrierChanged = true;
    // SavedComments runs parallel to Columns. The saved text equals the current one here, so no
    // COMMENT ON COLUMN is expected.
    s.SavedComments = {QStringLiteral("semi")};
    QCOMPARE(viewdef::ChangeScript(s),
             QStringList({QStringLiteral("ALTER MATERIALIZED VIEW public.\"Frozen\" RESET (fillfactor)"),
                          QStringLiteral(";"),
                          QStringLiteral("ALTER MATERIALIZED VIEW public.\"Frozen\" SET TABLESPACE pg_default"),
                          QStringLiteral(";"), QStringLiteral("COMMENT ON MATERIALIZED VIEW public.\"Frozen\" IS ''"),
                          QStringLiteral(";")}));
}

void TestViewDefinition::changeScriptForms_data()
{
    // "stored" is what the catalog holds, "barrier" and "check" are the values now chosen, and the
    // two comments belong to the column "a b" after and before the edit.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("barrier");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("columnComment");
    QTest::addColumn<QString>("savedComment");
    QTest::addColumn<QStringList>("expected");
    const QString alter = QStringLiteral("ALTER VIEW \"S 1\".\"V\" ");
    const QStringList both = {QStringLiteral("security_barrier=true"), QStringLiteral("check_option=local")};
    QTest::newRow("barrier cleared: RESET")
        << both << QString() << QStringLiteral("local") << QString() << QString()
        << QStringList({alter + QStringLiteral("RESET ( security_barrier )"), QStringLiteral(";")});
    // The blanks around the chosen value must not reach the script. The check option is empty on
    // both sides, so it adds nothing.
    QTest::newRow("barrier chosen without the option: SET")
        << QStringList() << QStringLiteral(" true ") << QString() << QString() << QString()
        << QStringList({alter + QStringLiteral("SET ( security_barrier = 'true' )"), QStringLiteral(";")});
    // Each option gets an ALTER of its own instead of sharing one SET list.
    QTest::newRow("both, barrier first")
        << both << QStringLiteral("false") << QStringLiteral("cascaded") << QString() << QString()
        << QStringList({alter + QStringLiteral("SET ( security_barrier = 'false' )"), QStringLiteral(";"),
                        alter + QStringLiteral("SET ( check_option = 'cascaded' )"), QStringLiteral(";")});
    QTest::newRow("one column comment only")
        << both << QStringLiteral("true") << QStringLiteral("local") << QStringLiteral("it's") << QString()
        << QStringList({QStringLiteral("COMMENT ON COLUMN \"S 1\".\"V\".\"a b\" IS 'it''s'"), QStringLiteral(";")});
    QTest::newRow("column comment emptied")
        << both << QStringLiteral("true") << QStringLiteral("local") << QString() << QStringLiteral("old")
        << QStringList({QStringLiteral("COMMENT ON COLUMN \"S 1\".\"V\".\"a b\" IS ''"), QStringLiteral(";")});
}

void TestViewDefinition::changeScriptForms()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, barrier);
    QFETCH(QString, check);
    QFETCH(QString, columnComment);
    QFETCH(QString, savedComment);
    QFETCH(QStringList, expected);
    TViewScriptState s;
    s.Prefix = QuoteRawName(QStringLiteral("S 1")) + QLatin1Char('.');
    s.Name = QStringLiteral("V");
    s.Loaded = viewdef::ParseOptions(stored);
    s.SecurityBarrier = barrier;
    s.CheckOption = check;
    // The flags are derived here by comparing with the loaded values. In the first row an empty
    // barrier differs from "true" and is flagged, while "local" equals "local" and is not, so only
    // the RESET is written.
    s.SecurityBarrierChanged = barrier != s.Loaded.SecurityBarrier;
    s.CheckOptionChanged = check != s.Loaded.CheckOption;
    // The first column has no comment before or after, so only "a b" can bring a line. This also
    // checks that the saved comments are matched by position.
    s.Columns = {column(QStringLiteral("id")), column(QStringLiteral("a b"), columnComment)};
    s.SavedComments = {QString(), savedComment};
    QCOMPARE(viewdef::ChangeScript(s), expected);

    // The server knows no view options: only the comments.
    s.OptionsEnabled = false;
    for (const QString &line : viewdef::ChangeScript(s))
        QVERIFY(!line.startsWith(QStringLiteral("ALTER")));
}

void TestViewDefinition::compileKeepsViewTriggers_data()
{
    // The version is only a number handed to the code; the script itself runs on the connected
    // server. The rows from 14 on use CREATE OR REPLACE TRIGGER, which that server has to know.
    QTest::addColumn<int>("serverVersion");
    QTest::addColumn<bool>("recreate");
    QTest::newRow("14 on, comment only") << 140000 << false;
    QTest::newRow("14 on, view dropped and created") << 150000 << true;
    QTest::newRow("before 14, comment only") << 130000 << false;
    QTest::newRow("before 14, view dropped and created") << 130000 << true;
}

void TestViewDefinition::compileKeepsViewTriggers()
{
    QFETCH(int, serverVersion);
    QFETCH(bool, recreate);
    const QString name = QStringLiteral("Trig \"V\"");
    const QString trigger = QStringLiteral("On \"Ins\"");
    // Each row starts from a fresh view with one trigger and a comment on it. A row trigger
    // INSTEAD OF the event is the form a view takes for inserts.
    kxtest::execAsSuper(QStringLiteral("DROP VIEW IF EXISTS %1; CREATE VIEW %1 AS SELECT id FROM %2;"
                                       "CREATE OR REPLACE FUNCTION %3.ins() RETURNS trigger LANGUAGE plpgsql"
                                       " AS 'BEGIN RETURN NEW; END';"
                                       "CREATE TRIGGER %4 INSTEAD OF INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION %3.ins();"
                                       "COMMENT ON TRIGGER %4 ON %1 IS 'keeps ''it''';")
                            .arg(qs(name), qs(Base), QuoteName(Schema), QuoteName(trigger)));

    const auto view = viewdef::ReadView(m_conn.get(), Schema, name, QStringLiteral("v"));
    QVERIFY(view.has_value());
    TViewScriptState s = loadedState(*view, viewdef::ReadColumns(m_conn.get(), view->Oid), name);
    s.Prefix = QuoteRawName(Schema) + QLatin1Char('.');
    s.Comment = QStringLiteral("changed");
    s.CommentChanged = true;
    const QString target = s.Prefix + QuoteRawName(name);
    QStringList script = viewdef::ChangeScript(s);
    // DROP VIEW takes the trigger and its comment along, so here the statements added below must
    // restore both. Without the drop the trigger is still there when they run.
    if (recreate)
        script = QStringList{QStringLiteral("DROP VIEW ") + target, QStringLiteral(";")} + viewdef::FullScript(s);

    // Read before the script runs: once the view is dropped, the catalog no longer holds the
    // trigger's comment.
    const QList<TViewTrigger> triggers = viewdef::ReadTriggers(m_conn.get(), Schema, name);
    QCOMPARE(triggers.size(), 1);
    QCOMPARE(triggers.first().Comment, QStringLiteral("keeps 'it'"));
    // The trigger's CREATE lines as the trigger window writes them.
    const QStringList create = {
        (serverVersion >= 140000 ? QStringLiteral("CREATE OR REPLACE TRIGGER ") : QStringLiteral("CREATE TRIGGER "))
            + QuoteRawName(trigger),
        QStringLiteral("INSTEAD OF INSERT"), QStringLiteral("ON ") + target, QStringLiteral("FOR EACH ROW"),
        QStringLiteral("EXECUTE PROCEDURE %1.ins()").arg(QuoteRawName(Schema)), QStringLiteral(";")};
    // In the row "before 14, comment only" the trigger still exists and a plain CREATE TRIGGER
    // over it would fail, so the lines returned have to deal with the old one too.
    script += viewdef::TriggerStatements(serverVersion, target, triggers.first(), create);
    // In one transaction, so an error on the way leaves the view and its trigger as they were.
    kxtest::execAsSuper(QStringLiteral("BEGIN;\n") + script.join(QLatin1Char('\n')) + QStringLiteral("\nCOMMIT;"));

    QCOMPARE(scalar(QStringLiteral("SELECT obj_description(%1::regclass, 'pg_class')").arg(literal(qs(name)))),
             QStringLiteral("changed"));
    const QList<TViewTrigger> after = viewdef::ReadTriggers(m_conn.get(), Schema, name);
    // Exactly one: none would mean the trigger was lost with the view, two that it was made again
    // beside the old one.
    QCOMPARE(after.size(), 1);
    QCOMPARE(after.first().Comment, QStringLiteral("keeps 'it'"));
}

void TestViewDefinition::splitsRuleDefinition_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("action");
    // The server wraps the condition in parentheses, which are taken off. The action starts after
    // INSTEAD and keeps its semicolon.
    QTest::newRow("insert, instead nothing")
        << "CREATE RULE r AS ON INSERT TO public.t WHERE (new.a > 0) DO INSTEAD NOTHING;" << false
        << "new.a > 0" << "NOTHING;";
    // Just the outermost pair goes. Removing more would change the arithmetic or leave the
    // parentheses unbalanced.
    QTest::newRow("arithmetic keeps its parentheses")
        << "CREATE RULE r AS\n    ON INSERT TO public.t\n  WHERE (((new.a + new.b) * 2) > 10) DO  DELETE FROM t;"
        << false << "((new.a + new.b) * 2) > 10" << "DELETE FROM t;";
    // Once the outer pair is off, the text still begins with "(" and ends with ")", but these two
    // do not belong together and must stay.
    QTest::newRow("two groups: no pair encloses all")
        << "CREATE RULE r AS ON UPDATE TO t WHERE ((new.a > 1) OR (new.b > 2)) DO INSTEAD NOTHING;" << false
        << "(new.a > 1) OR (new.b > 2)" << "NOTHING;";
    // The same trap without an outer pair: nothing may be taken off.
    QTest::newRow("groups at the top")
        << "CREATE RULE r AS ON UPDATE TO t WHERE (new.a > 1) OR (new.b > 2) DO INSTEAD NOTHING;" << false
        << "(new.a > 1) OR (new.b > 2)" << "NOTHING;";
    // The search for a condition has to stop at DO. The WHERE behind it belongs to the UPDATE, so
    // the condition is empty.
    QTest::newRow("no condition, also; WHERE and DO inside the action")
        << "CREATE RULE r AS ON DELETE TO t DO  UPDATE u SET n = n - 1 WHERE (u.id = old.id);" << false << ""
        << "UPDATE u SET n = n - 1 WHERE (u.id = old.id);";
    // Quoted names and literals must be passed over whole, or the search would stop at "where" in
    // the table name or at DO inside the string.
    QTest::newRow("names and literals holding the keywords")
        << "CREATE RULE \"do\" AS ON INSERT TO \"where\" WHERE (new.s = ' DO ') DO INSTEAD ( INSERT INTO x VALUES (1); );"
        << false << "new.s = ' DO '" << "( INSERT INTO x VALUES (1); );";
    // For a select rule the text is a bare query without CREATE RULE, so it becomes the action
    // unchanged, leading blank included.
    QTest::newRow("select rule: the whole definition")
        << " SELECT t.a\n   FROM t;" << true << "" << " SELECT t.a\n   FROM t;";
}

void TestViewDefinition::splitsRuleDefinition()
{
    QFETCH(QString, definition);
    QFETCH(bool, select);
    QFETCH(QString, condition);
    QFETCH(QString, action);
    const TRuleParts parts = viewdef::SplitRuleDefinition(definition, select);
    QCOMPARE(parts.Condition, condition);
    QCOMPARE(parts.Action, action);
}

void TestViewDefinition::ruleRecompiledIsUnchanged_data()
{
    // In "create", %1 stands for the qualified table and %2 for the quoted rule name.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("create");
    QTest::addColumn<QString>("event");
    QTest::newRow("arithmetic condition, comment")
        << "ruled" << "r \"1\""
        << "CREATE RULE %2 AS ON INSERT TO %1 WHERE ((new.a + new.b) * 2 > 10 OR new.a IS NULL) DO INSTEAD NOTHING;"
           "COMMENT ON RULE %2 ON %1 IS 'kept';"
        << "INSERT";
    QTest::newRow("also, two actions")
        << "ruled" << "select"
        << "CREATE RULE %2 AS ON UPDATE TO %1 DO ALSO (UPDATE %1 SET b = 0 WHERE false; DELETE FROM %1 WHERE false);"
        << "UPDATE";
    // No statement to run: PostgreSQL made this rule itself when initTestCase created the view.
    QTest::newRow("a view's _RETURN")
        << "Sales \"Q1\"" << "_RETURN" << "" << "SELECT";
}

void TestViewDefinition::ruleRecompiledIsUnchanged()
{
    QFETCH(QString, table);
    QFETCH(QString, rule);
    QFETCH(QString, create);
    QFETCH(QString, event);
    // The rows share this table, and a rule made by an earlier row stays on it, which is why the
    // query below also filters by rule name.
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (a int, b int);").arg(qs(QStringLiteral("ruled"))));
    if (!create.isEmpty())
        kxtest::execAsSuper(create.arg(qs(table), QuoteName(rule)));
    // Joins the definition and the comment into one value, with "-" for no comment, so that a
    // single comparison covers both. The rule name is compared as text here, hence a literal and
    // not an identifier.
    const QString read = QStringLiteral("SELECT pg_get_ruledef(R.oid) || '|' || coalesce(obj_description(R.oid, "
                                        "'pg_rewrite'), '-') FROM pg_rewrite R WHERE R.ev_class = %1::regclass "
                                        "AND R.rulename = %2")
                             .arg(literal(qs(table)), literal(rule));
    const QString before = scalar(read);
    // Without this check a rule that was never found would give an empty text before and after,
    // and the comparison at the end would pass.
    QVERIFY(!before.isEmpty());

    std::optional<TRuleSource> source = viewdef::ReadRule(m_conn.get(), Schema, table, rule);
    QVERIFY(source.has_value());
    QCOMPARE(source->Event, event);
    // The prefix is set by the caller, and before the lines are built, since the qualified table
    // name depends on it.
    source->Prefix = QuoteRawName(Schema) + QLatin1Char('.');
    const QStringList script = viewdef::RuleCompileLines(*source, true, viewdef::RuleCreateLines(*source));
    // A view's _RETURN rule is the view's query and PostgreSQL refuses to drop it, so that script
    // must not begin with a DROP.
    QCOMPARE(script.first().startsWith(QStringLiteral("DROP RULE ")), rule != QLatin1String("_RETURN"));
    kxtest::execAsSuper(QStringLiteral("BEGIN;\n") + script.join(QLatin1Char('\n')) + QStringLiteral("\nCOMMIT;"));
    // The server's own text of the rule must match exactly, so a lost parenthesis, a changed
    // action or a missing comment shows up here.
    QCOMPARE(scalar(read), before);
}

// Runs with a QCoreApplication, so no display is needed. The .moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestViewDefinition)
#include "tst_viewdefinition.moc"
