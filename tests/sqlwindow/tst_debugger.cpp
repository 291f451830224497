// Debug runs of a PL/pgSQL function on the test cluster (pldbgapi): the
// first stop with source, current line, variables and position; stepping,
// breakpoints set and removed by a click in the margin, a continue to a
// breakpoint, a variable changed and a constant kept; the end question; a
// program whose OID has gone; closing the window in the middle of a run.
#include "support/child.h"
#include "support/logonwindow.h"
#include "support/kxtestconnection.h"

#include "sqlwindow/execproctest.h"
#include "support/heldsession.h"
#include "support/tcprelay.h"

#include "controls/kxinplaceeditor.h"
#include "controls/kxstringgrid.h"

#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "sqlwindow/debugrun.h"
#include "sqlwindow/frmdebug.h"
#include "sqlwindow/sqlwindows.h"
#include "core/startup.h"

#include <QLineEdit>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

class tst_debugger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void stepBreakAndChangeValues();
    void debuggerOpensOverTheMainWindow();
    void endQuestion();
    void droppedProgramIsNotFound();
    void callEndingWithoutAStopWritesItsOutput();
    void variadicArgumentInADebugRun();
    void sourceWithMixedLineEnds();
    void closingMidRunEndsTheCall();
    void closingBeforeTheDebuggerAttachesEndsTheCall();
    void closedDuringACallGoesByItself_data();
    void closedDuringACallGoesByItself();
    void anotherTargetIsNeverAttached();
    void roleTimeoutDoesNotEndAStop();
    void longContinueKeepsTheWindowLive();
    void startedBehindAHeldSession();
    void debuggerConnectsWithoutALocalWait_data();
    void debuggerConnectsWithoutALocalWait();
    void debuggerSessionGoneEndsTheRun_data();
    void debuggerSessionGoneEndsTheRun();
    void closedWhileTheServerNoLongerAnswers();

private:
    TfrmExecProc *open(const QString &name = QStringLiteral("g"), TfrmObject *on = nullptr)
    {
        TfrmExecProc *w = watched(m_run.open(on ? on : m_run.form.data(), QStringLiteral("tst_debugger"), name, 52,
                                             QStringLiteral("tst_debugger.%1(integer)").arg(name)));
        if (w)
            w->SetArgValue(1, -1, QStringLiteral("5"));
        return w;
    }
    // A function of the test user made afresh (only its owner may set a
    // breakpoint in it), opened with a = 5.
    TfrmExecProc *openNew(const QString &name, const QString &signature, const QString &create)
    {
        kxtest::execAsSuper(QStringLiteral("DROP FUNCTION IF EXISTS %1; %2; ALTER FUNCTION %1 OWNER TO %3;")
                                .arg(signature, create, kxtest::dbParams().user));
        TfrmExecProc *w = watched(m_run.open(m_run.form.data(), QStringLiteral("tst_debugger"), name, 52, signature));
        if (w)
            w->SetArgValue(1, -1, QStringLiteral("5"));
        return w;
    }
    // The debugger window each execution window announced, while it lasts.
    QHash<const TfrmExecProc *, QPointer<TfrmDebug>> m_debuggers;
    TfrmExecProc *watched(TfrmExecProc *w)
    {
        if (w) {
            connect(w, &TfrmExecProc::DebuggerOpened, this, [this, w](TfrmDebug *d) { m_debuggers[w] = d; });
            connect(w, &QObject::destroyed, this, [this, w] { m_debuggers.remove(w); });
        }
        return w;
    }
    TfrmDebug *debuggerOf(const TfrmExecProc *w) const { return m_debuggers.value(w); }
    // Whether the debugger window's own connection is open.
    static bool debuggerConnected(const TfrmDebug *d)
    {
        auto *own = d->findChild<TkxConnection *>(QString(), Qt::FindDirectChildrenOnly);
        return own && own->Connected();
    }
    // The server process of the debugger window's own connection (0 until it
    // is open); asked of its session, so only while the debugger is not busy.
    static int debuggerPid(const TfrmDebug *d)
    {
        return debuggerConnected(d)
            ? kxtest::backendPid(*d->findChild<TkxConnection *>(QString(), Qt::FindDirectChildrenOnly))
            : 0;
    }
    // The window's debugger has attached and stands at a stop.
    bool debuggerStopped(const TfrmExecProc &w) const
    {
        TfrmDebug *d = debuggerOf(&w);
        return d && d->Attached() && !d->Busy();
    }
    // Starts a debug run and waits until the debugger shows the first stop.
    TfrmDebug *startDebugging(TfrmExecProc *w)
    {
        w->btnDebugClick();
        (void)kxtest::waitWhile(
            w, [this](const TfrmExecProc &e) { return e.Loading() || (e.DebugRunning() && !debuggerStopped(e)); });
        if (!debuggerOf(w) || !debuggerOf(w)->Attached()) {
            for (const TkxMessageRequest &m : m_run.presenter->messages)
                qWarning() << "debugger not attached:" << m.text;
            return nullptr;
        }
        return debuggerOf(w);
    }
    // Runs a command of the debugger and waits until it has shown the new position.
    static bool act(TfrmDebug *d, const std::function<void()> &command)
    {
        QSignalSpy shown(d, &TfrmDebug::PositionShown);
        command();
        return QTest::qWaitFor([&] { return shown.count() > 0 && !d->Busy(); }, kxtest::WaitLimitMs);
    }
    // The execution window's tool bar.
    static QWidget *commands(TfrmExecProc *w) { return w->findChild<QWidget *>(QStringLiteral("tolCmd")); }
    // The debugger's source memo and variable grid.
    static TkxMemo *source(TfrmDebug *d) { return kxtest::child<TkxMemo>(d, "txtSource"); }
    static TkxStringGrid *variables(TfrmDebug *d) { return kxtest::child<TkxStringGrid>(d, "grdVariable"); }
    static int markedRow(TfrmDebug *d, TRowMark mark)
    {
        for (int i = 0; i < source(d)->ListCount(); ++i)
            if (source(d)->ListRowMarks(i) & (1u << mark))
                return i;
        return -1;
    }
    static QPoint marginPoint(TfrmDebug *d, int row)
    {
        TkxMemo *memo = source(d);
        return QPoint(1, memo->TopMargin() + (row - memo->TopRow()) * memo->RowHeight() + memo->RowHeight() / 2);
    }
    static int lineOf(TfrmDebug *d, const QString &text)
    {
        for (int i = 0; i < source(d)->ListCount(); ++i)
            if (source(d)->ListString(i).contains(text))
                return i + 1;
        return -1;
    }
    // Row 0 of the grid holds the captions.
    QString variable(TfrmDebug *d, const QString &name)
    {
        for (int r = 1; r < variables(d)->RowCount(); ++r)
            if (variables(d)->Cells(0, r) == name)
                return variables(d)->Cells(2, r);
        return QStringLiteral("<none>");
    }
    // Typed into the value cell's editor, stored when the editor closes.
    void setVariable(TfrmDebug *d, const QString &name, const QString &value)
    {
        TkxStringGrid *grid = variables(d);
        for (int r = 1; r < grid->RowCount(); ++r) {
            if (grid->Cells(0, r) != name)
                continue;
            grid->FocusCell(2, r);
            grid->ShowEditor();
            QVERIFY(grid->InplaceEditor() && grid->InplaceEditor()->isVisible());
            grid->InplaceEditor()->setText(value);
            grid->HideEditor();
        }
    }
    int debugSessions()
    {
        return kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid <> pg_backend_pid()"
                                                  " AND query LIKE '%\"tst_debugger\".\"%'"))
            .toInt();
    }

    // Runs g to its end from the first stop and checks the output.
    void continueToTheEnd(TfrmExecProc *w, TfrmDebug *d, const QString &result)
    {
        QSignalSpy ended(w, &TfrmExecProc::RunEnded);
        QPointer<TfrmDebug> debugger(d);
        d->ContinueProgram(1);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!debugger, 30000);
        QCOMPARE(memoLines(kxtest::child<TkxMemo>(w, "txtOutput")).value(1), QStringLiteral("RESULT : ") + result);
    }

    enum class CloseBy { Window, ConnectionWindow, Quit, Step };

    ExecProcSession m_run;
};

