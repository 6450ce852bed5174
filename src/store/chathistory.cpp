/*
 * ChatHistory owns the message store, the conversation and group lists and the inbox, all built
 * over the same store and parented to it. `open` switches the account by closing and reopening,
 * then reloads the lists. Most calls check that the store is open and otherwise return false, an
 * empty value, or do nothing. Per-conversation message lists are made on demand and kept, by peer
 * id, until released or until `close`.
 */
#include "store/chathistory.h"

#include "store/colleaguedirectory.h"
#include "store/conversationmodel.h"
#include "store/groupmodel.h"
#include "store/inbox.h"
#include "store/messagemodel.h"

#include <QQmlEngine>

// Members are built in declaration order, and the store comes first because the other three take
// it.
ChatHistory::ChatHistory(QObject *parent)
    : QObject(parent), m_store(new MessageStore(this)),
      m_conversations(new ConversationModel(m_store, this)),
      m_groups(new GroupModel(m_store, this)), m_inbox(new Inbox(m_store, m_conversations, this))
{
    // The scene reaches the lists through these pointers.
    qRegisterMetaType<ConversationModel *>();
    qRegisterMetaType<GroupModel *>();
    qRegisterMetaType<MessageModel *>();
    qRegisterMetaType<Inbox *>();
    // C++ ownership keeps QML's collector from deleting objects it received through the
    // properties.
    QQmlEngine::setObjectOwnership(m_conversations, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_groups, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_inbox, QQmlEngine::CppOwnership);
    // No directory yet; until setDirectory runs, conversations are named from the groups only.
    m_conversations->setNameSources(nullptr, m_groups);
    connect(m_store, &MessageStore::writeFailed, this, &ChatHistory::writeFailed);
}

ChatHistory::~ChatHistory()
{
    close();
}

bool ChatHistory::isOpen() const
{
    return m_store->isOpen();
}

bool ChatHistory::open(const QString &account)
{
    // Reopening the open account returns at once, with no reload and no openChanged.
    if (m_store->isOpen() && m_store->account() == account)
        return true;
    close();
    const bool opened = m_store->open(account);
    if (opened) {
        m_conversations->reload();
        m_groups->reload();
    }
    // Emitted whether or not the open succeeded; close has already emitted once if an account was
    // open.
    emit openChanged();
    return opened;
}

void ChatHistory::close()
{
    // The store first: what its last commits announce reaches the lists
    // before they are emptied.
    const bool wasOpen = m_store->isOpen();
    // Order: inbox emptied, store closed, message lists deleted, then the conversation and group
    // lists cleared.
    m_inbox->clear();
    m_store->close();
    // A list already deleted elsewhere leaves a null QPointer, and deleting null does nothing.
    for (const QPointer<MessageModel> &model : qAsConst(m_models))
        delete model.data();
    m_models.clear();
    m_conversations->clear();
    m_groups->clear();
    // Closing an already closed history emits nothing.
    if (wasOpen)
        emit openChanged();
}

bool ChatHistory::flush()
{
    // The inbox is emptied even when the store is closed; with nothing open there is nothing to
    // commit, so the result is true.
    m_inbox->takeIn();
    if (!m_store->isOpen())
        return true;
    return m_store->flush();
}

bool ChatHistory::add(const QVariantMap &message)
{
    const ChatMessage m = ChatMessage::fromMap(message);
    // Refused when the store is closed, when uuid or peerId is missing, or when the uuid is known:
    // adding a message with uuid "a" twice gives true, then false.
    if (!m_store->isOpen() || m.uuid.isEmpty() || m.peerId.isEmpty() || m_store->contains(m.uuid))
        return false;
    m_store->add(m);
    return true;
}

void ChatHistory::update(const QString &uuid, const QVariantMap &changes)
{
    if (m_store->isOpen())
        m_store->update(uuid, changes);
}

QVariantMap ChatHistory::find(const QString &uuid) const
{
    // A message not found comes back with an empty uuid, which is mapped to an empty map.
    const ChatMessage m = m_store->isOpen() ? m_store->find(uuid) : ChatMessage();
    return m.uuid.isEmpty() ? QVariantMap() : m.toMap();
}

QVariantList ChatHistory::search(const QString &query, const QString &peerId, int limit) const
{
    QVariantList found;
    if (!m_store->isOpen())
        return found;
    for (const ChatMessage &m : m_store->search(query, peerId, limit))
        found.append(m.toMap());
    return found;
}

void ChatHistory::saveDraft(const QString &peerId, const QString &text)
{
    m_store->saveDraft(peerId, text);
}

QString ChatHistory::draft(const QString &peerId) const
{
    return m_store->isOpen() ? m_store->draft(peerId) : QString();
}

void ChatHistory::markRead(const QString &peerId)
{
    if (m_store->isOpen())
        m_store->markRead(peerId);
}

void ChatHistory::rememberPeer(const QString &peerId, const QString &name, const QString &org)
{
    // A peer with no name is not remembered.
    if (m_store->isOpen() && !peerId.isEmpty() && !name.isEmpty())
        m_store->rememberPeers({{peerId, name, org}});
}

void ChatHistory::rememberColleagues(const QVariantList &colleagues)
{
    QVector<KnownPeer> peers;
    peers.reserve(colleagues.size());
    for (const QVariant &value : colleagues) {
        const QVariantMap c = value.toMap();
        // Missing keys give empty strings; entries with no user id or name are dropped, and an
        // empty result writes nothing.
        const KnownPeer peer{c.value(QStringLiteral("userId")).toString(),
                             c.value(QStringLiteral("name")).toString(),
                             c.value(QStringLiteral("orgId")).toString()};
        if (!peer.peerId.isEmpty() && !peer.name.isEmpty())
            peers.append(peer);
    }
    rememberPeers(peers);
}

void ChatHistory::rememberPeers(const QVector<KnownPeer> &peers)
{
    if (m_store->isOpen() && !peers.isEmpty())
        m_store->rememberPeers(peers);
}

void ChatHistory::setDirectory(ColleagueDirectory *directory)
{
    m_conversations->setNameSources(directory, m_groups);
    m_inbox->setDirectory(directory);
    // Each load of the directory hands the changed colleagues to rememberPeers, which stores them
    // only while an account is open.
    connect(directory, &ColleagueDirectory::loaded, this, &ChatHistory::rememberPeers);
}

// Repeated calls for one peer return the same list while it is held; if that list was deleted
// elsewhere, its QPointer is null and a new one is made.
MessageModel *ChatHistory::modelFor(const QString &peerId)
{
    if (!m_store->isOpen() || peerId.isEmpty())
        return nullptr;
    // operator[] inserts a null entry for a new peer, which is filled just below.
    QPointer<MessageModel> &model = m_models[peerId];
    if (model.isNull()) {
        model = new MessageModel(m_store, peerId, this);
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    }
    return model;
}

void ChatHistory::releaseModel(const QString &peerId)
{
    // Later, not now: the window that showed it may still be tearing down.
    if (MessageModel *model = m_models.take(peerId))
        model->deleteLater();
}

QStringList ChatHistory::heldPeers() const
{
    return m_models.keys();
}

void ChatHistory::showProgress(const QString &uuid, const QString &peerId, double fraction)
{
    // value() gives null for a peer without a held list, so progress is shown only in open
    // conversations and no list is made for it.
    if (MessageModel *model = m_models.value(peerId))
        model->setProgress(uuid, fraction);
}

void ChatHistory::setServerConversations(const QVariantList &list)
{
    m_conversations->setServerConversations(list);
}
