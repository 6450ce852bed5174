#include "tlsfront.h"

#include "loopbacklistener.h"

#include <gnutls/gnutls.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace {

// Reads from a plain socket until `marker` and then a '>' came, within 10 s.
bool readPast(int fd, const char *marker)
{
    std::string seen;
    for (int slices = 0; slices < 100 && seen.size() < 65536;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            ++slices;
            continue;
        }
        char c;
        if (::recv(fd, &c, 1, 0) != 1)
            return false;
        seen.push_back(c);
        const std::size_t at = seen.find(marker);
        if (at != std::string::npos && c == '>' && seen.size() > at + std::strlen(marker))
            return true;
    }
    return false;
}

bool sendAll(int fd, const std::string &data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

// The client ended its side (it reads nothing more).
bool hungUp(int fd)
{
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Sends all of `data`, or gives up once the client ended its side: a client
// that stopped reading never makes room for the rest (the socket's sends
// time out, see serve()).
bool recordSendAll(gnutls_session_t session, int fd, const std::string &data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = gnutls_record_send(session, data.data() + sent,
                                             std::min<std::size_t>(data.size() - sent, 16384));
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) {
            if (hungUp(fd))
                return false;
            continue;
        }
        if (n < 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

} // namespace

TlsFront::TlsFront(int targetPort, const std::string &certificate, const std::string &key,
                   const std::string &priority)
    : m_targetPort(targetPort), m_certificate(certificate), m_key(key), m_priority(priority)
{
}

TlsFront::~TlsFront()
{
    m_stop.store(true);
    wake();
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_listener, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

bool TlsFront::start()
{
    // GnuTLS writes with send() and no MSG_NOSIGNAL: a client that went away
    // must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_listener = LoopbackListener::open(8, &m_port);
    if (m_listener < 0)
        return false;
    m_thread = std::thread([this] { loop(); });
    return true;
}

void TlsFront::wake()
{
    if (m_wake[1] >= 0 && ::write(m_wake[1], "x", 1) < 0) {
        // full: the thread is awake anyway
    }
}

void TlsFront::misbehave(Misdeed misdeed, std::size_t stanzaBytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_misdeeds.emplace_back(misdeed, stanzaBytes);
    }
    wake();
}

std::string TlsFront::lastVersion() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastVersion;
}

void TlsFront::loop()
{
    while (!m_stop.load()) {
        pollfd p[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) <= 0)
            continue;
        char drained[64];
        while (::read(m_wake[0], drained, sizeof drained) > 0) {
        }
        if (p[0].revents & POLLIN) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                serve(client);
                ::close(client);
            }
        }
    }
}

void TlsFront::serve(int client)
{
    // The stream as far as STARTTLS, spoken by the front itself.
    if (!readPast(client, "<stream:stream") ||
        !sendAll(client, "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                         "xmlns:stream='http://etherx.jabber.org/streams' id='front' "
                         "from='localhost' version='1.0'><stream:features><starttls "
                         "xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>"
                         "</stream:features>") ||
        !readPast(client, "<starttls") ||
        !sendAll(client, "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"))
        return;

    gnutls_certificate_credentials_t credentials;
    gnutls_certificate_allocate_credentials(&credentials);
    gnutls_certificate_set_x509_key_file(credentials, m_certificate.c_str(), m_key.c_str(),
                                         GNUTLS_X509_FMT_PEM);
    gnutls_session_t session;
    gnutls_init(&session, GNUTLS_SERVER);
    gnutls_priority_set_direct(session, m_priority.c_str(), nullptr);
    gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
    gnutls_transport_set_int(session, client);
    // A send into a client that stopped reading returns now and then, so
    // the front can notice that it went.
    const timeval sendLimit{0, 200000};
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    gnutls_handshake_set_timeout(session, 10000);
    int result;
    do {
        result = gnutls_handshake(session);
    } while (result < 0 && !gnutls_error_is_fatal(result));
    const int server = result < 0 ? -1 : LoopbackListener::connectTo(m_targetPort);
    if (result < 0 || server < 0) {
        m_failedHandshakes.fetch_add(1);
    } else {
        m_handshakes.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastVersion = gnutls_protocol_get_name(gnutls_protocol_get_version(session));
        }
        bool tlsOver = false; // after close_notify or garbage: nothing more is passed on
        char buffer[16384];
        for (bool open = true; open && !m_stop.load();) {
            std::deque<std::pair<Misdeed, std::size_t>> misdeeds;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                misdeeds.swap(m_misdeeds);
            }
            for (const auto &misdeed : misdeeds) {
                switch (misdeed.first) {
                case Misdeed::Renegotiate:
                    gnutls_rehandshake(session);
                    break;
                case Misdeed::CloseNotify:
                    gnutls_bye(session, GNUTLS_SHUT_WR);
                    tlsOver = true;
                    break;
                case Misdeed::Garbage:
                    // An application-data record whose contents do not decrypt.
                    sendAll(client, std::string("\x17\x03\x03\x00\x20", 5) + std::string(32, 'g'));
                    tlsOver = true;
                    break;
                case Misdeed::LargeStanza: {
                    std::string stanza = "<message from='1pq7@localhost/x' type='chat'><body>";
                    for (std::size_t sent = 0; sent < misdeed.second && !hungUp(client);) {
                        const std::size_t piece =
                            std::min<std::size_t>(misdeed.second - sent, 65536);
                        stanza.append(piece, 'a');
                        if (!recordSendAll(session, client, stanza))
                            break;
                        sent += piece;
                        m_largeSent.store(sent);
                        stanza.clear();
                    }
                    recordSendAll(session, client, "</body></message>");
                    break;
                }
                }
            }
            pollfd p[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (gnutls_record_check_pending(session) == 0 && ::poll(p, 3, -1) <= 0)
                continue;
            char drained[64];
            while (::read(m_wake[0], drained, sizeof drained) > 0) {
            }
            if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) ||
                gnutls_record_check_pending(session) > 0) {
                if (tlsOver) {
                    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        m_closedByClient.fetch_add(1);
                        open = false;
                    }
                    continue;
                }
                const ssize_t n = gnutls_record_recv(session, buffer, sizeof buffer);
                if (n > 0) {
                    open = sendAll(server, std::string(buffer, std::size_t(n)));
                } else if (n == 0 || gnutls_error_is_fatal(int(n))) {
                    m_closedByClient.fetch_add(1);
                    open = false;
                }
            }
            if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                if (n <= 0)
                    open = false;
                else if (!tlsOver)
                    open = recordSendAll(session, client, std::string(buffer, std::size_t(n)));
            }
        }
    }
    if (server >= 0)
        ::close(server);
    gnutls_deinit(session);
    gnutls_certificate_free_credentials(credentials);
}
