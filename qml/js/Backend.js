// Whether the back end publishes an object. Not a shared library:
// it runs in the context of the component that imports it, where the
// published objects are visible, and a scene without some of them (a build
// without that part) still loads.

function published(name) {
    switch (name) {
    case "loginServer": return typeof loginServer !== "undefined";
    case "register": return typeof register !== "undefined";
    case "singleChat": return typeof singleChat !== "undefined";
    case "talkRoomIntface": return typeof talkRoomIntface !== "undefined";
    case "logoutWebServer": return typeof logoutWebServer !== "undefined";
    case "chatTransferFile": return typeof chatTransferFile !== "undefined";
    case "downLoadManager": return typeof downLoadManager !== "undefined";
    case "chatGetUserInfo": return typeof chatGetUserInfo !== "undefined";
    case "conversationList": return typeof conversationList !== "undefined";
    case "chatMessageFromServer": return typeof chatMessageFromServer !== "undefined";
    }
    return false;
}
