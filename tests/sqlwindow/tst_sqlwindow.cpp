// The SQL window on the test cluster: result tabs, row-count messages, the
// error path with its continue box, elapsed time, CREATE FUNCTION sent as
// written, bind variables scanned for the whole run, cancelling a long
// statement by the button, Escape and closing, windows closing with their
// connection, history stepping, history files and the explain plan through
// the window's own wiring, files opened and dropped in name order, and two
// windows on one connection.
#include "support/child.h"
#include "support/loadwait.h"
#include "support/logonwindow.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/localwaitcatcher.h"

#include "support/heldsession.h"
#include "support/windowfixture.h"
#include "support/windowwait.h"
#include "support/editorfocus.h"
#include "support/savedoptions.h"
#include "browser/frmobject.h"
#include "browser/sqlwindowopener.h"
#include "controls/kxcodeassist.h"
#include "controls/kxdbgrid.h"
#include "controls/kxinplaceeditor.h"
#include "controls/kxmemo.h"
#include "controls/kxstringgrid.h"
#include "support/twinpresenter.h"
#include "support/twinresult.h"
#include "core/encodings.h"
#include "core/kxoption.h"
#include "core/sqlhistory.h"
#include "core/startup.h"
#include "editor/editorutils.h"
#include "controls/kxtreeview.h"
#include "frames/framemo.h"
#include "frames/rdata.h"
#include "frames/rexplan.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxquery.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/sqlwindows.h"
#include "support/tctlprobe.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QScopeGuard>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QAbstractButton>
#include <QMdiSubWindow>
#include <QToolBox>
#include <QtTest>

namespace {

// The window's controls, by the names its form gives them.
TkxMemo *txtSQL(const TfrmSQL *w) { return kxtest::child<TfraMemo>(w, "fraMemo")->Memo(); }
TfraMemo *fraMemo(const TfrmSQL *w) { return kxtest::child<TfraMemo>(w, "fraMemo"); }
TfraExplan *fraExplan(const TfrmSQL *w) { return kxtest::child<TfraExplan>(w, "fraExplan"); }
QTabWidget *pagData(const TfrmSQL *w) { return kxtest::child<QTabWidget>(w, "pagData"); }
QTabWidget *pagExplan(const TfrmSQL *w) { return kxtest::child<QTabWidget>(w, "pagExplan"); }
TkxStringGrid *grdParam(const TfrmSQL *w) { return kxtest::child<TkxStringGrid>(w, "grdParam"); }
QToolButton *btnExplan(const TfrmSQL *w) { return kxtest::child<QToolButton>(w, "btnExplan"); }
QComboBox *cmbDBName(const TfrmSQL *w) { return kxtest::child<QComboBox>(w, "cmbDBName"); }
QAction *action(const TfrmSQL *w, const char *name) { return kxtest::child<QAction>(w, QLatin1String(name)); }

} // namespace

class tst_sqlwindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void resultTabsAndRowCounts();
    void errorMarksStatementAndOffersContinue();
    void errorMarksThePlaceTheServerNames_data();
    void errorMarksThePlaceTheServerNames();
    void resultPaneHiddenOnlyWhereItShows();
    void timeCoversSuccessfulStatementsOnly();
    void createFunctionSentAsWritten();
    void bindVariablesScannedBeforeAnyRun();
    void bindConversionError();
    void cancelLongStatement_data();
    void cancelLongStatement();
    void closingDuringRunCancelsFirst();
    void closedConnectionClosesItsWindows();
    void historySteps();
    void historyWrittenAfterTheFirstPage();
    void commandsOffDuringTheRun();
    void openedWithTextCanRun();
    void commandsFollowEdits_data();
    void commandsFollowEdits();
    void typingInALargeTextCopiesNoText();
    void opaqueWindowLooksAsBefore();
    void resultPaneLaidOutAtIdle();
    void codeAssistAtOnceInANewWindow_data();
    void codeAssistAtOnceInANewWindow();
    void firstRunLeavesNothingStaleOnScreen();
    void historyAndExplainThroughTheWindow();
    void filesOpenInNameOrder();
    void openedFilesJoinAtTheirLineBreaks_data();
    void openedFilesJoinAtTheirLineBreaks();
    void largeFileOpensAsDecodedWhole_data();
    void largeFileOpensAsDecodedWhole();
    void twoWindowsOnOneConnection();
    void runBehindRowsStillComing_data();
    void runBehindRowsStillComing();
    void rerunWhileRowsStillCome_data();
    void rerunWhileRowsStillCome();
    void endingAReadInABlockKeepsIt_data();
    void endingAReadInABlockKeepsIt();
    void otherConnectionWhileRowsStillCome();
    void otherWindowTypesWhileAStatementRuns();
    void openedBehindAHeldSession();
    void typePickListBehindAHeldSession();
    void outputRunAgainBehindAHeldSession();
    void smallWindowKeepsEditorAndPaletteReadable_data();
    void smallWindowKeepsEditorAndPaletteReadable();

private:
    TfrmSQL *newWindow(TfrmObject *form = nullptr)
    {
        auto *w = qobject_cast<TfrmSQL *>(OpenSQLWindow(form ? form : m_fx->form.data()));
        if (!w)
            qFatal("no SQL window");
        return w;
    }
    void setText(TfrmSQL *w, const QString &text) { txtSQL(w)->Lines()->SetText(text); txtSQL(w)->SetModified(true); }
    QString scalar(const QString &sql) { return m_fx->form->Session().Connection()->ExecSQLScalar(sql).toString(); }
    // Runs the window's Execute command and waits until its run has ended.
    [[nodiscard]] bool execute(TfrmSQL *w)
    {
        QPointer<TfrmSQL> window(w);
        w->actExecExecute();
        const bool ended = kxtest::waitWhile(window, &TfrmSQL::Running, 60000) || !window;
        // Measured as laid out: the run's end changed the tool bar's texts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return ended;
    }
    // The session of the window's connection runs a statement holding
    // `text` now (asked on a connection of its own).
    bool statementActive(const QString &text)
    {
        if (!m_watcher)
            m_watcher = kxtest::openSuperConnection();
        return m_watcher
                   ->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = :pid "
                                                  "AND state = 'active' AND strpos(query, :text) > 0"),
                                   {m_fx->form->Session().SPID(), text})
                   .toInt()
            > 0;
    }

    // The session answers a statement sent without a local wait: free again.
    [[nodiscard]] static bool answersAgain(TkxConnection *connection)
    {
        TkxAsyncResult answer;
        bool answered = false;
        QObject asker;
        connection->sendAsync(QStringLiteral("SELECT 7"), {}, &asker, [&](const TkxAsyncResult &r) {
            answer = r;
            answered = true;
        });
        return QTest::qWaitFor([&] { return answered; }, kxtest::WaitLimitMs) && !answer.error
               && answer.rows == QList<QVariantList>{{7}};
    }

    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<TkxConnection> m_watcher;
};

void tst_sqlwindow::initTestCase()
{
    EditorInitialize();
    RegisterSqlWindowWindows();
    KX_REQUIRE_DB();
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_sqlwin CASCADE; CREATE SCHEMA tst_sqlwin;"
                                       "GRANT ALL ON SCHEMA tst_sqlwin TO %1;")
                            .arg(kxtest::dbParams().user));
}

void tst_sqlwindow::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_sqlwin CASCADE;"));
}

void tst_sqlwindow::init()
{
    KX_REQUIRE_DB();
    m_fx = std::make_unique<kxtest::WindowFixture<>>();
    m_temp = std::make_unique<QTemporaryDir>();
    AppOption.TempDir = m_temp->path() + QLatin1Char('/');
    AppOption.SQLBuf = 200;
    AppOption.UsePartial = true;
    AppOption.Encoding = 2;
    SQLLogList.Clear();
    m_fx->logon(QStringLiteral("tst_sqlwin"));
    QVERIFY(m_fx->form);
    m_fx->form->Session().Connection()->ExecSQL(QStringLiteral("SET search_path = tst_sqlwin"));
}

void tst_sqlwindow::cleanup()
{
    m_watcher.reset();
    m_fx.reset();
    m_temp.reset();
}

