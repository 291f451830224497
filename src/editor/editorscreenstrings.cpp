/*
 * Keeps an edited text as a list of screen rows and keeps wrapping, scanner states, row marks,
 * undo and the attached clients in step with it. A logical line is a run of rows marked raWrapped
 * up to the row that ends it. Edits pass through UpdateRows, which records undo, cuts the new
 * text, swaps the rows and rescans. Switching wrap rebuilds the rows and then repairs the states.
 * TEditorStrings offers the same rows as logical lines, and TEditorTextLoad fills the list piece
 * by piece. Construct() must run before other use.
 */
#include "editorscreenstrings.h"

#include "multibyteutils.h"

#include <QFile>
#include <QStringDecoder>

#include <optional>

namespace {

// Holds a list's update bracket and, optionally, a client's caret bracket.
class CaretBracket
{
public:
    // A null client is allowed and makes both ends do nothing, which suits TEditorStrings without
    // an editor. Being a scope object, it ends the caret update also when an exception leaves the
    // scope.
    explicit CaretBracket(IEditorScreenClient *c) : m_c(c) { if (m_c) m_c->CaretBeginUpdate(); }
    ~CaretBracket() { if (m_c) m_c->CaretEndUpdate(); }

private:
    IEditorScreenClient *m_c;
};

}  // namespace

TEditorScreenStrings::~TEditorScreenStrings() = default;

// CellOptions, Clear and afterWrapChange use the wrap options and the undo object without a null
// check, so this has to run before the list is used.
void TEditorScreenStrings::Construct()
{
    m_undoObj = CreateUndoObj();
    m_wrapOption = CreateWrapOption();
    // This handler carries list changes to the clients. WrapLines and UnwrapLines take it off
    // while they rebuild the rows.
    OnChange = TNotifyEvent(this, [this](TPersistent *) { ListChanged(); });
}

std::unique_ptr<TEditorUndoObj> TEditorScreenStrings::CreateUndoObj()
{
    return std::make_unique<TEditorUndoObj>(this);
}

std::unique_ptr<TEditorWrapOption> TEditorScreenStrings::CreateWrapOption()
{
    auto w = std::make_unique<TEditorWrapOption>();
    w->SetOnChange(TNotifyEvent(this, [this](TPersistent *) { WrapOptionChanged(); }));
    return w;
}

void TEditorScreenStrings::AddClient(IEditorScreenClient *client)
{
    // A client is held once at most, so it hears of a change once and one RemoveClient call
    // detaches it.
    if (client && !m_clients.contains(client))
        m_clients.append(client);
}

// The list belongs to its clients together: when none is left it deletes itself. It must therefore
// live on the heap, and a caller must not touch it after removing what may be the last client.
void TEditorScreenStrings::RemoveClient(IEditorScreenClient *client)
{
    m_clients.removeAll(client);
    if (m_clients.isEmpty())
        delete this;
}

IEditorScreenClient *TEditorScreenStrings::ActiveEditor() const
{
    for (IEditorScreenClient *c : m_clients)
        if (c->ClientFocused())
            return c;
    return Editor();
}

// Null without an owner, and possibly with one; ScanRows, InitBrackets and rescanAfterRewrap test
// for it before they create a parser.
THighlighter *TEditorScreenStrings::highlighter() const
{
    IEditorScreenClient *owner = Editor();
    return owner ? owner->ActiveHighlighter() : nullptr;
}

void TEditorScreenStrings::ListChanged()
{
    // Loops over a copy, so a client that attaches or detaches during its callback does not
    // disturb the iteration.
    const auto clients = m_clients;
    for (IEditorScreenClient *c : clients)
        c->ScreenChanged();
}

void TEditorScreenStrings::SetUpdateState(bool updating)
{
    TEditorStringList::SetUpdateState(updating);
    if (!updating) {
        // Cleared after the base class has ended the update, so whatever that call sets off can
        // still read which rows the last edit touched. Kept longer, it would describe rows of an
        // older state.
        m_drawInfo = TEditorDrawInfo();
        AdjustClients();
    }
}

void TEditorScreenStrings::SetDrawInfo(int start, int del, int ins, int invalid)
{
    m_drawInfo = {start, del, ins, invalid, true};
}

int TEditorScreenStrings::MaxRow() const
{
    const int n = Count();
    // Three rows give 3 when the last ends with a break, since the caret can stand on the empty
    // row after it, and 2 when the last is raEof. An empty list gives 0.
    return n > 0 && GetRows(n - 1) == raEof ? n - 1 : n;
}

int TEditorScreenStrings::FirstRowOfLine(int index) const
{
    // Looks at the row above, because raWrapped says that a row continues in the next one. With
    // rows 4 and 5 wrapped, index 6 leads to 4. An index equal to Count() is allowed and gets the
    // start of the last line if that line is wrapped.
    while (index > 0 && index - 1 < Count() && GetRows(index - 1) == raWrapped)
        --index;
    return index;
}

int TEditorScreenStrings::LastRowOfLine(int index) const
{
    // Stops at the last row even if it is marked raWrapped, as nothing follows it. An index
    // outside the list comes back unchanged.
    while (index >= 0 && index < Count() - 1 && GetRows(index) == raWrapped)
        ++index;
    return index;
}

void TEditorScreenStrings::GetRowsText(int index, int aCount, QString &s, int &rowCount,
                                       TRowAttribute &lastAttr) const
{
    s.clear();
    rowCount = 0;
    // The answer for an index outside the list or an empty range: no text, no rows, raInvalid.
    // Callers need no check of their own beforehand.
    lastAttr = raInvalid;
    const int n = Count();
    if (index < 0 || index >= n)
        return;
    int last;
    // A count of -1 asks for the rest of the logical line from this row on. Otherwise the range is
    // cut off at the end of the list, and a count of 0 puts last before index, which ends in the
    // empty answer.
    if (aCount == -1) {
        last = index;
        while (last < n - 1 && GetRows(last) == raWrapped)
            ++last;
    } else {
        last = std::min(n - 1, index + aCount - 1);
    }
    if (last < index)
        return;
    qsizetype size = 0;
    // Two extra units per row leave room for a line break, an upper bound that spares the string
    // from growing in the loop below. Wrapped rows add no break, so the pieces of a line join
    // without a seam.
    for (int r = index; r <= last; ++r)
        size += m_items[size_t(r)].FString.size() + 2;
    s.reserve(size);
    for (int r = index; r <= last; ++r) {
        s += m_items[size_t(r)].FString;
        if (GetRows(r) == raCrlf)
            s += QLatin1String("\r\n");
    }
    rowCount = last - index + 1;
    lastAttr = GetRows(last);
}

QString TEditorScreenStrings::RowsText(int index, int aCount) const
{
    QString s;
    int rows;
    TRowAttribute attr;
    GetRowsText(index, aCount, s, rows, attr);
    return s;
}

