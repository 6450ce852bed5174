.pragma library
.import "Kinds.js" as Kinds

// The states of a chat message as the "status" of a message names them (the
// back end's MessageStatus names the same), and the words shown for them.

var None = ""; // a received text or nudge
var Sending = "sending"; // written to the server, which has not acknowledged it yet
var Sent = "sent"; // the server has it
var Delivered = "delivered";
var Waiting = "waiting"; // written while the connection was down
var Failed = "failed"; // not delivered; the message's reason says why
var Uploading = "uploading";
var UploadFailed = "upload_failed";
var Received = "received"; // a received file, picture or clip not yet on disk
var Downloading = "downloading";
var Downloaded = "downloaded";
var DownloadFailed = "download_failed";

var all = [None, Sent, Delivered, Waiting, Failed, Uploading, UploadFailed, Received, Downloading,
           Downloaded, DownloadFailed, Sending];

// Reasons of a failure the client gives itself; the others are the server's
// error conditions.
var SignedOut = "signed-out";
var Interrupted = "interrupted"; // the program ended while the message waited

// What a message the last run left under way is at the next start.
var afterRestart = {};
afterRestart[Uploading] = UploadFailed;
afterRestart[Waiting] = Failed; // for Interrupted
afterRestart[Sending] = Failed; // for Interrupted: it may not have reached the server
afterRestart[Downloading] = Received;

function isFailure(status) {
    return status === Failed || status === UploadFailed || status === DownloadFailed;
}

function isTransferring(status) {
    return status === Uploading || status === Downloading;
}

// The words under a message of `kind` in `status`; "" where nothing is worth
// saying (a picture or clip shows itself once it is there). `progress` runs
// from 0 to 1; `reason` is a failure's.
function text(status, kind, outgoing, progress, reason) {
    var shownItself = kind === Kinds.Img || kind === Kinds.Voice;
    switch (status) {
    case Uploading: return qsTranslate("MessageStatus", "正在上传 %1%").arg(Math.round(progress * 100));
    case UploadFailed: return qsTranslate("MessageStatus", "上传失败");
    case Sending: return qsTranslate("MessageStatus", "发送中");
    case Sent: return outgoing ? qsTranslate("MessageStatus", "已发送") : "";
    case Delivered: return qsTranslate("MessageStatus", "已送达");
    case Received: return shownItself ? "" : qsTranslate("MessageStatus", "未接收");
    case Downloading: return qsTranslate("MessageStatus", "正在下载 %1%").arg(Math.round(progress * 100));
    case Downloaded: return outgoing || shownItself ? "" : qsTranslate("MessageStatus", "已下载");
    case DownloadFailed: return qsTranslate("MessageStatus", "下载失败");
    case Waiting: return qsTranslate("MessageStatus", "等待连接，连上后自动发送");
    case Failed: return failureText(reason);
    }
    return "";
}

// Why a message did not reach the colleague, in words.
function failureText(reason) {
    switch (reason) {
    case SignedOut: return qsTranslate("MessageStatus", "未发出：发送前已退出登录");
    case Interrupted: return qsTranslate("MessageStatus", "未发出：程序在发送前退出");
    case "service-unavailable":
    case "item-not-found":
    case "recipient-unavailable":
        return qsTranslate("MessageStatus", "未送达：对方还从未登录过即时通讯");
    case "remote-server-not-found":
    case "remote-server-timeout":
        return qsTranslate("MessageStatus", "未送达：无法连接对方的即时通讯服务器");
    // A group's room, after joining it anew once.
    case "room:left": return qsTranslate("MessageStatus", "未送达：你已不在这个群里");
    case "room:item-not-found": return qsTranslate("MessageStatus", "未送达：这个群已不存在");
    case "room:not-acceptable": return qsTranslate("MessageStatus", "未送达：群聊服务器不让你在这个群里发言");
    case "room:forbidden": return qsTranslate("MessageStatus", "未送达：你在这个群里没有发言权");
    }
    if (reason === "members:forbidden" || reason === "members:not-allowed")
        return qsTranslate("MessageStatus", "未成功：你没有权限邀请或移出这个群的成员");
    if (String(reason).indexOf("members:") === 0)
        return qsTranslate("MessageStatus", "未成功：群聊服务器拒绝了这次成员变更（%1）").arg(String(reason).substr(8));
    if (String(reason).indexOf("room:") === 0)
        return qsTranslate("MessageStatus", "未送达：群聊服务器拒绝了消息（%1）").arg(String(reason).substr(5));
    return qsTranslate("MessageStatus", "未送达（%1）").arg(reason);
}
