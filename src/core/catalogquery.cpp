/*
 * Builds the SQL text that reads the server's system catalogs, and turns what comes back about a
 * routine's arguments into a list and a signature. GetFuncArgumentsSQL supplies the texts that
 * FillFuncArguments splits into arguments; their oids serve the statement of
 * GetFuncArgumentTypesSQL, and once schema and type name are filled in, GetFuncArgumentText writes
 * the list. BuildObjectListQuery joins the pieces kept for one object kind, and
 * BuildDefinitionLookupQuery calls it for each kind the server has to make one union. Nothing here
 * sends a statement, and no state is kept between calls.
 */
#include "catalogquery.h"

#include "core/objecttypes.h"
#include "core/quoting.h"
#include "platform/db/kxquery.h"

namespace catalogquery {

// Pieces are joined the way the callers expect them: every piece after the
// first one is preceded by a blank, and a part that does not begin with its
// own keyword begins with a blank too.
QString joinPieces(const QStringList &pieces, bool leadingBlank = true)
{
    QString out;
    for (const QString &p : pieces) {
        if (!out.isEmpty() || leadingBlank)
            out += QLatin1Char(' ');
        out += p;
    }
    return out;
}

// The column list of a sub-select: the first item bare, the others led by " , ".
QString columnList(const QStringList &items)
{
    QString out;
    for (int i = 0; i < items.size(); ++i)
        out += (i == 0 ? QStringLiteral(" ") : QStringLiteral(" , ")) + items.at(i);
    return out;
}

// Put between the array elements by GetFuncArgumentsSQL and used to split them again by
// FillFuncArguments, so both must go on using this one constant. It stands in the SQL literal as
// the two characters themselves, not as an escape sequence.
const QString kLineBreak = QStringLiteral("\r\n");

} // namespace catalogquery

// Both outputs are overwritten whatever the kind, and a kind without a List function leaves both
// empty. The FROM part begins with a blank whenever it has pieces; for the WHERE part the kind's
// own pieces decide.
void BuildObjectListQuery(int ObjectTypeCode, QString &FromText, QString &WhereText,
                          int ServerVersion, bool IsAdvancedServer)
{
    using namespace catalogquery;
    const TObjectKindSql &kind = ObjectKindSql(ObjectTypeCode);
    const TKindListPieces pieces = kind.List ? kind.List(ServerVersion, IsAdvancedServer) : TKindListPieces();
    FromText = pieces.From.isEmpty() ? QString() : joinPieces(pieces.From);
    WhereText = pieces.Where.isEmpty() ? QString() : joinPieces(pieces.Where, pieces.WhereLeadingBlank);
}

QString GetEdbPackageSQL(int ServerVersion)
{
    using namespace catalogquery;
    QString sql = QStringLiteral(" (") + QStringLiteral(" SELECT");
    sql += columnList({
        QStringLiteral("oid AS \"oid\""),
        QStringLiteral("nspname AS \"pkgname\""),
        QStringLiteral("nspparent AS \"pkgnamespace\""),
        QStringLiteral("nspowner AS \"pkgowner\""),
        QStringLiteral("pg_catalog.edb_get_packageheaddef(oid) AS \"pkgheadsrc\""),
        QStringLiteral("pg_catalog.edb_get_packagebodydef(oid) AS \"pkgbodysrc\""),
        QStringLiteral("'P'::char AS pkgproperties"),
        QStringLiteral("nspacl AS \"pkgacl\""),
    });
    sql += QStringLiteral(" FROM") + QStringLiteral(" pg_namespace") + QStringLiteral(" WHERE");
    // The version decides whether nspobjecttype may be named: 9.1.5 is 90105 and takes the short
    // condition, 9.2.0 is 90200 and takes the one with both tests.
    sql += ServerVersion < 90200 ? QStringLiteral(" nspparent != 0")
                                 : QStringLiteral(" (nspparent != 0) AND (nspobjecttype = 0)");
    sql += QStringLiteral(" ) ");
    return sql;
}

