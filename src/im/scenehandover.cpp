/*
 * Queues deliveries from any thread under the mutex and runs them in order on this object's
 * thread, in time-boxed slices. m_scheduled keeps at most one drain queued, and runSlice clears it
 * only when it finds the queue empty.
 */
#include "im/scenehandover.h"

#include <QDeadlineTimer>
#include <QTimer>

SceneHandover::SceneHandover(int sliceMs, QObject *parent) : QObject(parent), m_sliceMs(sliceMs) {}

void SceneHandover::post(std::function<void()> delivery)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.push_back(std::move(delivery));
        // A drain is already queued or running, and it will reach this delivery.
        if (m_scheduled)
            return;
        m_scheduled = true;
    }
    QMetaObject::invokeMethod(this, &SceneHandover::runSlice, Qt::QueuedConnection);
}

int SceneHandover::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_waiting.size());
}

void SceneHandover::runSlice()
{
    const QDeadlineTimer slice(m_sliceMs, Qt::PreciseTimer);
    for (;;) {
        std::function<void()> delivery;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_waiting.empty()) {
                m_scheduled = false;
                return;
            }
            // The deadline is checked only between deliveries, so one that runs long overruns the
            // slice.
            if (slice.hasExpired())
                break;
            delivery = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        // Runs outside the lock, so a delivery can post again without deadlocking.
        delivery();
    }
    // The rest on a later turn, after the timers due by then (a frame among
    // them) had theirs.
    QTimer::singleShot(0, Qt::PreciseTimer, this, &SceneHandover::runSlice);
}
