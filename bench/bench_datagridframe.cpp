// The result frame over a large result on the test cluster (source the output
// of scripts/pg-sandbox.sh), offscreen. Prints, each against a baseline
// measured in the same run:
// - first page: the frame preparing and opening the statement and painting
//   its first page, against the data set opening the same statement and
//   reading its first rowset alone (medians of alternating rounds after one
//   warm-up round of each; target at most 1.5). Both run in this process on
//   a connection opened before the clock, the frame shown and painted empty
//   before it, as a window's frame is when the user opens a result; the
//   first page is the whole frame painted (titles, rows, tool bar); the
//   medians of the frame's open and of its paint are printed beside;
// - paging through the first 100,000 rows with Page Down and a repaint:
//   median and worst step (target: median under 16 ms), and the growth of
//   the resident size while paging (its highest value after any step, from
//   the first page shown on) against the growth of the data set fetching the
//   same rows alone from its first rowset on (target: flat, about 1.0);
// - a statement whose first row is slow (ORDER BY random()): the longest gap
//   between the ticks of a 10 ms timer while the frame waits (target: under
//   100 ms), and the time from Escape to the end of the open (target: under
//   0.5 s).
// The paging, memory and slow-row measurements each run in a child process
// so that the memory they measure is their own.
// Environment: KX_BENCH_ROWS (default 10,000,000), KX_BENCH_KEEP=1 keeps the
// table, KX_BENCH_ONLY=first runs the first-page comparison alone.
// Argument: rounds of the first-page comparison (default 5).
#include "benchmemory.h"
#include "support/child.h"
#include "support/kxtestsupport.h"

#include "browser/kxforms.h"
#include "controls/kxdbgrid.h"
#include "core/kxoption.h"
#include "frames/rdata.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "benchstats.h"
#include "support/kxtestconnection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const Sql = "SELECT id, name, amount, created, note FROM bench_datagrid.rows";
const char *const SlowSql = "SELECT id, name, amount, created, note FROM bench_datagrid.rows ORDER BY random()";
constexpr int PagedRows = 100000;

struct Result
{
    double ms = 0;
    double medianStep = 0;
    double worstStep = 0;
    long steps = 0;
    long peakKb = 0;
};

Result inChild(const std::function<Result(long base)> &work)
{
    return inChildProcess<Result>([&work] {
        const long base = currentRssKb();
        Result r = work(base);
        if (r.peakKb < 0) // the work did not measure its own growth
            r.peakKb = peakRssKb() - base;
        return r;
    });
}

// A window holding the frame.
struct Host
{
    TkxForm form{nullptr};
    TfraData *frame;
    TkxDBGridV *grid; // the frame's record grid
    explicit Host(TkxConnection *c)
    {
        frame = new TfraData(&form, dokSQL, &form);
        grid = kxtest::child<TkxDBGridV>(frame, QStringLiteral("grdData1"));
        auto *layout = new QVBoxLayout(&form);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(frame);
        frame->Query()->setConnection(c);
        form.resize(900, 600);
        form.show();
        // The window is on the screen before the user opens anything: its
        // first exposure is painted here, not inside the first wait.
        QApplication::processEvents();
        paintAll();
    }
    // A paging step: the rows and the indicator.
    void paint()
    {
        grid->viewport()->repaint();
        grid->verticalHeader()->viewport()->repaint();
    }
    // The first page: the whole frame (titles, rows, the tool bar's commands).
    void paintAll() { frame->repaint(); }
};

// `writable`: opened for editing, as the frame opens it when its edit mode
// is on (the data layer then reads where the columns come from first).
double firstRowset(bool writable)
{
    TkxConnection c;
    kxtest::openAsSuper(c);
    TkxQuery q;
    q.setConnection(&c);
    q.UpdateOptions().ReadOnly = !writable;
    QElapsedTimer t;
    t.start();
    q.Open(QString::fromLatin1(Sql));
    q.FetchUpTo(q.FetchOptions().RowsetSize);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    q.Close();
    return ms;
}

// The frame's rounds split into open (prepare included) and paint.
std::vector<double> g_frameOpen, g_framePaint;

