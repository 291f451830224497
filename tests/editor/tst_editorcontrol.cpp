// The editor control: construction, properties with their clamps, caret
// placement over tabs and wide characters, text offsets, word wrap, shared
// lists, and what it paints (sampled from an offscreen rendering).
#include "editor/editorcontrol.h"
#include "editor/editorutils.h"

#include <QImage>
#include <QPaintEvent>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

namespace {

// Collects the region of every paint of a widget while it lives.
class PaintSpy : public QObject
{
public:
    PaintSpy(QWidget *w, QRegion &painted) : m_painted(painted) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }

private:
    QRegion &m_painted;
};

QImage shot(TEditor &e)
{
    return e.viewport()->grab().toImage();
}

QColor at(const QImage &img, int x, int y)
{
    return QColor(img.pixel(x, y));
}

// The colour, or the colour over a white background at a glyph's edge (at
// least half covered): a glyph stands on its cell, which need not put its
// strokes on whole pixels.
bool ofColour(const QColor &p, const QColor &c)
{
    if (p == c)
        return true;
    const int d[3] = {c.red() - 255, c.green() - 255, c.blue() - 255};
    const int v[3] = {p.red() - 255, p.green() - 255, p.blue() - 255};
    const int k = int(std::max_element(d, d + 3, [](int a, int b) { return std::abs(a) < std::abs(b); }) - d);
    if (std::abs(d[k]) < 64)
        return false;
    const double cover = double(v[k]) / d[k];
    if (cover < 0.5 || cover > 1.0)
        return false;
    for (int i = 0; i < 3; ++i)
        if (std::abs(v[i] - cover * d[i]) > 24)
            return false;
    return true;
}

// Whether any pixel of the rectangle has the colour.
bool anyPixel(const QImage &img, const QRect &r, const QColor &c)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && ofColour(QColor(img.pixel(x, y)), c))
                return true;
    return false;
}

// 400 by 200 without the image bar; "--" comments green, "select" blue.
void colourSql(TEditor &e)
{
    e.resize(400, 200);
    e.Imagebar()->SetVisible(false);
    e.View()->SetCommenter(QStringLiteral("--"));
    e.View()->Colors()->Comment()->SetColor(clGreen);
    e.SetReserveWordList({"select"});
    e.View()->EditorHighlighter()->Reserve()->SetColor(clBlue);
}

}  // namespace

class TestEditorControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { EditorInitialize(); }
    void cleanupTestCase() { EditorFinalize(); }
    void constructionDefaults();
    void clamps();
    void rowsAndOffsets();
    void selectionByOffsets();
    void caretOverTabsAndWideCharacters_data();
    void caretOverTabsAndWideCharacters();
    void pointToRowCol();
    void wordWrapRowsAndOffsets();
    void sharedList();
    void paintsTokensMarksAndSelection();
    void underlineIsDotted();
    void paintsFarEndOfLongRow();
    void paintsBars();
    void rulerFollowsScrollWrapAndColour();
    void lineNumbersRepaintWhenLinesRenumber();
};

void TestEditorControl::constructionDefaults()
{
    TEditor e;
    QCOMPARE(e.width(), 185);
    QCOMPARE(e.height(), 89);
    QCOMPARE(e.Color(), clWhite);
    QCOMPARE(e.FontColor(), clBlack);
    QCOMPARE(e.font().family(), QStringLiteral("FixedSys"));
    QVERIFY(e.WantTabs && e.WantReturns);
    QCOMPARE(e.ScrollBars(), ssNone);
    QCOMPARE(e.UndoListMax(), 64);
    QCOMPARE(int(e.Delimiters().count()), 75);
    QVERIFY(!e.Delimiters().test('_'));
    QVERIFY(e.Delimiters().test('\t'));
    QCOMPARE(e.ActiveHighlighter(), e.View()->EditorHighlighter());
    QVERIFY(!e.Modified());
}

