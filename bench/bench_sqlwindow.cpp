// The SQL window over a large result on the test cluster (source the output
// of scripts/pg-sandbox.sh), offscreen. Prints, each against a baseline
// measured in the same run:
// - Execute to first page painted: the window's run of a SELECT of ten
//   columns up to its first page painted, against psql printing the first
//   row of the same SELECT with FETCH_COUNT equal to the data set's rowset;
//   both on a connection that is already open and has run the statement once
//   (psql reads it from its standard input after it has answered a first
//   statement and the same SELECT without rows; the window's connection ran it
//   in a warm-up round), both sides idle before the clock (the new window has
//   been laid out and painted, as it is when the user presses Execute, and
//   its session has nothing else in hand: no rows of another window's result
//   still coming, no cancel request on its way).
//   Medians of alternating rounds, for 1,000,000 rows and for 10,000,000 rows
//   (target: at most 1.5, and flat from the smaller to the larger table), with
//   the result frame's edit mode on (the program's default: the statement is
//   opened for editing) and off. Each round runs the statement in a new window
//   (its result pane shown for the first time) and again in a window that
//   shows the previous run's result;
// - the longest event-loop step of a new window's first run, Execute to its
//   first page painted, in wall and processor time, beside an idle loop's
//   over as long (limit 100 ms);
// - the largest gap between the ticks of a 10 ms timer while the window
//   runs the SELECT, scrolls to the last row (the grid's Ctrl+End) and that fetch is
//   cancelled with Escape after one second (target: under 100 ms).
// Next to the window's figures, a floor measured in the same rounds: psql's
// first row plus what a plain QTableView of the result grid's size (its font,
// row height and column widths) needs from setting its model (a fresh view)
// or resetting it (a view showing the previous rows) to the page painted,
// over a minimal model holding the same first rowset as text fetched before
// the clock. Nothing of the program takes part in it: it is the part of the
// window's time that the toolkit's own table view costs.
// Environment: KX_BENCH_ROWS (comma-separated sizes, default
// "1000000,10000000"), KX_BENCH_KEEP=1 keeps the tables, KX_BENCH_PAINTS=1
// lists the widgets painted within the clock (per kind of run, summed over
// its rounds). Argument: rounds (default 5).
#include "benchsqlwindow.h"
#include "benchsqlwindowparts.h"
#include "support/kxtestsupport.h"
#include "support/twinresult.h"

#include "browser/browsertestwindow.h"
#include "browser/frmobject.h"
#include "browser/sqlwindowopener.h"
#include "controls/kxdbgrid.h"
#include "controls/kxmemo.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "editor/editorutils.h"
#include "frames/rdata.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/sqlwindows.h"
#include "benchstats.h"
#include "eventloopprobe.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <vector>

namespace {

QString selectOf(long rows)
{
    return QStringLiteral("SELECT id, c1, c2, c3, c4, c5, c6, c7, c8, c9 FROM bench_sqlwin.rows%1").arg(rows);
}

// psql on an open connection: started and connected before the clock.
class Psql
{
public:
    // warm: a statement run once before the clock, its rows not printed.
    explicit Psql(int fetchCount, const QString &warm = QString())
    {
        const kxtest::DbParams p = kxtest::dbParams();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGHOST"), p.host);
        env.insert(QStringLiteral("PGPORT"), QString::number(p.port));
        env.insert(QStringLiteral("PGDATABASE"), p.database);
        env.insert(QStringLiteral("PGUSER"), p.superUser);
        env.insert(QStringLiteral("PGPASSWORD"), p.superPassword);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                                                 QStringLiteral("-t"), QStringLiteral("-v"),
                                                 QStringLiteral("FETCH_COUNT=%1").arg(fetchCount)});
        m_process.waitForStarted();
        m_process.write("SELECT 'ready';\n");
        while (!m_process.readAllStandardOutput().contains("ready"))
            m_process.waitForReadyRead(5000);
        if (!warm.isEmpty()) {
            // The server process has planned the statement over the same
            // table once, as the window's connection has.
            m_process.write((warm + QStringLiteral(" LIMIT 0;\nSELECT 'warm';\n")).toUtf8());
            while (!m_process.readAllStandardOutput().contains("warm"))
                m_process.waitForReadyRead(5000);
        }
    }
    ~Psql()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Milliseconds from sending the statement to its first printed row.
    double firstRow(const QString &sql)
    {
        QElapsedTimer t;
        t.start();
        m_process.write((sql + QStringLiteral(";\n")).toUtf8());
        while (m_process.bytesAvailable() == 0 || !m_process.peek(1 << 16).contains('\n'))
            m_process.waitForReadyRead(60000);
        return double(t.nsecsElapsed()) / 1e6;
    }

