// The connection against the test cluster: parameters and server facts,
// transactions and savepoints, cancel, notices, server error fields, the
// error filter, a terminated backend and reconnecting.
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/tplatprobe.h"

#include "platform/db/kxasyncconnect.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QtTest>
#include <thread>

// Drives one connection class through logon, transactions, cancelling, error reporting and session
// loss against a live PostgreSQL cluster. Each test opens its own connection, so what the tests
// share is the schema, its table t and the logon role, created before the first test and dropped
// after the last. Tests that insert rows delete them or roll them back, because later ones expect
// to find the table empty. Asynchronous calls report through the event loop, so those tests first
// check that nothing has been reported yet and then spin the loop until the expected count
// arrives.
class TestDbConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KX_REQUIRE_DB();
        // Leftovers of an aborted run are dropped first, so the CREATE statements can't collide
        // with them. The schema goes before the role because PostgreSQL refuses to drop a role
        // that still holds a grant. The role turns standard_conforming_strings off on purpose:
        // connectReadsServerFacts checks that a session overrides it.
        kxtest::execAsSuper(QStringLiteral(
            "DROP SCHEMA IF EXISTS tst_dbconnection CASCADE; CREATE SCHEMA tst_dbconnection;"
            "CREATE TABLE tst_dbconnection.t (id integer PRIMARY KEY, v text);"
            "DROP ROLE IF EXISTS tst_dbconnection_role;"
            "CREATE ROLE tst_dbconnection_role LOGIN PASSWORD 'pw-secret-42';"
            "ALTER ROLE tst_dbconnection_role SET standard_conforming_strings = off;"
            "GRANT USAGE ON SCHEMA tst_dbconnection TO tst_dbconnection_role;"));
    }

    void cleanupTestCase()
    {
        // Qt Test calls this slot even when initTestCase failed or was skipped, so the database
        // has to be checked for again here.
        if (!kxtest::haveDatabase())
            return;
        // The schema again goes first: its USAGE grant would otherwise block DROP ROLE.
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_dbconnection CASCADE;"
                                           "DROP ROLE IF EXISTS tst_dbconnection_role;"));
    }

    void connectReadsServerFacts()
    {
        TkxConnection c;
        // Logs on as the prepared role, not the superuser, since only this role carries the
        // deviating literal setting.
        kxtest::setLogon(c, QStringLiteral("tst_dbconnection_role"), QStringLiteral("pw-secret-42"));
        c.Params().setValue(QStringLiteral("ApplicationName"), QStringLiteral("kestrix-test"));
        c.Params().setValue(QStringLiteral("CharacterSet"), QStringLiteral("UTF8"));
        // The spy must exist before Open(), or a signal emitted during the connect would be
        // missed.
        QSignalSpy connected(&c, &TkxConnection::afterConnect);
        c.Open();
        QVERIFY(c.Connected());
        QCOMPARE(connected.count(), 1);
        QCOMPARE(c.ExecSQLScalar(QStringLiteral("SELECT current_setting('application_name')")).toString(),
                 QStringLiteral("kestrix-test"));
        // Every session reads literals the standard way, whatever the role says.
        QCOMPARE(c.ServerParameter(QStringLiteral("standard_conforming_strings")), QStringLiteral("on"));
        // The server receives 'a\b'. With standard literals the backslash stays an ordinary
        // character and three characters come back; with the role's own setting, \b would be read
        // as a backspace.
        QCOMPARE(c.ExecSQLScalar(QStringLiteral("SELECT 'a\\b'")).toString(), QStringLiteral("a\\b"));
        const int major = c.ExecSQLScalar(QStringLiteral("SELECT current_setting('server_version_num')::int / 10000")).toInt();
        const int minor = c.ExecSQLScalar(QStringLiteral("SELECT current_setting('server_version_num')::int % 10000")).toInt();
        // The expected number puts the minor version in the hundreds: a server_version_num of
        // 160004 gives major 16 and minor 4, so 160400 is expected, not 160004.
        QCOMPARE(c.ServerVersionNo(), major * 10000 + minor * 100);
        QCOMPARE(c.ClientEncoding(), QStringLiteral("UTF8"));
        QCOMPARE(c.CurrentUser(), QStringLiteral("tst_dbconnection_role"));
    }

    void failedLogonNamesNoPassword()
    {
        TkxConnection c;
        // Needs a cluster that asks this role for a password; under trust authentication the logon
        // would succeed and reach QFAIL. The odd password text keeps the search in the message
        // below from matching by chance.
        kxtest::setLogon(c, QStringLiteral("tst_dbconnection_role"), QStringLiteral("wrong-pw-77"));
        try {
            c.Open();
            QFAIL("logon with a wrong password must fail");
        } catch (const EkxDBError &e) {
            QCOMPARE(e.kind(), TkxDBErrorKind::ekConnection);
            QVERIFY(!e.message().contains(QLatin1String("wrong-pw-77")));
        }
        // A failed Open() must leave the object closed, not half connected.
        QVERIFY(!c.Connected());
    }

    void connectTimeOutSaysSo()
    {
        // A listener that never answers: the logon waits for the time-out.
        QTcpServer silent;
        // Without a port argument the system picks a free one. The system also completes the TCP
        // handshake for a listening socket, so the client gets connected and then waits for a
        // logon answer that never comes.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        TkxConnection c;
        c.Params().setValue(QStringLiteral("Server"), QStringLiteral("127.0.0.1"));
        c.Params().setValue(QStringLiteral("Port"), QString::number(silent.serverPort()));
        c.Params().setValue(QStringLiteral("User_Name"), QStringLiteral("nobody"));
        c.Params().setValue(QStringLiteral("LoginTimeout"), QStringLiteral("2"));
        QElapsedTimer t;
        t.start();
        try {
            c.Open();
            QFAIL("nothing answers");
        } catch (const EkxDBError &e) {
            // The two words are looked for separately, so the text around them may vary. The whole
            // message is printed on failure.
            QVERIFY2(e.message().contains(QLatin1String("timeout")) && e.message().contains(QLatin1String("expired")),
                     qPrintable(e.message()));
        }
        // Shows that the failure came from waiting, not from a refused connection, which would
        // fail at once. 1500 ms leaves half a second of slack below the two-second limit.
        QVERIFY(t.elapsed() >= 1500);
    }

    // The connect without a local wait: it returns at once and reports from
    // the event loop; against a listener that never answers it ends by
    // Cancel() or Close(), and a callback whose context has gone is dropped.
    void openWithoutALocalWait_data()
    {
        // An empty value means the connect is left to succeed; the others name what interrupts it.
        QTest::addColumn<QString>("end");
        QTest::newRow("connected") << QString();
        QTest::newRow("cancelled") << QStringLiteral("cancel");
        QTest::newRow("closed") << QStringLiteral("close");
        QTest::newRow("context gone") << QStringLiteral("context");
    }

    void openWithoutALocalWait()
    {
        QFETCH(QString, end);
        QTcpServer silent;
        // Used by the three interrupted rows; the connected row logs on to the real cluster
        // instead.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        TkxConnection c;
        if (end.isEmpty()) {
            const kxtest::DbParams p = kxtest::dbParams();
            kxtest::setLogon(c, p.superUser, p.superPassword);
        } else {
            c.Params().setValue(QStringLiteral("Server"), QStringLiteral("127.0.0.1"));
            c.Params().setValue(QStringLiteral("Port"), QString::number(silent.serverPort()));
            c.Params().setValue(QStringLiteral("User_Name"), QStringLiteral("nobody"));
            // Zero stands for no time limit, as in libpq, so that the row's own action ends the
            // attempt and not the clock.
            c.Params().setValue(QStringLiteral("LoginTimeout"), QStringLiteral("0"));
        }
        QSignalSpy connected(&c, &TkxConnection::afterConnect);
        // Held by pointer so that the "context" row can destroy it while the connect is still
        // under way.
        auto context = std::make_unique<QObject>();
        int calls = 0;
        std::exception_ptr error;
        KxOpenAsync(c, context.get(), [&](std::exception_ptr e) {
            ++calls;
            error = e;
        });
        // The callback must not run inside KxOpenAsync itself, so a caller can finish its own
        // setup before any report arrives.
        QCOMPARE(calls, 0);
        QVERIFY(!c.Waiting());
        if (end.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 30000);
            QVERIFY(!error);
            QVERIFY(c.Connected());
            QCOMPARE(connected.count(), 1);
            QCOMPARE(c.ExecSQLScalar(QStringLiteral("SELECT 1")).toInt(), 1);
            // An open session answers from the event loop too.
            KxOpenAsync(c, context.get(), [&](std::exception_ptr e) {
                ++calls;
                error = e;
            });
            // Still 1 straight after the call: an already open session must not take a shortcut
            // and call back synchronously.
            QCOMPARE(calls, 1);
            QTRY_COMPARE_WITH_TIMEOUT(calls, 2, 30000);
            QVERIFY(!error);
            // The second call found the session open, so no second connect took place and the
            // signal count stays at 1.
            QCOMPARE(connected.count(), 1);
            return;
        }
        // The connect has reached the listener from the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
        QVERIFY(!c.Connected());
        // Interrupts only after the listener has seen the connection, so each ending meets an
        // attempt really in progress.
        if (end == QLatin1String("cancel"))
            QVERIFY(c.Cancel());
        else if (end == QLatin1String("close"))
            c.Close();
        else
            context.reset();
        if (end == QLatin1String("context")) {
            c.Close();
            // Proving that a callback does not come needs a point to stop waiting. Events posted
            // to one thread at equal priority are delivered in order, so once this later one has
            // run, a report queued by Close() would have run too and raised calls above 0.
            QObject settle;
            bool settled = false;
            QMetaObject::invokeMethod(&settle, [&] { settled = true; }, Qt::QueuedConnection);
            QTRY_VERIFY(settled);
            QCOMPARE(calls, 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 30000);
        // The exception type tells the endings apart: Cancel() reports a database error of the
        // connection kind, Close() reports EAbort. Each handler compares the row name, so a
        // swapped type fails the test.
        try {
            std::rethrow_exception(error);
        } catch (const EkxDBError &e) {
            QCOMPARE(end, QStringLiteral("cancel"));
            QCOMPARE(e.kind(), TkxDBErrorKind::ekConnection);
        } catch (const EAbort &) {
            QCOMPARE(end, QStringLiteral("close"));
        }
        QVERIFY(!c.Connected());
        QCOMPARE(connected.count(), 0);
        // The session can be opened again afterwards.
        const kxtest::DbParams p = kxtest::dbParams();
        kxtest::setLogon(c, p.superUser, p.superPassword);
        // The host is written explicitly because the interrupted rows pointed Server at the silent
        // listener.
        c.Params().setValue(QStringLiteral("Server"), p.host);
        c.Open();
        QVERIFY(c.Connected());
    }

    void serverErrorFields()
    {
        auto c = kxtest::openSuperConnection();
        try {
            c->ExecSQL(QStringLiteral("SELECT nosuchcolumn FROM tst_dbconnection.t"));
            QFAIL("expected an error");
        } catch (const EkxDBError &e) {
            // 42703 is PostgreSQL's code for an undefined column.
            QCOMPARE(e.sqlState(), QStringLiteral("42703"));
            QVERIFY(e.message().startsWith(QLatin1String("ERROR: column \"nosuchcolumn\" does not exist")));
            // Positions count from 1: "SELECT " takes characters 1 to 7, so the column name starts
            // at 8.
            QCOMPARE(e.position(), 8);
        }
        c->ExecSQL(QStringLiteral("INSERT INTO tst_dbconnection.t VALUES (1, 'a')"));
        try {
            c->ExecSQL(QStringLiteral("INSERT INTO tst_dbconnection.t VALUES (1, 'b')"));
            QFAIL("expected an error");
        } catch (const EkxDBError &e) {
            // 23505 is a unique violation. The constraint was not named in CREATE TABLE, so
            // PostgreSQL called it t_pkey after the table.
            QCOMPARE(e.sqlState(), QStringLiteral("23505"));
            QVERIFY(e.detail().contains(QLatin1String("(id)=(1)")));
            QCOMPARE(e.constraintName(), QStringLiteral("t_pkey"));
        }
        // Removes the row with id 1, since transactionsAndSavepoints aggregates over the whole
        // table.
        c->ExecSQL(QStringLiteral("DELETE FROM tst_dbconnection.t"));
    }

    void errorFilter_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("empty colon") << " : " << true;
        // One character more than the dropped text and the message is kept, so the filter may not
        // match on the prefix alone.
        QTest::newRow("colon and more") << " : x" << false;
        QTest::newRow("cursor") << "ERROR: cursor \"c1\" does not exist" << true;
        // Server messages follow the server's language setting, so the translated form has to be
        // recognised as well.
        QTest::newRow("cursor ja") << "ERROR: カーソル\"c1\"は存在しません" << true;
        // Ends just like the cursor message, which shows that "does not exist" alone is not enough
        // to drop an error.
        QTest::newRow("relation") << "ERROR: relation \"c1\" does not exist" << false;
        // A NUL byte in text is never hidden (values holding one are refused before sending).
        QTest::newRow("nul en") << "ERROR: invalid byte sequence for encoding \"UTF8\": 0x00" << false;
        QTest::newRow("nul ja 1") << "ERROR: 符号化方式\"UTF8\"で無効なバイトシーケンスです: 0x00" << false;
        QTest::newRow("nul ja 2") << "ERROR: 符号化方式\"UTF8\"に対する不正なバイト列です: 0x00" << false;
    }

    void errorFilter()
    {
        QFETCH(QString, message);
        QFETCH(bool, dropped);
        QCOMPARE(KxIsDroppedDBError(message), dropped);
    }

    void filterAppliesToServerErrors()
    {
        auto c = kxtest::openSuperConnection();
        c->ExecSQL(QStringLiteral("BEGIN"));
        c->ExecSQL(QStringLiteral("CLOSE no_such_cursor")); // dropped: goes on as if it succeeded
        QVERIFY_THROWS_EXCEPTION(EkxDBError, c->ExecSQL(QStringLiteral("SELECT * FROM no_such_relation")));
        // An error inside a block leaves it aborted on the server until a ROLLBACK ends it.
        c->ExecSQL(QStringLiteral("ROLLBACK"));
    }

    void transactionsAndSavepoints()
    {
        auto c = kxtest::openSuperConnection();
        QVERIFY(!c->InTransaction());
        c->StartTransaction();
        QVERIFY(c->InTransaction());
        c->ExecSQL(QStringLiteral("INSERT INTO tst_dbconnection.t VALUES (10, 'outer')"));
        c->StartTransaction(); // nested scope: a savepoint
        QCOMPARE(c->TransactionDepth(), 2);
        c->ExecSQL(QStringLiteral("INSERT INTO tst_dbconnection.t VALUES (11, 'inner')"));
        // Key 10 was inserted by the outer scope. The duplicate puts the whole transaction into
        // the failed state, in which PostgreSQL accepts nothing but a rollback.
        QVERIFY_THROWS_EXCEPTION(EkxDBError, c->ExecSQL(QStringLiteral("INSERT INTO tst_dbconnection.t VALUES (10, 'dup')")));
        // Returning to the savepoint undoes row 11 and also clears the failed state, so the commit
        // below can succeed.
        c->Rollback(); // back to the savepoint: the outer insert survives
        QCOMPARE(c->TransactionDepth(), 1);
        kxtest::EndTransaction(*c, true);
        QVERIFY(!c->InTransaction());
        // Reads every row of the table, so it holds only if earlier tests left none behind.
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT string_agg(v, ',' ORDER BY id) FROM tst_dbconnection.t")).toString(),
                 QStringLiteral("outer"));

        // A transaction opened with a plain BEGIN makes StartTransaction a savepoint too.
        c->ExecSQL(QStringLiteral("BEGIN"));
        c->StartTransaction();
        c->ExecSQL(QStringLiteral("INSERT INTO tst_dbconnection.t VALUES (12, 'kept')"));
        kxtest::EndTransaction(*c, true); // releases the savepoint only
        QVERIFY(c->InTransaction());
        c->ExecSQL(QStringLiteral("ROLLBACK"));
        // The released savepoint merged row 12 into the outer block, and the ROLLBACK of that
        // block took the row with it.
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM tst_dbconnection.t WHERE id = 12")).toInt(), 0);

        // COMMIT of a failed transaction is an error, not a silent rollback.
        c->StartTransaction();
        QVERIFY_THROWS_EXCEPTION(EkxDBError, c->ExecSQL(QStringLiteral("SELECT 1/0")));
        // PostgreSQL itself answers COMMIT of a failed transaction with a ROLLBACK tag and no
        // error, so the client has to notice the difference and raise one. The block is over
        // either way, as the next check shows.
        QVERIFY_THROWS_EXCEPTION(EkxDBError, kxtest::EndTransaction(*c, true));
        QVERIFY(!c->InTransaction());
        c->ExecSQL(QStringLiteral("DELETE FROM tst_dbconnection.t"));
    }

    // A transaction begun and ended without a local wait takes its turn
    // behind another statement, and chooses BEGIN or a savepoint (and what
    // ends it) by the block open when it goes.
    void transactionsWithoutLocalWait_data()
    {
        QTest::addColumn<bool>("outerBlock");
        QTest::addColumn<bool>("commit");
        QTest::newRow("committed") << false << true;
        QTest::newRow("rolled back") << false << false;
        QTest::newRow("savepoint released") << true << true;
        QTest::newRow("rolled back to the savepoint") << true << false;
    }
    void transactionsWithoutLocalWait()
    {
        QFETCH(bool, outerBlock);
        QFETCH(bool, commit);
        auto c = kxtest::openSuperConnection();
        if (outerBlock)
            c->ExecSQL(QStringLiteral("BEGIN"));
        QObject other, own;
        // Keeps the first statement running on the server until open() is called, which makes the
        // queue behind it observable.
        kxtest::ServerGate gate;
        bool otherEnded = false;
        c->sendAsync(QStringLiteral("SELECT 1 WHERE ") + gate.condition(), {}, &other,
                     [&](const TkxAsyncResult &r) { otherEnded = !r.error; });
        // Collects one entry each for the begin, the insert and the end; a null entry means that
        // step succeeded.
        QList<std::exception_ptr> steps;
        c->StartTransactionAsync(&own, [&](std::exception_ptr e) { steps << e; });
        c->sendAsync(QStringLiteral("INSERT INTO tst_dbconnection.t VALUES (20, 'async')"), {}, &own,
                     [&](const TkxAsyncResult &r) { steps << r.error; });
        QVERIFY(!c->Waiting());
        c->EndTransactionAsync(commit, &own, [&](std::exception_ptr e) { steps << e; });
        // All three steps are queued but none has been answered, because the gated statement still
        // occupies the session.
        QVERIFY(steps.isEmpty());
        QVERIFY(gate.closed());
        gate.open();
        QTRY_COMPARE_WITH_TIMEOUT(steps.size(), 3, 30000);
        QVERIFY(otherEnded);
        for (const std::exception_ptr &e : std::as_const(steps))
            QVERIFY(!e);
        // Zero even inside the outer block: a plain BEGIN is not counted as a scope, though
        // InTransaction() does see it.
        QCOMPARE(c->TransactionDepth(), 0);
        QCOMPARE(c->InTransaction(), outerBlock);
        // With an outer block the commit only releases the savepoint, yet the row counts as 1
        // because the same session reads its own uncommitted rows.
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM tst_dbconnection.t WHERE id = 20")).toInt(),
                 commit ? 1 : 0);
        // The outer block is still open and takes its row along when rolled back; without one, a
        // committed row has to be deleted.
        c->ExecSQL(outerBlock ? QStringLiteral("ROLLBACK") : QStringLiteral("DELETE FROM tst_dbconnection.t"));
    }

    // The block as the answers left it, asked while another window's
    // statement is on the wire: told at once, the statement not waited for.
    void transactionAsAnsweredWithoutAWait_data()
    {
        QTest::addColumn<bool>("block");
        QTest::newRow("outside a block") << false;
        QTest::newRow("inside a block") << true;
    }
    void transactionAsAnsweredWithoutAWait()
    {
        QFETCH(bool, block);
        auto c = kxtest::openSuperConnection();
        if (block)
            c->ExecSQL(QStringLiteral("BEGIN"));
        kxtest::HeldSession held(*c);
        QVERIFY(!c->Waiting());
        QCOMPARE(c->InTransactionAsAnswered(), block);
        // The gate being still closed proves that the answer above came while the other statement
        // was running.
        QVERIFY(held.gate.closed());
        held.gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
        // The held statement neither opens nor ends a block, so its answer must leave the state
        // unchanged, and InTransaction() must agree.
        QCOMPARE(c->InTransactionAsAnswered(), block);
        QCOMPARE(c->InTransaction(), block);
        if (block)
            c->ExecSQL(QStringLiteral("ROLLBACK"));
    }

    void cancelFromAnotherThread()
    {
        auto c = kxtest::openSuperConnection();
        kxtest::ServerGate gate;
        // ExecSQL below blocks the test's thread until the statement ends, so the cancel has to
        // come from another one.
        std::thread canceller([&] {
            // Once the statement waits at the gate: a cancel that came first
            // would find nothing to cancel.
            const QDeadlineTimer limit(30000);
            // Polls every 10 ms. After 30 seconds it gives up and cancels anyway, so the thread
            // ends and join() can return.
            while (!gate.waitedAt() && !limit.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            c->Cancel();
        });
        try {
            c->ExecSQL(QStringLiteral("SELECT 1 WHERE ") + gate.condition());
            // Must come before QFAIL, which returns from the test: destroying a std::thread that
            // was not joined terminates the program. The handler below joins first for the same
            // reason.
            canceller.join();
            QFAIL("the statement should have been cancelled");
        } catch (const EkxDBError &e) {
            canceller.join();
            // 57014 is PostgreSQL's code for a cancelled query.
            QCOMPARE(e.sqlState(), QStringLiteral("57014"));
        }
        // The gate was never opened, so it was the cancel that ended the statement. The next query
        // shows that the session survived it.
        QVERIFY(gate.closed());
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
    }

    void copyNeverLeavesTheSessionWaiting()
    {
        auto c = kxtest::openSuperConnection();
        // Without data a COPY FROM STDIN fails instead of waiting for input.
        QVERIFY_THROWS_EXCEPTION(EkxDBError, c->ExecSQL(QStringLiteral("COPY tst_dbconnection.t FROM STDIN")));
        QVERIFY_THROWS_EXCEPTION(EkxDBError, c->ExecSQLScalar(QStringLiteral("COPY tst_dbconnection.t FROM STDIN")));
        // The result is the number of rows copied, here the five of the series.
        QCOMPARE(c->ExecSQL(QStringLiteral("COPY (SELECT g FROM generate_series(1, 5) g) TO STDOUT")), qint64(5));
        TkxQuery q;
        q.setConnection(c.get());
        q.Open(QStringLiteral("COPY (SELECT 1) TO STDOUT"));
        // A COPY yields no result columns, so the query opens without fields. The scalar query
        // after it would fail if the session were still in copy mode.
        QCOMPARE(q.FieldCount(), 0);
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 3")).toInt(), 3);
    }

    void noticesReachTheHandler()
    {
        auto c = kxtest::openSuperConnection();
        QStringList seen;
        c->setNoticeHandler([&](const TkxDBNotice &n) { seen.append(n.severity + QLatin1Char(':') + n.message); });
        c->ExecSQL(QStringLiteral("DO $$BEGIN RAISE NOTICE 'hello %', 42; RAISE WARNING 'careful'; END$$"));
        // Compares the whole list, so both the order of the notices and the filled-in 42 count.
        QCOMPARE(seen, (QStringList{QStringLiteral("NOTICE:hello 42"), QStringLiteral("WARNING:careful")}));
    }

    void terminatedBackendThenReconnect()
    {
        auto c = kxtest::openSuperConnection();
        // A second session is needed to end the first from outside while the first stays idle.
        auto killer = kxtest::openSuperConnection();
        const int pid = kxtest::backendPid(*c);
        TkxQuery q;
        q.setConnection(c.get());
        // Leaves a query open on the session about to die, so that reopening it later shows the
        // object outlives the loss.
        q.Open(QStringLiteral("SELECT g FROM generate_series(1, 1000) g"));
        QSignalSpy lost(c.get(), &TkxConnection::connectionLost);
        killer->ExecSQL(QStringLiteral("SELECT pg_terminate_backend(:pid)"), {pid});
        try {
            c->ExecSQL(QStringLiteral("SELECT 1"));
            QFAIL("the session is gone");
        } catch (const EkxDBError &e) {
            QVERIFY(e.isConnectionLost());
            QVERIFY(!e.message().isEmpty());
        }
        // The loss is announced exactly once, and both flags below already reflect it when the
        // exception is caught.
        QCOMPARE(lost.count(), 1);
        QVERIFY(!c->Connected());
        QVERIFY(c->ConnectionLost());
        // A statement on a lost session fails again instead of reconnecting quietly; it takes an
        // Open() to get a new session.
        QVERIFY_THROWS_EXCEPTION(EkxDBError, c->ExecSQL(QStringLiteral("SELECT 1")));
        c->Close();
        c->Open();
        QVERIFY(c->Connected());
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT 5")).toInt(), 5);
        q.Open(QStringLiteral("SELECT 6"));
        QCOMPARE(q.Fields(0).AsInteger(), 6);
    }

    void backendTerminatedWhileAStatementRuns()
    {
        auto c = kxtest::openSuperConnection();
        const int pid = kxtest::backendPid(*c);
        // The helper touches no object of this thread (which waits in join()
        // below): plain libpq, and the server itself waits until the
        // statement runs before it ends the session.
        std::thread t([pid] {
            // Statistics views are cached within a transaction, so the snapshot is cleared on each
            // pass; otherwise the loop would keep seeing its first reading. The query text
            // compared here must stay identical to the statement executed below, or the loop finds
            // no match. 60000 passes of 5 ms bound the wait at about five minutes.
            kxtest::execAsSuper(QStringLiteral(
                "DO $$ BEGIN"
                "  FOR i IN 1..60000 LOOP"
                "    PERFORM pg_stat_clear_snapshot();"
                "    EXIT WHEN EXISTS (SELECT FROM pg_stat_activity WHERE pid = %1 AND state = 'active'"
                "                      AND query = 'SELECT pg_sleep(30)');"
                "    PERFORM pg_sleep(0.005);"
                "  END LOOP;"
                "  PERFORM pg_terminate_backend(%1);"
                "END $$").arg(pid));
        });
        try {
            c->ExecSQL(QStringLiteral("SELECT pg_sleep(30)"));
            t.join();
            QFAIL("the session was terminated");
        } catch (const EkxDBError &e) {
            // Joined before the check for the same reason as in the cancel test: a failing check
            // returns from the function.
            t.join();
            QVERIFY(e.isConnectionLost());
        }
        c->Open(); // Open reconnects a lost session too
        QVERIFY(c->Connected());
        // A different backend process shows that a new session was made.
        QVERIFY(kxtest::backendPid(*c) != pid);
    }

    void clientEncodingOtherThanUtf8()
    {
        auto c = kxtest::openSuperConnection();
        // Changed with plain SQL behind the connection's back, so ClientEncoding() has to follow
        // what the server reports, not what was set at logon.
        c->ExecSQL(QStringLiteral("SET client_encoding TO 'SJIS'"));
        QCOMPARE(c->ClientEncoding(), QStringLiteral("SJIS"));
        TkxQuery q;
        q.setConnection(c.get());
        // Sends Japanese text both as a parameter and inside the statement, so both have to be
        // converted to the session's encoding. In SJIS the second byte of 表 is 5C, the backslash,
        // which makes it a good probe for byte-wise handling.
        q.setSQL(QStringLiteral("SELECT :v || '表示'"));
        q.ParamByName(QStringLiteral("v")).setAsString(QStringLiteral("日本語"));
        q.Open();
        // The result also travels back in SJIS and must be decoded to the original text.
        QCOMPARE(q.Fields(0).AsString(), QStringLiteral("日本語表示"));
    }
};

// Creates a QCoreApplication, which gives the asynchronous tests their event loop without needing
// a display.
QTEST_GUILESS_MAIN(TestDbConnection)
#include "tst_dbconnection.moc"
