import QtQuick 2.12
import QtQuick.Controls 2.12
import ".."
import "../../js/Kinds.js" as Kinds

// A voice clip: its waves and length; a click plays it, or stops it.
Bubble {
    id: message
    required property int voiceTime
    required property string status
    required property real progress
    required property string reason

    hasFileMenu: true
    clickable: true
    onClicked: actions.play(peerId, uuid)

    Row {
        id: voiceRow
        objectName: "voice-" + message.uuid
        readonly property bool playing: message.actions !== null && message.actions.playingUuid === message.uuid
        // Longer clips, longer bubbles, as far as a minute.
        width: Math.min(message.contentWidth, 60 + 3 * Math.min(60, message.voiceTime))
        layoutDirection: message.outgoing ? Qt.RightToLeft : Qt.LeftToRight
        spacing: 8
        VoiceWaves {
            objectName: "voiceWaves"
            anchors.verticalCenter: parent.verticalCenter
            playing: voiceRow.playing
            mirrored: message.outgoing
        }
        Label {
            objectName: "voiceLength"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: message.voiceTime > 0 ? message.voiceTime + "″" : ""
            font.pixelSize: 14
        }
    }

    TransferState {
        bubble: message
        kind: Kinds.Voice
        status: message.status
        progress: message.progress
        reason: message.reason
    }
}
