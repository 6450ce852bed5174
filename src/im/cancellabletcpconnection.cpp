#include "im/cancellabletcpconnection.h"

#include <QDebug>

#include <gloox/mutexguard.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<int> timeLimitMs{10000};
constexpr int kSliceMilliseconds = 100;

using Clock = std::chrono::steady_clock;

// A connected, blocking socket to one address, or -1.
int connectTo(const addrinfo &address, Clock::time_point deadline,
              const std::function<bool()> &cancelled)
{
    const int fd =
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    for (;;) {
        if (cancelled && cancelled())
            break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd pending{fd, POLLOUT, 0};
        const int ready = ::poll(&pending, 1, int(std::min<long long>(left, kSliceMilliseconds)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            break;
        // The library reads and writes blocking.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    ::close(fd);
    return -1;
}

} // namespace

CancellableTcpConnection::CancellableTcpConnection(gloox::ConnectionDataHandler *handler,
                                                   const gloox::LogSink &log,
                                                   const std::string &host, int port,
                                                   std::function<bool()> cancelled)
    : gloox::ConnectionTCPClient(handler, log, host, port), m_cancelled(std::move(cancelled))
{
}

void CancellableTcpConnection::setTimeLimitForTests(int milliseconds)
{
    timeLimitMs.store(milliseconds);
}

gloox::ConnectionError CancellableTcpConnection::fail(gloox::ConnectionError error)
{
    // As the library's own connect does: the client hears of it as a disconnection.
    m_state = gloox::StateDisconnected;
    m_handler->handleDisconnect(this, error);
    return error;
}

gloox::ConnectionError CancellableTcpConnection::connect()
{
    if (!m_handler)
        return gloox::ConnNotConnected;
    if (m_socket >= 0 && m_state > gloox::StateDisconnected)
        return gloox::ConnNoError;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *addresses = nullptr;
    const std::string port = std::to_string(m_port > 0 ? m_port : 5222);
    if (::getaddrinfo(m_server.c_str(), port.c_str(), &hints, &addresses) != 0 || !addresses) {
        qWarning().noquote() << "messaging: the server's name could not be resolved:"
                             << QString::fromStdString(m_server);
        return fail(gloox::ConnDnsError);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs.load());
    int fd = -1;
    for (const addrinfo *address = addresses; address && fd < 0; address = address->ai_next) {
        if (m_cancelled && m_cancelled())
            break;
        fd = connectTo(*address, deadline, m_cancelled);
    }
    ::freeaddrinfo(addresses);
    if (fd < 0) {
        if (m_cancelled && m_cancelled())
            qDebug().noquote() << "messaging: connection attempt given up";
        else
            qWarning().noquote() << "messaging: no connection to"
                                 << QString::fromStdString(m_server) << "port"
                                 << QString::fromStdString(port);
        return fail(gloox::ConnConnectionRefused);
    }
    // The library's own connect takes the open socket and starts the stream.
    m_socket = fd;
    m_state = gloox::StateDisconnected;
    return gloox::ConnectionTCPClient::connect();
}

bool CancellableTcpConnection::send(const std::string &data)
{
    ssize_t written = 0;
    {
        gloox::util::MutexGuard guard(m_sendMutex);
        if (data.empty() || m_socket < 0)
            return false;
        for (size_t done = 0; done < data.size(); done += size_t(written)) {
            do {
                written = ::send(m_socket, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            } while (written < 0 && errno == EINTR);
            if (written < 0)
                break;
        }
        m_totalBytesOut += long(data.size());
    }
    if (written < 0 && m_handler)
        m_handler->handleDisconnect(this, gloox::ConnIoError);
    return written >= 0;
}
