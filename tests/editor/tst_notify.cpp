// Change notification bases, the file-extension component and the ini and
// settings-store forms of a component stream.
#include "editor/editorclasses.h"
#include "platform/registry/registry.h"
#include "support/kxtestsupport.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Smallest object that can notify. Its setter calls Changed() only for a different number, so the
// tests can tell a real change from a repeated write.
class Value : public TNotifyPersistent
{
public:
    int value() const { return m_v; }
    // The number is stored before Changed() runs, so a handler that reads value() sees the new
    // one.
    void setValue(int v) { if (m_v != v) { m_v = v; Changed(); } }

private:
    int m_v = 0;
};

class Whole : public TNotifyPersistent
{
public:
    // Binds the part's change event to the owner's ChangedProcEvent(), so a change in part travels
    // on to whoever listens to the owner. Without this line part would change and the owner's
    // handler would not hear of it.
    Whole() { part.SetOnChange(ChangedProcEvent()); }
    Value part;
};

// Adds two properties to the inherited extension list, so a round trip has to carry fields of the
// subclass as well as those of the base. The class needs Q_OBJECT for them, and being declared in
// a .cpp it relies on the moc include at the end.
class Stored : public TFileExtComponent
{
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(int size MEMBER size)

public:
    QString name;
    int size = 0;
};

}  // namespace

class TestNotify : public QObject
{
    Q_OBJECT

private slots:
    void updateBrackets();
    void ownedPartNotifiesOwner();
    void eventList();
    void fileExtensions();
    void iniHexLines();
    void componentRoundTrip();
    void componentInTheSettingsStore();
};

void TestNotify::updateBrackets()
{
    Value v;
    int fired = 0;
    // The handler also checks the sender: listeners are given the object that changed, not the
    // part of the test that set the event.
    v.SetOnChange(TNotifyEvent(this, [&](TPersistent *s) { QCOMPARE(s, &v); ++fired; }));
    v.setValue(1);
    v.setValue(1);
    QCOMPARE(fired, 1);

    fired = 0;
    // Three different values mean three calls of Changed() inside the bracket. None gets out while
    // it is open, and EndUpdate reports them as a single event.
    v.BeginUpdate();
    v.setValue(2);
    v.setValue(3);
    v.setValue(4);
    QCOMPARE(fired, 0);
    v.EndUpdate();
    QCOMPARE(fired, 1);

    fired = 0;
    v.BeginUpdate();
    v.EndUpdate();
    QCOMPARE(fired, 1);  // the closing bracket notifies even without a change

    fired = 0;
    // Brackets nest. After the first EndUpdate one is still open, so the count stays 0; only the
    // outer one lets the event through.
    v.BeginUpdate();
    v.BeginUpdate();
    v.setValue(5);
    v.EndUpdate();
    QCOMPARE(fired, 0);
    v.EndUpdate();
    QCOMPARE(fired, 1);
}

void TestNotify::ownedPartNotifiesOwner()
{
    Whole w;
    int fired = 0;
    w.SetOnChange(TNotifyEvent(this, [&](TPersistent *) { ++fired; }));
    w.part.setValue(7);
    QCOMPARE(fired, 1);
    // With the owner itself as the sender ChangedProc does not raise OnChange, so the count stays
    // at the 1 that came from the part.
    w.ChangedProc(&w);
    QCOMPARE(fired, 1);
}

