#include "xmppcrowd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/connectiontcpbase.h>
#include <gloox/message.h>
#include <gloox/messagehandler.h>

#include <fcntl.h>
#include <poll.h>

struct XmppCrowd::Member : public gloox::ConnectionListener, public gloox::MessageHandler
{
    Member(XmppCrowd &crowd, const QString &node, const QString &password)
        : crowd(crowd),
          client(gloox::JID((node + QLatin1Char('@') + crowd.m_domain + QStringLiteral("/peer"))
                                .toStdString()),
                 password.toStdString(), crowd.m_port)
    {
        client.setServer("127.0.0.1");
        // Loopback, and the library's TLS layer would cost megabytes per member.
        client.setTls(gloox::TLSDisabled);
        client.registerConnectionListener(this);
        client.registerMessageHandler(this);
        client.setPresence(gloox::Presence::Available, 0);
    }

    void onConnect() override { connected = true; }
    void onDisconnect(gloox::ConnectionError) override { connected = false; }
    bool onTLSConnect(const gloox::CertInfo &) override { return true; }
    void handleMessage(const gloox::Message &msg, gloox::MessageSession *) override
    {
        if (msg.subtype() == gloox::Message::Error) {
            ++crowd.m_errors;
            crowd.m_lastError = QString::fromStdString(msg.from().full() + " " + msg.id());
        } else {
            ++crowd.m_chats;
        }
    }

    XmppCrowd &crowd;
    gloox::Client client;
    bool connected = false;
};

XmppCrowd::XmppCrowd(int port, const QString &domain) : m_port(port), m_domain(domain) {}

XmppCrowd::~XmppCrowd()
{
    disconnect();
}

bool XmppCrowd::connect(const QStringList &nodes, const QString &password, int timeoutMs)
{
    for (const QString &node : nodes) {
        m_members.push_back(std::make_unique<Member>(*this, node, password));
        gloox::Client &client = m_members.back()->client;
        if (!client.connect(false))
            return false;
        // The library's sockets would otherwise live on in every program the
        // test starts, and be counted as that program's.
        if (auto *tcp = dynamic_cast<gloox::ConnectionTCPBase *>(client.connectionImpl()))
            ::fcntl(tcp->socket(), F_SETFD, FD_CLOEXEC);
    }
    QElapsedTimer clock;
    clock.start();
    while (connectedCount() < size()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        pump();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

void XmppCrowd::disconnect()
{
    for (const auto &member : m_members)
        if (member->client.state() != gloox::StateDisconnected)
            member->client.disconnect();
    m_members.clear();
}

int XmppCrowd::connectedCount() const
{
    int count = 0;
    for (const auto &member : m_members)
        count += member->connected ? 1 : 0;
    return count;
}

void XmppCrowd::sendChat(int index, const QString &to, const QString &body)
{
    Member &member = *m_members.at(size_t(index));
    const gloox::Message message(gloox::Message::Chat, gloox::JID(to.toStdString()),
                                 body.toStdString());
    member.client.send(message);
}

void XmppCrowd::pump()
{
    // One poll for the whole crowd; one receive call reads one buffer's
    // worth, so a member that was sent much is read until it has nothing
    // more, up to a bound.
    std::vector<pollfd> sockets;
    std::vector<Member *> owners;
    for (const auto &member : m_members) {
        auto *tcp = dynamic_cast<gloox::ConnectionTCPBase *>(member->client.connectionImpl());
        if (member->client.state() != gloox::StateDisconnected && tcp && tcp->socket() >= 0) {
            sockets.push_back({tcp->socket(), POLLIN, 0});
            owners.push_back(member.get());
        }
    }
    for (int reads = 0; reads < 64 && !sockets.empty(); ++reads) {
        if (::poll(sockets.data(), sockets.size(), 0) <= 0)
            return;
        for (size_t i = 0; i < sockets.size(); ++i) {
            if (sockets[i].revents != 0 && owners[i]->client.state() != gloox::StateDisconnected)
                owners[i]->client.recv(0);
            if (owners[i]->client.state() == gloox::StateDisconnected)
                sockets[i].fd = -1; // poll skips it from now on
        }
    }
}
