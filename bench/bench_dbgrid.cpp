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
// - the floor under that first page: the same page (window size, columns,
//   widths, row height, font and the rows as the grid shows them, converted
//   to text before the clock) in a plain QTableView over a minimal read-only
//   table model, with Qt's own item delegate, timed the same way (a shown
//   view: from setting the model to the page painted; and the repaint of the
//   page — rows, titles, row header — in a running view, and each part of
//   the running view alone), in the same rounds alternating with the grid;
//   printed with the ratio the target would leave if the grid cost no more
//   than that view ((first rowset + plain view) / first rowset);
// - scrolling from the top to the bottom page by page (Page Down, then a
//   full repaint of the rows in view): median and worst step, against the
//   data set moving by the same pages alone, and against 16 ms;
// - peak memory growth of that scroll against the data set fetching every
//   row alone (target: bounded by what the data set holds, about 1.0).
// Each measurement runs in a child process so that its peak memory is its own.
// Argument: rounds of the first-page comparison (default 5). KX_BENCH_KEEP
// keeps the bench table; KX_BENCH_ONLY=first runs the first page in this
// process alone (for profiling); KX_BENCH_ROUNDS=1 prints every round of the
// in-process comparison.
#include "benchmemory.h"
#include "support/kxtestsupport.h"

#include "controls/kxdbgrid.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdatasource.h"
#include "platform/db/kxquery.h"
#include "benchstats.h"
#include "support/kxtestconnection.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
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

Result inChild(const std::function<Result(long base)> &work)
{
    return inChildProcess<Result>([&work] {
        Result r = work(currentRssKb());
        r.peakKb = peakRssKb() - r.peakKb;
        return r;
    });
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
    kxtest::openAsSuper(c);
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

// The first page as the grid showed it, as text: what the plain view shows.
struct PageText
{
    QStringList titles;
    std::vector<int> widths;
    std::vector<int> alignments;
    std::vector<QStringList> rows;
    int rowHeight = 0;
    QFont font;
};

// A minimal read-only table model over that text.
class PlainPageModel : public QAbstractTableModel
{
public:
    explicit PlainPageModel(const PageText &page) : m_page(page) {}
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_page.rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_page.titles.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole)
            return m_page.rows[size_t(index.row())][index.column()];
        if (role == Qt::TextAlignmentRole)
            return m_page.alignments[size_t(index.column())];
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::DisplayRole && orientation == Qt::Horizontal)
            return m_page.titles[section];
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    const PageText &m_page;
};

struct PageTimes
{
    double open = 0;    // the data set's open (its first rowset)
    double first = 0;   // open, bind and the first page painted
    double repaint = 0; // the page repainted in the running grid
    // Each part of the running view repainted alone.
    double scrollBars = 0, rows = 0, titles = 0, rowHeader = 0;
};

// The page in a running view: rows, titles and the row header (the
// indicator column), each repainted at once. A repaint of the view widget
// alone repaints its frame and scroll bars, not its viewports.
void repaintPage(QTableView &v)
{
    v.viewport()->repaint();
    v.horizontalHeader()->viewport()->repaint();
    v.verticalHeader()->viewport()->repaint();
}

void repaintParts(QTableView &v, PageTimes *r)
{
    const auto timed = [](QWidget *w) {
        if (!w->isVisible())
            return 0.0;
        QElapsedTimer t;
        t.start();
        w->repaint();
        return double(t.nsecsElapsed()) / 1e6;
    };
    r->scrollBars = timed(v.verticalScrollBar()) + timed(v.horizontalScrollBar());
    r->rows = timed(v.viewport());
    r->titles = timed(v.horizontalHeader()->viewport());
    r->rowHeader = timed(v.verticalHeader()->viewport());
}

// The same first page in this process: the grid is a shown window whose
// first exposure was painted before the clock. `text` receives the page as
// the grid showed it.
PageTimes firstPageHere(PageText *text = nullptr)
{
    TkxConnection c;
    kxtest::openAsSuper(c);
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
    PageTimes r;
    r.open = double(t.nsecsElapsed()) / 1e6;
    g.setDataSource(&src);
    g.repaint(); // the whole grid: titles, rows, indicator
    r.first = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    repaintPage(g);
    r.repaint = double(t.nsecsElapsed()) / 1e6;
    repaintParts(g, &r);
    if (text) {
        const QAbstractItemModel *m = g.model();
        text->font = g.font();
        text->rowHeight = g.rowHeight(0);
        for (int col = 0; col < m->columnCount(); ++col) {
            text->titles << m->headerData(col, Qt::Horizontal).toString();
            text->widths.push_back(g.columnWidth(col));
            const Qt::Alignment a = col < g.Columns().Count() ? g.Columns()[col]->Alignment() : Qt::AlignLeft;
            text->alignments.push_back(int(a | Qt::AlignVCenter));
        }
        for (int row = 0; row < m->rowCount(); ++row) {
            QStringList cells;
            for (int col = 0; col < m->columnCount(); ++col)
                cells << m->data(m->index(row, col)).toString();
            text->rows.push_back(cells);
        }
    }
    g.setDataSource(nullptr);
    return r;
}

