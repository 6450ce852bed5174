#include "oa/oahttp.h"

#include "local/organisationca.h"
#include "local/zeroendedtext.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <atomic>

namespace {

const char givenUpProperty[] = "kivGivenUp";
std::atomic<int> timeoutForTests{0};

void giveUp(QNetworkReply *reply, const QString &why)
{
    if (OaHttp::wasGivenUp(reply) || reply->isFinished())
        return;
    reply->setProperty(givenUpProperty, true);
    // The query may hold a password or a session: the path says enough.
    qWarning().noquote() << "OA reply given up:" << reply->url().toString(QUrl::RemoveQuery) << why;
    reply->abort();
}

} // namespace

QNetworkRequest OaHttp::request(const QString &url)
{
    return QNetworkRequest(QUrl(url, QUrl::TolerantMode));
}

bool OaHttp::trustOrganisationCa()
{
    const QString file = OrganisationCa::file();
    QList<QSslCertificate> own;
    if (!file.isEmpty()) {
        own = QSslCertificate::fromPath(file, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (own.isEmpty())
            qWarning().noquote() << "OA: the CA file of [IM] caFile holds no certificate:" << file;
    }
    // What was added last, so a changed or removed setting replaces it. Until
    // something is added, Qt finds the system's authorities on its own; once
    // the list is set, they must be in it.
    static QList<QSslCertificate> added;
    if (own != added) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + own);
        QSslConfiguration::setDefaultConfiguration(configuration);
        added = own;
    }
    return file.isEmpty() || !own.isEmpty();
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

QNetworkReply *OaHttp::get(QNetworkAccessManager *manager, const QString &url)
{
    QNetworkReply *reply = manager->get(request(url));
    limit(reply);
    return reply;
}

QNetworkReply *OaHttp::getWithSession(QNetworkAccessManager *manager, const QString &url,
                                      const QString &sessionId)
{
    QNetworkRequest get = request(url);
    attachSessionCookie(get, sessionId);
    QNetworkReply *reply = manager->get(get);
    limit(reply);
    return reply;
}

void OaHttp::limit(QNetworkReply *reply)
{
    capSize(reply);
    const int timeout = timeoutForTests.load() > 0 ? timeoutForTests.load() : replyTimeoutMs;
    QTimer::singleShot(timeout, reply, [reply, timeout] {
        giveUp(reply, QStringLiteral("no whole answer within %1 ms").arg(timeout));
    });
}

void OaHttp::capSize(QNetworkReply *reply)
{
    const auto check = [reply](qint64 received, qint64 announced) {
        if (received > replyLimit || announced > replyLimit)
            giveUp(reply, QStringLiteral("larger than %1 bytes").arg(replyLimit));
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, check] {
        check(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, check);
}

bool OaHttp::wasGivenUp(const QNetworkReply *reply)
{
    return reply->property(givenUpProperty).toBool();
}

void OaHttp::setTimeoutForTests(int milliseconds)
{
    timeoutForTests.store(milliseconds);
}

QByteArray OaHttp::body(QNetworkReply *reply)
{
    return wasGivenUp(reply) ? QByteArray() : reply->readAll();
}

QString OaHttp::replyText(const QByteArray &body)
{
    return ZeroEndedText::fromUtf8(body);
}

QString OaHttp::replyText(QNetworkReply *reply)
{
    return replyText(body(reply));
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
