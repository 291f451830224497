/*
 * Keeps a grid of text cells with attached objects and shows it through a QTableView whose model
 * is a window onto FCells. Public methods count columns and rows from the first fixed line, while
 * the model and view count from the first data cell; IndexOf, Col and Row translate. Changes of
 * structure are bracketed by the model's begin and end calls so that the view stays in step. Keys
 * and setters move the current cell through MoveCurrent, which asks OnSelectCell; currentChanged
 * then closes or reopens the single in-place editor. Save takes a copy of the texts for the
 * IsChanged family.
 */
#include "controls/kxstringgrid.h"

#include "controls/celltext.h"
#include "controls/kxinplaceeditor.h"
#include "core/uihelpers.h"
#include "platform/rtl/inputmethod.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

// The data cells of the grid as the view's items; the fixed rows are the
// column header and the fixed columns the row header.
class TkxStringGridModel : public QAbstractTableModel
{
public:
    explicit TkxStringGridModel(TkxStringGrid *grid) : QAbstractTableModel(grid), FGrid(grid) {}

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A table has no child rows, so a valid parent gets 0. The fixed rows are subtracted: 5
        // rows with 1 fixed are 4 model rows.
        return parent.isValid() ? 0 : qMax(0, FGrid->RowCount() - FGrid->FixedRows());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : qMax(0, FGrid->ColCount() - FGrid->FixedCols());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        const int col = index.column() + FGrid->FixedCols();
        const int row = index.row() + FGrid->FixedRows();
        if (role == Qt::DisplayRole) {
            const auto style = FGrid->EditStyles(col);
            // The text of a check cell is held back from display, or the "1" would be painted
            // beneath the box; EditRole still returns it.
            if (style == geCheckBox || style == geViewCheckBox)
                return {};
            return FGrid->Cells(col, row);
        }
        if (role == Qt::EditRole)
            return FGrid->Cells(col, row);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        QStringList parts;
        // Several fixed rows share one header section, one line each: with two fixed rows holding
        // "Size" and "mm" the section shows "Size" above "mm". Fixed columns are joined with a
        // space instead.
        if (orientation == Qt::Horizontal) {
            for (int r = 0; r < FGrid->FixedRows(); ++r)
                parts << FGrid->Cells(section + FGrid->FixedCols(), r);
            return parts.join(QLatin1Char('\n'));
        }
        for (int c = 0; c < FGrid->FixedCols(); ++c)
            parts << FGrid->Cells(c, section + FGrid->FixedRows());
        return parts.join(QLatin1Char(' '));
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // ItemIsEditable is left out because editing goes through the grid's own editor and not
        // through the view's delegate.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // Wrappers that let the grid announce its structural changes.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void BeginInsertRows(int first, int last) { beginInsertRows({}, first, last); }
    void EndInsertRows() { endInsertRows(); }
    void BeginRemoveRows(int first, int last) { beginRemoveRows({}, first, last); }
    void EndRemoveRows() { endRemoveRows(); }
    void BeginInsertCols(int first, int last) { beginInsertColumns({}, first, last); }
    void EndInsertCols() { endInsertColumns(); }
    void BeginRemoveCols(int first, int last) { beginRemoveColumns({}, first, last); }
    void EndRemoveCols() { endRemoveColumns(); }
    // Qt wants the row before which the moved one lands, counted before the move, while moveLine
    // gives the final index. Moving 1 to 3 therefore passes 4, and moving 3 to 1 passes 1.
    bool BeginMoveRow(int from, int to) { return beginMoveRows({}, from, from, {}, to > from ? to + 1 : to); }
    void EndMoveRow() { endMoveRows(); }
    bool BeginMoveCol(int from, int to)
    {
        return beginMoveColumns({}, from, from, {}, to > from ? to + 1 : to);
    }
    void EndMoveCol() { endMoveColumns(); }
    void CellChanged(const QModelIndex &index) { emit dataChanged(index, index); }
    void HeaderChanged(Qt::Orientation orientation, int first, int last)
    {
        if (first <= last)
            emit headerDataChanged(orientation, first, last);
    }
    void AllChanged()
    {
        // An empty table has no corner cells to name, so dataChanged is skipped; HeaderChanged
        // does the same for an empty range through its first <= last test.
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        HeaderChanged(Qt::Horizontal, 0, columnCount() - 1);
        HeaderChanged(Qt::Vertical, 0, rowCount() - 1);
    }

private:
    TkxStringGrid *FGrid;
};

