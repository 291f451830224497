// The privilege window over 10,000 selected tables and 2,000 functions
// (activation to filled lists), the stored-object page of a tablespace that
// holds 100,000 relations, and the move of all tables of a 1 GB tablespace,
// each against psql running the same statements from a file on the same
// cluster, psql's start-up (an empty file) subtracted; medians of alternating
// rounds. A 10 ms timer probes the event loop meanwhile and the longest step
// between its ticks is printed (target: at most 100 ms). Prints the ratios
// (targets: 1.5, 1.5 and 1.05).
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set) as
// a user who may hand the tablespace folders to the server's user, with some
// GB of disk free (smaller sizes through KX_BENCH_RELATIONS and
// KX_BENCH_MOVE_ROWS; more rounds on a busy machine through KX_BENCH_ROUNDS);
// the objects are dropped at the end.
#include "analysis/analysistestlist.h"
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/objectlistview.h"
#include "controls/kxlistview.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/memoqueries.h"
#include "objects/frmgrant.h"
#include "objects/frmmovetbs.h"
#include "objects/frmtbs.h"
#include "objects/grantstatements.h"
#include "objects/objectswindows.h"
#include "objects/tablespacestatements.h"
#include "support/child.h"
#include "support/logonwindow.h"
#include "support/kxtestsupport.h"
#include "benchstats.h"
#include "eventloopprobe.h"
#include "benchsandbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The names go into the SQL both bare, as in CREATE SCHEMA %1, and between quotes, as in nspname =
// '%1'. The server folds bare names to lower case, so a capital letter here would make the quoted
// comparisons miss the schema.
const QString kSchema = QStringLiteral("bench_priv");
const QString kSpaceA = QStringLiteral("bench_priv_a");
const QString kSpaceB = QStringLiteral("bench_priv_b");
const QString kSpaceMany = QStringLiteral("bench_priv_many");
// Keep this a multiple of 1,000: the loop that creates the tables works in full batches and does
// not cut the last one, so 10,500 would give 11,000 tables.
constexpr int kTables = 10000;
constexpr int kFunctions = 2000;

// The sizes that take disk: KX_BENCH_RELATIONS relations in the tablespace
// (100,000) and KX_BENCH_MOVE_ROWS rows of three bigints to move (20,000,000,
// about 1 GB; the move needs that twice over and its WAL besides).
int envNumber(const char *name, int fallback)
{
    // An unset variable or one that holds no number clears ok. Zero and negative values fall back
    // too, so no part of the run can be switched off with 0.
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Milliseconds psql takes to run the file holding `text`, as the superuser.
double runPsql(const QString &text)
{
    // Only the user and the password are set for psql. Host, port and database come from the
    // inherited environment, which has to name the database of dbParams(), or the two sides would
    // measure different objects.
    const kxtest::DbParams p = kxtest::dbParams();
    QTemporaryFile file;
    // The file gets its name on opening, and it is deleted when this function returns, after psql
    // has ended.
    file.open();
    file.write(text.toUtf8());
    // psql opens the file by name in its own process. Text still in Qt's buffer would be lost to
    // it and the script would be cut short.
    file.flush();
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGUSER"), p.superUser);
    env.insert(QStringLiteral("PGPASSWORD"), p.superPassword);
    psql.setProcessEnvironment(env);
    // Started after the file is written, so the figure holds the process alone: start, log-on,
    // statements and exit.
    QElapsedTimer timer;
    timer.start();
    // -X keeps a personal psqlrc out of the timing, and -o throws the rows away after psql has
    // fetched and formatted them. Without ON_ERROR_STOP a failing statement in the file would
    // still end with exit code 0 and count as a fast run.
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-o"),
                                        QStringLiteral("/dev/null"), QStringLiteral("-v"),
                                        QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"), file.fileName()});
    // -1 waits without limit; the default of 30 seconds could give up in the middle of the large
    // move.
    psql.waitForFinished(-1);
    if (psql.exitCode() != 0) {
        std::fprintf(stderr, "psql: %s\n", psql.readAllStandardError().constData());
        // Leaves the whole benchmark without the dropAll at the end of main; the dropAll near its
        // start clears the remains on the next run.
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e6;
}

// A statement with its :NAME parameters written in as literals.
QString inlined(QString sql, const QList<QPair<QString, QString>> &values)
{
    // Plain text replacement, one name after the other: no name may be the beginning of another
    // one, and a value already written in is searched again for the names that follow. With
    // DB_NAME = kx, every :DB_NAME becomes 'kx'.
    for (const auto &[name, value] : values)
        sql.replace(QLatin1Char(':') + name, QuoteLiteral(value));
    return sql + QStringLiteral(";\n");
}

// Each pass drops at most 1,000 tables in a transaction of its own, until the count is 0. With the
// default sizes that is 110,001 tables in 111 passes. When the schema does not exist the count is
// 0 at once, so this can run on a fresh cluster.
void dropAll()
{
    // A schema of 100,000 tables is more than one transaction can lock.
    while (kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                              "c.relnamespace WHERE n.nspname = '%1' AND c.relkind = 'r'")
                                   .arg(kSchema))
           != QLatin1String("0"))
        kxtest::execAsSuper(QStringLiteral("DO $$ DECLARE r record; BEGIN FOR r IN SELECT c.oid::regclass AS t FROM "
                                           "pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname "
                                           "= '%1' AND c.relkind = 'r' LIMIT 1000 LOOP EXECUTE 'DROP TABLE ' || r.t; "
                                           "END LOOP; END $$")
                                .arg(kSchema));
    // What is left in the schema by now, such as the functions, goes with CASCADE. The message
    // level keeps the notices about it quiet.
    kxtest::execAsSuper(QStringLiteral("SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE;").arg(kSchema));
    // Last, because the server refuses to drop a tablespace that still holds relations. One call
    // for each, since DROP TABLESPACE cannot run inside a transaction block, which several
    // statements sent together would form.
    for (const QString &space : {kSpaceA, kSpaceB, kSpaceMany})
        kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(space));
}

