// The main window with real connections: the command-line logon, the
// connection selector and the commands it enables, the window lookup, the
// status line, and closing the program with its connection windows.
#include "shell/frmlogon.h"
#include "shell/frmmain.h"
#include "shell/kxtaskbar.h"
#include "shell/mainstatus.h"

#include "support/connectionwait.h"
#include "support/child.h"
#include "support/logonwait.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"
#include "support/sessionsql.h"
#include "support/tctlprobe.h"
#include "support/toolwindowrows.h"
#include "support/windowfixture.h"

#include "browser/kxmainwindow.h"
#include "browser/connectionwindowparts.h"
#include "browser/definitionwindowtest.h"
#include "browser/frmobject.h"
#include "browser/kxconnectionmanager.h"
#include "controls/kxstatusbar.h"
#include "support/twinpresenter.h"
#include "support/twinmodal.h"
#include "support/twintoolwindow.h"
#include "support/twinresult.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/kxregistry.h"
#include "core/kxsession.h"
#include "core/startup.h"
#include "core/reportdefinitions.h"
#include "core/usercommands.h"
#include "controls/kxmemo.h"
#include "editor/editorscreenstrings.h"
#include "frames/framemo.h"
#include "frames/rdata.h"
#include "platform/db/kxquery.h"
#include "platform/db/kxconnection.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/sqlwindows.h"
#include "admin/adminwindows.h"
#include "datamove/datamovewindows.h"
#include "datamove/dumparguments.h"
#include "datamove/fexp.h"
#include "core/tooloptions.h"
#include "browser/sqlwindowopener.h"
#include "browser/toolwindowopener.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QToolBar>
#include <QToolButton>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>
#include <libpq-fe.h>

using kxtest::child;

namespace {

// Whether the new-object tool bar shows the button.
bool shownOnToolBar(TfrmMain &m, QToolButton *button)
{
    // QToolBar wraps an added widget in an action, and that action decides whether the button
    // takes part in the bar. Asking the action also works while the window itself is not on
    // screen. A button that is not on the bar counts as not shown.
    for (QAction *a : child<QToolBar>(m, "pnlNewObj")->actions())
        if (child<QToolBar>(m, "pnlNewObj")->widgetForAction(a) == button)
            return a->isVisible();
    return false;
}

using kxtest::logonSwitches;

// Shows and activates the main window, as a user sees it: windows shown in
// the work area are activated then. The first paint's logon dialog is
// cancelled.
void showActive(TfrmMain &m)
{
    bool logonAsked = false;
    // This answer has to be in place before show(), because the first paint raises the dialog. The
    // flag lets the wait below tell that the dialog has come and gone before the test carries on.
    kxtest::SetDialogAnswer<TfrmLogon>([&logonAsked](TfrmLogon &) {
        logonAsked = true;
        return int(QDialog::Rejected);
    });
    m.resize(900, 700);
    m.show();
    m.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(logonAsked, 30000);
    // Replaces the answer above, which refers to a local variable of this function. From here on a
    // logon dialog fails the test unless the test sets an answer of its own.
    kxtest::SetDialogAnswer<TfrmLogon>([](TfrmLogon &) -> int {
        QTest::qFail("the logon dialog was shown", __FILE__, __LINE__);
        return QDialog::Rejected;
    });
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so each run
// has its own main window, settings folder and recorded messages. Server objects and process-wide
// state such as AppOption, ExpOption or registered window openers are not covered by that; the
// tests put those back themselves with scope guards and SavedOptions.
class TestMainConnections : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noConnectionDisablesCommands();
    void commandLineLogonSelectsConnection();
    void withoutUserOpensEmptyDialog();
    void findWindowRules();
    void statusLine();
    void closeWritesSettingsAndClosesConnections();
    void closeGoesOnOnceAStoppedBackupHasEnded();
    void quitGoesOnOnceACancelledStatementHasEnded();
    void quitWhileASessionEndsClosesEveryOne();
    void destroyedWithOwnedWindowsOpen();
    void quitWithRowsStillComingWaitsForNone_data();
    void quitWithRowsStillComingWaitsForNone();
    void statusFollowsTheActiveWindow();
    void statusSaysTheListIsReadUntilItIsFilled();
    void minimiseAllKeepsTheConnectionWindowDown();
    void failedLogonLeavesTheLayout();
    void everyMenuCommandActsOrSaysSo();
    void toolMenuOpensTheLoadTest();
    void treeMenuOffersTheAdministrationWindows();
    void adminMenuOpensTheDataPumpWindows();
    void doubleClickWithoutWindowSaysSo();
    void manualCommitBeginsTheNextTransaction_data();
    void manualCommitBeginsTheNextTransaction();
    void autoCommitChangeReachesEveryConnection();
    void userCommandsRunOnTheSelection_data();
    void userCommandsRunOnTheSelection();
    void connectionWindowCopiesKeys();
    void selectionEnablesReports();
    void editorsRebuildTheMenus();

private:
    // The order of these members follows the order in which init() fills them: the main window
    // comes last because it relies on the settings and the presenter. cleanup() releases them
    // explicitly from the window backwards.
    std::unique_ptr<kxtest::TempSettings> m_settings;
    std::unique_ptr<TkxScriptedPresenter> m_presenter;
    std::unique_ptr<TkxPresenterScope> m_scope;
    std::unique_ptr<TfrmMain> m_main;
    // A null array means that the variable was not set at all, which differs from being set to an
    // empty value; cleanup() relies on that difference.
    QByteArray m_oldPassFile;
};

void TestMainConnections::initTestCase()
{
    m_oldPassFile = qgetenv("PGPASSFILE");
    kxtest::RegisterToolWindowRows();
}

void TestMainConnections::init()
{
    // The settings folder comes first: the path of the password file is built from its root, and
    // InitializeCore() and the main window run after it so that they work with the temporary
    // settings.
    m_settings = std::make_unique<kxtest::TempSettings>();
    // libpq looks up passwords in the file named here, so the password file of whoever runs the
    // tests has no part in a logon. The file does not exist yet; the backup test writes it when it
    // needs one.
    qputenv("PGPASSFILE", (m_settings->root() + "/pgpass").toLocal8Bit());
    InitializeCore();
    m_presenter = std::make_unique<TkxScriptedPresenter>();
    // The scope receives a plain pointer to the presenter, which therefore has to live longer than
    // the scope. It is in place before the main window is built, so that messages from the
    // constructor are recorded too.
    m_scope = std::make_unique<TkxPresenterScope>(m_presenter.get());
    // The default for every test: a logon dialog nobody expected is reported as a failure and
    // cancelled, instead of leaving the run waiting for a user. Tests that expect one replace this
    // answer.
    kxtest::SetDialogAnswer<TfrmLogon>([](TfrmLogon &) -> int {
        QTest::qFail("the logon dialog was shown", __FILE__, __LINE__);
        return QDialog::Rejected;
    });
    m_main = std::make_unique<TfrmMain>();
}

void TestMainConnections::cleanup()
{
    // The window goes first, while the presenter and the settings are still there for whatever its
    // destruction reports or saves. The scope then goes before the presenter it points to.
    m_main.reset();
    SetModalRunner({});
    m_scope.reset();
    m_presenter.reset();
    m_settings.reset();
    // A variable that was unset at the start is removed again rather than set to an empty string.
    if (m_oldPassFile.isNull())
        qunsetenv("PGPASSFILE");
    else
        qputenv("PGPASSFILE", m_oldPassFile);
}

void TestMainConnections::noConnectionDisablesCommands()
{
    TfrmMain &m = *m_main;
    QVERIFY(!m.CurrentForm());
    // The window has not been shown and nothing has logged on, so this is the state straight after
    // construction.
    for (QToolButton *b : m.NewObjectButtons())
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    for (const char *name : {"actDBCommit", "actDBRollback", "actDBLogoff", "actViewSQL", "actAdminUser", "actAdminLoad",
                             "actAdminDBLink", "actAdminEventList", "actAdminDustBox"})
        QVERIFY2(!child<QAction>(m, name)->isEnabled(), name);
    // These two commands do not depend on a connection: without the logon command there would be
    // no way to get one, and user commands can be set up beforehand.
    QVERIFY(child<QAction>(m, "actToolCommandSetup")->isEnabled());
    QVERIFY(child<QAction>(m, "actDBLogon")->isEnabled());
}

void TestMainConnections::commandLineLogonSelectsConnection()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmMain &m = *m_main;
    auto *cmbDBName = child<QComboBox>(m, "cmbDBName");
    auto *actDBCommit = child<QAction>(m, "actDBCommit");
    auto *pagTaskBar = child<TkxTaskBar>(m, "pagTaskBar");
    // Showing the window first gets the dialog of the first paint out of the way; the command-line
    // logon that follows must succeed without one.
    showActive(m);
    kxtest::LogonFromCommandLine(m, logonSwitches(p));
    QCOMPARE(m_presenter->messages.size(), 0);
    QCOMPARE(cmbDBName->count(), 1);
    TfrmObject *form = kxtest::listRead(m.CurrentForm());
    QVERIFY(form);
    // PostgreSQL reports its version from 10 on as the major number times 10000 plus the minor
    // number, so 100000 is 10.0 and, for example, 150004 is 15.4.
    QVERIFY(form->Session().DBVer() >= 100000);
    // A connection window is found by the exact text of its selector entry; with one character
    // more the lookup gives null.
    QVERIFY(GetDBForm(cmbDBName->currentText()) == form);
    QVERIFY(!GetDBForm(cmbDBName->currentText() + "x"));
    // A server of version 10 or later on plain PostgreSQL.
    for (const char *name : {"actDBCommit", "actDBLogoff", "actViewSQL", "actAdminUser", "actAdminDustBox"})
        QVERIFY2(child<QAction>(m, name)->isEnabled(), name);
    QVERIFY(!child<QAction>(m, "actAdminDBLink")->isEnabled());
    QVERIFY(!child<QAction>(m, "actAdminEventList")->isEnabled());
    QVERIFY(child<QToolButton>(m, "btnNewType")->isEnabled());
    // The new-object buttons follow the server at once.
    for (const char *name : {"btnNewMView", "btnNewAgrg", "btnNewProc"})
        QVERIFY2(shownOnToolBar(m, child<QToolButton>(m, name)), name);
    for (const char *name : {"btnNewPack", "btnNewSynonym"})
        QVERIFY2(!shownOnToolBar(m, child<QToolButton>(m, name)), name);
    QCOMPARE(pagTaskBar->count(), 1);
    // A task tab is tied to its window by the form's identifier and not by its position or
    // caption.
    QCOMPARE(pagTaskBar->TabFormID(0), form->FormID());

