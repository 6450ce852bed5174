// The OA queries against a real HTTP server on loopback: the session cookie,
// the reply text, the echoed flag, hexadecimal texts, the version answer, the
// hand-over to the updater, and every OA call's cap and time-out against
// huge, endless and silent replies.
#include "httptestserver.h"
#include "oa/chatgetuserinfo.h"
#include "oa/chatmessagefromserver.h"
#include "oa/chatmessagetoserver.h"
#include "oa/conversationlist.h"
#include "oa/getclientversion.h"
#include "oa/loginwebserver.h"
#include "oa/logoutwebserver.h"
#include "oa/oahttp.h"
#include "temporaryhome.h"

#include <QApplication>
#include <QFile>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {
using Query = std::function<QObject *(const QString &sessionId, const QString &url)>;
}
// Lets QTest data columns carry the query factories: each builds an OA object, starts its call
// with the given session and address, and hands the object to the caller, who owns it from then
// on.
Q_DECLARE_METATYPE(Query)

class TestOaQueries : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void queryRequestAndAnswer_data();
    void queryRequestAndAnswer();
    void everyCallIsCappedAndTimed_data();
    void everyCallIsCappedAndTimed();
    void abortedConversationListStaysSilent();
    void userInfoAnswersCarryTheLatestFlag();
    void strHexToText_data();
    void strHexToText();
    void versionAnswer_data();
    void versionAnswer();
    void versionQueryToClosedPortIsAnError();
    void updaterThatCannotStartLeavesTheClientRunning();
    void updaterThatStartsEndsTheClient(); // last: it ends the thread's event loops

private:
    QString updaterPath() const;
    int runUntilQuit(const std::function<void()> &action, int timeoutMs);

    std::unique_ptr<HttpTestServer> m_server;
};

void TestOaQueries::init()
{
    // Replacing the pointer destroys the previous server, so each test starts with no recorded
    // requests and no default reply left over from the one before.
    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->listen());
}

void TestOaQueries::cleanup()
{
    // Removes the script written as the updater after each test, so
    // updaterThatCannotStartLeavesTheClientRunning, which checks that none exists, never finds one
    // left behind.
    QFile::remove(updaterPath());
}

void TestOaQueries::queryRequestAndAnswer_data()
{
    QTest::addColumn<Query>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    // The explicit length 19 keeps the NUL and the seven bytes after it in the body: 11 bytes of
    // JSON, the NUL, then "garbage". The expected text stops at the NUL.
    const QByteArray withZero("{\"list\":[]}\0garbage", 19);
    QTest::newRow("conversation list") << Query([](const QString &id, const QString &url) {
        auto *list = new ConversationList;
        list->getConversationList(id, url);
        return list;
    }) << withZero << "{\"list\":[]}";
    // The three leading bytes form one UTF-8 character and the lone 0xff byte is invalid, so the
    // expected text holds that character followed by U+FFFD.
    QTest::newRow("server messages") << Query([](const QString &id, const QString &url) {
        auto *messages = new ChatMessageFromServer;
        messages->getMsgServer(id, url);
        return messages;
    }) << QByteArray("\xe4\xbd\xa0\xff")
                                     << QStringLiteral("你\uFFFD");
    QTest::newRow("user info") << Query([](const QString &id, const QString &url) {
        auto *info = new ChatGetUserInfo;
        info->getUserInfo(id, url, 3);
        return info;
    }) << QByteArray("{\"name\":\"x\"}")
                               << "{\"name\":\"x\"}";
    // The signature call gets an empty body and must still answer, with an empty text.
    QTest::newRow("signature") << Query([](const QString &id, const QString &url) {
        auto *info = new ChatGetUserInfo;
        info->sendSignatureToServer(id, url, 4);
        return info;
    }) << QByteArray() << "";
}

