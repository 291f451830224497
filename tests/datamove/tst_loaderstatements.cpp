/*
 * Checks COPY statements first as text and then by running them. Data rows compare the generated
 * lines with the expected ones for a format and a server version number, where 90100 stands for
 * 9.1 and 110000 for 11. The round trip then joins the folder and file name helpers with both
 * statement builders: what one COPY writes on the server, the other reads into an empty table. The
 * last test asks the server whether given roles may have files written.
 */
#include "datamove/dumparguments.h"
#include "datamove/loaderstatements.h"
#include "support/kxtestsupport.h"

#include "core/quoting.h"

#include <QtTest>

using namespace kxloader;

class tst_LoaderStatements : public QObject
{
    Q_OBJECT

private slots:
    void statements_data();
    void statements();
    void folders_data();
    void folders();
    void oneByte();
    void unloadAndLoadOnTheServer();
    void serverFileRight();
};

void tst_LoaderStatements::statements_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");

    TCopyOptions csv;
    csv.Format = 1;
    csv.Header = csv.Force = true;
    csv.Delimiter = QStringLiteral(";");
    csv.Quote = QStringLiteral("'");
    csv.Escape = QStringLiteral("\\");
    csv.Encoding = QStringLiteral("utf8");
    csv.Oid = true;
    // The result is one flat list, with a lone ; closing each statement. A double quote in a table
    // name is doubled in the identifier but kept single in the file name, where the slash of a/b
    // becomes _. The folder's apostrophe is doubled for the SQL literal.
    QTest::newRow("tables: CSV with HEADER and FORCE QUOTE *, one statement each")
        << UnloadTables({{"s", "we\"ird"}, {"Mixed", "a/b"}}, QStringLiteral("/srv/o'k/"), csv, 110000)
        << QStringList{"COPY \"s\".\"we\"\"ird\"", "TO '/srv/o''k/s.we\"ird.dat'", "CSV", "ENCODING 'utf8'",
                       "DELIMITER ';'", "OIDS", "HEADER", "QUOTE ''''", "ESCAPE E'\\\\'", "FORCE QUOTE *", ";",
                       "COPY \"Mixed\".\"a/b\"", "TO '/srv/o''k/Mixed.a_b.dat'", "CSV", "ENCODING 'utf8'",
                       "DELIMITER ';'", "OIDS", "HEADER", "QUOTE ''''", "ESCAPE E'\\\\'", "FORCE QUOTE *", ";"};
    // Oid is true in both calls: 120000 drops the OIDS line, while 90000 keeps it and loses
    // ENCODING instead.
    QTest::newRow("server 12 and 9.0: no OIDS, no ENCODING")
        << UnloadTables({{"s", "t"}}, QStringLiteral("/d/"), csv, 120000) + UnloadTables({{"s", "t"}}, QStringLiteral("/d/"), csv, 90000)
        << QStringList{"COPY \"s\".\"t\"", "TO '/d/s.t.dat'", "CSV", "ENCODING 'utf8'", "DELIMITER ';'", "HEADER",
                       "QUOTE ''''", "ESCAPE E'\\\\'", "FORCE QUOTE *", ";",
                       "COPY \"s\".\"t\"", "TO '/d/s.t.dat'", "CSV", "DELIMITER ';'", "OIDS", "HEADER",
                       "QUOTE ''''", "ESCAPE E'\\\\'", "FORCE QUOTE *", ";"};
    // Delimiter, Header and Force are set yet must leave no line, since COPY rejects them together
    // with BINARY.
    TCopyOptions binary;
    binary.Format = 2;
    binary.Delimiter = QStringLiteral("|");
    binary.Null = QStringLiteral("\\N");
    binary.Header = binary.Force = true;
    QTest::newRow("columns: BINARY with NULL, no delimiter and no CSV lines")
        << UnloadColumns(QStringLiteral("s"), QStringLiteral("t"), {"a", "B c"}, QStringLiteral("/d/"), binary, 150000)
        << QStringList{"COPY \"s\".\"t\"(\"a\",\"B c\")", "TO '/d/s.t.dat'", "BINARY", "NULL E'\\\\N'", ";"};
    // A single blank counts as unset, so neither DELIMITER nor NULL appears. Oid is dropped
    // although 110000 still prints OIDS for a table.
    TCopyOptions text;
    text.Oid = true;
    text.Delimiter = QStringLiteral(" ");
    text.Null = QStringLiteral(" ");
    QTest::newRow("query: no OIDS, blank edits give nothing")
        << UnloadQuery(QStringLiteral("SELECT 1\nFROM x"), QStringLiteral("/d/query.dat"), text, 110000)
        << QStringList{"COPY (", "SELECT 1", "FROM x", ")", "TO '/d/query.dat'", ";"};
    // Force is still true from csv, but FORCE QUOTE belongs to COPY TO; loading prints the given
    // columns under FORCE NOT NULL instead.
    TCopyOptions load = csv;
    load.Oid = false;
    QTest::newRow("load: chosen columns, FORCE NOT NULL list")
        << LoadTable(QStringLiteral("s"), QStringLiteral("we\"ird"), {"a", "B\"c"}, QStringLiteral("/d/f.dat"), load,
                     150000, {"a", "B\"c"})
        << QStringList{"COPY \"s\".\"we\"\"ird\"(\"a\",\"B\"\"c\")", "FROM '/d/f.dat'", "CSV", "ENCODING 'utf8'",
                       "DELIMITER ';'", "HEADER", "QUOTE ''''", "ESCAPE E'\\\\'", "FORCE NOT NULL \"a\",\"B\"\"c\"", ";"};
    TCopyOptions plain;
    QTest::newRow("load before 9.1: forward slashes")
        << LoadTable(QStringLiteral("s"), QStringLiteral("t"), {}, QStringLiteral("C:\\d\\f.dat"), plain, 90000, {})
        << QStringList{"COPY \"s\".\"t\"", "FROM 'C:/d/f.dat'", ";"};
}

