/*
 * Replays recorded row-block replacements in either direction. Undo and Redo both go through
 * replay, where apply exchanges the recorded block for the rows now in the list and returns what
 * is needed to reverse that, which becomes a record on the opposite list. The newest step of each
 * list is at its back.
 */
#include "editorundo.h"

#include "editorscreenstrings.h"

namespace {

void caretOf(TEditorScreenStrings *list, int &row, int &col)
{
    IEditorScreenClient *c = list->ActiveEditor();
    row = c ? c->ClientRow() : 0;
    col = c ? c->ClientCol() : 0;
}

}  // namespace

TUndoData &TEditorUndoObj::NewUndoItem()
{
    TUndoData u;
    caretOf(m_list, u.Row, u.Col);
    m_undoList.push_back(std::move(u));
    trim();
    // A new edit makes the undone steps unusable. While redoing they must stay, because replay
    // still has to pop the current step from that same list.
    if (!m_redoing)
        m_redoList.clear();
    return m_undoList.back();
}

void TEditorUndoObj::trim()
{
    while (int(m_undoList.size()) > m_listMax)
        m_undoList.pop_front();
}

int TEditorUndoObj::NewRedoItem(const TUndoData &source)
{
    TUndoData r;
    r.DataRow = source.DataRow;
    r.DeleteCount = source.DeleteCount;
    r.RowAttribute = source.RowAttribute;
    r.InsertStr = source.InsertStr;
    r.Rows = source.Rows;
    caretOf(m_list, r.Row, r.Col);
    m_redoList.push_back(std::move(r));
    return int(m_redoList.size()) - 1;
}

void TEditorUndoObj::Clear()
{
    m_undoList.clear();
    m_redoList.clear();
}

// What stands at the block is read before it is changed, since it becomes the inverse. Example: a
// step with DeleteCount 2 and one stored row takes two rows out, puts one in and returns 1, the
// DeleteCount of the inverse.
int TEditorUndoObj::apply(const TUndoData &data, QString &t, TRowAttribute &a, std::vector<TUndoRow> &layout)
{
    int d = 0;
    t.clear();
    a = raInvalid;
    layout.clear();
    if (data.DeleteCount > 0) {
        m_list->GetRowsText(data.DataRow, data.DeleteCount, t, d, a);
        layout = m_list->RowLayout(data.DataRow, data.DeleteCount);
    }
    int inserted = 0;
    // raInvalid means there is no text to put back, so the rows are only removed. Their marks move
    // to the row that now stands at DataRow, or to the last row when the block was at the end.
    if (data.RowAttribute == raInvalid) {
        const TRowMarks marks = m_list->DeleteRows(data.DataRow, d);
        if (m_list->Count() == 0)
            m_list->ExcludeRowMarks(marks);
        else if (marks) {
            const int r = std::min(data.DataRow, m_list->Count() - 1);
            m_list->SetRowMarks(r, m_list->GetRowMarks(r) | marks);
        }
    } else {
        TEditorStringList rows;
        if (!data.Rows.empty()) {
            TStringsUpdate bracket(rows);
            qsizetype at = 0;
            for (const TUndoRow &row : data.Rows) {
                const int i = rows.Add(data.InsertStr.mid(at, row.Length));
                rows.SetRows(i, row.Attribute);
                // Length leaves out the line break, which InsertStr holds as two characters. With
                // a wrapped row of 3 and a raCrlf row of 2, the rows start at 0 and 3 and the next
                // one at 7.
                at += row.Length + (row.Attribute == raCrlf ? 2 : 0);
            }
        } else {
            m_list->StrToWrapList(data.InsertStr, rows);
            if (data.RowAttribute == raWrapped && rows.Count() > 1 && rows.RowText(rows.Count() - 1).isEmpty())
                rows.Delete(rows.Count() - 1);
        }
        rows.SetRows(rows.Count() - 1, data.RowAttribute);
        inserted = rows.Count();
        m_list->UpdateList(data.DataRow, d, rows);
    }
    // Removing the last rows can leave DataRow past the end; an empty list gives -1 and is not
    // scanned.
    const int scanFrom = std::min(data.DataRow, m_list->Count() - 1);
    const int invalid = scanFrom >= 0 ? m_list->ScanRows(scanFrom, true) : 0;
    m_list->SetDrawInfo(data.DataRow, d, inserted, invalid);
    return inserted;
}

template <class Record>
void TEditorUndoObj::replay(std::deque<TUndoData> &from, Record record)
{
    if (from.empty())
        return;
    IEditorScreenClient *active = m_list->ActiveEditor();
    if (active)
        active->CaretBeginUpdate();
    const TUndoData step = from.back();
    try {
        // The bracket closes with the try block, so the list's update has ended before the caret
        // is placed.
        TStringsUpdate bracket(*m_list);
        TUndoData inverse = step;
        inverse.DeleteCount = apply(step, inverse.InsertStr, inverse.RowAttribute, inverse.Rows);
        record(inverse);
    } catch (...) {
        if (active)
            active->CaretEndUpdate();
        throw;
    }
    if (active) {
        active->SetClientRow(step.Row);
        active->SetClientCol(step.Col);
        active->CaretEndUpdate();
    }
    from.pop_back();
}

void TEditorUndoObj::Undo()
{
    replay(m_undoList, [this](const TUndoData &inverse) { NewRedoItem(inverse); });
}

void TEditorUndoObj::Redo()
{
    replay(m_redoList, [this](const TUndoData &inverse) {
        // Keeps NewUndoItem from clearing the redo list; reset on both ways out.
        m_redoing = true;
        try {
            TUndoData &u = NewUndoItem();
            u.DataRow = inverse.DataRow;
            u.DeleteCount = inverse.DeleteCount;
            u.RowAttribute = inverse.RowAttribute;
            u.InsertStr = inverse.InsertStr;
            u.Rows = inverse.Rows;
        } catch (...) {
            m_redoing = false;
            throw;
        }
        m_redoing = false;
    });
}
