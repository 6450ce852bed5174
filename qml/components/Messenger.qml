import QtQuick 2.12
import "../js/Backend.js" as Backend
import "../js/ChatBody.js" as ChatBody
import "../js/Format.js" as Format
import "../js/Kinds.js" as Kinds
import "../js/OaAddress.js" as OaAddress
import "../js/OaReply.js" as OaReply
import "../js/Statuses.js" as Statuses

// One-to-one chat of the signed-in user: colleagues, conversations with their
// unread counts, sending and receiving messages. The history on disk and the
// lists shown from it are the back end's `chatHistory`, used from here only.
// Its messages' files move through `transfers`; group chat keeps its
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

    // The OA queries, one at a time.
    property OaQueries queries: OaQueries { session: messenger.session }
    // The colleague directory: its list, whether the first one of this
    // sign-in is still on its way, and why it did not come.
    property Directory directory: Directory { id: directoryPart; session: messenger.session; queries: messenger.queries }
    readonly property var colleagues: directory.list
    // The history: the conversation list and each open chat's messages.
    readonly property var history: Backend.published("chatHistory") ? chatHistory : null
    readonly property var conversations: history !== null ? history.conversations : null
    readonly property int unreadTotal: conversations !== null ? conversations.unreadTotal : 0
    property alias colleaguesLoading: directoryPart.loading
    property alias colleaguesError: directoryPart.error

    readonly property string nudgeText: "发送了一个窗口抖动"

    property var windows: ({})        // peer id -> open chat window
    property var transferPeers: ({})  // uuid -> peer id, for messages whose file is on its way
    // Messages written while the connection was down, oldest first:
    // { peerId, uuid, msgType, data }.
    property var waiting: []

    // `count` new messages from someone else reached the conversation `peerId`.
    signal messagesArrived(string peerId, int count)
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
        if (history !== null && !history.open(session.node))
            console.warn("chat history not opened for", session.node);
        directory.start();
        fetchServerConversations();
        chatWindowMaker(true);
    }

    function stop() {
        failWaiting(Statuses.SignedOut);
        for (var peer in windows)
            if (windows[peer])
                windows[peer].destroy();
        windows = {};
        transferPeers = {};
        queries.clear();
        directory.stop();
        if (history !== null)
            history.close();
    }

    // ---- colleagues and names

    function colleagueIndex(peerId) {
        return colleagues !== null ? colleagues.indexOf(String(peerId)) : -1;
    }

    // Whether the directory has nobody (the OA server gave none).
    function noDirectory() {
        return colleagues === null || colleagues.count === 0;
    }

    // A sender outside the directory, by his address: shown so, never under a
    // colleague's name, and nothing he sends opens a window or fetches a file
    // before the user opens his chat.
    function isStranger(peerId) {
        return String(peerId).indexOf("@") > 0 && (groups === null || !groups.isGroup(peerId));
    }

    function nameOf(peerId) {
        if (conversations !== null)
            return conversations.nameOf(String(peerId));
        return isStranger(peerId) ? String(peerId) : "用户" + peerId;
    }

    function orgOf(peerId) {
        var org = colleagues !== null ? colleagues.orgOf(String(peerId)) : "";
        return org !== "" ? org : session.orgId;
    }

    function jidOf(peerId) {
        if (String(peerId).indexOf("@") > 0)
            return String(peerId); // a stranger's or a group's own address
        return session.jidOf(peerId, orgOf(peerId));
    }

    // Saves the user's signature on the OA server; `done` gets the error text
    // or "" once it is saved.
    function saveSignature(text, done) {
        queries.ask(OaAddress.signature(session.serverAddress, text), function (reply) {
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
        target: Backend.published("conversationList") ? conversationList : null
        function onSigReplyMessage(strMsg) {
            if (!messenger.session.signedIn)
                return;
            var list = OaReply.conversations(strMsg, function (hex) { return messenger.hexToText(hex) });
            var others = [];
            for (var i = 0; i < list.length; i++)
                if (list[i].peerId !== messenger.session.userId)
                    others.push(list[i]);
            if (messenger.history === null)
                return;
            messenger.history.rememberColleagues(others.map(function (c) {
                return { "userId": c.peerId, "name": c.name, "orgId": c.orgId };
            }));
            messenger.history.setServerConversations(others);
        }
    }

    function hexToText(hex) {
        return Backend.published("chatMessageFromServer") ? chatMessageFromServer.strHexToText(hex) : "";
    }

    // ---- conversations and unread counts

    function unreadOf(peerId) {
        return conversations !== null ? conversations.unreadOf(String(peerId)) : 0;
    }

    // The colleague whose unread messages are the oldest waiting, or "".
    function firstUnreadPeer() {
        return conversations !== null ? conversations.firstUnreadPeer() : "";
    }

    // Also what is still on its way to the list: the store changes only
    // what is unread.
    function markRead(peerId) {
        if (history !== null)
            history.markRead(String(peerId));
    }

    // ---- the messages of one conversation
    // A conversation's messages stay in memory while its window is open; a
    // closed window's go with it. The window shows the latest page and older
    // ones as the user scrolls up to them.

    function releaseModel(peerId) {
        if (history !== null)
            history.releaseModel(String(peerId));
    }

    function modelFor(peerId) {
        return history !== null ? history.modelFor(String(peerId)) : null;
    }

    // Puts the page of messages kept before the first one shown at the top
    // of a conversation; how many there were.
    function loadOlder(peerId) {
        var model = modelFor(peerId);
        return model !== null ? model.loadOlder() : 0;
    }

    // Where a message is in its conversation's list, or null.
    function rowOf(peerId, uuid) {
        var model = modelFor(peerId);
        var index = model !== null ? model.indexOf(String(uuid)) : -1;
        return index >= 0 ? { "model": model, "index": index } : null;
    }

    // The newest messages holding every part of `query`, each with its roles:
    // one conversation's, or every one's when `peerId` is empty.
    function search(query, peerId) {
        return history !== null ? history.search(String(query), peerId ? String(peerId) : "", 50) : [];
    }

    // What was typed in a chat and not sent, kept across restarts.
    function draftOf(peerId) {
        return history !== null ? history.draft(String(peerId)) : "";
    }
    function saveDraft(peerId, text) {
        if (history !== null)
            history.saveDraft(String(peerId), String(text));
    }

    // Opens a conversation at one of its messages, among its neighbours.
    function openChatAt(peerId, uuid) {
        var window = openChat(peerId);
        if (window !== null)
            window.showMessage(String(uuid));
        return window;
    }

    // A kept message's roles, or null.
    function find(uuid) {
        var message = history !== null ? history.find(String(uuid)) : ({});
        return message.uuid !== undefined ? message : null;
    }

    // Adds a message; false for one kept already.
    function add(message) {
        return history !== null && history.add(message);
    }

    // Adds a message from someone else in a group; false for one that came before.
    function addIncoming(message) {
        if (!add(message))
            return false;
        messagesArrived(message.peerId, 1);
        fetchNew(message.peerId, message.uuid, message.kind);
        return true;
    }

    // A new picture is fetched to be shown, a voice clip to be played at a
    // click; a stranger's wait until the user opens his chat.
    function fetchNew(peerId, uuid, kind) {
        if (isStranger(peerId) || (kind !== Kinds.Img && kind !== Kinds.Voice))
            return;
        var message = find(uuid);
        if (message === null)
            return;
        if (kind === Kinds.Img)
            fetchPicture(message);
        else
            downloadFile(peerId, uuid);
    }

    // Changes a message on disk, and so on screen; progress is shown only.
    function change(peerId, uuid, changes) {
        if (history !== null)
            history.update(uuid, changes);
    }

    function showProgress(peerId, uuid, fraction) {
        if (history !== null)
            history.showProgress(uuid, String(peerId), fraction);
    }

    // ---- files of messages, moved by `transfers`

    function transferPeer(uuid) {
        if (transferPeers[uuid] === undefined) {
            var message = find(uuid);
            transferPeers[uuid] = message !== null ? message.peerId : "";
        }
        return transferPeers[uuid];
    }

    // An upload (outgoing message) or download ended: the message says how.
    function transferEnded(uuid, ok, detail) {
        delete transferPeers[uuid];
        var message = find(uuid);
        if (message === null)
            return;
        var changes = {};
        if (ok)
            for (var role in detail)
                changes[role] = detail[role];
        changes.status = message.outgoing ? (ok ? Statuses.Sent : Statuses.UploadFailed)
                                           : (ok ? Statuses.Downloaded : Statuses.DownloadFailed);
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
            "sendTime": nowSeconds(), "sender": session.displayName, "status": Statuses.Sent, "unread": false
        };
    }

    // ---- sending
    // A message goes out at once while the messaging connection is up
    // ("sending"), and is "sent" once the server acknowledged it. One written
    // while it is down waits ("waiting") and goes out, in order, once it is
    // back, as does one the connection lost before the server acknowledged it;
    // signing out first fails it. A message the server answers with an error
    // fails too, with the reason ("failed", `reason`). A failed message can be
    // sent again.

    // What sends a conversation's messages: the groups for a group, this
    // for anyone else. Both take (peerId, ...) alike: canSend, sendText,
    // sendFile, resend, retryUpload.
    function outboxFor(peerId) {
        return groups !== null && groups.isGroup(peerId) ? groups : messenger;
    }

    function canSend(peerId) {
        return session.signedIn && Backend.published("singleChat");
    }

    function deliver(peerId, uuid, msgType, data) {
        if (!session.signedIn)
            return;
        if (!session.connected || waiting.length > 0) {
            waiting.push({ "peerId": String(peerId), "uuid": uuid, "msgType": msgType, "data": data });
            change(peerId, uuid, { "status": Statuses.Waiting, "reason": "" });
            return;
        }
        // A file's message too, once uploaded: "sent" only when acknowledged.
        change(peerId, uuid, { "status": Statuses.Sending });
        singleChat.sendMsg(msgType, data, jidOf(peerId), uuid, false, session.displayName);
    }

    function sendWaiting() {
        var list = waiting;
        waiting = [];
        for (var i = 0; i < list.length; i++) {
            var m = list[i];
            change(m.peerId, m.uuid, { "status": Statuses.Sending });
            singleChat.sendMsg(m.msgType, m.data, jidOf(m.peerId), m.uuid, false, session.displayName);
        }
    }

    function failWaiting(reason) {
        var list = waiting;
        waiting = [];
        for (var i = 0; i < list.length; i++)
            change(list[i].peerId, list[i].uuid, { "status": Statuses.Failed, "reason": reason });
    }

    // The server acknowledged messages of ours.
    function acknowledged(uuids) {
        for (var i = 0; i < uuids.length; i++) {
            var message = find(uuids[i]);
            if (message !== null && message.outgoing && message.status === Statuses.Sending)
                change(message.peerId, message.uuid, { "status": Statuses.Sent });
        }
    }

    // Messages of ours the connection lost before the server acknowledged
    // them: they wait for the next connection, and go again as they were.
    function notSent(uuids) {
        for (var i = 0; i < uuids.length; i++) {
            var message = find(uuids[i]);
            if (message === null || !message.outgoing || message.status !== Statuses.Sending
                    || groups !== null && groups.isGroup(message.peerId))
                continue;
            waiting.push({ "peerId": message.peerId, "uuid": message.uuid,
                           "msgType": ChatBody.msgTypeOf(message.kind), "data": dataOf(message) });
            change(message.peerId, message.uuid, { "status": Statuses.Waiting, "reason": "" });
        }
    }

    // What a message of ours carried, as sendMsg takes it.
    function dataOf(message) {
        return Kinds.carriesFile(message.kind)
                ? ChatBody.fileData(message.kind, { "file_height": message.pictureHeight }, message.fileName,
                                    message.fileSize, message.url)
                : message.text;
    }

    // The server's error answer to a message of ours.
    function undelivered(uuid, condition) {
        var message = find(uuid);
        if (message === null || !message.outgoing)
            return;
        console.warn("message not delivered:", uuid, condition);
        change(message.peerId, uuid, { "status": Statuses.Failed, "reason": condition });
    }

    // A failed message of ours in the conversation, marked as under way
    // (`status`) again, with what it carried; null for any other.
    function resendable(peerId, uuid, status) {
        var message = find(uuid);
        if (message === null || message.peerId !== String(peerId) || !message.outgoing
                || message.status !== Statuses.Failed)
            return null;
        change(peerId, uuid, { "status": status, "reason": "" });
        message.data = dataOf(message);
        return message;
    }

    // Sends a failed message again, as it was.
    function resend(peerId, uuid) {
        var message = canSend(peerId) ? resendable(peerId, uuid, Statuses.Sending) : null;
        if (message === null)
            return false;
        deliver(peerId, uuid, ChatBody.msgTypeOf(message.kind), message.data);
        return true;
    }

    function sendText(peerId, text) {
        text = String(text);
        if (text.trim() === "" || !canSend())
            return false;
        var message = outgoingMessage(peerId, Kinds.Text, text);
        message.status = Statuses.Sending;
        add(message);
        deliver(peerId, message.uuid, ChatBody.msgTypeOf(Kinds.Text), text);
        return true;
    }

    function sendNudge(peerId) {
        if (!canSend())
            return false;
        var message = outgoingMessage(peerId, Kinds.Shaking, nudgeText);
        message.status = Statuses.Sending;
        add(message);
        deliver(peerId, message.uuid, ChatBody.msgTypeOf(Kinds.Shaking), nudgeText);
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
        var message = outgoingMessage(peerId, kind === Kinds.Img || kind === Kinds.Voice ? kind : Kinds.File, name);
        message.fileName = name;
        message.fileSize = size;
        if (message.kind === Kinds.Voice)
            message.voiceTime = ChatBody.voiceSeconds(voiceTime);
        message.localPath = path;
        message.status = Statuses.Uploading;
        add(message);
        return message;
    }

    // An outgoing file message whose upload failed, marked as uploading
    // again for another try; null for any other.
    function retryable(peerId, uuid) {
        var message = find(uuid);
        if (message === null || message.peerId !== String(peerId) || !message.outgoing
                || message.status !== Statuses.UploadFailed)
            return null;
        change(peerId, uuid, { "status": Statuses.Uploading });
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

    // One-to-one messages reach the history through its inbox, which holds
    // them until the directory has come and tells here, once per commit, who
    // wrote and what needs more than a row.
    Binding {
        target: messenger.history !== null ? messenger.history.inbox : null
        property: "holding"
        value: messenger.colleaguesLoading
    }
    Binding {
        target: messenger.history !== null ? messenger.history.inbox : null
        property: "ownOrg"
        value: messenger.session !== null ? messenger.session.orgId : ""
    }

    // The chat window `peerId` became the one the user reads, or stopped being it.
    function setReading(peerId, reading) {
        var inbox = history !== null ? history.inbox : null;
        if (inbox === null)
            return;
        if (reading)
            inbox.readingPeer = String(peerId);
        else if (inbox.readingPeer === String(peerId))
            inbox.readingPeer = "";
    }

    Connections {
        target: messenger.history !== null ? messenger.history.inbox : null
        function onArrived(conversations, followUps) {
            for (var i = 0; i < conversations.length; i++)
                messenger.messagesArrived(conversations[i].peerId, conversations[i].count);
            for (var j = 0; j < followUps.length; j++)
                messenger.followUp(followUps[j]);
        }
    }

    // What a new message needs besides its row: a colleague's nudge shakes
    // his window, pictures and voice clips are fetched.
    function followUp(arrival) {
        if (arrival.kind !== Kinds.Shaking) {
            fetchNew(arrival.peerId, arrival.uuid, arrival.kind);
        } else if (!isStranger(arrival.peerId)) {
            var window = openChat(arrival.peerId);
            if (window)
                window.shake();
        }
    }

    // The pictures and voice clips of a stranger's chat, held until the user opened it.
    function fetchHeld(peerId) {
        var model = modelFor(peerId);
        for (var i = 0; model !== null && i < model.count; i++) {
            var row = model.get(i);
            if (row.outgoing || row.status !== Statuses.Received || (row.kind !== Kinds.Img && row.kind !== Kinds.Voice))
                continue;
            var message = find(row.uuid);
            if (message === null)
                continue;
            if (message.kind === Kinds.Img)
                fetchPicture(message);
            else
                downloadFile(message.peerId, message.uuid);
        }
    }

    Connections {
        target: Backend.published("singleChat") ? singleChat : null
        function onSigMsgUndelivered(uuid, strCondition) { messenger.undelivered(uuid, strCondition) }
        // Only a colleague of the directory, whose chat may be open.
        function onPeerTyping(gid, from, typing) {
            var peerId = String(gid);
            var window = gid > 0 && colleagueIndex(peerId) >= 0 && jidOf(peerId) === from ? windowFor(peerId) : null;
            if (window)
                window.peerTyping = typing;
        }
    }

    // Tells a colleague the user is typing to him, or stopped (a setting turns it off).
    function typing(peerId, on) {
        if (session.connected && Backend.published("singleChat") && !isStranger(peerId)
                && (groups === null || !groups.isGroup(peerId)))
            singleChat.sendTyping(jidOf(peerId), !!on);
    }

    Connections {
        target: Backend.published("loginServer") ? loginServer : null
        function onSigMessagesAcknowledged(uuids) { messenger.acknowledged(uuids) }
        function onSigMessagesNotSent(uuids) { messenger.notSent(uuids) }
    }

    // ---- received files and pictures

    function downloadFile(peerId, uuid) {
        var message = find(uuid);
        if (message === null || message.outgoing || message.peerId !== String(peerId)
                || transfers.isDownloading(uuid))
            return;
        change(peerId, uuid, { "status": Statuses.Downloading });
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
        change(message.peerId, message.uuid, { "status": Statuses.Downloading });
        transferPeers[message.uuid] = message.peerId;
        transfers.fetchPicture(message);
    }

    // Opens a file of the conversation, or the folder that holds it.
    function openFile(peerId, uuid, folder) {
        var message = find(uuid);
        if (message === null || !Backend.published("downLoadManager"))
            return;
        files.opening(String(peerId), message.fileName);
        if (message.outgoing)
            downLoadManager.startSendfileExe(message.localPath, !!folder);
        else if (message.status === Statuses.Downloaded || message.kind === Kinds.Img)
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

    // The open window of a conversation, or null.
    function windowFor(peerId) {
        return windows[String(peerId)] || null;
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
            window.activeChanged.connect(function () { messenger.setReading(peerId, window.active) });
            window.closing.connect(function () {
                messenger.setReading(peerId, false);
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