namespace {

// The program's display settings give a definition window's grid the
// Access-like editing mode only (not the data font).
const bool stringGridOptionsRegistered = [] {
    RegisterControlOptions([](QWidget *control) {
        auto *grid = qobject_cast<TkxStringGrid *>(control);
        if (!grid)
            return false;
        grid->setGridMode(geAccess);
        return true;
    });
    return true;
}();

// Draws check-box cells from their text, and hands every cell to the
// window's draw handler after the grid has drawn it.
class TkxStringGridDelegate : public QStyledItemDelegate
{
public:
    explicit TkxStringGridDelegate(TkxStringGrid *grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The order sets what lies on top: the item's background and text, then the check box,
        // then whatever OnDrawCell paints.
        QStyledItemDelegate::paint(painter, option, index);
        const int col = index.column() + FGrid->FixedCols();
        const int row = index.row() + FGrid->FixedRows();
        const auto style = FGrid->EditStyles(col);
        if (style == geCheckBox || style == geViewCheckBox)
            FGrid->DrawCheck(painter, col, row, option.rect, true);
        if (FGrid->OnDrawCell)
            FGrid->OnDrawCell(FGrid, col, row, painter, option.rect, option.state & QStyle::State_Selected);
    }

private:
    TkxStringGrid *FGrid;
};

bool IsCheckStyle(TkxGridEditStyle style)
{
    return style == geCheckBox || style == geViewCheckBox;
}

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

TkxStringGrid::TkxStringGrid(QWidget *AOwner) : QTableView(AOwner), FModel(new TkxStringGridModel(this))
{
    // The cells are sized before setModel, because the view asks the model for its row and column
    // counts as soon as it is attached.
    FCells.resize(5);
    for (auto &row : FCells)
        row.resize(FColCount);
    FEditStyles.fill(geSimple, FColCount);
    setModel(FModel);
    setItemDelegate(new TkxStringGridDelegate(this));
    // The view's own editing is switched off; ShowEditor decides when the in-place editor opens.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Scrolling by item makes the scroll bar values line numbers. TopRow, LeftCol and the visible
    // counts depend on that.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    setTabKeyNavigation(true);
    setWordWrap(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setDefaultSectionSize(64);
    horizontalHeader()->setSectionsClickable(false);
    verticalHeader()->setSectionsClickable(false);
    setOptions(TGridOptions());
    SizeChanged();

    // A page of the scroll bars is half the visible rows or columns.
    auto halfPage = [this](QScrollBar *bar, int visible, int action) {
        // actionTriggered arrives after the slider position was set but before the value follows,
        // so bar->value() is still the old one and the position set here wins. With 10 visible
        // rows at value 20, a page down goes to 25.
        const int step = qMax(1, visible / 2);
        if (action == QAbstractSlider::SliderPageStepAdd)
            bar->setSliderPosition(qMin(bar->value() + step, bar->maximum()));
        else if (action == QAbstractSlider::SliderPageStepSub)
            bar->setSliderPosition(qMax(bar->value() - step, bar->minimum()));
    };
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this, halfPage](int action) { halfPage(verticalScrollBar(), VisibleRowCount(), action); });
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this, halfPage](int action) { halfPage(horizontalScrollBar(), VisibleColCount(), action); });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { PlaceEditor(); });
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this] { PlaceEditor(); });
}

TkxStringGrid::~TkxStringGrid() = default;

// ---------------------------------------------------------------- size and cells

void TkxStringGrid::setColCount(int value)
{
    value = qMax(0, value);
    if (value == FColCount)
        return;
    // The fixed columns are reduced first, so the data count below cannot become negative.
    if (value < FFixedCols)
        setFixedCols(value);
    // The model is told about data columns alone. Going from 5 to 8 columns with 1 fixed gives 4
    // and 7, so model columns 4 to 6 are announced as inserted. FColCount and the rows change
    // between begin and end, as Qt requires.
    const int oldData = FColCount - FFixedCols;
    const int newData = value - FFixedCols;
    if (newData > oldData)
        FModel->BeginInsertCols(oldData, newData - 1);
    else
        FModel->BeginRemoveCols(newData, oldData - 1);
    FColCount = value;
    for (auto &row : FCells)
        row.resize(FColCount);
    if (newData > oldData)
        FModel->EndInsertCols();
    else
        FModel->EndRemoveCols();
    SizeChanged();
}

void TkxStringGrid::setRowCount(int value)
{
    value = qMax(0, value);
    if (value == RowCount())
        return;
    if (value < FFixedRows)
        setFixedRows(value);
    const int oldData = RowCount() - FFixedRows;
    const int newData = value - FFixedRows;
    if (newData > oldData)
        FModel->BeginInsertRows(oldData, newData - 1);
    else
        FModel->BeginRemoveRows(newData, oldData - 1);
    const int old = RowCount();
    // Added rows start out empty and get FColCount cells at once; other methods index
    // FCells[row][col] on the rule that rows have that length.
    FCells.resize(value);
    for (int r = old; r < value; ++r)
        FCells[r].resize(FColCount);
    if (newData > oldData)
        FModel->EndInsertRows();
    else
        FModel->EndRemoveRows();
    SizeChanged();
}

// Shared by both directions; `fixed` refers to FFixedCols or FFixedRows, which the model reads.
// Changing it shifts the meaning of the model's indexes: with 1 to 2 fixed columns, model column 0
// goes from grid column 1 to 2. Hence a full reset, with the editor closed beforehand while its
// coordinates still hold.
void TkxStringGrid::setFixedLines(int &fixed, int value, int count, QHeaderView *header)
{
    value = qBound(0, value, count);
    if (value == fixed)
        return;
    HideEditor();
    FModel->BeginReset();
    fixed = value;
    FModel->EndReset();
    header->setVisible(fixed > 0);
    // The reset dropped the current cell, so the first data cell is chosen again.
    EnsureCurrent();
}

void TkxStringGrid::setFixedCols(int value)
{
    setFixedLines(FFixedCols, value, FColCount, verticalHeader());
}

