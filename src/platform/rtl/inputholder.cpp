#include "inputholder.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QVariant>

void TkxInputHolder::Hold()
{
    QCoreApplication::instance()->installEventFilter(this);
}

void TkxInputHolder::Release()
{
    QCoreApplication::instance()->removeEventFilter(this);
    auto held = std::move(m_held);
    m_held.clear();
    for (auto &h : held)
        if (h.first)
            QCoreApplication::postEvent(h.first, h.second.release());
}

bool TkxInputHolder::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return EscapePressed();
        [[fallthrough]];
    case QEvent::KeyRelease:
        if (!watched->isWidgetType())
            return false;
        m_held.emplace_back(QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone()));
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        if (!watched->isWidgetType())
            return false;
        // A cancel button of the wait itself (a widget whose property
        // "kxCancelsWait" is true) takes its clicks at once.
        if (watched->property("kxCancelsWait").toBool())
            return false;
        m_held.emplace_back(QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone()));
        return true;
    default:
        return false;
    }
}
