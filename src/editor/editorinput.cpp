// Keyboard, input-method, mouse and clipboard handling of the editor control.
#include "editorcontrol.h"

#include "editorutils.h"
#include "multibyteutils.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <functional>
#include <utility>

// Turns the caret's cell column into a UTF-16 index in its row. With a two-cell character followed
// by "b" the map has three cells: columns 0 and 1 both give index 0, and column 2 gives 1. Past
// the end each further cell counts as one character, so column 5 gives 2 + (5 - 3) = 4. A result
// above the row's length therefore means a caret in the empty space, and callers must pad or clamp
// before they cut the string.
int TEditor::CaretCharIndex() const
{
    const QString s = ListString(m_row);
    const QString map = CellMap(s, CellMapOptions());
    if (m_col >= map.size())
        return int(s.size()) + (m_col - int(map.size()));
    return CharPosAtOrBefore(map, m_col + 1) - 1;
}

// Measures the leading blanks of s in cells. An empty string gives -1, which lets callers tell it
// from a row that starts with text and gives 0; those who need a width clamp it with max(0, ...).
int TEditor::IndentWidth(const QString &s) const
{
    if (s.isEmpty())
        return -1;
    const TCellMapOptions o = CellMapOptions();
    int w = 0;
    for (int i = 0; i < s.size(); ++i) {
        const ushort u = s[i].unicode();
        if (u == ' ') {
            ++w;
        } else if (u == '\t') {
            // A tab reaches to the next tab stop, not over a fixed width: with TabSpaceCount 4,
            // two blanks and a tab make 2 + 2 = 4 cells. With word wrap on it also stops at the
            // wrap column.
            int n = o.TabSpaceCount - w % o.TabSpaceCount;
            if (o.WordWrap)
                n = std::min(n, o.WrapByte - w % o.WrapByte);
            // n is at least 1 here, because both remainders are smaller than their divisors.
            w += n;
        } else if (u == 0x30FB && i + 1 < s.size() && s[i + 1].unicode() == 0x40) {
            w += 2;
            // The pair is taken as one blank of two cells, so its second unit is stepped over.
            ++i;
        } else {
            break;
        }
    }
    return w;
}

// Replaces row Row by Text and puts the caret Offset characters after the
// later of the logical-line start and the row before.
void TEditor::replaceRowAndPlace(int row, int rows, const QString &text, int anchorRow, int offset)
{
    // The caret is set from inside the update, once the rows are new, because the offset has to be
    // resolved against the rows as they are wrapped after the edit.
    updateRowsHeld(row, rows, text, [&] { SetRowColFromCharIndex(anchorRow, offset); });
}

// The row from which caret offsets are counted. For a line starting at row 3, an edit in row 7
// gives max(3, 6) = 6 and an edit in row 3 gives 3. Going one row back allows for text that moves
// between the edited row and the one before it when the line is wrapped again, while staying
// inside the same line.
int TEditor::anchorRowOf(int row) const
{
    return std::max(0, std::max(m_list->FirstRowOfLine(row), row - 1));
}

// Types source at the caret, by inserting or overwriting. Keys, soft tabs and committed
// input-method text all come through here, so the rules for read-only, selections and blanks past
// the row end are kept in one place.
void TEditor::PutStringToLine(const QString &source)
{
    if (m_readOnly)
        return;
    if (m_selectionState == sstSelected) {
        // A box selection is deleted first and the text then goes in at the caret; any other
        // selection is replaced by source in one call, which also ends the work here.
        if (m_selectionMode == smBox)
            DeleteSelection();
        else {
            SetSelText(source);
            return;
        }
    }
    CleanSelection();
    const int count = m_list->Count();
    // Below the last row there is nothing to merge with, so source is added as new text at the
    // end.
    if (m_row >= count) {
        replaceRowAndPlace(count, 0, source, count, int(source.size()));
        return;
    }
    QString s = m_list->RowText(m_row);
    // Taken before the padding below, as it depends on the unchanged row. If the row is "ab" and
    // the caret stands at index 5, three blanks are added so that source lands under the caret.
    const int i = CaretCharIndex();
    if (i > s.size())
        s += QString(i - int(s.size()), QLatin1Char(' '));
    // Overwriting goes on into the following rows of a wrapped line.
    const int lastRow = m_overWrite ? m_list->LastRowOfLine(m_row) : m_row;
    for (int r = m_row + 1; r <= lastRow; ++r)
        s += m_list->RowText(r);
    int removed = 0;
    bool halfWide = false;
    if (m_overWrite)
        removed = overwrittenUnits(s.mid(i), int(source.size()), halfWide);
    // The caret's new place is kept as a number of characters from the anchor row's start, since
    // after wrapping the row and column may both differ from the present ones.
    const int anchor = anchorRowOf(m_row);
    const int offset = CharOffsetBetween(anchor, m_row, 0) + i + int(source.size());
    // When the last cell replaced was half of a wide character, a blank stands in for the other
    // half and the text behind it keeps its column. Overwriting a wide character and "b" with "x"
    // gives "x", a blank and "b".
    QString text = s.left(i) + source + (halfWide ? QStringLiteral(" ") : QString()) + s.mid(i + removed);
    // RowText gives the row without its line end, so the end of the last row merged has to be put
    // back or the line would run into the next one.
    m_list->AppendRowEnd(lastRow, text);
    replaceRowAndPlace(m_row, lastRow - m_row + 1, text, anchor, offset);
}

