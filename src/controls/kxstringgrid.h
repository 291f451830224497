// Editable text grid of the definition and tool windows (column lists,
// parameters, conditions, options): grid modes for Enter and the arrows while
// typing, an edit style per column (ellipsis button, pick list, drop list,
// check box), check-box cells held as text, row and column insertion, and a
// saved copy of all cells from which it tells what the user changed.
//
// Cells are addressed as (ACol, ARow) over the whole grid, fixed rows and
// columns included: row 0 of a grid with one fixed row holds the captions.
// The fixed rows are shown as the column header and the fixed columns as the
// row header; the data cells are the view's items.
#pragma once

#include <QFlags>
#include <QStringList>
#include <QTableView>
#include <QVariant>
#include <QVector>
#include <functional>

class TkxInplaceEditor;
class TkxStringGridModel;
class QPainter;

enum TkxGridEditorMode { geAccess, geExcel, geNormal };

enum TkxGridEditStyle : quint8 { geSimple, geEllipsis, gePickList, geDropList, geCheckBox, geViewCheckBox };

// The grid options that the string grid honours.
enum TGridOption {
    goEditing = 0x01,          // the user may type into the cells
    goAlwaysShowEditor = 0x02, // the in-place editor stays open while the grid has the focus
    goTabs = 0x04,             // Tab and Shift+Tab move between columns
    goRowSelect = 0x08,        // the whole current row is selected
    goColSizing = 0x10,        // the user may size columns
    goRowSizing = 0x20,        // the user may size rows
};
Q_DECLARE_FLAGS(TGridOptions, TGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridOptions)

class TkxStringGrid;

using TShowEditorEvent = std::function<void(TkxStringGrid *Sender, int ACol, int ARow, TkxInplaceEditor *Editor)>;
using TSelectListEvent = std::function<void(TkxStringGrid *Sender, int ACol, int ARow, int Index)>;
using TGetPickListItemsEvent = std::function<void(int ACol, int ARow, QStringList &Items)>;
using TGridNotifyEvent = std::function<void(TkxStringGrid *Sender)>;
using TSetEditEvent = std::function<void(TkxStringGrid *Sender, int ACol, int ARow, const QString &Value)>;
using TSelectCellEvent = std::function<void(TkxStringGrid *Sender, int ACol, int ARow, bool &CanSelect)>;
using TDrawCellEvent = std::function<void(TkxStringGrid *Sender, int ACol, int ARow, QPainter *Painter,
                                          const QRect &Rect, bool Selected)>;
using TDragOverEvent = std::function<void(TkxStringGrid *Sender, QObject *Source, int X, int Y, bool &Accept)>;
using TDragDropEvent = std::function<void(TkxStringGrid *Sender, QObject *Source, int X, int Y)>;

class TkxStringGrid : public QTableView
{
    Q_OBJECT
    Q_PROPERTY(QStringList Header READ Header WRITE setHeader)
    Q_PROPERTY(bool FlatCheckBox READ FlatCheckBox WRITE setFlatCheckBox)
    Q_PROPERTY(int ColCount READ ColCount WRITE setColCount)
    Q_PROPERTY(int RowCount READ RowCount WRITE setRowCount)
    Q_PROPERTY(int FixedCols READ FixedCols WRITE setFixedCols)
    Q_PROPERTY(int FixedRows READ FixedRows WRITE setFixedRows)

    friend class TkxInplaceEditor;
    friend class TkxStringGridModel;

public:
    explicit TkxStringGrid(QWidget *AOwner = nullptr);
    ~TkxStringGrid() override;

    // Size and cells.
    int ColCount() const { return FColCount; }
    void setColCount(int value);
    int RowCount() const { return FCells.size(); }
    void setRowCount(int value);
    int FixedCols() const { return FFixedCols; }
    void setFixedCols(int value);
    // Width by the grid's column, fixed columns counted: the view's own
    // columnWidth counts only the columns beside the fixed one, which is
    // drawn as the row header.
    void setColWidths(int ACol, int AWidth);
    int FixedRows() const { return FFixedRows; }
    void setFixedRows(int value);
    QString Cells(int ACol, int ARow) const;
    void setCells(int ACol, int ARow, const QString &value);
    QVariant Objects(int ACol, int ARow) const;
    void setObjects(int ACol, int ARow, const QVariant &value);
    // The texts of one row; writing fills the cells in order, empties the
    // cells beyond the list and drops entries beyond the grid.
    QStringList Rows(int ARow) const;
    void setRows(int ARow, const QStringList &values);
    // Row 0: the column captions.
    QStringList Header() const { return Rows(0); }
    void setHeader(const QStringList &values) { setRows(0, values); }

    // The current cell (always a data cell while one exists).
    int Col() const;
    void setCol(int value);
    int Row() const;
    void setRow(int value);
    void FocusCell(int ACol, int ARow);
    int TopRow() const;
    void setTopRow(int value);
    int LeftCol() const;
    // Data rows and columns wholly visible from TopRow and LeftCol on.
    int VisibleRowCount() const;
    int VisibleColCount() const;

