// The main window with real connections: the command-line logon, the
// connection selector and the commands it enables, the window lookup, the
// status line, and closing the program with its connection windows.
#include "shell/frmlogon.h"
#include "shell/frmmain.h"
#include "shell/kxtaskbar.h"
#include "shell/mainstatus.h"

#include "support/kxtestsupport.h"

#include "browser/connectionwindowparts.h"
#include "browser/frmobject.h"
#include "browser/kxconnectionmanager.h"
#include "controls/kxstatusbar.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/modaldialog.h"
#include "core/objecttypes.h"
#include "core/kxregistry.h"
#include "core/kxsession.h"
#include "core/startup.h"
#include "platform/db/kxconnection.h"
#include "sqlwindow/sqlwindows.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QToolBar>
#include <QToolButton>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

namespace {

// Whether the new-object tool bar shows the button.
bool shownOnToolBar(TfrmMain &m, QToolButton *button)
{
    for (QAction *a : m.pnlNewObj->actions())
        if (m.pnlNewObj->widgetForAction(a) == button)
            return a->isVisible();
    return false;
}

QStringList logonSwitches(const kxtest::DbParams &p, const QString &schema = QStringLiteral("public"))
{
    return {"/u=" + p.user, "/PS=" + p.password, "/D=" + p.database, "/H=" + p.host,
            "/P=" + QString::number(p.port), "/S=" + schema};
}

// Shows and activates the main window, as a user sees it: windows shown in
// the work area are activated then. The first paint's logon dialog is
// cancelled.
void showActive(TfrmMain &m)
{
    bool logonAsked = false;
    TfrmLogon::SetExecHook([&logonAsked](TfrmLogon &) {
        logonAsked = true;
        return int(QDialog::Rejected);
    });
    m.resize(900, 700);
    m.show();
    m.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(logonAsked, 30000);
    TfrmLogon::SetExecHook([](TfrmLogon &) -> int {
        QTest::qFail("the logon dialog was shown", __FILE__, __LINE__);
        return QDialog::Rejected;
    });
}

} // namespace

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
    void statusFollowsTheActiveWindow();
    void failedLogonLeavesTheLayout();
    void everyMenuCommandActsOrSaysSo();
    void doubleClickWithoutWindowSaysSo();
    void manualCommitBeginsTheNextTransaction_data();
    void manualCommitBeginsTheNextTransaction();

private:
    std::unique_ptr<kxtest::TempSettings> m_settings;
    std::unique_ptr<TkxScriptedPresenter> m_presenter;
    std::unique_ptr<TkxPresenterScope> m_scope;
    std::unique_ptr<TfrmMain> m_main;
    QByteArray m_oldPassFile;
};

void TestMainConnections::initTestCase()
{
    m_oldPassFile = qgetenv("PGPASSFILE");
}

void TestMainConnections::init()
{
    m_settings = std::make_unique<kxtest::TempSettings>();
    qputenv("PGPASSFILE", (m_settings->root() + "/pgpass").toLocal8Bit());
    InitializeCore();
    m_presenter = std::make_unique<TkxScriptedPresenter>();
    m_scope = std::make_unique<TkxPresenterScope>(m_presenter.get());
    TfrmLogon::SetExecHook([](TfrmLogon &) -> int {
        QTest::qFail("the logon dialog was shown", __FILE__, __LINE__);
        return QDialog::Rejected;
    });
    m_main = std::make_unique<TfrmMain>();
}

void TestMainConnections::cleanup()
{
    m_main.reset();
    TfrmLogon::SetExecHook(nullptr);
    m_scope.reset();
    m_presenter.reset();
    m_settings.reset();
    if (m_oldPassFile.isNull())
        qunsetenv("PGPASSFILE");
    else
        qputenv("PGPASSFILE", m_oldPassFile);
}

