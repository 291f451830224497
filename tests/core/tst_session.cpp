// The session of one logon without any window: connect, what it reads of the
// server, the start-up statements, the helpers and closing, against the test cluster.
#include "core/catalogread.h"
#include "core/datatypelist.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/sessionqueries.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "support/kxtestsupport.h"
#include "support/sessionsql.h"
#include "support/sessionstart.h"
#include "support/windowscalar.h"

#include <QThread>
#include <QtTest>

#include <memory>
#include <optional>

namespace {
// Leaves user and password to connectSession; failedConnectLeavesItClosed calls that helper itself
// because it has to pass a wrong password.
void connectAs(TkxSession &session, const QString &schema)
{
    kxtest::connectSession(session, schema);
}

using kxtest::column;
using kxtest::scalar;

// The steps in the log table, in name order, read by the session itself.
QStringList loggedSteps(TkxSession &session)
{
    QStringList steps;
    // The end is tested before the first read, so an empty table gives an empty list.
    for (const auto read = session.OpenSQL(QStringLiteral("SELECT step FROM tst_session.log ORDER BY step"));
         !read->Eof(); read->Next())
        steps << read->Text(0);
    return steps;
}

// Has no closing semicolon, because the script tests decide themselves where a block or statement
// ends. The step is put into the literal as it is and must not contain an apostrophe.
QString logged(const char *step)
{
    return QStringLiteral("INSERT INTO tst_session.log VALUES ('%1')").arg(QLatin1String(step));
}

} // namespace

// The slots share the schema tst_session and its log table. Tests that write steps empty the table
// first and do not rely on their predecessors, but manualCommitRollsBackAtClose expects to find it
// empty, so it must stay ahead of the slots that leave rows behind.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectReadsTheServer();
    void defaultSchema_data();
    void defaultSchema();
    void noSchemaKeepsTheServerDefault();
    void manualCommitRollsBackAtClose();
    void failedConnectLeavesItClosed();
    void typePickList();
    void openedQueriesOutliveLaterStatements();
    void scriptRunsItsBlocks_data();
    void scriptRunsItsBlocks();
    void waitedHelpersReadAndRefuse();
    void objCommentReadsTheKindsCatalog();
    void waitsAreToldOnlyOnTheUserInterfaceThread();
};

void TestSession::initTestCase()
{
    KX_REQUIRE_DB();
    // Dropping first clears the remains of an aborted run. The superuser owns the objects, so the
    // ordinary user the sessions log on with needs the grants. One arg() fills both %1 markers,
    // and the user name stands there unquoted, so it must be a plain identifier.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_session CASCADE; CREATE SCHEMA tst_session;"
                                       "CREATE TABLE tst_session.log (step text);"
                                       "GRANT ALL ON SCHEMA tst_session TO %1; GRANT ALL ON tst_session.log TO %1;")
                            .arg(kxtest::dbParams().user));
}

void TestSession::cleanupTestCase()
{
    // The drop goes through a superuser connection of its own, so it is attempted only when there
    // is a database to reach.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_session CASCADE;"));
}

void TestSession::connectReadsTheServer()
{
    KX_REQUIRE_DB();
    // Declared before the session and therefore destroyed after it, so it is still in place while
    // the session closes. The other tests keep the same order.
    kxtest::TempSettings settings;
    TkxSession session;
    connectAs(session, QStringLiteral("tst_session"));
    QVERIFY(session.Connection()->Connected());
    QCOMPARE(session.Database(), kxtest::dbParams().database);
    // The session's stored process id is compared with what the server says on that same
    // connection, so a second connection behind the session's back would show up.
    QCOMPARE(QString::number(session.SPID()), scalar(session, QStringLiteral("SELECT pg_backend_pid()")));
    // The expected number comes from the session's own parser. This checks that the right version
    // text was read on connecting, not that the parser is correct.
    QCOMPARE(session.DBVer(), TkxSession::ParseServerVersion(scalar(session, QStringLiteral("SELECT version()"))));
    // These two checks tie the test to a cluster that runs on Linux and is a plain PostgreSQL
    // server.
    QVERIFY(session.IsLinuxServer());
    QVERIFY(!session.IsAdvancedServer());
}

