// The stored-program execution window on the test cluster: the statement it
// builds for functions and procedures of every shape, the values as the
// server receives them, hostile names and values, and the output lines.
#include "sqlwindow/execproctest.h"

#include "support/child.h"
#include "support/heldsession.h"
#include "support/localwaitcatcher.h"
#include "support/windowfixture.h"

#include "controls/kxtreeview.h"
#include "editor/editorutils.h"

#include "core/objecttypes.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxquery.h"

#include <QLineEdit>
#include <QToolButton>
#include "sqlwindow/sqlwindows.h"

#include <QScrollBar>
#include <QtTest>

using namespace execproc;

// QtTest calls init and cleanup around every test and every data row, so each gets its own session
// through m_run, while the schemas from initTestCase serve the whole run. The window tests open a
// program, set its arguments, run it, and then read the statement, the presenter's messages and
// the output memo. The package tests bypass the window and call the reading and building functions
// directly, using plain programs' catalog rows. The table tst_execproc.t doubles as a tell-tale:
// it must still exist after input that contains a DROP TABLE.
class tst_execproc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void plainRuns_data();
    void plainRuns();
    void valuesTypedInTheTree();
    void badDateRunsNothing();
    void openedTwiceComesToTheFront();
    void openedBehindAHeldSession();
    void runBehindAHeldSession_data();
    void runBehindAHeldSession();
    void packageStatementsParse_data();
    void packageStatementsParse();
    void packageArgumentsFromLines_data();
    void packageArgumentsFromLines();
    void packageCalls_data();
    void packageCalls();
    void packageSubProgramOid();
    void statementsDuringTheReadingLoseNoRow();
    void restOfTheRowsReadWithoutALocalWait();

private:
    // For tests that use the arguments as soon as the call returns. A test that has to look at a
    // window still loading calls m_run.openReading instead. In the data here, code 52 goes with
    // functions and 51 with procedures.
    TfrmExecProc *open(const QString &schema, const QString &name, int code, const QString &signature)
    {
        return m_run.open(m_run.form, schema, name, code, signature);
    }
    // Runs the program and waits until the run has ended.
    [[nodiscard]] static bool run(TfrmExecProc *w)
    {
        // A true result says only that Running turned false within the time limit. A refused run
        // ends that way too, as badDateRunsNothing shows, so callers must still check the messages
        // or the output.
        w->btnExecClick();
        return kxtest::waitWhile(w, &TfrmExecProc::Running);
    }

    // Shared by all tests: the form the windows are opened from, its session, and the presenter
    // that collects the messages instead of a user seeing them.
    ExecProcSession m_run;
};

void tst_execproc::initTestCase()
{
    EditorInitialize();
    RegisterSqlWindowWindows();
    // Comes before the first statement sent to the server, because everything below needs a live
    // connection.
    KX_REQUIRE_DB();
    const QString user = kxtest::dbParams().user;
    // The leading drops clear what an interrupted run may have left, since CREATE SCHEMA would
    // fail on it. The objects belong to the superuser, hence the grants at the end, where both %1
    // marks take the same user. The text overload of fd returns 'wrong', so a call whose casts
    // pick the wrong overload shows in the result. Row n + 1 of fg depends on gate_pass, which
    // returns true until restOfTheRowsReadWithoutALocalWait replaces it.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_execproc CASCADE; DROP SCHEMA IF EXISTS \"tst_ep Mixed\" CASCADE;"
        "CREATE SCHEMA tst_execproc; CREATE SCHEMA \"tst_ep Mixed\";"
        "CREATE TABLE tst_execproc.t (v text);"
        "CREATE FUNCTION tst_execproc.f(a integer) RETURNS integer LANGUAGE sql AS 'SELECT a + 1';"
        "CREATE PROCEDURE tst_execproc.p(a integer, b text) LANGUAGE plpgsql AS $$"
        "  BEGIN INSERT INTO tst_execproc.t VALUES (a || b); END $$;"
        "CREATE PROCEDURE tst_execproc.po(a integer, OUT b integer) LANGUAGE plpgsql AS $$ BEGIN b := a * 2; END $$;"
        "CREATE FUNCTION tst_execproc.fa() RETURNS integer[] LANGUAGE sql AS 'SELECT ARRAY[1,2,3]';"
        "CREATE FUNCTION tst_execproc.fu(integer, integer) RETURNS integer LANGUAGE sql AS 'SELECT $1 * 10 + $2';"
        "CREATE FUNCTION tst_execproc.fn(a integer, integer) RETURNS integer LANGUAGE sql AS 'SELECT a * 10 + $2';"
        "CREATE FUNCTION tst_execproc.fs(n integer, OUT x integer, OUT y text) RETURNS SETOF record LANGUAGE sql"
        "  AS $$ SELECT g, 'r' || g FROM generate_series(1, n) g $$;"
        "CREATE FUNCTION tst_execproc.ft(n integer) RETURNS TABLE(x integer, \"y z\" text) LANGUAGE sql"
        "  AS $$ SELECT g, 'r' || g FROM generate_series(1, n) g $$;"
        "CREATE FUNCTION tst_execproc.gate_pass() RETURNS boolean LANGUAGE sql STABLE AS 'SELECT true';"
        "CREATE FUNCTION tst_execproc.fg(n integer) RETURNS SETOF integer LANGUAGE sql STABLE"
        "  AS $$ SELECT g FROM generate_series(1, n + 1) g WHERE g <= n OR tst_execproc.gate_pass() $$;"
        "CREATE FUNCTION tst_execproc.fv(a integer, VARIADIC b integer[]) RETURNS integer LANGUAGE sql"
        "  AS 'SELECT a * 100 + coalesce((SELECT sum(x) FROM unnest(b) x)::integer, 0)';"
        "CREATE PROCEDURE tst_execproc.pv(VARIADIC b text[]) LANGUAGE plpgsql AS $$"
        "  BEGIN INSERT INTO tst_execproc.t VALUES (array_to_string(b, '+')); END $$;"
        "CREATE TYPE tst_execproc.\"My Type\" AS (x integer, \"y z\" text);"
        "CREATE FUNCTION tst_execproc.fc(v tst_execproc.\"My Type\") RETURNS text LANGUAGE sql"
        "  AS $$ SELECT v.x || '/' || v.\"y z\" $$;"
        "CREATE FUNCTION tst_execproc.fe(n numeric, t text, b boolean) RETURNS text LANGUAGE sql"
        "  AS $$ SELECT n::text || '|' || t || '|' || b::text $$;"
        "CREATE FUNCTION tst_execproc.fd(d timestamptz, e date) RETURNS text LANGUAGE sql"
        "  AS $$ SELECT (d IS NOT NULL)::text || '|' || to_char(d AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') || '|' || e::text $$;"
        "CREATE FUNCTION tst_execproc.fd(d text, e text) RETURNS text LANGUAGE sql AS $$ SELECT 'wrong' $$;"
        "CREATE FUNCTION \"tst_ep Mixed\".\"Sel;ect\"(\"a b\" integer, \"名前\" text) RETURNS text LANGUAGE sql"
        "  AS $$ SELECT \"a b\" || ':' || \"名前\" $$;"
        "GRANT ALL ON SCHEMA tst_execproc, \"tst_ep Mixed\" TO %1; GRANT ALL ON tst_execproc.t TO %1;")
                            .arg(user));
}