    TGridOptions Options() const { return FOptions; }
    void setOptions(TGridOptions value);

    TkxGridEditorMode GridMode() const { return FGridMode; }
    void setGridMode(TkxGridEditorMode value);
    bool FlatCheckBox() const { return FFlatCheckBox; }
    void setFlatCheckBox(bool value);

    // Edit style per column position; outside the grid reading gives geSimple
    // and writing is ignored. Styles stay with positions when columns move.
    TkxGridEditStyle EditStyles(int Index) const;
    void setEditStyles(int Index, TkxGridEditStyle value);

    // Check-box cells: "1" checked, "2" checked and grayed, other text unchecked.
    bool Checked(int ACol, int ARow) const { return GetChecked(ACol, ARow); }
    void setChecked(int ACol, int ARow, bool value) { SetChecked(ACol, ARow, value); }
    bool GetChecked(int ACol, int ARow) const;
    void SetChecked(int ACol, int ARow, bool value);
    void DrawCheck(QPainter *painter, int ACol, int ARow, const QRect &R, bool AEnabled) const;
    // The shared check box centred in a cell rectangle.
    static QRect CheckBoxRect(const QRect &R);

    // The cell's text without leading and trailing blanks and control characters is empty.
    bool IsNull(int ACol, int ARow) const;

    // Rows and columns.
    void Clear();
    void MoveRow(int FromIndex, int ToIndex);
    void InsertRow(int Index);
    void DeleteRow(int Index);
    // Adds a column at Index, empty, and makes it the current column; the
    // edit styles stay with their positions.
    void InsertCol(int Index);

    // Change tracking against the copy taken by Save.
    void Save();
    int SaveRowCount() const { return FSaveRows.size(); }
    QString SaveCells(int ACol, int ARow) const;
    QStringList SaveRows(int ARow) const;
    // Entry ACol of every saved row.
    QStringList SaveCols(int ACol) const;
    bool IsChanged() const;
    bool IsChangedRow(int ARow) const;
    bool IsChangedCol(int ACol) const;
    bool IsChangedCell(int ACol, int ARow) const;

    // The in-place editor: none until it is first shown.
    TkxInplaceEditor *InplaceEditor() const { return FInplaceEditor; }
    bool EditorMode() const;
    void setEditorMode(bool value);
    void ShowEditor();
    void HideEditor();

    // The store of an edited value: OnBeforeSetEditText, the cell, OnSetEditText.
    virtual void SetEditText(int ACol, int ARow, const QString &Value);

    TShowEditorEvent OnShowEditor;
    TGetPickListItemsEvent OnGetPickListitems;
    TSelectListEvent OnSelectListItems;
    TGridNotifyEvent OnEditButtonClick;
    TSetEditEvent OnBeforeSetEditText;
    TSetEditEvent OnSetEditText;
    TSelectCellEvent OnSelectCell;
    TDrawCellEvent OnDrawCell;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;

public slots:
    // The copy command: the current cell's text, unless the editor is open
    // (then the editor copies its own selection).
    void copy();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    // The composition window of the input method stands at the current
    // cell's top-left corner, 2 pixels in, in the grid's font.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

    // The grid's key rules (what a key does to the current cell); the editor
    // hands keys here too. Answers whether the key was consumed.
    bool GridKeyDown(int key, Qt::KeyboardModifiers shift);
    // The Enter character after GridKeyDown (the editor's open/close toggle).
    void GridEnterChar();
    bool CanEditShow() const;

private:
    // The cell lies in the grid (fixed cells too).
    bool isCell(int ACol, int ARow) const;
    // The fixed rows or columns: the count, its header shown with any.
    void setFixedLines(int &fixed, int value, int count, QHeaderView *header);
    // Moves a row or a column of cells.
    void moveLine(bool row, int from, int to);
    void SizeChanged();
    void PlaceEditor();
    void EnsureCurrent();
    void GridEnter();
    void GridExit();
    void DragOverFromEditor(QObject *source, const QPoint &editorPos, bool &accept);
    void DragDropFromEditor(QObject *source, const QPoint &editorPos);
    QModelIndex IndexOf(int ACol, int ARow) const;
    void CellChanged(int ACol, int ARow);
    void MoveCurrent(int ACol, int ARow);

    struct TCell
    {
        QString Text;
        QVariant Object;
    };

    TkxStringGridModel *FModel;
    QVector<QVector<TCell>> FCells; // [row][col]
    int FColCount = 5;
    int FFixedCols = 1;
    int FFixedRows = 1;
    TGridOptions FOptions;
    TkxGridEditorMode FGridMode = geNormal;
    QVector<QStringList> FSaveRows;
    QVector<TkxGridEditStyle> FEditStyles;
    bool FFlatCheckBox = false;
    TkxInplaceEditor *FInplaceEditor = nullptr;
    int FInplaceCol = -1;
    int FInplaceRow = -1;
    bool FInside = false; // focus is on the grid or its editor
};
