// The performance statistics window over a database of 50,000 tables: the
// table-access tab filled from the request to the end of its load, against
// psql running the same statement (output to /dev/null); and that tab
// written to a workbook, against writing the same cells with
// TkxWorksheet::StreamRow and SaveAs directly. Alternating rounds, medians.
// A 1 ms timer probe runs over each of the window's runs and reports the
// longest wait between two of its turns (target: 100 ms).
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the tables are dropped at the end (KX_BENCH_KEEP=1 keeps them).
// Argument: rounds (default 3).
#include "admin/adminwindows.h"
#include "admin/fperform.h"
#include "browser/browsertestwindow.h"
#include "browser/frmobject.h"
#include "controls/kxlistview.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "editor/editorutils.h"
#include "platform/excel/kxworkbook.h"
#include "platform/excel/xlsxrules.h"
#include "support/child.h"
#include "support/logonwindow.h"
#include "support/kxtestsupport.h"
#include "benchstats.h"
#include "benchsandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Also the highest number in the table names: creation and the final drop both run over t1 to
// t50000. A run that finds at least this many tables in the schema creates none.
constexpr int kTables = 50000;
const char *const kSchema = "bench_adminstats";

// The longest wall-time gap between two turns of a 1 ms timer.
class GapProbe
{
public:
    GapProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
    }
    // Clears the last figures, so one probe serves run after run. The first gap counts from here,
    // not from the first timeout.
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    // The closing turn() counts the wait since the last timeout too, which no timer turn has
    // recorded. With turns at 1, 2 and 40 ms and a stop at 45 ms, the gaps are 1, 1, 38 and 5, and
    // 38 is returned. If the event loop never ran, the result is the whole time since start().
    double stop()
    {
        turn();
        m_timer.stop();
        return m_longest;
    }

private:
    void turn()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, double(now - m_last) / 1e6);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_longest = 0;
};

// The time includes starting the process and connecting, not the statement alone. The password
// goes through the environment so that psql does not prompt for it, and -X keeps the user's psqlrc
// out of the run.
double runPsql(const QString &sql)
{
    const kxtest::DbParams p = kxtest::dbParams();
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), p.superPassword);
    psql.setProcessEnvironment(env);
    psql.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-h"), p.host, QStringLiteral("-p"),
                                        QString::number(p.port), QStringLiteral("-U"), p.superUser, QStringLiteral("-d"),
                                        p.database, QStringLiteral("-c"), sql});
    psql.waitForFinished(-1);
    return double(t.nsecsElapsed()) / 1e6;
}

