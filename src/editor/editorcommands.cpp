// Editing commands of the editor control: search, comment and indent toggles,
// inserting and rectangular pasting, row marks, tokens under a point, and the
// edit-control requests.
#include "editorcontrol.h"

#include "editorcellmap.h"
#include "editorutils.h"
#include "multibyteutils.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSaveFile>

namespace {

// Search gathers rows until a chunk holds more than this many characters or the text ends, so a
// long text is searched piece by piece rather than joined into one string.
constexpr int kSearchChunk = 8191;

// Leading blanks and control characters (tabs included).
int leadingRun(const QString &s)
{
    // Counts code units up to 32, so tabs and other control characters each count as one
    // character, whatever width they take on screen. A row of only blanks gives its full length,
    // an empty one 0.
    int k = 0;
    while (k < s.size() && s[k].unicode() <= 32)
        ++k;
    return k;
}

// Splits at CR, LF or CRLF. A break at the very end adds no empty last line: "a\r\n" gives one
// line, while "a\n\nb" gives three, the middle one empty.
QStringList splitLines(const QString &text)
{
    QStringList out;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        const ushort u = text[i].unicode();
        if (u == '\r' || u == '\n') {
            out << text.mid(start, i - start);
            // CRLF is one break; without this skip its LF would add an empty line.
            if (u == '\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        out << text.mid(start);
    return out;
}

}  // namespace

// --- positions -------------------------------------------------------------------

int TEditor::ColToChar(int aRow, int aCol) const
{
    // The row just past the last one is accepted, because the caret can stand there after a final
    // line break. Anything further out, or a negative row or column, gives -1.
    if (aRow < 0 || aRow > m_list->Count() || aCol < 0)
        return -1;
    // Under word wrap a line spans several rows, so the lengths of its earlier rows are added and
    // the result counts from the start of the line, not of the row.
    int index = 0;
    if (aRow < m_list->Count())
        for (int r = m_list->FirstRowOfLine(aRow); r < aRow; ++r)
            index += int(ListString(r).size());
    return index + RowColToChar(aRow, aCol);
}

int TEditor::RowToLines(int index) const
{
    if (!m_list->WordWrap())
        return index;
    int lines = 0;
    const int n = std::min(index, m_list->Count());
    for (int r = 0; r < n; ++r)
        if (m_list->GetRows(r) == raCrlf)
            ++lines;
    return lines;
}

int TEditor::LinesToRow(int index) const
{
    if (!m_list->WordWrap())
        return index;
    int lines = 0;
    const int count = m_list->Count();
    for (int r = 0; r < count; ++r) {
        if (lines == index)
            return r;
        if (m_list->GetRows(r) == raCrlf)
            ++lines;
    }
    return count;
}

// Counts screen rows, wrapped ones included, plus the empty row that follows a final line break.
// Two rows that both end in a break give 3; if the last one is raEof they give 2. An empty text
// still has one row.
int TEditor::GetLineNumberCount() const
{
    const int count = m_list->Count();
    if (count == 0)
        return 1;
    return count + (m_list->GetRows(count - 1) == raEof ? 0 : 1);
}

int TEditor::GetTextLen() const
{
    // The text ends where the row after the last one would start, so that offset is its length.
    return RowStartOffset(m_list->Count());
}

// Strict hit test: succeeds only when a character lies under the point, and does not clamp to the
// nearest one. Line is a screen row here and CharIndex counts from that row's start, unlike in
// StrInfoFromPos.
bool TEditor::PosToStrInfo(const QPoint &pos, TEditorStrInfo &info)
{
    info = TEditorStrInfo();
    // The font width is a divisor below, so the test must come before any column is worked out.
    if (m_list->Count() == 0 || m_fontWidth <= 0)
        return false;
    if (pos.x() < LeftMargin() || pos.y() < TopMargin())
        return false;
    const int row = (pos.y() - TopMargin()) / RowHeight() + m_topRow;
    if (row >= m_list->Count())
        return false;
    info.Line = row;
    const int col = (pos.x() - LeftMargin()) / m_fontWidth + m_topCol;
    const QString map = RowCellMap(row);
    if (col >= map.size())
        return false;
    // Columns count from 0 but positions in the cell map from 1, hence the +1 going in and the -1
    // coming out. A point on a later cell of a wide character or tab resolves to the character
    // that owns the cell.
    info.CharIndex = CharPosAtOrBefore(map, col + 1) - 1;
    return true;
}

// Answers in text lines: Line is the line number and CharIndex counts from the line's start,
// across its wrapped rows. When the point is above the text or resolves to no existing row, the
// default info is returned.
TEditorStrInfo TEditor::StrInfoFromPos(const QPoint &pos)
{
    TEditorStrInfo info;
    if (m_list->Count() == 0 || pos.y() < TopMargin())
        return info;
    int row, col;
    PosToRowCol(pos.x(), pos.y(), row, col, false);
    if (row < 0 || row >= m_list->Count())
        return info;
    info.Line = RowToLines(row);
    info.CharIndex = ColToChar(row, col);
    return info;
}

// Offset from the start of the whole text, or -1 when no character lies under the point.
int TEditor::CharFromPos(const QPoint &pos)
{
    TEditorStrInfo info;
    if (!PosToStrInfo(pos, info))
        return -1;
    return RowStartOffset(info.Line) + info.CharIndex;
}

// --- tokens ----------------------------------------------------------------------

bool TEditor::tokenAt(const QPoint &pos, bool useHighlighter, bool bracket, TokenAt &out)
{
    TEditorStrInfo info;
    if (!PosToStrInfo(pos, info))
        return false;
    // A token can run across a wrap, so the whole line is parsed and the index is shifted to count
    // from the line's first row.
    const int first = m_list->FirstRowOfLine(info.Line);
    int index = info.CharIndex;
    for (int r = first; r < info.Line; ++r)
        index += int(ListString(r).size());
    TRowAttributeData data;
    if (useHighlighter) {
        // The highlighter needs the state stored with the line's first row to read the line in
        // context. The stored bracket index is kept only when the caller asks for brackets.
        data = m_list->RowData(first);
        if (!bracket)
            data.BracketIndex = -2;
    } else {
        data.BracketIndex = -2;
    }
    QString text;
    const int last = m_list->LastRowOfLine(first);
    for (int r = first; r <= last; ++r)
        text += ListString(r);
    std::unique_ptr<THighlighterParser> parser;
    if (useHighlighter)
        parser = GetActiveHighlighter()->CreateParser();
    else
        parser = std::make_unique<TTokenParser>();
    // Tokens come in text order and a kind of 0 ends them. The wanted token is the one whose span
    // from p to p + n - 1 holds the index: a token at 4 of length 3 covers 4, 5 and 6.
    parser->NewData(text, data);
    while (ushort k = parser->NextToken()) {
        const int p = parser->SourcePos(), n = parser->TokenLength();
        if (p <= index && index <= p + n - 1) {
            out.firstRow = first;
            out.sourcePos = p;
            out.length = n;
            out.kind = k;
            out.text = parser->TokenString();
            out.statsPack = parser->TokenStringStatsPack().mid(p);
            return true;
        }
        // The parser has gone past the index without covering it, so the character belongs to no
        // token.
        if (p > index)
            break;
    }
    return false;
}

// On a miss the kind is set to 0, the value that ends the parser's loop, so a caller can tell it
// from the kind of a found token.
QString TEditor::DoTokenStringFromPos(const QPoint &pos, bool useHighlighter, int &token, bool bracket)
{
    TokenAt t;
    if (!tokenAt(pos, useHighlighter, bracket, t)) {
        token = 0;
        return QString();
    }
    token = t.kind;
    return t.text;
}

// Moves the caret to the token's start, from which the callers then select a length. The token is
// looked up first, so a miss leaves caret and selection as they were. sourcePos counts from the
// line's first row, which is why firstRow goes with it.
bool TEditor::caretToTokenAt(const QPoint &pos, bool useHighlighter, bool bracket, TokenAt &out)
{
    if (!tokenAt(pos, useHighlighter, bracket, out))
        return false;
    CleanSelection();
    SetRowColFromCharIndex(out.firstRow, out.sourcePos);
    return true;
}

void TEditor::DoSelectTokenFromPos(const QPoint &pos, bool useHighlighter, bool bracket)
{
    TokenAt t;
    if (caretToTokenAt(pos, useHighlighter, bracket, t))
        SetSelLength(t.length);
}

// Selects by the length of the stats pack from the token's start onwards, not by the token's own
// length; a leading blank in it is taken off the count.
void TEditor::DoSelectWordFromPosStatsPack(const QPoint &pos, bool useHighlighter, bool bracket)
{
    TokenAt t;
    if (caretToTokenAt(pos, useHighlighter, bracket, t))
        SetSelLength(int(t.statsPack.size()) - (t.statsPack.startsWith(QLatin1Char(' ')) ? 1 : 0));
}

int TEditor::TokenFromPos(const QPoint &pos)
{
    int k = 0;
    DoTokenStringFromPos(pos, true, k, false);
    return k;
}

// Differs from TokenFromPos in passing the row's stored bracket index to the parser, so the kind
// can depend on the bracket state.
int TEditor::TokenBracketFromPos(const QPoint &pos)
{
    int k = 0;
    DoTokenStringFromPos(pos, true, k, true);
    return k;
}

QString TEditor::TokenStringFromPos(const QPoint &pos)
{
    int k = 0;
    return DoTokenStringFromPos(pos, true, k, false);
}

QString TEditor::TokenStringBracketFromPos(const QPoint &pos)
{
    int k = 0;
    return DoTokenStringFromPos(pos, true, k, true);
}

// Works without the highlighter: the plain TTokenParser splits the line, so the result does not
// depend on the active language.
QString TEditor::WordFromPos(const QPoint &pos)
{
    int k = 0;
    return DoTokenStringFromPos(pos, false, k, false);
}

// --- search ----------------------------------------------------------------------

bool TEditor::Search(const QString &searchValue, TSearchOptions searchOptions)
{
    // The early return for an empty text also guarantees that count - 1 is a valid row in all that
    // follows.
    const int count = m_list->Count();
    if (count == 0 || searchValue.isEmpty())
        return false;
    // Rows are joined with their real line breaks, and a wrapped row adds none, so a match may
    // span a wrap or a line break.
    auto rowChunk = [this](int r) {
        QString s = m_list->RowText(r);
        if (m_list->GetRows(r) == raCrlf)
            s += QLatin1String("\r\n");
        return s;
    };
    // A selection or a drawn hit is a visible range, and the search goes on from its edge: after
    // its end when going down, from its start when going up. Otherwise it starts at the caret.
    const bool shown = Selected() || (HitSelected() && m_hitStyle == hsDraw);
    int foundRow = -1, foundStart = 0, foundLength = 0;
    if (searchOptions & sfrDown) {
        int row, index, step = 0;
        if (shown) {
            row = m_selStr.Er;
            // Ec is the index of the last selected character, so the next one is the first to look
            // at.
            index = m_selStr.Ec + 1;
        } else {
            row = std::min(m_row, count - 1);
            // The caret can stand below the last row or beyond a row's end; both are brought back
            // to the end of the existing text.
            index = m_row >= count ? int(rowChunk(row).size()) : std::min(CaretCharIndex(), int(ListString(m_row).size()));
            // A hit shown only by the caret has no range to start behind, so its length is handed
            // to FindInBuffer together with the caret's index.
            if (m_hitStyle == hsCaret && m_hitSelLength > 0)
                step = m_hitSelLength;
        }
        for (;;) {
            QString chunk;
            int last = row;
            chunk = rowChunk(row);
            // Gathers whole rows until the chunk passes the limit; last is the final row taken in.
            // A single row longer than the limit is a chunk by itself.
            while (chunk.size() <= kSearchChunk && last + 1 < count)
                chunk += rowChunk(++last);
            int start = index, length = step;
            if (FindInBuffer(chunk, start, length, searchValue, searchOptions)) {
                foundRow = row;
                foundStart = start;
                foundLength = length;
                break;
            }
            if (last + 1 >= count)
                return false;
            // The next chunk repeats the last row, so a match across the seam is found.
            row = last > row ? last : last + 1;
            // The starting index and hit length belong to the first chunk only; later chunks are
            // searched from their beginning.
            index = 0;
            step = 0;
        }
    } else {
        int row, index;
        if (shown) {
            row = m_selStr.Sr;
            index = m_selStr.Sc;
        } else if (m_row >= count) {
            row = count - 1;
            index = int(rowChunk(row).size());
        } else {
            row = m_row;
            index = std::min(CaretCharIndex(), int(ListString(m_row).size()));
        }
        for (;;) {
            QString chunk = rowChunk(row);
            int first = row;
            // Going up, the chunk grows at its front, so the index moves by the length of each row
            // put there and keeps pointing at the same character.
            while (chunk.size() <= kSearchChunk && first > 0) {
                const QString s = rowChunk(--first);
                chunk.prepend(s);
                index += int(s.size());
            }
            int start = index, length = 0;
            if (FindInBuffer(chunk, start, length, searchValue, searchOptions)) {
                // Matches are counted from the start of the chunk, so the row to remember is the
                // first one gathered, not the one the search began in.
                foundRow = first;
                foundStart = start;
                foundLength = length;
                break;
            }
            if (first == 0)
                return false;
            // Repeats the topmost row to catch a match across the seam: after rows 10 to 20 the
            // next chunk ends with row 10. When one row filled the chunk, the search must step
            // above it or the loop would not advance.
            row = first < row ? first : first - 1;
            index = int(rowChunk(row).size());
        }
    }
    // Reached only with a match, so a failed search leaves selection and caret alone. The offset
    // may lie several rows below foundRow; SetRowColFromCharIndex finds the real place, and the
    // hit length is then measured from that caret.
    CleanSelection();
    SetRowColFromCharIndex(foundRow, foundStart);
    SetHitSelLength(foundLength);
    ScrollCaretIntoView();
    return true;
}

// Turns a search hit into an ordinary selection that editing commands act on. The range in
// m_selDraw is already right, so only the state changes; for a hit shown by the caret, the caret
// first moves to the hit's end.
void TEditor::HitToSelected()
{
    if (m_selectionState != sstHitSelected)
        return;
    if (m_hitStyle == hsCaret) {
        m_wideCaretWidth = 0;
        SetRowCol(m_selDraw.Er, m_selDraw.Ec);
    }
    m_selectionState = sstSelected;
    viewport()->update();
}

// --- affected rows -----------------------------------------------------------------

// The rows a row command works on: the selected rows (a line selection that
// ends at the start of a row leaves that row out), or the caret's row. False
// when there is none.
bool TEditor::affectedRows(int &first, int &last) const
{
    if (m_selectionState == sstSelected) {
        first = m_selStr.Sr;
        last = m_selStr.Er;
        // An Ec below 0 means that no character of the last row is selected: a selection from row
        // 2 to row 5 with Ec -1 works on rows 2 to 4. A box has no such case, since it covers the
        // same columns in each row.
        if (m_selectionMode == smLine && last > first && m_selStr.Ec < 0)
            --last;
    } else {
        first = last = m_row;
    }
    // With the caret on the empty row after a final line break, first equals the row count and
    // last becomes one less, which makes the result false.
    last = std::min(last, m_list->Count() - 1);
    return m_list->Count() > 0 && last >= first;
}

// True when the row neither runs on into the next one nor continues the one before, so it holds a
// complete line by itself.
bool TEditor::wholeLine(int row) const
{
    return m_list->GetRows(row) != raWrapped && (row == 0 || m_list->GetRows(row - 1) != raWrapped);
}

// Whether a row takes text inserted at a column (of a box, or the row's
// start): a box column past the row's end does not, and under word wrap only
// a whole line that stays within the wrap width does.
bool TEditor::insertFits(int row, int column, bool box, const QString &insert) const
{
    const QString s = ListString(row);
    if (box && column > s.size())
        return false;
    if (!m_list->WordWrap())
        return true;
    if (!wholeLine(row))
        return false;
    // The width must stay strictly below the limit. A box measures the row with the insert in
    // place, because a tab's width depends on where it stands. Otherwise a full tab is reckoned:
    // with a limit of 80 and a tab of 4, a row of 75 cells passes (79) and one of 76 does not.
    const int wrapByte = m_list->WrapOption()->WrapByte();
    return box ? ExpandTabLength(s.left(column) + insert + s.mid(column)) < wrapByte
               : ExpandTabLength(s) + m_caret->TabSpaceCount() < wrapByte;
}

// Replaces rows while caret and underline are held. The brackets close in reverse order, also when
// UpdateRows throws, or the editor would stay held. The place step runs after the underline is
// released but inside the caret bracket, so the caret's moves show up together.
void TEditor::updateRowsHeld(int row, int rows, const QString &text, const std::function<void()> &place)
{
    CaretBeginUpdate();
    UnderlineBeginUpdate();
    try {
        m_list->UpdateRows(row, rows, text);
    } catch (...) {
        UnderlineEndUpdate();
        CaretEndUpdate();
        throw;
    }
    UnderlineEndUpdate();
    if (place)
        place();
    CaretEndUpdate();
}

void TEditor::replaceRows(int first, int last, const QString &text)
{
    // A start at or past the end appends the text and removes nothing. Otherwise last is clamped:
    // rows 3 to 5 of a five-row text replace two rows.
    const int count = m_list->Count();
    if (first >= count)
        updateRowsHeld(count, 0, text, {});
    else
        updateRowsHeld(first, std::min(last, count - 1) - first + 1, text, {});
}

// Selects again from the anchor to the caret, or only places the caret.
void TEditor::reselect(int anchorRow, int anchorCol, int caretRow, int caretCol, bool keep)
{
    // The mode is read before CleanSelection and InitSelection run, so it is the old selection's
    // mode that carries over.
    const bool box = m_selectionMode == smBox;
    CleanSelection();
    if (!keep) {
        SetRowCol(caretRow, std::max(0, caretCol));
        return;
    }
    CaretBeginUpdate();
    SetRowCol(anchorRow, std::max(0, anchorCol));
    // The kept selection keeps its mode: a box stays a box.
    KeyDownAltKey = box != (DefaultSelectMode == smBox);
    // The Alt flag stands for "not the default mode": a box sets it when the default is smLine and
    // clears it when the default is smBox. InitSelection must run with the caret on the anchor,
    // and UpdateSelection only after the caret has reached the other end.
    InitSelection();
    SetRowCol(caretRow, std::max(0, caretCol));
    UpdateSelection();
    CaretEndUpdate();
}

// --- comment and indent -------------------------------------------------------------

void TEditor::SelCommentOut()
{
    // Toggles "--" on the affected rows. The marks are removed only if each row already has one
    // after its leading blanks; a single row without, even an empty one, makes the command add
    // them to all the rows that can take them.
    int first, last;
    if (!affectedRows(first, last))
        return;
    const bool box = m_selectionState == sstSelected && m_selectionMode == smBox;
    auto column = [&](int r) { return box ? RowColToChar(r, m_selDraw.Sc) : 0; };
    auto qualifies = [&](int r) { return insertFits(r, column(r), box, QStringLiteral("--")); };
    bool uncomment = true;
    for (int r = first; r <= last; ++r) {
        const QString s = ListString(r);
        // For a box only the text from its left column on counts, cut to the row's length so that
        // a short row gives an empty rest.
        const QString rest = box ? s.mid(std::min(int(s.size()), column(r))) : s;
        if (!rest.mid(leadingRun(rest)).startsWith(QLatin1String("--"))) {
            uncomment = false;
            break;
        }
    }
    QString text;
    for (int r = first; r <= last; ++r) {
        QString s = ListString(r);
        if (qualifies(r)) {
            const int c = column(r);
            if (uncomment) {
                // The check above found only blanks between the column and the "--", so the first
                // one found from there is the mark and not one later in the row.
                const int k = s.indexOf(QLatin1String("--"), c);
                if (k >= 0)
                    s.remove(k, 2);
            } else {
                s.insert(c, QLatin1String("--"));
            }
        }
        // Rows that do not qualify are added unchanged, because the text replaces the whole range;
        // leaving one out would delete it. AppendRowEnd adds what belongs at the row's end.
        text += s;
        m_list->AppendRowEnd(r, text);
    }
    // Mode, range and caret direction are taken before CleanSelection, because the new selection
    // is rebuilt from them.
    const bool empty = m_selectionState != sstSelected;
    const TSelectedPosition d = m_selDraw;
    const bool caretBelow = m_row > m_selStartRow || (m_row == m_selStartRow && m_col >= m_selStartCol);
    CleanSelection();
    replaceRows(first, last, text);
    if (empty && first == last) {
        SetRowCol(m_row, m_col);
        return;
    }
    // The kept selection covers the affected rows whole (a box keeps its columns).
    int sr = first, sc = 0, er = last, ec = ExpandTabLength(ListString(last));
    if (box) {
        sr = d.Sr;
        er = d.Er;
        sc = d.Sc;
        ec = d.Ec;
    }
    // The caret goes back to the end of the range it was on, so extending the selection afterwards
    // works in the same direction.
    if (caretBelow)
        reselect(sr, sc, er, ec, true);
    else
        reselect(er, ec, sr, sc, true);
}

void TEditor::SelTabIndent()
{
    // tabIndentRows reads the selection's anchor even when only the caret's row is concerned, so
    // an anchor is set first.
    if (m_selectionState == sstNone)
        InitSelection();
    tabIndentRows(true);
}

void TEditor::SelTabUnIndent()
{
    if (m_selectionState == sstNone)
        InitSelection();
    tabIndentRows(false);
}

void TEditor::tabIndentRows(bool indent)
{
    int first, last;
    if (!affectedRows(first, last))
        return;
    const bool box = m_selectionState == sstSelected && m_selectionMode == smBox;
    const int tab = m_caret->TabSpaceCount();
    const bool soft = m_caret->SoftTab;
    const QString unit = soft ? QString(tab, QLatin1Char(' ')) : QStringLiteral("\t");
    auto column = [&](int r) { return box ? RowColToChar(r, m_selDraw.Sc) : 0; };
    // Unindenting takes a whole unit or nothing: with soft tabs of 4, a row with three blanks at
    // the column is left as it is. With hard tabs there must be a tab exactly at the column.
    auto hasUnit = [&](const QString &s, int at) {
        if (soft) {
            if (s.size() < at + tab)
                return false;
            for (int k = at; k < at + tab; ++k)
                if (s[k] != QLatin1Char(' '))
                    return false;
            return true;
        }
        return at < s.size() && s[at] == QLatin1Char('\t');
    };
    // Removing can't make a row too wide, so it asks only for a non-empty whole line with a unit
    // at the column. Inserting goes through insertFits.
    auto qualifies = [&](int r) {
        if (indent)
            return insertFits(r, column(r), box, unit);
        const QString s = ListString(r);
        return !s.isEmpty() && wholeLine(r) && hasUnit(s, column(r));
    };
    // For each row these record whether it changed and how wide its indent was before the change.
    // Both are needed afterwards to move anchor and caret.
    std::vector<bool> changed(size_t(last - first + 1));
    std::vector<int> indents(size_t(last - first + 1));
    QString text;
    for (int r = first; r <= last; ++r) {
        QString s = ListString(r);
        indents[size_t(r - first)] = std::max(0, IndentWidth(s));
        if (qualifies(r)) {
            changed[size_t(r - first)] = true;
            if (indent)
                s.insert(column(r), unit);
            else
                s.remove(column(r), soft ? tab : 1);
        }
        text += s;
        m_list->AppendRowEnd(r, text);
    }
    const bool selected = m_selectionState == sstSelected;
    const int anchorRow = m_selStartRow, caretRow = m_row;
    int anchorCol = m_selStartCol, caretCol = m_col;
    // Shifts a column by one tab along with its row, but not to a place inside the indent. With a
    // tab of 4, indenting a row whose indent is 2 takes column 0 to 6 and column 10 to 14;
    // unindenting from an indent of 8 takes column 5 to 4. A box keeps its columns, and so do
    // positions in unchanged rows.
    auto moved = [&](int row, int col) {
        if (box || row < first || row > last || !changed[size_t(row - first)])
            return col;
        const int w = indents[size_t(row - first)];
        return indent ? std::max(w + tab, col + tab) : std::max(0, std::max(w - tab, col - tab));
    };
    // Must be worked out before CleanSelection and replaceRows, as it rests on the old anchor and
    // caret.
    anchorCol = moved(anchorRow, anchorCol);
    caretCol = moved(caretRow, caretCol);
    CleanSelection();
    replaceRows(first, last, text);
    reselect(anchorRow, anchorCol, caretRow, caretCol, selected && !(first == last && !selected));
}

void TEditor::SelIndent()
{
    if (m_selectionState == sstSelected)
        blankIndentRows(true);
}

void TEditor::SelUnIndent()
{
    if (m_selectionState == sstSelected)
        blankIndentRows(false);
}

// Widens or narrows the run of blanks at the row start, or at a box's left column, by one cell.
// The run is written anew as blanks, so tabs in it are replaced: a tab 4 cells wide becomes 5
// blanks when indenting and 3 when unindenting.
void TEditor::blankIndentRows(bool indent)
{
    int first, last;
    if (!affectedRows(first, last))
        return;
    const bool box = m_selectionMode == smBox;
    const bool wrap = m_list->WordWrap();
    const int wrapByte = m_list->WrapOption()->WrapByte();
    struct Change
    {
        bool done = false;
        int oldRun = 0;  // characters of the old run
        int newWidth = 0;  // blanks of the new run
    };
    std::vector<Change> changes(size_t(last - first + 1));
    QString text;
    for (int r = first; r <= last; ++r) {
        QString s = ListString(r);
        Change &ch = changes[size_t(r - first)];
        int at = 0;
        if (box) {
            const QString map = RowCellMap(r);
            const int sc = m_selDraw.Sc;
            // Finds the character at the box's left column. Cell '5' is the second half of a wide
            // character, which can't be split, so the run starts after that character.
            if (sc < map.size()) {
                const QChar cell = CellAt(map, sc + 1);
                at = CharPosAtOrBefore(map, sc + 1) - 1;
                if (cell == QLatin1Char('5'))
                    at += 1;
            } else {
                at = int(s.size()) + 1;  // beyond the row end
            }
        }
        // Rows that end before the box column got an index past their length and are skipped here.
        if (at <= s.size()) {
            const QString tail = s.mid(at);
            const int run = leadingRun(tail);
            // The width is counted in cells while the run is counted in characters, since one tab
            // may cover several cells. For a box the row is expanded first and blanks are counted
            // from the column on.
            const int width = box ? [&] {
                const QString ex = ExpandTab(s);
                const int c = std::min(int(ex.size()), ExpandTabLength(s.left(at)));
                int n = 0;
                while (c + n < ex.size() && ex[c + n] == QLatin1Char(' '))
                    ++n;
                return n;
            }()
                                  : std::max(0, IndentWidth(s));
            // Under word wrap an indent needs a whole line with room for one more cell below the
            // limit. An unindent needs a blank or tab right at the start of the run, and a whole
            // line.
            bool ok;
            if (indent)
                ok = !wrap || (wholeLine(r) && ExpandTabLength(s) + 1 < wrapByte);
            else
                ok = !tail.isEmpty() && (tail[0] == QLatin1Char(' ') || tail[0] == QLatin1Char('\t'))
                     && wholeLine(r);
            if (ok) {
                ch.done = true;
                ch.oldRun = run;
                ch.newWidth = std::max(0, width + (indent ? 1 : -1));
                s = s.left(at) + QString(ch.newWidth, QLatin1Char(' ')) + tail.mid(run);
            }
        }
        text += s;
        m_list->AppendRowEnd(r, text);
    }
    const int anchorRow = m_selStartRow, caretRow = m_row;
    int anchorCol = m_selStartCol, caretCol = m_col;
    // Keeps a position on the same character. A place inside the old run goes to the end of the
    // new one; a later one keeps its distance from the run. With a run of 4 characters becoming 5
    // blanks, index 7 after three narrow characters lands on column 8.
    auto moved = [&](int row, int col) {
        if (box || row < first || row > last || !changes[size_t(row - first)].done)
            return col;
        const Change &ch = changes[size_t(row - first)];
        const QString s = ListString(row);
        const QString map = RowCellMap(row);
        // A column beyond the row's end becomes an index beyond its length; the text measured for
        // it then stops at the row end, so the position lands there.
        const int i = col >= map.size() ? int(s.size()) + col - int(map.size())
                                        : CharPosAtOrAfter(map, col + 1) - 1;
        if (i <= ch.oldRun)
            return ch.newWidth;
        return ch.newWidth + ExpandTabLength(s.mid(ch.oldRun, i - ch.oldRun));
    };
    // RowCellMap and ListString must still see the old rows here, so this comes before
    // replaceRows.
    anchorCol = moved(anchorRow, anchorCol);
    caretCol = moved(caretRow, caretCol);
    CleanSelection();
    replaceRows(first, last, text);
    reselect(anchorRow, anchorCol, caretRow, caretCol, true);
}

// --- inserting ---------------------------------------------------------------------

int TEditor::GetSelTextBuf(QChar *buffer, int bufSize) const
{
    // The buffer size includes the closing zero: with a size of 5 and eight selected characters,
    // four are copied and 4 is returned. A size below 1 writes nothing, not even the zero.
    if (bufSize < 1)
        return 0;
    const QString text = SelText();
    const int count = int(std::min<qsizetype>(text.size(), bufSize - 1));
    std::copy_n(text.constData(), count, buffer);
    buffer[count] = QChar(0);
    return count;
}

void TEditor::ListToStream(QIODevice &stream) const
{
    // Writes the text as UTF-8 and raises an Exception when the stream takes fewer bytes than
    // given.
    const QByteArray bytes = m_list->Text().toUtf8();
    if (stream.write(bytes) != bytes.size())
        throw Exception(stream.errorString());
}

void TEditor::ListToFile(const QString &fileName) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an exception
    // on the way leaves the existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(file.errorString());
    ListToStream(file);
    if (!file.commit())
        throw Exception(file.errorString());
}

void TEditor::SetSelTextBuf(const QString &buffer)
{
    if (m_readOnly)
        return;
    // An empty text removes the selected characters; if there is only a search hit, that is
    // cleared and no text is deleted.
    if (buffer.isEmpty()) {
        if (m_selectionState == sstSelected)
            DeleteSelection();
        else
            CleanSelection();
        return;
    }
    // A box is cut out first, so that the new text goes in at the caret as one piece and not into
    // the box.
    if (m_selectionState == sstSelected && m_selectionMode == smBox)
        DeleteSelection();
    // The brackets are opened only for text containing a CR, which changes several rows. Both
    // exits below must close them under the same condition.
    const bool lines = buffer.contains(QLatin1Char('\r'));
    if (lines) {
        CaretBeginUpdate();
        UnderlineBeginUpdate();
    }
    try {
        SetSelText(buffer);
    } catch (...) {
        if (lines) {
            UnderlineEndUpdate();
            CaretEndUpdate();
        }
        throw;
    }
    if (lines) {
        UnderlineEndUpdate();
        CaretEndUpdate();
    }
}

// Builds the rows as they would be with the selection cut out, without changing the text. Each
// piece also holds its row attribute and the index of the cut, where new text can go in. No
// selection gives an empty list.
std::vector<TEditor::RowPiece> TEditor::withoutSelection() const
{
    std::vector<RowPiece> out;
    if (m_selectionState != sstSelected)
        return out;
    if (m_selectionMode == smBox) {
        for (int r = m_selDraw.Sr; r <= m_selDraw.Er && r < m_list->Count(); ++r) {
            const QString s = ListString(r);
            const QString map = RowCellMap(r);
            // Cell columns become character indexes, limited to the row's length, so a row shorter
            // than the box loses nothing. Taking the larger of a and b below prevents text from
            // being repeated if the end comes out before the start.
            const int a = std::min(int(s.size()), CharPosAtOrAfter(map, m_selDraw.Sc + 1) - 1);
            const int b = m_selDraw.Ec >= map.size() ? int(s.size())
                                                    : std::min(int(s.size()), CharPosAtOrAfter(map, m_selDraw.Ec + 1) - 1);
            out.push_back({s.left(a) + s.mid(std::max(a, b)), ListRow(r), a});
        }
        return out;
    }
    // A line selection leaves one joined row, and it takes the attribute of the selection's last
    // row. Ec is the last selected character: "abcdef" with Sc 2 and Ec 3 leaves "abef" with the
    // cut at 2.
    const QString head = ListString(m_selStr.Sr).left(m_selStr.Sc);
    const bool exists = m_selStr.Er < m_list->Count();
    const QString tail = exists ? ListString(m_selStr.Er).mid(m_selStr.Ec + 1) : QString();
    out.push_back({head + tail, exists ? ListRow(m_selStr.Er) : raEof, m_selStr.Sc});
    return out;
}

void TEditor::TextWithoutSelection(TEditorStringList &list) const
{
    list.Clear();
    for (const RowPiece &p : withoutSelection()) {
        const int i = list.Add(p.text);
        list.SetRows(i, p.attr);
    }
}

// Pastes as a rectangle: the first line at the caret or the selection's start, each further line
// one row lower at the same column. Short rows are filled with blanks up to that column.
void TEditor::SetSelTextBox(const QString &buffer)
{
    if (m_readOnly)
        return;
    if (buffer.isEmpty()) {
        if (m_selectionState == sstSelected)
            DeleteSelection();
        return;
    }
    const QStringList lines = splitLines(buffer);
    if (lines.isEmpty())
        return;
    const int count = m_list->Count();
    struct Target
    {
        QString text;
        TRowAttribute attr = raCrlf;
        int at = 0;
        bool exists = true;
    };
    std::vector<Target> rows;
    int top, startCol, nextRow, rangeEnd;
    if (m_selectionState == sstSelected) {
        top = m_selDraw.Sr;
        startCol = m_selDraw.Sc;
        for (const RowPiece &p : withoutSelection())
            rows.push_back({p.text, p.attr, p.at, true});
        nextRow = m_selectionMode == smBox ? m_selDraw.Er + 1 : m_selStr.Er + 1;
        rangeEnd = nextRow - 1;
    } else {
        top = m_row;
        startCol = m_col;
        nextRow = top;
        rangeEnd = top;
    }
    // Remembered now because new rows may be added below the last one, and the text should then
    // still end without a line break.
    const bool endedWithoutBreak = count > 0 && m_list->GetRows(count - 1) == raEof;
    // Supplies a row for each pasted line that has none yet. With six rows and the caret on row 5
    // at column 3, the second of two lines gets a new row that starts with three blanks.
    for (int r = nextRow; int(rows.size()) < lines.size(); ++r) {
        if (r < count) {
            QString s = ListString(r);
            const int at = RowColToChar(r, startCol);
            if (at > s.size())
                s += QString(at - int(s.size()), QLatin1Char(' '));
            rows.push_back({s, ListRow(r), at, true});
        } else {
            rows.push_back({QString(startCol, QLatin1Char(' ')), raCrlf, startCol, false});
        }
    }
    QString text;
    int lastRow = top, lastOffsetRow = top, caretIndex = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        Target &t = rows[k];
        QString s = t.text;
        // A selection can have more rows than there are pasted lines; the rows left over go into
        // the text with only the selection removed.
        if (int(k) < lines.size()) {
            if (t.at > s.size())
                s += QString(t.at - int(s.size()), QLatin1Char(' '));
            s.insert(t.at, lines[int(k)]);
            lastRow = top + int(k);
            caretIndex = t.at + int(lines[int(k)].size());
        }
        text += s;
        // An [EOF] row gets a line break when rows follow it; the last row of
        // the result keeps the text's missing final line break.
        TRowAttribute a = t.attr == raEof && k + 1 < rows.size() ? raCrlf : t.attr;
        if (!t.exists && k + 1 == rows.size() && endedWithoutBreak)
            a = raEof;
        // Wrapped rows get no break, so they join up again and the list can wrap them anew.
        if (a == raCrlf)
            text += QLatin1String("\r\n");
    }
    lastOffsetRow = lastRow;
    const int first = std::min(top, count);
    const int last = std::min(std::max(rangeEnd, lastRow), count - 1);
    CleanSelection();
    // The caret stands after the last pasted line (word wrap may have moved it to a later row).
    if (first >= count)
        replaceRowAndPlace(count, 0, text, lastOffsetRow, caretIndex);
    else
        replaceRowAndPlace(first, std::max(0, last - first + 1), text, lastOffsetRow, caretIndex);
}

