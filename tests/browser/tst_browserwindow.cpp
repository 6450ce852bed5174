// The tabbed browser against the real web engine and pages of the OA
// development server: URL bar, progress and title, closing and tabs, the
// hand-over of document links (the session only to the OA server), popups,
// PDF and print preview, the questions for page features.
#include "browser/browsermodule.h"
#include "browser/engine/browser.h"
#include "browser/engine/browserpictures.h"
#include "browser/engine/browserwindow.h"
#include "browser/engine/featurepermissions.h"
#include "browser/engine/tabwidget.h"
#include "browser/engine/webengine.h"
#include "browser/engine/webpage.h"
#include "browser/engine/webpopupwindow.h"
#include "browser/engine/webview.h"
#include "dialoganswer.h"
#include "httptestserver.h"
#include "modalboxwatcher.h"
#include "oadevserver.h"
#include "pagescript.h"
#include "signalwait.h"
#include "urlrecorder.h"
#include "webtest.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QtTest>

#include <memory>

// Qt Test runs initTestCase once, init before and cleanup after each test function, and
// cleanupTestCase at the end, so every test shares one Browser and one running OA development
// server but starts with no browser window and no popup left over from the one before.
class TestBrowserWindow : public QObject
{
    Q_OBJECT

private:
    // Started in initTestCase; its address is the base of every page() URL and of the sign-in
    // address.
    OaDevServer m_server;
    // Built in initTestCase only after the sign-in address is set, and reset in cleanupTestCase
    // while the WebEngine made in main still exists.
    std::unique_ptr<Browser> m_browser;

    // Joins the server address, "/pages/" and the given path, so page("child?from=c") gives
    // "<address>/pages/child?from=c"; the URL-bar rows compare against page(shown) built the same
    // way.
    QString page(const QString &path) const
    {
        return m_server.address() + QStringLiteral("/pages/") + path;
    }

    // An empty URL leaves the window's first tab as createWindow made it; every window opened here
    // is deleted in cleanup through m_browser->windows().
    BrowserWindow *openWindow(const QString &url = QString())
    {
        BrowserWindow *window = m_browser->createWindow(false);
        if (!url.isEmpty())
            window->tabWidget()->setUrl(QUrl(url));
        return window;
    }

    // Waits up to 30 s for both conditions at once, since the title can already match while the
    // load is still running; returns false on timeout so callers wrap it in QVERIFY.
    static bool loaded(WebView *view, const QString &title)
    {
        return SignalWait::until(
            [&] { return view->title() == title && view->loadProgress() == 100; }, 30000);
    }

    // Function-local statics, because qInstallMessageHandler takes a plain function pointer and so
    // the logging lambdas below cannot capture anything; they reach the collected lines and the
    // earlier handler only through these two functions.
    static QStringList &loggedLines()
    {
        static QStringList lines;
        return lines;
    }
    // Holds the handler that qInstallMessageHandler returned, so each hook forwards every message
    // to it and the scope guards can put it back.
    static QtMessageHandler &previousHandler()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    // Finds the toggling toolbar action by its data, which holds either the Stop or the Reload
    // value of QWebEnginePage's actions; returns the first child action that matches, or nullptr
    // if none does.
    static QAction *stopReloadAction(BrowserWindow *window)
    {
        for (QAction *action : window->findChildren<QAction *>()) {
            const QVariant data = action->data();
            if (data.isValid() &&
                (data.toInt() == QWebEnginePage::Stop || data.toInt() == QWebEnginePage::Reload))
                return action;
        }
        return nullptr;
    }

private slots:
    // The server must start first, because the sign-in address is built from its address.
    void initTestCase()
    {
        QVERIFY(m_server.start());
        BrowserModule::setSignInAddress(m_server.address() +
                                        QStringLiteral("/api/login?username=25"));
        m_browser = std::make_unique<Browser>();
    }

    // The last clicked link is static on WebPage, so it is cleared before each test;
    // urlBarHidesTheSession then compares only the link its own window recorded.
    void init() { WebPage::setLastClickedLink(QString()); }

