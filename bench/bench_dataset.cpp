// Fetching through the data set against libpq's single-row mode on the same
// statement, on the test cluster (source the output of scripts/pg-sandbox.sh).
// Both sides connect before the clock starts and read every field as text
// (a QString, as a window would: a boolean as the data set gives it, "True"
// or "False"); libpq keeps nothing. The ten columns are one of each type the
// grid shows (integer, bigint, uuid, numeric, double precision, timestamp,
// timestamptz, date, boolean, text with NULLs). Prints the time ratio
// for 1,000,000 rows of ten columns, read through the data set at its
// default rowset (the goal: at most 1.1) and at a rowset of 1,000, for a
// refresh (a data set that has read the table once opens it again and reads
// it whole, into the memory the first read took), and for the first 100 rows
// of the same table, and the peak-memory ratio against a whole-result PQexec loop. Each
// measurement runs in a child process so that peak memory is its own; after
// an uncounted warm-up round the sides alternate over the rounds (an optional
// argument gives their number) and the medians count. Each child has read a
// few rows of the table through its own side before its clock starts (a
// session and a program that have shown a table before). The first 100 rows
// take well under a millisecond then, so each child reads them 15 times
// (what is left on the wire is dropped outside the clock) and reports its
// median. A second argument "first100" measures only the first 100 rows (a
// short run, e.g. under callgrind); "dataset", "single" or "refresh" only
// that full read at the default rowset (e.g. under perf). Holding the rows costs
// fresh memory, which libpq's loop never takes: each round also measures what touching as
// much fresh memory as the data set's peak growth costs the process on this
// machine (huge pages where the kernel gives them, as the row store asks),
// so that the rest of the data set's processor time can be told apart. Memory
// another process freed a moment ago costs far less to take again than memory
// freed a while before, which a virtual machine may have handed back to its
// host (a guest that reports free pages does so about two seconds after they
// are freed); the data set's read takes its memory over a second and more,
// some of each kind. So the touching is measured both ways: at once after
// the children before it (memory freed a moment ago), and after waiting
// kFreshPagesWait (memory handed back), and the rest is told against each.
// The processor time of each side is printed with the part of it spent in
// the kernel (page faults and clearing among it), which shows where between
// the two the data set's read fell.
// A second argument "async" compares the reads without a local wait instead:
// the data set opened with OpenAsync and read on with FetchAllAsync, at the
// default rowset and with a large first rowset (100,000 rows, its rowsets as
// large), against the same single-row loop and the waited read at the
// default rowset, each side's processor time as a ratio to the single-row
// loop's ("fetchallasync" or "openasync" runs that one side only).
#include "benchmemory.h"
#include "support/kxtestsupport.h"

#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "benchstats.h"
#include "support/kxtestconnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <vector>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Measure
{
    double ms = 0;
    double cpuMs = 0;   // processor time of all the process's threads (less moved by the machine's load)
    double sysMs = 0;   // the part of it spent in the kernel
    long peakKb = 0;    // growth of the peak resident size during the run
    long long check = 0; // characters read, to compare the two loops
};

// The clock of one measurement; `work` stops it once it has what it measures,
// so that tearing down (a query that drops the rows it left on the wire)
// stays outside.
struct Clock
{
    QElapsedTimer timer;
    double ms = -1;
    void stop()
    {
        if (ms < 0)
            ms = double(timer.nsecsElapsed()) / 1e6;
    }
};

// The process's processor time, all of it or only the kernel's part.
double processCpuMs(bool kernelOnly = false)
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return (kernelOnly ? 0 : ms(u.ru_utime)) + ms(u.ru_stime);
}

// Runs `work` in a child process and returns its time, peak growth and check
// value. `prepare` runs first, outside the clock (connecting).
Measure inChild(const std::function<void *()> &prepare, const std::function<long long(void *, Clock &)> &work)
{
    return inChildProcess<Measure>([&prepare, &work] {
        void *state = prepare();
        const long base = currentRssKb();
        const double cpuBase = processCpuMs();
        const double sysBase = processCpuMs(true);
        Clock clock;
        clock.timer.start();
        Measure m;
        m.check = work(state, clock);
        clock.stop();
        m.cpuMs = processCpuMs() - cpuBase;
        m.sysMs = processCpuMs(true) - sysBase;
        m.ms = clock.ms;
        m.peakKb = peakRssKb() - base;
        return m;
    });
}