// Counts the UTF-16 units at the start of rest that typing over the given number of cells
// replaces. A surrogate pair is taken whole or not at all. If rest is shorter than cells, the
// count is its full length and the new text simply extends the row.
int TEditor::overwrittenUnits(const QString &rest, int cells, bool &halfWide) const
{
    TCellMapOptions o = CellMapOptions();
    o.WordWrap = false; // the cells of the text itself, not of its rows
    const QString map = CellMap(rest, o);
    halfWide = false;
    const int n = int(rest.size());
    int k = 0, p = 0;
    while (cells > 0 && k < n) {
        const bool pair = IsHighSurrogate(rest[k].unicode()) && k + 1 < n && IsLowSurrogate(rest[k + 1].unicode());
        const int units = pair ? 2 : 1;
        int width = 0;
        for (int u = 0; u < units; ++u) {
            ++width;
            if (p++ >= map.size())
                continue; // beyond the measured cells: one each
            // Cells marked '3' or '5' continue the character before them, so they add to its width
            // and not to the number of characters.
            while (p < map.size() && (map[p] == QLatin1Char('3') || map[p] == QLatin1Char('5'))) {
                ++p;
                ++width;
            }
        }
        if (rest[k] == QLatin1Char('\t'))
            width = 1; // a tab is replaced whole, as one character
        k += units;
        if (width > cells) {
            // The last cell replaced is the first half of a wide character:
            // its other half stays as a blank.
            halfWide = true;
            break;
        }
        cells -= width;
    }
    return k;
}

void TEditor::DeleteSelection()
{
    if (m_selectionState != sstSelected || m_readOnly)
        return;
    if (m_selectionMode == smLine) {
        SetSelText(QString());
        return;
    }
    // The bounds are copied before CleanSelection, because they are still needed when the
    // selection is gone.
    const TSelectedPosition d = m_selDraw;
    CleanSelection();
    QString text;
    for (int r = d.Sr; r <= d.Er && r < m_list->Count(); ++r) {
        // Each row of the box loses its part between columns Sc and Ec and gets its own line end
        // back. The rows are collected in one string so that the list is updated once for the
        // whole box.
        const QString s = m_list->RowText(r);
        const int a = RowColToChar(r, d.Sc), b = RowColToChar(r, d.Ec);
        // The max guards against an end index before the start, which would repeat characters
        // instead of removing them.
        text += s.left(a) + s.mid(std::max(a, b));
        m_list->AppendRowEnd(r, text);
    }
    // The box may reach below the last row; just the rows that exist are replaced. If none do, the
    // list stays as it is and the caret still moves to the box's top left corner.
    const int last = std::min(d.Er, m_list->Count() - 1);
    if (last >= d.Sr)
        m_list->UpdateRows(d.Sr, last - d.Sr + 1, text);
    SetRowCol(d.Sr, d.Sc);
}