std::vector<TUndoRow> TEditorScreenStrings::RowLayout(int index, int aCount) const
{
    // UpdateRows stores this beside the undo text, because the joined text no longer shows where
    // its rows were split. Rows outside the list are left out, so the result can be shorter than
    // asked.
    std::vector<TUndoRow> rows;
    const int last = std::min(Count(), index + aCount);
    if (index >= 0 && last > index)
        rows.reserve(size_t(last - index));
    for (int r = std::max(0, index); r < last; ++r)
        rows.push_back({int(m_items[size_t(r)].FString.size()), GetRows(r)});
    return rows;
}

void TEditorScreenStrings::AppendRowEnd(int index, QString &s) const
{
    if (index >= 0 && index < Count() && GetRows(index) == raCrlf)
        s += QLatin1String("\r\n");
}

// Returns the marks of the deleted rows merged into one set. They would vanish with the rows, so
// the caller has to pass them to a row that stays, or to ExcludeRowMarks. A bad start index is
// ignored, but a count that is negative or runs past the end raises an error.
TRowMarks TEditorScreenStrings::DeleteRows(int index, int n)
{
    if (index < 0 || index > Count() - 1 || n == 0)
        return 0;
    if (n < 0 || index + n > Count())
        RaiseListIndexError();
    TStringsUpdate bracket(*this);
    TRowMarks marks = 0;
    for (int r = index; r < index + n; ++r)
        marks |= GetRowMarks(r);
    m_items.erase(m_items.begin() + index, m_items.begin() + index + n);
    return marks;
}

// Replaces aCount rows at index by the rows of the list. Marks are first worked out on the new
// rows, because the final loop copies their packed items over the old ones, marks included.
void TEditorScreenStrings::UpdateList(int index, int aCount, TEditorStringList &list)
{
    TStringsUpdate bracket(*this);
    const int c = list.Count();
    if (c < aCount) {
        // Fewer new rows than old: with 5 old and 2 new, the first 3 are deleted, the last 2 lend
        // their marks to new rows 0 and 1, and the marks of the deleted ones are added to row 0.
        const TRowMarks marks = DeleteRows(index, aCount - c);
        for (int k = 0; k < c; ++k)
            list.SetRowMarks(k, GetRowMarks(index + k));
        if (c > 0)
            list.SetRowMarks(0, list.GetRowMarks(0) | marks);
        else
            ExcludeRowMarks(marks);
    } else if (c > aCount) {
        // More new rows than old: blank items are inserted to make room. With 2 old and 5 new, d
        // is 3 and the marks of old row 1 move to new row 4, keeping their distance from the end.
        const int d = c - aCount;
        std::vector<TheStringItem> blank(static_cast<size_t>(d));
        m_items.insert(m_items.begin() + std::min(index + aCount, Count()),
                       std::make_move_iterator(blank.begin()), std::make_move_iterator(blank.end()));
        for (int j = 1; j < aCount; ++j)
            list.SetRowMarks(d + j, GetRowMarks(index + j));
        if (aCount > 0) {
            const TRowMarks first = GetRowMarks(index);
            IEditorScreenClient *active = ActiveEditor();
            // Where the first row's marks go depends on the caret. At column 0 the new text is
            // taken as pushed in above the row, so they move down by d with it; elsewhere the row
            // was split and they stay on top.
            const int target = active && active->ClientCol() == 0 ? d : 0;
            list.SetRowMarks(target, list.GetRowMarks(target) | first);
        }
    } else {
        for (int k = 0; k < c; ++k)
            list.SetRowMarks(k, GetRowMarks(index + k));
    }
    for (int k = 0; k < c; ++k) {
        TheStringItem &dst = m_items[size_t(index + k)];
        dst.FString = list.RowText(k);
        dst.FDataStr = list.GetDataStr(k);
        dst.FData = list.GetData(k);
        dst.FItem = list.GetItem(k);
        dst.FItem2 = list.GetItem2(k);
    }
}

TCellMapOptions TEditorScreenStrings::CellOptions() const
{
    IEditorScreenClient *owner = Editor();
    TCellMapOptions o = owner ? owner->CellMapOptions() : TCellMapOptions();
    // Wrapping is a property of the list, so these two values replace whatever the owner's options
    // say. Without an owner the rest are defaults.
    o.WordWrap = m_wordWrap;
    o.WrapByte = m_wrapOption->WrapByte();
    return o;
}

// Cuts logical lines into rows by the wrap rules. One cutter serves a whole
// pass over the text: the option values and, for the plain-text path, which
// ASCII characters belong to the option strings are looked up once.
class TEditorScreenStrings::TWrapCutter
{
public:
    // Keeps a reference to the wrap options, so a cutter must not outlive them, and it does not
    // follow later changes of the values copied here.
    TWrapCutter(const TEditorWrapOption &opt, const TCellMapOptions &o)
        : m_opt(opt), m_o(o), m_w(o.WrapByte), m_wordBreak(opt.WordBreak()),
          m_followPunctuation(opt.FollowPunctuation()), m_leading(opt.Leading()),
          m_followRetMark(opt.FollowRetMark())
    {
        // Only printable ASCII gets entries. plainCut turns down text with other characters before
        // it looks into the tables, so the remaining slots stay false and are not consulted.
        for (int c = 0x20; c < 0x7F; ++c) {
            const QString ch{QChar(ushort(c))};
            m_delimiter[c] = o.Delimiters.test(size_t(c));
            m_punctuation[c] = m_followPunctuation && StrIncludes(ch, opt.PunctuationStr());
            m_lead[c] = m_leading && StrIncludes(ch, opt.LeadStr());
            m_follow[c] = m_leading && StrIncludes(ch, opt.FollowStr());
        }
    }

    // Calls Row(start, length, attribute) for each row of Line in order (the
    // last one raCrlf; an empty row after a cut at the very end has start =
    // the line's length and length 0).
    template <class RowFn>
    void segments(const QString &line, RowFn &&row) const
    {
        const QChar *p = line.constData();
        const qsizetype n = line.size();
        qsizetype start = 0;
        // The newest row is held back until it is clear what follows: with more text it is
        // raWrapped, and for the last one the decision falls after the loop.
        qsizetype lastStart = -1, lastLength = 0;
        while (start < n) {
            // Three answers: a positive length is the cut, 0 means the text is not plain and the
            // cell map must decide, and -1 means the rest fits on one row.
            int cut = plainCut(p + start, n - start);
            if (cut == 0) {
                // Something wider than one cell per unit within reach of the
                // wrap width: the general rules over the cell map.
                const QString rest = start == 0 ? line : line.mid(start);
                if (ExpandTabLength(rest, m_o) < m_w)
                    break;
                cut = mapCut(rest);
            }
            if (cut < 0)
                break;
            if (lastStart >= 0)
                row(lastStart, lastLength, raWrapped);
            lastStart = start;
            lastLength = cut;
            start += cut;
        }
        // Text left over forms the final row. With wrap width 10, no extra rules and 25 plain
        // characters, the rows are (0,10) and (10,10) wrapped and (20,5) with the break.
        if (start < n) {
            if (lastStart >= 0)
                row(lastStart, lastLength, raWrapped);
            row(start, n - start, raCrlf);
        } else if (lastStart < 0) {
            row(0, 0, raCrlf);
        } else if (!m_followRetMark) {
            // The text ended exactly at a cut, as 20 plain characters do at width 10. Without the
            // follow-return option the break gets an empty row of its own, three rows in all; with
            // it the second row carries the break.
            row(lastStart, lastLength, raWrapped);
            row(n, 0, raCrlf);
        } else {
            row(lastStart, lastLength, raCrlf);
        }
    }