// --- rows and marks ----------------------------------------------------------------

void TEditor::DeleteRow(int index)
{
    if (index < 0 || index >= m_list->Count())
        return;
    CleanSelection();
    CaretBeginUpdate();
    try {
        m_list->UpdateRows(index, 1, QString());
    } catch (...) {
        CaretEndUpdate();
        throw;
    }
    // If the last row was deleted and the one above it is raEof, no row is left at this index, so
    // the caret goes to the end of the row above. Otherwise it goes to the start of the row that
    // moved up.
    if (index > 0 && index - 1 < m_list->Count() && m_list->GetRows(index - 1) == raEof)
        SetRowCol(index - 1, ExpandTabLength(ListString(index - 1)));
    else
        SetRowCol(index, 0);
    CaretEndUpdate();
}

void TEditor::PutRowMark(int index, TRowMark mark)
{
    const int count = m_list->Count();
    // Marks up to rm9 sit on one row at a time, so the mark is first taken off the row that has
    // it; the search can stop there because no second row holds it. Later marks may stand on many
    // rows. An index out of range only removes such a mark.
    if (mark <= rm9) {
        for (int r = 0; r < count; ++r)
            if (m_list->GetRowMarks(r) & RowMark(mark)) {
                SetListRowMarks(r, TRowMarks(m_list->GetRowMarks(r) & ~RowMark(mark)));
                break;
            }
    }
    if (index >= 0 && index < count)
        SetListRowMarks(index, TRowMarks(m_list->GetRowMarks(index) | RowMark(mark)));
}

