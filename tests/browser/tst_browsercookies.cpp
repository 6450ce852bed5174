// The browser's cookie eraser against the real web engine: a cookie of the
// default profile is gone after the OA sign-out's erase, also when the erase
// was asked for before the engine was loaded.
#include "browser/browsercookies.h"
#include "browser/browsermodule.h"
#include "browser/engine/webengine.h"
#include "local/settingsfile.h"
#include "webtest.h"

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

private:
    WebEngine m_engine;

    static void storeCookie(const QByteArray &value)
    {
        QWebEngineCookieStore *store = QWebEngineProfile::defaultProfile()->cookieStore();
        QSignalSpy added(store, &QWebEngineCookieStore::cookieAdded);
        QNetworkCookie cookie("JSESSIONID1", value);
        cookie.setDomain(QStringLiteral("oa.example.test"));
        cookie.setPath(QStringLiteral("/"));
        store->setCookie(cookie, QUrl(QStringLiteral("http://oa.example.test/")));
        QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), 20000);
    }

    static QString eraseMark()
    {
        return SettingsFile::read(QStringLiteral("browser"), QStringLiteral("eraseCookies"));
    }

private slots:
    void initTestCase()
    {
        // The store of the default profile comes to life with the engine's first page.
        QWebEnginePage page;
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.setHtml(QStringLiteral("<p>kiv</p>"));
        QVERIFY(loaded.wait(20000));
    }

    void eraseBeforeTheEngineIsKeptUntilItLoads()
    {
        QVERIFY(!BrowserModule::isLoaded());
        BrowserCookies::eraseAll();
        QCOMPARE(eraseMark(), QStringLiteral("1"));

        storeCookie("from-an-earlier-run");
        QSignalSpy removed(QWebEngineProfile::defaultProfile()->cookieStore(),
                           &QWebEngineCookieStore::cookieRemoved);
        BrowserModule::install(&m_engine);
        QTRY_VERIFY_WITH_TIMEOUT(!removed.isEmpty(), 20000);
        QCOMPARE(removed.first().at(0).value<QNetworkCookie>().value(),
                 QByteArray("from-an-earlier-run"));
        QCOMPARE(eraseMark(), QString());
    }

    void eraseAllEmptiesTheDefaultProfile()
    {
        QVERIFY(BrowserModule::isLoaded());
        storeCookie("left-over");
        QSignalSpy removed(QWebEngineProfile::defaultProfile()->cookieStore(),
                           &QWebEngineCookieStore::cookieRemoved);
        BrowserCookies::eraseAll();
        QTRY_VERIFY_WITH_TIMEOUT(!removed.isEmpty(), 20000);
        QCOMPARE(removed.first().at(0).value<QNetworkCookie>().name(), QByteArray("JSESSIONID1"));
        QCOMPARE(eraseMark(), QString());
    }
};

int main(int argc, char *argv[])
{
    return WebTest::run<TestBrowserCookies>(argc, argv);
}

#include "tst_browsercookies.moc"
