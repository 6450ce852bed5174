.pragma library

// Reads the OA server's replies (docs/oa-api.md): each function turns a reply
// text into the values the scene needs, or an error text the user can act on.

var unreachable = QT_TRANSLATE_NOOP("OaReply", "无法连接OA服务器，请检查服务器地址和网络");
var unreadable = QT_TRANSLATE_NOOP("OaReply", "OA服务器的回复无法识别");

// Error codes of the server and what the user is told.
var errorTexts = {
    "bad_credentials": QT_TRANSLATE_NOOP("OaReply", "用户名或密码错误"),
    "missing_parameter": QT_TRANSLATE_NOOP("OaReply", "请输入用户名和密码"),
    "no_session": QT_TRANSLATE_NOOP("OaReply", "OA会话已失效，请重新登录"),
    "unknown_session": QT_TRANSLATE_NOOP("OaReply", "OA会话已失效，请重新登录"),
    "unknown_path": QT_TRANSLATE_NOOP("OaReply", "OA服务器不支持此操作，请检查服务器地址"),
    "signature_too_long": QT_TRANSLATE_NOOP("OaReply", "签名太长"),
    "bad_signature": QT_TRANSLATE_NOOP("OaReply", "签名不能包含换行")
};

function parseObject(text) {
    try {
        var value = JSON.parse(String(text));
        return value !== null && typeof value === "object" && !Array.isArray(value) ? value : null;
    } catch (e) {
        return null;
    }
}

function textOf(value) {
    return value === undefined || value === null ? "" : String(value);
}

function isError(object) {
    return object.status === "error" || object.flag === false;
}

// The texts above are kept in Chinese and shown in the language the user picked.
function tr(text) {
    return qsTranslate("OaReply", text);
}

function errorText(object, fallback) {
    var code = textOf(object.error);
    if (errorTexts.hasOwnProperty(code))
        return tr(errorTexts[code]);
    var message = textOf(object.msg);
    return message !== "" ? qsTranslate("OaReply", "%1：%2").arg(tr(fallback)).arg(message) : tr(fallback);
}

function isUserId(text) {
    return /^[0-9]+$/.test(text);
}

function person(entry) {
    if (entry === null || typeof entry !== "object")
        return null;
    var userId = textOf(entry.userId);
    if (!isUserId(userId))
        return null;
    return {
        "userId": userId,
        "orgId": textOf(entry.orgId),
        "name": textOf(entry.name) || userId,
        "signature": textOf(entry.signature)
    };
}

// A messaging token as docs/oa-api.md gives it, "<expiry>:<64 hex digits>";
// "" for anything else.
function tokenOf(value) {
    var text = textOf(value);
    return /^[0-9]{1,12}:[0-9a-fA-F]{64}$/.test(text) ? text : "";
}

// Sign-in: { ok, error } and, when ok, { sessionId, userId, orgId, name,
// signature, xmppToken } (the token "" when the reply has none).
function signIn(text) {
    if (textOf(text) === "")
        return { "ok": false, "error": tr(unreachable) };
    var object = parseObject(text);
    if (object === null)
        return { "ok": false, "error": tr(unreadable) };
    if (isError(object))
        return { "ok": false, "error": errorText(object, QT_TRANSLATE_NOOP("OaReply", "OA服务器拒绝了登录")) };
    var user = person(object.user);
    var session = textOf(object.sessionId);
    if (user === null || session === "")
        return { "ok": false, "error": tr(unreadable) };
    return {
        "ok": true, "error": "", "sessionId": session, "userId": user.userId, "orgId": user.orgId,
        "name": user.name, "signature": user.signature, "xmppToken": tokenOf(object.xmppToken)
    };
}

// A fresh messaging token: { token } or { error }.
function messagingToken(text) {
    if (textOf(text) === "")
        return { "error": tr(unreachable) };
    var object = parseObject(text);
    if (object === null)
        return { "error": tr(unreadable) };
    if (isError(object))
        return { "error": errorText(object, QT_TRANSLATE_NOOP("OaReply", "无法获取即时通讯登录令牌")) };
    var token = tokenOf(object.xmppToken);
    return token === "" ? { "error": tr(unreadable) } : { "token": token };
}

// The conversation list the server keeps: { peerId, orgId, name, text, time }
// entries; `decode` turns the hexadecimal last message into text.
function conversations(text, decode) {
    var object = parseObject(text);
    if (object === null || !Array.isArray(object.conversations))
        return [];
    var result = [];
    for (var i = 0; i < object.conversations.length; i++) {
        var entry = object.conversations[i];
        var who = person(entry);
        if (who === null)
            continue;
        result.push({
            "peerId": who.userId, "orgId": who.orgId, "name": who.name,
            "text": decode ? textOf(decode(textOf(entry.last_content))) : "",
            "time": Number(entry.last_time) || 0
        });
    }
    return result;
}

// Upload: { reply, address, size } when the server stored the file, else null.
function upload(text) {
    var object = parseObject(text);
    if (object === null || object.status !== "ok" || textOf(object.url) === "")
        return null;
    return { "reply": object, "address": textOf(object.url), "size": Number(object.file_size) || 0 };
}

// Signature: the saved signature, or { error }.
function signature(text) {
    if (textOf(text) === "")
        return { "error": qsTranslate("OaReply", "无法保存签名，请检查网络") };
    var object = parseObject(text);
    if (object === null)
        return { "error": tr(unreadable) };
    if (isError(object))
        return { "error": errorText(object, QT_TRANSLATE_NOOP("OaReply", "无法保存签名")) };
    var user = person(object.user);
    return user === null ? { "error": tr(unreadable) } : { "signature": user.signature };
}
