// Two main-window commands on large inputs, each against its floor, with a
// 10 ms timer noting the longest event-loop step while the command runs:
// - Select all in a record grid over 1,000,000 rows (an argument gives
//   another count) against the same query fetched to its last record alone;
// - a user command (COMMENT ON TABLE &OWNER.&NAME IS 'x') over 1,000 selected
//   tables against psql -X -q -f running the same statements from a file
//   (psql's own start and connect, measured with an empty command, taken off).
// Each figure is the median of five rounds, every round measuring the floor
// right before the command. Runs on the test cluster (source the output of
// scripts/pg-sandbox.sh).
#include "support/connectionwait.h"
#include "support/kxtestconnection.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "benchpsql.h"
#include "benchstats.h"

#include "browser/frmobject.h"
#include "browser/objectlistview.h"
#include "controls/kxdbgrid.h"
#include "support/logonwait.h"
#include "support/twinpresenter.h"
#include "support/twinmodal.h"
#include "core/startup.h"
#include "core/usercommands.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdatasource.h"
#include "platform/db/kxquery.h"
#include "shell/frmlogon.h"
#include "shell/frmmain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// Notes the longest gap between the ticks of a 10 ms timer.
struct LoopProbe
{
    QElapsedTimer gap;
    qint64 longestNs = 0;
    QTimer ticker;
    LoopProbe()
    {
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            longestNs = qMax(longestNs, gap.nsecsElapsed());
            gap.restart();
        });
    }
    void start()
    {
        gap.start();
        ticker.start();
    }
    double stopMs()
    {
        ticker.stop();
        longestNs = qMax(longestNs, gap.nsecsElapsed());
        return double(longestNs) / 1e6;
    }
};

