/*
 * Shows a data set's records in a table view and follows the data set's current record. The Qt
 * model holds just the records in view: m_firstRecord maps view positions to records, and refresh
 * recomputes it, resizes the model, then places scroll bar and current cell. Structural changes
 * run through BeginLayout and EndLayout into doLayout, which ends in refresh. A grid hidden on
 * purpose notes what it owes and settles it when shown. Keys, presses and scroll actions go
 * through runInput and move the data set, then the view follows. The locks stop these paths from
 * re-entering each other.
 */
#include "controls/kxdbgrid.h"

#include "controls/celltext.h"
#include "controls/framecache.h"
#include "controls/kxdataentry.h"
#include "controls/kxdbgridcommon.h"
#include "controls/kxdbgridh.h"

#include "controls/kxgridclipboard.h"
#include "controls/kxscrollbar.h"
#include "core/exceptiondisplay.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "core/uihelpers.h"
#include "platform/db/cancelerror.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdatasource.h"
#include "platform/db/kxdberror.h"
#include "platform/rtl/datetime.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QPaintEvent>
#include <QPointer>
#include <QStyleOptionFrame>
#include <QStyleOptionHeader>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

using namespace kxgrid;

namespace {

constexpr int IndicatorWidth = 11;

bool shiftHeld() { return ShiftHeld(); }

// A title section's palette: the header's own with the title's background.
// The style keeps the section backgrounds it has drawn by the palette's
// cache key, so the same palette object is handed out for the same base and
// background (a palette changed per paint would miss every time and fill
// the pixmap cache with copies).
QPalette titlePalette(const QPalette &base, const QBrush &background)
{
    struct Entry
    {
        qint64 baseKey;
        QBrush background;
        QPalette palette;
    };
    static std::vector<Entry> entries; // painting happens on the GUI thread only
    const qint64 key = base.cacheKey();
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry &e) { return e.baseKey == key && e.background == background; });
    if (it == entries.end()) {
        // The list is bounded at 32 pairs of base palette and background. The next new pair
        // empties it first, which costs some repeated building but keeps the linear search short.
        if (entries.size() >= 32)
            entries.clear();
        QPalette p = base;
        p.setBrush(QPalette::Button, background);
        p.setBrush(QPalette::Window, background);
        entries.push_back({key, background, p});
        it = entries.end() - 1;
    }
    QPalette p = it->palette;
    // An entry is found by base key and background alone, so it may have been stored while another
    // colour group was current. The group is therefore set from this call's base on the copy
    // handed out.
    p.setCurrentColorGroup(base.currentColorGroup());
    return p;
}

// The grid lines a table view draws with a solid pen, as 1-pixel fills:
// the same pixels, at a fraction of the cost of stroking a line per row and
// column (a large share of a page's paint).
void fillGridLines(const QTableView *view, const QRegion &region, const QColor &color, bool leftTopLines)
{
    const QHeaderView *vh = view->verticalHeader();
    const QHeaderView *hh = view->horizontalHeader();
    if (hh->count() == 0 || vh->count() == 0)
        return;
    const bool rtl = view->isRightToLeft();
    // The last pixels that sections cover, so that no line runs on into the empty area beside or
    // below them. Three columns of 100 pixels with offset 0, left to right, give lastX 299.
    const int lastX = hh->length() - hh->offset() - (rtl ? 0 : 1);
    const int lastY = vh->length() - vh->offset() - 1;
    QPainter p(view->viewport());
    for (QRect dirty : region) {
        dirty.setBottom(qMin(dirty.bottom(), lastY));
        if (rtl)
            dirty.setLeft(qMax(dirty.left(), view->viewport()->width() - lastX));
        else
            dirty.setRight(qMin(dirty.right(), lastX));
        if (!dirty.isValid())
            continue;
        // The section range is taken from the dirty rectangle. An edge that hits no section gives
        // -1 and is widened to the first or last section; right to left the two ends come out
        // swapped, hence the exchange.
        int left = hh->visualIndexAt(dirty.left());
        int right = hh->visualIndexAt(dirty.right());
        if (rtl)
            std::swap(left, right);
        if (left == -1)
            left = 0;
        if (right == -1)
            right = hh->count() - 1;
        int bottom = vh->visualIndexAt(dirty.bottom());
        if (bottom == -1)
            bottom = vh->count() - 1;
        // A strip whose top edge meets no row has no lines to draw. This is tested after bottom
        // has been settled, because top is compared with it as well.
        const int top = vh->visualIndexAt(dirty.top());
        if (top == -1 || top > bottom)
            continue;
        while (bottom > 0 && vh->isSectionHidden(vh->logicalIndex(bottom)))
            --bottom;
        for (int v = top; v <= bottom; ++v) {
            const int row = vh->logicalIndex(v);
            // The line lies on the last pixel row inside the cell: a row at y 20 that is 18 high
            // gets its line at y 37. Cells fill their whole rectangle, so lines must be painted
            // after them.
            if (!vh->isSectionHidden(row))
                p.fillRect(QRect(dirty.left(), view->rowViewportPosition(row) + view->rowHeight(row) - 1, dirty.width(), 1),
                           color);
        }
        for (int h = left; h <= right; ++h) {
            const int col = hh->logicalIndex(h);
            if (!hh->isSectionHidden(col))
                p.fillRect(QRect(view->columnViewportPosition(col) + (rtl ? 0 : view->columnWidth(col) - 1), dirty.top(), 1,
                                 dirty.height()),
                           color);
        }
        if (leftTopLines && hh->isHidden())
            p.fillRect(QRect(dirty.left(), view->rowViewportPosition(vh->logicalIndex(top)) - 1, dirty.width(), 1), color);
        if (leftTopLines && vh->isHidden()) {
            const int col = hh->logicalIndex(left);
            p.fillRect(QRect(view->columnViewportPosition(col) - 1 + (rtl ? view->columnWidth(col) + 1 : 0), dirty.top(), 1,
                             dirty.height()),
                       color);
        }
    }
}
bool ctrlHeld() { return CtrlHeld(); }

// Both data grids show the data font of the options, fixed pitch; the
// transposed grid's record columns are as wide as DataColWidthH letters "A".
const bool gridOptionsRegistered = [] {
    // Runs when the statics are initialised; the constant exists to trigger the registration. The
    // function answers false for a control that is not one of the data grids, before it has
    // touched anything.
    RegisterControlOptions([](QWidget *control) {
        auto *grid = qobject_cast<TkxCustomDBGrid *>(control);
        if (!grid)
            return false;
        QFont font = grid->font();
        // An empty family name or a size of zero or less leaves that part of the grid's present
        // font as it is.
        if (!AppOption.DataFontName.isEmpty())
            font.setFamily(AppOption.DataFontName);
        if (AppOption.DataFontSize > 0)
            font.setPointSize(AppOption.DataFontSize);
        font.setFixedPitch(true);
        grid->setFont(font);
        if (auto *h = qobject_cast<TkxDBGridH *>(control))
            h->setDefaultColWidth(
                QFontMetrics(font).horizontalAdvance(QString(qMax(0, AppOption.DataColWidthH), QLatin1Char('A'))));
        return true;
    });
    return true;
}();

} // namespace

// ---------------------------------------------------------------- model

TkxDBGridModel::TkxDBGridModel(TkxCustomDBGrid *grid, bool recordsAsColumns)
    : QAbstractTableModel(grid), m_grid(grid), m_recordsAsColumns(recordsAsColumns)
{
}

int TkxDBGridModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, hence 0 under a valid parent. With 5 items and 12 records the
    // model is 12 rows by 5 columns, or 5 rows by 12 columns when records run across.
    return parent.isValid() ? 0 : m_recordsAsColumns ? m_items : m_records;
}

int TkxDBGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_recordsAsColumns ? m_records : m_items;
}

QVariant TkxDBGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // Rows and columns are positions in the view, not record numbers, so the grid translates them
    // first. A cell without a record or field, or with an inactive link, gives an empty string.
    const int record = m_grid->recordOfCell(index);
    TGridItem *item = m_grid->cellItem(index);
    TkxField *f = item ? item->Field() : nullptr;
    if (record < 0 || !f || !m_grid->m_link.Active())
        return QString();
    return role == Qt::EditRole ? f->DataSet()->TextAt(record, f->Index()) : f->DataSet()->DisplayTextAt(record, f->Index());
}

bool TkxDBGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // The text goes to the grid's edit buffer and not into the model, which stores no cell values
    // of its own; data reads them from the data set when asked.
    m_grid->SetEditText(value.toString());
    return true;
}

QVariant TkxDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Titles exist along the item axis only: the horizontal header of the record grid, the
    // vertical one when records are columns. The other axis belongs to the indicator, which paints
    // without asking the model.
    if (orientation != (m_recordsAsColumns ? Qt::Vertical : Qt::Horizontal))
        return {};
    TGridItem *item = m_grid->itemAt(section);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole: return item->Title()->Caption();
    case Qt::FontRole: return item->Title()->Font();
    case Qt::BackgroundRole: return item->Title()->Color();
    case Qt::TextAlignmentRole: return int(item->Title()->Alignment() | Qt::AlignVCenter);
    default: return {};
    }
}

Qt::ItemFlags TkxDBGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_grid->m_options.contains(dgEditing))
        f |= Qt::ItemIsEditable;
    return f;
}

