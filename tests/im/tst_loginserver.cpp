// The messaging session against a real Prosody: sign-in and its signals, the
// installation resource, keep-alive, reconnection after lost pings and after a
// server restart, sign-out, what its listeners hear and on which thread, and
// passwords kept out of the log files.
// ctest-labels: threaded

#include "im/loginserver.h"
#include "im/messaging.h"
#include "im/register.h"
#include "im/sessionlistener.h"
#include "im/singlechat.h"
#include "local/fileio.h"
#include "prosodyserver.h"
#include "shell/logsink.h"
#include "signalwait.h"
#include "tcprelay.h"
#include "xmpppeer.h"

#include "queuedsignalspy.h"
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

#include <gloox/connectionbase.h>

#include <functional>
#include <mutex>

namespace {

const QString kPassword = QStringLiteral("pw-Secret-8817");
const QString kPeerPassword = QStringLiteral("peer-Secret-5521");
const QString kConnected = QStringLiteral("即时通讯服务连接成功");
const QString kFailed = QStringLiteral("即时通讯服务连接失败");

QtMessageHandler previousHandler = nullptr;

// Everything goes to the log files as in the product, and to stderr for the test log.
void teeMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    LogSink::outputMessage(type, context, msg);
    if (previousHandler)
        previousHandler(type, context, msg);
}

// Writes down what the session tells it: "attached 1", "retired 1" and so on,
// clients numbered in the order they were attached, and the thread of each call.
class RecordingListener : public SessionListener
{
public:
    void clientAttached(const std::shared_ptr<gloox::Client> &client) override
    {
        note("attached", client.get());
    }
    void clientConnected(const std::shared_ptr<gloox::Client> &client) override
    {
        note("connected", client.get());
    }
    void clientRetired(gloox::Client *client) override { note("retired", client); }
    void signedOut() override { note("signed out", nullptr); }

    QStringList events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    QStringList threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
        m_threads.clear();
        m_clients.clear();
    }

private:
    void note(const char *event, gloox::Client *client)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QString text = QLatin1String(event);
        if (client) {
            if (text == QLatin1String("attached"))
                m_clients << client;
            else if (!m_clients.contains(client))
                return; // a client of an earlier test
            text += QStringLiteral(" %1").arg(m_clients.indexOf(client) + 1);
        }
        m_events << text;
        m_threads << QThread::currentThread()->objectName();
    }

    mutable std::mutex m_mutex;
    QStringList m_events;
    QStringList m_threads;
    QList<gloox::Client *> m_clients;
};

// Outlives the application, which signs the session out as it ends.
RecordingListener recorder;

// The names of this process's threads, as the system knows them.
// Voluntary context switches of this process's threads named `name`.
long wakeUpsOf(const QString &name)
{
    long total = 0;
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        QFile comm(task + QStringLiteral("/comm"));
        QFile status(task + QStringLiteral("/status"));
        if (!comm.open(QIODevice::ReadOnly) ||
            QString::fromUtf8(comm.readAll()).trimmed() != name ||
            !status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(24).trimmed().toLong();
    }
    return total;
}

QStringList threadNames()
{
    QStringList names;
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile comm(tasks.next() + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

} // namespace

class TestLoginServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void emptyServerAddressDoesNothing();
    void signOutBeforeSignInIsHarmless();
    void signInReportsSuccessAndTime();
    void installationNumberIsKeptAcrossSignIns();
    void userIdOfNonNumericNameIsZero();
    void wrongPasswordReportsFailure();
    void signOutTwiceReportsFailureOnce();
    void answeredPingsNeverReconnect();
    void signedInWorkerSleepsBetweenStanzas();
    void unansweredPingsReconnect();
    void serverRestartIsSurvived();
    void listenersHearTheClientsOnTheReceiveWorker();
    void startExeRunsTheProgramWithThePath();
    void quittingSignsOut();
    void retryPausesGrow_data();
    void retryPausesGrow();
    void brokenConnectionIsBackSoonAfterTheServer();
    void reconnectNowDoesNotWaitForThePause();
    void signOutDuringAReconnectionHolds();
    void quitDuringAReconnectionEndsWithinSeconds();
    void guiThreadAnswersWhileConnectionsAreDropped();
    void logFilesNeverHoldThePassword();

private:
    void signIn(const QString &user = QStringLiteral("25"), const QString &password = kPassword,
                const QString &serverName = QStringLiteral("localhost"));
    bool waitForReason(QSignalSpy &spy, const QString &reason, int timeoutMs = 15000);
    void signOut();
    bool peerMessageArrives(const QString &text);
    // Signed in through `relay`, which then drops everything: a reconnection is under way.
    bool reconnectingInADroppedNetwork(TcpRelay &relay);

    ProsodyServer m_server;
    LoginServer *m_login = nullptr;
};

