/*
 * Filters the application's events during a wait and queues copies of the user input aimed at held
 * widgets. Hold() starts the filter, eventFilter() fills the queue, and Release() or
 * ReleaseFreed() posts the copies back through the event loop. Subclasses narrow what is held and
 * decide what Escape does.
 */
#include "inputholder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVariant>
#include <QWidget>

void TkxInputHolder::Hold()
{
    QCoreApplication::instance()->installEventFilter(this);
}

void TkxInputHolder::Release()
{
    // The filter goes first, so that the posted events are not caught again on delivery.
    QCoreApplication::instance()->removeEventFilter(this);
    auto held = std::move(m_held);
    m_held.clear();
    for (auto &h : held)
        if (h.first)
            QCoreApplication::postEvent(h.first, h.second.release());
}

void TkxInputHolder::ReleaseFreed()
{
    auto held = std::move(m_held);
    m_held.clear();
    for (auto &h : held) {
        if (!h.first)
            continue;
        // The cast holds because eventFilter() queues events for widgets only. The filter is still
        // installed, so a posted event is checked by Holds() again when it arrives.
        if (Holds(static_cast<QWidget *>(h.first.data())))
            m_held.push_back(std::move(h));
        else
            QCoreApplication::postEvent(h.first, h.second.release());
    }
}

bool TkxInputHolder::Holds(const QWidget *) const
{
    return true;
}

QWidget *TkxInputHolder::WaitingWindow()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    QWidget *w = QApplication::focusWidget();
    if (!w)
        w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    // Climbing from the inside out finds an MDI sub-window before the frame window around it.
    for (; w; w = w->parentWidget())
        if (w->isWindow() || qobject_cast<QMdiSubWindow *>(w))
            return w;
    return nullptr;
}

bool TkxInputHolder::BelongsTo(const QWidget *window, const QWidget *target)
{
    if (!window || !target)
        return false;
    if (window == target || window->isAncestorOf(target))
        return true;
    const auto *sub = qobject_cast<const QMdiSubWindow *>(window);
    QMdiArea *area = sub ? sub->mdiArea() : nullptr;
    if (!area || area->activeSubWindow() != sub || target->window() != area->window())
        return false;
    // A widget in another sub-window shares the frame but does not belong to this one.
    for (const QWidget *w = target; w; w = w->parentWidget())
        if (qobject_cast<const QMdiSubWindow *>(w))
            return false;
    return true;
}

bool TkxInputHolder::IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

bool TkxInputHolder::eventFilter(QObject *watched, QEvent *event)
{
    // Painting, timers and other events carry on during the wait.
    if (event->type() != QEvent::ShortcutOverride && !IsUserInput(event->type()))
        return false;
    if (!watched->isWidgetType() || !Holds(static_cast<QWidget *>(watched)))
        return false;
    const auto *target = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // A shortcut would run its command inside the wait: the key is
        // taken as a plain key press instead, which is then held.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return false;
        event->accept();
        return true;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return EscapePressed(target);
        break;
    // Only the press of Escape is special; its release is queued like other keys.
    case QEvent::KeyRelease:
        break;
    default:
        // A cancel button of the wait itself (a widget whose property
        // "kxCancelsWait" is true) takes its clicks at once.
        if (PassesCancelButtons() && watched->property("kxCancelsWait").toBool())
            return false;
        break;
    }
    // Qt keeps ownership of the event being delivered, so the queue needs its own copy.
    m_held.emplace_back(QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone()));
    return true;
}
