/*
 * Builds the SQL texts for a table's rules. Each builder walks the columns in table order and
 * numbers a parameter only for a drawn value, while a fixed expression goes into the text itself.
 * ValueColumns walks in the same order, so values made along its list match the parameters and the
 * COPY columns. A change to which columns one of them skips has to be made in the others too.
 */
#include "datamove/datagenstatements.h"

#include "core/filehelpers.h"
#include "core/quoting.h"

namespace {

// Names from the catalogs, quoted by the raw-name rule.
QString Quoted(const QString &name)
{
    return QuoteRawName(name);
}

// `target` goes into the statement unchanged, so it must already be quoted.
QString TargetName(const datagen::TGenTable &table, const QString &target)
{
    return target.isEmpty() ? Quoted(table.Schema) + QLatin1Char('.') + Quoted(table.Table) : target;
}

// The fixed expression on one line.
QString FixedText(const TColParams &c)
{
    // Joined by line feeds and not blanks, so a "--" remark ends with its own line and doesn't
    // swallow the next one.
    return c.Variable.join(QLatin1Char('\n')).trimmed();
}

} // namespace

namespace datagen {

bool FixedIsDefault(const TColParams &c)
{
    // A comparison of texts, not of meaning: " now() " equals the default now(), NOW() does not. A
    // column without a default never matches.
    return c.SetType == stVar && !TrimBlanks(c.Default).isEmpty() && FixedText(c) == c.Default.trimmed();
}

QVector<int> ValueColumns(const TGenTable &table, bool updateMode)
{
    QVector<int> list;
    for (int i = 0; i < table.ColParams.size(); ++i) {
        const TColParams &c = table.ColParams.at(i);
        if (c.SetType == stNone || c.SetType == stVar)
            continue;
        if (updateMode && table.Primary.contains(c.ColumnName))
            continue;
        list.append(i);
    }
    return list;
}

bool CanCopy(const TGenTable &table)
{
    // COPY carries data only and cannot evaluate an expression; a column left at its default is
    // simply not listed.
    for (const TColParams &c : table.ColParams)
        if (c.SetType == stVar && !FixedIsDefault(c))
            return false;
    return true;
}

QString BuildInsertSQL(const TGenTable &table, const QString &target)
{
    QStringList names;
    QStringList values;
    int parameter = 0;
    for (const TColParams &c : table.ColParams) {
        if (c.SetType == stNone || FixedIsDefault(c))
            continue;
        names.append(Quoted(c.ColumnName));
        // With the rules drawn, fixed now(), drawn, the list reads $1, now(), $2.
        values.append(c.SetType == stVar ? FixedText(c) : QStringLiteral("$%1").arg(++parameter));
    }
    // All texts go in through one arg call, so a "%1" inside a name or an expression isn't taken
    // for a place marker.
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(TargetName(table, target), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

QString BuildInsertSelectSQL(const TGenTable &table, qint64 rows, const QString &target)
{
    QStringList names;
    QStringList values;
    for (const TColParams &c : table.ColParams) {
        if (c.SetType != stVar || FixedIsDefault(c))
            continue;
        names.append(Quoted(c.ColumnName));
        values.append(FixedText(c));
    }
    // Without a column every column takes its default.
    return QStringLiteral("INSERT INTO %1%2 SELECT %3 FROM generate_series(1, %4)")
        .arg(TargetName(table, target), names.isEmpty() ? QString() : QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')'),
             values.join(QStringLiteral(", ")), QString::number(rows));
}

QString BuildCopySQL(const TGenTable &table, const QString &target)
{
    QStringList names;
    for (int i : ValueColumns(table, false))
        names.append(Quoted(table.ColParams.at(i).ColumnName));
    return QStringLiteral("COPY %1 (%2) FROM STDIN").arg(TargetName(table, target), names.join(QStringLiteral(", ")));
}

QString BuildUpdateSQL(const TGenTable &table, const QString &target)
{
    QStringList sets;
    int parameter = 0;
    for (const TColParams &c : table.ColParams) {
        // Unlike the INSERT, a fixed value equal to the default is still written out, because an
        // UPDATE applies no default by itself.
        if (c.SetType == stNone || table.Primary.contains(c.ColumnName))
            continue;
        sets.append(Quoted(c.ColumnName) + QStringLiteral(" = ") +
                    (c.SetType == stVar ? FixedText(c) : QStringLiteral("$%1").arg(++parameter)));
    }
    // The numbering runs on: after two drawn columns, a key of a and b gives a = $3 AND b = $4,
    // bound in the order of Primary.
    QStringList keys;
    for (const QString &k : table.Primary)
        keys.append(Quoted(k) + QStringLiteral(" = $%1").arg(++parameter));
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3")
        .arg(TargetName(table, target), sets.join(QStringLiteral(", ")), keys.join(QStringLiteral(" AND ")));
}

} // namespace datagen
