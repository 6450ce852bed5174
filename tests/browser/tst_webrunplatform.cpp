// What the scene reaches of the browser without the web engine: the one-off
// GET of WebRunPlatform with the session cookie, the TransData relay, the
// placeholder and desktop-browser calls; none of them loads the engine.
#include "browser/browsermodule.h"
#include "browser/transdata.h"
#include "browser/webieplatform.h"
#include "browser/webrunplatform.h"
#include "httptestserver.h"
#include "oa/oahttp.h"
#include "temporaryhome.h"

#include <QApplication>
#include <QFile>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

class TestWebRunPlatform : public QObject
{
    Q_OBJECT

private:
    // Looks up the WebEngine core library name in the process's own memory map. It also reports
    // false when the map cannot be opened.
    static bool engineMapped()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt5WebEngineCore");
    }

private slots:
    void initTestCase()
    {
        // The session GET is installed before any test sends a request. The engine must not be
        // mapped yet; otherwise the check in cleanupTestCase would prove nothing.
        WebRunPlatform::setSessionGet(&OaHttp::getWithSession);
        QVERIFY(!engineMapped());
    }

    void cleanupTestCase()
    {
        // Nothing here needed the engine.
        QVERIFY(!BrowserModule::isLoaded());
        // Runs after every test, so it covers all the requests, relays and platform calls above.
        QVERIFY(!engineMapped());
    }

    void requestCarriesTheSessionAndHandsBackTheText()
    {
        HttpTestServer server;
        QVERIFY(server.listen());
        // The body is 18 bytes: the 13-character JSON, a NUL, then "tail". The reply text is
        // expected to stop at the NUL.
        server.setDefaultReply(HttpCannedReply::text(QByteArray("{\"flag\":true}\0tail", 18)));
        WebRunPlatform platform;
        QSignalSpy replies(&platform, &WebRunPlatform::sigReplyMessage);
        // The second argument goes out as the JSESSIONID1 cookie value. The path and query reach
        // the server byte for byte.
        platform._slot_request(server.url(QStringLiteral("/api/colleagues?x=1")),
                               QStringLiteral("8E1F0C2D"));
        QVERIFY(replies.wait(10000));
        QCOMPARE(replies.first().first().toString(), QStringLiteral("{\"flag\":true}"));
        const HttpRecordedRequest &request = server.requests().first();
        QCOMPARE(request.target, QByteArray("/api/colleagues?x=1"));
        QCOMPARE(request.headerValues("Cookie"), QList<QByteArray>{"JSESSIONID1=8E1F0C2D"});
        // Finished replies are released.
        QTRY_VERIFY(platform.findChildren<QNetworkReply *>().isEmpty());
    }

    void oversizedReplyIsCutOff()
    {
        HttpTestServer server;
        QVERIFY(server.listen());
        HttpCannedReply huge;
        // The body is 1 MiB larger than OaHttp::replyLimit. The request is expected to log the
        // matching warning and still emit sigReplyMessage, with an empty string.
        huge.generatedBodySize = OaHttp::replyLimit + 1024 * 1024;
        server.setDefaultReply(huge);
        WebRunPlatform platform;
        QSignalSpy replies(&platform, &WebRunPlatform::sigReplyMessage);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("given up.*larger than")));
        platform._slot_request(server.url(QStringLiteral("/big")), QStringLiteral("S"));
        QVERIFY(replies.wait(30000));
        QCOMPARE(replies.first().first().toString(), QString());
    }

    void failedRequestStillAnswers()
    {
        QString url;
        {
            // The server is destroyed at the end of this block, so the URL points at a port nobody
            // listens on. The request fails, yet exactly as in the cut-off case the platform still
            // answers with an empty string.
            HttpTestServer gone;
            QVERIFY(gone.listen());
            url = gone.url(QStringLiteral("/gone"));
        }
        WebRunPlatform platform;
        QSignalSpy replies(&platform, &WebRunPlatform::sigReplyMessage);
        platform._slot_request(url, QStringLiteral("S"));
        QVERIFY(replies.wait(10000));
        QCOMPARE(replies.first().first().toString(), QString());
    }

    void relayTellsTheSceneAndStoresNothingNew()
    {
        TransData *relay = TransData::getInstance();
        QSignalSpy triggers(relay, &TransData::_sig_trigger);
        // setData emits _sig_trigger once, with the three arguments in the order given. Afterwards
        // isExist still reports the key as absent, and removing an absent key leaves it absent.
        relay->setData(QStringLiteral("26"), QStringLiteral("你好"), QStringLiteral("SEND_MSG"));
        QCOMPARE(triggers.size(), 1);
        QCOMPARE(triggers.first(), QVariantList({QStringLiteral("26"), QStringLiteral("你好"),
                                                 QStringLiteral("SEND_MSG")}));
        QVERIFY(!relay->isExist(QStringLiteral("26")));
        relay->removeData(QStringLiteral("26"));
        QVERIFY(!relay->isExist(QStringLiteral("26")));
    }

    void platformsMadeByTheSceneCostNothingUntilUsed()
    {
        WebRunPlatform run;
        WebIEPlatform ie;
        // IE mode is turned off, and the address uses port 1. Neither the call nor
        // _slot_returnStat may load the browser module.
        ie.setopenIemode(false);
        ie._vNewWindows_IE(QStringLiteral("http://127.0.0.1:1/"), QString());
        QVERIFY(run._slot_returnStat() == false);
        QVERIFY(!BrowserModule::isLoaded());
    }
};

int main(int argc, char *argv[])
{
    // The temporary home is constructed before QApplication, so it is in place for the
    // application's whole lifetime.
    TemporaryHome home;
    QApplication app(argc, argv);
    TestWebRunPlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webrunplatform.moc"
