// The statement review and execution dialogs: blocks split at ";" lines, the
// log texts, stop-on-error with Continue, a failing middle block under a
// transaction with and without stopping (against the test cluster), closing,
// waiting for the dialog, and the review's caption, result and saved file.
#include "controls/exectransaction.h"
#include "controls/frmddlexec.h"
#include "controls/frmddlpreview.h"
#include "controls/kxmemo.h"
#include "core/asyncload.h"
#include "core/encodings.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/kxsession.h"
#include "core/startup.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/twinmodal.h"
#include "support/kxtestsupport.h"
#include "support/sessionsql.h"
#include "support/sessionstart.h"
#include "support/windowscalar.h"
#include "support/tctlprobe.h"
#include "support/tplatprobe.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <optional>

namespace {

// The helpers build their SQL from this name, while the test statements spell tst_ddldialogs out,
// so a new name has to be put in both places.
const QString Schema = QStringLiteral("tst_ddldialogs");

void connectSession(TkxSession &session)
{
    kxtest::connectSession(session, Schema);
}

// to_regclass gives NULL for a missing table instead of raising an error, and the CASE turns that
// into a text to compare. The name goes in unquoted, so PostgreSQL folds it to lower case; the
// tests therefore keep to names such as a1.
bool tableExists(TkxSession &session, const QString &name)
{
    return kxtest::scalar(session, QStringLiteral("SELECT CASE WHEN to_regclass('%1.%2') IS NULL THEN 'no' ELSE 'yes' END")
                                       .arg(Schema, name))
           == QLatin1String("yes");
}

// Runs the statements as a definition window's compile does: in a transaction
// that is committed unless the run raised the abort. Returns true when committed.
bool compile(TkxSession &session, QStringList &sql)
{
    // The transaction must be open before ShowWindow, so that the blocks run inside it. A run that
    // went past failing blocks returns normally and is committed, so true does not mean that every
    // block succeeded. Only EAbort leads to the rollback; another exception goes on to the test.
    session.Connection()->StartTransaction();
    try {
        TfrmDDLExec::ShowWindow(&session, &sql);
        kxtest::EndTransaction(*session.Connection(), true);
        return true;
    } catch (const EAbort &) {
        session.Connection()->Rollback();
        return false;
    }
}

// Gives the first visible execution dialog, or null. A closed dialog may stay among the top-level
// widgets until it is deleted, which is why visibility is checked as well as the type.
TfrmDDLExec *openDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<TfrmDDLExec *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Closes whatever execution dialogs a test left behind. A dialog stopped at an error asks before
// it closes, so Yes answers are queued beforehand. The loop ends only because a closed dialog is
// no longer visible to openDialog. Deferred deletions normally wait for the event loop, so they
// are forced here, before the next test starts.
void closeAll()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    for (int i = 0; i < 4; ++i)
        presenter.answer(IDYES);
    while (TfrmDDLExec *d = openDialog())
        d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Most tests here hand a statement list to compile, which returns once the run has ended or
// stopped, and then read the dialog left open: its log, its buttons and the lines still in the
// list. Anything that must happen during the run is set up beforehand, as a show hook or a poll
// served while the run waits. The schema is made anew before each test, so table names need only
// differ within one test.
class TestDDLDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void blocksSplitAtSemicolonLines();
    void failingMiddleBlock_data();
    void failingMiddleBlock();
    void continueRunsTheRestAndSummarises();
    void closeDDLClosesOnlyWithoutErrors();
    void closingAStoppedDialogAsks();
    void closingWhileRunningStopsAfterTheBlock();
    void waitProcReturnsWhenClosed();
    void secretsAreSentNotLogged();
    void colonNamesStayInTheBlock();
    void otherWindowWaitsForTheTransaction_data();
    void otherWindowWaitsForTheTransaction();
    void blocksAwaitedWithoutHoldingOtherWindows_data();
    void blocksAwaitedWithoutHoldingOtherWindows();
    void closedWindowLeavesNoTransaction_data();
    void closedWindowLeavesNoTransaction();
    void previewOffReturnsAtOnce();
    void previewCaption_data();
    void previewCaption();
    void previewResultAndSave();

private:
    // The dialog opens with the test's stop-on-error choice.
    void setDefaultShowHook()
    {
        // The hook reads m_stopOnError when a dialog is shown, not when the hook is installed, so
        // a test only sets the member before its run. It has to act at that moment because the run
        // is over or stopped by the time ShowWindow returns.
        m_shown = std::make_unique<kxtest::WhenShown<TfrmDDLExec>>(
            [this](TfrmDDLExec &d) { kxtest::child<QCheckBox>(d, "chkErrorStop")->setChecked(m_stopOnError); });
    }
    // What a test does as an execution dialog is shown.
    void whenShown(std::function<void(TfrmDDLExec &)> shown)
    {
        // This replaces the default hook, so m_stopOnError has no effect until setDefaultShowHook
        // is called again. A hook that refers to a test's locals must be replaced before they go
        // out of scope.
        m_shown = std::make_unique<kxtest::WhenShown<TfrmDDLExec>>(std::move(shown));
    }
    std::unique_ptr<kxtest::WhenShown<TfrmDDLExec>> m_shown;

