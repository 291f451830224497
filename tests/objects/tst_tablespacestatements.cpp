// Tablespace statements without a window: the texts as tables of cases, and
// on the test cluster a tablespace with a hostile name in a temporary folder
// created, read back, changed, its stored relations listed with their sizes.
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "objects/frmtbs.h"
#include "objects/tablespacestatements.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "support/kxtestsupport.h"
#include "support/sessionsql.h"
#include "support/windowscalar.h"
#include "support/tplatprobe.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>


// Compares the SQL that the tablespace functions build from a definition, a move or a stored
// object with fixed texts, then sends such SQL to a server and reads the result back. The
// data-driven tests need no connection; the metatypes declared here let their structs travel
// through QFETCH. The round trip builds a definition, runs its statements through runAll, loads it
// again with ReadTablespace and uses the loaded copy as the base of the next change. It relies on
// the roles and the folder prepared in initTestCase.
Q_DECLARE_METATYPE(TkxTablespaceDefinition)
Q_DECLARE_METATYPE(TkxTablespaceMove)

namespace {

const QString Space = QStringLiteral("tst_tbs Mixed \"q\" 表");
const QString Group = QStringLiteral("tst_tbs select");  // owns the tablespace: a group role
const QString Grantee = QStringLiteral("tst_tbs G r");
// The dot belongs to the name: unquoted, it would be read as schema a.b split in two parts.
const QString Schema = QStringLiteral("tst_tbs a.b");

// Runs a compile's list as the window does: CREATE and DROP TABLESPACE alone,
// the rest in one transaction.
void runAll(TkxSession &session, const QStringList &lines)
{
    QStringList rest;
    QString current;
    for (const QString &line : lines) {
        // A line holding just a semicolon ends a statement. {"CREATE TABLESPACE \"t\"", "
        // LOCATION '/x'", ";"} becomes one text of two lines; lines after the last semicolon would
        // not be run.
        if (line.trimmed() != QLatin1String(";")) {
            current += line + QLatin1Char('\n');
            continue;
        }
        // PostgreSQL refuses these statements inside a transaction block. They run during the
        // loop, the others after it, so a CREATE is done before the ALTER and GRANT that need the
        // tablespace, whereas a lone statement placed after others would overtake them.
        if (TablespaceRunsAlone(current))
            kxtest::executeSingleSQL(session, current);
        else
            rest << current << QStringLiteral(";");
        current.clear();
    }
    TkxConnection &connection = *session.Connection();
    connection.StartTransaction();
    kxtest::executeSQL(session, rest, false);
    kxtest::EndTransaction(connection, true);
}

TkxTablespaceDefinition def(const QString &name = QStringLiteral("t"))
{
    // Options, Grants and Comment keep their defaults, so a case differs from this base just in
    // what it sets.
    TkxTablespaceDefinition d;
    d.Name = name;
    d.Owner = QStringLiteral("o");
    d.Location = QStringLiteral("/x");
    return d;
}

} // namespace

class TestTablespaceStatements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void defaultLocation_data();
    void defaultLocation();
    void optionValue_data();
    void optionValue();
    void alterStatements_data();
    void alterStatements();
    void relocationKeepsOptionsGrantsAndComment();
    void moveStatements_data();
    void moveStatements();
    void storedObjectDrop_data();
    void storedObjectDrop();

    void roundTripWithGroupOwner();

private:
    // Lives as long as the test object, so the folder is removed after cleanupTestCase has dropped
    // the tablespace stored in it.
    QTemporaryDir m_dir;
};

void TestTablespaceStatements::initTestCase()
{
    if (!kxtest::haveDatabase())
        return;
    QVERIFY(m_dir.isValid());
    // The server process, not the test, writes into the folder, and PostgreSQL demands ownership
    // of a tablespace's directory.
    QVERIFY(kxtest::giveFolderToServer(m_dir.path()));
    // Leftovers of an interrupted run go first, and in this order: a tablespace must be empty to
    // be dropped, and a role that owns it or holds grants on it cannot be dropped before it.
    kxtest::dropScratchSchema(Schema);
    kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(Space)));
    kxtest::execAsSuper(QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2;"
                                       "CREATE ROLE %1 NOLOGIN; CREATE ROLE %2 NOLOGIN;")
                            .arg(QuoteName(Group), QuoteName(Grantee)));
}

