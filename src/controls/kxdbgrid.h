// The record grid: one record of a data set per row, one field per column,
// over a table model that holds only the rows in view (the records from the
// top record down, as many as fit). The vertical scroll bar follows the data
// set's record number, not the model. The indicator column is the vertical
// header. Its selection is a set of selected records, a range of columns and
// a whole-record mode; its cell editor is always shown.
#pragma once

#include "controls/kxgridcolumns.h"
#include "controls/kxgriddatalink.h"

#include <QAbstractTableModel>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPoint>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

class TkxCustomDBGrid;
class TkxDBGridV;

enum TDBGridOption {
    dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
    dgTabs, dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgMultiSelect
};

class TDBGridOptions
{
public:
    TDBGridOptions() = default;
    TDBGridOptions(std::initializer_list<TDBGridOption> o)
    {
        for (TDBGridOption v : o)
            include(v);
    }
    bool contains(TDBGridOption v) const { return m_bits & (1u << unsigned(v)); }
    void include(TDBGridOption v) { m_bits |= 1u << unsigned(v); }
    void exclude(TDBGridOption v) { m_bits &= ~(1u << unsigned(v)); }
    unsigned bits() const { return m_bits; }
    bool operator==(const TDBGridOptions &o) const { return m_bits == o.m_bits; }

private:
    unsigned m_bits = 0;
};

// Indicator glyphs, in image-list order.
enum TIndicatorGlyph { igArrow, igEdit, igInsert, igMultiDot, igMultiArrow, igNone = -1 };

// The records in view of a data grid: in the record grid one per row with
// the items (columns) across, in the transposed grid one per column with the
// items (field rows) down. The items' titles are the header along them.
class TkxDBGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    TkxDBGridModel(TkxCustomDBGrid *grid, bool recordsAsColumns);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The items or the records in view changed.
    void Sync(int items, int records, bool itemsChanged);
    bool RecordsAsColumns() const { return m_recordsAsColumns; }
    // The cell of an item position and a record position in view.
    QModelIndex Cell(int item, int record) const
    {
        return m_recordsAsColumns ? index(item, record) : index(record, item);
    }

private:
    TkxCustomDBGrid *m_grid;
    bool m_recordsAsColumns;
    int m_items = 0;
    int m_records = 0;
};

class TDBGridInplaceEdit;
class TkxDBGridDelegate;

// Keeps a data set's controls off while a read of many rowsets runs (its
// holders refreshed once, when the last copy goes; the data set may go first).
std::shared_ptr<void> ControlsOffWhileReading(TkxDataSet *ds);

// Tells the records a read holds at most once an interval: a count that
// arrives sooner is told when the interval is over, so a read that pauses
// after a burst of rows (a statement still working on the server) shows what
// it holds rather than the count before the burst. Stop() before the read's
// end is told; nothing is told after it, nor once `context` has gone.
class TReadProgressTeller
{
public:
    TReadProgressTeller(QObject *context, std::function<void(int records)> tell, int intervalMs);
    void Arrived(int records);
    void Stop();

private:
    void tellLatest();

    std::function<void(int records)> m_tell;
    int m_interval;
    int m_latest = 0;
    QElapsedTimer m_told;
    QTimer m_later;
};

// What the record grid and the transposed grid share, whichever way their
// records run: the data link and the selected records, options and
// appearance, the layout locks, the always-shown cell editor and its edit
// text, the link's notifications, the record moves and the keys both
// answer alike, and the clipboard commands. The grids add the orientation:
// their item collection, model, indicator, layout, key table and mouse.
class TkxCustomDBGrid : public QTableView, public IKxDBGridHost
{
    Q_OBJECT
public:
    explicit TkxCustomDBGrid(QWidget *parent = nullptr);
    ~TkxCustomDBGrid() override;

