// Row-level security policy window: the statements it writes (restrictive
// policies stay restrictive, TO PUBLIC when the roles are taken away, blank
// expressions left out), the command buttons' hold on the expression memos,
// and round trips on the test cluster with role and policy names that need
// quoting: every policy read back from pg_policy the same after a recompile.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/objectscript.h"
#include "controls/frmddlexec.h"
#include "controls/frmddlpreview.h"
#include "controls/kxcombobox.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxradiobutton.h"
#include "controls/kxstredit.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/tooloptions.h"
#include "core/quoting.h"
#include "objects/frmpolicy.h"
#include "objects/objectswindows.h"
#include "objects/policystatements.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "support/child.h"
#include "support/compilewait.h"
#include "support/kxtestsupport.h"
#include "support/runasuser.h"
#include "support/savedoptions.h"
#include "support/windowscalar.h"

#include <QBuffer>
#include <QDialog>
#include <QPushButton>
#include <QGroupBox>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

namespace {

// The schema, table and role names hold spaces, capitals or embedded double quotes, so a statement
// that pastes one in unquoted fails on the server. The list views show these raw names, while SQL
// needs them passed through QuoteName or qualifiedName.
const QString Schema = QStringLiteral("tst_pol \"S\"");
const QString Table = QStringLiteral("Acc t");
const QString Reader = QStringLiteral("tst_pol Reader");
const QString QuotedRole = QStringLiteral("tst_pol \"q\" role");

QString qt()
{
    return kxtest::qualifiedName(Schema, Table);
}

// A policy as pg_policy holds it; empty when there is none.
QString policyRow(TfrmObject *conn, const QString &name)
{
    // concat_ws skips nulls, so a missing expression or comment leaves no gap: an INSERT policy
    // reads "a | true | role | (a <> 0)", with the WITH CHECK text directly after the role. Role
    // oid 0 stands for PUBLIC and has no name to cast to, hence the CASE. The regrole cast quotes
    // names where needed, so expected values must use QuoteName.
    return kxtest::scalar(
        conn,
        QStringLiteral("SELECT concat_ws(' | ', P.polcmd, P.polpermissive::text, "
                       "(SELECT string_agg(CASE WHEN r = 0 THEN 'PUBLIC' ELSE r::regrole::text END, ',' ORDER BY r) "
                       "   FROM unnest(P.polroles) AS r), "
                       "pg_get_expr(P.polqual, P.polrelid), pg_get_expr(P.polwithcheck, P.polrelid), "
                       "obj_description(P.oid, 'pg_policy')) "
                       "FROM pg_policy P JOIN pg_class C ON C.oid = P.polrelid "
                       "JOIN pg_namespace N ON N.oid = C.relnamespace "
                       "WHERE N.nspname = :S AND C.relname = :T AND P.polname = :P"),
        {Schema, Table, name});
}

using Session = kxtest::DefinitionSession;

// Row of the first item whose caption equals the given text exactly, case included, or -1 when
// there is none. Captions are unquoted names.
int rowOf(const TkxListView *list, const QString &caption)
{
    for (int row = 0; row < list->ItemCount(); ++row)
        if (list->Caption(row) == caption)
            return row;
    return -1;
}

// Gathers the ticked captions of lstUser first and lstRole second, so an expected list has to name
// login roles before the others: Reader (LOGIN), then QuotedRole (NOLOGIN). An empty result means
// that no role is ticked, which is how a policy for PUBLIC appears.
QStringList checkedRoles(const TfrmPolicy *w)
{
    QStringList names;
    for (const TkxListView *list : {kxtest::child<TkxListView>(w, "lstUser"), kxtest::child<TkxListView>(w, "lstRole")})
        for (int row = 0; row < list->ItemCount(); ++row)
            if (list->Checked(row))
                names << list->Caption(row);
    return names;
}

// Called before the test opens its window, so that the policy already exists when the window reads
// its definition. The text may hold several statements, as in roundTrip, which adds a COMMENT.
void createPolicy(const QString &sql)
{
    kxtest::runAsUser(sql);
}

} // namespace

