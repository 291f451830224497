// Finding text: the buffer search with its options, and the editor's search
// in chunks of rows that marks the hit.
#include "editor/editorcontrol.h"
#include "editor/editorutils.h"
#include "editor/textsearch.h"

#include <QtTest>

// Checks text search on two levels. FindInBuffer gets a plain string, a start and the length of
// the previous hit, and moves both to the new hit; a table covers folding of letters, whole words,
// stepping over blanks and the backward direction. TEditor::Search runs over the editor's rows,
// and the tests read the hit back as a row and column. Repeated calls go on from the last hit, so
// the order of the searches within a test matters. EditorInitialize runs once, before the first
// test.
class TestTextSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { EditorInitialize(); }
    void findInBuffer_data();
    void findInBuffer();
    void badArguments();
    void searchSteps_data();
    void searchSteps();
    void searchAcrossChunks();
    void searchBackwardsFromCaret();
};

void TestTextSearch::findInBuffer_data()
{
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("found");
    QTest::addColumn<int>("length");
    // The options column is declared as int, so the flag is kept as an int here and turned back
    // into TSearchOptions in findInBuffer.
    const int down = sfrDown;
    QTest::newRow("lower finds capitals") << "xx SELECT" << 0 << "select" << down << 3 << 6;
    QTest::newRow("match case keeps the exact form") << "Select SELECT select" << 0 << "select" << (down | sfrMatchCase) << 14 << 6;
    QTest::newRow("full-width letters fold") << "ａｂｃ" << 0 << "ＡＢＣ" << down << 0 << 3;
    QTest::newRow("greek and cyrillic fold") << "σ ж" << 0 << "Ж" << down << 2 << 1;
    QTest::newRow("a letter outside the lists compares as written") << "É é" << 0 << "é" << down << 2 << 1;
    // The "def" at 3 follows a letter and is passed over; the one at 7 has a blank before it and
    // the buffer's end after it.
    QTest::newRow("whole word skips a word's end") << "abcdef def" << 0 << "def" << (down | sfrWholeWord) << 7 << 3;
    QTest::newRow("whole word at the buffer end") << "xdef" << 0 << "def" << (down | sfrWholeWord) << -1 << 0;
    QTest::newRow("underscore is a delimiter") << "abc_def" << 0 << "def" << (down | sfrWholeWord) << 4 << 3;
    QTest::newRow("pattern starting with a delimiter") << "a .b" << 0 << ".b" << (down | sfrWholeWord) << -1 << 0;
    QTest::newRow("japanese is made of word characters") << "日本語" << 0 << "本" << (down | sfrWholeWord) << -1 << 0;
    // The hit runs from the "a" at 7 to the "m" at 15. Its length of 9 counts the line break and
    // the two blanks inside it, not just the five characters of the pattern.
    QTest::newRow("line break and blanks stepped over")
        << "select a\r\n  from" << 0 << "afrom" << (down | sfrIncludeCRLF | sfrIncludeSpace) << 7 << 9;
    // The hit starts at the "a", so the line break before it is not counted; otherwise it would be
    // found at 0 with length 4.
    QTest::newRow("no stepping before the first character") << "\r\nab" << 0 << "ab" << (down | sfrIncludeCRLF) << 2 << 2;
    // Going backwards, the whole match must lie before the start: the "ab" at 3 ends at 5 and just
    // fits.
    QTest::newRow("backwards ends at the start") << "ab ab ab" << 5 << "ab" << 0 << 3 << 2;
    // The "ab" at 3 would end at 5, beyond the start of 4, so the one at 0 is found.
    QTest::newRow("backwards not past the start") << "ab ab" << 4 << "ab" << 0 << 0 << 2;
}

void TestTextSearch::findInBuffer()
{
    QFETCH(QString, buffer);
    QFETCH(int, start);
    QFETCH(QString, pattern);
    QFETCH(int, options);
    QFETCH(int, found);
    QFETCH(int, length);
    int s = start, l = 0;
    const bool ok = FindInBuffer(buffer, s, l, pattern, TSearchOptions(options));
    QCOMPARE(ok, found >= 0);
    if (ok) {
        QCOMPARE(s, found);
        QCOMPARE(l, length);
    } else {
        // A failed search must leave the start where the caller set it.
        QCOMPARE(s, start);
    }
}

void TestTextSearch::badArguments()
{
    int s = 0, l = 0;
    QVERIFY(!FindInBuffer(QStringLiteral("abc"), s, l, QString(), sfrDown));
    QVERIFY(!FindInBuffer(QString(), s, l, QStringLiteral("a"), sfrDown));
    // Position 4 lies past the end of the three characters.
    s = 4;
    QVERIFY(!FindInBuffer(QStringLiteral("abc"), s, l, QStringLiteral("a"), sfrDown));
    s = 0;
    l = -1;
    QVERIFY(!FindInBuffer(QStringLiteral("abc"), s, l, QStringLiteral("a"), sfrDown));
    // The previous hit's length is stepped over.
    s = 0;
    l = 2;
    // The search begins at 0 + 2, so the "ab" at 0 is not found a second time.
    QVERIFY(FindInBuffer(QStringLiteral("ababab"), s, l, QStringLiteral("ab"), sfrDown));
    QCOMPARE(s, 2);
}