    // Commit with auto-commit on sends only COMMIT and says so.
    actDBCommit->trigger();
    // The commit is sent without waiting for the answer, so the status panel is polled. The
    // two-argument arg() puts both names in at once, so a percent sign in the user name would not
    // be taken for a placeholder.
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::statusPanelText(*child<TkxStatusBar>(m, "stsMain"), 2),
                              QStringLiteral("現行データベース [ %1 @ %2 ] のトランザクションを COMMIT しました。")
                                  .arg(p.user, p.database),
                              30000);
    QCOMPARE(m_presenter->messages.size(), 0);

    // Log off: the selector is empty and the commands are disabled again.
    child<QAction>(m, "actDBLogoff")->trigger();
    // Windows deleted through deleteLater() go when such events are delivered. The test does not
    // return to the event loop at this point, so it delivers them itself before counting what is
    // left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(cmbDBName->count(), 0);
    QVERIFY(child<QMdiArea>(m, "mdiMain")->subWindowList().isEmpty()); // the window went with its connection
    QVERIFY(!actDBCommit->isEnabled());
    QCOMPARE(pagTaskBar->count(), 0);
}

void TestMainConnections::withoutUserOpensEmptyDialog()
{
    QStringList seen;
    // The list is cleared on every showing and so holds the fields of the last dialog. Rejecting
    // it ends the logon without an attempt to connect.
    kxtest::SetDialogAnswer<TfrmLogon>([&](TfrmLogon &dlg) -> int {
        seen.clear();
        for (const char *name : {"txtHost", "txtDatabase", "txtUserID"})
            seen << child<QLineEdit>(dlg, name)->text();
        return QDialog::Rejected;
    });
    // Host and database without a user are not used.
    kxtest::LogonFromCommandLine(*m_main, {"/H=elsewhere", "/D=otherdb"});
    // Neither "elsewhere" nor "otherdb" reaches the dialog: without "/U=" the other switches are
    // dropped as a whole and are not used to fill the fields in advance.
    QCOMPARE(seen, QStringList({"", "", ""}));
}

void TestMainConnections::findWindowRules()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmMain &m = *m_main;
    auto *cmbDBName = child<QComboBox>(m, "cmbDBName");
    kxtest::LogonFromCommandLine(m, logonSwitches(p));
    // The second logon differs from the first in its schema and adds an entry to the selector; the
    // first connection stays open.
    kxtest::LogonFromCommandLine(m, logonSwitches(p, "information_schema"));
    QCOMPARE(cmbDBName->count(), 2);
    TfrmObject *second = m.CurrentForm();
    const QString caption = second->windowTitle();
    QCOMPARE(FindWindow(TfrmObject::staticMetaObject, caption, false), second);
    // The caption has to match in case, so its upper-case form finds nothing.
    QVERIFY(!FindWindow(TfrmObject::staticMetaObject, caption.toUpper(), false));
    // The class has to match as well: asking for the frame class with the caption of the window
    // inside gives null.
    QVERIFY(!FindWindow(QMdiSubWindow::staticMetaObject, caption, false));
    // Selecting the first connection brings its window to the front.
    cmbDBName->setCurrentIndex(0);
    TfrmObject *first = m.CurrentForm();
    QVERIFY(first != second);
    QCOMPARE(child<QMdiArea>(m, "mdiMain")->activeSubWindow()->widget(), first);
    // Choosing a task tab brings its window to the front.
    QCOMPARE(child<TkxTaskBar>(m, "pagTaskBar")->count(), 2);
    // The order of the tabs is not taken for granted. If tab 0 carries the second form's
    // identifier it is chosen, otherwise tab 1, which is the only other one because the count was
    // checked to be 2.
    const int secondTab = child<TkxTaskBar>(m, "pagTaskBar")->TabFormID(0) == second->FormID() ? 0 : 1;
    m.pagTaskBarChange(secondTab);
    QCOMPARE(child<QMdiArea>(m, "mdiMain")->activeSubWindow()->widget(), second);
    // The task bar's close command without a tab under the pointer closes the
    // active window.
    m.mnuCloseWindowClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(cmbDBName->count(), 1);
    QCOMPARE(m.CurrentForm(), first);
}

void TestMainConnections::statusLine()
{
    TfrmMain &m = *m_main;
    auto *stsMain = child<TkxStatusBar>(m, "stsMain");
    m.SetStatusText("before");
    m.SetDefMessage(); // no connection: unchanged
    QCOMPARE(kxtest::statusPanelText(*stsMain, 2), QStringLiteral("before"));
    m.SetLoopMessage(7, 10);
    QCOMPARE(kxtest::statusPanelText(*stsMain, 2), QStringLiteral("7 / 10 [ESC]キーを押すと処理を中断"));
}

void TestMainConnections::closeWritesSettingsAndClosesConnections()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmMain &m = *m_main;
    kxtest::LogonFromCommandLine(m, logonSwitches(p));
    QCOMPARE(child<QComboBox>(m, "cmbDBName")->count(), 1);
    // Puts an entry into the statement history so that there is something to write out when the
    // program ends.
    SQLLogList.Add(QStringLiteral("1"));
    QVERIFY(m.close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The manager is a global pointer that is null once closing has ended the connections. Several
    // tests below poll it to see that quitting has run to its end.
    QVERIFY(!ConnectionManager);
    QCOMPARE(child<QComboBox>(m, "cmbDBName")->count(), 0);
    // The history's list is written once the closed window has gone.
    m_main.reset();
    QVERIFY(QFile::exists(QDir(AppOption.TempDir).filePath("SQLLOG.IDX")));
    // Reads back what close() stored. Opening with false as the second argument is expected to
    // fail for a missing key, so the key itself must have been written by the closing window or by
    // the logon.
    TkxRegistry reg;
    QVERIFY(reg.OpenKey(RegistryRoot + "\\GUI\\MAIN", false));
    QVERIFY(reg.ValueExists("WindowState"));
    reg.CloseKey();
    // The last logon is remembered for the next dialog.
    QVERIFY(reg.OpenKey(RegistryRoot + "\\DATABASE", false));
    QCOMPARE(reg.ReadString("UserID"), p.user);
    reg.CloseKey();
}

// Quitting while a backup runs asks the backup window, which stops its
// program; once the program has ended and the window gone, quitting goes on.
void TestMainConnections::closeGoesOnOnceAStoppedBackupHasEnded()
{
    KX_REQUIRE_DB();
    // The backup window runs pg_dump as a separate program, so without it there is no run to stop.
    if (kxdatamove::FindClientProgram(QStringLiteral("pg_dump")).isEmpty())
        QSKIP("no pg_dump on this machine");
    const kxtest::DbParams p = kxtest::dbParams();
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_mainconnections_bk CASCADE;"
                                       "CREATE SCHEMA tst_mainconnections_bk;"
                                       "CREATE TABLE tst_mainconnections_bk.held (id int);"));
    // Scope guards and the locking session below are released in reverse order of declaration. The
    // session goes first and gives up its table lock; the DROP SCHEMA here would otherwise wait
    // for that lock for ever.
    const auto dropSchema = qScopeGuard([] {
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_mainconnections_bk CASCADE;"));
    });
    RegisterDatamoveWindows();
    const auto unregister = qScopeGuard([] { kxtest::SetToolWindowOpener(TToolWindow::Export, {}); });
    {
        // Writes the file that init() named in PGPASSFILE, so that pg_dump can log on without
        // asking. The line has the libpq form host, port, database, user, password, with wildcards
        // for the first three. On Unix, libpq ignores the file if group or others may read it,
        // hence the owner-only permissions.
        QFile pass(qEnvironmentVariable("PGPASSFILE"));
        QVERIFY(pass.open(QIODevice::WriteOnly));
        pass.write(QStringLiteral("*:*:*:%1:%2\n").arg(p.superUser, p.superPassword).toUtf8());
        pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QTemporaryDir dir;
    // The backup options are global, so they are reset before the two file names are set. Both
    // files lie in a temporary folder that goes with the test.
    ExpOption = TExpOption();
    ExpOption.ExpFile = dir.filePath(QStringLiteral("held.dmp"));
    ExpOption.LogFile = dir.filePath(QStringLiteral("held.log"));
    // pg_dump waits at the server for this session's lock until it is stopped.
    std::unique_ptr<PGconn, decltype(&PQfinish)> locker(
        PQconnectdb(p.superConnInfo().toUtf8().constData()), &PQfinish);
    QCOMPARE(PQstatus(locker.get()), CONNECTION_OK);
    // The transaction is left open on purpose: the lock lasts until it ends, which here happens
    // when the connection is closed by its deleter. The result is cleared at once because the
    // caller owns it.
    PQclear(PQexec(locker.get(), "BEGIN; LOCK TABLE tst_mainconnections_bk.held IN ACCESS EXCLUSIVE MODE"));

    TfrmMain &m = *m_main;
    // This logon is made as the superuser, the user for whom the password file above has an entry.
    kxtest::LogonFromCommandLine(m, {"/u=" + p.superUser, "/PS=" + p.superPassword, "/D=" + p.database, "/H=" + p.host,
                            "/P=" + QString::number(p.port), "/S=public"});
    QVERIFY(m.CurrentForm());
    TToolWindowArgs args;
    args.Mode = 1;
    args.SchemaText = QStringLiteral("tst_mainconnections_bk\r\n");
    // The pointer turns null when the window is deleted, which is how the test later sees that it
    // closed by itself.
    QPointer<TfrmExp> backup = qobject_cast<TfrmExp *>(OpenToolWindow(m.CurrentForm(), TToolWindow::Export, args));
    QVERIFY(backup);
    // The window fills itself after it opens; the run is started once that is over.
    QTRY_VERIFY_WITH_TIMEOUT(!backup->Loading(), 30000);
    // Answers are queued before the action that asks, because the question comes up and is
    // answered inside trigger().
    m_presenter->answer(IDYES); // start
    backup->findChild<QAction *>(QStringLiteral("btnExec"))->trigger();
    QVERIFY(backup->Running());
    // Waits until the server shows a lock request on the table that has not been granted. Then
    // pg_dump is known to be connected and stuck behind the locking session, so the backup cannot
    // finish by itself before the close below.
    QTRY_VERIFY_WITH_TIMEOUT(kxtest::superScalar(QStringLiteral(
                                 "SELECT count(*) FROM pg_locks WHERE NOT granted"
                                 " AND relation = 'tst_mainconnections_bk.held'::regclass")) == QLatin1String("1"),
                             60000);

    // Clears the message of the start, so that the question to stop the run is message 0 and the
    // final count of 1 shows that nothing else was asked.
    m_presenter->messages.clear();
    m_presenter->answer(IDYES); // stop the run and close
    // The first close is refused because the backup program has yet to end. The test does not call
    // close() again: the rest of the quitting follows by itself.
    QVERIFY(!m.close());
    QCOMPARE(m_presenter->messages.value(0).text, QStringLiteral("実行中の処理を中止して閉じますか？"));
    // The backup window has to go first and the connections after it; the second wait is what
    // shows that quitting was resumed.
    QTRY_VERIFY_WITH_TIMEOUT(backup.isNull(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!ConnectionManager, 60000);
    QCOMPARE(child<QComboBox>(m, "cmbDBName")->count(), 0);
    QCOMPARE(m_presenter->messages.size(), 1);
}

// Quitting while an SQL window's statement runs cancels it; once the window
// has closed, quitting goes on without being asked again.
void TestMainConnections::quitGoesOnOnceACancelledStatementHasEnded()
{
    KX_REQUIRE_DB();
    RegisterSqlWindowWindows();
    TfrmMain &m = *m_main;
    kxtest::LogonFromCommandLine(m, logonSwitches(kxtest::dbParams()));
    QVERIFY(m.CurrentForm());
    QPointer<TfrmSQL> w = qobject_cast<TfrmSQL *>(OpenSQLWindow(m.CurrentForm()));
    QVERIFY(w);
    // The statement sleeps for 300 seconds while the waits below give up after 60, so the test can
    // pass only if the statement is cancelled.
    child<TfraMemo>(*w, "fraMemo")->Memo()->Lines()->SetText(QStringLiteral("SELECT pg_sleep(300)"));
    w->actExecExecute();
    QVERIFY(w->Running());
    // As long as the statement is being cancelled the close is refused; what was asked for is
    // remembered and carried out once the SQL window has gone.
    QVERIFY(!m.close());
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!ConnectionManager, 60000);
    QCOMPARE(child<QComboBox>(m, "cmbDBName")->count(), 0);
}