void TEditor::CopyToClipboard()
{
    if (m_selectionState != sstSelected)
        return;
    auto *mime = new QMimeData;
    const QString text = SelText();
    mime->setText(text);
    if (m_selectionMode == smBox) {
        // The marker holds the same text as UTF-16 with a terminating null;
        // readers only test that it is present.
        QByteArray block(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        block.append(2, '\0');
        // PasteFromClipboard looks for this same format name, with the same fallback, to know that
        // the text came from a box. The two must be kept alike.
        mime->setData(BoxClipboardFormat.isEmpty() ? QStringLiteral("TEditor Box Type") : BoxClipboardFormat, block);
    }
    // The clipboard takes ownership of mime, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

void TEditor::CutToClipboard()
{
    if (m_selectionState != sstSelected)
        return;
    // Copying has to come first, since DeleteSelection clears what SelText reads. In a read-only
    // editor DeleteSelection returns at once and cutting amounts to copying.
    CopyToClipboard();
    DeleteSelection();
}

void TEditor::PasteFromClipboard()
{
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText())
        return;
    const QString text = mime->text();
    const QString box = BoxClipboardFormat.isEmpty() ? QStringLiteral("TEditor Box Type") : BoxClipboardFormat;
    // The text itself is read from the plain text entry in both cases; the box format just decides
    // whether it is laid in as a column or as running text.
    if (mime->hasFormat(box))
        SetSelTextBox(text);
    else
        SetSelTextBuf(text);
}

// --- keys ----------------------------------------------------------------------

bool TEditor::event(QEvent *event)
{
    // With WantTabs the editor takes Tab and Shift+Tab itself; without this
    // the window's focus chain takes them first whenever there are other
    // controls to move to.
    if (event->type() == QEvent::KeyPress && WantTabs) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Returning true marks the key as handled, so Qt does not go on to move the focus.
            // With Ctrl or Alt held, the key takes the normal way instead.
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TEditor::keyPressEvent(QKeyEvent *event)
{
    // While the mouse selects or drags, keys are held back; during a drag Ctrl
    // switches to copying and Esc cancels.
    if (m_selDragState != sdNone || m_mouseSelecting) {
        if (m_selDragState == sdDragging) {
            if (event->key() == Qt::Key_Control)
                SetCursorState(mcDraggingCopy);
            else if (event->key() == Qt::Key_Escape)
                cancelSelDrag(true);
        }
        event->accept();
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Remembered for navigate, which moves faster while a key repeats; keyReleaseEvent resets it.
    m_keyRepeat = event->isAutoRepeat();
    const int key = event->key();
    const bool navigation = key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_End
        || key == Qt::Key_Home || key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up
        || key == Qt::Key_Down;
    if (navigation) {
        // The selection has to be started before the caret moves, so that its fixed end is the old
        // caret position. A search hit is not extended: it is dropped and a new selection begins.
        if (shift && m_selectionState != sstSelected) {
            if (m_selectionState == sstHitSelected)
                CleanSelection();
            InitSelection();
        } else if (!shift || m_selectionState == sstHitSelected) {
            CleanSelection();
        }
        navigate(key, ctrl);
        // The caret now stands at its new place, and the selection is stretched to it.
        if (shift)
            UpdateSelection();
        event->accept();
        return;
    }
    switch (key) {
    case Qt::Key_Delete:
        if (!m_readOnly)
            deleteKey();
        event->accept();
        return;
    case Qt::Key_Backspace:
        if (!m_readOnly)
            backspaceKey();
        event->accept();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!ctrl && !m_readOnly && WantTabs)
            tabKey(key == Qt::Key_Backtab || shift);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_readOnly)
            returnKey(shift);
        event->accept();
        return;
    // F6 and Ctrl+Space both ask for code assist; Space without Ctrl leaves the switch and is
    // typed as text below.
    case Qt::Key_F6:
        RequestCodeAssist();
        event->accept();
        return;
    case Qt::Key_Space:
        if (ctrl) {
            RequestCodeAssist();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    // The platform's edit keys, for as long as no window command of the owner takes them.
    const std::pair<QKeySequence::StandardKey, std::function<void()>> editKeys[] = {
        {QKeySequence::Copy, [this] { WMCopy(); }},
        {QKeySequence::Cut, [this] { WMCut(); }},
        {QKeySequence::Paste, [this] { WMPaste(); }},
        {QKeySequence::Undo, [this] { UndoRequest(); }},
        {QKeySequence::Redo,
         [this] {
             if (!m_readOnly && CanRedo())
                 Redo();
         }},
        {QKeySequence::SelectAll, [this] { SelectAll(); }},
    };
    // Tried before the text is looked at, because such keys can carry text too. They also come
    // before the read-only test, so copying and selecting still work in a read-only editor.
    for (const auto &[editKey, run] : editKeys) {
        if (event == editKey) {
            run();
            event->accept();
            return;
        }
    }
    const QString text = event->text();
    // Keys without text, and keys with Ctrl that nothing above has taken, go to the base class.
    if (text.isEmpty() || ctrl) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    // Each count outstanding swallows one key that carries text.
    if (m_imeCount > 0) {
        --m_imeCount;
        return;
    }
    if (m_readOnly)
        return;
    QString filtered;
    for (QChar c : text) {
        const ushort u = c.unicode();
        // Drops control characters and 127, but lets tab (9), line feed (10) and carriage return
        // (13) through.
        if ((u >= 1 && u <= 8) || u == 11 || u == 12 || (u >= 14 && u <= 31) || u == 127)
            continue;
        filtered += c;
    }
    if (filtered.isEmpty())
        return;
    if (m_imeMovePending)
        SetImeWindowPos();
    PutStringToLine(filtered);
    if (filtered == QLatin1String(".") && CodeAssistCallOfDot)
        codeAssistAfterDot();
}

// After ".", the request waits CodeAssistDelayTime (at most 10 s) when
// CodeAssistDelayShow is on, and is dropped when the caret moves meanwhile.
// The wait is a timer: typing goes on while it runs.
void TEditor::codeAssistAfterDot()
{
    const QPoint pos = CaretPixelPos();
    // Every new dot raises the number, so a wait started for an earlier dot finds another number
    // and does nothing, even if the caret is back in the same place.
    const int id = ++m_dotRequestId;
    if (!CodeAssistDelayShow) {
        if (OnCodeAssist)
            OnCodeAssist(this, pos);
        return;
    }
    const int row = m_row, col = m_col;
    // Passing this as the context drops the timer if the editor is destroyed during the wait, so
    // the callback does not run on a dead object.
    QTimer::singleShot(std::clamp(CodeAssistDelayTime, 0, 10000), this, [this, pos, id, row, col] {
        if (id == m_dotRequestId && m_row == row && m_col == col && OnCodeAssist)
            OnCodeAssist(this, pos);
    });
}

void TEditor::keyReleaseEvent(QKeyEvent *event)
{
    if (m_selDragState != sdNone || m_mouseSelecting) {
        if (m_selDragState == sdDragging && event->key() == Qt::Key_Control)
            SetCursorState(mcDragging);
        event->accept();
        return;
    }
    // While a key is held, releases marked as auto-repeat can arrive; only the real one ends the
    // faster movement.
    if (!event->isAutoRepeat()) {
        m_keyRepeat = false;
        if (m_imeMovePending)
            SetImeWindowPos();
    }
    QAbstractScrollArea::keyReleaseEvent(event);
}

void TEditor::RequestCodeAssist()
{
    if (OnCodeAssist)
        OnCodeAssist(this, CaretPixelPos());
}

// Moves the caret or the view for one navigation key. The selection is left to keyPressEvent,
// which prepares it before this call and extends it afterwards.
void TEditor::navigate(int key, bool ctrl)
{
    const int count = m_list->Count();
    switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int range = m_keyRepeat ? m_speed->PageVerticalRangeAc() : m_speed->PageVerticalRange();
        // Half a page, rounded down, times the configured range: with 40 rows shown and a range of
        // 2 this is 39 / 2 * 2 = 38 rows. The division comes first, so the result is a multiple of
        // the range.
        const int n = (m_rowCount - 1) / 2 * range;
        ScrollRows(key == Qt::Key_PageUp ? -n : n);
        break;
    }
    case Qt::Key_End:
        if (ctrl)
            SetRow(count);
        // m_row is read again here, as Ctrl+End has just changed it. The row past the last has no
        // text, hence column 0.
        SetCol(m_row >= count ? 0 : ExpandTabLength(ListString(m_row)));
        break;
    case Qt::Key_Home:
        if (ctrl)
            SetRowCol(0, 0);
        else
            SetCol(0);
        break;
    case Qt::Key_Left:
        if (ctrl) {
            int r = m_row, c = m_col;
            if (TokenStartPos(r, c, -1))
                SetRowCol(r, c);
        } else if (m_col > 0) {
            // Inside a row the caret goes one cell left. From column 0 it goes to the end of the
            // row above, which is always allowed within a wrapped line but needs NextLine to cross
            // a line end.
            SetCol(m_col - 1);
        } else if (m_row > 0 && (ListRow(m_row - 1) == raWrapped || m_caret->NextLine)) {
            SetRowCol(m_row - 1, ExpandTabLength(ListString(m_row - 1)));
        }
        break;
    case Qt::Key_Right:
        if (ctrl) {
            int r = m_row, c = m_col;
            if (TokenStartPos(r, c, 1))
                SetRowCol(r, c);
        } else {
            const int old = m_col;
            // Whether the caret may stand past the text is decided by SetCol. If the column has
            // not grown, the row's limit is reached and the caret goes to the next row, under the
            // same conditions as for Left, unless this row ends the text.
            SetCol(m_col + 1);
            if (m_col <= old && m_row < count && ListRow(m_row) != raEof
                && (ListRow(m_row) == raWrapped || m_caret->NextLine))
                SetRowCol(m_row + 1, 0);
        }
        break;
    case Qt::Key_Up: {
        // The faster step applies only while the key repeats and the caret is already on the top
        // row, where moving it means scrolling.
        const int n = m_keyRepeat && m_row == m_topRow ? m_speed->CaretVerticalAc() : 1;
        if (ctrl) {
            if (m_row > 0) {
                // Ctrl scrolls the view and leaves the caret in its row as long as that row stays
                // visible; it follows only when it has dropped below the last row shown.
                SetTopRow(m_topRow - n);
                if (m_row > m_topRow + m_rowCount - 1)
                    SetRow(m_row - n);
            }
        } else if (m_row > 0) {
            SetRow(m_row - n);
        }
        break;
    }
    case Qt::Key_Down: {
        const int n = m_keyRepeat && m_row == m_topRow + m_rowCount - 1 ? m_speed->CaretVerticalAc() : 1;
        if (ctrl) {
            SetTopRow(m_topRow + n);
            if (m_row < m_topRow)
                SetRow(m_row + n);
        } else if (!(m_row < count && ListRow(m_row) == raEof)) {
            // Not reached from the row that ends the text, so the caret does not go below it.
            SetRow(m_row + n);
        }
        break;
    }
    default:
        break;
    }
}

// Moves aRow and aCol to the next token start to the right, or to the left with a negative
// direction, and returns whether the position changed. Columns refer to the text with tabs
// expanded. Both arguments are changed in place, so callers pass copies and move the caret only on
// true.
bool TEditor::TokenStartPos(int &aRow, int &aCol, int direction)
{
    const int count = m_list->Count();
    if (aRow < 0 || aRow >= count)
        return false;
    const int oldRow = aRow, oldCol = aCol;
    auto starts = [this](int row) {
        QList<int> out;
        const QString text = ExpandTab(ListString(row));
        auto parser = GetActiveHighlighter()->CreateParser();
        // The row's stored data goes in with its text, so the parser can start in the state the
        // row begins with, such as inside a string that runs over several rows.
        parser->NewData(text, m_list->RowData(row));
        while (ushort k = parser->NextToken())
            if (k != tkSymbol)
                out << parser->SourcePos();
        return out;
    };
    if (direction > 0) {
        const int len = ExpandTabLength(ListString(aRow));
        // At or past the end of the row the search goes on in the next one. Column -1 lets a token
        // at column 0 there count as lying to the right.
        if (aCol >= len && aRow + 1 < count) {
            ++aRow;
            aCol = -1;
        }
        for (int s : starts(aRow))
            if (s > aCol) {
                aCol = s;
                return true;
            }
        // No token follows in this row: in a wrapped line the caret goes to the start of the next
        // row, otherwise to the end of this one.
        if (ListRow(aRow) == raWrapped && aRow + 1 < count) {
            ++aRow;
            aCol = 0;
        } else {
            aCol = ExpandTabLength(ListString(aRow));
        }
    } else {
        if (aCol == 0) {
            if (aRow == 0)
                return false;
            --aRow;
            aCol = ExpandTabLength(ListString(aRow));
            // Coming from the start of a line, the end of the line above is itself a stop. After a
            // wrapped row the search goes on for the last token start in it.
            if (ListRow(aRow) == raCrlf)
                return true;
        }
        const QList<int> s = starts(aRow);
        int found = -1;
        // Starts come in rising order, so the last one below aCol is the nearest to the left. With
        // starts 0, 4 and 9 and aCol 9 the result is 4.
        for (int p : s)
            if (p < aCol)
                found = p;
        if (found >= 0)
            aCol = found;
        else if (aRow > 0) {
            --aRow;
            aCol = ExpandTabLength(ListString(aRow));
        } else {
            aCol = 0;
        }
    }
    return aRow != oldRow || aCol != oldCol;
}

void TEditor::deleteKey()
{
    if (m_selectionState == sstSelected) {
        DeleteSelection();
        return;
    }
    CleanSelection();
    const int count = m_list->Count();
    if (m_row >= count)
        return;
    QString s = m_list->RowText(m_row);
    const QString map = RowCellMap(m_row);
    const int i = CaretCharIndex();
    int col = m_col;
    // If the caret stands in the second half of a wide character, the column is moved back to its
    // first cell, so that the caret ends where the deleted character began.
    while (col > 0 && CellAt(map, col + 1) == QLatin1Char('3'))
        --col;
    const int anchor = anchorRowOf(m_row);
    if (i < s.size()) {
        const int offset = CharOffsetBetween(anchor, m_row, col);
        // A surrogate pair goes as a whole; removing one unit would leave a broken character.
        const int units = IsHighSurrogate(s[i].unicode()) && i + 1 < s.size() ? 2 : 1;
        QString text = s.left(i) + s.mid(i + units);
        m_list->AppendRowEnd(m_row, text);
        replaceRowAndPlace(m_row, 1, text, anchor, offset);
        return;
    }
    // At or past the end of the row the line end is what is deleted. The row that ends the text
    // has none, so there is nothing to do.
    if (ListRow(m_row) == raEof)
        return;
    if (i > s.size())
        s += QString(i - int(s.size()), QLatin1Char(' '));
    const int offset = CharOffsetBetween(anchor, m_row, 0) + i;
    if (m_row + 1 < count) {
        // The line end of the first row is left out and that of the second put back, which joins
        // the two. Blanks added above keep the second row's text starting at the caret.
        QString text = s + m_list->RowText(m_row + 1);
        m_list->AppendRowEnd(m_row + 1, text);
        replaceRowAndPlace(m_row, 2, text, anchor, offset);
    } else {
        replaceRowAndPlace(m_row, 1, s, anchor, offset);
    }
}

void TEditor::backspaceKey()
{
    if (m_selectionState == sstSelected) {
        DeleteSelection();
        return;
    }
    const int count = m_list->Count();
    if (count == 0) {
        SetCol(m_col - 1);
        return;
    }
    CleanSelection();
    const QString s = ListString(m_row);
    const int i = CaretCharIndex();
    const int indent = IndentWidth(s);
    const int cells = ExpandTabLength(s);
    // Backspace takes back a whole indentation step when the row is empty, holds nothing but
    // blanks, or has the caret exactly where its indentation ends. Elsewhere it deletes one
    // character.
    if (i > 0 && m_caret->BackSpaceUnIndent && m_row < count
        && (s.isEmpty() || indent == cells || indent == m_col)) {
        int w = 0;
        const int lineStart = m_list->FirstRowOfLine(m_row);
        for (int r = m_row - 1; r >= 0; --r) {
            const int rw = std::max(0, IndentWidth(ListString(r)));
            // Looks upward for the nearest row indented less than the caret. With the caret at
            // column 8 and rows above at 8 and then 4, w becomes 4. Unindented continuation rows
            // of the same wrapped line are passed over, as they start with text only because of
            // the wrapping; an empty row in an earlier line counts as 0.
            if (rw < m_col && (r < lineStart || rw > 0)) {
                w = rw;
                break;
            }
            if (r == 0)
                w = 0;
        }
        if (w < cells) {
            // Keep the leading characters that end by cell w, pad with blanks to w.
            const QString map = RowCellMap(m_row);
            QString head;
            int cell = 0, k = 0;
            while (k < s.size()) {
                int end = cell + 1;
                while (end < map.size() && (map[end] == QLatin1Char('3') || map[end] == QLatin1Char('5')))
                    ++end;
                // A character that would reach past w is not kept, and the padding below fills the
                // cells up to w instead.
                if (end > w)
                    break;
                head += s[k];
                cell = end;
                ++k;
            }
            head += QString(w - cell, QLatin1Char(' '));
            // What stood between the kept indentation and the caret is dropped; the text from the
            // caret on is kept. The min covers a caret past the row's end, where nothing follows.
            QString text = head + s.mid(std::min(int(s.size()), i));
            m_list->AppendRowEnd(m_row, text);
            const int anchor = anchorRowOf(m_row);
            replaceRowAndPlace(m_row, 1, text, anchor, CharOffsetBetween(anchor, m_row, 0) + int(head.size()));
        } else {
            // The row has no text at or beyond w, for example an empty row with the caret at
            // column 8 and w 4, so moving the caret is enough.
            SetCol(w);
        }
        return;
    }
    // Past the end of the text there is no character to delete, and the caret just goes one cell
    // back.
    if (m_row < count && i > s.size()) {
        SetCol(m_col - 1);
        return;
    }
    if (i > 0 && m_row < count) {
        // Steps back over both units of a surrogate pair, from i to i - 2.
        const int start = s[i - 1].isLowSurrogate() && i >= 2 ? i - 2 : i - 1;
        const int anchor = anchorRowOf(m_row);
        const int offset = CharOffsetBetween(anchor, m_row, 0) + start;
        QString text = s.left(start) + s.mid(i);
        m_list->AppendRowEnd(m_row, text);
        replaceRowAndPlace(m_row, 1, text, anchor, offset);
        return;
    }
    if (m_row == 0)
        return;
    // Join with the row above.
    const int above = m_row - 1;
    QString up = m_list->RowText(above);
    const int anchor = std::max(0, std::max(m_list->FirstRowOfLine(above), above - 1));
    // A wrapped row has no line end to remove, so its last character is deleted instead, with both
    // units if it is a surrogate pair. After a real line end the text stays whole and the join
    // itself is the deletion.
    if (ListRow(above) == raWrapped && !up.isEmpty())
        up.chop(up.back().isLowSurrogate() && up.size() >= 2 ? 2 : 1);
    const int offset = CharOffsetBetween(anchor, above, 0) + int(up.size());
    if (m_row >= count) {
        // The caret is in the empty row past the end: writing the row above back without its line
        // end makes that row the last.
        replaceRowAndPlace(above, 1, up, anchor, offset);
        return;
    }
    QString text = up + s;
    m_list->AppendRowEnd(m_row, text);
    replaceRowAndPlace(above, 2, text, anchor, offset);
}

void TEditor::tabKey(bool back)
{
    const TCellMapOptions o = CellMapOptions();
    // Cells up to the next tab stop, limited by the wrap column. With TabSpaceCount 8, WrapByte 20
    // and the caret at column 18, the stop is 6 cells away but the wrap column 2, so n is 2.
    int n = o.TabSpaceCount - m_col % o.TabSpaceCount;
    if (o.WordWrap)
        n = std::min(n, o.WrapByte - m_col % o.WrapByte);
    // In overwrite mode Tab moves the caret and leaves the text alone.
    if (m_overWrite) {
        SetCol(m_col + n);
        return;
    }
    // A selection over several rows is indented or unindented as a block; one inside a single row
    // is replaced by the tab, which PutStringToLine sees to.
    if (m_selectionState == sstSelected && m_selDraw.Sr != m_selDraw.Er) {
        if (back)
            SelTabUnIndent();
        else
            SelTabIndent();
        return;
    }
    PutStringToLine(m_caret->SoftTab ? QString(n, QLatin1Char(' ')) : QStringLiteral("\t"));
}

void TEditor::returnKey(bool shift)
{
    if (m_selectionState == sstSelected) {
        // Shift+Enter opens a line above the current one and must not delete text, so with a
        // selection it does nothing.
        if (shift)
            return;
        DeleteSelection();
    }
    CleanSelection();
    const int count = m_list->Count();
    if (m_row >= count) {
        CaretBeginUpdate();
        UnderlineBeginUpdate();
        // On the row past the end there is no text to split; a new empty line is added and the
        // caret goes below it.
        m_list->UpdateRows(count, 0, QStringLiteral("\r\n"));
        UnderlineEndUpdate();
        SetRowCol(m_row + 1, 0);
        CaretEndUpdate();
        return;
    }
    if (m_overWrite) {
        SetRowCol(m_row + 1, 0);
        return;
    }
    const int lineStart = m_list->FirstRowOfLine(m_row);
    const QString startText = m_list->RowText(lineStart);
    const int w = IndentWidth(startText);
    int p = 0;
    if (m_caret->AutoIndent) {
        // On the line's first row the new indentation is not wider than the caret column. With 8
        // blanks and the caret at column 3, p is 3; the 5 blanks behind the caret move down with
        // the text, and the new line is again indented by 3 + 5 = 8. On a wrapped continuation row
        // the full width is used.
        if (w >= 1)
            p = m_row == lineStart ? std::min(w, m_col) : w;
        else if (m_caret->PrevSpaceIndent && m_row == lineStart && startText.isEmpty())
            p = std::max(0, PrevIndentWidth(m_row));
    }
    const int tab = m_caret->TabSpaceCount();
    // With TabIndent the width is made of as many tabs as fit and blanks for the rest: p = 10 with
    // tab = 4 gives two tabs and two blanks.
    const QString indent = m_caret->TabIndent ? QString(p / tab, QLatin1Char('\t')) + QString(p % tab, QLatin1Char(' '))
                                              : QString(p, QLatin1Char(' '));
    if (shift) {
        // Inserted before the logical line's first row with no row replaced, so the line itself is
        // pushed down unchanged and the caret ends after the indentation of the new one.
        replaceRowAndPlace(lineStart, 0, indent + QStringLiteral("\r\n"), lineStart, int(indent.size()));
        return;
    }
    const QString s = m_list->RowText(m_row);
    // Clamped to the row's length, so Enter in the empty space past the text adds no blanks before
    // the line end.
    const int i = std::min(CaretCharIndex(), int(s.size()));
    const int anchor = lineStart;
    // The 2 counts the two characters of the line end that is inserted before the indentation.
    const int offset = CharOffsetBetween(anchor, m_row, 0) + i + int(indent.size()) + 2;
    QString text = s.left(i) + QStringLiteral("\r\n") + indent + s.mid(i);
    m_list->AppendRowEnd(m_row, text);
    replaceRowAndPlace(m_row, 1, text, anchor, offset);
}

// Indentation of the nearest line above that is not empty. It returns 0 if aRow is in the first
// line and -1 if every line above is empty, so the caller clamps the result.
int TEditor::PrevIndentWidth(int aRow) const
{
    const int lineStart = m_list->FirstRowOfLine(aRow);
    if (lineStart == 0)
        return 0;
    for (int r = lineStart - 1; r >= 0; --r) {
        // A row that continues a wrapped one does not show its line's indentation and is passed
        // over; the loop goes on to the first row of that line.
        if (r > 0 && ListRow(r - 1) == raWrapped)
            continue;
        const QString s = ListString(r);
        if (!s.isEmpty())
            return std::max(0, IndentWidth(s));
    }
    return -1;
}

// --- input method --------------------------------------------------------------

void TEditor::inputMethodEvent(QInputMethodEvent *event)
{
    // The composition is shown at the caret until it is committed or cancelled;
    // the committed text is inserted as typed text, in one piece.
    const QString preedit = m_readOnly ? QString() : event->preeditString();
    if (preedit != m_preedit) {
        // Set before the commit is inserted, so the composition is no longer shown when its final
        // text arrives in the row.
        m_preedit = preedit;
        viewport()->update();
    }
    const QString commit = event->commitString();
    if (!commit.isEmpty() && !m_readOnly)
        PutStringToLine(commit);
    event->accept();
}

// Draws the composition over the row at the caret, with the editor's own colours and a line under
// it. The text in the list is not touched, so cancelling needs only a repaint.
void TEditor::paintPreedit(QPainter &p)
{
    const QPoint caret(LeftMargin() + (m_col - m_topCol) * m_fontWidth, TopMargin() + (m_row - m_topRow) * RowHeight());
    const QString shown = ExpandTab(m_preedit);
    const QRect rect(caret.x(), caret.y(), ExpandTabLength(m_preedit) * m_fontWidth, m_fontHeight);
    p.save();
    // The clip keeps a composition near a scrolled edge from being drawn into the left and top
    // margins.
    p.setClipRect(QRect(LeftMargin(), TopMargin(), viewport()->width(), viewport()->height()));
    p.fillRect(rect, qc(m_color, m_color));
    p.setPen(qc(m_fontColor, m_fontColor));
    DrawTextRect(p, rect, rect.x(), rect.y(), shown, false);
    p.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    p.restore();
}

QVariant TEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImCursorRectangle: {
        const QPoint p(LeftMargin() + (m_col - m_topCol) * m_fontWidth, TopMargin() + (m_row - m_topRow) * RowHeight());
        // The position is worked out in viewport coordinates, but the input method asks the
        // control, so it is mapped to the control's own.
        return QRect(viewport()->mapTo(this, p), QSize(m_fontWidth, m_fontHeight));
    }
    case Qt::ImFont:
        return font();
    case Qt::ImEnabled:
        return !m_readOnly;
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// --- mouse ---------------------------------------------------------------------

void TEditor::SetCursorState(TEditorMouseCursorState state)
{
    // With AutoCursor off the cursor is left alone and m_cursorState keeps its old value.
    if (!m_caret->AutoCursor)
        return;
    const TEditorCursors *c = m_caret->Cursors();
    TCursor index = c->DefaultCursor;
    switch (state) {
    case mcLeftMargin: index = c->LeftMarginCursor; break;
    case mcTopMargin: index = c->TopMarginCursor; break;
    case mcInSel: index = c->InSelCursor; break;
    case mcDragging: index = c->DragSelCursor; break;
    case mcDraggingCopy: index = c->DragSelCopyCursor; break;
    case mcClient: break;
    }
    m_cursorState = state;
    viewport()->setCursor(index == crDefault ? QCursor(Qt::ArrowCursor) : ScreenCursor(index));
}

namespace {

// The row a row selection takes for a pointer row: within the list, the row
// past the end counting as the last when that one ends the text.
int rowSelectionRow(const TEditorScreenStrings &list, int aRow)
{
    // The list must not be empty, since GetRows(count - 1) may be asked for; both callers return
    // early in that case. With 5 rows and a pointer at row 9, r is 5, and 4 is returned if row 4
    // ends the text.
    const int count = list.Count();
    const int r = std::min(std::max(0, aRow), count);
    return r == count && list.GetRows(count - 1) == raEof ? count - 1 : r;
}

} // namespace

void TEditor::StartRowSelection(int aRow)
{
    const int count = m_list->Count();
    if (count == 0)
        return;
    const int r = rowSelectionRow(*m_list, aRow);
    // The row that ends the text has no row after it, so it is selected backwards, from its end to
    // column 0. Any other row is selected from its start to the start of the next, line end
    // included.
    const bool eofRow = r < count && m_list->GetRows(r) == raEof;
    CaretBeginUpdate();
    if (eofRow)
        SetRowCol(r, ExpandTabLength(ListString(r)));
    else
        SetRowCol(r, 0);
    InitSelection();
    if (eofRow)
        SetRowCol(r, 0);
    else
        SetRowCol(r + 1, 0);
    StartSelection();
    // Sc serves as a mark here and not as a column: 1 tells ExtendRowSelection that the selection
    // began on the row that ends the text and is anchored at that row's end.
    m_selRow = {r, eofRow ? r : r + 1, eofRow ? 1 : 0, 0};
    SetRowCol(r, 0);
    CaretEndUpdate();
    m_rowSelecting = true;
}

// Stretches a row selection to the pointer's row while the clicked row stays in it. Say row 5 was
// clicked, so Sr is 5 and Er 6. Moving to row 3 restarts the selection at the start of row 6 and
// runs it up to row 3, which covers rows 3 to 5. Moving on to row 7 sets the start back to row 5
// and the end to row 8, which covers 5 to 7.
void TEditor::ExtendRowSelection(int aRow)
{
    if (!m_rowSelecting)
        return;
    const int count = m_list->Count();
    if (count == 0)
        return;
    const int r = rowSelectionRow(*m_list, aRow);
    const int s = m_selRow.Sr;
    int targetRow, targetCol = 0;
    CaretBeginUpdate();
    if (r < s) {
        if (m_selRow.Er > s) {
            // Extending upward after downward: the first clicked row stays selected.
            m_selRow.Sr = s + 1;
            CleanSelection();
            SetRowCol(s + 1, 0);
            InitSelection();
            StartSelection();
        }
        targetRow = r;
    } else {
        // The mirror of the case above: the start was moved down one row for going upward and is
        // taken back. With Sc at 1 the anchor is the end of the last row and was not moved, so it
        // stays.
        if (m_selRow.Er < s && m_selRow.Sc == 0) {
            m_selRow.Sr = s - 1;
            CleanSelection();
            SetRowCol(s - 1, 0);
            InitSelection();
            StartSelection();
        }
        if (r < count && m_list->GetRows(r) == raEof) {
            targetRow = r;
            // A selection anchored at this row's end must run back to column 0 to cover it; one
            // coming from above runs to the end of its text.
            targetCol = m_selRow.Sc == 1 ? 0 : ExpandTabLength(ListString(r));
        } else {
            targetRow = r + 1;
        }
    }
    SetRowCol(targetRow, targetCol);
    // Er records the side on which the selection now lies, and the next move compares it with Sr
    // to notice a change of direction.
    m_selRow.Er = targetRow;
    UpdateSelection();
    CaretEndUpdate();
}

void TEditor::mousePressEvent(QMouseEvent *event)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || m_selDragState != sdNone) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    int row, col;
    if (event->modifiers() & Qt::ShiftModifier) {
        // Done before the caret moves, so that the text between the old caret and the clicked
        // place is selected.
        if (m_selectionState != sstSelected)
            InitSelection();
        PosToRowCol(pos.x(), pos.y(), row, col, true);
        SetRowCol(std::max(0, row), col);
        UpdateSelection();
        m_mouseSelecting = true;
        return;
    }
    m_mouseSelStartPos = pos;
    PosToRowCol(pos.x(), pos.y(), row, col, false);
    // A press inside the selection may be the start of a drag, so the selection is kept for now.
    // Whether it is a drag or just a click is settled by the next move or by the release.
    if (CanSelDrag() && pos.x() >= LeftMargin() && IsSelectedArea(row, col)) {
        SetRowCol(row, col);
        if (m_caret->SelDragMode == dmAutomatic)
            m_selDragState = sdInit;
        else
            m_mouseSelecting = true;
        return;
    }
    PosToRowCol(pos.x(), pos.y(), row, col, true);
    m_mouseSelecting = true;
    if (pos.x() < LeftMargin() && m_caret->RowSelect) {
        StartRowSelection(std::max(0, row));
        return;
    }
    CaretBeginUpdate();
    SetRowCol(std::max(0, row), col);
    InitSelection();
    CaretEndUpdate();
}