private:
    QProcess m_process;
};

void paint(TfrmSQL *w)
{
    kxbench::resultGrid(w)->viewport()->repaint();
    kxbench::resultGrid(w)->verticalHeader()->viewport()->repaint();
}

// The rows left on the wire are dropped before the window goes.
void closeWindow(TfrmSQL *w)
{
    try {
        kxtest::resultFrame(w)->Query()->Close();
    } catch (const std::exception &) {
    }
    w->FrameWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The grid's geometry after a run, which the floor's table view copies.
struct GridShape
{
    QSize size;
    QFont font;
    int rowHeight = 0;
    std::vector<int> columnWidths;
};

GridShape shapeOf(TfrmSQL *w)
{
    TkxDBGridV *g = kxbench::resultGrid(w);
    GridShape shape{g->size(), g->font(), g->verticalHeader()->defaultSectionSize(), {}};
    for (int c = 0; g->model() && c < g->model()->columnCount(); ++c)
        shape.columnWidths.push_back(g->columnWidth(c));
    return shape;
}

// Rows of text, the least a table view can be given.
class PlainModel : public QAbstractTableModel
{
public:
    QStringList names;
    std::vector<QStringList> rows;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(names.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(rows[size_t(index.row())][index.column()]) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::DisplayRole && orientation == Qt::Horizontal)
            return names.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
};

// The first rowset of the statement as the server's text, read before any clock.
void loadRowset(PlainModel &model, const QString &sql, int rowset)
{
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(
        PQconnectdb(kxtest::dbParams().superConnInfo().toUtf8().constData()), PQfinish);
    std::unique_ptr<PGresult, decltype(&PQclear)> res(
        PQexec(conn.get(), QStringLiteral("%1 LIMIT %2").arg(sql).arg(rowset).toUtf8().constData()), PQclear);
    if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "floor rowset: %s\n", PQerrorMessage(conn.get()));
        return;
    }
    model.names.clear();
    model.rows.clear();
    for (int c = 0; c < PQnfields(res.get()); ++c)
        model.names << QString::fromUtf8(PQfname(res.get(), c));
    for (int r = 0; r < PQntuples(res.get()); ++r) {
        QStringList row;
        for (int c = 0; c < PQnfields(res.get()); ++c)
            row << QString::fromUtf8(PQgetvalue(res.get(), r, c));
        model.rows.push_back(row);
    }
}

// A plain table view shaped like the grid, shown without taking the
// activation from the program's window, idle and painted before the clock.
std::unique_ptr<QTableView> plainView(const GridShape &shape)
{
    auto view = std::make_unique<QTableView>();
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    view->setFont(shape.font);
    view->verticalHeader()->setDefaultSectionSize(shape.rowHeight);
    view->resize(shape.size);
    view->show();
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    view->viewport()->repaint();
    return view;
}

void paintPlain(QTableView *view, const GridShape &shape)
{
    for (int c = 0; c < int(shape.columnWidths.size()); ++c)
        view->setColumnWidth(c, shape.columnWidths[size_t(c)]);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    view->viewport()->repaint();
    view->verticalHeader()->viewport()->repaint();
}

// Setting the model of a fresh view to its page painted.
double plainFresh(PlainModel &model, const GridShape &shape)
{
    std::unique_ptr<QTableView> view = plainView(shape);
    QElapsedTimer t;
    t.start();
    view->setModel(&model);
    paintPlain(view.get(), shape);
    return double(t.nsecsElapsed()) / 1e6;
}

// Resetting the model of a view that shows the previous rows to its page painted.
double plainRunning(QTableView *view, PlainModel &model, const GridShape &shape)
{
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 20) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        QThread::msleep(5);
    }
    QElapsedTimer t;
    t.start();
    model.reset();
    paintPlain(view, shape);
    return double(t.nsecsElapsed()) / 1e6;
}

// Which widgets are painted within the clock (KX_BENCH_PAINTS=1).
class PaintCounter : public QObject
{
public:
    static constexpr int Uncounted = 2;
    bool active = false;
    int kind = Uncounted;
    std::map<QString, int> counts[Uncounted];

