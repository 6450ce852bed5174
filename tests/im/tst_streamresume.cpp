// Nothing sent either way is lost when the connection breaks or goes silent:
// the session resumes on the same client (stream management) against a real
// server, through a relay of the test's own that silences a connection, drops
// everything for a while or cuts it in the middle of bursts; and when a
// restarted server no longer knows the session, what it never acknowledged is
// handed back to be sent on a new one. Every message ends acknowledged or
// handed back, never both, and everything acknowledged reached the other
// party.
// ctest-labels: threaded
// ctest-also-on: ejabberd
// ctest-timeout: 600

#include "im/loginserver.h"
#include "im/messaging.h"
#include "im/singlechat.h"
#include "local/receivedmessage.h"
#include "local/settingsfile.h"
#include "queuedsignalspy.h"
#include "signalwait.h"
#include "tcprelay.h"
#include "xmpppeer.h"
#include "xmpptestserver.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("own-Secret-7");
const QString kPeerPassword = QStringLiteral("peer-Secret-8");
const QString kConnected = QStringLiteral("即时通讯服务连接成功");
constexpr int kAckLimitMs = 1500;

QString bodyOf(const QString &text, const QString &uuid)
{
    return QStringLiteral(
               "{\"type\":\"text\",\"data\":\"%1\",\"send_time\":\"2026-12-14 10:00:00\","
               "\"name\":\"peer\",\"uuid\":\"%2\"}")
        .arg(text, uuid);
}

QSet<QString> setOf(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}

QStringList uuidsIn(const QList<QList<QVariant>> &emitted)
{
    QStringList uuids;
    for (const QList<QVariant> &args : emitted)
        uuids += args.at(0).toStringList();
    return uuids;
}

} // namespace

class TestStreamResume : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void silentConnectionIsResumed();
    void networkSilenceLosesNothing_data();
    void networkSilenceLosesNothing();
    void cutInTheMiddleOfBurstsLosesNothing();
    void forgottenSessionHandsTheUnacknowledgedBack();

private:
    // Sends `count` messages to the peer; their uuids, in order.
    QStringList sendToPeer(const QString &prefix, int count);
    void sendFromPeer(const QString &prefix, int count);
    // The uuids the peer received from the client, once each.
    QStringList uuidsAtPeer() const;
    // How often the client received each of the peer's uuids.
    QMap<QString, int> receivedByClient() const;
    bool receivedOnceEach() const;
    // Waits until every one of `sent` is acknowledged, sending again what is
    // handed back (as the scene does); false, with what it saw, on time-out.
    bool allAcknowledged(const QStringList &sent, int timeoutMs);

    std::unique_ptr<XmppTestServer> m_server = XmppTestServer::chosen();
    std::unique_ptr<XmppPeer> m_peer;
    std::unique_ptr<TcpRelay> m_relay;
    std::unique_ptr<QueuedSignalSpy> m_acknowledged;
    std::unique_ptr<QueuedSignalSpy> m_notSent;
    std::unique_ptr<QueuedSignalSpy> m_received;
    std::unique_ptr<QueuedSignalSpy> m_reasons;
};

void TestStreamResume::initTestCase()
{
    Messaging::connectParts();
    LoginServer::setAckLimitForTests(kAckLimitMs);
    // Live messages only: each sign-in here would fetch the earlier tests' again.
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("archiveDays"), QStringLiteral("0"));
    QVERIFY(m_server->start());
    QVERIFY(m_server->addUser(QStringLiteral("1pq25"), kPassword));
    QVERIFY(m_server->addUser(QStringLiteral("1pq90"), kPeerPassword));
    m_peer = std::make_unique<XmppPeer>(QStringLiteral("1pq90"), kPeerPassword, m_server->port());
    QVERIFY(m_peer->connectToServer());
}

void TestStreamResume::init()
{
    LoginServer *login = LoginServer::getInstance();
    m_acknowledged =
        std::make_unique<QueuedSignalSpy>(login, &LoginServer::sigMessagesAcknowledged);
    m_notSent = std::make_unique<QueuedSignalSpy>(login, &LoginServer::sigMessagesNotSent);
    m_reasons = std::make_unique<QueuedSignalSpy>(login, &LoginServer::sigGetConReason);
    m_received =
        std::make_unique<QueuedSignalSpy>(SingleChat::getInstance(), &SingleChat::singleMessage);
    m_relay = std::make_unique<TcpRelay>(m_server->port());
    QVERIFY(m_relay->start());
    login->loginSeverfunction(QStringLiteral("25"), kPassword, m_server->domain(),
                              QStringLiteral("127.0.0.1"), QString::number(m_relay->port()),
                              QStringLiteral("1"));
    QVERIFY(SignalWait::until(
        [&] { return !m_reasons->isEmpty() && m_reasons->last().at(0) == kConnected; }, 15000));
    m_peer->clearMessages();
}

