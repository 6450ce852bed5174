// The groups the user belongs or belonged to, kept by the store so their
// rooms are entered again after a restart. A change shows here at once and is
// written behind it: the group's state is what the client acts on next.
#pragma once

#include "store/chatmessage.h"

#include <QAbstractListModel>
#include <QHash>

class MessageStore;

class GroupModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Rises with every change, for bindings that ask about one group.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    enum Role {
        RoomRole = Qt::UserRole + 1,
        NameRole,
        MembersRole,
        OwnerRole,
        JoinedRole,
        SeenRole
    };

    explicit GroupModel(MessageStore *store, QObject *parent = nullptr);

    int count() const { return int(m_rows.size()); }
    int revision() const { return m_revision; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The store's groups anew; clear() empties the list (signed out).
    void reload();
    void clear();

    // A group as { room, name, members, owner, joined, seen }, or an empty
    // map for a room that is none of them.
    Q_INVOKABLE QVariantMap group(const QString &room) const;
    // Every group, in the order they were first kept.
    Q_INVOKABLE QVariantList all() const;
    // Sets the group's roles named in `changes` (a new group gets the rest
    // from `defaults`) and keeps it; the group as it is now.
    Q_INVOKABLE QVariantMap save(const QString &room, const QVariantMap &changes,
                                 const QVariantMap &defaults = {});
    Q_INVOKABLE void setSeen(const QString &room, double seconds);

signals:
    void countChanged();
    void revisionChanged();

private:
    static QVariantMap toMap(const StoredGroup &group);
    void changed();

    MessageStore *m_store;
    QVector<StoredGroup> m_rows;
    QHash<QString, int> m_rowOf;
    int m_revision = 0;
};
