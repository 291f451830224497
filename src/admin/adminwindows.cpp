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

namespace {

// A tool window opened from the connection window alone.
template <auto Open>
void registerOpener(TToolWindow window)
{
    RegisterToolWindow(window, [](IKxConnectionWindow *owner, const TToolWindowArgs &) -> QWidget * {
        return Open(owner);
    });
}

} // namespace

void RegisterAdminWindows()
{
    registerOpener<&OpenAdminWindow<TfrmUserList>>(TToolWindow::UserList);
    registerOpener<&OpenAdminWindow<TfrmSession>>(TToolWindow::Session);
    registerOpener<&OpenAdminWindow<TfrmDB>>(TToolWindow::Database);
    registerOpener<&OpenAdminWindow<TfrmPerform>>(TToolWindow::Perform);
    registerOpener<&TfrmEventList::Open>(TToolWindow::EventList);
    registerOpener<&TfrmDBLinkList::Open>(TToolWindow::DBLink);
    registerOpener<&OpenAdminWindow<TfrmLock>>(TToolWindow::Lock);
    registerOpener<&OpenAdminWindow<TfrmStorage>>(TToolWindow::Storage);
    registerOpener<&TfrmDBTest::Open>(TToolWindow::DBTest);
}
