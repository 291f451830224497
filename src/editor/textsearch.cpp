/*
 * Finds a pattern by trying candidate start positions one at a time, upwards or downwards as
 * sfrDown says. FindInBuffer folds the pattern once unless case matters, then has each candidate
 * measured against the buffer; whole-word searches first test the character before it. The
 * caller's position and length are written only on a hit, so they can be passed back in to
 * continue.
 */
#include "textsearch.h"

bool IsSearchDelimiter(QChar c)
{
    const ushort u = c.unicode();
    // The underscore (95) ends a word; digits, '?' (63) and everything above 96 count as word
    // characters.
    return u <= 47 || (u >= 58 && u <= 62) || u == 64 || (u >= 91 && u <= 96);
}

QChar SearchFold(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 'a' && u <= 'z')
        return QChar(u - 0x20);
    if (u >= 0xFF41 && u <= 0xFF5A)  // full-width a-z
        return QChar(u - 0x20);
    if (u >= 0x03B1 && u <= 0x03C9 && u != 0x03C2)  // Greek small letters (final sigma is not in the list)
        return QChar(u - 0x20);
    if (u >= 0x0430 && u <= 0x044F)  // Cyrillic а-я
        return QChar(u - 0x20);
    // Its capital lies 0x50 below, not 0x20, so the Cyrillic range above cannot cover it.
    if (u == 0x0451)  // ё
        return QChar(0x0401);
    return c;
}

namespace {

bool wordStart(const QString &b, int i)
{
    return !IsSearchDelimiter(b[i]) && (i == 0 || IsSearchDelimiter(b[i - 1]));
}

// The characters of the buffer the pattern covers from I, or -1.
int matchAt(const QString &b, int i, const QString &pattern, TSearchOptions options)
{
    const bool exact = options & sfrMatchCase;
    const int n = int(b.size());
    int k = 0, j = i;
    while (k < pattern.size()) {
        if (j >= n)
            return -1;
        const QChar c = b[j];
        // Only the buffer side is folded here; the pattern must arrive already folded.
        const bool same = exact ? c == pattern[k] : SearchFold(c) == pattern[k];
        if (same) {
            ++k;
            ++j;
            continue;
        }
        const ushort u = c.unicode();
        // Skipping needs k > 0, so a match never begins with a skipped character. Skipped ones
        // count in the length: "ab" in "a\r\nb" with sfrIncludeCRLF gives 4.
        if (k > 0
            && (((options & sfrIncludeCRLF) && (u == '\r' || u == '\n'))
                || ((options & sfrIncludeSpace) && (u == ' ' || u == '\t')))) {
            ++j;
            continue;
        }
        return -1;
    }
    if ((options & sfrWholeWord) && j < n && !IsSearchDelimiter(b[j]))
        return -1;
    return j - i;
}

}  // namespace

bool FindInBuffer(const QString &buffer, int &start, int &length, const QString &pattern, TSearchOptions options)
{
    const int n = int(buffer.size());
    if (pattern.isEmpty() || buffer.isEmpty() || start < 0 || start > n || length < 0)
        return false;
    QString p = pattern;
    if (!(options & sfrMatchCase))
        for (QChar &c : p)
            c = SearchFold(c);
    const int m = int(p.size());
    const bool whole = options & sfrWholeWord;
    if (options & sfrDown) {
        for (int i = start + length; i <= n - m; ++i) {
            if (whole && !wordStart(buffer, i))
                continue;
            const int len = matchAt(buffer, i, p, options);
            if (len >= 0) {
                start = i;
                length = len;
                return true;
            }
        }
        return false;
    }
    // A match covers at least m characters, so none starting after start - m could fit.
    for (int i = std::min(start - m, n - m); i >= 0; --i) {
        if (whole && !wordStart(buffer, i))
            continue;
        const int len = matchAt(buffer, i, p, options);
        // Backwards, a match must end at or before the start.
        if (len >= 0 && i + len <= start) {
            start = i;
            length = len;
            return true;
        }
    }
    return false;
}