void TkxDBGridModel::Sync(int items, int records, bool itemsChanged)
{
    // A reset makes the view drop its current index and open editors. It is therefore kept for a
    // change of items; when only the number of records differs, the branches below insert or
    // remove at the end and leave the remaining cells alone. Going from 5 to 8 records inserts
    // positions 5 to 7.
    if (itemsChanged || items != m_items) {
        beginResetModel();
        m_items = items;
        m_records = records;
        endResetModel();
        return;
    }
    // Records come and go at the end of the record axis.
    if (records > m_records) {
        if (m_recordsAsColumns)
            beginInsertColumns({}, m_records, records - 1);
        else
            beginInsertRows({}, m_records, records - 1);
        m_records = records;
        m_recordsAsColumns ? endInsertColumns() : endInsertRows();
    } else if (records < m_records) {
        if (m_recordsAsColumns)
            beginRemoveColumns({}, records, m_records - 1);
        else
            beginRemoveRows({}, records, m_records - 1);
        m_records = records;
        m_recordsAsColumns ? endRemoveColumns() : endRemoveRows();
    }
    // After a scroll the same positions show other records although nothing was inserted or
    // removed. The whole area is announced as changed, since the model cannot tell which cells
    // still show the same value.
    if (m_items > 0 && m_records > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

TGridItem *TkxCustomDBGrid::cellItem(const QModelIndex &index) const
{
    return itemAt(recordsAsColumns() ? index.row() : index.column());
}

int TkxCustomDBGrid::recordAt(int position) const
{
    // Turns a position in the view into a zero-based record: with m_firstRecord 40, position 3 is
    // record 43. Positions outside the shown records give -1, which callers test before they touch
    // the data set.
    if (position < 0 || position >= recordsShown() || !m_link.Active())
        return -1;
    return m_firstRecord + position;
}

int TkxCustomDBGrid::recordOfCell(const QModelIndex &index) const
{
    return recordAt(recordsAsColumns() ? index.column() : index.row());
}

// ---------------------------------------------------------------- delegate

TkxDBGridDelegate::TkxDBGridDelegate(TkxCustomDBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

void TkxDBGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The order of painting matters: background, default text, the two draw handlers, and the
    // dotted frame last, so that handlers can paint over the default text but not over the frame.
    const TkxCustomDBGrid *g = m_grid;
    const QRect r = option.rect;
    TGridItem *item = g->cellItem(index);
    if (!item) {
        painter->fillRect(r, g->m_color);
        return;
    }
    if (!item->Showing())
        return;
    if (!g->m_link.Active()) {
        painter->fillRect(r, item->Color());
        return;
    }
    const bool highlight = g->cellHighlighted(index);
    const QPalette &pal = g->palette();
    const QColor fill = highlight ? pal.color(QPalette::Highlight) : item->Color();
    // The fill is skipped when the viewport's own background already has this colour, which saves
    // a fill for ordinary cells. Highlighted cells and columns with another colour still get
    // theirs.
    if (!g->viewportFilledWith(fill, option))
        painter->fillRect(r, fill);
    const int record = g->recordOfCell(index);
    // A cell that CoversCell claims for its record gets no default text. Its background is already
    // filled and the draw handlers below still run.
    if (g->m_defaultDrawing && !(g->CoversCell && record >= 0 && g->CoversCell(record, item)))
        g->DrawCellText(painter, r, item, highlight, index.data(Qt::DisplayRole).toString());
    // While the handlers run, this holds the record being painted. DefaultDrawDataCell and
    // DefaultDrawItemCell read it through drawnText, so a handler that calls them gets the text of
    // this row. Back at -1, they fall back to the current record.
    g->m_drawingRecord = record;
    if (g->OnDrawDataCell && g->m_drawingRecord >= 0 && const_cast<TkxCustomDBGrid *>(g)->items().State() == TDBGridColumnsState::csDefault)
        g->OnDrawDataCell(painter, r, item->Field(), highlight);
    g->drawCellEvent(painter, r, index, item, highlight);
    g->m_drawingRecord = -1;
    // The frame marks the current cell where no editor covers it. With row selection a single cell
    // has no meaning of its own, and under an update lock the current position may be about to
    // change.
    if (g->m_defaultDrawing && g->isCurrentCell(index) && !g->m_editorShown
        && (g->m_options.contains(dgAlwaysShowSelection) || g->hasFocus()) && !g->m_options.contains(dgRowSelect)
        && g->m_updateLock == 0) {
        painter->save();
        painter->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
        // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's width and height,
        // hence the reduction to stay inside the cell.
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

QWidget *TkxDBGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *e = new TDBGridInplaceEdit(m_grid, parent);
    // Remembered here because setEditorData, which the view calls next, compares its editor with
    // m_editor, and showEditor uses the pointer as soon as openPersistentEditor returns.
    m_grid->m_editor = e;
    return e;
}

void TkxDBGridDelegate::setEditorData(QWidget *editor, const QModelIndex &) const
{
    // The view hands the editor the stored value again whenever the record's
    // data changes (the first keystroke of a new record puts the data set in
    // insert state): what the user has typed stays until it is written or reset.
    if (editor == m_grid->m_editor && m_grid->m_link.Modified())
        return;
    // m_editText starts out equal to what the editor shows. refreshEditor later compares both with
    // the stored value to see whether anything has to be replaced.
    const QString text = m_grid->GetEditText();
    m_grid->m_editText = text;
    SetUpEditor(static_cast<TDBGridInplaceEdit *>(editor), m_grid->currentItem(), m_grid->font(), m_grid->GetEditLimit(), text);
}

void TkxDBGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &) const
{
    m_grid->SetEditText(static_cast<TDBGridInplaceEdit *>(editor)->text());
}

void TkxDBGridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

bool TkxDBGridDelegate::eventFilter(QObject *, QEvent *)
{
    // The editor and the grid handle every key themselves (Tab, Enter and
    // Escape included); the view's own commit-and-close does not apply.
    return false;
}

bool TkxCustomDBGrid::viewportFilledWith(const QColor &color, const QStyleOptionViewItem &option) const
{
    // What the view draws under a cell before the delegate (a selected or
    // alternate row's panel) is covered by the cell's own fill.
    if ((option.state & QStyle::State_Selected) || (option.features & QStyleOptionViewItem::Alternate))
        return false;
    const QWidget *vp = viewport();
    // The cell may rely on the background only if the viewport really paints one. Without
    // automatic filling, or with an attribute that suppresses it, old pixels would show through an
    // unfilled cell.
    if (!vp->autoFillBackground() || vp->testAttribute(Qt::WA_OpaquePaintEvent)
        || vp->testAttribute(Qt::WA_NoSystemBackground))
        return false;
    const QBrush &background = vp->palette().brush(vp->backgroundRole());
    // A pattern, a translucent colour or a different shade does not count as the same fill, so the
    // answer is false and the cell paints itself.
    return background.style() == Qt::SolidPattern && color.alpha() == 255 && background.color() == color;
}

void TkxCustomDBGrid::DrawCellText(QPainter *painter, const QRect &r, TGridItem *item, bool highlight,
                                   const QString &text) const
{
    const QPalette &pal = palette();
    painter->save();
    painter->setFont(item ? item->Font() : font());
    QColor pen = highlight ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    if (!isEnabled())
        pen = pal.color(QPalette::Disabled, QPalette::Text);
    painter->setPen(pen);
    const Qt::Alignment a = item ? item->Alignment() : Qt::AlignLeft;
    // The text gets 2 pixels of room on the left and 3 on the right, so a cell 100 pixels wide
    // leaves 95 for it. The full cell rectangle is passed along as well.
    kxcelltext::DrawCellText(painter, r.adjusted(2, 0, -3, 0), a, text, r);
    painter->restore();
}

std::optional<QString> TkxCustomDBGrid::drawnText(TkxField *field) const
{
    if (!field || !m_link.Active())
        return std::nullopt;
    // Inside a draw handler this is the painted record, otherwise the current one. No value is
    // returned without a field, an active link or a record, and the callers then draw nothing.
    const int record = m_drawingRecord >= 0 ? m_drawingRecord : m_link.ActiveRecord();
    if (record < 0)
        return std::nullopt;
    return field->DataSet()->DisplayTextAt(record, field->Index());
}

void TkxCustomDBGrid::DefaultDrawDataCell(QPainter *painter, const QRect &r, TkxField *field, bool highlight) const
{
    // Takes the font from the grid and the alignment from the field. DefaultDrawItemCell shows the
    // same text but uses the font and alignment of the grid item.
    const std::optional<QString> text = drawnText(field);
    if (!text)
        return;
    const QPalette &pal = palette();
    painter->save();
    painter->setFont(font());
    painter->setPen(!isEnabled() ? pal.color(QPalette::Disabled, QPalette::Text)
                    : highlight  ? pal.color(QPalette::HighlightedText)
                                 : pal.color(QPalette::Text));
    kxcelltext::DrawCellText(painter, r.adjusted(2, 0, -3, 0), field->Alignment(), *text, r);
    painter->restore();
}

void TkxCustomDBGrid::DefaultDrawItemCell(QPainter *painter, const QRect &r, TGridItem *item, bool highlight) const
{
    if (const std::optional<QString> text = drawnText(item ? item->Field() : nullptr))
        DrawCellText(painter, r, item, highlight, *text);
}

TGridItem *TkxDBGridV::itemAt(int position) const
{
    return position >= 0 && position < int(m_visibleColumns.size()) ? m_visibleColumns[size_t(position)] : nullptr;
}

bool TkxCustomDBGrid::isCurrentCell(const QModelIndex &index) const
{
    return recordOfCell(index) == m_link.ActiveRecord()
           && (recordsAsColumns() ? index.row() : index.column()) == m_currentItem;
}

void TkxDBGridV::drawCellEvent(QPainter *painter, const QRect &rect, const QModelIndex &index, TGridItem *item,
                               bool highlighted) const
{
    if (OnDrawColumnCell)
        OnDrawColumnCell(painter, rect, index.column(), static_cast<TColumn *>(item), highlighted);
}


// ---------------------------------------------------------------- indicator

TkxDBGridIndicator::TkxDBGridIndicator(TkxDBGridV *grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid)
{
    // The user cannot resize or click these sections; doLayout sets their height to the grid's row
    // height. The minimum of 1 keeps the header from forcing taller rows before the first layout.
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
    setMinimumSectionSize(1);
}

QSize TkxDBGridIndicator::sizeHint() const
{
    // Only the width counts for the grid; measuring every row's section
    // for the height would be wasted.
    return QSize(IndicatorWidth, length());
}

void TkxDBGridIndicator::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->fillRect(rect, m_grid->m_fixedColor);
    // A raised edge: light top and left, dark bottom and right, as 1-pixel
    // fills (the pixels of 1-pixel solid lines, without stroking four lines
    // per row).
    const QPalette &pal = palette();
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), light);
    painter->fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), light);
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), dark);
    painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), dark);
    const TIndicatorGlyph glyph = m_grid->IndicatorGlyph(logicalIndex);
    if (glyph == igNone)
        return;
    const QPixmap pm = TkxDBGridV::IndicatorPixmap(glyph);
    // The glyph ends one pixel short of the right edge, which belongs to the dark line. In a
    // section 11 wide starting at 0, a glyph 6 wide begins at 4 and covers 4 to 9; right to left
    // it moves on by one pixel.
    const int x = rect.right() + 1 - pm.width() - 1 + (layoutDirection() == Qt::RightToLeft ? 1 : 0);
    const int y = rect.top() + (rect.height() - pm.height()) / 2;
    painter->drawPixmap(x, y, pm);
}

void TkxDBGridIndicator::mousePressEvent(QMouseEvent *event)
{
    // The press goes to the grid and not to QHeaderView, whose own section handling would
    // otherwise start. The empty move and release handlers keep the rest of the gesture from it
    // too.
    m_grid->IndicatorPressed(event);
}

void TkxDBGridIndicator::mouseMoveEvent(QMouseEvent *) {}
void TkxDBGridIndicator::mouseReleaseEvent(QMouseEvent *) {}

// ---------------------------------------------------------------- in-place editor

TDBGridInplaceEdit::TDBGridInplaceEdit(TkxCustomDBGrid *grid, QWidget *parent) : QLineEdit(parent), m_grid(grid)
{
    setFrame(false);
    // textEdited is emitted for the user's changes but not for setText. So refreshEditor can put a
    // stored value in without it coming back as typed text.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &t) { m_grid->SetEditText(t); });
}

bool TDBGridInplaceEdit::event(QEvent *e)
{
    // By the time the editor gets FocusOut, the application already names the new focus widget.
    // The flag tells the grid's focusInEvent that the focus came from its own editor, so the input
    // method is left as the user has it.
    if (e->type() == QEvent::FocusOut && QApplication::focusWidget() == m_grid)
        m_grid->m_focusFromEditor = true;
    // Tab has to be caught here, before QWidget::event turns it into a change of focus and
    // keyPressEvent no longer sees it.
    if (kxdataentry::TakeTabKeys(e, [this](QKeyEvent *k) { keyPressEvent(k); }))
        return true;
    return QLineEdit::event(e);
}

void TDBGridInplaceEdit::keyPressEvent(QKeyEvent *e)
{
    if (m_grid->heldForEdit(e))
        return;
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (e->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (e->matches(QKeySequence::Paste)) {
        Paste();
        return;
    }
    // The text is handed over before the key, because the key may move to another cell or record
    // and what was typed has to be in the grid's buffer by then.
    auto toGrid = [&] {
        m_grid->SetEditText(text());
        m_grid->EditorKeyPress(e);
    };
    if (m_style != esSimple && (mods & Qt::AltModifier) && key == Qt::Key_Down) {
        DropDown();
        return;
    }
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Left and Right leave the cell when the text is empty or wholly selected, as it is when
        // refreshEditor has just filled the editor. Otherwise they move the caret inside the text.
        const bool whole = text().isEmpty() || (selectionStart() == 0 && selectedText().size() >= text().size());
        if (whole) {
            toGrid();
            return;
        }
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_F2:
        toGrid();
        return;
    // Insert alone asks the grid for a new record, and Delete goes to the grid only with Ctrl.
    // Without Ctrl, Delete edits the text here; Home and End likewise move the caret unless Ctrl
    // is held.
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier) {
            toGrid();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (mods & Qt::ControlModifier) {
            toGrid();
            return;
        }
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (mods & Qt::ControlModifier) {
            toGrid();
            return;
        }
        break;
    default:
        break;
    }
    // The grid's key handler sees the other keys typed in the editor too.
    bool consumed = false;
    RunShowingErrors([&] { consumed = m_grid->RunKeyDown(e); });
    if (consumed)
        return;
    // A modifier pressed alone (Shift before a capital) is the editor's: let
    // through to the grid, it would repaint the cell's value over the caret
    // and selection, and the next character would replace the whole text.
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        e->accept();
        return;
    default:
        break;
    }
    // A key that changes the text asks the grid first.
    const bool changes = (!e->text().isEmpty() && e->text().at(0).isPrint()) || key == Qt::Key_Backspace
                         || key == Qt::Key_Delete || e->matches(QKeySequence::Cut);
    // The grid is asked before the text changes, so a refusal leaves the text untouched. allowed
    // starts as false, which means that an error raised while asking also drops the key.
    if (changes && !isReadOnly()) {
        bool allowed = false;
        RunShowingErrors([&] { allowed = m_grid->CanEditModify(); });
        if (!allowed)
            return;
    }
    QLineEdit::keyPressEvent(e);
}

