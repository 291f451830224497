/*
 * Finds parameter markers and brace escapes in SQL text by walking the tokens of TkxSQLLexer, so a
 * ":" or "{" inside a longer token, such as a literal, is never looked at by itself. KxScanSQL
 * drives the lexer, lets KxReadSQLName settle where a name ends and how it is spelled, and then
 * moves the lexer to the end of the marker before it goes on. KxSQLParamNames reduces the markers
 * to distinct names; KxFirstSQLKeyword uses the lexer alone.
 */
#include "kxsqlscan.h"
#include "kxdberror.h"

#include <QSet>

QString KxReadSQLName(const QString &text, qsizetype &pos, bool allowDots, bool *quoted)
{
    // Cleared before the early return, so the caller's flag is defined even when no name is read.
    if (quoted)
        *quoted = false;
    const qsizetype n = text.size();
    if (pos >= n)
        return QString();
    // Counts UTF-16 units: 255 pass, 256 raise. Both callers check before they move `pos`, so a
    // caller that catches the error still has the old position.
    auto tooLong = [](const QString &name) {
        if (name.size() >= 256)
            throw EkxDBError(TkxDBErrorKind::ekClient,
                             QStringLiteral("名前が長すぎます (256 文字以上): %1...").arg(name.left(32)));
    };
    if (text.at(pos) == QLatin1Char('"')) {
        const qsizetype close = text.indexOf(QLatin1Char('"'), pos + 1);
        // Without a closing quote the rest of the text is the name, and `pos` ends at the end of
        // the text.
        const qsizetype end = close < 0 ? n : close;
        QString name = text.mid(pos + 1, end - pos - 1);
        // A NUL cuts the name, but `pos` still moves past the closing quote. The length check
        // comes after the cut and so sees only what is kept.
        const qsizetype nul = name.indexOf(QChar(0));
        if (nul >= 0)
            name.truncate(nul);
        tooLong(name);
        pos = close < 0 ? n : close + 1;
        if (quoted)
            *quoted = true;
        return name;
    }
    qsizetype j = pos;
    while (j < n) {
        const QChar c = text.at(j);
        if (KxIsSQLNameChar(c) || (allowDots && c == QLatin1Char('.')))
            ++j;
        else
            break;
    }
    QString name = text.mid(pos, j - pos);
    tooLong(name);
    pos = j;
    return name.toUpper();
}

namespace kxsqlscan {

// The first "}" of code at or after `from`, or the end of the text. Escapes are
// searched from left to right, so one search serves every "{" before the
// brace it found, and a search that found none serves all later ones.
class CloseBraceFinder
{
public:
    explicit CloseBraceFinder(const QString &sql) : m_sql(sql) {}
    qsizetype find(qsizetype from)
    {
        // Example: a search from 5 that found 20 also answers 12, but 21 starts a new search. When
        // nothing was found, m_found is the text's size, so later positions are answered without
        // scanning again.
        if (m_searchedFrom >= 0 && from >= m_searchedFrom && from <= m_found)
            return m_found;
        TkxSQLLexer lexer(m_sql, from);
        m_found = m_sql.size();
        while (!lexer.atEnd()) {
            const TkxSQLToken t = lexer.next();
            if (t.kind == TkxSQLTokenKind::Symbol && m_sql.at(t.start) == QLatin1Char('}')) {
                m_found = t.start;
                break;
            }
        }
        m_searchedFrom = from;
        return m_found;
    }

private:
    const QString &m_sql;
    qsizetype m_searchedFrom = -1;
    qsizetype m_found = -1;
};

} // namespace kxsqlscan

QList<TkxSQLMarker> KxScanSQL(const QString &sql, const TkxSQLScanOptions &options)
{
    QList<TkxSQLMarker> out;
    const qsizetype n = sql.size();
    kxsqlscan::CloseBraceFinder closeBrace(sql);
    TkxSQLLexer lexer(sql);
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        if (t.kind == TkxSQLTokenKind::Param) {
            if (!options.params)
                continue;
            qsizetype p = t.start + 1;
            bool quoted = false;
            QString name = KxReadSQLName(sql, p, false, &quoted);
            // The reader takes "$" as part of a name where the lexer may have ended the token. The
            // token's end then wins, so the marker does not swallow text the lexer has yet to
            // classify.
            if (p > t.end()) {
                // A "$" that the server reads as the start of a dollar quote.
                name = sql.mid(t.start + 1, t.length - 1).toUpper();
                p = t.end();
            }
            TkxSQLMarker m;
            m.kind = TkxSQLMarker::mkParam;
            m.start = t.start;
            m.length = p - t.start;
            m.name = name;
            m.quoted = quoted;
            out.append(m);
            // Scanning resumes where the marker ends, which keeps markers from overlapping.
            lexer.setPosition(p);
            continue;
        }
        if (t.kind != TkxSQLTokenKind::Symbol)
            continue;
        const qsizetype i = t.start;
        const QChar c = sql.at(i);
        if (options.escapes && c == QLatin1Char('{')) {
            // The trailing blank belongs to the key: "{d '...'}" matches, "{data}" does not.
            static const char *const kinds[] = {"d ", "t ", "dt ", "ts ", "fn "};
            bool found = false;
            for (const char *k : kinds) {
                const QLatin1StringView key(k);
                if (QStringView(sql).mid(i + 1, key.size()).compare(key, Qt::CaseInsensitive) == 0) {
                    found = true;
                    break;
                }
            }
            if (found) {
                // Without a closing brace this gives n, no marker is made, and the "{" is passed
                // over as an ordinary symbol.
                const qsizetype close = closeBrace.find(i + 1);
                if (close < n) {
                    TkxSQLMarker m;
                    m.kind = TkxSQLMarker::mkEscape;
                    m.start = i;
                    m.length = close + 1 - i;
                    out.append(m);
                    // The inside of the escape is skipped, so a ":NAME" within it yields no marker
                    // of its own.
                    lexer.setPosition(close + 1);
                    continue;
                }
            }
        }
    }
    return out;
}

QStringList KxSQLParamNames(const QString &sql)
{
    QStringList names;
    QSet<QString> seen;  // a statement may hold thousands of distinct names
    TkxSQLScanOptions opt;
    for (const TkxSQLMarker &m : KxScanSQL(sql, opt)) {
        // Compared after folding: :abc and :ABC count once, :"abc" is a separate name.
        if (!seen.contains(m.name)) {
            seen.insert(m.name);
            names.append(m.name);
        }
    }
    return names;
}

QString KxFirstSQLKeyword(const QString &sql)
{
    TkxSQLLexer lexer(sql);
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        // Opening parentheses are skipped too, so "((select 1)" gives "SELECT".
        if (t.kind == TkxSQLTokenKind::Blank || t.isComment()
            || (t.kind == TkxSQLTokenKind::Symbol && sql.at(t.start) == QLatin1Char('(')))
            continue;
        // Reads on from the first remaining token; if that starts with a digit or a sign, nothing
        // is collected and the result is empty.
        qsizetype j = t.start;
        while (j < sql.size() && (sql.at(j).isLetter() || sql.at(j) == QLatin1Char('_')))
            ++j;
        return sql.mid(t.start, j - t.start).toUpper();
    }
    return QString();
}
