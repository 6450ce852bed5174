// Several addresses for the messaging server: the list as the settings give
// it, and against a real Prosody behind relays of the test's own: an address
// that refuses is passed over at once, unheard of, and a reconnection after
// a break starts with the next address, where the session resumes; one that
// accepts and then says nothing, or drops connections, is left after a time
// limit; when the list is through, the servers the domain publishes in DNS
// are tried.
// ctest-labels: threaded

#include "dnstestserver.h"
#include "im/cancellabletcpconnection.h"
#include "im/loginserver.h"
#include "im/messaging.h"
#include "im/serverlist.h"
#include "im/srvlookup.h"
#include "local/settingsfile.h"
#include "prosodyserver.h"
#include "signalwait.h"
#include "tcprelay.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kPassword = QStringLiteral("own-Secret-5");
const QString kConnected = QStringLiteral("即时通讯服务连接成功");
const QString kFailed = QStringLiteral("即时通讯服务连接失败");

QString shown(const std::vector<ServerAddress> &list)
{
    QStringList parts;
    for (const ServerAddress &address : list)
        parts << QStringLiteral("%1 %2").arg(address.host).arg(address.port);
    return parts.join(QStringLiteral(", "));
}

} // namespace

class TestServerAddresses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void listOfTheSettings_data();
    void listOfTheSettings();
    void anAddressThatRefusesIsPassedOver();
    void aBreakGoesToTheNextAddress();
    void anAddressThatAcceptsAndSaysNothingIsLeft();
    void anAddressThatDropsConnectionsIsLeftAfterItsLimit();
    void theDomainsPublishedServersComeWhenTheListIsThrough();

private:
    void signIn(int port);

    ProsodyServer m_server;
};

void TestServerAddresses::initTestCase()
{
    Messaging::connectParts();
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("archiveDays"), QStringLiteral("0"));
    QVERIFY(m_server.start());
    QVERIFY(m_server.addUser(QStringLiteral("1pq25"), kPassword));
}

void TestServerAddresses::cleanup()
{
    LoginServer::getInstance()->logoutServer();
    QVERIFY(LoginServer::getInstance()->receiveWorker().waitForEnd(10000));
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("servers"), QString());
}

void TestServerAddresses::cleanupTestCase()
{
    LoginServer::getInstance()->endForQuit();
}

void TestServerAddresses::listOfTheSettings_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected");
    QTest::newRow("only the given one") << "im.example"
                                        << "5222"
                                        << ""
                                        << "im.example 5222";
    QTest::newRow("no port given") << "im.example"
                                   << ""
                                   << ""
                                   << "im.example 5222";
    QTest::newRow("more, in order, each once")
        << "a.example"
        << "5222"
        << "b.example:5223, a.example:5222;c.example  A.EXAMPLE:5222"
        << "a.example 5222, b.example 5223, c.example 5222";
    QTest::newRow("IPv6 in brackets") << "a.example"
                                      << "5222"
                                      << "[::1]:5300 [fe80::1]"
                                      << "a.example 5222, ::1 5300, fe80::1 5222";
    QTest::newRow("nonsense left out") << "a.example"
                                       << "5222"
                                       << "b.example:0 c.example:70000 -x.example "
                                          "http://d.example:5222 e/f:1 b.example:x g.example"
                                       << "a.example 5222, g.example 5222";
    QTest::newRow("nothing given, the setting's") << ""
                                                  << ""
                                                  << "b.example:5299"
                                                  << "b.example 5299";
}

void TestServerAddresses::listOfTheSettings()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    QCOMPARE(shown(ServerList::of(host, port, setting)), expected);
}

void TestServerAddresses::signIn(int port)
{
    LoginServer::getInstance()->loginSeverfunction(QStringLiteral("25"), kPassword,
                                                   m_server.domain(), QStringLiteral("127.0.0.1"),
                                                   QString::number(port), QStringLiteral("1"));
}

void TestServerAddresses::anAddressThatRefusesIsPassedOver()
{
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("servers"),
                        QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
    QSignalSpy reasons(LoginServer::getInstance(), &LoginServer::sigGetConReason);
    QSignalSpy problems(LoginServer::getInstance(), &LoginServer::sigConnectionProblem);
    signIn(ProsodyServer::freePort()); // nothing listens there
    QVERIFY(SignalWait::until([&] { return !reasons.isEmpty(); }, 15000));
    QCOMPARE(reasons.first().at(0).toString(), kConnected); // no failure was reported first
    QVERIFY(problems.isEmpty());
}

