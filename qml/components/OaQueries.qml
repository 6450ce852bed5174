import QtQuick 2.12
import "../js/Backend.js" as Backend

// The OA queries of the signed-in user (the colleague directory, the
// signature). They share one back-end object whose answers carry only the
// flag of the latest request, so they go one at a time; one unanswered after
// 20 s gets "" and the next goes.
Item {
    id: queries
    visible: false

    property var session: null
    property var queue: []
    property var active: null
    property int flag: 0

    // `handler` gets the reply text, "" when there is none; `saving` for a
    // query that changes something on the server.
    function ask(url, handler, saving) {
        if (!Backend.published("chatGetUserInfo") || url === "") {
            handler("");
            return;
        }
        queue.push({ "url": url, "handler": handler, "saving": !!saving });
        next();
    }

    function clear() {
        queue = [];
        active = null;
        timer.stop();
    }

    function next() {
        if (active !== null || queue.length === 0)
            return;
        active = queue.shift();
        active.flag = ++flag;
        timer.restart();
        if (active.saving)
            chatGetUserInfo.sendSignatureToServer(session.sessionId, active.url, active.flag);
        else
            chatGetUserInfo.getUserInfo(session.sessionId, active.url, active.flag);
    }

    function answered(text, flag) {
        if (active === null || flag !== active.flag)
            return;
        timer.stop();
        var handler = active.handler;
        active = null;
        handler(text);
        next();
    }

    Timer {
        id: timer
        interval: 20000
        onTriggered: if (queries.active !== null) queries.answered("", queries.active.flag)
    }

    Connections {
        target: Backend.published("chatGetUserInfo") ? chatGetUserInfo : null
        function onSigReplyMessage(strMsg, flag) { queries.answered(strMsg, flag) }
    }
}
