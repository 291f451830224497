// The administration windows' frame and the session and lock monitors on the
// test cluster: one window per class and connection, the selector moving a
// window to another connection, a closed connection closing its monitors,
// sessions and locks of other connections as the server reports them, the
// colours of the own session and of waiting locks, and terminating sessions.
#include "support/child.h"
#include "support/logonwindow.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/secondlogon.h"

#include "frames/adminloops.h"
#include "admin/adminqueries.h"
#include "admin/adminwindows.h"
#include "admin/fdb.h"
#include "admin/feventlist.h"
#include "admin/fperform.h"
#include "admin/flock.h"
#include "admin/fsession.h"
#include "support/windowfixture.h"
#include "support/windowwait.h"
#include "support/towintasktab.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "controls/kxcombobox.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/quoting.h"
#include "core/startup.h"
#include "controls/kxcheckbox.h"
#include "controls/kxnumedit.h"
#include "support/xlsxfile.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QDirIterator>
#include <QLineEdit>
#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

// Each test gets a new window fixture from init, already logged on as the super user in
// m_fx->form, and loses it in cleanup, so windows and recorded messages do not carry over. The
// fixture's presenter takes the place of the dialogs: answers are queued before the command that
// asks, and the messages, inputs and file names it was given are read back afterwards. Loads run
// asynchronously, so a test waits with waitLoaded before it looks at a window's content.
class tst_adminmonitors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void oneWindowPerClassAndConnection();
    void selectorMovesTheWindow();
    void closedConnectionClosesItsMonitors();
    void closingDuringALoadIsSafe();
    void sessionsOfTheDatabase();
    void terminateAsksAndTellsARefusal();
    void terminateWaitsWithoutHoldingInput();
    void sessionsOfABusySessionShowTheWait();
    void locksHeldAndAwaited();
    void serverDatabasesAndVersion();
    void serverParametersFoundAndChanged();
    void alterSystemThroughTheAutoConfPage();
    void ordinaryUserCannotAlterTheServer();
    void databaseStatisticsItems();
    void tableStatisticsFound();
    void tableStatisticsReadWithoutALocalWait();
    void tabWrittenToAWorkbook();
    void snapshotsSavedShownAndDeleted();
    void snapshotThatCannotBeWrittenIsTold();
    void waitEventsNeedTheServerAndTheSampling();
    void waitEventsOfAPeriod();
    // A function named after a test with _data added fills the table that Qt Test runs the test
    // over, once per row, with init and cleanup around each row.
    void deleteLoop_data();
    void deleteLoop();
    void scriptLoop_data();
    void scriptLoop();
    void scriptLoopKeepsNothingOfAFailedItem_data();
    void scriptLoopKeepsNothingOfAFailedItem();
    void escapeStopsEachLoop();

private:
    // Opens a tool window and waits for its first load. Null when the opener returns another type
    // or nothing, or when the load does not end in time; an EAbort thrown by the opener passes
    // through to the caller.
    template <class T>
    T *open(TfrmObject *form, TToolWindow kind)
    {
        auto *w = qobject_cast<T *>(OpenToolWindow(form, kind, {}));
        if (w && !waitLoaded(w))
            return nullptr;
        return w;
    }
    // Until the window's load and its command have ended.
    [[nodiscard]] static bool waitLoaded(TkxAdminForm *w)
    {
        // Both states count: a command such as ending a session is followed by a reading of the
        // list, and a test that looked between the two would see old rows.
        return kxtest::waitWhile(w, [](const TkxAdminForm &x) { return x.Loading() || x.CommandRunning(); });
    }
    // Sub-items are counted from the column after the caption, so sub-item 0 is column 1. The
    // first match wins, and -1 means that no row holds exactly this text.
    static int rowOf(TkxListView *list, int subItem, const QString &text)
    {
        for (int r = 0; r < list->ItemCount(); ++r)
            if (list->SubItem(r, subItem) == text)
                return r;
        return -1;
    }
    // Selects the session list's row of the application; false when it is not listed.
    [[nodiscard]] static bool selectSession(TkxListView *list, const QString &application)
    {
        // Sub-item 6 of the session list holds the application name, which probe sets for its
        // connections.
        const int row = rowOf(list, 6, application);
        if (row >= 0)
            list->setItemSelected(row, true);
        return row >= 0;
    }
    // Opens an extra super-user connection outside the windows. The application name makes its
    // session recognisable in the monitors' lists, and the caller owns it: dropping the pointer
    // ends the session.
    std::unique_ptr<TkxConnection> probe(const QString &name)
    {
        const kxtest::DbParams p = kxtest::dbParams();
        auto c = std::make_unique<TkxConnection>();
        c->Params().setValue(QStringLiteral("Server"), p.host);
        c->Params().setValue(QStringLiteral("Port"), QString::number(p.port));
        c->Params().setValue(QStringLiteral("Database"), p.database);
        c->Params().setValue(QStringLiteral("User_Name"), p.superUser);
        c->Params().setValue(QStringLiteral("Password"), p.superPassword);
        c->Params().setValue(QStringLiteral("ApplicationName"), name);
        c->Open();
        return c;
    }

    // Built in init and destroyed in cleanup; null when init stopped before building it.
    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
};

void tst_adminmonitors::initTestCase()
{
    // The editor and the window registration come first, as the tests open their windows through
    // OpenToolWindow, which knows the administration windows from this registration.
    EditorInitialize();
    RegisterAdminWindows();
    KX_REQUIRE_DB();
    // Dropping first lets the run start over after one that was cut short. The quoted "T1" keeps
    // its capital, which the find test relies on, while other is the table that must not be found.
    kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS public.tst_admin_lock; CREATE TABLE public.tst_admin_lock (a int);"
                                       "DROP SCHEMA IF EXISTS tst_admin_stat CASCADE; CREATE SCHEMA tst_admin_stat;"
                                       "CREATE TABLE tst_admin_stat.\"T1\" (a int PRIMARY KEY);"
                                       "CREATE TABLE tst_admin_stat.other (a int);"));
}

void tst_adminmonitors::cleanupTestCase()
{
    // Without a database nothing was created, and there is nothing to connect to for the drop.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS public.tst_admin_lock;"
                                           "DROP SCHEMA IF EXISTS tst_admin_stat CASCADE;"));
}

void tst_adminmonitors::init()
{
    KX_REQUIRE_DB();
    m_fx = std::make_unique<kxtest::WindowFixture<>>();
    m_fx->superLogon();
    // A failed QVERIFY in init makes Qt Test skip the test function, so the tests use form without
    // checking it again.
    QVERIFY(m_fx->form);
}

void tst_adminmonitors::cleanup()
{
    // The fixture goes before the next one is built, so two main windows do not exist at once.
    m_fx.reset();
}

void tst_adminmonitors::oneWindowPerClassAndConnection()
{
    auto *first = open<TfrmSession>(m_fx->form, TToolWindow::Session);
    QVERIFY(first);
    QCOMPARE(first->windowTitle(), QStringLiteral("セッション情報 - ") + m_fx->form->IdentityText());
    QVERIFY(kxtest::child<TkxListView>(first, "lstSession")->ItemCount() > 0);
    // The same class on the same connection: the open one only.
    QVERIFY_THROWS_EXCEPTION(EAbort, OpenToolWindow(m_fx->form, TToolWindow::Session, {}));
    // Two windows: the logon's own form and the first session monitor, so the refused call added
    // none.
    QCOMPARE(m_fx->main.mdi->subWindowList().size(), 2);
    // Another class, or another connection, opens a window of its own.
    QVERIFY(open<TfrmLock>(m_fx->form, TToolWindow::Lock));
    // secondLogon gives a connection of its own in the same main window, with its own identity
    // text; that text is what tells the two titles apart.
    QPointer<TfrmObject> other = kxtest::secondLogon();
    auto *second = open<TfrmSession>(other, TToolWindow::Session);
    QVERIFY(second);
    QCOMPARE(second->windowTitle(), QStringLiteral("セッション情報 - ") + other->IdentityText());
    QVERIFY(second != first);
}

// Moves an open lock monitor to another connection through its selector and checks that what is
// tied to the connection follows: owner form, title, task tab, current session and the back-end
// process whose locks count as own.
void tst_adminmonitors::selectorMovesTheWindow()
{
    QPointer<TfrmObject> other = kxtest::secondLogon();
    // The process IDs of both back ends are read up front; they differ per connection and show
    // from which one the window's rows were read.
    const int ownPid = kxtest::backendPid(*m_fx->form->Session().Connection());
    const int otherPid = kxtest::backendPid(*other->Session().Connection());
    auto *w = open<TfrmLock>(m_fx->form, TToolWindow::Lock);
    QVERIFY(w);
    QCOMPARE(w->Selector()->count(), 2);
    QCOMPARE(w->OwnPid(), ownPid);
    const int index = w->Selector()->findText(other->IdentityText());
    QVERIFY(index >= 0);
    // Setting the index in code is followed by calling the selector's handler directly, which
    // starts the load that waitLoaded then waits for.
    w->Selector()->setCurrentIndex(index);
    w->cmbDBNameChange();
    QVERIFY(waitLoaded(w));
    QCOMPARE(w->OwnerForm(), other.data());
    QCOMPARE(w->windowTitle(), QStringLiteral("ロック情報 - ") + other->IdentityText());
    QCOMPARE(kxtest::taskTabText(w->FormID()), TaskTabCaption(TkxAdminForm::ConnectionText(other, true)));
    QCOMPARE(OpenWindows().CurrentSession(), other.data());
    // The content is the new connection's: its own locks are the blue ones.
    QCOMPARE(w->OwnPid(), otherPid);
    // A comparison adds 1 or 0, so own counts the rows toned as the window's own session.
    int own = 0;
    for (int r = 0; r < kxtest::child<TkxListView>(w, "lstLock")->ItemCount(); ++r)
        own += w->RowTone(r) == kxadmin::TRowTone::Own;
    QVERIFY(own > 0);
}

void tst_adminmonitors::closedConnectionClosesItsMonitors()
{
    QPointer<TfrmObject> other = kxtest::secondLogon();
    // QPointers, because a window is expected to be deleted during the test: a pointer that has
    // become null is the proof of it.
    QPointer<TfrmSession> mine = open<TfrmSession>(m_fx->form, TToolWindow::Session);
    QPointer<TfrmLock> theirs = open<TfrmLock>(other, TToolWindow::Lock);
    QVERIFY(mine && theirs);
    other->close();
    // The monitor goes with its connection while events run, so the check polls for up to 30
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!theirs, 30000);
    QVERIFY(m_fx->presenter.messages.isEmpty());
    QVERIFY(mine);
    // The surviving monitor's selector has lost the closed connection: one entry is left, its own.
    QCOMPARE(mine->Selector()->count(), 1);
}