void TestNotify::eventList()
{
    Value owner;
    TNotifyEventList list(&owner);
    QStringList calls;
    int a = 0, b = 0;
    // The addresses of a and b serve only as identities for the handlers; their values are not
    // used. "a1" and "a2" share &a on purpose, so that Remove later finds two candidates.
    list.Add(TNotifyEvent(&a, [&](TPersistent *s) { QCOMPARE(s, &owner); calls << "a1"; }));
    list.Add(TNotifyEvent(&b, [&](TPersistent *s) { QCOMPARE(s, &owner); calls << "b"; }));
    list.Add(TNotifyEvent(&a, [&](TPersistent *) { calls << "a2"; }));
    int own = 0;
    // The list's own OnChange is separate from the handlers added to it. Changed() runs the added
    // ones in the order of adding and leaves own at 0.
    list.SetOnChange(TNotifyEvent(this, [&](TPersistent *) { ++own; }));
    list.Changed();
    QCOMPARE(calls, QStringList({"a1", "b", "a2"}));
    QCOMPARE(own, 0);

    calls.clear();
    // The event passed in has an empty function, so the match goes by the object pointer &a and
    // not by the callable.
    list.Remove(TNotifyEvent(&a, {}));  // only the later copy goes
    list.Changed();
    QCOMPARE(calls, QStringList({"a1", "b"}));

    calls.clear();
    list.BeginUpdate();
    list.Changed();
    QVERIFY(calls.isEmpty());
    list.EndUpdate();
    QCOMPARE(calls, QStringList({"a1", "b"}));
}

void TestNotify::fileExtensions()
{
    Stored c;
    // ".sql" and ".SQL" differ only in case and count as one entry, so three strings give a count
    // of 2. HasExt ignores case in the same way.
    c.SetFileExtList({".sql", ".SQL", ".txt"});
    QCOMPARE(c.FileExtList().Count(), 2);
    QVERIFY(c.HasExt(QStringLiteral(".Sql")));
    QVERIFY(!c.HasExt(QStringLiteral(".pas")));
}

void TestNotify::iniHexLines()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("x.ini"));
    // 70 bytes make 140 hex digits, stored as lines of at most 64: 64 + 64 + 12, that is 32, 32
    // and 6 bytes. K_c holds the number of lines and K_d0 onwards hold the digits.
    QByteArray data(70, '\0');
    // The values run from 0 to 207, so the data has a zero byte and bytes above 127. The first six
    // are 0, 3, 6, 9, 12 and 15, which gives 000306090C0F in upper case.
    for (int i = 0; i < 70; ++i)
        data[i] = char(i * 3);
    WriteHexLines(ini, QStringLiteral("S"), QStringLiteral("K"), data);
    {
        QSettings s(ini, QSettings::IniFormat);
        QCOMPARE(s.value("S/K_c").toString(), QStringLiteral("3"));
        QCOMPARE(s.value("S/K_d0").toString().size(), 64);
        QCOMPARE(s.value("S/K_d1").toString().size(), 64);
        QCOMPARE(s.value("S/K_d2").toString().size(), 12);
        QVERIFY(s.value("S/K_d0").toString().startsWith(QLatin1String("000306090C0F")));
    }
    QCOMPARE(ReadHexLines(ini, QStringLiteral("S"), QStringLiteral("K")), data);

    // Ten bytes need one line where three stood before. The surplus K_d1 and K_d2 have to go, or
    // the section would keep digits that belong to no value.
    WriteHexLines(ini, QStringLiteral("S"), QStringLiteral("K"), QByteArray(10, 'a'));
    {
        QSettings s(ini, QSettings::IniFormat);
        QCOMPARE(s.value("S/K_c").toString(), QStringLiteral("1"));
        QVERIFY(!s.contains("S/K_d1"));
        QVERIFY(!s.contains("S/K_d2"));
    }
    // Empty data removes the count along with the lines instead of storing a count of 0.
    WriteHexLines(ini, QStringLiteral("S"), QStringLiteral("K"), QByteArray());
    QSettings s(ini, QSettings::IniFormat);
    QVERIFY(!s.contains("S/K_c"));
    QVERIFY(!s.contains("S/K_d0"));
    // A pair that is not hex gives byte 0.
    s.setValue("S/B_c", "1");
    s.setValue("S/B_d0", "41zz42");
    // Writes both keys out before ReadHexLines, which is given only the path, looks for them.
    s.sync();
    // "41zz42" is read as the pairs 41, zz and 42, giving 'A', 0 and 'B'. The explicit length 3
    // keeps the bytes after the zero in the expected value.
    QCOMPARE(ReadHexLines(ini, QStringLiteral("S"), QStringLiteral("B")), QByteArray("A\0B", 3));
}

