// The index adviser's analysis on the test cluster: the plan's index lines as
// the server writes them, the existing indexes and the proposals for
// statements over hostile names, and a statement that writes leaving the
// data and the session's own pending work as they were.
#include "analysis/indexadvice.h"
#include "core/quoting.h"
#include "core/kxoption.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "support/kxtestconnection.h"

#include <QtTest>

using namespace kxanalysis;

namespace {
// The raw name, as the adviser's functions take it.
const QString kSchema = QStringLiteral("Adv \"索引\" x");
// The same name as it must stand in SQL, in quotes and with the inner quotes doubled.
const QString kQ = QStringLiteral("\"Adv \"\"索引\"\" x\"");

// "table: index kind parameters 使用|未使用" per existing index, and
// "table: name [columns] 未作成|作成済" per proposal.
QStringList describe(const AdviserAnalysis &a)
{
    QStringList out;
    // Existing indexes come first and proposals after them, so describe(a).last() is the last
    // proposal whenever there is one. A table without indexes adds no line.
    for (const AdviserTable &t : a.tables)
        for (const AdviserIndex &ix : t.indexes)
            out << t.text + QStringLiteral(": ") + ix.name + QLatin1Char(' ') + ix.type + QStringLiteral(" [")
                    + ix.parameters + QStringLiteral("] ") + (ix.used ? QStringLiteral("使用") : QStringLiteral("未使用"));
    // The leading "+ " marks a proposal; analysis() filters by it.
    for (const AdviserProposal &p : a.proposals)
        out << QStringLiteral("+ ") + p.tableText + QStringLiteral(": ") + p.name + QStringLiteral(" [")
                + p.ColumnText() + QStringLiteral("] ") + (p.created ? QStringLiteral("作成済") : QStringLiteral("未作成"));
    return out;
}
} // namespace

// All tests share one schema and one session. Those that open a transaction end it with ROLLBACK,
// and those that create an index drop it again, because the others compare row counts and index
// lists.
class tst_indexadvice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void wordsFormOrGroups_data();
    void wordsFormOrGroups();
    void rotations_data();
    void rotations();
    void planLinesNameTheScannedIndex_data();
    void planLinesNameTheScannedIndex();
    void analysis_data();
    void analysis();
    void writingStatementsChangeNothing_data();
    void writingStatementsChangeNothing();
    void secondStatementIsRefused();
    void abortedTransactionGivesNoPlan();
    void createdProposalBecomesExistingAndDrops();
    void proposalKeepsColumnNamedWithComma();
    void bindValuesGoWithTheirType();
    void planTime_data();
    void planTime();
    void differenceText_data();
    void differenceText();
    void resultTextAndReport();
    void testLeavesNoIndex_data();
    void testLeavesNoIndex();

private:
    // Takes whatever may follow FROM, so a condition can be appended: "bare WHERE z = 42".
    qint64 count(const QString &table);
    std::unique_ptr<TkxConnection> m_conn;
};

void tst_indexadvice::initTestCase()
{
    // Skipping here skips the tests but not cleanupTestCase, which therefore asks for the database
    // itself.
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    AppOption.UseLowerName = false;
    // In t the values of a run from 1 to 10000 without repeats, so a = 5 is one row and worth an
    // index scan, while b has 100 values and c has 7. The index names hold a comma, " on " and
    // "(cost", pieces that also occur in column lists and plan lines. ANALYZE gives the planner
    // its statistics, without which the expected choice of index would be less certain.
    kxtest::execAsSuper(
        QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1; SET search_path = %1;"
                       "CREATE TABLE t (a int, b int, c int, \"Mixed Col\" int, \"select\" int);"
                       "INSERT INTO t SELECT g, g % 100, g % 7, g, g FROM generate_series(1, 10000) g;"
                       "CREATE INDEX t_a ON t (a);"
                       "CREATE INDEX \"B, c\" ON t (b, c);"
                       "CREATE UNIQUE INDEX \"Low on (cost\" ON t (lower(\"Mixed Col\"::text));"
                       "CREATE TABLE \"Odd \"\"T\"\"\" (k int PRIMARY KEY, \"Mixed Col\" int);"
                       "INSERT INTO \"Odd \"\"T\"\"\" SELECT g, g FROM generate_series(1, 2000) g;"
                       "CREATE TABLE bare (z int);"
                       "CREATE TABLE comma (\"p, q\" int, p int, q int);"
                       "CREATE VIEW v AS SELECT * FROM t;"
                       "ANALYZE t; ANALYZE \"Odd \"\"T\"\"\";"
                       // Plain names, as a user types them unquoted; reached also through the search path.
                       "DROP SCHEMA IF EXISTS kx_adv_plain CASCADE; CREATE SCHEMA kx_adv_plain;"
                       "CREATE TABLE kx_adv_plain.customer (id int, kana varchar(80));")
            .arg(kQ));
    m_conn = kxtest::openSuperConnection();
    // Unqualified names are looked up in the hostile schema first and in kx_adv_plain second. The
    // latter is how customer is found although it is not in the default schema kSchema.
    m_conn->ExecSQL(QStringLiteral("SET search_path = ") + kQ + QStringLiteral(", kx_adv_plain"));
}

