// Reconnection soak: the messaging server is stopped and started 20 times
// while the client (the product's session, chat and rooms) and a colleague
// exchange messages both ways and in a group. Nothing is lost or duplicated
// (a message sent while the colleague is away reaches him when he is back),
// the client joins its room again each time, and its memory and thread count
// do not grow with the reconnections. Prints its figures.

#include "im/loginserver.h"
#include "im/messaging.h"
#include "im/roominvitation.h"
#include "im/singlechat.h"
#include "im/talkroomintface.h"
#include "prosodyserver.h"
#include "signalwait.h"
#include "xmpppeer.h"

#include "queuedsignalspy.h"
#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>

#include <malloc.h>

namespace {

const QString kPassword = QStringLiteral("soak-Secret-1207");
const QString kPeerPassword = QStringLiteral("soak-Peer-8870");
const QString kConnected = QStringLiteral("即时通讯服务连接成功");
constexpr int kRounds = 20;

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Bytes in use on the heap, whatever the allocator keeps for later.
qint64 heapKiB()
{
    return qint64(mallinfo2().uordblks / 1024);
}

int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

// Recorded emissions whose message (a one-to-one or a room's) contains `text`.
int countContaining(const QSignalSpy &spy, const QString &text)
{
    return int(std::count_if(spy.begin(), spy.end(), [&](const QList<QVariant> &args) {
        const QVariant &message = args.at(0);
        const QString said = message.userType() == qMetaTypeId<ReceivedMessage>()
                                 ? message.value<ReceivedMessage>().text
                                 : message.toMap().value(QStringLiteral("text")).toString();
        return said.contains(text);
    }));
}

} // namespace

class TestReconnectSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void twentyServerRestarts();

private:
    ProsodyServer m_server;
    LoginServer *m_login = nullptr;
};

void TestReconnectSoak::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_server.addUser(QStringLiteral("1pq90"), kPassword));
    QVERIFY(m_server.addUser(QStringLiteral("1pq91"), kPeerPassword));
    Messaging::connectParts();
    m_login = LoginServer::getInstance();
    TalkRoomIntface::_sgetInstance();
}

void TestReconnectSoak::cleanupTestCase()
{
    m_login->endForQuit(); // the workers log their last lines before the test's logger goes
}

