/*
 * Turns a caught exception into a message box or a log line, taking the text from Exception's
 * message() where it can and from what() otherwise.
 */
#include "core/exceptiondisplay.h"

#include "core/messagedialogs.h"
#include "platform/rtl/kxexception.h"

#include <QtGlobal>

void ShowApplicationException(const std::exception &error)
{
    // Tested before a text is chosen, so that an abort opens no box.
    if (dynamic_cast<const EAbort *>(&error))
        return;
    if (const auto *e = dynamic_cast<const Exception *>(&error))
        AppMessageBox(e->message(), MB_ICONERROR);
    else
        AppMessageBox(QString::fromUtf8(error.what()), MB_ICONERROR);
}

void LogIgnoredException(const char *step, const std::exception &error)
{
    if (const auto *e = dynamic_cast<const Exception *>(&error))
        qWarning("%s: %s", step, qUtf8Printable(e->message()));
    else
        qWarning("%s: %s", step, error.what());
}