void tst_debugger::initTestCase()
{
    EditorInitialize();
    RegisterSqlWindowWindows();
    KX_REQUIRE_DB();
    // The cluster must have the debugger: a silent skip would hide a broken set-up.
    QVERIFY2(kxtest::superScalar(QStringLiteral("SHOW shared_preload_libraries")).contains(QStringLiteral("plugin_debugger")),
             "the test cluster does not preload plugin_debugger (scripts/pg-sandbox.sh)");
    QVERIFY2(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_extension WHERE extname = 'pldbgapi'")) == QStringLiteral("1"),
             "the extension pldbgapi is not created in the test database (scripts/pg-sandbox.sh)");
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_debugger CASCADE; CREATE SCHEMA tst_debugger;"
        "CREATE FUNCTION tst_debugger.g(a integer) RETURNS integer LANGUAGE plpgsql AS $$\n"
        "DECLARE\n"
        "  b integer := 1;\n"
        "  c CONSTANT integer := 7;\n"
        "BEGIN\n"
        "  b := a + 1;\n"
        "  b := b * 2;\n"
        "  b := b + 0;\n"
        "  RETURN b + c;\n"
        "END $$;"
        // Only the owner (or a superuser) may set a breakpoint in a function.
        "ALTER FUNCTION tst_debugger.g(integer) OWNER TO %1;"
        "GRANT ALL ON SCHEMA tst_debugger TO %1;")
                            .arg(kxtest::dbParams().user));
}

void tst_debugger::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_debugger CASCADE;"));
}

void tst_debugger::init()
{
    KX_REQUIRE_DB();
    QVERIFY(m_run.start(QStringLiteral("tst_debugger")));
}

void tst_debugger::cleanup()
{
    m_run.stop();
}