void tst_adminmonitors::closingDuringALoadIsSafe()
{
    QPointer<TfrmLock> w = open<TfrmLock>(m_fx->form, TToolWindow::Lock);
    QVERIFY(w);
    // A reload asked for during a load follows it instead of overlapping.
    int loads = 0;
    connect(w, &TkxAdminForm::Loaded, this, [&] { ++loads; });
    // Reload returns with the load still going, which Loading confirms. The second call falls into
    // it, and Loaded is counted once for the pair: the signal comes when the last load has ended.
    w->Reload();
    QVERIFY(w->Loading());
    w->Reload();
    QVERIFY(waitLoaded(w));
    QCOMPARE(loads, 1);
    // Closed while its statement runs: nothing arrives at the freed window,
    // and the connection serves the next statement.
    w->Reload();
    QVERIFY(w->Loading());
    w->FrameWidget()->close();
    // The window is gone when the QPointer is null. The scalar below then uses the same session,
    // which would fail or hang if the abandoned statement still occupied it.
    QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
    QCOMPARE(m_fx->form->Session().Connection()->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
    QVERIFY(m_fx->presenter.messages.isEmpty());
}

// Follows one foreign session through the list: found by its application name, shown with state
// and user, kept on No and ended on Yes. The server's own view confirms the end, as a missing row
// alone could also come from the list.
void tst_adminmonitors::sessionsOfTheDatabase()
{
    auto other = probe(QStringLiteral("probe"));
    const int probePid = kxtest::backendPid(*other);
    const QString ownPid = QString::number(kxtest::backendPid(*m_fx->form->Session().Connection()));
    auto *w = open<TfrmSession>(m_fx->form, TToolWindow::Session);
    QVERIFY(w);
    auto *lstSession = kxtest::child<TkxListView>(w, "lstSession");
    const int row = rowOf(lstSession, 6, QStringLiteral("probe"));
    QVERIFY(row >= 0);
    // The caption is the process ID; sub-item 0 is the state, which is idle as the probe runs
    // nothing, and sub-item 2 the user.
    QCOMPARE(lstSession->Caption(row), QString::number(probePid));
    QCOMPARE(lstSession->SubItem(row, 0), QStringLiteral("idle"));
    QCOMPARE(lstSession->SubItem(row, 2), kxtest::dbParams().superUser);
    QCOMPARE(w->RowTone(row), kxadmin::TRowTone::Normal);
    // The own session's row is blue, and selecting a row shows its statement.
    int own = -1;
    for (int r = 0; r < lstSession->ItemCount(); ++r)
        if (lstSession->Caption(r) == ownPid)
            own = r;
    QVERIFY(own >= 0);
    QCOMPARE(w->RowTone(own), kxadmin::TRowTone::Own);
    QCOMPARE(TkxToneDelegate::ToneColor(w->RowTone(own)), QColor(Qt::blue));
    auto *actKill = kxtest::child<QAction>(w, "actKill");
    QVERIFY(!actKill->isEnabled());
    lstSession->setItemSelected(row, true);
    // The memo takes its text from sub-item 8 of the selected row, the session's statement.
    QCOMPARE(kxtest::child<TkxMemo>(w, "txtQuery")->WindowText(), lstSession->SubItem(row, 8));
    QVERIFY(actKill->isEnabled());

    // No: nothing runs, the session stays.
    m_fx->presenter.answer(IDNO);
    w->actKillExecute();
    QCOMPARE(m_fx->messages(), QStringList{QStringLiteral("指定したセッションを切断しますか？")});
    QCOMPARE(other->ExecSQLScalar(QStringLiteral("SELECT 1")).toInt(), 1);
    // Yes: the session goes, and the list read after the kill no longer
    // shows it, without a refresh.
    m_fx->presenter.answer(IDYES);
    w->actKillExecute();
    QVERIFY(waitLoaded(w));
    QCOMPARE(rowOf(lstSession, 6, QStringLiteral("probe")), -1);
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(probePid)),
             QStringLiteral("0"));
    // Two messages in total, the two questions: a successful end is not announced.
    QCOMPARE(m_fx->presenter.messages.size(), 2);
}

void tst_adminmonitors::terminateAsksAndTellsARefusal()
{
    // An ordinary user may not end a superuser's session: the server refuses,
    // and the window says so instead of looking done.
    auto victim = probe(QStringLiteral("victim"));
    QPointer<TfrmObject> user = kxtest::secondLogon();
    auto *w = open<TfrmSession>(user, TToolWindow::Session);
    QVERIFY(w);
    auto *lstSession = kxtest::child<TkxListView>(w, "lstSession");
    QVERIFY(selectSession(lstSession, QStringLiteral("victim")));
    m_fx->presenter.answer(IDYES);
    w->actKillExecute();
    QVERIFY(waitLoaded(w));
    QCOMPARE(m_fx->messages(), (QStringList{QStringLiteral("指定したセッションを切断しますか？"),
                                          QStringLiteral("切断に失敗しました。")}));
    // The refusal is shown with the stop icon, and the victim answering a statement proves that
    // its session was not ended.
    QCOMPARE(m_fx->presenter.messages.last().icon, TkxMessageIcon::Stop);
    QCOMPARE(victim->ExecSQLScalar(QStringLiteral("SELECT 1")).toInt(), 1);

    // A session gone since the list was read: the server answers false, which is told too.
    const int pid = kxtest::backendPid(*victim);
    // The list is read while the victim lives, so its row is still there to select after the
    // session has gone. Nothing reloads the window in between.
    w->Reload();
    QVERIFY(waitLoaded(w));
    victim.reset();
    // The back end leaves a moment after the client disconnects. Without this wait the terminate
    // could still reach it and succeed.
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid)),
                              QStringLiteral("0"), 30000);
    QVERIFY(selectSession(lstSession, QStringLiteral("victim")));
    m_fx->presenter.messages.clear();
    m_fx->presenter.answer(IDYES);
    w->actKillExecute();
    QVERIFY(waitLoaded(w));
    // Message 0 is the question. value() gives an empty string when there is no second message, so
    // the comparison fails instead of the index.
    QCOMPARE(m_fx->messages().value(1), QStringLiteral("切断に失敗しました。"));
}

// The terminate command waits for its turn behind another window's statement
// on the same session without holding any input: it returns at once, another
// window takes its typing, Escape in the monitor drops only the monitor's own
// statement (the other one runs on), and once the session is free the
// terminate runs and the list is read again.
void tst_adminmonitors::terminateWaitsWithoutHoldingInput()
{
    auto victim = probe(QStringLiteral("queued victim"));
    const int victimPid = kxtest::backendPid(*victim);
    auto *w = open<TfrmSession>(m_fx->form, TToolWindow::Session);
    QVERIFY(w);
    TkxConnection *db = m_fx->form->Session().Connection();
    // Another top-level window, which has to take typing while the monitor waits.
    QLineEdit third;
    third.show();
    auto *lstSession = kxtest::child<TkxListView>(w, "lstSession");
    // Selects the victim, queues the Yes and starts the command. The messages are cleared on the
    // way, so that index 0 is this run's question; the answer has to be queued before
    // actKillExecute, which asks at once.
    const auto kill = [&] {
        QVERIFY(selectSession(lstSession, QStringLiteral("queued victim")));
        m_fx->presenter.messages.clear();
        m_fx->presenter.answer(IDYES);
        w->actKillExecute();
    };
    // Escape: the terminate is dropped and told as failed; the list is read
    // again once the session is free.
    const auto dropped = [&] {
        // After Escape the failure follows the question, and the victim still answers, so the
        // dropped command did not end its session.
        QCOMPARE(m_fx->messages().value(1), QStringLiteral("切断に失敗しました。"));
        QCOMPARE(victim->ExecSQLScalar(QStringLiteral("SELECT 1")).toInt(), 1);
    };
    // The helper holds the session with a statement of its own and drives kill through both ways
    // out, with Escape and with the session becoming free. CommandRunning tells it whether the
    // command is still waiting, Escape goes to the list, and the last function waits for the list
    // to be read again.
    kxtest::CheckLoadBehindHeldSession(
        *db, kill, [&] { return w->CommandRunning(); }, lstSession, {&third}, dropped, [] {},
        [&] { QVERIFY(waitLoaded(w)); });
    // A failed check inside the helper or a lambda returns from that function alone, so the test
    // has to ask and stop here itself.
    if (QTest::currentTestFailed())
        return;
    // The question alone is left from the last run, which kill started with an empty record: this
    // time no failure was told.
    QCOMPARE(m_fx->messages(), QStringList{QStringLiteral("指定したセッションを切断しますか？")});
    QCOMPARE(rowOf(lstSession, 6, QStringLiteral("queued victim")), -1);
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(victimPid)),
             QStringLiteral("0"));
}

// Opened while another window's statement holds the session, the session
// window shows that it waits (busy cursor, status text) and fills itself
// once the session is free; Escape ends the wait with the window empty.
void tst_adminmonitors::sessionsOfABusySessionShowTheWait()
{
    TkxConnection *db = m_fx->form->Session().Connection();
    const QString ownPid = QString::number(kxtest::backendPid(*db));
    const QString waitText = TkxAdminForm::QueuedWaitText(TfrmSession::AdminKind());
    QLineEdit third;
    third.show();
    QPointer<TfrmSession> w;
    // Taken again before the window opens; waitGone expects the count to have risen, which shows
    // that the waiting text in the status line was replaced.
    int defMessages = 0;
    // Looked up at each call, as w points to a new window once the helper has opened it again.
    const auto list = [&] { return kxtest::child<TkxListView>(w.data(), "lstSession"); };
    const auto waitGone = [&] {
        QVERIFY(!w->WaitingForSession());
        QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(m_fx->main.defMessages > defMessages);
    };
    kxtest::CheckLoadBehindHeldSession(
        *db,
        [&] {
            defMessages = m_fx->main.defMessages;
            // Opened directly and not through open, which would wait for the load and so miss the
            // waiting state.
            w = qobject_cast<TfrmSession *>(OpenToolWindow(m_fx->form, TToolWindow::Session, {}));
            QVERIFY(w);
            QVERIFY(w->WaitingForSession());
            QCOMPARE(w->cursor().shape(), Qt::BusyCursor);
            QCOMPARE(m_fx->main.statusText, waitText);
            QCOMPARE(list()->ItemCount(), 0);
        },
        [&] { return w && w->Loading(); }, [&] { return static_cast<QWidget *>(w.data()); }, {&third},
        [&] {
            waitGone();
            QCOMPARE(list()->ItemCount(), 0);
            QVERIFY(m_fx->presenter.messages.isEmpty());
            // Closed here because the helper opens the window again: a second one of the class on
            // this connection would be refused with EAbort while this one exists.
            w->FrameWidget()->close();
            QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
        },
        [&] {
            waitGone();
            bool own = false;
            // The list must hold the own session's process ID, which shows that the load ran to
            // its end once the session was free.
            for (int r = 0; r < list()->ItemCount(); ++r)
                own = own || list()->Caption(r) == ownPid;
            QVERIFY(own);
        });
}

