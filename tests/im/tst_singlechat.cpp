// One-to-one chat against a real Prosody with a plain gloox peer: the body of
// every kind byte for byte (escaping, raw data, unknown kinds), a fresh id on
// every stanza, receipts both ways, how incoming bodies reach the scene (read once, retimed,
// a burst whole and in order),
// senders that are no colleague and room invitations (never joined by
// themselves), ids that are no plain identifier, and the new-message sound.
// ctest-labels: threaded

#include "im/chatbody.h"
#include "im/loginserver.h"
#include "im/messaging.h"
#include "im/newmessagesound.h"
#include "im/roominvitation.h"
#include "im/singlechat.h"
#include "local/fileio.h"
#include "local/settingsfile.h"
#include "prosodyserver.h"
#include "sessionsignin.h"
#include "signalwait.h"
#include "xmpppeer.h"

#include "queuedsignalspy.h"
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("own-Secret-1");
const QString kPeerPassword = QStringLiteral("peer-Secret-2");

// The text of the message a singleMessage signal carries.
QString textOf(const QList<QVariant> &args)
{
    // Reads the first argument of a singleMessage emission as a ReceivedMessage and returns its
    // text, so tests can pick out their own message among everything else the scene receives.
    return args.at(0).value<ReceivedMessage>().text;
}

} // namespace

// QtTest runs the private slots in the order they are declared, and they share one Prosody server,
// one peer and one signed-in session. Later slots rely on the sign-in that
// sendingWithoutClientDoesNothing performs, so that slot must stay first.
class TestSingleChat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Runs before any sign-in, so it is the only test that sees SingleChat without a client.
    void sendingWithoutClientDoesNothing();
    void bodyReachesPeer_data();
    void bodyReachesPeer();
    void typedTextSurvivesTheRoundTrip();
    void unknownTypeSendsEmptyMessage();
    void everyStanzaHasAFreshId();
    void receiptIsSent();
    void receiptIsHandedOver();
    void incomingBodyIsReadAndRetimed();
    void nonNumericSenderGivesZero();
    void burstArrivesWholeAndInOrder();
    void errorAnswerNamesTheMessage_data();
    void errorAnswerNamesTheMessage();
    void delayStampIsRead_data();
    void delayStampIsRead();
    void delayedMessageKeepsItsStamp();
    void copiesFromTheUsersOtherComputer();
    void noColleagueMakesTheClientJoin();
    void invitationsOnlyFromRoomsAndColleagues_data();
    void invitationsOnlyFromRoomsAndColleagues();
    void sendersShapedLikeColleagues_data();
    void sendersShapedLikeColleagues();
    void unusableIdsAreRefused_data();
    void unusableIdsAreRefused();
    void soundSwitchIsReadOnce();
    void typingBothWays();

private:
    // The full address, resource included, of the session that the login server signed in.
    // Messages sent to it reach this exact session rather than any other connection of the same
    // account.
    QString ownJid() const
    {
        return QString::fromStdString(LoginServer::getInstance()->getJid().full());
    }
    // Waits on the spy until an emission whose message text satisfies match. Callers treat an
    // empty list as "no such message arrived in time".
    QList<QVariant> waitForScene(QSignalSpy &spy,
                                 const std::function<bool(const QString &)> &match);

    // A single server for the whole run. Accounts added in initTestCase, or later by a test, stay
    // in place for every test that follows.
    ProsodyServer m_server;
    // The "1pq90" colleague, connected once and kept for the whole run. Tests that need that
    // sender reuse this peer instead of opening a second connection for the same account.
    std::unique_ptr<XmppPeer> m_peer;
};

void TestSingleChat::initTestCase()
{
    // Wires the messaging parts together before anything signs in, so no signal sent during the
    // tests goes unconnected.
    Messaging::connectParts();
    // Live messages only: each sign-in here would fetch the earlier tests' again.
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("archiveDays"), QStringLiteral("0"));
    // QVERIFY in initTestCase stops the whole run if the server or any account cannot be set up,
    // since every test needs them.
    QVERIFY(m_server.start());
    // "1pq25" is the user who signs in (signInSession is given "25"), "1pq90" is the colleague
    // behind m_peer, and "1pqxyz" is a sender whose id is not numeric.
    QVERIFY(m_server.addUser(QStringLiteral("1pq25"), kPassword));
    QVERIFY(m_server.addUser(QStringLiteral("1pq90"), kPeerPassword));
    QVERIFY(m_server.addUser(QStringLiteral("1pqxyz"), kPeerPassword));
    QVERIFY(m_server.addUser(QStringLiteral("7001"), kPeerPassword)); // no "pq", as a room's name
    // The peer connects on the port that the running server reports, so nothing depends on a fixed
    // port.
    m_peer = std::make_unique<XmppPeer>(QStringLiteral("1pq90"), kPeerPassword, m_server.port());
    QVERIFY(m_peer->connectToServer());
}

void TestSingleChat::cleanupTestCase()
{
    // The peer's connection is closed first, while the login server is still up.
    m_peer.reset();
    LoginServer::getInstance()
        ->endForQuit(); // the workers log their last lines before the test's logger goes
}

QList<QVariant> TestSingleChat::waitForScene(QSignalSpy &spy,
                                             const std::function<bool(const QString &)> &match)
{
    // Adapts a predicate on the message text into a predicate on the spy's argument list.
    return SignalWait::firstMatch(spy,
                                  [&](const QList<QVariant> &args) { return match(textOf(args)); });
}