    // Appends the rows of Line to Rows (the last one raCrlf). The first row
    // keeps the line's own text.
    void cut(QString line, std::vector<TheStringItem> &rows) const
    {
        const size_t first = rows.size();
        qsizetype headLength = 0;
        segments(line, [&](qsizetype start, qsizetype length, TRowAttribute attr) {
            rows.emplace_back();
            TheStringItem &row = rows.back();
            row.FItem = attr;
            if (rows.size() == first + 1)
                headLength = length;
            else if (length > 0)
                row.FString = QString(line.constData() + start, length);
        });
        // The first row takes over the line's buffer instead of copying it. Shortening has to wait
        // until the other rows have been copied out of that same buffer.
        line.truncate(headLength);
        rows[first].FString = std::move(line);
    }

private:
    // The cut of a text whose first cells (as far as the rules look, WrapByte
    // + 3) are printable ASCII, one cell per unit: the rules below are those
    // of mapCut on such a map. -1 when the rest fits (no cut), 0 when the text
    // is not plain that far.
    int plainCut(const QChar *p, qsizetype n) const
    {
        const int w = m_w;
        // Looks no further than w + 3 units, so the cost of a cut depends on the wrap width and
        // not on the length of the line.
        const int size = int(std::min<qsizetype>(n, w + 3));
        for (int i = 0; i < size; ++i) {
            const ushort u = p[i].unicode();
            if (u < 0x20 || u > 0x7E)
                return 0;
        }
        if (size < w)
            return -1;
        // 1-based cell positions; the character of cell k is p[k - 1].
        auto ch = [p](int k) { return p[k - 1].unicode(); };
        // Starts at the full width and walks back to a delimiter, which stays at the end of its
        // row. The search ends at w / 3: for w = 80 with no delimiter in cells 27 to 80, the cut
        // is at 26.
        int pos = w;
        if (m_wordBreak && size > w) {
            while (!m_delimiter[ch(pos)] && pos > w / 3)
                --pos;
        }
        if (m_followPunctuation) {
            // Draws punctuation from the next row onto this one, up to two cells past the width.
            // With w = 80 and punctuation in cells 81 to 83, the cut moves to 82 and the third
            // sign starts the next row.
            while (pos < w + 2 && pos + 1 <= size && m_punctuation[ch(pos + 1)])
                ++pos;
        }
        if (m_leading && pos < size) {
            // The lead and follow rules may shorten a row to about four fifths of the width, no
            // further. The division comes first and drops the remainder: 80 gives 64 and 78 gives
            // 60.
            const int floor = (w / 5) * 4;
            while (pos > floor && m_lead[ch(pos)])
                --pos;
            if (pos + 1 < size) {
                ushort nx = ch(pos + 1), cu = ch(pos);
                if (m_follow[nx]) {
                    // Moves the cut back while this row would end with a lead character or the
                    // next would begin with a follow character. Both are tested again after each
                    // step, since fixing one can bring up the other.
                    while (pos > floor && (m_lead[cu] || m_follow[nx])) {
                        // For widths below 5 the floor is 0, so the floor alone would let the
                        // position run off the start of the text.
                        if (pos == 1)
                            break;
                        --pos;
                        nx = cu;
                        cu = ch(pos);
                    }
                }
            }
        }
        // A row takes at least one unit. A result of 0 would tell segments() that the text is not
        // plain, and a cut of no length would make no progress.
        return std::max(1, pos);
    }

    // The cut of T by its cell map; -1 when T fits.
    int mapCut(const QString &t) const
    {
        const int w = m_w;
        const TEditorWrapOption &opt = m_opt;
        const QString map = CellMap(t, m_o);
        TEditorAttributeArray c(t, map);
        c.SetPosition(w);
        // Position w is read first: '0' there is taken to mean that the text does not reach the
        // wrap width.
        if (c.Attribute() == QLatin1Char('0'))
            return -1;
        // A cell marked '4' is no place to stop, so a step that lands on one goes back once more.
        // This keeps the cut off such cells.
        auto stepBack = [&c] {
            c.Prior();
            if (c.Attribute() == QLatin1Char('4'))
                c.Prior();
        };
        // When the wrap width itself falls on a '4' cell, the cut moves back by one and the search
        // for a word break is skipped.
        if (c.Attribute() == QLatin1Char('4')) {
            c.Prior();
        } else if (m_wordBreak && c.Size() > w) {
            while (c.Attribute() != QLatin1Char('2') && c.Attribute() != QLatin1Char('3')
                   && c.Attribute() != QLatin1Char('5') && c.Position() > w / 3)
                stepBack();
        }
        if (m_followPunctuation) {
            while (c.Position() < w + 2 && StrIncludes(c.NextPositionString(), opt.PunctuationStr())) {
                c.Next();
                if (c.Attribute() == QLatin1Char('4'))
                    c.Next();
            }
        }
        if (m_leading && c.Position() < c.Size()) {
            const int floor = (w / 5) * 4;
            while (c.Position() > floor && StrIncludes(c.PositionString(), opt.LeadStr()))
                stepBack();
            if (c.Position() + 1 < c.Size()) {
                QString nx = c.NextPositionString(), cu = c.PositionString();
                if (StrIncludes(nx, opt.FollowStr())) {
                    while (c.Position() > floor
                           && (StrIncludes(cu, opt.LeadStr()) || StrIncludes(nx, opt.FollowStr()))) {
                        // Prior() may be unable to move at the start of the text. Comparing
                        // positions ends the loop there instead of repeating it for ever.
                        const int before = c.Position();
                        stepBack();
                        if (c.Position() == before)
                            break;
                        nx = cu;
                        cu = c.PositionString();
                    }
                }
            }
        }
        // A character outside the basic plane stays whole: a cut between its
        // two units would leave half of it on each row.
        int cut = std::max(1, c.SourcePos());
        // A cut of 5 that falls inside a pair becomes 4. A cut of 1 becomes 2, because 0 would
        // leave the row empty and the caller would stay at the same place.
        if (cut < t.size() && t[cut - 1].isHighSurrogate() && t[cut].isLowSurrogate())
            cut += cut > 1 ? -1 : 1;
        return cut;
    }

