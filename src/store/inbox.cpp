#include "store/inbox.h"

#include "local/accountnode.h"
#include "local/messagekind.h"
#include "local/messagestatus.h"
#include "store/colleaguedirectory.h"
#include "store/conversationmodel.h"
#include "store/messagestore.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QTimer>
#include <QUuid>

#include <climits>

namespace {

// The address without its resource, in small letters.
QString bareLower(const QString &address)
{
    const int slash = address.indexOf(QLatin1Char('/'));
    return (slash < 0 ? address : address.left(slash)).toLower();
}

bool carriesFile(const QString &kind)
{
    const int type = MessageKind::type(kind);
    return type == MessageKind::File || type == MessageKind::Img || type == MessageKind::Voice;
}

} // namespace

Inbox::Inbox(MessageStore *store, ConversationModel *conversations, QObject *parent)
    : QObject(parent), m_store(store), m_conversations(conversations)
{
    connect(store, &MessageStore::messagesAdded, this, &Inbox::stored);
}

void Inbox::setDirectory(ColleagueDirectory *directory)
{
    m_directory = directory;
}

void Inbox::setHolding(bool holding)
{
    if (holding == m_holding)
        return;
    m_holding = holding;
    emit holdingChanged();
    schedule();
}

void Inbox::setReadingPeer(const QString &peerId)
{
    if (peerId == m_readingPeer)
        return;
    m_readingPeer = peerId;
    emit readingPeerChanged();
}

void Inbox::setOwnOrg(const QString &org)
{
    if (org == m_ownOrg)
        return;
    m_ownOrg = org;
    emit ownOrgChanged();
}

void Inbox::receive(const ReceivedMessage &message, int gid, const QString &from)
{
    // The receive worker hands messages over a few milliseconds' worth at a
    // time: each is taken in at once, unless others wait before it.
    if (m_holding || !m_waiting.empty()) {
        m_waiting.push_back({message, gid, from});
        schedule();
        return;
    }
    takeIn(QVector<Received>{{message, gid, from}});
}

void Inbox::schedule()
{
    if (m_scheduled || m_holding || m_waiting.empty())
        return;
    m_scheduled = true;
    // A few milliseconds' worth per turn of the event loop, leaving room for
    // frames and input between.
    QTimer::singleShot(0, Qt::PreciseTimer, this, [this] {
        m_scheduled = false;
        takeIn(QDeadlineTimer(kSliceMs, Qt::PreciseTimer));
        schedule();
    });
}

void Inbox::clear()
{
    m_waiting.clear();
    m_expected.clear();
    m_quiet.clear();
    m_expectedOrder.clear();
    setReadingPeer(QString());
}

QString Inbox::peerOf(int gid, const QString &bareFrom) const
{
    // The colleague `gid` only when the directory has him at this very
    // address; without any directory (the OA server gave none) an address
    // of his shape in the user's own organisation has to do.
    if (gid > 0) {
        const QString id = QString::number(gid);
        const bool noDirectory = !m_directory || m_directory->count() == 0;
        if (noDirectory || m_directory->contains(id)) {
            const QString org = noDirectory ? QString() : m_directory->orgOf(id);
            const QString node = AccountNode::of(org.isEmpty() ? m_ownOrg : org, id);
            if (bareFrom.leftRef(bareFrom.indexOf(QLatin1Char('@')))
                    .compare(node, Qt::CaseInsensitive) == 0)
                return id;
        }
    }
    // Rooms' and servers' addresses never reach here: a stranger.
    return bareFrom.indexOf(QLatin1Char('@')) > 0 ? bareFrom : QString();
}

void Inbox::delivered(const QString &peerId, const QString &uuid)
{
    const ChatMessage message = m_store->find(uuid);
    const int status = MessageStatus::status(message.status);
    if (message.uuid.isEmpty() || !message.outgoing || message.peerId != peerId ||
        status == MessageStatus::Uploading || status == MessageStatus::UploadFailed)
        return;
    m_store->update(uuid,
                    {{QStringLiteral("status"), MessageStatus::name(MessageStatus::Delivered)}});
}

void Inbox::takeIn(QDeadlineTimer deadline)
{
    // In pieces small enough to stop soon after the deadline.
    constexpr int kPiece = 100;
    while (!m_holding && !m_waiting.empty() && !deadline.hasExpired()) {
        const auto end = m_waiting.begin() + std::min<size_t>(kPiece, m_waiting.size());
        const QVector<Received> piece(std::make_move_iterator(m_waiting.begin()),
                                      std::make_move_iterator(end));
        m_waiting.erase(m_waiting.begin(), end);
        takeIn(piece);
    }
}

