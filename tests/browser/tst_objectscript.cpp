// Object scripts, grant scripts and source history against the test cluster:
// the dispatcher's contract with the kinds' builders, the stream encodings,
// the exact GRANT texts (which must also run on the server), and the history
// files' names, numbering, header and confinement.
#include "browsertestwindow.h"

#include "browser/frmobject.h"
#include "browser/objectscript.h"
#include "core/catalogread.h"
#include "core/encodings.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxwidgetpresenter.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "support/kxtestsupport.h"
#include "support/registration.h"
#include "support/sessionsql.h"
#include "support/windowwait.h"
#include "support/windowfixture.h"
#include "support/windowscalar.h"
#include "support/savedoptions.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

using kxtest::scalar;

// Reads the bytes as they stand, without text mode, so line ends and a byte-order mark stay
// visible to the comparisons. A file that cannot be opened reads as empty and so fails any
// comparison with expected text.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Restores the option records a test changes.
struct OptionScope : kxtest::SavedOptions
{
    OptionScope() { AppOption.UseLowerName = false; } // plain names stay bare
};

// A test's connection window on the test's schema (logon), with private
// settings and the presenter, the options put back afterwards.
struct ScriptSession : kxtest::WindowSession, OptionScope
{
};

// A test holds one of these for its whole length, because it owns the window logon() returns and
// puts the options back at its end. Options are therefore changed only after it is made.
struct Fixture : kxtest::WindowFixture<ScriptSession>
{
    Fixture() : WindowFixture(kxtest::MainWindow::Hidden) {}
    // Logging on to tst_objscript makes it the window's default schema, which the test of
    // unqualified names relies on.
    TfrmObject *logon() { return WindowFixture::logon(QStringLiteral("tst_objscript")); }
};

// One source-history copy of an object (before or after a change): its
// end, waited for; its failure raised.
void saveSource(bool before, TfrmObject *form, const QString &schema, const QString &name, int kind)
{
    // Two levels of absence: an empty optional means that the save has not ended, and a null
    // pointer inside it means that it ended well.
    std::optional<std::exception_ptr> outcome;
    const TkxSourceSaved saved = [&](std::exception_ptr failure) { outcome = failure; };
    if (before)
        SaveBeforeSource(*form, schema, name, kind, -1, QString(), form, saved);
    else
        SaveAfterSource(*form, schema, name, kind, -1, QString(), form, saved);
    // The saved callback writes to a local variable, so the function stays here until the callback
    // has come. The wait runs the event loop that brings it.
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, kxtest::WaitLimitMs))
        throw Exception(QStringLiteral("the source history did not end"));
    if (*outcome)
        std::rethrow_exception(*outcome);
}

// An object's grant statements read as the script output reads them: a
// catalog load without a local wait, its failure raised.
QStringList readGrants(TfrmObject *form, const QString &schema, const QString &name, const QString &objectClass,
                       const QString &oid)
{
    QObject context;
    // Optional because an empty list is a valid answer, as for a kind without grants, and must not
    // be taken for a read that is still under way.
    std::optional<QStringList> lines;
    std::exception_ptr failure;
    // The reading function holds copies of its arguments, while the two result functions write to
    // locals here and are waited for below.
    LoadCatalogAsync<QStringList>(
        form->Session().Connection(), &context,
        [form, schema, name, objectClass, oid] { return OutputGrant(*form, schema, name, 1, objectClass, oid); },
        [&](QStringList &read) { lines = read; }, [&](std::exception_ptr error) { failure = error; });
    // Ends on either result; a wait for the lines alone would run to its limit after a failure and
    // hide the reason.
    if (!QTest::qWaitFor([&] { return lines || failure; }, kxtest::WaitLimitMs))
        throw Exception(QStringLiteral("the grants were never read"));
    if (failure)
        std::rethrow_exception(failure);
    return *lines;
}

// Roles belong to the whole cluster and not to one database, hence names of the test's own. The
// first owns the objects under test and the second is the one granted to.
const QString alice = QStringLiteral("tst_os_alice");
const QString bob = QStringLiteral("tst_os_bob");

} // namespace

// Script builders are registered globally by kind. A test that registers one keeps the object
// RegisteredFor returns until its end, so that its builder does not serve the tests that follow.
class TestObjectScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dispatchAndEncodings();
    void builderOutcomes();
    void bulkBuilderOutcomes();
    void grantTexts_data();
    void grantTexts();
    void grantsRunOnTheServer();
    void revokedPublicStaysRevokedWhenRunBack();
    void grantsPerRole();
    void grantsPerRoleInOneOrder();
    void qualificationFollowsTheOption();
    void historyNumbering();
    void historyConfinement();
    void historyHeaderAndDialog();
    void scriptNameTable();
    void typedNamesAreQuotedPartByPart_data();
    void typedNamesAreQuotedPartByPart();
    void fileDialogFilters();
    void scriptFileAnotherWritesIsRefused();
};

void TestObjectScript::initTestCase()
{
    KX_REQUIRE_DB();
    const QString user = kxtest::dbParams().user;
    // Schemas are dropped before the roles, because a role that still owns something cannot be
    // dropped. The objects differ in their ACL on purpose: plain, rowfn and plainproc are never
    // granted on and keep the default, shared and seq get explicit grants, and proc loses the
    // EXECUTE that PUBLIC has on a new routine. The table other stays with the superuser who
    // creates it.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_objscript CASCADE; DROP SCHEMA IF EXISTS tst_objscript2 CASCADE;"
        "DROP ROLE IF EXISTS %2; DROP ROLE IF EXISTS %3;"
        "CREATE ROLE %2; CREATE ROLE %3;"
        "CREATE SCHEMA tst_objscript; CREATE SCHEMA tst_objscript2;"
        "GRANT ALL ON SCHEMA tst_objscript, tst_objscript2 TO %1;"
        "CREATE TABLE tst_objscript.plain (id int); ALTER TABLE tst_objscript.plain OWNER TO %2;"
        "CREATE TABLE tst_objscript.shared (id int); ALTER TABLE tst_objscript.shared OWNER TO %2;"
        "GRANT SELECT ON tst_objscript.shared TO PUBLIC;"
        "GRANT SELECT ON tst_objscript.shared TO %3 WITH GRANT OPTION; GRANT UPDATE ON tst_objscript.shared TO %3;"
        "CREATE SEQUENCE tst_objscript.seq; ALTER SEQUENCE tst_objscript.seq OWNER TO %2;"
        "GRANT SELECT, UPDATE, USAGE ON tst_objscript.seq TO %3;"
        "CREATE FUNCTION tst_objscript.rowfn(a int) RETURNS TABLE (x text) AS 'SELECT ''a''' LANGUAGE sql;"
        "ALTER FUNCTION tst_objscript.rowfn(int) OWNER TO %2;"
        "CREATE PROCEDURE tst_objscript2.proc(int) AS 'SELECT 1' LANGUAGE sql;"
        "ALTER PROCEDURE tst_objscript2.proc(int) OWNER TO %2;"
        "REVOKE ALL ON PROCEDURE tst_objscript2.proc(int) FROM PUBLIC;"
        "GRANT EXECUTE ON PROCEDURE tst_objscript2.proc(int) TO %3;"
        "CREATE PROCEDURE tst_objscript2.plainproc(text) AS 'SELECT 1' LANGUAGE sql;"
        "ALTER PROCEDURE tst_objscript2.plainproc(text) OWNER TO %2;"
        "CREATE TABLE tst_objscript2.other (id int); GRANT INSERT ON tst_objscript2.other TO %3;"
        "CREATE TABLE tst_objscript.names (owner text, object_name text, object_type text, script_name text);"
        "INSERT INTO tst_objscript.names VALUES ('tst_objscript', 'emp', 'TABLE', 'emp_master');"
        "GRANT ALL ON tst_objscript.names TO %1;")
                              .arg(user, alice, bob));
}

