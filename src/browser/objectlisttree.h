// The nodes of the connection window's object tree, worked out without the
// tree control: one database node, and below it the schemas with their object
// kinds (schema first) or the kinds with their schemas (kind first). Which
// kinds appear follows the options, the server version and the Advanced
// Server flag; which schemas, the display mode and the configured schemas.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct TkxOption;

struct TObjectTreeNode
{
    QString Text;
    int ImageIndex = -1;
    bool Expanded = false;
    QList<TObjectTreeNode> Children;
};

struct TObjectTreePlan
{
    TObjectTreeNode Root;
    // Child indexes from the root to the node to select (empty: the root
    // itself); no value when nothing is to be selected.
    bool HasSelection = false;
    QList<int> SelectedPath;
};

// The kinds the tree shows, as (kind text, object-type code) in tree order.
QList<QPair<QString, int>> ObjectTreeKinds(const TkxOption &Options, int ServerVersion, bool AdvancedServer);

struct TObjectTreeInput
{
    QString Database;            // the connection's Database parameter
    QStringList Schemas;         // the object-list form of the schema list
    QString LoginSchema;         // the login schema, dequoted
    int Disp = 0;                // 0 all schemas, 1 login schema, 2 configured
    QStringList Configured;      // Schema value of OBJECTTREE\<database>
    bool SchemaFirst = true;     // btnTree1 down
    int ServerVersion = 0;
    bool AdvancedServer = false;
};

TObjectTreePlan BuildObjectTreePlan(const TObjectTreeInput &Input, const TkxOption &Options);