void TestMainConnections::noConnectionDisablesCommands()
{
    TfrmMain &m = *m_main;
    QVERIFY(!m.CurrentForm());
    for (QToolButton *b : m.NewObjectButtons())
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    for (QAction *a : {m.actDBCommit, m.actDBRollback, m.actDBLogoff, m.actViewSQL, m.actAdminUser,
                       m.actAdminLoad, m.actAdminDBLink, m.actAdminEventList, m.actAdminDustBox})
        QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
    QVERIFY(m.actToolCommandSetup->isEnabled());
    QVERIFY(m.actDBLogon->isEnabled());
}

void TestMainConnections::commandLineLogonSelectsConnection()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmMain &m = *m_main;
    showActive(m);
    m.LogonFromCommandLine(logonSwitches(p));
    QCOMPARE(m_presenter->messages.size(), 0);
    QCOMPARE(m.cmbDBName->count(), 1);
    TfrmObject *form = m.CurrentForm();
    QVERIFY(form);
    QVERIFY(form->Session().DBVer >= 100000);
    QVERIFY(m.GetDBForm(m.cmbDBName->currentText()) == form);
    QVERIFY(!m.GetDBForm(m.cmbDBName->currentText() + "x"));
    // A server of version 10 or later on plain PostgreSQL.
    for (QAction *a : {m.actDBCommit, m.actDBLogoff, m.actViewSQL, m.actAdminUser, m.actAdminDustBox})
        QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    QVERIFY(!m.actAdminDBLink->isEnabled());
    QVERIFY(!m.actAdminEventList->isEnabled());
    QVERIFY(m.btnNewType->isEnabled());
    // The new-object buttons follow the server at once.
    for (QToolButton *b : {m.btnNewMView, m.btnNewAgrg, m.btnNewProc})
        QVERIFY2(shownOnToolBar(m, b), qPrintable(b->objectName()));
    for (QToolButton *b : {m.btnNewPack, m.btnNewSynonym})
        QVERIFY2(!shownOnToolBar(m, b), qPrintable(b->objectName()));
    QCOMPARE(m.pagTaskBar->count(), 1);
    QCOMPARE(m.pagTaskBar->TabFormID(0), form->FormID());

    // Commit with auto-commit on sends only COMMIT and says so.
    m.actDBCommit->trigger();
    QCOMPARE(m_presenter->messages.size(), 0);
    QCOMPARE(m.stsMain->PanelText(2),
             QStringLiteral("現行データベース [ %1 @ %2 ] のトランザクションを COMMIT しました。")
                 .arg(p.user, p.database));

    // Log off: the selector is empty and the commands are disabled again.
    m.actDBLogoff->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m.cmbDBName->count(), 0);
    QVERIFY(m.mdiMain->subWindowList().isEmpty()); // the window went with its connection
    QVERIFY(!m.actDBCommit->isEnabled());
    QCOMPARE(m.pagTaskBar->count(), 0);
}

void TestMainConnections::withoutUserOpensEmptyDialog()
{
    QStringList seen;
    TfrmLogon::SetExecHook([&](TfrmLogon &dlg) -> int {
        seen = QStringList{dlg.txtHost->text(), dlg.txtDatabase->text(), dlg.txtUserID->text()};
        return QDialog::Rejected;
    });
    // Host and database without a user are not used.
    m_main->LogonFromCommandLine({"/H=elsewhere", "/D=otherdb"});
    QCOMPARE(seen, QStringList({"", "", ""}));
}

