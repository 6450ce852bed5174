// Group rooms against a real Prosody with plain gloox peers: creation with its
// invitations, configuration and notice, joining, the member comma rules,
// removal, group bodies with an id on every message, the history since the
// last message seen and reflection, rooms after a forced reconnection,
// invitations reported and joined only when asked, leaving a room we were
// sent out of or refused entry to (the removal reported), hostile bodies and
// senders, rooms given up at sign-out, the sound switch, and our messages:
// sent once reflected, sent again after joining anew a room that forgot us,
// failed in words when refused.
// ctest-labels: threaded

#include "im/loginserver.h"
#include "im/messaging.h"
#include "im/roominvitation.h"
#include "im/talkroomintface.h"
#include "local/fileio.h"
#include "prosodyserver.h"
#include "sessionsignin.h"
#include "signalwait.h"
#include "xmpppeer.h"

#include "queuedsignalspy.h"
#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include <mutex>

#include <map>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("own-Secret-1");
const QString kPeerPassword = QStringLiteral("peer-Secret-2");

// The text of the message a groupMessage signal carries.
QString textOf(const QList<QVariant> &args)
{
    return args.at(0).toMap().value(QStringLiteral("text")).toString();
}

} // namespace

class TestTalkRoom : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void nothingWithoutClient();
    void creatingInvitesConfiguresAndNotifies();
    void singleMemberWithoutCommaInvitesNobody();
    void joiningTwiceGivesTrueThenFalse();
    void invitationCommaRules();
    void operationsKeepTheirOrderWithoutBlocking();
    void groupBodiesCarryIds_data();
    void groupBodiesCarryIds();
    void removedMemberGetsNoticeThenLeaves();
    void historySinceTheLastMessageSeen_data();
    void historySinceTheLastMessageSeen();
    void unusableIdsAreDropped();
    void roomsSurviveAForcedReconnection();
    void removedOccupantJoinsAgainWhenInvited();
    void refusedEntryCanBeTriedAgain();
    void theWriterIsTheRoomsWordNotTheNickname();
    void aRoomThatDoesNotExistIsNotMade();
    void aGroupMadeEarlierShowsItsCreatorAgain();
    void signOutGivesUpTheRooms();
    void soundStaysOffWhenSwitchedOff();
    void aMessageIsSentOnceTheRoomReflectsIt();
    void refusedMessagesFailInWords_data();
    void refusedMessagesFailInWords();
    void aRoomThatForgotUsIsJoinedAnewWhenChecked();
    void memberChangesTheRoomRefusesAreReported_data();
    void memberChangesTheRoomRefusesAreReported();
    void whatTheHistoryLeavesOutComesFromTheArchive();

private:
    XmppPeer &peer(int id) { return *m_peers.at(id); }
    QString ownFull() const
    {
        return QString::fromStdString(LoginServer::getInstance()->getJid().full());
    }
    bool invitedTo(int peerId, const QString &roomJid, int timeoutMs);
    // A room a peer just made turns others away until the server took the
    // peer's first requests: its own message coming back shows they are through.
    bool openForOthers(int peerId, const QString &roomJid)
    {
        peer(peerId).sendToRoom(roomJid, QStringLiteral("open"));
        return peer(peerId).waitForMessage(
            [&](const XmppPeer::Received &m) {
                return m.fromRoom && m.from.startsWith(roomJid + QLatin1Char('/')) &&
                       m.body == QStringLiteral("open");
            },
            5000);
    }
    static bool listed(const QString &roomJid)
    {
        return RoomInvitation::getInstance()->hasRoom(roomJid);
    }
    // True once `nick` is (or is no longer) among the occupants the peer sees.
    bool seesOccupant(int peerId, const QString &roomJid, const QString &nick, bool present)
    {
        return SignalWait::until(
            [&] { return peer(peerId).occupants(roomJid).contains(nick) == present; }, 10000);
    }
    QList<QVariant> waitForGroupMessage(QSignalSpy &spy, const QString &bodyPart,
                                        int timeoutMs = 10000);
    QString room(const QString &name) const
    {
        return name + QLatin1Char('@') + m_server.conferenceDomain();
    }

    ProsodyServer m_server;
    std::map<int, std::unique_ptr<XmppPeer>> m_peers;
    QString m_createdRoom;
    TalkRoomIntface *m_rooms = nullptr;
};

void TestTalkRoom::initTestCase()
{
    // Read once, when the chat objects are built: they are built after this.
    FileIo().writeIniFile(QStringLiteral("IM"), QStringLiteral("newmsgSound"),
                          QStringLiteral("false"));
    Messaging::connectParts();
    QVERIFY(m_server.start());
    QVERIFY(m_server.addUser(QStringLiteral("1pq25"), kPassword));
    for (int id : {90, 91, 92, 93}) {
        const QString node = QStringLiteral("1pq%1").arg(id);
        QVERIFY(m_server.addUser(node, kPeerPassword));
        m_peers[id] = std::make_unique<XmppPeer>(node, kPeerPassword, m_server.port());
        QVERIFY(m_peers[id]->connectToServer());
    }
    m_rooms = TalkRoomIntface::_sgetInstance();
}

void TestTalkRoom::cleanupTestCase()
{
    m_peers.clear();
    LoginServer::getInstance()
        ->endForQuit(); // the workers log their last lines before the test's logger goes
}

bool TestTalkRoom::invitedTo(int peerId, const QString &roomJid, int timeoutMs)
{
    return peer(peerId).waitForMessage(
        [&](const XmppPeer::Received &m) { return !m.fromRoom && m.from == roomJid; }, timeoutMs);
}

QList<QVariant> TestTalkRoom::waitForGroupMessage(QSignalSpy &spy, const QString &bodyPart,
                                                  int timeoutMs)
{
    return SignalWait::firstMatch(
        spy, [&](const QList<QVariant> &args) { return textOf(args).contains(bodyPart); },
        timeoutMs);
}