// `floor` is psql's median less its start-up time. For a very short script it can come out at zero
// or below, and then 0.00 is printed in place of a ratio. A window of 900 ms over a floor of 600
// ms prints 1.50.
void ratio(const char *what, double window, double floor, qint64 longest)
{
    std::printf("%-34s window %9.1f ms  psql %9.1f ms  ratio %.2f  longest step %lld ms\n", what, window, floor,
                floor > 0 ? window / floor : 0.0, static_cast<long long>(longest));
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QApplication, which picks its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    RegisterObjectsWindows();
    const kxtest::DbParams p = kxtest::dbParams();
    // The folders are removed when main returns, so the tablespaces in them must be dropped before
    // that. The server accepts a folder as a location only if its own user owns it, hence the
    // hand-over below.
    QTemporaryDir dirA, dirB, dirMany;
    for (const QTemporaryDir *dir : {&dirA, &dirB, &dirMany})
        if (!kxtest::giveFolderToServer(dir->path())) {
            std::fprintf(stderr, "cannot hand %s to the server\n", qPrintable(dir->path()));
            return 2;
        }
    // Objects left by a run that broke off would make the CREATE statements below fail.
    dropAll();
    const int kRounds = envNumber("KX_BENCH_ROUNDS", 3);
    const int kRelations = envNumber("KX_BENCH_RELATIONS", 100000);
    const int moveRows = envNumber("KX_BENCH_MOVE_ROWS", 20000000);
    std::printf("creating %d tables, %d functions, %d relations and a table of %d rows...\n", kTables, kFunctions,
                kRelations, moveRows);
    kxtest::execAsSuper(QStringLiteral("CREATE SCHEMA %1").arg(kSchema));
    // The three tablespaces are created in separate calls because CREATE TABLESPACE, too, is
    // refused inside a transaction block.
    kxtest::execAsSuper(QStringLiteral("CREATE TABLESPACE %1 LOCATION %2").arg(kSpaceA, QuoteLiteral(dirA.path())));
    kxtest::execAsSuper(QStringLiteral("CREATE TABLESPACE %1 LOCATION %2").arg(kSpaceB, QuoteLiteral(dirB.path())));
    kxtest::execAsSuper(QStringLiteral("CREATE TABLESPACE %1 LOCATION %2").arg(kSpaceMany, QuoteLiteral(dirMany.path())));
    // QString::arg fills %1 to %3, and the server's format() fills %s. The GRANT turns the null
    // relacl into a list of two entries, the owner's and PUBLIC's, so the privilege statement
    // returns two rows for a table.
    for (int from = 1; from <= kTables; from += 1000)
        kxtest::execAsSuper(QStringLiteral("DO $$ BEGIN FOR i IN %1..%2 LOOP EXECUTE format('CREATE TABLE %3.t%s (a int); "
                                           "GRANT SELECT ON %3.t%s TO PUBLIC', i, i); END LOOP; END $$")
                                .arg(from)
                                .arg(from + 999)
                                .arg(kSchema));
    // No GRANT here: proacl stays null, and the outer join in the privilege statement still
    // returns one row for each function.
    kxtest::execAsSuper(QStringLiteral("DO $$ BEGIN FOR i IN 1..%1 LOOP EXECUTE format('CREATE FUNCTION %2.f%s(x int) "
                                       "RETURNS int LANGUAGE sql AS ''SELECT 1''', i); END LOOP; END $$")
                            .arg(kFunctions)
                            .arg(kSchema));
    // The last batch is cut to the requested number: 2,500 relations are made as 1 to 1000, 1001
    // to 2000 and 2001 to 2500. The prefix m keeps them out of the selection made below.
    for (int from = 1; from <= kRelations; from += 1000)
        kxtest::execAsSuper(QStringLiteral("DO $$ BEGIN FOR i IN %1..%2 LOOP EXECUTE format('CREATE TABLE %3.m%s (a int) "
                                           "TABLESPACE %4', i); END LOOP; END $$")
                                .arg(from)
                                .arg(std::min(from + 999, kRelations))
                                .arg(kSchema, kSpaceMany));
    // The only table put into the first tablespace, so moving all tables of that space moves just
    // this one.
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE %1.big (a bigint, b bigint, c bigint) TABLESPACE %2;"
                                       "INSERT INTO %1.big SELECT g, g, g FROM generate_series(1, %3) g;")
                            .arg(kSchema, kSpaceA)
                            .arg(moveRows));
    std::printf("table to move: %s\n", qPrintable(kxtest::superScalar(
                                        QStringLiteral("SELECT pg_size_pretty(pg_table_size('%1.big'))").arg(kSchema))));

    // A copy of the options, put back once the windows are closed.
    const TkxOption saved = AppOption;
    AppOption.ShowDDL = false;
    AppOption.UseLowerName = true;
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope(&presenter);
    BrowserTestWindow main;
    main.show();
    TfrmObject *conn = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, kSchema, p.superUser,
                                         p.superPassword, clYellow);
    kxtest::showSchemaObjects(conn, kSchema);
    TkxListView *list = kxtest::objectList(conn);
    // The selection has to hold just the t tables and the f functions. The image index tells the
    // object type; the first letter leaves out the m tables and big, which are tables as well.
    list->clearSelection();
    int selected = 0;
    for (int row = 0; row < list->ItemCount(); ++row) {
        const QString name = list->Caption(row);
        if ((name.startsWith(QLatin1Char('t')) && list->ImageIndex(row) == otTable)
            || (name.startsWith(QLatin1Char('f')) && list->ImageIndex(row) == otFunction)) {
            list->setItemSelected(row, true);
            ++selected;
        }
    }
    std::printf("selected %d objects\n", selected);

    // The median of five runs of an empty file, taken once before the rounds and subtracted from
    // each later psql time: a run of 640 ms with a start-up of 40 ms counts as 600 ms.
    const double startup = [] {
        std::vector<double> t;
        for (int i = 0; i < 5; ++i)
            t.push_back(runPsql(QString()));
        return median(t);
    }();

    // The ACL statements the window runs, with the same arrays.
    auto *grant = new TfrmGrant(conn);
    // `schemas` and `names` run in parallel: the statement unnests them side by side, so entry n
    // of both must belong to the same table. Functions go by oid, since a name alone does not
    // identify an overloaded one.
    QStringList schemas, names, oids;
    for (const TGrantObject &o : grant->Objects()) {
        // Everything that is not a function is taken for a relation, which holds because only
        // tables and functions were selected.
        if (o.Code == otFunction)
            oids << QString::number(o.Oid);
        else {
            schemas << o.Schema;
            names << o.Name;
        }
    }
    // WITH ORDINALITY numbers the objects so that the rows come back in the order of the arrays.
    // The outer joins keep an object whose privilege list is null.
    const QString aclFile =
        QStringLiteral("SELECT s.ord, ro.rolname, x.relacl IS NULL, a.item::text FROM unnest(CAST(%1 AS text[]), "
                       "CAST(%2 AS text[])) WITH ORDINALITY AS s(nsp, nam, ord) JOIN pg_namespace na ON na.nspname = "
                       "s.nsp JOIN pg_class x ON x.relnamespace = na.oid AND x.relname = s.nam AND x.relkind IN "
                       "('r', 'v', 'm', 'p', 'f') LEFT JOIN pg_roles ro ON ro.oid = x.relowner LEFT JOIN LATERAL "
                       "unnest(x.relacl) AS a(item) ON true ORDER BY s.ord;\n")
            .arg(QuoteLiteral(TextArrayLiteral(schemas)), QuoteLiteral(TextArrayLiteral(names)))
        + QStringLiteral("SELECT s.ord, ro.rolname, x.proacl IS NULL, a.item::text, "
                         "pg_get_function_identity_arguments(x.oid) FROM unnest(CAST(%1 AS oid[])) WITH ORDINALITY "
                         "AS s(id, ord) JOIN pg_proc x ON x.oid = s.id LEFT JOIN pg_roles ro ON ro.oid = x.proowner "
                         "LEFT JOIN LATERAL unnest(x.proacl) AS a(item) ON true ORDER BY s.ord;\n")
              .arg(QuoteLiteral(QLatin1Char('{') + oids.join(QLatin1Char(',')) + QLatin1Char('}')));
    std::vector<double> windowAcl, psqlAcl;
    qint64 longestAcl = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            // A fresh probe for each round, gone before psql starts: runPsql blocks this thread
            // without turning the event loop, and that wait is not the window's.
            EventLoopProbe probe;
            QElapsedTimer timer;
            timer.start();
            // The clock stops when this call returns, with no turn of the event loop after it, so
            // the lists have to be full by then for the figure to hold.
            grant->FormActivate();
            windowAcl.push_back(timer.nsecsElapsed() / 1e6);
            longestAcl = std::max(longestAcl, probe.longest());
        }
        psqlAcl.push_back(runPsql(aclFile) - startup);
    }
    std::printf("privilege list rows: %d\n", kxtest::child<TkxListView>(grant, "lstGrant")->ItemCount());

    // The stored-object page of the tablespace holding 100,000 relations.
    auto *many = new TfrmTBS(conn, kSpaceMany, omDefine);
    // The program's own statement with its parameters written in, so that a change to it reaches
    // both sides of the comparison.
    const QString contentsFile = inlined(TablespaceContentsSQL(), {{QStringLiteral("DB_NAME"), p.database},
                                                                   {QStringLiteral("TBL_SPACE"), kSpaceMany}});
    std::vector<double> windowContents, windowTotal, psqlContents;
    qint64 longestContents = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            EventLoopProbe probe;
            QElapsedTimer timer;
            timer.start();
            // The label for the total size has to be empty when this returns. A text left from the
            // round before would end the wait below at once and make the second figure too small.
            many->LoadObject();
            windowContents.push_back(timer.nsecsElapsed() / 1e6);
            // The tablespace's total size follows the list.
            while (kxtest::child<QLabel>(many, "lblAllUseSize")->text().isEmpty())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            windowTotal.push_back(timer.nsecsElapsed() / 1e6);
            // Covers the list and the wait for the total size together; both result lines for
            // stored objects print this one value.
            longestContents = std::max(longestContents, probe.longest());
        }
        psqlContents.push_back(runPsql(contentsFile) - startup);
    }
    std::printf("stored objects listed: %d\n", kxtest::child<TkxListView>(kxtest::child<QWidget>(many, "tabContents"), "lstObject")->ItemCount());

    // Moving the 1 GB table back and forth: the window from A to B, psql from B to A.
    auto *spaceA = new TfrmTBS(conn, kSpaceA, omDefine);
    std::vector<double> windowMove, psqlMove;
    qint64 longestMove = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            // Stands in for the user: it fills in the move dialog and accepts it. It must be in
            // place before the action runs. The cast is unchecked, so the action may bring no
            // other kind of dialog to this runner.
            TkxModalRunnerScope runner([](QDialog &d) {
                auto &dialog = static_cast<TfrmMoveTBS &>(d);
                kxtest::child<QComboBox>(dialog, "cmbTarget")->setCurrentText(kSpaceB);
                kxtest::child<QCheckBox>(dialog, "chkTable")->setChecked(true);
                return int(QDialog::Accepted);
            });
            EventLoopProbe probe;
            QElapsedTimer timer;
            timer.start();
            spaceA->actMoveTBSExecute();
            windowMove.push_back(timer.nsecsElapsed() / 1e6);
            longestMove = std::max(longestMove, probe.longest());
        }
        // Brings the table back to the first tablespace, where the window's move of the next round
        // expects it. The order within a round therefore matters: window first, then psql.
        psqlMove.push_back(runPsql(QStringLiteral("BEGIN;\nALTER TABLE ALL IN TABLESPACE %1 SET TABLESPACE %2;\nCOMMIT;\n")
                                       .arg(kSpaceB, kSpaceA))
                           - startup);
    }

    ratio("privileges (activation)", median(windowAcl), median(psqlAcl), longestAcl);
    ratio("stored objects", median(windowContents), median(psqlContents), longestContents);
    // The psql side is the contents statement alone, so the window's extra time for the total size
    // counts fully in this ratio.
    ratio("stored objects and total size", median(windowTotal), median(psqlContents), longestContents);
    ratio("move all tables", median(windowMove), median(psqlMove), longestMove);

    kxtest::closeWindow(grant);
    kxtest::closeWindow(many);
    kxtest::closeWindow(spaceA);
    AppOption = saved;
    dropAll();
    return 0;
}
