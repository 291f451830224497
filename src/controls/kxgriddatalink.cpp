/*
 * Connects a database grid to its data set and keeps the grid's selected records. The link follows
 * the data source, wires the current data set's signals in bind(), and turns them into calls on
 * the grid host, while the field map translates grid items into field indexes. Edit text goes the
 * other way: Edit() marks the link modified, and the data set's updateRecord signal then makes the
 * grid write its text. The selection is one string of equally wide entries in record order,
 * searched through Find(), whose cached answer has to be dropped whenever the entries change.
 */
#include "controls/kxgriddatalink.h"

#include "platform/db/kxdatasource.h"
#include "platform/rtl/kxexception.h"
#include "platform/rtl/stringlist.h"

#include <algorithm>

// ---------------------------------------------------------------- data link

TGridDataLink::TGridDataLink(IKxDBGridHost *grid, QObject *parent) : QObject(parent), m_grid(grid) {}

TGridDataLink::~TGridDataLink()
{
    unbind();
    ClearMapping();
}

void TGridDataLink::setDataSource(TkxDataSource *source)
{
    if (source == m_source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &TkxDataSource::dataSetReplaced, this, &TGridDataLink::bind);
    // The signal reports later replacements only, so a data set the new source already holds is
    // bound here.
    bind();
}

TkxDataSet *TGridDataLink::DataSet() const
{
    return m_dataSet;
}

bool TGridDataLink::Active() const
{
    return m_dataSet && m_dataSet->Active();
}

bool TGridDataLink::ReadOnly() const
{
    return !m_dataSet || !m_dataSet->CanModify();
}

bool TGridDataLink::Editing() const
{
    return m_dataSet && (m_dataSet->State() == dsEdit || m_dataSet->State() == dsInsert);
}

int TGridDataLink::ActiveRecord() const
{
    // RecNo counts from 1 and the grid from 0: record 5 gives 4, and a record number of 0 gives
    // -1.
    return Active() ? m_dataSet->RecNo() - 1 : -1;
}

void TGridDataLink::unbind()
{
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
}

void TGridDataLink::bind()
{
    TkxDataSet *ds = m_source ? m_source->DataSet() : nullptr;
    // Without a data set there are no connections, so a null one never stops here and goes on to
    // report the link closed.
    if (ds == m_dataSet && !m_connections.isEmpty())
        return;
    unbind();
    m_dataSet = ds;
    if (ds) {
        m_connections << connect(ds, &TkxDataSet::afterOpen, this, [this] { activeChanged(true); });
        m_connections << connect(ds, &TkxDataSet::afterClose, this, [this] { activeChanged(false); });
        m_connections << connect(ds, &TkxDataSet::dataSetChanged, this, [this] {
            // Cleared before the grid is told, so that a later updateRecord does not write edit
            // text that belongs to the earlier records.
            m_modified = false;
            m_grid->DataSetChanged();
        });
        m_connections << connect(ds, &TkxDataSet::afterScroll, this, [this] { m_grid->DataSetChanged(); });
        m_connections << connect(ds, &TkxDataSet::stateChanged, this, [this] { m_grid->EditingChanged(); });
        m_connections << connect(ds, &TkxDataSet::recordChanged, this, [this](int field) {
            // While UpdateRecord() runs, the change comes from the grid's own text. Passing it on
            // would clear the modified mark and refresh the grid in the middle of the write.
            if (m_inUpdateData)
                return;
            m_modified = false;
            TkxDataSet *d = m_dataSet;
            m_grid->RecordChanged(d && field >= 0 && field < d->FieldCount() ? &d->Fields(field) : nullptr);
        });
        m_connections << connect(ds, &TkxDataSet::layoutChanged, this, [this] {
            // The map stores positions in the field list, and a new layout can shift them.
            ClearMapping();
            if (!Active())
                return; // described while opening: no item holds a field yet, the activation lays out
            m_grid->FieldsFreed(true);
            m_grid->LayoutChangedByDataSet();
        });
        m_connections << connect(ds, &TkxDataSet::updateRecord, this, &TGridDataLink::UpdateRecord);
        m_connections << connect(ds, &QObject::destroyed, this, [this] {
            // The handles belong to an object that is going away. With the list empty, the next
            // bind() cannot take its early return and wires whatever data set comes next.
            m_connections.clear();
            ClearMapping();
            m_grid->FieldsFreed(true);
            m_active = false;
            m_grid->LinkActiveChanged(false);
        });
    }
    const bool active = Active();
    // Only a link that was open and stays open takes the other branch. Going from closed to closed
    // still runs activeChanged(), which empties the map and makes the items drop their fields.
    if (active != m_active || !active)
        activeChanged(active);
    else {
        // Another open data set: its fields are new.
        ClearMapping();
        m_grid->FieldsFreed(true);
        m_grid->LinkActiveChanged(true);
    }
}

void TGridDataLink::activeChanged(bool active)
{
    m_active = active;
    m_modified = false;
    if (!active) {
        ClearMapping();
        // Items let go of their fields before the grid hears that the link closed, so nothing it
        // does in answer meets a freed field.
        m_grid->FieldsFreed(true);
    }
    m_grid->LinkActiveChanged(active);
}

