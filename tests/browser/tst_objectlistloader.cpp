/*
 * Runs TObjectListLoader against a real server session and checks the items, the way a list ends
 * and the state the session is left in. A load goes in two stages: Read sends the statements and
 * reports through a callback, then Load makes the items through ItemAdded and returns RowsDue
 * whenever ReadOn has to fetch more. read() and loadAll() turn those callbacks into waits on the
 * event loop, and load() strings both together for the small schema. ItemAdded and StopRequested
 * are set before the first read, and Load is called only once Read has been answered.
 */
#include "browser/objectlistloader.h"
#include "core/quoting.h"
#include "platform/db/kxconnection.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include <QtTest>

// One refresh of the object list read through the data-access layer, its
// statements sent without a local wait.
class tst_objectlistloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void listsWithTypeNamesAndSequenceValues();
    void stopKeepsWhatWasRead();
    void failedSequenceReadLeavesTransactionUsable();
    void listErrorReachesCaller();
    void longListReadAsItGoes_data();
    void longListReadAsItGoes();

private:
    QList<TObjectListItem> load(const QString &kind, bool treeData, bool *completed = nullptr,
                                int serverVersion = 0);
    // Sends the loader's statements and waits for their answer (rethrown).
    void read(TObjectListLoader &loader, const TObjectListRequest &r);
    // Makes the items, asking for the rows past those held whenever Load
    // has used them up (waits for their answer; a failure is rethrown).
    TObjectListLoader::TLoadEnd loadAll(TObjectListLoader &loader);
    // Replaced by init() before each test, so a test may close it or end its transaction without
    // touching the next one.
    std::unique_ptr<TkxConnection> m_conn;
    QObject m_context;
};

static const QString kSchema = QStringLiteral("tst_objectlistloader");
// More tables than the list's query answers with at first.
static const QString kManySchema = QStringLiteral("tst_objectlistloader_many");
// Serves both as the loop bound of the set-up and as the expected length of the whole list, so the
// two cannot drift apart.
constexpr int kManyTables = 3000;

void tst_objectlistloader::initTestCase()
{
    KX_REQUIRE_DB();
    // The serial column of t makes a third sequence, t_id_seq, beside s1 and "S 2". The single
    // nextval leaves s1 at 7, its start value. The grant on all sequences covers only those that
    // exist when it runs, so it has to follow their creation.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_objectlistloader CASCADE;"
        "CREATE SCHEMA tst_objectlistloader;"
        "CREATE TABLE tst_objectlistloader.t (id serial PRIMARY KEY);"
        "CREATE SEQUENCE tst_objectlistloader.s1 INCREMENT 2 START 7;"
        "SELECT nextval('tst_objectlistloader.s1');"
        "CREATE SEQUENCE tst_objectlistloader.\"S 2\";"
        "CREATE FUNCTION tst_objectlistloader.f(a int, b tst_objectlistloader.t) RETURNS int "
        "  AS 'SELECT 1' LANGUAGE sql;"
        "GRANT USAGE ON SCHEMA tst_objectlistloader TO PUBLIC;"
        "GRANT SELECT ON ALL SEQUENCES IN SCHEMA tst_objectlistloader TO PUBLIC;"
        "SET client_min_messages = warning;"
        "DROP SCHEMA IF EXISTS tst_objectlistloader_many CASCADE;"
        "CREATE SCHEMA tst_objectlistloader_many;"
        "GRANT USAGE ON SCHEMA tst_objectlistloader_many TO PUBLIC;")
                            + QStringLiteral("DO $$ BEGIN FOR i IN 1..%1 LOOP "
                                             "EXECUTE format('CREATE TABLE tst_objectlistloader_many.t%s ()', i); "
                                             "END LOOP; END $$")
                                  .arg(kManyTables));
}

void tst_objectlistloader::cleanupTestCase()
{
    // The session goes first: a transaction still open on it would hold locks that DROP SCHEMA
    // waits for.
    m_conn.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("SET client_min_messages = warning;"
                                           "DROP SCHEMA IF EXISTS tst_objectlistloader CASCADE;"
                                           "DROP SCHEMA IF EXISTS tst_objectlistloader_many CASCADE"));
}

void tst_objectlistloader::init()
{
    // Runs before each data row too, so each row of the long list starts on a session of its own.
    m_conn = kxtest::openUserConnection();
}

void tst_objectlistloader::read(TObjectListLoader &loader, const TObjectListRequest &r)
{
    // A flag of its own is needed because success is reported as a null exception pointer, which
    // looks the same as no answer yet.
    bool answered = false;
    std::exception_ptr error;
    loader.Read(r, QStringLiteral("public"), &m_context, [&](std::exception_ptr e) {
        answered = true;
        error = e;
    });
    // qWaitFor runs the event loop, through which the answer arrives; a plain sleep would never
    // see it. The error is kept and rethrown here so that it leaves through the caller and not
    // through the event loop.
    if (!QTest::qWaitFor([&] { return answered; }, 30000))
        throw std::runtime_error("the list's statements were not answered");
    if (error)
        std::rethrow_exception(error);
}