void TestObjectScript::cleanupTestCase()
{
    // The clean-up can run although the set-up was skipped for want of a database.
    if (!kxtest::haveDatabase())
        return;
    // The schemas go first here too: they hold objects owned by one role and grants to the other.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_objscript CASCADE;"
                                       "DROP SCHEMA IF EXISTS tst_objscript2 CASCADE;"
                                       "DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2;")
                            .arg(alice, bob));
}

void TestObjectScript::dispatchAndEncodings()
{
    KX_REQUIRE_DB();
    Fixture fixture;
    TfrmObject *form = fixture.logon();
    // A name outside ASCII shows up a wrong encoding, and the empty line in the middle shows
    // whether blank lines are kept.
    const QStringList ddl{QStringLiteral("CREATE SEQUENCE 表;"), QString(), QStringLiteral("-- end")};
    const auto registered =
        kxtest::RegisteredFor(RegisterScriptBuilder, otSequence, [&](IKxConnectionWindow &owner, const TkxScriptRequest &r) {
            // On a failure QCOMPARE leaves by a return without a value, which a function returning
            // a list does not allow. The checks therefore sit in an inner function that returns
            // nothing. The OID of -1 is what the builder gets when the caller names no object id.
            [&] { QCOMPARE(&owner, form); QCOMPARE(r.Schema, QStringLiteral("s")); QCOMPARE(r.OID, qint64(-1)); }();
            return ddl;
        });

    // Into memory: UTF-16 LE without a byte-order mark, whatever the option says.
    AppOption.Encoding = 0;
    QBuffer memory;
    memory.open(QIODevice::WriteOnly);
    OutputScript(*form, otSequence, QStringLiteral("s"), QStringLiteral("表"), memory);
    // The blank line is kept here, and the last line is ended as well: three lines give three line
    // ends.
    QCOMPARE(memory.data(), TkxEncoding(TkxEncodingKind::Utf16LE).encode(ddl.join(QStringLiteral("\r\n")) + "\r\n"));

    // Into a file: the option's encoding (here the ANSI code page), no mark;
    // blank lines dropped when the option says so.
    ScriptOption.NullLine = true;
    // A real file and not a second buffer, since the encoding is chosen by the kind of stream
    // written to.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("s.sql")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    OutputScript(*form, otSequence, QStringLiteral("s"), QStringLiteral("表"), file);
    file.close();
    // The empty middle line is gone together with its line end, so two of the three lines remain.
    QCOMPARE(readFile(file.fileName()), TkxEncoding(TkxEncodingKind::Ansi).encode(QStringLiteral("CREATE SEQUENCE 表;\r\n-- end\r\n")));

    // Kinds without a script leave the stream as it was.
    QBuffer untouched;
    untouched.open(QIODevice::WriteOnly);
    // The calls must also return without an exception: for these kinds having no script is a
    // normal outcome, unlike a kind whose builder is empty.
    for (int kind : {otDatabaseLink, otPackageBody, otLoginSchema})
        OutputScript(*form, kind, QStringLiteral("s"), QStringLiteral("x"), untouched);
    QVERIFY(untouched.data().isEmpty());
}

