/*
 * Cuts SQL text into tokens that lie end to end, choosing a branch by the next one to three
 * characters and then reading to the token's end. TkxSQLLexer::next fills a token with the read
 * helpers, moves m_pos to its end and updates the fields that tell whether a following plain
 * literal continues the last one. The result depends on that state, so tokens have to be read in
 * order. KxSQLTokens collects them all; KxSQLOpaqueTokens goes through walk, which remembers the
 * last word to find routine bodies, and descends into those.
 */
#include "kxsqllexer.h"

namespace kxsqllexer {

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f' || u == u'\v';
}

// The server's identifier characters: ASCII letters, "_" and every non-ASCII
// character start a name; digits and "$" continue it.
bool isIdentStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u >= 0x80;
}

bool isIdentCont(QChar c)
{
    const char16_t u = c.unicode();
    return isIdentStart(c) || (u >= u'0' && u <= u'9') || u == u'$';
}

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

} // namespace kxsqllexer

using namespace kxsqllexer;

bool KxIsSQLIdentifierChar(QChar ch)
{
    return isIdentCont(ch);
}

bool KxIsSQLNameChar(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '#' || u == '$';
    if (u >= 0xFF10 && u <= 0xFF19)
        return true; // full-width digits continue a name
    // Surrogate halves and combining marks fall in none of these categories, so they end a name
    // here although isIdentCont accepts them.
    switch (ch.category()) {
    case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier: case QChar::Letter_Other:
        return true;
    default:
        return false;
    }
}

qsizetype KxSQLNameEnd(QStringView text, qsizetype from, qsizetype to)
{
    const qsizetype end = to < 0 || to > text.size() ? text.size() : to;
    if (from >= end || text[from] == u'$')
        return from;
    // Whether the name so far is one identifier to the server ("#" is no
    // identifier character: after it the server reads an operator).
    bool identifier = isIdentStart(text[from]);
    qsizetype j = from;
    // For "a#b$c" the "#" clears identifier, "b" is still taken and the "$" ends the name as
    // "a#b"; "a$b" is taken whole.
    while (j < end && KxIsSQLNameChar(text[j]) && (identifier || text[j] != u'$')) {
        identifier = identifier && text[j] != u'#';
        ++j;
    }
    return j;
}

TkxSQLLexer::TkxSQLLexer(QStringView text, qsizetype from, qsizetype to)
    : m_text(text), m_begin(from), m_pos(from), m_end(to < 0 || to > text.size() ? text.size() : to)
{
}

void TkxSQLLexer::readString(TkxSQLToken &t, qsizetype quoteAt, bool escapes)
{
    t.kind = TkxSQLTokenKind::String;
    t.escapes = escapes;
    readQuoted(t, quoteAt, u'\'', escapes);
}

void TkxSQLLexer::readQuotedName(TkxSQLToken &t, qsizetype quoteAt)
{
    t.kind = TkxSQLTokenKind::QuotedName;
    readQuoted(t, quoteAt, u'"', false);
}

// Reads to the closing quote; a doubled quote (and with escapes a backslash
// pair) stays inside. Unclosed text runs to the end of the part.
void TkxSQLLexer::readQuoted(TkxSQLToken &t, qsizetype quoteAt, QChar quote, bool escapes)
{
    // Counts the prefix with the quote: 1 for '...', 2 for E'...', 3 for U&'...'.
    t.openLength = int(quoteAt + 1 - t.start);
    qsizetype j = quoteAt + 1;
    while (j < m_end) {
        const QChar d = m_text[j];
        if (escapes && d == u'\\') {
            // A backslash as the last character would otherwise carry j past the end of the part.
            j = qMin(m_end, j + 2);
            continue;
        }
        if (d == quote) {
            // In 'it''s' the quotes at 3 and 4 are skipped as a pair and the one at 6 closes,
            // which gives a length of 7.
            if (j + 1 < m_end && m_text[j + 1] == quote) {
                j += 2;
                continue;
            }
            t.closeLength = 1;
            t.length = j + 1 - t.start;
            return;
        }
        ++j;
    }
    // closeLength stays 0 here, and closed() tells an open literal by that.
    t.length = m_end - t.start;
}

// "$1" or a dollar quote with the server's tag rule; false for a lone "$".
bool TkxSQLLexer::readDollar(TkxSQLToken &t)
{
    // The token is changed only on the paths that return true; next() relies on this when it goes
    // on to its later branches after false.
    const qsizetype i = t.start;
    qsizetype j = i + 1;
    if (j < m_end && isDigit(m_text[j])) {
        while (j < m_end && isDigit(m_text[j]))
            ++j;
        t.kind = TkxSQLTokenKind::Positional;
        t.length = j - i;
        return true;
    }
    // A tag cannot begin with a digit or hold a "$"; for "$$" this step is passed over and the tag
    // is empty.
    if (j < m_end && isIdentStart(m_text[j])) {
        while (j < m_end && (isIdentStart(m_text[j]) || isDigit(m_text[j])))
            ++j;
    }
    if (j >= m_end || m_text[j] != u'$')
        return false;
    const QStringView tag = m_text.mid(i, j - i + 1);
    t.kind = TkxSQLTokenKind::DollarString;
    t.openLength = int(tag.size());
    // Cutting the text at m_end but not at its start keeps the offsets absolute. For "$q$x$q$" the
    // tag is found again at 4, and 4 + 3 - 0 gives the length 7.
    const qsizetype close = m_text.mid(0, m_end).indexOf(tag, j + 1);
    if (close < 0) {
        t.length = m_end - i;
    } else {
        t.closeLength = int(tag.size());
        t.length = close + tag.size() - i;
    }
    return true;
}

