// A node of a two-node ejabberd cluster dies (killed, as a machine that goes
// down): the client that was on it is back on the other within 5 s through
// its list of servers, and group messages reach every member of a room that
// lived on the dead node, whether the client was on that node or on the
// living one (whose room restarts without its occupants and refuses the
// client's next message until it joins anew). A fresh cluster for each case.
// ctest-labels: ejabberd;nosan

#include "ejabberdserver.h"
#include "im/loginserver.h"
#include "im/messaging.h"
#include "im/talkroomintface.h"
#include "local/settingsfile.h"
#include "queuedsignalspy.h"
#include "signalwait.h"
#include "xmpppeer.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("own-Secret-3");
const QString kPeerPassword = QStringLiteral("peer-Secret-4");
const QString kConnected = QStringLiteral("即时通讯服务连接成功");
const QString kOwnNick = QStringLiteral("1pq25");

} // namespace

class TestEjabberdCluster : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void aNodeDies_data();
    void aNodeDies();

private:
    // Signs the client in on `node`, with the other node next in its list.
    bool signInOn(const EjabberdServer &node, const EjabberdServer &other);
    // A peer on `node` inside `room`, made there by `make`.
    std::unique_ptr<XmppPeer> memberOn(const EjabberdServer &node, const QString &name,
                                       const QString &room, bool make);
    // The client sends `text`; true once the room reflected it and every peer got it once.
    bool reachesEveryone(const QString &room, const QString &text,
                         const std::vector<XmppPeer *> &members);
    QString room(const QString &name) const
    {
        return name + QLatin1Char('@') + m_first->conferenceDomain();
    }

    std::unique_ptr<Epmd> m_epmd;
    std::unique_ptr<EjabberdServer> m_first;
    std::unique_ptr<EjabberdServer> m_second;
    TalkRoomIntface *m_rooms = nullptr;
};

void TestEjabberdCluster::initTestCase()
{
    if (!EjabberdServer::isInstalled())
        QSKIP("ejabberd is not installed");
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("newmsgSound"),
                        QStringLiteral("false"));
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("archiveDays"), QStringLiteral("0"));
    Messaging::connectParts();
    m_rooms = TalkRoomIntface::_sgetInstance();
}

void TestEjabberdCluster::init()
{
    const QString cookie = QStringLiteral("kivtest%1").arg(QCoreApplication::applicationPid());
    m_epmd = std::make_unique<Epmd>();
    QVERIFY(m_epmd->start());
    m_first = std::make_unique<EjabberdServer>();
    m_first->setClusterNode(QStringLiteral("kivA"), cookie, m_epmd->port());
    QVERIFY(m_first->start());
    m_second = std::make_unique<EjabberdServer>();
    m_second->setClusterNode(QStringLiteral("kivB"), cookie, m_epmd->port(),
                             QStringLiteral("kivA"));
    QVERIFY(m_second->start());
    // Accounts are the cluster's: registered on one node, known on both.
    QVERIFY(m_first->addUser(kOwnNick, kPassword));
    for (const QString &node : {QStringLiteral("1pq90"), QStringLiteral("1pq91")})
        QVERIFY(m_second->addUser(node, kPeerPassword));
}

void TestEjabberdCluster::cleanup()
{
    LoginServer::getInstance()->logoutServer();
    QVERIFY(LoginServer::getInstance()->receiveWorker().waitForEnd(10000));
    m_second.reset();
    m_first.reset();
    m_epmd.reset();
}

void TestEjabberdCluster::cleanupTestCase()
{
    LoginServer::getInstance()->endForQuit();
}

bool TestEjabberdCluster::signInOn(const EjabberdServer &node, const EjabberdServer &other)
{
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("servers"),
                        QStringLiteral("127.0.0.1:%1").arg(other.port()));
    QueuedSignalSpy reasons(LoginServer::getInstance(), &LoginServer::sigGetConReason);
    LoginServer::getInstance()->loginSeverfunction(
        QStringLiteral("25"), kPassword, node.domain(), QStringLiteral("127.0.0.1"),
        QString::number(node.port()), QStringLiteral("1"));
    return SignalWait::until(
        [&] { return !reasons.isEmpty() && reasons.last().at(0) == kConnected; }, 15000);
}