    void print(int k, const char *title)
    {
        if (counts[k].empty())
            return;
        std::printf("    painted (%s):", title);
        for (const auto &[name, n] : counts[k])
            std::printf(" %s x%d;", qPrintable(name), n);
        std::printf("\n");
        counts[k].clear();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (active && kind != Uncounted && event->type() == QEvent::Paint) {
            QString name = QString::fromLatin1(watched->metaObject()->className());
            if (!watched->objectName().isEmpty())
                name += QLatin1Char(':') + watched->objectName();
            else if (QObject *p = watched->parent(); p && !p->objectName().isEmpty())
                name += QStringLiteral(" in ") + p->objectName();
            ++counts[kind][name];
        }
        return false;
    }
};

PaintCounter *g_paints = nullptr;

// The clock's three parts of the last timed run, in milliseconds: the run
// itself (up to actExecExecute's return), the pending layouts, the paint.
struct RunParts
{
    double run = 0;
    double layouts = 0;
    double paint = 0;
};
RunParts g_lastParts;

// Execute to the first page painted; a function of its own so that a
// profiler can collect this part alone (callgrind --toggle-collect=*timedExecute*;
// under valgrind a run can last long enough for the window's and the result
// frame's 100 ms running looks to show inside the clock, which a native run
// never does: read such profiles with that in mind).
[[gnu::noinline]] double timedExecute(TfrmSQL *w)
{
    if (g_paints)
        g_paints->active = true;
    QElapsedTimer t;
    t.start();
    w->actExecExecute();
    // The statement goes without a local wait; the run ends once the result
    // is open in its frame.
    while (w->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 ran = t.nsecsElapsed();
    // What the event loop's next turn does: pending layouts, then the paint
    // (a repaint paints every region of the window that waits for it).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const qint64 laidOut = t.nsecsElapsed();
    paint(w);
    const qint64 painted = t.nsecsElapsed();
    g_lastParts = {double(ran) / 1e6, double(laidOut - ran) / 1e6, double(painted - laidOut) / 1e6};
    if (g_paints)
        g_paints->active = false;
    return double(painted) / 1e6;
}

struct PartTimes
{
    std::vector<double> run, layouts, paint;
    void add(const RunParts &p)
    {
        run.push_back(p.run);
        layouts.push_back(p.layouts);
        paint.push_back(p.paint);
    }
};

// The two kinds of run apart, for a profiler (--toggle-collect=*timedNewWindow*).
[[gnu::noipa]] double timedNewWindow(TfrmSQL *w)
{
    return timedExecute(w);
}

[[gnu::noipa]] double timedAgain(TfrmSQL *w)
{
    return timedExecute(w);
}

// The window's session idle, as psql's connection is before its clock: the
// window's statement would otherwise queue behind what the session still has
// in hand (the rows of the other window's result still on their way, which
// the session reads to their end first; a cancel request of a result closed
// before the clock; the new window's own catalog reads). A statement sent now
// runs once all of that has ended.
void waitForIdleSession(TfrmSQL *w)
{
    TkxConnection *c = w->ConnectionWindow() ? w->ConnectionWindow()->Session().Connection() : nullptr;
    if (!c)
        return;
    bool ended = false;
    c->sendAsync(QStringLiteral("SELECT 1"), {}, w, [&ended](const TkxAsyncResult &) { ended = true; });
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
}

// The window waits idle, laid out and painted, as when the user presses
// Execute: its layouts and exposure up to then are not part of the run. It is
// the active window (the user presses Execute in it).
void settle(TfrmSQL *w)
{
    if (QMdiSubWindow *sub = w->SubWindow(); sub && sub->mdiArea())
        sub->mdiArea()->setActiveSubWindow(sub);
    if (QWidget *top = w->window(); QApplication::activeWindow() != top)
        top->activateWindow(); // the floor's plain views never keep it
    QElapsedTimer idle; // the window's own set-up at idle (its result pane laid out) runs meanwhile
    idle.start();
    while (idle.elapsed() < 50) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        QThread::msleep(5);
    }
    waitForIdleSession(w);
    paint(w);
}

double windowFirstPage(TfrmObject *form, const QString &sql, GridShape *shape = nullptr)
{
    auto *w = qobject_cast<TfrmSQL *>(OpenSQLWindow(form));
    w->SetSQLText(sql); // as typed: the commands follow the text
    kxbench::sqlMemo(w)->SetModified(false);
    settle(w);
    const double ms = timedNewWindow(w);
    if (shape)
        *shape = shapeOf(w);
    closeWindow(w);
    return ms;
}

