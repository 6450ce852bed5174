// Opens the OA web session: a GET of the login URL the scene composed, with
// the reply text handed back as it is, and why a request got no answer; for
// an open session, the same GET with its cookie (a fresh messaging token). A
// QML type; the scene makes its own.
#pragma once

#include "oa/oneshotmanagers.h"

#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

class LoginWebServer : public QThread
{
    Q_OBJECT
public:
    explicit LoginWebServer(QObject *parent = nullptr);
    ~LoginWebServer() override;

    static LoginWebServer *getInstance();

    // What `deleteSeseions` runs: the embedded browser registers its cookie
    // eraser at start-up, so this side needs no web engine.
    static void setBrowserCookieEraser(std::function<void()> eraser);
    // Told the address of every sign-in request: the embedded browser trusts
    // the pages of that server.
    static void setSignInListener(std::function<void(const QString &url)> listener);

    Q_INVOKABLE void loginWebServer(const QString &strUrl);
    Q_INVOKABLE void fetchWithSession(const QString &strUrl, const QString &sessionId);
    Q_INVOKABLE void quitThread();
    Q_INVOKABLE void deleteSeseions();

    // The request step; runs in the caller's thread when called directly.
    void run() override;

    int managersInFlight() const;

public slots:
    void replyFinished(QNetworkReply *reply);

signals:
    // Before the (empty) sigReplyMessage of a request that failed: why, as one
    // of "untrusted" (the certificate is not trusted), "nameMismatch" (it is
    // for another name), "expired" (out of its validity), "certificate"
    // (another certificate fault), "tls" (no TLS conversation), "refused",
    // "hostNotFound", "noAnswer", "other"; and the network's own words.
    void sigRequestFailed(const QString &strReason, const QString &strDetail);
    void sigReplyMessage(const QString &strMsg);
    void sigLoginWebServerErrorMessage();

private:
    void issueRequest();

    QString m_url;
    QString m_sessionId; // empty for a sign-in
    std::atomic<bool> m_pending{true};
    OneShotManagers m_managers;
    QPointer<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_latestReply;
};