void TestReconnectSoak::twentyServerRestarts()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    QueuedSignalSpy chats(SingleChat::getInstance(), &SingleChat::singleMessage);
    QueuedSignalSpy groupMessages(RoomInvitation::getInstance(), &RoomInvitation::groupMessage);
    QueuedSignalSpy created(RoomInvitation::getInstance(), &RoomInvitation::groupCreated);
    m_login->loginSeverfunction(QStringLiteral("90"), kPassword, m_server.domain(),
                                QStringLiteral("127.0.0.1"), QString::number(m_server.port()),
                                QStringLiteral("1"));
    QVERIFY(!SignalWait::firstMatch(reasons, [](const QList<QVariant> &a) {
                 return a.at(0) == kConnected;
             }).isEmpty());
    const QString ownJid = QString::fromStdString(m_login->getJid().bare());
    const QString peerJid = QStringLiteral("1pq91@localhost");

    // A group of the two, made by the client.
    TalkRoomIntface::_sgetInstance()->CreateGroupRoom(QStringLiteral("soak"), QStringLiteral("91,"),
                                                      QStringLiteral("B"), QStringLiteral("A"),
                                                      QStringLiteral("soak-made"));
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 10000);
    const QString roomJid = created.at(0).at(1).toString();
    {
        XmppPeer peer(QStringLiteral("1pq91"), kPeerPassword, m_server.port());
        QVERIFY(peer.connectToServer());
        // The colleague joins once invited, as a member does: before the
        // client's own entry reached the server, his would make the room.
        QVERIFY(peer.waitForMessage(
            [&](const XmppPeer::Received &m) { return m.from.startsWith(roomJid); }, 15000));
        QVERIFY(SignalWait::until(
            [&] { return peer.joinRoom(roomJid, QStringLiteral("1pq91"), 2000); }, 15000));
        peer.disconnectFromServer();
    }

    QList<qint64> backAfterMs;
    qint64 rssAfterThird = 0;
    qint64 heapAfterThird = 0;
    int threadsAfterThird = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const QString tag = QStringLiteral("r%1-").arg(round);
        m_server.stop();
        QVERIFY(m_server.restart());
        QElapsedTimer clock;
        clock.start();
        reasons.clear();
        QVERIFY2(
            !SignalWait::firstMatch(
                 reasons, [](const QList<QVariant> &a) { return a.at(0) == kConnected; }, 40000)
                 .isEmpty(),
            qPrintable(tag + QStringLiteral("the client did not come back")));
        backAfterMs << clock.elapsed();

        // The colleague is still away: this one waits for him on the server.
        SingleChat::getInstance()->sendMsg(0, tag + QStringLiteral("while-away"), peerJid,
                                           tag + QStringLiteral("u1"), false, QStringLiteral("A"));
        QTest::qWait(300);

        XmppPeer peer(QStringLiteral("1pq91"), kPeerPassword, m_server.port());
        QVERIFY(peer.connectToServer());
        QVERIFY2(peer.waitForMessage(
                     [&](const XmppPeer::Received &m) {
                         return m.body.contains(tag + QStringLiteral("while-away"));
                     },
                     10000),
                 qPrintable(tag + QStringLiteral("the message sent while away was lost")));
        QVERIFY(peer.joinRoom(roomJid, QStringLiteral("1pq91")));

        // Both ways, one to one.
        SingleChat::getInstance()->sendMsg(0, tag + QStringLiteral("a-to-b"), peerJid,
                                           tag + QStringLiteral("u2"), false, QStringLiteral("A"));
        peer.sendChat(ownJid, tag + QStringLiteral("b-to-a"));
        QVERIFY(peer.waitForMessage(
            [&](const XmppPeer::Received &m) {
                return m.body.contains(tag + QStringLiteral("a-to-b"));
            },
            10000));
        QVERIFY(SignalWait::until(
            [&] { return countContaining(chats, tag + QStringLiteral("b-to-a")) > 0; }, 10000));

        // Both ways in the group: the client is in its room again.
        TalkRoomIntface::_sgetInstance()->sendGroudRoomMsg(
            0, tag + QStringLiteral("group-a"), roomJid, QStringLiteral("A"),
            QStringLiteral("soak"), tag + QStringLiteral("u3"));
        QVERIFY2(peer.waitForMessage(
                     [&](const XmppPeer::Received &m) {
                         return m.fromRoom && !m.delayed &&
                                m.body.contains(tag + QStringLiteral("group-a"));
                     },
                     10000),
                 qPrintable(tag + QStringLiteral("the client's group message was lost")));
        peer.sendToRoom(roomJid, tag + QStringLiteral("group-b"));
        QVERIFY2(
            SignalWait::until(
                [&] { return countContaining(groupMessages, tag + QStringLiteral("group-b")) > 0; },
                10000),
            qPrintable(tag + QStringLiteral("the colleague's group message was lost")));
        QTest::qWait(300); // a duplicate would have come by now

        // Each exactly once.
        int seen = 0;
        for (const XmppPeer::Received &m : peer.messages()) {
            if (m.body.contains(tag + QStringLiteral("while-away")) ||
                m.body.contains(tag + QStringLiteral("a-to-b")) ||
                (m.fromRoom && !m.delayed && m.body.contains(tag + QStringLiteral("group-a"))))
                ++seen;
        }
        QCOMPARE(seen, 3);
        QCOMPARE(countContaining(chats, tag + QStringLiteral("b-to-a")), 1);
        QCOMPARE(countContaining(groupMessages, tag + QStringLiteral("group-b")), 1);
        peer.disconnectFromServer();

        if (round == 3) {
            rssAfterThird = residentKiB();
            heapAfterThird = heapKiB();
            threadsAfterThird = threadCount();
        }
    }
    const qint64 rssAfterLast = residentKiB();
    const qint64 heapAfterLast = heapKiB();
    const int threadsAfterLast = threadCount();
    std::sort(backAfterMs.begin(), backAfterMs.end());
    qInfo().noquote() << QStringLiteral(
                             "soak: %1 server restarts; client back after the server in %2 ms "
                             "(median), %3 ms (longest); resident memory %4 KiB after round 3, "
                             "%5 KiB after round %1 (%6 KiB more); heap in use %9 KiB more; "
                             "threads %7 after round 3, %8 after round %1 (machine shared with "
                             "other builds)")
                             .arg(kRounds)
                             .arg(backAfterMs.at(backAfterMs.size() / 2))
                             .arg(backAfterMs.last())
                             .arg(rssAfterThird)
                             .arg(rssAfterLast)
                             .arg(rssAfterLast - rssAfterThird)
                             .arg(threadsAfterThird)
                             .arg(threadsAfterLast)
                             .arg(heapAfterLast - heapAfterThird);
    QCOMPARE(threadsAfterLast, threadsAfterThird);
    // Seventeen reconnections may not cost more than a few pages each.
    QVERIFY2(heapAfterLast - heapAfterThird < 4096, "memory grows with the reconnections");
}

QTEST_MAIN(TestReconnectSoak)
#include "tst_reconnectsoak.moc"
