// The users, roles and schemas list's statements: the texts as tables of
// cases, and on the test cluster the list statements, a rename and a drop.
#include "support/kxtestsupport.h"

#include "admin/userliststatements.h"
#include "core/quoting.h"

#include <QtTest>

using kxadmin::TUserListPage;
using kxadmin::UserListSql;
using kxadmin::OwnUserName;
using kxadmin::RenameStatement;
using kxadmin::DropStatement;
using kxadmin::SchemaBackupList;

// Compares the statements built for the users, roles and schemas pages with exact texts, then runs
// them on the test cluster to show that the server accepts them. The text tests need no server and
// work from rows of page, names and flags; declaring the page enum as a metatype is what lets it
// be a column of those rows. The cluster test of rename and drop feeds one builder's result to the
// next.
Q_DECLARE_METATYPE(kxadmin::TUserListPage)

class TestUserListStatements : public QObject
{
    Q_OBJECT

private slots:
    void renames_data();
    void renames();
    void drops_data();
    void drops();
    void ownUser_data();
    void ownUser();
    void backupList();
    void listStatementsOnTheCluster();
    void renameAndDropOnTheCluster();
};

void TestUserListStatements::renames_data()
{
    QTest::addColumn<TUserListPage>("page");
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("keepUpper");
    QTest::addColumn<QString>("expected");

    QTest::newRow("unchanged") << TUserListPage::Users << "a\"b" << "a\"b" << true << "";
    // The typed name is lowered before it is compared: "ABC" becomes "abc", equals the old name,
    // and no statement is made.
    QTest::newRow("capitals lower-cased to the old name") << TUserListPage::Roles << "abc" << "ABC" << false << "";
    QTest::newRow("capitals lower-cased") << TUserListPage::Roles << "a\"b" << "New Name" << false
                                          << "ALTER ROLE \"a\"\"b\" RENAME TO \"new name\"";
    // The old name is quoted too, since a bare select is a keyword; the quote inside the new name
    // is doubled.
    QTest::newRow("capitals kept") << TUserListPage::Schemas << "select" << "Sel\"ect" << true
                                   << "ALTER SCHEMA \"select\" RENAME TO \"Sel\"\"ect\"";
}

void TestUserListStatements::renames()
{
    QFETCH(TUserListPage, page);
    QFETCH(QString, oldName);
    QFETCH(QString, typed);
    QFETCH(bool, keepUpper);
    QFETCH(QString, expected);
    QCOMPARE(RenameStatement(page, oldName, typed, keepUpper), expected);
}

void TestUserListStatements::drops_data()
{
    QTest::addColumn<TUserListPage>("page");
    QTest::addColumn<bool>("cascade");
    QTest::addColumn<QString>("expected");

    // Cascade is asked for here but must leave no trace: PostgreSQL has no CASCADE for users and
    // roles, so the flag counts for schemas alone.
    QTest::newRow("user") << TUserListPage::Users << true << "DROP USER \"a\"\"b 日本\"";
    QTest::newRow("role") << TUserListPage::Roles << true << "DROP ROLE \"a\"\"b 日本\"";
    QTest::newRow("schema") << TUserListPage::Schemas << false << "DROP SCHEMA \"a\"\"b 日本\"";
    QTest::newRow("schema cascade") << TUserListPage::Schemas << true << "DROP SCHEMA \"a\"\"b 日本\" CASCADE";
}

void TestUserListStatements::drops()
{
    QFETCH(TUserListPage, page);
    QFETCH(bool, cascade);
    QFETCH(QString, expected);
    QCOMPARE(DropStatement(page, QStringLiteral("a\"b 日本"), cascade), expected);
}

void TestUserListStatements::ownUser_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("expected");

    // An exact match wins wherever it stands in the list, here second. Failing that, the
    // upper-case form is preferred (KX over the earlier Kx), then a match in any case, and at last
    // an empty name.
    QTest::newRow("exact") << QStringList{"Kx", "kx", "KX"} << "kx" << "kx";
    QTest::newRow("upper case") << QStringList{"Kx", "KX"} << "kx" << "KX";
    QTest::newRow("any case") << QStringList{"a", "Kx"} << "kX" << "Kx";
    QTest::newRow("none") << QStringList{"a"} << "kx" << "";
}

void TestUserListStatements::ownUser()
{
    QFETCH(QStringList, names);
    QFETCH(QString, current);
    QFETCH(QString, expected);
    QCOMPARE(OwnUserName(names, current), expected);
}

void TestUserListStatements::backupList()
{
    // Names go in unquoted, and the last one ends with a line break as well.
    QCOMPARE(SchemaBackupList({QStringLiteral("a\"b"), QStringLiteral("日本")}), QStringLiteral("a\"b\r\n日本\r\n"));
}

void TestUserListStatements::listStatementsOnTheCluster()
{
    KX_REQUIRE_DB();
    const int version = kxtest::superScalar(QStringLiteral("SHOW server_version_num")).toInt();
    // Wraps the list statement as a subquery, so it must stay valid inside parentheses, without a
    // closing semicolon, and must give out the column that the condition names.
    const auto count = [](const QString &sql, const QString &where) {
        return kxtest::superScalar(QStringLiteral("SELECT count(*) FROM (%1) X WHERE %2").arg(sql, where));
    };
    QCOMPARE(count(UserListSql(TUserListPage::Users, version, false), QStringLiteral("rolname = current_user")),
             QStringLiteral("1"));
    // pg_monitor is a predefined role that cannot log in, so it belongs on the roles page.
    QCOMPARE(count(UserListSql(TUserListPage::Roles, version, false), QStringLiteral("rolname = 'pg_monitor'")),
             QStringLiteral("1"));
    const QString schemas = UserListSql(TUserListPage::Schemas, version, false);
    // The escape makes the underscore literal; unescaped it would match any character. Of the pg_
    // schemas, pg_catalog alone may be listed.
    QCOMPARE(count(schemas, QStringLiteral("nspname LIKE 'pg#_%' escape '#' AND nspname <> 'pg_catalog'")),
             QStringLiteral("0"));
    QCOMPARE(count(schemas, QStringLiteral("nspname IN ('pg_catalog', 'public')")), QStringLiteral("2"));
}

void TestUserListStatements::renameAndDropOnTheCluster()
{
    KX_REQUIRE_DB();
    const QString oldName = QStringLiteral("tst_ul a\"b");
    kxtest::execAsSuper(QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS \"tst_ul new\"; CREATE ROLE %1;")
                            .arg(QuoteRawName(oldName)));
    // Lowered to "tst_ul new", the very name the next line drops. Were the capitals kept, that
    // drop would find no such role.
    kxtest::execAsSuper(RenameStatement(TUserListPage::Roles, oldName, QStringLiteral("TST_ul New"), false));
    kxtest::execAsSuper(DropStatement(TUserListPage::Roles, QStringLiteral("tst_ul new"), false));
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname LIKE 'tst#_ul%' escape '#'")),
             QStringLiteral("0"));
}

QTEST_MAIN(TestUserListStatements)
#include "tst_userliststatements.moc"
