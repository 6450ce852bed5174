import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The messaging connection as the server last reported it, and how often the
// client had to reconnect.
RowLayout {
    property var session: null
    spacing: 6

    Rectangle {
        width: 8
        height: 8
        radius: 4
        color: session.connected ? "#2e9e44" : "#d93a32"
    }
    Label {
        textFormat: Text.PlainText
        objectName: "connectionState"
        Layout.fillWidth: true
        Layout.minimumWidth: 40
        elide: Text.ElideRight
        text: session.connectionText !== "" ? session.connectionShown : qsTr("正在连接即时通讯服务") + language.tr
        color: session.connected ? "#2e9e44" : "#d93a32"
        font.pixelSize: 12
        ToolTip.visible: loginTimeArea.containsMouse && session.loginTime !== ""
        ToolTip.text: qsTr("登录时间: %1").arg(session.loginTime) + language.tr
        MouseArea {
            id: loginTimeArea
            anchors.fill: parent
            hoverEnabled: true
        }
    }
    Label {
        objectName: "reconnectNow"
        textFormat: Text.StyledText // our own link, no outside text
        visible: session.signedIn && !session.connected && typeof loginServer !== "undefined"
        text: "<a href=\"#\">" + qsTr("立即重连") + language.tr + "</a>"
        font.pixelSize: 12
        onLinkActivated: loginServer.reconnectNow()
    }
    Label {
        textFormat: Text.PlainText
        objectName: "reconnections"
        Layout.maximumWidth: implicitWidth
        Layout.fillWidth: true
        elide: Text.ElideRight
        visible: session.reconnections > 0
        text: qsTr("已重连 %1 次").arg(session.reconnections) + language.tr
        color: "#5a5f66"
        font.pixelSize: 12
    }

    Language { id: language }
}
