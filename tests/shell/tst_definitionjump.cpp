// The definition jump on the test cluster: the name marked in an SQL memo
// opens one window per object of that name, compared exactly as stored, in
// the default schema or the one written before the first dot; which kinds
// the lookup covers on which server.
#include "browser/definitionjump.h"
#include "browser/frmobject.h"
#include "browser/objectopener.h"
#include "controls/kxmemo.h"
#include "core/catalogquery.h"
#include "support/connectionwait.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "platform/db/kxconnection.h"
#include "editor/editorscreenstrings.h"
#include "shell/frmlogon.h"
#include "shell/frmmain.h"
#include "support/child.h"
#include "support/logonwait.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"
#include "support/twinmodal.h"

#include <QAction>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QtTest>

using kxtest::child;

namespace {

// The same list drives registration in initTestCase() and removal in cleanupTestCase(), so a kind
// added here is recorded and later withdrawn as well.
const TObjectWindowKind kAllKinds[] = {
    TObjectWindowKind::Table,     TObjectWindowKind::Index,      TObjectWindowKind::View,
    TObjectWindowKind::Source,    TObjectWindowKind::Trigger,    TObjectWindowKind::Sequence,
    TObjectWindowKind::Synonym,   TObjectWindowKind::MView,      TObjectWindowKind::Constraint,
    TObjectWindowKind::Rule,      TObjectWindowKind::Aggregate,
};

// The table, its check constraint, the trigger and the function are all named emp, so one bare
// name has four matches in tst_dj. The sequence emp sits in the second schema because a sequence
// shares its namespace with tables. The table "b.c" has a dot of its own, which shows at which dot
// a selection is split. The function must be created before the triggers that execute it.
const char *const kFixture = R"(
CREATE SCHEMA tst_dj;
CREATE SCHEMA "tst_dj other";
CREATE SCHEMA "tst_dj My";
CREATE TABLE tst_dj.emp (id integer CONSTRAINT emp CHECK (id > 0));
CREATE FUNCTION tst_dj.emp() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';
CREATE TRIGGER emp BEFORE INSERT ON tst_dj.emp FOR EACH ROW EXECUTE FUNCTION tst_dj.emp();
CREATE VIEW tst_dj.v AS SELECT id FROM tst_dj.emp;
CREATE TRIGGER "on view" INSTEAD OF INSERT ON tst_dj.v FOR EACH ROW EXECUTE FUNCTION tst_dj.emp();
CREATE SEQUENCE "tst_dj other".emp;
CREATE TABLE "tst_dj other"."b.c" (x integer);
CREATE TABLE tst_dj."Mixed Case" (x integer);
CREATE INDEX "Idx ""1"" 索引" ON tst_dj."Mixed Case" (x);
CREATE TABLE tst_dj."q""x" (x integer);
CREATE TABLE tst_dj."表名" (x integer);
CREATE TABLE tst_dj."select" (x integer);
CREATE TYPE "tst_dj My"."T 1" AS ENUM ('a');
)";

using kxtest::logonSwitches;

} // namespace

// The opened windows are never built: the registered factories write each request into m_opened,
// and the tests compare those lines. Qt Test runs init() and cleanup() around every data row, so
// each row starts with a new main window and memo.
class tst_DefinitionJump : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void lookupCoversTheServersKinds_data();
    void lookupCoversTheServersKinds();
    void selectionOpensEveryMatch_data();
    void selectionOpensEveryMatch();
    void commandJumpsFromTheFocusedMemo();
    void lookupQueuesBehindAnotherStatement();

private:
    // The selection marked in the memo, jumped from through the command.
    void jump(const QString &selection)
    {
        // The whole text becomes the selection, so blanks at either end reach the lookup too; the
        // rows "emp " and " emp" depend on that.
        m_memo->Lines()->SetText(selection);
        m_memo->SelectAll();
        m_memo->setFocus();
        // The command works from the focused memo, and focus can arrive a few events after
        // setFocus(), so triggering at once could find no memo.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_memo));
        // A disabled QAction ignores trigger(), so the actions are brought up to date with the new
        // focus and selection first.
        m_main->UpdateEditActions();
        child<QAction>(*m_main, "actEditOpen")->trigger();
        // With no connection window there is no lookup to wait for. Otherwise the lookup is still
        // running when trigger() returns, and m_opened may be read only after this wait.
        if (TfrmObject *form = m_main->CurrentForm())
            QVERIFY(kxtest::waitLoaded(form));
    }

    std::unique_ptr<kxtest::TempSettings> m_home;
    std::unique_ptr<TfrmMain> m_main;
    std::unique_ptr<QWidget> m_host;
    // Owned by m_host as its child widget, so it is valid only between init() and the reset of
    // m_host in cleanup().
    TkxMemo *m_memo = nullptr;
    TkxScriptedPresenter m_presenter;
    std::unique_ptr<TkxPresenterScope> m_scope;
    // What each opened window was asked for, one line per window.
    QStringList m_opened;
};

