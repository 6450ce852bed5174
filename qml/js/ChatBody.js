.pragma library

// What travels in one-to-one chat messages: the message kinds with their type
// numbers, the delivery receipt, and the data of file and picture messages.

var receiptPrefix = "callbackmsg/";

var msgTypes = { "text": 0, "file": 1, "img": 2, "voice": 3, "shaking": 4 };

function msgTypeOf(kind) {
    return msgTypes.hasOwnProperty(kind) ? msgTypes[kind] : -1;
}

// Upload reply kinds (1 file, 2 picture, 3 voice) share the message type numbers.
function kindOfMsgType(msgType) {
    for (var kind in msgTypes)
        if (msgTypes[kind] === msgType)
            return kind;
    return "";
}

function isReceipt(text) {
    return String(text).indexOf(receiptPrefix) === 0;
}

function receiptUuid(text) {
    return String(text).substr(receiptPrefix.length).trim();
}

function stringOf(value) {
    if (value === undefined || value === null)
        return "";
    return typeof value === "object" ? JSON.stringify(value) : String(value);
}

function numberOf(value) {
    var n = Number(value);
    return isFinite(n) ? n : 0;
}

// A name a colleague sent as a bare file name, so that no name can lead
// outside the folder it is stored in: its last component after "/" or "\",
// without control characters (below U+0020) and without white space around
// it; "" for "", "." and "..". The back end keeps the same rule (SafeFileName).
function safeFileName(name) {
    var parts = String(name === undefined || name === null ? "" : name).split(/[\/\\]/);
    var last = parts[parts.length - 1].replace(/[\u0000-\u001f]/g, "").replace(/^[\s\u0085]+|[\s\u0085]+$/g, "");
    return last === "." || last === ".." ? "" : last;
}

// An incoming message as the chat object hands it over. The result has
// `receipt` (the acknowledged uuid) for a delivery receipt; otherwise kind,
// text, url, fileName, fileSize, height, sendTime, sender and uuid. A body that
// is not a chat message is shown as the text it is.
function parse(body) {
    var text = body === undefined || body === null ? "" : String(body);
    if (isReceipt(text))
        return { "receipt": receiptUuid(text) };
    var message = {
        "kind": "text", "text": text, "url": "", "fileName": "", "fileSize": 0, "height": 0,
        "sendTime": 0, "sender": "", "uuid": ""
    };
    var object = null;
    try {
        object = JSON.parse(text);
    } catch (e) {
        return message;
    }
    if (object === null || typeof object !== "object" || Array.isArray(object))
        return message;
    message.sendTime = numberOf(object.send_time);
    message.sender = stringOf(object.name);
    message.uuid = stringOf(object.uuid);
    var kind = stringOf(object.type);
    var data = object.data;
    if (kind === "file" || kind === "img" || kind === "voice") {
        if (typeof data === "string") {
            try {
                data = JSON.parse(data);
            } catch (e) {
                data = null;
            }
        }
        if (data === null || typeof data !== "object") {
            message.text = stringOf(object.data);
            return message;
        }
        message.kind = kind;
        message.url = stringOf(data.url);
        message.fileName = safeFileName(data.name);
        message.fileSize = numberOf(data.size);
        message.height = numberOf(data.height);
        message.text = message.fileName;
        return message;
    }
    message.kind = kind === "shaking" ? "shaking" : "text";
    message.text = stringOf(data);
    return message;
}

// The data member of a file, picture or voice message, made from the upload
// reply (already parsed), the file's name and size, and its download address.
function fileData(kind, reply, fileName, fileSize, url) {
    var data = { "url": url, "name": fileName, "size": fileSize };
    if (kind === "img")
        data.height = numberOf(reply.file_height);
    if (kind === "voice")
        data.voice_time = numberOf(reply.voice_time);
    return JSON.stringify(data);
}
