// Trigger window: the firing conditions read from tgtype, the WHEN condition
// and the arguments read from the server's definition text, the argument box
// check, the statements written, the control rules, and round trips on the
// cluster (every kind of trigger recompiled from the definition page and
// from the source page reads back the same), a failing CREATE that leaves the
// old trigger, the preview and the delete command.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"
#include "browser/objectscript.h"
#include "core/objecttypes.h"
#include "controls/frmddlpreview.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "controls/kxradiobutton.h"
#include "controls/kxstredit.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/quoting.h"
#include "frames/framemo.h"
#include "frames/frmfieldlist.h"
#include "objects/frmtrigger.h"
#include "objects/triggerdef.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"
#include "support/sessionsql.h"
#include "support/windowwait.h"

#include <QBuffer>
#include <QListWidget>
#include <QMenu>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QtTest>

using namespace kxtrigger;

namespace {

// These tests check the trigger window in two layers. The data-driven ones feed plain values to
// the functions that decode, parse, check and write a trigger, and need no server. The others
// begin with KX_REQUIRE_DB and work on one scratch schema, which initTestCase fills and
// cleanupTestCase drops. They take a TriggerState with stateOf before and after an action in a
// TriggerWindow and compare the two, while the fixture's presenter supplies queued answers and
// keeps the messages shown. Since the schema is shared, a test that alters a trigger must leave it
// equivalent or use one that no other test reads.
const QString schemaName = QStringLiteral("tst_trg \"S\".x");
// The schema name holds a double quote, a blank and a dot, and most names below hold a capital and
// a blank. Such names work only when quoted as identifiers, so code that writes one bare or splits
// at the dot fails on the server.
const QString tableName = QStringLiteral("update_log");
const QString ordersName = QStringLiteral("Ord ers");
const QString viewName = QStringLiteral("V w");
const QString fnName = QStringLiteral("Trg fn");
const QString mviewName = QStringLiteral("M v");

// The result is used as SQL text in the setup statements and inside a literal cast to regclass, so
// it has to be a finished, quoted identifier pair in both places.
QString qualified(const QString &name)
{
    return kxtest::qualifiedName(schemaName, name);
}

// A compact picture of the controls: what is checked, what is disabled
// ("~name") and the texts that the rules may clear.
QString describe(const TTriggerControls &c)
{
    QStringList out;
    // The list order fixes the order of words in the expected strings of controlRules_data:
    // timing, events, then row, constraint and deferrable. Moving an entry changes the picture of
    // many rows at once.
    const QList<QPair<const char *, bool>> values{
        {"before", c.Before}, {"after", c.After}, {"instead", c.Instead}, {"insert", c.Insert},
        {"update", c.Update}, {"delete", c.Delete}, {"truncate", c.Truncate}, {"row", c.Row},
        {"constraint", c.Constraint}, {"deferrable", c.Deferrable}};
    for (const auto &v : values)
        if (v.second)
            out << QLatin1String(v.first);
    // Only disabled controls are written, so a box that a rule leaves enabled is seen by the
    // absence of its "~name". The order here differs from the list above and is just as binding
    // for the expected strings.
    const QList<QPair<const char *, bool>> enabled{
        {"before", c.BeforeEnabled}, {"after", c.AfterEnabled}, {"instead", c.InsteadEnabled},
        {"truncate", c.TruncateEnabled}, {"ref", c.RefEnabled}, {"row", c.RowEnabled},
        {"deferrable", c.DeferrableEnabled}, {"checktime", c.CheckTimeEnabled}, {"updcol", c.UpdColEnabled},
        {"when", c.WhenEnabled}, {"constraint", c.ConstraintEnabled}, {"param", c.ParamEnabled}};
    for (const auto &v : enabled)
        if (!v.second)
            out << QLatin1Char('~') + QLatin1String(v.first);
    // The three texts are written even when empty. A cleared table therefore reads "table=" and
    // differs from the kept "table=t".
    out << QStringLiteral("table=") + c.Table << QStringLiteral("ref=") + c.RefTable
        << QStringLiteral("param=") + c.Param;
    return out.join(QLatin1Char(' '));
}

// The controls from words: timing, events and boxes that are checked, and
// name=value for the texts.
TTriggerControls controlsFrom(const QString &words)
{
    TTriggerControls c;
    // The timing must come from the words alone, so BEFORE is switched off first. A row that names
    // no timing leaves all three off.
    c.Before = false;
    // Every text starts filled, because a rule that clears one could not be told from a rule that
    // does nothing if it were empty from the start. For example RefTable "r" shows as "ref=r" when
    // kept and "ref=" when cleared.
    c.Function = QStringLiteral("f");
    c.Param = QStringLiteral("p");
    c.Table = QStringLiteral("t");
    c.RefSchema = QStringLiteral("s");
    c.RefTable = QStringLiteral("r");
    for (const QString &w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (w == QLatin1String("before")) c.Before = true;
        else if (w == QLatin1String("after")) c.After = true;
        else if (w == QLatin1String("instead")) c.Instead = true;
        else if (w == QLatin1String("insert")) c.Insert = true;
        else if (w == QLatin1String("update")) c.Update = true;
        else if (w == QLatin1String("delete")) c.Delete = true;
        else if (w == QLatin1String("truncate")) c.Truncate = true;
        else if (w == QLatin1String("row")) c.Row = true;
        else if (w == QLatin1String("constraint")) c.Constraint = true;
        else if (w == QLatin1String("deferrable")) c.Deferrable = true;
        else if (w == QLatin1String("nofunction")) c.Function.clear();
        else qFatal("unknown word %s", qPrintable(w));
    }
    return c;
}

// What the server holds about one trigger. The definition text covers neither the enabled state
// nor the comment, so these are kept apart. The oid tells a trigger that was dropped and created
// again, which has a new one, from a trigger that was left alone. An oid of -1 means that no such
// trigger was found.
struct TriggerState
{
    QString definition;
    QString enabled;
    qint64 oid = -1;
    QString comment;
};

// Looks in the scratch schema only. The table is part of the search because PostgreSQL keeps
// trigger names unique per table, not per schema.
TriggerState stateOf(TfrmObject *conn, const QString &trigger, const QString &table)
{
    // The values stand in the order in which :S, :T and :N appear in the text. The coalesce turns
    // a missing comment into an empty string, so triggers with and without one compare the same
    // way.
    std::unique_ptr<TkxQuery> query = kxtest::openSQL(conn->Session(),
        QStringLiteral("SELECT pg_get_triggerdef(t.oid), t.tgenabled, t.oid, "
                       "coalesce(obj_description(t.oid, 'pg_trigger'), '') FROM pg_trigger t "
                       "JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE n.nspname = :S AND c.relname = :T AND t.tgname = :N"),
        {schemaName, table, trigger});
    TriggerState state;
    // Without a row the defaults stay: empty texts and oid -1. newTriggerAndDelete relies on that
    // to see that its trigger is gone.
    if (!query->Eof()) {
        state.definition = query->Fields(0).AsString();
        state.enabled = query->Fields(1).AsString();
        state.oid = query->Fields(2).AsLargeInt();
        state.comment = query->Fields(3).AsString();
    }
    query->Close();
    return state;
}

// Opens a window and keeps it until the scope ends.
struct TriggerWindow
{
    // The window can go away on its own, as after the delete command. The guarded pointer then
    // turns null, which tests wait for and the destructor checks.
    QPointer<TfrmTrigger> window;
    // An empty name opens the window for a new trigger, and an empty table leaves the table
    // unchosen. The mode picks the page that is shown first: the definition page by default, the
    // source page with omSource.
    TriggerWindow(TfrmObject *conn, const QString &name, const QString &table, TOpenMode mode = omDefine)
        : window(new TfrmTrigger(conn, schemaName, name, mode, table))
    {
        // The shown window reads its trigger without a local wait; one still
        // reading at the limit fails the test's own checks.
        static_cast<void>(kxtest::waitDefined(window));
    }
    ~TriggerWindow()
    {
        // The modified state is cleared first because a modified window asks whether to compile
        // when it closes. Then exactly one object is deleted: the MDI sub-window owns the widget
        // inside it, so deleting both would free the window twice. A window without a sub-window
        // is deleted directly.
        if (window) {
            window->SetModified(false);
            if (QMdiSubWindow *sub = window->SubWindow())
                delete sub;
            else
                delete window.data();
        }
    }
    // Gives null once the window is gone, so a test that expects the window to close must look at
    // the window member before it calls through this operator.
    TfrmTrigger *operator->() const { return window; }
};

// Searches all messages of the test so far and accepts a part of the text. A message from an
// earlier step matches too, so checks on one particular step look at messages.last() instead.
bool shown(const TkxScriptedPresenter &presenter, const QString &text)
{
    for (const TkxMessageRequest &m : presenter.messages)
        if (m.text.contains(text))
            return true;
    return false;
}

} // namespace

