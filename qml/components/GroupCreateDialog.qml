import QtQuick 2.12

// Making a group: its members from the colleague directory and its name; the
// new group's window opens.
MemberPicker {
    id: dialog
    property var groups: null
    title: qsTr("发起群聊") + language.tr
    askName: true

    onAboutToShow: {
        var list = [];
        var colleagues = groups.messenger.colleagues;
        for (var i = 0; colleagues !== null && i < colleagues.count; i++)
            list.push({ "userId": colleagues.get(i).userId, "name": colleagues.get(i).name });
        candidates = list;
    }
    onPicked: {
        var room = groups.createGroup(name, ids);
        if (room !== "")
            groups.openGroup(room);
    }

    Language { id: language }
}