void tst_indexadvice::cleanupTestCase()
{
    // Closed before the drop, so that the session's locks cannot stand in its way.
    m_conn.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; DROP SCHEMA IF EXISTS kx_adv_plain CASCADE").arg(kQ));
}

// Runs on the tests' own session and so sees rows that are pending there. In an aborted
// transaction it would fail, which makes each count also a check that the transaction is still
// usable.
qint64 tst_indexadvice::count(const QString &table)
{
    return m_conn->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM ") + table).toLongLong();
}

void tst_indexadvice::wordsFormOrGroups_data()
{
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<QStringList>("words"); // "group qualifier.column"
    // With no qualifier the point follows the blank directly, as in "0 .a". Operators and values
    // are returned as words too; sorting out the columns is not done at this stage.
    QTest::newRow("no OR is group 0")
        << QStringList{"A", "=", "1"} << QStringList{"0 .a", "0 .=", "0 .1"};
    // The word or is counted into the group it opens: "1 .or", then "1 .b". Its case does not
    // matter.
    QTest::newRow("each OR starts the next group and belongs to it")
        << QStringList{"a", "or", "b", "OR", "c"} << QStringList{"0 .a", "1 .or", "1 .b", "2 .or", "2 .c"};
    // X becomes x because it is unquoted, while Mixed Col keeps its capitals. In "a.b".c the split
    // is at the point outside the quotes.
    QTest::newRow("qualifier folded, quoted parts kept, trailing ; dropped")
        << QStringList{"X.\"Mixed Col\"", "\"a.b\".c;"} << QStringList{"0 x.Mixed Col", "0 a.b.c"};
    // The point after the blank shows an empty qualifier; split at the inner point, the result
    // would read "0 a.b".
    QTest::newRow("quoted name with a dot is one column")
        << QStringList{"\"a.b\""} << QStringList{"0 .a.b"};
}

void tst_indexadvice::wordsFormOrGroups()
{
    QFETCH(QStringList, conditions);
    QFETCH(QStringList, words);
    QStringList got;
    for (const TkxNewIndexList &w : AdviserWords(conditions))
        got << QString::number(w.group) + QLatin1Char(' ') + w.qualifier + QLatin1Char('.') + w.column;
    QCOMPARE(got, words);
}

void tst_indexadvice::rotations_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("lists");
    // One list starts at each candidate and runs on, going round at the end: with three columns
    // and a limit of two, the list from c continues with a.
    QTest::newRow("two of three") << QStringList{"a", "b", "c"} << 2 << QStringList{"a, b", "b, c", "c, a"};
    // Five is cut to the three candidates, otherwise a list would name a column twice.
    QTest::newRow("limit above the count rotates all")
        << QStringList{"a", "b", "c"} << 5 << QStringList{"a, b, c", "b, c, a", "c, a, b"};
    QTest::newRow("one each") << QStringList{"a", "b"} << 1 << QStringList{"a", "b"};
    QTest::newRow("none") << QStringList{} << 2 << QStringList{};
}