// Qt Test runs the private slots in the order declared and calls the slot with the suffix _data
// first to get the rows of its namesake. The slots initTestCase and cleanupTestCase run once
// around all of them, not around each test.
class TestTrigger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void triggerType_data();
    void triggerType();
    void definitionParts_data();
    void definitionParts();
    void argumentBox_data();
    void argumentBox();
    void createLines_data();
    void createLines();
    void controlRules_data();
    void controlRules();
    void roundTrip_data();
    void roundTrip();
    void failingCreateKeepsOldTrigger();
    void sourcePageRenamesACommentedTrigger();
    void pageChangeAsksFirst();
    void argumentBoxRefusedOnCompile();
    void previewShowsCreateOnly();
    void newTriggerAndDelete();
    void controlsFollowRulesInWindow();
    void columnPickerQuotesNames();
    void dropDownLists();
    void openedAndScriptedThroughRegistration();
};

void TestTrigger::initTestCase()
{
    // Leaves without an error when there is no server, so that the tests on plain values still
    // run.
    if (!kxtest::haveDatabase())
        return;
    // The five names are filled in by one arg call, in a single pass: %1 is the orders table, %2
    // update_log, %3 the view, %4 the function and %5 the materialized view. The triggers here are
    // the ones roundTrip_data and the window tests name, and dropDownLists compares whole lists of
    // this schema, so adding a table, view or function here means changing the lists expected
    // there.
    kxtest::makeScratchSchema(
        schemaName,
        QStringLiteral(
            "CREATE TABLE %1 (id int PRIMARY KEY, \"Col A\" int, \"x\"\"y\" text, qty int);"
            "CREATE TABLE %2 (id int, note text);"
            "CREATE VIEW %3 AS SELECT id, note FROM %2;"
            "CREATE MATERIALIZED VIEW %5 AS SELECT 1 AS one;"
            "CREATE FUNCTION %4() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NULL; END$$;"
            // BEFORE, named after AFTER INSERT, on a table named update_log.
            "CREATE TRIGGER after_insert_log BEFORE INSERT OR DELETE ON %2 FOR EACH ROW EXECUTE FUNCTION %4();"
            "CREATE TRIGGER \"Stmt Trg\" AFTER INSERT ON %2 FOR EACH STATEMENT EXECUTE FUNCTION %4();"
            "COMMENT ON TRIGGER \"Stmt Trg\" ON %2 IS '文単位の''トリガー''';"
            "CREATE TRIGGER \"Rn Trg\" AFTER DELETE ON %2 FOR EACH STATEMENT EXECUTE FUNCTION %4();"
            "COMMENT ON TRIGGER \"Rn Trg\" ON %2 IS 'before the rename';"
            "CREATE TRIGGER instead_ins INSTEAD OF INSERT OR UPDATE ON %3 FOR EACH ROW EXECUTE FUNCTION %4();"
            "CREATE TRIGGER upd_of AFTER UPDATE OF \"Col A\", \"x\"\"y\" OR TRUNCATE ON %1 "
            "  FOR EACH STATEMENT EXECUTE FUNCTION %4();"
            "CREATE TRIGGER \"when EXECUTE\" BEFORE UPDATE ON %1 FOR EACH ROW "
            "  WHEN (new.\"x\"\"y\" IS DISTINCT FROM 'FOR EACH ROW WHEN EXECUTE' AND new.qty > 0) "
            "  EXECUTE FUNCTION %4('a');"
            "CREATE CONSTRAINT TRIGGER con_trg AFTER INSERT OR UPDATE ON %1 FROM %2 DEFERRABLE INITIALLY DEFERRED "
            "  FOR EACH ROW EXECUTE FUNCTION %4();"
            "CREATE CONSTRAINT TRIGGER con_imm AFTER DELETE ON %1 FROM %2 DEFERRABLE "
            "  FOR EACH ROW EXECUTE FUNCTION %4();"
            "CREATE TRIGGER trunc_trg BEFORE TRUNCATE ON %2 FOR EACH STATEMENT EXECUTE FUNCTION %4();"
            "CREATE TRIGGER args_trg AFTER DELETE ON %2 FOR EACH ROW "
            "  EXECUTE FUNCTION %4('it''s', 'a'', ''b', '', 'x\\y', ')');"
            "CREATE TRIGGER transition_trg AFTER UPDATE ON %2 REFERENCING OLD TABLE AS \"old rows\" "
            "  NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION %4();"
            "CREATE TRIGGER disabled_trg AFTER INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION %4();"
            "ALTER TABLE %1 DISABLE TRIGGER disabled_trg;"
            "CREATE TRIGGER replica_trg AFTER INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION %4();"
            "ALTER TABLE %1 ENABLE REPLICA TRIGGER replica_trg;"
            "CREATE TRIGGER always_trg AFTER UPDATE ON %1 FOR EACH ROW EXECUTE FUNCTION %4();"
            "ALTER TABLE %1 ENABLE ALWAYS TRIGGER always_trg;"
            "CREATE TRIGGER fail_trg AFTER INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION %4();"
            "CREATE TRIGGER \"trail  \" AFTER INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION %4();")
            .arg(qualified(ordersName), qualified(tableName), qualified(viewName), qualified(fnName),
                 qualified(mviewName)));
}

void TestTrigger::cleanupTestCase()
{
    kxtest::dropScratchSchema(schemaName);
}

void TestTrigger::triggerType_data()
{
    // In tgtype, 1 is row level, 2 BEFORE, 4 INSERT, 8 DELETE, 16 UPDATE, 32 TRUNCATE and 64
    // INSTEAD OF. AFTER has no bit of its own: it is what remains when neither 2 nor 64 is set. So
    // 16 | 32 = 48 reads as a statement-level AFTER trigger, and 64 | 1 | 4 | 16 = 85 as a
    // row-level INSTEAD OF trigger.
    QTest::addColumn<int>("tgtype");
    QTest::addColumn<QString>("expected");
    QTest::newRow("before insert or delete, row") << (1 | 2 | 4 | 8) << "before row insert delete";
    QTest::newRow("after update or truncate, statement") << (16 | 32) << "after update truncate";
    QTest::newRow("instead of insert or update") << (64 | 1 | 4 | 16) << "instead row insert update";
}

void TestTrigger::triggerType()
{
    QFETCH(int, tgtype);
    const TTriggerType t = DecodeTriggerType(tgtype);
    // The words are added in a fixed order, row before the events and DELETE before UPDATE, and
    // the expected column has to follow it.
    QStringList words;
    words << (t.Timing == TTiming::Before ? "before" : t.Timing == TTiming::After ? "after" : "instead");
    if (t.Row) words << "row";
    if (t.Insert) words << "insert";
    if (t.Delete) words << "delete";
    if (t.Update) words << "update";
    if (t.Truncate) words << "truncate";
    QTEST(words.join(QLatin1Char(' ')), "expected");
}

