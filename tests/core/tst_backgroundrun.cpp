// The background job of the windows: its end comes however the job ends,
// also when its owner goes while the job waits at the server.
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include "core/backgroundrun.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

// Checks what a background job runner tells its user when a job succeeds, fails, is abandoned or
// loses its owner. Jobs are lambdas handed to Start, and record supplies an end callback that
// notes its calls and error text in an Outcome. Tests that need a job stuck at the server put a
// ServerGate's condition into the statement and wait until the gate sees it before they act.
// Callbacks and some jobs refer to locals of the test, so the waits also keep those locals alive
// while they are in use.
class tst_backgroundrun : public QObject
{
    Q_OBJECT

private slots:
    void endsReportTheJobsOutcome();
    void ownerGoingWhileTheJobWaitsEndsTheBusyLook();
    void abandonedJobGivesWayToTheNext();
    void reportsComeInOrderBeforeTheEnd();
    void leftJobReportsNothing();
};

namespace {
struct Outcome
{
    // Counting calls, not just noting one, lets a test tell a missing end (0) from a doubled one
    // (2).
    int calls = 0;
    QString error;
};
// The callback keeps a reference, so the Outcome must live as long as the callback can still be
// called.
TkxBackgroundRun::TDone record(Outcome &outcome)
{
    return [&outcome](std::exception_ptr error) {
        ++outcome.calls;
        try {
            // A null pointer means success and leaves the error text empty. Otherwise rethrowing
            // is the way to get at the exception and its message.
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception &e) {
            outcome.error = QString::fromUtf8(e.what());
        }
    };
}
} // namespace

void tst_backgroundrun::endsReportTheJobsOutcome()
{
    KX_REQUIRE_DB();
    TkxBackgroundRun run;
    QSignalSpy finished(&run, &TkxBackgroundRun::Finished);
    const TkxConnectionParams params = kxtest::openSuperConnection()->Params();
    struct Case
    {
        const char *name;
        std::function<void()> start;
        QString error;
    };
    Outcome outcome;
    const auto statement = [&](const QString &sql) {
        run.Start(params, [sql](TkxConnection &c) { c.ExecSQL(sql); }, record(outcome));
    };
    // The cases pair success and failure, with a connection and without. The last field is a
    // fragment to look for in the message, and an empty one means that no error may come.
    const Case cases[] = {
        {"statement", [&] { statement(QStringLiteral("SELECT 1")); }, {}},
        {"failing statement", [&] { statement(QStringLiteral("SELECT no_such_column")); }, "no_such_column"},
        {"local job", [&] { run.Start([] {}, record(outcome)); }, {}},
        {"failing local job", [&] { run.Start([] { throw Exception("disk full"); }, record(outcome)); }, "disk full"},
    };
    for (const Case &c : cases) {
        // All cases share one run, one spy and one outcome, so the traces of the previous case are
        // wiped before the next start.
        outcome = {};
        finished.clear();
        c.start();
        // The event loop has not turned since the start, so even the empty local job must still
        // count as running here.
        QVERIFY2(run.Running(), c.name);
        QVERIFY(QApplication::overrideCursor());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY2(!run.Running(), c.name);
        QVERIFY2(!QApplication::overrideCursor(), c.name);
        QCOMPARE(outcome.calls, 1);
        QVERIFY2(c.error.isEmpty() ? outcome.error.isEmpty() : outcome.error.contains(c.error), qPrintable(outcome.error));
    }
}

void tst_backgroundrun::ownerGoingWhileTheJobWaitsEndsTheBusyLook()
{
    KX_REQUIRE_DB();
    kxtest::ServerGate gate;
    auto *owner = new QObject;
    // The run is a child of owner, so deleting owner destroys it as well.
    auto *run = new TkxBackgroundRun(owner);
    Outcome outcome;
    bool finished = false;
    connect(run, &TkxBackgroundRun::Finished, [&finished] { finished = true; });
    const QString held = QStringLiteral("SELECT 1 WHERE ") + gate.condition();
    run->Start(kxtest::openSuperConnection()->Params(), [held](TkxConnection &c) { c.ExecSQL(held); }, record(outcome));
    // The statement must really be waiting at the server first, or the deletion would not test the
    // cancelling of a held statement.
    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
    QVERIFY(QApplication::overrideCursor());
    // The window goes while its job waits at the server: the busy look goes
    // with it, and the job's statement is cancelled.
    delete owner;
    QVERIFY(!QApplication::overrideCursor());
    // The cancel takes effect at the server in its own time, so its result is polled for.
    QTRY_VERIFY_WITH_TIMEOUT(!gate.waitedAt(), 30000);
    QVERIFY(gate.closed()); // it was the cancel, not the gate, that ended the wait
    gate.open();
    // Neither the end callback nor the signal may come once the run is gone.
    QCOMPARE(outcome.calls, 0);
    QVERIFY(!finished);
}