void tst_DefinitionJump::initTestCase()
{
    // The temporary settings are in place before InitializeCore() and are released only after
    // FinalizeCore().
    m_home = std::make_unique<kxtest::TempSettings>();
    InitializeCore();
    if (kxtest::haveDatabase()) {
        // Schemas left by a run that broke off would make the CREATE SCHEMA statements fail.
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_dj, \"tst_dj other\", \"tst_dj My\" CASCADE"));
        kxtest::execAsSuper(QString::fromUtf8(kFixture));
    }
    for (TObjectWindowKind kind : kAllKinds)
        RegisterObjectWindow(kind, [this](IKxConnectionWindow *, const TObjectWindowArgs &a) -> QWidget * {
            // One line reads type|schema|name|table|oid|mode. An OID the server assigned differs
            // from run to run, so a positive one is written as the word oid, while others keep
            // their number, such as -1.
            m_opened << QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(a.ObjectType)
                            .arg(a.Schema, a.ObjectName, a.TableName)
                            .arg(a.OID > 0 ? QStringLiteral("oid") : QString::number(a.OID))
                            .arg(a.OpenMode);
            // No widget is created; the request just recorded is all the tests need.
            return nullptr;
        });
}

void tst_DefinitionJump::cleanupTestCase()
{
    // The factories capture this, so they are replaced by empty ones before the test object goes
    // away.
    for (TObjectWindowKind kind : kAllKinds)
        RegisterObjectWindow(kind, {});
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_dj, \"tst_dj other\", \"tst_dj My\" CASCADE"));
    FinalizeCore();
    m_home.reset();
}

void tst_DefinitionJump::init()
{
    m_scope = std::make_unique<TkxPresenterScope>(&m_presenter);
    // The command line switches are meant to suffice for the logon. If the dialog is asked for all
    // the same, the test fails at once instead of waiting for input.
    kxtest::SetDialogAnswer<TfrmLogon>([](TfrmLogon &) -> int {
        QTest::qFail("the logon dialog was shown", __FILE__, __LINE__);
        return QDialog::Rejected;
    });
    m_main = std::make_unique<TfrmMain>();
    m_host = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_host.get());
    m_memo = new TkxMemo(m_host.get());
    layout->addWidget(m_memo);
    ApplyControlOptions(m_memo);
    m_host->resize(600, 400);
    m_host->show();
    m_host->activateWindow();
    // Only a widget in the active window becomes QApplication::focusWidget(), which jump() waits
    // for.
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    m_opened.clear();
    // commandJumpsFromTheFocusedMemo() changes this global option, so it is set again for each
    // test. The expected lines of the other tests end in 0 for this mode.
    AppOption.OpenMode = omDefine;
}

void tst_DefinitionJump::cleanup()
{
    // The windows go first, while the dialog hook and the scripted presenter are still in place
    // for anything their destruction may ask.
    m_host.reset();
    m_main.reset();
    SetModalRunner({});
    m_scope.reset();
}

void tst_DefinitionJump::lookupCoversTheServersKinds_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QStringList>("kinds");
    // The order counts, since the test compares the kinds in the sequence in which the query names
    // them.
    const QStringList always{"TABLE", "VIEW", "INDEX", "FUNCTION", "TYPE", "TRIGGER", "SEQUENCE", "CONSTRAINT", "RULE"};
    // The version numbers sit on either side of a limit: 90299 is the last without materialized
    // views and 90300 the first with them, and 109999 and 110000 do the same for procedures.
    QTest::newRow("9.2") << 90299 << false << always;
    QTest::newRow("9.3") << 90300 << false << always + QStringList{"MATERIALIZED VIEW"};
    QTest::newRow("10") << 109999 << false << always + QStringList{"MATERIALIZED VIEW", "AGGREGATE"};
    QTest::newRow("11") << 110000 << false << always + QStringList{"MATERIALIZED VIEW", "AGGREGATE", "PROCEDURE"};
    // On an advanced server procedures are expected even at 90200, where a plain server has none
    // below 110000; materialized views and aggregates still depend on the version.
    QTest::newRow("advanced 9.2")
        << 90200 << true << always + QStringList{"PROCEDURE", "PACKAGE", "SYNONYM"};
    QTest::newRow("advanced 15") << 150000 << true
                                 << always + QStringList{"MATERIALIZED VIEW", "AGGREGATE", "PROCEDURE", "PACKAGE",
                                                         "SYNONYM"};
}

