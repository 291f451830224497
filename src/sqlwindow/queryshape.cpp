#include "sqlwindow/queryshape.h"

#include "platform/sql/kxsqllexer.h"

#include <QSet>

#include <algorithm>

#include <span>
#include <vector>

namespace qdesign {

namespace {

// One token of the statement, a parenthesised part being one unit that holds
// its own units.
struct TUnit
{
    enum Kind { Word, Name, Literal, Op, Dot, Comma, Group, Other };
    Kind kind = Other;
    QString text; // words in upper case, operators as written
    qsizetype start = 0;
    qsizetype end = 0;
    std::vector<TUnit> inner;
};

using Units = std::vector<TUnit>;
using Span = std::span<const TUnit>;

bool isOperatorChar(QChar c)
{
    return QStringView(u"+-*/<>=~!@#%^&|`?").contains(c);
}

// Whether the statement parser reads one of its keywords at the start of
// the word, as far as its ASCII letters, digits, "_", "#" and "$" go (the
// length it reads goes to `length`).
bool parserKeyword(QStringView word, qsizetype &length)
{
    static const QSet<QString> keywords{
        QStringLiteral("FROM"),   QStringLiteral("LEFT"),  QStringLiteral("RIGHT"),  QStringLiteral("INNER"),
        QStringLiteral("OUTER"),  QStringLiteral("JOIN"),  QStringLiteral("ON"),     QStringLiteral("WHERE"),
        QStringLiteral("GROUP"),  QStringLiteral("ORDER"), QStringLiteral("HAVING"), QStringLiteral("SET"),
        QStringLiteral("INTO"),   QStringLiteral("VALUES"), QStringLiteral("AS"),    QStringLiteral("SELECT"),
        QStringLiteral("BY"),     QStringLiteral("UNION"), QStringLiteral("FOR"),    QStringLiteral("INSERT"),
        QStringLiteral("UPDATE"), QStringLiteral("DELETE")};
    length = 0;
    while (length < word.size()) {
        const char16_t c = word[length].unicode();
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'
              || c == u'#' || c == u'$'))
            break;
        ++length;
    }
    return keywords.contains(word.left(length).toString().toUpper());
}

// The word ends earlier for the statement parser, and there as one of its
// keywords.
bool parserWordEnds(QStringView word)
{
    qsizetype length = 0;
    return parserKeyword(word, length) && length < word.size();
}

bool isParserBlank(QChar c)
{
    return QStringView(u" \t\r\n").contains(c);
}

