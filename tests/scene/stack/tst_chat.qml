import QtQuick 2.12
import QtTest 1.12

// One-to-one chat with a colleague (a plain gloox client of the test) through
// the real Prosody and the OA development server.
TestCase {
    id: testCase
    name: "Chat"
    when: windowShown

    property var root: null
    property int serial: 0

    SceneDriver { id: driver }

    function initTestCase() {
        verify(typeof stack !== "undefined", "the local stack is running");
        root = driver.signedIn(testCase);
    }

    function cleanupTestCase() {
        driver.dispose();
    }

    function cleanup() {
        for (var peer in root.messenger.windows)
            root.messenger.windows[peer].close();
    }

    function uuid() {
        return "peer-" + Date.now() + "-" + (++serial);
    }

    function fromPeer(kind, data, id) {
        return JSON.stringify({ "type": kind, "data": data, "send_time": String(Math.floor(Date.now() / 1000)),
                                "name": "测试乙", "uuid": id });
    }

    // The chat body the colleague received for the message `id`, parsed.
    function bodyAtPeer(id) {
        var bodies = stack.peerBodies();
        for (var i = bodies.length - 1; i >= 0; i--) {
            try {
                var body = JSON.parse(bodies[i]);
                if (body.uuid === id)
                    return body;
            } catch (e) {
            }
        }
        return null;
    }

    function peerReceived(text) {
        return stack.peerBodies().indexOf(text) >= 0;
    }

    function lastRow(model) {
        return driver.lastRow(model);
    }

    function waitForRow(model, id) {
        tryVerify(function () { return root.messenger.rowOf(stack.peer, id) !== null; }, 10000, "message " + id);
        return driver.liveRow(model, id);
    }

    function test_textIsSentWithEnterAndShownDelivered() {
        var window = root.messenger.openChat(stack.peer);
        tryVerify(function () { return window.active; });
        var text = "你好，\"同事\" \\ 反斜杠\n第二行";
        window.input.forceActiveFocus();
        window.input.text = text;
        keyClick(Qt.Key_Return);
        compare(window.input.text, "", "Enter sends and clears the input");
        var row = lastRow(window.model);
        verify(row.outgoing);
        compare(row.text, text);
        // "Sending" until the server acknowledged it, which may have come already.
        verify(["sending", "sent"].indexOf(row.status) >= 0, row.status);
        var id = row.uuid;
        tryCompare(driver.liveRow(window.model, id), "status", "sent", 10000, "the server has it");

        tryVerify(function () { return bodyAtPeer(id) !== null; }, 10000, "the colleague got it");
        var body = bodyAtPeer(id);
        compare(body.type, "text");
        compare(body.data, text);
        compare(body.name, "测试甲");
        verify(/^[0-9]+$/.test(body.send_time));

        stack.peerSend("callbackmsg/" + id);
        tryCompare(driver.liveRow(window.model, id), "status", "delivered", 10000);
    }

    // The colleague's typing shows in the chat's header until he stops or
    // his message comes; the user's reaches him as he types and when he
    // pauses, unless the privacy setting says no.
    function test_typingShowsBothWays() {
        var window = root.messenger.openChat(stack.peer);
        tryVerify(function () { return window.active; });
        var note = findChild(window.contentItem, "typingNote") || findChild(window.header, "typingNote");
        verify(note !== null);
        verify(!note.visible);
        stack.peerTypes(true);
        tryVerify(function () { return note.visible; }, 10000, "the colleague is typing");
        stack.peerTypes(false);
        tryVerify(function () { return !note.visible; }, 10000, "he stopped");
        stack.peerTypes(true);
        tryVerify(function () { return note.visible; }, 10000);
        stack.peerSend(fromPeer("text", "打完了", uuid()));
        tryVerify(function () { return !note.visible; }, 10000, "his message came");

        var before = stack.peerChatStates().length;
        window.input.forceActiveFocus();
        window.input.insert(0, "正在写");
        tryVerify(function () { return stack.peerChatStates().slice(before).indexOf("composing") >= 0; },
                  10000, "the colleague sees the user typing");
        tryVerify(function () { return stack.peerChatStates().slice(before).indexOf("paused") >= 0; },
                  15000, "and that he paused");
        window.input.clear();

        root.settingsPage.setTypingNotifications(false);
        before = stack.peerChatStates().length;
        window.input.insert(0, "悄悄写");
        keyClick(Qt.Key_Return);
        var id = lastRow(window.model).uuid;
        tryVerify(function () { return bodyAtPeer(id) !== null; }, 10000);
        compare(stack.peerChatStates().length, before, "nothing told with the setting off");
        root.settingsPage.setTypingNotifications(true);
    }

    function test_messageFromColleagueIsUnreadAndAcknowledged() {
        var id = uuid();
        var before = root.messenger.unreadTotal;
        stack.peerSend(fromPeer("text", "来自同事的消息", id));
        tryVerify(function () { return root.messenger.unreadTotal === before + 1; }, 10000, "one more unread");
        var entry = root.messenger.conversations.get(0);
        compare(entry.peerId, stack.peer);
        compare(entry.summary, "来自同事的消息");
        verify(entry.unread >= 1);
        compare(stack.trayToolTip(), "OA办公Morvane - " + root.messenger.unreadTotal + " 条未读消息");
        verify(stack.trayShows(root.trayUnreadIcon));
        tryVerify(function () { return peerReceived("callbackmsg/" + id); }, 10000, "the receipt went back");

        var window = root.messenger.openChat(stack.peer);
        tryCompare(root.messenger, "unreadTotal", 0);
        compare(lastRow(window.model).text, "来自同事的消息");
        compare(stack.trayToolTip(), "OA办公Morvane");
        verify(stack.trayShows(root.trayIcon));
    }

    function test_fileIsUploadedAndSent() {
        var path = stack.makeFile("报告 [1].txt", "abc 内容");
        verify(root.messenger.sendFile(stack.peer, path, "file"));
        var model = root.messenger.modelFor(stack.peer);
        var row = lastRow(model);
        compare(row.kind, "file");
        compare(row.fileName, "报告 [1].txt");
        var id = row.uuid;
        tryVerify(function () { return bodyAtPeer(id) !== null; }, 15000, "the colleague got the file message");
        var body = bodyAtPeer(id);
        compare(body.type, "file");
        compare(body.data.name, "报告 [1].txt");
        compare(body.data.size, 10);
        compare(stack.download(body.data.url), stack.fileHex(path), "the address holds the file");
        // Sent once the server acknowledged it, which may come after the colleague has it.
        tryVerify(function () { return model.get(root.messenger.rowOf(stack.peer, id).index).status === "sent"; },
                  10000, "shown as sent");
        compare(model.get(root.messenger.rowOf(stack.peer, id).index).progress, 1);
    }

    function test_pictureIsUploadedAndSent() {
        var path = stack.makePicture("截图.png", 64, 48);
        verify(root.messenger.sendFile(stack.peer, path, "img"));
        var id = lastRow(root.messenger.modelFor(stack.peer)).uuid;
        tryVerify(function () { return bodyAtPeer(id) !== null; }, 15000, "the colleague got the picture");
        var body = bodyAtPeer(id);
        compare(body.type, "img");
        compare(body.data.height, 48);
        compare(stack.download(body.data.url), stack.fileHex(path));
    }

    function test_missingOrEmptyFileIsRefused_data() {
        return [
            { tag: "missing", path: function () { return "/nonexistent/folder/x.bin"; }, name: "x.bin" },
            { tag: "empty", path: function () { return stack.makeFile("空.txt", ""); }, name: "空.txt" }
        ];
    }
    function test_missingOrEmptyFileIsRefused(row) {
        var window = root.messenger.openChat(stack.peer);
        var count = window.model.count;
        verify(!root.messenger.sendFile(stack.peer, row.path(), "file"));
        compare(window.model.count, count);
        var notice = findChild(window.contentItem, "notice");
        verify(notice.visible);
        compare(notice.text, "无法发送“" + row.name + "”：文件不存在或是空文件");
    }

    // The OA server refuses the upload (the session ended behind the
    // client's back): the message shows as failed and is not sent.
    function test_refusedUploadFails() {
        var session = root.session.sessionId;
        root.session.sessionId = "not-a-session";
        try {
            verify(root.messenger.sendFile(stack.peer, stack.makeFile("拒收.txt", "abc"), "file"));
            var row = lastRow(root.messenger.modelFor(stack.peer));
            var id = row.uuid;
            tryCompare(row, "status", "upload_failed", 10000);
            verify(bodyAtPeer(id) === null);
        } finally {
            root.session.sessionId = session;
        }
    }

    function test_receivedFileDownloadsAndOpens() {
        var path = stack.makeFile("收到的文件.txt", "xyz 数据");
        var reply = JSON.parse(stack.peerUpload(path, "file"));
        compare(reply.status, "ok");
        var id = uuid();
        stack.peerSend(fromPeer("file", { "url": reply.url, "name": "收到的文件.txt", "size": reply.file_size }, id));
        var model = root.messenger.modelFor(stack.peer);
        var row = waitForRow(model, id);
        compare(row.status, "received");
        root.messenger.downloadFile(stack.peer, id);
        tryCompare(row, "status", "downloaded", 15000);
        compare(stack.fileHex(row.localPath), stack.fileHex(path));
        root.messenger.openFile(stack.peer, id, false);
        tryVerify(function () { return stack.openedUrls().length > 0; }, 5000);
        var opened = stack.openedUrls();
        compare(decodeURIComponent(opened[opened.length - 1]).replace(/^file:\/\//, ""), row.localPath);
    }

    function test_receivedFileThatIsGoneFails() {
        var id = uuid();
        var url = stack.oaAddress + "/files/00000000000000000000000000000000/gone.txt";
        stack.peerSend(fromPeer("file", { "url": url, "name": "gone.txt", "size": 3 }, id));
        var model = root.messenger.modelFor(stack.peer);
        var row = waitForRow(model, id);
        root.messenger.downloadFile(stack.peer, id);
        tryCompare(row, "status", "download_failed", 15000);
    }

    function test_receivedPictureIsShown() {
        var path = stack.makePicture("来图.png", 20, 30);
        var reply = JSON.parse(stack.peerUpload(path, "picture"));
        var id = uuid();
        stack.peerSend(fromPeer("img", { "url": reply.url, "name": "来图.png", "size": reply.file_size,
                                         "height": reply.file_height }, id));
        var row = waitForRow(root.messenger.modelFor(stack.peer), id);
        tryCompare(row, "status", "downloaded", 15000);
        compare(stack.fileHex(row.localPath), stack.fileHex(path));

        var window = root.messenger.openChat(stack.peer);
        tryVerify(function () { return findChild(window.contentItem, "picture-" + id) !== null; }, 5000);
        var picture = findChild(window.contentItem, "picture-" + id);
        tryCompare(picture, "status", Image.Ready, 5000);
        verify(picture.visible);
        compare(picture.sourceSize.width, 20);
        compare(picture.sourceSize.height, 30);
    }

    function test_nudgeShakesTheWindow() {
        var id = uuid();
        stack.peerSend(fromPeer("shaking", "发送了一个窗口抖动", id));
        tryVerify(function () { return root.messenger.windows[stack.peer] !== undefined; }, 10000, "the window opens");
        var window = root.messenger.windows[stack.peer];
        verify(window.visible);
        compare(lastRow(window.model).kind, "shaking");
    }

    function rowById(peerId, id) {
        var at = root.messenger.rowOf(peerId, id);
        return at === null ? null : driver.liveRow(at.model, id);
    }

    function bubbleStatus(window, id) {
        return findChild(window.contentItem, "status-" + id);
    }

    // A colleague who never signed in to messaging has no account yet: the
    // server's error answer fails the message, in words, and it can be sent
    // again once he has one.
    function test_undeliveredMessageSaysWhyAndCanBeSentAgain() {
        var newcomer = stack.newcomer;
        var window = root.messenger.openChat(newcomer);
        var text = "你在吗 " + uuid();
        verify(root.messenger.sendText(newcomer, text));
        var id = lastRow(window.model).uuid;
        tryCompare(rowById(newcomer, id), "status", "failed", 15000);
        compare(rowById(newcomer, id).reason, "service-unavailable");
        tryVerify(function () { return bubbleStatus(window, id) !== null; }, 5000);
        compare(bubbleStatus(window, id).text, "未送达：对方还从未登录过即时通讯");
        translator.load("en");
        compare(bubbleStatus(window, id).text, "Not delivered: this colleague has never signed in to messaging");
        translator.load("zh");

        verify(stack.newcomerSignsInToMessaging());
        var resend = findChild(bubbleStatus(window, id).parent, "resendButton");
        verify(resend.visible);
        mouseClick(resend);
        tryVerify(function () { return ["sent", "delivered"].indexOf(rowById(newcomer, id).status) >= 0; }, 5000,
                  "sent again");
        tryVerify(function () {
            return stack.newcomerBodies().some(function (b) { return b.indexOf(id) >= 0 && b.indexOf(text) >= 0; });
        }, 10000, "the colleague got it the second time");
    }

    function dropConnection() {
        loginServer.logoutServer();
        tryVerify(function () { return !root.session.connected; }, 10000, "the connection is down");
    }

    function reconnect() {
        var s = root.session;
        loginServer.loginSeverfunction(s.userId, s.messagingPassword, s.accountDomain, s.xmppHost, s.xmppPort, s.orgId);
        tryVerify(function () { return s.connected; }, 20000, "the connection is back");
    }

    // Written while the connection is down: shown as waiting, sent in order
    // once it is back; signing out first fails what still waits.
    function test_messagesWrittenOfflineWaitAndGoInOrder() {
        var window = root.messenger.openChat(stack.peer);
        tryVerify(function () { return window.active; });
        dropConnection();
        var texts = ["离线第一条 " + uuid(), "离线第二条 " + uuid()];
        for (var i = 0; i < texts.length; i++) {
            verify(window.input.enabled, "the input stays open");
            window.input.forceActiveFocus();
            window.input.text = texts[i];
            keyClick(Qt.Key_Return);
            compare(lastRow(window.model).status, "waiting");
        }
        var ids = [window.model.get(window.model.count - 2).uuid, lastRow(window.model).uuid];
        tryVerify(function () { return bubbleStatus(window, ids[1]) !== null; }, 5000, "the bubble is drawn");
        compare(bubbleStatus(window, ids[1]).text, "等待连接，连上后自动发送");
        wait(300);
        verify(bodyAtPeer(ids[0]) === null, "nothing went out meanwhile");

        reconnect();
        tryVerify(function () { return bodyAtPeer(ids[1]) !== null; }, 10000, "both went out");
        var bodies = stack.peerBodies().join("\n");
        verify(bodies.indexOf(ids[0]) < bodies.indexOf(ids[1]), "in the order they were written");
        tryVerify(function () { return rowById(stack.peer, ids[0]).status === "sent"; }, 10000, "acknowledged");
        tryVerify(function () { return rowById(stack.peer, ids[1]).status === "sent"; }, 10000, "acknowledged");

        dropConnection();
        verify(root.messenger.sendText(stack.peer, "退出前没发出去"));
        var lost = lastRow(root.messenger.modelFor(stack.peer)).uuid;
        driver.dispose();
        root = driver.signedIn(testCase);
        root.messenger.modelFor(stack.peer);
        var row = rowById(stack.peer, lost);
        verify(row !== null, "kept in the history");
        compare(row.status, "failed");
        compare(row.reason, "signed-out");
        verify(bodyAtPeer(lost) === null);
    }

    // The newest row ends at the bottom of the list and shows from its top,
    // or as much of it as the list can hold.
    function lastRowInView(list) {
        var item = list.itemAtIndex(list.count - 1);
        if (item === null)
            return false;
        var top = item.y - list.contentY;
        var bottom = top + item.height;
        return bottom <= list.height + 1 && bottom >= list.height - list.bottomMargin - 1
                && (top >= -1 || item.height > list.height);
    }

    // After every message the newest row is wholly in view, a long one too,
    // unless the user scrolled up to read: then a marker counts the new ones.
    function test_newestMessageStaysInView() {
        var window = root.messenger.openChat(stack.peer);
        window.height = window.minimumHeight;
        var list = window.messageList;
        var longText = "";
        for (var i = 0; i < 40; i++)
            longText += "很长的一段话，第 " + i + " 行。";
        var texts = [longText, "短 1", "短 2", "短 3"];
        for (var t = 0; t < texts.length; t++) {
            var id = uuid();
            stack.peerSend(fromPeer("text", texts[t], id));
            waitForRow(window.model, id);
            tryVerify(function () { return lastRowInView(list); }, 5000, "row " + t + " in view");
        }
        verify(lastRow(window.model).text === "短 3");
        // A burst comes in faster than frames: the view follows once a
        // frame, and the newest row of all is in view at its end.
        var lastOfBurst = "";
        for (var b = 0; b < 300; b++) {
            lastOfBurst = uuid();
            stack.peerSend(fromPeer("text", "连发 " + b, lastOfBurst));
        }
        waitForRow(window.model, lastOfBurst);
        tryVerify(function () { return lastRowInView(list); }, 5000, "the burst's last row in view");
        compare(lastRow(window.model).text, "连发 299");

        // The user scrolls up to read.
        mouseWheel(list, list.width / 2, list.height / 2, 0, 1200);
        tryVerify(function () { return !list.moving; }, 5000);
        verify(!list.atYEnd, "scrolled up");
        var contentY = list.contentY;
        stack.peerSend(fromPeer("text", "看不见的新消息", uuid()));
        var marker = findChild(window.contentItem, "newMessages");
        tryVerify(function () { return marker.visible; }, 10000, "the marker shows");
        compare(marker.text, "1 条新消息 ↓");
        compare(list.contentY, contentY, "what the user reads stays");
        mouseClick(marker);
        tryVerify(function () { return lastRowInView(list); }, 5000, "back at the newest");
        verify(!marker.visible);
    }

    // The picture button offers pictures, in the user's language; each kind
    // of dialog starts where its last one ended, at first in the documents folder.
    function test_fileDialogsStartWhereTheLastEnded() {
        var window = root.messenger.openChat(stack.peer);
        tryVerify(function () { return window.active; });
        var picture = stack.makePicture("对话框/图.png", 8, 8);
        verify(picture !== "");
        var count = window.model.count;

        stack.answerNextSaveDialog(picture);
        mouseClick(findChild(window.contentItem, "pictureButton"));
        tryVerify(function () { return stack.dialogAnswered(); }, 10000, "the dialog opened");
        compare(stack.answeredDialogFolder(), stack.documentsFolder());
        compare(stack.answeredDialogFilters(), ["图片 (*.png *.jpg *.jpeg *.gif *.bmp)", "所有文件 (*)"]);
        tryCompare(window.model, "count", count + 1, 10000);
        compare(lastRow(window.model).kind, "img");

        translator.load("en");
        stack.answerNextSaveDialog("");
        mouseClick(findChild(window.contentItem, "pictureButton"));
        tryVerify(function () { return stack.dialogAnswered(); }, 10000);
        compare(stack.answeredDialogFolder(), picture.substring(0, picture.lastIndexOf("/")));
        compare(stack.answeredDialogFilters(), ["Pictures (*.png *.jpg *.jpeg *.gif *.bmp)", "All files (*)"]);
        translator.load("zh");
        tryVerify(function () { return !findChild(window, "fileDialog").visible; }, 5000, "cancelled");

        stack.answerNextSaveDialog("");
        mouseClick(findChild(window.contentItem, "fileButton"));
        tryVerify(function () { return stack.dialogAnswered(); }, 10000);
        compare(stack.answeredDialogFolder(), stack.documentsFolder(), "files have their own folder");
        compare(stack.answeredDialogFilters(), ["所有文件 (*)"]);
    }

    function test_inputHasTheFocusWhenTheWindowOpens() {
        var window = root.messenger.openChat(stack.peer);
        tryVerify(function () { return window.active; });
        tryVerify(function () { return window.input.activeFocus; }, 5000);
    }

    function test_historyIsThereAfterReload() {
        var text = "留到重启以后 " + uuid();
        verify(root.messenger.sendText(stack.peer, text));
        driver.dispose();
        root = driver.signedIn(testCase);
        var model = root.messenger.modelFor(stack.peer);
        var found = false;
        for (var i = 0; i < model.count; i++)
            found = found || model.get(i).text === text;
        verify(found, "the message is in the history again");
        compare(root.messenger.conversations.get(0).peerId, stack.peer);
    }
}