void TestTrigger::definitionParts_data()
{
    // The condition is expected with the outer parentheses the server prints. The arguments are
    // expected without their enclosing quotes but with inner quotes still doubled, which is the
    // form the argument box shows.
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("when");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("when and one argument")
        << "CREATE TRIGGER t BEFORE UPDATE ON s.o FOR EACH ROW WHEN ((new.qty > 0)) EXECUTE FUNCTION f('a')"
        << "((new.qty > 0))" << QStringList{"a"};
    // Every clause word the parser might look for also stands inside a quoted name or a literal.
    // The condition holds an unbalanced pair of brackets within its literal, the function name
    // ends in an opening bracket and the first argument in a closing one. Only a reader that steps
    // over quoted parts as a whole finds the right WHEN, its matching bracket and the start of the
    // argument list.
    QTest::newRow("clause words inside names and literals")
        << "CREATE TRIGGER \"for each row when\" AFTER INSERT ON \"FOR EACH ROW\".\"when (\" FOR EACH ROW "
           "WHEN ((new.a = 'EXECUTE FUNCTION g(''x'')) WHEN (')) EXECUTE FUNCTION \"f(\"('x)', 'b')"
        << "((new.a = 'EXECUTE FUNCTION g(''x'')) WHEN ('))" << QStringList{"x)", "b"};
    QTest::newRow("statement level without arguments")
        << "CREATE TRIGGER t AFTER TRUNCATE ON o FOR EACH STATEMENT EXECUTE FUNCTION f()" << "" << QStringList{};
    // There are three arguments, not four: in 'a'', ''b' the doubled quotes do not end the
    // literal, so the comma belongs to its text. The older spelling EXECUTE PROCEDURE has to be
    // read as well.
    QTest::newRow("quotes stay doubled, empty argument")
        << "CREATE TRIGGER t AFTER DELETE ON o FOR EACH ROW EXECUTE PROCEDURE f('it''s', '', 'a'', ''b')" << ""
        << QStringList{"it''s", "", "a'', ''b"};
    // A transition table named "for" stands ahead of the real FOR EACH clause. A statement-level
    // trigger without a condition gives an empty WHEN.
    QTest::newRow("transition tables")
        << "CREATE TRIGGER t AFTER UPDATE ON o REFERENCING OLD TABLE AS \"for\" NEW TABLE AS n "
           "FOR EACH STATEMENT EXECUTE FUNCTION f()"
        << "" << QStringList{};
}

void TestTrigger::definitionParts()
{
    QFETCH(QString, definition);
    const TDefinitionParts parts = ParseTriggerDefinition(definition);
    QTEST(parts.When, "when");
    QTEST(parts.Arguments, "arguments");
}

void TestTrigger::argumentBox_data()
{
    // The box holds the text between the first and the last quote of the argument list, which are
    // added around it when the statement is written. So a', 'b becomes ('a', 'b'), and a text is
    // valid when that wrapped form is nothing but a comma-separated list of string literals.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("standardStrings");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << "" << true << true;
    QTest::newRow("one") << "abc" << true << true;
    QTest::newRow("two") << "a', 'b" << true << true;
    QTest::newRow("doubled quote") << "it''s" << true << true;
    // ArgumentBoxText goes the opposite way, from parsed arguments to box text. What the window
    // loads itself must pass its own check, even with an empty argument and a comma inside a
    // literal.
    QTest::newRow("as loaded") << ArgumentBoxText({"it''s", "", "a'', ''b"}) << true << true;
    // Wrapped, this reads 'a', E'b\'c'. In an E string the backslash escapes the quote whatever
    // the server's setting, so the second literal ends at the last quote.
    QTest::newRow("escape string") << "a', E'b\\'c" << true << true;
    QTest::newRow("lone quote") << "it's" << true << false;
    QTest::newRow("closes the call") << "x'); DROP TABLE t; --" << true << false;
    // Wrapped, this reads 'x' --' and the comment swallows the closing quote, along with the
    // bracket that would follow it on the line.
    QTest::newRow("comment eats the end") << "x' --" << true << false;
    QTest::newRow("concatenation") << "a' || 'b" << true << false;
    // Wrapped, this reads 'a', ' and leaves a literal open, since the closing quote becomes an
    // opening one.
    QTest::newRow("trailing comma") << "a', " << true << false;
    QTest::newRow("bit string") << "a', B'01" << true << false;
    // This row and the next have the same text and differ in the setting alone. With standard
    // strings the backslash is an ordinary character and the result is two literals, 'a\' and 'b'.
    // Without them \' is an escaped quote, the first literal runs on to the quote before b, and
    // the rest is no longer a list.
    QTest::newRow("backslash with standard strings") << "a\\', 'b" << true << true;
    QTest::newRow("backslash without standard strings") << "a\\', 'b" << false << false;
}

void TestTrigger::argumentBox()
{
    QFETCH(QString, text);
    QFETCH(bool, standardStrings);
    QTEST(IsArgumentBoxValid(text, standardStrings), "valid");
}

void TestTrigger::createLines_data()
{
    // The setup column is a small language read by createLines: words set flags, and name=value
    // sets a text in which an underscore stands for a blank and a comma for a comma and a blank.
    // The expected lines are compared exactly, blanks at the end included: the event line ends in
    // a blank after an event word but not after a column list.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("row trigger with columns, condition and an argument")
        << "after insert delete update cols=status,amount when=((new.amount_>_0)) arg=orders"
        << QStringList{"CREATE TRIGGER trg_orders_audit", "AFTER INSERT OR DELETE OR UPDATE OF status, amount",
                       "ON sales.orders", "FOR EACH ROW", "WHEN ((new.amount > 0))",
                       "EXECUTE PROCEDURE audit.log_change('orders')", ";"};
    // No FOR EACH line is expected, because statement level is what PostgreSQL assumes without
    // one. The column list belongs to UPDATE and so stands before OR TRUNCATE.
    QTest::newRow("update of columns or truncate")
        << "after update truncate statement cols=a,b"
        << QStringList{"CREATE TRIGGER trg_orders_audit", "AFTER UPDATE OF a, b OR TRUNCATE ", "ON sales.orders",
                       "EXECUTE PROCEDURE audit.log_change()", ";"};
    QTest::newRow("update or truncate")
        << "after update truncate statement"
        << QStringList{"CREATE TRIGGER trg_orders_audit", "AFTER UPDATE OR TRUNCATE ", "ON sales.orders",
                       "EXECUTE PROCEDURE audit.log_change()", ";"};
    // The word old=Old_T gives the name Old T, which has to be quoted, while n stays bare. The
    // enabled state cannot be part of CREATE TRIGGER, so D adds a second statement after the first
    // semicolon, as R and A do in the next two rows.
    QTest::newRow("deferrable constraint trigger, transition tables, disabled")
        << "constraint after insert deferrable old=Old_T new=n enabled=D"
        << QStringList{"CREATE CONSTRAINT TRIGGER trg_orders_audit", "AFTER INSERT ", "ON sales.orders",
                       "FROM ref.\"Ref T\"", "DEFERRABLE ", "REFERENCING OLD TABLE AS \"Old T\" NEW TABLE AS n",
                       "FOR EACH ROW", "EXECUTE PROCEDURE audit.log_change()", ";",
                       "ALTER TABLE sales.orders DISABLE TRIGGER trg_orders_audit", ";"};
    // The word tran adds the INITIALLY DEFERRED line. The row above is deferrable without it and
    // writes only DEFERRABLE, which PostgreSQL takes as initially immediate.
    QTest::newRow("initially deferred, replica")
        << "constraint after insert deferrable tran enabled=R"
        << QStringList{"CREATE CONSTRAINT TRIGGER trg_orders_audit", "AFTER INSERT ", "ON sales.orders",
                       "FROM ref.\"Ref T\"", "DEFERRABLE ", "INITIALLY DEFERRED", "FOR EACH ROW",
                       "EXECUTE PROCEDURE audit.log_change()", ";",
                       "ALTER TABLE sales.orders ENABLE REPLICA TRIGGER trg_orders_audit", ";"};
    // Clearing InsteadShown is enough to drop the timing word, CONSTRAINT, the FROM line and
    // DEFERRABLE, though the source still asks for them. The enabled state does not depend on it
    // and is written all the same.
    QTest::newRow("old server: no INSTEAD OF, constraint or deferral")
        << "instead constraint deferrable insert oldserver enabled=A"
        << QStringList{"CREATE TRIGGER trg_orders_audit", "INSERT ", "ON sales.orders", "FOR EACH ROW",
                       "EXECUTE PROCEDURE audit.log_change()", ";",
                       "ALTER TABLE sales.orders ENABLE ALWAYS TRIGGER trg_orders_audit", ";"};
    QTest::newRow("or replace")
        << "orreplace instead insert"
        << QStringList{"CREATE OR REPLACE TRIGGER trg_orders_audit", "INSTEAD OF INSERT ", "ON sales.orders",
                       "FOR EACH ROW", "EXECUTE PROCEDURE audit.log_change()", ";"};
    // PostgreSQL has no OR REPLACE form for constraint triggers, so the flag must give way here
    // although it is set.
    QTest::newRow("or replace: never for a constraint trigger")
        << "orreplace constraint after insert"
        << QStringList{"CREATE CONSTRAINT TRIGGER trg_orders_audit", "AFTER INSERT ", "ON sales.orders",
                       "FROM ref.\"Ref T\"", "FOR EACH ROW", "EXECUTE PROCEDURE audit.log_change()", ";"};
}

