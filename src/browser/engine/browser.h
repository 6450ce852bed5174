// The tabbed browser a WebIEPlatform owns: its windows, its download list and
// its private profile. Each download of the shared default profile is handled
// once, by the list of the browser whose window started it.
#pragma once

#include "browser/engine/browserengine.h"
#include "browser/engine/downloadmanagerwidget.h"

#include <QVector>

#include <memory>

class BrowserWindow;
class QWebEngineDownloadItem;
class QWebEngineProfile;

class Browser : public TabbedBrowser
{
public:
    Browser();
    ~Browser() override;
    Browser(const Browser &) = delete;
    Browser &operator=(const Browser &) = delete;

    QVector<BrowserWindow *> windows() const { return m_windows; }
    BrowserWindow *createWindow(bool offTheRecord = false);
    BrowserWindow *createDevToolsWindow();
    DownloadManagerWidget &downloadManagerWidget() { return m_downloadManagerWidget; }

    QWidget *openWindow(const QUrl &url, const QString &title, const QString &sessionText,
                        bool maximised) override;

    // The list that handles a download of the default profile: that of the
    // browser whose window started it, else the first browser's.
    static DownloadManagerWidget *listFor(QWebEngineDownloadItem *download);

private:
    void adopt(BrowserWindow *window);

    DownloadManagerWidget m_downloadManagerWidget;
    QVector<BrowserWindow *> m_windows;
    std::unique_ptr<QWebEngineProfile> m_otrProfile;
};
