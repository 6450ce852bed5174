// Asks the OA server for the conversation list and hands the answer to the
// scene unparsed.
#pragma once

#include "local/lazynetworkmanager.h"

#include <QObject>
#include <QString>

class QNetworkReply;

class ConversationList : public QObject
{
    Q_OBJECT
public:
    explicit ConversationList(QObject *parent = nullptr);

    static ConversationList *getInstance();

    Q_INVOKABLE void getConversationList(const QString &cookie, const QString &strSeverAddress);

public slots:
    void replyFinished(QNetworkReply *reply);

signals:
    void sigReplyMessage(const QString &strMsg);

private:
    LazyNetworkManager m_manager;
};
