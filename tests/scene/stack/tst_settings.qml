import QtQuick 2.12
import QtTest 1.12

// The settings page: each setting lands in the settings file and is read back
// by the part of the program that uses it; the language switch translates the
// scene; the new-message sound comes from the back end alone.
TestCase {
    id: testCase
    name: "Settings"
    when: windowShown

    property var root: null
    property var page: null

    SceneDriver { id: driver }

    function initTestCase() {
        verify(typeof stack !== "undefined", "the local stack is running");
        root = driver.signedIn(testCase);
        page = root.settingsPage;
    }

    function cleanupTestCase() {
        page.setLanguage("zh");
        driver.dispose();
    }

    function init() {
        root.mainPage.settingsRequested();
        tryVerify(function () { return page.opened; }, 5000, "the settings page opens");
    }

    function cleanup() {
        page.close();
    }

    function setting(group, key) {
        return page.fileIo.readIniFile(group, key);
    }

    function test_cacheFolderIsUsedForReceivedFiles() {
        var folder = stack.filePath("缓存 目录");
        verify(page.setCacheBase("file://" + encodeURI(folder) + "//"), page.message);
        compare(setting("openfiledialog", "savepath"), folder, "stored without the trailing slashes");
        compare(stack.cacheBase(), folder);
        verify(stack.receivedFilesFolder().indexOf(folder + "/morvane_kiv/Cache/file/") === 0);
        compare(page.cacheLabel.text, folder);

        verify(!page.setCacheBase("relative/folder"));
        verify(page.failed);
        compare(setting("openfiledialog", "savepath"), folder, "a refused folder changes nothing");

        verify(page.setCacheBase(""));
        compare(setting("openfiledialog", "savepath"), "");
        verify(stack.cacheBase() !== folder, "back to the documents folder");
        compare(page.cacheLabel.text, "文档文件夹（默认）");
    }

    // The folder picked in the dialog is the one saved, not the folder the
    // dialog was showing; the next dialog starts there.
    function test_cacheFolderIsChosenThroughTheDialog() {
        var picked = stack.filePath("选中的缓存目录");
        verify(stack.makeFolder(picked));
        root.requestActivate();
        stack.answerNextSaveDialog(picked);
        mouseClick(findChild(page.contentItem, "chooseCacheButton"));
        tryVerify(function () { return stack.dialogAnswered(); }, 10000, "the dialog opened");
        compare(stack.answeredDialogFolder(), stack.documentsFolder(), "first in the documents folder");
        tryCompare(page, "cacheBase", picked, 5000);
        compare(setting("openfiledialog", "savepath"), picked);

        stack.answerNextSaveDialog("");
        mouseClick(findChild(page.contentItem, "chooseCacheButton"));
        tryVerify(function () { return stack.dialogAnswered(); }, 10000);
        compare(stack.answeredDialogFolder(), picked, "then where the last one ended");
        wait(200);
        compare(setting("openfiledialog", "savepath"), picked, "cancelled: unchanged");
        verify(page.setCacheBase(""));
    }

    function test_soundSwitchIsReadByTheChatSound() {
        var sound = findChild(page.contentItem, "soundSwitch");
        verify(sound.checked, "sounds are on when nothing is set");
        mouseClick(sound);
        compare(setting("IM", "newmsgSound"), "false");
        verify(!stack.soundSwitchedOn(), "a chat object built now stays silent");
        verify(page.message.indexOf("重新启动") >= 0, "the page says when it counts");
        mouseClick(sound);
        compare(setting("IM", "newmsgSound"), "true");
        verify(stack.soundSwitchedOn());
        page.close();
        page.open();
        verify(page.soundSwitch.checked, "the page shows what is stored");
    }

    // One text of each page, and choices the user made, as the language changes.
    function sceneTexts(window) {
        return {
            "settings title": page.title.text,
            "settings menu item": findChild(root.mainPage, "settingsItem").text,
            "conversations tab": root.mainPage.tabs.itemAt(0).text,
            "sign-in button": root.loginPage.signInButton.text,
            "connection state": findChild(root.loginPage, "connectionLabel").text,
            "network choice": root.loginPage.networkBox.displayText,
            "send button": findChild(window.contentItem, "sendButton").text,
            "chat window title": window.title.substring(window.title.indexOf(" - ")),
            "language chosen": page.languageBox.currentIndex,
            "address hint": page.addressFields.itemAt(2).placeholderText,
            "typed address": page.addressFields.itemAt(1).text
        };
    }

    function compareTexts(actual, expected, when) {
        for (var key in expected)
            compare(actual[key], expected[key], key + ", " + when);
    }

    function test_languageSwitchTranslatesTheScene() {
        var window = root.messenger.openChat(stack.peer);
        var network = root.loginPage.networkBox.currentIndex;
        root.loginPage.networkBox.currentIndex = 2;
        var typed = page.addressFields.itemAt(1).text;
        page.addressFields.itemAt(1).text = "http://10.9.9.9:8080";
        try {
            var chinese = sceneTexts(window);
            compareTexts(chinese, { "settings title": "设置", "settings menu item": "设置", "conversations tab": "会话",
                                    "sign-in button": "登录", "connection state": "即时通讯服务连接成功",
                                    "network choice": "外网", "send button": "发送",
                                    "chat window title": " - OA办公Morvane", "language chosen": 0,
                                    "address hint": "外网地址", "typed address": "http://10.9.9.9:8080" }, "at first");
            page.languageBox.currentIndex = 1;
            page.languageBox.activated(1);
            compare(setting("def", "language"), "en");
            compareTexts(sceneTexts(window), { "settings title": "Settings", "settings menu item": "Settings",
                                               "conversations tab": "Conversations", "sign-in button": "Sign in",
                                               "connection state": "Connected to the messaging service",
                                               "network choice": "External network", "send button": "Send",
                                               "chat window title": " - OA Morvane", "language chosen": 1,
                                               "address hint": "External network address",
                                               "typed address": "http://10.9.9.9:8080" }, "in English");
            page.languageBox.currentIndex = 0;
            page.languageBox.activated(0);
            compare(setting("def", "language"), "zh");
            compareTexts(sceneTexts(window), chinese, "back in Chinese");
        } finally {
            window.close();
            page.setLanguage("zh");
            root.loginPage.networkBox.currentIndex = network;
            page.addressFields.itemAt(1).text = typed;
        }
    }

    // The stored language counts from the start of the scene.
    function test_storedLanguageIsLoadedAtStart() {
        page.fileIo.writeIniFile("def", "language", "en");
        var other = null;
        try {
            var component = Qt.createComponent(Qt.resolvedUrl("../../../qml/main.qml"));
            other = component.createObject(null);
            verify(other !== null, component.errorString());
            compare(other.loginPage.signInButton.text, "Sign in");
            compare(page.title.text, "Settings", "the language is the program's");
        } finally {
            if (other !== null)
                other.destroy();
            page.setLanguage("zh");
        }
        compare(page.title.text, "设置");
    }

    function test_serverAddressesAreReadAtTheNextSignIn() {
        var port = setting("IM", "xmppPort");
        var typed = setting("login", "dnsip");
        try {
            page.networkBox.currentIndex = 2;
            page.addressFields.itemAt(1).text = "http://10.1.0.1:8080";
            page.addressFields.itemAt(2).text = "http://oa.example.com:80/";
            verify(page.saveServers(), page.message);
            compare(setting("login", "dnsip"), "");
            compare(setting("login", "useroutnetlogin"), "1");
            compare(setting("login", "oainnet"), "http://10.1.0.1:8080");
            compare(setting("login", "oaoutnet"), "http://oa.example.com:80/");
            compare(setting("IM", "xmppPort"), port, "the messaging port is kept");
            compare(stack.serverHost(), "oa.example.com");
            verify(page.message.indexOf("下次登录") >= 0);

            page.networkBox.currentIndex = 0;
            page.addressFields.itemAt(0).text = "http://10.0.0.5:8080/oa";
            verify(page.saveServers());
            compare(stack.serverHost(), "10.0.0.5");

            page.xmppPortField.text = "70000";
            verify(!page.saveServers());
            compare(setting("IM", "xmppPort"), port);
            page.xmppPortField.text = port;
            page.addressFields.itemAt(0).text = " ";
            verify(!page.saveServers(), "an empty address is refused");
            compare(stack.serverHost(), "10.0.0.5");
        } finally {
            page.fileIo.writeIniFile("login", "dnsip", typed);
        }
        // The sign-in page offers what was stored.
        root.loginPage.load();
        compare(root.loginPage.addressField.text, typed);
    }

    function test_messageSoundComesFromTheBackEndOnly() {
        page.close();
        var before = stack.chatSoundsStarted();
        var id = "sound-" + Date.now();
        stack.peerSend(JSON.stringify({ "type": "text", "data": "有声音吗", "send_time": "1",
                                        "name": "测试乙", "uuid": id }));
        tryVerify(function () { return root.messenger.conversations.count > 0
                                       && root.messenger.conversations.get(0).summary === "有声音吗"; },
                  10000, "the message arrived");
        tryVerify(function () { return stack.chatSoundsStarted() === before + 1; }, 5000, "the back end played it");
        var window = root.messenger.openChat(stack.peer);
        compare(stack.soundPlayersUnder(root), []);
        compare(stack.soundPlayersUnder(window), []);
        window.close();
        compare(stack.chatSoundsStarted(), before + 1, "one sound for one message");
    }
}
