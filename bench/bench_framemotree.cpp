// The editor frame's object tree opening the TABLE node of a schema with
// 50,000 tables (the catalog query, the nodes with their column placeholders,
// shown), against a whole psql process running the same catalog query
// (start, logon, query, output), alternating, median of the rounds. A 1 ms
// timer probe runs during the whole fill and reports the longest step of the
// user-interface thread.
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the tables are dropped at the end (KX_BENCH_KEEP=1 keeps them).
#include "browser/browsertestwindow.h"

#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "editor/editorutils.h"
#include "frames/framemo.h"
#include "frames/memoqueries.h"
#include "platform/db/kxconnection.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/loadwait.h"
#include "support/logonwindow.h"
#include "support/tctlprobe.h"
#include "benchstats.h"
#include "benchsandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <vector>

namespace {

// The setup tops the schema up to this many tables, named t1 to t50000; a schema that already
// holds more is left as it is.
constexpr int kTables = 50000;
// Goes into the SQL both unquoted, as an identifier, and inside quotes, as a value compared with
// the catalog, and is also the node name looked up in the tree. It must therefore stay a plain
// lower-case identifier, or the server's case folding would make these disagree.
const char *const kSchema = "bench_framemo";

// Bare form around the frame, at a fixed size so that every run lays out and paints the same area.
class HostForm : public TkxForm
{
public:
    explicit HostForm(QWidget *owner) : TkxForm(owner)
    {
        frame = new TfraMemo(this);
        resize(1000, 700);
        frame->resize(1000, 700);
    }
    TfraMemo *frame;
};

// Accepts both row-returning and plain commands. The caller owns the result and must PQclear it; a
// failure prints the server's message and ends the process with status 1.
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
    QApplication app(argc, argv);
    EditorInitialize();
    if (!sandboxSet())
        return 2;
    const kxtest::DbParams p = kxtest::dbParams();
    {
        PGconn *conn = PQconnectdb(p.superConnInfo().toUtf8().constData());
        if (PQstatus(conn) != CONNECTION_OK) {
            std::fprintf(stderr, "%s", PQerrorMessage(conn));
            return 2;
        }
        PQclear(execOrDie(conn, QByteArray("CREATE SCHEMA IF NOT EXISTS ") + kSchema));
        PGresult *count = execOrDie(conn, QByteArray("SELECT count(*) FROM pg_tables WHERE schemaname = '")
                                              + kSchema + "'");
        const int have = QByteArray(PQgetvalue(count, 0, 0)).toInt();
        PQclear(count);
        if (have < kTables) {
            std::printf("creating %d tables...\n", kTables - have);
            std::fflush(stdout);
            // Continues after the tables already there: with 20,000 present the loop runs from
            // 20001 to 50000. This relies on the existing ones being t1 upward without gaps, which
            // the ascending order keeps even after an interrupted run. The commit every 1000
            // tables releases their locks, which in a single transaction would pile up in the
            // server's shared lock table. The space in "i % 1000" also matters, since arg() would
            // read "%1000" as a place marker.
            PQclear(execOrDie(conn, QStringLiteral("DO $$ BEGIN FOR i IN %1..%2 LOOP "
                                                   "EXECUTE format('CREATE TABLE %3.t%s (id int)', i); "
                                                   "IF i % 1000 = 0 THEN COMMIT; END IF; "
                                                   "END LOOP; END $$")
                                        .arg(have + 1)
                                        .arg(kTables)
                                        .arg(QLatin1String(kSchema))
                                        .toUtf8()));
        }
        PQfinish(conn);
    }

    kxtest::TempSettings settings;
    BrowserTestWindow main;
    AppOption.UserFirst = true;
    QPointer<TfrmObject> form = kxtest::LogonWindow(p.host, QString::number(p.port), p.database,
                                                  QString::fromLatin1(kSchema), p.superUser, p.superPassword, clYellow);
    auto *host = new HostForm(form);
    host->show();
    TfraMemo *frame = host->frame;
    frame->ShowData();