bool TGridDataLink::AddMapping(const QString &fieldName)
{
    if (m_fieldCount >= MaxMapSize)
        throw Exception(QStringLiteral("グリッドの 256 カラム数の限界を超えました"));
    TkxField *field = nullptr;
    // Without a data set, the name is not checked and the entry becomes -1.
    if (m_dataSet) {
        // In a map that is not sparse, an unknown name throws before anything is stored, so the
        // map keeps the entries it had.
        if (m_sparseMap)
            field = m_dataSet->FindField(fieldName);
        else
            field = &m_dataSet->FieldByName(fieldName); // raises the data set's error
    }
    // Room doubles from 8: the ninth entry grows the map to 16, the seventeenth to 32. The limit
    // check at the top ensures that the cap still leaves a slot for this entry.
    if (size_t(m_fieldCount) >= m_fieldMap.size()) {
        size_t grow = m_fieldMap.empty() ? 8 : m_fieldMap.size() * 2;
        grow = std::max(grow, size_t(m_fieldCount) + 1);
        grow = std::min(grow, size_t(MaxMapSize));
        m_fieldMap.resize(grow, -1);
    }
    // m_fieldCount, not the vector's size, says how many entries are in use; the slots behind it
    // are spare and hold -1.
    m_fieldMap[size_t(m_fieldCount++)] = field ? field->Index() : -1;
    return true;
}

void TGridDataLink::ClearMapping()
{
    m_fieldMap.clear();
    m_fieldCount = 0;
}

bool TGridDataLink::DefaultFields() const
{
    // A map that is not sparse answers true without a look at its entries.
    if (m_sparseMap)
        for (int i = 0; i < m_fieldCount; ++i)
            if (m_fieldMap[size_t(i)] < 0)
                return false;
    return true;
}

int TGridDataLink::FieldIndexAt(int index) const
{
    if (index < 0 || index >= m_fieldCount)
        return -1;
    return m_fieldMap[size_t(index)];
}

TkxField *TGridDataLink::Fields(int index) const
{
    const int f = FieldIndexAt(index);
    // The index was taken when the map was built, so it is checked again against the fields the
    // data set has now.
    if (f < 0 || !m_dataSet || f >= m_dataSet->FieldCount())
        return nullptr;
    return &m_dataSet->Fields(f);
}

bool TGridDataLink::Edit()
{
    if (!Active())
        return false;
    if (!Editing())
        m_dataSet->Edit();
    // The state is asked again because the data set may not have entered edit state. A data set
    // that was already editing also gets the link marked modified.
    if (Editing())
        m_modified = true;
    return Editing();
}

void TGridDataLink::Reset()
{
    // Undo comes in two steps: a first call drops the typed text and shows the record again, and a
    // second one, with the mark now gone, cancels the data set's edit.
    if (m_modified) {
        m_modified = false;
        m_grid->RecordChanged(nullptr);
    } else if (m_dataSet) {
        m_dataSet->Cancel();
    }
}

void TGridDataLink::UpdateRecord()
{
    if (!m_modified)
        return;
    m_inUpdateData = true;
    // Resets the flag on every way out. If UpdateData() throws, recordChanged is heard again, and
    // m_modified stays set because its reset below is skipped.
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_inUpdateData};
    m_grid->UpdateData();
    m_modified = false;
}

// ---------------------------------------------------------------- selected records

namespace {

void appendEntry(QString &to, const TkxBookmark &bookmark)
{
    for (qsizetype i = 0; i < bookmark.size(); i += 2) {
        const uchar lo = uchar(bookmark[i]);
        // The first byte goes into the low half: bytes 01 02 become the character 0x0201. An odd
        // last byte gets a zero high half, so three bytes take two characters.
        const uchar hi = i + 1 < bookmark.size() ? uchar(bookmark[i + 1]) : 0;
        to += QChar(char16_t(lo | (hi << 8)));
    }
}

} // namespace

QString TBookmarkList::ToEntry(const TkxBookmark &bookmark)
{
    QString s;
    s.reserve((bookmark.size() + 1) / 2);
    appendEntry(s, bookmark);
    return s;
}

TkxBookmark TBookmarkList::FromEntry(QStringView entry)
{
    TkxBookmark b(entry.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < entry.size(); ++i) {
        const char16_t c = entry[i].unicode();
        b[i * 2] = char(c & 0xFF);
        b[i * 2 + 1] = char(c >> 8);
    }
    return b;
}

TkxDataSet *TBookmarkList::dataSet() const
{
    TGridDataLink *link = m_grid->DataLink();
    return link ? link->DataSet() : nullptr;
}

TkxBookmark TBookmarkList::Items(int index) const
{
    return FromEntry(entry(index));
}

TkxBookmark TBookmarkList::CurrentRow() const
{
    TGridDataLink *link = m_grid->DataLink();
    // Both the selection query and its setter pass through here, so on a closed data set they
    // throw instead of answering.
    if (!m_linkActive || !link || !link->Active())
        throw Exception(QStringLiteral("データセットは閉じているため, この操作は実行できません"));
    return link->DataSet()->Bookmark();
}