void TestLoginServer::initTestCase()
{
    previousHandler = qInstallMessageHandler(teeMessage);
    QVERIFY(m_server.start());
    QVERIFY(m_server.addUser(QStringLiteral("1pq25"), kPassword));
    QVERIFY(m_server.addUser(QStringLiteral("1pqabc"), kPassword));
    QVERIFY(m_server.addUser(QStringLiteral("1pq90"), kPeerPassword));
    LoginServer::setKeepAliveIntervalForTests(250);
    Messaging::connectParts();
    m_login = LoginServer::getInstance();
    m_login->addListener(&recorder);
}

void TestLoginServer::cleanupTestCase()
{
    m_login->endForQuit(); // the workers log their last lines before the test's logger goes
    qInstallMessageHandler(previousHandler);
}

void TestLoginServer::cleanup()
{
    if (!m_server.isRunning())
        QVERIFY(m_server.restart());
    m_server.resume();
    signOut();
}

void TestLoginServer::signIn(const QString &user, const QString &password,
                             const QString &serverName)
{
    m_login->loginSeverfunction(user, password, serverName, m_server.domain(),
                                QString::number(m_server.port()), QStringLiteral("1"));
}

bool TestLoginServer::waitForReason(QSignalSpy &spy, const QString &reason, int timeoutMs)
{
    return !SignalWait::firstMatch(
                spy, [&](const QList<QVariant> &args) { return args.at(0) == reason; }, timeoutMs)
                .isEmpty();
}

void TestLoginServer::signOut()
{
    if (!m_login->getPLoginClient())
        return;
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    const bool wasConnected = m_login->isRunning();
    m_login->logoutServer();
    if (wasConnected)
        QVERIFY(waitForReason(reasons, kFailed));
    QTest::qWait(100); // let the workers see the sign-out
}

bool TestLoginServer::peerMessageArrives(const QString &text)
{
    QueuedSignalSpy received(SingleChat::getInstance(), &SingleChat::singleMessage);
    XmppPeer peer(QStringLiteral("1pq90"), kPeerPassword, m_server.port());
    if (!peer.connectToServer())
        return false;
    peer.sendChat(QString::fromStdString(m_login->getJid().full()), text);
    return !SignalWait::firstMatch(received, [&](const QList<QVariant> &args) {
                return args.at(0).value<ReceivedMessage>().text == text && args.at(1).toInt() == 90;
            }).isEmpty();
}

void TestLoginServer::emptyServerAddressDoesNothing()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    QueuedSignalSpy times(m_login, &LoginServer::sigGetLoginTime);
    m_login->loginSeverfunction(QStringLiteral("25"), kPassword, QStringLiteral("localhost"),
                                QString(), QString::number(m_server.port()), QStringLiteral("1"));
    QTest::qWait(300);
    QVERIFY(!m_login->getPLoginClient());
    QCOMPARE(reasons.count(), 0);
    QCOMPARE(times.count(), 0);
}

void TestLoginServer::signOutBeforeSignInIsHarmless()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    m_login->logoutServer();
    m_login->logoutServer();
    m_login->reloginSever(); // nothing stored to sign in with
    QTest::qWait(200);
    QVERIFY(!m_login->getPLoginClient());
    QCOMPARE(reasons.count(), 0);
}

