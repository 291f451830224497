// The connection window against the test cluster: logon, default schema,
// binding of windows, the shared SQL helpers, keep-alive, closing, failures.
#include "browsertestwindow.h"
#include "connectionwindowparts.h"

#include "browser/connectioncombo.h"
#include "browser/frmobject.h"
#include "browser/frmschemaselect.h"
#include "browser/kxforms.h"
#include "browser/kxmessages.h"
#include "browser/objectopener.h"
#include "support/connectionwait.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/kxregistry.h"
#include "core/kxsession.h"
#include "platform/rtl/modaldialog.h"
#include "core/quoting.h"
#include "core/sessionqueries.h"
#include "support/logonwindow.h"
#include "support/heldsession.h"
#include "support/schemaselectanswer.h"
#include "support/kxtestsupport.h"
#include "support/sessionsql.h"
#include "support/windowfixture.h"
#include "support/windowscalar.h"
#include "support/windowwait.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QToolButton>
#include <QTreeWidget>

#include <optional>
#include <QTcpServer>
#include <QToolButton>
#include <QtTest>

namespace {
// The first column of a list as the windows read it, on the window's session.
QStringList column(TfrmObject *form, const QString &sql)
{
    // Reading on the window's own session means that its search path and temporary tables count,
    // which schemaList() relies on.
    return kxtest::column(form->Session(), sql);
}

QString schemaListSQL(TfrmObject *form, bool objList)
{
    // With objList true the list includes schemas such as pg_toast and pg_temp, with false it
    // leaves them out; schemaList() checks both forms.
    return KxSchemaListSQL(form->Session().DBVer(), form->Session().IsAdvancedServer(), objList);
}

// A definition window bound to the connection of its owner.
class BoundForm : public TkxForm
{
    Q_OBJECT
public:
    // The owner decides the connection: a connection window is taken itself, another bound window
    // passes on its own connection, and the main window stands for the current one.
    // windowsBindToTheirConnection() checks the three cases.
    BoundForm(QWidget *owner, const QString &caption) : TkxForm(owner)
    {
        setWindowTitle(caption);
        CreateTaskButton();
        ShowWindow();
    }
    // Compiles nothing: it clears the modified mark and reports Stored through the callback before
    // it returns.
    void StartCompile(const TkxCompileEnd &end) override
    {
        SetModified(false);
        end(TkxCompileResult::Stored);
    }
    // Counts the notices, so that closeReleasesEverything() can check that closing another
    // connection sends exactly one.
    void DBChange() override { ++dbChanges; }
    int dbChanges = 0;
};

// A null password stands for the test cluster's own, while any other value, even an empty one, is
// used as given. Exceptions of the logon pass through to the caller. The window comes back through
// listRead(), and tests look at its object list without a wait of their own.
TfrmObject *logon(const QString &schema, const QString &password = QString())
{
    const kxtest::DbParams p = kxtest::dbParams();
    return kxtest::listRead(kxtest::LogonWindow(p.host, QString::number(p.port), p.database, schema, p.user,
                                              password.isNull() ? p.password : password, clYellow));
}

using kxtest::scalar;
} // namespace

// Checks connection windows against a real server, from logon to close. A test creates its private
// settings first, then a BrowserTestWindow, then logs on, because the connection window enters
// itself in the main window's registry, selector and tab bar. Locals are destroyed in reverse
// order, so windows left open go while the private settings, to which a closing connection window
// writes its layout, still exist.
class TestFrmObject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverVersion_data();
    void serverVersion();
    void logonRegistersTheConnection();
    void defaultSchema_data();
    void defaultSchema();
    void windowsBindToTheirConnection();
    void sameIdentityTwice();
    void scriptSplitting_data();
    void scriptSplitting();
    void helpers();
    void schemaList();
    void keepAlive();
    void keepAliveFailureIsShownOnce();
    void closeReleasesEverything();
    void closeAsksOwnedWindows();
    void closeDuringAWaitFollowsIt();
    void closeLeavesAnotherWindowsStatementToEnd();
    void windowClosedWhileRowsStreamDropsThemWithoutAWait_data();
    void windowClosedWhileRowsStreamDropsThemWithoutAWait();
    void closeWhileTheTreeIsReadLeavesItsAnswer();
    void failedLogonLeavesNothing();
    void timeoutIsReportedOnce();
    void openObjectDispatch();
    void listFollowsTheTree();
    void treeRebuildQueuesBehindAnotherStatement();
    void refreshReadsTheTreeKeepingWhatItShows();
    void configuredSchemasAskedBehindAnotherStatement();
    void listEscapedSaysItWasStopped();
    void clickOnAnyColumnSelectsTheObject();
    void closingTheWindowClosesItsFrame();
    void lostConnectionSaysWhatToDo();
    void formCarriesTheControlNames();
};

void TestFrmObject::initTestCase()
{
    KX_REQUIRE_DB();
    // The names are chosen for their edge cases. One schema has a blank, capitals and a double
    // quote in its name, and pgdata_tst_frmobject begins with "pg" but not with "pg_", so a filter
    // on system schemas must keep it. b_table is created before a_table, so a sorted list cannot
    // come from creation order by chance.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_frmobject CASCADE; DROP SCHEMA IF EXISTS \"Tst Frm\"\"Object\" CASCADE;"
        "DROP SCHEMA IF EXISTS pgdata_tst_frmobject CASCADE;"
        "CREATE SCHEMA tst_frmobject; CREATE SCHEMA \"Tst Frm\"\"Object\"; CREATE SCHEMA pgdata_tst_frmobject;"
        "GRANT ALL ON SCHEMA tst_frmobject, \"Tst Frm\"\"Object\" TO %1;"
        "CREATE TABLE tst_frmobject.b_table (id integer); CREATE TABLE tst_frmobject.a_table (id integer);"
        "COMMENT ON TABLE tst_frmobject.a_table IS 'first table';"
        "CREATE TABLE tst_frmobject.script_log (step text);"
        "GRANT ALL ON tst_frmobject.script_log TO %1;"
        // Waits at a test's gate, deaf to a cancel: only the gate ends it. A
        // cancel taken shows in the session's application name.
        "CREATE FUNCTION tst_frmobject.stubborn(gate text) RETURNS int LANGUAGE plpgsql AS $$"
        " BEGIN LOOP BEGIN EXECUTE 'SELECT 1 WHERE ' || gate; RETURN 1;"
        " EXCEPTION WHEN query_canceled THEN"
        " PERFORM set_config('application_name', 'tst_frmobject cancel taken', false); END; END LOOP; END $$;")
                              .arg(kxtest::dbParams().user));
}

void TestFrmObject::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_frmobject CASCADE;"
                                           "DROP SCHEMA IF EXISTS \"Tst Frm\"\"Object\" CASCADE;"
                                           "DROP SCHEMA IF EXISTS pgdata_tst_frmobject CASCADE;"));
}

void TestFrmObject::serverVersion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // Major, minor and patch are packed as two decimal digits each after the major: 9.6.24 gives 9
    // * 10000 + 6 * 100 + 24 = 90624.
    QTest::newRow("patch") << "PostgreSQL 9.6.24 on x86_64-pc-linux-gnu, compiled by gcc" << 90624;
    // A missing patch counts as 0, so 16.2 gives 16 * 10000 + 2 * 100 = 160200. This differs from
    // PostgreSQL's own server_version_num, which is 160002 for that release.
    QTest::newRow("two parts") << "PostgreSQL 16.2 on x86_64-pc-linux-gnu" << 160200;
    QTest::newRow("comma") << "PostgreSQL 15.5, compiled by Visual C++" << 150500;
    // The number ends at the first letter: of 17beta1 just 17 counts, and minor and patch are 0.
    QTest::newRow("beta") << "PostgreSQL 17beta1 on x86_64" << 170000;
    QTest::newRow("rc") << "PostgreSQL 16rc1 on x86_64" << 160000;
    // The version comes from the first number, not from the one in the parentheses.
    QTest::newRow("edb") << "PostgreSQL 16.2 (EnterpriseDB Advanced Server 16.2.0) on x86_64" << 160200;
    QTest::newRow("four parts cut") << "PostgreSQL 9.6.24.1 on x" << 90624;
    // The end of the text ends the version just as a blank or a comma does.
    QTest::newRow("no end") << "PostgreSQL 14.1" << 140100;
}

