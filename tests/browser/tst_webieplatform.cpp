// WebIEPlatform against the real web engine: the desktop-browser rule, the
// tabbed browser window with the session of its address, the placeholder,
// and each download handled once when the scene made several platforms.
#include "browser/browsermodule.h"
#include "browser/engine/browser.h"
#include "browser/engine/browserwindow.h"
#include "browser/engine/downloadmanagerwidget.h"
#include "browser/engine/tabwidget.h"
#include "browser/engine/webengine.h"
#include "browser/sigiewebbrowser.h"
#include "browser/webieplatform.h"
#include "browser/webrunplatform.h"
#include "dialoganswer.h"
#include "local/settingsfile.h"
#include "oadevserver.h"
#include "urlrecorder.h"
#include "webtest.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

class TestWebIEPlatform : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and shared by every test; page() builds each test's addresses
    // on it.
    OaDevServer m_server;

    QString page(const QString &path) const
    {
        // Joins the server address, the /pages/ prefix and the path as plain text, so a query in
        // the path passes through unchanged. For example, page("child?a=1") gives the address
        // followed by "/pages/child?a=1".
        return m_server.address() + QStringLiteral("/pages/") + path;
    }

    // The browser window a call opened.
    template <class Call> static BrowserWindow *opened(Call call)
    {
        // Takes a snapshot of the shown BrowserWindows, runs the call, then returns the first
        // shown window missing from the snapshot. If the call showed no new window, the loop finds
        // nothing and the result is nullptr, which each caller checks with QVERIFY.
        const QList<BrowserWindow *> before = WebTest::shown<BrowserWindow>();
        call();
        for (BrowserWindow *window : WebTest::shown<BrowserWindow>()) {
            if (!before.contains(window))
                return window;
        }
        return nullptr;
    }

