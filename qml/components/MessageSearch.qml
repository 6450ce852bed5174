import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "../js/Format.js" as Format

// The messages of the history that hold what is typed, newest first: every
// chat's, or one chat's. Each names its chat (when searching them all), who
// wrote it and when, and what it says; choosing one asks for it to be shown.
ListView {
    id: results
    property var messenger: null
    property string peerId: "" // one chat's messages; every chat's when empty
    property string query: ""
    readonly property bool searching: query.trim() !== ""
    signal chosen(string peerId, string uuid)

    clip: true
    model: []
    // Asked once typing pauses.
    onQueryChanged: pause.restart()
    Timer {
        id: pause
        interval: 150
        onTriggered: results.model = results.searching && results.messenger !== null
                     ? results.messenger.search(results.query, results.peerId) : []
    }

    function whoWrote(message) {
        if (message.outgoing)
            return qsTr("我") + language.tr;
        return message.sender !== "" ? message.sender : results.messenger.nameOf(message.peerId);
    }

    delegate: ItemDelegate {
        objectName: "searchResult"
        width: results.width
        onClicked: results.chosen(modelData.peerId, modelData.uuid)
        contentItem: ColumnLayout {
            spacing: 2
            RowLayout {
                Label {
                    textFormat: Text.PlainText
                    text: results.peerId === "" ? results.messenger.nameOf(modelData.peerId)
                                                : results.whoWrote(modelData)
                    font.bold: true
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    textFormat: Text.PlainText
                    text: Format.time(modelData.sendTime)
                    color: "#7a7a7a"
                    font.pixelSize: 11
                }
            }
            Label {
                textFormat: Text.PlainText
                text: (results.peerId === "" ? results.whoWrote(modelData) + ": " : "")
                      + Format.summary(modelData.kind, modelData.kind === "file" ? modelData.fileName : modelData.text)
                color: "#5a5f66"
                elide: Text.ElideRight
                maximumLineCount: 2
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
    Label {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        width: parent.width - 32
        visible: results.searching && results.count === 0 && !pause.running
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("没有找到含“%1”的聊天记录").arg(results.query.trim()) + language.tr
        color: "#7a7a7a"
    }
    ScrollBar.vertical: ScrollBar {}

    Language { id: language }
}
