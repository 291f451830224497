// A small SQL tokenizer of the fuzz targets' own, written from the server's
// lexical rules and independent of the program's, so that it can judge the
// program's output: words, numbers, string constants (with their E, B, X, N
// and U& prefixes), quoted names, dollar quotes, comments, parameters,
// operators and single characters. Blanks separate tokens and are dropped.
#pragma once

#include <QList>
#include <QString>

namespace kxfuzz {

struct Token
{
    enum Kind { Word, Number, String, QuotedName, Dollar, LineComment, BlockComment, Param, Operator, Other };
    Kind kind = Other;
    qsizetype start = 0;
    qsizetype end = 0;  // just past the token
    QString text;       // a line comment without trailing blanks; a dollar quote's tag
    QString body;       // a dollar quote's content
    bool open = false;  // a block comment that the text ends inside
};

inline bool isSqlBlank(QChar c)
{
    switch (c.unicode()) {
    case ' ': case '\t': case '\r': case '\n': case '\f': case '\v':
        return true;
    default:
        return false;
    }
}

inline bool isIdentStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
}

inline bool isIdentPart(QChar c)
{
    const char16_t u = c.unicode();
    return isIdentStart(c) || (u >= '0' && u <= '9') || u == '$';
}

inline bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// A character of a parameter name of the program's own (":name").
inline bool isParamNameChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '#'
               || u == '$';
    return (u >= 0xFF10 && u <= 0xFF19) || c.isLetter();
}

inline bool isOperatorChar(QChar c)
{
    return c.unicode() < 0x80 && QByteArrayView("+-*/<>=~!@#%^&|`?").contains(char(c.unicode()));
}