void TDBGridInplaceEdit::mouseDoubleClickEvent(QMouseEvent *e)
{
    QLineEdit::mouseDoubleClickEvent(e);
    // The editor covers the current cell: its double click is the cell's.
    if (e->button() == Qt::LeftButton && m_grid->OnDblClick && !m_grid->heldForEdit())
        RunShowingErrors([this] { m_grid->OnDblClick(); });
}

void TDBGridInplaceEdit::SetStyle(EditStyle style, const QStringList &items, int dropDownRows)
{
    m_style = style;
    m_items = items;
    m_dropDownRows = dropDownRows;
    if (style == esSimple) {
        if (m_button)
            m_button->hide();
        setTextMargins(0, 0, 0, 0);
        return;
    }
    if (!m_button) {
        m_button = new QToolButton(this);
        m_button->setFocusPolicy(Qt::NoFocus);
        m_button->setCursor(Qt::ArrowCursor);
        connect(m_button, &QToolButton::clicked, this, &TDBGridInplaceEdit::DropDown);
    }
    m_button->setText(style == esEllipsis ? QStringLiteral("…") : QStringLiteral("▼"));
    m_button->show();
    // Called without an event to place the button at once with the code that real resizes use; the
    // null test there skips the base call.
    resizeEvent(nullptr);
}

void TDBGridInplaceEdit::resizeEvent(QResizeEvent *event)
{
    if (event)
        QLineEdit::resizeEvent(event);
    if (m_button && m_button->isVisible()) {
        // The button is square up to 18 pixels: 16 by 16 in an editor 16 high, but 18 wide and 30
        // high in one of 30. The text margin of the same width keeps the text from running under
        // it.
        const int w = qMin(height(), 18);
        m_button->setGeometry(width() - w, 0, w, height());
        setTextMargins(0, 0, w, 0);
    }
}

void TDBGridInplaceEdit::DropDown()
{
    if (m_style == esEllipsis) {
        m_grid->EditButtonClick();
        return;
    }
    if (m_style != esPickList)
        return;
    // The list is created at the first drop-down and reused afterwards. It takes no focus, so the
    // keyboard stays with the editor while the list is open.
    if (!m_list) {
        m_list = new QListWidget(this);
        m_list->setWindowFlags(Qt::Popup);
        m_list->setFocusPolicy(Qt::NoFocus);
        connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
            m_list->hide();
            CloseUp(item->text());
        });
    }
    m_list->clear();
    m_list->addItems(m_items);
    m_list->setFont(font());
    // At least one row is shown and at most m_dropDownRows. With a limit of 8, three items give 3
    // rows, twenty give 8 and none gives 1; the height of a row then comes from the font, as an
    // empty list has no row to measure.
    const int rows = qMax(1, qMin(m_dropDownRows, int(m_items.size())));
    const int rowHeight = m_list->sizeHintForRow(0) > 0 ? m_list->sizeHintForRow(0) : fontMetrics().height() + 2;
    m_list->resize(width(), rows * rowHeight + 2 * m_list->frameWidth());
    m_list->move(mapToGlobal(QPoint(0, height())));
    const int current = int(m_items.indexOf(text()));
    if (current >= 0)
        m_list->setCurrentRow(current);
    m_list->show();
}

void TDBGridInplaceEdit::CloseUp(const QString &item)
{
    RunShowingErrors([&] {
        // A null string means that nothing was picked. An empty but non-null text goes through as
        // a choice like the others.
        if (item.isNull() || !m_grid->CanEditModify())
            return;
        setText(item);
        m_grid->SetEditText(item);
        // A pick goes into the field and on to UpdateRecord at once, unlike typed text, which
        // waits in m_editText until the cell or record is left.
        if (TkxField *f = m_grid->SelectedField()) {
            f->setText(item);
            m_grid->DataLink()->UpdateRecord();
        }
    });
}

bool TDBGridInplaceEdit::onSelectedRecords(const std::function<void()> &work)
{
    // The answer tells the caller whether selected records took the command. On false, Copy and
    // Clear go on with the editor's own text.
    if (m_grid->SelectedRows().Count() == 0)
        return false;
    RunShowingErrors(work);
    return true;
}

void TDBGridInplaceEdit::Copy()
{
    if (!onSelectedRecords([this] { m_grid->CopyToClipboard(); }))
        copy();
}

void TDBGridInplaceEdit::runChange(const std::function<void()> &change)
{
    if (m_grid->heldForEdit())
        return;
    // Change and permission run under the same error display, so a failure while entering edit
    // state is shown and the change does not happen.
    RunShowingErrors([&] {
        if (m_grid->CanEditModify())
            change();
    });
}

void TDBGridInplaceEdit::Paste()
{
    runChange([this] {
        const QString text = QGuiApplication::clipboard()->text();
        // The grid is offered the clipboard first, as the text may hold whole records. When it
        // answers false, the text is pasted into this cell alone.
        if (!m_grid->PasteRecords(text)) {
            paste();
            m_grid->SetEditText(this->text());
        }
    });
}

void TDBGridInplaceEdit::Clear()
{
    // Selected records go as with Ctrl+Delete, after the same question; the
    // current record is not put in edit state for that.
    if (onSelectedRecords([this] { m_grid->deleteRecords(false); }))
        return;
    runChange([this] {
        del();
        m_grid->SetEditText(text());
    });
}

// ---------------------------------------------------------------- both grids

TkxCustomDBGrid::TkxCustomDBGrid(QWidget *parent) : QTableView(parent), m_link(this, this), m_selectedRows(this)
{
    m_color = palette().color(QPalette::Base);
    m_fixedColor = palette().color(QPalette::Button);
    m_titleFont = font();
    m_options = {dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                 dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit};
    // Qt's selection, edit triggers and Tab navigation are switched off because the grid does all
    // three itself: it paints its own highlight, opens the editor through showEditor and moves
    // cells in tabMove.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    // No pen: viewportEvent fills the grid lines (see fillGridLines).
    setGridStyle(Qt::NoPen);
    // Scroll bars that copy the resting states drawn before (kxscrollbar.h).
    // A replaced bar loses the item view's own connections: made again here.
    setVerticalScrollBar(new TkxScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new TkxScrollBar(Qt::Horizontal, this));
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TkxCustomDBGrid::verticalScrollbarAction);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TkxCustomDBGrid::verticalScrollbarValueChanged);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, &TkxCustomDBGrid::horizontalScrollbarAction);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &TkxCustomDBGrid::horizontalScrollbarValueChanged);
}

TkxCustomDBGrid::~TkxCustomDBGrid() = default;

std::function<bool()> &TkxCustomDBGrid::UpdateToCommit()
{
    // One function shared by the grids and returned by reference, so a caller can replace it. The
    // default reads the option at each call and so follows later changes of it.
    static std::function<bool()> f = [] { return AppOption.UpdateToCommit; };
    return f;
}

void TkxCustomDBGrid::setDataSource(TkxDataSource *source)
{
    // Selected rows are found by bookmarks of the data set, which mean nothing in another one, so
    // they go before the source changes.
    m_selectedRows.Clear();
    const quint64 layouts = m_layoutsRun;
    m_link.setDataSource(source);
    // The link lays the grid out when it binds another data set; the same
    // source or data set again is laid out here.
    if (m_layoutsRun == layouts)
        LayoutChanged();
}

void TkxCustomDBGrid::setOptions(TDBGridOptions value)
{
    // Row selection shows no cell editor, so the editing options are taken out before the value is
    // stored. A caller reading the options back will not find them.
    if (value.contains(dgRowSelect)) {
        value.exclude(dgAlwaysShowEditor);
        value.exclude(dgEditing);
    }
    const TDBGridOptions old = m_options;
    m_options = value;
    if (old.contains(dgMultiSelect) && !value.contains(dgMultiSelect))
        m_selectedRows.Clear();
    setShowGrid(value.contains(dgColLines) || value.contains(dgRowLines));
    optionsChanged();
    const TDBGridOption layoutOptions[] = {dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator,
                                           dgColLines, dgRowLines, dgRowSelect, dgAlwaysShowSelection};
    // The first option that differs starts the layout and ends the loop, so several changes at
    // once lay the grid out once. Options missing from this list take effect without a layout.
    for (TDBGridOption o : layoutOptions) {
        if (old.contains(o) != value.contains(o)) {
            LayoutChanged();
            break;
        }
    }
}

void TkxCustomDBGrid::setReadOnly(bool value)
{
    m_readOnly = value;
    refreshEditor();
}

void TkxCustomDBGrid::setTitleFont(const QFont &value)
{
    m_titleFont = value;
    if (ShowsTitles())
        LayoutChanged();
}

void TkxCustomDBGrid::setColor(const QColor &value)
{
    m_color = value;
    viewport()->update();
}

void TkxCustomDBGrid::setFixedColor(const QColor &value)
{
    m_fixedColor = value;
    indicatorHeader()->viewport()->update();
}

void TkxCustomDBGrid::BeginLayout()
{
    // Both locks go up together: the layout lock counts the nesting, the update lock holds back
    // other layout requests. Just the outermost call opens the items' update.
    ++m_updateLock;
    if (m_layoutLock++ == 0)
        items().BeginUpdate();
}

void TkxCustomDBGrid::EndLayout()
{
    // An EndLayout without its BeginLayout is ignored, since counting below zero would leave the
    // locks out of step.
    if (m_layoutLock == 0)
        return;
    if (--m_layoutLock == 0) {
        // The items end their update while m_updateLock is still up, so a change they report now
        // is dropped by LayoutChanged; the layout below covers it. The same goes for a deferred
        // layout, which is taken off the event queue.
        items().EndUpdate();
        --m_updateLock;
        dropDeferredLayout();
        ++m_layoutsRun;
        doLayout();
        return;
    }
    --m_updateLock;
}

QEvent::Type TkxCustomDBGrid::DeferredLayoutEvent()
{
    // The event number is registered once and shared by the grids; registering at each call would
    // use up Qt's limited range of user event types.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void TkxCustomDBGrid::postDeferredLayout()
{
    // Pending means a layout is wanted, posted means an event is in the queue. They part when the
    // event arrives under a lock: it is used up, pending stays, and EndUpdate posts a new one.
    m_deferredLayoutPending = true;
    if (m_deferredLayoutPosted)
        return;
    m_deferredLayoutPosted = true;
    QCoreApplication::postEvent(this, new QEvent(DeferredLayoutEvent()));
}

void TkxCustomDBGrid::dropDeferredLayout()
{
    m_deferredLayoutPending = false;
    if (!m_deferredLayoutPosted)
        return;
    m_deferredLayoutPosted = false;
    QCoreApplication::removePostedEvents(this, DeferredLayoutEvent());
}

bool TkxCustomDBGrid::hiddenOnPurpose() const
{
    // Qt sets both flags together for a widget hidden by an explicit call. One that was just
    // created, or whose parent is hidden, lacks the second and is laid out normally.
    return testAttribute(Qt::WA_WState_Hidden) && testAttribute(Qt::WA_WState_ExplicitShowHide);
}

bool TkxCustomDBGrid::holdLayout()
{
    if (!hiddenOnPurpose())
        return false;
    hideEditor();
    // The view is emptied at the first layout held back; further ones find it empty already. A
    // refresh owed before is cancelled because doLayout ends with one.
    if (!m_layoutOwed)
        clearView();
    m_layoutOwed = true;
    m_refreshOwed = false;
    return true;
}

bool TkxCustomDBGrid::holdRefresh()
{
    if (!hiddenOnPurpose())
        return false;
    // An owed layout includes the refresh, so a separate debt is noted just when no layout is
    // waiting. The answer true tells refresh to stop.
    if (!m_layoutOwed)
        m_refreshOwed = true;
    return true;
}

void TkxCustomDBGrid::settleOwedView()
{
    // Reached from both setVisible and showEvent. The first call clears the debt, so the second
    // finds nothing to do, and a grid still hidden keeps its debt.
    if (hiddenOnPurpose())
        return;
    if (m_layoutOwed) {
        m_layoutOwed = false;
        // Under a lock a layout now would be dropped or would nest in the running one, so it is
        // posted and picked up when the lock is released.
        if (m_layoutLock == 0 && m_updateLock == 0) {
            BeginLayout();
            EndLayout();
        } else {
            postDeferredLayout();
        }
    } else if (m_refreshOwed) {
        m_refreshOwed = false;
        refresh();
    }
}

void TkxCustomDBGrid::setVisible(bool visible)
{
    QTableView::setVisible(visible);
    // Also under a parent not shown yet: the grid's state is right for
    // whoever reads it before the first paint.
    if (visible)
        settleOwedView();
}

void TkxCustomDBGrid::EndUpdate()
{
    // A deferred layout that arrived while the lock was held is posted again.
    if (--m_updateLock == 0 && m_layoutLock == 0 && m_deferredLayoutPending)
        postDeferredLayout();
}

void TkxCustomDBGrid::LayoutChanged()
{
    // A request under a lock is dropped, not stored. With the layout lock that loses nothing, as
    // its EndLayout lays out anyway; with the update lock alone, code that must have its layout
    // uses postDeferredLayout.
    if (m_layoutLock > 0 || m_updateLock > 0)
        return;
    BeginLayout();
    EndLayout();
}

void TkxCustomDBGrid::ItemsChanged()
{
    LayoutChanged();
}

void TkxCustomDBGrid::showEditor()
{
    if (hiddenOnPurpose())
        return; // the grid's layout on showing opens it
    const QModelIndex idx = currentIndex();
    TGridItem *item = currentItem();
    // No editor opens without a current cell, editing allowed, an active link and a column that is
    // showing. In those cases an editor already open is left as it is.
    if (!idx.isValid() || !m_options.contains(dgEditing) || !m_link.Active() || (item && !item->Showing()))
        return;
    if (!isPersistentEditorOpen(idx)) {
        openPersistentEditor(idx);
        // The editor takes the keyboard only if the grid had it. A refresh while the user works in
        // another control must not pull the focus over.
        if (m_editor && hasFocus())
            m_editor->setFocus();
    } else {
        refreshEditor();
    }
    m_editorShown = true;
    // Set on each call and not just on creation, because the same editor stays open when the grid
    // or its item becomes read-only.
    if (m_editor)
        m_editor->setReadOnly(m_readOnly || (item && item->ReadOnly()));
}

bool TkxCustomDBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // A re-run can find the editor still open where the current cell lands
    // (kept over a relayout with the same columns); the keyboard stays where
    // the user has it, e.g. in the statement's editor.
    if (trigger == CurrentChanged && isPersistentEditorOpen(index) && !hasFocus()
        && !(m_editor && m_editor->hasFocus()))
        return false;
    return QTableView::edit(index, trigger, event);
}

