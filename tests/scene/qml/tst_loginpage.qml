import QtQuick 2.12
import QtTest 1.12
import FileIo 1.0

// The sign-in page and the settings it keeps: the server address typed or
// chosen by network, and the last user.
TestCase {
    name: "LoginPage"
    when: windowShown

    property var root: null

    FileIo { id: fileIo }

    function scene() {
        var component = Qt.createComponent(Qt.resolvedUrl("../../../qml/main.qml"));
        compare(component.status, Component.Ready, component.errorString());
        return component.createObject(null);
    }

    function clearSettings() {
        var keys = ["dnsip", "useroutnetlogin", "oainnet", "oaoutnet", "oatestnet", "lastuser"];
        for (var i = 0; i < keys.length; i++)
            fileIo.writeIniFile("login", keys[i], "");
    }

    function init() {
        clearSettings();
        root = scene();
    }

    function cleanup() {
        root.destroy();
        root = null;
    }

    // Nothing reachable answers here: the sign-in fails at once, after the
    // page has stored what it was given.
    readonly property string nowhere: "http://127.0.0.1:9"

    function signIn(network, address) {
        var page = root.loginPage;
        page.networkBox.currentIndex = network;
        page.addressField.text = address;
        page.userField.text = "25";
        page.passwordField.text = "secret";
        page.signIn();
        tryVerify(function () { return !root.session.busy; }, 15000);
    }

    function test_freshSettingsAskForAnAddress() {
        compare(root.loginPage.networkBox.currentIndex, 0);
        compare(root.loginPage.addressField.text, "");
        verify(!root.loginPage.signInButton.enabled);
    }

    // Typing starts where something is missing: the password once the last
    // user is filled in.
    function test_typingStartsInTheFirstEmptyField_data() {
        return [
            { tag: "no last user", lastUser: "", focused: "userField" },
            { tag: "last user known", lastUser: "25", focused: "passwordField" },
        ];
    }

    function test_typingStartsInTheFirstEmptyField(row) {
        fileIo.writeIniFile("login", "lastuser", row.lastUser);
        root.destroy();
        root = scene();
        var page = root.loginPage;
        compare(page.userField.text, row.lastUser);
        root.requestActivate();
        tryVerify(function () { return root.active; });
        tryVerify(function () { return page[row.focused].activeFocus; }, 5000, row.focused + " has the focus");
    }

    function test_networkChoiceIsStored_data() {
        return [
            { tag: "typed address", network: 0, key: "dnsip", choice: "" },
            { tag: "internal", network: 1, key: "oainnet", choice: "0" },
            { tag: "external", network: 2, key: "oaoutnet", choice: "1" },
            { tag: "test", network: 3, key: "oatestnet", choice: "2" }
        ];
    }
    function test_networkChoiceIsStored(row) {
        fileIo.writeIniFile("login", "dnsip", "http://old.example");
        signIn(row.network, nowhere);
        compare(fileIo.readIniFile("login", row.key), nowhere);
        if (row.network > 0) {
            compare(fileIo.readIniFile("login", "dnsip"), "", "a typed address would win over the choice");
            compare(fileIo.readIniFile("login", "useroutnetlogin"), row.choice);
        }
        // The next start offers the same choice and address.
        root.destroy();
        root = scene();
        compare(root.loginPage.networkBox.currentIndex, row.network);
        compare(root.loginPage.addressField.text, nowhere);
    }

    function test_choosingANetworkShowsItsAddress() {
        fileIo.writeIniFile("login", "oainnet", "http://inner:1");
        fileIo.writeIniFile("login", "oaoutnet", "http://outer:2");
        root.destroy();
        root = scene();
        var box = root.loginPage.networkBox;
        compare(box.currentIndex, 3, "no typed address and no choice: the test network");
        box.currentIndex = 1;
        box.activated(1);
        compare(root.loginPage.addressField.text, "http://inner:1");
        box.currentIndex = 2;
        box.activated(2);
        compare(root.loginPage.addressField.text, "http://outer:2");
    }

    function test_failureIsShownAndThePasswordCleared() {
        signIn(0, nowhere);
        verify(root.session.failed);
        compare(root.session.message, "无法连接OA服务器，请检查服务器地址和网络");
        compare(root.loginPage.passwordField.text, "", "a password is not kept in the field after a try");
        compare(root.loginPage.userField.text, "25");
    }

    function test_missingInputIsRefused_data() {
        return [
            { tag: "no address", address: "", user: "25", password: "x", message: "请填写正确的服务器地址" },
            { tag: "bad address", address: "ftp://h", user: "25", password: "x", message: "请填写正确的服务器地址" },
            { tag: "no user", address: nowhere, user: "  ", password: "x", message: "请输入用户名和密码" },
            { tag: "no password", address: nowhere, user: "25", password: "", message: "请输入用户名和密码" }
        ];
    }
    function test_missingInputIsRefused(row) {
        verify(!root.session.signIn(row.address, row.user, row.password));
        compare(root.session.message, row.message);
        verify(!root.session.busy);
    }

    // Plain http sends the password unencrypted: the page says so.
    function test_plainHttpIsNamedUnencrypted_data() {
        return [
            { tag: "http", address: "http://oa.example.com:8080", shown: true },
            { tag: "HTTP with blanks", address: "  HTTP://oa.example.com", shown: true },
            { tag: "https", address: "https://oa.example.com", shown: false },
            { tag: "no scheme (https first)", address: "oa.example.com", shown: false }
        ];
    }

    function test_plainHttpIsNamedUnencrypted(data) {
        root.loginPage.addressField.text = data.address;
        var note = findChild(root.loginPage, "unencryptedNote");
        verify(note !== null);
        compare(note.visible, data.shown);
    }

    // An address without a scheme is tried over https, then over http.
    function test_addressWithoutSchemeTriesHttpsFirst_data() {
        return [
            { tag: "bare host", address: "oa.example.com:8080",
              tried: ["https://oa.example.com:8080", "http://oa.example.com:8080"] },
            { tag: "http", address: "http://oa.example.com", tried: ["http://oa.example.com"] },
            { tag: "https", address: "https://oa.example.com", tried: ["https://oa.example.com"] }
        ];
    }

    function test_addressWithoutSchemeTriesHttpsFirst(data) {
        compare(root.session.addressesToTry(data.address), data.tried);
    }

    // Nothing answers there over https: the user is told so and asked
    // before plain http, which, once allowed, fails as well.
    function test_unreachableBareAddressAsksThenFailsOnce() {
        var page = root.loginPage;
        page.networkBox.currentIndex = 0;
        page.addressField.text = "127.0.0.1:9";
        page.userField.text = "25";
        page.passwordField.text = "secret";
        page.signIn();
        try {
            tryCompare(root.session, "phase", "askHttp", 15000);
            compare(root.session.serverAddress, "https://127.0.0.1:9");
            verify(root.session.httpQuestion.indexOf("服务器拒绝了https连接") >= 0, root.session.httpQuestion);
            root.session.answerPlainHttp(true);
            tryVerify(function () { return !root.session.busy; }, 15000);
            verify(!root.session.signedIn);
            verify(root.session.failed);
            compare(root.session.serverAddress, "http://127.0.0.1:9");
        } finally {
            fileIo.writeIniFile("plainHttp", "127.0.0.1:9", "");
        }
    }
}
