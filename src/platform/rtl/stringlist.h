// String lists with the text rules the settings and file formats of the program
// rely on: list text (lines joined by CR LF, a CR LF after the last line), comma
// text, name=value entries, and the default case-insensitive sort.
#pragma once

#include "kxexception.h"

#include <QString>
#include <QStringList>
#include <functional>

// Raised by TStringList for an index out of range, a duplicate refused by
// dupError, or an insertion into a sorted list.
class EStringListError : public Exception
{
public:
    using Exception::Exception;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// Binary search of a sorted list of count entries; compare(i) is below zero
// when entry i sorts before the wanted value, zero when it is equal. Returns
// whether an equal entry is there. index: with stopAtMatch, the first equal
// entry the search meets; else the first equal entry; where the value would
// go when there is none.
template <class Compare>
bool SortedListFind(int count, Compare compare, bool stopAtMatch, int &index)
{
    int lo = 0;
    int hi = count - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = compare(mid);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (stopAtMatch)
                    lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

// The line break of list text.
inline constexpr QLatin1StringView sLineBreak("\r\n");

// Lines joined by CR LF, with a CR LF after the last line; an empty list gives "".
QString StringListText(const QStringList &lines);
// Splits text into lines at CR LF, CR or LF; a break at the end adds no empty line.
QStringList TextToStringList(const QString &text);
// The comparison of list entries: case-insensitive (0 when equal).
int CompareText(const QString &a, const QString &b);

// A list of texts with the platform's sorted and duplicates rules (entries compare without case).
class TStringList
{
public:
    TStringList() = default;
    TStringList(const QStringList &items) : m_items(items) {}

    int Count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    // Raise EStringListError for an index out of range.
    const QString &Strings(int index) const;
    const QString &operator[](int index) const { return Strings(index); }

    // Adds in sort position when sorted (applying Duplicates), else at the end.
    // Returns the index of the entry (the existing one when a duplicate is ignored).
    int Add(const QString &s);
    void AddStrings(const QStringList &items);
    void Insert(int index, const QString &s);
    void Delete(int index);
    void Clear();
    void Exchange(int a, int b);

    int IndexOf(const QString &s) const;
    // Binary search of a sorted list; true when found, index is the position of
    // the entry or where it would be inserted.
    bool Find(const QString &s, int &index) const;

    bool Sorted() const { return m_sorted; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return m_duplicates; }
    void SetDuplicates(TDuplicates d) { m_duplicates = d; }
    void Sort();
    void CustomSort(const std::function<int(const QString &, const QString &)> &compare);

    QString Text() const { return StringListText(m_items); }

    void Assign(const QStringList &items);
    const QStringList &toStringList() const { return m_items; }
    operator const QStringList &() const { return m_items; }

    // Observers get one OnChange per outermost BeginUpdate/EndUpdate bracket
    // that changed the list, or one per change outside a bracket.
    void BeginUpdate() { ++m_updateCount; }
    void EndUpdate();
    std::function<void()> OnChange;

    QStringList::const_iterator begin() const { return m_items.cbegin(); }
    QStringList::const_iterator end() const { return m_items.cend(); }

private:
    void checkIndex(int index) const;
    void changed();
    int compare(const QString &a, const QString &b) const;

    QStringList m_items;
    bool m_sorted = false;
    TDuplicates m_duplicates = dupIgnore;
    int m_updateCount = 0;
    bool m_changedInUpdate = false;
};
