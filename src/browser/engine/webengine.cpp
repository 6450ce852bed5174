/*
 * Keeps the program's BrowserHost in a function-local static. It starts as a host that relays
 * nothing and approves no origin, and start replaces it. start also hooks application quit, once
 * only, to delete any open platform, browser and popup windows. The other members open platform
 * windows wired to a listener, make Browser instances and clear the default profile's cookies.
 */
#include "browser/engine/webengine.h"

#include "browser/engine/browser.h"
#include "browser/engine/browserwindow.h"
#include "browser/engine/sigwebengnie.h"
#include "browser/engine/webpopupwindow.h"

#include <QApplication>
#include <QPointer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {

// Both send and listen do nothing: messages are dropped, and listen returns an empty connection
// that links no signal.
PageBridge nobodysBridge()
{
    PageBridge bridge;
    bridge.send = [](const QString &, const QString &, const QString &) {};
    bridge.listen = [](QObject *, PageMessage) { return QMetaObject::Connection(); };
    return bridge;
}

// isOaOrigin is false for every URL, so before start handOverLink never attaches a session.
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

// Web windows still open when the program quits go before the application
// object does. A page the engine tears down at its own exit comes after Qt
// Quick has gone, which its software renderer does not survive.
void closeWindowsAtQuit()
{
    // QPointer clears itself when its window is deleted along with another one, so the delete loop
    // then gets null for it and does nothing.
    QList<QPointer<QWidget>> open;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<sigWebEngnie *>(window) || qobject_cast<BrowserWindow *>(window) ||
            qobject_cast<WebPopupWindow *>(window))
            open << window;
    }
    // One may take another with it.
    for (const QPointer<QWidget> &window : qAsConst(open))
        delete window.data();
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
    // A static initializer runs only once, so a later start swaps the host without connecting the
    // quit handler a second time.
    static const QMetaObject::Connection closing =
        connect(qApp, &QCoreApplication::aboutToQuit, &closeWindowsAtQuit);
    Q_UNUSED(closing)
}

QWidget *WebEngine::openPlatformWindow(const PlatformWindowRequest &request, QObject *listener,
                                       PageMessage onMessage, std::function<void()> onClosed)
{
    auto *window = new sigWebEngnie(request.url, request.title, request.maxshow, request.urlHead);
    // The listener is the context object, so both connections drop when the listener is destroyed.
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
