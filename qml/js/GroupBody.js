.pragma library
.import "ChatBody.js" as ChatBody
.import "Kinds.js" as Kinds

// What travels in group messages: the message kinds, the notices the system
// writes when a group is made or its members change, and the member lists the
// room calls take. The back end reads what comes in (ReceivedBody).

var noticeMsgType = 5;

// The chat message type numbers, less the nudge (a group has none), plus the notice.
function msgTypeOf(kind) {
    if (kind === Kinds.GroupGeneral)
        return noticeMsgType;
    return kind === Kinds.Shaking ? -1 : ChatBody.msgTypeOf(kind);
}

// The names a notice is about: "A邀请B、C加入了本群" or "A将B移出了本群".
// { action: "invited" | "removed", actor, names }, or null for any other text.
function notice(text) {
    var t = String(text === undefined || text === null ? "" : text);
    var match = /^([\s\S]*?)邀请([\s\S]*)加入了本群$/.exec(t);
    var action = "invited";
    if (!match) {
        match = /^([\s\S]*?)将([\s\S]*)移出了本群$/.exec(t);
        action = "removed";
    }
    if (!match)
        return null;
    return { "action": action, "actor": match[1], "names": splitNames(match[2]) };
}

function splitNames(text) {
    var names = String(text).split(/[、,，;；]+/);
    var result = [];
    for (var i = 0; i < names.length; i++) {
        var name = names[i].trim();
        if (name !== "")
            result.push(name);
    }
    return result;
}

function joinNames(names) {
    return names.join("、");
}

function inviteNotice(actor, names) {
    return actor + "邀请" + joinNames(names) + "加入了本群";
}

function removeNotice(actor, names) {
    return actor + "将" + joinNames(names) + "移出了本群";
}

// Member ids as the room calls take them: each followed by a comma.
function memberList(ids) {
    var text = "";
    for (var i = 0; i < ids.length; i++)
        text += String(ids[i]) + ",";
    return text;
}

// Distinct ids that are numbers, without the user's own.
function cleanIds(ids, ownId) {
    var result = [];
    for (var i = 0; i < (ids ? ids.length : 0); i++) {
        var id = String(ids[i]).trim();
        if (/^[0-9]+$/.test(id) && id !== String(ownId) && result.indexOf(id) < 0)
            result.push(id);
    }
    return result;
}

function isGroupAddress(peerId) {
    return String(peerId).indexOf("@") > 0;
}