void TestMainConnections::findWindowRules()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmMain &m = *m_main;
    m.LogonFromCommandLine(logonSwitches(p));
    m.LogonFromCommandLine(logonSwitches(p, "information_schema"));
    QCOMPARE(m.cmbDBName->count(), 2);
    TfrmObject *second = m.CurrentForm();
    const QString caption = second->windowTitle();
    QCOMPARE(m.FindWindow(TfrmObject::staticMetaObject, caption, false), second);
    QVERIFY(!m.FindWindow(TfrmObject::staticMetaObject, caption.toUpper(), false));
    QVERIFY(!m.FindWindow(QMdiSubWindow::staticMetaObject, caption, false));
    // Selecting the first connection brings its window to the front.
    m.cmbDBName->setCurrentIndex(0);
    TfrmObject *first = m.CurrentForm();
    QVERIFY(first != second);
    QCOMPARE(m.mdiMain->activeSubWindow()->widget(), first);
    // Choosing a task tab brings its window to the front.
    QCOMPARE(m.pagTaskBar->count(), 2);
    const int secondTab = m.pagTaskBar->TabFormID(0) == second->FormID() ? 0 : 1;
    m.pagTaskBarChange(secondTab);
    QCOMPARE(m.mdiMain->activeSubWindow()->widget(), second);
    // The task bar's close command without a tab under the pointer closes the
    // active window.
    m.mnuCloseWindowClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m.cmbDBName->count(), 1);
    QCOMPARE(m.CurrentForm(), first);
}

void TestMainConnections::statusLine()
{
    TfrmMain &m = *m_main;
    m.SetStatusText("before");
    m.SetDefMessage(); // no connection: unchanged
    QCOMPARE(m.stsMain->PanelText(2), QStringLiteral("before"));
    m.SetLoopMessage(7, 10);
    QCOMPARE(m.stsMain->PanelText(2), QStringLiteral("7 / 10 [ESC]キーを押すと処理を中断"));
}

void TestMainConnections::closeWritesSettingsAndClosesConnections()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmMain &m = *m_main;
    m.LogonFromCommandLine(logonSwitches(p));
    QCOMPARE(m.cmbDBName->count(), 1);
    SQLLogList.Add(QStringLiteral("1"));
    QVERIFY(m.close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!ConnectionManager);
    QCOMPARE(m.cmbDBName->count(), 0);
    QVERIFY(QFile::exists(QDir(AppOption.TempDir).filePath("SQLLOG.IDX")));
    TkxRegistry reg;
    QVERIFY(reg.OpenKey(RegistryRoot + "\\GUI\\MAIN", false));
    QVERIFY(reg.ValueExists("WindowState"));
    reg.CloseKey();
    // The last logon is remembered for the next dialog.
    QVERIFY(reg.OpenKey(RegistryRoot + "\\DATABASE", false));
    QCOMPARE(reg.ReadString("UserID"), p.user);
    reg.CloseKey();
}

void TestMainConnections::statusFollowsTheActiveWindow()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmMain &m = *m_main;
    m.LogonFromCommandLine(logonSwitches(p, "information_schema"));
    TfrmObject *many = m.CurrentForm();
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_mainconnections CASCADE;"
                                       "CREATE SCHEMA tst_mainconnections;"
                                       "CREATE TABLE tst_mainconnections.only_one (id int);"));
    const auto dropSchema = qScopeGuard([] {
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_mainconnections CASCADE;"));
    });
    m.LogonFromCommandLine(logonSwitches(p, "tst_mainconnections"));
    TfrmObject *few = m.CurrentForm();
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
    QVERIFY2(kxtest::objectList(many)->ItemCount() != kxtest::objectList(few)->ItemCount(),
             qPrintable(QString::number(kxtest::objectList(many)->ItemCount())));
    const auto countOf = [](TfrmObject *form) { return DefMessageText(kxtest::objectList(form)->ItemCount(), 0); };
    QCOMPARE(m.stsMain->PanelText(2), countOf(few));
    m.cmbDBName->setCurrentIndex(0);
    QCOMPARE(m.CurrentForm(), many);
    QCOMPARE(m.stsMain->PanelText(2), countOf(many));
    m.cmbDBName->setCurrentIndex(1);
    QCOMPARE(m.stsMain->PanelText(2), countOf(few));
    // Closing the active one shows the count of the one left.
    QVERIFY(qobject_cast<QMdiSubWindow *>(few->parentWidget())->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m.CurrentForm(), many);
    QCOMPARE(m.stsMain->PanelText(2), countOf(many));
    QVERIFY(objectMenus().size() <= 1);
}