void TEditor::DeleteRowMark(int index, TRowMark mark)
{
    if (index >= 0 && index < m_list->Count())
        SetListRowMarks(index, TRowMarks(m_list->GetRowMarks(index) & ~RowMark(mark)));
}

void TEditor::GotoRowMark(TRowMark mark)
{
    const int count = m_list->Count();
    for (int r = 0; r < count; ++r) {
        if (m_list->GetRowMarks(r) & RowMark(mark)) {
            // Checked before SetRow, which may itself scroll. A mark already in view does not move
            // the page; one outside it is put in the middle: row 100 in a window of 40 rows makes
            // row 80 the top.
            const bool outside = r < m_topRow || r > m_topRow + m_rowCount - 1;
            SetRow(r);
            if (outside)
                SetTopRow(r - m_rowCount / 2);
            return;
        }
    }
}

// --- edit-control requests -----------------------------------------------------------

void TEditor::WMCut()
{
    // Only a real selection is cut; a highlighted search hit does not count until HitToSelected
    // has turned it into one.
    if (!m_readOnly && m_selectionState == sstSelected)
        CutToClipboard();
}

void TEditor::WMCopy()
{
    if (m_selectionState == sstSelected)
        CopyToClipboard();
}

void TEditor::WMPaste()
{
    if (!m_readOnly)
        PasteFromClipboard();
}