void TkxCustomDBGrid::hideEditor()
{
    const QModelIndex idx = currentIndex();
    // Read before closing, since afterwards the editor can no longer tell. If it had the focus,
    // the grid takes it, so the keyboard does not land on some other control.
    const bool hadFocus = m_editor && m_editor->hasFocus();
    if (idx.isValid() && isPersistentEditorOpen(idx))
        closePersistentEditor(idx);
    m_editor = nullptr;
    m_editorShown = false;
    if (hadFocus)
        setFocus();
}

void TkxCustomDBGrid::refreshEditor()
{
    if (!m_editor || m_link.Modified())
        return; // the user's text stays until it is written or reset
    const QString text = GetEditText();
    // The editor is rewritten only on a real difference. Setting the same text again would move
    // the caret and select everything at each refresh.
    if (text != m_editor->text() || text != m_editText) {
        m_editText = text;
        m_editor->setText(text);
        m_editor->selectAll();
    }
}

void TkxCustomDBGrid::setEditorMode(bool value)
{
    // Switching the mode off has no effect while dgAlwaysShowEditor is set; the next refresh would
    // open the editor again.
    if (value)
        showEditor();
    else if (!m_options.contains(dgAlwaysShowEditor))
        hideEditor();
}

void TkxCustomDBGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    if (m_updateLock == 0)
        refresh();
}

bool TkxCustomDBGrid::viewportEvent(QEvent *e)
{
    const bool r = QTableView::viewportEvent(e);
    // The base call has painted the cells by now, so the lines go on top of their fills. Drawn
    // earlier, they would be covered by the cell backgrounds.
    if (e->type() == QEvent::Paint && showGrid() && gridStyle() == Qt::NoPen) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        fillGridLines(this, static_cast<QPaintEvent *>(e)->region(),
                      QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this))),
                      style()->styleHint(QStyle::SH_Table_AlwaysDrawLeftTopGridLines, &option, this));
    }
    // The records in view follow the viewport's size (a scroll bar coming or
    // going changes it without resizing the grid).
    if (e->type() == QEvent::Resize && m_updateLock == 0 && !m_inLayout)
        refresh();
    return r;
}

void TkxCustomDBGrid::LinkActiveChanged(bool active)
{
    m_selectedRows.LinkActive(active);
    if (!active)
        hideEditor();
    // Set back before the layout, whose refresh reads it, so a newly opened result starts at its
    // first record and not at the position scrolled to in the former one.
    m_firstRecord = 0;
    LayoutChanged();
    if (active && m_options.contains(dgAlwaysShowEditor))
        showEditor();
}

void TkxCustomDBGrid::DataSetChanged()
{
    refresh();
}

void TkxCustomDBGrid::EditingChanged()
{
    indicatorHeader()->viewport()->update();
}

void TkxCustomDBGrid::RecordChanged(TkxField *)
{
    // The record keeps its position, so repainting is enough and the records in view are not
    // worked out again. refreshEditor leaves text alone that the user has already changed.
    viewport()->update();
    indicatorHeader()->viewport()->update();
    refreshEditor();
}

void TkxCustomDBGrid::LayoutChangedByDataSet()
{
    m_layoutFromDataSet = true;
    LayoutChanged();
    m_layoutFromDataSet = false;
}

void TkxCustomDBGrid::FieldsFreed(bool layoutFollows)
{
    bool lost = false;
    // ForgetField stands on the left of the or, so it runs for each item even after one has
    // reported a loss. The other way round, the items after the first loss would keep their freed
    // fields.
    for (int i = 0; i < items().Count(); ++i)
        lost = items().Item(i)->ForgetField() || lost;
    // Items that lost their field lay the grid out at once while the data
    // set's controls are enabled (the request that follows, or here). In
    // every other case the deferred layout does, and so it does when only
    // the update lock is held, under which a layout request is dropped.
    TkxDataSet *ds = m_link.DataSet();
    const bool controlsEnabled = ds && !ds->ControlsDisabled();
    if (lost && controlsEnabled && (m_layoutLock > 0 || m_updateLock == 0)) {
        if (!layoutFollows)
            LayoutChanged();
    } else {
        postDeferredLayout();
    }
}

void TkxCustomDBGrid::UpdateData()
{
    TkxField *f = SelectedField();
    // Typed text gets from the grid's buffer into the field here, and only while the link is
    // editing; a mere visit to a cell writes nothing.
    if (f && m_link.Editing())
        f->setText(m_editText);
}

void TkxCustomDBGrid::InvalidateCurrentRecord()
{
    viewport()->update();
    indicatorHeader()->viewport()->update();
}

void TkxCustomDBGrid::InvalidateGrid()
{
    viewport()->update();
    indicatorHeader()->viewport()->update();
}

void TkxCustomDBGrid::clearSelection()
{
    if (!m_options.contains(dgMultiSelect))
        return;
    m_selectedRows.Clear();
    m_selecting = false;
}

bool TkxCustomDBGrid::canInsert() const
{
    return CanInsert(m_link, m_readOnly, m_options);
}

void TkxCustomDBGrid::moveBy(int distance)
{
    MoveBy(m_link.DataSet(), distance);
    refresh();
}

void TkxCustomDBGrid::priorRecord(bool shift)
{
    RecordMover{m_link, m_selectedRows, m_options.contains(dgMultiSelect), canInsert(), m_selecting, m_anchor}.Prior(shift);
}

void TkxCustomDBGrid::nextRecord(bool shift)
{
    RecordMover{m_link, m_selectedRows, m_options.contains(dgMultiSelect), canInsert(), m_selecting, m_anchor}.Next(shift);
}

std::shared_ptr<void> ControlsOffWhileReading(TkxDataSet *ds)
{
    ds->DisableControls();
    // The pointer is null and serves just as a carrier: its deleter switches the controls on again
    // when the last copy goes, also after an exception. The QPointer covers a data set destroyed
    // before that.
    return std::shared_ptr<void>(nullptr, [set = QPointer<TkxDataSet>(ds)](void *) {
        if (set)
            set->EnableControls();
    });
}

TReadProgressTeller::TReadProgressTeller(QObject *context, std::function<void(int records)> tell, int intervalMs)
    : m_tell(std::move(tell)), m_interval(intervalMs)
{
    m_told.start();
    m_later.setSingleShot(true);
    QObject::connect(&m_later, &QTimer::timeout, context, [this] { tellLatest(); });
}

void TReadProgressTeller::Arrived(int records)
{
    if (!m_tell)
        return;
    m_latest = records;
    // Reports are spaced by the interval. With 200 ms, counts arriving 50 and 120 ms after the
    // last report start one timer for the remaining 150 ms; when it fires, the later count is told
    // and the earlier one is skipped.
    const qint64 since = m_told.elapsed();
    if (since >= m_interval)
        tellLatest();
    else if (!m_later.isActive())
        m_later.start(int(m_interval - since));
}

void TReadProgressTeller::Stop()
{
    // Dropping the function as well as the timer makes an Arrived call after this do nothing.
    m_later.stop();
    m_tell = nullptr;
}

void TReadProgressTeller::tellLatest()
{
    m_later.stop();
    m_told.restart();
    if (m_tell)
        m_tell(m_latest);
}

bool TkxCustomDBGrid::ReadToEnd(std::function<void(std::exception_ptr)> then)
{
    TkxDataSet *ds = m_link.DataSet();
    // False means that no read was started and that the function passed in will not be called. A
    // second request during a read gets this answer too.
    if (!ds || m_readingToEnd)
        return false;
    m_readingToEnd = true;
    setCursor(Qt::BusyCursor);
    // The grid follows the read once it has ended, not at each rowset: a
    // repaint per rowset cost the read most of its time. The count held is
    // told meanwhile.
    auto controlsOff = std::make_shared<std::shared_ptr<void>>(ControlsOffWhileReading(ds));
    if (OnReadProgress)
        OnReadProgress(ds->RecordCount());
    auto told = std::make_shared<TReadProgressTeller>(
        this,
        [this](int records) {
            if (OnReadProgress)
                OnReadProgress(records);
        },
        ReadProgressInterval);
    // The teller is held by shared pointer because both functions outlive this call; they run
    // later, from the event loop.
    const auto progress = [told](int records) {
        told->Arrived(records);
        return true;
    };
    // The order at the end matters. The teller stops first so that no late count follows the final
    // -1, and the flag is cleared and the controls are on again before the caller's function runs,
    // since it may move the data set or start another read.
    ds->FetchAllAsync(this, progress, [this, controlsOff, told, then = std::move(then)](std::exception_ptr error) {
        told->Stop();
        m_readingToEnd = false;
        controlsOff->reset();
        unsetCursor();
        if (OnReadProgress)
            OnReadProgress(-1);
        then(error);
    });
    return true;
}

void TkxCustomDBGrid::moveToLastRecord()
{
    TkxDataSet *ds = m_link.DataSet();
    if (!ds || m_readingToEnd)
        return;
    // With all records at hand the move is immediate. Otherwise the rest is read first and the
    // move is made in the function that runs afterwards, so the caller must not expect the last
    // record to be current on return.
    if (ds->FetchedAll()) {
        ds->Last();
        return;
    }
    ds->CheckBrowseMode(); // an edited record goes first, as with the move itself
    QPointer<TkxDataSet> set(ds);
    ReadToEnd([this, set](std::exception_ptr error) {
        RunShowingErrors([&] {
            try {
                if (error)
                    std::rethrow_exception(error);
            } catch (const EkxDBError &e) {
                // Escape stopped the read: the records read until then stay.
                if (e.sqlState() != QLatin1String("57014"))
                    throw;
            }
            // The read took time, in which the data set may have been closed, destroyed or
            // exchanged for another. The move is made only if it is still the grid's own and open.
            if (set && set->Active() && set == m_link.DataSet()) {
                AutoCommitScope commit(set);
                set->Last();
                refresh();
            }
        });
    });
}

