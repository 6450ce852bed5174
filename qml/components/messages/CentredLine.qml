import QtQuick 2.12
import QtQuick.Controls 2.12
import ".."
import "../../js/Format.js" as Format
import "../../js/Statuses.js" as Statuses

// A message told in one centred line, with its time: a nudge, a group's
// notice. One of the user's own that could not go out yet says so.
Item {
    id: line
    required property string uuid
    required property bool outgoing
    required property string text
    required property real sendTime
    required property string status
    required property string reason
    property var actions: null
    property string lead: "" // said before the text
    property alias label: label
    readonly property bool failed: Statuses.isFailure(status)
    readonly property bool showsStatus: outgoing && (status === Statuses.Waiting || failed)

    width: ListView.view ? ListView.view.width : 0
    height: label.height

    Label {
        id: label
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        width: line.width - 24 // a fixed width: one that follows a wrapped text can loop
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: line.lead + line.text + "  " + Format.time(line.sendTime)
              + (line.showsStatus ? "  " + Statuses.text(line.status, "", true, 0, line.reason) + language.tr : "")
        color: line.failed ? "#d93a32" : "#7a7a7a"
        font.pixelSize: 12
    }

    Language { id: language }
}
