// The connection window's object list control filling a schema of 50,000
// tables, shown on screen: the whole fill against psql running the same
// catalog query, and the longest single step of the user-interface thread
// (the longest gap between two turns of a 1 ms timer while the list fills).
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// prints the figures. The schema is shared with bench_objectlist and kept.
#include "browser/objectlistquery.h"
#include "browser/objectlistview.h"
#include "core/kxoption.h"
#include "platform/db/kxconnection.h"
#include "support/kxtestsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <libpq-fe.h>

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
    list.ShowObject(c, false);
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
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "set the environment of scripts/pg-sandbox.sh first\n");
        return 2;
    }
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

    TObjectListRequest r;
    r.Kind = QStringLiteral("TABLE");
    r.TreeData = true;
    r.Schema = QString::fromLatin1(kSchema);
    QElapsedTimer t;
    t.start();
    QProcess psql;
    psql.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    TkxConnection kx;
    kx.Params().setValue(QStringLiteral("Server"), p.host);
    kx.Params().setValue(QStringLiteral("Port"), QString::number(p.port));
    kx.Params().setValue(QStringLiteral("Database"), p.database);
    kx.Params().setValue(QStringLiteral("User_Name"), p.superUser);
    kx.Params().setValue(QStringLiteral("Password"), p.superPassword);
    kx.Open();
    r.ServerVersion = kx.ServerVersionNo();
    t.restart();
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-o"),
                                        QStringLiteral("/dev/null"), QStringLiteral("-c"),
                                        inlineParams(BuildObjectListStatement(r))});
    psql.waitForFinished(-1);
    const qint64 psqlMs = t.elapsed();

    TObjectListView list;
    list.resize(1000, 700);
    list.show();
    QApplication::processEvents();

    std::printf("tables %d, psql %lld ms (baseline)\n", kTables, static_cast<long long>(psqlMs));
    for (const bool progress : {false, true, false}) {
        const FillFigures f = fillOnce(kx, list, progress);
        std::printf("fill %-13s rows %d  total %5lld ms  ratio %.2f (limit 2.00)  longest UI step %6.1f ms "
                    "(limit 100)  loop turns %d\n",
                    progress ? "(Progress on)" : "(Progress off)", f.rows, static_cast<long long>(f.totalMs),
                    psqlMs > 0 ? double(f.totalMs) / double(psqlMs) : 0.0, f.longestStepMs, f.turns);
    }
    return 0;
}
