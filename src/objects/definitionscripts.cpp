#include "objects/definitionscripts.h"

#include "browser/frmobject.h"
#include "browser/objectscript.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "objects/aggregatestatements.h"
#include "objects/sequencestatements.h"
#include "objects/sourcetext.h"

QString ScriptSchemaPrefix(TfrmObject &owner, const QString &schema)
{
    const int rule = ScriptOption.Owner;
    if (rule > 1 || schema.trimmed().isEmpty() || (rule == 1 && schema.trimmed() == owner.DefaultSchema().trimmed()))
        return QString();
    return QuoteRawName(schema) + QLatin1Char('.');
}

void RegisterDefinitionScripts()
{
    // A missing object gives no lines.
    RegisterScriptBuilder(otSequence, [](TfrmObject &owner, const TkxScriptRequest &request) {
        TkxSequenceDefinition def;
        if (!ReadSequence(owner.Session(), request.Schema, request.ObjectName, def))
            return QStringList();
        return SequenceCreateStatement(def, ScriptSchemaPrefix(owner, request.Schema), true);
    });
    for (const int kind : {otProcedure, otFunction, otPackage, otType})
        RegisterScriptBuilder(kind, [kind](TfrmObject &owner, const TkxScriptRequest &request) {
            QStringList lines;
            TkxSourceInfo info;
            if (!ReadSourceText(owner.Session(), kind, request.Schema, request.ObjectName, request.OID, true,
                                ScriptSchemaPrefix(owner, request.Schema), lines, info))
                return QStringList();
            return lines;
        });
    RegisterScriptBuilder(otAggregate, [](TfrmObject &owner, const TkxScriptRequest &request) {
        TkxAggregateDefinition def;
        if (!ReadAggregate(owner.Session(), request.OID, request.Schema, request.ObjectName, QString(), def))
            return QStringList();
        return AggregateCreateStatement(def, ScriptSchemaPrefix(owner, request.Schema));
    });
}
