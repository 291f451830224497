#include "sqlparser.h"

#include "core/filehelpers.h"
#include "core/quoting.h"
#include "platform/sql/kxsqllexer.h"

#include <algorithm>

namespace sqlparser_impl {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

QString trimBlanks(QStringView s)
{
    return TrimBlanks(s.toString());
}

bool isRemLine(const QString &line)
{
    const QString t = trimBlanks(line).toUpper();
    if (t.isEmpty())
        return true;
    if (t.startsWith(u"REMARK") && (t.size() == 6 || isBlank(t[6])))
        return true;
    return t.startsWith(u"REM") && (t.size() == 3 || isBlank(t[3]));
}

bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_'
           || u == u'#' || u == u'$';
}

bool isOperatorChar(QChar c)
{
    return c == u'!' || c == u'<' || c == u'=' || c == u'>';
}

enum class Clause { SelectList, Assignments, InsertColumns, Values, Tables, Condition, Groups, Having, Orders };

// One pass over one statement. Positions are 0-based; an item runs from
// itemStart, its last word from lastWord, an assignment's "=" is assignMark.
class Scanner
{
public:
    Scanner(const QString &sql, TkxParseList &columns, TkxParseList &tables, TkxParseList &orders,
            QStringList &conditions, QStringList &groups, QStringList &havings, const QString &errorMessage,
            QString &viewName, const QList<TkxSQLToken> &opaque, TkxParsedText textMode)
        : s(sql), n(int(sql.size())), Columns(columns), Tables(tables), Orders(orders), Conditions(conditions),
          Groups(groups), Havings(havings), err(errorMessage), viewName(viewName), lenient(errorMessage.isEmpty()),
          asTyped(textMode == TkxParsedText::AsTyped), opaque(opaque)
    {
    }

    // Scans the statement that the first keyword at or after `from` begins.
    TkxSQLType run(int from);
    // Where a further statement begins (lenient mode), or -1.
    int furtherStatement = -1;

private:
    bool matchAt(int p, QLatin1StringView word) const
    {
        return p + int(word.size()) <= n && QStringView(s).mid(p, word.size()).compare(word, Qt::CaseInsensitive) == 0;
    }
    // The text from a through b, trimmed, with its comments left out.
    QString copy(int a, int b) const
    {
        if (b < a)
            return QString();
        auto t = std::lower_bound(opaque.begin(), opaque.end(), a,
                                  [](const TkxSQLToken &tok, int pos) { return tok.end() <= pos; });
        QString r;
        int from = a;
        for (; t != opaque.end() && t->start <= b; ++t) {
            if (!t->isComment())
                continue;
            r += QStringView(s).mid(from, qMax<qsizetype>(0, t->start - from));
            r += u' ';
            from = int(t->end());
        }
        if (from == a)
            return trimBlanks(QStringView(s).mid(a, b - a + 1));
        if (from <= b)
            r += QStringView(s).mid(from, b - from + 1);
        return trimBlanks(r);
    }
    // The end of the comment that starts at q, or q.
    int commentEnd(int q) const
    {
        auto t = std::lower_bound(opaque.begin(), opaque.end(), q,
                                  [](const TkxSQLToken &tok, int pos) { return tok.start < pos; });
        return t != opaque.end() && t->start == q && t->isComment() ? int(t->end()) : q;
    }
    void startItem(int p) { itemStart = lastWord = assignMark = p; }
    [[noreturn]] void fail() const { throw ESQLParseError(err); }
    bool inConditionText() const { return clause == Clause::Condition || clause == Clause::Having; }
    QStringList &conditionTarget() { return clause == Clause::Having ? Havings : Conditions; }
    static void addText(QStringList &list, const QString &text)
    {
        if (!text.isEmpty())
            list.append(text);
    }
    void addPair(TkxParseList &list, QString name, const QString &alias);
    void flush(int e, bool adjust = true);
    // The blank and keyword rules; returns false when the scan ends.
    bool blank(int &p);

