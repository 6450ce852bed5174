#include "signalwait.h"

#include <QElapsedTimer>
#include <QTest>

bool SignalWait::until(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

QList<QVariant> SignalWait::firstMatch(QSignalSpy &spy,
                                       const std::function<bool(const QList<QVariant> &)> &match,
                                       int timeoutMs)
{
    QList<QVariant> found;
    until(
        [&] {
            for (const QList<QVariant> &args : spy) {
                if (match(args)) {
                    found = args;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}
