/*
 * Holds the data page's logic on plain lists and strings. RebuildWhereRows fits typed conditions
 * and the chosen fields to a fresh column list, and BuildDataSQL then joins both into a SELECT.
 * Condition cells enter the statement exactly as they stand, so quoting of string values has to
 * happen earlier, in the rebuild or by the user's own typing. BuildDataSQL also writes to its
 * rows: the sort cells come back renumbered, and the caller has to show them again.
 */
#include "relations/relationdatasql.h"

#include "core/quoting.h"

#include <QHash>
#include <algorithm>

namespace {

bool isStringType(const QString &type)
{
    // The whole name must match, in lower case: "varchar" counts as a string type, "integer" does
    // not.
    static const QStringList types{
        QStringLiteral("character"),          QStringLiteral("char"),   QStringLiteral("character varying"),
        QStringLiteral("varchar"),            QStringLiteral("character[]"), QStringLiteral("char[]"),
        QStringLiteral("character varying[]"), QStringLiteral("varchar[]"), QStringLiteral("text")};
    return types.contains(type);
}

void quoteCell(QString &cell)
{
    // A leading apostrophe marks a cell as a literal already, so a later rebuild does not quote it
    // again. Empty cells stay empty, because empty means no condition.
    if (!cell.isEmpty() && !cell.startsWith(QLatin1Char('\'')))
        cell = QuoteLiteral(cell);
}

int findName(const QStringList &names, const QString &name)
{
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

QString RecordCountMessage()
{
    return QStringLiteral("表示件数には1以上の整数を入力して下さい。");
}

bool RecordCountValid(const QString &text)
{
    if (text.isEmpty())
        return true;
    bool ok = false;
    // Blanks around the number are accepted, so " 10 " passes. "0", "-5", "1.5", text, blanks
    // alone and numbers too large for 64 bits are refused.
    const qint64 count = text.trimmed().toLongLong(&ok);
    // A negative count would reach the statement as "LIMIT -n", which the
    // server refuses: below 1 is refused here.
    return ok && count >= 1;
}

void RebuildWhereRows(QList<TWhereRow> &rows, const QList<TWhereColumn> &columns, bool autoQuote,
                      QStringList &showFields)
{
    // A copy, since the list is cleared and refilled in the order of the columns rather than in
    // its former order.
    const QList<TWhereRow> former = rows;
    QStringList formerNames;
    for (const TWhereRow &row : former)
        formerNames.append(row.Name);
    rows.clear();
    for (const TWhereColumn &column : columns) {
        TWhereRow row;
        const int found = findName(formerNames, column.Name);
        if (found >= 0)
            row = former.at(found);
        // Name and comment come from the column even when a former row was found, so a change of
        // letter case or comment shows up while the conditions stay.
        row.Name = column.Name;
        row.Comment = column.Comment;
        if (autoQuote && isStringType(column.TypeName)) {
            for (QString *cell : {&row.Equal, &row.NotEqual, &row.Lower, &row.Upper})
                quoteCell(*cell);
            if (!row.Like.isEmpty() && !row.Like.startsWith(QLatin1Char('\''))) {
                // Text without a wildcard is searched for anywhere in the value: abc becomes the
                // pattern %abc%, while a_c or abc% is kept as typed.
                if (row.Like.contains(QLatin1Char('%')) || row.Like.contains(QLatin1Char('_')))
                    row.Like = QuoteLiteral(row.Like);
                else
                    row.Like = QuoteLiteral(QLatin1Char('%') + row.Like + QLatin1Char('%'));
            }
        }
        rows.append(row);
    }
    QStringList names;
    for (const TWhereColumn &column : columns)
        names.append(column.Name);
    // Runs backwards so that removing an entry does not shift those still to be checked.
    for (int i = int(showFields.size()) - 1; i >= 0; --i)
        if (findName(names, showFields.at(i)) < 0)
            showFields.removeAt(i);
    // Keeps the SELECT list from being empty after all chosen columns have gone.
    if (showFields.isEmpty())
        showFields = names;
}

QString BuildDataSQL(const QString &schema, const QString &name, const QStringList &showFields,
                     QList<TWhereRow> &rows, const QString &freeCondition)
{
    // Needs at least one field, otherwise nothing would stand between SELECT and FROM;
    // RebuildWhereRows sees to that whenever the object has columns.
    QStringList select;
    for (const QString &field : showFields)
        select.append(QuoteName(field));
    QString sql = QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                  + QuoteName(schema) + QLatin1Char('.') + QuoteName(name);

    bool conditions = false;
    for (const TWhereRow &row : std::as_const(rows)) {
        if (row.Equal.isEmpty() && row.NotEqual.isEmpty() && row.Lower.isEmpty() && row.Upper.isEmpty()
            && row.Like.isEmpty())
            continue;
        if (!conditions)
            sql += QStringLiteral(" WHERE ");
        conditions = true;
        const QString column = QuoteRawName(row.Name);
        // Each piece ends in " AND ", so pieces can be joined without knowing which is last; the
        // surplus one is cut off after the loop.
        if (!row.Equal.isEmpty())
            sql += column + QStringLiteral(" = ") + row.Equal + QStringLiteral(" AND ");
        if (!row.NotEqual.isEmpty())
            sql += column + QStringLiteral(" <> ") + row.NotEqual + QStringLiteral(" AND ");
        if (!row.Like.isEmpty())
            sql += column + QStringLiteral(" LIKE ") + row.Like + QStringLiteral(" AND ");
        // Both bounds of a row make one BETWEEN, which includes its ends just as the single >= and
        // <= do.
        if (!row.Lower.isEmpty() && !row.Upper.isEmpty()) {
            sql += column + QStringLiteral(" BETWEEN ") + row.Lower + QStringLiteral(" AND ") + row.Upper
                   + QStringLiteral(" AND ");
        } else {
            if (!row.Lower.isEmpty())
                sql += column + QStringLiteral(" >= ") + row.Lower + QStringLiteral(" AND ");
            if (!row.Upper.isEmpty())
                sql += column + QStringLiteral(" <= ") + row.Upper + QStringLiteral(" AND ");
        }
    }
    if (conditions)
        sql.chop(4); // the last "AND ", leaving the blank before it

    if (!freeCondition.isEmpty())
        sql += (conditions ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) + freeCondition;

    struct SortEntry
    {
        QString Key;
        int Row;
        bool Desc;
    };
    QList<SortEntry> sorts;
    for (int i = 0; i < rows.size(); ++i) {
        QString &cell = rows[i].Sort;
        if (cell.trimmed().isEmpty())
            continue;
        const QString text = cell.trimmed();
        const bool desc = text.toUpper().contains(QLatin1String("DESC"));
        // Digits are collected from anywhere in the cell, so "2 desc" gives number 2, descending.
        QString digits;
        for (QChar c : text)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits += c;
        // Emptied first: a cell with neither a digit nor DESC, such as "asc", drops out of the
        // sorting and stays blank. The others are filled again below.
        cell.clear();
        if (digits.isEmpty() && !desc)
            continue;
        bool ok = false;
        int number = digits.toInt(&ok);
        // DESC without a number, or a number too large for an int, counts as 0 and so sorts ahead
        // of 1.
        if (!ok)
            number = 0;
        // Zero padding makes the text comparison follow the numbers up to 99999: "00002" comes
        // before "00010", whereas "10" would come before "2".
        sorts.append({QStringLiteral("%1").arg(number, 5, 10, QLatin1Char('0')), i, desc});
    }
    if (!sorts.isEmpty()) {
        // Keys compare as text; rows with equal keys keep their row order.
        std::stable_sort(sorts.begin(), sorts.end(), [](const SortEntry &a, const SortEntry &b) { return a.Key < b.Key; });
        sql += QStringLiteral(" ORDER BY ");
        for (int i = 0; i < sorts.size(); ++i) {
            const SortEntry &entry = sorts.at(i);
            if (i > 0)
                sql += QLatin1Char(',');
            sql += QuoteRawName(rows.at(entry.Row).Name);
            if (entry.Desc)
                sql += QStringLiteral(" DESC");
            // The position replaces the typed number, so 10 and 5 become 2 and 1. Building again
            // from these cells gives the same order.
            rows[entry.Row].Sort = QString::number(i + 1) + (entry.Desc ? QStringLiteral(" DESC") : QString());
        }
    }
    return sql;
}

void AddWhereHistory(QStringList &items, const QString &condition)
{
    // The entry is removed before the new one is put in front, so a condition repeated in other
    // letter case moves to the top in its new spelling.
    const int found = findName(items, condition);
    if (found >= 0)
        items.removeAt(found);
    items.prepend(condition);
}
