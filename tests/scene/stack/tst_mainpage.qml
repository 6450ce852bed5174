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

    // Who the directory shows for what is typed in its search field.
    function test_colleagueSearch_data() {
        return [
            { tag: "part of the name", typed: "乙", shown: ["测试乙"] },
            { tag: "full pinyin", typed: "ceshibing", shown: ["测试丙"] },
            { tag: "initials", typed: "csy", shown: ["测试乙"] },
            { tag: "letter case", typed: "CSY", shown: ["测试乙"] },
            { tag: "mixed", typed: "ceshiy", shown: ["测试乙"] },
            { tag: "from the middle", typed: "shi", shown: ["测试乙", "测试丙"] },
            { tag: "user id", typed: stack.peer, shown: ["测试乙"] },
            { tag: "blanks around", typed: " ce shi ", shown: ["测试乙", "测试丙"] },
            { tag: "nobody", typed: "wang", shown: [] },
            { tag: "empty", typed: "", shown: ["测试乙", "测试丙"] }
        ];
    }

    function test_colleagueSearch(row) {
        var page = root.mainPage;
        page.tabs.currentIndex = 1;
        tryCompare(root.messenger.colleagues, "count", 2, 10000);
        findChild(page, "filterField").text = row.typed;
        var list = page.colleagueList;
        var shown = [];
        for (var i = 0; i < list.count; i++) {
            var item = list.itemAtIndex(i);
            if (item !== null && item.visible)
                shown.push(list.model.get(i).name);
        }
        compare(shown.sort(), row.shown.sort());
        findChild(page, "filterField").text = "";
        page.tabs.currentIndex = 0;
    }

    // A colleague's new signature shows while one is signed in: the directory
    // is asked again when it is looked at.
    function test_signaturesAreRefreshed() {
        verify(stack.peerSetsSignature("明天回来"));
        root.messenger.directory.lastFetch = 0; // the last look is long ago
        root.mainPage.tabs.currentIndex = 1;
        tryVerify(function () {
            var i = root.messenger.colleagueIndex(stack.peer);
            return i >= 0 && root.messenger.colleagues.get(i).signature === "明天回来";
        }, 10000, "the new signature");
        root.mainPage.tabs.currentIndex = 0;
        verify(stack.peerSetsSignature("在外出差"));
    }

    // The signature dialog: Enter saves, Esc leaves it as it was.
    function test_signatureDialogKeys() {
        root.mainPage.updateDialog.close(); // an offer another test left open
        root.requestActivate();
        tryVerify(function () { return root.active; }, 5000, "the main window is active");
        var label = findChild(root.mainPage, "signature");
        var before = root.session.signature;
        mouseClick(label);
        var field = findChild(root, "signatureField");
        tryVerify(function () { return field.activeFocus; }, 5000, "the field has the focus");
        field.selectAll();
        keyClick(Qt.Key_X);
        keyClick(Qt.Key_Escape);
        tryVerify(function () { return !field.visible; }, 5000, "Esc closes it");
        wait(300);
        compare(root.session.signature, before, "nothing saved");

        mouseClick(label);
        tryVerify(function () { return field.activeFocus; }, 5000);
        field.text = "回车保存";
        keyClick(Qt.Key_Return);
        tryCompare(root.session, "signature", "回车保存", 10000);
        verify(!field.visible);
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
