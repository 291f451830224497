// The longest gap between the ticks of a 10 ms timer while the probe lives:
// the longest step the event loop took meanwhile.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

class EventLoopProbe
{
public:
    EventLoopProbe()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start(10);
    }
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
