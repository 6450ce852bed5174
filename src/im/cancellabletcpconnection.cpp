#include "im/cancellabletcpconnection.h"

#include <QDebug>

#include <gloox/mutexguard.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<int> timeLimitMs{10000};
constexpr int kSliceMilliseconds = 100;

using Clock = std::chrono::steady_clock;
using Resolver = CancellableTcpConnection::Resolver;

std::mutex resolverMutex;
Resolver resolverForTests; // guarded by resolverMutex; empty in the product

Resolver currentResolver()
{
    std::lock_guard<std::mutex> lock(resolverMutex);
    if (resolverForTests)
        return resolverForTests;
    return ::getaddrinfo;
}

// One name look-up. The system's resolver cannot be interrupted, so it runs
// on a thread of its own that shares this with the waiting connection: a
// connection that gives the look-up up leaves it to finish and free its
// answer later, and nothing it touches belongs to the connection.
struct NameLookup
{
    NameLookup(Resolver resolve, std::string host, std::string port, const addrinfo &hints)
        : resolve(std::move(resolve)), host(std::move(host)), port(std::move(port)), hints(hints)
    {
    }
    ~NameLookup()
    {
        if (addresses)
            ::freeaddrinfo(addresses);
    }
    NameLookup(const NameLookup &) = delete;
    NameLookup &operator=(const NameLookup &) = delete;

    void run()
    {
        addrinfo *found = nullptr;
        const int result = resolve(host.c_str(), port.c_str(), &hints, &found);
        std::lock_guard<std::mutex> lock(mutex);
        status = result;
        addresses = found;
        done = true;
        answered.notify_all();
    }

    const Resolver resolve;
    const std::string host;
    const std::string port;
    const addrinfo hints;

    std::mutex mutex;
    std::condition_variable answered;
    bool done = false; // this and the answer below are guarded by mutex
    int status = EAI_FAIL;
    addrinfo *addresses = nullptr;
};

void start(const std::shared_ptr<NameLookup> &lookup)
{
    try {
        std::thread([lookup] {
            ::pthread_setname_np(::pthread_self(), "name look-up");
            lookup->run();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: resolving here at least connects, as before,
        // though without a time limit.
        lookup->run();
    }
}

enum class LookupOutcome { Answered, TimedOut, Cancelled };

// Waits in slices for the look-up's answer; on Answered, `addresses` holds
// the list the caller frees, or null when the name did not resolve.
LookupOutcome waitFor(NameLookup &lookup, Clock::time_point deadline,
                      const std::function<bool()> &cancelled, addrinfo **addresses)
{
    std::unique_lock<std::mutex> lock(lookup.mutex);
    while (!lookup.done) {
        // `cancelled` may take locks of its own.
        lock.unlock();
        if (cancelled && cancelled())
            return LookupOutcome::Cancelled;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return LookupOutcome::TimedOut;
        lock.lock();
        lookup.answered.wait_until(
            lock, std::min(deadline, now + std::chrono::milliseconds(kSliceMilliseconds)),
            [&lookup] { return lookup.done; });
    }
    if (lookup.status == 0) {
        *addresses = lookup.addresses;
        lookup.addresses = nullptr;
    }
    return LookupOutcome::Answered;
}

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

void CancellableTcpConnection::setResolverForTests(Resolver resolver)
{
    std::lock_guard<std::mutex> lock(resolverMutex);
    resolverForTests = std::move(resolver);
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
    const std::string port = std::to_string(m_port > 0 ? m_port : 5222);
    // The look-up and the connection share one limit: the whole attempt ends
    // within it.
    const int limitMs = timeLimitMs.load();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    const auto lookup = std::make_shared<NameLookup>(currentResolver(), m_server, port, hints);
    start(lookup);
    addrinfo *addresses = nullptr;
    switch (waitFor(*lookup, deadline, m_cancelled, &addresses)) {
    case LookupOutcome::TimedOut:
        qWarning().noquote() << "messaging: the server's name was not resolved within" << limitMs
                             << "ms:" << QString::fromStdString(m_server);
        return fail(gloox::ConnDnsError);
    case LookupOutcome::Cancelled:
        qDebug().noquote() << "messaging: connection attempt given up while resolving"
                           << QString::fromStdString(m_server);
        return fail(gloox::ConnConnectionRefused);
    case LookupOutcome::Answered:
        break;
    }
    if (!addresses) {
        qWarning().noquote() << "messaging: the server's name could not be resolved:"
                             << QString::fromStdString(m_server);
        return fail(gloox::ConnDnsError);
    }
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
    // The end is for the reading side to report: told from here, it would
    // free the TLS session that is writing this very record.
    if (written < 0)
        ::shutdown(m_socket, SHUT_RDWR);
    return written >= 0;
}
