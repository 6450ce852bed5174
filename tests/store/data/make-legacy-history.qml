// Writes a chat history through the scene's own storage modules, as the
// release before the message store did; make-legacy-history.sh runs it.
import QtQml 2.12
import "../../../qml/js/History.js" as History
import "../../../qml/js/GroupStore.js" as GroupStore

QtObject {
    function message(uuid, peerId, outgoing, kind, text, extra) {
        var m = { "uuid": uuid, "peerId": peerId, "outgoing": outgoing, "kind": kind, "text": text,
                  "sendTime": 1700000000 };
        for (var key in extra)
            m[key] = extra[key];
        return m;
    }

    Component.onCompleted: {
        var account = "alice@oa.example";
        History.open(account);
        GroupStore.open(account);
        var t = 1700000000;
        History.add(message("u-text-1", "bob", false, "text", "hello Alice", { "sendTime": t + 1, "sender": "Bob", "unread": true, "status": "received" }));
        History.add(message("u-text-2", "bob", true, "text", "hi Bob 你好 <b>not bold</b>", { "sendTime": t + 2, "status": "sent" }));
        History.add(message("u-file-1", "bob", false, "file", "", { "sendTime": t + 3, "url": "https://oa.example/files/report.pdf", "fileName": "report.pdf", "fileSize": 123456, "status": "downloading", "unread": true, "sender": "Bob" }));
        History.add(message("u-img-1", "carol", true, "img", "", { "sendTime": t + 4, "url": "https://oa.example/files/cat.png", "fileName": "cat.png", "fileSize": 2048, "pictureHeight": 240, "localPath": "/home/alice/Documents/morvane_kiv/Cache/img/2023-11/cat.png", "status": "uploading" }));
        History.add(message("u-voice-1", "carol", false, "voice", "", { "sendTime": t + 5, "url": "https://oa.example/files/clip.amr", "fileName": "clip.amr", "voiceTime": 7, "unread": true, "sender": "Carol", "status": "received" }));
        History.add(message("u-text-3", "carol", true, "text", "are you there?", { "sendTime": t + 6, "status": "waiting" }));
        History.add(message("u-shake-1", "dave", false, "shaking", "", { "sendTime": t + 7, "unread": true, "sender": "Dave" }));
        History.add(message("u-group-1", "team@conference.oa.example", false, "groupgeneral", "welcome all", { "sendTime": t + 8, "sender": "Erin", "unread": true }));
        History.add(message("u-text-4", "dave", true, "text", "failed one", { "sendTime": t + 9, "status": "failed", "reason": "offline" }));
        // A message that arrived twice is kept once.
        History.add(message("u-text-1", "bob", false, "text", "hello again", { "sendTime": t + 10 }));
        History.update("u-text-2", { "status": "read" });
        History.update("u-file-1", { "localPath": "/home/alice/Documents/morvane_kiv/Cache/file/2023-11/report.pdf" });
        History.markRead("dave");
        History.rememberPeer("bob", "Bob Builder", "Works");
        History.rememberPeer("carol", "Carol 陈", "");
        History.rememberPeer("dave", "Dave", "Ops");
        GroupStore.save({ "room": "team@conference.oa.example", "name": "Team", "members": ["bob", "carol", "dave"], "owner": "alice", "joined": true, "seen": 0 });
        GroupStore.save({ "room": "old@conference.oa.example", "name": "Old group", "members": [], "owner": "", "joined": false });
        GroupStore.setSeen("team@conference.oa.example", t + 8.5);
        Qt.quit();
    }
}
