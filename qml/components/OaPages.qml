import QtQuick 2.12
import WebIEPlatform 1.0
import WebRunPlatform 1.0
import "../js/Backend.js" as Backend
import "../js/OaAddress.js" as OaAddress

// The OA server's pages in the client's web windows: its home page in the
// tabbed browser, its group member picker in a platform window, and what
// those pages send back: colleagues to invite to or remove from the group
// whose picker is open, a message for a colleague.
Item {
    id: oaPages
    visible: false

    property var session: null
    property var messenger: null
    property var groups: null
    // The back end's web windows; a test hands in its own.
    property var platform: ownPlatform
    property var browser: ownBrowser
    // The group whose members the picker last opened changes.
    property string pickerRoom: ""
    property var heardThisTurn: []

    WebRunPlatform { id: ownPlatform }
    WebIEPlatform { id: ownBrowser }

    Connections {
        target: oaPages.platform
        function on_sig_webgetDatal(a, b, c) { oaPages.heard(c, a, b) }
    }

    Connections {
        target: Backend.published("transData") ? transData : null
        function on_sig_trigger(key, key1, data) {
            // Member lists come through the platform as well; only messages are taken here.
            if (data === "SEND_MSG")
                oaPages.heard(data, key, key1);
        }
    }

    Connections {
        target: oaPages.session
        function onSignedOut() { oaPages.pickerRoom = "" }
    }

    // The OA home page in the tabbed browser, signed in.
    function openHome() {
        if (session === null || !session.signedIn)
            return false;
        var url = OaAddress.home(session.serverAddress, session.sessionId);
        if (url === "")
            return false;
        browser._vNewWindows_KIVbrowser(url, qsTr("OA办公") + language.tr, false);
        return true;
    }

    // A page of the OA server (its origin only) in the tabbed browser, signed
    // in as its home page is; false for any other address.
    function openPage(url) {
        if (session === null || !session.signedIn)
            return false;
        url = String(url);
        var origin = OaAddress.origin(session.serverAddress);
        if (origin === "" || (url.slice(0, origin.length + 1) !== origin + "/" && url !== origin))
            return false;
        browser._vNewWindows_KIVbrowser(OaAddress.withSession(url, session.sessionId),
                                        qsTr("OA办公") + language.tr, false);
        return true;
    }

    // The server's picker for the group `room`: "invite" or "remove".
    function pickMembers(room, what) {
        if (session === null || !session.signedIn || !groups.canSend(room))
            return false;
        var members = [session.userId];
        var others = groups.membersOf(room);
        for (var i = 0; i < others.length; i++)
            members.push(others[i].userId);
        var url = OaAddress.memberPicker(session.serverAddress, what, members, session.sessionId);
        if (url === "")
            return false;
        pickerRoom = room;
        platform._vNewWindows(url, what === "invite" ? qsTr("邀请同事加入本群") + language.tr
                                                     : qsTr("将成员移出本群") + language.tr, false);
        return true;
    }

    // Every open platform window relays a page's message once: it is acted on
    // once, after the windows have all been heard.
    function heard(command, first, second) {
        for (var i = 0; i < heardThisTurn.length; i++) {
            var m = heardThisTurn[i];
            if (m.command === command && m.first === first && m.second === second)
                return;
        }
        heardThisTurn.push({ "command": command, "first": first, "second": second });
        if (heardThisTurn.length === 1)
            Qt.callLater(actOnHeard);
    }

    function actOnHeard() {
        var list = heardThisTurn;
        heardThisTurn = [];
        for (var i = 0; i < list.length; i++)
            actOn(list[i].command, list[i].first, list[i].second);
    }

    function idList(text) {
        var ids = [];
        var parts = String(text).split(",");
        for (var i = 0; i < parts.length; i++)
            if (parts[i].trim() !== "")
                ids.push(parts[i].trim());
        return ids;
    }

    function actOn(command, first, second) {
        if (session === null || !session.signedIn)
            return;
        if (command === "ADD_GROUPUSER_LIST" || command === "DEL_GROUPUSER_LIST") {
            if (pickerRoom === "") {
                console.warn("OA page: a member list for no open picker, ignored:", command);
                return;
            }
            if (command === "ADD_GROUPUSER_LIST") {
                groups.inviteMembers(pickerRoom, idList(first));
                pickerRoom = ""; // the picker closed with it
            } else {
                groups.removeMembers(pickerRoom, idList(first));
            }
        } else if (command === "SEND_MSG") {
            if (/clickRoomNameWeb|dismissRoom|recoverRoom/.test(first)) {
                console.log("OA page: room action not carried out by this client:", first);
                return;
            }
            if (first === session.userId || messenger.colleagueIndex(first) < 0) {
                console.warn("OA page: message for someone not in the directory, not sent:", first);
                return;
            }
            messenger.sendText(first, second);
        }
    }

    Language { id: language }
}
