// The scene's entry to group chat ("talkRoomIntface"): creating and joining
// rooms, inviting and removing members, sending group messages, all handed to
// the room manager it is given; the room manager's reports come back as the
// scene's signals.
#pragma once

#include "im/newmessagesound.h"
#include "im/scenehandover.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <gloox/client.h>

#include <atomic>

class RoomInvitation;

class TalkRoomIntface : public QObject
{
    Q_OBJECT
public:
    static TalkRoomIntface *_sgetInstance();

public slots:
    bool CreateGroupRoom(QString qname, QString jid, QString users, QString myname, QString uuid);
    // `lastSeen`: when the last message of the room the scene keeps was sent
    // (seconds since 1970; 0 for none), so the room replays what came since.
    bool _bAddGroudRoom(QString jid, QString username, qlonglong lastSeen = 0);
    void _vAddGroudUser(QString user, QString username, QString jid, QString qname, QString myname,
                        QString uuid);
    void _vDelGroudUser(QString user, QString username, QString jid, QString qname, QString myname,
                        QString uuid);
    void sendGroudRoomMsg(int msgType, QString msg, QString jid, QString myName,
                          QString strCurrentGroubRoom, QString uuid);
    bool _bDelGroudRoom(QString jid, QString username);
    void _vReadGroudMsg(QString msg);
    QString _sErrorString();
    void setPClient(gloox::Client *pClient);
    void _slot_cteatGroudObj(QString strStartTime, QString nike, QString name,
                             QString groubnumbername);

signals:
    // The room manager's reports below reach the scene in order, on this
    // object's thread, a few milliseconds' worth per turn of its event loop.
    // A group message as ReceivedBody reads it, "room/nick/receiver/id", and
    // the writer's own bare address as the room reported it ("" when it did not).
    void groupMessage(QVariantMap message, QString name, QString senderJid);
    void _sig_cteatGroudObj(QString strStartTime, QString nike, QString name,
                            QString groupnumbername);
    // A room invited the user on behalf of `strInviterJid`: the inviter's own
    // address, or, from a room that hides its members' addresses, the room's
    // address of his nickname (room/nick). Joined only when the scene calls
    // _bAddGroudRoom.
    void sigRoomInvitation(QString strRoomJid, QString strInviterJid);
    // The room sent the user out of the group (kicked, banned, no longer a
    // member, room destroyed); `strReason` says which, for the log.
    void sigRoomLeft(QString strRoomJid, QString strReason);
    // A group message of ours reached every member (the room reflected it),
    // or failed: `strReason` is "room:" and the room's condition, "room:left"
    // or "signed-out".
    void sigGroupMessageSent(QString uuid);
    void sigGroupMessageFailed(QString uuid, QString strReason);
    // The room refused the invitation or removal announced by the notice
    // `uuid`; `strCondition` as the room gave it.
    void sigGroupMemberChangeRefused(QString strRoomJid, QString uuid, QString strCondition);

private:
    explicit TalkRoomIntface(RoomInvitation &rooms, QObject *parent = nullptr);

    static TalkRoomIntface *m_TalkRoominstance;
    RoomInvitation &m_rooms;
    std::atomic<gloox::Client *> m_client{nullptr}; // kept for the scene; nothing reads it
    NewMessageSound m_sound;
    SceneHandover m_toScene{8, this};
};
