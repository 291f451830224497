#include "multibyteutils.h"

#include "rowstringlist.h"

#include <QLocale>
#include <algorithm>

namespace {

struct CharRange
{
    quint32 first;
    quint32 last;
    quint8 value;
};

#include "chartables.inc"

template <size_t N>
const CharRange *findRange(const CharRange (&table)[N], quint32 cp)
{
    const CharRange *end = table + N;
    const CharRange *it = std::upper_bound(table, end, cp,
                                           [](quint32 v, const CharRange &r) { return v < r.first; });
    if (it == table)
        return nullptr;
    --it;
    return cp <= it->last ? it : nullptr;
}

}  // namespace

quint8 EastAsianWidthClass(quint32 codePoint)
{
    const CharRange *r = findRange(kWidthRanges, codePoint);
    return r ? r->value : quint8(eawNeutral);
}

bool IsCombiningMark(quint32 codePoint)
{
    return findRange(kCombiningRanges, codePoint) != nullptr;
}

QVector<quint32> StrToUCS4(const QString &s)
{
    QVector<quint32> out;
    out.reserve(s.size() + 1);
    const int n = int(s.size());
    for (int i = 0; i < n; ++i) {
        const ushort u = s[i].unicode();
        if (IsHighSurrogate(u)) {
            if (i + 1 < n && IsLowSurrogate(s[i + 1].unicode())) {
                out.append(((u - 0xD800u) << 10) + (s[i + 1].unicode() - 0xDC00u) + 0x10000u);
                ++i;
            }
        } else if (!IsLowSurrogate(u)) {
            out.append(u);
        }
    }
    out.append(0);
    return out;
}

bool IsWideCharAt(const QString &s, int index, bool ambiguousWide)
{
    if (s.isEmpty())
        return false;
    const QVector<quint32> cps = StrToUCS4(s);
    if (index < 1 || index > cps.size() - 1)
        return false;
    switch (EastAsianWidthClass(cps[index - 1])) {
    case eawFullwidth:
    case eawWide:
        return true;
    case eawAmbiguous:
        return ambiguousWide;
    default:
        return false;
    }
}

bool IsCJKCharset(int charset)
{
    switch (charset & 0xFF) {
    case 128: case 129: case 130: case 134: case 136:
        return true;
    default:
        return false;
    }
}

bool IsCJKLocale(int lcid)
{
    switch (lcid) {
    case 1028: case 1041: case 1042: case 2052: case 3076: case 4100:
        return true;
    default:
        return false;
    }
}

int UserLocale()
{
    static const int lcid = [] {
        const QLocale l = QLocale::system();
        switch (l.language()) {
        case QLocale::Japanese: return 1041;
        case QLocale::Korean: return 1042;
        case QLocale::Chinese:
            switch (l.territory()) {
            case QLocale::Taiwan: return 1028;
            case QLocale::HongKong: return 3076;
            case QLocale::Singapore: return 4100;
            default: return 2052;
            }
        default: return 1033;
        }
    }();
    return lcid;
}

QChar CellAt(const QString &s, int position)
{
    return position >= 1 && position <= s.size() ? s[position - 1] : QChar(0);
}

bool StrIncludes(const QString &sub, const QString &s)
{
    return !sub.isEmpty() && s.contains(sub);
}

void StrToStrings(const QString &text, TStrings &list)
{
    TStringsUpdate bracket(list);
    list.Clear();
    if (text.isEmpty())
        return;
    const int n = int(text.size());
    int lines = int(text.count(QLatin1Char('\n')));
    if (text[n - 1] != QLatin1Char('\n'))
        ++lines;
    for (int i = 0; i < lines; ++i)
        list.Add(QString());
    const QChar *p = text.constData();
    int index = 0, i = 0;
    while (i < n) {
        const int start = i;
        while (i < n && p[i] != QLatin1Char('\r') && p[i] != QLatin1Char('\n'))
            ++i;
        const QString line(p + start, i - start);
        if (index < list.Count())
            list.Put(index, line);
        else
            list.Add(line);
        ++index;
        if (i < n && p[i] == QLatin1Char('\r'))
            ++i;
        if (i < n && p[i] == QLatin1Char('\n'))
            ++i;
    }
}