void TEditor::SetWindowText(const QString &text)
{
    if (!m_readOnly)
        m_lines->SetText(text);
}

// The end is exclusive: it is the offset just after the last selected character, and equals start
// when the length is 0.
void TEditor::GetSel(int &start, int &end) const
{
    start = SelStart();
    end = start + SelLength();
}

void TEditor::SetSel(int start, int end)
{
    // The pair 0 and -1 is the edit control's way to select everything. Other pairs may come in
    // either order: 9 and 4 select five characters from offset 4.
    if (start == 0 && end == -1) {
        SelectAll();
        return;
    }
    SetSelStart(std::min(start, end));
    SetSelLength(std::abs(end - start));
}

// Offset of a screen row's first character, counting the row ends before it; -1 asks for the
// caret's row. A row outside the text gives -1, and so does the caret on the empty row after the
// last line break.
int TEditor::LineIndex(int row) const
{
    if (row == -1)
        row = m_row;
    if (row < 0 || row >= m_list->Count())
        return -1;
    int offset = 0;
    for (int r = 0; r < row; ++r)
        offset += RowLengthWithEnd(r, true);
    return offset;
}

// Finds the row by taking off row lengths, ends included. With rows of 3 and 5 characters, offset
// 3 is the start of row 1 and offset 8 gives row 2, after the last one. A raEof row takes all
// offsets beyond it.
int TEditor::LineFromChar(int offset) const
{
    if (offset == -1)
        return SelectedData() ? m_selStr.Sr : m_row;
    const int count = m_list->Count();
    for (int r = 0; r < count; ++r) {
        const int len = RowLengthWithEnd(r, true);
        if (offset < len || m_list->GetRows(r) == raEof)
            return r;
        offset -= len;
    }
    return count;
}

