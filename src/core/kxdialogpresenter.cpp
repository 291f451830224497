/*
 * Picks the presenter that answers dialogs, afresh at each call: the installed one, or one shared
 * widget presenter while the pointer is null.
 */
#include "core/kxdialogpresenter.h"
#include "core/kxwidgetpresenter.h"

namespace kxdialogpresenter {

TkxDialogPresenter *installed = nullptr;

TkxDialogPresenter &widgetPresenter()
{
    static TkxWidgetPresenter presenter;
    return presenter;
}

} // namespace kxdialogpresenter

TkxDialogPresenter &DialogPresenter()
{
    if (kxdialogpresenter::installed)
        return *kxdialogpresenter::installed;
    return kxdialogpresenter::widgetPresenter();
}

TkxDialogPresenter *SetDialogPresenter(TkxDialogPresenter *presenter)
{
    // Saved before it is overwritten, so that nested scopes can restore in reverse order.
    TkxDialogPresenter *previous = kxdialogpresenter::installed;
    kxdialogpresenter::installed = presenter;
    return previous;
}

bool PromptForFile(TkxFileRequest &request)
{
    return DialogPresenter().fileDialog(request);
}