    const QString &s;
    const int n;
    TkxParseList &Columns;
    TkxParseList &Tables;
    TkxParseList &Orders;
    QStringList &Conditions;
    QStringList &Groups;
    QStringList &Havings;
    const QString &err;
    QString &viewName;
    const bool lenient;
    const bool asTyped;

    TkxSQLType kind = sqltNone;
    Clause clause = Clause::SelectList;
    int depth = 0;
    QChar quote;
    int itemStart = 0;
    int lastWord = 0;
    int assignMark = 0;
    bool seenLeftRight = false;
    bool seenInner = false;
    bool seenOuter = false;
    bool seenJoin = false;
    QStringList values;
    int endPos = 0;
    // Literals, quoted names, quoted parameter markers and comments in text
    // order, and the next one that the scan has not passed yet.
    const QList<TkxSQLToken> &opaque;
    qsizetype nextOpaque = 0;
};

// The first place of `what` in `text` outside quoted text and parentheses, or -1.
qsizetype indexOutside(const QString &text, QStringView what)
{
    int depth = 0;
    TkxSQLLexer lexer(text);
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        // A parameter marker is one word: ':"a b"' may hold blanks, line
        // breaks and parentheses of its name.
        if (t.isQuoted() || t.isComment() || t.kind == TkxSQLTokenKind::Param)
            continue;
        for (qsizetype i = t.start; i < t.end(); ++i) {
            const QChar c = text[i];
            if (c == u'(')
                ++depth;
            else if (c == u')')
                --depth;
            else if (depth == 0 && QStringView(text).mid(i).startsWith(what, Qt::CaseInsensitive))
                return i;
        }
    }
    return -1;
}

// The first blank outside quoted text and parentheses that "AS" follows as
// a word of its own, or -1.
qsizetype asOutside(const QString &text)
{
    for (qsizetype from = 0;;) {
        const qsizetype i = indexOutside(text.mid(from), u"AS");
        if (i < 0)
            return -1;
        const qsizetype at = from + i;
        const bool after = at + 2 == text.size() || !isWordChar(text[at + 2]);
        if (at > 0 && isBlank(text[at - 1]) && after)
            return at - 1;
        from = at + 2;
    }
}

// The blank outside quoted text and parentheses before a table's alias:
// none next to a dot ("s .t" is one name), or -1.
qsizetype aliasBlank(const QString &text)
{
    for (qsizetype from = 0;;) {
        const qsizetype i = indexOutside(text.mid(from), u" ");
        if (i < 0)
            return -1;
        const qsizetype at = from + i;
        qsizetype next = at;
        while (next < text.size() && isBlank(text[next]))
            ++next;
        qsizetype before = at;
        while (before > 0 && isBlank(text[before - 1]))
            --before;
        if ((next == text.size() || text[next] != u'.') && (before == 0 || text[before - 1] != u'.'))
            return at;
        from = next;
    }
}

void Scanner::addPair(TkxParseList &list, QString name, const QString &alias)
{
    if (asTyped) {
        const qsizetype as = asOutside(name);
        const qsizetype crlf = indexOutside(name, u"\r\n");
        const qsizetype cut = as >= 0 && crlf >= 0 ? qMin(as, crlf) : qMax(as, crlf);
        if (cut >= 0)
            name = trimBlanks(QStringView(name).left(cut));
        const qsizetype space = clause == Clause::Tables && alias.isEmpty() ? aliasBlank(name) : -1;
        if (space >= 0)
            list.Add(name.left(space), trimBlanks(QStringView(name).mid(space + 1)));
        else if (!name.isEmpty())
            list.Add(name, alias);
        else if (!alias.isEmpty())
            list.Add(alias, QString());
        return;
    }
    if (!name.isEmpty()) {
        const qsizetype as = name.indexOf(u" AS", 0, Qt::CaseInsensitive);
        const qsizetype crlf = name.indexOf(u"\r\n");
        qsizetype cut = -1;
        if (as >= 0 && crlf >= 0)
            cut = qMin(as, crlf);
        else if (as >= 0)
            cut = as;
        else
            cut = crlf;
        if (cut >= 0)
            name = trimBlanks(QStringView(name).left(cut));
    }
    if (clause == Clause::Tables && alias.isEmpty()) {
        // A blank inside a double-quoted name separates nothing.
        bool quoted = false;
        for (qsizetype i = 0; i < name.size(); ++i) {
            if (name.at(i) == u'"')
                quoted = !quoted;
            else if (name.at(i) == u' ' && !quoted) {
                list.Add(name.left(i), name.mid(i + 1));
                return;
            }
        }
    }
    if (!name.isEmpty())
        list.Add(QuoteIdentifier(name), alias);
    else if (!alias.isEmpty())
        list.Add(alias, QString());
}