void tst_sqlwindow::resultTabsAndRowCounts()
{
    TfrmSQL *w = newWindow();
    QCOMPARE(w->OwnerForm(), m_fx->form.data());
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("SQL 実行 - ")));
    QVERIFY(grdParam(w)->isHidden());
    QVERIFY(!pagData(w)->isVisible());

    // Two SELECTs: two tabs, the first on the window's own frame.
    setText(w, QStringLiteral("SELECT 1 AS a\n;\nSELECT 2 AS b"));
    QVERIFY(execute(w));
    QCOMPARE(pagData(w)->count(), 2);
    QCOMPARE(pagData(w)->tabText(0), QStringLiteral("結果"));
    QCOMPARE(pagData(w)->tabText(1), QStringLiteral("結果2"));
    QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("a")).AsString(), QStringLiteral("1"));
    QVERIFY(pagData(w)->isVisible());
    QVERIFY(m_fx->presenter.messages.isEmpty());

    // DML shows its row count; the box "no further dialogs" is offered while
    // lines follow and, once ticked, silences the rest of the run. The next
    // run removes the previous run's extra tab and shows the count again.
    m_fx->presenter.answer(IDOK, {true});
    setText(w, QStringLiteral("CREATE TABLE t1 (a int)\n;\nINSERT INTO t1 SELECT generate_series(1, 3)\n;\n"
                              "INSERT INTO t1 VALUES (4)\n;\nSELECT count(*) AS n FROM t1"));
    QVERIFY(execute(w));
    QCOMPARE(m_fx->presenter.messages.size(), 1);
    QVERIFY(m_fx->presenter.messages[0].text.startsWith(QStringLiteral(" SQLを実行しました。")));
    QCOMPARE(m_fx->presenter.messages[0].checkCaptions, QStringList{QStringLiteral("以降の結果ダイアログを表示しない")});
    QCOMPARE(pagData(w)->count(), 1);
    QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("n")).AsString(), QStringLiteral("4"));
    m_fx->presenter.messages.clear();
    setText(w, QStringLiteral("INSERT INTO t1 VALUES (5), (6)"));
    QVERIFY(execute(w));
    QCOMPARE(m_fx->presenter.messages.size(), 1);
    QVERIFY(m_fx->presenter.messages[0].text.contains(QStringLiteral("(対象：2 レコード )")));
    QVERIFY(m_fx->presenter.messages[0].checkCaptions.isEmpty()); // nothing follows
    // The INSERT ran in the window's own frame; its earlier result stays.
    QVERIFY(!pagData(w)->isVisible() || kxtest::resultFrame(w)->Query()->FieldCount() > 0);

    // Only semicolon and REM lines: nothing runs, the last result stays.
    setText(w, QStringLiteral("SELECT 7 AS z"));
    QVERIFY(execute(w));
    setText(w, QStringLiteral("REM nothing\n;\n;\nREMARK"));
    m_fx->presenter.messages.clear();
    QVERIFY(execute(w));
    QVERIFY(m_fx->presenter.messages.isEmpty());
    QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("z")).AsString(), QStringLiteral("7"));
}

void tst_sqlwindow::errorMarksStatementAndOffersContinue()
{
    TfrmSQL *w = newWindow();
    const QString text = QStringLiteral("SELECT 1 AS a\n;\nUPDATE no_such_table SET x = 1\n;\nSELECT 3 AS c");
    // Stop at the error: the failed statement's lines are selected.
    setText(w, text);
    QVERIFY(execute(w));
    QCOMPARE(m_fx->presenter.messages.size(), 1);
    QCOMPARE(m_fx->presenter.messages[0].icon, TkxMessageIcon::Exclamation);
    QCOMPARE(m_fx->presenter.messages[0].checkCaptions, QStringList{QStringLiteral("処理を続行する")});
    QVERIFY(txtSQL(w)->SelLength() > 0);
    QCOMPARE(pagData(w)->count(), 1);
    // Continue: the last SELECT runs in a tab of its own.
    m_fx->presenter.messages.clear();
    m_fx->presenter.answer(IDOK, {true});
    setText(w, text);
    QVERIFY(execute(w));
    QCOMPARE(pagData(w)->count(), 2);
    QCOMPARE(pagData(w)->tabText(1), QStringLiteral("結果2"));
    // A failed SELECT leaves no tab: the next SELECT takes its place, also
    // when the failed one was the run's first.
    for (const QString &script : {QStringLiteral("SELECT 1 AS a\n;\nSELECT nosuch FROM pg_class\n;\nSELECT 3 AS c"),
                                  QStringLiteral("SELECT nosuch FROM pg_class\n;\nSELECT 1 AS a\n;\nSELECT 3 AS c")}) {
        m_fx->presenter.answer(IDOK, {true});
        setText(w, script);
        QVERIFY(execute(w));
        QCOMPARE(pagData(w)->count(), 2);
        QCOMPARE(pagData(w)->tabText(1), QStringLiteral("結果2"));
        QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("a")).AsString(), QStringLiteral("1"));
        TfraData *second = kxtest::resultFrame(w, 1);
        QVERIFY(second);
        QCOMPARE(second->Query()->FieldByName(QStringLiteral("c")).AsString(), QStringLiteral("3"));
    }
    // An error in the last statement offers no continue box.
    m_fx->presenter.messages.clear();
    setText(w, QStringLiteral("SELECT 1\n;\nSELECT 1/0"));
    QVERIFY(execute(w));
    QCOMPARE(m_fx->presenter.messages.size(), 1);
    QVERIFY(m_fx->presenter.messages[0].checkCaptions.isEmpty());
}

void tst_sqlwindow::errorMarksThePlaceTheServerNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("marked");
    QTest::newRow("unknown column on the second line")
        << QStringLiteral("SELECT 1\n;\n\nREM next\nSELECT 1 AS a,\n  nosuchcol FROM pg_class") << QStringLiteral("nosuchcol");
    QTest::newRow("quoted hostile name")
        << QStringLiteral("  SELECT *\tFROM \"表 \"\"x\"\"; drop table t;--\"") << QStringLiteral("\"表 \"\"x\"\"; drop table t;--\"");
    QTest::newRow("syntax error") << QStringLiteral("SELECT *\n  FORM pg_class") << QStringLiteral("FORM");
    QTest::newRow("characters outside the basic plane before it")
        << QStringLiteral("SELECT '𠮷野家𠮷' AS a, nosuch FROM pg_class") << QStringLiteral("nosuch");
    QTest::newRow("with a bind variable before it")
        << QStringLiteral("SELECT :p AS v, nosuch FROM pg_class") << QStringLiteral("nosuch");
}

// Server errors that name a place in the statement mark that word, not the
// whole statement; what the user selected stays selected.
void tst_sqlwindow::errorMarksThePlaceTheServerNames()
{
    QFETCH(QString, text);
    QFETCH(QString, marked);
    TfrmSQL *w = newWindow();
    setText(w, text);
    if (text.contains(QLatin1Char(':'))) {
        QVERIFY(execute(w)); // asks for the value first
        grdParam(w)->setCells(1, 1, QStringLiteral("1"));
        grdParam(w)->setCells(2, 1, QStringLiteral("integer"));
    }
    QVERIFY(execute(w));
    QCOMPARE(m_fx->presenter.messages.size(), 1);
    QCOMPARE(txtSQL(w)->SelText(), marked);
}

// The result pane is hidden for a statement where that shows (its dialogs);
// a run that ends with a result leaves a shown pane and its height alone.
void tst_sqlwindow::resultPaneHiddenOnlyWhereItShows()
{
    TfrmSQL *w = newWindow();
    struct Presenter : TkxScriptedPresenter
    {
        TfrmSQL *window = nullptr;
        QList<bool> paneShown; // at each message
        int showMessage(TkxMessageRequest &request) override
        {
            paneShown << pagData(window)->isVisible();
            return TkxScriptedPresenter::showMessage(request);
        }
    } presenter;
    presenter.window = w;
    TkxPresenterScope scope(&presenter);
    struct HideCounter : QObject
    {
        int hides = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            hides += e->type() == QEvent::Hide;
            return false;
        }
    } counter;

    setText(w, QStringLiteral("SELECT 1 AS a"));
    QVERIFY(execute(w));
    QVERIFY(pagData(w)->isVisible());
    const int height = pagData(w)->height();
    pagData(w)->installEventFilter(&counter);
    setText(w, QStringLiteral("SELECT 2 AS b\n;\nSELECT 3 AS c"));
    QVERIFY(execute(w));
    QVERIFY(pagData(w)->isVisible());
    QCOMPARE(counter.hides, 0);
    QCOMPARE(pagData(w)->height(), height);
    QCOMPARE(pagData(w)->count(), 2);

    // A dialog of a statement shows the pane hidden; the run's end decides.
    setText(w, QStringLiteral("SELECT 4 AS d\n;\nSELECT 1/0"));
    QVERIFY(execute(w));
    QCOMPARE(presenter.paneShown, QList<bool>{false});
    QVERIFY(pagData(w)->isVisible());
    presenter.paneShown.clear();
    setText(w, QStringLiteral("CREATE TEMP TABLE pane_t (a int)"));
    QVERIFY(execute(w));
    QCOMPARE(presenter.paneShown, QList<bool>{false});
    QVERIFY(!pagData(w)->isVisible());
}

