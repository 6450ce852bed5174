// The web engine's side of the browser, as the program reaches it through
// BrowserEngine: platform windows, tabbed browsers and the cookie store.
#pragma once

#include "browser/engine/browserengine.h"

#include <QObject>

class WebEngine : public QObject, public BrowserEngine
{
    Q_OBJECT
    Q_INTERFACES(BrowserEngine)
public:
    explicit WebEngine(QObject *parent = nullptr);

    // What the program handed over at start; before that, a side that trusts
    // nobody and relays nothing.
    static const BrowserHost &host();

    void start(const BrowserHost &host) override;
    QWidget *openPlatformWindow(const PlatformWindowRequest &request, QObject *listener,
                                PageMessage onMessage, std::function<void()> onClosed) override;
    std::unique_ptr<TabbedBrowser> createBrowser() override;
    void eraseCookies() override;
};
