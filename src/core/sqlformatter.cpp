#include "sqlformatter.h"

#include "core/reservewords.h"
#include "core/tooloptions.h"
#include "platform/rtl/stringlist.h"
#include "platform/sql/kxsqllexer.h"

#include <QSet>

namespace sqlformatter_impl {

enum class Stmt { None, Select, Insert, Update, Delete };
enum class Clause { SelectList, SetList, InsertColumns, ValuesList, TableList, Condition, GroupList, Having, OrderList };
enum class KeywordEffect { None, Consumed, LayOut };

// A character of an operator, as the server reads operators.
bool isOperatorChar(QChar c)
{
    return c.unicode() < 0x80 && QByteArrayView("+-*/<>=~!@#%^&|`?").contains(char(c.unicode()));
}

bool isDelimiter(QChar c)
{
    switch (c.unicode()) {
    case u'\t':
    case u'\n':
    case u'\r':
    case u' ':
    case u'"':
    case u'\'':
    case u'(':
    case u')':
    case u'*':
    case u',':
    case u'-':
    case u'/':
    case u';':
    case u'<':
    case u'=':
    case u'>':
        return true;
    default:
        return false;
    }
}

bool isLineSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// ASCII upper case: keywords are recognised without regard to ASCII case only.
QString asciiUpper(QStringView s)
{
    QString r(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        r[i] = QChar((u >= u'a' && u <= u'z') ? char16_t(u - 32) : u);
    }
    return r;
}

// The formatter's keyword list: the built-in default reserved words (the
// user's own list plays no part), upper case.
const QSet<QString> &reservedWords()
{
    static const QSet<QString> words = [] {
        TStringList list;
        AddDefaultReserveWords(list);
        QSet<QString> set;
        for (const QString &w : list)
            set.insert(asciiUpper(w));
        return set;
    }();
    return words;
}

// The longest default reserved word has 17 characters; numbers are never one.
bool isReservedWord(QStringView w)
{
    if (w.isEmpty() || w.size() > 17 || (w[0] >= u'0' && w[0] <= u'9'))
        return false;
    return reservedWords().contains(asciiUpper(w));
}

bool isLookAheadKeyword(const QString &up)
{
    static const QSet<QString> words = {
        QStringLiteral("SELECT"), QStringLiteral("FROM"),   QStringLiteral("WHERE"),  QStringLiteral("GROUP"),
        QStringLiteral("ORDER"),  QStringLiteral("HAVING"), QStringLiteral("RIGHT"),  QStringLiteral("LEFT"),
        QStringLiteral("INNER"),  QStringLiteral("OUTER"),  QStringLiteral("JOIN"),   QStringLiteral("INSERT"),
        QStringLiteral("VALUES"), QStringLiteral("UPDATE"), QStringLiteral("SET"),    QStringLiteral("DELETE"),
        QStringLiteral("UNION"),  QStringLiteral("FOR"),
    };
    return words.contains(up);
}

struct CarryResult
{
    bool carried = false;
    bool lineBreakWritten = false;
};

class Formatter
{
public:
    explicit Formatter(const TFormatOption &options) : opt(options) {}
    QString run(const QString &sql);

private:
    // --- output ---------------------------------------------------------
    void newline()
    {
        owedBreak = false;
        owedBlank = false;
        out += QLatin1String("\r\n");
        atLineStart = true;
        indented = false;
    }
    // A line comment ended where the formatter wrote no line break of its
    // own: whatever comes next must not join the comment's line.
    void payOwedBreak()
    {
        if (owedBreak) {
            newline();
            spaces(I);
        }
    }
    // A blank left out before a keyword that was to start a line of its
    // own; written when the keyword turns out not to (FROM in an UPDATE).
    void payOwedBlank(QChar first)
    {
        if (owedBlank) {
            owedBlank = false;
            if (first != u' ' && !atLineStart && !outEndsWith(u' '))
                out += u' ';
        }
    }
    void spaces(int count)
    {
        if (count > 0) {
            payOwedBreak();
            owedBlank = false;
            out.append(QString(count, u' '));
        }
        if (atLineStart)
            indented = true;
    }
    void text(QStringView t)
    {
        payOwedBreak();
        if (!t.isEmpty())
            payOwedBlank(t.front());
        out += t;
        if (atLineStart) {
            for (QChar c : t) {
                if (c != u' ') {
                    atLineStart = false;
                    break;
                }
            }
        }
    }
    void text(QChar c)
    {
        payOwedBreak();
        payOwedBlank(c);
        out += c;
        if (c != u' ')
            atLineStart = false;
    }
    // A delimiter, or the whole literal that begins with it, to the output or
    // to the pending text.
    void writeDelimiter(QChar c)
    {
        if (quotedText.isEmpty())
            text(c);
        else
            text(quotedText);
    }
    void appendDelimiter(QChar c)
    {
        if (quotedText.isEmpty())
            pending += c;
        else
            pending += quotedText;
    }
    void writePending()
    {
        if (!pending.isEmpty()) {
            text(pending);
            pending.clear();
        }
    }
    void ensureIndent()
    {
        if (atLineStart && !indented)
            spaces(I);
    }
    void breakUnlessAtLineStart()
    {
        if (!atLineStart && !out.isEmpty())
            newline();
        ensureIndent();
    }
    // The formatter's line break before a clause keyword: CR LF and I spaces.
    void lineBreak()
    {
        if (atLineStart) {
            while (out.endsWith(u' '))
                out.chop(1);
            indented = false;
        } else if (!out.isEmpty()) {
            newline();
        }
        spaces(I);
    }
    void breakPad(const QString &keyword, bool groupOrder = false)
    {
        writePending();
        lineBreak();
        text(pad(keyword, groupOrder));
    }
    bool outEndsWith(QChar c) const { return !out.isEmpty() && out.back() == c; }
    bool outTrimmedEndsWith(QLatin1StringView word) const
    {
        qsizetype e = out.size();
        while (e > 0 && isBlank(out[e - 1]))
            --e;
        return e >= word.size() && QStringView(out).mid(e - word.size(), word.size()).compare(word, Qt::CaseInsensitive) == 0;
    }

