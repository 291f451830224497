/*
 * Implements a scrolling text editor widget over a row list that can be shared between editors.
 * The list holds the text, row ends and marks, while the widget holds caret, scroll origin,
 * selection and font metrics. Input arrives as caret moves, selection calls or text replacement;
 * changes in the list come back through ScreenChanged, which invalidates rows that paintEvent
 * later draws. Columns count character cells from zero and are turned into string indexes through
 * cell maps. Metrics must be calculated before scroll ranges, and caret and underline changes are
 * bracketed by counted begin and end calls so that the old image is erased first.
 */
#include "editorcontrol.h"

#include "editorutils.h"
#include "multibyteutils.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>

namespace {

// Its advance stands for the width of wide glyphs in general when DrawTextRect centres them in two
// cells.
const QString kWideSample = QStringLiteral("あ");

// The style hint and the fixed pitch flag steer Qt towards a monospaced substitute where the named
// family is not installed.
QFont defaultEditorFont()
{
    QFont f(QStringLiteral("FixedSys"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    return f;
}

// Rows of the ruler digits: 9 rows of 64 bits, a 0 bit is ink.
const quint64 kRulerDigitRows[9] = {
    0xffffffffffffffffull, 0xcef39ec330ce7fffull, 0xb4ed6cdedeb5bfffull, 0xb6fdecc6fdb5bfffull,
    0xb6fbdada3dce3fffull, 0xb6f7e87adbb7bfffull, 0xb6ef6edadbb5bfffull, 0xcee19ee73bce7fffull,
    0xffffffffffffffffull,
};

bool rulerDigitInk(int digit, int x, int y)
{
    // A digit takes five columns, counted from the most significant bit. For digit 3 and x 2 the
    // bit is 17, so the row is shifted right by 46. With y from 0 to 8, digit from 0 to 9 and x
    // from 0 to 4 the lookup stays inside the table.
    const int bit = 5 * digit + x;
    return !((kRulerDigitRows[y] >> (63 - bit)) & 1u);
}

}  // namespace

// Builds the list first, because the line wrapper is handed the list, and then the parts that the
// metrics read. Setting the font can raise a change event while parts are still absent, which
// changeEvent filters out by testing m_speed.
TEditor::TEditor(QWidget *parent) : QAbstractScrollArea(parent)
{
    EnsureEditorFonts();
    resize(185, 89);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFrameShape(QFrame::StyledPanel);
    m_delimiters = DefaultDelimiters();
    m_list = TEditorScreenStrings::New();
    m_list->AddClient(this);
    m_lines = std::make_unique<TEditorStrings>(this, m_list);
    m_view = TEditorViewInfo::New();
    wirePart(m_view.get());
    QAbstractScrollArea::setFont(defaultEditorFont());
    m_caret = std::make_unique<TEditorCaret>();
    m_marks = std::make_unique<TEditorMarks>();
    m_margin = std::make_unique<TEditorMargin>();
    m_imagebar = std::make_unique<TEditorImagebar>();
    m_leftbar = std::make_unique<TEditorLeftbar>();
    m_ruler = std::make_unique<TEditorRuler>();
    for (TNotifyPersistent *part : std::initializer_list<TNotifyPersistent *>{
             m_caret.get(), m_marks.get(), m_margin.get(), m_imagebar.get(), m_leftbar.get(), m_ruler.get()})
        wirePart(part);
    // Created after all the other parts, since resizeEvent and changeEvent take a non-null m_speed
    // as the sign that metrics can be calculated. Creating it earlier would let those handlers
    // reach parts that do not exist yet.
    m_speed = std::make_unique<TEditorSpeed>();
    // InitSelection returns to these two values after a selection for which Alt had switched the
    // mode.
    DefaultSelectMode = m_selectionMode;
    DefaultCaretFreeCaret = m_caret->FreeCaret;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The handlers react to the user's scrolling; the editor raises m_settingScrollBar around its
    // own updates of the bars, which would otherwise come back here as scroll requests.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (m_settingScrollBar)
            return;
        // With LockScroll the caret keeps its place in the view.
        const int d = v - m_topRow;
        // The distance d has to be taken before this call, because SetTopRow overwrites m_topRow.
        SetTopRow(v);
        if (m_caret->LockScroll && d != 0)
            SetRow(m_row + d);
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!m_settingScrollBar)
            SetTopCol(v);
    });
    CalcFontMetrics();
}

TEditor::~TEditor()
{
    // Letting go of the highlighter still uses m_list to reset the brackets, so it comes before
    // the list is released.
    SetHighlighter(nullptr);
    m_list->RemoveClient(this);
    m_list = nullptr;
}

// The parts share one handler, and OptionChanged compares the sender with the part pointers to
// find out what has changed.
void TEditor::wirePart(TNotifyPersistent *part)
{
    part->SetOnChange(TNotifyEvent(this, [this](TPersistent *sender) { OptionChanged(sender); }));
}

// The value clNone means that an item has no colour of its own, so the caller's fallback is used
// in its place.
QColor TEditor::qc(TColor c, TColor fallback) const
{
    return ColorToQColor(c == clNone ? fallback : c);
}

// --- parts and settings ------------------------------------------------------

void TEditor::SetLines(const QStringList &lines)
{
    m_lines->AssignStrings(lines);
}

void TEditor::SetView(const TEditorViewInfo &v)
{
    m_view->Assign(v);
    ScrollCaret();
    PlaceCaret();
}

// Makes this editor a client of the source's list. A null source or a list that is already shared
// changes nothing. Caret and scroll origin go back to zero because the old positions need not
// exist in the new list.
void TEditor::ExchangeList(TEditor *source)
{
    if (!source || source->m_list == m_list)
        return;
    TEditorScreenStrings *old = m_list;
    // The pointer moves to the new list before the old one drops this client, so m_list does not
    // name a list the editor has already left.
    m_list = source->m_list;
    old->RemoveClient(this);
    m_list->AddClient(this);
    m_lines->SetList(m_list);
    m_row = m_col = m_topRow = m_topCol = 0;
    CalcFontMetrics();
    SetScrollRanges();
    viewport()->update();
}

// Accepts null, so that SetHighlighter can pass its old and new values without testing them.
void TEditor::hookHighlighter(THighlighter *h, bool hook)
{
    if (!h)
        return;
    const TNotifyEvent e(this, [this](TPersistent *sender) { OptionChanged(sender); }, 1);
    if (hook)
        h->NotifyEventList()->Add(e);
    else
        h->NotifyEventList()->Remove(e);
}

void TEditor::SetHighlighter(THighlighter *value)
{
    if (m_highlighter == value)
        return;
    hookHighlighter(m_highlighter, false);
    // Without this, the later destruction of the old highlighter would run the handler below and
    // clear the pointer to the new one.
    if (m_highlighter)
        disconnect(m_highlighter, &QObject::destroyed, this, nullptr);
    m_highlighter = value;
    hookHighlighter(value, true);
    if (value)
        connect(value, &QObject::destroyed, this, [this] {
            // The highlighter may be destroyed while it is still set. The pointer is cleared
            // without unhooking, as the object is already on its way out, and GetActiveHighlighter
            // then falls back to the view's own highlighter.
            m_highlighter = nullptr;
            if (m_list)
                m_list->InitBrackets();
            viewport()->update();
        });
    if (m_list) {
        m_list->InitBrackets();
        viewport()->update();
    }
}

THighlighter *TEditor::GetActiveHighlighter() const
{
    return m_highlighter ? m_highlighter : m_view->EditorHighlighter();
}

const TStringList &TEditor::ReserveWordList() const
{
    return m_view->EditorHighlighter()->ReserveWordList();
}

void TEditor::SetReserveWordList(const QStringList &words)
{
    if (m_view->EditorHighlighter()->ReserveWordList().toStringList() == words)
        return;
    // The view hears the change through the highlighter and rescans once.
    m_view->EditorHighlighter()->SetReserveWordList(words);
}

void TEditor::SetColor(TColor c)
{
    if (m_color != c) {
        m_color = c;
        viewport()->update();
    }
}

void TEditor::SetFontColor(TColor c)
{
    if (m_fontColor != c) {
        m_fontColor = c;
        viewport()->update();
    }
}

// Metrics are not touched here: setting a different font raises a FontChange event, and
// changeEvent recalculates sizes, ranges and caret. When the view is scrolled sideways the caret
// column is first reset to 0.
void TEditor::SetEditorFont(const QFont &f)
{
    if (m_leftScrollWidth > 0)
        m_col = 0;
    QAbstractScrollArea::setFont(f);
}

void TEditor::SetMBCSFont(const QFont &f)
{
    m_mbcsFont = f;
    CalcFontMetrics();
    SetScrollRanges();
    if (m_useMBCSFont)
        viewport()->update();
}

