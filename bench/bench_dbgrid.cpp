// The record grid over a 1,000,000-row result on the test cluster (source the
// output of scripts/pg-sandbox.sh), offscreen. Prints, each against a
// baseline measured in the same run:
// - first page: open the query, bind the grid and paint its first page,
//   against opening the same query and reading its first rowset alone
//   (medians of alternating rounds; target at most 1.2). Measured in this
//   process after one warm-up round of each side, the grid shown and its
//   empty first exposure painted before the clock, as in a running program
//   whose window shows a result; printed too as measured in a fresh child
//   process per round (every glyph drawn for the first time);
// - scrolling from the top to the bottom page by page (Page Down, then a
//   full repaint of the rows in view): median and worst step, against the
//   data set moving by the same pages alone, and against 16 ms;
// - peak memory growth of that scroll against the data set fetching every
//   row alone (target: bounded by what the data set holds, about 1.0).
// Each measurement runs in a child process so that its peak memory is its own.
// Argument: rounds of the first-page comparison (default 5). KX_BENCH_KEEP
// keeps the bench table; KX_BENCH_ONLY=first runs the first page in this
// process alone (for profiling).
#include "benchmemory.h"
#include "support/kxtestsupport.h"

#include "controls/kxdbgrid.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdatasource.h"
#include "platform/db/kxquery.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const Sql = "SELECT id, name, amount, created, note FROM bench_dbgrid.rows ORDER BY id";

struct Result
{
    double ms = 0;        // whole run
    double medianStep = 0;
    double worstStep = 0;
    double p99Step = 0;
    long steps = 0;
    long peakKb = 0;
};

void connect(TkxConnection &c)
{
    const kxtest::DbParams p = kxtest::dbParams();
    c.Params().setValue(QStringLiteral("Server"), p.host);
    c.Params().setValue(QStringLiteral("Port"), QString::number(p.port));
    c.Params().setValue(QStringLiteral("Database"), p.database);
    c.Params().setValue(QStringLiteral("User_Name"), p.superUser);
    c.Params().setValue(QStringLiteral("Password"), p.superPassword);
    c.Open();
}