void TestObjectScript::builderOutcomes()
{
    KX_REQUIRE_DB();
    Fixture fixture;
    TfrmObject *form = fixture.logon();
    // Shared by the cases below. None of them may write to it, so it is still empty after a quiet
    // end and after an error.
    QBuffer out;
    out.open(QIODevice::WriteOnly);

    // A kind whose window has no builder yet says so instead of writing nothing.
    const auto restore = kxtest::RegisteredFor(RegisterScriptBuilder, otIndex, TkxScriptBuilder());
    // The builder registered just above is an empty function object, which has to be noticed
    // before it is called.
    QVERIFY_THROWS_EXCEPTION(Exception, OutputScript(*form, otIndex, QStringLiteral("s"), QStringLiteral("i"), out));

    // The builder's quiet end is success; a real error reaches the caller.
    RegisterScriptBuilder(otIndex, [](IKxConnectionWindow &, const TkxScriptRequest &) -> QStringList { Abort(); });
    // Abort raises the silent exception, and the test passes only if OutputScript keeps it to
    // itself; an exception leaving this line would fail the test.
    OutputScript(*form, otIndex, QStringLiteral("s"), QStringLiteral("i"), out);
    QVERIFY(out.data().isEmpty());
    // The statement names a table that does not exist, so the failure comes from the server in the
    // middle of building and the line after it is never returned.
    RegisterScriptBuilder(otIndex, [](IKxConnectionWindow &owner, const TkxScriptRequest &) -> QStringList {
        kxtest::openSQL(owner.Session(), QStringLiteral("SELECT * FROM tst_objscript.no_such_table"));
        return {QStringLiteral("never")};
    });
    QVERIFY_THROWS_EXCEPTION(Exception, OutputScript(*form, otIndex, QStringLiteral("s"), QStringLiteral("i"), out));
    // The failed builder left no half-written script behind.
    QVERIFY(out.data().isEmpty());

    // On a connection that is gone, the builder's failure reaches the caller too.
    RegisterScriptBuilder(otIndex, [](IKxConnectionWindow &owner, const TkxScriptRequest &) -> QStringList {
        return {kxtest::openSQL(owner.Session(), QStringLiteral("SELECT 'x'"))->Fields(0).AsString()};
    });
    // The process id has to be read while the session still lives. The superuser then ends that
    // process, and the next statement on the window's connection meets the loss.
    const QString pid = scalar(form, QStringLiteral("SELECT pg_backend_pid()"));
    kxtest::execAsSuper(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    QVERIFY_THROWS_EXCEPTION(Exception, OutputScript(*form, otIndex, QStringLiteral("s"), QStringLiteral("i"), out));
}

void TestObjectScript::bulkBuilderOutcomes()
{
    KX_REQUIRE_DB();
    Fixture fixture;
    TfrmObject *form = fixture.logon();
    const auto restore = kxtest::RegisteredFor(RegisterScriptBuilder, otIndex, TkxScriptBuilder());
    // Each object's outcome by its name: its lines, not found, a failure.
    RegisterBulkScriptBuilder(otIndex, [](IKxConnectionWindow &, const QList<TkxScriptRequest> &requests) {
        // The answer has one outcome for each request, in the order of the requests. The name gone
        // matches neither branch, so its outcome has neither lines nor a failure, which stands for
        // an object that was not found.
        QList<TkxScriptOutcome> outcomes;
        for (const TkxScriptRequest &r : requests) {
            TkxScriptOutcome outcome;
            if (r.ObjectName == QLatin1String("found"))
                outcome.Lines = QStringList{QStringLiteral("CREATE INDEX found"), QStringLiteral(";")};
            else if (r.ObjectName == QLatin1String("broken"))
                outcome.Failure = QStringLiteral("読めない定義");
            outcomes.append(outcome);
        }
        return outcomes;
    });
    // Fills in the object type as well as the name, so that a request agrees with the kind passed
    // to BuildScripts.
    const auto request = [](const QString &name) {
        TkxScriptRequest r;
        r.ObjectType = otIndex;
        r.Schema = QStringLiteral("s");
        r.ObjectName = name;
        return r;
    };
    QVERIFY(HasBulkScriptBuilder(otIndex));
    // Three objects with three different outcomes go in one call: the two that fail must neither
    // end the batch nor shift the results of the others.
    const QList<TkxBuiltScript> built =
        BuildScripts(*form, otIndex, {request(QStringLiteral("found")), request(QStringLiteral("gone")),
                                      request(QStringLiteral("broken"))});
    QCOMPARE(built.size(), 3);
    QCOMPARE(built.at(0).Lines, (QStringList{QStringLiteral("CREATE INDEX found"), QStringLiteral(";")}));
    QVERIFY(built.at(0).Error.isEmpty());
    // The builder gave no text for this one, so the message is made from the object's name and
    // kind. The failure below comes with its own text, which is passed on unchanged.
    QCOMPARE(built.at(1).Error, QStringLiteral("gone（INDEX） のスクリプトを作成できません。定義情報を読み込めませんでした。"));
    QCOMPARE(built.at(2).Error, QStringLiteral("読めない定義"));

    // One script goes through the same builder, with the same outcomes.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    OutputScript(*form, otIndex, QStringLiteral("s"), QStringLiteral("found"), out);
    // A script written to memory is UTF-16 LE, two bytes to a unit, hence half the byte count as
    // the length. Reading it in place suits a little-endian host.
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(out.data().constData()), out.data().size() / 2),
             QStringLiteral("CREATE INDEX found\r\n;\r\n"));
    // For a single script the same two outcomes are raised as exceptions, where the batch reports
    // them in the Error of each result.
    QVERIFY_THROWS_EXCEPTION(Exception, OutputScript(*form, otIndex, QStringLiteral("s"), QStringLiteral("gone"), out));
    QVERIFY_THROWS_EXCEPTION(Exception, OutputScript(*form, otIndex, QStringLiteral("s"), QStringLiteral("broken"), out));

    // A builder of one script registered later serves the kind alone.
    RegisterScriptBuilder(otIndex, [](IKxConnectionWindow &, const TkxScriptRequest &) { return QStringList{QStringLiteral("x")}; });
    // The later registration takes the place of the bulk builder instead of standing beside it.
    // BuildScripts then refuses the kind, although a builder for single scripts is there.
    QVERIFY(!HasBulkScriptBuilder(otIndex));
    QVERIFY_THROWS_EXCEPTION(Exception, BuildScripts(*form, otIndex, {request(QStringLiteral("found"))}));
}

