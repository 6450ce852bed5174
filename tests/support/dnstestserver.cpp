#include "dnstestserver.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The name of a query's question as dotted text, and where the question ends.
QByteArray questionName(const QByteArray &query, int *end)
{
    QByteArray name;
    int at = 12;
    while (at < query.size()) {
        const int length = quint8(query.at(at));
        if (length == 0) {
            *end = at + 1 + 4; // type and class
            return name;
        }
        if (length > 63 || at + 1 + length > query.size())
            break;
        if (!name.isEmpty())
            name += '.';
        name += query.mid(at + 1, length);
        at += 1 + length;
    }
    *end = -1;
    return QByteArray();
}

void put16(QByteArray &out, int value)
{
    out += char((value >> 8) & 0xff);
    out += char(value & 0xff);
}

} // namespace

DnsTestServer::DnsTestServer() = default;

DnsTestServer::~DnsTestServer()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : {m_socket, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

bool DnsTestServer::start()
{
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0 || ::pipe(m_wake) != 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { loop(); });
    return true;
}

void DnsTestServer::setAnswer(Answer answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = std::move(answer);
}

QByteArray DnsTestServer::lastName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastName;
}

QByteArray DnsTestServer::encodedName(const QByteArray &dotted)
{
    QByteArray out;
    for (const QByteArray &label : dotted.split('.')) {
        if (label.isEmpty())
            continue;
        out += char(label.size());
        out += label;
    }
    out += '\0';
    return out;
}

QByteArray DnsTestServer::srvReply(const QByteArray &query, const std::vector<Srv> &records,
                                   int rcode)
{
    int questionEnd = -1;
    questionName(query, &questionEnd);
    if (questionEnd < 0 || questionEnd > query.size())
        return QByteArray();
    QByteArray out = query.left(2);     // the query's id
    put16(out, 0x8180 | (rcode & 0xf)); // a reply, recursion wanted and available
    put16(out, 1);
    put16(out, int(records.size()));
    put16(out, 0);
    put16(out, 0);
    out += query.mid(12, questionEnd - 12);
    for (const Srv &record : records) {
        if (record.owner.isEmpty()) {
            out += char(0xc0); // the question's name, at offset 12
            out += char(12);
        } else {
            out += encodedName(record.owner);
        }
        put16(out, 33); // SRV
        put16(out, 1);  // IN
        put16(out, 0);
        put16(out, 60); // time to live
        const QByteArray target = !record.rawTarget.isEmpty() ? record.rawTarget
                                  : record.target == "."      ? QByteArray(1, '\0')
                                                              : encodedName(record.target);
        put16(out, 6 + target.size());
        put16(out, record.priority);
        put16(out, record.weight);
        put16(out, record.port);
        out += target;
    }
    return out;
}

void DnsTestServer::loop()
{
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            return;
        char buffer[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(m_socket, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (got <= 12)
            continue;
        const QByteArray query(buffer, int(got));
        int end = -1;
        QByteArray reply;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastName = questionName(query, &end);
            ++m_queries;
            if (m_answer)
                reply = m_answer(query);
        }
        if (!reply.isEmpty())
            ::sendto(m_socket, reply.constData(), size_t(reply.size()), 0,
                     reinterpret_cast<sockaddr *>(&from), fromLength);
    }
}
