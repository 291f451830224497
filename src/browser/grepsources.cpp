#include "browser/grepsources.h"

#include "core/objecttypes.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

namespace grepsources {

namespace {

const QChar keySeparator(0x1f);

bool keyedByOid(int code)
{
    return code == otProcedure || code == otFunction || code == otAggregate;
}

// The keys as rows K(x): x->>0, x->>1, x->>2 are the parts of a key.
const QLatin1String keyRows("jsonb_array_elements(CAST(:KEYS AS jsonb)) K(x)");

QString relationSQL(const QString &kind, const QString &relkind)
{
    return QStringLiteral("SELECT n.nspname || chr(31) || c.relname, 'CREATE %1 ' || quote_ident(n.nspname) || '.' "
                          "|| quote_ident(c.relname) || ' AS' || chr(10) || pg_get_viewdef(c.oid, true) "
                          "|| coalesce(chr(10) || obj_description(c.oid, 'pg_class'), '') "
                          "FROM %2 JOIN pg_namespace n ON n.nspname = K.x->>0 "
                          "JOIN pg_class c ON c.relnamespace = n.oid AND c.relname = K.x->>1 AND c.relkind = '%3'")
        .arg(kind, keyRows, relkind);
}

QString routineSQL()
{
    return QStringLiteral("SELECT p.oid::text, pg_get_functiondef(p.oid) "
                          "|| coalesce(chr(10) || obj_description(p.oid, 'pg_proc'), '') "
                          "FROM %1 JOIN pg_proc p ON p.oid = CAST(K.x->>0 AS oid)")
        .arg(keyRows);
}

QString aggregateSQL()
{
    return QStringLiteral(
               "SELECT p.oid::text, 'CREATE AGGREGATE ' || quote_ident(n.nspname) || '.' || quote_ident(p.proname) "
               "|| '(' || pg_get_function_arguments(p.oid) || ') (' || chr(10) "
               "|| '  SFUNC = ' || a.aggtransfn::text || ',' || chr(10) "
               "|| '  STYPE = ' || format_type(a.aggtranstype, NULL) "
               "|| CASE WHEN a.aggfinalfn::oid <> 0 THEN ',' || chr(10) || '  FINALFUNC = ' || a.aggfinalfn::text "
               "ELSE '' END "
               "|| CASE WHEN a.agginitval IS NOT NULL THEN ',' || chr(10) || '  INITCOND = ' "
               "|| quote_literal(a.agginitval) ELSE '' END "
               "|| CASE WHEN a.aggsortop <> 0 THEN ',' || chr(10) || '  SORTOP = ' "
               "|| a.aggsortop::regoperator::text ELSE '' END || chr(10) || ')' "
               "|| coalesce(chr(10) || obj_description(p.oid, 'pg_proc'), '') "
               "FROM %1 JOIN pg_proc p ON p.oid = CAST(K.x->>0 AS oid) "
               "JOIN pg_namespace n ON n.oid = p.pronamespace JOIN pg_aggregate a ON a.aggfnoid = p.oid")
        .arg(keyRows);
}

QString sequenceSQL(int serverVersion)
{
    if (serverVersion < 100000)
        return QStringLiteral("SELECT s.sequence_schema || chr(31) || s.sequence_name, 'CREATE SEQUENCE ' "
                              "|| quote_ident(s.sequence_schema) || '.' || quote_ident(s.sequence_name) "
                              "|| ' INCREMENT BY ' || s.increment || ' MINVALUE ' || s.minimum_value "
                              "|| ' MAXVALUE ' || s.maximum_value || ' START WITH ' || s.start_value "
                              "|| CASE WHEN s.cycle_option = 'YES' THEN ' CYCLE' ELSE ' NO CYCLE' END "
                              "FROM %1 JOIN information_schema.sequences s "
                              "ON s.sequence_schema = K.x->>0 AND s.sequence_name = K.x->>1")
            .arg(keyRows);
    return QStringLiteral("SELECT n.nspname || chr(31) || c.relname, 'CREATE SEQUENCE ' || quote_ident(n.nspname) "
                          "|| '.' || quote_ident(c.relname) || ' AS ' || format_type(s.seqtypid, NULL) "
                          "|| ' INCREMENT BY ' || s.seqincrement || ' MINVALUE ' || s.seqmin "
                          "|| ' MAXVALUE ' || s.seqmax || ' START WITH ' || s.seqstart || ' CACHE ' || s.seqcache "
                          "|| CASE WHEN s.seqcycle THEN ' CYCLE' ELSE ' NO CYCLE' END "
                          "|| coalesce(chr(10) || obj_description(c.oid, 'pg_class'), '') "
                          "FROM %1 JOIN pg_namespace n ON n.nspname = K.x->>0 "
                          "JOIN pg_class c ON c.relnamespace = n.oid AND c.relname = K.x->>1 AND c.relkind = 'S' "
                          "JOIN pg_sequence s ON s.seqrelid = c.oid")
        .arg(keyRows);
}

QString typeSQL()
{
    return QStringLiteral(
               "SELECT n.nspname || chr(31) || t.typname, CASE t.typtype "
               "WHEN 'c' THEN 'CREATE TYPE ' || Q.name || ' AS (' || coalesce((SELECT string_agg(quote_ident(a.attname) "
               "|| ' ' || format_type(a.atttypid, a.atttypmod), ', ' ORDER BY a.attnum) FROM pg_attribute a "
               "WHERE a.attrelid = t.typrelid AND a.attnum > 0 AND NOT a.attisdropped), '') || ')' "
               "WHEN 'e' THEN 'CREATE TYPE ' || Q.name || ' AS ENUM (' || coalesce((SELECT "
               "string_agg(quote_literal(e.enumlabel), ', ' ORDER BY e.enumsortorder) FROM pg_enum e "
               "WHERE e.enumtypid = t.oid), '') || ')' "
               "WHEN 'd' THEN 'CREATE DOMAIN ' || Q.name || ' AS ' || format_type(t.typbasetype, t.typtypmod) "
               "|| coalesce(' DEFAULT ' || t.typdefault, '') || CASE WHEN t.typnotnull THEN ' NOT NULL' ELSE '' END "
               "|| coalesce((SELECT string_agg(' CONSTRAINT ' || quote_ident(c.conname) || ' ' "
               "|| pg_get_constraintdef(c.oid), '' ORDER BY c.conname) FROM pg_constraint c "
               "WHERE c.contypid = t.oid), '') "
               "WHEN 'r' THEN 'CREATE TYPE ' || Q.name || ' AS RANGE (SUBTYPE = ' || coalesce((SELECT "
               "format_type(r.rngsubtype, NULL) FROM pg_range r WHERE r.rngtypid = t.oid), '') || ')' "
               "ELSE 'CREATE TYPE ' || Q.name || ' (INPUT = ' || t.typinput::text || ', OUTPUT = ' "
               "|| t.typoutput::text || ')' END "
               "|| coalesce(chr(10) || obj_description(t.oid, 'pg_type'), '') "
               "FROM %1 JOIN pg_namespace n ON n.nspname = K.x->>0 "
               "JOIN pg_type t ON t.typnamespace = n.oid AND t.typname = K.x->>1 "
               "CROSS JOIN LATERAL (SELECT quote_ident(n.nspname) || '.' || quote_ident(t.typname) AS name) Q")
        .arg(keyRows);
}

QString ruleSQL()
{
    return QStringLiteral("SELECT n.nspname || chr(31) || r.rulename || chr(31) || c.relname, "
                          "pg_get_ruledef(r.oid, true) "
                          "|| coalesce(chr(10) || obj_description(r.oid, 'pg_rewrite'), '') "
                          "FROM %1 JOIN pg_namespace n ON n.nspname = K.x->>0 "
                          "JOIN pg_class c ON c.relnamespace = n.oid AND c.relname = K.x->>2 "
                          "JOIN pg_rewrite r ON r.ev_class = c.oid AND r.rulename = K.x->>1")
        .arg(keyRows);
}

} // namespace

bool ReadsInBulk(int code)
{
    switch (code) {
    case otView:
    case otMaterializedView:
    case otProcedure:
    case otFunction:
    case otAggregate:
    case otType:
    case otSequence:
    case otRule:
        return true;
    default:
        return false;
    }
}

QString SourceSQL(int code, int serverVersion)
{
    switch (code) {
    case otView:
        return relationSQL(QStringLiteral("VIEW"), QStringLiteral("v"));
    case otMaterializedView:
        return relationSQL(QStringLiteral("MATERIALIZED VIEW"), QStringLiteral("m"));
    case otProcedure:
    case otFunction:
        return routineSQL();
    case otAggregate:
        return aggregateSQL();
    case otType:
        return typeSQL();
    case otSequence:
        return sequenceSQL(serverVersion);
    case otRule:
        return ruleSQL();
    default:
        return QString();
    }
}

QString TargetKey(const TGrepTarget &target)
{
    if (keyedByOid(target.Code))
        return QString::number(target.Oid);
    QString key = target.Schema + keySeparator + target.Name;
    if (target.Code == otRule)
        key += keySeparator + target.Table;
    return key;
}

QString KeysParameter(const QList<TGrepTarget> &targets)
{
    QJsonArray keys;
    for (const TGrepTarget &t : targets) {
        if (keyedByOid(t.Code))
            keys.append(QJsonArray{QString::number(t.Oid)});
        else if (t.Code == otRule)
            keys.append(QJsonArray{t.Schema, t.Name, t.Table});
        else
            keys.append(QJsonArray{t.Schema, t.Name});
    }
    return QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact));
}

QHash<QString, QString> ReadSources(TkxConnection *connection, int serverVersion, int code,
                                    const QList<TGrepTarget> &targets)
{
    QHash<QString, QString> texts;
    const QString sql = SourceSQL(code, serverVersion);
    if (sql.isEmpty() || targets.isEmpty())
        return texts;
    TkxQuery query;
    query.setConnection(connection);
    query.ResourceOptions().ParamCreate = true;
    query.ResourceOptions().MacroCreate = false;
    query.ResourceOptions().MacroExpand = false;
    query.ResourceOptions().EscapeExpand = false;
    query.setSQL(sql);
    query.ParamByName(QStringLiteral("KEYS")).setAsWideString(KeysParameter(targets));
    query.Open();
    const auto close = qScopeGuard([&] { query.Close(); });
    for (; !query.Eof(); query.Next())
        texts.insert(query.Fields(0).AsString(), query.Fields(1).AsString());
    return texts;
}

} // namespace grepsources