void TestSession::defaultSchema_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("exists");
    QTest::newRow("existing schema") << "tst_session" << true;
    // A schema of the database (the first in name order) takes the place of
    // one that is missing; which one depends on what other tests create.
    QTest::newRow("missing schema") << "tst_session_missing" << false;
}

void TestSession::defaultSchema()
{
    KX_REQUIRE_DB();
    QFETCH(QString, typed);
    QFETCH(bool, exists);
    kxtest::TempSettings settings;
    TkxSession session;
    connectAs(session, typed);
    // Right after connecting, the typed name is still reported, even for a schema that does not
    // exist. It is replaced only during beginWork, so the checks below must come after that call.
    QCOMPARE(session.DefaultSchema(), typed);
    kxtest::beginWork(session);
    // The list is read with the session's own version and server kind, the same facts on which the
    // statement's text depends.
    const QStringList schemas =
        column(session, KxSchemaListSQL(session.DBVer(), session.IsAdvancedServer(), true));
    QVERIFY(schemas.contains(session.DefaultSchema()));
    if (exists) {
        QCOMPARE(session.DefaultSchema(), typed);
        // The server has to agree as well: current_schema() is the first existing schema on the
        // search path, so the choice really reached the connection.
        QCOMPARE(scalar(session, QStringLiteral("SELECT current_schema()")), typed);
    } else {
        QVERIFY(session.DefaultSchema() != typed);
    }
}

void TestSession::noSchemaKeepsTheServerDefault()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    TkxSession session;
    connectAs(session, QString());
    // Read before beginWork to have something to compare with. Afterwards the session reports
    // "public" as its default, yet the server's search_path must be the same text as before.
    const QString searchPath = scalar(session, QStringLiteral("SHOW search_path"));
    kxtest::beginWork(session);
    QCOMPARE(session.DefaultSchema(), QStringLiteral("public"));
    QCOMPARE(scalar(session, QStringLiteral("SHOW search_path")), searchPath);
}

void TestSession::manualCommitRollsBackAtClose()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    const bool autoCommit = AppOption.UpdateToCommit;
    // With this option off, the session's changes stay in an open transaction, which is what the
    // rest of the test depends on.
    AppOption.UpdateToCommit = false;
    {
        // The session deletes itself after EndAndClose, so it has to live on the heap, and the
        // QPointer turns null when it is gone.
        QPointer<TkxSession> session = new TkxSession;
        connectAs(*session, QStringLiteral("tst_session"));
        kxtest::beginWork(*session);
        // The line holding only ";" separates two blocks, a DELETE and an INSERT. Neither is
        // committed.
        kxtest::executeSQL(*session, QStringList{QStringLiteral("DELETE FROM tst_session.log"), QStringLiteral(";"),
                                        QStringLiteral("INSERT INTO tst_session.log VALUES ('kept?')")},
                            false);
        // The session sees its own uncommitted row, which proves that the script ran and that the
        // later zero comes from the rollback.
        QCOMPARE(scalar(*session, QStringLiteral("SELECT count(*) FROM tst_session.log")), QStringLiteral("1"));
        // Built while the session still exists, because its process id can no longer be asked for
        // once it has deleted itself.
        const QString backend =
            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(session->SPID());
        session->EndAndClose();
        QVERIFY(session); // it ends behind the rollback, not at once
        QTRY_VERIFY_WITH_TIMEOUT(session.isNull(), 30000);
        // The object can vanish before the server process has ended. Waiting until the process has
        // left pg_stat_activity makes sure the transaction is over before the count is taken.
        QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(backend), QStringLiteral("0"), 30000);
    }
    AppOption.UpdateToCommit = autoCommit;
    TkxSession reader;
    connectAs(reader, QStringLiteral("tst_session"));
    // Read through a new session, which sees committed rows only. Zero means that the INSERT was
    // rolled back, given that the table was empty before this test.
    QCOMPARE(scalar(reader, QStringLiteral("SELECT count(*) FROM tst_session.log")), QStringLiteral("0"));
}

