#include "stringlist.h"

#include "updatebracket.h"

#include <algorithm>

namespace stringlist_cpp {

const QString &indexErrorText()
{
    static const QString s = QStringLiteral("リストのインデックスが範囲を超えています");
    return s;
}

bool needsQuote(const QString &s)
{
    for (QChar c : s) {
        if (c.unicode() <= ' ' || c == QLatin1Char('"') || c == QLatin1Char(','))
            return true;
    }
    return false;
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

QString StringListCommaText(const QStringList &items)
{
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        const QString &s = items[i];
        if (stringlist_cpp::needsQuote(s)) {
            QString q = s;
            q.replace(QLatin1Char('"'), QLatin1String("\"\""));
            out += QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            out += s;
        }
    }
    return out;
}

QStringList CommaTextToStringList(const QString &text)
{
    QStringList out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && text[i].unicode() >= 1 && text[i].unicode() <= ' ')
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString s;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        s += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                s += text[i++];
            }
        } else {
            qsizetype start = i;
            while (i < n && text[i].unicode() > ' ' && text[i] != QLatin1Char(','))
                ++i;
            s = text.mid(start, i - start);
        }
        out << s;
        skipBlanks();
        if (i < n && text[i] == QLatin1Char(',')) {
            if (i + 1 == n)
                out << QString();
            ++i;
            skipBlanks();
        }
    }
    return out;
}

int CompareText(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

int CompareStr(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseSensitive);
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

void TStringList::Move(int from, int to)
{
    checkIndex(from);
    checkIndex(to);
    m_items.move(from, to);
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
    return SortedListFind(Count(), [&](int at) { return compare(m_items[at], s); }, m_duplicates != dupAccept, index);
}

void TStringList::SetSorted(bool sorted)
{
    if (sorted == m_sorted)
        return;
    if (sorted)
        Sort();
    m_sorted = sorted;
}

void TStringList::SetCaseSensitive(bool cs)
{
    if (cs == m_caseSensitive)
        return;
    m_caseSensitive = cs;
    if (m_sorted)
        Sort();
}

void TStringList::Sort()
{
    CustomSort([this](const QString &a, const QString &b) { return compare(a, b); });
}

void TStringList::CustomSort(const std::function<int(const QString &, const QString &)> &cmp)
{
    if (m_items.size() < 2)
        return;
    std::stable_sort(m_items.begin(), m_items.end(),
                     [&cmp](const QString &a, const QString &b) { return cmp(a, b) < 0; });
    changed();
}

void TStringList::SetText(const QString &text)
{
    Assign(TextToStringList(text));
}

QString TStringList::Names(int index) const
{
    const QString &s = Strings(index);
    const qsizetype p = s.indexOf(m_nameValueSeparator);
    return p < 0 ? QString() : s.left(p);
}

QString TStringList::ValueFromIndex(int index) const
{
    const QString &s = Strings(index);
    const qsizetype p = s.indexOf(m_nameValueSeparator);
    return p < 0 ? QString() : s.mid(p + 1);
}

int TStringList::IndexOfName(const QString &name) const
{
    for (int i = 0; i < Count(); ++i) {
        const QString &s = m_items[i];
        const qsizetype p = s.indexOf(m_nameValueSeparator);
        if (p >= 0 && compare(s.left(p), name) == 0)
            return i;
    }
    return -1;
}

QString TStringList::Values(const QString &name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? QString() : ValueFromIndex(i);
}

void TStringList::SetValues(const QString &name, const QString &value)
{
    const int i = IndexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    const QString entry = name + m_nameValueSeparator + value;
    if (i < 0) {
        Add(entry);
    } else if (m_sorted) {
        Delete(i);
        Add(entry);
    } else {
        m_items[i] = entry;
        changed();
    }
}

void TStringList::Assign(const QStringList &items)
{
    BeginUpdate();
    m_items.clear();
    m_changedInUpdate = true;
    try {
        AddStrings(items);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStringList::EndUpdate()
{
    if (m_updateCount > 0 && --m_updateCount == 0 && m_changedInUpdate) {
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
    return m_caseSensitive ? CompareStr(a, b) : CompareText(a, b);
}