void Scanner::flush(int e, bool adjust)
{
    // A one-word item is a name without alias; a condition's last word is
    // the rest of the condition, one word or not.
    if (adjust && itemStart == lastWord && !inConditionText())
        lastWord = e + 1;
    // A last word that begins with a dot ends the name before it ("s".t,
    // a .b), and so does one after a name that ends in a dot (a. b, but not
    // the number "2. x"): the item is one name, taken as written.
    const auto endsInDot = [](const QString &text) {
        const QList<TkxSQLToken> tokens = KxSQLTokens(text);
        return !tokens.isEmpty() && tokens.last().kind == TkxSQLTokenKind::Symbol
               && QStringView(text).mid(tokens.last().start, tokens.last().length) == u".";
    };
    const auto addItem = [&](TkxParseList &list) {
        const QString alias = copy(lastWord, e);
        const QString name = copy(itemStart, lastWord - 1);
        if (alias.startsWith(u'.') || (!alias.isEmpty() && endsInDot(name)))
            addPair(list, copy(itemStart, e), QString());
        else
            addPair(list, name, alias);
    };
    switch (clause) {
    case Clause::SelectList:
        addItem(Columns);
        break;
    case Clause::Assignments:
        addPair(Columns, copy(itemStart, assignMark - 1), copy(assignMark + 1, e));
        break;
    case Clause::Tables:
        addItem(Tables);
        break;
    case Clause::Orders:
        addItem(Orders);
        break;
    case Clause::InsertColumns:
        addPair(Columns, copy(itemStart, e), QString());
        break;
    case Clause::Values:
        addText(values, copy(itemStart, e));
        break;
    case Clause::Groups:
        addText(Groups, copy(itemStart, e));
        break;
    case Clause::Condition:
        addText(Conditions, copy(lastWord, e));
        break;
    case Clause::Having:
        addText(Havings, copy(lastWord, e));
        break;
    }
}

