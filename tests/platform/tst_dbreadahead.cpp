// A data set read on past its first rowset reads the next rowsets on a thread
// of its own while the caller works through the rows it has; the thread
// keeps the session from one rowset to the next. Whatever else
// wants the session (another statement, a cancel, closing) takes it back
// first: rows stay whole and in order, errors are the same as without the
// thread, notices reach the session's thread, and nothing waits for rows
// it no longer needs.
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include "platform/db/kxconnection.h"
#include "platform/db/kxdatasetimpl.h"
#include "platform/db/kxquery.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

std::unique_ptr<TkxConnection> connectTo()
{
    return kxtest::openSuperConnection();
}

// Every row tells its number, a text that depends on it (multi-byte, empty or
// NULL) so a row out of place or cut shows.
const QString kRows = QStringLiteral(
    "SELECT g, CASE WHEN g % 7 = 0 THEN NULL WHEN g % 11 = 0 THEN '' "
    "ELSE repeat('行', g % 5) || g END AS t FROM generate_series(1, %1) g");

QString expectedText(int g)
{
    if (g % 11 == 0)
        return QString();
    return QString(g % 5, QChar(0x884C)) + QString::number(g);
}

// A result whose row %1 waits at a gate (condition %2). The rows are wide
// enough that the server sends those before it at once (it holds back a
// partly filled buffer while it computes the next row).
const QString kGatedRow = QStringLiteral(
    "SELECT g AS v, repeat('x', 500) AS pad, g FROM generate_series(1, 1000) g WHERE g <> %1 OR %2");

// The rows of kRows with a pause of 10 ms at every thousandth row: the
// reader runs out of rows there, and the walk catches up with it.
const QString kPausingRows = QStringLiteral(
    "SELECT g, CASE WHEN g % 7 = 0 THEN NULL WHEN g % 11 = 0 THEN '' "
    "ELSE repeat('行', g % 5) || g END AS t, pg_sleep(CASE WHEN g % 1000 = 0 THEN 0.01 ELSE 0 END) "
    "FROM generate_series(1, %1) g");

// A query that shows its row reader.
class ReaderQuery : public TkxQuery
{
public:
    const kxdb::RowReader *reader() const { return d->reader.get(); }
    kxdb::RowReader *reader() { return d->reader.get(); }
};

// Checks the current record of `q` against row number `g`.
bool rowIs(TkxQuery &q, int g)
{
    if (q.Fields(0).AsInteger() != g)
        return false;
    if (g % 7 == 0)
        return q.Fields(1).IsNull();
    return !q.Fields(1).IsNull() && q.Fields(1).AsString() == expectedText(g);
}

} // namespace

