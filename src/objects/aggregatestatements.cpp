/*
 * Reads one aggregate from the catalogs into a TkxAggregateDefinition and writes the SQL texts
 * that create, drop, grant on and restore it. ReadAggregate runs the query of readSQL and takes
 * its columns strictly by position, then adds the argument list in a second read. The statement
 * functions work on that definition or on its arguments and run nothing themselves; the caller
 * sends the text. The templates for a new aggregate need no definition, just a name.
 */
#include "objects/aggregatestatements.h"

#include "core/catalogread.h"
#include "core/kxsession.h"
#include "core/quoting.h"
#include "objects/keptobject.h"
#include "objects/supportname.h"
#include "core/routinearguments.h"
#include "platform/db/kxquery.h"

namespace aggregatestatements {

// Works inside readSQL only, where A is the alias of pg_aggregate.
QString procName(const QString &column)
{
    return SupportFunctionSQL(QStringLiteral("A.") + column);
}

// `condition` becomes the WHERE clause and may hold bind names, whose values the caller passes
// with the query. ReadAggregate takes the columns by position, so a column added or moved here has
// to be added or moved there too.
QString readSQL(const QString &condition)
{
    // format_type gives "-" for type 0, so the CASE turns a missing moving state type into NULL
    // and no MSTYPE is written for it. All nine texts go in with one call, so a percent sign
    // inside one of them is not taken for a placeholder.
    return QStringLiteral(
               "SELECT P.oid, N.nspname, P.proname, pg_get_function_identity_arguments(P.oid), P.oid::regprocedure::text,\n"
               "       A.aggkind, %1, %2, %3, %4, %5, %6, %7, %8,\n"
               "       A.aggfinalextra, A.aggmfinalextra, A.aggfinalmodify, A.aggmfinalmodify,\n"
               "       (SELECT O.oprname FROM pg_operator O WHERE O.oid = A.aggsortop),\n"
               "       format_type(A.aggtranstype, NULL), A.aggtransspace,\n"
               "       CASE WHEN A.aggmtranstype <> 0 THEN format_type(A.aggmtranstype, NULL) END, A.aggmtransspace,\n"
               "       A.agginitval, A.aggminitval, P.proparallel\n"
               "FROM   pg_proc P JOIN pg_namespace N ON N.oid = P.pronamespace\n"
               "JOIN   pg_aggregate A ON A.aggfnoid = P.oid\n"
               "WHERE  %9")
        .arg(procName(QStringLiteral("aggtransfn")), procName(QStringLiteral("aggfinalfn")),
             procName(QStringLiteral("aggcombinefn")), procName(QStringLiteral("aggserialfn")),
             procName(QStringLiteral("aggdeserialfn")), procName(QStringLiteral("aggmtransfn")),
             procName(QStringLiteral("aggminvtransfn")), procName(QStringLiteral("aggmfinalfn")), condition);
}

// "r" and any unknown or empty letter give READ_ONLY.
QString modify(const QString &letter)
{
    if (letter == QLatin1String("s"))
        return QStringLiteral("SHAREABLE");
    if (letter == QLatin1String("w"))
        return QStringLiteral("READ_WRITE");
    return QStringLiteral("READ_ONLY");
}

// The name is padded to 13 characters, which puts the equal sign in the same column as in the
// SFUNC line. A longer name such as FINALFUNC_MODIFY is not cut and just moves the sign to the
// right. Both texts go in with one call, so "%1" inside a value stays as it is.
QString option(const char *name, const QString &value)
{
    return QStringLiteral(", %1 = %2").arg(QString::fromLatin1(name).leftJustified(13), value);
}

} // namespace aggregatestatements


// `def` is assigned only when the aggregate was found; otherwise the caller's value stays
// untouched.
bool ReadAggregate(TkxSession &session, qint64 oid, const QString &schema, const QString &name,
                   const QString &fallbackArguments, TkxAggregateDefinition &def)
{
    std::optional<TkxAggregateDefinition> read =
        ReadAggregate(session.Connection(), session.DBVer(), oid, schema, name, fallbackArguments);
    if (!read)
        return false;
    def = *read;
    return true;
}

