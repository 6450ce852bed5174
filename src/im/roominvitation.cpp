#include "im/roominvitation.h"

#include "im/chatbody.h"
#include "im/loginserver.h"
#include "im/messagearchive.h"
#include "im/messagingclient.h"
#include "im/receivedbody.h"
#include "im/receiveworker.h"
#include "im/roomextensions.h"
#include "im/roommessagesession.h"
#include "im/xmppdomains.h"
#include "local/accountnode.h"
#include "local/messagekind.h"

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <gloox/dataform.h>
#include <gloox/error.h>
#include <gloox/event.h>
#include <gloox/message.h>
#include <gloox/presence.h>
#include <gloox/tag.h>

#include <algorithm>
#include <atomic>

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

// A room's owner takes a member's membership away (XEP-0045 9.4), by his
// bare address, so it goes whether he is in the room or not. The library
// changes affiliations by nickname only, which reaches nobody who is away.
gloox::Tag *membershipRevocation(const std::string &room, const std::string &member,
                                 const std::string &id)
{
    auto *iq = new gloox::Tag("iq");
    iq->addAttribute("type", "set");
    iq->addAttribute("to", room);
    iq->addAttribute("id", id);
    auto *query = new gloox::Tag(iq, "query");
    query->setXmlns(gloox::XMLNS_MUC_ADMIN);
    auto *item = new gloox::Tag(query, "item");
    item->addAttribute("affiliation", "none");
    item->addAttribute("jid", member);
    return iq;
}

// A mediated invitation (XEP-0045 7.8.2), with an id of ours so that the
// room's refusal can be told apart.
gloox::Tag *mediatedInvitation(const std::string &room, const std::string &member,
                               const std::string &id)
{
    auto *message = new gloox::Tag("message");
    message->addAttribute("to", room);
    message->addAttribute("id", id);
    auto *user = new gloox::Tag(message, "x");
    user->setXmlns(gloox::XMLNS_MUC_USER);
    auto *invite = new gloox::Tag(user, "invite");
    invite->addAttribute("to", member);
    return message;
}

// Whether the room's status sends the user out of the group for good.
bool isRemoval(int flags)
{
    return flags & (gloox::UserKicked | gloox::UserBanned | gloox::UserAffiliationChanged |
                    gloox::UserMembershipRequired | gloox::UserRoomDestroyed);
}

// What the room is asked to replay on joining: whatever came since a little
// before the last message seen, in the form of XEP-0082.
std::string historySince(qint64 lastSeen)
{
    const qint64 seen = lastSeen > 0 ? lastSeen : QDateTime::currentSecsSinceEpoch();
    return QDateTime::fromSecsSinceEpoch(seen - RoomInvitation::historyMarginSeconds, Qt::UTC)
        .toString(Qt::ISODate)
        .toStdString();
}

// The condition of a stanza's error ("not-acceptable"); a name the
// standard does not know reads "undefined-condition".
QString conditionOf(const gloox::Tag &stanza)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z][a-z-]{0,39}$"));
    if (const gloox::Tag *error = stanza.findChild("error"))
        for (const gloox::Tag *child : error->children())
            if (child->xmlns() == gloox::XMLNS_XMPP_STANZAS && child->name() != "text") {
                const QString name = QString::fromStdString(child->name());
                if (plain.match(name).hasMatch())
                    return name;
            }
    return QStringLiteral("undefined-condition");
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
    static RoomInvitation *instance = new RoomInvitation(*LoginServer::getInstance());
    return instance;
}

// The invitation handler is never registered with a client (invitations reach
// one-to-one chat as messages from the room), so it is bound to none.
RoomInvitation::RoomInvitation(LoginServer &session, QObject *parent)
    : QObject(parent), gloox::MUCInvitationHandler(nullptr), m_session(session),
      m_configHandler([this](gloox::MUCRoom *room) { configurationSubmitted(room); })
{
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setTimerType(Qt::PreciseTimer); // a coarse one may end the pause early
    connect(&m_stepTimer, &QTimer::timeout, this, &RoomInvitation::runSteps);
    m_checkTimer.setInterval(checkIntervalMs);
    connect(&m_checkTimer, &QTimer::timeout, this, &RoomInvitation::checkRooms);
    m_checkTimer.start();
}

void RoomInvitation::inOrder(int pauseBeforeMs, std::function<void()> step)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, pauseBeforeMs, step] { inOrder(pauseBeforeMs, step); },
            Qt::QueuedConnection);
        return;
    }
    m_steps.push_back(Step{pauseBeforeMs, std::move(step)});
    if (!m_stepTimer.isActive())
        runSteps();
}