// The same first page in a fresh process: every glyph drawn for the first time.
Result firstPage(long base)
{
    Result r;
    r.ms = firstPageHere().first;
    r.peakKb = base;
    return r;
}

// The same page in a plain QTableView: a shown view, timed from setting the
// model (the page's text made before the clock) to the page painted, then
// the repaint of the page in the running view.
PageTimes plainViewHere(const PageText &text)
{
    PlainPageModel model(text);
    QTableView v;
    v.setFont(text.font);
    v.resize(900, 600);
    v.show();
    QApplication::processEvents();
    v.repaint();
    PageTimes r;
    QElapsedTimer t;
    t.start();
    v.setModel(&model);
    v.verticalHeader()->setDefaultSectionSize(text.rowHeight);
    for (int col = 0; col < int(text.widths.size()); ++col)
        v.setColumnWidth(col, text.widths[size_t(col)]);
    v.repaint();
    r.first = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    repaintPage(v);
    r.repaint = double(t.nsecsElapsed()) / 1e6;
    repaintParts(v, &r);
    return r;
}

// Every row fetched by the data set alone.
Result fetchAll(long base)
{
    TkxConnection c;
    kxtest::openAsSuper(c);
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
    kxtest::openAsSuper(c);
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
        kxtest::openAsSuper(c);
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
    const bool perRound = qEnvironmentVariableIsSet("KX_BENCH_ROUNDS");
    std::vector<double> rowset, firstPaint;
    for (int i = 0; i < rounds && !firstOnly; ++i) {
        rowset.push_back(inChild(firstRowset).ms);
        firstPaint.push_back(inChild(firstPage).ms);
        if (perRound)
            std::printf("  fresh process, round %d: data set %.2f ms; grid %.2f ms\n", i + 1, rowset.back(), firstPaint.back());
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
    PageText text;
    firstRowset(0); // warm-up of each side
    firstPageHere(&text);
    plainViewHere(text);
    QApplication::processEvents(); // the idle work a first paint leaves, outside the clock of either side
    std::vector<double> gridOpen, gridBind, gridRepaint, plainFirst, plainRepaint;
    std::vector<double> parts[2][4]; // grid, plain view: scroll bars, rows, titles, row header
    for (int i = 0; i < rounds; ++i) {
        rowset.push_back(firstRowset(0).ms);
        const PageTimes grid = firstPageHere();
        const PageTimes plain = plainViewHere(text);
        firstPaint.push_back(grid.first);
        gridOpen.push_back(grid.open);
        gridBind.push_back(grid.first - grid.open);
        gridRepaint.push_back(grid.repaint);
        plainFirst.push_back(plain.first);
        plainRepaint.push_back(plain.repaint);
        for (int side = 0; side < 2; ++side) {
            const PageTimes &p = side == 0 ? grid : plain;
            parts[side][0].push_back(p.scrollBars);
            parts[side][1].push_back(p.rows);
            parts[side][2].push_back(p.titles);
            parts[side][3].push_back(p.rowHeader);
        }
        if (perRound)
            std::printf("  round %d: data set %.2f ms; grid %.2f ms (open %.2f, bind and paint %.2f, repaint %.2f); "
                        "plain view %.2f ms (repaint %.2f)\n",
                        i + 1, rowset.back(), grid.first, grid.open, grid.first - grid.open, grid.repaint, plain.first,
                        plain.repaint);
    }
    const double a = median(rowset), b = median(firstPaint);
    std::printf("first page: data set first rowset %.2f ms, grid first page painted %.2f ms -> ratio %.2f (limit 1.20)\n",
                a, b, b / a);
    const double floorFirst = median(plainFirst);
    std::printf("  plain Qt table view floor (%d rows x %d columns): model set to page painted %.2f ms, page repaint %.2f ms "
                "-> ratio the target would need (data set + plain view) / data set %.2f\n",
                int(text.rows.size()), int(text.titles.size()), floorFirst, median(plainRepaint), (a + floorFirst) / a);
    std::printf("  grid beside it: open %.2f ms, bind and page painted %.2f ms (%.2f x the plain view), page repaint %.2f ms "
                "(%.2f x)\n",
                median(gridOpen), median(gridBind), median(gridBind) / floorFirst, median(gridRepaint),
                median(gridRepaint) / median(plainRepaint));
    for (int side = 0; side < 2; ++side)
        std::printf("  %s, each part repainted alone: scroll bars %.2f ms, rows %.2f ms, titles %.2f ms, row header %.2f ms\n",
                    side == 0 ? "grid" : "plain view", median(parts[side][0]), median(parts[side][1]),
                    median(parts[side][2]), median(parts[side][3]));
    if (!firstOnly)
        std::printf("  in a fresh process per round: data set %.2f ms, grid %.2f ms -> ratio %.2f\n", coldRowset, coldPage,
                    coldPage / coldRowset);

    if (!qEnvironmentVariableIsSet("KX_BENCH_KEEP")) {
        TkxConnection c;
        kxtest::openAsSuper(c);
        c.ExecSQL(QStringLiteral("DROP SCHEMA IF EXISTS bench_dbgrid CASCADE"));
    }
    return 0;
}
