// One-to-one chat throughput and latency: rounds of 500 text messages from
// the client's SingleChat::sendMsg to a peer through a local Prosody, beside
// a reference measured in the same rounds: a bare gloox client over the same
// TLS layer sending the same stanzas (bodies and ids) to the same peer
// through the same server. The server's time varies a good deal from round
// to round on a shared machine: the two sides alternate, in turns (kiv
// first in every other round), for 15 rounds unless given.
// Prints messages per second and the p50/p99 latency from the send call to
// the peer's arrival, and checks that nothing was lost or reordered.

#include "benchprocess.h"
#include "im/chatbody.h"
#include "im/loginserver.h"
#include "im/messaging.h"
#include "im/singlechat.h"
#include "im/xmpptls.h"
#include "prosodyserver.h"
#include "xmpppeer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kMessages = 500;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Figures
{
    double perSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    int lost = 0;
    int reordered = 0;
};

int uuidIndex(const QString &body)
{
    const int at = body.indexOf(QStringLiteral("\"uuid\":\"u-"));
    return at < 0 ? -1 : body.mid(at + 10).section(QLatin1Char('"'), 0, 0).toInt();
}

// Counts what is missing or out of order among the received bodies.
void check(const QList<XmppPeer::Received> &received, Figures &figures)
{
    int expected = 0;
    for (const XmppPeer::Received &message : received) {
        const int index = uuidIndex(message.body);
        if (index != expected)
            ++figures.reordered;
        expected = index + 1;
    }
    figures.lost += kMessages - int(received.size());
}

// Throughput: kMessages sent back to back by `send(i)`.
void measureThroughput(XmppPeer &peer, const std::function<void(int)> &send, Figures &figures)
{
    peer.clearMessages();
    const qint64 start = nowNs();
    for (int i = 0; i < kMessages; ++i)
        send(i);
    peer.waitForCount(kMessages, 120000);
    QThread::msleep(100); // anything late or duplicated
    const QList<XmppPeer::Received> received = peer.messages();
    qint64 last = start;
    for (const XmppPeer::Received &message : received)
        last = std::max(last, message.arrivedNs);
    figures.perSecond = double(received.size()) / (double(last - start) / 1e9);
    check(received, figures);
}

// Latency: kMessages, each sent once the one before has arrived.
void measureLatency(XmppPeer &peer, const std::function<void(int)> &send, Figures &figures)
{
    peer.clearMessages();
    std::vector<double> latencies;
    for (int i = 0; i < kMessages; ++i) {
        const qint64 sentAt = nowNs();
        send(i);
        if (!peer.waitForCount(i + 1, 10000))
            break;
        latencies.push_back(double(peer.messages().at(i).arrivedNs - sentAt) / 1e6);
    }
    check(peer.messages(), figures);
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    figures.p50Ms = latencies[latencies.size() / 2];
    figures.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}

Figures measure(XmppPeer &peer, const std::function<void(int)> &send)
{
    Figures figures;
    measureThroughput(peer, send, figures);
    measureLatency(peer, send, figures);
    return figures;
}

void print(const char *label, const Figures &f)
{
    std::printf("%-26s %8.0f msg/s   p50 %7.3f ms   p99 %7.3f ms   lost %d   reordered %d\n", label,
                f.perSecond, f.p50Ms, f.p99Ms, f.lost, f.reordered);
}

// The median of each figure over the rounds; losses and reorderings add up.
Figures median(std::vector<Figures> rounds)
{
    Figures result;
    const auto middle = [&](double Figures::*figure) {
        std::vector<double> values;
        for (const Figures &f : rounds)
            values.push_back(f.*figure);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    result.perSecond = middle(&Figures::perSecond);
    result.p50Ms = middle(&Figures::p50Ms);
    result.p99Ms = middle(&Figures::p99Ms);
    for (const Figures &f : rounds) {
        result.lost += f.lost;
        result.reordered += f.reordered;
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    // Settings and logs of this run stay out of the real home folder.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QCoreApplication app(argc, argv);
    const int rounds = int(benchArgument(argc, argv, 1, 15));
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}"));

    ProsodyServer server;
    const QString password = QStringLiteral("bench-Secret");
    if (!server.start() || !server.addUser(QStringLiteral("1pq25"), password) ||
        !server.addUser(QStringLiteral("1pq90"), password) ||
        !server.addUser(QStringLiteral("1pq91"), password)) {
        std::fprintf(stderr, "prosody could not be started\n");
        return 1;
    }
    XmppPeer peer(QStringLiteral("1pq90"), password, server.port());
    XmppPeer reference(QStringLiteral("1pq91"), password, server.port());
    // The reference speaks TLS through the same layer as kiv's connection.
    reference.useTls(
        [&](gloox::Client &client) { XmppTls::secure(client, server.domain(), "reference"); },
        [](const gloox::CertInfo &info) { return XmppTls::accept(info, "reference"); });
    if (!peer.connectToServer() || !reference.connectToServer()) {
        std::fprintf(stderr, "the peers could not sign in\n");
        return 1;
    }

    Messaging::connectParts();
    LoginServer *login = LoginServer::getInstance();
    login->loginSeverfunction(QStringLiteral("25"), password, server.domain(), server.domain(),
                              QString::number(server.port()), QStringLiteral("1"));
    QElapsedTimer clock;
    clock.start();
    while (!login->isRunning() && clock.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!login->isRunning()) {
        std::fprintf(stderr, "the client could not sign in\n");
        return 1;
    }

    const QString to = peer.bareJid();
    SingleChat *chat = SingleChat::getInstance();
    const auto viaClient = [&](int i) {
        chat->sendMsg(0, QStringLiteral("bench message %1").arg(i), to,
                      QStringLiteral("u-%1").arg(i), false, QStringLiteral("bench"));
    };
    const auto viaReference = [&](int i) {
        reference.sendChatNow(to, ChatBody::single(0, QStringLiteral("bench message %1").arg(i),
                                                   QDateTime::currentSecsSinceEpoch(),
                                                   QStringLiteral("bench"),
                                                   QStringLiteral("u-%1").arg(i)));
    };

    // Alternating rounds, so both sides see the same machine load.
    std::vector<Figures> referenceRounds;
    std::vector<Figures> clientRounds;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            referenceRounds.push_back(measure(peer, viaReference));
            clientRounds.push_back(measure(peer, viaClient));
        } else {
            clientRounds.push_back(measure(peer, viaClient));
            referenceRounds.push_back(measure(peer, viaReference));
        }
    }
    const Figures ref = median(referenceRounds);
    const Figures kiv = median(clientRounds);

    std::printf("%d one-to-one text messages a round through Prosody on loopback, median of %d "
                "rounds;\n"
                "throughput sent back to back, latency one message at a time\n",
                kMessages, rounds);
    print("reference (bare gloox)", ref);
    print("kiv SingleChat::sendMsg", kiv);
    std::printf("throughput ratio (reference / kiv): %.2f   p50 ratio (kiv / reference): %.2f   "
                "p99 ratio: %.2f   goal: each within 1.20\n",
                ref.perSecond / kiv.perSecond, kiv.p50Ms / ref.p50Ms, kiv.p99Ms / ref.p99Ms);

    login->logoutServer();
    clock.restart();
    while (login->isRunning() && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return kiv.lost == 0 && kiv.reordered == 0 && ref.lost == 0 && ref.reordered == 0 ? 0 : 2;
}
