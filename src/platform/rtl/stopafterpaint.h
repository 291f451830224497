// Stops the process (SIGSTOP) a given time after a window's first paint, so
// that the start-up benchmark can read what the process holds then. Header
// only: the benchmark's bare window program includes it without the library.
#pragma once

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <csignal>

class TkxStopAfterPaint : public QObject
{
public:
    TkxStopAfterPaint(QWidget *window, int ms) : QObject(window), m_ms(ms) { window->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(m_ms, this, [] { std::raise(SIGSTOP); });
        }
        return false;
    }

private:
    int m_ms;
};
