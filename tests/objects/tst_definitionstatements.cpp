// Sequence, stored-program and aggregate statements built without a window:
// the texts as tables of cases, and on the test cluster with names that need
// quoting the objects read, scripted and re-created to the same catalog rows.
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/objectscript.h"
#include "core/catalogquery.h"
#include "core/encodings.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "frames/definitionrun.h"
#include "objects/aggregatestatements.h"
#include "objects/keptobject.h"
#include "objects/objectswindows.h"
#include "objects/sequencestatements.h"
#include "objects/sourcetext.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "support/kxtestsupport.h"
#include "support/runasuser.h"
#include "support/savedoptions.h"
#include "support/sessionsql.h"
#include "support/tplatprobe.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Blanks, capitals, double quotes and Japanese letters in the names make a statement fail as soon
// as one part is left unquoted.
const QString Schema = QStringLiteral("tst_def \"S\" 日本");
const QString Reader = QStringLiteral("tst_def Reader");

// Schema and name are quoted separately and the dot stays outside; quoting the joined text would
// make one long identifier of it.
QString qn(const QString &name)
{
    return QuoteRawName(Schema) + QLatin1Char('.') + QuoteRawName(name);
}

// A sequence as the catalogs hold it, position and owning column included.
QString sequenceRow(const QString &name)
{
    // Everything is joined into one string so that a single comparison before and after covers it.
    // concat_ws skips NULLs, so a sequence without grants or comment still gives a row. A
    // dependency of type 'a' is what OWNED BY leaves behind, and the last value is NULL until the
    // sequence has been used.
    return kxtest::superScalar(
        QStringLiteral("SELECT concat_ws(' | ', S.seqtypid::regtype, S.seqstart, S.seqincrement, S.seqmax, S.seqmin,"
                       " S.seqcache, S.seqcycle, C.relacl::text, pg_get_userbyid(C.relowner),"
                       " obj_description(C.oid, 'pg_class'), pg_sequence_last_value(C.oid),"
                       " (SELECT T.relname || '.' || A.attname FROM pg_depend D JOIN pg_class T ON T.oid = D.refobjid"
                       "  JOIN pg_attribute A ON A.attrelid = T.oid AND A.attnum = D.refobjsubid"
                       "  WHERE D.classid = 'pg_class'::regclass AND D.objid = C.oid AND D.deptype = 'a'))"
                       " FROM pg_sequence S JOIN pg_class C ON C.oid = S.seqrelid"
                       " JOIN pg_namespace N ON N.oid = C.relnamespace WHERE N.nspname = %1 AND C.relname = %2")
            .arg(QuoteLiteral(Schema), QuoteLiteral(name)));
}

// An aggregate as the catalogs hold it, with its privileges and comment.
QString aggregateRow(const QString &name)
{
    // Leaves out the aggregate's own oid, which changes when it is dropped and created again. The
    // lookup is by schema and name without arguments, so a test aggregate must not share its name
    // with another routine of the schema.
    return kxtest::superScalar(
        QStringLiteral("SELECT concat_ws(' | ', pg_get_function_arguments(P.oid), A.aggkind, A.aggnumdirectargs,"
                       " A.aggtransfn, A.aggfinalfn, A.aggcombinefn, A.aggmtransfn, A.aggminvtransfn,"
                       " A.aggfinalextra, A.aggfinalmodify, A.aggsortop, A.aggtranstype::regtype, A.agginitval,"
                       " A.aggminitval, P.proparallel, P.proacl::text, obj_description(P.oid, 'pg_proc'),"
                       " pg_get_userbyid(P.proowner))"
                       " FROM pg_aggregate A JOIN pg_proc P ON P.oid = A.aggfnoid"
                       " JOIN pg_namespace N ON N.oid = P.pronamespace WHERE N.nspname = %1 AND P.proname = %2")
            .arg(QuoteLiteral(Schema), QuoteLiteral(name)));
}

qint64 routineOid(const QString &name)
{
    // No argument types are compared, so the name must be unique among the routines of the scratch
    // schema. A result that is no number becomes 0.
    return kxtest::superScalar(QStringLiteral("SELECT P.oid FROM pg_proc P JOIN pg_namespace N ON N.oid = P.pronamespace"
                                              " WHERE N.nspname = %1 AND P.proname = %2")
                                   .arg(QuoteLiteral(Schema), QuoteLiteral(name)))
        .toLongLong();
}

// Puts values[n - 1] for each %n of the setup in one pass, so a name that
// holds a marker-like sequence is never filled in again.
QString fillMarkers(const QString &setup, const QStringList &values)
{
    QString out;
    for (qsizetype i = 0; i < setup.size(); ++i) {
        // Takes a single digit, so %12 is marker 1 followed by a 2. At the end of the text, or
        // before something that is no digit, n is -1 and the percent sign is copied as it stands.
        const int n = i + 1 < setup.size() ? setup[i + 1].digitValue() : -1;
        // A marker beyond the list stays in the text: with one value A, "%1 %2" becomes "A %2".
        if (setup[i] == QLatin1Char('%') && n >= 1 && n <= values.size()) {
            out += values[n - 1];
            // Steps over the digit; the loop's own increment then moves on to the character after
            // it.
            ++i;
        } else {
            out += setup[i];
        }
    }
    return out;
}