const char *const kSelect = "SELECT * FROM bench_dataset.rows10";

long long singleRowRead(void *state, const char *sql, int limit, Clock &clock);

constexpr Oid kBooleanOid = 16;

// A field as a window reads it (a boolean as the data set gives it).
QString fieldText(const PGresult *res, int row, int column)
{
    if (PQftype(res, column) == kBooleanOid)
        return PQgetvalue(res, row, column)[0] == 't' ? QStringLiteral("True") : QStringLiteral("False");
    return QString::fromUtf8(PQgetvalue(res, row, column), PQgetlength(res, row, column));
}
long long dataSetRead(void *state, const char *sql, int limit, Clock &clock);

// The rowset of a full read through the data set (the children inherit it).
int g_rowset = 1000;

// Read through the side's own path before the clock starts: the server's
// session has planned on the table and read its catalog entries, and the
// side's code has run once. Every scan of the table starts at its first page
// (the server would otherwise start a scan where an earlier one of another
// session stands, so that "the first 100 rows" were any 100 rows, cached or
// not, on either side).
const char *const kSessionSetting = "SET synchronize_seqscans = off";
const char *const kWarm = "SELECT * FROM bench_dataset.rows10 LIMIT 100";

void *libpqConnect()
{
    const kxtest::DbParams p = kxtest::dbParams();
    PGconn *conn = PQconnectdb(p.superConnInfo().toUtf8().constData());
    PQclear(PQexec(conn, kSessionSetting));
    Clock unused;
    unused.timer.start();
    singleRowRead(conn, kWarm, 0, unused);
    return conn;
}

void *dataSetConnect()
{
    auto *c = new TkxConnection;
    kxtest::openAsSuper(*c);
    c->ExecSQL(QString::fromLatin1(kSessionSetting));
    Clock unused;
    unused.timer.start();
    dataSetRead(c, kWarm, 0, unused);
    return c;
}

// Ends the statement whose rows single-row mode left on the wire (the data
// set's side does the same when its query goes), then runs a short statement:
// on both sides the next read starts on an idle session whose cancel request,
// if any, has landed.
void libpqAfterRead(void *state)
{
    auto *conn = static_cast<PGconn *>(state);
    if (PGcancel *cancel = PQgetCancel(conn)) {
        char err[256];
        PQcancel(cancel, err, sizeof err);
        PQfreeCancel(cancel);
    }
    while (PGresult *res = PQgetResult(conn))
        PQclear(res);
    PQclear(PQexec(conn, "SELECT 1"));
}

void dataSetAfterRead(void *state)
{
    static_cast<TkxConnection *>(state)->ExecSQL(QStringLiteral("SELECT 1"));
}

// libpq's single-row mode over the statement, every field read as text;
// `limit` stops after that many rows (0: all).
long long singleRowRead(void *state, const char *sql, int limit, Clock &clock)
{
    auto *conn = static_cast<PGconn *>(state);
    long long chars = 0;
    int rows = 0;
    PQsendQuery(conn, sql);
    PQsetSingleRowMode(conn);
    while (PGresult *res = PQgetResult(conn)) {
        const int n = PQntuples(res), cols = PQnfields(res);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < cols; ++c)
                if (!PQgetisnull(res, r, c))
                    chars += fieldText(res, r, c).size();
        PQclear(res);
        rows += n;
        if (limit > 0 && rows >= limit)
            break; // the rest is left on the wire
    }
    clock.stop();
    return chars;
}

long long queryRead(TkxQuery &q, const char *sql, int limit, Clock &clock);

long long dataSetRead(void *state, const char *sql, int limit, Clock &clock)
{
    TkxQuery q;
    q.setConnection(static_cast<TkxConnection *>(state));
    return queryRead(q, sql, limit, clock);
}

