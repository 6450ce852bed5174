// The messaging connections are encrypted and verified: a server signs the
// session (and the registration) in only with a certificate that the system's
// CA bundle or the organisation's CA file ([IM] caFile) vouches for, issued for
// the account's domain; a server without STARTTLS never sees the password,
// unless the settings ask for "optional" TLS on purpose.
// ctest-labels: threaded

#include "im/loginserver.h"
#include "im/messaging.h"
#include "im/register.h"
#include "im/xmppdomains.h"
#include "local/settingsfile.h"
#include "prosodyserver.h"
#include "signalwait.h"
#include "tlsfront.h"

#include "queuedsignalspy.h"
#include <QtTest>

#include <mutex>

namespace {

const QString kPassword = QStringLiteral("tls-Secret-4410");
const QString kConnected = QStringLiteral("即时通讯服务连接成功");
const QString kFailed = QStringLiteral("即时通讯服务连接失败");

std::mutex logMutex;
QStringList logLines;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    {
        std::lock_guard<std::mutex> lock(logMutex);
        logLines << msg;
    }
    if (previousHandler)
        previousHandler(type, context, msg);
}

QString loggedSoFar()
{
    std::lock_guard<std::mutex> lock(logMutex);
    return logLines.join(QLatin1Char('\n'));
}

} // namespace

class TestXmppTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void serverIsAcceptedOrRefused_data();
    void serverIsAcceptedOrRefused();
    void registrationRefusesAForeignCertificate();
    void tlsVersions_data();
    void tlsVersions();
    void aSessionTheServerEndsOrBreaksReconnectsAtOnce_data();
    void aSessionTheServerEndsOrBreaksReconnectsAtOnce();
    void theDomainOfATypedAddressIsItsHost_data();
    void theDomainOfATypedAddressIsItsHost();

private:
    LoginServer *m_login = nullptr;
};

void TestXmppTls::initTestCase()
{
    previousHandler = qInstallMessageHandler(recordMessage);
    LoginServer::setKeepAliveIntervalForTests(250);
    Messaging::connectParts();
    m_login = LoginServer::getInstance();
}

void TestXmppTls::cleanupTestCase()
{
    m_login->endForQuit(); // the workers log their last lines before the test's logger goes
    qInstallMessageHandler(previousHandler);
}

void TestXmppTls::cleanup()
{
    m_login->logoutServer();
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("tlsPolicy"), QString());
    QTest::qWait(100);
}

void TestXmppTls::serverIsAcceptedOrRefused_data()
{
    QTest::addColumn<int>("certificate");
    QTest::addColumn<bool>("tlsOffered");
    QTest::addColumn<QString>("policy");
    QTest::addColumn<bool>("signsIn");
    QTest::addColumn<QString>("logged");  // what the log says about it
    QTest::addColumn<QString>("problem"); // what the user is told, "" for nothing

    const int trusted = int(ProsodyServer::Certificate::Trusted);
    QTest::newRow("trusted server") << trusted << true << QString() << true
                                    << QStringLiteral("server certificate: verified") << QString();
    QTest::newRow("certificate for another name")
        << int(ProsodyServer::Certificate::WrongName) << true << QString() << false
        << QStringLiteral("issued for another name") << QStringLiteral("为其他名称签发");
    QTest::newRow("self-signed foreign certificate")
        << int(ProsodyServer::Certificate::SelfSigned) << true << QString() << false
        << QStringLiteral("server certificate: REFUSED")
        << QStringLiteral("证书不受信任（签发者未知）。若服务器使用组织自己的 CA");
    QTest::newRow("no STARTTLS") << trusted << false << QString() << false
                                 << QStringLiteral("服务器没有提供TLS")
                                 << QStringLiteral("没有提供加密连接（TLS）");
    QTest::newRow("no STARTTLS, TLS optional on purpose")
        << trusted << false << QStringLiteral("optional") << true
        << QStringLiteral("TLS is optional ([IM] tlsPolicy=optional)") << QString();
    QTest::newRow("trusted server, TLS optional")
        << trusted << true << QStringLiteral("optional") << true
        << QStringLiteral("server certificate: verified") << QString();
    QTest::newRow("password refused")
        << trusted << true << QStringLiteral("wrong password") << false
        << QStringLiteral("身份验证失败") << QStringLiteral("拒绝了密码");
}

