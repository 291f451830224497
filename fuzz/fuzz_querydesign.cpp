// The query builder reading a statement into a design and writing it back.
// Text it takes is written as text it takes again, the second writing equals
// the first, and the select items keep their number, order, expressions and
// aliases; text it cannot keep is refused with its message before the
// design changes.
#include "core/kxoption.h"
#include "core/sqlparser.h"
#include "fuzzinput.h"
#include "platform/sql/kxsqllexer.h"
#include "sqlwindow/querydesign.h"

using namespace qdesign;

namespace {

// Every relation has the same columns, so that conditions between two
// boxes become joins; a sub-query describes as two columns.
class TFuzzCatalog : public IQueryCatalog
{
public:
    QList<TRelationColumn> RelationColumns(const QString &, const QString &) override
    {
        return {{QStringLiteral("id"), true}, {QStringLiteral("a"), false}, {QStringLiteral("b"), false},
                {QStringLiteral("Mixed Case"), false}};
    }
    QStringList ResultColumns(const QString &) override { return {QStringLiteral("id"), QStringLiteral("x")}; }
};

// The statement as the design reads it: comments gone, cut at its first ";".
QString statementOf(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    StripSQLComments(lines, true);
    return lines.join(QStringLiteral("\r\n"));
}

// The select items of a SELECT (or of the SELECT of a CREATE VIEW), each as
// its tokens: words in upper case, AS before an alias left out, parentheses
// around the whole expression dropped (the design shows a plain expression
// without them; a sub-query or a row value that lost them would change the
// number of items).
QStringList selectItems(const QString &statement)
{
    QStringList tokens;
    QList<int> depths;
    int depth = 0;
    TkxSQLLexer lexer(statement);
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        if (t.kind == TkxSQLTokenKind::Blank || t.isComment())
            continue;
        QString text = statement.mid(t.start, t.length);
        if (t.kind == TkxSQLTokenKind::Word)
            text = text.toUpper();
        if (text == u")")
            --depth;
        tokens << text;
        depths << depth;
        if (text == u"(")
            ++depth;
    }
    qsizetype i = 0;
    while (i < tokens.size() && !(depths[i] == 0 && tokens[i] == u"SELECT"))
        ++i;
    QStringList items;
    QStringList item;
    const auto flush = [&] {
        while (item.size() >= 2 && item.front() == u"(") {
            // The "(" that opens the item closes at its end or before its alias.
            int d = 0;
            qsizetype close = -1;
            for (qsizetype k = 0; k < item.size() && close < 0; ++k) {
                d += item[k] == u"(" ? 1 : item[k] == u")" ? -1 : 0;
                if (d == 0)
                    close = k;
            }
            if (close != item.size() - 1 && close != item.size() - 2)
                break;
            item.removeAt(close);
            item.removeFirst();
        }
        items << item.join(QLatin1Char(' '));
        item.clear();
    };
    for (++i; i < tokens.size(); ++i) {
        if (depths[i] == 0 && tokens[i] == u"FROM")
            break;
        if (depths[i] == 0 && tokens[i] == u",") {
            flush();
            continue;
        }
        if (depths[i] == 0 && tokens[i] == u"AS")
            continue;
        item << tokens[i];
    }
    if (!item.isEmpty() || !items.isEmpty())
        flush();
    return items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kxfuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const QString text = in.text(mode & 1);
    AppOption.UseLowerName = mode & 2;
    TFuzzCatalog catalog;

    TQueryDesign first;
    first.DefaultSchema = QStringLiteral("public");
    first.SetKind(sqltUpdate);
    try {
        first.SQLToDesign(text, &catalog);
    } catch (const ESQLParseError &e) {
        kxfuzz::check(e.message() == RefusalText(), "refused with another message", e.message());
        kxfuzz::check(first.Boxes.empty() && first.Joins.empty() && first.Rows.size() == 1 && first.Kind() == sqltUpdate,
                      "a refusal changed the design", text);
        return 0;
    }
    const QString written = first.DesignToSQL();

    TQueryDesign second;
    second.DefaultSchema = QStringLiteral("public");
    try {
        second.SQLToDesign(written, &catalog);
    } catch (const ESQLParseError &) {
        kxfuzz::fail("the written text is refused", text, written);
    }
    const QString again = second.DesignToSQL();
    kxfuzz::check(again == written, "the text changes when written again", written, again);
    // Nothing written (no statement, or a kind without a box) reads as nothing.
    kxfuzz::check(written.isEmpty() || second.Kind() == first.Kind(), "the kind changes when read again", text, written);

    if (first.IsSelectKind()) {
        const QStringList before = selectItems(statementOf(text));
        const QStringList after = selectItems(written);
        kxfuzz::check(before == after, "the select items change",
                      text + QStringLiteral("\n  items ") + before.join(QStringLiteral(" | ")),
                      written + QStringLiteral("\n  items ") + after.join(QStringLiteral(" | ")));
    }
    return 0;
}