void TestLoginServer::signInReportsSuccessAndTime()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    QueuedSignalSpy times(m_login, &LoginServer::sigGetLoginTime);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // The address is only where to connect: the account keeps its domain.
    m_login->loginSeverfunction(QStringLiteral("25"), kPassword, QStringLiteral("localhost"),
                                QStringLiteral("127.0.0.1"), QString::number(m_server.port()),
                                QStringLiteral("1"));
    QVERIFY(m_login->getPLoginClient());
    QVERIFY(waitForReason(reasons, kConnected));
    QTRY_COMPARE_WITH_TIMEOUT(times.count(), 1, 5000);

    const QDateTime stamp =
        QDateTime::fromString(times.at(0).at(0).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(stamp.isValid());
    QVERIFY(stamp >= before && stamp <= QDateTime::currentDateTime());
    QCOMPARE(times.at(0).at(1).toInt(), 25);
    QVERIFY(m_login->isRunning());

    const QString number =
        FileIo().readIniFile(QStringLiteral("IMLogin"), QStringLiteral("IMLoginNumber"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{8}$")).match(number).hasMatch());
    const gloox::JID jid = m_login->getJid();
    QCOMPARE(QString::fromStdString(jid.full()), QStringLiteral("1pq25@localhost/PC") + number);
    QCOMPARE(QString::fromStdString(m_login->currentClient()->jid().server()),
             QStringLiteral("localhost"));
    QCOMPARE(m_login->currentClient()->connectionImpl()->server(), std::string("127.0.0.1"));
}

void TestLoginServer::installationNumberIsKeptAcrossSignIns()
{
    FileIo settings;
    settings.writeIniFile(QStringLiteral("IMLogin"), QStringLiteral("IMLoginNumber"),
                          QStringLiteral("04719382"));
    for (int round = 0; round < 2; ++round) {
        QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
        QueuedSignalSpy beats(m_login, &LoginServer::sigGetHeartBeatCount);
        signIn();
        QVERIFY(waitForReason(reasons, kConnected));
        QCOMPARE(QString::fromStdString(m_login->getJid().resource()),
                 QStringLiteral("PC04719382"));
        // Keep-alive runs again after a sign-out and a new sign-in.
        QTRY_VERIFY_WITH_TIMEOUT(beats.count() >= 2, 5000);
        signOut();
    }
    QCOMPARE(settings.readIniFile(QStringLiteral("IMLogin"), QStringLiteral("IMLoginNumber")),
             QStringLiteral("04719382"));
}

void TestLoginServer::userIdOfNonNumericNameIsZero()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    QueuedSignalSpy times(m_login, &LoginServer::sigGetLoginTime);
    signIn(QStringLiteral("abc"));
    QVERIFY(waitForReason(reasons, kConnected));
    QTRY_COMPARE_WITH_TIMEOUT(times.count(), 1, 5000);
    QCOMPARE(times.at(0).at(1).toInt(), 0);
}

void TestLoginServer::wrongPasswordReportsFailure()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    QueuedSignalSpy times(m_login, &LoginServer::sigGetLoginTime);
    signIn(QStringLiteral("25"), QStringLiteral("not-the-password"));
    QVERIFY(waitForReason(reasons, kFailed));
    QTest::qWait(300);
    QCOMPARE(times.count(), 0);
    for (const QList<QVariant> &args : reasons)
        QCOMPARE(args.at(0).toString(), kFailed);
    QVERIFY(!m_login->isRunning());
}

void TestLoginServer::signOutTwiceReportsFailureOnce()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    signIn();
    QVERIFY(waitForReason(reasons, kConnected));
    reasons.clear();
    m_login->logoutServer();
    QVERIFY(waitForReason(reasons, kFailed));
    m_login->logoutServer();
    QTest::qWait(300);
    QCOMPARE(reasons.count(), 1);
    QVERIFY(!m_login->isRunning());
    QVERIFY(m_login->getPLoginClient()); // the client object stays
}

void TestLoginServer::answeredPingsNeverReconnect()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    QueuedSignalSpy beats(m_login, &LoginServer::sigGetHeartBeatCount);
    QueuedSignalSpy reconnections(m_login, &LoginServer::sigAddReconnectionNum);
    signIn();
    QVERIFY(waitForReason(reasons, kConnected));
    const int lostBefore = m_login->lostTotal();
    QTRY_VERIFY_WITH_TIMEOUT(beats.count() >= 8, 10000);
    QCOMPARE(reconnections.count(), 0);
    for (int i = 1; i < beats.count(); ++i) {
        QCOMPARE(beats.at(i).at(0).toInt(), beats.at(i - 1).at(0).toInt() + 1);
        QCOMPARE(beats.at(i).at(1).toInt(), lostBefore);
    }
}

