// Records the address of every frame a page loads as the last clicked link,
// so links inside frames follow the browser's link rules.
#pragma once

#include <QWebEngineUrlRequestInterceptor>

class TWebEngineUrlRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    explicit TWebEngineUrlRequestInterceptor(QObject *parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};
