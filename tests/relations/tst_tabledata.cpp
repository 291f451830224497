// A table's rows as INSERT statements: each kind of value as written (a
// table of cases), the lines of a statement broken after a comma, the rows of
// a table of probes run into an empty copy and compared row for row (with
// hostile schema and table names), an empty table writing nothing, the
// reading ended between rowsets when asked, and a read without a local wait
// whose caller goes mid-way.
#include "browser/definitionwindowtest.h"
#include "core/kxoption.h"
#include "core/quoting.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "relations/tabledata.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/qualifiedname.h"
#include "support/runasuser.h"
#include "support/windowwait.h"

#include <QtTest>

#include <optional>
#include <utility>

namespace {

const QString Schema = QStringLiteral("tst_td Mixed \"Q\" 日本");
const QString Probes = QStringLiteral("Select \"1\" データ");
const QString Copy = QStringLiteral("order");
const QString Empty = QStringLiteral("empty table");
const QString Many = QStringLiteral("many");
const QString Child = QStringLiteral("child of many");
const QString NoColumns = QStringLiteral("no columns");
const QString Generated = QStringLiteral("Generated");
const QString GeneratedCopy = QStringLiteral("Generated copy");

QString qualified(const QString &table)
{
    return kxtest::qualifiedName(Schema, table);
}

const tabledata::TInsertFormats Formats{QStringLiteral("yyyy/MM/dd"), QStringLiteral("HH:mm:ss"),
                                         QStringLiteral("HH24:mi:ss")};

QString value(unsigned oid, const char *text)
{
    return tabledata::InsertValue(oid, text, text ? qsizetype(qstrlen(text)) : 0, Formats);
}

// The rows' statements of a table as the script output writes them,
// waited for here: the number of rows, or the failure raised.
qint64 writeTableRows(TkxConnection &c, const tabledata::TRowSource &source, const tabledata::TInsertFormats &formats,
                      const std::function<void(const QString &text)> &write, const std::function<bool()> &stop)
{
    QObject context;
    std::optional<std::pair<qint64, std::exception_ptr>> ended;
    tabledata::WriteTableRowsAsync(c, source, formats, &context, write, stop,
                                   [&ended](qint64 rows, std::exception_ptr error) { ended.emplace(rows, error); });
    if (!QTest::qWaitFor([&ended] { return ended.has_value(); }, kxtest::WaitLimitMs))
        throw Exception(QStringLiteral("no answer"));
    if (ended->second)
        std::rethrow_exception(ended->second);
    return ended->first;
}

// The rows' statements of `table` written for `target`.
QString rowsOf(TkxConnection &c, const QString &table, const QString &target, qint64 *count = nullptr,
               const std::function<bool()> &stop = {})
{
    QString text;
    const qint64 rows = writeTableRows(c, {qualified(table), target}, Formats,
                                                  [&](const QString &part) { text += part; }, stop);
    if (count)
        *count = rows;
    return text;
}

// Each row's text, in order of that text.
QStringList rowTexts(TkxConnection &c, const QString &table)
{
    QStringList rows;
    TkxQuery q;
    q.setConnection(&c);
    q.ResourceOptions().ParamCreate = false;
    q.Open(QStringLiteral("SELECT t::text FROM %1 t ORDER BY 1").arg(qualified(table)));
    for (; !q.Eof(); q.Next())
        rows << q.Fields(0).AsString();
    return rows;
}

} // namespace

class TestTableData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void values_data();
    void values();
    void otherFormats();
    void longRowsBreakAfterAComma();
    void rowsRunIntoAnEmptyCopy();
    void emptyTableWritesNothing();
    void stopEndsBetweenRowsets();
    void ownRowsOnly();
    void generatedAndIdentityColumns();
    void otherWindowWaitsForTheCursor();
    void callerGoneMidRowsEndsTheCursorWithoutAWait();
};

