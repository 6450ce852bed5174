// What the web engine module offers the rest of the program, and what the
// program hands it in return. The module is loaded on first use
// (BrowserModule), so only this header is shared: plain types and callbacks.
#pragma once

#include <QMetaObject>
#include <QString>
#include <QtPlugin>

#include <functional>
#include <memory>

class QObject;
class QUrl;
class QWidget;

using PageMessage = std::function<void(const QString &, const QString &, const QString &)>;

// A page bridge of the program: what a page's kiv_sms does, and how to hear
// every page message while `receiver` lives.
struct PageBridge
{
    PageMessage send;
    std::function<QMetaObject::Connection(QObject *receiver, PageMessage handler)> listen;
};

// The program's side, handed to the module once, when it is loaded.
struct BrowserHost
{
    PageBridge bridge;      // of platform windows
    PageBridge childBridge; // of child windows
    PageMessage relay;      // hands a page's message to the scene's relay
    // Whether a page of this address may use the bridge and the page features
    // without asking: the OA server the user signed in to.
    std::function<bool(const QUrl &)> isOaOrigin;
};

// A platform window the scene asked for; see WebRunPlatform::_vNewWindows.
struct PlatformWindowRequest
{
    QString url;
    QString title;
    bool maxshow = true;
    QString urlHead;
};

// The tabbed browser that a WebIEPlatform owns: its windows and download list.
class TabbedBrowser
{
public:
    virtual ~TabbedBrowser() = default;
    // Opens `url` in a new window titled `title` whose document links carry
    // `sessionText`; maximised, or at (100, 50).
    virtual QWidget *openWindow(const QUrl &url, const QString &title, const QString &sessionText,
                                bool maximised) = 0;
};

class BrowserEngine
{
public:
    virtual ~BrowserEngine() = default;

    virtual void start(const BrowserHost &host) = 0;
    // The window's page messages and its end reach `listener`'s callbacks
    // while `listener` lives.
    virtual QWidget *openPlatformWindow(const PlatformWindowRequest &request, QObject *listener,
                                        PageMessage onMessage, std::function<void()> onClosed) = 0;
    virtual std::unique_ptr<TabbedBrowser> createBrowser() = 0;
    virtual void eraseCookies() = 0;
};

#define BrowserEngine_iid "org.morvane.kiv.BrowserEngine/1.0"
Q_DECLARE_INTERFACE(BrowserEngine, BrowserEngine_iid)