// Quitting with several connection windows while another window's statement
// holds one of their sessions: the close returns at once, other windows take
// typing, and the program going before that statement has ended still ends
// every session.
void TestMainConnections::quitWhileASessionEndsClosesEveryOne()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    const kxtest::SavedOptions saved;
    // With auto-commit off, a session keeps a transaction open from its logon on, so that ending
    // it involves an open transaction as well. SavedOptions puts the option back at the end.
    AppOption.UpdateToCommit = false;
    TfrmMain &m = *m_main;
    kxtest::LogonFromCommandLine(m, logonSwitches(p));
    kxtest::LogonFromCommandLine(m, logonSwitches(p));
    QStringList pids;
    QList<TkxConnection *> connections;
    QList<QPointer<TkxSession>> sessions;
    // Collects three views of each connection window before anything closes. The server process
    // numbers survive the windows, the guarded session pointers turn null with their objects, and
    // the plain connection pointers are used only in the wait that follows, while the windows are
    // still open.
    for (QMdiSubWindow *sub : child<QMdiArea>(m, "mdiMain")->subWindowList())
        if (auto *form = qobject_cast<TfrmObject *>(sub->widget())) {
            pids << QString::number(form->Session().SPID());
            connections << form->Session().Connection();
            sessions << &form->Session();
        }
    QCOMPARE(pids.size(), 2);
    // The windows' own reads after the logon are over.
    QVERIFY(kxtest::WaitWhile([&] {
        return std::any_of(connections.cbegin(), connections.cend(), [](TkxConnection *c) { return c->Busy(); });
    }));
    // The query is put together now because the sessions can no longer be asked for their process
    // numbers once they are closed.
    const QString backends =
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid IN (%1)").arg(pids.join(QLatin1Char(',')));
    QLineEdit other;
    other.show();
    {
        kxtest::HeldSession held(*m.CurrentForm()->Session().Connection());
        // Waits until the holding statement has reached the gate. Until the gate is opened the
        // session stays occupied, so the close below really meets a session in use.
        QTRY_VERIFY_WITH_TIMEOUT(held.gate.waitedAt(), 30000);
        QVERIFY(m.close());
        // The gate is still closed after close() has returned, which shows that closing did not
        // wait for the statement.
        QVERIFY(held.gate.closed());
        QVERIFY(kxtest::TypingArrives(&other));
        QCOMPARE(child<QComboBox>(m, "cmbDBName")->count(), 0);
        // The held session is still ending; the program's end closes it at once.
        QVERIFY(std::any_of(sessions.cbegin(), sessions.cend(),
                            [](const QPointer<TkxSession> &s) { return s && s->Connection()->Connected(); }));
        // Destroying the main window is the end of the program as far as this test goes. It
        // happens with the gate still closed, so the sessions have to be cut off and cannot be
        // waited for.
        m_main.reset();
        // A session that has been deleted counts as ended, and so does one that still exists
        // without a connection.
        QVERIFY(std::all_of(sessions.cbegin(), sessions.cend(),
                            [](const QPointer<TkxSession> &s) { return !s || !s->Connection()->Connected(); }));
    }
    // The server clears away its processes a little after the client has gone, so the count is
    // polled over a separate superuser connection.
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(backends), QStringLiteral("0"), 30000);
}

// The main window goes without closing while a connection window and a
// window of its own are open (the connection window takes that one with it):
// each goes once.
void TestMainConnections::destroyedWithOwnedWindowsOpen()
{
    KX_REQUIRE_DB();
    RegisterSqlWindowWindows();
    kxtest::execAsSuper(QStringLiteral("CREATE OR REPLACE FUNCTION public.tst_mainconnections_f(a integer)"
                                       " RETURNS integer LANGUAGE sql AS 'SELECT a'"));
    const auto dropFunction = qScopeGuard(
        [] { kxtest::execAsSuper(QStringLiteral("DROP FUNCTION IF EXISTS public.tst_mainconnections_f(integer)")); });
    TfrmMain &m = *m_main;
    kxtest::LogonFromCommandLine(m, logonSwitches(kxtest::dbParams()));
    QPointer<TfrmObject> form = m.CurrentForm();
    QVERIFY(form);
    TToolWindowArgs args;
    args.Schema = QStringLiteral("public");
    args.ObjectName = QStringLiteral("tst_mainconnections_f");
    args.ObjectType = 52;
    // The cast to regprocedure names the function with its argument types, so the number found
    // belongs to exactly this function even if others share its name.
    args.OID = kxtest::superScalar(QStringLiteral("SELECT 'public.tst_mainconnections_f(integer)'::regprocedure::oid"))
                   .toLongLong();
    QPointer<QWidget> owned = OpenToolWindow(form, TToolWindow::ExecProc, args);
    QVERIFY(owned);
    // The connection window and the window opened for the function are both in the work area, so
    // both hang on the main window as well as on each other.
    QCOMPARE(child<QMdiArea>(m, "mdiMain")->subWindowList().size(), 2);
    // There is no close() before this, so the destructor alone has to take the windows down. The
    // connection window owns the other one, and deleting that one from both sides would be a
    // double deletion.
    m_main.reset();
    QVERIFY(!owned);
    QVERIFY(!form);
}

// Quitting while an SQL window's large result still streams: the session is
// cancelled and closed without its rows read on a local wait, inside the
// manual-commit block too (which goes with the session), and its server
// process ends.
void TestMainConnections::quitWithRowsStillComingWaitsForNone_data()
{
    QTest::addColumn<bool>("autoCommit");
    QTest::newRow("auto-commit") << true;
    QTest::newRow("manual commit") << false;
}

void TestMainConnections::quitWithRowsStillComingWaitsForNone()
{
    KX_REQUIRE_DB();
    QFETCH(bool, autoCommit);
    const kxtest::SavedOptions saved;
    // Set before the logon, because the session decides then whether it begins a transaction.
    AppOption.UpdateToCommit = autoCommit;
    RegisterSqlWindowWindows();
    TfrmMain &m = *m_main;
    kxtest::LogonFromCommandLine(m, logonSwitches(kxtest::dbParams()));
    QVERIFY(m.CurrentForm());
    const QString pid = QString::number(m.CurrentForm()->Session().SPID());
    const QPointer<TkxSession> session = &m.CurrentForm()->Session();
    QPointer<TfrmSQL> w = qobject_cast<TfrmSQL *>(OpenSQLWindow(m.CurrentForm()));
    QVERIFY(w);
    // Three million rows are enough for the statement to count as finished in the window while
    // most of the result is still on its way.
    child<TfraMemo>(*w, "fraMemo")->Memo()->Lines()->SetText(
        QStringLiteral("SELECT g, repeat('x', 20) AS t FROM generate_series(1, 3000000) g"));
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 60000);
    QVERIFY(kxtest::resultFrame(w)->Query()->Active());
    // Without this check the test could pass for the wrong reason: had the rows all arrived,
    // closing would have nothing left to wait for.
    QVERIFY(!kxtest::resultFrame(w)->Query()->FetchedAll());
    int waits = 0;
    // The hook is static and applies to every connection in the process. It counts the times the
    // program waits locally for the server. The guard below is declared after the counter and so
    // removes the hook before the counter goes out of scope.
    TkxConnection::SetUserInterfaceWaitHook([&waits] { ++waits; });
    const auto unhook = qScopeGuard([] { TkxConnection::SetUserInterfaceWaitHook({}); });
    QVERIFY(m.close());
    // Counted straight after close() and again at the end: the first covers the closing itself,
    // the second whatever runs while the session and its server process come to an end.
    QCOMPARE(waits, 0);
    // Closed at once, not behind the rest of the rows.
    QVERIFY(!session || !session->Connection()->Connected());
    QTRY_VERIFY_WITH_TIMEOUT(!ConnectionManager, 60000);
    // The local side being closed does not prove that the server noticed, so the process number
    // taken at the start is looked up until it is gone.
    QTRY_COMPARE_WITH_TIMEOUT(
        kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = ") + pid),
        QStringLiteral("0"), 60000);
    QCOMPARE(waits, 0);
}

