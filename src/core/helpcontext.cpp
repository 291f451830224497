/*
 * Keeps one program-wide help handler and passes help requests to it.
 */
#include "helpcontext.h"

#include <QEvent>
#include <QWhatsThis>

namespace {

THelpHandler &helpHandler()
{
    static THelpHandler handler;
    return handler;
}

} // namespace

void SetHelpHandler(THelpHandler handler)
{
    helpHandler() = std::move(handler);
}

void AppHelpContext(int context)
{
    if (helpHandler())
        helpHandler()(context);
}

bool TakeHelpButton(QEvent *event, int context)
{
    if (event->type() != QEvent::EnterWhatsThisMode)
        return false;
    // Qt is already in the mode when this event arrives, so it is left before the help page opens.
    QWhatsThis::leaveWhatsThisMode();
    AppHelpContext(context);
    return true;
}
