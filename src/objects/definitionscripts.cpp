/*
 * Supplies the functions that turn a sequence, stored program, synonym or aggregate into its
 * CREATE text. Each one reads the object through the session of the window it is given, then hands
 * the definition to the matching statement writer and returns the lines. An object that cannot be
 * found ends in an empty list.
 */
#include "objects/definitionscripts.h"

#include "browser/objectscript.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/scriptrules.h"
#include "objects/aggregatestatements.h"
#include "objects/sequencestatements.h"
#include "objects/sourcetext.h"
#include "objects/synonymstatements.h"

// Reads nothing itself. The builders hold no window; each call brings its own, so they can serve
// any connection.
void RegisterDefinitionScripts()
{
    // A missing object gives no lines.
    RegisterScriptBuilder(otSequence, [](IKxConnectionWindow &owner, const TkxScriptRequest &request) {
        TkxSequenceDefinition def;
        if (!ReadSequence(owner.Session(), request.Schema, request.ObjectName, def))
            return QStringList();
        return SequenceCreateStatement(def, ScriptSchemaPrefix(request.Schema, owner.DefaultSchema()), true);
    });
    // The four kinds share one body; `kind` is captured by value because the loop is long over
    // when a builder runs.
    for (const int kind : {otProcedure, otFunction, otPackage, otType})
        RegisterScriptBuilder(kind, [kind](IKxConnectionWindow &owner, const TkxScriptRequest &request) {
            QStringList lines;
            TkxSourceInfo info;
            if (!ReadSourceText(owner.Session(), kind, request.Schema, request.ObjectName, request.OID, true,
                                ScriptSchemaPrefix(request.Schema, owner.DefaultSchema()), lines, info))
                return QStringList();
            return EditorLines(lines);
        });
    // Synonyms exist on the server variant only; elsewhere nothing is read.
    RegisterScriptBuilder(otSynonym, [](IKxConnectionWindow &owner, const TkxScriptRequest &request) {
        TkxSynonymDefinition def;
        if (!owner.Session().IsAdvancedServer() || !ReadSynonym(owner.Session(), request.Schema, request.ObjectName, def))
            return QStringList();
        // Both prefixes are worked out against the synonym's own schema, where the other builders
        // use the connection's default schema.
        return EditorLines(SynonymCreateStatement(def, ScriptSchemaPrefix(request.Schema, request.Schema),
                                                  ScriptSchemaPrefix(def.TargetSchema, request.Schema)));
    });
    RegisterScriptBuilder(otAggregate, [](IKxConnectionWindow &owner, const TkxScriptRequest &request) {
        TkxAggregateDefinition def;
        // The null argument text switches off the second look by name, so an aggregate whose oid
        // is gone gives no lines.
        if (!ReadAggregate(owner.Session(), request.OID, request.Schema, request.ObjectName, QString(), def))
            return QStringList();
        return EditorLines(AggregateCreateStatement(def, ScriptSchemaPrefix(request.Schema, owner.DefaultSchema())));
    });
}