// Runs a statement list in one transaction on the window's connection.
void runInTransaction(TfrmObject *conn, const QStringList &lines)
{
    // When a statement throws, EndTransaction is not reached and the transaction stays open, so a
    // caller that expects a failure has to roll back itself.
    TkxConnection &connection = *conn->Session().Connection();
    connection.StartTransaction();
    kxtest::executeSQL(conn->Session(), lines, false);
    kxtest::EndTransaction(connection, true);
}

// An empty list means the type could not be read, so callers must check for it before comparing
// two scripts. The -1 stands where functions pass their oid; the type is found by schema and name.
QStringList typeScript(TfrmObject *conn, const QString &name)
{
    QStringList lines;
    TkxSourceInfo info;
    if (!ReadSourceText(conn->Session(), otType, Schema, name, -1, true, QuoteRawName(Schema) + QLatin1Char('.'), lines,
                        info))
        return {};
    return lines;
}

} // namespace

// Cases without KX_REQUIRE_DB compare statement texts alone. The round trips share one pattern:
// create an object, note its state, read its definition through the window's session, drop and
// create it in one transaction, then compare the state again. They share the scratch schema, its
// table and functions and the Reader role from initTestCase, so a new case must pick object names
// not used elsewhere.
class TestDefinitionStatements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sequenceLimitBoxes_data();
    void sequenceLimitBoxes();
    void sequenceAlter_data();
    void sequenceAlter();
    void sequenceRecreation_data();
    void sequenceRecreation();
    void newSequenceStartsAtItsStart();
    void sequenceScriptEncodings();

    void functionScriptRewritesOnlyTheCreateLine_data();
    void functionScriptRewritesOnlyTheCreateLine();
    void functionSourceIsTheServersText();
    void splitKeepsBodies_data();
    void splitKeepsBodies();
    void signatures_data();
    void signatures();
    void dropTexts_data();
    void dropTexts();
    void packageHeaders_data();
    void packageHeaders();
    void headerRenames_data();
    void headerRenames();
    void typesRoundTrip_data();
    void typesRoundTrip();
    void baseAndShellTypeTexts();

    void aggregateRecompile_data();
    void aggregateRecompile();
    void hypotheticalAggregateRoundTrip();
};

void TestDefinitionStatements::initTestCase()
{
    // Registration comes before the database check, so it also takes place when only the text
    // cases can run.
    RegisterObjectsWindows();
    if (!kxtest::haveDatabase())
        return;
    const QString user = QuoteRawName(kxtest::dbParams().user);
    // Sets up what later cases refer to by name. "Tab le" is partitioned and provides the column
    // that owns a sequence. "osf" is the final function of the ordered-set aggregate: it takes the
    // text[] state, the two direct integers and the extra text argument that FINALFUNC_EXTRA adds.
    // "Step" is a transition function with an int8 state and an int input.
    kxtest::makeScratchSchema(
        Schema,
        QStringLiteral(
            "CREATE TABLE %1 (id int, c int) PARTITION BY RANGE (id);"
            "CREATE FUNCTION %2(text[], int, int, text) RETURNS text AS 'SELECT 1::text' LANGUAGE sql;"
            "CREATE FUNCTION %3(int8, int) RETURNS int8 AS 'SELECT $1 + $2' LANGUAGE sql IMMUTABLE;")
            .arg(qn(QStringLiteral("Tab le")), qn(QStringLiteral("osf")), qn(QStringLiteral("Step"))),
        QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 NOLOGIN;").arg(QuoteRawName(Reader)));
    Q_UNUSED(user);
}

void TestDefinitionStatements::cleanupTestCase()
{
    // Roles belong to the whole cluster and not to a schema, so dropping the schema would leave
    // this one behind.
    kxtest::dropScratchSchema(Schema, QStringLiteral("DROP ROLE IF EXISTS %1;").arg(QuoteRawName(Reader)));
}

void TestDefinitionStatements::sequenceLimitBoxes_data()
{
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QString>("inc");
    QTest::addColumn<bool>("noMin");
    QTest::addColumn<bool>("noMax");
    // These are PostgreSQL's own defaults for an ascending bigint sequence, so both limits count
    // as not given.
    QTest::newRow("ascending bigint") << "1" << "9223372036854775807" << "1" << true << true;
    // 2147483647 is the limit of integer, not of bigint, so the maximum counts as chosen while the
    // minimum of 1 is still the default.
    QTest::newRow("ascending integer") << "1" << "2147483647" << "1" << true << false;
    // A negative increment mirrors the defaults: the maximum is -1 and the minimum is the lowest
    // bigint. The sign of the increment thus decides which limits are compared.
    QTest::newRow("descending bigint") << "-9223372036854775808" << "-1" << "-1" << true << true;
    // The limits are those of the first row, but with an increment of 4294967296, 2 to the 32nd
    // power, both boxes are expected to be off.
    QTest::newRow("increment beyond 32 bits") << "1" << "9223372036854775807" << "4294967296" << false << false;
}

void TestDefinitionStatements::sequenceLimitBoxes()
{
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(QString, inc);
    // QTEST compares with the named column of the current row, which is why the expected flags are
    // not fetched above.
    QTEST(SequenceNoMin(min, inc), "noMin");
    QTEST(SequenceNoMax(max, inc), "noMax");
}

void TestDefinitionStatements::sequenceAlter_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("clauses");
    // An emptied field is written as CACHE 1, PostgreSQL's default, because leaving the clause out
    // of an ALTER would keep the old cache.
    QTest::newRow("cache emptied") << "cache" << "" << QStringList{"CACHE 1"};
    // Clearing the box without changing the number is no change to the sequence, so no clause may
    // come out.
    QTest::newRow("NoMaxValue unchecked, maximum untouched") << "nomax" << "" << QStringList();
    QTest::newRow("owner column chosen") << "owner" << "c"
                                         << QStringList{"OWNED BY " + qn("Tab le") + "." + QuoteRawName("c")};
    // The blank after CYCLE belongs to the expected text; the lists are compared exactly.
    QTest::newRow("cycle") << "cycle" << "" << QStringList{"CYCLE "};
}