void TestTalkRoom::nothingWithoutClient()
{
    QSignalSpy created(m_rooms, &TalkRoomIntface::_sig_cteatGroudObj); // emitted on this thread
    QVERIFY(!m_rooms->_bAddGroudRoom(room(QStringLiteral("5000")), QStringLiteral("me")));
    QVERIFY(m_rooms->CreateGroupRoom(QStringLiteral("g"), QStringLiteral("90,"),
                                     QStringLiteral("x"), QStringLiteral("me"),
                                     QStringLiteral("u")));
    QCOMPARE(created.count(), 0);
    QCOMPARE(m_rooms->_sErrorString(), QString());
    QVERIFY(!m_rooms->_bDelGroudRoom(room(QStringLiteral("5000")), QString()));

    QVERIFY(signInSession(m_server, QStringLiteral("25"), kPassword));
}

void TestTalkRoom::creatingInvitesConfiguresAndNotifies()
{
    QSignalSpy created(m_rooms, &TalkRoomIntface::_sig_cteatGroudObj); // emitted on this thread
    QueuedSignalSpy messages(m_rooms, &TalkRoomIntface::groupMessage);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_rooms->CreateGroupRoom(QStringLiteral("组一"), QStringLiteral("90,91,"),
                                     QStringLiteral("张三,李四"), QStringLiteral("王五"),
                                     QStringLiteral("uuid-c")));
    // The call returns at once; the notice follows about a second later, on a
    // timer. A call that waited for it would take that second.
    QVERIFY2(clock.elapsed() < 900, qPrintable(QString::number(clock.elapsed())));

    QCOMPARE(created.count(), 1);
    const QList<QVariant> args = created.first();
    const QString roomName = args.at(3).toString();
    QVERIFY(roomName.toLongLong() >= before && roomName.toLongLong() <= before + 2);
    m_createdRoom = room(roomName);
    QCOMPARE(args.at(0).toString(), QStringLiteral("90,91,"));
    QCOMPARE(args.at(1).toString(), m_createdRoom);
    QCOMPARE(args.at(2).toString(), QStringLiteral("组一"));

    QVERIFY(invitedTo(90, m_createdRoom, 10000));
    QVERIFY(invitedTo(91, m_createdRoom, 10000));

    // The notice comes back to the creator like any group message.
    const QList<QVariant> notice =
        waitForGroupMessage(messages, QStringLiteral("王五邀请张三,李四加入了本群"));
    QVERIFY(!notice.isEmpty());
    QVERIFY(clock.elapsed() >= 1000);
    const QVariantMap message = notice.at(0).toMap();
    QCOMPARE(message.value(QStringLiteral("kind")).toString(), QStringLiteral("groupgeneral"));
    QCOMPARE(message.value(QStringLiteral("text")).toString(),
             QStringLiteral("王五邀请张三,李四加入了本群"));
    QCOMPARE(message.value(QStringLiteral("uuid")).toString(), QStringLiteral("uuid-c"));
    QCOMPARE(message.value(QStringLiteral("sender")).toString(), QStringLiteral("王五"));
    QCOMPARE(message.value(QStringLiteral("groupName")).toString(), QStringLiteral("组一"));
    QCOMPARE(message.value(QStringLiteral("problem")).toString(), QString());
    QCOMPARE(message.value(QStringLiteral("room")).toString(), m_createdRoom);
    QCOMPARE(message.value(QStringLiteral("nick")).toString(), QStringLiteral("1pq25"));
    const QString prefix = m_createdRoom + QStringLiteral("/1pq25/") + ownFull() + QLatin1Char('/');
    QVERIFY2(notice.at(1).toString().startsWith(prefix), qPrintable(notice.at(1).toString()));
    QVERIFY(notice.at(1).toString().size() > prefix.size()); // the message id

    // The server took the configuration: the room is kept, for members only.
    const QString stored = m_server.dataFolder() +
                           QStringLiteral("/conference%2elocalhost/config/") + roomName +
                           QStringLiteral(".dat");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stored), 5000);
    QFile file(stored);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString config = QString::fromUtf8(file.readAll());
    QVERIFY2(
        config.contains(QRegularExpression(QStringLiteral("\\[\"members_only\"\\]\\s*=\\s*true"))),
        qPrintable(config));
    QVERIFY(
        config.contains(QRegularExpression(QStringLiteral("\\[\"persistent\"\\]\\s*=\\s*true"))));
    QVERIFY(
        config.contains(QRegularExpression(QStringLiteral("\\[\"moderated\"\\]\\s*=\\s*true"))));
    // Members see each other's addresses: invitations name their sender's own.
    QVERIFY(
        config.contains(QRegularExpression(QStringLiteral("\\[\"whois\"\\]\\s*=\\s*\"anyone\""))));

    // Members invited at creation were invited into the members-only room, so they may enter.
    QVERIFY(peer(90).joinRoom(m_createdRoom, QStringLiteral("1pq90")));
}

void TestTalkRoom::singleMemberWithoutCommaInvitesNobody()
{
    QSignalSpy created(m_rooms, &TalkRoomIntface::_sig_cteatGroudObj); // emitted on this thread
    m_rooms->CreateGroupRoom(QStringLiteral("组二"), QStringLiteral("92"), QStringLiteral("x"),
                             QStringLiteral("王五"), QStringLiteral("uuid-2"));
    // After the notice of the group before, in the order asked.
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 5000);
    QVERIFY(!invitedTo(92, created.first().at(1).toString(), 1000));
}