void TestXmppTls::serverIsAcceptedOrRefused()
{
    QFETCH(int, certificate);
    QFETCH(bool, tlsOffered);
    QFETCH(QString, policy);
    QFETCH(bool, signsIn);
    QFETCH(QString, logged);
    QFETCH(QString, problem);
    // The password row keeps the policy; its text is the password given.
    const QString password = policy == QLatin1String("wrong password") ? policy : kPassword;
    if (policy == password)
        policy.clear();

    ProsodyServer server;
    server.setCertificate(ProsodyServer::Certificate(certificate));
    server.setTlsOffered(tlsOffered);
    QVERIFY(server.start());
    QVERIFY(server.addUser(QStringLiteral("1pq25"), kPassword));
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("tlsPolicy"), policy);

    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    QueuedSignalSpy problems(m_login, &LoginServer::sigConnectionProblem);
    m_login->loginSeverfunction(QStringLiteral("25"), password, server.domain(),
                                QStringLiteral("127.0.0.1"), QString::number(server.port()),
                                QStringLiteral("1"));
    const QList<QVariant> first = SignalWait::firstMatch(
        reasons, [](const QList<QVariant> &) { return true; }, 15000);
    QVERIFY(!first.isEmpty());
    QCOMPARE(first.at(0).toString(), signsIn ? kConnected : kFailed);
    QCOMPARE(m_login->isRunning(), signsIn);
    QVERIFY2(loggedSoFar().contains(logged), qPrintable(logged));
    // The user is told what is wrong before he is told that it failed.
    if (problem.isEmpty()) {
        QCOMPARE(problems.count(), 0);
    } else {
        QCOMPARE(problems.count(), 1);
        QVERIFY2(problems.at(0).at(0).toString().contains(problem),
                 qPrintable(problems.at(0).at(0).toString()));
    }
    // A refused server never saw the password: nobody authenticated there.
    QTest::qWait(200);
    QCOMPARE(server.log().contains(QStringLiteral("Authenticated as")), signsIn);
    for (const QList<QVariant> &args : reasons)
        QVERIFY(signsIn || args.at(0).toString() != kConnected);
}

