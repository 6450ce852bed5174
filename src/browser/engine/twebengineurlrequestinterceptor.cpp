/*
 * Copies the display form of each subframe request's address into WebPage's shared last clicked
 * link, so that frame loads meet the view's link rules.
 */
#include "browser/engine/twebengineurlrequestinterceptor.h"

#include "browser/engine/webpage.h"

TWebEngineUrlRequestInterceptor::TWebEngineUrlRequestInterceptor(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

void TWebEngineUrlRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeSubFrame)
        WebPage::setLastClickedLink(info.requestUrl().toDisplayString());
}
