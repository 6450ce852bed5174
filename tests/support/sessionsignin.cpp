#include "sessionsignin.h"

#include "im/loginserver.h"
#include "signalwait.h"
#include "xmpptestserver.h"

bool signInSession(const XmppTestServer &server, const QString &user, const QString &password,
                   const QString &oid)
{
    LoginServer *login = LoginServer::getInstance();
    QSignalSpy reasons(login, &LoginServer::sigGetConReason);
    login->loginSeverfunction(user, password, server.domain(), server.domain(),
                              QString::number(server.port()), oid);
    const QString connected = QStringLiteral("即时通讯服务连接成功");
    return !SignalWait::firstMatch(
                reasons, [&](const QList<QVariant> &args) { return args.at(0) == connected; },
                15000)
                .isEmpty();
}
