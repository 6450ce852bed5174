// The page of a browser tab or popup: Chinese labels on the engine's actions,
// the certificate, credential, permission and protocol-handler questions, and
// the last clicked link that the browser's link rules share.
#pragma once

#include <QMutex>
#include <QString>
#include <QWebEnginePage>
#include <QWebEngineRegisterProtocolHandlerRequest>

class QAuthenticator;

class WebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    WebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // The address the user is about to open: written by the URL bar, the
    // popup rule and the request interceptor (on the engine's own thread),
    // read by the view's link rules.
    static QString lastClickedLink();
    static void setLastClickedLink(const QString &link);

protected:
    bool certificateError(const QWebEngineCertificateError &error) override;

private slots:
    void handleAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *auth);
    void handleProxyAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *auth,
                                           const QString &proxyHost);
    void handleFeaturePermissionRequested(const QUrl &securityOrigin, Feature feature);
    void handleRegisterProtocolHandlerRequested(QWebEngineRegisterProtocolHandlerRequest request);

private:
    QWidget *dialogParent() const;
    bool askCredentials(const QString &info, QAuthenticator *auth);

    static QMutex linkLock;
    static QString mLastClickedLink;
};