// Opens `sql` on `q` (again, when it is open) and reads its rows.
long long queryRead(TkxQuery &q, const char *sql, int limit, Clock &clock)
{
    q.FetchOptions().RowsetSize = limit > 0 ? limit : g_rowset;
    q.Open(QString::fromLatin1(sql));
    long long chars = 0;
    const int cols = q.FieldCount();
    int rows = 0;
    while (!q.Eof() && (limit == 0 || rows < limit)) {
        for (int i = 0; i < cols; ++i)
            if (!q.Fields(i).IsNull())
                chars += q.Fields(i).AsString().size();
        ++rows;
        if (limit > 0 && rows >= limit)
            break;
        q.Next();
    }
    clock.stop(); // before the query goes and drops what is left on the wire
    return chars;
}

// The first rowset of a read without a local wait (the children inherit it).
int g_firstRowset = 50;
constexpr int LargeFirstRowset = 100000;

// Opens `sql` with OpenAsync (its first rowset g_firstRowset rows) and reads
// the rest with FetchAllAsync (`limit` 0); every field of the rows each
// answer brings is read then, as a window shows them (and as the waited read
// reads each row once it has it).
long long asyncRead(void *state, const char *sql, int limit, Clock &clock)
{
    TkxQuery q;
    q.setConnection(static_cast<TkxConnection *>(state));
    q.FetchOptions().RowsetSize = limit > 0 ? limit : g_firstRowset;
    q.setSQL(QString::fromLatin1(sql));
    QEventLoop loop;
    bool ended = false;
    std::exception_ptr error;
    long long chars = 0;
    int read = 0;
    const auto readHeld = [&] {
        const int cols = q.FieldCount();
        const int held = limit > 0 ? qMin(limit, q.RecordCount()) : q.RecordCount();
        for (; read < held; ++read)
            for (int i = 0; i < cols; ++i)
                if (!q.IsNullAt(read, i))
                    chars += q.TextAt(read, i).size();
    };
    const auto end = [&](std::exception_ptr e) {
        readHeld();
        error = e;
        ended = true;
        loop.quit();
    };
    q.OpenAsync([&](std::exception_ptr e) {
        if (e || limit > 0)
            return end(e);
        readHeld();
        q.FetchAllAsync(&q, [&](int) {
            readHeld();
            return true;
        }, end);
    });
    if (!ended)
        loop.exec();
    if (error)
        std::fprintf(stderr, "the read without a local wait failed\n");
    clock.stop();
    return chars;
}

void *asyncConnect()
{
    auto *c = new TkxConnection;
    kxtest::openAsSuper(*c);
    c->ExecSQL(QString::fromLatin1(kSessionSetting));
    Clock unused;
    unused.timer.start();
    asyncRead(c, kWarm, 0, unused);
    return c;
}

// The reads without a local wait against the single-row loop and the waited
// read, the order of the sides turning from round to round.
int compareAsync(int rounds, int defaultRowset)
{
    enum Side { Single, Waited, AsyncDefault, AsyncLarge, Sides };
    const char *const names[Sides] = {"single-row", "waited", "async", "async large"};
    const auto run = [defaultRowset](int side) {
        g_rowset = defaultRowset;
        g_firstRowset = side == AsyncLarge ? LargeFirstRowset : defaultRowset;
        switch (side) {
        case Single:
            return inChild(libpqConnect, [](void *st, Clock &c) { return singleRowRead(st, kSelect, 0, c); });
        case Waited:
            return inChild(dataSetConnect, [](void *st, Clock &c) { return dataSetRead(st, kSelect, 0, c); });
        default:
            return inChild(asyncConnect, [](void *st, Clock &c) { return asyncRead(st, kSelect, 0, c); });
        }
    };
    std::vector<double> cpuRatios[Sides], timeRatios[Sides], cpu[Sides];
    for (int round = 0; round <= rounds; ++round) {
        Measure m[Sides];
        for (int i = 0; i < Sides; ++i) {
            const int side = (i + round) % Sides;
            m[side] = run(side);
        }
        std::printf("  %s %d:", round == 0 ? "warm-up" : "round", round);
        for (int side = 0; side < Sides; ++side)
            std::printf(" %s %.0f ms (cpu %.0f) +%ld KiB;", names[side], m[side].ms, m[side].cpuMs, m[side].peakKb);
        std::printf("\n");
        std::fflush(stdout);
        for (int side = 1; side < Sides; ++side)
            if (m[side].check != m[Single].check)
                std::printf("  WARNING: %s read %lld characters, single-row %lld\n", names[side], m[side].check,
                            m[Single].check);
        if (round == 0)
            continue;
        for (int side = 0; side < Sides; ++side) {
            cpu[side].push_back(m[side].cpuMs);
            cpuRatios[side].push_back(m[side].cpuMs / qMax(m[Single].cpuMs, 0.001));
            timeRatios[side].push_back(m[side].ms / qMax(m[Single].ms, 0.001));
        }
    }
    std::printf("\n1,000,000 rows x 10 columns, medians of %d rounds (ratios: of each round's own)\n", rounds);
    std::printf("  libpq single-row mode           : cpu %.0f ms\n", median(cpu[Single]));
    std::printf("  data set, waited, rowset %-6d : cpu %.0f ms, ratio cpu %.2f, time %.2f\n", defaultRowset,
                median(cpu[Waited]), median(cpuRatios[Waited]), median(timeRatios[Waited]));
    std::printf("  OpenAsync + FetchAllAsync, %-5d: cpu %.0f ms, ratio cpu %.2f, time %.2f\n", defaultRowset,
                median(cpu[AsyncDefault]), median(cpuRatios[AsyncDefault]), median(timeRatios[AsyncDefault]));
    std::printf("  the same, first rowset %d: cpu %.0f ms, ratio cpu %.2f, time %.2f\n", LargeFirstRowset,
                median(cpu[AsyncLarge]), median(cpuRatios[AsyncLarge]), median(timeRatios[AsyncLarge]));
    return 0;
}