    // Owned here: made in init and deleted in cleanup, after the dialogs are closed.
    kxtest::TempSettings *m_settings = nullptr;
    // Owned here and registered as the main form for the whole run. An open execution dialog keeps
    // it disabled, so its enabled state tells the tests whether the dialog has let go.
    QWidget *m_main = nullptr;
    bool m_stopOnError = true;
};

void TestDDLDialogs::initTestCase()
{
    // The database check comes first, since the next statement already needs the server. The
    // schema is given to the test user because the tests create tables in it through that user's
    // session.
    KX_REQUIRE_DB();
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1 AUTHORIZATION %2;")
                            .arg(Schema, kxtest::dbParams().user));
    m_main = new QWidget;
    m_main->show();
    SetMainForm(m_main);
    setDefaultShowHook();
}

void TestDDLDialogs::cleanupTestCase()
{
    // Qt Test calls this even when initTestCase ended early, so m_main may still be null, which
    // delete accepts, and the schema is dropped only if there is a database. The main form is
    // unregistered before the widget is deleted, so no pointer to a deleted window stays
    // registered.
    m_shown.reset();
    SetMainForm(nullptr);
    delete m_main;
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(Schema));
}

void TestDDLDialogs::init()
{
    m_settings = new kxtest::TempSettings;
    // The options are global, so they are set again for each test and a test may change these
    // without restoring them. CloseDDL off keeps the dialog open after a run without errors, which
    // the tests need to read its log.
    AppOption.UpdateToCommit = true;
    AppOption.CloseDDL = false;
    AppOption.ShowDDL = true;
    m_stopOnError = true;
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1 AUTHORIZATION %2;")
                            .arg(Schema, kxtest::dbParams().user));
}

void TestDDLDialogs::cleanup()
{
    // The dialogs have to go first: the check below expects an enabled main window, and one still
    // open would keep it disabled.
    closeAll();
    QVERIFY(m_main->isEnabled());
    delete m_settings;
    m_settings = nullptr;
}

void TestDDLDialogs::blocksSplitAtSemicolonLines()
{
    TkxSession session;
    connectSession(session);
    // " ;" is no separator: both statements go to the server as one block.
    QStringList sql{QStringLiteral("CREATE TABLE tst_ddldialogs.a1 (x int)"), QStringLiteral(" ;"), QStringLiteral("CREATE TABLE tst_ddldialogs.a2 (x int)"),
                    QStringLiteral(";"), QStringLiteral(";"), QStringLiteral(""), QStringLiteral(";"),
                    QStringLiteral("CREATE TABLE tst_ddldialogs.a3 (x int)")};
    QVERIFY(compile(session, sql));
    TfrmDDLExec *d = openDialog();
    QVERIFY(d);
    const QStringList log = kxtest::memoLines(d, QStringLiteral("txtLog"));
    // The eight lines give three blocks that run. The first is a1, " ;" and a2 together. Nothing
    // stands between the next two separators, so that gap logs nothing. The empty line before the
    // third separator does count as a block: it logs one blank line and a success mark. The last
    // block, a3, runs without a closing separator. A blank line follows each result.
    QCOMPARE(log, (QStringList{QStringLiteral("CREATE TABLE tst_ddldialogs.a1 (x int)"), QStringLiteral(" ;"),
                               QStringLiteral("CREATE TABLE tst_ddldialogs.a2 (x int)"), QStringLiteral("《正常終了》"), QString(),
                               QString(), QStringLiteral("《正常終了》"), QString(),
                               QStringLiteral("CREATE TABLE tst_ddldialogs.a3 (x int)"), QStringLiteral("《正常終了》"), QString(),
                               QStringLiteral("スクリプト実行が完了しました。"), QStringLiteral("エラー: 0 件")}));
    QCOMPARE(log.count(QStringLiteral("《正常終了》")), 3);
    // The run takes the lines out of the caller's list as it goes, so an empty list means that
    // nothing was left unrun.
    QVERIFY(sql.isEmpty());
    QVERIFY(d->EndProc());
    QCOMPARE(kxtest::child<QPushButton>(d, "btnCancel")->text(), QStringLiteral("終了(&X)"));
    // The run has ended, but the main window stays disabled until the dialog is closed.
    QVERIFY(!m_main->isEnabled());
    QVERIFY(tableExists(session, QStringLiteral("a1")) && tableExists(session, QStringLiteral("a2"))
            && tableExists(session, QStringLiteral("a3")));
}

