// The page of a platform window: tells the window where each main-frame
// navigation goes before it happens, so the window can withdraw the page
// bridge from a page of another site before that page runs.
#pragma once

#include <QWebEnginePage>

class PlatformPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit PlatformPage(QObject *parent = nullptr);

signals:
    void mainFrameNavigation(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
};