void TEditor::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // The pointer must go half a character width before a press counts as a movement: 4 pixels
    // with a font width of 8. This keeps a slightly shaky click from selecting or dragging text.
    const int threshold = m_fontWidth / 2;
    const bool far = std::abs(pos.x() - m_mouseSelStartPos.x()) >= threshold
        || std::abs(pos.y() - m_mouseSelStartPos.y()) >= threshold;
    int row, col;
    if (m_mouseSelecting && (event->buttons() & Qt::LeftButton)) {
        PosToRowCol(pos.x(), pos.y(), row, col, true);
        if (pos.y() < TopMargin())
            row = std::max(0, row - 1);
        row = std::max(0, row);
        if (m_rowSelecting) {
            ExtendRowSelection(row);
            return;
        }
        SetRowCol(row, col);
        // Once something is selected each move updates it, even back near the start; the distance
        // matters only for the first step.
        if (m_selectionState == sstSelected || (m_selectionState == sstInit && far))
            UpdateSelection();
        return;
    }
    if (m_selDragState == sdInit) {
        if (far)
            startSelDrag(event->modifiers() & Qt::ControlModifier);
        return;
    }
    if (m_selDragState == sdDragging) {
        PosToRowCol(pos.x(), pos.y(), row, col, false);
        if (pos.y() < TopMargin())
            row = std::max(0, row - 1);
        // During a drag the caret follows the pointer and marks where the text will be dropped;
        // endSelDrag reads the target from it.
        SetRowCol(std::max(0, row), col);
        return;
    }
    PosToRowCol(pos.x(), pos.y(), row, col, false);
    if (pos.x() < LeftMargin())
        SetCursorState(mcLeftMargin);
    else if (pos.y() < TopMargin())
        SetCursorState(mcTopMargin);
    else if (CanSelDrag() && IsSelectedArea(row, col))
        SetCursorState(mcInSel);
    else
        SetCursorState(mcClient);
}

