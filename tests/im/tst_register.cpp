// In-band account registration against a real Prosody: the account and its
// fixed password, the conflict of a second registration, the session's port,
// the time limit for a silent server (which never holds the calling thread),
// passwords kept out of the logs, and the refusals of servers that make no
// accounts or no more from here (Prosody's and, where installed, ejabberd's).
// ctest-labels: threaded

#include "ejabberdserver.h"
#include "im/loginserver.h"
#include "im/register.h"
#include "prosodyserver.h"
#include "sessionsignin.h"
#include "shell/logsink.h"
#include "signalwait.h"

#include "queuedsignalspy.h"
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QtTest>

#include <mutex>

namespace {

QtMessageHandler previousHandler = nullptr;
std::mutex linesMutex;
QStringList loggedLines;

void teeMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    {
        std::lock_guard<std::mutex> lock(linesMutex);
        loggedLines << msg;
    }
    LogSink::outputMessage(type, context, msg);
    if (previousHandler)
        previousHandler(type, context, msg);
}

QStringList takeLines()
{
    std::lock_guard<std::mutex> lock(linesMutex);
    QStringList lines = loggedLines;
    loggedLines.clear();
    return lines;
}

const QString kScenePassword = QStringLiteral("typed-Secret-3377");

} // namespace

class TestRegister : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void emptyServerAddressDoesNothing();
    void registrationCreatesTheAccount();
    void secondRegistrationLogsConflict();
    void silentServerIsGivenUp();
    void logFilesNeverHoldThePassword();
    void refusalsSayWhy_data();
    void refusalsSayWhy();

private:
    // The attempt's result, once it is over.
    int registerUser(const QString &user, const QString &port = QStringLiteral("1"));

    ProsodyServer m_server;
};

void TestRegister::initTestCase()
{
    previousHandler = qInstallMessageHandler(teeMessage);
    QVERIFY(m_server.start());
    Register::setServerPortForTests(m_server.port());
}

void TestRegister::cleanupTestCase()
{
    LoginServer::getInstance()
        ->endForQuit(); // the workers log their last lines before the test's logger goes
    qInstallMessageHandler(previousHandler);
}

int TestRegister::registerUser(const QString &user, const QString &port)
{
    QueuedSignalSpy finished(Register::getInstance(), &Register::sigRegisterFinished);
    Register::getInstance()->registerToServer(user, kScenePassword, m_server.domain(),
                                              QStringLiteral("127.0.0.1"), port,
                                              QStringLiteral("7"));
    if (!SignalWait::until([&] { return finished.count() > 0; }, 20000))
        return -2;
    return finished.at(0).at(0).toInt();
}

void TestRegister::emptyServerAddressDoesNothing()
{
    takeLines();
    QElapsedTimer clock;
    clock.start();
    Register::getInstance()->registerToServer(
        QStringLiteral("25"), kScenePassword, QStringLiteral("x"), QString(),
        QString::number(m_server.port()), QStringLiteral("7"));
    QVERIFY(clock.elapsed() < 500);
    QVERIFY(takeLines().isEmpty());
    QVERIFY(!m_server.userExists(QStringLiteral("7pq25")));
}

void TestRegister::registrationCreatesTheAccount()
{
    // The session's port, here the test server's.
    Register::setServerPortForTests(-1);
    QCOMPARE(registerUser(QStringLiteral("25"), QString::number(m_server.port())),
             int(gloox::RegistrationSuccess));
    Register::setServerPortForTests(m_server.port());
    QVERIFY(m_server.userExists(QStringLiteral("7pq25")));
    QCOMPARE(m_server.storedPassword(QStringLiteral("7pq25")), QStringLiteral("574913"));

    // The session signs in to the new account with the fixed password.
    QVERIFY(signInSession(m_server, QStringLiteral("25"), Register::accountPassword(),
                          QStringLiteral("7")));
    LoginServer::getInstance()->logoutServer();
}

void TestRegister::secondRegistrationLogsConflict()
{
    takeLines();
    QCOMPARE(registerUser(QStringLiteral("25")), int(gloox::RegistrationConflict));
    const QStringList lines = takeLines();
    QVERIFY2(lines.contains(QStringLiteral("Register::(账号注册,账号),409.存在用户名\n")),
             qPrintable(lines.join(QLatin1Char('|'))));
    QCOMPARE(m_server.storedPassword(QStringLiteral("7pq25")), QStringLiteral("574913"));
}

