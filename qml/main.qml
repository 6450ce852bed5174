import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

ApplicationWindow {
    id: root
    width: 360
    height: 560
    visible: true
    title: "OA办公Morvane"

    readonly property string versionText: "2021.07.11.1"

    // Functions the tray menu calls by name.
    function morvane() { raiseWindow() }
    function trayIconTriggered() { raiseWindow() }
    function about() { aboutDialog.open() }
    function switchUser() {
        console.log("点击了切换用户")
        pages.currentIndex = 0
        raiseWindow()
    }
    function relogin() {
        console.log("点击了重新登录")
        pages.currentIndex = 0
        raiseWindow()
    }
    function main_quit() { Qt.quit() }

    function raiseWindow() {
        root.show()
        root.raise()
        root.requestActivate()
    }

    StackLayout {
        id: pages
        anchors.fill: parent

        // Sign-in page; the sign-in itself comes with the messaging session.
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "OA办公Morvane"
                    font.pixelSize: 22
                }
                TextField { id: userName; placeholderText: "用户名"; Layout.preferredWidth: 240 }
                TextField {
                    id: password
                    placeholderText: "密码"
                    echoMode: TextInput.Password
                    Layout.preferredWidth: 240
                }
                Button {
                    text: "登录"
                    Layout.fillWidth: true
                    enabled: false
                }
            }
        }
    }

    Dialog {
        id: aboutDialog
        title: "关于OA办公Morvane"
        anchors.centerIn: parent
        standardButtons: Dialog.Ok
        Label { text: "版本号: " + root.versionText }
    }
}