    const TEditorWrapOption &m_opt;
    const TCellMapOptions m_o;
    const int m_w;
    const bool m_wordBreak, m_followPunctuation, m_leading, m_followRetMark;
    bool m_delimiter[0x80] = {};
    bool m_punctuation[0x80] = {};
    bool m_lead[0x80] = {};
    bool m_follow[0x80] = {};
};

void TEditorScreenStrings::cutLine(const QString &line, const TCellMapOptions &o,
                                   std::vector<TheStringItem> &rows) const
{
    // Builds a cutter for a single line. Loops over many lines keep one of their own, so that the
    // character tables are not filled again for each line.
    TWrapCutter(*m_wrapOption, o).cut(line, rows);
}

void TEditorScreenStrings::StrToWrapList(const QString &s, TEditorStringList &list)
{
    TStringsUpdate bracket(list);
    list.Clear();
    if (s.isEmpty()) {
        // An empty text still gives one row; UpdateRows relies on a last row to set its attribute
        // on.
        list.Add(QString());
        return;
    }
    StrToStrings(s, list);
    if (!m_wordWrap)
        return;
    const TCellMapOptions o = CellOptions();
    // The new rows are gathered apart, because writing them straight into the list would overwrite
    // lines that are still to be cut.
    std::vector<TheStringItem> rows;
    const TWrapCutter cutter(*m_wrapOption, o);
    for (int i = 0; i < list.Count(); ++i)
        cutter.cut(list.RowText(i), rows);
    int i = 0;
    for (; i < int(rows.size()); ++i) {
        // A line yields at least one row, so there are never fewer rows than lines: the existing
        // entries are overwritten, the surplus is appended and no old line is left behind.
        if (i < list.Count())
            list.Put(i, rows[size_t(i)].FString);
        else
            list.Add(rows[size_t(i)].FString);
        list.SetRows(i, TRowAttribute(rows[size_t(i)].FItem));
    }
}

int TEditorScreenStrings::WrapCount(const QString &s)
{
    if (!m_wordWrap)
        return 1;
    const TCellMapOptions o = CellOptions();
    // Strictly less: a line that fills the wrap width exactly goes to the cutter, which may give
    // its line break a row of its own.
    if (ExpandTabLength(s, o) < o.WrapByte)
        return 1;
    std::vector<TheStringItem> rows;
    cutLine(s, o, rows);
    return int(rows.size());
}

void TEditorScreenStrings::WrapLines()
{
    IEditorScreenClient *owner = Editor();
    if (Count() == 0 || (owner && owner->Loading()))
        return;
    // Selections are dropped first, since the row and column positions they refer to lose their
    // meaning once the rows are cut anew.
    CleanSelections();
    const TNotifyEvent saved = OnChange;
    OnChange = TNotifyEvent();
    TStringsUpdate bracket(*this);
    const TCellMapOptions o = CellOptions();
    // Remembered because the passes below mark each line end as raCrlf. Afterwards the last row
    // gets its own ending back; a last row that claimed to be wrapped becomes raEof, as there is
    // nothing for it to continue in.
    const TRowAttribute lastAttr = GetRows(Count() - 1);
    if (wrapUnwrappedInPlace(o)) {
        TheStringItem &tail = m_items.back();
        tail.FItem = (tail.FItem & ~3u) | (lastAttr == raWrapped ? raEof : lastAttr);
        // Put back before the update bracket closes at the end of the scope, so the end of the
        // update can reach the clients again. The same holds on the other way out.
        OnChange = saved;
        return;
    }
    std::vector<TheStringItem> out;
    out.reserve(m_items.size() + m_items.size() / 8);
    std::vector<TheStringItem> cut;
    const TWrapCutter cutter(*m_wrapOption, o);
    // Gets one entry per new row, true where a line was a single row before and still is.
    // rescanAfterRewrap uses it to pass over rows without scanning them.
    m_rewrapUnchanged.clear();
    m_rewrapUnchanged.reserve(out.capacity());
    const int n = Count();
    for (int r = 0; r < n;) {
        int last = r;
        while (last < n - 1 && GetRows(last) == raWrapped)
            ++last;
        // The scanner state at the line's start goes with its first row.
        TheStringItem &first = m_items[size_t(r)];
        // The low two bits of FItem are the row attribute and the rest is scanner state. In FItem2
        // the low half is state and the high half holds the marks, which are gathered separately.
        const quint32 state = first.FItem & ~3u, state2 = first.FItem2 & 0xFFFFu;
        TheItemDataStr dataStr = std::move(first.FDataStr);
        QString line = std::move(first.FString);
        TRowMarks lineMarks = GetRowMarks(r);
        for (int k = r + 1; k <= last; ++k) {
            line += m_items[size_t(k)].FString;
            lineMarks |= GetRowMarks(k);
        }
        if (ExpandTabLength(line, o) < o.WrapByte) {
            out.emplace_back();
            out.back().FString = std::move(line);
            out.back().FItem = state | raCrlf;
            out.back().FItem2 = (quint32(lineMarks) << 16) | state2;
            out.back().FDataStr = std::move(dataStr);
            m_rewrapUnchanged.push_back(last == r);
        } else {
            cut.clear();
            cutter.cut(std::move(line), cut);
            const int oldRows = last - r + 1;
            for (size_t k = 0; k < cut.size(); ++k) {
                // Marks keep their row number within the line, and the last new row collects those
                // that have no row any more. If 4 rows become 2, row 0 keeps its own and row 1
                // gets those of old rows 1, 2 and 3.
                TRowMarks m = int(k) < oldRows ? GetRowMarks(r + int(k)) : 0;
                if (k + 1 == cut.size())
                    for (int j = int(k) + 1; j < oldRows; ++j)
                        m |= GetRowMarks(r + j);
                cut[k].FItem2 = quint32(m) << 16;
                if (k == 0) {
                    cut[k].FItem |= state;
                    cut[k].FItem2 |= state2;
                    cut[k].FDataStr = std::move(dataStr);
                }
                out.push_back(std::move(cut[k]));
                m_rewrapUnchanged.push_back(0);
            }
        }
        r = last + 1;
    }
    m_items.swap(out);
    TheStringItem &tail = m_items.back();
    tail.FItem = (tail.FItem & ~3u) | (lastAttr == raWrapped ? raEof : lastAttr);
    OnChange = saved;
}

