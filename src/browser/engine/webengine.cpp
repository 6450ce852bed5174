#include "browser/engine/webengine.h"

#include "browser/engine/browser.h"
#include "browser/engine/sigwebengnie.h"

#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {

PageBridge nobodysBridge()
{
    PageBridge bridge;
    bridge.send = [](const QString &, const QString &, const QString &) {};
    bridge.listen = [](QObject *, PageMessage) { return QMetaObject::Connection(); };
    return bridge;
}

BrowserHost untrustingHost()
{
    BrowserHost host;
    host.bridge = nobodysBridge();
    host.childBridge = nobodysBridge();
    host.relay = [](const QString &, const QString &, const QString &) {};
    host.isOaOrigin = [](const QUrl &) { return false; };
    return host;
}

BrowserHost &currentHost()
{
    static BrowserHost host = untrustingHost();
    return host;
}

} // namespace

WebEngine::WebEngine(QObject *parent) : QObject(parent) {}

const BrowserHost &WebEngine::host()
{
    return currentHost();
}

void WebEngine::start(const BrowserHost &host)
{
    currentHost() = host;
}

QWidget *WebEngine::openPlatformWindow(const PlatformWindowRequest &request, QObject *listener,
                                       PageMessage onMessage, std::function<void()> onClosed)
{
    auto *window = new sigWebEngnie(request.url, request.title, request.maxshow, request.urlHead);
    connect(window, &sigWebEngnie::_sig_callBackWindow, listener, std::move(onMessage));
    connect(window, &sigWebEngnie::_sig_closeWindow, listener, std::move(onClosed));
    return window;
}

std::unique_ptr<TabbedBrowser> WebEngine::createBrowser()
{
    return std::make_unique<Browser>();
}

void WebEngine::eraseCookies()
{
    QWebEngineProfile::defaultProfile()->cookieStore()->deleteAllCookies();
}