void TestSingleChat::sendingWithoutClientDoesNothing()
{
    // The singleton exists before any sign-in, but it must have no client yet.
    SingleChat *chat = SingleChat::getInstance();
    QVERIFY(!chat->getPClient());
    // Both a message and a receipt are attempted with no client. Neither may reach the peer, not
    // even after a client exists later.
    chat->sendMsg(0, QStringLiteral("nobody hears"), m_peer->bareJid(), QStringLiteral("u0"), false,
                  QStringLiteral("me"));
    chat->_slot_Msgcallbcak(m_peer->bareJid(), QStringLiteral("u0"));

    // Now sign in for the rest of the tests.
    QVERIFY(signInSession(m_server, QStringLiteral("25"), kPassword));
    // After sign-in, SingleChat sends through the same client object that the login server holds.
    QCOMPARE(chat->getPClient(), LoginServer::getInstance()->getPLoginClient());
    // Gives anything held back from before the sign-in time to arrive. An empty inbox afterwards
    // shows that the two earlier calls were dropped rather than queued.
    QTest::qWait(200);
    QVERIFY(m_peer->messages().isEmpty());
}

void TestSingleChat::bodyReachesPeer_data()
{
    // Numeric message kind as passed to sendMsg; each row checks the name it maps to in the body.
    QTest::addColumn<int>("msgType");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("expected"); // %1 stands for the send time

    // Kind 0 becomes "text". The members are always written in the fixed order type, data,
    // send_time, name, uuid, and the body is compared byte for byte.
    QTest::newRow("text") << 0 << QStringLiteral("hello")
                          << QStringLiteral("{\"type\":\"text\",\"data\":\"hello\",\"send_time\":"
                                            "\"%1\",\"name\":\"user01\",\"uuid\":\"a1b2\"}");
    QTest::newRow("shaking") << 4 << QStringLiteral("抖一抖")
                             << QStringLiteral("{\"type\":\"shaking\",\"data\":\"抖一抖\","
                                               "\"send_time\":\"%1\",\"name\":\"user01\","
                                               "\"uuid\":\"a1b2\"}");
    // For kind 1, data that is a valid JSON object is embedded as a raw object, not as a quoted
    // string.
    QTest::newRow("file with raw object")
        << 1 << QStringLiteral("{\"url\":\"/f/1.pdf\",\"size\":3}")
        << QStringLiteral("{\"type\":\"file\",\"data\":{\"url\":\"/f/1.pdf\",\"size\":3},"
                          "\"send_time\":\"%1\",\"name\":\"user01\",\"uuid\":\"a1b2\"}");
    // A valid JSON array is embedded raw in the same way for kind 2.
    QTest::newRow("img with raw array")
        << 2 << QStringLiteral("[1,\"b\"]")
        << QStringLiteral("{\"type\":\"img\",\"data\":[1,\"b\"],\"send_time\":\"%1\","
                          "\"name\":\"user01\",\"uuid\":\"a1b2\"}");
    // Data that is not valid JSON is sent as an escaped string instead, so the body still parses.
    QTest::newRow("voice with invalid raw data")
        << 3 << QStringLiteral("{\"len\":3")
        << QStringLiteral("{\"type\":\"voice\",\"data\":\"{\\\"len\\\":3\",\"send_time\":\"%1\","
                          "\"name\":\"user01\",\"uuid\":\"a1b2\"}");
    // Text that would close the object and add a forged uuid if embedded raw is sent as a string.
    // The body's own uuid stays "a1b2".
    QTest::newRow("file with members injected")
        << 1 << QStringLiteral("1},\"uuid\":\"forged\",\"x\":{")
        << QStringLiteral(
               "{\"type\":\"file\",\"data\":\"1},\\\"uuid\\\":\\\"forged\\\",\\\"x\\\":{\","
               "\"send_time\":\"%1\",\"name\":\"user01\",\"uuid\":\"a1b2\"}");
    QTest::newRow("text with quotes, backslash, line break, control")
        << 0 << QStringLiteral("He said \"hi\" \\ 你好\nnext\t\x01")
        << QStringLiteral("{\"type\":\"text\",\"data\":\"He said \\\"hi\\\" \\\\ 你好\\nnext\\t"
                          "\\u0001\",\"send_time\":\"%1\",\"name\":\"user01\",\"uuid\":\"a1b2\"}");
}

void TestSingleChat::bodyReachesPeer()
{
    QFETCH(int, msgType);
    QFETCH(QString, data);
    QFETCH(QString, expected);
    // Clears earlier messages so the wait below accepts only this send's stanza.
    m_peer->clearMessages();
    // Seconds taken before and after the send bound the send_time the body carries, which is
    // otherwise unknown to the test.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    SingleChat::getInstance()->sendMsg(msgType, data, m_peer->bareJid(), QStringLiteral("a1b2"),
                                       true, QStringLiteral("user01"));
    XmppPeer::Received received;
    QVERIFY(
        m_peer->waitForMessage([](const XmppPeer::Received &) { return true; }, 10000, &received));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(received.type, QStringLiteral("chat"));
    // The stanza comes from this session's full address, not only from the account.
    QCOMPARE(received.from, ownJid());

    // Extracts the digits of send_time. For example, "1700000000" is put into %1 of the expected
    // text before the byte-for-byte comparison.
    const QRegularExpressionMatch time =
        QRegularExpression(QStringLiteral("\"send_time\":\"(\\d+)\"")).match(received.body);
    QVERIFY2(time.hasMatch(), qPrintable(received.body));
    const qint64 sent = time.captured(1).toLongLong();
    QVERIFY(sent >= before && sent <= after);
    QCOMPARE(received.body, expected.arg(sent));
    // Besides matching exactly, every row's body must parse as a JSON object.
    QVERIFY(QJsonDocument::fromJson(received.body.toUtf8()).isObject());
}