int TEditor::LineLength(int offset) const
{
    if (offset == -1) {
        // With a selection, -1 asks for the characters left unselected in the rows it touches:
        // those before its start plus those after its end. With Sc 2, Ec 5 and a last row of 10
        // characters that is 2 + 10 - 5 - 1 = 6.
        if (SelectedData())
            return m_selStr.Sc + int(ListString(m_selStr.Er).size()) - m_selStr.Ec - 1;
        return int(ListString(m_row).size());
    }
    return int(ListString(LineFromChar(offset)).size());
}

QPoint TEditor::PosFromChar(int offset) const
{
    const int row = LineFromChar(std::max(0, offset));
    // The index within the row; on the row after the last one it counts from the end of the text
    // instead, because LineIndex has no offset for that row.
    const int index = std::max(0, offset - (row < m_list->Count() ? LineIndex(row) : GetTextLen()));
    const QString s = ListString(row);
    // Measured in cells, since tabs and wide characters take more than one. The point can lie
    // outside the window when the text is scrolled: cell 12 with first column 10 is two font
    // widths right of the margin.
    const int cell = ExpandTabLength(s.left(std::min(index, int(s.size()))));
    return QPoint(LeftMargin() + (cell - m_topCol) * m_fontWidth, TopMargin() + (row - m_topRow) * RowHeight());
}

