// What the view and materialized view windows read of one view from the
// catalogs, and the text they write, without a widget: the view row (query,
// comment, storage options, populated state), its columns as the column grid
// shows them, the full and the change script, the new-view template, and the
// parts of a rewrite rule's definition. Catalog reads bind the schema and
// name; every name goes into generated text through QuoteRawName.
#pragma once

#include "frames/storageread.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TkxConnection;

// One column as the column grid shows it.
struct TViewColumn
{
    QString Name;
    QString TypeText;   // grid column 1
    QString LengthText; // grid column 2
    QString Comment;    // grid column 3
};

// The view row. RelKind "v" view, "m" materialized view.
struct TViewRecord
{
    quint32 Oid = 0;
    QString RelKind;
    QString Definition;   // pg_get_viewdef, as the server writes it
    QString Comment;
    QStringList Options;  // reloptions entries in stored order ("security_barrier=true")
    bool Populated = true;
    QString Tablespace;   // empty: the database's default
    QString Owner;
    bool HasToast = false; // a TOAST table, whose vacuum settings the storage page offers
};

// The two view options the window shows, and every other stored option.
struct TViewOptions
{
    bool UseSecurityBarrier = false; // stored when loaded
    bool UseCheckOption = false;
    QString SecurityBarrier;         // the values, lower-cased
    QString CheckOption;
    QStringList Others;              // other entries as stored ("security_invoker=true")
};

// What the script writers need of the window.
struct TViewScriptState
{
    QString Prefix;            // the schema prefix ("s." or empty, quoted)
    QString Name;              // the view's name, raw
    bool UseLowerName = false;
    bool Materialized = false;

    // Materialized view: the storage clauses of the CREATE (WITH (...),
    // TABLESPACE) and the statements of a storage edit; populated state; the
    // tablespace box.
    QStringList StorageClauses;
    QStringList StorageStatements;
    bool Populated = true;
    QString Tablespace;
    bool TablespaceChanged = false;

    bool ColumnList = false;   // write the column list after the name
    bool OptionsEnabled = true; // the server knows view options
    TViewOptions Loaded;        // the options as last loaded
    QString SecurityBarrier;    // the combos' texts now
    QString CheckOption;
    bool SecurityBarrierChanged = false;
    bool CheckOptionChanged = false;

    QString Comment;
    bool CommentChanged = false;
    QList<TViewColumn> Columns; // grid rows from 1
    QStringList SavedComments;  // the grid's saved copy of column 3, by row
    QString Definition;
};

// A trigger on the view, which a view compile must bring back.
struct TViewTrigger
{
    QString Name;
    QString Comment;
};

// The parts of a rewrite rule's definition the rule window edits.
struct TRuleParts
{
    QString Condition; // without WHERE and without the parentheses enclosing all of it
    QString Action;    // after DO and INSTEAD; the whole definition for a SELECT rule
};

// One rewrite rule as the rule window edits it. Names are raw; the
// statements quote them.
struct TRuleSource
{
    QString Name;
    QString Schema;
    QString Table;
    QString Prefix;        // the schema prefix of the CREATE ("s." or empty, quoted)
    QString Event;         // "SELECT", "UPDATE", "INSERT" or "DELETE"
    bool Instead = false;
    QString Condition;
    QString Action;
    QString Comment;       // the stored comment, which a DROP would take
    bool UseLowerName = false;
};

