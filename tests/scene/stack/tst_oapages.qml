import QtQuick 2.12
import QtTest 1.12

// The OA server's pages through the real web windows, the OA development
// server, Prosody and the colleague's client: the OA entry opens the home page
// signed in, a group's picker changes its members in the room, and a message
// a page sends reaches the colleague.
TestCase {
    id: testCase
    name: "OaPages"
    when: windowShown

    property var root: null

    SceneDriver { id: driver }

    function initTestCase() {
        verify(typeof stack !== "undefined", "the local stack is running");
        root = driver.signedIn(testCase);
        tryVerify(function () { return root.messenger.colleagues.count > 0; }, 10000, "the directory came");
    }

    function cleanupTestCase() {
        stack.closeWebWindows();
        driver.dispose();
    }

    function cleanup() {
        stack.closeWebWindows();
        tryVerify(function () { return stack.webWindows().length === 0; }, 10000, "the web windows closed");
    }

    function lastRow(room) {
        return driver.lastRow(root.messenger.modelFor(room));
    }

    function test_oaEntriesOpenTheHomePageSignedIn() {
        var item = findChild(root.mainPage, "oaItem");
        verify(item !== null);
        item.triggered();
        tryVerify(function () { return stack.webWindows().indexOf("BrowserWindow|OA办公首页") >= 0; }, 30000,
                  "the home page of the signed-in user: " + stack.webWindows());
        stack.closeWebWindows();
        tryVerify(function () { return stack.webWindows().length === 0; }, 10000);
        root.morvane(); // the tray's "Morvane导航"
        tryVerify(function () { return stack.webWindows().indexOf("BrowserWindow|OA办公首页") >= 0; }, 30000,
                  "the tray opens it too: " + stack.webWindows());
    }

    function test_groupMembersThroughTheServersPicker() {
        var groups = root.groups;
        var room = groups.createGroup("OA选人", [stack.peer]);
        verify(room !== "", groups.lastError);
        tryVerify(function () { return stack.peerInvitations().indexOf(room) >= 0; }, 10000, "the colleague is invited");
        verify(stack.peerJoinRoom(room), "the colleague joins");
        var window = groups.openGroup(room);
        var tools = findChild(window.header, "groupTools");
        verify(findChild(tools, "oaPickerButton").visible);
        findChild(tools, "oaInviteItem").triggered();
        tryVerify(function () { return stack.webWindows().indexOf("sigWebEngnie|选择群成员") >= 0; }, 30000,
                  "the picker opened: " + stack.webWindows());

        // What the picker page sends when the user picks the other colleague.
        root.oaPages.platform._slot_webgetData(stack.otherUser, "测试丙", "ADD_GROUPUSER_LIST");
        tryVerify(function () { return lastRow(room).text === "测试甲邀请测试丙加入了本群"; }, 5000);
        compare(groups.membersOf(room).map(function (m) { return m.userId; }), [stack.peer, stack.otherUser]);

        findChild(tools, "oaRemoveItem").triggered();
        tryVerify(function () { return stack.webWindows().indexOf("sigWebEngnie|移出群成员") >= 0; }, 30000,
                  "the picker opened: " + stack.webWindows());
        root.oaPages.platform._slot_webgetData(stack.peer, "测试乙", "DEL_GROUPUSER_LIST");
        tryVerify(function () { return stack.peerWasKickedFrom(room); }, 10000, "the colleague is out");
        compare(lastRow(room).text, "测试甲将测试乙移出了本群");
        window.close();
    }

    function test_aPagesMessageReachesTheColleague() {
        var text = "来自OA页面 " + Date.now();
        transData.setData(stack.peer, text, "SEND_MSG");
        transData.setData(stack.peer, text, "SEND_MSG"); // a second window relays it too
        tryVerify(function () {
            return stack.peerBodies().filter(function (b) { return b.indexOf(text) >= 0; }).length === 1;
        }, 10000, "the colleague got it once");
        wait(200);
        compare(stack.peerBodies().filter(function (b) { return b.indexOf(text) >= 0; }).length, 1);
    }
}