void tst_sqlwindow::timeCoversSuccessfulStatementsOnly()
{
    TfrmSQL *w = newWindow();
    m_fx->presenter.answer(IDOK, {true});
    // The failing statement waits at the gate longer than the run took until
    // it got there: counted, it would make the time longer than that.
    kxtest::ServerGate gate;
    setText(w, QStringLiteral("SELECT pg_sleep(0.2)\n;\nSELECT 1\n;\nSELECT 1 / (g - 1) FROM generate_series(1, 1) g WHERE ")
                   + gate.condition());
    QElapsedTimer clock;
    qint64 untilTheFailing = -1;
    const auto poll = kxtest::whenWaitedAt(gate, [&] {
        untilTheFailing = clock.elapsed();
        QTimer::singleShot(untilTheFailing + 1, this, [&] { gate.open(); });
    });
    clock.start();
    QVERIFY(execute(w));
    QVERIFY(untilTheFailing > 0);
    const QString status = m_fx->main.statusText;
    QVERIFY2(status.startsWith(QStringLiteral("処理時間(HH:MM:SS.Ms)：")), qPrintable(status));
    const QTime shown = QTime::fromString(status.section(QStringLiteral("："), 1), QStringLiteral("hh:mm:ss.zzz"));
    QVERIFY(shown.isValid());
    QVERIFY2(shown.msecsSinceStartOfDay() >= 200 && shown.msecsSinceStartOfDay() <= untilTheFailing,
             qPrintable(QStringLiteral("%1, %2 ms before the failing statement").arg(status).arg(untilTheFailing)));
}

void tst_sqlwindow::createFunctionSentAsWritten()
{
    TfrmSQL *w = newWindow();
    // ":x" in an array slice is no bind variable in a CREATE statement, and the
    // capitalised CREATE FUNCTION keeps its final ";".
    setText(w, QStringLiteral("CREATE FUNCTION slice(x int) RETURNS int[] LANGUAGE sql IMMUTABLE\n"
                              "RETURN (ARRAY[1,2,3])[1:x];"));
    QVERIFY(execute(w));
    QVERIFY(grdParam(w)->isHidden());
    QCOMPARE(scalar(QStringLiteral("SELECT tst_sqlwin.slice(2)::text")), QStringLiteral("{1,2}"));
    setText(w, QStringLiteral("create function slice2(x int) returns int[] language sql immutable\n"
                              "return (array[1,2,3])[x:3];"));
    QVERIFY(execute(w));
    QCOMPARE(scalar(QStringLiteral("SELECT tst_sqlwin.slice2(2)::text")), QStringLiteral("{2,3}"));
}

void tst_sqlwindow::bindVariablesScannedBeforeAnyRun()
{
    TfrmSQL *w = newWindow();
    m_fx->form->Session().Connection()->ExecSQL(QStringLiteral("CREATE TABLE tst_sqlwin.b1 (v int)"));
    // First run: every name of the run in the grid, nothing runs.
    setText(w, QStringLiteral("INSERT INTO b1 VALUES (:a)\n;\nSELECT :b::int + :A::int AS s"));
    m_fx->presenter.answer(IDOK, {true});
    QVERIFY(execute(w));
    QVERIFY(!grdParam(w)->isHidden());
    QCOMPARE(grdParam(w)->RowCount(), 3);
    QCOMPARE(kxtest::gridColumn(*grdParam(w), 0).mid(1), (QStringList{"a", "b"})); // as first written
    QCOMPARE(m_fx->main.statusText, QStringLiteral("バインド変数値を入力して下さい。"));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM tst_sqlwin.b1")), QStringLiteral("0"));
    // Values entered: both statements run once.
    grdParam(w)->setCells(1, 1, QStringLiteral("5"));
    grdParam(w)->setCells(2, 1, QStringLiteral("integer"));
    grdParam(w)->setCells(1, 2, QStringLiteral("10"));
    grdParam(w)->setCells(2, 2, QStringLiteral("integer"));
    QVERIFY(execute(w));
    QCOMPARE(scalar(QStringLiteral("SELECT string_agg(v::text, ',') FROM tst_sqlwin.b1")), QStringLiteral("5"));
    QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("s")).AsString(), QStringLiteral("15"));
    // A new name: the grid keeps A's value and type by name, adds C, runs nothing.
    setText(w, QStringLiteral("INSERT INTO b1 VALUES (:c)\n;\nINSERT INTO b1 VALUES (:a)"));
    QVERIFY(execute(w));
    QCOMPARE(grdParam(w)->Rows(1), (QStringList{"c", "", ""}));
    QCOMPARE(grdParam(w)->Rows(2), (QStringList{"a", "5", "integer"}));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM tst_sqlwin.b1")), QStringLiteral("1"));
    // Numeric values keep every digit.
    setText(w, QStringLiteral("SELECT :n = 12345678901234567890.123456789 AS same, :n AS n"));
    QVERIFY(execute(w));
    grdParam(w)->setCells(1, 1, QStringLiteral("12345678901234567890.123456789"));
    grdParam(w)->setCells(2, 1, QStringLiteral("numeric"));
    QVERIFY(execute(w));
    QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("same")).AsString().toLower(), QStringLiteral("true"));
}

void tst_sqlwindow::bindConversionError()
{
    TfrmSQL *w = newWindow();
    setText(w, QStringLiteral("SELECT :i::int AS i\n;\nSELECT 2 AS two"));
    QVERIFY(execute(w));
    grdParam(w)->setCells(2, 1, QStringLiteral("integer")); // the value stays empty
    m_fx->presenter.messages.clear();
    m_fx->presenter.answer(IDOK, {true});
    QVERIFY(execute(w));
    QCOMPARE(m_fx->presenter.messages.size(), 1);
    QVERIFY(m_fx->presenter.messages[0].text.contains(QStringLiteral("整数値")));
    QCOMPARE(m_fx->presenter.messages[0].checkCaptions, QStringList{QStringLiteral("処理を続行する")});
    // Continued: the statement failed before it was classified, so the
    // second one is the run's first SELECT, in the window's own frame.
    QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("two")).AsString(), QStringLiteral("2"));
}

void tst_sqlwindow::cancelLongStatement_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<QString>("sql");
    QTest::newRow("button, SELECT") << true << "SELECT pg_sleep(60)";
    QTest::newRow("Escape, SELECT") << false << "SELECT pg_sleep(60)";
    QTest::newRow("button, other statement") << true << "DO $$ BEGIN PERFORM pg_sleep(60); END $$";
}

void tst_sqlwindow::cancelLongStatement()
{
    QFETCH(bool, byButton);
    QFETCH(QString, sql);
    TfrmSQL *w = newWindow();
    setText(w, sql);
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(statementActive(QStringLiteral("pg_sleep(60)")), 30000);
    QVERIFY(w->Running());
    QTRY_COMPARE_WITH_TIMEOUT(action(w, "actExec")->text(), QStringLiteral("中止"), 30000);
    if (byButton)
        QTest::mouseClick(w->findChild<QToolButton *>(QStringLiteral("btnExec")), Qt::LeftButton);
    else
        QTest::keyClick(txtSQL(w), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    QCOMPARE(action(w, "actExec")->text(), QStringLiteral("実行(&E)"));
    // The cancel ended the statement through the error path.
    QCOMPARE(m_fx->presenter.messages.size(), 1);
    QCOMPARE(m_fx->presenter.messages[0].icon, TkxMessageIcon::Exclamation);
    // The session is usable.
    setText(w, QStringLiteral("SELECT 42 AS v"));
    QVERIFY(execute(w));
    QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("v")).AsString(), QStringLiteral("42"));
}

void tst_sqlwindow::closingDuringRunCancelsFirst()
{
    QPointer<TfrmSQL> w = newWindow();
    setText(w, QStringLiteral("SELECT pg_sleep(60)"));
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(statementActive(QStringLiteral("SELECT pg_sleep(60)")), 30000);
    QVERIFY(!w->FrameWidget()->close());
    QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
    QCOMPARE(scalar(QStringLiteral("SELECT 1")), QStringLiteral("1"));
}

void tst_sqlwindow::closedConnectionClosesItsWindows()
{
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> other = kxtest::LogonWindow(p.host, QString::number(p.port), p.database,
                                                   QStringLiteral("public"), p.user, p.password, clAqua);
    QVERIFY(other);
    QPointer<TfrmSQL> mine = newWindow();
    QPointer<TfrmSQL> theirs = newWindow(other);
    QCOMPARE(cmbDBName(mine)->count(), 2);
    QCOMPARE(theirs->OwnerForm(), other.data());
    // Its run is cut short with the connection.
    setText(theirs, QStringLiteral("SELECT pg_sleep(60)"));
    theirs->actExecExecute();
    QVERIFY(theirs->Running());
    other->close();
    QTRY_VERIFY_WITH_TIMEOUT(!theirs, 30000);
    QVERIFY(mine);
    QCOMPARE(cmbDBName(mine)->count(), 1);
    QCOMPARE(mine->OwnerForm(), m_fx->form.data());
}