// Looks by oid first, then by name when the caller gave argument text. The second look finds an
// aggregate that was dropped and created again, which has a new oid but the same identity
// arguments.
std::optional<TkxAggregateDefinition> ReadAggregate(TkxConnection *connection, int serverVersion, qint64 oid,
                                                    const QString &schema, const QString &name,
                                                    const QString &fallbackArguments)
{
    std::optional<TkxAggregateDefinition> read;
    // Fills a fresh definition from the current row. It runs once at most, since the second look
    // is made only when the first found nothing.
    const auto take = [&read](const CatalogRead &query) {
        TkxAggregateDefinition &def = read.emplace();
        // `c` is the next column to take. Text and Bool reads both move it on, so these lines have
        // to stay in the order of the select list in readSQL.
        int c = 0;
        const auto next = [&] { return query.Text(c++); };
        def.OID = next().toLongLong();
        def.Schema = next();
        def.Name = next();
        def.IdentityArguments = next();
        def.Routine = next();
        def.Kind = next();
        def.SFunc = next();
        def.FinalFunc = next();
        def.CombineFunc = next();
        def.SerialFunc = next();
        def.DeserialFunc = next();
        def.MSFunc = next();
        def.MInvFunc = next();
        def.MFinalFunc = next();
        def.FinalExtra = query.Bool(c++);
        def.MFinalExtra = query.Bool(c++);
        def.FinalModify = next();
        def.MFinalModify = next();
        def.SortOp = next();
        def.SType = next();
        def.SSpace = next().toInt();
        def.MSType = next();
        def.MSSpace = next().toInt();
        // NULL has to be tested before next() moves on. It tells "no initial value" from an empty
        // one: an empty string still gives INITCOND = ''.
        def.HasInitCond = !query.IsNull(c);
        def.InitCond = next();
        def.HasMInitCond = !query.IsNull(c);
        def.MInitCond = next();
        def.Parallel = next();
    };
    {
        CatalogRead query(connection, aggregatestatements::readSQL(QStringLiteral("P.oid = CAST(:OID AS oid)")),
                          {QStringLiteral("OID")}, {QString::number(oid)});
        if (!query.Eof())
            take(query);
    }
    // Null and empty differ here: null means no second look, while an empty text searches for an
    // aggregate without arguments.
    if (!read && !fallbackArguments.isNull()) {
        CatalogRead query(connection,
                          aggregatestatements::readSQL(QStringLiteral("N.nspname = :SCHEMA AND P.proname = :NAME\n"
                                                                      "AND    pg_get_function_identity_arguments(P.oid) = :ARGS")),
                          {QStringLiteral("SCHEMA"), QStringLiteral("NAME"), QStringLiteral("ARGS")},
                          {schema, name, fallbackArguments});
        if (!query.Eof())
            take(query);
    }
    // Uses the oid that was read, not the parameter, because the second look may have found
    // another one.
    if (read)
        read->Arguments = ReadRoutineArguments(connection, serverVersion, read->OID);
    return read;
}

// Direct arguments come first, then the aggregated ones after a single ORDER BY: a direct numeric
// and two aggregated text arguments give "(numeric ORDER BY text, text)". An empty list gives
// "(*)". The input has to hold the direct arguments before the aggregated ones, as nothing is
// sorted here.
QString AggregateArgumentList(const FncArgArray &arguments)
{
    QString text = QStringLiteral("(");
    bool first = true;
    bool orderWritten = false;
    for (const TFuncArgument &a : arguments) {
        // The name of an aggregated argument is left out; just its mode and type are written.
        if (a.blnOrder) {
            text += orderWritten ? QStringLiteral(", ") : QStringLiteral(" ORDER BY ");
            orderWritten = true;
            if (a.strMode == QLatin1String("v"))
                text += QStringLiteral("VARIADIC ");
            text += a.strTypeNaCon;
            continue;
        }
        if (!first)
            text += QStringLiteral(", ");
        first = false;
        if (a.strMode == QLatin1String("v"))
            text += QStringLiteral("VARIADIC ");
        if (!a.strArgName.isEmpty())
            text += QuoteRawName(a.strArgName) + QLatin1Char(' ');
        text += a.strTypeNaCon;
    }
    if (arguments.isEmpty())
        text += QLatin1Char('*');
    return text + QLatin1Char(')');
}

