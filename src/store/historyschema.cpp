#include "store/historyschema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace {

// Each step takes the database from the version before it to the next one;
// the next schema change is one more entry here, never an edit of an old one.
//
// 1: the tables of the scene's local storage of earlier releases
//    (qml/js/History.js, qml/js/GroupStore.js), so their history is taken
//    over row for row.
// 2: facts about the database itself (store_facts: whether an earlier
//    release's history was taken over), and one row per conversation
//    (conversations: its latest seq and unread count) that triggers keep in
//    step with messages, so the conversation list does not scan the history.
// 3: the full-text index of the search.
// 4: what was typed in each chat and not sent (drafts).
const std::vector<std::vector<const char *>> steps = {
    {
        "CREATE TABLE messages(seq INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT UNIQUE NOT NULL,"
        " peer TEXT NOT NULL, outgoing INTEGER NOT NULL, kind TEXT NOT NULL,"
        " text TEXT, url TEXT, file_name TEXT, file_size REAL, height INTEGER,"
        " local_path TEXT, state TEXT, send_time REAL, sender TEXT,"
        " unread INTEGER NOT NULL DEFAULT 0, voice_time INTEGER NOT NULL DEFAULT 0, reason TEXT)",
        "CREATE INDEX messages_by_peer ON messages(peer, seq)",
        "CREATE INDEX messages_unread ON messages(peer) WHERE unread = 1",
        "CREATE TABLE peers(peer TEXT PRIMARY KEY, name TEXT, org TEXT)",
        "CREATE TABLE groups(room TEXT PRIMARY KEY, name TEXT NOT NULL,"
        " members TEXT NOT NULL DEFAULT '', owner TEXT NOT NULL DEFAULT '',"
        " joined INTEGER NOT NULL DEFAULT 1, seen REAL NOT NULL DEFAULT 0)",
    },
    {
        "CREATE TABLE store_facts(name TEXT PRIMARY KEY, value TEXT)",
        "CREATE TABLE conversations(peer TEXT PRIMARY KEY, last_seq INTEGER NOT NULL,"
        " unread INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX conversations_by_latest ON conversations(last_seq)",
        "INSERT INTO conversations(peer, last_seq, unread)"
        " SELECT peer, MAX(seq), SUM(unread = 1) FROM messages GROUP BY peer",
        "CREATE TRIGGER conversations_on_add AFTER INSERT ON messages BEGIN"
        " INSERT INTO conversations(peer, last_seq, unread) VALUES(NEW.peer, NEW.seq, NEW.unread = "
        "1)"
        " ON CONFLICT(peer) DO UPDATE SET last_seq = MAX(last_seq, excluded.last_seq),"
        " unread = unread + excluded.unread; END",
        "CREATE TRIGGER conversations_on_unread AFTER UPDATE OF unread ON messages"
        " WHEN (OLD.unread = 1) IS NOT (NEW.unread = 1) BEGIN"
        " UPDATE conversations SET unread = unread + (NEW.unread = 1) - (OLD.unread = 1)"
        " WHERE peer = NEW.peer; END",
        "CREATE TRIGGER conversations_on_remove AFTER DELETE ON messages BEGIN"
        " UPDATE conversations SET last_seq = COALESCE((SELECT MAX(seq) FROM messages"
        " WHERE peer = OLD.peer), 0), unread = (SELECT COUNT(*) FROM messages"
        " WHERE peer = OLD.peer AND unread = 1) WHERE peer = OLD.peer;"
        " DELETE FROM conversations WHERE peer = OLD.peer AND last_seq = 0; END",
    },
    {
        // The full-text index (store/searchindex.h): no content of its own,
        // the messages are that; no column sizes, nothing ranks by length.
        // What was kept before it is indexed afterwards, from the newest
        // down: search_unindexed_below says how far that got.
        "CREATE VIRTUAL TABLE message_terms USING fts5(terms, content='', columnsize=0,"
        " tokenize='unicode61')",
        "INSERT INTO store_facts(name, value)"
        " SELECT 'search_unindexed_below', COALESCE(MAX(seq), 0) + 1 FROM messages",
    },
    {
        "CREATE TABLE drafts(peer TEXT PRIMARY KEY, text TEXT NOT NULL)",
    },
};

struct RoleColumn
{
    const char *role;
    const char *column;
};