void TestEditorControl::clamps()
{
    TEditor e;
    e.SetUndoListMax(10);
    QCOMPARE(e.UndoListMax(), 64);
    e.SetUndoListMax(100);
    QCOMPARE(e.UndoListMax(), 100);
    e.SetCol(-5);
    QCOMPARE(e.Col(), 0);
    e.SetCol(20000);
    QVERIFY(e.Col() <= 10001);
    QCOMPARE(e.ListRow(-1), raEof);
    QCOMPARE(e.ListRow(0), raEof);
    QCOMPARE(e.ListString(3), QString());
    e.Marks()->Underline()->SetVisible(true);
    QCOMPARE(e.RowHeight(), e.FontHeight() + 1);
}

void TestEditorControl::rowsAndOffsets()
{
    TEditor e;
    e.Lines()->SetText(QStringLiteral("ab\r\ncd"));
    QVERIFY(!e.Modified());
    e.SetSelStart(4);
    QCOMPARE(e.Row(), 1);
    QCOMPARE(e.Col(), 0);
    e.SetSelStart(100);
    QCOMPARE(e.Row(), 1);
    QCOMPARE(e.Col(), 2);
    QCOMPARE(e.SelStart(), 6);
    e.SetSelStart(3);  // between CR and LF: the end of that row
    QCOMPARE(e.Row(), 0);
    QCOMPARE(e.Col(), 2);
    e.SetRowColFromCharIndex(0, 3);
    QCOMPARE(e.Row(), 0);
    QCOMPARE(e.Col(), 2);
    QCOMPARE(e.CharOffsetBetween(0, 1, 1), 5);

    e.Lines()->SetText(QStringLiteral("ab\r\n"));
    e.SetRow(5);
    QCOMPARE(e.Row(), 1);
    e.Lines()->SetText(QStringLiteral("ab"));
    e.SetRow(5);
    QCOMPARE(e.Row(), 0);
}

void TestEditorControl::selectionByOffsets()
{
    TEditor e;
    e.Lines()->SetText(QStringLiteral("ab\r\ncd"));
    int changes = 0;
    e.OnSelectionChange = [&](TEditor *, bool) { ++changes; };
    e.SetSelLength(0);
    QCOMPARE(e.Row(), 0);
    QVERIFY(!e.Selected());

    e.SetSelStart(1);
    e.SetSelLength(4);
    QVERIFY(e.Selected());
    QCOMPARE(e.SelText(), QStringLiteral("b\r\nc"));
    QCOMPARE(e.SelLength(), 4);
    QCOMPARE(e.SelStart(), 1);
    QCOMPARE(e.Row(), 1);
    QCOMPARE(e.Col(), 1);
    QVERIFY(changes > 0);

    e.SetSelText(QStringLiteral("X"));
    QCOMPARE(e.Lines()->Text(), QStringLiteral("aXd"));
    QCOMPARE(e.SelStart(), 2);
    QVERIFY(e.Modified());
    e.Undo();
    QCOMPARE(e.Lines()->Text(), QStringLiteral("ab\r\ncd"));

    e.SetSelStart(1);
    e.SetSelLength(2);
    e.SetSelLength(0);
    QVERIFY(!e.Selected());
    QCOMPARE(e.SelStart(), 1);

    // A search hit reads as no selection but gives its start.
    e.SetHitStyle(hsDraw);
    e.SetSelStart(4);
    e.SetHitSelLength(2);
    QVERIFY(e.HitSelected());
    QCOMPARE(e.SelLength(), 0);
    QCOMPARE(e.SelText(), QString());
    QCOMPARE(e.SelStart(), 4);
}

void TestEditorControl::caretOverTabsAndWideCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("inTab");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("expected");
    QTest::newRow("right into tab fill moves past it") << "a\tb" << false << 0 << 3 << 8;
    QTest::newRow("left into tab fill moves to the tab") << "a\tb" << false << 8 << 3 << 1;
    QTest::newRow("in-tab caret may stand in the fill") << "a\tb" << true << 0 << 3 << 3;
    QTest::newRow("right onto second half moves after") << QStringLiteral("a漢b") << false << 0 << 2 << 3;
    QTest::newRow("left onto second half moves to first") << QStringLiteral("a漢b") << false << 3 << 2 << 1;
}

