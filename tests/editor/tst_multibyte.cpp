// Character classes and the small text routines of the editor.
#include "editor/editorutils.h"
#include "editor/multibyteutils.h"
#include "editor/rowstringlist.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

// Tests the functions that classify characters for the editor, its small string routines, and the
// shared cursors, images and dot lines. The data tables pin the ends of code point ranges, while
// the other slots trace short strings. Two kinds of shared state matter: the lead units, which
// leadUnits sets and clears again, and the resources that sharedResources and dotLines each create
// with EditorInitialize and release with EditorFinalize. Positions count from 1 in CellAt,
// IsWideCharAt and SurrogateTypeAt, but from 0 in StrSurrogateType.
class TestMultibyte : public QObject
{
    Q_OBJECT

private slots:
    void widthClass_data();
    void widthClass();
    void combiningMarks_data();
    void combiningMarks();
    void surrogates();
    void wideCharAt_data();
    void wideCharAt();
    void leadUnits();
    void strIncludes();
    void strToStrings_data();
    void strToStrings();
    void leadingBlanks_data();
    void leadingBlanks();
    void cjkTests();
    void sharedResources();
    void dotLines();
};

// The class numbers follow the letters in the row names: 0 is N, 1 F, 2 H, 3 W, 4 Na and 5 A. Many
// rows sit on either side of a range end, such as 9FC3 with 3 and 9FC4 with 0.
void TestMultibyte::widthClass_data()
{
    QTest::addColumn<uint>("cp");
    QTest::addColumn<int>("cls");
    QTest::newRow("ideographic space F") << 0x3000u << 1;
    QTest::newRow("halfwidth stop H") << 0xFF61u << 2;
    QTest::newRow("last halfwidth katakana H") << 0xFF9Fu << 2;
    QTest::newRow("first CJK ideograph W") << 0x4E00u << 3;
    QTest::newRow("last 5.1 ideograph W") << 0x9FC3u << 3;
    // Newer Unicode data makes this code point wide, so switching to a current table would change
    // the result here.
    QTest::newRow("after 5.1 ideographs N") << 0x9FC4u << 0;
    QTest::newRow("hangul jamo start W") << 0x1100u << 3;
    QTest::newRow("hangul jamo 1159 W") << 0x1159u << 3;
    QTest::newRow("jamo added later N") << 0x115Au << 0;
    QTest::newRow("jamo filler 115F W") << 0x115Fu << 3;
    QTest::newRow("latin A Na") << 0x41u << 4;
    QTest::newRow("inverted exclamation A") << 0xA1u << 5;
    QTest::newRow("a grave A") << 0xE0u << 5;
    QTest::newRow("control N") << 0x01u << 0;
    QTest::newRow("hiragana a W") << 0x3042u << 3;
    QTest::newRow("fullwidth A F") << 0xFF21u << 1;
    QTest::newRow("private use BMP A") << 0xE000u << 5;
    QTest::newRow("replacement char A") << 0xFFFDu << 5;
    QTest::newRow("surrogate N") << 0xD800u << 0;
    QTest::newRow("emoji N (above FFFD)") << 0x1F600u << 0;
    QTest::newRow("plane 2 start W") << 0x20000u << 3;
    QTest::newRow("plane 2 end W") << 0x2FFFDu << 3;
    // The wide range stops at 2FFFD, two short of the plane's end, and resumes at 30000.
    QTest::newRow("plane 2 noncharacter N") << 0x2FFFEu << 0;
    QTest::newRow("plane 3 W") << 0x30000u << 3;
    QTest::newRow("variation selector A") << 0xE0100u << 5;
    QTest::newRow("after selectors N") << 0xE01F0u << 0;
    QTest::newRow("plane 15 private N") << 0xF0000u << 0;
    QTest::newRow("plane 16 private N") << 0x10FFFDu << 0;
}

void TestMultibyte::widthClass()
{
    QFETCH(uint, cp);
    QFETCH(int, cls);
    // The cast matches the column's type, as QCOMPARE wants both sides alike.
    QCOMPARE(int(EastAsianWidthClass(cp)), cls);
}

void TestMultibyte::combiningMarks_data()
{
    QTest::addColumn<uint>("cp");
    QTest::addColumn<bool>("mark");
    QTest::newRow("grave accent") << 0x300u << true;
    QTest::newRow("letter a") << 0x61u << false;
    QTest::newRow("kannada 0CBF excluded") << 0xCBFu << false;
    QTest::newRow("kannada 0CC6 excluded") << 0xCC6u << false;
    QTest::newRow("khmer 17B4 excluded") << 0x17B4u << false;
    QTest::newRow("khmer 17B5 excluded") << 0x17B5u << false;
    QTest::newRow("kana voiced mark") << 0x3099u << true;
    QTest::newRow("musical 1D165") << 0x1D165u << true;
    QTest::newRow("musical 1D244") << 0x1D244u << true;
    QTest::newRow("selector E01EF") << 0xE01EFu << true;
    // Current Unicode data does class this one as a mark, so replacing the lookup with QChar's
    // category would fail here.
    QTest::newRow("mark added after 5.1") << 0x1AB0u << false;
}

