/*
 * Stores the rows and columns of a list and tells the attached view about changes, either at once
 * or gathered in an update bracket. The view sizes itself by m_published, which lags behind
 * m_items while a bracket is open. Inside the bracket appends merely widen that gap, text changes
 * on published rows widen a dirty range, and structural changes open a model reset. The outermost
 * EndUpdate turns what is pending into signals, so every BeginUpdate needs its EndUpdate or the
 * view stays behind the stored items.
 */
#include "controls/kxlistmodel.h"

#include "controls/kximagelist.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace kxlistmodel {
const char RowsMime[] = "application/x-kestrix-list-rows";
}

QString TkxListItem::ColumnText(int column1) const
{
    if (column1 == 1)
        return Caption;
    // Column 3 gives sub 1, the second sub-item; a column of 0 or less gives a negative sub and so
    // an empty text.
    const int sub = column1 - 2;
    if (sub >= 0 && sub < SubItems.size())
        return SubItems.at(sub);
    return {};
}

TkxListModel::TkxListModel(QObject *parent) : QAbstractTableModel(parent)
{
}

// Checks against m_published and not the item count, so rows appended in an open bracket get no
// valid index before they are announced. With no columns defined, column 0 alone is valid, in step
// with columnCount.
QModelIndex TkxListModel::index(int row, int column, const QModelIndex &parent) const
{
    const int columns = m_columns.empty() ? 1 : int(m_columns.size());
    if (parent.isValid() || row < 0 || row >= m_published || column < 0 || column >= columns)
        return {};
    return createIndex(row, column);
}

int TkxListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_published;
}

int TkxListModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Without columns the captions still show (list and icon styles).
    return m_columns.empty() ? 1 : int(m_columns.size());
}

