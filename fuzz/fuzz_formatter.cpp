// The SQL formatter under every option. Property: the statement keeps its
// meaning: the token stream before and after is the same, ignoring blanks
// outside literals, the letter case of words and where a comment stands
// among the words (the comments keep their own order); string constants and quoted
// names are carried over byte for byte, comments too except for the layout
// the formatter gives them (a TAB becomes a space, and the lines of a block
// comment are indented anew: CR LF or LF, then the indentation of the text
// around it), and the content of a dollar quote (a function body the
// formatter lays out) keeps its tokens. And the bind variables the SQL window
// finds are the same names before and after: a blank put beside a colon
// neither makes one ("$$1$$:2" is no bind variable, "$$1$$ :2" is) nor takes one away.
#include "core/sqlformatter.h"
#include "core/tooloptions.h"
#include "fuzzinput.h"
#include "platform/db/kxsqlscan.h"
#include "sqltokens.h"

namespace {

using kxfuzz::Token;

bool sameWord(const QString &a, const QString &b, bool anyCase)
{
    if (anyCase)
        return a.toUpper() == b.toUpper();
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

// A comment as the formatter may lay it out: TABs as spaces, each line
// after the first without its leading blanks, CR LF as LF.
QString commentShape(const QString &comment)
{
    QString text = comment;
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        qsizetype k = 0;
        while (k < lines[i].size() && lines[i][k] == QLatin1Char(' '))
            ++k;
        lines[i].remove(0, k);
    }
    return lines.join(QLatin1Char('\n'));
}

bool isComment(const Token &t)
{
    return t.kind == Token::LineComment || t.kind == Token::BlockComment;
}

// The code tokens, or the comments, of a text in their order. The formatter
// may carry a comment past a word (the comment after AND or OR goes to the
// end of the line before it), which the server does not see; code and
// comments are each compared in their own order.
QList<Token> tokensOf(const QString &text, bool comments)
{
    QList<Token> r = kxfuzz::tokenize(text);
    r.removeIf([&](const Token &t) { return isComment(t) != comments; });
    return r;
}

void compare(const QString &before, const QString &after, bool anyCase, int depth)
{
    for (bool comments : {false, true}) {
        const QList<Token> a = tokensOf(before, comments);
        const QList<Token> b = tokensOf(after, comments);
        for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
            if (i >= a.size() || i >= b.size())
                kxfuzz::fail("formatter: tokens added or lost", before, after);
            const Token &x = a[i];
            const Token &y = b[i];
            if (x.kind != y.kind)
                kxfuzz::fail("formatter: a token changed its kind", x.text, y.text);
            bool same;
            switch (x.kind) {
            case Token::Word:
                same = sameWord(x.text, y.text, anyCase);
                break;
            case Token::Param:
                // ":name" is read without regard to case, like a word; ":"Name"" is not.
                same = x.text.contains(QLatin1Char('"')) ? x.text == y.text : sameWord(x.text, y.text, anyCase);
                break;
            case Token::Number:
                // "1e3" and "1E3" (or "0x1f" and "0X1F") are the same number.
                // Letters glued to a number make a faulty one, which is
                // changed as a word is: compared by the upper-case forms, since
                // a letter such as U+0587 becomes two in upper case, which a
                // comparison letter by letter without case does not match.
                same = x.text.toUpper() == y.text.toUpper();
                break;
            case Token::LineComment:
                same = commentShape(x.text) == commentShape(y.text);
                break;
            case Token::BlockComment:
                // In a routine body, a block comment left open is cut by the
                // closing tag, and the blank the layout puts before the tag
                // falls into it. Such a body is faulty to the server with or
                // without the blank; at the end of the whole text nothing may
                // be added.
                if (depth > 0 && x.open && y.open)
                    same = commentShape(x.text).trimmed() == commentShape(y.text).trimmed();
                else
                    same = commentShape(x.text) == commentShape(y.text);
                break;
            case Token::Dollar:
                same = x.text == y.text;
                if (same && depth < 8)
                    compare(x.body, y.body, anyCase, depth + 1);
                break;
            default:
                same = x.text == y.text;
                break;
            }
            if (!same)
                kxfuzz::fail("formatter: a token changed", x.text, y.text);
        }
    }
}

// The names in order of first appearance, upper-cased where the formatter
// may change their case.
QStringList bindNames(const QString &sql, bool anyCase)
{
    QStringList names;
    for (const QString &name : KxSQLParamNames(sql)) {
        const QString n = anyCase ? name.toUpper() : name;
        if (!names.contains(n))
            names << n;
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kxfuzz::Input in(data, size);
    const uint8_t a = in.byte();
    const uint8_t b = in.byte();
    TFormatOption o;
    o.Indent = a & 7;
    o.ItemReturn = (a >> 3) & 1;
    o.ReservePos = (a >> 4) & 1;
    o.CommaPos = (a >> 5) & 1;
    o.AndPos = (a >> 6) & 1;
    o.ReserveTrans = b % 3;
    o.ItemTrans = (b / 3) % 3;
    FormatOption = o;
    const QString sql = in.text(b & 0x80);
    const QString formatted = FormatSQL(sql);
    // Turning other words to upper or lower case is what the user asks for
    // with ItemTrans; only letters outside ASCII are then compared by their
    // upper-case forms.
    compare(sql, formatted, o.ItemTrans != 2, 0);
    const QStringList before = bindNames(sql, o.ItemTrans != 2);
    const QStringList after = bindNames(formatted, o.ItemTrans != 2);
    kxfuzz::check(before == after, "formatter: bind variables made or lost", before.join(u' '), after.join(u' '));
    return 0;
}