    // --- letter case and keyword column -----------------------------------
    QString keywordCase(QStringView w) const
    {
        if (opt.ReserveTrans == 0)
            return w.toString().toUpper();
        if (opt.ReserveTrans == 1)
            return w.toString().toLower();
        return w.toString();
    }
    // A keyword the formatter composes ("GROUP BY", "INSERT INTO") follows the
    // case of the source word when the case is left unchanged.
    QString keywordPhrase(QStringView w, QLatin1StringView second) const
    {
        QString tail = QString(second);
        if (opt.ReserveTrans == 1 || (opt.ReserveTrans != 0 && w.toString() == w.toString().toLower()))
            tail = tail.toLower();
        return keywordCase(w) + u' ' + tail;
    }
    QString wordCase(QStringView w) const
    {
        // A dollar-quote tag is matched by its case.
        if (w.startsWith(u'$'))
            return w.toString();
        if (isReservedWord(w))
            return keywordCase(w);
        // Case mapping turns half of a broken surrogate pair into U+FFFD:
        // such a word is left as it stands rather than changed.
        if (!w.isValidUtf16() || opt.ItemTrans == 2)
            return w.toString();
        // From its first "$" on a word keeps its case: a dollar-quote tag
        // that closes a body right after a word ("end$body$") is matched by
        // its case, and a name's case does not matter to the server.
        const qsizetype dollar = w.indexOf(u'$');
        const QStringView head = dollar < 0 ? w : w.first(dollar);
        const QStringView tail = dollar < 0 ? QStringView() : w.sliced(dollar);
        const QString converted = opt.ItemTrans == 0 ? head.toString().toUpper() : head.toString().toLower();
        // A letter whose other case is not the same letter again ("İ" lower
        // is "i" with a combining dot) would become another name: such a
        // word is left as it stands.
        if (converted.toUpper() != head.toString().toUpper())
            return w.toString();
        return converted + tail.toString();
    }
    QString pad(QString k, bool groupOrder) const
    {
        if (groupOrder) {
            if (opt.ReservePos == 0)
                k.prepend(u' ');
        } else if (k.size() < 6) {
            k = opt.ReservePos == 0 ? k.rightJustified(6, u' ') : k.leftJustified(6, u' ');
        }
        return k + u' ';
    }
    int continuation(Clause c) const
    {
        int base = 6;
        if (c == Clause::InsertColumns || c == Clause::ValuesList)
            base = 7;
        else if (c == Clause::GroupList || c == Clause::OrderList)
            base = 8;
        const bool conditionText = c == Clause::Condition || c == Clause::Having;
        if (opt.CommaPos == 1 || (opt.AndPos == 1 && conditionText))
            ++base;
        if ((c == Clause::GroupList || c == Clause::OrderList) && opt.ReservePos == 0)
            ++base;
        return base;
    }
    bool conditionClause() const { return clause == Clause::Condition || clause == Clause::Having; }

