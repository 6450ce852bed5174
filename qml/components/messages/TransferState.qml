import QtQuick 2.12
import QtQuick.Controls 2.12
import ".."
import "../../js/Statuses.js" as Statuses

// Under a file, picture or clip: how far its transfer is, its status, and
// the buttons for it; a failed upload or message is sent again from here.
// A kind's own buttons follow.
Column {
    id: transfer
    property var bubble: null // the message's Bubble
    property string kind: ""
    property string status: ""
    property real progress: 0
    property string reason: ""
    default property alias buttons: row.data

    spacing: 6

    ProgressBar {
        visible: Statuses.isTransferring(transfer.status)
        width: 180
        value: transfer.progress
    }

    Row {
        id: row
        spacing: 6
        StatusLabel {
            objectName: "status-" + transfer.bubble.uuid
            anchors.verticalCenter: parent.verticalCenter
            status: transfer.status
            kind: transfer.kind
            outgoing: transfer.bubble.outgoing
            progress: transfer.progress
            reason: transfer.reason
        }
        Button {
            objectName: "retryButton"
            text: qsTr("重新发送") + language.tr
            flat: true
            visible: transfer.bubble.outgoing && (transfer.status === Statuses.UploadFailed || transfer.status === Statuses.Failed)
            onClicked: transfer.bubble.actions.retry(transfer.bubble.peerId, transfer.bubble.uuid, transfer.status)
        }
    }

    Language { id: language }
}
