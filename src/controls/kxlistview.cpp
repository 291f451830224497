#include "controls/kxlistview.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kxlistview {

// Without row selection only the caption cell shows the highlight.
class CaptionSelectDelegate : public QStyledItemDelegate
{
public:
    CaptionSelectDelegate(TkxListView *view) : QStyledItemDelegate(view), m_view(view) {}

    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!m_view->RowSelect() && index.column() > 0)
            option->state &= ~QStyle::State_Selected;
    }

private:
    TkxListView *m_view;
};

// A right-aligned column's text as a number: commas removed, 0 when it is
// not a number.
double NumberOf(const QString &text)
{
    QString t = text;
    t.remove(u',');
    bool ok = false;
    const double v = QLocale::c().toDouble(t.trimmed(), &ok);
    return ok ? v : 0.0;
}

// Difference times 100, rounded: values closer than 0.005 compare equal.
int NumberCompare(double a, double b)
{
    const double r = std::nearbyint((a - b) * 100.0);
    if (std::isnan(r))
        return 0;
    if (r > double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r < double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(r);
}

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

QCollator TextCollator()
{
    // The system's locale-aware, case-sensitive comparison. The C locale would
    // collate by code point (all capitals first), which no user's system sort
    // does; it falls back to the neutral English collation.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator c{locale};
    c.setCaseSensitivity(Qt::CaseSensitive);
    c.setNumericMode(false);
    return c;
}

} // namespace kxlistview

