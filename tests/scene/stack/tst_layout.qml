import QtQuick 2.12
import QtTest 1.12

// No text pushes a control out of its window: every page at its window's
// smallest width, in both languages, with the longest texts it can show.
TestCase {
    id: testCase
    name: "Layout"
    when: windowShown

    property var root: null

    SceneDriver { id: driver }

    function initTestCase() {
        verify(typeof stack !== "undefined", "the local stack is running");
        driver.create();
    }

    function cleanupTestCase() {
        translator.load("zh");
        driver.dispose();
    }

    function topItem(window) {
        var item = window.contentItem;
        while (item.parent !== null)
            item = item.parent;
        return item;
    }

    // Visible items that reach beyond the window's right edge; what a
    // clipping item holds counts only as far as the clipping item itself.
    function beyond(item, width, found) {
        if (!item.visible || item.opacity === 0)
            return found;
        if (item.width > 0 && item.mapToItem(null, item.width, 0).x > width + 1)
            found.push(describe(item) + " in " + describe(item.parent) + " ends at "
                       + item.mapToItem(null, item.width, 0).x);
        if (!item.clip)
            for (var i = 0; i < item.children.length; i++)
                beyond(item.children[i], width, found);
        return found;
    }

    function describe(item) {
        if (item === null)
            return "nothing";
        return String(item) + (item.objectName ? " " + item.objectName : "")
                + (item.text !== undefined ? " “" + item.text + "”" : "");
    }

    function check(window, what) {
        window.width = window.minimumWidth;
        for (var l = 0; l < 2; l++) {
            translator.load(l === 0 ? "zh" : "en");
            wait(50); // the layouts settle
            var found = beyond(topItem(window), window.width, []);
            verify(found.length === 0, what + " (" + (l === 0 ? "zh" : "en") + "): " + found.join("; "));
        }
        translator.load("zh");
    }

    function test_pages() {
        var root = driver.root;
        var session = root.session;

        // Sign-in page: a failure, and the note on a plain http address.
        driver.fillIn(stack.oaAddress.replace(/^https?:/, "http:"), stack.user, stack.password);
        session.message = session.connectionFailedText + "，" + "请检查即时通讯服务器的地址和端口" + "，" + "请检查即时通讯服务器的地址和端口";
        session.failed = true;
        verify(findChild(root.loginPage, "unencryptedNote").visible);
        check(root, "sign-in page");
        session.message = "";

        driver.fillIn(stack.oaAddress, stack.user, stack.password);
        root.loginPage.signIn();
        tryVerify(function () { return !session.busy; }, 30000);
        verify(session.signedIn, session.message);

        // Main page: the connection lost and found again many times.
        session.displayName = "一个很长很长很长很长的名字用来测试";
        session.signature = "一段很长很长很长很长很长很长很长很长很长很长很长的个性签名";
        session.connectionText = session.connectionFailedText;
        session.connected = false;
        session.reconnections = 123;
        check(root, "main page, connection lost");
        root.mainPage.tabs.currentIndex = 1;
        check(root, "main page, colleagues");
        root.mainPage.tabs.currentIndex = 0;

        root.settingsPage.open();
        tryVerify(function () { return root.settingsPage.opened; }, 5000);
        root.settingsPage.report("服务器地址已保存，下次登录时生效服务器地址已保存，下次登录时生效", true);
        check(root, "settings page");
        root.settingsPage.close();

        // A chat window while the connection is down, and a group's window.
        var longName = "一个很长很长很长很长很长很长的同事名字";
        var directory = root.messenger.colleagues;
        var list = [];
        for (var i = 0; i < directory.count; i++) {
            var colleague = directory.get(i);
            if (colleague.userId === stack.peer)
                colleague.name = longName;
            list.push(colleague);
        }
        directory.load(JSON.stringify({ "colleagues": list }));
        tryCompare(directory, "count", list.length);
        tryVerify(function () { return directory.nameOf(stack.peer) === longName; });
        var chat = root.messenger.openChat(stack.peer);
        chat.peerName = "一个很长很长很长很长很长很长的同事名字";
        check(chat, "chat window, disconnected");
        chat.close();
        session.connected = true;
    }
}
