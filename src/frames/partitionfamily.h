// What the inheritance page knows without a widget: the catalog statements it
// sends, the shape of an inheritance family's tree, and the drop and create
// statements of its commands. Names read from the catalogs are data and reach
// statements only through QuoteRawName.
#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// What a node of the inheritance page's trees stands for; the commands read
// these values, never the node's text.
struct TkxPartitionNode
{
    int Kind = -1;     // otTable, otIndex, otFunction, otTrigger, otConstraint (categories carry their kind too)
    QString Schema;    // the object's schema (a trigger function: the function's own)
    QString Name;      // the object's name; empty for a category
    QString Table;     // the table an object belongs to
    quint32 Oid = 0;
    bool HasOid = false;
    bool Category = false;
};
Q_DECLARE_METATYPE(TkxPartitionNode)

// One row of pg_inherits.
struct TPartitionEdge
{
    quint32 Child = 0;
    quint32 Parent = 0;
    int SeqNo = 0;
};

// One node of the table tree, in display order (a parent before its
// children): Parent is the index of the parent node, -1 at the top level.
struct TPartitionTreeNode
{
    quint32 Oid = 0;
    int Parent = -1;
    int Level = 0;
};

// The deepest level that still gets nodes below a root (the top level is 0).
inline constexpr int PartitionMaxLevel = 64;
// How many trees the page shows at most, and how far a climb to a root goes.
inline constexpr int PartitionMaxTrees = 101;

// The trees of a family: from the start table climb to its root (always the
// first parent), add the root with its descendants depth first (children in
// OID order, none below PartitionMaxLevel), then continue from the first
// parent of any node that is not in the trees yet, until none is left. A table
// with two parents appears under each; a root already shown ends the walk.
QList<TPartitionTreeNode> BuildPartitionTree(quint32 start, const QList<TPartitionEdge> &edges);

// The per-table figures of a table node.
struct TPartitionTableInfo
{
    quint32 Oid = 0;
    QString Schema;
    QString Name;
    bool HasPrimaryKey = false;
    int ConstraintCount = 0;
    int IndexCount = 0;   // indexes that back no constraint of the table
    int TriggerCount = 0; // triggers that are not internal
    QString TableSpace;   // its own, else the connected database's default
};

// The node text of a table: schema "." name, each through QuoteRawName.
QString PartitionTableText(const QString &schema, const QString &name);
// The six columns of a table node after its text.
QStringList PartitionTableSubItems(const TPartitionTableInfo &info);

namespace partitionsql {
// :nspname, :relname: the OID of an ordinary or partitioned table.
QString TableOid();
// :MY_OID: every pg_inherits row of the family the table belongs to (all
// tables connected to it through parents and children), in one statement.
QString FamilyEdges();
// :OIDS (oid[]): the figures of each table.
QString TableDetails();
// :TABLE_OID: constraints (primary key first, then by name), indexes backing
// no constraint, triggers that are not internal with their functions.
QString Constraints();
QString Indexes();
QString Triggers();
// :OID: the identity argument types of a routine, as the server writes them.
QString FunctionIdentityArguments();
// The schemas offered for a new table.
QString SchemaList();
} // namespace partitionsql

// The statement that drops a node's object; empty for a kind without one.
// functionArguments: the identity argument types of a trigger function.
QString PartitionDropSQL(const TkxPartitionNode &node, bool cascade, const QString &functionArguments = QString());
// The statement that creates a table copying another and inheriting from it.
QString PartitionInheritSQL(const QString &newSchema, const QString &newName, const QString &schema,
                            const QString &table);
