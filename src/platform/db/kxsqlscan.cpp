#include "kxsqlscan.h"

#include "kxdberror.h"

namespace kxsqlscan {

bool isAsciiNameStart(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

bool isDollarTagChar(QChar c)
{
    return isAsciiNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Skips a literal, quoted name, comment or dollar quote starting at `i`.
// Returns the position after it, or -1 when nothing of that kind starts there.
qsizetype skipNonCode(const QString &s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s.at(i);
    const QChar next = i + 1 < n ? s.at(i + 1) : QChar();
    if (c == QLatin1Char('\'')) {
        // E'...' takes backslash escapes; every other literal doubles its quotes.
        bool escapes = false;
        if (i > 0 && (s.at(i - 1) == QLatin1Char('e') || s.at(i - 1) == QLatin1Char('E'))
            && (i < 2 || !KxIsSQLNameChar(s.at(i - 2))))
            escapes = true;
        qsizetype j = i + 1;
        while (j < n) {
            const QChar d = s.at(j);
            if (escapes && d == QLatin1Char('\\')) {
                j += 2;
                continue;
            }
            if (d == QLatin1Char('\'')) {
                if (j + 1 < n && s.at(j + 1) == QLatin1Char('\'')) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == QLatin1Char('"')) {
        qsizetype j = i + 1;
        while (j < n) {
            if (s.at(j) == QLatin1Char('"')) {
                if (j + 1 < n && s.at(j + 1) == QLatin1Char('"')) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
        qsizetype j = i + 2;
        while (j < n && s.at(j) != QLatin1Char('\n'))
            ++j;
        return j;
    }
    if (c == QLatin1Char('/') && next == QLatin1Char('*'))
        return KxSkipBlockComment(s, i);
    if (c == QLatin1Char('$')) {
        if (i > 0 && KxIsSQLNameChar(s.at(i - 1)))
            return -1; // part of a name such as a$b
        qsizetype j = i + 1;
        if (j < n && isAsciiNameStart(s.at(j))) {
            while (j < n && isDollarTagChar(s.at(j)))
                ++j;
        }
        if (j >= n || s.at(j) != QLatin1Char('$'))
            return -1; // $1 or a lone $
        const QString tag = s.mid(i, j - i + 1);
        const qsizetype close = s.indexOf(tag, j + 1);
        return close < 0 ? n : close + tag.size();
    }
    return -1;
}

} // namespace kxsqlscan

bool KxIsSQLNameChar(QChar ch)
{
    const ushort u = ch.unicode();
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '#' || u == '$';
    if (u >= 0xFF10 && u <= 0xFF19)
        return true; // full-width digits continue a name
    switch (ch.category()) {
    case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier: case QChar::Letter_Other:
        return true;
    default:
        return false;
    }
}

QString KxReadSQLName(const QString &text, qsizetype &pos, bool allowDots, bool *quoted)
{
    if (quoted)
        *quoted = false;
    const qsizetype n = text.size();
    if (pos >= n)
        return QString();
    auto tooLong = [](const QString &name) {
        if (name.size() >= 256)
            throw EkxDBError(TkxDBErrorKind::ekClient,
                             QStringLiteral("名前が長すぎます (256 文字以上): %1...").arg(name.left(32)));
    };
    if (text.at(pos) == QLatin1Char('"')) {
        const qsizetype close = text.indexOf(QLatin1Char('"'), pos + 1);
        const qsizetype end = close < 0 ? n : close;
        QString name = text.mid(pos + 1, end - pos - 1);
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

QList<TkxSQLMarker> KxScanSQL(const QString &sql, const TkxSQLScanOptions &options)
{
    QList<TkxSQLMarker> out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        const qsizetype skipped = kxsqlscan::skipNonCode(sql, i);
        if (skipped >= 0) {
            i = skipped;
            continue;
        }
        if (c == QLatin1Char(':')) {
            const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
            if (next == QLatin1Char(':')) { // a cast: skip both colons
                i += 2;
                continue;
            }
            const QChar prev = i > 0 ? sql.at(i - 1) : QChar();
            // ":=" assigns; "a[1:2]" is an array slice, not a marker.
            if (!options.params || next == QLatin1Char('=') || KxIsSQLNameChar(prev) || prev == QLatin1Char(']')) {
                ++i;
                continue;
            }
            qsizetype p = i + 1;
            bool quoted = false;
            const QString name = KxReadSQLName(sql, p, false, &quoted);
            if (name.isEmpty() && !quoted) {
                ++i;
                continue;
            }
            TkxSQLMarker m;
            m.kind = TkxSQLMarker::mkParam;
            m.start = i;
            m.length = p - i;
            m.name = name;
            m.quoted = quoted;
            out.append(m);
            i = p;
            continue;
        }
        if (options.macros && (c == QLatin1Char('&') || c == QLatin1Char('!'))) {
            qsizetype p = i + 1;
            if (p < n && sql.at(p) != QLatin1Char('"') && KxIsSQLNameChar(sql.at(p))
                && (i == 0 || !KxIsSQLNameChar(sql.at(i - 1)) || c == QLatin1Char('!'))) {
                const QString name = KxReadSQLName(sql, p, false);
                TkxSQLMarker m;
                m.kind = c == QLatin1Char('!') ? TkxSQLMarker::mkMacroRaw : TkxSQLMarker::mkMacroString;
                m.start = i;
                m.length = p - i;
                m.name = name;
                out.append(m);
                i = p;
                continue;
            }
        }
        if (options.escapes && c == QLatin1Char('{')) {
            static const char *const kinds[] = {"d ", "t ", "dt ", "ts ", "fn "};
            bool found = false;
            for (const char *k : kinds) {
                const QString key = QString::fromLatin1(k);
                if (sql.mid(i + 1, key.size()).compare(key, Qt::CaseInsensitive) == 0) {
                    found = true;
                    break;
                }
            }
            if (found) {
                qsizetype j = i + 1;
                while (j < n && sql.at(j) != QLatin1Char('}')) {
                    const qsizetype s2 = kxsqlscan::skipNonCode(sql, j);
                    j = s2 >= 0 ? s2 : j + 1;
                }
                if (j < n) {
                    TkxSQLMarker m;
                    m.kind = TkxSQLMarker::mkEscape;
                    m.start = i;
                    m.length = j + 1 - i;
                    out.append(m);
                    i = j + 1;
                    continue;
                }
            }
        }
        ++i;
    }
    return out;
}

QStringList KxSQLParamNames(const QString &sql)
{
    QStringList names;
    TkxSQLScanOptions opt;
    for (const TkxSQLMarker &m : KxScanSQL(sql, opt)) {
        if (!names.contains(m.name))
            names.append(m.name);
    }
    return names;
}

QString KxFirstSQLKeyword(const QString &sql)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace() || c == QLatin1Char('(')) {
            ++i;
            continue;
        }
        if ((c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-'))
            || (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*'))) {
            i = kxsqlscan::skipNonCode(sql, i);
            continue;
        }
        break;
    }
    qsizetype j = i;
    while (j < n && (sql.at(j).isLetter() || sql.at(j) == QLatin1Char('_')))
        ++j;
    return sql.mid(i, j - i).toUpper();
}

qsizetype KxSkipBlockComment(const QString &s, qsizetype i)
{
    const qsizetype n = s.size();
    int depth = 1;
    qsizetype j = i + 2;
    while (j < n && depth > 0) {
        if (s.at(j) == QLatin1Char('/') && j + 1 < n && s.at(j + 1) == QLatin1Char('*')) {
            ++depth;
            j += 2;
        } else if (s.at(j) == QLatin1Char('*') && j + 1 < n && s.at(j + 1) == QLatin1Char('/')) {
            --depth;
            j += 2;
        } else {
            ++j;
        }
    }
    return j;
}
