// Backup and restore windows on a database of 1,000,000 rows (ten tables of
// ten mixed columns, 100,000 rows each), custom format: the backup window's
// run of the whole database against pg_dump started from a shell with the
// same argument list, and the restore window's run of that archive into an
// empty database against pg_restore started the same way, each restore from
// an emptied target after a checkpoint; rounds alternate which side goes
// first, and the medians of the per-round ratios are printed (target: at
// most 1.05 each). The shared event-loop probe measures the longest step of
// each window run (target: at most 100 ms) beside its floor, the longest step
// of the same loop while it waits for the program started from a shell.
// KX_BENCH_ROWS sets the rows per table (default 100,000).
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the two databases are dropped at the end (KX_BENCH_KEEP=1 keeps them).
#include "browser/browsertestwindow.h"

#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "support/twinpresenter.h"
#include "core/kxsession.h"
#include "core/tooloptions.h"
#include "datamove/datamovewindows.h"
#include "datamove/dumparguments.h"
#include "datamove/fexp.h"
#include "datamove/fimp.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "support/logonwindow.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "benchstats.h"
#include "eventloopprobe.h"
#include "benchsandbox.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

const QString kSource = QStringLiteral("kx_bench_backup_src");
const QString kTarget = QStringLiteral("kx_bench_backup_dst");
constexpr int kTables = 10;
const int kRowsPerTable = int(BenchSize("KX_BENCH_ROWS", 100000));
constexpr int kRounds = 5;

std::unique_ptr<TkxConnection> superConnection(const QString &database)
{
    auto c = kxtest::openSuperConnection();
    c->Params().setValue(QStringLiteral("Database"), database);
    c->Close();
    c->Open();
    return c;
}

// Milliseconds of the program run from a shell with these arguments; the
// exit code in `exitCode` and the longest event-loop step while the loop
// waited for it in `floorStep`.
double runFromShell(const QString &program, const QStringList &arguments, int &exitCode, double &floorStep)
{
    QProcess shell;
    shell.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&shell, &QProcess::finished, &loop, &QEventLoop::quit);
    const EventLoopProbe probe;
    QElapsedTimer timer;
    timer.start();
    shell.start(QStringLiteral("/bin/sh"),
                QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\""), program} + arguments);
    if (!shell.waitForStarted(-1) || shell.state() != QProcess::NotRunning)
        loop.exec();
    floorStep = probe.longestMs();
    exitCode = shell.exitCode();
    if (exitCode != 0)
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), shell.readAllStandardError().constData());
    return timer.nsecsElapsed() / 1e6;
}