void TestTrigger::createLines()
{
    QFETCH(QString, setup);
    // AppOption is shared by the whole program, so the guard has to be taken before the next line
    // changes an option.
    const kxtest::SavedOptions saved;
    AppOption.UseLowerName = false;
    TTriggerSource s;
    // The referenced table is set for all rows, but the FROM line is expected only for constraint
    // triggers. A row without the constraint word thus also checks that the reference is left out.
    s.Name = QStringLiteral("trg_orders_audit");
    s.Table = QStringLiteral("orders");
    s.SchemaPrefix = QStringLiteral("sales.");
    s.RefSchema = QStringLiteral("ref");
    s.RefTable = QStringLiteral("Ref T");
    s.FunctionSchema = QStringLiteral("audit");
    s.FunctionName = QStringLiteral("log_change");
    s.Row = true;
    for (const QString &w : setup.split(QLatin1Char(' '))) {
        // For a word without "=" the value is empty and unused. For example cols=status,amount
        // gives "status, amount".
        const QString value = w.section(QLatin1Char('='), 1).replace(QLatin1Char('_'), QLatin1Char(' '))
                                  .replace(QLatin1Char(','), QLatin1String(", "));
        if (w == QLatin1String("after")) s.Timing = TTiming::After;
        else if (w == QLatin1String("instead")) s.Timing = TTiming::InsteadOf;
        else if (w == QLatin1String("insert")) s.Insert = true;
        else if (w == QLatin1String("delete")) s.Delete = true;
        else if (w == QLatin1String("update")) s.Update = true;
        else if (w == QLatin1String("truncate")) s.Truncate = true;
        else if (w == QLatin1String("statement")) s.Row = false;
        else if (w == QLatin1String("constraint")) s.Constraint = true;
        else if (w == QLatin1String("deferrable")) s.Deferrable = true;
        else if (w == QLatin1String("tran")) s.InitiallyDeferred = true;
        else if (w == QLatin1String("oldserver")) s.InsteadShown = false;
        else if (w == QLatin1String("orreplace")) s.OrReplace = true;
        else if (w.startsWith(QLatin1String("cols="))) s.UpdateColumns = value;
        else if (w.startsWith(QLatin1String("when="))) s.When = w.mid(5).replace(QLatin1Char('_'), QLatin1Char(' '));
        else if (w.startsWith(QLatin1String("arg="))) s.Arguments = value;
        else if (w.startsWith(QLatin1String("old="))) s.OldTable = value;
        else if (w.startsWith(QLatin1String("new="))) s.NewTable = value;
        else if (w.startsWith(QLatin1String("enabled="))) s.Enabled = value.at(0);
    }
    QTEST(TriggerCreateLines(s), "expected");
}

void TestTrigger::controlRules_data()
{
    // The kind is that of the relation named in the table box, and an empty kind stands for a name
    // that was not found. The existing column tells a trigger being edited from a new one, which
    // may still change its timing and level more freely. The expected text is in the format of
    // describe().
    QTest::addColumn<QString>("controls");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("expected");
    // Constraint: AFTER and row level forced, BEFORE, INSTEAD OF, TRUNCATE and
    // the row box disabled, reference and deferral enabled; a view is no table.
    QTest::newRow("constraint on a table")
        << "before truncate constraint insert" << "TABLE" << false
        << "after insert row constraint ~before ~instead ~truncate ~row ~checktime ~updcol table=t ref=r param=p";
    // The time of the check may be chosen here, unlike in the row above, because deferrable is
    // checked. The column list stays disabled as long as UPDATE is not among the events.
    QTest::newRow("constraint on a view clears the table")
        << "after constraint insert deferrable" << "VIEW" << false
        << "after insert row constraint deferrable ~before ~instead ~truncate ~row ~updcol table= ref=r param=p";
    // Without constraint: the referenced table is cleared, deferral unchecked.
    QTest::newRow("constraint unchecked clears reference and deferral")
        << "after insert row deferrable" << "TABLE" << false
        << "after insert row ~truncate ~ref ~deferrable ~checktime ~updcol table=t ref= param=p";
    // TRUNCATE on a statement-level trigger of a table keeps it statement level.
    QTest::newRow("truncate on a statement trigger")
        << "after truncate" << "TABLE" << false
        << "after truncate ~ref ~row ~deferrable ~checktime ~updcol table=t ref= param=p";
    // A statement-level AFTER trigger is allowed on a view, so the table stays. TRUNCATE triggers
    // are not, so the event is unchecked and its box disabled.
    QTest::newRow("statement trigger on a view: no truncate")
        << "after insert truncate" << "VIEW" << false
        << "after insert ~truncate ~ref ~deferrable ~checktime ~updcol table=t ref= param=p";
    // INSTEAD OF: row level, no column list and no condition (texts kept), a view only.
    QTest::newRow("instead of on a view")
        << "instead update" << "VIEW" << false
        << "instead update row ~truncate ~ref ~row ~deferrable ~checktime ~updcol ~when table=t ref= param=p";
    // INSTEAD OF works only on views, and the timing just chosen wins over the table chosen
    // earlier: the table is cleared and the timing stays.
    QTest::newRow("instead of on a table clears the table")
        << "instead insert" << "TABLE" << false
        << "instead insert row ~truncate ~ref ~row ~deferrable ~checktime ~updcol ~when table= ref= param=p";
    // An existing trigger moves only between BEFORE and AFTER.
    QTest::newRow("existing before trigger")
        << "before update row" << "TABLE" << true
        << "before update row ~instead ~truncate ~ref ~deferrable ~checktime table=t ref= param=p";
    // BEFORE and AFTER are disabled, but INSTEAD OF itself is not, so the expected text has no
    // "~instead". The row box is disabled and stays checked, as INSTEAD OF triggers are row level
    // by definition.
    QTest::newRow("existing instead of trigger on a view")
        << "instead insert row" << "VIEW" << true
        << "instead insert row ~before ~after ~truncate ~ref ~row ~deferrable ~checktime ~updcol ~when "
           "~constraint table=t ref= param=p";
    // The row box is locked here though a new statement trigger on a view leaves it free: a BEFORE
    // or AFTER trigger on a view cannot be row level, and an existing trigger cannot move to
    // another table.
    QTest::newRow("existing statement trigger on a view")
        << "after insert" << "VIEW" << true
        << "after insert ~instead ~truncate ~ref ~row ~deferrable ~checktime ~updcol ~constraint table=t ref= param=p";
    // Row-level triggers need a table; statement-level ones take any relation.
    QTest::newRow("row trigger on a view clears the table")
        << "before insert row" << "VIEW" << false
        << "before insert row ~truncate ~ref ~deferrable ~checktime ~updcol table= ref= param=p";
    // The table is cleared even at statement level, because no relation of that name is known.
    // TRUNCATE stays enabled, unlike on a view.
    QTest::newRow("no such relation")
        << "before insert" << "" << false
        << "before insert ~ref ~deferrable ~checktime ~updcol table= ref= param=p";
    // TRUNCATE goes first, and with no event left any relation fits.
    QTest::newRow("only truncate on a materialized view")
        << "after truncate" << "MATERIALIZED VIEW" << false
        << "after ~truncate ~ref ~deferrable ~checktime ~updcol table=t ref= param=p";
    // An argument without a function to receive it has no meaning, so the box is emptied as well
    // as disabled.
    QTest::newRow("no function: no argument")
        << "before insert row nofunction" << "TABLE" << false
        << "before insert row ~truncate ~ref ~deferrable ~checktime ~updcol ~param table=t ref= param=";
}

