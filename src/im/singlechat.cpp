#include "im/singlechat.h"

#include "im/chatbody.h"
#include "im/loginserver.h"
#include "im/messagingclient.h"
#include "im/receivedbody.h"
#include "im/receiveworker.h"
#include "im/roomextensions.h"
#include "im/xmppdomains.h"
#include "local/accountnode.h"
#include "local/settingsfile.h"

#include <QDateTime>
#include <QDebug>

#include <gloox/carbons.h>
#include <gloox/chatstate.h>
#include <gloox/chatstatefilter.h>
#include <gloox/delayeddelivery.h>
#include <gloox/error.h>
#include <gloox/forward.h>
#include <gloox/iq.h>
#include <gloox/message.h>
#include <gloox/messageeventfilter.h>

SingleChat *SingleChat::getInstance()
{
    static SingleChat *instance = new SingleChat(LoginServer::getInstance()->receiveWorker());
    return instance;
}

SingleChat::SingleChat(ReceiveWorker &worker, QObject *parent) : QObject(parent), m_worker(worker)
{
    qRegisterMetaType<ReceivedMessage>();
}

void SingleChat::setuser(QString struser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_user = struser;
}

gloox::Client *SingleChat::getPClient()
{
    return m_clientPointer.load();
}

void SingleChat::setPClient(gloox::Client *pClient)
{
    if (pClient == m_clientPointer.load())
        return;
    // Only the session's own clients can be used safely: it keeps them alive.
    std::shared_ptr<gloox::Client> handle = m_worker.handleOf(pClient);
    if (!handle) {
        qWarning() << "SingleChat::setPClient: not the session's current client";
        return;
    }
    m_worker.run([this, handle] { clientAttached(handle); });
}

void SingleChat::clientAttached(const std::shared_ptr<gloox::Client> &client)
{
    client->registerStanzaExtension(new gloox::Carbons());
    client->registerStanzaExtension(new gloox::Forward());
    // Before the first one comes, so it is read too.
    client->registerStanzaExtension(new gloox::ChatState(gloox::ChatStateInvalid));
    MessageArchive::prepare(*client);
    client->registerMessageSessionHandler(this, 0);
    // Error answers to our messages come from addresses we have no session
    // with, and sessions are made for the other kinds only: they come here.
    client->registerMessageHandler(this);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_client = client;
    m_clientPointer.store(client.get());
    m_domains = {}; // the new client's settings
}

void SingleChat::clientConnected(const std::shared_ptr<gloox::Client> &client)
{
    // Copies of the user's messages on his other computers, both ways.
    gloox::IQ enable(gloox::IQ::Set, gloox::JID(), client->getID());
    enable.addExtension(new gloox::Carbons(gloox::Carbons::Enable));
    client->send(enable);
    // A resumed session missed nothing.
    if (!static_cast<MessagingClient *>(client.get())->resumed())
        m_archive.fetch(*client, QString::fromStdString(client->jid().username()));
}

std::pair<QString, QString> SingleChat::domains()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_domains.first.isEmpty())
        m_domains = {XmppDomains::account(), XmppDomains::conference()};
    return m_domains;
}

void SingleChat::clientRetired(gloox::Client *client)
{
    m_archive.forget(client);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_keptSessionClient == client)
        disposeKeptSessionLocked();
}

void SingleChat::disposeKeptSessionLocked()
{
    if (m_keptSession && m_keptSessionClient)
        m_keptSessionClient->disposeMessageSession(m_keptSession);
    m_keptSession = nullptr;
    m_keptSessionClient = nullptr;
}

namespace {

constexpr std::size_t kRememberedIds = 256;

// The condition element of a stanza error, e.g. "item-not-found".
QString errorCondition(const gloox::Error *error)
{
    if (!error)
        return QStringLiteral("undefined-condition");
    const std::unique_ptr<gloox::Tag> tag(error->tag());
    if (tag)
        for (const gloox::Tag *child : tag->children())
            if (child->xmlns() == gloox::XMLNS_XMPP_STANZAS && child->name() != "text")
                return QString::fromStdString(child->name());
    return QStringLiteral("undefined-condition");
}

} // namespace

void SingleChat::sendChat(const QString &jid, const QString &body, const QString &uuid)
{
    std::shared_ptr<gloox::Client> client;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        client = m_client;
    }
    if (!client)
        return;
    // A plain chat message sent by the receive worker: a temporary message
    // session would change the client's session list while that worker walks
    // it. A fresh id lets the server and the peer tell errors and duplicates apart.
    // The address is prepared (stringprep) on the worker too: a burst's
    // receipts would cost the caller's thread that much each.
    m_worker.run([this, client, to = jid.toStdString(), text = body.toStdString(), uuid] {
        gloox::Message message(gloox::Message::Chat, gloox::JID(to), text);
        const std::string id = client->getID();
        message.setID(id);
        if (!uuid.isEmpty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sentIds.emplace_back(id, uuid);
            if (m_sentIds.size() > kRememberedIds)
                m_sentIds.pop_front();
        }
        auto *session = static_cast<MessagingClient *>(client.get());
        if (!session->ready()) {
            session->expectAck(uuid); // reported as not sent, to go again
            return;
        }
        client->send(message);
        session->expectAck(uuid);
    });
}

