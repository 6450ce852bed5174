#include "im/roominvitation.h"

#include "im/chatbody.h"
#include "im/loginserver.h"
#include "im/roommessagesession.h"
#include "im/talkroomintface.h"
#include "im/xmppdomains.h"

#include <QDateTime>
#include <QDebug>
#include <QThread>

#include <gloox/dataform.h>
#include <gloox/message.h>
#include <gloox/tag.h>

#include <atomic>
#include <cstdio>

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Member lists end with a comma: every piece but the last is a member id.
QStringList memberIds(const QString &list)
{
    QStringList pieces = list.split(QLatin1Char(','));
    pieces.removeLast();
    return pieces;
}

// A list of the scene's invite and remove calls: a single id gets its comma.
QStringList memberIdsOfChange(const QString &list)
{
    return memberIds(list.contains(QLatin1Char(',')) ? list : list + QLatin1Char(','));
}

// Why the room sent our own occupant away, for the log.
const char *departureReason(int flags)
{
    if (flags & gloox::UserKicked)
        return "kicked";
    if (flags & gloox::UserBanned)
        return "banned";
    if (flags & (gloox::UserAffiliationChanged | gloox::UserMembershipRequired))
        return "no longer a member";
    if (flags & gloox::UserRoomDestroyed)
        return "room destroyed";
    if (flags & gloox::UserRoomShutdown)
        return "service shut down";
    return "left";
}

} // namespace

RoomInvitation *RoomInvitation::getInstance()
{
    static RoomInvitation *instance = new RoomInvitation();
    return instance;
}

// The invitation handler is never registered with a client (invitations reach
// one-to-one chat as messages from the room), so it is bound to none.
RoomInvitation::RoomInvitation(QObject *parent)
    : QObject(parent), gloox::MUCInvitationHandler(nullptr)
{
}

void RoomInvitation::pauseBeforeNotice()
{
    QThread::msleep(1000);
}

QString RoomInvitation::ownNick()
{
    return QString::fromStdString(LoginServer::getInstance()->getJid().username());
}

QString RoomInvitation::memberNode(const QString &memberId)
{
    const QString node = ownNick();
    const int separator = node.indexOf(QStringLiteral("pq"));
    const QString organisation = separator < 0 ? node : node.left(separator);
    return organisation + QStringLiteral("pq") + memberId;
}

QString RoomInvitation::memberJid(const QString &memberId)
{
    return memberNode(memberId) + QLatin1Char('@') + XmppDomains::account();
}

QString RoomInvitation::roomJidOf(const gloox::MUCRoom *room)
{
    return XmppDomains::roomJid(QString::fromStdString(room->name()));
}

bool RoomInvitation::hasRoom(const QString &roomJid) const
{
    std::lock_guard<std::mutex> lock(m_roomsMutex);
    return m_RoomList.count(roomJid) > 0;
}

bool RoomInvitation::addRoom(const QString &roomJid, const std::shared_ptr<gloox::Client> &client,
                             bool created)
{
    std::lock_guard<std::mutex> lock(m_roomsMutex);
    if (m_RoomList.count(roomJid))
        return false;
    Room &room = m_RoomList[roomJid];
    room.client = client;
    room.created = created;
    return true;
}

void RoomInvitation::openRoom(const QString &roomJid)
{
    std::shared_ptr<gloox::Client> client;
    bool created = false;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto found = m_RoomList.find(roomJid);
        if (found == m_RoomList.end() || found->second.room)
            return;
        client = found->second.client;
        created = found->second.created;
    }
    const std::string nick = utf8(ownNick());
    auto room =
        std::make_unique<gloox::MUCRoom>(client.get(), gloox::JID(utf8(roomJid) + "/" + nick), this,
                                         created ? &m_configHandler : nullptr);
    room->setNick(nick);
    gloox::MUCRoom *joining = room.get();
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto found = m_RoomList.find(roomJid);
        // A sign-out may have emptied the registry meanwhile: the room is not joined then.
        if (found == m_RoomList.end() || found->second.client != client || found->second.room)
            return;
        found->second.room = std::move(room);
    }
    joining->join(gloox::Presence::Available, std::string(), 0);
}

std::map<QString, RoomInvitation::Room>::iterator
RoomInvitation::findListedLocked(const gloox::MUCRoom *room)
{
    auto entry = m_RoomList.begin();
    while (entry != m_RoomList.end() && entry->second.room.get() != room)
        ++entry;
    return entry;
}

bool RoomInvitation::isListed(const gloox::MUCRoom *room)
{
    std::lock_guard<std::mutex> lock(m_roomsMutex);
    return findListedLocked(room) != m_RoomList.end();
}