void tst_execproc::cleanupTestCase()
{
    // Tests for the database again because QtTest calls this function even when initTestCase has
    // stopped early.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral(
            "DROP SCHEMA IF EXISTS tst_execproc CASCADE; DROP SCHEMA IF EXISTS \"tst_ep Mixed\" CASCADE;"));
}

void tst_execproc::init()
{
    KX_REQUIRE_DB();
    // A failure here keeps the test body from running. The tests that expect exactly one message
    // rely on the presenter being empty after this.
    QVERIFY(m_run.start(QStringLiteral("tst_execproc")));
}

void tst_execproc::cleanup()
{
    // QtTest comes here after a failed check too, so a test that returns early has no session to
    // end itself.
    m_run.stop();
}

// The index before the slash counts the entries of the parameter tree. A function has its RESULT
// entry at 0, so its arguments start at 1; a procedure has none and starts at 0.
void tst_execproc::plainRuns_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QStringList>("values"); // "arg/member=value" (member -1 for the argument)
    QTest::addColumn<QStringList>("statement");
    QTest::addColumn<QStringList>("output"); // after the heading line

    // The value travels as a parameter and the cast fixes its type on the server: 5 + 1 gives 6.
    // The output lists the result first and then the arguments.
    QTest::newRow("function with one argument")
        << "tst_execproc" << "f" << 52 << "tst_execproc.f(integer)" << QStringList{"1/-1=5"}
        << QStringList{"SELECT * ", "  FROM \"tst_execproc\".\"f\"(:P1::integer);"}
        << QStringList{"RESULT : 6", "a : 5"};
    // With IN arguments only, the values are written into the CALL as literals, so the quote must
    // be doubled: x'); y becomes 'x''); y'. The output shows the value as entered, without the
    // doubling.
    QTest::newRow("procedure with IN arguments runs with literals")
        << "tst_execproc" << "p" << 51 << "tst_execproc.p(integer, text)" << QStringList{"0/-1=7", "1/-1=x'); y"}
        << QStringList{"CALL \"tst_execproc\".\"p\"('7'::integer, 'x''); y'::text);"}
        << QStringList{"a : 7", "b : x'); y"};
    // One OUT argument is enough to switch the whole call to parameters. The OUT argument has its
    // own place in the CALL although no value was entered, and b comes back as 5 * 2 = 10.
    QTest::newRow("procedure with an OUT argument")
        << "tst_execproc" << "po" << 51 << "tst_execproc.po(integer)" << QStringList{"0/-1=5"}
        << QStringList{"CALL \"tst_execproc\".\"po\"(:P1::integer, :P2::integer);"}
        << QStringList{"a : 5", "b : 10"};
    // The selected column bears the function's own name, because PostgreSQL names the single
    // column of a scalar function in FROM after the function.
    QTest::newRow("array result, no arguments")
        << "tst_execproc" << "fa" << 52 << "tst_execproc.fa()" << QStringList{}
        << QStringList{"SELECT array_to_string(\"fa\",  ',')", "  FROM \"tst_execproc\".\"fa\"();"}
        << QStringList{"RESULT : 1,2,3"};
    // 4 * 10 + 2 = 42 holds only if the values arrive in order; swapped they would give 24. With
    // no names at all, the output labels the arguments by position.
    QTest::newRow("arguments without names")
        << "tst_execproc" << "fu" << 52 << "tst_execproc.fu(integer, integer)" << QStringList{"1/-1=4", "2/-1=2"}
        << QStringList{"SELECT * ", "  FROM \"tst_execproc\".\"fu\"(:P1::integer, :P2::integer);"}
        << QStringList{"RESULT : 42", "$1 : 4", "$2 : 2"};
    // Once one argument has a name, the nameless one is labelled (i) and not $2. The call itself
    // still goes by position.
    QTest::newRow("an argument without a name among named ones")
        << "tst_execproc" << "fn" << 52 << "tst_execproc.fn(integer, integer)" << QStringList{"1/-1=4", "2/-1=2"}
        << QStringList{"SELECT * ", "  FROM \"tst_execproc\".\"fn\"(:P1::integer, :P2::integer);"}
        << QStringList{"RESULT : 42", "a : 4", "(i) : 2"};
    // Both rows end up in one RESULT line, with tabs between columns and rows alike. The OUT
    // arguments take their values from the first row, hence x is 1 and y is r1.
    QTest::newRow("set of rows with OUT arguments")
        << "tst_execproc" << "fs" << 52 << "tst_execproc.fs(integer)" << QStringList{"1/-1=2"}
        << QStringList{"SELECT * ", "  FROM \"tst_execproc\".\"fs\"(:P1::integer);"}
        << QStringList{"RESULT : 1\tr1\t2\tr2", "n : 2", "x : 1", "y : r1"};
    // The table columns behave as OUT arguments do: absent from the call, filled from the first
    // row in the output.
    QTest::newRow("RETURNS TABLE: its columns are not passed")
        << "tst_execproc" << "ft" << 52 << "tst_execproc.ft(integer)" << QStringList{"1/-1=2"}
        << QStringList{"SELECT * ", "  FROM \"tst_execproc\".\"ft\"(:P1::integer);"}
        << QStringList{"RESULT : 1\tr1\t2\tr2", "n : 2", "x : 1", "y z : r1"};
    // The array is written into the statement as an ARRAY expression while a stays a parameter. 5
    // * 100 + (1 + 2 + 3) = 506.
    QTest::newRow("VARIADIC array passed with the keyword")
        << "tst_execproc" << "fv" << 52 << "tst_execproc.fv(integer, integer[])" << QStringList{"1/-1=5", "2/-1=1,2,3"}
        << QStringList{"SELECT * ", "  FROM \"tst_execproc\".\"fv\"(:P1::integer, VARIADIC ARRAY[1,2,3]::integer[]);"}
        << QStringList{"RESULT : 506", "a : 5", "b : 1,2,3"};
    // The literal is an array holding one NULL element. Its sum is NULL, which the function turns
    // into 0, so 5 * 100 + 0 = 500.
    QTest::newRow("VARIADIC left empty is a NULL array")
        << "tst_execproc" << "fv" << 52 << "tst_execproc.fv(integer, integer[])" << QStringList{"1/-1=5"}
        << QStringList{"SELECT * ", "  FROM \"tst_execproc\".\"fv\"(:P1::integer, VARIADIC '{ NULL }'::integer[]);"}
        << QStringList{"RESULT : 500", "a : 5", "b : "};
    // Elements of a text array are entered with their own quotes and go into ARRAY[...] as typed;
    // the output repeats them with the quotes.
    QTest::newRow("procedure with only a VARIADIC argument")
        << "tst_execproc" << "pv" << 51 << "tst_execproc.pv(text[])" << QStringList{"0/-1='x','y'"}
        << QStringList{"CALL \"tst_execproc\".\"pv\"(VARIADIC ARRAY['x','y']::text[]);"}
        << QStringList{"b : 'x','y'"};
    // 1/0 and 1/1 address the two members of argument 1. Members are entered as SQL literals, so
    // the text keeps its quotes inside ROW(...). The cast names the type without its schema, which
    // resolves only if that schema is on the session's search path.
    QTest::newRow("composite entered member by member")
        << "tst_execproc" << "fc" << 52 << "tst_execproc.fc(tst_execproc.\"My Type\")"
        << QStringList{"1/0=3", "1/1='q'"}
        << QStringList{"SELECT * ", "  FROM \"tst_execproc\".\"fc\"(ROW(3, 'q')::\"My Type\");"}
        << QStringList{"RESULT : 3/q", "v.x : 3", "v.y z : 'q'"};
    // All five decimals must survive the numeric, and the text uses characters that take two
    // UTF-16 units each, so a cut between units would show. A boolean entered as 2 is shown and
    // received as true.
    QTest::newRow("numeric and text arrive unchanged, bool by number")
        << "tst_execproc" << "fe" << 52 << "tst_execproc.fe(numeric, text, boolean)"
        << QStringList{"1/-1=1.23456", "2/-1=𠮷🙂", "3/-1=2"}
        << QStringList{"SELECT * ", "  FROM \"tst_execproc\".\"fe\"(:P1::numeric, :P2::text, :P3::boolean);"}
        << QStringList{"RESULT : 1.23456|𠮷🙂|true", "n : 1.23456", "t : 𠮷🙂", "b : true"};
    // 03:04:05 at +09 is 18:04:05 UTC on the day before, so the result reads 2024-01-01 18:04. A
    // dropped zone would change it. The date entered with slashes comes back in ISO form, and 29
    // February exists because 2024 is a leap year.
    QTest::newRow("dates: now, ISO with zone, the program's format")
        << "tst_execproc" << "fd" << 52 << "tst_execproc.fd(timestamptz, date)"
        << QStringList{"1/-1=2024-01-02 03:04:05+09", "2/-1=2024/02/29"}
        << QStringList{"SELECT * ",
                       "  FROM \"tst_execproc\".\"fd\"(:P1::timestamp with time zone, :P2::date);"}
        << QStringList{"RESULT : true|2024-01-01 18:04|2024-02-29", "d : 2024-01-02 03:04:05+09", "e : 2024-02-29"};
    // The names are quoted as identifiers, so the semicolon and the blank stay part of them. The
    // value appears nowhere in the statement because it is bound as :P2, and the function returns
    // it unchanged after "1:".
    QTest::newRow("hostile names and a value passed as data")
        << "tst_ep Mixed" << "Sel;ect" << 52 << "\"tst_ep Mixed\".\"Sel;ect\"(integer, text)"
        << QStringList{"1/-1=1", "2/-1='); DROP TABLE tst_execproc.t; --"}
        << QStringList{"SELECT * ", "  FROM \"tst_ep Mixed\".\"Sel;ect\"(:P1::integer, :P2::text);"}
        << QStringList{"RESULT : 1:'); DROP TABLE tst_execproc.t; --", "a b : 1",
                       "名前 : '); DROP TABLE tst_execproc.t; --"};
}