void TestTablespaceStatements::cleanupTestCase()
{
    if (!kxtest::haveDatabase())
        return;
    // The order matters here as in the setup: contents, tablespace, then the roles it refers to.
    kxtest::dropScratchSchema(Schema);
    kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(Space)));
    kxtest::execAsSuper(
        QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2;").arg(QuoteName(Group), QuoteName(Grantee)));
}

void TestTablespaceStatements::defaultLocation_data()
{
    QTest::addColumn<QString>("dataDirectory");
    QTest::addColumn<int>("serverVersion");
    QTest::addColumn<QString>("location");
    QTest::newRow("unix path") << "/var/lib/postgresql/15/main" << 150000 << "/";
    // The suggestion is a root, not the data directory: D: turns into C:, and in both drive rows
    // the separator expected differs from the one in the input.
    QTest::newRow("windows drive D with slashes") << "D:/pgdata" << 150000 << "C:\\";
    QTest::newRow("windows before 9.1") << "D:\\pgdata" << 90000 << "C:/";
    // Without a root to recognise, the suggestion stays empty, just as for a directory that could
    // not be read.
    QTest::newRow("relative") << "data" << 150000 << "";
    QTest::newRow("unreadable") << "" << 150000 << "";
}

void TestTablespaceStatements::defaultLocation()
{
    QFETCH(QString, dataDirectory);
    QFETCH(int, serverVersion);
    QFETCH(QString, location);
    QCOMPARE(TablespaceDefaultLocation(dataDirectory, serverVersion), location);
}

void TestTablespaceStatements::optionValue_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("decimal") << "1.1" << "1.1";
    QTest::newRow("integer") << "4" << "4";
    // Valid as a number, yet quoted: the values left bare here consist of digits with at most a
    // decimal point.
    QTest::newRow("exponent") << "1e0" << "'1e0'";
    QTest::newRow("statement text") << "1); DROP TABLE x; --" << "'1); DROP TABLE x; --'";
    // Opening quote, the 1, the typed quote doubled, closing quote.
    QTest::newRow("quote") << "1'" << "'1'''";
}

void TestTablespaceStatements::optionValue()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QCOMPARE(TablespaceOptionValue(typed), written);
}

void TestTablespaceStatements::alterStatements_data()
{
    QTest::addColumn<TkxTablespaceDefinition>("loaded");
    QTest::addColumn<TkxTablespaceDefinition>("edited");
    QTest::addColumn<QStringList>("lines");

    const QString alter = QStringLiteral("ALTER TABLESPACE \"t\"");
    TkxTablespaceDefinition withRandom = def();
    // Options go by position: random_page_cost first, seq_page_cost second. An empty text means
    // not set.
    withRandom.Options = {"4", ""};
    TkxTablespaceDefinition emptied = withRandom;
    emptied.Options = {"", ""};
    // The RESET names both options although only the first was loaded with a value: it follows the
    // edited values that are empty.
    QTest::newRow("emptied option") << withRandom << emptied
                                    << QStringList{alter, " RESET (random_page_cost , seq_page_cost)", ";"};
    TkxTablespaceDefinition both = def();
    both.Options = {"2", "1.5"};
    QTest::newRow("both set") << def() << both
                              << QStringList{alter, " SET (random_page_cost = 2 , seq_page_cost = 1.5)", ";"};
    TkxTablespaceDefinition seqOnly = def();
    seqOnly.Options = {"", "1"};
    // A mixed edit takes two statements, SET for the filled option and RESET for the empty one,
    // even though random_page_cost had no value before.
    QTest::newRow("only seq_page_cost") << def() << seqOnly
                                        << QStringList{alter, " SET (seq_page_cost = 1)", ";", alter,
                                                       " RESET (random_page_cost)", ";"};
    TkxTablespaceDefinition owner = def();
    owner.Owner = QStringLiteral("New Owner");
    // Options equal on both sides bring no SET or RESET, so the owner change stands alone.
    QTest::newRow("owner") << def() << owner << QStringList{alter + " OWNER TO \"New Owner\"", ";"};

    TkxTablespaceDefinition holder = def();
    // A grant is the role, CREATE, and the grant option, in that order.
    holder.Grants = {{"r", true, true}};
    TkxTablespaceDefinition optionCleared = holder;
    optionCleared.Grants = {{"r", true, false}};
    // Revoking CREATE takes its grant option along, so CREATE has to be granted again without it.
    // The reverse order would leave the role with nothing.
    QTest::newRow("grant option cleared") << holder << optionCleared
                                          << QStringList{"REVOKE CREATE ON TABLESPACE \"t\" FROM \"r\"", ";",
                                                         "GRANT CREATE ON TABLESPACE \"t\" TO \"r\"", ";"};
    TkxTablespaceDefinition revoked = holder;
    revoked.Grants = {{"r", false, false}};
    QTest::newRow("create cleared") << holder << revoked
                                    << QStringList{"REVOKE CREATE ON TABLESPACE \"t\" FROM \"r\"", ";"};
    // Grants that are the same on both sides yield an empty list, without even a lone semicolon.
    QTest::newRow("unchanged") << holder << holder << QStringList{};
}