void RoomInvitation::markEntered(const gloox::MUCRoom *room)
{
    std::lock_guard<std::mutex> lock(m_roomsMutex);
    const auto entry = findListedLocked(room);
    if (entry != m_RoomList.end())
        entry->second.entered = true;
}

void RoomInvitation::dropRoom(gloox::MUCRoom *room, const char *why)
{
    std::vector<Room> leaving;
    QString roomJid;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto entry = findListedLocked(room);
        if (entry != m_RoomList.end()) {
            roomJid = entry->first;
            leaving.push_back(std::move(entry->second));
            m_RoomList.erase(entry);
        }
    }
    if (leaving.empty())
        return;
    qDebug().noquote() << "room left:" << roomJid << why;
    freeLater(std::move(leaving));
}

void RoomInvitation::freeLater(std::vector<Room> rooms)
{
    // The room objects may be inside their own callback now; the worker frees
    // them at its next round, each before the client it unregisters from.
    auto held = std::make_shared<std::vector<Room>>(std::move(rooms));
    LoginServer::getInstance()->postToReceiveWorker([held] { held->clear(); });
}

void RoomInvitation::leaveAllRooms()
{
    std::vector<Room> leaving;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        for (auto &entry : m_RoomList)
            leaving.push_back(std::move(entry.second));
        m_RoomList.clear();
    }
    if (leaving.empty())
        return;
    qDebug().noquote() << "rooms left at sign-out:" << leaving.size();
    freeLater(std::move(leaving));
}

void RoomInvitation::withRoom(const QString &roomJid, std::function<void(gloox::MUCRoom &)> action)
{
    LoginServer::getInstance()->runOnReceiveWorker([this, roomJid, action] {
        gloox::MUCRoom *room = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_roomsMutex);
            const auto found = m_RoomList.find(roomJid);
            if (found != m_RoomList.end())
                room = found->second.room.get();
        }
        // Room objects are only destroyed on this thread, so it stays valid here.
        if (room)
            action(*room);
        else
            qWarning().noquote() << "room not joined:" << roomJid;
    });
}

bool RoomInvitation::Jionroom(const QByteArray &roomJid, const QByteArray &)
{
    std::shared_ptr<gloox::Client> client = LoginServer::getInstance()->signedInClient();
    if (!client)
        return false;
    const QString jid = QString::fromUtf8(roomJid);
    if (!addRoom(jid, client, false))
        return false;
    LoginServer::getInstance()->runOnReceiveWorker([this, jid] { openRoom(jid); });
    return true;
}

bool RoomInvitation::Creategrouproom(const QString &qname, const QString &jid, const QString &users,
                                     const QString &myname, const QString &uuid)
{
    std::shared_ptr<gloox::Client> client = LoginServer::getInstance()->signedInClient();
    if (!client)
        return false;
    const QString roomName = QString::number(QDateTime::currentSecsSinceEpoch());
    const QString roomJid = XmppDomains::roomJid(roomName);
    const QStringList members = memberIds(jid);
    if (!addRoom(roomJid, client, true))
        return false; // a room of this second exists already

    const QString ownBare = ownNick() + QLatin1Char('@') + XmppDomains::account();
    QStringList memberAddresses;
    for (const QString &member : members)
        memberAddresses << memberJid(member);
    {
        // A member invited before the room is members-only is not made a
        // member, and the server would then turn him away.
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        m_RoomList[roomJid].waitingInvitations = memberAddresses;
    }
    const std::string reason = utf8(QStringLiteral("创建了群：%1。").arg(users));
    LoginServer::getInstance()->runOnReceiveWorker([=] {
        openRoom(roomJid);
        withRoom(roomJid, [=](gloox::MUCRoom &room) {
            room.invite(gloox::JID(utf8(ownBare)), reason);
            room.requestRoomConfig();
            room.getRoomInfo();
            RoomMessageSession::setSubject(client.get(), utf8(roomJid), utf8(qname));
        });
    });

    const QString notice = myname + QStringLiteral("邀请") + users + QStringLiteral("加入了本群");
    qDebug().noquote() << "_sig_romm_cteatGroudObj-----send" << notice;
    TalkRoomIntface::_sgetInstance()->_slot_cteatGroudObj(jid, roomJid, qname, roomName);
    pauseBeforeNotice();
    TalkRoomIntface::_sgetInstance()->sendGroudRoomMsg(5, notice, roomJid, myname, qname, uuid);
    return true;
}

