// The load test on the test cluster, offscreen (source the output of
// scripts/pg-sandbox.sh). Prints, against a floor measured in the same run:
// - 50 sessions at interval 0, each running a script of 1,000 short
//   statements, from 実行 to "負荷テストが完了しました。", against
//   `pgbench -n -c 50 -j 8 -t 1 -f` with the same script (target: at most 1.2);
// - the longest event-loop step during that run (the shared probe; target:
//   under 100 ms), beside its floor, the same probe's longest step while
//   pgbench puts the same load on the machine;
// - 中止 during `pg_sleep(60)` on 50 sessions: the time until no session of
//   the run is left in pg_stat_activity (target: under one second), median
//   of the rounds.
// Argument: rounds (default 5). KX_BENCH_SESSIONS and KX_BENCH_STATEMENTS
// change the 50 sessions and 1,000 statements.
#include "admin/adminwindows.h"
#include "admin/fdbtest.h"
#include "benchsqlwindow.h"
#include "benchstats.h"
#include "eventloopprobe.h"
#include "browser/toolwindowopener.h"
#include "controls/kxstringgrid.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "support/child.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTimer>
#include <QCheckBox>
#include <cstdio>
#include <optional>

namespace {

void setCommands(TfrmDBTest *w, const QStringList &commands)
{
    TkxStringGrid *g = kxtest::child<TkxStringGrid>(w, "grdCommand");
    g->setRowCount(int(commands.size()) + 2);
    for (int i = 0; i < commands.size(); ++i)
        g->setCells(1, i + 1, commands[i]);
    g->setCells(1, int(commands.size()) + 1, QString());
    w->actExecUpdate();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "no test cluster (source the output of scripts/pg-sandbox.sh)\n");
        return 1;
    }
    EditorInitialize();
    RegisterAdminWindows();
    SqlWindowBench bench;
    QPointer<TfrmObject> form = bench.logon();
    if (!form)
        return 1;
    const kxtest::DbParams p = kxtest::dbParams();
    const int sessions = int(BenchSize("KX_BENCH_SESSIONS", 50));
    const int statements = int(BenchSize("KX_BENCH_STATEMENTS", 1000));
    QStringList commands;
    QByteArray pgbenchScript;
    for (int i = 0; i < statements; ++i) {
        commands << QStringLiteral("select %1").arg(i);
        pgbenchScript += QByteArray("select ") + QByteArray::number(i) + ";\n";
    }
    const QString scriptFile = bench.temp.path() + QStringLiteral("/script.sql");
    {
        QFile f(scriptFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(pgbenchScript) < 0)
            return 1;
    }
    auto *w = qobject_cast<TfrmDBTest *>(OpenToolWindow(form, TToolWindow::DBTest, {}));
    kxtest::child<QSpinBox>(w, "txtSesCount")->setValue(sessions);
    kxtest::child<QSpinBox>(w, "spnTime")->setValue(0);
    kxtest::child<QCheckBox>(w, "chkError")->setChecked(false);
    std::printf("load test: %d sessions x %d statements vs pgbench -n -c %d -j 8 -t 1 -f; %d rounds\n", sessions,
                statements, sessions, rounds);

    std::vector<double> runs, floors;
    // The probe runs during pgbench too, so the floor shows how long this
    // machine keeps a bare event loop waiting under the same load.
    StepFigures steps;
    std::optional<EventLoopProbe> probe;
    for (int round = 0; round < rounds; ++round) {
        QProcess pgbench;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), p.superPassword);
        pgbench.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        probe.emplace();
        pgbench.start(QStringLiteral("pgbench"),
                      {QStringLiteral("-n"), QStringLiteral("-c"), QString::number(sessions), QStringLiteral("-j"),
                       QStringLiteral("8"), QStringLiteral("-t"), QStringLiteral("1"), QStringLiteral("-f"), scriptFile,
                       QStringLiteral("-h"), p.host, QStringLiteral("-p"), QString::number(p.port),
                       QStringLiteral("-U"), p.superUser, p.database});
        WaitIdleFor([&] { return pgbench.state() == QProcess::NotRunning; });
        const double floor = double(t.nsecsElapsed()) / 1e6;
        const double floorStep = probe->longestMs();
        if (pgbench.exitCode() != 0)
            std::fprintf(stderr, "pgbench: %s\n", pgbench.readAllStandardError().constData());

        setCommands(w, commands);
        kxtest::child<QPlainTextEdit>(w, "txtLog")->clear();
        t.restart();
        probe.emplace();
        w->actExecExecute();
        WaitIdleFor([&] {
            return kxtest::child<QPlainTextEdit>(w, "txtLog")->toPlainText().startsWith(
                QStringLiteral("負荷テストが完了しました。"));
        });
        const double run = double(t.nsecsElapsed()) / 1e6;
        const double longest = probe->longestMs();
        const double cpu = probe->longestCpuMs();
        probe.reset();
        runs.push_back(run);
        floors.push_back(floor);
        steps.add(longest, floorStep, cpu);
        std::printf("  round %d: load test %.0f ms, pgbench %.0f ms, longest event-loop step %.0f ms"
                    " (bare loop during pgbench %.0f ms)\n",
                    round + 1, run, floor, longest, floorStep);
        std::fflush(stdout);
    }
    std::printf("run: %.0f ms, pgbench %.0f ms, ratio %.2f (target 1.2)\n", median(runs), median(floors),
                median(runs) / median(floors));
    steps.print("load test (floor: a bare event loop under pgbench's same load)", 100);

    // Cancel during pg_sleep(60).
    TkxConnection counter;
    counter.Params().setValue(QStringLiteral("Server"), p.host);
    counter.Params().setValue(QStringLiteral("Port"), QString::number(p.port));
    counter.Params().setValue(QStringLiteral("Database"), p.database);
    counter.Params().setValue(QStringLiteral("User_Name"), p.superUser);
    counter.Params().setValue(QStringLiteral("Password"), p.superPassword);
    counter.Open();
    const auto left = [&] {
        return counter
            .ExecSQLScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%bench_loadtest_sleep%'"
                                          " AND pid <> pg_backend_pid()"))
            .toInt();
    };
    // 中止 during pg_sleep(60), until no session of the run is left on the
    // server.
    std::vector<double> cancelMs;
    for (int round = 0; round < rounds; ++round) {
        setCommands(w, {QStringLiteral("select pg_sleep(60) -- bench_loadtest_sleep")});
        kxtest::child<QPlainTextEdit>(w, "txtLog")->clear();
        w->actExecExecute();
        WaitIdleFor([&] { return left() == sessions; });
        QElapsedTimer t;
        t.start();
        w->btnCancelClick();
        WaitIdleFor([&] { return left() == 0; });
        cancelMs.push_back(double(t.nsecsElapsed()) / 1e6);
        WaitIdleFor([&] { return w->Progress().DoneCount == w->SessionsCreated(); });
    }
    std::printf("中止 during pg_sleep(60) on %d sessions: no session left after %.0f ms (median of %d, target 1000;"
                " rounds:",
                sessions, median(cancelMs), rounds);
    for (const double v : cancelMs)
        std::printf(" %.0f", v);
    std::printf(")\n");
    w->FrameWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EditorFinalize();
    return 0;
}
