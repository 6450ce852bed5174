.pragma library
.import "Kinds.js" as Kinds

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
// text, url, fileName, fileSize, height, voiceTime, sendTime, sender and uuid.
// A body that is not a chat message is shown as the text it is.
function parse(body) {
    var text = body === undefined || body === null ? "" : String(body);
    if (isReceipt(text))
        return { "receipt": receiptUuid(text) };
    var message = {
        "kind": Kinds.Text, "text": text, "url": "", "fileName": "", "fileSize": 0, "height": 0,
        "voiceTime": 0, "sendTime": 0, "sender": "", "uuid": ""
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
    if (Kinds.carriesFile(kind)) {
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
        if (kind === Kinds.Voice)
            message.voiceTime = voiceSeconds(data.voice_time);
        message.text = message.fileName;
        return message;
    }
    message.kind = kind === Kinds.Shaking ? Kinds.Shaking : Kinds.Text;
    message.text = stringOf(data);
    return message;
}

// A clip's length in whole seconds as a message gives it: 0 for anything that
// is not a sensible length.
var longestVoiceSeconds = 3600;

function voiceSeconds(value) {
    var n = Math.ceil(numberOf(value));
    return n > 0 && n <= longestVoiceSeconds ? n : 0;
}

// The data member of a file, picture or voice message, made from the upload
// reply (already parsed), the file's name and size, and its download address;
// a clip's length comes from the reply, or from `voiceTime` where the server
// gives none.
function fileData(kind, reply, fileName, fileSize, url, voiceTime) {
    var data = { "url": url, "name": fileName, "size": fileSize };
    if (kind === Kinds.Img)
        data.height = numberOf(reply.file_height);
    if (kind === Kinds.Voice)
        data.voice_time = voiceSeconds(reply.voice_time) || voiceSeconds(voiceTime);
    return JSON.stringify(data);
}