// False for quoted text or a comment left open and for parentheses that do
// not pair.
bool readUnits(TkxSQLLexer &lexer, const QString &s, Units &out, bool inGroup)
{
    int brackets = 0;
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        if (!t.closed())
            return false;
        const QStringView text = QStringView(s).mid(t.start, t.length);
        // The statement parser's blanks are these four; another one would
        // be a part of a word to it.
        if (t.kind == TkxSQLTokenKind::Blank && !std::all_of(text.begin(), text.end(), isParserBlank))
            return false;
        if (t.kind == TkxSQLTokenKind::Blank || t.isComment())
            continue;
        TUnit u;
        u.start = t.start;
        u.end = t.end();
        switch (t.kind) {
        case TkxSQLTokenKind::Word:
            // The statement parser reads a word as far as its ASCII letters,
            // digits, "_", "#" and "$" go: "FROM" before a letter beyond
            // them would be a keyword to it.
            if (parserWordEnds(text))
                return false;
            // Outside parentheses the parser sees a keyword only after a
            // blank (in "COUNT(*)FROM t" the FROM is a part of the item), and
            // it skips the character after one as a blank unless it opens
            // the list of VALUES: 'SELECT"a"' would lose its quote and
            // "BY(a)" its parenthesis.
            if (qsizetype length = 0; !inGroup && parserKeyword(text, length)) {
                const qsizetype after = t.start + length;
                if ((t.start > 0 && !isParserBlank(s[t.start - 1]))
                    || (after < s.size() && !isParserBlank(s[after])
                        && !(s[after] == u'(' && text.compare(u"VALUES", Qt::CaseInsensitive) == 0)))
                    return false;
            }
            u.kind = TUnit::Word;
            u.text = text.toString().toUpper();
            break;
        case TkxSQLTokenKind::QuotedName:
            // A name of no characters is none: the design would write
            // nothing in its place.
            if ((text.startsWith(u'"') ? text : text.mid(2)) == u"\"\"")
                return false;
            u.kind = TUnit::Name;
            u.text = text.toString();
            break;
        case TkxSQLTokenKind::Param:
            // ':"name' without its closing quote runs to the end of the text.
            if (text.startsWith(u":\"") && (text.size() < 3 || !text.endsWith(u'"')))
                return false;
            [[fallthrough]];
        case TkxSQLTokenKind::Number:
        case TkxSQLTokenKind::String:
        case TkxSQLTokenKind::DollarString:
        case TkxSQLTokenKind::Positional:
            u.kind = TUnit::Literal;
            break;
        case TkxSQLTokenKind::Symbol:
            if (text == u"(") {
                u.kind = TUnit::Group;
                if (!readUnits(lexer, s, u.inner, true))
                    return false;
                u.end = lexer.position();
            } else if (text == u")") {
                return inGroup;
            } else if (text == u",") {
                u.kind = TUnit::Comma;
            } else if (text == u".") {
                u.kind = TUnit::Dot;
            } else if (text == u"[" || text == u"]") {
                brackets += text == u"[" ? 1 : -1;
            } else if (text == u":" && (brackets <= 0 || (t.end() < s.size() && s[t.end()] == u'='))) {
                // Only an array slice has a lone colon; written after a
                // blank, ":a" would be a parameter. ":=" is one token to the
                // server (a named argument's mark) and to the formatter,
                // never a slice's colon: "[:==a" would be written "[:= = a".
                return false;
            } else if (text == u"::") {
                u.kind = TUnit::Op;
                u.text = text.toString();
            } else if (isOperatorChar(text.front())) {
                // ">=" comes as two symbols; written together they are one operator.
                if (!out.empty() && out.back().kind == TUnit::Op && out.back().end == t.start
                    && out.back().text != u"::") {
                    out.back().text += text;
                    out.back().end = t.end();
                    continue;
                }
                u.kind = TUnit::Op;
                u.text = text.toString();
            } else if (!(text == u"[" || text == u"]" || (text == u":" && brackets > 0))) {
                // A control character or a stray sign: no statement the
                // builder writes has one.
                return false;
            }
            break;
        default:
            return false;
        }
        // A name or word right after a name, word or literal ('"b"x') is an
        // alias to the parser only after a blank before the first.
        if ((u.kind == TUnit::Word || u.kind == TUnit::Name) && !out.empty() && out.back().end == u.start
            && (out.back().kind == TUnit::Word || out.back().kind == TUnit::Name || out.back().kind == TUnit::Literal))
            return false;
        out.push_back(std::move(u));
    }
    return !inGroup;
}

// Words that begin a clause or belong to a shape the builder cannot show.
const QSet<QString> &clauseWords()
{
    static const QSet<QString> words{
        QStringLiteral("SELECT"), QStringLiteral("FROM"),      QStringLiteral("WHERE"),     QStringLiteral("GROUP"),
        QStringLiteral("HAVING"), QStringLiteral("ORDER"),     QStringLiteral("SET"),       QStringLiteral("VALUES"),
        QStringLiteral("INTO"),   QStringLiteral("UNION"),     QStringLiteral("INTERSECT"), QStringLiteral("EXCEPT"),
        QStringLiteral("LIMIT"),  QStringLiteral("OFFSET"),    QStringLiteral("FETCH"),     QStringLiteral("FOR"),
        QStringLiteral("WINDOW"), QStringLiteral("RETURNING"), QStringLiteral("JOIN"),      QStringLiteral("ON"),
        QStringLiteral("USING"),  QStringLiteral("WITH"),      QStringLiteral("INSERT"),    QStringLiteral("UPDATE"),
        QStringLiteral("DELETE"), QStringLiteral("CREATE")};
    return words;
}

// Words that cannot end an expression (they wait for more).
const QSet<QString> &openWords()
{
    static const QSet<QString> words{
        QStringLiteral("AND"),     QStringLiteral("OR"),     QStringLiteral("NOT"),  QStringLiteral("IS"),
        QStringLiteral("IN"),      QStringLiteral("LIKE"),   QStringLiteral("ILIKE"), QStringLiteral("SIMILAR"),
        QStringLiteral("BETWEEN"), QStringLiteral("AS"),     QStringLiteral("CASE"), QStringLiteral("WHEN"),
        QStringLiteral("THEN"),    QStringLiteral("ELSE"),   QStringLiteral("DISTINCT"), QStringLiteral("ESCAPE"),
        QStringLiteral("ANY"),     QStringLiteral("ALL"),    QStringLiteral("SOME"), QStringLiteral("TO"),
        QStringLiteral("ASC"),     QStringLiteral("DESC"),   QStringLiteral("BY")};
    return words;
}