// Showing or hiding a bar changes the size of the viewport, so row and column counts and the
// ranges built on them are worked out again.
void TEditor::SetScrollBars(TScrollStyle v)
{
    if (m_scrollBars == v)
        return;
    m_scrollBars = v;
    setVerticalScrollBarPolicy(v == ssVertical || v == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(v == ssHorizontal || v == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    CalcFontMetrics();
    SetScrollRanges();
}

void TEditor::SetReadOnly(bool v)
{
    // The setting is left alone while a selection is being dragged; the call is dropped, not
    // postponed.
    if (m_readOnly == v || m_selDragState == sdDragging)
        return;
    m_readOnly = v;
}

void TEditor::SetOverWrite(bool v)
{
    if (m_overWrite != v) {
        m_overWrite = v;
        UpdateCaret();
    }
}

void TEditor::SetHitText(const QString &v)
{
    if (m_hitText != v) {
        m_hitText = v;
        viewport()->update();
    }
}

void TEditor::SetHitStyle(TEditorHitStyle v)
{
    if (m_hitStyle == v)
        return;
    // The selection is ended before the style changes, because the hit state and the stretched
    // caret were set up under the old style.
    CleanSelection();
    m_hitStyle = v;
}

// Handles a change in any wired part or highlighter. Margins, bars and fonts all feed the metrics,
// so these are recalculated whatever the sender, and ranges follow because they use the new row
// and column counts.
void TEditor::OptionChanged(TPersistent *sender)
{
    if (sender == m_marks.get())
        m_margin->Underline = m_marks->Underline()->Visible() ? 1 : 0;
    // A new view or highlighter setting can change how rows are parsed, so the bracket state kept
    // in the list is started afresh before the repaint.
    if (sender == m_view.get() || dynamic_cast<THighlighter *>(sender))
        m_list->InitBrackets();
    CalcFontMetrics();
    SetScrollRanges();
    viewport()->update();
    // The caret part carries the tab width, so a change there can shift columns. The undo history
    // is emptied along with it.
    if (sender == m_caret.get()) {
        m_list->UndoObj()->Clear();
        UpdateCaret();
    } else {
        ScrollCaret();
        PlaceCaret();
    }
}

TCellMapOptions TEditor::CellMapOptions() const
{
    // Collects what decides how characters map to cells. Code that converts between columns and
    // characters has to use the same options, or caret, selection and drawn text would drift
    // apart. WrapByte is filled in together with WordWrap, and without a list both keep their
    // defaults.
    TCellMapOptions o;
    o.TabSpaceCount = m_caret->TabSpaceCount();
    o.Delimiters = m_delimiters;
    o.AmbiguousWide = AmbiguousWide();
    if (m_list) {
        o.WordWrap = m_list->WordWrap();
        o.WrapByte = m_list->WrapOption()->WrapByte();
    }
    return o;
}

bool TEditor::AmbiguousWide() const
{
    // A font with Japanese glyphs stands for a CJK character set; any other font
    // counts as the default set, which is CJK under a CJK user locale.
    const QFont &f = m_useMBCSFont ? m_mbcsFont : font();
    // The answer is kept per resolved family name and shared by all editors, because the question
    // is asked for each piece of text drawn and asking the font database each time would be slow.
    static QHash<QString, bool> cache;
    const QString family = QFontInfo(f).family();
    auto it = cache.constFind(family);
    if (it == cache.constEnd())
        it = cache.insert(family, QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese));
    return *it ? IsCJKCharset(128) : IsCJKLocale(UserLocale());
}

// --- rows --------------------------------------------------------------------

TRowAttribute TEditor::ListRow(int index) const
{
    // An index outside the list reads as raEof, and the two functions below give an empty text and
    // no marks. Callers can therefore ask about the row after the last one without a test of their
    // own.
    return index >= 0 && index < m_list->Count() ? m_list->GetRows(index) : raEof;
}

QString TEditor::ListString(int index) const
{
    return index >= 0 && index < m_list->Count() ? m_list->RowText(index) : QString();
}

TRowMarks TEditor::ListRowMarks(int index) const
{
    return index >= 0 && index < m_list->Count() ? m_list->GetRowMarks(index) : TRowMarks(0);
}

void TEditor::SetListRowMarks(int index, TRowMarks value)
{
    if (index < 0 || index >= m_list->Count())
        return;
    const TRowMarks old = m_list->GetRowMarks(index);
    if (old == value)
        return;
    // The list is told the difference and not the whole value: with old marks 0011 and new marks
    // 0110, mark 0100 is included and mark 0001 excluded. Marks present in both are left out of
    // both calls.
    m_list->IncludeRowMarks(value & ~old);
    m_list->ExcludeRowMarks(old & ~value);
    m_list->SetRowMarks(index, value);
    viewport()->update(QRect(0, TopMargin() + (index - m_topRow) * RowHeight(), viewport()->width(), RowHeight()));
}

// Returns one code per cell. As the code here uses them, '2' is the first cell of a tab and '3'
// its further cells, '4' is the first half of a wide character and '5' its second half. CellAt
// counts from 1, hence the m_col + 1 at its callers.
QString TEditor::RowCellMap(int row) const
{
    return CellMap(ListString(row), CellMapOptions());
}

int TEditor::RowColToChar(int aRow, int aCol) const
{
    const QString s = ListString(aRow);
    const QString map = CellMap(s, CellMapOptions());
    // A column beyond the text gives an index beyond the string. With 3 characters filling 5
    // cells, column 7 yields 3 + (7 - 5) = 5. Callers that need a real character position limit
    // the result themselves, as calcSelection does.
    if (aCol >= map.size())
        return int(s.size()) + (aCol - int(map.size()));
    return std::min(int(s.size()), CharPosAtOrAfter(map, aCol + 1) - 1);
}

// --- geometry ----------------------------------------------------------------

int TEditor::LeftMargin() const
{
    return m_margin->Left() + (m_imagebar->Visible() ? m_imagebarWidth : 0)
        + (m_leftbar->Visible() ? m_leftbarWidth : 0);
}

int TEditor::TopMargin() const
{
    return m_margin->Top() + (m_ruler->Visible() ? m_rulerHeight : 0);
}

// Derives the cell size and the number of whole rows and columns from the font. The bar sizes
// depend on the cell width, and the column count depends on the bars through LeftMargin, so the
// order of the last two calls matters.
void TEditor::CalcFontMetrics()
{
    const QFontMetrics fm(font());
    m_fontHeight = fm.height() + fm.leading();
    m_fontAscent = fm.ascent();
    // A cell is the mean of a wide, a wide and a narrow letter plus the extra character spacing:
    // advances of 12, 12 and 3 give 9. The result is kept at 1 or more because it is used as a
    // divisor.
    m_fontWidth = (fm.horizontalAdvance(QLatin1Char('W')) + fm.horizontalAdvance(QLatin1Char('M'))
                   + fm.horizontalAdvance(QLatin1Char('i'))) / 3 + m_margin->Character();
    m_fontWidth = std::max(1, m_fontWidth);
    // Entries below 32 are not filled, so DrawTextRect raises control characters to 32 before it
    // looks up a width.
    for (int c = 32; c < 256; ++c)
        m_glyphWidths[c] = fm.horizontalAdvance(QChar(c));
    m_wideGlyphWidth = fm.horizontalAdvance(kWideSample);
    // Five pixels are held back. A viewport of 200 pixels with a top margin of 10 and rows of 16
    // gives 185 / 16 = 11 rows.
    m_rowCount = std::max(1, (viewport()->height() - TopMargin() - 5) / std::max(1, RowHeight()));
    calcBarSizes();
    CalcColCount();
}

void TEditor::calcBarSizes()
{
    // The digits are 9 pixels high. One line below them makes 10, and the two lines of an edge
    // make 11.
    m_rulerHeight = m_ruler->Visible() ? (m_ruler->Edge() ? 11 : 10) : 0;
    calcLeftbarColumn();
    m_leftbarWidth = m_leftbar->Visible()
        ? m_leftbarColumn * m_fontWidth + m_leftbar->LeftMargin() + m_leftbar->RightMargin() + 2 : 0;
    m_imagebarWidth = m_imagebar->Width();
}

// Finds how many digits the numbers need and reports whether that has changed, so that
// ScreenChanged knows when the text area moves. Without numbers the configured width is used and
// no change is reported. The result lies between the configured column count and 8, with 8
// winning.
bool TEditor::calcLeftbarColumn()
{
    const int old = m_leftbarColumn;
    if (!m_leftbar->Visible() || !m_leftbar->ShowNumber()) {
        m_leftbarColumn = m_leftbar->Column();
        return false;
    }
    const int count = m_list->Count();
    int n;
    if (m_leftbar->ShowNumberMode() == nmLine) {
        // Wrapped rows belong to the line that follows, so they are not counted. The last row is
        // left to the test below, which adds one unless that row is the end of the text. For 100
        // rows ending in raEof, row mode gives 99, and counting from one makes it 100, hence three
        // digits.
        n = 0;
        for (int r = 0; r + 1 < count; ++r)
            if (m_list->GetRows(r) != raWrapped)
                ++n;
    } else {
        n = count - 1;
    }
    if (count == 0 || m_list->GetRows(count - 1) != raEof)
        ++n;
    if (!m_leftbar->ZeroBase())
        ++n;
    m_leftbarColumn = std::min(8, std::max(m_leftbar->Column(), int(QString::number(std::max(0, n)).size())));
    return m_leftbarColumn != old;
}

void TEditor::LeftbarResized(int oldWidth, int newWidth)
{
    // Everything right of the image bar moves by the change: the bar, the
    // text and the ruler are painted again.
    if (oldWidth != newWidth)
        viewport()->update(QRect(m_imagebarWidth, 0, viewport()->width() - m_imagebarWidth, viewport()->height()));
}

void TEditor::CalcColCount()
{
    // Half a cell is kept free at the right: width 400, left margin 40 and cells of 8 give 356 / 8
    // = 44 columns.
    m_colCount = std::max(1, (viewport()->width() - LeftMargin() - m_fontWidth / 2) / m_fontWidth);
}

// Brings the scroll origin back into range and then hands ranges and positions to the bars. It
// needs a current m_rowCount and m_colCount, so callers run CalcFontMetrics or CalcColCount first
// when sizes may have changed.
void TEditor::SetScrollRanges()
{
    m_vScrollMax = std::max(0, m_list->Count() + m_rowCount - 1);
    m_topRow = std::min(m_topRow, m_vScrollMax);
    m_hScrollMax = m_list->WordWrap() ? m_list->WrapOption()->WrapByte() : 10000;
    m_topCol = std::max(0, std::min(m_topCol, m_hScrollMax - m_colCount / 2));
    m_leftScrollWidth = m_topCol * m_fontWidth;
    // Raised over the range calls as well as the value calls, since a smaller range can itself
    // move a bar and emit valueChanged.
    m_settingScrollBar = true;
    QScrollBar *v = verticalScrollBar();
    const int vMax = std::max(m_rowCount, m_vScrollMax);
    // The last text row may be scrolled up past the top. With 100 rows and 20 in view,
    // m_vScrollMax is 119 and the bar ends at 119 - 20 + 1 = 100, which is also the limit
    // SetTopRow applies.
    v->setRange(0, std::max(0, vMax - m_rowCount + 1));
    v->setPageStep(m_rowCount);
    v->setValue(m_topRow);
    QScrollBar *h = horizontalScrollBar();
    const int hMax = m_colCount / 2 + m_hScrollMax;
    h->setRange(0, std::max(0, hMax - m_colCount + 1));
    h->setPageStep(m_colCount);
    h->setValue(m_topCol);
    m_settingScrollBar = false;
}

void TEditor::RecalcView()
{
    CalcFontMetrics();
    SetScrollRanges();
    viewport()->update();
}

void TEditor::RefreshClient()
{
    RecalcView();
}

void TEditor::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A resize can arrive during construction, before the bars and the ruler exist.
    if (!m_speed)
        return;
    CalcFontMetrics();
    SetScrollRanges();
}

void TEditor::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_speed) {
        CalcFontMetrics();
        SetScrollRanges();
        UpdateCaret();
        viewport()->update();
    }
}

void TEditor::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    UpdateCaret();
}

void TEditor::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // The caret is part of the painted picture, so hiding it means clearing the flag and
    // repainting its rectangle.
    m_caretShowing = false;
    viewport()->update(m_caretRect);
}

// --- scrolling ---------------------------------------------------------------

void TEditor::SetTopRow(int value)
{
    value = std::max(0, std::min(value, m_list->Count()));
    if (value == m_topRow)
        return;
    // Caret and underline are invalidated while m_topRow still holds the old value, because their
    // positions are calculated from it.
    CaretBeginUpdate();
    UnderlineBeginUpdate();
    // The distance is limited to one row more than the view, beyond which no old pixels can be
    // reused. Going from top row 10 to 13 gives -3, so the picture moves up by three rows and Qt
    // repaints the strip that comes free.
    const int rows = std::max(-(m_rowCount + 1), std::min(m_rowCount + 1, m_topRow - value));
    m_topRow = value;
    const int top = TopMargin();
    viewport()->scroll(0, rows * RowHeight(), QRect(0, top, viewport()->width(), viewport()->height() - top));
    // The bar follows the new origin without calling back into this method.
    m_settingScrollBar = true;
    verticalScrollBar()->setValue(m_topRow);
    m_settingScrollBar = false;
    UnderlineEndUpdate();
    CaretEndUpdate();
    DoTopRowChange();
}

void TEditor::SetTopCol(int value)
{
    // Half a view may remain empty beyond the last column: with a limit of 10000 and 80 columns in
    // view, the origin stops at 9960.
    value = std::max(0, std::min(value, m_hScrollMax - m_colCount / 2));
    if (value == m_topCol)
        return;
    CaretBeginUpdate();
    const int dx = (m_topCol - value) * m_fontWidth;
    m_topCol = value;
    m_leftScrollWidth = m_topCol * m_fontWidth;
    const int left = LeftMargin();
    viewport()->scroll(dx, 0, QRect(left, 0, viewport()->width() - left, viewport()->height()));
    // The scrolled area includes the ruler, whose ticks and numbers are then drawn again over its
    // full width.
    if (m_ruler->Visible())
        viewport()->update(QRect(left, 0, viewport()->width() - left, m_rulerHeight));
    m_settingScrollBar = true;
    horizontalScrollBar()->setValue(m_topCol);
    m_settingScrollBar = false;
    CaretEndUpdate();
    DoTopColChange();
}