void Inbox::takeIn(const QVector<Received> &batch)
{
    if (!m_store->isOpen()) {
        qWarning().noquote() << "messages received while signed out ignored:" << batch.size();
        return;
    }
    const double now = double(QDateTime::currentSecsSinceEpoch());
    ChatMessages rows;
    rows.reserve(batch.size());
    for (const Received &r : batch) {
        const QString from = bareLower(r.from);
        const QString peerId = peerOf(r.gid, from);
        const ReceivedMessage &m = r.message;
        if (peerId.isEmpty()) {
            qWarning().noquote() << "message from an unknown sender ignored:" << m.text.size()
                                 << "characters from" << from;
            continue;
        }
        if (m.kind == QLatin1String("receipt")) {
            // The user's other computer acknowledging a message says nothing here.
            if (!m.outgoing && !m.history)
                delivered(peerId, m.receipt);
            continue;
        }
        const bool colleague = peerId != from;
        ChatMessage row;
        row.uuid = m.uuid;
        if (row.uuid.isEmpty())
            row.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        else if (colleague && !m.outgoing && !m.history)
            emit acknowledge(from, row.uuid);
        if (!colleague)
            qInfo().noquote() << "message from someone outside the directory:" << from;
        if (m_expected.contains(row.uuid))
            continue; // on its way to the disk already
        row.peerId = peerId;
        row.kind = m.kind;
        row.text = m.text;
        row.url = m.url;
        row.fileName = m.fileName;
        row.fileSize = m.fileSize;
        row.pictureHeight = m.height > 0 && m.height < INT_MAX ? int(m.height) : 0;
        row.voiceTime = m.voiceTime;
        row.sendTime = m.sendTime > 0 ? m.sendTime : now;
        if (m.outgoing) {
            // Sent from another computer of the user's: his own, as it went out.
            row.outgoing = true;
            row.sender = m.sender;
            row.status = MessageStatus::name(MessageStatus::Sent);
            row.unread = false;
        } else {
            // Shown by the directory's name or the address, whatever the body calls him.
            row.sender = m_conversations->nameOf(peerId);
            row.status = MessageStatus::name(carriesFile(m.kind) ? MessageStatus::Received
                                                                 : MessageStatus::None);
            row.unread = !m.history && peerId != m_readingPeer;
        }
        if (m.outgoing || m.history)
            m_quiet.insert(row.uuid);
        m_expected.insert(row.uuid);
        m_expectedOrder.push_back(row.uuid);
        rows.append(row);
    }
    if (!rows.isEmpty())
        m_store->add(rows);
}

void Inbox::stored(const ChatMessages &messages)
{
    QStringList peers; // in order of arrival
    QHash<QString, int> counts;
    QVariantList followUps;
    for (const ChatMessage &row : messages) {
        if (!m_expected.contains(row.uuid))
            continue; // not one of the inbox's
        const bool quiet = m_quiet.contains(row.uuid);
        // The store adds in order: what was queued before this one and not
        // announced was kept already (a message that came twice).
        while (!m_expectedOrder.empty()) {
            const QString uuid = std::move(m_expectedOrder.front());
            m_expectedOrder.pop_front();
            m_expected.remove(uuid);
            m_quiet.remove(uuid);
            if (uuid == row.uuid)
                break;
        }
        if (quiet)
            continue; // sent from another computer, or history: nothing to tell the user about
        if (counts[row.peerId]++ == 0)
            peers.append(row.peerId);
        const int type = MessageKind::type(row.kind);
        if (type == MessageKind::Img || type == MessageKind::Voice || type == MessageKind::Shaking)
            followUps.append(QVariantMap{{QStringLiteral("peerId"), row.peerId},
                                         {QStringLiteral("uuid"), row.uuid},
                                         {QStringLiteral("kind"), row.kind}});
    }
    if (peers.isEmpty())
        return;
    QVariantList conversations;
    for (const QString &peer : qAsConst(peers))
        conversations.append(QVariantMap{{QStringLiteral("peerId"), peer},
                                         {QStringLiteral("count"), counts.value(peer)}});
    emit arrived(conversations, followUps);
}