void TkxCustomDBGrid::keyPressEvent(QKeyEvent *event)
{
    // During the read, Escape cancels it and does nothing else. This comes before the edit test
    // and OnKeyDown, so neither can hold the key back.
    if (m_readingToEnd && event->key() == Qt::Key_Escape) {
        // Only the grid's own read: its statement is the session's running one.
        if (TkxDataSet *ds = m_link.DataSet(); ds && ds->Connection())
            ds->Connection()->Cancel();
        event->accept();
        return;
    }
    if (heldForEdit(event)) {
        event->accept();
        return;
    }
    // The event is a parameter because runInput gets two forms of the work: one on the live event
    // and one on a clone, which the shared pointer keeps alive after Qt has destroyed the
    // original.
    auto work = [this](QKeyEvent *key) {
        EventModifiers mods(key->modifiers());
        AutoCommitScope commit(m_link.DataSet());
        // The application's handler comes first and can end the key. After it, a grid without an
        // active data set leaves the key to Qt, and only an active one uses the grid's own key
        // rules.
        if (RunKeyDown(key))
            return;
        if (!m_link.Active()) {
            QTableView::keyPressEvent(key);
            return;
        }
        keyDown(key);
        refresh();
    };
    const std::shared_ptr<QKeyEvent> copy(event->clone());
    runInput([&] { work(event); }, [work, copy] { work(copy.get()); });
}

bool TkxCustomDBGrid::RunKeyDown(QKeyEvent *event)
{
    if (!OnKeyDown)
        return false;
    // Cleared before the call so that an earlier key's answer does not count, and after it so that
    // this answer does not reach the next key. The value is copied in between.
    m_keyConsumed = false;
    OnKeyDown(event);
    const bool consumed = m_keyConsumed;
    m_keyConsumed = false;
    return consumed;
}

bool TkxCustomDBGrid::sharedKey(QKeyEvent *event, int key)
{
    TkxDataSet *ds = m_link.DataSet();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Delete:
        // Delete without Ctrl is still reported as handled, though it does nothing: records go
        // with Ctrl+Delete only.
        if (ctrl)
            deleteRecords(true);
        return true;
    case Qt::Key_Insert:
        if (!ctrl && canInsert()) {
            // The record being edited is written first, then the selection is dropped, so the new
            // record starts with neither old text nor old marks.
            m_link.UpdateRecord();
            clearSelection();
            ds->Insert();
        }
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!(mods & Qt::AltModifier))
            tabMove(key == Qt::Key_Backtab || (mods & Qt::ShiftModifier));
        return true;
    case Qt::Key_Escape:
        // The link is reset before the text is read again; in the other order the editor would get
        // back the value just given up.
        m_link.Reset();
        m_editText = GetEditText();
        if (m_editor) {
            m_editor->setText(m_editText);
            m_editor->selectAll();
        }
        clearSelection();
        if (!m_options.contains(dgAlwaysShowEditor))
            hideEditor();
        return true;
    case Qt::Key_F2:
        setEditorMode(true);
        return true;
    default:
        break;
    }
    if (event->matches(QKeySequence::Copy)) {
        CopyToClipboard();
        return true;
    }
    if (!event->text().isEmpty() && event->text().at(0).isPrint() && m_options.contains(dgEditing)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Typing opens the editor with the character (a key with Ctrl or Alt
        // is a command, not typing: the editor would hand it back).
        showEditor();
        if (m_editor) {
            m_editor->setFocus();
            // The character that opened the editor is sent on as a new event. Otherwise the first
            // letter typed would merely open the editor and be lost.
            QKeyEvent copy(QEvent::KeyPress, event->key(), event->modifiers(), event->text());
            QApplication::sendEvent(m_editor, &copy);
        }
        return true;
    }
    return false;
}

bool TkxCustomDBGrid::event(QEvent *e)
{
    if (e->type() == DeferredLayoutEvent()) {
        m_deferredLayoutPosted = false;
        // Under a lock it is posted again when the lock is released (not at
        // once: a lock held across a wait would spin the event loop).
        if (m_deferredLayoutPending && m_layoutLock == 0 && m_updateLock == 0) {
            BeginLayout();
            EndLayout();
        }
        return true;
    }
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Tab is taken before the base class can use it for moving the focus, since in the grid it
        // moves between cells.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    // The frame, copied from its kept edges, after the corner between two
    // shown scroll bars (what the scroll area paints).
    if (e->type() == QEvent::Paint && !cornerWidget() && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
        const QWidget *v = verticalScrollBar()->parentWidget();
        const QWidget *h = horizontalScrollBar()->parentWidget();
        // The kept frame is used only if both scroll bars sit in their usual containers directly
        // under the grid. In another arrangement, or if Paint answers false, the base class
        // paints.
        if (v && h && v->parentWidget() == this && h->parentWidget() == this) {
            QRect corner;
            if (verticalScrollBar()->isVisible() && horizontalScrollBar()->isVisible())
                corner = QRect(QPoint(v->geometry().left(), h->geometry().top()),
                               QPoint(v->geometry().right(), h->geometry().bottom()));
            QStyleOptionFrame option;
            initStyleOption(&option);
            if (kxframecache::Paint(this, option, corner))
                return true;
        }
    }
    return QTableView::event(e);
}

bool TkxCustomDBGrid::focusNextPrevChild(bool next)
{
    // Tab moves between cells (handled as a key).
    Q_UNUSED(next);
    return false;
}

void TkxCustomDBGrid::mousePressEvent(QMouseEvent *event)
{
    if (!hasFocus() && !(m_editor && m_editor->hasFocus()))
        setFocus();
    const QPoint p = event->position().toPoint();
    const QModelIndex idx = indexAt(p);
    if (!idx.isValid()) {
        // A press on the empty area leaves no selected cell, marked by -1 in both coordinates; Qt
        // then handles the press.
        m_selectedCell = QPoint(-1, -1);
        QTableView::mousePressEvent(event);
        return;
    }
    if (heldForEdit())
        return;
    const bool across = recordsAsColumns();
    const int recordPosition = across ? idx.column() : idx.row();
    const int itemPosition = across ? idx.row() : idx.column();
    // The cell is fixed as positions before the work runs. A repeat with the cloned event then
    // means the cell pressed and not whatever lies under the pointer by that time.
    auto work = [this, recordPosition, itemPosition](QMouseEvent *e) {
        EventModifiers mods(e->modifiers());
        press(e, recordPosition, itemPosition, false);
    };
    const std::shared_ptr<QMouseEvent> copy(event->clone());
    runInput([&] { work(event); }, [work, copy] { work(copy.get()); });
    // The timer starts with the left press, before there is any dragging. While the pointer stays
    // inside the viewport, timerEvent finds no direction and scrolls nothing.
    if (event->button() == Qt::LeftButton && !EditRunning())
        startTimedScroll(p);
}

void TkxCustomDBGrid::IndicatorPressed(QMouseEvent *event)
{
    const int position = indicatorHeader()->logicalIndexAt(event->position().toPoint());
    if (position < 0)
        return;
    setFocus();
    if (heldForEdit())
        return;
    auto work = [this, position](QMouseEvent *e) {
        EventModifiers mods(e->modifiers());
        // A press on the indicator names a record but no column, so the current item position is
        // passed on and the column stays.
        press(e, position, currentItemPosition(), true);
    };
    const std::shared_ptr<QMouseEvent> copy(event->clone());
    runInput([&] { work(event); }, [work, copy] { work(copy.get()); });
}

void TkxCustomDBGrid::pressSelection(Qt::KeyboardModifiers mods, int oldRecord, bool onIndicator, int &rangeEnd,
                                     bool &wholeRecordMode)
{
    if (!m_options.contains(dgMultiSelect))
        return;
    m_selecting = false;
    if (mods & Qt::ControlModifier) {
        // Ctrl toggles the pressed record and keeps the others. Shift selects from the record that
        // was current before the press: from 4, a press on 7 selects 4 to 7. A plain press clears
        // the selection and, on the indicator, marks the one record.
        m_selectedRows.setCurrentRowSelected(!m_selectedRows.CurrentRowSelected());
    } else if (mods & Qt::ShiftModifier) {
        selectRecordRange(oldRecord, m_link.ActiveRecord());
        rangeEnd = currentItemPosition();
        wholeRecordMode = onIndicator;
    } else {
        m_selectedRows.Clear();
        if (onIndicator)
            m_selectedRows.setCurrentRowSelected(true);
        wholeRecordMode = onIndicator;
    }
}

void TkxCustomDBGrid::mouseMoveEvent(QMouseEvent *event)
{
    // Moving just notes where the pointer is; the timer does the scrolling, so it goes on while
    // the pointer rests outside the viewport.
    if (timedScrolling())
        m_scrollPos = event->position().toPoint();
}

void TkxCustomDBGrid::hideEvent(QHideEvent *event)
{
    stopTimedScroll();
    QTableView::hideEvent(event);
}

void TkxCustomDBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The event keeps its double-click type on the way through, and press uses that to call
    // OnDblClick. The rest runs as for a single press.
    mousePressEvent(event);
}

// ---------------------------------------------------------------- input method

void TkxCustomDBGrid::setImeMode(TImeMode value)
{
    m_imeMode = value;
    ApplyImeMode(this, value);
}

void TkxCustomDBGrid::showEvent(QShowEvent *event)
{
    settleOwedView();
    QTableView::showEvent(event);
    // The input method at the first showing is kept as the grid's own. setUpItemIme overwrites the
    // current settings for columns that have theirs, and needs this copy to come back to for the
    // others.
    if (!m_imeRemembered) {
        m_imeRemembered = true;
        m_createdImeMode = m_imeMode;
        m_createdImeName = m_imeName;
    }
}

void TkxCustomDBGrid::setUpItemIme()
{
    TGridItem *item = currentItem();
    if (item && (item->AssignedValues().contains(cvImeMode) || item->AssignedValues().contains(cvImeName))) {
        setImeName(item->ImeName());
        setImeMode(item->ImeMode());
    } else {
        setImeName(m_imeRemembered ? m_createdImeName : m_imeName);
        setImeMode(m_imeRemembered ? m_createdImeMode : m_imeMode);
    }
}

void TkxCustomDBGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    if (!m_focusFromEditor)
        setUpItemIme();
    m_focusFromEditor = false;
}

void TkxCustomDBGrid::inputMethodEvent(QInputMethodEvent *event)
{
    // A composition starting on the grid opens the editor and goes on there.
    if (!m_editorShown)
        showEditor();
    if (m_editor) {
        // The event that began the composition is passed on as well, so that the editor gets its
        // first part too.
        m_editor->setFocus();
        QApplication::sendEvent(m_editor, event);
        return;
    }
    QTableView::inputMethodEvent(event);
}

// ---------------------------------------------------------------- timed scroll

void TkxCustomDBGrid::startTimedScroll(const QPoint &viewportPos)
{
    m_scrollPos = viewportPos;
    m_scrollTimer.start(TimedScrollInterval, this);
}

void TkxCustomDBGrid::stopTimedScroll()
{
    m_scrollTimer.stop();
}

QPoint TkxCustomDBGrid::scrollDirections(const QPoint &p) const
{
    const QRect r = viewport()->rect();
    const int across = p.x() < r.left() ? -1 : p.x() > r.right() ? 1 : 0;
    const int down = p.y() < r.top() ? -1 : p.y() > r.bottom() ? 1 : 0;
    // In the result x is the direction along the records and y along the items, whichever way the
    // grid lies. A pointer below the viewport of the record grid gives (1, 0).
    return recordsAsColumns() ? QPoint(across, down) : QPoint(down, across);
}