void tst_sqlwindow::historySteps()
{
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(AppOption.TempDir + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(QStringLiteral("SQLLOG2.SQL"), QByteArray("\xEF\xBB\xBFSELECT 'newest'\r\n"));
    write(QStringLiteral("SQLLOG1.SQL"), QByteArray("SELECT 'older'\r\nFROM x\r\n"));
    SQLLogList.Add(QStringLiteral("SQLLOG2.SQL"));
    SQLLogList.Add(QStringLiteral("SQLLOG1.SQL"));
    SQLLogList.Add(QStringLiteral("SQLLOG9.SQL")); // missing file
    TfrmSQL *w = newWindow();
    auto text = [&] { return txtSQL(w)->Lines()->ToStringList().join(QLatin1Char('|')); };
    w->actPrevExecute();
    QCOMPARE(w->FLog, 0);
    QCOMPARE(text(), QStringLiteral("SELECT 'newest'"));
    QVERIFY(!txtSQL(w)->Modified());
    w->actPrevExecute();
    QCOMPARE(text(), QStringLiteral("SELECT 'older'|FROM x"));
    w->actPrevExecute();
    QCOMPARE(w->FLog, 2);
    QCOMPARE(txtSQL(w)->Lines()->Text(), QString());
    w->actPrevExecute(); // at the oldest: nothing
    QCOMPARE(w->FLog, 2);
    w->FLog = 0;
    w->actNextExecute(); // from the newest: the editor empties
    QCOMPARE(w->FLog, -1);
    QCOMPARE(txtSQL(w)->Lines()->Text(), QString());
    w->actNextExecute();
    QCOMPARE(w->FLog, -1);
    // A run of changed text makes the newest entry current and asks the
    // history to store it; a run of unchanged text does not.
    int stored = 0;
    w->StoreHistory = [&](const QStringList &, bool) { ++stored; };
    setText(w, QStringLiteral("SELECT 1"));
    QVERIFY(execute(w));
    QCOMPARE(w->FLog, 0);
    QTRY_COMPARE(stored, 1);
    QVERIFY(execute(w));
    TfrmSQL::WritePendingHistory();
    QCOMPARE(stored, 1);
}

// Storing an entry costs file syncs: it waits until the run's first page has
// been painted, keeps the text as it was when the run started, and whatever
// reads the history right after the run already finds it.
void tst_sqlwindow::historyWrittenAfterTheFirstPage()
{
    QVERIFY(StoreSqlLog({QStringLiteral("SELECT 'older'")}));
    TfrmSQL *w = newWindow();
    setText(w, QStringLiteral("SELECT 'new' AS n"));
    QVERIFY(execute(w)); // the entry waits for a paint, which the run's end may have seen
    w->actPrevExecute();  // the new entry is the newest one, once written
    QTRY_COMPARE_WITH_TIMEOUT(w->FLog, 1, 30000);
    QCOMPARE(SQLLogList.Count(), 2);
    QCOMPARE(txtSQL(w)->Lines()->ToStringList(), QStringList{QStringLiteral("SELECT 'older'")});

    struct PaintProbe : QObject
    {
        bool painted = false;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                painted = true;
            return false;
        }
    } probe;
    kxtest::child<TkxDBGridV>(kxtest::resultFrame(w), "grdData1")->viewport()->installEventFilter(&probe);
    // Only a paint writes the entry here: on a loaded machine the timer that
    // writes it when no paint comes could otherwise go first. The run above
    // made the history's writer.
    auto *paintWait = qApp->findChild<QTimer *>(QStringLiteral("tmrHistoryPaintWait"));
    QVERIFY(paintWait);
    const int wait = paintWait->interval();
    paintWait->setInterval(24 * 3600 * 1000);
    const auto restoreWait = qScopeGuard([paintWait, wait] { paintWait->setInterval(wait); });
    QStringList storedLines;
    bool paintedBefore = false;
    w->StoreHistory = [&](const QStringList &lines, bool) {
        storedLines = lines;
        paintedBefore = probe.painted;
    };
    setText(w, QStringLiteral("SELECT 3 AS a,\n  4 AS b"));
    // The grid paints the run's rows before the entry is written, whenever
    // that paint comes.
    probe.painted = false;
    QVERIFY(execute(w));
    txtSQL(w)->Lines()->SetText(QStringLiteral("typed after the run"));
    QTRY_VERIFY(!storedLines.isEmpty());
    QVERIFY(paintedBefore);
    QCOMPARE(storedLines, (QStringList{QStringLiteral("SELECT 3 AS a,"), QStringLiteral("  4 AS b")}));
}

// The run's look (Cancel button, commands off) waits a moment; commands that
// reach the window before it shows change nothing during the run.
void tst_sqlwindow::commandsOffDuringTheRun()
{
    QVERIFY(StoreSqlLog({QStringLiteral("SELECT 'first'")}));
    QVERIFY(StoreSqlLog({QStringLiteral("SELECT 'second'")}));
    TfrmSQL *w = newWindow();
    setText(w, QStringLiteral("SELECT pg_sleep(0.3) AS s"));
    w->actExecExecute();
    // The statement has been sent; it ends from the event loop.
    QVERIFY(w->Running());
    QCOMPARE(action(w, "actExec")->text(), QStringLiteral("実行(&E)")); // the look waits a moment
    w->actPrevExecute();
    btnExplan(w)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    QCOMPARE(w->FLog, 0); // the run's own entry made the newest current; no step
    QCOMPARE(txtSQL(w)->Lines()->ToStringList(), QStringList{QStringLiteral("SELECT pg_sleep(0.3) AS s")});
    QVERIFY(!btnExplan(w)->isChecked());
    QVERIFY(pagData(w)->isVisible());
    QCOMPARE(action(w, "actExec")->text(), QStringLiteral("実行(&E)"));
    QVERIFY(action(w, "actPrev")->isEnabled());
}

// A window opened with a text (a command of another window) can run it at
// once: its commands follow the text as they follow typing.
void tst_sqlwindow::openedWithTextCanRun()
{
    TSQLWindowRequest request;
    request.Text = QStringLiteral("SELECT 5 AS five");
    auto *w = qobject_cast<TfrmSQL *>(OpenSQLWindow(m_fx->form, request));
    QVERIFY(w);
    QVERIFY(action(w, "actExec")->isEnabled());
    QVERIFY(action(w, "actOutput")->isEnabled());
    action(w, "actExec")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("five")).AsString(), QStringLiteral("5"));

    // Opened to explain at once: the plan button is down and the plan shows
    // in place of a result.
    request.Explain = true;
    request.Execute = true;
    w = qobject_cast<TfrmSQL *>(OpenSQLWindow(m_fx->form, request));
    QVERIFY(w);
    QVERIFY(btnExplan(w)->isChecked());
    QVERIFY(kxtest::waitWhile(w, [](const TfrmSQL &sql) { return sql.Running() || kxtest::LoadsRunning(fraExplan(&sql)); }));
    TkxTreeNode *top = kxtest::child<TkxTreeView>(fraExplan(w), "lstPlan")->TopItem(0);
    QVERIFY(top);
    QCOMPARE(top->Text(), QStringLiteral("SELECT STATEMENT"));
    QVERIFY(pagExplan(w)->isVisible());
    QVERIFY(!pagData(w)->isVisible());
    QVERIFY(!kxtest::resultFrame(w)->Query()->Active());
}

// Execute wants a text that is more than one line break, Save and Output
// any text; the commands follow typing.
void tst_sqlwindow::commandsFollowEdits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("typed"); // "\b" is Backspace, "\r" Enter
    QTest::addColumn<bool>("exec");
    QTest::addColumn<bool>("save");
    QTest::newRow("first character") << QString() << 0 << 0 << "x" << true << true;
    QTest::newRow("last character removed") << "x" << 0 << 1 << "\b" << false << false;
    QTest::newRow("only a line break") << QString() << 0 << 0 << "\r" << false << true;
    QTest::newRow("second line break") << "\r\n" << 1 << 0 << "\r" << true << true;
    QTest::newRow("a blank before a line break") << "\r\n" << 0 << 0 << " " << true << true;
    QTest::newRow("back to one line break") << "a\r\n" << 0 << 1 << "\b" << false << true;
    QTest::newRow("long first line") << QString(5000, QLatin1Char('y')) << 0 << 5000 << "\r" << true << true;
}

void tst_sqlwindow::commandsFollowEdits()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(QString, typed);
    QFETCH(bool, exec);
    QFETCH(bool, save);
    TfrmSQL *w = newWindow();
    w->SetSQLText(text);
    txtSQL(w)->SetRowCol(row, col);
    for (const QChar ch : typed) {
        if (ch == QLatin1Char('\b'))
            QTest::keyClick(txtSQL(w), Qt::Key_Backspace);
        else if (ch == QLatin1Char('\r'))
            QTest::keyClick(txtSQL(w), Qt::Key_Return);
        else
            QTest::keyClicks(txtSQL(w), QString(ch));
    }
    QCOMPARE(action(w, "actExec")->isEnabled(), exec);
    QCOMPARE(action(w, "actSave")->isEnabled(), save);
    QCOMPARE(action(w, "actOutput")->isEnabled(), save);
}

// The peak resident size of the process, in kB, since it was last reset
// (false when it cannot be reset).
static bool resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