// Signed in with nothing to read or send, the receive worker sleeps: it woke
// five times a second to look for work that wakes it anyway.
void TestLoginServer::signedInWorkerSleepsBetweenStanzas()
{
    LoginServer::setKeepAliveIntervalForTests(60000);
    const auto restore = qScopeGuard([] { LoginServer::setKeepAliveIntervalForTests(250); });
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    signIn();
    QVERIFY(waitForReason(reasons, kConnected));
    QVERIFY(peerMessageArrives(QStringLiteral("awake for this")));
    const long before = wakeUpsOf(QStringLiteral("xmpp-receive"));
    QTest::qWait(2000);
    const long woken = wakeUpsOf(QStringLiteral("xmpp-receive")) - before;
    QVERIFY2(woken <= 2, qPrintable(QStringLiteral("%1 wake-ups in 2 s").arg(woken)));
    // and wakes for what comes.
    QVERIFY(peerMessageArrives(QStringLiteral("and this")));
}

void TestLoginServer::unansweredPingsReconnect()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    signIn();
    QVERIFY(waitForReason(reasons, kConnected));
    QueuedSignalSpy beats(m_login, &LoginServer::sigGetHeartBeatCount);
    QueuedSignalSpy reconnections(m_login, &LoginServer::sigAddReconnectionNum);
    const int lostBefore = m_login->lostTotal();

    m_server.pause();
    QTRY_VERIFY_WITH_TIMEOUT(reconnections.count() >= 1, 10000);
    reasons.clear();
    // The round of the reconnection counts the lost pings: at least the threshold.
    QTRY_VERIFY_WITH_TIMEOUT(beats.count() >= 2, 2000);
    int reconnectionRound = -1;
    for (int i = 1; i < beats.count(); ++i) {
        if (beats.at(i).at(1).toInt() > lostBefore) {
            reconnectionRound = i;
            break;
        }
    }
    QVERIFY(reconnectionRound > 0);
    QVERIFY(beats.at(reconnectionRound).at(1).toInt() - lostBefore >= 4);
    QCOMPARE(beats.at(reconnectionRound).at(0).toInt(),
             beats.at(reconnectionRound - 1).at(0).toInt() + 1);

    m_server.resume();
    QVERIFY(waitForReason(reasons, kConnected, 20000));
    QVERIFY(peerMessageArrives(QStringLiteral("after the pause")));
}

void TestLoginServer::serverRestartIsSurvived()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    signIn();
    QVERIFY(waitForReason(reasons, kConnected));
    QueuedSignalSpy reconnections(m_login, &LoginServer::sigAddReconnectionNum);
    reasons.clear();
    m_server.stop();
    QVERIFY(waitForReason(reasons, kFailed));
    // Reconnections keep failing while the server is away...
    QTRY_VERIFY_WITH_TIMEOUT(reconnections.count() >= 1, 10000);
    reasons.clear();
    QVERIFY(m_server.restart());
    // ...and the next one after its return succeeds.
    QVERIFY(waitForReason(reasons, kConnected, 20000));
    QVERIFY(peerMessageArrives(QStringLiteral("after the restart")));
}

void TestLoginServer::listenersHearTheClientsOnTheReceiveWorker()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    recorder.clear();
    signIn();
    QVERIFY(waitForReason(reasons, kConnected));
    // Both workers run on threads named for their jobs (keep-alive starts
    // right after the connection is reported).
    const auto named = [](const QString &name) { return threadNames().contains(name); };
    QVERIFY(named(QStringLiteral("xmpp-receive")));
    QVERIFY2(SignalWait::until([&] { return named(QStringLiteral("xmpp-keepalive")); }, 5000),
             qPrintable(threadNames().join(' ')));

    reasons.clear();
    m_login->reloginSever(); // a new client in place of the first
    QVERIFY(waitForReason(reasons, kConnected));
    m_login->logoutServer();
    const QStringList expected = {QStringLiteral("attached 1"),  QStringLiteral("connected 1"),
                                  QStringLiteral("retired 1"),   QStringLiteral("attached 2"),
                                  QStringLiteral("connected 2"), QStringLiteral("signed out")};
    QVERIFY2(SignalWait::until([&] { return recorder.events().size() >= expected.size(); }, 10000),
             qPrintable(recorder.events().join(", ")));
    QCOMPARE(recorder.events().mid(0, expected.size()), expected);
    for (const QString &thread : recorder.threads())
        QCOMPARE(thread, QStringLiteral("xmpp-receive"));
}

void TestLoginServer::startExeRunsTheProgramWithThePath()
{
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("open-it"));
    const QString record = folder.filePath(QStringLiteral("argument.txt"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(record).toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeUser);

    const QString path = folder.filePath(QStringLiteral("报告 2021.pdf"));
    m_login->startExe(program, path);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 5000);
    QFile written(record);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()), path);
}

