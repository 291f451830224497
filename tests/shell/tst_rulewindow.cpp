// Rule window on the test cluster: a rule with an arithmetic condition and a
// comment recompiles (DROP and CREATE OR REPLACE) to the same pg_rules row
// and keeps its comment; a changed action compiles; a view's "_RETURN" rule
// loads as SELECT INSTEAD and recompiles without a DROP; the validation
// messages come in order.
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "controls/kxradiobutton.h"
#include "controls/kxstredit.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/framemo.h"
#include "platform/rtl/kxexception.h"
#include "relations/frmrule.h"
#include "relations/relationswindows.h"
#include "support/child.h"
#include "support/compilewait.h"
#include "support/kxtestsupport.h"

#include <QTabWidget>
#include <QtTest>

namespace {

// The names carry spaces, mixed case and inner double quotes, so SQL that forgets to quote them
// fails. As an identifier the rule name Calc "R" is written "Calc ""R""".
const QString Schema = QStringLiteral("Mixed \"RW\" Schema");
const QString Table = QStringLiteral("Base T");
const QString Rule = QStringLiteral("Calc \"R\"");

// Takes the raw name and gives the schema-qualified form for use in SQL. Where a regclass cast
// reads it, the result must also pass through QuoteLiteral, as ruleRow does.
QString qs(const QString &name)
{
    return kxtest::qualifiedName(Schema, name);
}

// Joins definition and comment into one string, with '-' for a missing comment, so a single
// comparison covers both. The join also matches ev_class because rule names are unique only within
// one relation. The table is passed twice: qualified and quoted for the regclass cast, and as the
// bare name that pg_rules stores in tablename.
QString ruleRow(const QString &table, const QString &rule)
{
    return kxtest::superScalar(
        QStringLiteral("SELECT R.definition || ' | ' || coalesce(obj_description(W.oid, 'pg_rewrite'), '-') "
                       "FROM pg_rules R JOIN pg_rewrite W ON W.rulename = R.rulename "
                       "AND W.ev_class = %1::regclass WHERE R.schemaname = %2 AND R.tablename = %3 AND R.rulename = %4")
            .arg(QuoteLiteral(qs(table)), QuoteLiteral(Schema), QuoteLiteral(table), QuoteLiteral(rule)));
}

using Session = kxtest::DefinitionSession;

} // namespace

// Qt Test runs the slots in the order declared, on one shared scratch schema. The first test
// leaves its rule with the action NOTHING, so a later test must not count on the original action.
class TestRuleWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void recompilesUnchanged();
    void returnRuleOfView();
    void validationInOrder();
};

void TestRuleWindow::initTestCase()
{
    RegisterRelationsWindows();
    // Without a database the setup only returns; the tests carry their own KX_REQUIRE_DB.
    if (!kxtest::haveDatabase())
        return;
    // The inner parentheses of the condition matter. With a = 2 and b = 4, (a + b) * 2 is 12 and
    // passes the test for more than 10, while a + b * 2 is 10 and does not.
    kxtest::makeScratchSchema(
        Schema, QStringLiteral("CREATE TABLE %1 (a int, b int); CREATE TABLE %2 (a int);"
                               "CREATE RULE %3 AS ON INSERT TO %1 WHERE (((new.a + new.b) * 2) > 10)"
                               " DO INSTEAD INSERT INTO %2 VALUES (new.a);"
                               "COMMENT ON RULE %3 ON %1 IS '規則';"
                               "CREATE VIEW %4 AS SELECT a FROM %1;")
                    .arg(qs(Table), qs(QStringLiteral("log")), QuoteName(Rule), qs(QStringLiteral("v"))));
}

void TestRuleWindow::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
}

void TestRuleWindow::recompilesUnchanged()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    const QString before = ruleRow(Table, Rule);
    // Makes sure the reference row really holds the comment. Otherwise the later equality could
    // hold between two rows that both lack it.
    QVERIFY2(before.endsWith(QStringLiteral(" | 規則")), qPrintable(before));
    // The table goes along as the last argument, since schema and rule name alone do not identify
    // a rule.
    auto *w = qobject_cast<TfrmRule *>(conn->OpenObject(otRule, Schema, Rule, omDefine, false, 0, -1, Table));
    QVERIFY(w);
    QVERIFY(kxtest::waitDefined(w, 60000));
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("RULE - ") + Schema + QLatin1Char('.') + Table
                                        + QLatin1Char('.') + Rule));
    QVERIFY(kxtest::child<TkxRadioButton>(w, "rdoInsert")->isChecked());
    QVERIFY(kxtest::child<TkxRadioButton>(w, "rdoInstead")->isChecked());
    // Only the outermost pair of parentheses of the stored condition is gone; the pair around the
    // sum has to stay.
    QCOMPARE(kxtest::child<TkxMemo>(w, "txtWhere")->Lines()->ToStringList().join(QLatin1Char('\n')),
             QStringLiteral("((new.a + new.b) * 2) > 10"));
    // No field was edited here, so the modified flag is set by hand before the compile.
    w->SetModified(true);
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    // The definition is waited for again after the compile, so that the checks and the next edit
    // do not meet a window that is still loading.
    QVERIFY(kxtest::waitDefined(w, 60000));
    QCOMPARE(fixture.previews.size(), 1);
    QVERIFY(fixture.previews.first().first().startsWith(QStringLiteral("DROP RULE ")));
    // Dropping a rule in PostgreSQL also removes its comment, so an equal row shows that the
    // compile put the comment back.
    QCOMPARE(ruleRow(Table, Rule), before);

    // A changed action on the definition page.
    kxtest::child<TkxMemo>(w, "txtAction")->SetLines({QStringLiteral("NOTHING")});
    w->SetModified(true);
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(kxtest::waitDefined(w, 60000));
    QVERIFY2(ruleRow(Table, Rule).contains(QStringLiteral("DO INSTEAD NOTHING")), qPrintable(ruleRow(Table, Rule)));
    // The second compile changed the action alone, and the comment must outlive that too.
    QVERIFY(ruleRow(Table, Rule).endsWith(QStringLiteral(" | 規則")));
    kxtest::closeWindow(w);
}

