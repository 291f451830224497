// The table and column browser's reads and copied texts on the test
// cluster, over names with points, quotes, capitals, Japanese and keywords.
#include "analysis/fieldbrowser.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "support/kxtestconnection.h"

#include <QtTest>

using namespace kxanalysis;

namespace {
const QString kSchema = QStringLiteral("Fb.表 \"B\"");
// Both reads get this fixed value; it is not asked from the connection.
const TServerFlavour kServer{150000, false};

// Skeletons are compared without their line breaks and indents: simplified() turns each run of
// white space into one blank and trims both ends. It would also merge blanks inside a quoted name,
// so the fixture's names hold single ones only.
QString flat(const QString &sql)
{
    return sql.simplified();
}

// One string per column, with "*" added for a key column. With several set the caption carries its
// table: "orders.id" instead of "id".
QStringList captions(const QList<TBrowserColumn> &columns, bool several)
{
    QStringList out;
    for (const TBrowserColumn &c : columns)
        out.append(BrowserColumnCaption(c, several) + (c.key ? QStringLiteral("*") : QString()));
    return out;
}

// A read of the browser, awaited: its value, or its failure raised here.
template <class T>
T awaited(const std::function<void(QObject *, TBrowserRead<T>)> &start)
{
    // Both callbacks below write into locals of this call by reference, so the call stays here
    // until one of them has run or the time is up.
    QObject context;
    std::optional<T> value;
    std::exception_ptr error;
    // The first callback takes the value, the second the failure; exactly one of them is enough to
    // end the wait.
    start(&context, {[&](const T &v) { value = v; }, [&](std::exception_ptr e) { error = e; }});
    // qWaitFor keeps the event loop running, so an answer that comes through it can be delivered
    // while the test stands here. After 60 seconds without an answer the test fails by exception
    // instead of hanging.
    if (!QTest::qWaitFor([&] { return value || error; }, 60000))
        throw std::runtime_error("the read was not answered");
    // Rethrown in the caller, so a failed read ends the test with its own exception and is not
    // mistaken for an empty list.
    if (error)
        std::rethrow_exception(error);
    // The wait succeeded and there was no failure, so a value is set here; the T() default is not
    // reached.
    return value.value_or(T());
}

// The schema is always kSchema; only the kinds and the search text vary between the cases.
QList<TBrowserTable> readTables(TkxConnection &conn, const TBrowserKinds &kinds, const QString &find)
{
    return awaited<QList<TBrowserTable>>([&](QObject *context, TBrowserRead<QList<TBrowserTable>> read) {
        ReadBrowserTables(conn, context, kServer, kinds, kSchema, find, read);
    });
}

// The object is always asked for as otTable, so callers pass names of tables, not of the fixture's
// views.
QList<TBrowserColumn> readColumns(TkxConnection &conn, const QString &table, const QString &find)
{
    return awaited<QList<TBrowserColumn>>([&](QObject *context, TBrowserRead<QList<TBrowserColumn>> read) {
        ReadBrowserColumns(conn, context, kServer, kSchema, {table, otTable}, find, read);
    });
}
} // namespace

// The schema is built once and all tests read it over one connection. Only
// copiedTextsRunOnTheServer writes, one row into items, and no other test looks at rows, so the
// order of the tests does not matter.
class tst_fieldbrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void tablesOfTheSchema_data();
    void tablesOfTheSchema();
    void columnsWithKeysAndFilter();
    void copiedTextsRunOnTheServer();

private:
    std::unique_ptr<TkxConnection> m_conn;
};

