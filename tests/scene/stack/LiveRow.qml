import QtQuick 2.12

// A message of a conversation's list as it is now: its roles follow the row
// as the history changes it, so a test can wait for one of them.
QtObject {
    id: live
    property var model: null
    property string uuid: ""
    property var row: ({})

    readonly property bool outgoing: !!row.outgoing
    readonly property string kind: row.kind || ""
    readonly property string text: row.text || ""
    readonly property string url: row.url || ""
    readonly property string fileName: row.fileName || ""
    readonly property real fileSize: row.fileSize || 0
    readonly property int pictureHeight: row.pictureHeight || 0
    readonly property string localPath: row.localPath || ""
    readonly property string status: row.status || ""
    readonly property real sendTime: row.sendTime || 0
    readonly property string sender: row.sender || ""
    readonly property bool unread: !!row.unread
    readonly property int voiceTime: row.voiceTime || 0
    readonly property string reason: row.reason || ""
    readonly property real progress: row.progress || 0

    function refresh() {
        var i = model !== null ? model.indexOf(uuid) : -1;
        row = i >= 0 ? model.get(i) : ({});
    }

    property Connections watch: Connections {
        target: live.model
        function onDataChanged() { live.refresh() }
        function onRowsInserted() { live.refresh() }
        function onRowsRemoved() { live.refresh() }
        function onModelReset() { live.refresh() }
    }
    Component.onCompleted: refresh()
}