void TestDDLDialogs::failingMiddleBlock_data()
{
    QTest::addColumn<bool>("stopOnError");
    QTest::newRow("stop on error") << true;
    QTest::newRow("run every block") << false;
}

void TestDDLDialogs::failingMiddleBlock()
{
    QFETCH(bool, stopOnError);
    m_stopOnError = stopOnError;
    TkxSession session;
    connectSession(session);
    QStringList sql{QStringLiteral("CREATE TABLE tst_ddldialogs.b1 (x int)"), QStringLiteral(";"),
                    QStringLiteral("CREATE TABLE tst_ddldialogs.b2 (x no_such_type)"), QStringLiteral(";"),
                    QStringLiteral("CREATE TABLE tst_ddldialogs.b3 (x int)")};
    // With stopping on, the error raises EAbort and compile rolls back. With stopping off,
    // ShowWindow returns normally and compile commits, although one block failed.
    const bool committed = compile(session, sql);
    TfrmDDLExec *d = openDialog();
    QVERIFY(d);
    auto *cancel = kxtest::child<QPushButton>(d, "btnCancel");
    const QStringList log = kxtest::memoLines(d, QStringLiteral("txtLog"));
    QCOMPARE(TfrmDDLExec::ErrorCount(), 1);
    const int errorAt = int(log.indexOf(QStringLiteral("《エラー》")));
    QCOMPARE(errorAt, 4);
    QVERIFY(log.at(errorAt + 1).contains(QStringLiteral("no_such_type")));
    if (stopOnError) {
        // The caller rolled back: the first block is gone too, and the log says so.
        QVERIFY(!committed);
        QVERIFY(log.contains(QStringLiteral("これまでに実行したブロックはロールバックされます。")));
        QVERIFY(!log.contains(QStringLiteral("スクリプト実行が完了しました。")));
        // The failed block and the separators have left the list; only the block that was never
        // tried remains.
        QCOMPARE(sql, QStringList{QStringLiteral("CREATE TABLE tst_ddldialogs.b3 (x int)")});
        // The rest would run outside the rolled-back transaction: no
        // Continue, and the dialog is over.
        QVERIFY(!kxtest::child<QPushButton>(d, "btnOK")->isEnabled());
        QVERIFY(d->EndProc());
        QCOMPARE(cancel->text(), QStringLiteral("終了(&X)"));
        // No answer is queued, because no question is expected: the run is over, so the button
        // closes the dialog at once.
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        cancel->click();
        QVERIFY(presenter.messages.isEmpty());
        QCOMPARE(TfrmDDLExec::OpenCount(), 0);
        QVERIFY(!tableExists(session, QStringLiteral("b1")));
        QVERIFY(!tableExists(session, QStringLiteral("b3")));
    } else {
        // The failed block was undone alone; the blocks around it were committed.
        QVERIFY(committed);
        // After an error PostgreSQL refuses further statements in the transaction until it is
        // rolled back, at least to a savepoint. A success mark for b3 as well as b1 therefore
        // shows that the transaction was usable again after b2 failed.
        QCOMPARE(log.count(QStringLiteral("《正常終了》")), 2);
        QCOMPARE(log.mid(log.size() - 2),
                 (QStringList{QStringLiteral("スクリプト実行が完了しました。"), QStringLiteral("エラー: 1 件")}));
        QVERIFY(tableExists(session, QStringLiteral("b1")));
        QVERIFY(tableExists(session, QStringLiteral("b3")));
        QVERIFY(!session.Connection()->InTransaction());
    }
}