void TestTrigger::controlRules()
{
    QFETCH(QString, controls);
    QFETCH(QString, kind);
    QFETCH(bool, existing);
    TTriggerControls c = controlsFrom(controls);
    // The rules change the controls in place, so the picture taken afterwards shows the settled
    // state and not single steps.
    ApplyControlRules(c, kind, existing);
    QTEST(describe(c), "expected");
}

void TestTrigger::roundTrip_data()
{
    // The row names are more than labels: roundTrip passes the current one to goldenRecord to find
    // the recorded script, so renaming a row also means renaming its record. Each trigger is
    // created by initTestCase.
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("table");
    QTest::newRow("BEFORE named after AFTER INSERT") << "after_insert_log" << tableName;
    QTest::newRow("statement level") << "Stmt Trg" << tableName;
    QTest::newRow("INSTEAD OF on a view") << "instead_ins" << viewName;
    QTest::newRow("UPDATE OF quoted columns, TRUNCATE") << "upd_of" << ordersName;
    QTest::newRow("WHEN") << "when EXECUTE" << ordersName;
    QTest::newRow("deferrable constraint trigger") << "con_trg" << ordersName;
    QTest::newRow("constraint trigger checked at once") << "con_imm" << ordersName;
    QTest::newRow("TRUNCATE") << "trunc_trg" << tableName;
    QTest::newRow("arguments with quotes") << "args_trg" << tableName;
    QTest::newRow("transition tables") << "transition_trg" << tableName;
    QTest::newRow("disabled") << "disabled_trg" << ordersName;
    QTest::newRow("enabled for replica") << "replica_trg" << ordersName;
    QTest::newRow("enabled always") << "always_trg" << ordersName;
    QTest::newRow("trailing blanks in the name") << "trail  " << ordersName;
}

void TestTrigger::roundTrip()
{
    KX_REQUIRE_DB();
    QFETCH(QString, trigger);
    QFETCH(QString, table);
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TkxScriptedPresenter &presenter = fixture.presenter;
    TfrmObject *conn = kxtest::logon();

    // This has to be read before any compile, since both later states are measured against it. An
    // empty definition would mean that the row names a trigger the schema does not have.
    const TriggerState before = stateOf(conn, trigger, table);
    QVERIFY(!before.definition.isEmpty());

    // Script output writes what the source page shows.
    RegisterTriggerWindow();
    // The table goes into the request separately, because the schema and the trigger name alone do
    // not identify a trigger.
    TkxScriptRequest request{otTrigger, schemaName, trigger};
    request.TableName = table;
    const QStringList script = BuildObjectScript(*conn, request);
    QCOMPARE(script, kxtest::goldenRecord(QStringLiteral("triggerscripts.txt"), QTest::currentDataTag(), script));

    TriggerWindow win(conn, trigger, table);
    win->Compile(); // from the definition page
    QVERIFY(kxtest::waitCompileDone(win.window));
    const TriggerState fromDefine = stateOf(conn, trigger, table);
    QVERIFY2(shown(presenter, QStringLiteral("コンパイルは正常に終了しました。")),
             qPrintable(presenter.messages.isEmpty() ? QString() : presenter.messages.last().text));
    QVERIFY(fromDefine.oid != before.oid); // dropped and created again
    QCOMPARE(fromDefine.definition, before.definition);
    // The definition text says nothing about a disabled or replica-only trigger or about its
    // comment. Both are lost when a trigger is dropped, so these lines show that compiling gave
    // them back.
    QCOMPARE(fromDefine.enabled, before.enabled);
    QCOMPARE(fromDefine.comment, before.comment);

    auto *winTabSource = kxtest::child<QWidget>(win.window, "tabSource");
    auto *winPagObject = kxtest::child<QTabWidget>(win.window, "pagObject");
    // Changing the page starts work that may finish later, so the current page and the text are
    // looked at only after the wait. The window was just compiled and has no open edits that would
    // bring up a question.
    winPagObject->setCurrentWidget(winTabSource);
    QVERIFY(kxtest::waitCompileDone(win.window));
    QCOMPARE(winPagObject->currentWidget(), winTabSource);
    QStringList sourceLines = kxtest::child<TfraMemo>(win.window, "fraMemo")->Memo()->Lines()->ToStringList();
    // Empty lines at the end of the memo are no part of the script and are removed before the
    // comparison with the script output.
    while (!sourceLines.isEmpty() && sourceLines.last().isEmpty())
        sourceLines.removeLast();
    QCOMPARE(sourceLines, script);
    // The second compile runs the text of the source page. Its oid must differ from the one after
    // the first compile, or the comparisons below would only look at the earlier result again.
    win->Compile();
    QVERIFY(kxtest::waitCompileDone(win.window));
    const TriggerState fromSource = stateOf(conn, trigger, table);
    QVERIFY(fromSource.oid != fromDefine.oid);
    QCOMPARE(fromSource.definition, before.definition);
    QCOMPARE(fromSource.enabled, before.enabled);
    QCOMPARE(fromSource.comment, before.comment);
}

