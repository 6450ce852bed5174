// Fetches the messages kept on the OA server for the scene, and decodes the
// hexadecimal texts they carry.
#pragma once

#include "local/lazynetworkmanager.h"

#include <QObject>
#include <QString>

class QNetworkReply;

class ChatMessageFromServer : public QObject
{
    Q_OBJECT
public:
    explicit ChatMessageFromServer(QObject *parent = nullptr);

    static ChatMessageFromServer *getInstance();

    Q_INVOKABLE void getMsgServer(const QString &cookie, const QString &strSeverAddress);
    // Lenient: characters that are not hexadecimal digits are skipped, and a
    // zero byte ends the text.
    Q_INVOKABLE QString strHexToText(const QString &strText);

public slots:
    void replyFinished(QNetworkReply *reply);

signals:
    void sigReplyMessage(const QString &strMsg);

private:
    LazyNetworkManager m_manager;
};
