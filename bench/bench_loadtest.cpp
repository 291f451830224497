// The load test on the test cluster, offscreen (source the output of
// scripts/pg-sandbox.sh). Pin the bench and the cluster to the same cores
// (start both under one `taskset -c`). Prints, against a floor measured in
// the same run, the two sides alternating which goes first:
// - 50 sessions at interval 0, each running a script of 1,000 short
//   statements, from 実行 to "負荷テストが完了しました。", against
//   `pgbench -n -c 50 -j 8 -t 1 -f` with the same script: 50 sessions each
//   logging on, running the 1,000 statements once over the simple protocol,
//   reading their results and logging off, timed from the process's start
//   to its end, so each side's time holds its logons (pgbench logs on once
//   more, before its clients, where the program asks its window's session
//   for the free connection slots: a few milliseconds). Both the wall time and
//   the processor time of the measured side's own process (user and system;
//   this process for the program, with the bench's event-loop probe ticking
//   every 10 ms, and the pgbench child for the floor); the server's processes
//   are on neither side. Targets: time at most 1.05, processor time at most
//   1.2 (medians of the per-round ratios). -j 8 is pgbench's best wall time
//   on two cores among 1, 2, 4, 8, 16, 25 and 50 threads (with fewer, its
//   threads get a small share of the processors beside 50 server
//   processes); KX_BENCH_PGBENCH_JOBS changes it;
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
#include <sys/resource.h>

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

// Processor time (user and system) in milliseconds of this process, or of
// its children that have ended and been waited for.
double cpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3)
           + (double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

void printRounds(const std::vector<double> &v, const char *format)
{
    std::printf(" (rounds:");
    for (const double x : v)
        std::printf(format, x);
    std::printf(")");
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
    const int jobs = int(BenchSize("KX_BENCH_PGBENCH_JOBS", 8));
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
    std::printf("load test: %d sessions x %d statements vs pgbench -n -c %d -j %d -t 1 -f; %d rounds\n", sessions,
                statements, sessions, jobs, rounds);

    std::vector<double> runs, floors, runCpus, floorCpus, ratios, cpuRatios;
    // The probe runs during pgbench too, so the floor shows how long this
    // machine keeps a bare event loop waiting under the same load.
    StepFigures steps;
    std::optional<EventLoopProbe> probe;
    for (int round = 0; round < rounds; ++round) {
        double floor = 0, floorCpu = 0, floorStep = 0;
        const auto runPgbench = [&] {
            QProcess pgbench;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PGPASSWORD"), p.superPassword);
            pgbench.setProcessEnvironment(env);
            const double cpu0 = cpuMs(RUSAGE_CHILDREN);
            QElapsedTimer t;
            t.start();
            probe.emplace();
            pgbench.start(QStringLiteral("pgbench"),
                          {QStringLiteral("-n"), QStringLiteral("-c"), QString::number(sessions), QStringLiteral("-j"),
                           QString::number(jobs), QStringLiteral("-t"), QStringLiteral("1"), QStringLiteral("-f"),
                           scriptFile, QStringLiteral("-h"), p.host, QStringLiteral("-p"), QString::number(p.port),
                           QStringLiteral("-U"), p.superUser, p.database});
            // Told by the process's end, not polled: a poll's wake-ups
            // would be this process's work, not pgbench's.
            QEventLoop ended;
            QObject::connect(&pgbench, &QProcess::finished, &ended, &QEventLoop::quit);
            QObject::connect(&pgbench, &QProcess::errorOccurred, &ended, &QEventLoop::quit);
            if (pgbench.state() != QProcess::NotRunning)
                ended.exec();
            floor = double(t.nsecsElapsed()) / 1e6;
            floorCpu = cpuMs(RUSAGE_CHILDREN) - cpu0;
            floorStep = probe->longestMs();
            probe.reset();
            if (pgbench.exitCode() != 0)
                std::fprintf(stderr, "pgbench: %s\n", pgbench.readAllStandardError().constData());
        };
        double run = 0, runCpu = 0, longest = 0, cpu = 0;
        const auto runProgram = [&] {
            setCommands(w, commands);
            QPlainTextEdit *log = kxtest::child<QPlainTextEdit>(w, "txtLog");
            log->clear();
            // Told by the log's change, not polled: a poll's wake-ups would
            // count as the program's processor time.
            QEventLoop completed;
            const auto done = [log] { return log->toPlainText().startsWith(QStringLiteral("負荷テストが完了しました。")); };
            QObject::connect(log, &QPlainTextEdit::textChanged, &completed, [&] {
                if (done())
                    completed.quit();
            });
            const double cpu0 = cpuMs(RUSAGE_SELF);
            QElapsedTimer t;
            t.start();
            probe.emplace();
            w->actExecExecute();
            if (!done())
                completed.exec();
            run = double(t.nsecsElapsed()) / 1e6;
            runCpu = cpuMs(RUSAGE_SELF) - cpu0;
            longest = probe->longestMs();
            cpu = probe->longestCpuMs();
            probe.reset();
            // The sessions' threads are gone before the next side starts.
            WaitIdleFor([&] { return w->Progress().DoneCount == w->SessionsCreated(); });
        };
        if (round % 2 == 0) {
            runPgbench();
            runProgram();
        } else {
            runProgram();
            runPgbench();
        }
        runs.push_back(run);
        floors.push_back(floor);
        runCpus.push_back(runCpu);
        floorCpus.push_back(floorCpu);
        ratios.push_back(run / floor);
        cpuRatios.push_back(runCpu / floorCpu);
        steps.add(longest, floorStep, cpu);
        std::printf("  round %d: load test %.0f ms (processor %.0f ms), pgbench %.0f ms (processor %.0f ms),"
                    " ratios %.2f and %.2f, longest event-loop step %.0f ms (bare loop during pgbench %.0f ms)\n",
                    round + 1, run, runCpu, floor, floorCpu, run / floor, runCpu / floorCpu, longest, floorStep);
        std::fflush(stdout);
    }
    std::printf("time: load test %.0f ms, pgbench %.0f ms, ratio %.2f", median(runs), median(floors), median(ratios));
    printRounds(ratios, " %.2f");
    std::printf(" (target 1.05)\n");
    std::printf("processor time: load test %.0f ms, pgbench %.0f ms, ratio %.2f", median(runCpus), median(floorCpus),
                median(cpuRatios));
    printRounds(cpuRatios, " %.2f");
    std::printf(" (target 1.2; the server's processes on neither side)\n");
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