void tst_adminmonitors::locksHeldAndAwaited()
{
    auto holder = probe(QStringLiteral("holder"));
    auto waiter = probe(QStringLiteral("waiter"));
    const QString holderPid = QString::number(kxtest::backendPid(*holder));
    const QString waiterPid = QString::number(kxtest::backendPid(*waiter));
    const QString ownPid = QString::number(kxtest::backendPid(*m_fx->form->Session().Connection()));
    // The transaction stays open until the COMMIT at the end, and with it the lock, so the holder
    // is in the list with a running transaction time.
    holder->ExecSQL(QStringLiteral("BEGIN"));
    holder->ExecSQL(QStringLiteral("LOCK TABLE public.tst_admin_lock IN ACCESS EXCLUSIVE MODE"));
    bool waitEnded = false;
    // Sent asynchronously, since a blocking call would wait for a lock that this very thread has
    // to release. The COMMIT in the same text gives the lock back soon after it was granted.
    waiter->sendAsync(QStringLiteral("BEGIN; LOCK TABLE public.tst_admin_lock IN ACCESS EXCLUSIVE MODE; COMMIT"), {},
                      this, [&](const TkxAsyncResult &) { waitEnded = true; });
    // The window is opened after the server lists the waiter's request as not granted; earlier the
    // row could be absent.
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_locks WHERE pid = %1 AND NOT granted")
                                                      .arg(waiterPid)),
                              QStringLiteral("1"), 30000);

    auto *w = open<TfrmLock>(m_fx->form, TToolWindow::Lock);
    QVERIFY(w);
    TkxListView *list = kxtest::child<TkxListView>(w, "lstLock");
    int held = -1, awaited = -1;
    for (int r = 0; r < list->ItemCount(); ++r) {
        // Locks on transaction IDs, real or virtual, are left out of the window's list, so neither
        // kind may turn up in a row.
        QVERIFY2(list->SubItem(r, 0) != QStringLiteral("transactionid"), qPrintable(list->Caption(r)));
        QVERIFY(list->SubItem(r, 0) != QStringLiteral("virtualxid"));
        if (list->SubItem(r, 3) != QStringLiteral("tst_admin_lock"))
            continue;
        // Both sessions have a row for the same table, so the process ID in the caption tells them
        // apart.
        if (list->Caption(r) == holderPid)
            held = r;
        if (list->Caption(r) == waiterPid)
            awaited = r;
    }
    QVERIFY(held >= 0 && awaited >= 0);
    QCOMPARE(list->SubItem(held, 5), QStringLiteral("保持"));
    QCOMPARE(list->SubItem(awaited, 5), QStringLiteral("待ち"));
    QCOMPARE(list->SubItem(held, 4), QStringLiteral("AccessExclusiveLock"));
    // The waiter's row is red, and the holder's, granted to another session than the window's,
    // keeps the normal tone.
    QCOMPARE(w->RowTone(awaited), kxadmin::TRowTone::Waiting);
    QCOMPARE(TkxToneDelegate::ToneColor(w->RowTone(awaited)), QColor(Qt::red));
    QCOMPARE(w->RowTone(held), kxadmin::TRowTone::Normal);
    // The holder's transaction is open: hours:minutes:seconds.milliseconds.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")).match(list->SubItem(held, 6)).hasMatch(),
             qPrintable(list->SubItem(held, 6)));
    // The window's own session reads the catalogs: those granted locks are blue.
    int own = 0;
    for (int r = 0; r < list->ItemCount(); ++r)
        if (list->Caption(r) == ownPid) {
            QCOMPARE(w->RowTone(r), kxadmin::TRowTone::Own);
            ++own;
        }
    QVERIFY(own > 0);
    list->setItemSelected(awaited, true);
    QVERIFY(kxtest::child<TkxMemo>(w, "txtQuery")->WindowText().contains(QStringLiteral("LOCK TABLE")));

    // The commit lets the waiter through. Its callback writes to a local variable, so the test
    // must not return before it has come.
    holder->ExecSQL(QStringLiteral("COMMIT"));
    QTRY_VERIFY_WITH_TIMEOUT(waitEnded, 30000);
}

