#pragma once

#include "support/logonwindow.h"
#include "support/kxtestsupport.h"

#include "browser/browsertestwindow.h"
#include "browser/frmobject.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"

#include <QPointer>
#include <QTemporaryDir>

// What a benchmark of SQL windows runs in: settings and a history folder of
// its own, a scripted presenter, a shown main window, and a connection
// window logged on to the test cluster as its superuser.
struct SqlWindowBench
{
    SqlWindowBench()
    {
        main.show();
        AppOption.SQLBuf = 0;
        AppOption.TempDir = temp.path() + QLatin1Char('/');
    }
    // The connection window for new SQL windows (null when the logon failed).
    QPointer<TfrmObject> logon()
    {
        const kxtest::DbParams p = kxtest::dbParams();
        return kxtest::LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("public"), p.superUser,
                                 p.superPassword, clYellow);
    }

    kxtest::TempSettings settings;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope{&presenter};
    BrowserTestWindow main;
    QTemporaryDir temp;
};
