/*
 * Feeds lists of program parameters to ParseLogonSwitches and compares the six text fields and the
 * password flag it returns. The table supplies parameter lists that parse() checks row by row. A
 * separate test starts one step earlier, with a writable argument array: TakeProgramParameters
 * turns it into the list, the array is checked for what is left in it, and the list then goes
 * through the same parser.
 */
#include "shell/logonswitches.h"

#include <QtTest>

class TestLogonSwitches : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void passwordLeavesTheArguments();
};

void TestLogonSwitches::parse_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QStringList>("expected"); // host, port, db, schema, user, password
    QTest::addColumn<bool>("hasPassword");

    // Given in another order than the expected columns, so a match shows that the prefix and not
    // the position picks the field.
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
    // The password text is empty here and in rows without the switch; HasPassword tells the two
    // apart.
    QTest::newRow("empty password switch") << QStringList{"/U=u", "/PS="}
                                           << QStringList{"", "", "", "", "u", ""} << true;
    // The value runs from the first equals sign to the end, so "/ps=a b=c" gives "a b=c".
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

// The parameters come back as given; in the arguments themselves, which the
// process list shows, only the password of "/PS=" is overwritten.
void TestLogonSwitches::passwordLeavesTheArguments()
{
    QByteArray args[] = {"kestrix", "/U=Scott", "/PS=", "/PS=Tiger", "/P=5433", "/ps=パス"};
    char *argv[std::size(args)];
    // data() gives a writable buffer owned by the QByteArray, so args must outlive argv.
    for (size_t i = 0; i < std::size(args); ++i)
        argv[i] = args[i].data();
    const QStringList params = TakeProgramParameters(int(std::size(args)), argv);
    QCOMPARE(params, (QStringList{"/U=Scott", "/PS=", "/PS=Tiger", "/P=5433", "/ps=パス"}));
    const QList<QByteArray> shown = {argv[0], argv[1], argv[2], argv[3], argv[4], argv[5]};
    // One x stands for one byte: "Tiger" gives five, and the two characters of "パス" take three
    // UTF-8 bytes each and give six.
    QCOMPARE(shown, (QList<QByteArray>{"kestrix", "/U=Scott", "/PS=", "/PS=xxxxx", "/P=5433", "/ps=xxxxxx"}));
    QCOMPARE(ParseLogonSwitches(params).Password, QStringLiteral("パス"));
}

QTEST_GUILESS_MAIN(TestLogonSwitches)
#include "tst_logonswitches.moc"
