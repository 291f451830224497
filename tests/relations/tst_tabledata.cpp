// A table's rows as INSERT statements: each kind of value as the server
// sends it and as written (a table of cases), the lines of a statement broken
// after a comma, the rows of a table of probes run into an empty copy and
// compared row for row (with hostile schema and table names), an empty table
// writing nothing, the reading ended between rowsets when asked, and a read
// without a local wait whose caller goes mid-way.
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

// Runs tabledata::WriteTableRowsAsync against a live PostgreSQL server and compares the text it
// hands out with the expected INSERT statements. initTestCase creates one schema of tables that
// the tests share, while a test opens its own connection, so session settings and transactions do
// not pass from one to the next. Single values go through rowOf, which puts them behind a
// temporary view; whole tables go through rowsOf. Both rest on writeTableRows, which turns the
// asynchronous read into a call that waits. The last test calls the asynchronous function itself,
// because it has to destroy the caller mid-way.
const QString Schema = QStringLiteral("tst_td Mixed \"Q\" 日本");
const QString Probes = QStringLiteral("Select \"1\" データ");
// Needs quoting for another reason than the names above: it is plain lower case, but a reserved
// word, so a statement that names it bare fails to parse.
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

// The first format serves twice: it shapes the date and is also written into the statement as the
// server's template. The time needs two, one that shapes the text and one in the server's
// spelling, so 03:04:05 is made with HH:mm:ss and read back with HH24:mi:ss.
const tabledata::TInsertFormats Formats{QStringLiteral("yyyy/MM/dd"), QStringLiteral("HH:mm:ss"),
                                         QStringLiteral("HH24:mi:ss")};

// The rows' statements of a table as the script output writes them,
// waited for here: the number of rows, or the failure raised.
qint64 writeTableRows(TkxConnection &c, const tabledata::TRowSource &source, const tabledata::TInsertFormats &formats,
                      const std::function<void(const QString &text)> &write, const std::function<bool()> &stop)
{
    // Stands for the window that asked. It has to outlive the wait, since a read whose context
    // object is destroyed ends without reporting, as callerGoneMidRowsEndsTheCursorWithoutAWait
    // checks.
    QObject context;
    // Empty until the read reports its end. A row count alone could not tell a read still running
    // from a table without rows, which ends with 0 and no error.
    std::optional<std::pair<qint64, std::exception_ptr>> ended;
    tabledata::WriteTableRowsAsync(c, source, formats, &context, write, stop,
                                   [&ended](qint64 rows, std::exception_ptr error) { ended.emplace(rows, error); });
    // qWaitFor runs the event loop while it waits, which lets the answers of the asynchronous read
    // arrive. It returns false once the limit has passed, and the test then fails with an
    // exception instead of hanging.
    if (!QTest::qWaitFor([&ended] { return ended.has_value(); }, kxtest::WaitLimitMs))
        throw Exception(QStringLiteral("no answer"));
    // A null exception pointer means success. A failure is raised again here, on the caller's
    // stack, so that a test sees it as if the call had been a plain one.
    if (ended->second)
        std::rethrow_exception(ended->second);
    return ended->first;
}

// The rows' statements of `table` written for `target`.
QString rowsOf(TkxConnection &c, const QString &table, const QString &target, qint64 *count = nullptr,
               const std::function<bool()> &stop = {})
{
    QString text;
    // The parts are joined in the order in which they are handed out, so the result is the whole
    // script of the table. The source name is quoted here, while `target` goes in as the caller
    // spelled it.
    const qint64 rows = writeTableRows(c, {qualified(table), target}, Formats,
                                                  [&](const QString &part) { text += part; }, stop);
    if (count)
        *count = rows;
    return text;
}

// The statement the script output writes for the one row of `select`, read
// through a temporary view on the session.
QString rowOf(TkxConnection &c, const QString &select, const QString &target = QStringLiteral("t"),
              const tabledata::TInsertFormats &formats = Formats)
{
    // One connection may come here several times, and the view's column changes its type from call
    // to call, which CREATE OR REPLACE VIEW refuses. The pg_temp prefix keeps the DROP away from a
    // permanent view of the same name.
    c.ExecSQL(QStringLiteral("DROP VIEW IF EXISTS pg_temp.probe_row"));
    // The select is appended and not put in with arg(), so a percent sign in an expression stays
    // as it is.
    c.ExecSQL(QStringLiteral("CREATE TEMP VIEW probe_row AS ") + select);
    QString text;
    writeTableRows(c, {QStringLiteral("pg_temp.probe_row"), target}, formats,
                   [&](const QString &part) { text += part; }, {});
    return text;
}

