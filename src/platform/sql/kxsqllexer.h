// The one SQL tokeniser of the program. It knows what the server knows about
// the shape of SQL text -- string literals with their prefixes (E'...' with
// backslash escapes, N, B, X, U&), quoted names, dollar quotes with the
// server's tag rule, nested block comments, line comments -- plus the two
// things a client adds: ":NAME" parameter markers and psql's backslash
// commands. The script splitter, the parameter scanner, the statement parser
// and the formatter all read SQL through it and keep their own rules above
// the tokens.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

enum class TkxSQLTokenKind : quint8 {
    Blank,        // spaces, tabs, line breaks and other control characters
    Word,         // a name or keyword: letters, digits, "_" and "$"; every non-ASCII character counts as a letter
    Number,       // digits, with a fraction and an exponent
    String,       // '...', with its prefix when it has one
    QuotedName,   // "...", with the prefix U& when it has one
    DollarString, // $tag$...$tag$ (the tag may be empty)
    LineComment,  // "--" up to the line break, which is not part of it
    BlockComment, // "/* ... */", nesting as the server reads it
    Param,        // ":NAME" or ':"Name"' parameter marker
    Positional,   // "$1"
    MetaCommand,  // a backslash command up to the end of its line (only when asked for)
    Symbol        // any other character; "::" is one symbol
};

struct TkxSQLToken
{
    TkxSQLTokenKind kind = TkxSQLTokenKind::Blank;
    qsizetype start = 0;
    qsizetype length = 0;
    // Quoted text and comments: the length of the opening part (prefix and
    // quote, "$tag$", "/*") and of the closing part (0 when the text ends
    // before it is closed).
    int openLength = 0;
    int closeLength = 0;
    bool escapes = false; // a string whose backslashes escape (E'...')
    // A plain '...' that continues the string before it: only blanks and
    // line comments, with a line break among them, lie between the two. The
    // server reads both as one literal, the continuation with the escapes of
    // the string it continues.
    bool continues = false;

    qsizetype end() const { return start + length; }
    // False for quoted text or a block comment that the text ends inside.
    bool closed() const { return closeLength > 0 || !(isQuoted() || kind == TkxSQLTokenKind::BlockComment); }
    bool isComment() const { return kind == TkxSQLTokenKind::LineComment || kind == TkxSQLTokenKind::BlockComment; }
    // A literal or quoted name whose characters are its value.
    bool isQuoted() const
    {
        return kind == TkxSQLTokenKind::String || kind == TkxSQLTokenKind::QuotedName
            || kind == TkxSQLTokenKind::DollarString;
    }
};

// True when `ch` continues one of the server's unquoted identifiers (a Word
// token): ASCII letters and digits, "_", "$" and every character from U+0080
// on, whatever its kind (a symbol such as U+2665 or U+FFFD too). What is
// written back as SQL text decides where a name ends by this rule.
bool KxIsSQLIdentifierChar(QChar ch);

// True when `ch` continues an unquoted parameter, macro or escape name: ASCII
// letters and digits, "_", "#", "$", Unicode letters and the full-width
// digits U+FF10..U+FF19.
bool KxIsSQLNameChar(QChar ch);

// The end of the unquoted parameter or macro name that starts at `from` (up
// to `to`, -1 for the text's end); `from` when there is none. A name is made
// of name characters, except that a "$" is read as the server reads it: it
// never starts a name (":$$" is ":" and a dollar quote), and it continues
// only a name that so far is one of the server's identifiers (begun with a
// letter, "_" or a non-ASCII character, no "#" in it; ":a$b" is the name
// a$b) -- after ":1", ":#" or ":a#" the server reads a number or an
// operator, and the "$" opens a dollar quote or is a positional parameter.
// psql never takes a "$" into a variable name.
qsizetype KxSQLNameEnd(QStringView text, qsizetype from, qsizetype to = -1);

// Reads tokens one at a time from a part of a text. Positions are offsets into
// the whole text; quoted text or a comment left open ends at the end of the part.
class TkxSQLLexer
{
public:
    explicit TkxSQLLexer(QStringView text, qsizetype from = 0, qsizetype to = -1);

    bool atEnd() const { return m_pos >= m_end; }
    qsizetype position() const { return m_pos; }
    // Goes on reading at `pos`, which must be where a token starts (and not
    // where a string continues).
    void setPosition(qsizetype pos)
    {
        m_pos = qMin(pos, m_end);
        m_continuable = false;
    }
    // Whether a backslash starts a command that runs to the end of its line
    // (psql reads it so); otherwise the backslash is a symbol.
    void setMetaCommands(bool on) { m_metaCommands = on; }

    TkxSQLToken next();

private:
    void readString(TkxSQLToken &t, qsizetype quoteAt, bool escapes);
    void readQuotedName(TkxSQLToken &t, qsizetype quoteAt);
    void readQuoted(TkxSQLToken &t, qsizetype quoteAt, QChar quote, bool escapes);
    bool readDollar(TkxSQLToken &t);
    bool readParam(TkxSQLToken &t);

    QStringView m_text;
    qsizetype m_begin;
    qsizetype m_pos;
    qsizetype m_end;
    bool m_metaCommands = false;
    // A string ended, followed so far only by blanks and line comments.
    bool m_continuable = false;
    bool m_continuedEscapes = false; // that string's escapes
    bool m_lineBreakSince = false;
};

// Every token of `text`.
QList<TkxSQLToken> KxSQLTokens(QStringView text);


// The literals, quoted names, parameter markers with a quoted name (':"Name"',
// one unit: a blank after the ":" would end the marker) and comments of `text`
// in text order. A
// dollar-quoted text whose opening tag follows the word AS or DO is a routine
// body, itself SQL: its tags are not listed, the tokens inside it are.
QList<TkxSQLToken> KxSQLOpaqueTokens(QStringView text);