void TestTablespaceStatements::alterStatements()
{
    QFETCH(TkxTablespaceDefinition, loaded);
    QFETCH(TkxTablespaceDefinition, edited);
    QFETCH(QStringList, lines);
    QCOMPARE(TablespaceAlterStatements(loaded, edited), lines);
}

// A new location drops and re-creates: nothing set before may be lost.
void TestTablespaceStatements::relocationKeepsOptionsGrantsAndComment()
{
    TkxTablespaceDefinition loaded = def();
    loaded.Options = {"4", ""};
    loaded.Comment = QStringLiteral("it's");
    // Role s holds no privilege, so the expected script has no GRANT for it.
    loaded.Grants = {{"r", true, true}, {"s", false, false}};
    TkxTablespaceDefinition edited = loaded;
    edited.Location = QStringLiteral("/new");
    // The DROP comes first because the new tablespace takes the same name. Options, grants and
    // comment follow the CREATE since they vanish with the old one; all are written from the
    // definition, with the quote in the comment doubled.
    QCOMPARE(TablespaceRecreateStatements(loaded, edited),
             (QStringList{"DROP TABLESPACE \"t\"", ";", "CREATE TABLESPACE \"t\"", "  OWNER \"o\"",
                          "  LOCATION '/new'", ";", "ALTER TABLESPACE \"t\"", " SET (random_page_cost = 4)", ";",
                          "GRANT CREATE ON TABLESPACE \"t\" TO \"r\" WITH GRANT OPTION", ";",
                          "COMMENT ON TABLESPACE \"t\" IS 'it''s'", ";"}));
}

void TestTablespaceStatements::moveStatements_data()
{
    QTest::addColumn<TkxTablespaceMove>("move");
    QTest::addColumn<QStringList>("statements");
    // The flags are tables, indexes, materialized views. The owner text is split at the comma and
    // trimmed, and \"B b\" loses its typed quotes before it is quoted again, giving \"a\",\"B b\".
    TkxTablespaceMove tablesAndIndexes{"Target", true, true, false, " a, \"B b\" "};
    QTest::newRow("tables and indexes of two owners")
        << tablesAndIndexes
        << QStringList{"ALTER TABLE ALL IN TABLESPACE \"s\" OWNED BY \"a\",\"B b\" SET TABLESPACE \"Target\"",
                       "ALTER INDEX ALL IN TABLESPACE \"s\" OWNED BY \"a\",\"B b\" SET TABLESPACE \"Target\""};
    // There is no comma, so the whole text counts as one role name and the semicolon ends up
    // inside the quotes.
    TkxTablespaceMove hostileOwner{"t", false, false, true, "x; DROP"};
    QTest::newRow("typed owner quoted as data")
        << hostileOwner
        << QStringList{"ALTER MATERIALIZED VIEW ALL IN TABLESPACE \"s\" OWNED BY \"x; DROP\" SET TABLESPACE \"t\""};
    // With no kind chosen there is nothing to send, even though a target is given.
    QTest::newRow("no kind") << TkxTablespaceMove{"t", false, false, false, ""} << QStringList{};
}

