// The chat history of the signed-in account: one SQLite database (WAL) that
// only the store's own thread ("message store") writes. Writes are queued
// and committed in batches; every change is announced once it is committed,
// so whatever a view shows from these signals is on disk. Reads go through
// the caller's own connection and never wait for the writer.
#pragma once

#include "store/chatmessage.h"

#include <QObject>
#include <QString>
#include <memory>

class MessageStore : public QObject
{
    Q_OBJECT
public:
    explicit MessageStore(QObject *parent = nullptr);
    ~MessageStore() override;

    // Opens the account's history, made or brought up to the current schema
    // first; an account's history from the scene's local storage of earlier
    // releases is taken over the first time. False (logged) when it cannot
    // be opened. Opening another account closes the one open.
    bool open(const QString &account);
    // Commits what is queued, then closes.
    void close();
    bool isOpen() const;
    QString account() const;
    // The database file of an account, and the older release's one.
    static QString databaseFile(const QString &account);
    static QString legacyDatabaseFile(const QString &account);

    // ---- writes: queued, done in order on the store's thread

    // A message with a uuid already kept is not added again (not announced).
    void add(const ChatMessage &message);
    void add(const ChatMessages &messages);
    void update(const QString &uuid, const QVariantMap &changes);
    void markRead(const QString &peerId);
    void rememberPeers(const QVector<KnownPeer> &peers);
    void saveGroup(const StoredGroup &group);
    void setGroupSeen(const QString &room, double seconds);
    // What was typed in a chat and not sent; an empty text takes it away.
    void saveDraft(const QString &peerId, const QString &text);
    // Waits until every write queued so far is committed; false on time-out.
    bool flush(int timeoutMs = 10000);

    // ---- reads

    // The latest `limit` messages of a conversation, oldest first.
    ChatMessages latest(const QString &peerId, int limit) const;
    // The `limit` messages kept just before `seq`, oldest first.
    ChatMessages before(const QString &peerId, qint64 seq, int limit) const;
    // The newest `limit` messages holding every part of `query` (in their
    // text, file name or group sender, or in the name of the colleague of
    // their conversation), newest first; within one conversation when
    // `peerId` is given. A message is found once it is committed.
    ChatMessages search(const QString &query, const QString &peerId = QString(),
                        int limit = 50) const;
    // The message with this uuid as it will be once what is queued is
    // written; an empty uuid when there is none.
    ChatMessage find(const QString &uuid) const;
    // Whether a message with this uuid is kept or queued to be.
    bool contains(const QString &uuid) const;
    // A chat's draft, as last saved (committed or not); empty when none.
    QString draft(const QString &peerId) const;
    // Every conversation, the latest first.
    QVector<ConversationEntry> conversations() const;
    int unreadTotal() const;
    QVector<KnownPeer> peers() const;
    QVector<StoredGroup> groups() const;

signals:
    // Committed additions, in the order they were stored (seq rising).
    void messagesAdded(const ChatMessages &messages);
    // A committed change of a kept message; `changes` holds only what changed.
    void messageUpdated(const QString &uuid, const QString &peerId, const QVariantMap &changes);
    void peerRead(const QString &peerId);
    void peersRemembered(const QVector<KnownPeer> &peers);
    void groupSaved(const StoredGroup &group);
    // A write that could not be committed; the history keeps what it had.
    void writeFailed(const QString &reason);

private:
    class Writer;
    struct Private;
    std::unique_ptr<Private> d;
};
