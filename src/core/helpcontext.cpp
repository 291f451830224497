#include "helpcontext.h"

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