void TestMultibyte::combiningMarks()
{
    QFETCH(uint, cp);
    QFETCH(bool, mark);
    QCOMPARE(IsCombiningMark(cp), mark);
}

void TestMultibyte::surrogates()
{
    // A surrogate half without its partner is dropped, be it the high one here or the low one two
    // lines below. The results end with a 0 that is not part of the text.
    QCOMPARE(StrToUCS4(QString(QChar(0xD83D)) + QLatin1Char('a')), QVector<quint32>({0x61, 0}));
    QCOMPARE(StrToUCS4(QString::fromUtf16(u"\xD83D\xDE00")), QVector<quint32>({0x1F600, 0}));
    QCOMPARE(StrToUCS4(QString(QChar(0xDE00)) + QLatin1Char('b')), QVector<quint32>({0x62, 0}));
    QCOMPARE(StrToUCS4(QString()), QVector<quint32>({0}));

    const QString pair = QString::fromUtf16(u"\xD83D\xDE00x");
    QCOMPARE(SurrogateTypeAt(pair, 1), 0);  // position 1 always gives 0
    QCOMPARE(SurrogateTypeAt(pair, 2), 2);
    QCOMPARE(SurrogateTypeAt(pair, 3), 0);
    QCOMPARE(SurrogateTypeAt(pair, 4), 0);
    // Same question with positions from 0 and the pair behind a letter: 1 is the high half, 2 the
    // low half, and 3 lies past the end and gives 0.
    const QString mid = QString::fromUtf16(u"a\xD83D\xDE00");
    QCOMPARE(StrSurrogateType(mid, 0), 0);
    QCOMPARE(StrSurrogateType(mid, 1), 1);
    QCOMPARE(StrSurrogateType(mid, 2), 2);
    QCOMPARE(StrSurrogateType(mid, 3), 0);
}

void TestMultibyte::wideCharAt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("ambiguousWide");
    QTest::addColumn<bool>("wide");
    const QString hira = QString::fromUtf16(u"a\x3042");
    const QString plusMinus = QString::fromUtf16(u"a\x00B1");
    QTest::newRow("hiragana") << hira << 2 << false << true;
    QTest::newRow("letter") << hira << 1 << false << false;
    QTest::newRow("ambiguous narrow") << plusMinus << 2 << false << false;
    // The plus-minus sign has an ambiguous width, so the flag alone decides; in the row above the
    // same text is narrow.
    QTest::newRow("ambiguous wide") << plusMinus << 2 << true << true;
    QTest::newRow("index 0") << hira << 0 << false << false;
    QTest::newRow("index past end") << hira << 3 << false << false;
    QTest::newRow("empty") << QString() << 1 << true << false;
    QTest::newRow("plane 2 after pair") << QString::fromUtf16(u"\xD840\xDC00z") << 1 << false << true;
    // The index counts code points, not units: D840 DC00 is U+20000 at index 1, so index 2 is the
    // z, although that is the third unit.
    QTest::newRow("code point index after pair") << QString::fromUtf16(u"\xD840\xDC00z") << 2 << false << false;
}

void TestMultibyte::wideCharAt()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(bool, ambiguousWide);
    QFETCH(bool, wide);
    QCOMPARE(IsWideCharAt(text, index, ambiguousWide), wide);
}

