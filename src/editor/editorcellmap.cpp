/*
 * Translates a row of UTF-16 text into display cells and converts between cell and character
 * positions. CellMap writes one code per cell, and the position functions and
 * TEditorAttributeArray read such a map. They all rely on one rule: each code other than '3' and
 * '5' stands for one UTF-16 unit of the source. ExpandTab works without a map and counts widths
 * through IsNarrowChar.
 */
#include "editorcellmap.h"

#include "multibyteutils.h"

TCharSet DefaultDelimiterSet()
{
    TCharSet set;
    auto add = [&](int lo, int hi) { for (int u = lo; u <= hi; ++u) set.set(size_t(u)); };
    // Both ends of a range belong to it. The gaps up to 0x7A are the digits, the letters and the
    // underscore (0x5F).
    add(0x00, 0x2F);
    add(0x3A, 0x40);
    add(0x5B, 0x5E);
    add(0x60, 0x60);
    add(0x7B, 0x80);
    add(0xA0, 0xA5);
    add(0xFD, 0xFF);
    return set;
}

namespace {

bool isWideCodePoint(quint32 cp, bool ambiguousWide)
{
    const quint8 c = EastAsianWidthClass(cp);
    return c == eawFullwidth || c == eawWide || (c == eawAmbiguous && ambiguousWide);
}

// Cells from width to the next tab stop, at least 1: with tabs of 8, width 10 gives 6 and width 16
// gives 8. With word wrap the tab also ends at the wrap edge: for WrapByte 20, width 18 gives 2
// instead of 6. Neither count may be 0, as both are divisors.
int tabCells(int width, const TCellMapOptions &o)
{
    int n = o.TabSpaceCount - width % o.TabSpaceCount;
    if (o.WordWrap)
        n = std::min(n, o.WrapByte - width % o.WrapByte);
    return n;
}

}  // namespace

// With tabs of 8 and the default delimiters, "a", a tab and "b" give "123333331". The limit is
// tested before each character, so the last one may run a few cells past it.
QString CellMap(const QString &s, const TCellMapOptions &o)
{
    const int limit = o.WordWrap ? o.WrapByte + 3 : 10001;
    QString map;
    map.reserve(std::min<qsizetype>(s.size() * 2, limit + 8));
    const int n = int(s.size());
    for (int i = 0; i < n && map.size() < limit; ++i) {
        const ushort u = s[i].unicode();
        if (u == '\t') {
            const int cells = tabCells(int(map.size()), o);
            // The first cell of a tab gets a character code and only the rest are fill, so the tab
            // counts as one character.
            map += QLatin1Char(o.Delimiters.test(9) ? '2' : '1');
            for (int k = 1; k < cells; ++k)
                map += QLatin1Char('3');
            continue;
        }
        // A pair is two units in the source, so it gets two codes that start a character: "12", or
        // "4545" when wide. This keeps positions in step with the text. D83D DE00 gives 0xF400 +
        // 0x200 + 0x10000 = 0x1F600. A lone surrogate is handled below as a single unit.
        if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(s[i + 1].unicode())) {
            const quint32 cp = ((u - 0xD800u) << 10) + (s[i + 1].unicode() - 0xDC00u) + 0x10000u;
            map += isWideCodePoint(cp, o.AmbiguousWide) ? QLatin1String("4545") : QLatin1String("12");
            ++i;
            continue;
        }
        if (u >= 0x80 && isWideCodePoint(u, o.AmbiguousWide))
            map += QLatin1String("45");
        else
            map += QLatin1Char(u <= 0xFF && o.Delimiters.test(u) ? '2' : '1');
    }
    return map;
}

int ExpandTabLength(const QString &s, const TCellMapOptions &o)
{
    // Plain ASCII without tabs is one cell per unit.
    const int n = int(s.size());
    const int limit = o.WordWrap ? o.WrapByte + 3 : 10001;
    const QChar *p = s.constData();
    bool plain = true;
    // Units past the limit cannot change the result, so the scan stops there.
    for (int i = 0; i < n && i < limit; ++i) {
        const ushort u = p[i].unicode();
        if (u >= 0x80 || u == '\t') {
            plain = false;
            break;
        }
    }
    if (plain)
        return std::min(n, limit);
    return int(CellMap(s, o).size());
}

