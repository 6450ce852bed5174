#include "im/messagingclient.h"

#include <QDebug>

#include <gloox/connectiontcpbase.h>

#include <sys/socket.h>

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

void MessagingClient::handleConnect(const gloox::ConnectionBase *connection)
{
    m_guard = StanzaSizeGuard(); // a new connection, a new stream
    gloox::Client::handleConnect(connection);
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