void tst_execproc::plainRuns()
{
    QFETCH(QString, schema);
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(QString, signature);
    QFETCH(QStringList, values);
    QFETCH(QStringList, statement);
    QFETCH(QStringList, output);

    TfrmExecProc *w = open(schema, name, code, signature);
    QVERIFY(w);
    for (const QString &v : values) {
        // Only the first slash and the first equals sign separate the parts, so a value may
        // contain both. In 2/-1=2024/02/29 the slash is at 1 and the equals sign at 4, giving
        // argument 2, member -1 and the value 2024/02/29.
        const int slash = int(v.indexOf(QLatin1Char('/')));
        const int equals = int(v.indexOf(QLatin1Char('=')));
        w->SetArgValue(v.left(slash).toInt(), v.mid(slash + 1, equals - slash - 1).toInt(), v.mid(equals + 1));
    }
    // The run must have ended before the checks below, as the message and the output belong to its
    // end.
    QVERIFY(run(w));
    QCOMPARE(w->LastStatement().lines, statement);
    QCOMPARE(m_run.presenter->messages.size(), 1);
    QCOMPARE(m_run.presenter->messages[0].text, QStringLiteral("プログラムを実行しました。"));
    // Compares the whole memo, so a line too many fails as surely as a missing one.
    QCOMPARE(memoLines(kxtest::child<TkxMemo>(w, "txtOutput")), QStringList{QStringLiteral("【 実行後パラメータ値 】")} + output);
    // Asked as superuser outside the window's session after every row. It would turn false if a
    // value or a name had been executed as a statement.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT to_regclass('tst_execproc.t') IS NOT NULL")), QStringLiteral("t"));
}