void TestXmppTls::registrationRefusesAForeignCertificate()
{
    ProsodyServer foreign;
    foreign.setCertificate(ProsodyServer::Certificate::SelfSigned);
    QVERIFY(foreign.start());
    ProsodyServer trusted;
    QVERIFY(trusted.start());

    Register *reg = Register::getInstance();
    QueuedSignalSpy finished(reg, &Register::sigRegisterFinished);
    for (ProsodyServer *server : {&foreign, &trusted})
        reg->registerToServer(QStringLiteral("61"), QString(), server->domain(),
                              QStringLiteral("127.0.0.1"), QString::number(server->port()),
                              QStringLiteral("1"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    QCOMPARE(finished.at(0).at(0).toInt(), -1);
    QCOMPARE(finished.at(1).at(0).toInt(), int(gloox::RegistrationSuccess));
    QCOMPARE(finished.at(1).at(1).toString(), QStringLiteral("1pq61"));
    QVERIFY(!foreign.userExists(QStringLiteral("1pq61")));
    QVERIFY(trusted.userExists(QStringLiteral("1pq61")));
    QVERIFY(loggedSoFar().contains(QStringLiteral("Register server certificate: REFUSED")));
}

// A front that ends TLS itself stands for the server, with the versions it is
// told to speak; the Prosody behind it speaks no TLS.
struct FrontedServer
{
    ProsodyServer prosody;
    std::unique_ptr<TlsFront> front;

    bool start(const std::string &priority)
    {
        prosody.setTlsOffered(false);
        if (!prosody.start() || !prosody.addUser(QStringLiteral("1pq25"), kPassword))
            return false;
        const std::string data = prosody.dataFolder().toStdString();
        front = std::make_unique<TlsFront>(prosody.port(), data + "/localhost.crt",
                                           data + "/localhost.key", priority);
        return front->start();
    }
};

void TestXmppTls::tlsVersions_data()
{
    QTest::addColumn<QString>("priority"); // of the server
    QTest::addColumn<bool>("signsIn");
    QTest::addColumn<QString>("version");

    QTest::newRow("TLS 1.3 only") << "NORMAL:-VERS-ALL:+VERS-TLS1.3" << true << "TLS1.3";
    QTest::newRow("TLS 1.2 only") << "NORMAL:-VERS-ALL:+VERS-TLS1.2" << true << "TLS1.2";
    QTest::newRow("TLS 1.1 only") << "NORMAL:-VERS-ALL:+VERS-TLS1.1" << false << "";
    QTest::newRow("TLS 1.0 only") << "NORMAL:-VERS-ALL:+VERS-TLS1.0" << false << "";
    QTest::newRow("whatever the server likes best") << "NORMAL" << true << "TLS1.3";
}

void TestXmppTls::tlsVersions()
{
    QFETCH(QString, priority);
    QFETCH(bool, signsIn);
    QFETCH(QString, version);

    FrontedServer server;
    QVERIFY(server.start(priority.toStdString()));
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    QueuedSignalSpy problems(m_login, &LoginServer::sigConnectionProblem);
    m_login->loginSeverfunction(QStringLiteral("25"), kPassword, QStringLiteral("localhost"),
                                QStringLiteral("127.0.0.1"), QString::number(server.front->port()),
                                QStringLiteral("1"));
    const QList<QVariant> first = SignalWait::firstMatch(
        reasons, [](const QList<QVariant> &) { return true; }, 60000);
    QVERIFY(!first.isEmpty());
    QCOMPARE(first.at(0).toString(), signsIn ? kConnected : kFailed);
    if (signsIn) {
        QCOMPARE(QString::fromStdString(server.front->lastVersion()), version);
        QVERIFY(loggedSoFar().contains(QStringLiteral("server certificate: verified")));
        return;
    }
    // Refused at the handshake, and the user is told it is the version, not
    // the certificate or the address.
    QCOMPARE(server.front->handshakes(), 0);
    QCOMPARE(problems.count(), 1);
    const QString problem = problems.at(0).at(0).toString();
    QVERIFY2(problem.contains(QStringLiteral("TLS 1.2")) &&
                 !problem.contains(QStringLiteral("证书")),
             qPrintable(problem));
    QVERIFY(!server.prosody.log().contains(QStringLiteral("Authenticated as")));
}

// The server ends the TLS session, asks for a renegotiation, sends a record
// that does not decrypt or a stanza beyond the limit: the client ends the
// connection and signs in again at once, long before a keep-alive would miss
// an answer.
void TestXmppTls::aSessionTheServerEndsOrBreaksReconnectsAtOnce_data()
{
    QTest::addColumn<int>("misdeed");
    QTest::addColumn<QString>("priority");
    QTest::addColumn<QString>("logged");

    QTest::newRow("renegotiation")
        << int(TlsFront::Misdeed::Renegotiate) << "NORMAL:-VERS-ALL:+VERS-TLS1.2"
        << "renegotiation";
    QTest::newRow("close_notify over TLS 1.3") << int(TlsFront::Misdeed::CloseNotify) << "NORMAL"
                                               << "the server closed the TLS session";
    QTest::newRow("close_notify over TLS 1.2")
        << int(TlsFront::Misdeed::CloseNotify) << "NORMAL:-VERS-ALL:+VERS-TLS1.2"
        << "the server closed the TLS session";
    QTest::newRow("garbage record") << int(TlsFront::Misdeed::Garbage) << "NORMAL"
                                    << "connection ended:";
    QTest::newRow("stanza beyond the limit") << int(TlsFront::Misdeed::LargeStanza) << "NORMAL"
                                             << "a stanza larger than 1048576 bytes";
}

void TestXmppTls::aSessionTheServerEndsOrBreaksReconnectsAtOnce()
{
    QFETCH(int, misdeed);
    QFETCH(QString, priority);
    QFETCH(QString, logged);

    // The keep-alive would take minutes to notice; the bounds below are
    // generous for a loaded machine and still well short of that.
    LoginServer::setKeepAliveIntervalForTests(300000);
    FrontedServer server;
    QVERIFY(server.start(priority.toStdString()));
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    m_login->loginSeverfunction(QStringLiteral("25"), kPassword, QStringLiteral("localhost"),
                                QStringLiteral("127.0.0.1"), QString::number(server.front->port()),
                                QStringLiteral("1"));
    QTRY_COMPARE_WITH_TIMEOUT(reasons.count(), 1, 60000);
    QCOMPARE(reasons.at(0).at(0).toString(), kConnected);

    QElapsedTimer clock;
    clock.start();
    // Larger than the limit and far larger than anything the client should hold.
    const std::size_t large = 64 * 1024 * 1024;
    server.front->misbehave(TlsFront::Misdeed(misdeed), large);
    QTRY_COMPARE_WITH_TIMEOUT(server.front->closedByClient(), 1, 60000);
    // Signed in again; the front serves one connection at a time, so on a
    // loaded machine an attempt may time out while it finishes the old one.
    QTRY_VERIFY_WITH_TIMEOUT(reasons.count() >= 3 && reasons.last().at(0).toString() == kConnected,
                             60000);
    QCOMPARE(reasons.at(1).at(0).toString(), kFailed);
    QVERIFY(server.front->handshakes() >= 2);
    QVERIFY2(clock.elapsed() < 150000, "noticed by the keep-alive, not the stream");
    QVERIFY2(loggedSoFar().contains(logged), qPrintable(logged));
    if (TlsFront::Misdeed(misdeed) == TlsFront::Misdeed::LargeStanza)
        QVERIFY(server.front->largeStanzaBytesSent() < large); // the client stopped reading
    LoginServer::setKeepAliveIntervalForTests(250);
}

void TestXmppTls::theDomainOfATypedAddressIsItsHost_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("domain");
    QTest::newRow("bare host") << QStringLiteral("oa.example.com")
                               << QStringLiteral("oa.example.com");
    QTest::newRow("host and port")
        << QStringLiteral("OA.Example.com:8080") << QStringLiteral("oa.example.com");
    QTest::newRow("http address") << QStringLiteral("http://10.0.0.5:8080/oa")
                                  << QStringLiteral("10.0.0.5");
    QTest::newRow("https address")
        << QStringLiteral("https://oa.example.com/") << QStringLiteral("oa.example.com");
    QTest::newRow("nothing typed") << QString() << QStringLiteral("localhost");
}

void TestXmppTls::theDomainOfATypedAddressIsItsHost()
{
    QFETCH(QString, typed);
    QFETCH(QString, domain);
    QCOMPARE(XmppDomains::hostOf(typed), domain);
    SettingsFile::write(QStringLiteral("login"), QStringLiteral("dnsip"), typed);
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("accountDomain"), QString());
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("conferenceDomain"), QString());
    QCOMPARE(XmppDomains::account(), domain);
    QCOMPARE(XmppDomains::conference(), QStringLiteral("conference.") + domain);
}

QTEST_MAIN(TestXmppTls)
#include "tst_xmpptls.moc"
