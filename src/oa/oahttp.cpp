#include "oa/oahttp.h"

#include "local/zeroendedtext.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QUrl>

QNetworkRequest OaHttp::request(const QString &url)
{
    return QNetworkRequest(QUrl(url, QUrl::TolerantMode));
}

void OaHttp::attachSessionCookie(QNetworkRequest &request, const QString &sessionId)
{
    QByteArray value = sessionId.toLatin1();
    // A line break would end the Cookie header and let the identifier write
    // headers of its own.
    for (char &c : value) {
        if (uchar(c) < 0x20 || uchar(c) == 0x7f)
            c = '?';
    }
    const QNetworkCookie cookie(QByteArrayLiteral("JSESSIONID1"), value);
    request.setHeader(QNetworkRequest::CookieHeader,
                      QVariant::fromValue(QList<QNetworkCookie>{cookie}));
    // The scene is the only holder of the session: a cookie the server sets
    // must neither be stored nor ride along on a later request.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
}

QNetworkReply *OaHttp::getWithSession(QNetworkAccessManager *manager, const QString &url,
                                      const QString &sessionId)
{
    QNetworkRequest get = request(url);
    attachSessionCookie(get, sessionId);
    return manager->get(get);
}

QString OaHttp::replyText(const QByteArray &body)
{
    return ZeroEndedText::fromUtf8(body);
}

QString OaHttp::replyText(QNetworkReply *reply)
{
    return replyText(reply->readAll());
}

bool OaHttp::jsonObject(const QByteArray &body, QJsonObject *object)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qDebug() << "error:" << parseError.errorString();
        return false;
    }
    if (!document.isObject()) {
        qDebug() << "error, shoud json object";
        return false;
    }
    *object = document.object();
    return true;
}
