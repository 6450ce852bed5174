// The tables of the chat history, by version, and how a message row reads:
// the one place that knows the history's columns.
#pragma once

#include "store/chatmessage.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlDatabase;
class QSqlQuery;

class HistorySchema
{
public:
    static int currentVersion();
    // The database's PRAGMA user_version; -1 when it cannot be read.
    static int version(QSqlDatabase &db);
    // Brings `db` from its PRAGMA user_version up to the current version,
    // step by step, inside the caller's transaction. False with `error` set
    // when a step fails or the database is newer than this release.
    static bool upgrade(QSqlDatabase &db, int *previousVersion, QString *error);

    // "seq, uuid, peer, ...": the columns messageAt() reads, in its order.
    static QString messageColumns();
    // The message in the current row of a query that selected messageColumns().
    static ChatMessage messageAt(const QSqlQuery &query);
    // The column a role is kept in; empty for roles a change may not name.
    static QString columnOf(const QString &role);
    // Binds the message's roles, in the order of messageColumns() after seq.
    static void bindMessage(QSqlQuery &query, const ChatMessage &message);
    // The roles kept, in the order of messageColumns() after seq.
    static const QStringList &messageRoles();
    // A role's value (ChatMessage::toMap()) as it is bound to its column.
    static QVariant boundValue(const QVariant &roleValue);

    // "room, name, ...", and the group in the current row of a query that selected them.
    static QString groupColumns();
    static StoredGroup groupAt(const QSqlQuery &query);
};