// Scrolls the view and takes the caret along, so that it keeps its place on the screen. At the
// top, scrolling further up sends the caret to row 0; with the end row at the top, scrolling down
// does nothing.
void TEditor::ScrollRows(int count)
{
    if (m_topRow == 0 && count < 0) {
        SetRow(0);
        return;
    }
    if (ListRow(m_topRow) == raEof && count > 0 && (m_topRow >= m_list->Count() - 1))
        return;
    CaretBeginUpdate();
    const int oldTop = m_topRow;
    SetTopRow(std::max(0, std::min(m_topRow + count, m_list->Count())));
    // The caret moves by the distance really scrolled and not by the requested count. From top row
    // 2 a count of -5 stops at 0, and the caret goes up by 2.
    SetRow(m_row + (m_topRow - oldTop));
    CaretEndUpdate();
}

void TEditor::ScrollCaret()
{
    // Without the focus the view stays where it is, so an unfocused editor is not scrolled by
    // caret changes.
    if (!hasFocus())
        return;
    if (m_row < m_topRow)
        SetTopRow(m_row);
    else if (m_row > m_topRow + m_rowCount - 1)
        SetTopRow(m_row - m_rowCount + 1);
    // Sideways the view jumps by about a quarter of its width, so that typing at the edge does not
    // scroll at each character. With 80 columns, origin 0 and the caret at 80, the new origin is
    // max(1, 20) = 20.
    if (m_col < m_topCol)
        SetTopCol(std::max(0, std::min(m_col, m_topCol - m_colCount / 4)));
    else if (m_col > m_topCol + m_colCount - 1)
        SetTopCol(std::min(std::max(m_col - m_colCount + 1, m_topCol + m_colCount / 4), m_hScrollMax - m_colCount / 2));
}

// --- caret -------------------------------------------------------------------

void TEditor::CaretBeginUpdate()
{
    // Calls may be nested: the outermost one hides the caret, and the matching CaretEndUpdate
    // shows it again in its new place. Calls in between change nothing but the count.
    if (m_caretUpdateCount++ == 0 && m_caretShowing) {
        m_caretShowing = false;
        viewport()->update(m_caretRect);
    }
}

void TEditor::CaretEndUpdate()
{
    if (m_caretUpdateCount > 0 && --m_caretUpdateCount == 0)
        PlaceCaret();
}

bool TEditor::CaretOutOfView() const
{
    // The upper bounds are inclusive because a partly visible row or column can follow the last
    // whole one, and a caret there still has to be drawn.
    return m_row < m_topRow || m_row > m_topRow + m_rowCount || m_col < m_topCol || m_col > m_topCol + m_colCount;
}

QPoint TEditor::CaretPixelPos() const
{
    const int x = (m_col - m_topCol) * m_fontWidth + LeftMargin();
    int y = TopMargin() + (m_row - m_topRow) * RowHeight();
    if (m_caret->Style() == csBrief && !m_overWrite)
        y += m_fontHeight - 2;
    return QPoint(x, y);
}

// Picks the caret shape in order of precedence: a search hit in caret style, the overwrite block,
// the flat brief bar, and last the upright bar of 2 pixels. The extra character spacing is left
// out of the width.
QRect TEditor::MakeCaret() const
{
    const QPoint p = CaretPixelPos();
    const int w = m_fontWidth - m_margin->Character();
    if (m_wideCaretWidth > 0 && m_hitStyle == hsCaret && HitSelected())
        return QRect(p.x(), p.y(), m_wideCaretWidth, m_fontHeight);
    if (m_overWrite) {
        // Code '4' means that the caret stands on the first half of a wide character, so the block
        // covers both cells.
        const bool wide = CellAt(RowCellMap(m_row), m_col + 1) == QLatin1Char('4');
        return QRect(p.x(), p.y(), wide ? 2 * w : w, m_fontHeight);
    }
    if (m_caret->Style() == csBrief)
        return QRect(p.x(), p.y(), w, 2);
    return QRect(p.x(), p.y(), 2, m_fontHeight);
}

// Invalidates the old and the new rectangle, since the caret is drawn by paintEvent. The caret
// shows when the editor has the focus, no update bracket is open and the position is in view;
// DoCaretMoved is called in any case.
void TEditor::PlaceCaret()
{
    const QRect old = m_caretRect;
    m_caretRect = MakeCaret();
    m_caretShowing = hasFocus() && m_caretUpdateCount == 0 && !CaretOutOfView();
    viewport()->update(old);
    viewport()->update(m_caretRect);
    // The input method's window follows the caret; while a key repeats the
    // move waits for the key's release.
    if (hasFocus()) {
        if (m_keyRepeat)
            m_imeMovePending = true;
        else
            SetImeWindowPos();
    }
    DoCaretMoved();
}

void TEditor::SetImeWindowPos()
{
    m_imeMovePending = false;
    if (QInputMethod *im = QGuiApplication::inputMethod())
        im->update(Qt::ImCursorRectangle);
}

void TEditor::UpdateCaret()
{
    ScrollCaret();
    PlaceCaret();
}

void TEditor::caretChanged()
{
    // Moves made of several steps raise m_caretNoMove and call UpdateCaret once at the end, so the
    // view does not scroll to positions in between.
    if (!m_caretNoMove)
        UpdateCaret();
}

// --- rows and columns --------------------------------------------------------

void TEditor::SetRow(int value)
{
    // An unchanged row is skipped, except on the row after the last, which has to be checked again
    // because it may no longer be a valid place.
    if (value == m_row && m_row != m_list->Count())
        return;
    UnderlineBeginUpdate();
    const int oldCol = m_col;
    const int count = m_list->Count();
    m_row = std::max(0, std::min(value, count));
    // The row after the last exists when the text ends with a line break or is empty. With 3 rows
    // of which the last is raEof, a request for row 3 ends on row 2.
    if (m_row == count && count > 0 && m_list->GetRows(count - 1) == raEof)
        m_row = count - 1;
    // The true argument keeps the wished-for column across vertical moves, and the step of -1
    // resolves a landing inside a character to the left.
    AdjustCol(true, -1);
    UnderlineEndUpdate();
    if (m_ruler->Visible() && oldCol != m_col)
        viewport()->update(QRect(LeftMargin(), 0, viewport()->width(), m_rulerHeight));
}

void TEditor::SetCol(int value)
{
    value = std::max(0, std::min(value, 10001));
    const int old = m_col;
    m_col = value;
    m_colKeeping = false;
    // The direction of the move decides where a landing inside a character ends. With a wide
    // character in columns 0 and 1, going right from 0 reaches 2, and going left from 2 reaches 0.
    AdjustCol(false, m_col > old ? 1 : -1);
    if (m_ruler->Visible())
        viewport()->update(QRect(LeftMargin(), 0, viewport()->width(), m_rulerHeight));
}

// Moves m_col to a column the caret may take in the current row. With keep set, the column wanted
// before the correction is stored in m_colBuf and tried again on the next row: from column 30 over
// a row of 5 cells to a row of 40, the caret shows at 5 and then at 30 again, given KeepCaret. Any
// move without keep drops the stored column.
void TEditor::AdjustCol(bool keep, int step)
{
    if (!keep)
        m_colKeeping = false;
    else if (m_colKeeping)
        m_col = m_colBuf;
    auto remember = [&](int c) {
        if (keep && !m_colKeeping) {
            m_colBuf = c;
            m_colKeeping = true;
        }
    };
    const QString map = RowCellMap(m_row);
    const int len = int(map.size());
    const bool mouseDown = QGuiApplication::mouseButtons() & Qt::LeftButton;
    auto cell = [&](int col) { return CellAt(map, col + 1); };
    if (!m_caret->FreeCaret && m_col > len) {
        // After a mouse click the row end is remembered and not the clicked column, so a following
        // vertical move starts from where the caret is seen.
        if (m_caret->KeepCaret)
            remember(mouseDown ? len : m_col);
        // With FreeRow, vertical moves by keyboard may leave the caret to the right of a shorter
        // row's text.
        if (!(m_caret->FreeRow && keep && !mouseDown))
            m_col = len;
    }
    if (cell(m_col) == QLatin1Char('5')) {
        remember(m_col);
        m_col += step;
    }
    // A tab counts as one stop unless InTab is set: the caret steps over the inner cells in the
    // direction of the move.
    if (!m_caret->InTab && cell(m_col) == QLatin1Char('3')) {
        remember(m_col);
        while (cell(m_col) == QLatin1Char('3'))
            m_col += step;
    }
    if (m_list->WordWrap() && m_col >= len) {
        remember(m_col);
        const int w = m_list->WrapOption()->WrapByte();
        // The end of a wrapped row is the same text position as the start of the next row, so the
        // caret stays on the last cell here. The steps below then bring it to the front of a wide
        // character or tab if it has landed inside one.
        if (ListRow(m_row) == raWrapped)
            m_col = std::max(0, len - 1);
        else if (m_col >= w)
            m_col = std::max(len, w - 1);
        if (cell(m_col) == QLatin1Char('5'))
            --m_col;
        if (!m_caret->InTab)
            while (m_col > 0 && cell(m_col) == QLatin1Char('3'))
                --m_col;
    }
    // Column 10000 is the limit, with one exception: when the cell before it is the first half of
    // a wide character, column 10000 is its second half and 10001, just behind the character, is
    // allowed.
    if (m_col > 10000 && CellAt(map, 10000) != QLatin1Char('4'))
        m_col = 10000;
    m_col = std::max(0, m_col);
    caretChanged();
}

void TEditor::SetRowCol(int aRow, int aCol)
{
    if (aRow == m_row && aCol == m_col)
        return;
    // Row and column change one after the other, so placement is held back until both are set. The
    // flag is cleared on an exception too, or the caret would stay frozen.
    m_caretNoMove = true;
    try {
        SetRow(aRow);
        const QString map = RowCellMap(m_row);
        // A target inside a wide character or tab is moved to its first cell here. SetCol would
        // step to the right when the target lies right of the current column, so the result would
        // depend on where the caret came from.
        if (CellAt(map, aCol + 1) == QLatin1Char('5'))
            --aCol;
        if (!m_caret->InTab)
            while (aCol > 0 && CellAt(map, aCol + 1) == QLatin1Char('3'))
                --aCol;
        SetCol(aCol);
    } catch (...) {
        m_caretNoMove = false;
        UpdateCaret();
        throw;
    }
    m_caretNoMove = false;
    UpdateCaret();
}

void TEditor::PosToRowCol(int xPos, int yPos, int &aRow, int &aCol, bool split) const
{
    const int left = LeftMargin();
    // With split set, the nearer cell edge is chosen. With cells of 8 pixels, x at 12 gives 15 / 8
    // = 1 and x at 13 gives 16 / 8 = 2.
    const int num = split ? xPos - left + m_fontWidth / 2 - 1 : xPos - left;
    // Integer division rounds towards zero, so negative distances are rounded down by hand: one
    // pixel left of the text is column -1 before the origin is added. The row is not limited here;
    // SetRow does that.
    const int col = (num >= 0 ? num / m_fontWidth : -((-num + m_fontWidth - 1) / m_fontWidth)) + m_topCol;
    aCol = std::max(0, col);
    aRow = (yPos - TopMargin()) / RowHeight() + m_topRow;
}

