#include "datamove/datamovewindows.h"

#include "browser/frmscriptoption.h"
#include "browser/toolwindowopener.h"
#include "controls/kximagelist.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "platform/db/kxconnection.h"
#include "datamove/datapump.h"
#include "datamove/fexp.h"
#include "datamove/fexpdp.h"
#include "datamove/fimp.h"
#include "datamove/fimpdp.h"
#include "datamove/floader.h"
#include "datamove/frmdatagenerate.h"
#include "datamove/frmnametable.h"

namespace {

// The backup of the 管理 menu: the schema choice, on the connection's default
// schema.
TToolWindowArgs schemaBackup(IKxConnectionWindow *owner)
{
    TToolWindowArgs args;
    args.Mode = 1;
    args.SchemaText = owner->DefaultSchema();
    return args;
}

// The data pump export: the user choice, on the connection's own user.
TToolWindowArgs userExport(IKxConnectionWindow *owner)
{
    TToolWindowArgs args;
    args.Mode = 1;
    args.NameText = owner->Session().Connection() ? owner->Session().Connection()->Params().Values(QStringLiteral("User_Name"))
                                             : QString();
    return args;
}

// A window of the 管理 menu's backup and restore group.
TToolWindowRow backupRow(TToolWindow kind, const char *name, const char *command, const char *caption,
                         const char *hint, int image, TToolWindowFactory open,
                         TToolWindowArgs (*args)(IKxConnectionWindow *) = nullptr)
{
    return {.Kind = kind, .Name = QString::fromUtf8(name), .Place = TToolPlace::Backup,
            .Command = QLatin1String(command), .Caption = QString::fromUtf8(caption), .Hint = QString::fromUtf8(hint),
            .Image = image, .Args = args, .Open = std::move(open)};
}

// The opener of a window that takes the command's arguments whole.
template <auto Open>
TToolWindowFactory opener()
{
    return [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * { return Open(owner, args); };
}

} // namespace

void RegisterDatamoveWindows()
{
    using W = TToolWindow;
    for (TToolWindowRow &row : QList<TToolWindowRow>{
             backupRow(W::Export, "バックアップ", "actAdminExport", "バックアップ(&B)",
                       "バックアップ|バックアップ操作画面を開きます。", kximg::Export, opener<&TfrmExp::Open>(), schemaBackup),
             backupRow(W::Import, "リストア", "actAdminImport", "リストア(&E)", "リストア|リストア操作画面を開きます。",
                       kximg::Import, opener<&TfrmImp::Open>()),
             backupRow(W::Loader, "ロード", "actAdminLoad", "ロード(&O)", "ロード|SQL*Loader操作画面を開きます。",
                       kximg::Load, opener<&TfrmLoader::Open>()),
             backupRow(W::ExportDP, "DataPumpエクスポート", "actAdminExportdp", "DataPumpエクスポート",
                       "DataPumpエクスポート", -1, opener<&TfrmExpdp::Open>(), userExport),
             backupRow(W::ImportDP, "DataPumpインポート", "actAdminImportdp", "DataPumpインポート", "DataPumpインポート",
                       -1, opener<&TfrmImpdp::Open>()),
             {.Kind = W::DataGenerate, .Name = QStringLiteral("データ生成ツール"),
              .Open = [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * {
                  return TfrmDataGenerate::ShowWindow(owner, args.Schema, args.ObjectName);
              }},
         })
        RegisterToolWindow(std::move(row));
    SetNameTableEditor([](IKxConnectionWindow &owner) { TfrmNameTable::ShowWindow(&owner); });
    // Logons left behind by export or import runs ended by a kill or a crash.
    kxdatamove::RemoveDeadParameterFiles(kxdatamove::PrivateRuntimeFolder());
}
