// Asks the OA server for user information or stores the user's signature;
// the answer goes to the scene with the tag of the latest call.
#pragma once

#include "local/lazynetworkmanager.h"

#include <QObject>
#include <QString>

class QNetworkReply;

class ChatGetUserInfo : public QObject
{
    Q_OBJECT
public:
    explicit ChatGetUserInfo(QObject *parent = nullptr);

    static ChatGetUserInfo *getInstance();

    Q_INVOKABLE void getUserInfo(const QString &cookie, const QString &strSeverAddress, int flag);
    // The URL carries the signature; the request is the same as above.
    Q_INVOKABLE void sendSignatureToServer(const QString &cookie, const QString &strSeverAddress,
                                           int flag);

public slots:
    void replyFinished(QNetworkReply *reply);

signals:
    void sigReplyMessage(const QString &strMsg, int flag);

private:
    LazyNetworkManager m_manager;
    int m_echoedFlag = 0;
};