void TestSession::failedConnectLeavesItClosed()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    // The user is the valid one and only the password is wrong, so the test needs a server that
    // asks this user for a password.
    const kxtest::DbParams p = kxtest::dbParams();
    TkxSession session;
    QVERIFY_THROWS_EXCEPTION(Exception, kxtest::connectSession(session, QStringLiteral("tst_session"), p.user,
                                                               QStringLiteral("wrong password")));
    QVERIFY(!session.Connection()->Connected());
    // The values 0 and -1 stand for "nothing read yet"; a failed logon must not leave half of a
    // server's data in the session.
    QCOMPARE(session.DBVer(), 0);
    QCOMPARE(session.SPID(), -1);
}

void TestSession::typePickList()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    // Sets up one case per rule: a composite type, an enum with quotes and a blank in its name, a
    // domain, a type in a schema that needs quoting, and two tables whose row types must not be
    // listed. The table called point shares its name with a built-in type, which has to stay in
    // the list all the same.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_pick, \"tst_pick My\" CASCADE; CREATE SCHEMA tst_pick; CREATE SCHEMA \"tst_pick My\";"
        "GRANT USAGE ON SCHEMA tst_pick, \"tst_pick My\" TO %1;"
        "CREATE TABLE tst_pick.t (x integer); CREATE TABLE tst_pick.point (x integer);"
        "CREATE TYPE tst_pick.c AS (a integer); CREATE TYPE tst_pick.\"Odd \"\"x\"\"\" AS ENUM ('a');"
        "CREATE DOMAIN tst_pick.dom AS integer; CREATE TYPE \"tst_pick My\".e AS ENUM ('a');")
                            .arg(kxtest::dbParams().user));
    TkxSession session;
    connectAs(session, QStringLiteral("tst_pick"));
    kxtest::beginWork(session);
    const QStringList list = ReadDataTypeNames(session.Connection());

    // The other schemas' types, each also as an array, come last. Names keep
    // their quotes; a type on the search path gets its schema.
    QStringList userTypes{"\"tst_pick My\".e", "\"tst_pick My\".e[]", "tst_pick.\"Odd \"\"x\"\"\"",
                          "tst_pick.\"Odd \"\"x\"\"\"[]", "tst_pick.c", "tst_pick.c[]", "tst_pick.dom",
                          "tst_pick.dom[]"};
    // (Other tests' types may sit in the cluster's other schemas.)
    QStringList ours;
    // Starts one past the last index, so that qMin works from the first match on and any index
    // counts as "before" if there was no match.
    qsizetype firstUserType = list.size();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Matches both schemas, since the name of the second one begins with that of the first.
        if (list.at(i).contains(QLatin1String("tst_pick"))) {
            ours << list.at(i);
            firstUserType = qMin(firstUserType, i);
        }
    }
    // Both lists are sorted before comparing, so this checks which types are present, not the
    // order among them.
    ours.sort();
    userTypes.sort();
    QCOMPARE(ours, userTypes);
    // Built-in and added names first, in name order.
    for (const char *builtIn : {"integer", "point", "serial", "bigserial", "interval DAY TO SECOND[]",
                                "timestamp(6) without time zone", "time(6) with time zone[]", "text[]"}) {
        const qsizetype at = list.indexOf(QString::fromUtf8(builtIn));
        QVERIFY2(at >= 0 && at < firstUserType, builtIn);
    }
    // "bigserial" is not a type of the catalog but an added name. Finding it between "bigint" and
    // "bit" shows that added names are merged into the order and not appended.
    QVERIFY(list.indexOf(QStringLiteral("bigint")) < list.indexOf(QStringLiteral("bigserial")));
    QVERIFY(list.indexOf(QStringLiteral("bigserial")) < list.indexOf(QStringLiteral("bit")));
    // Names a column cannot have, unqualified time types, row types of
    // tables and the catalog schemas' domains are left out.
    for (const char *absent : {"trigger", "record", "record[]", "void", "timestamp without time zone",
                               "time with time zone[]", "tst_pick.t", "tst_pick.point", "t",
                               "information_schema.cardinal_number", "left over"})
        QVERIFY2(!list.contains(QString::fromUtf8(absent)), absent);
    // Every user type stands in a statement as listed.
    QStringList casts;
    // Puts the listed types into a single SELECT, for example CAST(NULL AS tst_pick.c[]). One name
    // that the server cannot parse or find makes the whole statement raise.
    for (const QString &type : ours)
        casts << QStringLiteral("CAST(NULL AS %1)").arg(type);
    QCOMPARE(scalar(session, QStringLiteral("SELECT 'ok' FROM (SELECT %1) AS x").arg(casts.join(QStringLiteral(", ")))),
             QStringLiteral("ok"));
    // Closed before the drop, so that a transaction the session may still have open cannot make
    // the drop wait for its locks.
    session.Close();
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA tst_pick, \"tst_pick My\" CASCADE"));
}

