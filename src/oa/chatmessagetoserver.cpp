/*
 * Posts the upload form with an empty body to the given address, using the session cookie. The
 * reply's text goes to listeners through sigReplyMessage. The network manager held in m_manager is
 * given a setup callback that connects its finished signal to replyFinished, so the reply to every
 * post comes back there.
 */
#include "oa/chatmessagetoserver.h"

#include "oa/oahttp.h"
#include "oa/uploadform.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>

ChatMessageToServer::ChatMessageToServer(QObject *parent)
    : QObject(parent), m_manager(this, [this](QNetworkAccessManager *manager) {
          connect(manager, &QNetworkAccessManager::finished, this,
                  &ChatMessageToServer::replyFinished);
      })
{
}

ChatMessageToServer *ChatMessageToServer::getInstance()
{
    // Made on the first call and never deleted; it has no parent, so it lives until the process
    // ends.
    static ChatMessageToServer *instance = new ChatMessageToServer;
    return instance;
}

void ChatMessageToServer::sendMsgServer(const QString &cookie, const QString &strSeverAddress)
{
    const QByteArray body = UploadForm::emptyForm();
    OaHttp::limit(
        m_manager.get()->post(UploadForm::request(strSeverAddress, cookie, body.size()), body));
}

void ChatMessageToServer::replyFinished(QNetworkReply *reply)
{
    // Deleted only at the next event-loop turn, so its body can still be read below.
    reply->deleteLater();
    const QByteArray body = OaHttp::body(reply);
    emit sigReplyMessage(OaHttp::replyText(body));

    // Only for the log: the scene judges the answer itself.
    QJsonObject answer;
    if (OaHttp::jsonObject(body, &answer) && answer.contains(QLatin1String("flag")) &&
        answer.value(QLatin1String("flag")) != true)
        qDebug() << "TODO上传出错 error, shoud json object";
}
