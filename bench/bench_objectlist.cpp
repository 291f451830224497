// Object list of a schema with 50,000 tables as the connection window fills
// it: the list control (TObjectListView) shown offscreen, from the request
// (a posted event, like the click on the tree node) to the first paint of
// the filled list, against libpq's single-row mode reading every field of
// the same statement as text on an open connection (in process against in
// process), alternating, median of the rounds. The shared event-loop probe,
// ticking every millisecond, runs over the whole fill and reports the longest
// step, in wall and processor time, for the list's first fill in the process
// apart (target: 16 ms everywhere), beside its floor: the same probe over an
// idle loop with the filled list shown, as long as a fill took; and the
// same probe over the simplest fill of a plain QTableView: the rows, read
// beforehand with libpq, go into a QStandardItemModel one appendRow each,
// the model sorts by the first column and the view paints, all in one step
// (and, beside the list's first fill, the plain view's first paint in a
// process of its own).
// KX_BENCH_TABLES changes the 50,000 tables.
// A second series makes the catalog statement's first row slow: on both
// sides the search path puts a schema first whose pg_roles view sleeps once
// before its first row (the statement names the catalogs unqualified).
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the tables are dropped at the end (KX_BENCH_KEEP=1 keeps them).
// Argument: rounds per series (default 5); "first-paint" is the floor's
// first paint, which the bench runs in a process of its own.
#include "browser/objectlistlayout.h"
#include "browser/objectlistquery.h"
#include "browser/objectlistview.h"
#include "core/kxoption.h"
#include "platform/db/kxconnection.h"
#include "support/kxtestsupport.h"
#include "benchstats.h"
#include "eventloopprobe.h"
#include "benchsandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <ctime>
#include <libpq-fe.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int kTables = int(BenchSize("KX_BENCH_TABLES", 50000));
const char *const kSchema = "bench_objectlist";
const char *const kSleepSchema = "bench_objectlist_sleep";
constexpr double kSleepSeconds = 0.3;

struct PgConn
{
    PGconn *c;
    ~PgConn() { PQfinish(c); }
};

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

QByteArray searchPath(bool slow)
{
    return slow ? QByteArray("SET search_path = ") + kSleepSchema + ", pg_catalog, public"
                : QByteArray("SET search_path = pg_catalog, public");
}