// Walks two pages of the server window: the tree of databases with its property list, and the
// version page, which is read when its tab is chosen.
void tst_adminmonitors::serverDatabasesAndVersion()
{
    auto *w = open<TfrmDB>(m_fx->form, TToolWindow::Database);
    QVERIFY(w);
    auto *pagDB = kxtest::child<QTabWidget>(w, "pagDB");
    QCOMPARE(pagDB->currentWidget(), kxtest::child<QWidget>(w, "tabDbInfo"));
    // The connection's database is selected, with its eight properties.
    auto *lstDbList = kxtest::child<QTreeWidget>(w, "lstDbList");
    // One node is selected without a click: the window starts on the database of its connection.
    const QList<QTreeWidgetItem *> selected = lstDbList->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first()->text(0), kxtest::dbParams().database);
    QVERIFY(lstDbList->topLevelItem(0)->text(0).startsWith(QStringLiteral("サーバ(")));
    auto *lstDbInfo = kxtest::child<TkxListView>(w, "lstDbInfo");
    QCOMPARE(lstDbInfo->ItemCount(), 8);
    // In the property list sub-item 0 is the name of a property and sub-item 1 its value.
    QCOMPARE(lstDbInfo->SubItem(0, 0), QStringLiteral("データベース名"));
    QCOMPARE(lstDbInfo->SubItem(0, 1), kxtest::dbParams().database);
    QCOMPARE(lstDbInfo->SubItem(4, 1), QStringLiteral("UTF8"));
    // The server's node shows nothing.
    lstDbList->topLevelItem(0)->setSelected(true);
    QCOMPARE(lstDbInfo->ItemCount(), 0);

    pagDB->setCurrentWidget(kxtest::child<QWidget>(w, "tabVersion"));
    QVERIFY(waitLoaded(w));
    auto *lstVersion = kxtest::child<QListWidget>(w, "lstVersion");
    // Ten lines in a fixed order, with an empty line after the version. The start time is checked
    // by its form, as its value is not known here, and the data directory against the server's own
    // answer.
    QCOMPARE(lstVersion->count(), 10);
    QVERIFY(lstVersion->item(0)->text().startsWith(QStringLiteral("バージョン      ：PostgreSQL 15")));
    QCOMPARE(lstVersion->item(1)->text(), QString());
    QVERIFY(QRegularExpression(QStringLiteral("^サーバの起動時刻：\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(lstVersion->item(2)->text()).hasMatch());
    QCOMPARE(lstVersion->item(5)->text(), QStringLiteral("Dataディレクトリ：")
                                                 + kxtest::superScalar(QStringLiteral("SHOW data_directory")));
}

void tst_adminmonitors::serverParametersFoundAndChanged()
{
    auto *w = open<TfrmDB>(m_fx->form, TToolWindow::Database);
    QVERIFY(w);
    kxtest::child<QTabWidget>(w, "pagDB")->setCurrentWidget(kxtest::child<QWidget>(w, "tabParam"));
    QVERIFY(waitLoaded(w));
    auto *cmbCategory = kxtest::child<TkxComboBox>(w, "cmbCategory");
    QCOMPARE(cmbCategory->itemText(0), QStringLiteral("(全て)"));
    // PostgreSQL files some parameters under "Resource Usage / Memory"; the selector offers the
    // part before the slash, and the whole category is not an entry. Index 0 is the entry for all,
    // hence the comparison with greater than 0.
    QVERIFY(cmbCategory->findText(QStringLiteral("Resource Usage")) > 0);
    QCOMPARE(cmbCategory->findText(QStringLiteral("Resource Usage / Memory")), -1);
    auto *lstParameter = kxtest::child<TkxListView>(w, "lstParameter");
    const int all = lstParameter->ItemCount();
    // Without a find text the page lists as many rows as pg_settings has, and the count stays in
    // all for the comparison below. Row numbers are padded with blanks to three places.
    QCOMPARE(QString::number(all), kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_settings")));
    QCOMPARE(lstParameter->Caption(0), QStringLiteral("  1"));

    // A find text matches whatever its case.
    auto *txtFind = kxtest::child<TkxStrEdit>(w, "txtFind");
    txtFind->setText(QStringLiteral("SHARED_B"));
    w->Reload();
    QVERIFY(waitLoaded(w));
    // The find text narrows the list: at least shared_buffers is left, and fewer rows than before.
    QVERIFY(lstParameter->ItemCount() >= 1 && lstParameter->ItemCount() < all);
    const int shared = rowOf(lstParameter, 0, QStringLiteral("shared_buffers"));
    QVERIFY(shared >= 0);
    // A postmaster parameter is not changed for the session: nothing is asked.
    lstParameter->setItemSelected(shared, true);
    auto *actChangeParam = kxtest::child<QAction>(w, "actChangeParam");
    QVERIFY(!actChangeParam->isEnabled());
    // Called directly although the action is disabled: the method has to check by itself, and asks
    // for no value.
    w->actChangeParamExecute();
    QVERIFY(m_fx->presenter.inputs.isEmpty());
    QApplication::clipboard()->clear();
    // Ctrl+C copies the selected row with tabs between the columns, starting with the caption.
    QTest::keyClick(lstParameter, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QApplication::clipboard()->text().startsWith(lstParameter->Caption(shared) + QStringLiteral("\tshared_buffers\t")));

    // work_mem for the session: set_config with both values bound. Typed
    // capitals arrive in lower case, and Enter finds.
    txtFind->clear();
    QTest::keyClicks(txtFind, QStringLiteral("WORK_MEM"));
    QCOMPARE(txtFind->text(), QStringLiteral("work_mem"));
    QTest::keyClick(txtFind, Qt::Key_Return);
    QVERIFY(waitLoaded(w));
    // In LIKE the underscore matches one character of whatever kind, and the category is searched
    // as well, so the expected count comes from the server under the same conditions instead of
    // being a fixed number.
    QCOMPARE(lstParameter->ItemCount(), int(kxtest::superScalar(QStringLiteral(
        "SELECT count(*) FROM pg_settings WHERE name LIKE '%work_mem%' OR category ILIKE '%work_mem%'")).toInt()));
    const int row = rowOf(lstParameter, 0, QStringLiteral("work_mem"));
    QVERIFY(row >= 0);
    lstParameter->setItemSelected(row, true);
    QVERIFY(actChangeParam->isEnabled());
    // A value with a quote in it. Bound as a parameter it arrives whole, and the server refuses it
    // as no valid memory size; pasted into the statement text it would end the literal after 7MB.
    m_fx->presenter.answerInput({true, QStringLiteral("7MB'; x"), {}});
    const qsizetype shown = m_fx->presenter.messages.size();
    w->actChangeParamExecute();
    QVERIFY(waitLoaded(w));
    QCOMPARE(m_fx->presenter.messages.size(), shown + 1); // the server's refusal
    QCOMPARE(m_fx->presenter.messages.last().icon, TkxMessageIcon::Stop);
    m_fx->presenter.answerInput({true, QStringLiteral("7MB"), {}});
    w->actChangeParamExecute();
    QCOMPARE(m_fx->presenter.inputs.last().prompt, QStringLiteral("work_memの値を変更します。"));
    QVERIFY(waitLoaded(w));
    // Read over the window's own connection, since the setting holds for that session alone.
    QCOMPARE(m_fx->form->Session().Connection()->ExecSQLScalar(QStringLiteral("SHOW work_mem")).toString(), QStringLiteral("7MB"));
    // The list shows the value in the parameter's unit, kB: 7 * 1024 = 7168.
    QCOMPARE(lstParameter->SubItem(rowOf(lstParameter, 0, QStringLiteral("work_mem")), 2), QStringLiteral("7168"));
}

void tst_adminmonitors::alterSystemThroughTheAutoConfPage()
{
    // RESET ALL below also clears what the test cluster keeps through ALTER
    // SYSTEM (its port, its preloaded libraries): put those back afterwards.
    const QString kept = kxtest::superScalar(QStringLiteral(
        "SELECT string_agg(name || E'\\x01' || setting, E'\\x02' ORDER BY seqno) FROM pg_file_settings "
        "WHERE sourcefile LIKE '%postgresql.auto.conf' AND name <> 'pg_stat_statements.track_planning'"));
    // The guard also runs when a check fails and leaves the function early. The kept string is
    // copied into it, and the reload of the configuration comes after the last entry, as ALTER
    // SYSTEM writes the file without applying it.
    const auto restore = qScopeGuard([kept] {
        for (const QString &entry : kept.split(QChar(2), Qt::SkipEmptyParts)) {
            const QStringList nameValue = entry.split(QChar(1));
            kxtest::execAsSuper(kxadmin::AlterSystemSetSql(nameValue.value(0), nameValue.value(1)));
        }
        kxtest::execAsSuper(QStringLiteral("SELECT pg_reload_conf()"));
    });
    // A dotted parameter no other test reads.
    auto *w = open<TfrmDB>(m_fx->form, TToolWindow::Database);
    QVERIFY(w);
    QVERIFY(w->HasSuperUser);
    auto *tabParam = kxtest::child<QWidget>(w, "tabParam");
    auto *pagDB = kxtest::child<QTabWidget>(w, "pagDB");
    pagDB->setCurrentWidget(tabParam);
    kxtest::child<TkxStrEdit>(w, "txtFind")->setText(QStringLiteral("pg_stat_statements.track_planning"));
    w->Reload();
    QVERIFY(waitLoaded(w));
    auto *lstParameter = kxtest::child<TkxListView>(w, "lstParameter");
    // The find text has cut the list down to the one parameter, so row 0 can be selected without a
    // search.
    QCOMPARE(lstParameter->ItemCount(), 1);
    lstParameter->setItemSelected(0, true);
    QVERIFY(kxtest::child<QAction>(w, "actAlterSystem")->isEnabled());
    m_fx->presenter.answerInput({true, QStringLiteral("on"), {}});
    w->actAlterSystemExecute();
    QVERIFY(waitLoaded(w));
    auto *tabAutoConf = kxtest::child<QWidget>(w, "tabAutoConf");
    // The effect of the command is looked up in the text of postgresql.auto.conf, which its own
    // page reads when the tab is chosen.
    pagDB->setCurrentWidget(tabAutoConf);
    QVERIFY(waitLoaded(w));
    auto *txtAutoConfData = kxtest::child<TkxMemo>(w, "txtAutoConfData");
    QVERIFY2(txtAutoConfData->WindowText().contains(QStringLiteral("pg_stat_statements.track_planning = 'on'")),
             qPrintable(txtAutoConfData->WindowText()));

    // Inside a transaction block the server refuses: its error, no reload.
    m_fx->form->Session().Connection()->ExecSQL(QStringLiteral("BEGIN"));
    // The page is read inside the open transaction, and the row has to be selected again after it.
    pagDB->setCurrentWidget(tabParam);
    QVERIFY(waitLoaded(w));
    lstParameter->setItemSelected(0, true);
    m_fx->presenter.answerInput({true, QStringLiteral("other"), {}});
    const qsizetype shown = m_fx->presenter.messages.size();
    w->actAlterSystemExecute();
    QVERIFY(waitLoaded(w));
    QCOMPARE(m_fx->presenter.messages.size(), shown + 1); // the server's refusal, and no reload
    QCOMPARE(m_fx->presenter.messages.last().icon, TkxMessageIcon::Stop);
    // The refused statement left the transaction aborted, and the server would turn down what
    // follows on this session until it is rolled back.
    m_fx->form->Session().Connection()->ExecSQL(QStringLiteral("ROLLBACK"));

    m_fx->presenter.answer(IDYES);
    // Removes the settings after one question. From here on the cluster lacks its own ALTER SYSTEM
    // settings too, until the guard puts them back.
    w->actAlterSystemResetAllExecute();
    QCOMPARE(m_fx->presenter.messages.last().text, QStringLiteral("全ての ALTER SYSTEM 設定を削除しますか？"));
    QVERIFY(waitLoaded(w));
    pagDB->setCurrentWidget(tabAutoConf);
    QVERIFY(waitLoaded(w));
    QVERIFY(!txtAutoConfData->WindowText().contains(QStringLiteral("track_planning")));
}

void tst_adminmonitors::ordinaryUserCannotAlterTheServer()
{
    // The same window for a logon without super-user rights: a session value may be changed, the
    // three ALTER SYSTEM actions stay disabled, and the configuration page explains itself in its
    // text instead of raising a message.
    QPointer<TfrmObject> user = kxtest::secondLogon();
    auto *w = open<TfrmDB>(user, TToolWindow::Database);
    QVERIFY(w);
    QVERIFY(!w->HasSuperUser);
    auto *pagDB = kxtest::child<QTabWidget>(w, "pagDB");
    pagDB->setCurrentWidget(kxtest::child<QWidget>(w, "tabParam"));
    QVERIFY(waitLoaded(w));
    auto *lstParameter = kxtest::child<TkxListView>(w, "lstParameter");
    // work_mem can be set by an ordinary user, so the disabled actions below are due to the rights
    // and not to the parameter.
    lstParameter->setItemSelected(rowOf(lstParameter, 0, QStringLiteral("work_mem")), true);
    QVERIFY(kxtest::child<QAction>(w, "actChangeParam")->isEnabled());
    QVERIFY(!kxtest::child<QAction>(w, "actAlterSystem")->isEnabled());
    QVERIFY(!kxtest::child<QAction>(w, "actAlterSystemReset")->isEnabled());
    QVERIFY(!kxtest::child<QAction>(w, "actAlterSystemResetAll")->isEnabled());
    pagDB->setCurrentWidget(kxtest::child<QWidget>(w, "tabAutoConf"));
    QVERIFY(waitLoaded(w));
    QCOMPARE(kxtest::child<TkxMemo>(w, "txtAutoConfData")->WindowText(),
             QStringLiteral("postgresql.auto.confにアクセスできないため、情報を表示できません。"));
    QVERIFY(m_fx->presenter.messages.isEmpty());
}

void tst_adminmonitors::databaseStatisticsItems()
{
    auto *w = open<TfrmPerform>(m_fx->form, TToolWindow::Perform);
    QVERIFY(w);
    TkxListView *list = kxtest::child<TkxListView>(w, "lstDbStat");
    // Every column of the view is an item, also those the statement does not select.
    QCOMPARE(QString::number(list->ItemCount()),
             kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_attribute WHERE attrelid = "
                                                "'pg_catalog.pg_stat_database'::regclass AND attnum > 0")));
    // The number of columns the view has in PostgreSQL 15, the version the server window's test
    // expects as well. The server's count above leaves out system columns through attnum > 0.
    QCOMPARE(list->ItemCount(), 28);
    QCOMPARE(list->Caption(0), QStringLiteral("  1"));
    QCOMPARE(list->SubItem(1, 0), QStringLiteral("datname"));
    QCOMPARE(list->SubItem(1, 1), kxtest::dbParams().database);
    QCOMPARE(list->ImageIndex(1), 118);
    // sessions is a column that is listed with neither value nor image: the window gives it a row
    // although its statement does not read it.
    const int sessions = rowOf(list, 0, QStringLiteral("sessions"));
    QVERIFY(sessions >= 0);
    QCOMPARE(list->SubItem(sessions, 1), QString());
    QCOMPARE(list->ImageIndex(sessions), -1);
    // An empty text is allowed besides a full time, as the column can be null while the statistics
    // have not been reset.
    const int reset = rowOf(list, 0, QStringLiteral("stats_reset"));
    QVERIFY(QRegularExpression(QStringLiteral("^(\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d)?$"))
                .match(list->SubItem(reset, 1)).hasMatch());
    // Selecting a row shows its description.
    list->setItemFocused(rowOf(list, 0, QStringLiteral("numbackends")));
    auto *txtHint = kxtest::child<TkxMemo>(w, "txtHint");
    QVERIFY(txtHint->WindowText().startsWith(QStringLiteral("現在データベースに接続しているバックエンドの個数です。")));
    // An item without a description empties the memo, so the text of the row before does not stay
    // behind.
    list->setItemFocused(sessions);
    QCOMPARE(txtHint->WindowText(), QString());
    // The log action and the increments box belong to the database tab; the table access tab
    // switches both off, which the next test checks.
    QVERIFY(kxtest::child<QAction>(w, "actLog")->isEnabled());
    QVERIFY(kxtest::child<TkxCheckBox>(w, "chkInc")->isVisibleTo(w));
}

void tst_adminmonitors::tableStatisticsFound()
{
    auto *w = open<TfrmPerform>(m_fx->form, TToolWindow::Perform);
    QVERIFY(w);
    auto *pagStat = kxtest::child<QTabWidget>(w, "pagStat");
    pagStat->setCurrentIndex(int(kxadmin::TStatTab::TableAccess));
    QVERIFY(waitLoaded(w));
    QVERIFY(!kxtest::child<QAction>(w, "actLog")->isEnabled());
    QVERIFY(!kxtest::child<TkxCheckBox>(w, "chkInc")->isVisibleTo(w));
    TkxListView *list = w->ActiveList();
    QCOMPARE(list->ColumnCaption(0), QStringLiteral("ﾃｰﾌﾞﾙOID"));
    QCOMPARE(list->ColumnCaption(2), QStringLiteral("ﾃｰﾌﾞﾙ名"));
    QCOMPARE(list->ColumnCount(), 23);
    QCOMPARE(list->ColumnAlignment(3), Qt::AlignRight);
    // The quotes inside the regclass text keep the capital T; without them the server would look
    // for t1.
    const QString t1 = kxtest::superScalar(QStringLiteral("SELECT 'tst_admin_stat.\"T1\"'::regclass::oid"));
    // Lower-case find text, upper-case table name.
    auto *txtFind = kxtest::child<TkxStrEdit>(w, "txtFind");
    txtFind->setText(QStringLiteral("t1"));
    w->Reload();
    QVERIFY(waitLoaded(w));
    // Sub-item 1 is the table name. The table other lies in the same schema and drops out, so the
    // find text did narrow the list.
    QVERIFY(rowOf(list, 1, QStringLiteral("T1")) >= 0);
    QCOMPARE(rowOf(list, 1, QStringLiteral("other")), -1);
    // Digits find the table by its OID.
    txtFind->setText(t1);
    w->Reload();
    QVERIFY(waitLoaded(w));
    QVERIFY(list->ItemCount() >= 1);
    // The digits may also be part of a longer OID, so the rows are asked to contain them, and the
    // table itself is then looked up by name.
    for (int r = 0; r < list->ItemCount(); ++r)
        QVERIFY(list->Caption(r).contains(t1));
    QCOMPARE(list->Caption(rowOf(list, 1, QStringLiteral("T1"))), t1);
    // The index tabs find indexes by their tables as well.
    pagStat->setCurrentIndex(int(kxadmin::TStatTab::IndexIo));
    QVERIFY(waitLoaded(w));
    // Changing the tab has cleared the find text, so the index page starts unfiltered.
    QCOMPARE(txtFind->text(), QString());
    QCOMPARE(w->ActiveList()->ColumnCaption(1), QStringLiteral("ｲﾝﾃﾞｯｸｽOID"));
    QCOMPARE(w->ActiveList()->ColumnAlignment(5), Qt::AlignRight);
}

// A table tab's rows that wait at the server come without a local wait (one
// would open the gate): the rows before the gate are listed while the load
// goes on and another window takes its typing; Escape ends the load with
// them, and without it every row is listed once the rest comes. (A view of
// the same name ahead of the catalog's in the search path holds the gate.)
void tst_adminmonitors::tableStatisticsReadWithoutALocalWait()
{
    auto *w = open<TfrmPerform>(m_fx->form, TToolWindow::Perform);
    QVERIFY(w);
    kxtest::child<QTabWidget>(w, "pagStat")->setCurrentIndex(int(kxadmin::TStatTab::TableIo));
    QVERIFY(waitLoaded(w));
    TkxConnection *conn = w->Session()->Connection();
    // The path is kept to be put back at the end. With tst_admin_stat ahead of pg_catalog, an
    // unqualified pg_statio_user_tables finds the test's view; a path that does not name
    // pg_catalog would have it searched first.
    const QString path = conn->ExecSQLScalar(QStringLiteral("SHOW search_path")).toString();
    conn->ExecSQL(QStringLiteral("SET search_path = tst_admin_stat, pg_catalog, public"));
    // Resets the path before the view is dropped, also when a check fails; later statements of
    // this connection then see the catalog's view again.
    const auto restore = qScopeGuard([conn, path] {
        conn->ExecSQL(QStringLiteral("SET search_path = ") + path);
        kxtest::execAsSuper(QStringLiteral("DROP VIEW IF EXISTS tst_admin_stat.pg_statio_user_tables"));
    });
    QWidget other;
    auto *edit = new QLineEdit(&other);
    other.show();
    TkxListView *list = w->ActiveList();
    for (const bool escape : {true, false}) {
        kxtest::ServerGate gate;
        // The join on false gives rows of nulls with the real column types. Rows with g from 1 to
        // 2499 pass at once, and the remaining 501 up to 3000 depend on the gate. The second pass
        // replaces the view, as its gate is another one.
        kxtest::execAsSuper(QStringLiteral("CREATE OR REPLACE VIEW tst_admin_stat.pg_statio_user_tables AS SELECT s.* "
                                           "FROM generate_series(1, 3000) g LEFT JOIN pg_catalog.pg_statio_user_tables s "
                                           "ON false WHERE g < 2500 OR ")
                            + gate.condition());
        // Opens the gate should the connection ever wait locally. That would show below as a gate
        // no longer closed, and it keeps such a run from hanging.
        const auto opener = kxtest::whenTrue([conn] { return conn->Waiting(); }, [&gate] { gate.open(); });
        w->Reload();
        // Two steps of the fill come before the gate.
        QTRY_VERIFY_WITH_TIMEOUT(list->ItemCount() >= 2000 && conn->Busy(), 30000);
        QVERIFY(gate.closed());
        QVERIFY(w->Loading());
        // Typing in an unrelated window shows that events are handled while the server holds the
        // load back.
        QVERIFY(kxtest::TypingArrives(edit));
        if (escape) {
            QTest::keyClick(w, Qt::Key_Escape);
            QVERIFY(waitLoaded(w));
            QVERIFY(gate.closed());
            // The rows already listed stay. Their number lies between 2000 and 2499, as the rows
            // before the gate need not have been taken over in full when Escape comes.
            QVERIFY(list->ItemCount() >= 2000 && list->ItemCount() < 2500);
            gate.open();
        } else {
            gate.open();
            QVERIFY(waitLoaded(w));
            QCOMPARE(list->ItemCount(), 3000);
        }
        QVERIFY(m_fx->presenter.messages.isEmpty());
    }
}

void tst_adminmonitors::tabWrittenToAWorkbook()
{
    QTemporaryDir dir;
    AppOption.ExcelDir = dir.path() + QLatin1Char('/');
    // The option names the old extension .xls, yet the proposed and written files end in .xlsx.
    AppOption.ExcelExt = QStringLiteral(".xls");
    auto *w = open<TfrmPerform>(m_fx->form, TToolWindow::Perform);
    QVERIFY(w);
    // The default names: the tab's word, numbered once the file exists. The
    // command returns at once: the workbook is written on a thread while the
    // window is off, and the message follows its end.
    for (const QString &expected : {QStringLiteral("DBSTAT.xlsx"), QStringLiteral("DBSTAT01.xlsx")}) {
        // An empty answer cancels the file dialog, so this first call serves to learn the proposed
        // name. The second call answers with that proposal, and its file makes the next round
        // propose DBSTAT01.
        m_fx->presenter.answerFile(QString());
        w->actExcelExecute();
        QCOMPARE(QFileInfo(m_fx->presenter.files.last().fileName).fileName(), expected);
        m_fx->presenter.answerFile(m_fx->presenter.files.last().fileName);
        m_fx->presenter.messages.clear();
        w->actExcelExecute();
        // The command has returned with the write still going: the window is disabled, the busy
        // cursor set and no message shown yet. These checks run before events are handled again,
        // so the end of the write cannot slip in between.
        QVERIFY(!w->isEnabled());
        QVERIFY(QApplication::overrideCursor());
        QVERIFY(m_fx->presenter.messages.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_fx->presenter.messages.size(), 1, 30000);
        QCOMPARE(m_fx->presenter.messages.last().text, QStringLiteral("ファイルに出力しました。"));
        QVERIFY(w->isEnabled());
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(QFile::exists(dir.filePath(expected)));
    }

    // Read back: captions, numbers as numbers, texts as strings.
    auto *lstDbStat = kxtest::child<TkxListView>(w, "lstDbStat");
    // A text that a spreadsheet could take for a formula, with a line break in it. It has to be
    // written as a string, with the break turned into a blank.
    lstDbStat->setSubItem(0, 0, QStringLiteral("=1+1\r\nnext"));
    QString file;
    // The callback receives the name really written, which differs from the one asked for:
    // check.xls becomes check.xlsx.
    w->WriteWorkbook(dir.filePath(QStringLiteral("check.xls")), [&file](const QString &written) { file = written; });
    QTRY_VERIFY_WITH_TIMEOUT(!file.isEmpty(), 30000);
    QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("check.xlsx"));
    std::unique_ptr<kxtest::XlsxFile> book = kxtest::XlsxFile::Open(file);
    const kxtest::XlsxSheet *sheet = book->Sheet(0);
    // Sheet rows and columns count from 1 and row 1 holds the captions, so list row r is sheet row
    // r + 2. The caption is column 1 and sub-item n column n + 2; Cell(2, 3) is therefore sub-item
    // 1 of row 0.
    QCOMPARE(sheet->Cell(1, 2).text, QStringLiteral("項目名"));
    QCOMPARE(sheet->Cell(2, 1).text, QStringLiteral("  1"));
    QCOMPARE(sheet->Cell(2, 3).kind, kxtest::XlCell::Number);
    QCOMPARE(QString::number(sheet->Cell(2, 3).number), lstDbStat->SubItem(0, 1));
    QCOMPARE(sheet->Cell(2, 2).kind, kxtest::XlCell::String);
    QCOMPARE(sheet->Cell(2, 2).text, QStringLiteral("=1+1 next"));
    QVERIFY(sheet->Cell(2, 2).formula.isEmpty());
    QCOMPARE(sheet->Cell(3, 3).text, kxtest::dbParams().database);
    // One row of captions plus one per item, so a list of 28 items ends at sheet row 29.
    QCOMPARE(sheet->LastRow(), lstDbStat->ItemCount() + 1);
    // The hidden description is not written.
    QCOMPARE(sheet->LastColumn(), 3);

    // Closing the window while it writes ends the busy look at once; the
    // file is written whole or not at all, and nothing is said.
    m_fx->presenter.messages.clear();
    m_fx->presenter.answerFile(dir.filePath(QStringLiteral("closed.xlsx")));
    QPointer<TfrmPerform> closing(w);
    w->actExcelExecute();
    QVERIFY(QApplication::overrideCursor());
    w->FrameWidget()->close();
    // Carries out the pending deletion without a full round of the event loop, so the window goes
    // while the writer may still be at work.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(closing.isNull());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(m_fx->presenter.messages.isEmpty());
}