void TestMainConnections::statusFollowsTheActiveWindow()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmMain &m = *m_main;
    auto *stsMain = child<TkxStatusBar>(m, "stsMain");
    kxtest::LogonFromCommandLine(m, logonSwitches(p, "information_schema"));
    TfrmObject *many = m.CurrentForm();
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_mainconnections CASCADE;"
                                       "CREATE SCHEMA tst_mainconnections;"
                                       "CREATE TABLE tst_mainconnections.only_one (id int);"));
    const auto dropSchema = qScopeGuard([] {
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_mainconnections CASCADE;"));
    });
    kxtest::LogonFromCommandLine(m, logonSwitches(p, "tst_mainconnections"));
    TfrmObject *few = kxtest::listRead(m.CurrentForm());
    QVERIFY(few);
    // The schema was made with a single table, which gives the second connection a known count of
    // 1.
    QCOMPARE(kxtest::objectList(few)->ItemCount(), 1);
    // The active connection window's object-list menu stands in the menu bar, once.
    const auto objectMenus = [&m] {
        QList<QAction *> found;
        for (QAction *a : m.menuBar()->actions())
            if (a->text() == QStringLiteral("オブジェクトリスト(&O)"))
                found << a;
        return found;
    };
    QTRY_COMPARE(objectMenus(), QList<QAction *>{kxtest::part<QMenu>(few, "mnuObject")->menuAction()});
    // The two counts have to differ, as otherwise the status line would read the same for both
    // windows and the comparisons below would prove nothing.
    QVERIFY2(kxtest::objectList(many)->ItemCount() != kxtest::objectList(few)->ItemCount(),
             qPrintable(QString::number(kxtest::objectList(many)->ItemCount())));
    const auto countOf = [](TfrmObject *form) { return DefMessageText(kxtest::objectList(form)->ItemCount(), 0); };
    QCOMPARE(kxtest::statusPanelText(*stsMain, 2), countOf(few));
    // Index 0 is the first logon and index 1 the second. Changing the selection alone has to bring
    // the other window's count to the status line.
    child<QComboBox>(m, "cmbDBName")->setCurrentIndex(0);
    QCOMPARE(m.CurrentForm(), many);
    QCOMPARE(kxtest::statusPanelText(*stsMain, 2), countOf(many));
    child<QComboBox>(m, "cmbDBName")->setCurrentIndex(1);
    QCOMPARE(kxtest::statusPanelText(*stsMain, 2), countOf(few));
    // Closing the active one shows the count of the one left.
    QVERIFY(qobject_cast<QMdiSubWindow *>(few->parentWidget())->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m.CurrentForm(), many);
    QCOMPARE(kxtest::statusPanelText(*stsMain, 2), countOf(many));
    // The menu of the closed window must not stay behind in the menu bar beside the one of the
    // window that is left.
    QVERIFY(objectMenus().size() <= 1);
}

// While the object list is read behind another window's statement, the
// status line says so, with the Escape hint, whatever asks for the object
// count meanwhile (an activation selecting the connection); the count
// follows once the list is filled.
void TestMainConnections::statusSaysTheListIsReadUntilItIsFilled()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmMain &m = *m_main;
    auto *stsMain = child<TkxStatusBar>(m, "stsMain");
    kxtest::LogonFromCommandLine(m, logonSwitches(p, "information_schema"));
    TfrmObject *form = kxtest::listRead(m.CurrentForm());
    QVERIFY(form);
    // Taken from a list that is completely read and used at the end as the expected count. The
    // schema does not change in between, so the second reading must give the same number.
    const int items = kxtest::objectList(form)->ItemCount();
    QVERIFY(items > 0);
    kxtest::HeldSession held(*form->Session().Connection());
    // Reads the list again while the connection is held: the request queues behind the holding
    // statement, which keeps the window in its reading state for as long as the test needs.
    form->ShowObjectReported(false);
    QVERIFY(kxtest::ConnectionWindowBusy(*form));
    const QString reading = LoopMessageText(0, 0);
    QCOMPARE(kxtest::statusPanelText(*stsMain, 2), reading);
    // This is what an activation of the window leads to. It asks for the object count, and the
    // count of a half-read list must not replace the reading message.
    m.ConnectionSelectorChanged();
    QCOMPARE(kxtest::statusPanelText(*stsMain, 2), reading);
    QVERIFY(held.gate.closed());
    // Once the gate opens, the holding statement ends, the queued reading runs, and the count may
    // take the place of the message.
    held.gate.open();
    QVERIFY(kxtest::WaitWhile([form] { return kxtest::ConnectionWindowBusy(*form); }));
    QCOMPARE(kxtest::statusPanelText(*stsMain, 2), DefMessageText(items, 0));
    QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
}

// The connection window, minimised last, becomes the area's active window;
// that activation selects its connection but must not restore it.
void TestMainConnections::minimiseAllKeepsTheConnectionWindowDown()
{
    KX_REQUIRE_DB();
    TfrmMain &m = *m_main;
    showActive(m);
    kxtest::LogonFromCommandLine(m, logonSwitches(kxtest::dbParams(), "information_schema"));
    TfrmObject *form = m.CurrentForm();
    QVERIFY(form);
    // The connection window is the first of three, followed by two plain widgets that have nothing
    // to do with a connection.
    QList<QMdiSubWindow *> subs{qobject_cast<QMdiSubWindow *>(form->parentWidget())};
    for (int i = 0; i < 2; ++i) {
        subs << child<QMdiArea>(m, "mdiMain")->addSubWindow(new QWidget);
        subs.last()->show();
    }
    // One of the plain windows is active at the start, so the connection window gets activated in
    // the course of the minimising and not before it.
    child<QMdiArea>(m, "mdiMain")->setActiveSubWindow(subs.last());
    m.findChild<QAction *>(QStringLiteral("actWindowMinimizeAll"))->trigger();
    for (QMdiSubWindow *sub : subs)
        QVERIFY(sub->isMinimized());
    QCOMPARE(m.CurrentForm(), form);
}

void TestMainConnections::failedLogonLeavesTheLayout()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmMain &m = *m_main;
    auto *mdiMain = child<QMdiArea>(m, "mdiMain");
    showActive(m);
    kxtest::LogonFromCommandLine(m, logonSwitches(p));
    // The status line counts the list's objects once it has been read.
    QVERIFY(kxtest::listRead(m.CurrentForm()));
    QMdiSubWindow *frame = mdiMain->subWindowList().value(0);
    QVERIFY(frame);
    // A maximised window is the sensitive case: QMdiArea may restore or resize it when another sub
    // window is added or activated.
    frame->showMaximized();
    const QString status = kxtest::statusPanelText(*child<TkxStatusBar>(m, "stsMain"), 2);
    QStringList seen;
    // Describes the work area as title and window state of its visible sub windows. A window made
    // for the failed logon would change the text if it were shown, even for a moment behind the
    // dialog; a hidden one does not count.
    const auto layout = [&] {
        QStringList parts;
        for (QMdiSubWindow *sub : mdiMain->subWindowList())
            if (sub->isVisible())
                parts << QStringLiteral("%1:%2").arg(sub->windowTitle()).arg(int(sub->windowState()));
        return parts.join(QLatin1Char(','));
    };
    const QString before = layout();
    // Behind the error and the logon dialog shown again, and after Cancel,
    // the work area is as it was.
    kxtest::SetDialogAnswer<TfrmLogon>([&](TfrmLogon &) -> int {
        seen << layout();
        return QDialog::Rejected;
    });
    QStringList wrong = logonSwitches(p, "tst_wrong");
    // Element 1 of the switches is the password. One character is added to it, so the server turns
    // the logon down while the user and the database stay right.
    wrong[1] = "/PS=" + p.password + "x";
    kxtest::LogonFromCommandLine(m, wrong);
    QCOMPARE(m_presenter->messages.size(), 1);
    // One entry means that the dialog came up once after the error, and its text shows that the
    // work area had not changed at that time.
    QCOMPARE(seen, QStringList{before});
    // Whatever the failed logon made is deleted before the final comparison, since its removal
    // could also disturb the active or maximised window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(layout(), before);
    QVERIFY(frame->isMaximized());
    QCOMPARE(mdiMain->activeSubWindow(), frame);
    QCOMPARE(kxtest::statusPanelText(*child<TkxStatusBar>(m, "stsMain"), 2), status);
}

void TestMainConnections::toolMenuOpensTheLoadTest()
{
    KX_REQUIRE_DB();
    RegisterAdminWindows();
    // The openers are registered for the whole process. Taking them out again keeps other tests,
    // which expect a missing window to be reported, independent of the order in which the tests
    // run.
    const auto unregister = qScopeGuard([] {
        for (TToolWindow w : {TToolWindow::Session, TToolWindow::Database, TToolWindow::Perform, TToolWindow::EventList,
                              TToolWindow::Lock, TToolWindow::DBTest})
            kxtest::SetToolWindowOpener(w, {});
    });
    TfrmMain &m = *m_main;
    auto *mdiMain = child<QMdiArea>(m, "mdiMain");
    kxtest::LogonFromCommandLine(m, logonSwitches(kxtest::dbParams()));
    QVERIFY(m.CurrentForm());
    auto *dbTest = child<QAction>(m, "actToolDBTest");
    QAction *entry = nullptr;
    // Looks for the action inside the menu with this title; an action that exists but hangs in
    // another menu leaves entry null and fails the check below.
    for (QAction *top : m.menuBar()->actions())
        if (top->text() == QStringLiteral("ツール(&T)") && top->menu() && top->menu()->actions().contains(dbTest))
            entry = dbTest;
    QVERIFY(entry && entry->isEnabled());
    const qsizetype windows = mdiMain->subWindowList().size();
    entry->trigger();
    QCOMPARE(mdiMain->subWindowList().size(), windows + 1);
    // subWindowList() is in order of creation by default, so the last one is the window that was
    // just opened.
    QVERIFY(mdiMain->subWindowList().constLast()->widget()->windowTitle().startsWith(QStringLiteral("DB負荷テスト - ")));
}