void TestObjectScript::grantTexts_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("objectClass");
    QTest::addColumn<QString>("oidSql");
    // Holds the bare statements; grantTexts() adds the line with the semicolon that follows each
    // of them in the output.
    QTest::addColumn<QStringList>("statements");

    const QString t = QStringLiteral("TABLE tst_objscript.plain");
    QStringList plain;
    // The privileges are in alphabetical order, which is the order expected of the output. The
    // table was never granted on and has no ACL, so the lines come from the owner's default
    // privileges.
    for (const char *p : {"DELETE", "INSERT", "REFERENCES", "SELECT", "TRIGGER", "TRUNCATE", "UPDATE"})
        plain << QStringLiteral("GRANT %1 ON %2 TO %3").arg(QLatin1String(p), t, alice);
    QTest::newRow("default privileges of a table") << "tst_objscript" << "plain" << "TABLE" << QString() << plain;

    // Explicit ACL: the owner's full list, =r/owner and bob=r*w/owner.
    const QString s = QStringLiteral("TABLE tst_objscript.shared");
    // Follows the order of the ACL: seven lines for the owner, one for PUBLIC and two for the
    // other role. The star after r in that role's entry becomes WITH GRANT OPTION on SELECT alone.
    QStringList shared;
    for (const char *p : {"DELETE", "INSERT", "REFERENCES", "SELECT", "TRIGGER", "TRUNCATE", "UPDATE"})
        shared << QStringLiteral("GRANT %1 ON %2 TO %3").arg(QLatin1String(p), s, alice);
    shared << QStringLiteral("GRANT SELECT ON %1 TO public").arg(s)
           << QStringLiteral("GRANT SELECT ON %1 TO %2 WITH GRANT OPTION").arg(s, bob)
           << QStringLiteral("GRANT UPDATE ON %1 TO %2").arg(s, bob);
    QTest::newRow("explicit ACL") << "tst_objscript" << "shared" << "TABLE" << QString() << shared;

    const QString q = QStringLiteral("SEQUENCE tst_objscript.seq");
    // Only the second role was granted anything. The owner is listed too, because PostgreSQL
    // writes the owner's own privileges into the ACL when the first grant is made.
    QTest::newRow("sequence letters in table order")
        << "tst_objscript" << "seq" << "SEQUENCE" << QString()
        << QStringList{QStringLiteral("GRANT SELECT ON %1 TO %2").arg(q, alice),
                       QStringLiteral("GRANT UPDATE ON %1 TO %2").arg(q, alice),
                       QStringLiteral("GRANT USAGE ON %1 TO %2").arg(q, alice),
                       QStringLiteral("GRANT SELECT ON %1 TO %2").arg(q, bob),
                       QStringLiteral("GRANT UPDATE ON %1 TO %2").arg(q, bob),
                       QStringLiteral("GRANT USAGE ON %1 TO %2").arg(q, bob)};

    // A set-returning function's signature holds its input types only.
    const QString f = QStringLiteral("FUNCTION tst_objscript.rowfn(int4)");
    // Routines are looked up by oid, since a name alone may stand for several overloads. The
    // argument declared as int is printed as int4, and the result column x is left out of the
    // signature.
    QTest::newRow("default privileges of a function")
        << "tst_objscript" << "rowfn" << "FUNCTION"
        << QStringLiteral("SELECT 'tst_objscript.rowfn(int)'::regprocedure::oid")
        << QStringList{QStringLiteral("GRANT EXECUTE ON %1 TO public").arg(f),
                       QStringLiteral("GRANT EXECUTE ON %1 TO %2").arg(f, alice)};

    // PUBLIC's EXECUTE, given to every new routine, was taken away: so is it
    // again, before the grants.
    const QString p = QStringLiteral("PROCEDURE tst_objscript2.proc(int4)");
    // The REVOKE comes first because a later one would be out of place in a script meant to
    // rebuild the ACL from the defaults of a new routine.
    QTest::newRow("procedure") << "tst_objscript2" << "proc" << "PROCEDURE"
                               << QStringLiteral("SELECT 'tst_objscript2.proc(int)'::regprocedure::oid")
                               << QStringList{QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC").arg(p),
                                              QStringLiteral("GRANT EXECUTE ON %1 TO %2").arg(p, alice),
                                              QStringLiteral("GRANT EXECUTE ON %1 TO %2").arg(p, bob)};
    // A procedure's default privileges are a function's: EXECUTE to PUBLIC and the owner.
    const QString pp = QStringLiteral("PROCEDURE tst_objscript2.plainproc(text)");
    QTest::newRow("default privileges of a procedure")
        << "tst_objscript2" << "plainproc" << "PROCEDURE"
        << QStringLiteral("SELECT 'tst_objscript2.plainproc(text)'::regprocedure::oid")
        << QStringList{QStringLiteral("GRANT EXECUTE ON %1 TO public").arg(pp),
                       QStringLiteral("GRANT EXECUTE ON %1 TO %2").arg(pp, alice)};
    // This row and the next expect an empty list and no exception: a kind that has no grants and a
    // missing object both simply yield nothing.
    QTest::newRow("kind without grants") << "tst_objscript" << "x" << "TRIGGER" << QString() << QStringList();
    QTest::newRow("object that does not exist") << "tst_objscript" << "none" << "TABLE" << QString() << QStringList();
}

void TestObjectScript::grantTexts()
{
    QFETCH(QString, schema);
    QFETCH(QString, name);
    QFETCH(QString, objectClass);
    QFETCH(QString, oidSql);
    QFETCH(QStringList, statements);
    KX_REQUIRE_DB();
    Fixture fixture;
    // With 0 the schema is written even for objects of the window's default schema, which the
    // expected texts count on. It is set after the fixture is made, so that the old value comes
    // back.
    ScriptOption.Owner = 0;
    TfrmObject *form = fixture.logon();
    // The rows carry a query and not a number, because the oid is known only once the routine
    // exists and a session can ask for it.
    const QString oid = oidSql.isEmpty() ? QString() : scalar(form, oidSql);

    QStringList expected;
    // The semicolon is a line of its own, so each statement takes two entries in the list.
    for (const QString &s : std::as_const(statements))
        expected << s << QStringLiteral(";");
    const QStringList read = readGrants(form, schema, name, objectClass, oid);
    QCOMPARE(read, expected);

    // The same text in the output encoding, each line ended.
    AppOption.Encoding = 2;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // Encoding 2 is compared with UTF-8 below, and the bytes must begin with the first statement,
    // without a mark.
    WriteScriptLines(out, read, GetOptionEncoding());
    // An empty list must write no bytes at all; joining it and adding a line end would wrongly
    // expect a single blank line.
    QCOMPARE(out.data(), expected.isEmpty() ? QByteArray() : (expected.join(QStringLiteral("\r\n")) + "\r\n").toUtf8());
}

void TestObjectScript::grantsRunOnTheServer()
{
    KX_REQUIRE_DB();
    Fixture fixture;
    ScriptOption.Owner = 0;
    TfrmObject *form = fixture.logon();
    // The number passed to OutputGrant chooses how the names are read: with 1 they are the schema
    // and name of one object, with 2 the first is a role and the second a pattern for objects. For
    // a routine the names may be empty, since the oid identifies it.
    QStringList all;
    all << OutputGrant(*form, QStringLiteral("tst_objscript"), QStringLiteral("shared"), 1, QStringLiteral("TABLE"), {})
        << OutputGrant(*form, QStringLiteral("tst_objscript"), QStringLiteral("seq"), 1, QStringLiteral("SEQUENCE"), {})
        << OutputGrant(*form, QString(), QString(), 1, QStringLiteral("FUNCTION"),
                           scalar(form, QStringLiteral("SELECT 'tst_objscript.rowfn(int)'::regprocedure::oid")))
        << OutputGrant(*form, bob, QStringLiteral("%"), 2, QString(), {});
    // The lines that hold only a semicolon are taken out and put back by the join, which gives one
    // text of separate statements.
    all.removeAll(QStringLiteral(";"));
    // Keeps the test from passing on an empty script. The objects here give 10 statements for the
    // table, 6 for the sequence, 2 for the function and 7 for the role, 25 in all.
    QVERIFY(all.size() > 10);
    // Run as the superuser, because the objects belong to another role than the one logged on.
    kxtest::execAsSuper(all.join(QStringLiteral(";\n")));
}

