import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "../js/Format.js" as Format

// One message of a conversation: a text, file or picture bubble on the side of
// its sender, or a centred line for a nudge.
Item {
    id: bubble
    property var messenger: null
    readonly property bool mine: model.outgoing
    readonly property bool isFile: model.kind === "file" || model.kind === "voice"
    readonly property bool isPicture: model.kind === "img"
    readonly property string statusText: {
        switch (model.status) {
        case "uploading": return "正在上传 " + Math.round(model.progress * 100) + "%";
        case "upload_failed": return "上传失败";
        case "sent": return mine ? "已发送" : "";
        case "delivered": return "已送达";
        case "received": return "未接收";
        case "downloading": return "正在下载 " + Math.round(model.progress * 100) + "%";
        case "downloaded": return mine ? "" : "已下载";
        case "download_failed": return "下载失败";
        }
        return "";
    }

    implicitHeight: model.kind === "shaking" ? nudgeLine.implicitHeight : column.implicitHeight
    height: implicitHeight

    Label {
        id: nudgeLine
        visible: model.kind === "shaking"
        anchors.horizontalCenter: parent.horizontalCenter
        text: (bubble.mine ? "你" : model.sender || "对方") + model.text + "  " + Format.time(model.sendTime)
        color: "#7a7a7a"
        font.pixelSize: 12
    }

    ColumnLayout {
        id: column
        visible: model.kind !== "shaking"
        anchors.left: bubble.mine ? undefined : parent.left
        anchors.right: bubble.mine ? parent.right : undefined
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        width: Math.min(bubble.width * 0.75, Math.max(card.implicitWidth, header.implicitWidth))
        spacing: 2

        Label {
            id: header
            Layout.alignment: bubble.mine ? Qt.AlignRight : Qt.AlignLeft
            text: (bubble.mine ? "" : (model.sender + "  ")) + Format.time(model.sendTime)
            color: "#7a7a7a"
            font.pixelSize: 11
        }

        Rectangle {
            id: card
            Layout.alignment: bubble.mine ? Qt.AlignRight : Qt.AlignLeft
            Layout.maximumWidth: bubble.width * 0.75
            implicitWidth: content.implicitWidth + 20
            implicitHeight: content.implicitHeight + 16
            Layout.preferredWidth: implicitWidth
            Layout.preferredHeight: implicitHeight
            radius: 8
            color: bubble.mine ? "#cfe3fb" : "#f1f2f4"

            ColumnLayout {
                id: content
                anchors.fill: parent
                anchors.margins: 8
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 6

                TextEdit {
                    id: textBody
                    visible: model.kind === "text"
                    text: model.kind === "text" ? model.text : ""
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    Layout.maximumWidth: bubble.width * 0.75 - 20
                    Layout.preferredWidth: Math.min(implicitWidth, bubble.width * 0.75 - 20)
                    font.pixelSize: 14
                }

                // File: name, size, progress and what can be done with it.
                ColumnLayout {
                    visible: bubble.isFile
                    spacing: 4
                    Label {
                        text: model.fileName
                        font.bold: true
                        elide: Text.ElideMiddle
                        Layout.maximumWidth: bubble.width * 0.75 - 20
                    }
                    Label {
                        text: Format.fileSize(model.fileSize)
                        visible: text !== ""
                        color: "#5a5f66"
                        font.pixelSize: 12
                    }
                }

                Image {
                    id: picture
                    visible: bubble.isPicture && status === Image.Ready
                    source: bubble.isPicture && model.localPath !== ""
                            && (bubble.mine || model.status === "downloaded") ? Format.fileUrl(model.localPath) : ""
                    asynchronous: true
                    cache: false
                    fillMode: Image.PreserveAspectFit
                    Layout.maximumWidth: 240
                    Layout.maximumHeight: 240
                    Layout.preferredWidth: Math.min(sourceSize.width, 240)
                    Layout.preferredHeight: sourceSize.width > 0
                                            ? Math.min(sourceSize.height * Layout.preferredWidth / sourceSize.width, 240) : 0
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onDoubleClicked: bubble.messenger.openFile(model.peerId, model.uuid, false)
                    }
                }
                Label {
                    visible: bubble.isPicture && picture.status !== Image.Ready
                    text: model.status === "download_failed" ? "[图片无法显示]" : "[图片]"
                    color: "#5a5f66"
                }

                ProgressBar {
                    visible: model.status === "uploading" || model.status === "downloading"
                    value: model.progress
                    Layout.fillWidth: true
                    Layout.preferredWidth: 180
                }

                RowLayout {
                    visible: bubble.isFile || bubble.isPicture
                    spacing: 6
                    Label {
                        text: bubble.statusText
                        visible: text !== ""
                        color: model.status === "upload_failed" || model.status === "download_failed" ? "#d93a32" : "#5a5f66"
                        font.pixelSize: 12
                    }
                    Button {
                        objectName: "downloadButton"
                        text: model.status === "download_failed" ? "重新下载" : "接收"
                        flat: true
                        visible: bubble.isFile && !bubble.mine
                                 && (model.status === "received" || model.status === "download_failed")
                        onClicked: bubble.messenger.downloadFile(model.peerId, model.uuid)
                    }
                    Button {
                        objectName: "retryButton"
                        text: "重新发送"
                        flat: true
                        visible: bubble.mine && model.status === "upload_failed"
                        onClicked: bubble.messenger.retryUpload(model.peerId, model.uuid)
                    }
                    Button {
                        objectName: "openButton"
                        text: "打开"
                        flat: true
                        visible: bubble.isFile && (bubble.mine ? model.localPath !== "" : model.status === "downloaded")
                        onClicked: bubble.messenger.openFile(model.peerId, model.uuid, false)
                    }
                    Button {
                        objectName: "openFolderButton"
                        text: "打开文件夹"
                        flat: true
                        visible: (bubble.isFile || bubble.isPicture)
                                 && (bubble.mine ? model.localPath !== "" : model.status === "downloaded")
                        onClicked: bubble.messenger.openFile(model.peerId, model.uuid, true)
                    }
                }
            }
        }

        Label {
            Layout.alignment: Qt.AlignRight
            visible: bubble.mine && !bubble.isFile && !bubble.isPicture && text !== ""
            text: bubble.statusText
            color: "#7a7a7a"
            font.pixelSize: 11
        }
    }
}