void TestMultibyte::leadUnits()
{
    const QString s = QString::fromUtf16(u"\x0081\x0041\x0042");
    QVERIFY(LeadUnits().none());
    QVERIFY(!IsLeadCharAt(s, 1));
    QVERIFY(!IsTrailCharAt(s, 2));

    // With page 932 set, U+0081 leads and the A behind it becomes its trail, while the B stands on
    // its own again.
    SetLeadUnits(LeadUnitsOfCodePage(932));
    QVERIFY(IsLeadCharAt(s, 1));
    QVERIFY(!IsLeadCharAt(s, 2));
    QVERIFY(IsTrailCharAt(s, 2));
    QVERIFY(!IsTrailCharAt(s, 3));
    // A lead unit that is itself a trail starts nothing.
    QVERIFY(!IsLeadCharAt(QString::fromUtf16(u"\x0081\x0081\x0041"), 2));
    // A match that would begin on a trail unit is not found.
    QVERIFY(!StrIncludes(QStringLiteral("A"), QString::fromUtf16(u"\x0081\x0041")));
    // B begins a whole character, so it is found in the same kind of text that hides the A.
    QVERIFY(StrIncludes(QStringLiteral("B"), s));
    // Under that page accented Latin letters are lead units.
    QVERIFY(IsLeadCharAt(QString::fromUtf16(u"\x00E0x"), 1));
    QVERIFY(LeadUnitsOfCodePage(936).test(0xFE));
    QVERIFY(LeadUnitsOfCodePage(1252).none());
    // The setting is shared with the slots that run after this one, so it is cleared here. The
    // search for A that failed above now succeeds.
    SetLeadUnits(TLeadUnits());
    QVERIFY(StrIncludes(QStringLiteral("A"), QString::fromUtf16(u"\x0081\x0041")));
}

void TestMultibyte::strIncludes()
{
    QVERIFY(StrIncludes(QStringLiteral("。"), QStringLiteral("、。，")));
    QVERIFY(!StrIncludes(QString(), QStringLiteral("abc")));
    QVERIFY(!StrIncludes(QStringLiteral("abcd"), QStringLiteral("abc")));
    QVERIFY(StrIncludes(QStringLiteral("bc"), QStringLiteral("abc")));
    // The c matches at the last position, but no room is left for the d.
    QVERIFY(!StrIncludes(QStringLiteral("cd"), QStringLiteral("abc")));
    QCOMPARE(CellAt(QStringLiteral("ab"), 2), QChar('b'));
    // A position outside the text, on either side, gives a null character instead of an error.
    QCOMPARE(CellAt(QStringLiteral("ab"), 3), QChar(0));
    QCOMPARE(CellAt(QStringLiteral("ab"), 0), QChar(0));
    // The last argument limits the count to that many leading characters: the first 3 hold one
    // tab, 99 covers the whole text, and -1 counts nothing.
    QCOMPARE(CountChar(QStringLiteral("a\tb\tc"), QLatin1Char('\t'), 3), 1);
    QCOMPARE(CountChar(QStringLiteral("a\tb\tc"), QLatin1Char('\t'), 99), 2);
    QCOMPARE(CountChar(QStringLiteral("a\tb"), QLatin1Char('\t'), -1), 0);
}

void TestMultibyte::strToStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("crlf") << QStringLiteral("a\r\nb") << QStringList({"a", "b"});
    QTest::newRow("lone cr") << QStringLiteral("x\ry") << QStringList({"x", "y"});
    // A final break ends the last line without opening an empty one; a second break, as in the
    // next row, does add one.
    QTest::newRow("trailing lf") << QStringLiteral("a\n") << QStringList({"a"});
    QTest::newRow("two lf") << QStringLiteral("a\n\n") << QStringList({"a", ""});
    // Only CR followed by LF is a single break. The reverse order is two, with an empty line
    // between them.
    QTest::newRow("lf cr") << QStringLiteral("a\n\rb") << QStringList({"a", "", "b"});
    // The length is given because fromUtf16 would otherwise stop at the embedded null.
    QTest::newRow("nul kept") << QString::fromUtf16(u"a\0b\r\nc", 6)
                              << QStringList({QString::fromUtf16(u"a\0b", 3), "c"});
}

void TestMultibyte::strToStrings()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    TEditorStringList list;
    // Earlier content has to disappear, even when the new text yields no lines.
    list.Add(QStringLiteral("old"));
    int changes = 0;
    // Attached after the Add above, so that only StrToStrings is counted. Clearing and refilling
    // the list must come to a single event, whatever the number of lines.
    list.OnChange = TNotifyEvent(this, [&](TPersistent *) { ++changes; });
    StrToStrings(text, list);
    QCOMPARE(list.ToStringList(), lines);
    QCOMPARE(changes, 1);
}

void TestMultibyte::leadingBlanks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("two spaces") << QStringLiteral("  x") << 2 << QStringLiteral("x");
    // The tab stops the measuring at 0, but trimming goes on through it and the spaces behind it.
    QTest::newRow("tab ends the width") << QStringLiteral("\t  x") << 0 << QStringLiteral("x");
    // The -1 sets empty text apart from text that merely has no leading blanks, which gives 0.
    QTest::newRow("empty") << QString() << -1 << QString();
    // U+30FB followed by U+0040 counts as one wide blank: 1 for the space and 2 for the pair make
    // 3.
    QTest::newRow("wide blank counts two") << QString::fromUtf16(u" \x30FB\x0040x") << 3 << QStringLiteral("x");
    // Control characters add no width but are trimmed, while the blank behind the y stays.
    QTest::newRow("control characters trimmed") << QStringLiteral("\x01\r y ") << 0 << QStringLiteral("y ");
    QTest::newRow("blanks only") << QStringLiteral("   ") << 3 << QString();
    // Without U+0040 behind it, U+30FB is ordinary text: no width, nothing trimmed.
    QTest::newRow("half a wide blank") << QString::fromUtf16(u"\x30FBx") << 0 << QString::fromUtf16(u"\x30FBx");
}

