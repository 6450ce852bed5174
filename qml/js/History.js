.pragma library
.import QtQuick.LocalStorage 2.0 as Sql
.import "Statuses.js" as Statuses

// Conversation history on local disk (Qt Quick's local storage, SQLite), one
// database per account, so it survives restarts and is not mixed between
// colleagues who share a computer.

var db = null;
var openAccount = "";

// Model roles of a message and the columns they are kept in.
var roleColumns = {
    "uuid": "uuid", "peerId": "peer", "outgoing": "outgoing", "kind": "kind", "text": "text",
    "url": "url", "fileName": "file_name", "fileSize": "file_size", "pictureHeight": "height",
    "localPath": "local_path", "status": "state", "sendTime": "send_time", "sender": "sender",
    "unread": "unread", "voiceTime": "voice_time", "reason": "reason"
};

function open(account) {
    if (db !== null && openAccount === account)
        return;
    db = Sql.LocalStorage.openDatabaseSync("kiv-history-" + account, "", "kiv chat history", 50000000);
    openAccount = account;
    db.transaction(function (tx) {
        tx.executeSql("CREATE TABLE IF NOT EXISTS messages(" +
                      "seq INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT UNIQUE NOT NULL," +
                      " peer TEXT NOT NULL, outgoing INTEGER NOT NULL, kind TEXT NOT NULL," +
                      " text TEXT, url TEXT, file_name TEXT, file_size REAL, height INTEGER," +
                      " local_path TEXT, state TEXT, send_time REAL, sender TEXT," +
                      " unread INTEGER NOT NULL DEFAULT 0, voice_time INTEGER NOT NULL DEFAULT 0, reason TEXT)");
        // Histories kept before voice clips had a length, or before messages
        // could fail to be delivered, lack those columns.
        addMissingColumn(tx, "voice_time", "INTEGER NOT NULL DEFAULT 0");
        addMissingColumn(tx, "reason", "TEXT");
        tx.executeSql("CREATE INDEX IF NOT EXISTS messages_by_peer ON messages(peer, seq)");
        // Unread counts per conversation, without reading its whole history.
        tx.executeSql("CREATE INDEX IF NOT EXISTS messages_unread ON messages(peer) WHERE unread = 1");
        tx.executeSql("CREATE TABLE IF NOT EXISTS peers(peer TEXT PRIMARY KEY, name TEXT, org TEXT)");
    });
}

function addMissingColumn(tx, name, type) {
    var columns = tx.executeSql("PRAGMA table_info(messages)");
    for (var i = 0; i < columns.rows.length; i++)
        if (columns.rows.item(i).name === name)
            return;
    tx.executeSql("ALTER TABLE messages ADD COLUMN " + name + " " + type);
}

function close() {
    db = null;
    openAccount = "";
}

function isOpen() {
    return db !== null;
}

function valueOf(message, role) {
    var value = message[role];
    if (value === undefined || value === null)
        return role === "outgoing" || role === "unread" || role === "fileSize" || role === "pictureHeight"
                || role === "sendTime" || role === "voiceTime" ? 0 : "";
    if (typeof value === "boolean")
        return value ? 1 : 0;
    return value;
}

// Adds a message; false when a message with its uuid is already kept (a
// message that arrived twice).
function add(message) {
    if (db === null)
        return false;
    var added = false;
    db.transaction(function (tx) {
        var existing = tx.executeSql("SELECT 1 FROM messages WHERE uuid = ?", [message.uuid]);
        if (existing.rows.length > 0)
            return;
        var names = [];
        var marks = [];
        var values = [];
        for (var role in roleColumns) {
            names.push(roleColumns[role]);
            marks.push("?");
            values.push(valueOf(message, role));
        }
        tx.executeSql("INSERT INTO messages(" + names.join(",") + ") VALUES(" + marks.join(",") + ")",
                      values);
        added = true;
    });
    return added;
}

// Changes some roles of a kept message.
function update(uuid, changes) {
    if (db === null)
        return;
    var sets = [];
    var values = [];
    for (var role in changes) {
        if (!roleColumns.hasOwnProperty(role) || role === "uuid")
            continue;
        sets.push(roleColumns[role] + " = ?");
        values.push(valueOf(changes, role));
    }
    if (sets.length === 0)
        return;
    values.push(uuid);
    db.transaction(function (tx) {
        tx.executeSql("UPDATE messages SET " + sets.join(", ") + " WHERE uuid = ?", values);
    });
}

function rowToMessage(row) {
    var message = {};
    for (var role in roleColumns)
        message[role] = row[roleColumns[role]];
    message.outgoing = row.outgoing === 1;
    message.unread = row.unread === 1;
    message.text = message.text || "";
    message.url = message.url || "";
    message.fileName = message.fileName || "";
    message.localPath = message.localPath || "";
    message.status = message.status || "";
    message.sender = message.sender || "";
    message.reason = message.reason || "";
    message.fileSize = Number(message.fileSize) || 0;
    message.pictureHeight = Number(message.pictureHeight) || 0;
    message.sendTime = Number(message.sendTime) || 0;
    message.voiceTime = Number(message.voiceTime) || 0;
    return message;
}