// WrapLines for a list of whole lines (word wrap switched on): the common
// case is done in place, so that a large text is not copied into a second
// list. Every line keeps its row or grows, so the rows are moved from the end
// down; only the rows of the lines that need cutting are made anew. False,
// with nothing changed, when some line takes several rows.
bool TEditorScreenStrings::wrapUnwrappedInPlace(const TCellMapOptions &o)
{
    const int n = Count();
    // The last row is not tested: even if it is marked raWrapped it has no continuation, so it
    // still counts as a whole line.
    for (int r = 0; r < n - 1; ++r)
        if (GetRows(r) == raWrapped)
            return false;
    // The lines to cut, in order, with the pieces of their new rows one after
    // another. Only offsets are kept here: the rows' texts are made once,
    // where they go, and a line's first row keeps the line's own text.
    struct Piece
    {
        qsizetype start, length;
        TRowAttribute attr;
    };
    struct Cut
    {
        int row;
        size_t first, count;
    };
    std::vector<Cut> cuts;
    std::vector<Piece> pieces;
    const TWrapCutter cutter(*m_wrapOption, o);
    for (int r = 0; r < n; ++r) {
        const QString &line = m_items[size_t(r)].FString;
        if (ExpandTabLength(line, o) < o.WrapByte)
            continue;
        const size_t first = pieces.size();
        cutter.segments(line, [&pieces](qsizetype start, qsizetype length, TRowAttribute attr) {
            pieces.push_back({start, length, attr});
        });
        cuts.push_back({r, first, pieces.size() - first});
    }
    size_t total = size_t(n);
    for (const Cut &c : cuts)
        total += c.count - 1;
    m_items.resize(total);
    m_rewrapUnchanged.assign(total, 0);
    size_t w = total;
    auto cut = cuts.rbegin();
    for (int r = n - 1; r >= 0; --r) {
        if (cut == cuts.rend() || cut->row != r) {
            // A line that stays one row, with its state and marks.
            --w;
            // Above the first line that was cut the source and target are the same slot, and
            // moving an item onto itself could lose its text.
            if (w != size_t(r))
                m_items[w] = std::move(m_items[size_t(r)]);
            m_items[w].FItem = (m_items[w].FItem & ~3u) | raCrlf;
            m_rewrapUnchanged[w] = 1;
            continue;
        }
        // The line's state and marks go with its first new row.
        TheStringItem old = std::move(m_items[size_t(r)]);
        w -= cut->count;
        const QChar *p = old.FString.constData();
        // Runs down to piece 1 and leaves the head for last, because these rows are copied out of
        // the old text, which the head then takes over and shortens.
        for (size_t k = cut->count; k-- > 1;) {
            const Piece &piece = pieces[cut->first + k];
            TheStringItem &dst = m_items[w + k];
            // The slot may still hold what a moved line left behind, including its state and
            // marks, so it starts again from a blank item.
            dst = TheStringItem();
            if (piece.length > 0)
                dst.FString = QString(p + piece.start, piece.length);
            dst.FItem = piece.attr;
        }
        const Piece &head = pieces[cut->first];
        TheStringItem &dst = m_items[w];
        dst.FString = std::move(old.FString);
        dst.FString.truncate(head.length);
        dst.FDataStr = std::move(old.FDataStr);
        dst.FData = 0;
        dst.FItem = (old.FItem & ~3u) | head.attr;
        dst.FItem2 = old.FItem2;
        ++cut;
    }
    return true;
}

void TEditorScreenStrings::UnwrapLines()
{
    if (Count() == 0)
        return;
    CleanSelections();
    const TNotifyEvent saved = OnChange;
    OnChange = TNotifyEvent();
    TStringsUpdate bracket(*this);
    const TRowAttribute lastAttr = GetRows(Count() - 1);
    const int n = Count();
    m_rewrapUnchanged.clear();
    m_rewrapUnchanged.reserve(size_t(n));
    // Joined lines are written back into the same list. The write position cannot pass the read
    // position, since a line takes one row and had at least one, so a row is read before it is
    // overwritten.
    int w = 0;
    for (int r = 0; r < n;) {
        int last = r;
        while (last < n - 1 && GetRows(last) == raWrapped)
            ++last;
        TRowMarks marks = 0;
        // The scanner state at the line's start stays with it.
        TheStringItem &first = m_items[size_t(r)];
        const quint32 state = first.FItem & ~3u, state2 = first.FItem2 & 0xFFFFu;
        TheItemDataStr dataStr = std::move(first.FDataStr);
        QString line = std::move(first.FString);
        marks |= GetRowMarks(r);
        for (int k = r + 1; k <= last; ++k) {
            line += m_items[size_t(k)].FString;
            marks |= GetRowMarks(k);
        }
        TheStringItem &dst = m_items[size_t(w)];
        dst.FString = std::move(line);
        dst.FItem = state | raCrlf;
        dst.FItem2 = (quint32(marks) << 16) | state2;
        dst.FDataStr = std::move(dataStr);
        m_rewrapUnchanged.push_back(last == r);
        ++w;
        r = last + 1;
    }
    // Drops the rows left over behind the joined lines. The list was not empty, so a last row
    // exists for the lines below.
    m_items.resize(size_t(w));
    TheStringItem &tail = m_items.back();
    tail.FItem = (tail.FItem & ~3u) | (lastAttr == raWrapped ? raEof : lastAttr);
    OnChange = saved;
}

void TEditorScreenStrings::afterWrapChange()
{
    // The recorded undo steps name rows by number and layout, which no longer match after a
    // rewrap. The states are rebuilt before the clients refresh, and row positions are brought
    // into range afterwards; columns go to 0 because a column counts from the start of its row.
    m_undoObj->Clear();
    if (m_wordWrap)
        WrapLines();
    else
        UnwrapLines();
    rescanAfterRewrap();
    RefreshClients();
    AdjustClients();
    ResetCols();
}

// InitBrackets after a rewrap, without scanning again what cannot have
// changed. Every line start carries the state it had before; a line that is
// one row before and after, whose carried state equals the state reached,
// ends in the state carried by the next line's start, as it did before. Only
// rewrapped lines, and the rows after them until the states agree again, are
// scanned. The stored states are those a scan from row 0 gives.
void TEditorScreenStrings::rescanAfterRewrap()
{
    std::vector<char> unchanged;
    // Taken out of the member, so the flags serve this one rewrap and cannot be mistaken for those
    // of a later one.
    unchanged.swap(m_rewrapUnchanged);
    IEditorScreenClient *owner = Editor();
    if (owner && (owner->Loading() || owner->Destroying()))
        return;
    const int n = Count();
    THighlighter *h = highlighter();
    // Flags that do not match the row count belong to no finished rewrap, for example when
    // WrapLines returned early. Then the states are built from scratch.
    if (!h || n == 0 || int(unchanged.size()) != n) {
        InitBrackets();
        return;
    }
    const int limit = bracketScanLimit();
    std::unique_ptr<THighlighterParser> parser = h->CreateParser();
    TRowAttributeData state;
    // While a run of unchanged lines is passed over, the state reached is the
    // one stored on the row `storedOf`; it is read only where the run ends.
    int storedOf = -1;
    for (int r = 0; r <= limit; ++r) {
        // A bracket index of -2 marks a row without a stored state. Skipping needs a known state
        // on this row and on the next, because the next row's start is taken as the result of this
        // one.
        if (unchanged[size_t(r)] && r + 1 < n && GetBrackets(r) != -2 && GetBrackets(r + 1) != -2
            && (storedOf == r || RowData(r).SameState(state))) {
            storedOf = r + 1;
            continue;
        }
        if (storedOf == r)
            state = RowData(r);
        storedOf = -1;
        // Stored before scanning: a row holds the state at its start, and scanRow moves the state
        // on to the start of the next row.
        storeState(r, state);
        scanRow(*parser, r, state);
    }
    // Rows past the limit lose their states, so they read as not scanned instead of keeping values
    // that may be outdated.
    for (int r = limit + 1; r < n; ++r)
        resetState(r);
}