void TestDDLDialogs::continueRunsTheRestAndSummarises()
{
    TkxSession session;
    connectSession(session);
    // The run goes in three parts: it stops at c1, the first Continue runs c2 and stops at c3, and
    // the second runs c4 and ends. The dialog keeps working on this list after ShowWindow has
    // returned, so the list must live until the last part is done.
    QStringList sql{QStringLiteral("CREATE TABLE tst_ddldialogs.c1 (x no_such_type)"), QStringLiteral(";"),
                    QStringLiteral("CREATE TABLE tst_ddldialogs.c2 (x int)"), QStringLiteral(";"),
                    QStringLiteral("CREATE TABLE tst_ddldialogs.c3 (x no_such_type)"), QStringLiteral(";"),
                    QStringLiteral("CREATE TABLE tst_ddldialogs.c4 (x int)")};
    // A caller without a transaction: each block stands on its own.
    QVERIFY_THROWS_EXCEPTION(EAbort, TfrmDDLExec::ShowWindow(&session, &sql));
    TfrmDDLExec *d = openDialog();
    QVERIFY(d);
    auto *ok = kxtest::child<QPushButton>(d, "btnOK");
    QVERIFY(ok->isEnabled());
    ok->click();
    // The click only starts the run, so the list, the buttons and the tables are looked at once
    // Running has turned false.
    QTRY_VERIFY_WITH_TIMEOUT(!d->Running(), 30000);
    QCOMPARE(sql, QStringList{QStringLiteral("CREATE TABLE tst_ddldialogs.c4 (x int)")});
    QVERIFY(ok->isEnabled());
    QVERIFY(tableExists(session, QStringLiteral("c2")));
    ok->click();
    QTRY_VERIFY_WITH_TIMEOUT(!d->Running(), 30000);
    QVERIFY(sql.isEmpty());
    QVERIFY(!ok->isEnabled());
    QVERIFY(tableExists(session, QStringLiteral("c4")));
    const QStringList log = kxtest::memoLines(d, QStringLiteral("txtLog"));
    // Marks and count add up over all parts of the run: c1 and c3 failed, c2 and c4 succeeded.
    // Continue does not start the count again.
    QCOMPARE(log.count(QStringLiteral("《エラー》")), 2);
    QCOMPARE(log.last(), QStringLiteral("エラー: 2 件"));
    QCOMPARE(TfrmDDLExec::ErrorCount(), 2);
    QCOMPARE(log.count(QStringLiteral("《正常終了》")), 2);
    QVERIFY(d->EndProc());
}

void TestDDLDialogs::closeDDLClosesOnlyWithoutErrors()
{
    AppOption.CloseDDL = true;
    // With stopping off, the failing block below does not raise EAbort. Both runs thus end
    // normally, and the error count alone decides whether the dialog closes by itself.
    m_stopOnError = false;
    TkxSession session;
    connectSession(session);
    QStringList good{QStringLiteral("CREATE TABLE tst_ddldialogs.d1 (x int)")};
    QVERIFY(compile(session, good));
    QCOMPARE(TfrmDDLExec::OpenCount(), 0);
    QVERIFY(m_main->isEnabled());

    QStringList bad{QStringLiteral("CREATE TABLE tst_ddldialogs.d2 (x no_such_type)")};
    QVERIFY(compile(session, bad));
    QCOMPARE(TfrmDDLExec::OpenCount(), 1);
    QCOMPARE(kxtest::memoLines(openDialog(), QStringLiteral("txtLog")).last(), QStringLiteral("エラー: 1 件"));
}

void TestDDLDialogs::closingAStoppedDialogAsks()
{
    TkxSession session;
    connectSession(session);
    QStringList sql{QStringLiteral("CREATE TABLE tst_ddldialogs.e1 (x no_such_type)"), QStringLiteral(";"),
                    QStringLiteral("CREATE TABLE tst_ddldialogs.e2 (x int)")};
    // A caller without a transaction: Continue could still run the rest.
    QVERIFY_THROWS_EXCEPTION(EAbort, TfrmDDLExec::ShowWindow(&session, &sql));
    TfrmDDLExec *d = openDialog();
    QVERIFY(d);
    auto *cancel = kxtest::child<QPushButton>(d, "btnCancel");
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // The answer is queued before the click because the question is asked and answered within the
    // click itself.
    presenter.answer(IDNO);
    cancel->click();
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages.first().text, QStringLiteral("処理を中断しますか？"));
    QCOMPARE(presenter.messages.first().defaultButton, IDNO);
    QVERIFY(d->isVisible());
    // After No the dialog is as it was: still visible, Continue still offered and the main window
    // still disabled. Only Yes, further down, ends it.
    QVERIFY(kxtest::child<QPushButton>(d, "btnOK")->isEnabled());
    QVERIFY(!m_main->isEnabled());

    presenter.answer(IDYES);
    cancel->click();
    QCOMPARE(TfrmDDLExec::OpenCount(), 0);
    QVERIFY(m_main->isEnabled());
    QVERIFY(!tableExists(session, QStringLiteral("e2")));
}