void TestOaQueries::queryRequestAndAnswer()
{
    QFETCH(Query, query);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    m_server->setDefaultReply(HttpCannedReply::text(body));

    // The query holds a space and non-ASCII characters. The recorded target checked below shows
    // they go out percent-encoded as UTF-8 bytes, while '?', '=' and '&' stay as they are.
    const QString url = m_server->url(QStringLiteral("/oa/q?sign=今天 晴&uid=5"));
    // The session id mixes ASCII, a Latin-1 character and a character outside Latin-1. The
    // expected Cookie header carries é as the single byte 0xe9 and the other character as '?'.
    std::unique_ptr<QObject> object(query(QStringLiteral("S-é中"), url));
    // User-info objects emit sigReplyMessage with an extra int flag and the others emit the text
    // alone. The meta-object lookup, which takes the normalised signature without spaces, picks
    // the overload to spy on.
    const bool tagged = object->metaObject()->indexOfSignal("sigReplyMessage(QString,int)") >= 0;
    QSignalSpy replies(object.get(), tagged ? SIGNAL(sigReplyMessage(QString, int))
                                            : SIGNAL(sigReplyMessage(QString)));
    // wait() spins the event loop for up to five seconds, which is what lets the call run and
    // finish.
    QVERIFY(replies.wait());
    QCOMPARE(replies.first().at(0).toString(), text);

    const HttpRecordedRequest &request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/oa/q?sign=%E4%BB%8A%E5%A4%A9%20%E6%99%B4&uid=5"));
    QCOMPARE(request.headerValues("Cookie"), QList<QByteArray>{"JSESSIONID1=S-\xe9?"});
    // The replies are children of the object, so an empty child list means each finished reply was
    // deleted, not merely left finished.
    QTRY_VERIFY(object->findChildren<QNetworkReply *>().isEmpty()); // released
}

// Every OA call reads at most OaHttp::replyLimit bytes and waits at most its
// time-out; beyond, reading stops and the call fails as a failed call of its
// kind: an empty text, the version error, or (logout, conversation list)
// nothing at all.
void TestOaQueries::everyCallIsCappedAndTimed_data()
{
    QTest::addColumn<Query>("query");
    QTest::addColumn<QByteArray>("failure"); // the signal a failed call gives; empty: none
    QTest::addColumn<int>("reply");          // 0 huge, 1 endless, 2 silent

    // One entry per OA call kind. An empty failure marks the kinds whose failed call emits
    // nothing; for those the test spies on the text signal instead and expects it to stay silent.
    const struct
    {
        const char *name;
        Query query;
        QByteArray failure;
    } calls[] = {
        {"sign-in",
         [](const QString &, const QString &url) {
             auto *login = new LoginWebServer;
             login->loginWebServer(url);
             return login;
         },
         SIGNAL(sigReplyMessage(QString))},
        {"sign-out",
         [](const QString &id, const QString &url) {
             auto *logout = new LogoutWebServer;
             logout->logoutServer(url, id, 1);
             return logout;
         },
         QByteArray()},
        {"conversation list",
         [](const QString &id, const QString &url) {
             auto *list = new ConversationList;
             list->getConversationList(id, url);
             return list;
         },
         QByteArray()},
        {"server messages",
         [](const QString &id, const QString &url) {
             auto *messages = new ChatMessageFromServer;
             messages->getMsgServer(id, url);
             return messages;
         },
         SIGNAL(sigReplyMessage(QString))},
        {"message to the server",
         [](const QString &id, const QString &url) {
             auto *messages = new ChatMessageToServer;
             messages->sendMsgServer(id, url);
             return messages;
         },
         SIGNAL(sigReplyMessage(QString))},
        {"user info",
         [](const QString &id, const QString &url) {
             auto *info = new ChatGetUserInfo;
             info->getUserInfo(id, url, 3);
             return info;
         },
         SIGNAL(sigReplyMessage(QString, int))},
        {"version",
         [](const QString &, const QString &url) {
             auto *version = new GetClientversion;
             version->getClientversionfromSever(url);
             return version;
         },
         SIGNAL(sigGetVersionErr())},
    };
    // Indexed by the reply column, so the names line up with the values 0, 1 and 2 used in the
    // test.
    const char *const replies[] = {"1.2 GiB announced", "endless", "never answers"};
    // Seven calls times three replies gives twenty-one rows.
    for (const auto &call : calls) {
        for (int reply = 0; reply < 3; ++reply)
            QTest::addRow("%s, %s", call.name, replies[reply])
                << call.query << call.failure << reply;
    }
}