bool Scanner::blank(int &p)
{
    if (inConditionText()) {
        addText(conditionTarget(), copy(lastWord, p - 1));
        lastWord = p;
    }
    int q = p;
    for (;;) {
        while (q < n && isBlank(s[q]))
            ++q;
        const int e = q < n ? commentEnd(q) : q;
        if (e == q)
            break;
        q = e;
    }
    if (q >= n) {
        p = n;
        return true;
    }
    int w = q;
    while (w < n && isWordChar(s[w]))
        ++w;
    const QString word = s.mid(q, w - q).toUpper();
    // The scan resumes with the character after the keyword; the new item starts
    // one position later.
    auto skipAfter = [&] {
        p = w;
        startItem(w + 1);
    };
    const bool insertLists = clause == Clause::InsertColumns || clause == Clause::Values;

    if (word == u"FROM") {
        if (clause == Clause::SelectList)
            flush(q - 1);
        clause = Clause::Tables;
        skipAfter();
    } else if ((word == u"LEFT" || word == u"RIGHT") && clause == Clause::Tables) {
        flush(q - 1, false);
        seenLeftRight = true;
        skipAfter();
    } else if ((word == u"INNER" || word == u"OUTER") && clause == Clause::Tables) {
        if (!seenLeftRight)
            flush(q - 1, false);
        (word == u"INNER" ? seenInner : seenOuter) = true;
        skipAfter();
    } else if (word == u"JOIN" && clause == Clause::Tables) {
        if (!seenLeftRight && !seenInner && !seenOuter)
            flush(q - 1, false);
        seenJoin = true;
        skipAfter();
    } else if (word == u"ON" && clause == Clause::Tables && seenJoin) {
        flush(q - 1, false);
        clause = Clause::Condition;
        seenLeftRight = seenInner = seenOuter = seenJoin = false;
        skipAfter();
    } else if (word == u"WHERE" || word == u"GROUP" || word == u"ORDER") {
        if (clause == Clause::SelectList)
            fail();
        if (!insertLists)
            flush(q - 1);
        clause = word == u"WHERE" ? Clause::Condition : word == u"GROUP" ? Clause::Groups : Clause::Orders;
        skipAfter();
    } else if (word == u"HAVING") {
        if (clause == Clause::SelectList || clause == Clause::Orders)
            fail();
        if (!insertLists)
            flush(q - 1);
        clause = Clause::Having;
        skipAfter();
    } else if (word == u"SET" && kind == sqltUpdate) {
        if (clause == Clause::Tables)
            flush(q - 1);
        clause = Clause::Assignments;
        skipAfter();
    } else if (word == u"INTO") {
        skipAfter();
    } else if (word.isEmpty() && s[q] == u'(' && kind == sqltInsert && clause == Clause::Tables) {
        flush(q - 1, false);
        clause = Clause::InsertColumns;
        itemStart = assignMark = q + 1;
        p = q;
    } else if (word == u"VALUES" && kind == sqltInsert) {
        if (clause == Clause::Tables)
            flush(q - 1, false);
        clause = Clause::Values;
        skipAfter();
    } else if (word == u"AS" && kind == sqltCreateView && !(asTyped && !viewName.isEmpty())) {
        // Read as typed, only the view's own AS is the keyword: a later
        // one names an item or a table as in a SELECT.
        if (itemStart == lastWord)
            lastWord = q;
        if (clause == Clause::Tables)
            viewName = copy(lastWord, q - 1);
        skipAfter();
    } else if (word == u"SELECT" && kind == sqltCreateView && !viewName.isEmpty()) {
        clause = Clause::SelectList;
        skipAfter();
    } else if (word == u"BY") {
        skipAfter();
    } else if (word == u"UNION" || word == u"FOR") {
        fail();
    } else if (word == u"SELECT" || word == u"INSERT" || word == u"UPDATE" || word == u"DELETE") {
        if (lenient) {
            endPos = q;
            furtherStatement = q;
            return false;
        }
        p = q;
    } else if (s[q] == u';' && (s[q - 1] == u'\n' || s[q - 1] == u' ') && q + 1 < n
               && (s[q + 1] == u'\r' || s[q + 1] == u' ')) {
        if (!lenient) {
            endPos = q;
            return false;
        }
        p = q;
    } else {
        // A comma after blanks ends the item: its last word stays the alias.
        if (s[q] != u',' || depth > 0)
            lastWord = q;
        p = q;
    }
    return true;
}