void TestLoginServer::quittingSignsOut()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    signIn();
    QVERIFY(waitForReason(reasons, kConnected));
    reasons.clear();
    // The application's quit ends the session, so the pool's workers can end.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    QVERIFY(!m_login->isRunning());
    QVERIFY(waitForReason(reasons, kFailed));
}

void TestLoginServer::retryPausesGrow_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<double>("jitter");
    QTest::addColumn<int>("pause");
    QTest::newRow("at once") << 0 << 1.0 << 0;
    QTest::newRow("then a second") << 1 << 0.0 << 1000;
    QTest::newRow("two") << 2 << 0.0 << 2000;
    QTest::newRow("four") << 3 << 0.0 << 4000;
    QTest::newRow("sixteen") << 5 << 0.0 << 16000;
    QTest::newRow("capped at thirty") << 6 << 0.0 << 30000;
    QTest::newRow("still thirty") << 40 << 0.0 << 30000;
    QTest::newRow("a fifth more") << 2 << 1.0 << 2400;
    QTest::newRow("a fifth less") << 2 << -1.0 << 1600;
}

void TestLoginServer::retryPausesGrow()
{
    QFETCH(int, attempt);
    QFETCH(double, jitter);
    QFETCH(int, pause);
    QCOMPARE(LoginServer::retryPauseMilliseconds(attempt, jitter), pause);
}

void TestLoginServer::brokenConnectionIsBackSoonAfterTheServer()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    signIn();
    QVERIFY(waitForReason(reasons, kConnected));
    QueuedSignalSpy reconnections(m_login, &LoginServer::sigAddReconnectionNum);
    reasons.clear();
    QElapsedTimer clock;
    clock.start();
    m_server.stop();
    // The first reconnection comes at once, not after four lost pings.
    QTRY_VERIFY_WITH_TIMEOUT(reconnections.count() >= 1, 2000);
    // A few more fail while the server is away, with pauses in between.
    QTRY_VERIFY_WITH_TIMEOUT(reconnections.count() >= 3, 10000);
    // 0 + 1 + 2 s, each pause at least four fifths of its length.
    QVERIFY2(clock.elapsed() >= 2400, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(m_server.restart());
    const int attemptsBefore = reconnections.count();
    reasons.clear();
    // Back at the first attempt after the server: the next pause is at most
    // 4.8 s, after which nothing waits for lost pings or a longer pause. The
    // restarted server no longer knows the session, so that attempt's
    // resumption is refused and a new session follows at once.
    QVERIFY(waitForReason(reasons, kConnected, 15000));
    QVERIFY2(reconnections.count() <= attemptsBefore + 2,
             qPrintable(QStringLiteral("%1 attempts after the restart")
                            .arg(reconnections.count() - attemptsBefore)));
    QVERIFY(peerMessageArrives(QStringLiteral("back after the restart")));
}

void TestLoginServer::reconnectNowDoesNotWaitForThePause()
{
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    signIn();
    QVERIFY(waitForReason(reasons, kConnected));
    QueuedSignalSpy reconnections(m_login, &LoginServer::sigAddReconnectionNum);
    m_server.stop();
    // Attempts 1 to 4 take at least 0 + 0.8 + 1.6 + 3.2 s: the next pause is 8 s.
    QTRY_VERIFY_WITH_TIMEOUT(reconnections.count() >= 4, 15000);
    QVERIFY(m_server.restart());
    reasons.clear();
    QElapsedTimer clock;
    clock.start();
    m_login->reconnectNow();
    QVERIFY(waitForReason(reasons, kConnected, 5000));
    // Well before the pause's 6.4 s at the least.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
}

bool TestLoginServer::reconnectingInADroppedNetwork(TcpRelay &relay)
{
    if (!relay.start())
        return false;
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    m_login->loginSeverfunction(QStringLiteral("25"), kPassword, QStringLiteral("localhost"),
                                QStringLiteral("127.0.0.1"), QString::number(relay.port()),
                                QStringLiteral("1"));
    if (!waitForReason(reasons, kConnected))
        return false;
    QueuedSignalSpy reconnections(m_login, &LoginServer::sigAddReconnectionNum);
    relay.setDropping(true);
    // Pings go unanswered; the keep-alive worker starts a new connection,
    // which reaches the network and hangs there.
    return SignalWait::until([&] { return reconnections.count() >= 1; }, 10000) &&
           SignalWait::until([&] { return relay.acceptedConnections() >= 2; }, 5000);
}

