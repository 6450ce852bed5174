// Signs the messaging session in for tests of the messaging subsystem.
#pragma once

#include <QString>

class XmppTestServer;

// Signs the session in to `server` as organisation `oid`, user `user`;
// true once it reported "即时通讯服务连接成功".
bool signInSession(const XmppTestServer &server, const QString &user, const QString &password,
                   const QString &oid = QStringLiteral("1"));