void tst_debugger::stepBreakAndChangeValues()
{
    TfrmExecProc *w = open();
    QVERIFY(w);
    auto *params = kxtest::child<TkxTreeView>(w, "lstParam");
    QSignalSpy ended(w, &TfrmExecProc::RunEnded);
    TfrmDebug *d = startDebugging(w);
    QVERIFY(d);
    // The first stop: source, the current line marked with the caret on it,
    // the variables and the position; only the execution window's commands
    // wait meanwhile.
    QVERIFY(d->isVisible());
    QVERIFY(!d->parentWidget());
    QVERIFY(m_run.main->isEnabled());
    QVERIFY(!commands(w)->isEnabled());
    QVERIFY(!params->isEnabled());
    QVERIFY(source(d)->Lines()->Text().contains(QStringLiteral("b := a + 1;")));
    const int first = d->StackInfo().Line;
    QVERIFY(first > 0);
    QCOMPARE(markedRow(d, rm1), first - 1);
    QCOMPARE(source(d)->Row(), first - 1);
    QCOMPARE(variable(d, QStringLiteral("a")), QStringLiteral("5"));
    QCOMPARE(variable(d, QStringLiteral("c")), QStringLiteral("7"));
    // Only the value column is typed into.
    variables(d)->FocusCell(0, 1);
    variables(d)->ShowEditor();
    QVERIFY(!variables(d)->EditorMode());
    QCOMPARE(memoLines(kxtest::child<TkxMemo>(d, "txtLog")), (QStringList{QStringLiteral("<プログラム実行情報>"), QStringLiteral("Name : g(integer)"),
                                            QStringLiteral("Line : %1").arg(first), QStringLiteral("Args : a=5")}));

    // Two steps move the current line on.
    QVERIFY(act(d, [d] { d->ContinueProgram(2); }));
    QVERIFY(act(d, [d] { d->ContinueProgram(2); }));
    QVERIFY(d->StackInfo().Line > first);
    QCOMPARE(markedRow(d, rm1), d->StackInfo().Line - 1);

    // A click in the margin sets a breakpoint on a later line; a second one
    // removes it; a third sets it again.
    const int target = lineOf(d, QStringLiteral("RETURN b + c;"));
    QVERIFY(target > d->StackInfo().Line);
    for (bool set : {true, false, true}) {
        QVERIFY(act(d, [&] { QTest::mouseClick(source(d)->viewport(), Qt::LeftButton, {}, marginPoint(d, target - 1)); }));
        QCOMPARE(d->Breakpoints().contains(QStringLiteral("%1:%2").arg(d->CurrentOid()).arg(target)), set);
        QCOMPARE(markedRow(d, rm2), set ? target - 1 : -1);
    }
    // Continue runs to it.
    QVERIFY(act(d, [d] { d->ContinueProgram(1); }));
    QCOMPARE(d->StackInfo().Line, target);

    // b set to 42 stays; the constant keeps its value.
    QVERIFY(act(d, [&] { setVariable(d, QStringLiteral("b"), QStringLiteral("42")); }));
    QVERIFY(act(d, [&] { setVariable(d, QStringLiteral("c"), QStringLiteral("1")); }));
    QCOMPARE(variable(d, QStringLiteral("c")), QStringLiteral("7"));
    QCOMPARE(variable(d, QStringLiteral("b")), QStringLiteral("42"));

    // Continuing ends the call: the window closes, the output is written.
    QPointer<TfrmDebug> debugger(d);
    d->ContinueProgram(1);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!debugger, 30000);
    QVERIFY(m_run.main->isEnabled());
    QVERIFY(commands(w)->isEnabled());
    QVERIFY(params->isEnabled());
    QCOMPARE(memoLines(kxtest::child<TkxMemo>(w, "txtOutput")), (QStringList{QStringLiteral("【 実行後パラメータ値 】"), QStringLiteral("RESULT : 49"),
                                               QStringLiteral("a : 5")}));
    QCOMPARE(m_run.presenter->messages.size(), 1);
    QCOMPARE(m_run.presenter->messages[0].text, QStringLiteral("プログラムを実行しました。"));
    QCOMPARE(m_run.presenter->debuggerThere, QList<bool>{false});
    // No backend is ever cancelled by its process id.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_stat_statements WHERE query LIKE"
                                                " '%pg_cancel_backend%' AND userid = '%1'::regrole")
                                     .arg(kxtest::dbParams().user)),
             QStringLiteral("0"));
}