// The statement of a row of one value.
QString statementOf(const QString &value)
{
    return QStringLiteral("INSERT INTO t VALUES(") + value + QStringLiteral(")\r\n;\r\n");
}

// Each row's text, in order of that text.
QStringList rowTexts(TkxConnection &c, const QString &table)
{
    QStringList rows;
    TkxQuery q;
    q.setConnection(&c);
    q.ResourceOptions().ParamCreate = false;
    // The cast turns a whole row into one text in which NULL and an empty string differ: NULL
    // leaves nothing between the commas, '' leaves a pair of quotes. Sorting by that text makes
    // two tables comparable whatever order their rows are stored in, and duplicates still count.
    q.Open(QStringLiteral("SELECT t::text FROM %1 t ORDER BY 1").arg(qualified(table)));
    for (; !q.Eof(); q.Next())
        rows << q.Fields(0).AsString();
    return rows;
}

} // namespace

// Qt Test runs the slots in the order declared here, with values_data feeding values. Two tests
// leave rows behind in the shared tables: rowsRunIntoAnEmptyCopy fills Copy and
// generatedAndIdentityColumns fills GeneratedCopy. Both expect their target empty at the start, so
// another test that writes to these tables would break the comparison.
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
    // Without a database no schema is made. The tests that use it begin with KX_REQUIRE_DB for
    // that reason, and a new one needs the same line.
    if (!kxtest::haveDatabase())
        return;
    // The probe rows gather the awkward values: row 1 quotes, zero bytes, NaN and midnight, row 2
    // a BC date, microseconds, a backslash and a line break, row 3 infinities and 24:00:00, row 4
    // NULL in every column but id. The child table holds a single 0, a value that
    // generate_series(1, 5000) does not give, so ownRowsOnly can recognise it.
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
    // The identity starts at 7, so its values cannot be mistaken for those of v or of the serial
    // column. The two rows become (7, 1, 2, 1) and (8, NULL, NULL, 2). INCLUDING ALL carries the
    // identity and the generated expression over to the copy; a plain LIKE would leave ordinary
    // columns.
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
    // Each value as the server sends it, under the session settings that
    // give that text (a setting's name and value, or none).
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("settingValue");
    QTest::addColumn<QString>("expected");
    // The parameters come in another order than the columns: the setting stands last here so that
    // rows without one can leave it out. The stream below has to follow the order of the addColumn
    // calls.
    const auto row = [](const char *name, const QString &expression, const QString &expected,
                        const QString &setting = {}, const QString &settingValue = {}) {
        QTest::newRow(name) << expression << setting << settingValue << expected;
    };
    row("null", QStringLiteral("NULL::text"), QStringLiteral("null"));
    row("null number", QStringLiteral("NULL::integer"), QStringLiteral("null"));
    row("integer bare", QStringLiteral("CAST(-42 AS integer)"), QStringLiteral("-42"));
    row("numeric bare", QStringLiteral("12345.678901234567890::numeric"), QStringLiteral("12345.678901234567890"));
    // Written bare, NaN would be read as a column name. Being numeric is therefore not enough for
    // a value to go without quotes; its text has to be a number too.
    row("numeric NaN quoted", QStringLiteral("'NaN'::numeric"), QStringLiteral("'NaN'"));
    row("float infinity quoted", QStringLiteral("'-Infinity'::float8"), QStringLiteral("'-Infinity'"));
    row("boolean true", QStringLiteral("true"), QStringLiteral("true"));
    row("boolean false", QStringLiteral("false"), QStringLiteral("false"));
    row("empty text", QStringLiteral("''::varchar"), QStringLiteral("''"));
    row("quote doubled", QStringLiteral("'O''Brien'::text"), QStringLiteral("'O''Brien'"));
    // The C++ literal stands for E'a\\b' in SQL, the three characters a, backslash, b. The E form
    // reads the same whether or not the session has standard_conforming_strings on.
    row("backslash as escape string", QStringLiteral("E'a\\\\b'::text"), QStringLiteral("E'a\\\\b'"));
    row("text that looks like a number quoted", QStringLiteral("'12'::text"), QStringLiteral("'12'"));
    // The sign and the commas depend on the server's locale, so lc_monetary is pinned to get a
    // text that can be compared.
    row("money quoted", QStringLiteral("'1000'::money"), QStringLiteral("'$1,000.00'"), QStringLiteral("lc_monetary"),
        QStringLiteral("C"));
    row("uuid quoted", QStringLiteral("'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid"),
        QStringLiteral("'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"));
    row("bytea from hex", QStringLiteral("'\\x00ff27'::bytea"), QStringLiteral("decode('00ff27', 'hex')"));
    // Under this setting the server sends readable bytes as they are, a backslash doubled and
    // others as octal: these five bytes arrive as a\\'\000\377. The expected hex is the same as
    // under the hex setting, so the statement does not depend on bytea_output.
    row("bytea from escapes", QStringLiteral("'\\x615c2700ff'::bytea"), QStringLiteral("decode('615c2700ff', 'hex')"),
        QStringLiteral("bytea_output"), QStringLiteral("escape"));
    row("empty bytea", QStringLiteral("''::bytea"), QStringLiteral("decode('', 'hex')"));
    row("date", QStringLiteral("'2024-02-29'::date"), QStringLiteral("to_date('2024/02/29', 'yyyy/MM/dd')"));
    // The date format has no place for an era. Going through to_date would turn the year 44 BC
    // into another one, so the server's own text is quoted.
    row("date of an era", QStringLiteral("'0044-03-15 BC'::date"), QStringLiteral("'0044-03-15 BC'"));
    row("midnight as a date", QStringLiteral("'2024-01-02 00:00:00'::timestamp"),
        QStringLiteral("to_timestamp('2024/01/02', 'yyyy/MM/dd')"));
    row("timestamp", QStringLiteral("'2024-01-02 03:04:05'::timestamp"),
        QStringLiteral("to_timestamp('2024/01/02 03:04:05', 'yyyy/MM/dd HH24:mi:ss')"));
    // The fraction is filled up to six digits, .12 becoming .120000, and .US joins the template to
    // read them.
    row("fraction kept", QStringLiteral("'2024-01-02 03:04:05.12'::timestamp"),
        QStringLiteral("to_timestamp('2024/01/02 03:04:05.120000', 'yyyy/MM/dd HH24:mi:ss.US')"));
    // Hour, minute and second are zero, yet the time part has to stay because of the half second.
    // TimeZone is pinned since the server shows a timestamptz in the session's zone, and the
    // expected text names no offset.
    row("fraction past midnight", QStringLiteral("'2024-01-02 00:00:00.5+09'::timestamptz"),
        QStringLiteral("to_timestamp('2024/01/02 00:00:00.500000', 'yyyy/MM/dd HH24:mi:ss.US')"),
        QStringLiteral("TimeZone"), QStringLiteral("Asia/Tokyo"));
    row("infinity quoted", QStringLiteral("'infinity'::timestamp"), QStringLiteral("'infinity'"));
    row("time", QStringLiteral("'12:34:56'::time"), QStringLiteral("to_timestamp('12:34:56', 'HH24:mi:ss')"));
    row("time with fraction", QStringLiteral("'12:34:56.000001'::time"),
        QStringLiteral("to_timestamp('12:34:56.000001', 'HH24:mi:ss.US')"));
    // PostgreSQL accepts 24:00:00 as a time, but HH24 ends at 23, so to_timestamp could not read
    // it back.
    row("time of 24:00 quoted", QStringLiteral("'24:00:00'::time"), QStringLiteral("'24:00:00'"));
    // The time template has no place for the offset, which would be lost.
    row("time with its zone quoted", QStringLiteral("'12:00:00+05'::timetz"), QStringLiteral("'12:00:00+05'"));
    row("json quoted", QStringLiteral("'{\"a\": 1}'::json"), QStringLiteral("'{\"a\": 1}'"));
    row("Japanese text", QStringLiteral("'日本語'::text"), QStringLiteral("'日本語'"));
}