void TestRuleWindow::returnRuleOfView()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    const QString view = QStringLiteral("v");
    // The server's own text of the view serves twice: as the expected content of the action memo
    // and as the value that must be unchanged after the compile.
    const QString definition =
        kxtest::superScalar(QStringLiteral("SELECT pg_get_viewdef(%1::regclass)").arg(QuoteLiteral(qs(view))));
    auto *w = new TfrmRule(conn, Schema, QStringLiteral("_RETURN"), omDefine, view);
    QVERIFY(kxtest::waitDefined(w, 60000));
    QVERIFY(kxtest::child<TkxRadioButton>(w, "rdoSelect")->isChecked());
    QVERIFY(kxtest::child<TkxRadioButton>(w, "rdoInstead")->isChecked());
    // PostgreSQL accepts a SELECT rule only as an unconditional INSTEAD rule, so ALSO is disabled
    // and the condition cannot be typed.
    QVERIFY(!kxtest::child<TkxRadioButton>(w, "rdoAlso")->isEnabled());
    QVERIFY(kxtest::child<TkxMemo>(w, "txtWhere")->ReadOnly());
    QCOMPARE(kxtest::child<TkxMemo>(w, "txtAction")->Lines()->ToStringList().join(QLatin1Char('\n')), definition);
    w->SetModified(true);
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(kxtest::waitDefined(w, 60000));
    QCOMPARE(fixture.previews.size(), 1);
    // A view depends on its "_RETURN" rule and the server refuses to drop it, so the first
    // statement has to be the replacing form.
    QVERIFY(fixture.previews.first().first().startsWith(QStringLiteral("CREATE OR REPLACE RULE \"_RETURN\"")));
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT pg_get_viewdef(%1::regclass)").arg(QuoteLiteral(qs(view)))),
             definition);
    kxtest::closeWindow(w);
}

void TestRuleWindow::validationInOrder()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // Empty schema, name and table open the window for a new rule.
    auto *w = new TfrmRule(conn, QString(), QString(), omDefine, QString());
    QVERIFY(kxtest::waitDefined(w, 60000));
    QCOMPARE(w->windowTitle(), QStringLiteral("RULE - 新規"));
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    QVERIFY(!pagObject->isTabVisible(pagObject->indexOf(kxtest::child<QWidget>(w, "tabSource"))));
    // Compile stops at the first missing field with a message and EAbort. Filling one field
    // between the attempts moves the stop to the next check, so three attempts give the three
    // messages compared below.
    QVERIFY_THROWS_EXCEPTION(EAbort, w->Compile());
    kxtest::child<TkxComboBox>(w, "cmbSchema")->setText(Schema);
    QVERIFY_THROWS_EXCEPTION(EAbort, w->Compile());
    kxtest::child<TkxComboBox>(w, "cmbTable")->setText(Table);
    QVERIFY_THROWS_EXCEPTION(EAbort, w->Compile());
    QCOMPARE(fixture.messages(),
             QStringList({"スキーマ名を入力して下さい。", "テーブル名を入力して下さい。", "名前を入力して下さい。"}));
    // Choosing SELECT names a new rule "_RETURN".
    kxtest::child<TkxRadioButton>(w, "rdoSelect")->click();
    auto *txtName = kxtest::child<TkxStrEdit>(w, "txtName");
    QCOMPARE(txtName->text(), QStringLiteral("_RETURN"));
    kxtest::child<TkxRadioButton>(w, "rdoUpdate")->click();
    // Going back from SELECT to another event leaves the name as it is, so the test has to replace
    // "_RETURN" itself.
    QCOMPARE(txtName->text(), QStringLiteral("_RETURN"));
    txtName->setText(QStringLiteral("New \"R\""));
    kxtest::child<TkxRadioButton>(w, "rdoInstead")->setChecked(true);
    kxtest::child<TkxMemo>(w, "txtAction")->SetLines({QStringLiteral("NOTHING")});
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(kxtest::waitDefined(w, 60000));
    // After its first compile the window stands for an existing rule.
    QVERIFY(!w->IsNew());
    QVERIFY2(ruleRow(Table, QStringLiteral("New \"R\"")).contains(QStringLiteral("ON UPDATE TO")),
             qPrintable(ruleRow(Table, QStringLiteral("New \"R\""))));
    kxtest::closeWindow(w);
}

QTEST_MAIN(TestRuleWindow)
#include "tst_rulewindow.moc"
