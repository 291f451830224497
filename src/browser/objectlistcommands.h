// The connection window's object-list commands without a widget: the item an
// object-list row stands for, the statements of drop, rename and index
// rebuild, the enabled and visible state of every command, the rewrites of a
// pasted object's script, the files of script output and the workspace
// entries of list items. The window (frmobjectcommands.cpp) runs them.
#pragma once

#include "browser/toolwindowopener.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct TkxListItem;

// One object of the list, read from a row: caption, image index (the
// object-type code) and the sub-items the commands read.
struct TObjectItem
{
    QString Name;      // caption
    int Code = -1;     // image index
    QString Schema;    // sub-item 0
    QString KindName;  // sub-item 1
    QString OidColumn; // sub-item 2
    QString Oid;       // sub-item 8 (procedures, functions, aggregates)
    QString Table;     // sub-item 11 (triggers, constraints, rules)
    QString Arguments; // sub-item 12, the argument types as DROP and ALTER take them
    QString TypeKind;  // sub-item 13 (types: the typtype letter)
    QString ShownArguments; // the text under the list's column "引数" (empty without one)

    static TObjectItem FromListItem(const TkxListItem &item);
    // "schema.name", how messages name the object.
    QString DisplayName() const;
    // The OID of a procedure, function or aggregate as a number (-1 for other
    // kinds). Raises the conversion error for a text that is not an integer.
    qint64 RoutineOid() const;
    // The owning table of a trigger, constraint or rule (empty for others).
    QString OwningTable() const;
};

// ---- Drop, rename, rebuild -------------------------------------------------

// True for the kinds that offer the CASCADE box (table, type, materialized view).
bool OffersCascade(int code);
// The statement that drops the object; empty for a kind that cannot be
// dropped from the list. Catalog names pass through the raw-name rule.
QString DropObjectStatement(const TObjectItem &item, bool cascade, int serverVersion);
// Whether the caption of the kind can be edited (constraints from 9.2 on).
bool CanRenameObject(int code, int serverVersion);
// The name a typed caption becomes: lower case unless useLowerName.
QString RenamedCaption(const QString &typed, bool useLowerName);
// The statement that renames the object to newName; empty for other kinds.
QString RenameObjectStatement(const TObjectItem &item, const QString &newName, int serverVersion);
// REINDEX INDEX <schema>.<name>.
QString ReindexStatement(const TObjectItem &item);

// ---- Run, cross-reference, synonym and tool windows ---------------------------

// The run window's arguments for an item: procedures and functions with their
// OID, packages with -1. False for every other kind (skipped).
bool ExecProcArgs(const TObjectItem &item, TToolWindowArgs &args);
// Whether the kind opens its definition window on the cross-reference page.
bool OpensCrossReference(int code);
// A new synonym in the item's schema that points at the item, for tables,
// views, procedures, functions, types, sequences and synonyms; false for others.
bool SynonymArgs(const TObjectItem &item, TToolWindowArgs &args);
// The schema and name texts of backup and load: one trimmed line per item in
// list order, each ended by CR LF.
TToolWindowArgs SelectionTexts(const QList<TObjectItem> &items);
// The statistics window's object (schema, name and kind): the item when
// exactly one is selected, else none.
TToolWindowArgs AnalyzeArgs(const QList<TObjectItem> &items);
// The backup of a tree node: the database node (level 0) whole, any other
// node as the schema of its text.
TToolWindowArgs DBExportArgs(int nodeLevel, const QString &nodeText);

// ---- Action states -----------------------------------------------------------

// What the states depend on.
struct TObjectActionInput
{
    bool HasSelection = false;
    int ItemCode = -1;         // the first selected item's code
    bool AdvancedServer = false;
    bool CopyListEmpty = true;
    bool ReportHasEntries = false;
    bool CommandHasEntries = false;
    // The selected tree node (level -1: none), its image and its parent's.
    int NodeLevel = -1;
    int NodeImage = -1;
    int ParentImage = -1;
    int TreeSort = 0;          // 0 schema first, 1 kind first
};