// The snapshot's folder cannot be made (a file stands in its place): the
// write's failure is told with the path, the load ends with the values shown.
void tst_adminmonitors::snapshotThatCannotBeWrittenIsTold()
{
    QTemporaryDir data;
    AppDataDir = data.path() + QLatin1Char('/');
    // AppDataDir is set before the folder is asked for and before the window opens. The trailing
    // separator is cut off, as the same path is to name a file.
    QString folder = TfrmPerform::StatFolder();
    folder.chop(1);
    // The parent must exist for the file to be created; the file then occupies the very name the
    // window needs for its folder.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    auto *w = open<TfrmPerform>(m_fx->form, TToolWindow::Perform);
    QVERIFY(w);
    m_fx->presenter.messages.clear();
    m_fx->presenter.answer(IDYES);
    // The question comes first and the write belongs to the load that follows, so the failure is
    // there once waitLoaded returns.
    w->SaveExecute(false);
    QVERIFY(waitLoaded(w));
    QCOMPARE(m_fx->presenter.messages.size(), 2); // the question, then the failure
    QVERIFY2(m_fx->presenter.messages.last().text.contains(folder), qPrintable(m_fx->presenter.messages.last().text));
    QVERIFY(kxtest::child<TkxListView>(w, "lstDbStat")->ItemCount() > 0);
}