bool TEditor::CharFromPosRequest(const QPoint &pos, int &offset, int &row) const
{
    // Outside the viewport neither offset nor row is set, so a caller must check the result first.
    if (!viewport()->rect().contains(pos))
        return false;
    int col;
    PosToRowCol(pos.x(), pos.y(), row, col, true);
    const QString s = ListString(row);
    // On the second half of a wide character: the cell before it.
    if (CellAt(RowCellMap(row), col + 1) == QLatin1Char('5'))
        --col;
    // As CharFromPos, the character clamped to the row and the row to the text.
    offset = RowStartOffset(row) + std::min(int(s.size()), RowColToChar(row, col));
    return true;
}

// Scrolls only in the direction in which the caret is out of view, and leaves a third of the
// window before it: caret row 100 with 30 visible rows makes row 90 the top.
void TEditor::ScrollCaretIntoView()
{
    if (m_row < m_topRow || m_row > m_topRow + m_rowCount - 1)
        SetTopRow(m_row - m_rowCount / 3);
    if (m_col < m_topCol || m_col > m_topCol + m_colCount - 1)
        SetTopCol(m_col - m_colCount / 3);
}

bool TEditor::UndoRequest()
{
    if (m_readOnly || !CanUndo())
        return false;
    Undo();
    return true;
}

