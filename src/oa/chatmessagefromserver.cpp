#include "chatmessagefromserver.h"

#include "oahttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
QByteArray cutAtZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}
} // namespace

ChatMessageFromServer::ChatMessageFromServer(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this,
            &ChatMessageFromServer::replyFinished);
}

ChatMessageFromServer *ChatMessageFromServer::getInstance()
{
    static ChatMessageFromServer *instance = new ChatMessageFromServer;
    return instance;
}

void ChatMessageFromServer::getMsgServer(const QString &cookie, const QString &strSeverAddress)
{
    OaHttp::getWithSession(m_manager, strSeverAddress, cookie);
}

QString ChatMessageFromServer::strHexToText(const QString &strText)
{
    const QByteArray bytes = QByteArray::fromHex(cutAtZero(strText.toLatin1()));
    return QString::fromUtf8(cutAtZero(bytes));
}

void ChatMessageFromServer::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    emit sigReplyMessage(OaHttp::replyText(reply));
}