void TestMainConnections::failedLogonLeavesTheLayout()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmMain &m = *m_main;
    showActive(m);
    m.LogonFromCommandLine(logonSwitches(p));
    QMdiSubWindow *frame = m.mdiMain->subWindowList().value(0);
    QVERIFY(frame);
    frame->showMaximized();
    const QString status = m.stsMain->PanelText(2);
    QStringList seen;
    const auto layout = [&] {
        QStringList parts;
        for (QMdiSubWindow *sub : m.mdiMain->subWindowList())
            if (sub->isVisible())
                parts << QStringLiteral("%1:%2").arg(sub->windowTitle()).arg(int(sub->windowState()));
        return parts.join(QLatin1Char(','));
    };
    const QString before = layout();
    // Behind the error and the logon dialog shown again, and after Cancel,
    // the work area is as it was.
    TfrmLogon::SetExecHook([&](TfrmLogon &) -> int {
        seen << layout();
        return QDialog::Rejected;
    });
    QStringList wrong = logonSwitches(p, "tst_wrong");
    wrong[1] = "/PS=" + p.password + "x";
    m.LogonFromCommandLine(wrong);
    QCOMPARE(m_presenter->messages.size(), 1);
    QCOMPARE(seen, QStringList{before});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(layout(), before);
    QVERIFY(frame->isMaximized());
    QCOMPARE(m.mdiMain->activeSubWindow(), frame);
    QCOMPARE(m.stsMain->PanelText(2), status);
}

void TestMainConnections::everyMenuCommandActsOrSaysSo()
{
    KX_REQUIRE_DB();
    RegisterSqlWindowWindows(); // the program's windows, as at start-up
    TfrmMain &m = *m_main;
    showActive(m);
    m.LogonFromCommandLine(logonSwitches(kxtest::dbParams()));
    QVERIFY(m.CurrentForm());
    int dialogs = 0;
    TkxModalRunnerScope runner([&dialogs](QDialog &) {
        ++dialogs;
        return int(QDialog::Rejected);
    });
    // The commands that act on the connection, the text or the windows
    // themselves are left to their own tests.
    const QStringList ownTests{QStringLiteral("ファイル(&F)"), QStringLiteral("編集(&E)"),
                               QStringLiteral("ウィンドウ(&W)"), QStringLiteral("オブジェクトリスト(&O)")};
    QList<QAction *> commands;
    std::function<void(QMenu *)> collect = [&](QMenu *menu) {
        for (QAction *a : menu->actions()) {
            if (a->menu())
                collect(a->menu());
            else if (!a->isSeparator() && !a->isCheckable() && a->isEnabled())
                commands << a;
        }
    };
    for (QAction *top : m.menuBar()->actions())
        if (top->menu() && !ownTests.contains(top->text()))
            collect(top->menu());
    QVERIFY(commands.size() > 20);
    const auto visibleTopLevels = [] {
        QList<QWidget *> shown;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                shown << w;
        return shown;
    };
    for (QAction *a : commands) {
        const qsizetype windows = m.mdiMain->subWindowList().size();
        const QList<QWidget *> topLevels = visibleTopLevels();
        const int dialogsBefore = dialogs;
        const qsizetype messagesBefore = m_presenter->messages.size();
        m.SetStatusText(QString());
        a->trigger();
        const QString said = m.stsMain->PanelText(2);
        QList<QWidget *> newTopLevels;
        for (QWidget *w : visibleTopLevels())
            if (!topLevels.contains(w))
                newTopLevels << w;
        // A window that cannot open here tells why (the templates' folder of
        // a test program holds no template file).
        const bool opened = m.mdiMain->subWindowList().size() > windows || dialogs > dialogsBefore
                            || !newTopLevels.isEmpty() || m_presenter->messages.size() > messagesBefore;
        const bool saidMissing = said.endsWith(QStringLiteral(" のウィンドウはまだありません。"));
        // Either the window opens or the status line says it does not exist yet, never both.
        QVERIFY2(opened != saidMissing, qPrintable(a->objectName() + QStringLiteral(": ") + said));
        QVERIFY2(!said.contains(QLatin1Char('&')), qPrintable(said));
        for (QMdiSubWindow *sub : m.mdiMain->subWindowList().mid(windows))
            sub->close();
        for (QWidget *w : std::as_const(newTopLevels))
            w->close();
    }
    // The caption names the window without its access key and dots.
    m.actToolOption->trigger();
    QCOMPARE(m.stsMain->PanelText(2), QStringLiteral("オプション のウィンドウはまだありません。"));
}