void TestTalkRoom::joiningTwiceGivesTrueThenFalse()
{
    const QString open = room(QStringLiteral("8101"));
    QVERIFY(peer(93).joinRoom(open, QStringLiteral("1pq93")));
    QVERIFY(openForOthers(93, open));
    QVERIFY(m_rooms->_bAddGroudRoom(open, QStringLiteral("x")));
    QVERIFY(!m_rooms->_bAddGroudRoom(open, QStringLiteral("x")));
    QVERIFY(RoomInvitation::getInstance()->hasRoom(open));
}

void TestTalkRoom::invitationCommaRules()
{
    QVERIFY(!m_createdRoom.isEmpty());
    for (auto &entry : m_peers)
        entry.second->clearMessages();
    // A single id gets its comma.
    m_rooms->_vAddGroudUser(QStringLiteral("92"), QStringLiteral("赵六"), m_createdRoom,
                            QStringLiteral("组一"), QStringLiteral("王五"), QStringLiteral("u-a"));
    QVERIFY(invitedTo(92, m_createdRoom, 10000));
    // Two ids and no comma at the end: only the first.
    m_rooms->_vAddGroudUser(QStringLiteral("93,91"), QStringLiteral("孙七"), m_createdRoom,
                            QStringLiteral("组一"), QStringLiteral("王五"), QStringLiteral("u-b"));
    QVERIFY(invitedTo(93, m_createdRoom, 10000));
    QVERIFY(!invitedTo(91, m_createdRoom, 500));
    // Unknown rooms are refused.
    m_rooms->_vAddGroudUser(QStringLiteral("91,"), QStringLiteral("x"), room(QStringLiteral("1")),
                            QStringLiteral("g"), QStringLiteral("me"), QStringLiteral("u"));
    QVERIFY(!invitedTo(91, room(QStringLiteral("1")), 300));
}

namespace {
std::mutex capturedMutex;
QStringList capturedLines;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    std::lock_guard<std::mutex> lock(capturedMutex);
    capturedLines << msg;
}
} // namespace

void TestTalkRoom::operationsKeepTheirOrderWithoutBlocking()
{
    XmppPeer &member = peer(90); // in the room since its creation
    member.clearMessages();
    // Group texts stay out of the log files: only their kind and length.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    QElapsedTimer clock;
    clock.start();
    m_rooms->_vAddGroudUser(QStringLiteral("91"), QStringLiteral("李四"), m_createdRoom,
                            QStringLiteral("组一"), QStringLiteral("王五"), QStringLiteral("o-1"));
    m_rooms->sendGroudRoomMsg(0, QStringLiteral("order-text"), m_createdRoom,
                              QStringLiteral("王五"), QStringLiteral("组一"),
                              QStringLiteral("o-2"));
    m_rooms->_vDelGroudUser(QStringLiteral("94"), QStringLiteral("无名"), m_createdRoom,
                            QStringLiteral("组一"), QStringLiteral("王五"), QStringLiteral("o-3"));
    // None waited for the invitation's pause of a second.
    QVERIFY2(clock.elapsed() < 900, qPrintable(QString::number(clock.elapsed())));
    // A group's message carries a body; the room also tells its occupants of
    // changes (a membership taken away) in messages without one.
    const auto live = [](const XmppPeer::Received &m) {
        return m.fromRoom && !m.delayed && !m.body.isEmpty();
    };
    QVERIFY(member.waitForMessage(
        [&](const XmppPeer::Received &m) {
            return live(m) && m.body.contains(QStringLiteral("o-3"));
        },
        10000));
    // The invitation's notice waited its pause; what came after it waited too.
    QVERIFY(clock.elapsed() >= 1000);
    QStringList order;
    for (const XmppPeer::Received &m : member.messages()) {
        for (const QString &uuid :
             {QStringLiteral("o-1"), QStringLiteral("o-2"), QStringLiteral("o-3")})
            if (live(m) && m.body.contains(QStringLiteral("\"uuid\":\"%1\"").arg(uuid)))
                order << uuid;
    }
    QCOMPARE(order,
             (QStringList{QStringLiteral("o-1"), QStringLiteral("o-2"), QStringLiteral("o-3")}));
}

void TestTalkRoom::groupBodiesCarryIds_data()
{
    QTest::addColumn<int>("msgType");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("expected"); // %1 stands for the send time

    const QString tail = QStringLiteral("\"send_time\":\"%1\",\"uuid\":\"g-1\",\"name\":\"王五\","
                                        "\"groupname\":\"组\\\"一\"}");
    QTest::newRow("text") << 0 << QStringLiteral("大家好 \"引号\"\n")
                          << QStringLiteral(
                                 "{\"type\":\"text\",\"data\":\"大家好 \\\"引号\\\"\\n\",") +
                                 tail;
    QTest::newRow("file raw") << 1 << QStringLiteral("{\"url\":\"/f\"}")
                              << QStringLiteral("{\"type\":\"file\",\"data\":{\"url\":\"/f\"},") +
                                     tail;
    QTest::newRow("img puts the name first")
        << 2 << QStringLiteral("{\"w\":2}")
        << QStringLiteral(
               "{\"type\":\"img\",\"data\":{\"w\":2},\"send_time\":\"%1\",\"name\":\"王五\","
               "\"uuid\":\"g-1\",\"groupname\":\"组\\\"一\"}");
    QTest::newRow("voice invalid raw")
        << 3 << QStringLiteral("3 s")
        << QStringLiteral("{\"type\":\"voice\",\"data\":\"3 s\",") + tail;
    QTest::newRow("notice") << 5 << QStringLiteral("通知")
                            << QStringLiteral("{\"type\":\"groupgeneral\",\"data\":\"通知\",") +
                                   tail;
    QTest::newRow("no group nudge") << 4 << QStringLiteral("shake") << QString();
}