QString GetEdbPackageItemSQL(int)
{
    using namespace catalogquery;
    QString sql = QStringLiteral(" (") + QStringLiteral(" SELECT");
    // A union takes its column names from its first branch, so the
    // visibility column of the result keeps the first branch's spelling.
    sql += columnList({
        QStringLiteral("varpackage::int8 AS \"packageoid\""),
        QStringLiteral("varname AS \"eltname\""),
        QStringLiteral("varaccess AS \"visibilty\""),
        QStringLiteral("'V' AS \"eltclass\""),
        QStringLiteral("vartype::int8 AS \"eltdatatype\""),
        QStringLiteral("NULL AS \"nargs\""),
        QStringLiteral("NULL AS \"argtypes\""),
        QStringLiteral("NULL AS \"argmodes\""),
        QStringLiteral("NULL AS \"argnames\""),
    });
    sql += QStringLiteral(" FROM") + QStringLiteral(" edb_variable");
    // UNION matches columns by position, so the nine items of each list must keep the same order,
    // and an item added to one needs a partner in the other. The first branch fills the
    // routine-only columns with NULL for that reason. Rows alike in every column are merged.
    sql += QStringLiteral(" UNION") + QStringLiteral(" SELECT");
    sql += columnList({
        QStringLiteral("pronamespace::int8 AS \"packageoid\""),
        QStringLiteral("proname AS \"eltname\""),
        QStringLiteral("proaccess AS \"visibility\""),
        QStringLiteral("DECODE(protype,'0','F','1','P' ) AS \"eltclass\""),
        QStringLiteral("prorettype::int4 AS \"eltdatatype\""),
        QStringLiteral("pronargs AS \"nargs\""),
        QStringLiteral("proargtypes AS \"argtypes\""),
        QStringLiteral("proargmodes AS \"argmodes\""),
        QStringLiteral("proargnames AS \"argnames\""),
    });
    sql += QStringLiteral(" FROM") + QStringLiteral(" pg_proc") + QStringLiteral(" WHERE")
           + QStringLiteral(" pg_proc.pronamespace IN (SELECT oid FROM pg_namespace WHERE nspparent != 0)");
    sql += QStringLiteral(" ) AS ");
    return sql;
}

// A routine with only input arguments has no proallargtypes and no proargmodes, so the types then
// come from proargtypes and the modes as an empty text. For f(a integer, text) AryType is 23 and
// 25 on two lines, AryMode is empty, and AryNm is "a" followed by an empty line, which keeps the
// names level with the types.
QString GetFuncArgumentsSQL(int ServerVersion)
{
    using catalogquery::kLineBreak;
    QStringList pieces{
        QStringLiteral(" SELECT Prc.oid"),
        QStringLiteral(","),
        QStringLiteral("       CASE"),
        QStringLiteral("         WHEN Prc.proallargtypes IS NULL"),
        QStringLiteral("           THEN  array_to_string(Prc.proargtypes, '") + kLineBreak + QStringLiteral("')"),
        QStringLiteral("         ELSE    array_to_string(Prc.proallargtypes, '") + kLineBreak + QStringLiteral("')"),
        QStringLiteral("       END AS AryType"),
        QStringLiteral(","),
        QStringLiteral("       CASE"),
        QStringLiteral("         WHEN Prc.proargmodes IS NULL THEN ''"),
        QStringLiteral("         ELSE array_to_string(Prc.proargmodes, '") + kLineBreak + QStringLiteral("')"),
        QStringLiteral("       END AS AryMode"),
        QStringLiteral(","),
        QStringLiteral("       CASE"),
        QStringLiteral("         WHEN Prc.proargnames IS NULL THEN ''"),
        QStringLiteral("         ELSE array_to_string(Prc.proargnames, '") + kLineBreak + QStringLiteral("')"),
        QStringLiteral("       END AS AryNm"),
        QStringLiteral(","),
    };
    // Without the join below, the alias Agr does not exist, so this test and the one that adds the
    // join must use the same version limit. COALESCE gives -1 both for a plain aggregate (kind
    // 'n') and for a routine with no pg_aggregate row.
    if (ServerVersion < 90400)
        pieces << QStringLiteral("       -1                                    AS OrderNum");
    else
        pieces << QStringLiteral("       COALESCE(CASE WHEN Agr.aggkind <> 'n' THEN Agr.aggnumdirectargs END, -1) AS OrderNum");
    pieces << QStringLiteral(" FROM   pg_proc           AS Prc");
    // A left join, because an inner one would drop the row of every routine that is not an
    // aggregate.
    if (ServerVersion >= 90400)
        pieces << QStringLiteral(" LEFT JOIN pg_aggregate   AS Agr")
               << QStringLiteral("  ON  Prc.oid             =   Agr.aggfnoid");
    pieces << QStringLiteral(" WHERE  Prc.oid = :OID") << QStringLiteral(" ORDER")
           << QStringLiteral(" BY     Prc.proname");
    return pieces.join(QLatin1Char('\n'));
}

