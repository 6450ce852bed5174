import QtQuick 2.12
import QtQuick.Controls 2.12

// A red count of unread messages; hidden at zero.
Rectangle {
    property int count: 0
    visible: count > 0
    implicitWidth: Math.max(implicitHeight, countLabel.implicitWidth + 10)
    implicitHeight: 18
    radius: implicitHeight / 2
    color: "#d93a32"

    Label {
        id: countLabel
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: parent.count > 99 ? "99+" : String(parent.count)
        color: "white"
        font.pixelSize: 11
        font.bold: true
    }
}
