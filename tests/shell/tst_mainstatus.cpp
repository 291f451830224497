/*
 * Checks the texts of the main window's status line and the rules that switch its commands on and
 * off, by calling the functions with plain values and no window. Each test runs once per row of
 * its _data function, which names the columns that QFETCH then reads by name and type. The tests
 * share no state and can run in any order.
 */
#include "shell/mainstatus.h"

#include <QtTest>

class TestMainStatus : public QObject
{
    Q_OBJECT
private slots:
    void loopMessage_data();
    void loopMessage();
    void defMessage_data();
    void defMessage();
    void connectionCommands_data();
    void connectionCommands();
};

void TestMainStatus::loopMessage_data()
{
    QTest::addColumn<int>("now");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("text");
    // With neither a count nor a maximum only the hint on the ESC key is left, and the text starts
    // with a space.
    QTest::newRow("before the first item") << 0 << 0 << QStringLiteral(" [ESC]キーを押すと処理を中断");
    QTest::newRow("count without maximum") << 7 << 0 << QStringLiteral("7件処理中... [ESC]キーを押すと処理を中断");
    // A maximum of zero or below means the total is unknown, so the text gives the count alone.
    QTest::newRow("negative maximum") << 7 << -1 << QStringLiteral("7件処理中... [ESC]キーを押すと処理を中断");
    QTest::newRow("count of maximum") << 7 << 10 << QStringLiteral("7 / 10 [ESC]キーを押すと処理を中断");
}

void TestMainStatus::loopMessage()
{
    QFETCH(int, now);
    QFETCH(int, max);
    QFETCH(QString, text);
    QCOMPARE(LoopMessageText(now, max), text);
}

void TestMainStatus::defMessage_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("text");
    // With nothing selected the text gives the total only, without a "0 selected".
    QTest::newRow("none selected") << 25 << 0 << QStringLiteral("25個のオブジェクトがあります。");
    QTest::newRow("three selected") << 25 << 3 << QStringLiteral("25個中 3個のオブジェクトを選択中。");
}

void TestMainStatus::defMessage()
{
    QFETCH(int, items);
    QFETCH(int, selected);
    QFETCH(QString, text);
    QCOMPARE(DefMessageText(items, selected), text);
}

void TestMainStatus::connectionCommands_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("edb");
    // new-object buttons, connection commands, admin, DB link, event list, dust box, new type
    QTest::addColumn<QList<bool>>("expected");
    // The flags stand in the order of the list that connectionCommands() builds; both must be
    // changed together. Versions are PostgreSQL's numeric form: 90624 is 9.6.24 and 100005 is
    // 10.5.
    QTest::newRow("no connection") << false << false << 0 << false
                                   << QList<bool>{false, false, false, false, false, false, false};
    QTest::newRow("open, none selected") << true << false << 150000 << false
                                         << QList<bool>{true, true, false, false, false, false, true};
    // Against the next row this brackets the dust box's limit: off at 90624, on at 100000.
    QTest::newRow("9.6") << true << true << 90624 << false
                         << QList<bool>{true, true, true, false, false, false, true};
    QTest::newRow("10") << true << true << 100000 << false
                        << QList<bool>{true, true, true, false, false, true, true};
    // The DB link depends on EDB, and the event list on EDB and version 11 together, hence the EDB
    // rows at 10 and 11 and the plain 11 below.
    QTest::newRow("EDB 10") << true << true << 100005 << true
                            << QList<bool>{true, true, true, true, false, true, true};
    QTest::newRow("EDB 11") << true << true << 110000 << true
                            << QList<bool>{true, true, true, true, true, true, true};
    QTest::newRow("PostgreSQL 11 has no event list") << true << true << 110000 << false
                                                     << QList<bool>{true, true, true, false, false, true, true};
    QTest::newRow("7.4 has no new type") << true << true << 70400 << false
                                         << QList<bool>{true, true, true, false, false, false, false};
}

void TestMainStatus::connectionCommands()
{
    QFETCH(bool, open);
    QFETCH(bool, selected);
    QFETCH(int, version);
    QFETCH(bool, edb);
    QFETCH(QList<bool>, expected);
    const TConnectionCommands c = ConnectionCommandsFor(open, selected, version, edb);
    QCOMPARE((QList<bool>{c.NewObjectButtons, c.ConnectionCommands, c.AdminCommands, c.AdminDBLink,
                          c.AdminEventList, c.AdminDustBox, c.NewType}),
             expected);
    // Stays on in every row, even without a connection, so it is not one of the columns.
    QVERIFY(c.CommandSetup);
}

QTEST_GUILESS_MAIN(TestMainStatus)
#include "tst_mainstatus.moc"