void RoomInvitation::runSteps()
{
    while (!m_steps.empty()) {
        Step &next = m_steps.front();
        if (next.pauseBeforeMs > 0) {
            m_stepTimer.start(next.pauseBeforeMs);
            next.pauseBeforeMs = 0;
            return;
        }
        const std::function<void()> action = std::move(next.action);
        m_steps.pop_front();
        action();
    }
}

QString RoomInvitation::ownNick() const
{
    return QString::fromStdString(m_session.getJid().username());
}

QString RoomInvitation::memberNode(const QString &memberId) const
{
    return AccountNode::of(AccountNode::organisation(ownNick()), memberId);
}

QString RoomInvitation::memberJid(const QString &memberId) const
{
    // Colleagues' accounts are on the signed-in account's domain.
    return memberNode(memberId) + QLatin1Char('@') +
           QString::fromStdString(m_session.getJid().server());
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
                             bool created, qint64 lastSeen)
{
    std::lock_guard<std::mutex> lock(m_roomsMutex);
    if (m_RoomList.count(roomJid))
        return false;
    Room &room = m_RoomList[roomJid];
    room.client = client;
    room.created = created;
    room.lastSeen = lastSeen;
    return true;
}

void RoomInvitation::openRoom(const QString &roomJid)
{
    std::shared_ptr<gloox::Client> client;
    bool created = false;
    qint64 lastSeen = 0;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto found = m_RoomList.find(roomJid);
        if (found == m_RoomList.end() || found->second.room)
            return;
        client = found->second.client;
        created = found->second.created;
        lastSeen = found->second.lastSeen;
    }
    m_occupants[roomJid] = Occupants(); // the room names them all again
    const std::string nick = utf8(ownNick());
    auto room = std::make_unique<gloox::MUCRoom>(
        client.get(), gloox::JID(utf8(roomJid) + "/" + nick), this, &m_configHandler);
    room->setNick(nick);
    // What was said while we were away; what the scene has already is
    // recognised there by its id.
    if (!created)
        room->setRequestHistory(historySince(lastSeen));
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

bool RoomInvitation::markEntered(const gloox::MUCRoom *room)
{
    std::vector<std::pair<std::string, std::string>> sending; // id, body
    std::shared_ptr<gloox::Client> client;
    std::string roomJid;
    bool joinedAgain = false;
    qint64 lastSeen = 0;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto entry = findListedLocked(room);
        if (entry == m_RoomList.end() || entry->second.entered)
            return false;
        entry->second.entered = true;
        client = entry->second.client;
        roomJid = entry->first.toStdString();
        joinedAgain = !entry->second.created;
        lastSeen = entry->second.lastSeen;
        // Sent before and never reflected: the room may not have taken it;
        // members drop a second copy by its uuid.
        for (Outgoing &message : entry->second.outgoing) {
            message.retried = message.retried || !message.id.empty();
            message.id = client->getID();
            sending.emplace_back(message.id, message.body);
        }
    }
    for (const auto &message : sending)
        RoomMessageSession::send(client.get(), roomJid, message.second, message.first);
    if (!sending.empty())
        qDebug().noquote() << "messages that waited for the group sent:" << sending.size();
    // What the room's history on joining leaves out (it keeps only the
    // latest few) comes from its archive.
    if (joinedAgain) {
        std::unique_ptr<MessageArchive> &archive = m_archives[QString::fromStdString(roomJid)];
        if (!archive)
            archive = std::make_unique<MessageArchive>();
        archive->fetch(*client, QString::fromStdString(roomJid), gloox::JID(roomJid),
                       lastSeen > 0 ? lastSeen - historyMarginSeconds : -1);
    }
    return joinedAgain;
}

void RoomInvitation::settleReflected(const gloox::MUCRoom *room, const QString &uuid)
{
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto entry = findListedLocked(room);
        if (entry == m_RoomList.end())
            return;
        std::deque<Outgoing> &outgoing = entry->second.outgoing;
        const auto message = std::find_if(outgoing.begin(), outgoing.end(),
                                          [&](const Outgoing &m) { return m.uuid == uuid; });
        if (message == outgoing.end())
            return;
        outgoing.erase(message);
    }
    emit groupMessageSent(uuid);
}

