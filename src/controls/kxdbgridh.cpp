/*
 * Shows a data set turned on its side: each model column is a record and each row an item of
 * m_rows, with the indicator as the horizontal header and the titles as the vertical one. doLayout
 * lets the items follow the fields, measures fonts for the row and title sizes, sets the model's
 * rows and ends in refresh. All record columns share m_defaultColWidth, so sizing one by mouse
 * goes through applyColumnWidth to the rest. The m_inLayout flag keeps layout from entering itself
 * and marks section resizes made by the code, which must not be taken for the user's.
 */
#include "controls/kxdbgridh.h"

#include "controls/kxdbgridcommon.h"
#include "core/exceptiondisplay.h"
#include "platform/db/kxdatasource.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

using namespace kxgrid;

namespace {

// Title column width before the captions widen it.
constexpr int TitleColumnWidth = 64;
// A right press this far below the indicator offset keeps the selection.
constexpr int IndicatorPressHeight = 17;

} // namespace

TGridItem *TkxDBGridH::itemAt(int position) const
{
    return position >= 0 && position < m_rows.Count() ? m_rows.Item(position) : nullptr;
}

void TkxDBGridH::drawCellEvent(QPainter *painter, const QRect &rect, const QModelIndex &index, TGridItem *item,
                               bool highlighted) const
{
    if (OnDrawRowCell) {
        // Holds the record being painted only while the handler runs; -1 means no cell is being
        // drawn.
        m_drawingRecord = RecordOfColumn(index.column());
        OnDrawRowCell(painter, rect, index.row(), static_cast<TRow *>(item), highlighted);
        m_drawingRecord = -1;
    }
}


// ---------------------------------------------------------------- indicator row

TkxDBGridHIndicator::TkxDBGridHIndicator(TkxDBGridH *grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    // Without this the style's own minimum would stop narrow record columns.
    setMinimumSectionSize(1);
    setSectionsMovable(false);
}

QSize TkxDBGridHIndicator::sizeHint() const
{
    // Equal limits mean doLayout has fixed the height, which then replaces the one Qt derives from
    // the section contents.
    if (minimumHeight() == maximumHeight())
        return QSize(length(), minimumHeight());
    return QHeaderView::sizeHint();
}

void TkxDBGridHIndicator::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->fillRect(rect, m_grid->m_fixedColor);
    const QPalette &pal = palette();
    // Light lines at the top and left and dark ones at the bottom and right make the cell look
    // raised.
    painter->setPen(pal.color(QPalette::Light));
    painter->drawLine(rect.topLeft(), rect.topRight());
    painter->drawLine(rect.topLeft(), rect.bottomLeft());
    painter->setPen(pal.color(QPalette::Dark));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    const TIndicatorGlyph glyph = m_grid->IndicatorGlyph(logicalIndex);
    if (glyph == igNone)
        return;
    const QPixmap pm = TransposedIndicatorPixmap(glyph);
    // Left edge plus 2 less the margin (1 with both line options, else 2).
    const TDBGridOptions o = m_grid->m_options;
    // With a cell starting at 100, both line options put the glyph at 100 + 2 - 1 = 101, otherwise
    // at 100; right-to-left layout adds one more.
    const int margin = o.contains(dgColLines) && o.contains(dgRowLines) ? 1 : 2;
    const int x = rect.left() + 2 - margin + (layoutDirection() == Qt::RightToLeft ? 1 : 0);
    const int y = rect.top() + (rect.height() - pm.height()) / 2;
    painter->drawPixmap(x, y, pm);
}

void TkxDBGridHIndicator::mousePressEvent(QMouseEvent *event)
{
    // Near a section border the header sizes the record columns.
    const int x = event->position().toPoint().x();
    const int section = logicalIndexAt(x);
    // In Fixed mode, without dgColumnResize, there is no border zone and the whole cell goes to
    // the grid. So does a press beyond the last section, where the index is -1.
    if (section >= 0 && sectionResizeMode(section) == QHeaderView::Interactive) {
        const int left = sectionViewportPosition(section);
        const int right = left + sectionSize(section);
        // For a section from 100 to 200 the zones are x up to 103 and from 197. The first section
        // has no left zone, as no column lies before it to be sized.
        if (x >= right - 3 || (section > 0 && x <= left + 3)) {
            QHeaderView::mousePressEvent(event);
            return;
        }
    }
    m_grid->IndicatorPressed(event);
}