// A source text naming the trigger anew renames it: its comment, given back
// under the window's name only while the text still names the trigger so,
// cannot stop the run.
void TestTrigger::sourcePageRenamesACommentedTrigger()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = kxtest::logon();
    // Opens directly on the source page, so the compile below runs the edited text and not the
    // controls.
    TriggerWindow win(conn, QStringLiteral("Rn Trg"), tableName, omSource);
    TkxMemo *memo = kxtest::child<TfraMemo>(win.window, "fraMemo")->Memo();
    QStringList lines = memo->Lines()->ToStringList();
    QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("\"Rn Trg\"")));
    // The name is replaced together with its double quotes, so only the identifier changes
    // wherever the text has it. The check above makes sure there is something to replace.
    lines.replaceInStrings(QStringLiteral("\"Rn Trg\""), QStringLiteral("\"Rn Trg 2\""));
    memo->SetLines(lines);
    win->SetModified(true);
    win->Compile();
    // The window reads its trigger again by the name it had, which is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!win.window || !win.window->Compiling(), 30000);
    QVERIFY2(shown(fixture.presenter, QStringLiteral("コンパイルは正常に終了しました。")),
             qPrintable(fixture.presenter.messages.isEmpty() ? QString() : fixture.presenter.messages.last().text));
    // Counts by name and table instead of using stateOf, so that 0 and 1 show directly that the
    // old name is gone and the new one exists once. The result is compared as text.
    const auto count = [](const QString &trigger) {
        return kxtest::superScalar(
            QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgname = %1 AND tgrelid = %2::regclass")
                .arg(QuoteLiteral(trigger), QuoteLiteral(qualified(tableName))));
    };
    QCOMPARE(count(QStringLiteral("Rn Trg")), QStringLiteral("0"));
    QCOMPARE(count(QStringLiteral("Rn Trg 2")), QStringLiteral("1"));
}

void TestTrigger::failingCreateKeepsOldTrigger()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TkxScriptedPresenter &presenter = fixture.presenter;
    TfrmObject *conn = kxtest::logon();
    // The state to be kept. An unchanged oid at the end shows that the old trigger itself
    // survived, and not a copy created again with the same definition.
    const TriggerState before = stateOf(conn, QStringLiteral("fail_trg"), ordersName);

    TriggerWindow win(conn, QStringLiteral("fail_trg"), ordersName);
    // A function that does not exist lets the statement be written but fails on the server, which
    // is after the window's own checks have passed.
    kxtest::child<TkxComboBox>(win.window, "cmbFncNm")->setText(QStringLiteral("no such function"));
    win->SetModified(true);
    win->Compile();
    QVERIFY(kxtest::waitCompileDone(win.window));
    QCOMPARE(presenter.messages.last().flags & MB_ICONMASK, MB_ICONERROR);
    QVERIFY(presenter.messages.last().text.contains(QStringLiteral("no such function")));
    const TriggerState after = stateOf(conn, QStringLiteral("fail_trg"), ordersName);
    QCOMPARE(after.oid, before.oid);
    QCOMPARE(after.definition, before.definition);
    // The failed text stays in the box and the window stays modified, so the user can correct it.
    // The transaction must be closed as well, or later statements on this connection would run
    // inside it.
    QVERIFY(win->Modified());
    QCOMPARE(kxtest::child<TkxComboBox>(win.window, "cmbFncNm")->currentText(), QStringLiteral("no such function"));
    QVERIFY(!conn->Session().Connection()->InTransaction());

    // Closing asks to compile; a compile that fails again keeps the window open.
    presenter.answer(IDYES);
    // The function close() returns false when the window refuses. The destructor of win clears the
    // modified state afterwards, so the cleanup does not ask again.
    QVERIFY(!win->SubWindow()->close());
    QVERIFY(win.window);
    QVERIFY(win->Modified());
}

void TestTrigger::pageChangeAsksFirst()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TkxScriptedPresenter &presenter = fixture.presenter;
    TfrmObject *conn = kxtest::logon();

    TriggerWindow win(conn, QStringLiteral("when EXECUTE"), ordersName);
    // Kept to tell a window that was read again from one that still has the edit made on the next
    // line.
    const QString loaded = kxtest::child<TkxStrEdit>(win.window, "txtWhen")->text();
    kxtest::child<TkxStrEdit>(win.window, "txtWhen")->setText(QStringLiteral("(new.qty > 5)"));
    QVERIFY(win->Modified());
    // The answer is queued before the page is changed, because the question comes up during the
    // change. Cancel must bring back the definition page and keep the edit.
    presenter.answer(IDCANCEL);
    auto *winTabSource = kxtest::child<QWidget>(win.window, "tabSource");
    auto *winPagObject = kxtest::child<QTabWidget>(win.window, "pagObject");
    winPagObject->setCurrentWidget(winTabSource);
    QVERIFY(kxtest::waitCompileDone(win.window));
    QCOMPARE(winPagObject->currentWidget(), kxtest::child<QWidget>(win.window, "tabDefine"));
    QCOMPARE(kxtest::child<TkxStrEdit>(win.window, "txtWhen")->text(), QStringLiteral("(new.qty > 5)"));

    // No gives up the edit: the condition returns to the loaded text, and the source page is
    // written from that. The window is then no longer modified.
    presenter.answer(IDNO);
    winPagObject->setCurrentWidget(winTabSource);
    QVERIFY(kxtest::waitCompileDone(win.window));
    QCOMPARE(winPagObject->currentWidget(), winTabSource);
    QCOMPARE(kxtest::child<TkxStrEdit>(win.window, "txtWhen")->text(), loaded);
    QVERIFY(kxtest::child<TfraMemo>(win.window, "fraMemo")->Memo()->Lines()->Text().contains(QStringLiteral("WHEN ") + loaded));
    QVERIFY(!win->Modified());
    QVERIFY(kxtest::child<QAction>(win.window, "actCompile")->isEnabled()); // the source page can always be compiled
}

void TestTrigger::argumentBoxRefusedOnCompile()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TkxScriptedPresenter &presenter = fixture.presenter;
    TfrmObject *conn = kxtest::logon();
    const TriggerState before = stateOf(conn, QStringLiteral("args_trg"), tableName);

    TriggerWindow win(conn, QStringLiteral("args_trg"), tableName);
    // The box joins the five arguments with ', ' and leaves off the first and the last quote. The
    // empty argument shows as '' between two commas, and the backslash stays single because the
    // C++ literal doubles it.
    QCOMPARE(kxtest::child<TkxStrEdit>(win.window, "txtParam")->text(), QStringLiteral("it''s', 'a'', ''b', '', 'x\\y', ')"));
    // The typed text closes the literal and the call, then adds a statement of its own. The check
    // has to stop it before anything is sent.
    kxtest::child<TkxStrEdit>(win.window, "txtParam")->setText(QStringLiteral("x'); DROP TABLE %1; --").arg(qualified(ordersName)));
    win->Compile();
    QVERIFY(kxtest::waitCompileDone(win.window));
    // A warning, where failingCreateKeepsOldTrigger expects an error icon: this refusal comes from
    // the window, not from the server.
    QCOMPARE(presenter.messages.last().flags & MB_ICONMASK, MB_ICONWARNING);
    QCOMPARE(stateOf(conn, QStringLiteral("args_trg"), tableName).oid, before.oid);
    QVERIFY(stateOf(conn, QStringLiteral("fail_trg"), ordersName).oid > 0); // its table is still there
}

void TestTrigger::previewShowsCreateOnly()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    const kxtest::SavedOptions saved;
    AppOption.ShowDDL = true;
    TfrmObject *conn = kxtest::logon();
    const TriggerState before = stateOf(conn, QStringLiteral("Stmt Trg"), tableName);

    QStringList previewed;
    // The runner below captures this by reference, so changing it later changes the answer to the
    // next dialog without installing a new runner.
    int answer = QDialog::Rejected;
    // Stands in for showing the dialog. The cast holds only as long as the preview is the one
    // modal dialog opened in this scope.
    TkxModalRunnerScope runner([&](QDialog &dialog) {
        previewed = static_cast<TfrmDDLPreview &>(dialog).MemoLines();
        return answer;
    });
    TriggerWindow win(conn, QStringLiteral("Stmt Trg"), tableName);
    // Nothing was edited, so the state is set by hand. After a cancelled preview it must still be
    // set, and after an accepted one it must be cleared.
    win->SetModified(true);
    win->Compile(); // cancelled: nothing runs, still modified
    QVERIFY(kxtest::waitCompileDone(win.window));
    QVERIFY(!previewed.isEmpty());
    QVERIFY(previewed.first().startsWith(QLatin1String("CREATE TRIGGER ")));
    // Compiling does replace the old trigger, as the new oid at the end shows, but the preview
    // leaves the DROP out of its text.
    QVERIFY(!previewed.join(QLatin1Char('\n')).contains(QLatin1String("DROP")));
    QVERIFY(win->Modified());
    QCOMPARE(stateOf(conn, QStringLiteral("Stmt Trg"), tableName).oid, before.oid);

    answer = QDialog::Accepted;
    win->Compile();
    QVERIFY(kxtest::waitCompileDone(win.window));
    QVERIFY(!win->Modified());
    const TriggerState after = stateOf(conn, QStringLiteral("Stmt Trg"), tableName);
    QVERIFY(after.oid != before.oid);
    QCOMPARE(after.definition, before.definition);
}