void TestEditorControl::caretOverTabsAndWideCharacters()
{
    QFETCH(QString, text);
    QFETCH(bool, inTab);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, expected);
    TEditor e;
    e.Lines()->SetText(text);
    e.Caret()->InTab = inTab;
    e.SetCol(from);
    e.SetCol(to);
    QCOMPARE(e.Col(), expected);
    QCOMPARE(e.ExpandTabLength(QStringLiteral("a\tb")), 9);
    QCOMPARE(e.ExpandTab(QStringLiteral("a\tb")), QStringLiteral("a\x1B\x1B\x1B\x1B\x1B\x1B\x1B" "b"));
}

void TestEditorControl::pointToRowCol()
{
    TEditor e;
    e.resize(400, 300);
    const int cw = e.ColWidth(), lm = e.LeftMargin(), tm = e.TopMargin();
    int row, col;
    e.PosToRowCol(lm + 2 * cw + cw / 2, tm + 1, row, col, true);  // the middle rounds down
    QCOMPARE(row, 0);
    QCOMPARE(col, 2);
    e.PosToRowCol(lm + 3 * cw - 1, tm, row, col, true);  // the right half goes to the next column
    QCOMPARE(col, 3);
    e.PosToRowCol(lm + 2 * cw + cw - 1, tm, row, col, false);
    QCOMPARE(col, 2);
    e.PosToRowCol(lm - 5, tm + e.RowHeight() * 3, row, col, false);
    QCOMPARE(col, 0);
    QCOMPARE(row, 3);
}

void TestEditorControl::wordWrapRowsAndOffsets()
{
    TEditor e;
    e.WrapOption()->SetWrapByte(20);
    e.Lines()->SetText(QString(45, QLatin1Char('x')) + QStringLiteral("\r\nend"));
    QCOMPARE(e.ListCount(), 2);
    e.SetWordWrap(true);
    QCOMPARE(e.ListCount(), 4);
    QCOMPARE(e.ListRow(0), raWrapped);
    QCOMPARE(e.Lines()->Count(), 2);
    QCOMPARE(e.Lines()->Strings(0), QString(45, QLatin1Char('x')));
    e.SetSelStart(25);  // the end of a wrapped row counts nothing
    QCOMPARE(e.Row(), 1);
    QCOMPARE(e.Col(), 5);
    e.SetSelStart(47);
    QCOMPARE(e.Row(), 3);
    QCOMPARE(e.Col(), 0);
    QCOMPARE(e.SelStart(), 47);
    // A caret beyond a wrapped row's width stops on its last cell.
    e.SetRowCol(0, 30);
    QCOMPARE(e.Col(), 19);
    e.SetWordWrap(false);
    QCOMPARE(e.ListCount(), 2);
}

void TestEditorControl::sharedList()
{
    auto *a = new TEditor;
    TEditor b;
    a->Lines()->SetText(QStringLiteral("one\r\ntwo"));
    int changedB = 0;
    b.OnChange = [&](TEditor *) { ++changedB; };
    b.ExchangeList(a);
    QCOMPARE(b.InternalList(), a->InternalList());
    QCOMPARE(b.Lines()->Text(), QStringLiteral("one\r\ntwo"));
    a->SetSelStart(3);
    a->SetSelText(QStringLiteral("!"));
    QCOMPARE(b.Lines()->Strings(0), QStringLiteral("one!"));
    QCOMPARE(changedB, 1);
    QVERIFY(b.Modified());
    delete a;
    QCOMPARE(b.Lines()->Text(), QStringLiteral("one!\r\ntwo"));
    b.Undo();
    QCOMPARE(b.Lines()->Text(), QStringLiteral("one\r\ntwo"));
}

