#include "controls/kxdbgrid.h"

#include "controls/kxgridclipboard.h"
#include "core/exceptiondisplay.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdatasource.h"
#include "platform/rtl/datetime.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

bool g_wholeRecordMode = false;

constexpr int IndicatorWidth = 11;

// Sets the connection's auto-commit flag for the length of one key or mouse
// handler, and off again on every way out.
class AutoCommitScope
{
public:
    explicit AutoCommitScope(TkxDataSet *ds) : m_conn(ds ? ds->Connection() : nullptr)
    {
        if (m_conn)
            m_conn->setAutoCommit(TkxDBGridV::UpdateToCommit()());
    }
    ~AutoCommitScope()
    {
        if (m_conn)
            m_conn->setAutoCommit(false);
    }

private:
    TkxConnection *m_conn;
};

// Keeps the data set's controls disabled for a scope.
class ControlsOff
{
public:
    explicit ControlsOff(TkxDataSet *ds) : m_ds(ds)
    {
        if (m_ds)
            m_ds->DisableControls();
    }
    ~ControlsOff()
    {
        if (m_ds)
            m_ds->EnableControls();
    }

private:
    TkxDataSet *m_ds;
};

class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Modifier keys of the input event being handled; outside one, the keys held now.
Qt::KeyboardModifiers g_eventModifiers;
int g_eventDepth = 0;

Qt::KeyboardModifiers heldModifiers()
{
    return g_eventDepth > 0 ? g_eventModifiers : QGuiApplication::queryKeyboardModifiers();
}

class EventModifiers
{
public:
    explicit EventModifiers(Qt::KeyboardModifiers m) : m_old(g_eventModifiers)
    {
        g_eventModifiers = m;
        ++g_eventDepth;
    }
    ~EventModifiers()
    {
        g_eventModifiers = m_old;
        --g_eventDepth;
    }

private:
    Qt::KeyboardModifiers m_old;
};

bool shiftHeld() { return heldModifiers() & Qt::ShiftModifier; }
bool ctrlHeld() { return heldModifiers() & Qt::ControlModifier; }

} // namespace

// ---------------------------------------------------------------- model

TkxDBGridModel::TkxDBGridModel(TkxDBGridV *grid) : QAbstractTableModel(grid), m_grid(grid) {}

int TkxDBGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TkxDBGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant TkxDBGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int record = m_grid->RecordOfRow(index.row());
    TColumn *c = index.column() < int(m_grid->m_visibleColumns.size()) ? m_grid->m_visibleColumns[size_t(index.column())] : nullptr;
    TkxField *f = c ? c->Field() : nullptr;
    if (record < 0 || !f || !m_grid->m_link.Active())
        return QString();
    return role == Qt::EditRole ? f->DataSet()->TextAt(record, f->Index()) : f->DataSet()->DisplayTextAt(record, f->Index());
}

bool TkxDBGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    m_grid->SetEditText(value.toString());
    return true;
}

