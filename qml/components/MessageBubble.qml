import QtQuick 2.12
import QtQuick.Controls 2.12
import "../js/Format.js" as Format

// One message of a conversation: a text, file, picture or voice bubble on the
// side of its sender, or a centred line for a nudge or a group's notice. Sizes flow from the content
// outwards (positioners, not layouts), so long texts wrap without loops.
Item {
    id: bubble
    property var messenger: null
    property var outbox: null // what sends in this conversation, the groups or the messenger
    property var menu: null // the file menu while it is open
    readonly property bool mine: model.outgoing
    readonly property bool isFile: model.kind === "file"
    readonly property bool isPicture: model.kind === "img"
    readonly property bool isVoice: model.kind === "voice"
    readonly property bool isNudge: model.kind === "shaking"
    readonly property bool isNotice: model.kind === "groupgeneral"
    readonly property bool failed: model.status === "upload_failed" || model.status === "download_failed"
                                   || model.status === "failed"
    // A picture kept on another host: shown as its address, opened only on a click.
    readonly property string offsite: isPicture && !mine && messenger !== null ? messenger.offsiteAddress(model.url) : ""
    readonly property real contentWidth: Math.max(120, width * 0.72 - 20)
    readonly property string statusText: {
        switch (model.status) {
        case "uploading": return qsTr("正在上传 %1%").arg(Math.round(model.progress * 100)) + language.tr;
        case "upload_failed": return qsTr("上传失败") + language.tr;
        case "sent": return mine ? qsTr("已发送") + language.tr : "";
        case "delivered": return qsTr("已送达") + language.tr;
        case "received": return isPicture || isVoice ? "" : qsTr("未接收") + language.tr;
        case "downloading": return qsTr("正在下载 %1%").arg(Math.round(model.progress * 100)) + language.tr;
        case "downloaded": return mine || isPicture || isVoice ? "" : qsTr("已下载") + language.tr;
        case "download_failed": return qsTr("下载失败") + language.tr;
        case "waiting": return qsTr("等待连接，连上后自动发送") + language.tr;
        case "failed": return failureText(model.reason);
        }
        return "";
    }

    // Why a message did not reach the colleague, in words.
    function failureText(reason) {
        switch (reason) {
        case "signed-out": return qsTr("未发出：发送前已退出登录") + language.tr;
        case "interrupted": return qsTr("未发出：程序在发送前退出") + language.tr;
        case "service-unavailable":
        case "item-not-found":
        case "recipient-unavailable":
            return qsTr("未送达：对方还从未登录过即时通讯") + language.tr;
        case "remote-server-not-found":
        case "remote-server-timeout":
            return qsTr("未送达：无法连接对方的即时通讯服务器") + language.tr;
        }
        return qsTr("未送达（%1）").arg(reason) + language.tr;
    }

    height: isNudge || isNotice ? nudgeLine.height : column.height

    Label {
        id: nudgeLine
        textFormat: Text.PlainText
        objectName: bubble.isNotice ? "notice-" + model.uuid : ""
        visible: bubble.isNudge || bubble.isNotice
        anchors.horizontalCenter: parent.horizontalCenter
        width: bubble.width - 24 // a fixed width: one that follows a wrapped text can loop
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: (bubble.isNotice ? "" : bubble.mine ? qsTr("你") + language.tr : model.sender || qsTr("对方") + language.tr) + model.text + "  "
              + Format.time(model.sendTime)
              + (bubble.mine && (model.status === "waiting" || bubble.failed) ? "  " + bubble.statusText : "")
        color: bubble.failed ? "#d93a32" : "#7a7a7a"
        font.pixelSize: 12
    }

    Column {
        id: column
        visible: !bubble.isNudge && !bubble.isNotice
        x: bubble.mine ? bubble.width - width - 12 : 12
        spacing: 2

        Label {
            textFormat: Text.PlainText
            x: bubble.mine ? column.width - width : 0
            text: (bubble.mine ? "" : model.sender + "  ") + Format.time(model.sendTime)
            color: "#7a7a7a"
            font.pixelSize: 11
        }

        Rectangle {
            x: bubble.mine ? column.width - width : 0
            width: content.width + 20
            height: content.height + 16
            radius: 8
            color: bubble.mine ? "#cfe3fb" : "#f1f2f4"

            // Files, pictures and clips: a right click offers what can be done
            // with them; a click plays a clip, or stops it.
            MouseArea {
                anchors.fill: parent
                enabled: bubble.isFile || bubble.isPicture || bubble.isVoice
                acceptedButtons: bubble.isVoice ? Qt.LeftButton | Qt.RightButton : Qt.RightButton
                cursorShape: bubble.isVoice ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: {
                    if (mouse.button === Qt.LeftButton) {
                        bubble.messenger.voice.play(model.peerId, model.uuid);
                        return;
                    }
                    bubble.menu = fileMenu.createObject(bubble, {
                        "messenger": bubble.messenger, "peerId": model.peerId, "uuid": model.uuid
                    });
                    bubble.menu.popup();
                }
            }
            // Made when asked for: a menu in every bubble would weigh on long conversations.
            Component {
                id: fileMenu
                FileMenu { onClosed: destroy() }
            }

            Column {
                id: content
                x: 10
                y: 8
                spacing: 6

                TextEdit {
                    visible: model.kind === "text"
                    width: Math.min(implicitWidth, bubble.contentWidth)
                    text: model.kind === "text" ? model.text : ""
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 14
                }

                Label {
                    textFormat: Text.PlainText
                    visible: bubble.isFile
                    width: Math.min(implicitWidth, bubble.contentWidth)
                    text: model.fileName
                    font.bold: true
                    elide: Text.ElideMiddle
                }
                Label {
                    textFormat: Text.PlainText
                    visible: bubble.isFile && text !== ""
                    text: Format.fileSize(model.fileSize)
                    color: "#5a5f66"
                    font.pixelSize: 12
                }

                Row {
                    id: voiceRow
                    objectName: "voice-" + model.uuid
                    visible: bubble.isVoice
                    readonly property bool playing: bubble.isVoice && bubble.messenger !== null
                                                    && bubble.messenger.voice.playingUuid === model.uuid
                    // Longer clips, longer bubbles, as far as a minute.
                    width: Math.min(bubble.contentWidth, 60 + 3 * Math.min(60, model.voiceTime))
                    layoutDirection: bubble.mine ? Qt.RightToLeft : Qt.LeftToRight
                    spacing: 8
                    VoiceWaves {
                        objectName: "voiceWaves"
                        anchors.verticalCenter: parent.verticalCenter
                        playing: voiceRow.playing
                        mirrored: bubble.mine
                    }
                    Label {
                        objectName: "voiceLength"
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.voiceTime > 0 ? model.voiceTime + "″" : ""
                        font.pixelSize: 14
                    }
                }

                Image {
                    id: picture
                    objectName: "picture-" + model.uuid
                    readonly property real fit: sourceSize.width > 0
                                                  ? Math.min(1, 240 / sourceSize.width, 240 / Math.max(1, sourceSize.height)) : 0
                    visible: bubble.isPicture && status === Image.Ready
                    width: sourceSize.width * fit
                    height: sourceSize.height * fit
                    source: bubble.isPicture && model.localPath !== ""
                            && (bubble.mine || model.status === "downloaded") ? Format.fileUrl(model.localPath) : ""
                    asynchronous: true
                    cache: false
                    fillMode: Image.PreserveAspectFit
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onDoubleClicked: bubble.messenger.files.open(model.peerId, model.uuid, false)
                    }
                }
                Label {
                    textFormat: Text.PlainText
                    visible: bubble.isPicture && picture.status !== Image.Ready
                    text: model.status === "download_failed" ? qsTr("[图片无法显示]") + language.tr : qsTr("[图片]") + language.tr
                    color: "#5a5f66"
                }
                Label {
                    objectName: "offsite-" + model.uuid
                    visible: bubble.offsite !== ""
                    width: Math.min(implicitWidth, bubble.contentWidth)
                    text: bubble.offsite
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    color: "#5a5f66"
                    font.pixelSize: 12
                }

                ProgressBar {
                    visible: model.status === "uploading" || model.status === "downloading"
                    width: 180
                    value: model.progress
                }

                Row {
                    visible: bubble.isFile || bubble.isPicture || bubble.isVoice
                    spacing: 6
                    Label {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        visible: text !== ""
                        text: bubble.statusText
                        color: bubble.failed ? "#d93a32" : "#5a5f66"
                        font.pixelSize: 12
                    }
                    Button {
                        objectName: "downloadButton"
                        text: model.status === "download_failed" ? qsTr("重新下载") + language.tr : qsTr("接收") + language.tr
                        flat: true
                        visible: bubble.isFile && !bubble.mine
                                 && (model.status === "received" || model.status === "download_failed")
                        onClicked: bubble.messenger.files.receive(model.peerId, model.uuid)
                    }
                    Button {
                        objectName: "cancelButton"
                        text: qsTr("取消") + language.tr
                        flat: true
                        visible: bubble.isFile && !bubble.mine && model.status === "downloading"
                        onClicked: bubble.messenger.files.cancel(model.peerId, model.uuid)
                    }
                    Button {
                        objectName: "openLinkButton"
                        text: qsTr("打开链接") + language.tr
                        flat: true
                        visible: bubble.offsite !== ""
                        onClicked: Qt.openUrlExternally(bubble.offsite)
                    }
                    Button {
                        objectName: "retryButton"
                        text: qsTr("重新发送") + language.tr
                        flat: true
                        visible: bubble.mine && (model.status === "upload_failed" || model.status === "failed")
                        onClicked: bubble.retry()
                    }
                    Button {
                        objectName: "openButton"
                        text: qsTr("打开") + language.tr
                        flat: true
                        visible: bubble.isFile && (bubble.mine ? model.localPath !== "" : model.status === "downloaded")
                        onClicked: bubble.messenger.files.open(model.peerId, model.uuid, false)
                    }
                    Button {
                        objectName: "openFolderButton"
                        text: qsTr("打开文件夹") + language.tr
                        flat: true
                        visible: (bubble.isFile || bubble.isPicture)
                                 && (bubble.mine ? model.localPath !== "" : model.status === "downloaded")
                        onClicked: bubble.messenger.files.open(model.peerId, model.uuid, true)
                    }
                }
            }
        }

        Row {
            x: column.width - width
            visible: bubble.mine && !bubble.isFile && !bubble.isPicture && !bubble.isVoice && bubble.statusText !== ""
            spacing: 6
            Label {
                textFormat: Text.PlainText
                objectName: "status-" + model.uuid
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, bubble.width * 0.72)
                wrapMode: Text.Wrap
                text: bubble.statusText
                color: bubble.failed ? "#d93a32" : "#7a7a7a"
                font.pixelSize: 11
            }
            Button {
                objectName: "resendButton"
                visible: model.status === "failed"
                text: qsTr("重新发送") + language.tr
                flat: true
                font.pixelSize: 11
                onClicked: bubble.retry()
            }
        }
    }

    function retry() {
        if (model.status === "failed")
            messenger.resend(model.peerId, model.uuid);
        else
            outbox.retryUpload(model.peerId, model.uuid);
    }

    Language { id: language }
}
