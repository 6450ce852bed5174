// The rules of the groups the client makes hold on every server (Prosody and
// ejabberd take different room settings): a member who did not make the
// group may invite, the invited colleague gets in, a removal takes the
// membership away for good, and a participant's removal the room refuses is
// reported as refused, not shown as done.
// ctest-also-on: ejabberd

#include "im/loginserver.h"
#include "im/messaging.h"
#include "im/talkroomintface.h"
#include "local/settingsfile.h"
#include "queuedsignalspy.h"
#include "sessionsignin.h"
#include "signalwait.h"
#include "xmpppeer.h"
#include "xmpptestserver.h"

#include <QtTest>

#include <map>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("own-Secret-5");
const QString kPeerPassword = QStringLiteral("peer-Secret-6");

} // namespace

class TestGroupRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void membersInviteAndRemovalTakesTheMembershipAway();
    void aRemovalTheRoomRefusesIsReported();

private:
    XmppPeer &peer(int id) { return *m_peers.at(id); }
    QString address(int id) const { return QStringLiteral("1pq%1@").arg(id) + m_server->domain(); }
    bool invitedTo(int peerId, const QString &roomJid, int timeoutMs = 10000)
    {
        return peer(peerId).waitForMessage(
            [&](const XmppPeer::Received &m) { return !m.fromRoom && m.from == roomJid; },
            timeoutMs);
    }

    std::unique_ptr<XmppTestServer> m_server = XmppTestServer::chosen();
    std::map<int, std::unique_ptr<XmppPeer>> m_peers;
    TalkRoomIntface *m_rooms = nullptr;
};

void TestGroupRules::initTestCase()
{
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("newmsgSound"),
                        QStringLiteral("false"));
    Messaging::connectParts();
    QVERIFY(m_server->start());
    QVERIFY(m_server->addUser(QStringLiteral("1pq25"), kPassword));
    for (int id : {90, 91, 92}) {
        const QString node = QStringLiteral("1pq%1").arg(id);
        QVERIFY(m_server->addUser(node, kPeerPassword));
        m_peers[id] =
            std::make_unique<XmppPeer>(node, kPeerPassword, m_server->port(), m_server->domain());
        QVERIFY(m_peers[id]->connectToServer());
    }
    m_rooms = TalkRoomIntface::_sgetInstance();
    QVERIFY(signInSession(*m_server, QStringLiteral("25"), kPassword));
}

void TestGroupRules::cleanupTestCase()
{
    m_peers.clear();
    LoginServer::getInstance()->endForQuit();
}

void TestGroupRules::membersInviteAndRemovalTakesTheMembershipAway()
{
    QSignalSpy created(m_rooms, &TalkRoomIntface::_sig_cteatGroudObj); // emitted on this thread
    QVERIFY(m_rooms->CreateGroupRoom(QStringLiteral("规则"), QStringLiteral("90,"),
                                     QStringLiteral("张三"), QStringLiteral("王五"),
                                     QStringLiteral("uuid-rules")));
    QCOMPARE(created.count(), 1);
    const QString talk = created.first().at(1).toString();
    QVERIFY(invitedTo(90, talk));
    QVERIFY(peer(90).joinRoom(talk, QStringLiteral("1pq90")));

    // A member who did not make the group invites a colleague, who gets in.
    peer(90).clearMessages();
    peer(90).inviteToRoom(talk, address(91));
    QVERIFY(invitedTo(91, talk));
    QVERIFY(peer(91).joinRoom(talk, QStringLiteral("1pq91")));
    for (const XmppPeer::Received &m : peer(90).messages())
        QVERIFY2(m.type != QLatin1String("error"), qPrintable(m.body));

    // Removed: out of the room, and kept out.
    QueuedSignalSpy refused(m_rooms, &TalkRoomIntface::sigGroupMemberChangeRefused);
    m_rooms->_vDelGroudUser(QStringLiteral("91,"), QStringLiteral("李四"), talk,
                            QStringLiteral("规则"), QStringLiteral("王五"),
                            QStringLiteral("uuid-out"));
    QVERIFY(peer(91).waitForKick(talk));
    QVERIFY(!peer(91).joinRoom(talk, QStringLiteral("1pq91")));
    QVERIFY(refused.isEmpty());
}

void TestGroupRules::aRemovalTheRoomRefusesIsReported()
{
    // A group a colleague made, which the client joined as a participant.
    const QString talk = QStringLiteral("8201@") + m_server->conferenceDomain();
    QVERIFY(peer(92).makeRoom(talk, QStringLiteral("1pq92")));
    peer(92).sendToRoom(talk, QStringLiteral("open"));
    QVERIFY(peer(92).waitForBody(QStringLiteral("open"), 5000));
    QVERIFY(m_rooms->_bAddGroudRoom(talk, QStringLiteral("x")));
    QVERIFY(SignalWait::until(
        [&] { return peer(92).occupants(talk).contains(QStringLiteral("1pq25")); }, 10000));

    QueuedSignalSpy refused(m_rooms, &TalkRoomIntface::sigGroupMemberChangeRefused);
    m_rooms->_vDelGroudUser(QStringLiteral("92,"), QStringLiteral("乙"), talk, QStringLiteral("组"),
                            QStringLiteral("王五"), QStringLiteral("n-out"));
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, 10000);
    QCOMPARE(refused.first().at(0).toString(), talk);
    QCOMPARE(refused.first().at(1).toString(), QStringLiteral("n-out"));
    QVERIFY(QStringList({QStringLiteral("forbidden"), QStringLiteral("not-allowed")})
                .contains(refused.first().at(2).toString()));
    QVERIFY(!peer(92).wasKickedFrom(talk));
}

QTEST_MAIN(TestGroupRules)
#include "tst_grouprules.moc"