void TestDefinitionStatements::sequenceAlter()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QStringList, clauses);
    TkxSequenceDefinition loaded;
    loaded.Schema = Schema;
    loaded.Name = QStringLiteral("Seq \"q\"");
    // The edited definition starts as a copy and differs only in what the row sets, so a clause
    // for another field would show up as an extra line.
    TkxSequenceDefinition edited = loaded;
    if (field == QLatin1String("cache"))
        edited.Cache = value;
    else if (field == QLatin1String("nomax"))
        edited.NoMax = false;
    else if (field == QLatin1String("cycle"))
        edited.Cycle = true;
    else {
        // An owner needs all three fields: the box cleared and both table and column given.
        edited.NoOwner = false;
        edited.Table = QStringLiteral("Tab le");
        edited.Column = value;
    }
    // Without clauses the whole statement must be empty, with neither the ALTER SEQUENCE line nor
    // the closing semicolon left over.
    const QStringList expected = clauses.isEmpty()
                                     ? QStringList()
                                     : QStringList{"ALTER SEQUENCE " + qn(loaded.Name)} + clauses + QStringList{";"};
    QCOMPARE(SequenceAlterStatement(loaded, edited), expected);
}

void TestDefinitionStatements::sequenceRecreation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("dropFails");
    // The value a new session draws after the re-creation. In the first row the first nextval
    // reserves 3, 5, 7, 9 and 11 and the second takes 5 from that cache, so the stored position is
    // 11 and the next value 13.
    QTest::addColumn<QString>("next");
    // Used: position, grant never shown on a page, owner, comment, AS integer
    // and the owning column of a partitioned table all come back. With a
    // cache of 5 the position written is the last of the values handed out,
    // so any new session goes on after it.
    QTest::newRow("used") << "Seq \"q\" select"
                          << "CREATE SEQUENCE %1 AS integer START 3 INCREMENT 2 MAXVALUE 1000 CACHE 5"
                             " OWNED BY %2.c; SELECT nextval('%3'); SELECT nextval('%3');"
                             "GRANT SELECT ON SEQUENCE %1 TO %4; GRANT USAGE ON SEQUENCE %1 TO %4 WITH GRANT OPTION;"
                             "COMMENT ON SEQUENCE %1 IS 'it''s';"
                          << false << "13";
    // The start itself must come back as the first value; a position written as already used would
    // give 8.
    QTest::newRow("never used keeps its start") << "Never" << "CREATE SEQUENCE %1 START 7;" << false << "7";
    // The default of the other table depends on the sequence, so a plain DROP is refused. The
    // sequence has to survive untouched, and its first value is still 1.
    QTest::newRow("column default refuses the drop")
        << "Dflt" << "CREATE SEQUENCE %1; CREATE TABLE %5 (v int DEFAULT nextval('%3'));" << true << "1";
    // The name contains text that looks like the markers of the setup. With the position at 40 the
    // next value is 41, which shows that the setval reached the right sequence.
    QTest::newRow("name holding markers keeps its position")
        << "Seq %2 %1" << "CREATE SEQUENCE %1 START 4; SELECT setval('%3', 40);" << false << "41";
}