void RoomInvitation::messageRefused(gloox::MUCRoom *room, const std::string &id,
                                    gloox::StanzaError error, const QString &condition)
{
    QString uuid;
    QString roomJid;
    bool failed = false;
    std::unique_ptr<gloox::MUCRoom> leaving;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto entry = findListedLocked(room);
        if (entry == m_RoomList.end())
            return;
        std::deque<Outgoing> &outgoing = entry->second.outgoing;
        const auto message = std::find_if(outgoing.begin(), outgoing.end(), [&](const Outgoing &m) {
            return !id.empty() && m.id == id;
        });
        if (message == outgoing.end()) {
            qDebug().noquote() << "refusal of no message waiting here (one sent again since, "
                                  "or an invitation):"
                               << entry->first;
            return;
        }
        uuid = message->uuid;
        // The room lost track of us (a cluster node went, the server restarted):
        // once, it is joined anew and the message goes again.
        const bool forgotten =
            error == gloox::StanzaErrorNotAcceptable || error == gloox::StanzaErrorItemNotFound;
        if (forgotten && !message->retried) {
            message->id.clear();
            message->retried = true;
            if (entry->second.entered) {
                leaving = leaveForJoiningAnew(entry->second);
                roomJid = entry->first;
            }
        } else {
            outgoing.erase(message);
            failed = true;
        }
    }
    if (failed) {
        qWarning().noquote() << "group message refused by the room:" << condition;
        emit groupMessageFailed(uuid, QStringLiteral("room:") + condition);
    }
    if (leaving)
        joinAnew(roomJid, std::move(leaving), condition);
}

std::unique_ptr<gloox::MUCRoom> RoomInvitation::leaveForJoiningAnew(Room &room)
{
    room.entered = false;
    room.created = false; // a room gone is not made again
    return std::move(room.room);
}

void RoomInvitation::joinAnew(const QString &roomJid, std::unique_ptr<gloox::MUCRoom> old,
                              const QString &why)
{
    qWarning().noquote() << "the room no longer has us, joined anew:" << roomJid << why;
    m_occupants.erase(roomJid);
    // The old object may be inside its own callback now.
    auto held = std::make_shared<std::unique_ptr<gloox::MUCRoom>>(std::move(old));
    m_session.receiveWorker().post([this, held, roomJid] {
        held->reset();
        openRoom(roomJid);
    });
}

void RoomInvitation::checkRooms()
{
    m_session.receiveWorker().run([this] {
        std::vector<std::pair<std::shared_ptr<gloox::Client>, std::string>> pings;
        {
            std::lock_guard<std::mutex> lock(m_roomsMutex);
            for (const auto &entry : m_RoomList)
                if (entry.second.entered && entry.second.room && entry.second.client)
                    pings.emplace_back(entry.second.client,
                                       entry.first.toStdString() + "/" + entry.second.room->nick());
        }
        for (const auto &ping : pings)
            ping.first->xmppPing(gloox::JID(ping.second), this);
    });
}

void RoomInvitation::handleEvent(const gloox::Event &event)
{
    if (event.eventType() != gloox::Event::PingError || !event.stanza())
        return;
    // Only these two say we are out; others (the ping reached a client of
    // ours that does not answer pings, the server is slow) say nothing.
    const gloox::Error *error = event.stanza()->error();
    const gloox::StanzaError condition = error ? error->error() : gloox::StanzaErrorUndefined;
    if (condition != gloox::StanzaErrorNotAcceptable && condition != gloox::StanzaErrorItemNotFound)
        return;
    const QString roomJid = QString::fromStdString(event.stanza()->from().bare());
    std::unique_ptr<gloox::MUCRoom> leaving;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto found = m_RoomList.find(roomJid);
        if (found == m_RoomList.end() || !found->second.entered ||
            m_session.receiveWorker().servicedClient() != found->second.client.get())
            return;
        leaving = leaveForJoiningAnew(found->second);
    }
    joinAnew(roomJid, std::move(leaving),
             condition == gloox::StanzaErrorNotAcceptable ? QStringLiteral("not-acceptable")
                                                          : QStringLiteral("item-not-found"));
}

void RoomInvitation::failOutgoing(std::vector<Room> &rooms, const QString &reason)
{
    for (Room &room : rooms) {
        for (const Outgoing &message : room.outgoing)
            if (!message.uuid.isEmpty())
                emit groupMessageFailed(message.uuid, reason);
        room.outgoing.clear();
    }
}

const gloox::Tag *RoomInvitation::stanzaInHand(const gloox::MUCRoom *room)
{
    std::lock_guard<std::mutex> lock(m_roomsMutex);
    const auto entry = findListedLocked(room);
    if (entry == m_RoomList.end() || !entry->second.client)
        return nullptr;
    return static_cast<MessagingClient *>(entry->second.client.get())->stanzaInHand();
}

void RoomInvitation::noteSeen(const gloox::MUCRoom *room, qint64 seconds)
{
    std::lock_guard<std::mutex> lock(m_roomsMutex);
    const auto entry = findListedLocked(room);
    if (entry != m_RoomList.end() && seconds > entry->second.lastSeen)
        entry->second.lastSeen = seconds;
}

void RoomInvitation::dropRoom(gloox::MUCRoom *room, const char *why, bool removed)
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
    m_occupants.erase(roomJid);
    qDebug().noquote() << "room left:" << roomJid << why;
    failOutgoing(leaving, QStringLiteral("room:left"));
    freeLater(std::move(leaving));
    if (removed)
        emit roomLeft(roomJid, QString::fromLatin1(why));
}