// Execute once more in a window that shows the previous run's result (its
// statement ended: a result still being read is cancelled by the run).
double windowAgain(TfrmSQL *w)
{
    try {
        kxtest::resultFrame(w)->Query()->Close();
    } catch (const std::exception &) {
    }
    settle(w);
    return timedAgain(w);
}

// The longest event-loop step of a new window's first run, Execute to its
// first page painted (the paint being the loop's next step), in wall and
// processor time. Returns the run's milliseconds.
double firstRunStep(TfrmObject *form, const QString &sql, double *wallMs, double *cpuMs)
{
    auto *w = qobject_cast<TfrmSQL *>(OpenSQLWindow(form));
    w->SetSQLText(sql);
    kxbench::sqlMemo(w)->SetModified(false);
    settle(w);
    double ms = 0;
    {
        EventLoopProbe probe(2);
        ms = timedNewWindow(w);
        QEventLoop loop; // the probe's next ticks take the paint's step
        QTimer::singleShot(6, &loop, &QEventLoop::quit);
        loop.exec();
        *wallMs = probe.longestMs();
        *cpuMs = probe.longestCpuMs();
    }
    closeWindow(w);
    return ms;
}

// The largest gap between 10 ms ticks while running, scrolling to the last
// row and cancelling that fetch.
double largestGap(TfrmObject *form, const QString &sql, double *cancelMs)
{
    auto *w = qobject_cast<TfrmSQL *>(OpenSQLWindow(form));
    w->SetSQLText(sql);
    kxbench::sqlMemo(w)->SetModified(false);
    QElapsedTimer gap;
    double worst = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (gap.isValid())
            worst = std::max(worst, double(gap.nsecsElapsed()) / 1e6);
        gap.start();
    });
    ticker.start(10);
    w->actExecExecute();
    while (w->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    paint(w);
    QElapsedTimer escape;
    QTimer::singleShot(1000, [&] {
        escape.start();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(kxbench::resultGrid(w), &key);
    });
    // Ctrl+End in the grid: it reads to the last row without a local wait
    // (Escape there ending the read with the rows read until then).
    TkxDBGridV *grid = kxbench::resultGrid(w);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(grid, &end);
    while (grid->ReadingToEnd())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    paint(w);
    *cancelMs = escape.isValid() ? double(escape.nsecsElapsed()) / 1e6 : -1;
    QApplication::processEvents();
    ticker.stop();
    closeWindow(w);
    return worst - 10; // beyond the timer's own interval
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QList<long> sizes;
    for (const QString &s : qEnvironmentVariable("KX_BENCH_ROWS", QStringLiteral("1000000,10000000")).split(QLatin1Char(',')))
        sizes << s.toLong();
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "no test cluster (source the output of scripts/pg-sandbox.sh)\n");
        return 1;
    }
    EditorInitialize();
    RegisterSqlWindowWindows();
    PaintCounter paints;
    if (qEnvironmentVariableIsSet("KX_BENCH_PAINTS")) {
        g_paints = &paints;
        app.installEventFilter(&paints);
    }
    SqlWindowBench bench;

    kxtest::execAsSuper(QStringLiteral("CREATE SCHEMA IF NOT EXISTS bench_sqlwin"));
    for (long rows : sizes) {
        std::fprintf(stderr, "preparing %ld rows...\n", rows);
        kxtest::execAsSuper(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS bench_sqlwin.rows%1 AS SELECT g AS id, g * 2 AS c1, 'name ' || g AS c2, "
            "g * 1.25 AS c3, now() AS c4, g % 7 = 0 AS c5, md5(g::text) AS c6, g::float8 / 3 AS c7, "
            "current_date AS c8, 'note' AS c9 FROM generate_series(1, %1) g").arg(rows));
    }
    QPointer<TfrmObject> form = bench.logon();
    if (!form)
        return 1;
    const int rowset = TkxQuery().FetchOptions().RowsetSize;

    std::printf("SQL window, Execute to first page painted vs psql's first row (FETCH_COUNT=%d), %d rounds\n",
                rowset, rounds);
    const bool programEditMode = true; // the option's default in the settings
    for (const bool editMode : {programEditMode, !programEditMode}) {
        AppOption.UpdateMode = editMode; // read by each new result frame
        std::printf(" edit mode %s%s:\n", editMode ? "on" : "off",
                    editMode == programEditMode ? " (the program's default)" : "");
        std::vector<double> ratios;
        for (long rows : sizes) {
            const QString sql = selectOf(rows);
            paints.kind = PaintCounter::Uncounted;
            GridShape shape;
            windowFirstPage(form, sql, &shape); // warm
            auto *again = qobject_cast<TfrmSQL *>(OpenSQLWindow(form));
            again->SetSQLText(sql);
            kxbench::sqlMemo(again)->SetModified(false);
            windowAgain(again); // its first run
            PlainModel plain;
            loadRowset(plain, sql, rowset);
            plainFresh(plain, shape); // warm
            std::unique_ptr<QTableView> running = plainView(shape);
            running->setModel(&plain);
            paintPlain(running.get(), shape);
            std::vector<double> win, more, ps, plainNew, plainAgain;
            PartTimes winParts, moreParts;
            for (int i = 0; i < rounds; ++i) {
                paints.kind = 0;
                win.push_back(windowFirstPage(form, sql));
                winParts.add(g_lastParts);
                paints.kind = 1;
                more.push_back(windowAgain(again));
                moreParts.add(g_lastParts);
                paints.kind = PaintCounter::Uncounted;
                plainNew.push_back(plainFresh(plain, shape));
                plainAgain.push_back(plainRunning(running.get(), plain, shape));
                Psql fresh(rowset, sql); // psql prints all rows of a statement: one process per round
                ps.push_back(fresh.firstRow(sql));
            }
            running.reset();
            closeWindow(again);
            const double ratio = median(win) / median(ps);
            ratios.push_back(ratio);
            const double floorNew = median(ps) + median(plainNew);
            const double floorAgain = median(ps) + median(plainAgain);
            std::printf("  %10ld rows: window %8.2f ms, psql %8.2f ms, ratio %.2f (limit 1.50)\n", rows,
                        median(win), median(ps), ratio);
            std::printf("  %10s       again in the same window %8.2f ms, ratio %.2f\n", "", median(more),
                        median(more) / median(ps));
            std::printf("  %10s       floor: psql first row + plain Qt table view paint (%dx%d, %d columns): fresh view "
                        "%.2f + %.2f = %.2f ms, ratio %.2f; running view %.2f + %.2f = %.2f ms, ratio %.2f\n",
                        "", shape.size.width(), shape.size.height(), int(shape.columnWidths.size()), median(ps),
                        median(plainNew), floorNew, floorNew / median(ps), median(ps),
                        median(plainAgain), floorAgain, floorAgain / median(ps));
            std::printf("  %10s       parts (medians, ms): new window run %.2f, layouts %.2f, paint %.2f; again run "
                        "%.2f, layouts %.2f, paint %.2f\n",
                        "", median(winParts.run), median(winParts.layouts), median(winParts.paint),
                        median(moreParts.run), median(moreParts.layouts), median(moreParts.paint));
            std::printf("  %10s       window / floor: new window %.2f, again in the same window %.2f\n", "",
                        median(win) / floorNew, median(more) / floorAgain);
            paints.print(0, "new window");
            paints.print(1, "again in the same window");
        }
        if (ratios.size() >= 2)
            std::printf("  flatness: ratio at %ld rows / ratio at %ld rows = %.2f\n", sizes.last(), sizes.first(),
                        ratios.back() / ratios.front());
    }
    AppOption.UpdateMode = programEditMode;
    StepFigures firstRun;
    for (int i = 0; i < rounds; ++i) {
        double wall = 0;
        double cpu = 0;
        const double ran = firstRunStep(form, selectOf(sizes.last()), &wall, &cpu);
        firstRun.add(wall, IdleStepFloor(ran, 2), cpu);
    }
    firstRun.print(qPrintable(QStringLiteral("A new window's first run to its first page painted (%1 rows)").arg(sizes.last())),
                   100);
    double cancelMs = 0;
    const double gap = largestGap(form, selectOf(sizes.last()), &cancelMs);
    std::printf("Largest event-loop gap while running, scrolling to the last row and cancelling (%ld rows): "
                "%.1f ms (limit 100); Escape to the end of the fetch %.1f ms\n",
                sizes.last(), gap, cancelMs);
    if (!qEnvironmentVariableIsSet("KX_BENCH_KEEP"))
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA bench_sqlwin CASCADE"));
    return 0;
}