// The database tests share the one table made in initTestCase and mostly leave their policies on
// it. PostgreSQL refuses a second policy of the same name on a table, so each test needs names of
// its own; "pol_del" in roundTrip and "pol del" in deleteCommand are two different policies. The
// statement and letter tests use no connection.
class TestPolicyWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void statements_data();
    void statements();
    void commandLetters();

    void roundTrip_data();
    void roundTrip();
    void rolesTakenAwayBecomePublic();
    void blankExpressionsLeftOut();
    void newPolicy();
    void commandButtons_data();
    void commandButtons();
    void spaceTogglesSelectedChecks();
    void missingPolicyOpensNothing();
    void deleteCommand();
    void windowSizeKey();
};

void TestPolicyWindow::initTestCase()
{
    // Registration comes ahead of the early return, so it happens with or without a database.
    // Returning early, rather than failing, still lets the tests that need no server run.
    RegisterObjectsWindows();
    if (!kxtest::haveDatabase())
        return;
    // Roles belong to the whole cluster, not to the schema, so ones left by an interrupted run
    // would make CREATE ROLE fail; they are dropped first. LOGIN or NOLOGIN decides where a role
    // is listed: Reader is looked up in lstUser, QuotedRole in lstRole.
    kxtest::makeScratchSchema(
        Schema, QStringLiteral("CREATE TABLE %1 (a int, b text); ALTER TABLE %1 ENABLE ROW LEVEL SECURITY;").arg(qt()),
        QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2; CREATE ROLE %1 LOGIN; CREATE ROLE %2 NOLOGIN;")
            .arg(QuoteName(Reader), QuoteName(QuotedRole)));
}

void TestPolicyWindow::cleanupTestCase()
{
    // The roles need their own DROP because removing a schema does not remove them. PostgreSQL
    // also refuses to drop a role that a policy still names, so the policies must be gone by then.
    kxtest::dropScratchSchema(Schema, QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2;")
                                          .arg(QuoteName(Reader), QuoteName(QuotedRole)));
}

// ---- statements without a server ----------------------------------------------