void TestSingleChat::typedTextSurvivesTheRoundTrip()
{
    // Awkward input of the kind a user types: quotes, backslash, CRLF and a closing brace. It is
    // checked by parsing the body rather than by its bytes.
    const QString typed = QStringLiteral("引号\"、反斜杠\\、换行\r\n和 } 结束");
    m_peer->clearMessages();
    SingleChat::getInstance()->sendMsg(0, typed, m_peer->bareJid(), QStringLiteral("u-9"), false,
                                       QStringLiteral("名字\"x"));
    XmppPeer::Received received;
    QVERIFY(
        m_peer->waitForMessage([](const XmppPeer::Received &) { return true; }, 10000, &received));
    const QJsonObject body = QJsonDocument::fromJson(received.body.toUtf8()).object();
    QCOMPARE(body.value(QStringLiteral("data")).toString(), typed);
    // The sender's name goes through the same escaping as the data.
    QCOMPARE(body.value(QStringLiteral("name")).toString(), QStringLiteral("名字\"x"));
    QCOMPARE(body.value(QStringLiteral("uuid")).toString(), QStringLiteral("u-9"));
}

void TestSingleChat::unknownTypeSendsEmptyMessage()
{
    m_peer->clearMessages();
    // Kind 9 has no name. The marker sent next bounds the wait, since it is sent after the unknown
    // kind.
    SingleChat::getInstance()->sendMsg(9, QStringLiteral("lost"), m_peer->bareJid(),
                                       QStringLiteral("u"), false, QStringLiteral("me"));
    SingleChat::getInstance()->sendMsg(0, QStringLiteral("marker"), m_peer->bareJid(),
                                       QStringLiteral("u"), false, QStringLiteral("me"));
    QVERIFY(m_peer->waitForMessage(
        [](const XmppPeer::Received &m) { return m.body.contains(QStringLiteral("marker")); },
        10000));
    const QList<XmppPeer::Received> messages = m_peer->messages();
    // Two stanzas arrived: the unknown kind still produced a chat stanza, and that stanza has an
    // empty body.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.first().type, QStringLiteral("chat"));
    QCOMPARE(messages.first().body, QString());
}

void TestSingleChat::everyStanzaHasAFreshId()
{
    m_peer->clearMessages();
    SingleChat *chat = SingleChat::getInstance();
    chat->sendMsg(0, QStringLiteral("first"), m_peer->bareJid(), QStringLiteral("d-1"), false,
                  QStringLiteral("me"));
    // The same uuid twice must still give two stanzas, each with its own stanza id.
    chat->sendMsg(0, QStringLiteral("first"), m_peer->bareJid(), QStringLiteral("d-1"), false,
                  QStringLiteral("me")); // the same message again: still a stanza of its own
    // The receipt reuses that uuid too, so all three stanzas share it.
    chat->_slot_Msgcallbcak(m_peer->bareJid(), QStringLiteral("d-1"));
    // A receipt's body is "callbackmsg/" followed by the uuid. Waiting for the receipt, the last
    // one sent, means all three are in.
    QVERIFY(m_peer->waitForBody(QStringLiteral("callbackmsg/d-1"), 10000));
    const QList<XmppPeer::Received> messages = m_peer->messages();
    // Three stanzas, each with a non-empty id that none of the others has.
    QCOMPARE(messages.size(), 3);
    QStringList ids;
    for (const XmppPeer::Received &message : messages) {
        QVERIFY2(!message.id.isEmpty(), qPrintable(message.body));
        QVERIFY(!ids.contains(message.id));
        ids << message.id;
    }
}

void TestSingleChat::receiptIsSent()
{
    m_peer->clearMessages();
    // The receipt for the uuid "7f3e-01" goes out as an ordinary chat stanza.
    SingleChat::getInstance()->_slot_Msgcallbcak(m_peer->bareJid(), QStringLiteral("7f3e-01"));
    XmppPeer::Received received;
    QVERIFY(m_peer->waitForBody(QStringLiteral("callbackmsg/7f3e-01"), 10000, &received));
    QCOMPARE(received.type, QStringLiteral("chat"));
}

void TestSingleChat::receiptIsHandedOver()
{
    QueuedSignalSpy scene(SingleChat::getInstance(), &SingleChat::singleMessage);
    // The sound's start count before the receipt, so that an increase can be attributed to it.
    const int soundsBefore = SingleChat::getInstance()->sound().timesStarted();
    m_peer->sendChat(ownJid(), QStringLiteral("callbackmsg/abc-123"));
    // An incoming "callbackmsg/<uuid>" body reaches the scene as a message of kind "receipt", not
    // as text.
    const QList<QVariant> args = SignalWait::firstMatch(scene, [](const QList<QVariant> &args) {
        return args.at(0).value<ReceivedMessage>().kind == QLatin1String("receipt");
    });
    QVERIFY(!args.isEmpty());
    // The receipt carries the part after the slash, "abc-123".
    QCOMPARE(args.at(0).value<ReceivedMessage>().receipt, QStringLiteral("abc-123"));
    // The second argument is the sender's user id: the node "1pq90" gives 90.
    QCOMPARE(args.at(1).toInt(), 90);
    // Receipts sound like any other message (the switch is on here).
    QVERIFY(SingleChat::getInstance()->sound().timesStarted() > soundsBefore);
}

