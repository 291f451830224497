/*
 * Hands the browser library the factories for this library's windows: one for SQL windows, three
 * for tool windows and one called directly for stored programs. Registering creates no window; a
 * factory runs later, when an opener calls it with the connection window and the arguments of the
 * request. The registration therefore has to come before the first such request.
 */
#include "sqlwindow/sqlwindows.h"

#include "core/kxconnectionwindow.h"
#include "browser/sqlwindowopener.h"
#include "browser/toolwindowopener.h"
#include "browser/workspaceview.h"
#include "controls/kxmemo.h"
#include "sqlwindow/fexecscr.h"
#include "sqlwindow/frmexecproc.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/ftmplate.h"

void RegisterSqlWindowWindows()
{
    RegisterSQLWindow([](IKxConnectionWindow *owner, const TSQLWindowRequest &request) -> QWidget * {
        auto *window = new TfrmSQL(ConnectionWidget(owner));
        // The text goes in before the plan or the run is asked for, as both start from the
        // window's content; with both flags set the plan comes first.
        if (!request.Text.isEmpty())
            window->SetSQLText(request.Text);
        if (request.Explain)
            window->ShowExplain();
        if (request.Execute)
            window->actExecExecute();
        return window;
    });
    RegisterToolWindow({.Kind = TToolWindow::ExecScript, .Name = QStringLiteral("スクリプト実行"),
                        .Open = [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
                            return TfrmExecScript::ShowWindow(owner);
                        }});
    RegisterToolWindow({.Kind = TToolWindow::Template, .Name = QStringLiteral("SQLテンプレート"),
                        .Open = [](IKxConnectionWindow *, const TToolWindowArgs &args) -> QWidget * {
                            return TfrmTemplate::ShowWindow(args.SearchWord);
                        }});
    RegisterToolWindow({.Kind = TToolWindow::ExecProc, .Name = QStringLiteral("ストアドプログラムの実行"),
                        .Open = [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * {
                            return new TfrmExecProc(ConnectionWidget(owner), args.Schema, args.ObjectName,
                                                    args.ObjectType, args.OID, args.PLpgSQL);
                        }});
    // The last argument is fixed to true here, while the tool window above takes it from the
    // request's PLpgSQL.
    SetExecProcOpener([](IKxConnectionWindow &form, const QString &schema, const QString &name, int objectType, qint64 oid) {
        new TfrmExecProc(form.Widget(), schema, name, objectType, oid, true);
    });
}