// In the order of ChatMessage::roleNames().
const RoleColumn roleColumns[] = {
    {"uuid", "uuid"},
    {"peerId", "peer"},
    {"outgoing", "outgoing"},
    {"kind", "kind"},
    {"text", "text"},
    {"url", "url"},
    {"fileName", "file_name"},
    {"fileSize", "file_size"},
    {"pictureHeight", "height"},
    {"localPath", "local_path"},
    {"status", "state"},
    {"sendTime", "send_time"},
    {"sender", "sender"},
    {"unread", "unread"},
    {"voiceTime", "voice_time"},
    {"reason", "reason"},
};

// A null QString would be bound as NULL.
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

int HistorySchema::currentVersion()
{
    return int(steps.size());
}

int HistorySchema::version(QSqlDatabase &db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("PRAGMA user_version")) && query.next()
               ? query.value(0).toInt()
               : -1;
}

bool HistorySchema::upgrade(QSqlDatabase &db, int *previousVersion, QString *error)
{
    QSqlQuery query(db);
    const int version = HistorySchema::version(db);
    if (version < 0) {
        *error = QStringLiteral("unreadable: ") + db.lastError().text();
        return false;
    }
    *previousVersion = version;
    if (version > currentVersion()) {
        *error = QStringLiteral("the history is of a newer release (schema %1, this one knows %2)")
                     .arg(version)
                     .arg(currentVersion());
        return false;
    }
    for (int step = version; step < currentVersion(); ++step) {
        for (const char *statement : steps[size_t(step)]) {
            if (!query.exec(QLatin1String(statement))) {
                *error = QStringLiteral("schema step %1: %2")
                             .arg(step + 1)
                             .arg(query.lastError().text());
                return false;
            }
        }
    }
    if (version != currentVersion() &&
        !query.exec(QStringLiteral("PRAGMA user_version = %1").arg(currentVersion()))) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

QString HistorySchema::messageColumns()
{
    static const QString columns = [] {
        QStringList names{QStringLiteral("seq")};
        for (const RoleColumn &rc : roleColumns)
            names << QLatin1String(rc.column);
        return names.join(QStringLiteral(", "));
    }();
    return columns;
}

ChatMessage HistorySchema::messageAt(const QSqlQuery &query)
{
    QVariantMap map;
    int at = 1;
    for (const RoleColumn &rc : roleColumns)
        map.insert(QLatin1String(rc.role), query.value(at++));
    ChatMessage message = ChatMessage::fromMap(map);
    message.seq = query.value(0).toLongLong();
    return message;
}

QString HistorySchema::columnOf(const QString &role)
{
    for (const RoleColumn &rc : roleColumns) {
        if (role == QLatin1String(rc.role))
            return QLatin1String(rc.column);
    }
    return QString();
}

QVariant HistorySchema::boundValue(const QVariant &roleValue)
{
    if (roleValue.type() == QVariant::Bool)
        return roleValue.toBool() ? 1 : 0;
    if (roleValue.type() == QVariant::String)
        return notNull(roleValue.toString());
    return roleValue;
}

const QStringList &HistorySchema::messageRoles()
{
    static const QStringList roles = [] {
        QStringList names;
        for (const RoleColumn &rc : roleColumns)
            names << QLatin1String(rc.role);
        return names;
    }();
    return roles;
}

void HistorySchema::bindMessage(QSqlQuery &query, const ChatMessage &message)
{
    // Field by field in the order of roleColumns: a message is written often.
    query.addBindValue(notNull(message.uuid));
    query.addBindValue(notNull(message.peerId));
    query.addBindValue(int(message.outgoing));
    query.addBindValue(notNull(message.kind));
    query.addBindValue(notNull(message.text));
    query.addBindValue(notNull(message.url));
    query.addBindValue(notNull(message.fileName));
    query.addBindValue(message.fileSize);
    query.addBindValue(message.pictureHeight);
    query.addBindValue(notNull(message.localPath));
    query.addBindValue(notNull(message.status));
    query.addBindValue(message.sendTime);
    query.addBindValue(notNull(message.sender));
    query.addBindValue(int(message.unread));
    query.addBindValue(message.voiceTime);
    query.addBindValue(notNull(message.reason));
}

QString HistorySchema::groupColumns()
{
    return QStringLiteral("room, name, members, owner, joined, seen");
}

StoredGroup HistorySchema::groupAt(const QSqlQuery &query)
{
    StoredGroup group;
    group.room = query.value(0).toString();
    group.name = query.value(1).toString();
    const QString members = query.value(2).toString();
    group.members = members.isEmpty() ? QStringList() : members.split(QLatin1Char(','));
    group.owner = query.value(3).toString();
    group.joined = query.value(4).toInt() == 1;
    bool ok = false;
    const double seen = query.value(5).toDouble(&ok);
    group.seen = ok && qIsFinite(seen) && seen > 0 ? seen : 0;
    return group;
}