static long peakMemoryKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// A keystroke in a large script decides the commands without a copy of
// the whole text (which made every keystroke as slow as the text is long):
// the peak memory of the process grows by far less than such a copy.
void tst_sqlwindow::typingInALargeTextCopiesNoText()
{
#if defined(__SANITIZE_THREAD__)
    QSKIP("the thread checker's own memory hides what this measures");
#endif
    TfrmSQL *w = newWindow();
    const QString line = QStringLiteral("SELECT id, name, created FROM orders WHERE id = 12345;\r\n");
    const int lines = 500000;
    w->SetSQLText(line.repeated(lines));
    const long copyKb = long(line.size()) * lines * qsizetype(sizeof(QChar)) / 1024;
    txtSQL(w)->SetRowCol(lines, 0);
    if (!resetPeakMemory())
        QSKIP("the peak memory of the process cannot be reset here");
    const long before = peakMemoryKb();
    QTest::keyClicks(txtSQL(w), QStringLiteral("x"));
    const long grown = peakMemoryKb() - before;
    QCOMPARE(txtSQL(w)->Lines()->Count(), lines + 1);
    QVERIFY(action(w, "actExec")->isEnabled());
    QVERIFY2(grown < copyKb / 4, qPrintable(QStringLiteral("%1 kB, a copy is %2 kB").arg(grown).arg(copyKb)));
}

// The window fills its own background (so that what lies under it is not
// painted first): it looks exactly as it would on its frame's background.
void tst_sqlwindow::opaqueWindowLooksAsBefore()
{
    TfrmSQL *w = newWindow();
    setText(w, QStringLiteral("SELECT 1 AS a"));
    QVERIFY(execute(w));
    QVERIFY(w->autoFillBackground());
    QCoreApplication::sendPostedEvents();
    QWidget *frame = w->FrameWidget();
    const QImage opaque = frame->grab().toImage();
    w->setAutoFillBackground(false);
    const QImage seeThrough = frame->grab().toImage();
    w->setAutoFillBackground(true);
    QCOMPARE(opaque, seeThrough);
}

// A new window lays its hidden result pane out once it is idle: the pane
// stays hidden and the editor keeps its size, but the result frame already
// has the width it will be shown with.
void tst_sqlwindow::resultPaneLaidOutAtIdle()
{
    TfrmSQL *w = newWindow();
    QCoreApplication::sendPostedEvents();
    const QSize editor = txtSQL(w)->size();
    QTRY_VERIFY(qAbs(kxtest::resultFrame(w)->width() - w->width()) < 40);
    QVERIFY(pagData(w)->isHidden());
    // The hidden pane gives its room back once the layout it asked for has run.
    QTRY_COMPARE_WITH_TIMEOUT(txtSQL(w)->size(), editor, 30000);
    setText(w, QStringLiteral("SELECT 1 AS a"));
    QVERIFY(execute(w));
    QVERIFY(pagData(w)->isVisible());
    QVERIFY(txtSQL(w)->height() < editor.height());
}

// Code assist asked for as soon as the window has opened, before the result
// pane has been laid out at idle, shows its list once its reads have
// answered, and the list stays while that layout resizes the editor.
void tst_sqlwindow::codeAssistAtOnceInANewWindow_data()
{
    QTest::addColumn<int>("requests");
    QTest::newRow("one request") << 1;
    QTest::newRow("a second at once") << 2;
}

void tst_sqlwindow::codeAssistAtOnceInANewWindow()
{
    QFETCH(int, requests);
    kxtest::SavedOptions saved;
    AppOption.CodeAssist = true;
    kxtest::KeepEditorFocus keepFocus;
    qApp->installEventFilter(&keepFocus);
    m_fx->form->Session().Connection()->ExecSQL(
        QStringLiteral("CREATE TABLE IF NOT EXISTS sel_one (a int); CREATE TABLE IF NOT EXISTS sel_two (a int)"));
    QVERIFY(QTest::qWaitForWindowActive(&m_fx->main));
    TfrmSQL *w = newWindow();
    TkxMemo *memo = txtSQL(w);
    QVERIFY(memo->hasFocus());
    const auto paneLaidOut = [w] { return qAbs(kxtest::resultFrame(w)->width() - w->width()) < 40; };
    QTest::keyClicks(memo, QStringLiteral("sel"));
    for (int i = 0; i < requests; ++i)
        QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(!paneLaidOut());
    // Both the answer and the layout, the hidden pane's room given back.
    QTRY_VERIFY_WITH_TIMEOUT(!kxtest::codeAssistWaiting(memo) && paneLaidOut(), 30000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(CodeAssistOf(memo));
    QVERIFY(CodeAssistOf(memo)->RowCount() >= 2);
    QCOMPARE(CodeAssistOf(memo)->RowCaption(0), QStringLiteral("sel_one"));
    QCOMPARE(memo->Lines()->Text(), QStringLiteral("sel"));
    QVERIFY(m_fx->presenter.messages.isEmpty());
}

// The first run shows the result pane and shrinks the editor and its tool
// palette: what is on screen afterwards is what a fresh paint of the window
// gives (parts kept rather than repainted leave nothing stale).
void tst_sqlwindow::firstRunLeavesNothingStaleOnScreen()
{
    TfrmSQL *w = newWindow();
    QWidget *form = w; // the sub-window's title bar is drawn apart from the form
    if (QMdiSubWindow *sub = w->SubWindow(); sub && sub->mdiArea()) // large enough to show the palette
        sub->setGeometry(sub->mdiArea()->viewport()->rect());
    QVERIFY(QTest::qWaitForWindowExposed(&m_fx->main));
    QTRY_VERIFY(qAbs(kxtest::resultFrame(w)->width() - w->width()) < 40); // the pane laid out at idle
    QVERIFY(kxtest::child<TkxTreeView>(fraMemo(w), "trvObject")->isVisible());
    setText(w, QStringLiteral("SELECT 1 AS a"));
    const QSize editor = txtSQL(w)->size();
    QVERIFY(execute(w));
    QVERIFY(txtSQL(w)->height() < editor.height());
    // The part of the window that the main window does not clip; stale
    // pixels stay stale while the caret's blinking and late repaints settle.
    const QRect visible = form->visibleRegion().boundingRect();
    QVERIFY(visible.height() > form->height() / 2);
    const auto onScreen = [form, visible] {
        const QPoint at = form->mapToGlobal(visible.topLeft());
        return form->screen()->grabWindow(0, at.x(), at.y(), visible.width(), visible.height()).toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto fresh = [form, visible] {
        return form->grab(visible).toImage().convertToFormat(QImage::Format_RGB32);
    };
    QTRY_COMPARE(onScreen(), fresh());
    // Back to the editor alone: the parts that grow show their new area.
    w->actHideResultExecute();
    QTRY_COMPARE(onScreen(), fresh());
}

void tst_sqlwindow::historyAndExplainThroughTheWindow()
{
    TfrmSQL *w = newWindow();
    // A run of changed text leaves its text in a new history file.
    setText(w, QStringLiteral("CREATE TABLE ex1 (a int)"));
    QVERIFY(execute(w));
    QTRY_COMPARE_WITH_TIMEOUT(SQLLogList.Count(), 1, 30000); // once the window has painted the run
    QVERIFY(QFile::exists(SqlLogFileName(0)));
    QCOMPARE(ReadSqlLog(0).trimmed(), QStringLiteral("CREATE TABLE ex1 (a int)"));

    // Explain mode: the bind variable is asked for first and nothing is
    // explained; with its value the plan tree fills.
    btnExplan(w)->click();
    QVERIFY(btnExplan(w)->isChecked());
    const QString select = QStringLiteral("SELECT a FROM ex1 WHERE a = :a");
    setText(w, select);
    QVERIFY(execute(w));
    QCOMPARE(m_fx->main.statusText, QStringLiteral("バインド変数値を入力して下さい。"));
    QVERIFY(!grdParam(w)->isHidden());
    QCOMPARE(grdParam(w)->Cells(0, 1), QStringLiteral("a"));
    QVERIFY(!kxtest::child<TkxTreeView>(fraExplan(w), "lstPlan")->TopItem(0));
    grdParam(w)->setCells(1, 1, QStringLiteral("1"));
    grdParam(w)->setCells(2, 1, QStringLiteral("integer"));
    QVERIFY(execute(w));
    QVERIFY(kxtest::waitWhile(w, [](const TfrmSQL &sql) { return kxtest::LoadsRunning(fraExplan(&sql)); }));
    TkxTreeNode *top = kxtest::child<TkxTreeView>(fraExplan(w), "lstPlan")->TopItem(0);
    QVERIFY(top);
    QCOMPARE(top->Text(), QStringLiteral("SELECT STATEMENT"));
    QVERIFY(top->Count() >= 1);
    QVERIFY(pagExplan(w)->isVisible());
    QVERIFY(!pagData(w)->isVisible());

    // An explained INSERT is planned, not run.
    setText(w, QStringLiteral("INSERT INTO ex1 VALUES (1)"));
    QVERIFY(execute(w));
    QVERIFY(kxtest::waitWhile(w, [](const TfrmSQL &sql) { return kxtest::LoadsRunning(fraExplan(&sql)); }));
    QCOMPARE(kxtest::child<TkxTreeView>(fraExplan(w), "lstPlan")->TopItem(0)->Text(), QStringLiteral("INSERT STATEMENT"));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ex1")), QStringLiteral("0"));

    // Every run of changed text went to the history, the newest first (the
    // second run of the same SELECT did not).
    QTRY_COMPARE_WITH_TIMEOUT(SQLLogList.Count(), 3, 30000);
    QCOMPARE(ReadSqlLog(0).trimmed(), QStringLiteral("INSERT INTO ex1 VALUES (1)"));
    QCOMPARE(ReadSqlLog(1).trimmed(), select);

    // A plan the server refuses: the error is shown once the answer is in and
    // the statement is marked; the tree keeps the last plan.
    const qsizetype shown = m_fx->presenter.messages.size();
    const QString missing = QStringLiteral("SELECT * FROM no_such_ex");
    setText(w, missing);
    QVERIFY(execute(w));
    QVERIFY(kxtest::waitWhile(w, [](const TfrmSQL &sql) { return kxtest::LoadsRunning(fraExplan(&sql)); }));
    QCOMPARE(m_fx->presenter.messages.size(), shown + 1);
    QVERIFY2(m_fx->presenter.messages.last().text.contains(QStringLiteral("no_such_ex")),
             qPrintable(m_fx->presenter.messages.last().text));
    QCOMPARE(txtSQL(w)->SelText(), missing);
    QCOMPARE(kxtest::child<TkxTreeView>(fraExplan(w), "lstPlan")->TopItem(0)->Text(), QStringLiteral("INSERT STATEMENT"));
}

void tst_sqlwindow::filesOpenInNameOrder()
{
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(AppOption.TempDir + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return AppOption.TempDir + name;
    };
    const QString b = write(QStringLiteral("b.sql"), "SELECT 'b'\r\n");
    const QString a = write(QStringLiteral("A.sql"), "\xEF\xBB\xBFSELECT 'a'\r\n;\r\n");
    const QString c = write(QStringLiteral("c.txt"), "SELECT 'c'");
    TfrmSQL *w = newWindow();
    setText(w, QStringLiteral("old text"));
    m_fx->presenter.answerFile(QStringList{c, b, a}.join(QLatin1Char('\n'))); // several files chosen
    w->actOpenExecute();
    QCOMPARE(m_fx->presenter.files.size(), 1);
    QCOMPARE(txtSQL(w)->Lines()->ToStringList(), (QStringList{"SELECT 'a'", ";", "SELECT 'b'", "SELECT 'c'"}));
    QVERIFY(txtSQL(w)->Modified()); // a run of opened text goes to the history

    // Dropped files: the same order; a file that cannot be read leaves the editor empty.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(c), QUrl::fromLocalFile(a)});
    QWidget *target = txtSQL(w)->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QCOMPARE(txtSQL(w)->Lines()->ToStringList(), (QStringList{"SELECT 'a'", ";", "SELECT 'c'"}));
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(AppOption.TempDir + QStringLiteral("missing.sql"))});
    QDragEnterEvent enterAgain(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enterAgain);
    QDropEvent bad(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &bad);
    QCOMPARE(m_fx->presenter.messages.size(), 1); // the read error is shown
    QCOMPARE(txtSQL(w)->Lines()->Text(), QString());
}