void tst_LoaderStatements::statements()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    QCOMPARE(lines, expected);
}

void tst_LoaderStatements::folders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("linuxServer");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("expected");
    // For a Windows server the version picks the separator: backslashes stay at 90100 and become
    // slashes at 90000. A closing separator is added only when missing, after a trailing blank is
    // cut.
    QTest::newRow("Windows 9.1") << "C:\\data" << false << 90100 << "C:\\data\\";
    QTest::newRow("Windows 9.0") << "C:\\data" << false << 90000 << "C:/data/";
    QTest::newRow("Windows 9.0, slash kept") << "C:/data/" << false << 90000 << "C:/data/";
    QTest::newRow("Linux") << "/tmp" << true << 150000 << "/tmp/";
    QTest::newRow("Linux, trailing blank") << "/tmp " << true << 150000 << "/tmp/";
}

void tst_LoaderStatements::folders()
{
    QFETCH(QString, folder);
    QFETCH(bool, linuxServer);
    QFETCH(int, version);
    QFETCH(QString, expected);
    QCOMPARE(NormaliseFolder(folder, linuxServer, version), expected);
}

void tst_LoaderStatements::oneByte()
{
    // Bytes count, not characters: the full-width semicolon and é are one character each but take
    // three and two bytes in UTF-8.
    QVERIFY(IsOneByte(QStringLiteral(";")));
    QVERIFY(!IsOneByte(QStringLiteral("；")));
    QVERIFY(!IsOneByte(QStringLiteral("é")));
    QVERIFY(!IsOneByte(QStringLiteral(";;")));
    QCOMPARE(UnloadFileName(QStringLiteral("..\\s"), QStringLiteral("t\n/x")), QStringLiteral(".._s.t__x.dat"));
}

