// A messaging client whose stream is watched ahead of the library's parser:
// a stanza beyond the size limit ends the connection, as does a TLS session
// the server ends or breaks (see XmppTls). Ended so, the connection reads as
// closed by the server, and the session reconnects at once instead of
// waiting for the keep-alive to miss its answers.
//
// It also keeps the books of stream management: one client is one session
// with the server, resumed over as many connections as it takes. A message
// sent with expectAck() is acknowledged once the server says it handled the
// stanza; until then the library keeps it and sends it again on a resumed
// connection. When the server no longer knows the session, what it never
// acknowledged is handed back (takeUnacknowledged) for a new session to send.
#pragma once

#include "im/stanzasizeguard.h"

#include <QString>
#include <QStringList>

#include <gloox/client.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>

class MessagingClient : public gloox::Client
{
public:
    // Hears of acknowledgements, on the thread that reads the stream.
    class AckListener
    {
    public:
        virtual ~AckListener() = default;
        // The server has these messages, oldest first.
        virtual void acknowledged(const QStringList &uuids) = 0;
        // These never went out: the client was not connected.
        virtual void notSent(const QStringList &uuids) = 0;
        // An acknowledgement is awaited from now on (see ackAskedAtMs).
        virtual void ackAsked() = 0;
    };

    MessagingClient(const gloox::JID &jid, const std::string &password);
    explicit MessagingClient(const std::string &server); // for registration

    // Shuts the client's socket: its next read reports the end. For the
    // thread that reads the stream; `why` goes to the log with `who`.
    static void breakOff(gloox::ClientBase &client, const char *who, const std::string &why);

    // Before the first connection; the listener outlives the client.
    void setAckListener(AckListener *listener) { m_ackListener = listener; }
    // Right after sending the message `uuid`, on the thread that reads the
    // stream. Without stream management, a message written is all one can
    // know: it is acknowledged at once.
    void expectAck(const QString &uuid);
    // Asks the server how many stanzas it handled, unless a question is open
    // or the stream has no stream management.
    void askAck();
    // The messages sent and never acknowledged, taken from the books.
    QStringList takeUnacknowledged();
    // Ends the session: first tells the server what arrived, so that it
    // keeps nothing back to deliver again at the next sign-in.
    void close();

    // The session is established (or resumed) on the current connection:
    // stanzas may go. Told by the session when it hears of the connection;
    // a new connection or a broken one ends it. Any thread.
    void setReady() { m_ready.store(true); }
    bool ready() const { return m_ready.load(); }

    // Steady-clock milliseconds when the open question was asked; -1: none.
    // Any thread.
    qint64 ackAskedAtMs() const { return m_ackAskedAtMs.load(); }
    // The server keeps the session for a resumption. Any thread.
    bool resumable() const { return m_resumable.load(); }
    // The latest connection resumed the session instead of starting one.
    bool resumed() const { return m_resumed.load(); }
    // The server refused to resume the session: a new client must take over.
    bool resumptionRefused() const { return m_resumptionRefused.load(); }

    // Calls `answer` with the reply to the stanza `id` the client sent to
    // `to` (a bare address): an iq's result or error, or the error answering
    // a message; a reply from anyone else is not one. On the thread that
    // reads the stream; the call comes before the library's handlers.
    void awaitReply(const std::string &id, const std::string &to,
                    std::function<void(const gloox::Tag &)> answer);

    // The stanza the library is handling now, for a handler it tells less
    // than the stanza says (a room's error names no message). Null outside
    // that; on the thread that reads the stream.
    const gloox::Tag *stanzaInHand() const { return m_inHand; }

    void handleTag(gloox::Tag *tag) override;
    void handleConnect(const gloox::ConnectionBase *connection) override;
    void handleDisconnect(const gloox::ConnectionBase *connection,
                          gloox::ConnectionError reason) override;
    void handleReceivedData(const gloox::ConnectionBase *connection,
                            const std::string &data) override;
    void handleDecryptedData(const gloox::TLSBase *base, const std::string &data) override;

private:
    bool watched(const std::string &data);
    bool managed() const; // stream management is on for this stream
    void handled(int count);

    StanzaSizeGuard m_guard;
    const gloox::Tag *m_inHand = nullptr;
    // Stanza id -> (addressee, answer).
    std::map<std::string, std::pair<std::string, std::function<void(const gloox::Tag &)>>>
        m_awaited;
    AckListener *m_ackListener = nullptr;
    // Stanza number (as the library counts them) -> uuid, oldest first.
    std::deque<std::pair<int, QString>> m_unacknowledged;
    std::atomic<qint64> m_ackAskedAtMs{-1};
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_resumable{false};
    std::atomic<bool> m_resumed{false};
    std::atomic<bool> m_resumptionRefused{false};
};
