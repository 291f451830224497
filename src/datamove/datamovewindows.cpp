#include "datamove/datamovewindows.h"

#include "browser/toolwindowopener.h"
#include "datamove/fexp.h"

void RegisterDatamoveWindows()
{
    RegisterToolWindow(TToolWindow::Export, [](TfrmObject *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmExp::Open(owner, args);
    });
}