namespace viewdef {

// The catalog statements (parameters :SCHEMA and :NAME, or :OID).
QString ViewSQL();
QString OptionSQL();
QString ColumnSQL();
QString TriggerSQL();

// The view (relkind "v") or materialized view ("m") of that name in the
// schema; none when there is none.
std::optional<TViewRecord> ReadView(TkxConnection *connection, const QString &schema, const QString &name,
                                    const QString &relKind);
// The columns in column order, type and length cells mapped as the table
// window maps them.
QList<TViewColumn> ReadColumns(TkxConnection *connection, quint32 oid);

// What the view windows read of a stored view when they show it: the row,
// the columns, and for a materialized view that names no tablespace the
// database's default one. All through CatalogRead (RunCatalogLoad).
struct TViewDefinition
{
    std::optional<TViewRecord> View;
    QList<TViewColumn> Columns;
    QString DefaultTablespace;
    TStorageDefinition Storage; // a materialized view's storage page part
};
TViewDefinition ReadViewDefinition(TkxConnection *connection, const QString &schema, const QString &name,
                                   const QString &relKind);

// The view's user triggers by name.
QList<TViewTrigger> ReadTriggers(TkxConnection *connection, const QString &schema, const QString &name);
// The statements that keep one trigger of a view through a compile, from the
// trigger's CREATE lines (each statement followed by ";") and its comment:
// from server 14 on the lines must say CREATE OR REPLACE, so the trigger row
// stays; before, DROP TRIGGER IF EXISTS comes first. target is the view's
// prefix and quoted name.
QStringList TriggerStatements(int serverVersion, const QString &target, const TViewTrigger &trigger,
                              const QStringList &createLines);

// The script state of a view as loaded: options, comments, columns and
// query; the name fields are left to the caller.
TViewScriptState LoadedState(const TViewRecord &view, const QList<TViewColumn> &columns);

// The stored options split into the two the window shows and the rest;
// values of the two lower-cased.
TViewOptions ParseOptions(const QStringList &options);

// The full script: CREATE OR REPLACE VIEW with the optional column list and
// WITH block, the query, and the comments; each statement followed by a
// line holding only ";". A materialized view's: CREATE MATERIALIZED VIEW
// with the storage clauses, the query without its final ";" and WITH NO
// DATA when it is not populated.
QStringList FullScript(const TViewScriptState &state);
// The statements of an edit on the definition page: the view's comment, the
// options' SET and RESET forms (a materialized view: the storage statements
// and SET TABLESPACE), the changed column comments.
QStringList ChangeScript(const TViewScriptState &state);
// The storage clauses of a materialized view's CREATE from what is stored:
// its options and its tablespace (the database's default when it has none).
QStringList StorageClauses(const QStringList &options, const QString &tablespace, bool useLowerName);

// The template of a new view (a materialized view's when materialized).
QStringList NewViewTemplate(const QString &schema, const QString &name, bool useLowerName,
                            bool materialized = false);
// The source text after the schema (schemaBox) or the name box changed from
// saved to now: the first line holding the quoted old schema and "." (or "."
// and the old name) gets its first such text, case ignored, replaced.
QStringList PatchedName(QStringList lines, bool schemaBox, const QString &saved, const QString &now,
                        bool useLowerName);
// What a re-creation of a materialized view (DROP and CREATE) must bring back
// before its commit: its indexes, each in its tablespace with its comment and
// clustering, the statistics settings, then its privileges (also those of
// its columns) and owner as stored. target is the view's prefix and quoted
// name, schema its raw schema.
QStringList KeptThroughRecreate(TkxConnection *connection, quint32 oid, const QString &schema,
                                const QString &target, bool useLowerName);
QString IndexSQL();

QString RuleSQL();
// The rule of that table or view, its event and INSTEAD flag set and its
// condition and action split from the definition; a view's "_RETURN" rule
// has the view's query as action. None when there is no such rule.
std::optional<TRuleSource> ReadRule(TkxConnection *connection, const QString &schema, const QString &table,
                                    const QString &rule);
// CREATE OR REPLACE RULE, and COMMENT ON RULE when the rule has a comment.
QStringList RuleCreateLines(const TRuleSource &rule);
// DROP RULE name ON schema.table [CASCADE] and ";".
QStringList RuleDropLines(const TRuleSource &rule, bool cascade);
// What Compile runs: for an existing rule its DROP first (the new text may
// name another rule), but never for a view's "_RETURN" rule, which the
// server does not drop and the CREATE OR REPLACE replaces; then body (the
// CREATE lines or the source page's text).
QStringList RuleCompileLines(const TRuleSource &rule, bool existing, const QStringList &body);

// The condition and action of a rule definition as pg_get_ruledef writes it,
// read as tokens: the condition is the text between the top-level WHERE and
// DO, the action what follows DO and an optional INSTEAD.
TRuleParts SplitRuleDefinition(const QString &definition, bool select);

} // namespace viewdef