int TEditor::RowLengthWithEnd(int row, bool textEndCounts) const
{
    const TRowAttribute a = ListRow(row);
    // A line break counts as two characters, CR and LF, and a wrapped row adds none. Counting one
    // for the end of the text gives the position behind the last character a place of its own in
    // that row.
    return int(ListString(row).size()) + (a == raCrlf ? 2 : a == raEof && textEndCounts ? 1 : 0);
}

int TEditor::RowStartOffset(int row) const
{
    int offset = 0;
    for (int r = 0; r < std::min(row, m_list->Count()); ++r)
        offset += RowLengthWithEnd(r, false);
    return offset;
}

// Counts characters from the start of aFrom to a column in aTo. SetRowColFromCharIndex goes the
// other way, so the two must agree on how row ends are counted.
int TEditor::CharOffsetBetween(int aFrom, int aTo, int aCol) const
{
    int offset = 0;
    for (int r = aFrom; r < aTo; ++r)
        offset += RowLengthWithEnd(r, true);
    return offset + RowColToChar(aTo, aCol);
}

// Walks down from aRow, taking off the length of each row until the offset falls inside one. With
// "abc" and a line break (5) before "de", offset 6 leaves 1 in the second row. An offset equal to
// the length of a wrapped row lands at the start of the next.
void TEditor::SetRowColFromCharIndex(int aRow, int offset)
{
    const int count = m_list->Count();
    int r = std::max(0, aRow);
    for (; r < count; ++r) {
        const int len = RowLengthWithEnd(r, true);
        if (offset < len || m_list->GetRows(r) == raEof)
            break;
        offset -= len;
    }
    m_caretNoMove = true;
    if (r >= count) {
        SetRow(r);
        SetCol(ExpandTabLength(ListString(m_row)));
    } else {
        SetRow(r);
        const QString s = m_list->RowText(r);
        // An offset inside the line break is cut back to the end of the row's text.
        SetCol(std::min(ExpandTabLength(s.left(offset)), ExpandTabLength(s)));
    }
    m_caretNoMove = false;
    UpdateCaret();
}

// --- selection ---------------------------------------------------------------

int TEditor::charIndexOfCaret() const
{
    // Works like RowColToChar but stops at the end of the text, so a caret in the empty space
    // behind a row gives the row's length.
    const QString s = ListString(m_row);
    const QString map = CellMap(s, CellMapOptions());
    if (m_col >= map.size())
        return int(s.size());
    return std::min(int(s.size()), CharPosAtOrAfter(map, m_col + 1) - 1);
}

void TEditor::SetSelectionMode(TEditorSelectionMode v)
{
    if (v == m_selectionMode || m_selDragState == sdDragging)
        return;
    m_selectionMode = v;
    // Both stored ranges depend on the mode, so an existing selection is calculated again from the
    // same anchor and caret.
    if (m_selectionState == sstSelected) {
        calcSelection();
        viewport()->update();
    }
    DoSelectionModeChange();
}

void TEditor::InitSelection()
{
    // Alt held flips the default mode for this selection; a box may pass row ends.
    if (!KeyDownAltKey) {
        SetSelectionMode(DefaultSelectMode);
        m_caret->FreeCaret = DefaultCaretFreeCaret;
    } else if (DefaultSelectMode == smBox) {
        SetSelectionMode(smLine);
        m_caret->FreeCaret = DefaultCaretFreeCaret;
    } else {
        SetSelectionMode(smBox);
        m_caret->FreeCaret = true;
    }
    if (SelectedData())
        CleanSelection();
    if (m_list->Count() == 0)
        return;
    // Holds the underline back for as long as the selection lasts; CleanSelection makes the
    // matching end call. It must run while the state is still sstNone, because the underline is
    // erased in that state and no other.
    if (m_selectionState == sstNone)
        UnderlineBeginUpdate();
    m_selectionState = sstInit;
    m_selStartRow = m_row;
    // In line mode the anchor is pulled back to the end of the text, while a box may start in the
    // empty space behind it.
    m_selStartCol = m_selectionMode == smBox ? m_col : std::min(m_col, ExpandTabLength(ListString(m_row)));
}

// Turns anchor and caret into two ranges: m_selStr in character indexes with an inclusive end, and
// m_selDraw in cells with an exclusive end. Selecting from column 2 to 5 in plain text gives 2 to
// 4 in the first and 2 to 5 in the second. Both are ordered from top to bottom, whichever way the
// user went.
void TEditor::calcSelection()
{
    const int ar = m_selStartRow, ac = m_selStartCol, cr = m_row, cc = m_col;
    auto width = [this](int r) { return ExpandTabLength(ListString(r)); };
    auto index = [this](int r, int c) { return std::min(int(ListString(r).size()), RowColToChar(r, c)); };
    const int asi = index(ar, ac), csi = index(cr, cc);
    TSelectedPosition str, draw;
    str.Sr = draw.Sr = std::min(ar, cr);
    str.Er = draw.Er = std::max(ar, cr);
    if (ar == cr) {
        str.Sc = std::min(asi, csi);
        str.Ec = std::max(asi, csi) - 1;
    } else if (ar < cr) {
        str.Sc = asi;
        str.Ec = csi - 1;
    } else {
        str.Sc = csi;
        str.Ec = asi - 1;
    }
    // A box takes its left and right edges by column alone, since the caret may be below and to
    // the left of the anchor.
    if (m_selectionMode == smBox) {
        draw.Sc = std::min(ac, cc);
        draw.Ec = std::max(ac, cc);
    } else if (ar == cr) {
        draw.Sc = std::min(std::min(ac, cc), width(cr));
        draw.Ec = std::min(std::max(ac, cc), width(cr));
    } else if (ar < cr) {
        draw.Sc = std::min(ac, width(ar));
        draw.Ec = std::min(cc, width(cr));
    } else {
        draw.Sc = std::min(cc, width(cr));
        draw.Ec = std::min(ac, width(ar));
    }
    m_selStr = str;
    m_selDraw = draw;
}

void TEditor::repaintSelection(const TSelectedPosition &a, const TSelectedPosition &b)
{
    // Covers the old and the new range together, so that rows which have left the selection lose
    // their highlight.
    InvalidateRows(std::min(a.Sr, b.Sr), std::max(a.Er, b.Er));
}

void TEditor::StartSelection()
{
    if (m_selectionState != sstInit)
        return;
    showSelection(m_selDraw);
}

void TEditor::UpdateSelection()
{
    if (m_selectionState == sstNone)
        return;
    const TSelectedPosition old = m_selDraw;
    // With the caret back on the anchor the selection is empty but still open: the state returns
    // to sstInit, and a further move extends it from the same anchor.
    if (m_row == m_selStartRow && m_col == m_selStartCol) {
        if (m_selectionState != sstInit) {
            m_selectionState = sstInit;
            repaintSelection(old, old);
            DoSelectionChange(false);
        }
        return;
    }
    showSelection(old);
}

// The old range is passed by value because calcSelection overwrites m_selDraw, which is what the
// callers hand in.
void TEditor::showSelection(TSelectedPosition old)
{
    m_selectionState = m_hitSelecting ? sstHitSelected : sstSelected;
    calcSelection();
    repaintSelection(old, m_selDraw);
    DoSelectionChange(true);
}

void TEditor::CleanSelection()
{
    if (m_selectionState == sstNone)
        return;
    const bool had = m_selectionState != sstInit;
    m_clearingSelection = true;
    if (had)
        repaintSelection(m_selDraw, m_selDraw);
    // The state changes before UnderlineEndUpdate, which repaints the underline in state sstNone
    // and not otherwise. Calling it earlier would leave the underline missing until another
    // repaint.
    m_selectionState = sstNone;
    m_hitSelLength = 0;
    if (m_wideCaretWidth > 0) {
        m_wideCaretWidth = 0;
        PlaceCaret();
    }
    m_clearingSelection = false;
    UnderlineEndUpdate();
    KeyDownAltKey = false;
    m_colKeeping = false;
    // Listeners hear of the end if there was something selected; an anchor without any extent goes
    // away silently.
    if (had)
        DoSelectionChange(false);
}

void TEditor::SelectAll()
{
    CleanSelection();
    m_caretNoMove = true;
    SetRow(0);
    SetCol(0);
    InitSelection();
    // InitSelection may have chosen box mode because of the default or the Alt key, so line mode
    // is set again after it.
    SetSelectionMode(smLine);
    SetRow(m_list->MaxRow());
    SetCol(ExpandTabLength(ListString(m_row)));
    m_caretNoMove = false;
    UpdateCaret();
    UpdateSelection();
}

int TEditor::SelStart() const
{
    if (m_list->Count() == 0)
        return 0;
    int row = m_row, si = charIndexOfCaret();
    if (SelectedData()) {
        row = m_selStr.Sr;
        si = m_selStr.Sc;
    }
    // Adds the characters in all rows above to the index within the row, line breaks counting as
    // two.
    return CharOffsetBetween(0, row, 0) + si;
}

// Puts the caret at an absolute character offset. Zero or less goes to the start, and an offset
// beyond the text ends behind the last character.
void TEditor::SetSelStart(int value)
{
    CleanSelection();
    const int count = m_list->Count();
    if (count == 0)
        return;
    if (value <= 0) {
        SetRowCol(0, 0);
        return;
    }
    int r = 0;
    for (; r < count; ++r) {
        const TRowAttribute a = m_list->GetRows(r);
        // The share of a row includes its end. With "abc" and a line break the share is 5, so
        // value 4, which lies within the break, stays in this row and is cut to column 3, while
        // value 5 starts the next row.
        const int share = int(m_list->RowText(r).size()) + (a == raCrlf ? 2 : a == raEof ? 1 : 0);
        if (share > value || a == raEof)
            break;
        value -= share;
    }
    if (r >= count) {
        SetRowCol(count, 0);
        return;
    }
    const QString s = m_list->RowText(r);
    SetRowCol(r, std::min(ExpandTabLength(s.left(value)), ExpandTabLength(s)));
}

int TEditor::SelLength() const
{
    if (m_selectionState != sstSelected)
        return 0;
    const TSelectedPosition &p = m_selStr;
    if (m_selectionMode == smBox) {
        int n = 0;
        // A box adds two for the line break that SelText puts after each of its rows, the last one
        // included.
        for (int r = p.Sr; r <= p.Er; ++r)
            n += RowColToChar(r, m_selDraw.Ec) - RowColToChar(r, m_selDraw.Sc) + 2;
        return n;
    }
    auto rowEnd = [this](int r) { return ListRow(r) == raCrlf ? 2 : 0; };
    if (p.Sr == p.Er)
        return std::max(0, std::min(p.Ec + 1, int(ListString(p.Sr).size())) - p.Sc);
    // The end index is inclusive, hence the + 1 further down. From index 1 of "abc" with a line
    // break to index 1 of the next row the sum is 3 - 1 + 2 + 2 = 6.
    int n = int(ListString(p.Sr).size()) - p.Sc + rowEnd(p.Sr);
    for (int r = p.Sr + 1; r < p.Er; ++r)
        n += int(ListString(r).size()) + rowEnd(r);
    return n + std::min(p.Ec + 1, int(ListString(p.Er).size()));
}