void TestSession::openedQueriesOutliveLaterStatements()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    TkxSession session;
    connectAs(session, QStringLiteral("tst_session"));
    // Stands on row 1 after opening. One Next() moves it to row 2, where it is left while other
    // statements run on the same session.
    const auto numbers = kxtest::openSQL(session, QStringLiteral("SELECT g FROM generate_series(1, 3) g"));
    QCOMPARE(numbers->Fields(0).AsInteger(), 1);
    numbers->Next();
    // Another query, a statement and a helper of the session meanwhile.
    const auto other = kxtest::openSQL(session, QStringLiteral("SELECT :A::text"), {QStringLiteral("x")});
    kxtest::executeSQL(session, QStringLiteral("SET application_name = 'between'"));
    const auto users = kxtest::openSQL(session, TkxSession::UserListSQL());
    QCOMPARE(other->Fields(0).AsString(), QStringLiteral("x"));
    QStringList rest;
    // Picks up at row 2, so the expected rest is 2 and 3. A result that was lost or restarted by
    // the statements in between would give something else.
    for (; !numbers->Eof(); numbers->Next())
        rest << numbers->Fields(0).AsString();
    QCOMPARE(rest, QStringList({QStringLiteral("2"), QStringLiteral("3")}));
    session.Close();
}

void TestSession::scriptRunsItsBlocks_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("ignoreError");
    QTest::addColumn<bool>("raises");
    QTest::addColumn<QStringList>("steps");
    const QString semicolon = QStringLiteral(";");
    // A line with blanks around the semicolon still ends the block, and the final block runs
    // without one.
    QTest::newRow("last block without a ; line") << QStringList{logged("a"), QStringLiteral(" ; "), logged("b")}
                                                 << false << false << QStringList{"a", "b"};
    // The last element, {}, is an empty line. Blocks with nothing but blanks are skipped and not
    // sent, so no error is raised.
    QTest::newRow("only ; lines and blanks") << QStringList{semicolon, QStringLiteral("  "), QStringLiteral(" ; "), {}}
                                             << false << false << QStringList();
    // Only a line that holds nothing but the semicolon separates. This text stays one block, which
    // the server refuses as a whole, so step a is not logged either.
    QTest::newRow(";x ends no block") << QStringList{logged("a"), QStringLiteral(";x")} << false << true << QStringList();
    // The block before the error keeps its effect, and the one after it is not reached.
    QTest::newRow("an error stops the script")
        << QStringList{logged("a"), semicolon, QStringLiteral("SELECT nope"), semicolon, logged("c")} << false << true
        << QStringList{"a"};
    QTest::newRow("ignoring errors goes on")
        << QStringList{logged("a"), semicolon, QStringLiteral("SELECT nope"), semicolon, logged("c")} << true << false
        << QStringList{"a", "c"};
    // A routine body is SQL text whose own ";" lines belong to it.
    QTest::newRow("a ; line inside a dollar-quoted body ends no block")
        << QStringList{QStringLiteral("DO $body$ BEGIN"), QStringLiteral("    ") + logged("a"), semicolon,
                       QStringLiteral("END $body$"), semicolon, logged("b")}
        << false << false << QStringList{"a", "b"};
    // A block must hold a single statement. The refusal counts as an error, which ignoreError
    // swallows here, so nothing is raised and nothing is logged.
    QTest::newRow("two statements in one block run neither")
        << QStringList{logged("a") + QLatin1Char(';'), logged("b")} << true << false << QStringList();
}