void SingleChat::messageBounced(const gloox::Message &msg)
{
    const QString condition = errorCondition(msg.error());
    QString uuid;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_sentIds.begin(); it != m_sentIds.end(); ++it)
            if (it->first == msg.id()) {
                uuid = it->second;
                m_sentIds.erase(it);
                break;
            }
    }
    qWarning().noquote() << "单聊消息无法投递" << QString::fromStdString(msg.from().full())
                         << condition
                         << (uuid.isEmpty() ? QStringLiteral("(not a chat message)") : uuid);
    if (!uuid.isEmpty())
        m_toScene.post([this, uuid, condition] { emit sigMsgUndelivered(uuid, condition); });
}

void SingleChat::sendMsg(int msgType, QString strMsg, QString strJid, QString uuid, bool,
                         QString myname)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    sendChat(strJid, ChatBody::single(msgType, strMsg, now, myname, uuid), uuid);
}

void SingleChat::_slot_Msgcallbcak(QString jid, QString uuid)
{
    sendChat(jid, ChatBody::receipt(uuid));
}

void SingleChat::handleMessageSession(gloox::MessageSession *session)
{
    qDebug().noquote() << "handleMessageSession";
    gloox::Client *owner = m_worker.servicedClient();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        disposeKeptSessionLocked();
        m_keptSession = session;
        m_keptSessionClient = owner;
    }
    session->registerMessageHandler(this);
    // The session owns its filters.
    (new gloox::MessageEventFilter(session))->registerMessageEventHandler(this);
    (new gloox::ChatStateFilter(session))->registerChatStateHandler(this);
}

int SingleChat::colleagueShapedId(const QString &node, const QString &domain)
{
    return colleagueShapedId(node, domain, XmppDomains::account());
}

int SingleChat::colleagueShapedId(const QString &node, const QString &domain,
                                  const QString &accountDomain)
{
    // Exactly organisation + "pq" + user id, on the account's domain: a node
    // with more after the id, or another domain, names someone else.
    return domain.compare(accountDomain, Qt::CaseInsensitive) == 0 ? AccountNode::exactUserId(node)
                                                                   : 0;
}

void SingleChat::handleMessage(const gloox::Message &msg, gloox::MessageSession *)
{
    if (msg.subtype() == gloox::Message::Error) {
        // A bounce of an own message: not something the peer said.
        messageBounced(msg);
        return;
    }
    if (msg.findExtension(gloox::ExtCarbons)) {
        takeCopy(msg);
        return;
    }
    if (const auto *result = msg.findExtension<ArchiveResult>(ArchiveResult::kType)) {
        takeArchived(msg, *result);
        return;
    }
    if (const auto *invitation = msg.findExtension<DirectInvitation>(DirectInvitation::kType)) {
        emit directRoomInvitation(QString::fromStdString(msg.from().bare()),
                                  QString::fromStdString(invitation->room()),
                                  int(msg.body().size()));
        return;
    }
    take(msg, false);
}

void SingleChat::takeCopy(const gloox::Message &msg)
{
    const auto *copy = msg.findExtension<gloox::Carbons>(gloox::ExtCarbons);
    gloox::Client *client = m_worker.servicedClient();
    // Anyone can wrap a message so; only the user's own account makes copies.
    if (!client || msg.from() != client->jid().bareJID()) {
        qWarning().noquote() << "a copy of a message not from the own account ignored, from"
                             << QString::fromStdString(msg.from().full());
        return;
    }
    const auto *copied = static_cast<const gloox::Message *>(copy->embeddedStanza());
    if (!copied || copied->subtype() == gloox::Message::Error ||
        copied->findExtension(gloox::ExtCarbons))
        return;
    if (copy->type() == gloox::Carbons::Received)
        take(*copied, false);
    else if (copy->type() == gloox::Carbons::Sent)
        take(*copied, true);
}