// The debugger is a window of its own: it opens centred on the main window
// and never over its menu bar (a click meant for a menu would run the program).
void tst_debugger::debuggerOpensOverTheMainWindow()
{
    QMenuBar *bar = m_run.main->menuBar();
    bar->addMenu(QStringLiteral("ファイル(&F)"));
    QTRY_VERIFY(bar->isVisible() && bar->height() > 0);
    SetMainForm(m_run.main);
    const auto noMain = qScopeGuard([] { SetMainForm(nullptr); });
    QPointer<TfrmExecProc> w = open();
    QVERIFY(w);
    QPointer<TfrmDebug> debugger = startDebugging(w);
    QVERIFY(debugger);
    const QRect menu(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    QVERIFY2(!debugger->frameGeometry().intersects(menu), qPrintable(QStringLiteral("%1,%2").arg(debugger->x()).arg(debugger->y())));
    // Centred on the main window (placed before the window had its frame).
    const int frame = debugger->frameGeometry().width() - debugger->width();
    QVERIFY(qAbs(debugger->frameGeometry().center().x() - m_run.main->frameGeometry().center().x()) <= frame + 1);
    continueToTheEnd(w, debugger, QStringLiteral("19"));
}

void tst_debugger::endQuestion()
{
    TfrmExecProc *w = open();
    QVERIFY(w);
    QSignalSpy ended(w, &TfrmExecProc::RunEnded);
    TfrmDebug *d = startDebugging(w);
    QVERIFY(d);
    // No keeps the run; so does the close box's question.
    m_run.presenter->answer(IDNO);
    d->actAbortExecute();
    m_run.presenter->answer(IDNO);
    d->close();
    QVERIFY(d->isVisible());
    QCOMPARE(w->wExecStatus.load(), esRunning);
    QCOMPARE(m_run.presenter->messages.size(), 2);
    QCOMPARE(m_run.presenter->messages[0].text, QStringLiteral("デバッグを終了しますか？"));
    QCOMPARE(m_run.presenter->messages[0].icon, TkxMessageIcon::Question);
    QCOMPARE(m_run.presenter->messages[0].defaultButton, IDNO);
    QVERIFY(act(d, [d] { d->ContinueProgram(2); }));

    // Yes ends it: no output, no further message, everything enabled again.
    QPointer<TfrmDebug> debugger(d);
    m_run.presenter->answer(IDYES);
    d->actAbortExecute();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!debugger, 30000);
    QCOMPARE(m_run.presenter->messages.size(), 3);
    QCOMPARE(memoLines(kxtest::child<TkxMemo>(w, "txtOutput")), QStringList{QStringLiteral("【 デバッグ情報 】")});
    QVERIFY(m_run.main->isEnabled());
    QVERIFY(w->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(debugSessions(), 0, 30000);
}

void tst_debugger::droppedProgramIsNotFound()
{
    kxtest::execAsSuper(QStringLiteral(
        "DROP FUNCTION IF EXISTS tst_debugger.gone(integer);"
        "CREATE FUNCTION tst_debugger.gone(a integer) RETURNS integer LANGUAGE plpgsql AS $$ BEGIN RETURN a; END $$;"));
    TfrmExecProc *w = open(QStringLiteral("gone"));
    QVERIFY(w);
    kxtest::execAsSuper(QStringLiteral("DROP FUNCTION tst_debugger.gone(integer);"
                                       "CREATE FUNCTION tst_debugger.gone(a integer) RETURNS integer LANGUAGE plpgsql"
                                       " AS $$ BEGIN RETURN a; END $$;"
                                       "ALTER FUNCTION tst_debugger.gone(integer) OWNER TO %1;")
                            .arg(kxtest::dbParams().user));
    QSignalSpy ended(w, &TfrmExecProc::RunEnded);
    w->btnDebugClick();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    QVERIFY(!debuggerOf(w));
    QCOMPARE(m_run.presenter->messages.size(), 1);
    QCOMPARE(m_run.presenter->messages[0].text, TtrdExec::NotFoundText());
    QCOMPARE(memoLines(kxtest::child<TkxMemo>(w, "txtOutput")), QStringList{QStringLiteral("【 デバッグ情報 】")});
    QVERIFY(m_run.main->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(debugSessions(), 0, 30000);
}

void tst_debugger::callEndingWithoutAStopWritesItsOutput()
{
    // A program the PL/pgSQL debugger never stops in: the call ends before
    // anything could attach; its output is written and nothing else is said.
    kxtest::execAsSuper(QStringLiteral("DROP FUNCTION IF EXISTS tst_debugger.plain(integer);"
                                       "CREATE FUNCTION tst_debugger.plain(a integer) RETURNS integer LANGUAGE sql"
                                       " AS 'SELECT a * 3';"
                                       "ALTER FUNCTION tst_debugger.plain(integer) OWNER TO %1;")
                            .arg(kxtest::dbParams().user));
    TfrmExecProc *w = open(QStringLiteral("plain"));
    QVERIFY(w);
    QSignalSpy ended(w, &TfrmExecProc::RunEnded);
    w->btnDebugClick();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    QVERIFY(!debuggerOf(w));
    QCOMPARE(memoLines(kxtest::child<TkxMemo>(w, "txtOutput")), (QStringList{QStringLiteral("【 実行後パラメータ値 】"),
                                                   QStringLiteral("RESULT : 15"), QStringLiteral("a : 5")}));
    QCOMPARE(m_run.presenter->messages.size(), 1);
    QCOMPARE(m_run.presenter->messages[0].text, QStringLiteral("プログラムを実行しました。"));
    QVERIFY(m_run.main->isEnabled());
}

void tst_debugger::variadicArgumentInADebugRun()
{
    TfrmExecProc *w = openNew(QStringLiteral("gv"), QStringLiteral("tst_debugger.gv(integer, integer[])"),
                              QStringLiteral("CREATE FUNCTION tst_debugger.gv(a integer, VARIADIC b integer[])"
                                             " RETURNS integer LANGUAGE plpgsql"
                                             " AS $$ BEGIN RETURN a * 100 + array_length(b, 1); END $$"));
    QVERIFY(w);
    w->SetArgValue(2, -1, QStringLiteral("7,8,9"));
    TfrmDebug *d = startDebugging(w);
    QVERIFY(d);
    continueToTheEnd(w, d, QStringLiteral("503"));
}

void tst_debugger::sourceWithMixedLineEnds()
{
    // CR LF and LF line ends, a CR alone (no line break for the server), and
    // a long row of short tokens.
    TfrmExecProc *w = openNew(QStringLiteral("gl"), QStringLiteral("tst_debugger.gl(integer)"),
                              QStringLiteral("CREATE FUNCTION tst_debugger.gl(a integer) RETURNS numeric"
                                             " LANGUAGE plpgsql AS $$\r\n"
                                             "DECLARE\r\n"
                                             "  x numeric := 0;\n"
                                             "  y numeric := 1;\r  z numeric := 2;\r\n"
                                             "BEGIN\n"
                                             "  x := a + 1;\r\n"
                                             "  x := x + y + z + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1;\n"
                                             "  RETURN x;\r\n"
                                             "END $$"));
    QVERIFY(w);
    TfrmDebug *d = startDebugging(w);
    QVERIFY(d);
    const QStringList rows{QString(),
                           QStringLiteral("DECLARE"),
                           QStringLiteral("  x numeric := 0;"),
                           QStringLiteral("  y numeric := 1;   z numeric := 2;"),
                           QStringLiteral("BEGIN"),
                           QStringLiteral("  x := a + 1;"),
                           QStringLiteral("  x := x + y + z + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1;"),
                           QStringLiteral("  RETURN x;"),
                           QStringLiteral("END ")};
    QCOMPARE(source(d)->Lines()->ToStringList(), rows);

    // x is 19 only once the long statement has run: the server stands on
    // RETURN, and so does the marked row.
    for (int step = 0; step < 10 && variable(d, QStringLiteral("x")) != QStringLiteral("19"); ++step)
        QVERIFY(act(d, [d] { d->ContinueProgram(2); }));
    QCOMPARE(variable(d, QStringLiteral("x")), QStringLiteral("19"));
    QCOMPARE(markedRow(d, rm1), int(rows.indexOf(QStringLiteral("  RETURN x;"))));

    // Every glyph of the long row is drawn in its own cell: nothing is drawn
    // past the row's last character (a glyph drawn twice, once off its cell,
    // shows there).
    d->resize(1000, 600);
    const int row = 6;
    TkxMemo *memo = source(d);
    const int width = int(rows[row].size()) * memo->ColWidth();
    QTRY_VERIFY(memo->viewport()->width() > memo->LeftMargin() + width + 40);
    const QImage image = memo->viewport()->grab().toImage();
    const int top = memo->TopMargin() + (row - memo->TopRow()) * memo->RowHeight();
    const int end = memo->LeftMargin() - memo->LeftScrollWidth() + width + 2;
    const QRgb background = image.pixel(image.width() - 2, top + 1);
    int stray = 0;
    for (int y = top; y < top + memo->RowHeight(); ++y)
        for (int x = end; x < image.width(); ++x)
            stray += image.pixel(x, y) != background;
    QCOMPARE(stray, 0);

    continueToTheEnd(w, d, QStringLiteral("19"));
}

void tst_debugger::closingMidRunEndsTheCall()
{
    TfrmExecProc *w = open();
    QVERIFY(w);
    TfrmDebug *d = startDebugging(w);
    QVERIFY(d);
    QPointer<TfrmDebug> debugger(d);
    delete w;
    QVERIFY(m_run.main->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!debugger, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(debugSessions(), 0, 30000);
}

void tst_debugger::closingBeforeTheDebuggerAttachesEndsTheCall()
{
    // The window goes as soon as the debugger's window exists, before it has
    // attached: the waiting target is still aborted.
    QPointer<TfrmExecProc> w = open();
    QVERIFY(w);
    QPointer<TfrmDebug> debugger;
    connect(w, &TfrmExecProc::DebuggerOpened, this, [&](TfrmDebug *d) {
        debugger = d;
        QVERIFY(!d->Attached());
        w->deleteLater();
    });
    w->btnDebugClick();
    QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
    QVERIFY(m_run.main->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!debugger, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(debugSessions(), 0, 30000);
}

void tst_debugger::closedDuringACallGoesByItself_data()
{
    QTest::addColumn<bool>("sleeping");
    QTest::addColumn<int>("how");
    QTest::newRow("at a stop") << false << int(CloseBy::Window);
    QTest::newRow("sleeping past the last stop") << true << int(CloseBy::Window);
    QTest::newRow("sleeping, its connection window closed") << true << int(CloseBy::ConnectionWindow);
    QTest::newRow("sleeping, the program going while it closes") << true << int(CloseBy::Quit);
}

// The window is closed while its debugger shows a stop, or while the call
// sleeps at the server past the last one: the close asks the run to stop and
// returns, other windows take typing, and the window goes by itself once the
// run has ended (its connection window, when that was closed, after it).
void tst_debugger::closedDuringACallGoesByItself()
{
    QFETCH(bool, sleeping);
    QFETCH(int, how);
    const auto by = CloseBy(how);
    const auto sleepers = [] {
        return kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity"
                                                  " WHERE wait_event = 'PgSleep' AND query LIKE '%\"sleepy\"%'"));
    };
    TfrmExecProc *opened = openNew(QStringLiteral("sleepy"), QStringLiteral("tst_debugger.sleepy(integer)"),
                                   QStringLiteral("CREATE FUNCTION tst_debugger.sleepy(a integer) RETURNS integer"
                                                  " LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_sleep(600); RETURN a; END $$"));
    QVERIFY(opened);
    QPointer<TfrmExecProc> w(opened);
    TfrmDebug *d = startDebugging(w);
    QVERIFY(d);
    QPointer<TfrmDebug> debugger(d);
    if (sleeping) {
        d->ContinueProgram(1);
        QTRY_COMPARE_WITH_TIMEOUT(sleepers(), QStringLiteral("1"), kxtest::WaitLimitMs);
    }

    QPointer<TfrmObject> connectionWindow(m_run.form);
    if (by == CloseBy::ConnectionWindow)
        QVERIFY(!connectionWindow->close());
    else
        QVERIFY(!w->FrameWidget()->close());
    QVERIFY(w->ClosesLater());
    QVERIFY(w->DebugRunning());
    QVERIFY(!commands(w)->isEnabled());
    QLineEdit third;
    third.show();
    QTest::keyClicks(&third, QStringLiteral("abc"));
    QCOMPARE(third.text(), QStringLiteral("abc"));
    if (by == CloseBy::Quit) {
        m_run.stop(); // the main window goes with its windows, the run still stopping
        QVERIFY(!w);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!w, kxtest::WaitLimitMs);
        // It went only once its call had ended.
        QCOMPARE(sleepers(), QStringLiteral("0"));
        QVERIFY(m_run.presenter->messages.isEmpty());
        if (by == CloseBy::ConnectionWindow)
            QTRY_VERIFY_WITH_TIMEOUT(!connectionWindow, kxtest::WaitLimitMs);
        else
            QVERIFY(connectionWindow);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!debugger, kxtest::WaitLimitMs);
    QTRY_COMPARE_WITH_TIMEOUT(debugSessions(), 0, kxtest::WaitLimitMs);
}

void tst_debugger::anotherTargetIsNeverAttached()
{
    // Another role's target waits under a higher backend id than the run's
    // own session gets: three sessions hold the lower ids until it waits.
    std::vector<std::unique_ptr<TkxConnection>> fillers;
    QStringList fillerPids;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(kxtest::openSuperConnection());
        fillerPids << QString::number(kxtest::backendPid(*fillers.back()));
    }
    std::unique_ptr<TkxConnection> other = kxtest::openSuperConnection();
    int otherId = 0;
    other->setNoticeHandler([&](const TkxDBNotice &n) {
        if (n.message.startsWith(QLatin1String("PLDBGBREAK:")))
            otherId = n.message.mid(11).toInt();
    });
    other->ExecSQL(QStringLiteral("SELECT plpgsql_oid_debug('tst_debugger.g(integer)'::regprocedure::oid)"));
    bool otherEnded = false;
    other->sendAsync(QStringLiteral("SELECT tst_debugger.g(1)"), {}, this, [&](const TkxAsyncResult &) { otherEnded = true; });
    QTRY_VERIFY_WITH_TIMEOUT(otherId > 0, 30000);
    fillers.clear();
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid IN (%1)")
                                                      .arg(fillerPids.join(QLatin1Char(',')))),
                              QStringLiteral("0"), 30000);

    TfrmExecProc *w = open();
    QVERIFY(w);
    TfrmDebug *d = startDebugging(w);
    QVERIFY(d);
    QCOMPARE(d->StackInfo().Args, QStringLiteral("a=5"));
    continueToTheEnd(w, d, QStringLiteral("19"));
    QVERIFY(!otherEnded);

    // The other target is freed through the id its own session was told.
    std::unique_ptr<TkxConnection> proxy = kxtest::openSuperConnection();
    const QVariant session = proxy->ExecSQLScalar(QStringLiteral("SELECT pldbg_attach_to_port(:id)"), {otherId});
    proxy->ExecSQL(QStringLiteral("SELECT pldbg_abort_target(:s)"), {session});
    QTRY_VERIFY_WITH_TIMEOUT(otherEnded, 30000);
}