// Words that cannot begin an expression (they continue one).
const QSet<QString> &continuingWords()
{
    static const QSet<QString> words{QStringLiteral("AND"),   QStringLiteral("OR"),      QStringLiteral("AS"),
                                     QStringLiteral("IS"),    QStringLiteral("IN"),      QStringLiteral("LIKE"),
                                     QStringLiteral("ILIKE"), QStringLiteral("BETWEEN"), QStringLiteral("THEN"),
                                     QStringLiteral("WHEN"),  QStringLiteral("ELSE"),    QStringLiteral("END"),
                                     QStringLiteral("ASC"),   QStringLiteral("DESC"),    QStringLiteral("BY")};
    return words;
}

bool isWord(const TUnit &u, QLatin1StringView word)
{
    return u.kind == TUnit::Word && u.text == word;
}

bool isAndOr(const TUnit &u)
{
    return isWord(u, QLatin1StringView("AND")) || isWord(u, QLatin1StringView("OR"));
}

bool isName(const TUnit &u)
{
    return u.kind == TUnit::Name
        || (u.kind == TUnit::Word && !clauseWords().contains(u.text) && !openWords().contains(u.text)
            && !continuingWords().contains(u.text));
}

// A name the design keeps read back without its quotes (a box's, the
// view's): a Unicode-escaped one ("U&...") would be taken for a name of
// those very characters.
bool isObjectName(const TUnit &u)
{
    return isName(u) && !(u.kind == TUnit::Name && u.text.startsWith(u"U&", Qt::CaseInsensitive));
}

// name, or name.name... (the formatter may put a blank after the dot).
bool isQualifiedName(Span s)
{
    if (s.empty() || !isName(s[0]))
        return false;
    size_t i = 1;
    while (i + 1 < s.size() && s[i].kind == TUnit::Dot && isName(s[i + 1]))
        i += 2;
    return i == s.size();
}

std::vector<Span> splitAtCommas(Span s)
{
    std::vector<Span> items;
    size_t from = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i].kind == TUnit::Comma) {
            items.push_back(s.subspan(from, i - from));
            from = i + 1;
        }
    }
    return items;
}

bool isList(Span s, bool (*item)(Span));

// Signs before an operand: "=++b" is "=" and "++b" to the server, which
// ends an operator of + and - alone at its first sign, and the formatter
// writes it so.
bool isSigns(const QString &op)
{
    return !op.isEmpty() && std::all_of(op.begin(), op.end(), [](QChar c) { return c == u'+' || c == u'-'; });
}

bool isExpression(Span s)
{
    if (s.empty())
        return false;
    const TUnit &first = s.front();
    const TUnit &last = s.back();
    if (first.kind == TUnit::Dot || first.kind == TUnit::Comma)
        return false;
    if (first.kind == TUnit::Word && continuingWords().contains(first.text))
        return false;
    if (first.kind == TUnit::Op && !isSigns(first.text) && first.text != u"~" && first.text != u"@"
        && !(first.text == u"*" && s.size() == 1))
        return false;
    int cases = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const TUnit &u = s[i];
        const TUnit *next = i + 1 < s.size() ? &s[i + 1] : nullptr;
        if (u.kind == TUnit::Comma)
            return false;
        // BY outside parentheses would start another item, AS belongs
        // only before an item's alias, and a CASE without its END runs on
        // into the next clause.
        if (isWord(u, QLatin1StringView("BY")) || isWord(u, QLatin1StringView("AS")))
            return false;
        if (u.kind == TUnit::Group) {
            // Parentheses of their own (not a call's, the formatter may put a
            // blank after its name) hold a sub-query or expressions, which
            // the builder may show without them.
            const bool call = i > 0 && isName(s[i - 1]);
            if (!call && !u.inner.empty() && !isWord(u.inner.front(), QLatin1StringView("SELECT"))
                && !isList(u.inner, isExpression))
                return false;
        }
        if (isWord(u, QLatin1StringView("CASE")))
            ++cases;
        if (isWord(u, QLatin1StringView("END")) && --cases < 0)
            return false;
        if (u.kind == TUnit::Word && clauseWords().contains(u.text))
            return false;
        if (u.kind == TUnit::Dot) {
            // Only a name or a parenthesised part is qualified: in "BETWEEN
            // 1 AND.a" the AND is the operator's, not a table's name.
            const TUnit &prev = s[i - 1];
            if (!isName(prev) && prev.kind != TUnit::Group)
                return false;
            if (!next || !(next->kind == TUnit::Word || next->kind == TUnit::Name
                           || (next->kind == TUnit::Op && next->text == u"*")))
                return false;
        }
        if (u.kind == TUnit::Op && next) {
            if (next->kind == TUnit::Op && !isSigns(next->text))
                return false;
            if (isAndOr(*next))
                return false;
        }
        if (isAndOr(u) && next && isAndOr(*next))
            return false;
        // An operand follows AND and OR ("a. and" is a column): in "a AND= b"
        // the condition would lose its "a".
        if (isAndOr(u) && !(i > 0 && s[i - 1].kind == TUnit::Dot) && next && next->kind == TUnit::Op
            && !isSigns(next->text) && next->text != u"~" && next->text != u"@")
            return false;
    }
    if (cases != 0)
        return false;
    if (last.kind == TUnit::Op && !(last.text == u"*" && (s.size() == 1 || s[s.size() - 2].kind == TUnit::Dot)))
        return false;
    if (last.kind == TUnit::Dot || (last.kind == TUnit::Word && openWords().contains(last.text)))
        return false;
    return true;
}