void TestTalkRoom::groupBodiesCarryIds()
{
    QFETCH(int, msgType);
    QFETCH(QString, data);
    QFETCH(QString, expected);
    XmppPeer &member = peer(92); // invited above: a member of the members-only room
    static bool joined = false;
    if (!joined) {
        QVERIFY(member.joinRoom(m_createdRoom, QStringLiteral("1pq92")));
        joined = true;
    }
    member.clearMessages();
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    m_rooms->sendGroudRoomMsg(msgType, data, m_createdRoom, QStringLiteral("王五"),
                              QStringLiteral("组\"一"), QStringLiteral("g-1"));
    // A group's message carries a body; the room also tells its occupants of
    // changes (a membership taken away) in messages without one.
    const auto live = [](const XmppPeer::Received &m) {
        return m.fromRoom && !m.delayed && !m.body.isEmpty();
    };
    if (expected.isEmpty()) {
        // Sent without a body, which the room does not pass on.
        QVERIFY(!member.waitForMessage(live, 300));
        return;
    }
    XmppPeer::Received received;
    QVERIFY(member.waitForMessage(live, 10000, &received));
    QCOMPARE(received.type, QStringLiteral("groupchat"));
    QCOMPARE(received.from, m_createdRoom + QStringLiteral("/1pq25"));
    QVERIFY(!received.id.isEmpty());
    static QStringList seenIds;
    QVERIFY(!seenIds.contains(received.id));
    seenIds << received.id;
    const QRegularExpressionMatch time =
        QRegularExpression(QStringLiteral("\"send_time\":\"(\\d+)\"")).match(received.body);
    QVERIFY2(time.hasMatch(), qPrintable(received.body));
    QVERIFY(time.captured(1).toLongLong() >= before);
    QCOMPARE(received.body, expected.arg(time.captured(1)));
    QVERIFY(QJsonDocument::fromJson(received.body.toUtf8()).isObject());
}

void TestTalkRoom::removedMemberGetsNoticeThenLeaves()
{
    XmppPeer &member = peer(92);
    member.clearMessages();
    m_rooms->_vDelGroudUser(QStringLiteral("92"), QStringLiteral("赵六"), m_createdRoom,
                            QStringLiteral("组一"), QStringLiteral("王五"), QStringLiteral("u-d"));
    XmppPeer::Received notice;
    QVERIFY(member.waitForMessage(
        [](const XmppPeer::Received &m) { return m.body.contains(QStringLiteral("移出了本群")); },
        10000, &notice));
    QVERIFY(notice.body.contains(QStringLiteral("\"data\":\"王五将赵六移出了本群\"")));
    QVERIFY(!notice.id.isEmpty());
    QVERIFY(member.waitForKick(m_createdRoom));
}

void TestTalkRoom::historySinceTheLastMessageSeen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("seenAgo"); // seconds before now the last message was seen
    QTest::addColumn<bool>("replayed");
    QTest::newRow("seen after them") << QStringLiteral("8112") << qint64(-3600) << false;
    QTest::newRow("away since before them") << QStringLiteral("8102") << qint64(60) << true;
}

// What was said while we were away comes when we join, each message once,
// with its id; what came before the last message seen does not.
void TestTalkRoom::historySinceTheLastMessageSeen()
{
    QFETCH(QString, name);
    QFETCH(qint64, seenAgo);
    QFETCH(bool, replayed);
    const QString talk = room(name);
    XmppPeer &other = peer(90);
    QVERIFY(other.joinRoom(talk, QStringLiteral("1pq90")));
    other.clearMessages(); // the last row's are no sign of this one's
    other.sendToRoom(talk, QStringLiteral("old-1"), QStringLiteral("h-1"));
    other.sendToRoom(talk, QStringLiteral("old-2"), QStringLiteral("h-2"));
    QVERIFY(other.waitForBody(QStringLiteral("old-2"), 5000));

    QueuedSignalSpy messages(m_rooms, &TalkRoomIntface::groupMessage);
    QVERIFY(m_rooms->_bAddGroudRoom(talk, QStringLiteral("x"),
                                    QDateTime::currentSecsSinceEpoch() - seenAgo));
    // Joined once the own reflection comes back; the history came before it.
    QList<QVariant> mine;
    for (int attempt = 0; attempt < 20 && mine.isEmpty(); ++attempt) {
        m_rooms->sendGroudRoomMsg(0, QStringLiteral("mine"), talk, QStringLiteral("王五"),
                                  QStringLiteral("谈"), QStringLiteral("m-%1").arg(attempt));
        mine = waitForGroupMessage(messages, QStringLiteral("mine"), 500);
    }
    QVERIFY(!mine.isEmpty());
    QVERIFY(mine.at(1).toString().startsWith(talk + QStringLiteral("/1pq25/") + ownFull() + "/"));
    other.sendToRoom(talk, QStringLiteral("live-1"), QStringLiteral("l-1"));
    const QList<QVariant> live = waitForGroupMessage(messages, QStringLiteral("live-1"));
    QVERIFY(!live.isEmpty());
    QCOMPARE(live.at(1).toString(),
             talk + QStringLiteral("/1pq90/") + ownFull() + QStringLiteral("/l-1"));

    QStringList old;
    for (const QList<QVariant> &args : messages) {
        if (textOf(args).startsWith(QStringLiteral("old-")))
            old << textOf(args) + QLatin1Char(' ') + args.at(1).toString();
    }
    const QString from = talk + QStringLiteral("/1pq90/") + ownFull();
    const QStringList expected{QStringLiteral("old-1 ") + from + QStringLiteral("/h-1"),
                               QStringLiteral("old-2 ") + from + QStringLiteral("/h-2")};
    QCOMPARE(old, replayed ? expected : QStringList());
}

