#include "controls/kxlistview.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QDrag>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <vector>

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

// Rows sorted in one piece before their runs are merged; also the rows of
// work between two turns a long sort gives its caller.
constexpr int SortSlice = 512;
// A list whose sort keys are freed away from the user-interface thread.
constexpr int LongList = 2048;
// The most rows one SortAhead keys and sorts in.
constexpr int SortAheadRows = SortSlice;
// The longest run SortAhead merges into: longer runs are left side by side
// for the final sort, which merges them between turns of its caller.
constexpr size_t SortAheadMergeRows = 8192;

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
    // Once items move, rows noted for deselection are deselected at once
    // (after the selection has followed the move), so the selection read
    // afterwards never holds an item already done.
    // Rows the selection holds move or go with the items, without a
    // selection change being signalled.
    const auto forget = [this] { ForgetSelectedRuns(); };
    connect(FItems, &QAbstractItemModel::layoutChanged, this, forget);
    connect(FItems, &QAbstractItemModel::modelReset, this, forget);
    connect(FItems, &QAbstractItemModel::rowsMoved, this, forget);
    connect(FItems, &QAbstractItemModel::rowsInserted, this, forget);
    connect(FItems, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(FItems, &QAbstractItemModel::columnsInserted, this, forget);
    connect(FItems, &QAbstractItemModel::columnsRemoved, this, forget);
    connect(FItems, &QAbstractItemModel::layoutChanged, this, &TkxListView::DeselectNoted);
    connect(FItems, &QAbstractItemModel::rowsMoved, this, &TkxListView::DeselectNoted);
    connect(FItems, &QAbstractItemModel::rowsInserted, this, &TkxListView::DeselectNoted);
    connect(FItems, &QAbstractItemModel::rowsRemoved, this, &TkxListView::DeselectNoted);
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

void TkxListView::MeasureCaptions(const QStringList &captions, const std::function<void()> &Between) const
{
    QFont font = header()->font();
    QElapsedTimer took;
    for (const bool bold : {false, true}) {
        font.setBold(bold);
        const QFontMetrics metrics(font);
        for (const QString &caption : captions) {
            took.start();
            metrics.size(0, caption);
            if (Between && took.elapsed() >= 1)
                Between();
        }
    }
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

namespace kxlistview_cpp {

// The selected rows as ascending, disjoint [first, last] runs, read from the
// selection's ranges. Asking the selection model row by row costs a pass over
// every range per row: a list of thousands of separately selected items took
// seconds for each count.
std::vector<std::pair<int, int>> selectedRuns(const QItemSelectionModel *model, int columns)
{
    std::vector<std::pair<int, int>> runs;
    for (const QItemSelectionRange &range : model->selection()) {
        if (!range.isValid())
            continue;
        if (range.left() <= 0 && range.right() >= columns - 1) {
            runs.emplace_back(range.top(), range.bottom());
            continue;
        }
        // A range over some columns only: the row counts when all are selected.
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (model->isRowSelected(row, {}))
                runs.emplace_back(row, row);
    }
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto &run : runs) {
        if (!merged.empty() && run.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, run.second);
        else
            merged.push_back(run);
    }
    return merged;
}

} // namespace kxlistview_cpp

void TkxListView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    disconnect(FSelectionWatch);
    QTreeView::setSelectionModel(selectionModel);
    if (selectionModel)
        FSelectionWatch = connect(selectionModel, &QItemSelectionModel::selectionChanged, this,
                                  [this] { ForgetSelectedRuns(); });
    ForgetSelectedRuns();
}

const std::vector<std::pair<int, int>> &TkxListView::SelectedRuns() const
{
    if (!FSelectedRunsValid) {
        FSelectedRuns = kxlistview_cpp::selectedRuns(selectionModel(), FItems->columnCount());
        FSelectedRunsValid = true;
    }
    return FSelectedRuns;
}

QList<int> TkxListView::SelectedRows() const
{
    QList<int> rows;
    for (const auto &[first, last] : SelectedRuns())
        for (int row = first; row <= last; ++row)
            rows.append(row);
    return rows;
}

int TkxListView::NextSelected(int after) const
{
    const std::vector<std::pair<int, int>> &runs = SelectedRuns();
    const auto run = std::upper_bound(runs.begin(), runs.end(), after,
                                      [](int row, const std::pair<int, int> &r) { return row < r.second; });
    return run == runs.end() ? -1 : std::max(run->first, after + 1);
}