    // Data.
    TkxDataSource *DataSource() const { return m_link.DataSource(); }
    void setDataSource(TkxDataSource *source);
    TkxDataSet *DataSet() const { return m_link.DataSet(); }
    TGridDataLink *DataLink() const override { return const_cast<TGridDataLink *>(&m_link); }
    int FieldCount() const { return m_link.FieldCount(); }
    TkxField *Fields(int index) const { return m_link.Fields(index); }
    TkxField *GetFields(int index) const { return m_link.Fields(index); }
    bool ValidFieldIndex(int index) const { return m_link.Fields(index) != nullptr; }

    // Options and appearance.
    TDBGridOptions Options() const { return m_options; }
    void setOptions(TDBGridOptions value);
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool value);
    QFont TitleFont() const { return m_titleFont; }
    void setTitleFont(const QFont &value);
    QColor Color() const { return m_color; }
    void setColor(const QColor &value);
    QColor FixedColor() const { return m_fixedColor; }
    void setFixedColor(const QColor &value);
    bool DefaultDrawing() const { return m_defaultDrawing; }
    void setDefaultDrawing(bool value) { m_defaultDrawing = value; }
    // Input method of the grid: a column (row) with its own mode and name
    // sets them while it is current; others bring back the values the grid
    // had when it was first shown.
    TImeMode ImeMode() const { return m_imeMode; }
    void setImeMode(TImeMode value);
    QString ImeName() const { return m_imeName; }
    void setImeName(const QString &value) { m_imeName = value; }
    int IndicatorOffset() const { return m_indicatorOffset; }
    int TitleOffset() const { return m_titleOffset; }
    int DefaultRowHeight() const { return m_rowHeight; }

    // Selection.
    TBookmarkList &SelectedRows() { return m_selectedRows; }
    // Grid column and grid row of the last mouse press; -1, -1 outside the cells.
    QPoint SelectedCell() const { return m_selectedCell; }
    // The field of the current cell (none without a current column or row).
    TkxField *SelectedField() const;
    // The current item: data column of the record grid, field row of the
    // transposed one (0 = the first; -1 without any); setting it moves there.
    int SelectedIndex() const { return lastItemPosition() < 0 ? -1 : currentItemPosition(); }
    void setSelectedIndex(int value) { moveToItem(value, 0); }
    // Glyph drawn in the indicator of a record position in view (model row
    // or column).
    TIndicatorGlyph IndicatorGlyph(int recordPosition) const;
    // Mouse press on the indicator (from its header).
    void IndicatorPressed(QMouseEvent *event);

    // Editing.
    bool EditorMode() const { return m_editorShown; }
    void setEditorMode(bool value);
    TDBGridInplaceEdit *InplaceEditor() const { return m_editor; }
    // The grid allows the current cell to be changed; puts the data set into
    // edit state and marks the link modified.
    bool CanEditModify();
    QString EditText() const { return m_editText; }
    void SetEditText(const QString &text) { m_editText = text; }
    // The text an editor shows for the current cell.
    QString GetEditText() const;
    int GetEditLimit() const;
    // The copy of the selected records (or of the current cell) as text: the
    // record grid's text, one line per record, in either grid.
    QString SelectionText();
    // Copies to the clipboard.
    void CopyToClipboard();
    // Inserts one record per line of the text; true when the text is for
    // records. The records are posted one after the other without a local
    // wait (EditRunning()); the last one stays empty in insert state.
    bool PasteRecords(const QString &text);
    // Records can be added: the grid and its data set allow changes. Unlike
    // CanEditModify this needs no current cell (a result without records).
    bool CanInsertRecords() const { return !m_readOnly && m_link.Active() && !m_link.ReadOnly(); }
    // A post, paste or delete of the grid runs without a local wait: the
    // grid shows its busy cursor and refuses input to its data set, but
    // Escape, which cancels the statement in hand and so ends the run (a
    // post cancelled or failed leaves its record edited; the records
    // written before stay). The input that made a post (a move off the
    // edited record) runs again once the record is in.
    bool EditRunning() const { return m_editRun != nullptr; }
    // The edit button of the current cell: OnEditButtonClick, or the popup
    // editor, which results of the data-access layer never need (they have no
    // nested data sets), so it opens nothing.
    void EditButtonClick();
    // A key the editor hands to the grid.
    void EditorKeyPress(QKeyEvent *event) { keyPressEvent(event); }
    // The move to the last record reads the rest of the result first: true
    // while it does (Escape in the grid stops it at the records read).
    bool ReadingToEnd() const { return m_readingToEnd; }
    // A move past the records held reads the records it needs first without
    // a local wait: true while it does. Meanwhile the grid shows its busy
    // cursor and refuses input to its data set, but Escape, which stops the
    // read at the records read and leaves the move undone; once the records
    // are in, the move is made.
    bool ReadingForMove() const { return m_readingForMove; }
    // Reads the rest of a streaming result without a local wait, with the
    // busy cursor on the grid and Escape in it stopping the read at the
    // records read; `then` runs from the event loop once the read has ended,
    // with its failure (a cancel too), unless the grid has gone. False, and
    // nothing done, while a read of the grid's is under way.
    bool ReadToEnd(std::function<void(std::exception_ptr)> then);
    // Told the records held while such a read runs (a few times a second,
    // for a progress line), and -1 once it has ended.
    std::function<void(int records)> OnReadProgress;

    // The auto-commit value that key and mouse handling give the connection
    // (the option that posts commit at once); off again afterwards.
    static std::function<bool()> &UpdateToCommit();

    // Layout.
    void LayoutChanged();
    void BeginLayout() override;
    void EndLayout() override;
    void BeginUpdate() { ++m_updateLock; }
    void EndUpdate();
    // A deferred layout is owed: posted when fields went and the grid could
    // not lay out at once, it runs when the event arrives and the grid can
    // take its layout lock (the event is posted again at the lock's release).
    bool DeferredLayoutPending() const { return m_deferredLayoutPending; }
    // The type of the event that carries a deferred layout.
    static QEvent::Type DeferredLayoutEvent();
    // A grid hidden on purpose (setVisible(false)) lays out its items only:
    // its view (model, headers, cell editor) is laid out or refreshed when it
    // is shown again. True while such work is owed.
    bool ViewOwed() const { return m_layoutOwed || m_refreshOwed; }
    void setVisible(bool visible) override;

    // Events.
    std::function<void()> OnEditButtonClick;
    std::function<void(QKeyEvent *)> OnKeyDown;
    // Called from OnKeyDown: the grid does nothing further with the key.
    void ConsumeKey() { m_keyConsumed = true; }
    // Runs OnKeyDown; true when the handler consumed the key.
    bool RunKeyDown(QKeyEvent *event);
    std::function<void()> OnDblClick;
    // Asks before deleting records (OK gives true).
    std::function<bool(const QString &)> ConfirmDelete;

    // Drawing hook of the grid with automatic items: runs after the cell's
    // default drawing and before the item drawing hook (state: highlighted).
    std::function<void(QPainter *, const QRect &, TkxField *, bool highlighted)> OnDrawDataCell;
    // Whether the drawing hooks paint a cell whole (its background and its
    // text) for a record (0-based) and item: the grid then does not write
    // the default text that they would paint over.
    std::function<bool(int record, TGridItem *item)> CoversCell;
    // The record (0-based) whose cell the drawing hooks are drawing, -1 outside drawing.
    int DrawingRecord() const { return m_drawingRecord; }
    // Writes a field's display text of the record being drawn (the current
    // record outside drawing) with the field's alignment and the margins.
    void DefaultDrawDataCell(QPainter *painter, const QRect &rect, TkxField *field, bool highlighted) const;
    // The same for a column (row) of the grid: its field's display text with
    // the item's font and alignment.
    void DefaultDrawItemCell(QPainter *painter, const QRect &rect, TGridItem *item, bool highlighted) const;

    // Interval of the timed scroll while the pointer is held beyond the cells.
    static constexpr int TimedScrollInterval = 60;
    // How often a read to the end tells its progress (milliseconds).
    static constexpr int ReadProgressInterval = 200;

    // Writes a cell's text as the grids do (item font and alignment, margins).
    void DrawCellText(QPainter *painter, const QRect &rect, TGridItem *item, bool highlighted, const QString &text) const;

    // IKxDBGridHost
    QFont GridFont() const override { return font(); }
    QFont GridTitleFont() const override { return m_titleFont; }
    QColor GridColor() const override { return m_color; }
    QColor GridFixedColor() const override { return m_fixedColor; }
    bool GridReadOnly() const override { return m_readOnly; }
    TImeMode GridImeMode() const override { return m_imeMode; }
    QString GridImeName() const override { return m_imeName; }
    bool ShowsTitles() const override { return m_options.contains(dgTitles); }
    bool LayingOutFromDataSet() const override { return m_layoutFromDataSet; }
    void ItemsChanged() override;
    void LinkActiveChanged(bool active) override;
    void DataSetChanged() override;
    void EditingChanged() override;
    void RecordChanged(TkxField *field) override;
    void LayoutChangedByDataSet() override;
    void UpdateData() override;
    void FieldsFreed(bool layoutFollows) override;
    void InvalidateCurrentRecord() override;
    void InvalidateGrid() override;