void TestSession::scriptRunsItsBlocks()
{
    KX_REQUIRE_DB();
    QFETCH(QStringList, lines);
    QFETCH(bool, ignoreError);
    QFETCH(bool, raises);
    QFETCH(QStringList, steps);
    kxtest::TempSettings settings;
    TkxSession session;
    connectAs(session, QStringLiteral("tst_session"));
    // The rows share one table, so the steps of the row before have to go first.
    session.ExecuteSQL(QStringLiteral("DELETE FROM tst_session.log"));
    // The outcome is kept in a flag because both raising and not raising can be the expected
    // result.
    bool raised = false;
    try {
        session.ExecuteSQL(lines, ignoreError);
    } catch (const Exception &) {
        raised = true;
    }
    QCOMPARE(raised, raises);
    // Read through the same session, which also shows that it can still run statements after a
    // failed block.
    QCOMPARE(loggedSteps(session), steps);
    session.Close();
}

void TestSession::waitedHelpersReadAndRefuse()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    TkxSession session;
    connectAs(session, QStringLiteral("tst_session"));
    session.ExecuteSQL(QStringLiteral("DELETE FROM tst_session.log"));
    // Values go to the markers by their first appearance, as text.
    QCOMPARE(session.OpenSQL(QStringLiteral("SELECT :A || :B || :A"), {QStringLiteral("x"), QStringLiteral("y")})->Text(0),
             QStringLiteral("xyx"));
    // The apostrophe travels as a bound value and needs no quoting; the text read back below is
    // exactly it's.
    session.ExecuteSQL(QStringLiteral("INSERT INTO tst_session.log VALUES (:STEP)"), {QStringLiteral("it's")});
    // Stacked statements are refused whole.
    QVERIFY_THROWS_EXCEPTION(EkxDBError, session.ExecuteSingleSQL(logged("x") + QLatin1Char(';') + logged("y")));
    // Neither x nor y may appear: the first statement must not have run before the second one was
    // refused.
    QCOMPARE(loggedSteps(session), QStringList{QStringLiteral("it's")});
    QStringList names;
    session.GetObject(names, QStringLiteral("tst_session"), QStringLiteral("TABLE"));
    QCOMPARE(names, QStringList{QStringLiteral("log")});
    // names still holds "log" from the call before, so the empty result shows that an unknown kind
    // clears the list and does not leave old entries in it.
    session.GetObject(names, QStringLiteral("tst_session"), QStringLiteral("NO SUCH KIND"));
    QCOMPARE(names, QStringList());
    // The flag decides whether pg_toast is listed. pg_catalog is present even with it off.
    session.GetSchemaInfo(names, false);
    QVERIFY(names.contains(QStringLiteral("tst_session")) && names.contains(QStringLiteral("pg_catalog")));
    QVERIFY(!names.contains(QStringLiteral("pg_toast")));
    session.GetSchemaInfo(names, true);
    QVERIFY(names.contains(QStringLiteral("pg_toast")));
    // The pick lists and the process id, each as its statement reads it.
    QCOMPARE(QString::number(session.GetMySID()), scalar(session, QStringLiteral("SELECT pg_backend_pid()")));
    // With true, "public" is added behind the users that the statement returns.
    session.GetUser(names, true);
    QCOMPARE(names, column(session, TkxSession::UserListSQL()) << QStringLiteral("public"));
    session.GetRole(names);
    QCOMPARE(names, column(session, TkxSession::RoleListSQL()));
    session.GetTBS(names);
    // These two tablespaces exist in any PostgreSQL cluster, so the check does not depend on the
    // local set-up.
    QVERIFY(names.contains(QStringLiteral("pg_default")) && names.contains(QStringLiteral("pg_global")));
    QVERIFY_THROWS_EXCEPTION(EkxDBError, session.GetDBLink(names)); // no such catalog on this server
    session.Close();
}