void TkxCustomDBGrid::timedScroll(int recordDirection, int itemDirection)
{
    // Beyond the records: the record before the first shown or after the
    // last shown; along the items the view scrolls them.
    if (recordDirection != 0 && m_link.Active()) {
        // With m_firstRecord 40 and 20 records shown, the targets are 39 and 60. The move is
        // counted from the current record, so from record 45 down to 60 it is 15. A target below 0
        // means that the first record is already in view.
        const int target = recordDirection < 0 ? m_firstRecord - 1 : m_firstRecord + recordsShown();
        if (target >= 0) {
            m_link.UpdateRecord();
            moveBy(target - m_link.ActiveRecord());
        }
    }
    if (itemDirection != 0) {
        QScrollBar *items = recordsAsColumns() ? verticalScrollBar() : horizontalScrollBar();
        items->triggerAction(itemDirection < 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
    }
}

void TkxCustomDBGrid::refresh()
{
    if (m_inLayout || holdRefresh())
        return;
    const int records = placeRecordsInView();
    const bool recordsChanged = records != recordsShown();
    // The sequence is fixed: the model must hold the records in view before syncCurrentCell makes
    // an index into it, and m_firstRecord was settled by placeRecordsInView above.
    setRecordsShown(records);
    updateScrollBar();
    syncCurrentCell();
    if (recordsChanged)
        updateGeometries();
    viewport()->update();
    indicatorHeader()->viewport()->update();
}

void TkxCustomDBGrid::showCurrentCell(const QModelIndex &index)
{
    if (index != currentIndex()) {
        // hideEditor closes the editor at the current index, so it has to run before that index
        // changes. NoUpdate is used because Qt's selection plays no part here.
        hideEditor();
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    if (m_options.contains(dgAlwaysShowEditor) || m_editorShown)
        showEditor();
    else
        refreshEditor();
}

int TkxCustomDBGrid::logicalKey(const QKeyEvent *event) const
{
    const int key = event->key();
    // Right to left, the arrows are exchanged, so that keyDown can treat Left as back and Right as
    // on in both directions of writing.
    if (layoutDirection() == Qt::RightToLeft) {
        if (key == Qt::Key_Left)
            return Qt::Key_Right;
        if (key == Qt::Key_Right)
            return Qt::Key_Left;
    }
    return key;
}

void TkxCustomDBGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QTableView::scrollTo(index, hint);
    // The base call may have moved the bar along the records, which here holds a record number and
    // not a view position; this puts the number back.
    updateScrollBar();
}

TIndicatorGlyph TkxCustomDBGrid::IndicatorGlyph(int recordPosition) const
{
    return IndicatorGlyphOf(m_link, m_selectedRows, recordAt(recordPosition));
}

TkxField *TkxCustomDBGrid::SelectedField() const
{
    TGridItem *item = currentItem();
    return item ? item->Field() : nullptr;
}

bool TkxCustomDBGrid::highlightsCell(int record, int itemPosition, int rangeStart, int rangeEnd,
                                     bool wholeRecordMode) const
{
    if (record < 0)
        return false;
    bool highlighted = false;
    // Selected records are recognised by bookmark, so marks stay with their records when positions
    // shift.
    if (m_options.contains(dgMultiSelect) && m_selectedRows.Count() > 0)
        highlighted = m_selectedRows.IndexOf(m_link.DataSet()->BookmarkAt(record)) >= 0;
    const bool current = record == m_link.ActiveRecord()
                         && (itemPosition == currentItemPosition() || m_options.contains(dgRowSelect));
    // The current cell is highlighted without being selected, while the grid or its editor has the
    // focus or the option keeps it visible. Under an update lock a single cell is left out, but a
    // selected row is not.
    if (!highlighted && current && (m_options.contains(dgAlwaysShowSelection) || hasFocus() || (m_editor && m_editor->hasFocus()))
        && (m_updateLock == 0 || m_options.contains(dgRowSelect)))
        highlighted = true;
    if (!highlighted)
        return false;
    // The range may run either way: start 4 and end 2 highlight items 2 to 4. In whole-record mode
    // the range is not looked at.
    return wholeRecordMode || (itemPosition >= qMin(rangeStart, rangeEnd) && itemPosition <= qMax(rangeStart, rangeEnd));
}

void TkxCustomDBGrid::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_scrollTimer.timerId()) {
        QTableView::timerEvent(event);
        return;
    }
    const QPoint d = scrollDirections(m_scrollPos);
    // A pointer inside the viewport gives no direction. The timer keeps running, so scrolling
    // starts again as soon as the pointer leaves the viewport.
    if (d.isNull() || heldForEdit())
        return;
    runInput([&] {
        AutoCommitScope commit(m_link.DataSet());
        timedScroll(d.x(), d.y());
    }, [] {});
}

void TkxCustomDBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    QWidget *now = QApplication::focusWidget();
    // A move to the in-place editor or another child does not count as leaving the grid, so the
    // record is not written for it.
    if (now && (now == m_editor || isAncestorOf(now)))
        return;
    // The focus left the grid and its editor: the platform's default input
    // method again.
    ResetImeMode(this);
    stopTimedScroll();
    if (!m_link.Active() || heldForEdit())
        return;
    RunShowingErrors([&] {
        TkxDataSet *ds = m_link.DataSet();
        // A new record in which nothing was entered is taken back instead of stored, if
        // dgCancelOnExit is set. In other cases leaving the grid writes the record.
        if (m_options.contains(dgCancelOnExit) && ds->State() == dsInsert && !ds->Modified() && !m_link.Modified())
            ds->Cancel();
        else
            m_link.UpdateRecord();
    });
}

bool TkxCustomDBGrid::CanEditModify()
{
    return kxgrid::CanEditModify(m_readOnly, m_link, currentItem());
}

QString TkxCustomDBGrid::GetEditText() const
{
    return EditTextOf(SelectedField(), m_link, m_nullEditTextEmpty);
}

int TkxCustomDBGrid::GetEditLimit() const
{
    return EditLimitOf(SelectedField());
}

void TkxCustomDBGrid::EditButtonClick()
{
    if (OnEditButtonClick)
        OnEditButtonClick();
}

void TkxCustomDBGrid::CopyToClipboard()
{
    // With neither selected records nor a current field there is nothing to copy, and the
    // clipboard keeps what it holds.
    if (m_selectedRows.Count() == 0 && !SelectedField())
        return;
    QGuiApplication::clipboard()->setText(SelectionText());
}

void TkxCustomDBGrid::tabMove(bool backwards)
{
    TkxDataSet *ds = m_link.DataSet();
    const int start = currentItemPosition();
    const TkxBookmark startRecord = ds->Bookmark();
    int pos = start;
    m_tabMoving = true;
    struct Reset
    {
        bool &f;
        // The destructor clears the flag on each of the returns below and also when a move throws.
        // While it is set, moveToItem does not take the Shift of Shift+Tab for extending the
        // range.
        ~Reset() { f = false; }
    } reset{m_tabMoving};
    for (;;) {
        if (backwards) {
            if (pos > 0) {
                --pos;
            } else {
                // Record numbers start at 1, so going back from the first item of the first record
                // ends here without a move.
                if (ds->RecNo() <= 1)
                    return;
                priorRecord(false);
                pos = lastItemPosition();
            }
        } else {
            if (pos < lastItemPosition()) {
                ++pos;
            } else {
                const int before = ds->RecNo();
                nextRecord(false);
                // An unchanged record number means that there was no next record. In insert state
                // the move has opened a new record instead, and the search goes on at its first
                // item.
                if (ds->RecNo() == before && ds->State() != dsInsert)
                    return;
                pos = 0;
            }
        }
        if (pos == start && ds->Bookmark() == startRecord)
            return;
        if (isTabStop(pos)) {
            moveToItem(pos, 0);
            return;
        }
        // Back at the starting item, on whatever record, each position has been tried once.
        // Without this test a grid with no tab stops would run on through the records.
        if (pos == start)
            return;
    }
}

int TkxCustomDBGrid::placeRecordsInView()
{
    TkxDataSet *ds = m_link.DataSet();
    if (!m_link.Active() || ds->IsEmpty()) {
        m_firstRecord = 0;
        // An inactive grid still shows one blank record row, while an open but empty data set
        // shows none.
        return m_link.Active() ? 0 : 1;
    }
    const int visible = visibleRecordCount();
    const int cur = qMax(0, m_link.ActiveRecord());
    // The window moves just far enough to include the current record. With 10 visible and the
    // first at 20, record 35 makes the first 26, so 26 to 35 are shown; record 15 would become the
    // first itself.
    if (cur < m_firstRecord)
        m_firstRecord = cur;
    if (cur >= m_firstRecord + visible)
        m_firstRecord = cur - visible + 1;
    if (m_firstRecord + visible > ds->RecordCount() && !ds->FetchedAll() && !m_requestingRecords) {
        // The records still missing are asked for once this refresh is over;
        // the grid shows those it holds meanwhile.
        m_requestingRecords = true;
        QMetaObject::invokeMethod(this, [this] { requestRecordsInView(); }, Qt::QueuedConnection);
    }
    // A window reaching past the end is pulled back so that no empty rows show: 12 records with 10
    // visible and the first at 5 give 2. With fewer records than rows it starts at 0.
    if (m_firstRecord + visible > ds->RecordCount())
        m_firstRecord = qMax(0, ds->RecordCount() - visible);
    return qMin(visible, ds->RecordCount() - m_firstRecord);
}

void TkxCustomDBGrid::requestRecordsInView()
{
    TkxDataSet *ds = m_link.DataSet();
    // Worked out again because this call was queued: the view may have scrolled, been resized or
    // lost its data set since the request.
    const int wanted = m_firstRecord + visibleRecordCount();
    if (!m_link.Active() || !ds || ds->FetchedAll() || ds->RecordCount() >= wanted) {
        m_requestingRecords = false;
        return;
    }
    // Each rowset that arrives refreshes the grid (a data-set change); the
    // end of a read that brought records looks again, since the view may
    // have grown meanwhile.
    QPointer<TkxDataSet> set(ds);
    const int before = ds->RecordCount();
    ds->FetchUpToAsync(wanted, this, [this, set, before](std::exception_ptr error) {
        m_requestingRecords = false;
        if (error) {
            // A cancel stopped a read of the grid's own; a close or a new
            // open meanwhile ends it silently.
            if (!kxdb::IsCancel(error))
                ShowFailure(error);
            return;
        }
        // A read that brought no records does not refresh. The refresh would miss the same
        // records, ask again, and could go on like that without end.
        if (set && set == m_link.DataSet() && set->RecordCount() > before)
            refresh();
    });
}

void TkxCustomDBGrid::updateScrollBar()
{
    QScrollBar *sb = recordScrollBar();
    // While this is set, scrollAction ignores the bar, so placing it cannot be taken for the
    // user's scrolling.
    m_settingScroll = true;
    TkxDataSet *ds = m_link.DataSet();
    if (m_link.Active() && ds->IsSequenced()) {
        // The bar counts records and not rows of the view: its range runs from 1 to the number of
        // records held, and its value is the current record number.
        sb->setRange(1, qMax(1, ds->RecordCount()));
        sb->setPageStep(visibleRecordCount());
        sb->setSingleStep(1);
        // In insert state the bar's value is left where it is, and only range and steps are
        // renewed.
        if (ds->State() != dsInsert)
            sb->setValue(qMax(1, ds->RecNo()));
    } else {
        sb->setRange(0, 0);
    }
    m_settingScroll = false;
}

void TkxCustomDBGrid::scrollAction(int action)
{
    if (m_settingScroll || !m_link.Active())
        return;
    if (heldForEdit()) {
        // The user has already moved the slider, but the data set is not to move now, so the bar
        // is set back to the current record.
        updateScrollBar();
        return;
    }
    TkxDataSet *ds = m_link.DataSet();
    // The slider's position when it moved (a move made again after a post goes there).
    const int sliderPosition = recordScrollBar()->sliderPosition();
    auto work = [this, ds, action, sliderPosition] {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            // To the record before the first shown.
            if (m_firstRecord > 0)
                ds->setRecNo(m_firstRecord);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            // The first record below the view: with m_firstRecord 40 and 20 shown, positions 40 to
            // 59 are in view, and number 61 is position 60.
            ds->setRecNo(m_firstRecord + recordsShown() + 1);
            break;
        case QAbstractSlider::SliderPageStepSub:
            moveBy(-visibleRecordCount());
            break;
        case QAbstractSlider::SliderPageStepAdd:
            moveBy(visibleRecordCount());
            break;
        case QAbstractSlider::SliderMove: {
            // Dragging to the end goes to the last record held so far and starts no read of the
            // rest. The action SliderToMaximum below does read to the end.
            const int pos = sliderPosition;
            if (pos <= 1)
                ds->First();
            else if (pos >= ds->RecordCount())
                ds->setRecNo(ds->RecordCount());
            else
                ds->setRecNo(pos);
            break;
        }
        case QAbstractSlider::SliderToMinimum: ds->First(); break;
        case QAbstractSlider::SliderToMaximum: moveToLastRecord(); break;
        default: break;
        }
    };
    // The second form places the bar itself, because the call after runInput has long gone by when
    // the work runs later.
    runInput(work, [this, work] {
        work();
        updateScrollBar();
    });
    updateScrollBar();
}

