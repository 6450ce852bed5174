/*
 * Keeps the conversation list as a vector of rows, newest first, with the history rows (seq above
 * zero) ahead of the OA server's rows (seq zero), which are kept as the tail. m_rowOf maps each
 * peer id to its row and is refreshed through reindex() after every insert or move. reload()
 * builds the list from the store, and setServerConversations() replaces only the tail. The store's
 * signals drive added(), read() and remembered(), which change single rows and the running unread
 * total. Display names are worked out in data() through nameOf(), so when a name source changes,
 * one dataChanged over NameRole is enough.
 */
#include "store/conversationmodel.h"

#include "store/colleaguedirectory.h"
#include "store/groupmodel.h"
#include "store/messagestore.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

ConversationModel::ConversationModel(MessageStore *store, QObject *parent)
    : QAbstractListModel(parent), m_store(store)
{
    // Each handler changes only the rows concerned instead of resetting the model.
    connect(m_store, &MessageStore::messagesAdded, this, &ConversationModel::added);
    connect(m_store, &MessageStore::peerRead, this, &ConversationModel::read);
    connect(m_store, &MessageStore::peersRemembered, this, &ConversationModel::remembered);
}

void ConversationModel::setNameSources(ColleagueDirectory *directory, GroupModel *groups)
{
    // Disconnects the previous sources first, so calling this again leaves no duplicate or stale
    // connections to namesChanged.
    for (QObject *previous :
         {static_cast<QObject *>(m_directory.data()), static_cast<QObject *>(m_groups)})
        if (previous)
            disconnect(previous, nullptr, this, nullptr);
    m_directory = directory;
    m_groups = groups;
    // Any structural or data change in either source may change a shown name, so all four signals
    // lead to the same refresh; a null source is skipped.
    for (QAbstractItemModel *source : {static_cast<QAbstractItemModel *>(directory),
                                       static_cast<QAbstractItemModel *>(groups)}) {
        if (!source)
            continue;
        connect(source, &QAbstractItemModel::modelReset, this, &ConversationModel::namesChanged);
        connect(source, &QAbstractItemModel::rowsInserted, this, &ConversationModel::namesChanged);
        connect(source, &QAbstractItemModel::rowsRemoved, this, &ConversationModel::namesChanged);
        connect(source, &QAbstractItemModel::dataChanged, this, &ConversationModel::namesChanged);
    }
}

void ConversationModel::namesChanged()
{
    // Names are computed on demand, so every row is marked changed for NameRole only; an empty
    // list emits nothing, since index(-1) would be invalid.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(m_rows.size() - 1), {NameRole});
}

int ConversationModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ConversationModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case PeerIdRole:
        return row.peerId;
    case NameRole:
        return nameOf(row.peerId);
    case SummaryRole:
        // Server rows (seq 0) already carry display text and are shown as is; history rows get a
        // one-line summary of their kind and text.
        return row.seq > 0 ? summary(row.kind, row.text) : row.text;
    case SendTimeRole:
        return row.sendTime;
    case UnreadRole:
        return row.unread;
    case KindRole:
        return row.kind;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationModel::roleNames() const
{
    return {{PeerIdRole, "peerId"},     {NameRole, "name"},     {SummaryRole, "summary"},
            {SendTimeRole, "sendTime"}, {UnreadRole, "unread"}, {KindRole, "kind"}};
}

QString ConversationModel::summary(const QString &kind, const QString &text)
{
    if (kind == QLatin1String("file"))
        return QCoreApplication::translate("Format", "[文件] %1").arg(text);
    if (kind == QLatin1String("img"))
        return QCoreApplication::translate("Format", "[图片]");
    if (kind == QLatin1String("voice"))
        return QCoreApplication::translate("Format", "[语音]");
    if (kind == QLatin1String("shaking"))
        return QCoreApplication::translate("Format", "[窗口抖动]");
    // Any run of whitespace, line breaks included, becomes one space, so "a\n\n b " gives "a b"
    // after trimmed().
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return QString(text).replace(spaces, QStringLiteral(" ")).trimmed();
}

void ConversationModel::reload()
{
    // A full reset: history rows come in the store's order, server rows without history are
    // appended after them, and the unread total is summed from the entries.
    beginResetModel();
    m_rows.clear();
    m_rowOf.clear();
    m_names.clear();
    for (const KnownPeer &peer : m_store->peers())
        m_names.insert(peer.peerId, peer.name);
    int total = 0;
    for (const ConversationEntry &entry : m_store->conversations()) {
        // The index is recorded before the append, so it equals the entry's position.
        m_rowOf.insert(entry.peerId, m_rows.size());
        m_rows.append({entry.peerId, entry.name, entry.kind, entry.text, entry.sendTime, entry.seq,
                       entry.unread});
        total += entry.unread;
    }
    // serverRows() consults m_rowOf, so it must run after the history rows are indexed, or a peer
    // with history would appear twice.
    m_rows += serverRows();
    // Also indexes the appended server rows; on an empty list this is reindex(0, -1) and does
    // nothing.
    reindex(0, m_rows.size() - 1);
    endResetModel();
    emit countChanged();
    setUnreadTotal(total);
}

void ConversationModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_rowOf.clear();
    m_names.clear();
    m_server.clear();
    endResetModel();
    emit countChanged();
    setUnreadTotal(0);
}

QVector<ConversationModel::Row> ConversationModel::serverRows() const
{
    QVector<Row> rows;
    QSet<QString> seen;
    // Keeps the server's order; entries without a peer id, peers that already have a history row
    // and repeated peers are dropped, so [A, B, A] with A in history yields just B.
    for (const QVariant &value : qAsConst(m_server)) {
        const QVariantMap other = value.toMap();
        const QString peerId = other.value(QStringLiteral("peerId")).toString();
        if (peerId.isEmpty() || m_rowOf.contains(peerId) || seen.contains(peerId))
            continue;
        seen.insert(peerId);
        rows.append({peerId, other.value(QStringLiteral("name")).toString(), QString(),
                     other.value(QStringLiteral("text")).toString(),
                     other.value(QStringLiteral("time")).toDouble(), 0, 0});
    }
    return rows;
}

void ConversationModel::setServerConversations(const QVariantList &list)
{
    // The server's names go into m_names, so keptName() finds them even for a history row that
    // carries no name.
    m_server = list;
    for (const QVariant &value : list) {
        const QVariantMap other = value.toMap();
        const QString name = other.value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            m_names.insert(other.value(QStringLiteral("peerId")).toString(), name);
    }
    // The server's rows are the list's tail: replaced as one.
    int firstServerRow = m_rows.size();
    // Walks back over the trailing seq-0 rows; seqs [9, 4, 0, 0] stop at 2, so rows 2 and 3 are
    // removed and rebuilt.
    while (firstServerRow > 0 && m_rows.at(firstServerRow - 1).seq == 0)
        --firstServerRow;
    if (firstServerRow < m_rows.size()) {
        beginRemoveRows(QModelIndex(), firstServerRow, m_rows.size() - 1);
        for (int i = firstServerRow; i < m_rows.size(); ++i)
            m_rowOf.remove(m_rows.at(i).peerId);
        m_rows.resize(firstServerRow);
        endRemoveRows();
    }
    // Built after the old tail left m_rowOf, so former server rows can come back while peers with
    // history stay excluded.
    const QVector<Row> rows = serverRows();
    if (!rows.isEmpty()) {
        beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + rows.size() - 1);
        m_rows += rows;
        // Only the new tail needs indexing; the history rows did not move.
        reindex(firstServerRow, m_rows.size() - 1);
        endInsertRows();
    }
    emit countChanged();
}

int ConversationModel::indexOf(const QString &peerId) const
{
    return m_rowOf.value(peerId, -1);
}

int ConversationModel::unreadOf(const QString &peerId) const
{
    const int row = indexOf(peerId);
    return row < 0 ? 0 : m_rows.at(row).unread;
}

QString ConversationModel::keptName(const QString &peerId) const
{
    const int row = indexOf(peerId);
    return row >= 0 && !m_rows.at(row).name.isEmpty() ? m_rows.at(row).name : m_names.value(peerId);
}

QString ConversationModel::nameOf(const QString &peerId) const
{
    // An id with '@' is taken as a room or a full address: the group's name if the group model
    // knows it, otherwise the id marked as no colleague.
    if (peerId.contains(QLatin1Char('@'))) {
        const QString group =
            m_groups ? m_groups->group(peerId).value(QStringLiteral("name")).toString() : QString();
        return !group.isEmpty()
                   ? group
                   : QCoreApplication::translate("Messenger", "%1（非同事）").arg(peerId);
    }
    // The directory's name wins over any name the history or server kept.
    if (m_directory && m_directory->contains(peerId))
        return m_directory->nameOf(peerId);
    // Last resort is a fixed prefix followed by the id itself.
    const QString kept = keptName(peerId);
    return !kept.isEmpty() ? kept : QStringLiteral("用户") + peerId;
}

QString ConversationModel::firstUnreadPeer() const
{
    // Scans from the bottom, so among rows with unread messages it returns the one lowest in the
    // list, whose latest message is oldest.
    for (int row = m_rows.size() - 1; row >= 0; --row)
        if (m_rows.at(row).unread > 0)
            return m_rows.at(row).peerId;
    return QString();
}

