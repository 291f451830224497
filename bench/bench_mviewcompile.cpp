// Materialized view window on a 1,000,000-row materialized view with two
// indexes and three grants: REFRESH (the window's command) and a source-page
// Compile (DROP, CREATE, the indexes, the grants and the owner in one
// transaction), each against psql running the same statements from a file
// on the same cluster, psql's start-up (the same run of an empty file)
// subtracted; alternating rounds, medians. A 10 ms timer probes the event
// loop meanwhile and the longest step between its ticks is printed (target:
// at most 100 ms). Last, Escape during a REFRESH ends it with the view as it
// was. Prints the ratios (target: at most 1.1 each).
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the objects are dropped at the end (KX_BENCH_KEEP=1 keeps them).
#include "browser/browsertestwindow.h"

#include "browser/frmobject.h"
#include "controls/kxmemo.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/quoting.h"
#include "frames/framemo.h"
#include "relations/frmmview.h"
#include "relations/relationswindows.h"
#include "relations/viewdefinition.h"
#include "support/child.h"
#include "support/logonwindow.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"
#include "benchstats.h"
#include "eventloopprobe.h"
#include "benchsandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <libpq-fe.h>
#include <thread>
#include <vector>

namespace {

// The schema is dropped with CASCADE at the start and at the end of a run, so nothing worth
// keeping may live under this name.
const QString kSchema = QStringLiteral("bench_mview");
constexpr int kRows = 1000000;
// Three rounds make each median the middle value: one slow round does not move the result.
constexpr int kRounds = 3;

// Milliseconds psql takes to run the file holding `text`.
double runPsql(const QString &text)
{
    // The user and password go to psql through its environment. Host, port and database are not
    // passed here, so psql takes them from the environment this process inherited.
    const kxtest::DbParams p = kxtest::dbParams();
    QTemporaryFile file;
    file.open();
    file.write(text.toUtf8());
    // QTemporaryFile buffers its writes; without the flush psql could open the file and find its
    // end missing.
    file.flush();
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGUSER"), p.user);
    env.insert(QStringLiteral("PGPASSWORD"), p.password);
    psql.setProcessEnvironment(env);
    // Started only once the file is written, so the figure holds psql's start, its run and its
    // exit.
    QElapsedTimer timer;
    timer.start();
    // -X skips the user's psqlrc, which could change what is measured. Without ON_ERROR_STOP psql
    // would go on after a failed statement and still exit with 0, and a broken run would count as
    // a fast one.
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                        QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"), file.fileName()});
    // -1 waits without a limit; the default of 30 seconds could cut off a long compile.
    psql.waitForFinished(-1);
    if (psql.exitCode() != 0) {
        std::fprintf(stderr, "psql: %s\n", psql.readAllStandardError().constData());
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e6;
}

QString scalar(const QString &sql)
{
    return kxtest::superScalar(sql);
}

// Lets events run while the window's read or statement goes on.
void waitWhile(TfrmMView *w, bool (TfrmMView::*busy)() const)
{
    // The member pointer lets one wait serve DefineLoading, CommandRunning and Compiling. A wait
    // that fails ends the process through qFatal, so the objects then stay in the cluster until
    // the next run drops them.
    if (!kxtest::waitWhile(w, [busy](const TfrmMView &v) { return (v.*busy)(); }, 600000))
        qFatal("the window is still busy");
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    RegisterRelationsWindows();
    const kxtest::DbParams p = kxtest::dbParams();
    const QString user = QuoteName(p.user);
    std::printf("creating a materialized view of %d rows...\n", kRows);
    // The schema goes before the roles, because PostgreSQL refuses to drop a role that still holds
    // grants. SET ROLE makes the login user the owner of table and view, which REFRESH and DROP
    // require. The space in "g % 100" matters: "%100" would be read by arg() as a place marker. It
    // gives 100 groups of 10,000 rows each.
    kxtest::execAsSuper(
        QStringLiteral("SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE;"
                       "DROP ROLE IF EXISTS bench_mv_r1; DROP ROLE IF EXISTS bench_mv_r2; DROP ROLE IF EXISTS bench_mv_r3;"
                       "CREATE ROLE bench_mv_r1; CREATE ROLE bench_mv_r2; CREATE ROLE bench_mv_r3;"
                       "CREATE SCHEMA %1 AUTHORIZATION %2; SET ROLE %2;"
                       "CREATE TABLE %1.src (id int, grp int, note text);"
                       "INSERT INTO %1.src SELECT g, g % 100, md5(g::text) FROM generate_series(1, %3) g;"
                       "CREATE MATERIALIZED VIEW %1.mv AS SELECT id, grp, note FROM %1.src;"
                       "CREATE UNIQUE INDEX mv_id ON %1.mv (id); CREATE INDEX mv_grp ON %1.mv (grp);"
                       "GRANT SELECT ON %1.mv TO bench_mv_r1; GRANT SELECT ON %1.mv TO bench_mv_r2;"
                       "GRANT SELECT, DELETE ON %1.mv TO bench_mv_r3; RESET ROLE; ANALYZE %1.src;")
            .arg(kSchema, user)
            .arg(kRows));

    // A copy of the global options, put back before main returns.
    const TkxOption saved = AppOption;
    AppOption.ShowDDL = false;
    AppOption.UseLowerName = true;
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope(&presenter);
    BrowserTestWindow main;
    TfrmObject *conn = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("public"), p.user,
                                         p.password, clYellow);
    auto *w = new TfrmMView(conn, kSchema, QStringLiteral("mv"), omSource, 0);
    waitWhile(w, &TfrmMView::DefineLoading);
    // Read only after the definition has loaded, and kept for all rounds, so that each compile on
    // either side starts from the same text.
    const QStringList source = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
    const QString target = QuoteName(kSchema) + QStringLiteral(".") + QuoteName(QStringLiteral("mv"));
    const QString refresh = QStringLiteral("REFRESH MATERIALIZED VIEW ") + target + QStringLiteral(";\n");

    const double startup = [] {
        std::vector<double> t;
        for (int i = 0; i < 5; ++i)
            t.push_back(runPsql(QString()));
        return median(t);
    }();

    const auto reader = kxtest::openSuperConnection();
    std::vector<double> windowRefresh, psqlRefresh, windowCompile, psqlCompile;
    qint64 longestStep = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            // The probe lives only in this block: runPsql below blocks the event loop, and that
            // wait must not count as a step of the window.
            EventLoopProbe probe;
            // The answer is set before the command that will ask for it.
            presenter.answer(IDYES);
            QElapsedTimer timer;
            timer.start();
            w->actSendCommandExecute();
            waitWhile(w, &TfrmMView::CommandRunning);
            windowRefresh.push_back(timer.nsecsElapsed() / 1e6);
            longestStep = std::max(longestStep, probe.longest());
        }
        psqlRefresh.push_back(runPsql(refresh) - startup);

