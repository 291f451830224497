// Fetching through the data set against a plain libpq loop over the same
// query, on the test cluster (source the output of scripts/pg-sandbox.sh).
// Prints time and peak-memory ratios for 1,000,000 rows of ten columns, and
// how long the first 100 rows of a 10,000,000-row SELECT take to arrive.
// Each measurement runs in a child process so that peak memory is its own.
#include "support/kxtestsupport.h"

#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Measure
{
    double ms = 0;
    long peakKb = 0;    // growth of the peak resident size during the run
    long long check = 0; // characters read, to compare the two loops
};

long currentRssKb()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, rss = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2)
            rss = 0;
        std::fclose(f);
    }
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakRssKb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Runs `work` in a child process and returns its time, peak growth and check value.
Measure inChild(const std::function<long long()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const long base = currentRssKb();
        QElapsedTimer t;
        t.start();
        Measure m;
        m.check = work();
        m.ms = double(t.nsecsElapsed()) / 1e6;
        m.peakKb = peakRssKb() - base;
        if (write(fds[1], &m, sizeof m) != ssize_t(sizeof m))
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Measure m;
    if (read(fds[0], &m, sizeof m) != ssize_t(sizeof m))
        std::fprintf(stderr, "child failed\n");
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return m;
}

void connect(TkxConnection &c)
{
    const kxtest::DbParams p = kxtest::dbParams();
    c.Params().setValue(QStringLiteral("Server"), p.host);
    c.Params().setValue(QStringLiteral("Port"), QString::number(p.port));
    c.Params().setValue(QStringLiteral("Database"), p.database);
    c.Params().setValue(QStringLiteral("User_Name"), p.superUser);
    c.Params().setValue(QStringLiteral("Password"), p.superPassword);
    c.Open();
}

