// Sign-in and sign-out of the OA web session against a real HTTP server on
// loopback: reply text, reply order, the logout flag, the session cookie, and
// the hand-over of the browser's cookies to the eraser registered at start-up,
// and why a sign-in request got no answer.
#include "httptestserver.h"
#include "oa/loginwebserver.h"
#include "oa/logoutwebserver.h"
#include "oa/oahttp.h"
#include "temporaryhome.h"
#include "testcertificates.h"

#include <QApplication>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test fixture: each private slot is a test function, and a slot ending in _data supplies rows
// to the slot of the same name without the suffix, which then runs once per row.
class TestWebSession : public QObject
{
    Q_OBJECT

private slots:
    // init runs before every test function and before every data row, so each starts with a fresh
    // listening server whose list of recorded requests is empty.
    void init();
    void sessionIdStaysOutOfTheLog();
    void loginReplyText_data();
    void loginReplyText();
    void loginRepliesArriveInCompletionOrder();
    void loginToClosedPortGivesEmptyText();
    void failureReason_data();
    void failureReason();
    void logoutFlag_data();
    void logoutFlag();
    void logoutsInFlightReportTheLaterFlag();
    void sessionCookie_data();
    void sessionCookie();
    void cookiesFromTheServerNeverRideAlong();
    void deleteSeseionsRunsTheRegisteredEraser();

private:
    // Held by unique_ptr so that init can replace the previous test's server, which is destroyed
    // at the assignment.
    std::unique_ptr<HttpTestServer> m_server;
};

void TestWebSession::init()
{
    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->listen());
}

void TestWebSession::loginReplyText_data()
{
    // Each row pairs the raw bytes the server sends with the text the login object must emit for
    // them.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QByteArray("{\"sessionId\":\"42\"}") << "{\"sessionId\":\"42\"}";
    // The explicit length of 7 keeps the bytes after the NUL in the body, and the expected "abc"
    // says the emitted text ends at the first zero byte.
    QTest::newRow("cut at zero") << QByteArray("abc\0def", 7) << "abc";
    // With the NUL first, nothing comes before the cut, so the expected text is empty, the same as
    // for an empty body.
    QTest::newRow("leading zero") << QByteArray("\0abc", 4) << "";
    QTest::newRow("utf-8") << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd") << QStringLiteral("你好");
    // The literal is split so that the byte after \xff is not read as part of the hex escape; the
    // invalid byte must come out as one replacement character between a and b.
    QTest::newRow("invalid utf-8") << QByteArray("a\xff"
                                                 "b")
                                   << QStringLiteral("a\uFFFDb");
    QTest::newRow("empty") << QByteArray() << "";
}

void TestWebSession::loginReplyText()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    // A default reply is served to every request in this test, whatever its path.
    m_server->setDefaultReply(HttpCannedReply::text(body));

    LoginWebServer login;
    QSignalSpy replies(&login, &LoginWebServer::sigReplyMessage);
    login.loginWebServer(m_server->url(QStringLiteral("/oa/login?user=u1&pwd=p")));
    QCOMPARE(replies.count(), 0); // delivered later from the event loop, never inside the call
    // wait runs the event loop until the signal arrives or its default timeout passes; failing
    // here means no reply text was emitted at all.
    QVERIFY(replies.wait());
    QCOMPARE(replies.takeFirst().at(0).toString(), text);

    // The reply's arrival means the server has recorded the request, so the list is not empty
    // here.
    const HttpRecordedRequest &request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/oa/login?user=u1&pwd=p"));
    // The login request carries no Cookie header at all.
    QVERIFY(request.headerValues("Cookie").isEmpty());

    // The request step does nothing once the pending request went out.
    login.run();
    // The fixed wait gives any second request that run() might make time to reach the server
    // before the count is checked.
    QTest::qWait(50);
    QCOMPARE(m_server->requests().size(), 1);
    // QTRY retries until the managers created for the request are all gone, so none is left behind
    // after the reply.
    QTRY_COMPARE(login.managersInFlight(), 0);
}