void tst_debugger::roleTimeoutDoesNotEndAStop()
{
    // A role whose statements time out after one second.
    const QString role = QStringLiteral("tst_debugger_slow");
    const QString password = QStringLiteral("Slow-pw-1");
    const kxtest::DbParams p = kxtest::dbParams();
    kxtest::execAsSuper(QStringLiteral("DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') THEN"
                                       " EXECUTE 'REASSIGN OWNED BY %1 TO %2; DROP OWNED BY %1'; END IF; END $$;"
                                       "DROP ROLE IF EXISTS %1;")
                            .arg(role, p.user));
    kxtest::execAsSuper(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'; ALTER ROLE %1 SET statement_timeout = '1s';"
                                       "GRANT USAGE ON SCHEMA tst_debugger TO %1;"
                                       "ALTER FUNCTION tst_debugger.g(integer) OWNER TO %1;")
                            .arg(role, password));
    QPointer<TfrmObject> form = kxtest::LogonWindow(p.host, QString::number(p.port), p.database,
                                                  QStringLiteral("tst_debugger"), role, password, clYellow);
    QVERIFY(form);
    TfrmExecProc *w = open(QStringLiteral("g"), form);
    QVERIFY(w);
    TfrmDebug *d = startDebugging(w);
    QVERIFY(d);
    // The stop outlasts the role's time-out three times over.
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(QStringLiteral(
                                  "SELECT count(*) FROM pg_stat_activity WHERE usename = '%1' AND state = 'active'"
                                  " AND query LIKE '%\"g\"(%' AND now() - query_start > interval '3 s'")
                                                      .arg(role)),
                              QStringLiteral("1"), 30000);
    QVERIFY(act(d, [d] { d->ContinueProgram(2); }));
    continueToTheEnd(w, d, QStringLiteral("19"));
    delete form.data();
    kxtest::execAsSuper(QStringLiteral("REASSIGN OWNED BY %1 TO %2; DROP OWNED BY %1; DROP ROLE %1;").arg(role, p.user));
}