void TestEditorControl::paintsTokensMarksAndSelection()
{
    TEditor e;
    colourSql(e);
    e.Lines()->SetText(QStringLiteral("select x -- note\r\nmarked row\r\nplain"));
    e.SetListRowMarks(1, RowMark(rm1));
    QImage img = shot(e);
    const int lm = e.LeftMargin(), tm = e.TopMargin(), cw = e.ColWidth(), rh = e.RowHeight(), fh = e.FontHeight();
    QVERIFY(anyPixel(img, QRect(lm, tm, 6 * cw, fh), QColor(Qt::blue)));          // reserved word
    QVERIFY(anyPixel(img, QRect(lm + 9 * cw, tm, 7 * cw, fh), QColor(0, 128, 0))); // comment
    QVERIFY(!anyPixel(img, QRect(lm + 7 * cw, tm, cw, fh), QColor(Qt::blue)));
    QCOMPARE(at(img, lm + 15 * cw, tm + rh + 2), QColor(Qt::yellow));             // rm1 background
    QCOMPARE(at(img, lm + 15 * cw, tm + 2), QColor(Qt::white));
    QCOMPARE(at(img, lm - 3, tm + 2), QColor(Qt::white));                          // text margin

    // A selection paints the selection background to the right edge on a row whose break is selected.
    e.SetSelStart(0);
    e.SetSelLength(3);
    img = shot(e);
    QCOMPARE(at(img, lm + 1, tm + 1), QColor(0, 0, 128));
    QCOMPARE(at(img, lm + 5 * cw, tm + 1), QColor(Qt::white));
    e.SetSelStart(2);
    e.SetSelLength(20);
    img = shot(e);
    QCOMPARE(at(img, e.viewport()->width() - 3, tm + 1), QColor(0, 0, 128));

    // The end-of-text mark on the empty row after a final line break.
    e.CleanSelection();
    e.Marks()->EofMark()->SetColor(clRed);
    e.Marks()->EofMark()->SetVisible(true);
    e.Lines()->SetText(QStringLiteral("a\r\n"));
    img = shot(e);
    QVERIFY(anyPixel(img, QRect(lm, tm + rh, 6 * cw, fh), QColor(Qt::red)));
    QVERIFY(!anyPixel(img, QRect(lm, tm, 6 * cw, fh), QColor(Qt::red)));

    // Line-break marks end each row; search hits take the hit colours.
    e.Marks()->RetMark()->SetColor(clFuchsia);
    e.Marks()->RetMark()->SetVisible(true);
    e.View()->Colors()->Hit()->SetBkColor(clAqua);
    e.SetHitText(QStringLiteral("b"));
    e.Lines()->SetText(QStringLiteral("abcab\r\n"));
    img = shot(e);
    QVERIFY(anyPixel(img, QRect(lm + 5 * cw, tm, cw, fh), QColor(Qt::magenta)));
    QCOMPARE(at(img, lm + cw + 1, tm + 1), QColor(Qt::cyan));
    QCOMPARE(at(img, lm + 4 * cw + 1, tm + 1), QColor(Qt::cyan));
    QCOMPARE(at(img, lm + 2 * cw + 1, tm + 1), QColor(Qt::white));
}

void TestEditorControl::underlineIsDotted()
{
    // An underlined colour draws a dotted line under its token's cells, in the
    // token's colour on its background, starting with a dot.
    TEditor e;
    colourSql(e);
    THighlighterColor *reserve = e.View()->EditorHighlighter()->Reserve();
    reserve->SetStyle(fsUnderline);
    reserve->SetBkColor(clYellow);
    e.Lines()->SetText(QStringLiteral("x select y"));
    const QImage img = shot(e);
    const int lm = e.LeftMargin(), tm = e.TopMargin(), cw = e.ColWidth();
    const int y = tm + e.FontHeight() - 1, x0 = lm + 2 * cw, x1 = lm + 8 * cw - 1;
    for (int x = x0; x <= x1; ++x)
        QCOMPARE(at(img, x, y), (x - x0) % 2 == 0 ? QColor(Qt::blue) : QColor(Qt::yellow));
    QCOMPARE(at(img, x0 - 1, y), QColor(Qt::white));
    QCOMPARE(at(img, x1 + 1, y), QColor(Qt::white));
}

