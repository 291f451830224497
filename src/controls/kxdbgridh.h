// The transposed data grid: one field of a data set per row, one record per
// column. It is the record grid with rows and columns exchanged: its field
// rows are the shared item model's TRow items, its table model holds only
// the records in view (record = left record + model column), and the
// horizontal scroll bar follows the data set's record number. The title
// column is the vertical header, the indicator row the horizontal one. All
// record columns share one width (DefaultColWidth).
#pragma once

#include "controls/kxdbgrid.h"

class TkxDBGridH;

// The records in view of the transposed grid (rows: field rows).
class TkxDBGridHModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TkxDBGridHModel(TkxDBGridH *grid);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The field rows or the records in view changed.
    void Sync(int rows, int columns, bool rowsChanged);

private:
    TkxDBGridH *m_grid;
    int m_rows = 0;
    int m_columns = 0;
};

class TkxDBGridHDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TkxDBGridHDelegate(TkxDBGridH *grid);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    TkxDBGridH *m_grid;
};

// The indicator row above the record columns.
class TkxDBGridHIndicator : public QHeaderView
{
    Q_OBJECT
public:
    explicit TkxDBGridHIndicator(TkxDBGridH *grid);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TkxDBGridH *m_grid;
};

class TkxDBGridH : public TkxCustomDBGrid
{
    Q_OBJECT
public:
    explicit TkxDBGridH(QWidget *parent = nullptr);
    ~TkxDBGridH() override;

    // Data.
    TkxDataSource *DataSource() const { return m_link.DataSource(); }
    void setDataSource(TkxDataSource *source);
    TkxDataSet *DataSet() const { return m_link.DataSet(); }
    TGridDataLink *DataLink() const override { return const_cast<TGridDataLink *>(&m_link); }
    TDBGridRows &Rows() { return m_rows; }
    const TDBGridRows &Rows() const { return m_rows; }
    void setRows(const TDBGridRows &value) { m_rows.Assign(value); }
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
    int IndicatorOffset() const { return m_indicatorOffset; }
    int TitleOffset() const { return m_titleOffset; }
    int DefaultRowHeight() const { return m_rowHeight; }
    // Width of every record column.
    int DefaultColWidth() const { return m_defaultColWidth; }
    void setDefaultColWidth(int value);
    // Grid columns: the title column and the record columns in view (the
    // layout sets it from the records in view).
    int ColCount() const { return m_cols + m_titleOffset; }
    void setColCount(int value);
    // Grid rows: the indicator row and one per field row.
    int RowCount() const { return m_rows.Count() + m_indicatorOffset; }
    // Width of a grid column (0: the title column when titles are shown).
    int GetColWidth(int column) const;
    // Grid row less the indicator row.
    int RawToDataRow(int row) const { return row - m_indicatorOffset; }

    // Selection.
    TBookmarkList &SelectedRows() override { return m_selectedRows; }
    // The field range (data rows, both included, either order).
    int RowStart() const { return m_rowStart; }
    void setRowStart(int value) { m_rowStart = value; viewport()->update(); }
    int RowEnd() const { return m_rowEnd; }
    void setRowEnd(int value) { m_rowEnd = value; viewport()->update(); }
    // Whole-record mode, shared by every transposed grid of the program
    // (apart from the record grids' one).
    static bool WholeRecordMode();
    static void setWholeRecordMode(bool value);
    // Grid column and grid row of the last mouse press; -1, -1 outside the cells.
    QPoint SelectedCell() const { return m_selectedCell; }
    // Current data row (0 = first field row; -1 without rows).
    int SelectedIndex() const;
    void setSelectedIndex(int value);
    TkxField *SelectedField() const override;
    TRow *SelectedRow() const;
    // Moves the current cell to a data row, skipping rows that do not show
    // in `direction`, updates the field range and whole-record mode, and
    // adds the current record to SelectedRows.
    void MoveToRow(int dataRow, int direction);
    // Moves a field row (its TRow takes the new index; OnRowMoved fires).
    void MoveRow(int fromDataRow, int toDataRow);
    // The data set record shown in a model column (-1 when none).
    int RecordOfColumn(int column) const;
    int LeftRecord() const { return m_leftRecord; }
    int VisibleColCount() const;
    // Rectangle of a data cell in viewport coordinates.
    QRect GetCellRect(int record, int dataRow) const;

    // Editing.
    bool EditorMode() const { return m_editorShown; }
    void setEditorMode(bool value);
    TDBGridInplaceEdit *InplaceEditor() const { return m_editor; }
    bool CanEditModify() override;
    QString EditText() const { return m_editText; }
    void SetEditText(const QString &text) override;
    // The text the editor shows for the current cell (empty for null).
    QString GetEditText() const;
    int GetEditLimit() const;
    // The copy of the selected records (or of the current cell): the record
    // grid's text, one line per record, not transposed.
    QString SelectionText();
    void CopyToClipboard() override;
    bool PasteRecords(const QString &text) override;
    void ClearSelectedRecords() override;