protected:
    friend class TkxDBGridDelegate;
    friend class TkxDBGridModel;
    friend class TDBGridInplaceEdit;

    // Qt focuses a cell editor it finds open at a cell that becomes current;
    // the grid moves the keyboard into its editor only while it has it.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;

    // The orientation.
    virtual TGridItems &items() = 0;
    // The item of the current cell, and of a model cell (none outside).
    TGridItem *currentItem() const { return itemAt(m_currentItem); }
    // The item shown at a position (visible column, field row); none outside.
    virtual TGridItem *itemAt(int position) const = 0;
    TGridItem *cellItem(const QModelIndex &index) const;
    // The data set record shown at a record position in view (-1 when none).
    int recordAt(int position) const;
    int recordOfCell(const QModelIndex &index) const;
    // The transposed grid: records run across, items down.
    bool recordsAsColumns() const { return static_cast<const TkxDBGridModel *>(model())->RecordsAsColumns(); }
    bool cellHighlighted(const QModelIndex &index) const;
    // Whether the viewport's own background, painted before the cells,
    // already shows `color` under a cell (its fill then paints nothing new).
    bool viewportFilledWith(const QColor &color, const QStyleOptionViewItem &option) const;
    // The model cell holds the current record's current field.
    bool isCurrentCell(const QModelIndex &index) const;
    // Runs the grid's drawing event for a cell after its default drawing.
    virtual void drawCellEvent(QPainter *painter, const QRect &rect, const QModelIndex &index, TGridItem *item,
                               bool highlighted) const = 0;
    QHeaderView *indicatorHeader() const { return m_indicator; }
    virtual void doLayout() = 0;
    // Sets the view up in the grid's constructor: model, delegate, the
    // indicator and the titles as the headers along the records and the
    // items, and the scroll bar that follows the record number.
    void setUpView(bool recordsAsColumns, QHeaderView *indicator, QHeaderView *titles);
    // The items' part of a layout: they follow the field map, the offsets
    // the options.
    void layOutItems();
    // Records in view, scroll bar and current cell follow the data set.
    void refresh();
    // The key table; the transposed grid's arrow keys are the record grid's
    // turned a quarter.
    void keyDown(QKeyEvent *event);
    // The current data column (row), the last one, whether one is a tab
    // stop or shows at all.
    int currentItemPosition() const { return m_currentItem; }
    virtual int lastItemPosition() const = 0;
    virtual bool isTabStop(int position) const = 0;
    virtual bool itemShows(int position) const = 0;
    // Moves the current cell to an item (MoveToColumn / MoveToRow), skipping
    // items that do not show in `direction`, and updates the item range,
    // whole-record mode and the record selection.
    void moveToItem(int position, int direction);
    // Makes an item current (item exit and enter around it); false when the
    // exit handler moved elsewhere.
    bool setCurrentItem(int position);
    // The grid's events of leaving and entering an item, and of a click on one.
    virtual void itemExit() = 0;
    virtual void itemEnter() = 0;
    virtual void cellClicked(TGridItem *item) = 0;
    // The whole-record mode the grid shares with the grids of its kind.
    virtual bool &wholeRecordFlag() const = 0;
    // Records that fit in the view, records shown (setting them syncs the
    // model), and the scroll bar that follows the record number.
    virtual int visibleRecordCount() const = 0;
    int recordsShown() const { return m_recordsShown; }
    void setRecordsShown(int records);
    // The current cell follows the active record and the current item.
    void syncCurrentCell();
    // The item the current cell settles on when the current one is at
    // `position` (the transposed grid passes over hidden rows).
    virtual int shownItemNear(int position) const { return position; }
    // Makes a model cell current (the editor closes when it moves) and shows
    // or refreshes the editor there.
    void showCurrentCell(const QModelIndex &index);
    // The key of an event, Left and Right exchanged right to left.
    int logicalKey(const QKeyEvent *event) const;
    virtual QScrollBar *recordScrollBar() const = 0;
    // The options changed: the header's sizing follows dgColumnResize.
    virtual void optionsChanged() = 0;
    // A press on a cell or (onIndicator) on the indicator of a record
    // position in view; itemPosition is the current item's on the indicator.
    void press(QMouseEvent *event, int recordPosition, int itemPosition, bool onIndicator);
    // A right press here keeps a record selection for the popup menu.
    virtual bool rightPressKeepsSelection(const QMouseEvent *event, bool onIndicator) const = 0;
    // One step of the timed scroll: the pointer is before or after the
    // record cells (-1 / 1, 0 when not) and before or after the item cells.
    void timedScroll(int recordDirection, int itemDirection);
    // The pointer position's directions beyond the cells: {record, item}.
    QPoint scrollDirections(const QPoint &viewportPos) const;
    // Whether a cell of a record and an item position is painted in the
    // highlight colours: a selected record, or the current cell (the current
    // record with dgRowSelect) while the grid shows its selection; and the
    // item within the range from rangeStart to rangeEnd or whole-record mode.
    bool highlightsCell(int record, int itemPosition, int rangeStart, int rangeEnd, bool wholeRecordMode) const;
    // A field's display text in the record being drawn (the current record
    // outside drawing); none without a field, an active link or a record.
    std::optional<QString> drawnText(TkxField *field) const;
    // The record selection of a press with dgMultiSelect: Ctrl toggles the
    // current record, Shift selects from oldRecord to it (the item range
    // then ends at the current item), a plain press selects only a pressed
    // indicator's record; but for Ctrl, whole-record mode follows onIndicator.
    void pressSelection(Qt::KeyboardModifiers mods, int oldRecord, bool onIndicator, int &rangeEnd,
                        bool &wholeRecordMode);

    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    // Entering a column (row): the grid's input method from the item.
    void setUpItemIme();
    // The timed scroll runs while the left button is held after a press on a cell.
    void startTimedScroll(const QPoint &viewportPos);
    void stopTimedScroll();
    bool timedScrolling() const { return m_scrollTimer.isActive(); }
    void showEditor();
    void hideEditor();
    void refreshEditor();
    // At most one deferred layout is pending; a layout that runs drops it.
    void postDeferredLayout();
    void dropDeferredLayout();
    // The grid was hidden with setVisible(false) and is not shown since.
    bool hiddenOnPurpose() const;
    // Called by the layout after its items part (by the refresh at its
    // start): true when the grid is hidden on purpose and the rest is owed
    // until it is shown (the layout then closes the editor and empties the
    // view).
    bool holdLayout();
    bool holdRefresh();
    // Lays out (or refreshes) what was owed while the grid was hidden.
    void settleOwedView();
    // Empties the model: no items, no records in view.
    virtual void clearView() = 0;
    // Clearing the record selection (with dgMultiSelect only).
    void clearSelection();
    bool canInsert() const;
    void moveBy(int distance);
    void priorRecord(bool shift);
    void nextRecord(bool shift);
    // Ctrl+Delete (`byKey`) and the cell editor's clear: the selected
    // records (by key, the current one when none is selected) are deleted
    // once the user agrees, from the last to the first, one after the other
    // without a local wait (EditRunning()).
    void deleteRecords(bool byKey);
    // Makes the last record current (Ctrl+End, the scroll bar's end); the
    // rest of a streaming result is read first without a local wait.
    void moveToLastRecord();
    // The keys both grids answer alike (Ctrl+Delete, Insert, Tab, Escape,
    // F2, copy, typing); false for any other key.
    bool sharedKey(QKeyEvent *event, int key);
    // Next (previous) tab stop, wrapping to the next (previous) record.
    void tabMove(bool backwards);
    // Brings the first record in view in line with the current record and
    // gives the number of records in view (one blank without a data set).
    int placeRecordsInView();
    // Asks for the records the view lacks without a local wait.
    void requestRecordsInView();
    void updateScrollBar();
    void scrollAction(int action);
    // Selects every record from one record to another, both included,
    // visiting them in the direction of the move.
    void selectRecordRange(int from, int to);

    // Writes without a local wait (kxdbgridpost.cpp).
    struct EditRun;
    std::shared_ptr<EditRun> m_editRun;
    // Input while the data set's post or delete, or a move's read, runs:
    // refused (true), and Escape cancels the grid's own.
    bool heldForEdit(const QKeyEvent *key = nullptr);
    // Runs an input's work with the data set's posts and the reads of its
    // moves going without a local wait: a post or read the work asks for is
    // sent instead, the work is left, and `again` (the work over a copy of
    // its event) runs once the post or the records are in.
    void runInput(const std::function<void()> &work, std::function<void()> again);
    bool postThen(std::function<void()> again);
    bool readThen(int count, std::function<void()> again);
    void beginEditRun(bool controlsOff, bool autoCommit);
    void endEditRun(std::exception_ptr error);
    // Runs a step of the run; its failure ends the run.
    void editStep(const std::function<void()> &step);
    // Posts the pending edit of the run's data set without a local wait,
    // then runs `next`; the run ends when Escape stopped it.
    void afterPendingPost(std::function<void()> next);
    void pasteRecord(std::shared_ptr<const std::vector<QStringList>> lines, int line);
    void deleteSelected(bool askedByKey);
    void deleteNextSelected();

    TGridDataLink m_link;
    TBookmarkList m_selectedRows;
    TDBGridInplaceEdit *m_editor = nullptr;
    TkxDBGridModel *m_model = nullptr;
    TkxDBGridDelegate *m_delegate = nullptr;
    QHeaderView *m_indicator = nullptr;
    // The current item, the item range of the selection (either order) and
    // the records in view.
    int m_currentItem = 0;
    int m_rangeStart = 0;
    int m_rangeEnd = 0;
    int m_recordsShown = 0;
    bool m_inItemExit = false;

    TDBGridOptions m_options;
    bool m_readOnly = false;
    QFont m_titleFont;
    QColor m_color;
    QColor m_fixedColor;
    bool m_defaultDrawing = true;
    bool m_keyConsumed = false;
    int m_indicatorOffset = 1;
    int m_titleOffset = 1;
    int m_rowHeight = 18;
    int m_updateLock = 0;
    int m_layoutLock = 0;
    quint64 m_layoutsRun = 0; // layouts ended (EndLayout), for setDataSource
    bool m_layoutFromDataSet = false;
    bool m_deferredLayoutPending = false;
    bool m_deferredLayoutPosted = false;
    bool m_layoutOwed = false;
    bool m_refreshOwed = false;
    bool m_inLayout = false;
    bool m_settingScroll = false;
    bool m_editorShown = false;
    bool m_tabMoving = false;
    // A null value gives an empty edit text whatever the field's type.
    bool m_nullEditTextEmpty = false;

    bool m_selecting = false;
    TkxBookmark m_anchor;
    QPoint m_selectedCell{-1, -1};
    QString m_editText;
    // The first record in view (top row or left column).
    int m_firstRecord = 0;
    mutable int m_drawingRecord = -1;

    TImeMode m_imeMode = imDontCare;
    QString m_imeName;
    bool m_imeRemembered = false;
    TImeMode m_createdImeMode = imDontCare;
    QString m_createdImeName;

    // The focus comes back from the grid's own editor.
    bool m_focusFromEditor = false;
    bool m_readingToEnd = false;
    bool m_readingForMove = false;
    bool m_requestingRecords = false; // the records in view are asked for
    QBasicTimer m_scrollTimer;
    QPoint m_scrollPos;
};

