/*
 * Manages browser tabs, each holding a WebView with its own WebPage on the profile given at
 * construction. setupView ties a view's title, address, progress, hovered link, icon and action
 * state to the tab and, for the current tab only, to this widget's own signals, which
 * handleCurrentChanged re-sends in full whenever the current tab changes. Closing keeps at least
 * one tab open by creating a fresh one when the last goes, and the context menu offers new, clone,
 * close, close-others and reload commands. A request interceptor is installed once on the default
 * profile when the first TabWidget is made.
 */
#include "browser/engine/tabwidget.h"

#include "browser/engine/twebengineurlrequestinterceptor.h"
#include "browser/engine/webpage.h"
#include "browser/engine/webview.h"

#include <QDebug>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QWebEngineProfile>

TabWidget::TabWidget(QWebEngineProfile *profile, QWidget *parent)
    : QTabWidget(parent), m_profile(profile)
{
    qDebug() << "TabWidget 1:";
    QTabBar *bar = tabBar();
    bar->setTabsClosable(true);
    bar->setSelectionBehaviorOnRemove(QTabBar::SelectPreviousTab);
    bar->setMovable(true);
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QTabBar::customContextMenuRequested, this,
            &TabWidget::handleContextMenuRequested);
    connect(bar, &QTabBar::tabCloseRequested, this, &TabWidget::closeTab);
    // Index -1 means the double click fell on the empty part of the bar, which opens a new tab.
    connect(bar, &QTabBar::tabBarDoubleClicked, this, [this](int index) {
        if (index == -1)
            createTab();
    });

    setDocumentMode(true);
    setElideMode(Qt::ElideRight);
    connect(this, &QTabWidget::currentChanged, this, &TabWidget::handleCurrentChanged);

    if (profile->isOffTheRecord()) {
        // No marker picture for private windows ships with the program.
        auto *icon = new QLabel(this);
        const QPixmap pixmap = QPixmap(QStringLiteral(":ninja.png")).scaledToHeight(bar->height());
        icon->setPixmap(pixmap);
        // The style sheet shifts the tab bar right by the picture's width so the label does not
        // cover the first tab.
        setStyleSheet(QStringLiteral("QTabWidget::tab-bar { left: %1px; }").arg(pixmap.width()));
    }

    // One interceptor serves every window: the default profile keeps only one,
    // and takes it with it.
    static const bool intercepting = [] {
        QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
        profile->setUrlRequestInterceptor(new TWebEngineUrlRequestInterceptor(profile));
        return true;
    }();
    Q_UNUSED(intercepting)
    qDebug() << "TabWidget 2:";
}

void TabWidget::handleCurrentChanged(int index)
{
    // With no tab left, listeners get an empty title, address and icon and no back, forward or
    // stop, while reload stays enabled.
    if (index == -1) {
        emit titleChanged(QString());
        emit loadProgress(0);
        emit urlChanged(QUrl());
        emit favIconChanged(QIcon());
        emit webActionEnabledChanged(QWebEnginePage::Back, false);
        emit webActionEnabledChanged(QWebEnginePage::Forward, false);
        emit webActionEnabledChanged(QWebEnginePage::Stop, false);
        emit webActionEnabledChanged(QWebEnginePage::Reload, true);
        return;
    }
    WebView *view = webView(index);
    // Focus moves into the view only when it has an address, so an empty new tab does not take it.
    if (!view->url().isEmpty())
        view->setFocus();
    emit titleChanged(view->title());
    emit loadProgress(view->loadProgress());
    emit urlChanged(view->url());
    emit favIconChanged(view->favIcon());
    emit webActionEnabledChanged(QWebEnginePage::Back,
                                 view->isWebActionEnabled(QWebEnginePage::Back));
    emit webActionEnabledChanged(QWebEnginePage::Forward,
                                 view->isWebActionEnabled(QWebEnginePage::Forward));
    emit webActionEnabledChanged(QWebEnginePage::Stop,
                                 view->isWebActionEnabled(QWebEnginePage::Stop));
    emit webActionEnabledChanged(QWebEnginePage::Reload,
                                 view->isWebActionEnabled(QWebEnginePage::Reload));
}

void TabWidget::handleContextMenuRequested(const QPoint &pos)
{
    QMenu menu;
    menu.addAction(QStringLiteral("新建标签页"), this, &TabWidget::createTab, QKeySequence::AddTab);
    const int index = tabBar()->tabAt(pos);
    if (index != -1) {
        menu.addAction(QStringLiteral("克隆标签页"), this, [this, index] { cloneTab(index); });
        menu.addSeparator();
        menu.addAction(
            QStringLiteral("关闭本标签页"), this, [this, index] { closeTab(index); },
            QKeySequence::Close);
        menu.addAction(QStringLiteral("关闭其它标签页"), this,
                       [this, index] { closeOtherTabs(index); });
        menu.addSeparator();
        menu.addAction(
            QStringLiteral("刷新本标签页"), this, [this, index] { reloadTab(index); },
            QKeySequence::Refresh);
    } else {
        menu.addSeparator();
    }
    menu.addAction(QStringLiteral("刷新所有标签页"), this, &TabWidget::reloadAllTabs);
    menu.exec(QCursor::pos());
}

WebView *TabWidget::currentWebView() const
{
    return webView(currentIndex());
}

WebView *TabWidget::webView(int index) const
{
    return qobject_cast<WebView *>(widget(index));
}

