// The main window's command-line logon, run to its end: the logon goes on
// without a local wait, so a test waits until no logon is running.
#pragma once

#include "shell/frmlogon.h"
#include "shell/frmmain.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"

#include <QApplication>
#include <QStringList>
#include <QtTest>

namespace kxtest {

// The command-line switches that log the cluster's ordinary user on to `schema`.
inline QStringList logonSwitches(const DbParams &p, const QString &schema = QStringLiteral("public"))
{
    return {"/u=" + p.user, "/PS=" + p.password, "/D=" + p.database, "/H=" + p.host,
            "/P=" + QString::number(p.port), "/S=" + schema};
}

// A logon runs: its dialog stays, hidden for a logon from the command line,
// until the logon has ended (it is then deleted later, which a wait's events
// carry out).
inline bool logonRunning()
{
    for (const QWidget *window : QApplication::topLevelWidgets())
        if (qobject_cast<const TfrmLogon *>(window))
            return true;
    return false;
}

inline void LogonFromCommandLine(TfrmMain &main, const QStringList &switches)
{
    main.LogonFromCommandLine(switches);
    QVERIFY(WaitWhile(logonRunning));
}

} // namespace kxtest
