/*
 * Backs a chat window's list with the messages of one peer, held in m_rows in rising seq,
 * alongside a uuid-to-seq hash for lookups and a per-uuid transfer progress kept only in memory.
 * The constructor reads the store's latest page; loadOlder prepends earlier pages, using the first
 * row's seq as its cursor, and loadThrough repeats it until a given message is present. After
 * that, rows change only through the store's messagesAdded, messageUpdated and peerRead signals,
 * which append, patch or re-insert rows and emit the matching model signals. indexOf
 * binary-searches m_rows by seq, so every change has to keep that rising order.
 */
#include "store/messagemodel.h"

#include "store/messagestore.h"

#include <algorithm>

namespace {

// Roles are numbered from FirstRole in the order of ChatMessage::roleNames: a name at index 13 has
// role FirstRole + 13; a name not in the list gives -1.
int roleOf(const QString &name)
{
    const int i = ChatMessage::roleNames().indexOf(name);
    return i < 0 ? -1 : MessageModel::FirstRole + i;
}

// Progress takes the first role after all the message roles, so it never coincides with one of
// them.
const int progressRole = MessageModel::FirstRole + ChatMessage::roleNames().size();

} // namespace

MessageModel::MessageModel(MessageStore *store, const QString &peerId, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_peerId(peerId)
{
    // A page shorter than pageSize means nothing older is kept: 120 rows read with a page of 500
    // sets m_allLoaded at once.
    m_rows = m_store->latest(m_peerId, pageSize);
    m_allLoaded = m_rows.size() < pageSize;
    for (const ChatMessage &m : qAsConst(m_rows))
        m_seqOf.insert(m.uuid, m.seq);
    connect(m_store, &MessageStore::messagesAdded, this, &MessageModel::added);
    connect(m_store, &MessageStore::messageUpdated, this, &MessageModel::updated);
    connect(m_store, &MessageStore::peerRead, this, &MessageModel::read);
}

int MessageModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QVariant MessageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ChatMessage &m = m_rows.at(index.row());
    // Progress is checked before the switch because its role lies past the switch's offsets; a
    // message with no recorded progress shows 0.
    if (role == progressRole)
        return m_progress.value(m.uuid, 0.0);
    // The offsets 0 to 15 have to follow the order of ChatMessage::roleNames, which roleNames()
    // below uses to name the same numbers.
    switch (role - FirstRole) {
    case 0:
        return m.uuid;
    case 1:
        return m.peerId;
    case 2:
        return m.outgoing;
    case 3:
        return m.kind;
    case 4:
        return m.text;
    case 5:
        return m.url;
    case 6:
        return m.fileName;
    case 7:
        return m.fileSize;
    case 8:
        return m.pictureHeight;
    case 9:
        return m.localPath;
    case 10:
        return m.status;
    case 11:
        return m.sendTime;
    case 12:
        return m.sender;
    case 13:
        return m.unread;
    case 14:
        return m.voiceTime;
    case 15:
        return m.reason;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageModel::roleNames() const
{
    QHash<int, QByteArray> names;
    const QStringList &roles = ChatMessage::roleNames();
    for (int i = 0; i < roles.size(); ++i)
        names.insert(FirstRole + i, roles.at(i).toUtf8());
    names.insert(progressRole, "progress");
    return names;
}

int MessageModel::loadOlder()
{
    if (m_allLoaded)
        return 0;
    // Without rows there is no first seq to page back from, so an empty page is taken, which marks
    // everything loaded.
    const ChatMessages older =
        m_rows.isEmpty() ? ChatMessages() : m_store->before(m_peerId, m_rows.first().seq, pageSize);
    // A short page ends the paging; a page of exactly pageSize leaves allLoaded false, so the next
    // call reads an empty page and sets it then.
    if (older.size() < pageSize) {
        m_allLoaded = true;
        emit allLoadedChanged();
    }
    if (older.isEmpty())
        return 0;
    // Rows are prepended, so every existing row's index moves down by the page's size;
    // beginInsertRows has to come before m_rows changes.
    beginInsertRows(QModelIndex(), 0, older.size() - 1);
    m_rows = older + m_rows;
    for (const ChatMessage &m : older)
        m_seqOf.insert(m.uuid, m.seq);
    endInsertRows();
    emit countChanged();
    return older.size();
}

int MessageModel::loadThrough(const QString &uuid)
{
    // Not this conversation's, or not kept: no paging through all of it.
    if (!m_seqOf.contains(uuid) && m_store->find(uuid).peerId != m_peerId)
        return -1;
    // Each loadOlder returns how many rows came; the loop ends once the message is among them or a
    // call brings none, which happens once everything is loaded.
    while (!m_seqOf.contains(uuid) && loadOlder() > 0) {
    }
    // A few of the messages before it too, so it is shown among its neighbours.
    if (m_seqOf.contains(uuid) && indexOf(uuid) < neighbours)
        loadOlder();
    return indexOf(uuid);
}

QVariantMap MessageModel::get(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    QVariantMap map = m_rows.at(row).toMap();
    map.insert(QStringLiteral("progress"), m_progress.value(m_rows.at(row).uuid, 0.0));
    return map;
}

int MessageModel::indexOf(const QString &uuid) const
{
    const auto seq = m_seqOf.constFind(uuid);
    if (seq == m_seqOf.cend())
        return -1;
    // lower_bound needs m_rows sorted by rising seq; the match is then checked for the exact seq,
    // so a uuid whose row is no longer present gives -1.
    const auto at = std::lower_bound(m_rows.cbegin(), m_rows.cend(), *seq,
                                     [](const ChatMessage &m, qint64 s) { return m.seq < s; });
    return at != m_rows.cend() && at->seq == *seq ? int(at - m_rows.cbegin()) : -1;
}

void MessageModel::setProgress(const QString &uuid, double fraction)
{
    const int row = indexOf(uuid);
    if (row < 0)
        return;
    // The fraction is clamped, so 1.3 is stored as 1.0 and -0.2 as 0.
    m_progress.insert(uuid, qBound(0.0, fraction, 1.0));
    rowChanged(row, {progressRole});
}

void MessageModel::added(const ChatMessages &messages)
{
    ChatMessages mine;
    // Other peers' messages and uuids already among the rows are skipped, so an announcement of a
    // message already shown adds no second row.
    for (const ChatMessage &m : messages)
        if (m.peerId == m_peerId && !m_seqOf.contains(m.uuid))
            mine.append(m);
    if (mine.isEmpty())
        return;
    // The store announces in the order it stored, after every row this
    // model read from it.
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + mine.size() - 1);
    m_rows += mine;
    for (const ChatMessage &m : qAsConst(mine))
        m_seqOf.insert(m.uuid, m.seq);
    endInsertRows();
    emit countChanged();
}

void MessageModel::updated(const QString &uuid, const QString &peerId, const QVariantMap &changes)
{
    if (peerId != m_peerId)
        return;
    const int row = indexOf(uuid);
    if (row < 0)
        return;
    // The kind is kept before apply so that a change of kind can be told apart below.
    const QString kind = m_rows.at(row).kind;
    // When apply returns false, no row or signal is touched.
    if (!m_rows[row].apply(changes))
        return;
    if (m_rows.at(row).kind != kind) {
        // A view draws each kind with a delegate of its own, chosen when
        // the row comes: a row of another kind comes anew.
        const ChatMessage changed = m_rows.at(row);
        // Removing and inserting the same row makes a view drop the row's delegate and build one
        // anew for the new kind.
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.remove(row);
        endRemoveRows();
        beginInsertRows(QModelIndex(), row, row);
        m_rows.insert(row, changed);
        endInsertRows();
        return;
    }
    QVector<int> roles;
    // Only the keys that name a ChatMessage role are reported; an unknown key is dropped, and an
    // empty role list is taken by Qt views as every role changed.
    for (auto i = changes.cbegin(); i != changes.cend(); ++i)
        if (roleOf(i.key()) >= 0)
            roles.append(roleOf(i.key()));
    rowChanged(row, roles);
}

void MessageModel::read(const QString &peerId)
{
    if (peerId != m_peerId)
        return;
    // Each unread row gets its own dataChanged, with only the unread role.
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).unread) {
            m_rows[row].unread = false;
            rowChanged(row, {roleOf(QStringLiteral("unread"))});
        }
}

void MessageModel::rowChanged(int row, const QVector<int> &roles)
{
    // The range is the single row, first and last alike.
    emit dataChanged(index(row), index(row), roles);
}
