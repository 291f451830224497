#include "analysis/analyzestatements.h"

#include "core/objecttypes.h"
#include "core/quoting.h"
#include "platform/db/kxquery.h"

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
    TkxQuery q;
    q.setConnection(&conn);
    q.setSQL(AnalyzeColumnsSql(serverVersion));
    q.ParamByName(QStringLiteral("SCHEMA")).setAsString(schema);
    q.ParamByName(QStringLiteral("TBLNAME")).setAsString(table);
    QStringList columns;
    q.Open();
    while (!q.Eof()) {
        columns.append(q.Fields(0).AsString());
        q.Next();
    }
    q.Close();
    return columns;
}

QString AnalyzeTableExistsSql(int serverVersion)
{
    return QStringLiteral("SELECT relname FROM pg_class c LEFT OUTER JOIN pg_namespace ns ON ns.oid = c.relnamespace "
                          "WHERE c.relkind IN ")
        + (serverVersion >= 90300 ? QStringLiteral("('r', 'p', 'm')") : QStringLiteral("('r', 'p')"))
        + QStringLiteral(" AND nspname = :SCHEMA_NAME AND lower(relname) = lower(:TBL_NAME)");
}

std::optional<QString> AnalyzeTableName(TkxConnection &conn, int serverVersion, const QString &schema,
                                        const QString &typed)
{
    TkxQuery q;
    q.setConnection(&conn);
    q.setSQL(AnalyzeTableExistsSql(serverVersion));
    q.ParamByName(QStringLiteral("SCHEMA_NAME")).setAsString(schema);
    q.ParamByName(QStringLiteral("TBL_NAME")).setAsString(typed);
    std::optional<QString> found;
    q.Open();
    while (!q.Eof()) {
        const QString name = q.Fields(0).AsString();
        if (name == typed || (!found && name.compare(typed, Qt::CaseInsensitive) == 0))
            found = name;
        q.Next();
    }
    q.Close();
    return found;
}

QString AnalyzeStatement(const QString &schema, const QString &table, const QStringList &columns)
{
    QString sql = QStringLiteral("ANALYZE ") + QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(table);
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
