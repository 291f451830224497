#include "relations/relationswindows.h"

#include "browser/excelreports.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "core/catalogread.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "relations/frmconst.h"
#include "relations/frmmview.h"
#include "relations/frmrule.h"
#include "relations/frmtable.h"
#include "relations/frmview.h"
#include "relations/definitionreport.h"
#include "relations/storeddocument.h"
#include "relations/tabledata.h"
#include "relations/tablestatements.h"
#include "relations/viewscript.h"

namespace {

// A table's script in its parts: the CREATE statement and its indexes' lines.
struct TTableParts
{
    std::optional<QStringList> Lines; // none when there is no such table
    QStringList IndexLines;
    QString Source;
    QString Target;
};

// The tables' scripts, each with its indexes as the index script writes
// them (under their own names and on the table itself: a paste renames both)
// when the request asks for them; the indexes of all tables in one read.
QList<TTableParts> TableParts(IKxConnectionWindow &owner, const QList<TkxScriptRequest> &requests)
{
    // A table's script ends the table window's compile mode for the scripts
    // that follow it. Its own indexes are written by the script options
    // whatever a table window's compile sets while this load waits.
    AppOption.flgCallFromTbl = false;
    const CatalogLoadValue notFromTable(AppOption.flgCallFromTbl, false);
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

    QList<TTableParts> parts;
    for (const tablesql::TTableScript &table : tables)
        parts.append({table.Lines, {}, table.Source, table.Target});
    for (qsizetype k = 0; k < indexes.size(); ++k) {
        if (indexes.at(k).Lines.isEmpty())
            continue; // an index that cannot be read is left out
        QStringList &lines = parts[indexTable.at(k)].IndexLines;
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << indexes.at(k).Lines;
    }
    return parts;
}

QList<TkxScriptOutcome> TableScripts(IKxConnectionWindow &owner, const QList<TkxScriptRequest> &requests)
{
    QList<TkxScriptOutcome> scripts;
    for (TTableParts &table : TableParts(owner, requests)) {
        if (table.Lines && !table.IndexLines.isEmpty()) {
            if (!table.Lines->isEmpty() && !table.Lines->last().trimmed().isEmpty())
                *table.Lines << QString();
            *table.Lines << table.IndexLines;
        }
        scripts.append({table.Lines, QString()});
    }
    return scripts;
}

// A table's script with its rows as INSERT statements between the CREATE
// statement and the indexes; the rows are read when the output writes them.
TkxRowScript TableRowScript(IKxConnectionWindow &owner, const TkxScriptRequest &request)
{
    const TTableParts table = TableParts(owner, {request}).value(0);
    TkxRowScript script;
    if (!table.Lines)
        return script; // nothing to write: the output names the table
    script.Definition = *table.Lines;
    if (!table.IndexLines.isEmpty()) {
        if (!script.Definition.isEmpty() && !script.Definition.last().trimmed().isEmpty())
            script.Dependents << QString();
        script.Dependents << table.IndexLines;
    }
    TkxConnection *connection = owner.Session().Connection();
    const tabledata::TRowSource source{table.Source, table.Target};
    const tabledata::TInsertFormats formats = tabledata::OptionFormats();
    script.RowsAsync = [connection, source, formats](QObject *context, std::function<void(const QString &)> write,
                                                     std::function<bool()> stop,
                                                     std::function<void(qint64, std::exception_ptr)> done) {
        tabledata::WriteTableRowsAsync(*connection, source, formats, context, std::move(write), std::move(stop),
                                       std::move(done));
    };
    return script;
}

// The definition-document builders of a kind: a workbook per object in a
// folder, or the object's document in a sheet the caller gives.
template <class Fill>
void registerDocumentBuilders(int objectType, Fill stored, bool sheets = true)
{
    RegisterExcelFileBuilder(objectType, [stored](IKxConnectionWindow &owner, const TkxExcelReportRequest &r, const QString &folder) {
        return defreport::WriteReportFile(r.ReportName, folder, r.ObjectName, [&](const TReportDefinition &def) {
            return stored(owner, r.Schema, r.ObjectName, def);
        });
    });
    // Materialized views get a workbook of their own, never a sheet in one
    // workbook of several objects.
    if (!sheets)
        return;
    RegisterExcelSheetBuilder(objectType, [stored](IKxConnectionWindow &owner, const TkxExcelReportRequest &r, TkxWorksheet &sheet) {
        const TReportDefinition def = ReadReportForDocument(r.ReportName);
        WriteExcelSheet(def, stored(owner, r.Schema, r.ObjectName, def), sheet);
    });
}

// The same documents read without a local wait.
void registerDocumentRead(int objectType, bool sheets = true)
{
    RegisterExcelReportRead(objectType, [objectType, sheets](IKxConnectionWindow &owner, const TkxExcelReportRequest &r,
                                                             QObject *context,
                                                             std::function<void(TkxExcelReportWrite &, std::exception_ptr)> done) {
        const TReportDefinition def = ReadReportForDocument(r.ReportName);
        defreport::ReadStoredDocument(
            owner, objectType, r.Schema, r.ObjectName, def, context,
            [def, sheets, name = r.ObjectName, done](TDefinitionDocument &doc, std::exception_ptr error) {
                TkxExcelReportWrite write;
                if (!error) {
                    write.GetExcelFile = [def, doc, name](const QString &folder) {
                        return WriteExcelFile(def, doc, defreport::ReportFilePath(folder, name), ReportDefinitionFolder());
                    };
                    if (sheets)
                        write.GetExcelSheet = [def, doc](TkxWorksheet &sheet) { WriteExcelSheet(def, doc, sheet); };
                }
                done(write, error);
            });
    });
}

} // namespace

void RegisterRelationsWindows()
{
    RegisterObjectWindow(TObjectWindowKind::Table, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmTable(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode), args.DefTopRecord);
    });
    RegisterConstraintWindow();
    RegisterViewWindow();
    RegisterMViewWindow();
    RegisterRuleWindow();
    RegisterBulkScriptBuilder(otTable, TableScripts);
    RegisterRowScriptBuilder(otTable, TableRowScript);
    RegisterScriptBuilder(otView, ViewScript);
    RegisterScriptBuilder(otMaterializedView, MaterializedViewScript);
    RegisterScriptBuilder(otRule, RuleScript);
    registerDocumentBuilders(otTable, &defreport::StoredTableDocument);
    registerDocumentBuilders(otView, [](IKxConnectionWindow &owner, const QString &schema, const QString &name,
                                        const TReportDefinition &def) {
        return defreport::StoredViewDocument(owner, otView, schema, name, def);
    });
    registerDocumentBuilders(
        otMaterializedView,
        [](IKxConnectionWindow &owner, const QString &schema, const QString &name, const TReportDefinition &def) {
            return defreport::StoredViewDocument(owner, otMaterializedView, schema, name, def);
        },
        false);
    registerDocumentRead(otTable);
    registerDocumentRead(otView);
    registerDocumentRead(otMaterializedView, false);
}