void tst_indexadvice::rotations()
{
    QFETCH(QStringList, candidates);
    QFETCH(int, limit);
    QFETCH(QStringList, lists);
    QStringList shown;
    // Joined for display only, so a wrong order within a list shows as clearly as a missing one.
    for (const QStringList &columns : RotatedColumns(candidates, limit))
        shown.append(columns.join(QStringLiteral(", ")));
    QCOMPARE(shown, lists);
}

void tst_indexadvice::planLinesNameTheScannedIndex_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("index");
    QTest::newRow("index scan") << "" << "SELECT * FROM t WHERE a = 5" << "t_a";
    QTest::newRow("index only scan") << "" << "SELECT a FROM t WHERE a = 5" << "t_a";
    // The server puts the word Backward into this plan line, and the name must still be found.
    QTest::newRow("backward scan") << "" << "SELECT a, b FROM t ORDER BY a DESC LIMIT 1" << "t_a";
    // Plain index scans are switched off, so the planner turns to a bitmap scan. Its line has the
    // name after "on", not after "using".
    QTest::newRow("bitmap scan over a quoted name")
        << "SET LOCAL enable_indexscan = off" << "SELECT * FROM t WHERE b = 5 AND c = 5" << "B, c";
    // With sequential and bitmap scans off, only the index scan remains attractive. The name
    // contains the very words that stand around a name in the plan line, so it can only be cut out
    // by its quotes.
    QTest::newRow("quoted name holding \" on \" and \"(cost\"")
        << "SET LOCAL enable_seqscan = off; SET LOCAL enable_bitmapscan = off"
        << "SELECT * FROM t WHERE lower(\"Mixed Col\"::text) = '5'" << "Low on (cost";
    // The server made this name from the table's; the doubled quotes of the plan line must come
    // back as single ones.
    QTest::newRow("primary key of a quoted table")
        << "" << "SELECT * FROM \"Odd \"\"T\"\"\" WHERE k = 7" << "Odd \"T\"_pkey";
}

void tst_indexadvice::planLinesNameTheScannedIndex()
{
    QFETCH(QString, settings);
    QFETCH(QString, statement);
    QFETCH(QString, index);
    // SET LOCAL lasts until the end of the transaction. Without this scope the settings would have
    // no effect, and with plain SET they would reach the following cases.
    TkxTransaction scope(*m_conn);
    if (!settings.isEmpty())
        for (const QString &s : settings.split(QLatin1Char(';')))
            m_conn->ExecSQL(s);
    QStringList used;
    const QStringList lines = ExplainAnalyzeLines(*m_conn, statement);
    // Lines without an index, such as conditions and times, must give no name; a false hit would
    // make the list longer than one.
    for (const QString &l : lines)
        if (const auto name = PlanIndexName(l))
            used << *name;
    // On failure the whole plan is printed, as the planner may simply have chosen another way.
    QVERIFY2(used == QStringList{index}, qPrintable(lines.join(QLatin1Char('\n'))));
}

