import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "../components"
import "../js/Format.js" as Format
import ColleagueSearch 1.0

// After sign-in: who is signed in and how the connection is, the recent
// conversations with their unread counts, and the colleague directory.
Page {
    id: page
    property var session: null
    property var messenger: null
    property var groups: null
    property string versionText: ""
    property alias tabs: tabs
    property alias conversationList: conversationList
    property alias colleagueList: colleagueList
    property alias updateNotice: updateNotice
    property alias updateDialog: updateDialog

    signal switchUserRequested()
    signal quitRequested()
    signal settingsRequested()
    signal oaRequested()

    // Each sign-in starts on the conversations and asks for a newer version;
    // the page is made at the first one.
    function signedIn() {
        tabs.currentIndex = 0;
        filterField.text = "";
        historyField.text = "";
        updateNotice.reset();
        updateNotice.check(page.session.serverAddress);
    }
    Component.onCompleted: if (page.session.signedIn) signedIn()
    Connections {
        target: page.session
        function onSignedInChanged() {
            if (page.session.signedIn)
                page.signedIn();
        }
    }

    header: Pane {
        padding: 12
        ColumnLayout {
            anchors.fill: parent
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Rectangle {
                    width: 40
                    height: 40
                    radius: 20
                    color: "#2f7fe0"
                    Label {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: page.session.displayName.charAt(0)
                        color: "white"
                        font.pixelSize: 18
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        textFormat: Text.PlainText
                        objectName: "displayName"
                        text: page.session.displayName
                        font.pixelSize: 16
                        font.bold: true
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "signature"
                        Layout.fillWidth: true
                        text: page.session.signature !== "" ? page.session.signature : qsTr("编辑个性签名") + language.tr
                        color: "#7a7a7a"
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: signatureDialog.open()
                        }
                    }
                    ConnectionBar {
                        Layout.fillWidth: true
                        session: page.session
                    }
                }
                ToolButton {
                    text: "☰"
                    onClicked: menu.open()
                    Menu {
                        id: menu
                        MenuItem {
                            objectName: "oaItem"
                            text: qsTr("OA办公") + language.tr
                            onTriggered: page.oaRequested()
                        }
                        MenuItem {
                            objectName: "newGroupItem"
                            text: qsTr("发起群聊") + language.tr
                            onTriggered: groupCreateDialog.open()
                        }
                        MenuItem {
                            objectName: "settingsItem"
                            text: qsTr("设置") + language.tr
                            onTriggered: page.settingsRequested()
                        }
                        MenuItem { text: qsTr("切换用户") + language.tr; onTriggered: page.switchUserRequested() }
                        MenuItem { text: qsTr("退出") + language.tr; onTriggered: page.quitRequested() }
                    }
                }
            }
            UpdateNotice {
                id: updateNotice
                Layout.fillWidth: true
                currentVersion: page.versionText
            }
        }
    }

    UpdateDialog {
        id: updateDialog
        notice: updateNotice
    }

    GroupCreateDialog {
        id: groupCreateDialog
        groups: page.groups
    }

    Dialog {
        id: signatureDialog
        title: qsTr("个性签名") + language.tr
        anchors.centerIn: parent
        width: Math.min(page.width - 32, 320)
        modal: true
        focus: true // the keys reach the field: Enter saves, Esc cancels
        footer: DialogButtons {}
        onAboutToShow: {
            signatureField.text = page.session.signature;
            signatureError.text = "";
        }
        onOpened: signatureField.forceActiveFocus()
        onAccepted: {
            var text = signatureField.text;
            page.messenger.saveSignature(text, function (error) {
                if (error !== "") {
                    signatureDialog.open();
                    signatureField.text = text;
                    signatureError.text = error;
                }
            });
        }
        ColumnLayout {
            anchors.fill: parent
            TextField {
                id: signatureField
                objectName: "signatureField"
                Layout.fillWidth: true
                maximumLength: 256
                selectByMouse: true
                onAccepted: signatureDialog.accept()
            }
            Label {
                id: signatureError
                textFormat: Text.PlainText
                visible: text !== ""
                color: "#d93a32"
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs
            Layout.fillWidth: true
            TabButton {
                text: qsTr("会话") + language.tr
                UnreadBadge {
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 4
                    count: page.messenger.unreadTotal
                }
            }
            TabButton { text: qsTr("同事") + language.tr }
            // The directory, with the colleagues' signatures, anew when it is looked at.
            onCurrentIndexChanged: if (currentIndex === 1) page.messenger.directory.refresh()
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            ColumnLayout {
                spacing: 0
                TextField {
                    id: historyField
                    objectName: "historyField"
                    Layout.fillWidth: true
                    Layout.margins: 8
                    placeholderText: qsTr("搜索聊天记录") + language.tr
                    selectByMouse: true
                    Keys.onEscapePressed: clear()
                }
                MessageSearch {
                    id: historyResults
                    objectName: "historyResults"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: searching
                    messenger: page.messenger
                    query: historyField.text
                    onChosen: page.messenger.openChatAt(peerId, uuid)
                }
                ListView {
                    id: conversationList
                    objectName: "conversationList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: !historyResults.searching
                    clip: true
                    model: page.messenger.conversations
                    delegate: ItemDelegate {
                        width: conversationList.width
                        onClicked: page.messenger.openChat(model.peerId)
                        contentItem: RowLayout {
                            spacing: 8
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    Label {
                                        textFormat: Text.PlainText
                                        text: (page.groups !== null && page.groups.isGroup(model.peerId) ? qsTr("[群] ") + language.tr : "") + model.name
                                        font.bold: true
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                    }
                                    Label {
                                        textFormat: Text.PlainText
                                        text: Format.time(model.sendTime)
                                        color: "#7a7a7a"
                                        font.pixelSize: 11
                                    }
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    text: model.summary
                                    color: "#5a5f66"
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                            }
                            UnreadBadge { count: model.unread }
                        }
                    }
                    Label {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        visible: conversationList.count === 0
                        text: qsTr("还没有会话，从同事列表里选一位开始聊天") + language.tr
                        color: "#7a7a7a"
                    }
                    ScrollBar.vertical: ScrollBar {}
                }
            }

            ColumnLayout {
                spacing: 0
                TextField {
                    id: filterField
                    objectName: "filterField"
                    Layout.fillWidth: true
                    Layout.margins: 8
                    placeholderText: qsTr("搜索同事") + language.tr
                    selectByMouse: true
                }
                ListView {
                    id: colleagueList
                    objectName: "colleagueList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    // Only the colleagues the search finds: a delegate for each of them, no more.
                    model: ColleagueSearch {
                        directory: page.messenger.colleagues
                        query: filterField.text
                    }
                    delegate: ItemDelegate {
                        width: colleagueList.width
                        onClicked: page.messenger.openChat(model.userId)
                        contentItem: ColumnLayout {
                            spacing: 2
                            Label {
                                textFormat: Text.PlainText
                                text: model.name
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                textFormat: Text.PlainText
                                visible: text !== ""
                                text: model.signature
                                color: "#7a7a7a"
                                font.pixelSize: 12
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                    }
                    Label {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        width: parent.width - 32
                        visible: colleagueList.count === 0
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        text: page.messenger.colleaguesLoading ? qsTr("正在获取同事列表…") + language.tr
                              : page.messenger.colleaguesError !== "" ? page.messenger.colleaguesError
                              : filterField.text.trim() !== "" ? qsTr("没有找到“%1”").arg(filterField.text.trim()) + language.tr
                              : qsTr("没有同事") + language.tr
                        color: "#7a7a7a"
                    }
                    ScrollBar.vertical: ScrollBar {}
                }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.margins: 6
                    visible: page.messenger.colleaguesError !== ""
                    text: qsTr("重新获取") + language.tr
                    flat: true
                    onClicked: page.messenger.directory.fetch()
                }
            }
        }
    }

    Language { id: language }
}
