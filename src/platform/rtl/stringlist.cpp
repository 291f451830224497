/*
 * Converts between list text and lines, and implements a string list that can keep itself sorted
 * and report its changes. Edits such as Add and Delete end in changed(), which calls OnChange at
 * once or, inside an update bracket, sets a flag that the outermost EndUpdate turns into one call.
 * While the list is sorted, Add and IndexOf rely on the binary search in Find, which needs the
 * entries in compare() order.
 */
#include "stringlist.h"

#include "updatebracket.h"

#include <algorithm>

namespace stringlist_cpp {

const QString &indexErrorText()
{
    static const QString s = QStringLiteral("リストのインデックスが範囲を超えています");
    return s;
}

} // namespace stringlist_cpp

QString StringListText(const QStringList &lines)
{
    QString out;
    for (const QString &l : lines) {
        out += l;
        out += sLineBreak;
    }
    return out;
}

// Each pass takes one line and its break, CR LF counting as one: "a\r\n\nb" gives "a", "" and "b".
QStringList TextToStringList(const QString &text)
{
    QStringList out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype start = i;
        while (i < n && text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n'))
            ++i;
        out << text.mid(start, i - start);
        if (i < n && text[i] == QLatin1Char('\r'))
            ++i;
        if (i < n && text[i] == QLatin1Char('\n'))
            ++i;
    }
    return out;
}

int CompareText(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

const QString &TStringList::Strings(int index) const
{
    checkIndex(index);
    return m_items[index];
}

int TStringList::Add(const QString &s)
{
    if (!m_sorted) {
        m_items.append(s);
        changed();
        return int(m_items.size()) - 1;
    }
    int index = 0;
    // Find sets index even without a match, to the place where s belongs. With dupAccept that is
    // the first equal entry, so the new one goes in front of it.
    if (Find(s, index)) {
        switch (m_duplicates) {
        case dupIgnore:
            return index;
        case dupError:
            throw EStringListError(QStringLiteral("リストに重複する文字列は追加できません"));
        case dupAccept:
            break;
        }
    }
    m_items.insert(index, s);
    changed();
    return index;
}

void TStringList::AddStrings(const QStringList &items)
{
    WithinUpdate(*this, [&] {
        for (const QString &s : items)
            Add(s);
    });
}

void TStringList::Insert(int index, const QString &s)
{
    if (m_sorted)
        throw EStringListError(QStringLiteral("ソートされたリストでは操作できません"));
    // An index equal to Count() is valid here and appends.
    if (index < 0 || index > Count())
        throw EStringListError(stringlist_cpp::indexErrorText());
    m_items.insert(index, s);
    changed();
}

void TStringList::Delete(int index)
{
    checkIndex(index);
    m_items.removeAt(index);
    changed();
}

void TStringList::Clear()
{
    if (m_items.isEmpty())
        return;
    m_items.clear();
    changed();
}

void TStringList::Exchange(int a, int b)
{
    checkIndex(a);
    checkIndex(b);
    m_items.swapItemsAt(a, b);
    changed();
}

int TStringList::IndexOf(const QString &s) const
{
    if (m_sorted) {
        int index = 0;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i) {
        if (compare(m_items[i], s) == 0)
            return i;
    }
    return -1;
}

bool TStringList::Find(const QString &s, int &index) const
{
    // Unless duplicates are accepted, the search may stop at the first match it meets.
    return SortedListFind(Count(), [&](int at) { return compare(m_items[at], s); }, m_duplicates != dupAccept, index);
}

void TStringList::SetSorted(bool sorted)
{
    if (sorted == m_sorted)
        return;
    // Sorting comes before the flag is set, so an OnChange handler called by Sort still sees
    // Sorted() as false.
    if (sorted)
        Sort();
    m_sorted = sorted;
}

void TStringList::Sort()
{
    CustomSort([this](const QString &a, const QString &b) { return compare(a, b); });
}

void TStringList::CustomSort(const std::function<int(const QString &, const QString &)> &cmp)
{
    if (m_items.size() < 2)
        return;
    // The stable sort keeps entries that compare equal, such as "a" and "A", in their previous
    // order.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [&cmp](const QString &a, const QString &b) { return cmp(a, b) < 0; });
    changed();
}

void TStringList::Assign(const QStringList &items)
{
    BeginUpdate();
    m_items.clear();
    // Set directly so that assigning an empty list is reported too.
    m_changedInUpdate = true;
    try {
        AddStrings(items);
    } catch (...) {
        // Add can throw under dupError; without this the bracket would stay open and hold back
        // later OnChange calls.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStringList::EndUpdate()
{
    if (m_updateCount > 0 && --m_updateCount == 0 && m_changedInUpdate) {
        // Cleared before the call, so a handler that opens its own bracket starts with no change
        // pending.
        m_changedInUpdate = false;
        if (OnChange)
            OnChange();
    }
}

void TStringList::checkIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError(stringlist_cpp::indexErrorText());
}

void TStringList::changed()
{
    if (m_updateCount > 0) {
        m_changedInUpdate = true;
        return;
    }
    if (OnChange)
        OnChange();
}

int TStringList::compare(const QString &a, const QString &b) const
{
    return CompareText(a, b);
}
