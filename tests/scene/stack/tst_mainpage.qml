import QtQuick 2.12
import QtTest 1.12

// The main window's own calls to the OA server: the directory with
// signatures, the user's signature, conversations kept on the server, and
// the offer of a newer client.
TestCase {
    id: testCase
    name: "MainPage"
    when: windowShown

    property var root: null

    SceneDriver { id: driver }

    function initTestCase() {
        verify(typeof stack !== "undefined", "the local stack is running");
        verify(stack.postServerMessage(stack.otherUser, "服务器上的留言"));
        root = driver.signedIn(testCase);
    }

    function cleanupTestCase() {
        driver.dispose();
    }

    function test_conversationKeptOnTheServerIsListed() {
        tryVerify(function () {
            var list = root.messenger.conversations;
            for (var i = 0; i < list.count; i++)
                if (list.get(i).peerId === stack.otherUser)
                    return list.get(i).summary === "服务器上的留言" && list.get(i).name === "测试丙";
            return false;
        }, 10000, "the server's conversation is in the list");
    }

    function test_signatureIsSavedAndShown() {
        var error = null;
        root.messenger.saveSignature("今天在家办公", function (text) { error = text; });
        tryVerify(function () { return error !== null; }, 10000);
        compare(error, "");
        compare(root.session.signature, "今天在家办公");
        compare(findChild(root.mainPage, "signature").text, "今天在家办公");
    }

    function test_signatureTheServerRefusesIsReported() {
        var before = root.session.signature;
        var error = null;
        root.messenger.saveSignature("两行\n签名", function (text) { error = text; });
        tryVerify(function () { return error !== null; }, 10000);
        compare(error, "签名不能包含换行");
        compare(root.session.signature, before);
    }

    function test_directoryShowsSignatures() {
        var colleagues = root.messenger.colleagues;
        tryCompare(colleagues, "count", 2, 10000, "everyone but the user");
        var peer = colleagues.get(root.messenger.colleagueIndex(stack.peer));
        compare(peer.name, "测试乙");
        compare(peer.signature, "在外出差");
        compare(colleagues.get(root.messenger.colleagueIndex(stack.otherUser)).signature, "");
    }

    function test_newerClientIsOffered() {
        var notice = root.mainPage.updateNotice;
        compare(notice.offeredVersion, "", "the same version is not offered");
        notice.check(stack.newerVersionAddress);
        tryCompare(notice, "offeredVersion", "2099.01.01.1", 10000);
        verify(notice.visible);
        compare(notice.packageUrl, stack.newerVersionAddress + "/packages/kiv-2099.01.01.1.deb");
        notice.reset();
        verify(!notice.visible);
    }

    function test_versionsCompareNumberByNumber_data() {
        return [
            { tag: "newer day", offered: "2021.07.12.1", newer: true },
            { tag: "same", offered: "2021.07.11.1", newer: false },
            { tag: "older", offered: "2020.12.31.9", newer: false },
            { tag: "longer", offered: "2021.07.11.1.1", newer: true },
            { tag: "ten after nine", offered: "2021.07.11.10", newer: true },
            { tag: "garbage", offered: "abc", newer: false }
        ];
    }
    function test_versionsCompareNumberByNumber(row) {
        compare(root.mainPage.updateNotice.isNewer(row.offered, "2021.07.11.1"), row.newer);
    }
}
