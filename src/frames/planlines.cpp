#include "frames/planlines.h"

namespace planlines_cpp {

// The first position of `what` in the line, without regard to case; -1 when missing.
int findInLine(const QString &line, QLatin1String what)
{
    return int(line.indexOf(what, 0, Qt::CaseInsensitive));
}

// The text of L from the first `from` up to `to`, trimmed and without every
// `drop`; empty when `from` is missing.
QString valueBetween(const QString &L, QLatin1String from, int to, QLatin1String drop)
{
    const int p = findInLine(L, from);
    if (p < 0)
        return QString();
    const int count = to - p;
    QString value = count > 0 ? L.mid(p, count).trimmed() : QString();
    value.remove(drop, Qt::CaseInsensitive);
    return value;
}

} // namespace planlines_cpp

using namespace planlines_cpp;

QString PlanStatementLine(const QString &sql)
{
    // The word ends at any white space, so that a line break after it stays out of the node text.
    const QString text = sql.trimmed();
    int blank = 0;
    while (blank < text.size() && !text.at(blank).isSpace())
        ++blank;
    QString word = blank < text.size() ? text.left(blank) : QString();
    if (word.toUpper() == QLatin1String("CREATE"))
        word = QStringLiteral("CREATE TABLE AS");
    return word + QStringLiteral(" STATEMENT");
}

QStringList FoldPlanRows(const QString &sql, const QStringList &rows)
{
    QStringList lines;
    for (int i = 0; i < rows.size(); ++i) {
        const QString &row = rows.at(i);
        if (i == 0) {
            lines.append(PlanStatementLine(sql));
            lines.append(row);
        } else if (row.contains(QLatin1String("->"))
                   || row.contains(QLatin1String("PLANNING TIME:"), Qt::CaseInsensitive)) {
            lines.append(row);
        } else {
            lines.last() += QLatin1Char(' ') + row.trimmed();
        }
    }
    return lines;
}

int GetPlanLevel(const QString &line, int firstMarker)
{
    const int P = int(line.indexOf(QLatin1String("->"))) + 1; // from 1, 0 when missing
    if (P == 0)
        return line.contains(QLatin1String(" STATEMENT"), Qt::CaseInsensitive) ? 0 : 1;
    for (int i = 1;; ++i) {
        const int B = i == 1 ? 0 : 6 * i + firstMarker - 12;
        if (P == B + 1)
            return i;
        if (P <= B)
            return 1;
    }
}

TTreInf ParsePlanLines(const QStringList &lines)
{
    TTreInf result;
    int firstMarker = 0;
    for (const QString &L : lines) {
        TTreDtlInf info;
        const int open = int(L.indexOf(QLatin1Char('(')));
        const int close = int(L.indexOf(QLatin1Char(')')));
        if (open < 0) {
            info.strOperation = L;
        } else {
            QString head = L.left(open);
            while (head.endsWith(QLatin1Char(' ')))
                head.chop(1);
            info.strOperation = head + (close < 0 ? QString() : L.mid(close + 1));
        }
        const int marker = int(info.strOperation.indexOf(QLatin1String("->")));
        if (marker >= 0)
            info.strOperation = info.strOperation.mid(marker + 2).trimmed();

        info.strCost = valueBetween(L, QLatin1String("COST"), findInLine(L, QLatin1String("ROWS")),
                                    QLatin1String("COST="));
        info.strRows = valueBetween(L, QLatin1String("ROWS"), findInLine(L, QLatin1String("WIDTH")),
                                    QLatin1String("ROWS="));
        info.strWidth = valueBetween(L, QLatin1String("WIDTH"), close, QLatin1String("WIDTH="));
        const int lineMarker = int(L.indexOf(QLatin1String("->")));
        if (firstMarker == 0 && lineMarker >= 0)
            firstMarker = lineMarker;
        info.intLv = GetPlanLevel(L, firstMarker);
        result.append(info);
    }
    return result;
}

QString PlanNodeText(const QString &text, int level)
{
    if (level == 0)
        return text;
    return QString(2 * level, QLatin1Char(' ')) + QStringLiteral("┗") + text;
}
