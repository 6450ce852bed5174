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
    QTest::addColumn<QString>("logged"); // what the log says about it

    const int trusted = int(ProsodyServer::Certificate::Trusted);
    QTest::newRow("trusted server")
        << trusted << true << QString() << true << QStringLiteral("server certificate: verified");
    QTest::newRow("certificate for another name")
        << int(ProsodyServer::Certificate::WrongName) << true << QString() << false
        << QStringLiteral("issued for another name");
    QTest::newRow("self-signed foreign certificate")
        << int(ProsodyServer::Certificate::SelfSigned) << true << QString() << false
        << QStringLiteral("server certificate: REFUSED");
    QTest::newRow("no STARTTLS") << trusted << false << QString() << false
                                 << QStringLiteral("服务器没有提供TLS");
    QTest::newRow("no STARTTLS, TLS optional on purpose")
        << trusted << false << QStringLiteral("optional") << true
        << QStringLiteral("TLS is optional ([IM] tlsPolicy=optional)");
    QTest::newRow("trusted server, TLS optional")
        << trusted << true << QStringLiteral("optional") << true
        << QStringLiteral("server certificate: verified");
}

void TestXmppTls::serverIsAcceptedOrRefused()
{
    QFETCH(int, certificate);
    QFETCH(bool, tlsOffered);
    QFETCH(QString, policy);
    QFETCH(bool, signsIn);
    QFETCH(QString, logged);

    ProsodyServer server;
    server.setCertificate(ProsodyServer::Certificate(certificate));
    server.setTlsOffered(tlsOffered);
    QVERIFY(server.start());
    QVERIFY(server.addUser(QStringLiteral("1pq25"), kPassword));
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("tlsPolicy"), policy);

    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    m_login->loginSeverfunction(QStringLiteral("25"), kPassword, server.domain(),
                                QStringLiteral("127.0.0.1"), QString::number(server.port()),
                                QStringLiteral("1"));
    const QList<QVariant> first = SignalWait::firstMatch(
        reasons, [](const QList<QVariant> &) { return true; }, 15000);
    QVERIFY(!first.isEmpty());
    QCOMPARE(first.at(0).toString(), signsIn ? kConnected : kFailed);
    QCOMPARE(m_login->isRunning(), signsIn);
    QVERIFY2(loggedSoFar().contains(logged), qPrintable(logged));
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
