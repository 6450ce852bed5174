.pragma library
.import "Account.js" as Account
.import "ChatBody.js" as ChatBody
.import "Kinds.js" as Kinds

// What travels in group messages: where a room message came from, its body
// (the chat body with the group's name, plus the notices the system writes
// when a group is made or its members change), and the member lists the room
// calls take.

var noticeMsgType = 5;

// The chat message type numbers, less the nudge (a group has none), plus the notice.
function msgTypeOf(kind) {
    if (kind === Kinds.GroupGeneral)
        return noticeMsgType;
    return kind === Kinds.Shaking ? -1 : ChatBody.msgTypeOf(kind);
}

// Who sent a room message, from the text the room manager hands over with it:
// sender's full address (room "/" nickname), "/", the receiver's full address,
// "/", the message id. `ownNode` finds where the receiver's address starts, so
// a nickname holding "/" is kept whole. { room, nick, senderId, id }; room is
// "" when the text names none, nick "" for what the room itself says (such as
// an invitation).
function origin(name, ownNode) {
    var text = name === undefined || name === null ? "" : String(name);
    var result = { "room": "", "nick": "", "senderId": "", "id": "" };
    var first = text.indexOf("/");
    if (first <= 0 || text.substr(0, first).indexOf("@") <= 0)
        return result;
    result.room = text.substr(0, first);
    var rest = text.substr(first + 1);
    var receiver = !ownNode ? -1 : rest.indexOf(ownNode + "@") === 0 ? 0 : rest.indexOf("/" + ownNode + "@");
    if (receiver < 0)
        receiver = rest.indexOf("/");
    result.nick = receiver < 0 ? rest : rest.substr(0, receiver);
    if (receiver >= 0)
        result.id = rest.substr(rest.lastIndexOf("/") + 1);
    // A member's nickname is his node.
    result.senderId = Account.userIdOf(result.nick);
    return result;
}

// An incoming room message: the fields of ChatBody.parse (kind, text, url,
// fileName, fileSize, height, sendTime, sender, uuid) plus groupName, the
// origin's room, nick, senderId and id, `empty` for a message without a body
// (a subject change), and `problem`, a text saying what was wrong with a body
// that is shown as it came.
function parse(body, name, ownNode) {
    var text = body === undefined || body === null ? "" : String(body);
    // A receipt has no place in a room: it is shown as the text it is.
    var receipt = ChatBody.isReceipt(text);
    var message = ChatBody.parse(receipt ? "" : text);
    var from = origin(name, ownNode);
    for (var key in from)
        message[key] = from[key];
    message.groupName = "";
    message.empty = text.trim() === "";
    message.problem = "";
    if (receipt) {
        message.text = text;
        message.problem = "not a group message";
        return message;
    }
    var object = null;
    try {
        object = JSON.parse(text);
    } catch (e) {
        if (!message.empty)
            message.problem = "not JSON";
        return message;
    }
    if (object === null || typeof object !== "object" || Array.isArray(object)) {
        message.problem = "not a JSON object";
        return message;
    }
    message.groupName = ChatBody.stringOf(object.groupname);
    var kind = ChatBody.stringOf(object.type);
    if (kind === Kinds.GroupGeneral) {
        message.kind = Kinds.GroupGeneral;
        message.text = ChatBody.stringOf(object.data);
    } else if (kind === Kinds.Shaking) {
        message.kind = Kinds.Text; // there is no group nudge: the words stay
    } else if (message.kind === Kinds.Text && kind !== Kinds.Text) {
        message.problem = Kinds.carriesFile(kind)
                ? "data of a " + kind + " without an address" : "unknown type \"" + kind + "\"";
    }
    return message;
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
