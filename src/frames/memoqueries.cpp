/*
 * Assembles catalog queries for the object tree and the reference search; nothing is run here. The
 * texts carry named parameters such as :SCHEMA and :TEXT, which have to be bound before running,
 * and compare them with names as the catalog stores them, so names go in without quotes. Server
 * differences are settled while the text is built. TextArrayLiteral gives the form that the
 * :SCHEMAS cast accepts.
 */
#include "memoqueries.h"

#include "core/catalogquery.h"
#include "core/objecttypes.h"

QString ObjectTreeNamesSQL(int kindCode, int serverVersion, bool advancedServer)
{
    QString from;
    QString where;
    BuildObjectListQuery(kindCode, from, where, serverVersion, advancedServer);
    // An empty result means there is no query for this kind, so callers have to test for it.
    if (from.isEmpty())
        return QString();
    QString select;
    QString schemaColumn;
    QString order;
    const TObjectKindSql &kind = ObjectKindSql(kindCode);
    // The aliases TblInf, TblNsp, Prc, Nms and Syn must match those in the FROM text from
    // BuildObjectListQuery. Each form yields two columns; overloaded functions share a name, so
    // there the oid tells them apart, while the other kinds get -1.
    if (kind.Columns) {
        select = QStringLiteral("SELECT  TblInf.relname, -1");
        schemaColumn = QStringLiteral("TblNsp.nspname");
        order = QStringLiteral("ORDER BY      TblInf.relname");
    } else if (kind.ByOid) {
        select = QStringLiteral("SELECT  Prc.proname, Prc.oid");
        schemaColumn = QStringLiteral("Nms.nspname");
        order = QStringLiteral("ORDER BY      Prc.proname");
    } else if (kindCode == otSynonym) {
        select = QStringLiteral("SELECT  Syn.synname, -1");
        schemaColumn = QStringLiteral("Nms.nspname");
        order = QStringLiteral("ORDER BY      Syn.synname");
    } else {
        return QString();
    }
    // The schema test joins an existing condition with AND, or opens the WHERE clause when there
    // is none.
    const QString condition = (where.trimmed().isEmpty() ? QStringLiteral("WHERE ") : QStringLiteral("AND   "))
                              + schemaColumn + QStringLiteral(" = :SCHEMA");
    return select + QLatin1Char(' ') + from + QLatin1Char(' ') + where + QLatin1Char(' ') + condition
           + QLatin1Char(' ') + order;
}

// System columns have negative numbers, and a dropped column keeps its row in pg_attribute, so
// both must be filtered out.
QString ObjectTreeColumnsSQL()
{
    return QStringLiteral(
        "SELECT A.attname FROM pg_class C LEFT JOIN pg_namespace N ON C.relnamespace = N.oid "
        "LEFT JOIN pg_attribute A ON C.oid = A.attrelid "
        "WHERE (C.relkind = 'r' OR C.relkind = 'v' OR C.relkind = 'm' OR C.relkind = 'p' OR C.relkind = 'f') "
        "AND N.nspname = :SCHEMA "
        "AND C.relname = :TABLENAME AND A.attnum > 0 AND A.attisdropped = FALSE ORDER BY A.attnum");
}

// A view's query is stored as a rewrite rule, so the first part goes from the rule through
// pg_depend to the relations it uses. Dependencies are kept per column, hence DISTINCT, and the
// rule also depends on its own view, which the oid test drops. The parts are joined by UNION ALL
// and must keep the same columns in the same order.
QString ReferenceSearchSQL(bool advancedServer)
{
    const QString schemas = QStringLiteral("ANY(CAST(:SCHEMAS AS text[]))");
    const QString pattern = QStringLiteral("('%' || :TEXT || '%')");
    QString sql = QStringLiteral(
        "SELECT DISTINCT n_ref.nspname AS \"REF_OBJ_SCHEMA\" ,"
        "CASE c.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW' END AS \"OBJ_TYPE\" ,"
        "c.relname AS \"OBJ_NAME\" ,"
        "CASE c_ref.relkind WHEN 'r' THEN 'TABLE' WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW' END "
        "AS \"REF_OBJ_TYPE\" ,c_ref.relname AS \"REF_OBJ_NAME\" "
        "FROM pg_rewrite r LEFT JOIN pg_class c ON r.ev_class = c.oid "
        "LEFT JOIN pg_depend d ON d.objid = r.oid "
        "LEFT JOIN pg_namespace n ON n.oid = c.relnamespace "
        "LEFT JOIN pg_class c_ref ON d.refobjid = c_ref.oid "
        "LEFT JOIN pg_namespace n_ref ON n_ref.oid = c_ref.relnamespace "
        "WHERE n.nspname = %1 AND (c.relkind = 'v' OR c.relkind = 'm') AND c.relname LIKE %2 "
        "AND c.oid <> c_ref.oid "
        "UNION ALL SELECT DISTINCT n_ref.nspname AS \"REF_OBJ_SCHEMA\" ,'COLUMN' AS \"OBJ_TYPE\" ,"
        "a.attname AS \"OBJ_NAME\" ,'TABLE' AS \"REF_OBJ_TYPE\" ,c_ref.relname AS \"REF_OBJ_NAME\" "
        "FROM pg_attribute a LEFT JOIN pg_class c_ref ON c_ref.oid = a.attrelid "
        "LEFT JOIN pg_namespace n_ref ON n_ref.oid = c_ref.relnamespace "
        "WHERE n_ref.nspname = %1 AND c_ref.relkind = 'r' AND a.attname LIKE %2 "
        "AND a.attnum > 0 AND NOT a.attisdropped")
                      .arg(schemas, pattern);
    if (advancedServer)
        sql += QStringLiteral(
                   " UNION ALL SELECT n_ref.nspname AS \"REF_OBJ_SCHEMA\" ,'synonym' AS \"OBJ_TYPE\" ,"
                   "s.synname AS \"OBJ_NAME\" ,"
                   "CASE c_ref.relkind WHEN 'r' THEN 'TABLE' WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW' "
                   "END AS \"REF_OBJ_TYPE\" ,s.synobjname AS \"REF_OBJ_NAME\" "
                   "FROM pg_synonym s LEFT JOIN pg_class c_ref ON s.synobjname = c_ref.relname "
                   "LEFT JOIN pg_namespace n_ref ON n_ref.oid = c_ref.relnamespace "
                   "WHERE s.synobjschema = %1 AND s.synname LIKE %2")
                   .arg(schemas, pattern);
    return sql;
}

// Backslashes are doubled before quotes are escaped, or the escapes would be doubled too. Quoting
// each item keeps commas, braces and the word NULL literal: a,b and c"d give {"a,b","c\"d"}. No
// items give {}, which matches no schema.
QString TextArrayLiteral(const QStringList &items)
{
    QStringList quoted;
    for (QString item : items) {
        item.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        item.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        quoted << QLatin1Char('"') + item + QLatin1Char('"');
    }
    return QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}');
}
