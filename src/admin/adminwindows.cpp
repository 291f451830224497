#include "admin/adminwindows.h"

#include "admin/fdb.h"
#include "admin/fdbtest.h"
#include "admin/frmdblinklist.h"
#include "admin/feventlist.h"
#include "admin/flock.h"
#include "admin/fperform.h"
#include "admin/fsession.h"
#include "admin/fstorage.h"
#include "admin/fuserlist.h"
#include "browser/toolwindowopener.h"

void RegisterAdminWindows()
{
    RegisterToolWindow(TToolWindow::UserList, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmUserList>(owner);
    });
    RegisterToolWindow(TToolWindow::Session, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmSession>(owner);
    });
    RegisterToolWindow(TToolWindow::Database, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmDB>(owner);
    });
    RegisterToolWindow(TToolWindow::Perform, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmPerform>(owner);
    });
    RegisterToolWindow(TToolWindow::EventList, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return TfrmEventList::Open(owner);
    });
    RegisterToolWindow(TToolWindow::DBLink, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return TfrmDBLinkList::Open(owner);
    });
    RegisterToolWindow(TToolWindow::Lock, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmLock>(owner);
    });
    RegisterToolWindow(TToolWindow::Storage, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmStorage>(owner);
    });
    RegisterToolWindow(TToolWindow::DBTest, [](TfrmObject *owner, const TToolWindowArgs &) -> QWidget * {
        return TfrmDBTest::Open(owner);
    });
}