void TestFrmObject::serverVersion()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(TkxSession::ParseServerVersion(text), expected);
}

void TestFrmObject::logonRegistersTheConnection()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TfrmObject *form = logon(QStringLiteral("tst_frmobject"));
    const kxtest::DbParams p = kxtest::dbParams();
    // For user u, database db, host h and port 5432 the identity reads "u @ db/h:5432". The window
    // title, the selector entry and the lookup by GetDBForm() below are all compared with it.
    const QString identity = QStringLiteral("%1 @ %2/%3:%4").arg(p.user, p.database, p.host).arg(p.port);
    QCOMPARE(form->IdentityText(), identity);
    QCOMPARE(form->windowTitle(), QStringLiteral("オブジェクトリスト - ") + identity);
    QCOMPARE(form->Session().DBVer(), TkxSession::ParseServerVersion(scalar(form, QStringLiteral("SELECT version()"))));
    QVERIFY(form->Session().DBVer() >= 150000);
    // SPID() is the process number of the session's backend. Later tests use it to find the
    // session in pg_stat_activity from a second connection.
    QCOMPARE(QString::number(form->Session().SPID()), scalar(form, QStringLiteral("SELECT pg_backend_pid()")));
    // The registry answers 0 for a window without a session, so a real session number has to start
    // at 1.
    QVERIFY(form->SessionID() >= 1 && form->SessionID() < 0x7FFFFFFF);
    QVERIFY(form->Session().IsLinuxServer());
    QVERIFY(!form->Session().IsAdvancedServer());
    QCOMPARE(scalar(form, QStringLiteral("SELECT current_schema()")), QStringLiteral("tst_frmobject"));
    QCOMPARE(scalar(form, QStringLiteral("SELECT current_setting('application_name')")),
             QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QCOMPARE(main.manager->GetBackgroundColor(form->SessionID()), clYellow);
    QCOMPARE(main.manager->GetSessionID(form->FormID()), form->SessionID());
    QCOMPARE(main.selector->count(), 1);
    QCOMPARE(main.selector->itemText(0), identity);
    QCOMPARE(CurrentForm(), form);
    QCOMPARE(GetDBForm(identity), form);
    const int tab = TaskTabIndex(form->FormID(), true);
    QVERIFY(tab >= 0);
    QCOMPARE(main.tabs->tabToolTip(tab), form->windowTitle());
    // The tab shows just the first ten characters of the identity and an ellipsis; the full window
    // title is in its tool tip.
    QCOMPARE(main.tabs->tabText(tab), TaskTabCaption(identity.left(10) + QChar(0x2026)));
    QVERIFY(main.selectorChanges > 0);
    QVERIFY(main.defMessages > 0);
    // The logon asks for the work space exactly once, and with no window excluded.
    QCOMPARE(main.workSpaceExcluded, QList<TfrmObject *>{nullptr});
    QCOMPARE(kxtest::objectTree(form)->topLevelItemCount(), 1);
    QCOMPARE(kxtest::objectTree(form)->topLevelItem(0)->text(0), p.database);
    // The tree has the database as its single root and the schemas right below it, each with its
    // object kinds as children, TABLE first.
    QTreeWidgetItem *schemaNode = nullptr;
    for (int i = 0; i < kxtest::objectTree(form)->topLevelItem(0)->childCount(); ++i) {
        if (kxtest::objectTree(form)->topLevelItem(0)->child(i)->text(0) == QLatin1String("tst_frmobject"))
            schemaNode = kxtest::objectTree(form)->topLevelItem(0)->child(i);
    }
    QVERIFY(schemaNode);
    QVERIFY(schemaNode->childCount() > 0);
    QCOMPARE(schemaNode->child(0)->text(0), QStringLiteral("TABLE"));
    QCOMPARE(GetItemIndexHasSessionID(main.selector, form->SessionID()), 0);
    // A session number that the selector does not hold gives -1, not the current entry.
    QCOMPARE(GetItemIndexHasSessionID(main.selector, form->SessionID() + 1), -1);

    // Activation adapts the main window's tool bars to the server.
    main.show();
    // The second window takes the activation first. Activating a frame that is already active
    // changes nothing, so going back to the connection window would otherwise cause no update.
    auto *other = new BoundForm(&main, QStringLiteral("other"));
    main.mdi->setActiveSubWindow(other->SubWindow());
    // Cleared after the switch to the other window, so the 1 below counts just the return to the
    // connection window.
    main.toolUpdates = 0;
    main.mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(form->parentWidget()));
    QCOMPARE(main.toolUpdates, 1);
    QVERIFY(main.tools.NewMView && main.tools.NewAgrg && main.tools.NewProc);
    QVERIFY(!main.tools.NewPack && !main.tools.NewSynonym && !main.tools.AdminDBLink && !main.tools.AdminEventList);
    QCOMPARE(main.tools.NewObjWidth, 220 + 3 * 24);
    QCOMPARE(main.tools.AdminWidth, 169);
    QCOMPARE(main.tabs->currentIndex(), tab);
}

void TestFrmObject::defaultSchema_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("existing") << "tst_frmobject" << "tst_frmobject";
    QTest::newRow("hostile name kept exact") << "Tst Frm\"Object" << "Tst Frm\"Object";
    // An empty expectation: the first schema of the list, in the server's order.
    QTest::newRow("missing falls back to the first") << "no_such_schema" << "";
    QTest::newRow("case counts") << "TST_FRMOBJECT" << "";
    // Without a schema the session keeps the server's own default.
    QTest::newRow("empty keeps the server default") << "" << "public";
}

void TestFrmObject::defaultSchema()
{
    KX_REQUIRE_DB();
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    // An empty expectation marks the fallback rows, for which the expected name is taken from the
    // window below and then checked for being the first one.
    const bool ownSchema = !expected.isEmpty();
    // Other tests create and drop schemas meanwhile: the fallback is the first
    // schema of the list as it stood at the logon, between these two reads.
    const QString listed = QStringLiteral("SELECT string_agg(s, chr(1)) FROM (%1) q(s)")
                               .arg(KxSchemaListSQL(150000, false, true));
    // The names are joined with chr(1), so that a name with a blank or a comma in it comes back
    // whole from the split.
    const QStringList before = kxtest::superScalar(listed).split(QChar(1));
    TfrmObject *form = logon(typed);
    if (!ownSchema) {
        const QStringList after = column(form, schemaListSQL(form, true));
        expected = form->DefaultSchema();
        // The chosen schema may have been created after the first read or dropped before the
        // second, so a place in either list is enough.
        QVERIFY2(before.contains(expected) || after.contains(expected), qPrintable(expected));
        // No schema there all along comes before it.
        for (const QString &name : after) {
            // A name absent from the first list may be newer than the logon, and so says nothing
            // about the choice made then.
            if (!before.contains(name))
                continue;
            // The server compares the two as type name, because its order counts here and a
            // comparison of QStrings could differ. The list is sorted, so the first name found in
            // both reads stands for those behind it.
            QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT %1::name <= %2::name")
                                             .arg(QuoteLiteral(expected), QuoteLiteral(name))),
                     QStringLiteral("t"));
            break;
        }
    }
    QCOMPARE(form->DefaultSchema(), expected);
    if (ownSchema) {
        // current_schema() names a schema only while it exists, so this stricter check is kept for
        // schemas that other tests leave alone.
        QCOMPARE(scalar(form, QStringLiteral("SELECT current_schema()")), expected);
    } else {
        // The first schema is another test's, which may drop it meanwhile:
        // the session's path still names it.
        QCOMPARE(scalar(form, QStringLiteral("SELECT CASE WHEN current_setting('search_path') = quote_ident(%1) "
                                             "THEN 'named' ELSE current_setting('search_path') END")
                                  .arg(QuoteLiteral(expected))),
                 QStringLiteral("named"));
    }
    QVERIFY(form->IdentityText().startsWith(kxtest::dbParams().user + QStringLiteral(" @ ")));
    QVERIFY(main.manager->HasConnection(form->SessionID()));
}

