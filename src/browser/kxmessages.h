// The program's own window messages. Windows tell each other about opened and
// closed connections, ask for reloads and for code assist with these event
// types, always sent synchronously (the receiver has acted when the send
// returns), like the messages of the original window system they stand for.
#pragma once

#include <QEvent>
#include <QList>

class QWidget;

// The numbers keep the original message numbers above QEvent::User so that a
// trace shows which message it was.
inline constexpr QEvent::Type WM_DBCHANGE = QEvent::Type(QEvent::User + 0x8001);
inline constexpr QEvent::Type WM_RELOADOBJECT = QEvent::Type(QEvent::User + 0x8002);
inline constexpr QEvent::Type WM_CODEASSIST = QEvent::Type(QEvent::User + 0x8003);

// A window message with its two parameters.
class TKxMessageEvent : public QEvent
{
public:
    explicit TKxMessageEvent(QEvent::Type type, qintptr wParam = 0, qintptr lParam = 0)
        : QEvent(type), WParam(wParam), LParam(lParam)
    {
    }
    qintptr WParam;
    qintptr LParam;
    // What the handler answers (0 when it leaves it).
    qintptr Result = 0;
};

// Sends a message to one window and waits until it is handled; returns the
// handler's answer.
qintptr SendKxMessage(QWidget *target, QEvent::Type type, qintptr wParam = 0, qintptr lParam = 0);

// The form widgets of the main window's MDI children in child order (index 0
// first; the order of creation). Empty when no main window is installed.
QList<QWidget *> MdiChildren();

// Sends a message to every MDI child, in child order. A child closed by an
// earlier receiver is skipped.
void BroadcastToMdiChildren(QEvent::Type type, qintptr wParam = 0, qintptr lParam = 0);

// Sends a message to every connection window, in child order.
void BroadcastToConnectionWindows(QEvent::Type type, qintptr wParam = 0, qintptr lParam = 0);

// Asks every connection window to reload its object list after an object was
// created, changed or dropped; returns when all have done so.
void RefreshObjectLists();