struct TObjectActionStates
{
    bool Open = false;         // open, open on a page, open with a limit, script, print,
                               // matrix, grant, analyze, copy, delete, export, load, workspace
    bool Rename = false;       // the kind has a rename; CanRenameObject asks the server version
    bool Exec = false;
    bool Cross = false;
    bool Synonym = false;
    bool SynonymVisible = false;
    bool Comment = false;
    bool IndexFragment = false;
    bool Paste = false;
    bool Report = false;
    bool Command = false;
    // New object: one command for the node's kind, or the submenu of kinds.
    bool NewVisible = false;
    bool NewMenuVisible = true;
    int NewImage = -1;
};

TObjectActionStates ObjectActionStates(const TObjectActionInput &input);

// The tree pop-up's entries for the node right-clicked (level -1: none).
struct TTreePopupStates
{
    bool NewVisible = false;
    int NewImage = -1;
    bool Logon = false; // with its separator
    bool Admin = false; // users, tablespaces, sessions, locks, server, performance
    bool DBExport = false;
    bool AdvancedAdmin = false; // database links, wait events
};

TTreePopupStates TreePopupStates(int nodeLevel, int nodeImage, bool advancedServer);

// ---- Paste -------------------------------------------------------------------

// The first line of a pasted object's script with the source schema and
// name (schema, name) exchanged for the target ones (newSchema, newName).
QString PasteFirstLine(int code, const QString &line, const QString &schema, const QString &name,
                       const QString &newSchema, const QString &newName);
// A table script's index and key names exchanged by the pairs (old, new), in
// place; the line after a renamed CREATE INDEX is pointed at the new table.
void RenamePastedIndexes(QStringList &lines, const QList<QPair<QString, QString>> &pairs, const QString &schema,
                         const QString &name, const QString &newSchema, const QString &newName);
// The lines after the first of a routine, type, trigger or aggregate script
// (51, 52, 55, 57, 128) with the quoted source schema exchanged; package
// bodies (53) get their name part rewritten.
void RewritePastedBody(int code, QStringList &lines, const QString &schema, const QString &name,
                       const QString &newSchema, const QString &newName);
// INSERT INTO <new> SELECT * FROM <source>.
QString PasteRowsStatement(const QString &schema, const QString &name, const QString &newSchema,
                           const QString &newName);
// The whole script rewrite of steps 7 to 11 of a paste.
void RewritePastedScript(int code, QStringList &lines, const QString &schema, const QString &name,
                         const QString &newSchema, const QString &newName,
                         const QList<QPair<QString, QString>> &indexPairs, bool withRows);

// ---- Script output -------------------------------------------------------------

// One element of an output path from a catalog name or the script-name
// table: a plain file name (no folder separators, control characters or
// leading dots). Empty when nothing usable is left ("." and ".." included).
QString ScriptPathElement(const QString &text);

struct TScriptPathOptions
{
    QString Folder;          // the output folder
    bool Dir = false;        // per-schema and per-kind subfolders
    bool SchemaFirst = true; // subfolder order
};

// The script file of an object; empty when an element is unusable.
QString ScriptFilePath(const TScriptPathOptions &options, const QString &schema, const QString &kindName,
                       const QString &fileName);
// The grant file of an object in the GRANT folder (mode 1).
QString GrantFilePath(const TScriptPathOptions &options, const QString &schema, const QString &fileName);
// The combined grant file (mode 2).
QString CombinedGrantFilePath(const TScriptPathOptions &options, const QString &schema, const QString &kindName);
// The data file of a table's rows: InsertMode 1, one file per table in a
// DATA folder beside or above the schema's; 2, one shared _DATA.SQL in the
// schema's or the TABLE folder (Dir), or in the folder itself. Empty when an
// element is unusable.
QString ScriptDataFilePath(const TScriptPathOptions &options, int insertMode, const QString &schema,
                           const QString &tableName);
// True when path lies inside folder.
bool PathInsideFolder(const QString &path, const QString &folder);

// ---- Workspace -----------------------------------------------------------------

// The workspace entry's identity and title for a list item.
bool WorkSpaceEntryMatches(int entryType, const QString &entrySchema, const QString &entryName,
                           const QString &entryConnect, qint64 entryOid, const QString &entryTable,
                           const TObjectItem &item, const QString &connect);
QString WorkSpaceTitle(const TObjectItem &item);