TObjectListLoader::TLoadEnd tst_objectlistloader::loadAll(TObjectListLoader &loader)
{
    // Each round makes the items held and then asks once for more. The next Load waits for that
    // answer, and any end other than RowsDue, so Done or Stopped, is handed back.
    for (;;) {
        const TObjectListLoader::TLoadEnd end = loader.Load();
        if (end != TObjectListLoader::TLoadEnd::RowsDue)
            return end;
        // Declared inside the loop so that each request starts unanswered; a flag left true by the
        // round before would end the wait at once.
        bool answered = false;
        std::exception_ptr error;
        loader.ReadOn([&](std::exception_ptr e) {
            answered = true;
            error = e;
        });
        if (!QTest::qWaitFor([&] { return answered; }, 30000))
            throw std::runtime_error("the list's next rows were not answered");
        if (error)
            std::rethrow_exception(error);
    }
}

QList<TObjectListItem> tst_objectlistloader::load(const QString &kind, bool treeData, bool *completed,
                                                  int serverVersion)
{
    TObjectListRequest r;
    r.Kind = kind;
    r.TreeData = treeData;
    r.Schema = kSchema;
    // Zero stands for the server's real version. Another number makes the loader choose its
    // statements for that version, as 90600 does in the failing sequence read.
    r.ServerVersion = serverVersion ? serverVersion : m_conn->ServerVersionNo();
    QList<TObjectListItem> items;
    TObjectListLoader loader(*m_conn);
    loader.ItemAdded = [&](const TObjectListItem &i) { items << i; };
    read(loader, r);
    // No StopRequested is set here, so a caller that passes completed expects true.
    const bool done = loadAll(loader) == TObjectListLoader::TLoadEnd::Done;
    if (completed)
        *completed = done;
    return items;
}

void tst_objectlistloader::listsWithTypeNamesAndSequenceValues()
{
    bool completed = false;
    QList<TObjectListItem> items = load(QStringLiteral("FUNCTION"), true, &completed);
    QVERIFY(completed);
    QCOMPARE(items.size(), 1);
    // The argument written as int comes back under its catalogue name int4, and the table's row
    // type carries its schema. The types are joined by a comma without a space.
    QCOMPARE(items[0].SubItems.at(3), QStringLiteral("int4,tst_objectlistloader.t"));
    QCOMPARE(items[0].SubItems.at(12), QuoteIdentifier(QStringLiteral("int4")) + QLatin1Char(',')
                                           + QuoteIdentifier(kSchema) + QLatin1Char('.')
                                           + QuoteIdentifier(QStringLiteral("t")));

    items = load(QStringLiteral("SEQUENCE"), true);
    QCOMPARE(items.size(), 3);
    // The comparison goes by character code, which puts the capital of "S 2" before s1, and s1
    // before t_id_seq. The indexes used below rest on this order.
    std::sort(items.begin(), items.end(), [](auto &a, auto &b) { return a.Caption < b.Caption; });
    QCOMPARE(items[0].Caption, QStringLiteral("S 2"));
    // Cells 3 to 8 of s1: 7 is the value nextval gave, 9223372036854775807 the largest bigint and
    // 2 the increment.
    QCOMPARE(items[1].SubItems.mid(3, 6), (QStringList{"7", "1", "9223372036854775807", "2", "NO", "1"}));
    QCOMPARE(items[2].Caption, QStringLiteral("t_id_seq"));
}

void tst_objectlistloader::stopKeepsWhatWasRead()
{
    TObjectListRequest r;
    r.Kind = QStringLiteral("%");
    r.Schema = kSchema;
    r.ServerVersion = m_conn->ServerVersionNo();
    // Escape pressed while the third row is due. The stop is keyed on rows
    // delivered, not on a count of polls: the catalogue part reads tables that
    // other tests running at the same time keep changing.
    int rows = 0;
    TObjectListLoader loader(*m_conn);
    loader.ItemAdded = [&](const TObjectListItem &) { ++rows; };
    // Turns true after the second item, so Load has to ask before it makes the third; asking
    // afterwards would leave rows at 3.
    loader.StopRequested = [&] { return rows >= 2; };
    read(loader, r);
    QCOMPARE(loadAll(loader), TObjectListLoader::TLoadEnd::Stopped);
    QCOMPARE(rows, 2);
    // The session is free for the next statement.
    QCOMPARE(m_conn->ExecSQLScalar(QStringLiteral("SELECT 1")).toInt(), 1);
}