// ---------------------------------------------------------------- grid

TkxDBGridH::TkxDBGridH(QWidget *parent) : TkxDBGridOf(parent), m_rows(this)
{
    m_nullEditTextEmpty = true;
    m_recordsShown = 4;
    setUpView(true, new TkxDBGridHIndicator(this), new TkxGridTitleHeader(Qt::Vertical, this));
    m_indicator->setSectionResizeMode(QHeaderView::Interactive);
    m_indicator->setDefaultSectionSize(m_defaultColWidth);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionsMovable(false);
    verticalHeader()->setHighlightSections(false);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The tests let through only a drag by the user: applyColumnWidth resizes sections under
    // m_inLayout, and without that test each of those resizes would call it again.
    connect(m_indicator, &QHeaderView::sectionResized, this, [this](int, int, int newSize) {
        if (m_inLayout || m_updateLock > 0 || m_layoutLock > 0 || !m_link.Active())
            return;
        applyColumnWidth(newSize);
    });
    // A press on a title moves nothing (the view would select the row).
    disconnect(verticalHeader(), &QHeaderView::sectionPressed, this, nullptr);
    // Passing nullptr removes every connection of the signal to this grid, so a handler of the
    // grid's own for either signal would have to be connected after this point.
    disconnect(verticalHeader(), &QHeaderView::sectionEntered, this, nullptr);
    connect(verticalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (OnTitleClick && section >= 0 && section < m_rows.Count())
            OnTitleClick(m_rows[section]);
    });
    doLayout();
}

TkxDBGridH::~TkxDBGridH()
{
    // Detached in the destructor body, while m_rows and the headers still exist, so that a late
    // notification from the link finds no half-destroyed grid.
    m_link.setDataSource(nullptr);
}

