import QtQuick 2.12
import QtQuick.Controls 2.12

// Offers the newer client that the update notice found, once per version:
// accepting hands over to the updater, which ends this program.
Dialog {
    id: dialog
    property var notice: null
    property string shownVersion: ""

    title: qsTr("发现新版本") + language.tr
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 320, 320)
    footer: DialogButtons {}

    Connections {
        target: dialog.notice
        function onPackageUrlChanged() {
            if (dialog.notice.packageUrl !== "" && dialog.notice.offeredVersion !== dialog.shownVersion) {
                dialog.shownVersion = dialog.notice.offeredVersion;
                dialog.open();
            }
        }
    }

    onAccepted: notice.update()

    Label {
        textFormat: Text.PlainText
        objectName: "updateText"
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        // The server's version goes in last, so nothing it holds is taken for a place marker.
        text: qsTr("新版本 %2 已发布（当前版本 %1）。现在更新吗？更新时程序会退出。")
              .arg(dialog.notice ? dialog.notice.currentVersion : "").arg(dialog.shownVersion) + language.tr
    }

    Language { id: language }
}