// Each file's lines stay its own, whatever line breaks it uses and whether
// its last line has one; every line ends with a line break in the editor.
void tst_sqlwindow::openedFilesJoinAtTheirLineBreaks_data()
{
    QTest::addColumn<QList<QByteArray>>("files");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("last line without a break, then another file")
        << QList<QByteArray>{"a1\r\na2", "b1\r\n"} << QStringList{"a1", "a2", "b1"};
    QTest::newRow("a final CR, then a file starting with LF")
        << QList<QByteArray>{"a\r", "\nb"} << QStringList{"a", "", "b"};
    QTest::newRow("an empty file between")
        << QList<QByteArray>{"a\n", "", "c"} << QStringList{"a", "c"};
    QTest::newRow("LF and CR line breaks")
        << QList<QByteArray>{"x\ny\rz\n\n"} << QStringList{"x", "y", "z", ""};
}

void tst_sqlwindow::openedFilesJoinAtTheirLineBreaks()
{
    QFETCH(QList<QByteArray>, files);
    QFETCH(QStringList, lines);
    QStringList names;
    for (int i = 0; i < files.size(); ++i) {
        QFile f(AppOption.TempDir + QStringLiteral("%1.sql").arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(files.at(i));
        names << f.fileName();
    }
    TfrmSQL *w = newWindow();
    m_fx->presenter.answerFile(names.join(QLatin1Char('\n')));
    w->actOpenExecute();
    QCOMPARE(txtSQL(w)->Lines()->ToStringList(), lines);
    QCOMPARE(txtSQL(w)->Lines()->Text(), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    QVERIFY(txtSQL(w)->Modified());
}

// A file of several mebibytes is read a block at a time: characters and line
// breaks that straddle a block's end come out as the whole file decoded at
// once gives them, in every encoding; the shift moves the straddles.
void tst_sqlwindow::largeFileOpensAsDecodedWhole_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("shift");
    const std::pair<const char *, int> encodings[] = {
        {"ANSI", 0}, {"UTF-7", 1}, {"UTF-8", 2}, {"UTF-16 LE", 3}, {"UTF-16 BE", 4}};
    for (const auto &[name, option] : encodings)
        for (int shift = 0; shift < 3; ++shift)
            QTest::addRow("%s, shift %d", name, shift) << option << shift;
}

void tst_sqlwindow::largeFileOpensAsDecodedWhole()
{
    QFETCH(int, encoding);
    QFETCH(int, shift);
    AppOption.Encoding = encoding;
    const TkxEncoding codec = GetOptionEncoding();
    const bool unicode = encoding != 0;
    // One line longer than two blocks in every encoding, lines ending in CR
    // only, LF only and CR LF, a character outside the basic plane.
    const QString wide = unicode ? QStringLiteral("漢字かな\U0001F600") : QStringLiteral("漢字かなカナ");
    QStringList lines{QString(shift, QLatin1Char('x')) + wide.repeated(700000 / int(wide.size()))};
    QString text = lines.first() + QStringLiteral("\r\n");
    const QString breaks[] = {QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n")};
    for (int i = 0; text.size() < 2500000; ++i) {
        lines << QString(shift + i % 7, QLatin1Char('y')) + wide + QString::number(i);
        text += lines.last() + breaks[i % 3];
    }
    QFile f(AppOption.TempDir + QStringLiteral("large.sql"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(codec.preamble() + codec.encode(text));
    f.close();
    QCOMPARE(codec.decode(codec.encode(text)), text); // the encoding holds the text

    TfrmSQL *w = newWindow();
    m_fx->presenter.answerFile(f.fileName());
    w->actOpenExecute();
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->messages().join(QLatin1Char('\n'))));
    const QStringList shown = txtSQL(w)->Lines()->ToStringList();
    QCOMPARE(shown.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(shown.at(i) == lines.at(i), qPrintable(QStringLiteral("line %1").arg(i)));
}

void tst_sqlwindow::twoWindowsOnOneConnection()
{
    // Window A has a long result of which only the first page is read;
    // window B runs on the same session: B waits until A's rows are read
    // (A's result stays whole).
    TfrmSQL *a = newWindow();
    TfrmSQL *b = newWindow();
    setText(a, QStringLiteral("SELECT g, repeat('x', 20) AS pad FROM generate_series(1, 300000) g"));
    QVERIFY(execute(a));
    QVERIFY(kxtest::resultFrame(a)->Query()->Active());
    QVERIFY(!kxtest::resultFrame(a)->Query()->FetchedAll());
    setText(b, QStringLiteral("SELECT 'b' AS who"));
    QVERIFY(execute(b));
    QCOMPARE(kxtest::resultFrame(b)->Query()->FieldByName(QStringLiteral("who")).AsString(), QStringLiteral("b"));
    QCOMPARE(kxtest::resultFrame(a)->Query()->RecordCount(), 300000);
    // A run started while another window's statement runs on the session
    // queues behind it.
    setText(b, QStringLiteral("SELECT pg_sleep(0.5), 'b2' AS who"));
    b->actExecExecute();
    QVERIFY(b->Running());
    setText(a, QStringLiteral("SELECT 'a' AS who"));
    QVERIFY(execute(a));
    QTRY_VERIFY_WITH_TIMEOUT(!b->Running(), 30000);
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->messages().join(QLatin1Char('\n'))));
    QCOMPARE(kxtest::resultFrame(b)->Query()->FieldByName(QStringLiteral("who")).AsString(), QStringLiteral("b2"));
    QCOMPARE(kxtest::resultFrame(a)->Query()->FieldByName(QStringLiteral("who")).AsString(), QStringLiteral("a"));
}

void tst_sqlwindow::runBehindRowsStillComing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("run") << false;
    QTest::newRow("escape") << true;
}

