/*
 * Classifies characters of UTF-16 text by width, combining marks, surrogates and double-byte lead
 * units, and splits or trims lines for the editor's lists. Width and combining lookups share one
 * binary search over range tables. The lead and trail tests and StrIncludes depend on one
 * process-wide set of lead units, so SetLeadUnits has to run before they are asked about
 * double-byte text; while the set is empty, each unit counts as a character of its own. The
 * walking functions take 1-based positions, whereas StrSurrogateType and the blank helpers index
 * from 0.
 */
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

// The table must be sorted by first and its ranges must not overlap. The search finds the first
// range starting beyond cp and steps back one, leaving a single candidate. With ranges 10-20 and
// 30-40, 25 steps back to 10-20 and fails the test against last, while 5 stops at the table's
// start and has no candidate.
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

TLeadUnits &leadUnits()
{
    // A local static exists from the first call on, so the set can be used even while other
    // statics are being initialised.
    static TLeadUnits units;
    return units;
}

// Steps through S from position 1, two units over a lead unit; returns the
// position the walk lands on at or after P.
int walkTo(const QString &s, int p)
{
    int i = 1;
    // The result exceeds P when P falls on the second unit of a pair: with 0x81 as a lead unit,
    // the units 81 41 42 and P = 2 give 3. Callers compare the result with P to tell a character
    // start from a trail unit.
    while (i <= s.size() && i < p)
        i += IsLeadUnit(s[i - 1].unicode()) ? 2 : 1;
    return i;
}

// The two-unit blank U+30FB U+0040 at index I.
bool isWideBlank(const QString &s, int i)
{
    return s[i].unicode() == 0x30FB && i + 1 < s.size() && s[i + 1].unicode() == 0x0040;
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
                // Each surrogate carries ten bits. D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000
                // = 0x1F600.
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

int StrSurrogateType(const QString &s, int index)
{
    if (index <= 0 || index >= s.size())
        return 0;
    const ushort u = s[index].unicode();
    return IsHighSurrogate(u) ? 1 : IsLowSurrogate(u) ? 2 : 0;
}

int SurrogateTypeAt(const QString &s, int position)
{
    return StrSurrogateType(s, position - 1);
}

// The index counts code points, not UTF-16 units, so after a surrogate pair the next character has
// index 2. The whole string is converted on each call, which matters inside loops over long rows.
bool IsWideCharAt(const QString &s, int index, bool ambiguousWide)
{
    if (s.isEmpty())
        return false;
    const QVector<quint32> cps = StrToUCS4(s);
    // The closing 0 that StrToUCS4 appends is not a character, hence the size less one.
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
    // Only the low byte decides, so 384 (0x180) is treated as 128.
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

// Each Japanese, Korean or Chinese result is also in the list of IsCJKLocale, and the fallback
// 1033 is not. Chinese with a territory not named here becomes 2052. A change of system locale
// while the program runs is not noticed.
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

int CountChar(const QString &s, QChar c, int count)
{
    // The clamp keeps the end iterator within the string for a negative or oversized count.
    return int(std::count(s.cbegin(), s.cbegin() + std::clamp(count, 0, int(s.size())), c));
}

const TLeadUnits &LeadUnits()
{
    return leadUnits();
}

void SetLeadUnits(const TLeadUnits &units)
{
    leadUnits() = units;
}

// Only builds the set; it takes effect once passed to SetLeadUnits. A code page not named here
// gives an empty set.
TLeadUnits LeadUnitsOfCodePage(int codePage)
{
    TLeadUnits units;
    auto set = [&](int lo, int hi) { for (int u = lo; u <= hi; ++u) units.set(size_t(u)); };
    if (codePage == 932) {
        set(0x81, 0x9F);
        set(0xE0, 0xFC);
    } else if (codePage == 936 || codePage == 949 || codePage == 950) {
        set(0x81, 0xFE);
    }
    return units;
}

bool IsLeadCharAt(const QString &s, int position)
{
    if (position < 1 || position > s.size())
        return false;
    // A unit's value alone is not enough, since trail units can have lead values too. In 81 81 41
    // with 0x81 as a lead unit, position 2 is a trail: the walk goes from 1 to 3 and never lands
    // on it.
    return walkTo(s, position) == position && IsLeadUnit(s[position - 1].unicode());
}

bool IsTrailCharAt(const QString &s, int position)
{
    if (position < 2 || position > s.size())
        return false;
    return walkTo(s, position - 1) == position - 1 && IsLeadUnit(s[position - 2].unicode());
}

QChar CellAt(const QString &s, int position)
{
    return position >= 1 && position <= s.size() ? s[position - 1] : QChar(0);
}

bool StrIncludes(const QString &sub, const QString &s)
{
    const int m = int(sub.size()), n = int(s.size());
    if (m == 0 || n < m)
        return false;
    if (LeadUnits().none())
        return s.contains(sub);
    const QChar *ps = s.constData(), *pm = sub.constData();
    for (int i = 0; i < n;) {
        int k = 0;
        while (k < m && i + k < n && ps[i + k] == pm[k])
            ++k;
        if (k == m)
            return true;
        // Stepping over the trail unit prevents a match inside a character: with 0x81 as a lead
        // unit, searching 81 41 for 41 finds nothing.
        i += IsLeadUnit(ps[i].unicode()) ? 2 : 1;
    }
    return false;
}

void StrToStrings(const QString &text, TStrings &list)
{
    TStringsUpdate bracket(list);
    list.Clear();
    if (text.isEmpty())
        return;
    const int n = int(text.size());
    // Rows are added in advance by counting LF, which can be too few when a lone CR ends a line.
    // For "a", CR, "b", LF the count is 1, so "a" fills the prepared row and "b" is added. The
    // count never exceeds the real number of lines, so no blank row is left over.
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

int LeadingBlankWidth(const QString &s)
{
    // -1 separates an empty text from one that merely has no indent, which gives 0.
    if (s.isEmpty())
        return -1;
    int width = 0;
    for (int i = 0; i < s.size();) {
        if (s[i] == QLatin1Char(' ')) {
            ++width;
            ++i;
        } else if (isWideBlank(s, i)) {
            width += 2;
            i += 2;
        } else {
            break;
        }
    }
    return width;
}

// Removes more than LeadingBlankWidth counts: for a tab, a space and "a" the width is 0, yet both
// leading units are cut.
QString TrimLeadingBlanks(const QString &s)
{
    int i = 0;
    while (i < s.size()) {
        if (s[i].unicode() <= 0x20)
            ++i;
        else if (isWideBlank(s, i))
            i += 2;
        else
            break;
    }
    return s.mid(i);
}
