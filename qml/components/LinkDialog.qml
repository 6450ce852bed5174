import QtQuick 2.12
import QtQuick.Controls 2.12

// A web address of another host than the OA server, shown in full before the
// desktop's browser opens it.
Dialog {
    id: dialog
    property string address: ""
    title: qsTr("用浏览器打开这个链接？") + language.tr
    anchors.centerIn: parent
    modal: true
    footer: DialogButtons {}
    onAccepted: Qt.openUrlExternally(address)
    Label {
        objectName: "linkAddress"
        anchors.fill: parent
        text: dialog.address
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
    }

    Language { id: language }
}