void tst_execproc::valuesTypedInTheTree()
{
    TfrmExecProc *w = open(QStringLiteral("tst_execproc"), QStringLiteral("fu"), 52,
                           QStringLiteral("tst_execproc.fu(integer, integer)"));
    QVERIFY(w);
    auto *params = kxtest::child<TkxTreeView>(w, "lstParam");
    // The item rectangles used for the click are reliable only once the window is laid out and
    // shown.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // A click on an argument puts the editor over its value; Tab moves on.
    TkxTreeNode *first = params->TopItem(1);
    // Entry 0 is RESULT, so TopItem(1) is the first argument.
    QTest::mouseClick(params->viewport(), Qt::LeftButton, {}, params->visualItemRect(first).center());
    QTRY_VERIFY(kxtest::child<QLineEdit>(w, "txtParam")->isVisible());
    QTest::keyClicks(kxtest::child<QLineEdit>(w, "txtParam"), QStringLiteral("4"));
    QTest::keyClick(kxtest::child<QLineEdit>(w, "txtParam"), Qt::Key_Tab);
    // The same editor serves all arguments. Without this wait the next key could still land in the
    // first argument's value.
    QTRY_COMPARE(params->currentItem(), params->TopItem(2));
    // No Tab or Enter follows this value. The result 42 therefore also shows that a value still in
    // the editor counts when the run starts.
    QTest::keyClicks(kxtest::child<QLineEdit>(w, "txtParam"), QStringLiteral("2"));
    // A narrow window scrolled to the values shows the names again after the run.
    w->FrameWidget()->resize(360, w->FrameWidget()->height());
    QScrollBar *across = params->horizontalScrollBar();
    // There must be something to scroll, otherwise the final check for position 0 would pass
    // without the window having done anything.
    QTRY_VERIFY(across->maximum() > 0);
    across->setValue(across->maximum());
    // Goes through the real button, unlike run(), so its connection to the execution is tested as
    // well.
    w->findChild<QToolButton *>(QStringLiteral("btnExec"))->click();
    QVERIFY(kxtest::waitWhile(w, &TfrmExecProc::Running));
    QCOMPARE(memoLines(kxtest::child<TkxMemo>(w, "txtOutput")).value(1), QStringLiteral("RESULT : 42"));
    // The typed value has to stay in the tree's value cell after the run.
    QCOMPARE(first->SubItems().value(1), QStringLiteral("4"));
    QCOMPARE(across->value(), 0);
}

void tst_execproc::badDateRunsNothing()
{
    TfrmExecProc *w = open(QStringLiteral("tst_execproc"), QStringLiteral("fd"), 52,
                           QStringLiteral("tst_execproc.fd(timestamptz, date)"));
    QVERIFY(w);
    auto *output = kxtest::child<TkxMemo>(w, "txtOutput");
    // "now" is the server's own input; a bad date stops the run before it is sent.
    w->SetArgValue(1, -1, QStringLiteral("now"));
    // There is no month 13. The timestamp before it is valid, so the refusal must come from this
    // argument alone.
    w->SetArgValue(2, -1, QStringLiteral("2024-13-45"));
    // True here although nothing was executed: the run ended, but by refusal.
    QVERIFY(run(w));
    QCOMPARE(m_run.presenter->messages.size(), 1);
    QCOMPARE(m_run.presenter->messages[0].text, QStringLiteral("引数の型が一致しません。"));
    QCOMPARE(m_run.presenter->messages[0].icon, TkxMessageIcon::Stop);
    // The debugging heading stands in place of the parameter heading, with no RESULT line under
    // it.
    QCOMPARE(memoLines(output), QStringList{QStringLiteral("【 デバッグ情報 】")});

    // The server evaluates one expression, never a second statement.
    m_run.presenter->messages.clear();
    // Begins with a valid expression, so only the part after the semicolon can make it fail. The
    // table check afterwards shows that the second half had no effect.
    w->SetArgValue(2, -1, QStringLiteral("current_date; DROP TABLE tst_execproc.t"));
    QVERIFY(run(w));
    QCOMPARE(m_run.presenter->messages.size(), 1);
    QCOMPARE(m_run.presenter->messages[0].text, QStringLiteral("引数の型が一致しません。"));
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT to_regclass('tst_execproc.t') IS NOT NULL")), QStringLiteral("t"));

    // Cleared so that the count of one below refers to the coming run.
    m_run.presenter->messages.clear();
    // A lone expression is accepted, which shows that the refusal above was not aimed at
    // expressions as such.
    w->SetArgValue(2, -1, QStringLiteral("current_date"));
    QVERIFY(run(w));
    QCOMPARE(m_run.presenter->messages.size(), 1);
    // Only the start is compared because the rest contains the current time.
    QVERIFY(memoLines(output).value(1).startsWith(QStringLiteral("RESULT : true|")));
    QCOMPARE(memoLines(output).value(3),
             QStringLiteral("e : ") + kxtest::superScalar(QStringLiteral("SELECT current_date::text")));
}

