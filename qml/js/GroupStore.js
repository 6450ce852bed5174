.pragma library
.import QtQuick.LocalStorage 2.0 as Sql

// The groups the user belongs to or belonged to, kept beside the chat history
// of the account (the same database), so they are joined again after a
// restart. Their messages are kept by the history like any conversation.

var db = null;

function open(account) {
    db = Sql.LocalStorage.openDatabaseSync("kiv-history-" + account, "", "kiv chat history", 50000000);
    db.transaction(function (tx) {
        tx.executeSql("CREATE TABLE IF NOT EXISTS groups(room TEXT PRIMARY KEY, name TEXT NOT NULL," +
                      " members TEXT NOT NULL DEFAULT '', owner TEXT NOT NULL DEFAULT ''," +
                      " joined INTEGER NOT NULL DEFAULT 1)");
    });
    // When a message of the group last arrived: a room is asked, when joined
    // again, for what came since. Kept groups of older clients get the column here.
    db.transaction(function (tx) {
        var columns = tx.executeSql("PRAGMA table_info(groups)");
        for (var i = 0; i < columns.rows.length; i++)
            if (columns.rows.item(i).name === "seen")
                return;
        tx.executeSql("ALTER TABLE groups ADD COLUMN seen REAL NOT NULL DEFAULT 0");
    });
}

function close() {
    db = null;
}

function rowToGroup(row) {
    return {
        "room": row.room, "name": row.name, "owner": row.owner, "joined": row.joined === 1,
        "seen": Number(row.seen) || 0,
        "members": row.members === "" ? [] : String(row.members).split(",")
    };
}

// Every kept group: { room, name, members (user ids), owner, joined, seen }.
function all() {
    var result = [];
    if (db === null)
        return result;
    db.readTransaction(function (tx) {
        var rows = tx.executeSql("SELECT * FROM groups");
        for (var i = 0; i < rows.rows.length; i++)
            result.push(rowToGroup(rows.rows.item(i)));
    });
    return result;
}

// A colleague's name as the history last knew it, or "".
function peerName(peer) {
    var name = "";
    if (db === null)
        return name;
    db.readTransaction(function (tx) {
        var rows = tx.executeSql("SELECT name FROM peers WHERE peer = ?", [String(peer)]);
        if (rows.rows.length > 0)
            name = rows.rows.item(0).name || "";
    });
    return name;
}

function save(group) {
    if (db === null)
        return;
    db.transaction(function (tx) {
        tx.executeSql("INSERT OR REPLACE INTO groups(room, name, members, owner, joined, seen)"
                      + " VALUES(?, ?, ?, ?, ?, ?)",
                      [String(group.room), String(group.name), group.members.join(","), String(group.owner || ""),
                       group.joined ? 1 : 0, Number(group.seen) || 0]);
    });
}

// A message of the group arrived at `seconds` (the client's own clock).
function setSeen(room, seconds) {
    if (db === null)
        return;
    db.transaction(function (tx) {
        tx.executeSql("UPDATE groups SET seen = ? WHERE room = ?", [Number(seconds) || 0, String(room)]);
    });
}
