#include "datamove/datamovewindows.h"

#include "browser/toolwindowopener.h"
#include "datamove/frmdatagenerate.h"

void RegisterDatamoveWindows()
{
    RegisterToolWindow(TToolWindow::DataGenerate, [](TfrmObject *owner, const TToolWindowArgs &args) -> QWidget * {
        return TfrmDataGenerate::ShowWindow(owner, args.Schema, args.ObjectName);
    });
}