void tst_execproc::openedTwiceComesToTheFront()
{
    TfrmExecProc *w = open(QStringLiteral("tst_execproc"), QStringLiteral("f"), 52, QStringLiteral("tst_execproc.f(integer)"));
    QVERIFY(w);
    const kxtest::DbParams p = kxtest::dbParams();
    // The title is built from the server's short type name, int4, although the window was opened
    // with integer in its signature.
    QCOMPARE(w->windowTitle(), QStringLiteral("ストアドプログラム実行 - tst_execproc.f(int4) @ %1/%2:%3")
                                   .arg(p.database, p.host).arg(p.port));
    // The repeated opening ends in EAbort instead of returning a second window.
    // openedBehindAHeldSession closes its first window for this reason.
    QVERIFY_THROWS_EXCEPTION(EAbort, open(QStringLiteral("tst_execproc"), QStringLiteral("f"), 52,
                                          QStringLiteral("tst_execproc.f(integer)")));
}

namespace {

// The tree as shown: one line per node with its cells.
QStringList treeLines(const TkxTreeView *tree)
{
    QStringList lines;
    // AllNodes reaches nested nodes too, so the members of a composite argument are part of the
    // comparison.
    for (const TkxTreeNode *node : tree->AllNodes())
        lines << node->text(0) + QLatin1Char('|') + node->SubItems().join(QLatin1Char('|'));
    return lines;
}

// Closes the window and waits until it has gone.
bool closeWindow(QPointer<TfrmExecProc> &w)
{
    // The pointer may already be null if the window closed on its own.
    if (w)
        w->FrameWidget()->close();
    // The pointer is taken by reference, so the lambda watches the caller's QPointer, which turns
    // null when the object is destroyed. That may happen only after close() has returned, hence
    // the wait with the event loop running.
    return QTest::qWaitFor([&] { return !w; }, kxtest::WaitLimitMs);
}

} // namespace

// Opened while another window's statement holds the session, the window reads
// its arguments behind it: other windows take typing meanwhile, a second
// opening finds it at once, Escape stops only its own read, and once the
// session is free it shows what a window opened on an idle session shows.
void tst_execproc::openedBehindAHeldSession()
{
    const QString schema = QStringLiteral("tst_execproc");
    const QString name = QStringLiteral("fc");
    const QString signature = QStringLiteral("tst_execproc.fc(tst_execproc.\"My Type\")");
    // The reference taken on an idle session; its tree and title are what the delayed window must
    // match in the end.
    QPointer<TfrmExecProc> idle = open(schema, name, 52, signature);
    QVERIFY(idle);
    const QStringList tree = treeLines(kxtest::child<TkxTreeView>(idle, "lstParam"));
    const QString title = idle->windowTitle();
    QCOMPARE(tree.size(), 4); // RESULT, v and its two members
    // The window has to be gone before the loop, because opening the same program again would
    // raise EAbort.
    QVERIFY(closeWindow(idle));

    TkxConnection &connection = *m_run.form->Session().Connection();
    QLineEdit third;
    third.show();
    // The cancelled round comes first, so the second round also shows that the session can still
    // be read after a cancel.
    for (const bool escape : {true, false}) {
        kxtest::HeldSession held(connection);
        // Waits until the holding statement has reached its gate. Otherwise the window might read
        // first and have nothing to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(held.gate.waitedAt(), kxtest::WaitLimitMs);
        QPointer<TfrmExecProc> w = m_run.openReading(m_run.form, schema, name, 52, signature);
        QVERIFY(w);
        auto *params = kxtest::child<TkxTreeView>(w, "lstParam");
        // The gate is still closed, so the window came up without waiting for the other statement
        // to finish.
        QVERIFY(held.gate.closed());
        QVERIFY(w->Loading());
        // A run is not possible until the arguments are known; the button is enabled again after
        // loading.
        QVERIFY(!w->findChild<QToolButton *>(QStringLiteral("btnExec"))->isEnabled());
        QVERIFY(kxtest::TypingArrives(&third));
        // The window is already registered as open while its arguments are still being read.
        QVERIFY_THROWS_EXCEPTION(EAbort, m_run.openReading(m_run.form, schema, name, 52, signature));
        if (escape) {
            QTest::keyClick(w, Qt::Key_Escape);
            // Escape only asks for the stop, so the end of the loading has to be awaited. The
            // lambda tests w first in case the window disappears meanwhile.
            QVERIFY(kxtest::WaitWhile([&] { return w && w->Loading(); }));
            // A closed gate shows that the cancel left the other window's statement alone.
            QVERIFY(held.gate.closed());
            QVERIFY(w);
            // A stopped read leaves the tree empty and the window open, with no partial list of
            // arguments.
            QCOMPARE(params->TopCount(), 0);
            held.gate.open();
        } else {
            held.gate.open();
            QVERIFY(kxtest::waitLoaded(w.data()));
            QCOMPARE(treeLines(params), tree);
            QCOMPARE(w->windowTitle(), title);
            QVERIFY(w->findChild<QToolButton *>(QStringLiteral("btnExec"))->isEnabled());
        }
        // The holding statement must have ended before held is destroyed at the end of this round
        // and the next round takes the same connection.
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), kxtest::WaitLimitMs);
        QVERIFY(closeWindow(w));
    }
    // Neither the Escape nor the refused second openings may have produced a message.
    QVERIFY2(m_run.presenter->messages.isEmpty(), qPrintable(kxtest::messageTexts(*m_run.presenter).join(QLatin1Char('\n'))));
}

// A run started while another window's statement holds the session waits
// behind it: other windows take typing meanwhile, Escape in the window
// cancels only its own statement (told as the server's cancel), and once the
// session is free the run writes its output as on an idle session. A date
// the server has to read is read behind it too.
void tst_execproc::runBehindAHeldSession_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("output");
    QTest::newRow("number") << QStringLiteral("f") << QStringLiteral("tst_execproc.f(integer)")
                            << QStringList{QStringLiteral("41")} << QStringLiteral("RESULT : 42");
    // Both values need the server to interpret them, so the wait starts before the program's own
    // statement. Only the start of the output is fixed, since the rest is the current time.
    QTest::newRow("dates the server reads")
        << QStringLiteral("fd") << QStringLiteral("tst_execproc.fd(timestamptz, date)")
        << QStringList{QStringLiteral("now"), QStringLiteral("current_date")} << QStringLiteral("RESULT : true|");
}

