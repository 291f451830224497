/*
 * Converts text between half-width and full-width forms and measures its width in half-width
 * cells. The two conversions share one set of lookup tables, built on first use and constant
 * afterwards. Widening looks one unit ahead, because a half-width letter and its mark become a
 * single letter; narrowing goes unit by unit, and one unit may give two. Units that the tables do
 * not hold pass through unchanged.
 */
#include "core/widthconversion.h"

#include <QHash>

namespace widthconversion {

struct Tables
{
    QHash<char16_t, char16_t> toFull;    // half-width unit to its full-width form
    QHash<char16_t, QString> toHalf;     // full-width unit to one or two half-width units
    QHash<quint32, char16_t> composed;   // (full-width letter << 16 | half-width mark) to voiced letter
};

constexpr char16_t voicedMark = 0xFF9E;
constexpr char16_t semiVoicedMark = 0xFF9F;

// Both directions come from these lists, written once.
const Tables &tables()
{
    // A static local is initialised once, on the first call, and the language makes that step safe
    // for several threads. The order of the steps inside matters, as later inserts build on or
    // replace earlier ones.
    static const Tables t = [] {
        Tables t;
        // The first full-width form given for a half-width unit stays, while in toHalf a later
        // pair replaces an earlier one.
        auto pair = [&t](char16_t half, char16_t full, bool bothWays = true) {
            if (!t.toFull.contains(half))
                t.toFull.insert(half, full);
            if (bothWays)
                t.toHalf.insert(full, QString(QChar(half)));
        };
        pair(0x0020, 0x3000);
        for (char16_t c = 0x21; c <= 0x7E; ++c)
            pair(c, char16_t(c - 0x21 + 0xFF01));
        // The Japanese locale widens the apostrophe and the double quote to
        // the closing quotation marks; the full-width forms narrow too.
        t.toFull.insert(0x0027, 0x2019);
        // Insert replaces the U+FF02 that the loop stored for the double quote, so these lines
        // must follow the loop. The entry from U+FF02 back to the quote is kept.
        t.toFull.insert(0x0022, 0x201D);
        t.toHalf.insert(0x2019, QStringLiteral("'"));
        t.toHalf.insert(0x201D, QStringLiteral("\""));
        // Signs with a full-width and a half-width form.
        const char16_t signs[][2] = {
            {0x00A2, 0xFFE0}, {0x00A3, 0xFFE1}, {0x00AC, 0xFFE2}, {0x00AF, 0xFFE3},
            {0x00A6, 0xFFE4}, {0x00A5, 0xFFE5}, {0x20A9, 0xFFE6},
        };
        for (const auto &s : signs)
            pair(s[0], s[1]);
        const char16_t narrow[][2] = {
            {0xFFE8, 0x2502}, {0xFFE9, 0x2190}, {0xFFEA, 0x2191}, {0xFFEB, 0x2192},
            {0xFFEC, 0x2193}, {0xFFED, 0x25A0}, {0xFFEE, 0x25CB},
        };
        for (const auto &s : narrow)
            pair(s[0], s[1]);
        // Half-width katakana U+FF61 to U+FF9F and their full-width forms.
        const char16_t kana[] = {
            0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
            0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
            0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
            0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
            0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
            0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
        };
        // The position in the list gives the half-width unit, so a missing or extra entry would
        // shift those after it. For example, entry 21 is U+30AB and belongs to U+FF61 + 21 =
        // U+FF76.
        static_assert(sizeof kana / sizeof kana[0] == 0xFF9F - 0xFF61 + 1);
        for (char16_t i = 0; i < sizeof kana / sizeof kana[0]; ++i)
            pair(char16_t(0xFF61 + i), kana[i]);
        // Voiced and semi-voiced letters: one full-width letter, two
        // half-width units.
        auto voiced = [&t](char16_t base, char16_t mark, char16_t letter) {
            // Reads the base letter's half-width form, so the kana pairs must already be in the
            // table. For U+30AB with the voiced mark, toHalf gets U+30AC as U+FF76 U+FF9E, and
            // composed gets the key 0x30ABFF9E.
            const QString half = t.toHalf.value(base) + QChar(mark);
            t.toHalf.insert(letter, half);
            t.composed.insert((quint32(base) << 16) | mark, letter);
        };
        // For these letters the voiced form is the next code point, as U+30AB and U+30AC.
        for (char16_t base : {0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB,
                              0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8})
            voiced(base, voicedMark, char16_t(base + 1));
        // This row has both forms after the base: U+30CF, voiced U+30D0, semi-voiced U+30D1.
        for (char16_t base : {0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB}) {
            voiced(base, voicedMark, char16_t(base + 1));
            voiced(base, semiVoicedMark, char16_t(base + 2));
        }
        voiced(0x30A6, voicedMark, 0x30F4); // ヴ
        voiced(0x30EF, voicedMark, 0x30F7); // ヷ
        voiced(0x30F2, voicedMark, 0x30FA); // ヺ
        return t;
    }();
    return t;
}

} // namespace widthconversion

QString ToFullWidth(const QString &text)
{
    const widthconversion::Tables &t = widthconversion::tables();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const auto it = t.toFull.constFind(c);
        if (it == t.toFull.constEnd()) {
            out += QChar(c);
            continue;
        }
        if (i + 1 < text.size()) {
            const char16_t next = text[i + 1].unicode();
            if (next == widthconversion::voicedMark || next == widthconversion::semiVoicedMark) {
                // The key uses the widened letter, not the half-width one in the text. A pair
                // without an entry is not joined: the letter is widened alone and the mark becomes
                // U+309B or U+309C on the next turn.
                const auto v = t.composed.constFind((quint32(*it) << 16) | next);
                if (v != t.composed.constEnd()) {
                    out += QChar(*v);
                    // Skips the mark, which is now part of the letter.
                    ++i;
                    continue;
                }
            }
        }
        out += QChar(*it);
    }
    return out;
}

QString ToHalfWidth(const QString &text)
{
    const widthconversion::Tables &t = widthconversion::tables();
    QString out;
    // Only a first size; voiced letters make the result longer than the text.
    out.reserve(text.size());
    for (QChar c : text) {
        const auto it = t.toHalf.constFind(c.unicode());
        if (it == t.toHalf.constEnd())
            out += c;
        else
            out += *it;
    }
    return out;
}

int GetHalfWidthCount(const QString &text)
{
    int count = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // "A", U+FF76 and U+30AB count 1 + 1 + 2 = 4. A half-width letter with its mark counts 2,
        // the same as the joined letter, and a surrogate pair counts 4.
        count += ((u >= 0x20 && u <= 0x7E) || (u >= 0xFF61 && u <= 0xFF9F)) ? 1 : 2;
    }
    return count;
}
