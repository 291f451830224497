#include "relations/relationswindows.h"

#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "browser/frmobject.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "relations/frmconst.h"
#include "relations/frmtable.h"
#include "relations/tablestatements.h"
#include "relations/viewscript.h"

namespace {

// The tables' scripts, each with its indexes as the index script writes
// them (under their own names and on the table itself: a paste renames both)
// when the request asks for them.
QList<TkxScriptOutcome> TableScripts(TfrmObject &owner, const QList<TkxScriptRequest> &requests)
{
    QList<TkxScriptOutcome> scripts;
    for (const TkxScriptRequest &request : requests) {
        // A table's script ends the table window's compile mode for the
        // scripts that follow it.
        AppOption.flgCallFromTbl = false;
        QList<TConstraintItem> indexes;
        TkxScriptOutcome outcome;
        outcome.Lines = tablesql::TableScript(*owner.Session, request.Schema, request.ObjectName, request.NewSchema,
                                              request.NewObjectName, request.WithIndexes, &indexes);
        if (outcome.Lines && request.WithIndexes && !indexes.isEmpty()) {
            QList<TkxScriptRequest> indexRequests;
            for (const TConstraintItem &item : std::as_const(indexes)) {
                TkxScriptRequest index;
                index.ObjectType = item.Kind;
                index.Schema = item.Schema;
                index.ObjectName = item.Name;
                index.TableName = request.ObjectName;
                indexRequests.append(index);
            }
            QStringList &lines = *outcome.Lines;
            for (const TkxBuiltScript &index : BuildScripts(owner, otIndex, indexRequests)) {
                if (index.Lines.isEmpty())
                    continue; // an index that cannot be read is left out
                if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                    lines << QString();
                lines << index.Lines;
            }
        }
        scripts.append(outcome);
    }
    return scripts;
}

} // namespace

void RegisterRelationsWindows()
{
    RegisterObjectWindow(TObjectWindowKind::Table, [](TfrmObject *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmTable(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode), args.DefTopRecord);
    });
    RegisterConstraintWindow();
    RegisterBulkScriptBuilder(otTable, TableScripts);
    RegisterScriptBuilder(otView, ViewScript);
    RegisterScriptBuilder(otMaterializedView, MaterializedViewScript);
    RegisterScriptBuilder(otRule, RuleScript);
}