void TestMainConnections::doubleClickWithoutWindowSaysSo()
{
    KX_REQUIRE_DB();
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
    m.LogonFromCommandLine(logonSwitches(kxtest::dbParams(), QStringLiteral("tst_mainclick")));
    TfrmObject *form = m.CurrentForm();
    QVERIFY(form);
    QSet<int> said;
    for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row) {
        const int code = kxtest::objectList(form)->ImageIndex(row);
        if (code == otTable)
            continue;
        kxtest::objectList(form)->clearSelection();
        kxtest::objectList(form)->setItemSelected(row, true);
        m.SetStatusText(QString());
        emit kxtest::objectList(form)->doubleClicked(kxtest::objectList(form)->model()->index(row, 0));
        QCOMPARE(m.stsMain->PanelText(2),
                 QStringLiteral("%1 の定義ウィンドウはまだありません。").arg(GetObjectTypeName(code)));
        said << code;
    }
    QCOMPARE(said, (QSet<int>{otView, otFunction, otProcedure, otSequence, otMaterializedView, otRule, otType,
                              otAggregate}));
}

QTEST_MAIN(TestMainConnections)
#include "tst_mainconnections.moc"

void TestMainConnections::manualCommitBeginsTheNextTransaction_data()
{
    QTest::addColumn<bool>("commit");
    QTest::addColumn<bool>("failing"); // a deferred key check fails at COMMIT
    QTest::addColumn<bool>("kept");    // the row is there for other sessions afterwards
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
    kxtest::execAsSuper(
        QStringLiteral("SET client_min_messages = warning; DROP SCHEMA IF EXISTS tst_mainconnections CASCADE; "
                       "CREATE SCHEMA tst_mainconnections AUTHORIZATION %1; SET ROLE %1; "
                       "CREATE TABLE tst_mainconnections.t (id int PRIMARY KEY, parent int REFERENCES "
                       "tst_mainconnections.t DEFERRABLE INITIALLY DEFERRED); RESET ROLE;")
            .arg(p.user));
    const bool autoCommit = AppOption.UpdateToCommit;
    const auto restore = qScopeGuard([autoCommit] { AppOption.UpdateToCommit = autoCommit; });
    AppOption.UpdateToCommit = false;
    TfrmMain &m = *m_main;
    showActive(m);
    m.LogonFromCommandLine(logonSwitches(p));
    TfrmObject *form = m.CurrentForm();
    QVERIFY(form);
    TkxSession &session = form->Session();
    QVERIFY(session.dbsMain->InTransaction());
    session.ExecuteSQL(failing ? QStringLiteral("INSERT INTO tst_mainconnections.t VALUES (1, 2)")
                               : QStringLiteral("INSERT INTO tst_mainconnections.t VALUES (1, NULL)"));

    (commit ? m.actDBCommit : m.actDBRollback)->trigger();

    QCOMPARE(m_presenter->messages.size(), failing ? 1 : 0);
    if (!failing)
        QCOMPARE(m.stsMain->PanelText(2),
                 QStringLiteral("現行データベース [ %1 @ %2 ] のトランザクションを %3 しました。")
                     .arg(p.user, p.database, commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")));
    QVERIFY(session.dbsMain->InTransaction());
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM tst_mainconnections.t")),
             kept ? QStringLiteral("1") : QStringLiteral("0"));
}