void TestStreamResume::cleanup()
{
    LoginServer::getInstance()->logoutServer();
    QVERIFY(LoginServer::getInstance()->receiveWorker().waitForEnd(10000));
    m_relay.reset();
}

void TestStreamResume::cleanupTestCase()
{
    m_peer.reset();
    LoginServer::getInstance()->endForQuit();
}

QStringList TestStreamResume::sendToPeer(const QString &prefix, int count)
{
    QStringList uuids;
    for (int i = 0; i < count; ++i) {
        const QString uuid = QStringLiteral("%1-%2").arg(prefix).arg(i);
        SingleChat::getInstance()->sendMsg(0, QStringLiteral("to peer %1").arg(uuid),
                                           m_peer->bareJid(), uuid, false, QStringLiteral("me"));
        uuids << uuid;
    }
    return uuids;
}

void TestStreamResume::sendFromPeer(const QString &prefix, int count)
{
    const QString own = QString::fromStdString(LoginServer::getInstance()->getJid().bare());
    for (int i = 0; i < count; ++i) {
        const QString uuid = QStringLiteral("%1-%2").arg(prefix).arg(i);
        m_peer->sendChat(own, bodyOf(QStringLiteral("from peer"), uuid));
    }
}

QStringList TestStreamResume::uuidsAtPeer() const
{
    static const QRegularExpression uuid(QStringLiteral("\"uuid\":\"([^\"]+)\""));
    QStringList uuids;
    for (const XmppPeer::Received &message : m_peer->messages()) {
        const QRegularExpressionMatch match = uuid.match(message.body);
        if (match.hasMatch() && !uuids.contains(match.captured(1)))
            uuids << match.captured(1);
    }
    return uuids;
}

QMap<QString, int> TestStreamResume::receivedByClient() const
{
    QMap<QString, int> counts;
    for (const QList<QVariant> &args : *m_received)
        ++counts[args.at(0).value<ReceivedMessage>().uuid];
    return counts;
}

bool TestStreamResume::receivedOnceEach() const
{
    const QMap<QString, int> received = receivedByClient();
    for (auto it = received.begin(); it != received.end(); ++it) {
        if (it.value() != 1) {
            qWarning() << it.key() << "received" << it.value() << "times";
            return false;
        }
    }
    return true;
}

bool TestStreamResume::allAcknowledged(const QStringList &sent, int timeoutMs)
{
    QStringList resent;
    const auto settled = [&] {
        const QStringList handedBack = uuidsIn(*m_notSent);
        if (handedBack.size() > resent.size() && LoginServer::getInstance()->isRunning()) {
            for (const QString &uuid : handedBack.mid(resent.size()))
                SingleChat::getInstance()->sendMsg(0, QStringLiteral("again %1").arg(uuid),
                                                   m_peer->bareJid(), uuid, false,
                                                   QStringLiteral("me"));
            resent = handedBack;
        }
        return setOf(sent) == setOf(uuidsIn(*m_acknowledged));
    };
    if (SignalWait::until(settled, timeoutMs))
        return true;
    qWarning() << uuidsIn(*m_acknowledged).size() << "acknowledged," << uuidsIn(*m_notSent).size()
               << "handed back of" << sent.size();
    return false;
}