const char *const kSelect = "SELECT * FROM bench_dataset.rows10";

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
        connect(c);
        std::printf("preparing 1,000,000 rows x 10 columns and a 10,000,000-row table ...\n");
        std::fflush(stdout);
        c.ExecSQL(QStringLiteral(
            "DROP SCHEMA IF EXISTS bench_dataset CASCADE; CREATE SCHEMA bench_dataset;"
            "CREATE UNLOGGED TABLE bench_dataset.rows10 AS SELECT g AS id, g::bigint * 7 AS big, "
            "  'name ' || g AS name, md5(g::text) AS hash, (g * 1.25)::numeric(12,2) AS price, "
            "  (g / 3.0)::numeric AS ratio, timestamp '2020-01-01' + g * interval '1 minute' AS created, "
            "  timestamp '2021-06-01' + g * interval '1 second' AS changed, g % 100 AS bucket, "
            "  CASE WHEN g % 10 = 0 THEN NULL ELSE 'note' END AS note "
            "FROM generate_series(1, 1000000) g;"
            "CREATE UNLOGGED TABLE bench_dataset.big AS SELECT g AS id, 'row ' || g AS label "
            "FROM generate_series(1, 10000000) g;"
            "ANALYZE bench_dataset.rows10; ANALYZE bench_dataset.big;"));
    }

    // Both loops turn every value into a QString, as a window would. Each runs
    // three times, alternating, and the best run counts (the machine is shared).
    auto plainLoop = [] {
        const kxtest::DbParams p = kxtest::dbParams();
        PGconn *conn = PQconnectdb(p.superConnInfo().toUtf8().constData());
        PGresult *res = PQexec(conn, kSelect);
        long long chars = 0;
        const int rows = PQntuples(res), cols = PQnfields(res);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (!PQgetisnull(res, r, c))
                    chars += QString::fromUtf8(PQgetvalue(res, r, c), PQgetlength(res, r, c)).size();
        PQclear(res);
        PQfinish(conn);
        return chars;
    };
    // The same loop over libpq's single-row mode (no whole result in memory).
    auto singleRowLoop = [] {
        const kxtest::DbParams p = kxtest::dbParams();
        PGconn *conn = PQconnectdb(p.superConnInfo().toUtf8().constData());
        long long chars = 0;
        PQsendQuery(conn, kSelect);
        PQsetSingleRowMode(conn);
        while (PGresult *res = PQgetResult(conn)) {
            const int rows = PQntuples(res), cols = PQnfields(res);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    if (!PQgetisnull(res, r, c))
                        chars += QString::fromUtf8(PQgetvalue(res, r, c), PQgetlength(res, r, c)).size();
            PQclear(res);
        }
        PQfinish(conn);
        return chars;
    };
    auto dataSetLoop = [] {
        TkxConnection c;
        connect(c);
        TkxQuery q;
        q.setConnection(&c);
        q.FetchOptions().RowsetSize = 1000;
        q.Open(QString::fromLatin1(kSelect));
        long long chars = 0;
        const int cols = q.FieldCount();
        while (!q.Eof()) {
            for (int i = 0; i < cols; ++i)
                if (!q.Fields(i).IsNull())
                    chars += q.Fields(i).AsString().size();
            q.Next();
        }
        return chars;
    };
    Measure plain, single, viaDataSet;
    for (int round = 0; round < 3; ++round) {
        const Measure a = inChild(plainLoop);
        const Measure s1 = inChild(singleRowLoop);
        const Measure b = inChild(dataSetLoop);
        std::printf("  round %d: PQexec %.1f ms +%ld KiB, single-row %.1f ms +%ld KiB, data set %.1f ms +%ld KiB\n",
                    round + 1, a.ms, a.peakKb, s1.ms, s1.peakKb, b.ms, b.peakKb);
        std::fflush(stdout);
        if (round == 0 || a.ms < plain.ms)
            plain = a;
        if (round == 0 || s1.ms < single.ms)
            single = s1;
        if (round == 0 || b.ms < viaDataSet.ms)
            viaDataSet = b;
    }
    std::printf("\n1,000,000 rows x 10 columns (int, bigint, text, text, numeric, numeric, timestamp, timestamp, int, text)\n");
    std::printf("  libpq PQexec loop     : %9.1f ms, peak +%7ld KiB\n", plain.ms, plain.peakKb);
    std::printf("  libpq single-row loop : %9.1f ms, peak +%7ld KiB\n", single.ms, single.peakKb);
    std::printf("  through data set      : %9.1f ms, peak +%7ld KiB\n", viaDataSet.ms, viaDataSet.peakKb);
    std::printf("  ratio data set / PQexec loop:     time %.2f (limit 1.30), peak memory %.2f (limit 1.50)\n",
                viaDataSet.ms / plain.ms, double(viaDataSet.peakKb) / double(qMax(1L, plain.peakKb)));
    std::printf("  ratio data set / single-row loop: time %.2f (the faster libpq baseline; it keeps no rows)\n",
                viaDataSet.ms / single.ms);
    if (plain.check != viaDataSet.check)
        std::printf("  WARNING: the loops read different amounts of text (%lld vs %lld)\n", plain.check,
                    viaDataSet.check);

    const Measure first100 = inChild([] {
        TkxConnection c;
        connect(c);
        TkxQuery q;
        QElapsedTimer t;
        t.start();
        q.setConnection(&c);
        q.Open(QStringLiteral("SELECT * FROM bench_dataset.big"));
        q.FetchUpTo(100);
        const long long ms = t.elapsed();
        return ms;
    });
    const Measure first100plain = inChild([] {
        const kxtest::DbParams p = kxtest::dbParams();
        PGconn *conn = PQconnectdb(p.superConnInfo().toUtf8().constData());
        QElapsedTimer t;
        t.start();
        PGresult *res = PQexec(conn, "SELECT * FROM bench_dataset.big");
        const long long ms = t.elapsed();
        PQclear(res);
        PQfinish(conn);
        return ms;
    });
    std::printf("\nfirst 100 rows of a 10,000,000-row SELECT\n");
    std::printf("  through data set : %lld ms from Open (limit: well under 100 ms)\n",
                first100.check);
    std::printf("  plain PQexec     : %lld ms until any row is available (whole result)\n", first100plain.check);

    TkxConnection c;
    connect(c);
    c.ExecSQL(QStringLiteral("DROP SCHEMA IF EXISTS bench_dataset CASCADE"));
    return 0;
}