void TestDefinitionStatements::sequenceRecreation()
{
    KX_REQUIRE_DB();
    QFETCH(QString, name);
    QFETCH(QString, setup);
    QFETCH(bool, dropFails);
    QFETCH(QString, next);
    // The third value is the qualified name with single quotes doubled, because %3 stands inside a
    // string literal in the setups, while %1 stands there as an identifier.
    kxtest::runAsUser(fillMarkers(setup, {qn(name), qn(QStringLiteral("Tab le")), QString(qn(name)).replace("'", "''"),
                                          QuoteRawName(Reader), qn(QStringLiteral("Uses dflt"))}));
    const QString before = sequenceRow(name);
    QVERIFY(!before.isEmpty());

    TfrmObject *conn = kxtest::logon();
    TkxSequenceDefinition def;
    // The definition and the kept properties are both read before the drop, which would take
    // grants, comment and position with it.
    QVERIFY(ReadSequence(conn->Session(), Schema, name, def));
    TkxKeptObject keep;
    QVERIFY(ReadKeptSequence(conn->Session(), Schema, name, keep));
    const QStringList sql =
        SequenceRecreateStatements(def, SequenceCreateStatement(def, QuoteRawName(Schema) + QLatin1Char('.'), true),
                                   keep);
    if (dropFails) {
        QVERIFY_THROWS_EXCEPTION(std::exception, runInTransaction(conn, sql));
        // The exception left the transaction open on this connection, so it is ended here before
        // the state is compared.
        conn->Session().Connection()->Rollback();
    } else {
        runInTransaction(conn, sql);
    }
    // Must come before the nextval below, which moves the position that is part of this row.
    QCOMPARE(sequenceRow(name), before);
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT nextval(%1)").arg(QuoteLiteral(qn(name)))), next);
    conn->close();
}

void TestDefinitionStatements::newSequenceStartsAtItsStart()
{
    KX_REQUIRE_DB();
    TfrmObject *conn = kxtest::logon();
    TkxSequenceDefinition def;
    def.Schema = Schema;
    def.Name = QStringLiteral("New 5");
    // Given for a sequence that does not exist yet, this number is the start and not a value
    // already handed out, so the first nextval gives 5 and not 6.
    def.LastNo = QStringLiteral("5");
    runInTransaction(conn, SequenceCreateStatement(def, QuoteRawName(Schema) + QLatin1Char('.'), false));
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT nextval(%1)").arg(QuoteLiteral(qn(def.Name)))),
             QStringLiteral("5"));
    conn->close();
}

void TestDefinitionStatements::sequenceScriptEncodings()
{
    KX_REQUIRE_DB();
    // A name outside ASCII makes a wrong encoding visible in both outputs.
    kxtest::runAsUser(QStringLiteral("CREATE SEQUENCE %1").arg(qn(QStringLiteral("順序"))));
    TfrmObject *conn = kxtest::logon();
    // ScriptOption is shared by the whole process, so this object is created before the next
    // statement changes it.
    const kxtest::SavedOptions saved;
    ScriptOption.Owner = 0;
    QBuffer memory;
    memory.open(QIODevice::WriteOnly);
    OutputScript(*conn, otSequence, Schema, QStringLiteral("順序"), memory);
    // The buffer receives UTF-16. fromUtf16 counts code units of two bytes, hence half the size in
    // bytes.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(memory.data().constData()),
                                            memory.data().size() / 2);
    QVERIFY(text.startsWith(QStringLiteral("CREATE SEQUENCE ") + qn(QStringLiteral("順序")) + QStringLiteral("\r\n")));

    QTemporaryFile file;
    QVERIFY(file.open());
    // The same call with a file as its target writes UTF-8, so the kind of device decides the
    // encoding.
    OutputScript(*conn, otSequence, Schema, QStringLiteral("順序"), file);
    // The text is read back through a second QFile, which would miss whatever is still held in the
    // write buffer of the first.
    file.flush();
    QFile read(file.fileName());
    QVERIFY(read.open(QIODevice::ReadOnly));
    const QByteArray bytes = read.readAll();
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.contains(QStringLiteral("順序").toUtf8()));
    conn->close();
}

void TestDefinitionStatements::functionScriptRewritesOnlyTheCreateLine_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("createLine");
    // An empty prefix drops the schema from the header line; the row below writes it again in
    // quotes.
    QTest::newRow("plain schema left out")
        << "public" << "" << "CREATE OR REPLACE FUNCTION calc_total(a integer)";
    QTest::newRow("quoted schema written again")
        << "My S" << "\"My S\"." << "CREATE OR REPLACE FUNCTION \"My S\".calc_total(a integer)";
}