void TestTableData::initTestCase()
{
    if (!kxtest::haveDatabase())
        return;
    kxtest::makeScratchSchema(
        Schema,
        QStringLiteral(
            "CREATE TABLE %1 (id int, name varchar(40), note text, ts timestamp, tstz timestamptz, d date,"
            " t time, b bytea, u uuid, j json, flag boolean, n numeric, f float8, r real, long text,"
            " tz timetz, a int[]);"
            "INSERT INTO %1 VALUES"
            " (1, 'O''Brien', '', '2024-01-02 00:00:00', '2024-01-02 00:00:00', '2024-02-29', '00:00:00',"
            "  '\\x00ff275c0d0a'::bytea, 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"a\": \"it''s\", \"b\": [1, 2]}',"
            "  true, 'NaN', 'Infinity', '-Infinity', repeat('長い', 60), '12:00:00+05', '{1,NULL,3}'),"
            " (2, NULL, NULL, '2024-01-02 03:04:05.123456', '2024-07-01 23:59:59.5', '0044-03-15 BC',"
            "  '12:34:56.000001', '', '00000000-0000-0000-0000-000000000000', '[]', false,"
            "  12345.678901234567890123, -1.5e-300, 0.1, E'back\\\\slash\\r\\nnext line', NULL, '{}'),"
            " (3, 'a,b', ' ', 'infinity', '-infinity', 'infinity', '24:00:00', NULL, NULL, 'null', NULL,"
            "  -0.000, 1e308, 3.4e38, 'x', NULL, NULL),"
            " (4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
            "CREATE TABLE %2 (LIKE %1);"
            "CREATE TABLE %3 (LIKE %1);"
            "CREATE TABLE %4 (id int); INSERT INTO %4 SELECT generate_series(1, 5000);"
            "CREATE TABLE %5 () INHERITS (%4); INSERT INTO %5 VALUES (0);"
            "CREATE TABLE %6 (); INSERT INTO %6 DEFAULT VALUES; INSERT INTO %6 DEFAULT VALUES;")
            .arg(qualified(Probes), qualified(Copy), qualified(Empty), qualified(Many), qualified(Child),
                 qualified(NoColumns)));
    kxtest::runAsUser(QStringLiteral("CREATE TABLE %1 (id int GENERATED ALWAYS AS IDENTITY (START WITH 7), v int,"
                                     " twice int GENERATED ALWAYS AS (v * 2) STORED, s serial);"
                                     "INSERT INTO %1 (v) VALUES (1), (NULL);"
                                     "CREATE TABLE %2 (LIKE %1 INCLUDING ALL)")
                          .arg(qualified(Generated), qualified(GeneratedCopy)));
}

void TestTableData::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
}