void RoomInvitation::configurationSubmitted(gloox::MUCRoom *room)
{
    QStringList members;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto found = m_RoomList.find(roomJidOf(room));
        if (found == m_RoomList.end())
            return;
        members.swap(found->second.waitingInvitations);
    }
    for (const QString &member : members)
        room->invite(gloox::JID(utf8(member)), "invite test");
}

bool RoomInvitation::knownRoomLogged(const QString &jid)
{
    if (hasRoom(jid))
        return true;
    qDebug().noquote() << "AddRoomUser----jid" << jid;
    return false;
}

void RoomInvitation::AddRoomUser(const QString &user, const QString &username, const QString &jid,
                                 const QString &qname, const QString &myname, const QString &uuid)
{
    if (!knownRoomLogged(jid))
        return;
    qDebug().noquote() << "AddRoomUser OK" << jid << " : " << jid << "   user:" << user
                       << "username" << username << "qname" << qname << "myname" << myname;
    QStringList memberAddresses;
    for (const QString &member : memberIdsOfChange(user))
        memberAddresses << memberJid(member);
    withRoom(jid, [memberAddresses](gloox::MUCRoom &room) {
        for (const QString &member : memberAddresses)
            room.invite(gloox::JID(utf8(member)), std::string());
    });
    const QString notice =
        myname + QStringLiteral("邀请") + username + QStringLiteral("加入了本群");
    pauseBeforeNotice();
    TalkRoomIntface::_sgetInstance()->sendGroudRoomMsg(5, notice, jid, myname, qname, uuid);
}

void RoomInvitation::DelRoomUser(const QString &user, const QString &username, const QString &jid,
                                 const QString &qname, const QString &myname, const QString &uuid)
{
    if (!knownRoomLogged(jid))
        return;
    // The notice goes first, so the removed members still receive it.
    const QString notice = myname + QStringLiteral("将") + username + QStringLiteral("移出了本群");
    TalkRoomIntface::_sgetInstance()->sendGroudRoomMsg(5, notice, jid, myname, qname, uuid);
    pauseBeforeNotice();
    qDebug().noquote() << "DelRoomUser OK" << jid << " : " << jid << "   user:" << user
                       << "username" << username << "qname" << qname << "myname" << myname;
    QStringList nicks;
    for (const QString &member : memberIdsOfChange(user))
        nicks << memberNode(member);
    withRoom(jid, [nicks](gloox::MUCRoom &room) {
        for (const QString &nick : nicks) {
            room.setRole(utf8(nick), gloox::RoleNone, "kick ok");
            qDebug().noquote() << "kick ok:" << nick;
        }
    });
}

void RoomInvitation::SendRoomMsg(const QByteArray &roomJid, const QByteArray &body)
{
    std::shared_ptr<gloox::Client> client;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto found = m_RoomList.find(QString::fromUtf8(roomJid));
        if (found == m_RoomList.end())
            return;
        client = found->second.client;
    }
    const std::string room = roomJid.toStdString();
    const std::string text = body.toStdString();
    LoginServer::getInstance()->runOnReceiveWorker(
        [client, room, text] { RoomMessageSession::send(client.get(), room, text); });
    qDebug().noquote() << "SendRoomMsg OK" << QString::fromUtf8(body);
}

void RoomInvitation::clientRetired(gloox::Client *client)
{
    std::vector<std::unique_ptr<gloox::MUCRoom>> closing;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        for (auto &entry : m_RoomList) {
            if (entry.second.client.get() == client && entry.second.room)
                closing.push_back(std::move(entry.second.room));
        }
    }
    // Each room object unregisters from its client; the client is still alive here.
    closing.clear();
}

void RoomInvitation::clientConnected(const std::shared_ptr<gloox::Client> &client)
{
    QStringList rejoin;
    std::vector<std::unique_ptr<gloox::MUCRoom>> closing;
    std::vector<std::shared_ptr<gloox::Client>> oldClients;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        for (auto &entry : m_RoomList) {
            Room &room = entry.second;
            if (room.client == client && room.room)
                continue;
            if (room.room)
                closing.push_back(std::move(room.room));
            oldClients.push_back(room.client);
            room.client = client;
            room.created = false; // configured when it was made
            room.entered = false;
            rejoin << entry.first;
        }
    }
    closing.clear();    // rooms first: they unregister from their old client
    oldClients.clear(); // then the old clients may go
    for (const QString &roomJid : rejoin)
        openRoom(roomJid);
}

