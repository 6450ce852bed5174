import QtQuick 2.15
import QtQuick.Controls 2.12
import ".."
import "../../js/Kinds.js" as Kinds
import "../../js/Links.js" as Links
import "../../js/Statuses.js" as Statuses

// A text: selectable, never markup, its web addresses links (the chat
// window decides where a clicked one opens). Under one of the user's own,
// whether it went out, and a failed one is sent again from there.
Bubble {
    id: message
    required property string text
    required property string status
    required property string reason

    TextEdit {
        id: body
        readonly property string linked: Links.rich(message.text)
        width: Math.min(implicitWidth, message.contentWidth)
        text: linked !== "" ? linked : message.text
        readOnly: true
        selectByMouse: true
        textFormat: linked !== "" ? TextEdit.RichText : TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font.pixelSize: 14
        onLinkActivated: message.actions.openLink(link)
        HoverHandler { cursorShape: body.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor }
    }

    below: Row {
        visible: message.outgoing && statusLabel.text !== ""
        spacing: 6
        StatusLabel {
            id: statusLabel
            objectName: "status-" + message.uuid
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, message.width * 0.72)
            wrapMode: Text.Wrap
            status: message.status
            kind: Kinds.Text
            outgoing: message.outgoing
            reason: message.reason
            color: failed ? "#d93a32" : "#7a7a7a"
            font.pixelSize: 11
        }
        Button {
            objectName: "resendButton"
            visible: message.status === Statuses.Failed
            text: qsTr("重新发送") + language.tr
            flat: true
            font.pixelSize: 11
            onClicked: message.actions.retry(message.peerId, message.uuid, message.status)
        }
    }

    Language { id: language }
}