// Counts the paints of the list's viewport.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The probe takes a step's processor time at the tick that ends it: a
// measurement that ends with a paint lets the loop turn until the probe has
// ticked after it (it ticks every millisecond), or that step's processor time
// would be missing.
void tickAfterLastStep()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    kxtest::TempSettings settings;
    const kxtest::DbParams p = kxtest::dbParams();
    PgConn conn{PQconnectdb(p.superConnInfo().toUtf8().constData())};
    if (PQstatus(conn.c) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn.c));
        return 2;
    }
    PQclear(execOrDie(conn.c, QByteArray("CREATE SCHEMA IF NOT EXISTS ") + kSchema));
    PGresult *count = execOrDie(conn.c, QByteArray("SELECT count(*) FROM pg_tables WHERE schemaname = '")
                                            + kSchema + "'");
    const int have = QByteArray(PQgetvalue(count, 0, 0)).toInt();
    PQclear(count);
    if (have < kTables) {
        std::printf("creating %d tables...\n", kTables - have);
        PQclear(execOrDie(conn.c, QStringLiteral("DO $$ BEGIN FOR i IN %1..%2 LOOP "
                                                 "EXECUTE format('CREATE TABLE %3.t%s (id int)', i); "
                                                 "IF i % 1000 = 0 THEN COMMIT; END IF; "
                                                 "END LOOP; END $$")
                                      .arg(have + 1)
                                      .arg(kTables)
                                      .arg(QLatin1String(kSchema))
                                      .toUtf8()));
    }
    // The slow variant: a role view that sleeps once, before its first row.
    PQclear(execOrDie(conn.c, QByteArray("CREATE SCHEMA IF NOT EXISTS ") + kSleepSchema));
    PQclear(execOrDie(conn.c, QByteArray("CREATE OR REPLACE VIEW ") + kSleepSchema
                                  + ".pg_roles AS SELECT * FROM pg_catalog.pg_roles "
                                    "WHERE (SELECT 1 FROM pg_sleep("
                                  + QByteArray::number(kSleepSeconds) + ")) = 1"));

    AppOption.TreeData = true;
    AppOption.ShowLevel0 = true;
    AppOption.ShowLevel1 = true;
    const int serverVersion = int(PQserverVersion(conn.c)) / 10000 * 10000;

    // Baseline: libpq's single-row mode over the statement the list runs.
    TObjectListRequest r;
    r.Kind = QStringLiteral("TABLE");
    r.TreeData = AppOption.TreeData;
    r.Schema = QString::fromLatin1(kSchema);
    r.ServerVersion = serverVersion;
    const TObjectListStatement st = BuildObjectListStatement(r);
    QStringList values;
    QString sql = st.SQL;
    {
        int n = 0;
        for (const auto &prm : st.Params) {
            sql.replace(QRegularExpression(QStringLiteral(":%1\\b").arg(prm.first)), QStringLiteral("$%1").arg(++n));
            values << prm.second.toString();
        }
    }
    // The statement's parameters as libpq takes them, for both floors.
    std::vector<QByteArray> bytes;
    std::vector<const char *> ptrs;
    for (const QString &v : values)
        bytes.push_back(v.toUtf8());
    for (const QByteArray &b : bytes)
        ptrs.push_back(b.constData());
    int baseRows = 0;
    auto singleRow = [&] {
        QElapsedTimer t;
        t.start();
        PQsendQueryParams(conn.c, sql.toUtf8().constData(), int(ptrs.size()), nullptr, ptrs.data(), nullptr, nullptr, 0);
        PQsetSingleRowMode(conn.c);
        long long chars = 0;
        int rows = 0;
        while (PGresult *res = PQgetResult(conn.c)) {
            rows += PQntuples(res);
            for (int r = 0; r < PQntuples(res); ++r)
                for (int c = 0; c < PQnfields(res); ++c)
                    chars += QString::fromUtf8(PQgetvalue(res, r, c), PQgetlength(res, r, c)).size();
            PQclear(res);
        }
        Q_UNUSED(chars);
        baseRows = rows;
        return double(t.nsecsElapsed()) / 1e6;
    };

    // The plain floor: the statement's rows as texts, then one step that
    // fills, sorts and shows a QStandardItemModel in a QTableView.
    std::vector<QStringList> plainRows;
    {
        PGresult *res = PQexecParams(conn.c, sql.toUtf8().constData(), int(ptrs.size()), nullptr, ptrs.data(),
                                     nullptr, nullptr, 0);
        for (int r = 0; r < PQntuples(res); ++r) {
            QStringList row;
            for (int c = 0; c < PQnfields(res); ++c)
                row << QString::fromUtf8(PQgetvalue(res, r, c), PQgetlength(res, r, c));
            plainRows.push_back(row);
        }
        PQclear(res);
    }
    auto plainFill = [&](double *step, double *cpuStep) {
        QStandardItemModel model;
        QTableView view;
        view.resize(900, 600);
        view.show();
        PaintCounter plainPaints;
        view.viewport()->installEventFilter(&plainPaints);
        QCoreApplication::processEvents();
        int paintsAtEnd = -1;
        QTimer::singleShot(0, &view, [&] {
            model.setColumnCount(int(plainRows.empty() ? 0 : plainRows.front().size()));
            for (const QStringList &row : plainRows) {
                QList<QStandardItem *> items;
                for (const QString &text : row)
                    items << new QStandardItem(text);
                model.appendRow(items);
            }
            view.setModel(&model);
            model.sort(0);
            paintsAtEnd = plainPaints.paints;
        });
        EventLoopProbe plainProbe(1);
        QElapsedTimer t;
        t.start();
        while (paintsAtEnd < 0 || plainPaints.paints == paintsAtEnd)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        tickAfterLastStep();
        *step = plainProbe.longestMs();
        *cpuStep = plainProbe.longestCpuMs();
        return ms;
    };

    // The floor's first paint: a plain QTableView shown with a screenful of
    // the rows under the list's column captions, in a process of its own (this program started again with
    // the argument "first-paint", spawned without copying this one): the
    // first paint of a process loads its fonts, whatever the view.
    if (argc > 1 && QByteArray(argv[1]) == "first-paint") {
        QStandardItemModel model;
        model.setColumnCount(int(plainRows.empty() ? 0 : plainRows.front().size()));
        // The list's column captions (Japanese texts: their fonts load too).
        QStringList captions;
        for (const auto &column : ObjectListLayout(r.Kind, r.TreeData).Columns)
            captions << column.Caption;
        model.setHorizontalHeaderLabels(captions);
        for (size_t row = 0; row < std::min<size_t>(plainRows.size(), 100); ++row) {
            QList<QStandardItem *> items;
            for (const QString &text : plainRows[row])
                items << new QStandardItem(text);
            model.appendRow(items);
        }
        QTableView view;
        view.setModel(&model);
        view.resize(900, 600);
        PaintCounter paints;
        view.viewport()->installEventFilter(&paints);
        EventLoopProbe probe(1);
        QTimer::singleShot(0, &view, [&] { view.show(); });
        while (paints.paints == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        tickAfterLastStep();
        std::printf("%.3f %.3f\n", probe.longestMs(), probe.longestCpuMs());
        return 0;
    }
    double plainFirstStep = -1, plainFirstCpu = -1;
    {
        int out[2];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        pid_t pid = 0;
        if (pipe(out) == 0) {
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            posix_spawn_file_actions_addclose(&actions, out[0]);
            char firstPaint[] = "first-paint";
            char *childArgs[] = {argv[0], firstPaint, nullptr};
            if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, childArgs, environ) == 0) {
                close(out[1]);
                QByteArray answer;
                char buffer[256];
                for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
                    answer.append(buffer, n);
                waitpid(pid, nullptr, 0);
                const QList<QByteArray> figures = answer.trimmed().split(' ');
                if (figures.size() == 2) {
                    plainFirstStep = figures.at(0).toDouble();
                    plainFirstCpu = figures.at(1).toDouble();
                }
            } else {
                close(out[1]);
            }
            close(out[0]);
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    // Measured: the connection window's list control on the program's connection.
    TkxConnection kx;
    kx.Params().setValue(QStringLiteral("Server"), p.host);
    kx.Params().setValue(QStringLiteral("Port"), QString::number(p.port));
    kx.Params().setValue(QStringLiteral("Database"), p.database);
    kx.Params().setValue(QStringLiteral("User_Name"), p.superUser);
    kx.Params().setValue(QStringLiteral("Password"), p.superPassword);
    kx.Open();

    TObjectListView list;
    list.resize(900, 600);
    list.show();
    PaintCounter paints;
    list.viewport()->installEventFilter(&paints);
    QString viewType, dispState;
    TObjectListContext context;
    context.Connection = &kx;
    context.Database = p.database;
    context.LoginSchema = QStringLiteral("public");
    context.ServerVersion = serverVersion;
    context.Disp = 0;
    context.SchemaFirst = true;
    context.Level = 2; // the TABLE node under the schema
    context.NodeText = QStringLiteral("TABLE");
    context.ParentText = QString::fromLatin1(kSchema);
    context.FViewType = &viewType;
    context.TreeDispState = &dispState;
    std::optional<EventLoopProbe> probe;
    double longestStep = 0;
    double longestCpuStep = 0;
    double lastStep = 0, lastCpuStep = 0; // of the last fill
    int listRows = 0;
    auto viaList = [&] {
        QCoreApplication::processEvents();
        QElapsedTimer t;
        bool done = false;
        int paintsAtEnd = 0;
        // The request arrives as an event, like the click on the tree node.
        // The statements go without a local wait; the fill ends when the
        // refresh reports.
        TObjectListContext request = context;
        request.Ended = [&](bool, std::exception_ptr) {
            list.viewport()->update();
            paintsAtEnd = paints.paints;
            done = true;
        };
        QTimer::singleShot(0, &list, [&] { list.ShowObject(request, false); });
        probe.emplace(1);
        t.start();
        while (!done || paints.paints == paintsAtEnd)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        tickAfterLastStep();
        lastStep = probe->longestMs();
        lastCpuStep = probe->longestCpuMs();
        longestStep = std::max(longestStep, lastStep);
        longestCpuStep = std::max(longestCpuStep, lastCpuStep);
        probe.reset();
        listRows = list.ItemCount();
        return ms;
    };

    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    for (const bool slow : {false, true}) {
        PQclear(execOrDie(conn.c, searchPath(slow)));
        kx.ExecSQL(QString::fromLatin1(searchPath(slow)));
        singleRow();
        longestStep = 0;
        longestCpuStep = 0;
        viaList(); // warm (in the first series: the list's first fill in the process)
        const double warmStep = longestStep;
        const double warmCpuStep = longestCpuStep;
        longestStep = 0;
        longestCpuStep = 0;
        std::vector<double> baseMs, listMs, steps, cpuSteps;
        for (int i = 0; i < rounds; ++i) {
            baseMs.push_back(singleRow());
            listMs.push_back(viaList());
            steps.push_back(lastStep);
            cpuSteps.push_back(lastCpuStep);
        }
        std::printf("%s: %d rows (baseline %d), medians of %d alternating rounds\n",
                    slow ? "first row delayed by pg_sleep(0.3)" : "catalog statement as is", listRows, baseRows,
                    rounds);
        std::printf("  libpq single-row mode, same statement    : %.1f ms\n", median(baseMs));
        std::printf("  object list, request to the list painted : %.1f ms\n", median(listMs));
        std::printf("  ratio %.2f, longest event-loop step over all rounds %.1f ms, %.1f ms of processor time "
                    "(limit 16)\n",
                    median(listMs) / median(baseMs), longestStep, longestCpuStep);
        std::printf("  longest event-loop step of the %s fill: %.1f ms, %.1f ms of processor time (limit 16)\n",
                    slow ? "uncounted warm-up" : "first", warmStep, warmCpuStep);
        if (!slow)
            std::printf("  beside it, a plain QTableView's first paint in a process of its own: longest step %.1f ms, "
                        "%.1f ms of processor time\n",
                        plainFirstStep, plainFirstCpu);
        StepFigures figures;
        for (int i = 0; i < rounds; ++i)
            figures.add(steps[size_t(i)], IdleStepFloor(median(listMs), 1), cpuSteps[size_t(i)]);
        figures.print("  object list fill (floor: an idle loop with the list shown as long as a fill)", 16);
    }
    // After the list's series, so that the list's first fill stays the
    // first of the process.
    {
        std::vector<double> plainMs, plainSteps, plainCpu;
        for (int i = 0; i < rounds; ++i) {
            double step = 0, cpu = 0;
            plainMs.push_back(plainFill(&step, &cpu));
            plainSteps.push_back(step);
            plainCpu.push_back(cpu);
        }
        std::printf("plain QTableView/QStandardItemModel, %zu rows filled, sorted and painted in one step: %.1f ms; "
                    "longest event-loop step %.1f ms, %.1f ms of processor time (medians of %d)\n",
                    plainRows.size(), median(plainMs), median(plainSteps), median(plainCpu), rounds);
    }
    list.hide();

    kx.ExecSQL(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(QLatin1String(kSleepSchema)));
    if (!qEnvironmentVariableIsSet("KX_BENCH_KEEP")) {
        std::printf("dropping the tables...\n");
        kx.ExecSQL(QStringLiteral("DO $$ DECLARE r record; n int := 0; BEGIN "
                                  "FOR r IN SELECT c.relname FROM pg_class c JOIN pg_namespace s ON s.oid = c.relnamespace "
                                  "WHERE s.nspname = '%1' AND c.relkind = 'r' LOOP "
                                  "EXECUTE format('DROP TABLE %1.%I', r.relname); n := n + 1; "
                                  "IF n % 1000 = 0 THEN COMMIT; END IF; END LOOP; END $$")
                       .arg(QLatin1String(kSchema)));
        kx.ExecSQL(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(QLatin1String(kSchema)));
    }
    return 0;
}
