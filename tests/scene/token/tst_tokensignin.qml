import QtQuick 2.12
import QtTest 1.12
import FileIo 1.0
import "../stack"

// Signing in with [IM] auth=oa-token: the messaging password is the token of
// the OA server's sign-in reply, renewed from the OA session when the
// messaging server refuses it later.
TestCase {
    id: testCase
    name: "TokenSignIn"
    when: windowShown

    property var root: null

    FileIo { id: fileIo }
    SceneDriver { id: driver }

    function init() {
        verify(typeof tokenStack !== "undefined", "the token stack is running");
        root = driver.create();
    }

    function cleanup() {
        driver.dispose();
        root = null;
    }

    function signIn(address) {
        driver.fillIn(address, tokenStack.user(), tokenStack.password());
        root.loginPage.signIn();
        tryVerify(function () { return !root.session.busy; }, 30000, "the sign-in ends");
    }

    function test_1_signInWithTheTokenOfTheOaReply() {
        var refusalsBefore = tokenStack.refusals();
        signIn(tokenStack.oaAddress);
        verify(root.session.signedIn, root.session.message);
        verify(root.session.tokenAuth);
        verify(/^[0-9]+:[0-9a-f]{64}$/.test(root.session.messagingToken), "the token of the reply is used");
        compare(root.session.connectionText, "即时通讯服务连接成功");
        compare(tokenStack.refusals(), refusalsBefore, "no credential was refused on the way");
        compare(fileIo.readIniFile("IMRegistered", root.session.node), "", "nothing was registered");
        verify(!tokenStack.accountStored(root.session.node));
    }

    function test_2_aRefusedReconnectionGetsAFreshToken() {
        signIn(tokenStack.oaAddress);
        verify(root.session.signedIn, root.session.message);
        var first = root.session.messagingToken;
        var refusalsBefore = tokenStack.refusals();
        verify(tokenStack.changeSecretAndRestart());
        tryVerify(function () { return tokenStack.refusals() > refusalsBefore; }, 30000,
                  "the reconnection with the old token is refused");
        tryVerify(function () { return root.session.connected; }, 30000, "connected again with a fresh token");
        verify(root.session.messagingToken !== first);
        verify(root.session.signedIn);
        compare(tokenStack.refusals(), refusalsBefore + 1, "one refusal, then the fresh token");
    }

    function test_refusals_data() {
        return [
            { tag: "token of another secret", address: function () { return tokenStack.foreignOaAddress; },
              message: "即时通讯服务拒绝了OA服务器签发的登录令牌，请联系管理员检查两台服务器的共享密钥和时钟" },
            { tag: "no token in the reply", address: function () { return tokenStack.tokenlessOaAddress; },
              message: "OA服务器的登录回复中没有即时通讯登录令牌，请检查OA服务器或 [IM] auth 设置" }
        ];
    }

    function test_refusals(data) {
        signIn(data.address());
        verify(!root.session.signedIn);
        verify(root.session.failed);
        compare(root.session.message, data.message);
        verify(!fileIo.findstrusersharememory(tokenStack.user()), "the account is not in the computer's list");
    }
}
