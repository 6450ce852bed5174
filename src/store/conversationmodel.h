// The conversation list: one row per person or group talked with, the latest
// first, with its latest message and unread count; then the conversations
// the OA server knows of that have no history here yet. It follows the
// store's announcements and moves a row to the top with one move.
#pragma once

#include "store/chatmessage.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>

class ColleagueDirectory;
class GroupModel;
class MessageStore;

class ConversationModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int unreadTotal READ unreadTotal NOTIFY unreadTotalChanged)
public:
    enum Role {
        PeerIdRole = Qt::UserRole + 1,
        NameRole,
        SummaryRole,
        SendTimeRole,
        UnreadRole,
        KindRole
    };

    explicit ConversationModel(MessageStore *store, QObject *parent = nullptr);
    // Where names come from besides the history: the directory's colleagues
    // and the kept groups. Either may be null.
    void setNameSources(ColleagueDirectory *directory, GroupModel *groups);

    int count() const { return int(m_rows.size()); }
    int unreadTotal() const { return m_unreadTotal; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The whole list anew from the store; clear() empties it (signed out).
    void reload();
    void clear();
    // The OA server's conversations, each { peerId, name, text, time }.
    void setServerConversations(const QVariantList &list);

    Q_INVOKABLE int indexOf(const QString &peerId) const;
    Q_INVOKABLE int unreadOf(const QString &peerId) const;
    // The name a conversation is shown by: a group's name; a colleague's
    // as the directory, else the history, knows it; anyone else by his
    // address, marked as no colleague.
    Q_INVOKABLE QString nameOf(const QString &peerId) const;
    // The name the history or the OA server gave a conversation, or "".
    QString keptName(const QString &peerId) const;
    // The conversation whose unread messages have waited longest, or "".
    Q_INVOKABLE QString firstUnreadPeer() const;
    Q_INVOKABLE QVariantMap get(int row) const;

    // A short line for the list: "[文件] name", "[图片]", the text on one line.
    static QString summary(const QString &kind, const QString &text);

signals:
    void countChanged();
    void unreadTotalChanged();

private:
    struct Row
    {
        QString peerId;
        QString name;
        QString kind;
        QString text;
        double sendTime = 0;
        qint64 seq = 0; // 0 for the OA server's rows
        int unread = 0;
    };

    void added(const ChatMessages &messages);
    void read(const QString &peerId);
    void remembered(const QVector<KnownPeer> &peers);
    QVector<Row> serverRows() const;
    void setUnreadTotal(int total);
    void namesChanged();
    void reindex(int from, int to);

    MessageStore *m_store;
    QPointer<ColleagueDirectory> m_directory;
    GroupModel *m_groups = nullptr;
    QVector<Row> m_rows;
    QHash<QString, int> m_rowOf;
    QHash<QString, QString> m_names; // peer id -> name the history knows
    QVariantList m_server;
    int m_unreadTotal = 0;
};