        // The same statements the window runs, in one transaction.
        const quint32 oid = scalar(QStringLiteral("SELECT %1::regclass::oid").arg(QuoteLiteral(target))).toUInt();
        // The oid is looked up anew in each round because each recreation of the view gives it
        // another one. The statements are collected before the DROP, which takes the indexes and
        // grants with it.
        const QStringList kept = viewdef::KeptThroughRecreate(reader.get(), oid, kSchema, target, true);
        // The semicolon after the source stands on its own line, so a "--" comment at the end of
        // the source cannot swallow it. If a statement fails, psql stops before COMMIT and the
        // server rolls the whole transaction back.
        const QString file = QStringLiteral("BEGIN;\nDROP MATERIALIZED VIEW ") + target + QStringLiteral("\n;\n")
                             + source.join(QLatin1Char('\n')) + QStringLiteral("\n;\n") + kept.join(QLatin1Char('\n'))
                             + QStringLiteral("\nCOMMIT;\n");
        {
            EventLoopProbe probe;
            // Done before the timer starts, so that filling the memo is not part of the compile
            // time.
            kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines(source);
            QElapsedTimer timer;
            timer.start();
            w->Compile();
            waitWhile(w, &TfrmMView::Compiling);
            windowCompile.push_back(timer.nsecsElapsed() / 1e6);
            longestStep = std::max(longestStep, probe.longest());
        }
        // The window reads the view again after the compile.
        waitWhile(w, &TfrmMView::DefineLoading);
        // psql drops the view the window has just made, so it has to wait for that reading to end;
        // the reading falls into neither timing.
        psqlCompile.push_back(runPsql(file) - startup);
    }
    // Taken now, since the Escape run below can add messages of its own.
    const QString lastMessage = presenter.messages.isEmpty() ? QString() : presenter.messages.last().text;

    // Escape during a REFRESH: the view keeps its rows though the table changed.
    kxtest::execAsSuper(QStringLiteral("DELETE FROM %1.src WHERE id <= 1000;").arg(kSchema));
    // Counts the view, not the table: it still holds 1,000,000 rows, while a REFRESH that ran
    // through would leave 999,000. An equal count afterwards therefore shows that the refresh did
    // not take effect.
    const QString before = scalar(QStringLiteral("SELECT count(*) FROM %1.mv").arg(kSchema));
    std::atomic<bool> seen = false;
    // Polls on a connection and thread of its own, since Escape has to arrive while the server is
    // at work. The LIKE pattern is anchored at the start, so the polling SELECT does not find
    // itself.
    std::thread watcher([&] {
        PGconn *c = PQconnectdb(kxtest::dbParams().superConnInfo().toUtf8().constData());
        while (!seen) {
            PGresult *r = PQexec(c, "SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'REFRESH MATERIALIZED%' "
                                    "AND state = 'active'");
            seen = PQntuples(r) == 1 && QByteArray(PQgetvalue(r, 0, 0)) != "0";
            PQclear(r);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        PQfinish(c);
        // Called from another thread, this only queues the lambda for the GUI thread and returns,
        // so the join below cannot deadlock on it. postEvent takes ownership of the event, hence
        // the new.
        QMetaObject::invokeMethod(qApp, [w] {
            QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        });
    });
    presenter.answer(IDYES);
    w->actSendCommandExecute();
    // Counted after the command has been started, so that its question is left out and only a
    // message about its end raises the number.
    const qsizetype asked = presenter.messages.size();
    watcher.join();
    // Turns the event loop again after the join, which lets a key press still in the queue reach
    // the window.
    waitWhile(w, &TfrmMView::CommandRunning);
    const QString escapeOutcome =
        presenter.messages.size() > asked
            ? QStringLiteral("REFRESH ended with: ") + presenter.messages.last().text.left(60)
            : QStringLiteral("REFRESH ended without a message");
    const QString after = scalar(QStringLiteral("SELECT count(*) FROM %1.mv").arg(kSchema));

    std::printf("psql start-up: %.1f ms (subtracted)\n", startup);
    // A ratio of medians, not a median of ratios; the psql side already has the start-up taken
    // off. 1,100 ms against 1,000 ms gives 1.100, just within the target.
    std::printf("REFRESH: window %.1f ms, psql %.1f ms, ratio %.3f (target <= 1.1)\n", median(windowRefresh),
                median(psqlRefresh), median(windowRefresh) / median(psqlRefresh));
    std::printf("source-page Compile: window %.1f ms, psql %.1f ms, ratio %.3f (target <= 1.1)\n",
                median(windowCompile), median(psqlCompile), median(windowCompile) / median(psqlCompile));
    std::printf("longest event-loop step while they ran: %lld ms (target <= 100)\n", (long long)longestStep);
    std::printf("last message of the window: %s\n", qUtf8Printable(lastMessage));
    std::printf("Escape: %s; rows before %s, after %s (%s)\n", qUtf8Printable(escapeOutcome), qUtf8Printable(before),
                qUtf8Printable(after), before == after ? "unchanged" : "CHANGED");
    w->SetModified(false);
    delete w->FrameWidget();
    AppOption = saved;
    // An empty KX_BENCH_KEEP counts as not set, while any other value, even 0, keeps the objects.
    // The schema again goes first, to free the roles of their grants.
    if (qEnvironmentVariableIsEmpty("KX_BENCH_KEEP"))
        kxtest::execAsSuper(QStringLiteral("SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE;"
                                           "DROP ROLE bench_mv_r1; DROP ROLE bench_mv_r2; DROP ROLE bench_mv_r3;")
                                .arg(kSchema));
    return 0;
}