void TestFrmObject::windowsBindToTheirConnection()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TfrmObject *first = logon(QStringLiteral("tst_frmobject"));
    TfrmObject *second = logon(QStringLiteral("public"));
    // The newest logon becomes the current connection, which decides the owner of the window
    // created next.
    QCOMPARE(CurrentForm(), second);
    auto *ownedByMain = new BoundForm(&main, QStringLiteral("owned by main"));
    QCOMPARE(ownedByMain->OwnerForm(), second);

    auto *ownedByConnection = new BoundForm(first, QStringLiteral("owned by first"));
    QCOMPARE(ownedByConnection->OwnerForm(), first);
    QCOMPARE(main.manager->GetSessionID(ownedByConnection->FormID()), first->SessionID());

    // The owner here is an ordinary window, so the connection has to be found through that
    // window's own owner.
    auto *ownedByWindow = new BoundForm(ownedByConnection, QStringLiteral("owned by window"));
    QCOMPARE(ownedByWindow->OwnerForm(), first);

    // Activating a window selects its connection and its tab.
    main.show();
    // This window belongs to the first connection while the second is current, so the activation
    // has to switch the selector.
    main.mdi->setActiveSubWindow(ownedByWindow->SubWindow());
    QCOMPARE(CurrentForm(), first);
    QCOMPARE(main.tabs->currentIndex(), TaskTabIndex(ownedByWindow->FormID(), false));

    // A tool window that switches its connection rebinds in the registry.
    ownedByMain->SetOwnerForm(first);
    // With the new owner set, this call brings the display along; afterwards the registry and the
    // current form both point to the first connection.
    ownedByMain->SwitchConnectionDisplay();
    QCOMPARE(main.manager->GetSessionID(ownedByMain->FormID()), first->SessionID());
    QCOMPARE(CurrentForm(), first);
}

// Two logons with the same identity give two selector entries with the same text. A window's entry
// can then be found by its session number, but not by its caption.
void TestFrmObject::sameIdentityTwice()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    main.show();
    TfrmObject *first = logon(QStringLiteral("tst_frmobject"));
    TfrmObject *second = logon(QStringLiteral("tst_frmobject"));
    QCOMPARE(first->IdentityText(), second->IdentityText());
    auto *window = new BoundForm(second, QStringLiteral("second's window"));
    // Created last so that it is the active window. Activating the second connection's window
    // below is then a real change.
    auto *other = new BoundForm(first, QStringLiteral("first's window"));
    Q_UNUSED(other);
    main.mdi->setActiveSubWindow(window->SubWindow());
    // Entry 1 is the second logon; a search by text would have stopped at entry 0.
    QCOMPARE(main.selector->currentIndex(), 1);
}

void TestFrmObject::scriptSplitting_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("ignoreError");
    QTest::addColumn<bool>("raises");
    QTest::addColumn<QString>("steps");
    const QString ins = QStringLiteral("INSERT INTO tst_frmobject.script_log VALUES ('%1')");
    // The end of the script closes the last block, so "b" runs although no semicolon line follows
    // it.
    QTest::newRow("last block without semicolon line")
        << QStringList{ins.arg("a"), ";", ins.arg("b")} << false << false << "a,b";
    // Blocks without any text are skipped rather than sent as empty statements, so nothing raises.
    QTest::newRow("only separators and blanks") << QStringList{";", "", "  ", " ; ", ";"} << false << false << "";
    QTest::newRow("blanks around the semicolon end a block")
        << QStringList{ins.arg("a"), " ; ", ins.arg("b"), "\t;\t"} << false << false << "a,b";
    // Only a line that holds nothing but a semicolon and blanks ends a block. Here the three lines
    // stay together, form invalid SQL and raise.
    QTest::newRow("semicolon with text does not end a block")
        << QStringList{"INSERT INTO tst_frmobject.script_log", ";x", "VALUES ('a')"} << false << true << "";
    // The statement before the error keeps its effect, and the one after it does not run.
    QTest::newRow("first error stops") << QStringList{ins.arg("a"), ";", "SELECT no_such_column", ";", ins.arg("c")}
                                       << false << true << "a";
    // The same script with errors ignored goes on after the failed block, so "c" is logged and
    // nothing is raised.
    QTest::newRow("errors ignored") << QStringList{ins.arg("a"), ";", "SELECT no_such_column", ";", ins.arg("c")}
                                    << true << false << "a,c";
    // The empty line in the middle belongs to the statement and does not split it.
    QTest::newRow("statement over lines")
        << QStringList{"INSERT INTO tst_frmobject.script_log", "", "VALUES ('m')", ";"} << false << false << "m";
    // The result of a SELECT must be closed before the next block can use the same query.
    QTest::newRow("select runs and closes") << QStringList{"SELECT 1", ";", ins.arg("s")} << false << false << "s";
}

void TestFrmObject::scriptSplitting()
{
    KX_REQUIRE_DB();
    QFETCH(QStringList, script);
    QFETCH(bool, ignoreError);
    QFETCH(bool, raises);
    QFETCH(QString, steps);
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TfrmObject *form = logon(QStringLiteral("tst_frmobject"));
    // The rows of data share one log table, so each run starts by emptying it.
    kxtest::executeSQL(form->Session(), QStringLiteral("DELETE FROM tst_frmobject.script_log"));
    bool raised = false;
    try {
        kxtest::executeSQL(form->Session(), script, ignoreError);
    } catch (const Exception &) {
        raised = true;
    }
    QCOMPARE(raised, raises);
    // string_agg() over no rows is null; coalesce() turns that into the empty text the table of
    // cases expects.
    QCOMPARE(scalar(form, QStringLiteral("SELECT coalesce(string_agg(step, ',' ORDER BY step), '') "
                                         "FROM tst_frmobject.script_log")),
             steps);
}

void TestFrmObject::helpers()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TfrmObject *form = logon(QStringLiteral("tst_frmobject"));

    kxtest::executeSQL(form->Session(), QStringLiteral("DELETE FROM tst_frmobject.script_log"));
    // The values are bound, not pasted into the text: the quote needs no escaping, and ":B" as a
    // value is not taken for a placeholder. The stored result is x':B.
    kxtest::executeSQL(form->Session(), QStringLiteral("INSERT INTO tst_frmobject.script_log VALUES (:A || :B)"),
                     {QStringLiteral("x'"), QStringLiteral(":B")});
    QCOMPARE(scalar(form, QStringLiteral("SELECT step FROM tst_frmobject.script_log")), QStringLiteral("x':B"));
    std::unique_ptr<TkxQuery> query = kxtest::openSQL(form->Session(), QStringLiteral("SELECT relname FROM pg_class WHERE relname = :N"),
                                    {QStringLiteral("a_table")});
    // The query comes back already standing on its first row, so the field is read without a move.
    QCOMPARE(query->Fields(0).AsString(), QStringLiteral("a_table"));
    query->Close();

    QVERIFY(column(form, TkxSession::UserListSQL()).contains(kxtest::dbParams().user));

    QStringList tables;
    kxtest::getObject(form->Session(), tables, QStringLiteral("tst_frmobject"), QStringLiteral("TABLE"));
    QCOMPARE(tables, (QStringList{"a_table", "b_table", "script_log"}));
    // The same list goes in again, still holding the three tables. A kind with nothing to list has
    // to empty it, not leave the old names.
    kxtest::getObject(form->Session(), tables, QStringLiteral("tst_frmobject"), QStringLiteral("DATABASE"));
    QVERIFY(tables.isEmpty());

    // The limit itself counts as new: a server of exactly that version takes the first text, and a
    // limit one higher takes the second.
    QCOMPARE(form->Session().VerStr(form->Session().DBVer(), "new", "old"), QStringLiteral("new"));
    QCOMPARE(form->Session().VerStr(form->Session().DBVer() + 1, "new", "old"), QStringLiteral("old"));

    // A failing statement leaves the helper query closed and usable.
    QVERIFY_THROWS_EXCEPTION(Exception, kxtest::executeSQL(form->Session(), QStringLiteral("SELECT * FROM no_such_table")));
    QCOMPARE(scalar(form, QStringLiteral("SELECT 7")), QStringLiteral("7"));
    // The same backend number shows that the failure did not cost the session its connection.
    QCOMPARE(scalar(form, QStringLiteral("SELECT pg_backend_pid()")).toInt(), form->Session().SPID());
}