void TestServerAddresses::aBreakGoesToTheNextAddress()
{
    TcpRelay first(m_server.port());
    TcpRelay second(m_server.port());
    QVERIFY(first.start() && second.start());
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("servers"),
                        QStringLiteral("127.0.0.1:%1").arg(second.port()));
    QSignalSpy reasons(LoginServer::getInstance(), &LoginServer::sigGetConReason);
    signIn(first.port());
    QVERIFY(SignalWait::until(
        [&] { return !reasons.isEmpty() && reasons.last().at(0) == kConnected; }, 15000));
    gloox::Client *client = LoginServer::getInstance()->getPLoginClient();
    QCOMPARE(second.acceptedConnections(), 0);

    // The first address's node dies: it would accept and then say nothing.
    reasons.clear();
    QElapsedTimer clock;
    clock.start();
    first.setDropping(true);
    first.cutAll();
    QVERIFY(SignalWait::until(
        [&] { return !reasons.isEmpty() && reasons.last().at(0) == kConnected; }, 15000));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(first.acceptedConnections(), 1); // never tried again
    QCOMPARE(second.acceptedConnections(), 1);
    QCOMPARE(LoginServer::getInstance()->getPLoginClient(), client); // the session resumed
}

void TestServerAddresses::anAddressThatAcceptsAndSaysNothingIsLeft()
{
    TcpRelay silent(m_server.port());
    QVERIFY(silent.start());
    silent.setDropping(true); // it accepts, and nothing ever comes back
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("servers"),
                        QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
    QSignalSpy reasons(LoginServer::getInstance(), &LoginServer::sigGetConReason);
    QElapsedTimer clock;
    clock.start();
    signIn(silent.port());
    QVERIFY(SignalWait::until([&] { return !reasons.isEmpty(); }, 30000));
    QCOMPARE(reasons.first().at(0).toString(), kConnected); // no failure was reported first
    QCOMPARE(silent.acceptedConnections(), 1);
    // Well within the scene's 20 s for a sign-in.
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));

    // The only address, silent: the sign-in fails instead of waiting for ever.
    cleanup();
    reasons.clear();
    signIn(silent.port());
    QVERIFY(SignalWait::until([&] { return !reasons.isEmpty(); }, 30000));
    QCOMPARE(reasons.first().at(0).toString(), kFailed);
    QCOMPARE(silent.acceptedConnections(), 2);
}

// A host whose connection queue is full drops every new connection's first
// packet, as a machine that went away does: the attempt ends at its time
// limit and the next address is tried, unheard of.
void TestServerAddresses::anAddressThatDropsConnectionsIsLeftAfterItsLimit()
{
    const int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(full >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(full, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::getsockname(full, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    QVERIFY(::listen(full, 0) == 0);
    std::vector<int> queued; // never accepted: they fill the queue
    for (int i = 0; i < 3; ++i) {
        queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(queued.back(), reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    CancellableTcpConnection::setTimeLimitForTests(2000);
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("servers"),
                        QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
    QSignalSpy reasons(LoginServer::getInstance(), &LoginServer::sigGetConReason);
    signIn(ntohs(address.sin_port));
    const bool answered = SignalWait::until([&] { return !reasons.isEmpty(); }, 20000);
    CancellableTcpConnection::setTimeLimitForTests(10000);
    for (int fd : queued)
        ::close(fd);
    ::close(full);
    QVERIFY(answered);
    QCOMPARE(reasons.first().at(0).toString(), kConnected); // no failure was reported first
}

void TestServerAddresses::theDomainsPublishedServersComeWhenTheListIsThrough()
{
    ProsodyServer published;
    published.setDomain(QStringLiteral("kiv.test"));
    QVERIFY(published.start());
    QVERIFY(published.addUser(QStringLiteral("1pq25"), kPassword));
    DnsTestServer dns;
    QVERIFY(dns.start());
    dns.setAnswer([port = published.port()](const QByteArray &query) {
        return DnsTestServer::srvReply(query, {{0, 0, port, "localhost"}});
    });
    SrvLookup::setNameserverForTests(QStringLiteral("127.0.0.1"), dns.port());
    auto signInThere = [&](int port) {
        LoginServer::getInstance()->loginSeverfunction(
            QStringLiteral("25"), kPassword, published.domain(), QStringLiteral("127.0.0.1"),
            QString::number(port), QStringLiteral("1"));
    };

    // The given address answers: DNS is not asked.
    QSignalSpy reasons(LoginServer::getInstance(), &LoginServer::sigGetConReason);
    signInThere(published.port());
    QVERIFY(SignalWait::until([&] { return !reasons.isEmpty(); }, 15000));
    QCOMPARE(reasons.first().at(0).toString(), kConnected);
    QCOMPARE(dns.queries(), 0);

    // It refuses: the published server, and nobody hears of the refusal.
    cleanup();
    reasons.clear();
    signInThere(ProsodyServer::freePort());
    QVERIFY(SignalWait::until([&] { return !reasons.isEmpty(); }, 15000));
    QCOMPARE(reasons.first().at(0).toString(), kConnected);
    QCOMPARE(dns.queries(), 1);
    QCOMPARE(dns.lastName(), QByteArray("_xmpp-client._tcp.kiv.test"));
    cleanup(); // signed out before that server goes
    SrvLookup::setNameserverForTests(QString(), 0);
}

QTEST_MAIN(TestServerAddresses)
#include "tst_serveraddresses.moc"
