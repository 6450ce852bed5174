import QtQuick 2.12
import QtTest 1.12
import "../../../qml/components"

// How Transfers ties what the back end says to the message it is about. The
// back end's two objects are played here: their ids stand in for the
// published objects of the same names, and the test says what they report.
TestCase {
    id: testCase
    name: "Transfers"

    property var log: []      // what Transfers told, as "kind uuid value"
    property var stored: []   // "uuid msgType data" handed to onStored

    QtObject {
        id: session
        property string serverAddress: "http://oa.test:8090"
        property string sessionId: "sid"
        signal signedOut()
    }

    QtObject {
        id: fileIo
        property var sentRecords: []
        function writeiniSendfilenotes(path, name, time) { sentRecords.push(path) }
        function readiniRevfilenotes(name, time, uuid) { return "" }
    }

    QtObject {
        id: chatTransferFile
        property var started: []
        signal sigReplyMessage(int msgType, int iMsgCode, string strMsg, string userid, string strfilepath)
        signal sigSendFileData(var bytesSent, var bytesTotal, string struid, string strfilepath)
        signal sigUploadFailed(string struid, string strfilepath, string strReason)
        function start(address, path, sessionId, uid) {
            started.push({ "address": address, "path": path, "uid": uid });
            return true;
        }
    }

    QtObject {
        id: downLoadManager
        property var files: []     // downloadFile calls
        property var pictures: []  // downloadPicture calls: { url, path, size }
        property int cancels: 0
        signal signalDownloadProcess(var bytesReceived, var bytesTotal)
        signal signalReplyFinished(int iCode, string strFileName, string strJid)
        signal signalDownloadError()
        signal signalFetchFinished(string strFilePath, bool bOk, string strError)
        function downloadFile(url, name, kind, time, jid, uuid, size) {
            files.push({ "url": url, "name": name, "kind": kind, "uuid": uuid, "size": size });
        }
        function downloadPicture(url, path, size) { pictures.push({ "url": url, "path": path, "size": size }) }
        // As the manager does: a running download ends as failed, at once.
        function cancelDownload() {
            cancels++;
            signalDownloadError();
        }
        function strGetFilePath(kind) { return "/cache/" + kind + "/" }
        function isDirExist(folder) { return true }
    }

    Transfers {
        id: transfers
        session: session
        fileIo: fileIo
        onProgress: testCase.log.push("progress " + uuid + " " + fraction)
        onFinished: testCase.log.push("finished " + uuid + " " + ok + (ok ? " " + JSON.stringify(detail) : ""))
    }

    function init() {
        transfers.stop();
        log = [];
        stored = [];
        chatTransferFile.started = [];
        downLoadManager.files = [];
        downLoadManager.pictures = [];
        downLoadManager.cancels = 0;
        // A download of an earlier case that was left running ends now.
        downLoadManager.signalDownloadError();
        log = [];
    }

    function reply(url, extra) {
        var object = { "status": "ok", "url": url, "file_size": 3 };
        for (var key in extra)
            object[key] = extra[key];
        return JSON.stringify(object);
    }

    // ---- uploads: each row starts uploads, then the back end speaks.

    function test_upload_data() {
        var a = "/home/u/a.txt";
        return [
            {
                tag: "two uploads of the same path to the same peer, answered in reverse order",
                uploads: [["u1", a], ["u2", a]],
                events: [["progress", 5, 10, "u2", a], ["progress", 10, 10, "u1", a],
                         ["reply", 1, reply("/f/2"), "u2", a], ["reply", 1, reply("/f/1"), "u1", a]],
                expected: ["progress u2 0.5", "progress u1 1",
                           "finished u2 true {\"url\":\"/f/2\",\"kind\":\"file\",\"fileSize\":3}",
                           "finished u1 true {\"url\":\"/f/1\",\"kind\":\"file\",\"fileSize\":3}"],
                sent: ["u2 1 /f/2", "u1 1 /f/1"]
            },
            {
                tag: "progress, reply and failure for unknown keys",
                uploads: [["u1", a]],
                events: [["progress", 1, 2, "nobody", a], ["progress", 1, 2, "u1", "/other/path"],
                         ["reply", 1, reply("/f/x"), "nobody", a], ["failed", "nobody", a, "refused"]],
                expected: [],
                sent: []
            },
            {
                tag: "a reply without an address",
                uploads: [["u1", a]],
                events: [["reply", 1, "{\"status\":\"ok\"}", "u1", a], ["reply", 1, reply("/f/late"), "u1", a]],
                expected: ["finished u1 false"],
                sent: []
            },
            {
                tag: "a stalled upload against one whose answer never comes",
                uploads: [["stalled", a], ["waiting", "/home/u/b.txt"]],
                events: [["progress", 3, 10, "stalled", a], ["progress", 10, 10, "waiting", "/home/u/b.txt"],
                         ["failed", "stalled", a, "no byte moved for 60000 ms"]],
                expected: ["progress stalled 0.3", "progress waiting 1", "finished stalled false"],
                sent: []
            },
            {
                tag: "a picture with its height; the picture kind comes from the reply",
                uploads: [["p1", "/home/u/p.png"]],
                events: [["reply", 2, reply("/f/p", { "file_height": 48 }), "p1", "/home/u/p.png"]],
                expected: ["finished p1 true {\"url\":\"/f/p\",\"kind\":\"img\",\"fileSize\":3,\"pictureHeight\":48}"],
                sent: ["p1 2 /f/p"]
            },
            {
                tag: "a failure after the reply changes nothing",
                uploads: [["u1", a]],
                events: [["reply", 1, reply("/f/1"), "u1", a], ["failed", "u1", a, "late"]],
                expected: ["finished u1 true {\"url\":\"/f/1\",\"kind\":\"file\",\"fileSize\":3}"],
                sent: ["u1 1 /f/1"]
            }
        ];
    }

    function test_upload(row) {
        for (var i = 0; i < row.uploads.length; i++) {
            var uuid = row.uploads[i][0];
            transfers.upload({ "uuid": uuid, "kind": "file", "localPath": row.uploads[i][1], "fileName": "a.txt",
                               "fileSize": 3, "sendTime": 1700000000 },
                             function (msgType, data) { testCase.stored.push([msgType, JSON.parse(data).url]) });
            compare(chatTransferFile.started[i].uid, uuid, "the uuid goes with the upload");
        }
        var sent = [];
        for (var j = 0; j < row.events.length; j++) {
            var e = row.events[j];
            var before = stored.length;
            if (e[0] === "progress")
                chatTransferFile.sigSendFileData(e[1], e[2], e[3], e[4]);
            else if (e[0] === "reply")
                chatTransferFile.sigReplyMessage(e[1], 0, e[2], e[3], e[4]);
            else
                chatTransferFile.sigUploadFailed(e[1], e[2], e[3]);
            if (stored.length > before)
                sent.push(e[3] + " " + stored[before][0] + " " + stored[before][1]);
        }
        compare(log, row.expected);
        compare(sent, row.sent, "sent once stored, and only then");
    }

    // A clip's length goes out as the OA server read it, else as recorded.
    function test_voiceUpload_data() {
        return [
            { tag: "the server's length", extra: { "voice_time": 5 }, length: 5 },
            { tag: "no length in the reply", extra: {}, length: 3 },
            { tag: "a length that is none", extra: { "voice_time": "long" }, length: 3 },
            { tag: "a negative length", extra: { "voice_time": -2 }, length: 3 }
        ];
    }

    function test_voiceUpload(row) {
        var path = "/cache/voice/1700000000123.wav";
        transfers.upload({ "uuid": "v1", "kind": "voice", "localPath": path, "fileName": "1700000000123.wav",
                           "fileSize": 3, "sendTime": 1700000000, "voiceTime": 3 },
                         function (msgType, data) { testCase.stored.push([msgType, JSON.parse(data)]) });
        compare(chatTransferFile.started[0].address, "http://oa.test:8090/api/upload?kind=voice");
        chatTransferFile.sigReplyMessage(3, 0, reply("/f/v", row.extra), "v1", path);
        compare(log, ["finished v1 true {\"url\":\"/f/v\",\"kind\":\"voice\",\"fileSize\":3,\"voiceTime\":"
                      + row.length + "}"]);
        compare(stored.length, 1);
        compare(stored[0][0], 3);
        compare(stored[0][1], { "url": "/f/v", "name": "1700000000123.wav", "size": 3, "voice_time": row.length });
    }

    // A received clip is fetched without the user asking: only from the OA
    // server, into the voice folder, under a name of its message.
    function test_voiceDownload_data() {
        return [
            { tag: "the OA server", url: "/f/v.wav", uuid: "v1", name: "received-v1.wav" },
            { tag: "another server", url: "http://tracker.example/v.wav", uuid: "v2", name: "" },
            { tag: "a uuid that climbs", url: "/f/v.wav", uuid: "../../x/y", name: "received-______x_y.wav" }
        ];
    }

    function test_voiceDownload(row) {
        var message = { "uuid": row.uuid, "peerId": "25", "kind": "voice", "url": row.url,
                        "fileName": "1625965500.wav", "fileSize": 2000, "sendTime": 1700000000 };
        transfers.download(message);
        if (row.name === "") {
            compare(downLoadManager.files.length, 0);
            compare(log, ["finished " + row.uuid + " false"]);
            return;
        }
        compare(downLoadManager.files.length, 1);
        compare(downLoadManager.files[0].kind, "3");
        compare(downLoadManager.files[0].name, row.name);
        compare(downLoadManager.files[0].size, 2000, "the clip stops at its announced size");
        downLoadManager.signalReplyFinished(666, row.name, "");
        compare(log, ["finished " + row.uuid + " true {\"localPath\":\"/cache/3/" + row.name + "\"}"]);
    }

    // ---- received files: one at a time through the download manager

    function test_downloadsGoOneAtATime() {
        var message = function (uuid, url) {
            return { "uuid": uuid, "peerId": "25", "kind": "file", "url": url, "fileName": uuid + ".txt",
                     "sendTime": 1700000000 };
        };
        transfers.download(message("d1", "/f/1"));
        transfers.download(message("d2", "/f/2"));
        transfers.download(message("d1", "/f/1")); // asked again while under way
        transfers.download(message("bad", "javascript:alert(1)"));
        compare(downLoadManager.files.length, 1);
        compare(downLoadManager.files[0].uuid, "d1");
        compare(downLoadManager.files[0].url, "http://oa.test:8090/f/1");
        compare(downLoadManager.files[0].kind, "1");
        downLoadManager.signalDownloadProcess(25, 100);
        downLoadManager.signalReplyFinished(300, "d1.txt", "");
        compare(downLoadManager.files.length, 2);
        compare(downLoadManager.files[1].uuid, "d2");
        downLoadManager.signalDownloadProcess(-1, -1); // no total: nothing to show
        downLoadManager.signalDownloadError();
        compare(log, ["progress d1 0.25", "finished d1 true {\"localPath\":\"/cache/1/d1.txt\"}", "finished d2 false",
                      "finished bad false"]);
        compare(downLoadManager.files.length, 2, "the address that is not one is never fetched");
    }

    // The user stops a download, running or waiting; the next one goes on.
    function test_cancelledDownloads() {
        var message = function (uuid) {
            return { "uuid": uuid, "peerId": "25", "kind": "file", "url": "/f/" + uuid, "fileName": uuid + ".txt",
                     "sendTime": 1700000000 };
        };
        transfers.download(message("d1"));
        transfers.download(message("d2"));
        transfers.download(message("d3"));
        transfers.cancelDownload("d2");
        compare(downLoadManager.cancels, 0, "a waiting one never reaches the manager");
        transfers.cancelDownload("d1");
        compare(downLoadManager.cancels, 1);
        compare(downLoadManager.files.map(function (f) { return f.uuid; }), ["d1", "d3"]);
        transfers.cancelDownload("nothing");
        compare(log, ["finished d2 false", "finished d1 false"]);
        verify(transfers.isDownloading("d3"));
    }

    // A download that never ends does not outlive the session: the next
    // session's downloads start at once.
    function test_signOutFreesTheManager() {
        transfers.download({ "uuid": "d1", "peerId": "25", "kind": "file", "url": "/f/1", "fileName": "a.txt",
                             "sendTime": 1 });
        transfers.download({ "uuid": "d2", "peerId": "25", "kind": "file", "url": "/f/2", "fileName": "b.txt",
                             "sendTime": 1 });
        session.signedOut();
        compare(downLoadManager.cancels, 1);
        compare(downLoadManager.files.length, 1, "what waited is forgotten, not started");
        verify(!transfers.managerBusy);
        transfers.download({ "uuid": "d3", "peerId": "25", "kind": "file", "url": "/f/3", "fileName": "c.txt",
                             "sendTime": 1 });
        compare(downLoadManager.files.length, 2);
        compare(downLoadManager.files[1].uuid, "d3");
    }

    // ---- received pictures: fetched side by side, each to a path of its own

    function picture(uuid, url, name, size) {
        return { "uuid": uuid, "peerId": "25", "kind": "img", "url": url, "fileName": name || "p.png",
                 "fileSize": size || 0 };
    }

    function pathOf(uuid) {
        for (var i = 0; i < downLoadManager.pictures.length; i++)
            if (downLoadManager.pictures[i].path.indexOf(uuid) >= 0)
                return downLoadManager.pictures[i].path;
        return "";
    }

    function test_pictures_data() {
        return [
            { tag: "a picture download that fails beside one that succeeds",
              pictures: ["g1", "g2"], events: [["g2", false, "HTTP 404"], ["g1", true, ""]],
              expected: ["finished g2 false", "finished g1 true"] },
            { tag: "an outcome for a path no picture went to",
              pictures: ["g1"], events: [["elsewhere", true, ""]], expected: [] },
            { tag: "the same outcome twice", pictures: ["g1"], events: [["g1", true, ""], ["g1", false, "late"]],
              expected: ["finished g1 true"] }
        ];
    }

    function test_pictures(row) {
        for (var i = 0; i < row.pictures.length; i++)
            transfers.fetchPicture(picture(row.pictures[i], "/f/" + row.pictures[i]));
        compare(downLoadManager.pictures.length, row.pictures.length, "side by side");
        for (var j = 0; j < row.events.length; j++) {
            var e = row.events[j];
            var path = pathOf(e[0]) || "/cache/2/" + e[0];
            downLoadManager.signalFetchFinished(path, e[1], e[2]);
        }
        compare(log.map(function (line) { return line.replace(/ \{.*/, ""); }), row.expected);
    }

    // What a colleague puts in a picture message decides neither where it
    // is fetched from nor where it is written.
    function test_hostilePicture_data() {
        return [
            { tag: "another server", url: "http://tracker.example/p.png", fetched: false },
            { tag: "a look-alike host", url: "http://oa.test:8090.evil.example/p.png", fetched: false },
            { tag: "a local file", url: "file:///etc/passwd", fetched: false },
            { tag: "the OA server, absolute", url: "http://OA.test:8090/f/p.png", fetched: true },
            { tag: "a uuid and name that climb", url: "/f/p.png", uuid: "../../../../tmp/x", name: "../../evil.png",
              fetched: true }
        ];
    }

    function test_hostilePicture(row) {
        var uuid = row.uuid || "h1";
        transfers.fetchPicture(picture(uuid, row.url, row.name, 1000));
        compare(downLoadManager.pictures.length, row.fetched ? 1 : 0);
        if (!row.fetched) {
            compare(log, ["finished " + uuid + " false"]);
            return;
        }
        var path = downLoadManager.pictures[0].path;
        compare(downLoadManager.pictures[0].size, 1000, "no more than the message announced");
        compare(path.indexOf("/cache/2/"), 0);
        verify(path.substr("/cache/2/".length).indexOf("/") < 0, path);
        downLoadManager.signalFetchFinished(path, true, "");
        compare(log, ["finished " + uuid + " true {\"localPath\":" + JSON.stringify(path) + "}"]);
    }

    function test_signOutForgetsEveryTransfer() {
        transfers.upload({ "uuid": "u1", "kind": "file", "localPath": "/a", "fileName": "a", "fileSize": 1,
                           "sendTime": 1 }, function () { testCase.stored.push("sent") });
        transfers.fetchPicture(picture("g1", "/f/g1"));
        var path = pathOf("g1");
        session.signedOut();
        chatTransferFile.sigReplyMessage(1, 0, reply("/f/1"), "u1", "/a");
        downLoadManager.signalFetchFinished(path, true, "");
        compare(log, []);
        compare(stored, []);
    }
}