// The scene gets the message read from the peer's stanza, its send time the
// receiver's clock.
void TestSingleChat::incomingBodyIsReadAndRetimed()
{
    QueuedSignalSpy scene(SingleChat::getInstance(), &SingleChat::singleMessage);
    // A file body whose name contains a climbing path and escaped quotes, with a send_time of "5"
    // that the receiver ignores.
    const QString sent = QStringLiteral("{\"type\":\"file\",\"data\":{\"url\":\"/f/x1\","
                                        "\"name\":\"../../a \\\"b\\\".txt\",\"size\":12},"
                                        "\"send_time\":\"5\",\"name\":\"p\",\"uuid\":\"x1\"}");
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    m_peer->sendChat(ownJid(), sent);
    const QList<QVariant> args =
        waitForScene(scene, [](const QString &text) { return text == "a \"b\".txt"; });
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QVERIFY(!args.isEmpty());
    QCOMPARE(args.at(1).toInt(), 90);
    // The third argument is the sender's bare address.
    QCOMPARE(args.at(2).toString(), m_peer->bareJid());
    const QVariantMap message = args.at(0).value<ReceivedMessage>().toMap();
    const qint64 time = qint64(message.value(QStringLiteral("sendTime")).toDouble());
    // Retimed to the receiver's clock plus one second: a message received in second T shows T+1,
    // so the bounds are shifted by one.
    QVERIFY(time >= before + 1 && time <= after + 1);
    QCOMPARE(message.value(QStringLiteral("kind")).toString(), QStringLiteral("file"));
    QCOMPARE(message.value(QStringLiteral("fileName")).toString(), QStringLiteral("a \"b\".txt"));
    // The size from the data object comes through as a number.
    QCOMPARE(message.value(QStringLiteral("fileSize")).toDouble(), 12.0);
    QCOMPARE(message.value(QStringLiteral("url")).toString(), QStringLiteral("/f/x1"));
    QCOMPARE(message.value(QStringLiteral("sender")).toString(), QStringLiteral("p"));
    QCOMPARE(message.value(QStringLiteral("uuid")).toString(), QStringLiteral("x1"));
}

// A peer's burst reaches the scene one signal a message, none lost, in the
// order sent.
void TestSingleChat::burstArrivesWholeAndInOrder()
{
    // Enough messages to pile up while the session reads them.
    constexpr int kBurst = 400;
    QSignalSpy scene(SingleChat::getInstance(), &SingleChat::singleMessage);
    for (int i = 0; i < kBurst; ++i)
        m_peer->sendChat(ownJid(),
                         QStringLiteral(R"({"type":"text","data":"burst %1",)"
                                        R"("send_time":"5","name":"p","uuid":"burst-%1"})")
                             .arg(i));
    // Keeps only this test's uuids, in the order the spy recorded them, so other messages do not
    // count.
    const auto burstUuids = [&scene] {
        QStringList uuids;
        for (const QList<QVariant> &args : qAsConst(scene)) {
            const QString uuid = args.at(0).value<ReceivedMessage>().uuid;
            if (uuid.startsWith(QLatin1String("burst-")))
                uuids << uuid;
        }
        return uuids;
    };
    // Up to 60 seconds for all 400 messages. Fewer would mean some were lost.
    QTRY_COMPARE_WITH_TIMEOUT(burstUuids().size(), kBurst, 60000);
    const QStringList uuids = burstUuids();
    // Position i must hold "burst-i": no message is reordered or repeated.
    for (int i = 0; i < kBurst; ++i)
        QCOMPARE(uuids.at(i), QStringLiteral("burst-%1").arg(i));
}

void TestSingleChat::nonNumericSenderGivesZero()
{
    // The node "1pqxyz" has the colleague's prefix but no numeric id.
    XmppPeer other(QStringLiteral("1pqxyz"), kPeerPassword, m_server.port());
    QVERIFY(other.connectToServer());
    QueuedSignalSpy scene(SingleChat::getInstance(), &SingleChat::singleMessage);
    other.sendChat(ownJid(), QStringLiteral("from xyz"));
    const QList<QVariant> args =
        waitForScene(scene, [](const QString &text) { return text == "from xyz"; });
    QVERIFY(!args.isEmpty());
    // A sender id that cannot be read as a number is reported as 0.
    QCOMPARE(args.at(1).toInt(), 0);
    QCOMPARE(args.at(2).toString(), QStringLiteral("1pqxyz@localhost")); // the scene shows him so
}

void TestSingleChat::errorAnswerNamesTheMessage_data()
{
    QTest::addColumn<bool>("receipt");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("condition"); // empty: no word to the scene

    // The account of a colleague who never signed in does not exist yet.
    QTest::newRow("message to no account")
        << false << QStringLiteral("1pq404@localhost") << QStringLiteral("service-unavailable");
    // An empty condition marks a receipt: its bounce must reach the scene with no word at all.
    QTest::newRow("receipt to no account")
        << true << QStringLiteral("1pq404@localhost") << QString();
}

void TestSingleChat::errorAnswerNamesTheMessage()
{
    QFETCH(bool, receipt);
    QFETCH(QString, to);
    QFETCH(QString, condition);
    QueuedSignalSpy undelivered(SingleChat::getInstance(), &SingleChat::sigMsgUndelivered);
    SingleChat *chat = SingleChat::getInstance();
    // The data tag makes the uuid differ between the rows.
    const QString uuid = QStringLiteral("bounce-") + QString::fromLatin1(QTest::currentDataTag());
    if (receipt)
        chat->_slot_Msgcallbcak(to, uuid);
    else
        chat->sendMsg(0, QStringLiteral("anyone there?"), to, uuid, false, QStringLiteral("me"));
    // The receipt's bounce would arrive before the bounce of the message sent after it. So exactly
    // one signal, and it is for the "-after" uuid, shows the receipt's bounce was kept quiet.
    if (condition.isEmpty()) {
        // A message of its own after it: once that comes back, the first had its chance.
        chat->sendMsg(0, QStringLiteral("later"), to, uuid + QStringLiteral("-after"), false,
                      QStringLiteral("me"));
        QTRY_COMPARE_WITH_TIMEOUT(undelivered.count(), 1, 10000);
        QCOMPARE(undelivered.at(0).at(0).toString(), uuid + QStringLiteral("-after"));
        return;
    }
    // Only the plain message row gets here, and it must give one signal that names its uuid and
    // the condition.
    QTRY_COMPARE_WITH_TIMEOUT(undelivered.count(), 1, 15000);
    QCOMPARE(undelivered.at(0).at(0).toString(), uuid);
    QCOMPARE(undelivered.at(0).at(1).toString(), condition);
}