// A routine or type is usable by PUBLIC when it is made. Its grant script
// run after the object is made anew gives PUBLIC and the grantee what they
// had on the original, no more: taken away where it was, kept where the ACL
// is the default or names PUBLIC.
void TestObjectScript::revokedPublicStaysRevokedWhenRunBack()
{
    KX_REQUIRE_DB();
    // The names here bring together spaces, both kinds of quotes, a reserved word and letters
    // outside ASCII, so a name left unquoted in a script breaks the statement.
    const QString schema = QStringLiteral("tst_os 権限 \"x\" 'q'");
    const QString type = QStringLiteral("型 \"t\" select");
    const QString shut = QStringLiteral("関数 \"閉\"");
    const QString plain = QStringLiteral("既定");
    const QString open = QStringLiteral("公開");
    const QString s = QuoteName(schema) + QLatin1Char('.');
    // Has the type as an argument, so a name that needs quotes also turns up inside the signature
    // of a GRANT.
    const QString shutSignature = s + QuoteName(shut) + QStringLiteral("(int, ") + s + QuoteName(type) + QLatin1Char(')');
    // Builds the schema anew each time, which gives the objects new oids and puts their privileges
    // back to the defaults. The type is made before the function that takes it as an argument.
    const auto make = [&] {
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1;"
                                           "CREATE TYPE %2 AS ENUM ('a');"
                                           "CREATE FUNCTION %3 RETURNS int AS 'SELECT 1' LANGUAGE sql;"
                                           "CREATE FUNCTION %4(text) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
                                           "CREATE FUNCTION %5(text) RETURNS int AS 'SELECT 1' LANGUAGE sql;")
                                .arg(QuoteName(schema), s + QuoteName(type), shutSignature, s + QuoteName(plain),
                                     s + QuoteName(open)));
    };
    // Made before the first build, so the schema goes even when a check ends the test early.
    // Locals are destroyed in reverse order, so the fixture declared further down is gone before
    // the schema is dropped.
    const auto dropAtEnd =
        qScopeGuard([&] { kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(QuoteName(schema))); });
    make();
    // Sets up the cases to tell apart: the type and one function closed to PUBLIC but open to the
    // role, and one function granted to the role while PUBLIC keeps its default. The fourth object
    // is left without an ACL.
    kxtest::execAsSuper(QStringLiteral("REVOKE ALL ON TYPE %1 FROM PUBLIC; GRANT USAGE ON TYPE %1 TO %4;"
                                       "REVOKE ALL ON FUNCTION %2 FROM PUBLIC; GRANT EXECUTE ON FUNCTION %2 TO %4;"
                                       "GRANT EXECUTE ON FUNCTION %3(text) TO %4;")
                            .arg(s + QuoteName(type), shutSignature, s + QuoteName(open), bob));

    Fixture fixture;
    ScriptOption.Owner = 0;
    TfrmObject *form = fixture.logon();
    // Each object: whether PUBLIC and bob (also through PUBLIC) may use it.
    const auto privileges = [&] {
        // Asks the server for the effective privileges and does not compare ACL texts, which may
        // differ while meaning the same. The restriction to typtype 'e' leaves out the array type
        // PostgreSQL makes along with the enum. The C collation fixes the order by character code,
        // whatever the locale of the database.
        return scalar(form,
                      QStringLiteral(
                          "SELECT string_agg(name || ' ' || pub || ' ' || bob, ', ' ORDER BY name COLLATE \"C\") FROM ("
                          " SELECT p.proname AS name, has_function_privilege('public', p.oid, 'EXECUTE') AS pub,"
                          "        has_function_privilege('%1', p.oid, 'EXECUTE') AS bob"
                          " FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = :S"
                          " UNION ALL"
                          " SELECT t.typname, has_type_privilege('public', t.oid, 'USAGE'),"
                          "        has_type_privilege('%1', t.oid, 'USAGE')"
                          " FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace"
                          " WHERE n.nspname = :S AND t.typtype = 'e') o")
                          .arg(bob),
                      {schema});
    };
    // Listed by character code, as the query sorts. For each name the first value is PUBLIC's and
    // the second the role's; false true means that the role's right does not come through PUBLIC.
    const QString expected = QStringLiteral("%1 true true, %2 false true, %3 true true, %4 false true")
                                 .arg(open, type, plain, shut);
    // Confirms the starting state, so that the same comparison at the end really speaks for the
    // scripts.
    QCOMPARE(privileges(), expected);

    const auto routine = [&](const QString &name) {
        // None of the functions in this schema shares its name with another, so schema and name
        // give exactly one oid.
        const QString oid = scalar(form,
                                   QStringLiteral("SELECT p.oid FROM pg_proc p JOIN pg_namespace n"
                                                  " ON n.oid = p.pronamespace WHERE n.nspname = :S AND p.proname = :N"),
                                   {schema, name});
        return readGrants(form, schema, name, QStringLiteral("FUNCTION"), oid);
    };
    // The scripts are read before the objects are made anew: the rebuild gives the functions new
    // oids, and the old privileges are gone with the old objects.
    const QStringList shutGrants = routine(shut);
    const QStringList typeGrants = readGrants(form, schema, type, QStringLiteral("TYPE"), QString());
    const QStringList plainGrants = routine(plain);
    const QStringList openGrants = routine(open);
    // The REVOKE comes first and names the object as the grants do.
    for (const auto &[grants, privilege] : {std::pair(shutGrants, QStringLiteral("EXECUTE")),
                                            std::pair(typeGrants, QStringLiteral("USAGE"))}) {
        const QString revoke = grants.value(0);
        QVERIFY2(revoke.startsWith(QLatin1String("REVOKE ALL ON ")) && revoke.endsWith(QLatin1String(" FROM PUBLIC")),
                 qPrintable(revoke));
        // Cuts the object out of the statement: 14 characters for "REVOKE ALL ON " at the front
        // and 12 for " FROM PUBLIC" at the end. What is left, keyword and signature included, must
        // come back unchanged in the GRANT.
        const QString object = revoke.mid(14).chopped(12);
        QCOMPARE(grants.value(1), QStringLiteral(";"));
        QVERIFY2(grants.value(2).startsWith(QStringLiteral("GRANT %1 ON %2 TO ").arg(privilege, object)),
                 qPrintable(grants.join(QLatin1Char('\n'))));
    }
    // One has the default privileges and the other names PUBLIC in its ACL. A REVOKE would do no
    // good in either case, as PUBLIC lost nothing.
    for (const QStringList &grants : {plainGrants, openGrants})
        QVERIFY2(!grants.join(QLatin1Char('\n')).contains(QLatin1String("REVOKE")), qPrintable(grants.join(QLatin1Char('\n'))));

    // Brings back the defaults, under which PUBLIC may use all four objects. Without the REVOKE
    // lines the comparison below would find true for PUBLIC on the two closed ones.
    make();
    // The lists already hold their semicolon lines, so line ends between the entries are enough to
    // make a script that runs.
    kxtest::execAsSuper((typeGrants + shutGrants + plainGrants + openGrants).join(QLatin1Char('\n')));
    QCOMPARE(privileges(), expected);
}