// Window A's result has rows still coming (the rest waits at the server);
// window B's run on the same session returns at once and waits without a
// local wait while A's rows are read, between their rowsets too: another
// window takes its typing, Escape in B ends only B's run, and otherwise B's
// result comes once A's rows are in (A's result whole either way).
void tst_sqlwindow::runBehindRowsStillComing()
{
    QFETCH(bool, escape);
    TfrmSQL *a = newWindow();
    TfrmSQL *b = newWindow();
    QLineEdit third;
    third.show();
    kxtest::ServerGate gate;
    // Rowsets of A's rows arrive before the gate.
    setText(a, QStringLiteral("SELECT g FROM generate_series(1, 6000) g WHERE g < 5000 OR ") + gate.condition());
    QVERIFY(execute(a));
    TkxQuery *rows = kxtest::resultFrame(a)->Query();
    QVERIFY(rows->Active());
    QVERIFY(!rows->FetchedAll());
    TkxConnection *connection = m_fx->form->Session().Connection();
    kxtest::LocalWaitCatcher catcher(*connection, gate);
    setText(b, QStringLiteral("SELECT 'b' AS who"));
    b->actExecExecute();
    QVERIFY(gate.closed());
    QVERIFY(b->Running());
    QVERIFY(kxtest::TypingArrives(&third));
    if (escape) {
        QTest::keyClick(txtSQL(b), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!b->Running(), kxtest::WaitLimitMs);
        QVERIFY(gate.closed());
        m_fx->presenter.messages.clear(); // what the window says of its stopped run
    }
    QTRY_VERIFY_WITH_TIMEOUT(catcher.waitedLocally() || (gate.waitedAt() && rows->RecordCount() > 2000), kxtest::WaitLimitMs);
    QVERIFY(!catcher.waitedLocally());
    gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(rows->FetchedAll(), kxtest::WaitLimitMs);
    for (int i = 0; i < rows->RecordCount(); ++i)
        if (rows->TextAt(i, 0).toInt() != i + 1)
            QFAIL(qPrintable(QStringLiteral("record %1 holds %2 of %3").arg(i).arg(rows->TextAt(i, 0).toInt()).arg(rows->RecordCount())));
    QCOMPARE(rows->RecordCount(), 6000);
    if (!escape) {
        QTRY_VERIFY_WITH_TIMEOUT(!b->Running(), kxtest::WaitLimitMs);
        QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->messages().join(QLatin1Char('\n'))));
        QCOMPARE(kxtest::resultFrame(b)->Query()->FieldByName(QStringLiteral("who")).AsString(), QStringLiteral("b"));
    }
}

void tst_sqlwindow::rerunWhileRowsStillCome_data()
{
    QTest::addColumn<QString>("previous"); // statements before the one whose rows still come
    QTest::addColumn<QString>("then");     // what ends the new run
    const QString further = QStringLiteral("SELECT 1 AS a\n;\n");
    QTest::newRow("the window's own result") << QString() << "its result";
    QTest::newRow("a further result") << further << "its result";
    QTest::newRow("escape") << QString() << "escape";
    QTest::newRow("the window goes") << further << "the window goes";
}

// The window's last result has rows still coming, and its statement goes on
// at the server past a cancel. Run again, the window drops those rows
// without a local wait: the run returns at once with its statement queued
// behind them, another window takes its typing, Escape ends only the new
// run, the window may go meanwhile, and otherwise its result comes once the
// old rows are gone.
void tst_sqlwindow::rerunWhileRowsStillCome()
{
    QFETCH(QString, previous);
    QFETCH(QString, then);
    const bool escape = then == QLatin1String("escape");
    TkxConnection *connection = m_fx->form->Session().Connection();
    connection->ExecSQL(kxtest::ServerGate::pastCancelFunction());
    TfrmSQL *w = newWindow();
    QLineEdit third;
    third.show();
    kxtest::ServerGate gate;
    setText(w, previous + QStringLiteral("SELECT g FROM generate_series(1, 3000) g WHERE g < 2500 OR ")
                   + gate.conditionPastCancel());
    QVERIFY(execute(w));
    TfraData *last = w->StatementFrames().value(w->StatementFrames().size() - 1);
    QVERIFY(last && last->Query()->Active() && !last->Query()->FetchedAll());
    QCOMPARE(last == kxtest::resultFrame(w), previous.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), kxtest::WaitLimitMs);
    kxtest::LocalWaitCatcher catcher(*connection, gate);
    setText(w, QStringLiteral("SELECT 'again' AS who"));
    w->actExecExecute();
    QVERIFY(gate.closed());
    QVERIFY(w->Running());
    QVERIFY(kxtest::TypingArrives(&third));
    if (then == QLatin1String("the window goes")) {
        QPointer<TfrmSQL> window(w);
        delete w->FrameWidget();
        QVERIFY(!window);
        gate.open();
        QVERIFY(answersAgain(connection));
        QVERIFY(!catcher.waitedLocally());
        return;
    }
    if (escape) {
        QTest::keyClick(txtSQL(w), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), kxtest::WaitLimitMs);
        QVERIFY(gate.closed());
        QVERIFY(!kxtest::resultFrame(w)->Query()->Active());
        m_fx->presenter.messages.clear(); // what the window says of its stopped run
    }
    gate.open();
    QVERIFY(kxtest::waitWhile(w, &TfrmSQL::Running));
    QVERIFY(!catcher.waitedLocally());
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->messages().join(QLatin1Char('\n'))));
    if (!escape) {
        QCOMPARE(pagData(w)->count(), 1);
        QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("who")).AsString(), QStringLiteral("again"));
    }
    // The session is free again for the window's next run.
    setText(w, QStringLiteral("SELECT 'next' AS who"));
    QVERIFY(execute(w));
    QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("who")).AsString(), QStringLiteral("next"));
}

void tst_sqlwindow::endingAReadInABlockKeepsIt_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("run again while rows come") << "run again";
    QTest::newRow("the window goes while rows come") << "window goes";
    QTest::newRow("the window is closed during the run") << "close during run";
}

// The user's open transaction block outlives a read the window ends early:
// what was done in the block is still there, and the block goes on.
void tst_sqlwindow::endingAReadInABlockKeepsIt()
{
    QFETCH(QString, how);
    TkxConnection *connection = m_fx->form->Session().Connection();
    connection->ExecSQL(QStringLiteral("CREATE TEMP TABLE kept_in_block (n int)"));
    const auto end = qScopeGuard([connection] {
        if (connection->InTransaction())
            connection->ExecSQL(QStringLiteral("ROLLBACK"));
        connection->ExecSQL(QStringLiteral("DROP TABLE kept_in_block"));
    });
    QPointer<TfrmSQL> w = newWindow();
    kxtest::ServerGate gate;
    const bool duringRun = how == QLatin1String("close during run");
    // Rows the server sends at once up to the gate, or none before it.
    const QString gated = duringRun ? QStringLiteral("SELECT 1 AS one WHERE ") + gate.condition()
                                    : QStringLiteral("SELECT g, repeat('x', 500) FROM generate_series(1, 3000) g"
                                                     " WHERE g < 2500 OR ") + gate.condition();
    setText(w, QStringLiteral("BEGIN\n;\nINSERT INTO kept_in_block VALUES (1)\n;\n") + gated);
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), kxtest::WaitLimitMs);
    if (duringRun) {
        QVERIFY(w->Running());
        QVERIFY(!w->FrameWidget()->close());
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!w, kxtest::WaitLimitMs);
    } else {
        QVERIFY(kxtest::waitWhile(w, &TfrmSQL::Running));
        QVERIFY(!kxtest::resultFrame(w)->Query()->FetchedAll());
        if (how == QLatin1String("window goes")) {
            delete w->FrameWidget();
            gate.open();
        } else {
            setText(w, QStringLiteral("SELECT 2"));
            w->actExecExecute();
            gate.open();
            QVERIFY(kxtest::waitWhile(w, &TfrmSQL::Running));
        }
    }
    QVERIFY(answersAgain(connection));
    QString kept;
    try {
        kept = scalar(QStringLiteral("SELECT count(*) FROM kept_in_block"));
    } catch (const EkxDBError &e) {
        kept = e.message();
    }
    QCOMPARE(kept, QStringLiteral("1"));
    QVERIFY(connection->InTransaction());
}

// The same rows still coming when the window is switched to another
// connection: they are dropped without a local wait, the window runs on the
// other connection at once, and the first session is free once they are gone.
void tst_sqlwindow::otherConnectionWhileRowsStillCome()
{
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> other = kxtest::LogonWindow(p.host, QString::number(p.port), p.database,
                                                   QStringLiteral("public"), p.user, p.password, clAqua);
    QVERIFY(other);
    TkxConnection *connection = m_fx->form->Session().Connection();
    connection->ExecSQL(kxtest::ServerGate::pastCancelFunction());
    TfrmSQL *w = newWindow();
    QLineEdit third;
    third.show();
    kxtest::ServerGate gate;
    setText(w, QStringLiteral("SELECT g FROM generate_series(1, 3000) g WHERE g < 2500 OR ")
                   + gate.conditionPastCancel());
    QVERIFY(execute(w));
    QVERIFY(!kxtest::resultFrame(w)->Query()->FetchedAll());
    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), kxtest::WaitLimitMs);
    kxtest::LocalWaitCatcher catcher(*connection, gate);
    const int index = cmbDBName(w)->findData(QVariant::fromValue<QObject *>(other.data()));
    QVERIFY(index >= 0);
    cmbDBName(w)->setCurrentIndex(index);
    w->cmbDBNameSelect();
    QVERIFY(gate.closed());
    QCOMPARE(w->OwnerForm(), other.data());
    QVERIFY(kxtest::TypingArrives(&third));
    setText(w, QStringLiteral("SELECT 'other' AS who"));
    QVERIFY(execute(w));
    QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("who")).AsString(), QStringLiteral("other"));
    QVERIFY(gate.closed());
    gate.open();
    QVERIFY(answersAgain(connection));
    QVERIFY(!catcher.waitedLocally());
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->messages().join(QLatin1Char('\n'))));
}

