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

// The indicator row above the record columns.
class TkxDBGridHIndicator : public QHeaderView
{
    Q_OBJECT
public:
    explicit TkxDBGridHIndicator(TkxDBGridH *grid);
    // The grid fixes the row's height when it lays out.
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TkxDBGridH *m_grid;
};

class TkxDBGridH : public TkxDBGridOf<TRow>
{
    Q_OBJECT
public:
    explicit TkxDBGridH(QWidget *parent = nullptr);
    ~TkxDBGridH() override;

    TDBGridRows &Rows() { return m_rows; }
    const TDBGridRows &Rows() const { return m_rows; }
    void setRows(const TDBGridRows &value) { m_rows.Assign(value); }

    // Width of every record column.
    int DefaultColWidth() const { return m_defaultColWidth; }
    void setDefaultColWidth(int value);
    // Grid columns: the title column and the record columns in view (the
    // layout sets it from the records in view).
    int ColCount() const { return m_recordsShown + m_titleOffset; }
    void setColCount(int value);
    // Grid rows: the indicator row and one per field row.
    int RowCount() const { return m_rows.Count() + m_indicatorOffset; }
    // Width of a grid column (0: the title column when titles are shown).
    int GetColWidth(int column) const;
    // Grid row less the indicator row.
    int RawToDataRow(int row) const { return row - m_indicatorOffset; }

    // Selection.
    // The field range (data rows, both included, either order).
    int RowStart() const { return m_rangeStart; }
    void setRowStart(int value) { m_rangeStart = value; viewport()->update(); }
    int RowEnd() const { return m_rangeEnd; }
    void setRowEnd(int value) { m_rangeEnd = value; viewport()->update(); }
    TRow *SelectedRow() const { return SelectedItem(); }
    // Moves the current cell to a data row, skipping rows that do not show
    // in `direction`, updates the field range and whole-record mode, and
    // adds the current record to SelectedRows.
    void MoveToRow(int dataRow, int direction) { moveToItem(dataRow, direction); }
    // Moves a field row (its TRow takes the new index; OnRowMoved fires).
    void MoveRow(int fromDataRow, int toDataRow);
    // The data set record shown in a model column (-1 when none).
    int RecordOfColumn(int column) const;
    int LeftRecord() const { return m_firstRecord; }
    int VisibleColCount() const;
    // Rectangle of a data cell in viewport coordinates.
    QRect GetCellRect(int record, int dataRow) const;

    // Events.
    std::function<void()> OnRowEnter;
    std::function<void()> OnRowExit;
    std::function<void(int from, int to)> OnRowMoved;
    // Drawing hook: runs after the cell's default drawing (state: highlighted).
    std::function<void(QPainter *, const QRect &, int dataRow, TRow *, bool highlighted)> OnDrawRowCell;
    // Writes the row's field's display text as the grid does (row font and
    // alignment, margins); drawing hooks call it.
    void DefaultDrawRowCell(QPainter *painter, const QRect &rect, int, TRow *row, bool highlighted) const
    {
        DefaultDrawItemCell(painter, rect, row, highlighted);
    }


    // IKxDBGridHost
    void ItemChanged(TGridItem *item) override;
    void ItemExpandedChanged(TGridItem *item, bool expanded) override;

protected:
    TGridItems &items() override { return m_rows; }
    TGridItem *itemAt(int position) const override;
    void drawCellEvent(QPainter *painter, const QRect &rect, const QModelIndex &index, TGridItem *item,
                       bool highlighted) const override;
    void doLayout() override;
    void clearView() override;
    void optionsChanged() override;
    int lastItemPosition() const override { return lastDataRow(); }
    // Every field row is a tab stop; rows that do not show are passed over.
    bool isTabStop(int position) const override { return rowShows(position); }
    bool itemShows(int position) const override { return rowShows(position); }
    int shownItemNear(int dataRow) const override;
    void itemExit() override
    {
        if (OnRowExit)
            OnRowExit();
    }
    void itemEnter() override
    {
        if (OnRowEnter)
            OnRowEnter();
    }
    int visibleRecordCount() const override { return VisibleColCount(); }
    QScrollBar *recordScrollBar() const override { return horizontalScrollBar(); }
    bool rightPressKeepsSelection(const QMouseEvent *event, bool onIndicator) const override;
    void wheelEvent(QWheelEvent *event) override;
    void updateGeometries() override;

private:
    friend class TkxDBGridHIndicator;

    bool rowShows(int dataRow) const;
    void applyColumnWidth(int width);
    int lastDataRow() const { return m_rows.Count() - 1; }

    TDBGridRows m_rows;

    int m_defaultColWidth = 64;
};