// The comment is read from the catalog of the kind asked for; a kind without
// one gives the empty text and sends nothing.
void TestSession::objCommentReadsTheKindsCatalog()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    const QString hostile = QStringLiteral("\"x\" $%{}[]()&*^!@\"'\\");
    // The quotes are doubled by hand, so the set-up does not lean on the program's own quoting.
    // The copy is needed because replace() changes the string it is called on, and the raw name is
    // used again below.
    const QString quoted = QLatin1Char('"') + QString(hostile).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                           + QLatin1Char('"');
    // The table and the function carry the same name but different comments, so a lookup in the
    // wrong catalog could not pass by chance. The doubled apostrophes inside the literal come back
    // as single ones.
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE tst_session.") + quoted + QStringLiteral(" (a int);")
                        + QStringLiteral("COMMENT ON TABLE tst_session.") + quoted
                        + QStringLiteral(" IS '表の説明 ''引用''';") + QStringLiteral("CREATE FUNCTION tst_session.")
                        + quoted + QStringLiteral("() RETURNS int LANGUAGE sql AS 'SELECT 1';")
                        + QStringLiteral("COMMENT ON FUNCTION tst_session.") + quoted
                        + QStringLiteral("() IS '関数の説明';"));
    // Runs on any way out, also when a failing check returns early. As it is declared before the
    // session, the session is destroyed first and the objects are dropped afterwards.
    const auto drop = qScopeGuard([&quoted] {
        kxtest::execAsSuper(QStringLiteral("DROP TABLE tst_session.") + quoted + QStringLiteral(";")
                            + QStringLiteral("DROP FUNCTION tst_session.") + quoted + QStringLiteral("();"));
    });
    TkxSession session;
    connectAs(session, QStringLiteral("tst_session"));
    // The name is bound as a value and compared with the catalog column, so it is passed raw,
    // without the quotes that the statements above need.
    const auto oidOf = [&session](const char *sql, const QString &name) {
        return session.OpenSQL(QString::fromLatin1(sql), {name})->Oid(0);
    };
    const quint32 table = oidOf("SELECT oid FROM pg_class WHERE relname = :N", hostile);
    const quint32 function = oidOf("SELECT oid FROM pg_proc WHERE proname = :N", hostile);
    const quint32 bare = oidOf("SELECT oid FROM pg_class WHERE relname = :N", QStringLiteral("log"));
    QCOMPARE(session.GetObjComment(otTable, table), QStringLiteral("表の説明 '引用'"));
    QCOMPARE(session.GetObjComment(otFunction, function), QStringLiteral("関数の説明"));
    // The number is looked up among the routines, where the table's oid is expected to have no
    // entry, so the result is empty text and not an error.
    QCOMPARE(session.GetObjComment(otFunction, table), QString()); // not a routine's oid
    QCOMPARE(session.GetObjComment(otTable, bare), QString());
    QCOMPARE(session.GetObjComment(otView, table), QStringLiteral("表の説明 '引用'")); // views share pg_class
    // Closed, a statement would raise: the kind without a comment catalog sends none.
    session.Close();
    // The two last checks belong together: on the closed session otTable raises, so otUser
    // returning empty text shows that it did not reach the connection.
    QCOMPARE(session.GetObjComment(otUser, table), QString());
    QVERIFY_THROWS_EXCEPTION(std::exception, session.GetObjComment(otTable, table));
}

