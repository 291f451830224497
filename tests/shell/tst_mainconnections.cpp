// The main window with real connections: the command-line logon, the
// connection selector and the commands it enables, the window lookup, the
// status line, and closing the program with its connection windows.
#include "shell/frmlogon.h"
#include "shell/frmmain.h"
#include "shell/kxtaskbar.h"

#include "support/kxtestsupport.h"

#include "browser/frmobject.h"
#include "browser/kxconnectionmanager.h"
#include "controls/kxstatusbar.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxregistry.h"
#include "core/startup.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolButton>
#include <QtTest>

namespace {

QStringList logonSwitches(const kxtest::DbParams &p, const QString &schema = QStringLiteral("public"))
{
    return {"/u=" + p.user, "/PS=" + p.password, "/D=" + p.database, "/H=" + p.host,
            "/P=" + QString::number(p.port), "/S=" + schema};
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
    m.LogonFromCommandLine(logonSwitches(p));
    QCOMPARE(m_presenter->messages.size(), 0);
    QCOMPARE(m.cmbDBName->count(), 1);
    TfrmObject *form = m.CurrentForm();
    QVERIFY(form);
    QVERIFY(form->DBVer >= 100000);
    QVERIFY(m.GetDBForm(m.cmbDBName->currentText()) == form);
    QVERIFY(!m.GetDBForm(m.cmbDBName->currentText() + "x"));
    // A server of version 10 or later on plain PostgreSQL.
    for (QAction *a : {m.actDBCommit, m.actDBLogoff, m.actViewSQL, m.actAdminUser, m.actAdminDustBox})
        QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    QVERIFY(!m.actAdminDBLink->isEnabled());
    QVERIFY(!m.actAdminEventList->isEnabled());
    QVERIFY(m.btnNewType->isEnabled());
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

QTEST_MAIN(TestMainConnections)
#include "tst_mainconnections.moc"
