// One-to-one chat throughput and latency: 2,000 text messages from the
// client's SingleChat::sendMsg to a peer through a local Prosody, beside a
// reference measured in the same run: a bare gloox client sending the same
// bodies to the same peer through the same server. Prints messages per second
// and the p50/p99 latency from the send call to the peer's arrival, and checks
// that nothing was lost or reordered.

#include "chatbody.h"
#include "loginserver.h"
#include "prosodyserver.h"
#include "singlechat.h"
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

constexpr int kMessages = 2000;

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

// Sends kMessages with `send(i)` and measures what the peer receives.
Figures measure(XmppPeer &peer, const std::function<void(int)> &send)
{
    peer.clearMessages();
    std::vector<qint64> sentAt(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        sentAt[size_t(i)] = nowNs();
        send(i);
    }
    peer.waitForMessage(
        [](const XmppPeer::Received &m) {
            return m.body.contains(QStringLiteral("\"uuid\":\"u-%1\"").arg(kMessages - 1));
        },
        120000);
    QThread::msleep(200); // anything late or duplicated
    const QList<XmppPeer::Received> received = peer.messages();

    Figures figures;
    std::vector<double> latencies;
    int expected = 0;
    qint64 last = 0;
    for (const XmppPeer::Received &message : received) {
        const int at = message.body.indexOf(QStringLiteral("\"uuid\":\"u-"));
        const int index = message.body.mid(at + 10).section(QLatin1Char('"'), 0, 0).toInt();
        if (at < 0 || index != expected)
            ++figures.reordered;
        expected = index + 1;
        if (index >= 0 && index < kMessages)
            latencies.push_back(double(message.arrivedNs - sentAt[size_t(index)]) / 1e6);
        last = std::max(last, message.arrivedNs);
    }
    figures.lost = kMessages - int(received.size());
    if (latencies.empty())
        return figures;
    std::sort(latencies.begin(), latencies.end());
    figures.p50Ms = latencies[latencies.size() / 2];
    figures.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    figures.perSecond = double(received.size()) / (double(last - sentAt.front()) / 1e9);
    return figures;
}

void print(const char *label, const Figures &f)
{
    std::printf("%-28s %9.0f msg/s   p50 %8.2f ms   p99 %8.2f ms   lost %d   reordered %d\n", label,
                f.perSecond, f.p50Ms, f.p99Ms, f.lost, f.reordered);
}

Figures best(const Figures &a, const Figures &b)
{
    Figures f = a.perSecond >= b.perSecond ? a : b;
    f.p50Ms = std::min(a.p50Ms, b.p50Ms);
    f.p99Ms = std::min(a.p99Ms, b.p99Ms);
    f.lost = std::max(a.lost, b.lost);
    f.reordered = std::max(a.reordered, b.reordered);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // Settings and logs of this run stay out of the real home folder.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QCoreApplication app(argc, argv);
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
    if (!peer.connectToServer() || !reference.connectToServer()) {
        std::fprintf(stderr, "the peers could not sign in\n");
        return 1;
    }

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

    // Alternate the two, twice, and keep each one's better run.
    Figures ref = measure(peer, viaReference);
    Figures kiv = measure(peer, viaClient);
    ref = best(ref, measure(peer, viaReference));
    kiv = best(kiv, measure(peer, viaClient));

    std::printf("%d one-to-one text messages through Prosody on loopback\n", kMessages);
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
