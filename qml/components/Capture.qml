import QtQuick 2.12
import QtQuick.Window 2.12
import "../js/Backend.js" as Backend
import "../js/Kinds.js" as Kinds
import "../js/Settings.js" as Settings

// Screen captures for chats. A chat window's screenshot button, or the tray's
// entry while a chat window is in front, opens the capture overlay, with that
// window out of the way if the user wishes; the finished picture is sent into
// the chat as a picture message. A capture from the tray with no chat window
// in front is only put on the clipboard: nothing goes to a colleague the user
// did not pick. One capture at a time.
Item {
    id: capture
    visible: false

    property var messenger: null
    property var groups: null
    property var fileIo: null
    // Tells the user about a capture from the tray that no chat window shows.
    property var trayUpdate: null

    // The chat window is hidden while capturing, so that the picture shows
    // what lies behind it.
    property bool hideWindow: true
    // Time for what lies behind a hidden window (or the tray's menu) to be
    // painted again before the desktop is grabbed.
    property int settleMs: 250

    // The open capture: { peerId ("" for the clipboard only), window (hidden
    // for it, or null), failure (why it gave no picture) }.
    property var pending: null
    readonly property bool busy: pending !== null
    // The chat whose window the user was in last while in this program ("" for
    // another window of it); kept by the windows as they are activated.
    property string frontChat: ""

    Component.onCompleted: hideWindow = Settings.read(fileIo, "hideWhileCapturing") !== "false"

    function setHideWindow(on) {
        hideWindow = !!on;
        Settings.write(fileIo, "hideWhileCapturing", hideWindow ? "true" : "false");
    }

    function available() {
        return Backend.published("screenshot");
    }

    // Starts a capture for the chat with `peerId` ("" for the clipboard only);
    // false when one is open already.
    function start(peerId, fromTray) {
        if (busy || !available())
            return false;
        peerId = String(peerId);
        var window = peerId !== "" ? messenger.windowFor(peerId) : null;
        var hidden = null;
        if (window && hideWindow && window.visible && window.visibility !== Window.Minimized) {
            window.hide();
            hidden = window;
        }
        pending = { "peerId": peerId, "window": hidden, "failure": "" };
        if (hidden !== null || fromTray)
            grabTimer.restart();
        else
            screenshot.startShot(peerId);
        return true;
    }

    // The tray's entry: into the chat the user is in, if any.
    function startFromTray() {
        return start(chatInFront(), true);
    }

    function windowActivated(peerId) {
        frontChat = String(peerId);
    }

    function chatInFront() {
        var window = frontChat !== "" ? messenger.windowFor(frontChat) : null;
        return Qt.application.state === Qt.ApplicationActive && window && window.visible ? frontChat : "";
    }

    // The user leaves the program: no chat is in front any more. The tray's
    // menu is a window of the program, so choosing from it keeps this.
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state !== Qt.ApplicationActive)
                capture.frontChat = "";
        }
    }

    Timer {
        id: grabTimer
        interval: capture.settleMs
        onTriggered: {
            if (capture.pending !== null)
                screenshot.startShot(capture.pending.peerId);
        }
    }

    function failed(reason) {
        if (pending !== null)
            pending.failure = String(reason);
    }

    // The overlay closed: `path` is the saved picture, empty when the capture
    // was abandoned or failed.
    function finished(path) {
        if (pending === null) {
            console.warn("a screenshot this scene did not ask for:", path);
            return;
        }
        var done = pending;
        pending = null;
        showAgain(done);
        if (done.failure !== "")
            tell(done.peerId, qsTr("截图失败：%1").arg(done.failure));
        else if (path !== "" && done.peerId === "")
            tell("", qsTr("截图已复制到剪贴板"));
        else if (path !== "")
            send(done.peerId, path);
    }

    function showAgain(done) {
        var window = done.window;
        // Gone with a sign-out meanwhile.
        if (window === null || messenger.windowFor(done.peerId) !== window)
            return;
        window.show();
        window.raise();
        window.requestActivate();
    }

    function tell(peerId, text) {
        console.log("截图:", peerId, text);
        if (peerId !== "")
            messenger.notice(peerId, text);
        else if (trayUpdate !== null)
            trayUpdate.showTrayMessage(qsTr("截图") + language.tr, text);
    }

    function send(peerId, path) {
        var outbox = messenger.outboxFor(peerId);
        if (!outbox.canSend(peerId) || !outbox.sendFile(peerId, path, Kinds.Img))
            tell(peerId, qsTr("截图没有发送，它已复制到剪贴板并保存在 %1").arg(path));
    }

    Connections {
        target: capture.available() ? screenshot : null
        function onShotFailed(strReason, Userid) { capture.failed(strReason) }
        function onFinishPixmap(strshotfilepath, Userid) { capture.finished(strshotfilepath) }
    }

    Language { id: language }
}
