// The text side of the explain-plan frame, without a widget: the plan rows
// the server prints, folded into one line per node, levelled by the columns
// of their "->" markers and cut into the operation and its values.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// One folded plan line.
struct TTreDtlInf
{
    int intLv = 0;           // 0 statement line, 1 plan root and lines without "->", 2.. "->" lines
    QString strOperation;
    QString strCost;
    QString strRows;
    QString strWidth;
};
using TTreInf = QVector<TTreDtlInf>;

// The line naming the statement: its first word (up to the first white
// space; "CREATE" in any case becomes "CREATE TABLE AS") followed by
// " STATEMENT"; a text of one word gives " STATEMENT" alone.
QString PlanStatementLine(const QString &sql);
// The column (from 0) of the "->" marker that begins a node row after its
// indent; -1 for a row without one ("->" elsewhere, as in a condition with
// the ->> operator or in a name, marks no node).
int PlanMarker(const QString &line);
// The plan rows folded into lines: the statement line, then one line per
// row that begins with the "->" marker or "Planning Time:" and for the first
// row; every other row (a detail) is appended to the line before it. No rows
// give no lines.
QStringList FoldPlanRows(const QString &sql, const QStringList &rows);
// The level of a line: firstMarker is the column (from 0) of the first
// node marker of the plan; each further 6 columns add one level.
int GetPlanLevel(const QString &line, int firstMarker);
// The operation and the cost, rows and width values of each line, taken
// from the estimate the server prints after the node's name, so names and
// conditions that hold "cost", "rows", "width" or parentheses move nothing.
// A line without an estimate has no values and loses its first
// parenthesised part.
TTreInf ParsePlanLines(const QStringList &lines);
// The text of a node as the copy and the workbook show it: "┗" and two
// blanks per level in front of nodes below the top.
QString PlanNodeText(const QString &text, int level);