    // --- looking at the source --------------------------------------------
    QChar at(int p) const { return p >= 0 && p < n ? src[p] : QChar(); }
    bool isLineEnd(int p) const { return p >= n || p == syntheticEnd || src[p] == u'\r' || src[p] == u'\n'; }
    // The word after blanks from position p (line breaks are blanks too).
    // The first position at or after p that is no blank. Every blank of a run
    // looks ahead over the rest of the run, so the last answer is kept.
    int blanksEnd(int p) const
    {
        if (p >= blankRunFrom && p <= blankRunEnd)
            return blankRunEnd;
        int q = p;
        while (q < n && q != syntheticEnd && isBlank(src[q]))
            ++q;
        blankRunFrom = p;
        blankRunEnd = q;
        return q;
    }
    QString nextWord(int p, int *wordPos = nullptr) const
    {
        p = blanksEnd(p);
        if (wordPos)
            *wordPos = p;
        int e = p;
        while (e < n && e != syntheticEnd && !isDelimiter(src[e]))
            ++e;
        return asciiUpper(QStringView(src).mid(p, e - p));
    }
    // The look-ahead for a statement keyword; it closes an open join run
    // whenever it finds one.
    bool statementKeywordAhead(int p)
    {
        int wordPos = 0;
        const QString w = nextWord(p, &wordPos);
        bool found = false;
        if (w.isEmpty())
            found = clause == Clause::InsertColumns && at(wordPos) == u'(' && wordPos != syntheticEnd;
        else if (w == u"AND" || w == u"OR")
            found = opt.AndPos == 0 && opt.ItemReturn == 0;
        else
            found = isLookAheadKeyword(w);
        if (found)
            joinRun = false;
        return found;
    }
    bool commaAhead(int p) const
    {
        p = blanksEnd(p);
        return at(p) == u',' && p != syntheticEnd;
    }
    // Start of the line after the one holding p.
    int nextLineStart(int p) const
    {
        while (p < n && src[p] != u'\n' && src[p] != u'\r')
            ++p;
        if (p < n && src[p] == u'\r')
            ++p;
        if (p < n && src[p] == u'\n')
            ++p;
        return p;
    }
    int skipLineSpaces(int p) const
    {
        while (p < n && isLineSpace(src[p]))
            ++p;
        return p;
    }
    // The literal, quoted name or comment that starts at p, if any.
    const TkxSQLToken *opaqueAt(int p) const
    {
        auto t = std::lower_bound(opaque.begin(), opaque.end(), p,
                                  [](const TkxSQLToken &tok, int pos) { return tok.start < pos; });
        return t != opaque.end() && t->start == p ? &*t : nullptr;
    }
    bool commentAt(int p) const
    {
        const TkxSQLToken *t = opaqueAt(p);
        return t && t->isComment();
    }
    // c and the character before it in the text are one operator (">=",
    // "<>", "*/" ...), which a blank between them would split.
    bool continuesOperator() const
    {
        return pos > 0 && size_t(pos) < operatorJoin.size() && operatorJoin[size_t(pos)];
    }
    // A word that begins with an operator character where the pending text
    // ends with one: unless the text glued them, a blank keeps the two
    // operators apart.
    bool operatorAfterOperator(QStringView word) const
    {
        return !word.isEmpty() && isOperatorChar(word.front()) && !pending.isEmpty() && isOperatorChar(pending.back());
    }
    // A word that begins with an operator character right after another one
    // continues that operator (">=&"): a blank between them would split it.
    bool gluedToOperator(QStringView word) const
    {
        return !word.isEmpty() && isOperatorChar(word.front())
               && isOperatorChar(at(int(word.data() - src.constData()) - 1));
    }
    // A word that begins with ":" glued to what stands before it (a literal,
    // a dollar quote, a name): a blank between them would make the colon and
    // the word after it a bind variable (":2" in "$$1$$:2").
    bool gluedColon(QStringView word) const
    {
        if (word.isEmpty() || word.front() != u':')
            return false;
        const int start = int(word.data() - src.constData());
        return start > 0 && !isBlank(src[start - 1]);
    }
    // The "+" or "-" at p is the sign of a number's exponent ("1e-5", ".5E+3"):
    // a blank on either side of it would split the number.
    bool exponentSign(int p) const
    {
        auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
        if (p < 2 || p + 1 >= n || (src[p] != u'-' && src[p] != u'+') || !digit(src[p + 1])
            || (src[p - 1] != u'e' && src[p - 1] != u'E'))
            return false;
        int q = p - 2;
        bool digits = false;
        bool point = false;
        while (q >= 0 && (digit(src[q]) || src[q] == u'.')) {
            digits = digits || digit(src[q]);
            point = point || src[q] == u'.';
            --q;
        }
        // A name such as "x1e" is no number; with a point the number starts
        // at the point at the latest ("x1.5e-3", "4e44.4e-44"). After a "$"
        // it is one: the "$" ends a dollar-quote tag ("$$5e-1") or marks a
        // positional parameter; in a name such as "a$5e" leaving the blanks
        // out changes nothing but the look.
        return digits && (point || q < 0 || !(src[q].isLetter() || src[q] == u'_' || src[q].unicode() >= 0x80));
    }
    // The word begins right after a number's exponent sign.
    bool afterExponentSign(QStringView word) const
    {
        const int start = int(word.data() - src.constData());
        return !word.isEmpty() && exponentSign(start - 1);
    }
    // True when a comment ends just before p (its last character is at p - 1).
    bool commentEndsBefore(int p) const
    {
        auto t = std::lower_bound(opaque.begin(), opaque.end(), p,
                                  [](const TkxSQLToken &tok, int pos) { return tok.start < pos; });
        if (t == opaque.begin())
            return false;
        --t;
        return t->isComment() && int(t->end()) == p;
    }
    bool commentOnNextLine(int p) const { return commentAt(skipLineSpaces(nextLineStart(p))); }
    bool nextLineStartsWithKeyword(int p)
    {
        const int start = nextLineStart(p);
        if (start >= n || start == syntheticEnd)
            return false;
        return statementKeywordAhead(start);
    }
    bool nextLineStartsWithComma(int p) const
    {
        const int q = skipLineSpaces(nextLineStart(p));
        return q < n && q != syntheticEnd && src[q] == u',';
    }
    // Anything but spaces before the end of the source line, from p on.
    bool moreOnLine(int p) const
    {
        while (p < n && p != syntheticEnd && isLineSpace(src[p]))
            ++p;
        return !isLineEnd(p);
    }
    bool loneSlash(int p) const
    {
        return src[p] == u'/' && p > 0 && src[p - 1] == u'\n' && (p + 1 >= n || src[p + 1] == u'\r' || src[p + 1] == u'\n');
    }

    // --- pieces of the layout ---------------------------------------------
    CarryResult carryComment(int from, QStringView andOr);
    KeywordEffect statementKeyword(QStringView word, const QString &up);
    bool blockKeyword(QStringView word, const QString &up);
    void caseBreak(const QString &up);
    void layoutList(QStringView word, QChar c, bool consumed);
    void listDelimiter(QChar c);
    void listComma();
    void layoutSet(QStringView word, QChar c, bool consumed);
    void layoutCondition(QStringView word, const QString &up, QChar c, bool consumed);
    void conditionDelimiter(QStringView word, QChar c);
    bool skipsDelimiter(QChar c);
    void insideCommentOrQuote(QStringView word, QChar c);
    void blockDelimiter(QChar c);
    void endStatement();
    void updateMarks(QChar c);
    void handle(QStringView word, QChar c);

    const TFormatOption opt;
    // Literals, quoted names, ':"Name"' markers and comments of the source
    // (inside routine bodies too), and the next one the reading has not reached.
    QList<TkxSQLToken> opaque;
    // Per character of the text: true when it belongs to the same operator
    // as the character before it, as the server reads operators.
    std::vector<bool> operatorJoin;
    void markOperators(QStringView sql);
    qsizetype nextOpaque = 0;
    // The literal being laid out in place of its opening quote.
    QStringView quotedText;
    bool owedBreak = false;
    bool owedBlank = false;
    mutable int blankRunFrom = -1;
    mutable int blankRunEnd = -1;
    int blockCommentEnd = -1;
    QString src;
    int n = 0;
    int pos = 0;
    int syntheticEnd = -1;
    bool consumedDelimiter = false;

