/*
 * Runs loader bodies, written as plain sequential code, as catalog loads on a live server and
 * checks how they are suspended, resumed and ended. At a read the body is left and the event loop
 * goes on; when the load ends, a callback gets an exception pointer that is null on success.
 * Several tests hold a statement at the server with a gate, so that they can cancel, stop or look
 * around while the read is pending. The program is also its own child process: main performs one
 * deliberate misuse when an environment variable names it.
 */
#include "core/catalogloadturns.h"
#include "core/catalogread.h"
#include "core/catalogvalue.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <thread>

// Catalog loads without a local wait: a loader's body runs once, however
// many reads it makes and whatever it catches; a load ended under it
// stops it at its next read.
class tst_catalogload : public QObject
{
    Q_OBJECT

private slots:
    void bodyRunsOnce_data();
    void bodyRunsOnce();
    void cancelEndsTheLoadPastCatchAll();
    void contextGoneUnwindsTheBody();
    void scopeHoldsOnlyWhileTheBodyRuns();
    void stopEndsTheLoadWithoutItsAnswer_data();
    void stopEndsTheLoadWithoutItsAnswer();
    void breatheLetsTheEventsRun();
    void longAnswerConvertedAsTheBodyReadsIt_data();
    void longAnswerConvertedAsTheBodyReadsIt();
    void misuseStopsTheProgram_data();
    void misuseStopsTheProgram();
};

namespace {

// Answer rows converted so far by the loads' reads.
quint64 rowsConverted()
{
    // The count keeps running, so a test notes it beforehand and compares the difference.
    return CatalogLoadCount().rows;
}

// A null error alone does not mean success, since a load that never reported has one too; check
// ended first.
struct Outcome
{
    bool ended = false;
    std::exception_ptr error;
};

// Runs `body` as a catalog load on `conn` and waits for its end.
Outcome runLoad(TkxConnection &conn, std::function<void()> body)
{
    QObject context;
    // The callback holds its own share, so a report arriving after the wait has given up still
    // writes to living memory.
    auto outcome = std::make_shared<Outcome>();
    RunCatalogLoad(&conn, &context, std::move(body), [outcome](std::exception_ptr error) {
        outcome->ended = true;
        outcome->error = error;
    });
    // Exceptions thrown and caught on the loop's own stack meanwhile stay apart from the body's.
    (void)QTest::qWaitFor(
        [&] {
            // This matters most for the body that reads inside a catch handler: its later bare
            // throw must still find its own SQL error, not this one.
            try {
                throw std::runtime_error("the loop's own");
            } catch (const std::exception &) {
            }
            return outcome->ended;
        },
        kxtest::WaitLimitMs);
    // A time-out is not reported here; it shows as ended == false, which callers have to check.
    return *outcome;
}

// Errors other than database errors become "other", so a comparison with a state such as 57014
// fails with a readable value. The pointer must not be null, as std::rethrow_exception requires.
QString sqlState(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EkxDBError &e) {
        return e.sqlState();
    } catch (...) {
        return QStringLiteral("other");
    }
}

} // namespace

void tst_catalogload::bodyRunsOnce_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("reads one after another") << 0 << "10,20,30";
    QTest::newRow("catch (...) around each read") << 1 << "10,20,30";
    QTest::newRow("a read inside a catch handler") << 2 << "kept,rethrown,after";
    QTest::newRow("description and scalar") << 3 << "a,b,5";
}

