#include "shell/logonswitches.h"

#include <QtTest>

class TestLogonSwitches : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestLogonSwitches::parse_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QStringList>("expected"); // host, port, db, schema, user, password
    QTest::addColumn<bool>("hasPassword");

    QTest::newRow("all six") << QStringList{"/U=Scott", "/PS=Tiger", "/D=kxtest", "/H=db.example",
                                            "/P=5433", "/S=Sales"}
                             << QStringList{"db.example", "5433", "kxtest", "Sales", "Scott", "Tiger"}
                             << true;
    QTest::newRow("lower-case prefix keeps value case")
        << QStringList{"/u=MixedCase"} << QStringList{"", "", "", "", "MixedCase", ""} << false;
    QTest::newRow("later switch wins") << QStringList{"/U=first", "/U=second"}
                                       << QStringList{"", "", "", "", "second", ""} << false;
    QTest::newRow("port spelled as word is ignored")
        << QStringList{"/U=u", "/PORT=5433"} << QStringList{"", "", "", "", "u", ""} << false;
    QTest::newRow("empty password switch") << QStringList{"/U=u", "/PS="}
                                           << QStringList{"", "", "", "", "u", ""} << true;
    QTest::newRow("password with blanks and equals sign")
        << QStringList{"/U=u", "/ps=a b=c"} << QStringList{"", "", "", "", "u", "a b=c"} << true;
    QTest::newRow("no user, other switches read")
        << QStringList{"/H=h", "/D=d", "other"} << QStringList{"h", "", "d", "", "", ""} << false;
    QTest::newRow("unknown parameters ignored")
        << QStringList{"file.sql", "-platform", "offscreen"} << QStringList{"", "", "", "", "", ""} << false;
}

void TestLogonSwitches::parse()
{
    QFETCH(QStringList, params);
    QFETCH(QStringList, expected);
    QFETCH(bool, hasPassword);
    const TLogonSwitches s = ParseLogonSwitches(params);
    QCOMPARE(QStringList({s.Host, s.Port, s.DBName, s.Schema, s.UserID, s.Password}), expected);
    QCOMPARE(s.HasPassword, hasPassword);
}

QTEST_GUILESS_MAIN(TestLogonSwitches)
#include "tst_logonswitches.moc"