void RoomInvitation::handleMUCMessage(gloox::MUCRoom *room, const gloox::Message &msg, bool)
{
    if (msg.when())
        return; // history replayed on joining, or stored messages
    if (!isListed(room)) {
        // Only a room we were sent out of, or left at a sign-out, is unlisted.
        qDebug().noquote() << "message of a room left, not shown:" << roomJidOf(room);
        return;
    }
    m_sound.play(QStringLiteral("msg2.wav"));
    if (m_sound.enabled())
        qDebug().noquote() << "收到群消息,播放声音2";
    room->getRoomInfo();
    const QString body = QString::fromStdString(msg.body());
    qDebug().noquote() << "群收到消息内容 " << body;
    const QString roomJid = roomJidOf(room);
    if (!hasRoom(roomJid))
        Jionroom(roomJid.toUtf8(), QByteArray());
    const QString name = QString::fromStdString(msg.from().full()) + QLatin1Char('/') +
                         QString::fromStdString(LoginServer::getInstance()->getJid().full()) +
                         QLatin1Char('/') + QString::fromStdString(msg.id());
    TalkRoomIntface::_sgetInstance()->_slot_appendGroudMsg(body, name);
}

void RoomInvitation::handleMUCParticipantPresence(gloox::MUCRoom *room,
                                                  const gloox::MUCRoomParticipant participant,
                                                  const gloox::Presence &presence)
{
    qDebug().noquote() << "房间名称:" << QString::fromStdString(room->name());
    // A room object out of the registry waits to be freed; joining again
    // through it would undo a removal.
    if (!isListed(room))
        return;
    const bool self = (participant.flags & gloox::UserSelf) ||
                      (participant.nick && participant.nick->resource() == room->nick());
    if (self) {
        if (presence.subtype() != gloox::Presence::Unavailable) {
            markEntered(room);
        } else if (!(participant.flags & gloox::UserNickChanged)) {
            // Sent out of the room: a later invitation must be able to join it again.
            dropRoom(room, departureReason(participant.flags));
        }
        return;
    }
    const QString roomJid = roomJidOf(room);
    if (!hasRoom(roomJid))
        Jionroom(roomJid.toUtf8(), QByteArray());
}

bool RoomInvitation::handleMUCRoomCreation(gloox::MUCRoom *room)
{
    std::printf("room %s didn't exist, beeing created.\n", room->name().c_str());
    const QString roomJid = roomJidOf(room);
    if (!hasRoom(roomJid))
        Jionroom(roomJid.toUtf8(), QByteArray());
    return true;
}

void RoomInvitation::handleMUCInvitation(const gloox::JID &room, const gloox::JID &,
                                         const std::string &, const std::string &,
                                         const std::string &, bool, const std::string &)
{
    const QString roomJid = QString::fromStdString(room.bare());
    if (!hasRoom(roomJid))
        Jionroom(roomJid.toUtf8(), QByteArray());
}

void RoomInvitation::handleMUCSubject(gloox::MUCRoom *, const std::string &nick,
                                      const std::string &subject)
{
    std::printf("subject of %s: %s\n", nick.c_str(), subject.c_str());
}

void RoomInvitation::handleMUCInviteDecline(gloox::MUCRoom *, const gloox::JID &invitee,
                                            const std::string &)
{
    std::printf("invitee %s declined invitation\n", invitee.bare().c_str());
}

void RoomInvitation::handleMUCError(gloox::MUCRoom *room, gloox::StanzaError error)
{
    std::printf("!!!!!!!!got an error: %d\n", int(error));
    if (!isListed(room))
        return;
    // Without a configuration form the members are still invited.
    configurationSubmitted(room);
    bool entered = false;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto entry = findListedLocked(room);
        entered = entry != m_RoomList.end() && entry->second.entered;
    }
    // Refused at the door, or told we are no occupant (the answer to a message
    // sent from outside the room). Other errors, such as a message without
    // voice, leave us inside.
    if (!entered)
        dropRoom(room, "entry refused");
    else if (error == gloox::StanzaErrorNotAcceptable)
        dropRoom(room, "not an occupant");
}

void RoomInvitation::handleMUCInfo(gloox::MUCRoom *, int features, const std::string &name,
                                   const gloox::DataForm *infoForm)
{
    const std::unique_ptr<gloox::Tag> form(infoForm ? infoForm->tag() : nullptr);
    std::printf("features: %d, name: %s, form xml: %s\n", features, name.c_str(),
                form ? form->xml().c_str() : "");
}

void RoomInvitation::handleMUCItems(gloox::MUCRoom *, const gloox::Disco::ItemList &items)
{
    std::printf("room items: %d\n", int(items.size()));
}