void TabWidget::setupView(WebView *webView)
{
    QWebEnginePage *webPage = webView->page();

    // Each handler looks up the view's index when the signal arrives rather than capturing it,
    // because tabs can be moved and closed, which would leave a stored index pointing at another
    // tab.
    connect(webView, &QWebEngineView::titleChanged, this, [this, webView](const QString &title) {
        const int index = indexOf(webView);
        if (index != -1) {
            setTabText(index, title);
            setTabToolTip(index, title);
        }
        if (currentIndex() == index)
            emit titleChanged(title);
    });
    connect(webView, &QWebEngineView::urlChanged, this, [this, webView](const QUrl &url) {
        const int index = indexOf(webView);
        if (index != -1)
            tabBar()->setTabData(index, url);
        if (currentIndex() == index)
            emit urlChanged(url);
    });
    connect(webView, &QWebEngineView::loadProgress, this, [this, webView](int progress) {
        if (currentIndex() == indexOf(webView))
            emit loadProgress(progress);
    });
    connect(webPage, &QWebEnginePage::linkHovered, this, [this, webView](const QString &url) {
        if (currentIndex() == indexOf(webView))
            emit linkHovered(url);
    });
    connect(webView, &WebView::favIconChanged, this, [this, webView](const QIcon &icon) {
        const int index = indexOf(webView);
        if (index != -1)
            setTabIcon(index, icon);
        if (currentIndex() == index)
            emit favIconChanged(icon);
    });
    connect(webView, &WebView::webActionEnabledChanged, this,
            [this, webView](QWebEnginePage::WebAction action, bool enabled) {
                if (currentIndex() == indexOf(webView))
                    emit webActionEnabledChanged(action, enabled);
            });
    // A page asking to close its own window closes only its tab; the index check skips a view
    // already removed.
    connect(webPage, &QWebEnginePage::windowCloseRequested, this, [this, webView] {
        const int index = indexOf(webView);
        if (index >= 0)
            closeTab(index);
    });
    connect(webView, &WebView::devToolsRequested, this, &TabWidget::devToolsRequested);
}

WebView *TabWidget::createTab()
{
    WebView *webView = createBackgroundTab();
    setCurrentWidget(webView);
    qDebug() << "setCurrentWidget";
    qDebug() << "createTab ok:";
    return webView;
}

WebView *TabWidget::createBackgroundTab()
{
    auto *webView = new WebView;
    // The page is given the view as parent so it is destroyed together with the view.
    auto *webPage = new WebPage(m_profile, webView);
    webView->setPage(webPage);
    setupView(webView);
    const int index = addTab(webView, QStringLiteral("新标签页"));
    // Set again on every new tab and replaces this widget's whole style sheet, including the
    // tab-bar offset set for off-the-record profiles.
    setStyleSheet(QStringLiteral(
        "QTabBar::tab{width:200px;height:30px;background-color: #9FB6CD;font-family:Microsoft "
        "YaHei;font-size:9pt;border-style: outset; border-width:1; border-color:#C6D9F4} "
        "QTabBar::tab:selected{background-color: #C6D9F4} QTabBar::tab:hover{background-color: "
        "#B8CFF1}"));
    setTabIcon(index, webView->favIcon());
    // Laid out at the tab's size before it first shows.
    if (QWidget *current = currentWidget())
        webView->resize(current->size());
    webView->show();
    qDebug() << "createBackgroundTab OK:";
    return webView;
}

void TabWidget::reloadAllTabs()
{
    for (int i = 0; i < count(); ++i)
        webView(i)->reload();
}

void TabWidget::closeOtherTabs(int index)
{
    // Tabs to the right are closed from the far end inward and then those to the left, so each
    // index still names the tab it did at the start. With five tabs and index 2, tabs 4, 3, 1 and
    // 0 close and the kept tab ends up at index 0.
    for (int i = count() - 1; i > index; --i)
        closeTab(i);
    for (int i = index - 1; i >= 0; --i)
        closeTab(i);
}

void TabWidget::closeTab(int index)
{
    WebView *view = webView(index);
    if (!view)
        return;
    const bool hasFocus = view->hasFocus();
    removeTab(index);
    // Focus is handed to the tab that becomes current, but only when the closed view held it.
    if (hasFocus && count() > 0)
        currentWebView()->setFocus();
    // The widget never stays empty: closing the last tab opens a new blank one.
    if (count() == 0)
        createTab();
    // Deleted later because the close may have been triggered from one of this view's own signals,
    // which are still being delivered.
    view->deleteLater();
}

void TabWidget::cloneTab(int index)
{
    if (WebView *view = webView(index)) {
        WebView *tab = createTab();
        // Only the address is copied, so the clone starts a fresh load without the original's
        // history.
        tab->setUrl(view->url());
    }
}

void TabWidget::setUrl(const QUrl &url)
{
    if (WebView *view = currentWebView()) {
        view->setUrl(url);
        view->setFocus();
    }
}

void TabWidget::triggerWebPageAction(QWebEnginePage::WebAction action)
{
    if (WebView *webView = currentWebView()) {
        webView->triggerPageAction(action);
        webView->setFocus();
    }
}

void TabWidget::nextTab()
{
    int next = currentIndex() + 1;
    // Wraps around: with three tabs, moving on from index 2 goes back to index 0.
    if (next == count())
        next = 0;
    setCurrentIndex(next);
}

void TabWidget::previousTab()
{
    int next = currentIndex() - 1;
    // Wraps the other way: moving back from index 0 goes to the last tab.
    if (next < 0)
        next = count() - 1;
    setCurrentIndex(next);
}

void TabWidget::reloadTab(int index)
{
    if (WebView *view = webView(index))
        view->reload();
}