void tst_debugger::longContinueKeepsTheWindowLive()
{
    // The target waits at a gate the test holds; the gate opens only after a
    // timer has fired many times while the continue still waits. A continue
    // that held the event loop would wait until the server ended the gate.
    kxtest::ServerGate gate;
    kxtest::execAsSuper(QStringLiteral("DROP FUNCTION IF EXISTS tst_debugger.held(integer);"
                                       "CREATE FUNCTION tst_debugger.held(a integer) RETURNS integer LANGUAGE plpgsql"
                                       " AS $$ BEGIN PERFORM 1 WHERE %1; RETURN a * 2; END $$;"
                                       "ALTER FUNCTION tst_debugger.held(integer) OWNER TO %2;")
                            .arg(gate.condition(), kxtest::dbParams().user));
    TfrmExecProc *w = open(QStringLiteral("held"));
    QVERIFY(w);
    QSignalSpy ended(w, &TfrmExecProc::RunEnded);
    TfrmDebug *d = startDebugging(w);
    QVERIFY(d);

    QPointer<TfrmDebug> debugger(d);
    int ticks = 0;
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (debugger && debugger->Busy())
            ++ticks;
    });
    bool openedByTest = false;
    std::unique_ptr<QTimer> counting =
        kxtest::whenTrue([&] { return gate.closed() && gate.waitedAt(); }, [&] { tick.start(); });
    std::unique_ptr<QTimer> opening = kxtest::whenTrue([&] { return ticks >= 50; }, [&] {
        tick.stop();
        openedByTest = gate.closed();
        gate.open();
    });
    d->ContinueProgram(1);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 100000);
    QVERIFY(openedByTest);
    QTRY_VERIFY_WITH_TIMEOUT(!debugger, 30000);
    QCOMPARE(memoLines(kxtest::child<TkxMemo>(w, "txtOutput")).value(1), QStringLiteral("RESULT : 10"));
}

