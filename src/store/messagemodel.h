// The messages of one conversation as a chat window shows them: its latest
// page at first, older pages as the reader scrolls up to them. Rows come
// only from the store's announcements, so a row shown is on disk. (Not
// Qt's fetchMore: views ask for it at the end of a list, where the newest
// messages are.)
#pragma once

#include "store/chatmessage.h"

#include <QAbstractListModel>
#include <QHash>

class MessageStore;

class MessageModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString peerId READ peerId CONSTANT)
    Q_PROPERTY(bool allLoaded READ allLoaded NOTIFY allLoadedChanged)
public:
    // The roles of ChatMessage, in its order, then the transfer's progress.
    enum Role { FirstRole = Qt::UserRole + 1 };
    static constexpr int pageSize = 500;
    static constexpr int neighbours = 20;

    MessageModel(MessageStore *store, const QString &peerId, QObject *parent = nullptr);

    int count() const { return int(m_rows.size()); }
    QString peerId() const { return m_peerId; }
    bool allLoaded() const { return m_allLoaded; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Puts the page kept before the first row at the top; how many came.
    Q_INVOKABLE int loadOlder();
    // Loads older pages until a message of this conversation is among the
    // rows, with some of the ones before it; its row, or -1 when it is not
    // kept here.
    Q_INVOKABLE int loadThrough(const QString &uuid);
    // A row by its roles, as ListModel.get gives it; empty past the end.
    Q_INVOKABLE QVariantMap get(int row) const;
    // The row of a message, or -1.
    Q_INVOKABLE int indexOf(const QString &uuid) const;
    // How far a message's file has moved (0..1); shown only, never stored.
    void setProgress(const QString &uuid, double fraction);

signals:
    void countChanged();
    void allLoadedChanged();

private:
    void added(const ChatMessages &messages);
    void updated(const QString &uuid, const QString &peerId, const QVariantMap &changes);
    void read(const QString &peerId);
    void rowChanged(int row, const QVector<int> &roles);

    MessageStore *m_store;
    QString m_peerId;
    QVector<ChatMessage> m_rows; // seq rising
    QHash<QString, qint64> m_seqOf;
    QHash<QString, double> m_progress;
    bool m_allLoaded = false;
};
