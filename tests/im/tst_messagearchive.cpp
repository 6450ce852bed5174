// The server's archive against a real Prosody: what came while the user was
// signed out, and what he sent from another computer, reaches the chat at
// the next sign-in, each in its direction; the next sign-in fetches only what
// is new; a computer set to fetch no days asks for nothing (and a sign-out
// tells the server what arrived, so nothing comes twice); a result nobody
// asked for is dropped; a room's invitation only the archive kept is taken.
// ctest-labels: threaded

#include "im/loginserver.h"
#include "im/messaging.h"
#include "im/roominvitation.h"
#include "im/singlechat.h"
#include "local/receivedmessage.h"
#include "local/settingsfile.h"
#include "prosodyserver.h"
#include "queuedsignalspy.h"
#include "sessionsignin.h"
#include "signalwait.h"
#include "tcprelay.h"
#include "xmpppeer.h"

#include <QtTest>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("own-Secret-3");
const QString kPeerPassword = QStringLiteral("peer-Secret-4");

QString bodyWith(const QString &uuid)
{
    return QStringLiteral("{\"type\":\"text\",\"data\":\"kept\",\"send_time\":\"1700000000\","
                          "\"name\":\"someone\",\"uuid\":\"%1\"}")
        .arg(uuid);
}

QString lastFetched()
{
    return SettingsFile::read(QStringLiteral("IMArchive"), QStringLiteral("1pq25"));
}

} // namespace

class TestMessageArchive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void whatCameWhileAwayIsFetched();
    void theNextSignInFetchesOnlyWhatIsNew();
    void aResumedSessionFetchesNothing();
    void anIdTheArchiveLostFallsBackToTheDays();
    void noDaysAsksForNothing();
    void anInvitationOnlyTheArchiveKeptIsTaken();

private:
    // The uuids the chat was handed, in order.
    QStringList uuids() const;
    const ReceivedMessage *message(const QString &uuid) const;
    // Sends as the user's other computer, which then goes away.
    void sendFromOtherComputer(const QString &uuid);

    ProsodyServer m_server;
    std::unique_ptr<XmppPeer> m_peer;
    std::unique_ptr<QSignalSpy> m_chat;
};

void TestMessageArchive::initTestCase()
{
    Messaging::connectParts();
    QVERIFY(m_server.start());
    QVERIFY(m_server.addUser(QStringLiteral("1pq25"), kPassword));
    QVERIFY(m_server.addUser(QStringLiteral("1pq90"), kPeerPassword));
    m_peer = std::make_unique<XmppPeer>(QStringLiteral("1pq90"), kPeerPassword, m_server.port());
    QVERIFY(m_peer->connectToServer());
}

void TestMessageArchive::init()
{
    m_chat = std::make_unique<QSignalSpy>(SingleChat::getInstance(), &SingleChat::singleMessage);
}

void TestMessageArchive::cleanup()
{
    LoginServer::getInstance()->logoutServer();
    QVERIFY(LoginServer::getInstance()->receiveWorker().waitForEnd(10000));
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("archiveDays"), QString());
}

void TestMessageArchive::cleanupTestCase()
{
    m_peer.reset();
    LoginServer::getInstance()->endForQuit();
}

QStringList TestMessageArchive::uuids() const
{
    QStringList list;
    for (const QList<QVariant> &args : *m_chat)
        list << args.at(0).value<ReceivedMessage>().uuid;
    return list;
}

const ReceivedMessage *TestMessageArchive::message(const QString &uuid) const
{
    for (const QList<QVariant> &args : *m_chat)
        if (args.at(0).value<ReceivedMessage>().uuid == uuid)
            return static_cast<const ReceivedMessage *>(args.at(0).constData());
    return nullptr;
}

void TestMessageArchive::sendFromOtherComputer(const QString &uuid)
{
    XmppPeer other(QStringLiteral("1pq25"), kPassword, m_server.port());
    QVERIFY(other.connectToServer());
    other.sendChat(m_peer->bareJid(), bodyWith(uuid));
    QVERIFY(m_peer->waitForBody(bodyWith(uuid), 10000));
}