void tst_indexadvice::analysis_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("rows");
    // All three indexes of t in the expected order. Only t_a is in use, for a condition on a that
    // leaves one row of 10000.
    const QString tIndexes[] = {QStringLiteral("t: B, c NONUNIQUE INDEX [b, c] 未使用"),
                                QStringLiteral("t: Low on (cost UNIQUE INDEX [lower((\"Mixed Col\")::text))] 未使用"),
                                QStringLiteral("t: t_a NONUNIQUE INDEX [a] 使用")};
    // Two columns and a limit of two give [a, b] and [b, a]. The first new name is IDX_t, and the
    // next one for the same table gets a 2.
    QTest::newRow("used index and two rotations")
        << "SELECT * FROM t WHERE a = 1 AND b = 2" << 2 << int(AdviserOutcome::Done)
        << QStringList{tIndexes[0], tIndexes[1], tIndexes[2], "+ t: IDX_t [a, b] 未作成", "+ t: IDX_t2 [b, a] 未作成"};
    // Each OR group is treated alone, so no list joins a with c. The proposal on a is already met
    // by t_a and uses up no new name, so c still gets IDX_t.
    QTest::newRow("OR groups give one-column proposals")
        << "SELECT * FROM t WHERE a = 1 OR c = 2" << 2 << int(AdviserOutcome::Done)
        << QStringList{"+ t: t_a [a] 作成済", "+ t: IDX_t [c] 未作成"};
    // Neither a nor b from the parentheses nor the argument of lower becomes a column; c is all
    // that is left.
    QTest::newRow("parenthesised condition is one word, function arguments none")
        << "SELECT * FROM t WHERE (a = 1 OR b = 2) AND c = 3 AND lower(\"select\"::text) = 'x'" << 2
        << int(AdviserOutcome::Done) << QStringList{"+ t: IDX_t [c] 未作成"};
    // The order of columns counts: [b, c] exists, [c, b] does not. The a in SET is no condition
    // and brings no proposal.
    QTest::newRow("an index with the same columns is 作成済 under its own name")
        << "UPDATE t SET a = a WHERE b = 1 AND c = 2" << 2 << int(AdviserOutcome::Done)
        << QStringList{"+ t: B, c [b, c] 作成済", "+ t: IDX_t [c, b] 未作成"};
    // The alias o leads to the table, and the unquoted K is folded to k, the key column. With a
    // limit of one, each column gets its own proposal. The table is shown with its schema because
    // the statement wrote it so.
    QTest::newRow("qualified hostile names, alias and unqualified column credited to the first table")
        << QStringLiteral("DELETE FROM %1.\"Odd \"\"T\"\"\" o WHERE o.\"Mixed Col\" = 1 AND K = 2").arg(kQ) << 1
        << int(AdviserOutcome::Done)
        << QStringList{QStringLiteral("%1.Odd \"T\": Odd \"T\"_pkey UNIQUE INDEX [k] 使用").arg(kSchema),
                       QStringLiteral("+ %1.Odd \"T\": IDX_Odd \"T\" [Mixed Col] 未作成").arg(kSchema),
                       QStringLiteral("+ %1.Odd \"T\": Odd \"T\"_pkey [k] 作成済").arg(kSchema)};
    // z occurs in the join and in WHERE but is listed once. For t the order is that of appearance,
    // b in ON before a in WHERE; the limit of three is above the two columns.
    QTest::newRow("join: each table its own columns, table without index")
        << "SELECT * FROM bare JOIN t x ON x.b = bare.z WHERE x.a = 3 AND z = 1" << 3 << int(AdviserOutcome::Done)
        << QStringList{"+ bare: IDX_bare [z] 未作成", "+ t: IDX_t [b, a] 未作成", "+ t: IDX_t2 [a, b] 未作成"};
    QTest::newRow("plain qualified name")
        << "SELECT * FROM kx_adv_plain.customer WHERE kana = 'abc'" << 2 << int(AdviserOutcome::Done)
        << QStringList{"+ kx_adv_plain.customer: IDX_customer [kana] 未作成"};
    // The same result as in the case before, though the statement writes schema, table, alias and
    // column with capitals.
    QTest::newRow("unquoted names fold to lower case")
        << "SELECT * FROM KX_Adv_Plain.Customer C WHERE C.Kana = 'abc'" << 2 << int(AdviserOutcome::Done)
        << QStringList{"+ kx_adv_plain.customer: IDX_customer [kana] 未作成"};
    // id comes before kana because ON is read before WHERE. The unqualified kana goes to customer,
    // the first table.
    QTest::newRow("unqualified, outside the default schema, through the search path")
        << "SELECT * FROM customer JOIN t ON t.a = customer.id WHERE kana = 'abc'" << 2 << int(AdviserOutcome::Done)
        << QStringList{"+ customer: IDX_customer [id, kana] 未作成", "+ customer: IDX_customer2 [kana, id] 未作成",
                       "+ t: t_a [a] 作成済"};
    QTest::newRow("view is no table") << "SELECT * FROM v WHERE a = 1" << 2 << int(AdviserOutcome::NoTable)
                                      << QStringList{};
    // Refused is an outcome of its own, apart from NoTable, and leaves nothing to describe.
    QTest::newRow("INSERT refused") << "INSERT INTO t (a) VALUES (1)" << 2 << int(AdviserOutcome::Refused)
                                    << QStringList{};
    // It begins like a query but would create the table x.
    QTest::newRow("SELECT INTO refused") << "SELECT * INTO x FROM t" << 2 << int(AdviserOutcome::Refused)
                                         << QStringList{};
    // The comment ends with a line break; the word DROP inside it must be passed over.
    QTest::newRow("DROP in a comment is no refusal")
        << "SELECT * FROM t WHERE a = 1 -- DROP later\n" << 2 << int(AdviserOutcome::Done)
        << QStringList{"+ t: t_a [a] 作成済"};
}

