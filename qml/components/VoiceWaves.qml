import QtQuick 2.12

// The sound sign of a voice bubble: three bars that light up one after the
// other while the clip plays.
Row {
    id: waves
    property bool playing: false
    // The bars grow towards the sender's side of the bubble.
    property bool mirrored: false
    // How many bars are lit: all of them when still.
    property int lit: 3

    spacing: 3
    layoutDirection: mirrored ? Qt.RightToLeft : Qt.LeftToRight

    onPlayingChanged: lit = playing ? 1 : 3

    Timer {
        interval: 300
        repeat: true
        running: waves.playing
        onTriggered: waves.lit = waves.lit % 3 + 1
    }

    Repeater {
        model: 3
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: 6 + 5 * index
            radius: 1.5
            color: "#4a5360"
            opacity: index < waves.lit ? 1 : 0.25
        }
    }
}