// A body whose id is no plain identifier (it would name files) never reaches
// the scene; the next message does.
void TestTalkRoom::unusableIdsAreDropped()
{
    const QString talk = room(QStringLiteral("8102")); // joined above
    QueuedSignalSpy messages(m_rooms, &TalkRoomIntface::groupMessage);
    const QStringList ids = {QStringLiteral("\"../../../../.config/autostart/x\""),
                             QStringLiteral("\"<img src=x>\""), QStringLiteral("{\"a\":1}"),
                             QStringLiteral("\"") + QString(200, QLatin1Char('a')) +
                                 QStringLiteral("\"")};
    for (const QString &id : ids)
        peer(90).sendToRoom(talk,
                            QStringLiteral("{\"type\":\"text\",\"data\":\"forged\","
                                           "\"uuid\":%1}")
                                .arg(id),
                            QStringLiteral("f-") + QString::number(id.size()));
    peer(90).sendToRoom(talk,
                        QStringLiteral("{\"type\":\"text\",\"data\":\"fine\",\"uuid\":\"{ok-1}\"}"),
                        QStringLiteral("f-ok"));
    QVERIFY(!waitForGroupMessage(messages, QStringLiteral("fine")).isEmpty());
    for (const QList<QVariant> &args : messages)
        QVERIFY2(!textOf(args).contains(QStringLiteral("forged")), qPrintable(textOf(args)));
}

void TestTalkRoom::roomsSurviveAForcedReconnection()
{
    const QString talk = room(QStringLiteral("8102"));
    XmppPeer &other = peer(90);
    QueuedSignalSpy reasons(LoginServer::getInstance(), &LoginServer::sigGetConReason);
    LoginServer::getInstance()->reloginSever();
    QTRY_VERIFY_WITH_TIMEOUT(!reasons.isEmpty() && reasons.last().first().toString() ==
                                                       QStringLiteral("即时通讯服务连接成功"),
                             15000);

    QueuedSignalSpy messages(m_rooms, &TalkRoomIntface::groupMessage);
    other.clearMessages();
    bool delivered = false;
    for (int attempt = 0; attempt < 20 && !delivered; ++attempt) {
        m_rooms->sendGroudRoomMsg(0, QStringLiteral("back again"), talk, QStringLiteral("王五"),
                                  QStringLiteral("谈"), QStringLiteral("r-%1").arg(attempt));
        delivered = other.waitForMessage(
            [](const XmppPeer::Received &m) {
                return m.body.contains(QStringLiteral("back again"));
            },
            500);
    }
    QVERIFY(delivered);
    other.sendToRoom(talk, QStringLiteral("welcome back"), QStringLiteral("w-1"));
    QVERIFY(!waitForGroupMessage(messages, QStringLiteral("welcome back")).isEmpty());
}

void TestTalkRoom::removedOccupantJoinsAgainWhenInvited()
{
    const QString talk = room(QStringLiteral("8103"));
    const QString own = QStringLiteral("1pq25");
    QVERIFY(peer(91).joinRoom(talk, QStringLiteral("1pq91"))); // its owner: it may kick
    QVERIFY(openForOthers(91, talk));
    QVERIFY(m_rooms->_bAddGroudRoom(talk, QStringLiteral("x")));
    QVERIFY(seesOccupant(91, talk, own, true));

    QueuedSignalSpy left(m_rooms, &TalkRoomIntface::sigRoomLeft);
    peer(91).kickFromRoom(talk, own);
    QVERIFY(seesOccupant(91, talk, own, false));
    QVERIFY(SignalWait::until([&] { return !listed(talk); }, 10000));
    // The room's own status says the user is out of the group.
    QTRY_COMPARE_WITH_TIMEOUT(left.count(), 1, 10000);
    QCOMPARE(left.first(), (QList<QVariant>{talk, QStringLiteral("kicked")}));

    // The invitation is reported, and the room joined when the scene asks.
    QueuedSignalSpy invitations(m_rooms, &TalkRoomIntface::sigRoomInvitation);
    QueuedSignalSpy messages(m_rooms, &TalkRoomIntface::groupMessage);
    peer(91).inviteToRoom(talk, own + QStringLiteral("@localhost"));
    QTRY_COMPARE_WITH_TIMEOUT(invitations.count(), 1, 10000);
    QCOMPARE(invitations.first(), (QList<QVariant>{talk, talk + QStringLiteral("/1pq91")}));
    QTest::qWait(300);
    QVERIFY(!listed(talk)); // not by itself
    QVERIFY(m_rooms->_bAddGroudRoom(talk, QStringLiteral("x")));
    QVERIFY(seesOccupant(91, talk, own, true));
    QVERIFY(listed(talk));
    peer(91).sendToRoom(talk, QStringLiteral("welcome again"), QStringLiteral("k-1"));
    const QList<QVariant> received = waitForGroupMessage(messages, QStringLiteral("welcome again"));
    QVERIFY(!received.isEmpty());
    QCOMPARE(received.at(1).toString(),
             talk + QStringLiteral("/1pq91/") + ownFull() + QStringLiteral("/k-1"));
    int welcomes = 0; // one room object, one signal
    for (const QList<QVariant> &args : messages)
        welcomes += textOf(args) == QStringLiteral("welcome again");
    QCOMPARE(welcomes, 1);
}

void TestTalkRoom::refusedEntryCanBeTriedAgain()
{
    // Our nickname is taken in the room, so the room turns us away.
    const QString busy = room(QStringLiteral("8104"));
    QVERIFY(peer(93).joinRoom(busy, QStringLiteral("1pq25")));
    QVERIFY(openForOthers(93, busy));
    QVERIFY(peer(92).joinRoom(busy, QStringLiteral("1pq92"))); // keeps the room when 93 goes
    QueuedSignalSpy left(m_rooms, &TalkRoomIntface::sigRoomLeft);
    QVERIFY(m_rooms->_bAddGroudRoom(busy, QStringLiteral("x")));
    QVERIFY(SignalWait::until([&] { return !listed(busy); }, 10000));
    QTest::qWait(100);
    QVERIFY(left.isEmpty()); // turned away, not out of the group

    peer(93).disconnectFromServer(); // the nickname is free again
    QueuedSignalSpy messages(m_rooms, &TalkRoomIntface::groupMessage);
    QVERIFY(m_rooms->_bAddGroudRoom(busy, QStringLiteral("x")));
    QList<QVariant> mine;
    for (int attempt = 0; attempt < 20 && mine.isEmpty(); ++attempt) {
        m_rooms->sendGroudRoomMsg(0, QStringLiteral("in at last"), busy, QStringLiteral("王五"),
                                  QStringLiteral("忙"), QStringLiteral("b-%1").arg(attempt));
        mine = waitForGroupMessage(messages, QStringLiteral("in at last"), 500);
    }
    QVERIFY(!mine.isEmpty());
    QVERIFY(listed(busy));
}