void tst_indexadvice::analysis()
{
    QFETCH(QString, statement);
    QFETCH(int, limit);
    QFETCH(int, outcome);
    QFETCH(QStringList, rows);
    // kSchema is the default schema for names the statement leaves unqualified.
    const AdviserAnalysis a = AnalyseForIndexes(*m_conn, statement, kSchema, limit);
    QCOMPARE(int(a.outcome), outcome);
    QStringList got = describe(a);
    // A case that lists no existing index compares the proposals alone.
    if (std::all_of(rows.begin(), rows.end(), [](const QString &r) { return r.startsWith(QLatin1Char('+')); }))
        got.removeIf([](const QString &r) { return !r.startsWith(QLatin1Char('+')); });
    QCOMPARE(got, rows);
}

void tst_indexadvice::writingStatementsChangeNothing_data()
{
    QTest::addColumn<bool>("manualCommit");
    QTest::newRow("auto-commit session") << false;
    QTest::newRow("pending INSERT of a manual-commit session survives") << true;
}

void tst_indexadvice::writingStatementsChangeNothing()
{
    QFETCH(bool, manualCommit);
    // An open transaction with one uncommitted row stands for the user's own work.
    if (manualCommit) {
        m_conn->ExecSQL(QStringLiteral("BEGIN"));
        m_conn->ExecSQL(QStringLiteral("INSERT INTO bare VALUES (42)"));
    }
    // EXPLAIN ANALYZE really runs its statement, so this DELETE empties t until it is undone.
    const AdviserAnalysis a = AnalyseForIndexes(*m_conn, QStringLiteral("DELETE FROM t WHERE a > 0"), kSchema, 2);
    QCOMPARE(int(a.outcome), int(AdviserOutcome::Done));
    QVERIFY(!a.planLines.isEmpty());
    // All rows are back. Undoing must reach no further than the DELETE, or the pending row checked
    // below would go with it.
    QCOMPARE(count(QStringLiteral("t")), 10000);
    // Neither a transaction left open in the first case nor one ended in the second is acceptable.
    QCOMPARE(m_conn->InTransaction(), manualCommit);
    if (manualCommit) {
        QCOMPARE(count(QStringLiteral("bare WHERE z = 42")), 1);
        m_conn->ExecSQL(QStringLiteral("ROLLBACK"));
    }
}

void tst_indexadvice::secondStatementIsRefused()
{
    m_conn->ExecSQL(QStringLiteral("BEGIN"));
    m_conn->ExecSQL(QStringLiteral("INSERT INTO bare VALUES (43)"));
    // Were the second statement run, COMMIT would make both the DELETE and the pending row
    // permanent, beyond any later undoing.
    QVERIFY_THROWS_EXCEPTION(EkxDBError, ExplainAnalyzeLines(*m_conn, QStringLiteral("DELETE FROM t; COMMIT")));
    // That this count succeeds shows more than the rows: the refusal has not left the transaction
    // aborted.
    QCOMPARE(count(QStringLiteral("t")), 10000);
    m_conn->ExecSQL(QStringLiteral("ROLLBACK"));
    // Row 43 disappears with ROLLBACK, which proves that no COMMIT slipped through before.
    QCOMPARE(count(QStringLiteral("bare WHERE z = 43")), 0);
}

void tst_indexadvice::abortedTransactionGivesNoPlan()
{
    m_conn->ExecSQL(QStringLiteral("BEGIN"));
    // The division by zero aborts the transaction; from here the server rejects every statement
    // until ROLLBACK.
    QVERIFY_THROWS_EXCEPTION(EkxDBError, m_conn->ExecSQL(QStringLiteral("SELECT 1/0")));
    // The answer is an empty list, not an exception, so callers must treat a missing plan as a
    // normal result.
    QCOMPARE(ExplainAnalyzeLines(*m_conn, QStringLiteral("SELECT * FROM t")), QStringList{});
    m_conn->ExecSQL(QStringLiteral("ROLLBACK"));
}

