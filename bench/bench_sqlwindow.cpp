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
//   been laid out and painted, as it is when the user presses Execute).
//   Medians of alternating rounds, for 1,000,000 rows and for 10,000,000 rows
//   (target: at most 1.5, and flat from the smaller to the larger table), with
//   the result frame's edit mode on (the program's default: the statement is
//   opened for editing) and off. Each round runs the statement in a new window
//   (its result pane shown for the first time) and again in a window that
//   shows the previous run's result;
// - the largest gap between the ticks of a 10 ms timer while the window
//   runs the SELECT, scrolls to the last row (the grid's Ctrl+End) and that fetch is
//   cancelled with Escape after one second (target: under 100 ms).
// Environment: KX_BENCH_ROWS (comma-separated sizes, default
// "1000000,10000000"), KX_BENCH_KEEP=1 keeps the tables, KX_BENCH_PAINTS=1
// lists the widgets painted within the clock (per kind of run, summed over
// its rounds). Argument: rounds (default 5).
#include "support/kxtestsupport.h"

#include "browser/browsertestwindow.h"
#include "browser/frmobject.h"
#include "browser/sqlwindowopener.h"
#include "controls/kxdbgrid.h"
#include "controls/kxmemo.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "editor/editorutils.h"
#include "frames/rdata.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/sqlwindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

QString selectOf(long rows)
{
    return QStringLiteral("SELECT id, c1, c2, c3, c4, c5, c6, c7, c8, c9 FROM bench_sqlwin.rows%1").arg(rows);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    w->fraData->grdData1->viewport()->repaint();
    w->fraData->grdData1->verticalHeader()->viewport()->repaint();
}

// The rows left on the wire are dropped before the window goes.
void closeWindow(TfrmSQL *w)
{
    try {
        w->fraData->qryData->Close();
    } catch (const std::exception &) {
    }
    w->FrameWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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

// Execute to the first page painted; a function of its own so that a
// profiler can collect this part alone (callgrind --toggle-collect=*timedExecute*).
[[gnu::noinline]] double timedExecute(TfrmSQL *w)
{
    if (g_paints)
        g_paints->active = true;
    QElapsedTimer t;
    t.start();
    w->actExecExecute();
    // What the event loop's next turn does: pending layouts, then the paint
    // (a repaint paints every region of the window that waits for it).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    paint(w);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (g_paints)
        g_paints->active = false;
    return ms;
}

// The window waits idle, laid out and painted, as when the user presses
// Execute: its layouts and exposure up to then are not part of the run. It is
// the active window (the user presses Execute in it).
void settle(TfrmSQL *w)
{
    if (QMdiSubWindow *sub = w->SubWindow(); sub && sub->mdiArea())
        sub->mdiArea()->setActiveSubWindow(sub);
    QElapsedTimer idle; // also lets a cancel request of the previous run finish
    idle.start();
    while (idle.elapsed() < 50) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        QThread::msleep(5);
    }
    paint(w);
}

double windowFirstPage(TfrmObject *form, const QString &sql)
{
    auto *w = qobject_cast<TfrmSQL *>(OpenSQLWindow(form));
    w->SetSQLText(sql); // as typed: the commands follow the text
    w->txtSQL->SetModified(false);
    settle(w);
    const double ms = timedExecute(w);
    closeWindow(w);
    return ms;
}

// Execute once more in a window that shows the previous run's result (its
// statement ended: a result still being read is cancelled by the run).
double windowAgain(TfrmSQL *w)
{
    try {
        w->fraData->qryData->Close();
    } catch (const std::exception &) {
    }
    settle(w);
    return timedExecute(w);
}

// The largest gap between 10 ms ticks while running, scrolling to the last
// row and cancelling that fetch.
double largestGap(TfrmObject *form, const QString &sql, double *cancelMs)
{
    auto *w = qobject_cast<TfrmSQL *>(OpenSQLWindow(form));
    w->SetSQLText(sql);
    w->txtSQL->SetModified(false);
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
    paint(w);
    QElapsedTimer escape;
    QTimer::singleShot(1000, [&] {
        escape.start();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w->fraData->grdData1, &key);
    });
    try {
        w->fraData->qryData->Last(); // what Ctrl+End in the grid does
    } catch (const std::exception &) {
        // the cancelled fetch ends with the server's error
    }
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
    kxtest::TempSettings settings;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    BrowserTestWindow main;
    main.show();
    AppOption.SQLBuf = 0;
    QTemporaryDir temp;
    AppOption.TempDir = temp.path() + QLatin1Char('/');

    kxtest::execAsSuper(QStringLiteral("CREATE SCHEMA IF NOT EXISTS bench_sqlwin"));
    for (long rows : sizes) {
        std::fprintf(stderr, "preparing %ld rows...\n", rows);
        kxtest::execAsSuper(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS bench_sqlwin.rows%1 AS SELECT g AS id, g * 2 AS c1, 'name ' || g AS c2, "
            "g * 1.25 AS c3, now() AS c4, g % 7 = 0 AS c5, md5(g::text) AS c6, g::float8 / 3 AS c7, "
            "current_date AS c8, 'note' AS c9 FROM generate_series(1, %1) g").arg(rows));
    }
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> form = TfrmObject::Logon(p.host, QString::number(p.port), p.database,
                                                  QStringLiteral("public"), p.superUser, p.superPassword, clYellow);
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
            windowFirstPage(form, sql); // warm
            auto *again = qobject_cast<TfrmSQL *>(OpenSQLWindow(form));
            again->SetSQLText(sql);
            again->txtSQL->SetModified(false);
            windowAgain(again); // its first run
            std::vector<double> win, more, ps;
            for (int i = 0; i < rounds; ++i) {
                paints.kind = 0;
                win.push_back(windowFirstPage(form, sql));
                paints.kind = 1;
                more.push_back(windowAgain(again));
                Psql fresh(rowset, sql); // psql prints all rows of a statement: one process per round
                ps.push_back(fresh.firstRow(sql));
            }
            closeWindow(again);
            const double ratio = median(win) / median(ps);
            ratios.push_back(ratio);
            std::printf("  %10ld rows: window %8.2f ms, psql %8.2f ms, ratio %.2f (limit 1.50)\n", rows,
                        median(win), median(ps), ratio);
            std::printf("  %10s       again in the same window %8.2f ms, ratio %.2f\n", "", median(more),
                        median(more) / median(ps));
            paints.print(0, "new window");
            paints.print(1, "again in the same window");
        }
        if (ratios.size() >= 2)
            std::printf("  flatness: ratio at %ld rows / ratio at %ld rows = %.2f\n", sizes.last(), sizes.first(),
                        ratios.back() / ratios.front());
    }
    AppOption.UpdateMode = programEditMode;
    double cancelMs = 0;
    const double gap = largestGap(form, selectOf(sizes.last()), &cancelMs);
    std::printf("Largest event-loop gap while running, scrolling to the last row and cancelling (%ld rows): "
                "%.1f ms (limit 100); Escape to the end of the fetch %.1f ms\n",
                sizes.last(), gap, cancelMs);
    if (!qEnvironmentVariableIsSet("KX_BENCH_KEEP"))
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA bench_sqlwin CASCADE"));
    return 0;
}