bool waitFor(const std::function<bool()> &state)
{
    QElapsedTimer limit;
    limit.start();
    while (!state()) {
        if (limit.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    constexpr int tables = 1000;
    kxtest::TempSettings settings;
    InitializeCore();
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    kxtest::SetDialogAnswer<TfrmLogon>([](TfrmLogon &) { return int(QDialog::Rejected); });
    const QString sql = QStringLiteral("SELECT g AS id, 'row ' || g AS note FROM generate_series(1, %1) g").arg(rows);
    auto conn = kxtest::openSuperConnection();

    constexpr int rounds = 5;
    QElapsedTimer timer;
    std::vector<double> fetchMs, selectMs, selectRatio;
    double selectStepMs = 0;

    TfrmMain main;
    main.resize(900, 700);
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    TkxQuery query;
    query.setConnection(conn.get());
    TkxDataSource source;
    source.setDataSet(&query);
    auto *grid = new TkxDBGridV(&host);
    TDBGridOptions o = grid->Options();
    o.include(dgMultiSelect);
    grid->setOptions(o);
    grid->setDataSource(&source);
    layout->addWidget(grid);
    host.resize(600, 400);
    host.show();
    host.activateWindow();
    grid->setFocus();
    if (!waitFor([grid] { return QApplication::focusWidget() == grid; }))
        qFatal("the grid did not take the focus");
    QAction *selectAll = kxtest::child<QAction>(main, QStringLiteral("actEditSelectAll"));
    for (int round = 0; round < rounds; ++round) {
        // The floor: the data set fetched to its last record.
        query.Close();
        {
            TkxQuery floor;
            floor.setConnection(conn.get());
            timer.start();
            floor.Open(sql);
            floor.Last();
            fetchMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        LoopProbe selectProbe;
        timer.restart();
        query.Open(sql);
        selectProbe.start();
        selectAll->trigger();
        // The grid reads the rest of the result without a local wait.
        while (grid->ReadingToEnd())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        selectMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        selectStepMs = qMax(selectStepMs, selectProbe.stopMs());
        selectRatio.push_back(selectMs.back() / fetchMs.back());
        if (grid->SelectedRows().Count() != rows)
            qFatal("Select all took %d of %d records", grid->SelectedRows().Count(), rows);
    }
    query.Close();
    host.hide();

    // The user command over the tables of a schema of their own.
    QString create = QStringLiteral("DROP SCHEMA IF EXISTS bench_cmd CASCADE; CREATE SCHEMA bench_cmd;");
    QByteArray file;
    for (int i = 0; i < tables; ++i) {
        create += QStringLiteral("CREATE TABLE bench_cmd.t%1 ();").arg(i, 4, 10, QLatin1Char('0'));
        file += "COMMENT ON TABLE bench_cmd.t" + QString::number(i).rightJustified(4, u'0').toLatin1() + " IS 'x';\n";
    }
    kxtest::execAsSuper(create);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("comments.sql"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the statements");
        f.write(file);
    }
    std::vector<double> connectMs, psqlRunMs;
    QDir().mkpath(UserCommandFolder());
    {
        QFile f(UserCommandFolder() + QStringLiteral("comment.cmd"));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the command");
        f.write("<KXDOC KXDOC-VERSION=\"2\"><USERCMD SEQ=\"1\" SQL=\"COMMENT ON TABLE &amp;OWNER.&amp;NAME IS 'x'\"/></KXDOC>");
    }
    main.SetCommandList();
    const kxtest::DbParams p = kxtest::dbParams();
    main.show();
    main.LogonFromCommandLine({"/u=" + p.superUser, "/PS=" + p.superPassword, "/D=" + p.database, "/H=" + p.host,
                               "/P=" + QString::number(p.port), QStringLiteral("/S=bench_cmd")});
    // The logon goes on without a local wait.
    if (!QTest::qWaitFor([] { return !kxtest::logonRunning(); }, 60000))
        qFatal("the logon did not end");
    TfrmObject *form = main.CurrentForm();
    TObjectListView *list = form ? form->findChild<TObjectListView *>(QStringLiteral("lstObject")) : nullptr;
    if (!list || !waitFor([list] { return list->ItemCount() >= tables; }))
        qFatal("the connection window did not list the tables");
    std::vector<double> commandMs, commandRatio;
    double commandStepMs = 0;
    QMenu *commandMenu = kxtest::child<QMenu>(main, QStringLiteral("mnuCommandMenu"));
    for (int round = 0; round < rounds; ++round) {
        // The floor: psql's own start and connect taken off its run of the file.
        connectMs.push_back(psqlMs({QStringLiteral("-c"), QStringLiteral("SELECT 1")}));
        psqlRunMs.push_back(psqlMs({QStringLiteral("-f"), path}) - connectMs.back());
        for (int row = 0; row < list->ItemCount(); ++row)
            list->setItemSelected(row, true);
        presenter.messages.clear();
        LoopProbe commandProbe;
        timer.restart();
        commandProbe.start();
        commandMenu->actions().first()->trigger();
        // The command's statements go without a local wait.
        while (kxtest::ConnectionWindowBusy(*form))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        commandMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        commandStepMs = qMax(commandStepMs, commandProbe.stopMs());
        commandRatio.push_back(commandMs.back() / psqlRunMs.back());
        if (list->SelCount() != 0 || presenter.messages.size() != 1)
            qFatal("the command did not run on every table (%d left)", list->SelCount());
    }
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS bench_cmd CASCADE"));

    std::printf("records                      %d (medians of %d rounds)\n", rows, rounds);
    std::printf("fetched to the last record   %.0f ms\n", median(fetchMs));
    std::printf("Select all                   %.0f ms  ratio %.2f (budget 1.3)\n", median(selectMs), median(selectRatio));
    std::printf("  longest event-loop step    %.1f ms of all rounds (budget 100)\n", selectStepMs);
    std::printf("tables                       %d\n", tables);
    std::printf("psql -f (connect %.0f ms off)  %.0f ms\n", median(connectMs), median(psqlRunMs));
    std::printf("user command                 %.0f ms  ratio %.2f (budget 1.5)\n", median(commandMs), median(commandRatio));
    std::printf("  longest event-loop step    %.1f ms of all rounds (budget 100)\n", commandStepMs);
    SetModalRunner({});
    return 0;
}