void TestStreamResume::silentConnectionIsResumed()
{
    gloox::Client *client = LoginServer::getInstance()->getPLoginClient();
    QElapsedTimer clock;
    clock.start();
    m_relay->silenceOpen();
    const QStringList sent = sendToPeer(QStringLiteral("quiet"), 5);
    sendFromPeer(QStringLiteral("meanwhile"), 20);

    // Noticed once the server owes its acknowledgement too long, then resumed:
    // the five reach the server and the peer, the twenty reach the client.
    QVERIFY2(SignalWait::until([&] { return uuidsIn(*m_acknowledged) == sent; }, 20000),
             qPrintable(uuidsIn(*m_acknowledged).join(' ')));
    QVERIFY2(clock.elapsed() < kAckLimitMs + 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(SignalWait::until([&] { return uuidsAtPeer().size() == sent.size(); }, 10000));
    QCOMPARE(uuidsAtPeer(), sent);
    QVERIFY(SignalWait::until([&] { return receivedByClient().size() == 20; }, 10000));
    QVERIFY(receivedOnceEach());
    QVERIFY(m_notSent->isEmpty());
    // The same session, on the same client.
    QCOMPARE(LoginServer::getInstance()->getPLoginClient(), client);
    QVERIFY(m_relay->acceptedConnections() >= 2);
}

void TestStreamResume::networkSilenceLosesNothing_data()
{
    QTest::addColumn<int>("seconds");
    QTest::newRow("15 s") << 15;
    // The same paths as the 15 s one, a minute longer: the sanitizer builds,
    // slower already, leave it to the plain run.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    QTest::newRow("60 s") << 60;
#endif
}

void TestStreamResume::networkSilenceLosesNothing()
{
    QFETCH(int, seconds);
    // Nothing passes either way, new connections included, as on a network
    // that loses every packet; both sides go on writing meanwhile.
    m_relay->setDropping(true);
    const QStringList sent = sendToPeer(QStringLiteral("silence"), 5);
    sendFromPeer(QStringLiteral("while-silent"), 20);
    QTest::qWait(seconds * 1000);
    m_relay->setDropping(false);

    // Each message ends acknowledged or handed back (and is sent again, as
    // the scene does), and arrives once.
    QVERIFY(allAcknowledged(sent, 60000));
    QVERIFY(SignalWait::until([&] { return uuidsAtPeer().size() == sent.size(); }, 10000));
    QCOMPARE(setOf(uuidsAtPeer()), setOf(sent));
    QVERIFY(SignalWait::until([&] { return receivedByClient().size() == 20; }, 20000));
    QVERIFY(receivedOnceEach());
}

void TestStreamResume::cutInTheMiddleOfBurstsLosesNothing()
{
    QStringList sent = sendToPeer(QStringLiteral("before"), 100);
    sendFromPeer(QStringLiteral("in"), 100);
    m_relay->cutAll();
    sent += sendToPeer(QStringLiteral("after"), 100);
    sendFromPeer(QStringLiteral("on"), 100);

    // Each message ends acknowledged or handed back, and what is handed back
    // goes again on the next connection, as the scene sends it.
    QVERIFY(allAcknowledged(sent, 30000));
    QVERIFY(SignalWait::until([&] { return uuidsAtPeer().size() == sent.size(); }, 10000));
    QCOMPARE(setOf(uuidsAtPeer()), setOf(sent));
    QVERIFY(SignalWait::until([&] { return receivedByClient().size() == 200; }, 10000));
}

void TestStreamResume::forgottenSessionHandsTheUnacknowledgedBack()
{
    gloox::Client *client = LoginServer::getInstance()->getPLoginClient();
    const QStringList early = sendToPeer(QStringLiteral("early"), 2);
    QVERIFY(SignalWait::until([&] { return uuidsIn(*m_acknowledged) == early; }, 10000));
    m_relay->silenceOpen();
    const QStringList unheard = sendToPeer(QStringLiteral("unheard"), 3);
    m_server->stop();
    QVERIFY(m_server->restart());
    m_peer = std::make_unique<XmppPeer>(QStringLiteral("1pq90"), kPeerPassword, m_server->port());
    QVERIFY(m_peer->connectToServer());

    // The restarted server refuses the resumption: a new session takes over,
    // and the three it never acknowledged are handed back, once.
    m_reasons->clear();
    QVERIFY(SignalWait::until([&] { return uuidsIn(*m_notSent) == unheard; }, 20000));
    QVERIFY(SignalWait::until(
        [&] { return !m_reasons->isEmpty() && m_reasons->last().at(0) == kConnected; }, 15000));
    QVERIFY(LoginServer::getInstance()->getPLoginClient() != client);
    QCOMPARE(uuidsIn(*m_acknowledged), early);
    // The new session carries messages as the old one did.
    const QStringList later = sendToPeer(QStringLiteral("later"), 2);
    QVERIFY(SignalWait::until([&] { return uuidsIn(*m_acknowledged) == early + later; }, 10000));
    QVERIFY(SignalWait::until([&] { return uuidsAtPeer() == later; }, 10000));
    QCOMPARE(uuidsIn(*m_notSent), unheard);
}

QTEST_MAIN(TestStreamResume)
#include "tst_streamresume.moc"