void TestOaQueries::everyCallIsCappedAndTimed()
{
    QFETCH(Query, query);
    QFETCH(QByteArray, failure);
    QFETCH(int, reply);
    // The silent row's reply is held: the server records the request but never answers, so only
    // the time-out can end the call.
    HttpCannedReply answer = HttpCannedReply::held("{}");
    if (reply != 2) {
        answer = HttpCannedReply();
        // 1.2 × 2^30 is 1288490188.8, rounded up to 1288490189. With a Content-Length of that
        // size, the reply can only end at the cap.
        answer.generatedBodySize = 1288490189; // 1.2 GiB
        // The endless row sends the same generated body without a Content-Length, so the client
        // cannot know where it ends.
        answer.noLength = reply == 1;
    }
    m_server->setDefaultReply(answer);
    m_server->setKeepBodies(false);
    // Shortens the time-out to 1500 ms so the silent rows finish well inside the 8000 ms bound
    // checked at the end. It is set back to 0 after the checks.
    OaHttp::setTimeoutForTests(1500);

    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QObject> object(
        query(QStringLiteral("S"), m_server->url(QStringLiteral("/oa"))));
    // Used only when the call has no failure signal: then the spy watches the text signal to prove
    // nothing is emitted.
    const QByteArray text = object->metaObject()->indexOfSignal("sigReplyMessage(QString)") >= 0
                                ? SIGNAL(sigReplyMessage(QString))
                                : SIGNAL(sigReplyMessage(QString, int));
    QSignalSpy replies(object.get(), failure.isEmpty() ? text.constData() : failure.constData());
    // waitForRequests spins the event loop, so a call that fails quickly may already have emitted
    // before the next check.
    QVERIFY(m_server->waitForRequests(1));
    if (failure.isEmpty()) {
        // For the silent kinds, the failed call shows only at the server: its connection must
        // close within ten seconds. Another 100 ms then passes to catch a late emission.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 0, 10000);
        QTest::qWait(100);
        QVERIFY(replies.isEmpty());
    } else {
        // Checking the count first covers an emission that happened while waitForRequests spun the
        // loop, which wait() would not see.
        QVERIFY(replies.count() == 1 || replies.wait(10000));
        // A short pause lets a second emission arrive, so exactly one is proved rather than at
        // least one.
        QTest::qWait(50);
        QCOMPARE(replies.count(), 1);
        // sigGetVersionErr has no arguments, so only the text signals are checked for the empty
        // string.
        if (!replies.first().isEmpty())
            QCOMPARE(replies.first().at(0).toString(), QString());
        // Once the failure is told, the client must also stop reading, which the server sees as
        // its connection closing.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 0, 5000); // reading stopped
    }
    // Covers the whole row: the 1500 ms time-out plus the waits, with room left for a slow
    // machine.
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    OaHttp::setTimeoutForTests(0);
}

void TestOaQueries::abortedConversationListStaysSilent()
{
    const HttpCannedReply held = HttpCannedReply::held("{}");
    m_server->setDefaultReply(held);

    ConversationList list;
    QSignalSpy replies(&list, &ConversationList::sigReplyMessage);
    list.getConversationList(QStringLiteral("S"), m_server->url(QStringLiteral("/list")));
    QVERIFY(m_server->waitForRequests(1));
    const QList<QNetworkReply *> inFlight = list.findChildren<QNetworkReply *>();
    QCOMPARE(inFlight.size(), 1);
    // Aborting the only reply ends it with an error. The list must then release the reply and emit
    // nothing at all, not even an empty text.
    inFlight.first()->abort();
    QTRY_VERIFY(list.findChildren<QNetworkReply *>().isEmpty());
    QVERIFY(replies.isEmpty());
}