void tst_objectlistloader::failedSequenceReadLeavesTransactionUsable()
{
    m_conn->ExecSQL(QStringLiteral("BEGIN"));
    m_conn->ExecSQL(QStringLiteral("CREATE TEMP TABLE kept (x int)"));
    // Picks s1, second in character order, and its six sequence cells. value(1) gives an empty
    // item when the list is too short, so the comparison fails instead of reading past the end.
    const auto sequenceCells = [](QList<TObjectListItem> items) {
        std::sort(items.begin(), items.end(), [](auto &a, auto &b) { return a.Caption < b.Caption; });
        return items.value(1).SubItems.mid(3, 6);
    };
    // The statement of servers before 10 fails on this server: the cells
    // stay empty, the transaction usable, and the next read still works.
    QCOMPARE(sequenceCells(load(QStringLiteral("SEQUENCE"), true, nullptr, 90600)), QStringList(6));
    // Index 3 of the six cells is the increment, 2 for s1, which shows that the real version's
    // statement filled them inside the same transaction.
    QCOMPARE(sequenceCells(load(QStringLiteral("SEQUENCE"), true)).value(3), QStringLiteral("2"));
    // PostgreSQL refuses further statements in a transaction after an error, and a full rollback
    // would have removed the table. The count therefore succeeds only if the transaction survived
    // the failed read.
    QCOMPARE(m_conn->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM kept")).toInt(), 0);
    QVERIFY(m_conn->InTransaction());
    m_conn->ExecSQL(QStringLiteral("ROLLBACK"));
    // Outside a transaction the savepoint around it changes nothing.
    QCOMPARE(sequenceCells(load(QStringLiteral("SEQUENCE"), true, nullptr, 90600)), QStringList(6));
    QVERIFY(!m_conn->InTransaction());
}

void tst_objectlistloader::listErrorReachesCaller()
{
    m_conn->Close();
    TObjectListRequest r;
    r.Kind = QStringLiteral("TABLE");
    TObjectListLoader loader(*m_conn);
    // The failure may come straight out of Read or through its callback; read() lets both reach
    // this check.
    QVERIFY_THROWS_EXCEPTION(std::exception, read(loader, r));
}

void tst_objectlistloader::longListReadAsItGoes_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<QString>("other");
    QTest::newRow("to the end") << -1 << "";
    QTest::newRow("another statement before the items") << -1 << "waited";
    QTest::newRow("another window's statement sent meanwhile") << -1 << "queued";
    QTest::newRow("stopped past the first rows") << kManyTables - 10 << "";
}

void tst_objectlistloader::longListReadAsItGoes()
{
    QFETCH(int, stopAt);
    QFETCH(QString, other);
    TObjectListRequest r;
    r.Kind = QStringLiteral("TABLE");
    r.Schema = kManySchema;
    r.ServerVersion = m_conn->ServerVersionNo();
    QStringList captions;
    TObjectListLoader loader(*m_conn);
    loader.ItemAdded = [&](const TObjectListItem &i) { captions << i.Caption; };
    // The test for a negative stopAt comes first, because with -1 even an empty list would satisfy
    // the size comparison and stop at once.
    loader.StopRequested = [&] { return stopAt >= 0 && captions.size() >= stopAt; };
    read(loader, r);
    // The session serves another statement meanwhile: the list stays whole.
    // Another window's, sent without a local wait, runs once the list's rows
    // are all read; they are taken as they come.
    if (other == QLatin1String("waited"))
        QCOMPARE(m_conn->ExecSQLScalar(QStringLiteral("SELECT 2")).toInt(), 2);
    QObject otherWindow;
    QVariant otherAnswer;
    if (other == QLatin1String("queued"))
        m_conn->sendAsync(QStringLiteral("SELECT 3"), {}, &otherWindow,
                          [&](const TkxAsyncResult &r) { otherAnswer = r.rows.value(0).value(0); });
    QCOMPARE(loadAll(loader),
             stopAt < 0 ? TObjectListLoader::TLoadEnd::Done : TObjectListLoader::TLoadEnd::Stopped);
    // Waited for before the test ends, since the callback writes to a local variable.
    if (other == QLatin1String("queued"))
        QTRY_COMPARE_WITH_TIMEOUT(otherAnswer.toInt(), 3, 30000);
    QCOMPARE(captions.size(), stopAt < 0 ? kManyTables : stopAt);
    // A set of the same size means that no table came twice where one batch of rows meets the
    // next. With the count of 3000 this makes the list complete.
    QCOMPARE(QSet<QString>(captions.begin(), captions.end()).size(), captions.size());
    for (const QString &c : std::as_const(captions))
        QVERIFY2(c.startsWith(QLatin1Char('t')), qPrintable(c));
    // The session is free for the next statement.
    QCOMPARE(m_conn->ExecSQLScalar(QStringLiteral("SELECT 1")).toInt(), 1);
}

QTEST_GUILESS_MAIN(tst_objectlistloader)
#include "tst_objectlistloader.moc"