bool TBookmarkList::Find(const TkxBookmark &bookmark, int *index) const
{
    const QString wanted = ToEntry(bookmark);
    // Repeated questions about one bookmark, such as asking whether a row is selected and then
    // toggling it, cost no comparison. The cached index holds only until an entry is added or
    // removed.
    if (m_cacheValid && wanted == m_cache && m_cacheIndex >= 0) {
        *index = m_cacheIndex;
        return m_cacheFind;
    }
    TkxDataSet *ds = dataSet();
    // The result is negative when the entry lies before the bookmark. The data set decides the
    // order; plain string order serves only when there is none.
    const auto compare = [&](int at) {
        return ds ? ds->CompareBookmarks(FromEntry(entry(at)), bookmark) : entry(at).compare(wanted);
    };
    const int count = Count();
    // This is the answer for a bookmark behind the last entry: with three entries it would go to
    // index 3 and is not found.
    int lo = count;
    bool found = false;
    // Records selected in order (Select all, a shift-range downwards) go after
    // the last entry: one comparison instead of a search that decodes an entry
    // at every step.
    if (count == 0 || compare(count - 1) >= 0)
        found = SortedListFind(count, compare, true, lo);
    m_cache = wanted;
    m_cacheIndex = lo;
    m_cacheFind = found;
    m_cacheValid = true;
    *index = lo;
    return found;
}

int TBookmarkList::IndexOf(const TkxBookmark &bookmark) const
{
    int index;
    return Find(bookmark, &index) ? index : -1;
}

bool TBookmarkList::CurrentRowSelected() const
{
    const TkxBookmark current = CurrentRow();
    int index;
    return !current.isEmpty() && Find(current, &index);
}

void TBookmarkList::insertEntry(int index, const QString &entry)
{
    // The first entry sets the width for all. Positions are computed by multiplication, so at
    // width 4 entry 2 starts at character 8, and an entry of another size would shift those behind
    // it.
    if (m_entries.isEmpty())
        m_width = entry.size();
    Q_ASSERT(entry.size() == m_width);
    m_entries.insert(qsizetype(index) * m_width, entry);
    invalidateCache();
}

void TBookmarkList::removeEntries(int index, int count)
{
    m_entries.remove(qsizetype(index) * m_width, qsizetype(count) * m_width);
    invalidateCache();
}

void TBookmarkList::setCurrentRowSelected(bool value)
{
    const TkxBookmark current = CurrentRow();
    if (current.isEmpty())
        return;
    int index;
    // Past this point the index serves either way: it is where the missing entry goes, or where
    // the present one lies.
    if (Find(current, &index) == value)
        return;
    if (value)
        insertEntry(index, ToEntry(current));
    else
        removeEntries(index, 1);
    m_grid->InvalidateCurrentRecord();
}

void TBookmarkList::SelectRecords(int first, int last)
{
    TkxDataSet *ds = dataSet();
    if (!m_linkActive || !ds)
        return;
    first = qMax(first, 0);
    // An empty data set gives -1 here, and the check below then ends the call.
    last = qMin(last, ds->RecordCount() - 1);
    if (first > last)
        return;
    // The entries of records in the range lie side by side in the list, from
    // where the first record's entry is or would go to past the last one's:
    // they give way to the whole range, which holds them all.
    int from = 0, to = 0;
    // With records 2, 4 and 9 selected, the range 3 to 4 gives from 1 and to 2: record 4's entry
    // is replaced by those of 3 and 4, leaving 2, 3, 4, 9 without a duplicate.
    Find(ds->BookmarkAt(first), &from);
    if (Find(ds->BookmarkAt(last), &to))
        ++to;
    // An emptied list may still carry the width of earlier entries, so the width is then measured
    // on a bookmark of this range.
    const qsizetype width = m_entries.isEmpty() ? ToEntry(ds->BookmarkAt(first)).size() : m_width;
    QString range;
    range.reserve(qsizetype(last - first + 1) * width);
    for (int record = first; record <= last; ++record)
        appendEntry(range, ds->BookmarkAt(record));
    Q_ASSERT(range.size() == qsizetype(last - first + 1) * width);
    m_width = width;
    // When no record of the range was selected before, from equals to and this is a plain
    // insertion.
    m_entries.replace(qsizetype(from) * m_width, qsizetype(to - from) * m_width, range);
    invalidateCache();
    m_grid->InvalidateGrid();
}

void TBookmarkList::Clear()
{
    if (m_entries.isEmpty())
        return;
    m_entries.clear();
    invalidateCache();
    m_grid->InvalidateGrid();
}

void TBookmarkList::Remove(int index)
{
    if (index < 0 || index >= Count())
        return;
    removeEntries(index, 1);
    m_grid->InvalidateGrid();
}

void TBookmarkList::LinkActive(bool value)
{
    // Bookmarks mean nothing to another opening of the data, so both directions empty the list.
    // Unlike Clear(), this requests no repaint.
    m_entries.clear();
    invalidateCache();
    m_linkActive = value;
}