// DEBUG pressed while another window's statement holds the session: what the
// run reads before it starts waits behind that statement, other windows take
// typing meanwhile, Escape there stops it with no run started, and once the
// session is free the run starts and stops at its first line.
void tst_debugger::startedBehindAHeldSession()
{
    QPointer<TfrmExecProc> w = open();
    QVERIFY(w);
    QLineEdit third;
    third.show();
    kxtest::CheckLoadBehindHeldSession(
        *m_run.form->Session().Connection(), [&] { w->btnDebugClick(); }, [&] { return w->Loading(); }, w, {&third},
        [&] { QVERIFY(!w->DebugRunning()); },
        [&] {
            QVERIFY(QTest::qWaitFor([&] { return debuggerStopped(*w); }, kxtest::WaitLimitMs));
        });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_run.presenter->messages.isEmpty());
    QPointer<TfrmDebug> debugger(debuggerOf(w));
    delete w;
    QTRY_VERIFY_WITH_TIMEOUT(!debugger, kxtest::WaitLimitMs);
    QTRY_COMPARE_WITH_TIMEOUT(debugSessions(), 0, kxtest::WaitLimitMs);
}

void tst_debugger::debuggerConnectsWithoutALocalWait_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("attaches") << false;
    QTest::newRow("escape") << true;
}