// An expression and its alias, written with AS or without.
bool isSelectItem(Span s)
{
    if (s.size() >= 3 && isWord(s[s.size() - 2], QLatin1StringView("AS")))
        return isName(s.back()) && isExpression(s.first(s.size() - 2));
    return isExpression(s);
}

// A condition of WHERE or HAVING: an expression whose operators outside
// parentheses the statement parser reads as written. It cuts a comparison
// (the signs !<=>) out of an operator that holds other signs, so "<->" or
// "<?>" would come apart.
bool isCondition(Span s)
{
    for (const TUnit &u : s) {
        if (u.kind != TUnit::Op || u.text == u"::")
            continue;
        QString op = u.text;
        // As the server reads it: without one of ~!@#%^&|`? an operator ends
        // in no + or -, which begin the next operand ("=-1").
        if (!std::any_of(op.begin(), op.end(), [](QChar c) { return QStringView(u"~!@#%^&|`?").contains(c); }))
            while (op.size() > 1 && (op.endsWith(u'+') || op.endsWith(u'-')))
                op.chop(1);
        const auto comparison = [](QChar c) { return QStringView(u"!<=>").contains(c); };
        if (std::any_of(op.begin(), op.end(), comparison) && !std::all_of(op.begin(), op.end(), comparison))
            return false;
    }
    return isExpression(s);
}

bool isList(Span s, bool (*item)(Span))
{
    for (const Span &i : splitAtCommas(s))
        if (!item(i))
            return false;
    return true;
}

bool isOrderItem(Span s)
{
    // NULLS FIRST / LAST has no place in the design's sort columns.
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (isWord(s[i], QLatin1StringView("NULLS"))
            && (isWord(s[i + 1], QLatin1StringView("FIRST")) || isWord(s[i + 1], QLatin1StringView("LAST"))))
            return false;
    if (!s.empty() && (isWord(s.back(), QLatin1StringView("ASC")) || isWord(s.back(), QLatin1StringView("DESC"))))
        s = s.first(s.size() - 1);
    return isExpression(s);
}

// A table, view or sub-query with an alias, written with AS or without.
bool isTableItem(Span s)
{
    size_t i = 0;
    if (!s.empty() && s[0].kind == TUnit::Group) {
        if (s[0].inner.empty() || !isWord(s[0].inner.front(), QLatin1StringView("SELECT")))
            return false;
        i = 1;
    } else {
        // A box holds a schema and a name: a third part (a database) would
        // be dropped.
        if (s.empty() || !isObjectName(s[0]))
            return false;
        i = 1;
        if (i + 1 < s.size() && s[i].kind == TUnit::Dot && isObjectName(s[i + 1]))
            i += 2;
    }
    Span rest = s.subspan(i);
    if (!rest.empty() && isWord(rest[0], QLatin1StringView("AS")))
        return rest.size() == 2 && isName(rest[1]);
    return rest.empty() || (rest.size() == 1 && isName(rest[0]));
}

bool isAssignment(Span s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i].kind == TUnit::Op && s[i].text == u"=")
            return isQualifiedName(s.first(i)) && isExpression(s.subspan(i + 1));
    return false;
}

