import QtQuick 2.15
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import QtQuick.Dialogs 1.3
import "../components"
import "../components/messages"
import "../js/Kinds.js" as Kinds
import "../js/Links.js" as Links

// The conversation with one colleague in a window of its own.
ApplicationWindow {
    id: chatWindow
    width: 560
    height: 600
    minimumWidth: 420 // the tool row in English
    minimumHeight: 360
    title: qsTr("%1 - OA办公Morvane").arg(peerName) + language.tr

    property var messenger: null
    property string peerId: ""
    property string peerName: ""
    property var model: null
    // Set for a group's window: sending goes to the group, members can change.
    property var groups: null
    // Screen captures sent into this chat.
    property var capture: null
    // The OA server's pages, where its own addresses in messages open.
    property var oaPages: null
    readonly property bool groupMode: groups !== null
    // What sends in this window: the group, or the messenger one-to-one.
    readonly property var outbox: messenger !== null ? messenger.outboxFor(peerId) : null
    readonly property bool isMember: !groupMode || (groups.revision >= 0 && groups.isMember(peerId))
    readonly property bool connected: messenger !== null && messenger.session.connected
    // One-to-one messages written while the connection is down wait for it;
    // a group needs it.
    readonly property bool canSend: messenger !== null && messenger.session.signedIn && isMember
                                    && (connected || !groupMode)
    // The colleague is typing to the user (his client says so).
    property bool peerTyping: false
    onPeerTypingChanged: if (peerTyping) typingShown.restart()
    property alias input: input
    property alias messageList: messageList
    property alias holdToTalk: holdToTalk
    property alias screenshotOptions: screenshotOptions

    // A nudge from the colleague: the window shakes.
    function shake() {
        shaker.stop();
        shaker.originX = chatWindow.x;
        shaker.start();
    }

    // Shows one of this chat's messages among its neighbours, marked for a
    // moment; false when the chat does not keep it.
    function showMessage(uuid) {
        var row = chatWindow.model !== null ? chatWindow.model.loadThrough(uuid) : -1;
        if (row < 0)
            return false;
        messageList.following = false;
        messageList.currentIndex = row;
        // Once the rows that came in above are laid out.
        Qt.callLater(function () { messageList.positionViewAtIndex(messageList.currentIndex, ListView.Center) });
        shownMark.restart();
        return true;
    }

    // A web address clicked in a message: the OA server's own pages open in
    // its web window; any other is shown in full and opens in the desktop's
    // browser only when the user says so.
    function openLink(url) {
        if (!Links.isWebAddress(url))
            return;
        if (oaPages !== null && oaPages.openPage(url))
            return;
        linkDialog.address = url;
        linkDialog.open();
    }

    function openSearch() {
        searchBar.visible = true;
        searchField.forceActiveFocus();
        searchField.selectAll();
    }

    // The colleague hears the user is typing at the first key and again
    // every 10 s of it, and that he stopped after 5 s without one.
    property double typingToldAt: 0
    function userTyped() {
        if (groupMode || !connected || input.text === "")
            return;
        var now = Date.now();
        if (now - typingToldAt > 10000) {
            messenger.typing(peerId, true);
            typingToldAt = now;
        }
        typingPause.restart();
    }
    Timer {
        id: typingPause
        interval: 5000
        onTriggered: {
            chatWindow.messenger.typing(chatWindow.peerId, false);
            chatWindow.typingToldAt = 0;
        }
    }
    // A colleague's client that never says he stopped.
    Timer {
        id: typingShown
        interval: 15000
        onTriggered: chatWindow.peerTyping = false
    }

    function send() {
        typingPause.stop();
        typingToldAt = 0;
        if (outbox.sendText(peerId, input.text)) {
            input.clear();
            messageList.showNewest();
        }
    }

    onActiveChanged: {
        if (!active)
            return;
        messenger.markRead(peerId);
        input.forceActiveFocus();
        if (capture !== null)
            capture.windowActivated(peerId);
    }
    // What was typed and not sent waits for the chat's next opening, across
    // restarts too.
    Component.onCompleted: {
        if (messenger !== null) {
            input.text = messenger.draftOf(peerId);
            input.cursorPosition = input.length;
        }
        input.forceActiveFocus();
    }
    onFrameSwapped: messageList.frameShown()

    Connections {
        target: chatWindow.messenger
        function onMessagesArrived(peerId, count) {
            if (peerId === chatWindow.peerId)
                chatWindow.peerTyping = false;
        }
        function onNotice(peerId, text) {
            if (peerId === chatWindow.peerId) {
                noticeLabel.text = text;
                noticeTimer.restart();
            }
        }
    }

    PasteDialog {
        id: pasteDialog
        objectName: "pasteDialog"
        width: Math.min(chatWindow.width - 32, 420)
        height: Math.min(chatWindow.height - 32, 420)
        onSendPicture: {
            if (chatWindow.canSend && chatWindow.outbox.sendFile(chatWindow.peerId, path, Kinds.Img))
                messageList.showNewest();
        }
    }

    LinkDialog {
        id: linkDialog
        objectName: "linkDialog"
        width: Math.min(chatWindow.width - 32, 420)
    }

    Timer {
        id: shownMark
        interval: 3000
        onTriggered: messageList.currentIndex = -1
    }

    Shortcut {
        sequence: StandardKey.Find
        onActivated: chatWindow.openSearch()
    }

    Timer {
        id: noticeTimer
        interval: 6000
        onTriggered: noticeLabel.text = ""
    }

    SequentialAnimation {
        id: shaker
        property int originX: 0
        loops: 3
        NumberAnimation { target: chatWindow; property: "x"; to: shaker.originX - 12; duration: 40 }
        NumberAnimation { target: chatWindow; property: "x"; to: shaker.originX + 12; duration: 80 }
        NumberAnimation { target: chatWindow; property: "x"; to: shaker.originX; duration: 40 }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            Label {
                textFormat: Text.PlainText
                text: chatWindow.peerName
                font.pixelSize: 16
                font.bold: true
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "searchButton"
                text: qsTr("查找") + language.tr
                onClicked: searchBar.visible ? searchBar.visible = false : chatWindow.openSearch()
            }
            GroupTools {
                objectName: "groupTools"
                visible: chatWindow.groupMode
                groups: chatWindow.groups
                room: chatWindow.peerId
            }
            Label {
                textFormat: Text.PlainText
                objectName: "typingNote"
                visible: chatWindow.peerTyping && !chatWindow.groupMode
                text: qsTr("对方正在输入…") + language.tr
                color: "#7a7a7a"
                font.pixelSize: 12
            }
            Label {
                textFormat: Text.PlainText
                objectName: "connectionNote"
                visible: text !== ""
                Layout.maximumWidth: chatWindow.width / 2
                elide: Text.ElideRight
                text: !chatWindow.isMember ? qsTr("你已不在本群中") + language.tr
                      : chatWindow.connected ? ""
                      : chatWindow.groupMode ? qsTr("未连接，暂时无法发送") + language.tr
                      : qsTr("未连接，消息将在连接后发出") + language.tr
                color: "#d93a32"
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // This chat's messages that hold what is typed; one chosen is shown.
        ColumnLayout {
            id: searchBar
            objectName: "searchBar"
            visible: false
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 4
            TextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: qsTr("搜索本聊天的记录") + language.tr
                selectByMouse: true
                Keys.onEscapePressed: {
                    searchBar.visible = false;
                    input.forceActiveFocus();
                }
            }
            MessageSearch {
                id: searchResults
                objectName: "searchResults"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(contentHeight, chatWindow.height / 3)
                visible: searching
                messenger: chatWindow.messenger
                peerId: chatWindow.peerId
                query: searchBar.visible ? searchField.text : ""
                onChosen: chatWindow.showMessage(uuid)
            }
        }

        ListView {
            id: messageList
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            reuseItems: true
            spacing: 10
            topMargin: 10
            bottomMargin: 10
            model: chatWindow.model
            // Only a message asked for is marked (showMessage), for a moment.
            currentIndex: -1
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: true
            highlightMoveDuration: 0
            highlight: Rectangle { color: "#fff3c4"; radius: 4 }
            delegate: MessageDelegates {
                actions: MessageActions {
                    messenger: chatWindow.messenger
                    outbox: chatWindow.outbox
                    window: chatWindow
                }
            }

            // The newest message stays in view, also while its row is still
            // growing (wrapped text, a picture that loads), unless the user
            // scrolled up to read; new messages are counted then. Older
            // messages come in above while the reader is within a screen of
            // the top, so they are there before he gets to it.
            property bool following: true
            property int unseen: 0
            property bool allLoaded: false
            property string lastUuid: "" // of the newest row: older rows come in above it
            readonly property bool nearTop: contentY - originY < height
            readonly property bool userMoving: moving || scrollBar.pressed

            // At most once a frame: a burst announces rows faster than frames
            // come, and each follow lays the visible rows out anew. One asked
            // for after the frame's follow waits for the frame to be shown.
            property bool followedThisFrame: false
            property bool followAfterFrame: false
            function followEnd() {
                if (!following || userMoving)
                    return;
                if (followedThisFrame) {
                    followAfterFrame = true;
                    chatWindow.update(); // a frame comes, even with nothing else to draw
                    return;
                }
                followedThisFrame = true;
                positionViewAtEnd();
            }
            function frameShown() {
                followedThisFrame = false;
                if (followAfterFrame) {
                    followAfterFrame = false;
                    followEnd();
                }
            }
            function showNewest() {
                following = true;
                unseen = 0;
                positionViewAtEnd();
                Qt.callLater(followEnd);
            }
            function userMoved() {
                following = atYEnd;
                if (following)
                    unseen = 0;
            }

            function loadOlder() {
                if (!nearTop || following || allLoaded || count === 0)
                    return;
                // The row at the top stays where the reader sees it.
                var top = indexAt(width / 2, contentY + 1);
                var item = top >= 0 ? itemAtIndex(top) : null;
                var offset = item !== null ? item.y - contentY : 0;
                var added = chatWindow.messenger.loadOlder(chatWindow.peerId);
                allLoaded = added === 0;
                if (added > 0 && item !== null) {
                    positionViewAtIndex(top + added, ListView.Beginning);
                    contentY -= offset;
                }
            }

            onCountChanged: {
                var last = count > 0 ? model.get(count - 1).uuid : "";
                if (last === lastUuid)
                    return;
                lastUuid = last;
                if (!following)
                    unseen++;
                Qt.callLater(followEnd);
            }
            onNearTopChanged: if (nearTop) Qt.callLater(loadOlder)
            onFollowingChanged: if (!following) Qt.callLater(loadOlder)
            onContentHeightChanged: if (following) Qt.callLater(followEnd)
            onHeightChanged: if (following) Qt.callLater(followEnd)
            onMovementStarted: following = false
            onMovementEnded: userMoved()
            Component.onCompleted: positionViewAtEnd()
            ScrollBar.vertical: ScrollBar {
                id: scrollBar
                onPressedChanged: if (pressed) messageList.following = false; else messageList.userMoved()
            }

            Button {
                id: newMessages
                objectName: "newMessages"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                visible: messageList.unseen > 0
                text: qsTr("%1 条新消息 ↓").arg(messageList.unseen) + language.tr
                onClicked: messageList.showNewest()
            }
        }

        Label {
            id: noticeLabel
            textFormat: Text.PlainText
            objectName: "notice"
            Layout.fillWidth: true
            Layout.margins: 6
            visible: text !== ""
            wrapMode: Text.Wrap
            color: "#d93a32"
        }

        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: "#d0d4da"
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            spacing: 4
            ToolButton {
                objectName: "fileButton"
                text: qsTr("文件") + language.tr
                enabled: chatWindow.canSend
                onClicked: fileDialog.choose(Kinds.File)
            }
            ToolButton {
                objectName: "pictureButton"
                text: qsTr("图片") + language.tr
                enabled: chatWindow.canSend
                onClicked: fileDialog.choose(Kinds.Img)
            }
            ToolButton {
                objectName: "screenshotButton"
                text: qsTr("截图") + language.tr
                visible: chatWindow.capture !== null && chatWindow.capture.available()
                enabled: visible && chatWindow.canSend && !chatWindow.capture.busy
                onClicked: chatWindow.capture.start(chatWindow.peerId, false)
            }
            ToolButton {
                id: screenshotOptionsButton
                objectName: "screenshotOptionsButton"
                text: "▾"
                visible: chatWindow.capture !== null && chatWindow.capture.available()
                ToolTip.visible: hovered
                ToolTip.text: qsTr("截图选项") + language.tr
                onClicked: screenshotOptions.open()
                Menu {
                    id: screenshotOptions
                    y: screenshotOptionsButton.height
                    onAboutToShow: hideWhileCapturing.checked = chatWindow.capture.hideWindow
                    MenuItem {
                        id: hideWhileCapturing
                        objectName: "hideWhileCapturing"
                        text: qsTr("截图时隐藏当前窗口") + language.tr
                        checkable: true
                        onToggled: chatWindow.capture.setHideWindow(checked)
                    }
                }
            }
            ToolButton {
                objectName: "nudgeButton"
                text: qsTr("抖动") + language.tr
                visible: !chatWindow.groupMode
                enabled: chatWindow.canSend
                onClicked: chatWindow.messenger.sendNudge(chatWindow.peerId)
            }
            HoldToTalk {
                id: holdToTalk
                voice: chatWindow.messenger !== null ? chatWindow.messenger.voice : null
                outbox: chatWindow.outbox
                peerId: chatWindow.peerId
                tipArea: messageList
                enabled: chatWindow.canSend && voice !== null && voice.available
            }
            Item { Layout.fillWidth: true }
        }

        ScrollView {
            id: inputScroll
            Layout.fillWidth: true
            Layout.preferredHeight: 110
            // Lines wrap at the window's width; a long hint must not make the input scroll sideways.
            contentWidth: availableWidth
            TextArea {
                id: input
                objectName: "input"
                textFormat: TextEdit.PlainText // pasted markup stays text
                placeholderText: qsTr("输入消息，Enter 发送，Shift+Enter 换行") + language.tr
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                Keys.onReturnPressed: {
                    if (event.modifiers & Qt.ShiftModifier) {
                        event.accepted = false;
                        return;
                    }
                    chatWindow.send();
                }
                Keys.onEnterPressed: chatWindow.send()
                // A picture on the clipboard (and no text) is offered to be sent.
                Keys.onPressed: {
                    if (event.matches(StandardKey.Paste) && chatWindow.canSend && pasteDialog.offer())
                        event.accepted = true;
                }
                onTextChanged: {
                    if (chatWindow.messenger === null)
                        return;
                    chatWindow.messenger.saveDraft(chatWindow.peerId, text);
                    if (activeFocus)
                        chatWindow.userTyped();
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "sendButton"
                text: qsTr("发送") + language.tr
                enabled: chatWindow.canSend && input.text.trim() !== ""
                onClicked: chatWindow.send()
            }
        }
    }

    // Files dragged in from the desktop are sent, several at once.
    DropArea {
        id: dropArea
        objectName: "dropArea"
        anchors.fill: parent
        enabled: chatWindow.canSend
        onEntered: drag.accepted = drag.hasUrls
        onDropped: {
            if (!drop.hasUrls)
                return;
            chatWindow.messenger.files.sendDropped(chatWindow.outbox, chatWindow.peerId, drop.urls);
            drop.acceptProposedAction();
        }
        Rectangle {
            anchors.fill: parent
            visible: dropArea.containsDrag
            color: "#202f7fe0"
            border.color: "#2f7fe0"
            border.width: 2
        }
    }

    FileDialog {
        id: fileDialog
        objectName: "fileDialog"
        property string kind: Kinds.File
        readonly property string purpose: kind === Kinds.Img ? "openpicture" : "openfile"
        title: kind === Kinds.Img ? qsTr("选择图片") + language.tr : qsTr("选择文件") + language.tr
        selectMultiple: true
        nameFilters: kind === Kinds.Img ? [qsTr("图片 (*.png *.jpg *.jpeg *.gif *.bmp)") + language.tr, qsTr("所有文件 (*)") + language.tr] : [qsTr("所有文件 (*)") + language.tr]

        // Starts where the last dialog of the same kind ended.
        function choose(what) {
            kind = what;
            selectedNameFilter = nameFilters[0];
            // Before and after: Qt's own dialog is made by the first open, and
            // takes the folder only once it is there.
            var start = chatWindow.messenger.fileIo.dialogFolder(purpose);
            folder = start;
            open();
            folder = start;
        }
        onAccepted: {
            if (fileUrls.length > 0)
                chatWindow.messenger.fileIo.rememberDialogFolder(purpose, String(fileUrls[0]));
            for (var i = 0; i < fileUrls.length; i++)
                chatWindow.outbox.sendFile(chatWindow.peerId, fileUrls[i], kind);
        }
    }

    Language { id: language }
}
