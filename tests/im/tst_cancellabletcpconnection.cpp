// The messaging client's TCP connection: a write to a connection the server
// has reset fails and the program goes on (the library's own writes raise
// SIGPIPE, whose default action ends a program; QtTest reports it as a fatal
// error); the server's name look-up keeps the attempt's time limit and ends
// at once on a sign-out, and a look-up left behind ends and frees itself.
// ctest-labels: threaded
#include "im/cancellabletcpconnection.h"
#include "loopbacklistener.h"

#include <QtTest>

#include <gloox/connectiondatahandler.h>
#include <gloox/logsink.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class Handler : public gloox::ConnectionDataHandler
{
public:
    void handleReceivedData(const gloox::ConnectionBase *, const std::string &) override {}
    void handleConnect(const gloox::ConnectionBase *) override { connected = true; }
    void handleDisconnect(const gloox::ConnectionBase *, gloox::ConnectionError error) override
    {
        disconnection = error;
    }

    bool connected = false;
    gloox::ConnectionError disconnection = gloox::ConnNoError;
};

// The system's resolver waiting for a name server that does not answer: it
// answers only once the test releases it, then with a real list (127.0.0.1)
// that whoever holds the look-up must free. Its end waits until every copy of
// it, and so every look-up that ran it, is gone.
class HeldResolver
{
public:
    HeldResolver() : m_gate(std::make_shared<Gate>()), m_token(std::make_shared<Token>(m_gate)) {}
    ~HeldResolver()
    {
        if (!releaseAndAwaitLookUps(10000))
            qWarning("a held look-up did not end");
    }
    HeldResolver(const HeldResolver &) = delete;
    HeldResolver &operator=(const HeldResolver &) = delete;

    CancellableTcpConnection::Resolver resolver() const
    {
        return
            [token = m_token](const char *, const char *port, const addrinfo *, addrinfo **result) {
                Gate &gate = *token->gate;
                {
                    std::unique_lock<std::mutex> lock(gate.mutex);
                    ++gate.entered;
                    gate.changed.notify_all();
                    gate.changed.wait(lock, [&gate] { return gate.open; });
                }
                addrinfo hints{};
                hints.ai_family = AF_INET;
                hints.ai_socktype = SOCK_STREAM;
                hints.ai_flags = AI_NUMERICHOST;
                const int status = ::getaddrinfo("127.0.0.1", port, &hints, result);
                std::lock_guard<std::mutex> lock(gate.mutex);
                if (status == 0 && *result)
                    ++gate.listsHandedOver;
                return status;
            };
    }

    bool awaitEntered(int count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_gate->mutex);
        return m_gate->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [this, count] { return m_gate->entered >= count; });
    }

    // Lets every held look-up answer and waits until they have all ended.
    bool releaseAndAwaitLookUps(int timeoutMs)
    {
        CancellableTcpConnection::setResolverForTests({});
        std::unique_lock<std::mutex> lock(m_gate->mutex);
        m_gate->open = true;
        m_gate->changed.notify_all();
        lock.unlock();
        m_token.reset();
        lock.lock();
        return m_gate->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [this] { return m_gate->lookUpsEnded; });
    }

    int listsHandedOver() const
    {
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        return m_gate->listsHandedOver;
    }

private:
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int entered = 0;
        int listsHandedOver = 0;
        bool lookUpsEnded = false;
    };
    // Shared by every copy of the resolver: the last copy's end is the end of
    // the last look-up that could still run it.
    struct Token
    {
        explicit Token(std::shared_ptr<Gate> gate) : gate(std::move(gate)) {}
        ~Token()
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            gate->lookUpsEnded = true;
            gate->changed.notify_all();
        }
        const std::shared_ptr<Gate> gate;
    };

    std::shared_ptr<Gate> m_gate;
    std::shared_ptr<Token> m_token;
};

} // namespace

Q_DECLARE_METATYPE(gloox::ConnectionError)
Q_DECLARE_METATYPE(QtMsgType)

class TestCancellableTcpConnection : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void writingToAResetConnectionFails();
    void aNameThatDoesNotResolveFails_data();
    void aNameThatDoesNotResolveFails();
    void aLookUpThatDoesNotAnswerIsGivenUp_data();
    void aLookUpThatDoesNotAnswerIsGivenUp();
    void anAnsweredLookUpConnects();
    void aLookUpGivenUpEndsAndFreesItselfLater();
};

void TestCancellableTcpConnection::cleanup()
{
    CancellableTcpConnection::setResolverForTests({});
    CancellableTcpConnection::setTimeLimitForTests(10000);
}

