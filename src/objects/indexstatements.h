// Index statements without a widget: the pieces of a stored index definition
// that the index window keeps without showing them, and the CREATE, ALTER and
// DROP texts the window runs.
#pragma once

#include "core/scriptrules.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// An index definition as the server prints it (pg_get_indexdef), cut into the
// pieces the window keeps apart.
struct TkxIndexDefinition
{
    QString Method;       // the access method after USING, as printed
    QStringList Keys;     // the key items: column or expression with collation, operator class and order
    QString Extras;       // INCLUDE (...), NULLS NOT DISTINCT, WITH (...): what precedes a TABLESPACE clause
    QString Predicate;    // "WHERE (...)" of a partial index; empty otherwise
};

// Cuts a printed definition into its pieces; false when the text has no
// "USING method (key list)" part. Quoted names and string literals are
// skipped whole, so a name never splits the text.
bool ParseIndexDefinition(const QString &definition, TkxIndexDefinition &parts);

// What a key item adds after its column (collation, operator class, DESC,
// NULLS order), with its leading blank; empty when the item is the column
// alone or does not begin with the column as printed.
QString KeyDecoration(const QString &item, const QString &printedColumn);

// The key list of a function index from the lines of its expression box:
// each line trimmed of blanks, tabs and line breaks, empty lines skipped, and
// ", " put between two pieces unless the text so far ends with ",".
QString IndexExpressionList(const QStringList &lines);

// The access method written into CREATE INDEX: the one the user checked, else
// the one the index was stored with, else btree. A window that shows only
// some methods never turns an index of another method into one of its own.
QString IndexMethod(const QString &checked, const QString &stored);

// What CREATE INDEX is built from.
struct TkxIndexStatement
{
    bool Unique = false;
    QString Name;             // raw name of the index
    QString TablePrefix;      // the table's schema prefix with its point, or empty
    QString Table;            // raw name of the table
    QString Method;           // access method (a name from the catalog or a button)
    QStringList KeyItems;     // the key list as SQL, in order
    QString Extras;           // kept INCLUDE / NULLS / WITH text
    QStringList StorageLines; // the storage page's clauses (TABLESPACE)
    QString Predicate;        // kept WHERE text
};

// CREATE [UNIQUE] INDEX name / ON prefix.table / USING method / (keys) /
// extras / storage lines / predicate / ";" — one line each, empty parts left out.
QStringList IndexCreateStatement(const TkxIndexStatement &statement);
// ALTER INDEX prefix.name SET TABLESPACE tablespace, then ";".
QStringList IndexAlterTablespace(const QString &schemaPrefix, const QString &name, const QString &tablespace);
// DROP INDEX schema.name (always qualified), then ";".
QStringList IndexDropStatement(const QString &schema, const QString &name);
// The delete command's one statement: DROP INDEX schema.name without ";".
QString IndexDeleteStatement(const QString &schema, const QString &name);

// ---- Stored indexes, read without a window ------------------------------------

class TkxConnection;
class TkxSession;

// What the catalogs hold of one index.
struct TkxStoredIndex
{
    QString Table;
    QString Method;
    bool Unique = false;
    QString Definition;  // pg_get_indexdef
    QString Tablespace;  // its own, else the database's; empty for a partitioned index in the default
    bool Expressions = false;
    bool Partitioned = false; // a partitioned table's index
    QString TableKind;        // the table's relkind ("t": a TOAST table)
    // The key columns in order: column name, key as printed alone.
    QList<QPair<QString, QString>> KeyColumns;
};

// The indexes named by the rows of BulkKeyRows() (schema, name) with their
// position; partitioned indexes from server 11 on.
QString StoredIndexSQL(int serverVersion);
// One entry per (schema, name), in order; nullopt for an index not found.
// The index window loads its index so too.
QList<std::optional<TkxStoredIndex>> ReadStoredIndexes(TkxSession &session,
                                                       const QList<QPair<QString, QString>> &names);
// The same through CatalogRead (a window runs it without a local wait).
QList<std::optional<TkxStoredIndex>> ReadStoredIndexes(TkxConnection *connection, int serverVersion,
                                                       const QList<QPair<QString, QString>> &names);
// The live columns of the table (or materialized view) an index is on, in
// column order, through CatalogRead; the statement binds :SCHEMA and :TBLNAME.
QString IndexTableColumnSQL(int serverVersion);
QStringList ReadIndexTableColumns(TkxConnection *connection, int serverVersion, const QString &schema,
                                  const QString &table);
// The CREATE statement of a stored index as its window writes it when loaded.
TkxIndexStatement StoredIndexStatement(const QString &name, const TkxStoredIndex &index, const QString &tablePrefix,
                                       bool storageClauses);
// The scripts of indexes by (schema, name), read in one catalog statement,
// one entry per index.
QList<TkxScriptOutcome> IndexScripts(TkxSession &session, const QList<QPair<QString, QString>> &names);