void TEditor::EmptyUndoBuffer()
{
    if (!m_readOnly)
        m_list->UndoObj()->Clear();
}

// --- selection mode and drag ---------------------------------------------------------

void TEditor::ChangingSelectModeAltKey()
{
    // Switches to box mode for the time Alt is held, but not while a selection exists, whose shape
    // would change with the mode. The free caret lets a box reach past the ends of short rows.
    if (m_selectionState == sstSelected || DefaultSelectMode != smLine)
        return;
    SetSelectionMode(smBox);
    m_caret->FreeCaret = true;
}

void TEditor::ChangedSelectModeAltKey()
{
    // Undoes the switch to box mode. While a selection exists the mode stays, so the box just made
    // is kept.
    if (m_selectionState == sstSelected || m_selectionMode == DefaultSelectMode)
        return;
    SetSelectionMode(DefaultSelectMode);
    m_caret->FreeCaret = DefaultCaretFreeCaret;
}

bool TEditor::IsSelectedArea(int aRow, int aCol) const
{
    if (m_selectionState != sstSelected || aRow < m_selDraw.Sr || aRow > m_selDraw.Er)
        return false;
    // Only the first and last rows have unselected parts, and Ec is exclusive here. For a
    // selection from row 1 column 4 to row 3 column 2, (1,3) and (3,2) lie outside and all of row
    // 2 inside.
    if (m_selectionMode == smLine)
        return !((aRow == m_selDraw.Sr && aCol < m_selDraw.Sc) || (aRow == m_selDraw.Er && aCol >= m_selDraw.Ec));
    const QString map = RowCellMap(aRow);
    return aCol >= CharPosAtOrAfter(map, m_selDraw.Sc + 1) - 1 && aCol <= CharPosAtOrBefore(map, m_selDraw.Ec - 1);
}

