// A QSignalSpy that records through a queued connection, so signals emitted
// on the messaging workers are recorded on the test's own thread. A plain
// QSignalSpy appends from the emitting thread while the test reads the list.
#pragma once

#include <QMetaMethod>
#include <QSignalSpy>

class QueuedSignalSpy : public QSignalSpy
{
public:
    template <typename Func>
    QueuedSignalSpy(const typename QtPrivate::FunctionPointer<Func>::Object *sender, Func signal)
        : QSignalSpy(sender, signal)
    {
        const QMetaMethod method = QMetaMethod::fromSignal(signal);
        QObject::disconnect(sender, method, this, QMetaMethod());
        // QSignalSpy records in its first method after QObject's own.
        QMetaObject::connect(sender, method.methodIndex(), this,
                             QObject::staticMetaObject.methodCount(), Qt::QueuedConnection);
    }
};
