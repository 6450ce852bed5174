import QtQuick 2.12
import QtTest 1.12
import "../../../qml/components/messages"
import "../../../qml/js/Kinds.js" as Kinds
import "../../../qml/js/Statuses.js" as Statuses

// The chat window's messages: each kind gets a delegate of its own, a kind
// this release does not know its text, peer text is never markup, and a row's
// delegate follows its status. What the delegates ask for is recorded.
Item {
    width: 480
    height: 1600

    QtObject {
        id: recorder
        property var calls: []
        property string playingUuid: ""
        function record(what, peerId, uuid) { calls = calls.concat([what + " " + peerId + " " + uuid]) }
        function open(peerId, uuid) { record("open", peerId, uuid) }
        function openFolder(peerId, uuid) { record("openFolder", peerId, uuid) }
        function saveAs(peerId, uuid) { record("saveAs", peerId, uuid) }
        function receive(peerId, uuid) { record("receive", peerId, uuid) }
        function cancel(peerId, uuid) { record("cancel", peerId, uuid) }
        function play(peerId, uuid) { record("play", peerId, uuid) }
        function retry(peerId, uuid, status) { record("retry " + status, peerId, uuid) }
        function offsiteAddress(url) { return url.indexOf("http://elsewhere.test/") === 0 ? url : "" }
        function openLink(url) { record("openLink", url, "") }
    }

    ListModel { id: messages }

    ListView {
        id: view
        anchors.fill: parent
        spacing: 10
        model: messages
        delegate: MessageDelegates { actions: recorder }
    }

    TestCase {
        id: testCase
        name: "MessageDelegates"
        when: windowShown

        property int serial: 0

        // A row with every role the chat window's model has.
        function add(kind, values) {
            var row = {
                "uuid": "m" + (++serial), "peerId": "25", "outgoing": false, "kind": kind, "text": "", "url": "",
                "fileName": "", "fileSize": 0, "pictureHeight": 0, "localPath": "", "status": Statuses.None,
                "sendTime": 1700000000, "sender": "李四", "unread": false, "voiceTime": 0, "progress": 0, "reason": ""
            };
            for (var role in values)
                row[role] = values[role];
            messages.append(row);
            return row.uuid;
        }

        function set(uuid, values) {
            for (var i = 0; i < messages.count; i++)
                if (messages.get(i).uuid === uuid)
                    messages.set(i, values);
        }

        function delegateOf(uuid) {
            var rows = view.contentItem.children;
            for (var i = 0; i < rows.length; i++)
                if (rows[i].uuid === uuid)
                    return rows[i];
            return null;
        }

        // A button placed where its row has put it by now, without waiting for the next frame.
        function click(button) {
            button.parent.forceLayout();
            mouseClick(button);
        }

        function shownDelegate(uuid) {
            tryVerify(function () { return delegateOf(uuid) !== null; }, 5000, "a delegate for " + uuid);
            return delegateOf(uuid);
        }

        // "TextMessage" for an instance of TextMessage.qml.
        function typeOf(item) {
            return String(item).split("_QML")[0];
        }

        // The characters a text item shows (of rich text: not its markup).
        function shownText(item) {
            return item.textFormat === Text.RichText && item.getText !== undefined
                    ? item.getText(0, item.length) : String(item.text);
        }

        // Every text item under `item` that shows `mark`.
        function showing(item, mark) {
            var found = [];
            if (item.textFormat !== undefined && shownText(item).indexOf(mark) >= 0 && item.visible)
                found.push(item);
            for (var i = 0; i < item.children.length; i++)
                found = found.concat(showing(item.children[i], mark));
            return found;
        }

        function init() {
            messages.clear();
            recorder.calls = [];
            recorder.playingUuid = "";
        }

        function test_eachKindItsDelegate_data() {
            return [
                { tag: "text", kind: Kinds.Text, type: "TextMessage" },
                { tag: "file", kind: Kinds.File, type: "FileMessage" },
                { tag: "picture", kind: Kinds.Img, type: "PictureMessage" },
                { tag: "voice clip", kind: Kinds.Voice, type: "VoiceMessage" },
                { tag: "nudge", kind: Kinds.Shaking, type: "NudgeMessage" },
                { tag: "group notice", kind: Kinds.GroupGeneral, type: "NoticeMessage" },
                { tag: "unknown kind", kind: "poll", type: "OtherMessage" },
                { tag: "no kind", kind: "", type: "OtherMessage" }
            ];
        }
        function test_eachKindItsDelegate(data) {
            var uuid = add(data.kind, { "text": "内容" });
            compare(typeOf(shownDelegate(uuid)), data.type);
        }

        // A kind added to Kinds.js without a delegate would show as unknown.
        function test_everyKnownKindHasItsOwn() {
            var uuids = Kinds.all.map(function (kind) { return add(kind, {}); });
            for (var i = 0; i < uuids.length; i++)
                verify(typeOf(shownDelegate(uuids[i])) !== "OtherMessage", Kinds.all[i]);
        }

        // Markup from a colleague shows as the characters he typed, in every
        // kind's delegate and in the fallback.
        function test_peerTextIsPlain_data() {
            var mark = "<b>粗</b><img src=\"http://127.0.0.1:9/x.png\"><a href=\"http://x\">链</a>";
            return [
                { tag: "text", kind: Kinds.Text, values: { "text": mark }, mark: mark },
                { tag: "file name", kind: Kinds.File, values: { "fileName": mark, "status": Statuses.Received }, mark: mark },
                { tag: "picture's sender", kind: Kinds.Img, values: { "sender": mark }, mark: mark },
                { tag: "clip's sender", kind: Kinds.Voice, values: { "sender": mark }, mark: mark },
                { tag: "nudge", kind: Kinds.Shaking, values: { "sender": mark, "text": mark }, mark: mark },
                { tag: "notice", kind: Kinds.GroupGeneral, values: { "text": mark }, mark: mark },
                { tag: "unknown kind", kind: "poll", values: { "text": mark, "sender": mark }, mark: mark },
                { tag: "failure reason", kind: Kinds.Text,
                  values: { "outgoing": true, "status": Statuses.Failed, "reason": mark }, mark: mark }
            ];
        }
        function test_peerTextIsPlain(data) {
            var uuid = add(data.kind, data.values);
            var row = shownDelegate(uuid);
            var items = showing(row, data.mark);
            verify(items.length > 0, "the text is shown");
            // Plain text, or (a text with web addresses) rich text whose
            // characters are exactly those typed: no markup was taken.
            for (var i = 0; i < items.length; i++)
                verify(items[i].textFormat === Text.PlainText || shownText(items[i]) === data.mark, String(items[i]));
        }

        // The links a text's delegate made, by their addresses.
        function linksOf(uuid) {
            var items = showing(shownDelegate(uuid), "");
            for (var i = 0; i < items.length; i++) {
                if (items[i].linked !== undefined) {
                    var links = [];
                    var href = /<a href="([^"]*)">/g;
                    for (var m = href.exec(items[i].linked); m !== null; m = href.exec(items[i].linked))
                        links.push(m[1].replace(/&amp;/g, "&"));
                    return { "item": items[i], "links": links };
                }
            }
            return null;
        }

        // http and https addresses are links, the rest of the text as typed,
        // white space included; a click asks the actions to open one.
        function test_webAddressesAreLinks_data() {
            return [
                { tag: "an address in a sentence", text: "合同在 http://oa.test:8090/doc?id=7&v=2。请看",
                  links: ["http://oa.test:8090/doc?id=7&v=2"] },
                { tag: "ends before punctuation", text: "see https://x.test/a/b. Or (https://y.test/p).",
                  links: ["https://x.test/a/b", "https://y.test/p"] },
                { tag: "brackets it opened", text: "https://x.test/wiki/A_(b)", links: ["https://x.test/wiki/A_(b)"] },
                { tag: "full-width punctuation ends it", text: "链接：https://x.test/路径，好的",
                  links: ["https://x.test/路径"] },
                { tag: "other schemes are text", text: "javascript:alert(1) ftp://x.test file:///etc/passwd", links: [] },
                { tag: "no host", text: "http:// and https://?", links: [] },
                { tag: "markup around it", text: "<a href=\"javascript:x\">http://x.test/\"onclick=1</a>",
                  links: ["http://x.test/"] },
                { tag: "upper case", text: "HTTPS://X.TEST/A", links: ["HTTPS://X.TEST/A"] }
            ];
        }
        function test_webAddressesAreLinks(data) {
            var uuid = add(Kinds.Text, { "text": data.text + "\n  二行" });
            var found = linksOf(uuid);
            verify(found !== null);
            compare(found.links, data.links);
            compare(shownText(found.item).replace(/\u2029/g, "\n"), data.text + "\n  二行");
            if (data.links.length > 0) {
                found.item.linkActivated(data.links[0]);
                compare(recorder.calls, ["openLink " + data.links[0] + " "]);
            }
        }

        function test_unknownKindShowsItsText() {
            var uuid = add("poll", { "text": "今晚聚餐？" });
            compare(showing(shownDelegate(uuid), "今晚聚餐？").length, 1);
        }

        // One delegate stays with its row while the row's status changes, and
        // shows what each status offers.
        function test_fileDelegateFollowsItsStatus() {
            var uuid = add(Kinds.File, { "fileName": "报告.pdf", "fileSize": 2048, "status": Statuses.Received });
            var row = shownDelegate(uuid);
            var label = findChild(row, "status-" + uuid);
            verify(findChild(row, "downloadButton").visible);
            verify(!findChild(row, "cancelButton").visible);
            compare(label.text, "未接收");
            click(findChild(row, "downloadButton"));
            compare(recorder.calls, ["receive 25 " + uuid]);

            set(uuid, { "status": Statuses.Downloading, "progress": 0.4 });
            verify(delegateOf(uuid) === row, "the same delegate");
            verify(!findChild(row, "downloadButton").visible);
            verify(findChild(row, "cancelButton").visible);
            compare(label.text, "正在下载 40%");
            click(findChild(row, "cancelButton"));
            compare(recorder.calls[1], "cancel 25 " + uuid);

            set(uuid, { "status": Statuses.DownloadFailed });
            compare(findChild(row, "downloadButton").text, "重新下载");
            verify(label.failed);

            set(uuid, { "status": Statuses.Downloaded, "progress": 1 });
            verify(!findChild(row, "downloadButton").visible);
            verify(findChild(row, "openButton").visible);
            compare(label.text, "已下载");
            click(findChild(row, "openButton"));
            compare(recorder.calls[2], "open 25 " + uuid);
        }

        function test_textDelegateFollowsItsStatus() {
            var uuid = add(Kinds.Text, { "outgoing": true, "text": "你好", "status": Statuses.Waiting });
            var row = shownDelegate(uuid);
            var status = findChild(row, "status-" + uuid);
            compare(status.text, "等待连接，连上后自动发送");
            verify(!findChild(row, "resendButton").visible);

            set(uuid, { "status": Statuses.Failed, "reason": "service-unavailable" });
            verify(delegateOf(uuid) === row, "the same delegate");
            compare(status.text, "未送达：对方还从未登录过即时通讯");
            verify(status.failed);
            verify(findChild(row, "resendButton").visible);
            click(findChild(row, "resendButton"));
            compare(recorder.calls, ["retry failed 25 " + uuid]);

            set(uuid, { "status": Statuses.Sent, "reason": "" });
            compare(status.text, "已发送");
            verify(!findChild(row, "resendButton").visible);
            set(uuid, { "status": Statuses.Delivered });
            compare(status.text, "已送达");
        }

        function test_failedUploadIsTriedAgain() {
            var uuid = add(Kinds.Img, { "outgoing": true, "status": Statuses.Uploading, "progress": 0.25 });
            var row = shownDelegate(uuid);
            verify(!findChild(row, "retryButton").visible);
            set(uuid, { "status": Statuses.UploadFailed });
            verify(findChild(row, "retryButton").visible);
            click(findChild(row, "retryButton"));
            compare(recorder.calls, ["retry upload_failed 25 " + uuid]);
        }

        function test_clipPlaysAtAClick() {
            var uuid = add(Kinds.Voice, { "voiceTime": 7, "status": Statuses.Downloaded });
            var clip = findChild(shownDelegate(uuid), "voice-" + uuid);
            compare(findChild(clip, "voiceLength").text, "7\u2033");
            verify(!clip.playing);
            mouseClick(clip);
            compare(recorder.calls, ["play 25 " + uuid]);
            recorder.playingUuid = uuid;
            verify(clip.playing);
        }

        // A picture kept on another host is offered by its address, never fetched.
        function test_offsitePictureIsOfferedByItsAddress() {
            var uuid = add(Kinds.Img, { "url": "http://elsewhere.test/a.png", "status": Statuses.Received });
            var row = shownDelegate(uuid);
            compare(findChild(row, "offsite-" + uuid).text, "http://elsewhere.test/a.png");
            verify(findChild(row, "openLinkButton").visible);
            compare(findChild(row, "picture-" + uuid).source, "");
        }
    }
}
