import QtQuick 2.12
import "../js/Backend.js" as Backend
import "../js/Kinds.js" as Kinds
import "../js/Statuses.js" as Statuses

// What the user does with the files of a conversation beyond sending and
// receiving them: a received file that is already on disk is opened from
// there instead of being fetched again, files and pictures are saved
// elsewhere, and files dropped onto a chat window are sent.
QtObject {
    id: files
    property var messenger: null
    property var transfers: null
    // Received files waiting for their download to end before they open:
    // uuid -> whether to open the folder instead of the file.
    property var pendingOpen: ({})

    readonly property var picturePattern: /\.(png|jpe?g|gif|bmp)$/i

    function fileIo() {
        return messenger.fileIo;
    }

    // Whether a received file is on disk by its record or its name in this
    // month's folder; when it is, the message says so and where. A file found
    // by its name alone may be another file of that name (a colleague's new
    // version of a report): it counts only when its size is the announced one.
    function alreadyReceived(message) {
        // A clip is stored under a name of its message, never found by its own.
        if (message.kind === Kinds.Voice)
            return message.status === Statuses.Downloaded && message.localPath !== "";
        var sendTime = String(message.sendTime);
        if (message.fileName === "" || !fileIo().findfilepathissame(message.fileName, sendTime, message.uuid))
            return false;
        if (fileIo().readiniRevfilenotes(message.fileName, sendTime, message.uuid) === "" && message.fileSize > 0
                && fileIo().getfilesize(transfers.receivedPath(message)) !== message.fileSize)
            return false;
        if (message.status !== Statuses.Downloaded)
            messenger.change(message.peerId, message.uuid,
                             { "status": Statuses.Downloaded, "localPath": transfers.receivedPath(message) });
        return true;
    }

    // Receives a file unless it is on disk already.
    function receive(peerId, uuid) {
        var message = messenger.find(uuid);
        if (message === null || message.outgoing)
            return;
        if (!alreadyReceived(message))
            messenger.downloadFile(peerId, uuid);
    }

    // Stops the download of a received file.
    function cancel(peerId, uuid) {
        delete pendingOpen[uuid];
        transfers.cancelDownload(String(uuid));
    }

    // Opens a file of the conversation (or its folder); a received file that
    // is not on disk is downloaded first and opened when it is complete.
    function open(peerId, uuid, folder) {
        var message = messenger.find(uuid);
        if (message === null)
            return;
        if (message.outgoing || message.kind === Kinds.Img || alreadyReceived(message)) {
            messenger.openFile(peerId, uuid, folder);
            return;
        }
        pendingOpen[uuid] = !!folder;
        messenger.downloadFile(peerId, uuid);
    }

    function openFinishedDownloads() {
        for (var uuid in pendingOpen) {
            var message = messenger.find(uuid);
            if (message === null || message.status === Statuses.DownloadFailed) {
                delete pendingOpen[uuid];
            } else if (message.status === Statuses.Downloaded) {
                var folder = pendingOpen[uuid];
                delete pendingOpen[uuid];
                messenger.openFile(message.peerId, uuid, folder);
            }
        }
    }

    // The messenger takes the download's end in the same signal; its change
    // of the message is seen once the signal has been handled.
    property Connections downloads: Connections {
        target: files.transfers
        function onFinished(uuid, ok, detail) {
            if (files.pendingOpen[uuid] !== undefined)
                Qt.callLater(files.openFinishedDownloads);
        }
    }

    // What was handed to the desktop last, to say so when nothing opened it.
    property string openingPeer: ""
    property string openingName: ""
    function opening(peerId, name) {
        openingPeer = peerId;
        openingName = name;
    }

    property Connections desktop: Connections {
        target: Backend.published("downLoadManager") ? downLoadManager : null
        function onSigOpenFailed(strFilePath) {
            var name = files.openingName !== "" ? files.openingName : strFilePath;
            files.messenger.notice(files.openingPeer,
                                   qsTr("无法打开“%1”：本机没有可以打开它的程序").arg(name));
        }
    }

    // The local copy of a message's file: the sent file, or the received one
    // once it is on disk; empty when there is none.
    function localCopy(message) {
        if (message.outgoing)
            return message.localPath;
        if (message.kind === Kinds.Img)
            return message.status === Statuses.Downloaded ? message.localPath : "";
        return alreadyReceived(message) || message.status === Statuses.Downloaded ? transfers.receivedPath(message) : "";
    }

    // Saves a copy of a file or picture where the user chooses. The save
    // dialogs are modal: the call returns when the user has answered.
    function saveAs(peerId, uuid) {
        var message = messenger.find(uuid);
        if (message === null || !Kinds.carriesFile(message.kind))
            return false;
        var source = localCopy(message);
        if (source === "" || !(fileIo().getfilesize(source) > 0)) {
            messenger.notice(String(peerId), qsTr("“%1”还没有保存在本机，请先接收").arg(message.fileName));
            return false;
        }
        if (message.kind !== Kinds.Img) {
            fileIo().saveFile(source, String(message.sendTime));
            return true;
        }
        var target = fileIo().savePicture(message.fileName !== "" ? message.fileName : "picture.png");
        if (target === "")
            return false;
        // The picture is copied, never written over: a name already taken is refused.
        var folder = target.substring(0, target.lastIndexOf("/"));
        if (target !== source && !fileIo().copyFile(source, target, folder)) {
            messenger.notice(String(peerId), qsTr("图片没有保存到“%1”：该文件已存在或无法写入").arg(target));
            return false;
        }
        return true;
    }

    // Sends files dropped onto a chat window through `outbox` (the messenger
    // or the groups), each as a file or, by its extension, as a picture; the
    // number of files sent. Each address is turned into its path on its own:
    // the list form ends every path with "---", which a file name may hold too.
    function sendDropped(outbox, peerId, urls) {
        var sent = 0;
        for (var i = 0; i < urls.length; i++) {
            var url = String(urls[i]);
            if (url.indexOf("file:///") !== 0) {
                console.warn("dropped address that is not a local file ignored:", url);
                continue;
            }
            var path = fileIo().findfilepathUseRegExp(url).replace(/---$/, "");
            try {
                path = decodeURIComponent(path);
            } catch (e) {
                console.warn("dropped file with a malformed address kept as it is:", path);
            }
            if (outbox.sendFile(peerId, path, picturePattern.test(path) ? Kinds.Img : Kinds.File))
                sent++;
        }
        return sent;
    }
}