void TestFrmObject::schemaList()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TfrmObject *form = logon(QStringLiteral("tst_frmobject"));
    // A temporary table makes a pg_temp_n and a pg_toast_temp_n schema.
    kxtest::executeSQL(form->Session(), QStringLiteral("CREATE TEMPORARY TABLE tst_frmobject_temp (t text)"));
    const QStringList tree = column(form, schemaListSQL(form, true));
    // Each name must come exactly once. The numbered temporary schemas are represented by the
    // plain pg_temp and pg_toast_temp, and the check after the loop makes sure that no pg_temp_
    // name with a number is listed too.
    for (const char *name : {"information_schema", "pg_catalog", "pg_temp", "pg_toast", "pg_toast_temp",
                             "public", "tst_frmobject", "pgdata_tst_frmobject"})
        QVERIFY2(tree.count(QString::fromLatin1(name)) == 1, name);
    QVERIFY(std::none_of(tree.cbegin(), tree.cend(), [](const QString &s) { return s.startsWith("pg_temp_"); }));

    // The shorter list still has pg_catalog, so it does not simply drop each name that starts with
    // "pg_".
    const QStringList pick = column(form, schemaListSQL(form, false));
    QVERIFY(pick.contains(QStringLiteral("pg_catalog")));
    QVERIFY(pick.contains(QStringLiteral("pgdata_tst_frmobject")));
    QVERIFY(!pick.contains(QStringLiteral("pg_toast")));
    QVERIFY(!pick.contains(QStringLiteral("pg_temp")));
}

void TestFrmObject::keepAlive()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    // The interval is read at the logon, and 0 leaves the timer of that session off.
    AppOption.KeepAliveInterval = 0;
    TfrmObject *idle = logon(QStringLiteral("tst_frmobject"));
    QVERIFY(!idle->Session().KeepAliveTimer().isActive());

    AppOption.KeepAliveInterval = 1;
    TfrmObject *form = logon(QStringLiteral("tst_frmobject"));
    // The timer already runs and keeps the one second, 1000 ms, that it got at the logon. The
    // option matters again at the next tick.
    AppOption.KeepAliveInterval = 0;
    QVERIFY(form->Session().KeepAliveTimer().isActive());
    QCOMPARE(form->Session().KeepAliveTimer().interval(), 1000);
    const QString lastQuery = QStringLiteral("SELECT query FROM pg_stat_activity WHERE pid = %1").arg(form->Session().SPID());
    // Another statement first (a slow logon may already have seen a tick);
    // the tick follows it.
    form->Session().Connection()->ExecSQL(QStringLiteral("SELECT 2"));
    // pg_stat_activity keeps the last statement of an idle session, so the ping can be seen from a
    // second connection. Its trailing blank tells it from a plain "SELECT 1".
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(lastQuery), QStringLiteral("SELECT 1 "), 30000);
    // The option read at the tick: 0 stops the timer.
    form->Session().KeepAliveTick();
    QVERIFY(!form->Session().KeepAliveTimer().isActive());

    // The tick waits for no statement of another window: its ping follows it.
    QTRY_VERIFY_WITH_TIMEOUT(!form->Session().KeepAlivePending(), 30000);
    QLineEdit other;
    other.show();
    {
        kxtest::HeldSession held(*form->Session().Connection());
        form->Session().KeepAliveTick();
        // The gate is still closed after the tick, so the tick returned without waiting for the
        // statement that holds the session.
        QVERIFY(held.gate.closed());
        QVERIFY(kxtest::TypingArrives(&other));
        held.gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
    }
    // The held statement had replaced the earlier ping as the session's last query, so finding the
    // ping text again means that a new one was sent.
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(lastQuery), QStringLiteral("SELECT 1 "), 30000);
}

// A session that answers but fails every statement opened a new error box at
// every tick, inside the previous box's event loop.
void TestFrmObject::keepAliveFailureIsShownOnce()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    AppOption.KeepAliveInterval = 1;
    TfrmObject *form = logon(QStringLiteral("tst_frmobject"));
    struct Presenter : TkxScriptedPresenter
    {
        TfrmObject *form = nullptr;
        QList<bool> tickingWhileShown;
        int showMessage(TkxMessageRequest &request) override
        {
            // The timer's state is recorded while the box is up, because it runs again afterwards
            // and the difference could not be seen then.
            tickingWhileShown << form->Session().KeepAliveTimer().isActive();
            // Another tick while the box is up adds no second box.
            form->Session().KeepAliveTick();
            return TkxScriptedPresenter::showMessage(request);
        }
    } presenter;
    presenter.form = form;
    TkxPresenterScope scope(&presenter);
    // A failed statement inside a transaction block makes the server refuse whatever follows until
    // the block is rolled back. The connection stays alive, so each ping gets an error as its
    // answer.
    kxtest::executeSQL(form->Session(), QStringLiteral("BEGIN"));
    QVERIFY_THROWS_EXCEPTION(Exception, kxtest::executeSQL(form->Session(), QStringLiteral("SELECT 1/0")));
    // The pings are answered from the event loop.
    const auto answered = [&] { return !form->Session().KeepAlivePending(); };
    for (int i = 0; i < 3; ++i)
        form->Session().KeepAliveTick();
    // Both parts are awaited: the message alone could be there while a ping is still out that
    // might add a second one.
    QTRY_VERIFY_WITH_TIMEOUT(presenter.messages.size() == 1 && answered(), 30000);
    AppOption.KeepAliveInterval = 0;
    QCOMPARE(presenter.messages.size(), 1);
    // The timer stands still while the box is shown, and the next check finds it running again
    // once the box has been answered.
    QCOMPARE(presenter.tickingWhileShown, QList<bool>{false});
    QVERIFY(form->Session().KeepAliveTimer().isActive());

    // After a tick that succeeds, the same failure is told again.
    AppOption.KeepAliveInterval = 1;
    kxtest::executeSQL(form->Session(), QStringLiteral("ROLLBACK"));
    form->Session().KeepAliveTick();
    // The good answer has to be in before the session is broken again. It is what lets the next
    // failure be reported as a new one.
    QTRY_VERIFY_WITH_TIMEOUT(answered(), 30000);
    kxtest::executeSQL(form->Session(), QStringLiteral("BEGIN"));
    QVERIFY_THROWS_EXCEPTION(Exception, kxtest::executeSQL(form->Session(), QStringLiteral("SELECT 1/0")));
    form->Session().KeepAliveTick();
    QTRY_COMPARE_WITH_TIMEOUT(presenter.messages.size(), 2, 30000);
    AppOption.KeepAliveInterval = 0;
    kxtest::executeSQL(form->Session(), QStringLiteral("ROLLBACK"));
}