// The cell editor of both data grids.
class TDBGridInplaceEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TDBGridInplaceEdit(TkxCustomDBGrid *grid, QWidget *parent);
    TkxCustomDBGrid *Grid() const { return m_grid; }
    // The clipboard commands of the program's Edit menu and the grid's menu.
    void Copy();
    void Paste();
    void Clear();

    enum EditStyle { esSimple, esEllipsis, esPickList };
    EditStyle Style() const { return m_style; }
    // Takes the current column's edit style (button and pick list).
    void SetStyle(EditStyle style, const QStringList &items, int dropDownRows);
    // Opens the pick list (or runs the edit button for an ellipsis).
    void DropDown();
    // Accepts a pick-list item: it becomes the field's text when the grid
    // allows the change.
    void CloseUp(const QString &item);
    QToolButton *Button() const { return m_button; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Runs a change of the cell or of the selected records unless the grid is
    // held for an edit or refuses changes; an error is shown.
    void runChange(const std::function<void()> &change);
    // With records selected in the grid, a command acts on them: runs `work`
    // (errors shown) and says so; else the command is the editor's own.
    bool onSelectedRecords(const std::function<void()> &work);

    TkxCustomDBGrid *m_grid;
    EditStyle m_style = esSimple;
    QStringList m_items;
    int m_dropDownRows = 7;
    QToolButton *m_button = nullptr;
    QListWidget *m_list = nullptr;
};

