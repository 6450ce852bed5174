// Waiting in tests without blocking the event loop: for a condition and for
// a recorded signal that matches.
#pragma once

#include "queuedsignalspy.h"
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class SignalWait
{
public:
    static bool until(const std::function<bool()> &condition, int timeoutMs);
    // The arguments of the first recorded emission that `match` accepts; empty on time-out.
    static QList<QVariant> firstMatch(QSignalSpy &spy,
                                      const std::function<bool(const QList<QVariant> &)> &match,
                                      int timeoutMs = 10000);
};