    // Layout.
    void LayoutChanged();
    void BeginLayout() override;
    void EndLayout() override;
    void BeginUpdate() { ++m_updateLock; }
    void EndUpdate() { --m_updateLock; }

    // Events.
    std::function<void(TRow *)> OnCellClick;
    std::function<void(TRow *)> OnTitleClick;
    std::function<void()> OnRowEnter;
    std::function<void()> OnRowExit;
    std::function<void(int from, int to)> OnRowMoved;
    std::function<void()> OnEditButtonClick;
    std::function<void(QKeyEvent *)> OnKeyDown;
    std::function<void()> OnDblClick;
    // Asks before deleting records (OK gives true).
    std::function<bool(const QString &)> ConfirmDelete;
    // Drawing hook: runs after the cell's default drawing (state: highlighted).
    std::function<void(QPainter *, const QRect &, int dataRow, TRow *, bool highlighted)> OnDrawRowCell;
    // Writes the cell's text as the grid does (row alignment, margins).
    void DefaultDrawRowCell(QPainter *painter, const QRect &rect, int dataRow, TRow *row, bool highlighted,
                            const QString &text) const;
    // The edit button of the current cell: OnEditButtonClick (results of the
    // data-access layer have no nested data sets for a popup editor).
    void EditButtonClick() override;

    // Glyph drawn in the indicator cell of a model column.
    TIndicatorGlyph IndicatorGlyph(int column) const;
    // Whether a cell is painted in the highlight colours.
    bool CellHighlighted(int dataRow, int column) const;

    // IKxDBGridHost
    QFont GridFont() const override { return font(); }
    QFont GridTitleFont() const override { return m_titleFont; }
    QColor GridColor() const override { return m_color; }
    QColor GridFixedColor() const override { return m_fixedColor; }
    bool GridReadOnly() const override { return m_readOnly; }
    bool ShowsTitles() const override { return m_options.contains(dgTitles); }
    bool LayingOutFromDataSet() const override { return m_layoutFromDataSet; }
    void ItemChanged(TGridItem *item) override;
    void ItemsChanged() override;
    void ItemExpandedChanged(TGridItem *item, bool expanded) override;
    void LinkActiveChanged(bool active) override;
    void DataSetChanged() override;
    void EditingChanged() override;
    void RecordChanged(TkxField *field) override;
    void LayoutChangedByDataSet() override;
    void UpdateData() override;
    void FieldsFreed() override;
    void InvalidateCurrentRecord() override;
    void InvalidateGrid() override;

    // Mouse press on the indicator row (from the horizontal header).
    void IndicatorPressed(QMouseEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class TkxDBGridHModel;
    friend class TkxDBGridHDelegate;
    friend class TkxDBGridHIndicator;

    void doLayout();
    void refresh();
    void updateScrollBar();
    void syncCurrentCell();
    void showEditor();
    void hideEditor();
    void refreshEditor();
    void hScrollAction(int action);
    void clearSelection();
    void keyDown(QKeyEvent *event);
    // y: the press point in grid coordinates (the indicator row at the top).
    void press(QMouseEvent *event, int column, int dataRow, bool onIndicator, int y);
    void moveBy(int distance);
    void priorRecord(bool shift);
    void nextRecord(bool shift);
    void tabMove(bool backwards);
    bool canInsert() const;
    bool rowShows(int dataRow) const;
    // Makes a data row current (row exit and enter around it); false when
    // the exit handler moved elsewhere.
    bool setCurrentRow(int dataRow);
    void applyColumnWidth(int width);
    int lastDataRow() const { return m_rows.Count() - 1; }

    TGridDataLink m_link;
    TDBGridRows m_rows;
    TBookmarkList m_selectedRows;
    TkxDBGridHModel *m_model;
    TkxDBGridHDelegate *m_delegate;
    TkxDBGridHIndicator *m_indicator;
    TDBGridInplaceEdit *m_editor = nullptr;

    TDBGridOptions m_options;
    bool m_readOnly = false;
    QFont m_titleFont;
    QColor m_color;
    QColor m_fixedColor;
    bool m_defaultDrawing = true;
    int m_indicatorOffset = 1;
    int m_titleOffset = 1;
    int m_rowHeight = 18;
    int m_defaultColWidth = 64;
    int m_updateLock = 0;
    int m_layoutLock = 0;
    bool m_layoutFromDataSet = false;
    bool m_inRowExit = false;
    bool m_inLayout = false;
    bool m_settingScroll = false;
    bool m_editorShown = false;
    bool m_tabMoving = false;

    int m_rowStart = 0;
    int m_rowEnd = 0;
    bool m_selecting = false;
    TkxBookmark m_anchor;
    QPoint m_selectedCell{-1, -1};
    QString m_editText;

    int m_leftRecord = 0;
    int m_cols = 4;
    int m_currentRow = 0;
};