void TkxStringGrid::setColWidths(int ACol, int AWidth)
{
    // The fixed columns are drawn as one row header, so the width applies to that whole header.
    if (ACol < FFixedCols)
        verticalHeader()->setFixedWidth(AWidth);
    else
        setColumnWidth(ACol - FFixedCols, AWidth);
}

void TkxStringGrid::setFixedRows(int value)
{
    setFixedLines(FFixedRows, value, RowCount(), horizontalHeader());
}

bool TkxStringGrid::isCell(int ACol, int ARow) const
{
    return ARow >= 0 && ARow < RowCount() && ACol >= 0 && ACol < FColCount;
}

QString TkxStringGrid::Cells(int ACol, int ARow) const
{
    return isCell(ACol, ARow) ? FCells[ARow][ACol].Text : QString();
}

void TkxStringGrid::setCells(int ACol, int ARow, const QString &value)
{
    // Writing the same text, or writing outside the grid, ends here without a change signal.
    if (!isCell(ACol, ARow) || FCells[ARow][ACol].Text == value)
        return;
    FCells[ARow][ACol].Text = value;
    CellChanged(ACol, ARow);
}

QVariant TkxStringGrid::Objects(int ACol, int ARow) const
{
    return isCell(ACol, ARow) ? FCells[ARow][ACol].Object : QVariant();
}

void TkxStringGrid::setObjects(int ACol, int ARow, const QVariant &value)
{
    // Objects are not displayed, so no change is announced.
    if (isCell(ACol, ARow))
        FCells[ARow][ACol].Object = value;
}

QStringList TkxStringGrid::Rows(int ARow) const
{
    QStringList result;
    if (ARow < 0 || ARow >= RowCount())
        return result;
    result.reserve(FColCount);
    for (const auto &cell : FCells[ARow])
        result << cell.Text;
    return result;
}

void TkxStringGrid::setRows(int ARow, const QStringList &values)
{
    if (ARow < 0 || ARow >= RowCount())
        return;
    // A short list clears the remaining cells, since value(c) returns an empty string past the
    // end; surplus entries are ignored.
    for (int c = 0; c < FColCount; ++c)
        FCells[ARow][c].Text = values.value(c);
    if (ARow < FFixedRows)
        FModel->HeaderChanged(Qt::Horizontal, 0, FModel->columnCount() - 1);
    else
        FModel->AllChanged();
}

void TkxStringGrid::CellChanged(int ACol, int ARow)
{
    // Fixed cells are not model items. They appear as header text, so the matching header section
    // is announced instead of an index.
    if (ARow < FFixedRows)
        FModel->HeaderChanged(Qt::Horizontal, ACol - FFixedCols, ACol - FFixedCols);
    else if (ACol < FFixedCols)
        FModel->HeaderChanged(Qt::Vertical, ARow - FFixedRows, ARow - FFixedRows);
    else
        FModel->CellChanged(IndexOf(ACol, ARow));
}

QModelIndex TkxStringGrid::IndexOf(int ACol, int ARow) const
{
    // Swaps the column-first order of the grid for the row-first order of the model. A fixed cell
    // or one outside the grid yields an invalid index, which callers use as their range check.
    return FModel->index(ARow - FFixedRows, ACol - FFixedCols);
}

// ---------------------------------------------------------------- current cell

int TkxStringGrid::Col() const
{
    const auto index = currentIndex();
    // Without a current cell the first data column is reported, so the result alone does not prove
    // that one exists; currentIndex().isValid() does.
    return index.isValid() ? index.column() + FFixedCols : FFixedCols;
}

int TkxStringGrid::Row() const
{
    const auto index = currentIndex();
    return index.isValid() ? index.row() + FFixedRows : FFixedRows;
}

void TkxStringGrid::setCol(int value)
{
    MoveCurrent(value, Row());
}

void TkxStringGrid::setRow(int value)
{
    MoveCurrent(Col(), value);
}

void TkxStringGrid::FocusCell(int ACol, int ARow)
{
    MoveCurrent(ACol, ARow);
}

// The common path for moves by key or by code. The target must be a data cell, and OnSelectCell
// may refuse it by clearing canSelect. The handler is also asked when the target is already
// current, for example on Up in the first data row.
void TkxStringGrid::MoveCurrent(int ACol, int ARow)
{
    const auto index = IndexOf(ACol, ARow);
    if (!index.isValid())
        return;
    bool canSelect = true;
    if (OnSelectCell)
        OnSelectCell(this, ACol, ARow, canSelect);
    if (!canSelect)
        return;
    setCurrentIndex(index);
    scrollTo(index);
}

void TkxStringGrid::EnsureCurrent()
{
    // This sets the first cell directly, without asking OnSelectCell.
    if (!currentIndex().isValid() && FModel->rowCount() > 0 && FModel->columnCount() > 0)
        setCurrentIndex(FModel->index(0, 0));
}

int TkxStringGrid::TopRow() const
{
    return FFixedRows + verticalScrollBar()->value();
}

void TkxStringGrid::setTopRow(int value)
{
    verticalScrollBar()->setValue(value - FFixedRows);
}

int TkxStringGrid::LeftCol() const
{
    return FFixedCols + horizontalScrollBar()->value();
}

