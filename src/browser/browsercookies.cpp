#include "browser/browsercookies.h"

#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

void BrowserCookies::eraseAll()
{
    QWebEngineProfile::defaultProfile()->cookieStore()->deleteAllCookies();
}