Result inChild(const std::function<Result(long base)> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result r = work(currentRssKb());
        r.peakKb = peakRssKb() - r.peakKb;
        if (write(fds[1], &r, sizeof r) != ssize_t(sizeof r))
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Result r;
    if (read(fds[0], &r, sizeof r) != ssize_t(sizeof r))
        std::fprintf(stderr, "child failed\n");
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return r;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void paint(TkxDBGridV &g)
{
    g.viewport()->repaint();
    g.verticalHeader()->viewport()->repaint();
}

// Open and first rowset, data set alone.
Result firstRowset(long base)
{
    TkxConnection c;
    connect(c);
    TkxQuery q;
    q.setConnection(&c);
    QElapsedTimer t;
    t.start();
    q.Open(QString::fromLatin1(Sql));
    q.FetchUpTo(q.FetchOptions().RowsetSize);
    Result r;
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.peakKb = base;
    return r;
}

// Open, bind the grid and paint its first page.
Result firstPage(long base)
{
    TkxConnection c;
    connect(c);
    TkxDBGridV g;
    g.resize(900, 600);
    g.show();
    paint(g);
    TkxQuery q;
    q.setConnection(&c);
    TkxDataSource src;
    src.setDataSet(&q);
    QElapsedTimer t;
    t.start();
    q.Open(QString::fromLatin1(Sql));
    g.setDataSource(&src);
    paint(g);
    Result r;
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.peakKb = base;
    return r;
}

// The same first page in this process: the grid is a shown window whose
// first exposure was painted before the clock.
double firstPageHere()
{
    TkxConnection c;
    connect(c);
    TkxDBGridV g;
    g.resize(900, 600);
    g.show();
    QApplication::processEvents();
    paint(g);
    TkxQuery q;
    q.setConnection(&c);
    TkxDataSource src;
    src.setDataSet(&q);
    QElapsedTimer t;
    t.start();
    q.Open(QString::fromLatin1(Sql));
    g.setDataSource(&src);
    g.repaint(); // the whole grid: titles, rows, indicator
    const double ms = double(t.nsecsElapsed()) / 1e6;
    g.setDataSource(nullptr);
    return ms;
}

// Every row fetched by the data set alone.
Result fetchAll(long base)
{
    TkxConnection c;
    connect(c);
    TkxQuery q;
    q.setConnection(&c);
    QElapsedTimer t;
    t.start();
    q.Open(QString::fromLatin1(Sql));
    q.FetchAll();
    Result r;
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.steps = q.RecordCount();
    r.peakKb = base;
    return r;
}

// Page by page to the bottom: through the grid (keys and repaint) or through
// the data set alone (MoveBy of the same page).
Result scroll(long base, bool grid)
{
    TkxConnection c;
    connect(c);
    TkxDBGridV g;
    g.resize(900, 600);
    g.show();
    TkxQuery q;
    q.setConnection(&c);
    TkxDataSource src;
    src.setDataSet(&q);
    q.Open(QString::fromLatin1(Sql));
    g.setDataSource(&src);
    paint(g);
    const int page = g.VisibleRowCount();
    std::vector<double> steps;
    steps.reserve(1000000 / size_t(page) + 10);
    QElapsedTimer all;
    all.start();
    for (;;) {
        const int before = q.RecNo();
        QElapsedTimer t;
        t.start();
        if (grid) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QApplication::sendEvent(&g, &key);
            paint(g);
        } else {
            q.MoveBy(page);
        }
        steps.push_back(double(t.nsecsElapsed()) / 1e6);
        if (q.RecNo() == before)
            break;
    }
    Result r;
    r.ms = double(all.nsecsElapsed()) / 1e6;
    r.steps = long(steps.size());
    r.medianStep = median(steps);
    std::sort(steps.begin(), steps.end());
    r.worstStep = steps.back();
    r.p99Step = steps[steps.size() * 99 / 100];
    r.peakKb = base;
    if (q.RecNo() != 1000000)
        std::fprintf(stderr, "scroll ended at record %d\n", q.RecNo());
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "test cluster not configured: source the output of scripts/pg-sandbox.sh start DIR\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    {
        TkxConnection c;
        connect(c);
        bool have = c.ExecSQLScalar(QStringLiteral("SELECT to_regclass('bench_dbgrid.rows') IS NOT NULL")).toBool();
        if (have)
            have = c.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM bench_dbgrid.rows")).toLongLong() == 1000000;
        if (!have)
            c.ExecSQL(QStringLiteral(
            "DROP SCHEMA IF EXISTS bench_dbgrid CASCADE; CREATE SCHEMA bench_dbgrid;"
            "CREATE UNLOGGED TABLE bench_dbgrid.rows AS SELECT g AS id, 'name ' || g AS name, "
            "(g % 10000) * 1.25 AS amount, timestamp '2020-01-01' + g * interval '1 minute' AS created, "
            "repeat('x', g % 40) AS note FROM generate_series(1, 1000000) g;"
            "ALTER TABLE bench_dbgrid.rows ADD PRIMARY KEY (id); ANALYZE bench_dbgrid.rows;"));
    }

    const bool firstOnly = qEnvironmentVariable("KX_BENCH_ONLY") == QLatin1String("first");
    std::vector<double> rowset, firstPaint;
    for (int i = 0; i < rounds && !firstOnly; ++i) {
        rowset.push_back(inChild(firstRowset).ms);
        firstPaint.push_back(inChild(firstPage).ms);
    }
    const double coldRowset = median(rowset), coldPage = median(firstPaint);

    if (!firstOnly) {
        const Result alone = inChild([](long base) { return scroll(base, false); });
        const Result viaGrid = inChild([](long base) { return scroll(base, true); });
        std::printf("scroll page by page to the bottom (%ld steps): grid median %.3f ms, p99 %.3f ms, worst %.3f ms "
                    "(limit: median under 16 ms -> %.3f of it); data set alone median %.3f ms -> ratio %.2f\n",
                    viaGrid.steps, viaGrid.medianStep, viaGrid.p99Step, viaGrid.worstStep, viaGrid.medianStep / 16.0,
                    alone.medianStep, alone.medianStep > 0 ? viaGrid.medianStep / alone.medianStep : 0.0);

        const Result all = inChild(fetchAll);
        std::printf("peak memory growth: grid scroll %ld KiB, data set fetching all %ld KiB alone -> ratio %.2f\n",
                    viaGrid.peakKb, all.peakKb, all.peakKb > 0 ? double(viaGrid.peakKb) / double(all.peakKb) : 0.0);
    }

    // In this process, after the children (no child is forked from a
    // process whose helper threads run).
    rowset.clear();
    firstPaint.clear();
    firstRowset(0); // warm-up of each side
    firstPageHere();
    QApplication::processEvents(); // the idle work a first paint leaves, outside the clock of either side
    for (int i = 0; i < rounds; ++i) {
        rowset.push_back(firstRowset(0).ms);
        firstPaint.push_back(firstPageHere());
    }
    const double a = median(rowset), b = median(firstPaint);
    std::printf("first page: data set first rowset %.2f ms, grid first page painted %.2f ms -> ratio %.2f (limit 1.20)\n",
                a, b, b / a);
    if (!firstOnly)
        std::printf("  in a fresh process per round: data set %.2f ms, grid %.2f ms -> ratio %.2f\n", coldRowset, coldPage,
                    coldPage / coldRowset);

    if (!qEnvironmentVariableIsSet("KX_BENCH_KEEP")) {
        TkxConnection c;
        connect(c);
        c.ExecSQL(QStringLiteral("DROP SCHEMA IF EXISTS bench_dbgrid CASCADE"));
    }
    return 0;
}