void TkxCustomDBGrid::selectRecordRange(int from, int to)
{
    TkxDataSet *ds = m_link.DataSet();
    m_selectedRows.Clear();
    const int step = to >= from ? 1 : -1;
    const TkxBookmark back = ds->Bookmark();
    // The loop makes each record current in turn in order to mark it. With the controls off the
    // views do not follow those moves, and the bookmark brings the current record back at the end.
    ControlsOff off(ds);
    // The end is tested after the body, so both ends are included and a range of one record works.
    // From 7 to 4 the step is -1. Positions outside the data set are passed over.
    for (int r = from;; r += step) {
        if (r >= 0 && r < ds->RecordCount()) {
            ds->setRecNo(r + 1);
            m_selectedRows.setCurrentRowSelected(true);
        }
        if (r == to)
            break;
    }
    ds->GotoBookmark(back);
}

// ---------------------------------------------------------------- grid

QPixmap TkxDBGridV::IndicatorPixmap(TIndicatorGlyph glyph)
{
    // Six by eleven pixels, black on a transparent ground.
    QImage img(6, 11, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the ground must be cleared before the black dots are
    // set.
    img.fill(Qt::transparent);
    auto dot = [&](int x, int y) {
        if (x >= 0 && x < 6 && y >= 0 && y < 11)
            img.setPixel(x, y, qRgb(0, 0, 0));
    };
    switch (glyph) {
    case igArrow:
        // Each column is two pixels shorter than the one before: column 0 covers rows 1 to 9,
        // column 4 just row 5, which gives a triangle pointing right.
        for (int x = 0; x < 5; ++x)
            for (int y = 1 + x; y <= 9 - x; ++y)
                dot(x, y);
        break;
    case igEdit:
        for (int x = 1; x <= 4; ++x) {
            dot(x, 0);
            dot(x, 10);
        }
        for (int y = 0; y <= 10; ++y)
            dot(2, y), dot(3, y);
        break;
    case igInsert:
        for (int i = 0; i < 6; ++i) {
            dot(i, 5);
            dot(i, 2 + i);
            dot(5 - i, 2 + i);
        }
        for (int y = 2; y <= 8; ++y)
            dot(2, y), dot(3, y);
        break;
    case igMultiDot:
        for (int x = 1; x <= 4; ++x)
            for (int y = 4; y <= 7; ++y)
                dot(x, y);
        break;
    case igMultiArrow:
        for (int x = 0; x < 3; ++x)
            for (int y = 1 + x; y <= 5 - x; ++y)
                dot(x + 3, y);
        for (int x = 0; x <= 2; ++x)
            for (int y = 7; y <= 9; ++y)
                dot(x, y);
        break;
    case igNone:
        break;
    }
    return QPixmap::fromImage(img);
}

// ---------------------------------------------------------------- title header

TkxGridTitleHeader::TkxGridTitleHeader(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
    setSectionsClickable(true); // as the table's own headers
}

QRect TkxGridTitleHeader::TitleRect(const QRect &rect)
{
    return rect.adjusted(2, 0, -3, 0);
}

QSize TkxGridTitleHeader::sizeHint() const
{
    // Equal minimum and maximum mean that the layout has fixed this side, so it is returned
    // without measuring the sections.
    if (orientation() == Qt::Horizontal && minimumHeight() == maximumHeight())
        return QSize(length(), minimumHeight());
    if (orientation() == Qt::Vertical && minimumWidth() == maximumWidth())
        return QSize(minimumWidth(), length());
    return QHeaderView::sizeHint();
}

void TkxGridTitleHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    const QVariant background = model() ? model()->headerData(logicalIndex, orientation(), Qt::BackgroundRole)
                                        : QVariant();
    // The view's own option already holds the background, in a palette
    // changed for this paint; the same colours from the kept palette.
    if (background.canConvert<QBrush>()
        && !(model() && model()->headerData(logicalIndex, orientation(), Qt::ForegroundRole).isValid()))
        opt.palette = titlePalette(palette(), background.value<QBrush>());
    else if (background.canConvert<QBrush>()) {
        opt.palette.setBrush(QPalette::Button, background.value<QBrush>());
        opt.palette.setBrush(QPalette::Window, background.value<QBrush>());
    }
    // Text and icon are taken out of the option so that the style draws the bare section. The text
    // follows through the cell routine, which gives titles the same drawing as cells.
    const QString text = opt.text;
    opt.text.clear();
    opt.icon = QIcon();
    painter->save();
    painter->setBrushOrigin(rect.topLeft());
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    const QVariant font = model() ? model()->headerData(logicalIndex, orientation(), Qt::FontRole) : QVariant();
    painter->setFont(font.canConvert<QFont>() ? font.value<QFont>() : this->font());
    painter->setPen(opt.palette.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter->setClipRect(rect);
    kxcelltext::DrawCellText(painter, TitleRect(rect), opt.textAlignment, text);
    painter->restore();
}

// ---------------------------------------------------------------- record grid

void TkxCustomDBGrid::setUpView(bool recordsAsColumns, QHeaderView *indicator, QHeaderView *titles)
{
    m_model = new TkxDBGridModel(this, recordsAsColumns);
    m_delegate = new TkxDBGridDelegate(this);
    // The indicator lies along the records and the titles along the items, so the two headers
    // change places between the grids, as do the scroll modes and policies below.
    m_indicator = indicator;
    setVerticalHeader(recordsAsColumns ? titles : indicator);
    setHorizontalHeader(recordsAsColumns ? indicator : titles);
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Items scroll by the pixel across, by the item down; the bar along the
    // records is always there (it moves the data set).
    setHorizontalScrollMode(recordsAsColumns ? QAbstractItemView::ScrollPerItem : QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    if (recordsAsColumns)
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    else
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(recordScrollBar(), &QAbstractSlider::actionTriggered, this, &TkxCustomDBGrid::scrollAction);
}

void TkxCustomDBGrid::layOutItems()
{
    items().BeginUpdate();
    // These offsets count the indicator and title lines as cells. press adds them to the positions
    // when it records the selected cell.
    m_indicatorOffset = m_options.contains(dgIndicator) ? 1 : 0;
    FollowFieldMap(items(), m_link);
    items().EndUpdate();
    m_titleOffset = m_options.contains(dgTitles) ? 1 : 0;
}

TkxDBGridV::TkxDBGridV(QWidget *parent)
    : TkxDBGridOf(parent), m_columns(this)
{
    setUpView(false, new TkxDBGridIndicator(this), new TkxGridTitleHeader(Qt::Horizontal, this));
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setMinimumSectionSize(1);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int newSize) {
        // Widths set by the layout itself also raise this signal. Without the guard they would be
        // written back to the columns as if the user had dragged them.
        if (m_inLayout || section >= int(m_visibleColumns.size()))
            return;
        if (m_link.Active() || m_columns.State() == TDBGridColumnsState::csCustomized) {
            BeginLayout();
            m_visibleColumns[size_t(section)]->setWidth(newSize);
            m_inLayout = true; // the layout below keeps the header's width
            m_inLayout = false;
            EndLayout();
        }
    });
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        if (m_inLayout)
            return;
        // The model reorders; the header goes back to its logical order.
        m_inLayout = true;
        horizontalHeader()->moveSection(to, from);
        m_inLayout = false;
        if (from >= int(m_visibleColumns.size()) || to >= int(m_visibleColumns.size()))
            return; // no dragged column: refused quietly
        TColumn *c = m_visibleColumns[size_t(from)];
        // The target is looked up in the full collection, as visible positions skip hidden
        // columns. With A, a hidden B and C, column C is at visible position 1 but has index 2.
        const int target = m_columns.IndexOf(m_visibleColumns[size_t(to)]);
        c->setIndex(target);
        setWholeRecordMode(false);
        if (OnColumnMoved)
            OnColumnMoved(from, to);
    });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (OnTitleClick && section < int(m_visibleColumns.size()))
            OnTitleClick(m_visibleColumns[size_t(section)]);
    });
    doLayout();
}

TkxDBGridV::~TkxDBGridV()
{
    // The source is released while this object is still whole. Later, notices from the link would
    // meet a grid whose columns and overrides are already gone.
    m_link.setDataSource(nullptr);
}