void TestRegister::silentServerIsGivenUp()
{
    Register::setTimeLimitForTests(800);
    m_server.pause();
    takeLines();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(registerUser(QStringLiteral("26")), -1);
    const qint64 took = clock.elapsed();
    m_server.resume();
    Register::setTimeLimitForTests(15000);
    QVERIFY2(took >= 700 && took < 5000, qPrintable(QString::number(took)));
    bool loggedTimeout = false;
    for (const QString &line : takeLines())
        loggedTimeout = loggedTimeout || line.startsWith(QStringLiteral("Register:: 注册超时"));
    QVERIFY(loggedTimeout);

    // The server is fine again, and so is the next attempt.
    QCOMPARE(registerUser(QStringLiteral("26")), int(gloox::RegistrationSuccess));
    QVERIFY(m_server.userExists(QStringLiteral("7pq26")));
}

void TestRegister::logFilesNeverHoldThePassword()
{
    QDirIterator files(LogSink::logFolder(), QDir::Files);
    bool sawRegistration = false;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(!text.contains(kScenePassword));
        QVERIFY(!text.contains(Register::accountPassword()));
        sawRegistration = sawRegistration || text.contains(QStringLiteral("openfire注册参数"));
    }
    QVERIFY(sawRegistration);
}

// Refusals come with the reason the user is told: a server that makes no
// accounts, one that made one from this address already, and an account that
// exists (no refusal: the sign-in goes on with it).
void TestRegister::refusalsSayWhy_data()
{
    QTest::addColumn<QString>("kind");     // of server, as KIV_TEST_XMPP_SERVER names it
    QTest::addColumn<int>("registration"); // XmppTestServer::Registration
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QStringList>("refusals");

    QStringList kinds = {QStringLiteral("prosody")};
    if (EjabberdServer::isInstalled())
        kinds << QStringLiteral("ejabberd");
    for (const QString &kind : kinds) {
        QTest::addRow("%s: no registration", qPrintable(kind))
            << kind << int(XmppTestServer::Registration::Closed)
            << QList<int>{int(gloox::RegistrationUnknownError),
                          int(gloox::RegistrationUnknownError)}
            << QStringList{"no-service", "no-service"};
        // Prosody says "policy-violation" with a wait, ejabberd "resource-constraint".
        const gloox::RegistrationResult throttled = kind == QLatin1String("ejabberd")
                                                        ? gloox::RegistrationConstraint
                                                        : gloox::RegistrationUnknownError;
        QTest::addRow("%s: one account a while from here", qPrintable(kind))
            << kind << int(XmppTestServer::Registration::Throttled)
            << QList<int>{int(gloox::RegistrationSuccess), int(throttled)}
            << QStringList{"", "too-many"};
        QTest::addRow("%s: open, the account exists", qPrintable(kind))
            << kind << int(XmppTestServer::Registration::Open)
            << QList<int>{int(gloox::RegistrationSuccess), int(gloox::RegistrationConflict)}
            << QStringList{"", ""};
    }
}

void TestRegister::refusalsSayWhy()
{
    QFETCH(QString, kind);
    QFETCH(int, registration);
    QFETCH(QList<int>, results);
    QFETCH(QStringList, refusals);
    std::unique_ptr<XmppTestServer> server;
    if (kind == QLatin1String("ejabberd"))
        server = std::make_unique<EjabberdServer>();
    else
        server = std::make_unique<ProsodyServer>();
    server->setRegistration(XmppTestServer::Registration(registration));
    QVERIFY(server->start());
    Register::setServerPortForTests(server->port());
    // Two colleagues in a row, the second the same as the first on the open server.
    const QStringList users = {QStringLiteral("31"),
                               registration == int(XmppTestServer::Registration::Open)
                                   ? QStringLiteral("31")
                                   : QStringLiteral("32")};
    for (int i = 0; i < users.size(); ++i) {
        takeLines();
        QueuedSignalSpy finished(Register::getInstance(), &Register::sigRegisterFinished);
        Register::getInstance()->registerToServer(users.at(i), kScenePassword, server->domain(),
                                                  QStringLiteral("127.0.0.1"), QStringLiteral("1"),
                                                  QStringLiteral("7"));
        QVERIFY(SignalWait::until([&] { return finished.count() > 0; }, 20000));
        QCOMPARE(finished.at(0).at(0).toInt(), results.at(i));
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("7pq") + users.at(i));
        QCOMPARE(finished.at(0).at(2).toString(), refusals.at(i));
        const bool logged = takeLines().filter(QStringLiteral("refused to register")).size() == 1;
        QCOMPARE(logged, !refusals.at(i).isEmpty());
    }
    Register::setServerPortForTests(m_server.port());
}

QTEST_MAIN(TestRegister)
#include "tst_register.moc"
