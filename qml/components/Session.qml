import QtQuick 2.12
import "../js/Account.js" as Account
import "../js/Backend.js" as Backend
import "../js/OaAddress.js" as OaAddress
import "../js/OaReply.js" as OaReply
import "../js/Settings.js" as Settings

// The signed-in user and the two sessions behind it, the OA web session and
// the messaging session: signing in, the connection state, signing out.
Item {
    id: session
    visible: false

    property var fileIo: null

    // Who is signed in; valid while signedIn.
    property string serverAddress: ""
    property string account: ""
    property string sessionId: ""
    property string userId: ""
    property string orgId: ""
    property string displayName: ""
    property string signature: ""
    readonly property string node: Account.node(orgId, userId)
    property string accountDomain: "localhost"
    // The service that holds the groups' rooms.
    property string conferenceDomain: "conference.localhost"
    // The OA address in use is plain http: the password and everything else
    // travel unencrypted.
    readonly property bool unencrypted: /^http:\/\//i.test(serverAddress)

    // "idle", "web" (OA sign-in), "askHttp" (https failed: waiting for the
    // user's word on plain http), "messaging" (registration and connection),
    // "signedIn".
    property string phase: "idle"
    readonly property bool busy: phase === "web" || phase === "askHttp" || phase === "messaging"
    readonly property bool signedIn: phase === "signedIn"
    // What the last sign-in is doing, or why it failed.
    property string message: ""
    property bool failed: false

    // The messaging server's latest word on the connection.
    property string connectionText: ""
    property bool connected: false
    property int reconnections: 0
    property string loginTime: ""

    // The password every messaging account gets at registration, where the
    // servers rely on it; with [IM] auth=oa-token the account signs in with
    // the token the OA server gives at sign-in instead, and never registers.
    readonly property string messagingPassword: "574913"
    property bool tokenAuth: false
    property string messagingToken: ""
    // Shown when the messaging server refuses a fresh token too, or none can be had.
    readonly property string tokenRefusedText: QT_TR_NOOP("即时通讯服务拒绝了登录令牌，请重新登录")
    // The back end's words about the messaging connection, compared as they
    // come and shown in the user's language through connectionShown.
    readonly property string connectedText: QT_TR_NOOP("即时通讯服务连接成功")
    readonly property string connectionFailedText: QT_TR_NOOP("即时通讯服务连接失败")
    readonly property string connectionShown: connectionText !== "" ? qsTr(connectionText) + language.tr : ""

    property int webTimeoutMs: 15000
    property int messagingTimeoutMs: 20000

    signal signedOut()

    property var web: null
    property string typedUser: ""
    property string typedPassword: ""
    // Why the last messaging connection failed, as the connection found it
    // (the certificate, the encryption, the password); "" when unknown.
    property string connectionProblem: ""
    // Addresses still to try for an OA address typed without a scheme.
    property var fallbackAddresses: []
    // Why the attempt under way got no answer (LoginWebServer's reason), or "".
    property string attemptFailure: ""
    // While asking: what the user is asked, and why https failed, in words.
    property string httpQuestion: ""
    property string httpsFailureText: ""
    property bool awaitingConnection: false
    property bool registeredThisTime: false
    // What the server said to this sign-in's registration: its result (2:
    // the account existed) and why it refused ("no-service", "too-many").
    property int registrationResult: -1
    property string registrationRefusal: ""
    property string xmppHost: ""
    property string xmppPort: ""
    property int logoutTag: 0
    property bool logoutPending: false
    property bool quitting: false
    // The server refused the password of the connection whose end comes next.
    property bool passwordRefused: false
    // A fresh token was asked for since the last connection came up: a token
    // refused again is not answered with another.
    property bool tokenRenewed: false
    property var tokenFetch: null

    // The address of a colleague on the messaging server.
    function jidOf(peerUserId, peerOrgId) {
        var org = peerOrgId !== undefined && String(peerOrgId) !== "" ? String(peerOrgId) : orgId;
        return Account.jid(org, peerUserId, accountDomain);
    }

    // The host of an OA address, the messaging domain when the settings name none.
    function hostOf(address) {
        var match = /^[a-z]+:\/\/(\[[^\]]+\]|[^\/:?#]+)/i.exec(OaAddress.origin(address));
        return match ? match[1].toLowerCase() : "localhost";
    }

    // The server an address names, as remembered answers about plain http
    // are kept: host and port, without the scheme.
    function serverOf(address) {
        return OaAddress.origin(address).replace(/^https?:\/\//, "");
    }

    // Why https failed, for the user.
    function httpsFailureWords(reason) {
        switch (reason) {
        case "untrusted": return qsTr("服务器的证书不受信任");
        case "nameMismatch": return qsTr("服务器证书上的名称与地址不符");
        case "expired": return qsTr("服务器的证书已过期或尚未生效");
        case "certificate": return qsTr("服务器的证书无效");
        case "tls": return qsTr("服务器不支持https");
        case "refused": return qsTr("服务器拒绝了https连接");
        case "hostNotFound": return qsTr("找不到服务器");
        case "noAnswer": return qsTr("服务器没有应答");
        }
        return qsTr("连接失败");
    }

    // An address typed without a scheme is tried over https first.
    function addressesToTry(address) {
        var text = String(address).trim();
        if (/^[A-Za-z][A-Za-z0-9+.\-]*:\/\//.test(text))
            return [text];
        return ["https://" + text, "http://" + text];
    }

    // Ends a sign-in that did not succeed; an OA session it opened is closed.
    function fail(text) {
        webTimer.stop();
        messagingTimer.stop();
        awaitingConnection = false;
        httpQuestion = "";
        typedPassword = "";
        console.log("登录失败:", text);
        signOutWeb(sessionId);
        forgetIdentity();
        message = text;
        failed = true;
        phase = "idle";
    }

    function forgetIdentity() {
        sessionId = "";
        account = "";
        userId = "";
        orgId = "";
        displayName = "";
        signature = "";
        messagingToken = "";
        tokenRenewed = false;
        if (tokenFetch !== null)
            tokenFetch.destroy();
        tokenFetch = null;
    }

    function makeWebLogin() {
        try {
            return Qt.createQmlObject("import LoginWebServer 1.0; LoginWebServer {}", session, "LoginWebServer");
        } catch (e) {
            console.warn("LoginWebServer is not available:", e.message);
            return null;
        }
    }

    // Starts signing in; the outcome shows in phase, message and signedIn.
    function signIn(address, user, password) {
        if (busy || signedIn)
            return false;
        failed = false;
        user = String(user).trim();
        if (OaAddress.base(address) === "") {
            fail(qsTr("请填写正确的服务器地址"));
            return false;
        }
        if (user === "" || String(password) === "") {
            fail(qsTr("请输入用户名和密码"));
            return false;
        }
        typedUser = user;
        typedPassword = String(password);
        fallbackAddresses = addressesToTry(address);
        phase = "web";
        message = qsTr("正在登录OA服务器…");
        webTimer.restart();
        return tryNextAddress();
    }

    function tryNextAddress() {
        var attempt = makeWebLogin();
        if (attempt === null) {
            fail(qsTr("OA登录组件不可用"));
            return false;
        }
        if (web !== null)
            web.destroy();
        web = attempt;
        attempt.sigRequestFailed.connect(function (reason, detail) {
            if (attempt === web)
                attemptFailure = reason;
        });
        attempt.sigReplyMessage.connect(function (text) {
            if (attempt === web)
                webReplied(text);
        });
        attemptFailure = "";
        serverAddress = fallbackAddresses.shift();
        if (unencrypted)
            console.log("OA地址未加密:", serverAddress);
        attempt.loginWebServer(OaAddress.signIn(serverAddress, typedUser, typedPassword));
        return true;
    }

    function webReplied(text) {
        if (phase !== "web")
            return;
        // No answer at all over https: plain http only with the user's word.
        if (text === "" && attemptFailure !== "" && fallbackAddresses.length > 0) {
            httpsFailed();
            return;
        }
        webTimer.stop();
        typedPassword = "";
        var reply = OaReply.signIn(text);
        if (!reply.ok) {
            fail(reply.error);
            return;
        }
        // The account is the name the user signs in with; the computer's list
        // of signed-in accounts, and the log file, go by it.
        // Only a running client holds an account there: one that ended left
        // nothing behind, so there is no record to offer to clear.
        if (fileIo.findstrusersharememory(typedUser)) {
            signOutWeb(reply.sessionId);
            fail(qsTr("账号 %1 已在本机登录，不能重复登录").arg(typedUser));
            return;
        }
        account = typedUser;
        sessionId = reply.sessionId;
        userId = reply.userId;
        orgId = reply.orgId;
        displayName = reply.name;
        signature = reply.signature;
        if (!Backend.published("loginServer")) {
            fail(qsTr("即时通讯组件不可用"));
            return;
        }
        accountDomain = Settings.read(fileIo, "accountDomain") || hostOf(serverAddress);
        conferenceDomain = (Settings.read(fileIo, "conferenceDomain") || "conference." + accountDomain).toLowerCase();
        xmppHost = Settings.read(fileIo, "xmppHost") || accountDomain;
        xmppPort = Settings.read(fileIo, "xmppPort");
        tokenAuth = Settings.read(fileIo, "messagingAuth") === "oa-token";
        messagingToken = reply.xmppToken;
        if (tokenAuth && messagingToken === "") {
            fail(qsTr("OA服务器的登录回复中没有即时通讯登录令牌，请检查OA服务器或 [IM] auth 设置"));
            return;
        }
        awaitingConnection = false;
        registeredThisTime = false;
        registrationResult = -1;
        registrationRefusal = "";
        phase = "messaging";
        message = qsTr("正在连接即时通讯服务…");
        connectMessaging();
    }

    // The password would go to the server in clear over http: never without
    // the user's word for this server, given now or at an earlier sign-in.
    function httpsFailed() {
        var server = serverOf(serverAddress);
        httpsFailureText = httpsFailureWords(attemptFailure);
        console.log("OA服务器无法通过https访问:", serverAddress, attemptFailure);
        var answer = Settings.plainHttpAnswer(fileIo, server);
        if (answer === "yes") {
            console.log("此服务器已允许使用http:", server);
            tryNextAddress();
        } else if (answer === "no") {
            fail(qsTr("无法通过https连接OA服务器：%1。此服务器已设为不使用http").arg(httpsFailureText));
        } else {
            webTimer.stop();
            httpQuestion = qsTr("无法通过https连接OA服务器 %1：%2。\n改用未加密的http登录吗？密码和消息将以明文传输。")
                    .arg(server).arg(httpsFailureText);
            phase = "askHttp";
        }
    }

    // The user's word on plain http for the server asked about, kept for the
    // next sign-in to it.
    function answerPlainHttp(allowed) {
        if (phase !== "askHttp")
            return;
        httpQuestion = "";
        Settings.setPlainHttpAnswer(fileIo, serverOf(serverAddress), allowed);
        if (!allowed) {
            fail(qsTr("无法通过https连接OA服务器：%1。未使用http登录").arg(httpsFailureText));
            return;
        }
        phase = "web";
        webTimer.restart();
        tryNextAddress();
    }

    // Registration runs in the background; the connection follows its end.
    function registerAccount() {
        registeredThisTime = true;
        if (!Backend.published("register"))
            return false;
        message = qsTr("正在注册即时通讯账号…");
        messagingTimer.restart();
        register.registerToServer(userId, messagingPassword, accountDomain, xmppHost, xmppPort, orgId);
        return true;
    }

    function registrationFinished(result, registered, refusal) {
        if (phase !== "messaging" || registered !== node || awaitingConnection)
            return;
        console.log("即时通讯账号注册结果:", result, refusal || "");
        registrationResult = result;
        registrationRefusal = refusal || "";
        connectMessaging();
    }

    // Why a sign-in after this sign-in's registration failed, when the
    // registration's answer tells it; "" otherwise.
    function registrationFailureText(passwordRefused) {
        if (registrationRefusal === "no-service")
            return qsTr("即时通讯服务器不开放账号注册，您的即时通讯账号还没有开通，请联系管理员开通");
        if (registrationRefusal === "too-many")
            return qsTr("即时通讯服务器暂不接受从本机注册新账号（短时间内注册过多），请过一会儿再登录");
        if (registrationResult === 2 && passwordRefused)
            return qsTr("即时通讯服务器上已有您的账号，但密码与本机使用的不同，请联系管理员");
        return "";
    }

    function connectMessaging() {
        if (phase !== "messaging")
            return;
        if (!tokenAuth && !Settings.isRegistered(fileIo, node) && !registeredThisTime && registerAccount())
            return;
        message = qsTr("正在连接即时通讯服务…");
        connectionProblem = "";
        awaitingConnection = true;
        passwordRefused = false;
        messagingTimer.restart();
        loginServer.loginSeverfunction(userId, tokenAuth ? messagingToken : messagingPassword, accountDomain,
                                       xmppHost, xmppPort, orgId);
    }

    function retryWithRegistration() {
        if (phase !== "messaging")
            return;
        if (!registerAccount())
            connectMessaging();
    }

    function connectionChanged(reason) {
        var refused = passwordRefused;
        passwordRefused = false;
        connectionText = reason;
        connected = reason === connectedText;
        if (signedIn && tokenAuth) {
            if (connected)
                tokenRenewed = false;
            else if (refused)
                renewToken();
        }
        // Only the first word after a connection request answers it; a failed
        // attempt may report its end more than once.
        if (phase !== "messaging" || !awaitingConnection)
            return;
        awaitingConnection = false;
        if (connected) {
            finishSignIn();
        } else if (tokenAuth) {
            loginServer.logoutServer();
            fail(refused ? qsTr("即时通讯服务拒绝了OA服务器签发的登录令牌，请联系管理员检查两台服务器的共享密钥和时钟")
                         : connectionProblem !== "" ? connectionProblem
                                                    : qsTr("即时通讯服务连接失败，请检查即时通讯服务器的地址和端口"));
        } else if (!registeredThisTime) {
            // The server may have lost the account this computer registered once.
            Qt.callLater(retryWithRegistration);
        } else {
            loginServer.logoutServer();
            var registration = registrationFailureText(refused);
            fail(registration !== "" ? registration
                 : connectionProblem !== "" ? connectionProblem
                                            : qsTr("即时通讯服务连接失败，请检查即时通讯服务器的地址和端口"));
        }
    }

    // Tokens live minutes: a reconnection of a long session that the server
    // refused gets one fresh token from the open OA session and tries again.
    function renewToken() {
        if (tokenRenewed) {
            console.warn("即时通讯服务拒绝了新的登录令牌");
            connectionText = tokenRefusedText;
            return;
        }
        var fetch = makeWebLogin();
        if (fetch === null) {
            connectionText = tokenRefusedText;
            return;
        }
        tokenRenewed = true;
        if (tokenFetch !== null)
            tokenFetch.destroy();
        tokenFetch = fetch;
        fetch.sigReplyMessage.connect(function (text) {
            if (fetch === tokenFetch)
                tokenArrived(text);
        });
        console.log("即时通讯服务拒绝了登录令牌，正在向OA服务器获取新的令牌");
        fetch.fetchWithSession(OaAddress.messagingToken(serverAddress), sessionId);
    }

    function tokenArrived(text) {
        if (!signedIn)
            return;
        var reply = OaReply.messagingToken(text);
        if (reply.error !== undefined) {
            console.warn("无法获取新的即时通讯登录令牌:", reply.error);
            connectionText = reply.error;
            // The next refusal (the user's reconnection) asks again.
            tokenRenewed = false;
            return;
        }
        messagingToken = reply.token;
        loginServer.renewPassword(messagingToken);
    }

    function finishSignIn() {
        messagingTimer.stop();
        if (!tokenAuth)
            Settings.setRegistered(fileIo, node, true);
        Settings.write(fileIo, "lastUser", typedUser);
        console.log("开始保存到共享内存账号:", account);
        fileIo.exesavesharememory(account);
        if (Backend.published("singleChat"))
            singleChat.setuser(node);
        reconnections = 0;
        message = "";
        phase = "signedIn";
    }

    function signOutWeb(id) {
        if (!Backend.published("logoutWebServer") || id === "")
            return;
        logoutTag++;
        logoutPending = true;
        logoutWebServer.logoutServer(OaAddress.signOut(serverAddress), id, logoutTag);
    }

    // Leaves both servers and the computer's list of signed-in accounts.
    function signOut() {
        var wasSignedIn = signedIn;
        if (phase === "idle")
            return;
        webTimer.stop();
        messagingTimer.stop();
        httpQuestion = "";
        typedPassword = "";
        phase = "idle";
        signOutWeb(sessionId);
        if (Backend.published("loginServer"))
            loginServer.logoutServer();
        if (wasSignedIn)
            fileIo.exequitsharememory(account);
        forgetIdentity();
        connected = false;
        connectionText = "";
        reconnections = 0;
        message = "";
        failed = false;
        signedOut();
    }

    // Signs out, then quits once the OA server confirmed the sign-out or
    // after a short wait for it.
    function signOutAndQuit() {
        quitting = true;
        logoutPending = false;
        signOut();
        if (logoutPending)
            quitTimer.start();
        else
            Qt.quit();
    }

    Timer {
        id: webTimer
        interval: session.webTimeoutMs
        onTriggered: if (session.phase === "web") session.fail(qsTr("OA服务器无响应，请检查服务器地址和网络"))
    }

    Timer {
        id: messagingTimer
        interval: session.messagingTimeoutMs
        onTriggered: {
            if (session.phase !== "messaging")
                return;
            loginServer.logoutServer();
            session.fail(qsTr("即时通讯服务连接超时，请检查即时通讯服务器的地址和端口"));
        }
    }

    Timer {
        id: quitTimer
        interval: 2000
        onTriggered: Qt.quit()
    }

    Connections {
        target: Backend.published("loginServer") ? loginServer : null
        function onSigGetConReason(strReason) { session.connectionChanged(strReason) }
        function onSigConnectionProblem(strProblem) { session.connectionProblem = String(strProblem) }
        function onSigAddReconnectionNum() { session.reconnections++ }
        function onSigAuthenticationRefused() { session.passwordRefused = true }
        function onSigGetLoginTime(strTime, iUserId) { session.loginTime = strTime }
    }

    Connections {
        target: Backend.published("register") ? register : null
        function onSigRegisterFinished(iResult, strAccount, strRefusal) {
            session.registrationFinished(iResult, strAccount, strRefusal)
        }
    }

    Connections {
        target: Backend.published("logoutWebServer") ? logoutWebServer : null
        function onSigReplyMessage(strMsg, bFlag) {
            if (bFlag !== session.logoutTag)
                return;
            session.logoutPending = false;
            if (session.quitting)
                Qt.quit();
        }
    }

    Language { id: language }
}