void tst_catalogload::bodyRunsOnce()
{
    KX_REQUIRE_DB();
    QFETCH(int, kind);
    QFETCH(QString, expected);
    const auto owned = kxtest::openSuperConnection();
    TkxConnection *conn = owned.get();
    int starts = 0;
    int swallowed = 0;
    QStringList out;
    // The number is bound as text and cast by the server, so 1, 2 and 3 come back as 10, 20 and
    // 30.
    const auto readTimesTen = [conn, &out](int i) {
        CatalogRead r(conn, QStringLiteral("SELECT :N::int * 10"), {QStringLiteral("N")}, {QString::number(i)});
        out << r.Text(0);
    };
    const Outcome outcome = runLoad(*conn, [&] {
        // A body restarted for each read would still end with the right output, because out is
        // cleared at the top. This counter is what would reveal it.
        ++starts;
        out.clear();
        switch (kind) {
        case 0:
            for (int i = 1; i <= 3; ++i)
                readTimesTen(i);
            break;
        case 1:
            for (int i = 1; i <= 3; ++i) {
                // Suspending at a read must not work by throwing through the body: a catch-all
                // like this one would swallow it, and swallowed would not stay 0.
                try {
                    readTimesTen(i);
                } catch (...) {
                    ++swallowed;
                }
            }
            break;
        case 2:
            try {
                CatalogScalar(conn, QStringLiteral("SELECT * FROM tst_catalogload_no_such_table"));
            } catch (const EkxDBError &) {
                // The body is suspended here while an exception is being handled, and other
                // exceptions are thrown and caught on the loop's stack before it goes on.
                CatalogRead r(conn, QStringLiteral("SELECT 'kept'"), {}, {});
                out << r.Text(0);
                try {
                    // A bare throw raises the exception currently handled, which after the read
                    // must still be the one about the missing table.
                    throw;
                } catch (const EkxDBError &) {
                    out << QStringLiteral("rethrown");
                }
            }
            out << CatalogScalar(conn, QStringLiteral("SELECT 'after'")).toString();
            break;
        case 3:
            // The description adds the column names a and b to the list, the scalar its value 5.
            out << CatalogDescribe(conn, QStringLiteral("SELECT 1 AS a, 2 AS b"));
            out << CatalogScalar(conn, QStringLiteral("SELECT 5")).toString();
            break;
        }
    });
    QVERIFY(outcome.ended);
    QVERIFY(!outcome.error);
    QCOMPARE(out.join(QLatin1Char(',')), expected);
    QCOMPARE(starts, 1);
    QCOMPARE(swallowed, 0);
}

void tst_catalogload::cancelEndsTheLoadPastCatchAll()
{
    KX_REQUIRE_DB();
    const auto owned = kxtest::openSuperConnection();
    TkxConnection *conn = owned.get();
    kxtest::ServerGate gate;
    QObject context;
    bool caught = false;
    bool secondRead = false;
    Outcome outcome;
    RunCatalogLoad(
        conn, &context,
        [&] {
            try {
                // The gate's condition holds the statement at the server until the gate opens, so
                // the read is surely pending when the cancel comes.
                CatalogRead r(conn, QStringLiteral("SELECT 1 WHERE ") + gate.condition(), {}, {});
            } catch (...) {
                caught = true; // the load has ended: this read and every later one give nothing
            }
            // The body has swallowed the first exception and carries on; a new read must throw at
            // once instead of running on the ended load.
            try {
                CatalogRead r(conn, QStringLiteral("SELECT 2"), {}, {});
                secondRead = true;
            } catch (...) {
            }
        },
        [&](std::exception_ptr error) {
            outcome.ended = true;
            outcome.error = error;
        });
    // The helper returns a timer that must be kept: dropped, it would be deleted before it could
    // see the statement waiting.
    const auto cancel = kxtest::whenWaitedAt(gate, [&] { conn->Cancel(&context); });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, kxtest::WaitLimitMs);
    // The gate opens after the load has ended, so the end came from the cancel and not from an
    // answer.
    gate.open();
    // 57014 is PostgreSQL's state for a cancelled query. The load reports it although its body
    // caught everything and returned normally.
    QCOMPARE(sqlState(outcome.error), QStringLiteral("57014"));
    QVERIFY(caught);
    QVERIFY(!secondRead);
}