void TestFrmObject::closeReleasesEverything()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TfrmObject *stays = logon(QStringLiteral("public"));
    auto *watcher = new BoundForm(stays, QStringLiteral("watcher"));
    QPointer<TfrmObject> form = logon(QStringLiteral("tst_frmobject"));
    QPointer<BoundForm> owned = new BoundForm(form, QStringLiteral("owned"));
    // Both numbers are read now, since the window that knows them is gone after the close.
    const int pid = form->Session().SPID();
    const int mysid = form->SessionID();
    const int changesBefore = watcher->dbChanges;
    QVERIFY(qobject_cast<QMdiSubWindow *>(form->parentWidget())->close());
    // Closing just schedules the deletion. Sending the deferred deletes here carries it out at
    // once, so the checks below see the final state.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(form.isNull());
    QVERIFY(owned.isNull());
    QVERIFY(!main.manager->HasConnection(mysid));
    QCOMPARE(main.selector->count(), 1);
    QCOMPARE(CurrentForm(), stays);
    // A window of another connection hears of the closed one exactly once.
    QCOMPARE(watcher->dbChanges, changesBefore + 1);
    QCOMPARE(main.tabs->count(), 2); // stays and its watcher
    // The backend ends in its own time after the disconnect, so its absence is polled for rather
    // than checked once.
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid)),
                              QStringLiteral("0"), 30000);

    // The last window's layout and display mode are kept.
    auto *staysFrame = qobject_cast<QMdiSubWindow *>(stays->parentWidget());
    // An unusual size, so that the numbers read back from the settings cannot be defaults.
    staysFrame->resize(613, 411);
    QComboBox *display = kxtest::part<QComboBox>(stays, "cmbTree");
    display->setCurrentIndex(1);
    // A combo box emits activated() for a choice of the user and not for setCurrentIndex(), so the
    // test emits it itself.
    emit display->activated(1);
    QVERIFY(staysFrame->close());
    QCOMPARE(main.selector->count(), 0);
    QCOMPARE(main.selector->currentIndex(), -1);
    QCOMPARE(main.manager->WindowCount(), 0);
    TkxRegistry registry;
    QVERIFY(registry.OpenKey(RegistryRoot + QStringLiteral("\\GUI\\OBJECT"), false));
    // The default of -1 tells a missing entry from a stored 0.
    QCOMPARE(registry.GetInteger(QStringLiteral("WindowState"), -1), 0);
    QCOMPARE(registry.GetInteger(QStringLiteral("Width"), 0), 613);
    QCOMPARE(registry.GetInteger(QStringLiteral("Height"), 0), 411);
    QVERIFY(registry.GetInteger(QStringLiteral("TreeWidth"), 0) >= 30);
    registry.CloseKey();
    // The display mode is kept under the database name, apart from the layout, which is shared by
    // connection windows.
    QVERIFY(registry.OpenKey(RegistryRoot + QStringLiteral("\\OBJECTTREE\\") + kxtest::dbParams().database, false));
    QCOMPARE(registry.GetInteger(QStringLiteral("Disp"), 0), 1);
    registry.CloseKey();

    // The next connection window opens with them.
    TfrmObject *again = logon(QStringLiteral("public"));
    QCOMPARE(kxtest::part<QComboBox>(again, "cmbTree")->currentIndex(), 1);
    QCOMPARE(again->parentWidget()->size(), QSize(613, 411));
}

// Closing a connection window asks about the modified windows it owns before anything is torn
// down, and a single refusal keeps them all.
void TestFrmObject::closeAsksOwnedWindows()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    QPointer<TfrmObject> form = logon(QStringLiteral("tst_frmobject"));
    QPointer<BoundForm> owned = new BoundForm(form, QStringLiteral("modified"));
    owned->SetModified(true);
    auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
    presenter.answer(IDCANCEL);
    // After Cancel both windows and the selector entry must still be there; a close that had begun
    // to release things could not be taken back.
    QVERIFY(!sub->close());
    QVERIFY(form && owned);
    QCOMPARE(main.selector->count(), 1);
    // No gives up the changes, so this second close goes through. The two attempts make up the two
    // messages counted at the end.
    presenter.answer(IDNO);
    QVERIFY(sub->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(form.isNull() && owned.isNull());
    QCOMPARE(presenter.messages.size(), 2);
}

// Closed while a statement of its session is awaited (the user is free in
// other windows meanwhile): the statement is cancelled and the window, with
// the windows it owns and its session, goes once the wait has unwound.
void TestFrmObject::closeDuringAWaitFollowsIt()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    QPointer<TfrmObject> form = logon(QStringLiteral("tst_frmobject"));
    QPointer<BoundForm> owned = new BoundForm(form, QStringLiteral("waits"));
    // The connection is watched on its own, because it must outlast the call that is waiting
    // inside it.
    QPointer<TkxConnection> connection = form->Session().Connection();
    kxtest::ServerGate gate;
    // The callback runs from inside the wait of ExecSQLScalar(), once the statement has reached
    // the gate.
    const auto poll = kxtest::whenWaitedAt(gate, [&] {
        qobject_cast<QMdiSubWindow *>(form->parentWidget())->close();
        // A deferred delete sent from within the wait is the dangerous moment: carried out here,
        // it would destroy the connection under the call that still uses it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    try {
        connection->ExecSQLScalar(QStringLiteral("SELECT 1 WHERE ") + gate.condition());
        QFAIL("the close cancels the statement");
    } catch (const EkxDBError &e) {
        // 57014 is PostgreSQL's code for a cancelled query, so the wait ended through the close
        // and not through another error.
        QCOMPARE(e.sqlState(), QStringLiteral("57014"));
    }
    // Right after the wait has unwound everything still exists; the deletion follows from the
    // event loop, which the next line runs.
    QVERIFY(owned && connection);
    QTRY_VERIFY(form.isNull() && owned.isNull());
    QCOMPARE(main.selector->count(), 0);
}

// Closed while another window's statement holds its session: the window
// goes at once without a local wait, other windows take typing, and the
// session ends (rolled back and disconnected) once that statement has ended
// well.
void TestFrmObject::closeLeavesAnotherWindowsStatementToEnd()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    // With manual commit the session has an open transaction, so the end of the session includes a
    // rollback that cannot run before the other statement is done.
    AppOption.UpdateToCommit = false;
    BrowserTestWindow main;
    QPointer<TfrmObject> form = logon(QStringLiteral("tst_frmobject"));
    const QString backend =
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(form->Session().SPID());
    // The session object outlives its window here, so it is watched through a pointer of its own.
    const QPointer<TkxSession> session = &form->Session();
    QLineEdit other;
    other.show();
    {
        kxtest::HeldSession held(*form->Session().Connection());
        // The close must meet a statement that is already running on the server, not one still on
        // its way.
        QTRY_VERIFY_WITH_TIMEOUT(held.gate.waitedAt(), 30000);
        QVERIFY(qobject_cast<QMdiSubWindow *>(form->parentWidget())->close());
        QVERIFY(held.gate.closed());
        QVERIFY(kxtest::TypingArrives(&other));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form.isNull());
        QCOMPARE(main.selector->count(), 0);
        // The window is gone but its backend is still there, kept by the statement at the gate.
        QCOMPARE(kxtest::superScalar(backend), QStringLiteral("1"));
        held.gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(backend), QStringLiteral("0"), 30000);
    // Once the backend has gone the session object has nothing left to wait for and must be
    // deleted too.
    QTRY_VERIFY_WITH_TIMEOUT(session.isNull(), 30000);
}

void TestFrmObject::windowClosedWhileRowsStreamDropsThemWithoutAWait_data()
{
    QTest::addColumn<bool>("inBlock");
    QTest::newRow("manual commit") << true;
    QTest::newRow("automatic commit") << false;
}