void TestTextSearch::searchSteps_data()
{
    QTest::addColumn<int>("style");
    QTest::newRow("select") << int(hsSelect);
    QTest::newRow("draw") << int(hsDraw);
    QTest::newRow("caret") << int(hsCaret);
}

// Searching twice finds the next occurrence whatever the hit style.
void TestTextSearch::searchSteps()
{
    QFETCH(int, style);
    TEditor e;
    e.resize(400, 200);
    e.Lines()->SetText(QStringLiteral("one two\r\ntwo two\r\n"));
    e.SetHitStyle(TEditorHitStyle(style));
    QList<QPoint> hits;
    // The loop ends only when Search finds nothing below the last hit, so a hit style that did not
    // move on would keep it running.
    while (e.Search(QStringLiteral("TWO"), sfrDown))
        hits << QPoint(e.SelStrPosition().Sc, e.SelStrPosition().Sr);
    QCOMPARE(hits, (QList<QPoint>{{4, 0}, {0, 1}, {4, 1}}));
    // The search that ended the loop failed, yet the last hit and its length are still there.
    QCOMPARE(e.HitSelLength(), 3);
    if (style == hsCaret) {
        QCOMPARE(e.Col(), 4);  // the caret stands at the hit's start, stretched over it
        QCOMPARE(e.MakeCaret().width(), 3 * e.ColWidth());
    } else if (style == hsDraw) {
        QVERIFY(e.HitSelected());
    } else {
        QCOMPARE(e.SelText(), QStringLiteral("two"));
    }
    // Backwards from the last hit finds the one before it.
    QVERIFY(e.Search(QStringLiteral("two"), 0));
    QCOMPARE(e.SelStrPosition().Sr, 1);
    QCOMPARE(e.SelStrPosition().Sc, 0);
    QVERIFY(!e.Search(QString(), sfrDown));
}

void TestTextSearch::searchAcrossChunks()
{
    // Rows of 100 characters and a line break: the first chunk holds rows 0..80;
    // a match crosses the seam into row 81.
    QStringList rows;
    for (int i = 0; i < 300; ++i)
        rows << QString(100, QLatin1Char('x'));
    rows[80] = QString(97, QLatin1Char('x')) + QStringLiteral("abc");
    rows[81] = QStringLiteral("def") + QString(97, QLatin1Char('x'));
    // The only "def" in the text that stands as a whole word; the one opening row 81 runs on into
    // the x's. "ab def" also must not count as "abc" in the backward search.
    rows[250] = QStringLiteral("ab def ") + QString(93, QLatin1Char('x'));
    TEditor e;
    e.resize(400, 200);
    e.Lines()->SetText(rows.join(QStringLiteral("\r\n")));
    QVERIFY(e.Search(QStringLiteral("abcdef"), sfrDown | sfrIncludeCRLF));
    QCOMPARE(e.SelStrPosition().Sr, 80);
    QCOMPARE(e.SelStrPosition().Sc, 97);
    // Three characters of row 80, two of the line break and three of row 81.
    QCOMPARE(e.SelLength(), 8);  // the line break belongs to the hit
    QVERIFY(e.Search(QStringLiteral("def"), sfrDown | sfrWholeWord));
    QCOMPARE(e.SelStrPosition().Sr, 250);
    QVERIFY(!e.Search(QStringLiteral("def"), sfrDown | sfrWholeWord));
    e.SetRowCol(299, 50);
    // From row 299 the search has to go back through many rows without a match before it reaches
    // row 80.
    QVERIFY(e.Search(QStringLiteral("abc"), 0));
    QCOMPARE(e.SelStrPosition().Sr, 80);
}

void TestTextSearch::searchBackwardsFromCaret()
{
    TEditor e;
    e.resize(400, 200);
    e.Lines()->SetText(QStringLiteral("abc abc"));
    e.SetRowCol(0, 6);  // inside the second "abc"
    // The second "abc" covers columns 4 to 6 and would end at 7, past the caret, so the first one
    // is found.
    QVERIFY(e.Search(QStringLiteral("abc"), 0));
    QCOMPARE(e.SelStrPosition().Sc, 0);
    e.CleanSelection();
    e.SetRowCol(0, 7);  // a match that ends exactly at the caret
    QVERIFY(e.Search(QStringLiteral("abc"), 0));
    QCOMPARE(e.SelStrPosition().Sc, 4);
}

QTEST_MAIN(TestTextSearch)
#include "tst_textsearch.moc"
