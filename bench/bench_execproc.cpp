// The stored-program execution window over a large result on the test
// cluster (source the output of scripts/pg-sandbox.sh), offscreen. A function
// returning 1,000,000 rows is run from the window up to its output written,
// against psql running the same SELECT with its output to a file (target: at
// most 2); meanwhile a 10 ms timer measures the longest event-loop step
// (target: under 100 ms). Medians of the rounds. Argument: rounds (default 3);
// KX_BENCH_ROWS sets the row count.
#include "benchstats.h"
#include "support/child.h"
#include "support/logonwindow.h"
#include "support/kxtestsupport.h"

#include "browser/browsertestwindow.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "controls/kxmemo.h"
#include "support/twinpresenter.h"
#include "editor/editorutils.h"
#include "sqlwindow/frmexecproc.h"
#include "sqlwindow/sqlwindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const long rows = qEnvironmentVariableIsSet("KX_BENCH_ROWS") ? qEnvironmentVariable("KX_BENCH_ROWS").toLong() : 1000000;
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "test cluster not configured\n");
        return 1;
    }
    EditorInitialize();
    RegisterSqlWindowWindows();
    const kxtest::DbParams p = kxtest::dbParams();
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS bench_execproc CASCADE; CREATE SCHEMA bench_execproc;"
                                       "CREATE FUNCTION bench_execproc.srf(n integer) RETURNS SETOF integer"
                                       " LANGUAGE sql AS 'SELECT generate_series(1, n)';"
                                       "GRANT USAGE ON SCHEMA bench_execproc TO %1;")
                            .arg(p.user));
    kxtest::TempSettings settings;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    auto main = std::make_unique<BrowserTestWindow>();
    main->show();
    TfrmObject *form = kxtest::LogonWindow(p.host, QString::number(p.port), p.database,
                                         QStringLiteral("bench_execproc"), p.user, p.password, clYellow);
    TToolWindowArgs args;
    args.Schema = QStringLiteral("bench_execproc");
    args.ObjectName = QStringLiteral("srf");
    args.ObjectType = 52;
    args.OID = kxtest::superScalar(QStringLiteral("SELECT 'bench_execproc.srf(integer)'::regprocedure::oid")).toLongLong();
    auto *w = qobject_cast<TfrmExecProc *>(OpenToolWindow(form, TToolWindow::ExecProc, args));
    // The window reads the program's arguments after it opens.
    while (w->Loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    w->SetArgValue(1, -1, QString::number(rows));

    QTemporaryDir dir;
    const QString sql = QStringLiteral("SELECT * FROM bench_execproc.srf(%1)").arg(rows);
    std::vector<double> window, psql, gaps;
    for (int r = 0; r < rounds; ++r) {
        // The window, with a 10 ms timer probing the event loop.
        QElapsedTimer clock, tick;
        double gap = 0;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            gap = std::max(gap, double(tick.nsecsElapsed()) / 1e6);
            tick.restart();
        });
        probe.start();
        tick.start();
        QEventLoop ran;
        const auto ended = QObject::connect(w, &TfrmExecProc::RunEnded, &ran, &QEventLoop::quit);
        clock.start();
        // The run's call is sent and its rows read without a local wait; its
        // end is the output written.
        w->btnExecClick();
        if (w->Running())
            ran.exec();
        QObject::disconnect(ended);
        window.push_back(double(clock.nsecsElapsed()) / 1e6);
        gap = std::max(gap, double(tick.nsecsElapsed()) / 1e6);
        probe.stop();
        gaps.push_back(gap);
        if (kxtest::child<TkxMemo>(w, QStringLiteral("txtOutput"))->Lines()->Count() < 2)
            std::fprintf(stderr, "no output\n");

        // psql, its output to a file.
        QProcess psqlRun;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGHOST"), p.host);
        env.insert(QStringLiteral("PGPORT"), QString::number(p.port));
        env.insert(QStringLiteral("PGDATABASE"), p.database);
        env.insert(QStringLiteral("PGUSER"), p.user);
        env.insert(QStringLiteral("PGPASSWORD"), p.password);
        psqlRun.setProcessEnvironment(env);
        clock.restart();
        psqlRun.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                                               QStringLiteral("-t"), QStringLiteral("-c"), sql, QStringLiteral("-o"),
                                               dir.filePath(QStringLiteral("out.txt"))});
        psqlRun.waitForFinished(-1);
        psql.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("rows %ld, rounds %d\n", rows, rounds);
    std::printf("window run to output: %.0f ms, psql to a file: %.0f ms, ratio %.2f (target <= 2)\n", median(window),
                median(psql), median(window) / std::max(1.0, median(psql)));
    std::printf("longest event-loop step: %.0f ms (target < 100)\n", median(gaps));
    main.reset();
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS bench_execproc CASCADE;"));
    return 0;
}
