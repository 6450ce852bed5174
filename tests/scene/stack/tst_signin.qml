import QtQuick 2.12
import QtTest 1.12
import FileIo 1.0

// Signing in and out through the sign-in page, against the real servers.
TestCase {
    id: testCase
    name: "SignIn"
    when: windowShown

    property var root: null

    FileIo { id: fileIo }
    SceneDriver { id: driver }

    function init() {
        verify(typeof stack !== "undefined", "the local stack is running");
        root = driver.create();
    }

    function cleanup() {
        driver.dispose();
        root = null;
    }

    function signIn(address, user, password) {
        driver.fillIn(address, user, password);
        mouseClick(root.loginPage.signInButton);
        verify(root.session.busy || root.session.failed);
    }

    function waitUntilIdle() {
        tryVerify(function () { return !root.session.busy; }, 30000, "the sign-in ends");
    }

    function test_signInAndSwitchUser() {
        signIn(stack.oaAddress, stack.user, stack.password);
        waitUntilIdle();
        verify(root.session.signedIn, root.session.message);
        compare(root.session.connectionText, "即时通讯服务连接成功");
        tryVerify(function () {
            return /^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$/.test(root.session.loginTime);
        }, 5000, "the login time is shown");
        compare(root.session.displayName, "测试甲");
        compare(root.session.node, "1pq" + stack.user);
        verify(root.mainPage.visible);
        verify(fileIo.findstrusersharememory(stack.user), "the account is in the computer's list");
        compare(fileIo.readIniFile("login", "dnsip"), stack.oaAddress);
        compare(fileIo.readIniFile("IMRegistered", root.session.node), "1");
        tryCompare(root.messenger.colleagues, "count", 2);
        compare(root.messenger.colleagues.get(0).name, "测试乙");

        var sessionId = root.session.sessionId;
        compare(stack.sessionStatus(sessionId), 200);

        root.switchUser();
        verify(!root.session.signedIn);
        verify(root.loginPage.visible);
        compare(root.loginPage.userField.text, stack.user, "the last user is offered again");
        verify(!fileIo.findstrusersharememory(stack.user), "the account left the computer's list");
        tryVerify(function () { return stack.sessionStatus(sessionId) === 401; }, 5000, "the OA session ended");
    }

    function test_reconnectionsAreShown() {
        signIn(stack.oaAddress, stack.user, stack.password);
        waitUntilIdle();
        verify(root.session.signedIn, root.session.message);
        var label = findChild(root.mainPage, "reconnections");
        verify(!label.visible);
        loginServer.sigAddReconnectionNum();
        loginServer.sigAddReconnectionNum();
        tryCompare(root.session, "reconnections", 2);
        verify(label.visible);
        compare(label.text, "已重连 2 次");
    }

    function test_failures_data() {
        return [
            { tag: "wrong password", address: function () { return stack.oaAddress; }, password: "nope",
              message: "用户名或密码错误" },
            { tag: "unreachable server", address: function () { return stack.closedAddress(); },
              password: "pw9025", message: "无法连接OA服务器，请检查服务器地址和网络" },
            { tag: "not an address", address: function () { return "http://bad host"; }, password: "pw9025",
              message: "请填写正确的服务器地址" }
        ];
    }
    function test_failures(row) {
        signIn(row.address(), stack.user, row.password);
        waitUntilIdle();
        verify(!root.session.signedIn);
        verify(root.session.failed);
        compare(root.session.message, row.message);
        var label = findChild(root.loginPage, "messageLabel");
        verify(label.visible);
        compare(label.text, row.message);
        verify(!fileIo.findstrusersharememory(stack.user));
    }

    function test_serverThatNeverAnswers() {
        root.session.webTimeoutMs = 1000;
        signIn(stack.silentAddress(), stack.user, stack.password);
        waitUntilIdle();
        verify(!root.session.signedIn);
        compare(root.session.message, "OA服务器无响应，请检查服务器地址和网络");
    }

    // The OA server lets the user in but the messaging server is not there:
    // the sign-in fails with its reason and the OA session is closed again.
    function test_messagingServerUnreachable() {
        var port = fileIo.readIniFile("IM", "xmppPort");
        var sessionId = "";
        var watch = function () {
            if (root.session.phase === "messaging")
                sessionId = root.session.sessionId;
        };
        root.session.phaseChanged.connect(watch);
        fileIo.writeIniFile("IM", "xmppPort", String(stack.closedPort()));
        try {
            signIn(stack.oaAddress, stack.user, stack.password);
            waitUntilIdle();
        } finally {
            fileIo.writeIniFile("IM", "xmppPort", port);
            root.session.phaseChanged.disconnect(watch);
        }
        verify(!root.session.signedIn);
        compare(root.session.message, "即时通讯服务连接失败，请检查即时通讯服务器的地址和端口");
        compare(root.session.sessionId, "");
        verify(sessionId !== "");
        tryVerify(function () { return stack.sessionStatus(sessionId) === 401; }, 5000, "the OA session ended");
        verify(!fileIo.findstrusersharememory(stack.user));
    }

    // A messaging server that makes no accounts in-band: the sign-in of a
    // colleague without one says so, rather than blaming the address.
    function test_serverWithoutRegistrationIsNamed() {
        verify(stack.useServerWithoutRegistration(true));
        try {
            signIn(stack.oaAddress, stack.otherUser, "pw" + stack.otherUser);
            waitUntilIdle();
        } finally {
            stack.useServerWithoutRegistration(false);
        }
        verify(!root.session.signedIn);
        compare(root.session.message, "即时通讯服务器不开放账号注册，您的即时通讯账号还没有开通，请联系管理员开通");
        verify(!fileIo.findstrusersharememory(stack.otherUser));
    }

    // A running client of this user has the account already (here this very
    // process): refused, with no offer to clear a record, since the account
    // is truly in use. Once it is given up, the sign-in goes through.
    function test_secondSignInOfTheSameAccountIsRefused() {
        fileIo.exesavesharememory(stack.otherUser);
        try {
            signIn(stack.oaAddress, stack.otherUser, "pw" + stack.otherUser);
            waitUntilIdle();
            verify(!root.session.signedIn);
            compare(root.session.message, "账号 " + stack.otherUser + " 已在本机登录，不能重复登录");
            compare(findChild(root.loginPage, "forgetAccountButton"), null);
            fileIo.exequitsharememory(stack.otherUser);

            root.loginPage.passwordField.text = "pw" + stack.otherUser;
            mouseClick(root.loginPage.signInButton);
            waitUntilIdle();
            verify(root.session.signedIn, root.session.message);
        } finally {
            fileIo.exequitsharememory(stack.otherUser);
        }
    }

    // ---- https that fails for an address typed without a scheme

    // Waits for the question about plain http; its text.
    function plainHttpQuestion() {
        var dialog = findChild(root.loginPage, "plainHttpDialog");
        tryVerify(function () { return dialog.opened; }, 20000, "the user is asked about plain http");
        compare(root.session.phase, "askHttp");
        verify(root.session.busy);
        return findChild(dialog.contentItem, "plainHttpQuestion").text;
    }

    function answerPlainHttp(yes) {
        var dialog = findChild(root.loginPage, "plainHttpDialog");
        var button = findChild(dialog.footer, yes ? "okButton" : "cancelButton");
        verify(button !== null);
        mouseClick(button);
        tryVerify(function () { return !dialog.opened; }, 5000, "the question is gone");
    }

    // The server's https shows a certificate nobody trusts: the user is told
    // so and asked before plain http, no password goes out in clear before
    // the answer nor after a "no", and each answer holds for its server only,
    // at the next sign-in too.
    function test_failedHttpsAsksBeforePlainHttp() {
        var refused = stack.brokenHttpsAddress(0);
        var allowed = stack.brokenHttpsAddress(1);
        verify(refused !== "" && allowed !== "", "the broken https servers are set up");
        var dialog = findChild(root.loginPage, "plainHttpDialog");
        var asked = 0;
        var count = function () { if (dialog.opened) asked++; };
        dialog.openedChanged.connect(count);
        try {
            // "No": nothing over http, and the sign-in ends saying why.
            signIn(refused, stack.user, stack.password);
            var question = plainHttpQuestion();
            verify(question.indexOf(refused) >= 0, question);
            verify(question.indexOf("服务器的证书不受信任") >= 0, question);
            verify(stack.httpsAttemptsOf(0) >= 1, "https was tried first");
            compare(stack.plainTrafficOf(0), "", "nothing went over http before the answer");
            answerPlainHttp(false);
            waitUntilIdle();
            verify(!root.session.signedIn);
            compare(root.session.message, "无法通过https连接OA服务器：服务器的证书不受信任。未使用http登录");
            compare(fileIo.readIniFile("plainHttp", refused), "no");
            // Asked once: the next sign-in to it stops with the message.
            signIn(refused, stack.user, stack.password);
            waitUntilIdle();
            verify(!root.session.signedIn);
            compare(root.session.message,
                    "无法通过https连接OA服务器：服务器的证书不受信任。此服务器已设为不使用http");
            compare(asked, 1);
            compare(stack.plainTrafficOf(0), "", "nothing ever went over http");

            // Another server is asked about on its own; "yes" signs in over http.
            signIn(allowed, stack.user, stack.password);
            plainHttpQuestion();
            compare(asked, 2);
            compare(stack.plainTrafficOf(1), "", "nothing went over http before the answer");
            answerPlainHttp(true);
            waitUntilIdle();
            verify(root.session.signedIn, root.session.message);
            verify(root.session.unencrypted);
            verify(stack.plainTrafficOf(1).indexOf("password=") >= 0);
            compare(fileIo.readIniFile("plainHttp", allowed), "yes");
            compare(fileIo.readIniFile("plainHttp", refused), "no");
            root.switchUser();
            verify(!root.session.signedIn);

            // The next sign-in to it goes over http without asking.
            var before = stack.plainTrafficOf(1).length;
            signIn(allowed, stack.user, stack.password);
            waitUntilIdle();
            verify(root.session.signedIn, root.session.message);
            compare(asked, 2);
            verify(stack.plainTrafficOf(1).length > before);
            root.switchUser();
        } finally {
            dialog.openedChanged.disconnect(count);
            fileIo.writeIniFile("plainHttp", refused, "");
            fileIo.writeIniFile("plainHttp", allowed, "");
        }
    }
}
