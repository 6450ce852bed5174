// Whether the back end publishes an object: every object of the start-up
// table, in its order. Not a shared library: it runs in the context of the
// component that imports it, where the published objects are visible, and a
// scene without some of them (a build without that part) still loads.

var objects = {
    "talkRoomIntface": function () { return typeof talkRoomIntface !== "undefined"; },
    "screenshot": function () { return typeof screenshot !== "undefined"; },
    "translator": function () { return typeof translator !== "undefined"; },
    "register": function () { return typeof register !== "undefined"; },
    "loginServer": function () { return typeof loginServer !== "undefined"; },
    "singleChat": function () { return typeof singleChat !== "undefined"; },
    "chatTransferFile": function () { return typeof chatTransferFile !== "undefined"; },
    "downLoadManager": function () { return typeof downLoadManager !== "undefined"; },
    "chatGetUserInfo": function () { return typeof chatGetUserInfo !== "undefined"; },
    "chatVoiceMessage": function () { return typeof chatVoiceMessage !== "undefined"; },
    "chatMessageToServer": function () { return typeof chatMessageToServer !== "undefined"; },
    "logoutWebServer": function () { return typeof logoutWebServer !== "undefined"; },
    "chatMessageFromServer": function () { return typeof chatMessageFromServer !== "undefined"; },
    "conversationList": function () { return typeof conversationList !== "undefined"; },
    "parseHtml": function () { return typeof parseHtml !== "undefined"; },
    "transData": function () { return typeof transData !== "undefined"; },
    "colleagueDirectory": function () { return typeof colleagueDirectory !== "undefined"; },
    "chatHistory": function () { return typeof chatHistory !== "undefined"; }
};

function published(name) {
    return objects.hasOwnProperty(name) && objects[name]();
}
