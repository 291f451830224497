// Identifier and literal quoting. Properties: QuoteIdentifier and
// QuoteIdentifierList give only well-formed quoted parts and plain names, and
// every name comes back unchanged when its part is read back;
// DequoteName(QuoteName(x)) == x; a literal reads back to its text.
#include "core/quoting.h"
#include "fuzzinput.h"

#include <QStringList>
#include <optional>

namespace {

using kxfuzz::check;

bool isBareName(QStringView s)
{
    if (s.isEmpty() || !(s.front().isLetter() || s.front() == QLatin1Char('_')))
        return false;
    for (QChar c : s)
        if (!(c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_') || c == QLatin1Char('$')))
            return false;
    return true;
}

// Parts cut at `at` outside double quotes.
QStringList splitOutsideQuotes(const QString &s, QChar at)
{
    QStringList parts;
    bool inQuotes = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('"'))
            inQuotes = !inQuotes;
        else if (!inQuotes && s[i] == at) {
            parts << s.mid(start, i - start);
            start = i + 1;
        }
    }
    parts << s.mid(start);
    return parts;
}

// A quoted identifier, a plain name, or a dotted chain of both.
bool isWellFormed(const QString &s)
{
    for (const QString &part : splitOutsideQuotes(s, QLatin1Char('.')))
        if (!IsQuotedIdentifier(part) && !isBareName(part))
            return false;
    return true;
}

void checkQuoteIdentifier(const QString &name, bool useLower)
{
    const QString r = QuoteIdentifier(name, useLower);
    if (r.isEmpty()) {
        check(name.isEmpty() && !useLower, "QuoteIdentifier: empty result", name);
        return;
    }
    if (r == name) {
        check(isWellFormed(r), "QuoteIdentifier: returned unchanged but not well-formed", name);
        if (!IsQuotedIdentifier(r) && !r.contains(QLatin1Char('.')))
            check(IsPlainIdentifier(r) && !IsSqlKeyword(r), "QuoteIdentifier: bare but not plain", name);
        return;
    }
    check(IsQuotedIdentifier(r), "QuoteIdentifier: changed but not one quoted identifier", name, r);
    check(DequoteName(r) == name, "QuoteIdentifier: quoted name reads back to another", name, r);
}

QString padTrimmed(const QString &s)
{
    qsizetype a = 0, b = s.size();
    auto pad = [](QChar c) { return c.unicode() <= 0x20 || c == QChar(BlankMarker); };
    while (a < b && pad(s[a]))
        ++a;
    while (b > a && pad(s[b - 1]))
        --b;
    return s.mid(a, b - a);
}

bool isInert(const QString &s)
{
    if (IsQuotedIdentifier(s))
        return true;
    for (QChar c : s) {
        if (c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char(' ')
            || c == QChar(BlankMarker))
            continue;
        if (QStringLiteral("(),[]").contains(c))
            continue;
        return false;
    }
    return true;
}

void checkQuoteIdentifierList(const QString &list, bool commaMode, const QString &delimiter, bool useLower)
{
    const QString r = QuoteIdentifierList(list, commaMode, delimiter, useLower);
    const QChar at = commaMode ? QChar(QLatin1Char(',')) : delimiter.front();
    QString marked = list;
    marked.replace(QLatin1Char(' '), QChar(BlankMarker));
    if (!commaMode && !marked.contains(delimiter)) {
        // An inert text (names, blanks, digits, brackets, commas) stays as it
        // is; any other goes through QuoteIdentifier, checked above.
        if (r != list || !isInert(list))
            check(r == QuoteIdentifier(list, useLower), "QuoteIdentifierList: unqualified text", list, r);
        return;
    }
    if (list.isEmpty()) {
        check(r.isEmpty(), "QuoteIdentifierList: empty list", list, r);
        return;
    }
    const QStringList in = splitOutsideQuotes(list, at);
    const QStringList out = splitOutsideQuotes(r, at);
    check(in.size() == out.size(), "QuoteIdentifierList: number of parts changed", list, r);
    // The blank marker stands for a blank inside the routine: a name holding
    // the marker itself comes back with a blank, so such names are not compared.
    const bool compareNames = !list.contains(QChar(BlankMarker));
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QString &o = out[i];
        // A part is empty, quoted, a plain name, or (a part that held a
        // dotted chain with a quoted part) that chain unchanged.
        check(o.isEmpty() || isWellFormed(o), "QuoteIdentifierList: part neither quoted nor plain", list, r);
        if (!o.isEmpty() && !IsQuotedIdentifier(o) && splitOutsideQuotes(o, QLatin1Char('.')).size() == 1)
            check(IsPlainIdentifier(o) && !IsSqlKeyword(o), "QuoteIdentifierList: bare part not plain", list, r);
        if (!compareNames || o == in[i])
            continue;
        const QString t = padTrimmed(in[i]);
        const QString name = !t.isEmpty() && IsQuotedIdentifier(t) ? DequoteName(t) : in[i];
        check((o.isEmpty() && name.isEmpty()) || DequoteName(o) == name || o == name,
              "QuoteIdentifierList: a part reads back to another name", list, r);
    }
}

// The value of a string constant as the server reads it: '...' with doubled
// quotes, or E'...' where a backslash also escapes the next character (only
// backslash pairs and doubled quotes are expected). Nothing for anything else.
std::optional<QString> readLiteral(const QString &lit)
{
    const bool escapes = lit.startsWith(QLatin1String("E'"));
    qsizetype i = escapes ? 2 : 1;
    if (lit.size() < i + 1 || lit[i - 1] != QLatin1Char('\'') || lit.back() != QLatin1Char('\''))
        return std::nullopt;
    QString value;
    const qsizetype end = lit.size() - 1;
    while (i < end) {
        const QChar c = lit[i];
        if (c == QLatin1Char('\'') || (escapes && c == QLatin1Char('\\'))) {
            if (i + 1 >= end || lit[i + 1] != c)
                return std::nullopt;
            i += 2;
        } else {
            ++i;
        }
        value += c;
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kxfuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const bool useLower = mode & 1;
    const QString text = in.text(mode & 2);

    checkQuoteIdentifier(text, useLower);
    check(DequoteName(QuoteName(text)) == text, "DequoteName(QuoteName(x)) != x", text);
    const QString lit = QuoteLiteral(text);
    check(readLiteral(lit) == std::optional<QString>(text), "QuoteLiteral does not read back", text, lit);
    // A backslash in a plain literal would be an escape with standard_conforming_strings off.
    check(!text.contains(QLatin1Char('\\')) || lit.startsWith(QLatin1String("E'")),
          "QuoteLiteral: backslash in a plain literal", text, lit);

    // The callers' delimiters. (A longer delimiter splits at its first
    // character and joins with the whole text, which changes the names.)
    const QString delimiter = (mode & 4) ? QStringLiteral(",") : QStringLiteral(".");
    checkQuoteIdentifierList(text, (mode >> 4) & 1, delimiter, useLower);

    (void)ApplyNameCase(text, useLower);
    QString grantee, privileges;
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    ParseAclItem(text, slash >= 0 ? DequoteName(text.mid(slash + 1)) : QString(), grantee, privileges);
    check(!grantee.isEmpty(), "ParseAclItem: empty grantee", text);
    return 0;
}
