// A messaging client whose stream is watched ahead of the library's parser:
// a stanza beyond the size limit ends the connection, as does a TLS session
// the server ends or breaks (see XmppTls). Ended so, the connection reads as
// closed by the server, and the session reconnects at once instead of
// waiting for the keep-alive to miss its answers.
#pragma once

#include "im/stanzasizeguard.h"

#include <gloox/client.h>

#include <string>

class MessagingClient : public gloox::Client
{
public:
    MessagingClient(const gloox::JID &jid, const std::string &password);
    explicit MessagingClient(const std::string &server); // for registration

    // Shuts the client's socket: its next read reports the end. For the
    // thread that reads the stream; `why` goes to the log with `who`.
    static void breakOff(gloox::ClientBase &client, const char *who, const std::string &why);

    void handleConnect(const gloox::ConnectionBase *connection) override;
    void handleReceivedData(const gloox::ConnectionBase *connection,
                            const std::string &data) override;
    void handleDecryptedData(const gloox::TLSBase *base, const std::string &data) override;

private:
    bool watched(const std::string &data);

    StanzaSizeGuard m_guard;
};
