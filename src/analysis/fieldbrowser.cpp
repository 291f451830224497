/*
 * Builds the catalog queries behind a browser of relations and columns, runs them asynchronously
 * on a connection, and turns picked names into SQL text. Reads are chained: a synonym is first
 * resolved to its target, then the primary key names are fetched, then the columns, each step sent
 * from the callback of the one before. A chain ends in one call of either done or failed. The text
 * builders at the end are plain functions that share no state with the reads. The result rows are
 * read by position, so the order of a SELECT list and the code reading it must change together.
 */
#include "analysis/fieldbrowser.h"

#include "core/datatypes.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/sqlformatter.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QPointer>

#include <algorithm>

namespace kxanalysis {

namespace {

// Materialized views exist from PostgreSQL 9.3 on, so 90224 gives the list without 'm' and 90300
// the one with it. The text is pasted after IN and must keep its parentheses.
QString relkinds(int serverVersion)
{
    return serverVersion >= 90300 ? QStringLiteral("('r', 'p', 'v', 'm')") : QStringLiteral("('r', 'p', 'v')");
}

// A find text of blanks alone matches every name. Otherwise it is compared untrimmed, so blanks
// inside or around it count.
bool holds(const QString &name, const QString &find)
{
    return find.trimmed().isEmpty() || name.toLower().contains(find.toLower());
}

// The two names are quoted separately and the point is put between them, so a point inside a name
// is not taken for the separator.
QString prefixed(const QString &schema, const QString &table)
{
    return (schema.isEmpty() ? QString() : QuoteRawName(schema) + QLatin1Char('.')) + QuoteRawName(table);
}

} // namespace

// Joins one SELECT per wanted kind. The result is empty when no kind applies, for example
// materialized views alone on 90200, and the caller has to test for that before sending. Every
// branch names the same :SCHEMA, for which the caller passes a single value.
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
    // There is no server test here: pg_synonym is a catalog of Advanced Server, so the caller may
    // set this kind only there.
    if (kinds.synonyms)
        parts << QStringLiteral("SELECT Syn.synname, 'SYNONYM' AS TYPE FROM pg_synonym AS Syn LEFT JOIN pg_namespace "
                                "AS Nms ON Nms.oid = Syn.synnamespace WHERE Nms.nspname = :SCHEMA");
    // UNION promises no order, which is why the rows are sorted after the read.
    return parts.join(QStringLiteral(" UNION "));
}

// The type comes without its modifier and atttypmod separately: a varchar(20) column yields
// "character varying" and 24, which the reader combines into one text. Matching objsubid to attnum
// picks the column's own comment, and classoid is needed because an oid is unique only within its
// catalog. Conditions on attnum and attisdropped leave out system and dropped columns.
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

// A key over several columns gives one row for each, and a table without a primary key gives none.
QString BrowserKeyColumnsSql()
{
    // The key's attribute names themselves, compared exactly.
    return QStringLiteral("SELECT A.attname FROM pg_constraint C JOIN pg_namespace N ON C.connamespace = N.oid JOIN "
                          "pg_class CL2 ON C.conrelid = CL2.oid JOIN pg_attribute A ON A.attrelid = C.conrelid AND "
                          "A.attnum = ANY (C.conkey) WHERE C.contype = 'p' AND N.nspname = :SCHEMA AND CL2.relname = "
                          ":TBLNAME ORDER BY A.attnum");
}

// Returns the schema and name of the target, in that order. The target is stored as text, so it is
// found by name and schema; synonyms that go through a database link give no row.
QString BrowserSynonymSql(int serverVersion)
{
    return QStringLiteral("SELECT N.nspname, C.relname FROM pg_synonym S INNER JOIN pg_namespace SN ON "
                          "S.synnamespace = SN.oid INNER JOIN pg_class C ON S.synobjname = C.relname INNER JOIN "
                          "pg_namespace N ON C.relnamespace = N.oid AND S.synobjschema = N.nspname WHERE S.Synlink IS "
                          "NULL AND C.relkind IN ")
        + relkinds(serverVersion) + QStringLiteral(" AND SN.nspname = :SCHEMA AND S.synname = :SYNNAME");
}