// End of the quoted text that starts at i (s[i] is the quote); a doubled
// quote stands for one; with backslashes, a backslash escapes the next
// character. The text's end when it is not closed.
inline qsizetype quotedEnd(QStringView s, qsizetype i, QChar quote, bool backslashes)
{
    ++i;
    while (i < s.size()) {
        if (backslashes && s[i] == QLatin1Char('\\')) {
            i += 2;
            continue;
        }
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return s.size();
}

inline QList<Token> tokenize(QStringView s)
{
    QList<Token> out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    auto add = [&](Token::Kind kind, qsizetype start, qsizetype end) {
        Token t;
        t.kind = kind;
        t.start = start;
        t.end = end;
        t.text = s.mid(start, end - start).toString();
        out.append(t);
        i = end;
    };
    while (i < n) {
        const QChar c = s[i];
        const QChar next = i + 1 < n ? s[i + 1] : QChar();
        if (isSqlBlank(c)) {
            ++i;
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            qsizetype e = i;
            while (e < n && s[e] != QLatin1Char('\n') && s[e] != QLatin1Char('\r'))
                ++e;
            add(Token::LineComment, i, e);
            while (out.last().text.endsWith(QLatin1Char(' ')) || out.last().text.endsWith(QLatin1Char('\t')))
                out.last().text.chop(1);
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            qsizetype e = i + 2;
            int depth = 1;
            while (e < n && depth > 0) {
                if (s[e] == QLatin1Char('/') && e + 1 < n && s[e + 1] == QLatin1Char('*')) {
                    ++depth;
                    e += 2;
                } else if (s[e] == QLatin1Char('*') && e + 1 < n && s[e + 1] == QLatin1Char('/')) {
                    --depth;
                    e += 2;
                } else {
                    ++e;
                }
            }
            add(Token::BlockComment, i, e);
            out.last().open = depth > 0;
        } else if (c == QLatin1Char('\'')) {
            add(Token::String, i, quotedEnd(s, i, c, false));
        } else if (c == QLatin1Char('"')) {
            add(Token::QuotedName, i, quotedEnd(s, i, c, false));
        } else if (isIdentStart(c)) {
            qsizetype e = i;
            while (e < n && isIdentPart(s[e]))
                ++e;
            const QStringView word = s.mid(i, e - i);
            const QChar after = e < n ? s[e] : QChar();
            if (after == QLatin1Char('\'') && word.size() == 1 && QStringLiteral("EeBbXxNn").contains(word.front())) {
                add(Token::String, i, quotedEnd(s, e, after, word.compare(QLatin1String("e"), Qt::CaseInsensitive) == 0));
            } else if (word.compare(QLatin1String("u"), Qt::CaseInsensitive) == 0 && after == QLatin1Char('&')
                       && e + 1 < n && (s[e + 1] == QLatin1Char('\'') || s[e + 1] == QLatin1Char('"'))) {
                const QChar q = s[e + 1];
                add(q == QLatin1Char('"') ? Token::QuotedName : Token::String, i, quotedEnd(s, e + 1, q, false));
            } else {
                add(Token::Word, i, e);
            }
        } else if (isDigit(c) || (c == QLatin1Char('.') && isDigit(next))) {
            qsizetype e = i;
            while (e < n && isDigit(s[e]))
                ++e;
            if (e < n && s[e] == QLatin1Char('.') && !(e + 1 < n && s[e + 1] == QLatin1Char('.'))) {
                ++e;
                while (e < n && isDigit(s[e]))
                    ++e;
            }
            if (e < n && (s[e] == QLatin1Char('e') || s[e] == QLatin1Char('E'))) {
                qsizetype x = e + 1;
                if (x < n && (s[x] == QLatin1Char('+') || s[x] == QLatin1Char('-')))
                    ++x;
                if (x < n && isDigit(s[x])) {
                    e = x;
                    while (e < n && isDigit(s[e]))
                        ++e;
                }
                // "8e+" with no digit is one faulty token to the server; it
                // is read here as "8e" and "+", which the server rejects at
                // the same place ("8e +" is as faulty as "8e+").
            }
            // Letters right after a number belong to it: the server reads
            // "8e'x'" or "8ex" as one number with trailing junk (an error),
            // not as 8 followed by E'x' or by the name ex.
            if (e < n && isIdentStart(s[e]))
                while (e < n && isIdentPart(s[e]))
                    ++e;
            add(Token::Number, i, e);
        } else if (c == QLatin1Char('$')) {
            if (isDigit(next)) {
                qsizetype e = i + 1;
                while (e < n && isDigit(s[e]))
                    ++e;
                add(Token::Param, i, e);
                continue;
            }
            qsizetype e = i + 1;
            if (e < n && isIdentStart(s[e]))
                while (e < n && isIdentPart(s[e]) && s[e] != QLatin1Char('$'))
                    ++e;
            if (e < n && s[e] == QLatin1Char('$')) {
                const QStringView tag = s.mid(i, e + 1 - i);
                const qsizetype close = s.indexOf(tag, e + 1);
                const qsizetype bodyEnd = close < 0 ? n : close;
                const qsizetype end = close < 0 ? n : close + tag.size();
                Token t;
                t.kind = Token::Dollar;
                t.start = i;
                t.end = end;
                t.text = tag.toString() + (close < 0 ? QStringLiteral("(open)") : QString());
                t.body = s.mid(e + 1, bodyEnd - e - 1).toString();
                out.append(t);
                i = end;
            } else {
                add(Token::Other, i, i + 1);
            }
        } else if (c == QLatin1Char(':')) {
            // A colon after a name or "]" is the server's (an array slice
            // a[1:n], "x:E'..'" is a colon and an escape string).
            const QChar prev = i > 0 ? s[i - 1] : QChar();
            const bool afterName = prev.isLetter() || isDigit(prev) || (prev.unicode() >= 0xFF10 && prev.unicode() <= 0xFF19)
                                   || prev == QLatin1Char('_') || prev == QLatin1Char('#')
                                   || prev == QLatin1Char('$') || prev == QLatin1Char(']');
            if (next == QLatin1Char(':') || next == QLatin1Char('='))
                add(Token::Operator, i, i + 2);
            else if (!afterName && next != QLatin1Char('$') && (isParamNameChar(next) || next == QLatin1Char('"'))) {
                // The program's own marker: a quoted name ends at the next
                // quote (no doubled quotes in a parameter name); a plain one
                // is letters of any script, digits, "_", "#" and "$", where
                // "$" continues only a name that the server would read as an
                // identifier (":3G$$" is the parameter 3G and a dollar quote).
                qsizetype e = i + 1;
                if (next == QLatin1Char('"')) {
                    const qsizetype close = s.indexOf(QLatin1Char('"'), e + 1);
                    e = close < 0 ? n : close + 1;
                } else {
                    bool identifier = isIdentStart(next);
                    while (e < n && isParamNameChar(s[e]) && (identifier || s[e] != QLatin1Char('$'))) {
                        identifier = identifier && s[e] != QLatin1Char('#');
                        ++e;
                    }
                }
                add(Token::Param, i, e);
            } else {
                add(Token::Other, i, i + 1);
            }
        } else if (isOperatorChar(c)) {
            qsizetype e = i;
            while (e < n && isOperatorChar(s[e])) {
                if (e > i && ((s[e] == QLatin1Char('-') && e + 1 < n && s[e + 1] == QLatin1Char('-'))
                              || (s[e] == QLatin1Char('/') && e + 1 < n && s[e + 1] == QLatin1Char('*'))))
                    break;
                ++e;
            }
            // The server drops a trailing + or - from a longer operator that
            // holds none of ~ ! @ # % ^ & | ` ?.
            QStringView op = s.mid(i, e - i);
            bool special = false;
            for (QChar oc : op)
                special = special || QByteArrayView("~!@#%^&|`?").contains(char(oc.unicode()));
            while (!special && op.size() > 1 && (op.back() == QLatin1Char('+') || op.back() == QLatin1Char('-')))
                op.chop(1);
            add(Token::Operator, i, i + op.size());
        } else {
            add(Token::Other, i, i + 1);
        }
    }
    return out;
}

} // namespace kxfuzz