void TkxDBGridH::optionsChanged()
{
    // The mode set here also decides whether the indicator's mousePressEvent offers border zones.
    m_indicator->setSectionResizeMode(m_options.contains(dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void TkxDBGridH::setDefaultColWidth(int value)
{
    if (value < 0)
        return;
    applyColumnWidth(value);
}

void TkxDBGridH::setColCount(int value)
{
    // The count includes the title column when there is one: 5 columns with a title offset of 1
    // show 4 records.
    setRecordsShown(qMax(0, value - m_titleOffset));
}

int TkxDBGridH::GetColWidth(int column) const
{
    // Column 0 is the title column only while m_titleOffset is above 0; record columns are shifted
    // back by the offset to reach their section.
    if (m_titleOffset > 0 && column == 0)
        return verticalHeader()->width();
    return m_indicator->sectionSize(column - m_titleOffset);
}

void TkxDBGridH::applyColumnWidth(int width)
{
    // Every record column has the one width.
    m_defaultColWidth = width;
    // Only the stored width changes here; the owed layout reads it later through
    // setDefaultSectionSize.
    if (m_layoutOwed)
        return; // the layout on showing gives the columns this width
    m_inLayout = true;
    m_indicator->setDefaultSectionSize(width);
    // Brings along sections that still differ after the new default, such as the one just dragged.
    for (int i = 0; i < m_indicator->count(); ++i)
        if (m_indicator->sectionSize(i) != width)
            m_indicator->resizeSection(i, width);
    m_inLayout = false;
    refresh();
    if (m_options.contains(dgAlwaysShowEditor)) {
        // Hiding and showing again places the permanent editor anew in the resized cell.
        hideEditor();
        showEditor();
    }
}

// ---------------------------------------------------------------- layout

void TkxDBGridH::ItemChanged(TGridItem *item)
{
    // One row's appearance: repaint that grid row; its height stays.
    const int row = m_rows.IndexOf(item);
    // An item that is not among the rows has nothing to repaint.
    if (row < 0)
        return;
    viewport()->update(QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row)));
    verticalHeader()->viewport()->update();
}

void TkxDBGridH::ItemExpandedChanged(TGridItem *, bool expanded)
{
    if (m_rows.Count() == 0 || rowShows(m_currentItem))
        return;
    // Looks downwards after expanding and upwards after collapsing. If rows 3 and 4 were hidden by
    // a collapse and the current row is 4, the search ends at row 2. When no row shows in that
    // direction the current row stays.
    const int step = expanded ? 1 : -1;
    for (int r = m_currentItem; r >= 0 && r <= lastDataRow(); r += step) {
        if (rowShows(r)) {
            MoveToRow(r, 0);
            return;
        }
    }
}

bool TkxDBGridH::rowShows(int dataRow) const
{
    // Out-of-range rows count as not showing, so the searches may ask before checking their
    // bounds.
    return dataRow >= 0 && dataRow < m_rows.Count() && m_rows.Item(dataRow)->Showing();
}

void TkxDBGridH::doLayout()
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    // The editor goes first because layOutItems may delete or reorder the item it belongs to.
    hideEditor();
    layOutItems();
    // This way out has to clear m_inLayout too, or each later doLayout would return at once.
    if (holdLayout()) {
        m_inLayout = false;
        return;
    }

    // Heights run as in the record grid: field rows at the default row
    // height, the indicator row at the title height of depth 0.
    const QFontMetrics fm(font());
    // A font 15 high gives rows of 15 + 3 = 18, or 19 with row lines. A title font 20 high on a
    // showing row then raises this to 23 and the title height to 24.
    m_rowHeight = fm.height() + 3 + (m_options.contains(dgRowLines) ? 1 : 0);
    int titleHeight = 0;
    for (int i = 0; i < m_rows.Count(); ++i)
        if (m_rows[i]->Showing()) {
            const int lineSpacing = QFontMetrics(m_rows[i]->Title()->Font()).height();
            titleHeight = qMax(titleHeight, lineSpacing + 4);
            // A row holds its title too: a title font larger than the data
            // font makes every row higher.
            m_rowHeight = qMax(m_rowHeight, lineSpacing + 3);
        }
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    // With no showing row there is no title to measure, so the grid's title font sets the height.
    if (titleHeight == 0)
        titleHeight = QFontMetrics(m_titleFont).height() + 4;
    m_indicator->setFixedHeight(m_titleOffset > 0 ? titleHeight : m_rowHeight);
    m_indicator->setVisible(m_options.contains(dgIndicator));

    // The title column: 64 pixels, or wider for a longer caption (hidden
    // rows included).
    int titleWidth = TitleColumnWidth;
    for (int i = 0; i < m_rows.Count(); ++i)
        titleWidth = qMax(titleWidth, fm.horizontalAdvance(m_rows[i]->Title()->Caption()) + 4);
    verticalHeader()->setFixedWidth(titleWidth);
    verticalHeader()->setVisible(m_options.contains(dgTitles));
    setShowGrid(m_options.contains(dgColLines) || m_options.contains(dgRowLines));

    m_recordsShown = 0;
    // The model starts with all rows but no record columns. Rows must exist in it before
    // setRowHidden can hide any.
    m_model->Sync(m_rows.Count(), 0, true);
    for (int i = 0; i < m_rows.Count(); ++i)
        setRowHidden(i, !m_rows[i]->Showing());
    m_indicator->setDefaultSectionSize(m_defaultColWidth);
    m_inLayout = false;
    refresh();
}

void TkxDBGridH::clearView()
{
    m_recordsShown = 0;
    m_model->Sync(0, 0, true);
}

