/*
 * Fetches the messages kept on the server with the session cookie and emits each reply's text; it
 * also decodes the hexadecimal text those messages carry.
 */
#include "oa/chatmessagefromserver.h"

#include "local/zeroendedtext.h"
#include "oa/oahttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

ChatMessageFromServer::ChatMessageFromServer(QObject *parent)
    : QObject(parent), m_manager(this, [this](QNetworkAccessManager *manager) {
          connect(manager, &QNetworkAccessManager::finished, this,
                  &ChatMessageFromServer::replyFinished);
      })
{
}

ChatMessageFromServer *ChatMessageFromServer::getInstance()
{
    static ChatMessageFromServer *instance = new ChatMessageFromServer;
    return instance;
}

void ChatMessageFromServer::getMsgServer(const QString &cookie, const QString &strSeverAddress)
{
    OaHttp::getWithSession(m_manager.get(), strSeverAddress, cookie);
}

QString ChatMessageFromServer::strHexToText(const QString &strText)
{
    // The text is cut at a zero character and hex-decoded with non-digits skipped, then cut again
    // at a decoded zero byte: "48690041" gives "Hi".
    return ZeroEndedText::fromUtf8(QByteArray::fromHex(ZeroEndedText::cut(strText.toLatin1())));
}

void ChatMessageFromServer::replyFinished(QNetworkReply *reply)
{
    // Deletion is deferred, so the reply can still be read for the signal.
    reply->deleteLater();
    emit sigReplyMessage(OaHttp::replyText(reply));
}