std::unique_ptr<XmppPeer> TestEjabberdCluster::memberOn(const EjabberdServer &node,
                                                        const QString &name, const QString &room,
                                                        bool make)
{
    auto peer = std::make_unique<XmppPeer>(name, kPeerPassword, node.port(), node.domain());
    if (!peer->connectToServer())
        return nullptr;
    if (!(make ? peer->makeRoom(room, name) : peer->joinRoom(room, name)))
        return nullptr;
    return peer;
}

bool TestEjabberdCluster::reachesEveryone(const QString &room, const QString &text,
                                          const std::vector<XmppPeer *> &members)
{
    QueuedSignalSpy sent(m_rooms, &TalkRoomIntface::sigGroupMessageSent);
    QueuedSignalSpy failed(m_rooms, &TalkRoomIntface::sigGroupMessageFailed);
    const QString uuid = QStringLiteral("uuid-") + text;
    m_rooms->sendGroudRoomMsg(0, text, room, QStringLiteral("王五"), QStringLiteral("谈"), uuid);
    if (!SignalWait::until([&] { return !sent.isEmpty() || !failed.isEmpty(); }, 20000) ||
        !failed.isEmpty()) {
        qWarning() << text << "was not sent:" << (failed.isEmpty() ? QVariant() : failed.first());
        return false;
    }
    for (XmppPeer *member : members) {
        if (!member->waitForMessage(
                [&](const XmppPeer::Received &m) { return m.fromRoom && m.body.contains(text); },
                10000)) {
            qWarning() << member->bareJid() << "never got" << text;
            return false;
        }
        int copies = 0;
        for (const XmppPeer::Received &m : member->messages())
            copies += m.fromRoom && m.body.contains(text);
        if (copies != 1) {
            qWarning() << member->bareJid() << "got" << text << copies << "times";
            return false;
        }
    }
    return true;
}

void TestEjabberdCluster::aNodeDies_data()
{
    QTest::addColumn<bool>("clientOnTheDeadNode");
    // Back on the other node within 5 s, in the room again as after every new session.
    QTest::newRow("client on the node that dies") << true;
    // Its connection untouched, nothing tells it the room's process went with
    // the other node: its next message is refused, and it joins anew.
    QTest::newRow("client on the node that lives") << false;
}

void TestEjabberdCluster::aNodeDies()
{
    QFETCH(bool, clientOnTheDeadNode);
    const QString talk = room(QStringLiteral("9001"));
    std::unique_ptr<XmppPeer> maker = memberOn(*m_first, QStringLiteral("1pq90"), talk, true);
    QVERIFY(maker);
    std::unique_ptr<XmppPeer> member = memberOn(*m_second, QStringLiteral("1pq91"), talk, false);
    QVERIFY(member);
    QVERIFY(clientOnTheDeadNode ? signInOn(*m_first, *m_second) : signInOn(*m_second, *m_first));
    QVERIFY(m_rooms->_bAddGroudRoom(talk, QStringLiteral("x")));
    QVERIFY(SignalWait::until([&] { return member->occupants(talk).contains(kOwnNick); }, 10000));
    QVERIFY(reachesEveryone(talk, QStringLiteral("before"), {maker.get(), member.get()}));

    QueuedSignalSpy reasons(LoginServer::getInstance(), &LoginServer::sigGetConReason);
    QElapsedTimer clock;
    clock.start();
    m_first->crash();
    if (clientOnTheDeadNode) {
        QVERIFY(SignalWait::until(
            [&] { return !reasons.isEmpty() && reasons.last().at(0) == kConnected; }, 15000));
        qInfo("back on the other node %lld ms after the first died", qint64(clock.elapsed()));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    // The room lived on the dead node: the other starts it again, empty, and
    // its members come back.
    maker = memberOn(*m_second, QStringLiteral("1pq90"), talk, false);
    QVERIFY(maker);
    QVERIFY(member->joinRoom(talk, QStringLiteral("1pq91")));
    member->clearMessages();
    QVERIFY(reachesEveryone(talk, QStringLiteral("after"), {maker.get(), member.get()}));
    if (!clientOnTheDeadNode)
        QVERIFY(reasons.isEmpty()); // the same session throughout
}

QTEST_MAIN(TestEjabberdCluster)
#include "tst_ejabberdcluster.moc"
