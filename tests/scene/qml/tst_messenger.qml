import QtQuick 2.12
import QtQuick.LocalStorage 2.0
import QtTest 1.12

// The chat logic of the real scene: what arrives, what is unread, what is
// kept. The sign-in itself is skipped here: the session is put in the state a
// completed sign-in leaves.
TestCase {
    id: testCase
    name: "Messenger"
    when: windowShown

    property var root: null
    // Guarded: null once the object is gone.
    property QtObject closedModel: null
    property int users: 100

    // History is kept per messaging account, so every test signs in as a
    // user of its own unless it means to come back.
    function signedInScene(userId) {
        var component = Qt.createComponent(Qt.resolvedUrl("../../../qml/main.qml"));
        compare(component.status, Component.Ready, component.errorString());
        var scene = component.createObject(null);
        verify(scene !== null);
        var session = scene.session;
        session.serverAddress = "http://127.0.0.1:9";
        session.account = "user" + userId;
        session.sessionId = "sid";
        session.userId = String(userId);
        session.orgId = "1";
        session.displayName = "我";
        session.connected = true;
        session.phase = "signedIn";
        return scene;
    }

    function body(kind, data, uuid, name) {
        return JSON.stringify({ "data": data, "name": name || "李四", "send_time": "1700000000", "type": kind,
                                "uuid": uuid }, null, 4);
    }

    // What was added or changed so far is on disk and in the lists.
    function settle() {
        verify(root.messenger.history.flush());
    }

    // The directory the OA server would give: [[userId, name], ...].
    function directoryWith(colleagues) {
        tryVerify(function () { return !root.messenger.colleaguesLoading; });
        var list = colleagues.map(function (c) { return { "userId": c[0], "orgId": "1", "name": c[1], "signature": "" }; });
        root.messenger.colleagues.load(JSON.stringify({ "colleagues": list }));
        tryVerify(function () {
            return root.messenger.colleagues.count === list.length
                    && list.every(function (c) { return root.messenger.colleagues.contains(c.userId); });
        }, 5000, "the directory is taken in");
    }

    // A one-to-one body as singleChat hands it over: read by the back end.
    function receive(text, gid, from) {
        root.messenger.history.inbox.receive(bodyReader.chat(text), gid, from === undefined ? "" : from);
    }

    // Signs in as a new user whose history an earlier release kept in the
    // scene's local storage, filled by `fill(tx)`; the user's id.
    function signedInWithEarlierHistory(fill) {
        var userId = String(++users);
        var db = LocalStorage.openDatabaseSync("kiv-history-1pq" + userId, "", "kiv chat history", 50000000);
        db.transaction(function (tx) {
            tx.executeSql("CREATE TABLE messages(seq INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT UNIQUE NOT NULL,"
                          + " peer TEXT NOT NULL, outgoing INTEGER NOT NULL, kind TEXT NOT NULL, text TEXT, url TEXT,"
                          + " file_name TEXT, file_size REAL, height INTEGER, local_path TEXT, state TEXT,"
                          + " send_time REAL, sender TEXT, unread INTEGER NOT NULL DEFAULT 0,"
                          + " voice_time INTEGER NOT NULL DEFAULT 0, reason TEXT)");
            fill(tx);
        });
        root.destroy();
        wait(0);
        root = signedInScene(userId);
        return userId;
    }

    function init() {
        root = signedInScene(++users);
        // What comes before the directory waits for it.
        tryVerify(function () { return !root.messenger.colleaguesLoading; });
    }

    function cleanup() {
        if (root !== null)
            root.destroy();
        root = null;
    }

    function test_signedInShowsMainPage() {
        verify(root.session.signedIn);
        verify(root.mainPage.visible);
        verify(!root.loginPage.visible);
        // The chat window is made ready in the background before one is asked for.
        verify(root.messenger.chatWindowComponent !== null);
        tryCompare(root.messenger.chatWindowComponent, "status", Component.Ready, 5000);
    }

    function test_incomingTextIsUnreadUntilOpened() {
        var messenger = root.messenger;
        receive(body("text", "你好 \"引号\"\n第二行", "u-1"), 25, messenger.jidOf(25));
        settle();
        compare(messenger.conversations.count, 1);
        var entry = messenger.conversations.get(0);
        compare(entry.peerId, "25");
        compare(entry.name, "用户25", "a body's name is not the directory's");
        compare(entry.unread, 1);
        compare(messenger.unreadTotal, 1);
        compare(root.trayTips, "OA办公Morvane - 1 条未读消息");

        receive(body("text", "再来一条", "u-2"), 25, messenger.jidOf(25));
        settle();
        compare(messenger.unreadTotal, 2);
        compare(messenger.firstUnreadPeer(), "25");

        var window = messenger.openChat("25");
        verify(window !== null);
        compare(window.model.count, 2);
        compare(window.model.get(0).text, "你好 \"引号\"\n第二行");
        settle();
        compare(messenger.unreadTotal, 0);
        compare(messenger.conversations.get(0).unread, 0);
        compare(root.trayTips, "OA办公Morvane");
    }

    function test_sameMessageTwiceIsKeptOnce() {
        receive(body("text", "一次", "dup"), 25, root.messenger.jidOf(25));
        settle();
        receive(body("text", "一次", "dup"), 25, root.messenger.jidOf(25));
        settle();
        compare(root.messenger.unreadTotal, 1);
        compare(root.messenger.modelFor("25").count, 1);
    }

    function test_unknownSenderIsIgnored() {
        receive(body("text", "x", "u-0"), 0);
        settle();
        compare(root.messenger.conversations.count, 0);
    }

    function test_bodyThatIsNotAMessageShowsAsText_data() {
        return [
            { tag: "not json", text: "plain {text" },
            { tag: "array", text: "[1,2]" },
            { tag: "file without data", text: JSON.stringify({ "type": "file", "data": "nope", "uuid": "f" }) }
        ];
    }
    function test_bodyThatIsNotAMessageShowsAsText(row) {
        receive(row.text, 31, root.messenger.jidOf(31));
        settle();
        var model = root.messenger.modelFor("31");
        compare(model.count, 1);
        compare(model.get(0).kind, "text");
        verify(model.get(0).text !== "");
    }

    function test_receiptMarksOwnMessageDelivered() {
        var messenger = root.messenger;
        verify(messenger.sendText("25", "在吗"));
        settle();
        var model = messenger.modelFor("25");
        compare(model.count, 1);
        var sent = model.get(0);
        verify(sent.outgoing);
        compare(sent.status, "sending");
        receive("callbackmsg/" + sent.uuid, 26, messenger.jidOf(26)); // another colleague cannot confirm it
        settle();
        compare(model.get(0).status, "sending");
        receive("callbackmsg/" + sent.uuid, 25, messenger.jidOf(25));
        settle();
        compare(model.get(0).status, "delivered");
        compare(messenger.unreadTotal, 0, "a receipt is not a message");
        messenger.acknowledged([sent.uuid]); // late: the receipt said more already
        compare(model.get(0).status, "delivered");
    }

    // The server's acknowledgement makes a message "sent"; one the connection
    // lost before it goes back to waiting, and out again once connected.
    function test_acknowledgementsAndLostMessages() {
        var messenger = root.messenger;
        verify(messenger.sendText("25", "第一条"));
        verify(messenger.sendNudge("25"));
        settle();
        var model = messenger.modelFor("25");
        compare(model.count, 2);
        var first = model.get(0).uuid, second = model.get(1).uuid;
        compare(model.get(0).status, "sending");
        compare(model.get(1).status, "sending");

        messenger.acknowledged([first, "no-such-message"]);
        settle();
        compare(model.get(0).status, "sent");
        messenger.notSent([first, second]); // the first had arrived: it stays sent
        settle();
        compare(model.get(0).status, "sent");
        compare(model.get(1).status, "waiting");
        compare(messenger.waiting.length, 1);
        compare(messenger.waiting[0].uuid, second);
        compare(messenger.waiting[0].data, messenger.nudgeText, "it goes again as it was");

        root.session.connected = false;
        root.session.connected = true;
        settle();
        compare(model.get(1).status, "sending");
        compare(messenger.waiting.length, 0);
        messenger.acknowledged([second]);
        settle();
        compare(model.get(1).status, "sent");
    }

    // The chat the user reads gets no unread messages; another does, and so
    // does that chat once its window is closed.
    function test_theChatBeingReadGetsNoUnread() {
        var messenger = root.messenger;
        var window = messenger.openChat("25");
        tryVerify(function () { return window.active; });
        receive(body("text", "看着呢", "r-1"), 25, messenger.jidOf(25));
        receive(body("text", "另一位", "r-2"), 26, messenger.jidOf(26));
        settle();
        compare(messenger.unreadOf("25"), 0);
        compare(messenger.unreadOf("26"), 1);
        window.close();
        tryVerify(function () { return messenger.windowFor("25") === null; });
        receive(body("text", "走开了", "r-3"), 25, messenger.jidOf(25));
        settle();
        compare(messenger.unreadOf("25"), 1);
    }

    function test_enterSendsAndShiftEnterBreaksTheLine() {
        var window = root.messenger.openChat("25");
        tryVerify(function () { return window.active; });
        window.input.forceActiveFocus();
        keyClick(Qt.Key_A);
        keyClick(Qt.Key_Return, Qt.ShiftModifier);
        keyClick(Qt.Key_B);
        compare(window.input.text, "a\nb");
        compare(window.model.count, 0);
        keyClick(Qt.Key_Return);
        compare(window.input.text, "");
        settle();
        compare(window.model.count, 1);
        compare(window.model.get(0).text, "a\nb");
        keyClick(Qt.Key_Enter);
        settle();
        compare(window.model.count, 1, "nothing to send");
    }

    // Written while the connection is down: kept and shown as waiting, and
    // held back until the connection is there again.
    function test_messagesWaitWhileDisconnected() {
        root.session.connected = false;
        verify(root.messenger.sendText("25", "x"));
        verify(root.messenger.sendNudge("25"));
        verify(!root.messenger.sendText("25", "   "), "nothing to send");
        settle();
        var model = root.messenger.modelFor("25");
        compare(model.count, 2);
        compare(model.get(0).status, "waiting");
        compare(model.get(1).status, "waiting");
        compare(root.messenger.waiting.length, 2);
        compare(root.messenger.conversations.count, 1);
    }

    // A sender the directory does not have at his address is a stranger:
    // listed by his address, never under a colleague's name (whatever his
    // body or his id say), and his nudges and files do nothing until the user
    // opens his chat.
    function test_strangers_data() {
        return [
            { tag: "a colleague's id in another organisation", gid: 25, from: "2pq25@localhost" },
            { tag: "a colleague's node on another domain", gid: 0, from: "1pq25@evil.example" },
            { tag: "an account outside the directory", gid: 99, from: "1pq99@localhost" },
            { tag: "any other account", gid: 0, from: "mallory@localhost" }
        ];
    }
    function test_strangers(row) {
        var messenger = root.messenger;
        directoryWith([["25", "张三"]]);
        receive(body("text", "我是张三", "x-1", "张三"), row.gid, row.from + "/res");
        receive(body("shaking", "发送了一个窗口抖动", "x-2", "张三"), row.gid, row.from);
        receive(body("img", { "url": "/f/p.png", "name": "p.png", "size": 9, "height": 9 }, "x-3", "张三"),
                           row.gid, row.from);
        settle();
        compare(messenger.conversations.count, 1);
        compare(messenger.conversations.get(0).peerId, row.from);
        compare(messenger.conversations.get(0).name, row.from + "（非同事）");
        compare(messenger.modelFor("25").count, 0, "nothing under the colleague");
        var model = messenger.modelFor(row.from);
        compare(model.count, 3);
        compare(model.get(0).sender, row.from + "（非同事）");
        compare(Object.keys(messenger.windows).length, 0, "the nudge opened nothing");
        compare(model.get(2).status, "received", "the picture waits for the user");
        // Opened by the user: his picture is fetched now.
        verify(messenger.openChat(row.from) !== null);
        tryVerify(function () { return messenger.modelFor(row.from).get(2).status !== "received"; });
        messenger.windows[row.from].close();
    }

    function test_nudgeOpensAndShakesTheWindow() {
        receive(body("shaking", "发送了一个窗口抖动", "n-1"), 25, root.messenger.jidOf(25));
        settle();
        var window = root.messenger.windows["25"];
        verify(window !== undefined);
        verify(window.visible);
        var model = window.model;
        compare(model.get(model.count - 1).kind, "shaking");
    }

    // A closed window's messages are let go, not fed every later message of
    // its conversation; the next window shows them all from the history.
    function test_closedWindowLetsItsMessagesGo() {
        var messenger = root.messenger;
        receive(body("text", "一", "c-1"), 25, messenger.jidOf(25));
        settle();
        var window = messenger.openChat("25");
        compare(window.model.count, 1);
        closedModel = window.model;
        window.close();
        tryVerify(function () { return closedModel === null; }, 5000, "the closed window's messages are still held");
        receive(body("text", "二", "c-2"), 25, messenger.jidOf(25));
        settle();
        window = messenger.openChat("25");
        compare(window.model.count, 2);
        compare(window.model.get(1).text, "二");
        compare(window.model.indexOf("c-2"), 1);
    }

    // Whatever a chat window makes goes with it (Qt's own dialog buttons did
    // not): a day of windows opened and closed leaves nothing behind.
    function test_closedChatWindowsLeaveNoObjectsBehind() {
        var messenger = root.messenger;
        receive(body("text", "你好", "w-1"), 25, messenger.jidOf(25));
        settle();
        function openAndClose() {
            var window = messenger.openChat("25");
            verify(window !== null);
            waitForRendering(window.contentItem);
            window.close();
        }
        function settle() {
            for (var i = 0; i < 2; i++) {
                gc();
                wait(50);
            }
        }
        // The first windows also fill the engine's caches.
        for (var i = 0; i < 3; i++)
            openAndClose();
        settle();
        var before = objectCount.live();
        for (var j = 0; j < 10; j++)
            openAndClose();
        settle();
        var left = objectCount.live() - before;
        verify(left < 10, left + " objects left behind by 10 chat windows");
    }

    function test_fileMessageWaitsToBeReceived() {
        var data = { "url": "/files/abc", "name": "../../报告.pdf", "size": 2048 };
        receive(body("file", data, "f-1"), 25, root.messenger.jidOf(25));
        settle();
        var model = root.messenger.modelFor("25");
        var row = model.get(0);
        compare(row.kind, "file");
        compare(row.fileName, "报告.pdf");
        compare(row.fileSize, 2048);
        compare(row.url, "/files/abc");
        compare(row.status, "received");
        compare(root.messenger.conversations.get(0).summary, "[文件] 报告.pdf");
    }

    // A clip's length as the colleague's message gives it: whole seconds,
    // none for what is no length.
    function test_voiceMessageLength_data() {
        return [
            { tag: "seconds", length: 2, shown: 2 },
            { tag: "a part of a second", length: 1.2, shown: 2 },
            { tag: "text", length: "7", shown: 7 },
            { tag: "negative", length: -3, shown: 0 },
            { tag: "beyond an hour", length: 1e9, shown: 0 },
            { tag: "not a number", length: "long", shown: 0 },
            { tag: "missing", shown: 0 }
        ];
    }

    function test_voiceMessageLength(row) {
        var data = { "url": "/f/v", "name": "1625965500.wav", "size": 88244 };
        if (row.length !== undefined)
            data.voice_time = row.length;
        receive(body("voice", data, "v-1"), 25, root.messenger.jidOf(25));
        settle();
        var model = root.messenger.modelFor("25");
        compare(model.get(0).kind, "voice");
        compare(model.get(0).voiceTime, row.shown);
        compare(root.messenger.conversations.get(0).summary, "[语音]");
    }

    // A history kept before clips had a length gains its column and keeps
    // its messages.
    function test_historyFromBeforeVoiceLengths() {
        var userId = String(++users);
        var db = LocalStorage.openDatabaseSync("kiv-history-1pq" + userId, "", "kiv chat history", 50000000);
        db.transaction(function (tx) {
            tx.executeSql("CREATE TABLE messages(seq INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT UNIQUE NOT NULL,"
                          + " peer TEXT NOT NULL, outgoing INTEGER NOT NULL, kind TEXT NOT NULL, text TEXT, url TEXT,"
                          + " file_name TEXT, file_size REAL, height INTEGER, local_path TEXT, state TEXT,"
                          + " send_time REAL, sender TEXT, unread INTEGER NOT NULL DEFAULT 0)");
            tx.executeSql("INSERT INTO messages(uuid, peer, outgoing, kind, text, send_time) VALUES"
                          + " ('old-1', '25', 0, 'text', '以前的', 1600000000)");
        });
        root.destroy();
        wait(0);
        root = signedInScene(userId);
        tryVerify(function () { return !root.messenger.colleaguesLoading; });
        receive(body("voice", { "url": "/f/v", "name": "v.wav", "size": 9, "voice_time": 4 }, "new-1"),
                                25, root.messenger.jidOf(25));
        root.messenger.history.close(); // read from the disk again
        root.destroy();
        root = signedInScene(userId);
        var model = root.messenger.modelFor("25");
        compare(model.count, 2);
        compare(model.get(0).text, "以前的");
        compare(model.get(0).voiceTime, 0);
        compare(model.get(1).voiceTime, 4);
    }

    // What was under way when the client stopped is settled at the next
    // start: uploads and waiting messages have failed, downloads are to be
    // asked for again; everything else stays.
    function test_interruptedMessagesSettleAtTheNextStart() {
        var userId = root.session.userId;
        var rows = [
            { "uuid": "s-1", "outgoing": 1, "kind": "file", "state": "uploading", "reason": "",
              "after": "upload_failed", "reasonAfter": "" },
            { "uuid": "s-2", "outgoing": 1, "kind": "text", "state": "waiting", "reason": "",
              "after": "failed", "reasonAfter": "interrupted" },
            { "uuid": "s-3", "outgoing": 0, "kind": "file", "state": "downloading", "reason": "",
              "after": "received", "reasonAfter": "" },
            { "uuid": "s-4", "outgoing": 1, "kind": "text", "state": "sent", "reason": "",
              "after": "sent", "reasonAfter": "" },
            { "uuid": "s-5", "outgoing": 1, "kind": "text", "state": "failed", "reason": "item-not-found",
              "after": "failed", "reasonAfter": "item-not-found" }
        ];
        var history = root.messenger.history;
        for (var i = 0; i < rows.length; i++)
            verify(history.add({ "uuid": rows[i].uuid, "peerId": "25", "outgoing": rows[i].outgoing === 1,
                                 "kind": rows[i].kind, "text": "x", "status": rows[i].state,
                                 "reason": rows[i].reason, "sendTime": 1600000000 + i }));
        history.close(); // as the client stops with them under way
        root.destroy();
        wait(0);
        root = signedInScene(userId);
        var model = root.messenger.modelFor("25");
        compare(model.count, rows.length);
        for (var j = 0; j < rows.length; j++) {
            compare(model.get(j).uuid, rows[j].uuid);
            compare(model.get(j).status, rows[j].after, rows[j].uuid);
            compare(model.get(j).reason, rows[j].reasonAfter, rows[j].uuid);
        }
    }

    // A long conversation shows its latest page; older pages come in above
    // when the reader reaches the top, not counted as new messages.
    // (The history is an earlier release's, taken over at the sign-in.)
    function test_olderMessagesComeInPages() {
        var userId = signedInWithEarlierHistory(function (tx) {
            for (var i = 0; i < 1100; i++) {
                tx.executeSql("INSERT INTO messages(uuid, peer, outgoing, kind, text, send_time) VALUES(?, '25', 0,"
                              + " 'text', ?, ?)", ["m-" + i, "m" + i, 1600000000 + i]);
                if (i % 100 === 0)
                    tx.executeSql("INSERT INTO messages(uuid, peer, outgoing, kind, text, send_time) VALUES(?, '26',"
                                  + " 0, 'text', 'other', 1600000000)", ["o-" + i]);
            }
        });
        var messenger = root.messenger;
        var model = messenger.modelFor("25");
        compare(model.count, 500);
        compare(model.get(0).text, "m600");
        compare(model.get(499).text, "m1099");
        compare(messenger.loadOlder("25"), 500);
        compare(model.count, 1000);
        compare(model.get(0).text, "m100");
        compare(model.get(499).text, "m599");
        compare(model.get(500).text, "m600");
        compare(messenger.loadOlder("25"), 100);
        compare(model.get(0).text, "m0");
        compare(messenger.loadOlder("25"), 0);
        compare(model.count, 1100);
        compare(messenger.loadOlder("27"), 0, "a conversation never opened");

        // The view asks for them when the reader is at its top.
        root.messenger.history.close();
        root.destroy();
        wait(0);
        root = signedInScene(userId);
        var window = root.messenger.openChat("25");
        var list = window.messageList;
        compare(list.count, 500);
        tryVerify(function () { return !list.atYBeginning; }, 5000); // at its end, where it opens
        list.following = false; // as the reader's first turn of the wheel leaves it
        list.positionViewAtBeginning();
        tryCompare(list, "count", 1000, 5000);
        compare(list.unseen, 0);
        verify(!list.nearTop, "the view stays where the reader is");
        list.positionViewAtBeginning();
        tryCompare(list, "count", 1100, 5000);
        list.positionViewAtBeginning();
        wait(50);
        verify(list.allLoaded);
        window.close();
    }

    // The main page's search over every chat, and a chat's own: a result far
    // back in a long chat opens it there, among its neighbours, marked.
    function test_searchOpensTheChatAtTheMessage() {
        signedInWithEarlierHistory(function (tx) {
            for (var i = 0; i < 1200; i++)
                tx.executeSql("INSERT INTO messages(uuid, peer, outgoing, kind, text, send_time) VALUES(?, '25', 0,"
                              + " 'text', ?, ?)", ["m-" + i, i === 50 ? "记得带上合同" : "m" + i, 1600000000 + i]);
            tx.executeSql("INSERT INTO messages(uuid, peer, outgoing, kind, text, send_time) VALUES('o-1', '26',"
                          + " 1, 'text', '合同签好了', 1600002000)");
        });
        var messenger = root.messenger;

        var field = findChild(root.mainPage, "historyField");
        var results = findChild(root.mainPage, "historyResults");
        var list = findChild(root.mainPage, "conversationList");
        verify(list.visible && !results.visible);
        field.text = "合同";
        tryCompare(results, "count", 2);
        verify(results.visible && !list.visible);
        compare(results.model[0].uuid, "o-1"); // the newest first
        compare(results.model[1].uuid, "m-50");
        results.chosen(results.model[1].peerId, results.model[1].uuid);
        var window = messenger.windows["25"];
        verify(window !== null && window !== undefined);
        var messages = window.messageList;
        var row = window.model.indexOf("m-50");
        verify(row >= 0, "loaded back to it");
        compare(messages.currentIndex, row);
        verify(row >= 20, "with the messages before it");
        tryVerify(function () {
            var item = messages.itemAtIndex(row);
            return item !== null && item.y + item.height > messages.contentY
                    && item.y < messages.contentY + messages.height;
        }, 5000, "the message is in view");
        tryCompare(messages, "currentIndex", -1, 5000); // marked for a moment only

        // Within the chat: only its own messages.
        field.text = "";
        verify(list.visible);
        window.openSearch();
        var chatField = findChild(window.contentItem, "searchField");
        var chatResults = findChild(window.contentItem, "searchResults");
        verify(chatField.activeFocus);
        chatField.text = "合同";
        tryCompare(chatResults, "count", 1);
        compare(chatResults.model[0].uuid, "m-50");
        chatField.text = "没有这句话";
        tryVerify(function () { return chatResults.count === 0 && chatResults.searching; });
        window.close();
    }

    // What was typed and not sent is there when the chat opens again, after
    // a restart too, and gone once sent.
    function test_draftsWaitForTheChat() {
        var userId = root.session.userId;
        var window = root.messenger.openChat("25");
        window.input.text = "写到一半";
        window.close();
        tryVerify(function () { return root.messenger.windows["25"] === undefined; });
        window = root.messenger.openChat("25");
        compare(window.input.text, "写到一半");
        compare(window.input.cursorPosition, 4);
        window.input.insert(4, "，接着写");
        window.close();
        tryVerify(function () { return root.messenger.windows["25"] === undefined; });

        root.messenger.history.close();
        root.destroy();
        wait(0);
        root = signedInScene(userId);
        window = root.messenger.openChat("25");
        compare(window.input.text, "写到一半，接着写");
        compare(root.messenger.draftOf("26"), "", "each chat its own");
        window.send(); // waits for the connection: sent as far as the chat goes
        compare(window.input.text, "");
        window.close();
        tryVerify(function () { return root.messenger.windows["25"] === undefined; });
        window = root.messenger.openChat("25");
        compare(window.input.text, "");
        window.close();
    }

    // A web address of another host is shown in full and opens only when the
    // user says so; anything but http and https is not opened at all.
    function test_aLinkElsewhereIsShownFirst() {
        var window = root.messenger.openChat("25");
        var dialog = findChild(window.contentItem, "linkDialog");
        window.openLink("javascript:alert(1)");
        window.openLink("file:///etc/passwd");
        verify(!dialog.visible);
        window.openLink("https://elsewhere.test/a?b=1");
        tryCompare(dialog, "visible", true);
        compare(findChild(dialog.contentItem, "linkAddress").text, "https://elsewhere.test/a?b=1");
        dialog.reject();
        tryCompare(dialog, "visible", false);
        window.close();
    }

    function test_historySurvivesReload() {
        var userId = root.session.userId;
        receive(body("text", "第一条", "h-1"), 25, root.messenger.jidOf(25));
        receive(body("file", { "url": "/f/1", "name": "a.txt", "size": 3 }, "h-2"), 25, root.messenger.jidOf(25));
        root.messenger.openChat("25");
        receive(body("text", "第三条", "h-3"), 26, root.messenger.jidOf(26));
        root.messenger.history.close(); // read from the disk again
        root.destroy();
        root = signedInScene(userId);
        var conversations = root.messenger.conversations;
        compare(conversations.count, 2);
        compare(conversations.get(0).peerId, "26", "the latest conversation first");
        compare(conversations.get(0).unread, 1);
        compare(conversations.get(1).unread, 0);
        var model = root.messenger.modelFor("25");
        compare(model.count, 2);
        compare(model.get(0).text, "第一条");
        compare(model.get(1).kind, "file");
        compare(model.get(1).fileName, "a.txt");
        compare(model.get(1).status, "received");
    }

    function test_historyIsPerAccount() {
        receive(body("text", "只给我", "p-1"), 25, root.messenger.jidOf(25));
        settle();
        root.destroy();
        root = signedInScene(++users);
        compare(root.messenger.conversations.count, 0);
    }

    function test_signOutReturnsToSignIn() {
        receive(body("text", "x", "s-1"), 25, root.messenger.jidOf(25));
        root.messenger.openChat("25");
        root.switchUser();
        verify(!root.session.signedIn);
        verify(root.loginPage.visible);
        compare(root.messenger.conversations.count, 0);
        compare(Object.keys(root.messenger.windows).length, 0);
        compare(root.session.sessionId, "");
    }
}