void TestDefinitionStatements::functionScriptRewritesOnlyTheCreateLine()
{
    QFETCH(QString, schema);
    QFETCH(QString, prefix);
    QFETCH(QString, createLine);
    const QString qualified = schema == QLatin1String("public") ? schema : QuoteName(schema);
    // The body calls calc_total_log in the same schema, a name that begins with the function's
    // own. A replacement across the whole text would therefore damage the body as well.
    const QString definition = "CREATE OR REPLACE FUNCTION " + qualified
                               + ".calc_total(a integer)\n RETURNS integer\n LANGUAGE sql\nAS $function$SELECT "
                               + qualified + ".calc_total_log(a)$function$\n";
    const QStringList lines = FunctionSourceLines(definition, schema, true, prefix);
    QCOMPARE(lines.first(), createLine);
    // The body keeps its schema although the header lost or rewrote its own, and the newline that
    // ends the definition adds no blank line.
    QCOMPARE(lines.last(), "AS $function$SELECT " + qualified + ".calc_total_log(a)$function$");
    // With false as the third argument the header stays as the server wrote it, whatever the
    // prefix.
    QCOMPARE(FunctionSourceLines(definition, schema, false, prefix).first(),
             "CREATE OR REPLACE FUNCTION " + qualified + ".calc_total(a integer)");
}

void TestDefinitionStatements::functionSourceIsTheServersText()
{
    KX_REQUIRE_DB();
    // The semicolon after RETURN 1 stands on a line of its own, just as the line that separates
    // statements does.
    kxtest::runAsUser(QStringLiteral("CREATE FUNCTION %1(\"A b\" int) RETURNS int LANGUAGE plpgsql AS $$\n"
                                     "BEGIN\n  RETURN 1\n;\nEND $$")
                          .arg(qn(QStringLiteral("Fn select"))));
    TfrmObject *conn = kxtest::logon();
    const qint64 oid = routineOid(QStringLiteral("Fn select"));
    QStringList lines;
    TkxSourceInfo info;
    QVERIFY(ReadSourceText(conn->Session(), otFunction, Schema, QStringLiteral("Fn select"), oid, false, QString(),
                           lines, info));
    QVERIFY(info.PlPgSql);
    QString server = kxtest::superScalar(QStringLiteral("SELECT pg_get_functiondef(%1)").arg(oid));
    // pg_get_functiondef ends with a newline, which would add an empty last element to the split
    // below.
    if (server.endsWith(QLatin1Char('\n')))
        server.chop(1);
    QCOMPARE(lines, server.split(QLatin1Char('\n')) + QStringList{";"});
    // The body's own ";" line does not cut it: it compiles whole.
    const QStringList statements = SplitCompileStatements(lines);
    QCOMPARE(statements.size(), 1);
    kxtest::executeSQL(conn->Session(), statements.first());
    // The statement replaces the function in place. A drop followed by a create would have given
    // it a new oid.
    QCOMPARE(routineOid(QStringLiteral("Fn select")), oid);
    conn->close();
}

void TestDefinitionStatements::splitKeepsBodies_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("count");
    // A line that holds just a semicolon ends a statement; in the next three rows the first such
    // line lies inside a quoted body, a literal or a comment and must not.
    QTest::newRow("two statements") << QStringList{"SELECT 1", ";", "SELECT 2", ";"} << 2;
    QTest::newRow("dollar body") << QStringList{"DO $b$", ";", "$b$", ";"} << 1;
    QTest::newRow("literal") << QStringList{"SELECT '", ";", "'", ";"} << 1;
    QTest::newRow("block comment") << QStringList{"/*", ";", "*/ SELECT 1", ";"} << 1;
    // The last statement has no closing semicolon and still counts, while the two blank ones do
    // not.
    QTest::newRow("blank statements left out") << QStringList{";", "  ", ";", "SELECT 1"} << 1;
}

void TestDefinitionStatements::splitKeepsBodies()
{
    QFETCH(QStringList, lines);
    // The cast is needed because size() gives a qsizetype, whereas the column was declared as int
    // and QTEST wants the same type.
    QTEST(int(SplitCompileStatements(lines).size()), "count");
}

void TestDefinitionStatements::signatures_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("signature");
    // The header line is reduced to name and arguments, in capitals and without blanks, and is
    // followed by one blank. Later lines are put in capitals but keep their own blanks, which
    // gives the two blanks before RETURNS. The line that starts with AS ends the signature.
    QTest::newRow("server header") << QStringList{"CREATE OR REPLACE FUNCTION s.f(a integer)", " RETURNS integer",
                                                  " LANGUAGE sql", "AS $f$SELECT 1$f$"}
                                   << "S.F(AINTEGER)  RETURNS INTEGER LANGUAGE SQL";
    // Double blanks, a tab, small letters and a missing OR REPLACE make no difference: the name
    // and argument part equals that of the row above.
    QTest::newRow("blanks and case of the header line") << QStringList{"create  function S.F( a\tinteger )", "as $$"}
                                                        << "S.F(AINTEGER) ";
    // Here AS closes the header line itself, so the signature stops there and no blank is added.
    QTest::newRow("header ends with AS") << QStringList{"CREATE FUNCTION f() RETURNS int AS", "$$ $$"}
                                         << "F()RETURNSINT";
    // Text without a CREATE line for the given kind yields an empty signature.
    QTest::newRow("no header") << QStringList{"SELECT 1"} << "";
}

