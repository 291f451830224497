// Synonym statements without a widget: the stored synonym read with bound
// names, the kinds of object its target names (one row per match), and the
// CREATE and DROP texts the synonym window runs. A synonym has no ALTER:
// every change is a drop and a create.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TkxSession;

// A synonym as the window shows it. Public synonyms live in schema "public".
struct TkxSynonymDefinition
{
    QString Schema;
    QString Name;
    bool Public = false;
    QString TargetSchema;
    QString TargetName;
    QString Link; // empty for a local target
};

// One object the target's schema and name match.
struct TkxSynonymTarget
{
    QString Kind; // "TABLE", "VIEW", … as the kind list writes it
    QString Oid;
};

// The stored synonym, bound as :AOWNER and :ANAME.
QString SynonymReadSQL();
// False when the synonym is not found; errors pass to the caller. Reads
// through CatalogRead only, as does every read below.
bool ReadSynonym(TkxSession &session, const QString &schema, const QString &name, TkxSynonymDefinition &def);

// The kinds a target may be, in the order of the kind list.
QStringList SynonymTargetKinds();
// The target-kind query, one select per kind (table, view, sequence,
// procedure, function, type, synonym), each line but the last ending with
// "UNION "; bound as :SCHEMA and :TBLNAME. Only the function line follows
// the server variant's flag.
QStringList SynonymKindSelects(int serverVersion, bool advancedServer);
QString SynonymKindSQL(int serverVersion, bool advancedServer);
// Runs a kind query (all lines or some of them) for one target.
QList<TkxSynonymTarget> ReadSynonymTargets(TkxSession &session, const QString &kindSQL, const QString &schema,
                                           const QString &name);
// What the synonym window loads: the synonym and the objects its target names.
struct TkxSynonymWindowRead
{
    bool Found = false;
    TkxSynonymDefinition Definition;
    QList<TkxSynonymTarget> Targets;
};
TkxSynonymWindowRead ReadSynonymWindow(TkxSession &session, const QString &schema, const QString &name);
// The kind field: the one match's kind, empty for none, a note for several.
QString SynonymKindText(const QList<TkxSynonymTarget> &targets);

// CREATE [PUBLIC] SYNONYM as one entry of two lines, then ";". schemaPrefix
// and targetPrefix are quoted schemas with "." or empty (script option).
QStringList SynonymCreateStatement(const TkxSynonymDefinition &def, const QString &schemaPrefix,
                                   const QString &targetPrefix);
// DROP SYNONYM "schema"."name", or DROP PUBLIC SYNONYM "name" in schema
// "public"; without ";" (Delete runs it alone).
QString SynonymDropText(const QString &schema, const QString &name);
QStringList SynonymDropStatement(const QString &schema, const QString &name);
