// The work-space list in the settings store (numeric order of its subkeys, the
// values each object type keeps) and the scrambled form of old passwords.
#include "core/kxregistry.h"
#include "core/passwordscramble.h"
#include "core/startup.h"
#include "core/workspace.h"
#include "support/kxtestsupport.h"

#include <QtTest>

namespace {

// Saves and loads the global WorkSpaceList through the settings store, and turns passwords into
// scrambled text and back. The work-space tests set the list, save it, change it so that old
// contents would show, load it and compare; where they look at the stored subkeys they open and
// close AppRegistry themselves. List and registry are shared between the tests, so a work-space
// test starts with its own TempSettings and its own list. The password tests use neither and only
// pass bytes through EncodePassword and DecodePassword.
const QString WorkSpaceKey = RegistryRoot + QStringLiteral("\\WORKSPACE");

// Sets oid and TableName whatever the type, so that valuesDependOnObjectType can see which of them
// a save leaves out. The title "t" gives the object name "t_obj".
TkxWorkSpace entry(int type, const QString &title)
{
    TkxWorkSpace w;
    w.ObjectType = type;
    w.Title = title;
    w.Schema = QStringLiteral("public");
    w.ObjectName = title + QStringLiteral("_obj");
    w.Connect = QStringLiteral("kxuser@kxtest");
    w.oid = 16384;
    w.TableName = QStringLiteral("tab");
    return w;
}

QStringList titles()
{
    QStringList r;
    // std::as_const keeps the loop from detaching the shared list.
    for (const TkxWorkSpace &w : std::as_const(WorkSpaceList))
        r << w.Title;
    return r;
}

} // namespace

class tst_WorkSpace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InitializeCore(); }
    void moreThanTenEntriesKeepTheirOrder();
    void foreignSubkeyNamesLoadInNumericOrder();
    void valuesDependOnObjectType_data();
    void valuesDependOnObjectType();
    void scrambledLength_data();
    void scrambledLength();
    void scramblingIsRandomAndReversible();
    void decodeDropsPaddingBlanks();
    void decodeOfMalformedTextNeverFails();
};

// More than ten entries are needed to tell the orders apart: as text, subkey "10" sorts before
// "2", so a load in text order would give e0, e1, e10, e11, e2.
void tst_WorkSpace::moreThanTenEntriesKeepTheirOrder()
{
    kxtest::TempSettings tmp;
    WorkSpaceList.clear();
    QStringList expected;
    for (int i = 0; i < 12; ++i) {
        WorkSpaceList << entry(45, QStringLiteral("e%1").arg(i));
        expected << QStringLiteral("e%1").arg(i);
    }
    SaveWorkSpaceList();
    WorkSpaceList.clear();
    LoadWorkSpaceList();
    QCOMPARE(titles(), expected);

    // A second save after a load keeps the order, and rewrites the list whole.
    WorkSpaceList.removeAt(3);
    expected.removeAt(3);
    SaveWorkSpaceList();
    // The list is not cleared before this load. Eleven entries are still in it, and a load that
    // appended would leave 22.
    LoadWorkSpaceList();
    QCOMPARE(titles(), expected);
    QVERIFY(AppRegistry.OpenKey(WorkSpaceKey, false));
    QStringList keys = AppRegistry.GetKeyNames();
    AppRegistry.CloseKey();
    // The first save stored the subkeys 0 to 11, the second only 0 to 10. A subkey "11" left
    // behind would come back as an extra entry at the next load.
    QCOMPARE(keys.size(), 11);
    QVERIFY(!keys.contains(QStringLiteral("11")));
}

void tst_WorkSpace::foreignSubkeyNamesLoadInNumericOrder()
{
    kxtest::TempSettings tmp;
    // "007" counts as 7 and so belongs between 2 and 10; "x" is no number and goes last.
    for (const char *name : {"10", "x", "2", "007"}) {
        QVERIFY(AppRegistry.OpenKey(WorkSpaceKey + QLatin1Char('\\') + QLatin1String(name), true));
        AppRegistry.WriteString(QStringLiteral("Title"), QLatin1String(name));
        AppRegistry.CloseKey();
    }
    // Two entries that the load must replace, not keep in front of the four stored ones.
    WorkSpaceList = {entry(45, QStringLiteral("stale")), entry(45, QStringLiteral("stale"))};
    LoadWorkSpaceList();
    QCOMPARE(titles(), (QStringList{QStringLiteral("2"), QStringLiteral("007"), QStringLiteral("10"), QStringLiteral("x")}));
    QCOMPARE(WorkSpaceList[0].ObjectType, 45);  // missing "ObjectType"
    QCOMPARE(WorkSpaceList[0].Schema, QString());
}