void TestDefinitionStatements::signatures()
{
    QFETCH(QStringList, lines);
    QTEST(SourceSignature(lines, QStringLiteral("FUNCTION")), "signature");
}

void TestDefinitionStatements::dropTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("cascade");
    QTest::addColumn<QString>("text");
    const QString t = "\"S x\".\"N\"";
    // 100000 is PostgreSQL 10, which has no CREATE PROCEDURE of its own; the text then carries no
    // argument list. Cascade is requested in this row and left out too.
    QTest::newRow("procedure before 11") << int(otProcedure) << 100000 << true << "DROP PROCEDURE " + t;
    // From 11 on the argument types are written, followed by a blank. The cascade request still
    // has no effect on a procedure.
    QTest::newRow("procedure") << int(otProcedure) << 150000 << true << "DROP PROCEDURE " + t + "(int4) ";
    // The two blanks are the one after the argument list and the one before CASCADE, so this text
    // is the procedure form with the word appended.
    QTest::newRow("function cascade") << int(otFunction) << 150000 << true
                                      << "DROP FUNCTION " + t + "(int4)  CASCADE";
    // A package gets neither the argument types nor CASCADE, though both are passed in.
    QTest::newRow("package ignores cascade") << int(otPackage) << 150000 << true << "DROP PACKAGE " + t;
    QTest::newRow("type") << int(otType) << 150000 << false << "DROP TYPE " + t;
}

void TestDefinitionStatements::dropTexts()
{
    QFETCH(int, kind);
    QFETCH(int, version);
    QFETCH(bool, cascade);
    QTEST(SourceDropStatement(kind, QStringLiteral("S x"), QStringLiteral("N"), QStringLiteral("int4"), cascade, version),
          "text");
}

void TestDefinitionStatements::packageHeaders_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("firstLine");
    // Only the words up to the name are rewritten; the declaration that shares the line with IS
    // has to survive.
    QTest::newRow("declarations after IS kept")
        << "CREATE OR REPLACE PACKAGE pk IS x int;\nEND;"
        << "CREATE OR REPLACE PACKAGE \"S\"." + QuoteRawName("pk") + " IS x int;";
    // Small letters, a missing OR REPLACE and AS instead of IS all end in the same standard
    // header.
    QTest::newRow("AS") << "create package pk as\nEND;"
                        << "CREATE OR REPLACE PACKAGE \"S\"." + QuoteRawName("pk") + " IS";
}

void TestDefinitionStatements::packageHeaders()
{
    QFETCH(QString, head);
    const QStringList lines = PackageSourceLines(head, QStringLiteral("CREATE PACKAGE BODY pk IS\nEND;"),
                                                 QStringLiteral("pk"), QStringLiteral("\"S\"."));
    QTEST(lines.first(), "firstLine");
    // The body was given without OR REPLACE and without a schema, and gets both just like the
    // package itself.
    QVERIFY(lines.contains("CREATE OR REPLACE PACKAGE BODY \"S\"." + QuoteRawName("pk") + " IS"));
    QCOMPARE(lines.at(lines.indexOf(QStringLiteral(";")) + 1), QString());
}

void TestDefinitionStatements::headerRenames_data()
{
    QTest::addColumn<bool>("schemaField");
    QTest::addColumn<QString>("oldValue");
    QTest::addColumn<QString>("newValue");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    const QString as = QuoteRawName(QStringLiteral("A s")) + ".";
    const QString pk = QuoteRawName(QStringLiteral("Pk"));
    QTest::newRow("schema") << true << "A s" << "B s" << as + pk << QuoteRawName("B s") + "." + pk;
    // While the name is still empty the header ends with the dot after the schema, so the first
    // name has to be added behind it.
    QTest::newRow("first name") << false << "" << "Pk" << as << as + pk;
    QTest::newRow("name again") << false << "Pk" << "Pk 2" << as + pk << as + QuoteRawName("Pk 2");
    // Equal old and new values must leave the lines as they are.
    QTest::newRow("unchanged") << true << "A s" << "A s" << as + pk << as + pk;
}

void TestDefinitionStatements::headerRenames()
{
    QFETCH(bool, schemaField);
    QFETCH(QString, oldValue);
    QFETCH(QString, newValue);
    QFETCH(QString, before);
    QFETCH(QString, after);
    // Both parts of a package follow.
    QStringList lines{"CREATE PACKAGE " + before, "IS", "END ;", "", "CREATE PACKAGE BODY " + before, "IS", "END ;"};
    const QString schema = QStringLiteral("A s");
    QString from, to;
    // The arguments go in pairs, old and new schema, then old and new name. The field that is not
    // being edited passes the same value twice.
    HeaderRenameTexts(schemaField, schemaField ? oldValue : schema, schemaField ? newValue : schema,
                      schemaField ? QStringLiteral("Pk") : oldValue, schemaField ? QStringLiteral("Pk") : newValue,
                      from, to);
    // An empty search text means there is nothing to rename, so the lines are left alone.
    if (!from.isEmpty())
        RenameSourceHeader(lines, from, to, true);
    QCOMPARE(lines.at(0), "CREATE PACKAGE " + after);
    QCOMPARE(lines.at(4), "CREATE PACKAGE BODY " + after);
}