void tst_execproc::runBehindAHeldSession()
{
    QFETCH(QString, name);
    QFETCH(QString, signature);
    QFETCH(QStringList, values);
    QFETCH(QString, output);
    // Opened while the session is still free, so that only the run, and not the reading of the
    // arguments, has to wait.
    QPointer<TfrmExecProc> w = open(QStringLiteral("tst_execproc"), name, 52, signature);
    QVERIFY(w);
    // The shift by one steps over the RESULT entry; every program in the data is a function.
    for (int i = 0; i < values.size(); ++i)
        w->SetArgValue(i + 1, -1, values[i]);
    QLineEdit third;
    third.show();
    kxtest::CheckLoadBehindHeldSession(
        *m_run.form->Session().Connection(), [&] { w->btnExecClick(); }, [&] { return w->Running(); }, w, {&third},
        [&] {
            // The state after the cancelled run: one message and the debugging heading alone, as
            // after a refused date.
            QCOMPARE(m_run.presenter->messages.size(), 1);
            QCOMPARE(memoLines(kxtest::child<TkxMemo>(w, "txtOutput")), QStringList{QStringLiteral("【 デバッグ情報 】")});
        },
        [&] {
            // The state after the run that was allowed to finish.
            QCOMPARE(kxtest::messageTexts(*m_run.presenter), QStringList{QStringLiteral("プログラムを実行しました。")});
            QVERIFY2(memoLines(kxtest::child<TkxMemo>(w, "txtOutput")).value(1).startsWith(output), qPrintable(memoLines(kxtest::child<TkxMemo>(w, "txtOutput")).value(1)));
        },
        [&] { m_run.presenter->messages.clear(); });
}

namespace {

TkxConnection &mainConnection(TfrmObject *form)
{
    return *form->Session().Connection();
}

// The entries as one line each, to compare two loads.
QStringList describe(const QList<TProcArg> &args)
{
    // The entered value is left out, so two lists agree when role, name, types, array flag and
    // members do. Comparing text lets a failed check print the entry that differs.
    QStringList out;
    for (const TProcArg &a : args) {
        QString line = QStringLiteral("%1|%2|%3|%4|%5|%6")
                           .arg(int(a.role))
                           .arg(a.name, a.typeName, a.castType)
                           .arg(a.isArray)
                           .arg(a.memberWise);
        for (const TArgMember &m : a.members)
            line += QStringLiteral("|%1:%2:%3:%4").arg(m.name, m.typeName, m.castType).arg(m.isArray);
        out << line;
    }
    return out;
}

// A plain program's catalog row as the package statement reads a
// sub-program's: the return type (-1 for a procedure) and the line lists.
struct CatalogLines
{
    qint64 returnType = -1;
    QString types, modes, names;
};

CatalogLines catalogLines(TkxConnection &connection, qint64 oid)
{
    TkxQuery q;
    q.setConnection(&connection);
    // proallargtypes is NULL when a program has only IN arguments, so proargtypes fills in. Modes
    // and names can be NULL as well and are passed on that way. The return type is cast to int8 to
    // share one type with the -1 for procedures.
    q.setSQL(QStringLiteral(
        "SELECT CASE WHEN prokind = 'p' THEN -1 ELSE prorettype::int8 END,"
        "       array_to_string(coalesce(proallargtypes, proargtypes::oid[]), E'\\r\\n'),"
        "       array_to_string(proargmodes, E'\\r\\n'), array_to_string(proargnames, E'\\r\\n')"
        "  FROM pg_proc WHERE oid = :OID"));
    // An OID is an unsigned 32-bit number, so its upper half would not fit a signed 32-bit
    // parameter.
    q.ParamByName(QStringLiteral("OID")).setAsLargeInt(oid);
    q.Open();
    // Copied into the struct before the query is closed, as the fields belong to the open result.
    CatalogLines lines{q.Fields(0).AsString().toLongLong(), q.Fields(1).AsString(), q.Fields(2).AsString(),
                       q.Fields(3).AsString()};
    q.Close();
    return lines;
}

qint64 procOid(const QString &signature)
{
    QString quoted = signature;
    // The signature goes inside a string literal, so single quotes are doubled. Double quotes
    // around names stay, because regprocedure needs them to read mixed case and blanks.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return kxtest::superScalar(QStringLiteral("SELECT '%1'::regprocedure::oid").arg(quoted)).toLongLong();
}

} // namespace

// The package statements read a catalog this cluster does not have: each
// must still be well-formed SQL, failing only where it names what Advanced
// Server adds (a column, a relation or a function) and never as a syntax
// error.
void tst_execproc::packageStatementsParse_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("contains");
    QTest::addColumn<QStringList>("lacks");

    // The two versions lie on either side of 90200, from which the nspobjecttype condition is
    // added. Each side is checked for both presence and absence of it.
    for (const int version : {90100, 150000}) {
        const QStringList byVersion = version >= 90200 ? QStringList{"nspobjecttype = 0"} : QStringList{};
        const QStringList noneBefore = version >= 90200 ? QStringList{} : QStringList{"nspobjecttype"};
        QTest::addRow("sub-programs %d", version)
            << package::SubProgramsSql(version)
            << QStringList{"SELECT eltname, eltdatatype::VARCHAR, argtypes::VARCHAR FROM", "edb_variable",
                           "DECODE(protype,'0','F','1','P' )", ") AS ele", "pkg ON ele.packageoid = pkg.oid",
                           "AND eltclass <> 'V'", "AND pkgname = :PKG_NAME", "AND nsp.nspname = :SCHEMA_NAME",
                           "ORDER BY 1"} + byVersion
            << noneBefore;
        QTest::addRow("arguments %d", version)
            << package::ArgumentsSql(version)
            << QStringList{"SELECT nsp.nspname, pkg.pkgname, edb_pkg_prc.*", "DECODE(protype,'0','F','1','P' )",
                           "pronargdefaults AS argdefnum", "proargtypes AS org_argtypes",
                           "nspparent != 0", "nsp.nspname = :SCHEMA_NAME", "pkg.pkgname = :PACKAGE_NAME",
                           "eltname = :SUB_PROGRAM_NAME", "= :SUB_PROGRAM_KEY"} + byVersion
            << noneBefore;
        QTest::addRow("package oid %d", version)
            << package::OidSql(version)
            << QStringList{" SELECT pac.oid FROM", " pac LEFT JOIN pg_namespace nsp ON pac.pkgnamespace = nsp.oid",
                           "WHERE nsp.nspname = :schema AND pac.pkgname = :name"} + byVersion
            << noneBefore;
    }
}

