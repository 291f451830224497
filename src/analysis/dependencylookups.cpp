/*
 * Looks up object OIDs in the PostgreSQL catalogs, reads dependency rows from pg_depend and turns
 * them into named, typed objects. The usual path is GetObjectOid, then ReadDependencies, which
 * fills in just the catalog name and OID of each record, then ResolveRefObjects, which completes
 * the records with one UNION ALL statement, and last RefObjDisplayName. Every select that goes
 * into that union must return the same seven columns in the same order. Queries run one after the
 * other on the caller's connection, and rows are gathered in lists before any follow-up query is
 * sent.
 */
#include "analysis/dependencylookups.h"

#include "core/objecttypes.h"
#include "platform/db/kxquery.h"

#include <QHash>

#include <functional>

namespace kxanalysis {

namespace {

// Separates the type OIDs that array_to_string returns. The SQL that joins them and oidLines,
// which splits them, must use the same text.
const QString kCrLf = QStringLiteral("\r\n");

// OIDs travel as int8 (an unsigned 32-bit value fits) and are cast on the server.
void bindOid(TkxQuery &q, const QString &name, quint32 oid)
{
    q.ParamByName(name).setAsLargeInt(qint64(oid));
}

quint32 oidOf(const TkxField &f)
{
    return quint32(f.AsLargeInt());
}

// Opens the query, hands over each row and closes it. The callback must not call Next() itself, or
// rows would be skipped.
void forEachRow(TkxQuery &q, const std::function<void(TkxQuery &)> &row)
{
    q.Open();
    while (!q.Eof()) {
        row(q);
        q.Next();
    }
    q.Close();
}

// Takes the first row only; no row and a null first column both give nullopt, so callers need not
// tell them apart.
std::optional<quint32> firstOid(TkxConnection &conn, const QString &sql,
                                const std::function<void(TkxQuery &)> &bind)
{
    TkxQuery q;
    q.setConnection(&conn);
    q.setSQL(sql);
    bind(q);
    q.Open();
    std::optional<quint32> result;
    if (!q.Eof() && !q.Fields(0).IsNull())
        result = oidOf(q.Fields(0));
    q.Close();
    return result;
}

// "23\r\n25" gives {23, 25}. Empty text, from a routine without arguments, gives an empty list
// because empty parts are skipped.
QList<quint32> oidLines(const QString &text)
{
    QList<quint32> oids;
    for (const QString &line : text.split(kCrLf, Qt::SkipEmptyParts))
        oids.append(line.trimmed().toUInt());
    return oids;
}

// The select for routines, without a WHERE clause, which resolveSelect appends. The columns have
// the same names and order in each variant, so the result fits the union whatever the server.
QString procSql(const TServerFlavour &server)
{
    if (server.advanced) {
        // The test for a routine that lives in a package, where the routine's namespace is the
        // package and the parent namespace is the schema. Below 90200 the parent alone decides.
        QString packaged = QStringLiteral("((nsp.nspparent != 0) AND (nsp.nspobjecttype = 0))");
        if (server.version < 90200)
            packaged = QStringLiteral("(nsp.nspparent != 0)");
        // The order of the CASE branches matters: a packaged routine is reported as PACKAGE BODY
        // even if it is also an aggregate or a procedure. For it, nspname is the parent schema and
        // add_info the package name; otherwise nspname is the routine's own schema and add_info is
        // empty. arg() replaces every %1 with the same test.
        if (server.version >= 90400)
            return QStringLiteral(" SELECT x.oid , CASE WHEN %1 THEN psp.nspname ELSE nsp.nspname END AS \"nspname\" , "
                                  "proname AS \"objname\" , CASE WHEN %1 THEN 'PACKAGE BODY' WHEN agg.aggfnoid IS NOT NULL "
                                  "THEN 'AGGREGATE' WHEN x.protype = '1' THEN 'PROCEDURE' ELSE 'FUNCTION' END AS \"objtype\" , "
                                  "'' AS \"objsubtype\" , CASE WHEN %1 THEN nsp.nspname ELSE '' END AS \"add_info\" , "
                                  "0               AS \"add_oid\" FROM pg_proc x LEFT JOIN pg_namespace nsp ON "
                                  "x.pronamespace = nsp.oid LEFT JOIN pg_namespace psp ON nsp.nspparent = psp.oid "
                                  "LEFT JOIN pg_aggregate agg ON x.oid  = agg.aggfnoid")
                .arg(packaged);
        return QStringLiteral(" SELECT x.oid , CASE WHEN %1 THEN psp.nspname ELSE nsp.nspname END AS \"nspname\" , "
                              "proname AS \"objname\" , CASE WHEN x.protype = '1' THEN 'PROCEDURE' ELSE 'FUNCTION' END "
                              "AS \"objtype\" , '' AS \"objsubtype\" , CASE WHEN %1 THEN nsp.nspname ELSE '' END AS "
                              "\"add_info\" , 0               AS \"add_oid\" FROM pg_proc x LEFT JOIN pg_namespace nsp ON "
                              "x.pronamespace = nsp.oid LEFT JOIN pg_namespace psp ON nsp.nspparent = psp.oid")
            .arg(packaged);
    }
    // Without packages there is no parent namespace to join, and the type is AGGREGATE or FUNCTION
    // only.
    if (server.version >= 90400)
        return QStringLiteral(" SELECT x.oid , nsp.nspname , proname AS \"objname\" , CASE WHEN agg.aggfnoid IS NOT NULL "
                              "THEN 'AGGREGATE' ELSE 'FUNCTION' END AS \"objtype\" , '' AS \"objsubtype\" , '' AS "
                              "\"add_info\" , 0  AS \"add_oid\" FROM pg_proc x LEFT JOIN pg_namespace nsp ON "
                              "x.pronamespace = nsp.oid LEFT JOIN pg_aggregate agg ON x.oid  = agg.aggfnoid");
    return QStringLiteral(" SELECT x.oid , nsp.nspname , proname AS \"objname\" , 'FUNCTION' AS \"objtype\" , '' AS "
                          "\"objsubtype\" , '' AS \"add_info\" , 0  AS \"add_oid\" FROM pg_proc x LEFT JOIN "
                          "pg_namespace nsp ON x.pronamespace = nsp.oid");
}

// Builds the select that names one dependency record, chosen by the catalog the record points
// into. The OID is written into the text as a plain decimal number, so it needs no quoting and the
// union needs no parameters. An empty result means the catalog is not handled, and
// ResolveRefObjectsSql leaves the record out.
QString resolveSelect(const TRefObj &r, const TServerFlavour &server)
{
    const QString oid = QString::number(r.nOid);
    // CLASS is only a marker: the real type is worked out later from relkind, which travels in
    // objsubtype. TOAST tables ('t') are left out.
    if (r.sCatalog == QLatin1String("pg_class"))
        return QStringLiteral(" SELECT x.oid , nsp.nspname , relname AS \"objname\" , 'CLASS' AS \"objtype\" , relkind AS "
                              "\"objsubtype\" , '' AS \"add_info\", 0 AS \"add_oid\" FROM pg_class x  LEFT JOIN "
                              "pg_namespace nsp ON x.relnamespace= nsp.oid  WHERE x.oid = ")
            + oid + QStringLiteral(" AND relkind NOT IN ('t')");
    // A column default is shown as the table it belongs to. The row keeps the default's own OID in
    // oid, so it can be matched to its record, and carries the table's OID in add_oid to replace
    // it.
    if (r.sCatalog == QLatin1String("pg_attrdef"))
        return QStringLiteral(" SELECT x.oid , nsp.nspname , c.relname AS \"objname\" , 'CLASS' AS \"objtype\" , c.relkind "
                              "AS \"objsubtype\" , '' AS \"add_info\", c.oid AS \"add_oid\" FROM pg_attrdef x  LEFT JOIN "
                              "pg_class c ON x.adrelid = c.oid  LEFT JOIN pg_namespace nsp ON c.relnamespace= nsp.oid  "
                              "WHERE x.oid = ")
            + oid + QStringLiteral(" AND relkind NOT IN ('t')");
    if (r.sCatalog == QLatin1String("pg_trigger"))
        return QStringLiteral(" SELECT x.oid , nsp.nspname , tgname AS \"objname\" , 'TRIGGER' AS \"objtype\", '' AS "
                              "\"objsubtype\", c.relname AS \"add_info\", 0 AS \"add_oid\" FROM pg_trigger x  LEFT JOIN "
                              "pg_class c ON x.tgrelid= c.oid  LEFT JOIN pg_namespace nsp ON c.relnamespace= nsp.oid  "
                              "WHERE x.oid = ")
            + oid;
    // Lets through composite types, enums and ranges, and base types only when their category is
    // not in the list. A built-in such as int4, of category N, yields no row, so its record keeps
    // an empty type and name.
    if (r.sCatalog == QLatin1String("pg_type"))
        return QStringLiteral(" SELECT x.oid , nsp.nspname , typname AS \"objname\" , 'TYPE' AS \"objtype\", '' AS "
                              "\"objsubtype\", '' AS \"add_info\", 0 AS \"add_oid\" FROM pg_type x  LEFT JOIN pg_namespace "
                              "nsp ON x.typnamespace= nsp.oid  LEFT JOIN pg_class C ON x.typrelid = c.oid WHERE  (   "
                              "          C.relkind = 'c'         OR  x.typtype = 'e'         OR  x.typtype = 'r'         "
                              "OR  x.typtype = 'p'         OR  (                   x.typtype     =       'b'             "
                              "  AND x.typcategory NOT IN  ('A','B','C','D','E','G','I','N','P','R','S','T','V','X')     "
                              "        )       ) AND x.oid = ")
            + oid;
    // A view's query is stored as a rule named _RETURN, so that rule is reported as the view or
    // materialized view itself, under the relation's name. Any other rule keeps its own name and
    // has its relation in add_info.
    if (r.sCatalog == QLatin1String("pg_rewrite"))
        return QStringLiteral(" SELECT x.oid , nsp.nspname , CASE x.rulename WHEN '_RETURN' THEN relname ELSE x.rulename "
                              "END AS \"objname\", CASE x.rulename WHEN '_RETURN' THEN CASE c.relkind WHEN 'v' THEN "
                              "'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW' ELSE 'RULE'END ELSE 'RULE' END AS \"objtype\", "
                              "'' AS \"objsubtype\", c.relname AS \"add_info\", 0 AS \"add_oid\" FROM pg_rewrite x  LEFT "
                              "JOIN pg_class c ON x.ev_class = c.oid  LEFT JOIN pg_namespace nsp ON c.relnamespace= "
                              "nsp.oid  WHERE x.oid = ")
            + oid;
    if (r.sCatalog == QLatin1String("pg_namespace")) {
        // Namespaces matter here only as packages, which this kind of server does not have.
        if (!server.advanced)
            return QString();
        return QStringLiteral(" SELECT pac.oid::int8 AS \"oid\" , nsp.nspname AS \"nspname\" , pac.nspname AS "
                              "\"objname\" , 'PACKAGE' AS \"objtype\" , ''        AS \"objsubtype\" , ''        AS "
                              "\"add_info\" , 0           AS \"add_oid\" FROM pg_namespace pac LEFT JOIN pg_namespace "
                              "nsp ON pac.nspparent = nsp.oid WHERE")
            + (server.version < 90200 ? QStringLiteral(" pac.nspparent != 0")
                                      : QStringLiteral(" (pac.nspparent != 0) AND (pac.nspobjecttype = 0)"))
            + QStringLiteral(" AND pac.oid = ") + oid;
    }
    if (r.sCatalog == QLatin1String("pg_proc"))
        return procSql(server) + QStringLiteral(" WHERE  x.oid           =   ") + oid;
    return QString();
}

} // namespace

QString RelationOidSql()
{
    return QStringLiteral(" SELECT c.oid FROM pg_class c LEFT OUTER JOIN pg_namespace ns ON ns.oid = c.relnamespace "
                          "WHERE 0 = 0 AND nspname  = :nspname AND relname  = :relname");
}

// Picks one of three ways by kind: routines by a known OID or by name and arguments, kinds with a
// lookup statement of their own, and all others as a relation in pg_class. nullopt means that the
// object was not found or that its kind does not exist on this server.
std::optional<quint32> GetObjectOid(TkxConnection &conn, const TServerFlavour &server, int objectType,
                                    const QString &schema, const QString &objectName,
                                    const QString &tableName, const QString &argText,
                                    std::optional<quint32> routineOid)
{
    const auto bindSchemaName = [&](TkxQuery &q) {
        q.ParamByName(QStringLiteral("schema")).setAsString(schema);
        q.ParamByName(QStringLiteral("objname")).setAsString(objectName);
    };
    const TObjectKindSql &kind = ObjectKindSql(objectType);
    if (kind.ByOid) {
        // A known OID is the surest answer, since overloaded routines share schema and name; it is
        // returned without a query.
        if (routineOid)
            return routineOid;
        return GetFunctionOid(conn, schema, objectName, argText);
    }
    // Checked before any SQL is built, because the lookup may name catalogs or columns that this
    // server lacks.
    if (!KindOnServer(objectType, server.version, server.advanced))
        return std::nullopt;
    if (kind.OidByName)
        return firstOid(conn, kind.OidByName(server.version), [&](TkxQuery &q) {
            bindSchemaName(q);
            // Names such as a trigger's are unique only within a table, so kinds addressed on a
            // table need the table's name too.
            if (kind.Address == TKindAddress::OnTable)
                q.ParamByName(QStringLiteral("table")).setAsString(tableName);
        });
    return firstOid(conn, RelationOidSql(), [&](TkxQuery &q) {
        q.ParamByName(QStringLiteral("nspname")).setAsString(schema);
        q.ParamByName(QStringLiteral("relname")).setAsString(objectName);
    });
}

// Reads every overload of the name and picks the one whose type names equal argText. The
// comparison is on exact text: pg_type names joined by commas without blanks, so "int4,text"
// matches while "integer, text" does not.
std::optional<quint32> GetFunctionOid(TkxConnection &conn, const QString &schema, const QString &name,
                                      const QString &argText)
{
    TkxQuery q;
    q.setConnection(&conn);
    // proallargtypes is null when a routine has input arguments only, so proargtypes stands in.
    // Otherwise the full list is used, which includes output arguments, and argText must then
    // include them as well.
    q.setSQL(QStringLiteral(" SELECT p.oid, CASE WHEN proallargtypes IS NULL THEN  array_to_string(proargtypes, '")
             + kCrLf + QStringLiteral("') ELSE  array_to_string(proallargtypes, '") + kCrLf
             + QStringLiteral("') END AS ary_types FROM pg_proc p LEFT JOIN pg_namespace ns ON ns.oid = p.pronamespace "
                              "WHERE 0 = 0 AND ns.nspname = :SCHEMA AND p.proname = :NAME"));
    q.ParamByName(QStringLiteral("SCHEMA")).setAsString(schema);
    q.ParamByName(QStringLiteral("NAME")).setAsString(name);
    QList<QPair<quint32, QString>> rows;
    // The overloads are gathered first, so this query is closed before GetTypeNames runs its own
    // on the same connection.
    forEachRow(q, [&](TkxQuery &r) {
        rows.append({oidOf(r.Fields(0)), r.Fields(1).AsString()});
    });
    // A single candidate is taken without comparing arguments, which saves a query; argText
    // matters only among overloads.
    if (rows.size() == 1)
        return rows.first().first;
    for (const auto &row : rows)
        if (GetTypeNames(conn, oidLines(row.second)) == argText)
            return row.first;
    return std::nullopt;
}

// Sends one select per argument, joined by UNION ALL, so repeated types are kept: {23, 23, 25}
// gives "int4,int4,text", where an IN list would return int4 once. An OID without a pg_type row
// adds nothing to the result.
QString GetTypeNames(TkxConnection &conn, const QList<quint32> &typeOids)
{
    // Without this, a routine with no arguments would send an empty statement.
    if (typeOids.isEmpty())
        return QString();
    QString sql;
    for (int n = 0; n < typeOids.size(); ++n) {
        if (n > 0)
            sql += QStringLiteral(" UNION ALL");
        sql += QStringLiteral(" SELECT typname FROM pg_type WHERE oid = CAST(:OID%1 AS oid)").arg(n);
    }
    TkxQuery q;
    q.setConnection(&conn);
    q.setSQL(sql);
    for (int n = 0; n < typeOids.size(); ++n)
        bindOid(q, QStringLiteral("OID%1").arg(n), typeOids.at(n));
    QStringList names;
    forEachRow(q, [&](TkxQuery &r) { names.append(r.Fields(0).AsString()); });
    return names.join(QLatin1Char(','));
}

// An unknown OID and a routine without arguments both give an empty string. As in GetFunctionOid,
// output arguments are included when the routine has any.
QString GetFunctionArgTypes(TkxConnection &conn, quint32 functionOid)
{
    TkxQuery q;
    q.setConnection(&conn);
    q.setSQL(QStringLiteral(" SELECT  CASE WHEN proallargtypes IS NULL THEN  array_to_string(proargtypes, '") + kCrLf
             + QStringLiteral("') ELSE    array_to_string(proallargtypes, '") + kCrLf
             + QStringLiteral("') END AS AryType FROM    pg_proc WHERE   oid = CAST(:OID AS oid)"));
    bindOid(q, QStringLiteral("OID"), functionOid);
    QString types;
    bool found = false;
    forEachRow(q, [&](TkxQuery &r) {
        if (!found)
            types = r.Fields(0).AsString();
        found = true;
    });
    // One statement for all the types, in argument order.
    return found ? GetTypeNames(conn, oidLines(types)) : QString();
}

// PostgreSQL records what a view's query uses under its _RETURN rule, not under the view, so
// finding the objects a view depends on needs this OID.
std::optional<quint32> ViewReturnRuleOid(TkxConnection &conn, quint32 viewOid)
{
    return firstOid(conn,
                    QStringLiteral(" SELECT r.oid FROM pg_rewrite r LEFT JOIN pg_class c ON r.ev_class = c.oid WHERE 0 = "
                                   "0 AND rulename  = '_RETURN' AND ev_class  = CAST(:view_oid AS oid)"),
                    [&](TkxQuery &q) { bindOid(q, QStringLiteral("view_oid"), viewOid); });
}

// Both directions also cover the column defaults of the relation, since pg_depend lists those
// under their own pg_attrdef OIDs. A table whose default calls nextval therefore shows the
// sequence too. ReferencedBy looks for the OID on the referenced side and returns the dependents;
// the other direction does the reverse.
QString DependencyRowsSql(TDependencyDirection direction)
{
    if (direction == TDependencyDirection::ReferencedBy)
        return QStringLiteral(" SELECT DISTINCT d.classid, c.relname, d.objid FROM pg_depend d LEFT OUTER JOIN pg_class c "
                              "    ON c.oid = d.classid WHERE d.refobjid = CAST(:refobjid AS oid) OR d.refobjid IN "
                              "(SELECT att.oid FROM pg_attrdef att WHERE adrelid = CAST(:refobjid AS oid)) ORDER BY "
                              "relname");
    return QStringLiteral(" SELECT DISTINCT d.refclassid, c.relname, d.refobjid FROM pg_depend d LEFT OUTER JOIN pg_class "
                          "c     ON c.oid = d.refclassid WHERE d.objid = CAST(:objid AS oid) OR d.objid IN (SELECT "
                          "att.oid FROM pg_attrdef att WHERE adrelid = CAST(:objid AS oid)) ORDER BY relname");
}

QList<TRefObj> ReadDependencies(TkxConnection &conn, quint32 oid, TDependencyDirection direction)
{
    TkxQuery q;
    q.setConnection(&conn);
    q.setSQL(DependencyRowsSql(direction));
    // The parameter is named after the side being searched and must agree with the name in
    // DependencyRowsSql.
    bindOid(q, direction == TDependencyDirection::ReferencedBy ? QStringLiteral("refobjid") : QStringLiteral("objid"),
            oid);
    QList<TRefObj> rows;
    forEachRow(q, [&](TkxQuery &r) {
        TRefObj obj;
        // Column 1 is the name of the catalog that holds the object, such as pg_class, and
        // resolveSelect chooses its select by it.
        obj.sCatalog = r.Fields(1).AsString();
        obj.nOid = oidOf(r.Fields(2));
        rows.append(obj);
    });
    return rows;
}

// Returns empty text when no record can be resolved, including for an empty list;
// ResolveRefObjects then sends nothing.
QString ResolveRefObjectsSql(const QList<TRefObj> &records, const TServerFlavour &server)
{
    QStringList selects;
    for (const TRefObj &r : records) {
        const QString s = resolveSelect(r, server);
        if (!s.isEmpty())
            selects.append(s);
    }
    return selects.join(QStringLiteral(" UNION ALL "));
}

// A relkind not listed here gives an empty string, which ResolveRefObjects takes as a sign to
// leave the type alone.
QString RelKindTypeName(const QString &relkind)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("r"), QStringLiteral("TABLE")},  {QStringLiteral("t"), QStringLiteral("TABLE")},
        {QStringLiteral("f"), QStringLiteral("TABLE")},  {QStringLiteral("p"), QStringLiteral("TABLE")},
        {QStringLiteral("i"), QStringLiteral("INDEX")},  {QStringLiteral("I"), QStringLiteral("INDEX")},
        {QStringLiteral("S"), QStringLiteral("SEQUENCE")}, {QStringLiteral("v"), QStringLiteral("VIEW")},
        {QStringLiteral("c"), QStringLiteral("TYPE")},   {QStringLiteral("m"), QStringLiteral("MATERIALIZED VIEW")},
    };
    return names.value(relkind);
}

