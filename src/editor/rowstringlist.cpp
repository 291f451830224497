/*
 * Implements the list behaviour behind the editor's rows: checked access, growth, text conversion
 * and change notices. Public edits check the index, then call Changing, alter the items and call
 * Changed. An update bracket replaces the notices of the edits within it by one pair around the
 * whole, and brackets may be nested.
 */
#include "rowstringlist.h"

#include "multibyteutils.h"

void RaiseListIndexError()
{
    throw EStringListError(QStringLiteral("リストのインデックスが範囲を超えています"));
}

void TStrings::SetTextStr(const QString &text)
{
    StrToStrings(text, *this);
}

QStringList TStrings::ToStringList() const
{
    QStringList out;
    const int n = GetCount();
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(Get(i));
    return out;
}

void TStrings::BeginUpdate()
{
    // Only the outermost bracket switches the state, so each BeginUpdate needs its EndUpdate or
    // the notices stay off.
    if (m_updateCount++ == 0)
        SetUpdateState(true);
}

void TStrings::EndUpdate()
{
    if (--m_updateCount == 0)
        SetUpdateState(false);
}

TheStringList::~TheStringList()
{
    OnChange = TNotifyEvent();
    OnChanging = TNotifyEvent();
}

TheStringItem &TheStringList::at(int index)
{
    if (index < 0 || index >= int(m_items.size()))
        RaiseListIndexError();
    return m_items[size_t(index)];
}

const TheStringItem &TheStringList::at(int index) const
{
    if (index < 0 || index >= int(m_items.size()))
        RaiseListIndexError();
    return m_items[size_t(index)];
}

QString TheStringList::Get(int index) const
{
    return at(index).FString;
}

void TheStringList::Put(int index, const QString &s)
{
    // Fetched before Changing, so a bad index throws without a notice. An OnChanging handler must
    // not add or remove rows, as that could invalidate the reference.
    TheStringItem &item = at(index);
    Changing();
    item.FString = s;
    Changed();
}

int TheStringList::Add(const QString &s)
{
    const int index = GetCount();
    InsertItem(index, s);
    return index;
}

void TheStringList::Insert(int index, const QString &s)
{
    if (index < 0 || index > GetCount())
        RaiseListIndexError();
    InsertItem(index, s);
}

void TheStringList::InsertItem(int index, const QString &s)
{
    Changing();
    const size_t cap = m_items.capacity();
    // Growth is by at least 4, then 16, then a quarter of the capacity: from 8 to 12, from 12 to
    // 28, from 100 to 125. This limits spare memory in long lists.
    if (m_items.size() == cap)
        m_items.reserve(cap + (cap > 64 ? cap / 4 : cap > 8 ? 16 : 4));
    TheStringItem item;
    item.FString = s;
    m_items.insert(m_items.begin() + index, std::move(item));
    Changed();
}

void TheStringList::Delete(int index)
{
    // Called only for its range check, which throws before any notice goes out.
    at(index);
    Changing();
    m_items.erase(m_items.begin() + index);
    Changed();
}

void TheStringList::Exchange(int index1, int index2)
{
    TheStringItem &a = at(index1);
    TheStringItem &b = at(index2);
    Changing();
    std::swap(a, b);
    Changed();
}

void TheStringList::Clear()
{
    if (m_items.empty())
        return;
    Changing();
    // The swap also releases the capacity, which clear() would keep.
    std::vector<TheStringItem>().swap(m_items);
    Changed();
}

QString TheStringList::GetTextStr() const
{
    qsizetype size = 0;
    for (const auto &item : m_items)
        size += item.FString.size() + 2;
    QString out;
    out.reserve(size);
    for (const auto &item : m_items) {
        out += item.FString;
        out += QLatin1String("\r\n");
    }
    return out;
}

void TheStringList::SetUpdateState(bool updating)
{
    if (updating) {
        // The notice has to precede the increment, and below it has to follow the decrement,
        // because both functions stay silent while the count is above 0.
        Changing();
        ++m_listUpdateCount;
    } else {
        --m_listUpdateCount;
        Changed();
    }
}

void TheStringList::Changed()
{
    if (m_listUpdateCount == 0 && OnChange)
        OnChange(this);
}

void TheStringList::Changing()
{
    if (m_listUpdateCount == 0 && OnChanging)
        OnChanging(this);
}
