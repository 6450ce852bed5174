/*
 * Stands between one window's page and the program's bridge, checking at every message whether the
 * page currently shown lives on the OA server. Bridge messages are forwarded to the page as a
 * signal only while that holds, and calls from the page are sent on to the bridge under the same
 * check.
 */
#include "browser/engine/pagebridgegate.h"

#include "browser/engine/webengine.h"

#include <QDebug>
#include <QWebEnginePage>

PageBridgeGate::PageBridgeGate(const PageBridge &bridge, QWebEnginePage *page, QObject *parent)
    : QObject(parent), m_bridge(bridge), m_page(page)
{
    m_bridge.listen(this, [this](const QString &msg1, const QString &msg2, const QString &msg3) {
        // Checked per message rather than once, because the same window may show a page of another
        // site later.
        if (pageIsTrusted())
            emit _sig_CgetDataSignal(msg1, msg2, msg3);
    });
}

bool PageBridgeGate::pageIsTrusted() const
{
    // The page's address changes when its document does, not when a page
    // merely asks to go elsewhere.
    return m_page && WebEngine::host().isOaOrigin(m_page->url());
}

void PageBridgeGate::kiv_sms(const QString &msg1, const QString &msg2, const QString &msg3)
{
    if (!pageIsTrusted()) {
        // Only scheme, host and port go into the log, so paths, queries and credentials of the
        // foreign page are not written.
        const QUrl site = (m_page ? m_page->url() : QUrl())
                              .adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                        QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        qWarning() << "page bridge: not heard, a page of another site:" << site.toDisplayString();
        return;
    }
    m_bridge.send(msg1, msg2, msg3);
}