TkxSQLType Scanner::run(int from)
{
    viewName.clear();
    // The words that start a statement of each kind, and the clause that follows.
    struct Start
    {
        QLatin1StringView word;
        TkxSQLType kind;
        Clause clause;
    };
    static constexpr Start starts[] = {
        {QLatin1StringView("SELECT"), sqltSelect, Clause::SelectList},
        {QLatin1StringView("INSERT"), sqltInsert, Clause::Tables},
        {QLatin1StringView("UPDATE"), sqltUpdate, Clause::Tables},
        {QLatin1StringView("DELETE"), sqltDelete, Clause::Tables},
        {QLatin1StringView("CREATE VIEW"), sqltCreateView, Clause::Tables},
    };
    auto startAt = [&](int at) -> const Start * {
        for (const Start &start : starts)
            if (matchAt(at, start.word))
                return &start;
        return nullptr;
    };
    int p = from;
    const Start *start = nullptr;
    for (; p < n; ++p) {
        start = startAt(p);
        if (start)
            break;
    }
    if (start) {
        kind = start->kind;
        clause = start->clause;
        p += int(start->word.size());
    }
    if (kind == sqltNone)
        return sqltNone;
    startItem(p);
    endPos = n;

    nextOpaque = std::lower_bound(opaque.begin(), opaque.end(), p,
                                  [](const TkxSQLToken &t, int pos) { return t.start < pos; })
                 - opaque.begin();
    while (p < n) {
        const QChar c = s[p];
        while (nextOpaque < opaque.size() && opaque[nextOpaque].start < p)
            ++nextOpaque;
        if (nextOpaque < opaque.size() && opaque[nextOpaque].start == p) {
            // A literal or quoted name is one item part; a comment is passed over.
            const TkxSQLToken &t = opaque[nextOpaque];
            const int last = int(t.end()) - 1;
            const bool viewNameQuote = t.kind == TkxSQLTokenKind::QuotedName && kind == sqltCreateView
                                       && viewName.isEmpty();
            if (t.isQuoted() && !viewNameQuote) {
                if (depth == 0 && inConditionText())
                    addText(conditionTarget(), copy(lastWord, p - 1));
                if (!t.closed()) {
                    if (depth == 0)
                        lastWord = p;
                    quote = s[p + t.openLength - 1];
                    break;
                }
                if (depth == 0) {
                    if (inConditionText())
                        addText(conditionTarget(), copy(p, last));
                    // A quoted name after blanks is a word of its own (an
                    // alias: a."b" AS "c"); after a dot it ends the name. A
                    // sort item ends in no quoted name but COLLATE's.
                    const bool ownWord = p > 0 && isBlank(s[p - 1])
                                         && (clause == Clause::SelectList || clause == Clause::Tables);
                    lastWord = ownWord ? p : last + 1;
                }
            }
            p = last + 1;
            continue;
        }
        if (c == u'(') {
            if (depth == 0) {
                if (kind == sqltInsert && clause == Clause::Tables) {
                    flush(p - 1, false);
                    clause = Clause::InsertColumns;
                    itemStart = assignMark = p + 1;
                } else if (clause == Clause::Values) {
                    values.clear();
                    itemStart = assignMark = p + 1;
                } else if (inConditionText()) {
                    addText(conditionTarget(), copy(lastWord, p - 1));
                }
                lastWord = p;
            }
            ++depth;
            ++p;
            continue;
        }
        if (c == u')') {
            if (--depth < 0)
                fail();
            if (depth == 0) {
                if (inConditionText()) {
                    addText(conditionTarget(), copy(lastWord, p));
                } else if (clause == Clause::InsertColumns) {
                    addPair(Columns, copy(itemStart, p - 1), QString());
                    clause = Clause::Values;
                    itemStart = p + 1;
                } else if (clause == Clause::Values) {
                    addText(values, copy(itemStart, p - 1));
                    itemStart = p + 1;
                }
                lastWord = p + 1;
            }
            ++p;
            continue;
        }
        if (c == u',') {
            if (depth == 0 || lenient
                || (depth == 1 && (clause == Clause::InsertColumns || clause == Clause::Values))) {
                flush(p - 1);
                if (inConditionText())
                    fail();
                startItem(p + 1);
            }
            ++p;
            continue;
        }
        if (isOperatorChar(c) && (depth == 0 || lenient)) {
            if (clause == Clause::Condition) {
                addText(Conditions, copy(lastWord, p - 1));
                int q = p;
                while (q < n && isOperatorChar(s[q]))
                    ++q;
                Conditions.append(s.mid(p, q - p));
                lastWord = q;
                p = q;
                continue;
            }
            if (c == u'=' && assignMark == itemStart)
                assignMark = p;
            ++p;
            continue;
        }
        if (isBlank(c) && (depth == 0 || lenient)) {
            if (!blank(p))
                break;
            continue;
        }
        ++p;
    }

    if (!copy(itemStart, endPos - 1).isEmpty() && clause != Clause::InsertColumns && clause != Clause::Values)
        flush(endPos - 1);
    if (!quote.isNull())
        fail();
    if (depth > 0 && !lenient)
        fail();
    if (kind == sqltInsert) {
        if (Columns.Count() == 0) {
            for (const QString &v : std::as_const(values))
                Columns.Add(QString(), v);
        } else {
            if (values.size() != Columns.Count())
                fail();
            for (int i = 0; i < Columns.Count(); ++i)
                Columns.SetAlias(i, values[i]);
        }
    }
    return kind;
}

} // namespace sqlparser_impl

