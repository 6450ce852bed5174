// The messaging session against a real Prosody in token mode
// (tools/prosody/mod_auth_oa_token.lua): only a current token of the OA
// server for the account itself signs in; the fixed password, other users'
// tokens, expired, tampered and foreign ones are refused and reported as
// refused; registration is off; a refused reconnection comes back with a
// renewed token.
// ctest-labels: threaded

#include "im/loginserver.h"
#include "im/register.h"
#include "prosodyserver.h"
#include "signalwait.h"

#include "queuedsignalspy.h"
#include <QDateTime>
#include <QFile>
#include <QtTest>

namespace {

// The reason text counted as a successful sign-in, both when waiting in cameUp and in the last
// case.
const QString kConnected = QStringLiteral("即时通讯服务连接成功");
const QString kFailed = QStringLiteral("即时通讯服务连接失败");
const QString kUser = QStringLiteral("25");
const QString kNode = QStringLiteral("1pq25");

// Whole seconds since the epoch, the unit in which every tokenFor call below is given its expiry.
qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

class TestTokenAuth : public QObject
{
    Q_OBJECT

    ProsodyServer m_server;
    LoginServer *m_login = nullptr;

    // Starts one sign-in attempt as user kUser; the server's domain is passed as both the domain
    // and the host.
    void signIn(const QString &password)
    {
        m_login->loginSeverfunction(kUser, password, m_server.domain(), m_server.domain(),
                                    QString::number(m_server.port()), QStringLiteral("1"));
    }

    // Whether the attempt begun last came up (true) or was refused (false),
    // waiting for whichever comes first.
    bool cameUp(QSignalSpy &reasons, QSignalSpy &refused)
    {
        // Scans every reason heard so far, so a success that arrived before the wait began still
        // counts.
        const auto connected = [&] {
            for (const QList<QVariant> &args : reasons)
                if (args.at(0) == kConnected)
                    return true;
            return false;
        };
        // Stops at the first success or refusal, or after 15000 ms; the result is then taken from
        // connected() alone, so a timeout reads as not up.
        SignalWait::until([&] { return connected() || refused.count() > 0; }, 15000);
        return connected();
    }

private slots:
    void initTestCase()
    {
        // The token mode has to be set before start() so the server comes up refusing anything but
        // OA tokens.
        m_server.setAuthentication(ProsodyServer::Authentication::OaToken);
        QVERIFY(m_server.start());
        m_login = LoginServer::getInstance();
    }

    // The sign-out's own end is heard before the next case begins.
    void cleanup()
    {
        QSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
        // Only a session that was running ends with a kFailed reason; a refused attempt has
        // already ended, and waiting for that reason would fail the cleanup.
        const bool wasConnected = m_login->isRunning();
        m_login->logoutServer();
        if (wasConnected)
            QVERIFY(!SignalWait::firstMatch(reasons, [](const QList<QVariant> &args) {
                         return args.at(0) == kFailed;
                     }).isEmpty());
    }

    void cleanupTestCase()
    {
        m_login->endForQuit();
        m_server.stop();
    }

    void signIn_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("refusal"); // the server's log line; empty: accepted
        // Valid for 300 seconds from when the rows are built, so the accepted row must run within
        // that span.
        const QString right = m_server.tokenFor(kNode, now() + 300);
        QString tamperedMac = right;
        // Flips the last character between '0' and '1' so it always differs: a token ending in '7'
        // gets '0', one ending in '0' gets '1'.
        tamperedMac[tamperedMac.size() - 1] = right.endsWith(QLatin1Char('0')) ? '1' : '0';
        // Keeps everything from the first colon on and puts now()+600 before it, so only the part
        // ahead of the colon changes.
        const QString laterExpiry =
            QString::number(now() + 600) + right.mid(right.indexOf(QLatin1Char(':')));
        QTest::newRow("its own current token") << right << QString();
        QTest::newRow("the fixed password")
            << QStringLiteral("574913") << QStringLiteral("not a token");
        QTest::newRow("another user's token")
            << m_server.tokenFor(QStringLiteral("1pq26"), now() + 300)
            << QStringLiteral("token does not match the user");
        QTest::newRow("an expired token")
            << m_server.tokenFor(kNode, now() - 1) << QStringLiteral("token expired");
        QTest::newRow("a tampered code")
            << tamperedMac << QStringLiteral("token does not match the user");
        QTest::newRow("a tampered expiry")
            << laterExpiry << QStringLiteral("token does not match the user");
        QTest::newRow("a token of another secret")
            << m_server.tokenFor(kNode, now() + 300, QByteArray(40, 'x'))
            << QStringLiteral("token does not match the user");
        // Three days, 259200 seconds, is further ahead than the server's oa_token_max_lifetime
        // allows.
        QTest::newRow("a token that claims to live for days")
            << m_server.tokenFor(kNode, now() + 3 * 86400)
            << QStringLiteral("token lives longer than oa_token_max_lifetime");
        QTest::newRow("a token with a sign")
            << QStringLiteral("-") + right << QStringLiteral("not a token");
    }