void TestPolicyWindow::statements_data()
{
    QTest::addColumn<bool>("restrictive");
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("roles");
    // Whether the policy had roles before the edit. It matters only to ALTER when the role list is
    // empty: true gives TO PUBLIC, false gives no TO line.
    QTest::addColumn<bool>("rolesWereSet");
    QTest::addColumn<QStringList>("usingText");     // empty list: the memo does not apply
    QTest::addColumn<QStringList>("withCheckText");
    QTest::addColumn<QStringList>("create");
    QTest::addColumn<QStringList>("alter");
    // The policy name p "1" becomes "p ""1""" because each embedded quote is doubled. The leading
    // space lets the same text follow both CREATE and ALTER.
    const QString head = QStringLiteral(" POLICY \"p \"\"1\"\"\" ON \"s\".\"T x\"");
    const QStringList none;
    // ALTER POLICY in PostgreSQL can change roles and expressions but not the command, so the FOR
    // line appears in the CREATE list only.
    QTest::newRow("all, public, both expressions")
        << false << int(TkxPolicyCommand::All) << none << false << QStringList{"a > 0"} << QStringList{"a < 9"}
        << QStringList{"CREATE" + head, "FOR ALL", "USING (", "a > 0", ")", "WITH CHECK (", "a < 9", ")", ";"}
        << QStringList{"ALTER" + head, "USING (", "a > 0", ")", "WITH CHECK (", "a < 9", ")", ";"};
    // AS RESTRICTIVE is likewise a CREATE-only clause. If it were missing there, the policy would
    // come back permissive, since that is PostgreSQL's default, and would widen access instead of
    // narrowing it.
    QTest::newRow("restrictive stays restrictive")
        << true << int(TkxPolicyCommand::Select) << QStringList{"r\"1"} << true << QStringList{"true"} << none
        << QStringList{"CREATE" + head, "AS RESTRICTIVE", "FOR SELECT", "TO \"r\"\"1\"", "USING (", "true", ")", ";"}
        << QStringList{"ALTER" + head, "TO \"r\"\"1\"", "USING (", "true", ")", ";"};
    // CREATE needs no TO line, as a new policy applies to PUBLIC by default. ALTER must say TO
    // PUBLIC, because an ALTER without TO keeps the old roles.
    QTest::newRow("roles taken away: TO PUBLIC")
        << false << int(TkxPolicyCommand::Update) << none << true << QStringList{"x"} << none
        << QStringList{"CREATE" + head, "FOR UPDATE", "USING (", "x", ")", ";"}
        << QStringList{"ALTER" + head, "TO PUBLIC", "USING (", "x", ")", ";"};
    // The roles come out in the order given, joined on one line, and the empty USING list marks
    // that memo as not applying.
    QTest::newRow("insert: only WITH CHECK, users then roles")
        << false << int(TkxPolicyCommand::Insert) << QStringList{"u", "Role"} << false << none
        << QStringList{"b IS NOT NULL"}
        << QStringList{"CREATE" + head, "FOR INSERT", "TO \"u\", \"Role\"", "WITH CHECK (", "b IS NOT NULL", ")", ";"}
        << QStringList{"ALTER" + head, "TO \"u\", \"Role\"", "WITH CHECK (", "b IS NOT NULL", ")", ";"};
    // These lists are not empty, so both memos count as applying, yet every line is blank. Writing
    // "USING (" and ")" around nothing would be a syntax error, so the clause has to go as a
    // whole; the ALTER is then left with its head line and the terminator.
    QTest::newRow("blank memos left out of both")
        << false << int(TkxPolicyCommand::All) << none << false << QStringList{"  ", "\t", ""} << QStringList{""}
        << QStringList{"CREATE" + head, "FOR ALL", ";"} << QStringList{"ALTER" + head, ";"};
    // The two leading spaces of the second line must survive: expression lines are neither trimmed
    // nor joined.
    QTest::newRow("expression lines kept as they are")
        << false << int(TkxPolicyCommand::Delete) << none << false << QStringList{"a = 1", "  OR b = 'x'"} << none
        << QStringList{"CREATE" + head, "FOR DELETE", "USING (", "a = 1", "  OR b = 'x'", ")", ";"}
        << QStringList{"ALTER" + head, "USING (", "a = 1", "  OR b = 'x'", ")", ";"};
}

void TestPolicyWindow::statements()
{
    const kxtest::SavedOptions saved;
    // The expected texts quote even plain lowercase names such as "s" and "u", so this global
    // option is set to a known value before any statement is built.
    AppOption.UseLowerName = true;
    QFETCH(bool, restrictive);
    QFETCH(int, command);
    QFETCH(QStringList, roles);
    QFETCH(bool, rolesWereSet);
    QFETCH(QStringList, usingText);
    QFETCH(QStringList, withCheckText);
    TkxPolicyStatement s;
    s.Name = QStringLiteral("p \"1\"");
    s.Schema = QStringLiteral("s");
    s.Table = QStringLiteral("T x");
    s.Restrictive = restrictive;
    s.Command = TkxPolicyCommand(command);
    s.Roles = roles;
    s.RolesWereSet = rolesWereSet;
    // An empty list in the data row means that the clause does not apply, while a list holding one
    // empty string means that it applies but is blank. The two cases reach the builders by
    // different fields.
    s.UsingApplies = !usingText.isEmpty();
    s.Using = usingText;
    s.WithCheckApplies = !withCheckText.isEmpty();
    s.WithCheck = withCheckText;
    QTEST(PolicyCreateStatement(s), "create");
    QTEST(PolicyAlterStatement(s), "alter");
    // The drop exists in two shapes: a list of lines ending in ";" and a single string without a
    // terminator. Both depend only on the name, schema and table, so the result is the same for
    // every data row.
    QCOMPARE(PolicyDropStatement(s), QStringList({"DROP POLICY \"p \"\"1\"\"\"", "ON \"s\".\"T x\"", ";"}));
    QCOMPARE(PolicyDeleteStatement(s.Name, s.Schema, s.Table), QStringLiteral("DROP POLICY \"p \"\"1\"\"\" ON \"s\".\"T x\""));
}

