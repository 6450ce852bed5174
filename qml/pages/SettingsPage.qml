import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import QtQuick.Dialogs 1.3
import "../components"
import "../js/Backend.js" as Backend
import "../js/Settings.js" as Settings

// The user's settings, over the whole window: where received files are kept,
// the new-message sounds, the language and the servers. Each is written to the
// settings file at once, except the servers, which are written together.
Popup {
    id: page
    property var fileIo: null
    property var session: null
    property alias cacheLabel: cacheLabel
    property alias soundSwitch: soundSwitch
    property alias languageBox: languageBox
    property alias networkBox: networkBox
    property alias addressFields: addressFields
    property alias xmppHostField: xmppHostField
    property alias xmppPortField: xmppPortField
    property alias saveServersButton: saveServersButton
    property alias title: titleLabel
    property string cacheBase: ""
    property string message: ""
    property bool failed: false

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    Connections {
        target: page.session
        function onSignedOut() { page.close() }
    }

    function load() {
        cacheBase = Settings.read(fileIo, "cacheBase");
        soundSwitch.checked = Settings.read(fileIo, "messageSound") !== "false";
        typingSwitch.checked = Settings.read(fileIo, "typingNotifications") !== "false";
        languageBox.load();
        networkBox.currentIndex = Settings.networkIndex(fileIo);
        for (var i = 0; i < addressFields.count; i++)
            addressFields.itemAt(i).text = Settings.networkAddress(fileIo, i);
        xmppHostField.text = Settings.read(fileIo, "xmppHost");
        xmppPortField.text = Settings.read(fileIo, "xmppPort");
        report("", false);
    }

    function report(text, isError) {
        message = text;
        failed = isError;
    }

    // An empty path goes back to the documents folder. A chosen folder must
    // be there or be made, or downloads would fail later without a word.
    function setCacheBase(path) {
        var folder = String(path || "").trim();
        if (folder.indexOf("file://") === 0)
            folder = decodeURIComponent(folder.substr(7));
        if (folder !== "")
            folder = fileIo.removeSubstr(folder);
        if (folder !== "" && folder.charAt(0) !== "/") {
            report(qsTr("缓存目录必须是完整路径：") + folder, true);
            return false;
        }
        if (folder !== "" && Backend.published("downLoadManager") && !downLoadManager.isDirExist(folder)) {
            report(qsTr("无法使用该目录：") + folder, true);
            return false;
        }
        Settings.write(fileIo, "cacheBase", folder);
        cacheBase = folder;
        report(qsTr("缓存目录已保存，之后接收的文件存放在新目录"), false);
        return true;
    }

    function setMessageSound(on) {
        Settings.write(fileIo, "messageSound", on ? "true" : "false");
        report(qsTr("提示音设置已保存，重新启动程序后生效"), false);
    }

    function setTypingNotifications(on) {
        Settings.write(fileIo, "typingNotifications", on ? "true" : "false");
        report(qsTr("隐私设置已保存"), false);
    }

    function setLanguage(name) {
        languageBox.choose(name);
    }

    // The same keys the sign-in page reads; they count from the next sign-in.
    function saveServers() {
        var index = networkBox.currentIndex;
        var address = addressFields.itemAt(index).text.trim();
        if (address === "") {
            report(qsTr("请填写所选网络的服务器地址"), true);
            return false;
        }
        var port = xmppPortField.text.trim();
        if (port !== "" && !(/^[0-9]+$/.test(port) && Number(port) >= 1 && Number(port) <= 65535)) {
            report(qsTr("即时通讯端口必须是 1 到 65535 之间的数字"), true);
            return false;
        }
        for (var i = 1; i < addressFields.count; i++)
            Settings.write(fileIo, Settings.networkAddressNames[i], addressFields.itemAt(i).text.trim());
        Settings.storeNetwork(fileIo, index, address);
        Settings.write(fileIo, "xmppHost", xmppHostField.text.trim());
        Settings.write(fileIo, "xmppPort", port);
        report(qsTr("服务器地址已保存，下次登录时生效"), false);
        return true;
    }

    onAboutToShow: load()

    background: Rectangle { color: "white" }

    contentItem: Page {
        header: ToolBar {
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                ToolButton {
                    objectName: "settingsBack"
                    text: "‹"
                    font.pixelSize: 20
                    onClicked: page.close()
                }
                Label {
                    id: titleLabel
                    textFormat: Text.PlainText
                    objectName: "settingsTitle"
                    text: qsTr("设置") + language.tr
                    font.pixelSize: 16
                    font.bold: true
                    Layout.fillWidth: true
                }
            }
        }

        ScrollView {
            id: scroll
            anchors.fill: parent
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 8

                Label {
                    textFormat: Text.PlainText
                    objectName: "settingsMessage"
                    Layout.fillWidth: true
                    Layout.margins: 12
                    visible: text !== ""
                    text: page.message
                    wrapMode: Text.Wrap
                    color: page.failed ? "#d93a32" : "#2e9e44"
                }

                GroupBox {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    title: qsTr("文件缓存目录") + language.tr
                    ColumnLayout {
                        anchors.fill: parent
                        Label {
                            id: cacheLabel
                            objectName: "cacheLabel"
                            Layout.fillWidth: true
                            wrapMode: Text.WrapAnywhere
                            textFormat: Text.PlainText
                            text: page.cacheBase !== "" ? page.cacheBase : qsTr("文档文件夹（默认）") + language.tr
                        }
                        RowLayout {
                            Button {
                                objectName: "chooseCacheButton"
                                text: qsTr("选择目录…") + language.tr
                                onClicked: folderDialog.choose()
                            }
                            Button {
                                text: qsTr("恢复默认") + language.tr
                                enabled: page.cacheBase !== ""
                                onClicked: page.setCacheBase("")
                            }
                        }
                        Label {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            color: "#7a7a7a"
                            font.pixelSize: 12
                            text: qsTr("立即生效；已接收的文件留在原来的目录") + language.tr
                        }
                    }
                }

                GroupBox {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    title: qsTr("新消息提示音") + language.tr
                    ColumnLayout {
                        anchors.fill: parent
                        Switch {
                            id: soundSwitch
                            objectName: "soundSwitch"
                            text: qsTr("收到新消息时播放提示音") + language.tr
                            onToggled: page.setMessageSound(checked)
                        }
                        Label {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            color: "#7a7a7a"
                            font.pixelSize: 12
                            text: qsTr("重新启动程序后生效") + language.tr
                        }
                    }
                }

                GroupBox {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    title: qsTr("隐私") + language.tr
                    Switch {
                        id: typingSwitch
                        objectName: "typingSwitch"
                        anchors.fill: parent
                        text: qsTr("让同事看到我正在输入") + language.tr
                        onToggled: page.setTypingNotifications(checked)
                    }
                }

                GroupBox {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    title: qsTr("语言") + language.tr
                    LanguageBox {
                        id: languageBox
                        objectName: "languageBox"
                        width: parent.width
                        fileIo: page.fileIo
                    }
                }

                GroupBox {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.bottomMargin: 12
                    title: qsTr("服务器地址") + language.tr
                    ColumnLayout {
                        anchors.fill: parent
                        ChoiceBox {
                            id: networkBox
                            objectName: "settingsNetworkBox"
                            Layout.fillWidth: true
                            context: "SettingsPage"
                            model: [QT_TR_NOOP("指定服务器地址"), QT_TR_NOOP("内网"), QT_TR_NOOP("外网"), QT_TR_NOOP("测试网")]
                        }
                        Repeater {
                            id: addressFields
                            // Never changes, so the fields and what is typed in them
                            // stay when the language changes.
                            model: [QT_TR_NOOP("指定服务器地址"), QT_TR_NOOP("内网地址"), QT_TR_NOOP("外网地址"),
                                QT_TR_NOOP("测试网地址")]
                            TextField {
                                Layout.fillWidth: true
                                placeholderText: qsTr(modelData) + language.tr
                                selectByMouse: true
                                font.bold: index === networkBox.currentIndex
                            }
                        }
                        TextField {
                            id: xmppHostField
                            objectName: "xmppHostField"
                            Layout.fillWidth: true
                            placeholderText: qsTr("即时通讯服务器（默认与账号域名相同）") + language.tr
                            selectByMouse: true
                        }
                        TextField {
                            id: xmppPortField
                            objectName: "xmppPortField"
                            Layout.fillWidth: true
                            placeholderText: qsTr("即时通讯端口（默认 5222）") + language.tr
                            selectByMouse: true
                            inputMethodHints: Qt.ImhDigitsOnly
                        }
                        Button {
                            id: saveServersButton
                            objectName: "saveServersButton"
                            text: qsTr("保存服务器地址") + language.tr
                            onClicked: page.saveServers()
                        }
                        Label {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            color: "#7a7a7a"
                            font.pixelSize: 12
                            text: qsTr("下次登录时生效") + language.tr
                        }
                    }
                }
            }
        }
    }

    FileDialog {
        id: folderDialog
        objectName: "folderDialog"
        title: qsTr("选择文件缓存目录") + language.tr
        selectFolder: true
        function choose() {
            // Before and after: Qt's own dialog is made by the first open, and
            // takes the folder only once it is there.
            var start = page.fileIo.dialogFolder("cachefolder");
            folder = start;
            open();
            folder = start;
        }
        // `folder` is where the dialog was showing; the chosen one is the `fileUrl`.
        onAccepted: {
            page.fileIo.rememberDialogFolder("cachefolder", String(fileUrl));
            page.setCacheBase(String(fileUrl));
        }
    }

    Language { id: language }
}
