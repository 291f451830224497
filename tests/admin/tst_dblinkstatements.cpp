// Database-link statements built without a window: the CREATE and DROP texts
// and the password rules as tables of cases with names that need quoting,
// and the link and list reads on the test cluster against a stand-in for the
// server variant's link catalog (a table of that name in the test schema).
#include "browser/definitionwindowtest.h"

#include "admin/dblinkstatements.h"
#include "browser/frmobject.h"
#include "core/kxsession.h"
#include "core/quoting.h"
#include "platform/db/kxquery.h"
#include "support/kxtestsupport.h"
#include "support/linkcatalog.h"
#include "support/sessionsql.h"

#include <QtTest>

// Checks the texts built for database links and the reading of links from a catalog table. The
// metatype declaration lets a link kind be a column of the test tables, which Qt Test feeds row by
// row to the method named like the _data method. The text tests need no server. The two reading
// tests depend on the rows that initTestCase stores in the scratch schema, log on with that schema
// by themselves and are skipped where there is no test cluster.
Q_DECLARE_METATYPE(TDbLinkKind)

namespace {

// A blank, double quotes and Japanese letters in the schema name make any statement that names it
// unquoted fail.
const QString Schema = QStringLiteral("tst_dblink \"S\" 日本");
// These two are the sample connection texts of the kinds. They must equal, character for
// character, what DbLinkUsingForKind writes and recognises, or the placeholder rows below fail.
const QString Libpq = QStringLiteral("host=ホスト名 port=ポート dbname=データベース名");
const QString Oci = QStringLiteral("//ホスト名:ポート/データベース名");

} // namespace

// Qt Test calls initTestCase once before the first test and cleanupTestCase once after the last;
// the other slots run in the order they are declared.
class TestDbLinkStatements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void createTexts_data();
    void createTexts();
    void dropTexts_data();
    void dropTexts();
    void sourcePassword_data();
    void sourcePassword();
    void usingForKind_data();
    void usingForKind();
    void testStatements();
    void readsPublicAndPrivateApart();
    void listsOneKind();
};

void TestDbLinkStatements::initTestCase()
{
    // Returning is enough here: the text tests still run, and the reading tests ask for the
    // cluster again and skip themselves.
    if (!kxtest::haveDatabase())
        return;
    // Two links of one owner and name, public and private, of different kinds;
    // links of the same names of another owner, stored before the public link
    // and after the first owner's, so that the list's order is not the
    // stored one.
    const QString other = kxtest::dbParams().superUser;
    // A row holds the number, name, public flag, kind, remote user, connection text and, if it is
    // not the test user, the owner. Kind 1 is libpq and 0 is OCI. The numbers are unique, so the
    // expected lists below can tell links of the same name apart.
    kxtest::makeScratchSchema(
        Schema, kxtest::StandInLinkCatalogSQL(
                    Schema, {{8998, QStringLiteral("Far a\"b"), false, 1, QStringLiteral("o"), QStringLiteral("host=h0"), other},
                             {9001, QStringLiteral("Far a\"b"), true, 1, QStringLiteral("Remote 利用者"),
                              QStringLiteral("host=h1 dbname=d")},
                             {9002, QStringLiteral("Far a\"b"), false, 0, QStringLiteral("scott"),
                              QStringLiteral("//h2:1521/orcl")},
                             {9003, QStringLiteral("select"), false, 1, QStringLiteral("u"), QStringLiteral("host=h3")},
                             {9004, QStringLiteral("select"), false, 1, QStringLiteral("o"), QStringLiteral("host=h4"), other}}));
}

void TestDbLinkStatements::cleanupTestCase()
{
    // This also runs when initTestCase returned early and made no schema.
    kxtest::dropScratchSchema(Schema);
}