QVariant TkxListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || row >= int(m_items.size()))
        return {};
    const TkxListItem &item = *m_items[size_t(row)];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Model columns count from 0 and ColumnText from 1: model column 2 asks for text column 3,
        // which is sub-item 1.
        return item.ColumnText(column + 1);
    case Qt::DecorationRole:
        if (column == 0 && m_images && item.ImageIndex >= 0)
            return m_images->Icon(item.ImageIndex);
        // The default of -1 covers an image list shorter than the sub-items: such cells show no
        // image.
        if (column > 0 && m_images && item.SubItemImages.value(column - 1, -1) >= 0)
            return m_images->Icon(item.SubItemImages.value(column - 1));
        return {};
    case Qt::TextAlignmentRole:
        if (column < int(m_columns.size()))
            return int(m_columns[size_t(column)].Alignment | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::CheckStateRole:
        if (m_checkboxes && column == 0)
            return item.Checked ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

bool TkxListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= int(m_items.size()) || index.column() != 0)
        return false;
    if (role == Qt::EditRole) {
        // The handler gets the text by reference, so whatever it leaves there is stored, which
        // need not be what was typed.
        QString text = value.toString();
        if (CaptionEdited)
            CaptionEdited(index.row(), text);
        SetCaption(index.row(), text);
        return true;
    }
    if (role == Qt::CheckStateRole && m_checkboxes) {
        // Only a full check counts; a partially checked value is stored as unchecked.
        SetChecked(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    return false;
}

QVariant TkxListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Tested against m_columns itself: the single column that columnCount reports for a list
    // without columns has no caption to give.
    if (orientation != Qt::Horizontal || section < 0 || section >= int(m_columns.size()))
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[size_t(section)].Caption;
    if (role == Qt::TextAlignmentRole)
        return int(m_columns[size_t(section)].Alignment | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TkxListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled
        | Qt::ItemNeverHasChildren;
    if (index.column() == 0) {
        if (m_editable)
            f |= Qt::ItemIsEditable;
        if (m_checkboxes)
            f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

QStringList TkxListModel::mimeTypes() const
{
    QStringList types{QString::fromLatin1(kxlistmodel::RowsMime)};
    if (!m_dragTagType.isEmpty())
        types.append(m_dragTagType);
    return types;
}

QMimeData *TkxListModel::mimeData(const QModelIndexList &indexes) const
{
    // Only the row numbers travel; a drop target reads the items from the
    // source list (the drag event's source) while the drag is running.
    QList<int> rows;
    // A selected row can arrive as one index per column; taking column 0 alone lists it once. The
    // sort below then gives list order, whatever order the indexes came in.
    for (const QModelIndex &i : indexes)
        if (i.column() == 0)
            rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << rows;
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(kxlistmodel::RowsMime), bytes);
    if (!m_dragTagType.isEmpty())
        mime->setData(m_dragTagType, m_dragTag);
    return mime;
}

Qt::DropActions TkxListModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

void TkxListModel::BeginUpdate()
{
    ++m_updateCount;
}

void TkxListModel::EndUpdate()
{
    // An EndUpdate without an open bracket is ignored, and of nested ones only the outermost goes
    // on to announce.
    if (m_updateCount == 0 || --m_updateCount > 0)
        return;
    if (m_resetting) {
        m_resetting = false;
        m_published = int(m_items.size());
        endResetModel();
    } else if (m_published < int(m_items.size())) {
        // With 100 rows published and 130 stored, rows 100 to 129 are announced. m_published moves
        // between the begin and end calls, so rowCount is already right when the view reacts to
        // the insertion.
        beginInsertRows({}, m_published, int(m_items.size()) - 1);
        m_published = int(m_items.size());
        endInsertRows();
    }
    // Changed rows go out as one range: edits to rows 5 and 40 announce 5 to 40, untouched rows
    // between them included.
    if (m_dirtyFirst >= 0) {
        const int last = qMin(m_dirtyLast, m_published - 1);
        if (m_dirtyFirst <= last)
            emit dataChanged(index(m_dirtyFirst, 0), index(last, columnCount() - 1));
        m_dirtyFirst = m_dirtyLast = -1;
    }
}

// Must run before m_items or m_columns is altered, since a reset has to begin ahead of the change.
// The view then sees an empty list until EndUpdate closes the reset. The dirty range is dropped
// because the reset makes the view read every row again.
void TkxListModel::StructureChange()
{
    // Inside a bracket any change other than an append becomes one reset.
    if (!m_resetting) {
        beginResetModel();
        m_resetting = true;
        m_published = 0;
        m_dirtyFirst = m_dirtyLast = -1;
    }
}

// Unpublished rows need no signal of their own: the insertion or reset at EndUpdate makes the view
// read them fresh.
void TkxListModel::RowChanged(int row)
{
    if (m_resetting || row >= m_published)
        return;
    if (m_updateCount > 0) {
        m_dirtyFirst = m_dirtyFirst < 0 ? row : qMin(m_dirtyFirst, row);
        m_dirtyLast = qMax(m_dirtyLast, row);
        return;
    }
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int TkxListModel::Append(TkxListItem item)
{
    const int row = int(m_items.size());
    // m_published stays as it is here; the gap to the item count is what EndUpdate later announces
    // as one insertion.
    if (m_updateCount > 0) {
        m_items.push_back(std::make_unique<TkxListItem>(std::move(item)));
        return row;
    }
    beginInsertRows({}, row, row);
    m_items.push_back(std::make_unique<TkxListItem>(std::move(item)));
    m_published = int(m_items.size());
    endInsertRows();
    return row;
}

void TkxListModel::Insert(int row, TkxListItem item)
{
    ++m_changes;
    // Rows out of range are clamped: -3 inserts at the top, and anything past the end becomes an
    // append, which spares an open bracket the reset.
    row = qBound(0, row, int(m_items.size()));
    if (row == int(m_items.size())) {
        Append(std::move(item));
        return;
    }
    if (m_updateCount > 0) {
        StructureChange();
        m_items.insert(m_items.begin() + row, std::make_unique<TkxListItem>(std::move(item)));
        return;
    }
    beginInsertRows({}, row, row);
    m_items.insert(m_items.begin() + row, std::make_unique<TkxListItem>(std::move(item)));
    m_published = int(m_items.size());
    endInsertRows();
}

void TkxListModel::Remove(int row)
{
    ++m_changes;
    if (row < 0 || row >= int(m_items.size()))
        return;
    if (m_updateCount > 0) {
        // A row the view has not been told of can go silently: with 100 published and 130 stored,
        // removing row 110 just leaves EndUpdate 29 rows to announce. During a reset m_published
        // is 0, so no second one is started.
        if (row < m_published)
            StructureChange();
        m_items.erase(m_items.begin() + row);
        return;
    }
    beginRemoveRows({}, row, row);
    m_items.erase(m_items.begin() + row);
    m_published = int(m_items.size());
    endRemoveRows();
}

void TkxListModel::ClearItems()
{
    ++m_changes;
    if (m_updateCount > 0) {
        StructureChange();
        m_items.clear();
        return;
    }
    beginResetModel();
    m_items.clear();
    m_published = 0;
    endResetModel();
}

std::vector<std::unique_ptr<TkxListItem>> TkxListModel::TakeItems()
{
    ++m_changes;
    std::vector<std::unique_ptr<TkxListItem>> items;
    if (m_updateCount > 0) {
        StructureChange();
        // Swapping passes the item pointers to the caller, who owns them from here on; the model
        // is left empty without freeing one.
        items.swap(m_items);
        return items;
    }
    beginResetModel();
    items.swap(m_items);
    m_published = 0;
    endResetModel();
    return items;
}

void TkxListModel::SetItem(int row, TkxListItem item)
{
    ++m_changes;
    *m_items[size_t(row)] = std::move(item);
    RowChanged(row);
}

void TkxListModel::SetCaption(int row, const QString &caption)
{
    ++m_changes;
    m_items[size_t(row)]->Caption = caption;
    RowChanged(row);
}

void TkxListModel::SetSubItem(int row, int subItem, const QString &text)
{
    ++m_changes;
    QStringList &subs = m_items[size_t(row)]->SubItems;
    // Missing sub-items before the wanted one are filled with empty texts: setting sub-item 3 of a
    // row that has one grows the list to four.
    while (subs.size() <= subItem)
        subs.append(QString());
    subs[subItem] = text;
    RowChanged(row);
}

void TkxListModel::SetSubItems(int row, const QStringList &subItems)
{
    ++m_changes;
    m_items[size_t(row)]->SubItems = subItems;
    RowChanged(row);
}

void TkxListModel::SetChecked(int row, bool checked)
{
    m_items[size_t(row)]->Checked = checked;
    RowChanged(row);
}

// Data is served under no role of data(), so the view has nothing to repaint and no signal is
// sent.
void TkxListModel::SetItemData(int row, const QVariant &data)
{
    m_items[size_t(row)]->Data = data;
}

// The order must name each stored row exactly once. A row left out would be destroyed with the old
// list, and one named twice would leave a null item behind.
void TkxListModel::Permute(const std::vector<int> &order)
{
    ++m_changes;
    const auto reorder = [&] {
        // Into a new list: its reads do not wait on one another as the
        // cycles of an in-place permutation do, which on a long list waited
        // on memory at every step.
        std::vector<std::unique_ptr<TkxListItem>> sorted;
        sorted.reserve(m_items.size());
        for (const int from : order)
            sorted.push_back(std::move(m_items[size_t(from)]));
        m_items = std::move(sorted);
    };
    if (m_resetting || (m_updateCount > 0 && m_published < int(m_items.size()))) {
        // Rows the view does not know yet: one reset announces everything.
        if (!m_resetting)
            StructureChange();
        reorder();
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Inverts the order for the indexes that must follow their items: order {2, 0, 1} puts old row
    // 2 at 0, old row 0 at 1 and old row 1 at 2.
    std::vector<int> newRowOf(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        newRowOf[size_t(order[i])] = int(i);
    // Read only after layoutAboutToBeChanged, because views and selection models may create
    // persistent indexes in answer to it. Remapping these keeps selection and current row on the
    // same items.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from)
        to.append(index(newRowOf[size_t(i.row())], i.column()));
    reorder();
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TkxListModel::AddColumn(const TkxListColumn &column)
{
    ++m_changes;
    // A new column is announced as a full reset, at once or at EndUpdate; the list view reapplies
    // its column widths and header visibility when the reset ends.
    if (m_updateCount > 0)
        StructureChange();
    else
        beginResetModel();
    m_columns.push_back(column);
    if (m_updateCount == 0) {
        m_published = int(m_items.size());
        endResetModel();
    }
    return int(m_columns.size()) - 1;
}

void TkxListModel::ClearColumns()
{
    ++m_changes;
    if (m_updateCount > 0)
        StructureChange();
    else
        beginResetModel();
    // Items keep their sub-items; only the captions show until columns are added again.
    m_columns.clear();
    if (m_updateCount == 0) {
        m_published = int(m_items.size());
        endResetModel();
    }
}

// Takes widths the header already shows, so nothing is signalled. The range check matters for a
// list without columns, whose header still has a section 0 that can report a resize.
void TkxListModel::SetColumnWidthValue(int column, int width)
{
    if (column >= 0 && column < int(m_columns.size()))
        m_columns[size_t(column)].Width = width;
}

void TkxListModel::SetImages(const TkxImageList *images)
{
    // Only the pointer is kept, and data() reads through it on each request for an icon, so the
    // image list must stay alive while it is set here.
    m_images = images;
    if (m_published > 0 && !m_resetting)
        emit dataChanged(index(0, 0), index(m_published - 1, 0), {Qt::DecorationRole});
}

void TkxListModel::SetCheckboxes(bool on)
{
    // Each item's Checked value outlasts switching the boxes off; the flag only decides whether
    // the view may see and change it.
    m_checkboxes = on;
    if (m_published > 0 && !m_resetting)
        emit dataChanged(index(0, 0), index(m_published - 1, 0), {Qt::CheckStateRole});
}