// In a room this client made (members see each other's addresses), a
// member who takes another colleague's node as his nickname is still
// reported by his own address.
void TestTalkRoom::theWriterIsTheRoomsWordNotTheNickname()
{
    QVERIFY(!m_createdRoom.isEmpty());
    QueuedSignalSpy messages(m_rooms, &TalkRoomIntface::groupMessage);
    QVERIFY(peer(91).joinRoom(m_createdRoom, QStringLiteral("1pq92")));
    // Members see every occupant, the creator (a moderator) too, so they
    // can tell who writes as him.
    QVERIFY(seesOccupant(91, m_createdRoom, QStringLiteral("1pq25"), true));
    peer(91).sendToRoom(m_createdRoom, QStringLiteral("I am 92"), QStringLiteral("w-1"));
    const QList<QVariant> received = waitForGroupMessage(messages, QStringLiteral("I am 92"));
    QVERIFY(!received.isEmpty());
    QVERIFY(received.at(1).toString().startsWith(m_createdRoom + QStringLiteral("/1pq92/")));
    QCOMPARE(received.at(2).toString(), QStringLiteral("1pq91@localhost"));
}

// Joining a room that does not exist would make it: the client cancels it
// and the scene hears there is no such group.
void TestTalkRoom::aRoomThatDoesNotExistIsNotMade()
{
    const QString nowhere = room(QStringLiteral("8199"));
    QueuedSignalSpy left(m_rooms, &TalkRoomIntface::sigRoomLeft);
    QVERIFY(m_rooms->_bAddGroudRoom(nowhere, QStringLiteral("x")));
    QTRY_COMPARE_WITH_TIMEOUT(left.count(), 1, 10000);
    QCOMPARE(left.first(), (QList<QVariant>{nowhere, QStringLiteral("no such room")}));
    QVERIFY(!listed(nowhere));
}

// Groups made by earlier versions hid the creator's presence (a moderator's)
// from the members, who could not tell who he is: the creator's client gives
// its rooms today's configuration when it enters them again.
void TestTalkRoom::aGroupMadeEarlierShowsItsCreatorAgain()
{
    const QString earlier = room(QStringLiteral("8201"));
    {
        XmppPeer creator(QStringLiteral("1pq25"), kPassword, m_server.port());
        QVERIFY(creator.connectToServer());
        QVERIFY(creator.makeRoom(earlier, QStringLiteral("1pq25"), true));
        creator.inviteToRoom(earlier, QStringLiteral("1pq91@localhost")); // a member
        // The earlier client has left the room before this one enters it.
        QVERIFY(creator.leaveRoom(earlier));
    }
    QVERIFY(peer(91).joinRoom(earlier, QStringLiteral("1pq91")));
    QueuedSignalSpy left(m_rooms, &TalkRoomIntface::sigRoomLeft);
    QVERIFY(m_rooms->_bAddGroudRoom(earlier, QStringLiteral("x")));
    QVERIFY(
        SignalWait::until([&] { return peer(91).occupants(earlier).contains("1pq25"); }, 30000));
    QVERIFY(left.isEmpty());
}

void TestTalkRoom::signOutGivesUpTheRooms()
{
    const QString talk = room(QStringLiteral("8103")); // joined above, peer 91 owns it
    QVERIFY(listed(talk));
    QVERIFY(listed(m_createdRoom));
    LoginServer::getInstance()->logoutServer();
    // The rooms leave on the receive worker, right after the sign-out.
    QVERIFY(SignalWait::until([&] { return !listed(talk) && !listed(m_createdRoom); }, 10000));
    QVERIFY(seesOccupant(91, talk, QStringLiteral("1pq25"), false));
    // Signed out: nothing may be joined for the next account.
    QVERIFY(!m_rooms->_bAddGroudRoom(talk, QStringLiteral("x")));
    QVERIFY(!listed(talk));

    const QString other = QStringLiteral("1pq26");
    QVERIFY(m_server.addUser(other, kPassword));
    QVERIFY(signInSession(m_server, QStringLiteral("26"), kPassword));
    QVERIFY(ownFull().startsWith(other + QLatin1Char('@')));
    QVERIFY(!listed(talk)); // not joined again on the new connection
    QVERIFY(!listed(m_createdRoom));

    QueuedSignalSpy messages(m_rooms, &TalkRoomIntface::groupMessage);
    QueuedSignalSpy invitations(m_rooms, &TalkRoomIntface::sigRoomInvitation);
    peer(91).inviteToRoom(talk, other + QStringLiteral("@localhost"));
    QTRY_COMPARE_WITH_TIMEOUT(invitations.count(), 1, 10000);
    QVERIFY(m_rooms->_bAddGroudRoom(talk, QStringLiteral("x")));
    QVERIFY(seesOccupant(91, talk, other, true));
    QVERIFY(listed(talk));
    peer(91).sendToRoom(talk, QStringLiteral("hello new account"), QStringLiteral("n-1"));
    const QList<QVariant> received =
        waitForGroupMessage(messages, QStringLiteral("hello new account"));
    QVERIFY(!received.isEmpty());
    QVERIFY(received.at(1).toString().startsWith(talk + QStringLiteral("/1pq91/") + other));
    QVERIFY(!peer(91).occupants(talk).contains(QStringLiteral("1pq25")));

    // Another account straight away, without a sign-out: the rooms go too.
    QVERIFY(signInSession(m_server, QStringLiteral("25"), kPassword));
    QVERIFY(!listed(talk));
    QVERIFY(seesOccupant(91, talk, other, false));
}

