#include "browser/kxmessages.h"

#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

qintptr SendKxMessage(QWidget *target, QEvent::Type type, qintptr wParam, qintptr lParam)
{
    if (!target)
        return 0;
    TKxMessageEvent event(type, wParam, lParam);
    QCoreApplication::sendEvent(target, &event);
    return event.Result;
}

namespace kxmessages {
void broadcast(QEvent::Type type, qintptr wParam, qintptr lParam, bool connectionWindowsOnly)
{
    // Receivers may close windows (a reload that fails, a connection change),
    // so the list is taken first and each window checked before its send.
    QList<QPointer<QWidget>> targets;
    for (QWidget *child : MdiChildren()) {
        if (!connectionWindowsOnly || qobject_cast<TfrmObject *>(child))
            targets.append(child);
    }
    for (const QPointer<QWidget> &target : targets) {
        if (target)
            SendKxMessage(target, type, wParam, lParam);
    }
}
} // namespace kxmessages

void BroadcastToMdiChildren(QEvent::Type type, qintptr wParam, qintptr lParam)
{
    kxmessages::broadcast(type, wParam, lParam, false);
}

void BroadcastToConnectionWindows(QEvent::Type type, qintptr wParam, qintptr lParam)
{
    kxmessages::broadcast(type, wParam, lParam, true);
}

void RefreshObjectLists()
{
    BroadcastToConnectionWindows(WM_RELOADOBJECT);
}
