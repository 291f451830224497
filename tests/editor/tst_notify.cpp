// Change notification bases and the file-extension component.
#include "editor/editorclasses.h"

#include <QtTest>

namespace {

class Value : public TNotifyPersistent
{
public:
    int value() const { return m_v; }
    void setValue(int v) { if (m_v != v) { m_v = v; Changed(); } }

private:
    int m_v = 0;
};

class Whole : public TNotifyPersistent
{
public:
    Whole() { part.SetOnChange(ChangedProcEvent()); }
    Value part;
};

class Stored : public TFileExtComponent
{
    Q_OBJECT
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
};

void TestNotify::updateBrackets()
{
    Value v;
    int fired = 0;
    v.SetOnChange(TNotifyEvent(this, [&](TPersistent *s) { QCOMPARE(s, &v); ++fired; }));
    v.setValue(1);
    v.setValue(1);
    QCOMPARE(fired, 1);

    fired = 0;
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
    w.ChangedProc(&w);
    QCOMPARE(fired, 1);
}

void TestNotify::eventList()
{
    Value owner;
    TNotifyEventList list(&owner);
    QStringList calls;
    int a = 0, b = 0;
    list.Add(TNotifyEvent(&a, [&](TPersistent *s) { QCOMPARE(s, &owner); calls << "a1"; }));
    list.Add(TNotifyEvent(&b, [&](TPersistent *s) { QCOMPARE(s, &owner); calls << "b"; }));
    list.Add(TNotifyEvent(&a, [&](TPersistent *) { calls << "a2"; }));
    int own = 0;
    list.SetOnChange(TNotifyEvent(this, [&](TPersistent *) { ++own; }));
    list.Changed();
    QCOMPARE(calls, QStringList({"a1", "b", "a2"}));
    QCOMPARE(own, 0);

    calls.clear();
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
    c.SetFileExtList({".sql", ".SQL", ".txt"});
    QCOMPARE(c.FileExtList().Count(), 2);
    QVERIFY(c.HasExt(QStringLiteral(".Sql")));
    QVERIFY(!c.HasExt(QStringLiteral(".pas")));
}

QTEST_MAIN(TestNotify)
#include "tst_notify.moc"
