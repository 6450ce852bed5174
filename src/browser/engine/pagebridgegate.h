// The page bridge as the page of one window sees it ("interface"): a page's
// messages pass to the program's bridge, and the bridge's messages reach the
// page, only while the window shows a page of the OA server. A page of
// another site, or one on its way out to the OA server, is not heard.
#pragma once

#include "browser/engine/browserengine.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWebEnginePage;

class PageBridgeGate : public QObject
{
    Q_OBJECT
public:
    PageBridgeGate(const PageBridge &bridge, QWebEnginePage *page, QObject *parent = nullptr);

public slots:
    void kiv_sms(const QString &msg1, const QString &msg2, const QString &msg3);

signals:
    void _sig_CgetDataSignal(QString msg1, QString msg2, QString msg3);

private:
    bool pageIsTrusted() const;

    PageBridge m_bridge;
    QPointer<QWebEnginePage> m_page;
};
