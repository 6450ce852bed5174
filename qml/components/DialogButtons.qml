import QtQuick 2.12
import QtQuick.Controls 2.12

// The OK and Cancel buttons of the scene's dialogs, as a dialog's footer.
// Qt 5.15 never frees the buttons a dialog makes for `standardButtons` when
// the dialog goes: every chat window opened and closed left its group
// dialogs' buttons behind, some 40 KB.
DialogButtonBox {
    id: buttons
    property bool cancellable: true
    property alias okButton: okButton

    Button {
        id: okButton
        objectName: "okButton"
        text: qsTr("确定") + language.tr
        DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
    }
    Repeater {
        model: buttons.cancellable ? 1 : 0
        Button {
            objectName: "cancelButton"
            text: qsTr("取消") + language.tr
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    Language { id: language }
}
