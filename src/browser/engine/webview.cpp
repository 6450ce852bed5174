/*
 * Applies the browser's link rules to each view. When a load starts, the shared last clicked link
 * is checked: document, seal and IE links close the tab or popup and go to the desktop browser,
 * with the session attached only for the OA origin. Load progress drives the icon, and a load that
 * turned into a download counts as finished. A printqt link opens a print preview when the load
 * ends. New windows become popups, tabs or windows, depending on the link and on whether a browser
 * window holds the view.
 */
#include "browser/engine/webview.h"

#include "browser/engine/browser.h"
#include "browser/engine/browserpictures.h"
#include "browser/engine/browserwindow.h"
#include "browser/engine/printhandler.h"
#include "browser/engine/savesuggestion.h"
#include "browser/engine/tabwidget.h"
#include "browser/engine/webengine.h"
#include "browser/engine/webpage.h"
#include "browser/engine/webpopupwindow.h"
#include "local/fileio.h"
#include "local/loggedaddress.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPageLayout>
#include <QPageSize>
#include <QTimer>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>

namespace {

// The text after this marker is the attachment file name that handOverLink re-encodes.
const QString attachmentMarker = QStringLiteral("ATTACHMENT_NAME=");

// Links that the desktop browser opens instead: the document office, the
// seal system, forms that need Internet Explorer, and links that ask for it.
bool belongsToDesktopBrowser(const QString &link)
{
    // These are substring tests anywhere in the link, query included, so any one match hands the
    // link over.
    static const char *const markers[] = {"/webOffice", "document/SealIndex",
                                          "/workflow/work/workform?IE=1", "ie_open=yes"};
    for (const char *marker : markers) {
        if (link.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

} // namespace

WebView::WebView(QWidget *parent) : QWebEngineView(parent)
{
    connect(this, &QWebEngineView::loadStarted, this, &WebView::handleLoadStarted);
    connect(this, &QWebEngineView::loadProgress, this,
            [this](int progress) { m_loadProgress = progress; });
    connect(this, &QWebEngineView::loadFinished, this, &WebView::handleLoadFinished);
    connect(this, &QWebEngineView::iconChanged, this, [this] { emit favIconChanged(favIcon()); });
    connect(this, &QWebEngineView::renderProcessTerminated, this,
            &WebView::handleRenderProcessTerminated);
}

// Everything is connected before the page is handed to QWebEngineView.
void WebView::setPage(WebPage *page)
{
    watchWebAction(page, QWebEnginePage::Forward);
    watchWebAction(page, QWebEnginePage::Back);
    watchWebAction(page, QWebEnginePage::Reload);
    watchWebAction(page, QWebEnginePage::Stop);
    connect(page->profile(), &QWebEngineProfile::downloadRequested, this,
            [this, page](QWebEngineDownloadItem *download) {
                // downloadRequested comes from the profile for every page on it, so only downloads
                // started by this page are counted.
                if (download->page() == page)
                    handleDownloadOfThisPage();
            });
    QWebEngineView::setPage(page);
}

void WebView::watchWebAction(QWebEnginePage *page, QWebEnginePage::WebAction webAction)
{
    // QAction::changed fires on any change, so the enabled state is re-sent each time, not only
    // when it toggles.
    QAction *action = page->action(webAction);
    connect(action, &QAction::changed, this, [this, action, webAction] {
        emit webActionEnabledChanged(webAction, action->isEnabled());
    });
}

int WebView::loadProgress() const
{
    return m_loadProgress;
}

bool WebView::isWebActionEnabled(QWebEnginePage::WebAction webAction) const
{
    return page()->action(webAction)->isEnabled();
}

// The site's own icon comes first; otherwise an error icon when progress is -1, a finished icon at
// 100 or more, and the loading icon in between.
QIcon WebView::favIcon() const
{
    const QIcon pageIcon = icon();
    if (!pageIcon.isNull())
        return pageIcon;
    if (m_loadProgress < 0)
        return BrowserPictures::icon("dialog-error.png");
    if (m_loadProgress >= 100)
        return BrowserPictures::icon("text-html.png");
    return BrowserPictures::icon("view-refresh.png");
}

BrowserWindow *WebView::browserWindow() const
{
    return qobject_cast<BrowserWindow *>(window());
}

QString WebView::handOverLink(QString link, const QString &sessionText)
{
    // Any page can make such a link, a frame of another site inside an OA
    // page too: the session goes to the OA server and nowhere else.
    const bool toOaServer = WebEngine::host().isOaOrigin(QUrl(link, QUrl::TolerantMode));
    // Example: for "…?ATTACHMENT_NAME=a b" the tail "a b" is removed and appended again as
    // "a%20b", its UTF-8 bytes percent-encoded.
    const int at = link.indexOf(attachmentMarker);
    // A marker with nothing after it leaves the link unchanged.
    if (at >= 0) {
        const QString name = link.mid(at + attachmentMarker.size());
        if (!name.isEmpty()) {
            link.remove(name);
            link += QString::fromLatin1(name.toUtf8().toPercentEncoding());
        }
    }
    // A link to another site comes back encoded but without the session, and only its logged form
    // is written.
    if (!toOaServer) {
        qWarning() << "a link of another site goes to the desktop browser without the session:"
                   << LoggedAddress::of(link);
        return link;
    }
    // An empty session adds nothing; otherwise "&JSESSIONID1=" and the session text are appended.
    return sessionText.isEmpty() ? link : link + QStringLiteral("&JSESSIONID1=") + sessionText;
}

// Each load starts from progress 0 with no download seen, so the flag from an earlier load cannot
// turn a new failure into success.
void WebView::handleLoadStarted()
{
    m_loadProgress = 0;
    m_loadBecameDownload = false;
    emit favIconChanged(favIcon());

    // The link is shared, so this decision uses whatever was last recorded by any page, the URL
    // bar or the interceptor.
    const QString clicked = WebPage::lastClickedLink();
    if (!belongsToDesktopBrowser(clicked))
        return;
    BrowserWindow *holder = browserWindow();
    // The session is read while the holding window is still known, before the tab or window is
    // closed.
    const QString link = handOverLink(clicked, holder ? holder->sessionText() : QString());
    qDebug() << "webOffice/PDF View:" << LoggedAddress::of(link);
    // A view in a browser window closes that window's current tab; a popup's view closes its own
    // window.
    if (holder) {
        TabWidget *tabs = holder->tabWidget();
        tabs->closeTab(tabs->currentIndex());
    } else {
        window()->close(); // a popup that would show the link
    }
    FileIo().iexplore(link);
}

void WebView::handleLoadFinished(bool ok)
{
    // Example: ok gives 100; a failed load gives -1 unless a download of this page was already
    // seen, in which case it gives 100.
    m_loadProgress = ok || m_loadBecameDownload ? 100 : -1;
    emit favIconChanged(favIcon());
    // Checks the shared last clicked link for the print marker, not this page's own address.
    if (WebPage::lastClickedLink().contains(QLatin1String("printqt=yes")))
        MyPrintPreview();
}

// Covers both orders: a download before the failed finish sets the flag that handleLoadFinished
// reads, and a download after it raises -1 to 100 here.
void WebView::handleDownloadOfThisPage()
{
    m_loadBecameDownload = true;
    if (m_loadProgress < 0) { // the failed load was told first
        m_loadProgress = 100;
        emit favIconChanged(favIcon());
    }
}

void WebView::handleRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status,
                                            int exitCode)
{
    // The title stays empty for any status not listed below.
    QString title;
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
        title = tr("Render process normal exit");
        break;
    case QWebEnginePage::AbnormalTerminationStatus:
        title = tr("Render process abnormal exit");
        break;
    case QWebEnginePage::CrashedTerminationStatus:
        title = tr("Render process crashed");
        break;
    case QWebEnginePage::KilledTerminationStatus:
        title = tr("Render process killed");
        break;
    }
    const auto answer = QMessageBox::question(
        window(), title,
        tr("Render process exited with code: %1\nDo you want to reload the page ?").arg(exitCode));
    if (answer == QMessageBox::Yes)
        QTimer::singleShot(0, this, [this] { reload(); });
}

QWebEngineView *WebView::createWindow(QWebEnginePage::WebWindowType type)
{
    const QString link = WebPage::lastClickedLink();
    qDebug() << "mLastClickedLink:" << LoggedAddress::of(link);
    qDebug() << "Type:" << QMetaEnum::fromType<QWebEnginePage::WebWindowType>().valueToKey(type);

    // Example: a tab request after a click on ".../popwindow/x" opens a popup, while
    // ".../popwindow_ie/x" becomes a tab; window and background-tab requests are never popups.
    const bool popup =
        (type == QWebEnginePage::WebBrowserTab || type == QWebEnginePage::WebDialog) &&
        link.contains(QLatin1String("/popwindow")) &&
        !link.contains(QLatin1String("/popwindow_ie"));
    BrowserWindow *holder = browserWindow();
    if (popup || !holder) {
        // A popup's own new windows are popups too: it has no tabs to add to.
        if (popup)
            qDebug() << "pop window:" << LoggedAddress::of(link);
        // The popup is an unparented top-level window that deletes itself on close; its view's dev
        // tools requests are forwarded through this view.
        auto *window = new WebPopupWindow(page()->profile());
        connect(window->view(), &WebView::devToolsRequested, this, &WebView::devToolsRequested);
        window->resize(800, 600);
        window->show();
        if (popup)
            WebPage::setLastClickedLink(QString());
        return window->view();
    }
    switch (type) {
    case QWebEnginePage::WebBrowserWindow:
        // A window request opens a new browser window and returns that window's current tab.
        return holder->browser()->createWindow(false)->currentTab();
    case QWebEnginePage::WebBrowserTab:
    case QWebEnginePage::WebDialog:
        qDebug() << "createTab2";
        return holder->tabWidget()->createTab();
    case QWebEnginePage::WebBrowserBackgroundTab:
        return holder->tabWidget()->createBackgroundTab();
    }
    // Reached only for a window type that none of the cases above handles.
    return nullptr;
}

void WebView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = page()->createStandardContextMenu();
    // The menu deletes itself once closed, and popup() shows it without blocking.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QList<QAction *> actions = menu->actions();
    QAction *inspect = page()->action(QWebEnginePage::InspectElement);
    // If the engine already offers Inspect, only its label changes; otherwise dev tools and the
    // two print entries are added, with a separator first unless the menu already has View Source.
    if (actions.contains(inspect)) {
        inspect->setText(QStringLiteral("检查元素"));
    } else {
        if (!actions.contains(page()->action(QWebEnginePage::ViewSource)))
            menu->addSeparator();
        menu->addAction(QStringLiteral("在新窗口打开开发工具"), this,
                        [this] { emit devToolsRequested(page()); });
        menu->addAction(QStringLiteral("打印页面为PDF文件"), this, &WebView::MyPrintToPdf);
        menu->addAction(QStringLiteral("打印预览"), this, &WebView::MyPrintPreview);
    }
    menu->popup(event->globalPos());
}

void WebView::MyPrintToPdf()
{
    // Suggests a file named from the page title in the remembered folder; cancelling gives an
    // empty path and stops here.
    const QString suggestion = SaveSuggestion::inRememberedFolder(page()->title());
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("打印为PDF文件"),
                                                        suggestion, QStringLiteral("*.pdf"));
    if (chosen.isEmpty())
        return;
    FileIo().writeinifilepath(chosen);
    // A4 portrait with zero margins in points; the page writes the PDF asynchronously after this
    // call returns.
    page()->printToPdf(chosen, QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                           QMarginsF(0, 0, 0, 0), QPageLayout::Point));
}

void WebView::MyPrintPreview()
{
    PrintHandler handler;
    handler.setPage(page());
    handler.printPreview();
}
