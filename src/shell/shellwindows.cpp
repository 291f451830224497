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
    RegisterToolWindow(TToolWindow::Logon, [](IKxConnectionWindow *, const TToolWindowArgs &args) -> QWidget * {
        TfrmLogon::ShowWindow(args.Server, args.Port, args.Database, args.Schema, args.User, QString(), false);
        return nullptr;
    });
}

void RegisterProgramWindows()
{
    RegisterObjectsWindows();
    RegisterRelationsWindows();
    RegisterSqlWindowWindows();
    RegisterShellWindows();
    RegisterAdminWindows();
    RegisterDatamoveWindows();
    RegisterAnalysisWindows();
}