void tst_fieldbrowser::initTestCase()
{
    // A skip here also skips every test function, but cleanupTestCase still runs, which is why
    // that one asks for the database again.
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    // AppOption is shared by the whole process, so the option is fixed before any read or copied
    // text could depend on it.
    AppOption.UseLowerName = false;
    // The leading DROP clears what an interrupted run left behind. Each object is a trap: the
    // dropped column gone stays in the server's catalog but must not be listed, id is a key in
    // items and not in orders, "Id" and "iD" differ only in case, and "x.y" looks like schema and
    // table.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"Fb.表 \"\"B\"\"\" CASCADE;"
        "CREATE SCHEMA \"Fb.表 \"\"B\"\"\";"
        "SET search_path = \"Fb.表 \"\"B\"\"\";"
        "CREATE TABLE orders (order_id int PRIMARY KEY, \"ORDERDATE\" date, id int, gone int);"
        "ALTER TABLE orders DROP COLUMN gone;"
        "COMMENT ON COLUMN orders.order_id IS '注文番号';"
        "CREATE TABLE items (id int PRIMARY KEY, \"a.b\" text, \"select\" numeric(8,2));"
        "CREATE TABLE \"Key\"\"s\" (\"Id\" int, \"iD\" int, PRIMARY KEY (\"Id\"));"
        "CREATE TABLE \"x.y\" (v int);"
        "CREATE TABLE \"Parted\" (k int) PARTITION BY RANGE (k);"
        "CREATE VIEW \"注文 view\" AS SELECT order_id FROM orders;"
        "CREATE MATERIALIZED VIEW mv AS SELECT 1 AS one;"));
    m_conn = kxtest::openSuperConnection();
}

void tst_fieldbrowser::cleanupTestCase()
{
    // The connection goes first, so that nothing it still holds open can block the locks DROP
    // SCHEMA needs.
    m_conn.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS \"Fb.表 \"\"B\"\"\" CASCADE"));
}

void tst_fieldbrowser::tablesOfTheSchema_data()
{
    QTest::addColumn<bool>("tables");
    QTest::addColumn<bool>("views");
    QTest::addColumn<bool>("mviews");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QStringList>("names");
    // The kinds come mixed in one list, sorted without regard to case: "Key"s" stands between
    // items and mv. The partitioned table counts as a table.
    QTest::newRow("all kinds") << true << true << true << ""
                               << QStringList{"items", "Key\"s", "mv", "orders", "Parted", "x.y", "注文 view"};
    QTest::newRow("views only") << false << true << false << "" << QStringList{"注文 view"};
    // "ORD" finds orders; of the other names none contains these letters in a row, in any case.
    QTest::newRow("found ignoring case") << true << true << true << "ORD" << QStringList{"orders"};
    QTest::newRow("blank find lists all tables") << true << false << false << "  "
                                                 << QStringList{"items", "Key\"s", "orders", "Parted", "x.y"};
}

void tst_fieldbrowser::tablesOfTheSchema()
{
    QFETCH(bool, tables);
    QFETCH(bool, views);
    QFETCH(bool, mviews);
    QFETCH(QString, find);
    QFETCH(QStringList, names);
    QStringList got;
    // The fourth flag stays false in every case. The names are collected in the order received, so
    // the comparison checks the sorting too.
    for (const TBrowserTable &t : readTables(*m_conn, {tables, views, mviews, false}, find))
        got.append(t.name);
    QCOMPARE(got, names);
}

void tst_fieldbrowser::columnsWithKeysAndFilter()
{
    const auto columns = [&](const QString &table, const QString &find) {
        return readColumns(*m_conn, table, find);
    };
    // "ord" matches order_id and, ignoring case, ORDERDATE; id falls out. The key mark survives
    // the filter.
    QCOMPARE(captions(columns(QStringLiteral("orders"), QStringLiteral("ord")), false),
             (QStringList{"order_id*", "ORDERDATE"}));
    // The key is "Id" exactly; "iD" is no key column; items.id is a key, orders.id not.
    QCOMPARE(captions(columns(QStringLiteral("Key\"s"), QString()), false), (QStringList{"Id*", "iD"}));
    // Two separate reads joined into one list, as for two selected tables. The dropped column gone
    // is missing between orders.id and items.id.
    QCOMPARE(captions(columns(QStringLiteral("orders"), QString()) + columns(QStringLiteral("items"), QString()), true),
             (QStringList{"orders.order_id*", "orders.ORDERDATE", "orders.id", "items.id*", "items.a.b",
                          "items.select"}));
    const QList<TBrowserColumn> items = columns(QStringLiteral("items"), QString());
    // The caption "items.a.b" does not tell where the table ends, so table and column must be held
    // apart in the fields.
    QCOMPARE(items.at(1).table, QStringLiteral("items"));
    QCOMPARE(items.at(1).column, QStringLiteral("a.b"));
    QCOMPARE(items.at(2).type, QStringLiteral("numeric(8,2)"));
    QCOMPARE(columns(QStringLiteral("orders"), QString()).first().comment, QStringLiteral("注文番号"));
}

