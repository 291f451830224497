// A further connection window of the ordinary test user beside the one a
// test stands on: another window of the program on the same database, told
// apart by its colour. Header only, for the tests that link the browser
// library.
#pragma once

#include "support/kxtestsupport.h"
#include "support/logonwindow.h"

namespace kxtest {

// The window once its logon has ended (its object list may still be read), or
// the logon's failure thrown.
inline TfrmObject *secondLogon()
{
    const DbParams p = dbParams();
    return LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("public"), p.user, p.password,
                       clAqua);
}

} // namespace kxtest