// A Count of 0 gives an empty text, which is no statement to send. A type oid not found in pg_type
// yields no row, so the answer can have fewer rows than Count.
QString GetFuncArgumentTypesSQL(int Count)
{
    // ArgNo places each row on its argument whatever order the server
    // returns the branches in.
    QStringList branches;
    for (int i = 0; i < Count; ++i) {
        // The one argument number replaces both %1 marks: the third branch selects 2 AS ArgNo and
        // compares with :OID2.
        branches << QStringLiteral(" SELECT NA.nspname\n      , %1 AS ArgNo\n      , TY.typname\n"
                                   "      , format_type(TY.oid, null)\n"
                                   " FROM pg_type TY\n"
                                   " LEFT JOIN pg_namespace NA ON TY.typnamespace = NA.oid\n"
                                   " WHERE TY.oid = :OID%1")
                        .arg(i);
    }
    return branches.join(QStringLiteral("\n UNION ALL\n"));
}

// Sets only the oid, mode, name and order mark; the type's schema and names stay empty until the
// second statement's rows are put in.
void FillFuncArguments(FncArgArray &Arguments, const QString &AryType, const QString &AryMode,
                       const QString &AryNm, int OrderNum)
{
    const auto lines = [](const QString &text) {
        // Splitting an empty text would give one empty element, and a routine without arguments
        // would then get an argument with oid 0.
        return text.isEmpty() ? QStringList() : text.split(catalogquery::kLineBreak);
    };
    const QStringList types = lines(AryType);
    const QStringList modes = lines(AryMode);
    const QStringList names = lines(AryNm);

    Arguments.clear();
    Arguments.reserve(types.size() + 1);
    for (int i = 0; i < types.size(); ++i) {
        TFuncArgument a;
        // An oid is an unsigned 32-bit number, so one above 2147483647 is stored here as a
        // negative int and has to be cast back to unsigned before use. Text that is no number
        // gives 0.
        a.intOid = static_cast<int>(types.at(i).trimmed().toUInt());
        // An empty mode list means that every argument is an input. If the list is merely shorter
        // than the types, the mode is left empty, and no signature style writes such a direct
        // argument.
        a.strMode = modes.isEmpty() ? QStringLiteral("i") : modes.value(i);
        // With two types and OrderNum 1, index 0 is direct and index 1 is aggregated; with
        // OrderNum -1 none is aggregated.
        a.blnOrder = OrderNum >= 0 && i >= OrderNum;
        if (!a.blnOrder)
            a.strArgName = names.value(i);
        Arguments.append(a);
    }
    // A variadic hypothetical-set aggregate's last argument stands for the
    // direct and the aggregated ones alike: (VARIADIC "any" ORDER BY VARIADIC "any").
    if (OrderNum > 0 && OrderNum == types.size()) {
        TFuncArgument a = Arguments.last();
        a.blnOrder = true;
        a.strArgName.clear();
        Arguments.append(a);
    }
}

bool FuncArgumentStyleWrites(int Style, const QString &Mode)
{
    switch (Style) {
    case 0: return Mode == QLatin1String("i");
    case 1: return Mode == QLatin1String("o");
    case 2: return Mode == QLatin1String("b");
    case 3: return Mode == QLatin1String("v");
    case 4: return Mode == QLatin1String("t");
    case 5: // the signature: the server names a routine by its in, in-out and variadic types
        return Mode == QLatin1String("i") || Mode == QLatin1String("b") || Mode == QLatin1String("v");
    case 6:
        return Mode == QLatin1String("i") || Mode == QLatin1String("o") || Mode == QLatin1String("b")
               || Mode == QLatin1String("v") || Mode == QLatin1String("t");
    default: return false;
    }
}

// Expects strSchema and strTypeNaOri to be filled in already, and the aggregated arguments to come
// last, as FillFuncArguments leaves them. Schema is compared exactly, so it must be the raw
// catalog name, not a quoted one.
QString GetFuncArgumentText(const FncArgArray &Arguments, int Style, const QString &Schema)
{
    QString text;
    bool orderWritten = false;
    for (const TFuncArgument &a : Arguments) {
        const QString schemaPrefix = a.strSchema != QLatin1String("pg_catalog") && a.strSchema != Schema
                                         ? QuoteRawName(a.strSchema) + QLatin1Char('.')
                                         : QString();
        // Handled before the style test, so even a style that writes no mode still lists the
        // aggregated arguments. A direct and an aggregated int4 give int4 ORDER BY int4 in style
        // 5.
        if (a.blnOrder) {
            text += orderWritten ? QStringLiteral(",") : QStringLiteral(" ORDER BY ");
            text += schemaPrefix + QuoteRawName(a.strTypeNaOri);
            orderWritten = true;
            continue;
        }
        if (!FuncArgumentStyleWrites(Style, a.strMode))
            continue;
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += schemaPrefix + QuoteRawName(a.strTypeNaOri);
    }
    return text;
}

