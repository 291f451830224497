// The statements of the table window without a widget: the CREATE TABLE
// statement of the window's state, the ALTER and COMMENT statements of an edit
// of an existing table, the test whether an edit needs the table re-created,
// and the DROP statement. The window fills a TTableEditState from its
// controls; every name read from the catalogs or typed into the grid goes into
// the statements through QuoteRawName, comments as literals.
#pragma once

#include "relations/tabledefinition.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Cells of one column-grid row (the grid's columns 0 to 6).
enum TTableGridColumn {
    tgcPrimary = 0,
    tgcName = 1,
    tgcType = 2,
    tgcLength = 3,
    tgcNotNull = 4,
    tgcDefault = 5,
    tgcComment = 6,
};

struct TTableEditRow
{
    QStringList Cells;  // 7 cells; "1" marks the check-box columns 0 and 4
    QStringList Saved;  // the grid's saved copy of the same row (empty: none)
    int Slot = 0;       // position of the column as loaded (1-based), 0: added by the user

    QString Cell(int col) const { return Cells.value(col); }
    QString SavedCell(int col) const { return Saved.value(col); }
    bool Changed(int col) const { return Cell(col) != SavedCell(col); }
    bool Marked(int col) const { return Cell(col) == QLatin1String("1"); }
    bool HasName() const { return !Cell(tgcName).trimmed().isEmpty(); }
};

struct TTableEditState
{
    QString Schema;
    QString Name;
    // The schema prefix of COMMENT and header lines ("s." or empty, as the
    // window's prefix rule decides).
    QString Prefix;

    bool IsNew = false;
    bool TextMode = false;       // a hidden instance writing a script
    bool SourcePage = false;     // the source page is active
    bool DefinePage = true;      // the definition page is active
    bool StorageRecreate = false; // the storage frame's change needs a CREATE

    bool Temporary = false;
    bool Unlogged = false;

    // Grid rows 1 .. RowCount-1 (the entry row last) and the saved row count
    // (header and entry row included).
    QList<TTableEditRow> Rows;
    int SavedRowCount = 0;
    bool GridChanged = false;
    // What the load read, by load position (Slot - 1).
    QList<TTableColumn> Loaded;

    QString Comment;
    bool CommentChanged = false;

    // The constraint items of the tree in tree order (key first).
    QList<TConstraintItem> Constraints;

    // Storage: clauses wanted, the tablespace box (for a new key's index), and
    // what the storage frame writes (CREATE clauses, ALTER TABLE actions such
    // as SET LOGGED, and its own statements).
    bool StorageClauses = true;
    QString Tablespace;
    bool TablespaceVisible = true;
    QStringList StorageCreate;
    // Storage options of the loaded table that the storage frame does not
    // show ("fillfactor=70", "toast.toast_tuple_target=256"); a CREATE keeps
    // them.
    QStringList KeptOptions;
    QStringList StorageActions;
    QStringList StorageStatements;

    // Partitioning facts of the loaded table.
    TTableRecord Table;

    // Copy mode: the schema and name under which a script writes the table
    // (they stand in for Schema and Name); empty otherwise.
    QString CopySchema;
    QString CopyTable;
    bool CopyMode() const { return !CopyTable.isEmpty(); }
    bool CopyIndex = false;

    bool UseLowerName = false;
};

namespace tablesql {

// The default cell holds a clause that stands in place of DEFAULT (an
// identity or a stored generated column).
bool IsGeneratedClause(const QString &defaultCell);
// The default cell of a stored generated column (GENERATED ALWAYS AS (...)).
bool IsGeneratedExpression(const QString &defaultCell);
bool IsIdentityClause(const QString &defaultCell);

// The type text of a grid row: type, "(length)", and the array brackets after
// the length.
QString ColumnTypeSQL(const QString &type, const QString &length);

// The key's columns from the grid's marks: "(a, b)", empty when none.
QString PrimaryKeyColumns(const TTableEditState &state);

// The column names of the CREATE, one per row (the entry row's too): the
// cell's name, but a loaded column the user renamed keeps its loaded name
// (the constraints and the dependents a re-creation restores name it so),
// and a column whose name a renamed one still holds there gets a stand-in.
QStringList CreateColumnNames(const TTableEditState &state);
// The RENAME COLUMN statements that give the re-created table the names of
// the grid, in an order the server accepts (names that change places go
// through a stand-in). Run after the dependents are back.
QStringList RenamesAfterCreate(const TTableEditState &state);

// The loaded table's storage options that the storage page does not show
// (all but the autovacuum settings, of the table or its TOAST table); a
// CREATE keeps them.
QStringList KeptStorageOptions(const QStringList &options);

// The edit can only be made by re-creating the table.
bool NeedsRecreate(const TTableEditState &state);

// CREATE TABLE with its constraints, storage clauses, comments and, for a
// partition, the ATTACH to its parent. pkCol is the window's key-column text:
// rebuilt from the grid when the window is new or the definition page is
// active and the table is re-created, kept otherwise.
void BuildCreate(const TTableEditState &state, QStringList &sql, QString &pkCol);
// The ALTER and COMMENT statements of an in-place edit (empty when nothing
// changed). pkCol is cleared, and set when the key changes.
void BuildAlter(const TTableEditState &state, QStringList &sql, QString &pkCol);
// DROP TABLE, with CASCADE on request.
void BuildDrop(const TTableEditState &state, QStringList &sql, bool cascade);

} // namespace tablesql

// ---- A stored table's script, without a window -------------------------------

class TkxSession;

// What the storage page of a loaded table writes into a script's CREATE.
struct TTableStorage
{
    QStringList Parents;       // the inheritance parents as the page's cells show them
    QString Options[2];        // reloptions of the table and of its TOAST table (JSON arrays)
    QString Tablespace;        // the table's, else the database's
};
// INHERITS, the autovacuum WITH block and TABLESPACE, when clauses are wanted.
QStringList TableStorageCreate(const TTableStorage &storage, bool clauses);

namespace tablesql {

// One table's script asked for: under NewSchema.NewName when a name is given
// (a paste); WithIndexes: a copy keeps the key's index clauses for the
// indexes written after it.
struct TTableScriptRequest
{
    QString Schema;
    QString Name;
    QString NewSchema;
    QString NewName;
    bool WithIndexes = false;
};
struct TTableScript
{
    std::optional<QStringList> Lines; // none when there is no such table
    QList<TConstraintItem> Indexes;   // the table's indexes
    QString Source;                   // the stored table, qualified and quoted
    QString Target;                   // the table as the script names it
};
// The CREATE TABLE scripts of stored tables as their window writes them for
// script output, read for all of them in about ten catalog statements; one
// entry per request, in order.
QList<TTableScript> TableScripts(TkxSession &session, const QList<TTableScriptRequest> &requests);

} // namespace tablesql
