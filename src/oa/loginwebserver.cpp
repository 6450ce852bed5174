#include "oa/loginwebserver.h"

#include "oa/oahttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
std::function<void()> &browserCookieEraser()
{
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
    static LoginWebServer *instance = new LoginWebServer;
    return instance;
}

void LoginWebServer::loginWebServer(const QString &strUrl)
{
    m_url = strUrl;
    m_sessionId.clear();
    m_pending = true;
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
    if (!m_pending)
        return;
    // A fresh manager per login, so no cookie or connection of an earlier
    // attempt carries over.
    m_manager = m_managers.create();
    connect(m_manager, &QNetworkAccessManager::finished, this, &LoginWebServer::replyFinished,
            Qt::QueuedConnection);
    m_latestReply = m_sessionId.isEmpty() ? OaHttp::get(m_manager, m_url)
                                          : OaHttp::getWithSession(m_manager, m_url, m_sessionId);
    m_pending = false;
}

void LoginWebServer::replyFinished(QNetworkReply *reply)
{
    emit sigReplyMessage(OaHttp::replyText(reply));
    m_managers.release(reply->manager());
}

int LoginWebServer::managersInFlight() const
{
    return m_managers.count();
}
