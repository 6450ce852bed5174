#include "browser/engine/browser.h"

#include "browser/engine/browserwindow.h"
#include "browser/engine/tabwidget.h"

#include <QDebug>
#include <QWebEngineDownloadItem>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

// Every browser in the order they were made; the default profile's
// downloads are dealt out among them.
QVector<Browser *> &liveBrowsers()
{
    static QVector<Browser *> browsers;
    return browsers;
}

// Downloads no browser can take (a platform window's, before any browser).
DownloadManagerWidget &sparedList()
{
    static auto *list = [] {
        auto *widget = new DownloadManagerWidget;
        widget->setAttribute(Qt::WA_QuitOnClose, false);
        return widget;
    }();
    return *list;
}

void handleDefaultProfileDownload(QWebEngineDownloadItem *download)
{
    if (DownloadManagerWidget *list = Browser::listFor(download))
        list->downloadRequested(download);
    else
        sparedList().downloadRequested(download);
}

} // namespace

Browser::Browser()
{
    m_downloadManagerWidget.setAttribute(Qt::WA_QuitOnClose, false);
    static const bool connected = [] {
        QObject::connect(QWebEngineProfile::defaultProfile(), &QWebEngineProfile::downloadRequested,
                         &handleDefaultProfileDownload);
        return true;
    }();
    Q_UNUSED(connected)
    liveBrowsers().append(this);
}

Browser::~Browser()
{
    liveBrowsers().removeOne(this);
    // Windows point at their browser and the private profile must outlive
    // its pages: both go first.
    const QVector<BrowserWindow *> open = m_windows;
    m_windows.clear();
    qDeleteAll(open);
}

DownloadManagerWidget *Browser::listFor(QWebEngineDownloadItem *download)
{
    const QVector<Browser *> &browsers = liveBrowsers();
    QWebEnginePage *page = download->page();
    QWidget *view = page ? page->view() : nullptr;
    if (auto *window = view ? qobject_cast<BrowserWindow *>(view->window()) : nullptr) {
        if (browsers.contains(window->browser()))
            return &window->browser()->downloadManagerWidget();
    }
    return browsers.isEmpty() ? nullptr : &browsers.first()->downloadManagerWidget();
}

void Browser::adopt(BrowserWindow *window)
{
    m_windows.append(window);
    QObject::connect(window, &QObject::destroyed, [this, window] { m_windows.removeOne(window); });
    window->show();
}

BrowserWindow *Browser::createWindow(bool offTheRecord)
{
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    if (offTheRecord) {
        if (!m_otrProfile) {
            m_otrProfile = std::make_unique<QWebEngineProfile>();
            QObject::connect(m_otrProfile.get(), &QWebEngineProfile::downloadRequested,
                             &m_downloadManagerWidget, &DownloadManagerWidget::downloadRequested);
        }
        profile = m_otrProfile.get();
    }
    auto *window = new BrowserWindow(this, profile, false);
    adopt(window);
    return window;
}

BrowserWindow *Browser::createDevToolsWindow()
{
    auto *window = new BrowserWindow(this, QWebEngineProfile::defaultProfile(), true);
    adopt(window);
    return window;
}

QWidget *Browser::openWindow(const QUrl &url, const QString &title, const QString &sessionText,
                             bool maximised)
{
    QWebEngineSettings::defaultSettings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    BrowserWindow *window = createWindow(false);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->tabWidget()->setUrl(url);
    window->setWindowTitle(title);
    window->setSessionText(sessionText);
    if (maximised)
        window->showMaximized();
    else
        window->move(100, 50);
    return window;
}
