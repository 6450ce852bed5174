// How soon queued messages arrive after the connection comes back: the client
// signed in to a local Prosody (or ejabberd, with KIV_TEST_XMPP_SERVER=ejabberd)
// through a relay of the benchmark's own, a peer
// signed in directly. Each round sends 20 messages with SingleChat::sendMsg
// right after
//   - a cut: the relay closes the connection, the server stays reachable;
//   - a server restart: the messages go out while the server is down, and
//     the time counts from when its port accepts again;
// and measures until the peer has all 20. What the client hands back as not
// sent goes again on the next connection, as the scene does it. References
// measured in the same rounds: the same 20 messages on a healthy connection,
// and a sign-in from nothing followed by the 20.

#include "im/loginserver.h"
#include "im/messaging.h"
#include "im/singlechat.h"
#include "signalwait.h"
#include "tcprelay.h"
#include "xmpppeer.h"
#include "xmpptestserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kMessages = 20;
const QString kPassword = QStringLiteral("bench-Secret-1");
const QString kConnected = QStringLiteral("即时通讯服务连接成功");

// Sends again, once connected, what the client handed back.
class Resender : public QObject
{
public:
    explicit Resender(QString peer) : m_peer(std::move(peer))
    {
        LoginServer *login = LoginServer::getInstance();
        connect(login, &LoginServer::sigMessagesNotSent, this,
                [this](const QStringList &uuids) { m_waiting += uuids; });
        connect(login, &LoginServer::sigGetConReason, this, [this](const QString &reason) {
            if (reason != kConnected)
                return;
            const QStringList waiting = m_waiting;
            m_waiting.clear();
            for (const QString &uuid : waiting)
                send(uuid);
        });
    }
    void send(const QString &uuid)
    {
        if (!LoginServer::getInstance()->isRunning()) {
            m_waiting << uuid; // as the scene keeps what is written while disconnected
            return;
        }
        SingleChat::getInstance()->sendMsg(0, QStringLiteral("bench %1").arg(uuid), m_peer, uuid,
                                           false, QStringLiteral("me"));
    }

private:
    QString m_peer;
    QStringList m_waiting;
};

int distinctArrived(XmppPeer &peer, const QString &prefix)
{
    QSet<QString> seen;
    for (const XmppPeer::Received &message : peer.messages()) {
        const int at = message.body.indexOf(QStringLiteral("\"uuid\":\"") + prefix);
        if (at >= 0)
            seen.insert(message.body.mid(at + 8).section(QLatin1Char('"'), 0, 0));
    }
    return seen.size();
}

// Sends the 20 and returns the milliseconds from `start` until all arrived; -1: lost.
double deliver(Resender &resender, XmppPeer &peer, const QString &prefix,
               const QElapsedTimer &start)
{
    for (int i = 0; i < kMessages; ++i)
        resender.send(QStringLiteral("%1-%2").arg(prefix).arg(i));
    if (!SignalWait::until([&] { return distinctArrived(peer, prefix) == kMessages; }, 60000))
        return -1;
    return double(start.nsecsElapsed()) / 1e6;
}

bool signIn(const TcpRelay &relay)
{
    QSignalSpy reasons(LoginServer::getInstance(), &LoginServer::sigGetConReason);
    LoginServer::getInstance()->loginSeverfunction(
        QStringLiteral("25"), kPassword, QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
        QString::number(relay.port()), QStringLiteral("1"));
    return SignalWait::until(
        [&] { return !reasons.isEmpty() && reasons.last().at(0) == kConnected; }, 20000);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Settings and logs of this run stay out of the real home folder.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}"));

    std::unique_ptr<XmppTestServer> chosen = XmppTestServer::chosen();
    XmppTestServer &server = *chosen;
    if (!server.start() || !server.addUser(QStringLiteral("1pq25"), kPassword) ||
        !server.addUser(QStringLiteral("1pq90"), kPassword)) {
        std::fprintf(stderr, "the local %s did not start\n", qPrintable(server.name()));
        return 1;
    }
    Messaging::connectParts();
    std::unique_ptr<XmppPeer> peer =
        std::make_unique<XmppPeer>(QStringLiteral("1pq90"), kPassword, server.port());
    TcpRelay relay(server.port());
    if (!peer->connectToServer() || !relay.start() || !signIn(relay)) {
        std::fprintf(stderr, "could not sign in\n");
        return 1;
    }
    Resender resender(peer->bareJid());

    std::vector<double> healthy, fresh, cut, restart;
    int lost = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        const QString tag = QStringLiteral("r%1").arg(round);

        clock.start();
        double ms = deliver(resender, *peer, tag + QStringLiteral("healthy"), clock);
        ms < 0 ? ++lost : (healthy.push_back(ms), 0);

        LoginServer::getInstance()->logoutServer();
        LoginServer::getInstance()->receiveWorker().waitForEnd(10000);
        clock.start();
        if (!signIn(relay)) {
            std::fprintf(stderr, "sign-in failed in round %d\n", round + 1);
            return 1;
        }
        ms = deliver(resender, *peer, tag + QStringLiteral("fresh"), clock);
        ms < 0 ? ++lost : (fresh.push_back(ms), 0);

        clock.start();
        relay.cutAll();
        ms = deliver(resender, *peer, tag + QStringLiteral("cut"), clock);
        ms < 0 ? ++lost : (cut.push_back(ms), 0);

        server.stop();
        for (int i = 0; i < kMessages; ++i)
            resender.send(QStringLiteral("%1restart-%2").arg(tag).arg(i));
        if (!server.restart()) {
            std::fprintf(stderr, "the server did not restart\n");
            return 1;
        }
        clock.start(); // the server accepts again
        peer = std::make_unique<XmppPeer>(QStringLiteral("1pq90"), kPassword, server.port());
        peer->connectToServer();
        const QString prefix = tag + QStringLiteral("restart");
        if (SignalWait::until([&] { return distinctArrived(*peer, prefix) == kMessages; }, 60000))
            restart.push_back(double(clock.nsecsElapsed()) / 1e6);
        else
            ++lost;
        std::printf("round %d: healthy %.0f ms, fresh sign-in %.0f ms, after a cut %.0f ms, "
                    "after a restart %.0f ms\n",
                    round + 1, healthy.empty() ? -1 : healthy.back(),
                    fresh.empty() ? -1 : fresh.back(), cut.empty() ? -1 : cut.back(),
                    restart.empty() ? -1 : restart.back());
        std::fflush(stdout);
    }
    LoginServer::getInstance()->endForQuit();
    std::printf("\n%s: %d messages each, %d rounds (medians)\n", qPrintable(server.name()),
                kMessages, rounds);
    std::printf("  healthy connection (reference):        %7.0f ms\n", median(healthy));
    std::printf("  sign-in from nothing, then (reference): %7.0f ms\n", median(fresh));
    std::printf("  after a cut, server reachable:          %7.0f ms  (%.2fx the fresh sign-in; "
                "goal <= 2000 ms)\n",
                median(cut), median(fresh) > 0 ? median(cut) / median(fresh) : 0);
    std::printf("  after a server restart, from its return: %6.0f ms  (worst %.0f ms)\n",
                median(restart),
                restart.empty() ? 0 : *std::max_element(restart.begin(), restart.end()));
    std::printf("  rounds that lost a message: %d\n", lost);
    return lost == 0 ? 0 : 2;
}