void tst_adminmonitors::snapshotsSavedShownAndDeleted()
{
    QTemporaryDir data;
    AppDataDir = data.path() + QLatin1Char('/');
    const QString folder = TfrmPerform::StatFolder();
    const QString db = kxtest::dbParams().database;
    // Snapshot names are DBSTAT, the database name and a time of twelve digits: year, month, day,
    // hour and minute. Nothing separates the name from the time, which is why a database name
    // ending in one more digit is a case of its own.
    const auto name = [&](const QString &rest) { return QStringLiteral("DBSTAT") + db + rest; };
    QDir().mkpath(folder);
    // Twelve older snapshots of this database and one of a database whose
    // name begins with it.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(folder + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // File i belongs to 10:00 on day i of January 2025 and holds the count i * 10, so a value
    // tells from which file it came: 120 is from the 12th, 30 from the 3rd.
    for (int i = 1; i <= 12; ++i)
        write(name(QStringLiteral("202501") + QString::number(i).rightJustified(2, QLatin1Char('0')) + QStringLiteral("1000.log")),
              QByteArray("datid\t1\r\nxact_commit\t") + QByteArray::number(i * 10) + "\r\n");
    write(name(QStringLiteral("2202501200000.log")), QByteArray("xact_commit\t5\r\n"));

    auto *w = open<TfrmPerform>(m_fx->form, TToolWindow::Perform);
    QVERIFY(w);
    // Replaces the window's clock, so the names of the files saved below are known: 202503031405
    // for 3 March 2025, 14:05.
    w->Now = [] { return QDateTime(QDate(2025, 3, 3), QTime(14, 5)); };
    QCOMPARE(kxtest::child<TkxNumEdit>(w, "txtLogCount")->ValueInt(), 10);
    TkxListView *list = kxtest::child<TkxListView>(w, "lstDbStat");
    // Three fixed columns and the ten newest of the twelve snapshots, newest first: columns 3 to
    // 12 run from 12 January back to the 3rd. The file of the longer database name is not among
    // them.
    QCOMPARE(list->ColumnCount(), 13);
    QCOMPARE(list->ColumnCaption(3), QStringLiteral("25/01/12 10:00"));
    QCOMPARE(list->ColumnCaption(12), QStringLiteral("25/01/03 10:00"));
    // Placed by item name: the files hold two of the items.
    const int commit = rowOf(list, 0, QStringLiteral("xact_commit"));
    // Sub-item n is in column n + 1, so 2 and 11 are the newest and the oldest snapshot shown.
    QCOMPARE(list->SubItem(commit, 2), QStringLiteral("120"));
    QCOMPARE(list->SubItem(commit, 11), QStringLiteral("30"));
    QCOMPARE(list->SubItem(rowOf(list, 0, QStringLiteral("datname")), 2), QString());

    // Increments: each column less the next older one; the oldest keeps its value.
    kxtest::child<TkxCheckBox>(w, "chkInc")->click();
    QVERIFY(waitLoaded(w));
    // 120 - 110 = 10 for the newest. The oldest shown stays at 30, though a file with 20 exists,
    // as the ten columns are subtracted among themselves.
    QCOMPARE(list->SubItem(commit, 2), QStringLiteral("10"));
    QCOMPARE(list->SubItem(commit, 11), QStringLiteral("30"));

    // Save: the absolute values, named by the clock, twice in one minute.
    m_fx->presenter.answer(IDNO);
    // No ends the command before a load starts, hence no waiting here, and no file may exist.
    w->SaveExecute(false);
    QVERIFY(!w->Loading());
    QVERIFY(!QFile::exists(folder + name(QStringLiteral("202503031405.log"))));
    // The second save falls into the same minute by the fixed clock and gets 01 behind the time
    // instead of overwriting the first.
    for (const QString &file : {name(QStringLiteral("202503031405.log")), name(QStringLiteral("20250303140501.log"))}) {
        m_fx->presenter.answer(IDYES);
        w->SaveExecute(false);
        QVERIFY(waitLoaded(w));
        QVERIFY2(QFile::exists(folder + file), qPrintable(file));
    }
    QCOMPARE(m_fx->presenter.messages.last().text, QStringLiteral("保存が完了しました。"));
    QVERIFY(kxtest::child<TkxCheckBox>(w, "chkInc")->isChecked());
    QFile saved(folder + name(QStringLiteral("202503031405.log")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file is UTF-8 without a byte-order mark and holds one item per line as name, tab and
    // value, ended by CRLF; the 28 line ends match the 28 items.
    const QByteArray content = saved.readAll();
    QVERIFY(!content.startsWith("\xEF\xBB\xBF"));
    QVERIFY(content.startsWith("datid\t"));
    QVERIFY(content.contains("\r\ndatname\t" + db.toUtf8() + "\r\n"));
    QVERIFY(content.endsWith("\r\n"));
    QCOMPARE(content.count("\r\n"), 28);
    QCOMPARE(list->ColumnCaption(3), QStringLiteral("25/03/03 14:05"));
    // Both saves show the same time, because the caption leaves the added 01 out.
    QCOMPARE(list->ColumnCaption(4), QStringLiteral("25/03/03 14:05"));

    // Deletion lists every snapshot of this database, oldest first; a file
    // that cannot be deleted is named with the reason.
    QStringList shown;
    // Takes the place of the choice dialog. It marks the two oldest and then removes the second
    // one's file behind the window's back, so one deletion works and the other has to fail.
    w->ChooseSnapshots = [&](QWidget *, const QStringList &dates, QList<bool> &marked) {
        shown = dates;
        marked = QList<bool>(dates.size(), false);
        marked[0] = true;
        marked[1] = true;
        QFile::remove(folder + name(QStringLiteral("202501021000.log")));
        return true;
    };
    m_fx->presenter.messages.clear();
    w->actDeleteExecute();
    QVERIFY(waitLoaded(w));
    // Twelve prepared files and the two saved ones; the history count of ten does not limit this
    // list.
    QCOMPARE(shown.size(), 14);
    QCOMPARE(shown.first(), QStringLiteral("25/01/01 10:00"));
    QCOMPARE(m_fx->presenter.messages.size(), 2);
    QCOMPARE(m_fx->presenter.messages[0].text, QStringLiteral("削除が完了しました。"));
    QVERIFY(m_fx->presenter.messages[1].text.contains(name(QStringLiteral("202501021000.log"))));
    QCOMPARE(m_fx->presenter.messages[1].icon, TkxMessageIcon::Stop);
    QVERIFY(QFile::exists(folder + name(QStringLiteral("2202501200000.log"))));

    // The history count and the increments box come back in the next window.
    kxtest::child<TkxNumEdit>(w, "txtLogCount")->setValueInt(3);
    kxtest::child<TkxCheckBox>(w, "chkInc")->setChecked(false);
    QPointer<TfrmPerform> closing = w;
    w->FrameWidget()->close();
    // The old window has to be gone first, as a connection takes one window of this class.
    QTRY_VERIFY_WITH_TIMEOUT(!closing, 30000);
    w = open<TfrmPerform>(m_fx->form, TToolWindow::Perform);
    QVERIFY(w);
    QCOMPARE(kxtest::child<TkxNumEdit>(w, "txtLogCount")->ValueInt(), 3);
    QVERIFY(!kxtest::child<TkxCheckBox>(w, "chkInc")->isChecked());
    // Three fixed columns plus three snapshots.
    QCOMPARE(kxtest::child<TkxListView>(w, "lstDbStat")->ColumnCount(), 6);
}

void tst_adminmonitors::waitEventsNeedTheServerAndTheSampling()
{
    // Not the server variant: told, nothing opens.
    QVERIFY_THROWS_EXCEPTION(EAbort, OpenToolWindow(m_fx->form, TToolWindow::EventList, {}));
    QCOMPARE(m_fx->messages(), QStringList{QStringLiteral("接続中のサーバでは待機イベント情報を使用できません。")});
    // The variant without the sampling functions: the two-line message,
    // once the look for them is answered; it waits for a session another
    // window's statement holds without holding anything else.
    m_fx->form->Session().SetAdvancedServer(true);
    m_fx->presenter.messages.clear();
    {
        QLineEdit other; // another window
        other.show();
        // Keeps the session busy with a statement until its gate opens. The look for the sampling
        // functions has to queue behind it, so the opener returns null without a message and the
        // answer comes later.
        kxtest::HeldSession held(*m_fx->form->Session().Connection());
        QVERIFY(!OpenToolWindow(m_fx->form, TToolWindow::EventList, {}));
        QVERIFY(held.gate.closed());
        QVERIFY(kxtest::TypingArrives(&other));
        QVERIFY(m_fx->messages().isEmpty());
        held.gate.open();
        // The message arrives while events are handled after the gate has opened, so it is polled
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx->messages().isEmpty(), 30000);
    }
    QCOMPARE(m_fx->messages(), QStringList{QStringLiteral("edb_wait_states_dataがpublicスキーマに存在しない為、\r\n表示する事が出来ません。")});
    QCOMPARE(m_fx->presenter.messages.first().icon, TkxMessageIcon::Exclamation);
    // The logon's form is the one window; neither call left a monitor behind.
    QCOMPARE(m_fx->main.mdi->subWindowList().size(), 1);
}

void tst_adminmonitors::waitEventsOfAPeriod()
{
    // Stand-ins of the sampling functions in a database of this test's own.
    const QString dbName = QStringLiteral("kx_admin_waits");
    // A database left by a broken-off run would make the CREATE fail.
    kxtest::execAsSuper(QStringLiteral("DROP DATABASE IF EXISTS ") + dbName);
    kxtest::execAsSuper(QStringLiteral("CREATE DATABASE ") + dbName);
    {
        // The helper returns a connection that is already open. The new database name takes effect
        // when it is closed and opened again.
        auto c = kxtest::openSuperConnection();
        c->Params().setValue(QStringLiteral("Database"), dbName);
        c->Close();
        c->Open();
        // The samples carry the expected numbers: query 11 waited for Lock/relation one and two
        // hours ago, query 12 for IO/relation one hour ago, and query 10 for Lock/relation 169
        // hours ago, just outside the 168 hours of the default period. The sample without an event
        // must not be counted. Session and query ranges reach back 400 hours, so they leave none
        // of the samples out.
        c->ExecSQL(QStringLiteral(
            "CREATE TABLE w_samples (session_id int, sample_time timestamptz, query_id bigint, wait_event_type text, "
            "wait_event text);"
            "CREATE TABLE w_sessions (session_id int, dbname text, ref_start_ts timestamptz, ref_end_ts timestamptz);"
            "CREATE TABLE w_queries (query_id bigint, query text, ref_start_ts timestamptz, ref_end_ts timestamptz);"
            "CREATE FUNCTION public.edb_wait_states_data() RETURNS int LANGUAGE sql AS 'SELECT 1';"
            "CREATE FUNCTION public.edb_wait_states_samples(a timestamptz = '-infinity', b timestamptz = 'infinity') "
            "RETURNS SETOF w_samples LANGUAGE sql AS 'SELECT * FROM w_samples WHERE sample_time BETWEEN a AND b';"
            "CREATE FUNCTION public.edb_wait_states_sessions(a timestamptz = '-infinity', b timestamptz = 'infinity') "
            "RETURNS SETOF w_sessions LANGUAGE sql AS 'SELECT * FROM w_sessions';"
            "CREATE FUNCTION public.edb_wait_states_queries(a timestamptz = '-infinity', b timestamptz = 'infinity') "
            "RETURNS SETOF w_queries LANGUAGE sql AS 'SELECT * FROM w_queries';"
            "INSERT INTO w_sessions VALUES (1, 'kx_admin_waits', now() - interval '400 hours', now() + interval '1 hour');"
            "INSERT INTO w_queries VALUES (10, 'SELECT old', now() - interval '400 hours', now() + interval '1 hour'),"
            " (11, 'SELECT lock', now() - interval '400 hours', now() + interval '1 hour'),"
            " (12, 'SELECT io', now() - interval '400 hours', now() + interval '1 hour');"
            "INSERT INTO w_samples VALUES (1, now() - interval '169 hours', 10, 'Lock', 'relation'),"
            " (1, now() - interval '1 hour', 11, 'Lock', 'relation'), (1, now() - interval '2 hours', 11, 'Lock', 'relation'),"
            " (1, now() - interval '1 hour', 12, 'IO', 'relation'), (1, now() - interval '1 hour', 11, NULL, NULL);"));
    }
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> form = kxtest::LogonWindow(p.host, QString::number(p.port), dbName, QStringLiteral("public"),
                                                  p.superUser, p.superPassword, clAqua);
    QVERIFY(form);
    // Set before opening, as a connection without it is refused with EAbort.
    form->Session().SetAdvancedServer(true);
    // The window opens once the sampling functions are found.
    QVERIFY(!OpenToolWindow(form, TToolWindow::EventList, {}));
    TfrmEventList *w = nullptr;
    // OpenToolWindow returned null because the functions are looked up first, so the window is
    // searched for among the main window's children until it has appeared.
    QTRY_VERIFY_WITH_TIMEOUT((w = m_fx->main.findChild<TfrmEventList *>()), 30000);
    QVERIFY(waitLoaded(w));
    // Only the variant's connections are listed.
    QCOMPARE(w->Selector()->count(), 1);
    QCOMPARE(w->windowTitle(), QStringLiteral("待機イベント情報 - ") + form->IdentityText());
    // The period starts seven days, 168 hours, back; the check allows less than an hour of
    // difference.
    QVERIFY(qAbs(w->PeriodStart().secsTo(QDateTime::currentDateTime()) - 168 * 3600) < 3600);
    // The default period leaves out the sample of 169 hours ago.
    TkxListView *events = kxtest::child<TkxListView>(w, "lstEvent");
    QCOMPARE(events->ItemCount(), 2);
    int lock = -1, io = -1;
    // Two rows with the same event name, told apart by the type in sub-item 0.
    for (int r = 0; r < events->ItemCount(); ++r) {
        QCOMPARE(events->Caption(r), dbName);
        QCOMPARE(events->SubItem(r, 1), QStringLiteral("relation"));
        (events->SubItem(r, 0) == QStringLiteral("Lock") ? lock : io) = r;
    }
    QVERIFY(lock >= 0 && io >= 0);
    // Two for Lock, both from query 11; the sample of 169 hours ago and the one without an event
    // are missing from the count.
    QCOMPARE(events->SubItem(lock, 2), QStringLiteral("2"));
    QCOMPARE(events->SubItem(io, 2), QStringLiteral("1"));
    // The same event name of two types: each row shows its own statements.
    events->setItemSelected(io, true);
    QVERIFY(waitLoaded(w));
    auto *lstQuery = kxtest::child<TkxListView>(w, "lstQuery");
    QCOMPARE(lstQuery->ItemCount(), 1);
    QCOMPARE(lstQuery->Caption(0), QStringLiteral("SELECT io"));
    // The first row is deselected before the second is selected, so one row at a time decides
    // which statements are read.
    events->setItemSelected(io, false);
    events->setItemSelected(lock, true);
    QVERIFY(waitLoaded(w));
    QCOMPARE(lstQuery->ItemCount(), 1);
    QCOMPARE(lstQuery->Caption(0), QStringLiteral("SELECT lock"));
    // Sub-item 0 is the number of samples of the statement, here both of query 11.
    QCOMPARE(lstQuery->SubItem(0, 0), QStringLiteral("2"));
    // A deselection empties the statements.
    events->setItemSelected(lock, false);
    QVERIFY(waitLoaded(w));
    QCOMPARE(lstQuery->ItemCount(), 0);

    // Without a period the old sample counts.
    auto *chkAllTime = kxtest::child<QCheckBox>(w, "chkAllTime");
    chkAllTime->setChecked(true);
    w->Reload();
    QVERIFY(waitLoaded(w));
    // After the reload no statements are listed until an event row is selected again.
    QCOMPARE(lstQuery->ItemCount(), 0);
    // Now the sample of query 10 counts as well: 2 + 1 = 3.
    for (int r = 0; r < events->ItemCount(); ++r)
        if (events->SubItem(r, 0) == QStringLiteral("Lock"))
            QCOMPARE(events->SubItem(r, 2), QStringLiteral("3"));
    // A period of one hour ending two hours ago sees nothing.
    chkAllTime->setChecked(false);
    // From 3 h 10 min to 2 h 10 min ago. The ten minutes keep the sample of two hours ago outside,
    // even though the test has taken some time since that sample was written.
    w->SetPeriod(QDateTime::currentDateTime().addSecs(-3 * 3600 - 600), QDateTime::currentDateTime().addSecs(-2 * 3600 - 600));
    w->Reload();
    QVERIFY(waitLoaded(w));
    QCOMPARE(events->ItemCount(), 0);

    // Escape stops a load that the server holds up (a lock another session
    // of this database holds), without a message.
    {
        // A session in the test's own database, as advisory locks are kept per database: one taken
        // elsewhere would not block.
        auto holder = kxtest::openSuperConnection();
        holder->Params().setValue(QStringLiteral("Database"), dbName);
        holder->Close();
        holder->Open();
        holder->ExecSQL(QStringLiteral("SELECT pg_advisory_lock(4711)"));
        // The samples function now asks for the same lock in shared mode, which waits as long as
        // the holder has it exclusively. It is replaced while the window is idle, so the next load
        // runs into it.
        form->Session().Connection()->ExecSQL(QStringLiteral(
            "CREATE OR REPLACE FUNCTION public.edb_wait_states_samples(a timestamptz = '-infinity', "
            "b timestamptz = 'infinity') RETURNS SETOF w_samples LANGUAGE sql AS "
            "$$SELECT * FROM w_samples WHERE CAST(pg_advisory_xact_lock_shared(4711) AS text) = ''$$"));
        m_fx->presenter.messages.clear();
        chkAllTime->setChecked(true);
        w->Reload();
        // Escape is to meet a load that really waits at the server, so the test first polls until
        // the lock request is listed as not granted.
        QTRY_COMPARE_WITH_TIMEOUT(holder->ExecSQLScalar(QStringLiteral(
                                      "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted "
                                      "AND objid = 4711")).toInt(),
                                  1, 30000);
        QVERIFY(w->Loading());
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(waitLoaded(w));
        QVERIFY(m_fx->presenter.messages.isEmpty());
        // Without the release the reload below would wait as well.
        holder->ExecSQL(QStringLiteral("SELECT pg_advisory_unlock(4711)"));
    }
    w->Reload();
    QVERIFY(waitLoaded(w));
    // The form is closed first to end its connection; FORCE ends sessions of the database that are
    // still there, for which a plain DROP would be refused.
    form->close();
    QTRY_VERIFY_WITH_TIMEOUT(!form, 30000);
    kxtest::execAsSuper(QStringLiteral("DROP DATABASE IF EXISTS ") + dbName + QStringLiteral(" WITH (FORCE)"));
}

namespace {

// A list of the tables t1 .. tn of a schema; the tables named in `failing`
// have a view on them, so that dropping them fails.
std::unique_ptr<TkxListView> tableList(int count, const QList<int> &failing)
{
    // Starts from an empty schema at each call, so tables that an earlier loop left do not matter.
    QString sql = QStringLiteral("DROP SCHEMA IF EXISTS tst_admin_loop CASCADE; CREATE SCHEMA tst_admin_loop;");
    auto list = std::make_unique<TkxListView>();
    list->setMultiSelect(true);
    list->AddColumn(QStringLiteral("name"), 100);
    for (int i = 1; i <= count; ++i) {
        sql += QStringLiteral("CREATE TABLE tst_admin_loop.t%1 (a int);").arg(i);
        // DROP TABLE without CASCADE is refused while a view depends on the table; that is how a
        // chosen item is made to fail.
        if (failing.contains(i))
            sql += QStringLiteral("CREATE VIEW tst_admin_loop.v%1 AS SELECT * FROM tst_admin_loop.t%1;").arg(i);
        list->AddItem(QStringLiteral("t%1").arg(i));
    }
    kxtest::execAsSuper(sql);
    // The loops work on the selected rows, so a test starts with the whole list selected.
    list->selectAll();
    return list;
}

// Runs a script loop over the list on the connection and lets events run
// until it has ended; the captions it skipped.
QStringList runScriptLoop(TkxListView *list, TkxConnection *connection, const kxadmin::TScriptLoop &loop)
{
    QStringList skipped;
    bool over = false;
    // The end is reported through this callback, which may come after RunScriptLoop has returned;
    // qWaitFor handles events until then.
    kxadmin::RunScriptLoop(list, connection, loop, [&](const QStringList &names) {
        skipped = names;
        over = true;
    });
    // On a timeout a text that no test expects is returned, so a comparison with the skipped names
    // fails with a readable reason.
    if (!QTest::qWaitFor([&] { return over; }, kxtest::WaitLimitMs))
        return {QStringLiteral("the loop has not ended")};
    return skipped;
}

// Captions in list order, of the whole list or of the selected rows alone.
QStringList captions(TkxListView *list, bool selectedOnly)
{
    QStringList out;
    for (int r = 0; r < list->ItemCount(); ++r)
        if (!selectedOnly || list->IsSelected(r))
            out << list->Caption(r);
    return out;
}

} // namespace

void tst_adminmonitors::deleteLoop_data()
{
    // left is what the list still shows, selected what stays selected in it, and message a part of
    // the one text told at the end. An item that was dropped leaves the list; one that failed or
    // was not reached stays selected.
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("failing");
    QTest::addColumn<bool>("ignoreErrors");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("message");
    QTest::newRow("all dropped") << 3 << QList<int>{} << true << QStringList{} << QStringList{}
                                 << "オブジェクトが削除されました。";
    // The second of three fails: it is tried again alone, and its error ends the loop.
    QTest::newRow("second of three") << 3 << QList<int>{2} << true << QStringList{"t2"} << QStringList{"t2"}
                                     << "cannot drop table tst_admin_loop.t2 because other objects depend on it";
    // t1 and t4 go, t2 and t3 fail. With more than one failure left the message gives their number
    // instead of an error text.
    QTest::newRow("second and third of four") << 4 << QList<int>{2, 3} << true << QStringList{"t2", "t3"}
                                              << QStringList{"t2", "t3"}
                                              << "2 件のオブジェクトを削除できませんでした。";
    // The loop ends at t2, so t3 is not tried and stays, though nothing blocks it.
    QTest::newRow("without ignoring errors") << 3 << QList<int>{2} << false << QStringList{"t2", "t3"}
                                             << QStringList{"t2", "t3"}
                                             << "cannot drop table tst_admin_loop.t2 because other objects depend on it";
    // With a single row the server's own text is told, even though errors are to be ignored.
    QTest::newRow("one selected") << 1 << QList<int>{1} << true << QStringList{"t1"} << QStringList{"t1"}
                                  << "cannot drop table tst_admin_loop.t1 because other objects depend on it";
}

void tst_adminmonitors::deleteLoop()
{
    QFETCH(int, count);
    QFETCH(QList<int>, failing);
    QFETCH(bool, ignoreErrors);
    QFETCH(QStringList, left);
    QFETCH(QStringList, selected);
    QFETCH(QString, message);
    auto list = tableList(count, failing);
    kxadmin::TDeleteLoopAsync loop;
    loop.IgnoreErrors = ignoreErrors;
    // Drops synchronously and reports through done: the caught exception on failure, null on
    // success. done is called once per row; after a failure the function returns, so that the
    // success call is not reached.
    loop.Drop = [&](int row, std::function<void(std::exception_ptr)> done) {
        try {
            m_fx->form->Session().Connection()->ExecSQL(QStringLiteral("DROP TABLE tst_admin_loop.")
                                                        + QuoteRawName(list->Caption(row)));
        } catch (const std::exception &) {
            done(std::current_exception());
            return;
        }
        done(nullptr);
    };
    bool ended = false;
    loop.Ended = [&ended](bool) { ended = true; };
    kxadmin::RunDeleteLoopAsync(list.get(), loop);
    // Ended comes when the loop is over; the list and the messages are looked at from there on.
    QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
    QCOMPARE(captions(list.get(), false), left);
    QCOMPARE(captions(list.get(), true), selected);
    QCOMPARE(m_fx->presenter.messages.size(), 1);
    QVERIFY2(m_fx->presenter.messages.first().text.contains(message), qPrintable(m_fx->presenter.messages.first().text));
}

void tst_adminmonitors::scriptLoop_data()
{
    // grantMode as the rows use it: 0 puts the grants behind the item's script, 1 into a file of
    // the item in the GRANT folder, 2 into one _GRANT.SQL. dir adds a folder named after the
    // item's kind. files lists what the two plain names a and b give; the test itself adds what
    // comes of the others.
    QTest::addColumn<bool>("oneScript");
    QTest::addColumn<bool>("dir");
    QTest::addColumn<bool>("grant");
    QTest::addColumn<int>("grantMode");
    QTest::addColumn<QStringList>("files");
    const QStringList plain{"a.SQL", "b.SQL"};
    // With one file the grant mode makes no difference: 2 is set, yet the grants follow their
    // items in all.sql.
    QTest::newRow("one file") << true << false << true << 2 << QStringList{"all.sql"};
    QTest::newRow("a file each") << false << false << false << 0 << plain;
    QTest::newRow("a folder per kind") << false << true << false << 0 << QStringList{"USER/a.SQL", "USER/b.SQL"};
    QTest::newRow("grants in the same file") << false << false << true << 0 << plain;
    QTest::newRow("grants in the GRANT folder") << false << false << true << 1
                                                << (plain + QStringList{"GRANT/a.SQL", "GRANT/b.SQL"});
    QTest::newRow("grants collected") << false << true << true << 2
                                      << QStringList{"USER/_GRANT.SQL", "USER/a.SQL", "USER/b.SQL"};
}

void tst_adminmonitors::scriptLoop()
{
    QFETCH(bool, oneScript);
    QFETCH(bool, dir);
    QFETCH(bool, grant);
    QFETCH(int, grantMode);
    QFETCH(QStringList, files);
    QTemporaryDir root;
    // One level below the temporary root, so that a file written through "../x" would still lie
    // under the root and be found by the search.
    const QString folder = root.filePath(QStringLiteral("out")) + QLatin1Char('/');
    TkxListView list;
    list.setMultiSelect(true);
    list.AddColumn(QStringLiteral("name"), 100);
    // Names that would leave the folder, or leave no file name at all.
    for (const char *name : {"a", "../x", "b", "a/b", ".."})
        list.AddItem(QString::fromUtf8(name));
    list.selectAll();
    kxadmin::TScriptLoop loop;
    loop.OutputPath = oneScript ? folder + QStringLiteral("all.sql") : folder;
    loop.OneScript = oneScript;
    loop.Dir = dir;
    loop.Grant = grant;
    loop.GrantMode = grantMode;
    // The readers capture the name by value, as the loop calls them after this function has
    // returned. They return lines without line ends; the loop adds CRLF, as the contents below
    // show.
    loop.Item = [&](int row) {
        const QString name = list.Caption(row);
        return kxadmin::TScriptItem{name, QStringLiteral("USER"),
                                    [name] { return QStringList{QStringLiteral("CREATE ") + name}; },
                                    [name] { return QStringList{QStringLiteral("GRANT ") + name}; }};
    };
    const QStringList skipped = runScriptLoop(&list, m_fx->form->Session().Connection(), loop);
    QCOMPARE(m_fx->presenter.messages.last().text, QStringLiteral("スクリプトが出力されました。"));
    // No row stays selected after a run to the end, whether its item was written or skipped.
    QCOMPARE(list.SelCount(), 0);

    // Everything written lies in the output folder, nothing beside it.
    QStringList written;
    // Searches the whole root. Paths are made relative to the output folder, so a stray file would
    // show up with "../" in front.
    QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << QDir(folder).relativeFilePath(it.next());
    written.sort();
    QStringList expected = files;
    // In one file the names are plain text and need no file name of their own, so nothing is
    // skipped or renamed.
    if (!oneScript) {
        // "../x" and "a/b" become plain names; ".." leaves nothing and is named.
        expected << (dir ? QStringLiteral("USER/x.SQL") : QStringLiteral("x.SQL"))
                 << (dir ? QStringLiteral("USER/ab.SQL") : QStringLiteral("ab.SQL"));
        // The GRANT folder holds a file per item under the same adapted names.
        if (grantMode == 1 && grant)
            expected << QStringLiteral("GRANT/x.SQL") << QStringLiteral("GRANT/ab.SQL");
        QCOMPARE(skipped, QStringList{QStringLiteral("..")});
        QVERIFY(m_fx->main.statusText.contains(QStringLiteral("..")));
    }
    expected.sort();
    QCOMPARE(written, expected);
    // A file that cannot be opened reads as empty and so fails the comparison.
    const auto read = [&](const QString &name) {
        QFile f(folder + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The texts keep the names as given, such as "CREATE ../x"; the adaptation concerns file names
    // alone. In _GRANT.SQL the entry of ".." is missing, because that item was skipped as a whole.
    if (oneScript)
        QCOMPARE(read(QStringLiteral("all.sql")),
                 QStringLiteral("CREATE a\r\nGRANT a\r\nCREATE ../x\r\nGRANT ../x\r\nCREATE b\r\nGRANT b\r\n"
                                "CREATE a/b\r\nGRANT a/b\r\nCREATE ..\r\nGRANT ..\r\n"));
    else if (grant && grantMode == 0)
        QCOMPARE(read(QStringLiteral("a.SQL")), QStringLiteral("CREATE a\r\nGRANT a\r\n"));
    else if (grant && grantMode == 2)
        QCOMPARE(read(QStringLiteral("USER/_GRANT.SQL")),
                 QStringLiteral("GRANT a\r\nGRANT ../x\r\nGRANT b\r\nGRANT a/b\r\n"));
    else
        QCOMPARE(read(dir ? QStringLiteral("USER/b.SQL") : QStringLiteral("b.SQL")), QStringLiteral("CREATE b\r\n"));
}

// An item whose script or grants cannot be read ends the run with the
// reason: it and the items after it stay selected, the items before it are
// written, and nothing of it is left in any file; a file of its name keeps
// what it held.
void tst_adminmonitors::scriptLoopKeepsNothingOfAFailedItem_data()
{
    QTest::addColumn<bool>("oneScript");
    QTest::addColumn<bool>("sameName");
    QTest::addColumn<int>("grantMode"); // -1 without grants
    QTest::addColumn<QString>("failing"); // the reader that fails on b: "CREATE" or "GRANT"
    QTest::addColumn<QStringList>("files"); // name=content after the run
    // b.SQL exists beforehand, and b is the item that fails, so this content has to survive in
    // each row.
    const QString oldB = QStringLiteral("b.SQL=old b\n");
    // With sameName true an existing file is replaced, with false it is appended to. a is done
    // before b fails, so its text is there; c is not reached. The lists are in sorted order, in
    // which "GRANT" and "_" come before the small letters.
    QTest::newRow("a file each") << false << true << -1 << "CREATE" << QStringList{"a.SQL=CREATE a\r\n", oldB};
    QTest::newRow("grants in the GRANT folder")
        << false << true << 1 << "GRANT" << QStringList{"GRANT/a.SQL=GRANT a\r\n", "a.SQL=CREATE a\r\n", oldB};
    QTest::newRow("grants collected")
        << false << true << 2 << "GRANT" << QStringList{"_GRANT.SQL=GRANT a\r\n", "a.SQL=CREATE a\r\n", oldB};
    QTest::newRow("appended to")
        << false << false << -1 << "CREATE" << QStringList{"a.SQL=CREATE a\r\n", oldB};
    // The grants of b fail, and yet no "CREATE b" may be in the file: nothing of an item remains
    // unless both of its texts could be read.
    QTest::newRow("one file")
        << true << true << 0 << "GRANT" << QStringList{"all.sql=CREATE a\r\nGRANT a\r\n", oldB};
    QTest::newRow("one file appended to")
        << true << false << -1 << "CREATE" << QStringList{"all.sql=old\nCREATE a\r\n", oldB};
}

void tst_adminmonitors::scriptLoopKeepsNothingOfAFailedItem()
{
    QFETCH(bool, oneScript);
    QFETCH(bool, sameName);
    QFETCH(int, grantMode);
    QFETCH(QString, failing);
    QFETCH(QStringList, files);
    QTemporaryDir root;
    const QString folder = root.path() + QLatin1Char('/');
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile f(folder + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(QStringLiteral("b.SQL"), "old b\n");
    // Earlier content of the one file: gone when the file is replaced, kept in front when it is
    // appended to.
    if (oneScript)
        write(QStringLiteral("all.sql"), "old\n");
    TkxListView list;
    list.setMultiSelect(true);
    list.AddColumn(QStringLiteral("name"), 100);
    for (const char *name : {"a", "b", "c"})
        list.AddItem(QString::fromUtf8(name));
    list.selectAll();
    kxadmin::TScriptLoop loop;
    loop.OutputPath = oneScript ? folder + QStringLiteral("all.sql") : folder;
    loop.OneScript = oneScript;
    loop.SameName = sameName;
    // -1 in the table means a run without grants; from 0 on the number is the grant mode.
    loop.Grant = grantMode >= 0;
    loop.GrantMode = grantMode;
    // Makes a reader for one kind of text. It throws for item b when its kind is the failing one,
    // and otherwise returns one line. what and name are copied, as the reader outlives this call;
    // failing is a local of the test and is taken by reference.
    const auto reader = [&failing](const char *what, const QString &name) {
        return [&failing, what, name] {
            if (name == QLatin1String("b") && failing == QLatin1String(what))
                throw Exception(QStringLiteral("b cannot be read"));
            return QStringList{QString::fromUtf8(what) + QLatin1Char(' ') + name};
        };
    };
    loop.Item = [&](int row) {
        const QString name = list.Caption(row);
        return kxadmin::TScriptItem{name, QStringLiteral("USER"), reader("CREATE", name), reader("GRANT", name)};
    };
    runScriptLoop(&list, m_fx->form->Session().Connection(), loop);
    const QStringList told = kxtest::messageTexts(m_fx->presenter);
    // One message, the failure; the text for a finished run is not shown after it.
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QStringLiteral("b cannot be read")), qPrintable(told.first()));
    // Rows 1 and 2 are b and c: the failed item and the one not reached.
    QCOMPARE(list.SelectedRows(), (QList<int>{1, 2}));
    QStringList written;
    for (QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Name and content are joined, so one comparison covers both which files exist and what
        // they hold.
        written << QDir(folder).relativeFilePath(f.fileName()) + QLatin1Char('=') + QString::fromUtf8(f.readAll());
    }
    written.sort();
    QCOMPARE(written, files);
}

void tst_adminmonitors::escapeStopsEachLoop()
{
    // The main window is made active and waited for before a loop starts, so that the Escapes
    // arrive in an application that has the focus.
    m_fx->main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_fx->main));
    // Escape in the window the loop runs in: here the list's own.
    const auto pressEscapeIn = [](QWidget *list) {
        // Posted and not sent: the key waits in the queue until the loop lets events run, which is
        // after the item in hand. Qt takes over the event object.
        QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };
    // Open: the item in hand is finished, the others stay selected.
    {
        auto list = tableList(3, {});
        QStringList opened;
        // This loop runs to its end within the call, so opened can be checked right after it.
        kxadmin::RunOpenLoop(list.get(), [&](int row) {
            opened << list->Caption(row);
            pressEscapeIn(list.get());
        });
        QCOMPARE(opened, QStringList{QStringLiteral("t1")});
        QCOMPARE(captions(list.get(), true), (QStringList{QStringLiteral("t2"), QStringLiteral("t3")}));
    }
    // Script.
    {
        QTemporaryDir root;
        auto list = tableList(3, {});
        kxadmin::TScriptLoop loop;
        loop.OutputPath = root.path() + QLatin1Char('/');
        loop.Item = [&](int row) {
            return kxadmin::TScriptItem{list->Caption(row), QStringLiteral("TABLE"), [&] {
                                            // The key is queued while the script of t1 is being
                                            // read. That script is still written, and its row
                                            // deselected, before the loop stops.
                                            pressEscapeIn(list.get());
                                            return QStringList{QStringLiteral("x")};
                                        },
                                        {}};
        };
        runScriptLoop(list.get(), m_fx->form->Session().Connection(), loop);
        QCOMPARE(QDir(root.path()).entryList(QDir::Files), QStringList{QStringLiteral("t1.SQL")});
        QCOMPARE(captions(list.get(), true), (QStringList{QStringLiteral("t2"), QStringLiteral("t3")}));
    }
    // Delete: the first is dropped, the rest stay, and nothing counts as failed.
    {
        auto list = tableList(3, {});
        m_fx->presenter.messages.clear();
        kxadmin::TDeleteLoopAsync loop;
        loop.IgnoreErrors = true;
        bool escaped = false;
        loop.Drop = [&](int row, std::function<void(std::exception_ptr)> done) {
            m_fx->form->Session().Connection()->ExecSQL(QStringLiteral("DROP TABLE tst_admin_loop.") + list->Caption(row));
            escaped = true; // Escape in the window as the first drop ends
            done(nullptr);
        };
        // The loop asks this function whether to stop. The flag is set before done is called, so
        // the answer is already true when the loop goes on after the first drop.
        loop.Stopped = [&escaped] { return escaped; };
        bool ended = false;
        loop.Ended = [&ended](bool) { ended = true; };
        kxadmin::RunDeleteLoopAsync(list.get(), loop);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QCOMPARE(captions(list.get(), false), (QStringList{QStringLiteral("t2"), QStringLiteral("t3")}));
        QCOMPARE(captions(list.get(), true), (QStringList{QStringLiteral("t2"), QStringLiteral("t3")}));
        // The message is the one of a full success, though two tables stay: they were not tried,
        // and so do not count as failures.
        QCOMPARE(m_fx->presenter.messages.last().text, QStringLiteral("オブジェクトが削除されました。"));
    }
    // tableList leaves its last schema behind, and cleanupTestCase does not drop this one.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_admin_loop CASCADE"));
}

QTEST_MAIN(tst_adminmonitors)
#include "tst_adminmonitors.moc"