// How many lines from `first` on fit whole in `room`.
static int linesFitting(int first, int count, int room, const std::function<int(int)> &size)
{
    int used = 0;
    int fitting = 0;
    for (int line = first; line < count; ++line) {
        used += size(line);
        // A line cut off at the edge does not count: lines of 20 in a room of 50 give 2. A first
        // line taller than the room gives 0, which is why callers raise the result to at least 1.
        if (used > room)
            break;
        ++fitting;
    }
    return fitting;
}

int TkxStringGrid::VisibleRowCount() const
{
    return linesFitting(TopRow() - FFixedRows, FModel->rowCount(), viewport()->height(),
                        [this](int r) { return rowHeight(r); });
}

int TkxStringGrid::VisibleColCount() const
{
    return linesFitting(LeftCol() - FFixedCols, FModel->columnCount(), viewport()->width(),
                        [this](int c) { return columnWidth(c); });
}

// ---------------------------------------------------------------- options and styles

void TkxStringGrid::setOptions(TGridOptions value)
{
    // Stored first, because ShowEditor reads FOptions through CanEditShow to decide whether it may
    // open.
    FOptions = value;
    setSelectionBehavior(value.testFlag(goRowSelect) ? QAbstractItemView::SelectRows
                                                     : QAbstractItemView::SelectItems);
    horizontalHeader()->setSectionResizeMode(value.testFlag(goColSizing) ? QHeaderView::Interactive
                                                                         : QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(value.testFlag(goRowSizing) ? QHeaderView::Interactive
                                                                       : QHeaderView::Fixed);
    if (!value.testFlag(goEditing))
        HideEditor();
    else if (value.testFlag(goAlwaysShowEditor) && FInside && !EditorMode())
        ShowEditor();
}

void TkxStringGrid::setGridMode(TkxGridEditorMode value)
{
    if (value == FGridMode)
        return;
    // Access mode implies a permanently shown editor; changing to another mode takes that option
    // away again, even if it had been set separately.
    if (value == geAccess)
        setOptions(FOptions | goAlwaysShowEditor);
    else
        setOptions(FOptions & ~TGridOptions(goAlwaysShowEditor));
    FGridMode = value;
}

void TkxStringGrid::setFlatCheckBox(bool value)
{
    if (value == FFlatCheckBox)
        return;
    FFlatCheckBox = value;
    viewport()->update();
}

TkxGridEditStyle TkxStringGrid::EditStyles(int Index) const
{
    // Columns without an entry count as geSimple, so callers need no range check.
    return Index >= 0 && Index < FEditStyles.size() ? FEditStyles[Index] : geSimple;
}

void TkxStringGrid::setEditStyles(int Index, TkxGridEditStyle value)
{
    if (Index < 0 || Index >= FEditStyles.size())
        return;
    FEditStyles[Index] = value;
    viewport()->update();
}

void TkxStringGrid::SizeChanged()
{
    // Styles belong to column positions: kept by position, new ones plain.
    if (FEditStyles.size() != FColCount)
        FEditStyles.resize(FColCount, geSimple);
    EnsureCurrent();
    viewport()->update();
}

// ---------------------------------------------------------------- check boxes

QRect TkxStringGrid::CheckBoxRect(const QRect &R)
{
    return kxcelltext::CheckBoxRect(R);
}

void TkxStringGrid::DrawCheck(QPainter *painter, int ACol, int ARow, const QRect &R, bool AEnabled) const
{
    const QRect box = CheckBoxRect(R);
    bool ok = false;
    // "1" draws a tick and "2" the partly checked state; an empty, non-numeric or other value
    // draws an empty box.
    const int value = Cells(ACol, ARow).toInt(&ok);
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = box;
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    if (ok && value == 1)
        option.state |= QStyle::State_On;
    else if (ok && value == 2)
        option.state |= QStyle::State_NoChange;
    else
        option.state |= QStyle::State_Off;
    if (AEnabled)
        option.state |= QStyle::State_Enabled;
    else
        option.state &= ~QStyle::State_Enabled;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter, this);
    // The flat look is painted over the style's box: an inner ring in the base colour, then a dark
    // outline. drawRect with a one-pixel pen reaches one pixel beyond the width, so for a 13-pixel
    // box the outline is given as 12 and the ring as 10.
    if (FFlatCheckBox) {
        painter->save();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(palette().color(QPalette::Base));
        painter->drawRect(box.adjusted(1, 1, -2, -2));
        painter->setPen(palette().color(QPalette::Dark));
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

bool TkxStringGrid::GetChecked(int ACol, int ARow) const
{
    if (ACol < 0 || ACol >= FEditStyles.size() || !IsCheckStyle(FEditStyles[ACol]))
        return false;
    // The partly checked "2" reads as not checked, so toggling such a cell stores "1".
    return Cells(ACol, ARow) == QLatin1String("1");
}

void TkxStringGrid::SetChecked(int ACol, int ARow, bool value)
{
    if (ACol < 0 || ACol >= FEditStyles.size() || !IsCheckStyle(FEditStyles[ACol]))
        return;
    // Unchecked is stored as an empty text, not "0". SetEditText then finds the text already in
    // place and serves to run the two edit handlers, also when the value did not change.
    setCells(ACol, ARow, value ? QStringLiteral("1") : QString());
    SetEditText(ACol, ARow, Cells(ACol, ARow));
}

// Blank means characters up to U+0020, so spaces, tabs and line breaks count as empty while a
// full-width space counts as text. A cell outside the grid reads as empty and gives true.
bool TkxStringGrid::IsNull(int ACol, int ARow) const
{
    const QString text = Cells(ACol, ARow);
    for (const QChar c : text)
        if (!IsBlankOrControl(c))
            return false;
    return true;
}

// Runs the before handler, the write and the after handler in that order. Both handlers receive
// Value itself and run even when the cell already holds it.
void TkxStringGrid::SetEditText(int ACol, int ARow, const QString &Value)
{
    if (OnBeforeSetEditText)
        OnBeforeSetEditText(this, ACol, ARow, Value);
    setCells(ACol, ARow, Value);
    if (OnSetEditText)
        OnSetEditText(this, ACol, ARow, Value);
}

// ---------------------------------------------------------------- rows and columns

void TkxStringGrid::Clear()
{
    setUpdatesEnabled(false);
    // The destructor turns painting back on however the function is left, including by an
    // exception from a handler.
    struct Redraw
    {
        TkxStringGrid *grid;
        ~Redraw()
        {
            grid->setUpdatesEnabled(true);
            grid->viewport()->update();
        }
    } redraw{this};
    // Closed before the texts are emptied; otherwise a later close would put the typed text into a
    // cell just cleared.
    HideEditor();
    for (int r = FFixedRows; r < RowCount(); ++r)
        for (int c = FFixedCols; c < FColCount; ++c)
            FCells[r][c].Text.clear();
    FModel->AllChanged();
    // The current cell moves to the first data cell before the rows go, so it need not lie in a
    // removed row. One data row remains: with 1 fixed row the count becomes 2, and a grid without
    // data rows gains one.
    MoveCurrent(FFixedCols, FFixedRows);
    setRowCount(FFixedRows + 1);
}

void TkxStringGrid::MoveRow(int FromIndex, int ToIndex)
{
    moveLine(true, FromIndex, ToIndex);
}

// Moves one row or column so that it ends at index `to`; the lines between shift by one. Indexes
// outside the grid and from == to return early, which also avoids a move that Qt's begin call
// would reject.
void TkxStringGrid::moveLine(bool row, int from, int to)
{
    const int count = row ? RowCount() : FColCount;
    const int fixed = row ? FFixedRows : FFixedCols;
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    // A move among the data lines moves the model's; one with a fixed line
    // resets it.
    const bool dataMove = from >= fixed && to >= fixed;
    if (dataMove && row)
        FModel->BeginMoveRow(from - fixed, to - fixed);
    else if (dataMove)
        FModel->BeginMoveCol(from - fixed, to - fixed);
    // The data moves between the begin and end calls, so the view's persistent indexes, the
    // current cell among them, follow their line.
    if (row) {
        FCells.move(from, to);
    } else {
        for (auto &cells : FCells)
            cells.move(from, to);
    }
    if (dataMove && row) {
        FModel->EndMoveRow();
    } else if (dataMove) {
        FModel->EndMoveCol();
    } else {
        // A line crossing the fixed border changes headers and data together, which a model move
        // cannot express. The reset loses the current cell, so one is chosen again.
        FModel->BeginReset();
        FModel->EndReset();
        EnsureCurrent();
    }
    PlaceEditor();
}

// Appends a row and moves it up to Index. In a grid of 5 rows InsertRow(2) creates row 5 and moves
// it to 2, pushing the old rows 2 to 4 down. An Index outside the grid leaves the new row at the
// end.
void TkxStringGrid::InsertRow(int Index)
{
    setRowCount(RowCount() + 1);
    for (auto &cell : FCells.last())
        cell = TCell();
    MoveRow(RowCount() - 1, Index);
}

void TkxStringGrid::DeleteRow(int Index)
{
    if (Index < 0 || Index >= RowCount())
        return;
    const bool wasEditing = EditorMode();
    // Typed text is delivered while its row still has its old number; after the move it would
    // belong to another row.
    if (wasEditing)
        HideEditor();
    // Deleting is a move to the end followed by a cut of the last row. With 5 rows, deleting 2
    // turns the old rows 3 and 4 into 2 and 3, then drops row 4.
    MoveRow(Index, RowCount() - 1);
    setRowCount(RowCount() - 1);
    if (Index < RowCount() - 1)
        setRow(Index);
    if (wasEditing)
        ShowEditor();
}

// Works like InsertRow but also makes the new column current. Cells shift to the right while edit
// styles stay at their positions, so a caller sets the styles again if they should follow the
// columns.
void TkxStringGrid::InsertCol(int Index)
{
    setColCount(FColCount + 1);
    for (auto &row : FCells)
        row.last() = TCell();
    moveLine(false, FColCount - 1, Index);
    setCol(Index);
}

// ---------------------------------------------------------------- change tracking

void TkxStringGrid::Save()
{
    // The copy includes the fixed rows and holds texts alone; a changed object does not count as a
    // change.
    FSaveRows.resize(RowCount());
    for (int r = 0; r < RowCount(); ++r)
        FSaveRows[r] = Rows(r);
}

QString TkxStringGrid::SaveCells(int ACol, int ARow) const
{
    // A cell beyond the saved copy gives an empty string, not an error.
    return SaveRows(ARow).value(ACol);
}

QStringList TkxStringGrid::SaveRows(int ARow) const
{
    return ARow >= 0 && ARow < FSaveRows.size() ? FSaveRows[ARow] : QStringList();
}

QStringList TkxStringGrid::SaveCols(int ACol) const
{
    QStringList result;
    for (const auto &row : FSaveRows)
        result << row.value(ACol);
    return result;
}

// Rows are compared as lists of cells, so that a line break inside a cell
// cannot make two different rows look alike.
bool TkxStringGrid::IsChanged() const
{
    if (RowCount() != SaveRowCount())
        return true;
    // The row counts are equal here, so FSaveRows[r] exists. A different number of columns makes
    // the lists differ in length and therefore counts as changed.
    for (int r = 0; r < RowCount(); ++r)
        if (Rows(r) != FSaveRows[r])
            return true;
    return false;
}

bool TkxStringGrid::IsChangedRow(int ARow) const
{
    if (ARow < 0)
        return true;
    // A row added since Save is compared with an empty list and is changed, even if its cells are
    // blank. A row past the end of both compares two empty lists and is unchanged.
    return Rows(ARow) != SaveRows(ARow);
}

bool TkxStringGrid::IsChangedCol(int ACol) const
{
    // A column that the saved copy does not hold counts as changed, as does a grid saved without
    // rows.
    if (RowCount() != SaveRowCount() || ACol < 0 || ACol >= FColCount || FSaveRows.isEmpty()
        || ACol >= FSaveRows[0].size())
        return true;
    for (int r = 0; r < RowCount(); ++r)
        if (FCells[r][ACol].Text != FSaveRows[r].value(ACol))
            return true;
    return false;
}

bool TkxStringGrid::IsChangedCell(int ACol, int ARow) const
{
    // Unlike IsChangedRow, a blank cell in an added row counts as unchanged, because a missing
    // saved cell reads as empty.
    return Cells(ACol, ARow) != SaveCells(ACol, ARow);
}

// ---------------------------------------------------------------- in-place editor

bool TkxStringGrid::EditorMode() const
{
    // The editor object is created once and then hidden, not deleted, so its existence alone does
    // not mean editing is going on.
    return FInplaceEditor && FInplaceEditor->isVisible();
}

void TkxStringGrid::setEditorMode(bool value)
{
    if (value)
        ShowEditor();
    else
        HideEditor();
}

bool TkxStringGrid::CanEditShow() const
{
    // Check-box cells hold their value as "1" or empty; typing into them would
    // replace that value with the typed text.
    return FOptions.testFlag(goEditing) && !FOptions.testFlag(goRowSelect) && currentIndex().isValid()
        && !IsCheckStyle(EditStyles(Col()));
}

// Opens the editor on the current cell, creating it on the first call. The steps depend on their
// order: pending text is delivered, the cell is recorded, the style and contents are set, and the
// editor is placed before it is shown.
void TkxStringGrid::ShowEditor()
{
    if (!CanEditShow())
        return;
    if (!FInplaceEditor) {
        FInplaceEditor = new TkxInplaceEditor(this);
        FInplaceEditor->OnGetPickListitems = [this](int ACol, int ARow, QStringList &Items) {
            if (OnGetPickListitems)
                OnGetPickListitems(ACol, ARow, Items);
        };
    }
    // Shown again while open: what was typed goes to its cell before the
    // editor takes the current cell's text.
    if (EditorMode())
        FInplaceEditor->InputComplite();
    // The edited cell is kept apart from the current one, since the current cell may already have
    // moved on when the editor is closed.
    FInplaceCol = Col();
    FInplaceRow = Row();
    switch (EditStyles(FInplaceCol)) {
    case geEllipsis:
        FInplaceEditor->setEditStyle(esEllipsis);
        break;
    case gePickList:
    case geDropList:
        FInplaceEditor->setEditStyle(esPickList);
        break;
    default:
        FInplaceEditor->setEditStyle(esSimple);
        break;
    }
    FInplaceEditor->UpdateContents();
    PlaceEditor();
    FInplaceEditor->show();
    FInplaceEditor->selectAll();
    // Opening the editor from code while the focus is in another control must not pull the focus
    // into the grid.
    if (hasFocus() || FInside)
        FInplaceEditor->setFocus(Qt::OtherFocusReason);
}

void TkxStringGrid::HideEditor()
{
    if (!EditorMode())
        return;
    const bool hadFocus = FInplaceEditor->hasFocus();
    FInplaceEditor->CloseUp(false);
    // Closing keeps the input: typed text is delivered before the editor hides.
    FInplaceEditor->InputComplite();
    // The focus goes back to the grid before the editor hides, so that it
    // never passes through another control on the way.
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    FInplaceEditor->hide();
    // With -1 PlaceEditor does nothing, so scrolling or resizing does not position a closed
    // editor.
    FInplaceCol = FInplaceRow = -1;
}

void TkxStringGrid::PlaceEditor()
{
    // Called whenever cells may have moved on screen: after scrolling, resized sections, new
    // geometry and moved lines.
    if (!FInplaceEditor || FInplaceCol < 0)
        return;
    FInplaceEditor->setGeometry(visualRect(IndexOf(FInplaceCol, FInplaceRow)));
}

void TkxStringGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // An open editor still belongs to the previous cell, so it is closed first and reopened just
    // in the always-show mode. A closed one opens in that mode while the focus is inside the grid.
    if (EditorMode()) {
        HideEditor();
        if (FOptions.testFlag(goAlwaysShowEditor))
            ShowEditor();
    } else if (FOptions.testFlag(goAlwaysShowEditor) && FInside) {
        ShowEditor();
    }
}

void TkxStringGrid::updateGeometries()
{
    QTableView::updateGeometries();
    PlaceEditor();
}

void TkxStringGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    PlaceEditor();
}

