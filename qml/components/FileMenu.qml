import QtQuick 2.12
import QtQuick.Controls 2.12

// The menu of a file or picture bubble.
Menu {
    id: menu
    objectName: "fileMenu"
    property var messenger: null
    property string peerId: ""
    property string uuid: ""

    MenuItem {
        objectName: "openItem"
        text: qsTr("打开") + language.tr
        onTriggered: menu.messenger.files.open(menu.peerId, menu.uuid, false)
    }
    MenuItem {
        objectName: "openFolderItem"
        text: qsTr("打开文件夹") + language.tr
        onTriggered: menu.messenger.files.open(menu.peerId, menu.uuid, true)
    }
    property alias saveAsItem: saveAsItem

    MenuItem {
        id: saveAsItem
        objectName: "saveAsItem"
        text: qsTr("另存为…") + language.tr
        onTriggered: menu.messenger.files.saveAs(menu.peerId, menu.uuid)
    }

    Language { id: language }
}
