/*
 * Builds the SQL that reads PostgreSQL and EDB catalogs one object kind at a time, and the starter
 * scripts for new objects. Source queries rebuild a CREATE statement for the keys bound to :KEYS,
 * list builders return FROM and WHERE pieces, oid queries look up one object by name, and
 * templates return script lines. The functions only produce text, so the caller binds the
 * parameters and runs the query. The server version and the advanced-server flag matter where the
 * catalogs or the syntax differ between servers; elsewhere those parameters are unnamed and
 * unused. Joins that several lists need are kept once in the unnamed namespace.
 */
#include "core/kindsql.h"

#include "core/catalogquery.h"

namespace kindsql {

namespace {

// These pieces refer to the alias TblInf but do not define it, so they have to follow a piece that
// brings pg_class in under that name. The left joins keep a relation in the list even when its
// schema or owner row is not found.
const QStringList &relationJoins()
{
    static const QStringList pieces{
        QStringLiteral("LEFT JOIN pg_namespace   AS TblNsp"),
        QStringLiteral(" ON  TblNsp.oid          =   TblInf.relnamespace"),
        QStringLiteral("LEFT JOIN pg_roles       AS TblRol"),
        QStringLiteral(" ON  TblRol.oid          =  TblInf.relowner"),
    };
    return pieces;
}

// Unlike relationJoins this starts with its own FROM, so it has to come first. It fixes the
// aliases Prc, Nms, Typ and TblRol on which the conditions of the routine and aggregate lists
// depend.
const QStringList &routineJoins()
{
    static const QStringList pieces{
        QStringLiteral("FROM pg_proc             AS Prc"),
        QStringLiteral("LEFT JOIN pg_namespace   AS Nms"),
        QStringLiteral(" ON  Prc.pronamespace    =   Nms.oid"),
        QStringLiteral("LEFT JOIN pg_type        AS Typ"),
        QStringLiteral(" ON  Prc.prorettype      =   Typ.oid"),
        QStringLiteral("LEFT JOIN pg_roles       AS TblRol"),
        QStringLiteral(" ON  TblRol.oid          =  Prc.proowner"),
    };
    return pieces;
}

// Has to follow routineJoins, which defines Prc. Because it is a left join, Agr.aggfnoid is null
// exactly for the routines that are not aggregates; the routine lists and the aggregate list test
// that column in opposite ways.
const QStringList &aggregateJoin()
{
    static const QStringList pieces{
        QStringLiteral("LEFT JOIN pg_aggregate   AS Agr"),
        QStringLiteral(" ON  Prc.oid             =  Agr.aggfnoid"),
    };
    return pieces;
}

// Built anew on each call, not kept in a static like the other joins, because the package source
// put after FROM depends on the server version.
QStringList packageJoins(int serverVersion)
{
    return {
        QStringLiteral("FROM ") + GetEdbPackageSQL(serverVersion) + QStringLiteral("         AS pac"),
        QStringLiteral("LEFT JOIN pg_namespace   AS Nms"),
        QStringLiteral(" ON  pac.pkgnamespace    = Nms.oid"),
        QStringLiteral("LEFT JOIN pg_roles       AS TblRol"),
        QStringLiteral(" ON  pac.pkgowner        = TblRol.oid"),
    };
}

// Procedures and functions come from the same catalog, so one builder serves both and the flag
// only picks the value each condition compares with.
TKindListPieces routineList(bool procedure, int serverVersion, bool advancedServer)
{
    TKindListPieces p;
    p.From = routineJoins();
    // The same version test guards the Agr condition below. The two have to change together, or
    // the WHERE clause would name an alias that was never joined.
    if (serverVersion >= 90400)
        p.From += aggregateJoin();
    p.WhereLeadingBlank = false;
    // An always-true first condition lets each optional one below start with AND, whichever of
    // them apply. For a procedure list with version 110000 and no advanced server the clause reads
    // WHERE 1 = 1 AND Prc.prokind = 'p' AND Agr.aggfnoid IS NULL.
    p.Where = {QStringLiteral("WHERE 1 = 1")};
    // The column prokind exists from PostgreSQL 11 on; naming it on an older server would make the
    // whole query fail.
    if (serverVersion >= 110000)
        p.Where << (procedure ? QStringLiteral("AND  Prc.prokind = 'p'") : QStringLiteral(" AND Prc.prokind = 'f'"));
    // protype is a column of the EDB server, not of community PostgreSQL, so it is named only when
    // the flag is set.
    if (advancedServer)
        p.Where << (procedure ? QStringLiteral("AND Prc.protype = '1'") : QStringLiteral(" AND Prc.protype = '0'"));
    if (serverVersion >= 90400)
        p.Where << (procedure ? QStringLiteral("AND Agr.aggfnoid IS NULL") : QStringLiteral(" AND Agr.aggfnoid IS NULL"));
    return p;
}

// The argument is the complete clause including the word WHERE, and its condition has to use the
// alias TblInf.
TKindListPieces relationList(const QString &where)
{
    TKindListPieces p;
    p.From = QStringList{QStringLiteral("FROM pg_class            AS TblInf")} + relationJoins();
    p.Where = {where};
    return p;
}

// The keys as rows K(x): x->>0, x->>1, x->>2 are the parts of a key.
const QLatin1String keyRows("jsonb_array_elements(CAST(:KEYS AS jsonb)) K(x)");

// Returns one row per key found: the key, then the script. The key [["public","v1"]] gives
// "public" and "v1" joined by chr(31), which lets the caller match a row to its request whatever
// order the rows come in. The inner joins drop a key whose relation is gone or has another
// relkind, so fewer rows than keys can come back.
QString relationSourceSQL(const QString &kind, const QString &relkind)
{
    // In SQL a null operand makes a whole concatenation null, so the description is wrapped in
    // coalesce; without it a view that has no comment would lose its script. The three-argument
    // arg() fills all places in one pass and does not rescan inserted text.
    return QStringLiteral("SELECT n.nspname || chr(31) || c.relname, 'CREATE %1 ' || quote_ident(n.nspname) || '.' "
                          "|| quote_ident(c.relname) || ' AS' || chr(10) || pg_get_viewdef(c.oid, true) "
                          "|| coalesce(chr(10) || obj_description(c.oid, 'pg_class'), '') "
                          "FROM %2 JOIN pg_namespace n ON n.nspname = K.x->>0 "
                          "JOIN pg_class c ON c.relnamespace = n.oid AND c.relname = K.x->>1 AND c.relkind = '%3'")
        .arg(kind, keyRows, relkind);
}

// The language choices a new routine's template offers, each commented out
// but the first.
const QStringList &languageTemplates()
{
    static const QStringList languages{
        QStringLiteral("-- 手続き言語の指定が【PL/pgSQL】の場合"), QStringLiteral("AS $$"), QStringLiteral("BEGIN"),
        QStringLiteral("  NULL;"), QStringLiteral("END ;"), QStringLiteral("$$ LANGUAGE plpgsql;"), QString(),
        QStringLiteral("-- 手続き言語の指定が【SQL】の場合"), QStringLiteral("--AS '"), QStringLiteral("--  NULL;"),
        QStringLiteral("--' LANGUAGE SQL;"), QString(), QStringLiteral("-- 手続き言語の指定が【internal】の場合"),
        QStringLiteral("--AS ''"), QStringLiteral("--LANGUAGE internal STRICT;"), QString(),
        QStringLiteral("-- 手続き言語の指定が【C】の場合"), QStringLiteral("--AS '', ''"),
        QStringLiteral("--LANGUAGE C STRICT;"), QString()};
    return languages;
}

} // namespace

// The key is the routine's oid as text, since overloaded routines share schema and name.
// pg_get_functiondef raises an error for an aggregate, so an aggregate's oid belongs in
// AggregateSource; one such key here would fail the query for all of them.
QString RoutineSource(int)
{
    return QStringLiteral("SELECT p.oid::text, pg_get_functiondef(p.oid) "
                          "|| coalesce(chr(10) || obj_description(p.oid, 'pg_proc'), '') "
                          "FROM %1 JOIN pg_proc p ON p.oid = CAST(K.x->>0 AS oid)")
        .arg(keyRows);
}

// PostgreSQL has no function that returns an aggregate's definition, so the statement is put
// together from pg_aggregate. Keys are oids, as in RoutineSource.
QString AggregateSource(int)
{
    // SFUNC and STYPE are always written; each optional part brings its own leading comma and line
    // feed, so no comma is left over when it is missing. An integer sum with the initial value 0
    // gives SFUNC = int4pl, STYPE = integer and INITCOND = '0'. A zero aggfinalfn or aggsortop
    // means there is none, whereas agginitval is tested for null because an empty string is a
    // valid initial value.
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

QString SequenceSource(int serverVersion)
{
    // pg_sequence appeared in PostgreSQL 10, so 90600 takes this branch and 100000 the one below.
    // The information schema has no cache size and shows only sequences the current user may
    // access, so this script has no CACHE part and a key can go without a row. Both branches
    // return the same key form and two columns, so the caller need not tell them apart.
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

// The key parts are schema and type name. typtype chooses the form of the statement, and what is
// not composite, enum, domain or range falls to the ELSE branch, which writes only the input and
// output functions.
QString TypeSource(int)
{
    // string_agg over no rows is null, so each list is wrapped in coalesce: a composite type
    // without columns gives "AS ()" instead of a null script. attnum > 0 leaves out system columns
    // and attisdropped the dropped ones. Enum labels follow enumsortorder, since their order is
    // part of the type: labels sad and ok give AS ENUM ('sad', 'ok'). The lateral subquery builds
    // the quoted name once for all branches.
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

QString RuleSource(int)
{
    // A rule name is unique only within its relation, so the key has three parts in the order
    // schema, rule, relation: the relation is x->>2 and the rule x->>1. The first result column
    // repeats that order, and a change to one has to be made to the other.
    return QStringLiteral("SELECT n.nspname || chr(31) || r.rulename || chr(31) || c.relname, "
                          "pg_get_ruledef(r.oid, true) "
                          "|| coalesce(chr(10) || obj_description(r.oid, 'pg_rewrite'), '') "
                          "FROM %1 JOIN pg_namespace n ON n.nspname = K.x->>0 "
                          "JOIN pg_class c ON c.relnamespace = n.oid AND c.relname = K.x->>2 "
                          "JOIN pg_rewrite r ON r.ev_class = c.oid AND r.rulename = K.x->>1")
        .arg(keyRows);
}

QString ViewSource(int)
{
    return relationSourceSQL(QStringLiteral("VIEW"), QStringLiteral("v"));
}

// Differs from ViewSource only in the keyword and in relkind 'm', so the key of a plain view finds
// no row here.
QString MaterializedViewSource(int)
{
    return relationSourceSQL(QStringLiteral("MATERIALIZED VIEW"), QStringLiteral("m"));
}

// Does not use relationJoins, because the tablespace is joined as well. reltablespace is 0 for a
// table in the database's default tablespace; the left join keeps such a table, with the TblSpe
// columns null.
TKindListPieces TableList(int, bool)
{
    TKindListPieces p;
    p.From = {
        QStringLiteral("FROM pg_class            AS TblInf"),
        QStringLiteral("LEFT JOIN pg_namespace   AS TblNsp"),
        QStringLiteral(" ON  TblNsp.oid          =   TblInf.relnamespace"),
        QStringLiteral("LEFT JOIN pg_tablespace  AS TblSpe"),
        QStringLiteral(" ON  TblSpe.oid          =   TblInf.reltablespace"),
        QStringLiteral("LEFT JOIN pg_roles       AS TblRol"),
        QStringLiteral(" ON  TblRol.oid          =  TblInf.relowner"),
    };
    // The kinds are ordinary, foreign, TOAST and partitioned tables.
    p.Where = {QStringLiteral("WHERE  TblInf.relkind    IN  ('r', 'f', 't', 'p')")};
    return p;
}

// pg_class is joined twice: C is the index itself and C2 the table it belongs to, reached through
// pg_index, with N and N2 as their schemas. A condition on the table's name has to use C2, not C.
TKindListPieces IndexList(int, bool)
{
    TKindListPieces p;
    p.From = {
        QStringLiteral("FROM pg_class            AS C"),
        QStringLiteral("LEFT JOIN pg_namespace   AS N"),
        QStringLiteral(" ON  C.relnamespace      =   N.oid"),
        QStringLiteral("LEFT JOIN pg_index       AS I"),
        QStringLiteral(" ON  C.oid               =   I.indexrelid"),
        QStringLiteral("LEFT JOIN pg_am          AS AM"),
        QStringLiteral(" ON  C.relam             =   AM.oid"),
        QStringLiteral("LEFT JOIN pg_tablespace  AS T"),
        QStringLiteral(" ON  C.reltablespace     =   T.oid"),
        QStringLiteral("LEFT JOIN pg_class       AS C2"),
        QStringLiteral(" ON  I.indrelid          =   C2.oid"),
        QStringLiteral("LEFT JOIN pg_namespace   AS N2"),
        QStringLiteral(" ON  C2.relnamespace     =   N2.oid"),
        QStringLiteral("LEFT JOIN pg_description AS D"),
        QStringLiteral(" ON  C.oid               =   D.objoid"),
        QStringLiteral("LEFT JOIN pg_roles       AS TblRol"),
        QStringLiteral(" ON  TblRol.oid          =  C.relowner"),
    };
    // Partitioned indexes have relkind 'I', and the comparison is case-sensitive, so they are not
    // listed.
    p.Where = {QStringLiteral("WHERE  C.relkind         =   'i'")};
    return p;
}

TKindListPieces ViewList(int, bool)
{
    return relationList(QStringLiteral("WHERE  TblInf.relkind    IN  ('v')"));
}

TKindListPieces MaterializedViewList(int, bool)
{
    return relationList(QStringLiteral("WHERE  TblInf.relkind    IN  ('m')"));
}

TKindListPieces ProcedureList(int serverVersion, bool advancedServer)
{
    return routineList(true, serverVersion, advancedServer);
}

TKindListPieces FunctionList(int serverVersion, bool advancedServer)
{
    return routineList(false, serverVersion, advancedServer);
}

// The aggregate join is added at every version here, since the condition below cannot work without
// it. Being a test on a left-joined column, that condition leaves just the routines that have a
// row in pg_aggregate.
TKindListPieces AggregateList(int, bool)
{
    TKindListPieces p;
    p.From = routineJoins() + aggregateJoin();
    p.Where = {QStringLiteral("WHERE  Agr.aggfnoid      IS NOT NULL")};
    return p;
}

// Sets no condition, so Where keeps the value a new TKindListPieces starts with.
TKindListPieces PackageList(int serverVersion, bool)
{
    TKindListPieces p;
    p.From = packageJoins(serverVersion);
    return p;
}

// Reads the same rows as PackageList but keeps only packages with a stored body; one that has just
// a specification has a null pkgbodysrc.
TKindListPieces PackageBodyList(int serverVersion, bool)
{
    TKindListPieces p;
    p.From = packageJoins(serverVersion);
    p.WhereLeadingBlank = false;
    p.Where = {QStringLiteral("WHERE"), QStringLiteral(" pac.pkgbodysrc IS NOT null")};
    return p;
}

TKindListPieces TypeList(int, bool)
{
    TKindListPieces p;
    p.From = {
        QStringLiteral("FROM pg_type             AS T"),
        QStringLiteral("LEFT JOIN pg_namespace   AS N"),
        QStringLiteral(" ON  T.typnamespace      =   N.oid"),
        QStringLiteral("LEFT JOIN pg_class       AS C"),
        QStringLiteral(" ON  T.typrelid          =   c.oid"),
        QStringLiteral("LEFT JOIN pg_roles       AS TblRol"),
        QStringLiteral(" ON  TblRol.oid          =  T.typowner"),
    };
    // Each table and view also has a composite type in pg_type, whose typrelid leads to a relation
    // of another kind; testing C.relkind = 'c' lists only the types made by CREATE TYPE. Enum,
    // range and pseudo-types pass by typtype. Base types pass only when their category is outside
    // the list, so one in the user-defined category 'U' is shown while array types, category 'A',
    // are not. A domain, typtype 'd', meets none of the conditions.
    p.Where = {
        QStringLiteral("WHERE  ("),
        QStringLiteral("             C.relkind = 'c'"),
        QStringLiteral("         OR  T.typtype = 'e'"),
        QStringLiteral("         OR  T.typtype = 'r'"),
        QStringLiteral("         OR  T.typtype = 'p'"),
        QStringLiteral("         OR  ("),
        QStringLiteral("                   T.typtype     =       'b'"),
        QStringLiteral("               AND T.typcategory NOT IN  "
                       "('A','B','C','D','E','G','I','N','P','R','S','T','V','X')"),
        QStringLiteral("             )"),
        QStringLiteral("       )"),
    };
    return p;
}

// A trigger has no schema or owner of its own, so both come from its table through TblInf.
// pg_tables and pg_views are each matched by name and schema together, because a name alone may
// occur in several schemas; they tell whether the trigger sits on a table or a view. RefTblInf is
// null for a trigger without a referenced table, where tgconstrrelid is 0.
TKindListPieces TriggerList(int, bool)
{
    TKindListPieces p;
    p.From = {
        QStringLiteral("FROM pg_trigger            AS TrgInf"),
        QStringLiteral("LEFT JOIN pg_class         AS TblInf"),
        QStringLiteral("  ON  TrgInf.tgrelid       =   TblInf.oid"),
        QStringLiteral("LEFT JOIN pg_class         AS RefTblInf"),
        QStringLiteral("  ON  TrgInf.tgconstrrelid =   RefTblInf.oid"),
        QStringLiteral("LEFT JOIN pg_proc          AS FncInf"),
        QStringLiteral("  ON  TrgInf.tgfoid        =   FncInf.oid"),
        QStringLiteral("LEFT JOIN pg_namespace     AS Nms"),
        QStringLiteral("  ON  TblInf.relnamespace  =   Nms.oid"),
        QStringLiteral("LEFT JOIN pg_tables        AS TblShe"),
        QStringLiteral("  ON  TblInf.relname       =   TblShe.tablename"),
        QStringLiteral("  AND Nms.nspname          =   TblShe.schemaname"),
        QStringLiteral("LEFT JOIN pg_views         AS VieShe"),
        QStringLiteral("  ON  TblInf.relname       =   VieShe.viewname"),
        QStringLiteral("  AND Nms.nspname          =   VieShe.schemaname"),
        QStringLiteral("LEFT JOIN pg_namespace     AS FncNms"),
        QStringLiteral("  ON  FncInf.pronamespace  =   FncNms.oid"),
        QStringLiteral("LEFT JOIN pg_description   AS TrgCom"),
        QStringLiteral("  ON  TrgInf.oid           =   TrgCom.Objoid"),
        QStringLiteral("LEFT JOIN pg_roles         AS TblRol"),
        QStringLiteral(" ON  TblRol.oid            =  TblInf.relowner"),
    };
    // Triggers the server makes for foreign keys cannot be opened or dropped.
    p.Where = {QStringLiteral("WHERE  NOT TrgInf.tgisinternal")};
    return p;
}

TKindListPieces SequenceList(int, bool)
{
    TKindListPieces p;
    p.From = {
        QStringLiteral("FROM pg_class            AS C"),
        QStringLiteral("LEFT JOIN pg_namespace   AS N"),
        QStringLiteral(" ON  C.relnamespace      =  N.oid"),
        QStringLiteral("LEFT JOIN pg_roles       AS TblRol"),
        QStringLiteral(" ON  TblRol.oid          =  C.relowner"),
    };
    p.Where = {QStringLiteral("WHERE  C.relkind         = 'S'")};
    return p;
}

// pg_synonym is a catalog of the EDB server, so this list cannot run on community PostgreSQL. No
// condition is set: all synonyms are listed.
TKindListPieces SynonymList(int, bool)
{
    TKindListPieces p;
    p.From = {
        QStringLiteral("FROM pg_synonym          AS Syn"),
        QStringLiteral("LEFT JOIN pg_namespace   AS Nms"),
        QStringLiteral(" ON  Syn.synnamespace    =  Nms.oid"),
        QStringLiteral("LEFT JOIN pg_roles       AS TblRol"),
        QStringLiteral(" ON  TblRol.oid          =  Syn.synowner"),
    };
    return p;
}

TKindListPieces DatabaseLinkList(int, bool)
{
    TKindListPieces p;
    p.From = {
        QStringLiteral("FROM edb_dblink          AS Lnk"),
        QStringLiteral("LEFT JOIN pg_roles       AS Rol"),
        QStringLiteral(" ON  Rol.oid             =  Lnk.lnkowner"),
        QStringLiteral("LEFT JOIN pg_namespace   AS Nsp"),
        QStringLiteral(" ON  Nsp.nspowner        = Rol.oid"),
    };
    return p;
}

TKindListPieces ConstraintList(int, bool)
{
    TKindListPieces p;
    // TblInf has to be joined before relationJoins is appended, as those pieces refer to it. The
    // constraint's own schema is ConNsp, the table's is TblNsp. A domain constraint has conrelid
    // 0; the left joins keep its row, with the table columns null.
    p.From = QStringList{
               QStringLiteral("FROM pg_constraint       AS ConInf"),
               QStringLiteral("LEFT JOIN pg_namespace   AS ConNsp"),
               QStringLiteral(" ON  ConNsp.oid          =   ConInf.connamespace"),
               QStringLiteral("LEFT JOIN pg_class       AS TblInf"),
               QStringLiteral(" ON  TblInf.oid          =   ConInf.conrelid"),
           }
           + relationJoins();
    // contype 't' marks the entries of constraint triggers.
    p.Where = {QStringLiteral("WHERE  ConInf.contype    <>  't'")};
    return p;
}

// pg_rewrite holds neither schema nor owner, so both are taken from the relation the rule is
// defined on, which is joined first.
TKindListPieces RuleList(int, bool)
{
    TKindListPieces p;
    p.From = {
        QStringLiteral("FROM pg_rewrite          AS r"),
        QStringLiteral("LEFT JOIN pg_class       AS c"),
        QStringLiteral(" ON  c.oid               =   r.ev_class"),
        QStringLiteral("LEFT JOIN pg_namespace   AS ns"),
        QStringLiteral(" ON  ns.oid              =   c.relnamespace"),
        QStringLiteral("LEFT JOIN pg_description AS cm"),
        QStringLiteral(" ON  r.oid               =   cm.Objoid"),
        QStringLiteral("LEFT JOIN pg_roles       AS TblRol"),
        QStringLiteral(" ON  TblRol.oid          =  c.relowner"),
    };
    // A view's _RETURN rule is the view itself.
    p.Where = {QStringLiteral("WHERE  r.rulename        <>  '_RETURN'")};
    return p;
}

// The caller binds :schema and :objname; the comparison is exact, so the names go in unquoted and
// in their stored letter case. The schema condition in WHERE also drops rows whose left join found
// no namespace. An oid is an unsigned 32-bit number, and the cast to int8 keeps values above
// 2147483647 positive for a client that reads signed integers.
QString PackageOid(int serverVersion)
{
    return QStringLiteral("SELECT x.oid::int8 AS oid FROM %1 x LEFT JOIN pg_namespace n ON n.oid = x.pkgnamespace "
                          "WHERE n.nspname = :schema AND x.pkgname = :objname")
        .arg(GetEdbPackageSQL(serverVersion));
}

QString TypeOid(int)
{
    return QStringLiteral("SELECT t.oid::int8 AS oid FROM pg_type t LEFT JOIN pg_namespace n ON n.oid = t.typnamespace "
                          "WHERE n.nspname = :schema AND t.typname = :objname");
}

// Trigger names are unique only within a table, so :table has to be bound besides :schema and
// :objname. The schema is that of the table.
QString TriggerOid(int)
{
    return QStringLiteral("SELECT t.oid::int8 AS oid FROM pg_trigger t LEFT JOIN pg_class c ON c.oid = t.tgrelid "
                          "LEFT JOIN pg_namespace n ON n.oid = c.relnamespace "
                          "WHERE n.nspname = :schema AND c.relname = :table AND t.tgname = :objname");
}

// Takes the same three parameters as TriggerOid, for the same reason: two relations of one schema
// may each have a rule of the same name.
QString RuleOid(int)
{
    return QStringLiteral("SELECT r.oid::int8 AS oid FROM pg_rewrite r LEFT JOIN pg_class c ON c.oid = r.ev_class "
                          "LEFT JOIN pg_namespace n ON n.oid = c.relnamespace "
                          "WHERE n.nspname = :schema AND c.relname = :table AND r.rulename = :objname");
}

// Puts the header and the RETURNS line before the shared language choices, of which only the
// PL/pgSQL block is live. The name is inserted as given, so the caller has to quote it where
// needed. The text cannot run until a return type is filled in.
QStringList FunctionTemplate(const QString &qualifiedName, int)
{
    const QStringList &languages = languageTemplates();
    return QStringList{QStringLiteral("CREATE FUNCTION ") + qualifiedName + QStringLiteral("() /* (引数, 引数...) */"),
                       QStringLiteral("RETURNS -- 戻り値のデータ型")}
           + languages;
}

QStringList ProcedureTemplate(const QString &qualifiedName, int serverVersion)
{
    const QStringList &languages = languageTemplates();
    // CREATE PROCEDURE with a LANGUAGE clause came with PostgreSQL 11, so from 110000 on the
    // language choices are offered. Below that the body takes the EDB form IS, BEGIN, NULL, END,
    // which names no language. There is no RETURNS line in either case.
    return QStringList{QStringLiteral("CREATE PROCEDURE ") + qualifiedName + QStringLiteral("() /* (引数, 引数...) */")}
           + (serverVersion >= 110000 ? languages
                                      : QStringList{QStringLiteral("IS"), QStringLiteral("BEGIN"),
                                                    QStringLiteral("  NULL;"), QStringLiteral("END ;")});
}

// Holds two statements, the specification and the body, divided by an empty line and both using
// the same qualified name, which has to match for the body to belong to the package. The sample
// declarations are comments, so they have to be uncommented and filled in to take effect.
QStringList PackageTemplate(const QString &qualifiedName, int)
{
    return {QStringLiteral("CREATE PACKAGE ") + qualifiedName,
            QStringLiteral("IS"),
            QStringLiteral("  /* グローバル変数宣言 */"),
            QStringLiteral("  -- 変数名 データ型;"),
            QStringLiteral("  "),
            QStringLiteral("  /* プロシージャ、ファンクション宣言 */"),
            QStringLiteral("  -- PROCEDURE 名前(引数 データ型, 引数 データ型...);"),
            QStringLiteral("  -- FUNCTION  名前(引数 データ型, 引数 データ型...) RETURN データ型;"),
            QStringLiteral("  "),
            QStringLiteral("END ;"),
            QString(),
            QStringLiteral("CREATE PACKAGE BODY ") + qualifiedName,
            QStringLiteral("IS"),
            QStringLiteral("  "),
            QStringLiteral("  /* プロシージャ、ファンクション実装 */"),
            QStringLiteral("  -- PROCEDURE 名前(引数 データ型, 引数 データ型...)"),
            QStringLiteral("  -- IS"),
            QStringLiteral("  -- BEGIN"),
            QStringLiteral("  --   NULL;"),
            QStringLiteral("  -- END;"),
            QStringLiteral("  "),
            QStringLiteral("  -- FUNCTION  名前(引数 データ型, 引数 データ型...) RETURN データ型"),
            QStringLiteral("  -- IS"),
            QStringLiteral("  -- BEGIN"),
            QStringLiteral("  --   NULL;"),
            QStringLiteral("  -- END;"),
            QStringLiteral("  "),
            QStringLiteral("  "),
            QStringLiteral("END ;"),
            QString()};
}

// A menu of the forms CREATE TYPE can take, not a script that runs as it stands: the user keeps
// one block after the first line and deletes the others. Brackets and braces are syntax notation
// and have to be removed too. The last line is the shell type's whole statement, with a
// placeholder in place of qualifiedName.
QStringList TypeTemplate(const QString &qualifiedName, int)
{
    return {QStringLiteral("CREATE TYPE ") + qualifiedName,
            QStringLiteral("-- 複合型の場合"),
            QStringLiteral("AS ("),
            QStringLiteral("    [ attribute_name data_type [ COLLATE collation ] [, ... ] ]"),
            QStringLiteral(")"),
            QStringLiteral("-- 列挙型の場合"),
            QStringLiteral("AS ENUM ("),
            QStringLiteral("    [ 'label' [, ... ] ]"),
            QStringLiteral(")"),
            QStringLiteral("-- 範囲型の場合(Ver9.2から使用可)"),
            QStringLiteral("AS RANGE ("),
            QStringLiteral("    SUBTYPE = subtype"),
            QStringLiteral("    [ , SUBTYPE_OPCLASS = subtype_operator_class ]"),
            QStringLiteral("    [ , COLLATION = collation ]"),
            QStringLiteral("    [ , CANONICAL = canonical_function ]"),
            QStringLiteral("    [ , SUBTYPE_DIFF = subtype_diff_function ]"),
            QStringLiteral(")"),
            QStringLiteral("-- 基本型の場合"),
            QStringLiteral("("),
            QStringLiteral("    INPUT = input_function,"),
            QStringLiteral("    OUTPUT = output_function"),
            QStringLiteral("    [ , RECEIVE = receive_function ]"),
            QStringLiteral("    [ , SEND = send_function ]"),
            QStringLiteral("    [ , TYPMOD_IN = type_modifier_input_function ]"),
            QStringLiteral("    [ , TYPMOD_OUT = type_modifier_output_function ]"),
            QStringLiteral("    [ , ANALYZE = analyze_function ]"),
            QStringLiteral("    [ , INTERNALLENGTH = { internallength | VARIABLE } ]"),
            QStringLiteral("    [ , PASSEDBYVALUE ]"),
            QStringLiteral("    [ , ALIGNMENT = alignment ]"),
            QStringLiteral("    [ , STORAGE = storage ]"),
            QStringLiteral("    [ , LIKE = like_type ]"),
            QStringLiteral("    [ , CATEGORY = category ]"),
            QStringLiteral("    [ , PREFERRED = preferred ]"),
            QStringLiteral("    [ , DEFAULT = default ]"),
            QStringLiteral("    [ , ELEMENT = element ]"),
            QStringLiteral("    [ , DELIMITER = delimiter ]"),
            QStringLiteral("    [ , COLLATABLE = collatable ]"),
            QStringLiteral(")"),
            QStringLiteral("-- シェル型の場合"),
            QStringLiteral("CREATE TYPE name")};
}

} // namespace kindsql
