// Synonym statements built without a window: the CREATE and DROP texts as
// tables of cases with names that need quoting, and the target-kind query's
// local branches run on the test cluster (synonyms themselves need the server
// variant, so its branch and the synonym read are checked as text).
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/objectscript.h"
#include "core/objecttypes.h"
#include "objects/objectswindows.h"
#include "core/kxsession.h"
#include "core/quoting.h"
#include "objects/synonymstatements.h"
#include "support/kxtestsupport.h"

#include <QtTest>

namespace {

// Raw, unquoted name. The space, the embedded double quotes and the non-ASCII letters mean it
// works in SQL only when quoted, or when bound as a parameter value.
const QString Schema = QStringLiteral("tst_syn \"S\" 日本");

// Takes a raw name and quotes schema and object separately before joining them with a dot; quoting
// the joined text would make one identifier with a dot inside it.
QString qn(const QString &name)
{
    return QuoteRawName(Schema) + QLatin1Char('.') + QuoteRawName(name);
}

} // namespace

// Qt Test finds the private slots by name: initTestCase and cleanupTestCase run once around the
// whole run, and each slot ending in _data fills the table for the slot it is named after, which
// then runs once per row.
class TestSynonymStatements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void createTexts_data();
    void createTexts();
    void dropTexts_data();
    void dropTexts();
    void queryTexts();
    void targetKinds_data();
    void targetKinds();
    void noScriptOnAPlainServer();
};

void TestSynonymStatements::initTestCase()
{
    RegisterObjectsWindows();
    // A plain return, not QSKIP: skipping here would skip every test in the class, including the
    // text tests that need no cluster.
    if (!kxtest::haveDatabase())
        return;
    // The names are chosen for the rows of targetKinds: %1 is both a table and a function, %2 has
    // two overloads, and the others exist once each. The arguments are already quoted by qn, so
    // the template adds no quotes of its own.
    kxtest::makeScratchSchema(
        Schema, QStringLiteral("CREATE TABLE %1 (id int);"
                               "CREATE FUNCTION %1() RETURNS int AS 'SELECT 1' LANGUAGE sql;"
                               "CREATE FUNCTION %2(int) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
                               "CREATE FUNCTION %2(text) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
                               "CREATE PROCEDURE %3() AS 'SELECT 1' LANGUAGE sql;"
                               "CREATE VIEW %4 AS SELECT 1 AS x;"
                               "CREATE SEQUENCE %5;"
                               "CREATE TYPE %6 AS (a int);")
                    .arg(qn(QStringLiteral("select")), qn(QStringLiteral("Over load")), qn(QStringLiteral("a\"b")),
                         qn(QStringLiteral("ビュー")), qn(QStringLiteral("Seq")), qn(QStringLiteral("Pair"))));
}

void TestSynonymStatements::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
}

void TestSynonymStatements::createTexts_data()
{
    // The two prefixes are finished SQL, quoted where needed and ending in a dot, and go into the
    // text verbatim. Name, target and link are raw and get quoted by the statement builder.
    QTest::addColumn<bool>("isPublic");
    QTest::addColumn<QString>("schemaPrefix");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("targetPrefix");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected");
    QTest::newRow("private, mixed case") << false << "\"My Schema\"." << "Syn" << "\"Tgt\"." << "Tab"
                                         << "" << "CREATE SYNONYM \"My Schema\".\"Syn\"\r\n FOR \"Tgt\".\"Tab\"";
    // The raw name a"b comes out as "a""b", while the prefix s. stays unquoted. The link follows
    // the target after an @, in quotes of its own.
    QTest::newRow("private over a link") << false << "s." << "a\"b" << "" << "select" << "Far Link"
                                         << "CREATE SYNONYM s.\"a\"\"b\"\r\n FOR \"select\"@\"Far Link\"";
    // A public synonym belongs to no schema, so the prefix passed here must not show up in the
    // result; the target's prefix still does.
    QTest::newRow("public") << true << "\"ignored\"." << "同義語" << "t." << "x y" << ""
                            << "CREATE PUBLIC SYNONYM \"同義語\"\r\n FOR t.\"x y\"";
    QTest::newRow("public over a link") << true << "" << "select" << "" << "Tab" << "lnk"
                                        << "CREATE PUBLIC SYNONYM \"select\"\r\n FOR \"Tab\"@\"lnk\"";
    // Script output under the default option: the target in the synonym's own
    // schema gets no prefix, nor does the synonym.
    QTest::newRow("script in own schema") << false << "" << "syn" << "" << "tab" << ""
                                          << "CREATE SYNONYM \"syn\"\r\n FOR \"tab\"";
}