void TestTableData::values()
{
    KX_REQUIRE_DB();
    QFETCH(QString, expression);
    QFETCH(QString, setting);
    QFETCH(QString, settingValue);
    QFETCH(QString, expected);
    auto c = kxtest::openUserConnection();
    // The name goes in bare, as SET takes an identifier there, and the value as a literal. The
    // connection is new for each data row, so the setting ends with it.
    if (!setting.isEmpty())
        c->ExecSQL(QStringLiteral("SET %1 = %2").arg(setting, QuoteLiteral(settingValue)));
    QCOMPARE(rowOf(*c, QStringLiteral("SELECT ") + expression + QStringLiteral(" AS v")), statementOf(expected));
}

void TestTableData::otherFormats()
{
    KX_REQUIRE_DB();
    // Checks the formats in another spelling. A lower-case mm in the date format means the month
    // and nn in the time format the minutes. A single h drops the leading zero, so 03:04:05 is
    // written 3:04:05, but stays on the 24-hour clock: 13:04:05 keeps its 13.
    const tabledata::TInsertFormats formats{QStringLiteral("dd.mm.yyyy"), QStringLiteral("h:nn:ss"),
                                            QStringLiteral("hh24:mi:ss")};
    auto c = kxtest::openUserConnection();
    const auto value = [&](const QString &expression) {
        return rowOf(*c, QStringLiteral("SELECT ") + expression + QStringLiteral(" AS v"), QStringLiteral("t"),
                     formats);
    };
    QCOMPARE(value(QStringLiteral("'2024-01-02 03:04:05.25'::timestamp")),
             statementOf(QStringLiteral("to_timestamp('02.01.2024 3:04:05.250000', 'dd.mm.yyyy hh24:mi:ss.US')")));
    QCOMPARE(value(QStringLiteral("'13:04:05'::time")),
             statementOf(QStringLiteral("to_timestamp('13:04:05', 'hh24:mi:ss')")));
    QCOMPARE(value(QStringLiteral("'2024-01-02'::date")),
             statementOf(QStringLiteral("to_date('02.01.2024', 'dd.mm.yyyy')")));
}