void TestWebSession::loginRepliesArriveInCompletionOrder()
{
    // A held reply is kept back by the server until release is called with that request's index,
    // so the first request stays unanswered.
    const HttpCannedReply first = HttpCannedReply::held("first");
    // Queued replies go out in request order: the first request gets the held one and the second
    // gets "second".
    m_server->enqueueReply(first);
    m_server->enqueueReply(HttpCannedReply::text("second"));

    LoginWebServer login;
    QSignalSpy replies(&login, &LoginWebServer::sigReplyMessage);
    login.loginWebServer(m_server->url(QStringLiteral("/login?n=1")));
    // Waiting until the first request is recorded fixes which request takes the held reply before
    // the second is sent.
    QVERIFY(m_server->waitForRequests(1));
    login.loginWebServer(m_server->url(QStringLiteral("/login?n=2")));
    QTRY_COMPARE(replies.count(), 1);
    // The second request finished first and its text came first, so replies are not held back to
    // keep the order in which they were sent.
    QCOMPARE(replies.at(0).at(0).toString(), QStringLiteral("second"));
    // Two managers: nothing of the first request's connection is reused.
    QVERIFY(m_server->requests().at(0).connectionId != m_server->requests().at(1).connectionId);

    // Index 0 is the first recorded request, the one given the held reply.
    m_server->release(0);
    QTRY_COMPARE(replies.count(), 2);
    QCOMPARE(replies.at(1).at(0).toString(), QStringLiteral("first"));
    QTRY_COMPARE(login.managersInFlight(), 0);
}

void TestWebSession::loginToClosedPortGivesEmptyText()
{
    // Port 0 lets the system choose a free port; closing it at once leaves a port on which
    // connections are refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();

    LoginWebServer login;
    QSignalSpy replies(&login, &LoginWebServer::sigReplyMessage);
    login.loginWebServer(QStringLiteral("http://127.0.0.1:%1/login").arg(port));
    QVERIFY(replies.wait());
    // A connection error still produces a reply signal, carrying empty text.
    QCOMPARE(replies.takeFirst().at(0).toString(), QString());
}

namespace {
// Filled by captureFailure while it is the installed message handler; cleared before each use.
QStringList capturedFailures;
// Stands in for Qt's message handler so the test can read what the login object logs; message type
// and context are ignored.
void captureFailure(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    capturedFailures << msg;
}
} // namespace

// The scene tells the user why https failed before it offers plain http.
void TestWebSession::failureReason_data()
{
    // The reason column is the text sigRequestFailed must carry and that the log must show after
    // "failed: ".
    QTest::addColumn<QString>("server"); // "untrusted": TLS, a certificate nobody trusts
    QTest::addColumn<QString>("reason");
    QTest::newRow("certificate nobody trusts") << "untrusted"
                                               << "untrusted";
    QTest::newRow("refused connection") << "closed"
                                        << "refused";
    QTest::newRow("no answer") << "silent"
                               << "noAnswer";
}

void TestWebSession::failureReason()
{
    QFETCH(QString, server);
    QFETCH(QString, reason);
    // The certificate files live in a temporary folder that is removed when the test function
    // returns.
    QTemporaryDir folder;
    TestCertificates certificates(folder.path());
    // Both servers exist in every row so the last check on https requests can run for each row;
    // only the "untrusted" row makes https listen.
    HttpTestServer https;
    QTcpServer closed;
    QString address;
    if (server == QLatin1String("untrusted")) {
        QVERIFY(certificates.make());
        QVERIFY(https.useTls(certificates.certificate(), certificates.key()));
        QVERIFY(https.listen());
        address = QStringLiteral("https://127.0.0.1:%1").arg(https.port());
    } else if (server == QLatin1String("closed")) {
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        address = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
    } else {
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0)); // takes connections, says nothing
        address = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
        // A 500 ms timeout makes the silent case end quickly; it is set back to 0 right after the
        // wait.
        OaHttp::setTimeoutForTests(500);
    }

    LoginWebServer login;
    QSignalSpy failures(&login, &LoginWebServer::sigRequestFailed);
    QSignalSpy replies(&login, &LoginWebServer::sigReplyMessage);
    capturedFailures.clear();
    // The previous handler is kept so it can be restored right after the wait, before any check
    // could leave the function with the capture still installed.
    const QtMessageHandler previous = qInstallMessageHandler(captureFailure);
    login.loginWebServer(address + QStringLiteral("/api/login?username=u&password=SECRET-77"));
    // The failure path must still emit an empty reply; 15 seconds bounds the wait for all three
    // rows.
    const bool replied = replies.wait(15000);
    qInstallMessageHandler(previous);
    OaHttp::setTimeoutForTests(0);
    QVERIFY(replied);
    QCOMPARE(replies.first().at(0).toString(), QString());
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.first().at(0).toString(), reason);
    const QString logged = capturedFailures.join(QLatin1Char('\n'));
    // QVERIFY2 prints the whole captured log when a check fails.
    QVERIFY2(logged.contains(QStringLiteral("failed: ") + reason), qPrintable(logged));
    // The password given in the URL's query must appear in no logged line.
    QVERIFY2(!logged.contains(QStringLiteral("SECRET-77")), qPrintable(logged));
    QVERIFY(https.requests().isEmpty()); // the password never reached a server it cannot trust
}

