// A table's rows as INSERT statements (the script output's reading of a
// table's data): 300,000 rows of ten mixed columns read without a local wait
// (WriteTableRowsAsync, the event loop running) against pg_dump writing the
// same rows as INSERT statements, on the test cluster (source the output of
// scripts/pg-sandbox.sh). Alternating rounds after an uncounted warm-up
// round (an optional argument gives their number); prints the medians, the
// processor time of this process and the ratio of the times.
#include "relations/tabledata.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include "platform/db/kxconnection.h"
#include "benchpsql.h"
#include "benchstats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>

#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// Adds user and system time over all threads of this process. The work of pg_dump and of the
// server runs in other processes and is not in it. Only the difference of two readings is of use.
double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Seconds and microseconds become milliseconds: 2 s and 500,000 µs give 2500.
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Run
{
    double ms = 0;
    double cpuMs = 0;
    qint64 rows = 0;
    qint64 chars = 0;
};

// Starts the read on an open connection and holds the caller in a local event loop until the end
// callback has run. The callbacks capture this function's locals by reference, so it must not
// return earlier.
Run measure(TkxConnection &c)
{
    const tabledata::TRowSource source{QStringLiteral("bench_tablerows.rows10"), QStringLiteral("rows10")};
    const tabledata::TInsertFormats formats{QStringLiteral("yyyy/MM/dd"), QStringLiteral("hh:mm:ss"),
                                            QStringLiteral("HH24:MI:SS")};
    Run run;
    // The text is counted and dropped, so no file writing enters the time, matching pg_dump's
    // output to /dev/null.
    const auto write = [&run](const QString &text) { run.chars += text.size(); };
    const double cpu = processCpuMs();
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QObject context;
    bool done = false;
    tabledata::WriteTableRowsAsync(c, source, formats, &context, write, {}, [&](qint64 rows, std::exception_ptr error) {
        // A failed read also sets the flag and quits the loop, so the wait ends either way.
        if (error)
            std::fprintf(stderr, "the read failed\n");
        run.rows = rows;
        done = true;
        loop.quit();
    });
    // Quitting a loop that is not yet running has no effect: if the callback had already run,
    // exec() would never return.
    if (!done)
        loop.exec();
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    run.cpuMs = processCpuMs() - cpu;
    return run;
}

// pg_dump writing the table's rows as INSERT statements to nothing.
double dumpMs(const QString &pgDump)
{
    // This time includes pg_dump's process start and its logon, while measure() gets a connection
    // that is already open.
    return pgDumpInsertsMs(pgDump, QStringLiteral("bench_tablerows.rows10"), QStringLiteral("/dev/null"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "source the output of scripts/pg-sandbox.sh start DIR first\n");
        return 2;
    }
    // atoi gives 0 for text that is no number, so "abc" and "-3" both run one round.
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    auto c = kxtest::openSuperConnection();
    // Dropping first clears what an aborted run left. Row 10, for example, has big 70, price
    // 12.50, bucket 10 and a NULL note, as every tenth row does.
    c->ExecSQL(QStringLiteral(
        "DROP SCHEMA IF EXISTS bench_tablerows CASCADE; CREATE SCHEMA bench_tablerows;"
        "CREATE UNLOGGED TABLE bench_tablerows.rows10 AS SELECT g AS id, g::bigint * 7 AS big, "
        "  'name ' || g AS name, md5(g::text) AS hash, (g * 1.25)::numeric(12,2) AS price, "
        "  (g / 3.0)::numeric AS ratio, timestamp '2020-01-01' + g * interval '1 minute' AS created, "
        "  timestamp '2021-06-01' + g * interval '1 second' AS changed, g % 100 AS bucket, "
        "  CASE WHEN g % 10 = 0 THEN NULL ELSE 'note' END AS note "
        "FROM generate_series(1, 300000) g;"
        "ANALYZE bench_tablerows.rows10;"));
    const QString pgDump = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (pgDump.isEmpty()) {
        std::fprintf(stderr, "pg_dump is needed\n");
        return 2;
    }
    std::vector<double> dumpTimes, asyncMs, asyncCpu;
    qint64 rows = -1;
    // Round 0 is the warm-up, so 5 rounds make 6 passes. Even rounds run pg_dump first, odd ones
    // the read.
    for (int round = 0; round <= rounds; ++round) {
        Run async;
        double dumped = 0;
        if (round % 2 == 0) {
            dumped = dumpMs(pgDump);
            async = measure(*c);
        } else {
            async = measure(*c);
            dumped = dumpMs(pgDump);
        }
        std::printf("  %s %d: pg_dump %.1f ms, without a wait %.1f ms (cpu %.0f)\n", round == 0 ? "warm-up" : "round",
                    round, dumped, async.ms, async.cpuMs);
        // Compares with the round before; -1 means there is none yet. The warm-up's count is kept
        // too, so round 1 is already checked.
        if (rows >= 0 && async.rows != rows)
            std::printf("  WARNING: the reads differ (%lld / %lld rows)\n", rows, async.rows);
        rows = async.rows;
        if (round == 0)
            continue;
        dumpTimes.push_back(dumped);
        asyncMs.push_back(async.ms);
        asyncCpu.push_back(async.cpuMs);
    }
    std::printf("\n300,000 rows x 10 columns as INSERT statements (medians of %d rounds)\n", rounds);
    std::printf("  pg_dump --inserts    : %.1f ms\n", median(dumpTimes));
    std::printf("  without a local wait: %.1f ms (cpu %.0f)\n", median(asyncMs), median(asyncCpu));
    // The ratio of the two medians, not the median of per-round ratios: 600 ms against 400 ms
    // prints 1.50, and above 1 pg_dump was faster.
    std::printf("  ratio to pg_dump    : %.2f\n", median(asyncMs) / median(dumpTimes));
    c->ExecSQL(QStringLiteral("DROP SCHEMA IF EXISTS bench_tablerows CASCADE"));
    return 0;
}
