#include "controls/kxgriddatalink.h"

#include "platform/db/kxdatasource.h"
#include "platform/rtl/kxexception.h"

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
    if (ds == m_dataSet && !m_connections.isEmpty())
        return;
    unbind();
    m_dataSet = ds;
    if (ds) {
        m_connections << connect(ds, &TkxDataSet::afterOpen, this, [this] { activeChanged(true); });
        m_connections << connect(ds, &TkxDataSet::afterClose, this, [this] { activeChanged(false); });
        m_connections << connect(ds, &TkxDataSet::dataSetChanged, this, [this] {
            m_modified = false;
            m_grid->DataSetChanged();
        });
        m_connections << connect(ds, &TkxDataSet::afterScroll, this, [this] { m_grid->DataSetChanged(); });
        m_connections << connect(ds, &TkxDataSet::stateChanged, this, [this] { m_grid->EditingChanged(); });
        m_connections << connect(ds, &TkxDataSet::recordChanged, this, [this](int field) {
            if (m_inUpdateData)
                return;
            m_modified = false;
            TkxDataSet *d = m_dataSet;
            m_grid->RecordChanged(d && field >= 0 && field < d->FieldCount() ? &d->Fields(field) : nullptr);
        });
        m_connections << connect(ds, &TkxDataSet::layoutChanged, this, [this] {
            ClearMapping();
            if (!Active())
                return; // described while opening: no item holds a field yet, the activation lays out
            m_grid->FieldsFreed(true);
            m_grid->LayoutChangedByDataSet();
        });
        m_connections << connect(ds, &TkxDataSet::updateRecord, this, &TGridDataLink::UpdateRecord);
        m_connections << connect(ds, &QObject::destroyed, this, [this] {
            m_connections.clear();
            ClearMapping();
            m_grid->FieldsFreed(true);
            m_active = false;
            m_grid->LinkActiveChanged(false);
        });
    }
    const bool active = Active();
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
        m_grid->FieldsFreed(true);
    }
    m_grid->LinkActiveChanged(active);
}

bool TGridDataLink::AddMapping(const QString &fieldName)
{
    if (m_fieldCount >= MaxMapSize)
        throw Exception(QStringLiteral("グリッドの 256 カラム数の限界を超えました"));
    TkxField *field = nullptr;
    if (m_dataSet) {
        if (m_sparseMap)
            field = m_dataSet->FindField(fieldName);
        else
            field = &m_dataSet->FieldByName(fieldName); // raises the data set's error
    }
    if (size_t(m_fieldCount) >= m_fieldMap.size()) {
        size_t grow = m_fieldMap.empty() ? 8 : m_fieldMap.size() * 2;
        grow = std::max(grow, size_t(m_fieldCount) + 1);
        grow = std::min(grow, size_t(MaxMapSize));
        m_fieldMap.resize(grow, -1);
    }
    m_fieldMap[size_t(m_fieldCount++)] = field ? field->Index() : -1;
    return true;
}

void TGridDataLink::ClearMapping()
{
    m_fieldMap.clear();
    m_fieldCount = 0;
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
    if (f < 0 || !m_dataSet || f >= m_dataSet->FieldCount())
        return nullptr;
    return &m_dataSet->Fields(f);
}

bool TGridDataLink::DefaultFields() const
{
    if (m_sparseMap)
        for (int i = 0; i < m_fieldCount; ++i)
            if (m_fieldMap[size_t(i)] < 0)
                return false;
    return true;
}

bool TGridDataLink::Edit()
{
    if (!Active())
        return false;
    if (!Editing())
        m_dataSet->Edit();
    if (Editing())
        m_modified = true;
    return Editing();
}

void TGridDataLink::Reset()
{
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
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_inUpdateData};
    m_grid->UpdateData();
    m_modified = false;
}

// ---------------------------------------------------------------- selected records

QString TBookmarkList::ToEntry(const TkxBookmark &bookmark)
{
    QString s((bookmark.size() + 1) / 2, QChar());
    for (qsizetype i = 0; i < bookmark.size(); i += 2) {
        const uchar lo = uchar(bookmark[i]);
        const uchar hi = i + 1 < bookmark.size() ? uchar(bookmark[i + 1]) : 0;
        s[i / 2] = QChar(char16_t(lo | (hi << 8)));
    }
    return s;
}

TkxBookmark TBookmarkList::FromEntry(const QString &entry)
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
    return FromEntry(m_list.at(index));
}

TkxBookmark TBookmarkList::CurrentRow() const
{
    TGridDataLink *link = m_grid->DataLink();
    if (!m_linkActive || !link || !link->Active())
        throw Exception(QStringLiteral("データセットは閉じているため, この操作は実行できません"));
    return link->DataSet()->Bookmark();
}

bool TBookmarkList::Find(const TkxBookmark &bookmark, int *index) const
{
    const QString entry = ToEntry(bookmark);
    if (m_cacheValid && entry == m_cache && m_cacheIndex >= 0) {
        *index = m_cacheIndex;
        return m_cacheFind;
    }
    TkxDataSet *ds = dataSet();
    // Records selected in order (Select all, a shift-range downwards) go after
    // the last entry: one comparison instead of a search that decodes an entry
    // at every step.
    if (!m_list.isEmpty()) {
        const int c = ds ? ds->CompareBookmarks(FromEntry(m_list.constLast()), bookmark)
                         : m_list.constLast().compare(entry);
        if (c < 0) {
            m_cache = entry;
            m_cacheIndex = int(m_list.size());
            m_cacheFind = false;
            m_cacheValid = true;
            *index = m_cacheIndex;
            return false;
        }
    }
    int lo = 0, hi = int(m_list.size()) - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = ds ? ds->CompareBookmarks(FromEntry(m_list.at(mid)), bookmark)
                         : m_list.at(mid).compare(entry);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                lo = mid;
            }
        }
    }
    m_cache = entry;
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

void TBookmarkList::setCurrentRowSelected(bool value)
{
    const TkxBookmark current = CurrentRow();
    if (current.isEmpty())
        return;
    int index;
    if (Find(current, &index) == value)
        return;
    if (value)
        m_list.insert(index, ToEntry(current));
    else
        m_list.removeAt(index);
    invalidateCache();
    m_grid->InvalidateCurrentRecord();
}

void TBookmarkList::Clear()
{
    if (m_list.isEmpty())
        return;
    m_list.clear();
    invalidateCache();
    m_grid->InvalidateGrid();
}

void TBookmarkList::Delete()
{
    TkxDataSet *ds = dataSet();
    if (!ds)
        return;
    ds->DisableControls();
    struct Enable
    {
        TkxDataSet *ds;
        ~Enable() { ds->EnableControls(); }
    } enable{ds};
    for (int i = int(m_list.size()) - 1; i >= 0; --i) {
        ds->GotoBookmark(FromEntry(m_list.at(i)));
        ds->Delete();
        m_list.removeAt(i);
        invalidateCache();
    }
}

bool TBookmarkList::Refresh()
{
    TkxDataSet *ds = dataSet();
    if (!ds)
        return false;
    ds->CheckBrowseMode();
    bool removed = false;
    for (int i = int(m_list.size()) - 1; i >= 0; --i) {
        if (!ds->BookmarkValid(FromEntry(m_list.at(i)))) {
            m_list.removeAt(i);
            removed = true;
        }
    }
    invalidateCache();
    if (removed)
        m_grid->InvalidateGrid();
    return removed;
}

void TBookmarkList::LinkActive(bool value)
{
    m_list.clear();
    invalidateCache();
    m_linkActive = value;
}