// The debugger's window is made while its connection is still being opened:
// the execution window shows the wait, other windows take typing, Escape
// there ends the run with nothing said, and otherwise the first stop shows.
void tst_debugger::debuggerConnectsWithoutALocalWait()
{
    QFETCH(bool, escape);
    QPointer<TfrmExecProc> w = open();
    QVERIFY(w);
    QLineEdit third;
    third.show();
    QSignalSpy ended(w, &TfrmExecProc::RunEnded);
    QPointer<TfrmDebug> debugger;
    bool connecting = false;
    bool busyLook = false;
    bool typing = false;
    connect(w, &TfrmExecProc::DebuggerOpened, this, [&](TfrmDebug *d) {
        debugger = d;
        connecting = !debuggerConnected(d) && !d->Attached() && d->Busy();
        busyLook = w->cursor().shape() == Qt::BusyCursor && w->isEnabled();
        typing = kxtest::TypingArrives(&third);
        if (escape)
            QTest::keyClick(w, Qt::Key_Escape);
    });
    w->btnDebugClick();
    QTRY_VERIFY_WITH_TIMEOUT(debugger || ended.count() > 0, 30000);
    QVERIFY(debugger);
    QVERIFY(connecting);
    QVERIFY(busyLook);
    QVERIFY(typing);
    if (escape) {
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!debugger, 30000);
        QVERIFY(m_run.presenter->messages.isEmpty());
        QCOMPARE(memoLines(kxtest::child<TkxMemo>(w, "txtOutput")), QStringList{QStringLiteral("【 デバッグ情報 】")});
        QVERIFY(commands(w)->isEnabled());
        QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
        QTRY_COMPARE_WITH_TIMEOUT(debugSessions(), 0, 30000);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(debugger && debugger->Attached() && !debugger->Busy(), 30000);
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(debuggerPid(debugger) > 0);
    continueToTheEnd(w, debugger, QStringLiteral("19"));
}

void tst_debugger::debuggerSessionGoneEndsTheRun_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("left to end") << int(CloseBy::Step);
    QTest::newRow("the window closed") << int(CloseBy::Window);
    QTest::newRow("the program going") << int(CloseBy::Quit);
}

// The debugger's own session ends at a stop (a DBA, a network cut) and a
// step is pressed: the target then waits for a debugger again and hears no
// cancel. The run ends all the same, its call's session with it, and the
// window closes; left to end, the run says why it ended (and nothing else).
void tst_debugger::debuggerSessionGoneEndsTheRun()
{
    QFETCH(int, how);
    QPointer<TfrmExecProc> w = open();
    QVERIFY(w);
    QSignalSpy ended(w, &TfrmExecProc::RunEnded);
    QPointer<TfrmDebug> debugger = startDebugging(w);
    QVERIFY(debugger);
    const int pid = debuggerPid(debugger);
    QVERIFY(pid > 0);
    kxtest::superScalar(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    QTRY_COMPARE_WITH_TIMEOUT(
        kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid)),
        QStringLiteral("0"), kxtest::WaitLimitMs);
    if (debugger)
        debugger->ContinueProgram(2);
    QTRY_VERIFY_WITH_TIMEOUT(!debugger || !debugger->Busy(), kxtest::WaitLimitMs);
    switch (CloseBy(how)) {
    case CloseBy::Step: {
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kxtest::WaitLimitMs);
        QVERIFY(commands(w)->isEnabled());
        QCOMPARE(memoLines(kxtest::child<TkxMemo>(w, "txtOutput")), QStringList{QStringLiteral("【 デバッグ情報 】")});
        QStringList told;
        for (const TkxMessageRequest &m : m_run.presenter->messages)
            told << m.text;
        QCOMPARE(told, QStringList{QStringLiteral("デバッグセッションの接続が切断されたため、デバッグ実行を終了しました。")});
        break;
    }
    case CloseBy::Window:
        w->FrameWidget()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!w, kxtest::WaitLimitMs);
        break;
    default:
        m_run.stop();
        QVERIFY(!w);
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!debugger, kxtest::WaitLimitMs);
    QTRY_COMPARE_WITH_TIMEOUT(debugSessions(), 0, kxtest::WaitLimitMs);
}

// Closed at a stop while the server's answers no longer arrive: the run's
// call never hears how it ended, and the window goes all the same.
void tst_debugger::closedWhileTheServerNoLongerAnswers()
{
    const kxtest::DbParams p = kxtest::dbParams();
    std::atomic<bool> holding{false};
    std::unique_ptr<kxtest::TcpRelay> relay;
    relay = std::make_unique<kxtest::TcpRelay>(p.port, [&](QTcpSocket *client) {
        kxtest::TcpRelay::pipe(client, relay->connectUpstream(client), [&holding, client](const QByteArray &data) {
            if (!holding)
                client->write(data);
        });
    });
    QPointer<TfrmObject> form = kxtest::LogonWindow(QStringLiteral("127.0.0.1"), QString::number(relay->port()),
                                                    p.database, QStringLiteral("tst_debugger"), p.user, p.password,
                                                    clYellow);
    QVERIFY(form);
    QPointer<TfrmExecProc> w = open(QStringLiteral("g"), form);
    QVERIFY(w);
    QPointer<TfrmDebug> debugger = startDebugging(w);
    QVERIFY(debugger);
    holding = true;
    w->FrameWidget()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!w, kxtest::WaitLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!debugger, kxtest::WaitLimitMs);
    // The line goes: the sessions behind it end.
    relay.reset();
    delete form.data();
    QTRY_COMPARE_WITH_TIMEOUT(debugSessions(), 0, kxtest::WaitLimitMs);
}

QTEST_MAIN(tst_debugger)
#include "tst_debugger.moc"
