#include "analysis/fieldbrowser.h"

#include "core/datatypes.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/sqlformatter.h"
#include "platform/db/kxquery.h"

#include <algorithm>

namespace kxanalysis {

namespace {

QString relkinds(int serverVersion)
{
    return serverVersion >= 90300 ? QStringLiteral("('r', 'p', 'v', 'm')") : QStringLiteral("('r', 'p', 'v')");
}

bool holds(const QString &name, const QString &find)
{
    return find.trimmed().isEmpty() || name.toLower().contains(find.toLower());
}

QString prefixed(const QString &schema, const QString &table)
{
    return (schema.isEmpty() ? QString() : QuoteRawName(schema) + QLatin1Char('.')) + QuoteRawName(table);
}

} // namespace

QString BrowserTableListSql(const TBrowserKinds &kinds, int serverVersion)
{
    QStringList parts;
    // Partitioned tables are listed with the tables.
    if (kinds.tables)
        parts << QStringLiteral("SELECT C.relname, 'TABLE' AS TYPE FROM pg_class C JOIN pg_namespace N ON N.oid = "
                                "C.relnamespace WHERE C.relkind IN ('r', 'p') AND N.nspname = :SCHEMA");
    if (kinds.views)
        parts << QStringLiteral("SELECT viewname, 'VIEW' AS TYPE FROM pg_views WHERE schemaname = :SCHEMA");
    if (kinds.materializedViews && serverVersion >= 90300)
        parts << QStringLiteral("SELECT TblInf.relname, 'MATERIALIZED VIEW' AS TYPE FROM pg_class AS TblInf LEFT JOIN "
                                "pg_namespace AS TblNsp ON TblNsp.oid = TblInf.relnamespace WHERE TblInf.relkind IN "
                                "('m') AND TblNsp.nspname = :SCHEMA");
    if (kinds.synonyms)
        parts << QStringLiteral("SELECT Syn.synname, 'SYNONYM' AS TYPE FROM pg_synonym AS Syn LEFT JOIN pg_namespace "
                                "AS Nms ON Nms.oid = Syn.synnamespace WHERE Nms.nspname = :SCHEMA");
    return parts.join(QStringLiteral(" UNION "));
}

QString BrowserColumnsSql(int serverVersion)
{
    return QStringLiteral("SELECT A.attname, format_type(T.oid, NULL), A.atttypmod, D.description FROM pg_class C "
                          "LEFT JOIN pg_namespace N ON C.relnamespace = N.oid LEFT JOIN pg_attribute A ON C.oid = "
                          "A.attrelid LEFT JOIN pg_type T ON A.atttypid = T.oid LEFT JOIN pg_description D ON "
                          "A.attrelid = D.objoid AND A.attnum = D.objsubid AND D.classoid = 'pg_class'::regclass "
                          "WHERE C.relkind IN ")
        + relkinds(serverVersion)
        + QStringLiteral(" AND N.nspname = :SCHEMA AND C.relname = :TBLNAME AND A.attnum > 0 AND A.attisdropped = "
                         "False ORDER BY A.attnum");
}

QString BrowserKeyColumnsSql()
{
    // The key's attribute names themselves, compared exactly.
    return QStringLiteral("SELECT A.attname FROM pg_constraint C JOIN pg_namespace N ON C.connamespace = N.oid JOIN "
                          "pg_class CL2 ON C.conrelid = CL2.oid JOIN pg_attribute A ON A.attrelid = C.conrelid AND "
                          "A.attnum = ANY (C.conkey) WHERE C.contype = 'p' AND N.nspname = :SCHEMA AND CL2.relname = "
                          ":TBLNAME ORDER BY A.attnum");
}

QString BrowserSynonymSql(int serverVersion)
{
    return QStringLiteral("SELECT N.nspname, C.relname FROM pg_synonym S INNER JOIN pg_namespace SN ON "
                          "S.synnamespace = SN.oid INNER JOIN pg_class C ON S.synobjname = C.relname INNER JOIN "
                          "pg_namespace N ON C.relnamespace = N.oid AND S.synobjschema = N.nspname WHERE S.Synlink IS "
                          "NULL AND C.relkind IN ")
        + relkinds(serverVersion) + QStringLiteral(" AND SN.nspname = :SCHEMA AND S.synname = :SYNNAME");
}

QList<TBrowserTable> ReadBrowserTables(TkxConnection &conn, const TServerFlavour &server, const TBrowserKinds &kinds,
                                       const QString &schema, const QString &find)
{
    const QString sql = BrowserTableListSql(kinds, server.version);
    QList<TBrowserTable> tables;
    if (sql.isEmpty())
        return tables;
    TkxQuery q;
    q.setConnection(&conn);
    q.setSQL(sql);
    q.ParamByName(QStringLiteral("SCHEMA")).setAsString(schema);
    q.Open();
    while (!q.Eof()) {
        const QString name = q.Fields(0).AsString();
        if (holds(name, find))
            tables.append({name, GetObjectTypeCode(q.Fields(1).AsString())});
        q.Next();
    }
    q.Close();
    std::sort(tables.begin(), tables.end(), [](const TBrowserTable &a, const TBrowserTable &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return tables;
}

QList<TBrowserColumn> ReadBrowserColumns(TkxConnection &conn, const TServerFlavour &server, const QString &schema,
                                         const TBrowserTable &table, const QString &find)
{
    QString targetSchema = schema;
    QString targetTable = table.name;
    TkxQuery q;
    q.setConnection(&conn);
    if (table.code == otSynonym && server.advanced) {
        q.setSQL(BrowserSynonymSql(server.version));
        q.ParamByName(QStringLiteral("SCHEMA")).setAsString(schema);
        q.ParamByName(QStringLiteral("SYNNAME")).setAsString(table.name);
        q.Open();
        if (!q.Eof()) {
            targetSchema = q.Fields(0).AsString();
            targetTable = q.Fields(1).AsString();
        }
        q.Close();
    }
    QStringList keys;
    q.setSQL(BrowserKeyColumnsSql());
    q.ParamByName(QStringLiteral("SCHEMA")).setAsString(targetSchema);
    q.ParamByName(QStringLiteral("TBLNAME")).setAsString(targetTable);
    q.Open();
    while (!q.Eof()) {
        keys.append(q.Fields(0).AsString());
        q.Next();
    }
    q.Close();
    QList<TBrowserColumn> columns;
    q.setSQL(BrowserColumnsSql(server.version));
    q.ParamByName(QStringLiteral("SCHEMA")).setAsString(targetSchema);
    q.ParamByName(QStringLiteral("TBLNAME")).setAsString(targetTable);
    q.Open();
    while (!q.Eof()) {
        const QString name = q.Fields(0).AsString();
        if (holds(name, find))
            columns.append({table.name, name, GetTypeWithModText(q.Fields(1).AsString(), q.Fields(2).AsInteger()),
                            q.Fields(3).AsString(), keys.contains(name)});
        q.Next();
    }
    q.Close();
    return columns;
}

QString BrowserColumnCaption(const TBrowserColumn &column, bool severalTables)
{
    return severalTables ? column.table + QLatin1Char('.') + column.column : column.column;
}

QString CopyTableNames(const QStringList &tables)
{
    QStringList names;
    for (const QString &t : tables)
        names.append(QuoteRawName(t));
    return names.join(QLatin1Char(','));
}

QString CopyColumnNames(const QList<TBrowserColumn> &columns, const QHash<QString, QString> &aliases)
{
    QStringList names;
    for (const TBrowserColumn &c : columns) {
        const auto alias = aliases.constFind(c.table);
        if (alias != aliases.constEnd() && !alias->isEmpty())
            names.append(*alias + QLatin1Char('.') + QuoteRawName(c.column));
        else
            names.append(QuoteRawName(c.column));
    }
    return names.join(QLatin1Char(','));
}

QString SelectSkeleton(const QString &schema, const QStringList &tables, const QHash<QString, QString> &aliases,
                       const QList<TBrowserColumn> &columns)
{
    QStringList from;
    for (const QString &t : tables)
        from.append(tables.size() > 1 ? prefixed(schema, t) + QLatin1Char(' ') + aliases.value(t) : prefixed(schema, t));
    const QString list = columns.isEmpty() ? QStringLiteral("*") : CopyColumnNames(columns, aliases);
    return FormatSQL(QStringLiteral("SELECT ") + list + QStringLiteral(" FROM ") + from.join(QLatin1Char(',')));
}

QString InsertSkeleton(const QString &schema, const QString &table, const QList<TBrowserColumn> &columns)
{
    QStringList names;
    for (const TBrowserColumn &c : columns)
        names.append(QuoteRawName(c.column));
    const QString part = names.isEmpty() ? QString() : QStringLiteral(" (") + names.join(QLatin1Char(',')) + QLatin1Char(')');
    return FormatSQL(QStringLiteral("INSERT INTO ") + prefixed(schema, table) + part + QStringLiteral(" VALUES()"));
}

QString UpdateSkeleton(const QString &schema, const QString &table, const QList<TBrowserColumn> &columns)
{
    QStringList sets;
    for (const TBrowserColumn &c : columns)
        sets.append(QuoteRawName(c.column) + QStringLiteral("= "));
    return FormatSQL(QStringLiteral("UPDATE ") + prefixed(schema, table) + QStringLiteral(" SET\r\n")
                     + sets.join(QStringLiteral(",\r\n")));
}

} // namespace kxanalysis