// The connection window's tree menu offers the administration windows of the
// 管理 menu, in their order, between the logon command and the backup.
void TestMainConnections::treeMenuOffersTheAdministrationWindows()
{
    KX_REQUIRE_DB();
    TfrmMain &m = *m_main;
    kxtest::LogonFromCommandLine(m, logonSwitches(kxtest::dbParams()));
    TfrmObject *form = m.CurrentForm();
    QVERIFY(form);
    const QList<QAction *> tree = form->findChild<QMenu *>(QStringLiteral("popTree"))->actions();
    QStringList commands;
    // Walks the entries behind mnuTB1. If that entry were missing, indexOf() would give -1 and the
    // walk would begin at 0, so the comparison would fail on the extra entries.
    for (QAction *a : tree.mid(tree.indexOf(form->findChild<QAction *>(QStringLiteral("mnuTB1"))) + 1))
        commands << a->objectName() + QLatin1Char(' ') + a->text() + (a->icon().isNull() ? "" : " icon");
    QCOMPARE(commands, QStringList({"actUser ユーザー情報(&U) icon", "actStorage テーブルスペース情報(&T) icon",
                                    "actSession セッション情報(&S) icon", "actLock ロック情報(&L) icon",
                                    "actDatabase サーバ情報(&D) icon", "actPerform パフォーマンス情報(&Q) icon",
                                    "actDBLink データベースリンク情報(&I) icon", "actEventList 待機イベント情報(&W) icon",
                                    "actDBExport バックアップ(&P) icon"}));
}

// The two data pump entries end the 管理 menu, follow the administration
// commands' enabling and open their windows, which report the missing
// dictionary and stay open.
void TestMainConnections::adminMenuOpensTheDataPumpWindows()
{
    KX_REQUIRE_DB();
    RegisterDatamoveWindows();
    const auto unregister = qScopeGuard([] {
        for (TToolWindow w : {TToolWindow::Export, TToolWindow::Import, TToolWindow::Loader, TToolWindow::DataGenerate,
                              TToolWindow::ExportDP, TToolWindow::ImportDP})
            kxtest::SetToolWindowOpener(w, {});
    });
    TfrmMain &m = *m_main;
    auto *actAdminExportdp = child<QAction>(m, "actAdminExportdp");
    auto *actAdminImportdp = child<QAction>(m, "actAdminImportdp");
    auto *mdiMain = child<QMdiArea>(m, "mdiMain");
    QMenu *admin = nullptr;
    for (QAction *top : m.menuBar()->actions())
        if (top->text() == QStringLiteral("管理(&A)"))
            admin = top->menu();
    QVERIFY(admin);
    // With n entries, mid(n - 2) is the last two in their order, so nothing may follow them in the
    // menu.
    QCOMPARE(admin->actions().mid(admin->actions().size() - 2), (QList<QAction *>{actAdminExportdp, actAdminImportdp}));
    QCOMPARE(actAdminExportdp->text(), QStringLiteral("DataPumpエクスポート"));
    QCOMPARE(actAdminImportdp->text(), QStringLiteral("DataPumpインポート"));
    // Checked before the logon and again after it, so the enabling is seen to follow the
    // connection.
    QVERIFY(!actAdminExportdp->isEnabled() && !actAdminImportdp->isEnabled());
    kxtest::LogonFromCommandLine(m, logonSwitches(kxtest::dbParams()));
    QVERIFY(m.CurrentForm());
    QVERIFY(actAdminExportdp->isEnabled() && actAdminImportdp->isEnabled());
    // Both entries go through the same steps. The messages are cleared in each round so that the
    // count of 1 belongs to the entry just triggered.
    for (auto [action, title] : {std::pair{actAdminExportdp, QStringLiteral("エクスポート DataPump - ")},
                                 std::pair{actAdminImportdp, QStringLiteral("インポート DataPump - ")}}) {
        m_presenter->messages.clear();
        const qsizetype windows = mdiMain->subWindowList().size();
        action->trigger();
        // The test server has no data pump dictionary: the entry says which
        // server it needs and opens nothing.
        QTRY_COMPARE_WITH_TIMEOUT(m_presenter->messages.size(), 1, 30000);
        // The first word of the title, for example "エクスポート" out of "エクスポート DataPump - ", has to
        // appear in the message, so that the user can tell which command it is about.
        QVERIFY(m_presenter->messages.first().text.contains(title.section(QLatin1Char(' '), 0, 0)));
        QVERIFY(m_presenter->messages.first().text.contains(QStringLiteral("Advanced Server")));
        // The name of the dictionary view would mean that the server's own error text had been
        // passed on in place of an explanation.
        QVERIFY(!m_presenter->messages.first().text.contains(QStringLiteral("dba_directories"), Qt::CaseInsensitive));
        QCOMPARE(mdiMain->subWindowList().size(), windows);
    }
}

void TestMainConnections::everyMenuCommandActsOrSaysSo()
{
    KX_REQUIRE_DB();
    RegisterSqlWindowWindows(); // the program's windows, as at start-up
    TfrmMain &m = *m_main;
    auto *mdiMain = child<QMdiArea>(m, "mdiMain");
    showActive(m);
    kxtest::LogonFromCommandLine(m, logonSwitches(kxtest::dbParams()));
    QVERIFY(m.CurrentForm());
    int dialogs = 0;
    // Counts each modal dialog and rejects it at once, so no command can stop the loop by waiting
    // for a user.
    TkxModalRunnerScope runner([&dialogs](QDialog &) {
        ++dialogs;
        return int(QDialog::Rejected);
    });
    // The commands that act on the connection, the text or the windows
    // themselves are left to their own tests.
    const QStringList ownTests{QStringLiteral("ファイル(&F)"), QStringLiteral("編集(&E)"),
                               QStringLiteral("ウィンドウ(&W)"), QStringLiteral("オブジェクトリスト(&O)")};
    QList<QAction *> commands;
    // A std::function, because the lambda calls itself for submenus. Separators, check entries and
    // disabled entries are passed over: triggering them opens nothing, so the rule checked below
    // does not fit them.
    std::function<void(QMenu *)> collect = [&](QMenu *menu) {
        for (QAction *a : menu->actions()) {
            if (a->menu())
                collect(a->menu());
            else if (!a->isSeparator() && !a->isCheckable() && a->isEnabled()
                     && a->objectName() != QLatin1String("mnuReload")) // reloads the active window
                commands << a;
        }
    };
    for (QAction *top : m.menuBar()->actions())
        if (top->menu() && !ownTests.contains(top->text()))
            collect(top->menu());
    // Guards against an empty walk: if the menus were renamed or not built, the loop below would
    // pass without having tried anything.
    QVERIFY(commands.size() > 20);
    const auto visibleTopLevels = [] {
        QList<QWidget *> shown;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                shown << w;
        return shown;
    };
    for (QAction *a : commands) {
        // The state before the command is noted so that a change can be put down to it. The status
        // line is emptied too, as the message of the previous command would otherwise be read as
        // the answer to this one.
        const qsizetype windows = mdiMain->subWindowList().size();
        const QList<QWidget *> topLevels = visibleTopLevels();
        const int dialogsBefore = dialogs;
        const qsizetype messagesBefore = m_presenter->messages.size();
        m.SetStatusText(QString());
        a->trigger();
        const QString said = kxtest::statusPanelText(*child<TkxStatusBar>(m, "stsMain"), 2);
        QList<QWidget *> newTopLevels;
        for (QWidget *w : visibleTopLevels())
            if (!topLevels.contains(w))
                newTopLevels << w;
        // A window that cannot open here tells why (the templates' folder of
        // a test program holds no template file).
        const bool opened = mdiMain->subWindowList().size() > windows || dialogs > dialogsBefore
                            || !newTopLevels.isEmpty() || m_presenter->messages.size() > messagesBefore;
        // This ending marks the message for a window that is not available. The entry's name
        // stands before it.
        const bool saidMissing = said.endsWith(QStringLiteral(" のウィンドウはまだありません。"));
        // Either the window opens or the status line says it does not exist yet, never both.
        QVERIFY2(opened != saidMissing, qPrintable(a->objectName() + QStringLiteral(": ") + said));
        // The name comes from the menu text, where an ampersand marks the access key; it has to be
        // taken out before it is shown.
        QVERIFY2(!said.contains(QLatin1Char('&')), qPrintable(said));
        // New sub windows stand at the end of the list in creation order, so everything from the
        // old count on belongs to this command. They are closed so that windows do not pile up
        // over the run.
        for (QMdiSubWindow *sub : mdiMain->subWindowList().mid(windows))
            sub->close();
        for (QWidget *w : std::as_const(newTopLevels))
            w->close();
    }
}

