import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import FileIo 1.0
import TrayIconUpdate 1.0
import "components"
import "pages"
import "js/Backend.js" as Backend
import "js/Settings.js" as Settings

ApplicationWindow {
    id: root
    width: 380
    height: 640
    minimumWidth: 320
    minimumHeight: 480
    visible: true
    title: qsTr("OA办公Morvane") + language.tr

    readonly property string versionText: "2021.07.11.1"
    readonly property string trayIcon: ":/resource/logo.ico"
    readonly property string trayUnreadIcon: ":/resource/images/main/common/unread.png"
    readonly property string trayTips: messenger.unreadTotal > 0
                                       ? qsTr("OA办公Morvane - %1 条未读消息").arg(messenger.unreadTotal) + language.tr
                                       : qsTr("OA办公Morvane") + language.tr
    property alias session: session
    property alias messenger: messenger
    property alias groups: groups
    property alias transfers: transfers
    property alias oaPages: oaPages
    property alias screenCapture: screenCapture
    property alias loginPage: loginPage
    readonly property var mainPage: mainPageLoader.item // null until the first sign-in
    readonly property var settingsPage: settingsPageLoader.item // null until the first sign-in

    // Functions the tray menu calls by name. "Morvane导航" is the OA home page
    // once signed in.
    function morvane() {
        if (!oaPages.openHome())
            raiseWindow();
    }
    function captureScreen() { screenCapture.startFromTray() }
    function trayIconTriggered() {
        // A click on the blinking tray icon opens the oldest waiting conversation.
        var peer = messenger.firstUnreadPeer();
        if (peer !== "")
            messenger.openChat(peer);
        else
            raiseWindow();
    }
    function about() { aboutDialog.open() }
    function switchUser() {
        console.log("点击了切换用户")
        session.signOut()
        raiseWindow()
    }
    function relogin() {
        console.log("点击了重新登录")
        session.signOut()
        raiseWindow()
    }
    function main_quit() { session.signOutAndQuit() }

    function raiseWindow() {
        root.show()
        root.raise()
        root.requestActivate()
    }

    FileIo { id: fileIo }

    TrayIconUpdate { id: trayUpdate }

    onActiveChanged: if (active) screenCapture.windowActivated("")

    onTrayTipsChanged: {
        trayUpdate.updateTrayIcon(messenger.unreadTotal > 0 ? trayUnreadIcon : trayIcon)
        trayUpdate.updateTrayIconTips(trayTips)
    }

    Session {
        id: session
        fileIo: fileIo
    }

    Transfers {
        id: transfers
        session: session
        fileIo: fileIo
    }

    Messenger {
        id: messenger
        session: session
        fileIo: fileIo
        groups: groups
        transfers: transfers
        chatWindowSource: Qt.resolvedUrl("pages/ChatWindow.qml")
        chatWindowProperties: ({ "capture": screenCapture, "oaPages": oaPages })
        // A message the user is not looking at asks the desktop for attention.
        onMessagesArrived: {
            var window = messenger.windowFor(peerId);
            if (window && !window.active)
                window.alert(0);
            else if (!window && !root.active)
                root.alert(0);
        }
    }

    Groups {
        id: groups
        messenger: messenger
        transfers: transfers
        oaPages: oaPages
    }

    OaPages {
        id: oaPages
        session: session
        messenger: messenger
        groups: groups
    }

    Capture {
        id: screenCapture
        messenger: messenger
        groups: groups
        fileIo: fileIo
        trayUpdate: trayUpdate
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: session.signedIn ? 1 : 0

        LoginPage {
            id: loginPage
            session: session
            fileIo: fileIo
        }

        // Made at the first sign-in, with the settings page it opens: until
        // then the window shows only the sign-in page, and the start neither
        // compiles nor makes these.
        Loader { id: mainPageLoader }
    }

    Connections {
        target: session
        function onSignedInChanged() {
            if (!session.signedIn || mainPageLoader.status !== Loader.Null)
                return;
            settingsPageLoader.setSource("pages/SettingsPage.qml", { "fileIo": fileIo, "session": session });
            mainPageLoader.setSource("pages/MainPage.qml", {
                "session": session, "messenger": messenger, "groups": groups, "versionText": root.versionText
            });
        }
    }
    Connections {
        target: mainPageLoader.item
        function onSwitchUserRequested() { root.switchUser() }
        function onQuitRequested() { root.main_quit() }
        function onSettingsRequested() { settingsPage.open() }
        function onOaRequested() { oaPages.openHome() }
    }

    Loader { id: settingsPageLoader }

    // The language chosen on the settings page, from the start on.
    Component.onCompleted: {
        if (Backend.published("translator"))
            translator.load(Settings.read(fileIo, "language"));
    }

    Dialog {
        id: aboutDialog
        title: qsTr("关于OA办公Morvane") + language.tr
        anchors.centerIn: parent
        // A fixed width: a width following the texts loops when the language changes.
        width: Math.min(root.width - 32, 320)
        footer: DialogButtons { cancellable: false }
        Label { textFormat: Text.PlainText; text: qsTr("版本号: %1").arg(root.versionText) + language.tr }
    }

    Language { id: language }
}
