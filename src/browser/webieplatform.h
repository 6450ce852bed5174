// A QML type through which the scene opens a page in the tabbed browser, in
// the desktop's browser, or in an empty placeholder window.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class TabbedBrowser;

class WebIEPlatform : public QObject
{
    Q_OBJECT
public:
    explicit WebIEPlatform(QObject *parent = nullptr);
    ~WebIEPlatform() override;

    // What follows "JSESSIONID1=" in a URL, to its end; empty without it.
    static QString sessionText(const QString &url);

public slots:
    void _vNewWindows(QString url, QString title1 = QStringLiteral("oa办公"), bool maxshow = true,
                      QString urlHead = QString());
    void _vNewWindows_IE(QString strurl, QString strwindowtext);
    void _vNewWindows_KIVbrowser(QString strurl, QString strwindowtext, bool fullScreen);
    void _vNewWindows_IE_quit();
    void setopenIemode(bool bopenwindow);
    void setIeSilentMode(bool bSilentMode);

private:
    bool m_ieMode = true;
    bool m_silentMode = false;
    // Made with the first browser window, so the engine loads only then.
    std::unique_ptr<TabbedBrowser> m_browser;
};