void TestLoginServer::signOutDuringAReconnectionHolds()
{
    TcpRelay relay(m_server.port());
    QVERIFY(reconnectingInADroppedNetwork(relay));
    QueuedSignalSpy reasons(m_login, &LoginServer::sigGetConReason);
    m_login->logoutServer();
    // The network comes back at once: nothing begun before the sign-out may
    // come up after it.
    relay.setDropping(false);
    relay.cutAll();
    QTest::qWait(3000);
    for (const QList<QVariant> &args : reasons)
        QVERIFY2(args.at(0).toString() != kConnected, "signed in again after the sign-out");
    QVERIFY(!m_login->isRunning());
    QVERIFY(!m_login->signedInClient());
    QVERIFY(SignalWait::until(
        [] { return !threadNames().contains(QStringLiteral("xmpp-keepalive")); }, 1000));
}

void TestLoginServer::quitDuringAReconnectionEndsWithinSeconds()
{
    TcpRelay relay(m_server.port());
    QVERIFY(reconnectingInADroppedNetwork(relay));
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec(); // the quit signs out and waits for the workers
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!m_login->isRunning());
    // A thread waited for has finished its work; the system lets go of it a
    // moment later.
    const auto workersGone = [] {
        const QStringList threads = threadNames();
        return !threads.contains(QStringLiteral("xmpp-receive")) &&
               !threads.contains(QStringLiteral("xmpp-keepalive"));
    };
    QVERIFY2(SignalWait::until(workersGone, 1000), qPrintable(threadNames().join(' ')));
}

void TestLoginServer::guiThreadAnswersWhileConnectionsAreDropped()
{
    TcpRelay relay(m_server.port());
    QVERIFY(relay.start());
    relay.setDropping(true);
    // The GUI thread's event loop, sampled every 10 ms; first for a while with
    // nothing to do, as the reference of what the shared machine allows.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    ticker.start(10);
    QTest::qWait(1500);
    const qint64 idleGap = longestGap;
    longestGap = 0;
    qint64 longestCall = 0;
    const auto timed = [&](const std::function<void()> &call) {
        QElapsedTimer clock;
        clock.start();
        call();
        longestCall = std::max(longestCall, clock.elapsed());
    };
    const QString port = QString::number(relay.port());
    timed([&] {
        Register::getInstance()->registerToServer(
            QStringLiteral("71"), QString(), QStringLiteral("localhost"),
            QStringLiteral("127.0.0.1"), port, QStringLiteral("1"));
    });
    timed([&] {
        m_login->loginSeverfunction(QStringLiteral("25"), kPassword, QStringLiteral("localhost"),
                                    QStringLiteral("127.0.0.1"), port, QStringLiteral("1"));
    });
    QTRY_VERIFY_WITH_TIMEOUT(relay.acceptedConnections() >= 2, 5000);
    QTest::qWait(1500);
    timed([&] { m_login->logoutServer(); });
    QTest::qWait(300);
    ticker.stop();
    // A wait for the dropped connections would last their 10 s time limit;
    // a loaded machine under a sanitizer stretches a free event loop's gaps
    // to a tenth of a second now and then, so the bound lies between.
    QVERIFY2(longestCall < 500, qPrintable(QString::number(longestCall)));
    QVERIFY2(longestGap < std::max<qint64>(500, 2 * idleGap + 50),
             qPrintable(QStringLiteral("%1 ms (idle: %2 ms)").arg(longestGap).arg(idleGap)));
}

void TestLoginServer::logFilesNeverHoldThePassword()
{
    // Everything above logged a sign-in, reconnections and failures.
    QDirIterator files(LogSink::logFolder(), QDir::Files);
    int checked = 0;
    bool sawSignIn = false;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(!text.contains(kPassword), qPrintable(file.fileName()));
        QVERIFY(!text.contains(QStringLiteral("not-the-password")));
        sawSignIn = sawSignIn || text.contains(QStringLiteral("登录参数"));
        QVERIFY(!text.contains(QStringLiteral("发送心跳包总数1")) ||
                text.contains(QStringLiteral("******")));
        ++checked;
    }
    QVERIFY(checked > 0);
    QVERIFY(sawSignIn);
}

QTEST_MAIN(TestLoginServer)
#include "tst_loginserver.moc"