void ReadBrowserTables(TkxConnection &conn, QObject *context, const TServerFlavour &server,
                       const TBrowserKinds &kinds, const QString &schema, const QString &find,
                       TBrowserRead<QList<TBrowserTable>> read)
{
    const QString sql = BrowserTableListSql(kinds, server.version);
    if (sql.isEmpty()) {
        // Queued rather than called directly, so that done runs after this function has returned,
        // as it does for a real read.
        QMetaObject::invokeMethod(context, [read] { read.done({}); }, Qt::QueuedConnection);
        return;
    }
    conn.sendAsync(sql, {schema}, context, [read, find](const TkxAsyncResult &r) {
        if (r.error) {
            read.failed(r.error);
            return;
        }
        QList<TBrowserTable> tables;
        for (const QVariantList &row : r.rows) {
            const QString name = row.value(0).toString();
            // Filtering here instead of in the SQL keeps % and _ in the find text ordinary
            // characters.
            if (holds(name, find))
                tables.append({name, GetObjectTypeCode(row.value(1).toString())});
        }
        // Names differing only in case count as equal, so their relative order is not fixed.
        std::sort(tables.begin(), tables.end(), [](const TBrowserTable &a, const TBrowserTable &b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
        read.done(tables);
    });
}

namespace {

// The key and column reads of the relation the browser lists columns of.
void readColumnsOf(TkxConnection &conn, QObject *context, const TServerFlavour &server, const QString &schema,
                   const QString &relation, const QString &listed, const QString &find,
                   TBrowserRead<QList<TBrowserColumn>> read)
{
    // The second query is sent from a callback, when the connection may already be destroyed; the
    // guarded pointer lets the callback notice.
    QPointer<TkxConnection> session = &conn;
    conn.sendAsync(BrowserKeyColumnsSql(), {schema, relation}, context,
                   [session, context, server, schema, relation, listed, find, read](const TkxAsyncResult &keyRows) {
                       // A vanished connection has no error of its own, so EAbort is reported in
                       // its place.
                       if (keyRows.error || !session) {
                           read.failed(keyRows.error ? keyRows.error : std::make_exception_ptr(EAbort()));
                           return;
                       }
                       QStringList keys;
                       for (const QVariantList &row : keyRows.rows)
                           keys.append(row.value(0).toString());
                       // Sent only now because the key names must be known when the column rows
                       // are built.
                       session->sendAsync(
                           BrowserColumnsSql(server.version), {schema, relation}, context,
                           [keys, listed, find, read](const TkxAsyncResult &r) {
                               if (r.error) {
                                   read.failed(r.error);
                                   return;
                               }
                               QList<TBrowserColumn> columns;
                               for (const QVariantList &row : r.rows) {
                                   const QString name = row.value(0).toString();
                                   if (holds(name, find))
                                       columns.append({listed, name,
                                                       GetTypeWithModText(row.value(1).toString(), row.value(2).toInt()),
                                                       row.value(3).toString(), keys.contains(name)});
                               }
                               read.done(columns);
                           });
                   });
}

} // namespace

void ReadBrowserColumns(TkxConnection &conn, QObject *context, const TServerFlavour &server, const QString &schema,
                        const TBrowserTable &table, const QString &find, TBrowserRead<QList<TBrowserColumn>> read)
{
    // Other relations are read under their own name, which serves both as the relation queried and
    // as the table shown in the rows.
    if (!(table.code == otSynonym && server.advanced)) {
        readColumnsOf(conn, context, server, schema, table.name, table.name, find, read);
        return;
    }
    QPointer<TkxConnection> session = &conn;
    conn.sendAsync(BrowserSynonymSql(server.version), {schema, table.name}, context,
                   [session, context, server, schema, table, find, read](const TkxAsyncResult &r) {
                       if (r.error || !session) {
                           read.failed(r.error ? r.error : std::make_exception_ptr(EAbort()));
                           return;
                       }
                       const bool found = !r.rows.isEmpty();
                       // The target is queried but the rows keep the synonym's name: for emp
                       // pointing to hr.employees, the columns of employees are listed under emp.
                       // Without a resolved target the read goes on with the synonym's own schema
                       // and name.
                       readColumnsOf(*session, context, server, found ? r.rows.first().value(0).toString() : schema,
                                     found ? r.rows.first().value(1).toString() : table.name, table.name, find, read);
                   });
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
        // The alias is written as it stands, without quoting, so it must already be valid SQL.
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
    // Only several tables get an alias in FROM. With a single table the aliases must be empty, or
    // the column list would use an alias that FROM does not declare.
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
    // With no columns chosen the parenthesised list is left out altogether, since an empty pair
    // would not be valid there.
    const QString part = names.isEmpty() ? QString() : QStringLiteral(" (") + names.join(QLatin1Char(',')) + QLatin1Char(')');
    return FormatSQL(QStringLiteral("INSERT INTO ") + prefixed(schema, table) + part + QStringLiteral(" VALUES()"));
}

QString UpdateSkeleton(const QString &schema, const QString &table, const QList<TBrowserColumn> &columns)
{
    QStringList sets;
    // Each value is left blank for the user to fill in: columns a and b give two lines, "a= ," and
    // "b= ", before formatting.
    for (const TBrowserColumn &c : columns)
        sets.append(QuoteRawName(c.column) + QStringLiteral("= "));
    return FormatSQL(QStringLiteral("UPDATE ") + prefixed(schema, table) + QStringLiteral(" SET\r\n")
                     + sets.join(QStringLiteral(",\r\n")));
}

} // namespace kxanalysis