void TestMainConnections::doubleClickWithoutWindowSaysSo()
{
    KX_REQUIRE_DB();
    // One object of each kind the list can show here, in a schema of their own, so that the set of
    // kinds found at the end is known beforehand.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_mainclick CASCADE; CREATE SCHEMA tst_mainclick;"
        "CREATE TABLE tst_mainclick.t (a integer);"
        "CREATE VIEW tst_mainclick.v AS SELECT 1 AS a;"
        "CREATE FUNCTION tst_mainclick.f() RETURNS integer LANGUAGE sql AS 'SELECT 1';"
        "CREATE PROCEDURE tst_mainclick.p() LANGUAGE sql AS 'SELECT 1';"
        "CREATE SEQUENCE tst_mainclick.s;"
        "CREATE MATERIALIZED VIEW tst_mainclick.mv AS SELECT 1 AS a;"
        "CREATE RULE r AS ON UPDATE TO tst_mainclick.t DO INSTEAD NOTHING;"
        "CREATE TYPE tst_mainclick.ty AS (a integer);"
        "CREATE AGGREGATE tst_mainclick.ag(integer) (SFUNC = int4pl, STYPE = integer);"));
    const auto dropSchema = qScopeGuard([] {
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_mainclick CASCADE;"));
    });
    TfrmMain &m = *m_main;
    showActive(m);
    kxtest::LogonFromCommandLine(m, logonSwitches(kxtest::dbParams(), QStringLiteral("tst_mainclick")));
    TfrmObject *form = kxtest::listRead(m.CurrentForm());
    QVERIFY(form);
    QSet<int> said;
    for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row) {
        // The image index of a row is also its object type code, which the test uses both to sort
        // out tables and to look up the type name.
        const int code = kxtest::objectList(form)->ImageIndex(row);
        if (code == otTable)
            continue;
        // Each row starts with itself as the whole selection and an empty status line, so that a
        // message left from the row before cannot satisfy the comparison.
        kxtest::objectList(form)->clearSelection();
        kxtest::objectList(form)->setItemSelected(row, true);
        m.SetStatusText(QString());
        // The signal is sent directly, so the test does not depend on where the row is painted or
        // whether it is scrolled into view.
        emit kxtest::objectList(form)->doubleClicked(kxtest::objectList(form)->model()->index(row, 0));
        QCOMPARE(kxtest::statusPanelText(*child<TkxStatusBar>(m, "stsMain"), 2),
                 QStringLiteral("%1 の定義ウィンドウはまだありません。").arg(GetObjectTypeName(code)));
        said << code;
    }
    // Shows that the loop has met every kind created above apart from the table; a kind missing
    // from the list would otherwise go unnoticed.
    QCOMPARE(said, (QSet<int>{otView, otFunction, otProcedure, otSequence, otMaterializedView, otRule, otType,
                              otAggregate}));
}

namespace {
// Logs on to the schema and waits for the objects in its list.
TfrmObject *logOnTo(TfrmMain &m, const QString &schema, const QStringList &objects)
{
    showActive(m);
    kxtest::LogonFromCommandLine(m, logonSwitches(kxtest::dbParams(), schema));
    TfrmObject *form = m.CurrentForm();
    // Collects the captions anew on every poll, as the list fills while the test waits. With no
    // objects asked for, the condition holds at once, and the caller gets the window without
    // waiting for its list.
    const auto listed = [form, &objects] {
        QStringList names;
        for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row)
            names << kxtest::objectList(form)->Item(row).Caption;
        return std::all_of(objects.cbegin(), objects.cend(), [&names](const QString &n) { return names.contains(n); });
    };
    // The null check comes first because the condition uses the window. Null is returned for a
    // failed logon as well as for objects that do not turn up within 30 seconds.
    return form && QTest::qWaitFor(listed, 30000) ? form : nullptr;
}

void selectObjects(TfrmObject *form, const QStringList &names)
{
    // Starts from an empty selection, so the names given are the whole of it. Names that are not
    // in the list are passed over without notice; a caller that cares compares the number of
    // selected rows.
    kxtest::objectList(form)->clearSelection();
    for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row)
        if (names.contains(kxtest::objectList(form)->Item(row).Caption))
            kxtest::objectList(form)->setItemSelected(row, true);
}

QStringList selectedObjects(TfrmObject *form)
{
    QStringList names;
    // The names come in the order in which SelectedRows() gives the rows.
    for (int row : kxtest::objectList(form)->SelectedRows())
        names << kxtest::objectList(form)->Item(row).Caption;
    return names;
}
} // namespace

// Switching auto-commit on commits the open transaction, switching it off
// begins one.
void TestMainConnections::autoCommitChangeReachesEveryConnection()
{
    KX_REQUIRE_DB();
    const kxtest::SavedOptions saved;
    // Off before the logon, so that the session begins with an open transaction for the first
    // switch to commit.
    AppOption.UpdateToCommit = false;
    TfrmMain &m = *m_main;
    TfrmObject *form = logOnTo(m, QStringLiteral("public"), {});
    QVERIFY(form);
    TkxSession &session = form->Session();
    QVERIFY(session.Connection()->InTransaction());
    // The statements go without a local wait.
    AppOption.UpdateToCommit = true;
    // Setting the option does not reach the open sessions by itself; this call carries it to them.
    // The statements are only sent here, hence the wait until the connection is no longer busy
    // before its state is read.
    m.UpdateToCommitChanged();
    QTRY_VERIFY_WITH_TIMEOUT(!session.Connection()->Busy(), 30000);
    QVERIFY(!session.Connection()->InTransaction());
    AppOption.UpdateToCommit = false;
    m.UpdateToCommitChanged();
    QTRY_VERIFY_WITH_TIMEOUT(!session.Connection()->Busy(), 30000);
    QVERIFY(session.Connection()->InTransaction());
    QCOMPARE(m_presenter->messages.size(), 0);
}

void TestMainConnections::userCommandsRunOnTheSelection_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("flags");      // D ask (answered No), W in SQL windows, E ignore errors,
                                             // H run behind another window's statement,
                                             // X Escape in the window while the first statement waits behind it
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("logged");    // the names the statements wrote, in order
    QTest::addColumn<QStringList>("left");      // still selected after the run
    QTest::addColumn<QString>("message");       // the end of the last message; empty for none
    QTest::addColumn<QStringList>("remaining"); // the schema's tables after the run
    QTest::addColumn<int>("windows");           // SQL windows opened
    // Fails for names as long as the owner's: "tst_cmd" has 7 characters, so "bbbbbbb" divides by
    // 7 - 7 = 0, while "aaaaa" gives 1 / (7 - 5) and goes through. The placeholders are written in
    // different cases to show that case does not matter for them.
    const QString log = QStringLiteral("INSERT INTO tst_cmdlog.log VALUES ('&NAME', 1 / (length('&owner') - length('&Name')))");
    const QStringList three = {"aaaaa", "bbbbbbb", "ccccc"};
    // The tables of the schema when nothing has been dropped. The one with a semicolon in its name
    // serves the row about stacked statements.
    const QStringList all = {"aaaaa", "bbbbbbb", "ccccc", "ddddd", "eeeee", "x", "x;drop table tst_cmd.y", "y"};
    const QString done = QStringLiteral("コマンドを実行しました。");
    // An object whose statement succeeded is taken out of the selection, so after a complete run
    // nothing is left selected.
    QTest::newRow("drop three tables") << "DROP TABLE &OWNER.&NAME" << "" << three << QStringList{} << QStringList{}
                                       << done << QStringList{"ddddd", "eeeee", "x", "x;drop table tst_cmd.y", "y"} << 0;
    // The run stops at the failure: "aaaaa" is logged, "ccccc" is not tried, and both it and the
    // failed one stay selected. The message ends with the statement as it was sent, names filled
    // in.
    QTest::newRow("second fails, errors reported")
        << log << "" << three << QStringList{"aaaaa"} << QStringList{"bbbbbbb", "ccccc"}
        << "INSERT INTO tst_cmdlog.log VALUES ('bbbbbbb', 1 / (length('tst_cmd') - length('bbbbbbb')))" << all << 0;
    // Here the run goes past the failure to "ccccc". The name that failed is the only one still
    // selected, so the user can see what was not done.
    QTest::newRow("second fails, errors ignored") << log << "E" << three << QStringList{"aaaaa", "ccccc"}
                                                  << QStringList{"bbbbbbb"} << done << all << 0;
    // The name is put into the statement without quotes, which would make two statements of it.
    // Nothing may be run: table y is still there, and both names stay selected, the second one
    // untried.
    QTest::newRow("name that would stack a statement")
        << "DROP TABLE &OWNER.&NAME" << "" << QStringList{"x;drop table tst_cmd.y", "y"} << QStringList{}
        << QStringList{"x;drop table tst_cmd.y", "y"} << "DROP TABLE tst_cmd.x;drop table tst_cmd.y" << all << 0;
    // A statement without placeholders does not need an object, so an empty selection still means
    // one run.
    QTest::newRow("own text runs once without a selection")
        << "INSERT INTO tst_cmdlog.log VALUES ('own', 0)" << "" << QStringList{} << QStringList{"own"}
        << QStringList{} << done << all << 0;
    // The question itself is the last message, since nothing follows a No.
    QTest::newRow("answered No") << "DROP TABLE &OWNER.&NAME" << "D" << three << QStringList{} << three
                                 << QStringLiteral("cmd を実行しますか？") << all << 0;
    // Escape comes before the first statement is sent, so nothing is logged and all three names
    // stay selected. The closing message appears all the same.
    QTest::newRow("Escape while the first waits") << log << "HX" << three << QStringList{} << three << done << all << 0;
    QTest::newRow("drop three tables behind another statement")
        << "DROP TABLE &OWNER.&NAME" << "H" << three << QStringList{} << QStringList{} << done
        << QStringList{"ddddd", "eeeee", "x", "x;drop table tst_cmd.y", "y"} << 0;
    QTest::newRow("own text behind another statement")
        << "INSERT INTO tst_cmdlog.log VALUES ('own', 0)" << "H" << QStringList{} << QStringList{"own"}
        << QStringList{} << done << all << 0;
    // One window opens for each selected object. The windows report for themselves, so there is no
    // message, and the selection is given up.
    QTest::newRow("five SQL windows") << "SELECT '&NAME'" << "W" << QStringList{"aaaaa", "bbbbbbb", "ccccc", "ddddd", "eeeee"}
                                      << QStringList{} << QStringList{} << QString() << all << 5;
}