// Draws the cells of both data grids and makes their editor.
class TkxDBGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TkxDBGridDelegate(TkxCustomDBGrid *grid);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    TkxCustomDBGrid *m_grid;
};

// The field titles (the record grid's column header, the transposed grid's
// title column): the section is drawn by the style, the title with the
// cells' small margins, so that a title fits whenever the section is as high
// as its font's line spacing (the style's own label margins would clip the
// descenders, an underscore first).
class TkxGridTitleHeader : public QHeaderView
{
    Q_OBJECT
public:
    TkxGridTitleHeader(Qt::Orientation orientation, QWidget *parent);
    // The rectangle the title of a section at rect is drawn in.
    static QRect TitleRect(const QRect &rect);
    // The grids fix the header's height (width) when they lay out: its
    // titles need not be measured for it.
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

// The indicator column.
class TkxDBGridIndicator : public QHeaderView
{
    Q_OBJECT
public:
    explicit TkxDBGridIndicator(TkxDBGridV *grid);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TkxDBGridV *m_grid;
};

// What the two grids declare alike over the type of their items (columns,
// field rows): the click events, and whole-record mode, which the grids of
// one kind share.
template <class Item>
class TkxDBGridOf : public TkxCustomDBGrid
{
public:
    using TkxCustomDBGrid::TkxCustomDBGrid;

