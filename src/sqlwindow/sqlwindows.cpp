#include "sqlwindow/sqlwindows.h"

#include "browser/frmobject.h"
#include "browser/sqlwindowopener.h"
#include "browser/toolwindowopener.h"
#include "browser/workspaceview.h"
#include "controls/kxmemo.h"
#include "sqlwindow/fexecscr.h"
#include "sqlwindow/frmexecproc.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/ftmplate.h"

#include <QToolButton>

void RegisterSqlWindowWindows()
{
    RegisterSQLWindow([](TfrmObject *owner, const TSQLWindowRequest &request) -> QWidget * {
        auto *window = new TfrmSQL(owner);
        if (!request.Text.isEmpty())
            window->SetSQLText(request.Text);
        if (request.Explain) {
            window->btnExplan->setChecked(true);
            window->btnExplanClick();
        }
        if (request.Execute)
            window->actExecExecute();
        return window;
    });
    RegisterToolWindow(TToolWindow::ExecScript, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return TfrmExecScript::ShowWindow(owner);
    });
    RegisterToolWindow(TToolWindow::Template, [](TfrmObject *, const TToolWindowArgs &args) -> QWidget * {
        return TfrmTemplate::ShowWindow(args.SearchWord);
    });
    RegisterToolWindow(TToolWindow::ExecProc, [](TfrmObject *owner, const TToolWindowArgs &args) -> QWidget * {
        return new TfrmExecProc(owner, args.Schema, args.ObjectName, args.ObjectType, args.OID, args.PLpgSQL);
    });
    SetExecProcOpener([](TfrmObject &form, const QString &schema, const QString &name, int objectType, qint64 oid) {
        new TfrmExecProc(&form, schema, name, objectType, oid, true);
    });
}
