import QtQuick 2.12
import QtTest 1.12
import FileIo 1.0

// Screenshots sent into chats through the real scene, Prosody and the OA
// development server: a chat window's screenshot button (or the tray's entry)
// opens the capture overlay, with the window out of the way unless the user
// says otherwise, and the finished picture reaches the colleague (a plain
// client) as a picture message. `captureDriver` drives the overlay as a user does.
TestCase {
    id: testCase
    name: "Screenshot"
    when: windowShown

    property var root: null
    // The chat window's own colour, to tell it in a picture of the desktop.
    readonly property string windowColour: "#ff00ff"
    readonly property var selection: ({ "x": 40, "y": 40, "width": 200, "height": 150 })

    SceneDriver { id: driver }
    FileIo { id: settings }

    function initTestCase() {
        verify(typeof stack !== "undefined", "the local stack is running");
        root = driver.signedIn(testCase);
    }

    function cleanupTestCase() {
        driver.dispose();
    }

    function cleanup() {
        if (captureDriver.captureOpen())
            captureDriver.abandonCapture();
        tryVerify(function () { return !root.screenCapture.busy; }, 10000, "no capture left open");
        captureDriver.unblockScreenshotFolder();
        root.screenCapture.setHideWindow(true);
        for (var peer in root.messenger.windows)
            root.messenger.windows[peer].close();
    }

    // The chat window at a known place, in a colour of its own, in front.
    function chatWindow(window) {
        window.x = 320;
        window.y = 180;
        window.color = windowColour;
        window.requestActivate();
        tryVerify(function () { return window.active; }, 5000, "the chat window is in front");
        return window;
    }

    // A point of the window where only its background shows.
    function backgroundPoint(window) {
        return { "x": window.x + 4, "y": window.y + Math.round(window.height / 3) };
    }

    function pressScreenshotButton(window) {
        var button = findChild(window.contentItem, "screenshotButton");
        verify(button.visible && button.enabled, "the screenshot button can be pressed");
        mouseClick(button);
        tryVerify(function () { return captureDriver.captureOpen(); }, 10000, "the overlay opens");
    }

    // Finishes the open capture; the message it added to the chat (a copy,
    // which outlives the scene).
    function finishCapture(peer) {
        var model = root.messenger.modelFor(peer);
        var count = model.count;
        verify(captureDriver.finishCapture(selection.x, selection.y, selection.width, selection.height));
        tryVerify(function () { return model.count === count + 1; }, 10000, "the picture is added to the chat");
        var row = model.get(count);
        return { "uuid": row.uuid, "kind": row.kind, "outgoing": row.outgoing, "fileName": row.fileName,
                 "localPath": row.localPath };
    }

    function peerBody(id) {
        var bodies = stack.peerBodies();
        for (var i = bodies.length - 1; i >= 0; i--) {
            try {
                var body = JSON.parse(bodies[i]);
                if (body.uuid === id)
                    return body;
            } catch (e) {
            }
        }
        return null;
    }

    function roomBody(room, id) {
        var bodies = stack.peerRoomBodies(room);
        for (var i = bodies.length - 1; i >= 0; i--) {
            try {
                var body = JSON.parse(bodies[i]);
                if (body.uuid === id)
                    return body;
            } catch (e) {
            }
        }
        return null;
    }

    function shownPicture(window, id) {
        var picture = findChild(window.contentItem, "picture-" + id);
        return picture !== null && picture.visible ? picture : null;
    }

    function test_buttonSendsThePicture() {
        var window = chatWindow(root.messenger.openChat(stack.peer));
        var point = backgroundPoint(window);
        pressScreenshotButton(window);
        verify(!window.visible, "the window is hidden while capturing");
        verify(captureDriver.capturedColourAt(point.x, point.y) !== windowColour,
               "the picture shows what lies behind the window");
        var message = finishCapture(stack.peer);
        tryVerify(function () { return window.visible; }, 5000, "the window comes back");
        compare(message.kind, "img");
        verify(message.outgoing);
        verify(message.fileName.indexOf("截图") === 0, message.fileName);
        compare(captureDriver.pictureSize(message.localPath), Qt.size(selection.width, selection.height));

        tryVerify(function () { return peerBody(message.uuid) !== null; }, 15000, "the colleague gets it");
        var body = peerBody(message.uuid);
        compare(body.type, "img");
        compare(body.data.name, message.fileName);
        compare(stack.download(body.data.url), stack.fileHex(message.localPath), "the picture itself");
        tryVerify(function () { return shownPicture(window, message.uuid) !== null; }, 10000, "shown in the chat");

        // Kept in the history with its picture.
        driver.dispose();
        root = driver.signedIn(testCase);
        var again = root.messenger.openChat(stack.peer);
        tryVerify(function () { return shownPicture(again, message.uuid) !== null; }, 10000,
                  "shown after a restart");
        compare(shownPicture(again, message.uuid).sourceSize, Qt.size(selection.width, selection.height));
    }

    function test_groupWindowSendsThePicture() {
        var room = root.groups.createGroup("截图小组", [stack.peer]);
        verify(room !== "", root.groups.lastError);
        tryVerify(function () { return stack.peerInvitations().indexOf(room) >= 0; }, 10000, "the colleague is invited");
        verify(stack.peerJoinRoom(room), "the colleague joins");
        var window = chatWindow(root.groups.openGroup(room));
        pressScreenshotButton(window);
        verify(!window.visible);
        var message = finishCapture(room);
        tryVerify(function () { return window.visible; }, 5000, "the window comes back");
        compare(message.kind, "img");
        tryVerify(function () { return roomBody(room, message.uuid) !== null; }, 15000, "the room carries it");
        var body = roomBody(room, message.uuid);
        compare(body.type, "img");
        compare(stack.download(body.data.url), stack.fileHex(message.localPath));
    }

    // The option beside the button, kept in the settings: the window stays.
    // Esc abandons the capture and sends nothing.
    function test_windowStaysWhenTheUserSaysSo() {
        var window = chatWindow(root.messenger.openChat(stack.peer));
        mouseClick(findChild(window.contentItem, "screenshotOptionsButton"));
        tryVerify(function () { return window.screenshotOptions.opened; }, 5000, "the options open");
        var option = window.screenshotOptions.itemAt(0);
        verify(option.checked, "on at first");
        mouseClick(option);
        verify(!root.screenCapture.hideWindow);
        compare(settings.readIniFile("screenshot", "hidewindow"), "false");

        var count = window.model.count;
        var point = backgroundPoint(window);
        pressScreenshotButton(window);
        verify(window.visible);
        compare(captureDriver.capturedColourAt(point.x, point.y), windowColour, "the window is in the picture");
        verify(captureDriver.abandonCapture());
        tryVerify(function () { return !root.screenCapture.busy; }, 5000);
        compare(window.model.count, count, "nothing sent");
        compare(findChild(window.contentItem, "notice").text, "");
    }

    function test_failedCaptureIsToldInTheChat() {
        verify(captureDriver.blockScreenshotFolder());
        var window = chatWindow(root.messenger.openChat(stack.peer));
        var count = window.model.count;
        pressScreenshotButton(window);
        verify(captureDriver.finishCapture(selection.x, selection.y, selection.width, selection.height));
        tryVerify(function () { return window.visible; }, 5000, "the window comes back");
        tryVerify(function () { return findChild(window.contentItem, "notice").text.indexOf("截图失败：") === 0; }, 5000,
                  "the user is told");
        compare(window.model.count, count, "nothing sent");
    }

    // From the tray: into the chat the user is in; with no chat in front,
    // onto the clipboard only.
    function test_trayEntry() {
        var window = chatWindow(root.messenger.openChat(stack.peer));
        verify(captureDriver.chooseTrayEntry(root, "截图"));
        tryVerify(function () { return captureDriver.captureOpen(); }, 10000, "the overlay opens");
        verify(!window.visible);
        var message = finishCapture(stack.peer);
        compare(message.kind, "img");
        tryVerify(function () { return window.visible; }, 5000, "the window comes back");

        root.raiseWindow();
        tryVerify(function () { return root.active; }, 5000, "the main window is in front");
        var count = window.model.count;
        captureDriver.putTextOnClipboard("before");
        verify(captureDriver.chooseTrayEntry(root, "截图"));
        tryVerify(function () { return captureDriver.captureOpen(); }, 10000, "the overlay opens");
        verify(window.visible, "no chat window is hidden");
        verify(captureDriver.finishCapture(selection.x, selection.y, selection.width, selection.height));
        tryVerify(function () { return !root.screenCapture.busy; }, 5000);
        compare(captureDriver.clipboardPictureSize(), Qt.size(selection.width, selection.height));
        compare(window.model.count, count, "nothing sent");
    }
}
