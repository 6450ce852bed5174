// The calling thread's event loop, sampled every 10 ms while it runs: the
// longest time between two samples shows how long the loop was held up.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

class LoopGaps
{
public:
    LoopGaps()
    {
        m_ticks.setInterval(10);
        QObject::connect(&m_ticks, &QTimer::timeout,
                         [this] { m_longestMs = qMax(m_longestMs, m_sinceTick.restart()); });
    }

    void start()
    {
        m_longestMs = 0;
        m_sinceTick.start();
        m_ticks.start();
    }
    void stop() { m_ticks.stop(); }
    qint64 longestMs() const { return m_longestMs; }

private:
    QTimer m_ticks;
    QElapsedTimer m_sinceTick;
    qint64 m_longestMs = 0;
};