void RoomInvitation::freeLater(std::vector<Room> rooms)
{
    // The room objects may be inside their own callback now; the worker frees
    // them at its next round, each before the client it unregisters from.
    auto held = std::make_shared<std::vector<Room>>(std::move(rooms));
    m_session.receiveWorker().post([held] { held->clear(); });
}

std::vector<RoomInvitation::Room>
RoomInvitation::takeRoomsNotOn(const std::shared_ptr<gloox::Client> &keep)
{
    std::vector<Room> taken;
    std::lock_guard<std::mutex> lock(m_roomsMutex);
    for (auto entry = m_RoomList.begin(); entry != m_RoomList.end();) {
        if (keep && entry->second.client == keep) {
            ++entry;
            continue;
        }
        taken.push_back(std::move(entry->second));
        entry = m_RoomList.erase(entry);
    }
    return taken;
}

void RoomInvitation::signedOut()
{
    // Rooms joined since for the account signed in now stay: they are on its client.
    std::vector<Room> leaving = takeRoomsNotOn(m_session.signedInClient());
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        m_refusedChanges.clear(); // notices of the session that ends
    }
    if (leaving.empty())
        return;
    qDebug().noquote() << "rooms left at sign-out:" << leaving.size();
    failOutgoing(leaving, QStringLiteral("signed-out"));
    // Between two rounds of the worker, so no room is inside a callback of its
    // own: they leave now, while the stream is still up.
    leaving.clear();
}