void tst_catalogload::contextGoneUnwindsTheBody()
{
    KX_REQUIRE_DB();
    const auto owned = kxtest::openSuperConnection();
    TkxConnection *conn = owned.get();
    // Its destructor sets the flag, which shows that the body's locals are really destroyed and
    // not just abandoned.
    struct Unwound
    {
        bool *flag;
        ~Unwound() { *flag = true; }
    };
    bool unwound = false;
    bool ended = false;
    bool goneOn = false;
    // The context is on the heap so that the test can choose the moment it goes.
    auto context = std::make_unique<QObject>();
    RunCatalogLoad(
        conn, context.get(),
        [&] {
            const Unwound guard{&unwound};
            CatalogRead r(conn, QStringLiteral("SELECT 1"), {}, {});
            goneOn = true;
        },
        [&](std::exception_ptr) { ended = true; });
    // No events have run yet, so the body is still suspended at its read. The flag must turn true
    // inside the reset below, without waiting for the server.
    QVERIFY(!unwound);
    context.reset();
    QVERIFY(unwound);
    // A load after it on the same session ends; the first never reports.
    const Outcome next = runLoad(*conn, [conn] { CatalogRead r(conn, QStringLiteral("SELECT 2"), {}, {}); });
    // The second load also gives a late answer to the first one time to arrive before the two
    // flags are checked.
    QVERIFY(next.ended);
    QVERIFY(!goneOn);
    QVERIFY(!ended);
}

void tst_catalogload::scopeHoldsOnlyWhileTheBodyRuns()
{
    KX_REQUIRE_DB();
    const auto owned = kxtest::openSuperConnection();
    TkxConnection *conn = owned.get();
    kxtest::ServerGate gate;
    static int setting = 0;
    setting = 1;
    int saved = 0;
    int seenAfterRead = 0;
    Outcome outcome;
    QObject context;
    RunCatalogLoad(
        conn, &context,
        [&] {
            // The first function runs whenever the body starts or goes on, the second whenever it
            // is left. Traced: entering saves 1 and sets 2, the wait restores 1, the gate's
            // callback sets 3, resuming saves 3 and sets 2, and the end restores 3.
            const CatalogLoadScope scope([&] { saved = setting, setting = 2; }, [&] { setting = saved; });
            CatalogRead r(conn, QStringLiteral("SELECT 1 WHERE ") + gate.condition(), {}, {});
            seenAfterRead = setting;
        },
        [&](std::exception_ptr error) {
            outcome.ended = true;
            outcome.error = error;
        });
    int seenWhileWaiting = 0;
    const auto look = kxtest::whenWaitedAt(gate, [&] {
        seenWhileWaiting = setting;
        setting = 3; // changed by someone else meanwhile: kept once the body ends
        gate.open();
    });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, kxtest::WaitLimitMs);
    QVERIFY(!outcome.error);
    QCOMPARE(seenWhileWaiting, 1);
    QCOMPARE(seenAfterRead, 2);
    QCOMPARE(setting, 3);
}

void tst_catalogload::stopEndsTheLoadWithoutItsAnswer_data()
{
    QTest::addColumn<bool>("breathing");
    QTest::newRow("waiting for a read") << false;
    QTest::newRow("in a long loop") << true;
}

void tst_catalogload::stopEndsTheLoadWithoutItsAnswer()
{
    KX_REQUIRE_DB();
    QFETCH(bool, breathing);
    const auto owned = kxtest::openSuperConnection();
    TkxConnection *conn = owned.get();
    kxtest::ServerGate gate;
    struct Unwound
    {
        bool *flag;
        ~Unwound() { *flag = true; }
    };
    bool unwound = false;
    bool goneOn = false;
    bool looping = false;
    Outcome outcome;
    QObject window;
    // Stopping is asked for on the window, so it has to reach loads whose context is a child of
    // the given object.
    auto *context = new QObject(&window); // the load's context is owned by the one stopped
    RunCatalogLoad(
        conn, context,
        [&] {
            const Unwound guard{&unwound};
            if (breathing) {
                // The loop has no exit of its own; the body can leave it only when
                // CatalogLoadBreathe throws because the load was stopped.
                for (;;) {
                    looping = true;
                    CatalogLoadBreathe();
                }
            }
            CatalogRead r(conn, QStringLiteral("SELECT 1 WHERE ") + gate.condition(), {}, {});
            goneOn = true;
        },
        [&](std::exception_ptr error) {
            outcome.ended = true;
            outcome.error = error;
        });
    // Declared outside the branch so that the timer lives on through the wait below.
    std::unique_ptr<QTimer> stop;
    if (breathing) {
        // The flag is already set although no events have run since: the body starts inside
        // RunCatalogLoad and goes on to its first pause.
        QVERIFY(looping);
        StopCatalogLoads(&window);
    } else {
        stop = kxtest::whenWaitedAt(gate, [&] { StopCatalogLoads(&window); });
    }
    // The read's statement still waits at the server: the load has ended without its answer.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, kxtest::WaitLimitMs);
    QVERIFY(unwound);
    QVERIFY(!goneOn);
    QCOMPARE(sqlState(outcome.error), QStringLiteral("57014"));
    // The gate stays shut until the checks are done, which proves the load did not wait for the
    // answer; the session needs it open to finish the old statement.
    gate.open();
    // The late answer goes nowhere; the session serves the next load.
    const Outcome next = runLoad(*conn, [conn] { CatalogRead r(conn, QStringLiteral("SELECT 2"), {}, {}); });
    QVERIFY(next.ended);
    QVERIFY(!next.error);
    QVERIFY(!goneOn);
}

