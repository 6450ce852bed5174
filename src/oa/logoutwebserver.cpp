/*
 * Sends a logout GET of the given URL with the session cookie, capped and timed by OaHttp. It
 * emits sigReplyMessage only when the reply body is a JSON object with a boolean true "flag".
 * m_echoedFlag holds the flag of the latest call, and every reply echoes that value.
 */
#include "oa/logoutwebserver.h"

#include "oa/oahttp.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

LogoutWebServer::LogoutWebServer(QObject *parent)
    : QObject(parent), m_manager(this, [this](QNetworkAccessManager *manager) {
          // Every reply of the manager handed to this callback ends in replyFinished, whatever its
          // URL.
          connect(manager, &QNetworkAccessManager::finished, this, &LogoutWebServer::replyFinished);
      })
{
}

LogoutWebServer *LogoutWebServer::getInstance()
{
    static LogoutWebServer *instance = new LogoutWebServer;
    return instance;
}

void LogoutWebServer::logoutServer(const QString &strSever, const QString &strJessionId, int bFlag)
{
    m_echoedFlag = bFlag;
    // The session id stays out of the log files, as passwords do.
    qDebug() << "logoutServer bFlag: strJessionId:" << bFlag << "******";
    OaHttp::getWithSession(m_manager.get(), strSever, strJessionId);
}

void LogoutWebServer::replyFinished(QNetworkReply *reply)
{
    // deleteLater, because the reply is still the sender while this slot runs; each early return
    // below leaves it scheduled.
    reply->deleteLater();
    // A reply that OaHttp gave up yields an empty body, which fails to parse, so nothing is
    // emitted.
    const QByteArray body = OaHttp::body(reply);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject() || !document.object().contains(QLatin1String("flag")))
        return;
    // toBool(false) means a "flag" of "1" or 1 counts as false.
    if (document.object().value(QLatin1String("flag")).toBool(false))
        emit sigReplyMessage(OaHttp::replyText(body), m_echoedFlag);
}