void TestDDLDialogs::closingWhileRunningStopsAfterTheBlock()
{
    TkxSession session;
    connectSession(session);
    // The second block's condition keeps its statement running on the server until the gate is
    // opened, so the close is certain to fall in the middle of a block.
    kxtest::ServerGate gate;
    QStringList sql{QStringLiteral("CREATE TABLE tst_ddldialogs.f1 (x int)"), QStringLiteral(";"),
                    QStringLiteral("SELECT 1 WHERE ") + gate.condition(), QStringLiteral(";"),
                    QStringLiteral("CREATE TABLE tst_ddldialogs.f2 (x int)")};
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    presenter.answer(IDYES);
    // The user closes while the second block waits at the gate, which then
    // lets it end: the third block is not run.
    const auto poll = kxtest::whenTrue([&] { return openDialog() && gate.waitedAt(); }, [&] {
        // The close is asked for before the gate opens. The other way round, the block could end
        // and the third one start before the click.
        QTest::mouseClick(kxtest::child<QPushButton>(openDialog(), "btnCancel"), Qt::LeftButton);
        gate.open();
    });
    // The user ended the run: the caller is told, so it rolls back.
    QVERIFY(!compile(session, sql));
    QCOMPARE(presenter.messages.size(), 1);
    // The first two blocks were run and have left the list; f2 was not started. Table f1 is
    // missing below because of the caller's rollback, not because its block was skipped.
    QCOMPARE(sql, QStringList{QStringLiteral("CREATE TABLE tst_ddldialogs.f2 (x int)")});
    QCOMPARE(TfrmDDLExec::OpenCount(), 0);
    QVERIFY(!tableExists(session, QStringLiteral("f1")));
    QVERIFY(!tableExists(session, QStringLiteral("f2")));
}

void TestDDLDialogs::waitProcReturnsWhenClosed()
{
    TkxSession session;
    connectSession(session);
    QStringList sql{QStringLiteral("SELECT 1")};
    QVERIFY(compile(session, sql));
    // The timer cannot fire before events are processed again, which happens inside WaitProc. The
    // dialog is thus still open when the wait begins, and closing it is what ends the wait.
    QTimer::singleShot(0, [] {
        if (TfrmDDLExec *d = openDialog())
            d->close();
    });
    TfrmDDLExec::WaitProc();
    QCOMPARE(TfrmDDLExec::OpenCount(), 0);
    TfrmDDLExec::WaitProc(); // none open: returns at once
}

// A password goes to the server but never into the log; a text the user
// typed over the mask goes as typed.
void TestDDLDialogs::secretsAreSentNotLogged()
{
    TkxSession session;
    connectSession(session);
    QStringList sql{QStringLiteral("CREATE TABLE tst_ddldialogs.s1 AS SELECT '********'::text AS pw"),
                    QStringLiteral(";"),
                    QStringLiteral("CREATE TABLE tst_ddldialogs.s2 AS SELECT 'typed'::text AS pw")};
    TfrmDDLExec::TRunMode mode;
    // Each pair holds the text shown and the text sent in its place. The quotes belong to both,
    // and the doubled quote is SQL's way of writing one, so the value stored is pa'ss. The second
    // statement does not contain the mask and is sent unchanged.
    mode.Secrets = {{QStringLiteral("'********'"), QStringLiteral("'pa''ss'")}};
    session.Connection()->StartTransaction();
    TfrmDDLExec::ShowWindow(&session, &sql, mode);
    kxtest::EndTransaction(*session.Connection(), true);
    TfrmDDLExec *d = openDialog();
    QVERIFY(d);
    const QString log = kxtest::memoLines(d, QStringLiteral("txtLog")).join(QLatin1Char('\n'));
    // Looking for just "pa" finds the password in its quoted and its plain form alike. It works
    // only as long as nothing else in the logged text contains these two letters.
    QVERIFY2(log.contains(QLatin1String("'********'")) && !log.contains(QLatin1String("pa")), qPrintable(log));
    std::unique_ptr<TkxQuery> q = kxtest::openSQL(session,
        QStringLiteral("SELECT (SELECT pw FROM tst_ddldialogs.s1) || '|' || (SELECT pw FROM tst_ddldialogs.s2)"));
    QCOMPARE(q->Fields(0).AsString(), QStringLiteral("pa'ss|typed"));
    q->Close();
}

// A ":name" in a block is the block's own text, never a value to bind.
void TestDDLDialogs::colonNamesStayInTheBlock()
{
    TkxSession session;
    connectSession(session);
    // The colon of the array slice is followed directly by a function name, so it looks like a
    // named parameter. Left alone, the slice runs from 1 to 2 and the table is created.
    QStringList sql{QStringLiteral("CREATE TABLE tst_ddldialogs.k1 AS SELECT (ARRAY[1,2,3])[1:array_length(ARRAY[1,2],1)] AS a")};
    QVERIFY(compile(session, sql));
    QCOMPARE(TfrmDDLExec::ErrorCount(), 0);
    QVERIFY(tableExists(session, QStringLiteral("k1")));
}

void TestDDLDialogs::otherWindowWaitsForTheTransaction_data()
{
    QTest::addColumn<bool>("whileBlockRuns");
    QTest::newRow("between blocks") << false;
    QTest::newRow("while a block runs") << true;
}