void tst_DefinitionJump::lookupCoversTheServersKinds()
{
    QFETCH(int, version);
    QFETCH(bool, advanced);
    QFETCH(QStringList, kinds);
    const QString sql = BuildDefinitionLookupQuery(version, advanced);
    QStringList found;
    // Each branch of the query labels its rows with a literal, so 'MATERIALIZED VIEW' AS ObjTyp
    // adds MATERIALIZED VIEW to the list.
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("'([A-Z ]+)' AS ObjTyp")).globalMatch(sql))
        found << m.captured(1);
    QCOMPARE(found, kinds);
    // The names are parameters in every branch, the text one line.
    QCOMPARE(sql.count(QStringLiteral("= :OBJNM")), kinds.size());
    QVERIFY(!sql.contains(QLatin1Char('\n')));
    QVERIFY(!sql.contains(QLatin1Char('\r')));
}

void tst_DefinitionJump::selectionOpensEveryMatch_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QStringList>("opened"); // type|schema|name|table|oid|mode
    const QString dflt = QStringLiteral("tst_dj");
    const QString other = QStringLiteral("tst_dj other");
    // Builds a line in the format the factories record. The OID defaults to -1, as only the
    // function is opened by its OID, and the closing 0 is the mode set in init().
    auto row = [](int code, const QString &schema, const QString &name, const QString &table = QString(),
                  const QString &oid = QStringLiteral("-1")) {
        return QStringLiteral("%1|%2|%3|%4|%5|0").arg(code).arg(schema, name, table, oid);
    };
    // PostgreSQL also creates a row type called emp along with the table, yet no type window is
    // expected. The sequence emp is left out because a bare name is looked up in the default
    // schema only.
    QTest::newRow("every kind of the name")
        << "emp"
        << QStringList{row(otTable, dflt, "emp", "emp"), row(otFunction, dflt, "emp", QString(), "oid"),
                       row(otTrigger, dflt, "emp", "emp"), row(otConstraint, dflt, "emp", "emp")};
    QTest::newRow("trigger on a view") << "on view" << QStringList{row(otTrigger, dflt, "on view", "v")};
    QTest::newRow("schema before the dot") << "tst_dj other.emp" << QStringList{row(otSequence, other, "emp")};
    // The split at the first dot gives schema "tst_dj other" and name "b.c"; a split at the last
    // would look for c in a schema "tst_dj other.b".
    QTest::newRow("second dot in the name") << "tst_dj other.b.c" << QStringList{row(otTable, other, "b.c", "b.c")};
    QTest::newRow("mixed case, blank") << "Mixed Case" << QStringList{row(otTable, dflt, "Mixed Case", "Mixed Case")};
    QTest::newRow("quote in the name") << "q\"x" << QStringList{row(otTable, dflt, "q\"x", "q\"x")};
    QTest::newRow("japanese") << "表名" << QStringList{row(otTable, dflt, "表名", "表名")};
    QTest::newRow("reserved word") << "select" << QStringList{row(otTable, dflt, "select", "select")};
    QTest::newRow("index") << "Idx \"1\" 索引" << QStringList{row(otIndex, dflt, "Idx \"1\" 索引")};
    QTest::newRow("schema with a blank") << "tst_dj My.T 1" << QStringList{row(otType, "tst_dj My", "T 1")};
    // None of these match: case is not folded, quotes and blanks count as part of the name, and a
    // leading part such as Mixed is not enough.
    for (const char *none : {"EMP", "\"emp\"", "emp ", " emp", "tst_dj.EMP", "\"tst_dj\".emp", "Mixed", "nothing"})
        QTest::newRow(none) << QString::fromUtf8(none) << QStringList();
}

void tst_DefinitionJump::selectionOpensEveryMatch()
{
    KX_REQUIRE_DB();
    QFETCH(QString, selection);
    QFETCH(QStringList, opened);
    kxtest::LogonFromCommandLine(*m_main, logonSwitches(kxtest::dbParams(), QStringLiteral("tst_dj")));
    QVERIFY(m_main->CurrentForm());
    jump(selection);
    // The server returns the branches in no promised order.
    m_opened.sort();
    opened.sort();
    QCOMPARE(m_opened, opened);
    // This holds for the rows without a match too: finding nothing is silent.
    QCOMPARE(m_presenter.messages.size(), 0);
}