template <class T>
T *waitOpened(QWidget *window)
{
    auto *w = qobject_cast<T *>(window);
    while (w && w->Loading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return w;
}

// Milliseconds of one run of a window's Execute to the end of its program,
// and the longest event-loop step meanwhile.
double runWindow(TkxClientForm *window, double &longestStep, double &cpu)
{
    const EventLoopProbe probe;
    QElapsedTimer timer;
    timer.start();
    window->findChild<QAction *>(QStringLiteral("btnExec"))->trigger();
    while (window->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = timer.nsecsElapsed() / 1e6;
    longestStep = probe.longestMs();
    cpu = probe.longestCpuMs();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    const QString pgDump = kxdatamove::FindClientProgram(QStringLiteral("pg_dump"));
    const QString pgRestore = kxdatamove::FindClientProgram(QStringLiteral("pg_restore"));
    if (pgDump.isEmpty() || pgRestore.isEmpty()) {
        std::fprintf(stderr, "pg_dump and pg_restore are needed\n");
        return 2;
    }
    EditorInitialize();
    RegisterDatamoveWindows();
    const kxtest::DbParams p = kxtest::dbParams();

    std::printf("creating %d tables of %d rows...\n", kTables, kRowsPerTable);
    std::fflush(stdout);
    for (const QString &db : {kSource, kTarget})
        kxtest::execAsSuper(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(db));
    for (const QString &db : {kSource, kTarget})
        kxtest::execAsSuper(QStringLiteral("CREATE DATABASE %1").arg(db));
    {
        auto source = superConnection(kSource);
        source->ExecSQL(QStringLiteral("CREATE SCHEMA bench_bk"));
        for (int t = 0; t < kTables; ++t)
            source->ExecSQL(
                QStringLiteral("CREATE TABLE bench_bk.t%1 (id int PRIMARY KEY, a bigint, b numeric(12,2), c text,"
                               " d varchar(40), e date, f timestamptz, g boolean, h double precision, i uuid);"
                               "INSERT INTO bench_bk.t%1 SELECT n, n * 7, n / 3.0, md5(n::text), 'row ' || n,"
                               " date '2020-01-01' + n % 1000, timestamptz '2020-01-01' + n * interval '1 minute',"
                               " n % 2 = 0, n / 7.0, md5(n::text)::uuid FROM generate_series(1, %2) n;")
                    .arg(t)
                    .arg(kRowsPerTable));
        source->ExecSQL(QStringLiteral("ANALYZE"));
    }

    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("bench backup.dmp"));
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope(&presenter);
    BrowserTestWindow main;
    main.show();
    TfrmObject *source = kxtest::LogonWindow(p.host, QString::number(p.port), kSource, QStringLiteral("public"),
                                           p.superUser, p.superPassword, clYellow);
    TfrmObject *target = kxtest::LogonWindow(p.host, QString::number(p.port), kTarget, QStringLiteral("public"),
                                           p.superUser, p.superPassword, clAqua);
    if (!source || !target) {
        std::fprintf(stderr, "logon failed\n");
        return 1;
    }

    ExpOption = TExpOption();
    ExpOption.Format = 1;
    ExpOption.ExpFile = archive;
    ExpOption.LogFile.clear();
    ImpOption = TImpOption();
    ImpOption.Format = 0; // an archive file (1 is a directory)
    ImpOption.Mode = 0;
    ImpOption.ImpFile = archive;
    ImpOption.LogFile.clear();
    TToolWindowArgs whole;
    whole.Mode = 0;
    auto *backup = waitOpened<TfrmExp>(OpenToolWindow(source, TToolWindow::Export, whole));
    auto *restore = waitOpened<TfrmImp>(OpenToolWindow(target, TToolWindow::Import, {}));
    if (!backup || !restore) {
        std::fprintf(stderr, "the windows did not open\n");
        return 1;
    }
    const auto emptyTarget = [] { superConnection(kTarget)->ExecSQL(QStringLiteral("DROP SCHEMA IF EXISTS bench_bk CASCADE")); };

    std::vector<double> windowDump, shellDump, windowRestore, shellRestore, dumpRatios, restoreRatios;
    StepFigures backupSteps, restoreSteps;
    // Each job's window step and floor of the round, taken together once
    // both sides of the job have run, whichever went first.
    struct RoundSteps
    {
        double step = 0, floor = 0, cpu = 0;
    } backupRound, restoreRound;
    int failures = 0;
    const TDumpConnection from{p.host, QString::number(p.port), p.superUser, kSource};
    const TDumpConnection to{p.host, QString::number(p.port), p.superUser, kTarget};
    const QString shellArchive = dir.filePath(QStringLiteral("shell.dmp"));
    // Each side starts from the same server state: the target emptied and a checkpoint written.
    const auto settle = [&] {
        emptyTarget();
        kxtest::execAsSuper(QStringLiteral("CHECKPOINT"));
    };
    const auto windowBackup = [&] {
        QFile::remove(archive);
        presenter.messages.clear();
        presenter.answer(IDYES);
        windowDump.push_back(runWindow(backup, backupRound.step, backupRound.cpu));
        if (presenter.messages.value(1).text != QStringLiteral("バックアップを完了しました。")) {
            ++failures;
            for (const TkxMessageRequest &m : presenter.messages)
                std::fprintf(stderr, "backup window: %s\n", qPrintable(m.text));
        }
    };
    const auto shellBackup = [&] {
        // pg_dump with the argument list the window builds, to a file of its own.
        QStringList shellArgs = kxdatamove::DumpArguments(ExpOption, 0, {}, from, source->Session().DBVer());
        shellArgs[shellArgs.indexOf(archive)] = shellArchive;
        int code = 0;
        shellDump.push_back(runFromShell(pgDump, shellArgs, code, backupRound.floor));
        failures += code != 0;
    };
    const auto windowRestoreRun = [&] {
        settle();
        presenter.messages.clear();
        presenter.answer(IDYES);
        windowRestore.push_back(runWindow(restore, restoreRound.step, restoreRound.cpu));
        if (presenter.messages.value(1).text != QStringLiteral("インポートを完了しました。")) {
            ++failures;
            for (const TkxMessageRequest &m : presenter.messages)
                std::fprintf(stderr, "restore window: %s\n", qPrintable(m.text));
        }
    };
    const auto shellRestoreRun = [&] {
        settle();
        int code = 0;
        shellRestore.push_back(runFromShell(
            pgRestore, kxdatamove::RestoreArguments(ImpOption, 0, {}, to, target->Session().DBVer()), code, restoreRound.floor));
        failures += code != 0;
    };
    // The first backup makes the archive both restores read.
    windowBackup();
    windowDump.clear();
    for (int round = 0; round < kRounds; ++round) {
        // Rounds alternate which side goes first.
        if (round % 2 == 0) {
            windowBackup();
            shellBackup();
            windowRestoreRun();
            shellRestoreRun();
        } else {
            shellBackup();
            windowBackup();
            shellRestoreRun();
            windowRestoreRun();
        }
        backupSteps.add(backupRound.step, backupRound.floor, backupRound.cpu);
        restoreSteps.add(restoreRound.step, restoreRound.floor, restoreRound.cpu);
        dumpRatios.push_back(windowDump.back() / shellDump.back());
        restoreRatios.push_back(windowRestore.back() / shellRestore.back());
        std::printf("round %d: backup window %.0f ms, pg_dump %.0f ms (%.3f); restore window %.0f ms, "
                    "pg_restore %.0f ms (%.3f)\n",
                    round + 1, windowDump.back(), shellDump.back(), dumpRatios.back(), windowRestore.back(),
                    shellRestore.back(), restoreRatios.back());
    }
    std::printf("(medians of %d rounds; the machine may be loaded by others: the ratios count, not the times)\n",
                kRounds);
    std::printf("backup:  window %.0f ms, pg_dump alone %.0f ms, median ratio %.3f (target <= 1.05)\n",
                median(windowDump), median(shellDump), median(dumpRatios));
    std::printf("restore: window %.0f ms, pg_restore alone %.0f ms, median ratio %.3f (target <= 1.05)\n",
                median(windowRestore), median(shellRestore), median(restoreRatios));
    backupSteps.print("backup window (floor: the loop waiting for pg_dump)", 100);
    restoreSteps.print("restore window (floor: the loop waiting for pg_restore)", 100);
    if (failures)
        std::printf("%d runs did not end as they should (see the windows' logs)\n", failures);

    // WITH (FORCE): the windows' connections are still open.
    if (qEnvironmentVariableIntValue("KX_BENCH_KEEP") == 0)
        for (const QString &db : {kSource, kTarget})
            kxtest::execAsSuper(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db));
    return failures ? 1 : 0;
}