// ":NAME" or ':"Name"'. Not after a name character or "]" (an array slice
// such as a[1:n]), and ":=" assigns. The name ends as KxSQLNameEnd says.
bool TkxSQLLexer::readParam(TkxSQLToken &t)
{
    const qsizetype i = t.start;
    if (i + 1 >= m_end)
        return false;
    const QChar next = m_text[i + 1];
    if (i > 0) {
        // The character before comes from the whole text, so at the start of a part the text in
        // front of the part still decides.
        const QChar prev = m_text[i - 1];
        if (KxIsSQLNameChar(prev) || prev == u']')
            return false;
    }
    qsizetype j = i + 1;
    if (next == u'"') {
        // A quoted marker ends at the first quote after the opening one, or at the end of the part
        // when there is none.
        const qsizetype close = m_text.mid(0, m_end).indexOf(u'"', i + 2);
        j = close < 0 ? m_end : close + 1;
    } else {
        j = KxSQLNameEnd(m_text, i + 1, m_end);
        if (j == i + 1)
            return false;
    }
    t.kind = TkxSQLTokenKind::Param;
    t.length = j - i;
    return true;
}

TkxSQLToken TkxSQLLexer::next()
{
    TkxSQLToken t;
    t.start = m_pos;
    // At the end the result is a Blank of length 0 and the state stays as it is, so callers loop
    // on atEnd().
    if (m_pos >= m_end)
        return t;
    const qsizetype i = m_pos;
    const QChar c = m_text[i];
    // Past the end c1 is the null character, which matches none of the tests below.
    const QChar c1 = i + 1 < m_end ? m_text[i + 1] : QChar();
    const char16_t u = c.unicode();

    if (isBlank(c)) {
        qsizetype j = i + 1;
        while (j < m_end && isBlank(m_text[j]))
            ++j;
        t.kind = TkxSQLTokenKind::Blank;
        t.length = j - i;
    } else if (u == u'-' && c1 == u'-') {
        qsizetype j = i + 2;
        while (j < m_end && m_text[j] != u'\n' && m_text[j] != u'\r')
            ++j;
        t.kind = TkxSQLTokenKind::LineComment;
        t.openLength = 2;
        t.length = j - i;
    } else if (u == u'/' && c1 == u'*') {
        int depth = 1;
        qsizetype j = i + 2;
        while (j < m_end) {
            if (m_text[j] == u'/' && j + 1 < m_end && m_text[j + 1] == u'*') {
                ++depth;
                j += 2;
            } else if (m_text[j] == u'*' && j + 1 < m_end && m_text[j + 1] == u'/') {
                j += 2;
                if (--depth == 0) {
                    t.closeLength = 2;
                    break;
                }
            } else {
                ++j;
            }
        }
        t.kind = TkxSQLTokenKind::BlockComment;
        t.openLength = 2;
        t.length = j - i;
    } else if (u == u'\'') {
        t.continues = m_continuable && m_lineBreakSince;
        // A plain quote has backslash escapes only when it continues an E'...' string across a
        // line break.
        readString(t, i, t.continues && m_continuedEscapes);
    } else if (u == u'"') {
        readQuotedName(t, i);
    } else if (isIdentStart(c)) {
        // Setting bit 0x20 turns an ASCII capital into its small letter, so E and e are tested
        // together.
        const char16_t l = u | 0x20;
        // The prefix counts only directly before the quote: "E 'a'" gives a Word, a Blank and a
        // plain String.
        if (c1 == u'\'' && (l == u'e' || l == u'n' || l == u'b' || l == u'x')) {
            readString(t, i + 1, l == u'e');
        } else if (l == u'u' && c1 == u'&' && i + 2 < m_end && (m_text[i + 2] == u'\'' || m_text[i + 2] == u'"')) {
            if (m_text[i + 2] == u'\'')
                readString(t, i + 2, false);
            else
                readQuotedName(t, i + 2);
        } else {
            qsizetype j = i + 1;
            while (j < m_end && isIdentCont(m_text[j]))
                ++j;
            t.kind = TkxSQLTokenKind::Word;
            t.length = j - i;
        }
    } else if (isDigit(c) || (u == u'.' && isDigit(c1))) {
        qsizetype j = i;
        while (j < m_end && isDigit(m_text[j]))
            ++j;
        // "8." is a number too, but "1..2" is 1 and "..".
        if (j < m_end && m_text[j] == u'.' && !(j + 1 < m_end && m_text[j + 1] == u'.')) {
            ++j;
            while (j < m_end && isDigit(m_text[j]))
                ++j;
        }
        if (j < m_end && (m_text[j] == u'e' || m_text[j] == u'E')) {
            // A second index tries the exponent, so that j moves only when digits follow. In
            // "2e-3" k goes from 2 over the sign to 3 and ends at 4.
            qsizetype k = j + 1;
            if (k < m_end && (m_text[k] == u'+' || m_text[k] == u'-'))
                ++k;
            if (k < m_end && isDigit(m_text[k])) {
                while (k < m_end && isDigit(m_text[k]))
                    ++k;
                j = k;
            }
        }
        // Letters right after a number are read with it, as the server does
        // (it rejects "8ex" or "8e'a'" as a number with trailing junk): the
        // quote of "8e'a'" opens a plain literal, not an escape string. A
        // sign with no digits after "8e" is left to the next token: the
        // server rejects "8e+" as it rejects "8e".
        if (j < m_end && isIdentStart(m_text[j]))
            while (j < m_end && isIdentCont(m_text[j]))
                ++j;
        t.kind = TkxSQLTokenKind::Number;
        t.length = j - i;
    } else if (u == u'$' && readDollar(t)) {
        // positional or dollar quote
    } else if (u == u':' && c1 == u':') {
        // Taken as one token, or the second ":" of "a::int" would start a parameter marker ":int".
        t.kind = TkxSQLTokenKind::Symbol;
        t.length = 2;
    } else if (u == u':' && readParam(t)) {
        // parameter marker
    } else if (u == u'\\' && m_metaCommands) {
        qsizetype j = i + 1;
        while (j < m_end && m_text[j] != u'\n')
            ++j;
        t.kind = TkxSQLTokenKind::MetaCommand;
        t.length = j - i;
    } else {
        // A lone "$" or ":" ends here too. Every turn advances by at least one character, so loops
        // until atEnd() come to an end.
        t.kind = TkxSQLTokenKind::Symbol;
        t.length = 1;
    }
    m_pos = t.end();
    if (t.kind == TkxSQLTokenKind::String && t.closed()) {
        m_continuable = true;
        // A continuation passes its own escapes on, so a chain of literals after E'...' keeps them
        // to its last one.
        m_continuedEscapes = t.escapes;
        m_lineBreakSince = false;
    } else if (m_continuable && t.kind == TkxSQLTokenKind::Blank) {
        // A line comment leaves the state alone and stops before its line break, so the break is
        // seen in the Blank after it: 'a' -- x, a new line and 'b' make one literal.
        const QStringView blank = m_text.mid(t.start, t.length);
        m_lineBreakSince = m_lineBreakSince || blank.contains(u'\n') || blank.contains(u'\r');
    } else if (t.kind != TkxSQLTokenKind::LineComment) {
        m_continuable = false;
    }
    return t;
}