void TestMessageArchive::whatCameWhileAwayIsFetched()
{
    QVERIFY(lastFetched().isEmpty()); // a computer that never fetched
    for (const QString &uuid : {QStringLiteral("away-1"), QStringLiteral("away-2")})
        m_peer->sendChat(QStringLiteral("1pq25@localhost"), bodyWith(uuid));
    sendFromOtherComputer(QStringLiteral("away-own"));
    // Anyone can shape a result; only the user's archive, asked, is heard.
    const QString forged = QStringLiteral(
        "<result xmlns='urn:xmpp:mam:2' queryid='guess' id='1'><forwarded "
        "xmlns='urn:xmpp:forward:0'><message xmlns='jabber:client' type='chat' "
        "from='1pq91@localhost/x' to='1pq25@localhost'><body>%1</body></message></forwarded>"
        "</result>");

    QVERIFY(signInSession(m_server, QStringLiteral("25"), kPassword));
    m_peer->sendMessageWith(QString::fromStdString(LoginServer::getInstance()->getJid().full()),
                            forged.arg(bodyWith(QStringLiteral("forged")).toHtmlEscaped()));
    m_peer->sendChat(QStringLiteral("1pq25@localhost"), bodyWith(QStringLiteral("live")));

    QVERIFY2(SignalWait::until(
                 [&] {
                     return message("away-1") && message("away-2") && message("away-own") &&
                            message("live");
                 },
                 15000),
             qPrintable(uuids().join(' ')));
    QVERIFY(uuids().indexOf(QStringLiteral("away-1")) < uuids().indexOf(QStringLiteral("away-2")));
    for (const QString &uuid : {QStringLiteral("away-1"), QStringLiteral("away-own")}) {
        const int at = uuids().indexOf(uuid);
        QCOMPARE(m_chat->at(at).at(1).toInt(), 90); // the colleague either way
        QCOMPARE(m_chat->at(at).at(2).toString(), m_peer->bareJid());
    }
    QVERIFY(!message("away-1")->outgoing);
    QVERIFY(message("away-own")->outgoing);
    // This computer's first look: the archive's past is history, not news.
    QVERIFY(message("away-1")->history);
    QVERIFY(!message("live")->history);
    QVERIFY(!message("forged"));
    QVERIFY(SignalWait::until([] { return !lastFetched().isEmpty(); }, 10000));
}

void TestMessageArchive::theNextSignInFetchesOnlyWhatIsNew()
{
    QVERIFY(!lastFetched().isEmpty());
    m_peer->sendChat(QStringLiteral("1pq25@localhost"), bodyWith(QStringLiteral("new-1")));
    // Archived once the peer's next message came back from the server.
    m_peer->sendChat(m_peer->bareJid(), bodyWith(QStringLiteral("marker")));
    QVERIFY(m_peer->waitForBody(bodyWith(QStringLiteral("marker")), 10000));

    QVERIFY(signInSession(m_server, QStringLiteral("25"), kPassword));
    QVERIFY(SignalWait::until([&] { return message("new-1"); }, 15000));
    QVERIFY(!message("new-1")->history); // missed while away: news
    // The archive answers oldest first: anything older would have come before.
    const QStringList handed = uuids();
    QVERIFY2(handed.filter(QStringLiteral("away")).isEmpty(), qPrintable(handed.join(' ')));
}