bool TEditor::CanSelDrag() const
{
    return !m_readOnly && m_selectionState == sstSelected && m_selectionMode == smLine && m_caret->SelMove;
}

void TEditor::CopySelection(int aRow, int aCol)
{
    if (!CanSelDrag() || IsSelectedArea(aRow, aCol)) {
        CleanSelection();
        return;
    }
    // The text must be read before CleanSelection, and the caret set at the drop point before
    // inserting, since the text goes in there. Dropping on the selection itself only clears it.
    const QString text = SelText();
    CleanSelection();
    SetRowCol(aRow, aCol);
    SetSelTextBuf(text);
}

void TEditor::MoveSelection(int aRow, int aCol)
{
    if (!CanSelDrag() || IsSelectedArea(aRow, aCol)) {
        CleanSelection();
        return;
    }
    const int count = m_list->Count();
    // Copies of the positions are kept because CleanSelection runs before the rows are replaced.
    const TSelectedPosition str = m_selStr;
    const TSelectedPosition d = m_selDraw;
    const QString moved = SelText();
    auto whole = [&](int r) {
        QString s = r < count ? m_list->RowText(r) : QString();
        if (r < count && m_list->GetRows(r) == raCrlf)
            s += QLatin1String("\r\n");
        return s;
    };
    // The drop row's text, filled with blanks up to the drop column, split at it.
    QString dropText = aRow < count ? m_list->RowText(aRow) : QString();
    const QString map = CellMap(dropText, CellMapOptions());
    int k;
    // A drop beyond the row's end fills the gap with blanks, so the moved text starts exactly at
    // the drop column.
    if (aCol >= map.size()) {
        dropText += QString(aCol - int(map.size()), QLatin1Char(' '));
        k = int(dropText.size());
    } else {
        k = CharPosAtOrAfter(map, aCol + 1) - 1;
    }
    QString dropEnd;
    if (aRow < count && m_list->GetRows(aRow) == raCrlf)
        dropEnd = QStringLiteral("\r\n");
    const QString srHead = m_list->RowText(str.Sr).left(str.Sc);
    const QString erTail = m_list->RowText(str.Er).mid(str.Ec + 1);
    QString erEnd;
    if (m_list->GetRows(str.Er) == raCrlf)
        erEnd = QStringLiteral("\r\n");
    int first, last, caretOffsetRowText;
    QString text;
    int caretAt;  // offset from the first row of the text, just after the moved text
    // Dropped above: the moved text goes into the drop row, the rows between follow unchanged, and
    // the selection's first and last rows close over the gap. One replacement both removes and
    // inserts, so no row index shifts halfway.
    if (aRow < d.Sr) {
        first = aRow;
        last = str.Er;
        text = dropText.left(k) + moved;
        caretAt = int(text.size());
        text += dropText.mid(k) + dropEnd;
        for (int r = aRow + 1; r < str.Sr; ++r)
            text += whole(r);
        text += srHead + erTail + erEnd;
    } else if (aRow == d.Sr && aCol < d.Sc) {
        // Dropped earlier in the selection's first row: with "de" selected in "abcdef" and a drop
        // at 1, "a" + "de" + "bc" + "f" gives "adebcf" and caretAt is 3.
        first = str.Sr;
        last = str.Er;
        const QString row = m_list->RowText(str.Sr);
        text = row.left(k) + moved;
        caretAt = int(text.size());
        text += row.mid(k, str.Sc - k) + erTail + erEnd;
    } else if (aRow > d.Er) {
        // Dropped below: the gap is closed first, then come the rows between and the drop row with
        // the moved text. caretAt therefore counts the text with the selection already gone.
        first = str.Sr;
        last = aRow;
        text = srHead + erTail + erEnd;
        for (int r = str.Er + 1; r < aRow; ++r)
            text += whole(r);
        text += dropText.left(k) + moved;
        caretAt = int(text.size());
        text += dropText.mid(k) + dropEnd;
    } else {
        // Dropped after the selection in its last row: with "bc" selected in "abcdef" and a drop
        // at 5, "a" + "de" + "bc" + "f" gives "adebcf" and caretAt is 5.
        first = str.Sr;
        last = str.Er;
        const QString row = dropText;
        text = srHead + row.mid(str.Ec + 1, k - (str.Ec + 1)) + moved;
        caretAt = int(text.size());
        text += row.mid(k) + erEnd;
    }
    caretOffsetRowText = caretAt;
    CleanSelection();
    // Changing a row inside a wrapped line can move characters to the row above, so the caret is
    // counted from one row earlier when that row belongs to the same line. For row 7 of a line
    // starting at row 5 the base is 6; for a line's first row it is that row.
    const int base = std::max(0, std::max(m_list->FirstRowOfLine(std::min(first, count - 1)), first - 1));
    // Measured before UpdateRows, while the rows still have their old lengths.
    const int lead = first > base ? CharOffsetBetween(base, first, 0) : 0;
    CaretBeginUpdate();
    try {
        if (first >= count)
            m_list->UpdateRows(count, 0, text);
        else
            m_list->UpdateRows(first, std::min(last, count - 1) - first + 1, text);
    } catch (...) {
        CaretEndUpdate();
        throw;
    }
    // The offset counts characters and not rows, so it finds the end of the moved text even when
    // the new rows wrap differently.
    SetRowColFromCharIndex(base, lead + caretOffsetRowText);
    CaretEndUpdate();
}
