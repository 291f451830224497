// Inheritance page of a partitioned table with 1,000 partitions (each with a
// primary key, its index and a check constraint): the frame's whole load
// (family tree with its figures, and the object list of the own table),
// against psql running one recursive query that returns the same family with
// its counts; alternating rounds, medians. Prints the ratio (target: at most
// 3) and the statements the frame sent.
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the objects are dropped at the end (KX_BENCH_KEEP=1 keeps them).
#include "browser/browsertestwindow.h"

#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/objecttypes.h"
#include "frames/frapartition.h"
#include "support/child.h"
#include "support/loadwait.h"
#include "support/logonwindow.h"
#include "support/kxtestsupport.h"
#include "benchstats.h"
#include "benchsandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPartitions = 1000;
const QString kSchema = QStringLiteral("bench_partition");

// The family of the partitioned table with the figures the page shows.
const char *const baselineQuery =
    "WITH RECURSIVE fam(oid, lvl) AS (SELECT 'bench_partition.meas'::regclass::oid, 0 "
    "UNION ALL SELECT i.inhrelid, f.lvl + 1 FROM pg_inherits i JOIN fam f ON i.inhparent = f.oid) "
    "SELECT f.lvl, c.oid, n.nspname, c.relname, "
    "EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conrelid = c.oid AND k.contype = 'p') AS pk, "
    "(SELECT count(*) FROM pg_constraint k WHERE k.conrelid = c.oid) AS cons, "
    "(SELECT count(*) FROM pg_index x WHERE x.indrelid = c.oid AND NOT EXISTS "
    "(SELECT 1 FROM pg_constraint k WHERE k.conrelid = c.oid AND k.conindid = x.indexrelid)) AS idx, "
    "(SELECT count(*) FROM pg_trigger t WHERE t.tgrelid = c.oid AND NOT t.tgisinternal) AS trg, "
    "coalesce(ts.spcname, 'pg_default') AS tbs "
    "FROM fam f JOIN pg_class c ON c.oid = f.oid JOIN pg_namespace n ON n.oid = c.relnamespace "
    "LEFT JOIN pg_tablespace ts ON ts.oid = c.reltablespace ORDER BY f.lvl, c.oid;";

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    const kxtest::DbParams p = kxtest::dbParams();
    std::printf("creating a partitioned table with %d partitions...\n", kPartitions);
    kxtest::execAsSuper(QStringLiteral(
                            "DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1; GRANT USAGE ON SCHEMA %1 TO %2;"
                            "CREATE TABLE %1.meas (id int, k int CHECK (k >= 0), v text, PRIMARY KEY (id, k)) "
                            "PARTITION BY LIST (k);"
                            "DO $$ BEGIN FOR i IN 1..%3 LOOP "
                            "EXECUTE format('CREATE TABLE %1.meas_%s PARTITION OF %1.meas FOR VALUES IN (%s)', i, i); "
                            "END LOOP; END $$;")
                            .arg(kSchema, p.user)
                            .arg(kPartitions));

    BrowserTestWindow main;
    TfrmObject *conn = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("public"),
                                         p.user, p.password, clYellow);
    TkxForm form(conn);
    form.SetObjType(otTable);
    auto *frame = new TfraPartition(&form);
    frame->resize(900, 600);

    int statements = 0;
    // The page loads without a local wait: the events turn until it is done.
    const auto show = [frame] {
        frame->prcShowData(kSchema, QStringLiteral("meas"));
        while (kxtest::LoadsRunning(frame))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    TfraPartition::OnStatement = [&](const QString &) { ++statements; };
    show();
    TfraPartition::OnStatement = nullptr;
    const int nodes = int(kxtest::child<TkxTreeView>(frame, "lstTables")->AllNodes().size());

    // psql's own timing of the statement (\timing), and the wall time of the
    // whole psql run (start, log-on, statement, exit).
    auto runPsql = [&]() -> double {
        QProcess psql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGUSER"), p.user);
        env.insert(QStringLiteral("PGPASSWORD"), p.password);
        // The server would compile this one statement (its cost estimate
        // passes the JIT threshold), which costs more than running it: the
        // baseline runs without, as fast as psql can answer.
        env.insert(QStringLiteral("PGOPTIONS"), QStringLiteral("-c jit=off"));
        psql.setProcessEnvironment(env);
        psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                                            QStringLiteral("\\timing on"), QStringLiteral("-c"),
                                            QString::fromLatin1(baselineQuery)});
        psql.waitForFinished(-1);
        if (psql.exitCode() != 0) {
            std::fprintf(stderr, "psql: %s\n", psql.readAllStandardError().constData());
            std::exit(1);
        }
        const QString out = QString::fromUtf8(psql.readAllStandardOutput());
        const qsizetype at = out.lastIndexOf(QLatin1String("Time: "));
        return at < 0 ? 0.0 : out.mid(at + 6).section(QLatin1Char(' '), 0, 0).toDouble();
    };

    std::vector<double> frameTimes;
    std::vector<double> psqlTimes;
    std::vector<double> queryTimes;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        show();
        frameTimes.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        queryTimes.push_back(runPsql());
        psqlTimes.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double f = median(frameTimes);
    const double b = median(psqlTimes);
    const double qt = median(queryTimes);
    std::printf("nodes: %d, statements per load: %d\n", nodes, statements);
    std::printf("frame: %.1f ms; psql with one recursive query: %.1f ms in all, %.1f ms for the statement\n", f, b, qt);
    std::printf("ratio to the psql run %.2f, to the statement alone %.2f (target <= 3)\n", f / b, f / qt);
    delete frame;
    if (qEnvironmentVariableIsEmpty("KX_BENCH_KEEP"))
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(kSchema));
    return 0;
}
