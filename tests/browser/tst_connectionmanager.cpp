// The connection registry's rules: validation before any change, first colours
// kept, first binding kept, defaults for unknown sessions and the text colour.
#include "browser/kxconnectionmanager.h"
#include "platform/rtl/kxexception.h"

#include <QtTest>

// Exercises the connection registry alone, with a fresh TkxConnectionManager in each test and
// neither a window nor a server. Windows and sessions are plain numbers: AddConnection() and
// AddHandle() bind a window to a session, GetSessionID() reads the binding back, and the colour
// getters go by session. A result of 0 from GetSessionID() means that the window is not bound.
class TestConnectionManager : public QObject
{
    Q_OBJECT

private slots:
    void addConnectionRefusesEmptyTexts_data();
    void addConnectionRefusesEmptyTexts();
    void secondAddKeepsFirstColours();
    void bindingRules();
    void removeConnectionLeavesOtherWindowsBound();
    void unknownSessionGivesDefaults();
    void invertColor_data();
    void invertColor();
};

void TestConnectionManager::addConnectionRefusesEmptyTexts_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("message");
    // Each row fills in one more text than the row before, so the expected messages also fix the
    // order of the checks: user, database, schema.
    QTest::newRow("user first") << "" << "" << "" << "User name [i_sUser]";
    QTest::newRow("database") << "u" << "" << "" << "Database name [i_sDatabase]";
    QTest::newRow("schema") << "u" << "db" << "" << "Server name [i_sSchema]";
}

void TestConnectionManager::addConnectionRefusesEmptyTexts()
{
    QFETCH(QString, user);
    QFETCH(QString, database);
    QFETCH(QString, schema);
    QFETCH(QString, message);
    TkxConnectionManager manager;
    try {
        manager.AddConnection(7, 42, user, database, schema, clRed);
        QFAIL("no exception");
    } catch (const EArgumentException &e) {
        QCOMPARE(e.message(), message);
    }
    // The refused call must leave no trace: no connection, no window, and window 7 still unbound.
    QCOMPARE(manager.ConnectionCount(), 0);
    QCOMPARE(manager.WindowCount(), 0);
    QCOMPARE(manager.GetSessionID(7), 0);
}

void TestConnectionManager::secondAddKeepsFirstColours()
{
    TkxConnectionManager manager;
    manager.AddConnection(1, 42, "u", "db", "public", clWhite);
    manager.AddConnection(2, 42, "u", "db", "public", clBlack);
    QCOMPARE(manager.GetBackgroundColor(42), clWhite);
    // The text colour is derived from the first background, white: 0xFF becomes 0x9F in each byte.
    // The black of the second call would have given 0xA0A0A0.
    QCOMPARE(manager.GetForegroundColor(42), TColor(0x9F9F9F));
    QCOMPARE(manager.GetSessionID(1), 42);
    QCOMPARE(manager.GetSessionID(2), 42);
    QCOMPARE(manager.ConnectionCount(), 1);
}

void TestConnectionManager::bindingRules()
{
    TkxConnectionManager manager;
    manager.AddConnection(1, 10, "u", "db", "s", clWhite);
    manager.AddConnection(2, 20, "u", "db", "s", clBlack);
    manager.AddHandle(5, 10);
    manager.AddHandle(5, 20); // already bound: the first binding stays
    QCOMPARE(manager.GetSessionID(5), 10);
    manager.ChangeSessionID(5, 20);
    QCOMPARE(manager.GetSessionID(5), 20);
    manager.ChangeSessionID(6, 10); // not bound yet: binds
    QCOMPARE(manager.GetSessionID(6), 10);
    manager.RemoveHandle(5);
    QCOMPARE(manager.GetSessionID(5), 0);
    manager.RemoveHandle(99); // unknown: nothing happens
    // Windows 1 and 2 came with their connections and 6 through ChangeSessionID(), while 5 was
    // removed again.
    QCOMPARE(manager.WindowCount(), 3);
}

void TestConnectionManager::removeConnectionLeavesOtherWindowsBound()
{
    TkxConnectionManager manager;
    manager.AddConnection(1, 10, "u", "db", "s", clYellow);
    manager.AddHandle(2, 10);
    manager.RemoveConnection(1, 10);
    QCOMPARE(manager.GetSessionID(1), 0);
    QCOMPARE(manager.GetSessionID(2), 10);
    // The colours went with the connection, so session 10 now gets the defaults although window 2
    // still carries its number.
    QCOMPARE(manager.GetBackgroundColor(10), clBtnFace);
    QCOMPARE(manager.GetForegroundColor(10), clBtnText);
}

void TestConnectionManager::unknownSessionGivesDefaults()
{
    TkxConnectionManager manager;
    QCOMPARE(manager.GetBackgroundColor(123), clBtnFace);
    QCOMPARE(manager.GetForegroundColor(123), clBtnText);
    QCOMPARE(manager.GetSessionID(123), 0);
}

void TestConnectionManager::invertColor_data()
{
    QTest::addColumn<int>("color");
    QTest::addColumn<int>("expected");
    QTest::newRow("white") << int(clWhite) << 0x9F9F9F;
    QTest::newRow("black wraps") << int(clBlack) << 0xA0A0A0;
    // Each byte moves by 0xA0 modulo 256, with no carry into its neighbour: 0x60 gives 0x00, 0x10
    // gives 0xB0 and 0xFF gives 0x9F.
    QTest::newRow("mixed bytes") << int(RGB(0x60, 0x10, 0xFF)) << int(RGB(0x00, 0xB0, 0x9F));
}

void TestConnectionManager::invertColor()
{
    QFETCH(int, color);
    QFETCH(int, expected);
    QCOMPARE(TkxConnectionManager::GetInvertColor(TColor(color)), TColor(expected));
}

QTEST_MAIN(TestConnectionManager)
#include "tst_connectionmanager.moc"