// A table with hostile names goes to a file in a folder the server reaches
// and comes back into an empty copy, every row.
void tst_LoaderStatements::unloadAndLoadOnTheServer()
{
    KX_REQUIRE_DB();
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("o'k"));
    QVERIFY(QDir().mkpath(folder));
    // The server writes under its own system account, while QTemporaryDir opens its folder to the
    // owner alone. Others need to pass through the outer folder and to create the file in the
    // inner one.
    QFile::setPermissions(base.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    // The first drop clears what a run that failed halfway left behind. Of the 50 rows, 16 get a
    // NULL note (3, 6 up to 48); the others hold a comma, as in n,1, and would split into two
    // fields without quoting.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"Ld s\" CASCADE; CREATE SCHEMA \"Ld s\";"
        "CREATE TABLE \"Ld s\".\"we\"\"ird\" (id int, \"Note x\" text);"
        "INSERT INTO \"Ld s\".\"we\"\"ird\" SELECT g, CASE WHEN g % 3 = 0 THEN NULL ELSE 'n,' || g END "
        "FROM generate_series(1, 50) g;"
        "CREATE TABLE \"Ld s\".copy (LIKE \"Ld s\".\"we\"\"ird\");"));
    TCopyOptions csv;
    csv.Format = 1;
    csv.Header = csv.Force = true;
    const QStringList unload =
        UnloadTables({{"Ld s", "we\"ird"}}, NormaliseFolder(folder, true, 150000), csv, 150000);
    kxtest::execAsSuper(unload.join(QLatin1Char('\n')));
    const QString file = folder + QLatin1Char('/') + UnloadFileName(QStringLiteral("Ld s"), QStringLiteral("we\"ird"));
    QVERIFY(QFileInfo::exists(file));
    // No column is put under FORCE NOT NULL here: that would read the 16 NULL notes as empty text,
    // and the EXCEPT below would report them.
    csv.Force = false;
    const QStringList load = LoadTable(QStringLiteral("Ld s"), QStringLiteral("copy"), {}, file, csv, 150000, {});
    kxtest::execAsSuper(load.join(QLatin1Char('\n')));
    // EXCEPT takes two NULLs as equal, so rows without a note match too. It misses duplicates and
    // extra rows in the copy, hence the separate count of 50.
    QCOMPARE(kxtest::superScalar(QStringLiteral(
                 "SELECT count(*) FROM (SELECT * FROM \"Ld s\".\"we\"\"ird\" EXCEPT SELECT * FROM \"Ld s\".copy) d")),
             QStringLiteral("0"));
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM \"Ld s\".copy")), QStringLiteral("50"));
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA \"Ld s\" CASCADE"));
}

// Who may have the server write files: a superuser, a direct grant, a grant
// through a group that cannot log in; not through a role that can, not an
// empty name.
void tst_LoaderStatements::serverFileRight()
{
    KX_REQUIRE_DB();
    // The query runs in a superuser session, so the answer must come from the name put into it.
    // The boolean comes back as text, t for true.
    const auto right = [](const QString &user) {
        QString sql = ServerFileRightSql();
        // The test helper sends no parameters: the name goes in as a literal.
        sql.replace(QStringLiteral(":USER_NAME"), QuoteLiteral(user));
        return kxtest::superScalar(sql) == QLatin1String("t");
    };
    // Roles belong to the whole server, so they are dropped by name and not with a schema. A group
    // must exist before another role can join it, so grp2 comes before grp'1. Then ld via group
    // reaches the grant through two NOLOGIN groups, ld via login through one LOGIN role.
    kxtest::execAsSuper(QStringLiteral(
        "DROP ROLE IF EXISTS \"ld Direct\", \"ld grp'1\", \"ld grp2\", \"ld via group\", \"ld login mid\", \"ld via login\";"
        "CREATE ROLE \"ld Direct\" LOGIN IN ROLE pg_write_server_files;"
        "CREATE ROLE \"ld grp2\" NOLOGIN IN ROLE pg_write_server_files;"
        "CREATE ROLE \"ld grp'1\" NOLOGIN IN ROLE \"ld grp2\";"
        "CREATE ROLE \"ld via group\" LOGIN IN ROLE \"ld grp'1\";"
        "CREATE ROLE \"ld login mid\" LOGIN IN ROLE pg_write_server_files;"
        "CREATE ROLE \"ld via login\" LOGIN IN ROLE \"ld login mid\";"));
    QVERIFY(right(kxtest::dbParams().superUser));
    QVERIFY(right(QStringLiteral("ld Direct")));
    QVERIFY(right(QStringLiteral("ld via group")));
    QVERIFY(!right(QStringLiteral("ld via login")));
    QVERIFY(!right(kxtest::dbParams().user));
    QVERIFY(!right(QString()));
    kxtest::execAsSuper(QStringLiteral(
        "DROP ROLE \"ld Direct\", \"ld via group\", \"ld grp'1\", \"ld grp2\", \"ld via login\", \"ld login mid\""));
}

QTEST_MAIN(tst_LoaderStatements)
#include "tst_loaderstatements.moc"