void RoomInvitation::withRoom(const QString &roomJid, std::function<void(gloox::MUCRoom &)> action)
{
    m_session.receiveWorker().run([this, roomJid, action] {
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

bool RoomInvitation::Jionroom(const QByteArray &roomJid, const QByteArray &, qint64 lastSeen)
{
    std::shared_ptr<gloox::Client> client = m_session.signedInClient();
    if (!client)
        return false;
    const QString jid = QString::fromUtf8(roomJid);
    if (!addRoom(jid, client, false, lastSeen))
        return false;
    m_session.receiveWorker().run([this, jid] { openRoom(jid); });
    return true;
}

bool RoomInvitation::Creategrouproom(const QString &qname, const QString &jid, const QString &users,
                                     const QString &myname, const QString &uuid)
{
    if (!m_session.signedInClient())
        return false;
    const QString roomName = QString::number(QDateTime::currentSecsSinceEpoch());
    // The room's creation, then after a pause (so the members are in) its notice.
    inOrder(0, [=] { createRoomNow(qname, jid, users, myname, roomName); });
    const QString roomJid = XmppDomains::roomJid(roomName);
    const QString notice = myname + QStringLiteral("邀请") + users + QStringLiteral("加入了本群");
    inOrder(kNoticePauseMs,
            [=] { sendNow(MessageKind::GroupGeneral, notice, roomJid, myname, qname, uuid); });
    return true;
}

void RoomInvitation::createRoomNow(const QString &qname, const QString &jid, const QString &users,
                                   const QString &myname, const QString &roomName)
{
    std::shared_ptr<gloox::Client> client = m_session.signedInClient();
    if (!client)
        return;
    const QString roomJid = XmppDomains::roomJid(roomName);
    const QStringList members = memberIds(jid);
    if (!addRoom(roomJid, client, true))
        return; // a room of this second exists already

    const QString ownBare = QString::fromStdString(m_session.getJid().bare());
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
    m_session.receiveWorker().run([=] {
        openRoom(roomJid);
        withRoom(roomJid, [=](gloox::MUCRoom &room) {
            room.invite(gloox::JID(utf8(ownBare)), reason);
            room.requestRoomConfig();
            room.getRoomInfo();
            RoomMessageSession::setSubject(client.get(), utf8(roomJid), utf8(qname));
        });
    });

    const QString notice = myname + QStringLiteral("邀请") + users + QStringLiteral("加入了本群");
    qDebug().noquote() << "_sig_romm_cteatGroudObj-----send" << notice.size() << "characters";
    emit groupCreated(jid, roomJid, qname, roomName);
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
    // The invitations, then after a pause the notice.
    inOrder(0, [=] {
        if (!knownRoomLogged(jid))
            return;
        qDebug().noquote() << "AddRoomUser OK" << jid << " : " << jid << "   user:" << user
                           << "username" << username << "qname" << qname << "myname" << myname;
        QStringList memberAddresses;
        for (const QString &member : memberIdsOfChange(user))
            memberAddresses << memberJid(member);
        withRoom(jid, [this, memberAddresses, jid, uuid](gloox::MUCRoom &) {
            // The room's client now: a new session may have taken it over.
            const std::shared_ptr<gloox::Client> client = clientOf(jid);
            if (!client)
                return;
            for (const QString &member : memberAddresses) {
                const std::string id = client->getID();
                watchMemberChange(client, jid, uuid, id);
                client->send(mediatedInvitation(utf8(jid), utf8(member), id));
            }
        });
    });
    const QString notice =
        myname + QStringLiteral("邀请") + username + QStringLiteral("加入了本群");
    inOrder(kNoticePauseMs, [=] {
        // An invitation the room refused meanwhile is announced to nobody.
        if (hasRoom(jid) && !isRefusedChange(uuid))
            sendNow(MessageKind::GroupGeneral, notice, jid, myname, qname, uuid);
    });
}

std::shared_ptr<gloox::Client> RoomInvitation::clientOf(const QString &roomJid) const
{
    std::lock_guard<std::mutex> lock(m_roomsMutex);
    const auto found = m_RoomList.find(roomJid);
    return found != m_RoomList.end() ? found->second.client : nullptr;
}

void RoomInvitation::watchMemberChange(const std::shared_ptr<gloox::Client> &client,
                                       const QString &roomJid, const QString &uuid,
                                       const std::string &id)
{
    static_cast<MessagingClient *>(client.get())
        ->awaitReply(id, utf8(roomJid), [this, roomJid, uuid](const gloox::Tag &reply) {
            if (reply.findAttribute("type") != "error")
                return;
            const QString condition = conditionOf(reply);
            qWarning().noquote() << "the room refused a change of its members:" << roomJid
                                 << condition;
            {
                std::lock_guard<std::mutex> lock(m_roomsMutex);
                m_refusedChanges.insert(uuid);
            }
            emit memberChangeRefused(roomJid, uuid, condition);
        });
}

bool RoomInvitation::isRefusedChange(const QString &uuid) const
{
    std::lock_guard<std::mutex> lock(m_roomsMutex);
    return m_refusedChanges.count(uuid) > 0;
}

void RoomInvitation::DelRoomUser(const QString &user, const QString &username, const QString &jid,
                                 const QString &qname, const QString &myname, const QString &uuid)
{
    // The notice goes first, so the removed members still receive it; after a
    // pause they leave.
    const QString notice = myname + QStringLiteral("将") + username + QStringLiteral("移出了本群");
    inOrder(0, [=] {
        if (knownRoomLogged(jid))
            sendNow(MessageKind::GroupGeneral, notice, jid, myname, qname, uuid);
    });
    inOrder(kNoticePauseMs, [=] {
        if (!hasRoom(jid))
            return;
        qDebug().noquote() << "DelRoomUser OK" << jid << " : " << jid << "   user:" << user
                           << "username" << username << "qname" << qname << "myname" << myname;
        QStringList nicks;
        QStringList addresses;
        for (const QString &member : memberIdsOfChange(user)) {
            nicks << memberNode(member);
            addresses << memberJid(member);
        }
        withRoom(jid, [this, nicks, addresses, jid, uuid](gloox::MUCRoom &room) {
            for (const QString &nick : nicks) {
                room.setRole(utf8(nick), gloox::RoleNone, "kick ok");
                qDebug().noquote() << "kick ok:" << nick;
            }
            // Out of the room is not out of the group: without the
            // membership he cannot walk back in.
            const std::shared_ptr<gloox::Client> client = clientOf(jid);
            for (const QString &address : addresses) {
                if (!client)
                    continue;
                const std::string id = client->getID();
                watchMemberChange(client, jid, uuid, id);
                client->send(membershipRevocation(utf8(jid), utf8(address), id));
            }
        });
    });
}

void RoomInvitation::SendRoomMsg(const QByteArray &roomJid, const QByteArray &body,
                                 const QString &uuid)
{
    std::shared_ptr<gloox::Client> client;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto found = m_RoomList.find(QString::fromUtf8(roomJid));
        if (found != m_RoomList.end())
            client = found->second.client;
    }
    if (!client) {
        qWarning().noquote() << "message to a group not joined, not sent";
        if (!uuid.isEmpty())
            emit groupMessageFailed(uuid, QStringLiteral("room:left"));
        return;
    }
    const QString room = QString::fromUtf8(roomJid);
    const std::string text = body.toStdString();
    m_session.receiveWorker().run([this, client, room, text, uuid] {
        std::string id;
        bool listed = false;
        {
            std::lock_guard<std::mutex> lock(m_roomsMutex);
            const auto found = m_RoomList.find(room);
            listed = found != m_RoomList.end();
            // Until the room has us again (on this session or the next, which
            // sends what waits), it would refuse the message.
            if (listed && found->second.client == client && found->second.entered)
                id = client->getID();
            if (listed)
                found->second.outgoing.push_back(Outgoing{uuid, text, id});
        }
        if (!id.empty())
            RoomMessageSession::send(client.get(), room.toStdString(), text, id);
        else if (!listed && !uuid.isEmpty())
            emit groupMessageFailed(uuid, QStringLiteral("room:left")); // left meanwhile
    });
    qDebug().noquote() << "SendRoomMsg OK" << body.size() << "bytes";
}

void RoomInvitation::sendGroupMessage(int msgType, const QString &msg, const QString &roomJid,
                                      const QString &myName, const QString &groupName,
                                      const QString &uuid)
{
    // Behind the notices still waiting for their pause.
    const qint64 sendTime = QDateTime::currentSecsSinceEpoch();
    inOrder(0, [=] { sendNow(msgType, msg, roomJid, myName, groupName, uuid, sendTime); });
}

void RoomInvitation::sendNow(int msgType, const QString &msg, const QString &roomJid,
                             const QString &myName, const QString &groupName, const QString &uuid,
                             qint64 sendTime)
{
    const QString body =
        ChatBody::group(msgType, msg, sendTime >= 0 ? sendTime : QDateTime::currentSecsSinceEpoch(),
                        uuid, myName, groupName);
    // The contents stay out of the log files.
    qDebug().noquote() << "rooom send msg" << MessageKind::name(msgType) << body.size()
                       << "characters";
    SendRoomMsg(roomJid.toUtf8(), body.toUtf8(), uuid);
}

void RoomInvitation::clientAttached(const std::shared_ptr<gloox::Client> &client)
{
    // Invitations come as messages from the room; parsed, they reach
    // handleMUCInvitation instead of one-to-one chat.
    client->registerStanzaExtension(new gloox::MUCRoom::MUCUser());
    client->registerStanzaExtension(new OccupantId());
    client->registerStanzaExtension(new DirectInvitation());
    client->registerMUCInvitationHandler(this);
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
    for (auto &archive : m_archives) {
        client->removeIDHandler(archive.second.get());
        archive.second->forget(client);
    }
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
            // On this client already: joined, or made just now and about to
            // be opened by its own task on the worker.
            if (room.client == client)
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
    // A resumed session kept its rooms; the rooms may not have kept it.
    checkRooms();
}

void RoomInvitation::handleMUCMessage(gloox::MUCRoom *room, const gloox::Message &msg, bool)
{
    if (!isListed(room)) {
        // Only a room we were sent out of, or left at a sign-out, is unlisted.
        qDebug().noquote() << "message of a room left, not shown:" << roomJidOf(room);
        return;
    }
    if (const auto *result = msg.findExtension<ArchiveResult>(ArchiveResult::kType)) {
        takeArchived(room, msg, *result);
        return;
    }
    // Replayed from the room's history on joining: what came while we were away.
    const gloox::DelayedDelivery *delay = msg.when();
    takeRoomMessage(room, msg, delay ? delay->stamp() : std::string(), delay != nullptr);
}

void RoomInvitation::takeArchived(gloox::MUCRoom *room, const gloox::Message &msg,
                                  const ArchiveResult &result)
{
    gloox::Client *client = m_session.receiveWorker().servicedClient();
    const auto archive = m_archives.find(roomJidOf(room));
    const gloox::Message *archived = result.message();
    if (!client || archive == m_archives.end() || !archive->second->owns(*client, msg, result) ||
        !archived || archived->subtype() != gloox::Message::Groupchat) {
        qWarning().noquote() << "a room's archive result nobody asked for ignored:"
                             << QString::fromStdString(msg.from().full());
        return;
    }
    takeRoomMessage(room, *archived, result.stamp(), true);
}

void RoomInvitation::takeRoomMessage(gloox::MUCRoom *room, const gloox::Message &msg,
                                     const std::string &stamp, bool earlier)
{
    const QString roomJid = roomJidOf(room);
    const QString body = QString::fromStdString(msg.body());
    const QString name = QString::fromStdString(msg.from().full()) + QLatin1Char('/') +
                         QString::fromStdString(m_session.getJid().full()) + QLatin1Char('/') +
                         QString::fromStdString(msg.id());
    const ReceivedBody received =
        ReceivedBody::ofRoom(body, name, QString::fromStdString(m_session.getJid().username()));
    const QString id = received.message.uuid;
    // The id names the message's files on disk and in the records.
    if (!received.acceptable) {
        qWarning().noquote() << "group message with an unusable uuid dropped:" << roomJid
                             << body.size() << "characters";
        return;
    }
    if (earlier && id.isEmpty() && msg.id().empty()) {
        // Nothing would tell it from the same message at the next joining.
        qWarning().noquote() << "delayed group message without an id dropped:" << roomJid
                             << body.size() << "characters";
        return;
    }
    const auto archive = m_archives.find(roomJid);
    const bool pastComing = earlier || (archive != m_archives.end() && archive->second->fetching());
    const std::string key = id.isEmpty() ? msg.id() : id.toStdString();
    if (pastComing && !key.empty() && !m_occupants[roomJid].taken.insert(key).second)
        return; // came once already: live or in the history, and now the archive too
    if (!id.isEmpty() && msg.from().resource() == utf8(ownNick()))
        settleReflected(room, id);
    qint64 seen = QDateTime::currentSecsSinceEpoch();
    if (earlier) {
        const QDateTime when = QDateTime::fromString(QString::fromStdString(stamp), Qt::ISODate);
        if (when.isValid())
            seen = qMin(seen, when.toSecsSinceEpoch());
    } else {
        m_sound.play(QStringLiteral("msg2.wav"));
        if (m_sound.enabled())
            qDebug().noquote() << "收到群消息,播放声音2";
    }
    noteSeen(room, seen);
    qDebug().noquote() << (earlier ? "群收到离开时的消息 " : "群收到消息内容 ") << body.size()
                       << "characters";
    emit groupMessage(received.toMap(), name, writerOf(room, msg, earlier));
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
    noteOccupant(room, participant, presence);
    const bool self = (participant.flags & gloox::UserSelf) ||
                      (participant.nick && participant.nick->resource() == room->nick());
    if (self) {
        if (presence.subtype() != gloox::Presence::Unavailable) {
            // A group this client made earlier gets the configuration rooms
            // are made with now (earlier ones hid the creator's presence from
            // the members, who then could not tell who he is).
            if (markEntered(room) && participant.affiliation == gloox::AffiliationOwner)
                room->requestRoomConfig();
        } else if (!(participant.flags & gloox::UserNickChanged)) {
            // Sent out of the room: a later invitation must be able to join it again.
            dropRoom(room, departureReason(participant.flags), isRemoval(participant.flags));
        }
        return;
    }
    const QString roomJid = roomJidOf(room);
    if (!hasRoom(roomJid))
        Jionroom(roomJid.toUtf8(), QByteArray());
}

bool RoomInvitation::handleMUCRoomCreation(gloox::MUCRoom *room)
{
    qDebug().noquote() << QStringLiteral("room %1 didn't exist, beeing created.")
                              .arg(QString::fromStdString(room->name()));
    bool created = false;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto entry = findListedLocked(room);
        created = entry != m_RoomList.end() && entry->second.created;
    }
    if (!created) {
        // A group this client did not make has no room (an invitation to a
        // room that never was, or one since destroyed): joining made it. The
        // room's word is that there is no such group.
        room->cancelRoomCreation();
        dropRoom(room, "no such room", true);
        return false;
    }
    return true;
}

bool RoomInvitation::isConferenceRoom(const gloox::JID &jid)
{
    return !jid.username().empty() && jid.resource().empty() &&
           QString::fromStdString(jid.server())
                   .compare(XmppDomains::conference(), Qt::CaseInsensitive) == 0;
}

void RoomInvitation::handleMUCInvitation(const gloox::JID &room, const gloox::JID &from,
                                         const std::string &reason, const std::string &body,
                                         const std::string &, bool, const std::string &)
{
    // `room` is the stanza's sender, which the server vouches for: only a
    // room of the conference service sends a mediated invitation. Anyone may
    // send a message shaped like one, naming any inviter inside it.
    if (!isConferenceRoom(room)) {
        qWarning().noquote() << "room invitation not sent by a room of" << XmppDomains::conference()
                             << "dropped:" << body.size() + reason.size() << "characters from"
                             << QString::fromStdString(room.full());
        return;
    }
    // The scene judges the inviter: a colleague's own address, or only a
    // nickname in the room (rooms that hide their members' addresses).
    const QString roomJid = QString::fromStdString(room.bare());
    const QString inviter = QString::fromStdString(from.full());
    qDebug().noquote() << "room invitation:" << roomJid << "from" << inviter;
    emit roomInvitation(roomJid, inviter);
}

void RoomInvitation::takeDirectInvitation(const gloox::JID &from, const std::string &room,
                                          std::size_t length)
{
    // From a person of the account's domain, to a room of the conference
    // service; which person is the scene's to judge.
    const gloox::JID roomJid(room);
    const bool fromPerson = AccountNode::isPerson(QString::fromStdString(from.username())) &&
                            QString::fromStdString(from.server())
                                    .compare(XmppDomains::account(), Qt::CaseInsensitive) == 0;
    if (!fromPerson || !isConferenceRoom(roomJid)) {
        qWarning().noquote() << "direct room invitation dropped:" << length << "characters from"
                             << QString::fromStdString(from.full());
        return;
    }
    qDebug().noquote() << "direct room invitation:" << QString::fromStdString(roomJid.bare())
                       << "from" << QString::fromStdString(from.bare());
    emit roomInvitation(QString::fromStdString(roomJid.bare()),
                        QString::fromStdString(from.bare()));
}

void RoomInvitation::noteOccupant(const gloox::MUCRoom *room,
                                  const gloox::MUCRoomParticipant &participant,
                                  const gloox::Presence &presence)
{
    if (!participant.nick)
        return;
    Occupants &occupants = m_occupants[roomJidOf(room)];
    const std::string nick = participant.nick->resource();
    const std::string own = participant.jid ? participant.jid->bare() : std::string();
    if (presence.subtype() == gloox::Presence::Unavailable) {
        occupants.byNick.erase(nick); // gone, or about to come back under another nickname
        return;
    }
    occupants.byNick[nick] = own;
    const auto *id = presence.findExtension<OccupantId>(OccupantId::kType);
    if (id && !id->id().empty() && !own.empty())
        occupants.byOccupantId[id->id()] = own;
}

QString RoomInvitation::writerOf(const gloox::MUCRoom *room, const gloox::Message &msg,
                                 bool earlier)
{
    const auto found = m_occupants.find(roomJidOf(room));
    if (found == m_occupants.end())
        return QString();
    Occupants &occupants = found->second;
    // The room stamps the occupant id itself (a forged one is removed), the
    // same for the same person whatever his nickname.
    const auto *stamped = msg.findExtension<OccupantId>(OccupantId::kType);
    const std::string id = stamped ? stamped->id() : std::string();
    if (!id.empty()) {
        const auto known = occupants.byOccupantId.find(id);
        if (known != occupants.byOccupantId.end())
            return QString::fromStdString(known->second);
    }
    // A nickname names the person who holds it now: that says who wrote a
    // live message (and so whose the occupant id is), not one from the
    // room's history.
    if (earlier)
        return QString();
    const auto holder = occupants.byNick.find(msg.from().resource());
    if (holder == occupants.byNick.end() || holder->second.empty())
        return QString();
    if (!id.empty())
        occupants.byOccupantId[id] = holder->second;
    return QString::fromStdString(holder->second);
}

void RoomInvitation::handleMUCSubject(gloox::MUCRoom *, const std::string &nick,
                                      const std::string &subject)
{
    qDebug().noquote() << QStringLiteral("subject of %1: %2")
                              .arg(QString::fromStdString(nick), QString::fromStdString(subject));
}

void RoomInvitation::handleMUCInviteDecline(gloox::MUCRoom *, const gloox::JID &invitee,
                                            const std::string &)
{
    qDebug().noquote() << QStringLiteral("invitee %1 declined invitation")
                              .arg(QString::fromStdString(invitee.bare()));
}

void RoomInvitation::handleMUCError(gloox::MUCRoom *room, gloox::StanzaError error)
{
    qDebug().noquote() << QStringLiteral("!!!!!!!!got an error: %1").arg(int(error));
    if (!isListed(room))
        return;
    // The library tells the same for a refused message as for a refused entry.
    const gloox::Tag *stanza = stanzaInHand(room);
    if (stanza && stanza->name() == "message") {
        messageRefused(room, stanza->findAttribute("id"), error, conditionOf(*stanza));
        return;
    }
    // Without a configuration form the members are still invited.
    configurationSubmitted(room);
    bool entered = false;
    {
        std::lock_guard<std::mutex> lock(m_roomsMutex);
        const auto entry = findListedLocked(room);
        entered = entry != m_RoomList.end() && entry->second.entered;
    }
    // Refused at the door; turned away as no member (or banned): removed
    // from the group. Once inside, a refused presence leaves us inside.
    const bool removed =
        error == gloox::StanzaErrorRegistrationRequired || error == gloox::StanzaErrorForbidden;
    if (!entered)
        dropRoom(room, removed ? "entry refused: not a member" : "entry refused", removed);
}

void RoomInvitation::handleMUCInfo(gloox::MUCRoom *, int features, const std::string &name,
                                   const gloox::DataForm *infoForm)
{
    const std::unique_ptr<gloox::Tag> form(infoForm ? infoForm->tag() : nullptr);
    qDebug().noquote() << QStringLiteral("features: %1, name: %2, form xml: %3")
                              .arg(features)
                              .arg(QString::fromStdString(name),
                                   form ? QString::fromStdString(form->xml()) : QString());
}

void RoomInvitation::handleMUCItems(gloox::MUCRoom *, const gloox::Disco::ItemList &items)
{
    qDebug().noquote() << QStringLiteral("room items: %1").arg(int(items.size()));
}
