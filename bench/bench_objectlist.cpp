// Object list of a schema with 50,000 tables: the list read through the
// data-access layer with the client-side cell placement, against psql
// running the same catalog query.
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// prints the ratio. The schema is created once and kept for later runs.
#include "browser/objectlistloader.h"
#include "platform/db/kxconnection.h"
#include "browser/objectlistquery.h"
#include "support/kxtestsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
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

// The statement with its parameters written as literals, for psql.
QString inlineParams(const TObjectListStatement &st)
{
    QString sql = st.SQL;
    for (const auto &p : st.Params) {
        QString v = p.second.toString();
        v.replace(QLatin1Char('\''), QStringLiteral("''"));
        sql.replace(QRegularExpression(QStringLiteral(":%1\\b").arg(p.first)), QLatin1Char('\'') + v + QLatin1Char('\''));
    }
    return sql;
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

    // Baseline: psql runs the same query and discards the output.
    QElapsedTimer t;
    t.start();
    QProcess psql;
    psql.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-o"),
                                        QStringLiteral("/dev/null"), QStringLiteral("-c"), inlineParams(st)});
    psql.waitForFinished(-1);
    const qint64 psqlMs = t.elapsed();

    // Measured: the loader on the data-access layer, every row placed into cells.
    TkxConnection kx;
    kx.Params().setValue(QStringLiteral("Server"), p.host);
    kx.Params().setValue(QStringLiteral("Port"), QString::number(p.port));
    kx.Params().setValue(QStringLiteral("Database"), p.database);
    kx.Params().setValue(QStringLiteral("User_Name"), p.superUser);
    kx.Params().setValue(QStringLiteral("Password"), p.superPassword);
    kx.Open();
    t.restart();
    QList<TObjectListItem> items;
    items.reserve(kTables);
    TObjectListLoader loader(kx);
    qint64 firstMs = -1;
    qint64 longestGapMs = 0;
    qint64 lastMs = 0;
    loader.ItemAdded = [&](const TObjectListItem &item) {
        const qint64 now = t.elapsed();
        if (firstMs < 0)
            firstMs = now;
        longestGapMs = std::max(longestGapMs, now - lastMs);
        lastMs = now;
        items << item;
    };
    loader.Load(r, QStringLiteral("public"));
    const qint64 listMs = t.elapsed();

    std::printf("first item after %lld ms, longest step between items %lld ms\n",
                static_cast<long long>(firstMs), static_cast<long long>(longestGapMs));
    std::printf("rows %lld  psql %lld ms  loader %lld ms  ratio %.2f (limit 2.00 for the whole list)\n",
                static_cast<long long>(items.size()), static_cast<long long>(psqlMs),
                static_cast<long long>(listMs), psqlMs > 0 ? double(listMs) / double(psqlMs) : 0.0);
    return 0;
}
