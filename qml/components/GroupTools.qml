import QtQuick 2.12
import QtQuick.Controls 2.12

// The member buttons of a group's window: invite colleagues, remove members.
Row {
    id: tools
    property var groups: null
    property string room: ""
    readonly property bool usable: groups !== null && groups.revision >= 0 && groups.canSend(room)
    property alias inviteDialog: inviteDialog
    property alias removeDialog: removeDialog
    spacing: 2

    ToolButton {
        objectName: "inviteButton"
        text: qsTr("邀请") + language.tr
        enabled: tools.usable
        onClicked: inviteDialog.open()
    }
    ToolButton {
        objectName: "removeButton"
        text: qsTr("移出") + language.tr
        enabled: tools.usable
        onClicked: removeDialog.open()
    }
    // The same through the OA server's member picker, in a web window.
    ToolButton {
        objectName: "oaPickerButton"
        text: qsTr("OA选人") + language.tr
        visible: tools.groups !== null && tools.groups.oaPages !== null
        enabled: tools.usable
        onClicked: oaMenu.open()
        Menu {
            id: oaMenu
            MenuItem {
                objectName: "oaInviteItem"
                text: qsTr("在OA页面邀请") + language.tr
                onTriggered: tools.groups.oaPages.pickMembers(tools.room, "invite")
            }
            MenuItem {
                objectName: "oaRemoveItem"
                text: qsTr("在OA页面移出") + language.tr
                onTriggered: tools.groups.oaPages.pickMembers(tools.room, "remove")
            }
        }
    }

    MemberPicker {
        id: inviteDialog
        title: qsTr("邀请同事加入本群") + language.tr
        onAboutToShow: {
            var inGroup = {};
            var members = tools.groups.membersOf(tools.room);
            for (var i = 0; i < members.length; i++)
                inGroup[members[i].userId] = true;
            var list = [];
            var colleagues = tools.groups.messenger.colleagues;
            for (var j = 0; colleagues !== null && j < colleagues.count; j++)
                if (!inGroup[colleagues.get(j).userId])
                    list.push({ "userId": colleagues.get(j).userId, "name": colleagues.get(j).name });
            candidates = list;
        }
        onPicked: tools.groups.inviteMembers(tools.room, ids)
    }

    MemberPicker {
        id: removeDialog
        title: qsTr("将成员移出本群") + language.tr
        emptyText: qsTr("没有可移出的成员") + language.tr
        onAboutToShow: candidates = tools.groups.membersOf(tools.room)
        onPicked: tools.groups.removeMembers(tools.room, ids)
    }

    Language { id: language }
}