void TestObjectScript::grantsPerRole()
{
    KX_REQUIRE_DB();
    Fixture fixture;
    ScriptOption.Owner = 0;
    TfrmObject *form = fixture.logon();

    // Only the items naming the role, ordered by schema and name; the
    // procedure granted ON PROCEDURE.
    const QStringList expected{
        QStringLiteral("GRANT SELECT ON SEQUENCE tst_objscript.seq TO %1").arg(bob), QStringLiteral(";"),
        QStringLiteral("GRANT UPDATE ON SEQUENCE tst_objscript.seq TO %1").arg(bob), QStringLiteral(";"),
        QStringLiteral("GRANT USAGE ON SEQUENCE tst_objscript.seq TO %1").arg(bob), QStringLiteral(";"),
        QStringLiteral("GRANT SELECT ON TABLE tst_objscript.shared TO %1 WITH GRANT OPTION").arg(bob), QStringLiteral(";"),
        QStringLiteral("GRANT UPDATE ON TABLE tst_objscript.shared TO %1").arg(bob), QStringLiteral(";"),
        QStringLiteral("GRANT INSERT ON TABLE tst_objscript2.other TO %1").arg(bob), QStringLiteral(";"),
        QStringLiteral("GRANT EXECUTE ON PROCEDURE tst_objscript2.proc(int4) TO %1").arg(bob), QStringLiteral(";"),
    };
    // The names sort as seq and shared in the first schema, then other and proc in the second. The
    // list is compared whole, so an entry meant for the owner or for PUBLIC would show up as an
    // extra line.
    QCOMPARE(OutputGrant(*form, bob, QStringLiteral("%"), 2, QString(), {}), expected);

    // The owner's default privileges come first for what it owns.
    const QStringList own = OutputGrant(*form, alice, QStringLiteral("%"), 2, QString(), {});
    // The table has no ACL to read, so this line can only come from the default privileges of its
    // owner.
    QVERIFY(own.contains(QStringLiteral("GRANT TRUNCATE ON TABLE tst_objscript.plain TO %1").arg(alice)));
    // The owner also has routines whose default privileges include PUBLIC. A listing for one role
    // must leave that part out.
    QVERIFY(!own.join(QLatin1Char('\n')).contains(QStringLiteral("TO public")));

    // A tablespace without an ACL writes nothing.
    QCOMPARE(OutputGrant(*form, QStringLiteral("%"), QStringLiteral("pg_default"), 3, QString(), {}), QStringList());
}

void TestObjectScript::grantsPerRoleInOneOrder()
{
    KX_REQUIRE_DB();
    // A table and two overloads of a function share one schema and name. The
    // grants reach the catalog rows in reverse order, so the server reads the
    // later overload first and the table before both.
    const QString carol = QStringLiteral("tst_os_carol");
    // Used before the set-up for what an interrupted run left, and again at the end. The schema
    // goes first, since grants to the role would keep it from being dropped.
    const auto drop = [&] {
        kxtest::execAsSuper(
            QStringLiteral("DROP SCHEMA IF EXISTS tst_objscript_twin CASCADE; DROP ROLE IF EXISTS %1;").arg(carol));
    };
    drop();
    const auto dropAtEnd = qScopeGuard(drop);
    // The overload for int is made before the one for text and so is expected first, though the
    // grants are made the other way round. Both orders matter: with grants in the order of
    // creation, a listing without its own sort could pass by chance.
    kxtest::execAsSuper(QStringLiteral(
        "CREATE ROLE %1; CREATE SCHEMA tst_objscript_twin;"
        "CREATE TABLE tst_objscript_twin.twin (id int);"
        "CREATE FUNCTION tst_objscript_twin.twin(int) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
        "CREATE FUNCTION tst_objscript_twin.twin(text) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
        "GRANT EXECUTE ON FUNCTION tst_objscript_twin.twin(text) TO %1;"
        "GRANT EXECUTE ON FUNCTION tst_objscript_twin.twin(int) TO %1;"
        "GRANT SELECT ON tst_objscript_twin.twin TO %1;")
                            .arg(carol));

    Fixture fixture;
    ScriptOption.Owner = 0;
    TfrmObject *form = fixture.logon();
    // Ties of schema and name go by kind, then by the routine's oid (the
    // order the overloads were made in).
    const QStringList expected{
        QStringLiteral("GRANT EXECUTE ON FUNCTION tst_objscript_twin.twin(int4) TO %1").arg(carol), QStringLiteral(";"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION tst_objscript_twin.twin(text) TO %1").arg(carol), QStringLiteral(";"),
        QStringLiteral("GRANT SELECT ON TABLE tst_objscript_twin.twin TO %1").arg(carol), QStringLiteral(";"),
    };
    // FUNCTION sorts before TABLE, so both overloads come ahead of the table although the table
    // was made first.
    QCOMPARE(OutputGrant(*form, carol, QStringLiteral("%"), 2, QString(), {}), expected);
}

void TestObjectScript::qualificationFollowsTheOption()
{
    KX_REQUIRE_DB();
    Fixture fixture;
    TfrmObject *form = fixture.logon();
    // The cases below depend on this, as setting 1 treats the default schema differently from the
    // others.
    QCOMPARE(form->DefaultSchema(), QStringLiteral("tst_objscript"));
    // Only the first statement is needed: the owner's privileges lead and DELETE is the first of
    // them. value(0) gives an empty text when nothing was read.
    const auto first = [&](const QString &schema, const QString &name) {
        return OutputGrant(*form, schema, name, 1, QStringLiteral("TABLE"), {}).value(0);
    };
    // With 1 the schema is left out only where it is the window's default, so plain stands bare
    // while other keeps tst_objscript2.
    ScriptOption.Owner = 1;
    QCOMPARE(first(QStringLiteral("tst_objscript"), QStringLiteral("plain")),
             QStringLiteral("GRANT DELETE ON TABLE plain TO %1").arg(alice));
    QCOMPARE(first(QStringLiteral("tst_objscript2"), QStringLiteral("other")),
             QStringLiteral("GRANT DELETE ON TABLE tst_objscript2.other TO %1").arg(kxtest::dbParams().superUser));
    // With 2 the schema is left out everywhere, even where the bare name would not be found from
    // the default schema.
    ScriptOption.Owner = 2;
    QCOMPARE(first(QStringLiteral("tst_objscript2"), QStringLiteral("other")),
             QStringLiteral("GRANT DELETE ON TABLE other TO %1").arg(kxtest::dbParams().superUser));
}

void TestObjectScript::historyNumbering()
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/hist/");
    // Creates an empty file to take up a number. Opening does not make folders, so this works only
    // after SourceHistoryFileName has been asked once and has made the folder.
    const auto touch = [](const QString &name) { QFile f(name); QVERIFY(f.open(QIODevice::WriteOnly)); };
    const QString dir = folder + QStringLiteral("app/TABLE/");

    QCOMPARE(SourceHistoryFileName(folder, "app", "TABLE", "emp", false), dir + "emp.SQL");
    // Numbering starts at 00 even when no file is there yet; without numbering the plain name is
    // returned, as in the line above.
    QCOMPARE(SourceHistoryFileName(folder, "app", "TABLE", "emp", true), dir + "emp_00.SQL");
    touch(dir + "emp_01.SQL");
    // The lowest free number wins, not the one after the highest: with only 01 taken the answer is
    // still 00, and once 00 exists as well it is 02.
    QCOMPARE(SourceHistoryFileName(folder, "app", "TABLE", "emp", true), dir + "emp_00.SQL");
    touch(dir + "emp_00.SQL");
    QCOMPARE(SourceHistoryFileName(folder, "app", "TABLE", "emp", true), dir + "emp_02.SQL");
    // Fills the rest of the two-digit range, 02 to 99, so that the next free number needs a third
    // digit.
    for (int n = 2; n <= 99; ++n)
        touch(dir + QStringLiteral("emp_%1.SQL").arg(n, 2, 10, QLatin1Char('0')));
    // Two digits are the least width and not a limit: the number grows to 100 and counts on from
    // there.
    QCOMPARE(SourceHistoryFileName(folder, "app", "TABLE", "emp", true), dir + "emp_100.SQL");
    touch(dir + "emp_100.SQL");
    QCOMPARE(SourceHistoryFileName(folder, "app", "TABLE", "emp", true), dir + "emp_101.SQL");

    // Kinds without a schema lie directly in the history folder.
    QCOMPARE(SourceHistoryFileName(folder, QString(), "USER", "scott", false), folder + "USER/scott.SQL");
}

