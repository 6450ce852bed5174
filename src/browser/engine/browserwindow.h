// A window of the tabbed browser: navigation tool bar with the URL bar (which
// never shows the session part of an OA address), a load-progress line, the
// tabs, and a confirmation before closing several tabs.
#pragma once

#include <QMainWindow>
#include <QWebEnginePage>

class Browser;
class QLineEdit;
class QProgressBar;
class QToolBar;
class QWebEngineProfile;
class TabWidget;
class WebView;

class BrowserWindow : public QMainWindow
{
    Q_OBJECT
public:
    BrowserWindow(Browser *browser, QWebEngineProfile *profile, bool forDevTools = false);

    QSize sizeHint() const override;
    TabWidget *tabWidget() const { return m_tabWidget; }
    WebView *currentTab() const;
    Browser *browser() const { return m_browser; }

    // The session identifier of the address the window was opened with;
    // document links handed to the desktop browser carry it.
    QString sessionText() const { return m_sessionText; }
    void setSessionText(const QString &text) { m_sessionText = text; }

    // The URL bar's text for an address: cut before its session part.
    static QString urlBarText(const QUrl &url);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void handleWebViewTitleChanged(const QString &title);
    void handleWebViewLoadProgress(int progress);
    void handleWebActionEnabledChanged(QWebEnginePage::WebAction action, bool enabled);
    void handleDevToolsRequested(QWebEnginePage *source);

private:
    QToolBar *createToolBar();
    void handleUrlChanged(const QUrl &url);

    QString m_sessionText;
    Browser *m_browser;
    QWebEngineProfile *m_profile;
    TabWidget *m_tabWidget;
    QProgressBar *m_progressBar = nullptr;
    QAction *m_historyBackAction = nullptr;
    QAction *m_historyForwardAction = nullptr;
    QAction *m_stopReloadAction = nullptr;
    QLineEdit *m_urlLineEdit = nullptr;
    QAction *m_favAction = nullptr;
};
