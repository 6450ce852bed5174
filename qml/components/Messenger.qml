import QtQuick 2.12
import "../js/Backend.js" as Backend
import "../js/ChatBody.js" as ChatBody
import "../js/Format.js" as Format
import "../js/History.js" as History
import "../js/OaAddress.js" as OaAddress
import "../js/OaReply.js" as OaReply

// One-to-one chat of the signed-in user: colleagues, conversations with their
// unread counts, sending and receiving messages, and the history kept on
// disk. Its messages' files move through `transfers`; group chat keeps its
// messages here too.
Item {
    id: messenger
    visible: false

    property var session: null
    property var fileIo: null
    // The window of one conversation, given by the scene's root: its file,
    // made into a component at the first window rather than at start, and
    // what every window gets besides its conversation.
    property url chatWindowSource: ""
    property var chatWindowProperties: ({})
    property Component chatWindowComponent: null
    // Group chat; its conversations are those whose peer is a room.
    property var groups: null
    // Files and pictures of the messages, up and down.
    property var transfers: null

    // Opening, saving and dropping files of the conversations.
    property ChatFiles files: ChatFiles { messenger: messenger; transfers: messenger.transfers }
    // Recording, sending and playing voice clips.
    property Voice voice: Voice { messenger: messenger }

    property ListModel colleagues: ListModel {}
    property ListModel conversations: ListModel {}
    property int unreadTotal: 0
    property bool colleaguesLoading: false
    property string colleaguesError: ""

    readonly property string nudgeText: "发送了一个窗口抖动"

    property var chats: ({})          // peer id -> ListModel of its messages
    property var windows: ({})        // peer id -> open chat window
    property var transferPeers: ({})  // uuid -> peer id, for messages whose file is on its way
    // Messages written while the connection was down, oldest first:
    // { peerId, uuid, msgType, data }.
    property var waiting: []
    // One-to-one messages that came before the directory: [body, gid, from].
    property var beforeDirectory: []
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
        function onConnectedChanged() {
            if (messenger.session.connected && messenger.session.signedIn)
                messenger.sendWaiting();
        }
    }

    function start() {
        History.open(session.node);
        History.settleInterrupted();
        reloadConversations();
        fetchColleagues();
        fetchServerConversations();
        chatWindowMaker(true);
    }

    function stop() {
        failWaiting("signed-out");
        for (var peer in windows)
            if (windows[peer])
                windows[peer].destroy();
        windows = {};
        for (var p in chats)
            chats[p].destroy();
        chats = {};
        beforeDirectory = [];
        transferPeers = {};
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

    // A sender outside the directory, by his address: shown so, never under a
    // colleague's name, and nothing he sends opens a window or fetches a file
    // before the user opens his chat.
    function isStranger(peerId) {
        return String(peerId).indexOf("@") > 0 && (groups === null || !groups.isGroup(peerId));
    }

    function nameOf(peerId) {
        if (isStranger(peerId))
            return qsTr("%1（非同事）").arg(String(peerId));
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
        if (String(peerId).indexOf("@") > 0)
            return String(peerId); // a stranger's or a group's own address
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

    // The directory, anew; the list keeps its rows where they are the same,
    // so a refresh does not move what the user looks at. A refresh that
    // fails keeps the list it has.
    function fetchColleagues() {
        var refreshing = colleagues.count > 0;
        colleaguesLoading = !refreshing;
        colleaguesError = "";
        lastColleagueFetch = Date.now();
        query(OaAddress.colleagues(session.serverAddress), function (text) {
            colleaguesLoading = false;
            var result = OaReply.colleagues(text);
            if (result.error !== undefined) {
                if (!refreshing)
                    colleaguesError = result.error;
                console.warn("colleague directory:", result.error, text.substr(0, 200));
                return;
            }
            var list = [];
            for (var i = 0; i < result.list.length; i++)
                if (result.list[i].userId !== session.userId)
                    list.push(result.list[i]);
            for (var j = 0; j < list.length; j++) {
                var entry = list[j];
                if (j < colleagues.count && colleagues.get(j).userId === entry.userId)
                    colleagues.set(j, entry);
                else if (j < colleagues.count)
                    colleagues.insert(j, entry);
                else
                    colleagues.append(entry);
                History.rememberPeer(entry.userId, entry.name, entry.orgId);
            }
            if (colleagues.count > list.length)
                colleagues.remove(list.length, colleagues.count - list.length);
            reloadConversations();
        });
    }

    // Signatures and names change while one is signed in: the directory is
    // asked again when it is looked at (at most once a minute) and every few minutes.
    property double lastColleagueFetch: 0
    function refreshColleagues() {
        if (session.signedIn && Date.now() - lastColleagueFetch > 60000)
            fetchColleagues();
    }

    Timer {
        interval: 5 * 60 * 1000
        repeat: true
        running: messenger.session !== null && messenger.session.signedIn
        onTriggered: messenger.fetchColleagues()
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
        function onSigReplyMessage(strMsg, flag) { messenger.queryAnswered(strMsg, flag) }
    }

    Connections {
        target: Backend.published("conversationList") ? conversationList : null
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

    function conversationRow(entry) {
        return {
            "peerId": entry.peerId,
            "name": entry.name !== "" ? entry.name : nameOf(entry.peerId),
            "summary": Format.summary(entry.kind, entry.text),
            "sendTime": entry.sendTime,
            "unread": entry.unread
        };
    }

    // The whole list, from the history and the OA server's list; a single
    // conversation that changed goes through updateConversation.
    function reloadConversations() {
        if (!History.isOpen())
            return;
        var list = History.conversations();
        var seen = {};
        conversations.clear();
        for (var i = 0; i < list.length; i++) {
            seen[list[i].peerId] = true;
            conversations.append(conversationRow(list[i]));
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

    function conversationIndex(peerId) {
        for (var i = 0; i < conversations.count; i++)
            if (conversations.get(i).peerId === String(peerId))
                return i;
        return -1;
    }

    // The row of one conversation from the history, moved to the top when it
    // has a new message.
    function updateConversation(peerId, toTop) {
        var entry = History.conversation(peerId);
        if (entry === null)
            return;
        var row = conversationRow(entry);
        var i = conversationIndex(peerId);
        if (i < 0) {
            conversations.insert(0, row);
            unreadTotal += row.unread;
            return;
        }
        unreadTotal += row.unread - conversations.get(i).unread;
        conversations.set(i, row);
        if (toTop && i > 0)
            conversations.move(i, 0, 1);
    }

    function unreadOf(peerId) {
        var i = conversationIndex(peerId);
        return i >= 0 ? conversations.get(i).unread : 0;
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
        updateConversation(peerId, false);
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
            "sender": String(message.sender || ""), "unread": !!message.unread,
            "voiceTime": Number(message.voiceTime) || 0, "progress": 0, "reason": String(message.reason || "")
        };
    }

    // A conversation shows its latest messages, and older ones a page at a
    // time as the user scrolls up to them.
    readonly property int historyPage: 500

    // A conversation's messages stay in memory while its window is open. A
    // closed window's go with it: they are kept on disk, and the next window
    // loads them again; a model kept would take every later message of the
    // conversation, all day long.
    function releaseModel(peerId) {
        var model = chats[String(peerId)];
        if (!model)
            return;
        delete chats[String(peerId)];
        model.destroy();
    }

    function modelFor(peerId) {
        peerId = String(peerId);
        if (!chats[peerId]) {
            var model = modelComponent.createObject(messenger);
            model.append(History.load(peerId, historyPage).map(toRow));
            chats[peerId] = model;
        }
        return chats[peerId];
    }

    // Puts the page of messages kept before the first one shown at the top
    // of a conversation; how many there were.
    function loadOlder(peerId) {
        var model = chats[String(peerId)];
        if (!model || model.count === 0)
            return 0;
        var older = History.loadBefore(peerId, model.get(0).uuid, historyPage);
        if (older.length > 0)
            model.insert(0, older.map(toRow));
        return older.length;
    }

    function add(message) {
        if (!History.add(message))
            return false;
        if (chats[message.peerId])
            chats[message.peerId].append(toRow(message));
        updateConversation(message.peerId, true);
        return true;
    }

    // Adds a message from someone else, one-to-one or in a group; false for
    // one that came before. A picture is fetched to be shown, a voice clip
    // to be played at a click.
    function addIncoming(message) {
        if (!add(message))
            return false;
        messageArrived(message.peerId, message.uuid);
        if (isStranger(message.peerId))
            return true; // fetched when the user opens the chat
        if (message.kind === "img")
            fetchPicture(message);
        else if (message.kind === "voice")
            downloadFile(message.peerId, message.uuid);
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

    // ---- files of messages, moved by `transfers`

    function transferPeer(uuid) {
        if (transferPeers[uuid] === undefined) {
            var message = History.find(uuid);
            transferPeers[uuid] = message !== null ? message.peerId : "";
        }
        return transferPeers[uuid];
    }

    // An upload (outgoing message) or download ended: the message says how.
    function transferEnded(uuid, ok, detail) {
        delete transferPeers[uuid];
        var message = History.find(uuid);
        if (message === null)
            return;
        var changes = {};
        if (ok)
            for (var role in detail)
                changes[role] = detail[role];
        changes.status = message.outgoing ? (ok ? "sent" : "upload_failed") : (ok ? "downloaded" : "download_failed");
        change(message.peerId, uuid, changes);
        showProgress(message.peerId, uuid, ok ? 1 : 0);
    }

    Connections {
        target: messenger.transfers
        function onProgress(uuid, fraction) { messenger.showProgress(messenger.transferPeer(uuid), uuid, fraction) }
        function onFinished(uuid, ok, detail) { messenger.transferEnded(uuid, ok, detail) }
    }

    function outgoingMessage(peerId, kind, text) {
        return {
            "uuid": newUuid(), "peerId": String(peerId), "outgoing": true, "kind": kind, "text": text,
            "sendTime": nowSeconds(), "sender": session.displayName, "status": "sent", "unread": false
        };
    }

    // ---- sending
    // A message goes out at once while the messaging connection is up. One
    // written while it is down waits ("waiting") and goes out, in order, once
    // it is back; signing out first fails it. A message the server answers
    // with an error fails too, with the reason ("failed", `reason`). A failed
    // message can be sent again.

    function canSend() {
        return session.signedIn && Backend.published("singleChat");
    }

    function deliver(peerId, uuid, msgType, data) {
        if (!session.signedIn)
            return;
        if (!session.connected || waiting.length > 0) {
            waiting.push({ "peerId": String(peerId), "uuid": uuid, "msgType": msgType, "data": data });
            change(peerId, uuid, { "status": "waiting", "reason": "" });
            return;
        }
        singleChat.sendMsg(msgType, data, jidOf(peerId), uuid, false, session.displayName);
    }

    function sendWaiting() {
        var list = waiting;
        waiting = [];
        for (var i = 0; i < list.length; i++) {
            var m = list[i];
            change(m.peerId, m.uuid, { "status": "sent" });
            singleChat.sendMsg(m.msgType, m.data, jidOf(m.peerId), m.uuid, false, session.displayName);
        }
    }

    function failWaiting(reason) {
        var list = waiting;
        waiting = [];
        for (var i = 0; i < list.length; i++)
            change(list[i].peerId, list[i].uuid, { "status": "failed", "reason": reason });
    }

    // The server's error answer to a message of ours.
    function undelivered(uuid, condition) {
        var message = History.find(uuid);
        if (message === null || !message.outgoing)
            return;
        console.warn("message not delivered:", uuid, condition);
        change(message.peerId, uuid, { "status": "failed", "reason": condition });
    }

    // Sends a failed message again, as it was.
    function resend(peerId, uuid) {
        var message = History.find(uuid);
        if (message === null || message.peerId !== String(peerId) || !message.outgoing
                || message.status !== "failed" || !canSend())
            return false;
        var isFile = message.kind === "file" || message.kind === "img" || message.kind === "voice";
        var data = isFile ? ChatBody.fileData(message.kind, { "file_height": message.pictureHeight },
                                              message.fileName, message.fileSize, message.url)
                          : message.text;
        change(peerId, uuid, { "status": "sent", "reason": "" });
        deliver(peerId, uuid, ChatBody.msgTypeOf(message.kind), data);
        return true;
    }

    function sendText(peerId, text) {
        text = String(text);
        if (text.trim() === "" || !canSend())
            return false;
        var message = outgoingMessage(peerId, "text", text);
        add(message);
        deliver(peerId, message.uuid, ChatBody.msgTypeOf("text"), text);
        return true;
    }

    function sendNudge(peerId) {
        if (!canSend())
            return false;
        var message = outgoingMessage(peerId, "shaking", nudgeText);
        add(message);
        deliver(peerId, message.uuid, ChatBody.msgTypeOf("shaking"), nudgeText);
        return true;
    }

    function localPathOf(pathOrUrl) {
        var text = String(pathOrUrl);
        if (text.indexOf("file://") === 0)
            text = decodeURIComponent(text.substr(7));
        return text;
    }

    // Adds an outgoing file ("file"), picture ("img") or voice clip ("voice",
    // `voiceTime` seconds long) message whose upload is about to start, or
    // says why it cannot be sent and gives null.
    function addFile(peerId, pathOrUrl, kind, voiceTime) {
        var path = localPathOf(pathOrUrl);
        if (path === "" || !transfers.canUpload())
            return null;
        var name = ChatBody.safeFileName(path);
        var size = fileIo.getfilesize(path);
        // The upload stops at a modal box for a file it cannot read; a file
        // that is gone or empty is refused here instead.
        if (!(size > 0)) {
            notice(String(peerId), qsTr("无法发送“%1”：文件不存在或是空文件").arg(name));
            return null;
        }
        var message = outgoingMessage(peerId, kind === "img" || kind === "voice" ? kind : "file", name);
        message.fileName = name;
        message.fileSize = size;
        if (message.kind === "voice")
            message.voiceTime = ChatBody.voiceSeconds(voiceTime);
        message.localPath = path;
        message.status = "uploading";
        add(message);
        return message;
    }

    // An outgoing file message whose upload failed, marked as uploading
    // again for another try; null for any other.
    function retryable(peerId, uuid) {
        var message = History.find(uuid);
        if (message === null || message.peerId !== String(peerId) || !message.outgoing
                || message.status !== "upload_failed")
            return null;
        change(peerId, uuid, { "status": "uploading" });
        return message;
    }

    function uploadAndSend(message) {
        transfers.upload(message, function (msgType, data) { deliver(message.peerId, message.uuid, msgType, data) });
    }

    // Uploads a file, picture or voice clip and sends it once the OA server
    // has stored it.
    function sendFile(peerId, pathOrUrl, kind, voiceTime) {
        if (!canSend())
            return false;
        var message = addFile(peerId, pathOrUrl, kind, voiceTime);
        if (message === null)
            return false;
        uploadAndSend(message);
        return true;
    }

    function retryUpload(peerId, uuid) {
        var message = canSend() ? retryable(peerId, uuid) : null;
        if (message !== null)
            uploadAndSend(message);
    }

    // ---- receiving

    function isReading(peerId) {
        var window = windows[String(peerId)];
        return !!window && window.visible && window.active;
    }

    onColleaguesLoadingChanged: {
        if (colleaguesLoading)
            return;
        var held = beforeDirectory;
        beforeDirectory = [];
        for (var i = 0; i < held.length; i++)
            received(held[i][0], held[i][1], held[i][2]);
    }

    // A one-to-one message from `from` (bare address), as the back end read
    // it (singleChat's singleMessage); `gid` the user id its address has the
    // shape of, 0 for none. The sender is the colleague `gid` only when the
    // directory has him at that very address.
    function received(parsed, gid, from) {
        if (!session.signedIn)
            return;
        if (colleaguesLoading) {
            beforeDirectory.push([parsed, gid, from]);
            return;
        }
        from = String(from === undefined || from === null ? "" : from).split("/")[0].toLowerCase();
        // Without any directory (the OA server did not give one) an address of
        // exactly a colleague's shape on the account's domain has to do.
        var colleague = gid > 0 && (colleagueIndex(String(gid)) >= 0 || colleagues.count === 0)
                && from === jidOf(String(gid)).toLowerCase();
        var peerId = colleague ? String(gid) : from;
        if (!colleague && !isStranger(peerId)) {
            console.warn("message from an unknown sender ignored:", String(parsed.text).length, "characters from", from);
            return;
        }
        if (parsed.kind === "receipt") {
            delivered(peerId, parsed.receipt);
            return;
        }
        if (parsed.uuid === "")
            parsed.uuid = newUuid();
        else if (colleague && Backend.published("singleChat"))
            singleChat._slot_Msgcallbcak(jidOf(peerId), parsed.uuid);
        if (!colleague)
            console.log("message from someone outside the directory:", from);
        var isFile = parsed.kind === "file" || parsed.kind === "img" || parsed.kind === "voice";
        var message = {
            "uuid": parsed.uuid, "peerId": peerId, "outgoing": false, "kind": parsed.kind, "text": parsed.text,
            "url": parsed.url, "fileName": parsed.fileName, "fileSize": parsed.fileSize, "pictureHeight": parsed.height,
            "voiceTime": parsed.voiceTime,
            "sendTime": parsed.sendTime > 0 ? parsed.sendTime : nowSeconds(),
            // Shown by the directory's name or the address, whatever the body calls him.
            "sender": nameOf(peerId),
            "status": isFile ? "received" : "", "localPath": "", "unread": !isReading(peerId)
        };
        if (!addIncoming(message))
            return;
        if (message.kind === "shaking" && colleague) {
            var window = openChat(peerId);
            if (window)
                window.shake();
        }
    }

    // The pictures and voice clips of a stranger's chat, held until the user opened it.
    function fetchHeld(peerId) {
        var model = chats[String(peerId)];
        for (var i = 0; model && i < model.count; i++) {
            var row = model.get(i);
            if (row.outgoing || row.status !== "received" || (row.kind !== "img" && row.kind !== "voice"))
                continue;
            var message = History.find(row.uuid);
            if (message === null)
                continue;
            if (message.kind === "img")
                fetchPicture(message);
            else
                downloadFile(message.peerId, message.uuid);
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
        function onSingleMessage(message, gid, from) { messenger.received(message, gid, from) }
        function onSigMsgUndelivered(uuid, strCondition) { messenger.undelivered(uuid, strCondition) }
    }

    // ---- received files and pictures

    function downloadFile(peerId, uuid) {
        var message = History.find(uuid);
        if (message === null || message.outgoing || message.peerId !== String(peerId)
                || transfers.isDownloading(uuid))
            return;
        change(peerId, uuid, { "status": "downloading" });
        showProgress(peerId, uuid, 0);
        transferPeers[uuid] = message.peerId;
        message.jid = jidOf(peerId);
        transfers.download(message);
    }

    // A picture's address on another host than the OA server: never fetched
    // by itself, but offered for the user to open; "" for any other.
    function offsiteAddress(address) {
        var url = OaAddress.download(session.serverAddress, address);
        return url !== "" && OaAddress.automaticDownload(session.serverAddress, address) === "" ? url : "";
    }

    function fetchPicture(message) {
        change(message.peerId, message.uuid, { "status": "downloading" });
        transferPeers[message.uuid] = message.peerId;
        transfers.fetchPicture(message);
    }

    // Opens a file of the conversation, or the folder that holds it.
    function openFile(peerId, uuid, folder) {
        var message = History.find(uuid);
        if (message === null || !Backend.published("downLoadManager"))
            return;
        files.opening(String(peerId), message.fileName);
        if (message.outgoing)
            downLoadManager.startSendfileExe(message.localPath, !!folder);
        else if (message.status === "downloaded" || message.kind === "img")
            downLoadManager.startExe("", message.localPath, String(message.sendTime), !!folder, uuid);
    }

    // ---- chat windows

    // The component of the chat windows, compiled in the background from the
    // sign-in on, so the first window opens at once; a window asked for
    // before that waits for it.
    function chatWindowMaker(background) {
        if (String(chatWindowSource) === "")
            return chatWindowComponent;
        if (chatWindowComponent === null)
            chatWindowComponent = Qt.createComponent(chatWindowSource,
                                                      background ? Component.Asynchronous : Component.PreferSynchronous);
        else if (!background && chatWindowComponent.status === Component.Loading)
            chatWindowComponent = Qt.createComponent(chatWindowSource);
        return chatWindowComponent;
    }

    function openChat(peerId) {
        peerId = String(peerId);
        if (!session.signedIn)
            return null;
        var maker = chatWindowMaker(false);
        if (maker === null || maker.status !== Component.Ready) {
            if (maker !== null)
                console.warn("chat window not made:", maker.errorString());
            return null;
        }
        var window = windows[peerId];
        if (!window) {
            var properties = {
                "messenger": messenger, "peerId": peerId, "peerName": nameOf(peerId), "model": modelFor(peerId),
                "groups": groups !== null && groups.isGroup(peerId) ? groups : null
            };
            for (var name in chatWindowProperties)
                properties[name] = chatWindowProperties[name];
            window = maker.createObject(null, properties);
            if (window === null)
                return null;
            windows[peerId] = window;
            window.closing.connect(function () {
                delete messenger.windows[peerId];
                window.destroy();
                releaseModel(peerId);
            });
        }
        window.show();
        window.raise();
        window.requestActivate();
        markRead(peerId);
        if (isStranger(peerId))
            fetchHeld(peerId);
        return window;
    }
}
