/*
 * Announces each main-frame navigation request as a signal, then leaves the decision to the
 * engine's default handling.
 */
#include "browser/engine/platformpage.h"

PlatformPage::PlatformPage(QObject *parent) : QWebEnginePage(parent) {}

bool PlatformPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (isMainFrame)
        emit mainFrameNavigation(url);
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}