void tst_indexadvice::createdProposalBecomesExistingAndDrops()
{
    const QString statement = QStringLiteral("SELECT * FROM \"Odd \"\"T\"\"\" o WHERE \"Mixed Col\" = 1");
    AdviserAnalysis a = AnalyseForIndexes(*m_conn, statement, kSchema, 2);
    // "Mixed Col" has no index in this table, so the one condition gives one proposal.
    QCOMPARE(a.proposals.size(), 1);
    // Quotes, a comma, a blank, Japanese and a point, so the name has to pass correctly through
    // creating, analysing and dropping.
    const QString name = QStringLiteral("Ix \"new\", 索引.x");
    m_conn->ExecSQL(CreateIndexScript(a.proposals.first(), name));
    a = AnalyseForIndexes(*m_conn, statement, kSchema, 2);
    // The columns now have an index, and the proposal takes over its real name in place of the
    // generated one.
    QCOMPARE(describe(a).last(), QStringLiteral("+ Odd \"T\": %1 [Mixed Col] 作成済").arg(name));
    // The drop restores the fixture, and the last analysis must offer the generated name again.
    m_conn->ExecSQL(DropIndexStatement(kSchema, name));
    a = AnalyseForIndexes(*m_conn, statement, kSchema, 2);
    QCOMPARE(describe(a).last(), QStringLiteral("+ Odd \"T\": IDX_Odd \"T\" [Mixed Col] 未作成"));
}

void tst_indexadvice::proposalKeepsColumnNamedWithComma()
{
    // The shown list reads "p, q" either way; the index must be on the one
    // column, not on p and q.
    const AdviserAnalysis a =
        AnalyseForIndexes(*m_conn, QStringLiteral("SELECT * FROM comma WHERE \"p, q\" = 1"), kSchema, 2);
    QCOMPARE(a.proposals.size(), 1);
    m_conn->ExecSQL(CreateIndexScript(a.proposals.first(), QStringLiteral("comma_ix")));
    // The definition is read back from the server, because the proposal's own text cannot tell one
    // column from two.
    const QString def = m_conn->ExecSQLScalar(QStringLiteral("SELECT pg_get_indexdef(i.indexrelid) FROM pg_index i "
                                                             "JOIN pg_class c ON c.oid = i.indexrelid "
                                                             "WHERE c.relname = 'comma_ix'"))
                            .toString();
    // Dropped before the check, so a failing check does not leave the index behind.
    m_conn->ExecSQL(DropIndexStatement(kSchema, QStringLiteral("comma_ix")));
    // An index on the two columns would end in (p, q) without quotes.
    QVERIFY2(def.endsWith(QStringLiteral("USING btree (\"p, q\")")), qPrintable(def));
}