void TestMultibyte::leadingBlanks()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, trimmed);
    QCOMPARE(LeadingBlankWidth(text), width);
    QCOMPARE(TrimLeadingBlanks(text), trimmed);
}

void TestMultibyte::cjkTests()
{
    QVERIFY(IsCJKCharset(128));
    // The bit above the low byte does not matter; the value is still recognised as 136.
    QVERIFY(IsCJKCharset(0x100 | 136));
    QVERIFY(!IsCJKCharset(1));
    QVERIFY(IsCJKLocale(1041));
    QVERIFY(!IsCJKLocale(1033));
}

void TestMultibyte::sharedResources()
{
    EditorInitialize();
    QCOMPARE(BoxClipboardFormat, QStringLiteral("TEditor Box Type"));
    QVERIFY(crRightArrow > 0);
    QVERIFY(crDragSelCopy > crRightArrow);
    // The drawn cursors, made when first asked for, not the built-in shapes.
    QCOMPARE(ScreenCursor(crRightArrow).hotSpot(), QPoint(15, 0));
    QCOMPARE(ScreenCursor(crDragSelCopy).pixmap().size(), QSize(32, 32));
    // The next free index lies past both cursors, so a cursor added there does not replace either.
    QVERIFY(FreeCursorIndex() > crDragSelCopy);
    QCOMPARE(DefaultDigitImages().size(), 10);
    QCOMPARE(DefaultDigitImages()[0].size(), QSize(8, 11));
    QCOMPARE(DefaultMarkImages().size(), 6);
    QCOMPARE(DefaultMarkImages()[5].size(), QSize(11, 11));
    EditorFinalize();
}

void TestMultibyte::dotLines()
{
    EditorInitialize();
    // Three rows tall, so that the two lines on rows 1 and 2 can be checked separately.
    QImage img(20, 3, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The painter lives in its own block, so that it has finished before the pixels are read.
        QPainter p(&img);
        DrawDotLine(p, 3, 1, 9, clRed, clBlack);
        DrawDotLine(p, 4, 2, 10, clRed, clBlack);
    }
    // Both lines use the same two colours and share one cached bitmap.
    QCOMPARE(DotLineCollection->Count(), 1);
    // Each line starts with a dot at its left end and alternates.
    for (int x = 3; x <= 9; ++x)
        QCOMPARE(QColor(img.pixel(x, 1)), (x - 3) % 2 == 0 ? QColor(Qt::red) : QColor(Qt::black));
    // This line starts at column 4 and still begins with red: the pattern follows the line's own
    // left end, not the column number.
    QCOMPARE(QColor(img.pixel(4, 2)), QColor(Qt::red));
    QCOMPARE(QColor(img.pixel(10, 2)), QColor(Qt::red));
    QCOMPARE(QColor(img.pixel(2, 1)), QColor(Qt::white));
    QCOMPARE(QColor(img.pixel(10, 1)), QColor(Qt::white));

    // Longer than one cached line: the alternation goes on past its end.
    const int width = DotLineCollection->LineBitmap(clRed, clBlack).width();
    // Room for a line over columns 1 to width + 6, which is 6 pixels more than the cached bitmap
    // holds.
    QImage wide(width + 9, 1, QImage::Format_RGB32);
    wide.fill(Qt::white);
    {
        QPainter p(&wide);
        DrawDotLine(p, 1, 0, width + 6, clBlue, clWhite);
    }
    // The columns lie around the seam: the first width pixels end at column width, and width + 1
    // is where the pattern has to carry on without repeating a colour.
    for (int x : {width - 1, width, width + 1, width + 2, width + 5, width + 6})
        QCOMPARE(QColor(wide.pixel(x, 0)), (x - 1) % 2 == 0 ? QColor(Qt::blue) : QColor(Qt::white));
    // The second colour pair adds its own entry.
    QCOMPARE(DotLineCollection->Count(), 2);
    EditorFinalize();
    // Finalizing releases the shared collection and leaves its pointer null.
    QVERIFY(!DotLineCollection);
}

QTEST_MAIN(TestMultibyte)
#include "tst_multibyte.moc"
