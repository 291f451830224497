#include "relations/relationswindows.h"

#include "browser/excelreports.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "browser/frmobject.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "relations/frmconst.h"
#include "relations/frmmview.h"
#include "relations/frmrule.h"
#include "relations/frmtable.h"
#include "relations/frmview.h"
#include "relations/definitionreport.h"
#include "relations/tablestatements.h"
#include "relations/viewscript.h"

namespace {

// The tables' scripts, each with its indexes as the index script writes
// them (under their own names and on the table itself: a paste renames both)
// when the request asks for them; the indexes of all tables in one read.
QList<TkxScriptOutcome> TableScripts(TfrmObject &owner, const QList<TkxScriptRequest> &requests)
{
    // A table's script ends the table window's compile mode for the scripts
    // that follow it.
    AppOption.flgCallFromTbl = false;
    QList<tablesql::TTableScriptRequest> tableRequests;
    for (const TkxScriptRequest &r : requests)
        tableRequests.append({r.Schema, r.ObjectName, r.NewSchema, r.NewObjectName, r.WithIndexes});
    const QList<tablesql::TTableScript> tables = tablesql::TableScripts(owner.Session(), tableRequests);

    QList<TkxScriptRequest> indexRequests;
    QList<qsizetype> indexTable;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        if (!tables.at(i).Lines || !requests.at(i).WithIndexes)
            continue;
        for (const TConstraintItem &item : tables.at(i).Indexes) {
            TkxScriptRequest index;
            index.ObjectType = item.Kind;
            index.Schema = item.Schema;
            index.ObjectName = item.Name;
            index.TableName = requests.at(i).ObjectName;
            indexRequests.append(index);
            indexTable.append(i);
        }
    }
    const QList<TkxBuiltScript> indexes =
        indexRequests.isEmpty() ? QList<TkxBuiltScript>() : BuildScripts(owner, otIndex, indexRequests);

    QList<TkxScriptOutcome> scripts;
    for (const tablesql::TTableScript &table : tables)
        scripts.append({table.Lines, QString()});
    for (qsizetype k = 0; k < indexes.size(); ++k) {
        if (indexes.at(k).Lines.isEmpty())
            continue; // an index that cannot be read is left out
        QStringList &lines = *scripts[indexTable.at(k)].Lines;
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << indexes.at(k).Lines;
    }
    return scripts;
}

// The definition-document builders of a kind: a workbook per object in a
// folder, or the object's document in a sheet the caller gives.
template <class Fill>
void registerDocumentBuilders(int objectType, Fill stored)
{
    RegisterExcelFileBuilder(objectType, [stored](TfrmObject &owner, const TkxExcelReportRequest &r, const QString &folder) {
        return defreport::WriteReportFile(r.ReportName, folder, r.ObjectName, [&](const TReportDefinition &def) {
            return stored(owner, r.Schema, r.ObjectName, def);
        });
    });
    RegisterExcelSheetBuilder(objectType, [stored](TfrmObject &owner, const TkxExcelReportRequest &r, TkxWorksheet &sheet) {
        const TReportDefinition def = ReadReportForDocument(r.ReportName);
        WriteExcelSheet(def, stored(owner, r.Schema, r.ObjectName, def), sheet);
    });
}

} // namespace

void RegisterRelationsWindows()
{
    RegisterObjectWindow(TObjectWindowKind::Table, [](TfrmObject *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmTable(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode), args.DefTopRecord);
    });
    RegisterConstraintWindow();
    RegisterViewWindow();
    RegisterMViewWindow();
    RegisterRuleWindow();
    RegisterBulkScriptBuilder(otTable, TableScripts);
    RegisterScriptBuilder(otView, ViewScript);
    RegisterScriptBuilder(otMaterializedView, MaterializedViewScript);
    RegisterScriptBuilder(otRule, RuleScript);
    registerDocumentBuilders(otTable, &TfrmTable::StoredDocument);
    registerDocumentBuilders(otView, &TkxViewFormBase::StoredDocument<TfrmView>);
    registerDocumentBuilders(otMaterializedView, &TkxViewFormBase::StoredDocument<TfrmMView>);
}
