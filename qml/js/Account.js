.pragma library

// The messaging account of an OA user: its node is the organisation id, "pq"
// and the user id ("1pq25"); a colleague's address adds the account domain.
// The back end reads user ids out of nodes by the same rule.

var separator = "pq";

function node(orgId, userId) {
    return String(orgId) + separator + String(userId);
}

function jid(orgId, userId, domain) {
    return node(orgId, userId) + "@" + domain;
}

// The user id in a node: the number between the first "pq" and the next one
// (or the end), as decimal text; "" when that is no user id above 0.
function userIdOf(nodeText) {
    var match = /^\+?([0-9]+)$/.exec(String(nodeText).split(separator)[1] || "");
    var id = match ? Number(match[1]) : 0;
    return id > 0 && id <= 2147483647 ? String(id) : "";
}
