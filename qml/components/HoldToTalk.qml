import QtQuick 2.12
import QtQuick.Controls 2.12

// A chat window's hold-to-talk button: held down, it records a voice clip;
// released on the button, the clip is sent; released off it, or Esc while
// it is held, throws the clip away. A tip over `tipArea` says what letting
// go will do.
Button {
    id: holdToTalk
    objectName: "holdToTalk"
    property var voice: null
    property var outbox: null
    property string peerId: ""
    property Item tipArea: null

    // This button's recording is under way.
    readonly property bool recording: voice !== null && voice.recording && voice.recordingPeer === peerId && area.pressed
    readonly property bool willSend: recording && area.inside
    readonly property int secondsLeft: recording ? Math.max(0, Math.ceil((voice.limitMs - voice.heldMs) / 1000)) : 0

    text: !recording ? qsTr("按住 说话") + language.tr
                     : willSend ? qsTr("松开 发送") + language.tr : qsTr("松开 取消") + language.tr
    down: area.pressed
    enabled: voice !== null && voice.available

    function release(inside) {
        if (!recording)
            return;
        if (inside)
            voice.finishRecording();
        else
            voice.cancelRecording();
    }

    MouseArea {
        id: area
        anchors.fill: parent
        // Where the pointer is while the button is held, inside or out.
        property bool inside: false
        onPressed: {
            inside = true;
            holdToTalk.voice.startRecording(holdToTalk.outbox, holdToTalk.peerId);
        }
        onPositionChanged: inside = contains(Qt.point(mouse.x, mouse.y))
        onReleased: holdToTalk.release(contains(Qt.point(mouse.x, mouse.y)))
        onCanceled: holdToTalk.release(false)
    }

    Shortcut {
        sequence: "Esc"
        enabled: holdToTalk.recording
        onActivated: holdToTalk.voice.cancelRecording()
    }

    // A window closed while its button is held records nothing more.
    Component.onDestruction: {
        if (voice !== null && voice.recordingPeer === peerId)
            voice.cancelRecording();
    }

    Rectangle {
        id: tip
        objectName: "voiceTip"
        parent: holdToTalk.tipArea
        visible: holdToTalk.recording && parent !== null
        anchors.centerIn: parent
        width: 280
        height: tipColumn.height + 28
        radius: 10
        color: holdToTalk.willSend ? "#d0303236" : "#e0c0392b"
        z: 10

        Column {
            id: tipColumn
            anchors.centerIn: parent
            width: parent.width - 24
            spacing: 8

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Rectangle {
                    id: dot
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    radius: 6
                    color: "#ff4d4f"
                    SequentialAnimation on opacity {
                        running: tip.visible
                        loops: Animation.Infinite
                        NumberAnimation { to: 0.2; duration: 500 }
                        NumberAnimation { to: 1; duration: 500 }
                    }
                }
                Label {
                    objectName: "voiceTipTime"
                    textFormat: Text.PlainText
                    text: {
                        var seconds = Math.floor((holdToTalk.voice ? holdToTalk.voice.heldMs : 0) / 1000);
                        return Math.floor(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") + seconds % 60;
                    }
                    color: "white"
                    font.pixelSize: 22
                }
            }
            Label {
                objectName: "voiceTipText"
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "white"
                text: {
                    if (holdToTalk.voice !== null && holdToTalk.voice.recordingFailed)
                        return qsTr("无法录音，松开结束") + language.tr;
                    if (!holdToTalk.willSend)
                        return qsTr("松开手指，取消发送") + language.tr;
                    if (holdToTalk.secondsLeft <= 10)
                        return qsTr("还可以说 %1 秒").arg(holdToTalk.secondsLeft) + language.tr;
                    return qsTr("松开发送，移开按钮或按 Esc 取消") + language.tr;
                }
            }
        }
    }

    Language { id: language }
}