// SFUNC stands first without a comma and each later option brings its own leading comma, so any of
// them can be left out without breaking the list. Options at the server's default, such as a state
// size of 0, are not written.
QStringList AggregateCreateStatement(const TkxAggregateDefinition &def, const QString &schemaPrefix)
{
    QStringList lines{QStringLiteral("CREATE AGGREGATE ") + schemaPrefix + QuoteRawName(def.Name)
                          + AggregateArgumentList(def.Arguments),
                      QStringLiteral("(")};
    lines << QStringLiteral("  SFUNC         = ") + SupportName(def.SFunc);
    lines << aggregatestatements::option("STYPE", def.SType);
    if (def.SSpace != 0)
        lines << aggregatestatements::option("SSPACE", QString::number(def.SSpace));
    // EXTRA and MODIFY describe the final function and are written only together with it.
    if (!def.FinalFunc.isEmpty()) {
        lines << aggregatestatements::option("FINALFUNC", SupportName(def.FinalFunc));
        if (def.FinalExtra)
            lines << QStringLiteral(", FINALFUNC_EXTRA");
        lines << aggregatestatements::option("FINALFUNC_MODIFY", aggregatestatements::modify(def.FinalModify));
    }
    if (!def.CombineFunc.isEmpty())
        lines << aggregatestatements::option("COMBINEFUNC", SupportName(def.CombineFunc));
    if (!def.SerialFunc.isEmpty())
        lines << aggregatestatements::option("SERIALFUNC", SupportName(def.SerialFunc));
    if (!def.DeserialFunc.isEmpty())
        lines << aggregatestatements::option("DESERIALFUNC", SupportName(def.DeserialFunc));
    // Tests the flag and not the text, so that an empty initial value is kept.
    if (def.HasInitCond)
        lines << aggregatestatements::option("INITCOND", QuoteLiteral(def.InitCond));
    // Moving-aggregate options and SORTOP belong to normal aggregates; the syntax with ORDER BY
    // has no place for them.
    if (def.Kind == QLatin1String("n")) {
        if (!def.MSFunc.isEmpty())
            lines << aggregatestatements::option("MSFUNC", SupportName(def.MSFunc));
        if (!def.MInvFunc.isEmpty())
            lines << aggregatestatements::option("MINVFUNC", SupportName(def.MInvFunc));
        if (!def.MSType.isEmpty())
            lines << aggregatestatements::option("MSTYPE", def.MSType);
        if (def.MSSpace != 0)
            lines << aggregatestatements::option("MSSPACE", QString::number(def.MSSpace));
        if (!def.MFinalFunc.isEmpty()) {
            lines << aggregatestatements::option("MFINALFUNC", SupportName(def.MFinalFunc));
            if (def.MFinalExtra)
                lines << QStringLiteral(", MFINALFUNC_EXTRA");
            lines << aggregatestatements::option("MFINALFUNC_MODIFY", aggregatestatements::modify(def.MFinalModify));
        }
        if (def.HasMInitCond)
            lines << aggregatestatements::option("MINITCOND", QuoteLiteral(def.MInitCond));
        if (!def.SortOp.isEmpty())
            lines << aggregatestatements::option("SORTOP", QuoteLiteral(def.SortOp));
    }
    // "u" writes nothing, because PARALLEL UNSAFE is what the server assumes.
    if (def.Parallel == QLatin1String("s"))
        lines << aggregatestatements::option("PARALLEL", QStringLiteral("SAFE"));
    else if (def.Parallel == QLatin1String("r"))
        lines << aggregatestatements::option("PARALLEL", QStringLiteral("RESTRICTED"));
    if (def.Kind == QLatin1String("h"))
        lines << QStringLiteral(", HYPOTHETICAL");
    // The semicolon gets a line of its own, so further statements can follow the text directly.
    lines << QStringLiteral(")") << QStringLiteral(";");
    return lines;
}

// Each argument is formatted alone so that VARIADIC can go right before its type. For an
// aggregated one the helper's text is taken to begin with " ORDER BY "; those 10 characters are
// cut and written back once for the whole list. Direct numeric with two aggregated text arguments
// gives "numeric ORDER BY text,text".
QString AggregateIdentity(const FncArgArray &arguments, const QString &schema)
{
    QString text;
    for (const TFuncArgument &a : arguments) {
        FncArgArray one{a};
        QString type = GetFuncArgumentText(one, 5, schema);
        if (a.blnOrder)
            type = type.mid(QStringLiteral(" ORDER BY ").size());
        if (a.strMode == QLatin1String("v"))
            type = QStringLiteral("VARIADIC ") + type;
        if (a.blnOrder)
            text += text.contains(QLatin1String(" ORDER BY ")) ? QStringLiteral(",") : QStringLiteral(" ORDER BY ");
        else if (!text.isEmpty())
            text += QLatin1Char(',');
        text += type;
    }
    return text;
}