void TEditorScreenStrings::SetWordWrap(bool value)
{
    if (m_wordWrap == value)
        return;
    m_wordWrap = value;
    IEditorScreenClient *owner = Editor();
    // While the owner is loading only the flag changes; the rows are left as they are.
    if (owner && owner->Loading())
        return;
    afterWrapChange();
}

void TEditorScreenStrings::WrapOptionChanged()
{
    IEditorScreenClient *owner = Editor();
    if ((owner && owner->Loading()) || !m_wordWrap)
        return;
    afterWrapChange();
}

void TEditorScreenStrings::UpdateRows(int index, int aCount, const QString &s)
{
    if (index < 0 || index + aCount - 1 > Count() - 1 || (aCount == 0 && s.isEmpty()))
        return;
    // Starts up to one row above the edit, within the same line, because a shorter word may now
    // fit at the end of that row. For a line on rows 3 to 7, an edit at 6 starts from 5 and one at
    // 3 from 3.
    int first = std::max(FirstRowOfLine(index), index - 1);
    const int lastOld = index + aCount - 1;
    int last = LastRowOfLine(lastOld);
    TStringsUpdate bracket(*this);
    int deleted = 0, inserted = 0, invalid = 0;
    // Whole lines removed with nothing in their place need no cutting, so the rows are simply
    // deleted. The undo text is read first, while they still exist.
    if (first == index && last == lastOld && s.isEmpty() && aCount > 0) {
        TUndoData &u = m_undoObj->NewUndoItem();
        u.DataRow = index;
        GetRowsText(index, aCount, u.InsertStr, deleted, u.RowAttribute);
        u.Rows = RowLayout(index, aCount);
        const TRowMarks marks = DeleteRows(index, aCount);
        if (Count() == 0)
            ExcludeRowMarks(marks);
        else {
            // The marks pass to the row that moved up into the gap, or to the last row when the
            // end of the text was deleted.
            const int r = std::min(index, Count() - 1);
            SetRowMarks(r, GetRowMarks(r) | marks);
        }
        invalid = Count() > 0 ? ScanRows(std::min(index, Count() - 1), true) : 0;
        first = index;
    } else {
        TRowAttribute a;
        if (lastOld < last && last <= Count() - 1) {
            a = GetRows(last);
        } else if (last < Count() - 1) {
            // The edit reaches the end of its line, so the whole next line is taken in too. If the
            // new text has no break at its end, the two lines join and have to be cut as one.
            last = LastRowOfLine(last + 1);
            a = GetRows(last);
        } else {
            // A lone CR ends a line as well as LF or CR LF do.
            a = s.endsWith(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r')) ? raCrlf : raEof;
        }
        TUndoData &u = m_undoObj->NewUndoItem();
        u.DataRow = first;
        GetRowsText(first, last - first + 1, u.InsertStr, deleted, u.RowAttribute);
        u.Rows = RowLayout(first, last - first + 1);
        QString n;
        // Rows before and after the edit that belong to the replaced range are put around the new
        // text, with their line breaks, so that the line is cut as a whole.
        for (int r = first; r < index; ++r) {
            n += m_items[size_t(r)].FString;
            AppendRowEnd(r, n);
        }
        n += s;
        for (int r = lastOld + 1; r <= last; ++r) {
            n += m_items[size_t(r)].FString;
            AppendRowEnd(r, n);
        }
        TEditorStringList rows;
        StrToWrapList(n, rows);
        // The cutter ends its last row with raCrlf whatever the text; the attribute worked out
        // above is the true one.
        rows.SetRows(rows.Count() - 1, a);
        // Undo needs both numbers: how many rows to take away again, and InsertStr with its layout
        // to put in their place.
        u.DeleteCount = inserted = rows.Count();
        UpdateList(first, std::max(0, last - first + 1), rows);
        invalid = ScanRows(first, true);
    }
    // Set before the update bracket closes at the end of the function, so that the end of the
    // update finds it; SetUpdateState clears it afterwards.
    SetDrawInfo(first, deleted, inserted, invalid);
}

// --- scanner states ----------------------------------------------------------

TRowAttributeData TEditorScreenStrings::RowData(int row) const
{
    TRowAttributeData d;
    d.RowAttribute = GetRows(row);
    d.PrevRowAttribute = GetPrevRows(row);
    d.BracketIndex = GetBrackets(row);
    d.ElementIndex = GetElements(row);
    d.WrappedByte = GetWrappedBytes(row);
    d.Remain = GetRemains(row);
    d.StartToken = GetTokens(row);
    d.PrevToken = GetPrevTokens(row);
    d.DataStr = GetDataStr(row);
    return d;
}

void TEditorScreenStrings::storeState(int row, const TRowAttributeData &d)
{
    TheStringItem &it = m_items[size_t(row)];
    // The index range -2..13 is moved to 0..15 to fit four bits: 3 is stored as 5. The value -2
    // becomes 0, which is why an item with its state bits cleared reads as not scanned.
    const int bracket = qBound(-2, d.BracketIndex, 13) + 2;
    it.FItem = (it.FItem & 3u) | (quint32(d.PrevRowAttribute & 3) << 2) | (quint32(bracket) << 4)
        | (quint32(d.ElementIndex & 0xFF) << 8) | (quint32(qBound(0, d.WrappedByte, 255)) << 16)
        | (quint32(d.Remain & 0xFF) << 24);
    // The upper half holds the row marks and is kept. Of each token character only the low eight
    // bits are stored.
    it.FItem2 = (it.FItem2 & 0xFFFF0000u) | (d.StartToken.unicode() & 0xFFu)
        | (quint32(d.PrevToken.unicode() & 0xFFu) << 8);
    it.FDataStr = d.DataStr;
}

void TEditorScreenStrings::resetState(int row)
{
    TheStringItem &it = m_items[size_t(row)];
    // Clears the state and keeps the row attribute here and the marks in FItem2. Zero bits read
    // back as bracket index -2, the sign that ScanRows and rescanAfterRewrap look for.
    it.FItem &= 3u;
    it.FItem2 &= 0xFFFF0000u;
    if (!it.FDataStr.isNull())
        it.FDataStr = QString();
}

void TEditorScreenStrings::scanRow(THighlighterParser &parser, int row, TRowAttributeData &state) const
{
    // The parser gets the state at the row's start and leaves the one at its end. Afterwards the
    // row's own attribute becomes the previous attribute for the row that follows.
    state.RowAttribute = GetRows(row);
    parser.LastTokenBracket(row, *this, state);
    state.PrevRowAttribute = GetRows(row);
}

int TEditorScreenStrings::rescanLimit(int from) const
{
    IEditorScreenClient *owner = Editor();
    const int screenRows = owner ? owner->ScreenHeight() / std::max(owner->RowHeight(), 1) : 0;
    // Two screen heights past the start: with a height of 600 and rows of 20, row 100 leads to
    // 160, unless the text ends earlier. A row height of 0 counts as 1, which avoids a division by
    // zero.
    return std::min(Count() - 1, from + 2 * screenRows);
}

int TEditorScreenStrings::bracketScanLimit() const
{
    IEditorScreenClient *owner = Editor();
    if (owner && owner->InitBracketsFull())
        return Count() - 1;
    return rescanLimit(owner ? owner->ClientTopRow() : 0);
}

int TEditorScreenStrings::ScanRows(int index, bool draw)
{
    if (index < 0 || index > Count() - 1)
        return 0;
    THighlighter *h = highlighter();
    if (!h)
        return 0;
    std::unique_ptr<THighlighterParser> parser = h->CreateParser();
    TRowAttributeData state;
    int start = 0;
    int r = index - 1;
    // Goes up to the nearest row whose state is known and scans that row to get the state below
    // it. If there is none, scanning starts at row 0 with a fresh state.
    while (r >= 0 && GetBrackets(r) == -2)
        --r;
    if (r >= 0) {
        state = RowData(r);
        scanRow(*parser, r, state);
        start = r + 1;
    }
    const int limit = rescanLimit(index);
    int counted = 0;
    int row = start;
    for (; row <= limit; ++row) {
        // Once the stored state equals the one just reached, the rows below would give the same
        // results as before, so the scan can end. Typing in plain text mostly stops here after a
        // row or so.
        if (RowData(row).SameState(state))
            return counted;
        storeState(row, state);
        if (draw) {
            ++counted;
            for (IEditorScreenClient *c : m_clients)
                c->InvalidateRowText(row);
        }
        scanRow(*parser, row, state);
    }
    // The limit was reached while the states still differed, so those further down cannot be
    // relied on. Clearing them makes a later scan start from a row that is known.
    for (const int n = Count(); row < n; ++row)
        resetState(row);
    return counted;
}

void TEditorScreenStrings::InitBrackets()
{
    IEditorScreenClient *owner = Editor();
    if (owner && (owner->Loading() || owner->Destroying()))
        return;
    const int n = Count();
    // Done before the highlighter test, so that without one no states of an earlier highlighter
    // remain.
    for (int r = 0; r < n; ++r)
        resetState(r);
    THighlighter *h = highlighter();
    if (!h || n == 0)
        return;
    const int limit = bracketScanLimit();
    std::unique_ptr<THighlighterParser> parser = h->CreateParser();
    TRowAttributeData state;
    for (int r = 0; r <= limit; ++r) {
        storeState(r, state);
        scanRow(*parser, r, state);
    }
}

// --- clients -----------------------------------------------------------------

void TEditorScreenStrings::Clear()
{
    // Selections and undo go while the rows they refer to still exist, and the draw information
    // takes the old row count before the list is emptied.
    CleanSelections();
    m_undoObj->Clear();
    SetDrawInfo(0, Count(), 0, 0);
    TEditorStringList::Clear();
    m_drawInfo = TEditorDrawInfo();
    for (IEditorScreenClient *c : m_clients) {
        c->SetClientRow(0);
        c->SetClientCol(0);
    }
    m_validRowMarks = 0;
}

void TEditorScreenStrings::LoadText(const QString &text)
{
    const QChar *p = text.constData();
    const qsizetype n = text.size();
    qsizetype lines = 0;
    // Counts line breaks to reserve memory in advance. A CR followed by LF is counted once, at the
    // LF, and a lone CR counts by itself.
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] == QLatin1Char('\n') || (p[i] == QLatin1Char('\r') && (i + 1 == n || p[i + 1] != QLatin1Char('\n'))))
            ++lines;
    TEditorTextLoad load(*this, lines);
    load.Append(text);
}

