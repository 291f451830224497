// The connection window's object list control filling a schema of 50,000
// tables, shown on screen, from the click to the last item shown, against a
// whole psql process listing the same tables with \dt (start, logon, query,
// output), alternating, median of the rounds. A 1 ms timer probe runs during
// the whole fill and reports the longest step of the user-interface thread;
// a second fill has its first row held back for 500 ms (another session
// locks pg_class meanwhile), which shows the wait for the server.
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the tables are dropped at the end (KX_BENCH_KEEP=1 keeps them).
#include "browser/objectlistquery.h"
#include "browser/objectlistview.h"
#include "core/kxoption.h"
#include "platform/db/kxconnection.h"
#include "support/kxtestsupport.h"
#include "benchstats.h"
#include "benchsandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <libpq-fe.h>
#include <thread>
#include <vector>

namespace {

constexpr int kTables = 50000;
const char *const kSchema = "bench_objectlist";

bool execOk(PGconn *c, const QByteArray &sql, QByteArray *firstValue = nullptr)
{
    PGresult *r = PQexec(c, sql.constData());
    const auto st = PQresultStatus(r);
    const bool ok = st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK;
    if (!ok)
        std::fprintf(stderr, "%s\n", PQresultErrorMessage(r));
    else if (firstValue && PQntuples(r) > 0)
        *firstValue = PQgetvalue(r, 0, 0);
    PQclear(r);
    return ok;
}

// Holds pg_class locked on another session for `ms`, so that the list
// statement's first row waits for it.
std::thread holdCatalog(const QByteArray &connInfo, int ms)
{
    PGconn *c = PQconnectdb(connInfo.constData());
    execOk(c, "BEGIN");
    execOk(c, "LOCK TABLE pg_catalog.pg_class IN ACCESS EXCLUSIVE MODE");
    return std::thread([c, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        execOk(c, "ROLLBACK");
        PQfinish(c);
    });
}

struct FillFigures
{
    qint64 totalMs = 0;
    double longestStepMs = 0;
    int rows = 0;
    int turns = 0;
};

// One fill of the tables of the schema, the list shown, the event loop
// watched by a 1 ms timer.
FillFigures fillOnce(TkxConnection &kx, TObjectListView &list, bool progress)
{
    AppOption.Progress = progress;
    QString viewType;
    QString dispState;
    TObjectListContext c;
    c.Connection = &kx;
    c.Database = kx.Params().Values(QStringLiteral("Database"));
    c.LoginSchema = QString::fromLatin1(kSchema);
    c.ServerVersion = kx.ServerVersionNo();
    c.Disp = 0;
    c.SchemaFirst = true;
    c.Level = 2;
    c.NodeText = QStringLiteral("TABLE");
    c.ParentText = QString::fromLatin1(kSchema);
    c.FViewType = &viewType;
    c.TreeDispState = &dispState;

    FillFigures f;
    QElapsedTimer clock;
    qint64 lastMessage = 0;
    if (qEnvironmentVariableIsSet("KX_BENCH_TRACE")) {
        c.LoopMessage = [&](int now, int) {
            const qint64 t = clock.nsecsElapsed();
            std::printf("  message %6d at %7.1f ms (+%.1f)\n", now, t / 1e6, (t - lastMessage) / 1e6);
            lastMessage = t;
        };
        c.DefMessage = [&] {
            const qint64 t = clock.nsecsElapsed();
            std::printf("  end at %7.1f ms (+%.1f)\n", t / 1e6, (t - lastMessage) / 1e6);
        };
    }
    qint64 lastTurn = 0;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        f.longestStepMs = std::max(f.longestStepMs, double(now - lastTurn) / 1e6);
        lastTurn = now;
        ++f.turns;
    });
    QApplication::processEvents();
    watch.start();
    clock.start();
    bool ended = false;
    c.Ended = [&](bool, std::exception_ptr) { ended = true; };
    list.ShowObject(c, false);
    while (!ended)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The step that ends the fill counts too: up to the next turn of the loop.
    QApplication::processEvents();
    const qint64 end = clock.nsecsElapsed();
    f.longestStepMs = std::max(f.longestStepMs, double(end - lastTurn) / 1e6);
    f.totalMs = end / 1000000;
    watch.stop();
    f.rows = list.ItemCount();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    const kxtest::DbParams p = kxtest::dbParams();
    PGconn *conn = PQconnectdb(p.superConnInfo().toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
        return 2;
    }
    QByteArray have;
    if (!execOk(conn, QByteArray("CREATE SCHEMA IF NOT EXISTS ") + kSchema)
        || !execOk(conn, QByteArray("SELECT count(*) FROM pg_tables WHERE schemaname = '") + kSchema + "'", &have))
        return 1;
    if (have.toInt() < kTables) {
        std::printf("creating %d tables...\n", kTables - have.toInt());
        if (!execOk(conn, QStringLiteral("DO $$ BEGIN FOR i IN %1..%2 LOOP "
                                         "EXECUTE format('CREATE TABLE %3.t%s (id int)', i); "
                                         "IF i % 1000 = 0 THEN COMMIT; END IF; "
                                         "END LOOP; END $$")
                                  .arg(have.toInt() + 1)
                                  .arg(kTables)
                                  .arg(QLatin1String(kSchema))
                                  .toUtf8()))
            return 1;
    }
    PQfinish(conn);

    AppOption.TreeData = true;
    AppOption.ShowLevel0 = true;
    AppOption.ShowLevel1 = true;
    AppOption.Find = false;

    TkxConnection kx;
    kx.Params().setValue(QStringLiteral("Server"), p.host);
    kx.Params().setValue(QStringLiteral("Port"), QString::number(p.port));
    kx.Params().setValue(QStringLiteral("Database"), p.database);
    kx.Params().setValue(QStringLiteral("User_Name"), p.superUser);
    kx.Params().setValue(QStringLiteral("Password"), p.superPassword);
    kx.Open();

    TObjectListView list;
    list.resize(1000, 700);
    list.show();
    QApplication::processEvents();
    fillOnce(kx, list, false); // warm: catalog caches on both sides

    auto runPsql = [&] {
        QElapsedTimer t;
        t.start();
        QProcess psql;
        psql.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-o"),
                                            QStringLiteral("/dev/null"), QStringLiteral("-c"),
                                            QStringLiteral("\\dt %1.*").arg(QLatin1String(kSchema))});
        psql.waitForFinished(-1);
        return double(t.nsecsElapsed()) / 1e6;
    };
    runPsql();
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<double> psqlMs, fillMs, slowMs;
    double longest = 0, longestSlow = 0;
    int rows = 0;
    for (int i = 0; i < rounds; ++i) {
        psqlMs.push_back(runPsql());
        const FillFigures f = fillOnce(kx, list, false);
        fillMs.push_back(double(f.totalMs));
        longest = std::max(longest, f.longestStepMs);
        rows = f.rows;
        std::thread release = holdCatalog(p.superConnInfo().toUtf8(), 500);
        const FillFigures s = fillOnce(kx, list, false);
        release.join();
        slowMs.push_back(double(s.totalMs));
        longestSlow = std::max(longestSlow, s.longestStepMs);
        std::printf("  round %d: psql %.1f ms, fill %lld ms (longest step %.1f ms), first row held 500 ms: "
                    "%lld ms (longest step %.1f ms)\n",
                    i + 1, psqlMs.back(), static_cast<long long>(f.totalMs), f.longestStepMs,
                    static_cast<long long>(s.totalMs), s.longestStepMs);
        std::fflush(stdout);
    }
    std::printf("tables %d, rows shown %d, medians of %d alternating rounds\n", kTables, rows, rounds);
    std::printf("  psql -c '\\dt %s.*' (whole process): %.1f ms\n", kSchema, median(psqlMs));
    std::printf("  click to last item shown         : %.1f ms\n", median(fillMs));
    std::printf("  ratio %.2f (limit 1.00)\n", median(fillMs) / median(psqlMs));
    std::printf("  longest user-interface step: %.1f ms, with the first row held back: %.1f ms (limit 16)\n",
                longest, longestSlow);

    if (!qEnvironmentVariableIsSet("KX_BENCH_KEEP")) {
        std::printf("dropping the tables...\n");
        kx.ExecSQL(QStringLiteral("DO $$ DECLARE r record; n int := 0; BEGIN "
                                  "FOR r IN SELECT c.relname FROM pg_class c JOIN pg_namespace s ON s.oid = c.relnamespace "
                                  "WHERE s.nspname = '%1' AND c.relkind = 'r' LOOP "
                                  "EXECUTE format('DROP TABLE %1.%I', r.relname); n := n + 1; "
                                  "IF n % 1000 = 0 THEN COMMIT; END IF; END LOOP; END $$")
                       .arg(QLatin1String(kSchema)));
        kx.ExecSQL(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(QLatin1String(kSchema)));
    }
    return 0;
}