void TestDefinitionStatements::typesRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("create");
    // Combines what the script must carry for a column: a quoted name, a reserved word as name, a
    // collation, a name of 35 characters and a type with precision and scale.
    QTest::newRow("composite") << "Comp \"x\""
                               << "CREATE TYPE %1 AS (\"A b\" int, \"select\" text COLLATE \"C\", "
                                  "a_name_of_thirty_or_more_characters numeric(10,2))";
    // The label holds a single quote, which must be doubled again in the script.
    QTest::newRow("enum") << "Mood" << "CREATE TYPE %1 AS ENUM ('it''s', 'ok')";
    QTest::newRow("range") << "Rng" << "CREATE TYPE %1 AS RANGE (SUBTYPE = float8, SUBTYPE_DIFF = float8mi)";
}

void TestDefinitionStatements::typesRoundTrip()
{
    KX_REQUIRE_DB();
    QFETCH(QString, name);
    QFETCH(QString, create);
    kxtest::runAsUser(create.arg(qn(name)));
    TfrmObject *conn = kxtest::logon();
    const QStringList script = typeScript(conn, name);
    QVERIFY(!script.isEmpty());
    // Drop and script run in one transaction, so a script that fails does not leave the schema
    // without the type.
    runInTransaction(conn, QStringList{"DROP TYPE " + qn(name), ";"} + script);
    // Reading the new type must give the very script it was made from; an equal text stands in for
    // a comparison of catalog rows.
    QCOMPARE(typeScript(conn, name), script);
    conn->close();
}

void TestDefinitionStatements::baseAndShellTypeTexts()
{
    KX_REQUIRE_DB();
    // Run as superuser because PostgreSQL lets nobody else create base types. The order is fixed:
    // the bare CREATE TYPE makes a shell that the input and output functions can name, and the
    // full definition needs those functions. The second type is left as a shell.
    kxtest::execAsSuper(
        QStringLiteral("CREATE TYPE %1; CREATE FUNCTION %2(cstring) RETURNS %1 AS 'textin' LANGUAGE internal STRICT;"
                       "CREATE FUNCTION %3(%1) RETURNS cstring AS 'textout' LANGUAGE internal STRICT;"
                       "CREATE TYPE %1 (INPUT = %2, OUTPUT = %3, LIKE = text, DEFAULT = 'it''s', DELIMITER = ';');")
            .arg(qn(QStringLiteral("Base")), qn(QStringLiteral("b in")), qn(QStringLiteral("b out")))
        + QStringLiteral("CREATE TYPE %1;").arg(qn(QStringLiteral("Shell"))));
    TfrmObject *conn = kxtest::logon();
    // LIKE = text is not repeated; the script spells out the length, alignment and storage taken
    // from it, along with defaults such as category U. The parentheses around the list keep its
    // commas from splitting the macro's arguments.
    QCOMPARE(typeScript(conn, QStringLiteral("Base")),
             (QStringList{"CREATE TYPE " + qn("Base"), "(", "    INPUT = " + qn("b in"), "  , OUTPUT = " + qn("b out"),
                          "  , INTERNALLENGTH = VARIABLE", "  , ALIGNMENT = int4", "  , STORAGE = extended",
                          "  , CATEGORY = 'U'", "  , PREFERRED = FALSE", "  , DEFAULT = 'it''s'",
                          "  , DELIMITER = ';'", "  , COLLATABLE = FALSE", ")", ";"}));
    // A shell type is its CREATE line alone.
    QCOMPARE(typeScript(conn, QStringLiteral("Shell")), (QStringList{"CREATE TYPE " + qn("Shell"), ";"}));
    conn->close();
}

void TestDefinitionStatements::aggregateRecompile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("create");
    // The two integers are direct arguments and the text is the sorted one, so the script has to
    // put ORDER BY back at the right place.
    QTest::newRow("ordered-set") << "Os \"x\""
                                 << "CREATE AGGREGATE %1(int, int ORDER BY text) (SFUNC = array_append, STYPE = text[],"
                                    " FINALFUNC = %2, FINALFUNC_EXTRA)";
    // Taking EXECUTE away from PUBLIC matters here: a newly created aggregate has that right by
    // default, so restoring only the grant to Reader would not bring back the same privileges.
    QTest::newRow("combine, parallel, grants, comment")
        << "Sum select"
        << "CREATE AGGREGATE %1(int) (SFUNC = %3, STYPE = int8, COMBINEFUNC = int8pl, PARALLEL = SAFE,"
           " INITCOND = '0'); REVOKE ALL ON FUNCTION %1(int) FROM PUBLIC;"
           " GRANT EXECUTE ON FUNCTION %1(int) TO %4; COMMENT ON AGGREGATE %1(int) IS 'it''s'";
    // The star form has no arguments at all, so the list must come back as a star.
    QTest::newRow("no arguments") << "Cnt" << "CREATE AGGREGATE %1(*) (SFUNC = int8inc, STYPE = int8, INITCOND = '0')";
}

