// What the trigger window knows without a widget: the catalog statements it
// reads a trigger with, the firing conditions of pg_trigger.tgtype, the
// pieces of the server's definition text it keeps (the WHEN condition and the
// stored arguments), the check of the argument box, the CREATE, DROP and
// enable-state statements it writes, and the rules by which its firing
// controls enable, disable, check and clear one another.
#pragma once

#include "core/scriptrules.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TkxConnection;
class TkxSession;

namespace kxtrigger {

// The relation kind ("TABLE", "VIEW", "MATERIALIZED VIEW") of :TBLNM in
// :OWNER, from the object list's own relation queries.
QString RelationKindSQL(int serverVersion, bool advancedServer);
// The trigger functions of :SCHEMA (type name :TYPENM); with the name filter
// only the function named :FNCNM.
QString TriggerFunctionSQL(bool byName);

enum class TTiming { Before, After, InsteadOf };

// The firing conditions stored in pg_trigger.tgtype.
struct TTriggerType
{
    TTiming Timing = TTiming::After;
    bool Row = false;
    bool Insert = false;
    bool Delete = false;
    bool Update = false;
    bool Truncate = false;
};
TTriggerType DecodeTriggerType(int tgtype);

// What the definition text of pg_get_triggerdef holds beyond the catalog
// columns: the WHEN condition with its enclosing parentheses (empty when there
// is none) and the stored arguments as the text between their quotes (inner
// quotes doubled). Names and literals are read as tokens, so words inside
// them are never taken for clauses.
struct TDefinitionParts
{
    QString When;
    QStringList Arguments;
};
// Throws Exception when the text does not have the shape the server writes.
TDefinitionParts ParseTriggerDefinition(const QString &definition);

// The argument box of stored arguments: each as written between its quotes,
// joined by "', '" (so that "('" + box + "')" gives them all back).
QString ArgumentBoxText(const QStringList &arguments);
// True when "('" + text + "')" is a list of complete string literals and
// nothing else (an empty box stands for no argument). Without standard
// conforming strings a backslash could end a literal early on the server, so
// a plain literal holding one is refused then.
bool IsArgumentBoxValid(const QString &text, bool standardConformingStrings = true);

// Everything the CREATE statement is written from. Names are plain (as the
// catalog or the user gives them); the statement quotes them.
struct TTriggerSource
{
    QString Name;
    QString Table;
    QString SchemaPrefix;    // "schema." or empty, already quoted
    bool Constraint = false;
    TTiming Timing = TTiming::Before;
    bool InsteadShown = true; // INSTEAD OF, constraint and deferral exist (server above 9.0)
    bool Insert = false;
    bool Delete = false;
    bool Update = false;
    bool Truncate = false;
    QString UpdateColumns;    // the column box as typed
    QString RefSchema;
    QString RefTable;
    bool Deferrable = false;
    bool InitiallyDeferred = false;
    QString OldTable;         // transition tables
    QString NewTable;
    bool Row = false;
    QString When;
    QString FunctionSchema;
    QString FunctionName;
    QString Arguments;        // the argument box as typed
    QChar Enabled = QLatin1Char('O'); // pg_trigger.tgenabled
    // CREATE OR REPLACE TRIGGER (server 14 on): the trigger row and its
    // comment stay. Not for constraint triggers, which the server refuses so.
    bool OrReplace = false;
};

// The CREATE [CONSTRAINT] TRIGGER statement, ended by a line holding only
// ";", followed by the ALTER TABLE statement that gives a trigger its
// enabled state when it is not the default one.
QStringList TriggerCreateLines(const TTriggerSource &source);
// ALTER TABLE … DISABLE / ENABLE REPLICA / ENABLE ALWAYS TRIGGER; empty for
// the default state 'O'.
QString TriggerEnableStatement(QChar enabled, const QString &name, const QString &schemaPrefix,
                               const QString &table);
// DROP TRIGGER name ON schema.table, always qualified.
QString TriggerDropStatement(const QString &name, const QString &schema, const QString &table);
// COMMENT ON TRIGGER name ON schema.table IS 'comment', always qualified.
QString TriggerCommentStatement(const QString &name, const QString &schema, const QString &table,
                                const QString &comment);

// Splits a column list at the commas outside double quotes; pieces trimmed,
// empty ones dropped.
QStringList SplitColumnList(const QString &text);

// The state of the firing controls, and which of them can be used.
struct TTriggerControls
{
    bool Before = true;
    bool After = false;
    bool Instead = false;
    bool Insert = false;
    bool Update = false;
    bool Delete = false;
    bool Truncate = false;
    bool Row = false;
    bool Constraint = false;
    bool Deferrable = false;
    bool Sentence = true;
    bool Tran = false;
    QString Table;
    QString RefSchema;
    QString RefTable;
    QString Function;
    QString Param;