void TkxDBGridV::optionsChanged()
{
    horizontalHeader()->setSectionResizeMode(m_options.contains(dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(m_options.contains(dgColumnResize));
}

// ---------------------------------------------------------------- layout

void TkxDBGridV::ItemChanged(TGridItem *item)
{
    for (size_t i = 0; i < m_visibleColumns.size(); ++i) {
        if (m_visibleColumns[i] == item) {
            // One changed column needs its section resized and a repaint, not a full layout. The
            // guard keeps the resize from being reported back as a width set by the user.
            m_inLayout = true;
            horizontalHeader()->resizeSection(int(i), qMax(0, m_visibleColumns[i]->Width()));
            m_inLayout = false;
            viewport()->update();
            horizontalHeader()->viewport()->update();
            return;
        }
    }
}

void TkxDBGridV::doLayout()
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    layOutItems();
    const bool active = m_link.Active();

    m_visibleColumns.clear();
    // Pairs of column and field are collected, because a column bound to another field counts as a
    // change even when the columns themselves are the same.
    std::vector<std::pair<TColumn *, TkxField *>> shown;
    for (int i = 0; i < m_columns.Count(); ++i)
        if (m_columns[i]->Showing()) {
            m_visibleColumns.push_back(m_columns[i]);
            shown.emplace_back(m_columns[i], m_columns[i]->Field());
        }
    // A grid hidden on purpose stops here, with its columns known but its view empty. The guard
    // must be taken down on this way out too, or no later layout would run.
    if (holdLayout()) {
        m_inLayout = false;
        return;
    }
    // The same columns over the same fields (the widths of a result just
    // opened, say): the model, its header and the editor stay.
    const QFontMetrics fm(font());
    // A font height of 15 gives 18 pixels, or 19 with row lines. VisibleRowCount divides by this
    // value.
    m_rowHeight = fm.height() + 3 + (m_options.contains(dgRowLines) ? 1 : 0);
    const bool sameColumns = shown == m_modelColumns && m_model->columnCount() == int(shown.size())
                             && m_modelOptions == m_options.bits() && m_modelRowHeight == m_rowHeight;
    // The editor belongs to a cell of the old model, so it is closed before the reset further
    // down, while its index still holds.
    if (!sameColumns)
        hideEditor();

    // Row heights.
    m_indicator->setDefaultSectionSize(m_rowHeight);
    m_indicator->setMinimumSectionSize(m_rowHeight);
    m_indicator->setVisible(m_options.contains(dgIndicator));
    m_indicator->setFixedWidth(IndicatorWidth);
    int titleHeight = 0;
    // The tallest title font sets the height for the whole header. If no column is visible, the
    // grid's title font is used.
    for (TColumn *c : m_visibleColumns)
        titleHeight = qMax(titleHeight, QFontMetrics(c->Title()->Font()).height() + 4);
    if (titleHeight == 0)
        titleHeight = QFontMetrics(m_titleFont).height() + 4;
    horizontalHeader()->setFixedHeight(titleHeight);
    horizontalHeader()->setVisible(m_options.contains(dgTitles));
    setShowGrid(m_options.contains(dgColLines) || m_options.contains(dgRowLines));

    // Date-time columns at the process's date and time format.
    if (active) {
        const TFormatSettings &fs = FormatSettings();
        for (TColumn *c : m_visibleColumns) {
            TkxField *f = c->Field();
            // A field with another display width keeps it. A date format of 10 characters and a
            // time format of 8 give 10 + 1 + 8 = 19.
            if (f && (f->DataType() == ftDateTime || f->DataType() == ftTimeStamp) && f->DisplayWidth() == 18)
                f->setDisplayWidth(int(fs.ShortDateFormat.size() + 1 + fs.ShortTimeFormat.size()));
        }
    }
    if (!sameColumns) {
        m_recordsShown = 0;
        // The model is rebuilt with the new columns and no records; the refresh at the end puts
        // the records in. What it was built for is stored now, for the comparison in the next
        // layout.
        m_model->Sync(int(m_visibleColumns.size()), 0, true);
        m_modelColumns = std::move(shown);
        m_modelOptions = m_options.bits();
        m_modelRowHeight = m_rowHeight;
    }
    QHeaderView *titles = horizontalHeader();
    if (sameColumns)
        titles->viewport()->update(); // titles, colours and fonts are read when painted
    for (size_t i = 0; i < m_visibleColumns.size(); ++i) {
        const int width = qMax(0, m_visibleColumns[i]->Width());
        // Setting a width anew costs the header work even if nothing changes, so just the sections
        // that differ are resized.
        if (titles->sectionSize(int(i)) != width)
            titles->resizeSection(int(i), width);
    }
    // The guard comes down before refresh, which would otherwise return at once and leave the grid
    // without records.
    m_inLayout = false;
    refresh();
}

void TkxDBGridV::clearView()
{
    m_recordsShown = 0;
    m_model->Sync(0, 0, true);
    // Forgetting the columns makes the next layout that has some see a difference and rebuild the
    // model emptied here.
    m_modelColumns.clear();
}

int TkxDBGridV::VisibleRowCount() const
{
    // Whole rows count: 200 pixels at 19 each give 10. The result is at least 1, so page moves and
    // window sums work in a viewport too small for a row.
    return qMax(1, viewport()->height() / qMax(1, m_rowHeight));
}

void TkxCustomDBGrid::setRecordsShown(int records)
{
    m_recordsShown = records;
    m_model->Sync(lastItemPosition() + 1, records, false);
}

void TkxDBGridV::updateGeometries()
{
    QTableView::updateGeometries();
    // Rows never scroll inside the view, but the table view sets their offset
    // from the scroll bar, which holds record numbers here. When its range
    // change moves the bar with the pointer on the grid, the item view runs
    // the pending layout at once, a nested call puts the record number back,
    // and the table view reads that as rows to hide above the viewport.
    if (verticalHeader()->offset() != 0) {
        verticalHeader()->setOffset(0);
        viewport()->update();
    }
    // The base call has set the bar's range by its own rows. This puts the record numbers back.
    updateScrollBar();
}

void TkxCustomDBGrid::scrollContentsBy(int dx, int dy)
{
    // The position along the records is the data set's: records never
    // scroll inside the view, items do.
    if (recordsAsColumns() ? dy : dx)
        QTableView::scrollContentsBy(recordsAsColumns() ? 0 : dx, recordsAsColumns() ? dy : 0);
}

void TkxCustomDBGrid::syncCurrentCell()
{
    if (!m_link.Active() || m_recordsShown == 0 || lastItemPosition() < 0) {
        hideEditor();
        return;
    }
    // Columns may have gone since the last time, so the position is brought into range and then to
    // an item that shows, before an index is made from it.
    m_currentItem = shownItemNear(qBound(0, m_currentItem, lastItemPosition()));
    showCurrentCell(m_model->Cell(m_currentItem, m_link.ActiveRecord() - m_firstRecord));
}

// ---------------------------------------------------------------- link notifications

// ---------------------------------------------------------------- selection state

bool TkxCustomDBGrid::cellHighlighted(const QModelIndex &index) const
{
    return highlightsCell(recordOfCell(index), recordsAsColumns() ? index.row() : index.column(), m_rangeStart,
                          m_rangeEnd, wholeRecordFlag());
}

QRect TkxDBGridV::GetCellRect(int dataColumn, int record) const
{
    // The record is a number within the data set, and subtracting m_firstRecord gives its row:
    // record 45 with the first at 40 is row 5.
    return visualRect(m_model->index(record - m_firstRecord, dataColumn));
}

void TkxCustomDBGrid::moveToItem(int position, int direction)
{
    // The record is written before the current item changes, so the text in the buffer still goes
    // to the field it was typed for.
    m_link.UpdateRecord();
    const int last = lastItemPosition();
    if (last < 0)
        return;
    int target = qBound(0, position, last);
    // With a direction, hidden items are passed over that way, and if none shows up to the edge
    // the current item stays. Direction 0 takes the position as it is; mouse presses and tabMove
    // have chosen it already.
    if (direction != 0) {
        while (target >= 0 && target <= last && !itemShows(target))
            target += direction;
        if (target < 0 || target > last)
            return;
    }
    if (!setCurrentItem(target))
        return;
    // Shift moves the end of the range and keeps its start. Without it, or during Shift+Tab, the
    // range shrinks to the new item.
    if (shiftHeld() && !m_tabMoving)
        m_rangeEnd = m_currentItem;
    else
        m_rangeStart = m_rangeEnd = m_currentItem;
    wholeRecordFlag() = ctrlHeld();
    // In the transposed grid the current record joins the selection with
    // Ctrl held as well.
    if (m_link.Active() && !m_link.DataSet()->IsEmpty())
        m_selectedRows.setCurrentRowSelected(recordsAsColumns() || !ctrlHeld());
    viewport()->update();
}

bool TkxCustomDBGrid::setCurrentItem(int position)
{
    if (position == m_currentItem)
        return true;
    // itemExit may itself change the current item. The flag keeps such an inner change from
    // calling itemExit again, and if the item did change, that choice stands and false tells
    // moveToItem to stop.
    if (!m_inItemExit) {
        m_inItemExit = true;
        const int before = m_currentItem;
        itemExit();
        m_inItemExit = false;
        if (m_currentItem != before)
            return false;
    }
    // Closed before m_currentItem changes, while the editor's cell is still the current one.
    hideEditor();
    m_currentItem = position;
    setUpItemIme();
    syncCurrentCell();
    // The transposed grid's field rows scroll to the current one.
    if (recordsAsColumns())
        scrollTo(currentIndex());
    itemEnter();
    return true;
}

// ---------------------------------------------------------------- keys

bool TkxDBGridV::isTabStop(int position) const
{
    TColumn *column = m_visibleColumns[size_t(position)];
    TkxField *f = column->Field();
    // Tab stops at columns that show and can be written to; read-only ones and those without a
    // modifiable field are passed over by tabMove.
    return column->Showing() && !column->ReadOnly() && f && f->CanModify();
}

void TkxCustomDBGrid::keyDown(QKeyEvent *event)
{
    const bool across = recordsAsColumns();
    TkxDataSet *ds = m_link.DataSet();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const int key = logicalKey(event);
    const bool rowSelect = m_options.contains(dgRowSelect);
    const int last = lastItemPosition();
    const bool oneItem = last < 1;
    auto beforeMove = [&] { m_link.UpdateRecord(); };
    // The keys are named by what they do along records and items, so the branches below serve both
    // grids. Where records are columns, Left and Right change the record and Up and Down the item.
    const int recordBack = across ? Qt::Key_Left : Qt::Key_Up;
    const int recordOn = across ? Qt::Key_Right : Qt::Key_Down;
    const int itemBack = across ? Qt::Key_Up : Qt::Key_Left;
    const int itemOn = across ? Qt::Key_Down : Qt::Key_Right;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key == recordBack || key == recordOn) {
        // Ctrl: the first or the last record in view.
        beforeMove();
        const bool back = key == recordBack;
        if (ctrl) {
            if (!across)
                clearSelection();
            // With m_firstRecord 40 and 20 shown, Ctrl with the back key goes to record number 41
            // and with the other one to 60, the first and last in view.
            ds->setRecNo(m_firstRecord + (back ? 1 : across ? qMax(1, m_recordsShown) : m_recordsShown));
        } else if (back) {
            priorRecord(shift);
        } else {
            nextRecord(shift);
        }
    } else if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        beforeMove();
        clearSelection();
        const bool back = key == Qt::Key_PageUp;
        if (!ctrl)
            moveBy(back ? -visibleRecordCount() : visibleRecordCount());
        else if (!across)
            ds->setRecNo(m_firstRecord + (back ? 1 : m_recordsShown));
    } else if (key == itemBack || key == itemOn || enter) {
        // Enter shares the branch of the key that goes on to the next item, but together with Ctrl
        // it does nothing.
        if (enter && ctrl)
            return;
        const bool back = key == itemBack;
        if (ctrl) {
            if (across)
                clearSelection();
            // The direction points inwards from the edge, so a hidden first or last item gives way
            // to the nearest one that shows.
            moveToItem(back ? 0 : last, back ? 1 : -1);
        } else if (rowSelect) {
            if (across)
                beforeMove();
            if (back)
                priorRecord(false);
            else
                nextRecord(false);
        } else {
            moveToItem(m_currentItem + (back ? -1 : 1), back ? -1 : 1);
        }
    } else if (key == Qt::Key_Home || key == Qt::Key_End) {
        beforeMove();
        const bool home = key == Qt::Key_Home;
        // Home and End go to the first or last record with Ctrl, with row selection or with a
        // single item, where there is nowhere to go along the items. Otherwise they stay within
        // the record.
        if (ctrl || oneItem || rowSelect) {
            clearSelection();
            if (home)
                ds->First();
            else
                moveToLastRecord();
        } else {
            moveToItem(home ? 0 : last, home ? 1 : -1);
        }
    } else {
        sharedKey(event, key);
    }
}

void TkxDBGridV::wheelEvent(QWheelEvent *event)
{
    const int dy = event->angleDelta().y();
    if (dy == 0) {
        QTableView::wheelEvent(event);
        return;
    }
    // One wheel event moves one record, whatever the size of its angle. As a key press it passes
    // through the same edit test, OnKeyDown handler and refresh as a real arrow key.
    QKeyEvent key(QEvent::KeyPress, dy < 0 ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
    keyPressEvent(&key);
    event->accept();
}

// ---------------------------------------------------------------- mouse

void TkxCustomDBGrid::press(QMouseEvent *event, int recordPosition, int itemPosition, bool onIndicator)
{
    AutoCommitScope commit(m_link.DataSet());
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->button() == Qt::RightButton && m_selectedRows.Count() > 0 && rightPressKeepsSelection(event, onIndicator))
        return; // the selection stays for the popup menu
    if (event->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonDblClick && OnDblClick)
        OnDblClick();
    const bool across = recordsAsColumns();
    const int record = recordAt(recordPosition);
    const QPoint cell = across ? QPoint(recordPosition + m_titleOffset, onIndicator ? 0 : itemPosition + m_indicatorOffset)
                               : QPoint(itemPosition + m_indicatorOffset, recordPosition + m_titleOffset);
    // Given as column and row with indicator and title lines counted: item 2 at record position 3,
    // with both shown, is (3, 4). A press on no record stores -1 twice.
    m_selectedCell = record < 0 ? QPoint(-1, -1) : cell;
    if (record < 0 || !m_link.Active())
        return;
    TkxDataSet *ds = m_link.DataSet();
    // The edited record is written before the current record is read and moved, so the old
    // position is taken from the state after the write.
    m_link.UpdateRecord();
    const int oldRecord = m_link.ActiveRecord();
    const int oldItem = m_currentItem;
    if (record != oldRecord) {
        if (across)
            ds->MoveBy(record - oldRecord);
        else
            ds->setRecNo(record + 1);
    }
    // The record has moved already, so the item change applies to the pressed record. A press on
    // the indicator leaves the item alone.
    if (!onIndicator && itemPosition >= 0)
        moveToItem(itemPosition, 0);
    pressSelection(mods, oldRecord, onIndicator, m_rangeEnd, wholeRecordFlag());
    // Without dgAlwaysShowEditor the first press on a cell just moves there; pressing the same
    // cell again opens the editor. Both old positions are compared, since the same item of another
    // record is a different cell.
    if (event->button() == Qt::LeftButton
        && (m_options.contains(dgAlwaysShowEditor) || (record == oldRecord && oldItem == m_currentItem)))
        showEditor();
    refresh();
}

void TkxCustomDBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // Stopped before the cell is looked up, as the button may be released outside any cell and the
    // method then returns early.
    if (event->button() == Qt::LeftButton)
        stopTimedScroll();
    const QModelIndex idx = indexAt(event->position().toPoint());
    TGridItem *item = idx.isValid() ? itemAt(recordsAsColumns() ? idx.row() : idx.column()) : nullptr;
    if (!item)
        return;
    if (event->button() == Qt::LeftButton)
        cellClicked(item);
    if (event->button() == Qt::RightButton) {
        if (QMenu *menu = item->PopupMenu())
            menu->popup(event->globalPosition().toPoint());
    }
}


// ---------------------------------------------------------------- clipboard

QString TkxCustomDBGrid::SelectionText()
{
    return kxgrid::SelectionText(m_link, m_selectedRows, SelectedField(), m_rangeStart, m_rangeEnd, wholeRecordFlag());
}