    // The same catalog query for psql, the schema written in as a literal.
    QTemporaryFile script;
    script.open();
    QString sql = ObjectTreeNamesSQL(otTable, form->Session().DBVer(), form->Session().IsAdvancedServer());
    sql.replace(QStringLiteral(":SCHEMA"), QStringLiteral("'%1'").arg(QLatin1String(kSchema)));
    script.write(sql.toUtf8() + ";\n");
    // psql opens the file by name from another process, so buffered text must be written out
    // first. The file lasts until the end of main.
    script.flush();
    auto runPsql = [&] {
        QElapsedTimer t;
        t.start();
        QProcess psql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGUSER"), p.superUser);
        env.insert(QStringLiteral("PGPASSWORD"), p.superPassword);
        env.insert(QStringLiteral("PGHOST"), p.host);
        env.insert(QStringLiteral("PGPORT"), QString::number(p.port));
        env.insert(QStringLiteral("PGDATABASE"), p.database);
        psql.setProcessEnvironment(env);
        // -X skips the user's psqlrc, and -o discards the rows only after psql has fetched and
        // formatted them, so that work is still timed.
        psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-o"),
                                            QStringLiteral("/dev/null"), QStringLiteral("-f"), script.fileName()});
        // -1 removes the default limit of 30 seconds, which could end the wait before a slow query
        // does.
        psql.waitForFinished(-1);
        return double(t.nsecsElapsed()) / 1e6;
    };

    double longest = 0;
    int nodes = 0;
    // Rebuilds the tree before each measurement and looks the nodes up afresh, since pointers from
    // the previous round may no longer be valid. Only the expansion is timed, not the rebuild.
    // Returns the total and the longest step, in milliseconds.
    auto openTables = [&] {
        frame->BuildObjectTree();
        QApplication::processEvents();
        TkxTreeView *tree = kxtest::child<TkxTreeView>(frame, "trvObject");
        TkxTreeNode *schema = kxtest::childNamed(tree->TopItem(0), QString::fromLatin1(kSchema));
        TkxTreeNode *tables = kxtest::childNamed(schema, QStringLiteral("TABLE"));
        QElapsedTimer t;
        qint64 lastTurn = 0;
        double step = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        // The gap between two timeouts shows how long the thread was kept from its event loop:
        // timeouts at 1, 2 and 45 ms give a longest step of 43 ms.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = t.nsecsElapsed();
            step = std::max(step, double(now - lastTurn) / 1e6);
            lastTurn = now;
        });
        // Can start before the clock, because no timeout is delivered until events are processed.
        probe.start();
        t.start();
        tables->setExpanded(true);
        // The probe's timeouts also wake this wait, so the condition is tested again even when no
        // other event arrives.
        while (kxtest::LoadsRunning(frame)) // the level is read without a local wait
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents(); // the opened node is painted
        const double ms = double(t.nsecsElapsed()) / 1e6;
        // Counts the stretch after the last timeout too, which would otherwise hide a long final
        // paint.
        step = std::max(step, double(t.nsecsElapsed() - lastTurn) / 1e6);
        longest = std::max(longest, step);
        nodes = tables->Count();
        return std::make_pair(ms, step);
    };

    // One unmeasured run of each side warms the caches; the reset below keeps the warm-up's
    // longest step out of the report.
    runPsql();
    openTables();
    longest = 0;
    // Zero, a negative number or text that is not a number gives one round.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<double> psqlMs, openMs;
    for (int i = 0; i < rounds; ++i) {
        psqlMs.push_back(runPsql());
        const auto [ms, step] = openTables();
        openMs.push_back(ms);
        std::printf("  round %d: psql %.1f ms, TABLE node opened %.1f ms (longest step %.1f ms)\n", i + 1,
                    psqlMs.back(), ms, step);
        std::fflush(stdout);
    }
    std::printf("tables %d, nodes %d, medians of %d alternating rounds\n", kTables, nodes, rounds);
    std::printf("  psql -f <the same catalog query> (whole process): %.1f ms\n", median(psqlMs));
    std::printf("  TABLE node opened, nodes shown               : %.1f ms\n", median(openMs));
    // Divides the two medians rather than taking the median of per-round ratios: 300 ms against
    // 200 ms prints 1.50. The limits are only printed and do not affect the exit status.
    std::printf("  ratio %.2f (limit 2.00)\n", median(openMs) / median(psqlMs));
    std::printf("  longest user-interface step: %.1f ms (limit 100)\n", longest);

    delete host;
    // Only the variable's presence counts, so even an empty value or 0 keeps the tables.
    if (!qEnvironmentVariableIsSet("KX_BENCH_KEEP")) {
        std::printf("dropping the tables...\n");
        // Drops in batches of 1000 for the same reason as the creation. The COMMIT inside DO
        // requires that the session has no transaction block open.
        form->Session().Connection()->ExecSQL(QStringLiteral("DO $$ DECLARE r record; n int := 0; BEGIN "
                                              "FOR r IN SELECT c.relname FROM pg_class c JOIN pg_namespace s ON s.oid = "
                                              "c.relnamespace WHERE s.nspname = '%1' AND c.relkind = 'r' LOOP "
                                              "EXECUTE format('DROP TABLE %1.%I', r.relname); n := n + 1; "
                                              "IF n % 1000 = 0 THEN COMMIT; END IF; END LOOP; END $$")
                                   .arg(QLatin1String(kSchema)));
        form->Session().Connection()->ExecSQL(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(QLatin1String(kSchema)));
    }
    return 0;
}