void tst_sqlwindow::otherWindowTypesWhileAStatementRuns()
{
    // While A's statement runs, keys typed into B's editor arrive at once.
    TfrmSQL *a = newWindow();
    TfrmSQL *b = newWindow();
    setText(b, QString());
    const QString sql = QStringLiteral("SELECT pg_sleep(60) AS typing");
    setText(a, sql);
    bool probed = false;
    bool typedAtOnce = false;
    bool stillRunning = false;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        if (probed || !statementActive(sql))
            return;
        probed = true;
        QTest::keyClicks(txtSQL(b), QStringLiteral("xyz"));
        typedAtOnce = txtSQL(b)->Lines()->Text().contains(QStringLiteral("xyz"));
        stillRunning = a->Running();
        a->CancelRun();
    });
    look.start(20);
    a->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(probed && !a->Running(), 60000);
    look.stop();
    QVERIFY(stillRunning);
    QVERIFY(typedAtOnce);
    QCOMPARE(m_fx->presenter.messages.size(), 1); // the cancel's error
}

// A new SQL window opened on a session another window's statement holds sets
// itself up without waiting for it: typing reaches another window and its
// own editor at once, and its object tree fills once the session is free.
void tst_sqlwindow::openedBehindAHeldSession()
{
    QLineEdit third;
    third.show();
    kxtest::HeldSession held(*m_fx->form->Session().Connection());
    QTRY_VERIFY_WITH_TIMEOUT(held.gate.waitedAt(), kxtest::WaitLimitMs);
    TfrmSQL *w = newWindow();
    QVERIFY(held.gate.closed());
    QVERIFY(kxtest::TypingArrives(&third));
    QTest::keyClicks(txtSQL(w), QStringLiteral("select"));
    QVERIFY(txtSQL(w)->Lines()->Text().contains(QStringLiteral("select")));
    QVERIFY(held.gate.closed());
    held.gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(held.ended(), kxtest::WaitLimitMs);
    TkxTreeView *tree = kxtest::child<TkxTreeView>(fraMemo(w), "trvObject");
    QTRY_VERIFY_WITH_TIMEOUT(tree->TopCount() == 1 && tree->topLevelItem(0)->childCount() > 0, kxtest::WaitLimitMs);
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->messages().join(QLatin1Char('\n'))));
}

// The bind grid's type pick list, dropped down while another window's
// statement holds the session, reads the types behind it: other windows take
// typing meanwhile, Escape in the grid stops only its read, and once the
// session is free the list drops down with the types.
void tst_sqlwindow::typePickListBehindAHeldSession()
{
    TfrmSQL *w = newWindow();
    setText(w, QStringLiteral("SELECT :a::int"));
    m_fx->presenter.answer(IDOK, {true});
    QVERIFY(execute(w));
    QVERIFY(!grdParam(w)->isHidden());
    grdParam(w)->FocusCell(2, 1);
    grdParam(w)->setEditorMode(true);
    TkxInplaceEditor *editor = grdParam(w)->InplaceEditor();
    QVERIFY(editor && editor->isVisible());
    QLineEdit third;
    third.show();
    kxtest::CheckLoadBehindHeldSession(
        *m_fx->form->Session().Connection(), [&] { editor->DropDown(); },
        [&] { return grdParam(w)->cursor().shape() == Qt::BusyCursor; }, grdParam(w), {&third},
        [&] {
            QVERIFY(!editor->ListVisible());
            QVERIFY(w->L_tstrTypLst.isEmpty());
        },
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(editor->ListVisible(), kxtest::WaitLimitMs);
            QVERIFY(w->L_tstrTypLst.contains(QStringLiteral("integer")));
        });
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->messages().join(QLatin1Char('\n'))));
}

// An output of the result that asks for the latest data runs the window's
// statements again behind another window's statement: other windows take
// typing meanwhile, Escape in the window stops the run (the output then
// finds no result), and once the session is free the output follows with the
// new rows.
void tst_sqlwindow::outputRunAgainBehindAHeldSession()
{
    TfrmSQL *w = newWindow();
    setText(w, QStringLiteral("SELECT 1 AS a"));
    QVERIFY(execute(w));
    setText(w, QStringLiteral("SELECT 2 AS a"));
    QLineEdit third;
    third.show();
    // What the output found (shared: an output may come after a failed check).
    struct Output
    {
        int count = 0;
        bool active = false;
    };
    const auto output = std::make_shared<Output>();
    kxtest::CheckLoadBehindHeldSession(
        *m_fx->form->Session().Connection(),
        [&] {
            *output = {};
            kxtest::resultFrame(w)->ReloadResult([output, frame = kxtest::resultFrame(w)] {
                ++output->count;
                output->active = frame->Query()->Active();
            });
            QCOMPARE(output->count, 0);
        },
        [&] { return w->Running(); }, txtSQL(w), {&third},
        [&] {
            QCOMPARE(output->count, 1);
            QVERIFY(!output->active);
            QCOMPARE(m_fx->presenter.messages.size(), 1); // the cancel's error
            m_fx->presenter.messages.clear();
        },
        [&] {
            QCOMPARE(output->count, 1);
            QVERIFY(output->active);
            QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("a")).AsString(), QStringLiteral("2"));
        });
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->messages().join(QLatin1Char('\n'))));
}

// A small window keeps a few lines of the editor and the palette's section
// captions whole, each on its own.
void tst_sqlwindow::smallWindowKeepsEditorAndPaletteReadable_data()
{
    QTest::addColumn<bool>("plan");
    QTest::addColumn<bool>("smallFirst");
    QTest::newRow("result, shrunk after the run") << false << false;
    QTest::newRow("plan, shrunk after the run") << true << false;
    QTest::newRow("result in a small window") << false << true;
    QTest::newRow("plan in a small window") << true << true;
}

void tst_sqlwindow::smallWindowKeepsEditorAndPaletteReadable()
{
    QFETCH(bool, plan);
    QFETCH(bool, smallFirst);
    TfrmSQL *w = newWindow();
    QMdiSubWindow *sub = w->SubWindow();
    QVERIFY(sub && sub->mdiArea());
    sub->setGeometry(sub->mdiArea()->viewport()->rect());
    QVERIFY(QTest::qWaitForWindowExposed(&m_fx->main));
    QTRY_VERIFY(kxtest::child<QToolBox>(fraMemo(w), "ctgToolPalette")->isVisible());
    if (smallFirst) {
        sub->resize(800, 250);
        QTRY_VERIFY(w->height() < 250);
    }
    if (plan)
        btnExplan(w)->click();
    setText(w, QStringLiteral("SELECT 1 AS a"));
    QVERIFY(execute(w));
    QVERIFY(plan ? pagExplan(w)->isVisible() : pagData(w)->isVisible());
    if (!smallFirst) {
        sub->resize(360, 180);
        QTRY_VERIFY(w->height() < 180);
    }
    const int line = txtSQL(w)->fontMetrics().height();
    QTRY_VERIFY_WITH_TIMEOUT(txtSQL(w)->viewport()->height() >= 3 * line, 30000);
    QToolBox *box = kxtest::child<QToolBox>(fraMemo(w), "ctgToolPalette");
    const QList<QAbstractButton *> captions =
        box->findChildren<QAbstractButton *>(QStringLiteral("qt_toolbox_toolboxbutton"));
    QCOMPARE(captions.size(), box->count());
    for (int i = 0; i < captions.size(); ++i) {
        QAbstractButton *b = captions.at(i);
        QVERIFY2(b->isVisible() && b->height() >= b->fontMetrics().height() + 4, qPrintable(b->text()));
        for (int k = i + 1; k < captions.size(); ++k)
            QVERIFY2(!b->geometry().intersects(captions.at(k)->geometry()), qPrintable(b->text()));
    }
    if (smallFirst) {
        // Opened small, the window made room: nothing is squeezed under its
        // smallest readable height, and the result shows some rows.
        QVERIFY(fraMemo(w)->height() >= fraMemo(w)->minimumSizeHint().height());
        QWidget *pane = plan ? static_cast<QWidget *>(pagExplan(w)) : pagData(w);
        QVERIFY(pane->height() >= 4 * line);
    }
    w->close();
}

QTEST_MAIN(tst_sqlwindow)
#include "tst_sqlwindow.moc"