void tst_execproc::packageStatementsParse()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, lacks);
    // The text is checked before the server sees it, because the server stops at its first unknown
    // name and would not notice a missing condition.
    for (const QString &part : contains)
        QVERIFY2(sql.contains(part), qPrintable(part));
    for (const QString &part : lacks)
        QVERIFY2(!sql.contains(part), qPrintable(part));

    TkxQuery q;
    q.setConnection(&mainConnection(m_run.form));
    // Set before the text, so that the parameters are created from it when setSQL is called.
    q.ResourceOptions().ParamCreate = true;
    q.setSQL(sql);
    // Every parameter gets a value so that none is left unset. The value itself does not matter,
    // as the statement is expected to fail before reading a row.
    for (int i = 0; i < q.ParamCount(); ++i)
        q.Params()[i].setAsWideString(QStringLiteral("x"));
    QString state;
    // If the statement unexpectedly opens, state stays empty, which is not in the list below, so
    // the test fails then too.
    try {
        q.Open();
    } catch (const EkxDBError &e) {
        state = e.sqlState();
    }
    // undefined column, undefined table, undefined function
    QVERIFY2(QStringList({"42703", "42P01", "42883"}).contains(state), qPrintable(state));
}

void tst_execproc::packageArgumentsFromLines_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<int>("code");
    QTest::newRow("function") << "tst_execproc.f(integer)" << 52;
    QTest::newRow("without names") << "tst_execproc.fu(integer, integer)" << 52;
    QTest::newRow("OUT arguments") << "tst_execproc.fs(integer)" << 52;
    QTest::newRow("composite") << "tst_execproc.fc(tst_execproc.\"My Type\")" << 52;
    QTest::newRow("procedure with OUT") << "tst_execproc.po(integer)" << 51;
    // The smallest case: the type, mode and name lists carry nothing and only the result entry
    // remains.
    QTest::newRow("no arguments") << "tst_execproc.fa()" << 52;
    QTest::newRow("names with blanks and Japanese") << "\"tst_ep Mixed\".\"Sel;ect\"(integer, text)" << 52;
}

// A sub-program's entries come from its catalog row as lines; the same row of
// a plain program must give the entries its own reading gives.
void tst_execproc::packageArgumentsFromLines()
{
    QFETCH(QString, signature);
    QFETCH(int, code);
    TkxConnection &connection = mainConnection(m_run.form);
    const qint64 oid = procOid(signature);
    const CatalogLines lines = catalogLines(connection, oid);
    const QList<TProcArg> expected = LoadArguments(connection, QStringLiteral("tst_execproc"), code, oid);
    // Keeps two empty lists from passing as equal. A function without arguments still has its
    // result entry.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(describe(ArgumentsFromLines(connection, QStringLiteral("tst_execproc"), lines.returnType, lines.types,
                                         lines.modes, lines.names)),
             describe(expected));
}

void tst_execproc::packageCalls_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<int>("subCode");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("statement");

    // The package name contains quotes, which are doubled inside the quoted identifier: Pkg "1" is
    // written "Pkg ""1""". Schema, package and sub-program are quoted separately and joined by
    // dots.
    QTest::newRow("package function")
        << "tst_execproc.fu(integer, integer)" << 52 << QStringList{"4", "2"}
        << QStringList{"SELECT * ", "  FROM \"tst_ep Mixed\".\"Pkg \"\"1\"\"\".\"Sub;x\"(:P1::integer, :P2::integer);"};
    // The empty second value belongs to the OUT argument, which still takes a place in the call.
    QTest::newRow("package procedure passes its OUT argument")
        << "tst_execproc.po(integer)" << 51 << QStringList{"5", ""}
        << QStringList{"CALL \"tst_ep Mixed\".\"Pkg \"\"1\"\"\".\"Sub;x\"(:P1::integer, :P2::integer);"};
    QTest::newRow("package procedure with IN arguments only")
        << "tst_execproc.p(integer, text)" << 51 << QStringList{"7", "x'y"}
        << QStringList{"CALL \"tst_ep Mixed\".\"Pkg \"\"1\"\"\".\"Sub;x\"('7'::integer, 'x''y'::text);"};
    // The array column is called after the sub-program, the last part of the name, and not after
    // the package.
    QTest::newRow("package function with an array result names the sub-program")
        << "tst_execproc.fa()" << 52 << QStringList{}
        << QStringList{"SELECT array_to_string(\"Sub;x\",  ',')",
                       "  FROM \"tst_ep Mixed\".\"Pkg \"\"1\"\"\".\"Sub;x\"();"};
}