void TestTableData::values_data()
{
    QTest::addColumn<uint>("oid");
    QTest::addColumn<QByteArray>("text"); // null: a null value
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, uint oid, const QByteArray &text, const QString &expected) {
        QTest::newRow(name) << oid << text << expected;
    };
    row("null", 25, QByteArray(), QStringLiteral("null"));
    row("null number", 23, QByteArray(), QStringLiteral("null"));
    row("integer bare", 23, "-42", QStringLiteral("-42"));
    row("numeric bare", 1700, "12345.678901234567890", QStringLiteral("12345.678901234567890"));
    row("numeric NaN quoted", 1700, "NaN", QStringLiteral("'NaN'"));
    row("float infinity quoted", 701, "-Infinity", QStringLiteral("'-Infinity'"));
    row("boolean true", 16, "t", QStringLiteral("true"));
    row("boolean false", 16, "f", QStringLiteral("false"));
    row("empty text", 1043, "", QStringLiteral("''"));
    row("quote doubled", 25, "O'Brien", QStringLiteral("'O''Brien'"));
    row("backslash as escape string", 25, "a\\b", QStringLiteral("E'a\\\\b'"));
    row("text that looks like a number quoted", 25, "12", QStringLiteral("'12'"));
    row("money quoted", 790, "$1,000.00", QStringLiteral("'$1,000.00'"));
    row("uuid quoted", 2950, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
        QStringLiteral("'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"));
    row("bytea from hex", 17, "\\x00ff27", QStringLiteral("decode('00ff27', 'hex')"));
    row("bytea from escapes", 17, "a\\\\\\047\\000", QStringLiteral("decode('615c2700', 'hex')"));
    row("empty bytea", 17, "\\x", QStringLiteral("decode('', 'hex')"));
    row("date", 1082, "2024-02-29", QStringLiteral("to_date('2024/02/29', 'yyyy/MM/dd')"));
    row("date of an era", 1082, "0044-03-15 BC", QStringLiteral("'0044-03-15 BC'"));
    row("midnight as a date", 1114, "2024-01-02 00:00:00",
        QStringLiteral("to_timestamp('2024/01/02', 'yyyy/MM/dd')"));
    row("timestamp", 1114, "2024-01-02 03:04:05",
        QStringLiteral("to_timestamp('2024/01/02 03:04:05', 'yyyy/MM/dd HH24:mi:ss')"));
    row("fraction kept", 1114, "2024-01-02 03:04:05.12",
        QStringLiteral("to_timestamp('2024/01/02 03:04:05.120000', 'yyyy/MM/dd HH24:mi:ss.US')"));
    row("fraction past midnight", 1184, "2024-01-02 00:00:00.5+09",
        QStringLiteral("to_timestamp('2024/01/02 00:00:00.500000', 'yyyy/MM/dd HH24:mi:ss.US')"));
    row("infinity quoted", 1114, "infinity", QStringLiteral("'infinity'"));
    row("time", 1083, "12:34:56", QStringLiteral("to_timestamp('12:34:56', 'HH24:mi:ss')"));
    row("time with fraction", 1083, "12:34:56.000001",
        QStringLiteral("to_timestamp('12:34:56.000001', 'HH24:mi:ss.US')"));
    row("time of 24:00 quoted", 1083, "24:00:00", QStringLiteral("'24:00:00'"));
    row("time with its zone quoted", 1266, "12:00:00+05", QStringLiteral("'12:00:00+05'"));
    row("json quoted", 114, "{\"a\": 1}", QStringLiteral("'{\"a\": 1}'"));
    row("Japanese text", 25, "日本語", QStringLiteral("'日本語'"));
}

void TestTableData::values()
{
    QFETCH(uint, oid);
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QCOMPARE(value(oid, text.isNull() ? nullptr : text.constData()), expected);
}

void TestTableData::otherFormats()
{
    const tabledata::TInsertFormats formats{QStringLiteral("dd.mm.yyyy"), QStringLiteral("h:nn:ss"),
                                            QStringLiteral("hh24:mi:ss")};
    const auto value = [&](unsigned oid, const QByteArray &text) {
        return tabledata::InsertValue(oid, text.constData(), text.size(), formats);
    };
    QCOMPARE(value(1114, "2024-01-02 03:04:05.25"),
             QStringLiteral("to_timestamp('02.01.2024 3:04:05.250000', 'dd.mm.yyyy hh24:mi:ss.US')"));
    QCOMPARE(value(1083, "13:04:05"), QStringLiteral("to_timestamp('13:04:05', 'hh24:mi:ss')"));
    QCOMPARE(value(1082, "2024-01-02"), QStringLiteral("to_date('02.01.2024', 'dd.mm.yyyy')"));
}