// Another window's statement, sent on the same session while a script runs
// in a transaction, waits for the transaction's end: rolling back the run
// stopped at its error does not take the other statement's effect with it.
void TestDDLDialogs::otherWindowWaitsForTheTransaction()
{
    QFETCH(bool, whileBlockRuns);
    TkxSession session;
    connectSession(session);
    // The table is made before the script's transaction begins, so the rollback at the end removes
    // rows but not the table itself.
    kxtest::executeSQL(session, QStringLiteral("CREATE TABLE tst_ddldialogs.marks (v text)"));
    QObject otherWindow;
    bool answered = false;
    QString otherError;
    const auto sendOther = [&] {
        // The callback writes to locals of this test, which is why the answer is awaited before
        // the test reads them.
        session.Connection()->sendAsync(QStringLiteral("INSERT INTO tst_ddldialogs.marks VALUES ('other')"), {},
                                   &otherWindow, [&](const TkxAsyncResult &r) {
                                       answered = true;
                                       if (r.error)
                                           otherError = QStringLiteral("failed");
                                   });
    };
    kxtest::ServerGate gate;
    std::unique_ptr<QTimer> poll;
    if (whileBlockRuns) {
        poll = kxtest::whenWaitedAt(gate, [&] {
            // The first block is still unanswered on this connection when the other statement is
            // handed over, so that statement has to queue behind it.
            gate.open();
            sendOther();
        });
    } else {
        // Nothing is to hold the first block in this case, so its gate is opened before the run
        // starts.
        gate.open();
        // A timer of the other window fires as the dialog shows its progress.
        whenShown([&](TfrmDDLExec &) { QTimer::singleShot(0, &otherWindow, sendOther); });
    }
    // The hook may refer to locals of this test. The guard is declared after them and so runs
    // before they are destroyed, also when a failed check returns early.
    const auto restoreHook = qScopeGuard([this] { setDefaultShowHook(); });
    QStringList sql{QStringLiteral("INSERT INTO tst_ddldialogs.marks SELECT 'script' WHERE ") + gate.condition(),
                    QStringLiteral(";"), QStringLiteral("SELECT 1 / 0")};
    QVERIFY(!compile(session, sql));
    QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
    QCOMPARE(otherError, QString());
    std::unique_ptr<TkxQuery> q = kxtest::openSQL(session, QStringLiteral("SELECT string_agg(v, ',') FROM tst_ddldialogs.marks"));
    // Either mistake would show here. Had the other statement run inside the script's transaction,
    // its row would have been rolled back too; had the script been committed, its own row would be
    // in the list.
    QCOMPARE(q->Fields(0).AsString(), QStringLiteral("other"));
    q->Close();
}

void TestDDLDialogs::blocksAwaitedWithoutHoldingOtherWindows_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<bool>("inLog"); // Escape typed in the log, where the focus usually is
    QTest::newRow("the block ends") << false << false;
    QTest::newRow("Escape stops the block") << true << false;
    QTest::newRow("Escape in the log stops the block") << true << true;
}

