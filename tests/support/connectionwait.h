// The wait for a connection window to be done with its reads and commands,
// each seen through the object the window gives it a name: its load state
// ("kxWindowLoad": the tree's schema list, the lookups of its commands), the
// object list's read ("lstObject"), and a drop, rename or index rebuild still
// under way ("kxCommandRun", there until the run's last step, which follows
// the execution dialog's close, has begun). Header only, for the tests and
// benchmarks that link the browser library.
#pragma once

#include "browser/frmobject.h"
#include "browser/objectlistview.h"
#include "support/loadwait.h"
#include "support/windowwait.h"

#include <QPointer>
#include <QString>

namespace kxtest {

// Whether the connection window is busy with one of those.
inline bool ConnectionWindowBusy(const TfrmObject &form)
{
    const auto *loads = form.findChild<TkxLoadState *>(QStringLiteral("kxWindowLoad"), Qt::FindDirectChildrenOnly);
    const auto *list = form.findChild<TObjectListView *>(QStringLiteral("lstObject"));
    if (!loads || !list)
        qFatal("the connection window has no load state or object list");
    return loads->Running() || list->Filling()
           || form.findChild<QObject *>(QStringLiteral("kxCommandRun"), Qt::FindDirectChildrenOnly);
}

// waitLoaded for a connection window: until none of those is busy.
[[nodiscard]] inline TfrmObject *waitLoaded(TfrmObject *form, int limitMs = WaitLimitMs)
{
    return waitWhile(form, ConnectionWindowBusy, limitMs);
}

[[nodiscard]] inline TfrmObject *waitLoaded(const QPointer<TfrmObject> &form, int limitMs = WaitLimitMs)
{
    return waitLoaded(form.data(), limitMs);
}

} // namespace kxtest