// The expected statement is a list: the head, the user with the password, the connection text, and
// the semicolon as an element of its own. The second element contains a line break, CR LF, so
// elements are not the same as lines.
void TestDbLinkStatements::createTexts_data()
{
    QTest::addColumn<bool>("isPublic");
    QTest::addColumn<TDbLinkKind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("usingText");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("expected");
    // The remote user is quoted as an identifier and the password as a literal, so pa'ss becomes
    // 'pa''ss'. The kind is written directly before the connection literal, without a blank.
    QTest::newRow("private libpq") << false << TDbLinkKind::ptLibpq << "Far Link" << "Remote 利用者" << "host=h dbname=d"
                                   << "pa'ss"
                                   << QStringList{"CREATE DATABASE LINK \"Far Link\"",
                                                  "CONNECT TO \"Remote 利用者\"\r\nIDENTIFIED BY 'pa''ss'",
                                                  "USING LIBPQ'host=h dbname=d'", ";"};
    // The mask goes through the same path as a real password and comes out as a literal of eight
    // asterisks. The apostrophe in the connection text is doubled like one in a password.
    QTest::newRow("public oci, masked") << true << TDbLinkKind::ptOci << "a\"b" << "select" << "//h:1521/o'rcl"
                                        << DbLinkPasswordMask()
                                        << QStringList{"CREATE PUBLIC DATABASE LINK \"a\"\"b\"",
                                                       "CONNECT TO \"select\"\r\nIDENTIFIED BY '********'",
                                                       "USING OCI'//h:1521/o''rcl'", ";"};
    // The placeholder is ten blanks and is written as they are; sourcePassword below expects this
    // very literal to count as no password.
    QTest::newRow("script placeholder") << false << TDbLinkKind::ptLibpq << "リンク" << "u" << "host=h"
                                        << DbLinkPasswordPlaceholder()
                                        << QStringList{"CREATE DATABASE LINK \"リンク\"",
                                                       "CONNECT TO \"u\"\r\nIDENTIFIED BY '          '",
                                                       "USING LIBPQ'host=h'", ";"};
    // A user of blanks counts as none and takes the whole CONNECT TO element with it, including
    // the password x that was passed. A blank connection text likewise drops USING, leaving only
    // the head and the semicolon.
    QTest::newRow("blank user and connection text") << false << TDbLinkKind::ptOci << "l" << " " << "  " << "x"
                                                    << QStringList{"CREATE DATABASE LINK \"l\"", ";"};
}

void TestDbLinkStatements::createTexts()
{
    QFETCH(bool, isPublic);
    QFETCH(TDbLinkKind, kind);
    QFETCH(QString, name);
    QFETCH(QString, user);
    QFETCH(QString, usingText);
    QFETCH(QString, password);
    QFETCH(QStringList, expected);
    TkxDbLinkDefinition def;
    // The owner is filled in although no expected text contains it: the statement does not name
    // the owner.
    def.Owner = QStringLiteral("Owner");
    def.Name = name;
    def.Public = isPublic;
    def.Kind = kind;
    def.User = user;
    // The password in the definition differs from the argument on purpose. Only the argument may
    // reach the statement, so that a caller can pass the mask or the placeholder instead.
    def.Password = QStringLiteral("never written");
    def.Using = usingText;
    QCOMPARE(DbLinkCreateStatement(def, password), expected);
}

void TestDbLinkStatements::dropTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isPublic");
    QTest::addColumn<QString>("expected");
    QTest::newRow("private") << "Far a\"b" << false << "DROP DATABASE LINK \"Far a\"\"b\"";
    // The name is quoted although it is plain lower case, and PUBLIC has to be given for a public
    // link, since a private one may have the same name.
    QTest::newRow("public") << "select" << true << "DROP PUBLIC DATABASE LINK \"select\"";
}

void TestDbLinkStatements::dropTexts()
{
    QFETCH(QString, name);
    QFETCH(bool, isPublic);
    QFETCH(QString, expected);
    QCOMPARE(DbLinkDropText(name, isPublic), expected);
    // The statement form is the same text with the semicolon as a separate element, as in the
    // CREATE statement.
    QCOMPARE(DbLinkDropStatement(name, isPublic), QStringList({expected, QStringLiteral(";")}));
}

// The answer is true only where IDENTIFIED BY is present and no usable password follows it.
void TestDbLinkStatements::sourcePassword_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("lacks");
    QTest::newRow("typed") << QStringList{"CREATE DATABASE LINK l", "CONNECT TO u", "IDENTIFIED BY 'secret'"} << false;
    // Blanks after the keyword are not a password, and neither is the end of the source.
    QTest::newRow("nothing after it") << QStringList{"CONNECT TO u", "IDENTIFIED BY   "} << true;
    QTest::newRow("empty literal") << QStringList{"CONNECT TO u", " IDENTIFIED BY ''"} << true;
    // The loaded source holds the placeholder: compiling it unchanged would
    // set a password of ten blanks.
    QTest::newRow("placeholder") << QStringList{"IDENTIFIED BY '          '"} << true;
    // Only the exact ten blanks are the placeholder. A single blank in quotes is taken as typed
    // and accepted.
    QTest::newRow("blank password typed in quotes") << QStringList{"IDENTIFIED BY ' '"} << false;
    // Without the clause there is no password to miss, so a link without a user is not held back.
    QTest::newRow("no IDENTIFIED BY") << QStringList{"CREATE DATABASE LINK l", "USING LIBPQ'host=h'"} << false;
}

void TestDbLinkStatements::sourcePassword()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, lacks);
    QCOMPARE(DbLinkSourceLacksPassword(lines), lacks);
}

// Changing the kind replaces the connection text only if it is empty or the sample of the other
// kind. Anything typed is kept, even if it has the form of the kind being left.
void TestDbLinkStatements::usingForKind_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<TDbLinkKind>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty to libpq") << "" << TDbLinkKind::ptLibpq << Libpq;
    QTest::newRow("libpq placeholder to oci") << Libpq << TDbLinkKind::ptOci << Oci;
    QTest::newRow("oci placeholder to libpq") << Oci << TDbLinkKind::ptLibpq << Libpq;
    QTest::newRow("typed text stays") << "host=mine" << TDbLinkKind::ptOci << "host=mine";
    QTest::newRow("own placeholder stays") << Oci << TDbLinkKind::ptOci << Oci;
}

