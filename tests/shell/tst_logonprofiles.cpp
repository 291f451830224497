/*
 * Checks the rules behind the saved logon profiles without a dialog, a registry or a server: which
 * profile fits the given fields, in what order profiles are listed and which key name a new one
 * gets. Each test takes its rows from the _data function of the same name and hands them to one
 * plain function. The rows share no state, so their order does not matter.
 */
#include "shell/logonprofiles.h"

#include <QtTest>

class TestLogonProfiles : public QObject
{
    Q_OBJECT
private slots:
    void matching_data();
    void matching();
    void order_data();
    void order();
    void newName_data();
    void newName();
};

void TestLogonProfiles::matching_data()
{
    QTest::addColumn<QStringList>("fields"); // user, host, database, schema, port
    QTest::addColumn<bool>("matches");
    // The profile: Scott @ DBHost:5432/sales, schema Public.
    QTest::newRow("same") << QStringList{"Scott", "DBHost", "sales", "Public", "5432"} << true;
    // Only the server name ignores case. User, database and schema must match exactly, as the rows
    // below show.
    QTest::newRow("server differs in case") << QStringList{"Scott", "dbhost", "sales", "Public", "5432"} << true;
    QTest::newRow("port differs in case") << QStringList{"Scott", "DBHost", "sales", "Public", "5432"} << true;
    QTest::newRow("user differs in case") << QStringList{"scott", "DBHost", "sales", "Public", "5432"} << false;
    QTest::newRow("database differs in case") << QStringList{"Scott", "DBHost", "Sales", "Public", "5432"} << false;
    QTest::newRow("schema differs in case") << QStringList{"Scott", "DBHost", "sales", "public", "5432"} << false;
    QTest::newRow("other port") << QStringList{"Scott", "DBHost", "sales", "Public", "5433"} << false;
}

void TestLogonProfiles::matching()
{
    QFETCH(QStringList, fields);
    QFETCH(bool, matches);
    TLogonProfile p;
    p.UserID = "Scott";
    p.Host = "DBHost";
    p.Database = "sales";
    p.Schema = "Public";
    p.Port = "5432";
    // Filled by position, so the strings in each row must keep the order user, host, database,
    // schema, port.
    const TLogonFields f{fields[0], fields[1], fields[2], fields[3], fields[4]};
    QCOMPARE(ProfileMatches(p, f), matches);
}

void TestLogonProfiles::order_data()
{
    QTest::addColumn<QStringList>("sort");
    QTest::addColumn<QStringList>("subkeys");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no sort value") << QStringList{} << QStringList{"DB000", "DB001"}
                                   << QStringList{"DB000", "DB001"};
    QTest::newRow("sorted") << QStringList{"DB001", "DB000"} << QStringList{"DB000", "DB001"}
                            << QStringList{"DB001", "DB000"};
    QTest::newRow("deleted profile named in sort gives no row")
        << QStringList{"DB002", "DB000"} << QStringList{"DB000"} << QStringList{"DB000"};
    QTest::newRow("key missing from sort listed at the end")
        << QStringList{"DB001"} << QStringList{"DB000", "DB001", "DB002"}
        << QStringList{"DB001", "DB000", "DB002"};
    // The empty line names no subkey and the second DB001 is already listed, so three entries give
    // one row.
    QTest::newRow("blank lines and duplicates") << QStringList{"", "DB001", "DB001"}
                                                << QStringList{"DB001"} << QStringList{"DB001"};
}

void TestLogonProfiles::order()
{
    QFETCH(QStringList, sort);
    QFETCH(QStringList, subkeys);
    QFETCH(QStringList, expected);
    QCOMPARE(OrderProfileKeys(sort, subkeys), expected);
}

void TestLogonProfiles::newName_data()
{
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList{} << "DB000";
    QTest::newRow("gap is filled") << QStringList{"DB000", "DB002"} << "DB001";
    QTest::newRow("after the last") << QStringList{"DB000", "DB001"} << "DB002";
    // Work is not of the DB000 form and takes up no number: DB000 is taken, so DB001 is next.
    QTest::newRow("other names do not count") << QStringList{"Work", "DB000"} << "DB001";
}

void TestLogonProfiles::newName()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, expected);
    QCOMPARE(NewProfileKeyName(taken), expected);
}

// Runs on a QCoreApplication, since nothing here needs a display.
QTEST_GUILESS_MAIN(TestLogonProfiles)
#include "tst_logonprofiles.moc"
