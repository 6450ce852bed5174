import QtQuick 2.12
import "../js/Backend.js" as Backend
import "../js/Kinds.js" as Kinds
import "../js/Statuses.js" as Statuses

// Voice clips of the conversations: one recording at a time, from the press
// of a chat window's hold-to-talk button to its release, sent through that
// window's outbox (the messenger or the groups); and one clip playing at a
// time, received clips once they are downloaded. What goes wrong is told in
// the chat window concerned.
QtObject {
    id: voice
    property var messenger: null

    readonly property bool available: Backend.published("chatVoiceMessage")
    // Shorter holds are taken for a slip and discarded; at the limit the
    // clip is sent as it is.
    readonly property int shortestMs: 1000
    property int limitMs: 60000

    // The conversation being recorded for, or "".
    property string recordingPeer: ""
    readonly property bool recording: recordingPeer !== ""
    // The conversation of the latest recording, told of what went wrong with
    // it also after its end.
    property string recordedPeer: ""
    // The recording is lost (the back end said why); the release only ends it.
    property bool recordingFailed: false
    // How long the button has been held, in milliseconds.
    property real heldMs: 0
    property var outbox: null
    property real startedAt: 0

    // The clip playing (the last one asked for), or "".
    property string playingUuid: ""
    // Clips handed to the player whose end has not been told yet, oldest
    // first: each ends with one playVoiceFinished, in this order.
    property var playQueue: []
    property string playingPeer: ""
    // Received clips to play once their download ends: uuid -> true.
    property var waitingToPlay: ({})

    // The back end's reasons, kept in Chinese and shown in the user's language.
    readonly property var reasons: [
        QT_TRANSLATE_NOOP("Voice", "录音失败"), QT_TRANSLATE_NOOP("Voice", "无法创建语音文件夹"),
        QT_TRANSLATE_NOOP("Voice", "没有可用的麦克风"), QT_TRANSLATE_NOOP("Voice", "没有录到声音"),
        QT_TRANSLATE_NOOP("Voice", "语音无法播放")
    ]

    function tell(peerId, text) {
        if (peerId !== "" && messenger !== null)
            messenger.notice(peerId, text);
    }

    // ---- recording

    // Starts recording a clip for the conversation with `peerId`, to be sent
    // through `outbox`; a recording for another conversation is discarded.
    function startRecording(outbox, peerId) {
        if (!available)
            return false;
        if (recording)
            cancelRecording();
        voice.outbox = outbox;
        recordingFailed = false;
        heldMs = 0;
        startedAt = Date.now();
        recordingPeer = String(peerId);
        recordedPeer = recordingPeer;
        // The time the recording began names the clip; a second one within
        // the same millisecond would take the first one's place.
        chatVoiceMessage.startRecorder(String(Date.now()));
        limitTimer.interval = limitMs;
        limitTimer.restart();
        return recording;
    }

    // Ends the recording and sends the clip, unless it is too short or lost.
    function finishRecording() {
        if (!recording)
            return false;
        var peerId = recordingPeer;
        var held = endRecording();
        if (recordingFailed) {
            chatVoiceMessage.stopRecorder(false);
            return false;
        }
        if (held < shortestMs) {
            chatVoiceMessage.stopRecorder(false);
            tell(peerId, qsTranslate("Voice", "说话时间太短，没有发送"));
            return false;
        }
        // Empty when nothing usable was recorded: the back end has said why.
        var path = chatVoiceMessage.stopRecorder(true);
        if (path === "")
            return false;
        return outbox.sendFile(peerId, path, Kinds.Voice, Math.ceil(Math.min(held, limitMs) / 1000));
    }

    function cancelRecording() {
        if (!recording)
            return;
        endRecording();
        chatVoiceMessage.stopRecorder(false);
    }

    function endRecording() {
        limitTimer.stop();
        var held = Date.now() - startedAt;
        recordingPeer = "";
        heldMs = 0;
        return held;
    }

    // A timer may fire a little early; the clip is sent only once the
    // limit has passed by the clock.
    property Timer limitTimer: Timer {
        onTriggered: {
            var left = voice.limitMs - (Date.now() - voice.startedAt);
            if (left > 0) {
                interval = left;
                start();
            } else {
                voice.finishRecording();
            }
        }
    }

    property Timer heldTimer: Timer {
        interval: 100
        repeat: true
        running: voice.recording
        onTriggered: voice.heldMs = Date.now() - voice.startedAt
    }

    // ---- playing

    function isPlaying(uuid) {
        return playingUuid !== "" && playingUuid === uuid;
    }

    // Plays a clip of the conversation, or stops it when it is playing; a
    // received clip not yet on disk is downloaded first.
    function play(peerId, uuid) {
        if (!available)
            return;
        if (isPlaying(uuid)) {
            chatVoiceMessage.stopVoice();
            return;
        }
        var message = messenger.find(uuid);
        if (message === null || message.kind !== Kinds.Voice || message.peerId !== String(peerId))
            return;
        var onDisk = message.localPath !== "" && (message.outgoing || message.status === Statuses.Downloaded)
                && messenger.fileIo.getfilesize(message.localPath) > 0;
        if (onDisk) {
            start(message);
        } else if (message.outgoing) {
            tell(message.peerId, qsTranslate("Voice", "这条语音已不在本机"));
        } else {
            waitingToPlay[uuid] = true;
            messenger.downloadFile(peerId, uuid);
        }
    }

    function start(message) {
        playQueue.push(message.uuid);
        playingUuid = message.uuid;
        playingPeer = message.peerId;
        chatVoiceMessage.playVoice(message.localPath);
    }

    function playEnded() {
        playQueue.shift();
        playingUuid = playQueue.length > 0 ? playQueue[playQueue.length - 1] : "";
    }

    function downloadEnded(uuid, ok) {
        if (!waitingToPlay[uuid])
            return;
        delete waitingToPlay[uuid];
        var message = messenger.find(uuid);
        // The messenger takes the same signal; the message may not say so yet.
        if (ok && message !== null)
            Qt.callLater(play, message.peerId, uuid);
    }

    function stop() {
        cancelRecording();
        waitingToPlay = {};
        if (playingUuid !== "")
            chatVoiceMessage.stopVoice();
    }

    property Connections backEnd: Connections {
        target: voice.available ? chatVoiceMessage : null
        function onPlayVoiceFinished() { voice.playEnded() }
        function onSigVoiceError(strReason) {
            var text = qsTranslate("Voice", strReason);
            if (strReason === "语音无法播放") {
                voice.tell(voice.playingPeer, text);
                return;
            }
            // The recording is lost: the user sees why while still holding.
            if (voice.recording)
                voice.recordingFailed = true;
            voice.tell(voice.recordedPeer, text);
        }
    }

    property Connections downloads: Connections {
        target: voice.messenger !== null ? voice.messenger.transfers : null
        function onFinished(uuid, ok, detail) { voice.downloadEnded(uuid, ok) }
    }

    property Connections session: Connections {
        target: voice.messenger !== null ? voice.messenger.session : null
        function onSignedOut() { voice.stop() }
    }
}
