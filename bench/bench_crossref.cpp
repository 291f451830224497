// Cross-reference page of a table on which 2,000 views and functions depend:
// the two trees at the default depth (3) filled by the frame, against psql
// running the same dependency and resolution statements (their recorded
// texts with the bound values written in) from a script file; alternating
// rounds, medians. Prints the statements per node (they follow the nodes,
// not the routines' arguments) and the ratio (target: at most 3).
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the objects are dropped at the end (KX_BENCH_KEEP=1 keeps them).
#include "browser/browsertestwindow.h"

#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "frames/fracross.h"
#include "support/child.h"
#include "support/loadwait.h"
#include "support/logonwindow.h"
#include "support/kxtestsupport.h"
#include "benchliteral.h"
#include "benchstats.h"
#include "benchsandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kViews = 1000;
constexpr int kFunctions = 1000;
const QString kSchema = QStringLiteral("bench_crossref");

// Counts the node itself plus all its descendants, so a root with two leaves gives 1 + 1 + 1 = 3
// and a childless node gives 1. The node is dereferenced at once and must not be null.
int countNodes(const TkxTreeNode *node)
{
    int n = 1;
    for (int i = 0; i < node->Count(); ++i)
        n += countNodes(node->Item(i));
    return n;
}

// One statement as the frame's hook reports it, kept by value so that the script can be written
// after the load is over.
struct Statement
{
    QString sql;
    QStringList names;
    QStringList values;
};

} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, whose constructor chooses the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    const kxtest::DbParams p = kxtest::dbParams();
    std::printf("creating a table with %d views and %d functions on it...\n", kViews, kFunctions);
    // The first arg call fills %1 and %2 in one pass, the next two fill %3 and %4; %s is left for
    // PostgreSQL's format(), which makes v1, v2 and so on. BEGIN ATOMIC bodies are parsed at
    // creation, which records their dependency on the table; a body given as a string would record
    // none and the functions would not appear as dependents. The leading DROP clears a schema kept
    // by an earlier run.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1; GRANT USAGE ON SCHEMA %1 TO %2;"
        "CREATE TABLE %1.t (a int, b text);"
        "DO $$ BEGIN FOR i IN 1..%3 LOOP "
        "EXECUTE format('CREATE VIEW %1.v%s AS SELECT a, b FROM %1.t', i); END LOOP; "
        "FOR i IN 1..%4 LOOP "
        "EXECUTE format('CREATE FUNCTION %1.f%s(x integer, y text, z numeric) RETURNS bigint "
        "BEGIN ATOMIC SELECT count(*) FROM %1.t; END', i); END LOOP; END $$;")
                            .arg(kSchema, p.user)
                            .arg(kViews)
                            .arg(kFunctions));

    BrowserTestWindow main;
    TfrmObject *conn = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("public"),
                                         p.user, p.password, clYellow);
    AppOption.CrossLevel = 3;
    TkxForm form(conn);
    form.SetObjType(otTable);
    auto *frame = new TfraCross(&form);
    const auto *references = kxtest::child<TkxTreeView>(frame, "lstTree1");
    const auto *referencedBy = kxtest::child<TkxTreeView>(frame, "lstTree2");

    std::vector<Statement> recorded;
    TfraCross::OnStatement = [&](const QString &sql, const QStringList &names, const QStringList &values) {
        recorded.push_back({sql, names, values});
    };
    // The frame's load, its end awaited with events running.
    const auto load = [frame] {
        frame->Load(kSchema, QStringLiteral("t"));
        // WaitForMoreEvents sleeps until something arrives instead of spinning, and the condition
        // is tested again after each wake-up because the event may have nothing to do with the
        // load.
        while (kxtest::LoadsRunning(frame))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    load();
    // The hook is removed before the timed rounds. Left in place, the five further loads would
    // append to the list and the statements per node would come out too high.
    TfraCross::OnStatement = nullptr;
    // Taken after the load has ended; the root of each tree is included.
    const int nodes = countNodes(references->TopItem(0)) + countNodes(referencedBy->TopItem(0));

    QTemporaryFile script;
    script.open();
    QString text;
    for (const Statement &s : recorded)
        text += literalStatement(s.sql, s.names, s.values);
    script.write(text.toUtf8());
    // psql opens the file by name in another process, so text still in this process's buffer would
    // be missing from its run.
    script.flush();

    // Each call starts a new psql, so process start and connecting are part of its time. Only user
    // and password are set here; host, port and database come from the inherited environment.
    auto runPsql = [&] {
        QProcess psql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGUSER"), p.user);
        env.insert(QStringLiteral("PGPASSWORD"), p.password);
        psql.setProcessEnvironment(env);
        // ON_ERROR_STOP turns a failing statement into a non-zero exit code; without it a broken
        // script would pass as a fast run. -X keeps a personal psqlrc out of the timing.
        psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-o"),
                                            QStringLiteral("/dev/null"), QStringLiteral("-f"), script.fileName()});
        // -1 lifts the default limit of 30 seconds.
        psql.waitForFinished(-1);
        if (psql.exitCode() != 0) {
            std::fprintf(stderr, "psql: %s\n", psql.readAllStandardError().constData());
            std::exit(1);
        }
    };

    std::vector<double> frameTimes;
    std::vector<double> psqlTimes;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        load();
        frameTimes.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        runPsql();
        psqlTimes.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double f = median(frameTimes);
    const double b = median(psqlTimes);
    std::printf("nodes: %d (referenced-by: %d), statements: %zu (%.2f per node)\n", nodes,
                countNodes(referencedBy->TopItem(0)), recorded.size(), double(recorded.size()) / nodes);
    std::printf("frame: %.1f ms, psql with the same statements: %.1f ms, ratio %.2f (target <= 3)\n", f, b, f / b);

    delete frame;
    // Any non-empty value keeps the schema, even 0.
    if (qEnvironmentVariableIsEmpty("KX_BENCH_KEEP"))
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(kSchema));
    return 0;
}