// The same cells as the window writes, straight to the sheet.
double writeDirect(const TkxListView *list, const QString &file)
{
    QElapsedTimer t;
    t.start();
    TkxWorkbook book;
    TkxWorksheet *sheet = book.ActiveSheet();
    QList<TkxXlValue> row;
    for (int c = 0; c < list->ColumnCount(); ++c)
        row << TkxXlValue::Str(list->ColumnCaption(c));
    // The captions take row 1, which is why item r goes to row r + 2 below: item 0 lands on row 2.
    sheet->StreamRow(1, row);
    for (int r = 0; r < list->ItemCount(); ++r) {
        const TkxListItem &item = list->Item(r);
        row.clear();
        for (int c = 0; c < list->ColumnCount(); ++c) {
            // The first column is the item's caption and the rest are its sub-items, so column 3
            // reads SubItems[2].
            const QString &text = c == 0 ? item.Caption : item.SubItems[c - 1];
            double number = 0;
            row << (kxxlsx::IsPlainNumber(text, &number) ? TkxXlValue::Num(number) : TkxXlValue::Str(text));
        }
        sheet->StreamRow(r + 2, row);
    }
    book.SaveAs(file);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QApplication, which picks its platform plugin when constructed. A
    // platform the caller has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    // An argument that is not a number reads as 0 and is raised to 1 round, so the medians have at
    // least one value.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    kxtest::TempSettings settings;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    EditorInitialize();
    RegisterAdminWindows();

    const QString have = kxtest::superScalar(
        QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = '%1'").arg(QLatin1String(kSchema)));
    // Takes up an unfinished creation: with 12,000 tables there, the loop runs from t12001 to
    // t50000. This relies on the existing tables being numbered from 1 without gaps, as the
    // ascending loop leaves them.
    if (have.toInt() < kTables) {
        std::printf("creating %d tables...\n", kTables - have.toInt());
        kxtest::execAsSuper(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(QLatin1String(kSchema)));
        // The commit after every 1,000 tables frees their locks, and needs the block to run
        // outside a transaction. arg() fills only %1 to %3; %s is left for the server's format().
        kxtest::execAsSuper(QStringLiteral("DO $$ BEGIN FOR i IN %1..%2 LOOP "
                                           "EXECUTE format('CREATE TABLE %3.t%s (id int)', i); "
                                           "IF i % 1000 = 0 THEN COMMIT; END IF; END LOOP; END $$")
                                .arg(have.toInt() + 1)
                                .arg(kTables)
                                .arg(QLatin1String(kSchema)));
    }

    BrowserTestWindow main;
    main.show();
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmObject *form = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("public"),
                                         p.superUser, p.superPassword, clYellow);
    auto *w = qobject_cast<TfrmPerform *>(OpenToolWindow(form, TToolWindow::Perform, {}));
    // Runs events on this thread until the window has finished loading, which also gives the
    // probe's timer its turns. Returns at once if no load is under way.
    const auto waitLoaded = [&] {
        while (w->Loading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    // The window's opening load and the tab's first one both end before the rounds begin, so
    // neither is in the figures.
    waitLoaded();
    kxtest::child<QTabWidget>(w, "pagStat")->setCurrentIndex(int(kxadmin::TStatTab::TableAccess));
    waitLoaded();
    const QString sql = kxadmin::TableStatSql(kxadmin::TStatTab::TableAccess, form->Session().DBVer(), false);

    QTemporaryDir dir;
    std::vector<double> fill, psql, book, direct;
    double fillGap = 0, bookGap = 0;
    GapProbe probe;
    for (int round = 0; round < rounds; ++round) {
        // Runs while the probe is stopped: waiting for psql blocks the event loop and would count
        // as one long gap. The direct write below is kept outside the probe for the same reason.
        psql.push_back(runPsql(sql));
        QElapsedTimer t;
        probe.start();
        t.start();
        w->Reload();
        waitLoaded();
        fill.push_back(double(t.nsecsElapsed()) / 1e6);
        // The worst gap of all rounds is kept, not a median, so a single slow step still shows.
        fillGap = std::max(fillGap, probe.stop());

        // Reads the list that Reload() has just filled, so both writers get the same rows.
        direct.push_back(writeDirect(w->ActiveList(), dir.filePath(QStringLiteral("direct.xlsx"))));
        probe.start();
        t.start();
        bool written = false;
        // The callback holds a reference to this round's flag, so the round must not end before it
        // has been called.
        w->WriteWorkbook(dir.filePath(QStringLiteral("window.xlsx")), [&written](const QString &) { written = true; });
        // This wait has no time limit; the probe's 1 ms timer keeps waking it, so the flag is
        // looked at again even when no other event arrives.
        while (!written)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        book.push_back(double(t.nsecsElapsed()) / 1e6);
        bookGap = std::max(bookGap, probe.stop());
    }
    const int rows = w->ActiveList()->ItemCount();
    // The ratio is that of the two medians, not the median of each round's ratio: fills of 300,
    // 310 and 500 ms against 190, 200 and 210 ms give 310 / 200 = 1.55.
    std::printf("table-access tab, %d rows: window %.0f ms, psql %.0f ms, ratio %.2f (floor 1.5); longest step %.0f ms\n",
                rows, median(fill), median(psql), median(fill) / median(psql), fillGap);
    std::printf("workbook: window %.0f ms, StreamRow+SaveAs %.0f ms, ratio %.2f (floor 1.5); longest step %.0f ms\n",
                median(book), median(direct), median(book) / median(direct), bookGap);
    // Any non-empty value keeps the tables, 0 included.
    if (qEnvironmentVariableIsEmpty("KX_BENCH_KEEP")) {
        // In batches: one statement dropping them all would need a lock per table.
        kxtest::execAsSuper(QStringLiteral("DO $$ BEGIN FOR i IN 1..%1 LOOP "
                                           "EXECUTE format('DROP TABLE IF EXISTS %2.t%s', i); "
                                           "IF i % 1000 = 0 THEN COMMIT; END IF; END LOOP; END $$")
                                .arg(kTables)
                                .arg(QLatin1String(kSchema)));
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(QLatin1String(kSchema)));
    }
    return 0;
}