void TestPolicyWindow::commandLetters()
{
    // These are the polcmd letters of pg_policy, with "a" (append) for INSERT and "w" (write) for
    // UPDATE. "x" is not one of them and must give None rather than some real command.
    const QList<QPair<QString, TkxPolicyCommand>> letters{{"*", TkxPolicyCommand::All},
                                                          {"r", TkxPolicyCommand::Select},
                                                          {"a", TkxPolicyCommand::Insert},
                                                          {"w", TkxPolicyCommand::Update},
                                                          {"d", TkxPolicyCommand::Delete},
                                                          {"x", TkxPolicyCommand::None}};
    for (const auto &l : letters)
        QCOMPARE(PolicyCommandOfLetter(l.first), l.second);
    // A statement whose fields were never filled in still gets a FOR line, and it is FOR ALL.
    QVERIFY(PolicyCreateStatement(TkxPolicyStatement()).contains(QStringLiteral("FOR ALL")));
}

// ---- on the test cluster -------------------------------------------------------

void TestPolicyWindow::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("clauses");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QStringList>("roles");
    QTest::newRow("all for public") << "pol all" << "FOR ALL USING (a > 0) WITH CHECK (a < 100)" << "rdoAll"
                                    << QStringList();
    // Covers both lists at once: one login role and one other, each needing quotes, plus a string
    // literal with a doubled apostrophe in the expression.
    QTest::newRow("select for roles that need quoting")
        << "Pol \"sel\""
        << QStringLiteral("FOR SELECT TO %1, %2 USING (b <> 'x''y')").arg(QuoteName(Reader), QuoteName(QuotedRole))
        << "rdoSelect" << QStringList{Reader, QuotedRole};
    QTest::newRow("insert") << "pol_ins"
                            << QStringLiteral("FOR INSERT TO %1 WITH CHECK (a IS NOT NULL)").arg(QuoteName(Reader))
                            << "rdoInsert" << QStringList{Reader};
    QTest::newRow("restrictive update") << "pol_upd" << "AS RESTRICTIVE FOR UPDATE USING (true) WITH CHECK (a > 1)"
                                        << "rdoUpdate" << QStringList();
    // The expression spans two lines, so the recompile must cope with a line break typed inside a
    // clause.
    QTest::newRow("delete")
        << "pol_del" << QStringLiteral("FOR DELETE TO %1 USING (a = 1\n   OR b IS NULL)").arg(QuoteName(QuotedRole))
        << "rdoDelete" << QStringList{QuotedRole};
}

