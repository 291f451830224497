#include "core/quoting.h"
#include "core/kxoption.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace quoting {

// Keywords that PostgreSQL does not accept bare in every place a name can
// stand (reserved, type or function name, and column name keywords).
const QSet<QString> &keywords()
{
    static const QSet<QString> words = [] {
        const char *list[] = {
            "all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric",
            "authorization", "between", "bigint", "binary", "bit", "boolean", "both", "case",
            "cast", "char", "character", "check", "coalesce", "collate", "collation", "column",
            "concurrently", "constraint", "create", "cross", "current_catalog", "current_date",
            "current_role", "current_schema", "current_time", "current_timestamp", "current_user",
            "dec", "decimal", "default", "deferrable", "desc", "distinct", "do", "else", "end",
            "except", "exists", "extract", "false", "fetch", "float", "for", "foreign", "freeze",
            "from", "full", "grant", "greatest", "group", "grouping", "having", "ilike", "in",
            "initially", "inner", "inout", "int", "integer", "intersect", "interval", "into", "is",
            "isnull", "join", "lateral", "leading", "least", "left", "like", "limit", "localtime",
            "localtimestamp", "national", "natural", "nchar", "none", "normalize", "not",
            "notnull", "null", "nullif", "numeric", "offset", "on", "only", "or", "order", "out",
            "outer", "overlaps", "overlay", "placing", "position", "precision", "primary", "real",
            "references", "returning", "right", "row", "select", "session_user", "setof",
            "similar", "smallint", "some", "substring", "symmetric", "table", "tablesample",
            "then", "time", "timestamp", "to", "trailing", "treat", "trim", "true", "union",
            "unique", "user", "using", "values", "varchar", "variadic", "verbose", "when", "where",
            "window", "with", "xmlattributes", "xmlconcat", "xmlelement", "xmlexists",
            "xmlforest", "xmlnamespaces", "xmlparse", "xmlpi", "xmlroot", "xmlserialize",
            "xmltable"};
        QSet<QString> s;
        for (const char *w : list)
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

bool isNameStart(QChar c, bool anyCase)
{
    if (c == QLatin1Char('_'))
        return true;
    if (c.unicode() < 0x80)
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
               || (anyCase && c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    return c.isLetter() && (anyCase || (!c.isUpper() && !c.isTitleCase()));
}

bool isNamePart(QChar c, bool anyCase)
{
    if (isNameStart(c, anyCase))
        return true;
    if (c.unicode() < 0x80)
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('$');
    return (c.isLetterOrNumber() || c.isMark()) && (anyCase || (!c.isUpper() && !c.isTitleCase()));
}

bool isIdentifier(QStringView s, bool anyCase)
{
    if (s.isEmpty() || !isNameStart(s.front(), anyCase))
        return false;
    for (QChar c : s)
        if (!isNamePart(c, anyCase))
            return false;
    return true;
}

// Length of the well-formed quoted identifier at the start of s, or -1.
qsizetype quotedLength(QStringView s)
{
    if (s.isEmpty() || s.front() != QLatin1Char('"'))
        return -1;
    for (qsizetype i = 1; i < s.size(); ++i) {
        if (s[i] != QLatin1Char('"'))
            continue;
        if (i + 1 < s.size() && s[i + 1] == QLatin1Char('"')) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return -1;
}

// A dotted chain of names and quoted identifiers with at least one quoted
// part, such as ‹public."Order"›.
bool isQuotedChain(QStringView s)
{
    bool anyQuoted = false;
    qsizetype i = 0;
    while (true) {
        const QStringView rest = s.mid(i);
        qsizetype len = quotedLength(rest);
        if (len > 0) {
            anyQuoted = true;
        } else {
            len = 0;
            while (len < rest.size() && rest[len] != QLatin1Char('.'))
                ++len;
            if (!isIdentifier(rest.left(len), true))
                return false;
        }
        i += len;
        if (i == s.size())
            return anyQuoted;
        if (s[i] != QLatin1Char('.'))
            return false;
        ++i;
    }
}

// The quoting decision for a name that is known not to be written quoted.
QString quoteBare(const QString &name, bool useLowerName)
{
    if (name.isEmpty())
        return useLowerName ? QStringLiteral("\"\"") : name;
    if (useLowerName || !IsPlainIdentifier(name) || IsSqlKeyword(name))
        return QuoteName(name);
    return name;
}

struct ListPart
{
    QString text;
    bool quoted = false;
};

// Splits at the delimiter outside double quotes. Blanks, tabs and every other
// character belong to the part they stand in, so a name is never cut in two;
// a part that is one quoted identifier (blanks around it aside) is read back
// to its plain name.
QList<ListPart> splitList(const QString &text, QChar delimiter)
{
    QList<ListPart> parts;
    if (text.isEmpty())
        return parts;
    auto isPadding = [](QChar c) { return c.unicode() <= 0x20 || c == QChar(BlankMarker); };
    auto readPart = [&](QStringView raw) {
        QStringView t = raw;
        while (!t.isEmpty() && isPadding(t.front()))
            t = t.mid(1);
        while (!t.isEmpty() && isPadding(t.back()))
            t.chop(1);
        if (!t.isEmpty() && quotedLength(t) == t.size())
            return ListPart{DequoteName(t.toString()), true};
        return ListPart{raw.toString(), false};
    };
    bool inQuotes = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('"')) {
            inQuotes = !inQuotes;
        } else if (!inQuotes && text[i] == delimiter) {
            parts.append(readPart(QStringView(text).mid(start, i - start)));
            start = i + 1;
        }
    }
    parts.append(readPart(QStringView(text).mid(start)));
    return parts;
}

// A text that cannot end a name early or start another token: names, blanks,
// digits and the brackets and commas of type texts, or one quoted identifier.
bool isInert(const QString &text)
{
    if (quotedLength(text) == text.size())
        return true;
    for (QChar c : text) {
        if (isNamePart(c, true) || c == QLatin1Char(' ') || c == QChar(BlankMarker))
            continue;
        switch (c.unicode()) {
        case '(': case ')': case ',': case '[': case ']':
            continue;
        default:
            return false;
        }
    }
    return true;
}

// The position of the last `c` outside double quotes; -1 when none.
qsizetype lastUnquoted(const QString &text, QChar c)
{
    qsizetype found = -1;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('"'))
            inQuotes = !inQuotes;
        else if (!inQuotes && text[i] == c)
            found = i;
    }
    return found;
}

} // namespace quoting