QVariantMap ConversationModel::get(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    QVariantMap map;
    // Uses roleNames() and data(), so the map has the same keys and values a delegate sees, the
    // computed name and summary included.
    const QHash<int, QByteArray> roles = roleNames();
    for (auto i = roles.cbegin(); i != roles.cend(); ++i)
        map.insert(QString::fromLatin1(i.value()), data(index(row), i.key()));
    return map;
}

void ConversationModel::reindex(int from, int to)
{
    // Bounds are clamped to the rows present and may come in either order; each row in range
    // writes its peer id's current index.
    for (int i = qMax(0, qMin(from, to)); i <= qMin(qMax(from, to), int(m_rows.size()) - 1); ++i)
        m_rowOf.insert(m_rows.at(i).peerId, i);
}

void ConversationModel::added(const ChatMessages &messages)
{
    // Starts from the current total and adds this batch's unread messages, peer by peer.
    int total = m_unreadTotal;
    // Each peer of the batch once, in the order of its latest message, so the
    // newest conversation ends at the top.
    QHash<QString, int> lastOf;
    // Later messages overwrite earlier ones, so each peer maps to the index of its last message in
    // the batch.
    for (int i = 0; i < messages.size(); ++i)
        lastOf.insert(messages.at(i).peerId, i);
    QHash<QString, int> newUnread;
    for (const ChatMessage &m : messages)
        if (m.unread)
            ++newUnread[m.peerId];
    for (int i = 0; i < messages.size(); ++i) {
        const ChatMessage &m = messages.at(i);
        // Each peer is handled once, at its last message: for a batch A, B, A, B is handled at
        // index 1 and A at index 2, and since each goes to the top, A ends at row 0 and B at row
        // 1.
        if (lastOf.value(m.peerId) != i)
            continue;
        const int unread = newUnread.value(m.peerId);
        total += unread;
        int row = indexOf(m.peerId);
        if (row < 0) {
            // A peer without a row is prepended; its name from m_names may be empty, in which case
            // nameOf() falls back later.
            beginInsertRows(QModelIndex(), 0, 0);
            m_rows.prepend(
                {m.peerId, m_names.value(m.peerId), m.kind, m.text, m.sendTime, m.seq, unread});
            // Every row below shifted by one, so the whole index is rebuilt.
            reindex(0, m_rows.size() - 1);
            endInsertRows();
            emit countChanged();
            continue;
        }
        Row &r = m_rows[row];
        // A server row whose server name was empty takes the name the history keeps.
        if (r.seq == 0 && r.name.isEmpty())
            r.name = m_names.value(m.peerId);
        r.kind = m.kind;
        r.text = m.text;
        r.sendTime = m.sendTime;
        r.seq = m.seq;
        r.unread += unread;
        // Announced before the move, at the row's old position.
        emit dataChanged(index(row), index(row));
        // Moving to 0 shifts rows 0..row-1 down by one, exactly the range reindex(0, row)
        // refreshes.
        if (row > 0) {
            beginMoveRows(QModelIndex(), row, row, QModelIndex(), 0);
            m_rows.move(row, 0);
            reindex(0, row);
            endMoveRows();
        }
    }
    setUnreadTotal(total);
}

void ConversationModel::read(const QString &peerId)
{
    const int row = indexOf(peerId);
    // An unknown peer or one already at zero changes nothing, so repeated reads never lower the
    // total twice.
    if (row < 0 || m_rows.at(row).unread == 0)
        return;
    const int was = m_rows.at(row).unread;
    m_rows[row].unread = 0;
    emit dataChanged(index(row), index(row), {UnreadRole});
    setUnreadTotal(m_unreadTotal - was);
}

void ConversationModel::remembered(const QVector<KnownPeer> &peers)
{
    for (const KnownPeer &peer : peers) {
        // An empty name never overwrites a kept one.
        if (peer.name.isEmpty())
            continue;
        m_names.insert(peer.peerId, peer.name);
        const int row = indexOf(peer.peerId);
        // Only a changed name emits; the row's name also feeds keptName().
        if (row >= 0 && m_rows.at(row).name != peer.name) {
            m_rows[row].name = peer.name;
            emit dataChanged(index(row), index(row), {NameRole});
        }
    }
}

void ConversationModel::setUnreadTotal(int total)
{
    // Emits only on a real change, so a reload() with the same total is silent.
    if (total == m_unreadTotal)
        return;
    m_unreadTotal = total;
    emit unreadTotalChanged();
}
