.pragma library

// Reads the OA server's replies; each function turns a reply text into the
// values the scene needs, or an error text the user can act on.

var unreachable = "无法连接OA服务器，请检查服务器地址和网络";
var unreadable = "OA服务器的回复无法识别";

function parseObject(text) {
    try {
        var value = JSON.parse(String(text));
        return value !== null && typeof value === "object" && !Array.isArray(value) ? value : null;
    } catch (e) {
        return null;
    }
}

function parseAny(text) {
    try {
        return JSON.parse(String(text));
    } catch (e) {
        return undefined;
    }
}

function textOf(value) {
    return value === undefined || value === null ? "" : String(value);
}

function errorText(object, fallback) {
    var message = textOf(object.msg || object.message || object.error);
    return message !== "" ? message : fallback;
}

// Sign-in: { ok, error, sessionId, userId, orgId, name, account }.
function signIn(text, typedUser) {
    if (textOf(text) === "")
        return { "ok": false, "error": unreachable };
    var object = parseObject(text);
    if (object === null)
        return { "ok": false, "error": unreadable };
    var user = object.user && typeof object.user === "object" ? object.user : object;
    var session = textOf(object.sessionId || object.JSESSIONID1 || object.session);
    var userId = textOf(user.userId !== undefined ? user.userId : user.uid);
    if (object.status === "error" || object.flag === false || session === "" || !/^[0-9]+$/.test(userId))
        return { "ok": false, "error": errorText(object, "用户名或密码错误") };
    return {
        "ok": true,
        "error": "",
        "sessionId": session,
        "userId": userId,
        "orgId": textOf(user.orgId !== undefined ? user.orgId : user.oid),
        "name": textOf(user.name || user.displayName) || textOf(typedUser),
        "account": textOf(user.account || user.login) || textOf(typedUser)
    };
}

// Sign-out succeeds when the server says "flag" true.
function signedOut(text) {
    var object = parseObject(text);
    return object !== null && object.flag === true;
}

function listOf(value, names) {
    if (Array.isArray(value))
        return value;
    if (value !== null && typeof value === "object")
        for (var i = 0; i < names.length; i++)
            if (Array.isArray(value[names[i]]))
                return value[names[i]];
    return null;
}

// The colleague directory: a list of { userId, orgId, name, signature }; null
// when the reply is not a directory.
function colleagues(text) {
    var list = listOf(parseAny(text), ["colleagues", "users", "list", "object"]);
    if (list === null)
        return null;
    var result = [];
    for (var i = 0; i < list.length; i++) {
        var entry = list[i];
        if (entry === null || typeof entry !== "object")
            continue;
        var userId = textOf(entry.userId !== undefined ? entry.userId : entry.uid);
        if (!/^[0-9]+$/.test(userId))
            continue;
        result.push({
            "userId": userId,
            "orgId": textOf(entry.orgId !== undefined ? entry.orgId : entry.oid),
            "name": textOf(entry.name || entry.displayName) || userId,
            "signature": textOf(entry.signature)
        });
    }
    return result;
}

// The conversation list the server keeps: { peerId, name, text, time } entries.
function conversations(text) {
    var list = listOf(parseAny(text), ["conversations", "list", "object"]);
    if (list === null)
        return [];
    var result = [];
    for (var i = 0; i < list.length; i++) {
        var entry = list[i];
        if (entry === null || typeof entry !== "object")
            continue;
        var peer = textOf(entry.peerId !== undefined ? entry.peerId : entry.userId);
        if (!/^[0-9]+$/.test(peer))
            continue;
        result.push({
            "peerId": peer,
            "name": textOf(entry.name),
            "text": textOf(entry.lastMessage || entry.text),
            "time": Number(entry.time || entry.send_time) || 0
        });
    }
    return result;
}

// Upload reply: the parsed object and the stored file's download address.
function upload(text) {
    var object = parseObject(text);
    if (object === null || object.status !== "ok")
        return null;
    return { "reply": object, "address": textOf(object.url || object.file_url || object.path) };
}
