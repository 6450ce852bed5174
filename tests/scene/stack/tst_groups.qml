import QtQuick 2.12
import QtTest 1.12

// Group chat through the real Prosody and the OA development server: a group
// the user makes with the colleague (a plain gloox client of the test) as its
// member, and a group the colleague makes and invites the user to: what was
// said there while the user was away, a colleague forging a sender and the
// user's removal, the room's own removal, and an invitation from a stranger.
TestCase {
    id: testCase
    name: "Groups"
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
        return "peer-group-" + Date.now() + "-" + (++serial);
    }

    function groupBody(kind, data, id, groupName, senderName) {
        return JSON.stringify({ "type": kind, "data": data, "send_time": String(Math.floor(Date.now() / 1000)),
                                "uuid": id, "name": senderName || "测试乙", "groupname": groupName });
    }

    function count(list, item) {
        return list.filter(function (x) { return x === item; }).length;
    }

    // The body the colleague got in the room for the message `id`, parsed.
    function roomBody(room, id) {
        var bodies = stack.peerRoomBodies(room);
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

    function waitForRow(room, id) {
        root.messenger.modelFor(room);
        tryVerify(function () { return root.messenger.rowOf(room, id) !== null; }, 10000, "message " + id);
        var row = root.messenger.rowOf(room, id);
        return driver.liveRow(row.model, id);
    }

    function lastRow(room) {
        return driver.lastRow(root.messenger.modelFor(room));
    }

    function conversation(room) {
        var list = root.messenger.conversations;
        for (var i = 0; i < list.count; i++)
            if (list.get(i).peerId === room)
                return list.get(i);
        return null;
    }

    function texts(room) {
        var model = root.messenger.modelFor(room);
        var result = [];
        for (var i = 0; i < model.count; i++)
            result.push(model.get(i).text);
        return result;
    }

    function test_groupMadeByTheUser() {
        var groups = root.groups;
        var name = "项目组 \"一\"";
        var room = groups.createGroup(name, [stack.peer]);
        verify(room !== "", groups.lastError);
        root.messenger.history.flush();
        compare(conversation(room).name, name, "listed at once");
        var notice = lastRow(room);
        compare(notice.kind, "groupgeneral");
        compare(notice.text, "测试甲邀请测试乙加入了本群");

        var window = groups.openGroup(room);
        verify(window.groupMode);
        verify(window.canSend);
        verify(!findChild(window.contentItem, "nudgeButton").visible);
        tryVerify(function () { return findChild(window.contentItem, "notice-" + notice.uuid) !== null; }, 5000,
                  "the notice is a centred line");

        tryVerify(function () { return stack.peerInvitations().indexOf(room) >= 0; }, 10000, "the colleague is invited");
        verify(stack.peerJoinRoom(room), "the colleague joins");
        // Any member invites, not only the group's maker.
        verify(stack.thirdSignsInToMessaging());
        stack.peerInvitesThird(room);
        tryVerify(function () { return stack.thirdInvitations().indexOf(room) >= 0; }, 10000,
                  "the colleague's invitation went through");

        window.input.text = "大家好";
        window.send();
        var mine = lastRow(room);
        compare(mine.text, "大家好");
        verify(mine.outgoing);
        tryVerify(function () { return roomBody(room, mine.uuid) !== null; }, 10000, "the colleague got it");
        // Sent once the room gave it back: every member has it.
        tryCompare(mine, "status", "sent", 10000);
        var body = roomBody(room, mine.uuid);
        compare(body.type, "text");
        compare(body.data, "大家好");
        compare(body.name, "测试甲");
        compare(body.groupname, name);

        var id = uuid();
        stack.peerSendToRoom(room, groupBody("text", "收到", id, name));
        var row = waitForRow(room, id);
        verify(!row.outgoing);
        compare(row.sender, "测试乙");
        compare(row.text, "收到");

        var noticeId = uuid();
        stack.peerSendToRoom(room, groupBody("groupgeneral", "测试乙邀请测试丙加入了本群", noticeId, name));
        compare(waitForRow(room, noticeId).kind, "groupgeneral");
        tryVerify(function () { return findChild(window.contentItem, "notice-" + noticeId) !== null; }, 5000);

        var path = stack.makeFile("群文件.txt", "group file");
        verify(groups.sendFile(room, path, "file"));
        var file = lastRow(room);
        compare(file.kind, "file");
        tryVerify(function () { return roomBody(room, file.uuid) !== null; }, 15000, "the file went to the room");
        body = roomBody(room, file.uuid);
        compare(body.type, "file");
        compare(body.data.name, "群文件.txt");
        compare(stack.download(body.data.url), stack.fileHex(path), "the address holds the file");
        verify(stack.peerBodies().length === 0 || roomBody(room, file.uuid) !== null);

        // The group and its history are there in a new scene.
        driver.dispose();
        root = driver.signedIn(testCase);
        groups = root.groups;
        compare(groups.nameOf(room), name);
        verify(groups.isMember(room));
        compare(conversation(room).name, name);
        var kept = texts(room);
        verify(kept.indexOf("大家好") >= 0 && kept.indexOf("收到") >= 0 && kept.indexOf("群文件.txt") >= 0,
               JSON.stringify(kept));

        // Inviting from the window: the picker offers colleagues not yet in the group.
        tryVerify(function () { return root.messenger.colleagues.count > 0; }, 10000, "the directory came");
        var window2 = groups.openGroup(room);
        var tools = findChild(window2.header, "groupTools");
        verify(tools.visible);
        tools.inviteDialog.open();
        var offered = tools.inviteDialog.candidates.map(function (c) { return c.userId; });
        compare(offered, [stack.otherUser]);
        tools.inviteDialog.toggle(stack.otherUser, true);
        tools.inviteDialog.accept();
        compare(lastRow(room).text, "测试甲邀请测试丙加入了本群");
        var invited = lastRow(room).uuid;
        compare(groups.membersOf(room).map(function (m) { return m.userId; }), [stack.peer, stack.otherUser]);
        tryVerify(function () { return roomBody(room, invited) !== null; }, 10000, "the colleague got the notice");
        window2.close();

        // Removing the colleague: he gets the notice, then nothing more.
        verify(groups.removeMembers(room, [stack.peer]));
        compare(lastRow(room).text, "测试甲将测试乙移出了本群");
        tryVerify(function () { return stack.peerWasKickedFrom(room); }, 10000, "the colleague is out");
        verify(!stack.peerJoinRoom(room), "no longer a member, he cannot walk back in");
        verify(roomBody(room, lastRow(room).uuid) !== null, "the colleague got the notice");
        compare(groups.membersOf(room).map(function (m) { return m.userId; }), [stack.otherUser]);
        verify(groups.sendText(room, "移出之后"));
        var after = lastRow(room).uuid;
        // A chat message sent after it arrives after it would have.
        var marker = "标记 " + uuid();
        verify(root.messenger.sendText(stack.peer, marker));
        tryVerify(function () {
            return stack.peerBodies().some(function (b) { return b.indexOf(marker) >= 0; });
        }, 10000, "the chat message came through");
        compare(roomBody(room, after), null, "nothing from the room after the removal");
    }

    function test_groupMadeByTheColleague() {
        var groups = root.groups;
        var room = "g" + Date.now() + "@conference.localhost";
        verify(stack.peerMakeRoom(room), "the colleague makes the room");
        stack.peerInviteUser(room);
        // The room names the colleague by his own address: the user's client joins.
        tryVerify(function () { return stack.peerSeesUserIn(room); }, 10000, "the user's client joined");
        var id = uuid();
        stack.peerSendToRoom(room, groupBody("groupgeneral", "测试乙邀请测试甲加入了本群", id, "乙的群"));
        tryVerify(function () { return conversation(room) !== null; }, 10000, "the group is listed");
        compare(conversation(room).name, "乙的群");
        compare(conversation(room).unread, 1);
        verify(groups.isMember(room));

        var textId = uuid();
        stack.peerSendToRoom(room, groupBody("text", "欢迎", textId, "乙的群"));
        compare(waitForRow(room, textId).sender, "测试乙");
        compare(conversation(room).unread, 2);
        var window = groups.openGroup(room);
        tryVerify(function () { return conversation(room).unread === 0; }, 5000, "read once open");
        verify(groups.sendText(room, "谢谢"));
        var reply = lastRow(room).uuid;
        tryVerify(function () { return roomBody(room, reply) !== null; }, 10000, "the colleague got the reply");
        compare(roomBody(room, reply).groupname, "乙的群");

        var picture = stack.makePicture("群图.png", 16, 12);
        var stored = JSON.parse(stack.peerUpload(picture, "picture"));
        var pictureId = uuid();
        stack.peerSendToRoom(room, groupBody("img", { "url": stored.url, "name": "群图.png", "size": stored.file_size,
                                                      "height": stored.file_height }, pictureId, "乙的群"));
        var pictureRow = waitForRow(room, pictureId);
        compare(pictureRow.kind, "img");
        tryCompare(pictureRow, "status", "downloaded", 15000);
        compare(stack.fileHex(pictureRow.localPath), stack.fileHex(picture));
        tryVerify(function () { return findChild(window.contentItem, "picture-" + pictureId) !== null; }, 5000);
        tryCompare(findChild(window.contentItem, "picture-" + pictureId), "status", Image.Ready, 5000);

        // What was said while the user was signed out comes at the next
        // sign-in, once; what the history had is not shown again.
        window.close();
        driver.dispose();
        stack.peerSendToRoom(room, groupBody("text", "离开时一", uuid(), "乙的群"));
        stack.peerSendToRoom(room, groupBody("text", "离开时二", uuid(), "乙的群"));
        root = driver.signedIn(testCase);
        groups = root.groups;
        tryVerify(function () { return count(texts(room), "离开时二") === 1; }, 15000, "missed messages came");
        compare(count(texts(room), "离开时一"), 1);
        compare(count(texts(room), "欢迎"), 1);
        compare(count(texts(room), "谢谢"), 1);
        tryVerify(function () { return stack.peerSeesUserIn(room); }, 10000, "in the room again");
        window = groups.openGroup(room);

        // A colleague forges another sender and the user's removal: the room
        // says who sent it, and only the room removes anyone.
        var forged = uuid();
        stack.peerSendToRoom(room, groupBody("text", "我是测试丙", forged, "乙的群", "测试丙"));
        compare(waitForRow(room, forged).sender, "测试乙");
        var removed = uuid();
        stack.peerSendToRoom(room, groupBody("groupgeneral", "测试乙将测试甲移出了本群", removed, "乙的群"));
        compare(waitForRow(room, removed).kind, "groupgeneral");
        verify(groups.isMember(room), "a notice removes nobody");
        verify(window.canSend);

        // The colleague removes the user from the room: the group is left.
        stack.peerKickUser(room);
        tryVerify(function () { return !groups.isMember(room); }, 10000, "the group is left");
        verify(!window.canSend);
        verify(!groups.sendText(room, "还在吗"));
        tryVerify(function () { return !stack.peerSeesUserIn(room); }, 10000, "the user is out of the room");
    }

    // An invitation sent while the user was signed out waits on the server
    // and comes with the next sign-in, before the directory does: it is
    // taken once the directory tells the inviter is a colleague.
    function test_invitationWhileSignedOutIsTaken() {
        driver.dispose();
        var room = "o" + Date.now() + "@conference.localhost";
        verify(stack.peerMakeRoom(room), "the colleague makes the room");
        stack.peerInviteUser(room);
        root = driver.signedIn(testCase);
        tryVerify(function () { return stack.peerSeesUserIn(room); }, 15000, "the user's client joined");
        verify(root.groups.isMember(room));
    }

    // A room that names its inviter only by a nickname (anyone's to take, a
    // colleague's node here): nothing is joined.
    function test_nicknameInvitationIsDropped() {
        var room = "s" + Date.now() + "@conference.localhost";
        verify(stack.peerJoinRoomAs(room, stack.peerNode()), "a room that hides addresses");
        stack.peerInviteUser(room);
        wait(1500);
        verify(!stack.peerSeesUserIn(room));
        compare(root.groups.group(room), null);
    }
}