// Outside a catalog load the helpers wait locally, which the user-interface
// thread's hook hears of; in a load's body they send without a local wait,
// and a worker thread's own session waits without the hook hearing. Each
// statement of the user-interface thread is held at a gate until it is
// certainly awaited.
void TestSession::waitsAreToldOnlyOnTheUserInterfaceThread()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    TkxSession session;
    connectAs(session, QStringLiteral("tst_session"));
    int heard = 0;
    TkxConnection::SetUserInterfaceWaitHook([&heard] { ++heard; });
    // The hook holds a reference to the local counter. The guard is declared after the counter and
    // so removes the hook before the counter goes away, also when a check fails.
    const auto unhook = qScopeGuard([] { TkxConnection::SetUserInterfaceWaitHook({}); });
    {
        kxtest::ServerGate gate;
        // Has to be in place before ExecuteSQL, which does not return until the gate has opened.
        const auto poll = kxtest::whenWaitedAt(gate, [&gate] { gate.open(); });
        session.ExecuteSQL(QStringLiteral("SELECT 1 WHERE ") + gate.condition());
    }
    // One held statement is heard exactly once.
    QCOMPARE(heard, 1);
    QStringList tables;
    session.GetObject(tables, QStringLiteral("tst_session"), QStringLiteral("TABLE"));
    QCOMPARE(tables, QStringList{QStringLiteral("log")});
    // Taken after GetObject, whose own wait may or may not have been heard. From here on the count
    // must not change.
    const int told = heard;

    kxtest::ServerGate gate;
    const auto poll = kxtest::whenWaitedAt(gate, [&gate] { gate.open(); });
    // Has three states: no value while the load runs, a null pointer once it ended well, and a set
    // pointer once it failed. A plain exception_ptr could not tell the first two apart.
    std::optional<std::exception_ptr> ended;
    QStringList inLoad;
    QString value;
    RunCatalogLoad(
        session.Connection(), this,
        [&] {
            // The first block fails and is ignored, and the second is held at the gate, so the
            // script has to continue across both an error and a real wait inside the load.
            session.ExecuteSQL(QStringList{QStringLiteral("SELECT nope"), QStringLiteral(";"),
                                           QStringLiteral("SELECT 1 WHERE ") + gate.condition()},
                               true);
            session.GetObject(inLoad, QStringLiteral("tst_session"), QStringLiteral("TABLE"));
            value = session.OpenSQL(QStringLiteral("SELECT :V"), {QStringLiteral("z")})->Text(0);
        },
        [&ended](std::exception_ptr error) { ended = error; });
    // The load's functions refer to locals of this test, so the test must wait for the end before
    // it reads the results. The macro keeps events running meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 60000);
    QVERIFY(!*ended);
    // An open gate proves that the held statement really was waited for; otherwise the unchanged
    // count below would say little.
    QVERIFY(!gate.closed());
    QCOMPARE(inLoad, tables);
    QCOMPARE(value, QStringLiteral("z"));
    QCOMPARE(heard, told);

    QStringList onWorker;
    QString failure;
    // The session is created, used and closed inside the thread. Exceptions are caught there too,
    // because one that leaves a thread's function ends the program; the text is carried out in
    // failure.
    std::unique_ptr<QThread> worker(QThread::create([&onWorker, &failure] {
        try {
            TkxSession own;
            kxtest::connectSession(own, QStringLiteral("tst_session"));
            own.GetObject(onWorker, QStringLiteral("tst_session"), QStringLiteral("TABLE"));
            own.Close();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }));
    worker->start();
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 60000);
    // Joins the thread, so what it wrote to onWorker and failure can be read from here on.
    worker->wait();
    // Compared before the list, so that a logon or query error shows its own message and not
    // merely an empty list.
    QCOMPARE(failure, QString());
    QCOMPARE(onWorker, tables);
    QCOMPARE(heard, told);
    session.Close();
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
