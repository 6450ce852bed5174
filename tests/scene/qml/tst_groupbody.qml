import QtQuick 2.12
import QtTest 1.12
import "../../../qml/js/GroupBody.js" as GroupBody

// Group messages as the room manager hands them over: where they came from,
// their bodies (well-formed or not) and the notices; then what the scene keeps
// of them. The scene is signed in by setting the state a sign-in leaves.
TestCase {
    id: testCase
    name: "GroupBody"
    when: windowShown

    readonly property string room: "1700000000@conference.localhost"
    readonly property string me: "1pq301"
    property var root: null
    property int users: 300

    function nameFrom(nick, id) {
        return room + "/" + nick + "/" + me + "@localhost/kiv-res/x" + "/" + id;
    }

    function groupBody(kind, data, uuid) {
        return JSON.stringify({ "type": kind, "data": data, "send_time": "1700000100", "uuid": uuid,
                                "name": "李四", "groupname": "项目组" });
    }

    function test_origin_data() {
        return [
            { tag: "member", name: room + "/1pq26/1pq301@localhost/res/abc", room: room, nick: "1pq26",
              senderId: "26", id: "abc" },
            { tag: "nick with a slash", name: room + "/a/b/1pq301@localhost/res/abc", room: room, nick: "a/b",
              senderId: "", id: "abc" },
            { tag: "own reflection", name: room + "/1pq301/1pq301@localhost/res/", room: room, nick: "1pq301",
              senderId: "301", id: "" },
            { tag: "the room itself", name: room + "/1pq301@localhost/res/9", room: room, nick: "",
              senderId: "", id: "9" },
            { tag: "nick not a member node", name: room + "/guest/1pq301@localhost/r/7", room: room, nick: "guest",
              senderId: "", id: "7" },
            { tag: "no room", name: "/1pq26/1pq301@localhost/r/7", room: "", nick: "", senderId: "", id: "" },
            { tag: "not an address", name: "garbage", room: "", nick: "", senderId: "", id: "" },
            { tag: "empty", name: "", room: "", nick: "", senderId: "", id: "" },
            { tag: "undefined", name: undefined, room: "", nick: "", senderId: "", id: "" }
        ];
    }
    function test_origin(row) {
        var from = GroupBody.origin(row.name, me);
        compare(from.room, row.room);
        compare(from.nick, row.nick);
        compare(from.senderId, row.senderId);
        compare(from.id, row.id);
    }

    function test_parse_data() {
        var file = { "url": "/files/a/报告.txt", "name": "../../报告.txt", "size": 12 };
        return [
            { tag: "text", body: groupBody("text", "你好 \"引号\"", "u1"), kind: "text", text: "你好 \"引号\"",
              uuid: "u1", groupName: "项目组", problem: "" },
            { tag: "notice", body: groupBody("groupgeneral", "张三邀请李四加入了本群", "u2"), kind: "groupgeneral",
              text: "张三邀请李四加入了本群", uuid: "u2", groupName: "项目组", problem: "" },
            { tag: "file, hostile name", body: groupBody("file", file, "u3"), kind: "file", text: "报告.txt",
              uuid: "u3", groupName: "项目组", problem: "" },
            { tag: "picture", body: groupBody("img", { "url": "/f/p.png", "name": "p.png", "size": 5, "height": 9 }, "u4"),
              kind: "img", text: "p.png", uuid: "u4", groupName: "项目组", problem: "" },
            { tag: "file without data", body: groupBody("file", "oops", "u5"), kind: "text", text: "oops", uuid: "u5",
              groupName: "项目组", problem: "data of a file without an address" },
            { tag: "unknown type", body: groupBody("vote", "选项", "u6"), kind: "text", text: "选项", uuid: "u6",
              groupName: "项目组", problem: "unknown type \"vote\"" },
            { tag: "nudge words kept", body: groupBody("shaking", "抖一下", "u7"), kind: "text", text: "抖一下",
              uuid: "u7", groupName: "项目组", problem: "" },
            { tag: "unescaped quote", body: "{\"type\":\"text\",\"data\":\"a\"b\",\"uuid\":\"u8\"}", kind: "text",
              text: "{\"type\":\"text\",\"data\":\"a\"b\",\"uuid\":\"u8\"}", uuid: "", groupName: "",
              problem: "not JSON" },
            { tag: "plain text", body: "hello", kind: "text", text: "hello", uuid: "", groupName: "",
              problem: "not JSON" },
            { tag: "array", body: "[1,2]", kind: "text", text: "[1,2]", uuid: "", groupName: "",
              problem: "not a JSON object" },
            { tag: "receipt", body: "callbackmsg/u9", kind: "text", text: "callbackmsg/u9", uuid: "", groupName: "",
              problem: "not a group message" },
            { tag: "empty", body: "", kind: "text", text: "", uuid: "", groupName: "", problem: "" }
        ];
    }
    function test_parse(row) {
        var m = GroupBody.parse(row.body, nameFrom("1pq26", "s1"), me);
        compare(m.kind, row.kind);
        compare(m.text, row.text);
        compare(m.uuid, row.uuid);
        compare(m.groupName, row.groupName);
        compare(m.problem, row.problem);
        compare(m.room, room);
        compare(m.senderId, "26");
        compare(m.empty, row.body === "");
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
        groups.received("{\"type\":\"text\",\"data\":\"a\"b\"}", ownName("s1"));
        ignoreWarning(new RegExp("group message from no known room ignored"));
        groups.received(groupBody("text", "无处可去", "u-x"), "garbage");
        groups.received("", ownName("s2"));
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
        groups.received(groupBody("text", "第一条", "g1"), ownName("s1"), from26);
        groups.received(groupBody("text", "第一条", "g1"), ownName("s1"), from26);
        settle();
        compare(groups.nameOf(room), "项目组");
        verify(groups.isMember(room));
        compare(groups.membersOf(room), [{ "userId": "26", "name": "张三" }]);
        var model = root.messenger.modelFor(room);
        compare(model.count, 1, "a message that comes twice is kept once");
        compare(model.get(0).sender, "张三", "the body says 李四; the room says 1pq26@localhost");

        groups.received(groupBody("groupgeneral", "李四将我移出了本群", "g2"), ownName("s2"), from26);
        settle();
        compare(model.get(1).kind, "groupgeneral");
        compare(model.get(1).sender, "张三");
        verify(groups.isMember(room), "a member's notice removes nobody");
        verify(groups.canSend(room) || !groups.session.connected);

        groups.left(room, "kicked");
        verify(!groups.isMember(room), "the room sent the user out");
        verify(!groups.sendText(room, "还在吗"));
        groups.received(groupBody("groupgeneral", "李四邀请我加入了本群", "g3"), ownName("s3"), from26);
        verify(!groups.isMember(room), "a member's notice brings nobody back");
        groups.invited(room, "1pq26@localhost/kiv-res");
        verify(groups.isMember(room), "invited again by a colleague");
        settle();
        compare(root.messenger.unreadOf(room), 3);

        // The user's own message comes back from the room: known by its uuid.
        var mine = room + "/1pq" + users + "/1pq" + users + "@localhost/res/s4";
        groups.received(groupBody("text", "别处发的", "g4"), mine, "1pq" + users + "@localhost");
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
        groups.received(groupBody("text", "谁写的", "w1", "项目组", "李四"),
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
}