void TestSingleChat::delayStampIsRead_data()
{
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<qint64>("seconds");

    const qint64 may6 = 1714979289; // 2024-05-06 07:08:09 UTC
    QTest::newRow("utc") << QStringLiteral("2024-05-06T07:08:09Z") << may6;
    QTest::newRow("fraction") << QStringLiteral("2024-05-06T07:08:09.123Z") << may6;
    // An offset is applied: 15:08 at +08:00 is 07:08 UTC, the same second as the "utc" row.
    QTest::newRow("offset") << QStringLiteral("2024-05-06T15:08:09+08:00") << may6;
    // The compact date form without dashes is read as UTC.
    QTest::newRow("legacy") << QStringLiteral("20240506T07:08:09") << may6;
    // A stamp with no zone is refused with -1, as are an empty stamp and text that is not a date.
    QTest::newRow("no zone") << QStringLiteral("2024-05-06T07:08:09") << qint64(-1);
    QTest::newRow("empty") << QString() << qint64(-1);
    QTest::newRow("garbage") << QStringLiteral("yesterday") << qint64(-1);
}

void TestSingleChat::delayStampIsRead()
{
    QFETCH(QString, stamp);
    QFETCH(qint64, seconds);
    // stampSeconds returns seconds since the epoch, or -1 for a stamp it refuses.
    QCOMPARE(ChatBody::stampSeconds(stamp), seconds);
}

void TestSingleChat::delayedMessageKeepsItsStamp()
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // Counts the server's disconnect lines beforehand, so a higher count later shows that this
    // session really ended.
    const int ended = m_server.log().count(QStringLiteral("Client disconnected:"));
    QueuedSignalSpy reasons(LoginServer::getInstance(), &LoginServer::sigGetConReason);
    // Signs out so that the next message is held for offline delivery.
    LoginServer::getInstance()->logoutServer();
    QTRY_VERIFY_WITH_TIMEOUT(reasons.count() > 0, 10000); // the stream is closed
    // and the server has ended the session: a message now waits for the next one.
    QVERIFY(SignalWait::until(
        [&] { return m_server.log().count(QStringLiteral("Client disconnected:")) > ended; },
        10000));
    // The server keeps it while we are away and stamps it.
    m_peer->sendChat(QStringLiteral("1pq25@localhost"),
                     QStringLiteral("{\"type\":\"text\",\"data\":\"while away\","
                                    "\"send_time\":\"5\",\"name\":\"p\",\"uuid\":\"away-1\"}"));
    // Stored, and stamped in a second before the sign-in's, whatever the
    // load of the machine.
    QString stored;
    // Polls the server's data folder for an offline-store file of "1pq25" that contains the
    // message's uuid, which shows the message was stored.
    QVERIFY(SignalWait::until(
        [&] {
            QDirIterator files(m_server.dataFolder(), {QStringLiteral("*1pq25*")}, QDir::Files,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                if (file.fileName().contains(QStringLiteral("offline")) &&
                    file.open(QIODevice::ReadOnly) && file.readAll().contains("away-1"))
                    stored = file.fileName();
            }
            return !stored.isEmpty();
        },
        10000));
    // The file's modification time stands for the moment the server stored, and stamped, the
    // message.
    const qint64 storedAt = QFileInfo(stored).lastModified().toSecsSinceEpoch();
    // Waits until the clock has passed that second. Sign-in then starts in a later second, so the
    // stamped time can be told apart from the time of arrival.
    QVERIFY(SignalWait::until([&] { return QDateTime::currentSecsSinceEpoch() > storedAt; }, 3000));
    const qint64 signInStart = QDateTime::currentSecsSinceEpoch();
    QueuedSignalSpy scene(SingleChat::getInstance(), &SingleChat::singleMessage);
    // Signing in again delivers the stored message.
    QVERIFY(signInSession(m_server, QStringLiteral("25"), kPassword));
    const QList<QVariant> args =
        waitForScene(scene, [](const QString &text) { return text == "while away"; });
    QVERIFY(!args.isEmpty());
    const qint64 time = qint64(args.at(0).value<ReceivedMessage>().sendTime);
    // Unlike a live message, which is retimed, a delayed one keeps the server's stamp, earlier
    // than the sign-in.
    QVERIFY2(time >= before && time < signInStart, qPrintable(QString::number(time)));
}