void TestWebSession::logoutFlag_data()
{
    // Only a JSON object whose flag member is the boolean true is expected to be reported; the
    // string "true", the number 1, arrays, non-JSON and empty bodies all count as no.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("reported");
    QTest::newRow("true") << QByteArray("{\"flag\":true,\"msg\":\"bye\"}") << true;
    QTest::newRow("string true") << QByteArray("{\"flag\":\"true\"}") << false;
    QTest::newRow("number 1") << QByteArray("{\"flag\":1}") << false;
    QTest::newRow("false") << QByteArray("{\"flag\":false}") << false;
    QTest::newRow("missing") << QByteArray("{\"msg\":\"ok\"}") << false;
    QTest::newRow("array") << QByteArray("[{\"flag\":true}]") << false;
    QTest::newRow("not json") << QByteArray("<html>502</html>") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

namespace {
// Kept apart from capturedFailures; filled while captureMessage is installed.
QStringList capturedLines;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    capturedLines << msg;
}
} // namespace

void TestWebSession::sessionIdStaysOutOfTheLog()
{
    m_server->setDefaultReply(HttpCannedReply::text("{\"flag\":true}"));
    LogoutWebServer logout;
    capturedLines.clear();
    // The handler is put back as soon as logoutServer returns, so only lines logged during that
    // call are captured, not those from handling the reply.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    logout.logoutServer(m_server->url(QStringLiteral("/logout")),
                        QStringLiteral("SESSION-4711-SECRET"), 3);
    qInstallMessageHandler(previous);
    QVERIFY(m_server->waitForRequests(1));
    // At least one line must be logged, or the next two checks would pass on an empty log.
    QVERIFY(!capturedLines.isEmpty());
    QVERIFY(capturedLines.join(QLatin1Char('\n')).contains(QStringLiteral("******")));
    // The session id must be shown masked, and no part of it, checked by its digits, may appear.
    QVERIFY(!capturedLines.join(QLatin1Char('\n')).contains(QStringLiteral("4711")));
}

void TestWebSession::logoutFlag()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, reported);
    m_server->setDefaultReply(HttpCannedReply::text(body));

    LogoutWebServer logout;
    QSignalSpy replies(&logout, &LogoutWebServer::sigReplyMessage);
    logout.logoutServer(m_server->url(QStringLiteral("/logout")), QStringLiteral("S1"), 7);
    QVERIFY(m_server->waitForRequests(1));
    // The reply is released once handled, so its absence says the answer was read.
    QTRY_VERIFY(logout.findChildren<QNetworkReply *>().isEmpty());
    // Counting only after the reply is gone makes a missing signal a real no rather than a late
    // one.
    QCOMPARE(replies.count(), reported ? 1 : 0);
    if (reported) {
        QCOMPARE(replies.at(0).at(0).toString(), QString::fromUtf8(body));
        // The second signal argument is the number passed to logoutServer, here 7.
        QCOMPARE(replies.at(0).at(1).toInt(), 7);
    }
}

