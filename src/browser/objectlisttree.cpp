/*
 * Plans the object tree as plain data: a database root, two levels of schema and kind nodes in
 * either order, and the node to select. BuildObjectTreePlan sorts the schemas, asks
 * ObjectTreeKinds which kinds apply, and combines the two through isDisplayed and schemaHoldsKind.
 * Both orders use the same tests, so switching the order regroups the pairs without changing which
 * ones are allowed, apart from an extra PUBLIC node under synonyms.
 */
#include "objectlisttree.h"

#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "controls/kximagelist.h"

#include <algorithm>
#include <tuple>

namespace objectlisttree {

constexpr int kDatabaseImage = kximg::Database;
constexpr int kSchemaImage = kximg::Schema;
constexpr int kLoginSchemaImage = kximg::LoginSchema;

// The kinds a schema can hold: temporary schemas only tables, the toast
// schemas tables and indexes.
bool schemaHoldsKind(const QString &schema, const QString &kind)
{
    // Matches the collective name only; a numbered schema such as pg_temp_3 would pass as an
    // ordinary one.
    if (schema == QLatin1String("pg_temp"))
        return IsObjectKind(kind, otTable);
    if (schema == QLatin1String("pg_toast") || schema == QLatin1String("pg_toast_temp"))
        return IsObjectKind(kind, otTable) || IsObjectKind(kind, otIndex);
    return true;
}

// Disp 1 compares with the login schema exactly, while Disp 2 ignores case. An empty configured
// list hides nothing.
bool isDisplayed(const QString &schema, const TObjectTreeInput &in)
{
    if (in.Disp == 1 && schema != in.LoginSchema)
        return false;
    if (in.Disp == 2 && !in.Configured.isEmpty() && !in.Configured.contains(schema, Qt::CaseInsensitive))
        return false;
    return true;
}

TObjectTreeNode schemaNode(const QString &schema, const TObjectTreeInput &in)
{
    TObjectTreeNode n;
    n.Text = schema;
    n.ImageIndex = schema == in.LoginSchema ? kLoginSchemaImage : kSchemaImage;
    return n;
}

} // namespace objectlisttree

// A kind appears when its option is on and the server supports it. The order of the table is the
// order in the tree, and its version limits must agree with those of the all-kinds union.
QList<QPair<QString, int>> ObjectTreeKinds(const TkxOption &Options, int ServerVersion, bool AdvancedServer)
{
    const QList<std::tuple<int, bool, bool>> all{
        // kind, option, hidden on this server
        {otTable, Options.ShowTable, false},
        {otIndex, Options.ShowIndex, false},
        {otView, Options.ShowView, false},
        {otProcedure, Options.ShowProc, !AdvancedServer && ServerVersion < 110000},
        {otFunction, Options.ShowFunc, false},
        {otPackage, Options.ShowPack, !AdvancedServer},
        {otType, Options.ShowType, false},
        {otTrigger, Options.ShowTrigger, false},
        {otSequence, Options.ShowSeq, false},
        {otSynonym, Options.ShowSynonym, !AdvancedServer},
        {otMaterializedView, Options.ShowMView, ServerVersion < 90300},
        {otConstraint, Options.ShowConst, false},
        {otRule, Options.ShowRule, false},
        {otAggregate, Options.ShowAgrg, ServerVersion < 90400},
    };
    QList<QPair<QString, int>> kinds;
    for (const auto &[code, shown, hidden] : all)
        if (shown && !hidden)
            kinds << qMakePair(GetObjectTypeName(code), code);
    return kinds;
}

TObjectTreePlan BuildObjectTreePlan(const TObjectTreeInput &Input, const TkxOption &Options)
{
    using namespace objectlisttree;
    QStringList schemas = Input.Schemas;
    // Names that differ only in case compare as equal, and the stable sort keeps them in their
    // input order.
    std::stable_sort(schemas.begin(), schemas.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // Runs after the sort, which would otherwise undo the move. The remaining schemas stay in
    // alphabetical order.
    if (Options.UserFirst) {
        qsizetype at = -1;
        for (qsizetype i = 0; i < schemas.size() && at < 0; ++i)
            if (schemas.at(i).compare(Input.LoginSchema, Qt::CaseInsensitive) == 0)
                at = i;
        if (at >= 0)
            schemas.move(at, 0);
    }
    const QList<QPair<QString, int>> kinds = ObjectTreeKinds(Options, Input.ServerVersion, Input.AdvancedServer);

    TObjectTreePlan plan;
    plan.Root.Text = Input.Database;
    plan.Root.ImageIndex = kDatabaseImage;

    if (Input.SchemaFirst) {
        for (const QString &schema : schemas) {
            if (!isDisplayed(schema, Input))
                continue;
            TObjectTreeNode node = schemaNode(schema, Input);
            // The object-type code also serves as the node's image index.
            for (const auto &k : kinds)
                if (schemaHoldsKind(schema, k.first))
                    node.Children << TObjectTreeNode{k.first, k.second, false, {}};
            // Reached only for a displayed schema, so a hidden login schema leaves no selection
            // here.
            if (schema == Input.LoginSchema && !plan.HasSelection) {
                node.Expanded = true;
                plan.HasSelection = true;
                // The node is not appended yet, so the current child count is the index it will
                // get: with two schemas before it, the path is {2}.
                plan.SelectedPath = {int(plan.Root.Children.size())};
            }
            plan.Root.Children << node;
        }
    } else {
        for (const auto &k : kinds) {
            TObjectTreeNode kindNode{k.first, k.second, false, {}};
            for (const QString &schema : schemas)
                if (isDisplayed(schema, Input) && schemaHoldsKind(schema, k.first))
                    kindNode.Children << schemaNode(schema, Input);
            // PUBLIC is added straight from the configured list, without passing isDisplayed, so
            // it appears whatever Disp is.
            if (k.second == otSynonym && Input.Configured.contains(QStringLiteral("PUBLIC"), Qt::CaseInsensitive))
                kindNode.Children << TObjectTreeNode{QStringLiteral("PUBLIC"), kSchemaImage, false, {}};
            // A kind node is added even when no schema qualified beneath it.
            plan.Root.Children << kindNode;
        }
        plan.HasSelection = true; // the database node
    }
    return plan;
}