void tst_backgroundrun::abandonedJobGivesWayToTheNext()
{
    KX_REQUIRE_DB();
    kxtest::ServerGate gate;
    TkxBackgroundRun run;
    const TkxConnectionParams params = kxtest::openSuperConnection()->Params();
    Outcome first, second;
    const QString held = QStringLiteral("SELECT 1 WHERE ") + gate.condition();
    run.Start(params, [held](TkxConnection &c) { c.ExecSQL(held); }, record(first));
    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
    // The run must be free at once, although the first statement may still be waiting at the
    // server.
    run.Abandon();
    QVERIFY(!run.Running());
    QVERIFY(!QApplication::overrideCursor());
    bool stoppedSeen = false;
    run.Start(params, [&stoppedSeen](TkxConnection &c, const TkxBackgroundRun::TStopped &stopped) {
        c.ExecSQL(QStringLiteral("SELECT 1"));
        // The stop state belongs to a single job: abandoning the first must not make the second
        // see itself as stopped.
        stoppedSeen = stopped();
    }, record(second));
    QTRY_COMPARE_WITH_TIMEOUT(second.calls, 1, 30000);
    QVERIFY(second.error.isEmpty());
    QVERIFY(!stoppedSeen);
    // The gate is still closed here, so the first statement's wait can end only through the
    // cancel.
    QTRY_VERIFY_WITH_TIMEOUT(!gate.waitedAt(), 30000);
    gate.open();
    QCOMPARE(first.calls, 0);
    QVERIFY(!QApplication::overrideCursor());
}

void tst_backgroundrun::reportsComeInOrderBeforeTheEnd()
{
    KX_REQUIRE_DB();
    TkxBackgroundRun run;
    // With the busy look turned off, Start must leave the cursor alone, which is checked right
    // after it.
    run.ShowsBusy(false);
    QStringList heard;
    connect(&run, &TkxBackgroundRun::Reported, &run, [&heard](const QVariant &news) { heard << news.toString(); });
    QStringList atEnd;
    bool ended = false;
    const auto done = [&](std::exception_ptr error) {
        QVERIFY(!error);
        // The copy holds what had been heard when the end came. A report arriving later would make
        // it differ from heard in the last check.
        atEnd = heard;
        ended = true;
    };
    QVERIFY(run.Start(kxtest::openSuperConnection()->Params(), [](TkxConnection &c, const TkxBackgroundRun::TJob &job) {
        // The numbers 1 to 99 fill indexes 0 to 98, "server" takes index 99 and 100 follows it,
        // giving 201 reports in all.
        for (int i = 1; i <= 200; ++i) {
            if (i == 100)
                job.Report(c.ExecSQLScalar(QStringLiteral("SELECT 'server'")).toString());
            job.Report(QString::number(i));
        }
    }, done));
    QVERIFY(!QApplication::overrideCursor());
    QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
    QCOMPARE(atEnd.size(), 201);
    QCOMPARE(atEnd.at(99), QStringLiteral("server"));
    QCOMPARE(atEnd.constLast(), QStringLiteral("200"));
    QCOMPARE(heard, atEnd);
}

void tst_backgroundrun::leftJobReportsNothing()
{
    // Reports sent once the run has left its job reach nobody: the window
    // that went hears nothing of it.
    TkxBackgroundRun run;
    int heard = 0;
    connect(&run, &TkxBackgroundRun::Reported, &run, [&heard] { ++heard; });
    // Atomic because the job's thread sets it while the test's thread polls it.
    std::atomic<bool> reported{false};
    Outcome outcome;
    QVERIFY(run.Start([&](const TkxBackgroundRun::TJob &job) {
        job.Report(1);
        // The job holds here until Abandon is called, so the second report is certain to be sent
        // after the run has left it.
        while (!job.Stopped())
            QThread::yieldCurrentThread();
        job.Report(2);
        reported = true;
    }, record(outcome)));
    // Hearing the first report shows that delivery works, so the later silence comes from leaving
    // the job.
    QTRY_COMPARE_WITH_TIMEOUT(heard, 1, 30000);
    run.Abandon();
    QTRY_VERIFY_WITH_TIMEOUT(reported, 30000);
    QCoreApplication::processEvents(); // delivers what the job posted before it said so
    QCOMPARE(heard, 1);
    QCOMPARE(outcome.calls, 0);
}

QTEST_MAIN(tst_backgroundrun)
#include "tst_backgroundrun.moc"
