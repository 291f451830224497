// The query builder against its floors: reading a SELECT over 50 tables of
// 100 columns each into a design against psql running the same 50 catalog
// statements from a file, and typing into a 1,000,000-line editor with 20
// boxes shown against the same typing with the builder pane hidden.
#include "benchpsql.h"
#include "benchsqlwindowparts.h"
#include "benchstats.h"

#include "browser/browsertestwindow.h"
#include "browser/frmobject.h"
#include "browser/sqlwindowopener.h"
#include "controls/kxmemo.h"
#include "support/loadwait.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "editor/editorutils.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/querycatalog.h"
#include "sqlwindow/sqldesigner.h"
#include "sqlwindow/sqlwindows.h"
#include "support/logonwindow.h"
#include "support/kxtestsupport.h"
#include "benchsandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QTest>
#include <QToolButton>

#include <cstdio>

namespace {

// Builds a scratch schema, logs a connection window on to it and takes two measurements over that
// one connection, one after the other. The first alternates a design read with a psql run and
// compares the medians. The second opens an SQL window, puts boxes into its designer, fills its
// editor and times the same keystrokes with the pane open and then closed. The ratios are printed
// beside their limits but do not affect the exit code. The schema has to exist before the logon
// and is dropped after the last typing run.
const QString kSchema = QStringLiteral("bench_qbuild");
constexpr int kTables = 50;
constexpr int kColumns = 100;
constexpr int kRounds = 5;
constexpr int kTyped = 1000;

// Sums over one run of kTyped keystrokes: the total gives the ratio between two runs, the longest
// shows a single stall that the total would hide.
struct Typing
{
    double totalMs = 0;
    double longestMs = 0;
};

// Types at the memo's current cursor position and leaves the text there, so a second call works on
// a text kTyped characters longer.
Typing typeInto(TkxMemo *memo)
{
    Typing t;
    for (int i = 0; i < kTyped; ++i) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(memo, Qt::Key_X);
        // Inside the timed span on purpose: work that the key press only queued, such as repaints,
        // counts towards that keystroke instead of slipping into the next one or out of the sum.
        QCoreApplication::processEvents();
        const double ms = timer.nsecsElapsed() / 1e6;
        t.totalMs += ms;
        t.longestMs = std::max(t.longestMs, ms);
    }
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen while QApplication is constructed, so this has to come before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    EditorInitialize();
    RegisterSqlWindowWindows();
    // The drop clears what an earlier run may have left behind; the raised message level keeps its
    // notices quiet.
    QString ddl = QStringLiteral("SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1;")
                      .arg(kSchema);
    for (int t = 1; t <= kTables; ++t) {
        QStringList columns{QStringLiteral("id int PRIMARY KEY")};
        // Starts at 1 because id is already the first column: c1 to c99 plus id make the 100 of
        // kColumns.
        for (int c = 1; c < kColumns; ++c)
            columns << QStringLiteral("c%1 int").arg(c);
        ddl += QStringLiteral("CREATE TABLE %1.t%2 (%3);").arg(kSchema).arg(t).arg(columns.join(QLatin1Char(',')));
    }
    kxtest::execAsSuper(ddl);

    AppOption.UseLowerName = false;
    TkxScriptedPresenter presenter;
    // Declared after the presenter, so it is destroyed first and the presenter outlives its scope.
    TkxPresenterScope presenterScope(&presenter);
    BrowserTestWindow main;
    main.show();
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmObject *conn = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, kSchema, p.superUser,
                                         p.superPassword, clYellow);

    // Reading the statement.
    QStringList from, statements;
    for (int t = 1; t <= kTables; ++t) {
        // The names carry no schema, as in "t1 a1, t2 a2"; DefaultSchema of the design supplies it
        // below.
        from << QStringLiteral("t%1 a%1").arg(t);
        // Puts quoted literals in place of the parameters, since psql gets plain text: for t = 7,
        // :NAME becomes 't7'. The semicolon ends each statement in the file.
        statements << QString::fromLatin1(querycatalog::ColumnsSql)
                          .replace(QStringLiteral(":SCHEMANM"), QStringLiteral("'%1'").arg(kSchema))
                          .replace(QStringLiteral(":NAME"), QStringLiteral("'t%1'").arg(t))
                   + QLatin1Char(';');
    }
    const QString select = QStringLiteral("SELECT * FROM ") + from.join(QStringLiteral(", "));
    TSessionQueryCatalog catalog(conn->Session());
    std::vector<double> design, psql;
    QTemporaryFile file;
    file.open();
    file.write(statements.join(QLatin1Char('\n')).toUtf8());
    // psql opens the file by name from another process, so buffered text has to be written out
    // first.
    file.flush();
    for (int round = 0; round < kRounds; ++round) {
        // Each round reads into a new, empty design, while the catalog object is shared by the
        // rounds.
        qdesign::TQueryDesign d;
        d.DefaultSchema = kSchema;
        QElapsedTimer timer;
        timer.start();
        d.SQLToDesign(select, &catalog);
        design.push_back(timer.nsecsElapsed() / 1e6);
        psql.push_back(psqlMs({QStringLiteral("-f"), file.fileName()}));
    }
    const double readRatio = median(design) / median(psql);
    std::printf("SQLToDesign of %d tables: %.1f ms, psql with the same statements: %.1f ms, ratio %.2f (at most 1.5)\n",
                kTables, median(design), median(psql), readRatio);

    // Typing.
    auto *w = qobject_cast<TfrmSQL *>(OpenSQLWindow(conn));
    QToolButton *showDesign = kxbench::showDesignButton(w);
    TkxSQLDesigner *designer = kxbench::sqlDesigner(w);
    TkxMemo *memo = kxbench::sqlMemo(w);
    showDesign->setChecked(true);
    // setChecked does not emit clicked, so the click handler is called by hand after the button
    // has its new state.
    w->btnShowDesignClick();
    QList<QPair<QString, QString>> tables;
    for (int t = 1; t <= 20; ++t)
        tables.append({kSchema, QStringLiteral("t%1").arg(t)});
    designer->AddTables(tables, false);
    // Waiting runs the event loop, which lets the column reads finish; typing would otherwise be
    // timed against boxes still loading. Gives up after 60 seconds.
    if (!QTest::qWaitFor([designer] { return !kxtest::LoadsRunning(designer); }, 60000)) {
        std::printf("the boxes' columns were never read\n");
        return 1;
    }
    designer->DesignToSQL();
    QString big;
    big.reserve(1000000 * 12);
    for (int i = 0; i < 1000000; ++i)
        big += QStringLiteral("-- line %1\n").arg(i);
    w->SetSQLText(big);
    memo->setFocus();
    const Typing shown = typeInto(memo);
    // Only the pane changes between the two runs: window, connection and editor stay the same.
    showDesign->setChecked(false);
    w->btnShowDesignClick();
    const Typing hidden = typeInto(memo);
    std::printf("typing %d characters: %.1f ms with 20 boxes shown, %.1f ms with the pane hidden, ratio %.2f (at most "
                "1.1); longest keystroke %.1f ms shown, %.1f ms hidden (at most 100)\n",
                kTyped, shown.totalMs, hidden.totalMs, shown.totalMs / hidden.totalMs, shown.longestMs,
                hidden.longestMs);
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(kSchema));
    return 0;
}