void tst_DefinitionJump::commandJumpsFromTheFocusedMemo()
{
    KX_REQUIRE_DB();
    // Without a connection the command does nothing.
    jump(QStringLiteral("emp"));
    QVERIFY(m_opened.isEmpty());

    kxtest::LogonFromCommandLine(*m_main, logonSwitches(kxtest::dbParams(), QStringLiteral("tst_dj")));
    TfrmObject *form = m_main->CurrentForm();
    QVERIFY(form);
    // The windows open on the page the options ask for; the selection is
    // only the marked part of the text.
    AppOption.OpenMode = omSource;
    m_memo->Lines()->SetText(QStringLiteral("select * from tst_dj other.b.c;"));
    // "select * from " is 14 characters long and "tst_dj other.b.c" is 16, so the closing
    // semicolon stays outside the selection. jump() would mark the whole text, so its steps are
    // repeated here by hand.
    m_memo->SetSelStart(14);
    m_memo->SetSelLength(16);
    QCOMPARE(m_memo->SelText(), QStringLiteral("tst_dj other.b.c"));
    m_memo->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_memo));
    m_main->UpdateEditActions();
    QVERIFY(child<QAction>(*m_main, "actEditOpen")->isEnabled());
    child<QAction>(*m_main, "actEditOpen")->trigger();
    QVERIFY(kxtest::waitLoaded(form));
    QCOMPARE(m_opened, QStringList{QStringLiteral("%1|tst_dj other|b.c|b.c|-1|%2").arg(otTable).arg(int(omSource))});

    // A default schema that reads as NULL finds nothing; a failing lookup
    // (the other server's catalogs) ends the command without a message.
    m_opened.clear();
    const QString schema = form->Session().Connection()->Params().Values(QStringLiteral("MetaDefSchema"));
    form->Session().Connection()->Params().setValue(QStringLiteral("MetaDefSchema"), QString());
    OpenDefinitionsOfSelection(*form, QStringLiteral("emp"));
    // The schema is put back before the wait, so the lookup must have taken it during the call;
    // one that read it later would find the objects named emp and fail the check below.
    form->Session().Connection()->Params().setValue(QStringLiteral("MetaDefSchema"), schema);
    QVERIFY(kxtest::waitLoaded(form));
    QVERIFY(m_opened.isEmpty());
    form->Session().SetAdvancedServer(true);
    OpenDefinitionsOfSelection(*form, QStringLiteral("tst_dj.emp"));
    // Reset before the wait for the same reason. The name has four matches on this server, so an
    // empty m_opened shows that the lookup itself failed.
    form->Session().SetAdvancedServer(false);
    QVERIFY(kxtest::waitLoaded(form));
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(m_presenter.messages.size(), 0);
    // The connection is still usable afterwards.
    OpenDefinitionsOfSelection(*form, QStringLiteral("tst_dj.表名"));
    QVERIFY(kxtest::waitLoaded(form));
    QCOMPARE(m_opened.size(), 1);
}

// The lookup waits for no statement of another window on the session; Escape
// in the connection window ends it without a message and opens nothing.
void tst_DefinitionJump::lookupQueuesBehindAnotherStatement()
{
    KX_REQUIRE_DB();
    kxtest::LogonFromCommandLine(*m_main, logonSwitches(kxtest::dbParams(), QStringLiteral("tst_dj")));
    TfrmObject *form = m_main->CurrentForm();
    QVERIFY(form);
    QLineEdit other;
    other.show();
    kxtest::CheckLoadBehindHeldSession(
        *form->Session().Connection(),
        [&] {
            // Cleared with every start, so that the check for nothing opened and the check for
            // exactly one window each see only their own lookup.
            m_opened.clear();
            OpenDefinitionsOfSelection(*form, QStringLiteral("tst_dj.表名"));
        },
        [&] { return kxtest::ConnectionWindowBusy(*form); }, form, {&other}, [&] { QVERIFY(m_opened.isEmpty()); },
        [&] { QCOMPARE(m_opened, QStringList{QStringLiteral("%1|tst_dj|表名|表名|-1|0").arg(otTable)}); });
    QCOMPARE(m_presenter.messages.size(), 0);
}

QTEST_MAIN(tst_DefinitionJump)
#include "tst_definitionjump.moc"