void TestTableData::longRowsBreakAfterAComma()
{
    KX_REQUIRE_DB();
    auto c = kxtest::openUserConnection();
    // The lengths decide where the lines break. The opening takes 25 characters, the first value
    // with its quotes 52 and the comma 1, which makes 78, and the line ends. The next line holds
    // `1,` and still takes the value of 82 characters, reaching 85 before its comma ends it. A
    // long value is thus neither split nor moved to a line of its own.
    const QStringList values{QStringLiteral("'%1'").arg(QString(50, u'a')), QStringLiteral("1"),
                             QStringLiteral("'%1'").arg(QString(80, u'b')), QStringLiteral("2"),
                             QStringLiteral("3")};
    const QString out = rowOf(*c, QStringLiteral("SELECT repeat('a', 50) AS a, 1 AS b, repeat('b', 80) AS c, 2 AS d,"
                                                 " 3 AS e"),
                              QStringLiteral("s.\"t\""));
    const QStringList lines = out.split(QStringLiteral("\r\n"));
    QCOMPARE(lines, (QStringList{QStringLiteral("INSERT INTO s.\"t\" VALUES(") + values.at(0) + QLatin1Char(','),
                                 values.at(1) + QLatin1Char(',') + values.at(2) + QLatin1Char(','),
                                 values.at(3) + QLatin1Char(',') + values.at(4) + QLatin1Char(')'),
                                 QStringLiteral(";"), QString()}));

    // A short row stays on one line.
    QCOMPARE(rowOf(*c, QStringLiteral("SELECT 1 AS a, NULL::text AS b")),
             QStringLiteral("INSERT INTO t VALUES(1,null)\r\n;\r\n"));
}