void TestEditorControl::paintsFarEndOfLongRow()
{
    // A row far longer than the 10,000 cells drawn: the word that the limit
    // cuts keeps its colour, and the next row is still highlighted from the
    // state at the end of the long one (an open comment).
    TEditor e;
    colourSql(e);
    e.View()->Brackets()->AddBracket(QStringLiteral("/*"), QStringLiteral("*/"))->ItemColor()->SetColor(clGreen);
    const QString row = QString(9995, QLatin1Char('a')) + QStringLiteral(" select ") + QString(50000, QLatin1Char('b'))
        + QStringLiteral(" /* open");
    e.Lines()->SetText(row + QStringLiteral("\r\nselect\r\n*/ select"));
    e.SetTopCol(9990);
    const int lm = e.LeftMargin(), tm = e.TopMargin(), cw = e.ColWidth(), rh = e.RowHeight(), fh = e.FontHeight();
    const int x = lm + (9996 - e.TopCol()) * cw;
    QVERIFY(x > lm);
    QImage img = shot(e);
    QVERIFY(anyPixel(img, QRect(x, tm, 4 * cw, fh), QColor(Qt::blue)));
    QVERIFY(!anyPixel(img, QRect(x - 2 * cw, tm, cw, fh), QColor(Qt::blue)));
    e.SetTopCol(0);
    img = shot(e);
    QVERIFY(!anyPixel(img, QRect(lm, tm + rh, 6 * cw, fh), QColor(Qt::blue)));
    QVERIFY(anyPixel(img, QRect(lm, tm + rh, 6 * cw, fh), QColor(0, 128, 0)));
    QVERIFY(anyPixel(img, QRect(lm + 3 * cw, tm + 2 * rh, 6 * cw, fh), QColor(Qt::blue)));
}

// The line numbers below a line break typed at a wrapped row's start are
// painted again (their rows keep their text), and InvalidateLeftbar paints
// only the bar of the rows asked for.
void TestEditorControl::lineNumbersRepaintWhenLinesRenumber()
{
    TEditor e;
    e.resize(500, 200);
    e.Leftbar()->SetVisible(true);
    e.Leftbar()->SetShowNumberMode(nmLine);
    e.WrapOption()->SetWrapByte(20);
    e.SetWordWrap(true);
    // At 20 cells the first wide character does not fit the first row.
    e.Lines()->SetText(QString(19, QLatin1Char('a')) + QStringLiteral("あい\r\nx\r\ny"));
    QCOMPARE(e.ListString(1), QStringLiteral("あい"));
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    QRegion painted;
    PaintSpy spy(e.viewport(), painted);
    const auto bar = [&e](int row) {
        return QPoint(e.ImagebarWidth() + e.LeftbarWidth() / 2, e.TopMargin() + row * e.RowHeight() + 2);
    };
    const auto text = [&e](int row) { return QPoint(e.LeftMargin() + 2, e.TopMargin() + row * e.RowHeight() + 2); };
    QCoreApplication::processEvents();
    painted = QRegion();
    e.SetRowCol(1, 0);
    e.SetSelTextBuf(QStringLiteral("\r\n"));
    QCOMPARE(e.ListString(3), QStringLiteral("y"));
    QTRY_VERIFY(painted.contains(bar(3)));
    QVERIFY(!painted.contains(text(3)));

    painted = QRegion();
    e.InvalidateLeftbar(3, 2);
    QTRY_VERIFY(painted.contains(bar(2)) && painted.contains(bar(3)));
    QVERIFY(!painted.contains(bar(0)) && !painted.contains(text(2)));
}