void TestTrigger::newTriggerAndDelete()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TkxScriptedPresenter &presenter = fixture.presenter;
    TfrmObject *conn = kxtest::logon();

    // The empty name makes this a new trigger, so there is nothing yet that could be deleted and
    // the delete action stays disabled.
    TriggerWindow win(conn, QString(), ordersName);
    QCOMPARE(win->windowTitle(), QStringLiteral("TRIGGER - 新規"));
    auto *winActDelete = kxtest::child<QAction>(win.window, "actDelete");
    QVERIFY(!winActDelete->isEnabled());
    // The window's menu for the main menu bar: compile and delete.
    QMenu *menu = WindowMenu(win.window);
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("TRIGGER(&O)"));
    QCOMPARE(menu->actions(), (QList<QAction *>{kxtest::child<QAction>(win.window, "actCompile"), winActDelete}));
    // No event: refused.
    kxtest::child<TkxStrEdit>(win.window, "txtName")->setText(QStringLiteral("New Trg"));
    kxtest::child<TkxComboBox>(win.window, "cmbFncNm")->setText(fnName);
    win->Compile();
    QVERIFY(kxtest::waitCompileDone(win.window));
    QCOMPARE(presenter.messages.last().text, QStringLiteral("トリガーの起動イベントを指定して下さい。"));

    // The events and the level come before the column list and the condition, as a user would fill
    // them in: the control rules keep the column box disabled until UPDATE is checked.
    kxtest::child<TkxRadioButton>(win.window, "rdoAfter")->setChecked(true);
    kxtest::child<TkxCheckBox>(win.window, "chkUpdate")->setChecked(true);
    kxtest::child<TkxCheckBox>(win.window, "chkRow")->setChecked(true);
    kxtest::child<TkxStrEdit>(win.window, "txtUpdCol")->setText(QStringLiteral("\"Col A\", qty"));
    kxtest::child<TkxStrEdit>(win.window, "txtWhen")->setText(QStringLiteral("(new.qty > 1)"));
    kxtest::child<TkxStrEdit>(win.window, "txtParam")->setText(QStringLiteral("a', 'b"));
    win->Compile();
    QVERIFY(kxtest::waitCompileDone(win.window));
    const TriggerState created = stateOf(conn, QStringLiteral("New Trg"), ordersName);
    QVERIFY(created.oid > 0);
    // The server prints the definition in its own form. It quotes only the column that needs it,
    // puts its own parentheses around the condition, and shows the box text a', 'b as the two
    // arguments 'a' and 'b'.
    QVERIFY2(created.definition.contains(QLatin1String("AFTER UPDATE OF \"Col A\", qty ON")), qPrintable(created.definition));
    QVERIFY(created.definition.contains(QLatin1String("WHEN ((new.qty > 1))")));
    QVERIFY(created.definition.endsWith(QLatin1String("('a', 'b')")));
    // After the first compile the window belongs to an existing trigger: deleting is allowed and
    // the title carries the name.
    QVERIFY(!win->IsNew());
    QVERIFY(winActDelete->isEnabled());
    QVERIFY(win->windowTitle().startsWith(QLatin1String("TRIGGER - ")));
    QVERIFY(win->windowTitle().contains(QLatin1String("New Trg")));

    // Queued before the command, which asks before it deletes.
    presenter.answer(IDYES, {true});
    win->actDeleteExecute();
    // The window closes once its statement has run.
    QTRY_VERIFY_WITH_TIMEOUT(!win.window, 30000);
    // The value -1 is the default of TriggerState, which stays when the query finds no row.
    QCOMPARE(stateOf(conn, QStringLiteral("New Trg"), ordersName).oid, -1);
    QVERIFY(shown(presenter, QStringLiteral("オブジェクトが削除されました。")));
}

void TestTrigger::controlsFollowRulesInWindow()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = kxtest::logon();

    // Loaded from tgtype, not from words of the definition.
    TriggerWindow existing(conn, QStringLiteral("after_insert_log"), tableName);
    // The trigger's name and its table contain the words after, insert and update, yet it is a
    // BEFORE trigger on INSERT and DELETE. AFTER or UPDATE checked here would mean that names were
    // read as clauses.
    QVERIFY(kxtest::child<TkxRadioButton>(existing.window, "rdoBefore")->isChecked());
    QVERIFY(kxtest::child<TkxCheckBox>(existing.window, "chkInsert")->isChecked());
    QVERIFY(kxtest::child<TkxCheckBox>(existing.window, "chkDelete")->isChecked());
    QVERIFY(!kxtest::child<TkxCheckBox>(existing.window, "chkUpdate")->isChecked());
    QVERIFY(kxtest::child<TkxCheckBox>(existing.window, "chkRow")->isChecked());
    QVERIFY(!kxtest::child<TkxRadioButton>(existing.window, "rdoInstead")->isEnabled());
    // Filling the controls while loading must not count as an edit by the user.
    QVERIFY(!existing->Modified());

    TriggerWindow win(conn, QString(), tableName);
    // Choosing INSTEAD OF clears a table that is not a view.
    kxtest::child<TkxRadioButton>(win.window, "rdoInstead")->setChecked(true);
    QCOMPARE(kxtest::child<TkxComboBox>(win.window, "cmbTableName")->currentText(), QString());
    QVERIFY(!kxtest::child<TkxStrEdit>(win.window, "txtWhen")->isEnabled());
    QVERIFY(!kxtest::child<TkxCheckBox>(win.window, "chkRow")->isEnabled());
    // The row box is both checked and disabled: INSTEAD OF forces row level and takes the choice
    // away.
    QVERIFY(kxtest::child<TkxCheckBox>(win.window, "chkRow")->isChecked());
    QVERIFY(win->Modified());
    // A constraint trigger forces AFTER, row level, and enables the reference.
    kxtest::child<TkxCheckBox>(win.window, "chkConstraint")->setChecked(true);
    // AFTER is chosen in place of the INSTEAD OF set above, so the forced timing also replaces a
    // choice made by hand.
    QVERIFY(kxtest::child<TkxRadioButton>(win.window, "rdoAfter")->isChecked());
    QVERIFY(!kxtest::child<TkxRadioButton>(win.window, "rdoBefore")->isEnabled());
    QVERIFY(kxtest::child<TkxComboBox>(win.window, "cmbRefTblNm")->isEnabled());
    kxtest::child<TkxComboBox>(win.window, "cmbRefTblNm")->setText(ordersName);
    kxtest::child<TkxCheckBox>(win.window, "chkDeferrable")->setChecked(true);
    QVERIFY(kxtest::child<TkxRadioButton>(win.window, "rdoTran")->isEnabled());
    // Unchecking it clears the reference and the deferral.
    kxtest::child<TkxCheckBox>(win.window, "chkConstraint")->setChecked(false);
    QCOMPARE(kxtest::child<TkxComboBox>(win.window, "cmbRefTblNm")->currentText(), QString());
    QVERIFY(!kxtest::child<TkxCheckBox>(win.window, "chkDeferrable")->isChecked());
    // A function schema without the function clears it, and the argument with it.
    kxtest::child<TkxComboBox>(win.window, "cmbFncNm")->setText(fnName);
    kxtest::child<TkxStrEdit>(win.window, "txtParam")->setText(QStringLiteral("x"));
    kxtest::child<TkxComboBox>(win.window, "cmbFncSkm")->setText(QStringLiteral("pg_catalog"));
    // Qt sends activated only when the user picks an entry, not when the text is set by code, so
    // the signal is sent by hand.
    emit kxtest::child<TkxComboBox>(win.window, "cmbFncSkm")->activated(0);
    // The function is cleared only once the new schema has been looked up, so this check waits.
    // The argument follows from the same rule and can be checked right after it.
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::child<TkxComboBox>(win.window, "cmbFncNm")->currentText(), QString(), 30000);
    QCOMPARE(kxtest::child<TkxStrEdit>(win.window, "txtParam")->text(), QString());
    QVERIFY(!kxtest::child<TkxStrEdit>(win.window, "txtParam")->isEnabled());
}

