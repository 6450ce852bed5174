.pragma library

// The settings the scene reads and writes, by group and key, with the value an
// absent key stands for. The file itself is reached through a FileIo object.

var keys = {
    // The server address as typed; when empty the network choice decides.
    "serverAddress": ["login", "dnsip", ""],
    // "0" internal, "1" external, anything else test network.
    "network": ["login", "useroutnetlogin", ""],
    "internalAddress": ["login", "oainnet", ""],
    "externalAddress": ["login", "oaoutnet", ""],
    "testAddress": ["login", "oatestnet", ""],
    "lastUser": ["login", "lastuser", ""],
    // Empty: the host of the OA address the user typed.
    "accountDomain": ["IM", "accountDomain", ""],
    // Empty: "conference." and the account domain.
    "conferenceDomain": ["IM", "conferenceDomain", ""],
    // The messaging server. The session takes this address as the domain of
    // the user's address too, so it defaults to the account domain.
    "xmppHost": ["IM", "xmppHost", ""],
    "xmppPort": ["IM", "xmppPort", "5222"],
    // How messaging accounts sign in: "oa-token" with the token of the OA
    // server's sign-in reply (docs/oa-api.md), anything else with the one
    // fixed password they were registered with.
    "messagingAuth": ["IM", "auth", ""],
    // Folder under which received files, pictures and voice clips are kept;
    // empty: the documents folder.
    "cacheBase": ["openfiledialog", "savepath", ""],
    // "false" silences the new-message sounds; read when the chat objects are built.
    "messageSound": ["IM", "newmsgSound", ""],
    // "false" keeps colleagues from seeing that the user is typing to them.
    "typingNotifications": ["IM", "typingNotifications", ""],
    // The scene's language: "zh" or "en".
    "language": ["def", "language", "zh"],
    // "false" keeps a chat window on the screen while capturing for it.
    "hideWhileCapturing": ["screenshot", "hidewindow", "true"]
};

function read(fileIo, name) {
    var key = keys[name];
    var value = fileIo ? String(fileIo.readIniFile(key[0], key[1]) || "").trim() : "";
    return value === "" ? key[2] : value;
}

function write(fileIo, name, value) {
    var key = keys[name];
    if (fileIo)
        fileIo.writeIniFile(key[0], key[1], String(value));
}

// Messaging accounts this computer has already registered, so registration is
// asked for only on the first sign-in of an account.
function isRegistered(fileIo, node) {
    return fileIo ? fileIo.readIniFile("IMRegistered", node) === "1" : false;
}

function setRegistered(fileIo, node, registered) {
    if (fileIo)
        fileIo.writeIniFile("IMRegistered", node, registered ? "1" : "");
}

// The user's word on signing in to an OA server over plain http once https
// failed, by server (host and port): "yes", "no", or "" when never asked.
function plainHttpAnswer(fileIo, server) {
    var value = fileIo ? String(fileIo.readIniFile("plainHttp", server) || "") : "";
    return value === "yes" || value === "no" ? value : "";
}

function setPlainHttpAnswer(fileIo, server, allowed) {
    if (fileIo)
        fileIo.writeIniFile("plainHttp", server, allowed ? "yes" : "no");
}

// The network choice as an index of the sign-in page: 0 the typed address,
// 1 internal, 2 external, 3 test network.
var networkAddressNames = ["serverAddress", "internalAddress", "externalAddress", "testAddress"];

function networkIndex(fileIo) {
    if (read(fileIo, "serverAddress") !== "")
        return 0;
    // Nothing set up yet: the user types an address.
    if (read(fileIo, "internalAddress") === "" && read(fileIo, "externalAddress") === ""
            && read(fileIo, "testAddress") === "")
        return 0;
    var choice = read(fileIo, "network");
    return choice === "0" ? 1 : choice === "1" ? 2 : 3;
}

function networkAddress(fileIo, index) {
    return read(fileIo, networkAddressNames[index]);
}

// Stores the choice the way the native side derives the server host from it:
// a typed address wins over the network choice, so it is cleared otherwise.
function storeNetwork(fileIo, index, address) {
    if (index === 0) {
        write(fileIo, "serverAddress", address);
        return;
    }
    write(fileIo, "serverAddress", "");
    write(fileIo, "network", String(index - 1));
    write(fileIo, networkAddressNames[index], address);
}