bool IsNarrowChar(QChar c)
{
    const ushort u = c.unicode();
    // ESC counts as narrow because it is the fill character ExpandTab writes.
    if (u == '\t' || u == '\n' || u == '\r' || u == 0x1B)
        return true;
    if (u >= 0x20 && u <= 0x7E)
        return true;  // letters, digits, the blank and the 32 ASCII signs
    if (u >= 0xFF71 && u <= 0xFF9F)
        return true;  // half-width katakana and sound marks
    switch (u) {
    case 0xFF61: case 0xFF62: case 0xFF63: case 0xFF64: case 0xFF65: case 0xFF66:
    case 0xFF67: case 0xFF68: case 0xFF69: case 0xFF6A: case 0xFF6B: case 0xFF6C:
    case 0xFF6D: case 0xFF6E: case 0xFF6F: case 0xFF70:
        return true;
    default:
        return false;
    }
}

// The result has no length limit, unlike the cell map.
QString ExpandTab(const QString &s, const TCellMapOptions &o)
{
    if (!s.contains(QLatin1Char('\t')))
        return s;
    QString out;
    out.reserve(s.size() + 16);
    int width = 0;
    for (QChar c : s) {
        if (c == QLatin1Char('\t')) {
            const int cells = tabCells(width, o);
            out += QString(cells, QChar(0x1B));
            width += cells;
        } else {
            out += c;
            // Each half of a surrogate pair counts one cell, so a pair counts two.
            width += IsNarrowChar(c) || c.isSurrogate() ? 1 : 2;
        }
    }
    return out;
}

int NoCharCells(const QString &map, int n)
{
    int count = 0;
    // An n past the end of the map counts the whole map.
    const int last = std::min(n, int(map.size()));
    for (int i = 0; i < last; ++i) {
        const QChar c = map[i];
        if (c == QLatin1Char('3') || c == QLatin1Char('5'))
            ++count;
    }
    return count;
}

// In "123333331" cell 4 is tab fill: n moves on to 9, and 9 less 6 fill cells gives character 3.
int CharPosAtOrAfter(const QString &map, int n)
{
    if (CellAt(map, n) == QLatin1Char('5'))
        ++n;
    else
        while (CellAt(map, n) == QLatin1Char('3'))
            ++n;
    return n - NoCharCells(map, n);
}

// In the same map cell 4 leads back to cell 2, where the tab begins, so the result is 2.
int CharPosAtOrBefore(const QString &map, int n)
{
    if (CellAt(map, n) == QLatin1Char('4'))
        ++n;
    else
        while (n > 1 && CellAt(map, n) == QLatin1Char('3'))
            --n;
    return n - NoCharCells(map, n);
}

void TEditorAttributeArray::NewData(const QString &source, const QString &attributes)
{
    m_source = source;
    // The added '0' marks the end: Next stops there, and even an empty map has a first code to
    // read. Size() leaves it out.
    m_attributes = attributes + QLatin1Char('0');
    m_position = 1;
    m_attribute = m_attributes[0];
    m_sourcePos = 1;
}

void TEditorAttributeArray::Next()
{
    if (m_attribute == QLatin1Char('0'))
        return;
    ++m_position;
    m_attribute = codeAt(m_position);
    // Only a cell that starts a character moves the source position. On the end mark it stands one
    // past the last character mapped.
    if (m_attribute != QLatin1Char('3') && m_attribute != QLatin1Char('5'))
        ++m_sourcePos;
}

void TEditorAttributeArray::Prior()
{
    if (m_position < 2)
        return;
    const QChar left = m_attribute;
    --m_position;
    m_attribute = codeAt(m_position);
    // Leaving a fill cell or a second half stays on the same character.
    if (left != QLatin1Char('5') && left != QLatin1Char('3'))
        --m_sourcePos;
}

// Goes cell by cell, since only Next and Prior keep the source position right. A target outside
// the map ends at the first cell or on the end mark.
void TEditorAttributeArray::SetPosition(int v)
{
    while (m_position < v && m_attribute != QLatin1Char('0'))
        Next();
    while (m_position > v && m_position > 1)
        Prior();
}

// Gives one UTF-16 unit, thus half of a surrogate pair; on a fill cell it is the tab itself.
QString TEditorAttributeArray::PositionString() const
{
    if (m_attribute == QLatin1Char('0') || m_sourcePos < 1 || m_sourcePos > m_source.size())
        return QString();
    return QString(m_source[m_sourcePos - 1]);
}

QString TEditorAttributeArray::NextPositionString()
{
    const int pos = m_position;
    Next();
    const QString s = PositionString();
    // At the end Next does not move, and an unconditional Prior would then shift the cursor back.
    if (m_position != pos)
        Prior();
    return s;
}