void TEditor::mouseReleaseEvent(QMouseEvent *event)
{
    QAbstractScrollArea::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Both flags are cleared whatever the press had started, so no selection goes on after the
    // button is up.
    m_mouseSelecting = false;
    m_rowSelecting = false;
    if (m_selDragState == sdDragging)
        endSelDrag(event->position().toPoint(), event->modifiers() & Qt::ControlModifier);
    else if (m_selDragState == sdInit)
        cancelSelDrag(false);
}

void TEditor::startSelDrag(bool copy)
{
    m_selDragState = sdDragging;
    SetCursorState(copy ? mcDraggingCopy : mcDragging);
}

void TEditor::endSelDrag(const QPoint &pos, bool copy)
{
    m_selDragState = sdNone;
    SetCursorState(mcClient);
    // Dropping outside the view or back onto the selection moves nothing and just removes the
    // selection.
    if (!viewport()->rect().contains(pos) || IsSelectedArea(m_row, m_col)) {
        CleanSelection();
        return;
    }
    if (copy)
        CopySelection(m_row, m_col);
    else
        MoveSelection(m_row, m_col);
}

void TEditor::cancelSelDrag(bool escape)
{
    m_selDragState = sdNone;
    if (escape && m_caret->AutoCursor)
        viewport()->setCursor(ScreenCursor(m_caret->Cursors()->DefaultCursor));
    else
        SetCursorState(mcClient);
    CleanSelection();
}

void TEditor::wheelEvent(QWheelEvent *event)
{
    // One notch of a usual wheel is 120 and moves 3 rows. A value of 240 gives 2 steps and a top
    // row 6 rows higher, as turning away from the user is positive.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        SetTopRow(m_topRow - 3 * steps);
    event->accept();
}
