// What the table window reads of one table from the catalogs, without a
// widget: the table row, its columns as the column grid shows them, the
// constraint / index / trigger tree and the row-security policies. Every read
// binds its values (the schema and name once, the table's OID afterwards), so
// no catalog text ever becomes part of a statement.
#pragma once

#include "frames/storageread.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

class TkxConnection;

// The table row.
struct TTableRecord
{
    quint32 Oid = 0;
    QString Comment;         // the table's own description (objsubid 0)
    QString Tablespace;      // empty: the database's default
    QString Persistence;     // relpersistence: "p", "u", "t"
    bool IsShared = false;
    quint32 ToastRelid = 0;
    QString RelKind;         // "r", "t", "f", "p"
    // Kept for the statement builders.
    QString PartitionKey;    // a partitioned table's key ("RANGE (a)")
    bool IsPartition = false;
    QString ParentSchema;    // a partition's parent
    QString ParentName;
    QString PartitionBound;  // a partition's bound ("FOR VALUES ...")
    // Storage options as "key=value", the TOAST table's with "toast." before.
    QStringList Options;
};

// The sequence behind an identity column, as pg_sequence holds it.
struct TIdentitySequence
{
    bool Known = false;
    QString Schema;
    QString Name;
    QString Type;        // format_type of seqtypid: smallint, integer, bigint
    qint64 Start = 1;
    qint64 Increment = 1;
    qint64 Min = 1;
    qint64 Max = 0;
    qint64 Cache = 1;
    bool Cycle = false;
};

// One column, as the column grid shows it, and what the grid does not show.
struct TTableColumn
{
    QString Name;
    QString TypeText;        // grid column 2
    QString LengthText;      // grid column 3
    bool NotNull = false;    // grid column 4
    QString DefaultText;     // grid column 5
    QString Comment;         // grid column 6
    bool Primary = false;    // grid column 0
    int AttNum = 0;          // the column's number in the catalog (gaps after drops)
    QString TypeOwner;
    // Kept for the statement builders.
    QString Identity;        // "a" ALWAYS, "d" BY DEFAULT, empty: none
    QString Generated;       // the expression of a stored generated column
    QString CollationSchema; // a collation other than the type's (raw names)
    QString CollationName;
    TIdentitySequence Sequence; // an identity column's sequence
};

// One item of the constraint tree (level 1). Kind is the object-type code:
// 66 constraint, 46 index, 57 trigger.
struct TConstraintItem
{
    int Kind = 0;
    QString Name;
    QString Type;       // sub-item 0
    QString Parameter;  // sub-item 1
    QString Schema;     // sub-item 2 (foreign key, exclusion, index, trigger)
    quint32 Oid = 0;    // the constraint's, index's or trigger's OID
    bool NoInherit = false; // a check that the table's children do not inherit
};
Q_DECLARE_METATYPE(TConstraintItem)

struct TConstraintTree
{
    QList<TConstraintItem> Constraints; // the primary key first, then by name
    QList<TConstraintItem> Indexes;
    QList<TConstraintItem> Triggers;
    QStringList Primary;                // the key's column names in key order
    bool HasPrimaryKey = false;
};

struct TPolicyItem
{
    QString Name;
    QString Command;     // polcmd: "r", "a", "w", "d", "*"
    QStringList Roles;   // names of the roles, sorted; PUBLIC has none
    QString RoleOids;    // polroles as array text ("{10,16384}"), bound back as oid[]
    QString Using;
    QString WithCheck;
};
Q_DECLARE_METATYPE(TPolicyItem)

struct TPolicyList
{
    bool RowSecurity = false;
    QList<TPolicyItem> Policies;
};

namespace tabledef {

// The catalog statements: the tables named by the rows of BulkKeyRows()
// (schema, name), the rest by the tables' OIDs (:TBLOIDS, an oid[] value)
// with the table's OID in their last column.
QString TableSQL(int serverVersion);
QString ColumnSQL(int serverVersion);
QString PrimaryKeySQL();
QString DefaultTablespaceSQL();
QString ConstraintSQL();
QString IndexSQL();
QString TriggerSQL();
QString PolicySQL();
QString PolicyRoleSQL();

// The table row; none when no table (or TOAST or foreign table) of that name
// exists in the schema.
std::optional<TTableRecord> ReadTable(TkxConnection *connection, int serverVersion, const QString &schema,
                                      const QString &name);
// The rows of many tables by (schema, name) in one statement, in order.
QList<std::optional<TTableRecord>> ReadTables(TkxConnection *connection, int serverVersion,
                                              const QList<QPair<QString, QString>> &names);
// The columns in column order, primary-key marks set, identity columns with
// their sequences.
QList<TTableColumn> ReadColumns(TkxConnection *connection, int serverVersion, quint32 tableOid);
// The columns of many tables, by table OID, in three statements at most.
QHash<quint32, QList<TTableColumn>> ReadColumnsOf(TkxConnection *connection, int serverVersion,
                                                  const QList<quint32> &tableOids);
// The default tablespace of the connected database; empty when it has none.
QString ReadDefaultTablespace(TkxConnection *connection);
// The tree's items; schema is the table's schema (sub-item 2 of foreign keys
// and exclusion constraints).
TConstraintTree ReadConstraintTree(TkxConnection *connection, quint32 tableOid, const QString &schema);
// The trees of many tables (OID, schema), by table OID, in five statements at
// most.
QHash<quint32, TConstraintTree> ReadConstraintTrees(TkxConnection *connection,
                                                    const QList<QPair<quint32, QString>> &tables);
TPolicyList ReadPolicies(TkxConnection *connection, quint32 tableOid);

// What the table window reads of a stored table when it shows it: the row,
// the database's default tablespace when the table names none, the columns,
// the tree and (when asked) the policies. All through CatalogRead, so it can
// run with RunCatalogLoad.
struct TTableDefinition
{
    std::optional<TTableRecord> Table;
    QString Tablespace; // the table's, else the default one
    QList<TTableColumn> Columns;
    TConstraintTree Tree;
    std::optional<TPolicyList> Policies;
    TStorageDefinition Storage; // the storage page's part
};
TTableDefinition ReadTableDefinition(TkxConnection *connection, int serverVersion, const QString &schema,
                                     const QString &name, bool withPolicies);

// The type cell of a column: the time types with their precision, interval
// with its fields, every other type as the server names it.
QString ColumnTypeText(const QString &typeName, int typMod);
// The length cell from the type text of the cell and the full type text
// (format_type with the modifier).
QString ColumnLengthText(const QString &typeText, const QString &fullType);
// The default cell: an identity column's or generated column's clause, else
// the trimmed default expression ("NULL" gives an empty cell).
QString ColumnDefaultText(const QString &defaultExpr, const QString &identity, const QString &generated);
// The options of an identity clause that differ from what the server would
// choose ("START WITH 100 INCREMENT BY 5 CYCLE"), with the sequence's name
// first when withName is set and the name is not the one the server would
// give it for table and column. Empty when there is nothing to write.
QString IdentityOptionsText(const TIdentitySequence &sequence, const QString &tableSchema, const QString &table,
                            const QString &column, bool withName, bool useLowerName);

// The texts of the tree items' parameters from pg_get_constraintdef.
QString PrimaryKeyParameter(const QString &definition);
QString UniqueParameter(const QString &definition);
QString ForeignKeyParameter(const QString &definition);
QString ExclusionParameter(const QString &definition);

// The marks of the policy list's command columns (SELECT, INSERT, UPDATE,
// DELETE) for a polcmd letter.
QStringList PolicyCommandMarks(const QString &command);

} // namespace tabledef