double firstPage()
{
    TkxConnection c;
    kxtest::openAsSuper(c);
    double ms = 0;
    {
        Host h(&c);
        QElapsedTimer t;
        t.start();
        h.frame->SetSQL(QString::fromLatin1(Sql));
        h.frame->Prepare();
        const double prepared = double(t.nsecsElapsed()) / 1e6;
        h.frame->Open();
        const double opened = double(t.nsecsElapsed()) / 1e6;
        h.paintAll();
        ms = double(t.nsecsElapsed()) / 1e6;
        g_frameOpen.push_back(opened);
        g_framePaint.push_back(ms - opened);
        if (qEnvironmentVariableIsSet("KX_BENCH_DETAIL"))
            std::printf("  frame: prepare %.2f ms, open %.2f ms, paint %.2f ms\n", prepared, opened - prepared, ms - opened);
        h.frame->Query()->Close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms;
}

Result fetchRows(long)
{
    TkxConnection c;
    kxtest::openAsSuper(c);
    TkxQuery q;
    q.setConnection(&c);
    QElapsedTimer t;
    t.start();
    q.Open(QString::fromLatin1(Sql));
    const long base = currentRssKb();
    q.FetchUpTo(PagedRows);
    Result r;
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.steps = q.RecordCount();
    r.peakKb = std::max(0L, currentRssKb() - base);
    return r;
}

Result paging(long)
{
    TkxConnection c;
    kxtest::openAsSuper(c);
    Host h(&c);
    h.frame->SetSQL(QString::fromLatin1(Sql));
    h.frame->Prepare();
    h.frame->Open();
    h.paint();
    TkxQuery &q = *h.frame->Query();
    const long base = currentRssKb();
    long highest = base; // resident size sampled after each step, outside its time
    std::vector<double> steps;
    QElapsedTimer all;
    all.start();
    while (q.RecNo() < PagedRows) {
        const int before = q.RecNo();
        QElapsedTimer t;
        t.start();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(h.grid, &key);
        h.paint();
        steps.push_back(double(t.nsecsElapsed()) / 1e6);
        highest = std::max(highest, currentRssKb());
        if (q.RecNo() == before)
            break;
    }
    Result r;
    r.ms = double(all.nsecsElapsed()) / 1e6;
    r.steps = long(steps.size());
    r.medianStep = median(steps);
    r.worstStep = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
    r.peakKb = highest - base;
    return r;
}

// Slow first row: the longest gap between timer ticks while waiting, and the
// time from Escape to the end of the open (in medianStep).
Result slowOpen(long base)
{
    TkxConnection c;
    kxtest::openAsSuper(c);
    Host h(&c);
    h.frame->SetSQL(QString::fromLatin1(SlowSql));
    h.frame->Prepare();
    QElapsedTimer gap, since;
    since.start();
    double worst = 0, worstAt = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (gap.isValid() && double(gap.nsecsElapsed()) / 1e6 > worst) {
            worst = double(gap.nsecsElapsed()) / 1e6;
            worstAt = double(since.nsecsElapsed()) / 1e6;
        }
        gap.start();
    });
    ticker.start(10);
    QElapsedTimer escape;
    QTimer::singleShot(1500, [&] {
        escape.start();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(h.grid, &key);
    });
    bool cancelled = false;
    try {
        h.frame->Open();
    } catch (const EAbort &) {
        cancelled = true;
    }
    Result r;
    r.medianStep = escape.isValid() ? double(escape.nsecsElapsed()) / 1e6 : -1;
    r.worstStep = worst - 10; // beyond the timer's own interval
    r.steps = cancelled ? 1 : 0;
    r.ms = worstAt; // when the longest step ended, from the start of the open
    Q_UNUSED(base);
    r.peakKb = -1;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const long rows = qEnvironmentVariableIsSet("KX_BENCH_ROWS") ? qEnvironmentVariable("KX_BENCH_ROWS").toLong() : 10000000;
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "test cluster not configured\n");
        return 1;
    }
    try {
        kxtest::execAsSuper(QStringLiteral(
            "CREATE SCHEMA IF NOT EXISTS bench_datagrid;"
            "CREATE TABLE IF NOT EXISTS bench_datagrid.rows (id int PRIMARY KEY, name text, amount numeric(12,2), created timestamp, note text)"));
        TkxConnection c;
        kxtest::openAsSuper(c);
        const long have = c.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM bench_datagrid.rows")).toLongLong();
        if (have != rows) {
            std::printf("filling %ld rows...\n", rows);
            std::fflush(stdout);
            c.ExecSQL(QStringLiteral("TRUNCATE bench_datagrid.rows"));
            c.ExecSQL(QStringLiteral("INSERT INTO bench_datagrid.rows SELECT g, 'name ' || g, g * 0.25, "
                                     "timestamp '2020-01-01' + g * interval '1 minute', CASE WHEN g % 3 = 0 THEN NULL ELSE md5(g::text) END "
                                     "FROM generate_series(1, %1) g").arg(rows));
            c.ExecSQL(QStringLiteral("ANALYZE bench_datagrid.rows"));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "set-up failed: %s\n", e.what());
        return 1;
    }

    // KX_BENCH_ONLY=first: the first-page comparison alone (for profiling).
    const bool firstOnly = qEnvironmentVariable("KX_BENCH_ONLY") == QLatin1String("first");
    if (!firstOnly) {
        const Result alone = inChild(fetchRows);
        const Result paged = inChild(paging);
        std::printf("paging %d rows: %ld steps, median %.2f ms (limit 16), worst %.2f ms, whole %.0f ms\n", PagedRows, paged.steps,
                    paged.medianStep, paged.worstStep, paged.ms);
        std::printf("memory growth from the first page on: frame paging +%ld KiB, data set fetching the same rows alone +%ld KiB -> ratio %.2f (flat: about 1.0)\n",
                    paged.peakKb, alone.peakKb, alone.peakKb > 0 ? double(paged.peakKb) / double(alone.peakKb) : 0);

        const Result slow = inChild(slowOpen);
        std::printf("slow first row: longest step while waiting %.1f ms (limit 100), Escape to end of open %.1f ms (limit 500), %s\n",
                    slow.worstStep, slow.medianStep, slow.steps ? "cancelled" : "NOT cancelled");
        if (qEnvironmentVariableIsSet("KX_BENCH_DETAIL"))
            std::printf("  the longest step ended %.1f ms after the open began (Escape at 1500 ms)\n", slow.ms);
    }

    // In this process, after the children: no child is forked from a
    // process whose threads (cancel requests, memory prepared ahead) run.
    std::vector<double> layer, layerWritable, frame;
    const bool frameWritable = AppOption.UpdateMode; // the frame's edit mode at start
    firstRowset(false); // warm-up of each side
    firstRowset(true);
    firstPage();
    g_frameOpen.clear();
    g_framePaint.clear();
    for (int i = 0; i < rounds; ++i) {
        layer.push_back(firstRowset(false));
        layerWritable.push_back(firstRowset(true));
        frame.push_back(firstPage());
    }
    const double l = median(layer), lw = median(layerWritable), f = median(frame);
    const double same = frameWritable ? lw : l;
    std::printf("first page (%ld rows): data set first rowset %.2f ms read-only, %.2f ms for editing; "
                "frame (edit mode %s) open + first page %.2f ms\n",
                rows, l, lw, frameWritable ? "on" : "off", f);
    std::printf("  ratio to the data set opened as the frame opens it: %.2f (limit 1.50); to the read-only open: %.2f\n",
                same > 0 ? f / same : 0, l > 0 ? f / l : 0);
    std::printf("  frame medians: open %.2f ms (ratio %.2f to the data set), first-page paint %.2f ms\n", median(g_frameOpen),
                same > 0 ? median(g_frameOpen) / same : 0, median(g_framePaint));
    if (!qEnvironmentVariableIsSet("KX_BENCH_KEEP") || qEnvironmentVariable("KX_BENCH_KEEP") != QLatin1String("1"))
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA bench_datagrid CASCADE"));
    return 0;
}