// A data set that has read the whole table once, before the clock: the
// measurement is the refresh (the same query opened again).
void *dataSetConnectAndRead()
{
    auto *q = new TkxQuery;
    q->setConnection(static_cast<TkxConnection *>(dataSetConnect()));
    Clock unused;
    unused.timer.start();
    queryRead(*q, kSelect, 0, unused);
    return q;
}

// The first 100 rows read kReads times on the child's session, each on its
// own clock; `clock` gets the median. `after` ends what a read left running.
constexpr int kReads = 15;
long long repeated(void *state, Clock &clock, long long (*read)(void *, const char *, int, Clock &),
                   void (*after)(void *))
{
    std::vector<double> ms;
    long long chars = 0;
    for (int i = 0; i < kReads; ++i) {
        Clock one;
        one.timer.start();
        chars = read(state, kSelect, 100, one);
        ms.push_back(one.ms);
        after(state);
    }
    std::sort(ms.begin(), ms.end());
    clock.ms = ms[ms.size() / 2];
    return chars;
}

// How long the touching child may wait before it takes its memory: what the
// children before it freed has then been handed back.
constexpr unsigned kFreshPagesWait = 3;

// Takes `kb` KiB of fresh memory and writes one byte of each page; `afterWait`
// first waits kFreshPagesWait seconds.
Measure touchFresh(long kb, bool afterWait)
{
    static size_t bytes = 0;
    static bool wait = false;
    bytes = size_t(std::max(kb, 1L)) << 10;
    wait = afterWait;
    return inChild([]() -> void * {
                       if (wait)
                           sleep(kFreshPagesWait);
                       return nullptr;
                   },
                   [](void *, Clock &) {
                       constexpr size_t hugePage = size_t(2) << 20;
                       const size_t size = (bytes + hugePage - 1) & ~(hugePage - 1);
                       auto *p = static_cast<char *>(std::aligned_alloc(hugePage, size));
                       if (!p)
                           return 0LL;
                       madvise(p, size, MADV_HUGEPAGE);
                       for (size_t i = 0; i < size; i += 4096)
                           static_cast<volatile char *>(p)[i] = 1;
                       const long long sum = p[0];
                       std::free(p);
                       return sum;
                   });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "source the output of scripts/pg-sandbox.sh start DIR first\n");
        return 2;
    }
    {
        TkxConnection c;
        kxtest::openAsSuper(c);
        std::printf("preparing 1,000,000 rows x 10 columns ...\n");
        std::fflush(stdout);
        c.ExecSQL(QStringLiteral(
            "DROP SCHEMA IF EXISTS bench_dataset CASCADE; CREATE SCHEMA bench_dataset;"
            "CREATE UNLOGGED TABLE bench_dataset.rows10 AS SELECT g AS id, g::bigint * 7 AS big, "
            "  md5(g::text)::uuid AS hash, (g * 1.25)::numeric(12,2) AS price, "
            "  g / 3.0::float8 AS ratio, timestamp '2020-01-01' + g * interval '1 minute' AS created, "
            "  timestamptz '2021-06-01 00:00:00+09' + g * interval '1 second' AS changed, "
            "  date '2000-01-01' + g % 10000 AS day, g % 7 = 0 AS flag, "
            "  CASE WHEN g % 10 = 0 THEN NULL ELSE 'name ' || g END AS note "
            "FROM generate_series(1, 1000000) g;"
            "ANALYZE bench_dataset.rows10;"));
    }

    // Peak memory of a whole result in libpq, the reference for the data set's rows.
    auto plainLoop = [](void *state, Clock &) {
        auto *conn = static_cast<PGconn *>(state);
        PGresult *res = PQexec(conn, kSelect);
        long long chars = 0;
        const int rows = PQntuples(res), cols = PQnfields(res);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (!PQgetisnull(res, r, c))
                    chars += fieldText(res, r, c).size();
        PQclear(res);
        return chars;
    };
    // A warm-up round first (both sides, not counted: caches, the server's
    // buffers), then the counted rounds. Each round runs both sides, the one
    // that goes first alternating, so a drift of the machine's load falls on
    // both sides alike.
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    const bool onlyFirst100 = argc > 2 && qstrcmp(argv[2], "first100") == 0;
    std::vector<double> singleMs, dataSetMs, single100Ms, dataSet100Ms, singleCpu, dataSetCpu, roundRatios;
    std::vector<double> defaultMs, defaultCpu, defaultRatios, defaultCpuRatios, touchCpu, heldCpuRatios;
    std::vector<double> refreshRatios, refreshCpuRatios, singleSys, defaultSys, touchSys;
    std::vector<double> waitedTouchCpu, waitedHeldCpuRatios;
    Measure plain, single, viaDataSet;
    const int defaultRowset = TkxFetchOptions().RowsetSize;
    const auto full = [](bool dataSet) {
        return dataSet ? inChild(dataSetConnect, [](void *st, Clock &c) { return dataSetRead(st, kSelect, 0, c); })
                       : inChild(libpqConnect, [](void *st, Clock &c) { return singleRowRead(st, kSelect, 0, c); });
    };
    // The data set at its default rowset and at 1,000, in alternating order.
    const auto bothRowsets = [&](bool defaultFirst, Measure &atDefault, Measure &at1000) {
        for (int i = 0; i < 2; ++i) {
            const bool isDefault = (i == 0) == defaultFirst;
            g_rowset = isDefault ? defaultRowset : 1000;
            (isDefault ? atDefault : at1000) = full(true);
        }
    };
    const auto first100 = [](bool dataSet) {
        return dataSet ? inChild(dataSetConnect, [](void *st, Clock &c) { return repeated(st, c, dataSetRead, dataSetAfterRead); })
                       : inChild(libpqConnect, [](void *st, Clock &c) { return repeated(st, c, singleRowRead, libpqAfterRead); });
    };
    const auto refreshed = [] {
        return inChild(dataSetConnectAndRead, [](void *st, Clock &c) {
            return queryRead(*static_cast<TkxQuery *>(st), kSelect, 0, c);
        });
    };
    if (argc > 2 && qstrcmp(argv[2], "async") == 0)
        return compareAsync(rounds, defaultRowset);
    if (argc > 2 && (qstrcmp(argv[2], "fetchallasync") == 0 || qstrcmp(argv[2], "openasync") == 0)) {
        g_firstRowset = qstrcmp(argv[2], "openasync") == 0 ? LargeFirstRowset : defaultRowset;
        for (int round = 1; round <= rounds; ++round) {
            const Measure m = inChild(asyncConnect, [](void *st, Clock &c) { return asyncRead(st, kSelect, 0, c); });
            std::printf("  %s %d: %.1f ms (cpu %.0f) +%ld KiB\n", argv[2], round, m.ms, m.cpuMs, m.peakKb);
        }
        return 0;
    }
    if (argc > 2
        && (qstrcmp(argv[2], "dataset") == 0 || qstrcmp(argv[2], "single") == 0 || qstrcmp(argv[2], "refresh") == 0)) {
        // One side only, at the default rowset (a profile of one side).
        g_rowset = defaultRowset;
        for (int round = 1; round <= rounds; ++round) {
            const Measure m = qstrcmp(argv[2], "refresh") == 0 ? refreshed() : full(qstrcmp(argv[2], "dataset") == 0);
            std::printf("  %s %d: %.1f ms (cpu %.0f) +%ld KiB\n", argv[2], round, m.ms, m.cpuMs, m.peakKb);
        }
        return 0;
    }
    for (int round = 0; round <= rounds; ++round) {
        const bool dataSetFirst = round % 2 == 0;
        Measure s1, b, bd, s100, b100;
        if (dataSetFirst) {
            if (!onlyFirst100) {
                bothRowsets(round % 4 == 0, bd, b);
                s1 = full(false);
            }
            b100 = first100(true);
            s100 = first100(false);
        } else {
            if (!onlyFirst100) {
                s1 = full(false);
                bothRowsets(round % 4 == 1, bd, b);
            }
            s100 = first100(false);
            b100 = first100(true);
        }
        g_rowset = defaultRowset;
        const Measure refresh = onlyFirst100 ? Measure() : refreshed();
        const Measure touch = onlyFirst100 ? Measure() : touchFresh(bd.peakKb, false);
        const Measure waitedTouch = onlyFirst100 ? Measure() : touchFresh(bd.peakKb, true);
        const double r = b.ms / qMax(s1.ms, 0.001);
        const double rd = bd.ms / qMax(s1.ms, 0.001);
        std::printf("  %s %d: single-row %.1f ms (cpu %.0f, kernel %.0f) +%ld KiB, data set rowset %d %.1f ms (cpu "
                    "%.0f, kernel %.0f) ratio %.2f, rowset 1000 %.1f ms (cpu %.0f) +%ld KiB ratio %.2f; first 100: "
                    "%.2f / %.2f ms\n",
                    round == 0 ? "warm-up" : "round", round, s1.ms, s1.cpuMs, s1.sysMs, s1.peakKb, defaultRowset,
                    bd.ms, bd.cpuMs, bd.sysMs, rd, b.ms, b.cpuMs, b.peakKb, r, s100.ms, b100.ms);
        if (!onlyFirst100)
            std::printf("           cpu ratio at rowset %d %.2f; touching its %ld KiB of fresh memory: cpu %.0f ms "
                        "(kernel %.0f), after %us %.0f ms; refresh %.1f ms (cpu %.0f, kernel %.0f) ratio %.2f, cpu "
                        "ratio %.2f, +%ld KiB\n",
                        defaultRowset, bd.cpuMs / qMax(s1.cpuMs, 0.001), bd.peakKb, touch.cpuMs, touch.sysMs,
                        kFreshPagesWait, waitedTouch.cpuMs,
                        refresh.ms, refresh.cpuMs, refresh.sysMs, refresh.ms / qMax(s1.ms, 0.001),
                        refresh.cpuMs / qMax(s1.cpuMs, 0.001), refresh.peakKb);
        std::fflush(stdout);
        if (b.check != s1.check || bd.check != s1.check || (!onlyFirst100 && refresh.check != s1.check))
            std::printf("  WARNING: the loops read different amounts of text (%lld vs %lld, %lld)\n", s1.check,
                        b.check, bd.check);
        if (round == 0)
            continue;
        singleCpu.push_back(s1.cpuMs);
        dataSetCpu.push_back(b.cpuMs);
        singleMs.push_back(s1.ms);
        dataSetMs.push_back(b.ms);
        roundRatios.push_back(r);
        defaultMs.push_back(bd.ms);
        defaultCpu.push_back(bd.cpuMs);
        defaultRatios.push_back(rd);
        defaultCpuRatios.push_back(bd.cpuMs / qMax(s1.cpuMs, 0.001));
        touchCpu.push_back(touch.cpuMs);
        singleSys.push_back(s1.sysMs);
        defaultSys.push_back(bd.sysMs);
        touchSys.push_back(touch.sysMs);
        refreshRatios.push_back(refresh.ms / qMax(s1.ms, 0.001));
        refreshCpuRatios.push_back(refresh.cpuMs / qMax(s1.cpuMs, 0.001));
        heldCpuRatios.push_back(bd.cpuMs / qMax(s1.cpuMs + touch.cpuMs, 0.001));
        waitedTouchCpu.push_back(waitedTouch.cpuMs);
        waitedHeldCpuRatios.push_back(bd.cpuMs / qMax(s1.cpuMs + waitedTouch.cpuMs, 0.001));
        single100Ms.push_back(s100.ms);
        dataSet100Ms.push_back(b100.ms);
        single = s1;
        viaDataSet = b;
    }
    if (!onlyFirst100)
        plain = inChild(libpqConnect, plainLoop);
    const double ratio = median(dataSetMs) / median(singleMs);
    const double ratio100 = median(dataSet100Ms) / median(single100Ms);
    if (!onlyFirst100) {
        std::printf("\n1,000,000 rows x 10 columns (integer, bigint, uuid, numeric, double precision, timestamp, timestamptz, "
                    "date, boolean, text)\n");
        std::printf("  libpq single-row mode : %9.1f ms (median of %d)\n", median(singleMs), rounds);
        std::printf("  data set, rowset %-5d: %9.1f ms (median of %d)\n", defaultRowset, median(defaultMs), rounds);
        std::printf("  data set, rowset 1000 : %9.1f ms (median of %d), peak +%ld KiB\n", median(dataSetMs), rounds,
                    viaDataSet.peakKb);
        std::printf("  libpq PQexec loop     : peak +%ld KiB\n", plain.peakKb);
        std::printf("  ratio data set at rowset %d / single-row mode: time %.2f (limit 1.10); median of the rounds' "
                    "own ratios %.2f\n",
                    defaultRowset, median(defaultMs) / median(singleMs), median(defaultRatios));
        std::printf("  ratio data set at rowset 1000 / single-row mode: time %.2f (limit 1.30); median of the rounds' "
                    "own ratios %.2f\n",
                    ratio, median(roundRatios));
        std::printf("  processor time (all threads): single-row %.0f ms, data set %.0f ms at rowset %d (ratio %.2f), "
                    "%.0f ms at 1000 (ratio %.2f) (medians; less moved by a loaded machine than the time)\n",
                    median(singleCpu), median(defaultCpu), defaultRowset, median(defaultCpu) / median(singleCpu),
                    median(dataSetCpu), median(dataSetCpu) / median(singleCpu));
        std::printf("  processor time ratio at rowset %d, median of the rounds' own ratios: %.2f (limit 1.30)\n",
                    defaultRowset, median(defaultCpuRatios));
        std::printf("  of it in the kernel: single-row %.0f ms, data set at rowset %d %.0f ms, touching fresh memory "
                    "%.0f ms (medians)\n",
                    median(singleSys), defaultRowset, median(defaultSys), median(touchSys));
        std::printf("  touching the data set's peak growth of fresh memory at once (memory another child freed a "
                    "moment ago): cpu %.0f ms (median); data set / (single-row + that) %.2f (median of the rounds' "
                    "own ratios): the rest beyond holding the rows\n",
                    median(touchCpu), median(heldCpuRatios));
        std::printf("  the same after %us (memory handed back meanwhile): cpu %.0f ms (median); data set / "
                    "(single-row + that) %.2f (median of the rounds' own ratios)\n",
                    kFreshPagesWait, median(waitedTouchCpu), median(waitedHeldCpuRatios));
        std::printf("  refresh (the same data set opened again and read whole) / single-row mode: time %.2f, "
                    "processor time %.2f (medians of the rounds' own ratios)\n",
                    median(refreshRatios), median(refreshCpuRatios));
        std::printf("  ratio data set / PQexec loop:     peak memory %.2f (limit 0.63)\n",
                    double(viaDataSet.peakKb) / double(qMax(1L, plain.peakKb)));
    }
    std::printf("\nfirst 100 rows of the same 1,000,000-row table\n");
    std::printf("  libpq single-row mode : %.2f ms (median)\n", median(single100Ms));
    std::printf("  through data set      : %.2f ms (median)\n", median(dataSet100Ms));
    std::printf("  ratio data set / single-row mode: %.2f (limit 1.20)\n", ratio100);

    TkxConnection c;
    kxtest::openAsSuper(c);
    c.ExecSQL(QStringLiteral("DROP SCHEMA IF EXISTS bench_dataset CASCADE"));
    return 0;
}