void tst_indexadvice::bindValuesGoWithTheirType()
{
    const QString statement = QStringLiteral("SELECT * FROM t WHERE a = :A AND \"select\"::text = :\"Txt\"");
    // The names come without colon and quotes and keep their case as written, A as well as Txt.
    QCOMPARE(AdviserParameterNames(statement), (QStringList{"A", "Txt"}));
    // Each parameter is name, value and type. Both values are "5", but only the first is to be an
    // integer.
    const AdviserAnalysis a = AnalyseForIndexes(*m_conn, statement, kSchema, 1,
                                                {{"A", "5", "integer"}, {"Txt", "5", "text"}});
    // As an integer the value fits the column a, and the index t_a can be used.
    QCOMPARE(a.PlanIndexes, QStringList{"t_a"});
    // In the row with a = 5 the column "select" is also 5, so one row shows that both values
    // arrived.
    QVERIFY(a.planLines.join('\n').contains(QStringLiteral("rows=1 loops=1)")));

    // Statement statistics show constants as $1, $2 …: they are asked for
    // like named markers ("$1" inside a literal is text).
    const QString recorded = QStringLiteral("SELECT '$1' AS x FROM t WHERE a = $1 AND \"select\"::text = $2");
    QCOMPARE(AdviserParameterNames(recorded), (QStringList{"$1", "$2"}));
    const AdviserAnalysis r = AnalyseForIndexes(*m_conn, recorded, kSchema, 1,
                                                {{"$1", "5", "integer"}, {"$2", "5", "text"}});
    QCOMPARE(r.PlanIndexes, QStringList{"t_a"});
    QCOMPARE(r.tables.size(), 1);
    // The default schema is public this time, so t is found through the schema written in the
    // statement.
    const QString qualified = QStringLiteral("select * from %1.t where b = $1 and c = $2").arg(QuoteRawName(kSchema));
    const AdviserAnalysis q = AnalyseForIndexes(*m_conn, qualified, QStringLiteral("public"), 2,
                                                {{"$1", "5", "integer"}, {"$2", "7", "integer"}});
    QCOMPARE(q.tables.size(), 1);
    QVERIFY(r.planLines.join('\n').contains(QStringLiteral("rows=1 loops=1)")));
}

void tst_indexadvice::planTime_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("number"); // empty: no time
    QTest::addColumn<QString>("unit");
    // The number keeps the blank after it and the unit the one before it, so putting them together
    // gives two blanks, as in the result texts below. The planning time is not taken.
    QTest::newRow("newer label, capitalised") << QStringList{"Planning Time: 1.5 ms", "Execution Time: 12.345 ms"}
                                              << 150000 << "12.345 " << " ms";
    QTest::newRow("older label") << QStringList{"Total runtime: 3 ms"} << 90300 << "3 " << " ms";
    QTest::newRow("last line with the label wins")
        << QStringList{"Execution time: 1 ms", "Execution time: 2 ms"} << 150000 << "2 " << " ms";
    // Which label counts is decided by the version given, not by what the plan happens to contain.
    QTest::newRow("label of the other version") << QStringList{"Total runtime: 3 ms"} << 150000 << "" << "";
    QTest::newRow("no number") << QStringList{"Execution time: n/a"} << 150000 << "" << "";
    QTest::newRow("no plan") << QStringList{} << 150000 << "" << "";
}

void tst_indexadvice::planTime()
{
    QFETCH(QStringList, lines);
    QFETCH(int, version);
    QFETCH(QString, number);
    QFETCH(QString, unit);
    const std::optional<PlanTime> t = ReadPlanTime(lines, version);
    // The empty number in the table stands for no result at all; an optional that holds empty
    // texts would fail here.
    QCOMPARE(bool(t), !number.isEmpty());
    if (t) {
        QCOMPARE(t->numberText, number);
        QCOMPARE(t->unitText, unit);
    }
}

void tst_indexadvice::differenceText_data()
{
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("after");
    QTest::addColumn<QString>("text");
    // After minus before: 0.25 - 10.5 is -10.25, so a minus means faster. The values are exact in
    // binary, which keeps rounding out of the text.
    QTest::newRow("faster") << 10.5 << 0.25 << "-10.25";
    QTest::newRow("slower") << 0.25 << 10.5 << "+10.25";
    // Equal times get a leading blank where the others have only their sign.
    QTest::newRow("equal") << 3.0 << 3.0 << " ±0";
}

void tst_indexadvice::differenceText()
{
    QFETCH(double, before);
    QFETCH(double, after);
    QFETCH(QString, text);
    QCOMPARE(TimeDifferenceText(before, after), text);
}

