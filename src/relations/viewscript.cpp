/*
 * Builds the creation scripts of views, materialized views and rules straight from the catalogs.
 * Both view functions go through scriptState, which reads the relation of the given kind, lays the
 * target names and the user's options over it and hands the result to viewdef::FullScript. Rules
 * take a shorter path of their own. A definition that cannot be read raises EScriptNotBuilt before
 * any line is produced.
 */
#include "relations/viewscript.h"

#include "browser/objectscript.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/scriptrules.h"
#include "core/tooloptions.h"
#include "relations/tabledefinition.h"
#include "relations/viewdefinition.h"

namespace {

TViewScriptState scriptState(IKxConnectionWindow &owner, const TkxScriptRequest &request, const QString &relKind)
{
    const std::optional<TViewRecord> view =
        viewdef::ReadView(owner.Session().Connection(), request.Schema, request.ObjectName, relKind);
    if (!view)
        throw EScriptNotBuilt(QStringLiteral("定義情報を読み込めませんでした。"));
    // A copy needs both new names. With only NewSchema given, the script keeps the original schema
    // and name.
    const bool copy = !request.NewSchema.isEmpty() && !request.NewObjectName.isEmpty();
    TViewScriptState s = viewdef::LoadedState(*view, viewdef::ReadColumns(owner.Session().Connection(), view->Oid));
    s.Prefix = ScriptSchemaPrefix(copy ? request.NewSchema : request.Schema, owner.DefaultSchema());
    s.Name = copy ? request.NewObjectName : request.ObjectName;
    s.UseLowerName = AppOption.UseLowerName;
    s.ColumnList = ScriptOption.ViewCol;
    s.OptionsEnabled = owner.Session().DBVer() >= 90400;
    // Only a materialized view has storage clauses. The default tablespace is queried just when
    // the view names none.
    if (s.Materialized && ScriptOption.Storage)
        s.StorageClauses = viewdef::StorageClauses(
            view->Options,
            view->Tablespace.isEmpty() ? tabledef::ReadDefaultTablespace(owner.Session().Connection()) : view->Tablespace,
            s.UseLowerName);
    return s;
}

} // namespace

QStringList ViewScript(IKxConnectionWindow &owner, const TkxScriptRequest &request)
{
    return viewdef::FullScript(scriptState(owner, request, QStringLiteral("v")));
}

QStringList MaterializedViewScript(IKxConnectionWindow &owner, const TkxScriptRequest &request)
{
    return viewdef::FullScript(scriptState(owner, request, QStringLiteral("m")));
}

QStringList RuleScript(IKxConnectionWindow &owner, const TkxScriptRequest &request)
{
    // The table is part of the lookup because PostgreSQL rule names are unique only within their
    // table.
    std::optional<TRuleSource> rule =
        viewdef::ReadRule(owner.Session().Connection(), request.Schema, request.TableName, request.ObjectName);
    if (!rule)
        throw EScriptNotBuilt(QStringLiteral("定義情報を読み込めませんでした。"));
    rule->Prefix = ScriptSchemaPrefix(request.Schema, owner.DefaultSchema());
    rule->UseLowerName = AppOption.UseLowerName;
    return viewdef::RuleCreateLines(*rule);
}