void StripSQLComments(QStringList &Lines, bool FirstOnly)
{
    using namespace sqlparser_impl;
    while (!Lines.isEmpty() && isRemLine(Lines.first()))
        Lines.removeFirst();
    while (!Lines.isEmpty() && isRemLine(Lines.last()))
        Lines.removeLast();

    // Quoted text and comments may run over several lines: the lines are
    // read as one text and cut again at the same line breaks.
    for (QString &line : Lines)
        line = trimBlanks(line);
    const QString text = Lines.join(u'\n');
    QString out;
    out.reserve(text.size());
    TkxSQLLexer lexer(text);
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        if (t.kind == TkxSQLTokenKind::LineComment)
            continue;
        if (t.kind == TkxSQLTokenKind::BlockComment) {
            out += QString(QStringView(text).mid(t.start, t.length).count(u'\n'), u'\n');
            continue;
        }
        if (FirstOnly && t.kind == TkxSQLTokenKind::Symbol && text[t.start] == u';')
            break;
        out += QStringView(text).mid(t.start, t.length);
    }
    Lines = Lines.isEmpty() ? QStringList() : out.split(u'\n');
}

TkxSQLType ParseSQLStatement(const QString &SQL, TkxParseList &Columns, TkxParseList &Tables,
                             TkxParseList &Orders, QStringList &Conditions, QStringList &Groups,
                             QStringList &Havings, const QString &ErrorMessage, QString &ViewName)
{
    return ParseSQLStatement(SQL, Columns, Tables, Orders, Conditions, Groups, Havings, ErrorMessage, ViewName,
                             TkxParsedText::Quoted);
}

TkxSQLType ParseSQLStatement(const QString &SQL, TkxParseList &Columns, TkxParseList &Tables,
                             TkxParseList &Orders, QStringList &Conditions, QStringList &Groups,
                             QStringList &Havings, const QString &ErrorMessage, QString &ViewName,
                             TkxParsedText textMode)
{
    // Literals, quoted names, parameter markers with a quoted name (one word
    // whatever blanks and line breaks its name holds) and comments, found
    // once for all statements.
    QList<TkxSQLToken> opaque;
    TkxSQLLexer lexer(SQL);
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        if (t.isQuoted() || t.isComment()
            || (t.kind == TkxSQLTokenKind::Param && t.length > 1 && SQL[t.start + 1] == u'"'))
            opaque.append(t);
    }
    sqlparser_impl::Scanner scanner(SQL, Columns, Tables, Orders, Conditions, Groups, Havings, ErrorMessage,
                                    ViewName, opaque, textMode);
    const TkxSQLType kind = scanner.run(0);
    // In lenient mode further statements are collected into the same lists,
    // one after another; only the first one's kind is returned.
    for (int further = scanner.furtherStatement; further >= 0;) {
        QString furtherViewName;
        sqlparser_impl::Scanner next(SQL, Columns, Tables, Orders, Conditions, Groups, Havings, ErrorMessage,
                                     furtherViewName, opaque, textMode);
        next.run(further);
        further = next.furtherStatement;
    }
    return kind;
}