// A sub-program is called through its package with hostile names quoted.
void tst_execproc::packageCalls()
{
    QFETCH(QString, signature);
    QFETCH(int, subCode);
    QFETCH(QStringList, values);
    QFETCH(QStringList, statement);
    TkxConnection &connection = mainConnection(m_run.form);
    const CatalogLines lines = catalogLines(connection, procOid(signature));
    TProgram program;
    program.schema = QStringLiteral("tst_ep Mixed");
    program.name = QStringLiteral("Pkg \"1\"");
    program.objType = otPackage;
    program.subProgram = QStringLiteral("Sub;x");
    program.subObjType = subCode;
    // The entries come from a plain program's row in tst_execproc, while the call is addressed to
    // the package above. Only the arguments' shape is borrowed.
    program.args = ArgumentsFromLines(connection, QStringLiteral("tst_execproc"), lines.returnType, lines.types,
                                      lines.modes, lines.names);
    int v = 0;
    for (TProcArg &a : program.args)
        if (a.role != TArgRole::Result)
            a.value = values.value(v++);
    // Only the text is compared. Nothing is sent, since this package does not exist on the
    // cluster.
    QCOMPARE(BuildStatement(connection, program).lines, statement);
}

// The last look-up of a debug run's target is plain SQL: a namespace's
// routine by name and argument types as an OID vector prints them.
void tst_execproc::packageSubProgramOid()
{
    TkxConnection &connection = mainConnection(m_run.form);
    // The schema's OID takes the place of a package's, as the look-up needs only a namespace that
    // contains the routine.
    const qint64 schemaOid = kxtest::superScalar(QStringLiteral("SELECT 'tst_execproc'::regnamespace::oid")).toLongLong();
    // 23 is the OID of integer, so the vector "23 23" means two integers.
    QCOMPARE(package::SubProgramOid(connection, schemaOid, QStringLiteral("fu"), QStringLiteral("23 23")),
             procOid(QStringLiteral("tst_execproc.fu(integer, integer)")));
    // fu exists only with two arguments. A vector with one finds nothing, and the answer is -1
    // rather than a near match.
    QCOMPARE(package::SubProgramOid(connection, schemaOid, QStringLiteral("fu"), QStringLiteral("23")), -1);
    TProgram program;
    program.schema = QStringLiteral("tst_execproc");
    program.name = QStringLiteral("fd");
    program.objType = otPackage;
    program.oid = schemaOid;
    program.subProgram = QStringLiteral("fd");
    // fd has two overloads, so the name alone is not enough. 25 is the OID of text, and the key
    // must lead to the text version.
    program.subKey = QStringLiteral("25,25 25");
    QCOMPARE(package::TargetOid(connection, program), procOid(QStringLiteral("tst_execproc.fd(text, text)")));
}

// The call's rows are read in slices with the event loop turning between
// them: a statement run on the session then (a timer's) leaves every row.
void tst_execproc::statementsDuringTheReadingLoseNoRow()
{
    TkxConnection &connection = mainConnection(m_run.form);
    TkxQuery query;
    query.setConnection(&connection);
    query.FetchOptions().AutoFetchAll = afTruncate;
    int whileRowsPending = 0;
    const TCallResult result =
        RunCall(query, QStringLiteral("SELECT * FROM generate_series(1, 20000) AS g(v)"), {}, {}, true, [&] {
            // Asked before the statement below runs, because that statement may itself change what
            // is still pending.
            whileRowsPending += connection.FetchPending() ? 1 : 0;
            connection.ExecSQLScalar(QStringLiteral("SELECT 1"));
        });
    // Without this the test would prove nothing if all rows had been read before the first
    // callback.
    QVERIFY(whileRowsPending > 0);
    QCOMPARE(result.rows.size(), 20000);
    // The count alone would miss a repeated or shifted row; the last value shows that the reading
    // reached the end.
    QCOMPARE(result.rows.last(), QStringList{QStringLiteral("20000")});
}

// The rows of a call after its first rowset are read without a local wait
// too: here its last row waits at a gate while the run goes on, and the
// output is written once the gate opens.
void tst_execproc::restOfTheRowsReadWithoutALocalWait()
{
    kxtest::ServerGate gate;
    // Replaces the function that returned true, so fg now depends on the gate. The change lasts
    // until the schema is dropped; no other test calls fg.
    kxtest::execAsSuper(QStringLiteral("CREATE OR REPLACE FUNCTION tst_execproc.gate_pass() RETURNS boolean"
                                       " LANGUAGE sql STABLE AS $$ SELECT %1 $$").arg(gate.condition()));
    QPointer<TfrmExecProc> w = open(QStringLiteral("tst_execproc"), QStringLiteral("fg"), 52,
                                    QStringLiteral("tst_execproc.fg(integer)"));
    QVERIFY(w);
    // fg generates 1 to 5001. Rows up to 5000 satisfy g <= n on their own, and only 5001 needs
    // gate_pass, so the wait falls on the last row.
    w->SetArgValue(1, -1, QStringLiteral("5000"));
    // In place before the run starts, so that a local wait in its first moments is caught too.
    kxtest::LocalWaitCatcher catcher(mainConnection(m_run.form), gate);
    w->btnExecClick();
    // Also stops when the run ends early, so that a failed run shows at once in the checks below
    // instead of using up the time limit.
    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt() || !w->Running(), kxtest::WaitLimitMs);
    QVERIFY(!catcher.waitedLocally());
    // The run is still under way and the gate was reached, so the last row is what it is waiting
    // for.
    QVERIFY(w->Running());
    gate.open();
    QVERIFY(kxtest::waitWhile(w.data(), &TfrmExecProc::Running));
    // Checked a second time to cover the reading after the gate opened.
    QVERIFY(!catcher.waitedLocally());
    QCOMPARE(kxtest::messageTexts(*m_run.presenter), QStringList{QStringLiteral("プログラムを実行しました。")});
    const QString result = memoLines(kxtest::child<TkxMemo>(w, "txtOutput")).value(1);
    // The end of the line matters most: 5001 is there only if the delayed row was read as well. On
    // failure only 40 characters from either end are printed.
    QVERIFY2(result.startsWith(QStringLiteral("RESULT : 1\t2\t")) && result.endsWith(QStringLiteral("\t5000\t5001")),
             qPrintable(result.left(40) + QStringLiteral(" ... ") + result.right(40)));
}

// Creates a full QApplication, which the widgets in these tests need.
QTEST_MAIN(tst_execproc)
#include "tst_execproc.moc"