// A window closed while its query still streams rows: the rest is dropped
// without a local wait, though the statement stays at the server past its
// first rows (deaf to the cancel until the gate opens), and the session
// takes the next statement once it has ended. Inside the transaction block
// of manual commit the statement is not cancelled, which would abort the
// block, but read to its end.
void TestFrmObject::windowClosedWhileRowsStreamDropsThemWithoutAWait()
{
    KX_REQUIRE_DB();
    QFETCH(bool, inBlock);
    kxtest::TempSettings settings;
    // Manual commit puts the query inside a transaction block, and automatic commit runs it on its
    // own.
    AppOption.UpdateToCommit = !inBlock;
    BrowserTestWindow main;
    TfrmObject *form = logon(QStringLiteral("tst_frmobject"));
    TkxConnection &connection = *form->Session().Connection();
    kxtest::ServerGate gate;
    QPointer<BoundForm> window = new BoundForm(form, QStringLiteral("streams"));
    // The query is a child of the window, so deleting the window destroys it in the middle of its
    // rows.
    auto *query = new TkxQuery(window);
    query->setConnection(&connection);
    // Rows long enough that the server sends them (its buffer is 8 KB) before
    // it reaches the gate, and few enough for the sockets' buffers.
    query->setSQL(QStringLiteral("SELECT g, repeat('x', 800), CASE WHEN g > 100 THEN tst_frmobject.stubborn(%1) END"
                                 " FROM generate_series(1, 150) g")
                      .arg(QuoteLiteral(gate.condition())));
    // The first 100 rows hold about 100 * 800 = 80,000 characters, ten times the server's buffer.
    // Rows therefore arrive while row 101 waits in the function.
    query->Open();
    QVERIFY(!query->Eof());
    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
    // A local wait on the session opens the gate, so the test fails instead of hanging.
    const auto poll = kxtest::whenTrue([&connection] { return connection.Waiting(); }, [&gate] { gate.open(); });
    QVERIFY(window->FrameWidget()->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.isNull());
    // A gate that is still closed shows that the poll above did not have to open it, so the close
    // made no local wait.
    QVERIFY(gate.closed());
    QObject context;
    QVariant next;
    // This statement is queued behind the one being dropped. Its answer shows when the session is
    // usable again.
    connection.sendAsync(QStringLiteral("SELECT 2"), {}, &context, [&next](const TkxAsyncResult &r) {
        if (!r.error) {
            next = r.rows.value(0).value(0);
            return;
        }
        try {
            // The error is thrown again just to get at its text, so that a failure shows up in the
            // comparison below instead of as an empty value.
            std::rethrow_exception(r.error);
        } catch (const std::exception &e) {
            next = QStringLiteral("failed: ") + QString::fromUtf8(e.what());
        } catch (...) {
            next = QStringLiteral("failed");
        }
    });
    const QString cancelTaken = QStringLiteral("SELECT count(*) FROM pg_stat_activity"
                                               " WHERE application_name = 'tst_frmobject cancel taken'");
    QCOMPARE(connection.InTransactionAsAnswered(), inBlock);
    if (inBlock) {
        gate.open();
        QTRY_COMPARE_WITH_TIMEOUT(next.toString(), QStringLiteral("2"), 30000);
        // The function notes a cancel in the application name, so a count of 0 shows that none
        // reached it.
        QCOMPARE(kxtest::superScalar(cancelTaken), QStringLiteral("0"));
        // The block is still open, so the user's earlier work in it has not been lost with the
        // window.
        QVERIFY(connection.InTransaction());
        return;
    }
    // The drop's cancel request travels on its own: opened before it has
    // reached the server, the gate would let it land past the function's
    // guard.
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(cancelTaken), QStringLiteral("1"), 30000);
    gate.open();
    QTRY_COMPARE_WITH_TIMEOUT(next.toString(), QStringLiteral("2"), 30000);
}

void TestFrmObject::closeWhileTheTreeIsReadLeavesItsAnswer()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    AppOption.UpdateToCommit = false; // the close rolls back, reading what is out to its end
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    BrowserTestWindow main;
    QPointer<TfrmObject> form = logon(QStringLiteral("tst_frmobject"));
    auto *display = kxtest::part<QComboBox>(form, "cmbTree");
    display->setCurrentIndex(1);
    emit display->activated(1);
    // No event loop has run since the change of mode, so the tree's read is certain to be out when
    // the window closes.
    QVERIFY(kxtest::ConnectionWindowBusy(*form));
    // The window object still exists after close(), because its deletion is deferred. That is why
    // the next check may still use it.
    QVERIFY(qobject_cast<QMdiSubWindow *>(form->parentWidget())->close());
    // Nothing the window waited for reaches it once closed: before, the
    // tree's answer rebuilt the list of the closed window while it was
    // being deleted.
    QVERIFY(!kxtest::ConnectionWindowBusy(*form));
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), 30000);
    QCOMPARE(main.manager->WindowCount(), 0);
    // The abandoned read must not report an error either; a message would show its text here.
    QVERIFY2(presenter.messages.isEmpty(), qPrintable(presenter.messages.value(0).text));
}

void TestFrmObject::failedLogonLeavesNothing()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    bool raised = false;
    try {
        logon(QStringLiteral("public"), QStringLiteral("wrong password"));
    } catch (const EAbort &) {
        QFAIL("a wrong password is an error, not a silent abort");
    } catch (const Exception &e) {
        raised = true;
        // The error text is shown to the user, so it must not repeat the password that was typed.
        QVERIFY(!e.message().contains(QStringLiteral("wrong password")));
    }
    // Without this flag a logon that wrongly succeeded would slip past both handlers.
    QVERIFY(raised);
    QVERIFY(main.statusText.isEmpty()); // not left on "connecting"
    // The half-built window is removed by a deferred delete, which has to run before the frames
    // and tabs are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(main.mdi->subWindowList().size(), 0);
    QCOMPARE(main.selector->count(), 0);
    QCOMPARE(main.tabs->count(), 0);
    QCOMPARE(main.manager->ConnectionCount(), 0);
}

// A time-out is told to the user by the logon itself and then ends in a silent EAbort, so callers
// do not report it again. A refused password, as in failedLogonLeavesNothing(), arrives as an
// ordinary exception instead.
void TestFrmObject::timeoutIsReportedOnce()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // Accepted by the kernel, never answered: the logon waits for the time-out.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    silent.pauseAccepting();
    bool aborted = false;
    try {
        kxtest::LogonWindow(QStringLiteral("127.0.0.1"), QString::number(silent.serverPort()), QStringLiteral("db"),
                          QStringLiteral("public"), QStringLiteral("u"), QStringLiteral("p"), clWhite);
    } catch (const EAbort &) {
        aborted = true;
    }
    QVERIFY(aborted);
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages.first().text, QStringLiteral("タイムアウト時間が過ぎました。"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(main.mdi->subWindowList().size(), 0);
    QCOMPARE(main.tabs->count(), 0);
}

void TestFrmObject::openObjectDispatch()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TfrmObject *form = logon(QStringLiteral("tst_frmobject"));

    main.statusText.clear();
    // No window is registered for this kind yet, so nothing opens: the call returns null, writes a
    // status text and hands the focus to the tool bar.
    QCOMPARE(form->OpenObject(45, QStringLiteral("tst_frmobject"), QStringLiteral("a_table"), omDefine), nullptr);
    QVERIFY(!main.statusText.isEmpty());
    QVERIFY(main.toolBarFocus > 0);

    QList<TObjectWindowArgs> seen;
    // The factory keeps references to locals of this test, so it has to be taken out again before
    // they go, as the last line does.
    RegisterObjectWindow(TObjectWindowKind::Table, [&](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        if (args.ObjectName == QLatin1String("open"))
            Abort(); // the window found itself open
        seen.append(args);
        return new BoundForm(ConnectionWidget(owner), args.ObjectName);
    });
    QWidget *window = form->OpenObject(73, QStringLiteral("sales"), QStringLiteral("sales.sales_2024"), omData, false, 100);
    QVERIFY(window);
    // The name handed on is the part before the dot, "sales" of "sales.sales_2024", and the 100
    // passed above does not come through as DefTopRecord.
    QCOMPARE(seen.last().ObjectName, QStringLiteral("sales"));
    QCOMPARE(seen.last().DefTopRecord, 0);
    QCOMPARE(seen.last().OpenMode, int(omData));
    QCOMPARE(qobject_cast<TkxForm *>(window)->OwnerForm(), form);

    form->actNewExecute(45);
    // A new object has no name yet and is placed in the window's default schema.
    QCOMPARE(seen.last().ObjectName, QString());
    QCOMPARE(seen.last().Schema, QStringLiteral("tst_frmobject"));

    // The factory's Abort() must not escape from OpenObject(); the caller just gets null.
    QCOMPARE(form->OpenObject(45, QStringLiteral("s"), QStringLiteral("open"), omDefine), nullptr);

    main.statusText.clear();
    // Unlike the first call of this test, this one also leaves the status line empty.
    QCOMPARE(form->OpenObject(54, QStringLiteral("s"), QStringLiteral("pkg"), omDefine), nullptr);
    QVERIFY(main.statusText.isEmpty());
    RegisterObjectWindow(TObjectWindowKind::Table, {});
}