void TestDefinitionStatements::aggregateRecompile()
{
    KX_REQUIRE_DB();
    QFETCH(QString, name);
    QFETCH(QString, create);
    // A replace simply passes over markers that a row does not use, and these rows use different
    // ones.
    kxtest::runAsUser(QString(create)
                          .replace(QLatin1String("%1"), qn(name))
                          .replace(QLatin1String("%2"), qn(QStringLiteral("osf")))
                          .replace(QLatin1String("%3"), qn(QStringLiteral("Step")))
                          .replace(QLatin1String("%4"), QuoteRawName(Reader)));
    const QString before = aggregateRow(name);
    QVERIFY(!before.isEmpty());
    TfrmObject *conn = kxtest::logon();
    TkxAggregateDefinition def;
    // The first read goes by oid, so the identity arguments can be left empty.
    QVERIFY(ReadAggregate(conn->Session(), routineOid(name), Schema, name, QString(), def));
    TkxKeptObject keep;
    QVERIFY(ReadKeptRoutine(conn->Session(), def.OID, keep));
    const QString identity = AggregateIdentity(def.Arguments, conn->DefaultSchema());
    const QStringList create1 = AggregateCreateStatement(def, QuoteRawName(Schema) + QLatin1Char('.'));
    // The order matters: the old aggregate must be gone before the name is free, and privileges
    // and comment can be set only once the new one exists. The drop text has no semicolon of its
    // own, so one is added as a separate line.
    runInTransaction(conn, QStringList{AggregateDropStatement(Schema, name, identity, false), ";"} + create1
                               + AggregateKeepStatements(def, identity, keep));
    QCOMPARE(aggregateRow(name), before);
    // A lost oid is found again by schema, name and identity arguments.
    TkxAggregateDefinition again;
    // def.OID still belongs to the dropped aggregate, as the new one received another, so this
    // read can succeed only through the names.
    QVERIFY(ReadAggregate(conn->Session(), def.OID, Schema, name, def.IdentityArguments, again));
    QCOMPARE(AggregateCreateStatement(again, QuoteRawName(Schema) + QLatin1Char('.')), create1);
    conn->close();
}

void TestDefinitionStatements::hypotheticalAggregateRoundTrip()
{
    KX_REQUIRE_DB();
    // Only a superuser may give an aggregate an internal state.
    const QString name = QStringLiteral("Rank \"h\"");
    kxtest::execAsSuper(QStringLiteral("CREATE AGGREGATE %1(VARIADIC \"any\" ORDER BY VARIADIC \"any\")"
                                       " (SFUNC = ordered_set_transition_multi, STYPE = internal,"
                                       " FINALFUNC = rank_final, FINALFUNC_EXTRA, HYPOTHETICAL)")
                            .arg(qn(name)));
    const QString before = aggregateRow(name);
    TfrmObject *conn = kxtest::logon();
    TkxAggregateDefinition def;
    QVERIFY(ReadAggregate(conn->Session(), routineOid(name), Schema, name, QString(), def));
    const QStringList create = AggregateCreateStatement(def, QuoteRawName(Schema) + QLatin1Char('.'));
    // "any" is a reserved word and must stay quoted. Both the direct and the sorted part appear
    // although they are the same variadic argument.
    QCOMPARE(create.first(), "CREATE AGGREGATE " + qn(name) + "(VARIADIC \"any\" ORDER BY VARIADIC \"any\")");
    QVERIFY(create.contains(QStringLiteral(", HYPOTHETICAL")));
    // The aggregate has no moving-aggregate functions, so the script must not mention them.
    QVERIFY(!create.join(QString()).contains(QLatin1String("MSFUNC")));
    const QString identity = AggregateIdentity(def.Arguments, conn->DefaultSchema());
    QCOMPARE(identity, "VARIADIC " + QuoteRawName(QStringLiteral("any")) + " ORDER BY VARIADIC "
                           + QuoteRawName(QStringLiteral("any")));
    // Goes through the superuser and not runInTransaction, because the window's user may not
    // create this aggregate. BEGIN and COMMIT give the same all-or-nothing effect, and the lines
    // are joined with newlines because each is only a piece of a statement.
    kxtest::execAsSuper(QStringLiteral("BEGIN;\n")
                        + (QStringList{AggregateDropStatement(Schema, name, identity, false), ";"} + create)
                              .join(QLatin1Char('\n'))
                        + QStringLiteral("\nCOMMIT;"));
    QCOMPARE(aggregateRow(name), before);
    conn->close();
}

// Provides the application object that the connection windows need; the moc file is included after
// the class it was generated from.
QTEST_MAIN(TestDefinitionStatements)
#include "tst_definitionstatements.moc"