// A command file in the data folder, run from the Tools menu on the objects
// selected in the connection window.
void TestMainConnections::userCommandsRunOnTheSelection()
{
    KX_REQUIRE_DB();
    QFETCH(QString, sql);
    QFETCH(QString, flags);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, logged);
    QFETCH(QStringList, left);
    QFETCH(QString, message);
    QFETCH(QStringList, remaining);
    QFETCH(int, windows);
    RegisterSqlWindowWindows();
    // SET ROLE makes the logon user the owner of the tables, so that this user may drop them. The
    // serial column numbers the log rows in the order in which they were written, which is what
    // the comparison at the end sorts by.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_cmd CASCADE; DROP SCHEMA IF EXISTS tst_cmdlog CASCADE;"
        "CREATE SCHEMA tst_cmd AUTHORIZATION %1; CREATE SCHEMA tst_cmdlog AUTHORIZATION %1; SET ROLE %1;"
        "CREATE TABLE tst_cmdlog.log (name text, x integer, at serial);"
        "CREATE TABLE tst_cmd.aaaaa (); CREATE TABLE tst_cmd.bbbbbbb (); CREATE TABLE tst_cmd.ccccc ();"
        "CREATE TABLE tst_cmd.ddddd (); CREATE TABLE tst_cmd.eeeee ();"
        "CREATE TABLE tst_cmd.x (); CREATE TABLE tst_cmd.\"x;drop table tst_cmd.y\" (); CREATE TABLE tst_cmd.y ();"
        "RESET ROLE;")
                            .arg(kxtest::dbParams().user));
    const auto dropSchema = qScopeGuard([] {
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_cmd CASCADE; DROP SCHEMA IF EXISTS tst_cmdlog CASCADE;"));
    });
    const QString file = UserCommandFolder() + QStringLiteral("cmd.cmd");
    QDir().mkpath(UserCommandFolder());
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The statement is stored in an XML attribute, so its ampersands and quotes have to be
        // escaped: "&OWNER" is written as "&amp;OWNER" and read back as it was.
        out.write(QStringLiteral("<KXDOC KXDOC-VERSION=\"2\"><USERCMD SEQ=\"1\" DIALOG=\"%1\" SQLWINDOW=\"%2\" "
                                 "ERROR=\"%3\" SQL=\"%4\"/></KXDOC>")
                      .arg(int(flags.contains(u'D')))
                      .arg(int(flags.contains(u'W')))
                      .arg(int(flags.contains(u'E')))
                      .arg(sql.toHtmlEscaped())
                      .toUtf8());
    }
    const auto removeFile = qScopeGuard([file] { QFile::remove(file); });
    TfrmMain &m = *m_main;
    auto *mdiMain = child<QMdiArea>(m, "mdiMain");
    // Reads the command folder again, since the main window was built before the file was written.
    // Done before the logon, so that the connection window takes over the finished menu.
    m.SetCommandList();
    TfrmObject *form = logOnTo(m, QStringLiteral("tst_cmd"), {"aaaaa", "eeeee", "x;drop table tst_cmd.y", "y"});
    QVERIFY(form);
    QCOMPARE(kxtest::part<QMenu>(form, "mnuCommand")->actions().size(), 1);
    QCOMPARE(kxtest::part<QMenu>(form, "mnuCommand")->actions().first()->text(), QStringLiteral("cmd"));
    selectObjects(form, selected);
    // Makes sure that every name was found in the list, as selectObjects() passes over missing
    // ones.
    QCOMPARE(selectedObjects(form).size(), selected.size());
    m_presenter->messages.clear();
    if (flags.contains(u'D'))
        m_presenter->answer(IDNO);
    const qsizetype windowsBefore = mdiMain->subWindowList().size();
    if (flags.contains(u'H')) {
        // The command returns at once and other windows take typing; Escape
        // in the connection window ends the run before its first statement.
        kxtest::HeldSession held(*form->Session().Connection());
        QLineEdit other;
        other.show();
        child<QMenu>(m, "mnuCommandMenu")->actions().first()->trigger();
        QVERIFY(held.gate.closed());
        QVERIFY(kxtest::ConnectionWindowBusy(*form));
        QVERIFY(kxtest::TypingArrives(&other));
        // The gate is checked again after the run has ended: the run was given up while the other
        // statement still held the session, not after it.
        if (flags.contains(u'X')) {
            QTest::keyClick(form, Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!kxtest::ConnectionWindowBusy(*form), 30000);
            QVERIFY(held.gate.closed());
        }
        // With Escape the run is already over and has reported itself. Without it the statements
        // are still waiting, so a message now would be too early.
        QCOMPARE(m_presenter->messages.size(), flags.contains(u'X') ? 1 : 0);
        held.gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
    } else {
        child<QMenu>(m, "mnuCommandMenu")->actions().first()->trigger();
    }
    // Applies to both branches: the statements go out one after another without blocking, so
    // nothing may be compared before the window is free again.
    QTRY_VERIFY_WITH_TIMEOUT(!kxtest::ConnectionWindowBusy(*form), 30000);

    // Each SQL window runs the statement of its object.
    QStringList ran;
    for (QMdiSubWindow *sub : mdiMain->subWindowList())
        if (auto *w = qobject_cast<TfrmSQL *>(sub->widget())) {
            QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
            ran << child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->Text().trimmed();
        }
    // The count is compared by the difference, because the connection window is itself a sub
    // window of the area.
    QCOMPARE(mdiMain->subWindowList().size() - windowsBefore, windows);
    QCOMPARE(ran.size(), windows);
    if (windows > 0)
        QCOMPARE(ran.first(), QStringLiteral("SELECT 'aaaaa'"));
    // Read over another connection, so it shows committed rows only. Without rows string_agg gives
    // NULL; skipping empty parts turns that into an empty list and not a list with one empty name.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT string_agg(name, ',' ORDER BY at) FROM tst_cmdlog.log"))
                 .split(u',', Qt::SkipEmptyParts),
             logged);
    QCOMPARE(selectedObjects(form), left);
    // Error messages consist of parts separated by blank lines with the statement last, so the
    // last part is compared. A message without a blank line is compared as a whole.
    QCOMPARE(m_presenter->messages.isEmpty()
                 ? QString()
                 : m_presenter->messages.last().text.section(QStringLiteral("\r\n\r\n"), -1),
             message);
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class "
                                                "WHERE relnamespace = 'tst_cmd'::regnamespace AND relkind = 'r'"))
                 .split(u','),
             remaining);
}