void TestTalkRoom::soundStaysOffWhenSwitchedOff()
{
    // Group messages arrived above; none started a sound.
    QVERIFY(!RoomInvitation::getInstance()->sound().enabled());
    QCOMPARE(RoomInvitation::getInstance()->sound().timesStarted(), 0);
}

// A message is "sent" when the room reflects it. A room that forgot us (a
// cluster node went) refuses the next one: the room is joined anew and the
// message goes once more, reaching the members once.
void TestTalkRoom::aMessageIsSentOnceTheRoomReflectsIt()
{
    const QString talk = room(QStringLiteral("8110"));
    const QString own = QStringLiteral("1pq25");
    QVERIFY(peer(91).joinRoom(talk, QStringLiteral("1pq91")));
    QVERIFY(openForOthers(91, talk));
    QVERIFY(m_rooms->_bAddGroudRoom(talk, QStringLiteral("x")));
    QVERIFY(seesOccupant(91, talk, own, true));
    QueuedSignalSpy sent(m_rooms, &TalkRoomIntface::sigGroupMessageSent);
    QueuedSignalSpy failed(m_rooms, &TalkRoomIntface::sigGroupMessageFailed);
    m_rooms->sendGroudRoomMsg(0, QStringLiteral("before"), talk, QStringLiteral("王五"),
                              QStringLiteral("谈"), QStringLiteral("s-1"));
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 10000);
    QCOMPARE(sent.first().first().toString(), QStringLiteral("s-1"));

    QVERIFY(m_server.forgetOccupant(talk, ownFull()));
    peer(91).clearMessages();
    m_rooms->sendGroudRoomMsg(0, QStringLiteral("after the loss"), talk, QStringLiteral("王五"),
                              QStringLiteral("谈"), QStringLiteral("s-2"));
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 2, 15000);
    QCOMPARE(sent.last().first().toString(), QStringLiteral("s-2"));
    QVERIFY(failed.isEmpty());
    QVERIFY(listed(talk));
    QVERIFY(seesOccupant(91, talk, own, true));
    int copies = 0;
    for (const XmppPeer::Received &m : peer(91).messages())
        copies += m.body.contains(QStringLiteral("after the loss"));
    QCOMPARE(copies, 1);
}

void TestTalkRoom::refusedMessagesFailInWords_data()
{
    QTest::addColumn<QString>("roomName");
    QTest::addColumn<QString>("lua");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("stays");
    // Forgotten, and no longer let in: joining anew fails, and so does the message.
    QTest::newRow("forgotten and out of the group")
        << "8111"
        << "local o = room:get_occupant_by_real_jid(own); o.role = nil; room:save_occupant(o); "
           "room:set_members_only(true)"
        << "room:left" << false;
    // Still inside but without voice: no joining anew, the room's reason.
    QTest::newRow("no voice")
        << "8112"
        << "room:set_moderated(true); room:set_role(true, room.jid .. \"/1pq25\", \"visitor\")"
        << "room:forbidden" << true;
}

void TestTalkRoom::refusedMessagesFailInWords()
{
    QFETCH(QString, roomName);
    QFETCH(QString, lua);
    QFETCH(QString, reason);
    QFETCH(bool, stays);
    const QString talk = room(roomName);
    const QString own = QStringLiteral("1pq25");
    QVERIFY(peer(91).joinRoom(talk, QStringLiteral("1pq91")));
    QVERIFY(openForOthers(91, talk));
    QVERIFY(m_rooms->_bAddGroudRoom(talk, QStringLiteral("x")));
    QVERIFY(seesOccupant(91, talk, own, true));
    const QString prepared = m_server.runLua(
        QStringLiteral("local room = prosody.hosts[\"%1\"].modules.muc.get_room_from_jid(\"%2\"); "
                       "local own = \"%3\"; %4; return \"done\"")
            .arg(m_server.conferenceDomain(), talk, ownFull(), lua));
    QCOMPARE(prepared, QStringLiteral("done"));

    QueuedSignalSpy sent(m_rooms, &TalkRoomIntface::sigGroupMessageSent);
    QueuedSignalSpy failed(m_rooms, &TalkRoomIntface::sigGroupMessageFailed);
    m_rooms->sendGroudRoomMsg(0, QStringLiteral("refused"), talk, QStringLiteral("王五"),
                              QStringLiteral("谈"), QStringLiteral("r-") + roomName);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
    QCOMPARE(failed.first(), (QList<QVariant>{QStringLiteral("r-") + roomName, reason}));
    QVERIFY(sent.isEmpty());
    QCOMPARE(listed(talk), stays);
    for (const XmppPeer::Received &m : peer(91).messages())
        QVERIFY(!m.body.contains(QStringLiteral("refused")));
}

// Now and then the client asks each room whether it still counts it among
// its occupants (a ping to its own nickname): one that forgot it is joined
// anew before anything is refused.
void TestTalkRoom::aRoomThatForgotUsIsJoinedAnewWhenChecked()
{
    const QString forgetful = room(QStringLiteral("8113"));
    const QString steady = room(QStringLiteral("8114"));
    for (const QString &talk : {forgetful, steady}) {
        QVERIFY(peer(92).joinRoom(talk, QStringLiteral("1pq92")));
        QVERIFY(openForOthers(92, talk));
        QVERIFY(m_rooms->_bAddGroudRoom(talk, QStringLiteral("x")));
        QVERIFY(seesOccupant(92, talk, QStringLiteral("1pq25"), true));
    }
    QVERIFY(m_server.forgetOccupant(forgetful, ownFull()));
    QVERIFY(!m_server.isOccupant(forgetful, ownFull()));
    RoomInvitation::getInstance()->checkRooms();
    QVERIFY(SignalWait::until([&] { return m_server.isOccupant(forgetful, ownFull()); }, 10000));
    QVERIFY(m_server.isOccupant(steady, ownFull()));
    QVERIFY(listed(forgetful) && listed(steady));
}

