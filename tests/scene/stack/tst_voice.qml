import QtQuick 2.12
import QtTest 1.12

// Voice clips through the real stack and a sound server of the test's own,
// whose microphone plays a 440 Hz tone: the hold-to-talk button records a
// clip that the colleague (a plain gloox client) receives as a voice message
// whose file holds the tone; short, moved-off and cancelled holds send
// nothing; a received clip is downloaded, shown with its length and heard
// when clicked.
TestCase {
    id: testCase
    name: "Voice"
    when: windowShown

    property var root: null
    property int serial: 0
    // What the recorder says it has recorded of the current clip.
    property real recordedMs: 0

    SceneDriver { id: driver }

    Connections {
        target: chatVoiceMessage
        function onSigRecordDuration(iMilliseconds) { testCase.recordedMs = iMilliseconds }
    }

    function initTestCase() {
        verify(typeof stack !== "undefined", "the local stack is running");
        root = driver.signedIn(testCase);
    }

    function cleanupTestCase() {
        driver.dispose();
    }

    function cleanup() {
        root.messenger.voice.cancelRecording();
        for (var peer in root.messenger.windows)
            root.messenger.windows[peer].close();
    }

    function uuid() {
        return "voice-" + Date.now() + "-" + (++serial);
    }

    function chatWindow(peerId) {
        var window = root.messenger.openChat(peerId);
        tryVerify(function () { return window.visible && window.holdToTalk.enabled; }, 10000, "the window can send");
        return window;
    }

    function lastRow(model) {
        return driver.lastRow(model);
    }

    // Presses the button and holds it until the recorder has recorded `ms`.
    function pressAndRecord(window, ms) {
        recordedMs = 0;
        mousePress(window.holdToTalk);
        verify(root.messenger.voice.recording, "recording");
        tryVerify(function () { return testCase.recordedMs >= ms; }, 20000, "the recorder recorded " + ms + " ms");
    }

    function voiceBodyOf(bodies, id) {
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

    // The clip behind a voice message holds the microphone's tone, in the
    // format the OA server reads, and is the clip kept on this computer.
    function compareClip(url, localPath, minimumMs) {
        var clip = stack.clipAt(url);
        compare(clip.problem, "");
        compare([clip.formatTag, clip.channels, clip.sampleRate, clip.bits], [1, 1, 44100, 16]);
        verify(clip.ms >= minimumMs, clip.ms + " ms");
        verify(Math.abs(clip.hz - stack.microphoneHz()) <= stack.microphoneHz() * 0.03, clip.hz + " Hz");
        verify(clip.loudShare > 0.8, "loud in " + clip.loudShare);
        compare(stack.download(url), stack.fileHex(localPath), "the kept clip is the one sent");
        return clip;
    }

    function test_heldClipIsSentAsAVoiceMessage() {
        var window = chatWindow(stack.peer);
        var count = window.model.count;
        pressAndRecord(window, 2000);
        compare(window.holdToTalk.text, "松开 发送");
        var tip = findChild(window.contentItem, "voiceTip");
        verify(tip.visible, "the tip shows while recording");
        mouseRelease(window.holdToTalk);
        verify(!tip.visible);
        root.messenger.history.flush();
        compare(window.model.count, count + 1, "the clip is in the conversation at once");
        var row = lastRow(window.model);
        compare(row.kind, "voice");
        verify(row.outgoing);
        verify(row.voiceTime >= 2 && row.voiceTime <= 10, row.voiceTime);
        verify(row.localPath.indexOf("/morvane_kiv/Cache/voice/") > 0, row.localPath);
        tryVerify(function () { return row.status === "sent" || row.status === "delivered"; }, 15000, "uploaded");

        tryVerify(function () { return voiceBodyOf(stack.peerBodies(), row.uuid) !== null; }, 10000,
                  "the colleague got it");
        var body = voiceBodyOf(stack.peerBodies(), row.uuid);
        compare(body.type, "voice");
        compare(body.data.name, row.fileName);
        compare(body.data.voice_time, row.voiceTime, "the OA server's length, shown on both sides");
        compareClip(body.data.url, row.localPath, 1800);

        var bubble = findChild(window.contentItem, "voice-" + row.uuid);
        verify(bubble !== null && bubble.visible);
        verify(findChild(bubble, "voiceWaves") !== null);
        compare(findChild(bubble, "voiceLength").text, row.voiceTime + "\u2033");
    }

    function test_clipIsNotSent_data() {
        return [
            { tag: "held under a second", how: "short" },
            { tag: "let go off the button", how: "off" },
            { tag: "Esc while held", how: "esc" }
        ];
    }

    function test_clipIsNotSent(data) {
        var window = chatWindow(stack.peer);
        var count = window.model.count;
        var bodies = stack.peerBodies().length;
        var clips = stack.voiceClips().length;
        var notice = findChild(window.contentItem, "notice");
        notice.text = "";
        if (data.how === "short") {
            // Far below the shortest clip's second, however slow the machine.
            mousePress(window.holdToTalk);
            wait(100);
            mouseRelease(window.holdToTalk);
            compare(notice.text, "说话时间太短，没有发送");
        } else {
            pressAndRecord(window, 1200);
            if (data.how === "off") {
                mouseMove(window.holdToTalk, -40, -60, -1, Qt.LeftButton);
                compare(window.holdToTalk.text, "松开 取消");
                compare(findChild(window.contentItem, "voiceTipText").text, "松开手指，取消发送");
                mouseMove(window.holdToTalk, 5, 5, -1, Qt.LeftButton);
                compare(window.holdToTalk.text, "松开 发送", "back on the button it would send");
                mouseMove(window.holdToTalk, -40, -60, -1, Qt.LeftButton);
                mouseRelease(window.holdToTalk, -40, -60);
            } else {
                stack.pressKey(window, Qt.Key_Escape);
                verify(!root.messenger.voice.recording, "Esc ends the recording at once");
                verify(!findChild(window.contentItem, "voiceTip").visible);
                mouseRelease(window.holdToTalk);
            }
            compare(notice.text, "");
        }
        verify(!root.messenger.voice.recording);
        compare(window.model.count, count, "nothing in the conversation");
        compare(stack.voiceClips().length, clips, "no clip left behind");
        compare(stack.peerBodies().length, bodies, "nothing sent");
    }

    function test_limitSendsWhatWasRecorded() {
        var voice = root.messenger.voice;
        var window = chatWindow(stack.peer);
        var count = window.model.count;
        voice.limitMs = 2500;
        var heldMs = 0;
        try {
            var pressedAt = Date.now();
            mousePress(window.holdToTalk);
            tryVerify(function () { return window.model.count === count + 1; }, 20000, "sent at the limit");
            heldMs = Date.now() - pressedAt;
            verify(heldMs >= 2500, "not before the limit: " + heldMs + " ms");
            verify(!voice.recording);
            mouseRelease(window.holdToTalk);
            compare(window.model.count, count + 1, "letting go later sends nothing more");
        } finally {
            voice.limitMs = 60000;
        }
        var row = lastRow(window.model);
        compare(row.kind, "voice");
        tryVerify(function () { return voiceBodyOf(stack.peerBodies(), row.uuid) !== null; }, 15000,
                  "the colleague got it");
        var body = voiceBodyOf(stack.peerBodies(), row.uuid);
        compare(row.voiceTime, body.data.voice_time);
        verify(row.voiceTime >= 1 && row.voiceTime <= Math.ceil(heldMs / 1000), row.voiceTime);
        // The clip ends where the limit stopped it: a late timer on a busy
        // machine may add a little, the recorder nothing after that.
        var clip = compareClip(body.data.url, row.localPath, 0);
        verify(clip.ms <= heldMs + 200, clip.ms + " ms recorded in " + heldMs + " ms held");
    }

    // The colleague records a clip (a tone of `hz`) and sends it.
    function receiveClip(hz, ms) {
        var path = stack.makeToneClip("peer-" + hz + "-" + (++serial) + ".wav", hz, ms);
        var reply = JSON.parse(stack.peerUpload(path, "voice"));
        compare(reply.status, "ok");
        var id = uuid();
        stack.peerSend(JSON.stringify({ "type": "voice", "send_time": String(Math.floor(Date.now() / 1000)),
                                        "data": { "url": reply.url, "name": "1625965500.wav", "size": reply.file_size,
                                                  "voice_time": reply.voice_time },
                                        "name": "测试乙", "uuid": id }));
        root.messenger.modelFor(stack.peer);
        tryVerify(function () { return root.messenger.rowOf(stack.peer, id) !== null; }, 10000, "message " + id);
        var found = root.messenger.rowOf(stack.peer, id);
        return { "row": driver.liveRow(found.model, id), "path": path, "voiceTime": reply.voice_time };
    }

    function test_receivedClipIsDownloadedAndPlays() {
        var clip = receiveClip(880, 1500);
        var row = clip.row;
        compare(row.kind, "voice");
        compare(row.voiceTime, 2);
        compare(clip.voiceTime, 2);
        tryCompare(row, "status", "downloaded", 15000);
        verify(row.localPath.indexOf("/morvane_kiv/Cache/voice/") > 0, "in the voice folder: " + row.localPath);
        compare(stack.fileHex(row.localPath), stack.fileHex(clip.path));
        // Kept elsewhere as any received file is.
        var copy = stack.filePath("语音副本-" + serial + ".wav");
        stack.answerNextSaveDialog(copy);
        verify(root.messenger.files.saveAs(stack.peer, row.uuid));
        compare(stack.fileHex(copy), stack.fileHex(clip.path));

        var window = chatWindow(stack.peer);
        tryVerify(function () { return findChild(window.contentItem, "voice-" + row.uuid) !== null; }, 5000);
        var bubble = findChild(window.contentItem, "voice-" + row.uuid);
        compare(findChild(bubble, "voiceLength").text, "2\u2033");
        var waves = findChild(bubble, "voiceWaves");
        verify(!waves.playing);

        verify(stack.startHearing());
        mouseClick(bubble);
        verify(bubble.playing, "the bubble shows it plays");
        verify(waves.playing);
        tryVerify(function () { return waves.lit !== 3; }, 2000, "the waves move");
        tryVerify(function () { return !bubble.playing; }, 15000, "the end of the clip stops the waves");
        compare(waves.lit, 3);
        var heard = stack.heard();
        verify(Math.abs(heard.hz - 880) <= 880 * 0.03, heard.hz + " Hz heard");
        verify(Math.abs(heard.loudMs - 1500) <= 1500 * 0.15, heard.loudMs + " ms heard");
    }

    function test_clickStopsAPlayingClip() {
        var clip = receiveClip(660, 20000);
        tryCompare(clip.row, "status", "downloaded", 15000);
        var window = chatWindow(stack.peer);
        tryVerify(function () { return findChild(window.contentItem, "voice-" + clip.row.uuid) !== null; }, 5000);
        var bubble = findChild(window.contentItem, "voice-" + clip.row.uuid);
        mouseClick(bubble);
        verify(bubble.playing);
        var started = Date.now();
        wait(300);
        mouseClick(bubble);
        tryVerify(function () { return !bubble.playing; }, 10000, "stopped");
        verify(Date.now() - started < 10000, "well before the clip's end");
    }

    // Clips are fetched without asking, so only from the OA server.
    function test_clipFromElsewhereIsNotFetched() {
        var id = uuid();
        stack.peerSend(JSON.stringify({ "type": "voice", "send_time": "1", "name": "测试乙", "uuid": id,
                                        "data": { "url": "http://127.0.0.2:" + stack.closedPort() + "/x.wav",
                                                  "name": "../../x.wav", "size": 10, "voice_time": -3 } }));
        root.messenger.modelFor(stack.peer);
        tryVerify(function () { return root.messenger.rowOf(stack.peer, id) !== null; }, 10000);
        var found = root.messenger.rowOf(stack.peer, id);
        var row = driver.liveRow(found.model, id);
        tryCompare(row, "status", "download_failed", 10000);
        compare(row.voiceTime, 0, "no length shown for a length that is none");
        compare(row.localPath, "");
    }

    function test_recordingErrorIsShownTranslated() {
        var page = root.settingsPage;
        var blocker = stack.makeFile("not-a-folder", "x");
        page.fileIo.writeIniFile("openfiledialog", "savepath", blocker + "/cache");
        page.setLanguage("en");
        var window = chatWindow(stack.peer);
        var count = window.model.count;
        try {
            mousePress(window.holdToTalk);
            compare(findChild(window.contentItem, "notice").text, "Cannot create the voice folder");
            compare(findChild(window.contentItem, "voiceTipText").text, "Cannot record; let go to end");
            mouseRelease(window.holdToTalk);
            compare(window.model.count, count);
        } finally {
            page.fileIo.writeIniFile("openfiledialog", "savepath", "");
            page.setLanguage("zh");
        }
    }

    function test_clipIsSentToAGroup() {
        var room = root.groups.createGroup("语音组", [stack.peer]);
        verify(room !== "", root.groups.lastError);
        tryVerify(function () { return stack.peerInvitations().indexOf(room) >= 0; }, 10000, "the colleague is invited");
        verify(stack.peerJoinRoom(room), "the colleague joins");
        var window = chatWindow(room);
        verify(window.groupMode);
        pressAndRecord(window, 1500);
        mouseRelease(window.holdToTalk);
        tryVerify(function () { return lastRow(window.model).kind === "voice"; }, 10000, "the clip is in the group");
        var row = lastRow(window.model);
        tryVerify(function () { return voiceBodyOf(stack.peerRoomBodies(room), row.uuid) !== null; }, 15000,
                  "the colleague got it in the room");
        var body = voiceBodyOf(stack.peerRoomBodies(room), row.uuid);
        compare(body.type, "voice");
        compareClip(body.data.url, row.localPath, 1300);
    }
}