// The latest `limit` messages with a colleague, oldest first.
function load(peer, limit) {
    return latest("peer = ?", [String(peer)], limit);
}

// The `limit` messages with a colleague kept just before the one with
// `uuid`, oldest first: the page above those shown.
function loadBefore(peer, uuid, limit) {
    return latest("peer = ? AND seq < (SELECT seq FROM messages WHERE uuid = ?)", [String(peer), String(uuid)],
                  limit);
}

function latest(where, values, limit) {
    var result = [];
    if (db === null)
        return result;
    db.readTransaction(function (tx) {
        var rows = tx.executeSql("SELECT * FROM (SELECT * FROM messages WHERE " + where +
                                 " ORDER BY seq DESC LIMIT ?) ORDER BY seq ASC", values.concat([limit || 200]));
        for (var i = 0; i < rows.rows.length; i++)
            result.push(rowToMessage(rows.rows.item(i)));
    });
    return result;
}

function find(uuid) {
    var result = null;
    if (db === null)
        return result;
    db.readTransaction(function (tx) {
        var rows = tx.executeSql("SELECT * FROM messages WHERE uuid = ?", [uuid]);
        if (rows.rows.length > 0)
            result = rowToMessage(rows.rows.item(0));
    });
    return result;
}

function markRead(peer) {
    if (db === null)
        return;
    db.transaction(function (tx) {
        tx.executeSql("UPDATE messages SET unread = 0 WHERE peer = ? AND unread = 1", [String(peer)]);
    });
}

function rememberPeer(peer, name, org) {
    if (db === null || String(name) === "")
        return;
    // Most messages name a sender already known: a read spares the write,
    // which waits for the disk.
    var known = false;
    db.readTransaction(function (tx) {
        known = tx.executeSql("SELECT 1 FROM peers WHERE peer = ? AND name = ? AND org = ?",
                              [String(peer), String(name), String(org || "")]).rows.length > 0;
    });
    if (known)
        return;
    db.transaction(function (tx) {
        tx.executeSql("INSERT OR REPLACE INTO peers(peer, name, org) VALUES(?, ?, ?)",
                      [String(peer), String(name), String(org || "")]);
    });
}

// A conversation's latest message, its colleague's name and its unread count.
var conversationSelect =
        "SELECT m.peer AS peer, m.kind AS kind, m.text AS text, m.send_time AS send_time," +
        " p.name AS name, p.org AS org," +
        " (SELECT COUNT(*) FROM messages u WHERE u.peer = m.peer AND u.unread = 1) AS unread" +
        " FROM messages m LEFT JOIN peers p ON p.peer = m.peer";

// One entry per colleague talked with, the latest conversation first:
// { peerId, name, org, kind, text, sendTime, unread }.
function conversations() {
    var result = [];
    if (db === null)
        return result;
    db.readTransaction(function (tx) {
        var rows = tx.executeSql(
            conversationSelect + " WHERE m.seq = (SELECT MAX(seq) FROM messages l WHERE l.peer = m.peer)" +
            " ORDER BY m.seq DESC");
        for (var i = 0; i < rows.rows.length; i++)
            result.push(conversationOf(rows.rows.item(i)));
    });
    return result;
}

// The entry of conversations() for one colleague, or null when nothing was said.
function conversation(peer) {
    var result = null;
    if (db === null)
        return result;
    db.readTransaction(function (tx) {
        var rows = tx.executeSql(
            conversationSelect + " WHERE m.peer = ? ORDER BY m.seq DESC LIMIT 1", [String(peer)]);
        if (rows.rows.length > 0)
            result = conversationOf(rows.rows.item(0));
    });
    return result;
}

function conversationOf(row) {
    return {
        "peerId": row.peer, "name": row.name || "", "org": row.org || "", "kind": row.kind,
        "text": row.text || "", "sendTime": Number(row.send_time) || 0, "unread": row.unread
    };
}

function unreadTotal() {
    var total = 0;
    if (db === null)
        return total;
    db.readTransaction(function (tx) {
        total = tx.executeSql("SELECT COUNT(*) AS n FROM messages WHERE unread = 1").rows.item(0).n;
    });
    return total;
}

// Transfers that were under way when the client stopped cannot resume, nor
// can messages that waited for the connection; they are shown as failed so
// the user can send or fetch them again.
function settleInterrupted() {
    if (db === null)
        return;
    db.transaction(function (tx) {
        tx.executeSql("UPDATE messages SET reason = ? WHERE state = ?", [Statuses.Interrupted, Statuses.Waiting]);
        for (var status in Statuses.afterRestart)
            tx.executeSql("UPDATE messages SET state = ? WHERE state = ?", [Statuses.afterRestart[status], status]);
    });
}
