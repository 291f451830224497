/*
 * Rewrites a SELECT's text for sorting, limiting and summarising, counts its items and escapes
 * column titles. The functions share no state: each takes text and returns a new value. The sort
 * and limit rewrites strip the terminator, then end the text with a line break, so that the added
 * clause stays clear of a trailing "--" comment. A statement that needs both is sorted first,
 * because ORDER BY cannot follow LIMIT.
 */
#include "frames/datastatement.h"

#include "core/quoting.h"
#include "platform/rtl/kxexception.h"
#include "platform/sql/kxsqllexer.h"

#include <QRegularExpression>

// Walks the tokens backwards; the first that is neither blank nor comment decides. "SELECT 1; --
// x" becomes "SELECT 1 -- x", and of ";;" only the last one goes.
QString RemoveStatementTerminator(const QString &sql)
{
    const QList<TkxSQLToken> tokens = KxSQLTokens(sql);
    for (qsizetype i = tokens.size() - 1; i >= 0; --i) {
        const TkxSQLToken &t = tokens.at(i);
        if (t.kind == TkxSQLTokenKind::Blank || t.isComment())
            continue;
        if (t.kind == TkxSQLTokenKind::Symbol && t.length == 1 && sql.at(t.start) == QLatin1Char(';')) {
            QString s = sql;
            s.remove(t.start, 1);
            return s;
        }
        break;
    }
    return sql;
}

bool HasOrderBy(const QString &sql)
{
    static const QRegularExpression re(QStringLiteral("ORDER\\s+BY"), QRegularExpression::CaseInsensitiveOption);
    return sql.contains(re);
}

QString StatementLines(const QString &sql)
{
    if (sql.isEmpty())
        return QString();
    QString s = sql;
    // CR LF is folded before the lone CR; the other way round, each CR LF would count as two
    // breaks.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = s.split(QLatin1Char('\n'));
    // Drops the one empty piece that a final break leaves, so "a" and "a\n" both give "a" and one
    // CR LF.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
}

QString SortedStatement(const QString &sql, const QString &sortKey, bool desc)
{
    if (sortKey.isEmpty() || HasOrderBy(sql))
        return sql;
    return StatementLines(RemoveStatementTerminator(sql)) + QLatin1String(" ORDER BY ") + sortKey
           + (desc ? QLatin1String(" DESC") : QLatin1String(""));
}

QString LimitedStatement(const QString &sql, const QString &limitText)
{
    if (limitText.isEmpty())
        return sql;
    bool ok = false;
    const qint64 n = limitText.trimmed().toLongLong(&ok);
    // Blanks alone are not an empty text: they get here, fail to parse and raise. So does a
    // negative number.
    if (!ok || n < 0)
        throw Exception(QStringLiteral("'%1' は件数として不正です。").arg(limitText));
    // The parsed number is written, not the typed text: " 007 " gives "LIMIT 7".
    return StatementLines(RemoveStatementTerminator(sql)) + QLatin1String("LIMIT ") + QString::number(n);
}

QString SummaryStatement(const QString &function, const QString &columnName, const QString &sql)
{
    // Trimmed again afterwards, since removing the ";" of "SELECT 1 ;" leaves a blank at the end.
    return QLatin1String("SELECT ") + function + QLatin1Char('(') + QuoteRawName(columnName) + QLatin1String(") FROM (")
           + RemoveStatementTerminator(sql.trimmed()).trimmed() + QLatin1String(") TBL");
}

int SelectListCount(const QString &sql)
{
    TkxSQLLexer lexer(sql);
    bool started = false;
    int depth = 0;
    int count = 0;
    bool item = false;
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        if (t.kind == TkxSQLTokenKind::Blank || t.isComment())
            continue;
        const QStringView text = QStringView(sql).mid(t.start, t.length);
        if (!started) {
            if (t.kind != TkxSQLTokenKind::Word || text.compare(QLatin1String("SELECT"), Qt::CaseInsensitive) != 0)
                return 0;
            started = true;
            continue;
        }
        if (t.kind == TkxSQLTokenKind::Symbol) {
            if (text == QLatin1String("(")) {
                ++depth;
            } else if (text == QLatin1String(")")) {
                --depth;
            } else if (depth == 0 && text == QLatin1String(",")) {
                // Counts separators. In "SELECT a, f(b, c) FROM t" only the first comma is at
                // depth 0, so count is 1 and the pending item makes the result 2.
                ++count;
                item = false;
                continue;
            } else if (depth == 0 && text == QLatin1String(";")) {
                break;
            }
        } else if (depth == 0 && t.kind == TkxSQLTokenKind::Word
                   && text.compare(QLatin1String("FROM"), Qt::CaseInsensitive) == 0) {
            break;
        }
        item = true;
    }
    return item ? count + 1 : count;
}

QString EscapeWidthKey(const QString &title)
{
    QString out;
    out.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        const QChar c = title.at(i);
        const bool edge = (i == 0 || i == title.size() - 1) && c.isSpace();
        if (c == QLatin1Char('%') || c == QLatin1Char('=') || c == QLatin1Char('[') || c == QLatin1Char(']')
            || c == QLatin1Char('\r') || c == QLatin1Char('\n') || (i == 0 && c == QLatin1Char(';')) || edge) {
            // A wide blank such as U+3000 at an edge stays as it is, because the escape has just
            // two hex digits. "a=b" becomes "a%3Db".
            if (c.unicode() < 0x100) {
                out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
                continue;
            }
        }
        out += c;
    }
    return out;
}
