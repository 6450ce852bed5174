// The room manager: the registry of joined rooms, creating, joining, inviting
// and removing members with their notices, and the room callbacks. Every room
// object is made, used and destroyed on the receive worker of the session;
// the registry itself is shared with the GUI thread under one lock. It hears
// of the session's clients as a session listener and reports what the scene
// must know through two signals, which the scene's entry relays.
#pragma once

#include "im/mucroomconfighandlertest.h"
#include "im/newmessagesound.h"
#include "im/sessionlistener.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <gloox/client.h>
#include <gloox/eventhandler.h>
#include <gloox/mucinvitationhandler.h>
#include <gloox/mucroom.h>
#include <gloox/mucroomhandler.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class ArchiveResult;
class LoginServer;
class MessageArchive;

class RoomInvitation : public QObject,
                       public SessionListener,
                       public gloox::MUCRoomHandler,
                       public gloox::MUCInvitationHandler,
                       public gloox::EventHandler
{
    Q_OBJECT
public:
    static RoomInvitation *getInstance();

    // Room JIDs and names are UTF-8 texts. `lastSeen` is the time (seconds
    // since 1970) of the last message seen in the room: the room is asked for
    // what came since (0: since a little before now).
    bool Jionroom(const QByteArray &roomJid, const QByteArray &user, qint64 lastSeen = 0);
    bool Creategrouproom(const QString &qname, const QString &jid, const QString &users,
                         const QString &myname, const QString &uuid);
    void AddRoomUser(const QString &user, const QString &username, const QString &jid,
                     const QString &qname, const QString &myname, const QString &uuid);
    void DelRoomUser(const QString &user, const QString &username, const QString &jid,
                     const QString &qname, const QString &myname, const QString &uuid);
    // Sends a body to a room of the registry, the message `uuid` (if any):
    // the room's reflection of it reports it sent, a refusal failed (see
    // groupMessageSent). For a room not in the registry it fails at once.
    void SendRoomMsg(const QByteArray &roomJid, const QByteArray &body,
                     const QString &uuid = QString());
    // Builds the group body of a message or notice and sends it.
    void sendGroupMessage(int msgType, const QString &msg, const QString &roomJid,
                          const QString &myName, const QString &groupName, const QString &uuid);

    bool hasRoom(const QString &roomJid) const;
    // Asks every room we are in whether it still counts us among its
    // occupants (XEP-0410: a ping to our own nickname); one that does not is
    // joined anew. Every few minutes by itself; any thread.
    void checkRooms();
    static constexpr int checkIntervalMs = 5 * 60 * 1000;
    // The configuration of a room this client made went to the server: the
    // members waiting for it are invited now, into the members-only room, so
    // the server lets them in. On the receive worker.
    void configurationSubmitted(gloox::MUCRoom *room);
    NewMessageSound &sound() { return m_sound; }

    // SessionListener: invitations of a new client come here; the room
    // objects of a client that is given up go, and are joined again on the
    // next client once it is connected; at a sign-out every room of the
    // account leaves the registry, so the next one starts with none.
    void clientAttached(const std::shared_ptr<gloox::Client> &client) override;
    void clientRetired(gloox::Client *client) override;
    void clientConnected(const std::shared_ptr<gloox::Client> &client) override;
    void signedOut() override;

    // How far before the last message seen a joining client asks for the
    // room's history: the clocks of senders and server differ.
    static constexpr qint64 historyMarginSeconds = 300;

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
    // The answer to a ping of checkRooms.
    void handleEvent(const gloox::Event &event) override;
    void handleMUCInvitation(const gloox::JID &room, const gloox::JID &from,
                             const std::string &reason, const std::string &body,
                             const std::string &password, bool cont,
                             const std::string &thread) override;
    // A direct invitation (XEP-0249) that reached one-to-one chat: `from` the
    // stanza's sender, `room` as the invitation names it, `length` the
    // stanza's body length, for the log. On the receive worker.
    void takeDirectInvitation(const gloox::JID &from, const std::string &room, std::size_t length);
    // Whether `jid` is a room's bare address on the organisation's conference service.
    static bool isConferenceRoom(const gloox::JID &jid);

signals:
    // A group message, live or from the room's history since the last one
    // seen: the message as ReceivedBody reads it, and `name`, where it came
    // from: the sender's full address, "/", the receiver's, "/", the message
    // id; `senderJid` is the writer's own bare address as the room reported
    // it (by his occupant id, or his nickname while he is in the room), ""
    // when the room did not say. On the receive worker.
    void groupMessage(const QVariantMap &message, const QString &name, const QString &senderJid);
    // A room of the conference service invited the user, on behalf of
    // `inviterJid`: the inviter's own address, or the room's address of his
    // nickname in rooms that hide their members' addresses. Nothing is
    // joined until the scene asks, which judges the inviter. On the receive
    // worker.
    void roomInvitation(const QString &roomJid, const QString &inviterJid);
    // The room sent the user out for good (kicked, banned, no longer a
    // member, room destroyed), as its own status said. On the receive worker.
    void roomLeft(const QString &roomJid, const QString &reason);
    // This client made a room: the member list as given, the room's address,
    // the group's name and the room's name. On the creating (GUI) thread.
    void groupCreated(const QString &members, const QString &roomJid, const QString &groupName,
                      const QString &roomName);
    // A message of ours came back from the room: every member has it. On the
    // receive worker.
    void groupMessageSent(const QString &uuid);
    // The room would not take a message of ours: refused again after
    // joining anew once ("not-acceptable", "item-not-found": the room forgot
    // us), refused for another reason, or the room was left first. `reason`
    // is "room:" and the condition, or "room:left" ("signed-out" at a
    // sign-out). On the receive worker, or on the caller's thread when the
    // room was never joined.
    void groupMessageFailed(const QString &uuid, const QString &reason);
    // The room refused an invitation or a removal whose notice is `uuid`:
    // `condition` as the room gave it. The notice of a refused invitation
    // is not sent. On the receive worker.
    void memberChangeRefused(const QString &roomJid, const QString &uuid, const QString &condition);

private:
    explicit RoomInvitation(LoginServer &session, QObject *parent = nullptr);

    struct Outgoing
    {
        QString uuid;
        std::string body;
        std::string id;       // the stanza's id; empty while it waits
        bool retried = false; // refused once, and sent again after joining anew
    };
    struct Room
    {
        std::shared_ptr<gloox::Client> client; // declared first: outlives the room object
        std::unique_ptr<gloox::MUCRoom> room;
        bool created = false;           // made by this client: it fills in the configuration
        bool entered = false;           // the room reflected our own presence
        qint64 lastSeen = 0;            // the newest message seen, seconds since 1970
        QStringList waitingInvitations; // member addresses, until the configuration is sent
        // Our messages the room has not reflected yet, oldest first. Those
        // written before it reflected our presence wait (it is joined again
        // after a new session, and would refuse them); all go again when it
        // is entered anew.
        std::deque<Outgoing> outgoing;
    };

    // Enters the room in the registry; false when it is there already.
    bool addRoom(const QString &roomJid, const std::shared_ptr<gloox::Client> &client, bool created,
                 qint64 lastSeen = 0);
    void openRoom(const QString &roomJid); // on the receive worker
    // Takes the room out of the registry when `room` is its joined object, so a
    // later invitation joins again; frees it after the current callback. When
    // the user was `removed` from the group, the scene hears of it. On the
    // receive worker.
    void dropRoom(gloox::MUCRoom *room, const char *why, bool removed);
    void noteSeen(const gloox::MUCRoom *room, qint64 seconds);
    void freeLater(std::vector<Room> rooms);
    // Every room not joined on `keep` leaves the registry.
    std::vector<Room> takeRoomsNotOn(const std::shared_ptr<gloox::Client> &keep);
    // False for a room object that left the registry and waits to be freed.
    bool isListed(const gloox::MUCRoom *room);
    // True the first time a room joined again (not made now) reflects our
    // presence; the first time, what waited for it goes out.
    bool markEntered(const gloox::MUCRoom *room);
    // Our message `uuid` came back from the room.
    void settleReflected(const gloox::MUCRoom *room, const QString &uuid);
    // The room answered our message `id` with `error`: it goes again after
    // joining anew, or fails.
    void messageRefused(gloox::MUCRoom *room, const std::string &id, gloox::StanzaError error,
                        const QString &condition);
    std::shared_ptr<gloox::Client> clientOf(const QString &roomJid) const;
    // Hears of the room's answer to the invitation or removal `id`.
    void watchMemberChange(const std::shared_ptr<gloox::Client> &client, const QString &roomJid,
                           const QString &uuid, const std::string &id);
    bool isRefusedChange(const QString &uuid) const;
    // The stanza being handled on the room's client.
    const gloox::Tag *stanzaInHand(const gloox::MUCRoom *room);
    // The room forgot us: its object goes (taken here, under the lock) and
    // a new one joins; `joinAnew` after the lock, with what was taken.
    static std::unique_ptr<gloox::MUCRoom> leaveForJoiningAnew(Room &room);
    void joinAnew(const QString &roomJid, std::unique_ptr<gloox::MUCRoom> old, const QString &why);
    // The messages of rooms that leave the registry fail with `reason`.
    void failOutgoing(std::vector<Room> &rooms, const QString &reason);
    // Runs `action` with the joined room object on the receive worker.
    void withRoom(const QString &roomJid, std::function<void(gloox::MUCRoom &)> action);
    bool knownRoomLogged(const QString &jid);
    std::map<QString, Room>::iterator findListedLocked(const gloox::MUCRoom *room);
    QString ownNick() const;
    QString memberNode(const QString &memberId) const; // the own organisation's member
    QString memberJid(const QString &memberId) const;
    // Who is who in each joined room, as its presences said; on the receive worker.
    struct Occupants
    {
        std::map<std::string, std::string> byNick;       // nickname -> own bare address
        std::map<std::string, std::string> byOccupantId; // kept while joined, for history
        // What came since joining while the room's past was still coming
        // (its history, its archive and live messages overlap), by uuid or
        // stanza id: each is taken once.
        std::set<std::string> taken;
    };
    void noteOccupant(const gloox::MUCRoom *room, const gloox::MUCRoomParticipant &participant,
                      const gloox::Presence &presence);
    // `earlier`: from the room's history or archive, where a nickname may
    // have had another holder.
    QString writerOf(const gloox::MUCRoom *room, const gloox::Message &msg, bool earlier);
    // A message of the room, live or `earlier` (sent at `stamp`).
    void takeRoomMessage(gloox::MUCRoom *room, const gloox::Message &msg, const std::string &stamp,
                         bool earlier);
    void takeArchived(gloox::MUCRoom *room, const gloox::Message &msg, const ArchiveResult &result);
    static QString roomJidOf(const gloox::MUCRoom *room);
    // The scene's room operations run in the order asked; a step may wait a
    // pause after the one before, on a timer, never blocking the GUI thread.
    void inOrder(int pauseBeforeMs, std::function<void()> step);
    void runSteps();
    void createRoomNow(const QString &qname, const QString &jid, const QString &users,
                       const QString &myname, const QString &roomName);
    void sendNow(int msgType, const QString &msg, const QString &roomJid, const QString &myName,
                 const QString &groupName, const QString &uuid, qint64 sendTime = -1);

    struct Step
    {
        int pauseBeforeMs;
        std::function<void()> action;
    };
    static constexpr int kNoticePauseMs = 1000;

    LoginServer &m_session;
    mutable std::mutex m_roomsMutex; // guards m_RoomList and m_refusedChanges
    std::map<QString, Room> m_RoomList;
    std::set<QString> m_refusedChanges;       // notices of refused member changes
    std::map<QString, Occupants> m_occupants; // on the receive worker
    // Each room's archive, kept for the program's life (a query's answer may
    // still come): on the receive worker.
    std::map<QString, std::unique_ptr<MessageArchive>> m_archives;
    NewMessageSound m_sound;
    MUCRoomConfigHandlerTest m_configHandler;
    std::deque<Step> m_steps; // on the GUI thread
    QTimer m_stepTimer;
    QTimer m_checkTimer;
};
