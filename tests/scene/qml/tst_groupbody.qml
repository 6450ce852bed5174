import QtQuick 2.12
import QtTest 1.12
import "../../../qml/js/GroupBody.js" as GroupBody
import "../../../qml/js/Statuses.js" as Statuses

// Group notices and member lists; then what the scene keeps of group messages
// as the room manager hands them over, well-formed or not (the back end's
// reader, tested in tests/im/tst_receivedbody, reads their bodies). The scene
// is signed in by setting the state a sign-in leaves.
TestCase {
    id: testCase
    name: "GroupBody"
    when: windowShown

    readonly property string room: "1700000000@conference.localhost"
    property var root: null
    property int users: 300

    function groupBody(kind, data, uuid) {
        return JSON.stringify({ "type": kind, "data": data, "send_time": "1700000100", "uuid": uuid,
                                "name": "李四", "groupname": "项目组" });
    }

    function test_notice_data() {
        return [
            { tag: "created", text: "张三邀请李四、王五加入了本群", action: "invited", actor: "张三", names: ["李四", "王五"] },
            { tag: "removed", text: "张三将李四移出了本群", action: "removed", actor: "张三", names: ["李四"] },
            { tag: "other separators", text: "张三邀请李四,王五，赵六加入了本群", action: "invited", actor: "张三",
              names: ["李四", "王五", "赵六"] },
            { tag: "plain text", text: "大家好", action: "", actor: "", names: [] },
            { tag: "empty", text: "", action: "", actor: "", names: [] }
        ];
    }
    function test_notice(row) {
        var n = GroupBody.notice(row.text);
        if (row.action === "") {
            compare(n, null);
            return;
        }
        compare(n.action, row.action);
        compare(n.actor, row.actor);
        compare(n.names, row.names);
        compare(GroupBody.notice(row.action === "invited" ? GroupBody.inviteNotice(n.actor, n.names)
                                                          : GroupBody.removeNotice(n.actor, n.names)).names, n.names);
    }

    function test_memberLists() {
        compare(GroupBody.memberList(["26", "27"]), "26,27,");
        compare(GroupBody.memberList([]), "");
        compare(GroupBody.cleanIds(["26", "26", " 27 ", "301", "", "x", "../1"], "301"), ["26", "27"]);
        compare(GroupBody.msgTypeOf("groupgeneral"), 5);
        compare(GroupBody.msgTypeOf("img"), 2);
        compare(GroupBody.msgTypeOf("shaking"), -1);
        verify(GroupBody.isGroupAddress(room));
        verify(!GroupBody.isGroupAddress("26"));
    }

    // ---- what the scene keeps of them

    function signedInScene(userId) {
        var component = Qt.createComponent(Qt.resolvedUrl("../../../qml/main.qml"));
        compare(component.status, Component.Ready, component.errorString());
        var scene = component.createObject(null);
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

    function init() {
        root = signedInScene(++users);
    }

    function cleanup() {
        if (root !== null)
            root.destroy();
        root = null;
    }

    // A room's body as talkRoomIntface hands it over: read by the back end.
    function receive(body, name, senderJid) {
        root.groups.received(bodyReader.room(body, name, root.session.node), name, senderJid);
    }

    function ownName(id) {
        return room + "/1pq26/1pq" + users + "@localhost/res/" + id;
    }
    // The address the room reports for the writer of the nickname 1pq26.
    readonly property string from26: "1pq26@localhost"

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

    function test_malformedBodiesAreKeptAndLogged() {
        var groups = root.groups;
        directoryWith([]);
        ignoreWarning(new RegExp("group message shown as it came \\(not JSON\\)"));
        receive("{\"type\":\"text\",\"data\":\"a\"b\"}", ownName("s1"));
        ignoreWarning(new RegExp("group message from no known room ignored"));
        receive(groupBody("text", "无处可去", "u-x"), "garbage");
        receive("", ownName("s2"));
        settle();

        var model = root.messenger.modelFor(room);
        compare(model.count, 1, "the malformed body is kept, the one without a room and the empty one are not");
        compare(model.get(0).text, "{\"type\":\"text\",\"data\":\"a\"b\"}");
        compare(model.get(0).uuid, room + "#s1");
        verify(!model.get(0).outgoing);
        compare(groups.nameOf(room), "群聊");
        compare(root.messenger.conversations.get(0).peerId, room);
        compare(root.messenger.conversations.get(0).unread, 1);
    }

    // Without a messaging connection behind it nothing is made, and the user is told why.
    function test_groupThatCannotBeMade_data() {
        return [
            { tag: "nobody chosen", ids: [], error: "请至少选择一位同事" },
            { tag: "only the user", ids: function () { return [String(users)]; }, error: "请至少选择一位同事" },
            { tag: "no messaging client", ids: ["26"], error: "创建群失败，请稍后再试" }
        ];
    }
    function test_groupThatCannotBeMade(row) {
        var groups = root.groups;
        ignoreWarning(new RegExp("群聊: " + row.error));
        compare(groups.createGroup("组", typeof row.ids === "function" ? row.ids() : row.ids), "");
        compare(groups.lastError, row.error);
        compare(root.messenger.conversations.count, 0);
        compare(groups.list.count, 0);
    }

    // The sender shown is the colleague the room reports by his own address,
    // named by the directory, not the body's "name"; notices are only shown:
    // who is in the group is the room's word (its removal, a colleague's
    // invitation).
    function test_messagesAndNoticesOfAGroup() {
        var groups = root.groups;
        directoryWith([["26", "张三"]]);
        receive(groupBody("text", "第一条", "g1"), ownName("s1"), from26);
        receive(groupBody("text", "第一条", "g1"), ownName("s1"), from26);
        settle();
        compare(groups.nameOf(room), "项目组");
        verify(groups.isMember(room));
        compare(groups.membersOf(room), [{ "userId": "26", "name": "张三" }]);
        var model = root.messenger.modelFor(room);
        compare(model.count, 1, "a message that comes twice is kept once");
        compare(model.get(0).sender, "张三", "the body says 李四; the room says 1pq26@localhost");

        receive(groupBody("groupgeneral", "李四将我移出了本群", "g2"), ownName("s2"), from26);
        settle();
        compare(model.get(1).kind, "groupgeneral");
        compare(model.get(1).sender, "张三");
        verify(groups.isMember(room), "a member's notice removes nobody");
        verify(groups.canSend(room) || !groups.session.connected);

        groups.left(room, "kicked");
        verify(!groups.isMember(room), "the room sent the user out");
        verify(!groups.sendText(room, "还在吗"));
        receive(groupBody("groupgeneral", "李四邀请我加入了本群", "g3"), ownName("s3"), from26);
        verify(!groups.isMember(room), "a member's notice brings nobody back");
        groups.invited(room, "1pq26@localhost/kiv-res");
        verify(groups.isMember(room), "invited again by a colleague");
        settle();
        compare(root.messenger.unreadOf(room), 3);

        // The user's own message comes back from the room: known by its uuid.
        var mine = room + "/1pq" + users + "/1pq" + users + "@localhost/res/s4";
        receive(groupBody("text", "别处发的", "g4"), mine, "1pq" + users + "@localhost");
        settle();
        verify(model.get(3).outgoing);
        compare(model.get(3).sender, "我");
        compare(root.messenger.unreadOf(room), 3);
    }

    // Who wrote a message is the room's word: the writer's own address as the
    // room reported it, whatever nickname he took; without one he is an
    // unknown member, and an address outside the directory is no colleague.
    function test_writerIsTheRoomsWordNotTheNickname_data() {
        return [
            { tag: "another colleague under 1pq26", nick: "1pq26", writer: "1pq27@localhost", sender: "王五" },
            { tag: "no address", nick: "1pq26", writer: "", sender: "未知成员 1pq26" },
            { tag: "the node on another domain", nick: "1pq26", writer: "1pq26@evil.example",
              sender: "1pq26@evil.example（非同事）" },
            { tag: "the id in another organisation", nick: "1pq26", writer: "2pq26@localhost",
              sender: "2pq26@localhost（非同事）" },
            { tag: "a colleague under the user's own node", nick: function () { return "1pq" + users; },
              writer: "1pq26@localhost", sender: "张三" },
            { tag: "the user under another nickname", nick: "someone",
              writer: function () { return "1pq" + users + "@localhost"; }, sender: "我", outgoing: true }
        ];
    }
    function test_writerIsTheRoomsWordNotTheNickname(row) {
        var groups = root.groups;
        directoryWith([["26", "张三"], ["27", "王五"]]);
        var nick = typeof row.nick === "function" ? row.nick() : row.nick;
        var writer = typeof row.writer === "function" ? row.writer() : row.writer;
        receive(groupBody("text", "谁写的", "w1", "项目组", "李四"),
                        room + "/" + nick + "/1pq" + users + "@localhost/res/w1", writer);
        settle();
        var model = root.messenger.modelFor(room);
        compare(model.count, 1);
        compare(model.get(0).sender, row.sender);
        compare(model.get(0).outgoing, !!row.outgoing);
        // Only a colleague the room vouches for becomes a member.
        var members = groups.membersOf(room).map(function (m) { return m.userId; });
        compare(members, row.sender === "张三" ? ["26"] : row.sender === "王五" ? ["27"] : []);
    }

    // Only a colleague's invitation by his own address to a room of the
    // conference service is taken; a nickname in a room is anyone's to take,
    // and anyone else's is dropped. Invitations before the directory wait for it.
    function test_invitations_data() {
        return [
            { tag: "a colleague's address", inviter: "1pq26@localhost/res", joined: true },
            { tag: "a colleague's bare address", inviter: "1pq26@localhost", joined: true },
            { tag: "a colleague's nickname in the room", inviter: room + "/1pq26", joined: false },
            { tag: "a stranger's address", inviter: "1pq99@localhost/res", joined: false },
            { tag: "a colleague's node elsewhere", inviter: "1pq26@elsewhere.example/res", joined: false },
            { tag: "a stranger's nickname", inviter: room + "/1pq99", joined: false },
            { tag: "a colleague's nickname in another room", inviter: "1@conference.localhost/1pq26", joined: false },
            { tag: "the user himself", inviter: function () { return "1pq" + users + "@localhost/res"; },
              joined: false, quiet: true },
            { tag: "the user's nickname", inviter: function () { return room + "/1pq" + users; }, joined: false },
            { tag: "not a room", inviter: "1pq26@localhost/res", target: "26", joined: false },
            { tag: "a stranger's account as the room", inviter: "1pq26@localhost/res", target: "1pq99@localhost",
              joined: false },
            { tag: "a room of another service", inviter: "1pq26@localhost/res",
              target: "1700000000@conference.evil.example", joined: false }
        ];
    }
    function test_invitations(row) {
        var groups = root.groups;
        var target = row.target || room;
        tryVerify(function () { return !root.messenger.colleaguesLoading; });
        // Before the directory came: kept until it did.
        root.messenger.colleaguesLoading = true;
        groups.invited(target, typeof row.inviter === "function" ? row.inviter() : row.inviter);
        if (!row.joined && !row.quiet)
            ignoreWarning(new RegExp("room invitation not from a colleague ignored"));
        root.messenger.colleagues.load(JSON.stringify({ "colleagues": [{ "userId": "26", "orgId": "1", "name": "张三" }] }));
        tryVerify(function () { return root.messenger.colleagues.contains("26") && !root.messenger.colleaguesLoading; });
        compare(groups.isMember(target), row.joined);
        if (row.joined)
            compare(groups.membersOf(room).length, 1);
    }

    // What the room says of the user's own doings: a message is sent once it
    // came back, or failed with the room's reason in words; an invitation or
    // removal it refused fails its notice and leaves the members as they were.
    function test_whatTheRoomSaysOfOurDoings() {
        var groups = root.groups;
        directoryWith([["26", "张三"], ["27", "李四"]]);
        groups.invited(room, "1pq26@localhost/res");
        verify(groups.isMember(room));
        var model = root.messenger.modelFor(room);
        function row(uuid) {
            settle();
            for (var i = 0; i < model.count; i++)
                if (model.get(i).uuid === uuid)
                    return model.get(i);
            return null;
        }
        function lastUuid() {
            settle();
            return model.get(model.count - 1).uuid;
        }

        // As sendText leaves them (the room manager here has no room to send to).
        function sending(text) {
            var message = root.messenger.outgoingMessage(room, "text", text);
            message.status = "sending";
            root.messenger.add(message);
            return message.uuid;
        }
        var sent = sending("一");
        talkRoomIntface.sigGroupMessageSent(sent);
        tryVerify(function () { return row(sent).status === "sent"; });
        var refused = sending("二");
        talkRoomIntface.sigGroupMessageFailed(refused, "room:not-acceptable");
        tryVerify(function () { return row(refused).status === "failed"; });
        compare(Statuses.text(row(refused).status, "text", true, 0, row(refused).reason),
                "未送达：群聊服务器不让你在这个群里发言");

        verify(groups.inviteMembers(room, ["27"]));
        compare(groups.membersOf(room).length, 2);
        var invitation = lastUuid();
        talkRoomIntface.sigGroupMemberChangeRefused(room, invitation, "forbidden");
        tryVerify(function () { return groups.membersOf(room).length === 1; });
        compare(row(invitation).status, "failed");
        compare(Statuses.text("failed", "groupgeneral", true, 0, row(invitation).reason),
                "未成功：你没有权限邀请或移出这个群的成员");

        verify(groups.removeMembers(room, ["26"]));
        compare(groups.membersOf(room).length, 0);
        var removal = lastUuid();
        talkRoomIntface.sigGroupMemberChangeRefused(room, removal, "conflict");
        tryVerify(function () { return groups.membersOf(room).length === 1; });
        compare(Statuses.text("failed", "groupgeneral", true, 0, row(removal).reason),
                "未成功：群聊服务器拒绝了这次成员变更（conflict）");
    }
}