void TestTableData::rowsRunIntoAnEmptyCopy()
{
    KX_REQUIRE_DB();
    auto c = kxtest::openUserConnection();
    qint64 count = 0;
    const QString text = rowsOf(*c, Probes, qualified(Copy), &count);
    QCOMPARE(count, 4);
    // A terminator is a semicolon alone on its line. Line breaks also occur after a comma and
    // inside the text of probe row 2, but no semicolon follows there, so the split gives one part
    // per row.
    QStringList statements = text.split(QStringLiteral("\r\n;\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(statements.size(), 4);
    for (const QString &statement : std::as_const(statements)) {
        QVERIFY(statement.startsWith(QStringLiteral("INSERT INTO ") + qualified(Copy) + QStringLiteral(" VALUES(")));
        // Runs on the session that wrote the text. A timestamptz is written without its offset, so
        // reading it back under the same TimeZone is what gives the same instant.
        c->ExecSingleSQL(statement);
    }
    QCOMPARE(rowTexts(*c, Copy), rowTexts(*c, Probes));
}

void TestTableData::emptyTableWritesNothing()
{
    KX_REQUIRE_DB();
    auto c = kxtest::openUserConnection();
    // Catches a call with an empty text too, which collecting the parts in a string would not
    // show.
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
    // Answers yes to the first question and no to later ones. The count of 1 below therefore shows
    // that the writer stops at the first yes and does not ask again.
    const QString text = rowsOf(*c, Many, QStringLiteral("t"), &count, [&] { return ++asked == 1; });
    QCOMPARE(asked, 1);
    QVERIFY(count > 0 && count < 5000);
    // The count returned for a read that was stopped covers just the rows whose statements were
    // handed out.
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
    // A plain SELECT from the parent would also return the child's row, giving 5001 rows and a
    // VALUES(0).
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
    // OVERRIDING SYSTEM VALUE is needed because a GENERATED ALWAYS identity refuses a given value
    // otherwise. The stored generated column takes nothing but DEFAULT and is computed again on
    // insert. The serial column is an ordinary one and gets its number. The long opening has
    // already filled the line, hence the break after `7,`.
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
    // Stays invalid if the statement fails, so the comparison with false at the end fails as well.
    QVariant inside;
    int parts = 0;
    const qint64 rows = writeTableRows(
        *c, {qualified(Many), QStringLiteral("t")}, Formats,
        [&](const QString &) {
            // The statement is sent once, from the first part, while further rowsets are still to
            // be read. The check for more than one part proves that there were some.
            if (++parts > 1)
                return;
            // now() is the start of the transaction and statement_timestamp() that of the
            // statement. They are equal when the statement runs in a transaction of its own and
            // differ inside the cursor's older one, so false means it waited.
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
    // The rows may be finished before this answer is in, so the event loop has to run on.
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
    // The first round lets the read open its own transaction, the second puts it in a savepoint of
    // the session's.
    for (const bool inTransaction : {false, true}) {
        kxtest::ServerGate gate;
        // The rows after the first rowset wait at the gate.
        c->ExecSQL(QStringLiteral("CREATE OR REPLACE TEMP VIEW gated_rows AS"
                                  " SELECT g, CASE WHEN g > 2000 THEN %1 END AS passed FROM generate_series(1, 2500) g")
                       .arg(gate.condition()));
        if (inTransaction)
            c->StartTransaction();
        // Held by pointer so that it can be destroyed while the server is still busy with the
        // second rowset.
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
        // Reports two things: how many cursors are still open, and whether the statement runs in
        // an older transaction. `0 false` means that the read's transaction has ended, `0 true`
        // that just the session's outer one remains.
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
        // Had destroying the window waited on the session, the poll would have opened the gate by
        // now.
        QVERIFY(gate.closed());
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 30000);
        QCOMPARE(seen, inTransaction ? QStringLiteral("0 true") : QStringLiteral("0 false"));
        // The end is not reported to a caller that has gone.
        QVERIFY(!done);
        // With an outer transaction the depth has to be exactly 1: 2 would mean a savepoint left
        // behind, 0 that the session's own transaction was ended too.
        QCOMPARE(c->TransactionDepth(), inTransaction ? 1 : 0);
        if (inTransaction)
            c->Rollback();
    }
}

QTEST_MAIN(TestTableData)
#include "tst_tabledata.moc"
