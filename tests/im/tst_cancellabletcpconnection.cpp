// The messaging client's TCP connection: a write to a connection the server
// has reset fails and the program goes on (the library's own writes raise
// SIGPIPE, whose default action ends a program; QtTest reports it as a fatal
// error).
#include "im/cancellabletcpconnection.h"
#include "loopbacklistener.h"

#include <QtTest>

#include <gloox/connectiondatahandler.h>
#include <gloox/logsink.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class Handler : public gloox::ConnectionDataHandler
{
public:
    void handleReceivedData(const gloox::ConnectionBase *, const std::string &) override {}
    void handleConnect(const gloox::ConnectionBase *) override { connected = true; }
    void handleDisconnect(const gloox::ConnectionBase *, gloox::ConnectionError) override {}

    bool connected = false;
};

} // namespace

class TestCancellableTcpConnection : public QObject
{
    Q_OBJECT

private slots:
    void writingToAResetConnectionFails();
};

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

QTEST_GUILESS_MAIN(TestCancellableTcpConnection)
#include "tst_cancellabletcpconnection.moc"
