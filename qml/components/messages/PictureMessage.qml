import QtQuick 2.12
import QtQuick.Controls 2.12
import ".."
import "../../js/Format.js" as Format
import "../../js/Kinds.js" as Kinds
import "../../js/Statuses.js" as Statuses

// A picture, shown once it is on disk; a double click opens it. One kept on
// another host is shown as its address and opened only on a click.
Bubble {
    id: message
    required property string url
    required property string localPath
    required property string status
    required property real progress
    required property string reason
    readonly property string offsite: !outgoing && actions !== null ? actions.offsiteAddress(url) : ""

    hasFileMenu: true

    Image {
        id: picture
        objectName: "picture-" + message.uuid
        readonly property real fit: sourceSize.width > 0
                                      ? Math.min(1, 240 / sourceSize.width, 240 / Math.max(1, sourceSize.height)) : 0
        visible: status === Image.Ready
        width: sourceSize.width * fit
        height: sourceSize.height * fit
        source: message.localPath !== "" && (message.outgoing || message.status === Statuses.Downloaded)
                ? Format.fileUrl(message.localPath) : ""
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectFit
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onDoubleClicked: message.actions.open(message.peerId, message.uuid)
        }
    }
    Label {
        textFormat: Text.PlainText
        visible: picture.status !== Image.Ready
        text: message.status === Statuses.DownloadFailed ? qsTr("[图片无法显示]") + language.tr : qsTr("[图片]") + language.tr
        color: "#5a5f66"
    }
    Label {
        objectName: "offsite-" + message.uuid
        visible: message.offsite !== ""
        width: Math.min(implicitWidth, message.contentWidth)
        text: message.offsite
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        color: "#5a5f66"
        font.pixelSize: 12
    }

    TransferState {
        bubble: message
        kind: Kinds.Img
        status: message.status
        progress: message.progress
        reason: message.reason

        Button {
            objectName: "openLinkButton"
            text: qsTr("打开链接") + language.tr
            flat: true
            visible: message.offsite !== ""
            onClicked: Qt.openUrlExternally(message.offsite)
        }
        Button {
            objectName: "openFolderButton"
            text: qsTr("打开文件夹") + language.tr
            flat: true
            visible: message.outgoing ? message.localPath !== "" : message.status === Statuses.Downloaded
            onClicked: message.actions.openFolder(message.peerId, message.uuid)
        }
    }

    Language { id: language }
}
