// The statements of the constraint window, without a widget: the catalog
// reads (names and OIDs bound as parameters) and the ALTER TABLE ... ADD
// CONSTRAINT / DROP CONSTRAINT text built from a plain record that the window
// fills from its controls. What the window does not show of a stored
// constraint (INCLUDE columns, index parameters, an exclusion predicate,
// MATCH FULL, the columns of ON DELETE SET NULL, DEFERRABLE, INITIALLY
// DEFERRED, NOT VALID, NO INHERIT) is read once and written back into every
// ADD, so a re-creation never loses it.
#pragma once

#include "core/scriptrules.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The type box's items, in order.
enum TkxConstraintType { ctPrimary = 0, ctUnique = 1, ctForeign = 2, ctCheck = 3, ctExclude = 4 };

// The referential actions of the two radio groups, in order.
enum TkxReferentialAction { raNoAction = 0, raRestrict = 1, raCascade = 2, raSetNull = 3, raSetDefault = 4 };

// The action index of a confupdtype/confdeltype letter; -1 for another letter.
int ReferentialActionIndex(const QString &letter);

// What a stored constraint carries beyond the window's controls.
struct TkxConstraintKept
{
    QStringList Include;        // INCLUDE columns of the key's index (raw names)
    QString IndexParameters;    // "fillfactor='70'" (already SQL), the index's WITH list
    QString Predicate;          // an exclusion constraint's WHERE expression
    bool NullsNotDistinct = false; // a unique key's NULLS NOT DISTINCT
    bool MatchFull = false;
    QStringList DeleteSetColumns; // ON DELETE SET NULL / SET DEFAULT (raw names)
    int DeleteAction = -1;        // the stored delete action the columns belong to
    bool Deferrable = false;
    bool InitiallyDeferred = false;
    bool NotValid = false;
    bool NoInherit = false;
};

// One row of the exclusion grid.
struct TkxExcludeElement
{
    QString Column;     // a column name, or an expression as the server prints it
    QString Order;      // "ASC", "DESC" or empty
    QString Nulls;      // "FIRST", "LAST" or empty
    QString OpClass;    // operator class name (raw)
    QString Operator;   // operator, written as given
};

// Everything ADD CONSTRAINT is built from.
struct TkxConstraintStatement
{
    int Type = ctPrimary;
    QString SchemaPrefix;       // "schema." as the window's prefix rule gives it, or empty
    QString Table;              // raw
    QString Name;               // raw
    QString CheckText;          // the check box's text, as typed
    QStringList KeyColumns;     // primary key / unique (raw names)
    QString RefSchema;          // foreign key (raw)
    QString RefTable;           // raw
    QList<QPair<QString, QString>> ForeignPairs; // (referenced column, table column), raw
    int UpdateAction = raNoAction;
    int DeleteAction = raNoAction;
    QString AccessMethod;       // exclusion: as the box shows it (upper case)
    QList<TkxExcludeElement> Elements;
    QStringList TableColumns;   // the table's columns: an element naming one is quoted as a name
    // The index storage part: written only when StoragePart is set and the
    // storage frame gave lines ("USING INDEX" alone would not parse).
    bool StoragePart = false;
    QStringList StorageLines;
    TkxConstraintKept Kept;
};

// True when the text (blanks and control characters around it ignored)
// begins with "(" and that parenthesis closes at its very end; literals,
// quoted names and comments are skipped while matching.
bool IsEnclosedCheckText(const QString &text);
// "CHECK " + the text, enclosed in parentheses unless it already is; line
// breaks become blanks.
QString CheckConstraintBody(const QString &text);
// One exclusion element as written after "EXCLUDE USING method (".
QString ExcludeElementText(const TkxExcludeElement &element, const QString &accessMethod,
                           const QStringList &tableColumns);

// ALTER TABLE ... ADD CONSTRAINT, ended by a line ";".
QStringList ConstraintAddStatement(const TkxConstraintStatement &statement);
// ALTER TABLE schema.table DROP CONSTRAINT name, ended by a line ";".
QStringList ConstraintDropStatement(const QString &schema, const QString &table, const QString &name);
// The same statement in one text, without ";" (the delete command).
QString ConstraintDeleteStatement(const QString &schema, const QString &table, const QString &name);

// ---- Stored constraints, read without a window ------------------------------

class TkxConnection;
class TkxSession;

// What the catalogs hold of one constraint.
struct TkxStoredConstraint
{
    QString Table;
    QString ConstraintOid;
    QString Type;              // pg_constraint.contype
    QString CheckText;         // pg_get_expr of a check
    QStringList KeyColumns;    // conkey, in key order
    QString RefSchema;
    QString RefTable;
    QString RefIndex;          // the referenced key's index
    QList<QPair<QString, QString>> ForeignPairs; // (referenced column, table column), key order
    QString UpdateType;        // confupdtype
    QString DeleteType;        // confdeltype
    QString AccessMethod;      // exclusion: the index's method, upper case
    QList<TkxExcludeElement> Elements;
    QStringList TableColumns;
    QString Tablespace;        // an index-backed key's, else the database's (not for a partitioned table)
    TkxConstraintKept Kept;
};

// The constraints named by the rows of BulkKeyRows() (schema, table,
// constraint) with their position; with an empty table the first of that
// name in the schema, by table name.
QString StoredConstraintSQL(int serverVersion);
// One entry per key (schema, table, constraint), in order; nullopt for a
// constraint not found. Read through CatalogRead, so that a window can run it
// without a local wait; the constraint window loads its constraint so too.
QList<std::optional<TkxStoredConstraint>> ReadStoredConstraints(TkxConnection *connection, int serverVersion,
                                                                const QList<QStringList> &keys);
// The statement of a stored constraint as its window writes it when loaded.
// storagePart: the key's index storage part is written (when storageClauses
// gives it a TABLESPACE clause).
TkxConstraintStatement StoredConstraintStatement(const QString &name, const TkxStoredConstraint &constraint,
                                                 const QString &schemaPrefix, bool storagePart, bool storageClauses);
// The scripts of constraints by (schema, table, constraint), read in one
// catalog statement, one entry per constraint.
QList<TkxScriptOutcome> ConstraintScripts(TkxSession &session, const QList<QStringList> &keys);

namespace constraintsql {

// The table's columns (:SCHEMA, :TBLNAME).
QString TableColumnSQL(int serverVersion);
// The key columns of a constraint from conkey, in key order (:CONOID).
QString KeyColumnSQL();
// The key columns of an index (:SCHEMA, :IDXNAME).
QString IndexKeyColumnSQL(int serverVersion);
// The indexes a foreign key can reference (:SCHEMANAME, :TBLNAME).
QString ReferenceIndexSQL();
// The index access methods offered for an exclusion constraint.
QString AccessMethodSQL(int serverVersion);
// The operator classes of a method (:AMNAME) and the operators.
QString OperatorClassSQL();
QString OperatorSQL();

} // namespace constraintsql