void TestPolicyWindow::roundTrip()
{
    KX_REQUIRE_DB();
    QFETCH(QString, name);
    QFETCH(QString, clauses);
    QFETCH(QString, radio);
    QFETCH(QStringList, roles);
    // The comment holds non-ASCII text and an apostrophe, so the recompile has to get both
    // encoding and quoting right. policyRow includes the comment, which makes its loss show up as
    // a difference.
    createPolicy(QStringLiteral("CREATE POLICY %1 ON %2 %3; COMMENT ON POLICY %1 ON %2 IS '利用者''の行'")
                     .arg(QuoteName(name), qt(), clauses));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    const QString before = policyRow(conn, name);
    QVERIFY(!before.isEmpty());

    auto *w = new TfrmPolicy(conn, Schema, name, omSource, Table);
    QVERIFY(kxtest::waitDefined(w));
    auto *tabDefine = kxtest::child<QWidget>(w, "tabDefine");
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    QCOMPARE(pagObject->currentWidget(), tabDefine); // the open mode is not used
    QVERIFY(w->findChild<TkxRadioButton *>(radio)->isChecked());
    // The command of an existing policy is fixed, as ALTER POLICY cannot change it, so its radio
    // buttons are locked.
    QVERIFY(!kxtest::child<QGroupBox>(w, "grpCommandType")->isEnabled());
    QCOMPARE(checkedRoles(w), roles);
    // Filling the controls from the server must not count as an edit.
    QVERIFY(!w->Modified());
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("POLICY - ") + Schema + QLatin1Char('.') + Table
                                        + QLatin1Char('.') + name + QStringLiteral(" @ ")));

    // The source page, compiled as it stands: DROP POLICY, then the CREATE
    // shown, then the comment the DROP took.
    pagObject->setCurrentWidget(kxtest::child<QWidget>(w, "tabSource"));
    QVERIFY(kxtest::waitDefined(w));
    const QStringList source = kxtest::child<TkxMemo>(w, "txtSource")->Lines()->ToStringList();
    // The page shows the CREATE only. The DROP seen in the preview below is therefore added when
    // compiling.
    QCOMPARE(source.first(), QStringLiteral("CREATE POLICY ") + QuoteName(name) + QStringLiteral(" ON ") + qt());
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(kxtest::waitDefined(w));
    QCOMPARE(fixture.previews.size(), 1);
    // The preview starts with the three DROP lines, followed by as many lines as the source page
    // holds. Reading the second part from index 3 relies on the DROP being exactly three lines
    // long.
    QCOMPARE(fixture.previews.first().mid(0, 3),
             QStringList({"DROP POLICY " + QuoteName(name), "ON " + qt(), ";"}));
    QCOMPARE(fixture.previews.first().mid(3, source.size()), source);
    // The DROP also removed the policy's comment, so equality here proves that the comment was put
    // back along with the roles, command and expressions.
    QCOMPARE(policyRow(conn, name), before);
    QVERIFY(!w->Modified());

    // The definition page compiles by ALTER POLICY; the policy stays the same.
    pagObject->setCurrentWidget(tabDefine);
    QVERIFY(kxtest::waitDefined(w));
    // No control was touched, so the flag is set by hand to give the state an edit would leave.
    w->SetModified(true);
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(kxtest::waitDefined(w));
    QCOMPARE(fixture.previews.size(), 2);
    QVERIFY(fixture.previews.last().first().startsWith(QLatin1String("ALTER POLICY ")));
    QCOMPARE(policyRow(conn, name), before);

    // Script output, read without a window, writes what the window shows.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OutputScript(*conn, otPolicy, Schema, name, buffer, QString(), QString(), -1, Table);
    // The buffer holds UTF-16 bytes, so its length in characters is half its size: 80 bytes make
    // 40 units. The length is passed because the data has no 16-bit terminator to rely on.
    const QString script = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data().constData()),
                                              buffer.data().size() / 2);
    // Every line ends in CR LF, the last one included; join puts the break only between lines, so
    // one more is added.
    QCOMPARE(script, source.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    kxtest::closeWindow(w);
}