// Fills the records in place, matching rows to them by OID because the union promises no order. A
// record without a row keeps just its catalog and OID, so callers must expect empty names.
void ResolveRefObjects(TkxConnection &conn, const TServerFlavour &server, QList<TRefObj> &records)
{
    const QString sql = ResolveRefObjectsSql(records, server);
    if (sql.isEmpty())
        return;
    struct TRow
    {
        quint32 oid;
        QString nspname, objname, objtype, objsubtype, addInfo;
        quint32 addOid;
        bool hasAddOid;
    };
    // All rows are copied out first, because GetFunctionArgTypes below runs further queries on the
    // same connection.
    QList<TRow> rows;
    TkxQuery q;
    q.setConnection(&conn);
    q.setSQL(sql);
    forEachRow(q, [&](TkxQuery &r) {
        const TkxField &addOid = r.FieldByName(QStringLiteral("add_oid"));
        rows.append({oidOf(r.FieldByName(QStringLiteral("oid"))), r.FieldByName(QStringLiteral("nspname")).AsString(),
                     r.FieldByName(QStringLiteral("objname")).AsString(),
                     r.FieldByName(QStringLiteral("objtype")).AsString(),
                     r.FieldByName(QStringLiteral("objsubtype")).AsString(),
                     r.FieldByName(QStringLiteral("add_info")).AsString(), oidOf(addOid), !addOid.IsNull()});
    });
    for (const TRow &row : rows) {
        // Goes through all records without stopping at a hit, so several records with the same OID
        // are all filled.
        for (TRefObj &rec : records) {
            if (rec.nOid != row.oid)
                continue;
            if (row.objtype != QLatin1String("CLASS")) {
                rec.sType = row.objtype;
            } else {
                // Only rows from pg_attrdef have a value above 0 here. A default with OID 16500 on
                // table 16400 matches as 16500, and its record then becomes 16400, the table.
                if (row.hasAddOid && row.addOid > 0)
                    rec.nOid = row.addOid;
                const QString kind = RelKindTypeName(row.objsubtype);
                if (!kind.isEmpty())
                    rec.sType = kind;
            }
            rec.sName = row.objname;
            rec.sSchema = row.nspname;
            if (rec.sType == QLatin1String("TRIGGER") || rec.sType == QLatin1String("RULE")) {
                rec.sParent = row.addInfo;
            } else if (rec.sType == QLatin1String("FUNCTION") || rec.sType == QLatin1String("AGGREGATE")
                       || rec.sType == QLatin1String("PROCEDURE")) {
                // One lookup per routine, sent after the union has been read. The routine's OID is
                // still the one it was matched by, since only CLASS rows change it.
                rec.sFncArg = GetFunctionArgTypes(conn, rec.nOid);
            } else if (rec.sType == QLatin1String("PACKAGE BODY")) {
                rec.sParent = row.addInfo;
                rec.sFncArg = GetFunctionArgTypes(conn, rec.nOid);
            }
        }
    }
}

// Adds what is needed to tell objects of the same name apart: a function f gives "f(int4,text)", a
// routine f in package p gives "p.f(int4)", and a trigger g on table t gives "t.g". The schema is
// not included, and the fields must have been filled by ResolveRefObjects first.
QString RefObjDisplayName(const TRefObj &obj)
{
    if (obj.sType == QLatin1String("FUNCTION") || obj.sType == QLatin1String("AGGREGATE"))
        return obj.sName + QLatin1Char('(') + obj.sFncArg + QLatin1Char(')');
    if (obj.sType == QLatin1String("PACKAGE BODY"))
        return obj.sParent + QLatin1Char('.') + obj.sName + QLatin1Char('(') + obj.sFncArg + QLatin1Char(')');
    if (obj.sType == QLatin1String("TRIGGER") || obj.sType == QLatin1String("RULE"))
        return obj.sParent + QLatin1Char('.') + obj.sName;
    return obj.sName;
}

} // namespace kxanalysis
