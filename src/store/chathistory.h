// The history as the scene uses it: the account's store, the conversation
// list and the open conversations' message lists. The scene's conversations
// are its only user; the list models are fed by the store alone.
#pragma once

#include "store/messagestore.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class ColleagueDirectory;
class ConversationModel;
class GroupModel;
class Inbox;
class MessageModel;

class ChatHistory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConversationModel *conversations READ conversations CONSTANT)
    Q_PROPERTY(GroupModel *groups READ groups CONSTANT)
    Q_PROPERTY(Inbox *inbox READ inbox CONSTANT)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)
public:
    explicit ChatHistory(QObject *parent = nullptr);
    ~ChatHistory() override;

    ConversationModel *conversations() const { return m_conversations; }
    GroupModel *groups() const { return m_groups; }
    Inbox *inbox() const { return m_inbox; }
    MessageStore *store() const { return m_store; }
    bool isOpen() const;

    // Opens the account's history and fills the conversation list; false
    // (logged) when it cannot be opened.
    Q_INVOKABLE bool open(const QString &account);
    Q_INVOKABLE void close();
    // Takes in what the inbox holds, commits what is queued and shows it:
    // what was added or changed so far is then on disk and in the lists.
    // False on time-out.
    Q_INVOKABLE bool flush();

    // Adds a message (its roles as the scene knows them); false when one
    // with its uuid is kept already or on its way to the disk.
    Q_INVOKABLE bool add(const QVariantMap &message);
    Q_INVOKABLE void update(const QString &uuid, const QVariantMap &changes);
    // A kept message's roles, with what is still on its way to the disk; an
    // empty map when there is none.
    Q_INVOKABLE QVariantMap find(const QString &uuid) const;
    // The newest `limit` messages holding every part of `query` (see
    // MessageStore::search), newest first, each with its roles; within one
    // conversation when `peerId` is not empty.
    Q_INVOKABLE QVariantList search(const QString &query, const QString &peerId = QString(),
                                    int limit = 50) const;
    Q_INVOKABLE void markRead(const QString &peerId);
    // What was typed in a chat and not sent, kept across restarts.
    Q_INVOKABLE void saveDraft(const QString &peerId, const QString &text);
    Q_INVOKABLE QString draft(const QString &peerId) const;
    Q_INVOKABLE void rememberPeer(const QString &peerId, const QString &name, const QString &org);
    // Many at once, each { userId, name, orgId } as the OA server gives them.
    Q_INVOKABLE void rememberColleagues(const QVariantList &colleagues);
    // The directory's colleagues name conversations, and are remembered.
    void setDirectory(ColleagueDirectory *directory);
    void rememberPeers(const QVector<KnownPeer> &peers);

    // The messages of one conversation, kept until released: an open window's.
    Q_INVOKABLE MessageModel *modelFor(const QString &peerId);
    Q_INVOKABLE void releaseModel(const QString &peerId);
    // The conversations whose lists are held.
    Q_INVOKABLE QStringList heldPeers() const;
    Q_INVOKABLE void showProgress(const QString &uuid, const QString &peerId, double fraction);
    // The conversations the OA server knows of, each { peerId, name, text, time }.
    Q_INVOKABLE void setServerConversations(const QVariantList &list);

signals:
    void openChanged();
    // A write the disk refused: what was written since is not kept.
    void writeFailed(const QString &reason);

private:
    MessageStore *m_store;
    ConversationModel *m_conversations;
    GroupModel *m_groups;
    Inbox *m_inbox;
    QHash<QString, QPointer<MessageModel>> m_models;
};