QVariant TkxDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(m_grid->m_visibleColumns.size()))
        return {};
    TColumn *c = m_grid->m_visibleColumns[size_t(section)];
    switch (role) {
    case Qt::DisplayRole: return c->Title()->Caption();
    case Qt::FontRole: return c->Title()->Font();
    case Qt::BackgroundRole: return c->Title()->Color();
    case Qt::TextAlignmentRole: return int(c->Title()->Alignment() | Qt::AlignVCenter);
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

void TkxDBGridModel::Sync(int rows, int columns, bool columnsChanged)
{
    if (columnsChanged || columns != m_columns) {
        beginResetModel();
        m_rows = rows;
        m_columns = columns;
        endResetModel();
        return;
    }
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    if (m_rows > 0 && m_columns > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
}

// ---------------------------------------------------------------- delegate

TkxDBGridDelegate::TkxDBGridDelegate(TkxDBGridV *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

void TkxDBGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    TkxDBGridV *g = m_grid;
    const QRect r = option.rect;
    const int col = index.column();
    if (col < 0 || col >= int(g->m_visibleColumns.size())) {
        painter->fillRect(r, g->m_color);
        return;
    }
    TColumn *c = g->m_visibleColumns[size_t(col)];
    if (!c->Showing())
        return;
    if (!g->m_link.Active()) {
        painter->fillRect(r, c->Color());
        return;
    }
    const bool highlight = g->CellHighlighted(index.row(), col);
    const QPalette &pal = g->palette();
    painter->fillRect(r, highlight ? pal.color(QPalette::Highlight) : c->Color());
    if (g->m_defaultDrawing)
        g->DefaultDrawColumnCell(painter, r, col, c, highlight, index.data(Qt::DisplayRole).toString());
    if (g->OnDrawColumnCell) {
        g->m_drawingRecord = g->RecordOfRow(index.row());
        g->OnDrawColumnCell(painter, r, col, c, highlight);
        g->m_drawingRecord = -1;
    }
    if (g->m_defaultDrawing) {
        const int record = g->RecordOfRow(index.row());
        if (record == g->m_link.ActiveRecord() && col == g->m_currentColumn && !g->m_editorShown
            && (g->m_options.contains(dgAlwaysShowSelection) || g->hasFocus()) && !g->m_options.contains(dgRowSelect)
            && g->m_updateLock == 0) {
            painter->save();
            painter->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
            painter->drawRect(r.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }
}

QWidget *TkxDBGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *e = new TDBGridInplaceEdit(m_grid, parent);
    m_grid->m_editor = e;
    return e;
}

void TkxDBGridDelegate::setEditorData(QWidget *editor, const QModelIndex &) const
{
    auto *e = static_cast<TDBGridInplaceEdit *>(editor);
    const QString text = m_grid->GetEditText();
    m_grid->m_editText = text;
    TColumn *c = m_grid->SelectedColumn();
    e->setFont(c ? c->Font() : m_grid->font());
    e->setAlignment((c ? c->Alignment() : Qt::AlignLeft) | Qt::AlignVCenter);
    const int limit = m_grid->GetEditLimit();
    e->setMaxLength(limit > 0 ? limit : 32767 * 1024);
    e->setText(text);
    e->selectAll();
    // Edit style by the column's button style.
    TDBGridInplaceEdit::EditStyle style = TDBGridInplaceEdit::esSimple;
    if (c) {
        TkxField *f = c->Field();
        switch (c->ButtonStyle()) {
        case cbsEllipsis: style = TDBGridInplaceEdit::esEllipsis; break;
        case cbsNone: break;
        case cbsAuto:
            if (!c->PickList().isEmpty() && !c->ReadOnly())
                style = TDBGridInplaceEdit::esPickList;
            else if (f && (f->DataType() == ftReference || f->DataType() == ftDataSet))
                style = TDBGridInplaceEdit::esEllipsis;
            break;
        }
        e->SetStyle(style, c->PickList(), c->DropDownRows());
    }
}

void TkxDBGridV::DefaultDrawColumnCell(QPainter *painter, const QRect &r, int, TColumn *c, bool highlight,
                                       const QString &text) const
{
    const QPalette &pal = palette();
    painter->save();
    painter->setFont(c ? c->Font() : font());
    QColor pen = highlight ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    if (!isEnabled())
        pen = pal.color(QPalette::Disabled, QPalette::Text);
    painter->setPen(pen);
    const Qt::Alignment a = c ? c->Alignment() : Qt::AlignLeft;
    painter->setClipRect(r);
    painter->drawText(r.adjusted(2, 0, -3, 0), int((a & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine), text);
    painter->restore();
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

// ---------------------------------------------------------------- indicator

TkxDBGridIndicator::TkxDBGridIndicator(TkxDBGridV *grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
    setMinimumSectionSize(1);
}

QSize TkxDBGridIndicator::sizeHint() const
{
    return QSize(IndicatorWidth, QHeaderView::sizeHint().height());
}

void TkxDBGridIndicator::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->fillRect(rect, m_grid->m_fixedColor);
    const QPalette &pal = palette();
    painter->setPen(pal.color(QPalette::Light));
    painter->drawLine(rect.topLeft(), rect.topRight());
    painter->drawLine(rect.topLeft(), rect.bottomLeft());
    painter->setPen(pal.color(QPalette::Dark));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    const TIndicatorGlyph glyph = m_grid->IndicatorGlyph(logicalIndex);
    if (glyph == igNone)
        return;
    const QPixmap pm = TkxDBGridV::IndicatorPixmap(glyph);
    const int x = rect.right() + 1 - pm.width() - 1 + (layoutDirection() == Qt::RightToLeft ? 1 : 0);
    const int y = rect.top() + (rect.height() - pm.height()) / 2;
    painter->drawPixmap(x, y, pm);
}

void TkxDBGridIndicator::mousePressEvent(QMouseEvent *event)
{
    m_grid->IndicatorPressed(event);
}

void TkxDBGridIndicator::mouseMoveEvent(QMouseEvent *) {}
void TkxDBGridIndicator::mouseReleaseEvent(QMouseEvent *) {}

// ---------------------------------------------------------------- in-place editor

TDBGridInplaceEdit::TDBGridInplaceEdit(TkxDBGridV *grid, QWidget *parent) : QLineEdit(parent), m_grid(grid)
{
    setFrame(false);
    connect(this, &QLineEdit::textEdited, this, [this](const QString &t) { m_grid->SetEditText(t); });
}

bool TDBGridInplaceEdit::event(QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QLineEdit::event(e);
}

void TDBGridInplaceEdit::keyPressEvent(QKeyEvent *e)
{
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
    auto toGrid = [&] {
        m_grid->SetEditText(text());
        m_grid->keyPressEvent(e);
    };
    if (m_style != esSimple && (mods & Qt::AltModifier) && key == Qt::Key_Down) {
        DropDown();
        return;
    }
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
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
    if (m_grid->OnKeyDown) {
        m_grid->m_keyConsumed = false;
        m_grid->OnKeyDown(e);
        if (m_grid->m_keyConsumed) {
            m_grid->m_keyConsumed = false;
            return;
        }
    }
    // A key that changes the text asks the grid first.
    const bool changes = (!e->text().isEmpty() && e->text().at(0).isPrint()) || key == Qt::Key_Backspace
                         || key == Qt::Key_Delete || e->matches(QKeySequence::Cut);
    if (changes && !isReadOnly()) {
        bool allowed = false;
        RunShowingErrors([&] { allowed = m_grid->CanEditModify(); });
        if (!allowed)
            return;
    }
    QLineEdit::keyPressEvent(e);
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
    resizeEvent(nullptr);
}

void TDBGridInplaceEdit::resizeEvent(QResizeEvent *event)
{
    if (event)
        QLineEdit::resizeEvent(event);
    if (m_button && m_button->isVisible()) {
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
        if (item.isNull() || !m_grid->CanEditModify())
            return;
        setText(item);
        m_grid->SetEditText(item);
        if (TkxField *f = m_grid->SelectedField()) {
            f->setText(item);
            m_grid->m_link.UpdateRecord();
        }
    });
}

void TDBGridInplaceEdit::Copy()
{
    if (m_grid->SelectedRows().Count() > 0) {
        RunShowingErrors([&] { m_grid->CopyToClipboard(); });
        return;
    }
    copy();
}

void TDBGridInplaceEdit::Paste()
{
    RunShowingErrors([&] {
        if (!m_grid->CanEditModify())
            return;
        const QString text = QGuiApplication::clipboard()->text();
        if (!m_grid->PasteRecords(text)) {
            paste();
            m_grid->SetEditText(this->text());
        }
    });
}

void TDBGridInplaceEdit::Clear()
{
    RunShowingErrors([&] {
        if (!m_grid->CanEditModify())
            return;
        if (m_grid->SelectedRows().Count() > 0) {
            m_grid->ClearSelectedRecords();
            return;
        }
        del();
        m_grid->SetEditText(text());
    });
}

// ---------------------------------------------------------------- grid

std::function<bool()> &TkxDBGridV::UpdateToCommit()
{
    static std::function<bool()> f = [] { return AppOption.UpdateToCommit; };
    return f;
}

bool TkxDBGridV::WholeRecordMode()
{
    return g_wholeRecordMode;
}

void TkxDBGridV::setWholeRecordMode(bool value)
{
    g_wholeRecordMode = value;
}

QPixmap TkxDBGridV::IndicatorPixmap(TIndicatorGlyph glyph)
{
    // Six by eleven pixels, black on a transparent ground.
    QImage img(6, 11, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    auto dot = [&](int x, int y) {
        if (x >= 0 && x < 6 && y >= 0 && y < 11)
            img.setPixel(x, y, qRgb(0, 0, 0));
    };
    switch (glyph) {
    case igArrow:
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

TkxDBGridV::TkxDBGridV(QWidget *parent)
    : QTableView(parent), m_link(this, this), m_columns(this), m_selectedRows(this)
{
    m_model = new TkxDBGridModel(this);
    m_delegate = new TkxDBGridDelegate(this);
    m_indicator = new TkxDBGridIndicator(this);
    setVerticalHeader(m_indicator);
    setModel(m_model);
    setItemDelegate(m_delegate);
    m_color = palette().color(QPalette::Base);
    m_fixedColor = palette().color(QPalette::Button);
    m_titleFont = font();
    m_options = {dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                 dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit};
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWordWrap(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setMinimumSectionSize(1);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int newSize) {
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
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &TkxDBGridV::vScrollAction);
    doLayout();
}

TkxDBGridV::~TkxDBGridV()
{
    m_link.setDataSource(nullptr);
}

void TkxDBGridV::setDataSource(TkxDataSource *source)
{
    m_selectedRows.Clear();
    m_link.setDataSource(source);
    LayoutChanged();
}

void TkxDBGridV::setOptions(TDBGridOptions value)
{
    if (value.contains(dgRowSelect)) {
        value.exclude(dgAlwaysShowEditor);
        value.exclude(dgEditing);
    }
    const TDBGridOptions old = m_options;
    m_options = value;
    if (old.contains(dgMultiSelect) && !value.contains(dgMultiSelect))
        m_selectedRows.Clear();
    setShowGrid(value.contains(dgColLines) || value.contains(dgRowLines));
    horizontalHeader()->setSectionResizeMode(value.contains(dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(value.contains(dgColumnResize));
    const TDBGridOption layoutOptions[] = {dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator,
                                           dgColLines, dgRowLines, dgRowSelect, dgAlwaysShowSelection};
    for (TDBGridOption o : layoutOptions) {
        if (old.contains(o) != value.contains(o)) {
            LayoutChanged();
            break;
        }
    }
}

void TkxDBGridV::setReadOnly(bool value)
{
    m_readOnly = value;
    refreshEditor();
}

void TkxDBGridV::setTitleFont(const QFont &value)
{
    m_titleFont = value;
    if (ShowsTitles())
        LayoutChanged();
}

void TkxDBGridV::setColor(const QColor &value)
{
    m_color = value;
    viewport()->update();
}

void TkxDBGridV::setFixedColor(const QColor &value)
{
    m_fixedColor = value;
    m_indicator->viewport()->update();
}

// ---------------------------------------------------------------- layout

void TkxDBGridV::BeginLayout()
{
    ++m_updateLock;
    if (m_layoutLock++ == 0)
        m_columns.BeginUpdate();
}

void TkxDBGridV::EndLayout()
{
    if (m_layoutLock == 0)
        return;
    if (--m_layoutLock == 0) {
        m_columns.EndUpdate();
        --m_updateLock;
        doLayout();
        return;
    }
    --m_updateLock;
}

void TkxDBGridV::LayoutChanged()
{
    if (m_layoutLock > 0 || m_updateLock > 0)
        return;
    BeginLayout();
    EndLayout();
}

void TkxDBGridV::ItemsChanged()
{
    LayoutChanged();
}

void TkxDBGridV::ItemChanged(TGridItem *item)
{
    for (size_t i = 0; i < m_visibleColumns.size(); ++i) {
        if (m_visibleColumns[i] == item) {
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
    hideEditor();
    m_columns.BeginUpdate();
    // Automatic columns go when stored ones follow them.
    bool sawStored = false, mixed = false;
    for (int i = m_columns.Count() - 1; i >= 0; --i) {
        if (m_columns.Item(i)->IsStored())
            sawStored = true;
        else if (sawStored)
            mixed = true;
    }
    if (mixed)
        for (int i = m_columns.Count() - 1; i >= 0; --i)
            if (!m_columns.Item(i)->IsStored())
                m_columns.Delete(i);

    m_indicatorOffset = m_options.contains(dgIndicator) ? 1 : 0;
    m_link.ClearMapping();
    const bool active = m_link.Active();
    TkxDataSet *ds = m_link.DataSet();
    const bool customised = m_columns.State() == TDBGridColumnsState::csCustomized;
    if (active) {
        m_link.setSparseMap(customised);
        if (customised) {
            for (int i = 0; i < m_columns.Count(); ++i)
                m_link.AddMapping(m_columns.Item(i)->FieldName());
        } else {
            for (int i = 0; i < ds->FieldCount(); ++i)
                if (ds->Fields(i).Visible())
                    m_link.AddMapping(ds->Fields(i).FullName());
        }
    }
    if (customised) {
        for (int i = 0; i < m_columns.Count(); ++i)
            m_columns.Item(i)->ForgetField();
    } else if (!active) {
        m_columns.Clear();
    } else {
        for (int i = m_columns.Count() - 1; i >= 0; --i) {
            TGridItem *c = m_columns.Item(i);
            TkxField *f = c->Field();
            bool mapped = false;
            for (int k = 0; f && k < m_link.FieldCount(); ++k)
                mapped = mapped || m_link.Fields(k) == f;
            if (!mapped)
                m_columns.Delete(i);
        }
        for (int k = 0; k < m_link.FieldCount(); ++k) {
            TkxField *f = m_link.Fields(k);
            int at = -1;
            for (int i = k; i < m_columns.Count(); ++i)
                if (m_columns.Item(i)->Field() == f)
                    at = i;
            if (at < 0) {
                TGridItem *c = m_columns.AddAutomatic();
                c->setField(f);
                at = m_columns.Count() - 1;
            }
            m_columns.Move(at, k);
        }
    }
    if (m_link.FieldCount() == 0 && m_columns.Count() == 0)
        m_columns.AddAutomatic();
    m_columns.EndUpdate();

    m_visibleColumns.clear();
    for (int i = 0; i < m_columns.Count(); ++i)
        if (m_columns[i]->Showing())
            m_visibleColumns.push_back(m_columns[i]);

    m_titleOffset = m_options.contains(dgTitles) ? 1 : 0;

    // Row heights.
    const QFontMetrics fm(font());
    m_rowHeight = fm.height() + 3 + (m_options.contains(dgRowLines) ? 1 : 0);
    m_indicator->setDefaultSectionSize(m_rowHeight);
    m_indicator->setMinimumSectionSize(m_rowHeight);
    m_indicator->setVisible(m_options.contains(dgIndicator));
    m_indicator->setFixedWidth(IndicatorWidth);
    int titleHeight = 0;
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
            if (f && (f->DataType() == ftDateTime || f->DataType() == ftTimeStamp) && f->DisplayWidth() == 18)
                f->setDisplayWidth(int(fs.ShortDateFormat.size() + 1 + fs.ShortTimeFormat.size()));
        }
    }
    m_rows = 0;
    m_model->Sync(0, int(m_visibleColumns.size()), true);
    for (size_t i = 0; i < m_visibleColumns.size(); ++i)
        horizontalHeader()->resizeSection(int(i), qMax(0, m_visibleColumns[i]->Width()));
    m_inLayout = false;
    refresh();
}

int TkxDBGridV::VisibleRowCount() const
{
    return qMax(1, viewport()->height() / qMax(1, m_rowHeight));
}

int TkxDBGridV::RecordOfRow(int row) const
{
    if (row < 0 || row >= m_rows || !m_link.Active())
        return -1;
    return m_topRecord + row;
}

void TkxDBGridV::refresh()
{
    if (m_inLayout)
        return;
    TkxDataSet *ds = m_link.DataSet();
    int rows = 0;
    if (m_link.Active() && !ds->IsEmpty()) {
        const int visible = VisibleRowCount();
        const int cur = qMax(0, m_link.ActiveRecord());
        if (cur < m_topRecord)
            m_topRecord = cur;
        if (cur >= m_topRecord + visible)
            m_topRecord = cur - visible + 1;
        if (m_topRecord + visible > ds->RecordCount() && !ds->FetchedAll())
            ds->FetchUpTo(m_topRecord + visible);
        if (m_topRecord + visible > ds->RecordCount())
            m_topRecord = qMax(0, ds->RecordCount() - visible);
        rows = qMin(visible, ds->RecordCount() - m_topRecord);
    } else {
        m_topRecord = 0;
        rows = m_link.Active() ? 0 : 1;
    }
    const bool rowsChanged = rows != m_rows;
    m_rows = rows;
    m_model->Sync(rows, int(m_visibleColumns.size()), false);
    updateScrollBar();
    syncCurrentCell();
    if (rowsChanged)
        updateGeometries();
    viewport()->update();
    m_indicator->viewport()->update();
}

void TkxDBGridV::updateScrollBar()
{
    QScrollBar *sb = verticalScrollBar();
    m_settingScroll = true;
    TkxDataSet *ds = m_link.DataSet();
    if (m_link.Active() && ds->IsSequenced()) {
        const int page = VisibleRowCount();
        sb->setRange(1, qMax(1, ds->RecordCount()));
        sb->setPageStep(page);
        sb->setSingleStep(1);
        if (ds->State() != dsInsert)
            sb->setValue(qMax(1, ds->RecNo()));
    } else {
        sb->setRange(0, 0);
    }
    m_settingScroll = false;
}

void TkxDBGridV::updateGeometries()
{
    QTableView::updateGeometries();
    updateScrollBar();
}

void TkxDBGridV::scrollContentsBy(int dx, int dy)
{
    // Vertical position is the data set's: rows never scroll inside the view.
    Q_UNUSED(dy);
    if (dx)
        QTableView::scrollContentsBy(dx, 0);
}

void TkxDBGridV::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QTableView::scrollTo(index, hint);
    updateScrollBar();
}

void TkxDBGridV::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    if (m_updateLock == 0)
        refresh();
}

void TkxDBGridV::vScrollAction(int action)
{
    if (m_settingScroll || !m_link.Active())
        return;
    TkxDataSet *ds = m_link.DataSet();
    RunShowingErrors([&] {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: {
            const int target = m_topRecord - 1;
            if (target >= 0)
                ds->setRecNo(target + 1);
            break;
        }
        case QAbstractSlider::SliderSingleStepAdd:
            ds->setRecNo(m_topRecord + m_rows + 1);
            break;
        case QAbstractSlider::SliderPageStepSub:
            moveBy(-VisibleRowCount());
            break;
        case QAbstractSlider::SliderPageStepAdd:
            moveBy(VisibleRowCount());
            break;
        case QAbstractSlider::SliderMove: {
            const int pos = verticalScrollBar()->sliderPosition();
            if (pos <= 1)
                ds->First();
            else if (pos >= ds->RecordCount())
                ds->setRecNo(ds->RecordCount());
            else
                ds->setRecNo(pos);
            break;
        }
        case QAbstractSlider::SliderToMinimum: ds->First(); break;
        case QAbstractSlider::SliderToMaximum: ds->Last(); break;
        default: break;
        }
    });
    updateScrollBar();
}

void TkxDBGridV::syncCurrentCell()
{
    if (!m_link.Active() || m_rows == 0 || m_visibleColumns.empty()) {
        hideEditor();
        return;
    }
    m_currentColumn = qBound(0, m_currentColumn, lastDataColumn());
    const int row = m_link.ActiveRecord() - m_topRecord;
    const QModelIndex idx = m_model->index(row, m_currentColumn);
    const QModelIndex old = currentIndex();
    if (idx != old) {
        hideEditor();
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    }
    if (m_options.contains(dgAlwaysShowEditor) || m_editorShown)
        showEditor();
    else
        refreshEditor();
}

void TkxDBGridV::showEditor()
{
    const QModelIndex idx = currentIndex();
    if (!idx.isValid() || !m_options.contains(dgEditing) || !m_link.Active())
        return;
    if (!isPersistentEditorOpen(idx)) {
        openPersistentEditor(idx);
        if (m_editor && hasFocus())
            m_editor->setFocus();
    } else {
        refreshEditor();
    }
    m_editorShown = true;
    if (m_editor)
        m_editor->setReadOnly(m_readOnly || (SelectedColumn() && SelectedColumn()->ReadOnly()));
}

void TkxDBGridV::hideEditor()
{
    const QModelIndex idx = currentIndex();
    const bool hadFocus = m_editor && m_editor->hasFocus();
    if (idx.isValid() && isPersistentEditorOpen(idx))
        closePersistentEditor(idx);
    m_editor = nullptr;
    m_editorShown = false;
    if (hadFocus)
        setFocus();
}

void TkxDBGridV::refreshEditor()
{
    if (!m_editor)
        return;
    if (m_link.Modified())
        return; // the user's text stays until it is written or reset
    const QString text = GetEditText();
    if (text != m_editor->text() || text != m_editText) {
        m_editText = text;
        m_editor->setText(text);
        m_editor->selectAll();
    }
}

void TkxDBGridV::setEditorMode(bool value)
{
    if (value)
        showEditor();
    else if (!m_options.contains(dgAlwaysShowEditor))
        hideEditor();
}

// ---------------------------------------------------------------- link notifications

void TkxDBGridV::LinkActiveChanged(bool active)
{
    m_selectedRows.LinkActive(active);
    if (!active)
        hideEditor();
    m_topRecord = 0;
    LayoutChanged();
    if (active && m_options.contains(dgAlwaysShowEditor))
        showEditor();
}

void TkxDBGridV::DataSetChanged()
{
    refresh();
}

void TkxDBGridV::EditingChanged()
{
    m_indicator->viewport()->update();
}

void TkxDBGridV::RecordChanged(TkxField *)
{
    viewport()->update();
    m_indicator->viewport()->update();
    refreshEditor();
}

void TkxDBGridV::LayoutChangedByDataSet()
{
    m_layoutFromDataSet = true;
    LayoutChanged();
    m_layoutFromDataSet = false;
}

void TkxDBGridV::FieldsFreed()
{
    for (int i = 0; i < m_columns.Count(); ++i)
        m_columns.Item(i)->ForgetField();
}

void TkxDBGridV::UpdateData()
{
    TkxField *f = SelectedField();
    if (f && m_link.Editing())
        f->setText(m_editText);
}

void TkxDBGridV::InvalidateCurrentRecord()
{
    viewport()->update();
    m_indicator->viewport()->update();
}

void TkxDBGridV::InvalidateGrid()
{
    viewport()->update();
    m_indicator->viewport()->update();
}

// ---------------------------------------------------------------- selection state

int TkxDBGridV::SelectedIndex() const
{
    return m_visibleColumns.empty() ? -1 : m_currentColumn;
}

void TkxDBGridV::setSelectedIndex(int value)
{
    MoveToColumn(value, 0);
}

TColumn *TkxDBGridV::SelectedColumn() const
{
    if (m_currentColumn < 0 || m_currentColumn >= int(m_visibleColumns.size()))
        return nullptr;
    return m_visibleColumns[size_t(m_currentColumn)];
}

TkxField *TkxDBGridV::SelectedField() const
{
    TColumn *c = SelectedColumn();
    return c ? c->Field() : nullptr;
}

TIndicatorGlyph TkxDBGridV::IndicatorGlyph(int row) const
{
    const int record = RecordOfRow(row);
    if (record < 0)
        return igNone;
    TkxDataSet *ds = m_link.DataSet();
    const bool current = record == m_link.ActiveRecord();
    bool selected = false;
    if (m_selectedRows.Count() > 0)
        selected = m_selectedRows.IndexOf(ds->BookmarkAt(record)) >= 0;
    if (!current && !selected)
        return igNone;
    switch (ds->State()) {
    case dsEdit: return igEdit;
    case dsInsert: return igInsert;
    default: break;
    }
    if (current)
        return selected ? igMultiArrow : igArrow;
    return igMultiDot;
}

bool TkxDBGridV::CellHighlighted(int row, int dataColumn) const
{
    const int record = RecordOfRow(row);
    if (record < 0)
        return false;
    bool highlighted = false;
    if (m_options.contains(dgMultiSelect) && m_selectedRows.Count() > 0)
        highlighted = m_selectedRows.IndexOf(m_link.DataSet()->BookmarkAt(record)) >= 0;
    const bool current = record == m_link.ActiveRecord() && (dataColumn == m_currentColumn || m_options.contains(dgRowSelect));
    if (!highlighted && current && (m_options.contains(dgAlwaysShowSelection) || hasFocus() || (m_editor && m_editor->hasFocus()))
        && (m_updateLock == 0 || m_options.contains(dgRowSelect)))
        highlighted = true;
    if (!highlighted)
        return false;
    return g_wholeRecordMode || (dataColumn >= qMin(m_colStart, m_colEnd) && dataColumn <= qMax(m_colStart, m_colEnd));
}

QRect TkxDBGridV::GetCellRect(int dataColumn, int record) const
{
    return visualRect(m_model->index(record - m_topRecord, dataColumn));
}

void TkxDBGridV::clearSelection()
{
    if (!m_options.contains(dgMultiSelect))
        return;
    m_selectedRows.Clear();
    m_selecting = false;
}

void TkxDBGridV::MoveToColumn(int dataColumn, int direction)
{
    m_link.UpdateRecord();
    if (m_visibleColumns.empty())
        return;
    int target = qBound(0, dataColumn, lastDataColumn());
    if (direction != 0) {
        while (target >= 0 && target <= lastDataColumn() && m_visibleColumns[size_t(target)]->Width() <= 0)
            target += direction;
        if (target < 0 || target > lastDataColumn())
            return;
    }
    if (target != m_currentColumn) {
        if (!m_inColExit) {
            m_inColExit = true;
            const int before = m_currentColumn;
            if (OnColExit)
                OnColExit();
            m_inColExit = false;
            if (m_currentColumn != before)
                return;
        }
        if (!m_options.contains(dgAlwaysShowEditor))
            hideEditor();
        else
            hideEditor();
        m_currentColumn = target;
        syncCurrentCell();
        if (OnColEnter)
            OnColEnter();
    }
    if (shiftHeld() && !m_tabMoving)
        m_colEnd = m_currentColumn;
    else
        m_colStart = m_colEnd = m_currentColumn;
    g_wholeRecordMode = ctrlHeld();
    if (m_link.Active() && !m_link.DataSet()->IsEmpty())
        m_selectedRows.setCurrentRowSelected(!ctrlHeld());
    viewport()->update();
}

// ---------------------------------------------------------------- keys

bool TkxDBGridV::canInsert() const
{
    TkxDataSet *ds = m_link.DataSet();
    return ds && ds->CanModify() && !m_readOnly && m_options.contains(dgEditing);
}

void TkxDBGridV::moveBy(int distance)
{
    TkxDataSet *ds = m_link.DataSet();
    {
        ControlsOff off(ds);
        ds->MoveBy(distance);
    }
    refresh();
}

void TkxDBGridV::priorRecord(bool shift)
{
    TkxDataSet *ds = m_link.DataSet();
    if (ds->State() == dsInsert && !ds->Modified() && !m_link.Modified() && ds->RecNo() == ds->RecordCount()) {
        ds->Cancel();
        return;
    }
    if (shift && m_options.contains(dgMultiSelect)) {
        const TkxBookmark here = ds->Bookmark();
        if (!m_selecting) {
            m_selecting = true;
            m_anchor = here;
            m_selectedRows.setCurrentRowSelected(true);
        } else if (ds->CompareBookmarks(here, m_anchor) > 0) {
            // Moving back towards the anchor drops the record being left.
            m_selectedRows.setCurrentRowSelected(false);
        }
        ds->Prior();
        m_selectedRows.setCurrentRowSelected(true);
        return;
    }
    ds->Prior();
}

void TkxDBGridV::nextRecord(bool shift)
{
    TkxDataSet *ds = m_link.DataSet();
    if (ds->State() == dsInsert && !ds->Modified() && !m_link.Modified())
        return; // an untouched new record: nothing to move to
    if (shift && m_options.contains(dgMultiSelect)) {
        const TkxBookmark here = ds->Bookmark();
        if (!m_selecting) {
            m_selecting = true;
            m_anchor = here;
            m_selectedRows.setCurrentRowSelected(true);
        } else if (ds->CompareBookmarks(here, m_anchor) < 0) {
            m_selectedRows.setCurrentRowSelected(false);
        }
        ds->Next();
        if (!ds->Eof())
            m_selectedRows.setCurrentRowSelected(true);
        return;
    }
    ds->Next();
    if (ds->Eof() && canInsert()) {
        ds->Append();
    }
}

void TkxDBGridV::tabMove(bool backwards)
{
    TkxDataSet *ds = m_link.DataSet();
    const int start = m_currentColumn;
    const TkxBookmark startRecord = ds->Bookmark();
    int col = m_currentColumn;
    auto tabStop = [&](int c) {
        TColumn *column = m_visibleColumns[size_t(c)];
        TkxField *f = column->Field();
        return column->Showing() && !column->ReadOnly() && f && f->CanModify();
    };
    m_tabMoving = true;
    struct Reset
    {
        bool &f;
        ~Reset() { f = false; }
    } reset{m_tabMoving};
    for (;;) {
        if (backwards) {
            if (col > 0) {
                --col;
            } else {
                if (ds->RecNo() <= 1)
                    return;
                priorRecord(false);
                col = lastDataColumn();
            }
        } else {
            if (col < lastDataColumn()) {
                ++col;
            } else {
                const int before = ds->RecNo();
                nextRecord(false);
                if (ds->RecNo() == before && ds->State() != dsInsert)
                    return;
                col = 0;
            }
        }
        if (col == start && ds->Bookmark() == startRecord)
            return;
        if (tabStop(col)) {
            MoveToColumn(col, 0);
            return;
        }
        if (col == start)
            return;
    }
}

void TkxDBGridV::deleteRecords()
{
    TkxDataSet *ds = m_link.DataSet();
    if (m_readOnly || ds->IsEmpty() || !ds->CanModify())
        return;
    if (m_options.contains(dgConfirmDelete)) {
        const QString q = m_selectedRows.Count() < 2 ? QStringLiteral("レコードを削除しますか？")
                                                      : QStringLiteral("選択されたレコードをすべて削除してよいですか？");
        const bool ok = ConfirmDelete ? ConfirmDelete(q) : AppMessageBox(q, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
        if (!ok)
            return;
    }
    if (m_selectedRows.Count() > 0)
        m_selectedRows.Delete();
    else
        ds->Delete();
}

void TkxDBGridV::keyPressEvent(QKeyEvent *event)
{
    EventModifiers mods(event->modifiers());
    RunShowingErrors([&] {
        AutoCommitScope commit(m_link.DataSet());
        keyDown(event);
    });
}

void TkxDBGridV::keyDown(QKeyEvent *event)
{
    if (OnKeyDown) {
        m_keyConsumed = false;
        OnKeyDown(event);
        if (m_keyConsumed) {
            m_keyConsumed = false;
            return;
        }
    }
    if (!m_link.Active()) {
        QTableView::keyPressEvent(event);
        return;
    }
    TkxDataSet *ds = m_link.DataSet();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    int key = event->key();
    if (layoutDirection() == Qt::RightToLeft) {
        if (key == Qt::Key_Left)
            key = Qt::Key_Right;
        else if (key == Qt::Key_Right)
            key = Qt::Key_Left;
    }
    const bool rowSelect = m_options.contains(dgRowSelect);
    const bool oneColumn = m_visibleColumns.size() <= 1;
    auto beforeMove = [&] { m_link.UpdateRecord(); };
    switch (key) {
    case Qt::Key_Up:
        beforeMove();
        if (ctrl) {
            clearSelection();
            ds->setRecNo(m_topRecord + 1);
        } else {
            priorRecord(shift);
        }
        break;
    case Qt::Key_Down:
        beforeMove();
        if (ctrl) {
            clearSelection();
            ds->setRecNo(m_topRecord + m_rows);
        } else {
            nextRecord(shift);
        }
        break;
    case Qt::Key_PageUp:
        beforeMove();
        clearSelection();
        if (ctrl)
            ds->setRecNo(m_topRecord + 1);
        else
            moveBy(-VisibleRowCount());
        break;
    case Qt::Key_PageDown:
        beforeMove();
        clearSelection();
        if (ctrl)
            ds->setRecNo(m_topRecord + m_rows);
        else
            moveBy(VisibleRowCount());
        break;
    case Qt::Key_Left:
        if (ctrl)
            MoveToColumn(0, 1);
        else if (rowSelect)
            priorRecord(false);
        else
            MoveToColumn(m_currentColumn - 1, -1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ctrl)
            break;
        if (ctrl)
            MoveToColumn(lastDataColumn(), -1);
        else if (rowSelect)
            nextRecord(false);
        else
            MoveToColumn(m_currentColumn + 1, 1);
        break;
    case Qt::Key_Home:
        beforeMove();
        if (ctrl || oneColumn || rowSelect) {
            clearSelection();
            ds->First();
        } else {
            MoveToColumn(0, 1);
        }
        break;
    case Qt::Key_End:
        beforeMove();
        if (ctrl || oneColumn || rowSelect) {
            clearSelection();
            ds->Last();
        } else {
            MoveToColumn(lastDataColumn(), -1);
        }
        break;
    case Qt::Key_Delete:
        if (ctrl)
            deleteRecords();
        break;
    case Qt::Key_Insert:
        if (!ctrl && canInsert()) {
            beforeMove();
            clearSelection();
            ds->Insert();
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!(mods & Qt::AltModifier))
            tabMove(key == Qt::Key_Backtab || shift);
        break;
    case Qt::Key_Escape:
        m_link.Reset();
        m_editText = GetEditText();
        if (m_editor) {
            m_editor->setText(m_editText);
            m_editor->selectAll();
        }
        clearSelection();
        if (!m_options.contains(dgAlwaysShowEditor))
            hideEditor();
        break;
    case Qt::Key_F2:
        setEditorMode(true);
        break;
    default:
        if (event->matches(QKeySequence::Copy)) {
            CopyToClipboard();
            break;
        }
        if (!event->text().isEmpty() && event->text().at(0).isPrint() && m_options.contains(dgEditing)
            && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Typing opens the editor with the character.
            showEditor();
            if (m_editor) {
                m_editor->setFocus();
                QKeyEvent copy(QEvent::KeyPress, event->key(), event->modifiers(), event->text());
                QApplication::sendEvent(m_editor, &copy);
            }
        }
        break;
    }
    refresh();
}

bool TkxDBGridV::viewportEvent(QEvent *e)
{
    const bool r = QTableView::viewportEvent(e);
    // The rows in view follow the viewport's height (a horizontal scroll bar
    // coming or going changes it without resizing the grid).
    if (e->type() == QEvent::Resize && m_updateLock == 0 && !m_inLayout)
        refresh();
    return r;
}

bool TkxDBGridV::event(QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QTableView::event(e);
}

bool TkxDBGridV::focusNextPrevChild(bool next)
{
    // Tab moves between cells (handled as a key).
    Q_UNUSED(next);
    return false;
}

void TkxDBGridV::wheelEvent(QWheelEvent *event)
{
    const int dy = event->angleDelta().y();
    if (dy == 0) {
        QTableView::wheelEvent(event);
        return;
    }
    QKeyEvent key(QEvent::KeyPress, dy < 0 ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
    keyPressEvent(&key);
    event->accept();
}

// ---------------------------------------------------------------- mouse

void TkxDBGridV::press(QMouseEvent *event, int row, int dataColumn, bool onIndicator)
{
    AutoCommitScope commit(m_link.DataSet());
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->button() == Qt::RightButton && m_selectedRows.Count() > 0 && onIndicator)
        return; // the selection stays for the popup menu
    if (event->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonDblClick && OnDblClick)
        OnDblClick();
    const int record = RecordOfRow(row);
    m_selectedCell = record < 0 ? QPoint(-1, -1) : QPoint(dataColumn + m_indicatorOffset, row + m_titleOffset);
    if (record < 0 || !m_link.Active())
        return;
    TkxDataSet *ds = m_link.DataSet();
    m_link.UpdateRecord();
    const int oldRecord = m_link.ActiveRecord();
    const int oldColumn = m_currentColumn;
    if (record != oldRecord)
        ds->setRecNo(record + 1);
    if (!onIndicator && dataColumn >= 0)
        MoveToColumn(dataColumn, 0);
    if (m_options.contains(dgMultiSelect)) {
        m_selecting = false;
        if (mods & Qt::ControlModifier) {
            m_selectedRows.setCurrentRowSelected(!m_selectedRows.CurrentRowSelected());
        } else if (mods & Qt::ShiftModifier) {
            m_selectedRows.Clear();
            const int now = m_link.ActiveRecord();
            const int step = now >= oldRecord ? 1 : -1;
            const TkxBookmark back = ds->Bookmark();
            {
                ControlsOff off(ds);
                for (int r = oldRecord; ; r += step) {
                    if (r >= 0 && r < ds->RecordCount()) {
                        ds->setRecNo(r + 1);
                        m_selectedRows.setCurrentRowSelected(true);
                    }
                    if (r == now)
                        break;
                }
                ds->GotoBookmark(back);
            }
            m_colEnd = m_currentColumn;
            g_wholeRecordMode = onIndicator;
        } else {
            m_selectedRows.Clear();
            if (onIndicator)
                m_selectedRows.setCurrentRowSelected(true);
            g_wholeRecordMode = onIndicator;
        }
    }
    if (event->button() == Qt::LeftButton && (m_options.contains(dgAlwaysShowEditor) || (record == oldRecord && oldColumn == m_currentColumn)))
        showEditor();
    refresh();
}

void TkxDBGridV::mousePressEvent(QMouseEvent *event)
{
    if (!hasFocus() && !(m_editor && m_editor->hasFocus()))
        setFocus();
    const QPoint p = event->position().toPoint();
    const QModelIndex idx = indexAt(p);
    if (!idx.isValid()) {
        m_selectedCell = QPoint(-1, -1);
        QTableView::mousePressEvent(event);
        return;
    }
    EventModifiers mods(event->modifiers());
    RunShowingErrors([&] { press(event, idx.row(), idx.column(), false); });
}

void TkxDBGridV::IndicatorPressed(QMouseEvent *event)
{
    const int row = m_indicator->logicalIndexAt(event->position().toPoint());
    if (row < 0)
        return;
    setFocus();
    EventModifiers mods(event->modifiers());
    RunShowingErrors([&] { press(event, row, m_currentColumn, true); });
}

void TkxDBGridV::mouseMoveEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
}

void TkxDBGridV::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && idx.isValid() && OnCellClick && idx.column() < int(m_visibleColumns.size()))
        OnCellClick(m_visibleColumns[size_t(idx.column())]);
    if (event->button() == Qt::RightButton && idx.isValid() && idx.column() < int(m_visibleColumns.size())) {
        if (QMenu *menu = m_visibleColumns[size_t(idx.column())]->PopupMenu())
            menu->popup(event->globalPosition().toPoint());
    }
}

void TkxDBGridV::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void TkxDBGridV::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    QWidget *now = QApplication::focusWidget();
    if (now && (now == m_editor || isAncestorOf(now)))
        return;
    if (!m_link.Active())
        return;
    RunShowingErrors([&] {
        TkxDataSet *ds = m_link.DataSet();
        if (m_options.contains(dgCancelOnExit) && ds->State() == dsInsert && !ds->Modified() && !m_link.Modified())
            ds->Cancel();
        else
            m_link.UpdateRecord();
    });
}

// ---------------------------------------------------------------- editing

bool TkxDBGridV::CanEditModify()
{
    if (m_readOnly || !m_link.Active() || m_link.ReadOnly())
        return false;
    TColumn *c = SelectedColumn();
    TkxField *f = c ? c->Field() : nullptr;
    if (!c || c->ReadOnly() || !f || !f->CanModify() || f->ReadOnly())
        return false;
    switch (f->DataType()) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo:
    case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftCursor: case ftADT: case ftArray:
    case ftReference: case ftDataSet: case ftOraBlob: case ftOraClob:
        if (!f->OnSetText)
            return false;
        break;
    default:
        break;
    }
    return m_link.Edit();
}

void TkxDBGridV::SetEditText(const QString &text)
{
    m_editText = text;
}

QString TkxDBGridV::GetEditText() const
{
    TkxField *f = SelectedField();
    if (!f || !m_link.Active() || m_link.DataSet()->IsEmpty())
        return QString();
    if (f->DataType() == ftBlob) {
        // The first 100 characters of the value as UTF-16LE bytes in hexadecimal.
        const QString v = f->AsString().left(100);
        QByteArray bytes(reinterpret_cast<const char *>(v.utf16()), v.size() * 2);
        return QString::fromLatin1(bytes.toHex().toUpper());
    }
    return f->Text();
}

int TkxDBGridV::GetEditLimit() const
{
    TkxField *f = SelectedField();
    if (f && (f->DataType() == ftString || f->DataType() == ftWideString))
        return f->Size();
    return 0;
}

void TkxDBGridV::EditButtonClick()
{
    if (OnEditButtonClick)
        OnEditButtonClick();
}

// ---------------------------------------------------------------- clipboard

QString TkxDBGridV::SelectionText()
{
    TkxDataSet *ds = m_link.DataSet();
    if (m_selectedRows.Count() == 0) {
        TkxField *f = SelectedField();
        return f ? f->AsString() : QString();
    }
    WaitCursor wait;
    ControlsOff off(ds);
    const TkxBookmark back = ds->Bookmark();
    struct Back
    {
        TkxDataSet *ds;
        const TkxBookmark &b;
        ~Back()
        {
            try {
                if (ds->BookmarkValid(b))
                    ds->GotoBookmark(b);
            } catch (...) {
            }
        }
    } restore{ds, back};
    const int lo = g_wholeRecordMode ? 0 : qMin(m_colStart, m_colEnd);
    const int hi = g_wholeRecordMode ? ds->FieldCount() - 1 : qMax(m_colStart, m_colEnd);
    const bool many = m_selectedRows.Count() > 1;
    auto valueOf = [&](const TkxField &f) {
        if (f.DataType() == ftOraBlob || f.DataType() == ftOraClob)
            return QString();
        return KxGridClipboardValue(f.AsString());
    };
    // First pass: the length, as an upper bound for the buffer.
    qsizetype length = 0;
    for (int i = 0; i < m_selectedRows.Count(); ++i) {
        ds->GotoBookmark(m_selectedRows.Items(i));
        for (int k = 0; k < ds->FieldCount(); ++k)
            if (ds->Fields(k).Visible())
                length += valueOf(ds->Fields(k)).size() + 1;
        if (many)
            length += 2;
    }
    QString text;
    text.reserve(length);
    for (int i = 0; i < m_selectedRows.Count(); ++i) {
        ds->GotoBookmark(m_selectedRows.Items(i));
        for (int k = 0; k < ds->FieldCount(); ++k) {
            const TkxField &f = ds->Fields(k);
            if (!f.Visible() || k < lo || k > hi)
                continue;
            if (k > lo)
                text += QLatin1Char('\t');
            text += valueOf(f);
        }
        if (many)
            text += QLatin1String("\r\n");
    }
    return text;
}

void TkxDBGridV::CopyToClipboard()
{
    if (m_selectedRows.Count() == 0 && !SelectedField())
        return;
    QGuiApplication::clipboard()->setText(SelectionText());
}

bool TkxDBGridV::PasteRecords(const QString &text)
{
    if (!KxGridPasteMakesRecords(text))
        return false;
    TkxDataSet *ds = m_link.DataSet();
    if (!ds)
        return true;
    WaitCursor wait;
    ControlsOff off(ds);
    AutoCommitScope commit(ds);
    m_link.UpdateRecord();
    const std::vector<QStringList> lines = KxGridParsePaste(text);
    ds->Insert();
    for (const QStringList &line : lines) {
        for (int k = 0; k < line.size() && k < ds->FieldCount(); ++k)
            ds->Fields(k).setText(line.at(k));
        ds->Insert();
    }
    return true;
}

void TkxDBGridV::ClearSelectedRecords()
{
    WaitCursor wait;
    m_selectedRows.Delete();
}