// ---------------------------------------------------------------- keys

bool TkxStringGrid::GridKeyDown(int key, Qt::KeyboardModifiers shift)
{
    const bool ctrl = shift.testFlag(Qt::ControlModifier);
    const int col = Col();
    const int row = Row();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (FGridMode == geAccess) {
            // Access mode steps to the next column and stops at the last; it does not wrap to the
            // next row.
            if (col < FColCount - 1)
                setCol(col + 1);
        } else if (FGridMode == geExcel && EditStyles(col) == geSimple) {
            HideEditor();
            if (shift.testFlag(Qt::ShiftModifier)) {
                if (row > 1)
                    setRow(row - 1);
            } else if (row < RowCount() - 1) {
                setRow(row + 1);
            }
        }
        return true;
    case Qt::Key_Up:
        // Ctrl+Up goes to the first row in view, not the first row of the grid.
        MoveCurrent(col, ctrl ? TopRow() : qMax(FFixedRows, row - 1));
        return true;
    case Qt::Key_Down:
        MoveCurrent(col, qMin(RowCount() - 1, row + 1));
        return true;
    case Qt::Key_Left:
        MoveCurrent(qMax(FFixedCols, col - 1), row);
        return true;
    case Qt::Key_Right:
        MoveCurrent(qMin(FColCount - 1, col + 1), row);
        return true;
    case Qt::Key_PageUp:
        MoveCurrent(col, qMax(FFixedRows, row - qMax(1, VisibleRowCount())));
        return true;
    case Qt::Key_PageDown:
        // With 12 rows, 10 of them visible, a page down from row 5 is clamped from 15 to 11. The
        // qMax keeps the key moving when no row fits whole.
        MoveCurrent(col, qMin(RowCount() - 1, row + qMax(1, VisibleRowCount())));
        return true;
    case Qt::Key_Home:
        if (ctrl)
            MoveCurrent(FFixedCols, FFixedRows);
        else
            MoveCurrent(FFixedCols, row);
        return true;
    case Qt::Key_End:
        if (ctrl)
            MoveCurrent(FColCount - 1, RowCount() - 1);
        else
            MoveCurrent(FColCount - 1, row);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // The grid keeps Tab whatever its options; it moves between columns
        // only with goTabs.
        if (shift.testFlag(Qt::AltModifier) || !FOptions.testFlag(goTabs))
            return true;
        if (key == Qt::Key_Backtab || shift.testFlag(Qt::ShiftModifier)) {
            if (col > FFixedCols)
                MoveCurrent(col - 1, row);
            else if (row > FFixedRows)
                MoveCurrent(FColCount - 1, row - 1);
        } else {
            // Tab wraps from the last column to the first data column of the next row, and stays
            // put in the last cell; Backtab mirrors this.
            if (col < FColCount - 1)
                MoveCurrent(col + 1, row);
            else if (row < RowCount() - 1)
                MoveCurrent(FFixedCols, row + 1);
        }
        return true;
    case Qt::Key_F2:
        ShowEditor();
        return true;
    default:
        return false;
    }
}