// A session resumed after a cut missed nothing: what came before the cut
// does not come again from the archive; only a new session fetches.
void TestMessageArchive::aResumedSessionFetchesNothing()
{
    TcpRelay relay(m_server.port());
    QVERIFY(relay.start());
    // Something for the sign-in's fetch, which is over once its last id is kept.
    m_peer->sendChat(QStringLiteral("1pq25@localhost"), bodyWith(QStringLiteral("pre")));
    m_peer->sendChat(m_peer->bareJid(), bodyWith(QStringLiteral("pre-marker")));
    QVERIFY(m_peer->waitForBody(bodyWith(QStringLiteral("pre-marker")), 10000));
    const QString fetchedBefore = lastFetched();
    LoginServer::getInstance()->loginSeverfunction(
        QStringLiteral("25"), kPassword, m_server.domain(), QStringLiteral("127.0.0.1"),
        QString::number(relay.port()), QStringLiteral("1"));
    QVERIFY(SignalWait::until([&] { return lastFetched() != fetchedBefore; }, 15000));
    m_peer->sendChat(QStringLiteral("1pq25@localhost"), bodyWith(QStringLiteral("before-cut")));
    QVERIFY(SignalWait::until([&] { return message("before-cut"); }, 15000));
    gloox::Client *client = LoginServer::getInstance()->getPLoginClient();
    const int connections = relay.acceptedConnections();
    relay.cutAll();
    QVERIFY(SignalWait::until([&] { return relay.acceptedConnections() > connections; }, 10000));
    QVERIFY(SignalWait::until([&] { return LoginServer::getInstance()->isRunning(); }, 10000));
    QCOMPARE(LoginServer::getInstance()->getPLoginClient(), client); // resumed
    m_peer->sendChat(QStringLiteral("1pq25@localhost"), bodyWith(QStringLiteral("after-cut")));
    QVERIFY(SignalWait::until([&] { return message("after-cut"); }, 15000));
    QCOMPARE(uuids().count(QStringLiteral("before-cut")), 1);
    // Signed out while the relay is there: the server hears what arrived,
    // and has nothing to deliver again at the next sign-in.
    cleanup();
}

// An id the archive no longer knows (it expired, or the server is another
// one): the last days instead, as history, and the id is replaced.
void TestMessageArchive::anIdTheArchiveLostFallsBackToTheDays()
{
    SettingsFile::write(QStringLiteral("IMArchive"), QStringLiteral("1pq25"),
                        QStringLiteral("no-such-archive-id"));
    QVERIFY(signInSession(m_server, QStringLiteral("25"), kPassword));
    // Up to the newest message of the archive: the chat hands them over in
    // order, so none is left on its way into the next case.
    QVERIFY2(
        SignalWait::until(
            [&] { return message("away-1") && message("new-1") && message("after-cut"); }, 15000),
        qPrintable(uuids().join(' ')));
    QVERIFY(message("away-1")->history);
    QVERIFY(SignalWait::until(
        [] { return !lastFetched().isEmpty() && lastFetched() != "no-such-archive-id"; }, 10000));
}

void TestMessageArchive::noDaysAsksForNothing()
{
    SettingsFile::write(QStringLiteral("IMArchive"), QStringLiteral("1pq25"), QString());
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("archiveDays"), QStringLiteral("0"));
    QVERIFY(signInSession(m_server, QStringLiteral("25"), kPassword));
    m_peer->sendChat(QStringLiteral("1pq25@localhost"), bodyWith(QStringLiteral("only-live")));
    QVERIFY(SignalWait::until([&] { return message("only-live"); }, 15000));
    QVERIFY2(uuids() == QStringList{QStringLiteral("only-live")},
             qPrintable(uuids().join(QLatin1Char(' '))));
    QVERIFY(lastFetched().isEmpty());
}

// The user's other computer took a room's invitation and went: only the
// archive has it, and this computer is invited too at its next sign-in.
void TestMessageArchive::anInvitationOnlyTheArchiveKeptIsTaken()
{
    const QString room = QStringLiteral("kept@conference.localhost");
    QVERIFY(m_peer->makeRoom(room, QStringLiteral("1pq90")));
    {
        XmppPeer other(QStringLiteral("1pq25"), kPassword, m_server.port());
        QVERIFY(other.connectToServer());
        m_peer->inviteToRoom(room, QStringLiteral("1pq25@localhost"));
        QVERIFY(other.waitForMessage(
            [&](const XmppPeer::Received &m) { return !m.fromRoom && m.from == room; }, 10000));
    }
    QueuedSignalSpy invitations(RoomInvitation::getInstance(), &RoomInvitation::roomInvitation);
    QVERIFY(signInSession(m_server, QStringLiteral("25"), kPassword));
    QVERIFY(SignalWait::until([&] { return !invitations.isEmpty(); }, 15000));
    QCOMPARE(invitations.first().at(0).toString(), room);
    QVERIFY(invitations.first().at(1).toString().startsWith(m_peer->bareJid() + QLatin1Char('/')));
}

QTEST_MAIN(TestMessageArchive)
#include "tst_messagearchive.moc"
