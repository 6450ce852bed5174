import QtQuick 2.12
import QtQuick.Controls 2.12
import ".."
import "../../js/Format.js" as Format
import "../../js/Kinds.js" as Kinds
import "../../js/Statuses.js" as Statuses

// A file: its name and size; a received one is fetched only when the user
// asks. Open and open folder once it is on disk.
Bubble {
    id: message
    required property string fileName
    required property real fileSize
    required property string localPath
    required property string status
    required property real progress
    required property string reason
    readonly property bool onDisk: outgoing ? localPath !== "" : status === Statuses.Downloaded

    hasFileMenu: true

    Label {
        textFormat: Text.PlainText
        width: Math.min(implicitWidth, message.contentWidth)
        text: message.fileName
        font.bold: true
        elide: Text.ElideMiddle
    }
    Label {
        textFormat: Text.PlainText
        visible: text !== ""
        text: Format.fileSize(message.fileSize)
        color: "#5a5f66"
        font.pixelSize: 12
    }

    TransferState {
        bubble: message
        kind: Kinds.File
        status: message.status
        progress: message.progress
        reason: message.reason

        Button {
            objectName: "downloadButton"
            text: message.status === Statuses.DownloadFailed ? qsTr("重新下载") + language.tr : qsTr("接收") + language.tr
            flat: true
            visible: !message.outgoing
                     && (message.status === Statuses.Received || message.status === Statuses.DownloadFailed)
            onClicked: message.actions.receive(message.peerId, message.uuid)
        }
        Button {
            objectName: "cancelButton"
            text: qsTr("取消") + language.tr
            flat: true
            visible: !message.outgoing && message.status === Statuses.Downloading
            onClicked: message.actions.cancel(message.peerId, message.uuid)
        }
        Button {
            objectName: "openButton"
            text: qsTr("打开") + language.tr
            flat: true
            visible: message.onDisk
            onClicked: message.actions.open(message.peerId, message.uuid)
        }
        Button {
            objectName: "openFolderButton"
            text: qsTr("打开文件夹") + language.tr
            flat: true
            visible: message.onDisk
            onClicked: message.actions.openFolder(message.peerId, message.uuid)
        }
    }

    Language { id: language }
}