// The second half of Enter, run after GridKeyDown. Access mode keeps its editor, and a simple cell
// in Excel mode ends with the editor closed, even if the move to the next row reopened it. Other
// cells toggle the editor.
void TkxStringGrid::GridEnterChar()
{
    if (FGridMode == geAccess)
        return;
    if (FGridMode == geExcel && EditStyles(Col()) == geSimple) {
        HideEditor();
        return;
    }
    // The platform's Enter: opens a closed editor and closes an open one.
    if (EditorMode())
        HideEditor();
    else
        ShowEditor();
}

void TkxStringGrid::keyPressEvent(QKeyEvent *e)
{
    if (e->matches(QKeySequence::Copy)) {
        copy();
        e->accept();
        return;
    }
    const int key = e->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        GridKeyDown(key, e->modifiers());
        GridEnterChar();
        e->accept();
        return;
    }
    if (GridKeyDown(key, e->modifiers())) {
        e->accept();
        return;
    }
    const QString text = e->text();
    // What passes is one printable character. Control characters, function keys and text of
    // several units go to the view.
    if (text.size() != 1 || text[0].unicode() < 0x20 || text[0].unicode() == 0x7F) {
        QTableView::keyPressEvent(e);
        return;
    }
    const char16_t ch = text[0].unicode();
    // A printable ASCII key toggles the box, not just the space bar. geViewCheckBox cells are left
    // alone, and CanEditShow below keeps the editor closed on both kinds.
    if (ch <= 0x7E && EditStyles(Col()) == geCheckBox && currentIndex().isValid())
        SetChecked(Col(), Row(), !GetChecked(Col(), Row()));
    // A typed character opens the editor and goes into it.
    if (!EditorMode() && CanEditShow()) {
        ShowEditor();
        if (EditorMode()) {
            // ShowEditor has selected the whole text, so the forwarded character replaces it. F2
            // opens the same way but sends no character, leaving the text in place.
            QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text());
            QApplication::sendEvent(FInplaceEditor, &copy);
        }
    }
    e->accept();
}