    bool BeforeEnabled = true;
    bool AfterEnabled = true;
    bool InsteadEnabled = true;
    bool TruncateEnabled = true;
    bool RefEnabled = true;     // labels and combos of the referenced table
    bool RowEnabled = true;
    bool DeferrableEnabled = true;
    bool CheckTimeEnabled = true; // rdoSentence, rdoTran
    bool UpdColEnabled = true;    // label, box and picker button
    bool WhenEnabled = true;
    bool ConstraintEnabled = true;
    bool ParamEnabled = true;
};

// Applies the control rules for the table's relation kind (kind: "TABLE",
// "VIEW", "MATERIALIZED VIEW" or empty); existing: the window shows a trigger
// that exists. A table that does not fit the firing conditions is cleared,
// and the rules then apply once more for no table.
void ApplyControlRules(TTriggerControls &controls, const QString &kind, bool existing);

// ---- Stored triggers, read without a window ----------------------------------

// What the catalogs hold of one trigger.
struct TStoredTrigger
{
    QString Definition;      // pg_get_triggerdef
    QString TableSchema;
    QString Table;
    QString TableKind;       // the relation kind as RelationKindSQL names it
    bool Constraint = false;
    int Type = 0;            // pg_trigger.tgtype
    QString RefSchema;
    QString RefTable;
    QString FunctionSchema;
    QString Function;
    bool Deferrable = false;
    bool InitiallyDeferred = false;
    QChar Enabled = QLatin1Char('O');
    QString OldTable;
    QString NewTable;
    QStringList UpdateColumns; // raw names in the order written
    QString Comment;
};

// The triggers named by the rows of BulkKeyRows() (table schema, table,
// trigger) with their position: ordinary and partitioned tables and views.
// The trigger window loads its trigger so too.
QString StoredTriggerSQL(int serverVersion);
// One entry per key (table schema, table, trigger), in order; nullopt for a
// trigger not found.
QList<std::optional<TStoredTrigger>> ReadStoredTriggers(TkxSession &session, const QList<QStringList> &keys);
// The same through CatalogRead (a window runs it without a local wait).
QList<std::optional<TStoredTrigger>> ReadStoredTriggers(TkxConnection *connection, int serverVersion,
                                                        const QList<QStringList> &keys);
// The functions of the schema that return trigger, by name (through CatalogRead).
QStringList ReadTriggerFunctions(TkxConnection *connection, const QString &schema);
// The kind RelationKindSQL gives a relation, through CatalogRead; empty for
// an empty name or a relation of none of its kinds.
QString ReadRelationKind(TkxConnection *connection, int serverVersion, bool advancedServer, const QString &schema,
                         const QString &table);
// The CREATE source of a stored trigger as its window writes it when loaded:
// the control rules applied for its table's kind. Throws Exception when the
// definition does not have the server's shape.
TTriggerSource StoredTriggerSource(const QString &name, const TStoredTrigger &trigger, const QString &schemaPrefix,
                                   bool insteadShown, bool orReplace);
// The scripts of triggers by (table schema, table, trigger), read in one
// catalog statement, one entry per trigger.
QList<TkxScriptOutcome> TriggerScripts(TkxSession &session, const QList<QStringList> &keys, bool orReplace);

} // namespace kxtrigger