    static bool WholeRecordMode() { return s_wholeRecordMode; }
    static void setWholeRecordMode(bool value) { s_wholeRecordMode = value; }
    // The item of the current cell (none without one).
    Item *SelectedItem() const { return static_cast<Item *>(currentItem()); }

    std::function<void(Item *)> OnCellClick;
    std::function<void(Item *)> OnTitleClick;

protected:
    void cellClicked(TGridItem *item) override
    {
        if (OnCellClick)
            OnCellClick(static_cast<Item *>(item));
    }
    bool &wholeRecordFlag() const override { return s_wholeRecordMode; }

private:
    static inline bool s_wholeRecordMode = false;
};

class TkxDBGridV : public TkxDBGridOf<TColumn>
{
    Q_OBJECT
public:
    explicit TkxDBGridV(QWidget *parent = nullptr);
    ~TkxDBGridV() override;

    TDBGridColumns &Columns() { return m_columns; }
    const TDBGridColumns &Columns() const { return m_columns; }
    void setColumns(const TDBGridColumns &value) { m_columns.Assign(value); }

    // Selection.
    int ColStart() const { return m_rangeStart; }
    void setColStart(int value) { m_rangeStart = value; viewport()->update(); }
    int ColEnd() const { return m_rangeEnd; }
    void setColEnd(int value) { m_rangeEnd = value; viewport()->update(); }
    TColumn *SelectedColumn() const { return SelectedItem(); }
    // Moves the current cell to a data column, skipping hidden columns in
    // `direction`, and updates the column range and the record selection.
    void MoveToColumn(int dataColumn, int direction) { moveToItem(dataColumn, direction); }
    int TopRecord() const { return m_firstRecord; }
    int VisibleRowCount() const;
    // Rectangle of a data cell in viewport coordinates (data column, record).
    QRect GetCellRect(int dataColumn, int record) const;

