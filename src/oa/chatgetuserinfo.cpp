/*
 * Sends a session GET to an OA address and passes the reply text to the scene with the caller's
 * flag. A single shared instance serves every call, and the flag sits in one field, so each reply
 * reports the flag given last.
 */
#include "oa/chatgetuserinfo.h"

#include "oa/oahttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

ChatGetUserInfo::ChatGetUserInfo(QObject *parent)
    : QObject(parent), m_manager(this, [this](QNetworkAccessManager *manager) {
          connect(manager, &QNetworkAccessManager::finished, this, &ChatGetUserInfo::replyFinished);
      })
{
}

ChatGetUserInfo *ChatGetUserInfo::getInstance()
{
    static ChatGetUserInfo *instance = new ChatGetUserInfo;
    return instance;
}

void ChatGetUserInfo::getUserInfo(const QString &cookie, const QString &strSeverAddress, int flag)
{
    // Calls with flag 1 and then 2, both made before the first reply, give both replies the flag
    // 2.
    m_echoedFlag = flag;
    OaHttp::getWithSession(m_manager.get(), strSeverAddress, cookie);
}

void ChatGetUserInfo::sendSignatureToServer(const QString &cookie, const QString &strSeverAddress,
                                            int flag)
{
    getUserInfo(cookie, strSeverAddress, flag);
}

void ChatGetUserInfo::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    emit sigReplyMessage(OaHttp::replyText(reply), m_echoedFlag);
}
