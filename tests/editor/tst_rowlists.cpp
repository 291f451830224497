// The editor's string lists: range errors, packed row values and change events.
#include "editor/rowstringlist.h"

#include <QtTest>

// Checks the list that holds the editor's rows, where each row carries its text, a data string, a
// number and a group of small fields such as brackets, tokens and marks. Each test fills a fresh
// list and reads it back through the getters. Together they fix three rules: a bad index throws
// and changes nothing, a write to one field leaves its neighbours alone, and OnChanging and
// OnChange come in pairs for changes of the text but not for changes of row data.
class TestRowLists : public QObject
{
    Q_OBJECT

private slots:
    void rangeErrors();
    void newRowDefaults();
    void fieldsAreIndependent();
    void exchangeMovesEverything();
    void changeEvents();
};

void TestRowLists::rangeErrors()
{
    TEditorStringList list;
    list.Add(QStringLiteral("a"));
    list.Insert(1, QStringLiteral("b"));  // Count appends
    QCOMPARE(list.ToStringList(), QStringList({"a", "b"}));
    // With two rows Insert accepts 0 to 2, since Count means append, while the other calls accept
    // only 0 and 1. That is why 3 is the first bad index here and 2 the first bad one for Delete.
    QVERIFY_THROWS_EXCEPTION(EStringListError, list.Insert(3, QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(EStringListError, list.Get(-1));
    QVERIFY_THROWS_EXCEPTION(EStringListError, list.Delete(2));
    QVERIFY_THROWS_EXCEPTION(EStringListError, list.GetBrackets(2));
    QVERIFY_THROWS_EXCEPTION(EStringListError, list.SetRowMarks(5, 1));
    // Written out by hand because the message is compared too. QFAIL leaves the test if Put does
    // not throw.
    try {
        list.Put(9, QString());
        QFAIL("no error");
    } catch (const EStringListError &e) {
        QCOMPARE(e.message(), QStringLiteral("リストのインデックスが範囲を超えています"));
    }
    // The failed calls left the list as it was.
    QCOMPARE(list.Count(), 2);
}

void TestRowLists::newRowDefaults()
{
    TEditorStringList list;
    list.Add(QStringLiteral("x"));
    QCOMPARE(list.GetRows(0), raCrlf);
    QCOMPARE(list.GetPrevRows(0), raCrlf);
    // A new row starts at -2 and not at 0, because 0 is already the index of a bracket pair.
    QCOMPARE(list.GetBrackets(0), -2);
    QCOMPARE(list.GetElements(0), 0);
    QCOMPARE(list.GetWrappedBytes(0), 0);
    QCOMPARE(list.GetRemains(0), 0);
    QCOMPARE(list.GetTokens(0), QChar(0));
    QCOMPARE(list.GetPrevTokens(0), QChar(0));
    QCOMPARE(list.GetRowMarks(0), TRowMarks(0));
}

void TestRowLists::fieldsAreIndependent()
{
    TEditorStringList list;
    list.Add(QString());
    // All fields are written before the first one is read, so a setter that spilled into a
    // neighbour would show up. Several values fill eight bits (255, 0xFF) to put pressure on the
    // field borders.
    list.SetPrevRows(0, raEof);
    list.SetBrackets(0, 13);
    list.SetElements(0, 255);
    list.SetWrappedBytes(0, 200);
    list.SetRemains(0, 255);
    list.SetTokens(0, QChar(0xFF));
    list.SetPrevTokens(0, QChar(26));
    // Lowest and highest mark together: bit 0 and bit 15 make 0x8001.
    list.SetRowMarks(0, RowMark(rm0) | RowMark(rm15));
    list.SetRows(0, raWrapped);
    QCOMPARE(list.GetRows(0), raWrapped);
    QCOMPARE(list.GetPrevRows(0), raEof);
    QCOMPARE(list.GetBrackets(0), 13);
    QCOMPARE(list.GetElements(0), 255);
    QCOMPARE(list.GetWrappedBytes(0), 200);
    QCOMPARE(list.GetRemains(0), 255);
    QCOMPARE(list.GetTokens(0), QChar(0xFF));
    QCOMPARE(list.GetPrevTokens(0), QChar(26));
    QCOMPARE(list.GetRowMarks(0), TRowMarks(0x8001));
    // Going from 13 to a negative number must not disturb the 255 held in the elements field.
    list.SetBrackets(0, -2);
    QCOMPARE(list.GetBrackets(0), -2);
    QCOMPARE(list.GetElements(0), 255);
    list.SetRowMarks(0, 0);
    QCOMPARE(list.GetTokens(0), QChar(0xFF));
    QCOMPARE(list.GetPrevTokens(0), QChar(26));
}

void TestRowLists::exchangeMovesEverything()
{
    TEditorStringList list;
    list.Add(QStringLiteral("a"));
    list.Add(QStringLiteral("b"));
    list.PutDataStr(0, QStringLiteral("da"));
    list.PutData(0, 7);
    list.SetRowMarks(0, RowMark(rm3));
    list.SetBrackets(0, 4);
    // Row 1 gets a value of its own, so the exchange is checked in both directions.
    list.SetRows(1, raEof);
    list.Exchange(0, 1);
    QCOMPARE(list.Get(1), QStringLiteral("a"));
    QCOMPARE(list.GetDataStr(1), QStringLiteral("da"));
    QCOMPARE(list.GetData(1), quintptr(7));
    QCOMPARE(list.GetRowMarks(1), RowMark(rm3));
    QCOMPARE(list.GetBrackets(1), 4);
    QCOMPARE(list.GetRows(0), raEof);
    // Row 1 had no data string, and row 0 must now have none either; a one-way copy would leave
    // "da" here.
    QCOMPARE(list.GetDataStr(0), QString());
    QVERIFY_THROWS_EXCEPTION(EStringListError, list.Exchange(0, 2));
}

void TestRowLists::changeEvents()
{
    TEditorStringList list;
    int changing = 0, changed = 0;
    list.OnChanging = TNotifyEvent(this, [&](TPersistent *) { ++changing; });
    // At each OnChange exactly one more OnChanging must have been seen. For the second pair
    // changing is 2 while changed is still 1.
    list.OnChange = TNotifyEvent(this, [&](TPersistent *) { QCOMPARE(changing, changed + 1); ++changed; });
    // Clearing an empty list changes nothing and raises neither event.
    list.Clear();
    QCOMPARE(changing + changed, 0);

    // Ten additions inside one bracket give one OnChanging and one OnChange.
    list.BeginUpdate();
    for (int i = 0; i < 10; ++i)
        list.Add(QString::number(i));
    list.EndUpdate();
    QCOMPARE(changing, 1);
    QCOMPARE(changed, 1);

    // Data, items and marks are not text, so these writes raise no event and changed stays at 1.
    list.PutData(0, 1);
    list.PutDataStr(0, QStringLiteral("x"));
    list.PutItem(0, 5);
    list.PutItem2(0, 5);
    list.SetRowMarks(1, 3);
    QCOMPARE(changed, 1);

    list.Clear();
    QCOMPARE(changing, 2);
    QCOMPARE(changed, 2);
    // Outside a bracket each call reports on its own: 2 so far plus Add, Put and Delete makes 5.
    list.Add(QStringLiteral("y"));
    list.Put(0, QStringLiteral("z"));
    list.Delete(0);
    QCOMPARE(changed, 5);
}

QTEST_MAIN(TestRowLists)
#include "tst_rowlists.moc"
