/*
 * Routes the scene's requests to open a page to one of three places. It can open the page in a
 * tabbed browser made on first use from the shared engine, hand it to the desktop's browser when
 * the IE-mode settings ask for it, or show an empty placeholder dialog. This object owns the
 * tabbed browser and keeps it for its own lifetime. Each page opened there carries the session
 * text cut from its URL.
 */
#include "browser/webieplatform.h"

#include "browser/browsermodule.h"
#include "browser/engine/browserengine.h"
#include "browser/sigiewebbrowser.h"
#include "local/fileio.h"
#include "local/settingsfile.h"

#include <QDebug>
#include <QUrl>

WebIEPlatform::WebIEPlatform(QObject *parent) : QObject(parent) {}

WebIEPlatform::~WebIEPlatform() = default;

QString WebIEPlatform::sessionText(const QString &url)
{
    static const QString marker = QStringLiteral("JSESSIONID1=");
    const int at = url.indexOf(marker);
    return at < 0 ? QString() : url.mid(at + marker.size());
}

void WebIEPlatform::_vNewWindows(QString url, QString title1, bool maxshow, QString urlHead)
{
    qDebug() << "maxshow:" << (maxshow ? "true" : "false");
    // The dialog deletes itself when closed, so no pointer to it is kept.
    auto *placeholder = new sigIEWebbrowser(url, title1, maxshow, urlHead);
    placeholder->show();
}

void WebIEPlatform::_vNewWindows_IE(QString strurl, QString)
{
    const QString group = QStringLiteral("Iemodeconfig");
    SettingsFile::read(group, QStringLiteral("openwebmode")); // read, and never heeded
    // Only the exact text "false" sends the page to the desktop's browser. Any other value, an
    // empty one included, opens nothing here.
    if (SettingsFile::read(group, QStringLiteral("openwebrealmode")) == QLatin1String("false"))
        FileIo().iexplore(strurl);
}

void WebIEPlatform::_vNewWindows_KIVbrowser(QString strurl, QString strwindowtext, bool fullScreen)
{
    // Without an engine the request is dropped and m_browser stays empty, so a later call tries
    // again.
    if (!m_browser) {
        BrowserEngine *engine = BrowserModule::engine();
        if (!engine)
            return;
        m_browser = engine->createBrowser();
    }
    m_browser->openWindow(QUrl(strurl, QUrl::TolerantMode), strwindowtext, sessionText(strurl),
                          fullScreen);
}

void WebIEPlatform::_vNewWindows_IE_quit() {}

void WebIEPlatform::setopenIemode(bool bopenwindow)
{
    m_ieMode = bopenwindow;
}

void WebIEPlatform::setIeSilentMode(bool bSilentMode)
{
    m_silentMode = bSilentMode;
}