void TestPolicyWindow::rolesTakenAwayBecomePublic()
{
    KX_REQUIRE_DB();
    createPolicy(
        QStringLiteral("CREATE POLICY pol_roles ON %1 FOR SELECT TO %2 USING (true)").arg(qt(), QuoteName(Reader)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmPolicy(conn, Schema, QStringLiteral("pol_roles"), omDefine, Table);
    QVERIFY(kxtest::waitDefined(w));
    const int row = rowOf(kxtest::child<TkxListView>(w, "lstUser"), Reader);
    // The row is tested first, so a missing role fails the check without Checked being called with
    // -1.
    QVERIFY(row >= 0 && kxtest::child<TkxListView>(w, "lstUser")->Checked(row));
    kxtest::child<TkxListView>(w, "lstUser")->setChecked(row, false);
    QVERIFY(w->Modified());
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(kxtest::waitDefined(w));
    // The policy had a role and now has none, so the ALTER must name PUBLIC; without that line
    // Reader would silently keep the policy to itself.
    QCOMPARE(fixture.previews.last(), QStringList({"ALTER POLICY \"pol_roles\" ON " + qt(), "TO PUBLIC", "USING (",
                                                   "true", ")", ";"}));
    QVERIFY(policyRow(conn, QStringLiteral("pol_roles")).startsWith(QLatin1String("r | true | PUBLIC")));
    // Still none: no TO line.
    QVERIFY(checkedRoles(w).isEmpty());
    // The first compile made PUBLIC the stored state and the window has read it again. This second
    // one shows that the memory of earlier roles was refreshed too: otherwise TO PUBLIC would be
    // written once more.
    w->SetModified(true);
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(kxtest::waitDefined(w));
    QCOMPARE(fixture.previews.last(), QStringList({"ALTER POLICY \"pol_roles\" ON " + qt(), "USING (", "true", ")", ";"}));
    kxtest::closeWindow(w);
}

void TestPolicyWindow::blankExpressionsLeftOut()
{
    KX_REQUIRE_DB();
    createPolicy(QStringLiteral("CREATE POLICY pol_blank ON %1 FOR ALL USING (a > 5) WITH CHECK (a > 6)").arg(qt()));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmPolicy(conn, Schema, QStringLiteral("pol_blank"), omDefine, Table);
    QVERIFY(kxtest::waitDefined(w));
    kxtest::child<TkxMemo>(w, "txtSecurity")->SetLines({QStringLiteral("  "), QString()});
    w->OnChange(); // as the user's edit does
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(kxtest::waitDefined(w));
    // The parentheses around a > 6 come from the server's own rendering of the stored expression,
    // and the window passes them on unchanged. ALTER POLICY keeps whatever it does not mention, so
    // clearing the USING memo does not clear the expression.
    QCOMPARE(fixture.previews.last(),
             QStringList({"ALTER POLICY \"pol_blank\" ON " + qt(), "WITH CHECK (", "(a > 6)", ")", ";"}));
    // The USING expression is left as it was.
    QCOMPARE(policyRow(conn, QStringLiteral("pol_blank")), QStringLiteral("* | true | PUBLIC | (a > 5) | (a > 6)"));
    kxtest::closeWindow(w);
}

void TestPolicyWindow::newPolicy()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // Opened as the table window's policy list opens it: through the connection window.
    auto *w = qobject_cast<TfrmPolicy *>(conn->OpenObject(otPolicy, Schema, QString(), omDefine, false, 0, -1, Table));
    // The cast gives null if OpenObject returned nothing or another kind of window, so this check
    // must precede any use of w.
    QVERIFY(w);
    QVERIFY(kxtest::waitDefined(w));
    QVERIFY(w->IsNew());
    QCOMPARE(w->windowTitle(), QStringLiteral("POLICY - 新規"));
    auto *pnlName = kxtest::child<QWidget>(w, "pnlName");
    QVERIFY(pnlName->isEnabled());
    QVERIFY(kxtest::child<QGroupBox>(w, "grpCommandType")->isEnabled());
    QVERIFY(kxtest::child<TkxRadioButton>(w, "rdoAll")->isChecked());
    QVERIFY(checkedRoles(w).isEmpty());
    auto *tabSource = kxtest::child<QWidget>(w, "tabSource");
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    // A policy not yet created has no source to show; the page appears after the first successful
    // compile, as checked at the end.
    QVERIFY(!pagObject->isTabVisible(pagObject->indexOf(tabSource)));
    // Validation first.
    QVERIFY_THROWS_EXCEPTION(EAbort, w->Compile());
    QCOMPARE(fixture.messages(), QStringList({"名前を入力して下さい。"}));
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(QStringLiteral("New \"pol\""));
    kxtest::child<TkxRadioButton>(w, "rdoInsert")->click();
    kxtest::child<TkxListView>(w, "lstRole")->setChecked(rowOf(kxtest::child<TkxListView>(w, "lstRole"), QuotedRole), true);
    kxtest::child<TkxMemo>(w, "txtWithCheck")->SetLines({QStringLiteral("a <> 0")});
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(kxtest::waitDefined(w));
    // Choosing INSERT rules out USING, so only WITH CHECK is written. The expression goes out
    // exactly as typed, while the row read back shows the server's form, (a <> 0).
    QCOMPARE(fixture.previews.last(),
             QStringList({"CREATE POLICY \"New \"\"pol\"\"\" ON " + qt(), "FOR INSERT", "TO " + QuoteName(QuotedRole),
                          "WITH CHECK (", "a <> 0", ")", ";"}));
    QCOMPARE(policyRow(conn, QStringLiteral("New \"pol\"")),
             QStringLiteral("a | true | ") + QuoteName(QuotedRole) + QStringLiteral(" | (a <> 0)"));
    // The same window has turned from creating into editing: the name is locked and later compiles
    // concern an existing policy.
    QVERIFY(!w->IsNew());
    QVERIFY(!pnlName->isEnabled());
    QVERIFY(pagObject->isTabVisible(pagObject->indexOf(tabSource)));
    kxtest::closeWindow(w);
}

void TestPolicyWindow::commandButtons_data()
{
    // The expected pairs follow PostgreSQL's rules: SELECT and DELETE take only USING, INSERT
    // takes only WITH CHECK, and ALL and UPDATE take both.
    QTest::addColumn<QString>("radio");
    QTest::addColumn<bool>("usingEditable");
    QTest::addColumn<bool>("withCheckEditable");
    QTest::newRow("all") << "rdoAll" << true << true;
    QTest::newRow("select") << "rdoSelect" << true << false;
    QTest::newRow("insert") << "rdoInsert" << false << true;
    QTest::newRow("update") << "rdoUpdate" << true << true;
    QTest::newRow("delete") << "rdoDelete" << true << false;
}

void TestPolicyWindow::commandButtons()
{
    KX_REQUIRE_DB();
    QFETCH(QString, radio);
    QFETCH(bool, usingEditable);
    QFETCH(bool, withCheckEditable);
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmPolicy(conn, Schema, QString(), omDefine, Table);
    QVERIFY(kxtest::waitDefined(w));
    // Both memos are filled before the click, as an empty memo could not show whether the button
    // cleared it. The flag is then reset so that Modified reports the click alone.
    kxtest::child<TkxMemo>(w, "txtSecurity")->SetLines({QStringLiteral("a > 0")});
    kxtest::child<TkxMemo>(w, "txtWithCheck")->SetLines({QStringLiteral("a < 0")});
    w->SetModified(false);
    w->findChild<TkxRadioButton *>(radio)->click();
    QCOMPARE(!kxtest::child<TkxMemo>(w, "txtSecurity")->ReadOnly(), usingEditable);
    QCOMPARE(!kxtest::child<TkxMemo>(w, "txtWithCheck")->ReadOnly(), withCheckEditable);
    // A memo that does not apply is emptied and greyed.
    QCOMPARE(kxtest::child<TkxMemo>(w, "txtSecurity")->Lines()->Text().isEmpty(), !usingEditable);
    QCOMPARE(kxtest::child<TkxMemo>(w, "txtWithCheck")->Lines()->Text().isEmpty(), !withCheckEditable);
    QCOMPARE(kxtest::child<TkxMemo>(w, "txtSecurity")->Color(), usingEditable ? clWindow : clBtnFace);
    QCOMPARE(kxtest::child<TkxMemo>(w, "txtWithCheck")->Color(), withCheckEditable ? clWindow : clBtnFace);
    // Clicking a radio button that is already checked changes no state, so the "all" row must
    // leave the window unmodified.
    QCOMPARE(w->Modified(), radio != QLatin1String("rdoAll")); // All was checked already
    // A sender that is not a command button changes nothing.
    w->OnRadioChange(kxtest::child<TkxStrEdit>(w, "txtName"));
    QCOMPARE(!kxtest::child<TkxMemo>(w, "txtSecurity")->ReadOnly(), usingEditable);
    kxtest::closeWindow(w);
}

void TestPolicyWindow::spaceTogglesSelectedChecks()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmPolicy(conn, Schema, QString(), omDefine, Table);
    QVERIFY(kxtest::waitDefined(w));
    TkxListView *list = kxtest::child<TkxListView>(w, "lstRole");
    QVERIFY(list->ItemCount() >= 3);
    for (int row = 0; row < 3; ++row)
        list->setItemSelected(row, true);
    // Row 1 is selected again after the focus moves there, so that all three rows are selected
    // whatever the focus call did to the selection.
    list->setItemFocused(1);
    list->setItemSelected(1, true);
    list->setFocus();
    // The focused row is the delicate one. If the window's key handling toggled it as well as the
    // list, it would go on and off again and end unchecked, while rows 0 and 2 would look right.
    QTest::keyClick(list, Qt::Key_Space);
    // Every selected item toggles once: the list toggles the focused one itself.
    QVERIFY(list->Checked(0));
    QVERIFY(list->Checked(1));
    QVERIFY(list->Checked(2));
    QVERIFY(w->Modified());
    kxtest::closeWindow(w);
}