void tst_catalogload::breatheLetsTheEventsRun()
{
    KX_REQUIRE_DB();
    const auto owned = kxtest::openSuperConnection();
    TkxConnection *conn = owned.get();
    CatalogLoadBreathe(); // outside a load: nothing
    static int setting = 0;
    setting = 1;
    int saved = 0;
    bool turned = false;
    int seenInTheTurn = 0;
    QObject context;
    // Queued, so it runs when the event loop gets a turn and not during this call.
    QMetaObject::invokeMethod(
        &context,
        [&] {
            turned = true;
            seenInTheTurn = setting;
        },
        Qt::QueuedConnection);
    int sawTurn = 0;
    const Outcome outcome = runLoad(*conn, [&] {
        const CatalogLoadScope scope([&] { saved = setting, setting = 2; }, [&] { setting = saved; });
        // Only the event loop can end this loop: the body hands it a turn.
        while (!turned)
            CatalogLoadBreathe();
        sawTurn = setting;
        CatalogRead r(conn, QStringLiteral("SELECT 1"), {}, {});
    });
    QVERIFY(outcome.ended);
    QVERIFY(!outcome.error);
    // The scope is left during the pause, so the event sees 1; the body finds 2 again when it goes
    // on, and 1 is back after its end.
    QCOMPARE(seenInTheTurn, 1);
    QCOMPARE(sawTurn, 2);
    QCOMPARE(setting, 1);
}

void tst_catalogload::longAnswerConvertedAsTheBodyReadsIt_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("later");
    QTest::newRow("UTF-8 session: each row as the body reaches it") << QStringLiteral("UTF8") << true;
    // The text needs the session's codec of the moment: converted with the answer.
    QTest::newRow("EUC_JP session: with the answer") << QStringLiteral("EUC_JP") << false;
}

