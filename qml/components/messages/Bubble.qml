import QtQuick 2.12
import QtQuick.Controls 2.12
import ".."
import "../../js/Format.js" as Format

// A message on its sender's side: who sent it and when, above a rounded
// bubble holding what its kind shows. Sizes flow from the content outwards
// (positioners, not layouts), so long texts wrap without loops. A file,
// picture or clip offers its menu on a right click.
Item {
    id: bubble
    required property string uuid
    required property string peerId
    required property bool outgoing
    required property string sender
    required property real sendTime
    // What the user does with messages (MessageActions), one object for every row.
    property var actions: null
    default property alias content: content.data
    // Shown under the bubble, on the sender's side.
    property alias below: below.data
    readonly property real contentWidth: Math.max(120, width * 0.72 - 20)
    property bool hasFileMenu: false
    property var menu: null // the file menu while it is open
    // Left clicks on the bubble, when someone listens (a clip plays).
    property bool clickable: false
    signal clicked()

    width: ListView.view ? ListView.view.width : 0
    height: column.height
    // The list keeps bubbles out of view for other messages: a menu goes with its message.
    ListView.onPooled: if (menu) menu.close()

    Column {
        id: column
        x: bubble.outgoing ? bubble.width - width - 12 : 12
        spacing: 2

        Label {
            textFormat: Text.PlainText
            x: bubble.outgoing ? column.width - width : 0
            text: (bubble.outgoing ? "" : bubble.sender + "  ") + Format.time(bubble.sendTime)
            color: "#7a7a7a"
            font.pixelSize: 11
        }

        Rectangle {
            x: bubble.outgoing ? column.width - width : 0
            width: content.width + 20
            height: content.height + 16
            radius: 8
            color: bubble.outgoing ? "#cfe3fb" : "#f1f2f4"

            MouseArea {
                anchors.fill: parent
                enabled: bubble.hasFileMenu || bubble.clickable
                acceptedButtons: (bubble.clickable ? Qt.LeftButton : 0) | (bubble.hasFileMenu ? Qt.RightButton : 0)
                cursorShape: bubble.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: {
                    if (mouse.button === Qt.LeftButton) {
                        bubble.clicked();
                        return;
                    }
                    bubble.menu = fileMenu.createObject(bubble, {
                        "actions": bubble.actions, "peerId": bubble.peerId, "uuid": bubble.uuid
                    });
                    bubble.menu.popup();
                }
            }
            // Made when asked for: a menu in every bubble would weigh on long conversations.
            Component {
                id: fileMenu
                FileMenu { onClosed: destroy() }
            }

            Column {
                id: content
                x: 10
                y: 8
                spacing: 6
            }
        }

        Column {
            id: below
            x: column.width - width
        }
    }
}