void TestTablespaceStatements::moveStatements()
{
    QFETCH(TkxTablespaceMove, move);
    QFETCH(QStringList, statements);
    QCOMPARE(TablespaceMoveStatements(QStringLiteral("s"), move), statements);
}

void TestTablespaceStatements::storedObjectDrop_data()
{
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<bool>("cascade");
    QTest::addColumn<QString>("statement");
    QTest::newRow("table with cascade") << "TABLE" << true << "DROP TABLE IF EXISTS \"s\".\"n\" CASCADE";
    QTest::newRow("index") << "INDEX" << false << "DROP INDEX IF EXISTS \"s\".\"n\"";
    QTest::newRow("materialized view") << "MATERIALIZED VIEW" << false
                                       << "DROP MATERIALIZED VIEW IF EXISTS \"s\".\"n\"";
    // An empty statement is the answer for a type that cannot be dropped from here, whatever the
    // cascade flag.
    QTest::newRow("view has none") << "VIEW" << false << "";
    QTest::newRow("relkind letter has none") << "p" << false << "";
}

void TestTablespaceStatements::storedObjectDrop()
{
    QFETCH(QString, typeName);
    QFETCH(bool, cascade);
    QFETCH(QString, statement);
    // Owner and the last argument do not show in the statement; just name, type and schema matter.
    const TkxStoredObject object = StoredObjectOf("n", typeName, "s", "o", "0");
    QCOMPARE(StoredObjectDropStatement(object, cascade), statement);
}