void TestOaQueries::userInfoAnswersCarryTheLatestFlag()
{
    const HttpCannedReply held = HttpCannedReply::held("{\"info\":1}");
    m_server->setDefaultReply(held);

    ChatGetUserInfo info;
    QSignalSpy replies(&info, &ChatGetUserInfo::sigReplyMessage);
    // Both calls go to one object, with flags 1 and 2, while the server holds both answers.
    info.getUserInfo(QStringLiteral("S"), m_server->url(QStringLiteral("/info?a")), 1);
    info.getUserInfo(QStringLiteral("S"), m_server->url(QStringLiteral("/info?b")), 2);
    QVERIFY(m_server->waitForRequests(2));
    // The held answers are released in reverse order, the second request's first.
    m_server->release(1);
    m_server->release(0);
    QTRY_COMPARE(replies.count(), 2);
    // Both answers carry 2, the flag of the latest call, whichever request they belong to.
    QCOMPARE(replies.at(0).at(1).toInt(), 2);
    QCOMPARE(replies.at(1).at(1).toInt(), 2);
}

void TestOaQueries::strHexToText_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("text");
    // Each pair of hex digits is one byte and the bytes are read as UTF-8: "616263" gives the
    // bytes 0x61 0x62 0x63, which is "abc".
    QTest::newRow("abc") << "616263"
                         << "abc";
    // Spaces between pairs are skipped, and the digits are read in either case.
    QTest::newRow("with spaces") << "61 62 63"
                                 << "abc";
    QTest::newRow("upper case") << "4A4b"
                                << "JK";
    QTest::newRow("chinese") << "e4bda0e5a5bd" << QStringLiteral("你好");
    // A 00 pair ends the text: "610062" gives "a" and the 62 is dropped.
    QTest::newRow("zero byte ends it") << "610062"
                                       << "a";
    // A NUL character in the input string ends it just as a 00 pair does.
    QTest::newRow("zero character ends it") << QStringLiteral("61\u000062") << "a";
    QTest::newRow("empty") << ""
                           << "";
    // Input with no hex digits gives an empty text, not an error.
    QTest::newRow("no digits") << "xyz!"
                               << "";
    // The invalid byte 0xff becomes U+FFFD between the two letters.
    QTest::newRow("invalid utf-8") << "61ff62" << QStringLiteral("a\uFFFDb");
}

void TestOaQueries::strHexToText()
{
    QFETCH(QString, hex);
    QFETCH(QString, text);
    ChatMessageFromServer messages;
    // strHexToText needs an object but no network, so each row uses a fresh one.
    QCOMPARE(messages.strHexToText(hex), text);
}

void TestOaQueries::versionAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("outcome"); // 1 success, -1 error signal, 0 nothing
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("address");

    // A JSON object whose "object" member is itself an object gives success, with softVersionPCNO
    // and pcfilePath as the two signal arguments.
    QTest::newRow("good") << QByteArray("{\"msg\":\"ok\",\"object\":{\"softVersionPCNO\":"
                                        "\"2021.08.01.1\",\"pcfilePath\":\"http://oa/kiv.pkg\"}}")
                          << 1 << "2021.08.01.1"
                          << "http://oa/kiv.pkg";
    // A number where a string is expected gives an empty version, while the address is still read.
    QTest::newRow("number for version")
        << QByteArray("{\"object\":{\"softVersionPCNO\":20210801,\"pcfilePath\":\"http://oa/p\"}}")
        << 1 << ""
        << "http://oa/p";
    // An "object" member that is a string still counts as success, with both arguments empty.
    QTest::newRow("object not an object") << QByteArray("{\"object\":\"none\"}") << 1 << ""
                                          << "";
    // Valid JSON that has no "object" member, or is not an object at all, gives no signal either
    // way.
    QTest::newRow("empty array") << QByteArray("[]") << 0 << ""
                                 << "";
    QTest::newRow("without object") << QByteArray("{\"msg\":\"no update\"}") << 0 << ""
                                    << "";
    // Only a body that does not parse as JSON, the empty one included, gives the error signal.
    QTest::newRow("empty body") << QByteArray() << -1 << ""
                                << "";
    QTest::newRow("not json") << QByteArray("<html>404</html>") << -1 << ""
                              << "";
}