    QString out;
    QString pending;
    Stmt stmt = Stmt::None;
    Clause clause = Clause::SelectList;
    int I = 0;
    bool atLineStart = true;
    bool indented = false;
    bool inBlockComment = false;
    int blockCommentStart = -1;
    bool inLineComment = false;
    int lineCommentEnd = -1; // a comment in a routine body ends with the body
    bool inParen = false;
    bool inFirstParen = false;
    bool joinRun = false;
    bool byExpected = false;
    bool intoExpected = false; // INSERT wrote "INSERT INTO"; the INTO that follows is dropped
    bool betweenPending = false;
    bool topLevel = true;
    bool inDeclaration = false;
    bool inException = false;
    bool firstHandler = false;
    bool forMark = false;
    bool whileMark = false;
    bool cursorMark = false;
};

// Copies a comment that follows on the source line to the output, so that it
// stays behind the comma or keyword it followed.
CarryResult Formatter::carryComment(int from, QStringView andOr)
{
    int q = skipLineSpaces(from);
    if (!commentAt(q))
        return {};
    // A block comment left open runs to the end of the text: carried ahead
    // of a keyword, it would take the keyword in.
    if (!opaqueAt(q)->closed())
        return {};
    CarryResult r;
    r.carried = true;
    const bool andPad = !andOr.isEmpty() && opt.AndPos == 0;
    auto writeIndentAfterBreak = [&](bool spaceFirst) {
        spaces(I);
        if (andPad)
            text(pad(keywordCase(andOr), false));
        else
            spaces((spaceFirst && opt.CommaPos == 0 ? 1 : 0) + continuation(clause));
    };
    if (src[q] == u'-') {
        // A comment that the end of a routine body cuts off before its line
        // ends is not carried: what follows it on the line is code.
        const int commentEnd = int(opaqueAt(q)->end());
        if (commentEnd < n && !isLineEnd(commentEnd))
            return {};
        // A "-" written last would make "---" of the comment's mark: the
        // comment would start one character early and take the minus in.
        if (outEndsWith(u'-') && !owedBreak)
            text(u' ');
        int e = q;
        while (!isLineEnd(e))
            ++e;
        text(QStringView(src).mid(q, e - q));
        const bool textEnds = e >= n || e == syntheticEnd;
        if (textEnds || nextLineStartsWithKeyword(e)
            || (nextLineStartsWithComma(e) && opt.CommaPos == 0 && opt.ItemReturn == 0)) {
            const QChar last = src[e - 1];
            if (last == u'"' || last == u'\'' || last == u')' || last == u'*' || last == u'/' || last == u';')
                src[e - 1] = u' ';
            owedBreak = !textEnds;
            pos = e - 1;
            return r;
        }
        int lf = e;
        if (src[lf] == u'\r' && lf + 1 < n && src[lf + 1] == u'\n')
            ++lf;
        out += src[lf];
        owedBreak = false;
        atLineStart = true;
        indented = false;
        writeIndentAfterBreak(true);
        r.lineBreakWritten = true;
        pos = lf;
        return r;
    }
    // A block comment (nested ones inside it too): up to its end on this
    // line, or to the line's end.
    const int commentEnd = int(opaqueAt(q)->end());
    int e = q + 2;
    while (e < commentEnd && !isLineEnd(e))
        ++e;
    if (e < commentEnd) {
        // One that goes on past its line would still be open when the
        // keyword is written after it: the keyword would land inside.
        if (!andOr.isEmpty())
            return {};
        text(QStringView(src).mid(q, e - q));
        inBlockComment = true;
        blockCommentStart = q;
        blockCommentEnd = commentEnd;
        pos = e - 1;
        return r;
    }
    text(QStringView(src).mid(q, e - q));
    const int afterBlanks = skipLineSpaces(e);
    if (!isLineEnd(afterBlanks) || afterBlanks >= n || afterBlanks == syntheticEnd) {
        pos = e - 1;
        return r;
    }
    const int nextStart = nextLineStart(afterBlanks);
    if (nextLineStartsWithKeyword(afterBlanks) || commentAt(skipLineSpaces(nextStart))
        || (nextLineStartsWithComma(afterBlanks) && opt.CommaPos == 0)) {
        pos = e - 1;
        return r;
    }
    out += src[afterBlanks];
    owedBreak = false;
    atLineStart = true;
    indented = false;
    writeIndentAfterBreak(false);
    r.lineBreakWritten = true;
    pos = afterBlanks;
    return r;
}

KeywordEffect Formatter::statementKeyword(QStringView word, const QString &up)
{
    if (stmt == Stmt::None && up != u"SELECT" && up != u"INSERT" && up != u"UPDATE" && up != u"DELETE"
        && up != u"UNION")
        return KeywordEffect::None;
    const bool select = stmt == Stmt::Select;

    if (up == u"SELECT") {
        writePending();
        stmt = Stmt::Select;
        clause = Clause::SelectList;
        if (!out.isEmpty() && !atLineStart)
            newline();
        if (!out.isEmpty() && !indented)
            spaces(I);
        text(pad(keywordCase(word), false));
        inParen = false;
        return KeywordEffect::Consumed;
    }
    if (up == u"FROM" && (select || stmt == Stmt::Delete)) {
        breakPad(keywordCase(word));
        clause = Clause::TableList;
        return KeywordEffect::Consumed;
    }
    if (up == u"WHERE") {
        breakPad(keywordCase(word));
        clause = Clause::Condition;
        betweenPending = false;
        return KeywordEffect::Consumed;
    }
    if (up == u"AND" || (up == u"OR" && (select || stmt == Stmt::Update || stmt == Stmt::Delete))) {
        clause = Clause::Condition;
        return KeywordEffect::LayOut;
    }
    if ((up == u"GROUP" || up == u"ORDER") && select) {
        // "BY" is written with its keyword only when it follows: the layout
        // must not add a word the text does not have.
        byExpected = nextWord(pos) == u"BY";
        breakPad(byExpected ? keywordPhrase(word, QLatin1StringView("BY")) : keywordCase(word), true);
        clause = up == u"GROUP" ? Clause::GroupList : Clause::OrderList;
        return KeywordEffect::Consumed;
    }
    if (up == u"BY" && (select || stmt == Stmt::Update)) {
        if ((clause == Clause::GroupList || clause == Clause::OrderList) && byExpected) {
            byExpected = false;
            return KeywordEffect::Consumed;
        }
        return KeywordEffect::LayOut;
    }
    if (up == u"HAVING" && select) {
        breakPad(keywordCase(word));
        clause = Clause::Having;
        return KeywordEffect::Consumed;
    }
    if ((up == u"RIGHT" || up == u"LEFT" || up == u"INNER" || up == u"OUTER" || up == u"JOIN") && select) {
        writePending();
        if (joinRun) {
            if (!outEndsWith(u' '))
                text(u' ');
            // A word that is no keyword of the layout would otherwise be
            // glued to it; a keyword after it starts its own line.
            text(keywordCase(word));
            if (up == u"JOIN" || !isLookAheadKeyword(nextWord(pos)))
                text(u' ');
        } else {
            breakPad(keywordCase(word));
        }
        joinRun = up != u"JOIN";
        return KeywordEffect::Consumed;
    }
    if (up == u"ON" && joinRun) {
        breakPad(keywordCase(word));
        clause = Clause::Condition;
        joinRun = false;
        return KeywordEffect::Consumed;
    }
    // INSERT and INTO are written as one only within one statement: an INTO
    // after a ";" belongs to the next one and would be written twice.
    if (up == u"INSERT" && nextWord(pos) == u"INTO") {
        writePending();
        stmt = Stmt::Insert;
        clause = Clause::InsertColumns;
        breakUnlessAtLineStart();
        text(pad(keywordPhrase(word, QLatin1StringView("INTO")), false));
        intoExpected = true;
        inFirstParen = false;
        return KeywordEffect::Consumed;
    }
    if (up == u"INTO" && stmt == Stmt::Insert && intoExpected) {
        intoExpected = false;
        return KeywordEffect::Consumed;
    }
    if (up == u"VALUES" && stmt == Stmt::Insert) {
        writePending();
        breakUnlessAtLineStart();
        text(pad(keywordCase(word), false));
        clause = Clause::ValuesList;
        inFirstParen = false;
        return KeywordEffect::Consumed;
    }
    if (up == u"UPDATE" && !outTrimmedEndsWith(QLatin1StringView("FOR"))) {
        writePending();
        stmt = Stmt::Update;
        clause = Clause::TableList;
        breakUnlessAtLineStart();
        return KeywordEffect::LayOut;
    }
    if (up == u"SET" && stmt == Stmt::Update) {
        writePending();
        breakUnlessAtLineStart();
        text(pad(keywordCase(word), false));
        clause = Clause::SetList;
        return KeywordEffect::Consumed;
    }
    if (up == u"DELETE") {
        writePending();
        stmt = Stmt::Delete;
        clause = Clause::TableList;
        breakUnlessAtLineStart();
        return KeywordEffect::LayOut;
    }
    if (up == u"UNION") {
        breakPad(keywordCase(word));
        stmt = Stmt::Select;
        clause = Clause::SelectList;
        return KeywordEffect::Consumed;
    }
    if (up == u"FOR" && (select || stmt == Stmt::Update)) {
        writePending();
        breakUnlessAtLineStart();
        text(pad(keywordCase(word), false));
        return KeywordEffect::Consumed;
    }
    return KeywordEffect::None;
}

// Block keywords (block mode only). Returns true when the word has been written.
bool Formatter::blockKeyword(QStringView word, const QString &up)
{
    auto breakBefore = [&] {
        if (!atLineStart)
            newline();
    };
    auto decrease = [&] { I = qMax(0, I - opt.Indent); };
    const bool more = moreOnLine(pos);
    // LOOP opens a block: with more on its line, the rest starts a new line.
    auto openLoop = [&] {
        I += opt.Indent;
        if (!more)
            return false;
        text(keywordCase(word));
        newline();
        spaces(I);
        return true;
    };

    if (up == u"CREATE") {
        breakBefore();
        I = 0;
        topLevel = true;
        inDeclaration = inException = firstHandler = false;
        forMark = whileMark = cursorMark = false;
        return false;
    }
    if (up == u"DECLARE") {
        inDeclaration = true;
        breakBefore();
        ensureIndent();
        if (!topLevel)
            I += opt.Indent;
        text(keywordCase(word));
        if (more)
            newline();
        return true;
    }
    if (up == u"BEGIN" || (up == u"IS" && I == 0)) {
        if (up == u"IS" && cursorMark) {
            cursorMark = false;
            ensureIndent();
            text(keywordCase(word));
            return true;
        }
        breakBefore();
        if (topLevel) {
            I = 0;
            if (up == u"BEGIN")
                topLevel = false;
        } else if (inDeclaration) {
            decrease();
        }
        ensureIndent();
        inDeclaration = false;
        text(keywordCase(word));
        if (more)
            newline();
        I += opt.Indent;
        return true;
    }
    if (up == u"EXCEPTION") {
        inException = true;
        firstHandler = true;
        breakBefore();
        decrease();
        ensureIndent();
        text(keywordCase(word));
        if (more)
            newline();
        I += opt.Indent;
        return true;
    }
    if (up == u"WHEN" && inException) {
        if (firstHandler)
            firstHandler = false;
        else
            decrease();
        return false;
    }
    if (up == u"THEN") {
        ensureIndent();
        text(keywordCase(word));
        I += opt.Indent;
        if (more)
            newline();
        return true;
    }
    if (up == u"END") {
        breakBefore();
        decrease();
        if (inException && !firstHandler) {
            const QString next = nextWord(pos);
            if (next != u"IF" && next != u"LOOP") {
                decrease();
                inException = false;
            }
        }
        ensureIndent();
        text(keywordCase(word));
        return true;
    }
    if ((up == u"IF" || up == u"LOOP") && outTrimmedEndsWith(QLatin1StringView("END"))) {
        text(keywordCase(word));
        int p = pos;
        while (p < n && p != syntheticEnd && isLineSpace(src[p]))
            ++p;
        if (p < n && src[p] == u';') {
            text(u';');
            pos = p;
            consumedDelimiter = true;
        } else if (p > pos) {
            pos = p - 1;
            consumedDelimiter = true;
        }
        if (moreOnLine(pos + 1))
            newline();
        return true;
    }
    if (up == u"LOOP" && (forMark || whileMark)) {
        forMark = whileMark = false;
        ensureIndent();
        return openLoop();
    }
    if (up == u"IF" || up == u"LOOP") {
        breakBefore();
        ensureIndent();
        return up == u"LOOP" && openLoop();
    }
    if (up == u"ELSE" || up == u"ELSIF") {
        breakBefore();
        decrease();
        ensureIndent();
        text(keywordCase(word));
        if (up == u"ELSE") {
            if (more)
                newline();
            I += opt.Indent;
        }
        return true;
    }
    if (up == u"FOR")
        forMark = true;
    else if (up == u"WHILE")
        whileMark = true;
    else if (up == u"CURSOR")
        cursorMark = true;
    return false;
}

// WHEN, ELSE and END of a CASE inside a statement start a new line.
void Formatter::caseBreak(const QString &up)
{
    const int base = up == u"END" ? I : I + opt.Indent;
    if (clause == Clause::SetList || conditionClause()) {
        pending += QLatin1String("\r\n");
        pending += QString(base + (stmt == Stmt::Update ? 1 : 0) + continuation(clause), u' ');
    } else {
        newline();
        spaces(base + 1 + continuation(clause));
    }
}

void Formatter::listComma()
{
    const bool listLevel = !inParen
                           || (inFirstParen && (clause == Clause::InsertColumns || clause == Clause::ValuesList));
    if (!listLevel || opt.ItemReturn == 1) {
        text(QStringLiteral(", "));
        return;
    }
    if (opt.CommaPos == 1) {
        text(u',');
        const CarryResult r = carryComment(pos + 1, {});
        if (!r.carried) {
            newline();
            spaces(I + continuation(clause));
        }
        return;
    }
    newline();
    spaces(I + continuation(clause));
    text(u',');
    carryComment(pos + 1, {});
}

void Formatter::listDelimiter(QChar c)
{
    switch (c.unicode()) {
    case u',':
        listComma();
        return;
    case u'(':
        if (clause == Clause::InsertColumns) {
            newline();
            spaces(I + 7);
        }
        text(u'(');
        return;
    case u')':
        text(u')');
        if (clause == Clause::InsertColumns && moreOnLine(pos + 1))
            newline();
        return;
    case u' ':
        if (!outEndsWith(u' ') && !outEndsWith(u',')) {
            if (inParen || (!statementKeywordAhead(pos + 1) && !commaAhead(pos + 1)))
                text(u' ');
            else
                owedBlank = !commaAhead(pos + 1);
        }
        return;
    case u'\n':
        if (commentOnNextLine(pos) && !atLineStart) {
            newline();
            spaces(I + (opt.CommaPos == 0 ? 1 : 0) + continuation(clause));
        } else if (!outEndsWith(u' ') && !outEndsWith(u',') && !commaAhead(pos + 1)) {
            if (!statementKeywordAhead(pos + 1))
                text(u' ');
            else
                owedBlank = true;
        }
        return;
    case u'\r':
    case u';':
        return;
    case u'*':
        if (at(pos - 1) != u'/' || !commentAt(pos - 1))
            text(u'*');
        return;
    default:
        break;
    }
    if ((c == u'-' || c == u'/') && carryComment(pos, {}).carried)
        return;
    // The second character of a comment's mark was written with the comment;
    // "*/" outside a comment is an operator and stays.
    if ((c == u'-' && at(pos - 1) == u'-' && commentAt(pos - 1)) || (c == u'/' && at(pos - 1) == u'*' && commentEndsBefore(pos + 1))
        || loneSlash(pos))
        return;
    writeDelimiter(c);
}

void Formatter::layoutList(QStringView word, QChar c, bool consumed)
{
    if (outEndsWith(u')'))
        text(u' ');
    if (!consumed && !word.isEmpty())
        text(wordCase(word));
    listDelimiter(c);
}

void Formatter::layoutSet(QStringView word, QChar c, bool consumed)
{
    if (!consumed && !word.isEmpty()) {
        if (!pending.isEmpty() && !pending.endsWith(u' ') && !pending.endsWith(u'(') && !gluedToOperator(word)
            && !gluedColon(word) && !afterExponentSign(word)
            && (operatorAfterOperator(word)
                || (!pending.endsWith(u'-') && !pending.endsWith(u'/') && !pending.endsWith(u'<') && !pending.endsWith(u'>'))))
            pending += u' ';
        pending += wordCase(word);
    }
    if (c == u',') {
        writePending();
        listComma();
        return;
    }
    if (skipsDelimiter(c))
        return;
    const bool secondOfComment = (c == u'*' && at(pos - 1) == u'/') || (c == u'-' && at(pos - 1) == u'-');
    if (!pending.isEmpty() && !pending.endsWith(u' ') && c != u'(' && c != u')' && !secondOfComment
        && !continuesOperator() && !exponentSign(pos))
        pending += u' ';
    appendDelimiter(c);
}

// A delimiter the SET and condition layouts write nothing for: a blank, ";"
// or a lone "/". A line break before a comment line keeps the comment on a
// line of its own, indented as the clause.
bool Formatter::skipsDelimiter(QChar c)
{
    if (isBlank(c) || c == u';') {
        if (c == u'\n' && commentOnNextLine(pos)) {
            pending += QLatin1String("\r\n");
            pending += QString(I + (opt.CommaPos == 0 ? 1 : 0) + continuation(clause), u' ');
        }
        return true;
    }
    return c == u'/' && loneSlash(pos);
}

void Formatter::conditionDelimiter(QStringView word, QChar c)
{
    if (skipsDelimiter(c))
        return;
    bool space = !pending.isEmpty() && !pending.endsWith(u' ') && !pending.endsWith(u'(') && !pending.endsWith(u'-')
                 && !pending.endsWith(u'/') && !pending.endsWith(u'<') && !pending.endsWith(u'>');
    // A parenthesis keeps to the word it follows; one after a blank ("IN (")
    // keeps its blank.
    if (c == u')' || (c == u'(' && !word.isEmpty()))
        space = false;
    // Operator characters the server reads as one operator stay together;
    // two operators stay apart ("/ =" is no "/=").
    if (isOperatorChar(c) && !pending.isEmpty() && (isOperatorChar(pending.back()) || continuesOperator()))
        space = !continuesOperator();
    // Two operators must not become a comment mark ("- -" is no "--").
    if ((c == u'-' && pending.endsWith(u'-')) || (c == u'*' && pending.endsWith(u'/')))
        space = true;
    if (exponentSign(pos))
        space = false;
    if (space)
        pending += u' ';
    appendDelimiter(c);
}

void Formatter::layoutCondition(QStringView word, const QString &up, QChar c, bool consumed)
{
    if (!consumed && !word.isEmpty()) {
        if (up == u"AND" && betweenPending) {
            if (!pending.isEmpty() && !pending.endsWith(u'(') && !pending.endsWith(u')') && !pending.endsWith(u';')
                && !pending.endsWith(u' '))
                pending += u' ';
            pending += keywordCase(word);
            betweenPending = false;
        } else if (up == u"AND" || up == u"OR") {
            writePending();
            const QString kw = keywordCase(word);
            if (inParen) {
                if (!outEndsWith(u' '))
                    text(u' ');
                text(kw);
                text(u' ');
            } else if (opt.ItemReturn == 1) {
                text(u' ' + kw + u' ');
            } else if (opt.AndPos == 1) {
                text(u' ' + kw);
                const CarryResult r = carryComment(pos, {});
                if (r.carried)
                    return;
                newline();
                spaces(I + continuation(clause));
            } else {
                const CarryResult r = carryComment(pos, word);
                if (r.carried) {
                    // The AND or OR follows the comment on the next line; it is
                    // never lost, whatever the next line begins with.
                    if (!r.lineBreakWritten) {
                        newline();
                        spaces(I);
                        text(pad(kw, false));
                    }
                    return;
                }
                lineBreak();
                text(pad(kw, false));
            }
        } else {
            if (!pending.isEmpty() && !pending.endsWith(u'(') && !(up != u"BETWEEN" && pending.endsWith(u')'))
                && !gluedToOperator(word) && !gluedColon(word) && !afterExponentSign(word))
                pending += u' ';
            pending += wordCase(word);
            if (up == u"BETWEEN")
                betweenPending = true;
        }
    }
    conditionDelimiter(word, c);
}

// A delimiter met while a comment or quoted text is open, in statement mode.
void Formatter::insideCommentOrQuote(QStringView word, QChar c)
{
    writePending();
    text(word);
    // The line break the formatter put after the last word is never written,
    // also not into a comment the text leaves open.
    if (pos == syntheticEnd)
        return;
    if (c == u'\r' && at(pos + 1) == u'\n')
        return;
    if (c == u'\n' && inLineComment) {
        inLineComment = false;
        if (!nextLineStartsWithKeyword(pos)) {
            newline();
            spaces(I + (opt.CommaPos == 0 ? 1 : 0) + continuation(clause));
        } else {
            owedBreak = true;
        }
        return;
    }
    if (c == u'\n' && at(pos - 1) == u'\r' && inBlockComment) {
        newline();
        spaces(I + continuation(clause));
        return;
    }
    text(c);
}

// Block mode copies the source: leading spaces of a line give way to the block
// indentation, and the source's own line breaks are kept.
void Formatter::blockDelimiter(QChar c)
{
    if (pos == syntheticEnd)
        return;
    if (isBlank(c) && out.isEmpty())
        return;
    if (c == u' ') {
        if (!atLineStart)
            text(u' ');
        return;
    }
    if (c == u'\r') {
        out += c;
        // A CR of its own is part of the line: blanks after it are text.
        if (at(pos + 1) != u'\n')
            atLineStart = false;
        return;
    }
    if (c == u'\n') {
        out += c;
        owedBreak = false;
        atLineStart = true;
        indented = false;
        return;
    }
    if (!(c == u'/' && loneSlash(pos)))
        ensureIndent();
    writeDelimiter(c);
}

void Formatter::endStatement()
{
    stmt = Stmt::None;
    cursorMark = false;
    inParen = false;
    joinRun = false;
}

void Formatter::updateMarks(QChar c)
{
    const bool comment = inBlockComment || inLineComment;
    switch (c.unicode()) {
    case u'-':
        if (!comment && commentAt(pos)) {
            inLineComment = true;
            lineCommentEnd = int(opaqueAt(pos)->end());
        }
        break;
    case u'/':
        if (inBlockComment && pos + 1 == blockCommentEnd) {
            inBlockComment = false;
        } else if (!comment && commentAt(pos)) {
            inBlockComment = true;
            blockCommentStart = pos;
            blockCommentEnd = int(opaqueAt(pos)->end());
        }
        break;
    case u'(':
        if (!comment && stmt != Stmt::None) {
            if ((clause == Clause::InsertColumns || clause == Clause::ValuesList) && !inFirstParen)
                inFirstParen = true;
            else
                inParen = true;
        }
        break;
    case u')':
        if (!comment)
            inParen = false;
        break;
    case u'\n':
        inLineComment = false;
        break;
    case u'\r':
        // A CR of its own ends a line comment too, as the server reads it.
        if (at(pos + 1) != u'\n')
            inLineComment = false;
        break;
    default:
        break;
    }
}

void Formatter::handle(QStringView word, QChar c)
{
    if (inBlockComment || inLineComment) {
        if (stmt != Stmt::None) {
            insideCommentOrQuote(word, c);
        } else {
            if (!word.isEmpty()) {
                ensureIndent();
                text(word);
            }
            blockDelimiter(c);
        }
        return;
    }

    const QString up = word.size() <= 12 ? asciiUpper(word) : QString();
    KeywordEffect effect = KeywordEffect::None;
    if (!up.isEmpty())
        effect = statementKeyword(word, up);
    const bool consumed = effect == KeywordEffect::Consumed;

    if (stmt == Stmt::None) {
        const bool written = !up.isEmpty() && blockKeyword(word, up);
        if (consumedDelimiter)
            return;
        if (!written && !word.isEmpty()) {
            ensureIndent();
            text(wordCase(word));
        }
        blockDelimiter(c);
        return;
    }

    // A CR that no LF follows is a line break of its own: laid out as one,
    // so that the words on either side stay apart.
    if (c == u'\r' && pos != syntheticEnd && at(pos + 1) != u'\n')
        c = u'\n';

    if (effect == KeywordEffect::None && (up == u"WHEN" || up == u"ELSE" || up == u"END"))
        caseBreak(up);

    switch (clause) {
    case Clause::SetList:
        layoutSet(word, c, consumed);
        break;
    case Clause::Condition:
    case Clause::Having:
        layoutCondition(word, up, c, consumed);
        break;
    default:
        layoutList(word, c, consumed);
        break;
    }
    if (consumedDelimiter)
        return;

    if (c == u';') {
        writePending();
        text(u';');
        endStatement();
    } else if (c == u'/' && loneSlash(pos)) {
        writePending();
        while (!out.isEmpty() && isBlank(out.back()))
            out.chop(1);
        newline();
        text(u'/');
        endStatement();
    }
}

// The server reads a run of operator characters as one operator, up to a
// comment mark inside it, and drops a trailing "+" or "-" from an operator
// that holds none of "~!@#%^&|`?".
void Formatter::markOperators(QStringView sql)
{
    const int len = int(sql.size());
    operatorJoin.assign(size_t(len), false);
    std::vector<bool> hidden(size_t(len), false);
    for (const TkxSQLToken &t : opaque)
        for (qsizetype i = t.start; i < t.end() && i < len; ++i)
            hidden[size_t(i)] = true;
    auto opChar = [&](int i) { return !hidden[size_t(i)] && isOperatorChar(sql[i]); };
    int i = 0;
    while (i < len) {
        if (!opChar(i)) {
            // ":=" (a named argument) is one operator too.
            if (sql[i] == u':' && !hidden[size_t(i)] && i + 1 < len && sql[i + 1] == u'=' && !hidden[size_t(i + 1)]) {
                operatorJoin[size_t(i + 1)] = true;
                i += 2;
                continue;
            }
            ++i;
            continue;
        }
        int e = i + 1;
        while (e < len && opChar(e)
               && !((sql[e] == u'-' && e + 1 < len && sql[e + 1] == u'-') || (sql[e] == u'/' && e + 1 < len && sql[e + 1] == u'*')))
            ++e;
        bool special = false;
        for (int k = i; k < e; ++k)
            special = special || QByteArrayView("~!@#%^&|`?").contains(char(sql[k].unicode()));
        while (!special && e - i > 1 && (sql[e - 1] == u'+' || sql[e - 1] == u'-'))
            --e;
        for (int k = i + 1; k < e; ++k)
            operatorJoin[size_t(k)] = true;
        i = e;
    }
}

QString Formatter::run(const QString &sql)
{
    src = sql;
    n = int(src.size());
    if (n == 0)
        return QString();
    // A word at the very end is handled as if a line break followed it; that
    // line break is the formatter's own and is never written.
    if (!isDelimiter(src[n - 1])) {
        src += u'\r';
        syntheticEnd = n;
        ++n;
    }
    opaque = KxSQLOpaqueTokens(QStringView(sql));
    markOperators(QStringView(sql));
    // Words are views into the copy; it must not move while they live.
    src.detach();
    // Layout adds indentation; reserving once keeps long inputs from being
    // copied again and again as the output grows.
    out.reserve(n + n / 2 + 64);
    int wordStart = 0;
    for (pos = 0; pos < n; ++pos) {
        if ((inLineComment && pos >= lineCommentEnd && !isLineEnd(pos)) || (inBlockComment && pos >= blockCommentEnd)) {
            // The end of a routine body cut the comment off (inside a word:
            // the comment's part of it is written as comment text).
            if (wordStart < pos) {
                if (stmt != Stmt::None)
                    writePending();
                else
                    ensureIndent();
                text(QStringView(src).mid(wordStart, pos - wordStart));
                wordStart = pos;
            }
            inLineComment = false;
            inBlockComment = false;
        }
        while (nextOpaque < opaque.size() && opaque[nextOpaque].start < pos)
            ++nextOpaque;
        if (nextOpaque < opaque.size() && opaque[nextOpaque].start == pos
            && (opaque[nextOpaque].isQuoted() || opaque[nextOpaque].kind == TkxSQLTokenKind::Param)
            && !inBlockComment && !inLineComment) {
            // A literal or quoted name is laid out where its opening quote
            // stands and copied whole: its characters are its value. So is a
            // parameter marker with a quoted name (':"Name"').
            const TkxSQLToken &t = opaque[nextOpaque];
            consumedDelimiter = false;
            // Quoted text that a routine body's end leaves open goes on up to
            // the closing tag: the tag follows it with nothing between.
            int end = int(t.end());
            if (!t.closed() && end < n && src[end] == u'$') {
                const qsizetype tagEnd = src.indexOf(u'$', end + 1);
                if (tagEnd >= 0 && tagEnd < n)
                    end = int(tagEnd) + 1;
            }
            quotedText = QStringView(src).mid(t.start, end - t.start);
            const QChar opener = t.kind == TkxSQLTokenKind::QuotedName ? u'"' : u'\'';
            handle(QStringView(src).mid(wordStart, pos - wordStart), opener);
            quotedText = QStringView();
            pos = end - 1;
            wordStart = pos + 1;
            continue;
        }
        QChar c = src[pos];
        if (c == u'\t') {
            src[pos] = u' ';
            c = u' ';
        }
        if (!isDelimiter(c))
            continue;
        const int delimiterPos = pos;
        consumedDelimiter = false;
        const QStringView word = QStringView(src).mid(wordStart, pos - wordStart);
        handle(word, c);
        // A carried comment or a consumed delimiter moved the reading position:
        // what it passed over sets no marks.
        if (pos == delimiterPos && !consumedDelimiter)
            updateMarks(c);
        wordStart = pos + 1;
    }
    writePending();
    return out;
}

} // namespace sqlformatter_impl

QString FormatSQL(const QString &SQL)
{
    sqlformatter_impl::Formatter formatter(FormatOption);
    return formatter.run(SQL);
}
