import QtQuick 2.12
import "../js/Backend.js" as Backend
import "../js/ChatBody.js" as ChatBody
import "../js/Kinds.js" as Kinds
import "../js/OaAddress.js" as OaAddress
import "../js/OaReply.js" as OaReply

// Every file a conversation moves through the OA server, keyed by the uuid of
// its message: uploads of files and pictures, downloads of received files (one
// at a time, as the download manager takes them), and received pictures
// fetched for showing. Each call ends in one `finished` for its uuid, unless
// that transfer is already under way; the conversations change their messages
// from these signals.
Item {
    id: transfers
    visible: false

    property var session: null
    property var fileIo: null

    // The download manager's kind codes, by message kind: the cache folder a
    // received file goes to. Upload replies give the chat message type
    // numbers (ChatBody.msgTypes).
    readonly property var downloadKinds: ({ "file": "1", "img": "2", "voice": "3" })

    // How much of a transfer is done, from 0 to 1.
    signal progress(string uuid, real fraction)
    // A transfer ended. When ok, `detail` holds the message's new values: an
    // upload's url, kind, fileSize and pictureHeight or voiceTime, a
    // download's or a picture's localPath. Otherwise `detail` says why it
    // failed.
    signal finished(string uuid, bool ok, var detail)

    property var uploads: ({})      // uuid -> { message, onStored }
    property var downloadQueue: []  // messages waiting for the download manager
    property var activeDownload: null
    // The manager drops a download asked for while one runs; it may still be
    // busy with one of an earlier sign-in.
    property bool managerBusy: false
    property var pictures: ({})     // local path -> uuid of the picture fetched into it

    Connections {
        target: transfers.session
        function onSignedOut() { transfers.stop() }
    }

    // A download still running goes with the session, so the next one's
    // downloads do not wait behind it.
    function stop() {
        downloadQueue = [];
        if (managerBusy && Backend.published("downLoadManager"))
            downLoadManager.cancelDownload();
        managerBusy = false;
        uploads = {};
        activeDownload = null;
        pictures = {};
    }

    function fail(uuid, reason) {
        console.warn("transfer of", uuid, "failed:", reason);
        finished(uuid, false, reason);
    }

    // ---- uploads

    function canUpload() {
        return Backend.published("chatTransferFile");
    }

    // Uploads the file of an outgoing message (uuid, kind "file", "img" or
    // "voice", localPath, fileName, fileSize, sendTime; voiceTime for a
    // clip). Once the OA server has stored
    // it, onStored(msgType, data) sends the message, one-to-one or to a
    // group, as the caller knows.
    function upload(message, onStored) {
        var uuid = String(message.uuid);
        if (uploads[uuid] !== undefined)
            return;
        if (!Backend.published("chatTransferFile")) {
            fail(uuid, "no upload in this build");
            return;
        }
        uploads[uuid] = { "message": message, "onStored": onStored };
        // The back end hands the uuid back with every word about this upload.
        chatTransferFile.start(OaAddress.upload(session.serverAddress, message.kind), message.localPath,
                               session.sessionId, uuid);
    }

    function uploadOf(uuid, path) {
        var upload = uploads[uuid];
        return upload !== undefined && upload.message.localPath === path ? upload : null;
    }

    function uploadProgress(sent, total, uuid, path) {
        if (uploadOf(uuid, path) !== null && total > 0)
            progress(uuid, Math.min(1, sent / total));
    }

    function uploaded(msgType, reply, uuid, path) {
        var upload = uploadOf(uuid, path);
        if (upload === null) {
            console.warn("upload reply for no upload of this sign-in:", uuid, path);
            return;
        }
        delete uploads[uuid];
        var message = upload.message;
        var stored = OaReply.upload(reply);
        var kind = ChatBody.kindOfMsgType(msgType);
        if (stored === null || !Kinds.carriesFile(kind)) {
            fail(uuid, "upload reply without a download address: " + String(reply).substr(0, 200));
            return;
        }
        var size = stored.size > 0 ? stored.size : message.fileSize;
        var values = { "url": stored.address, "kind": kind, "fileSize": size };
        if (kind === Kinds.Img)
            values.pictureHeight = Number(stored.reply.file_height) || 0;
        var data = ChatBody.fileData(kind, stored.reply, message.fileName, size, stored.address, message.voiceTime);
        if (kind === Kinds.Voice)
            values.voiceTime = JSON.parse(data).voice_time;
        fileIo.writeiniSendfilenotes(path, message.fileName, String(message.sendTime));
        finished(uuid, true, values);
        upload.onStored(msgType, data);
    }

    function uploadFailed(uuid, path, reason) {
        if (uploadOf(uuid, path) === null)
            return;
        delete uploads[uuid];
        fail(uuid, reason);
    }

    Connections {
        target: Backend.published("chatTransferFile") ? chatTransferFile : null
        function onSigSendFileData(bytesSent, bytesTotal, struid, strfilepath) {
            transfers.uploadProgress(bytesSent, bytesTotal, struid, strfilepath);
        }
        function onSigReplyMessage(msgType, iMsgCode, strMsg, userid, strfilepath) {
            transfers.uploaded(msgType, strMsg, userid, strfilepath);
        }
        function onSigUploadFailed(struid, strfilepath, strReason) {
            transfers.uploadFailed(struid, strfilepath, strReason);
        }
    }

    // ---- received files

    // Downloads the file of a received message (uuid, peerId, kind, url,
    // fileName, sendTime; jid when known) into the cache. A voice clip is
    // fetched without the user asking, so only from the OA server itself.
    function download(message) {
        var uuid = String(message.uuid);
        if (isDownloading(uuid))
            return;
        if (!Backend.published("downLoadManager")) {
            fail(uuid, "no download in this build");
            return;
        }
        downloadQueue.push(message);
        nextDownload();
    }

    // Stops a download the user no longer wants, running or waiting; it ends
    // as a failed one, which can be started again.
    function cancelDownload(uuid) {
        if (activeDownload !== null && activeDownload.uuid === uuid) {
            downLoadManager.cancelDownload();
            return;
        }
        for (var i = 0; i < downloadQueue.length; i++) {
            if (downloadQueue[i].uuid === uuid) {
                downloadQueue.splice(i, 1);
                fail(uuid, "cancelled");
                return;
            }
        }
    }

    function isDownloading(uuid) {
        if (activeDownload !== null && activeDownload.uuid === uuid)
            return true;
        for (var i = 0; i < downloadQueue.length; i++)
            if (downloadQueue[i].uuid === uuid)
                return true;
        return false;
    }

    function downloadKind(kind) {
        return downloadKinds.hasOwnProperty(kind) ? downloadKinds[kind] : downloadKinds.file;
    }

    function nextDownload() {
        while (activeDownload === null && !managerBusy && downloadQueue.length > 0) {
            var message = downloadQueue.shift();
            var url = message.kind === Kinds.Voice ? OaAddress.automaticDownload(session.serverAddress, message.url)
                                               : OaAddress.download(session.serverAddress, message.url);
            if (url === "" || message.fileName === "") {
                fail(message.uuid, "received file without a usable address or name: " + message.url + " "
                     + message.fileName);
                continue;
            }
            activeDownload = message;
            managerBusy = true;
            // A voice clip stops at the size its message announced.
            downLoadManager.downloadFile(url, storedName(message), downloadKind(message.kind), String(message.sendTime),
                                         message.jid || message.peerId, message.uuid,
                                         Math.max(0, Number(message.fileSize) || 0));
        }
    }

    function downloadEnded(ok) {
        managerBusy = false;
        var message = activeDownload;
        activeDownload = null;
        if (message !== null) {
            if (ok)
                finished(message.uuid, true, { "localPath": receivedPath(message) });
            else
                fail(message.uuid, "the download failed");
        }
        nextDownload();
    }

    // The name a received file is stored under. The manager fetches a clip
    // again over one of the same name, so a received clip takes a name of
    // its message that no other clip has, the user's own recordings
    // included.
    function storedName(message) {
        if (message.kind !== Kinds.Voice)
            return message.fileName;
        return "received-" + String(message.uuid).replace(/[^0-9A-Za-z-]/g, "_").substr(0, 64) + ".wav";
    }

    // Where the manager stored a received file: its record, else the name in
    // this month's folder.
    function receivedPath(message) {
        var name = storedName(message);
        var recorded = fileIo.readiniRevfilenotes(name, String(message.sendTime), message.uuid);
        if (recorded !== "")
            return recorded;
        return downLoadManager.strGetFilePath(downloadKind(message.kind)) + name;
    }

    // ---- received pictures, fetched into the picture folder to be shown

    function fetchPicture(message) {
        var uuid = String(message.uuid);
        for (var path in pictures)
            if (pictures[path] === uuid)
                return;
        if (!Backend.published("downLoadManager")) {
            fail(uuid, "no download in this build");
            return;
        }
        // Fetched without the user asking: only from the OA server itself.
        var url = OaAddress.automaticDownload(session.serverAddress, message.url);
        if (url === "") {
            fail(uuid, "picture address not on the OA server: " + message.url);
            return;
        }
        var folder = downLoadManager.strGetFilePath(downloadKinds.img);
        if (!downLoadManager.isDirExist(folder)) {
            fail(uuid, "the picture folder cannot be made: " + folder);
            return;
        }
        // A name of its own for every attempt, made of what cannot leave the
        // folder: a late reply of an earlier attempt never mixes with this one.
        var name = uuid.replace(/[^0-9A-Za-z-]/g, "_").substr(0, 64) + "_" + Date.now() + "_"
                + (ChatBody.safeFileName(message.fileName) || "picture");
        pictures[folder + name] = uuid;
        // The fetch stops at the size the message announced.
        downLoadManager.downloadPicture(url, folder + name, Math.max(0, Number(message.fileSize) || 0));
    }

    function pictureFetched(path, ok, error) {
        var uuid = pictures[path];
        if (uuid === undefined)
            return;
        delete pictures[path];
        if (ok)
            finished(uuid, true, { "localPath": path });
        else
            fail(uuid, error);
    }

    Connections {
        target: Backend.published("downLoadManager") ? downLoadManager : null
        function onSignalDownloadProcess(bytesReceived, bytesTotal) {
            if (transfers.activeDownload !== null && bytesTotal > 0)
                transfers.progress(transfers.activeDownload.uuid, Math.min(1, bytesReceived / bytesTotal));
        }
        function onSignalReplyFinished(iCode, strFileName, strJid) {
            transfers.downloadEnded(iCode === 300 || iCode === 666 || (iCode >= 200 && iCode < 300));
        }
        function onSignalDownloadError() { transfers.downloadEnded(false) }
        function onSignalFetchFinished(strFilePath, bOk, strError) {
            transfers.pictureFetched(strFilePath, bOk, strError);
        }
    }
}
