import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// Picks colleagues from a list (and, when making a group, its name); says
// which were chosen with `picked`.
Dialog {
    id: picker
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 320, 340)
    height: Math.min(parent ? parent.height - 32 : 480, 480)
    modal: true
    focus: true
    footer: DialogButtons { okButton.enabled: picker.chosenCount > 0 }

    // [{ userId, name }]
    property var candidates: []
    property bool askName: false
    property string emptyText: qsTr("没有可选的同事") + language.tr
    property var chosen: ({})
    property int chosenCount: 0
    property alias nameField: nameField
    property alias list: list

    signal picked(var ids, string name)

    function toggle(userId, on) {
        var next = chosen;
        if (on)
            next[userId] = true;
        else
            delete next[userId];
        chosen = next;
        chosenCount = Object.keys(next).length;
    }

    onAboutToShow: {
        chosen = {};
        chosenCount = 0;
        nameField.text = "";
    }
    onAccepted: picked(Object.keys(chosen), nameField.text)

    ColumnLayout {
        anchors.fill: parent
        spacing: 6
        TextField {
            id: nameField
            visible: picker.askName
            Layout.fillWidth: true
            placeholderText: qsTr("群名称（可不填）") + language.tr
            maximumLength: 30
            selectByMouse: true
            onAccepted: if (picker.chosenCount > 0) picker.accept()
        }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: picker.candidates
            delegate: CheckDelegate {
                id: choice
                width: list.width
                text: modelData.name
                // A colleague's name is the directory's text: shown as it is.
                contentItem: Label {
                    leftPadding: choice.mirrored ? choice.indicator.width + choice.spacing : 0
                    rightPadding: choice.mirrored ? 0 : choice.indicator.width + choice.spacing
                    text: choice.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
                checked: picker.chosen[modelData.userId] === true
                onToggled: picker.toggle(modelData.userId, checked)
            }
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: list.count === 0
                text: picker.emptyText
                color: "#7a7a7a"
            }
            ScrollBar.vertical: ScrollBar {}
        }
    }

    Language { id: language }
}