void TestTablespaceStatements::roundTripWithGroupOwner()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    TkxSession &session = conn->Session();
    // Group is a NOLOGIN role, so this fails if owners are limited to login users.
    QVERIFY(TablespaceOwners(session).contains(Group));
    QVERIFY(TablespaceGroupRoles(session).contains(Grantee));
    QCOMPARE(ReadTablespaceDefaultLocation(session), QStringLiteral("/"));

    TkxTablespaceDefinition edited;
    edited.Name = Space;
    edited.Owner = Group;
    edited.Location = m_dir.path();
    // One value is written bare and one quoted, so both forms are tried on the server.
    edited.Options = {QStringLiteral("1.1"), QStringLiteral("1e0")};
    edited.Grants = {{Grantee, true, true}};
    runAll(session, TablespaceNewStatements(edited));

    TkxTablespaceDefinition loaded;
    QVERIFY(ReadTablespace(session, Space, loaded));
    QCOMPARE(loaded.Owner, Group);
    QCOMPARE(loaded.Location, m_dir.path());
    // The server keeps an option as the text it was given: 1e0 comes back unchanged, not as 1.
    QCOMPARE(loaded.Options, (QStringList{"1.1", "1e0"}));
    QCOMPARE(TablespaceGrantOf(loaded.Grants, Grantee), (TkxTablespaceGrant{Grantee, true, true}));
    const QStringList script = TablespaceScript(loaded);
    // The script starts from the loaded values, so 1e0 has to be quoted anew.
    QVERIFY2(script.join('\n').contains("SET (random_page_cost = 1.1 , seq_page_cost = '1e0')"),
             qPrintable(script.join('\n')));

    // Clearing only the grant option keeps CREATE.
    TkxTablespaceDefinition changed = loaded;
    // Runs the REVOKE and GRANT pair for real; both go in one transaction, so other sessions do
    // not see the role without CREATE in between.
    changed.Grants = {{Grantee, true, false}};
    runAll(session, TablespaceAlterStatements(loaded, changed));
    QVERIFY(ReadTablespace(session, Space, loaded));
    QCOMPARE(TablespaceGrantOf(loaded.Grants, Grantee), (TkxTablespaceGrant{Grantee, true, false}));

    // Three pages of a table stored there: 24 KB at 8192 bytes a page.
    kxtest::execAsSuper(
        QStringLiteral("CREATE SCHEMA %1; CREATE TABLE %1.%2 (a text) TABLESPACE %3;"
                       "INSERT INTO %1.%2 SELECT (SELECT string_agg(md5(i::text || j::text), '') FROM "
                       "generate_series(1, 59) j) FROM generate_series(1, 12) i;")
            .arg(QuoteName(Schema), QuoteName("Mixed Case"), QuoteName(Space)));
    // VACUUM cannot run in a transaction block, which a text of several statements implies, so it
    // is sent by itself. It also brings relpages up to date for the query below.
    kxtest::execAsSuper(QStringLiteral("VACUUM %1.%2").arg(QuoteName(Schema), QuoteName("Mixed Case")));
    const qint64 pageSize = kxtest::superScalar("SELECT current_setting('block_size')").toLongLong();
    // Each row holds 59 hashes of 32 characters, 1888 in all; four fit in a page of 8192 bytes, so
    // 12 rows fill three. The name is quoted as an identifier first and then as a literal, because
    // regclass parses the literal's content as a name.
    const qint64 pages = kxtest::superScalar(QStringLiteral("SELECT relpages FROM pg_class WHERE oid = %1::regclass")
                                                 .arg(QuoteLiteral(QuoteName(Schema) + "." + QuoteName("Mixed Case"))))
                             .toLongLong();
    // With zero pages the size checks below would prove little.
    QVERIFY(pages > 0);
    std::unique_ptr<TkxQuery> query = kxtest::openSQL(session, TablespaceContentsSQL(), {session.Database(), Space});
    QList<TkxStoredObject> stored;
    // The fields are passed on in the query's column order, which has to match the parameters of
    // StoredObjectOf.
    for (; !query->Eof(); query->Next())
        stored << StoredObjectOf(query->Fields(0).AsString(), query->Fields(1).AsString(), query->Fields(2).AsString(),
                                 query->Fields(3).AsString(), query->Fields(4).AsString());
    query->Close();
    // The table, its TOAST table and the TOAST table's index.
    QCOMPARE(stored.size(), 3);
    // Looked up by name, so the test does not depend on the order of the rows.
    const auto table = std::find_if(stored.cbegin(), stored.cend(),
                                    [](const TkxStoredObject &o) { return o.Name == QLatin1String("Mixed Case"); });
    QVERIFY(table != stored.cend());
    QCOMPARE(table->Code, otTable);
    QCOMPARE(table->Schema, Schema);
    // relpages counts the main data of the table alone, so its TOAST table and index must not be
    // added to this size.
    QCOMPARE(table->Bytes, pages * pageSize);
    QCOMPARE(TablespaceKBText(3 * 8192 / 1024).trimmed(), QStringLiteral("24"));
    // The text is padded on the left to 12 characters: three spaces and the nine of 1,234,567.
    // That is why the check before it trims.
    QCOMPARE(TablespaceKBText(1234567), QStringLiteral("   1,234,567"));
    QVERIFY(TfrmTBS::IsSuperUser(session));
    // A lower bound, since the total also takes in the TOAST relations beside the table.
    QVERIFY(kxtest::scalar(session, TablespaceTotalSizeSQL(), {Space}).toLongLong() >= pages * pageSize);

    // Dropping the schema takes the table away and so empties the tablespace, without which the
    // DROP that follows would be refused.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(QuoteName(Schema)));
    kxtest::executeSingleSQL(session, TablespaceDropText(Space));
    // For a tablespace that is gone the read returns false, which here proves the drop.
    QVERIFY(!ReadTablespace(session, Space, loaded));
    conn->close();
}

QTEST_MAIN(TestTablespaceStatements)
#include "tst_tablespacestatements.moc"
