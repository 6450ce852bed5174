import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import QtQuick.Window 2.12
import "../components"
import "../js/Settings.js" as Settings

// Sign-in: the OA server (a typed address or one of the three networks),
// user name and password, and what the sign-in is doing or why it failed.
Page {
    id: page
    property var session: null
    property var fileIo: null
    property alias networkBox: networkBox
    property alias addressField: addressField
    property alias userField: userField
    property alias passwordField: passwordField
    property alias signInButton: signInButton
    property alias languageBox: languageBox

    function load() {
        languageBox.load();
        networkBox.currentIndex = Settings.networkIndex(fileIo);
        addressField.text = Settings.networkAddress(fileIo, networkBox.currentIndex);
        userField.text = Settings.read(fileIo, "lastUser");
        passwordField.text = "";
        // Typing starts where something is missing.
        if (userField.text !== "")
            passwordField.forceActiveFocus();
        else
            userField.forceActiveFocus();
    }

    function signIn() {
        if (session.busy)
            return;
        var address = addressField.text.trim();
        if (address !== "")
            Settings.storeNetwork(fileIo, networkBox.currentIndex, address);
        if (session.signIn(address, userField.text, passwordField.text))
            passwordField.text = "";
    }

    Component.onCompleted: load()

    Connections {
        target: page.session
        function onSignedOut() { page.load() }
        function onPhaseChanged() {
            if (page.session.phase === "askHttp")
                plainHttpDialog.open();
            else
                plainHttpDialog.close();
        }
    }

    // https failed for an address typed without a scheme: plain http only
    // when the user says so (remembered for that server).
    Dialog {
        id: plainHttpDialog
        objectName: "plainHttpDialog"
        title: qsTr("https连接失败") + language.tr
        modal: true
        closePolicy: Popup.CloseOnEscape
        anchors.centerIn: parent
        width: Math.min(page.width - 32, 360)
        footer: DialogButtons {}
        onAccepted: page.session.answerPlainHttp(true)
        onRejected: page.session.answerPlainHttp(false)

        Label {
            objectName: "plainHttpQuestion"
            textFormat: Text.PlainText
            width: plainHttpDialog.availableWidth
            wrapMode: Text.Wrap
            text: page.session.httpQuestion
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(page.width - 48, 300)
        spacing: 10

        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 12
            text: qsTr("OA办公Morvane") + language.tr
            font.pixelSize: 22
        }

        ChoiceBox {
            id: networkBox
            objectName: "networkBox"
            Layout.fillWidth: true
            enabled: !page.session.busy
            context: "LoginPage"
            model: [QT_TR_NOOP("指定服务器地址"), QT_TR_NOOP("内网"), QT_TR_NOOP("外网"), QT_TR_NOOP("测试网")]
            onActivated: addressField.text = Settings.networkAddress(page.fileIo, index)
        }
        TextField {
            id: addressField
            objectName: "addressField"
            Layout.fillWidth: true
            enabled: !page.session.busy
            placeholderText: qsTr("服务器地址，例如 https://oa.example.com") + language.tr
            selectByMouse: true
        }
        Label {
            objectName: "unencryptedNote"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            // Typed as plain http, or reached only over it.
            visible: /^\s*http:\/\//i.test(addressField.text)
                     || (page.session.busy && page.session.unencrypted)
            text: qsTr("此地址未加密（http）：密码和消息将以明文传输") + language.tr
            wrapMode: Text.Wrap
            color: "#b35c00"
            font.pixelSize: 12
        }
        TextField {
            id: userField
            objectName: "userField"
            Layout.fillWidth: true
            enabled: !page.session.busy
            placeholderText: qsTr("用户名") + language.tr
            selectByMouse: true
            onAccepted: passwordField.forceActiveFocus()
        }
        TextField {
            id: passwordField
            objectName: "passwordField"
            Layout.fillWidth: true
            enabled: !page.session.busy
            placeholderText: qsTr("密码") + language.tr
            echoMode: TextInput.Password
            onAccepted: page.signIn()
        }
        Button {
            id: signInButton
            objectName: "signInButton"
            Layout.fillWidth: true
            text: page.session.busy ? qsTr("正在登录…") + language.tr : qsTr("登录") + language.tr
            enabled: !page.session.busy && addressField.text.trim() !== "" && userField.text.trim() !== ""
                     && passwordField.text !== ""
            highlighted: true
            onClicked: page.signIn()
        }
        BusyIndicator {
            id: busyIndicator
            objectName: "busyIndicator"
            Layout.alignment: Qt.AlignHCenter
            // Turning only where it is seen: a window sent to the tray while
            // it signs in draws nothing.
            running: page.session.busy && page.Window.window !== null && page.Window.window.visible
            visible: running
            // The style's indicator turns and fades with animators, which a
            // hidden window never finishes: they woke the program sixty times
            // a second for as long as it stayed in the tray.
            contentItem: Item {
                implicitWidth: 36
                implicitHeight: 36
                Repeater {
                    model: 8
                    Rectangle {
                        readonly property real angle: index * Math.PI / 4
                        x: parent.width / 2 - width / 2 + Math.cos(angle) * 13
                        y: parent.height / 2 - height / 2 + Math.sin(angle) * 13
                        width: 6
                        height: 6
                        radius: 3
                        color: busyIndicator.palette.dark
                        opacity: (index + 1) / 8
                    }
                }
                RotationAnimation on rotation {
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                    running: busyIndicator.running
                }
            }
        }
        Label {
            textFormat: Text.PlainText
            objectName: "messageLabel"
            Layout.fillWidth: true
            text: page.session.message
            visible: text !== ""
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: page.session.failed ? "#d93a32" : "#5a5f66"
        }
        Label {
            textFormat: Text.PlainText
            objectName: "connectionLabel"
            Layout.fillWidth: true
            text: page.session.connectionShown
            visible: page.session.busy && text !== ""
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: page.session.connected ? "#2e9e44" : "#d93a32"
        }
        LanguageBox {
            id: languageBox
            objectName: "loginLanguageBox"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            enabled: !page.session.busy
            fileIo: page.fileIo
            flat: true
        }
    }

    Language { id: language }
}