int TkxListView::SelCount() const
{
    int count = 0;
    for (const auto &[first, last] : SelectedRuns())
        count += last - first + 1;
    return count;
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
    int first = row, last = row;
    if (selected && MultiSelect()) {
        // A row next to selected rows joins their range: rows selected one by
        // one would otherwise stay a range each, and every later change of the
        // selection reworks them all.
        for (const auto &[from, to] : SelectedRuns()) {
            if (to == row - 1)
                first = from;
            if (from == row + 1)
                last = to;
        }
    }
    selectionModel()->select(QItemSelection(FItems->index(first, 0), FItems->index(last, 0)), flags);
}

void TkxListView::DeselectLater(int row)
{
    if (row >= 0 && row < FItems->rowCount())
        FDeselectNoted.emplace_back(FItems->index(row, 0));
}

void TkxListView::DeselectNoted()
{
    if (FDeselectNoted.empty())
        return;
    std::vector<int> rows;
    rows.reserve(FDeselectNoted.size());
    for (const QPersistentModelIndex &index : FDeselectNoted)
        if (index.isValid())
            rows.push_back(index.row());
    FDeselectNoted.clear();
    std::sort(rows.begin(), rows.end());
    const int lastColumn = qMax(FItems->columnCount() - 1, 0);
    QItemSelection runs;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] <= rows[j] + 1)
            ++j;
        runs.select(FItems->index(rows[i], 0), FItems->index(rows[j], lastColumn));
        i = j + 1;
    }
    if (!runs.isEmpty())
        selectionModel()->select(runs, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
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

// Sort keys are made once per row: a list of 50,000 rows sorts in a fraction
// of a second instead of collating each pair afresh. The rows are sorted in
// runs of a few hundred that are merged pairwise (a stable bottom-up merge
// sort), so the work comes in pieces that a caller can separate, and the
// rows of a list that is still filling can be sorted as they arrive.
struct TkxListView::SortWork
{
    int sortID = 0;
    bool numeric = false;
    quint64 changes = 0;
    int rows = 0; // rows keyed and in runs
    QCollator collator = kxlistview::TextCollator();
    // A key cannot be moved, only copied (a reference count on a block of
    // its own, wherever it lies): in a vector every growth would copy all
    // the keys made so far. The blocks of a deque stay where they are.
    std::deque<QCollatorSortKey> keys;
    // The row whose key a text has: a text many rows repeat (a grantee, a
    // kind) is collated once and its key shared. Each text is held with its
    // hash, so that growing the map relinks the texts without hashing them
    // again.
    struct HashedText
    {
        QString text;
        size_t hash;
        bool operator==(const HashedText &o) const { return hash == o.hash && text == o.text; }
    };
    struct StoredHash
    {
        size_t operator()(const HashedText &t) const noexcept { return t.hash; }
    };
    std::unordered_map<HashedText, size_t, StoredHash> keyed;
    size_t keyedHits = 0; // rows whose key came from the map
    std::vector<double> numbers;
    // Sorted runs of row numbers, the earlier rows' first; each is longer
    // than the one after it.
    std::vector<std::vector<int>> runs;
};

TkxListView::~TkxListView() = default;

bool TkxListView::SortWorkFits(const SortWork &work) const
{
    return work.sortID == FSortID && work.changes == FItems->ChangeCount() && work.rows <= FItems->ItemCount();
}

std::unique_ptr<TkxListView::SortWork> TkxListView::NewSortWork() const
{
    auto work = std::make_unique<SortWork>();
    work->sortID = FSortID;
    work->numeric = FItems->Column(std::abs(FSortID) - 1).Alignment & Qt::AlignRight;
    work->changes = FItems->ChangeCount();
    return work;
}

void TkxListView::SortRows(SortWork &work, const std::function<void(int)> &worked, int maxRows, size_t maxMerge)
{
    const int n = int(std::min<qint64>(FItems->ItemCount(), qint64(work.rows) + maxRows));
    const int column1 = std::abs(work.sortID);
    for (int i = work.rows; i < n; ++i) {
        // What ran in between may have removed items.
        if (i >= FItems->ItemCount()) {
            work.changes = ~quint64(0);
            return;
        }
        const QString text = Item(i).ColumnText(column1);
        if (work.numeric) {
            work.numbers.push_back(kxlistview::NumberOf(text));
        } else {
            SortWork::HashedText hashed{text, size_t(qHash(text))};
            if (const auto known = work.keyed.find(hashed); known != work.keyed.end()) {
                work.keys.push_back(work.keys[known->second]);
                ++work.keyedHits;
            } else {
                // A column of mostly distinct texts (the names) gains nothing
                // from the map: it stops growing once it has found fewer
                // texts than it holds, and is never rehashed whole in one
                // step.
                if (work.keyed.size() < size_t(kxlistview::SortSlice) || work.keyedHits >= work.keyed.size())
                    work.keyed.emplace(std::move(hashed), work.keys.size());
                work.keys.push_back(work.collator.sortKey(text));
            }
        }
        worked(1);
    }
    const auto less = [&](int a, int b) { return SortLess(work, a, b); };
    constexpr int slice = kxlistview::SortSlice;
    for (int lo = work.rows; lo < n; lo += slice) {
        std::vector<int> run(size_t(std::min(n, lo + slice) - lo));
        std::iota(run.begin(), run.end(), lo);
        std::stable_sort(run.begin(), run.end(), less);
        worked(int(run.size()));
        work.runs.push_back(std::move(run));
        // Runs of equal length are merged at once, like the carries of a
        // binary count: the runs stay few and each row is merged about
        // log2(rows / slice) times in all.
        while (work.runs.size() >= 2 && work.runs.back().size() >= work.runs[work.runs.size() - 2].size()
               && work.runs.back().size() + work.runs[work.runs.size() - 2].size() <= maxMerge)
            MergeRuns(work, work.runs.size() - 2, worked);
    }
    work.rows = n;
}

bool TkxListView::SortLess(const SortWork &work, int a, int b)
{
    const int x = work.sortID < 0 ? b : a;
    const int y = work.sortID < 0 ? a : b;
    int result = work.numeric ? kxlistview::NumberCompare(work.numbers[size_t(x)], work.numbers[size_t(y)])
                              : kxlistview::Sign(work.keys[size_t(x)].compare(work.keys[size_t(y)]));
    if (OnCompare)
        OnCompare(this, a, b, result);
    return result < 0;
}

// Merges the runs from `keep` on into one.
void TkxListView::MergeRuns(SortWork &work, size_t keep, const std::function<void(int)> &worked)
{
    const auto less = [&](int a, int b) { return SortLess(work, a, b); };
    while (work.runs.size() > keep + 1) {
        std::vector<int> right = std::move(work.runs.back());
        work.runs.pop_back();
        std::vector<int> &left = work.runs.back();
        std::vector<int> merged(left.size() + right.size());
        size_t a = 0, b = 0, out = 0;
        while (a < left.size() && b < right.size()) {
            // Taking from the left run on ties keeps equal rows in order.
            merged[out++] = less(right[b], left[a]) ? right[b++] : left[a++];
            worked(1);
        }
        std::copy(left.begin() + qsizetype(a), left.end(), merged.begin() + qsizetype(out));
        out += left.size() - a;
        std::copy(right.begin() + qsizetype(b), right.end(), merged.begin() + qsizetype(out));
        left = std::move(merged);
    }
}

void TkxListView::SortAhead()
{
    const int column1 = std::abs(FSortID);
    if (OnCompare || FSortID == 0 || column1 > FItems->ColumnCount()) {
        FSortWork.reset();
        return;
    }
    if (!FSortWork || !SortWorkFits(*FSortWork))
        FSortWork = NewSortWork();
    // A bounded share each time, keys and merges alike: rows that came
    // faster, and the merging of long runs, are left to the final sort,
    // which lets events run between its slices.
    SortRows(*FSortWork, [](int) {}, kxlistview::SortAheadRows, kxlistview::SortAheadMergeRows);
}

void TkxListView::CustomSort(const std::function<void()> &Between, const std::function<void()> &BeforeReorder)
{
    const int n = FItems->ItemCount();
    const int column1 = std::abs(FSortID);
    std::unique_ptr<SortWork> work = std::move(FSortWork);
    if (n < 2 || FSortID == 0 || column1 > FItems->ColumnCount())
        return;
    if (!work || !SortWorkFits(*work) || OnCompare)
        work = NewSortWork();
    // Rows of work between two calls of Between.
    int sinceBetween = 0;
    const auto worked = [&](int rows) {
        sinceBetween += rows;
        if (Between && sinceBetween >= kxlistview::SortSlice) {
            sinceBetween = 0;
            Between();
        }
    };
    SortRows(*work, worked);
    MergeRuns(*work, 0, worked);
    if (Between)
        Between();
    if (BeforeReorder)
        BeforeReorder();
    // What ran in between may have changed the items: the order is then of
    // no use (a sort asked for in between has done its own).
    if (!SortWorkFits(*work) || FItems->ItemCount() != n || work->runs.empty())
        return;
    FItems->Permute(work->runs.front());
    // The keys of a long list are freed on a pool thread: freeing tens of
    // thousands of them would double the reordering's step.
    if (n >= kxlistview::LongList)
        QThreadPool::globalInstance()->start([done = std::shared_ptr<SortWork>(std::move(work))] {});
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