class TestDbReadAhead : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KX_REQUIRE_DB();
    }

    // Walking through a result row by row gives every row once and in order,
    // also when another statement on the session interrupts the walk: with
    // afAll the rest is read first and the walk goes on; with afTruncate the
    // rows held so far stay and the result says it was cut.
    void rowsStayWholeAndInOrder_data()
    {
        QTest::addColumn<int>("rowsetSize");
        QTest::addColumn<int>("interruptAt");
        QTest::addColumn<int>("autoFetch");
        QTest::newRow("rowsets of 100") << 100 << 0 << int(afAll);
        QTest::newRow("rowsets of 1000") << 1000 << 0 << int(afAll);
        QTest::newRow("other statement, fetch all") << 100 << 4550 << int(afAll);
        QTest::newRow("other statement, truncate") << 100 << 4550 << int(afTruncate);
    }

    void rowsStayWholeAndInOrder()
    {
        QFETCH(int, rowsetSize);
        QFETCH(int, interruptAt);
        QFETCH(int, autoFetch);
        const int total = 30000;
        auto c = connectTo();
        TkxQuery q;
        q.setConnection(c.get());
        q.FetchOptions().RowsetSize = rowsetSize;
        q.FetchOptions().AutoFetchAll = TkxAutoFetchAll(autoFetch);
        q.Open(kRows.arg(total));
        int g = 0;
        int held = -1;
        while (!q.Eof()) {
            ++g;
            QVERIFY2(rowIs(q, g), qPrintable(QStringLiteral("row %1: %2").arg(g).arg(q.Fields(0).AsString())));
            if (g == interruptAt) {
                QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 41 + 1")).toInt(), 42);
                held = q.RecordCount();
                QVERIFY(q.FetchedAll());
            }
            q.Next();
        }
        if (autoFetch == afTruncate && interruptAt > 0) {
            QCOMPARE(g, held);
            QVERIFY(g < total);
        } else {
            QCOMPARE(g, total);
            QCOMPARE(q.RecordCount(), total);
        }
        // Random access after the walk and a bookmark round trip.
        q.setRecNo(g / 2);
        QVERIFY(rowIs(q, g / 2));
        const TkxBookmark mark = q.Bookmark();
        q.First();
        q.GotoBookmark(mark);
        QVERIFY(rowIs(q, g / 2));
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
    }

    // At the default rowset the reader goes on from the second rowset to the
    // end of the rows in one run: a rowset it has not read yet is waited
    // for, not read by stopping it and starting it again.
    void readerKeepsReadingAcrossRowsets()
    {
        const int total = 20000;
        auto c = connectTo();
        ReaderQuery q;
        q.setConnection(c.get());
        QCOMPARE(q.FetchOptions().RowsetSize, 50);
        q.Open(kPausingRows.arg(total));
        int g = 0;
        while (!q.Eof()) {
            ++g;
            QVERIFY2(rowIs(q, g), qPrintable(QStringLiteral("row %1: %2").arg(g).arg(q.Fields(0).AsString())));
            q.Next();
        }
        QCOMPARE(g, total);
        QVERIFY(q.FetchedAll());
        QVERIFY(q.reader());
        QCOMPARE(q.reader()->runs(), 1);
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
    }

    // The session taken back from the reader by a call on it from the events
    // run while the walk waits for rows (the session's own socket handler,
    // a status check): the rows the reader had read still come first, in
    // their place, before any the data set reads itself.
    void rowsReadBeforeAStopFromElsewhereKeepTheirPlace()
    {
        kxtest::ServerGate gate;
        auto c = connectTo();
        ReaderQuery q;
        q.setConnection(c.get());
        q.FetchOptions().RowsetSize = 100;
        q.Open(kGatedRow.arg(450).arg(gate.condition()));
        int g = 0;
        bool stopped = false;
        while (!q.Eof()) {
            QCOMPARE(q.Fields(2).AsInteger(), g + 1);
            ++g;
            if (g == 300) {
                QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000); // the reader waits for row 450 now
                // Run from the wait for the rows past 449: the rest is read
                // to its end, then the session is asked something.
                QTimer::singleShot(0, c.get(), [&] {
                    gate.open();
                    kxdb::RowReader *reader = q.reader();
                    for (int i = 0; i < 300 && !reader->await(1, 100); ++i) {
                    }
                    c->InTransaction();
                    stopped = !reader->reading();
                });
            }
            q.Next();
        }
        QVERIFY(stopped);
        QCOMPARE(g, 1000);
        QCOMPARE(q.RecordCount(), 1000);
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
    }

    // A statement that fails or is cancelled while its next rows are read
    // ahead fails as it always did, at the row where it failed, and the
    // session stays usable. A cancel reaches a statement whose next row is
    // slow (the reader waits for it) without waiting for that row.
    void statementEndsWhileReadingAhead_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("sqlState");
        QTest::addColumn<int>("lastRow");
        QTest::newRow("division by zero") << QStringLiteral(
            "SELECT 100 / (5000 - g) AS v, g FROM generate_series(1, 10000) g") << false << "22012" << 4999;
        QTest::newRow("cancelled on a slow row") << kGatedRow.arg(450) << true << "57014" << 449;
    }

    void statementEndsWhileReadingAhead()
    {
        QFETCH(QString, sql);
        QFETCH(bool, cancel);
        QFETCH(QString, sqlState);
        QFETCH(int, lastRow);
        kxtest::ServerGate gate;
        if (cancel)
            sql = sql.arg(gate.condition());
        auto c = connectTo();
        TkxQuery q;
        q.setConnection(c.get());
        q.FetchOptions().RowsetSize = 100;
        q.Open(sql);
        const int gField = q.FieldCount() - 1;
        int g = 0;
        try {
            while (!q.Eof()) {
                QCOMPARE(q.Fields(gField).AsInteger(), g + 1);
                ++g;
                if (cancel && g == 350) {
                    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000); // the reader waits for the slow row now
                    QVERIFY(c->Cancel());
                }
                q.Next();
            }
            QFAIL("the statement should have failed");
        } catch (const EkxDBError &e) {
            QCOMPARE(e.sqlState(), sqlState);
            QVERIFY(!e.isConnectionLost());
        }
        QVERIFY(g <= lastRow);
        QVERIFY(g >= lastRow - 100); // the rows before the failure were all read
        if (cancel)
            QVERIFY(gate.closed()); // never waited for the slow row
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
    }

    // Notices sent with the rows reach the handler on the session's thread,
    // each once and in order.
    void noticesReachTheSessionThread()
    {
        auto c = connectTo();
        c->ExecSQL(QStringLiteral(
            "CREATE OR REPLACE FUNCTION pg_temp.tell(n integer) RETURNS integer LANGUAGE plpgsql AS "
            "$$BEGIN IF n % 1000 = 0 THEN RAISE NOTICE 'row %', n; END IF; RETURN n; END$$"));
        QStringList seen;
        bool elsewhere = false;
        c->setNoticeHandler([&](const TkxDBNotice &n) {
            elsewhere = elsewhere || QThread::currentThread() != thread();
            seen.append(n.message);
        });
        TkxQuery q;
        q.setConnection(c.get());
        q.FetchOptions().RowsetSize = 100;
        q.Open(QStringLiteral("SELECT pg_temp.tell(g) FROM generate_series(1, 10000) g"));
        int rows = 0;
        while (!q.Eof()) {
            ++rows;
            q.Next();
        }
        QCOMPARE(rows, 10000);
        QVERIFY(!elsewhere);
        QStringList expected;
        for (int n = 1000; n <= 10000; n += 1000)
            expected.append(QStringLiteral("row %1").arg(n));
        QCOMPARE(seen, expected);
    }

    // Closing the data set, reopening another statement on it, or closing
    // the session while the reader waits for a slow row ends at once.
    void closingWhileTheReaderWaits_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("close the data set") << 0;
        QTest::newRow("open another statement") << 1;
        QTest::newRow("close the session") << 2;
        QTest::newRow("destroy the session") << 3;
    }

    void closingWhileTheReaderWaits()
    {
        QFETCH(int, how);
        kxtest::ServerGate gate;
        auto c = connectTo();
        auto q = std::make_unique<TkxQuery>();
        q->setConnection(c.get());
        q->FetchOptions().RowsetSize = 100;
        q->Open(kGatedRow.arg(250).arg(gate.condition()));
        for (int i = 0; i < 150; ++i)
            q->Next();
        QCOMPARE(q->Fields(2).AsInteger(), 151);
        QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
        switch (how) {
        case 0:
            q->Close();
            break;
        case 1:
            q->Open(QStringLiteral("SELECT 5"));
            QCOMPARE(q->Fields(0).AsInteger(), 5);
            break;
        case 2:
            c->Close();
            QVERIFY(!c->Connected());
            break;
        case 3:
            c.reset();
            break;
        }
        QVERIFY(gate.closed()); // ended without the slow row
        q.reset();
        if (c) {
            if (!c->Connected())
                c->Open();
            QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
        }
    }

    // Inside the user's open transaction block a read ended early costs the
    // block nothing: the statement is not cancelled (which would abort the
    // block and what the user did in it) but read to its end.
    void endingAReadInABlockKeepsIt_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("close the data set") << 0;
        QTest::newRow("close it without a wait") << 1;
        QTest::newRow("open another statement") << 2;
        QTest::newRow("destroy the data set") << 3;
    }

    void endingAReadInABlockKeepsIt()
    {
        QFETCH(int, how);
        kxtest::ServerGate gate;
        auto c = connectTo();
        c->ExecSQL(QStringLiteral("CREATE TEMP TABLE kept (n int)"));
        c->ExecSQL(QStringLiteral("BEGIN"));
        c->ExecSQL(QStringLiteral("INSERT INTO kept VALUES (1)"));
        auto q = std::make_unique<TkxQuery>();
        q->setConnection(c.get());
        q->FetchOptions().RowsetSize = 100;
        q->Open(kGatedRow.arg(250).arg(gate.condition()));
        for (int i = 0; i < 150; ++i)
            q->Next();
        QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
        // A local wait for the rest opens the gate (where there should be
        // none, the test then fails instead of hanging).
        bool waited = false;
        const auto poll = kxtest::whenTrue([&c] { return c->Waiting(); }, [&gate, &waited] {
            waited = true;
            gate.open();
        });
        switch (how) {
        case 0:
            q->Close();
            break;
        case 1:
            q->CloseWithoutWait();
            break;
        case 2:
            q->Open(QStringLiteral("SELECT 5"));
            QCOMPARE(q->Fields(0).AsInteger(), 5);
            break;
        case 3:
            q.reset();
            break;
        }
        // Ended without a wait, the statement is still at the gate.
        QCOMPARE(waited, how == 0 || how == 2);
        QCOMPARE(gate.closed(), how == 1 || how == 3);
        if (gate.closed())
            gate.open();
        QString kept;
        try {
            kept = c->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM kept")).toString();
        } catch (const EkxDBError &e) {
            kept = e.message();
        }
        QCOMPARE(kept, QStringLiteral("1"));
        QVERIFY(c->InTransaction());
        c->ExecSQL(QStringLiteral("ROLLBACK"));
    }
};

QTEST_MAIN(TestDbReadAhead)
#include "tst_dbreadahead.moc"
