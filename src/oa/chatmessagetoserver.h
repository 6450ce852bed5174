// Posts the OA upload form without a file part and hands the answer to the
// scene whatever it holds.
#pragma once

#include "local/lazynetworkmanager.h"

#include <QObject>
#include <QString>

class QNetworkReply;

class ChatMessageToServer : public QObject
{
    Q_OBJECT
public:
    explicit ChatMessageToServer(QObject *parent = nullptr);

    static ChatMessageToServer *getInstance();

    Q_INVOKABLE void sendMsgServer(const QString &cookie, const QString &strSeverAddress);

public slots:
    void replyFinished(QNetworkReply *reply);

signals:
    void sigReplyMessage(const QString &strMsg);

private:
    LazyNetworkManager m_manager;
};
