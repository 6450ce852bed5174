// One-to-one chat over the messaging session: sends chat bodies and delivery
// receipts, and hands incoming ones to the scene. Published as "singleChat".
// It hears of the session's clients as a session listener and uses them on
// the receive worker it is given.
#pragma once

#include "im/messagearchive.h"
#include "im/newmessagesound.h"
#include "im/scenehandover.h"
#include "im/sessionlistener.h"
#include "local/receivedmessage.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <gloox/chatstatehandler.h>
#include <gloox/client.h>
#include <gloox/messageeventhandler.h>
#include <gloox/messagehandler.h>
#include <gloox/messagesession.h>
#include <gloox/messagesessionhandler.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

class ReceiveWorker;

class SingleChat : public QObject,
                   public SessionListener,
                   public gloox::MessageHandler,
                   public gloox::MessageEventHandler,
                   public gloox::MessageSessionHandler,
                   public gloox::ChatStateHandler
{
    Q_OBJECT
public:
    // The sender's user id when `node`@`domain` has exactly the shape of a
    // colleague's address; 0 otherwise.
    static int colleagueShapedId(const QString &node, const QString &domain);
    static int colleagueShapedId(const QString &node, const QString &domain,
                                 const QString &accountDomain);

    static SingleChat *getInstance();

    Q_INVOKABLE void sendMsg(int msgType, QString strMsg, QString strJid, QString uuid, bool,
                             QString myname);
    Q_INVOKABLE void _slot_Msgcallbcak(QString jid, QString uuid);
    // Tells a colleague the user is typing to him (XEP-0085 "composing") or
    // stopped ("paused"); nothing when the user turned it off
    // ([IM] typingNotifications=false) or there is no connection.
    Q_INVOKABLE void sendTyping(QString strJid, bool typing);
    Q_INVOKABLE void setuser(QString struser);
    Q_INVOKABLE void setPClient(gloox::Client *pClient);
    Q_INVOKABLE gloox::Client *getPClient();

    // SessionListener: a new client takes incoming chats; a connected one
    // asks for copies of what the user's other computers send and receive,
    // and, unless it resumed its session, for what the server's archive
    // holds since the last fetch; a client given up takes its kept session
    // along.
    void clientAttached(const std::shared_ptr<gloox::Client> &client) override;
    void clientConnected(const std::shared_ptr<gloox::Client> &client) override;
    void clientRetired(gloox::Client *client) override;

    NewMessageSound &sound() { return m_sound; }

    void handleMessageSession(gloox::MessageSession *session) override;
    void handleMessage(const gloox::Message &msg, gloox::MessageSession *session) override;
    void handleMessageEvent(const gloox::JID &from, gloox::MessageEventType event) override;
    void handleChatState(const gloox::JID &from, gloox::ChatStateType state) override;

signals:
    // A one-to-one message or receipt as ReceivedBody reads it, its send
    // time the delay stamp's or the receiver's clock; the sender's user id
    // when the sender's address has the shape of a colleague's on the account
    // domain (0 otherwise), and the sender's bare address, by which the scene
    // tells a colleague of its directory from a stranger. For a message the
    // user sent from another computer (`message.outgoing`), the id and the
    // address are those of the colleague it went to. Emitted on this
    // object's thread, in the order received, a few milliseconds' worth per
    // turn of its event loop.
    void singleMessage(ReceivedMessage message, int gid, QString from);
    // A direct invitation to a room reached chat; the room manager judges it.
    // On the receive worker.
    void directRoomInvitation(QString strFrom, QString strRoom, int bodyLength);
    // A room's invitation that came while the user was signed out, found in
    // the server's archive: the room's address and the inviter's, as the
    // room named him. The room manager judges it. On the receive worker.
    void archivedRoomInvitation(QString strRoom, QString strInviter);
    void _sig_Msgcallbcak(QString strMsg, int gid);
    // The server answered a message of sendMsg with an error: the message
    // `uuid` did not reach its colleague. `strCondition` is the protocol's
    // error condition ("service-unavailable" for an account that does not
    // exist). In order with singleMessage.
    void sigMsgUndelivered(QString uuid, QString strCondition);
    // A colleague is typing to the user (XEP-0085), or stopped: his user id
    // and bare address as singleMessage gives them.
    void peerTyping(int gid, QString from, bool typing);

private:
    explicit SingleChat(ReceiveWorker &worker, QObject *parent = nullptr);

    // Sends `body`; a message with a uuid is remembered under its stanza id
    // until its error answer could come.
    void sendChat(const QString &jid, const QString &body, const QString &uuid = QString());
    void disposeKeptSessionLocked();
    void messageBounced(const gloox::Message &msg);
    // Hands a chat message to the scene: one received, or (`outgoing`) one
    // the user sent from another computer; `live` when it came just now
    // (not from the archive), `stamp` the archive's time for one without a
    // delay mark of its own.
    void take(const gloox::Message &msg, bool outgoing, bool live = true,
              const std::string &stamp = std::string(), bool history = false);
    void takeArchived(const gloox::Message &msg, const ArchiveResult &result);
    // A copy the server made of what another computer of the user's sent or
    // received; taken only from the user's own account.
    void takeCopy(const gloox::Message &msg);
    // The account and conference domains, read from the settings once per
    // client: every stanza needs them, and reading the settings file for
    // each one held a burst back.
    std::pair<QString, QString> domains();

    ReceiveWorker &m_worker;
    std::mutex m_mutex; // guards the members below
    std::shared_ptr<gloox::Client> m_client;
    gloox::MessageSession *m_keptSession = nullptr;
    gloox::Client *m_keptSessionClient = nullptr; // the client that owns the kept session
    QString m_user;
    std::pair<QString, QString> m_domains; // account, conference; empty until first needed
    // Stanza id -> uuid of the latest messages sent, oldest first; errors
    // come back within seconds, so a short list does.
    std::deque<std::pair<std::string, QString>> m_sentIds;

    std::atomic<gloox::Client *> m_clientPointer{nullptr};
    NewMessageSound m_sound;
    MessageArchive m_archive; // on the receive worker
    // What the receive worker read, on its way to the scene.
    SceneHandover m_toScene{8, this};
};