void TestTrigger::columnPickerQuotesNames()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = kxtest::logon();

    TriggerWindow win(conn, QStringLiteral("upd_of"), ordersName);
    // The name x"y shows with its quote doubled inside the enclosing quotes, the way it stands in
    // a statement.
    QCOMPARE(kxtest::child<TkxStrEdit>(win.window, "txtUpdCol")->text(), QStringLiteral("\"Col A\", \"x\"\"y\""));
    QStringList offered;
    bool picked = false;
    TkxModalRunnerScope runner([&](QDialog &dialog) {
        auto &picker = static_cast<TfrmFieldList &>(dialog);
        picked = true;
        // Taken before the buttons below change the choice, so this is what the picker was given
        // from the box.
        offered = picker.Chosen();
        picker.btnDelAllClick();
        // The picker lists plain column names, so x"y is looked up without doubling. The order of
        // picking is the order expected in the box.
        for (const QString &column : {QStringLiteral("qty"), QStringLiteral("x\"y")}) {
            auto *offeredList = kxtest::child<QListWidget>(picker, "lstAll");
            offeredList->setCurrentItem(offeredList->findItems(column, Qt::MatchExactly).value(0));
            picker.btnInsClick();
        }
        return int(QDialog::Accepted);
    });
    win->btnFieldClick();
    QTRY_VERIFY_WITH_TIMEOUT(picked, 30000); // the picker opens once the columns are read
    QCOMPARE(offered, (QStringList{"Col A", "x\"y"})); // the box's names, read back plain
    // The names are quoted again on the way back, qty too, though it would not need it.
    QCOMPARE(kxtest::child<TkxStrEdit>(win.window, "txtUpdCol")->text(), QStringLiteral("\"qty\", \"x\"\"y\""));
    QVERIFY(win->Modified());
}

void TestTrigger::dropDownLists()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = kxtest::logon();

    // Neither name nor table is given, so the lists are not narrowed by an earlier choice.
    TriggerWindow win(conn, QString(), QString());
    const auto items = [](QComboBox *combo) {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i)
            list << combo->itemText(i);
        return list;
    };
    // The referenced table may be any relation; the trigger's table never a
    // materialized view, and for a row trigger only a table.
    kxtest::child<TkxCheckBox>(win.window, "chkConstraint")->setChecked(true);
    kxtest::child<TkxComboBox>(win.window, "cmbRefSkm")->setText(schemaName);
    win->cmbRefTblNmDropDown();
    // The list is read in the background. Comparing before loading has ended would look at entries
    // that are not there yet.
    QTRY_VERIFY_WITH_TIMEOUT(!win->PickListLoading(), 30000);
    // The order is part of the check and differs between the two lists: here the view stands
    // before update_log, while in the list of the trigger's table it comes after it.
    QCOMPARE(items(kxtest::child<TkxComboBox>(win.window, "cmbRefTblNm")), (QStringList{mviewName, ordersName, viewName, tableName}));
    kxtest::child<TkxCheckBox>(win.window, "chkConstraint")->setChecked(false);
    kxtest::child<TkxCheckBox>(win.window, "chkRow")->setChecked(false);
    win->cmbTableNameDropDown();
    QTRY_VERIFY_WITH_TIMEOUT(!win->PickListLoading(), 30000);
    QCOMPARE(items(kxtest::child<TkxComboBox>(win.window, "cmbTableName")), (QStringList{ordersName, tableName, viewName}));
    kxtest::child<TkxCheckBox>(win.window, "chkRow")->setChecked(true);
    win->cmbTableNameDropDown();
    QTRY_VERIFY_WITH_TIMEOUT(!win->PickListLoading(), 30000);
    // The view is gone from the list because the row box is now checked, although nothing else
    // changed. The list has to be read again at each drop-down, as it depends on the state of the
    // boxes.
    QCOMPARE(items(kxtest::child<TkxComboBox>(win.window, "cmbTableName")), (QStringList{ordersName, tableName}));
    win->cmbFncNmDropDown();
    QTRY_VERIFY_WITH_TIMEOUT(!win->PickListLoading(), 30000);
    QCOMPARE(items(kxtest::child<TkxComboBox>(win.window, "cmbFncNm")), QStringList{fnName});
}

void TestTrigger::openedAndScriptedThroughRegistration()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TkxScriptedPresenter &presenter = fixture.presenter;
    TfrmObject *conn = kxtest::logon();
    RegisterTriggerWindow();

    // The table name is passed last, as the trigger name alone would not say which trigger is
    // meant.
    QWidget *opened = conn->OpenObject(otTrigger, schemaName, QStringLiteral("con_trg"), omSource, false, 0, -1, ordersName);
    auto *win = qobject_cast<TfrmTrigger *>(opened);
    QVERIFY(win);
    QVERIFY(kxtest::waitCompileDone(win));
    // The source page is in front as asked, and the controls of the definition page are filled all
    // the same.
    QCOMPARE(kxtest::child<QTabWidget>(win, "pagObject")->currentWidget(), kxtest::child<QWidget>(win, "tabSource"));
    QVERIFY(kxtest::child<TkxCheckBox>(win, "chkConstraint")->isChecked());
    // A second open brings the same window to the front.
    QCOMPARE(conn->OpenObject(otTrigger, schemaName, QStringLiteral("con_trg"), omDefine, false, 0, -1, ordersName),
             nullptr);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OutputScript(*conn, otTrigger, schemaName, QStringLiteral("disabled_trg"), buffer, QString(), QString(), -1,
                 ordersName);
    // The output is UTF-16 with two bytes to a unit, so the size in bytes is halved to get the
    // length fromUtf16 expects.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data().constData()),
                                            buffer.data().size() / 2);
    QVERIFY2(text.startsWith(QLatin1String("CREATE TRIGGER \"disabled_trg\"\r\n")), qPrintable(text));
    // The enabled state is part of the script as a statement of its own, with CRLF line ends and
    // the semicolon on a separate line.
    QVERIFY(text.contains(QLatin1String(" DISABLE TRIGGER \"disabled_trg\"\r\n;\r\n")));
    // A trigger that does not exist writes nothing and shows nothing; the
    // output names it.
    const int messages = presenter.messages.size();
    // A buffer of its own, so that a size of 0 shows that nothing at all was written before the
    // exception.
    QBuffer none;
    none.open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(Exception, OutputScript(*conn, otTrigger, schemaName, QStringLiteral("no_such"), none,
                                                     QString(), QString(), -1, ordersName));
    QCOMPARE(none.size(), 0);
    QCOMPARE(presenter.messages.size(), messages);
}

// Supplies main() and runs the slots. The include below is needed because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_MAIN(TestTrigger)
#include "tst_trigger.moc"
