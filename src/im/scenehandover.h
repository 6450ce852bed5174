// Hands what the receive worker read to the thread this object lives on (the
// scene's), in order, and runs it there in slices of a few milliseconds per
// turn of the event loop: a burst of thousands of messages leaves room for
// frames and input between slices instead of holding the loop until the last.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

class SceneHandover : public QObject
{
    Q_OBJECT
public:
    explicit SceneHandover(int sliceMs = 8, QObject *parent = nullptr);

    // From any thread: `delivery` runs on this object's thread after those
    // posted before it.
    void post(std::function<void()> delivery);
    // Posted and not run yet.
    int waiting() const;

private:
    void runSlice();

    const int m_sliceMs;
    mutable std::mutex m_mutex; // guards the members below
    std::deque<std::function<void()>> m_waiting;
    bool m_scheduled = false;
};
