import QtQuick 2.12
import QtQuick.Controls 2.12
import ".."
import "../../js/Statuses.js" as Statuses

// The words for a message's status; red for a failure, nothing where there
// is nothing to say.
Label {
    property string status: ""
    property string kind: ""
    property bool outgoing: false
    property real progress: 0
    property string reason: ""
    readonly property bool failed: Statuses.isFailure(status)

    textFormat: Text.PlainText
    visible: text !== ""
    text: Statuses.text(status, kind, outgoing, progress, reason) + language.tr
    color: failed ? "#d93a32" : "#5a5f66"
    font.pixelSize: 12

    Language { id: language }
}
