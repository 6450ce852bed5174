// One message of a conversation as the history keeps it, and the other rows
// kept beside the messages: the names of the people talked with and the
// groups. Field names are the roles the scene knows ("peerId", "fileName").
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

struct ChatMessage
{
    qint64 seq = 0; // the store's order of arrival; 0 until stored
    QString uuid;
    QString peerId; // the colleague's user id, a stranger's or a group's address
    bool outgoing = false;
    QString kind; // "text", "file", "img", "voice", "shaking", "groupgeneral", or a newer one
    QString text;
    QString url;
    QString fileName;
    double fileSize = 0;
    int pictureHeight = 0;
    QString localPath;
    QString status;
    double sendTime = 0; // seconds since 1970
    QString sender;      // the name shown for a received message
    bool unread = false;
    int voiceTime = 0; // seconds
    QString reason;    // why a message failed

    // The fields by role name, and back; missing or unusable values give the
    // field's default.
    QVariantMap toMap() const;
    static ChatMessage fromMap(const QVariantMap &map);
    // Sets the fields named in `changes`; "uuid", "seq", "peerId" and unknown
    // names are left alone. False when nothing changed.
    bool apply(const QVariantMap &changes);
    // The roles a change may name, in a fixed order.
    static const QStringList &roleNames();
};
using ChatMessages = QVector<ChatMessage>;

// Who is behind a conversation, as the history last knew it.
struct KnownPeer
{
    QString peerId;
    QString name;
    QString org;
};

// A group the user belongs or belonged to.
struct StoredGroup
{
    QString room; // the room's bare address
    QString name;
    QStringList members; // user ids
    QString owner;
    bool joined = true;
    double seen = 0; // when its last message arrived (the client's clock)
};

// One line of the conversation list: its latest message and unread count.
struct ConversationEntry
{
    QString peerId;
    QString name; // as the history knows it; may be empty
    QString org;
    QString kind;
    QString text;
    double sendTime = 0;
    qint64 seq = 0; // of the latest message
    int unread = 0;
};

Q_DECLARE_METATYPE(ChatMessage)
Q_DECLARE_METATYPE(ChatMessages)
Q_DECLARE_METATYPE(KnownPeer)
Q_DECLARE_METATYPE(StoredGroup)