// Joins wrapped rows without a break, so the result holds the line as it was before wrapping. Hit
// selections have another state and give an empty string.
QString TEditor::SelText() const
{
    if (m_selectionState != sstSelected)
        return QString();
    const TSelectedPosition &p = m_selStr;
    if (m_selectionMode == smBox) {
        QString out;
        for (int r = p.Sr; r <= p.Er; ++r) {
            const int a = RowColToChar(r, m_selDraw.Sc), b = RowColToChar(r, m_selDraw.Ec);
            out += ListString(r).mid(a, std::max(0, b - a));
            out += QLatin1String("\r\n");
        }
        return out;
    }
    if (p.Sr == p.Er)
        return ListString(p.Sr).mid(p.Sc, std::max(0, p.Ec + 1 - p.Sc));
    QString out = ListString(p.Sr).mid(p.Sc);
    if (ListRow(p.Sr) == raCrlf)
        out += QLatin1String("\r\n");
    for (int r = p.Sr + 1; r < p.Er; ++r) {
        out += ListString(r);
        if (ListRow(r) == raCrlf)
            out += QLatin1String("\r\n");
    }
    return out + ListString(p.Er).left(std::max(0, p.Ec + 1));
}

void TEditor::SetSelLength(int value)
{
    if (m_list->Count() == 0)
        return;
    SetSelectionMode(smLine);
    // A length of zero or less folds the selection to its start and leaves the caret there.
    if (value <= 0) {
        if (SelectedData()) {
            const TSelectedPosition start = m_selDraw;
            CleanSelection();
            SetRowCol(start.Sr, start.Sc);
        }
        return;
    }
    m_caretNoMove = true;
    if (SelectedData()) {
        const TSelectedPosition start = m_selDraw;
        CleanSelection();
        SetRow(start.Sr);
        SetCol(start.Sc);
    }
    InitSelection();
    SetSelectionMode(smLine);
    int r = m_row;
    int si = charIndexOfCaret();
    const int count = m_list->Count();
    int rest = value;
    int targetCol = -1;
    for (; r < count; ++r) {
        const TRowAttribute a = m_list->GetRows(r);
        const QString s = m_list->RowText(r);
        // In the first row the part before the caret does not count. After "a" in "abc" with a
        // line break the share is 4, so a length of 6 leaves 2 characters for the next row.
        const int share = int(s.size()) - si + (a == raCrlf ? 2 : a == raEof ? 1 : 0);
        if (share > rest || a == raEof) {
            targetCol = std::min(ExpandTabLength(s.left(si + rest)), ExpandTabLength(s));
            break;
        }
        rest -= share;
        si = 0;
    }
    // A negative target means that the walk ran past the last row, so the selection ends on the
    // row after it.
    if (targetCol < 0) {
        SetRow(count);
        SetCol(ExpandTabLength(ListString(m_row)));
    } else {
        SetRow(r);
        SetCol(targetCol);
    }
    m_caretNoMove = false;
    UpdateCaret();
    UpdateSelection();
}

// Insertion, replacement and deletion take the same path: the affected rows are joined into one
// string and handed to the list, which splits it into rows again. A box or hit selection is just
// cleared, and the text goes in at the caret.
void TEditor::SetSelText(const QString &text)
{
    if (m_readOnly)
        return;
    int row, si, endRow, endSi;
    if (m_selectionState == sstSelected && m_selectionMode == smLine) {
        row = m_selStr.Sr;
        si = m_selStr.Sc;
        endRow = m_selStr.Er;
        endSi = std::min(m_selStr.Ec + 1, int(ListString(endRow).size()));
        CleanSelection();
    } else {
        CleanSelection();
        row = m_row;
        si = charIndexOfCaret();
        endRow = row;
        endSi = si;
    }
    const int count = m_list->Count();
    // The caret is on the row after the last one, so there is no text to join and the new text is
    // added as rows of its own.
    if (row >= count) {
        m_list->UpdateRows(count, 0, text);
        SetRowColFromCharIndex(count, int(text.size()));
        return;
    }
    // A selection that runs onto the row after the last line takes that
    // line's break with it.
    const bool toTheEnd = endRow >= count;
    if (toTheEnd) {
        endRow = count - 1;
        endSi = int(ListString(endRow).size());
    }
    QString head = ListString(row);
    if (si > head.size())
        head += QString(si - int(head.size()), QLatin1Char(' '));
    QString s = head.left(si) + text;
    // The rewrap may move characters between the row before and this one, so
    // the caret is counted from the row where the rewrap starts.
    const int anchor = anchorRowOf(row);
    // Taken before the tail is appended, so that it marks the end of the inserted text. With the
    // anchor on the same row, a head of "ab" and the text "XY" give offset 4.
    const int caretOffset = CharOffsetBetween(anchor, row, 0) + int(s.size());
    s += ListString(endRow).mid(endSi);
    if (!toTheEnd)
        m_list->AppendRowEnd(endRow, s);
    // Replaces all rows from the first to the last affected one by the joined string; a selection
    // over rows 4 to 6 passes a count of 3.
    m_list->UpdateRows(row, endRow - row + 1, s);
    SetRowColFromCharIndex(anchor, caretOffset);
}

void TEditor::SetHitSelLength(int value)
{
    // Raised just for the call below, so that showSelection records a hit and not an ordinary
    // selection.
    m_hitSelecting = m_hitStyle != hsSelect && value > 0;
    SetSelLength(value);
    m_hitSelecting = false;
    if (m_hitStyle == hsCaret && value > 0 && HitSelected()) {
        // The caret returns to the start of the hit and stretches over it.
        const TSelectedPosition d = m_selDraw;
        SetRowCol(d.Sr, d.Sc);
        // A hit that runs over several rows is covered by the caret to the end of its first row.
        // From column 3 to 7 with cells of 8 pixels the caret is 32 pixels wide.
        const int end = d.Sr == d.Er ? d.Ec : ExpandTabLength(ListString(d.Sr));
        m_wideCaretWidth = std::max(2, (end - d.Sc) * m_fontWidth);
        PlaceCaret();
    }
    m_hitSelLength = value;
}

void TEditor::Undo()
{
    // The selection is dropped first because its stored rows and indexes may not fit the text
    // after the step.
    CleanSelection();
    m_list->Undo();
}

void TEditor::Redo()
{
    CleanSelection();
    m_list->Redo();
}

// --- change notification -----------------------------------------------------

void TEditor::ScreenChanged()
{
    const TEditorDrawInfo d = m_list->DrawInfo();
    if (d.NeedUpdate) {
        const int s = d.Start, del = d.Delete, ins = d.Insert;
        // The end is the start plus the larger of inserted and invalid rows. Start 5, one row
        // inserted and 3 invalid give 8, so rows 5 to 7 are repainted.
        const int e = s + ins + std::max(0, d.Invalid - ins);
        // If the number of rows has changed, the text below has moved, and the view is repainted
        // down to the bottom. Otherwise the touched rows are enough.
        if (std::abs(ins - del) > m_rowCount || ins != del) {
            const int y = TopMargin() + (std::max(s, m_topRow) - m_topRow) * RowHeight();
            viewport()->update(QRect(0, y, viewport()->width(), viewport()->height() - y));
        } else {
            InvalidateRows(s, e >= m_list->Count() ? e + 1 : e - 1);
            // A row that now ends a line or now continues one renumbers the
            // lines below it, whose text stays as it was.
            if (m_leftbar->Visible() && m_leftbar->ShowNumber() && m_leftbar->ShowNumberMode() == nmLine)
                InvalidateLeftbar(e, m_topRow + m_rowCount);
        }
    }
    // One more digit in the numbers widens the left bar and pushes the text to the right, so the
    // column count has to follow before the scroll ranges are set.
    if (m_leftbar->Visible() && m_leftbar->ShowNumber() && calcLeftbarColumn()) {
        const int oldWidth = m_leftbarWidth;
        calcBarSizes();
        LeftbarResized(oldWidth, m_leftbarWidth);
        CalcColCount();
    }
    SetScrollRanges();
    if (d.NeedUpdate) {
        m_modified = true;
        DoChange();
    }
}

void TEditor::LinesBeginUpdate()
{
    // Holds caret and underline back while the lines change; LinesEndUpdate must follow to release
    // them and to scroll to the caret.
    CaretBeginUpdate();
    UnderlineBeginUpdate();
    m_caretNoMove = true;
}

void TEditor::LinesEndUpdate()
{
    UnderlineEndUpdate();
    CaretEndUpdate();
    m_caretNoMove = false;
    UpdateCaret();
}

// --- painting ----------------------------------------------------------------

void TEditor::InvalidateRowText(int aRow)
{
    if (aRow < m_topRow || aRow > m_topRow + m_rowCount + 1)
        return;
    const int y = TopMargin() + (aRow - m_topRow) * RowHeight();
    viewport()->update(QRect(LeftMargin(), y, viewport()->width(), RowHeight()));
}

void TEditor::InvalidateRows(int a, int b)
{
    if (b < a)
        std::swap(a, b);
    // The range is cut to the view plus a partly visible row, so that a change far away costs no
    // painting.
    a = std::max(a, m_topRow);
    b = std::min(b, m_topRow + m_rowCount + 1);
    if (b < a)
        return;
    const int y = TopMargin() + (a - m_topRow) * RowHeight();
    viewport()->update(QRect(0, y, viewport()->width(), (b - a + 1) * RowHeight()));
}

void TEditor::InvalidateLeftbar(int a, int b)
{
    const int first = std::max(std::min(a, b), m_topRow);
    const int last = std::min(std::max(a, b), m_topRow + m_rowCount);
    if (last < first)
        return;
    const int top = TopMargin() + (first - m_topRow) * RowHeight();
    const int bottom = TopMargin() + (last - m_topRow) * RowHeight() + m_fontHeight;
    viewport()->update(QRect(m_imagebarWidth, top, m_leftbarWidth, bottom - top));
}

int TEditor::UnderlinePos(int aRow) const
{
    // The line runs directly below the font's height. A position outside the text area is reported
    // as -1, which callers test before drawing.
    const int y = TopMargin() + (aRow - m_topRow) * RowHeight() + m_fontHeight;
    return y <= TopMargin() || y >= viewport()->height() ? -1 : y;
}

void TEditor::UnderlineBeginUpdate()
{
    // The count is the first operand so that it goes up even while the underline is hidden or a
    // selection exists; otherwise the matching end call would bring it out of step.
    if (m_underlineUpdateCount++ == 0 && m_marks->Underline()->Visible() && m_selectionState == sstNone) {
        const int y = UnderlinePos(m_row);
        if (y >= 0)
            viewport()->update(QRect(0, y, viewport()->width(), 1));
    }
}

void TEditor::UnderlineEndUpdate()
{
    if (m_underlineUpdateCount > 0 && --m_underlineUpdateCount == 0 && m_marks->Underline()->Visible()
        && m_selectionState == sstNone) {
        const int y = UnderlinePos(m_row);
        if (y >= 0)
            viewport()->update(QRect(0, y, viewport()->width(), 1));
    }
}

