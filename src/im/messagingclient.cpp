#include "im/messagingclient.h"

#include "im/gnutlsclient.h"
#include "im/steadyclock.h"

#include <QDebug>

#include <gloox/connectiontcpbase.h>
#include <gloox/tag.h>

#include <sys/socket.h>

#include <chrono>

MessagingClient::MessagingClient(const gloox::JID &jid, const std::string &password)
    : gloox::Client(jid, password)
{
}

MessagingClient::MessagingClient(const std::string &server) : gloox::Client(server) {}

void MessagingClient::breakOff(gloox::ClientBase &client, const char *who, const std::string &why)
{
    qWarning().noquote() << who << "connection ended:" << QString::fromStdString(why);
    auto *tcp = dynamic_cast<gloox::ConnectionTCPBase *>(client.connectionImpl());
    if (tcp && tcp->socket() >= 0)
        ::shutdown(tcp->socket(), SHUT_RDWR);
}

bool MessagingClient::managed() const
{
    return m_smContext == CtxSMEnabled || m_smContext == CtxSMResumed;
}

void MessagingClient::expectAck(const QString &uuid)
{
    if (uuid.isEmpty() || !m_ackListener)
        return;
    if (!ready()) {
        m_ackListener->notSent({uuid});
        return;
    }
    if (!managed()) {
        m_ackListener->acknowledged({uuid});
        return;
    }
    m_unacknowledged.emplace_back(stanzasSent(), uuid);
    askAck();
}

void MessagingClient::askAck()
{
    if (!managed() || !ready() || m_ackAskedAtMs.load() >= 0)
        return;
    m_ackAskedAtMs.store(steadyMs());
    reqStreamManagement();
    if (m_ackListener)
        m_ackListener->ackAsked();
}

void MessagingClient::close()
{
    if (state() == gloox::StateDisconnected)
        return;
    if (ready() && managed())
        ackStreamManagement();
    // The stream's end, then the TLS session's, before the socket closes: a
    // server that sees the connection merely drop takes it for a broken one
    // and keeps the session for a resumption, its rooms counting us in.
    send("</stream:stream>");
    if (auto *tls = dynamic_cast<GnuTlsClient *>(encryptionImpl()))
        tls->finish();
    disconnect();
}

QStringList MessagingClient::takeUnacknowledged()
{
    QStringList uuids;
    for (const auto &entry : m_unacknowledged)
        uuids << entry.second;
    m_unacknowledged.clear();
    return uuids;
}

void MessagingClient::handled(int count)
{
    QStringList uuids;
    while (!m_unacknowledged.empty() && m_unacknowledged.front().first <= count) {
        uuids << m_unacknowledged.front().second;
        m_unacknowledged.pop_front();
    }
    if (!uuids.isEmpty() && m_ackListener)
        m_ackListener->acknowledged(uuids);
}

void MessagingClient::handleTag(gloox::Tag *tag)
{
    const bool management = tag && tag->xmlns() == gloox::XMLNS_STREAM_MANAGEMENT;
    const bool resuming = m_smContext == CtxSMResume;
    // Known before the library reports the connection, within this call.
    if (management && tag->name() == "resumed")
        m_resumed.store(true);
    if (tag && !m_awaited.empty() && (tag->name() == "iq" || tag->name() == "message")) {
        const std::string type = tag->findAttribute("type");
        const auto awaited = m_awaited.find(tag->findAttribute("id"));
        if (awaited != m_awaited.end() &&
            (type == "error" || (tag->name() == "iq" && type == "result")) &&
            gloox::JID(tag->findAttribute("from")).bare() == awaited->second.first) {
            const std::function<void(const gloox::Tag &)> answer =
                std::move(awaited->second.second);
            m_awaited.erase(awaited);
            answer(*tag);
        }
    }
    m_inHand = tag;
    gloox::Client::handleTag(tag);
    m_inHand = nullptr;
    if (!management)
        return;
    const std::string &name = tag->name();
    if (name == "enabled") {
        const std::string resume = tag->findAttribute("resume");
        m_resumable.store(resume == "true" || resume == "1");
    } else if (name == "a" || name == "resumed") {
        if (name == "resumed") {
            // The library resumes a session only from its enabled state: the
            // next break must find it there again.
            m_smContext = CtxSMEnabled;
        }
        m_ackAskedAtMs.store(-1);
        handled(std::atoi(tag->findAttribute("h").c_str()));
        if (!m_unacknowledged.empty())
            askAck();
    } else if (name == "failed" && resuming) {
        // The server forgot the session (it restarted, or kept it too
        // short). The library would wait here for ever: this client ends,
        // and a new one sends again what was never acknowledged.
        m_resumable.store(false);
        m_resumptionRefused.store(true);
        breakOff(*this, "messaging:", "the server could not resume the session");
    }
}

void MessagingClient::awaitReply(const std::string &id, const std::string &to,
                                 std::function<void(const gloox::Tag &)> answer)
{
    m_awaited[id] = {to, std::move(answer)};
}

void MessagingClient::handleConnect(const gloox::ConnectionBase *connection)
{
    m_guard = StanzaSizeGuard(); // a new connection, a new stream
    m_resumed.store(false);
    m_ready.store(false);
    gloox::Client::handleConnect(connection);
}

void MessagingClient::handleDisconnect(const gloox::ConnectionBase *connection,
                                       gloox::ConnectionError reason)
{
    m_ackAskedAtMs.store(-1); // nobody answers on a connection that is gone
    m_ready.store(false);
    if (reason == gloox::ConnUserDisconnected)
        m_resumable.store(false); // the library ends the session itself then
    gloox::Client::handleDisconnect(connection, reason);
}

bool MessagingClient::watched(const std::string &data)
{
    if (m_guard.exceeded())
        return false; // ended already: the rest is not parsed
    if (m_guard.take(data))
        return true;
    breakOff(*this, "messaging:",
             "the server sent a stanza larger than " +
                 std::to_string(StanzaSizeGuard::kStanzaLimitBytes) + " bytes");
    return false;
}

void MessagingClient::handleReceivedData(const gloox::ConnectionBase *connection,
                                         const std::string &data)
{
    // Encrypted data is watched once decrypted.
    if (m_encryptionActive || watched(data))
        gloox::Client::handleReceivedData(connection, data);
}

void MessagingClient::handleDecryptedData(const gloox::TLSBase *base, const std::string &data)
{
    if (watched(data))
        gloox::Client::handleDecryptedData(base, data);
}