void TestObjectScript::historyConfinement()
{
    QTemporaryDir root;
    // Given without the closing slash that the numbering test uses; the expected paths have one
    // all the same.
    const QString folder = root.path() + QStringLiteral("/hist");
    // A table named ../x stays a file of the kind's folder.
    QCOMPARE(SourceHistoryFileName(folder, "s", "TABLE", "../x", false), folder + "/s/TABLE/x.SQL");
    // Neither kind of separator survives. The schema a/../.. becomes the single folder a...., and
    // of the name ..\..\y only y is left.
    QCOMPARE(SourceHistoryFileName(folder, "a/../..", "TABLE", "..\\..\\y", false), folder + "/a..../TABLE/y.SQL");
    // A schema or name with nothing usable left is refused. Going on with an empty part would put
    // the file into another folder or leave it without a name.
    QVERIFY_THROWS_EXCEPTION(Exception, SourceHistoryFileName(folder, "..", "TABLE", "x", false));
    QVERIFY_THROWS_EXCEPTION(Exception, SourceHistoryFileName(folder, "s", "TABLE", "..", false));
    QVERIFY_THROWS_EXCEPTION(Exception, SourceHistoryFileName(folder, "s", "TABLE", "/", false));
    QVERIFY(!QFileInfo::exists(root.path() + QStringLiteral("/x.SQL")));
}

void TestObjectScript::historyHeaderAndDialog()
{
    KX_REQUIRE_DB();
    Fixture fixture;
    TfrmObject *form = fixture.logon();
    QTemporaryDir root;
    // Returns a fixed text with the object's name in it, so the files can be compared exactly and
    // no real table has to exist.
    const auto registered =
        kxtest::RegisteredFor(RegisterScriptBuilder, otTable, [](IKxConnectionWindow &, const TkxScriptRequest &r) {
            return QStringList{QStringLiteral("CREATE TABLE %1 ();").arg(r.ObjectName)};
        });

    AppOption.SaveBeforeSrc = true;
    AppOption.SaveBeforeSrcHead = true;
    // Without numbering the file is simply called after the object, so its path can be given
    // below.
    AppOption.SaveBeforeSrcRenum = false;
    AppOption.SaveBeforeSrcDialog = false;
    AppOption.SaveBeforeSrcDir = root.path() + QStringLiteral("/");
    AppOption.Encoding = 2;
    saveSource(true, form, QStringLiteral("tst_objscript"), QStringLiteral("表"), otTable);
    const QByteArray bytes = readFile(root.path() + QStringLiteral("/tst_objscript/TABLE/表.SQL"));
    // The header comes first, as an SQL comment, so the saved file can still be run as a script.
    // Its variable part is not compared; the next check takes only its fixed ending and the script
    // after it.
    QVERIFY2(bytes.startsWith("-- "), bytes.constData());
    QVERIFY(bytes.contains(QStringLiteral(" 変更前ソース\r\nCREATE TABLE 表 ();\r\n").toUtf8()));
    // These three bytes are the UTF-8 byte-order mark.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));

    // The after copy follows its own options: off writes nothing.
    AppOption.SaveAfterSrc = false;
    // The options for the copy before a change are still on at this point, so a file here would
    // mean that the wrong set was read.
    saveSource(false, form, QStringLiteral("tst_objscript"), QStringLiteral("off"), otTable);
    QVERIFY(!QFileInfo::exists(root.path() + QStringLiteral("/tst_objscript/TABLE/off.SQL")));

    // Dialog cancelled: nothing written, the folder made all the same; the
    // dialog offers the computed path.
    AppOption.SaveAfterSrc = true;
    AppOption.SaveAfterSrcDialog = true;
    AppOption.SaveAfterSrcDir = root.path() + QStringLiteral("/after/");
    // The presenter has been given no answer yet. saveSource raises failures, so its plain return
    // also shows that cancelling is not treated as one.
    saveSource(false, form, QStringLiteral("tst_objscript"), QStringLiteral("emp"), otTable);
    QCOMPARE(fixture.presenter.files.size(), 1);
    QCOMPARE(fixture.presenter.files[0].title, QStringLiteral("変更後ソースの保存"));
    QCOMPARE(fixture.presenter.files[0].fileName, root.path() + QStringLiteral("/after/tst_objscript/TABLE/emp.SQL"));
    QVERIFY(QFileInfo(root.path() + QStringLiteral("/after/tst_objscript/TABLE")).isDir());
    QVERIFY(!QFileInfo::exists(fixture.presenter.files[0].fileName));
    // Prepares the answer for the next dialog. The chosen path lies outside the history folder and
    // is used as it is, in place of the computed one.
    fixture.presenter.answerFile(root.path() + QStringLiteral("/chosen.sql"));
    saveSource(false, form, QStringLiteral("tst_objscript"), QStringLiteral("emp"), otTable);
    // Compared as a whole: the script alone, with no header line before it.
    QCOMPARE(readFile(root.path() + QStringLiteral("/chosen.sql")), QByteArray("CREATE TABLE emp ();\r\n"));
}

