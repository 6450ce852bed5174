// The browser's cookie eraser against the real web engine: a cookie of the
// default profile is gone after the OA sign-out's erase.
#include "browser/browsercookies.h"
#include "temporaryhome.h"

#include <QApplication>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtTest>

class TestBrowserCookies : public QObject
{
    Q_OBJECT

private slots:
    void eraseAllEmptiesTheDefaultProfile()
    {
        // The store of the default profile comes to life with the engine's first page.
        QWebEnginePage page;
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.setHtml(QStringLiteral("<p>kiv</p>"));
        QVERIFY(loaded.wait(20000));
        QWebEngineCookieStore *store = QWebEngineProfile::defaultProfile()->cookieStore();
        QSignalSpy added(store, &QWebEngineCookieStore::cookieAdded);
        QSignalSpy removed(store, &QWebEngineCookieStore::cookieRemoved);
        QNetworkCookie cookie("JSESSIONID1", "left-over");
        cookie.setDomain(QStringLiteral("oa.example.test"));
        cookie.setPath(QStringLiteral("/"));
        store->setCookie(cookie, QUrl(QStringLiteral("http://oa.example.test/")));
        QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), 20000);

        BrowserCookies::eraseAll();
        QTRY_VERIFY_WITH_TIMEOUT(!removed.isEmpty(), 20000);
        QCOMPARE(removed.first().at(0).value<QNetworkCookie>().name(), QByteArray("JSESSIONID1"));
    }
};

int main(int argc, char *argv[])
{
    TemporaryHome home;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestBrowserCookies test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_browsercookies.moc"