// The texts are first compared word by word, then three of them are run, since a text can look
// right and still miss its object.
void tst_fieldbrowser::copiedTextsRunOnTheServer()
{
    const auto columns = [&](const QString &table) {
        return readColumns(*m_conn, table, QString());
    };
    // Columns come in table order, and the indexes below rely on it: orders is order_id,
    // ORDERDATE, id and items is id, a.b, select.
    const QList<TBrowserColumn> orders = columns(QStringLiteral("orders"));
    const QList<TBrowserColumn> items = columns(QStringLiteral("items"));
    // A name is quoted only where it must be: orders stays bare, the point in x.y and the capital
    // and quote in Key"s force quotes, and the inner quote is doubled.
    QCOMPARE(CopyTableNames({QStringLiteral("orders"), QStringLiteral("x.y"), QStringLiteral("Key\"s")}),
             QStringLiteral("orders,\"x.y\",\"Key\"\"s\""));
    const QHash<QString, QString> aliases{{QStringLiteral("orders"), QStringLiteral("o")},
                                          {QStringLiteral("items"), QStringLiteral("i")}};
    // The alias replaces the table name before each column; select is quoted because it is a
    // reserved word.
    QCOMPARE(CopyColumnNames({orders.at(2), items.at(1), items.at(2)}, aliases),
             QStringLiteral("o.id,i.\"a.b\",i.\"select\""));
    // An empty alias drops the point as well, leaving the bare column.
    QCOMPARE(CopyColumnNames({orders.at(1)}, {{QStringLiteral("orders"), QString()}}), QStringLiteral("\"ORDERDATE\""));

    // Only the two chosen columns are selected, while both tables stand in FROM, each with schema
    // and alias.
    const QString select = SelectSkeleton(kSchema, {QStringLiteral("orders"), QStringLiteral("items")}, aliases,
                                          {orders.at(2), items.at(1)});
    QCOMPARE(flat(select), QStringLiteral("SELECT o.id ,i.\"a.b\" FROM \"Fb.表 \"\"B\"\"\".orders o ,"
                                          "\"Fb.表 \"\"B\"\"\".items i"));
    // The login schema carries no prefix; no column gives the bare VALUES.
    QCOMPARE(flat(InsertSkeleton(QString(), QStringLiteral("Key\"s"), {})),
             QStringLiteral("INSERT INTO \"Key\"\"s\" VALUES ()"));
    // Each column is followed by "=" and a gap for the value. The last gap is trimmed away by
    // flat, so the text ends in "=".
    QCOMPARE(flat(UpdateSkeleton(kSchema, QStringLiteral("items"), {items.at(1), items.at(2)})),
             QStringLiteral("UPDATE \"Fb.表 \"\"B\"\"\".items SET \"a.b\" = ,\"select\" ="));
    // Without chosen columns the skeleton selects *, and a table that has no alias in the map
    // stands alone.
    QCOMPARE(flat(SelectSkeleton(QString(), {QStringLiteral("x.y")}, {}, {})), QStringLiteral("SELECT * FROM \"x.y\""));

    // The texts address the objects they name: run with the gaps filled.
    TkxQuery q;
    q.setConnection(m_conn.get());
    q.ResourceOptions().ParamCreate = false;
    q.Open(select);
    q.Close();
    // flat brings the gap to exactly "VALUES ()", so the replacement can find it; were it not
    // found, the server would reject the empty list.
    q.ExecSQL(flat(InsertSkeleton(kSchema, QStringLiteral("items"), {items.at(0), items.at(1)}))
                  .replace(QStringLiteral("VALUES ()"), QStringLiteral("VALUES (1, 'x')")));
    // The flattened text ends in "a.b" and "=", so the value and the WHERE can simply be appended.
    q.ExecSQL(flat(UpdateSkeleton(kSchema, QStringLiteral("items"), {items.at(1)})) + QStringLiteral(" 'y' WHERE id = 1"));
    // The row went in as 'x'; reading 'y' shows that INSERT and UPDATE reached the same table and
    // column.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT \"a.b\" FROM \"Fb.表 \"\"B\"\"\".items")), QStringLiteral("y"));
}

QTEST_GUILESS_MAIN(tst_fieldbrowser)
#include "tst_fieldbrowser.moc"