void TestObjectScript::scriptNameTable()
{
    KX_REQUIRE_DB();
    Fixture fixture;
    TfrmObject *form = fixture.logon();
    QTemporaryDir root;
    // The text plays no part here, as only the names of the files are looked at.
    const auto registered = kxtest::RegisteredFor(RegisterScriptBuilder, otTable,
                                                  [](IKxConnectionWindow &, const TkxScriptRequest &) { return QStringList{"x"}; });
    AppOption.SaveBeforeSrc = true;
    AppOption.SaveBeforeSrcHead = false;
    AppOption.SaveBeforeSrcRenum = false;
    AppOption.SaveBeforeSrcDialog = false;
    AppOption.SaveBeforeSrcDir = root.path() + QStringLiteral("/");
    const QString db = kxtest::dbParams().database;

    // Each entry pairs a database with its name table. The first belongs to another database and
    // has to be passed over to reach the second.
    ScriptOption.NameTable = QStringList{QStringLiteral("other=x"), db + QStringLiteral("=tst_objscript.names")};
    // The name table has a row that maps emp to emp_master, so the file takes that name. The table
    // has no row for dept, which is therefore saved under its own name.
    saveSource(true, form, QStringLiteral("tst_objscript"), QStringLiteral("emp"), otTable);
    QVERIFY(QFileInfo::exists(root.path() + QStringLiteral("/tst_objscript/TABLE/emp_master.SQL")));
    saveSource(true, form, QStringLiteral("tst_objscript"), QStringLiteral("dept"), otTable);
    QVERIFY(QFileInfo::exists(root.path() + QStringLiteral("/tst_objscript/TABLE/dept.SQL")));

    // A typed table name is a name, never a statement.
    ScriptOption.NameTable = QStringList{db + QStringLiteral("=x;delete from tst_objscript.names")};
    // Quoting turns the typed text into identifiers, so the server looks for a relation that does
    // not exist and the save fails with its error.
    QVERIFY_THROWS_EXCEPTION(Exception,
                             saveSource(true, form, QStringLiteral("tst_objscript"), QStringLiteral("emp"), otTable));
    // The one row from the set-up is still there, so the delete inside the typed text was never
    // run.
    QCOMPARE(scalar(form, QStringLiteral("SELECT count(*) FROM tst_objscript.names")), QStringLiteral("1"));
}

void TestObjectScript::typedNamesAreQuotedPartByPart_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "names" << "names";
    QTest::newRow("qualified") << "app.names" << "app.names";
    QTest::newRow("upper case") << "App.Names" << "\"App\".\"Names\"";
    // A dot inside quotes does not split the name, and a part that is already quoted is not quoted
    // again.
    QTest::newRow("quoted part kept") << "\"My.Schema\".t" << "\"My.Schema\".t";
    QTest::newRow("statement without a dot") << "x;delete from t" << "\"x;delete from t\"";
    // The opening quote is never closed, so the text counts as plain and each of its quotes is
    // doubled inside new ones. The single quote becomes two and the pair becomes four.
    QTest::newRow("half-quoted") << "\"a\"\"b" << "\"\"\"a\"\"\"\"b\"";
    // One empty part makes the whole result empty, not just that part.
    QTest::newRow("empty part") << "a..b" << "";
}

void TestObjectScript::typedNamesAreQuotedPartByPart()
{
    QFETCH(QString, typed);
    QFETCH(QString, quoted);
    // Takes the place of the fixture, as no session is needed. It also fixes the option on which
    // the quoting of names depends.
    OptionScope options;
    QCOMPARE(QuoteTypedName(typed), quoted);
}

void TestObjectScript::fileDialogFilters()
{
    // The input alternates labels and patterns. A label that already shows its pattern is kept as
    // it is; the other gets its patterns added in brackets, with the semicolon between them turned
    // into a space.
    QCOMPARE(FileDialogFilters(QStringLiteral("SQLファイル(*.sql)|*.sql|すべて|*.txt;*.log")),
             (QStringList{QStringLiteral("SQLファイル(*.sql)"), QStringLiteral("すべて (*.txt *.log)")}));
}

// The windows opened by these tests are widgets, which need the full application object and not
// the one without a GUI.
QTEST_MAIN(TestObjectScript)
// A script file whose lock another writer holds is refused at once, with the
// reason, whether it would be replaced or added to, and is left as it was;
// once the lock is free it opens.
void TestObjectScript::scriptFileAnotherWritesIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.SQL"));
    {
        // The inner block closes the file before it is opened again, so its content is on the disk
        // when the lock is tried.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("the other's script");
    }
    // The lock lies beside the script under its name with .lock added. Holding it here takes the
    // part of the other writer, so the name has to match the one OpenScriptFile uses.
    QLockFile other(path + QStringLiteral(".lock"));
    QVERIFY(other.tryLock(0));
    for (const bool append : {false, true}) {
        // Caught by hand and not with the exception macro, because the message counts too: it has
        // to name the file and say that it is being written.
        try {
            OpenScriptFile(path, dir.path(), append);
            QFAIL("a file another writes was opened");
        } catch (const Exception &e) {
            QVERIFY2(e.message().contains(path) && e.message().contains(QStringLiteral("書き込み中")), e.what());
        }
    }
    // Opening for replacement cuts a file to nothing, so the unchanged content shows that the lock
    // is tried before the file is opened.
    QCOMPARE(readFile(path), QByteArray("the other's script"));
    other.unlock();
    // Uses the replacing mode that was refused before; only the lock has changed since then.
    const TkxScriptFile mine = OpenScriptFile(path, dir.path(), false);
    QVERIFY(mine.File->isOpen());
}

#include "tst_objectscript.moc"
