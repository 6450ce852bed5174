// The view of a browser tab or popup, with the OA link rules: document,
// seal and IE-only links go to the desktop browser, with the session attached
// when they lead to the OA server; "printqt=yes" pages open a print preview,
// new windows become tabs, windows or popups by the link; a context menu with
// developer tools and printing.
#pragma once

#include <QIcon>
#include <QWebEnginePage>
#include <QWebEngineView>

class BrowserWindow;
class WebPage;

class WebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit WebView(QWidget *parent = nullptr);

    void setPage(WebPage *page);
    int loadProgress() const;
    bool isWebActionEnabled(QWebEnginePage::WebAction webAction) const;
    QIcon favIcon() const;

    // The link as the desktop browser gets it: the attachment name
    // percent-encoded as UTF-8, then the session, for a link to the OA
    // server's origin (scheme, host and port) only.
    static QString handOverLink(QString link, const QString &sessionText);

    void MyPrintToPdf();
    void MyPrintPreview();

signals:
    void webActionEnabledChanged(QWebEnginePage::WebAction webAction, bool enabled);
    void favIconChanged(const QIcon &icon);
    void devToolsRequested(QWebEnginePage *source);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    QWebEngineView *createWindow(QWebEnginePage::WebWindowType type) override;

private:
    void handleLoadStarted();
    void handleLoadFinished(bool ok);
    void handleDownloadOfThisPage();
    void handleRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status,
                                       int exitCode);
    void watchWebAction(QWebEnginePage *page, QWebEnginePage::WebAction webAction);
    // The browser window that holds this view; none for a popup's view.
    BrowserWindow *browserWindow() const;

    int m_loadProgress = 100;
    // The engine ends a load that turned into a download as failed; the
    // page shown is still whole.
    bool m_loadBecameDownload = false;
};
