// Undo and redo of a screen-row list: every UpdateRows call records one
// row-block replacement (at DataRow, DeleteCount rows now stand where the text
// InsertStr stood); undo applies it backwards and keeps the opposite for redo.
#pragma once

#include "rowstringlist.h"

#include <deque>
#include <vector>

class TEditorScreenStrings;

// How one row of a recorded block was cut: its length in characters and how
// it ended.
struct TUndoRow
{
    int Length = 0;
    TRowAttribute Attribute = raCrlf;
};

struct TUndoData
{
    int Row = 0;
    int Col = 0;
    int DataRow = -1;
    int DeleteCount = 0;
    TRowAttribute RowAttribute = raInvalid;
    QString InsertStr;
    // The rows InsertStr was cut into. Undo and redo put the rows back
    // exactly so: wrapping the text anew could cut it elsewhere (a block
    // that starts inside a wrapped line, a trailing empty row), and the row
    // numbers of every older record would then point at other text.
    std::vector<TUndoRow> Rows;
};

class TEditorUndoObj
{
public:
    explicit TEditorUndoObj(TEditorScreenStrings *list) : m_list(list) {}
    virtual ~TEditorUndoObj() = default;

    // A new record with the active editor's caret; the caller fills the rest.
    virtual TUndoData &NewUndoItem();
    virtual int NewRedoItem(const TUndoData &source);
    virtual bool CanUndo() const { return !m_undoList.empty(); }
    virtual bool CanRedo() const { return !m_redoList.empty(); }
    virtual void Undo();
    virtual void Redo();
    virtual void Clear();

    int ListMax() const { return m_listMax; }
    // Never below 64.
    void SetListMax(int value) { m_listMax = std::max(64, value); }
    int UndoCount() const { return int(m_undoList.size()); }
    int RedoCount() const { return int(m_redoList.size()); }
    const TUndoData &UndoItem(int i) const { return m_undoList.at(size_t(i)); }

private:
    // Puts Data's text back at its row block; returns the rows put there and
    // gives what stood there before in T, A and Layout.
    int apply(const TUndoData &data, QString &t, TRowAttribute &a, std::vector<TUndoRow> &layout);
    void trim();
    // Takes the last step of `from` back with the active editor's caret held:
    // `record` gets the step that would undo it again; then the caret goes to
    // the step's place and the step leaves the list (it stays on an error).
    template <class Record>
    void replay(std::deque<TUndoData> &from, Record record);

    TEditorScreenStrings *m_list;
    int m_listMax = 64;
    bool m_redoing = false;
    std::deque<TUndoData> m_redoList;
    std::deque<TUndoData> m_undoList;
};