// Types 51, 52 and 128 keep an oid, types 57, 66 and 127 a table name, and 45 keeps neither.
void tst_WorkSpace::valuesDependOnObjectType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("hasOid");
    QTest::addColumn<bool>("hasTableName");
    QTest::newRow("table") << 45 << false << false;
    QTest::newRow("procedure") << 51 << true << false;
    QTest::newRow("function") << 52 << true << false;
    QTest::newRow("aggregate") << 128 << true << false;
    QTest::newRow("trigger") << 57 << false << true;
    QTest::newRow("constraint") << 66 << false << true;
    QTest::newRow("rule") << 127 << false << true;
}

void tst_WorkSpace::valuesDependOnObjectType()
{
    QFETCH(int, type);
    QFETCH(bool, hasOid);
    QFETCH(bool, hasTableName);
    kxtest::TempSettings tmp;
    const TkxWorkSpace saved = entry(type, QStringLiteral("t"));
    WorkSpaceList = {saved};
    SaveWorkSpaceList();

    // The only entry is stored under subkey 0. The raw values are looked at because a load alone
    // would not show a value that was written without need.
    QVERIFY(AppRegistry.OpenKey(WorkSpaceKey + QStringLiteral("\\0"), false));
    QCOMPARE(AppRegistry.ValueExists(QStringLiteral("oid")), hasOid);
    QCOMPARE(AppRegistry.ValueExists(QStringLiteral("TableName")), hasTableName);
    QCOMPARE(AppRegistry.GetDataType(QStringLiteral("ObjectType")), TRegDataType::rdInteger);
    AppRegistry.CloseKey();

    // A blank entry takes the place of the saved one, so the fields compared below can only come
    // from the store.
    WorkSpaceList = {TkxWorkSpace()};
    LoadWorkSpaceList();
    QCOMPARE(WorkSpaceList.size(), 1);
    const TkxWorkSpace &w = WorkSpaceList[0];
    QCOMPARE(w.ObjectType, type);
    QCOMPARE(w.Title, saved.Title);
    QCOMPARE(w.Schema, saved.Schema);
    QCOMPARE(w.ObjectName, saved.ObjectName);
    QCOMPARE(w.Connect, saved.Connect);
    // A value that was not stored comes back as 0 or empty, although the saved entry held 16384
    // and "tab".
    QCOMPARE(w.oid, hasOid ? saved.oid : 0);
    QCOMPARE(w.TableName, hasTableName ? saved.TableName : QString());
}

void tst_WorkSpace::scrambledLength_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("1 byte") << QByteArray("a") << 132;
    // One byte and 64 bytes both give 132 characters, so the length of the scrambled text does not
    // tell them apart; 70 bytes need 144.
    QTest::newRow("64 bytes") << QByteArray(64, 'z') << 132;
    QTest::newRow("70 bytes") << QByteArray(70, 'z') << 144;
}

void tst_WorkSpace::scrambledLength()
{
    QFETCH(QByteArray, password);
    QFETCH(int, length);
    const QByteArray s = EncodePassword(password);
    QCOMPARE(s.size(), length);
    for (char c : s)
        QVERIFY(QByteArray(PasswordAlphabet).contains(c));
    QCOMPARE(DecodePassword(s), password);
}

void tst_WorkSpace::scramblingIsRandomAndReversible()
{
    // Bytes above 127 (a CP932 password) survive: both directions work on bytes.
    const QByteArray password = QByteArray("p@ss ") + QByteArray("\x83\x70\x83\x58", 4) + QByteArray("!\"'");
    QSet<QByteArray> seen;
    for (int i = 0; i < 20; ++i) {
        const QByteArray s = EncodePassword(password);
        seen.insert(s);
        QCOMPARE(DecodePassword(s), password);
    }
    // Two results may be equal by chance, so twenty are made and only two different ones are asked
    // for.
    QVERIFY(seen.size() > 1);
}

void tst_WorkSpace::decodeDropsPaddingBlanks()
{
    // Blanks and tabs at both ends are dropped, so a password that begins or ends with one does
    // not come back whole. A blank inside survives, as the test above shows.
    QCOMPARE(DecodePassword(EncodePassword("  secret \t")), QByteArray("secret"));
    QCOMPARE(DecodePassword(QByteArray()), QByteArray());
}

void tst_WorkSpace::decodeOfMalformedTextNeverFails()
{
    QCOMPARE(DecodePassword("ab"), QByteArray());
    const QByteArray cut = EncodePassword("secret").left(57);
    // The results from here on are not compared: the calls only have to return without a crash or
    // an exception.
    DecodePassword(cut);
    DecodePassword(QByteArray(200, '#'));
    DecodePassword(QByteArray(1, '\0'));
}

QTEST_MAIN(tst_WorkSpace)
#include "tst_workspace.moc"
