// The rules every OA request and reply share: the session cookie
// "JSESSIONID1" and the text a reply body hands to the scene.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

class OaHttp
{
public:
    // The most of a reply body that is read; a longer one fails.
    static constexpr qint64 maxReplyBytes = 4 * 1024 * 1024;

    // A request for a URL composed by the scene, parsed tolerantly.
    static QNetworkRequest request(const QString &url);

    // Attaches the one cookie "JSESSIONID1=<id>" (the id as Latin-1, other
    // characters and control characters become '?') and keeps every cookie
    // store out of the request.
    static void attachSessionCookie(QNetworkRequest &request, const QString &sessionId);

    // A GET of a URL composed by the scene, with the session cookie.
    static QNetworkReply *getWithSession(QNetworkAccessManager *manager, const QString &url,
                                         const QString &sessionId);

    // The body up to its first zero byte, decoded as UTF-8 (invalid
    // sequences become replacement characters).
    static QString replyText(const QByteArray &body);
    static QString replyText(QNetworkReply *reply);

    // The body as a JSON object; false (and a log line) when it is not one.
    static bool jsonObject(const QByteArray &body, QJsonObject *object);
};
