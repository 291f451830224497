// The COPY loader on a table of 4,000,000 rows (KX_BENCH_ROWS): the window's
// unload of the table into a server file and its load of that file back into
// an emptied copy, each from 実行 to the end of its execution dialog, against
// psql sending the same statements. The shared event-loop probe measures the
// longest step of each window run (target: at most 100 ms) beside its floor,
// the loop's longest step while it waits for the psql run. Medians of 5
// rounds (the first argument changes the rounds).
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the server must be able to write the bench's temporary folder.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "benchpsql.h"
#include "benchstats.h"
#include "eventloopprobe.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "controls/frmddlexec.h"
#include "support/twinpresenter.h"
#include "core/tooloptions.h"
#include "datamove/datamovewindows.h"
#include "datamove/floader.h"
#include "editor/editorutils.h"
#include "support/logonwindow.h"
#include "support/kxtestsupport.h"
#include "benchsandbox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Searches the whole widget tree by type and object name. A missing name ends the process through
// qFatal, so callers use the result without a null check.
template <class T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no %s", name);
    return c;
}

// One window run from 実行 to its end: its milliseconds and longest step.
double runWindow(TfrmLoader *w, double &step, double &cpu)
{
    const EventLoopProbe probe;
    QElapsedTimer timer;
    timer.start();
    // The clock is read as soon as trigger() returns, so the figure is right only while the
    // action's handler runs the statements to their end before returning.
    child<QAction>(w, "btnExec")->trigger();
    const double ms = timer.nsecsElapsed() / 1e6;
    step = probe.longestMs();
    cpu = probe.longestCpuMs();
    // Checked after the time is taken; a failed run ends the bench instead of entering the
    // medians.
    if (TfrmDDLExec::ErrorCount() != 0)
        qFatal("the loader's statements failed");
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Leaves before any statement is sent, as the setup below drops and recreates a schema.
    if (!sandboxSet())
        return 2;
    // atoi yields 0 for text that is no number, and max raises that to one round.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const long long rows = BenchSize("KX_BENCH_ROWS", 4000000);
    EditorInitialize();
    RegisterDatamoveWindows();
    const kxtest::DbParams p = kxtest::dbParams();

    std::printf("loader: %lld rows unloaded to a server file and loaded back, %d rounds\n", rows, rounds);
    std::fflush(stdout);
    // The leading DROP clears a schema kept by an earlier run. Row 1 holds amount 0.14 (1 / 7.0
    // rounded to two places), and the days cycle through 1000 dates from 2020-01-01.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS bench_ld CASCADE; CREATE SCHEMA bench_ld;"
                                       "CREATE TABLE bench_ld.src (id int, amount numeric(10,2), name text, day date);"
                                       "INSERT INTO bench_ld.src SELECT g, g / 7.0, md5(g::text), date '2020-01-01' + g % 1000"
                                       " FROM generate_series(1, %1) g;"
                                       "CREATE TABLE bench_ld.dst (LIKE bench_ld.src);")
                            .arg(rows));

    QTemporaryDir dir;
    // A QTemporaryDir starts out open to its owner alone, while the server may run under another
    // account and has to create the data file here.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope(&presenter);
    const kxtest::AutoCloseDialogs closer(presenter);
    BrowserTestWindow main;
    main.show();
    TfrmObject *form = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("public"),
                                         p.superUser, p.superPassword, clYellow);
    if (!form)
        return 1;
    LoadOption = TLoadOption();
    TToolWindowArgs args;
    args.SchemaText = QStringLiteral("bench_ld\r\n");
    args.NameText = QStringLiteral("src\r\n");
    auto *w = qobject_cast<TfrmLoader *>(OpenToolWindow(form, TToolWindow::Loader, args));
    if (!w)
        return 1;
    // Events are pumped while waiting, so the window's own work can go on; its controls are filled
    // in only once it is idle.
    while (w->Busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    child<QLineEdit>(w, "txtSaveDir")->setText(dir.path() + QLatin1Char('/'));
    auto *pages = child<QTabWidget>(w, "pagLoader");
    const auto unloadPage = [&] { pages->setCurrentWidget(child<QWidget>(w, "tabUnload")); };
    const auto loadPage = [&] { pages->setCurrentWidget(child<QWidget>(w, "tabLoad")); };
    unloadPage();
    const QStringList unload = w->UnloadStatements();
    // Has to be the name the unload statements write: the rounds delete this path, and the load
    // page reads it.
    const QString file = dir.filePath(QStringLiteral("bench_ld.src.dat"));
    loadPage();
    child<QLineEdit>(w, "txtDataFile")->setText(file);
    child<QComboBox>(w, "cmbSchemaFrom")->setCurrentText(QStringLiteral("bench_ld"));
    child<QComboBox>(w, "cmbTableFrom")->setCurrentText(QStringLiteral("dst"));
    // After the table is chosen the statements can still be empty, so being idle is not enough to
    // read them.
    while (w->Busy() || w->LoadStatements().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QStringList load = w->LoadStatements();
    // Being set is enough here: KX_BENCH_VERBOSE=0 prints the statements too.
    if (qEnvironmentVariableIsSet("KX_BENCH_VERBOSE"))
        std::printf("%s\n%s\n", qPrintable(unload.join(QLatin1Char('\n'))), qPrintable(load.join(QLatin1Char('\n'))));
    const auto script = [](const QStringList &lines) {
        // Parented to the application, so the file outlives this lambda and is removed when the
        // application object goes. The flush matters because psql opens the file by name from
        // another process.
        auto *f = new QTemporaryFile(qApp);
        f->open();
        f->write((lines.join(QLatin1Char('\n')) + QStringLiteral(";\n")).toUtf8());
        f->flush();
        return f->fileName();
    };
    const QString unloadScript = script(unload);
    // The window's load has just filled dst when this script runs. Without the TRUNCATE the rows
    // would be there twice, and the count after the rounds would not match.
    const QString loadScript = script(QStringList{QStringLiteral("TRUNCATE bench_ld.dst;")} + load);

    std::vector<double> unloadMs, unloadPsql, loadMs, loadPsql;
    StepFigures unloadSteps, loadSteps;
    for (int round = 0; round < rounds; ++round) {
        double step = 0, floor = 0, cpu = 0;
        QFile::remove(file);
        unloadPage();
        // The answer is queued before the run because runWindow does not return until the run is
        // over.
        presenter.answer(IDYES);
        unloadMs.push_back(runWindow(w, step, cpu));
        // psql then writes a new file as the window did, and that second file is the one both
        // loads of this round read.
        QFile::remove(file);
        unloadPsql.push_back(psqlMs({QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"),
                                     unloadScript}, &floor));
        // The load below reuses step, floor and cpu, so the unload's figures are stored before
        // they are overwritten.
        unloadSteps.add(step, floor, cpu);
        std::printf("  round %d: unload window %.0f ms (step %.0f), psql %.0f ms (floor %.0f)\n", round + 1,
                    unloadMs.back(), step, unloadPsql.back(), floor);

        kxtest::execAsSuper(QStringLiteral("TRUNCATE bench_ld.dst"));
        loadPage();
        presenter.answer(IDYES);
        loadMs.push_back(runWindow(w, step, cpu));
        loadPsql.push_back(psqlMs({QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"),
                                   loadScript}, &floor));
        loadSteps.add(step, floor, cpu);
        std::printf("  round %d: load window %.0f ms (step %.0f), psql %.0f ms (floor %.0f)\n", round + 1,
                    loadMs.back(), step, loadPsql.back(), floor);
        std::fflush(stdout);
    }
    // At this point dst holds the last round's psql load, so the count covers that load and not
    // the window's. A mismatch is reported, but the timings are still printed.
    if (kxtest::superScalar(QStringLiteral("SELECT count(*) FROM bench_ld.dst")).toLongLong() != rows)
        std::printf("the loaded table does not hold the rows\n");
    std::printf("unload: window %.0f ms, psql %.0f ms; load: window %.0f ms, psql %.0f ms\n", median(unloadMs),
                median(unloadPsql), median(loadMs), median(loadPsql));
    unloadSteps.print("loader, unload (floor: the loop waiting for psql)", 100);
    loadSteps.print("loader, load (floor: the loop waiting for psql)", 100);
    // An unset or non-numeric value reads as 0 and drops the schema; KX_BENCH_KEEP=1 leaves it
    // until the next run's setup.
    if (qEnvironmentVariableIntValue("KX_BENCH_KEEP") == 0)
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA bench_ld CASCADE"));
    return 0;
}
