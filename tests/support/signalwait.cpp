#include "signalwait.h"

#include "loginserver.h"
#include "prosodyserver.h"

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

bool SignalWait::signIn(const ProsodyServer &server, const QString &user, const QString &password,
                        const QString &oid)
{
    LoginServer *login = LoginServer::getInstance();
    QSignalSpy reasons(login, &LoginServer::sigGetConReason);
    login->loginSeverfunction(user, password, server.domain(), server.domain(),
                              QString::number(server.port()), oid);
    const QString connected = QStringLiteral("即时通讯服务连接成功");
    return !firstMatch(
                reasons, [&](const QList<QVariant> &args) { return args.at(0) == connected; },
                15000)
                .isEmpty();
}
