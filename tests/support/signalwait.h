// Waiting in tests without blocking the event loop: for a condition, for a
// recorded signal that matches, and for the messaging session to sign in.
#pragma once

#include "queuedsignalspy.h"
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class ProsodyServer;

class SignalWait
{
public:
    static bool until(const std::function<bool()> &condition, int timeoutMs);
    // The arguments of the first recorded emission that `match` accepts; empty on time-out.
    static QList<QVariant> firstMatch(QSignalSpy &spy,
                                      const std::function<bool(const QList<QVariant> &)> &match,
                                      int timeoutMs = 10000);
    // Signs the session in to `server` as organisation `oid`, user `user`;
    // true once it reported "即时通讯服务连接成功".
    static bool signIn(const ProsodyServer &server, const QString &user, const QString &password,
                       const QString &oid = QStringLiteral("1"));
};