// The order mark and the mode are taken off a copy of each argument, so that the helper writes the
// bare type. The arguments VARIADIC "any" ORDER BY VARIADIC "any" come out as one "any".
QString AggregateGrantArguments(const FncArgArray &arguments, const QString &schema)
{
    QStringList types;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const TFuncArgument &a = arguments.at(i);
        // A hypothetical-set aggregate's VARIADIC direct and aggregated
        // arguments are one argument of the routine.
        if (a.blnOrder && i > 0 && !arguments.at(i - 1).blnOrder && a.strMode == QLatin1String("v")
            && arguments.at(i - 1).strMode == QLatin1String("v"))
            continue;
        TFuncArgument plain = a;
        plain.blnOrder = false;
        plain.strMode = QStringLiteral("i");
        types << GetFuncArgumentText(FncArgArray{plain}, 5, schema);
    }
    return types.join(QLatin1Char(','));
}

// An empty identity becomes "*", the form for an aggregate without arguments. `identity` goes in
// as it is, so it has to be finished SQL text, as AggregateIdentity makes it; schema and name are
// quoted here.
QString AggregateDropStatement(const QString &schema, const QString &name, const QString &identity, bool cascade)
{
    return QStringLiteral("DROP AGGREGATE ") + QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(name)
           + QLatin1Char('(') + (identity.isEmpty() ? QStringLiteral("*") : identity) + QLatin1Char(')')
           + (cascade ? QStringLiteral(" CASCADE") : QString());
}

// Returns three alternatives in one text: without ORDER BY, with ORDER BY, and the old syntax.
// They hold placeholder words and are meant to be cut down to one and filled in before they are
// run.
QStringList AggregateTemplate(const QString &qualifiedName)
{
    const QString create = QStringLiteral("CREATE AGGREGATE ") + qualifiedName;
    const QStringList head{QStringLiteral("   SFUNC             = sfunc"),
                           QStringLiteral(",  STYPE             = state_data_type"),
                           QStringLiteral("   -- 以下、必要な項目のみ設定し、不要な項目は削除して下さい。")};
    const QStringList common{QStringLiteral(",  SSPACE            = state_data_size"),
                             QStringLiteral(",  FINALFUNC         = ffunc"), QStringLiteral(",  FINALFUNC_EXTRA"),
                             QStringLiteral(",  INITCOND          = initial_condition")};
    // Kept apart from `common` because the ORDER BY form leaves these options out.
    const QStringList moving{QStringLiteral(",  MSFUNC            = msfunc"),
                             QStringLiteral(",  MINVFUNC          = minvfunc"),
                             QStringLiteral(",  MSTYPE            = mstate_data_type"),
                             QStringLiteral(",  MSSPACE           = mstate_data_size"),
                             QStringLiteral(",  MFINALFUNC        = mffunc"), QStringLiteral(",  MFINALFUNC_EXTRA"),
                             QStringLiteral(",  MINITCOND         = minitial_condition"),
                             QStringLiteral(",  SORTOP            = sort_operator")};
    const QString arguments = QStringLiteral("() /* (引数, 引数...) */");
    QStringList lines;
    lines << QStringLiteral("-- ORDER BYなしの場合") << create + arguments << QStringLiteral("(") << head << common
          << moving << QStringLiteral(")") << QString();
    lines << QStringLiteral("-- ORDER BYありの場合") << create + arguments << QStringLiteral("(") << head << common
          << QStringLiteral(",  HYPOTHETICAL") << QStringLiteral(")") << QString();
    // The old form has no argument list and starts with BASETYPE. SFUNC therefore needs a leading
    // comma here, so it is written out and only the rest of `head` is reused.
    lines << QStringLiteral("-- 旧構文の場合") << create << QStringLiteral("(")
          << QStringLiteral("   BASETYPE          = base_type") << QStringLiteral(",  SFUNC             = sfunc")
          << head.at(1) << head.at(2) << common << moving << QStringLiteral(")");
    return lines;
}

// The aggregate goes by two names: its own form with the identity, and the routine text for GRANT
// ON FUNCTION. Both are built from names and types, not the oid, so they still fit after the
// aggregate was dropped and created again.
QStringList AggregateKeepStatements(const TkxAggregateDefinition &def, const QString &identity,
                                    const TkxKeptObject &keep)
{
    return KeptObjectStatements(QStringLiteral("AGGREGATE ") + QuoteRawName(def.Schema) + QLatin1Char('.')
                                    + QuoteRawName(def.Name) + QLatin1Char('(')
                                    + (identity.isEmpty() ? QStringLiteral("*") : identity) + QLatin1Char(')'),
                                QStringLiteral("FUNCTION ") + def.Routine, keep);
}
