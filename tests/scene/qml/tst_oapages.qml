import QtQuick 2.12
import QtTest 1.12
import "../../../qml/components"

// How the scene uses the OA server's pages: the addresses it opens them at,
// and what it does with what they send, once per message however many web
// windows relay it. The web windows, the groups and the messenger are played
// here; the relay "transData" is the back end's own.
TestCase {
    id: testCase
    name: "OaPages"

    QtObject {
        id: session
        property bool signedIn: true
        property string serverAddress: "http://oa.test:8090/"
        property string sessionId: "8E1F"
        property string userId: "25"
        signal signedOut()
    }

    QtObject {
        id: groups
        property var changes: []
        function canSend(room) { return room === "g1@conference.localhost" }
        function membersOf(room) { return [{ "userId": "26", "name": "李娜" }] }
        function inviteMembers(room, ids) { changes.push("invite " + room + " " + ids.join(",")); return true }
        function removeMembers(room, ids) { changes.push("remove " + room + " " + ids.join(",")); return true }
    }

    QtObject {
        id: messenger
        property var sent: []
        function colleagueIndex(id) { return ["25", "26", "27"].indexOf(id) }
        function sendText(peerId, text) { sent.push(peerId + " " + text); return true }
    }

    QtObject {
        id: platform
        property var opened: []
        signal _sig_webgetDatal(string a, string b, string c)
        function _vNewWindows(url, title, maxshow) { opened.push(url + " " + title + " " + maxshow) }
        // Every open platform window relays a page's message.
        function relay(windows, a, b, c) {
            for (var i = 0; i < windows; i++) {
                _sig_webgetDatal(a, b, c);
                transData.setData(a, b, c);
            }
        }
    }

    QtObject {
        id: browser
        property var opened: []
        function _vNewWindows_KIVbrowser(url, title, fullScreen) { opened.push(url + " " + fullScreen) }
    }

    OaPages {
        id: pages
        session: session
        messenger: messenger
        groups: groups
        platform: platform
        browser: browser
    }

    function init() {
        session.signedIn = true;
        groups.changes = [];
        messenger.sent = [];
        platform.opened = [];
        browser.opened = [];
        pages.pickerRoom = "";
    }

    // What was heard in one turn is acted on in the next.
    function settle() {
        wait(0);
        wait(0);
    }

    function test_homePageOpensSignedIn() {
        verify(pages.openHome());
        compare(browser.opened, ["http://oa.test:8090/pages/home?JSESSIONID1=8E1F false"]);
        session.signedIn = false;
        verify(!pages.openHome());
        compare(browser.opened.length, 1);
    }

    // A link in a message opens in the OA web window, signed in, only when it
    // is the OA server's own (its scheme, host and port); any other is for
    // the caller to show first.
    function test_onlyTheServersOwnPagesOpenHere_data() {
        return [
            { tag: "a page", url: "http://oa.test:8090/pages/notice?id=7", own: true,
              opened: "http://oa.test:8090/pages/notice?id=7&JSESSIONID1=8E1F" },
            { tag: "the origin itself", url: "http://oa.test:8090", own: true,
              opened: "http://oa.test:8090?JSESSIONID1=8E1F" },
            { tag: "another port", url: "http://oa.test:8091/pages/notice", own: false },
            { tag: "another scheme", url: "https://oa.test:8090/pages/notice", own: false },
            { tag: "a longer host", url: "http://oa.test:80901/x", own: false },
            { tag: "user info before another host", url: "http://oa.test:8090@evil.test/", own: false },
            { tag: "a host that begins alike", url: "http://oa.test:8090.evil.test/", own: false },
            { tag: "another host", url: "http://evil.test/pages/notice", own: false }
        ];
    }
    function test_onlyTheServersOwnPagesOpenHere(data) {
        compare(pages.openPage(data.url), data.own);
        compare(browser.opened, data.own ? [data.opened + " false"] : []);
        session.signedIn = false;
        verify(!pages.openPage(data.url), "signed out");
    }

    function test_pickerOfAGroup() {
        verify(pages.pickMembers("g1@conference.localhost", "invite"));
        compare(platform.opened, ["http://oa.test:8090/pages/member-picker?action=add&members=25%2C26"
                                  + "&JSESSIONID1=8E1F 邀请同事加入本群 false"]);
        verify(pages.pickMembers("g1@conference.localhost", "remove"));
        verify(platform.opened[1].indexOf("action=remove&members=25%2C26&JSESSIONID1=8E1F ") > 0);
        verify(!pages.pickMembers("other@conference.localhost", "invite"), "not a member there");
        verify(!pages.pickMembers("g1@conference.localhost", "drop"));
        compare(platform.opened.length, 2);
    }

    function test_addedMembersAreInvitedOnce() {
        pages.pickMembers("g1@conference.localhost", "invite");
        platform.relay(3, "27, 28", "王芳,Alice", "ADD_GROUPUSER_LIST");
        settle();
        compare(groups.changes, ["invite g1@conference.localhost 27,28"]);
        // The picker closed with it: a later list has no group.
        platform.relay(1, "29", "Bob", "ADD_GROUPUSER_LIST");
        settle();
        compare(groups.changes.length, 1);
    }

    function test_removedMembersAsOftenAsTheUserSends() {
        pages.pickMembers("g1@conference.localhost", "remove");
        platform.relay(2, "26", "李娜", "DEL_GROUPUSER_LIST");
        settle();
        platform.relay(2, "27", "王芳", "DEL_GROUPUSER_LIST");
        settle();
        compare(groups.changes, ["remove g1@conference.localhost 26", "remove g1@conference.localhost 27"]);
    }

    function test_pageMessages_data() {
        return [
            { tag: "to a colleague", to: "26", sent: ["26 你好\n明天见"] },
            { tag: "to oneself", to: "25", sent: [] },
            { tag: "to nobody known", to: "99", sent: [] },
            { tag: "room action", to: "clickRoomNameWeb:g1", sent: [] }
        ];
    }
    function test_pageMessages(row) {
        platform.relay(3, row.to, "你好\n明天见", "SEND_MSG");
        settle();
        compare(messenger.sent, row.sent);
        compare(groups.changes, []);
    }

    function test_nothingOnceSignedOut() {
        pages.pickMembers("g1@conference.localhost", "remove");
        session.signedIn = false;
        platform.relay(1, "26", "李娜", "DEL_GROUPUSER_LIST");
        platform.relay(1, "26", "你好", "SEND_MSG");
        settle();
        compare(groups.changes, []);
        compare(messenger.sent, []);
    }
}