void TestPolicyWindow::missingPolicyOpensNothing()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // The window closes itself once its read has found nothing.
    conn->OpenObject(otPolicy, Schema, QStringLiteral("gone"), omDefine, false, 0, -1, Table);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.main.mdi->subWindowList().size(), 1, 30000); // the connection window only
    QCOMPARE(fixture.messages(), QStringList({"定義情報を読み込めませんでした。"}));
    // Script output of a missing policy writes nothing and shows nothing; the
    // output names it.
    fixture.presenter.messages.clear();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The failure is reported by an exception, and the buffer must still be empty by then: a
    // partly written script would be worse than none.
    QVERIFY_THROWS_EXCEPTION(Exception, OutputScript(*conn, otPolicy, Schema, QStringLiteral("gone"), buffer, QString(),
                                                     QString(), -1, Table));
    QVERIFY(buffer.data().isEmpty());
    QVERIFY(fixture.messages().isEmpty());
}

void TestPolicyWindow::deleteCommand()
{
    KX_REQUIRE_DB();
    createPolicy(QStringLiteral("CREATE POLICY \"pol del\" ON %1 USING (true)").arg(qt()));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // The window deletes itself after the drop, so a plain pointer would dangle. QPointer turns
    // null at that moment, which is also what the wait below watches for.
    QPointer<TfrmPolicy> w = new TfrmPolicy(conn, Schema, QStringLiteral("pol del"), omDefine, Table);
    QVERIFY(kxtest::waitDefined(w));
    // The answer must be in place before the command runs, because the confirmation is asked while
    // actDeleteExecute is under way.
    fixture.presenter.answer(IDYES);
    w->actDeleteExecute();
    // The window closes once its statement has run.
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 30000);
    // The connection outlives the policy window, so it can still be used to see that the row is
    // gone.
    QVERIFY(policyRow(conn, QStringLiteral("pol del")).isEmpty());
    QCOMPARE(fixture.messages(), QStringList({"オブジェクトを削除しますか？", "オブジェクトが削除されました。"}));
}

void TestPolicyWindow::windowSizeKey()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmPolicy(conn, Schema, QString(), omDefine, Table);
    QVERIFY(kxtest::waitDefined(w));
    // The size is saved by an explicit call while the window is open. A second window, opened
    // after the first is closed, must then come up at 612 by 433.
    w->FrameWidget()->resize(612, 433);
    w->SaveWindowSize();
    kxtest::closeWindow(w);
    auto *again = new TfrmPolicy(conn, Schema, QString(), omDefine, Table);
    QVERIFY(kxtest::waitDefined(again));
    QCOMPARE(again->FrameWidget()->size(), QSize(612, 433));
    kxtest::closeWindow(again);
}

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last; a slot ending in _data supplies the rows for its namesake. The moc output
// is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPolicyWindow)
#include "tst_policywindow.moc"
