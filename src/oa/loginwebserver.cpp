/*
 * Sends the OA sign-in request, or the same GET with a session cookie, and reports its answer text
 * along with a short reason when the network gave no answer. Each request gets a fresh manager
 * from m_managers, released when its reply finishes. run either issues the request directly or
 * queues issueRequest into the object's own thread; m_pending makes each loginWebServer or
 * fetchWithSession call send at most one request. Certificate faults are noted on the reply by its
 * sslErrors handler, and failureReason reads them first. The cookie eraser and sign-in listener
 * are process-wide hooks held in function-local statics.
 */
#include "oa/loginwebserver.h"

#include "oa/oahttp.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>

namespace {

// Dynamic property on the reply carrying the certificate fault from sslErrors until replyFinished
// reads it.
const char tlsFailureProperty[] = "kivTlsFailure";

// The certificate fault the user can act on, the most telling first.
QString certificateFault(const QList<QSslError> &errors)
{
    const auto has = [&errors](std::initializer_list<QSslError::SslError> kinds) {
        for (const QSslError &error : errors)
            for (QSslError::SslError kind : kinds)
                if (error.error() == kind)
                    return true;
        return false;
    };
    // Checks run in order of precedence: an untrusted chain wins over a name mismatch, which wins
    // over expiry, so errors of HostNameMismatch and CertificateExpired together give
    // "nameMismatch".
    if (has({QSslError::SelfSignedCertificate, QSslError::SelfSignedCertificateInChain,
             QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToGetIssuerCertificate,
             QSslError::UnableToVerifyFirstCertificate, QSslError::CertificateUntrusted,
             QSslError::CertificateRejected, QSslError::InvalidCaCertificate}))
        return QStringLiteral("untrusted");
    if (has({QSslError::HostNameMismatch}))
        return QStringLiteral("nameMismatch");
    if (has({QSslError::CertificateExpired, QSslError::CertificateNotYetValid}))
        return QStringLiteral("expired");
    return QStringLiteral("certificate");
}

QString failureReason(QNetworkReply *reply)
{
    // A recorded certificate fault takes precedence, because Qt reports such replies only as a
    // handshake failure.
    const QString tls = reply->property(tlsFailureProperty).toString();
    if (!tls.isEmpty())
        return tls;
    if (OaHttp::wasGivenUp(reply))
        return QStringLiteral("noAnswer");
    switch (reply->error()) {
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("tls");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("refused");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("hostNotFound");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("noAnswer");
    default:
        return QStringLiteral("other");
    }
}

std::function<void()> &browserCookieEraser()
{
    // Empty until setBrowserCookieEraser runs; deleteSeseions does nothing while it is empty.
    static std::function<void()> eraser;
    return eraser;
}

std::function<void(const QString &)> &signInListener()
{
    static std::function<void(const QString &)> listener;
    return listener;
}
} // namespace

LoginWebServer::LoginWebServer(QObject *parent) : QThread(parent) {}

LoginWebServer::~LoginWebServer()
{
    quit();
    wait();
}

LoginWebServer *LoginWebServer::getInstance()
{
    // Created on first call and never deleted.
    static LoginWebServer *instance = new LoginWebServer;
    return instance;
}

void LoginWebServer::loginWebServer(const QString &strUrl)
{
    m_url = strUrl;
    // An empty session id makes issueRequest send the plain sign-in GET.
    m_sessionId.clear();
    m_pending = true;
    // The organisation's CA is trusted before the request goes out, so its certificate can pass.
    OaHttp::trustOrganisationCa();
    if (signInListener())
        signInListener()(strUrl);
    run();
}

void LoginWebServer::fetchWithSession(const QString &strUrl, const QString &sessionId)
{
    m_url = strUrl;
    m_sessionId = sessionId;
    m_pending = true;
    run();
}

void LoginWebServer::quitThread()
{
    quit();
}

void LoginWebServer::setBrowserCookieEraser(std::function<void()> eraser)
{
    browserCookieEraser() = std::move(eraser);
}

void LoginWebServer::setSignInListener(std::function<void(const QString &)> listener)
{
    signInListener() = std::move(listener);
}

void LoginWebServer::deleteSeseions()
{
    if (browserCookieEraser())
        browserCookieEraser()();
}

void LoginWebServer::run()
{
    // Called from another thread the request is queued, so the manager and reply live in the
    // object's thread.
    if (QThread::currentThread() != thread()) {
        // Started as a thread: the managers and their replies belong to the
        // object's own thread, whose event loop delivers the answer.
        QMetaObject::invokeMethod(this, &LoginWebServer::issueRequest, Qt::QueuedConnection);
        return;
    }
    issueRequest();
}

void LoginWebServer::issueRequest()
{
    // Already issued for this call, so a second run does nothing.
    if (!m_pending)
        return;
    // A fresh manager per login, so no cookie or connection of an earlier
    // attempt carries over.
    m_manager = m_managers.create();
    connect(m_manager, &QNetworkAccessManager::finished, this, &LoginWebServer::replyFinished,
            Qt::QueuedConnection);
    QNetworkReply *reply = m_sessionId.isEmpty()
                               ? OaHttp::get(m_manager, m_url)
                               : OaHttp::getWithSession(m_manager, m_url, m_sessionId);
    // Qt ends a reply whose certificate it refuses as a failed handshake; the
    // reason comes only with this signal.
    connect(reply, &QNetworkReply::sslErrors, this, [reply](const QList<QSslError> &errors) {
        reply->setProperty(tlsFailureProperty, certificateFault(errors));
        for (const QSslError &error : errors)
            qWarning().noquote() << "OA sign-in: certificate refused:" << error.errorString();
    });
    m_latestReply = reply;
    m_pending = false;
}

void LoginWebServer::replyFinished(QNetworkReply *reply)
{
    // Only errors below 101 (connection, TLS, timeout) are reported; proxy, content and
    // HTTP-status errors, such as 203 for a 404, emit only sigReplyMessage.
    if (reply->error() != QNetworkReply::NoError &&
        reply->error() < QNetworkReply::ProxyConnectionRefusedError) {
        const QString reason = failureReason(reply);
        // The query holds the password.
        const QString address = reply->url().toString(QUrl::RemoveQuery);
        // The network's message quotes the full address; it is rewritten to the query-free form.
        const QString detail = reply->errorString().replace(reply->url().toString(), address);
        qWarning().noquote() << "OA sign-in request to" << address << "failed:" << reason << detail;
        emit sigRequestFailed(reason, detail);
    }
    // Emitted for every reply, failed ones included.
    emit sigReplyMessage(OaHttp::replyText(reply));
    m_managers.release(reply->manager());
}

int LoginWebServer::managersInFlight() const
{
    return m_managers.count();
}