void tst_indexadvice::resultTextAndReport()
{
    // Two plans, before and after the index, cut down to one step and the time line.
    const IndexTestRun run{{"Seq Scan on t", "Execution Time: 10.5 ms"}, {"Index Scan", "Execution Time: 0.25 ms"}};
    const QString blanks(15, QLatin1Char(' '));
    QCOMPARE(IndexTestResultText(run, 150000),
             blanks + "【テスト結果】" + blanks + "\n\n[インデックス作成前]　　10.5  ms\n[インデックス作成後]　　0.25  ms\n"
                 + QString(43, '-') + "\n[　　　結果　　　]　　　-10.25 ms");
    // Without a plan for the second run there is nothing to compare, and no text is given.
    QCOMPARE(IndexTestResultText({run.before, {}}, 150000), std::nullopt);

    // Only the display text and the columns are filled in; the report asks for no more.
    AdviserProposal p;
    p.tableText = "s.Odd \"T\"";
    p.columns = {"a", "B c"};
    const QString rule(80, QLatin1Char('-'));
    // The statement is split into its lines, and rules divide the sections. The index name is
    // quoted as in SQL, while table and columns appear as displayed, so this line is for reading.
    // The last line shows 0.25 - 10.5 again.
    QCOMPARE(IndexTestReport("SELECT *\nFROM x", p, "Ix \"1\"", run, 150000),
             (QStringList{"[ SQL ]", "SELECT *", "FROM x", rule, "[ インデックス ]",
                          "CREATE INDEX \"Ix \"\"1\"\"\" ON s.Odd \"T\"(a, B c)", rule, "[ インデックス作成前 ]",
                          "Seq Scan on t", "Execution Time: 10.5 ms", rule, "[ インデックス作成後 ]", "Index Scan",
                          "Execution Time: 0.25 ms", rule, "[ 結果 ]", "Total runtime: -10.25  ms"}));
}

void tst_indexadvice::testLeavesNoIndex_data()
{
    QTest::addColumn<bool>("manualCommit");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fails");
    QTest::newRow("auto-commit") << false << "IDX_t" << false;
    QTest::newRow("manual commit with a pending INSERT") << true << "IDX_t" << false;
    // t_a is already an index of the same schema, so CREATE INDEX must fail, and it does so while
    // a row is pending.
    QTest::newRow("CREATE INDEX fails on a taken name") << true << "t_a" << true;
}

void tst_indexadvice::testLeavesNoIndex()
{
    QFETCH(bool, manualCommit);
    QFETCH(QString, name);
    QFETCH(bool, fails);
    // A writing statement on purpose: the test has to undo the deleted rows as well as the index.
    const QString statement = QStringLiteral("DELETE FROM t WHERE b = 3 AND c = 4");
    const AdviserAnalysis a = AnalyseForIndexes(*m_conn, statement, kSchema, 1);
    QVERIFY(!a.proposals.isEmpty());
    // Becomes an SQL literal, so single quotes are doubled here, not double ones. The copy is
    // needed because replace() changes the string it is called on.
    const QString indexes = QStringLiteral("pg_indexes WHERE schemaname = '%1'").arg(QString(kSchema).replace('\'', "''"));
    // Compared with the count at the end, so the test need not know how many indexes the fixture
    // has.
    const qint64 before = count(indexes);
    if (manualCommit) {
        m_conn->ExecSQL(QStringLiteral("BEGIN"));
        m_conn->ExecSQL(QStringLiteral("INSERT INTO bare VALUES (44)"));
    }
    if (fails) {
        // An error inside a transaction would normally make the rest of it unusable; the counts
        // below show that the pending work can still be read.
        QVERIFY_THROWS_EXCEPTION(EkxDBError, RunIndexTest(*m_conn, statement, a.proposals.last(), name));
    } else {
        const IndexTestRun run = RunIndexTest(*m_conn, statement, a.proposals.last(), name);
        // A text is given only if a time was found in both plans, so this covers the plans before
        // and after the index.
        QVERIFY(IndexTestResultText(run, m_conn->ServerVersionNo()).has_value());
        QVERIFY(!run.after.isEmpty());
    }
    // These checks hold for success and failure alike: no new index, no row lost, the transaction
    // as it was.
    QCOMPARE(count(indexes), before);
    QCOMPARE(count(QStringLiteral("t")), 10000);
    QCOMPARE(m_conn->InTransaction(), manualCommit);
    if (manualCommit) {
        QCOMPARE(count(QStringLiteral("bare WHERE z = 44")), 1);
        m_conn->ExecSQL(QStringLiteral("ROLLBACK"));
    }
}

// There are no windows here, so the test runs without a GUI.
QTEST_GUILESS_MAIN(tst_indexadvice)
#include "tst_indexadvice.moc"
