.pragma library

// The messaging account of an OA user: its node is the organisation id, "pq"
// and the user id ("1pq25"); a colleague's address adds the account domain.
// The back end keeps the same rule (AccountNode).

var separator = "pq";

function node(orgId, userId) {
    return String(orgId) + separator + String(userId);
}

function jid(orgId, userId, domain) {
    return node(orgId, userId) + "@" + domain;
}

// The user id in a node: the decimal digits between the first "pq" and the
// next one (or the end), as a number in text; "" when that is no user id above 0.
function userIdOf(nodeText) {
    var match = /^([0-9]+)$/.exec(String(nodeText).split(separator)[1] || "");
    var id = match ? Number(match[1]) : 0;
    return id > 0 && id <= 2147483647 ? String(id) : "";
}