void TestTalkRoom::memberChangesTheRoomRefusesAreReported_data()
{
    QTest::addColumn<QString>("roomName");
    QTest::addColumn<bool>("invite");
    // A member of a members-only room whose members may not invite.
    QTest::newRow("invitation") << "8115" << true;
    // A member who may not take the owner's membership away.
    QTest::newRow("removal") << "8116" << false;
}

void TestTalkRoom::memberChangesTheRoomRefusesAreReported()
{
    QFETCH(QString, roomName);
    QFETCH(bool, invite);
    const QString talk = room(roomName);
    QVERIFY(peer(92).joinRoom(talk, QStringLiteral("1pq92")));
    QVERIFY(openForOthers(92, talk));
    const QString prepared = m_server.runLua(
        QStringLiteral("local room = prosody.hosts[\"%1\"].modules.muc.get_room_from_jid(\"%2\"); "
                       "room:set_affiliation(true, \"1pq25@localhost\", \"member\"); "
                       "room:set_members_only(true); room._data.allow_member_invites = false; "
                       "return \"done\"")
            .arg(m_server.conferenceDomain(), talk));
    QCOMPARE(prepared, QStringLiteral("done"));
    QVERIFY(m_rooms->_bAddGroudRoom(talk, QStringLiteral("x")));
    QVERIFY(seesOccupant(92, talk, QStringLiteral("1pq25"), true));

    QueuedSignalSpy refused(m_rooms, &TalkRoomIntface::sigGroupMemberChangeRefused);
    const QString notice = QStringLiteral("n-") + roomName;
    if (invite)
        m_rooms->_vAddGroudUser(QStringLiteral("93,"), QStringLiteral("丁"), talk,
                                QStringLiteral("组"), QStringLiteral("王五"), notice);
    else
        m_rooms->_vDelGroudUser(QStringLiteral("92,"), QStringLiteral("乙"), talk,
                                QStringLiteral("组"), QStringLiteral("王五"), notice);
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, 10000);
    QCOMPARE(refused.first().at(0).toString(), talk);
    QCOMPARE(refused.first().at(1).toString(), notice);
    QVERIFY(QStringList({QStringLiteral("forbidden"), QStringLiteral("not-allowed")})
                .contains(refused.first().at(2).toString()));

    // What the room took comes after what was asked before it: once this
    // arrived, the notice of a refused invitation would have too.
    m_rooms->sendGroudRoomMsg(0, QStringLiteral("after the change"), talk, QStringLiteral("王五"),
                              QStringLiteral("组"), QStringLiteral("a-") + roomName);
    QVERIFY(peer(92).waitForMessage(
        [](const XmppPeer::Received &m) {
            return m.body.contains(QStringLiteral("after the change"));
        },
        10000));
    bool noticed = false;
    for (const XmppPeer::Received &m : peer(92).messages())
        noticed = noticed || m.body.contains(notice);
    QCOMPARE(noticed, !invite); // a removal's notice goes before it, as ever
    QVERIFY(!invitedTo(93, talk, 0));
}

// The room's history on joining holds only its latest messages (20 on the
// test server); what else came while the user was away comes from the
// room's archive.
void TestTalkRoom::whatTheHistoryLeavesOutComesFromTheArchive()
{
    const QString talk = room(QStringLiteral("8117"));
    QVERIFY(peer(90).makeRoom(talk, QStringLiteral("1pq90")));
    QVERIFY(m_rooms->_bAddGroudRoom(talk, QStringLiteral("x")));
    QVERIFY(seesOccupant(90, talk, QStringLiteral("1pq25"), true));
    LoginServer::getInstance()->logoutServer();
    QVERIFY(seesOccupant(90, talk, QStringLiteral("1pq25"), false));
    const qint64 away = QDateTime::currentSecsSinceEpoch();

    QStringList sent;
    for (int i = 0; i < 30; ++i) {
        const QString uuid = QStringLiteral("away-%1").arg(i);
        peer(90).sendToRoom(talk,
                            QStringLiteral("{\"type\":\"text\",\"data\":\"away %1\","
                                           "\"send_time\":\"%2\",\"uuid\":\"%3\","
                                           "\"name\":\"b\",\"groupname\":\"g\"}")
                                .arg(i)
                                .arg(away)
                                .arg(uuid),
                            uuid);
        sent << uuid;
    }
    QVERIFY(peer(90).waitForMessage(
        [&](const XmppPeer::Received &m) {
            return m.fromRoom && m.body.contains(QStringLiteral("\"away-29\""));
        },
        10000));

    QueuedSignalSpy messages(m_rooms, &TalkRoomIntface::groupMessage);
    QVERIFY(signInSession(m_server, QStringLiteral("25"), kPassword));
    QVERIFY(m_rooms->_bAddGroudRoom(talk, QStringLiteral("x"), away - 60));
    auto received = [&] {
        QSet<QString> uuids;
        for (const QList<QVariant> &args : messages)
            uuids << args.at(0).toMap().value(QStringLiteral("uuid")).toString();
        return uuids;
    };
    QVERIFY2(
        SignalWait::until(
            [&] { return received().contains(QSet<QString>(sent.begin(), sent.end())); }, 15000),
        qPrintable(QStringList(received().values()).join(' ')));
}

QTEST_MAIN(TestTalkRoom)
#include "tst_talkroom.moc"