// ---------------------------------------------------------------- mouse and focus

void TkxStringGrid::mousePressEvent(QMouseEvent *e)
{
    const QModelIndex hit = indexAt(e->position().toPoint());
    // Noted before the base class moves the current cell. It separates a click that selects a cell
    // from a second one that opens its editor.
    const bool wasCurrent = hit.isValid() && hit == currentIndex();
    // A click onto another cell asks first, as the keys do: the owner sets
    // the cell's editing there (and may refuse the cell).
    if (hit.isValid() && !wasCurrent && OnSelectCell) {
        bool canSelect = true;
        OnSelectCell(this, hit.column() + FFixedCols, hit.row() + FFixedRows, canSelect);
        if (!canSelect) {
            // The base class is not called, so the refused cell does not become current. On
            // acceptance it sets the current cell without MoveCurrent, so the handler is asked
            // once here.
            e->accept();
            return;
        }
    }
    QTableView::mousePressEvent(e);
    if (!hit.isValid())
        return;
    if (EditStyles(Col()) == geCheckBox)
        SetChecked(Col(), Row(), !GetChecked(Col(), Row()));
    else if (wasCurrent && e->button() == Qt::LeftButton && !EditorMode())
        ShowEditor();
}

void TkxStringGrid::mouseReleaseEvent(QMouseEvent *e)
{
    QTableView::mouseReleaseEvent(e);
    // A click moves the composition window to the current cell.
    UpdateInputMethod(Qt::ImCursorRectangle | Qt::ImFont);
}