void TestDbLinkStatements::usingForKind()
{
    QFETCH(QString, current);
    QFETCH(TDbLinkKind, kind);
    QFETCH(QString, expected);
    QCOMPARE(DbLinkUsingForKind(current, kind), expected);
}

// The name follows the @ as a quoted identifier. The OCI form reads dual; the libpq form reads a
// catalog view with a condition that is false for each row, so it brings back no data.
void TestDbLinkStatements::testStatements()
{
    QCOMPARE(DbLinkTestSQL(TDbLinkKind::ptOci, QStringLiteral("a\"b")), QStringLiteral("SELECT * FROM dual@\"a\"\"b\""));
    QCOMPARE(DbLinkTestSQL(TDbLinkKind::ptLibpq, QStringLiteral("Far")),
             QStringLiteral("SELECT * FROM pg_tables@\"Far\" WHERE 0 = 1"));
}

void TestDbLinkStatements::readsPublicAndPrivateApart()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    TfrmObject *conn = kxtest::logon(Schema);
    QVERIFY(conn);
    const QString owner = kxtest::dbParams().user;
    const QString name = QStringLiteral("Far a\"b");
    TkxDbLinkDefinition def;
    // Owner and name fit both link 9001 and link 9002, so the public flag alone selects the row.
    // The other owner's link 8998 must not be found either.
    QVERIFY(ReadDbLink(conn->Session(), owner, name, true, def));
    QVERIFY(def.Public);
    QCOMPARE(def.Kind, TDbLinkKind::ptLibpq);
    QCOMPARE(def.User, QStringLiteral("Remote 利用者"));
    QCOMPARE(def.Using, QStringLiteral("host=h1 dbname=d"));
    // The reader puts the placeholder where the password belongs, so a source made from this
    // definition is recognised as lacking one.
    QCOMPARE(def.Password, DbLinkPasswordPlaceholder());
    // The same definition is passed again, so the private link has to overwrite the values left by
    // the public one.
    QVERIFY(ReadDbLink(conn->Session(), owner, name, false, def));
    QVERIFY(!def.Public);
    QCOMPARE(def.Kind, TDbLinkKind::ptOci);
    QCOMPARE(def.User, QStringLiteral("scott"));
    QVERIFY(!ReadDbLink(conn->Session(), QStringLiteral("nobody"), name, false, def));
    // Links named select exist, but only private ones. A public request must return false and not
    // fall back to them.
    QVERIFY(!ReadDbLink(conn->Session(), owner, QStringLiteral("select"), true, def));
    conn->close();
}

void TestDbLinkStatements::listsOneKind()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    TfrmObject *conn = kxtest::logon(Schema);
    QVERIFY(conn);
    // Turns the list into one text per row by joining its first seven columns: name, owner, public
    // flag, remote user, connection text, number and kind. Comparing whole lists checks the order
    // and the absence of other rows at once.
    const auto rows = [&](TDbLinkKind kind) {
        QStringList found;
        std::unique_ptr<TkxQuery> query = kxtest::openSQL(conn->Session(), DbLinkListSQL(kind));
        for (; !query->Eof(); query->Next()) {
            QStringList cells;
            for (int i = 0; i < 7; ++i)
                cells << query->Fields(i).AsString();
            found << cells.join(QLatin1Char('|'));
        }
        query->Close();
        return found;
    };
    const QString owner = kxtest::dbParams().user;
    // Link 9002 is the only one of kind 0; the four libpq links must not appear.
    QCOMPARE(rows(TDbLinkKind::ptOci), QStringList{"Far a\"b|" + owner + "|False|scott|//h2:1521/orcl|9002|0"});
    // By name, the public link before the private ones, those by owner.
    const QString other = kxtest::dbParams().superUser;
    // Which owner sorts first depends on the user names of the test cluster, so the two rows are
    // swapped when the other owner's name is the smaller one.
    QStringList selects{"select|" + owner + "|False|u|host=h3|9003|1", "select|" + other + "|False|o|host=h4|9004|1"};
    if (other < owner)
        selects.swapItemsAt(0, 1);
    // Link 9001 comes before 8998 although its number is higher, because public goes before
    // private within the name Far a"b. Both come before the select rows, which sort by owner
    // alone.
    QCOMPARE(rows(TDbLinkKind::ptLibpq), QStringList({"Far a\"b|" + owner + "|True|Remote 利用者|host=h1 dbname=d|9001|1",
                                                       "Far a\"b|" + other + "|False|o|host=h0|8998|1"})
                                             + selects);
    conn->close();
}

QTEST_MAIN(TestDbLinkStatements)
#include "tst_dblinkstatements.moc"