// Draws text on the cell grid, so that columns line up whatever the font's real advances are. The
// text may start left of the rectangle when the view is scrolled; clipping removes what lies
// outside. Pen and background come from the caller, and drawing stops after 10,000 code units.
void TEditor::DrawTextRect(QPainter &p, const QRect &rect, int x, int y, const QString &s, bool opaque)
{
    if (opaque)
        p.fillRect(rect, p.brush().style() == Qt::NoBrush ? qc(m_color, m_color) : p.brush().color());
    const int n = std::min(int(s.size()), 10000);
    const bool ambiguousWide = AmbiguousWide();
    // An underline is drawn as a dotted line under the cells, not by the font.
    const bool underline = p.font().underline();
    p.save();
    if (underline) {
        QFont plain = p.font();
        plain.setUnderline(false);
        p.setFont(plain);
    }
    const QFont baseFont = p.font();
    int cx = x;
    p.setClipRect(rect, Qt::IntersectClip);
    const int baseline = y + m_fontAscent;
    int i = 0;
    while (i < n) {
        const ushort u = s[i].unicode();
        // A run of characters whose glyph fills one cell is drawn at once when
        // the font's advance is the cell's. An advance a fraction of a pixel
        // off would add up along the run and put its glyphs beside the ones a
        // token draws again over the row, so then each glyph is drawn on its
        // cell (those inside the rectangle only).
        if (u >= 32 && u < 0x80 && m_glyphWidths[u] == m_fontWidth) {
            int j = i;
            while (j < n && s[j].unicode() >= 32 && s[j].unicode() < 0x80 && m_glyphWidths[s[j].unicode()] == m_fontWidth)
                ++j;
            if (j - i == 1 || QFontMetricsF(baseFont).horizontalAdvance(s[i]) == m_fontWidth) {
                p.drawText(cx + 1, baseline, s.mid(i, j - i));
            } else {
                // Narrows the run to the glyphs near the rectangle, with a spare one on either
                // side. With the run starting 800 pixels left of it and cells of 8, drawing begins
                // at the 99th glyph after i.
                const int from = std::max(i, i + (rect.left() - cx) / m_fontWidth - 1);
                const int to = std::min(j, i + (rect.right() - cx) / m_fontWidth + 2);
                for (int k = from; k < to; ++k)
                    p.drawText(cx + (k - i) * m_fontWidth + 1, baseline, QString(s[k]));
            }
            cx += (j - i) * m_fontWidth;
            i = j;
            continue;
        }
        int units = 1;
        quint32 cp = u;
        if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(s[i + 1].unicode())) {
            // Joins a surrogate pair into one code point: D842 and DFB7 give 20BB7.
            cp = ((u - 0xD800u) << 10) + (s[i + 1].unicode() - 0xDC00u) + 0x10000u;
            units = 2;
        }
        // Combining marks that follow go out with their base character.
        int marks = 0;
        while (i + units + marks < n && IsCombiningMark(s[i + units + marks].unicode()))
            ++marks;
        const quint8 cls = EastAsianWidthClass(cp);
        const bool wide = cp > 0x7F
            && (cls == eawFullwidth || cls == eawWide || (cls == eawAmbiguous && ambiguousWide));
        const int cellsPerUnit = wide ? 2 : 1;
        const int cell = cellsPerUnit * m_fontWidth;
        int offset = 0;
        // Centres the glyph in its cell: a glyph 4 pixels wide in a cell of 8 is moved by 2 + 1 =
        // 3. Other narrow characters beyond ASCII start at the cell's left edge.
        if (cp <= 0x7F)
            offset = (cell - m_glyphWidths[std::max<quint32>(cp, 32)]) / 2 + 1;
        else if (wide)
            offset = (cell - m_wideGlyphWidth) / 2 + 1;
        const QString glyph = s.mid(i, units + marks);
        if (m_useMBCSFont && cp > 0xFF)
            p.setFont(m_mbcsFont);
        // Control characters take up a cell but leave it blank.
        if (u >= 32 || units == 2)
            p.drawText(cx + offset, baseline, glyph);
        if (m_useMBCSFont && cp > 0xFF)
            p.setFont(baseFont);
        cx += (units + marks) * cell;
        i += units + marks;
    }
    p.restore();
    // In the text colour on the background the text is drawn on.
    if (underline && cx > rect.left() && x <= rect.right())
        DrawDotLine(p, std::max(x, rect.left()), y + m_fontHeight - 1, std::min(cx - 1, rect.right()),
                    QColorToColor(p.pen().color()), QColorToColor(p.background().color()));
}

// The viewport is marked opaque, so Qt does not clear it and the areas have to be filled here.
// Bars and margins come first, then rows, underline and input method text; the caret comes last
// because it inverts the finished picture.
void TEditor::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect update = event->rect();
    const int left = LeftMargin(), top = TopMargin();
    const int h = RowHeight();
    const int first = std::max(0, update.top() - top) / h + m_topRow;
    // Reckons one row too many so that an update starting in the middle of a row still reaches its
    // last row.
    const int last = first + (update.bottom() - std::max(update.top(), top)) / h + 1;
    if (update.intersects(QRect(0, 0, left, top)))
        paintCorner(p);
    if (m_ruler->Visible() && update.intersects(QRect(left, 0, viewport()->width(), m_rulerHeight)))
        paintRuler(p);
    if (m_imagebar->Visible() && update.intersects(QRect(0, top, m_imagebarWidth, viewport()->height())))
        paintImagebar(p, first, last);
    if (m_leftbar->Visible()
        && update.intersects(QRect(m_imagebarWidth, top, m_leftbarWidth, viewport()->height())))
        paintLeftbar(p, first, last);
    // Margins of the text area take the control colour.
    p.fillRect(QRect(m_leftbar->Visible() || m_imagebar->Visible() ? m_imagebarWidth + m_leftbarWidth : 0, top,
                     left - (m_imagebarWidth + m_leftbarWidth), viewport()->height() - top),
               qc(m_color, m_color));
    p.fillRect(QRect(left, m_ruler->Visible() ? m_rulerHeight : 0, viewport()->width() - left,
                     top - (m_ruler->Visible() ? m_rulerHeight : 0)),
               qc(m_color, m_color));
    if (update.intersects(QRect(left, top, viewport()->width() - left, viewport()->height() - top)))
        paintRows(p, update);
    // Left out while an update bracket is open or a selection exists, the same conditions under
    // which the begin and end calls repaint it.
    if (m_marks->Underline()->Visible() && m_underlineUpdateCount == 0 && m_selectionState == sstNone) {
        const int y = UnderlinePos(m_row);
        if (y >= 0) {
            p.setPen(qc(m_marks->Underline()->Color(), m_fontColor));
            p.drawLine(left, y, viewport()->width(), y);
        }
    }
    if (!m_preedit.isEmpty())
        paintPreedit(p);
    if (m_caretShowing && hasFocus()) {
        // The caret inverts what lies under it.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(m_caretRect, Qt::white);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

namespace {
constexpr int kDrawnRowUnits = 10000 + 1000;
} // namespace

void TEditor::paintRows(QPainter &p, const QRect &update)
{
    const int left = LeftMargin(), top = TopMargin(), h = RowHeight();
    // Goes back to the start of the row that holds the update's top edge: with a top margin of 10,
    // rows of 16 and an update from 50, painting starts at 42.
    const int alignedTop = top + std::max(0, update.top() - top) / h * h;
    const int first = (alignedTop - top) / h + m_topRow;
    const int last = first + (update.bottom() - alignedTop) / h;
    const int x = left - m_leftScrollWidth;
    const int count = m_list->Count();
    QRect rowRect(left, alignedTop, viewport()->width() - left, h);
    p.setFont(font());
    // One parser serves all rows of this paint, and drawRow gives it new data for each row.
    std::unique_ptr<THighlighterParser> parser = GetActiveHighlighter()->CreateParser();
    const TCellMapOptions o = CellMapOptions();
    for (int i = first; i <= last; ++i) {
        const int y = rowRect.top();
        p.fillRect(rowRect, qc(m_color, m_color));
        if (i < count) {
            // Rows are scanned when they first need to be drawn, as their stored state is what the
            // parser starts from.
            if (m_list->GetBrackets(i) == -2)
                m_list->ScanRows(i, false);
            // Nothing past the 10,000th cell is drawn and every code unit takes a
            // cell at least, so a long row (a result of a million values) is
            // expanded and parsed only that far, with room for a token that
            // crosses the limit.
            const QString s = m_list->RowText(i).left(kDrawnRowUnits);
            const QString expanded = ::ExpandTab(s, o);
            if (SelectedDraw())
                drawRowWithSelection(p, rowRect, x, y, expanded, i, *parser);
            else
                drawRow(p, rowRect, x, y, expanded, i, *parser, false);
            drawBlankMarks(p, expanded, x, y);
            if (m_marks->TabMark()->Visible())
                drawTabMarks(p, CellMap(s, o), x, y, SelectedDraw());
        } else if (i == count && m_marks->EofMark()->Visible() && (count == 0 || m_list->GetRows(count - 1) != raEof)) {
            // This is the mark on the empty row behind a final line break or in an empty text.
            // When the last row itself ends the text, drawEndMarks puts the mark behind it.
            p.setPen(qc(m_marks->EofMark()->Color(), m_fontColor));
            DrawTextRect(p, QRect(x, y, 6 * m_fontWidth, m_fontHeight).intersected(rowRect), x, y,
                         QStringLiteral("[EOF]"), false);
        }
        rowRect.translate(0, h);
    }
}

// Paints a row in layers: background, the whole text in the plain colour, coloured tokens over it,
// then search hits and end marks. With selected set, the plain pass is left out and the tokens are
// drawn in the selection colours. The caller's clip decides which part of the row becomes visible.
void TEditor::drawRow(QPainter &p, const QRect &rect, int x, int y, const QString &expanded, int row,
                      THighlighterParser &parser, bool selected)
{
    QString s = expanded;
    // These cells look like spaces but are kept apart in the expanded string, so that
    // drawBlankMarks does not mark them.
    s.replace(QChar(0x1B), QLatin1Char(' '));
    const TRowMarks marks = m_list->GetRowMarks(row);
    const bool mark1 = marks & RowMark(rm1), mark2 = marks & RowMark(rm2);
    const TColor selBk = HitSelected() ? m_view->Colors()->Hit()->BkColor() : m_view->Colors()->Select()->BkColor();
    const TColor selFg = HitSelected() ? m_view->Colors()->Hit()->Color() : m_view->Colors()->Select()->Color();
    QColor bg = qc(m_color, m_color);
    if (selected)
        bg = qc(selBk, m_fontColor);
    else if (mark1 && mark2)
        bg = ColorToQColor(0x00C0C0);
    else if (mark1)
        bg = ColorToQColor(clYellow);
    else if (mark2)
        bg = ColorToQColor(clRed);
    const QColor plainFg = selected ? qc(selFg, m_color) : qc(m_fontColor, m_fontColor);
    p.fillRect(rect, bg);
    p.setBackground(bg);
    // Starting cell of every character.
    const int n = std::min(int(s.size()), 9999);
    // The extra last entry holds the end of the row, so a token that ends at n can be measured
    // like the others.
    std::vector<int> startCell(size_t(n) + 1);
    const TCellMapOptions o = CellMapOptions();
    int cells = 0;
    for (int i = 0; i < n; ++i) {
        startCell[size_t(i)] = cells;
        const ushort u = s[i].unicode();
        const quint8 cls = EastAsianWidthClass(u);
        cells += u > 0x7F && (cls == eawFullwidth || cls == eawWide || (cls == eawAmbiguous && o.AmbiguousWide)) ? 2 : 1;
    }
    startCell[size_t(n)] = cells;
    if (!selected) {
        p.setPen(plainFg);
        DrawTextRect(p, rect, x, y, s, false);
    }
    const int limitX = m_fontWidth * 10000 + LeftMargin() - m_leftScrollWidth;
    QRect clip = rect;
    clip.setRight(std::min(clip.right(), limitX));
    // Tokens are skipped when the row is scrolled out to the left, is empty, or carries marks; a
    // marked row keeps the plain text colour on its mark colour.
    if ((cells + 5) * m_fontWidth >= m_leftScrollWidth && cells > 0 && (marks == 0 || selected)) {
        QString text = s;
        if (m_list->WordWrap() && m_list->GetRows(row) == raWrapped && row + 1 < m_list->Count()) {
            // The next row is added so that a word cut by the wrap is recognised as a whole. The
            // clip ends at this row's own cells, and the loop stops at the first token that starts
            // behind them.
            text += m_list->RowText(row + 1);
            clip.setRight(std::min(clip.right(), x + cells * m_fontWidth));
        }
        parser.NewData(text, m_list->RowData(row));
        const QFont base = font();
        ushort kind;
        while ((kind = parser.NextToken()) != tkEnd) {
            const int pos = parser.SourcePos();
            if (pos >= n)
                break;
            const int tx = m_fontWidth * startCell[size_t(pos)] + x;
            const int endPos = std::min(pos + parser.TokenLength(), n);
            // Tokens that end left of the text area are passed over without drawing, and the first
            // one right of the clip ends the loop.
            if (m_fontWidth * startCell[size_t(endPos)] + x < LeftMargin())
                continue;
            if (tx > clip.right())
                break;
            THighlighterColor *c = parser.TokenToHighlighterColor();
            QColor fg = selected ? plainFg : qc(c ? c->Color() : clNone, m_fontColor);
            if (!selected && !c)
                continue;  // the first pass drew it in the plain colours
            QFont f = base;
            if (c) {
                f.setBold(c->Style() & fsBold);
                f.setItalic(c->Style() & fsItalic);
                f.setUnderline(c->Style() & fsUnderline);
                f.setStrikeOut(c->Style() & fsStrikeOut);
            }
            p.setFont(f);
            const QString tok = text.mid(pos, endPos - pos);
            const QRect tokRect(tx, rect.top(), (startCell[size_t(endPos)] - startCell[size_t(pos)]) * m_fontWidth,
                                rect.height());
            // A token's own background is used if it differs from the editor's colour; otherwise
            // the row's background stays. In a selection the background is the row's in any case.
            const QColor tokBg = !selected && c && c->BkColor() != clNone && c->BkColor() != m_color
                ? ColorToQColor(c->BkColor()) : bg;
            if (!selected)
                p.fillRect(tokRect.intersected(clip), tokBg);
            p.setBackground(tokBg);
            p.setPen(fg);
            DrawTextRect(p, clip, tx, y, tok, false);
            p.setFont(base);
            p.setBackground(bg);
        }
    } else if (selected) {
        p.setPen(plainFg);
        DrawTextRect(p, rect, x, y, s, false);
    }
    // Search hits over the row.
    if (!m_hitText.isEmpty()) {
        const QString upper = s.toUpper(), hit = m_hitText.toUpper();
        // Both strings are in upper case, so case is ignored. The search goes on behind each hit,
        // so hits do not overlap: "aa" is found once in "aaa".
        for (int at = upper.indexOf(hit); at >= 0 && at < n; at = upper.indexOf(hit, at + int(hit.size()))) {
            const int e = std::min(n, at + int(hit.size()));
            const int hx = m_fontWidth * startCell[size_t(at)] + x;
            const int hw = (startCell[size_t(e)] - startCell[size_t(at)]) * m_fontWidth;
            const THighlighterColor *hc = m_view->Colors()->Hit();
            // Within a selection the two hit colours change places, so that a hit still stands out
            // there.
            const QColor hitBg = qc(selected ? hc->Color() : hc->BkColor(), m_color);
            p.fillRect(QRect(hx, rect.top(), hw, rect.height() - 1).intersected(clip), hitBg);
            p.setBackground(hitBg);
            p.setPen(qc(selected ? hc->BkColor() : hc->Color(), m_fontColor));
            DrawTextRect(p, clip, hx, y, s.mid(at, e - at), false);
            p.setBackground(bg);
        }
    }
    DoDrawLine(rect, x, y, s, row, selected);
    // The cell count is taken from the full row text and not from the shortened string, since
    // drawEndMarks must see that a row exceeds the limit.
    drawEndMarks(p, rect, std::min(cells * m_fontWidth + x, limitX), y, row, int(CellMap(m_list->RowText(row), o).size()), selected);
}

// Draws a row in up to three parts, before, inside and behind the selection. Each part draws the
// complete row under a clip, so the glyphs keep their positions and a border can even cut through
// one.
void TEditor::drawRowWithSelection(QPainter &p, const QRect &rect, int x, int y, const QString &expanded, int row,
                                   THighlighterParser &parser)
{
    const TSelectedPosition &sd = m_selDraw;
    if (row < sd.Sr || row > sd.Er) {
        drawRow(p, rect, x, y, expanded, row, parser, false);
        return;
    }
    const int left = LeftMargin();
    const int right = viewport()->width();
    auto part = [&](int x1, int x2, bool sel) {
        // The right bound is exclusive, so neighbouring parts share no pixel column, and a part
        // without width is skipped.
        const QRect r = QRect(QPoint(x1, rect.top()), QPoint(x2 - 1, rect.bottom())).intersected(rect);
        if (r.isEmpty())
            return;
        p.save();
        p.setClipRect(r);
        drawRow(p, rect, x, y, expanded, row, parser, sel);
        p.restore();
    };
    if (m_selectionMode == smBox) {
        const int cells = ExpandTabLength(ListString(row));
        // A box is cut at the end of the row's text, so short rows show no highlight in the empty
        // space.
        auto bx = [&](int c) { return std::max(left, left + std::min(c, cells) * m_fontWidth - m_leftScrollWidth); };
        part(left, bx(sd.Sc), false);
        part(bx(sd.Sc), bx(sd.Ec), true);
        part(bx(sd.Ec), right, false);
        return;
    }
    auto lx = [&](int c) { return std::max(left, left + (c - m_topCol) * m_fontWidth); };
    if (sd.Sr == sd.Er) {
        part(left, lx(sd.Sc), false);
        part(lx(sd.Sc), lx(sd.Ec), true);
        part(lx(sd.Ec), right, false);
    } else if (row == sd.Sr) {
        part(left, lx(sd.Sc), false);
        // In the first row of several the highlight runs on to the right edge, showing that the
        // row's end is included.
        part(lx(sd.Sc), right, true);
    } else if (row == sd.Er) {
        part(left, lx(sd.Ec), true);
        part(lx(sd.Ec), right, false);
    } else {
        part(left, right, true);
    }
}

void TEditor::drawMarkLines(QPainter &p, const QList<QLine> &lines, const QColor &c)
{
    p.save();
    p.setPen(QPen(c, 1));
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const QLine &l : lines)
        p.drawLine(l);
    p.restore();
}