QString BuildDefinitionLookupQuery(int ServerVersion, bool IsAdvancedServer)
{
    // The members schema, name, oid and table are SQL expressions inserted as they stand, so their
    // aliases must match the FROM text that BuildObjectListQuery returns for the same code. Only
    // kind is placed between quotes.
    struct Branch
    {
        const char *kind;
        int code;
        const char *schema;
        const char *name;
        const char *oid;
        const char *table;
        // Where false, the kind's pieces are asked for as on a plain server, even on Advanced
        // Server.
        bool edbFlag;
    };
    const char *const triggerSchema =
        "CASE WHEN TblShe.schemaname IS NULL THEN VieShe.schemaname ELSE TblShe.schemaname END";
    const char *const triggerTable =
        "CASE WHEN TblShe.tablename IS NULL THEN VieShe.viewname ELSE TblShe.tablename END";
    // The position in this table becomes ObjNo, so a row inserted in the middle renumbers those
    // after it.
    const Branch branches[] = {
        {"TABLE", otTable, "TblNsp.nspname", "TblInf.relname", "0", "TblInf.relname", false},
        {"VIEW", otView, "TblNsp.nspname", "TblInf.relname", "0", "TblInf.relname", false},
        {"INDEX", otIndex, "N.nspname", "C.relname", "0", "''", false},
        {"FUNCTION", otFunction, "Nms.nspname", "Prc.proname", "Prc.oid", "''", true},
        {"TYPE", otType, "N.nspname", "T.typname", "0", "''", false},
        {"TRIGGER", otTrigger, triggerSchema, "TrgInf.tgname", "0", triggerTable, false},
        {"SEQUENCE", otSequence, "N.nspname", "C.relname", "0", "''", false},
        {"CONSTRAINT", otConstraint, "ConNsp.nspname", "ConInf.conname", "0", "TblInf.relname", false},
        {"RULE", otRule, "ns.nspname", "r.rulename", "0", "c.relname", false},
        {"MATERIALIZED VIEW", otMaterializedView, "TblNsp.nspname", "TblInf.relname", "0", "TblInf.relname", false},
        {"AGGREGATE", otAggregate, "Nms.nspname", "Prc.proname", "Prc.oid", "''", false},
        {"PROCEDURE", otProcedure, "Nms.nspname", "Prc.proname", "Prc.oid", "''", true},
        {"PACKAGE", otPackage, "Nms.nspname", "pac.pkgname", "pac.oid", "''", true},
        {"SYNONYM", otSynonym, "nms.nspname", "syn.synname", "0", "''", false},
    };
    QStringList selects;
    int number = 0;
    for (const Branch &b : branches) {
        // Counted before the skip, so a kind keeps its number on every server: AGGREGATE is 11
        // even where MATERIALIZED VIEW is left out.
        ++number;
        // One branch naming a catalog the server lacks would make the whole union fail.
        if (!KindOnServer(b.code, ServerVersion, IsAdvancedServer))
            continue;
        QString from;
        QString where;
        BuildObjectListQuery(b.code, from, where, ServerVersion, b.edbFlag && IsAdvancedServer);
        const QString schema = QString::fromLatin1(b.schema);
        // A trigger's schema is its table's or, on a view, its view's.
        const QString schemaCondition = b.code == otTrigger
                                            ? QStringLiteral("(TblShe.schemaname = :OWNER OR VieShe.schemaname = :OWNER)")
                                            : schema + QStringLiteral(" = :OWNER");
        where = where.trimmed();
        QStringList clauses = {QStringLiteral("SELECT %1 AS SchemaNm, '%2' AS ObjTyp, %3 AS ObjNo, %4 AS ObjNm, "
                                              "%5 AS OID, %6 AS TblNm")
                                   .arg(schema, QLatin1String(b.kind), QString::number(number),
                                        QLatin1String(b.name), QLatin1String(b.oid), QLatin1String(b.table)),
                               from.trimmed()};
        if (!where.isEmpty())
            clauses << where;
        // A base condition already begins with WHERE, so the name test continues it with AND, or
        // opens the clause itself when there is none. AND binds tighter than OR, which is why the
        // trigger's schema condition has its own parentheses and why a kind's base condition must
        // not hold a bare OR at its top level.
        clauses << (where.isEmpty() ? QStringLiteral("WHERE ") : QStringLiteral("AND ")) + QLatin1String(b.name)
                       + QStringLiteral(" = :OBJNM")
                << QStringLiteral("AND ") + schemaCondition;
        selects << clauses.join(QLatin1Char(' '));
    }
    return selects.join(QStringLiteral(" UNION ALL "));
}
