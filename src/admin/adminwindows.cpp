#include "admin/adminwindows.h"

#include "admin/flock.h"
#include "admin/fsession.h"
#include "browser/toolwindowopener.h"

void RegisterAdminWindows()
{
    RegisterToolWindow(TToolWindow::Session, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmSession>(owner);
    });
    RegisterToolWindow(TToolWindow::Lock, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmLock>(owner);
    });
}
