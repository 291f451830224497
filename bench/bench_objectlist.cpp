// Object list of a schema with 50,000 tables: the list read through the
// data-access layer with the client-side cell placement, against libpq's
// single-row mode reading every field of the same statement as text on an
// open connection (in process against in process), alternating, median of
// the rounds. A 1 ms timer probe runs during the whole read and reports the
// longest step between two turns of the event loop.
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the tables are dropped at the end (KX_BENCH_KEEP=1 keeps them).
#include "browser/objectlistloader.h"
#include "platform/db/kxconnection.h"
#include "browser/objectlistquery.h"
#include "support/kxtestsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <vector>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>

namespace {

constexpr int kTables = 50000;
const char *const kSchema = "bench_objectlist";

struct PgConn
{
    PGconn *c;
    ~PgConn() { PQfinish(c); }
};

PGresult *execOrDie(PGconn *c, const QByteArray &sql)
{
    PGresult *r = PQexec(c, sql.constData());
    const auto st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "%s\n", PQresultErrorMessage(r));
        std::exit(1);
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "set the environment of scripts/pg-sandbox.sh first\n");
        return 2;
    }
    const kxtest::DbParams p = kxtest::dbParams();
    PgConn conn{PQconnectdb(p.superConnInfo().toUtf8().constData())};
    if (PQstatus(conn.c) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn.c));
        return 2;
    }
    PQclear(execOrDie(conn.c, QByteArray("CREATE SCHEMA IF NOT EXISTS ") + kSchema));
    PGresult *count = execOrDie(conn.c, QByteArray("SELECT count(*) FROM pg_tables WHERE schemaname = '")
                                            + kSchema + "'");
    const int have = QByteArray(PQgetvalue(count, 0, 0)).toInt();
    PQclear(count);
    if (have < kTables) {
        std::printf("creating %d tables...\n", kTables - have);
        PQclear(execOrDie(conn.c, QStringLiteral("DO $$ BEGIN FOR i IN %1..%2 LOOP "
                                                 "EXECUTE format('CREATE TABLE %3.t%s (id int)', i); "
                                                 "IF i % 1000 = 0 THEN COMMIT; END IF; "
                                                 "END LOOP; END $$")
                                      .arg(have + 1)
                                      .arg(kTables)
                                      .arg(QLatin1String(kSchema))
                                      .toUtf8()));
    }

    TObjectListRequest r;
    r.Kind = QStringLiteral("TABLE");
    r.TreeData = true;
    r.Schema = QString::fromLatin1(kSchema);
    r.ServerVersion = int(PQserverVersion(conn.c)) / 10000 * 10000;
    const TObjectListStatement st = BuildObjectListStatement(r);

    // Baseline: libpq's single-row mode over the same statement and values.
    QStringList values;
    QString sql = st.SQL;
    {
        int n = 0;
        for (const auto &prm : st.Params) {
            sql.replace(QRegularExpression(QStringLiteral(":%1\\b").arg(prm.first)), QStringLiteral("$%1").arg(++n));
            values << prm.second.toString();
        }
    }
    auto singleRow = [&] {
        std::vector<QByteArray> bytes;
        std::vector<const char *> ptrs;
        for (const QString &v : values)
            bytes.push_back(v.toUtf8());
        for (const QByteArray &b : bytes)
            ptrs.push_back(b.constData());
        QElapsedTimer t;
        t.start();
        PQsendQueryParams(conn.c, sql.toUtf8().constData(), int(ptrs.size()), nullptr, ptrs.data(), nullptr, nullptr, 0);
        PQsetSingleRowMode(conn.c);
        long long chars = 0;
        while (PGresult *res = PQgetResult(conn.c)) {
            for (int r = 0; r < PQntuples(res); ++r)
                for (int c = 0; c < PQnfields(res); ++c)
                    chars += QString::fromUtf8(PQgetvalue(res, r, c), PQgetlength(res, r, c)).size();
            PQclear(res);
        }
        Q_UNUSED(chars);
        return double(t.nsecsElapsed()) / 1e6;
    };

    // Measured: the loader on the data-access layer, every row placed into cells.
    TkxConnection kx;
    kx.Params().setValue(QStringLiteral("Server"), p.host);
    kx.Params().setValue(QStringLiteral("Port"), QString::number(p.port));
    kx.Params().setValue(QStringLiteral("Database"), p.database);
    kx.Params().setValue(QStringLiteral("User_Name"), p.superUser);
    kx.Params().setValue(QStringLiteral("Password"), p.superPassword);
    kx.Open();
    double longestStep = 0;
    int rows = 0;
    auto viaLoader = [&] {
        QElapsedTimer t;
        qint64 lastTurn = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = t.nsecsElapsed();
            longestStep = std::max(longestStep, double(now - lastTurn) / 1e6);
            lastTurn = now;
        });
        QCoreApplication::processEvents();
        probe.start();
        t.start();
        QList<TObjectListItem> items;
        items.reserve(kTables);
        TObjectListLoader loader(kx);
        loader.ItemAdded = [&](const TObjectListItem &item) { items << item; };
        loader.Load(r, QStringLiteral("public"));
        const double ms = double(t.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents();
        longestStep = std::max(longestStep, double(t.nsecsElapsed() - lastTurn) / 1e6);
        rows = int(items.size());
        return ms;
    };
    singleRow();
    viaLoader();
    longestStep = 0;
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<double> baseMs, loaderMs;
    for (int i = 0; i < rounds; ++i) {
        baseMs.push_back(singleRow());
        loaderMs.push_back(viaLoader());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("rows %d, medians of %d alternating rounds\n", rows, rounds);
    std::printf("  libpq single-row mode, same statement: %.1f ms\n", median(baseMs));
    std::printf("  loader (rows placed into cells)      : %.1f ms\n", median(loaderMs));
    std::printf("  ratio %.2f, longest step of the event loop %.1f ms\n", median(loaderMs) / median(baseMs),
                longestStep);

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
