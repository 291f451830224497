/*
 * Builds the PostgreSQL catalog statements behind an object list and decides what a selected tree
 * node lists. ObjectListScope turns a node into a kind and a schema pattern, ObjectListNameFilter
 * turns typed text into a LIKE pattern, and BuildObjectListStatement combines both into SQL with
 * named parameters. A statement is a SELECT list chosen by kind and layout, followed by the FROM
 * and WHERE text of fromAndWhere. The SELECT lists name table aliases that the FROM text from
 * BuildObjectListQuery has to define, so the two must change together. Sequence values and type
 * names come from separate statements.
 */
#include "objectlistquery.h"

#include "core/catalogquery.h"
#include "core/objecttypes.h"

// The comment of an object, as obj_description(oid, catalog) gives it, read by
// an index look-up in the statement itself: the function runs a statement of
// its own per row, which made the comments most of a long list's server time.
// (The description's key is unique, so the subquery yields one row at most.)
#define KX_COMMENT_OF(oid, catalog)                                                                           \
    "(SELECT Dsc.description FROM pg_catalog.pg_description Dsc WHERE Dsc.objoid = " oid                      \
    " AND Dsc.classoid = 'pg_catalog." catalog "'::pg_catalog.regclass AND Dsc.objsubid = 0)"

namespace objectlistquery {

// Plays two parts: the marker for "all kinds" or "all schemas", and a LIKE pattern that matches
// any name. An unrestricted schema or filter can therefore be bound as it is, with no separate
// statement for that case.
const QString kAll = QStringLiteral("%");
// Parameter names are stored without the colon; the SQL text adds it where the parameter is used.
const QString kFilterParam = QStringLiteral("NAME_FILTER");
const QString kSchemaParam = QStringLiteral("SCHEMA_PATTERN");

// How a kind's statement tests the schema and the name.
struct KindTests
{
    // Used when BuildObjectListQuery returns no base condition, so this text has to open the WHERE
    // clause itself.
    QString leadEmptyBase;
    // Used when a base condition already exists, so the schema test is joined to it with AND.
    QString leadWithBase;
    QString nameColumn;
};

// The columns must use the aliases of the kind's FROM text. For a table the result is "WHERE
// TblNsp.nspname ", "AND   TblNsp.nspname " and "TblInf.relname"; the caller appends the condition
// straight after the trailing space. A kind that matches no branch gets the trigger tests, whose
// open parenthesis only the trigger branch of fromAndWhere closes.
KindTests kindTests(const QString &kind)
{
    auto t = [](const char *schemaColumn, const char *nameColumn) {
        const QString s = QString::fromLatin1(schemaColumn);
        return KindTests{QStringLiteral("WHERE ") + s + QLatin1Char(' '),
                         QStringLiteral("AND   ") + s + QLatin1Char(' '), QString::fromLatin1(nameColumn)};
    };
    if (IsObjectKind(kind, otTable) || IsObjectKind(kind, otView)
        || IsObjectKind(kind, otMaterializedView))
        return t("TblNsp.nspname", "TblInf.relname");
    if (IsObjectKind(kind, otIndex) || IsObjectKind(kind, otSequence))
        return t("N.nspname", "C.relname");
    if (IsObjectKind(kind, otFunction) || IsObjectKind(kind, otProcedure)
        || IsObjectKind(kind, otAggregate))
        return t("Nms.nspname", "Prc.proname");
    if (IsObjectKind(kind, otType))
        return t("N.nspname", "T.typname");
    if (IsObjectKind(kind, otRule))
        return t("ns.nspname", "r.rulename");
    if (IsObjectKind(kind, otConstraint))
        return t("ConNsp.nspname", "ConInf.conname");
    if (IsObjectKind(kind, otPackage))
        return t("Nms.nspname", "pac.pkgname");
    if (IsObjectKind(kind, otSynonym))
        return t("Nms.nspname", "Syn.synname");
    // TRIGGER: the schema of the table or view that carries the trigger.
    return KindTests{QStringLiteral("WHERE ("), QStringLiteral("AND   ("), QStringLiteral("TrgInf.tgname")};
}

bool isEdbOnly(const QString &kind)
{
    return IsObjectKind(kind, otPackage) || IsObjectKind(kind, otSynonym);
}

// Argument type oids and modes of a routine, one element a line.
const QString kArgTypes = QStringLiteral(
    "CASE WHEN Prc.proallargtypes IS NULL THEN array_to_string(Prc.proargtypes, '\r\n')"
    " ELSE array_to_string(Prc.proallargtypes, '\r\n') END");
// NULL modes become an empty string, while the type list falls back from proallargtypes to
// proargtypes. PostgreSQL leaves both "all" columns NULL when a routine has input arguments only,
// so empty modes mean that each listed type is an input.
const QString kArgModes = QStringLiteral(
    "CASE WHEN Prc.proargmodes IS NULL THEN '' ELSE array_to_string(Prc.proargmodes, '\r\n') END");

// Nothing is escaped here, so the text must be a fixed kind name. BuildObjectListStatement ensures
// this by passing either its own literals or a kind that ObjectListKindCode has accepted.
QString kindLiteral(const QString &kind)
{
    return QLatin1Char('\'') + kind + QLatin1Char('\'');
}

// The SELECT list of the detail statement of a kind, ending in a space.
QString detailSelect(const QString &kind)
{
    const QString k = kindLiteral(kind);
    // A relation in the database's default tablespace has no tablespace row of its own, so
    // COALESCE falls back to the one recorded for the current database. The size is the page count
    // times 8192 bytes, so 10 pages give 81920; relpages is an estimate refreshed by commands such
    // as VACUUM and ANALYZE, not a live measurement.
    if (IsObjectKind(kind, otTable))
        return QStringLiteral(
            "SELECT 'TABLE' AS OBJECT_TYPE, TblInf.relname AS TABLE_NAME, TblNsp.nspname AS TABLE_SCHEMA, "
            "'TABLE' AS OBJECT_TYPE, TblInf.oid AS TABLE_OID, "
            "COALESCE(TblSpe.spcname,         (SELECT TblSpe.spcname            FROM pg_database D LEFT JOIN "
            "pg_tablespace TblSpe ON D.dattablespace = TblSpe.oid           WHERE D.datname = "
            "current_database()))  AS TBS_NAME, "
            "(CAST(TblInf.relpages AS NUMERIC) * CAST(8192 AS NUMERIC)) as USE_SIZE, "
            "CASE TblInf.relhasindex    WHEN 'TRUE' THEN '○' ELSE '－' END AS TABLE_INDEX, "
            "CASE TblInf.relhastriggers WHEN 'TRUE' THEN '○' ELSE '－' END AS TABLE_TRIGGER, "
            "CASE TblInf.relhasrules    WHEN 'TRUE' THEN '○' ELSE '－' END AS TABLE_RULES, "
            "CASE TblInf.relhassubclass WHEN 'TRUE' THEN '○' ELSE '－' END AS TABLE_INHERITANCE, "
            "TblRol.rolname, " KX_COMMENT_OF("TblInf.oid", "pg_class") " AS COMMENTS ");
    // Inside the tablespace subquery, D and T are fresh aliases for pg_database and pg_tablespace
    // and hide the outer ones. The D of D.description at the end belongs to the FROM text and is a
    // different table.
    if (IsObjectKind(kind, otIndex))
        return QStringLiteral(
            "SELECT 'INDEX' AS OBJECT_TYPE, C.relname, N.nspname, 'INDEX' AS OBJECT_TYPE, C.oid, "
            "COALESCE(T.spcname , (SELECT T.spcname FROM pg_database D LEFT JOIN pg_tablespace T ON "
            "D.dattablespace = T.oid WHERE D.datname = current_database()))  AS tblsp_name, "
            "(CAST(C.relpages AS NUMERIC) * CAST(8192 AS NUMERIC)) as USE_SIZE, "
            "C2.relname, N2.nspname, TblRol.rolname, D.description ");
    // One arg() call replaces both occurrences of %1, so the two kinds share this text and differ
    // only in the literal.
    if (IsObjectKind(kind, otView) || IsObjectKind(kind, otMaterializedView))
        return QStringLiteral("SELECT %1 AS OBJECT_TYPE, TblInf.relname, TblNsp.nspname, %1 AS OBJECT_TYPE, "
                              "TblInf.oid, TblRol.rolname, " KX_COMMENT_OF("TblInf.oid", "pg_class") " AS COMMENTS ")
            .arg(k);
    // The six empty columns hold the places of the sequence's values, in the same order as the
    // columns of ObjectListSequenceStatement: last value, minimum, maximum, increment, cycle,
    // cache.
    if (IsObjectKind(kind, otSequence))
        return QStringLiteral(
            "SELECT 'SEQUENCE' AS OBJECT_TYPE, C.relname, N.nspname, 'SEQUENCE' AS OBJECT_TYPE, C.oid, "
            "'' AS LAST_VALUE , '' AS MIN, '' AS MAX, '' AS INQ, '' AS CYCLE, '' AS CHACH, "
            "TblRol.rolname, " KX_COMMENT_OF("C.oid", "pg_class") " AS Comment ");
    // The NULL columns are padding that puts the table name in column 14, where the trigger and
    // rule lists and the union's ARG_TBLNAME have it too. Removing one would shift the columns
    // after it.
    if (IsObjectKind(kind, otConstraint))
        return QStringLiteral(
            "SELECT 'CONSTRAINT' AS OBJECT_TYPE, ConInf.conname, ConNsp.nspname, 'CONSTRAINT' AS OBJECT_TYPE, "
            "ConInf.oid, UPPER(ConInf.contype), TblInf.relname, TblNsp.nspname, TblRol.rolname, "
            KX_COMMENT_OF("ConInf.oid", "pg_constraint") " AS Comment, NULL, NULL, NULL, TblInf.relname, "
            KX_COMMENT_OF("ConInf.oid", "pg_constraint") " ");
    // TrgTim and TrgEve both receive the complete trigger definition, not just a timing or an
    // event. The table name is repeated at the end to fill column 14.
    if (IsObjectKind(kind, otTrigger))
        return QStringLiteral(
            "SELECT 'TRIGGER' AS OBJECT_TYPE, TrgInf.tgname, Nms.nspname, 'TRIGGER' AS OBJECT_TYPE, TrgInf.oid, "
            "TblInf.relname, Nms.nspname, pg_get_triggerdef(TrgInf.oid, True) AS TrgTim, "
            "pg_get_triggerdef(TrgInf.oid, True) AS TrgEve, FncNms.nspname, FncInf.proname, TblRol.rolname, "
            "TrgCom.description, TblInf.relname ");
    if (IsObjectKind(kind, otRule))
        return QStringLiteral(
            " SELECT 'RULE' AS OBJECT_TYPE, r.rulename, ns.nspname, 'RULE' AS OBJECT_TYPE, r.oid, c.relname, "
            "ns.nspname, CASE ev_type WHEN '1' THEN 'SELECT' WHEN '2' THEN 'UPDATE' WHEN '3' THEN 'INSERT' "
            "WHEN '4' THEN 'DELETE' ELSE '(Unknown)' END AS ev_typename, "
            "CASE is_instead WHEN true THEN 'INSTEAD' ELSE 'ALSO' END AS ev_action, "
            "CASE ev_enabled WHEN 'O' THEN 'Origin' WHEN 'D' THEN 'Disable' WHEN 'R' THEN 'Replica' "
            "WHEN 'A' THEN 'Always' ELSE '(Unknown)' END AS ev_enabledname, "
            "TblRol.rolname, cm.description, NULL, c.relname ");
    // The three-argument arg() substitutes in a single pass, so inserted SQL is not searched again
    // for place markers. The oid is repeated in column 11 and the argument modes stand in column
    // 15, as in the union.
    if (IsRoutineKind(kind))
        return QStringLiteral("SELECT %1 AS OBJECT_TYPE, Prc.proname, Nms.nspname, %1 AS OBJECT_TYPE, Prc.oid, "
                              "%2 AS AryType, Typ.typname, TblRol.rolname, "
                              KX_COMMENT_OF("Prc.oid", "pg_proc") " AS Comment, NULL, Prc.oid, NULL, NULL, NULL, "
                              "%3 AS AryMode ")
            .arg(k, kArgTypes, kArgModes);
    // The type's oid is repeated in column 11 and its typtype in column 16, the same places as in
    // the union.
    if (IsObjectKind(kind, otType))
        return QStringLiteral(
            "SELECT 'TYPE' AS OBJECT_TYPE, T.typname, N.nspname, 'TYPE' AS OBJECT_TYPE, T.oid, T.typtype, "
            "TblRol.rolname, " KX_COMMENT_OF("T.oid", "pg_type") " AS Comment, NULL, NULL, T.oid, "
            "NULL, NULL, NULL, NULL, T.typtype ");
    if (IsObjectKind(kind, otPackage))
        return QStringLiteral(
            "SELECT 'PACKAGE' AS OBJ_TYPE, pac.pkgname AS OBJ_NAME, Nms.nspname AS OBJ_SCHEMA_NAME, "
            "'PACKAGE' AS OBJ_TYPE_NAME, pac.oid::int8, TblRol.rolname AS OWNER_NAME, "
            KX_COMMENT_OF("pac.oid", "pg_namespace") " AS COMMENT ");
    if (IsObjectKind(kind, otSynonym))
        return QStringLiteral(
            "SELECT 'SYNONYM' AS OBJECT_TYPE, Syn.synname, Nms.nspname, 'SYNONYM' AS OBJECT_TYPE, Syn.oid, "
            "Syn.synobjname, Syn.synobjschema, Syn.synlink, TblRol.rolname, "
            KX_COMMENT_OF("Syn.oid", "pg_class") " AS COMMENTS ");
    // A kind added to ObjectListKinds needs a branch here, in shortSelect and in unionSelect;
    // without one its statement would start at the FROM text.
    return QString();
}

// The SELECT list of the short statement of a kind, ending in a space.
QString shortSelect(const QString &kind)
{
    // Produces the four leading columns shared by the short lists: kind, name, schema and kind
    // again. The object's oid is not among them, unlike in the detail lists.
    auto head = [&](const char *name, const char *schema) {
        return QStringLiteral("SELECT %1 AS OBJECT_TYPE, %2, %3, %1 AS OBJECT_TYPE, ")
            .arg(kindLiteral(kind), QLatin1String(name), QLatin1String(schema));
    };
    if (IsObjectKind(kind, otTable) || IsObjectKind(kind, otView)
        || IsObjectKind(kind, otMaterializedView))
        return head("TblInf.relname", "TblNsp.nspname")
               + QStringLiteral("TblRol.rolname, " KX_COMMENT_OF("TblInf.oid", "pg_class") " AS COMMENTS ");
    if (IsObjectKind(kind, otIndex))
        return head("C.relname", "N.nspname") + QStringLiteral("TblRol.rolname, D.description ");
    if (IsObjectKind(kind, otSequence))
        return head("C.relname", "N.nspname")
               + QStringLiteral("TblRol.rolname, " KX_COMMENT_OF("C.oid", "pg_class") " AS Comment ");
    if (IsObjectKind(kind, otPackage))
        return head("pac.pkgname", "Nms.nspname")
               + QStringLiteral("TblRol.rolname, " KX_COMMENT_OF("pac.oid", "pg_namespace") " AS COMMENTS ");
    if (IsObjectKind(kind, otSynonym))
        return head("Syn.synname", "Nms.nspname")
               + QStringLiteral("Syn.synobjname, TblRol.rolname, " KX_COMMENT_OF("Syn.oid", "pg_class") " AS COMMENTS ");
    // Four head columns, the owner, the comment and four NULLs bring T.oid to column 11; four more
    // NULLs bring typtype to column 16. Both match the union's positions.
    if (IsObjectKind(kind, otType))
        return head("T.typname", "N.nspname")
               + QStringLiteral("TblRol.rolname, " KX_COMMENT_OF("T.oid", "pg_type") " AS Comment, "
                                "NULL, NULL, NULL, NULL, T.oid, NULL, NULL, NULL, NULL, T.typtype ");
    // Seven columns and six NULLs come before the second TblInf.relname, which makes it column 14.
    if (IsObjectKind(kind, otTrigger))
        return head("TrgInf.tgname", "Nms.nspname")
               + QStringLiteral("TblInf.relname, TblRol.rolname, TrgCom.description, "
                                "NULL, NULL, NULL, NULL, NULL, NULL, TblInf.relname ");
    if (IsObjectKind(kind, otRule))
        return QLatin1Char(' ') + head("r.rulename", "ns.nspname")
               + QStringLiteral("c.relname, TblRol.rolname, cm.description, "
                                "NULL, NULL, NULL, NULL, NULL, NULL, c.relname ");
    if (IsObjectKind(kind, otConstraint))
        return head("ConInf.conname", "ConNsp.nspname")
               + QStringLiteral("UPPER(ConInf.contype), TblInf.relname, TblRol.rolname, "
                                KX_COMMENT_OF("ConInf.oid", "pg_constraint") " AS Comment, "
                                "NULL, NULL, NULL, NULL, NULL, TblInf.relname ");
    // Prc.oid lands in column 11 and the argument modes in column 15, as in the detail and union
    // layouts. Types and modes are separate lists, so a reader has to pair them by line.
    if (IsRoutineKind(kind))
        return head("Prc.proname", "Nms.nspname")
               + QStringLiteral("%1 AS AryType, Typ.typname, TblRol.rolname, "
                                KX_COMMENT_OF("Prc.oid", "pg_proc") " AS Comment, NULL, NULL, Prc.oid, "
                                "NULL, NULL, NULL, %2 AS AryMode ")
                     .arg(kArgTypes, kArgModes);
    return QString();
}

// The sixteen fields of a part of the all-kinds union.
struct UnionFields
{
    // These first three have no default and start as null pointers; unionSelect fills them before
    // it reads them.
    const char *name;
    const char *schema;
    const char *oid;
    QString tableName = QStringLiteral("NULL");
    QString argument = QStringLiteral("NULL");
    QString returnValue = QStringLiteral("NULL");
    // Has no NULL default, so every branch of unionSelect must set it: an empty text would leave "
    // AS COMMENTS" without an expression and break the whole union.
    QString comment;
    // Stays 0 for kinds other than routines, packages and types, which repeat their own oid here.
    QString objectOid = QStringLiteral("0");
    QString typeKind = QStringLiteral("NULL");
    QString argTable = QStringLiteral("NULL");
    QString delArgument = QStringLiteral("NULL");
};

// Fills the differing fields for the kind, then writes them in one fixed order. UNION ALL matches
// columns by position, so each part must keep the same sixteen columns in the same order with
// compatible types. Some column names occur twice (OBJECT_TYPE, OBJECT_OID, TYPE_KIND), which
// makes position the only unambiguous way to read them.
QString unionSelect(const QString &kind)
{
    UnionFields f{nullptr, nullptr, nullptr};
    if (IsObjectKind(kind, otTable) || IsObjectKind(kind, otView)
        || IsObjectKind(kind, otMaterializedView)) {
        f.name = "TblInf.relname"; f.schema = "TblNsp.nspname"; f.oid = "TblInf.oid";
        f.comment = QStringLiteral(KX_COMMENT_OF("TblInf.oid", "pg_class"));
    } else if (IsObjectKind(kind, otIndex) || IsObjectKind(kind, otSequence)) {
        f.name = "C.relname"; f.schema = "N.nspname"; f.oid = "C.oid";
        f.comment = QStringLiteral(KX_COMMENT_OF("C.oid", "pg_class"));
    } else if (IsRoutineKind(kind)) {
        f.name = "Prc.proname"; f.schema = "Nms.nspname"; f.oid = "Prc.oid";
        f.argument = kArgTypes; f.returnValue = QStringLiteral("Typ.typname");
        f.comment = QStringLiteral(KX_COMMENT_OF("Prc.oid", "pg_proc"));
        f.objectOid = QStringLiteral("Prc.oid"); f.delArgument = kArgModes;
    } else if (IsObjectKind(kind, otPackage)) {
        f.name = "pac.pkgname"; f.schema = "Nms.nspname"; f.oid = "pac.oid::int8";
        f.comment = QStringLiteral(KX_COMMENT_OF("pac.oid", "pg_namespace"));
        f.objectOid = QStringLiteral("pac.oid::int8");
    } else if (IsObjectKind(kind, otType)) {
        f.name = "T.typname"; f.schema = "N.nspname"; f.oid = "T.oid";
        f.comment = QStringLiteral(KX_COMMENT_OF("T.oid", "pg_type"));
        // The cast gives the "char" catalog column the text type, in line with the parts that have
        // NULL in this place.
        f.objectOid = QStringLiteral("T.oid"); f.typeKind = QStringLiteral("T.typtype::text");
    } else if (IsObjectKind(kind, otTrigger)) {
        f.name = "TrgInf.tgname"; f.schema = "Nms.nspname"; f.oid = "TrgInf.oid";
        // The table name goes out twice, as TABLE_NAME in column 6 and as ARG_TBLNAME in column
        // 14.
        f.tableName = f.argTable = QStringLiteral("TblInf.relname");
        f.comment = QStringLiteral(KX_COMMENT_OF("TrgInf.oid", "pg_trigger"));
    } else if (IsObjectKind(kind, otRule)) {
        f.name = "r.rulename"; f.schema = "ns.nspname"; f.oid = "r.oid";
        f.tableName = f.argTable = QStringLiteral("c.relname");
        f.comment = QStringLiteral(KX_COMMENT_OF("r.oid", "pg_rewrite"));
    } else if (IsObjectKind(kind, otSynonym)) {
        f.name = "Syn.synname"; f.schema = "Nms.nspname"; f.oid = "Syn.oid";
        f.tableName = QStringLiteral("Syn.synobjname");
        f.comment = QStringLiteral(KX_COMMENT_OF("Syn.oid", "pg_class"));
    } else if (IsObjectKind(kind, otConstraint)) {
        f.name = "ConInf.conname"; f.schema = "ConNsp.nspname"; f.oid = "ConInf.oid";
        f.tableName = f.argTable = QStringLiteral("TblInf.relname");
        f.comment = QStringLiteral(KX_COMMENT_OF("ConInf.oid", "pg_constraint"));
    } else {
        // Leaves before the null name, schema and oid pointers are used below.
        return QString();
    }
    const QString k = kindLiteral(kind);
    return QStringLiteral("SELECT ") + k + QStringLiteral(" AS OBJECT_TYPE, ") + QLatin1String(f.name)
           + QStringLiteral(" AS OBJECT_NAME, ") + QLatin1String(f.schema) + QStringLiteral(" AS OBJECT_SCHEMA, ")
           + k + QStringLiteral(" AS OBJECT_TYPE, ") + QLatin1String(f.oid) + QStringLiteral(" AS OBJECT_OID, ")
           + f.tableName + QStringLiteral(" AS TABLE_NAME, ") + f.argument + QStringLiteral(" AS ARGUMENT, ")
           + f.returnValue + QStringLiteral(" AS RETURN_VALUE, TblRol.rolname AS OWNER, ") + f.comment
           + QStringLiteral(" AS COMMENTS, ") + f.objectOid + QStringLiteral(" AS OBJECT_OID, ") + f.typeKind
           + QStringLiteral(" AS TYPE_KIND, NULL AS DUMMY_COL1, ") + f.argTable + QStringLiteral(" AS ARG_TBLNAME, ")
           + f.delArgument + QStringLiteral(" AS DEL_ARGUMENT, ") + f.typeKind + QStringLiteral(" AS TYPE_KIND ");
}

// LIKE treats "_" and "%" as wildcards; a schema name from the tree must
// match only itself.
QString escapeLike(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Backslash is LIKE's default escape character, so it must be escaped as well as the two
        // wildcards. For example, pg_catalog becomes pg\_catalog and no longer matches a name such
        // as pgXcatalog.
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The schema condition C (without its column) and its parameters.
QString schemaCondition(const TObjectListRequest &r, QList<QPair<QString, QVariant>> &params)
{
    // The configured list applies only when no single schema was chosen, Disp is 2 and the list
    // has entries. With an empty list the code goes on to the plain "%" pattern, since "IN ()" is
    // not valid SQL.
    if (r.Schema == kAll && r.Disp == 2 && !r.ConfiguredSchemas.isEmpty()) {
        QStringList names;
        for (int i = 0; i < r.ConfiguredSchemas.size(); ++i) {
            // Each schema gets its own numbered parameter: two schemas give "IN
            // (:SCHEMA_0,:SCHEMA_1)". IN compares for equality, so these names are bound without
            // LIKE escaping.
            const QString name = QStringLiteral("SCHEMA_%1").arg(i);
            names << QLatin1Char(':') + name;
            params << qMakePair(name, QVariant(r.ConfiguredSchemas.at(i)));
        }
        return QStringLiteral("IN (") + names.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    QString pattern;
    if (r.Schema == kAll)
        pattern = kAll;
    else if (r.Schema == QLatin1String("pg_temp") || r.Schema == QLatin1String("pg_toast_temp"))
        pattern = escapeLike(r.Schema) + kAll; // every pg_temp_N schema
    else
        pattern = escapeLike(r.Schema);
    // The wildcard for temporary schemas is added after escaping, so it stays active: pg_temp is
    // bound as pg\_temp% and matches pg_temp_3.
    params << qMakePair(kSchemaParam, QVariant(pattern));
    return QStringLiteral("LIKE :") + kSchemaParam;
}

// FROM part, base condition, schema test and name test of one kind.
QString fromAndWhere(const QString &kind, const TObjectListRequest &r, const QString &cond)
{
    // The Advanced Server flag only matters to the routine kinds. Procedures
    // get it too, so that on Advanced Server before version 11 the procedure
    // list is not filled with every function.
    const bool edb = r.AdvancedServer && (IsObjectKind(kind, otFunction) || IsObjectKind(kind, otProcedure));
    QString from, base;
    // Fills both from and base. The base condition may come back empty, which decides below
    // whether the schema test starts with WHERE or AND.
    BuildObjectListQuery(ObjectListKindCode(kind), from, base, r.ServerVersion, edb);
    const KindTests t = kindTests(kind);

    QString where;
    const QString lead = base.isEmpty() ? t.leadEmptyBase : t.leadWithBase;
    // A trigger may sit on a table or a view, so the condition is tested against both schema
    // columns. The lead already opened the parenthesis that is closed here; without the pair, the
    // OR would also split the base condition and the name test. The condition appears twice in the
    // text, but its parameters are listed once because they are named.
    if (IsObjectKind(kind, otTrigger))
        where = lead + QStringLiteral("             TblShe.schemaname ") + cond
                + QStringLiteral("         OR  VieShe.schemaname ") + cond + QStringLiteral("       )");
    else
        where = lead + cond;
    where = base.isEmpty() ? QLatin1Char(' ') + where : base + QLatin1Char(' ') + where;
    // Case is folded by the server on both sides, in the database's
    // collation: a catalog name alone is in the C collation, where upper()
    // folds ASCII letters only and a typed "ü" could never match.
    where += QStringLiteral(" AND   upper(") + t.nameColumn
             + QStringLiteral("::text COLLATE \"default\") LIKE upper(:") + kFilterParam + QLatin1Char(')');
    return from + QLatin1Char(' ') + where;
}

// Looks at the server edition only. The version limits for procedures, materialized views and
// aggregates are applied in the union's part list and in ObjectTreeKinds, not here.
bool isKindAvailable(const QString &kind, const TObjectListRequest &r)
{
    return !isEdbOnly(kind) || r.AdvancedServer;
}

} // namespace objectlistquery

// The kinds accepted here are the ones whose lists carry argument type oids, so the answer also
// decides whether the type catalogue is needed. The two uses must stay in step.
bool IsRoutineKind(const QString &kind)
{
    return IsObjectKind(kind, otFunction) || IsObjectKind(kind, otProcedure) || IsObjectKind(kind, otAggregate);
}

const QList<QPair<QString, int>> &ObjectListKinds()
{
    // Built once, on the first call, and then shared; callers receive a reference to the same
    // constant list.
    static const QList<QPair<QString, int>> kinds = [] {
        QList<QPair<QString, int>> list;
        for (const ObjectTypeCode code : {otTable, otIndex, otView, otProcedure, otFunction, otPackage, otType,
                                          otTrigger, otSequence, otSynonym, otMaterializedView, otConstraint,
                                          otRule, otAggregate})
            list << qMakePair(GetObjectTypeName(code), code);
        return list;
    }();
    return kinds;
}

int ObjectListKindCode(const QString &Kind)
{
    // The comparison is exact and case-sensitive, so a text that differs from GetObjectTypeName's
    // spelling yields -1.
    for (const auto &k : ObjectListKinds())
        if (k.first == Kind)
            return k.second;
    return -1;
}

// At level 1 the node is a schema or a kind depending on SchemaFirst; at level 2 the parent
// supplies the other half. With SchemaFirst, the node TABLE under public gives {TABLE, public}; in
// the other order, public under TABLE gives the same pair. The show options govern levels 0 and 1
// only, and any other level, including -1, gives no scope.
std::optional<TObjectListScope> ObjectListScope(int Level, const QString &NodeText,
                                                const QString &ParentText, bool SchemaFirst,
                                                int Disp, const QString &LoginSchema,
                                                bool ShowLevel0, bool ShowLevel1)
{
    using objectlistquery::kAll;
    // Applies where the node itself names no schema. Disp 1 narrows the list to the login schema;
    // other values keep "%", which schemaCondition later narrows to the configured schemas when
    // Disp is 2.
    const QString displayed = Disp == 1 ? LoginSchema : kAll;
    switch (Level) {
    case 0:
        if (!ShowLevel0)
            return std::nullopt;
        return TObjectListScope{kAll, displayed};
    case 1:
        if (!ShowLevel1)
            return std::nullopt;
        if (SchemaFirst)
            return TObjectListScope{kAll, NodeText};
        return TObjectListScope{NodeText, displayed};
    case 2:
        if (SchemaFirst)
            return TObjectListScope{NodeText, ParentText};
        return TObjectListScope{ParentText, NodeText};
    default:
        return std::nullopt;
    }
}

// The result is used as a LIKE pattern without escaping, so "%" and "_" in the typed text act as
// wildcards. With FindAuto, " emp " becomes "%emp%", while "emp%" stays as typed and finds names
// that begin with emp. Without FindAuto, "emp" matches only the whole name, in either case.
QString ObjectListNameFilter(const QString &Text, bool Find, bool FindAuto, bool IsGrep)
{
    if (!Find || Text.isEmpty() || IsGrep)
        return objectlistquery::kAll;
    const QString trimmed = Text.trimmed();
    if (FindAuto && !Text.contains(QLatin1Char('%')))
        return QLatin1Char('%') + trimmed + QLatin1Char('%');
    return trimmed;
}

// Works on a copy and leaves the other entries in their order: using c in [a, b, c] gives [c, a,
// b]. The match is case-sensitive, so Emp and emp are separate entries.
QStringList ObjectListFilterHistory(const QStringList &Items, const QString &Text)
{
    QStringList out = Items;
    const qsizetype at = out.indexOf(Text);
    if (at >= 0)
        out.move(at, 0);
    else
        out.prepend(Text);
    return out;
}

TObjectListStatement BuildObjectListStatement(const TObjectListRequest &Request)
{
    using namespace objectlistquery;
    TObjectListStatement st;
    // The condition text is built once and reused in each part of the union, while its parameters
    // enter the list a single time. Calling schemaCondition per part would add the same names
    // again.
    const QString cond = schemaCondition(Request, st.Params);
    st.Params << qMakePair(kFilterParam, QVariant(Request.Filter));

    if (Request.Kind == kAll) {
        const int v = Request.ServerVersion;
        const bool edb = Request.AdvancedServer;
        // These spellings must equal the names from GetObjectTypeName, because fromAndWhere looks
        // up the code by text. The flags repeat the server limits of ObjectTreeKinds but ignore
        // its show options, so the union can list kinds that the tree hides. For example, 110000
        // stands for PostgreSQL 11, the first version with procedures; below it the PROCEDURE part
        // is added only on Advanced Server.
        const QList<QPair<QString, bool>> parts{
            {QStringLiteral("TABLE"), true},
            {QStringLiteral("INDEX"), true},
            {QStringLiteral("VIEW"), true},
            {QStringLiteral("FUNCTION"), true},
            {QStringLiteral("PROCEDURE"), edb || v >= 110000},
            {QStringLiteral("PACKAGE"), edb},
            {QStringLiteral("TYPE"), true},
            {QStringLiteral("TRIGGER"), true},
            {QStringLiteral("RULE"), true},
            {QStringLiteral("SEQUENCE"), true},
            {QStringLiteral("SYNONYM"), edb},
            {QStringLiteral("CONSTRAINT"), true},
            {QStringLiteral("MATERIALIZED VIEW"), v >= 90300},
            {QStringLiteral("AGGREGATE"), v >= 90400},
        };
        QStringList statements;
        for (const auto &p : parts)
            if (p.second)
                statements << unionSelect(p.first) + fromAndWhere(p.first, Request, cond);
        // UNION ALL keeps every row and spares the server the duplicate removal of a plain UNION.
        st.SQL = statements.join(QStringLiteral("\nUNION ALL\n"));
        return st;
    }

    // Must come before the SELECT list is built, since the kind is written into the SQL as a
    // literal. The empty result also drops the parameters already collected in st.
    if (ObjectListKindCode(Request.Kind) < 0 || !isKindAvailable(Request.Kind, Request))
        return {};
    const QString select = Request.TreeData ? detailSelect(Request.Kind) : shortSelect(Request.Kind);
    st.SQL = select + fromAndWhere(Request.Kind, Request, cond);
    return st;
}

TObjectListStatement ObjectListSequenceStatement(int ServerVersion, const QString &Schema,
                                                 const QString &Name)
{
    TObjectListStatement st;
    // Before version 10 there is no pg_sequences view, so the values are read from the sequence
    // itself. A relation name cannot be a bound parameter, which is why it is quoted into the
    // text: a"b becomes "a""b".
    if (ServerVersion < 100000) {
        // The sequence is read as a relation: its names are always quoted, so
        // no name read from the catalog can change the statement.
        const auto quote = [](const QString &n) {
            return QLatin1Char('"') + QString(n).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                   + QLatin1Char('"');
        };
        st.SQL = QStringLiteral("SELECT last_value, min_value, max_value, increment_by, "
                                "CASE WHEN is_cycled THEN 'YES' ELSE 'NO' END CYCLED, cache_value FROM ")
                 + quote(Schema) + QLatin1Char('.') + quote(Name);
    } else {
        // The cycle and cache columns have other names here than in the sequence relation, but
        // both statements return the same six values in the same order. In this view last_value is
        // NULL for a sequence that has not been used yet.
        st.SQL = QStringLiteral("SELECT last_value, min_value, max_value, increment_by, "
                                "CASE WHEN cycle THEN 'YES' ELSE 'NO' END CYCLED, cache_size FROM pg_sequences "
                                "where schemaname = :SEQ_SCHEMA and sequencename = :SEQ_NAME");
        st.Params << qMakePair(QStringLiteral("SEQ_SCHEMA"), QVariant(Schema))
                  << qMakePair(QStringLiteral("SEQ_NAME"), QVariant(Name));
    }
    return st;
}

QString ObjectListTypeCatalogSQL()
{
    // The left join keeps a type even when no schema row is found for it; its nspname is then
    // NULL.
    return QStringLiteral("SELECT  TY.oid, TY.typname, NA.nspname "
                          "FROM    pg_type TY LEFT JOIN pg_namespace NA ON TY.typnamespace = NA.oid "
                          "ORDER BY TY.oid");
}

// The all-kinds list needs it because the union contains functions, whose ARGUMENT column holds
// type oids. Return types arrive as names already.
bool ObjectListNeedsTypeCatalog(const QString &Kind)
{
    return Kind == QLatin1String("%") || IsRoutineKind(Kind);
}
