#include "platform/sql/semicolonlines.h"

#include "platform/sql/kxsqllexer.h"

#include <algorithm>

namespace {

bool isSemicolonLine(const QString &line)
{
    const auto trimmed = [](QChar c) { return c.isSpace() || c.unicode() < 0x20; };
    qsizetype b = 0, e = line.size();
    while (b < e && trimmed(line.at(b)))
        ++b;
    while (e > b && trimmed(line.at(e - 1)))
        --e;
    return e - b == 1 && line.at(b) == QLatin1Char(';');
}

} // namespace

bool TkxLineStatement::blank() const
{
    return std::all_of(lines.cbegin(), lines.cend(), [](const QString &l) { return l.trimmed().isEmpty(); });
}

QList<TkxLineStatement> KxSplitAtSemicolonLines(const QStringList &lines)
{
    // The stretches of the text a ";" line inside does not end a statement:
    // quoted text and block comments that span a line break and are closed
    // (one left open would run to the end and take every later line).
    QList<QPair<qsizetype, qsizetype>> covered;
    bool anySemicolonLine = false;
    for (const QString &line : lines)
        anySemicolonLine = anySemicolonLine || isSemicolonLine(line);
    if (anySemicolonLine) {
        const QString text = lines.join(QLatin1Char('\n'));
        TkxSQLLexer lexer(text);
        while (!lexer.atEnd()) {
            const TkxSQLToken token = lexer.next();
            if ((token.isQuoted() || token.kind == TkxSQLTokenKind::BlockComment) && token.closeLength > 0
                && QStringView(text).mid(token.start, token.length).contains(QLatin1Char('\n')))
                covered.append({token.start, token.end()});
        }
    }
    QList<TkxLineStatement> statements;
    TkxLineStatement current;
    qsizetype offset = 0;
    int next = 0; // the first covered stretch that may still hold a line start
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        bool separator = isSemicolonLine(line);
        while (next < covered.size() && covered.at(next).second <= offset)
            ++next;
        if (separator && next < covered.size() && offset > covered.at(next).first)
            separator = false;
        if (separator) {
            current.endLine = i;
            statements << current;
            current = TkxLineStatement();
            current.firstLine = i + 1;
        } else {
            current.lines << line;
        }
        offset += line.size() + 1;
    }
    current.endLine = int(lines.size()) - 1;
    statements << current;
    return statements;
}
