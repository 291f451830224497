#include "shell/shellwindows.h"

#include "admin/adminwindows.h"
#include "analysis/analysiswindows.h"
#include "browser/toolwindowopener.h"
#include "core/kxconnectionwindow.h"
#include "datamove/datamovewindows.h"
#include "objects/objectswindows.h"
#include "relations/relationswindows.h"
#include "shell/frmlogon.h"
#include "sqlwindow/sqlwindows.h"

void RegisterShellWindows()
{
    // Logon to another schema of the same server: the dialog is shown with
    // the connection's values and no password; no automatic logon.
    RegisterToolWindow({.Kind = TToolWindow::Logon, .Name = QStringLiteral("接続"),
                        .Open = [](IKxConnectionWindow *, const TToolWindowArgs &args) -> QWidget * {
                            TfrmLogon::ShowWindow(args.Server, args.Port, args.Database, args.Schema, args.User,
                                                  QString(), false);
                            return nullptr;
                        }});
}

// The libraries' tool windows stand in the menus in this order (the analysis
// windows before the load test of the administration library).
void RegisterProgramWindows()
{
    RegisterObjectsWindows();
    RegisterRelationsWindows();
    RegisterSqlWindowWindows();
    RegisterShellWindows();
    RegisterDatamoveWindows();
    RegisterAnalysisWindows();
    RegisterAdminWindows();
}