void TestSynonymStatements::createTexts()
{
    QFETCH(bool, isPublic);
    QFETCH(QString, schemaPrefix);
    QFETCH(QString, name);
    QFETCH(QString, targetPrefix);
    QFETCH(QString, target);
    QFETCH(QString, link);
    QFETCH(QString, expected);
    TkxSynonymDefinition def;
    // For private rows this is always s, even where the expected text says "My Schema", so the
    // rows also prove that the prefix argument decides the output.
    def.Schema = isPublic ? QStringLiteral("public") : QStringLiteral("s");
    def.Name = name;
    def.Public = isPublic;
    def.TargetName = target;
    def.Link = link;
    // The list holds the whole statement as one element, with its CR LF inside, and the terminator
    // as a second element.
    QCOMPARE(SynonymCreateStatement(def, schemaPrefix, targetPrefix), QStringList({expected, QStringLiteral(";")}));
}

void TestSynonymStatements::dropTexts_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("private") << "My Schema" << "a\"b" << "DROP SYNONYM \"My Schema\".\"a\"\"b\"";
    QTest::newRow("private, reserved word") << "s" << "select" << "DROP SYNONYM \"s\".\"select\"";
    QTest::newRow("public") << "public" << "同義語" << "DROP PUBLIC SYNONYM \"同義語\"";
    // The match on public is exact and case-sensitive: a schema named Public is an ordinary one
    // and keeps its quoted prefix.
    QTest::newRow("schema Public is not public") << "Public" << "x" << "DROP SYNONYM \"Public\".\"x\"";
}

void TestSynonymStatements::dropTexts()
{
    QFETCH(QString, schema);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(SynonymDropText(schema, name), expected);
    QCOMPARE(SynonymDropStatement(schema, name), QStringList({expected, QStringLiteral(";")}));
}

void TestSynonymStatements::queryTexts()
{
    QCOMPARE(SynonymReadSQL(),
             QStringLiteral("SELECT Syn.synobjschema, Syn.synobjname, Syn.synlink FROM pg_catalog.pg_synonym AS Syn "
                            "LEFT JOIN pg_namespace AS Nms ON  Syn.synnamespace =  Nms.oid "
                            "WHERE Nms.nspname = :AOWNER AND Syn.synname = :ANAME"));
    const QStringList lines = SynonymKindSelects(150000, true);
    // Guards the loop below, which indexes kinds with the same i: a different count ends the test
    // here.
    QCOMPARE(lines.size(), 7);
    const QStringList kinds = {"TABLE", "VIEW", "SEQUENCE", "PROCEDURE", "FUNCTION", "TYPE", "SYNONYM"};
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(lines[i].startsWith(QStringLiteral("SELECT '%1' AS \"OBJECT_TYPE\", ").arg(kinds[i])),
                 qPrintable(lines[i]));
        // Each select carries its own trailing UNION except the last, so the lines can simply be
        // joined into one query.
        QCOMPARE(lines[i].endsWith(QLatin1String(":TBLNAME UNION ")), i < 6);
        // Only the function line follows the variant's flag.
        QCOMPARE(lines[i].contains(QLatin1String("protype")), kinds[i] == QLatin1String("FUNCTION"));
    }
    QVERIFY(lines[6].contains(QLatin1String("FROM pg_synonym")));
    QVERIFY(lines[6].endsWith(QLatin1String("WHERE Nms.nspname = :SCHEMA AND Syn.synname = :TBLNAME ")));
    QVERIFY(!SynonymKindSQL(150000, false).contains(QLatin1String("protype")));
}