void TestEditorControl::paintsBars()
{
    TEditor e;
    e.resize(500, 200);
    e.Ruler()->SetVisible(true);
    e.Ruler()->SetBkColor(clSilver);
    e.Ruler()->SetColor(clBlack);
    e.Leftbar()->SetVisible(true);
    e.Leftbar()->SetColor(clMaroon);
    e.Leftbar()->SetZeroLead(true);
    e.Imagebar()->SetVisible(true);
    QStringList lines;
    for (int i = 0; i < 12; ++i)
        lines << QStringLiteral("line %1").arg(i);
    e.Lines()->SetText(lines.join(QLatin1String("\r\n")));
    e.SetListRowMarks(1, RowMark(rm3) | RowMark(rm12));
    QCOMPARE(e.RulerHeight(), 11);
    QCOMPARE(e.ImagebarWidth(), 12);
    const int lm = e.LeftMargin(), cw = e.ColWidth(), rh = e.RowHeight(), tm = e.TopMargin();
    const QImage img = shot(e);
    // Ticks: full height at column 0, from y 3 at column 5, from y 6 elsewhere.
    QCOMPARE(at(img, lm + 5 * cw, 3), QColor(Qt::black));
    QCOMPARE(at(img, lm + 5 * cw, 2), QColor(192, 192, 192));
    QCOMPARE(at(img, lm + 3 * cw, 6), QColor(Qt::black));
    QCOMPARE(at(img, lm + 3 * cw, 5), QColor(192, 192, 192));
    QCOMPARE(at(img, lm + 10 * cw, 0), QColor(Qt::black));
    // Edge: a white row over a gray row at the bottom of the ruler.
    QCOMPARE(at(img, lm + 3 * cw + 2, 9), QColor(Qt::white));
    QCOMPARE(at(img, lm + 3 * cw + 2, 10), QColor(Qt::gray));
    // Line numbers in the bar colour; the image bar shows the row's digit glyph.
    QVERIFY(anyPixel(img, QRect(e.ImagebarWidth(), tm, e.LeftbarWidth() - 2, rh), QColor(128, 0, 0)));
    QVERIFY(anyPixel(img, QRect(2, tm + rh + 2, 8, 11), QColor(0, 0, 128)));
    QVERIFY(!anyPixel(img, QRect(2, tm + 2, 8, 11), QColor(0, 0, 128)));
    QCOMPARE(e.LeftbarWidth(), 4 * cw + 8 + 4 + 2);
}

void TestEditorControl::rulerFollowsScrollWrapAndColour()
{
    // The ruler is copied from prepared pictures: scrolled by three columns
    // the full-height tick of column 10 stands at the seventh cell; with the
    // wrap at 20 nothing is drawn past column 20; a new colour is taken at
    // the next paint.
    TEditor e;
    e.resize(500, 200);
    e.Ruler()->SetVisible(true);
    e.Ruler()->SetEdge(false);
    e.Ruler()->SetBkColor(clSilver);
    e.Ruler()->SetColor(clBlack);
    e.Lines()->SetText(QString(200, QLatin1Char('x')));
    e.SetTopCol(3);
    const int lm = e.LeftMargin(), cw = e.ColWidth();
    QImage img = shot(e);
    QCOMPARE(at(img, lm + 7 * cw, 0), QColor(Qt::black));
    QCOMPARE(at(img, lm + 6 * cw, 2), QColor(192, 192, 192));
    QVERIFY(anyPixel(img, QRect(lm + 7 * cw + 1, 0, 10, 9), QColor(Qt::black))); // "10"

    e.SetTopCol(0);
    e.WrapOption()->SetWrapByte(20);
    e.SetWordWrap(true);
    img = shot(e);
    QCOMPARE(at(img, lm + 20 * cw, 0), QColor(Qt::black));
    QVERIFY(anyPixel(img, QRect(lm + 20 * cw + 1, 0, 10, 9), QColor(Qt::black))); // "20"
    QVERIFY(!anyPixel(img, QRect(lm + 22 * cw, 0, 10 * cw, 9), QColor(Qt::black))); // past "20"

    e.Ruler()->SetColor(clNavy);
    img = shot(e);
    QCOMPARE(at(img, lm + 10 * cw, 0), QColor(0, 0, 128));
    QVERIFY(!anyPixel(img, QRect(lm + cw, 0, 19 * cw, 9), QColor(Qt::black))); // the caret mark stands on column 0
}

QTEST_MAIN(TestEditorControl)
#include "tst_editorcontrol.moc"
