import QtQuick 2.12
import "../js/Account.js" as Account
import "../js/Backend.js" as Backend
import "../js/GroupBody.js" as GroupBody
import "../js/Kinds.js" as Kinds
import "../js/Statuses.js" as Statuses

// Group chat of the signed-in user: making groups, their members, sending and
// receiving in them. A group is a conversation of the messenger whose peer is
// the room's address, so its history, unread count and windows are the
// messenger's own; its files go up through `transfers` like any other.
Item {
    id: groups
    visible: false

    property var messenger: null
    property var transfers: null
    // The OA server's pages, whose member picker a group's window can use.
    property var oaPages: null
    readonly property var session: messenger !== null ? messenger.session : null

    // The kept groups (the history's); `revision` tells bindings that one changed.
    readonly property var list: messenger !== null && messenger.history !== null ? messenger.history.groups : null
    readonly property int revision: list !== null ? list.revision : 0
    // Why the last creation, invitation or removal did not happen.
    property string lastError: ""

    property var creating: null
    // Invitations that came before the colleague directory: { room, inviter }.
    property var pendingInvitations: []
    // Room messages that came before it: [message, name, senderJid].
    property var pendingMessages: []

    readonly property string defaultName: "群聊"

    Connections {
        target: groups.session
        function onPhaseChanged() {
            if (groups.session.signedIn)
                groups.start();
        }
        function onSignedOut() { groups.stop() }
    }

    Connections {
        target: Backend.published("talkRoomIntface") ? talkRoomIntface : null
        function on_sig_cteatGroudObj(strStartTime, nike, name, groupnumbername) {
            groups.created(strStartTime, nike, name);
        }
        function onGroupMessage(message, name, senderJid) { groups.received(message, name, senderJid) }
        function onSigRoomInvitation(strRoomJid, strInviterJid) { groups.invited(strRoomJid, strInviterJid) }
        function onSigRoomLeft(strRoomJid, strReason) { groups.left(strRoomJid, strReason) }
        function onSigGroupMessageSent(uuid) { groups.messenger.acknowledged([uuid]) }
        function onSigGroupMessageFailed(uuid, strReason) { groups.messenger.undelivered(uuid, strReason) }
        function onSigGroupMemberChangeRefused(strRoomJid, uuid, strCondition) {
            groups.memberChangeRefused(strRoomJid, uuid, strCondition);
        }
    }

    Connections {
        target: groups.messenger
        function onColleaguesLoadingChanged() {
            if (!groups.messenger.colleaguesLoading)
                groups.invitationsAfterDirectory();
        }
    }

    // The rooms of the kept groups are entered again: the server keeps them,
    // the client does not.
    function start() {
        var history = messenger.history;
        if (history === null || !history.open(session.node))
            return;
        var kept = list.all();
        for (var i = 0; i < kept.length; i++)
            if (kept[i].joined && Backend.published("talkRoomIntface"))
                talkRoomIntface._bAddGroudRoom(kept[i].room, session.node, kept[i].seen);
    }

    function stop() {
        creating = null;
        pendingInvitations = [];
        pendingMessages = [];
        memberChanges = {};
    }

    // A room of the organisation's conference service.
    function isGroup(peerId) {
        var text = String(peerId);
        return GroupBody.isGroupAddress(text) && session !== null
                && text.substr(text.indexOf("@") + 1).toLowerCase() === session.conferenceDomain;
    }

    // { room, name, members, owner, joined, seen }, or null.
    function group(room) {
        var g = list !== null ? list.group(String(room)) : ({});
        return g.room !== undefined ? g : null;
    }

    function nameOf(room) {
        var g = group(room);
        return g !== null ? g.name : defaultName;
    }

    function isMember(room) {
        var g = group(room);
        return g !== null && g.joined;
    }

    // Colleagues of the group other than the user: [{ userId, name }].
    function membersOf(room) {
        var g = group(room);
        var result = [];
        if (g !== null)
            for (var i = 0; i < g.members.length; i++)
                result.push({ "userId": g.members[i], "name": memberName(g.members[i]) });
        return result;
    }

    function remember(room, changes) {
        if (list === null)
            return null;
        var g = list.save(String(room), changes,
                          { "name": defaultName, "members": [], "owner": "", "joined": true, "seen": 0 });
        messenger.history.rememberPeer(g.room, g.name, "");
        return g;
    }

    function canSend(room) {
        return session.signedIn && session.connected && Backend.published("talkRoomIntface") && isMember(room);
    }

    function fail(text) {
        lastError = text;
        console.warn("群聊:", text);
        return false;
    }

    // The directory may not have come yet after a sign-in; the history knows the name then.
    function memberName(userId) {
        return messenger.nameOf(userId);
    }

    function namesOf(ids) {
        var names = [];
        for (var i = 0; i < ids.length; i++)
            names.push(memberName(ids[i]));
        return names;
    }

    // A notice the user's own client wrote; the room's reflection of it is
    // recognised by its uuid.
    function addNotice(room, uuid, text) {
        var message = messenger.outgoingMessage(room, Kinds.GroupGeneral, text);
        message.uuid = uuid;
        messenger.add(message);
    }

    // ---- making a group

    // Makes a group with the colleagues `ids`; the room's address, or "" with
    // lastError set.
    function createGroup(name, ids) {
        lastError = "";
        ids = GroupBody.cleanIds(ids, session.userId);
        name = String(name || "").trim();
        if (ids.length === 0 || !session.signedIn || !session.connected || !Backend.published("talkRoomIntface")) {
            fail(ids.length === 0 ? qsTr("请至少选择一位同事") : qsTr("未连接，暂时无法创建群"));
            return "";
        }
        var names = namesOf(ids);
        if (name === "")
            name = GroupBody.joinNames([session.displayName].concat(names)).substr(0, 30);
        creating = { "ids": ids, "names": names, "name": name, "uuid": messenger.newUuid(), "room": "" };
        // The room is announced during the call, before its notice goes out.
        talkRoomIntface.CreateGroupRoom(name, GroupBody.memberList(ids), GroupBody.joinNames(names),
                                        session.displayName, creating.uuid);
        var room = creating.room;
        creating = null;
        if (room === "")
            fail(qsTr("创建群失败，请稍后再试"));
        return room;
    }

    function created(memberList, room, name) {
        if (creating === null || creating.room !== "") {
            console.warn("a group this scene did not ask for was made:", room, name);
            remember(room, { "name": name, "members": GroupBody.cleanIds(String(memberList).split(","), "") });
            return;
        }
        creating.room = room;
        remember(room, { "name": name, "members": creating.ids, "owner": session.userId, "joined": true });
        addNotice(room, creating.uuid, GroupBody.inviteNotice(session.displayName, creating.names));
    }

    // ---- members

    // Invitations and removals under way, by their notice's uuid, until the
    // room refuses one (kept for the session: a success is never reported).
    property var memberChanges: ({})

    // The room refused an invitation or removal: its notice shows why, and
    // the member list is as it was.
    function memberChangeRefused(room, uuid, condition) {
        messenger.undelivered(uuid, "members:" + condition);
        var change = memberChanges[uuid];
        delete memberChanges[uuid];
        var g = change !== undefined ? group(change.room) : null;
        if (g === null)
            return;
        var members = [];
        for (var i = 0; i < g.members.length; i++)
            if (change.added === undefined || change.added.indexOf(g.members[i]) < 0)
                members.push(g.members[i]);
        var removed = change.removed || [];
        for (var j = 0; j < removed.length; j++)
            if (members.indexOf(removed[j]) < 0)
                members.push(removed[j]);
        remember(change.room, { "members": members });
    }

    function inviteMembers(room, ids) {
        lastError = "";
        var g = group(room);
        ids = GroupBody.cleanIds(ids, session.userId);
        if (ids.length === 0)
            return fail(qsTr("请至少选择一位同事"));
        if (!canSend(room))
            return fail(qsTr("未连接或已不在本群中，暂时无法邀请"));
        var names = namesOf(ids);
        var uuid = messenger.newUuid();
        addNotice(room, uuid, GroupBody.inviteNotice(session.displayName, names));
        memberChanges[uuid] = { "room": room, "added": ids };
        var members = g.members.slice();
        for (var i = 0; i < ids.length; i++)
            if (members.indexOf(ids[i]) < 0)
                members.push(ids[i]);
        remember(room, { "members": members });
        talkRoomIntface._vAddGroudUser(GroupBody.memberList(ids), GroupBody.joinNames(names), room, g.name,
                                       session.displayName, uuid);
        return true;
    }

    function removeMembers(room, ids) {
        lastError = "";
        var g = group(room);
        ids = GroupBody.cleanIds(ids, session.userId);
        if (ids.length === 0)
            return fail(qsTr("请至少选择一位成员"));
        if (!canSend(room))
            return fail(qsTr("未连接或已不在本群中，暂时无法移出成员"));
        var names = namesOf(ids);
        var uuid = messenger.newUuid();
        addNotice(room, uuid, GroupBody.removeNotice(session.displayName, names));
        memberChanges[uuid] = { "room": room, "removed": ids };
        var members = [];
        for (var i = 0; i < g.members.length; i++)
            if (ids.indexOf(g.members[i]) < 0)
                members.push(g.members[i]);
        remember(room, { "members": members });
        talkRoomIntface._vDelGroudUser(GroupBody.memberList(ids), GroupBody.joinNames(names), room, g.name,
                                       session.displayName, uuid);
        return true;
    }

    // ---- invitations and removal, as the rooms report them

    // A room of the conference service invited the user (the room manager
    // drops any other). Only an invitation that names a colleague of the
    // directory by his own address is taken: a nickname in a room is anyone's
    // to take, so an invitation naming only one is logged and dropped.
    function invited(room, inviterJid) {
        if (!session.signedIn)
            return;
        if (messenger.colleaguesLoading) {
            pendingInvitations.push({ "room": String(room), "inviter": String(inviterJid) });
            return;
        }
        room = String(room);
        var from = String(inviterJid);
        var bare = from.split("/")[0].toLowerCase();
        if (bare === messenger.jidOf(session.userId).toLowerCase())
            return; // a room this client made invites the user himself: nothing to do
        var inviterId = Account.userIdOf(bare.split("@")[0]);
        var colleague = isGroup(room) && inviterId !== "" && inviterId !== session.userId
                && messenger.colleagueIndex(inviterId) >= 0 && bare === messenger.jidOf(inviterId).toLowerCase();
        if (colleague)
            join(room, inviterId);
        else
            console.warn("room invitation not from a colleague ignored:", room.length, "characters from",
                         from.substr(0, 200));
    }

    function join(room, inviterId) {
        var g = group(room);
        var members = g !== null ? g.members.slice() : [];
        if (inviterId !== "" && members.indexOf(inviterId) < 0)
            members.push(inviterId);
        g = remember(room, { "members": members, "joined": true });
        if (Backend.published("talkRoomIntface"))
            talkRoomIntface._bAddGroudRoom(g.room, session.node, g.seen);
    }

    function invitationsAfterDirectory() {
        var waiting = pendingInvitations;
        pendingInvitations = [];
        for (var i = 0; i < waiting.length; i++)
            invited(waiting[i].room, waiting[i].inviter);
        var messages = pendingMessages;
        pendingMessages = [];
        for (var j = 0; j < messages.length; j++)
            received(messages[j][0], messages[j][1], messages[j][2]);
    }

    // The room sent the user out of the group: it sends nothing more, and
    // is not entered again until a colleague invites the user anew.
    function left(room, reason) {
        console.log("群聊: removed from", room, reason);
        if (isMember(room))
            remember(room, { "joined": false });
    }

    // ---- sending

    function sendText(room, text) {
        text = String(text);
        if (text.trim() === "" || !canSend(room))
            return false;
        var message = messenger.outgoingMessage(room, Kinds.Text, text);
        message.status = Statuses.Sending;
        messenger.add(message);
        sendData(GroupBody.msgTypeOf(Kinds.Text), text, room, message.uuid);
        return true;
    }

    function uploadAndSend(message) {
        transfers.upload(message, function (msgType, data) { sendData(msgType, data, message.peerId, message.uuid) });
    }

    // Uploads a file, picture or voice clip and sends it to the group once
    // the OA server has stored it.
    function sendFile(room, pathOrUrl, kind, voiceTime) {
        if (!canSend(room))
            return false;
        var message = messenger.addFile(room, pathOrUrl, kind, voiceTime);
        if (message === null)
            return false;
        uploadAndSend(message);
        return true;
    }

    function retryUpload(room, uuid) {
        var message = canSend(room) ? messenger.retryable(room, uuid) : null;
        if (message !== null)
            uploadAndSend(message);
    }

    // Sends a failed message to the group again, as it was.
    function resend(room, uuid) {
        var message = canSend(room) ? messenger.resendable(room, uuid, Statuses.Sending) : null;
        if (message === null)
            return false;
        sendData(GroupBody.msgTypeOf(message.kind), message.data, room, uuid);
        return true;
    }

    // "Sending" until the room reflects the message to us, which it does
    // once every member has it; failed with the room's reason otherwise.
    function sendData(msgType, data, room, uuid) {
        messenger.change(room, uuid, { "status": Statuses.Sending, "reason": "" });
        talkRoomIntface.sendGroudRoomMsg(msgType, data, room, session.displayName, nameOf(room), uuid);
    }

    // ---- receiving

    // Who wrote a room message: the colleague whose own address the room
    // reported for the writer ({ id, name }), never the nickname, which any
    // member may take; without an address, an unknown member by nickname.
    function writer(senderJid, nick) {
        var bare = String(senderJid || "").toLowerCase();
        if (bare === "")
            return { "id": "", "name": qsTr("未知成员 %1").arg(nick) };
        var id = Account.userIdOf(bare.split("@")[0]);
        // Without any directory, an address of exactly a colleague's shape has to do.
        var known = messenger.colleagueIndex(id) >= 0 || messenger.noDirectory();
        if (id !== "" && known && bare === messenger.jidOf(id).toLowerCase())
            return { "id": id, "name": memberName(id) };
        return { "id": "", "name": qsTr("%1（非同事）").arg(bare) };
    }

    // A room message as the back end read it (talkRoomIntface's groupMessage),
    // and where it came from ("room/nick/receiver/id").
    function received(m, name, senderJid) {
        if (!session.signedIn)
            return;
        if (messenger.colleaguesLoading) {
            pendingMessages.push([m, name, senderJid]);
            return;
        }
        if (m.room === "") {
            console.warn("group message from no known room ignored:", name, String(m.text).substr(0, 200));
            return;
        }
        if (m.nick === "") {
            console.log("group message of the room itself ignored:", String(m.text).substr(0, 200));
            return;
        }
        if (m.empty) {
            console.log("group message without a body ignored:", name);
            return;
        }
        if (m.problem !== "")
            console.warn("group message shown as it came (" + m.problem + "):", String(m.text).substr(0, 200));
        var g = group(m.room);
        if (g === null)
            g = remember(m.room, { "name": m.groupName !== "" ? m.groupName : defaultName });
        else if (g.name === defaultName && m.groupName !== "")
            g = remember(m.room, { "name": m.groupName });
        var own = String(senderJid || "").toLowerCase() === messenger.jidOf(session.userId).toLowerCase();
        var outgoing = own;
        var author = own ? { "id": session.userId, "name": session.displayName } : writer(senderJid, m.nick);
        // The room delivers only while the user is in it: what it said up to now has come.
        list.setSeen(m.room, messenger.nowSeconds());
        var uuid = m.uuid !== "" ? m.uuid : m.id !== "" ? m.room + "#" + m.id : messenger.newUuid();
        if (!outgoing && author.id !== "" && g.members.indexOf(author.id) < 0)
            remember(m.room, { "members": g.members.concat([author.id]) });
        var isFile = Kinds.carriesFile(m.kind);
        var message = {
            "uuid": uuid, "peerId": m.room, "outgoing": outgoing, "kind": m.kind, "text": m.text,
            "url": m.url, "fileName": m.fileName, "fileSize": m.fileSize, "pictureHeight": m.height,
            "voiceTime": m.voiceTime,
            "sendTime": m.sendTime > 0 ? m.sendTime : messenger.nowSeconds(),
            // Who sent it is the room's word (the occupant's own address), not the body's.
            "sender": author.name,
            "status": outgoing ? Statuses.Sent : isFile ? Statuses.Received : Statuses.None, "localPath": "",
            "unread": !outgoing && !messenger.isReading(m.room)
        };
        // A notice is only shown: who is in the group is the room's word.
        if (!(outgoing ? messenger.add(message) : messenger.addIncoming(message)))
            return; // the reflection of a message of this client, or one that came twice
    }

    function openGroup(room) {
        return messenger.openChat(room);
    }
}
