#include "objects/indexstatements.h"

#include "core/filehelpers.h"
#include "core/quoting.h"

namespace indexstatements {

// The position after a quoted name or string literal that starts at pos.
// An escape string (E'...') skips the character after each backslash.
qsizetype skipQuoted(const QString &text, qsizetype pos)
{
    const QChar quote = text.at(pos);
    const bool escapes = quote == QLatin1Char('\'') && pos > 0
                         && (text.at(pos - 1) == QLatin1Char('E') || text.at(pos - 1) == QLatin1Char('e'));
    for (qsizetype i = pos + 1; i < text.size(); ++i) {
        if (escapes && text.at(i) == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (text.at(i) == quote) {
            if (i + 1 < text.size() && text.at(i + 1) == quote) {
                ++i;
                continue;
            }
            return i + 1;
        }
    }
    return text.size();
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// The first position at or after from where word stands at parenthesis depth
// 0, outside quotes, preceded by a blank (or the start) and followed by a
// blank; -1 when there is none.
qsizetype findTopWord(const QString &text, const QString &word, qsizetype from)
{
    int depth = 0;
    for (qsizetype i = from; i < text.size();) {
        const QChar c = text.at(i);
        if (isQuote(c)) {
            i = skipQuoted(text, i);
            continue;
        }
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && (i == 0 || text.at(i - 1) == QLatin1Char(' '))
                 && text.mid(i, word.size() + 1) == word + QLatin1Char(' '))
            return i;
        ++i;
    }
    return -1;
}

} // namespace indexstatements

using namespace indexstatements;

bool ParseIndexDefinition(const QString &definition, TkxIndexDefinition &parts)
{
    parts = TkxIndexDefinition();
    const QString text = definition.trimmed();
    const qsizetype using_ = findTopWord(text, QStringLiteral("USING"), 0);
    if (using_ < 0)
        return false;
    qsizetype pos = using_ + 6;
    const qsizetype methodStart = pos;
    if (pos < text.size() && text.at(pos) == QLatin1Char('"'))
        pos = skipQuoted(text, pos);
    else
        while (pos < text.size() && text.at(pos) != QLatin1Char(' ') && text.at(pos) != QLatin1Char('('))
            ++pos;
    parts.Method = text.mid(methodStart, pos - methodStart);
    while (pos < text.size() && text.at(pos) == QLatin1Char(' '))
        ++pos;
    if (parts.Method.isEmpty() || pos >= text.size() || text.at(pos) != QLatin1Char('('))
        return false;

    // The key list: items split at commas of depth 1, up to its closing parenthesis.
    int depth = 1;
    qsizetype itemStart = ++pos;
    qsizetype close = -1;
    while (pos < text.size() && close < 0) {
        const QChar c = text.at(pos);
        if (isQuote(c)) {
            pos = skipQuoted(text, pos);
            continue;
        }
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            if (--depth == 0)
                close = pos;
        } else if (c == QLatin1Char(',') && depth == 1) {
            parts.Keys.append(text.mid(itemStart, pos - itemStart).trimmed());
            itemStart = pos + 1;
        }
        ++pos;
    }
    if (close < 0)
        return false;
    parts.Keys.append(text.mid(itemStart, close - itemStart).trimmed());

    const QString tail = text.mid(close + 1).trimmed();
    const qsizetype where = findTopWord(tail, QStringLiteral("WHERE"), 0);
    if (where < 0) {
        parts.Extras = tail;
    } else {
        parts.Extras = tail.left(where).trimmed();
        parts.Predicate = tail.mid(where).trimmed();
    }
    return true;
}

QString KeyDecoration(const QString &item, const QString &printedColumn)
{
    if (printedColumn.isEmpty() || !item.startsWith(printedColumn))
        return QString();
    const QString rest = item.mid(printedColumn.size());
    if (!rest.isEmpty() && rest.at(0) != QLatin1Char(' '))
        return QString(); // a longer name that only begins like the column
    return rest;
}

QString IndexExpressionList(const QStringList &lines)
{
    QString list;
    for (const QString &line : lines) {
        const QString piece = TrimBlanks(line);
        if (piece.isEmpty())
            continue;
        if (!list.isEmpty() && !list.endsWith(QLatin1Char(',')))
            list += QStringLiteral(", ");
        list += piece;
    }
    return list;
}

QString IndexMethod(const QString &checked, const QString &stored)
{
    if (!checked.isEmpty())
        return checked;
    if (!stored.isEmpty())
        return stored;
    return QStringLiteral("btree");
}

QStringList IndexCreateStatement(const TkxIndexStatement &s)
{
    QStringList lines;
    lines << QStringLiteral("CREATE ") + (s.Unique ? QStringLiteral("UNIQUE ") : QString()) + QStringLiteral("INDEX ")
                 + QuoteRawName(s.Name);
    lines << QStringLiteral("ON ") + s.TablePrefix + QuoteRawName(s.Table);
    // A method name is bare when plain, as the server prints it.
    lines << QStringLiteral("USING ") + QuoteRawName(s.Method, false);
    lines << QLatin1Char('(') + s.KeyItems.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (!s.Extras.trimmed().isEmpty())
        lines << s.Extras.trimmed();
    lines << s.StorageLines;
    if (!s.Predicate.trimmed().isEmpty())
        lines << s.Predicate.trimmed();
    lines << QStringLiteral(";");
    return lines;
}

QStringList IndexAlterTablespace(const QString &schemaPrefix, const QString &name, const QString &tablespace)
{
    return {QStringLiteral("ALTER INDEX ") + schemaPrefix + QuoteRawName(name) + QStringLiteral(" SET TABLESPACE ")
                + QuoteRawName(tablespace),
            QStringLiteral(";")};
}

QStringList IndexDropStatement(const QString &schema, const QString &name)
{
    return {IndexDeleteStatement(schema, name), QStringLiteral(";")};
}

QString IndexDeleteStatement(const QString &schema, const QString &name)
{
    return QStringLiteral("DROP INDEX ") + QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(name);
}