// A sender whose address lacks "pq" is no colleague: his message reaches the
// scene by his address only, and nothing is joined. A room's invitation goes
// to the room manager, which reports it and joins nothing by itself.
// What the user's other computer sends and receives reaches this one as the
// server's copies: received ones as the colleague's, sent ones as the user's
// own to that colleague. A copy anyone else makes up is dropped.
void TestSingleChat::copiesFromTheUsersOtherComputer()
{
    // A second connection of the user's own account, standing for the user's other computer.
    XmppPeer other(QStringLiteral("1pq25"), kPassword, m_server.port());
    QVERIFY(other.connectToServer());
    // Records every message, so the test can check the copies and that the made-up one is absent.
    QSignalSpy scene(SingleChat::getInstance(), &SingleChat::singleMessage);
    const auto bodyWith = [](const QString &uuid) {
        return QStringLiteral("{\"type\":\"text\",\"data\":\"copy\",\"send_time\":"
                              "\"1700000000\",\"name\":\"someone\",\"uuid\":\"%1\"}")
            .arg(uuid);
    };
    // A copy-shaped wrapper that the peer, not the server, puts together. Its inner message is
    // XML-escaped so it sits in the stanza as text.
    const QString forged =
        QStringLiteral("<sent xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>"
                       "<message xmlns='jabber:client' type='chat' from='1pq25@localhost/peer' "
                       "to='1pq91@localhost'><body>%1</body></message></forwarded></sent>")
            .arg(bodyWith(QStringLiteral("cc-forged")).toHtmlEscaped());
    // Sent first, before the two genuine cases.
    m_peer->sendMessageWith(ownJid(), forged);
    // Addressed to the account's "peer" resource rather than to ownJid, so this session can see it
    // only as the server's copy of a received message.
    m_peer->sendChat(QStringLiteral("1pq25@localhost/peer"), bodyWith(QStringLiteral("cc-in")));
    // The other computer sends to the colleague, and this session sees the server's copy as an
    // outgoing message.
    other.sendChat(m_peer->bareJid(), bodyWith(QStringLiteral("cc-out")));

    // Returns a pointer into the variant the spy holds, or nullptr if no emission carries that
    // uuid.
    const auto seen = [&](const QString &uuid) -> const ReceivedMessage * {
        for (const QList<QVariant> &args : scene)
            if (args.at(0).value<ReceivedMessage>().uuid == uuid)
                return static_cast<const ReceivedMessage *>(args.at(0).constData());
        return nullptr;
    };
    QVERIFY(SignalWait::until([&] { return seen("cc-in") && seen("cc-out"); }, 10000));
    for (const QList<QVariant> &args : scene) {
        const ReceivedMessage message = args.at(0).value<ReceivedMessage>();
        if (message.uuid == QLatin1String("cc-in") || message.uuid == QLatin1String("cc-out")) {
            // Only the copy of what the user sent is marked outgoing.
            QCOMPARE(message.outgoing, message.uuid == QLatin1String("cc-out"));
            QCOMPARE(args.at(1).toInt(), 90); // the colleague either way
            QCOMPARE(args.at(2).toString(), m_peer->bareJid());
        }
    }
    // The made-up copy came first, from the peer: by now it would be here.
    QVERIFY(!seen("cc-forged"));
}

void TestSingleChat::noColleagueMakesTheClientJoin()
{
    // A room whose node has no "pq", the same node as the stranger account, on the server's
    // conference service.
    const QString room = QStringLiteral("7001@") + m_server.conferenceDomain();
    // The colleague enters the room under the nickname "1pq90", so the room exists before the
    // invitation.
    QVERIFY(m_peer->joinRoom(room, QStringLiteral("1pq90")));
    QueuedSignalSpy scene(SingleChat::getInstance(), &SingleChat::singleMessage);
    QueuedSignalSpy invitations(RoomInvitation::getInstance(), &RoomInvitation::roomInvitation);
    XmppPeer stranger(QStringLiteral("7001"), kPeerPassword, m_server.port());
    QVERIFY(stranger.connectToServer());
    // A message from a sender that is no colleague, ahead of the invitation.
    stranger.sendChat(ownJid(), QStringLiteral("join my room"));
    // The invitation goes to the account's bare address, so the room sends it on to this session.
    m_peer->inviteToRoom(room, QString::fromStdString(LoginServer::getInstance()->getJid().bare()));
    QTRY_COMPARE_WITH_TIMEOUT(invitations.count(), 1, 10000);
    // The room hides its members' addresses: the inviter is his nickname there.
    QCOMPARE(invitations.first(), (QList<QVariant>{room, room + QStringLiteral("/1pq90")}));
    // A marker message: once it arrives, everything sent before it has been handled.
    m_peer->sendChat(ownJid(), QStringLiteral("after"));
    QVERIFY(!waitForScene(scene, [](const QString &text) { return text == "after"; }).isEmpty());
    // Two messages, the stranger's and the marker. The invitation never reached chat.
    QCOMPARE(scene.count(), 2);
    // The stranger gets user id 0 and is shown by his bare address.
    QCOMPARE(scene.at(0).at(1).toInt(), 0);
    QCOMPARE(scene.at(0).at(2).toString(), QStringLiteral("7001@localhost"));
    // The invitation was reported but the room was not joined.
    QVERIFY(!RoomInvitation::getInstance()->hasRoom(room));
    QVERIFY(!RoomInvitation::getInstance()->hasRoom(QStringLiteral("7001@") +
                                                    m_server.conferenceDomain()));
}

