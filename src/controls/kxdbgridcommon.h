// What the record grid and the transposed grid do alike, whichever way their
// records run: the auto-commit scope of a key or mouse press, the modifier
// keys of the event being handled, the items following the field map, the
// edit permission and edit text of a field, the record moves with their
// Shift selection, the delete question and the clipboard copy.
// Only the two grids include this header.
#pragma once

#include "controls/kxdbgrid.h"

namespace kxgrid {

// Sets the connection's auto-commit flag (TkxDBGridV::UpdateToCommit) for the
// length of one key or mouse handler, and off again on every way out.
class AutoCommitScope
{
public:
    explicit AutoCommitScope(TkxDataSet *ds);
    ~AutoCommitScope();
    AutoCommitScope(const AutoCommitScope &) = delete;
    AutoCommitScope &operator=(const AutoCommitScope &) = delete;

private:
    TkxConnection *m_conn;
    QPointer<TkxDataSet> m_ds;
};

// Keeps the data set's controls disabled for a scope.
class ControlsOff
{
public:
    explicit ControlsOff(TkxDataSet *ds);
    ~ControlsOff();
    ControlsOff(const ControlsOff &) = delete;
    ControlsOff &operator=(const ControlsOff &) = delete;

private:
    TkxDataSet *m_ds;
};

class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
};

// The modifier keys of the input event being handled, for the code it runs;
// outside one, the keys held now.
class EventModifiers
{
public:
    explicit EventModifiers(Qt::KeyboardModifiers m);
    ~EventModifiers();
    EventModifiers(const EventModifiers &) = delete;
    EventModifiers &operator=(const EventModifiers &) = delete;

private:
    Qt::KeyboardModifiers m_old;
};
bool ShiftHeld();
bool CtrlHeld();

// Layout: drops automatic items that stored ones follow, rebuilds the field
// map (customised items: a sparse map by their names; otherwise the visible
// fields) and makes the items follow it. An empty map without items gets one
// blank item.
void FollowFieldMap(TGridItems &items, TGridDataLink &link);

// Edit permission for an item's field: false for a read-only grid, link,
// item or field and for the binary and structured types without a text
// handler; otherwise the data set is put into edit state (true when editing).
bool CanEditModify(bool gridReadOnly, TGridDataLink &link, TGridItem *item);
// The text the editor shows for a field (empty without one). A BLOB gives
// its first 100 characters as UTF-16LE bytes in upper-case hexadecimal;
// with `nullEmpty` a null value gives an empty text whatever the type.
QString EditTextOf(TkxField *field, const TGridDataLink &link, bool nullEmpty);
int EditLimitOf(TkxField *field);
// Sets an editor up for the item's cell: font, alignment, limit, text and
// the edit style of the item's button style and pick list.
void SetUpEditor(TDBGridInplaceEdit *editor, TGridItem *item, const QFont &gridFont, int limit, const QString &text);

// The glyph of a record's indicator cell.
TIndicatorGlyph IndicatorGlyphOf(const TGridDataLink &link, const TBookmarkList &selected, int record);
// The glyph turned a quarter for the transposed grid (11 wide, 6 high).
QPixmap TransposedIndicatorPixmap(TIndicatorGlyph glyph);

// Record moves of the arrow keys, with the Shift selection of a record
// range (the anchor record and whether one is running).
struct RecordMover
{
    TGridDataLink &link;
    TBookmarkList &selected;
    bool multiSelect;
    bool canInsert;
    bool &selecting;
    TkxBookmark &anchor;

    // Back one record; an untouched appended record at the end is cancelled.
    void Prior(bool shift);
    // On one record; at the end a new record is appended when allowed.
    void Next(bool shift);
    // The Shift selection as a move in `direction` (-1, 1) leaves the
    // current record: the first step sets the anchor, a step back towards
    // the anchor drops the record it leaves.
    void StepSelection(int direction);
};

bool CanInsert(const TGridDataLink &link, bool gridReadOnly, const TDBGridOptions &options);
void MoveBy(TkxDataSet *ds, int distance);

// Ctrl+Delete: whether the selected records (or the current one) go, after
// the question when `confirm` is set (the hook answers it when given).
bool ConfirmDeleteRecords(TGridDataLink &link, const TBookmarkList &selected, bool gridReadOnly, bool confirm,
                          const std::function<bool(const QString &)> &confirmHook);

// The clipboard text of the selected records (fields whose position lies
// between lo and hi, or all with `whole`), or of the current field.
QString SelectionText(TGridDataLink &link, TBookmarkList &selected, TkxField *current, int lo, int hi, bool whole);

} // namespace kxgrid