void TestCancellableTcpConnection::writingToAResetConnectionFails()
{
    int port = 0;
    const int listener = LoopbackListener::open(1, &port);
    QVERIFY(listener >= 0);
    Handler handler;
    gloox::LogSink log;
    CancellableTcpConnection connection(&handler, log, "127.0.0.1", port, nullptr);
    QCOMPARE(connection.connect(), gloox::ConnNoError);
    QVERIFY(handler.connected);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    QVERIFY(accepted >= 0);
    // The server resets the connection: closed at once, nothing lingering.
    const linger reset{1, 0};
    QCOMPARE(::setsockopt(accepted, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    ::close(accepted);

    // The receive worker reads the reset first (its read takes the socket's
    // error), and a write from another thread (a keep-alive, the sign-out's
    // last words) comes before the library closes the socket: that write
    // fails with a broken pipe, which used to end the program here.
    QTest::qWait(50);
    int error = 0;
    socklen_t length = sizeof error;
    QCOMPARE(::getsockopt(connection.socket(), SOL_SOCKET, SO_ERROR, &error, &length), 0);
    QCOMPARE(error, ECONNRESET);
    QVERIFY(!connection.send(std::string(64, 'x')));
}

void TestCancellableTcpConnection::aNameThatDoesNotResolveFails_data()
{
    QTest::addColumn<int>("status");
    QTest::addRow("no such name") << int(EAI_NONAME);
    QTest::addRow("name server failure") << int(EAI_AGAIN);
    QTest::addRow("an answer without addresses") << 0;
}

void TestCancellableTcpConnection::aNameThatDoesNotResolveFails()
{
    QFETCH(int, status);
    CancellableTcpConnection::setResolverForTests(
        [status](const char *, const char *, const addrinfo *, addrinfo **result) {
            *result = nullptr;
            return status;
        });
    Handler handler;
    gloox::LogSink log;
    CancellableTcpConnection connection(&handler, log, "nowhere.invalid", 5222, nullptr);
    QTest::ignoreMessage(QtWarningMsg,
                         "messaging: the server's name could not be resolved: nowhere.invalid");
    QCOMPARE(connection.connect(), gloox::ConnDnsError);
    QCOMPARE(handler.disconnection, gloox::ConnDnsError);
    QVERIFY(!handler.connected);
}

void TestCancellableTcpConnection::aLookUpThatDoesNotAnswerIsGivenUp_data()
{
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<int>("signOutAfterMs"); // -1: never
    QTest::addColumn<gloox::ConnectionError>("outcome");
    QTest::addColumn<QtMsgType>("messageType");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("endsAfterMs");

    QTest::addRow("at the time limit")
        << 1000 << -1 << gloox::ConnDnsError << QtWarningMsg
        << QStringLiteral(
               "messaging: the server's name was not resolved within 1000 ms: held.example")
        << 1000;
    // The product's limit: a sign-out does not wait for it.
    QTest::addRow("at a sign-out")
        << 10000 << 200 << gloox::ConnConnectionRefused << QtDebugMsg
        << QStringLiteral("messaging: connection attempt given up while resolving held.example")
        << 200;
}

void TestCancellableTcpConnection::aLookUpThatDoesNotAnswerIsGivenUp()
{
    QFETCH(int, limitMs);
    QFETCH(int, signOutAfterMs);
    QFETCH(gloox::ConnectionError, outcome);
    QFETCH(QtMsgType, messageType);
    QFETCH(QString, message);
    QFETCH(int, endsAfterMs);
    // Enough for a loaded machine and a sanitizer build, far below the
    // product's limit.
    constexpr int kMarginMs = 2000;

    HeldResolver held;
    CancellableTcpConnection::setResolverForTests(held.resolver());
    CancellableTcpConnection::setTimeLimitForTests(limitMs);
    QElapsedTimer clock;
    const std::function<bool()> signedOut = [&clock, signOutAfterMs] {
        return signOutAfterMs >= 0 && clock.elapsed() >= signOutAfterMs;
    };
    Handler handler;
    gloox::LogSink log;
    CancellableTcpConnection connection(&handler, log, "held.example", 5222, signedOut);
    QTest::ignoreMessage(messageType, qPrintable(message));
    clock.start();
    QCOMPARE(connection.connect(), outcome);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(handler.disconnection, outcome);
    QVERIFY2(elapsed >= endsAfterMs, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < endsAfterMs + kMarginMs, qPrintable(QString::number(elapsed)));
    QVERIFY(!handler.connected);
    // The look-up is still held: given up, not answered.
    QVERIFY(held.awaitEntered(1, 10000));
    QCOMPARE(held.listsHandedOver(), 0);
}

void TestCancellableTcpConnection::anAnsweredLookUpConnects()
{
    std::atomic<int> lookUps{0};
    CancellableTcpConnection::setResolverForTests(
        [&lookUps](const char *host, const char *port, const addrinfo *hints, addrinfo **result) {
            ++lookUps;
            return ::getaddrinfo(host, port, hints, result);
        });
    int port = 0;
    const int listener = LoopbackListener::open(1, &port);
    QVERIFY(listener >= 0);
    Handler handler;
    gloox::LogSink log;
    CancellableTcpConnection connection(&handler, log, "127.0.0.1", port, nullptr);
    QCOMPARE(connection.connect(), gloox::ConnNoError);
    QVERIFY(handler.connected);
    QCOMPARE(lookUps.load(), 1);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    QVERIFY(accepted >= 0);
    ::close(accepted);
    connection.disconnect();
}

void TestCancellableTcpConnection::aLookUpGivenUpEndsAndFreesItselfLater()
{
    HeldResolver held;
    CancellableTcpConnection::setResolverForTests(held.resolver());
    CancellableTcpConnection::setTimeLimitForTests(300);
    {
        Handler handler;
        gloox::LogSink log;
        CancellableTcpConnection connection(&handler, log, "held.example", 5222, nullptr);
        QTest::ignoreMessage(
            QtWarningMsg,
            "messaging: the server's name was not resolved within 300 ms: held.example");
        QCOMPARE(connection.connect(), gloox::ConnDnsError);
        QVERIFY(held.awaitEntered(1, 10000));
    }
    // The connection is gone; the look-up answers only now, with a list that
    // nobody takes any more; the sanitizers would report a use of the freed
    // connection or a list never freed.
    QVERIFY(held.releaseAndAwaitLookUps(10000));
    QCOMPARE(held.listsHandedOver(), 1);
}

QTEST_GUILESS_MAIN(TestCancellableTcpConnection)
#include "tst_cancellabletcpconnection.moc"
