import QtQuick 2.12
import QtQuick.Controls 2.12

// The menu of a file, picture or clip bubble.
Menu {
    id: menu
    objectName: "fileMenu"
    property var actions: null // MessageActions
    property string peerId: ""
    property string uuid: ""

    MenuItem {
        objectName: "openItem"
        text: qsTr("打开") + language.tr
        onTriggered: menu.actions.open(menu.peerId, menu.uuid)
    }
    MenuItem {
        objectName: "openFolderItem"
        text: qsTr("打开文件夹") + language.tr
        onTriggered: menu.actions.openFolder(menu.peerId, menu.uuid)
    }
    property alias saveAsItem: saveAsItem

    MenuItem {
        id: saveAsItem
        objectName: "saveAsItem"
        text: qsTr("另存为…") + language.tr
        onTriggered: menu.actions.saveAs(menu.peerId, menu.uuid)
    }

    Language { id: language }
}