// The run's first block waits behind another window's statement, its second
// at a server gate: neither is awaited in a local wait, another window takes
// typing meanwhile, and Escape in the dialog cancels only the dialog's block
// (a stop at an error: the caller rolls back).
void TestDDLDialogs::blocksAwaitedWithoutHoldingOtherWindows()
{
    QFETCH(bool, escape);
    QFETCH(bool, inLog);
    TkxSession session;
    connectSession(session);
    QWidget other;
    auto *edit = new QLineEdit(&other);
    other.show();
    kxtest::ServerGate gate;
    QStringList sql{QStringLiteral("CREATE TABLE tst_ddldialogs.w1 (x int)"), QStringLiteral(";"),
                    QStringLiteral("SELECT 1 WHERE ") + gate.condition(), QStringLiteral(";"),
                    QStringLiteral("CREATE TABLE tst_ddldialogs.w2 (x int)")};
    // The other window's statement comes after the caller's BEGIN.
    std::unique_ptr<kxtest::HeldSession> held;
    whenShown([&](TfrmDDLExec &) { held = std::make_unique<kxtest::HeldSession>(*session.Connection()); });
    const auto restoreHook = qScopeGuard([this] { setDefaultShowHook(); });
    bool behindOther = false;
    bool atGate = false;
    // Three things must hold at once: the dialog's run is in progress, the connection is not in a
    // local wait, and typing reaches the other window's edit field.
    const auto freeMeanwhile = [&] {
        return openDialog() && openDialog()->Running() && !session.Connection()->Waiting() && kxtest::TypingArrives(edit);
    };
    const auto first = kxtest::whenTrue([&] { return held && openDialog() && openDialog()->Running(); }, [&] {
        // The state is read before the gate opens. A gate still closed shows that the first block
        // is waiting behind the other window's statement.
        behindOther = held->gate.closed() && freeMeanwhile();
        held->gate.open();
    });
    const auto second = kxtest::whenWaitedAt(gate, [&] {
        // This too is read first, since both Escape and the opened gate end the block, after which
        // Running could already be false.
        atGate = freeMeanwhile();
        if (escape && inLog)
            QTest::keyClick(kxtest::child<QWidget>(openDialog(), "txtLog"), Qt::Key_Escape);
        else if (escape)
            QTest::keyClick(openDialog(), Qt::Key_Escape);
        else
            gate.open();
    });
    const bool committed = compile(session, sql);
    QVERIFY(behindOther);
    QVERIFY(atGate);
    QVERIFY(held->ended());
    TfrmDDLExec *d = openDialog();
    QVERIFY(d);
    const QStringList log = kxtest::memoLines(d, QStringLiteral("txtLog"));
    QCOMPARE(committed, !escape);
    // Table w1 was created before the second block, yet Escape removes it as well: the cancelled
    // block counts as an error, ShowWindow raises EAbort and compile rolls back.
    QCOMPARE(tableExists(session, QStringLiteral("w1")), !escape);
    QCOMPARE(tableExists(session, QStringLiteral("w2")), !escape);
    if (escape) {
        // Nobody opened the gate, so it was the cancel that ended the block.
        QVERIFY(gate.closed());
        QCOMPARE(log.count(QStringLiteral("《エラー》")), 1);
        QVERIFY(log.contains(QStringLiteral("これまでに実行したブロックはロールバックされます。")));
        QCOMPARE(sql, QStringList{QStringLiteral("CREATE TABLE tst_ddldialogs.w2 (x int)")});
    } else {
        QCOMPARE(log.count(QStringLiteral("《正常終了》")), 3);
        QCOMPARE(log.last(), QStringLiteral("エラー: 0 件"));
    }
}

void TestDDLDialogs::closedWindowLeavesNoTransaction_data()
{
    QTest::addColumn<bool>("queued");    // the BEGIN waits behind another window's statement
    QTest::addColumn<bool>("userBlock"); // inside a block the user opened (a savepoint)
    QTest::newRow("BEGIN sent") << false << false;
    QTest::newRow("BEGIN queued") << true << false;
    QTest::newRow("savepoint sent in the user's block") << false << true;
    QTest::newRow("savepoint queued in the user's block") << true << true;
}

// A window closed while the BEGIN of its execution run is on the wire or
// still queued leaves no transaction of its own on the shared session: the
// next statement of another window runs outside it, and a block the user
// opened stays open.
void TestDDLDialogs::closedWindowLeavesNoTransaction()
{
    QFETCH(bool, queued);
    QFETCH(bool, userBlock);
    TkxSession session;
    connectSession(session);
    TkxConnection &connection = *session.Connection();
    // The user's BEGIN is sent before the other statement can occupy the connection. It goes out
    // as plain SQL and not through StartTransaction, which matters for the depth checked at the
    // end.
    if (userBlock)
        connection.ExecSQL(QStringLiteral("BEGIN"));
    std::unique_ptr<kxtest::HeldSession> held;
    if (queued)
        held = std::make_unique<kxtest::HeldSession>(connection);
    auto *window = new QWidget;
    // The load state is a child of the window, so deleting the window deletes it too, while the
    // run started with it is still under way.
    auto *busy = new TkxLoadState(window);
    bool ended = false;
    RunExecInTransaction(session, *busy, {QStringLiteral("CREATE TABLE tst_ddldialogs.gone (x int)")},
                         TfrmDDLExec::TRunMode(), [](bool) { return true; },
                         [&](const TkxExecTransactionEnd &) { ended = true; });
    // No events are processed between starting the run and this line, so the BEGIN or savepoint is
    // still unanswered, or still queued behind the held statement.
    delete window;
    if (held) {
        QVERIFY(held->gate.closed());
        held->gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(held->ended(), 30000);
    }
    QObject otherWindow;
    // Left empty until the answer comes, so that "not answered yet" differs from "answered outside
    // a transaction".
    std::optional<bool> inBlock;
    connection.sendAsync(QStringLiteral("SELECT 1"), {}, &otherWindow, [&](const TkxAsyncResult &r) {
        inBlock = !r.error && connection.InTransaction();
    });
    QTRY_VERIFY_WITH_TIMEOUT(inBlock.has_value(), 30000);
    // Without the user's block the next statement must find no transaction; with it, the block
    // must still be open.
    QCOMPARE(*inBlock, userBlock);
    // The depth is 0 in all four cases, also while the user's block is open, so a BEGIN sent as
    // plain SQL is not counted. Anything above 0 would be a level left over from the closed
    // window's run.
    QCOMPARE(connection.TransactionDepth(), 0);
    QCOMPARE(TfrmDDLExec::OpenCount(), 0);
    // The end callback belongs to the deleted window and must not have been called.
    QVERIFY(!ended);
    if (userBlock)
        connection.ExecSQL(QStringLiteral("ROLLBACK"));
    QVERIFY(!tableExists(session, QStringLiteral("gone")));
}