void TestNotify::componentRoundTrip()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("c.ini"));
    Stored a;
    a.name = QStringLiteral("名前");
    a.size = 12;
    a.SetFileExtList({QStringLiteral(".sql")});
    a.WriteIni(ini, QStringLiteral("Editor"), QStringLiteral("Prop"));
    Stored b;
    b.ReadIni(ini, QStringLiteral("Editor"), QStringLiteral("Prop"));
    QCOMPARE(b.name, a.name);
    QCOMPARE(b.size, 12);
    QVERIFY(b.HasExt(QStringLiteral(".SQL")));

    // A missing key and a missing file both leave the object as it was: ReadIni does not throw and
    // does not reset size to 0.
    Stored untouched;
    untouched.size = 5;
    untouched.ReadIni(ini, QStringLiteral("Editor"), QStringLiteral("Missing"));
    untouched.ReadIni(dir.filePath(QStringLiteral("none.ini")), QStringLiteral("Editor"), QStringLiteral("Prop"));
    QCOMPARE(untouched.size, 5);

    // Another class takes what it publishes and passes over the rest.
    TFileExtComponent plain;
    plain.LoadFromStream(a.SaveToStream());
    QVERIFY(plain.HasExt(QStringLiteral(".sql")));
    // QObject's setProperty would attach an unknown name as a dynamic property, so an empty list
    // shows that name and size were skipped and not stuck onto the object.
    QVERIFY(plain.dynamicPropertyNames().isEmpty());

    const QString blocked = dir.filePath(QStringLiteral("sub"));
    // Creates a plain file called "sub". A path that uses it as a directory cannot be created,
    // which forces the write to fail and WriteIni to throw.
    QVERIFY(QFile(blocked).open(QIODevice::WriteOnly));
    QVERIFY_THROWS_EXCEPTION(Exception, a.WriteIni(blocked + QStringLiteral("/x.ini"), QStringLiteral("E"),
                                                   QStringLiteral("P")));
}

void TestNotify::componentInTheSettingsStore()
{
    const kxtest::TempSettings settings;
    const QString root = QStringLiteral("\\Software\\Brellwick\\KXP24R");
    Stored a;
    a.name = QStringLiteral("名前");
    a.size = 12;
    a.WriteReg(root, QStringLiteral("EDITOR"), QStringLiteral("Prop"));
    {
        // The stream as one binary value under root\section, as earlier files hold it.
        TRegistry reg;
        QVERIFY(reg.OpenKeyReadOnly(root + QStringLiteral("\\EDITOR")));
        QCOMPARE(reg.GetDataType(QStringLiteral("Prop")), TRegDataType::rdBinary);
        // The comparison streams the object a second time, so it also requires that an unchanged
        // object gives the same bytes on each save.
        QCOMPARE(reg.ReadBinaryData(QStringLiteral("Prop")), a.SaveToStream());
    }
    Stored b;
    b.ReadReg(root, QStringLiteral("EDITOR"), QStringLiteral("Prop"));
    QCOMPARE(b.name, a.name);
    QCOMPARE(b.size, 12);

    Stored untouched;
    untouched.size = 5;
    // First a missing value under a key that exists, then a key that does not exist. Neither read
    // touches the object.
    untouched.ReadReg(root, QStringLiteral("EDITOR"), QStringLiteral("Missing"));
    untouched.ReadReg(root, QStringLiteral("NOKEY"), QStringLiteral("Prop"));
    QCOMPARE(untouched.size, 5);
}

QTEST_MAIN(TestNotify)
#include "tst_notify.moc"