namespace {
// The names come in row order, so a position in this list is also a row number;
// clickOnAnyColumnSelectsTheObject() depends on that.
QStringList listed(TfrmObject *form)
{
    QStringList names;
    for (int i = 0; i < kxtest::objectList(form)->ItemCount(); ++i)
        names << kxtest::objectList(form)->Caption(i);
    return names;
}

// Looks just at the direct children of the root and gives null for an empty tree or an unknown
// schema. Callers look a node up anew after each rebuild instead of keeping the pointer.
QTreeWidgetItem *schemaNode(TfrmObject *form, const QString &schema)
{
    QTreeWidgetItem *root = kxtest::objectTree(form)->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->text(0) == schema)
            return root->child(i);
    return nullptr;
}

// A connection window on tst_frmobject, its tree in schema-first order, with
// private settings, a scripted presenter and another window's line edit.
struct SchemaTreeWindow
{
    SchemaTreeWindow()
    {
        // The old value is already saved in sort, since members are initialised before this body
        // runs. The order has to be set before the logon, which builds the tree.
        AppOption.TreeSort = 0;
        form = logon(QStringLiteral("tst_frmobject"));
        other.show();
    }
    ~SchemaTreeWindow() { AppOption.TreeSort = sort; }

    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope{&presenter};
    const int sort = AppOption.TreeSort;
    // The main window's MDI area holds this window, so it is not deleted here.
    TfrmObject *form = nullptr;
    QLineEdit other;
};
} // namespace

void TestFrmObject::listFollowsTheTree()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TfrmObject *form = logon(QStringLiteral("tst_frmobject"));
    // The window opens with the objects of the schema its tree selects.
    QCOMPARE(kxtest::objectTree(form)->SelectedText(), QStringLiteral("tst_frmobject"));
    QVERIFY(listed(form).contains(QStringLiteral("a_table")));

    // The user picks pg_catalog; a new display mode rebuilds the tree around
    // the login schema, and the list follows it.
    kxtest::objectTree(form)->setCurrentItem(schemaNode(form, QStringLiteral("pg_catalog")));
    // The list is read after the selection has changed, so its new rows are awaited.
    QTRY_VERIFY(listed(form).contains(QStringLiteral("pg_class")));
    kxtest::part<QComboBox>(form, "cmbTree")->setCurrentIndex(1);
    // Setting the index alone is no user action, so the handler is called directly.
    form->cmbTreeChange();
    QVERIFY(kxtest::waitLoaded(form));
    QCOMPARE(kxtest::objectTree(form)->SelectedText(), QStringLiteral("tst_frmobject"));
    // In this display mode the schema selected before is no longer in the tree, so the selection
    // cannot simply be kept.
    QVERIFY(!schemaNode(form, QStringLiteral("pg_catalog")));
    QVERIFY(listed(form).contains(QStringLiteral("a_table")));
    QVERIFY(!listed(form).contains(QStringLiteral("pg_class")));

    // So does a change of the tree order.
    kxtest::objectTree(form)->setCurrentItem(schemaNode(form, QStringLiteral("tst_frmobject"))->child(0));
    // The selection has to settle on the object kind before the next rebuild, which is to start
    // from a node below a schema.
    QTRY_COMPARE(kxtest::objectTree(form)->SelectedText(), QStringLiteral("TABLE"));
    kxtest::part<QComboBox>(form, "cmbTree")->setCurrentIndex(0);
    form->cmbTreeChange();
    QVERIFY(kxtest::waitLoaded(form));
    kxtest::objectTree(form)->setCurrentItem(schemaNode(form, QStringLiteral("pg_catalog")));
    QTRY_VERIFY(listed(form).contains(QStringLiteral("pg_class")));
    // The guard copies the old value when it is created, so the option is restored even if a check
    // ends the test early.
    const auto restore = qScopeGuard([level0 = AppOption.ShowLevel0] { AppOption.ShowLevel0 = level0; });
    AppOption.ShowLevel0 = false; // the database node then lists nothing
    kxtest::part<QToolButton>(form, "btnTree2")->setChecked(true);
    form->btnTreeClick();
    QVERIFY(kxtest::waitLoaded(form));
    // Level 0 is the database node. With ShowLevel0 off it lists nothing, so rows left over from
    // pg_catalog would show.
    QCOMPARE(kxtest::objectTree(form)->SelectedLevel(), 0);
    QCOMPARE(kxtest::objectList(form)->ItemCount(), 0);
}

