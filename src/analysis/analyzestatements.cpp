/*
 * Builds and runs the catalog queries and statement text needed to run ANALYZE on chosen tables.
 * The table list comes from the shared object-list SQL, while column names and the existence test
 * use SQL built here; the version number passed in decides whether materialized views ('m') take
 * part, from 90300 up. The reads loop over CatalogRead until Eof, and nothing is kept between
 * calls.
 */
#include "analysis/analyzestatements.h"

#include "core/catalogread.h"
#include "core/sessionqueries.h"
#include "core/objecttypes.h"
#include "core/quoting.h"

namespace kxanalysis {

QString AnalyzeColumnsSql(int serverVersion)
{
    return QStringLiteral("SELECT A.attname FROM pg_class C LEFT JOIN pg_namespace N ON C.relnamespace = N.oid LEFT "
                          "JOIN pg_attribute A ON C.oid = A.attrelid WHERE C.relkind IN ")
        + (serverVersion >= 90300 ? QStringLiteral("('r', 'p', 'v', 'm')") : QStringLiteral("('r', 'p', 'v')"))
        + QStringLiteral(" AND N.nspname = :SCHEMA AND C.relname = :TBLNAME AND A.attnum > 0 AND NOT A.attisdropped "
                         "ORDER BY A.attnum");
}

QStringList ReadAnalyzeColumns(TkxConnection &conn, int serverVersion, const QString &schema, const QString &table)
{
    QStringList columns;
    for (CatalogRead row(&conn, AnalyzeColumnsSql(serverVersion), {QStringLiteral("SCHEMA"), QStringLiteral("TBLNAME")},
                         {schema, table});
         !row.Eof(); row.Next())
        columns.append(row.Text(0));
    return columns;
}

QString AnalyzeTableExistsSql(int serverVersion)
{
    return QStringLiteral("SELECT relname FROM pg_class c LEFT OUTER JOIN pg_namespace ns ON ns.oid = c.relnamespace "
                          "WHERE c.relkind IN ")
        + (serverVersion >= 90300 ? QStringLiteral("('r', 'p', 'm')") : QStringLiteral("('r', 'p')"))
        + QStringLiteral(" AND nspname = :SCHEMA_NAME AND lower(relname) = lower(:TBL_NAME)");
}

// Folds case on the server, then compares again here, so an exact match wins whatever the row
// order. With tables "Orders" and "orders" and "orders" typed, the first row is only a provisional
// hit and the second replaces it; in the other order the exact hit stays, because a
// case-insensitive match counts only while nothing is found.
std::optional<QString> AnalyzeTableName(TkxConnection &conn, int serverVersion, const QString &schema,
                                        const QString &typed)
{
    std::optional<QString> found;
    for (CatalogRead row(&conn, AnalyzeTableExistsSql(serverVersion),
                         {QStringLiteral("SCHEMA_NAME"), QStringLiteral("TBL_NAME")}, {schema, typed});
         !row.Eof(); row.Next()) {
        const QString name = row.Text(0);
        if (name == typed || (!found && name.compare(typed, Qt::CaseInsensitive) == 0))
            found = name;
    }
    return found;
}

QStringList AnalyzeTableList(TkxConnection &conn, int serverVersion, bool advancedServer, const QString &schema)
{
    QStringList names;
    const auto read = [&](const QString &kind) {
        const QString sql = KxObjectListSQL(serverVersion, advancedServer, kind);
        // An empty statement means there is nothing to list for this kind, so no query is sent.
        if (sql.isEmpty())
            return;
        for (CatalogRead row(&conn, sql, {QStringLiteral("SCHEMA")}, {KxObjectListSchema(schema)}); !row.Eof();
             row.Next())
            names.append(row.Text(0));
    };
    read(GetObjectTypeName(otTable));
    if (serverVersion >= 90300)
        read(GetObjectTypeName(otMaterializedView));
    // The two reads append one after the other; sorting merges them into a single order.
    names.sort();
    return names;
}

QString AnalyzeStatement(const QString &schema, const QString &table, const QStringList &columns)
{
    QString sql = QStringLiteral("ANALYZE ") + QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(table);
    // Empty parentheses would be a syntax error, so without columns the list is left out and the
    // whole table is analysed.
    if (!columns.isEmpty()) {
        QStringList quoted;
        for (const QString &c : columns)
            quoted.append(QuoteRawName(c));
        sql += QStringLiteral(" (") + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return sql;
}

bool IsAnalyzable(int code)
{
    // The relations whose rows are stored: not a view, not an index.
    const TObjectKindSql &kind = ObjectKindSql(code);
    return kind.Columns && kind.Stored;
}

} // namespace kxanalysis