void SingleChat::takeArchived(const gloox::Message &msg, const ArchiveResult &result)
{
    gloox::Client *client = m_worker.servicedClient();
    if (!client || !m_archive.owns(*client, msg, result)) {
        qWarning().noquote() << "an archive result nobody asked for ignored, from"
                             << QString::fromStdString(msg.from().full());
        return;
    }
    const gloox::Message *archived = result.message();
    if (!archived || archived->subtype() == gloox::Message::Error ||
        archived->subtype() == gloox::Message::Groupchat)
        return;
    // The archive holds both ways: what the user sent is his own message.
    const bool outgoing = archived->from().bareJID() == client->jid().bareJID();
    // An invitation sent while the user was away is kept here alone.
    ArchiveResult::Invitation invitation;
    if (result.invitation(invitation)) {
        if (outgoing)
            return;
        if (invitation.direct)
            emit directRoomInvitation(QString::fromStdString(invitation.inviter),
                                      QString::fromStdString(invitation.room),
                                      int(archived->body().size()));
        else
            emit archivedRoomInvitation(QString::fromStdString(invitation.room),
                                        QString::fromStdString(invitation.inviter));
        return;
    }
    take(*archived, outgoing, false, result.stamp(), m_archive.firstFetch());
}

void SingleChat::take(const gloox::Message &msg, bool outgoing, bool live, const std::string &stamp,
                      bool history)
{
    // The other party: who sent it, or whom the user sent it to.
    const gloox::JID &party = outgoing ? msg.to() : msg.from();
    const QString node = QString::fromStdString(party.username());
    const QString body = QString::fromStdString(msg.body());
    const QString from = QString::fromStdString(party.bare());
    const QString domain = QString::fromStdString(party.server());
    const std::pair<QString, QString> ownDomains = domains();
    if (node.isEmpty() || domain.compare(ownDomains.second, Qt::CaseInsensitive) == 0) {
        // Servers and rooms have nothing to say here: a room's invitations
        // reach the room manager, which hands them to the scene to decide.
        qWarning().noquote() << "单聊消息不是同事发来的，已忽略" << body.size() << "characters from"
                             << QString::fromStdString(party.full());
        return;
    }
    // A chat state alone (its own handler took it; copies of the user's own
    // come here too): nothing to keep, nothing to log.
    if (body.isEmpty() && msg.findExtension(gloox::ExtChatState))
        return;
    ReceivedBody received = ReceivedBody::ofChat(body);
    // The id names the message's files on disk and in the records.
    if (!received.acceptable) {
        qWarning().noquote() << "单聊消息的uuid不可用，已丢弃" << node << body.size()
                             << "characters";
        return;
    }
    received.message.outgoing = outgoing;
    received.message.history = history;
    if (!outgoing && live) {
        m_sound.play(QStringLiteral("msg1.wav"));
        qDebug().noquote() << "收到单聊消息，播放声音1";
    }
    // A message kept by the server while we were away carries the time it was
    // sent; a live one gets the receiver's clock.
    qint64 sendTime = QDateTime::currentSecsSinceEpoch() + 1;
    const gloox::DelayedDelivery *delay = msg.when();
    const std::string &stampText = delay ? delay->stamp() : stamp;
    if (!stampText.empty()) {
        const qint64 stamped = ChatBody::stampSeconds(QString::fromStdString(stampText));
        if (stamped >= 0)
            sendTime = stamped;
        else
            qWarning().noquote() << "单聊消息的延迟时间无法识别"
                                 << QString::fromStdString(stampText);
    }
    if (received.timed)
        received.message.sendTime = double(sendTime);
    m_toScene.post([this, message = std::move(received.message),
                    gid = colleagueShapedId(node, domain, ownDomains.first),
                    from] { emit singleMessage(message, gid, from); });
}

void SingleChat::handleMessageEvent(const gloox::JID &, gloox::MessageEventType) {}

void SingleChat::handleChatState(const gloox::JID &from, gloox::ChatStateType state)
{
    const QString node = QString::fromStdString(from.username());
    const QString domain = QString::fromStdString(from.server());
    const std::pair<QString, QString> ownDomains = domains();
    if (node.isEmpty() || domain.compare(ownDomains.second, Qt::CaseInsensitive) == 0)
        return; // a room's or a server's: nobody types there
    m_toScene.post(
        [this, gid = colleagueShapedId(node, domain, ownDomains.first),
         bare = QString::fromStdString(from.bare()),
         typing = state == gloox::ChatStateComposing] { emit peerTyping(gid, bare, typing); });
}

void SingleChat::sendTyping(QString strJid, bool typing)
{
    if (SettingsFile::read(QStringLiteral("IM"), QStringLiteral("typingNotifications")) ==
        QLatin1String("false"))
        return;
    std::shared_ptr<gloox::Client> client;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        client = m_client;
    }
    if (!client || strJid.isEmpty())
        return;
    m_worker.run([client, to = strJid.toStdString(), typing] {
        if (client->state() != gloox::StateConnected)
            return;
        gloox::Message message(gloox::Message::Chat, gloox::JID(to));
        message.addExtension(
            new gloox::ChatState(typing ? gloox::ChatStateComposing : gloox::ChatStatePaused));
        client->send(message);
    });
}