// The update bracket is the load's own member, so it opens before the list is cleared and closes
// after the destructor's body, with the whole load as one update.
TEditorTextLoad::TEditorTextLoad(TEditorScreenStrings &list, qsizetype lineHint)
    : m_bracket(list), m_list(list)
{
    m_list.Clear();
    // With word wrap on the lines are cut as they are read: the same rows as
    // reading them whole and rewrapping (WrapLines), in one pass.
    IEditorScreenClient *owner = m_list.Editor();
    m_options = m_list.CellOptions();
    if (m_list.m_wordWrap && !(owner && owner->Loading()))
        m_cutter = std::make_unique<TEditorScreenStrings::TWrapCutter>(*m_list.m_wrapOption, m_options);
    // One row more than the breaks, for text after the last of them, and an eighth on top when
    // lines may be cut. It affects memory use, not the result.
    if (lineHint > 0)
        m_list.m_items.reserve(size_t(lineHint + 1) + (m_cutter ? size_t(lineHint / 8) : 0));
}

TEditorTextLoad::~TEditorTextLoad()
{
    // A text that does not end with a line break ends with a row of its own
    // that has none.
    if (!m_last.isNull() && m_last != QLatin1Char('\r') && m_last != QLatin1Char('\n')) {
        addRow(std::move(m_line));
        m_list.SetRows(m_list.Count() - 1, raEof);
    }
    // The states are built once over the finished rows, not while pieces arrive.
    m_list.InitBrackets();
}

void TEditorTextLoad::addRow(QString line)
{
    // The same width test as in WrapLines, so that loading and rewrapping agree on which lines are
    // cut.
    if (m_cutter && ExpandTabLength(line, m_options) >= m_options.WrapByte) {
        m_cutter->cut(std::move(line), m_list.m_items);
    } else {
        m_list.m_items.emplace_back();
        m_list.m_items.back().FString = std::move(line);
    }
}

void TEditorTextLoad::Append(QStringView piece)
{
    const QChar *p = piece.data();
    const qsizetype n = piece.size();
    if (n == 0)
        return;
    qsizetype i = 0;
    // A CR LF pair may be split between two pieces. The CR has already ended its line, so the LF
    // at the start of this piece is passed over; otherwise an empty row would appear.
    if (m_afterCr && p[0] == QLatin1Char('\n'))
        ++i;
    m_afterCr = false;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && p[i] != QLatin1Char('\r') && p[i] != QLatin1Char('\n'))
            ++i;
        if (i == n) {
            m_line.append(p + start, i - start); // the line goes on in the next piece
            break;
        }
        // A line that lies whole within the piece is made directly. One begun earlier is completed
        // in m_line, whose spare memory is released because the string stays in the list.
        if (m_line.isEmpty()) {
            addRow(QString(p + start, i - start));
        } else {
            m_line.append(p + start, i - start);
            m_line.squeeze();
            addRow(std::move(m_line));
            m_line = QString();
        }
        if (p[i] == QLatin1Char('\r')) {
            ++i;
            if (i == n)
                m_afterCr = true;
            else if (p[i] == QLatin1Char('\n'))
                ++i;
        } else {
            ++i;
        }
    }
    // Kept for the destructor and EndLine, which learn from it whether the last line has had its
    // break.
    m_last = p[n - 1];
}

