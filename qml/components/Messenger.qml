import QtQuick 2.12
import "../js/Backend.js" as Backend
import "../js/ChatBody.js" as ChatBody
import "../js/Format.js" as Format
import "../js/History.js" as History
import "../js/OaAddress.js" as OaAddress
import "../js/OaReply.js" as OaReply

// One-to-one chat of the signed-in user: colleagues, conversations with their
// unread counts, sending and receiving messages, files and pictures, and the
// history kept on disk.
Item {
    id: messenger
    visible: false

    property var session: null
    property var fileIo: null
    // Makes the window of one conversation; given by the scene's root.
    property Component chatWindowComponent: null
    // Group chat; its conversations are those whose peer is a room.
    property var groups: null

    // Opening, saving and dropping files of the conversations.
    property ChatFiles files: ChatFiles { messenger: messenger }

    property ListModel colleagues: ListModel {}
    property ListModel conversations: ListModel {}
    property int unreadTotal: 0
    property bool colleaguesLoading: false
    property string colleaguesError: ""

    // Time without any word from an upload after which it counts as failed,
    // and the time the server may take to answer once it has every byte.
    property int uploadStallMs: 60000
    property int uploadAnswerMs: 15000
    // Time a picture may take without growing before it counts as failed.
    property int pictureStallMs: 30000

    readonly property string nudgeText: "发送了一个窗口抖动"

    property var chats: ({})          // peer id -> ListModel of its messages
    property var windows: ({})        // peer id -> open chat window
    property var uploads: ({})        // peer id + "|" + path -> uuids waiting for that upload
    property var uploadActivity: ({}) // uuid -> { time of the last progress, whether every byte went }
    property var downloadQueue: []
    property string activeDownload: ""
    // The manager drops a download asked for while one runs; it may still be
    // busy with one of an earlier sign-in.
    property bool managerBusy: false
    property var pictureQueue: []
    property var activePicture: null  // { uuid, path, size, lastSize, lastChange }
    // Conversations the OA server knows of that have no local history yet.
    property var serverConversations: []
    property var queryQueue: []
    property var activeQuery: null
    property int queryFlag: 0

    signal messageArrived(string peerId, string uuid)
    // Something the user should know about a conversation, such as a file
    // that cannot be sent.
    signal notice(string peerId, string text)

    function newUuid() {
        if (Backend.published("chatTransferFile"))
            return String(chatTransferFile.strGetUuid());
        return "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".replace(/[xy]/g, function (c) {
            var r = Math.floor(Math.random() * 16);
            return (c === "x" ? r : (r & 3) | 8).toString(16);
        });
    }

    function nowSeconds() {
        return Math.floor(Date.now() / 1000);
    }

    // ---- start and stop with the session

    Connections {
        target: messenger.session
        function onPhaseChanged() {
            if (messenger.session.signedIn)
                messenger.start();
        }
        function onSignedOut() { messenger.stop() }
    }

    function start() {
        History.open(session.node);
        History.settleInterrupted();
        reloadConversations();
        fetchColleagues();
        fetchServerConversations();
    }

    function stop() {
        for (var peer in windows)
            if (windows[peer])
                windows[peer].destroy();
        windows = {};
        for (var p in chats)
            chats[p].destroy();
        chats = {};
        uploads = {};
        uploadActivity = {};
        downloadQueue = [];
        activeDownload = "";
        pictureQueue = [];
        activePicture = null;
        queryQueue = [];
        activeQuery = null;
        colleagues.clear();
        conversations.clear();
        serverConversations = [];
        unreadTotal = 0;
        History.close();
    }

    // ---- colleagues and names

    function colleagueIndex(peerId) {
        for (var i = 0; i < colleagues.count; i++)
            if (colleagues.get(i).userId === String(peerId))
                return i;
        return -1;
    }

    function nameOf(peerId) {
        var i = colleagueIndex(peerId);
        if (i >= 0)
            return colleagues.get(i).name;
        for (var j = 0; j < conversations.count; j++)
            if (conversations.get(j).peerId === String(peerId) && conversations.get(j).name !== "")
                return conversations.get(j).name;
        return "用户" + peerId;
    }

    function orgOf(peerId) {
        var i = colleagueIndex(peerId);
        return i >= 0 && colleagues.get(i).orgId !== "" ? colleagues.get(i).orgId : session.orgId;
    }

    function jidOf(peerId) {
        return session.jidOf(peerId, orgOf(peerId));
    }

    // The OA queries share one object whose answers carry only the flag of the
    // latest request, so they go one at a time.
    function query(url, handler, saving) {
        if (!Backend.published("chatGetUserInfo") || url === "") {
            handler("");
            return;
        }
        queryQueue.push({ "url": url, "handler": handler, "saving": !!saving });
        nextQuery();
    }

    function nextQuery() {
        if (activeQuery !== null || queryQueue.length === 0)
            return;
        activeQuery = queryQueue.shift();
        activeQuery.flag = ++queryFlag;
        queryTimer.restart();
        if (activeQuery.saving)
            chatGetUserInfo.sendSignatureToServer(session.sessionId, activeQuery.url, activeQuery.flag);
        else
            chatGetUserInfo.getUserInfo(session.sessionId, activeQuery.url, activeQuery.flag);
    }

    function queryAnswered(text, flag) {
        if (activeQuery === null || flag !== activeQuery.flag)
            return;
        queryTimer.stop();
        var handler = activeQuery.handler;
        activeQuery = null;
        handler(text);
        nextQuery();
    }

    Timer {
        id: queryTimer
        interval: 20000
        onTriggered: if (messenger.activeQuery !== null) messenger.queryAnswered("", messenger.activeQuery.flag)
    }

    function fetchColleagues() {
        colleaguesLoading = true;
        colleaguesError = "";
        query(OaAddress.colleagues(session.serverAddress), function (text) {
            colleaguesLoading = false;
            var result = OaReply.colleagues(text);
            if (result.error !== undefined) {
                colleaguesError = result.error;
                console.warn("colleague directory:", result.error, text.substr(0, 200));
                return;
            }
            colleagues.clear();
            for (var i = 0; i < result.list.length; i++) {
                var entry = result.list[i];
                if (entry.userId === session.userId)
                    continue;
                colleagues.append(entry);
                History.rememberPeer(entry.userId, entry.name, entry.orgId);
            }
            reloadConversations();
        });
    }

    // Saves the user's signature on the OA server; `done` gets the error text
    // or "" once it is saved.
    function saveSignature(text, done) {
        query(OaAddress.signature(session.serverAddress, text), function (reply) {
            var result = OaReply.signature(reply);
            if (result.error === undefined)
                session.signature = result.signature;
            if (done)
                done(result.error === undefined ? "" : result.error);
        }, true);
    }

    function fetchServerConversations() {
        if (!Backend.published("conversationList"))
            return;
        var url = OaAddress.conversations(session.serverAddress);
        if (url !== "")
            conversationList.getConversationList(session.sessionId, url);
    }

    Connections {
        target: Backend.published("chatGetUserInfo") ? chatGetUserInfo : null
        ignoreUnknownSignals: true
        function onSigReplyMessage(strMsg, flag) { messenger.queryAnswered(strMsg, flag) }
    }

    Connections {
        target: Backend.published("conversationList") ? conversationList : null
        ignoreUnknownSignals: true
        function onSigReplyMessage(strMsg) {
            if (!messenger.session.signedIn)
                return;
            var list = OaReply.conversations(strMsg, function (hex) { return messenger.hexToText(hex) });
            for (var i = 0; i < list.length; i++)
                History.rememberPeer(list[i].peerId, list[i].name, list[i].orgId);
            messenger.serverConversations = list;
            messenger.reloadConversations();
        }
    }

    function hexToText(hex) {
        return Backend.published("chatMessageFromServer") ? chatMessageFromServer.strHexToText(hex) : "";
    }

    // ---- conversations and unread counts

    function reloadConversations() {
        if (!History.isOpen())
            return;
        var list = History.conversations();
        var seen = {};
        conversations.clear();
        for (var i = 0; i < list.length; i++) {
            var entry = list[i];
            seen[entry.peerId] = true;
            conversations.append({
                "peerId": entry.peerId,
                "name": entry.name !== "" ? entry.name : nameOf(entry.peerId),
                "summary": Format.summary(entry.kind, entry.text),
                "sendTime": entry.sendTime,
                "unread": entry.unread
            });
        }
        for (var j = 0; j < serverConversations.length; j++) {
            var other = serverConversations[j];
            if (seen[other.peerId] || other.peerId === session.userId)
                continue;
            seen[other.peerId] = true;
            conversations.append({
                "peerId": other.peerId,
                "name": other.name !== "" ? other.name : nameOf(other.peerId),
                "summary": other.text,
                "sendTime": other.time,
                "unread": 0
            });
        }
        unreadTotal = History.unreadTotal();
    }

    function unreadOf(peerId) {
        for (var i = 0; i < conversations.count; i++)
            if (conversations.get(i).peerId === String(peerId))
                return conversations.get(i).unread;
        return 0;
    }

    // The colleague whose unread messages are the oldest waiting, or "".
    function firstUnreadPeer() {
        for (var i = conversations.count - 1; i >= 0; i--)
            if (conversations.get(i).unread > 0)
                return conversations.get(i).peerId;
        return "";
    }

    function markRead(peerId) {
        peerId = String(peerId);
        if (unreadOf(peerId) === 0)
            return;
        History.markRead(peerId);
        var model = chats[peerId];
        if (model)
            for (var i = 0; i < model.count; i++)
                if (model.get(i).unread)
                    model.setProperty(i, "unread", false);
        reloadConversations();
    }

    // ---- the messages of one conversation

    Component {
        id: modelComponent
        ListModel {}
    }

    function toRow(message) {
        return {
            "uuid": String(message.uuid), "peerId": String(message.peerId), "outgoing": !!message.outgoing,
            "kind": String(message.kind), "text": String(message.text || ""), "url": String(message.url || ""),
            "fileName": String(message.fileName || ""), "fileSize": Number(message.fileSize) || 0,
            "pictureHeight": Number(message.pictureHeight) || 0, "localPath": String(message.localPath || ""),
            "status": String(message.status || ""), "sendTime": Number(message.sendTime) || 0,
            "sender": String(message.sender || ""), "unread": !!message.unread, "progress": 0
        };
    }

    function modelFor(peerId) {
        peerId = String(peerId);
        if (!chats[peerId]) {
            var model = modelComponent.createObject(messenger);
            var kept = History.load(peerId, 500);
            for (var i = 0; i < kept.length; i++)
                model.append(toRow(kept[i]));
            chats[peerId] = model;
        }
        return chats[peerId];
    }

    function add(message) {
        if (!History.add(message))
            return false;
        if (chats[message.peerId])
            chats[message.peerId].append(toRow(message));
        reloadConversations();
        return true;
    }

    function rowOf(peerId, uuid) {
        var model = chats[String(peerId)];
        if (model)
            for (var i = model.count - 1; i >= 0; i--)
                if (model.get(i).uuid === uuid)
                    return { "model": model, "index": i };
        return null;
    }

    // Changes a message on disk and on screen; progress is shown only.
    function change(peerId, uuid, changes) {
        History.update(uuid, changes);
        var row = rowOf(peerId, uuid);
        if (row !== null)
            for (var role in changes)
                row.model.setProperty(row.index, role, changes[role]);
    }

    function showProgress(peerId, uuid, fraction) {
        var row = rowOf(peerId, uuid);
        if (row !== null)
            row.model.setProperty(row.index, "progress", Math.max(0, Math.min(1, fraction)));
    }

    function outgoingMessage(peerId, kind, text) {
        return {
            "uuid": newUuid(), "peerId": String(peerId), "outgoing": true, "kind": kind, "text": text,
            "sendTime": nowSeconds(), "sender": session.displayName, "status": "sent", "unread": false
        };
    }

    // ---- sending

    function canSend() {
        return session.signedIn && session.connected && Backend.published("singleChat");
    }

    function sendText(peerId, text) {
        text = String(text);
        if (text.trim() === "" || !canSend())
            return false;
        var message = outgoingMessage(peerId, "text", text);
        add(message);
        singleChat.sendMsg(ChatBody.msgTypeOf("text"), text, jidOf(peerId), message.uuid, false, session.displayName);
        return true;
    }

    function sendNudge(peerId) {
        if (!canSend())
            return false;
        var message = outgoingMessage(peerId, "shaking", nudgeText);
        add(message);
        singleChat.sendMsg(ChatBody.msgTypeOf("shaking"), nudgeText, jidOf(peerId), message.uuid, false,
                           session.displayName);
        return true;
    }

    function localPathOf(pathOrUrl) {
        var text = String(pathOrUrl);
        if (text.indexOf("file://") === 0)
            text = decodeURIComponent(text.substr(7));
        return text;
    }

    // Uploads a file ("file") or picture ("img") and sends it once the OA
    // server has stored it.
    function sendFile(peerId, pathOrUrl, kind) {
        var path = localPathOf(pathOrUrl);
        if (path === "" || !canSend() || !Backend.published("chatTransferFile"))
            return false;
        var name = ChatBody.safeFileName(path);
        var size = fileIo.getfilesize(path);
        // The upload stops at a modal box for a file it cannot read; a file
        // that is gone or empty is refused here instead.
        if (!(size > 0)) {
            notice(String(peerId), qsTr("无法发送“%1”：文件不存在或是空文件").arg(name));
            return false;
        }
        var message = outgoingMessage(peerId, kind === "img" ? "img" : "file", name);
        message.fileName = name;
        message.fileSize = size;
        message.localPath = path;
        message.status = "uploading";
        add(message);
        upload(message);
        return true;
    }

    function upload(message) {
        var key = message.peerId + "|" + message.localPath;
        var waiting = uploads[key] || [];
        waiting.push(message.uuid);
        uploads[key] = waiting;
        uploadActivity[message.uuid] = { "time": Date.now(), "sent": false };
        uploadTimer.start();
        chatTransferFile.start(OaAddress.upload(session.serverAddress, message.kind), message.localPath, session.sessionId,
                               message.peerId);
    }

    function retryUpload(peerId, uuid) {
        var message = History.find(uuid);
        if (message === null || !message.outgoing || message.status !== "upload_failed" || !canSend())
            return;
        change(peerId, uuid, { "status": "uploading" });
        upload(message);
    }

    function uploadProgress(sent, total, uid, path) {
        var waiting = uploads[uid + "|" + path];
        if (!waiting || waiting.length === 0)
            return;
        uploadActivity[waiting[0]] = { "time": Date.now(), "sent": total > 0 && sent >= total };
        showProgress(uid, waiting[0], total > 0 ? sent / total : 0);
    }

    function uploaded(msgType, reply, uid, path) {
        var key = uid + "|" + path;
        var waiting = uploads[key];
        if (!waiting || waiting.length === 0)
            return;
        var uuid = waiting.shift();
        delete uploadActivity[uuid];
        var message = History.find(uuid);
        var stored = OaReply.upload(reply);
        var kind = ChatBody.kindOfMsgType(msgType);
        if (message === null || stored === null || stored.address === "" || kind === "") {
            console.warn("upload reply without a download address:", reply.substr(0, 200));
            change(uid, uuid, { "status": "upload_failed" });
            return;
        }
        if (!session.signedIn)
            return;
        var size = stored.size > 0 ? stored.size : message.fileSize;
        var data = ChatBody.fileData(kind, stored.reply, message.fileName, size, stored.address);
        var changes = { "status": "sent", "url": stored.address, "kind": kind, "fileSize": size };
        if (kind === "img")
            changes.pictureHeight = Number(stored.reply.file_height) || 0;
        change(uid, uuid, changes);
        showProgress(uid, uuid, 1);
        if (groups !== null && groups.isGroup(uid))
            groups.sendData(msgType, data, uid, uuid);
        else
            singleChat.sendMsg(msgType, data, jidOf(uid), uuid, false, session.displayName);
        fileIo.writeiniSendfilenotes(path, message.fileName, String(message.sendTime));
    }

    // An upload that stopped answering has failed; the native side reports
    // refused or broken uploads only by its silence.
    Timer {
        id: uploadTimer
        interval: 1000
        repeat: true
        onTriggered: {
            var now = Date.now();
            var waiting = false;
            for (var uuid in messenger.uploadActivity) {
                var activity = messenger.uploadActivity[uuid];
                var patience = activity.sent ? messenger.uploadAnswerMs : messenger.uploadStallMs;
                if (now - activity.time < patience) {
                    waiting = true;
                    continue;
                }
                delete messenger.uploadActivity[uuid];
                var message = History.find(uuid);
                if (message !== null && message.status === "uploading")
                    messenger.change(message.peerId, uuid, { "status": "upload_failed" });
            }
            if (!waiting)
                stop();
        }
    }

    Connections {
        target: Backend.published("chatTransferFile") ? chatTransferFile : null
        ignoreUnknownSignals: true
        function onSigSendFileData(bytesSent, bytesTotal, struid, strfilepath) {
            messenger.uploadProgress(bytesSent, bytesTotal, struid, strfilepath);
        }
        function onSigReplyMessage(msgType, iMsgCode, strMsg, userid, strfilepath) {
            messenger.uploaded(msgType, strMsg, userid, strfilepath);
        }
    }

    // ---- receiving

    function isReading(peerId) {
        var window = windows[String(peerId)];
        return !!window && window.visible && window.active;
    }

    function received(body, gid) {
        if (!session.signedIn)
            return;
        var peerId = String(gid);
        if (!(gid > 0)) {
            console.warn("message from an unknown sender ignored:", String(body).substr(0, 200));
            return;
        }
        var parsed = ChatBody.parse(body);
        if (parsed.receipt !== undefined) {
            delivered(peerId, parsed.receipt);
            return;
        }
        if (parsed.uuid === "")
            parsed.uuid = newUuid();
        else if (Backend.published("singleChat"))
            singleChat._slot_Msgcallbcak(jidOf(peerId), parsed.uuid);
        if (parsed.sender !== "" && colleagueIndex(peerId) < 0)
            History.rememberPeer(peerId, parsed.sender, "");
        var isFile = parsed.kind === "file" || parsed.kind === "img" || parsed.kind === "voice";
        var message = {
            "uuid": parsed.uuid, "peerId": peerId, "outgoing": false, "kind": parsed.kind, "text": parsed.text,
            "url": parsed.url, "fileName": parsed.fileName, "fileSize": parsed.fileSize, "pictureHeight": parsed.height,
            "sendTime": parsed.sendTime > 0 ? parsed.sendTime : nowSeconds(), "sender": parsed.sender,
            "status": isFile ? "received" : "", "localPath": "", "unread": !isReading(peerId)
        };
        if (!add(message))
            return;
        messageArrived(peerId, message.uuid);
        if (message.kind === "img")
            fetchPicture(peerId, message.uuid);
        if (message.kind === "shaking") {
            var window = openChat(peerId);
            if (window)
                window.shake();
        }
    }

    function delivered(peerId, uuid) {
        var message = History.find(uuid);
        if (message === null || !message.outgoing || message.peerId !== peerId)
            return;
        if (message.status !== "uploading" && message.status !== "upload_failed")
            change(peerId, uuid, { "status": "delivered" });
    }

    Connections {
        target: Backend.published("singleChat") ? singleChat : null
        ignoreUnknownSignals: true
        function onGetSingleMsg(strMsg, gid) { messenger.received(strMsg, gid) }
    }

    // ---- received files: one main download at a time, as the manager allows

    function downloadFile(peerId, uuid) {
        var message = History.find(uuid);
        if (message === null || message.outgoing || !Backend.published("downLoadManager") || activeDownload === uuid
                || downloadQueue.indexOf(uuid) >= 0)
            return;
        change(peerId, uuid, { "status": "downloading" });
        showProgress(peerId, uuid, 0);
        downloadQueue.push(uuid);
        nextDownload();
    }

    function kindCode(kind) {
        return kind === "voice" ? "3" : "1";
    }

    function nextDownload() {
        while (activeDownload === "" && !managerBusy && downloadQueue.length > 0) {
            var uuid = downloadQueue.shift();
            var message = History.find(uuid);
            if (message === null)
                continue;
            var url = OaAddress.download(session.serverAddress, message.url);
            if (url === "" || message.fileName === "") {
                console.warn("received file without a usable address or name:", message.url, message.fileName);
                change(message.peerId, uuid, { "status": "download_failed" });
                continue;
            }
            activeDownload = uuid;
            managerBusy = true;
            downLoadManager.downloadFile(url, message.fileName, kindCode(message.kind), String(message.sendTime),
                                         jidOf(message.peerId), uuid);
        }
    }

    function downloadEnded(ok) {
        managerBusy = false;
        var uuid = activeDownload;
        activeDownload = "";
        if (uuid === "" || !History.isOpen()) {
            nextDownload();
            return;
        }
        var message = History.find(uuid);
        if (message !== null) {
            var changes = { "status": ok ? "downloaded" : "download_failed" };
            if (ok)
                changes.localPath = receivedPath(message);
            change(message.peerId, uuid, changes);
            showProgress(message.peerId, uuid, ok ? 1 : 0);
        }
        nextDownload();
    }

    // Where the manager stored a received file: its record, else the name in
    // this month's folder.
    function receivedPath(message) {
        var recorded = fileIo.readiniRevfilenotes(message.fileName, String(message.sendTime), message.uuid);
        if (recorded !== "")
            return recorded;
        return downLoadManager.strGetFilePath(kindCode(message.kind)) + message.fileName;
    }

    Connections {
        target: Backend.published("downLoadManager") ? downLoadManager : null
        ignoreUnknownSignals: true
        function onSignalDownloadProcess(bytesReceived, bytesTotal) {
            var message = messenger.activeDownload === "" ? null : History.find(messenger.activeDownload);
            if (message !== null && bytesTotal > 0)
                messenger.showProgress(message.peerId, message.uuid, bytesReceived / bytesTotal);
        }
        function onSignalReplyFinished(code, fileName, jid) {
            messenger.downloadEnded(code === 300 || code === 666 || (code >= 200 && code < 300));
        }
        function onSignalDownloadError() { messenger.downloadEnded(false) }
    }

    // Opens a file of the conversation, or the folder that holds it.
    function openFile(peerId, uuid, folder) {
        var message = History.find(uuid);
        if (message === null || !Backend.published("downLoadManager"))
            return;
        if (message.outgoing)
            downLoadManager.startSendfileExe(message.localPath, !!folder);
        else if (message.status === "downloaded" || message.kind === "img")
            downLoadManager.startExe("", message.localPath, String(message.sendTime), !!folder, uuid);
    }

    // ---- received pictures: fetched into the picture folder and shown when complete

    function fetchPicture(peerId, uuid) {
        if (!Backend.published("downLoadManager"))
            return;
        pictureQueue.push(uuid);
        change(peerId, uuid, { "status": "downloading" });
        nextPicture();
    }

    function nextPicture() {
        while (activePicture === null && pictureQueue.length > 0) {
            var uuid = pictureQueue.shift();
            var message = History.find(uuid);
            if (message === null)
                continue;
            var url = OaAddress.download(session.serverAddress, message.url);
            var folder = downLoadManager.strGetFilePath("2");
            if (url === "" || !downLoadManager.isDirExist(folder)) {
                change(message.peerId, uuid, { "status": "download_failed" });
                continue;
            }
            // The picture download appends to what is there, so every attempt
            // writes a name of its own.
            var path = folder + uuid + "_" + Date.now() + "_" + (message.fileName || "picture");
            activePicture = { "uuid": uuid, "peerId": message.peerId, "path": path, "size": message.fileSize,
                              "lastSize": -1, "lastChange": Date.now() };
            change(message.peerId, uuid, { "localPath": path });
            downLoadManager.downloadPicture(url, path);
            pictureTimer.start();
        }
    }

    Timer {
        id: pictureTimer
        interval: 200
        repeat: true
        onTriggered: {
            var picture = messenger.activePicture;
            if (picture === null) {
                stop();
                return;
            }
            var size = messenger.fileIo.getfilesize(picture.path);
            var now = Date.now();
            if (size !== picture.lastSize) {
                picture.lastSize = size;
                picture.lastChange = now;
            }
            var complete = picture.size > 0 ? size >= picture.size : size > 0 && now - picture.lastChange > 1000;
            var stalled = now - picture.lastChange > messenger.pictureStallMs;
            if (!complete && !stalled) {
                if (picture.size > 0)
                    messenger.showProgress(picture.peerId, picture.uuid, size / picture.size);
                return;
            }
            messenger.change(picture.peerId, picture.uuid, { "status": complete ? "downloaded" : "download_failed" });
            messenger.activePicture = null;
            stop();
            messenger.nextPicture();
        }
    }

    // ---- chat windows

    function openChat(peerId) {
        peerId = String(peerId);
        if (!session.signedIn || chatWindowComponent === null)
            return null;
        var window = windows[peerId];
        if (!window) {
            window = chatWindowComponent.createObject(null, {
                "messenger": messenger, "peerId": peerId, "peerName": nameOf(peerId), "model": modelFor(peerId),
                "groups": groups !== null && groups.isGroup(peerId) ? groups : null
            });
            if (window === null)
                return null;
            windows[peerId] = window;
            window.closing.connect(function () {
                delete messenger.windows[peerId];
                window.destroy();
            });
        }
        window.show();
        window.raise();
        window.requestActivate();
        markRead(peerId);
        return window;
    }
}