// The connection window takes the main window's keys of its object-list
// commands where the main window has one, and keeps its own otherwise.
void TestMainConnections::connectionWindowCopiesKeys()
{
    KX_REQUIRE_DB();
    TfrmMain &m = *m_main;
    TfrmObject *form = logOnTo(m, QStringLiteral("public"), {});
    QVERIFY(form);
    // Looks among the direct children, so an action of the same name deeper inside the window is
    // not taken for the window's own.
    auto own = [form](const char *name) {
        return form->findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly)->shortcut();
    };
    QCOMPARE(own("actRename"), QKeySequence(Qt::Key_F2));
    QCOMPARE(own("actDelete"), QKeySequence(Qt::Key_Delete));
    // The first of these is a trap: the window's delete command follows the main window's
    // actDelete and not actEditDelete, so Ctrl+D must not turn up in it. The open command does
    // follow its namesake.
    child<QAction>(m, "actEditDelete")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    child<QAction>(m, "actOpen")->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    m.SetShortCut();
    QCOMPARE(own("actRename"), QKeySequence(Qt::Key_F2));
    QCOMPARE(own("actDelete"), QKeySequence(Qt::Key_Delete));
    QCOMPARE(own("actOpen"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    child<QAction>(m, "actEditRename")->setShortcut(QKeySequence(Qt::Key_F6));
    child<QAction>(m, "actDelete")->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    // The window holds copies of the keys, so a changed key in the main window reaches it only
    // through this call. The rename command takes its key from actEditRename, although the two
    // names differ.
    m.SetShortCut();
    QCOMPARE(own("actRename"), QKeySequence(Qt::Key_F6));
    QCOMPARE(own("actDelete"), QKeySequence(Qt::SHIFT | Qt::Key_Delete));
}

// The report entries need a selected object; the setup entry is always there.
void TestMainConnections::selectionEnablesReports()
{
    KX_REQUIRE_DB();
    QDir().mkpath(ReportDefinitionFolder());
    // The menu entry is named after the file without its ending, here "r", and so is the workbook
    // suggested at the end.
    const QString file = ReportDefinitionFolder() + QStringLiteral("r.def");
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("<KXDOC KXDOC-VERSION=\"2\"><XLSDEF TYPE=\"TABLE\" OUTPUTTYPE=\"1\"/></KXDOC>");
    }
    const auto removeFile = qScopeGuard([file] { QFile::remove(file); });
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_mainrep CASCADE; CREATE SCHEMA tst_mainrep;"
                                       "CREATE TABLE tst_mainrep.t ();"));
    const auto dropSchema = qScopeGuard([] { kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_mainrep CASCADE;")); });
    TfrmMain &m = *m_main;
    // Reads the folder again, because the definition was written after the main window had been
    // built. The call after it brings the enabling up to date, which the test cannot leave to the
    // idle time of the event loop.
    m.SetReportList();
    m.UpdateIdleActions();
    QAction *report = child<QMenu>(m, "mnuReportMenu")->actions().first();
    QCOMPARE(report->text(), QStringLiteral("r"));
    QCOMPARE(report->data().toInt(), 2);
    QVERIFY(!report->isEnabled());
    QVERIFY(child<QAction>(m, "actToolReportSetup")->isEnabled());
    QVERIFY(!child<QAction>(m, "actAdminStatsPack")->isEnabled());
    TfrmObject *form = logOnTo(m, QStringLiteral("tst_mainrep"), {"t"});
    QVERIFY(form);
    QCOMPARE(kxtest::part<QMenu>(form, "mnuReport")->actions().size(), 1);
    m.UpdateIdleActions();
    // There is a connection now but no selected object, which is still not enough for a report;
    // the statistics entry beside it needs just the connection.
    QVERIFY(!report->isEnabled());
    QVERIFY(child<QAction>(m, "actAdminStatsPack")->isEnabled());
    selectObjects(form, {QStringLiteral("t")});
    m.UpdateIdleActions();
    QVERIFY(report->isEnabled());
    QVERIFY(child<QAction>(m, "actToolReportSetup")->isEnabled());
    // Either menu runs the report on the connection window's selection: it
    // asks for the workbook first (cancelled here).
    const qsizetype asked = m_presenter->files.size();
    report->trigger();
    kxtest::part<QMenu>(form, "mnuReport")->actions().first()->trigger();
    // Two more file requests, one from the main window's menu and one from the connection window's
    // own copy. The count before is subtracted so that requests made earlier do not matter.
    QCOMPARE(m_presenter->files.size(), asked + 2);
    for (const TkxFileRequest &request : m_presenter->files.mid(asked)) {
        QCOMPARE(request.mode, TkxFileRequest::Save);
        QVERIFY2(request.fileName.endsWith(QStringLiteral("/r.xlsx")), qPrintable(request.fileName));
    }
}

// Closing either editor rebuilds the Tools menu and an open connection
// window's copy: a new command runs from its key at once on the selected
// tables, a new definition is offered for a report.
void TestMainConnections::editorsRebuildTheMenus()
{
    KX_REQUIRE_DB();
    kxtest::makeScratchSchema(QStringLiteral("tst_usercmd"),
                              QStringLiteral("CREATE TABLE tst_usercmd.t1 (); CREATE TABLE tst_usercmd.t2 ();"
                                             "CREATE TABLE tst_usercmd.t3 ();"));
    const auto dropSchema = qScopeGuard([] { kxtest::dropScratchSchema(QStringLiteral("tst_usercmd")); });
    TfrmMain &m = *m_main;
    TfrmObject *form = logOnTo(m, QStringLiteral("tst_usercmd"), {"t1", "t2", "t3"});
    QVERIFY(form);
    // The name is typed as "checked" in the editor, but both the file and the menu entry carry it
    // in upper case.
    const QString command = UserCommandFolder() + QStringLiteral("CHECKED.cmd");
    const QString report = ReportDefinitionFolder() + QStringLiteral("テーブル定義.def");
    const auto removeFiles = qScopeGuard([command, report] {
        QFile::remove(command);
        QFile::remove(report);
    });
    const QKeySequence key(Qt::CTRL | Qt::SHIFT | Qt::Key_K);
    // Serves both editors, as both open as modal dialogs. The list lstCommand tells them apart: if
    // the dialog has it, the command editor is filled in, otherwise the report editor. Each is
    // saved by its own action and then closed through actExit, so the menus are rebuilt as after a
    // user's visit.
    TkxModalRunnerScope runner([key](QDialog &dialog) {
        auto action = [&dialog](const char *name) { return dialog.findChild<QAction *>(QLatin1String(name)); };
        if (dialog.findChild<QListWidget *>(QStringLiteral("lstCommand"))) {
            dialog.findChild<QLineEdit *>(QStringLiteral("txtName"))->setText(QStringLiteral("checked"));
            auto *memo = dialog.findChild<TkxMemo *>(QStringLiteral("txtSQL"));
            // Selects the whole text first, so that the new statement replaces whatever the editor
            // shows at the start.
            memo->SelectAll();
            memo->SetSelTextBuf(QStringLiteral("COMMENT ON TABLE &OWNER.&NAME IS 'checked'"));
            dialog.findChild<QKeySequenceEdit *>(QStringLiteral("hotCommand"))->setKeySequence(key);
            action("actAdd")->trigger();
        } else {
            dialog.findChild<QComboBox *>(QStringLiteral("cmbDataType"))->setCurrentIndex(1);
            dialog.findChild<QLineEdit *>(QStringLiteral("txtBodyTop"))->setText(QStringLiteral("1"));
            dialog.findChild<QLineEdit *>(QStringLiteral("txtBodyCount"))->setText(QStringLiteral("1"));
            action("actOk")->trigger();
        }
        action("actExit")->trigger();
        return dialog.result();
    });
    child<QAction>(m, "actToolCommandSetup")->trigger();
    QCOMPARE(child<QMenu>(m, "mnuCommandMenu")->actions().first()->text(), QStringLiteral("CHECKED"));
    QCOMPARE(child<QMenu>(m, "mnuCommandMenu")->actions().first()->shortcut(), key);
    // The connection window has a menu of its own and does not share the main window's, so it must
    // have been rebuilt as well while the window was open.
    QMenu *ownCommands = kxtest::part<QMenu>(form, "mnuCommand");
    QCOMPARE(ownCommands->actions().size(), 1);
    QCOMPARE(ownCommands->actions().first()->text(), QStringLiteral("CHECKED"));

    // t2 is left out, so that the comments found afterwards show the selection being respected.
    selectObjects(form, {QStringLiteral("t1"), QStringLiteral("t3")});
    ShowMdiChild(form);
    QVERIFY(QTest::qWaitForWindowActive(&m, 30000));
    // The key goes to the widget with the focus, as from a keyboard, so it has to find its way to
    // the command from there. Without a focused widget the main window takes it.
    QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : &m, key);
    // A table without a comment gives NULL, which coalesce turns into an empty text; otherwise
    // string_agg would drop the table from the line and t2 would not be seen at all.
    QTRY_COMPARE_WITH_TIMEOUT(
        kxtest::superScalar(QStringLiteral("SELECT string_agg(c.relname || '=' || coalesce(obj_description(c.oid, "
                                           "'pg_class'), ''), ',' ORDER BY c.relname) FROM pg_class c WHERE "
                                           "c.relnamespace = 'tst_usercmd'::regnamespace")),
        QStringLiteral("t1=checked,t2=,t3=checked"), 30000);
    // The walk reports its end once the last statement's answer is in, which
    // may come after the server shows the comments.
    const auto said = [this] {
        QStringList texts;
        for (const TkxMessageRequest &message : m_presenter->messages)
            texts << message.text;
        return texts;
    };
    QTRY_COMPARE_WITH_TIMEOUT(said(), QStringList{QStringLiteral("コマンドを実行しました。")}, 30000);

    child<QAction>(m, "actToolReportSetup")->trigger();
    QCOMPARE(child<QMenu>(m, "mnuReportMenu")->actions().first()->text(), QStringLiteral("テーブル定義"));
    QCOMPARE(kxtest::part<QMenu>(form, "mnuReport")->actions().first()->text(), QStringLiteral("テーブル定義"));
    // Building the report definition adds no message, and the user command has not been run a
    // second time by the rebuilding of the menus.
    QCOMPARE(said(), QStringList{QStringLiteral("コマンドを実行しました。")});
}

QTEST_MAIN(TestMainConnections)
#include "tst_mainconnections.moc"


void TestMainConnections::manualCommitBeginsTheNextTransaction_data()
{
    QTest::addColumn<bool>("commit");
    QTest::addColumn<bool>("failing"); // a deferred key check fails at COMMIT
    QTest::addColumn<bool>("kept");    // the row is there for other sessions afterwards
    // A successful commit leaves the row, while a rollback and a commit that the server turns down
    // at its end both lose it. In all three cases a new transaction has to be open afterwards.
    QTest::newRow("commit") << true << false << true;
    QTest::newRow("commit failing at its end") << true << true << false;
    QTest::newRow("rollback") << false << false << false;
}

void TestMainConnections::manualCommitBeginsTheNextTransaction()
{
    KX_REQUIRE_DB();
    QFETCH(bool, commit);
    QFETCH(bool, failing);
    QFETCH(bool, kept);
    const kxtest::DbParams p = kxtest::dbParams();
    // The foreign key is checked at COMMIT and not at the INSERT. A row (1, 2) points to a parent
    // 2 that does not exist and so goes in without an error, but makes the commit fail; with a
    // NULL parent there is nothing to check.
    kxtest::makeScratchSchema(QStringLiteral("tst_mainconnections"),
                              QStringLiteral("CREATE TABLE tst_mainconnections.t (id int PRIMARY KEY, parent int "
                                             "REFERENCES tst_mainconnections.t DEFERRABLE INITIALLY DEFERRED);"));
    const kxtest::SavedOptions saved;
    // Manual commit has to be on before the logon, so that the session has a transaction for the
    // insert to go into.
    AppOption.UpdateToCommit = false;
    TfrmMain &m = *m_main;
    showActive(m);
    kxtest::LogonFromCommandLine(m, logonSwitches(p));
    // The object list's count, once read, takes the status line: it is read
    // first, so that it cannot land on the command's message.
    TfrmObject *form = kxtest::listRead(m.CurrentForm());
    QVERIFY(form);
    TkxSession &session = form->Session();
    QVERIFY(session.Connection()->InTransaction());
    kxtest::executeSQL(session, failing ? QStringLiteral("INSERT INTO tst_mainconnections.t VALUES (1, 2)")
                               : QStringLiteral("INSERT INTO tst_mainconnections.t VALUES (1, NULL)"));

    {
        // Behind another window's statement: the command returns at once
        // and other windows take typing; it runs once the session is free.
        kxtest::HeldSession held(*session.Connection());
        QLineEdit other;
        other.show();
        (commit ? child<QAction>(m, "actDBCommit") : child<QAction>(m, "actDBRollback"))->trigger();
        // The gate being closed after trigger() shows that the command did not wait for the
        // session.
        QVERIFY(held.gate.closed());
        QVERIFY(kxtest::TypingArrives(&other));
        // The failing commit has not been sent yet, so its error cannot have been reported at this
        // point.
        QCOMPARE(m_presenter->messages.size(), 0);
        held.gate.open();
        // The holding statement ending is not enough: the commit or rollback queued behind it, and
        // the start of the next transaction, have to be through as well.
        QTRY_VERIFY_WITH_TIMEOUT(held.ended() && !session.Connection()->Busy(), 30000);
    }

    // The failed commit is reported in a message, a successful command on the status line alone.
    QCOMPARE(m_presenter->messages.size(), failing ? 1 : 0);
    if (!failing)
        QCOMPARE(kxtest::statusPanelText(*child<TkxStatusBar>(m, "stsMain"), 2),
                 QStringLiteral("現行データベース [ %1 @ %2 ] のトランザクションを %3 しました。")
                     .arg(p.user, p.database, commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")));
    // Holds for the failed commit too: the server has rolled that transaction back, and without a
    // new one the next statements would be committed one by one.
    QVERIFY(session.Connection()->InTransaction());
    // Counted from another session, which cannot see uncommitted rows, so 1 means that the commit
    // reached the server.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM tst_mainconnections.t")),
             kept ? QStringLiteral("1") : QStringLiteral("0"));
}
