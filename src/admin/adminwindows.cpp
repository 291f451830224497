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
    RegisterToolWindow(TToolWindow::UserList, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmUserList>(owner);
    });
    RegisterToolWindow(TToolWindow::Session, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmSession>(owner);
    });
    RegisterToolWindow(TToolWindow::Database, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmDB>(owner);
    });
    RegisterToolWindow(TToolWindow::Perform, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmPerform>(owner);
    });
    RegisterToolWindow(TToolWindow::EventList, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return TfrmEventList::Open(owner);
    });
    RegisterToolWindow(TToolWindow::DBLink, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return TfrmDBLinkList::Open(owner);
    });
    RegisterToolWindow(TToolWindow::Lock, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmLock>(owner);
    });
    RegisterToolWindow(TToolWindow::Storage, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return OpenAdminWindow<TfrmStorage>(owner);
    });
    RegisterToolWindow(TToolWindow::DBTest, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return TfrmDBTest::Open(owner);
    });
}
