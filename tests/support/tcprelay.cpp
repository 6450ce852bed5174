#include "tcprelay.h"

#include "loopbacklistener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void closeIfOpen(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

TcpRelay::TcpRelay(int targetPort) : m_targetPort(targetPort) {}

TcpRelay::~TcpRelay()
{
    m_stop.store(true);
    if (m_wake[1] >= 0 && ::write(m_wake[1], "x", 1) < 0) {
    }
    if (m_thread.joinable())
        m_thread.join();
    for (Pair &pair : m_pairs) {
        closeIfOpen(pair.client);
        closeIfOpen(pair.server);
    }
    closeIfOpen(m_listener);
    closeIfOpen(m_wake[0]);
    closeIfOpen(m_wake[1]);
}

bool TcpRelay::start()
{
    m_listener = LoopbackListener::open(16, &m_port);
    if (m_listener < 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_thread = std::thread([this] { loop(); });
    return true;
}

void TcpRelay::cutAll()
{
    m_cut.store(true);
    if (::write(m_wake[1], "x", 1) < 0) {
    }
}

void TcpRelay::silenceOpen()
{
    m_silence.store(true);
    if (::write(m_wake[1], "x", 1) < 0) {
    }
    // Back once the relay's thread took it: nothing either side sends from
    // now on passes, not even what a loaded machine's relay had yet to read.
    while (m_silence.load() && m_thread.joinable())
        std::this_thread::yield();
}

void TcpRelay::loop()
{
    char buffer[16384];
    while (!m_stop.load()) {
        if (m_cut.exchange(false)) {
            for (Pair &pair : m_pairs) {
                closeIfOpen(pair.client);
                closeIfOpen(pair.server);
            }
            m_pairs.clear();
        }
        if (m_silence.exchange(false)) {
            for (Pair &pair : m_pairs)
                pair.silent = true;
        }
        std::vector<pollfd> fds;
        fds.push_back({m_listener, POLLIN, 0});
        fds.push_back({m_wake[0], POLLIN, 0});
        for (const Pair &pair : m_pairs) {
            fds.push_back({pair.client, POLLIN, 0});
            fds.push_back({pair.server, short(pair.server >= 0 ? POLLIN : 0), 0});
        }
        if (::poll(fds.data(), fds.size(), 200) <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            while (::read(m_wake[0], buffer, sizeof buffer) > 0) {
            }
        }
        std::vector<Pair> kept;
        for (size_t i = 0; i < m_pairs.size(); ++i) {
            Pair pair = m_pairs[i];
            bool open = true;
            for (int side = 0; side < 2 && open; ++side) {
                const pollfd &polled = fds[2 + 2 * i + side];
                if (!(polled.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                int &from = side == 0 ? pair.client : pair.server;
                const int to = side == 0 ? pair.server : pair.client;
                const ssize_t got = ::read(from, buffer, sizeof buffer);
                if (got <= 0 && pair.silent && to >= 0) {
                    closeIfOpen(from); // the other side never hears of the end either
                    continue;
                }
                if (got <= 0) {
                    open = false;
                    break;
                }
                if (m_dropping.load() || pair.silent || to < 0)
                    continue; // lost on the way
                ssize_t sent = 0;
                while (sent < got) {
                    const ssize_t n = ::send(to, buffer + sent, size_t(got - sent), MSG_NOSIGNAL);
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    sent += n;
                }
            }
            if (open) {
                kept.push_back(pair);
            } else {
                closeIfOpen(pair.client);
                closeIfOpen(pair.server);
            }
        }
        m_pairs.swap(kept);
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ++m_accepted;
                Pair pair;
                pair.client = client;
                pair.server = m_dropping.load() ? -1 : LoopbackListener::connectTo(m_targetPort);
                if (!m_dropping.load() && pair.server < 0)
                    ::close(client);
                else
                    m_pairs.push_back(pair);
            }
        }
    }
}