void TEditorTextLoad::EndLine()
{
    m_afterCr = false;
    if (m_last.isNull())
        return;
    if (m_last != QLatin1Char('\r') && m_last != QLatin1Char('\n')) {
        addRow(std::move(m_line));
        m_line = QString();
    }
    // Makes the line count as ended, so the destructor adds no further row. Calling this twice, or
    // after a break, therefore adds nothing.
    m_last = QLatin1Char('\n');
}

void TEditorScreenStrings::AdjustClients()
{
    const int last = Count() - 1;
    for (IEditorScreenClient *c : m_clients) {
        // In an empty list last is -1, so a client at row 0 is set to MaxRow(), which is 0, and
        // does not end up at a negative row.
        if (c->ClientRow() > last)
            c->SetClientRow(MaxRow());
        if (c->ClientTopRow() > last)
            c->SetClientTopRow(std::max(0, MaxRow()));
    }
}

void TEditorScreenStrings::CleanSelections()
{
    for (IEditorScreenClient *c : m_clients)
        if (c->ClientHasSelection())
            c->CleanSelection();
}

void TEditorScreenStrings::ResetCols()
{
    for (IEditorScreenClient *c : m_clients)
        c->SetClientCol(0);
}

void TEditorScreenStrings::RefreshClients()
{
    for (IEditorScreenClient *c : m_clients)
        c->RefreshClient();
}

// --- TEditorStrings ----------------------------------------------------------

int TEditorStrings::LineToRow(int line) const
{
    if (!m_list->WordWrap())
        return line;
    const int n = m_list->Count();
    int lines = 0;
    for (int r = 0; r < n; ++r) {
        if (lines == line)
            return r;
        if (m_list->GetRows(r) != raWrapped || r == n - 1)
            ++lines;
    }
    if (lines == line)
        return n;
    RaiseListIndexError();
}

int TEditorStrings::GetCount() const
{
    if (!m_list->WordWrap())
        return m_list->Count();
    const int n = m_list->Count();
    int lines = 0;
    for (int r = 0; r < n; ++r)
        if (m_list->GetRows(r) != raWrapped || r == n - 1)
            ++lines;
    return lines;
}

QString TEditorStrings::Get(int index) const
{
    if (!m_list->WordWrap())
        return m_list->Get(index);
    // Joins the rows of the line and then removes its break, so the caller gets the bare text
    // whether or not it was wrapped.
    QString s = m_list->RowsText(LineToRow(index), -1);
    if (s.endsWith(QLatin1String("\r\n")))
        s.chop(2);
    return s;
}

void TEditorStrings::update(int row, int count, const QString &text, int caretRow, int caretOffset)
{
    m_list->CleanSelections();
    {
        // The inner scope closes the caret bracket before the caret is placed. The offset counts
        // characters from the start of caretRow, so it holds however the new text was cut.
        CaretBracket caret(m_editor);
        m_list->UpdateRows(row, count, text);
    }
    if (m_editor)
        m_editor->SetRowColFromCharIndex(caretRow, caretOffset);
}

void TEditorStrings::Put(int index, const QString &s)
{
    const int r = LineToRow(index);
    // LineToRow accepts the position just past the end, which is right for Insert but names no
    // line that could be replaced.
    if (r >= m_list->Count())
        RaiseListIndexError();
    const int l = m_list->LastRowOfLine(r);
    QString t = s;
    // The old ending is carried over, so a last line without a break stays without one.
    m_list->AppendRowEnd(l, t);
    update(r, l - r + 1, t, r, int(t.size()));
}

void TEditorStrings::Insert(int index, const QString &s)
{
    const int r = LineToRow(index);
    // At the end the work goes to Add, which knows what to do when the last line has no break.
    if (r == m_list->Count()) {
        Add(s);
        return;
    }
    const QString t = s + QLatin1String("\r\n");
    update(r, 0, t, r, int(t.size()));
}

int TEditorStrings::Add(const QString &s)
{
    const int result = GetCount();
    const int n = m_list->Count();
    // A last row without a break is replaced by itself, a break and the new line, which then ends
    // the text without one. Otherwise the new line is added with its own break. Either way its
    // index is the old line count.
    if (n > 0 && m_list->GetRows(n - 1) != raCrlf) {
        const QString t = m_list->RowText(n - 1) + QLatin1String("\r\n") + s;
        update(n - 1, 1, t, n - 1, int(t.size()));
    } else {
        const QString t = s + QLatin1String("\r\n");
        update(n, 0, t, n, int(t.size()));
    }
    return result;
}

void TEditorStrings::Delete(int index)
{
    const int r = LineToRow(index);
    if (r >= m_list->Count())
        RaiseListIndexError();
    const int l = m_list->LastRowOfLine(r);
    update(r, l - r + 1, QString(), r, 0);
}

void TEditorStrings::Clear()
{
    m_list->Clear();
}

QString TEditorStrings::GetTextStr() const
{
    return m_list->RowsText(0, m_list->Count());
}

void TEditorStrings::SetTextStr(const QString &value)
{
    TStringsUpdate bracket(*this);
    m_list->LoadText(value);
}

void TEditorStrings::AssignStrings(const QStringList &lines)
{
    QString text;
    for (const QString &l : lines) {
        text += l;
        text += QLatin1String("\r\n");
    }
    SetTextStr(text);
    if (m_editor) {
        // Each line was given a break, so the caret goes to the empty row after the last one.
        m_editor->SetClientRow(m_list->Count());
        m_editor->SetClientCol(0);
    }
}

void TEditorStrings::Assign(const TPersistent &source)
{
    if (const auto *s = dynamic_cast<const TStrings *>(&source))
        return AssignStrings(s->ToStringList());
    TStrings::Assign(source);
}

void TEditorStrings::LoadFromFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("ファイル %1 を開けません").arg(fileName));
    const QByteArray data = f.readAll();
    auto encoding = QStringConverter::encodingForData(data);
    // The encoding is taken from a byte order mark at the start of the data; without one the file
    // is read as UTF-8.
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    SetTextStr(decoder(data));
}

void TEditorStrings::SetUpdateState(bool updating)
{
    // Opens the list's update first and then the editor's, and ends them in the same order. The
    // refresh comes last, when both are closed, and reaches the other clients of the list as well.
    if (updating) {
        m_list->BeginUpdate();
        if (m_editor)
            m_editor->LinesBeginUpdate();
    } else {
        m_list->EndUpdate();
        if (m_editor)
            m_editor->LinesEndUpdate();
        m_list->RefreshClients();
    }
}