TkxListView::TkxListView(QWidget *AOwner) : QTreeView(AOwner), FItems(new TkxListModel(this))
{
    setModel(FItems);
    setItemDelegate(new kxlistview::CaptionSelectDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setTextElideMode(Qt::ElideRight);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    connect(header(), &QHeaderView::sectionClicked, this, &TkxListView::ColumnClick);
    connect(header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { FItems->SetColumnWidthValue(column, width); });
    connect(FItems, &QAbstractItemModel::modelReset, this, [this] {
        ApplyColumnWidths();
        ApplyHeaderVisibility();
    });
    FItems->CaptionEdited = [this](int row, QString &text) {
        if (OnEdited)
            OnEdited(this, row, text);
    };
    ApplyHeaderVisibility();
}

void TkxListView::BeginUpdate()
{
    FItems->BeginUpdate();
}

void TkxListView::EndUpdate()
{
    FItems->EndUpdate();
}

int TkxListView::AddItem(const QString &caption, const QStringList &subItems, int imageIndex,
                         const QVariant &data)
{
    TkxListItem item;
    item.Caption = caption;
    item.SubItems = subItems;
    item.ImageIndex = imageIndex;
    item.Data = data;
    return FItems->Append(std::move(item));
}

int TkxListView::AddColumn(const QString &caption, int width, Qt::Alignment alignment)
{
    TkxListColumn column;
    column.Caption = caption;
    column.Width = width;
    column.Alignment = alignment;
    const int index = FItems->AddColumn(column);
    if (!FItems->Updating())
        setColumnWidth(index, width);
    return index;
}

TkxListColumn TkxListView::Column(int column) const
{
    return FItems->Column(column);
}

void TkxListView::setColumnAlignment(int column, Qt::Alignment alignment)
{
    FItems->SetColumnAlignment(column, alignment);
}

void TkxListView::ApplyColumnWidths()
{
    const QSignalBlocker block(header());
    for (int i = 0; i < FItems->ColumnCount(); ++i)
        header()->resizeSection(i, FItems->Column(i).Width);
}

void TkxListView::ApplyHeaderVisibility()
{
    const bool report = FViewStyle == vsReport;
    setHeaderHidden(!report || FItems->ColumnCount() == 0);
    const int columns = FItems->columnCount();
    for (int i = 1; i < columns; ++i)
        setColumnHidden(i, !report);
    if (!report && columns > 0)
        header()->setStretchLastSection(true);
    else
        header()->setStretchLastSection(false);
}

void TkxListView::setViewStyle(TViewStyle style)
{
    FViewStyle = style;
    ApplyHeaderVisibility();
}

int TkxListView::Selected() const
{
    // From the selection's ranges: no list of every selected row is built.
    int first = -1;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        if (first < 0 || range.top() < first)
            first = range.top();
    return first;
}

QList<int> TkxListView::SelectedRows() const
{
    QList<int> rows;
    const QModelIndexList indexes = selectionModel()->selectedRows(0);
    rows.reserve(indexes.size());
    for (const QModelIndex &i : indexes)
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TkxListView::SelCount() const
{
    return int(selectionModel()->selectedRows(0).size());
}

bool TkxListView::IsSelected(int row) const
{
    return selectionModel()->isRowSelected(row, {});
}

void TkxListView::setItemSelected(int row, bool selected)
{
    if (row < 0 || row >= FItems->rowCount())
        return;
    auto flags = (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
        | QItemSelectionModel::Rows;
    if (selected && !MultiSelect())
        flags |= QItemSelectionModel::Clear;
    selectionModel()->select(FItems->index(row, 0), flags);
}

int TkxListView::ItemFocused() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TkxListView::setItemFocused(int row)
{
    if (row < 0 || row >= FItems->rowCount())
        return;
    selectionModel()->setCurrentIndex(FItems->index(row, 0), QItemSelectionModel::NoUpdate);
}

void TkxListView::MakeVisible(int row)
{
    if (row >= 0 && row < FItems->rowCount())
        scrollTo(FItems->index(row, 0));
}

void TkxListView::EditCaption(int row)
{
    if (FReadOnly || row < 0 || row >= FItems->rowCount())
        return;
    const QModelIndex i = FItems->index(row, 0);
    setCurrentIndex(i);
    edit(i);
}

bool TkxListView::IsEditingCaption() const
{
    return state() == QAbstractItemView::EditingState;
}

void TkxListView::ColumnClick(int column)
{
    if (std::abs(FSortID) == column + 1)
        FSortID = -FSortID;
    else
        FSortID = column + 1;
    CustomSort();
    emit OnColumnClick(column);
}

int TkxListView::CompareItems(int rowA, int rowB) const
{
    const int column1 = std::abs(FSortID);
    if (FSortID == 0 || column1 > FItems->ColumnCount())
        return 0;
    QString a = Item(rowA).ColumnText(column1);
    QString b = Item(rowB).ColumnText(column1);
    if (FSortID < 0)
        std::swap(a, b);
    int result;
    if (FItems->Column(column1 - 1).Alignment & Qt::AlignRight)
        result = kxlistview::NumberCompare(kxlistview::NumberOf(a), kxlistview::NumberOf(b));
    else
        result = kxlistview::Sign(kxlistview::TextCollator().compare(a, b));
    if (OnCompare)
        OnCompare(const_cast<TkxListView *>(this), rowA, rowB, result);
    return result;
}

void TkxListView::CustomSort(const std::function<void()> &Between)
{
    const int n = FItems->ItemCount();
    const int column1 = std::abs(FSortID);
    if (n < 2 || FSortID == 0 || column1 > FItems->ColumnCount())
        return;
    const bool descending = FSortID < 0;
    const bool numeric = FItems->Column(column1 - 1).Alignment & Qt::AlignRight;
    // Rows of work between two calls of Between.
    constexpr int slice = 512;
    int sinceBetween = 0;
    const auto worked = [&](int rows) {
        sinceBetween += rows;
        if (Between && sinceBetween >= slice) {
            sinceBetween = 0;
            Between();
        }
    };

    // Sort keys are made once per row: a list of 50,000 rows sorts in a
    // fraction of a second instead of collating each pair afresh.
    std::vector<double> numbers;
    std::vector<QCollatorSortKey> keys;
    const QCollator collator = kxlistview::TextCollator();
    if (numeric) {
        numbers.reserve(size_t(n));
        for (int i = 0; i < n; ++i)
            numbers.push_back(kxlistview::NumberOf(Item(i).ColumnText(column1)));
    } else {
        keys.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            keys.push_back(collator.sortKey(Item(i).ColumnText(column1)));
            worked(1);
        }
    }
    auto less = [&](int a, int b) {
        const int x = descending ? b : a;
        const int y = descending ? a : b;
        int result = numeric ? kxlistview::NumberCompare(numbers[size_t(x)], numbers[size_t(y)])
                             : kxlistview::Sign(keys[size_t(x)].compare(keys[size_t(y)]));
        if (OnCompare)
            OnCompare(this, a, b, result);
        return result < 0;
    };
    // A stable bottom-up merge sort: runs of `slice` rows sorted in place,
    // then merged pairwise, doubling the run length, so that the work comes
    // in pieces Between can separate.
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = i;
    for (int lo = 0; lo < n; lo += slice) {
        std::stable_sort(order.begin() + lo, order.begin() + std::min(n, lo + slice), less);
        worked(slice);
    }
    std::vector<int> merged(static_cast<size_t>(n));
    for (int width = slice; width < n; width *= 2) {
        for (int lo = 0; lo < n; lo += 2 * width) {
            const int mid = std::min(n, lo + width);
            const int hi = std::min(n, lo + 2 * width);
            int a = lo, b = mid, out = lo;
            while (a < mid && b < hi) {
                // Taking from the left run on ties keeps equal rows in order.
                merged[size_t(out++)] = less(order[size_t(b)], order[size_t(a)]) ? order[size_t(b++)]
                                                                                  : order[size_t(a++)];
                worked(1);
            }
            std::copy(order.begin() + a, order.begin() + mid, merged.begin() + out);
            out += mid - a;
            std::copy(order.begin() + b, order.begin() + hi, merged.begin() + out);
        }
        order.swap(merged);
    }
    if (Between)
        Between();
    FItems->Permute(order);
}

bool TkxListView::MultiSelect() const
{
    const auto mode = selectionMode();
    return mode == QAbstractItemView::ExtendedSelection || mode == QAbstractItemView::MultiSelection;
}

void TkxListView::setMultiSelect(bool on)
{
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TkxListView::setRowSelect(bool on)
{
    FRowSelect = on;
    viewport()->update();
}

void TkxListView::setReadOnly(bool on)
{
    FReadOnly = on;
    FItems->SetCaptionEditable(!on);
    setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                       : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

void TkxListView::setSmallImages(const TkxImageList *images)
{
    FSmallImages = images;
    FItems->SetImages(images);
}

void TkxListView::copy()
{
    if (IsEditingCaption())
        return;
    QStringList captions;
    for (int row : SelectedRows())
        captions.append(Item(row).Caption);
    const QString text = captions.join(QStringLiteral("\r\n"));
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TkxListView::selectAll()
{
    if (IsEditingCaption() || !MultiSelect())
        return;
    QTreeView::selectAll();
}

void TkxListView::startDrag(Qt::DropActions supportedActions)
{
    QModelIndexList rows;
    for (int row : SelectedRows())
        rows.append(FItems->index(row, 0));
    if (rows.isEmpty())
        return;
    QMimeData *data = FItems->mimeData(rows);
    if (!data)
        return;
    auto *drag = new QDrag(this); // owned by the list
    drag->setMimeData(data);
    drag->exec(supportedActions, Qt::CopyAction);
}

void TkxListView::keyPressEvent(QKeyEvent *e)
{
    if (e == QKeySequence::Copy) {
        copy();
        e->accept();
        return;
    }
    if (e == QKeySequence::SelectAll) {
        selectAll();
        e->accept();
        return;
    }
    QTreeView::keyPressEvent(e);
}
