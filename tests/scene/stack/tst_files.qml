import QtQuick 2.12
import QtTest 1.12

// Files in chats: a received file is fetched once however often it is opened,
// files and pictures are saved where the save dialog says, and files dropped
// onto a chat window are sent.
TestCase {
    id: testCase
    name: "Files"
    when: windowShown

    property var root: null
    property int serial: 0

    SceneDriver { id: driver }

    function initTestCase() {
        verify(typeof stack !== "undefined", "the local stack is running");
        root = driver.signedIn(testCase);
    }

    function cleanupTestCase() {
        driver.dispose();
    }

    function cleanup() {
        for (var peer in root.messenger.windows)
            root.messenger.windows[peer].close();
    }

    function files() {
        return root.messenger.files;
    }

    function uuid() {
        return "files-" + Date.now() + "-" + (++serial);
    }

    function rowOf(id) {
        // Closed windows let their messages go: the test holds them itself.
        root.messenger.modelFor(stack.peer);
        tryVerify(function () { return root.messenger.rowOf(stack.peer, id) !== null; }, 10000, "message " + id);
        var row = root.messenger.rowOf(stack.peer, id);
        return driver.liveRow(row.model, id);
    }

    // The colleague uploads a file and sends it; its message row and address.
    function receiveFile(name, content) {
        var path = stack.makeFile(name, content);
        var reply = JSON.parse(stack.peerUpload(path, "file"));
        compare(reply.status, "ok");
        var id = uuid();
        stack.peerSend(JSON.stringify({ "type": "file", "send_time": String(Math.floor(Date.now() / 1000)),
                                        "data": { "url": reply.url, "name": name, "size": reply.file_size },
                                        "name": "测试乙", "uuid": id }));
        return { "id": id, "row": rowOf(id), "url": reply.url, "path": path };
    }

    function lastOpened() {
        var opened = stack.openedUrls();
        return decodeURIComponent(opened[opened.length - 1]).replace(/^file:\/\//, "");
    }

    function test_receivedFileOpenedTwiceIsDownloadedOnce() {
        var file = receiveFile("打开两次.txt", "两次打开 一次下载");
        compare(file.row.status, "received");
        var opened = stack.openedUrls().length;

        files().open(stack.peer, file.id, false);
        tryVerify(function () { return stack.openedUrls().length === opened + 1; }, 15000, "opened after the download");
        compare(file.row.status, "downloaded");
        compare(stack.fileHex(file.row.localPath), stack.fileHex(file.path));
        compare(lastOpened(), file.row.localPath);
        compare(stack.downloadsOf(file.url), 1);

        files().open(stack.peer, file.id, false);
        compare(stack.openedUrls().length, opened + 2, "opened from disk at once");
        compare(lastOpened(), file.row.localPath);
        // The history forgot that it was received: its record finds it.
        root.messenger.change(stack.peer, file.id, { "status": "received" });
        files().receive(stack.peer, file.id);
        tryCompare(file.row, "status", "downloaded", 5000);
        files().open(stack.peer, file.id, true);
        compare(stack.openedUrls().length, opened + 3);
        compare(lastOpened(), file.row.localPath.substring(0, file.row.localPath.lastIndexOf("/")), "its folder");
        compare(stack.downloadsOf(file.url), 1, "downloaded once");
    }

    // Another message with a file of the same name: the same file is taken
    // from disk, a different one (another size) is fetched.
    function test_fileOfTheSameNameIsFetchedOnlyWhenItDiffers() {
        var first = receiveFile("同名.txt", "第一版");
        files().receive(stack.peer, first.id);
        tryCompare(first.row, "status", "downloaded", 15000);

        var same = receiveFile("同名.txt", "第一版");
        files().receive(stack.peer, same.id);
        tryCompare(same.row, "status", "downloaded", 5000);
        compare(stack.downloadsOf(same.url), 0, "the same file is not fetched again");

        var changed = receiveFile("同名.txt", "第二版，更长一些");
        files().open(stack.peer, changed.id, false);
        tryCompare(changed.row, "status", "downloaded", 15000);
        compare(stack.downloadsOf(changed.url), 1);
        compare(stack.fileHex(changed.row.localPath), stack.fileHex(changed.path));
        tryVerify(function () { return lastOpened().indexOf("同名[") > 0; }, 5000, "the new version opens");
        compare(stack.fileHex(lastOpened()), stack.fileHex(changed.path));
    }

    function test_receivedFileIsSavedWhereTheDialogSays() {
        var file = receiveFile("另存.txt", "另存为的内容");
        files().receive(stack.peer, file.id);
        tryCompare(file.row, "status", "downloaded", 15000);

        var target = stack.filePath("保存到这里.txt");
        stack.answerNextSaveDialog(target);
        verify(files().saveAs(stack.peer, file.id));
        compare(stack.answeredDialogTitle(), "保存文件");
        compare(stack.fileHex(target), stack.fileHex(file.path));

        var cancelled = stack.filePath("取消了.txt");
        stack.answerNextSaveDialog("");
        files().saveAs(stack.peer, file.id);
        compare(stack.fileHex(cancelled), "(missing)");
    }

    function test_fileNotYetReceivedIsNotSaved() {
        var id = uuid();
        stack.peerSend(JSON.stringify({ "type": "file", "send_time": "1", "name": "测试乙", "uuid": id,
                                        "data": { "url": stack.oaAddress + "/files/0/未收.txt", "name": "未收.txt",
                                                  "size": 3 } }));
        rowOf(id);
        var window = root.messenger.openChat(stack.peer);
        verify(!files().saveAs(stack.peer, id));
        compare(findChild(window.contentItem, "notice").text, "“未收.txt”还没有保存在本机，请先接收");
    }

    function test_pictureIsSavedWhereTheDialogSays() {
        var path = stack.makePicture("要保存的图.png", 16, 12);
        verify(root.messenger.sendFile(stack.peer, path, "img"));
        var id = driver.lastRow(root.messenger.modelFor(stack.peer)).uuid;

        // Through the bubble's menu, as the user does it.
        var window = root.messenger.openChat(stack.peer);
        tryVerify(function () { return findChild(window.contentItem, "picture-" + id) !== null; }, 5000);
        var picture = findChild(window.contentItem, "picture-" + id);
        tryVerify(function () { return picture.visible; }, 5000, "the picture is shown");
        mouseClick(picture, picture.width / 2, picture.height / 2, Qt.RightButton);
        var bubble = picture;
        while (bubble.menu === undefined)
            bubble = bubble.parent;
        tryVerify(function () { return bubble.menu !== null && bubble.menu.opened; }, 5000, "the bubble's menu opens");
        var item = bubble.menu.saveAsItem;
        var target = stack.filePath("图片副本.png");
        stack.answerNextSaveDialog(target);
        item.triggered();
        compare(stack.answeredDialogTitle(), "保存图片");
        compare(stack.fileHex(target), stack.fileHex(path));

        // A name already taken is not written over.
        var taken = stack.makeFile("已有.png", "keep me");
        stack.answerNextSaveDialog(taken);
        verify(!files().saveAs(stack.peer, id));
        compare(stack.fileHex(taken), stack.fileHex(stack.makeFile("比较.txt", "keep me")));
        verify(findChild(window.contentItem, "notice").text.indexOf("图片没有保存") === 0);
    }

    function bodyNamed(name) {
        var bodies = stack.peerBodies();
        for (var i = bodies.length - 1; i >= 0; i--) {
            try {
                var body = JSON.parse(bodies[i]);
                if (body.data && body.data.name === name)
                    return body;
            } catch (e) {
            }
        }
        return null;
    }

    function test_droppedFilesAreSent() {
        // A name holding the separators of the path list must come through whole.
        var text = stack.makeFile("拖进来 1---终,稿.txt", "第一个");
        var picture = stack.makePicture("拖进来.png", 8, 8);
        var window = root.messenger.openChat(stack.peer);
        var count = window.model.count;
        tryVerify(function () { return window.active; });
        var urls = ["file://" + encodeURI(text), "https://example.com/page", "file://" + encodeURI(picture)];
        verify(stack.dropUrls(window, urls), "the window takes the drop");
        root.messenger.history.flush();
        compare(window.model.count, count + 2, "the two files, not the web page");
        tryVerify(function () { return bodyNamed("拖进来 1---终,稿.txt") !== null && bodyNamed("拖进来.png") !== null; },
                  15000, "the colleague got both");
        compare(bodyNamed("拖进来 1---终,稿.txt").type, "file");
        compare(bodyNamed("拖进来.png").type, "img");
        compare(stack.download(bodyNamed("拖进来 1---终,稿.txt").data.url), stack.fileHex(text));
    }
}
