// Aggregate statements without a widget: the stored aggregate read by oid
// (or again by schema, name and identity arguments), its CREATE AGGREGATE
// text with every option the catalogs hold, and its DROP statement.
#pragma once

#include "core/catalogquery.h"

#include <QString>
#include <QStringList>

#include <optional>

class TkxConnection;
class TkxSession;
struct TkxKeptObject;

// Support functions are "schema<TAB>name" texts, empty when not set.
struct TkxAggregateDefinition
{
    qint64 OID = -1;
    QString Schema;
    QString Name;
    QString IdentityArguments; // pg_get_function_identity_arguments
    QString Routine;           // the oid as regprocedure: what GRANT ON FUNCTION names
    FncArgArray Arguments;
    QString Kind = QStringLiteral("n"); // n normal, o ordered-set, h hypothetical-set
    QString SFunc, FinalFunc, CombineFunc, SerialFunc, DeserialFunc;
    QString MSFunc, MInvFunc, MFinalFunc;
    bool FinalExtra = false, MFinalExtra = false;
    QString FinalModify, MFinalModify; // r, s, w
    QString SortOp;
    QString SType, MSType;
    int SSpace = 0, MSSpace = 0;
    QString InitCond, MInitCond;
    bool HasInitCond = false, HasMInitCond = false;
    QString Parallel = QStringLiteral("u");
};

// By oid; when that oid is gone, again by schema, name and identity
// arguments (fallbackArguments, null: no second look). False when not found.
bool ReadAggregate(TkxSession &session, qint64 oid, const QString &schema, const QString &name,
                   const QString &fallbackArguments, TkxAggregateDefinition &def);
// The same through CatalogRead (a window runs it without a local wait);
// nullopt when not found.
std::optional<TkxAggregateDefinition> ReadAggregate(TkxConnection *connection, int serverVersion, qint64 oid,
                                                    const QString &schema, const QString &name,
                                                    const QString &fallbackArguments);

// "(" arguments ")" as CREATE AGGREGATE writes them: VARIADIC, names, and
// the aggregated arguments after ORDER BY.
QString AggregateArgumentList(const FncArgArray &arguments);
// CREATE AGGREGATE, one option a line, then ";". schemaPrefix: the quoted
// schema and "." or empty.
QStringList AggregateCreateStatement(const TkxAggregateDefinition &def, const QString &schemaPrefix);
// The argument types DROP, ALTER and COMMENT name the aggregate by: the
// style-5 text with VARIADIC before a variadic argument, so that a variadic
// hypothetical-set aggregate reads (VARIADIC "any" ORDER BY VARIADIC "any").
QString AggregateIdentity(const FncArgArray &arguments, const QString &schema);
// The argument types as GRANT and REVOKE name the aggregate: all of them in
// order, without ORDER BY ("numeric,text").
QString AggregateGrantArguments(const FncArgArray &arguments, const QString &schema);
// DROP AGGREGATE schema.name(identity) (no ";").
QString AggregateDropStatement(const QString &schema, const QString &name, const QString &identity, bool cascade);
// What a re-creation restores: owner, comment and privileges; identity is
// the style-5 argument text.
QStringList AggregateKeepStatements(const TkxAggregateDefinition &def, const QString &identity,
                                    const TkxKeptObject &keep);
// The three templates of a new aggregate.
QStringList AggregateTemplate(const QString &qualifiedName);