private slots:
    // Every test loads pages from this server, so a failed start stops the whole run here.
    void initTestCase() { QVERIFY(m_server.start()); }

    void desktopBrowserOnlyForTheWordFalse_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("opens");
        // Only the exact lower-case word opens the desktop browser. A capital letter, a trailing
        // digit, "true" and an empty value all leave it closed.
        QTest::newRow("false") << "false" << true;
        QTest::newRow("capitalised") << "False" << false;
        QTest::newRow("with a digit") << "false1" << false;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("no value") << "" << false;
    }

    void desktopBrowserOnlyForTheWordFalse()
    {
        QFETCH(QString, mode);
        QFETCH(bool, opens);
        // The mode is written to the settings file before the platform is constructed and before
        // the call runs.
        SettingsFile::write(QStringLiteral("Iemodeconfig"), QStringLiteral("openwebrealmode"),
                            mode);
        UrlRecorder desktop(QStringLiteral("http"));
        WebIEPlatform platform;
        const QString url = page(QStringLiteral("document?ie_open=yes"));
        platform._vNewWindows_IE(url, QStringLiteral("不用"));
        // When the row says it opens, exactly one URL is expected: the page address itself.
        // Otherwise the list must be empty.
        QCOMPARE(desktop.opened, opens ? QList<QUrl>{QUrl(url)} : QList<QUrl>());
    }

    void tabbedBrowserKeepsTheSessionOfItsAddress_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("urlBar");
        // Everything after "JSESSIONID1=" up to the end of the query becomes the session text,
        // here "abc&b=2". The URL bar keeps only the part before it, "a=1&". Without that key the
        // session is empty and the query is left whole.
        QTest::newRow("session and more") << "a=1&JSESSIONID1=abc&b=2"
                                          << "abc&b=2"
                                          << "a=1&";
        QTest::newRow("no session") << "a=1"
                                    << ""
                                    << "a=1";
    }

    void tabbedBrowserKeepsTheSessionOfItsAddress()
    {
        QFETCH(QString, query);
        QFETCH(QString, session);
        QFETCH(QString, urlBar);
        WebIEPlatform platform;
        BrowserWindow *window = opened([&] {
            platform._vNewWindows_KIVbrowser(page(QStringLiteral("child?") + query),
                                             QStringLiteral("OA办公"), false);
        });
        QVERIFY(window);
        // Without full screen, the window sits at (100, 50) and is not maximised.
        QCOMPARE(window->pos(), QPoint(100, 50));
        QVERIFY(!window->isMaximized());
        QCOMPARE(window->sessionText(), session);
        QCOMPARE(window->windowTitle(), QStringLiteral("OA办公"));
        // The page loads asynchronously, so the URL bar and title are polled for up to 30 s. The
        // title first shows the name that was passed in, then changes to the loaded page's own
        // title.
        QTRY_COMPARE_WITH_TIMEOUT(window->findChild<QLineEdit *>()->text(),
                                  page(QStringLiteral("child?") + urlBar), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("子页面"), 30000);
        // With this attribute set, closing the window deletes it, so no test has to delete it.
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    }

    void tabbedBrowserFullScreen()
    {
        WebIEPlatform platform;
        BrowserWindow *window = opened([&] {
            // Passing true for the last argument gives a maximised window.
            platform._vNewWindows_KIVbrowser(page(QStringLiteral("child")), QString(), true);
        });
        QVERIFY(window);
        QVERIFY(window->isMaximized());
    }

    void placeholderWindow()
    {
        WebIEPlatform platform;
        // Exactly one placeholder must appear. It carries the given title, a size of 1500x800, the
        // stay-on-top flag and accepts drops.
        platform._vNewWindows(page(QStringLiteral("child")), QStringLiteral("占位窗口"));
        const QList<sigIEWebbrowser *> placeholders = WebTest::shown<sigIEWebbrowser>();
        QCOMPARE(placeholders.size(), 1);
        sigIEWebbrowser *placeholder = placeholders.first();
        QCOMPARE(placeholder->windowTitle(), QStringLiteral("占位窗口"));
        QCOMPARE(placeholder->size(), QSize(1500, 800));
        QVERIFY(placeholder->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(placeholder->acceptDrops());
        // The QPointer turns null only once the widget is deleted. QTRY_VERIFY keeps running the
        // event loop, so a deletion that close() deferred can still happen.
        QPointer<sigIEWebbrowser> closed = placeholder;
        placeholder->close();
        QTRY_VERIFY(closed.isNull());
    }

    void eachDownloadIsHandledOnce()
    {
        // The downloaded files are saved here; the folder is removed when the test returns.
        QTemporaryDir folder;
        WebIEPlatform first;
        WebIEPlatform second;
        // Each platform opens its own window, and each window's browser has its own download list.
        BrowserWindow *firstWindow = opened([&] {
            first._vNewWindows_KIVbrowser(page(QStringLiteral("child")), QString(), false);
        });
        BrowserWindow *secondWindow = opened([&] {
            second._vNewWindows_KIVbrowser(page(QStringLiteral("child")), QString(), false);
        });
        QVERIFY(firstWindow && secondWindow);
        DownloadManagerWidget &firstList = firstWindow->browser()->downloadManagerWidget();
        DownloadManagerWidget &secondList = secondWindow->browser()->downloadManagerWidget();

        {
            // This answer lives only in the inner block, so it is gone before the answer for
            // two.bin is created.
            DialogAnswer answer(folder.filePath(QStringLiteral("one.bin")));
            secondWindow->tabWidget()->setUrl(QUrl(page(QStringLiteral("download/one.bin"))));
            // The download started in the second window must land in that window's list, once, and
            // nowhere else.
            QTRY_COMPARE_WITH_TIMEOUT(secondList.itemCount(), 1, 30000);
            // A second question would be open now, in the same hand-out.
            QVERIFY(!qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
            QCOMPARE(firstList.itemCount(), 0);
        }

        // A platform window belongs to no browser: the first list takes it.
        DialogAnswer answer(folder.filePath(QStringLiteral("two.bin")));
        WebRunPlatform platform;
        // This page is a download, opened through a different platform type than the two windows
        // above.
        platform._vNewWindows(page(QStringLiteral("download/two.bin")), QString(), false);
        QTRY_COMPARE_WITH_TIMEOUT(firstList.itemCount(), 1, 30000);
        QVERIFY(!qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
        // The second list still holds only its first item.
        QCOMPARE(secondList.itemCount(), 1);
        // The platform window stays open: the quit at the end closes it, as
        // the program's does, before its page could outlive the application.
    }
};

int main(int argc, char *argv[])
{
    // The engine lives on main's stack, so it outlives the whole run. The setup lambda hands its
    // address to BrowserModule::install.
    WebEngine engine;
    return WebTest::run<TestWebIEPlatform>(argc, argv, [&] { BrowserModule::install(&engine); });
}

#include "tst_webieplatform.moc"
