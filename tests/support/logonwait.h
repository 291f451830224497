// The main window's command-line logon, run to its end: the logon goes on
// without a local wait, so a test waits until no logon is running.
#pragma once

#include "browser/frmobject.h"
#include "shell/frmmain.h"
#include "support/heldsession.h"

#include <QStringList>
#include <QtTest>

namespace kxtest {

inline void LogonFromCommandLine(TfrmMain &main, const QStringList &switches)
{
    main.LogonFromCommandLine(switches);
    QVERIFY(WaitWhile([] { return TfrmObject::LogonsRunning() > 0; }));
}

} // namespace kxtest