    // Events.
    std::function<void()> OnColEnter;
    std::function<void()> OnColExit;
    std::function<void(int from, int to)> OnColumnMoved;

    // Drawing hooks: runs after the cell's default drawing (state: highlighted).
    std::function<void(QPainter *, const QRect &, int dataColumn, TColumn *, bool highlighted)> OnDrawColumnCell;
    // Writes the column's field's display text as the grid does (column
    // font and alignment, margins); drawing hooks call it.
    void DefaultDrawColumnCell(QPainter *painter, const QRect &rect, int, TColumn *column, bool highlighted) const
    {
        DefaultDrawItemCell(painter, rect, column, highlighted);
    }

    static QPixmap IndicatorPixmap(TIndicatorGlyph glyph);

    // IKxDBGridHost
    int DefaultItemWidth() const override { return 64; }
    bool UpdateFieldsEnabled() const override { return m_updateFields; }
    void ItemChanged(TGridItem *item) override;

protected:
    TGridItems &items() override { return m_columns; }
    TGridItem *itemAt(int position) const override;
    void drawCellEvent(QPainter *painter, const QRect &rect, const QModelIndex &index, TGridItem *item,
                       bool highlighted) const override;
    void doLayout() override;
    void clearView() override;
    void optionsChanged() override;
    int lastItemPosition() const override { return int(m_visibleColumns.size()) - 1; }
    bool isTabStop(int position) const override;
    // Columns of no width are passed over.
    bool itemShows(int position) const override { return m_visibleColumns[size_t(position)]->Width() > 0; }
    void itemExit() override
    {
        if (OnColExit)
            OnColExit();
    }
    void itemEnter() override
    {
        if (OnColEnter)
            OnColEnter();
    }
    int visibleRecordCount() const override { return VisibleRowCount(); }
    QScrollBar *recordScrollBar() const override { return verticalScrollBar(); }
    bool rightPressKeepsSelection(const QMouseEvent *, bool onIndicator) const override { return onIndicator; }
    void wheelEvent(QWheelEvent *event) override;
    void updateGeometries() override;

private:
    friend class TkxDBGridIndicator;

    TDBGridColumns m_columns;
    std::vector<TColumn *> m_visibleColumns;
    // The columns and their fields the model was last reset for: a layout
    // that finds the same ones keeps the model, its header and the editor.
    std::vector<std::pair<TColumn *, TkxField *>> m_modelColumns;
    unsigned m_modelOptions = 0;
    int m_modelRowHeight = 0;

    bool m_updateFields = true;
};
