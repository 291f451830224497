#include "frames/planlines.h"

#include <QRegularExpression>

namespace planlines_cpp {

// The estimate the server prints after a node's name. The node's own row
// comes before the details folded into its line, so the first match is the
// node's: a name or condition would have to hold this very text to move it.
const QRegularExpression &estimatePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(" *\\(cost=(\\d+\\.\\d+\\.\\.\\d+\\.\\d+) rows=(\\d+) width=(\\d+)\\)"));
    return pattern;
}

} // namespace planlines_cpp

using namespace planlines_cpp;

int PlanMarker(const QString &line)
{
    int i = 0;
    while (i < line.size() && line.at(i) == QLatin1Char(' '))
        ++i;
    return line.mid(i, 2) == QLatin1String("->") ? i : -1;
}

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
        } else if (PlanMarker(row) >= 0
                   || row.trimmed().startsWith(QLatin1String("PLANNING TIME:"), Qt::CaseInsensitive)) {
            lines.append(row);
        } else {
            lines.last() += QLatin1Char(' ') + row.trimmed();
        }
    }
    return lines;
}

int GetPlanLevel(const QString &line, int firstMarker)
{
    const int P = PlanMarker(line) + 1; // from 1, 0 when missing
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
        const QRegularExpressionMatch estimate = estimatePattern().match(L);
        if (estimate.hasMatch()) {
            info.strOperation = L.left(estimate.capturedStart()) + L.mid(estimate.capturedEnd());
            info.strCost = estimate.captured(1);
            info.strRows = estimate.captured(2);
            info.strWidth = estimate.captured(3);
        } else {
            // A line without an estimate (the statement line, the planning
            // time, a plan printed without costs) loses its first
            // parenthesised part and has no values.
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
        }
        const int marker = PlanMarker(info.strOperation);
        if (marker >= 0)
            info.strOperation = info.strOperation.mid(marker + 2).trimmed();

        const int lineMarker = PlanMarker(L);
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