void TestWebSession::logoutsInFlightReportTheLaterFlag()
{
    // Both requests get the held reply and are answered only once released.
    const HttpCannedReply held = HttpCannedReply::held("{\"flag\":true}");
    m_server->setDefaultReply(held);

    LogoutWebServer logout;
    QSignalSpy replies(&logout, &LogoutWebServer::sigReplyMessage);
    logout.logoutServer(m_server->url(QStringLiteral("/logout?a")), QStringLiteral("S"), 1);
    // Both calls are made before either reply comes back.
    logout.logoutServer(m_server->url(QStringLiteral("/logout?b")), QStringLiteral("S"), 2);
    QVERIFY(m_server->waitForRequests(2));
    m_server->release(0);
    m_server->release(1);
    QTRY_COMPARE(replies.count(), 2);
    // Both signals carry 2, the number of the later call, even the reply to the first call, so
    // logouts in flight together report the latest number rather than each their own.
    QCOMPARE(replies.at(0).at(1).toInt(), 2);
    QCOMPARE(replies.at(1).at(1).toInt(), 2);
}

void TestWebSession::sessionCookie_data()
{
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QByteArray>("header");
    // The header is JSESSIONID1= followed by the session id.
    QTest::newRow("plain") << "A1B2C3D4E5" << QByteArray("JSESSIONID1=A1B2C3D4E5");
    // U+00E9 fits in Latin-1 and goes out as the single byte 0xE9.
    QTest::newRow("latin-1") << QStringLiteral("caf\u00e9") << QByteArray("JSESSIONID1=caf\xe9");
    // A character outside Latin-1 becomes '?' in the header while the others stay as they are.
    QTest::newRow("non latin-1") << QStringLiteral("ab中c") << QByteArray("JSESSIONID1=ab?c");
    // An empty id still sends the cookie name with an empty value.
    QTest::newRow("empty") << "" << QByteArray("JSESSIONID1=");
}

void TestWebSession::sessionCookie()
{
    QFETCH(QString, sessionId);
    QFETCH(QByteArray, header);
    m_server->setDefaultReply(HttpCannedReply::text("{}"));

    LogoutWebServer logout;
    logout.logoutServer(m_server->url(QStringLiteral("/logout")), sessionId, 0);
    QVERIFY(m_server->waitForRequests(1));
    const QList<QByteArray> cookies = m_server->requests().first().headerValues("Cookie");
    // Exactly one Cookie header value is expected, so no other cookie is added to it.
    QCOMPARE(cookies, QList<QByteArray>{header});
}

void TestWebSession::cookiesFromTheServerNeverRideAlong()
{
    HttpCannedReply setsCookies = HttpCannedReply::text("{\"flag\":true}");
    // The reply sets two cookies, one of them with the same name the logout uses.
    setsCookies.headers << qMakePair(QByteArray("Set-Cookie"),
                                     QByteArray("JSESSIONID1=server; Path=/"))
                        << qMakePair(QByteArray("Set-Cookie"), QByteArray("other=1; Path=/"));
    m_server->setDefaultReply(setsCookies);

    LogoutWebServer logout;
    QSignalSpy replies(&logout, &LogoutWebServer::sigReplyMessage);
    logout.logoutServer(m_server->url(QStringLiteral("/logout")), QStringLiteral("mine"), 1);
    // Waiting for the first reply lets any Set-Cookie take effect before the second logout goes
    // out.
    QVERIFY(replies.wait());
    logout.logoutServer(m_server->url(QStringLiteral("/logout")), QStringLiteral("mine2"), 1);
    QVERIFY(replies.wait());
    // The second request carries only its own id: neither the server's JSESSIONID1 value nor the
    // other cookie is sent back.
    QCOMPARE(m_server->requests().at(1).headerValues("Cookie"),
             QList<QByteArray>{"JSESSIONID1=mine2"});
}

void TestWebSession::deleteSeseionsRunsTheRegisteredEraser()
{
    LoginWebServer login;
    login.deleteSeseions(); // nothing registered: nothing to do

    int erased = 0;
    // The eraser is registered on the class, not on an object, so the local object and
    // getInstance() both run it.
    LoginWebServer::setBrowserCookieEraser([&erased] { ++erased; });
    login.deleteSeseions();
    LoginWebServer::getInstance()->deleteSeseions();
    // Unregistered before the comparison, so a failing QCOMPARE cannot leave registered the lambda
    // that refers to the local counter.
    LoginWebServer::setBrowserCookieEraser(nullptr);
    QCOMPARE(erased, 2);
}

int main(int argc, char *argv[])
{
    // Declared before app, so it is constructed before the QApplication and destroyed after it.
    TemporaryHome home;
    QApplication app(argc, argv);
    TestWebSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_websession.moc"
