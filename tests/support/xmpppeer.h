// A plain gloox client for chat and room tests: the other party of a
// conversation. It runs its own receive thread; every call from the test
// thread is handed to that thread, so gloox is only used from one place.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gloox/chatstate.h>
#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/message.h>
#include <gloox/messagehandler.h>
#include <gloox/mucroom.h>
#include <gloox/mucroomconfighandler.h>
#include <gloox/mucroomhandler.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class XmppPeer : public gloox::ConnectionListener,
                 public gloox::MessageHandler,
                 public gloox::MUCRoomHandler,
                 public gloox::MUCRoomConfigHandler
{
public:
    struct Received
    {
        QString type; // "chat", "groupchat", "normal", "error", "headline"
        QString from; // full JID as sent by the server
        QString body;
        QString id;
        QString subject;
        bool delayed = false;
        QString chatState;     // "composing", "paused", ... (XEP-0085); empty for none
        bool fromRoom = false; // reached a joined room's handler
        qint64 arrivedNs = 0;  // steady clock, when the peer's thread got it
    };

    XmppPeer(const QString &node, const QString &password, int port,
             const QString &domain = QStringLiteral("localhost"));
    ~XmppPeer() override;

    // Before connecting: `setUp` gives the client a TLS layer (the program's
    // own, where a benchmark compares like with like) and `verify` judges the
    // server's certificate. Without it the peer uses no TLS.
    void useTls(const std::function<void(gloox::Client &)> &setUp,
                std::function<bool(const gloox::CertInfo &)> verify);
    bool connectToServer(int timeoutMs = 15000);
    void disconnectFromServer();
    bool isConnected() const { return m_connected.load(); }
    QString bareJid() const;

    void sendChat(const QString &to, const QString &body);
    // A chat state alone (XEP-0085), as a typing colleague's client sends it.
    void sendChatState(const QString &to, gloox::ChatStateType state);
    // A message to `to` carrying `child` (an element, serialised), as a
    // hostile peer shapes one; the library parses it into a tag first.
    void sendMessageWith(const QString &to, const QString &child, const QString &body = QString());
    // Sends from the calling thread, as a client's GUI thread does, with an
    // id of the library's making, as the client's messages have.
    void sendChatNow(const QString &to, const QString &body);
    // Joins with `nick`; true once the room reflected the own presence.
    bool joinRoom(const QString &roomJid, const QString &nick, int timeoutMs = 10000);
    // Makes a new room whose members see each other's addresses, as the
    // client makes its groups; true once it is configured. `hideModerators`:
    // as the client made them once, members only, and the moderators'
    // presences go to nobody.
    bool makeRoom(const QString &roomJid, const QString &nick, bool hideModerators = false,
                  int timeoutMs = 10000);
    void sendToRoom(const QString &roomJid, const QString &body, const QString &id = QString());
    // Leaves a joined room; true once the room reflected the departure.
    bool leaveRoom(const QString &roomJid, int timeoutMs = 10000);
    // A mediated invitation through a room the peer has joined.
    void inviteToRoom(const QString &roomJid, const QString &invitee);
    bool wasKickedFrom(const QString &roomJid) const;
    bool waitForKick(const QString &roomJid, int timeoutMs = 10000);
    // Takes an occupant's voice and place (the peer must be a moderator).
    void kickFromRoom(const QString &roomJid, const QString &nick);
    // The nicknames of the other occupants of a joined room, as presences told them.
    QStringList occupants(const QString &roomJid) const;

    QList<Received> messages() const;
    void clearMessages();
    // Waits until a received message satisfies `match`; returns it in `found`.
    bool waitForMessage(const std::function<bool(const Received &)> &match, int timeoutMs,
                        Received *found = nullptr);
    bool waitForBody(const QString &body, int timeoutMs, Received *found = nullptr);
    bool waitForCount(int count, int timeoutMs); // until `count` messages were received

    // Runs `task` on the peer's thread and waits for it.
    void run(const std::function<void(gloox::Client &)> &task);

    void onConnect() override;
    void onDisconnect(gloox::ConnectionError e) override;
    bool onTLSConnect(const gloox::CertInfo &info) override;
    void handleMessage(const gloox::Message &msg, gloox::MessageSession *session) override;
    void handleMUCParticipantPresence(gloox::MUCRoom *room,
                                      const gloox::MUCRoomParticipant participant,
                                      const gloox::Presence &presence) override;
    void handleMUCMessage(gloox::MUCRoom *room, const gloox::Message &msg, bool priv) override;
    bool handleMUCRoomCreation(gloox::MUCRoom *room) override;
    void handleMUCSubject(gloox::MUCRoom *room, const std::string &nick,
                          const std::string &subject) override;
    void handleMUCInviteDecline(gloox::MUCRoom *room, const gloox::JID &invitee,
                                const std::string &reason) override;
    void handleMUCError(gloox::MUCRoom *room, gloox::StanzaError error) override;
    void handleMUCInfo(gloox::MUCRoom *room, int features, const std::string &name,
                       const gloox::DataForm *infoForm) override;
    void handleMUCItems(gloox::MUCRoom *room, const gloox::Disco::ItemList &items) override;
    void handleMUCConfigList(gloox::MUCRoom *, const gloox::MUCListItemList &,
                             gloox::MUCOperation) override
    {
    }
    void handleMUCConfigForm(gloox::MUCRoom *room, const gloox::DataForm &form) override;
    void handleMUCConfigResult(gloox::MUCRoom *room, bool success,
                               gloox::MUCOperation operation) override;
    void handleMUCRequest(gloox::MUCRoom *, const gloox::DataForm &) override {}

private:
    void loop();
    void record(const gloox::Message &msg, bool fromRoom);
    // Runs `action` on the peer's thread with a room the peer joined, if any.
    void inRoom(const QString &roomJid, const std::function<void(gloox::MUCRoom &)> &action);
    bool waitFor(const std::function<bool()> &condition, int timeoutMs);

    std::unique_ptr<gloox::Client> m_client;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::function<bool(const gloox::CertInfo &)> m_verifyTls;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_changed;
    std::vector<std::function<void()>> m_tasks;
    QList<Received> m_messages;
    std::map<std::string, std::unique_ptr<gloox::MUCRoom>> m_rooms; // peer thread only
    std::vector<std::string> m_making;                              // peer thread only
    bool m_hideModerators = false;                                  // peer thread only
    QList<QString> m_joined;
    QSet<QString> m_refused; // rooms whose entry was refused since it was last asked
    QList<QString> m_configured;
    QList<QString> m_kicked;
    std::map<QString, QStringList> m_occupants;
};
