#include "sqlwindow/sqlwindows.h"

#include "browser/sqlwindowopener.h"
#include "controls/kxmemo.h"
#include "browser/frmobject.h"
#include "sqlwindow/fsql.h"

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
}