QList<TkxSQLToken> KxSQLTokens(QStringView text)
{
    QList<TkxSQLToken> out;
    TkxSQLLexer lexer(text);
    while (!lexer.atEnd())
        out.append(lexer.next());
    return out;
}

namespace kxsqllexer {

bool isBodyTag(const TkxSQLToken &t, const QString &lastWord)
{
    return t.kind == TkxSQLTokenKind::DollarString && (lastWord == u"AS" || lastWord == u"DO");
}

// Calls `each` for every token from `from` to `to`, with `body` true for the
// dollar quotes that are routine bodies.
template<typename F>
void walk(QStringView text, qsizetype from, qsizetype to, F &&each)
{
    TkxSQLLexer lexer(text, from, to);
    QString lastWord;
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        // The body test uses the word before this token, so it has to come before lastWord is
        // updated.
        const bool body = isBodyTag(t, lastWord);
        each(t, body);
        if (t.kind == TkxSQLTokenKind::Word)
            lastWord = text.mid(t.start, t.length).toString().toUpper();
        else if (t.kind != TkxSQLTokenKind::Blank && !t.isComment())
            lastWord.clear();
    }
}

bool isQuotedParam(QStringView text, const TkxSQLToken &t)
{
    return t.kind == TkxSQLTokenKind::Param && t.length > 1 && text[t.start + 1] == u'"';
}

void opaque(QStringView text, qsizetype from, qsizetype to, QList<TkxSQLToken> &out)
{
    walk(text, from, to, [&](const TkxSQLToken &t, bool body) {
        // The inner range leaves out both tags, and its offsets still count from the start of the
        // whole text. An unclosed body has closeLength 0 and is read to its end. Each level is
        // shorter by at least the opening tag, so the recursion ends.
        if (body)
            opaque(text, t.start + t.openLength, t.end() - t.closeLength, out);
        else if (t.isQuoted() || t.isComment() || isQuotedParam(text, t))
            out.append(t);
    });
}

} // namespace kxsqllexer

QList<TkxSQLToken> KxSQLOpaqueTokens(QStringView text)
{
    QList<TkxSQLToken> out;
    kxsqllexer::opaque(text, 0, text.size(), out);
    return out;
}
