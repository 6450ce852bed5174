/*
 * Reads a history file from an earlier release through a read-only SQLite connection whose name is
 * unique to each instance, so the destructor removes exactly the connection this object added.
 * open has to succeed before forEachMessage, peers or groups, which all look that connection up by
 * name and never open it themselves. Each reader selects whole rows and picks columns by name, so
 * a column an older file lacks is simply absent from the row rather than an error, and a missing
 * table makes its query fail, which gives an empty result.
 */
#include "store/legacyhistory.h"

#include "store/historyschema.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace {

// A NULL and a column the row does not have both give a null QString, since an absent column's
// value is an invalid QVariant, which also counts as null.
QString textOf(const QSqlRecord &row, const char *column)
{
    const QVariant value = row.value(QLatin1String(column));
    return value.isNull() ? QString() : value.toString();
}

} // namespace

// The object's address, in hex, goes into the connection name, so two LegacyHistory objects alive
// at the same time never share a connection.
LegacyHistory::LegacyHistory(const QString &file)
    : m_file(file), m_connection(QStringLiteral("kiv-legacy-history-%1").arg(quintptr(this), 0, 16))
{
}

LegacyHistory::~LegacyHistory()
{
    // The connection exists only if open was called; it is closed before removeDatabase so no
    // handle is left open on the file.
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool LegacyHistory::open(QString *why)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_file);
    // Read-only: the earlier release's file stays exactly as it was.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open()) {
        *why = db.lastError().text();
        return false;
    }
    // Opening reads nothing: the first statement finds out whether it is a database.
    QSqlQuery query(db);
    // Lists every table name; the loop below looks for exactly "messages", the one table
    // forEachMessage cannot do without.
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        *why = query.lastError().text();
        return false;
    }
    bool hasMessages = false;
    // The loop goes on after a match and the OR keeps the flag true, so the query is read to its
    // end.
    while (query.next())
        hasMessages = hasMessages || query.value(0).toString() == QLatin1String("messages");
    if (!hasMessages) {
        *why = QStringLiteral("no messages table");
        return false;
    }
    return true;
}

bool LegacyHistory::forEachMessage(const std::function<bool(const ChatMessage &)> &keep)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    // SELECT * rather than named columns, so a file missing some column still yields rows; ORDER
    // BY seq gives the messages in the order they were kept.
    if (!query.exec(QStringLiteral("SELECT * FROM messages ORDER BY seq"))) {
        qWarning().noquote() << "earlier history: messages unreadable:" << query.lastError().text();
        // Returning true lets the caller go on to peers and groups, with no messages taken.
        return true;
    }
    const QStringList roles = HistorySchema::messageRoles();
    while (query.next()) {
        const QSqlRecord row = query.record();
        QVariantMap map;
        // Only roles whose column exists in this file are put into the map; fromMap gets no entry
        // at all for the rest.
        for (const QString &role : roles) {
            const QString column = HistorySchema::columnOf(role);
            if (row.indexOf(column) >= 0)
                map.insert(role, row.value(column));
        }
        ChatMessage message = ChatMessage::fromMap(map);
        // The seq is read straight from its column, in place of whatever fromMap made of the row.
        message.seq = row.value(QStringLiteral("seq")).toLongLong();
        if (message.uuid.isEmpty())
            message.uuid = QStringLiteral("legacy-%1").arg(message.seq);
        if (!keep(message))
            return false;
    }
    // next() returns false both at the end of the rows and on an error; only lastError tells the
    // two apart.
    if (query.lastError().isValid())
        qWarning().noquote() << "earlier history: reading stopped:" << query.lastError().text();
    return true;
}

QVector<KnownPeer> LegacyHistory::peers()
{
    QVector<KnownPeer> peers;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // A file without a peers table makes exec fail, and the empty list is returned.
    if (!query.exec(QStringLiteral("SELECT * FROM peers")))
        return peers;
    while (query.next()) {
        const QSqlRecord row = query.record();
        peers.append({textOf(row, "peer"), textOf(row, "name"), textOf(row, "org")});
    }
    return peers;
}

QVector<StoredGroup> LegacyHistory::groups()
{
    QVector<StoredGroup> groups;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("SELECT * FROM groups")))
        return groups;
    while (query.next()) {
        const QSqlRecord row = query.record();
        StoredGroup group;
        group.room = textOf(row, "room");
        group.name = textOf(row, "name");
        const QString members = textOf(row, "members");
        // Splitting an empty string would give one empty member, hence the guard: "a,b" gives two
        // members, "" gives none.
        group.members = members.isEmpty() ? QStringList() : members.split(QLatin1Char(','));
        group.owner = textOf(row, "owner");
        const QVariant joined = row.value(QStringLiteral("joined"));
        // An absent column gives an invalid QVariant and counts as joined; a column holding 0
        // gives false, and one holding 1 gives true.
        group.joined = !joined.isValid() || joined.toInt() == 1; // the column's default when absent
        bool ok = false;
        const double seen = row.value(QStringLiteral("seen")).toDouble(&ok);
        group.seen = ok && qIsFinite(seen) && seen > 0 ? seen : 0;
        groups.append(group);
    }
    return groups;
}