// Draws at most one mark behind the text: first the sign for a row longer than 10,000 cells, then
// end of text, line break and wrap. Nothing is drawn when the end of the row is out of view.
void TEditor::drawEndMarks(QPainter &p, const QRect &rect, int xe, int y, int row, int cells, bool selected)
{
    if (xe >= rect.right() || xe < LeftMargin())
        return;
    const int fh = m_fontHeight, cw = m_fontWidth;
    const TRowAttribute a = m_list->GetRows(row);
    const TColor selFg = m_view->Colors()->Select()->Color();
    auto colour = [&](const TEditorMark *m) { return selected ? qc(selFg, m_color) : qc(m->Color(), m_fontColor); };
    const int c = std::max(2, cw * 3 / 5), ym = y + fh / 2;
    if (cells > 10000) {
        if (m_marks->HideMark()->Visible())
            drawMarkLines(p, {QLine(xe + cw - c, ym - c, xe + cw, ym), QLine(xe + cw, ym, xe + cw - c - 1, ym + c + 1)},
                          colour(m_marks->HideMark()));
    } else if (m_marks->EofMark()->Visible() && row == m_list->Count() - 1 && a == raEof) {
        p.setPen(qc(m_marks->EofMark()->Color(), m_fontColor));
        DrawTextRect(p, QRect(xe, y, 6 * cw, fh).intersected(rect), xe, y, QStringLiteral("[EOF]"), false);
    } else if (m_marks->RetMark()->Visible() && a == raCrlf) {
        const int e = std::max(1, fh / 8), f = std::max(e, 3), xm = xe + cw / 2;
        drawMarkLines(p, {QLine(xm, y + 2 * e, xm, y + fh - 2 * e), QLine(xm, y + fh - 2 * e, xm + f, y + fh - 2 * e - f),
                          QLine(xm, y + fh - 2 * e, xm - f, y + fh - 2 * e - f)},
                      colour(m_marks->RetMark()));
    } else if (m_marks->WrapMark()->Visible() && a == raWrapped) {
        drawMarkLines(p, {QLine(xe + cw, ym - c, xe + cw - c, ym), QLine(xe + cw - c, ym, xe + cw + 1, ym + c + 1)},
                      colour(m_marks->WrapMark()));
    }
}

void TEditor::drawBlankMarks(QPainter &p, const QString &expanded, int x, int y)
{
    const bool semi = m_marks->SemiSpaceMark()->Visible(), full = m_marks->SpaceMark()->Visible();
    if (!semi && !full)
        return;
    const int fh = m_fontHeight, cw = m_fontWidth;
    QPen pen(Qt::SolidLine);
    pen.setDashPattern({1, 2});
    pen.setCapStyle(Qt::SquareCap);
    // Counts cells from 1, while i counts characters; a wide character adds two.
    int c = 1;
    const int n = std::min(int(expanded.size()), 10000);
    for (int i = 0; i < n; ++i) {
        const QChar ch = expanded[i];
        if (ch == QLatin1Char(' ') && semi) {
            const int b = std::max(1, fh / 4), x0 = c * cw + x - cw + 1, yb = y + fh - 2 * b;
            pen.setColor(ColorToQColor(m_marks->SemiSpaceMark()->Color()));
            p.setPen(pen);
            p.drawLine(x0, yb, x0, yb + b);
            p.drawLine(x0 + cw - 2, yb, x0 + cw - 2, yb + b);
            p.drawLine(x0, yb + b, x0 + cw - 2, yb + b);
        } else if (ch.unicode() == 0x3000) {
            if (full) {
                // This is the border between the two cells of the wide space, and the box reaches
                // half a cell to either side. With cells of 8 pixels at the row's start it runs
                // from 4 to 12.
                const int xm = c * cw + x;
                pen.setColor(ColorToQColor(m_marks->SpaceMark()->Color()));
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                p.drawRect(QRect(QPoint(xm - cw / 2, y + fh / 4), QPoint(xm - cw / 2 + cw, y + fh / 4 + fh / 2)));
            }
            ++c;
        } else if (ch.unicode() != 0x1B && !IsNarrowChar(ch)) {
            ++c;
        }
        ++c;
    }
}

void TEditor::drawTabMarks(QPainter &p, const QString &map, int x, int y, bool selected)
{
    const int fh = m_fontHeight, cw = m_fontWidth;
    const int e = std::max(1, fh / 8), g = std::max(e, 3), yb = y + fh - 2 * e;
    const QColor c = selected ? qc(m_view->Colors()->Select()->Color(), m_color)
                              : qc(m_marks->TabMark()->Color(), m_fontColor);
    for (int i = 0; i + 1 < map.size(); ++i) {
        // A tab that fills a single cell has no '3' behind it and gets no arrow.
        if (map[i] == QLatin1Char('2') && map[i + 1] == QLatin1Char('3')) {
            const int cx = x + i * cw;
            if (cx < LeftMargin())
                continue;
            drawMarkLines(p, {QLine(cx + 2, yb, cx + cw - 1, yb), QLine(cx + cw - 1, yb, cx + cw - g - 1, yb - g)}, c);
        }
    }
}

// --- bars --------------------------------------------------------------------