void TestDDLDialogs::previewOffReturnsAtOnce()
{
    AppOption.ShowDDL = false;
    bool shown = false;
    // The runner answers Rejected, so a dialog shown by mistake would also make ShowWindow return
    // false.
    TkxModalRunnerScope runner([&](QDialog &) { shown = true; return int(QDialog::Rejected); });
    QStringList sql{QStringLiteral("SELECT 1")};
    QVERIFY(TfrmDDLPreview::ShowWindow(sql, Schema, QStringLiteral("t")));
    QVERIFY(!shown);
}

void TestDDLDialogs::previewCaption_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("qualified") << "s1" << "tab" << "s1.tab のコンパイル" << "s1.tab.sql";
    QTest::newRow("no schema") << "" << "tab" << "tab のコンパイル" << "tab.sql";
    // This name is treated as a caption of its own: the title ends differently, and the file gets
    // a fixed name instead of one built from schema and name.
    QTest::newRow("index rebuild") << "" << "インデックスの断片化解消" << "インデックスの断片化解消を実行"
                                   << "script.sql";
}

void TestDDLDialogs::previewCaption()
{
    QFETCH(QString, schema);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, fileName);
    TfrmDDLPreview dialog(nullptr, schema, name);
    QCOMPARE(dialog.windowTitle(), caption);
    QCOMPARE(dialog.ProposedFileName(), fileName);
    // The dialog is never shown, so isVisible would be false for every child. isHidden is true
    // only for a child that was hidden explicitly.
    QVERIFY(kxtest::child<QCheckBox>(dialog, "chkModifySource")->isHidden());
    QVERIFY(kxtest::child<TkxMemo>(dialog, "txtLog")->ReadOnly());
}

void TestDDLDialogs::previewResultAndSave()
{
    const QString folder = m_settings->root();
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    presenter.answerFile(folder + QStringLiteral("/out.sql"));
    // The runner reads this variable by reference each time, so changing it further down makes the
    // same runner reject the second dialog.
    int answer = QDialog::Accepted;
    bool saveTold = false;
    TkxModalRunnerScope runner([&](QDialog &d) {
        kxtest::child<QPushButton>(d, "btnSave")->click();
        // The save ends off the UI thread; its message comes while the dialog is open.
        saveTold = QTest::qWaitFor([&] { return !presenter.messages.isEmpty(); }, 30000);
        return answer;
    });
    AppOption.Encoding = 3; // UTF-16LE, written without a byte-order mark
    QStringList sql{QStringLiteral("CREATE TABLE 表 (x int)"), QStringLiteral(";")};
    QVERIFY(TfrmDDLPreview::ShowWindow(sql, QStringLiteral("s"), QStringLiteral("t")));
    QVERIFY(saveTold);
    // Accepting the dialog without an edit gives back the same two lines, the separator included.
    QCOMPARE(sql, (QStringList{QStringLiteral("CREATE TABLE 表 (x int)"), QStringLiteral(";")}));
    QCOMPARE(presenter.files.size(), 1);
    QCOMPARE(presenter.files.first().fileName, QStringLiteral("s.t.sql"));
    QCOMPARE(presenter.files.first().title, QStringLiteral("SQL文の保存"));
    QFile file(folder + QStringLiteral("/out.sql"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Every line ends with CR LF, the last one too: 22 + 2 + 1 + 2 = 27 UTF-16 units, which is 54
    // bytes without a byte-order mark.
    QCOMPARE(file.readAll(), TkxEncoding(TkxEncodingKind::Utf16LE).encode(QStringLiteral("CREATE TABLE 表 (x int)\r\n;\r\n")));
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages.first().text, QStringLiteral("SQL文の保存が完了しました。"));

    answer = QDialog::Rejected;
    // The message of the first save is still in the presenter's list, so the runner's wait ends at
    // once here.
    QVERIFY(!TfrmDDLPreview::ShowWindow(sql, QString(), QStringLiteral("t")));
}

QTEST_MAIN(TestDDLDialogs)
#include "tst_ddldialogs.moc"
