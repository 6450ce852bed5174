// The rules every OA request and reply share: the session cookie
// "JSESSIONID1", the cap and time-out every reply is read with, and the text
// a reply body hands to the scene.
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
    // The most an OA query or reply may hold; the OA server's JSON answers
    // are a few KiB.
    static constexpr qint64 replyLimit = 4 * 1024 * 1024;
    // How long a call may take, from the request to the last byte.
    static constexpr int replyTimeoutMs = 30000;

    // A request for a URL composed by the scene, parsed tolerantly.
    static QNetworkRequest request(const QString &url);

    // Makes Qt's connections (OA calls, downloads, the update package) trust
    // the organisation's authority of [IM] caFile besides the system's, as
    // messaging and uploads do; again at each OA sign-in, so a changed
    // setting counts. False, with a log line, when the file holds no
    // certificate (the system's authorities alone are trusted then). GUI
    // thread.
    static bool trustOrganisationCa();

    // Attaches the one cookie "JSESSIONID1=<id>" (the id as Latin-1, other
    // characters and control characters become '?') and keeps every cookie
    // store out of the request.
    static void attachSessionCookie(QNetworkRequest &request, const QString &sessionId);

    // A GET of a URL composed by the scene, limited; with the session cookie
    // in the second form.
    static QNetworkReply *get(QNetworkAccessManager *manager, const QString &url);
    static QNetworkReply *getWithSession(QNetworkAccessManager *manager, const QString &url,
                                         const QString &sessionId);

    // Gives the reply up (aborts it, with a log line) once it holds more than
    // replyLimit bytes, announces more, or runs longer than the time-out. A
    // reply given up has an empty body below, so its call fails as a failed
    // call of its kind does.
    static void limit(QNetworkReply *reply);
    // The size cap alone, for calls that take long by nature (uploads).
    static void capSize(QNetworkReply *reply);
    static bool wasGivenUp(const QNetworkReply *reply);
    // Tests shorten the time-out; 0 restores replyTimeoutMs.
    static void setTimeoutForTests(int milliseconds);

    // The whole body, or nothing for a reply given up.
    static QByteArray body(QNetworkReply *reply);

    // The body up to its first zero byte, decoded as UTF-8 (invalid
    // sequences become replacement characters).
    static QString replyText(const QByteArray &body);
    static QString replyText(QNetworkReply *reply);

    // The body as a JSON object; false (and a log line) when it is not one.
    static bool jsonObject(const QByteArray &body, QJsonObject *object);
};