// A body going through a long answer in turns (CatalogLoadBreathe) converts
// its rows in those turns, not all in the step that takes the answer.
void tst_catalogload::longAnswerConvertedAsTheBodyReadsIt()
{
    KX_REQUIRE_DB();
    QFETCH(QString, encoding);
    QFETCH(bool, later);
    const auto owned = kxtest::openSuperConnection();
    TkxConnection *conn = owned.get();
    // The session's encoding decides which of the two ways of converting is used, so it is set
    // before the load starts.
    conn->ExecSQL(QStringLiteral("SET client_encoding TO '%1'").arg(encoding));
    constexpr int kRows = 20000;
    quint64 convertedAtAnswer = 0;
    qint64 sum = 0;
    int rows = 0;
    QStringList wrong;
    const quint64 before = rowsConverted();
    const Outcome outcome = runLoad(*conn, [&] {
        // The columns cover a number, a text outside ASCII, a boolean and a value that is null for
        // every third row: g = 3 gives null, g = 4 gives 1.
        CatalogRead r(conn,
                      QStringLiteral("SELECT g, '行' || g, g % 2 = 0, NULLIF(g % 3, 0) FROM generate_series(1, :N) g"),
                      {QStringLiteral("N")}, {QString::number(kRows)});
        convertedAtAnswer = rowsConverted() - before;
        for (; !r.Eof(); r.Next(), ++rows) {
            CatalogLoadBreathe();
            const int g = r.Int(0);
            sum += g;
            // A row asked for again is not converted again.
            if (r.Text(1) != QStringLiteral("行") + QString::number(g) || r.Bool(2) != (g % 2 == 0)
                || r.Text(2) != (g % 2 == 0 ? QStringLiteral("True") : QStringLiteral("False"))
                || r.IsNull(3) != (g % 3 == 0) || r.Text(0) != QString::number(g))
                wrong << QString::number(g);
        }
    });
    QVERIFY(outcome.ended);
    QVERIFY(!outcome.error);
    QCOMPARE(rows, kRows);
    // The sum notices a skipped row made up for by a repeated one, which the row count would miss:
    // 20000 * 20001 / 2 = 200010000.
    QCOMPARE(sum, qint64(kRows) * (kRows + 1) / 2);
    QCOMPARE(wrong.mid(0, 5), QStringList());
    QCOMPARE(convertedAtAnswer, quint64(0));
    // Each row is read through several calls, yet the count must rise by exactly one per row. In
    // the EUC_JP session it stays at 0, since the rows come already converted with the answer.
    QCOMPARE(rowsConverted() - before, later ? quint64(kRows) : quint64(0));
}

void tst_catalogload::misuseStopsTheProgram_data()
{
    QTest::addColumn<QString>("misuse");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a read naming another connection")
        << QStringLiteral("connection") << QStringLiteral("a read on another connection than its load's");
    QTest::newRow("an event loop run in a body")
        << QStringLiteral("loop") << QStringLiteral("an event loop run inside a load's body");
    QTest::newRow("a load started on a worker thread")
        << QStringLiteral("thread") << QStringLiteral("started off the user-interface thread");
}

// A misuse that would go on quietly and wrong stops the program with its
// reason, in the build the tests run (this program again, doing it).
void tst_catalogload::misuseStopsTheProgram()
{
    QFETCH(QString, misuse);
    QFETCH(QString, reason);
    QProcess child;
    // The child inherits the whole environment and gets one more variable, which makes main take
    // the misuse path instead of running the tests.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KX_TST_CATALOGLOAD_MISUSE"), misuse);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(kxtest::WaitLimitMs));
    const QByteArray errors = child.readAllStandardError();
    // Checked before the exit status, so that a failure shows what the child wrote.
    QVERIFY2(errors.contains("catalog load: " + reason.toUtf8()), errors.constData());
    // A child that exits by itself counts as a normal exit whatever its code, so a misuse that
    // went through fails here.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
}

namespace {

// The child of misuseStopsTheProgram: ends normally only when nothing
// stopped the misuse.
int runMisuse(const QByteArray &misuse)
{
    // Reached when a load ends after all: exit code 0 then tells the parent that nothing stopped
    // the misuse.
    const auto ended = [](std::exception_ptr) { QCoreApplication::exit(0); };
    if (misuse == "thread") {
        // The connection and context are null because the thread check is expected to stop the
        // program before either is used.
        std::thread worker([&] { RunCatalogLoad(nullptr, nullptr, [] {}, ended); });
        worker.join();
        return 0;
    }
    // Neither connection is opened; the checks must fire before a statement would reach a server.
    TkxConnection mine;
    TkxConnection other;
    QObject context;
    RunCatalogLoad(&mine, &context, [&] {
        if (misuse == "connection") {
            CatalogRead r(&other, QStringLiteral("SELECT 1"), {}, {});
        } else {
            QEventLoop loop;
            // Ends the nested loop if it is allowed to run, so the child does not hang until the
            // parent's time limit.
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }, ended);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Looked at before any test object exists, so that a child does its misuse and never starts
    // the tests, which would start children again.
    const QByteArray misuse = qgetenv("KX_TST_CATALOGLOAD_MISUSE");
    if (!misuse.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runMisuse(misuse);
    }
    QApplication app(argc, argv);
    tst_catalogload t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "tst_catalogload.moc"