    // Popups are top-level widgets that are not in m_browser->windows(), so they are deleted
    // separately; the popup count in popwindowLinksOpenPopupsAndPopwindowIeLinksTabs depends on
    // starting from none.
    void cleanup()
    {
        for (BrowserWindow *window : m_browser->windows())
            delete window;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<WebPopupWindow *>(widget))
                delete widget;
        }
    }

    void cleanupTestCase() { m_browser.reset(); }

    // The rows show that the URL bar text is cut where "JSESSIONID1=" starts:
    // "child?from=a&JSESSIONID1=8E1F0C2D" shows "child?from=a&", keeping the "&". With the session
    // first, "&from=b" after it goes as well. The name is matched case-sensitively, so the
    // lower-case row stays whole.
    void urlBarHidesTheSession_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("last parameter") << "child?from=a&JSESSIONID1=8E1F0C2D"
                                        << "child?from=a&";
        QTest::newRow("first parameter") << "child?JSESSIONID1=8E1F0C2D&from=b"
                                         << "child?";
        QTest::newRow("no session") << "child?from=c"
                                    << "child?from=c";
        QTest::newRow("other letter case") << "child?jsessionid1=8E1F"
                                           << "child?jsessionid1=8E1F";
    }

    // Every log message is collected while the window loads, and the bar, the last clicked link
    // and the log are then checked against the same path.
    void urlBarHidesTheSession()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        loggedLines().clear();
        previousHandler() = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                loggedLines() << text;
                previousHandler()(type, context, text);
            });
        // A failing QVERIFY or QCOMPARE returns from the function, and the guard still reinstalls
        // the earlier handler, so later tests do not keep logging into the list.
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previousHandler()); });
        BrowserWindow *window = openWindow(page(path));
        auto *urlBar = window->findChild<QLineEdit *>();
        QVERIFY(urlBar);
        // Polled for up to 30 s because the bar only changes once the engine reports the new URL.
        QTRY_COMPARE_WITH_TIMEOUT(urlBar->text(), page(shown), 30000);
        // The rules that follow the user's link see the address whole.
        QCOMPARE(WebPage::lastClickedLink(), page(path));
        // The log files never hold the session id.
        const QString logged = loggedLines().join(QLatin1Char('\n'));
        // The log must contain a urlChanged line at all, so the check below cannot pass just
        // because nothing was logged.
        QVERIFY(logged.contains(QStringLiteral("urlChanged:")));
        // This holds in every row, including the lower-case one whose URL bar still shows the
        // value.
        QVERIFY2(!logged.contains(QStringLiteral("8E1F")), qPrintable(logged));
    }

    // Both 0 and 100 count as "not loading": the action shows Reload and the progress line drops
    // to 0. Any value from 1 to 99 shows Stop, and the line equals the progress, for example 99
    // gives 99.
    void progressShowsStopOrReload_data()
    {
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<int>("line");
        QTest::newRow("0") << 0 << int(QWebEnginePage::Reload) << "刷新当前页面" << 0;
        QTest::newRow("1") << 1 << int(QWebEnginePage::Stop) << "停止加载当前页面" << 1;
        QTest::newRow("99") << 99 << int(QWebEnginePage::Stop) << "停止加载当前页面" << 99;
        QTest::newRow("100") << 100 << int(QWebEnginePage::Reload) << "刷新当前页面" << 0;
    }

    // The tab widget's loadProgress signal is emitted by hand, without loading a page, so only the
    // window's reaction to that one value is tested.
    void progressShowsStopOrReload()
    {
        QFETCH(int, progress);
        QFETCH(int, action);
        QFETCH(QString, tip);
        QFETCH(int, line);
        BrowserWindow *window = openWindow();
        emit window->tabWidget()->loadProgress(progress);
        QAction *stopReload = stopReloadAction(window);
        QVERIFY(stopReload);
        QCOMPARE(stopReload->data().toInt(), action);
        QCOMPARE(stopReload->toolTip(), tip);
        QCOMPARE(window->findChild<QProgressBar *>()->value(), line);
    }

    // An empty page title falls back to the same text a new window starts with, checked by
    // emitting titleChanged with an empty string.
    void windowTitleFollowsThePage()
    {
        BrowserWindow *window = openWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Morvane导航"));
        window->tabWidget()->setUrl(QUrl(page(QStringLiteral("child"))));
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("子页面"), 30000);
        emit window->tabWidget()->titleChanged(QString());
        QCOMPARE(window->windowTitle(), QStringLiteral("Morvane导航"));
    }

    // A cacheKey match means the view holds the same icon data that BrowserPictures::icon returns,
    // not just an icon that looks alike.
    void favIconFollowsTheLoad()
    {
        WebView *view = openWindow(page(QStringLiteral("child")))->currentTab();
        QVERIFY(loaded(view, QStringLiteral("子页面")));
        QCOMPARE(view->favIcon().cacheKey(), BrowserPictures::icon("text-html.png").cacheKey());
        // Nothing is expected to listen on local port 9, so this load fails and the WebView
        // reports its progress as -1.
        view->load(QUrl(QStringLiteral("http://127.0.0.1:9/refused")));
        QTRY_COMPARE_WITH_TIMEOUT(view->loadProgress(), -1, 30000);
        QCOMPARE(view->favIcon().cacheKey(), BrowserPictures::icon("dialog-error.png").cacheKey());
    }

    // QWidget::close returns whether the window closed. Each ModalBoxWatcher's scope covers just
    // the close it watches, and the QPointers show when the window has really been deleted.
    void closingAskedOnlyForSeveralTabs()
    {
        QPointer<BrowserWindow> single = openWindow();
        {
            ModalBoxWatcher boxes;
            QVERIFY(single->close());
            // Polled, since the deletion need not happen inside close().
            QTRY_VERIFY(single.isNull());
            QVERIFY(boxes.titles().isEmpty());
        }

        QPointer<BrowserWindow> window = openWindow();
        window->tabWidget()->createTab();
        window->tabWidget()->createTab();
        {
            ModalBoxWatcher cancel(QMessageBox::Cancel);
            QVERIFY(!window->close());
            // The count of 3 is the window's first tab plus the two created above.
            QCOMPARE(cancel.titles(), QStringList{QStringLiteral("确认退出")});
            QCOMPARE(cancel.texts(),
                     QStringList{QStringLiteral("确认要关闭浏览器吗？已经打开了 3 个标签页")});
        }
        QVERIFY(window->isVisible());
        QCOMPARE(window->tabWidget()->count(), 3);
        {
            ModalBoxWatcher confirm(QMessageBox::Ok);
            QVERIFY(window->close());
        }
        QTRY_VERIFY(window.isNull());
        // By now window.data() is null, so this checks that windows() holds no dangling null entry
        // for the closed window.
        QVERIFY(!m_browser->windows().contains(window.data()));
    }

    // closeOtherTabs is called through the meta-object by name; invokeMethod returns false if no
    // invokable member with that signature exists, which the QVERIFY catches. Keeping index 2 of 5
    // leaves that same view as the only tab, at index 0.
    void closeOtherTabsKeepsOne()
    {
        BrowserWindow *window = openWindow();
        TabWidget *tabs = window->tabWidget();
        for (int i = 0; i < 4; ++i)
            tabs->createTab();
        QCOMPARE(tabs->count(), 5);
        WebView *third = tabs->webView(2);
        QVERIFY(QMetaObject::invokeMethod(tabs, "closeOtherTabs", Q_ARG(int, 2)));
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->webView(0), third);
    }

    // Closing the last tab does not empty the widget: a new view named "新标签页" takes its place, and
    // the old view is deleted later, which the QPointer lets the test poll for.
    void closingTheOnlyTabLeavesAFreshOne()
    {
        BrowserWindow *window = openWindow(page(QStringLiteral("child")));
        TabWidget *tabs = window->tabWidget();
        QPointer<WebView> only = tabs->currentWebView();
        QVERIFY(loaded(only, QStringLiteral("子页面")));
        tabs->closeTab(0);
        QCOMPARE(tabs->count(), 1);
        QVERIFY(tabs->currentWebView() != only.data());
        QCOMPARE(tabs->tabText(0), QStringLiteral("新标签页"));
        QTRY_VERIFY(only.isNull());
    }

    // createTab makes the new tab current, so two calls leave index 2. From the last tab, next
    // wraps to 0, and from 0, previous wraps back to 2.
    void nextAndPreviousWrapAround()
    {
        TabWidget *tabs = openWindow()->tabWidget();
        tabs->createTab();
        tabs->createTab();
        QCOMPARE(tabs->currentIndex(), 2);
        tabs->nextTab();
        QCOMPARE(tabs->currentIndex(), 0);
        tabs->previousTab();
        QCOMPARE(tabs->currentIndex(), 2);
        tabs->previousTab();
        QCOMPARE(tabs->currentIndex(), 1);
    }

    // UrlRecorder collects the http URLs handed to the desktop browser. The session text is
    // appended unencoded, so "abc&b=2" becomes "&JSESSIONID1=abc&b=2", an extra parameter b
    // included.
    void documentLinksGoToTheDesktopBrowser()
    {
        UrlRecorder desktop(QStringLiteral("http"));
        BrowserWindow *window = openWindow(page(QStringLiteral("documents")));
        window->setSessionText(QStringLiteral("abc&b=2"));
        WebView *list = window->currentTab();
        QVERIFY(loaded(list, QStringLiteral("文档中心")));

        // The link opens a new tab, which hands it over and closes at once.
        QVERIFY(PageScript::click(list, QStringLiteral("a[href*='%E5%AD%A3']")));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.opened.size(), 1, 30000);
        // The name in the expected URL is the percent-encoded UTF-8 of the file name, and
        // toEncoded keeps the recorded URL in encoded form, so the comparison is byte for byte.
        const QByteArray name = QByteArray("季度报告.docx").toPercentEncoding();
        QCOMPARE(desktop.opened.first().toEncoded(),
                 page(QStringLiteral("document?ie_open=yes&ATTACHMENT_NAME=")).toUtf8() + name +
                     "&JSESSIONID1=abc&b=2");
        // Polled, since the tab that handed the link over closes on its own after the hand-over.
        QTRY_COMPARE(window->tabWidget()->count(), 1);
    }

    // A popwindow link gets its own 800 x 600 WebPopupWindow and no tab, while a popwindow_ie link
    // opens a tab and no popup.
    void popwindowLinksOpenPopupsAndPopwindowIeLinksTabs()
    {
        BrowserWindow *window = openWindow(page(QStringLiteral("popwindow/list")));
        QVERIFY(loaded(window->currentTab(), QStringLiteral("popwindow")));
        QVERIFY(PageScript::click(window->currentTab(), QStringLiteral("#open")));
        WebPopupWindow *popup = nullptr;
        QVERIFY(SignalWait::until(
            [&] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    // The assignment inside the condition keeps the popup that was found for the
                    // checks below.
                    if ((popup = qobject_cast<WebPopupWindow *>(widget)))
                        return true;
                }
                return false;
            },
            30000));
        QCOMPARE(popup->size(), QSize(800, 600));
        QTRY_COMPARE_WITH_TIMEOUT(popup->view()->title(), QStringLiteral("详情"), 30000);
        QCOMPARE(window->tabWidget()->count(), 1);

        window->tabWidget()->setUrl(QUrl(page(QStringLiteral("popwindow_ie/list"))));
        QVERIFY(loaded(window->currentTab(), QStringLiteral("popwindow_ie")));
        QVERIFY(PageScript::click(window->currentTab(), QStringLiteral("#open")));
        QTRY_COMPARE_WITH_TIMEOUT(window->tabWidget()->count(), 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(window->currentTab()->title(), QStringLiteral("详情"), 30000);
        // The popup from the first half is still open, because cleanup only runs after the test,
        // so a count of exactly 1 shows that the ie link made no second one.
        int popups = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            popups += qobject_cast<WebPopupWindow *>(widget) ? 1 : 0;
        QCOMPARE(popups, 1);
    }

    // The PDF goes to a file in a QTemporaryDir that is removed when the test ends. DialogAnswer
    // answers the file question with that path and records the dialog title and the offered name,
    // which ends in the page title.
    void pageIsPrintedToAnA4Pdf()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("page.pdf"));
        BrowserWindow *window = openWindow(page(QStringLiteral("child")));
        WebView *view = window->currentTab();
        QVERIFY(loaded(view, QStringLiteral("子页面")));
        QSignalSpy printed(view->page(), &QWebEnginePage::pdfPrintingFinished);
        DialogAnswer answer(file);
        view->MyPrintToPdf();
        QCOMPARE(answer.title, QStringLiteral("打印为PDF文件"));
        QVERIFY(answer.offered.endsWith(QStringLiteral("/子页面")));
        // The second argument of pdfPrintingFinished is the success flag.
        QVERIFY(printed.wait(30000));
        QCOMPARE(printed.first().at(1).toBool(), true);

        QFile pdf(file);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray content = pdf.readAll();
        QVERIFY(content.startsWith("%PDF"));
        // The file is read as Latin-1 so the regular expression can run over raw PDF bytes that
        // are not valid UTF-8. The first MediaBox gives the page width and height in points.
        const QRegularExpressionMatch box =
            QRegularExpression(
                QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)"))
                .match(QString::fromLatin1(content.constData(), content.size()));
        QVERIFY(box.hasMatch());
        // A4 is 595 x 842 points.
        QVERIFY(qAbs(box.captured(1).toDouble() - 595.3) < 2);
        QVERIFY(qAbs(box.captured(2).toDouble() - 841.9) < 2);
    }

    // The timer starts before the window opens. The modal preview runs its own event loop during
    // the load, and the timer keeps firing inside it every 50 ms until it finds the visible
    // preview and rejects it.
    void printqtPagesOpenThePrintPreview()
    {
        // The preview runs modal inside the page's load: closed from a timer.
        bool previewed = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
            if (preview && preview->isVisible()) {
                previewed = true;
                preview->reject();
            }
        });
        closer.start(50);
        BrowserWindow *window = openWindow(page(QStringLiteral("print?printqt=yes")));
        QTRY_VERIFY_WITH_TIMEOUT(previewed, 30000);
        QCOMPARE(window->currentTab()->title(), QStringLiteral("打印预览页面"));
        // After the reject, no modal widget may stay open, or later tests would run under it.
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

    // A link that asks for the desktop browser, made by the OA server's page,
    // by a page of another site, or by another site's frame inside an OA
    // page: only a link to the OA server's origin takes the session along,
    // and the log never holds an address's query.
    void sessionGoesOnlyToTheOaServer_data()
    {
        QTest::addColumn<QString>("hostPage"); // which server serves the page clicked in
        QTest::addColumn<bool>("framed");      // the link sits in a frame of the other site
        QTest::addColumn<QString>("linkTo");   // which server the link leads to
        QTest::addColumn<bool>("withSession");
        // Only the first row expects the session. In the framed row the top page is the OA
        // server's, but the link lives in a frame served by the other site.
        QTest::newRow("OA page, its own link") << "oa" << false << "oa" << true;
        QTest::newRow("OA page, link to another site") << "oa" << false << "evil" << false;
        QTest::newRow("another site's page and link") << "evil" << false << "evil" << false;
        QTest::newRow("another site's frame in an OA page") << "oa" << true << "evil" << false;
    }

    // Two local servers stand in for the OA server and another site. The test gives its own page
    // to whichever row's host, clicks #go, and checks both the URL handed to the desktop browser
    // and everything logged meanwhile.
    void sessionGoesOnlyToTheOaServer()
    {
        QFETCH(QString, hostPage);
        QFETCH(bool, framed);
        QFETCH(QString, linkTo);
        QFETCH(bool, withSession);
        HttpTestServer oa;
        HttpTestServer evil;
        QVERIFY(oa.listen() && evil.listen());
        // The sign-in address points at oa for this row only; the guard restores the development
        // server's address even when a check fails.
        BrowserModule::setSignInAddress(oa.url(QStringLiteral("/api/login?username=25")));
        const auto restore = qScopeGuard([this] {
            BrowserModule::setSignInAddress(m_server.address() +
                                            QStringLiteral("/api/login?username=25"));
        });
        HttpTestServer &host = hostPage == QLatin1String("oa") ? oa : evil;
        HttpTestServer &target = linkTo == QLatin1String("oa") ? oa : evil;
        const QString link = target.url(QStringLiteral("/evil/steal?ie_open=yes"));
        // The anchor is a 400 x 200 block, and in the framed row #go names the 420 x 220 iframe
        // instead, whose margin-free body has the same block in its top-left corner, so the area
        // clicked on is covered by the anchor either way.
        const QByteArray anchor = "<a id=\"go\" href=\"" + link.toUtf8() +
                                  "\" target=\"_blank\" style=\"display:block;width:400px;"
                                  "height:200px\">go</a>";
        const QByteArray page =
            "<html><head><title>host</title></head><body>" +
            (framed ? "<iframe id=\"go\" src=\"" + evil.url(QStringLiteral("/frame")).toUtf8() +
                          "\" style=\"width:420px;height:220px;border:0\">"
                          "</iframe>"
                    : anchor) +
            "</body></html>";
        // One handler serves both servers: "/host" gets the page and "/frame" gets the anchor
        // alone. Any other target, such as the link itself if it is fetched, gets a bare page
        // titled "other".
        const auto serve = [&](const HttpRecordedRequest &request) {
            HttpCannedReply reply = HttpCannedReply::text(request.target == "/host" ? page
                                                          : request.target == "/frame"
                                                              ? "<html><body style=\"margin:0\">" +
                                                                    anchor + "</body></html>"
                                                              : QByteArray("<title>other</title>"));
            reply.headers << qMakePair(QByteArray("Content-Type"),
                                       QByteArray("text/html; charset=utf-8"));
            return reply;
        };
        oa.setHandler(serve);
        evil.setHandler(serve);

        loggedLines().clear();
        previousHandler() = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                loggedLines() << text;
                previousHandler()(type, context, text);
            });
        const auto unhook = qScopeGuard([] { qInstallMessageHandler(previousHandler()); });
        UrlRecorder desktop(QStringLiteral("http"));
        BrowserWindow *window = openWindow(host.url(QStringLiteral("/host")));
        window->setSessionText(QStringLiteral("SECRET-SESSION-42"));
        QVERIFY(loaded(window->currentTab(), QStringLiteral("host")));
        QVERIFY(PageScript::click(window->currentTab(), QStringLiteral("#go")));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.opened.size(), 1, 30000);
        // The link already carries "?ie_open=yes", so the session follows as another parameter
        // with "&".
        const QString expected =
            withSession ? link + QStringLiteral("&JSESSIONID1=SECRET-SESSION-42") : link;
        QCOMPARE(desktop.opened.first().toString(), expected);

        const QString logged = loggedLines().join(QLatin1Char('\n'));
        // The log must name the hand-over and the path, yet hold neither the session value nor the
        // "ie_open" of the query.
        QVERIFY2(logged.contains(QStringLiteral("iexplore: opening in the desktop browser")),
                 qPrintable(logged));
        QVERIFY2(logged.contains(QStringLiteral("/evil/steal")), qPrintable(logged));
        QVERIFY2(!logged.contains(QStringLiteral("SECRET")), qPrintable(logged));
        QVERIFY2(!logged.contains(QStringLiteral("ie_open")), qPrintable(logged));
    }

    // The rule of page features, with the question answered as the row says.
    void featureRule_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<int>("feature");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("asked");
        const QString oaHttp = QStringLiteral("http://oa.example.com:8090");
        const QString oaHttps = QStringLiteral("https://oa.example.com");
        const QString other = QStringLiteral("https://evil.example.net");
        const int notifications = QWebEnginePage::Notifications;
        // Only https OA on its default port gets notifications without a question. Plain-http OA,
        // other sites and OA on another port are asked, and they get what was answered.
        QTest::newRow("https OA, notifications")
            << oaHttps << notifications << false << true << false;
        QTest::newRow("http OA, notifications, yes")
            << oaHttp << notifications << true << true << true;
        QTest::newRow("http OA, notifications, no")
            << oaHttp << notifications << false << false << true;
        QTest::newRow("other site, notifications, no")
            << other << notifications << false << false << true;
        QTest::newRow("other site, notifications, yes")
            << other << notifications << true << true << true;
        QTest::newRow("OA on another port, notifications")
            << "https://oa.example.com:8443" << notifications << false << false << true;
        // Every other feature here is asked about for each origin, OA ones included, and granted
        // just as answered: 7 features x 3 origins x 2 answers add 42 rows to the 6 above.
        const QList<QWebEnginePage::Feature> asked = {QWebEnginePage::Geolocation,
                                                      QWebEnginePage::MediaAudioCapture,
                                                      QWebEnginePage::MediaVideoCapture,
                                                      QWebEnginePage::MediaAudioVideoCapture,
                                                      QWebEnginePage::DesktopVideoCapture,
                                                      QWebEnginePage::DesktopAudioVideoCapture,
                                                      QWebEnginePage::MouseLock};
        for (QWebEnginePage::Feature feature : asked) {
            const QByteArray name = FeaturePermissions::featureText(feature).toUtf8();
            for (const QString &origin : {oaHttps, oaHttp, other}) {
                for (bool answer : {true, false}) {
                    QTest::addRow("%s, %s, %s", qPrintable(origin), name.constData(),
                                  answer ? "yes" : "no")
                        << origin << int(feature) << answer << answer << true;
                }
            }
        }
    }

    // FeaturePermissions gets a predicate that tells which URLs are the OA server and a question
    // callback. The callback records "origin feature" and returns the row's answer, so the count
    // of recorded questions shows whether decide asked.
    void featureRule()
    {
        QFETCH(QString, origin);
        QFETCH(int, feature);
        QFETCH(bool, answer);
        QFETCH(bool, granted);
        QFETCH(bool, asked);
        QStringList questions;
        FeaturePermissions permissions(
            [](const QUrl &url) {
                return url.host() == QLatin1String("oa.example.com") &&
                       url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
                           (url.scheme() == QLatin1String("https") ? 443 : 8090);
            },
            [&](QWidget *, const QString &named, QWebEnginePage::Feature what) {
                questions << named + QLatin1Char(' ') + FeaturePermissions::featureText(what);
                return answer;
            });
        const auto asFeature = QWebEnginePage::Feature(feature);
        QCOMPARE(permissions.decide(QUrl(origin + QLatin1Char('/')), asFeature, nullptr), granted);
        QCOMPARE(questions.size(), asked ? 1 : 0);
        if (asked) {
            const QString expected =
                QUrl(origin).port() < 0
                    ? origin + (origin.startsWith(QLatin1String("https")) ? ":443" : ":80")
                    : origin;
            QCOMPARE(questions.first(),
                     expected + QLatin1Char(' ') + FeaturePermissions::featureText(asFeature));
        }
        // Remembered for the origin: a page of it asking again is not asked.
        QCOMPARE(
            permissions.decide(QUrl(origin + QStringLiteral("/other/page")), asFeature, nullptr),
            granted);
        // The second decide, for another page of the same origin, adds no question and gives the
        // same result, including the rows decided without one.
        QCOMPARE(questions.size(), asked ? 1 : 0);
    }

    // Real pages asking for notifications: the OA server over plain http is
    // asked about like any site; each origin once for the run.
    void pageFeatures_data()
    {
        QTest::addColumn<bool>("oaServer");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("OA server over http, refused") << true << int(QMessageBox::No) << "denied";
        QTest::newRow("other site, allowed") << false << int(QMessageBox::Yes) << "granted";
        QTest::newRow("other site, refused") << false << int(QMessageBox::No) << "denied";
    }

    // Each row loads the page twice in fresh windows and asks for notifications from page script.
    // The modal box must appear in the first round only, and its answer is the one the page
    // receives both times.
    void pageFeatures()
    {
        QFETCH(bool, oaServer);
        QFETCH(int, answer);
        QFETCH(QString, outcome);
        HttpTestServer site; // a fresh origin for each row: answers are kept per origin
        QVERIFY(site.listen());
        HttpCannedReply reply = HttpCannedReply::text("<title>子页面</title>");
        reply.headers << qMakePair(QByteArray("Content-Type"),
                                   QByteArray("text/html; charset=utf-8"));
        site.setDefaultReply(reply);
        const QString url = oaServer ? page(QStringLiteral("child")) : site.url();
        // chopped(1) drops the last character of the site URL, so the origin in the question text
        // is the URL without its final character.
        const QString origin = oaServer ? m_server.address() : site.url().chopped(1);
        for (int round = 0; round < 2; ++round) {
            BrowserWindow *window = openWindow(url);
            QVERIFY(loaded(window->currentTab(), QStringLiteral("子页面")));
            ModalBoxWatcher boxes{QMessageBox::StandardButton(answer)};
            QWebEnginePage *webPage = window->currentTab()->page();
            // The promise stores the permission string, "granted" or "denied", in window.asked;
            // the trailing true gives the script a plain result.
            PageScript::run(webPage, QStringLiteral("Notification.requestPermission().then("
                                                    "function (p) { window.asked = p; }); true"));
            QVERIFY(PageScript::waitFor(webPage, QStringLiteral("window.asked")));
            QCOMPARE(PageScript::run(webPage, QStringLiteral("window.asked")).toString(), outcome);
            // Asked in the first window only.
            QCOMPARE(boxes.titles().size(), round == 0 ? 1 : 0);
            if (round == 0) {
                QCOMPARE(boxes.titles().first(), QStringLiteral("权限请求"));
                QCOMPARE(boxes.texts().first(),
                         QStringLiteral("是否允许 %1 显示通知？").arg(origin));
            }
            // Deleting the window before the second round shows that the answer outlives the
            // window it was given in.
            delete window;
        }
    }
};

int main(int argc, char *argv[])
{
    // The engine lives on the stack of main, so it outlasts the whole test run.
    WebEngine engine;
    return WebTest::run<TestBrowserWindow>(argc, argv, [&] { BrowserModule::install(&engine); });
}

#include "tst_browserwindow.moc"
