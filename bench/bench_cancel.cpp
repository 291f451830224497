// How soon a statement that waits in the server ends once the user stops it:
// from the cancel (or the close) to the caller holding the error, for a
// statement awaited with the events running, for one whose next rows the
// reader waits for, and for closing a data set whose reader waits, against
// libpq's own cancel of a blocking PQexec of the same statement (the
// baseline). The statement waits at a server-side gate that never opens, so
// every case measures the cancel alone. Prints the medians over the rounds
// (an optional argument gives their number) and their ratios to the
// baseline. Runs on the test cluster (source the output of
// scripts/pg-sandbox.sh).
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "benchstats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <thread>
#include <vector>

namespace {

// Milliseconds from `since` to now.
double msSince(const QElapsedTimer &clock, qint64 sinceNs)
{
    return double(clock.nsecsElapsed() - sinceNs) / 1e6;
}

void waitUntilWaitedAt(kxtest::ServerGate &gate)
{
    while (!gate.waitedAt())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The rows of the reader cases: row %1 waits at the gate (%2).
const QString kGatedRow = QStringLiteral(
    "SELECT g AS v, repeat('x', 500) AS pad, g FROM generate_series(1, 1000) g WHERE g <> %1 OR %2");

double libpqCancel()
{
    kxtest::ServerGate gate;
    PGconn *conn = PQconnectdb(kxtest::dbParams().superConnInfo().toUtf8().constData());
    QElapsedTimer clock;
    clock.start();
    qint64 cancelledAt = 0;
    std::thread canceller([&] {
        waitUntilWaitedAt(gate);
        PGcancel *cancel = PQgetCancel(conn);
        char error[256];
        cancelledAt = clock.nsecsElapsed();
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
    });
    PQclear(PQexec(conn, ("SELECT 1 WHERE " + gate.condition()).toUtf8().constData()));
    const double ms = msSince(clock, cancelledAt);
    canceller.join();
    PQfinish(conn);
    return ms;
}

double awaitedStatement()
{
    kxtest::ServerGate gate;
    auto c = kxtest::openSuperConnection();
    QElapsedTimer clock;
    clock.start();
    qint64 cancelledAt = 0;
    const auto poll = kxtest::whenWaitedAt(gate, [&] {
        cancelledAt = clock.nsecsElapsed();
        c->Cancel();
    });
    TkxQuery q;
    q.setConnection(c.get());
    try {
        q.Open(QStringLiteral("SELECT 1 WHERE ") + gate.condition());
    } catch (const EkxDBError &) {
    }
    return msSince(clock, cancelledAt);
}

double readerWaits(bool close)
{
    kxtest::ServerGate gate;
    auto c = kxtest::openSuperConnection();
    TkxQuery q;
    q.setConnection(c.get());
    q.FetchOptions().RowsetSize = 100;
    q.Open(kGatedRow.arg(450).arg(gate.condition()));
    for (int i = 0; i < 350; ++i)
        q.Next();
    waitUntilWaitedAt(gate);
    QElapsedTimer clock;
    clock.start();
    try {
        if (close) {
            q.Close();
        } else {
            c->Cancel();
            while (!q.Eof())
                q.Next();
        }
    } catch (const EkxDBError &) {
    }
    return msSince(clock, 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "no test cluster: source the output of scripts/pg-sandbox.sh start DIR\n");
        return 1;
    }
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 15;
    std::vector<double> base, awaited, reader, closing;
    libpqCancel(); // warm-up, uncounted
    for (int r = 0; r < rounds; ++r) {
        base.push_back(libpqCancel());
        awaited.push_back(awaitedStatement());
        reader.push_back(readerWaits(false));
        closing.push_back(readerWaits(true));
    }
    const double b = median(base);
    std::printf("rounds: %d (medians)\n", rounds);
    std::printf("baseline (libpq cancel of a blocking PQexec): %7.2f ms\n", b);
    std::printf("cancel of an awaited statement:               %7.2f ms  ratio %.2f\n", median(awaited),
                median(awaited) / b);
    std::printf("cancel while the reader waits for rows:       %7.2f ms  ratio %.2f\n", median(reader),
                median(reader) / b);
    std::printf("closing the data set while the reader waits:  %7.2f ms  ratio %.2f\n", median(closing),
                median(closing) / b);
    return 0;
}