int TkxDBGridH::VisibleColCount() const
{
    // Counts whole columns only: 450 pixels at width 100 give 4. The inner qMax prevents a
    // division by zero, as setDefaultColWidth accepts 0; the outer one reports at least one
    // column.
    return qMax(1, viewport()->width() / qMax(1, m_defaultColWidth));
}

int TkxDBGridH::RecordOfColumn(int column) const
{
    return recordAt(column);
}

void TkxDBGridH::updateGeometries()
{
    QTableView::updateGeometries();
    // Has to follow the base call, which sets the scroll bars by Qt's own reckoning and would
    // otherwise overwrite the grid's.
    updateScrollBar();
}

int TkxDBGridH::shownItemNear(int dataRow) const
{
    if (rowShows(dataRow))
        return dataRow;
    // The current field row was hidden: the next showing one, else the one
    // before.
    int r = dataRow;
    // With rows 2 and 3 of 0 to 4 hidden, a start at 2 ends at 4. If 4 is hidden as well, the
    // second search runs back from 2 to 1. It stops at 0 even when that row is hidden, so the
    // result need not be a showing row.
    while (r <= lastDataRow() && !rowShows(r))
        ++r;
    if (r > lastDataRow())
        for (r = dataRow; r > 0 && !rowShows(r);)
            --r;
    return r;
}

// ---------------------------------------------------------------- link notifications

// ---------------------------------------------------------------- selection state

QRect TkxDBGridH::GetCellRect(int record, int dataRow) const
{
    // Model columns count from the first record in the window: record 12 with m_firstRecord 10 is
    // column 2.
    return visualRect(m_model->index(dataRow, record - m_firstRecord));
}

void TkxDBGridH::MoveRow(int fromDataRow, int toDataRow)
{
    if (fromDataRow < 0 || fromDataRow >= m_rows.Count() || toDataRow < 0 || toDataRow >= m_rows.Count()
        || fromDataRow == toDataRow)
        return;
    // The move is done before the handler is told, so OnRowMoved already sees the new order; a
    // move onto the same position is not reported.
    m_rows[fromDataRow]->setIndex(toDataRow);
    if (OnRowMoved)
        OnRowMoved(fromDataRow, toDataRow);
}

// ---------------------------------------------------------------- keys

void TkxDBGridH::wheelEvent(QWheelEvent *event)
{
    // The wheel moves to the next or previous field row, as the grid's own
    // row moves do; the records and the selection stay.
    const int dy = event->angleDelta().y();
    // Horizontal wheel movement has no vertical part and is left to the table view.
    if (dy == 0 || m_rows.Count() == 0) {
        QTableView::wheelEvent(event);
        return;
    }
    event->accept();
    // One event moves one showing row, however large its delta; a negative delta means the next
    // row.
    const int step = dy < 0 ? 1 : -1;
    int target = m_currentItem + step;
    while (target >= 0 && target <= lastDataRow() && !rowShows(target))
        target += step;
    // heldForEdit is asked only once a target row exists, so the wheel at either end does nothing
    // further.
    if (target < 0 || target > lastDataRow() || heldForEdit())
        return;
    RunShowingErrors([&] {
        AutoCommitScope commit(m_link.DataSet());
        // Pending input has to reach its field before the current item changes. If this throws,
        // setCurrentItem is not reached and the row stays; the commit scope still ends properly.
        m_link.UpdateRecord();
        setCurrentItem(target);
    });
    viewport()->update();
}

// ---------------------------------------------------------------- mouse

bool TkxDBGridH::rightPressKeepsSelection(const QMouseEvent *event, bool onIndicator) const
{
    // The press point in grid coordinates (the indicator row at the top).
    const int y = event->position().toPoint().y() + (!onIndicator && m_indicator->isVisible() ? m_indicator->height() : 0);
    // A press in the cells has the visible indicator's height added first. With an offset of 1 the
    // limit is 18: a press at 10 on the indicator keeps the selection, while one at 10 in the
    // cells below a 20-pixel indicator counts as 30 and does not.
    return y < m_indicatorOffset + IndicatorPressHeight;
}