void TestOaQueries::versionAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(int, outcome);
    QFETCH(QString, version);
    QFETCH(QString, address);
    m_server->setDefaultReply(HttpCannedReply::text(body));

    GetClientversion check;
    QSignalSpy success(&check, &GetClientversion::sigGetVersionSuccess);
    QSignalSpy failure(&check, &GetClientversion::sigGetVersionErr);
    check.getClientversionfromSever(m_server->url(QStringLiteral("/version?os=linux")));
    QVERIFY(m_server->waitForRequests(1));
    // managersInFlight reaching 0 shows the answer was handled. The 20 ms pause that follows lets
    // any signal queued by that handling arrive before counting.
    QTRY_COMPARE(check.managersInFlight(), 0); // the answer was handled
    QTest::qWait(20);
    QCOMPARE(success.count(), outcome == 1 ? 1 : 0);
    QCOMPARE(failure.count(), outcome == -1 ? 1 : 0);
    if (outcome == 1) {
        QCOMPARE(success.first().at(0).toString(), version);
        QCOMPARE(success.first().at(1).toString(), address);
    }
    // The version query sends no session cookie.
    QVERIFY(m_server->requests().first().headerValues("Cookie").isEmpty());
}

void TestOaQueries::versionQueryToClosedPortIsAnError()
{
    QTcpServer closed;
    // Listening on port 0 gets a free port from the system. Closing the server at once leaves that
    // port with no listener, so the connection is refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();

    GetClientversion check;
    QSignalSpy failure(&check, &GetClientversion::sigGetVersionErr);
    check.getClientversionfromSever(QStringLiteral("http://127.0.0.1:%1/version").arg(port));
    // A refused connection must give the error signal, not silence.
    QVERIFY(failure.wait());
}

QString TestOaQueries::updaterPath() const
{
    // The tests write the updater into the test binary's own folder under this name.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/renovo.exe");
}

int TestOaQueries::runUntilQuit(const std::function<void()> &action, int timeoutMs)
{
    // A quit of the application ends every running event loop with 0.
    QEventLoop loop;
    // Starting the action from a zero-delay timer runs it inside the nested loop, so a quit it
    // causes ends this loop with 0.
    QTimer::singleShot(0, &loop, action);
    // The exit code 7 marks the time-out. Both timers are parented to the loop, so neither fires
    // once the loop is gone.
    QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(7); });
    return loop.exec();
}

void TestOaQueries::updaterThatCannotStartLeavesTheClientRunning()
{
    // cleanup removed any updater left by an earlier test, so the start must fail.
    QVERIFY(!QFile::exists(updaterPath()));
    GetClientversion check;
    const int result = runUntilQuit(
        [&] { check.openIpdatapress(QStringLiteral("http://oa/p"), QStringLiteral("2.0")); }, 300);
    // 7 shows that the time-out ended the loop: the failed start did not quit the application.
    QCOMPARE(result, 7);
}

void TestOaQueries::updaterThatStartsEndsTheClient()
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("arguments"));
    // The script written below reads the record path from this variable.
    qputenv("KIV_TEST_UPDATER_RECORD", record.toLocal8Bit());
    QFile updater(updaterPath());
    QVERIFY(updater.open(QIODevice::WriteOnly));
    // The script writes each argument on its own line to a .part file and then renames it, so the
    // test never reads a half-written record.
    updater.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$KIV_TEST_UPDATER_RECORD.part\"\n"
                  "mv \"$KIV_TEST_UPDATER_RECORD.part\" \"$KIV_TEST_UPDATER_RECORD\"\n");
    updater.close();
    // Without the owner's execute bit the script cannot be started.
    QVERIFY(updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    GetClientversion check;
    const int result = runUntilQuit(
        [&] {
            check.openIpdatapress(QStringLiteral("http://oa/kiv 2.pkg"),
                                  QStringLiteral("2021.08.01.1"));
        },
        10000);
    // 0 shows that the application quit ended the loop, not the time-out.
    QCOMPARE(result, 0);
    // Let the quit run its course, so the thread's event loops work again.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();

    // The updater runs on its own, so the record may appear only after the quit.
    QTRY_VERIFY(QFile::exists(record));
    QFile arguments(record);
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    // The version comes first and the address second; the space in the address stays inside one
    // argument.
    QCOMPARE(arguments.readAll(), QByteArray("2021.08.01.1\nhttp://oa/kiv 2.pkg\n"));
}

int main(int argc, char *argv[])
{
    // Made before the QApplication and kept for the whole run.
    TemporaryHome home;
    QApplication app(argc, argv);
    TestOaQueries test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_oaqueries.moc"