// Anyone may send a message shaped like a room's invitation. A mediated one
// counts only when a room of the conference service sent it (the server
// vouches for the sender), a direct one only from a person of the account's
// domain to such a room; anything else is dropped with a log line, and never
// reaches chat either.
void TestSingleChat::invitationsOnlyFromRoomsAndColleagues_data()
{
    QTest::addColumn<QString>("sender"); // the peer's node
    QTest::addColumn<QString>("child");
    QTest::addColumn<QString>("reported"); // room reported to the scene, "" for none

    const QString conference = m_server.conferenceDomain();
    // A room on the server's own conference service.
    const QString room = QStringLiteral("1700000001@") + conference;
    // A mediated invitation sent by a person rather than by a room is dropped, whoever sends it.
    QTest::newRow("a room's invitation sent by a stranger")
        << "7001"
        << "<x xmlns='http://jabber.org/protocol/muc#user'><invite from='1pq26@localhost'>"
           "<reason>财务部</reason></invite></x>"
        << QString();
    QTest::newRow("a room's invitation sent by a colleague")
        << "1pq90"
        << "<x xmlns='http://jabber.org/protocol/muc#user'><invite from='1pq26@localhost'/></x>"
        << QString();
    // The only accepted row: a direct invitation from a colleague to a room on the conference
    // service.
    QTest::newRow("a direct invitation from a colleague")
        << "1pq90" << QStringLiteral("<x xmlns='jabber:x:conference' jid='%1'/>").arg(room) << room;
    QTest::newRow("a direct invitation from a stranger")
        << "7001" << QStringLiteral("<x xmlns='jabber:x:conference' jid='%1'/>").arg(room)
        << QString();
    // The address given is a person's account, not a room.
    QTest::newRow("a direct invitation to the sender's own account")
        << "1pq90"
        << "<x xmlns='jabber:x:conference' jid='1pq90@localhost'/>" << QString();
    // The room is not on this server's conference service.
    QTest::newRow("a direct invitation to another service's room")
        << "1pq90"
        << "<x xmlns='jabber:x:conference' jid='1@conference.evil.example'/>" << QString();
    // An occupant's full address, not a room, is refused.
    QTest::newRow("a direct invitation to an occupant")
        << "1pq90" << QStringLiteral("<x xmlns='jabber:x:conference' jid='%1/nick'/>").arg(room)
        << QString();
}

void TestSingleChat::invitationsOnlyFromRoomsAndColleagues()
{
    QFETCH(QString, sender);
    QFETCH(QString, child);
    QFETCH(QString, reported);

    // The colleague's peer is the test's own: a second one would push it off.
    std::unique_ptr<XmppPeer> stranger;
    XmppPeer *peer = m_peer.get();
    // Every sender other than "1pq90" gets its own connection, which ends when the test does.
    if (sender != QLatin1String("1pq90")) {
        stranger = std::make_unique<XmppPeer>(sender, kPeerPassword, m_server.port());
        QVERIFY(stranger->connectToServer());
        peer = stranger.get();
    }
    QueuedSignalSpy scene(SingleChat::getInstance(), &SingleChat::singleMessage);
    QueuedSignalSpy invitations(RoomInvitation::getInstance(), &RoomInvitation::roomInvitation);
    // The child element is attached to a message sent to this session.
    peer->sendMessageWith(ownJid(), child, QStringLiteral("join"));
    // A chat message behind it shows it was read.
    peer->sendChat(ownJid(), QStringLiteral("behind"));
    QVERIFY(!waitForScene(scene, [](const QString &text) { return text == "behind"; }).isEmpty());
    // Only "behind" reached chat. An invitation, accepted or dropped, never does.
    QCOMPARE(scene.count(), 1);
    if (reported.isEmpty()) {
        QCOMPARE(invitations.count(), 0);
    } else {
        QCOMPARE(invitations.count(), 1);
        // An accepted invitation reports the room together with the sender's bare address.
        QCOMPARE(invitations.first(),
                 (QList<QVariant>{reported, sender + QStringLiteral("@localhost")}));
    }
    // Even an accepted invitation joins nothing. For the rows with nothing reported, the empty
    // name is no room at all.
    QVERIFY(!RoomInvitation::getInstance()->hasRoom(reported));
}

// The scene gets a user id only for an address of exactly a colleague's
// shape on the account's domain; every sender comes with his bare address.
void TestSingleChat::sendersShapedLikeColleagues_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<int>("gid");

    // A colleague's shape: digits, then "pq", then an id with no leading zero.
    QTest::newRow("a colleague's shape") << "1pq91" << 91;
    // The digits before "pq" may differ, and the id is still read.
    QTest::newRow("another organisation") << "2pq91" << 91;
    // Anything after the id, a leading zero, or no digits before "pq" all give 0.
    QTest::newRow("more after the id") << "1pq91pq5" << 0;
    QTest::newRow("a leading zero") << "1pq091" << 0;
    QTest::newRow("no organisation") << "pq91" << 0;
}

void TestSingleChat::sendersShapedLikeColleagues()
{
    QFETCH(QString, node);
    QFETCH(int, gid);

    // Each row makes its own account on the server.
    QVERIFY(m_server.addUser(node, kPeerPassword));
    XmppPeer peer(node, kPeerPassword, m_server.port());
    QVERIFY(peer.connectToServer());
    QueuedSignalSpy scene(SingleChat::getInstance(), &SingleChat::singleMessage);
    peer.sendChat(ownJid(), QStringLiteral("shape"));
    const QList<QVariant> args =
        waitForScene(scene, [](const QString &text) { return text == "shape"; });
    QVERIFY(!args.isEmpty());
    QCOMPARE(args.at(1).toInt(), gid);
    // Whatever the user id, the sender comes with his bare address.
    QCOMPARE(args.at(2).toString(), node + QStringLiteral("@localhost"));
}

void TestSingleChat::unusableIdsAreRefused_data()
{
    QTest::addColumn<QString>("id"); // the JSON value of "uuid"
    QTest::addColumn<bool>("shown");
    // Rows that are shown: a uuid, braces, a whole number, an empty string.
    QTest::newRow("uuid") << QStringLiteral("\"6f1c2a9e-0b1d-4c55-9a8e-1f2e3d4c5b6a\"") << true;
    QTest::newRow("uuid in braces") << QStringLiteral("\"{6f1c2a9e-0b1d}\"") << true;
    QTest::newRow("number") << QStringLiteral("123") << true;
    QTest::newRow("none") << QStringLiteral("\"\"") << true;
    // Rows that are refused: path parts, markup, a space, an object, a fraction, and a string of
    // 129 characters.
    QTest::newRow("climbing path")
        << QStringLiteral("\"../../../../../.config/autostart/x\"") << false;
    QTest::newRow("markup") << QStringLiteral("\"<img src=http://h/x>\"") << false;
    QTest::newRow("space") << QStringLiteral("\"a b\"") << false;
    QTest::newRow("object") << QStringLiteral("{\"a\":1}") << false;
    QTest::newRow("fraction") << QStringLiteral("1.5") << false;
    QTest::newRow("too long") << QStringLiteral("\"%1\"").arg(QString(129, QLatin1Char('a')))
                              << false;
}