void TestTableData::longRowsBreakAfterAComma()
{
    QString out;
    const QStringList values{QStringLiteral("'%1'").arg(QString(50, u'a')), QStringLiteral("1"),
                             QStringLiteral("'%1'").arg(QString(80, u'b')), QStringLiteral("2"),
                             QStringLiteral("3")};
    tabledata::AppendInsertLines(out, QStringLiteral("s.\"t\""), values);
    const QStringList lines = out.split(QStringLiteral("\r\n"));
    QCOMPARE(lines, (QStringList{QStringLiteral("INSERT INTO s.\"t\" VALUES(") + values.at(0) + QLatin1Char(','),
                                 values.at(1) + QLatin1Char(',') + values.at(2) + QLatin1Char(','),
                                 values.at(3) + QLatin1Char(',') + values.at(4) + QLatin1Char(')'),
                                 QStringLiteral(";"), QString()}));

    // A short row stays on one line.
    out.clear();
    tabledata::AppendInsertLines(out, QStringLiteral("t"), {QStringLiteral("1"), QStringLiteral("null")});
    QCOMPARE(out, QStringLiteral("INSERT INTO t VALUES(1,null)\r\n;\r\n"));
}

void TestTableData::rowsRunIntoAnEmptyCopy()
{
    KX_REQUIRE_DB();
    auto c = kxtest::openUserConnection();
    qint64 count = 0;
    const QString text = rowsOf(*c, Probes, qualified(Copy), &count);
    QCOMPARE(count, 4);
    QStringList statements = text.split(QStringLiteral("\r\n;\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(statements.size(), 4);
    for (const QString &statement : std::as_const(statements)) {
        QVERIFY(statement.startsWith(QStringLiteral("INSERT INTO ") + qualified(Copy) + QStringLiteral(" VALUES(")));
        c->ExecSingleSQL(statement);
    }
    QCOMPARE(rowTexts(*c, Copy), rowTexts(*c, Probes));
}

void TestTableData::emptyTableWritesNothing()
{
    KX_REQUIRE_DB();
    auto c = kxtest::openUserConnection();
    bool written = false;
    const qint64 rows = writeTableRows(*c, {qualified(Empty), QStringLiteral("x")}, Formats,
                                                  [&](const QString &) { written = true; }, {});
    QCOMPARE(rows, 0);
    QVERIFY(!written);
    // The cursor's transaction is gone with it.
    QVERIFY(!c->InTransaction());
}

void TestTableData::stopEndsBetweenRowsets()
{
    KX_REQUIRE_DB();
    auto c = kxtest::openUserConnection();
    int asked = 0;
    qint64 count = 0;
    const QString text = rowsOf(*c, Many, QStringLiteral("t"), &count, [&] { return ++asked == 1; });
    QCOMPARE(asked, 1);
    QVERIFY(count > 0 && count < 5000);
    QCOMPARE(text.count(QStringLiteral("INSERT INTO")), count);
    QVERIFY(!c->InTransaction());

    // Inside a transaction of the session's, the rows are read in a savepoint
    // of it, and the transaction stays.
    c->StartTransaction();
    QCOMPARE(rowsOf(*c, Many, QStringLiteral("t")).count(QStringLiteral("INSERT INTO")), 5000);
    QVERIFY(c->InTransaction());
    c->Rollback();
}

void TestTableData::ownRowsOnly()
{
    KX_REQUIRE_DB();
    auto c = kxtest::openUserConnection();
    // The inheriting table's row is its own script's.
    qint64 count = 0;
    QVERIFY(!rowsOf(*c, Many, QStringLiteral("t"), &count).contains(QStringLiteral("VALUES(0)")));
    QCOMPARE(count, 5000);
    // Rows of a table without columns.
    QCOMPARE(rowsOf(*c, NoColumns, QStringLiteral("t")),
             QStringLiteral("INSERT INTO t DEFAULT VALUES\r\n;\r\n").repeated(2));
}

void TestTableData::generatedAndIdentityColumns()
{
    KX_REQUIRE_DB();
    auto c = kxtest::openUserConnection();
    const QString text = rowsOf(*c, Generated, qualified(GeneratedCopy));
    QVERIFY2(text.startsWith(QStringLiteral("INSERT INTO ") + qualified(GeneratedCopy)
                             + QStringLiteral(" OVERRIDING SYSTEM VALUE VALUES(7,\r\n1,DEFAULT,1)")),
             qPrintable(text));
    for (const QString &statement : text.split(QStringLiteral("\r\n;\r\n"), Qt::SkipEmptyParts))
        c->ExecSingleSQL(statement);
    QCOMPARE(rowTexts(*c, GeneratedCopy), rowTexts(*c, Generated));
}

// The cursor's transaction is the rows' own: a statement another window
// sends on the session while they are written waits for its end.
void TestTableData::otherWindowWaitsForTheCursor()
{
    KX_REQUIRE_DB();
    auto c = kxtest::openUserConnection();
    QObject otherWindow;
    bool answered = false;
    QVariant inside;
    int parts = 0;
    const qint64 rows = writeTableRows(
        *c, {qualified(Many), QStringLiteral("t")}, Formats,
        [&](const QString &) {
            if (++parts > 1)
                return;
            c->sendAsync(QStringLiteral("SELECT pg_catalog.now() <> pg_catalog.statement_timestamp()"), {},
                         &otherWindow, [&](const TkxAsyncResult &r) {
                             answered = true;
                             if (!r.error)
                                 inside = r.rows.value(0).value(0);
                         });
        },
        {});
    QCOMPARE(rows, 5000);
    QVERIFY(parts > 1);
    QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
    QCOMPARE(inside, QVariant(false));
}

// A read without a local wait whose caller goes while a rowset is read ends
// its transaction (or savepoint) on the session's queue, without a local
// wait: the statement another window sent meanwhile runs after that end.
void TestTableData::callerGoneMidRowsEndsTheCursorWithoutAWait()
{
    KX_REQUIRE_DB();
    auto c = kxtest::openUserConnection();
    for (const bool inTransaction : {false, true}) {
        kxtest::ServerGate gate;
        // The rows after the first rowset wait at the gate.
        c->ExecSQL(QStringLiteral("CREATE OR REPLACE TEMP VIEW gated_rows AS"
                                  " SELECT g, CASE WHEN g > 2000 THEN %1 END AS passed FROM generate_series(1, 2500) g")
                       .arg(gate.condition()));
        if (inTransaction)
            c->StartTransaction();
        auto window = std::make_unique<QObject>();
        int parts = 0;
        bool done = false;
        tabledata::WriteTableRowsAsync(
            *c, {QStringLiteral("gated_rows"), QStringLiteral("t")}, Formats, window.get(),
            [&parts](const QString &) { ++parts; }, {}, [&done](qint64, std::exception_ptr) { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
        QCOMPARE(parts, 1);
        QObject otherWindow;
        QString seen;
        c->sendAsync(QStringLiteral("SELECT (SELECT count(*) FROM pg_catalog.pg_cursors),"
                                    " pg_catalog.now() <> pg_catalog.statement_timestamp()"),
                     {}, &otherWindow, [&seen](const TkxAsyncResult &r) {
                         seen = r.error ? QStringLiteral("failed")
                                        : r.rows.value(0).value(0).toString() + QLatin1Char(' ')
                                              + r.rows.value(0).value(1).toString();
                     });
        // A local wait on the session opens the gate, so the test fails instead of hanging.
        const auto poll = kxtest::whenTrue([&c] { return c->Waiting(); }, [&gate] { gate.open(); });
        window.reset();
        QVERIFY(gate.closed());
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 30000);
        QCOMPARE(seen, inTransaction ? QStringLiteral("0 true") : QStringLiteral("0 false"));
        QVERIFY(!done);
        QCOMPARE(c->TransactionDepth(), inTransaction ? 1 : 0);
        if (inTransaction)
            c->Rollback();
    }
}

QTEST_MAIN(TestTableData)
#include "tst_tabledata.moc"