bool IsPlainIdentifier(const QString &name)
{
    return quoting::isIdentifier(name, false);
}

bool IsSqlKeyword(const QString &name)
{
    return quoting::keywords().contains(name.toLower());
}

bool IsQuotedIdentifier(const QString &name)
{
    return quoting::quotedLength(name) == name.size() && !name.isEmpty();
}

QString QuoteName(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

bool TextNamesIdentifier(const QString &text, const QString &name)
{
    if (name.isEmpty())
        return false;
    if (text.contains(QuoteName(name)))
        return true;
    if (!IsPlainIdentifier(name))
        return false;
    const QRegularExpression bare(QStringLiteral("(?<![\\w$\"])") + QRegularExpression::escape(name)
                                      + QStringLiteral("(?![\\w$\"])"),
                                  QRegularExpression::CaseInsensitiveOption
                                      | QRegularExpression::UseUnicodePropertiesOption);
    return bare.match(text).hasMatch();
}

QString QuoteRawName(const QString &name, bool useLowerName)
{
    return quoting::quoteBare(name, useLowerName);
}

QString QuoteRawName(const QString &name)
{
    return QuoteRawName(name, AppOption.UseLowerName);
}

QString QuoteTypedName(const QString &text)
{
    QStringList parts;
    QString part;
    bool inQuotes = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes; // a doubled quote toggles twice
        if (c == QLatin1Char('.') && !inQuotes) {
            parts.append(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.append(part);
    QStringList quoted;
    for (const QString &raw : std::as_const(parts)) {
        const QString p = raw.trimmed();
        if (p.isEmpty())
            return QString();
        quoted.append(IsQuotedIdentifier(p) ? p : QuoteRawName(p));
    }
    return quoted.join(QLatin1Char('.'));
}

QString QuoteIdentifier(const QString &name, bool useLowerName)
{
    if (IsQuotedIdentifier(name) || quoting::isQuotedChain(name))
        return name;
    return quoting::quoteBare(name, useLowerName);
}

QString QuoteIdentifierList(const QString &list, bool commaMode, const QString &delimiter, bool useLowerName)
{
    QString text = list;
    text.replace(QLatin1Char(' '), QChar(BlankMarker));
    QString joiner;
    QChar splitAt;
    if (commaMode) {
        splitAt = QLatin1Char(',');
        joiner = QStringLiteral(",");
    } else {
        if (delimiter.isEmpty() || !text.contains(delimiter)) {
            // An unqualified name (a type such as ‹character varying›) stays as
            // it is, unless it could end the name early and start a statement.
            if (quoting::isInert(text))
                return list;
            return QuoteIdentifier(list, useLowerName);
        }
        splitAt = delimiter.front();
        joiner = delimiter;
    }
    QStringList out;
    for (const quoting::ListPart &part : quoting::splitList(text, splitAt)) {
        // A part read out of quotes is a plain name now: quote it by the rule,
        // never take it for an already quoted one.
        out.append(part.quoted ? quoting::quoteBare(part.text, useLowerName)
                               : QuoteIdentifier(part.text, useLowerName));
    }
    QString result = out.join(joiner);
    result.replace(QChar(BlankMarker), QLatin1Char(' '));
    return result;
}

QString DequoteName(const QString &name)
{
    if (!name.startsWith(QLatin1Char('"')))
        return name;
    QString out;
    for (qsizetype i = 1; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c == QLatin1Char('"')) {
            if (i + 1 < name.size() && name[i + 1] == QLatin1Char('"')) {
                out += c;
                ++i;
                continue;
            }
            break;
        }
        out += c;
    }
    return out;
}

QString QuoteLiteral(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    // A backslash means an escape in a plain literal while the session's
    // standard_conforming_strings is off; an escape string reads the same
    // under either setting.
    if (s.contains(QLatin1Char('\\'))) {
        s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        return QLatin1String("E'") + s + QLatin1Char('\'');
    }
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

QString StripDoubleQuotes(const QString &text)
{
    if (text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.size() <= 2 ? QString() : text.mid(1, text.size() - 2);
    return text;
}

QString ApplyNameCase(const QString &name, bool useLowerName)
{
    return useLowerName ? name : name.toLower();
}

void ParseAclItem(const QString &aclItem, const QString &grantor, QString &grantee, QString &privileges)
{
    Q_UNUSED(grantor); // the grantor is cut where it starts, whatever its quoted form
    grantee.clear();
    privileges.clear();
    const qsizetype slash = quoting::lastUnquoted(aclItem, QLatin1Char('/'));
    const QString rest = slash >= 0 ? aclItem.left(slash) : aclItem;
    const qsizetype equals = quoting::lastUnquoted(rest, QLatin1Char('='));
    if (equals >= 0) {
        grantee = DequoteName(rest.left(equals));
        privileges = rest.mid(equals + 1);
    } else {
        privileges = rest;
    }
    if (grantee.isEmpty())
        grantee = QStringLiteral("public");
}

QString QuoteIdentifier(const QString &name)
{
    return QuoteIdentifier(name, AppOption.UseLowerName);
}

QString QuoteIdentifierList(const QString &list, bool commaMode, const QString &delimiter)
{
    return QuoteIdentifierList(list, commaMode, delimiter, AppOption.UseLowerName);
}
