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
    // The update under way: fetching the package, or why it stopped (a
    // reason of GetClientversion: 1 address refused, 2 download failed,
    // 3 not a package, 4 not saved, 5 no signature, 6 bad signature), or where the fetched package lies when
    // no package installer took it.
    property bool fetching: false
    property int failure: 0
    property string readyPath: ""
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
            checker.sigUpdateFailed.connect(function (iReason) {
                notice.fetching = false;
                notice.failure = iReason;
            });
            checker.sigUpdateReady.connect(function (strPath) {
                notice.fetching = false;
                notice.readyPath = strPath;
            });
            checker.sigGetVersionSuccess.connect(function (strVersion, strfiledownUrl) {
                if (strVersion !== "" && strfiledownUrl !== "" && notice.isNewer(strVersion, notice.currentVersion)) {
                    notice.offeredVersion = strVersion;
                    notice.packageUrl = OaAddress.download(serverAddress, strfiledownUrl);
                }
            });
        }
        checker.getClientversionfromSever(url);
    }

    // Hands over to the updater, which ends this program once it has the package.
    function update() {
        if (checker === null || packageUrl === "" || fetching)
            return;
        failure = 0;
        readyPath = "";
        fetching = true;
        checker.openIpdatapress(packageUrl, offeredVersion);
    }

    function reset() {
        offeredVersion = "";
        packageUrl = "";
        fetching = false;
        failure = 0;
        readyPath = "";
    }

    function stateText() {
        if (fetching)
            return qsTr("正在下载新版本 %1…").arg(offeredVersion);
        if (readyPath !== "")
            return qsTr("新版本已下载到 %1，请用软件包安装程序安装").arg(readyPath);
        switch (failure) {
        case 1: return qsTr("更新失败：安装包不在OA服务器上");
        case 2: return qsTr("更新失败：安装包下载失败");
        case 3: return qsTr("更新失败：下载的文件不是安装包");
        case 4: return qsTr("更新失败：安装包无法保存");
        case 5: return qsTr("更新失败：安装包没有签名，未安装");
        case 6: return qsTr("更新失败：安装包签名无效或不可信，未安装");
        }
        return qsTr("发现新版本 %1").arg(offeredVersion);
    }

    Label {
        id: stateLabel
        objectName: "updateState"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: notice.stateText() + language.tr
        color: notice.failure !== 0 ? "#d93a32" : "#1f5fb0"
        elide: Text.ElideMiddle
        HoverHandler { id: hover }
        // The version and the path come from the server: plain text here too.
        ToolTip {
            id: stateTip
            visible: hover.hovered && stateLabel.truncated
            text: stateLabel.text
            contentItem: Label {
                text: stateTip.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
    }
    Button {
        text: qsTr("更新") + language.tr
        flat: true
        enabled: notice.packageUrl !== "" && !notice.fetching
        onClicked: notice.update()
    }

    Language { id: language }
}