void TEditor::paintCorner(QPainter &p)
{
    const int left = LeftMargin(), top = TopMargin();
    p.fillRect(QRect(0, 0, left, top), qc(m_color, m_color));
    int edgeX = 0;
    if (m_leftbar->Visible() && m_leftbar->Edge()) {
        edgeX = m_imagebarWidth + m_leftbarWidth;
        p.fillRect(QRect(0, 0, edgeX, top), qc(m_leftbar->BkColor(), m_color));
        p.fillRect(QRect(edgeX - 2, 0, 1, top), Qt::white);
        p.fillRect(QRect(edgeX - 1, 0, 1, top), Qt::gray);
    }
    if (m_ruler->Visible() && m_ruler->Edge()) {
        p.fillRect(QRect(edgeX, 0, left - edgeX, m_rulerHeight), qc(m_ruler->BkColor(), m_color));
        p.fillRect(QRect(edgeX - 1, m_rulerHeight - 2, left - edgeX + 1, 1), Qt::white);
        p.fillRect(QRect(edgeX - 1, m_rulerHeight - 1, left - edgeX + 1, 1), Qt::gray);
    }
}

void TEditor::paintRuler(QPainter &p)
{
    const int left = LeftMargin(), width = viewport()->width();
    // Must come first, since the two drawing calls below copy from the pixmaps it keeps up to
    // date.
    prepareRuler();
    p.save();
    p.setClipRect(QRect(left, 0, width - left, m_rulerHeight));
    DrawRulerDigits(p);
    DrawRulerMark(p, m_col);
    p.restore();
}

int TEditor::RulerGaugeWidth() const
{
    const int period = std::max(1, m_fontWidth * m_ruler->GaugeRange());
    const QScreen *shown = screen();
    const int screenWidth = std::max(shown ? shown->geometry().width() : 0, viewport()->width());
    // The width is a multiple of the tick period with at least one period to spare beyond the
    // screen. Cells of 8 and a range of 10 give 80, and a screen of 1920 gives 80 * 26 = 2080,
    // enough for any scroll offset within a period.
    return period * (screenWidth / period + 2);
}

void TEditor::prepareRuler()
{
    TRulerLook look;
    look.bk = qc(m_ruler->BkColor(), m_color).rgba();
    look.fg = qc(m_ruler->Color(), m_fontColor).rgba();
    look.mark = qc(m_ruler->MarkColor(), m_fontColor).rgba();
    look.colWidth = m_fontWidth;
    look.height = m_rulerHeight;
    look.range = m_ruler->GaugeRange();
    look.gaugeWidth = RulerGaugeWidth();
    if (look == m_rulerLook && !m_rulerGauge.isNull())
        return;
    // Compared before the stored look is replaced. The digits depend on the two colours alone, so
    // a change of width or height rebuilds just the gauge.
    const bool colours = look.bk != m_rulerLook.bk || look.fg != m_rulerLook.fg || m_rulerDigit.isNull();
    m_rulerLook = look;
    if (colours)
        InitRulerDigits();
    InitRulerGauge();
}

// Makes two transparent strips of ten digits: one in the ruler's text colour, and one in its
// background colour for digits that lie on the caret mark.
void TEditor::InitRulerDigits()
{
    const auto strip = [](QRgb ink) {
        QImage image(50, 9, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        for (int digit = 0; digit < 10; ++digit)
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 5; ++x)
                    if (rulerDigitInk(digit, x, y))
                        image.setPixel(5 * digit + x, y, ink);
        return QPixmap::fromImage(image);
    };
    m_rulerDigit = strip(m_rulerLook.fg);
    m_rulerMarkDigit = strip(m_rulerLook.bk);
}

void TEditor::InitRulerGauge()
{
    const int h = std::max(1, m_rulerLook.height), cw = m_rulerLook.colWidth, range = std::max(1, m_rulerLook.range);
    QPixmap gauge(2 * m_rulerLook.gaugeWidth, h);
    gauge.fill(QColor::fromRgba(m_rulerLook.bk));
    QPainter p(&gauge);
    const QColor fg = QColor::fromRgba(m_rulerLook.fg);
    for (int c = 0; c * cw < gauge.width(); ++c) {
        const int r = c % range;
        // The ticks end at the bottom and differ in where they start: full height at the start of
        // a period, from 3 at its middle and from 6 elsewhere. With a range of 10 the middle is
        // column 5.
        const int y0 = r == 0 ? 0 : r == range / 2 ? 3 : 6;
        p.fillRect(QRect(c * cw, y0, 1, h - y0), fg);
    }
    // The painter has to be finished before the pixmap it draws on is passed on.
    p.end();
    m_rulerGauge = gauge;
}

void TEditor::drawRulerNumber(QPainter &p, int n, int x0, const QPixmap &digits) const
{
    const QString text = QString::number(n);
    int dx = x0;
    for (QChar d : text) {
        const int digit = d.digitValue();
        // The digit 1 is given 3 pixels and the others 5, so 110 is 11 pixels wide.
        const int w = digit == 1 ? 3 : 5;
        p.drawPixmap(dx, 0, digits, 5 * digit, 0, w, 9);
        dx += w;
    }
}

int TEditor::rulerLimit() const
{
    // The same limit as m_hScrollMax: the wrap width when wrapping, otherwise 10000.
    return m_list->WordWrap() ? m_list->WrapOption()->WrapByte() : 10000;
}

void TEditor::DrawRulerDigits(QPainter &p)
{
    const int left = LeftMargin(), width = viewport()->width();
    const int h = m_rulerHeight, cw = m_fontWidth, range = m_ruler->GaugeRange();
    const QColor bk = qc(m_ruler->BkColor(), m_color), fg = qc(m_ruler->Color(), m_fontColor);
    // Starts at the last numbered column at or before the scroll origin. With origin 23 and a
    // range of 10 this is 20; the gauge is read from 3 cells in, and the cut-off part of the
    // number is removed by the clip.
    const int first = m_topCol - (m_topCol % range);
    // The ticks from the gauge at the scroll offset; none past the limit.
    p.drawPixmap(left, 0, m_rulerGauge, (m_topCol - first) * cw, 0, width - left, h);
    const int limit = rulerLimit();
    const int end = left + (limit + 1 - m_topCol) * cw;
    if (end < width)
        p.fillRect(QRect(std::max(left, end), 0, width - std::max(left, end), h), bk);
    for (int n = first; (n - m_topCol) * cw < width && n <= limit; n += range)
        drawRulerNumber(p, n, left + (n - m_topCol) * cw + 1, m_rulerDigit);
    if (m_ruler->Edge()) {
        p.fillRect(QRect(left, h - 2, width - left, 1), Qt::white);
        p.fillRect(QRect(left, h - 1, width - left, 1), Qt::gray);
    } else {
        p.fillRect(QRect(left, h - 1, width - left, 1), fg);
    }
}

// Fills the caret's cell with the mark colour and draws the numbers again in the other colour,
// clipped to that cell, so a number under the mark stays readable. The tick at the cell's left
// edge is left free.
void TEditor::DrawRulerMark(QPainter &p, int col)
{
    if (col < m_topCol || col > m_topCol + m_colCount)
        return;
    const int left = LeftMargin(), width = viewport()->width();
    const int h = m_rulerHeight, cw = m_fontWidth, range = m_ruler->GaugeRange();
    const QColor mark = qc(m_ruler->MarkColor(), m_fontColor);
    const QRect cellRect(left + (col - m_topCol) * cw + 1, 0, cw - 1, h - (m_ruler->Edge() ? 2 : 1));
    p.save();
    p.fillRect(cellRect, mark);
    p.setClipRect(cellRect, Qt::IntersectClip);
    const int limit = rulerLimit();
    for (int n = m_topCol - (m_topCol % range); (n - m_topCol) * cw < width && n <= limit; n += range)
        drawRulerNumber(p, n, left + (n - m_topCol) * cw + 1, m_rulerMarkDigit);
    p.restore();
}

void TEditor::paintLeftbar(QPainter &p, int first, int last)
{
    const int x0 = m_imagebarWidth, w = m_leftbarWidth, top = TopMargin(), h = RowHeight();
    const QColor bk = qc(m_leftbar->BkColor(), m_color), fg = qc(m_leftbar->Color(), m_fontColor);
    const int count = m_list->Count();
    const bool endsWithBreak = count == 0 || m_list->GetRows(count - 1) != raEof;
    int line = 0;
    // Line numbers are not stored, so the lines above the first painted row are counted at each
    // paint.
    if (m_leftbar->ShowNumberMode() == nmLine)
        for (int r = 0; r < std::min(first, count); ++r)
            if (m_list->GetRows(r) != raWrapped)
                ++line;
    p.save();
    p.setFont(font());
    for (int i = first; i <= last; ++i) {
        const QRect r(x0, top + (i - m_topRow) * h, w - 2, h);
        p.fillRect(r, bk);
        int number = -1;
        if (m_leftbar->ShowNumber()) {
            if (m_leftbar->ShowNumberMode() == nmRow) {
                if (i < count || (i == count && endsWithBreak))
                    number = i;
            } else if (i < count || (i == count && endsWithBreak)) {
                // A row that continues a wrapped one gets no number. For rows wrapped, line break,
                // line break the bar shows 1, blank, 2.
                if (i == 0 || m_list->GetRows(i - 1) != raWrapped)
                    number = line;
            }
        }
        // Raised after the number was chosen, and at the row that ends the line, so that the
        // following row gets the next number.
        if (m_leftbar->ShowNumberMode() == nmLine && i < count && m_list->GetRows(i) != raWrapped)
            ++line;
        if (number >= 0) {
            QString text = QString::number(m_leftbar->ZeroBase() ? number : number + 1);
            text = text.rightJustified(m_leftbarColumn, m_leftbar->ZeroLead() ? QLatin1Char('0') : QLatin1Char(' '));
            p.setPen(fg);
            DrawTextRect(p, r, x0 + m_leftbar->LeftMargin(), r.top(), text, false);
        }
        if (m_leftbar->Edge()) {
            p.fillRect(QRect(x0 + w - 2, r.top(), 1, h), Qt::white);
            p.fillRect(QRect(x0 + w - 1, r.top(), 1, h), Qt::gray);
        } else {
            p.fillRect(QRect(x0 + w - 2, r.top(), 1, h), bk);
            p.fillRect(QRect(x0 + w - 1, r.top(), 1, h), fg);
        }
    }
    p.restore();
}

void TEditor::paintImagebar(QPainter &p, int first, int last)
{
    const int top = TopMargin(), h = RowHeight();
    const QColor bk = m_leftbar->Visible() && m_leftbar->BkColor() != clNone ? ColorToQColor(m_leftbar->BkColor())
                                                                             : qc(m_color, m_color);
    const int count = m_list->Count();
    for (int i = first; i <= last; ++i) {
        const int y = top + (i - m_topRow) * h;
        p.fillRect(QRect(0, y, m_imagebarWidth, h), bk);
        if (i >= count)
            continue;
        const TRowMarks marks = m_list->GetRowMarks(i);
        // Bits 0 to 9 select a digit image and bits 10 to 15 a mark image in a second column. From
        // either group the lowest set bit is drawn and the rest ignored; if there is no image for
        // it, the place stays empty.
        for (int k = 0; k < 10; ++k)
            if (marks & (1u << k)) {
                if (k < DefaultDigitImages().size())
                    p.drawPixmap(m_imagebar->LeftMargin(), y + 2, DefaultDigitImages()[k]);
                break;
            }
        for (int k = 10; k < 16; ++k)
            if (marks & (1u << k)) {
                if (k - 10 < DefaultMarkImages().size())
                    p.drawPixmap(m_imagebar->LeftMargin() + m_imagebar->DigitWidth(), y + 2, DefaultMarkImages()[k - 10]);
                break;
            }
    }
}
