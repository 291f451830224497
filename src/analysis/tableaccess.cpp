/*
 * Reads the statement texts recorded for a database and the schema and table names offered for the
 * choice, then works out which statement names which table. The reading functions need a
 * connection and return plain string lists. RefersToTable and TableAccessRows work on strings
 * alone, so texts read once can be tested against several choices of tables.
 */
#include "analysis/tableaccess.h"

#include "analysis/queryrows.h"
#include "analysis/statementstats.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"

namespace kxanalysis {

const QString kAccessNoTableMessage = QStringLiteral("対象テーブルを選択して下さい。");

namespace {
// Upper-cases ASCII letters only, as the server's names compare.
QString asciiUpper(const QString &s)
{
    QString out = s;
    // The loop writes through a reference into the copy: 'a' (97) becomes 'A' (65), while a letter
    // such as 'é' keeps its code, which QString::toUpper would change.
    for (QChar &c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}
} // namespace

QStringList ReadRecordedStatements(TkxConnection &conn, const QString &database, const QString &user)
{
    const bool all = user.isEmpty() || user == kAllUsers;
    TkxQuery q;
    q.setConnection(&conn);
    // The outer join keeps statements whose role no longer exists, so they appear when no user is
    // chosen. A row without a database still drops out, because a NULL datname never equals the
    // bound name.
    q.setSQL(QStringLiteral(" SELECT s.query FROM public.pg_stat_statements s LEFT OUTER JOIN pg_roles r ON r.oid = "
                            "s.userid LEFT OUTER JOIN pg_database d ON d.oid = s.dbid WHERE 0 = 0 AND datname = "
                            ":datname")
             + (all ? QString() : QStringLiteral(" AND UPPER(rolname) = UPPER(:rolname)")));
    q.ParamByName(QStringLiteral("datname")).setAsString(database);
    // The :rolname marker is in the SQL only when a user was chosen, so it is bound under the same
    // condition.
    if (!all)
        q.ParamByName(QStringLiteral("rolname")).setAsString(user);
    return ReadFirstColumn(q);
}

namespace {
QStringList firstColumn(TkxConnection &conn, const QString &sql, const QString &schema = QString())
{
    TkxQuery q;
    q.setConnection(&conn);
    q.setSQL(sql);
    // Null, the default, means the SQL has no :SCHEMA marker. The test is isNull and not isEmpty,
    // so an empty but non-null schema is still bound.
    if (!schema.isNull())
        q.ParamByName(QStringLiteral("SCHEMA")).setAsString(schema);
    return ReadFirstColumn(q);
}
} // namespace

QStringList AccessSchemaNames(TkxConnection &conn)
{
    return firstColumn(conn, QStringLiteral("SELECT nspname FROM pg_namespace ORDER BY nspname"));
}

QString AccessCurrentSchema(TkxConnection &conn)
{
    return conn.ExecSQLScalar(QStringLiteral("SELECT current_schema() as \"MySchema\"")).toString();
}

QStringList AccessTableNames(TkxConnection &conn, const QString &schema)
{
    // The sort key relkind = 'm' is false for tables and true for materialized views, and false
    // sorts first.
    return firstColumn(conn,
                       QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                      "WHERE n.nspname = :SCHEMA AND c.relkind IN ('r', 'p', 'm') ORDER BY c.relkind "
                                      "= 'm', c.relname"),
                       schema);
}

bool RefersToTable(const QString &table, const QString &statement)
{
    const QString t = asciiUpper(table);
    const QString s = asciiUpper(statement).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString nl = QStringLiteral("\n");
    if (s.contains(u' ' + t + u' ') || s.contains(nl + t + u' ') || s.contains(u' ' + t + nl)
        || s.contains(u'"' + t + u'"') || s.contains(u'.' + t + u' ') || s.contains(u'.' + t + nl))
        return true;
    // Covers a name with nothing after it. For table "T1" and "SELECT * FROM T1" the blank is at
    // 13, and 13 + 1 + 2 equals the length 16.
    const qsizetype at = s.indexOf(u' ' + t);
    return at >= 0 && at + 1 + t.size() == s.size();
}

QList<TableAccessRow> TableAccessRows(const QStringList &tables, const QStringList &statements)
{
    QList<TableAccessRow> out;
    for (const QString &table : tables)
        for (const QString &statement : statements) {
            if (!RefersToTable(table, statement))
                continue;
            const QString s = statement.trimmed().toUpper();
            // The marks belong to the whole statement, not to the table's part in it: "INSERT INTO
            // a SELECT * FROM b" gives both a and b the C and R marks. The values are positional
            // and must follow the field order of TableAccessRow.
            TableAccessRow row{table, s.contains(QLatin1String("INSERT")), s.contains(QLatin1String("SELECT")),
                               s.contains(QLatin1String("UPDATE")), s.contains(QLatin1String("DELETE")), statement};
            if (row.create || row.read || row.update || row.remove)
                out.append(row);
        }
    return out;
}

} // namespace kxanalysis
