import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "../js/OaAddress.js" as OaAddress

// Asks the OA server for the newest client version and offers it when it is
// newer than the running one.
RowLayout {
    id: notice
    property string currentVersion: ""
    property string offeredVersion: ""
    property string packageUrl: ""
    property var checker: null
    visible: offeredVersion !== ""
    spacing: 6

    // "2021.07.11.1" against "2021.07.12": compared number by number.
    function isNewer(offered, current) {
        var a = String(offered).split(".");
        var b = String(current).split(".");
        for (var i = 0; i < Math.max(a.length, b.length); i++) {
            var x = parseInt(a[i] || "0", 10) || 0;
            var y = parseInt(b[i] || "0", 10) || 0;
            if (x !== y)
                return x > y;
        }
        return false;
    }

    function check(serverAddress) {
        var url = OaAddress.clientVersion(serverAddress);
        if (url === "")
            return;
        if (checker === null) {
            try {
                checker = Qt.createQmlObject("import GetClientversion 1.0; GetClientversion {}", notice, "GetClientversion");
            } catch (e) {
                console.warn("GetClientversion is not available:", e.message);
                return;
            }
            checker.sigGetVersionSuccess.connect(function (strVersion, strfiledownUrl) {
                if (strVersion !== "" && strfiledownUrl !== "" && notice.isNewer(strVersion, notice.currentVersion)) {
                    notice.offeredVersion = strVersion;
                    notice.packageUrl = OaAddress.download(serverAddress, strfiledownUrl);
                }
            });
        }
        checker.getClientversionfromSever(url);
    }

    // Hands over to the updater, which ends this program.
    function update() {
        if (checker !== null && packageUrl !== "")
            checker.openIpdatapress(packageUrl, offeredVersion);
    }

    function reset() {
        offeredVersion = "";
        packageUrl = "";
    }

    Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: qsTr("发现新版本 %1").arg(notice.offeredVersion) + language.tr
        color: "#1f5fb0"
        elide: Text.ElideRight
    }
    Button {
        text: qsTr("更新") + language.tr
        flat: true
        enabled: notice.packageUrl !== ""
        onClicked: notice.update()
    }

    Language { id: language }
}