// The tree's schema list waits for no statement of another window; Escape
// leaves the tree as it was, without a message.
void TestFrmObject::treeRebuildQueuesBehindAnotherStatement()
{
    KX_REQUIRE_DB();
    SchemaTreeWindow w;
    TfrmObject *form = w.form;
    // Created after the window has read its tree, so finding this schema proves that the tree was
    // read again.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_frmobject_late; CREATE SCHEMA tst_frmobject_late"));
    const auto drop = qScopeGuard([] { kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_frmobject_late")); });
    const QString late = QStringLiteral("tst_frmobject_late");
    kxtest::CheckLoadBehindHeldSession(
        *form->Session().Connection(), [&] { form->btnTreeClick(); },
        [&] { return kxtest::ConnectionWindowBusy(*form); }, form, {&w.other},
        [&] {
            // State after Escape: the new schema is still unknown, and the old nodes were not
            // cleared in advance.
            QVERIFY(!schemaNode(form, late));
            QVERIFY(schemaNode(form, QStringLiteral("tst_frmobject")));
            QCOMPARE(w.presenter.messages.size(), 0);
        },
        [&] {
            // State after a completed read: the new schema is there, and the login schema is
            // selected with its objects listed.
            QVERIFY(schemaNode(form, late));
            QCOMPARE(kxtest::objectTree(form)->SelectedText(), QStringLiteral("tst_frmobject"));
            QVERIFY(listed(form).contains(QStringLiteral("a_table")));
        });
}

// A refresh reads the tree again: a schema created meanwhile appears, the
// nodes opened and the one selected stay so while they exist; a selected
// node that went gives way to the login schema, and the list follows.
void TestFrmObject::refreshReadsTheTreeKeepingWhatItShows()
{
    KX_REQUIRE_DB();
    SchemaTreeWindow w;
    TfrmObject *form = w.form;
    TObjectTreeView *tree = kxtest::objectTree(form);
    const QString added = QStringLiteral("tst_frmobject_added");
    // Used before the test to clear what an interrupted run left, in the middle to take the schema
    // away, and at the end.
    const auto drop = [] { kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_frmobject_added CASCADE")); };
    const auto dropAtEnd = qScopeGuard(drop);
    drop();
    // Sends the window its reload message and waits for the reads to finish; the result is false
    // when waitLoaded() gives no window back.
    const auto refresh = [form] {
        SendKxMessage(form, WM_RELOADOBJECT);
        return kxtest::waitLoaded(form) != nullptr;
    };
    // The parent is included because each schema may have a TABLE node, and the caption alone
    // would not tell which one is selected.
    const auto selected = [tree] { return tree->SelectedParentText() + QLatin1Char('/') + tree->SelectedText(); };

    // This node is opened but not selected, so the test can tell kept expansion from kept
    // selection.
    schemaNode(form, QStringLiteral("pg_catalog"))->setExpanded(true);
    tree->setCurrentItem(schemaNode(form, QStringLiteral("tst_frmobject"))->child(0));
    QTRY_COMPARE(selected(), QStringLiteral("tst_frmobject/TABLE"));
    QTRY_VERIFY(listed(form).contains(QStringLiteral("b_table")));
    kxtest::execAsSuper(QStringLiteral("CREATE SCHEMA tst_frmobject_added; CREATE TABLE tst_frmobject_added.added_t (a int);"
                                       "GRANT USAGE ON SCHEMA tst_frmobject_added TO %1")
                            .arg(kxtest::dbParams().user));
    QVERIFY(refresh());
    QVERIFY(schemaNode(form, added));
    QVERIFY(schemaNode(form, QStringLiteral("pg_catalog"))->isExpanded());
    QCOMPARE(selected(), QStringLiteral("tst_frmobject/TABLE"));
    QVERIFY(listed(form).contains(QStringLiteral("b_table")));

    tree->setCurrentItem(schemaNode(form, added)->child(0));
    QTRY_VERIFY(listed(form).contains(QStringLiteral("added_t")));
    // The schema goes while one of its own nodes is selected, so the refresh finds neither the
    // node nor its parent.
    drop();
    QVERIFY(refresh());
    QVERIFY(!schemaNode(form, added));
    QVERIFY(schemaNode(form, QStringLiteral("pg_catalog"))->isExpanded());
    // The selection moved to the schema level, where the parent is the database node.
    QCOMPARE(selected(), form->Session().Database() + QStringLiteral("/tst_frmobject"));
    QVERIFY(listed(form).contains(QStringLiteral("a_table")));
    QVERIFY(!listed(form).contains(QStringLiteral("added_t")));
    QCOMPARE(w.presenter.messages.size(), 0);
}

// The display mode "設定" reads the schemas for its dialog without a local
// wait; Escape keeps the mode as it was, without the dialog.
void TestFrmObject::configuredSchemasAskedBehindAnotherStatement()
{
    KX_REQUIRE_DB();
    SchemaTreeWindow w;
    TfrmObject *form = w.form;
    QComboBox *display = kxtest::part<QComboBox>(form, "cmbTree");
    const int before = display->currentIndex();
    // The test needs a starting mode other than the one it switches to, or a restored index would
    // prove nothing.
    QVERIFY(before != 2);
    int asked = 0;
    // Stands in for showing the dialog: it counts the call and answers with one schema chosen.
    TkxModalRunnerScope runner([&](QDialog &d) {
        ++asked;
        return kxtest::AnswerSchemaSelection(d, QStringLiteral("tst_frmobject"));
    });
    kxtest::CheckLoadBehindHeldSession(
        *form->Session().Connection(),
        [&] {
            // The combo box already shows the new mode while the schemas are being read, so giving
            // up has to set it back.
            display->setCurrentIndex(2);
            form->cmbTreeChange();
        },
        [&] { return kxtest::ConnectionWindowBusy(*form); }, form, {&w.other},
        [&] {
            // The dialog needs the schema list, so a stopped read must end before it is asked for.
            QCOMPARE(asked, 0);
            QCOMPARE(display->currentIndex(), before);
            QCOMPARE(w.presenter.messages.size(), 0);
        },
        [&] {
            QCOMPARE(asked, 1);
            QCOMPARE(display->currentIndex(), 2);
            // The tree is limited to the schema chosen in the dialog, so pg_catalog is gone.
            QVERIFY(schemaNode(form, QStringLiteral("tst_frmobject")));
            QVERIFY(!schemaNode(form, QStringLiteral("pg_catalog")));
        });
}

// Escape while the list's statements wait leaves the list without rows, and
// the status line says the read was stopped rather than counting no objects.
void TestFrmObject::listEscapedSaysItWasStopped()
{
    KX_REQUIRE_DB();
    SchemaTreeWindow w;
    TfrmObject *form = w.form;
    kxtest::CheckLoadBehindHeldSession(
        *form->Session().Connection(), [&] { form->ShowObject(false); },
        [&] { return kxtest::ConnectionWindowBusy(*form); }, form, {&w.other},
        [&] {
            QCOMPARE(kxtest::objectList(form)->ItemCount(), 0);
            // An empty list alone would look like a schema without objects, so the exact status
            // text is checked too.
            QCOMPARE(w.main.statusText, QStringLiteral("オブジェクト一覧の読み込みを中断しました。"));
            QCOMPARE(w.presenter.messages.size(), 0);
        },
        [&] { QVERIFY(listed(form).contains(QStringLiteral("a_table"))); });
}

void TestFrmObject::clickOnAnyColumnSelectsTheObject()
{
    // Without row selection only the caption is painted selected, but a click
    // on another column still selects the object for the commands and a drag.
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    const auto restore = qScopeGuard([on = AppOption.RowSelect] { AppOption.RowSelect = on; });
    AppOption.RowSelect = false;
    TfrmObject *form = logon(QStringLiteral("tst_frmobject"));
    // A row that was not found gives -1, which the next check refuses before it is used as an
    // index.
    const int row = int(listed(form).indexOf(QStringLiteral("a_table")));
    QVERIFY(row >= 0);
    main.resize(1000, 700);
    main.show();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    TObjectListView *list = kxtest::objectList(form);
    QVERIFY(list->ColumnCount() > 1);
    // The click goes where the cell is once the list has been laid out.
    const auto cellShown = [&] {
        // Column 1 is the one next to the caption, so the click lands outside the part that is
        // painted as selected.
        const QRect r = list->visualRect(list->Items()->index(row, 1));
        return !r.isEmpty() && list->viewport()->rect().contains(r.center()) && list->Caption(row) == QLatin1String("a_table");
    };
    QTRY_VERIFY_WITH_TIMEOUT(cellShown(), 30000);
    // The position is worked out again after the wait, since the layout may have moved the cell in
    // the meantime.
    const QPoint cell = list->visualRect(list->Items()->index(row, 1)).center();
    // visualRect() uses viewport coordinates, so the click goes to the viewport and not to the
    // list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell);
    QCOMPARE(list->SelectedRows(), QList<int>{row});
    QCOMPARE(list->SelCount(), 1);
}

void TestFrmObject::closingTheWindowClosesItsFrame()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    QPointer<TfrmObject> form = logon(QStringLiteral("tst_frmobject"));
    // The way the disconnect command closes it: the window, not its frame.
    QVERIFY(form->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(form.isNull());
    QCOMPARE(main.mdi->subWindowList().size(), 0);
    QCOMPARE(main.selector->count(), 0);
}

void TestFrmObject::lostConnectionSaysWhatToDo()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    QPointer<TfrmObject> form = logon(QStringLiteral("tst_frmobject"));
    const int mysid = form->SessionID();
    // The backend is ended from a second connection, so the window's session learns of it no
    // sooner than its next use.
    kxtest::superScalar(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(form->Session().SPID()));
    QString message;
    // The first statement may still be answered with the server's own notice of the termination.
    // The message of the last failure is kept, by which time the connection is known to be lost.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            kxtest::executeSQL(form->Session(), QStringLiteral("SELECT 1"));
        } catch (const Exception &e) {
            message = e.message();
        }
    }
    // The text tells the user to close the window and log on again, and the next check makes sure
    // that it does not speak of reconnecting.
    QVERIFY2(message.contains(QStringLiteral("ウィンドウを閉じて、もう一度ログオンしてください。")), qPrintable(message));
    QVERIFY(!message.contains(QStringLiteral("再接続")));
    // What it says can be done.
    QVERIFY(qobject_cast<QMdiSubWindow *>(form->parentWidget())->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(form.isNull());
    QVERIFY(!main.manager->HasConnection(mysid));
}

// The window is built from its form: every control under its design name,
// the tree-order buttons exclusive, the find box editable.
void TestFrmObject::formCarriesTheControlNames()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TfrmObject *form = logon(QStringLiteral("tst_frmobject"));
    for (const char *name : {"spl1", "pnlTree", "lstTree", "btnTree1", "btnTree2", "btnLevel0", "btnLevel1",
                             "cmbTree", "lstObject", "pnlListHeader", "pnlFind", "cmbFind", "btnWhere", "btnGrep"})
        QVERIFY2(form->findChild<QWidget *>(QLatin1String(name)), name);
    QCOMPARE(kxtest::part<QToolButton>(form, "btnTree1")->objectName(), QStringLiteral("btnTree1"));
    QCOMPARE(kxtest::objectList(form)->objectName(), QStringLiteral("lstObject"));
    // With autoExclusive on both, pressing one tree-order button releases the other, so exactly
    // one order is chosen.
    QVERIFY(kxtest::part<QToolButton>(form, "btnTree1")->autoExclusive()
            && kxtest::part<QToolButton>(form, "btnTree2")->autoExclusive());
    QVERIFY(kxtest::part<QComboBox>(form, "cmbFind")->isEditable());
    // Three display modes; the last, index 2, is the one that opens the schema dialog in
    // configuredSchemasAskedBehindAnotherStatement().
    QCOMPARE(kxtest::part<QComboBox>(form, "cmbTree")->count(), 3);
    QCOMPARE(kxtest::part<QComboBox>(form, "cmbTree")->itemText(2), QStringLiteral("設定"));
}

QTEST_MAIN(TestFrmObject)
#include "tst_frmobject.moc"
