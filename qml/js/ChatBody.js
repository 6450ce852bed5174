.pragma library
.import "Kinds.js" as Kinds

// What travels in one-to-one chat messages: the message kinds with their type
// numbers and the data of file and picture messages. The back end reads what
// comes in (ReceivedBody).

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
