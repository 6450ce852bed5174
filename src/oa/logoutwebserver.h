// Closes the OA web session: a GET of the logout URL with the session cookie;
// only a reply whose "flag" is true reaches the scene.
#pragma once

#include "local/lazynetworkmanager.h"

#include <QObject>
#include <QString>

class QNetworkReply;

class LogoutWebServer : public QObject
{
    Q_OBJECT
public:
    explicit LogoutWebServer(QObject *parent = nullptr);

    static LogoutWebServer *getInstance();

    Q_INVOKABLE void logoutServer(const QString &strSever, const QString &strJessionId, int bFlag);

public slots:
    void replyFinished(QNetworkReply *reply);

signals:
    void sigReplyMessage(const QString &strMsg, int bFlag);

private:
    LazyNetworkManager m_manager;
    int m_echoedFlag = 0;
};
