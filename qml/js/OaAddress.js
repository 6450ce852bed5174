.pragma library

// Every address of the OA server that the client calls is composed here, from
// the server address the user chose and the table of paths below. A deployment
// whose server answers under other paths changes this file and nothing else.

var paths = {
    "signIn": "/api/login",
    "signOut": "/api/logout",
    "colleagues": "/api/colleagues",
    "upload": "/api/upload",
    "conversations": "/api/conversations",
    "signature": "/api/signature",
    "clientVersion": "/api/version",
    "messagingToken": "/api/xmpp-token",
    // Pages shown in the client's web windows.
    "home": "/pages/home",
    "memberPicker": "/pages/member-picker"
};

// Names of the query parameters, per call.
var parameters = {
    "signIn": { "user": "username", "password": "password" },
    "signature": { "text": "text" },
    "upload": { "kind": "kind" },
    "memberPicker": { "action": "action", "members": "members" }
};

// What the member picker is asked to do.
var pickerActions = { "invite": "add", "remove": "remove" };

// What the upload is asked to store: a file stays a file; the picture button
// lets the server tell a picture from anything else.
var uploadKinds = { "file": "file", "img": "auto", "voice": "voice" };

// "10.0.0.5:8080", "http://oa.example.com/", "https://h/oa" -> "scheme://host[:port][/prefix]";
// the empty text when the address cannot be an OA server address.
function base(serverAddress) {
    var text = serverAddress === undefined || serverAddress === null ? "" : String(serverAddress).trim();
    if (text === "")
        return "";
    if (!/^[A-Za-z][A-Za-z0-9+.\-]*:\/\//.test(text))
        text = "http://" + text;
    var match = /^(https?):\/\/([^\/?#\s]+)(\/[^?#\s]*)?$/i.exec(text);
    if (!match)
        return "";
    var authority = match[2];
    if (!/^(\[[0-9A-Fa-f:.]+\]|[^:\[\]@]+)(:[0-9]{1,5})?$/.test(authority))
        return "";
    var prefix = (match[3] || "").replace(/\/+$/, "");
    return match[1].toLowerCase() + "://" + authority + prefix;
}

// Scheme, host and port only: where absolute paths of the server's replies start.
function origin(serverAddress) {
    var b = base(serverAddress);
    var match = /^(https?:\/\/[^\/]+)/.exec(b);
    return match ? match[1] : "";
}

function query(values) {
    var pieces = [];
    for (var key in values)
        pieces.push(encodeURIComponent(key) + "=" + encodeURIComponent(String(values[key])));
    return pieces.length ? "?" + pieces.join("&") : "";
}

// The address of one call of the table; the empty text for an unusable server address.
function compose(serverAddress, call, values) {
    var b = base(serverAddress);
    if (b === "" || !paths.hasOwnProperty(call))
        return "";
    return b + paths[call] + query(values || {});
}

function named(call, values) {
    var names = parameters[call];
    var result = {};
    for (var key in values)
        result[names[key]] = values[key];
    return result;
}

function signIn(serverAddress, user, password) {
    return compose(serverAddress, "signIn", named("signIn", { "user": user, "password": password }));
}
function signOut(serverAddress) { return compose(serverAddress, "signOut"); }
function colleagues(serverAddress) { return compose(serverAddress, "colleagues"); }
function upload(serverAddress, kind) {
    var asked = uploadKinds.hasOwnProperty(kind) ? uploadKinds[kind] : "file";
    return compose(serverAddress, "upload", named("upload", { "kind": asked }));
}
function conversations(serverAddress) { return compose(serverAddress, "conversations"); }
function signature(serverAddress, text) {
    return compose(serverAddress, "signature", named("signature", { "text": text }));
}
function clientVersion(serverAddress) { return compose(serverAddress, "clientVersion"); }
function messagingToken(serverAddress) { return compose(serverAddress, "messagingToken"); }

// A page opened signed in: the session goes last, as "JSESSIONID1=<id>", for
// the client's browser takes everything after it as the session.
function withSession(url, sessionId) {
    if (url === "")
        return "";
    return url + (url.indexOf("?") < 0 ? "?" : "&") + "JSESSIONID1=" + encodeURIComponent(String(sessionId));
}
function home(serverAddress, sessionId) { return withSession(compose(serverAddress, "home"), sessionId); }
// `what` is "invite" or "remove"; `memberIds` the group's members, the user included.
function memberPicker(serverAddress, what, memberIds, sessionId) {
    if (!pickerActions.hasOwnProperty(what))
        return "";
    var values = named("memberPicker", { "action": pickerActions[what], "members": memberIds.join(",") });
    return withSession(compose(serverAddress, "memberPicker", values), sessionId);
}

// A download address as a reply or a colleague's message carries it: absolute
// addresses stay (only http and https), a path is taken on this server. The
// empty text for anything else.
function download(serverAddress, address) {
    var text = address === undefined || address === null ? "" : String(address).trim();
    if (text === "" || /\s/.test(text))
        return "";
    if (/^[A-Za-z][A-Za-z0-9+.\-]*:/.test(text))
        return /^https?:\/\/[^\/?#]+/i.test(text) ? text : "";
    if (text.substr(0, 2) === "//")
        return "";
    if (text.charAt(0) === "/")
        return origin(serverAddress) === "" ? "" : origin(serverAddress) + text;
    var b = base(serverAddress);
    return b === "" ? "" : b + "/" + text;
}

// A download address the client fetches without being asked (a picture it
// shows): as download(), but only on the OA server's own origin.
function automaticDownload(serverAddress, address) {
    var url = download(serverAddress, address);
    var own = origin(serverAddress);
    return own !== "" && url.toLowerCase().indexOf(own.toLowerCase() + "/") === 0 ? url : "";
}
