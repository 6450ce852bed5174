import QtQuick 2.12
import QtTest 1.12

// The version check at sign-in: a newer client is offered in a dialog whose
// acceptance hands over to the updater; the running version is not offered.
TestCase {
    id: testCase
    name: "Update"
    when: windowShown

    property var root: null

    SceneDriver { id: driver }

    SignalSpy { id: answers }

    // Stands in for the updater hand-over, which would end the test run.
    QtObject {
        id: updater
        property var calls: []
        function openIpdatapress(url, version) { calls.push([url, version]); }
    }

    function initTestCase() {
        verify(typeof stack !== "undefined", "the local stack is running");
        root = driver.signedIn(testCase);
    }

    function cleanupTestCase() {
        driver.dispose();
    }

    function test_sameVersionIsNotOffered() {
        var notice = root.mainPage.updateNotice;
        notice.check(stack.oaAddress);
        answers.target = notice.checker;
        answers.signalName = "sigGetVersionSuccess";
        answers.clear();
        notice.check(stack.oaAddress);
        answers.wait(10000);
        compare(answers.signalArguments[0][0], "2021.07.11.1");
        verify(!root.mainPage.updateDialog.opened);
        compare(notice.offeredVersion, "");
    }

    function test_newerVersionIsOfferedInADialog() {
        var notice = root.mainPage.updateNotice;
        var dialog = root.mainPage.updateDialog;
        notice.check(stack.newerVersionAddress);
        tryVerify(function () { return dialog.opened; }, 10000, "the dialog offers the update");
        verify(findChild(dialog.contentItem, "updateText").text.indexOf("2099.01.01.1") >= 0);
        var checker = notice.checker;
        notice.checker = updater;
        try {
            dialog.accept();
            compare(updater.calls.length, 1);
            compare(updater.calls[0][0], stack.newerVersionAddress + "/packages/kiv-2099.01.01.1.deb");
            compare(updater.calls[0][1], "2099.01.01.1");
        } finally {
            notice.checker = checker;
        }
        // Declined once, the same version is not pressed on the user again.
        notice.reset();
        notice.check(stack.newerVersionAddress);
        tryCompare(notice, "offeredVersion", "2099.01.01.1", 10000);
        verify(!dialog.opened);
        notice.reset();
    }

    // Without an updater beside the program the package is fetched; one the
    // server does not have is reported in the notice, and the client goes on.
    function test_packageThatCannotBeHadIsReported() {
        var notice = root.mainPage.updateNotice;
        var dialog = root.mainPage.updateDialog;
        notice.reset();
        notice.check(stack.newerVersionAddress);
        tryCompare(notice, "offeredVersion", "2099.01.01.1", 10000);
        if (dialog.opened)
            dialog.reject();
        notice.update();
        verify(notice.fetching);
        compare(findChild(notice, "updateState").text, "正在下载新版本 2099.01.01.1…");
        tryCompare(notice, "failure", 2, 15000);
        verify(!notice.fetching);
        compare(findChild(notice, "updateState").text, "更新失败：安装包下载失败");
        notice.reset();
    }
}
