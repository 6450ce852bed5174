/*
 * Mirrors the store's groups as a list model in the order the store returns them, with m_rowOf
 * mapping each room to its row. save() and setSeen() change the model first and then write the
 * group or its seen time through the store. reload(), clear() and save() raise the revision
 * through changed(), for bindings that ask about one group by room; setSeen() does not.
 */
#include "store/groupmodel.h"

#include "store/messagestore.h"

GroupModel::GroupModel(MessageStore *store, QObject *parent)
    : QAbstractListModel(parent), m_store(store)
{
}

int GroupModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant GroupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const StoredGroup &g = m_rows.at(index.row());
    switch (role) {
    case RoomRole:
        return g.room;
    case NameRole:
        return g.name;
    case MembersRole:
        return g.members;
    case OwnerRole:
        return g.owner;
    case JoinedRole:
        return g.joined;
    case SeenRole:
        return g.seen;
    default:
        return {};
    }
}

QHash<int, QByteArray> GroupModel::roleNames() const
{
    return {{RoomRole, "room"},   {NameRole, "name"},     {MembersRole, "members"},
            {OwnerRole, "owner"}, {JoinedRole, "joined"}, {SeenRole, "seen"}};
}

void GroupModel::reload()
{
    beginResetModel();
    // Rows are replaced wholesale, so the room index is rebuilt from scratch inside the reset.
    m_rows = m_store->groups();
    m_rowOf.clear();
    for (int i = 0; i < m_rows.size(); ++i)
        m_rowOf.insert(m_rows.at(i).room, i);
    endResetModel();
    emit countChanged();
    changed();
}

void GroupModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_rowOf.clear();
    endResetModel();
    emit countChanged();
    changed();
}

QVariantMap GroupModel::toMap(const StoredGroup &g)
{
    return {{QStringLiteral("room"), g.room},       {QStringLiteral("name"), g.name},
            {QStringLiteral("members"), g.members}, {QStringLiteral("owner"), g.owner},
            {QStringLiteral("joined"), g.joined},   {QStringLiteral("seen"), g.seen}};
}

QVariantMap GroupModel::group(const QString &room) const
{
    const int row = m_rowOf.value(room, -1);
    return row < 0 ? QVariantMap() : toMap(m_rows.at(row));
}

QVariantList GroupModel::all() const
{
    QVariantList list;
    for (const StoredGroup &g : m_rows)
        list.append(toMap(g));
    return list;
}

QVariantMap GroupModel::save(const QString &room, const QVariantMap &changes,
                             const QVariantMap &defaults)
{
    // An empty room is never kept; the empty map tells the caller nothing was saved.
    if (room.isEmpty())
        return {};
    int row = m_rowOf.value(room, -1);
    const bool isNew = row < 0;
    StoredGroup g;
    g.room = room;
    // An existing group starts from its current values, a new one from `defaults`; `changes` then
    // override key by key, so changes {seen: 5} keep the name, members, owner and joined. Other
    // keys are ignored, and a "room" key cannot rename the group.
    QVariantMap values = isNew ? defaults : toMap(m_rows.at(row));
    for (auto i = changes.cbegin(); i != changes.cend(); ++i)
        values.insert(i.key(), i.value());
    g.name = values.value(QStringLiteral("name")).toString();
    g.members = values.value(QStringLiteral("members")).toStringList();
    g.owner = values.value(QStringLiteral("owner")).toString();
    // joined is true unless some source sets it, so a new group without defaults counts as joined.
    g.joined = values.value(QStringLiteral("joined"), true).toBool();
    g.seen = values.value(QStringLiteral("seen")).toDouble();
    // A new group goes at the end, so its row is the current size and no other index entry moves.
    if (isNew) {
        row = m_rows.size();
        beginInsertRows(QModelIndex(), row, row);
        m_rows.append(g);
        m_rowOf.insert(room, row);
        endInsertRows();
        emit countChanged();
    } else {
        m_rows[row] = g;
        emit dataChanged(index(row), index(row));
    }
    // Written to the store only after the model shows the change.
    m_store->saveGroup(g);
    changed();
    return toMap(g);
}

void GroupModel::setSeen(const QString &room, double seconds)
{
    // An unknown room is ignored; only SeenRole changes and the revision stays.
    const int row = m_rowOf.value(room, -1);
    if (row < 0)
        return;
    m_rows[row].seen = seconds;
    emit dataChanged(index(row), index(row), {SeenRole});
    m_store->setGroupSeen(room, seconds);
}

void GroupModel::changed()
{
    ++m_revision;
    emit revisionChanged();
}
