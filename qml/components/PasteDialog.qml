import QtQuick 2.12
import QtQuick.Controls 2.12
import ClipboardPicture 1.0
import "../js/Format.js" as Format

// A picture pasted into a chat's input: shown, and sent when the user says
// so; one not sent is taken back from the disk.
Dialog {
    id: dialog
    property string path: ""
    signal sendPicture(string path)

    title: qsTr("发送这张图片？") + language.tr
    anchors.centerIn: parent
    modal: true
    footer: DialogButtons {}

    // Takes the clipboard's picture, if it has one and no text; false otherwise.
    function offer() {
        if (!clipboard.available())
            return false;
        var saved = clipboard.save();
        if (saved === "")
            return false;
        path = saved;
        open();
        return true;
    }

    onAccepted: {
        var sent = path;
        path = "";
        sendPicture(sent);
    }
    onRejected: {
        clipboard.discard(path);
        path = "";
    }

    ClipboardPicture { id: clipboard }

    Image {
        objectName: "pastedPicture"
        anchors.fill: parent
        source: dialog.path !== "" ? Format.fileUrl(dialog.path) : ""
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        cache: false
    }

    Language { id: language }
}