    void signIn()
    {
        QFETCH(QString, password);
        QFETCH(QString, refusal);
        // Four rows share the reason "token does not match the user", so only a line beyond the
        // count taken before the attempt proves this row's refusal.
        const QString line = QStringLiteral("token refused for '%1': %2").arg(kNode, refusal);
        const int linesBefore = m_server.log().count(line);
        QSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
        QSignalSpy refused(m_login, &LoginServer::sigAuthenticationRefused);
        signIn(password);
        const bool up = cameUp(reasons, refused);
        if (refusal.isEmpty()) {
            QVERIFY(up);
            QCOMPARE(refused.count(), 0);
            return;
        }
        // A refusal must come as exactly one sigAuthenticationRefused, not as a timeout or a
        // repeated attempt.
        QVERIFY(!up);
        QCOMPARE(refused.count(), 1);
        // Refused for the reason the case is about.
        QVERIFY2(SignalWait::until([&] { return m_server.log().count(line) > linesBefore; }, 5000),
                 qPrintable(m_server.log().right(2000)));
    }

    void registrationIsOff()
    {
        // The port is set before getInstance(), so the Register instance targets this server.
        Register::setServerPortForTests(m_server.port());
        Register *registration = Register::getInstance();
        QSignalSpy finished(registration, &Register::sigRegisterFinished);
        registration->registerToServer(kUser, QStringLiteral("574913"), m_server.domain(),
                                       m_server.domain(), QString::number(m_server.port()),
                                       QStringLiteral("1"));
        QVERIFY(finished.wait(15000));
        const int result = finished.at(0).at(0).toInt();
        // Both 0 and 2 count as a failure of this check; the value is printed when it fails.
        QVERIFY2(result != 0 && result != 2, qPrintable(QString::number(result)));
        // The attempt must not have created the node on the server.
        QVERIFY(!m_server.userExists(kNode));
        QSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
        QSignalSpy refused(m_login, &LoginServer::sigAuthenticationRefused);
        signIn(QStringLiteral("574913"));
        QVERIFY(!cameUp(reasons, refused));
        QCOMPARE(refused.count(), 1);
    }

    // The secret changes while the user is signed in: the reconnection after
    // the server's restart is refused, and a renewed token brings it back.
    void aRefusedReconnectionComesBackWithARenewedToken()
    {
        {
            // These spies live only in this block, so the reasons of the first sign-in are not
            // among those checked after the restart.
            QSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
            QSignalSpy refused(m_login, &LoginServer::sigAuthenticationRefused);
            signIn(m_server.tokenFor(kNode, now() + 300));
            QVERIFY(cameUp(reasons, refused));
        }
        // Writing 48 bytes of 'n' over the secret file means the token that signed in no longer
        // verifies once the server restarts.
        const QByteArray newSecret(48, 'n');
        QFile secret(m_server.tokenSecretFile());
        QVERIFY(secret.open(QIODevice::WriteOnly | QIODevice::Truncate));
        secret.write(newSecret + '\n');
        secret.close();

        QSignalSpy refused(m_login, &LoginServer::sigAuthenticationRefused);
        QSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
        QVERIFY(m_server.restart());
        // The client's own reconnection after the restart, still using the old token, has to be
        // refused within 30 s.
        QVERIFY(refused.wait(30000));
        QVERIFY(!m_login->isRunning());
        // Drops the reasons heard during the restart, so only what follows the renewal can match
        // kConnected.
        reasons.clear();
        // A token signed with the new secret; renewPassword alone must bring the session back,
        // with no call to signIn.
        m_login->renewPassword(m_server.tokenFor(kNode, now() + 300, newSecret));
        QVERIFY(!SignalWait::firstMatch(
                     reasons, [](const QList<QVariant> &args) { return args.at(0) == kConnected; },
                     15000)
                     .isEmpty());
        QVERIFY(m_login->isRunning());
    }
};

QTEST_MAIN(TestTokenAuth)
#include "tst_tokenauth.moc"