QVariant TkxStringGrid::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImCursorRectangle: {
        const QRect cell = visualRect(currentIndex());
        if (!cell.isValid())
            break;
        // visualRect is relative to the viewport, while the query expects grid coordinates, which
        // include the headers; mapTo adds that offset.
        const QPoint at = viewport()->mapTo(this, cell.topLeft() + QPoint(2, 2));
        return QRect(at, QSize(1, fontMetrics().height()));
    }
    case Qt::ImFont:
        return font();
    default:
        break;
    }
    return QTableView::inputMethodQuery(query);
}

void TkxStringGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    // The second press has already arrived as a press (and toggled a check cell).
    const QModelIndex hit = indexAt(e->position().toPoint());
    QTableView::mouseDoubleClickEvent(e);
    if (hit.isValid() && e->button() == Qt::LeftButton && !EditorMode())
        ShowEditor();
}

void TkxStringGrid::focusInEvent(QFocusEvent *e)
{
    QTableView::focusInEvent(e);
    // Focus coming back from the in-place editor finds FInside still set and is not treated as a
    // new entry.
    if (!FInside)
        GridEnter();
}

void TkxStringGrid::focusOutEvent(QFocusEvent *e)
{
    QTableView::focusOutEvent(e);
    QWidget *next = QApplication::focusWidget();
    // Opening a popup or passing the focus to the in-place editor does not leave the grid.
    if (e->reason() == Qt::PopupFocusReason || (FInplaceEditor && next == FInplaceEditor))
        return;
    GridExit();
}

void TkxStringGrid::GridEnter()
{
    FInside = true;
    EnsureCurrent();
    if (OnSelectCell) {
        bool canSelect = true;
        // The answer is not used here, as the cell is already current; the call lets the owner
        // prepare it as on a normal move.
        OnSelectCell(this, Col(), Row(), canSelect);
    }
    if (OnShowEditor && FInplaceEditor)
        OnShowEditor(this, Col(), Row(), FInplaceEditor);
    if (FOptions.testFlag(goAlwaysShowEditor) && !EditorMode())
        ShowEditor();
}

void TkxStringGrid::GridExit()
{
    FInside = false;
    // Typed text is delivered on leaving, but the editor stays visible; closing it is left to
    // HideEditor.
    if (EditorMode() && FOptions.testFlag(goEditing))
        FInplaceEditor->InputComplite();
}

void TkxStringGrid::DragOverFromEditor(QObject *source, const QPoint &editorPos, bool &accept)
{
    // Without a handler `accept` keeps the value the caller gave it. Otherwise the position is
    // converted, so the handler receives grid coordinates although the drag is over the editor.
    if (!OnDragOver)
        return;
    const QPoint p = FInplaceEditor->mapTo(this, editorPos);
    OnDragOver(this, source, p.x(), p.y(), accept);
}

void TkxStringGrid::DragDropFromEditor(QObject *source, const QPoint &editorPos)
{
    if (!OnDragDrop)
        return;
    const QPoint p = FInplaceEditor->mapTo(this, editorPos);
    OnDragDrop(this, source, p.x(), p.y());
}

void TkxStringGrid::copy()
{
    // With the editor open its own copy decides what is taken; otherwise the whole text of the
    // current cell goes to the clipboard, including the "1" of a check cell.
    if (EditorMode()) {
        FInplaceEditor->copy();
        return;
    }
    if (currentIndex().isValid())
        QApplication::clipboard()->setText(Cells(Col(), Row()));
}