void TestSingleChat::unusableIdsAreRefused()
{
    QFETCH(QString, id);
    QFETCH(bool, shown);
    // Persists across rows, so each row's text is new and cannot match a message from an earlier
    // row.
    static int serial = 0;
    const QString text = QStringLiteral("id-test-%1").arg(++serial);
    QueuedSignalSpy scene(SingleChat::getInstance(), &SingleChat::singleMessage);
    m_peer->sendChat(ownJid(), QStringLiteral("{\"type\":\"text\",\"data\":\"%1\","
                                              "\"send_time\":\"1\",\"name\":\"p\",\"uuid\":%2}")
                                   .arg(text, id));
    // A plain message after the test one. When it arrives, the first message has been handled
    // either way.
    m_peer->sendChat(ownJid(), text + QStringLiteral(" after"));
    QVERIFY(!waitForScene(scene, [&](const QString &body) {
                 return body == text + " after";
             }).isEmpty());
    bool arrived = false;
    // Looks for the test message among everything recorded before the follow-up arrived.
    for (const QList<QVariant> &args : scene)
        arrived = arrived || textOf(args) == text;
    QCOMPARE(arrived, shown);
}

void TestSingleChat::soundSwitchIsReadOnce()
{
    SingleChat *chat = SingleChat::getInstance(); // built while the switch was unset
    FileIo settings;
    // The switch is turned off only after SingleChat's sound was built.
    settings.writeIniFile(QStringLiteral("IM"), QStringLiteral("newmsgSound"),
                          QStringLiteral("false"));
    // A sound built now reads the switch as "false".
    NewMessageSound silent;
    QueuedSignalSpy silentStarts(&silent, &NewMessageSound::started);
    // Watches the sound that SingleChat owns, which was built while the switch was unset.
    QueuedSignalSpy chatStarts(&chat->sound(), &NewMessageSound::started);

    m_peer->sendChat(ownJid(), QStringLiteral("ding"));
    QTRY_VERIFY_WITH_TIMEOUT(!chatStarts.isEmpty(), 10000); // a later "false" changes nothing
    // The started signal names the file being played.
    QCOMPARE(chatStarts.first().first().toString(), QStringLiteral("msg1.wav"));
    // A silenced sound refuses to play and reports so.
    QVERIFY(!silent.play(QStringLiteral("msg1.wav")));
    // Leaves time for a stray started signal to come in.
    QTest::qWait(50);
    QCOMPARE(silentStarts.count(), 0);
    QCOMPARE(silent.timesStarted(), 0);
    // Puts the setting back to unset for the tests that follow.
    settings.writeIniFile(QStringLiteral("IM"), QStringLiteral("newmsgSound"), QString());
}

// A colleague's typing reaches the scene; the user's reaches
// the colleague unless turned off, and leaves nothing in the chat.
void TestSingleChat::typingBothWays()
{
    QueuedSignalSpy typing(SingleChat::getInstance(), &SingleChat::peerTyping);
    QueuedSignalSpy messages(SingleChat::getInstance(), &SingleChat::singleMessage);
    // Composing and then paused, sent back to back.
    m_peer->sendChatState(ownJid(), gloox::ChatStateComposing);
    m_peer->sendChatState(ownJid(), gloox::ChatStatePaused);
    QTRY_COMPARE_WITH_TIMEOUT(typing.count(), 2, 10000);
    // Composing is reported as true and paused as false, each with the user id 90 and the bare
    // address.
    QCOMPARE(typing.at(0), (QList<QVariant>{90, QStringLiteral("1pq90@localhost"), true}));
    QCOMPARE(typing.at(1), (QList<QVariant>{90, QStringLiteral("1pq90@localhost"), false}));

    m_peer->clearMessages();
    // With the setting unset, the user's typing reaches the colleague as a "composing" state.
    SingleChat::getInstance()->sendTyping(m_peer->bareJid(), true);
    QVERIFY(m_peer->waitForMessage(
        [](const XmppPeer::Received &m) { return m.chatState == QLatin1String("composing"); },
        10000));
    // Turns typing notifications off, so the paused state sent next must go nowhere.
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("typingNotifications"),
                        QStringLiteral("false"));
    SingleChat::getInstance()->sendTyping(m_peer->bareJid(), false);
    // A marker message: once it is in, the paused state would have arrived if it had been sent.
    SingleChat::getInstance()->sendMsg(0, QStringLiteral("after"), m_peer->bareJid(),
                                       QStringLiteral("t-after"), false, QStringLiteral("me"));
    QVERIFY(m_peer->waitForMessage(
        [](const XmppPeer::Received &m) { return m.body.contains(QLatin1String("t-after")); },
        10000));
    int states = 0;
    for (const XmppPeer::Received &m : m_peer->messages())
        states += !m.chatState.isEmpty();
    QCOMPARE(states, 1); // the "paused" went nowhere
    // Restores the setting to unset.
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("typingNotifications"), QString());
    QVERIFY(messages.isEmpty()); // states are not messages
}

// Builds the test's main with the application object that the event-driven client needs.
QTEST_MAIN(TestSingleChat)
#include "tst_singlechat.moc"