void TestSynonymStatements::targetKinds_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QString>("kindText");
    // The table also has a row type in the catalog, yet no TYPE is expected, so the type select
    // has to leave such row types out.
    QTest::newRow("table and function") << "select" << QStringList{"TABLE", "FUNCTION"} << "(複数の参照先があります)";
    // UNION drops equal rows, so both overloads come back only because something besides the kind,
    // such as the oid, differs. Two targets of the same kind still count as several.
    QTest::newRow("overloads") << "Over load" << QStringList{"FUNCTION", "FUNCTION"} << "(複数の参照先があります)";
    QTest::newRow("procedure") << "a\"b" << QStringList{"PROCEDURE"} << "PROCEDURE";
    QTest::newRow("view") << "ビュー" << QStringList{"VIEW"} << "VIEW";
    QTest::newRow("sequence") << "Seq" << QStringList{"SEQUENCE"} << "SEQUENCE";
    QTest::newRow("composite type") << "Pair" << QStringList{"TYPE"} << "TYPE";
    // Only Seq exists; the lower-case spelling must find nothing, which gives an empty list and an
    // empty text.
    QTest::newRow("gone") << "seq" << QStringList{} << "";
}

void TestSynonymStatements::targetKinds()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    QFETCH(QString, target);
    QFETCH(QStringList, kinds);
    QFETCH(QString, kindText);
    TfrmObject *conn = kxtest::logon();
    QVERIFY(conn);
    TkxSession &session = conn->Session();
    // The synonym line reads a catalog this server does not have; the others
    // run as the variant's window sends them, but for the flag.
    QStringList lines = SynonymKindSelects(session.DBVer(), false).mid(0, 6);
    // With the seventh select cut off, the sixth would end in a dangling UNION, a syntax error.
    lines.last().chop(QStringLiteral("UNION ").size());
    const QList<TkxSynonymTarget> targets = ReadSynonymTargets(session, lines.join(QLatin1Char('\n')), Schema, target);
    // The union gives its rows in no set order.
    QStringList found;
    for (const TkxSynonymTarget &t : targets) {
        found << t.Kind;
        // toLongLong gives 0 for text that is not a number, so this rejects an empty or malformed
        // oid too.
        QVERIFY(t.Oid.toLongLong() > 0);
    }
    found.sort();
    // The expected list is sorted as well, since its rows are not written alphabetically: TABLE,
    // FUNCTION becomes FUNCTION, TABLE.
    kinds.sort();
    QCOMPARE(found, kinds);
    QCOMPARE(SynonymKindText(targets), kindText);
    conn->close();
}

// A server without synonyms is not asked for one.
void TestSynonymStatements::noScriptOnAPlainServer()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    TfrmObject *conn = kxtest::logon();
    QVERIFY(conn);
    // A precondition: against a server that does have synonyms the test fails here, as the empty
    // script below would prove nothing.
    QVERIFY(!conn->Session().IsAdvancedServer());
    TkxScriptRequest request;
    request.ObjectType = otSynonym;
    request.Schema = Schema;
    // This name exists in the schema as a table and a function, so neither may be scripted in
    // place of the synonym.
    request.ObjectName = QStringLiteral("select");
    QStringList lines;
    try {
        lines = BuildObjectScript(*conn, request);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    QVERIFY(lines.isEmpty());
    conn->close();
}

QTEST_MAIN(TestSynonymStatements)
#include "tst_synonymstatements.moc"