class TShape
{
public:
    TShape(const QString &text, const Units &units) : text(text), u(units) {}

    bool read()
    {
        if (at("CREATE")) {
            // The parser knows the two words only with one blank between them.
            if (u.size() < 2 || !isWord(u[1], QLatin1StringView("VIEW"))
                || QStringView(text).mid(u[0].start, u[1].end - u[0].start).compare(u"CREATE VIEW", Qt::CaseInsensitive) != 0)
                return false;
            size_t as = 2;
            while (as < u.size() && !isWord(u[as], QLatin1StringView("AS")))
                ++as;
            // One name: the design writes the view's name alone, so a
            // schema in front would be lost on the way back.
            if (as != 3 || !isObjectName(u[2]))
                return false;
            i = as + 1;
            return at("SELECT") && select();
        }
        if (at("SELECT"))
            return select();
        if (take("INSERT"))
            return insert();
        if (take("UPDATE"))
            return update();
        if (take("DELETE"))
            return take("FROM") && isTableItem(segment()) && where() && i == u.size();
        return false;
    }

private:
    bool at(const char *word) const { return i < u.size() && isWord(u[i], QLatin1StringView(word)); }
    bool take(const char *word)
    {
        if (!at(word))
            return false;
        ++i;
        return true;
    }
    // The units up to the next clause word.
    Span segment()
    {
        const size_t from = i;
        while (i < u.size() && !(u[i].kind == TUnit::Word && clauseWords().contains(u[i].text)))
            ++i;
        return Span(u).subspan(from, i - from);
    }
    bool where() { return !take("WHERE") || isCondition(segment()); }

    bool select()
    {
        ++i;
        // The builder itself writes a SELECT without items for boxes with no
        // column shown, and one without FROM for items without a box.
        const Span items = segment();
        if (!items.empty() && !isList(items, isSelectItem))
            return false;
        if (i == u.size())
            return true;
        if (!take("FROM") || !isList(segment(), isTableItem) || !where())
            return false;
        if (take("GROUP") && !(take("BY") && isList(segment(), isExpression)))
            return false;
        if (take("HAVING") && !isCondition(segment()))
            return false;
        if (take("ORDER") && !(take("BY") && isList(segment(), isOrderItem)))
            return false;
        return i == u.size();
    }

    bool insert()
    {
        if (!take("INTO"))
            return false;
        Span target = segment();
        if (!target.empty() && target.back().kind == TUnit::Group) {
            const Units &columns = target.back().inner;
            if (!isList(columns, isQualifiedName))
                return false;
            target = target.first(target.size() - 1);
        }
        if (!isTableItem(target))
            return false;
        if (take("VALUES")) {
            const Span values = segment();
            if (values.size() != 1 || values[0].kind != TUnit::Group || !isList(values[0].inner, isExpression))
                return false;
        }
        return i == u.size();
    }

    bool update()
    {
        if (!isTableItem(segment()) || !take("SET"))
            return false;
        // The builder writes "SET" with nothing after it until a row has a value.
        const Span assignments = segment();
        if (!assignments.empty() && !isList(assignments, isAssignment))
            return false;
        return where() && i == u.size();
    }

    const QString &text;
    const Units &u;
    size_t i = 0;
};

} // namespace

bool IsOneExpression(const QString &text)
{
    Units units;
    TkxSQLLexer lexer(text);
    if (!readUnits(lexer, text, units, false))
        return false;
    // Two operands in a row other than a call or a typed literal ("(a)b",
    // "a b") are an expression and an alias to the parser, or nothing.
    const auto operand = [](const TUnit &u) {
        return u.kind == TUnit::Group || u.kind == TUnit::Literal || u.kind == TUnit::Name || isName(u);
    };
    for (size_t i = 0; i + 1 < units.size(); ++i) {
        const TUnit &u = units[i];
        const TUnit &next = units[i + 1];
        const bool call = isName(u) || u.kind == TUnit::Name ? next.kind == TUnit::Group : false;
        const bool typed = isName(u) && next.kind == TUnit::Literal;
        if (operand(u) && operand(next) && !call && !typed)
            return false;
    }
    return isExpression(units);
}

bool BuilderCanRead(const QString &statement)
{
    Units units;
    TkxSQLLexer lexer(statement);
    if (!readUnits(lexer, statement, units, false))
        return false;
    return TShape(statement, units).read();
}

} // namespace qdesign
