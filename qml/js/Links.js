.pragma library

// Web addresses in what colleagues write, made clickable: only http and https
// ones, and nothing else of the text is ever taken as markup (every character
// is escaped, the addresses too).

// An address runs to white space, a quote or an angle bracket, or a
// full-width punctuation mark.
var address = /https?:\/\/[^\s<>"'`\u3000-\u303f\uff01-\uff0f\uff1a-\uff20\uff3b-\uff40\uff5b-\uff65]+/gi;

function escaped(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
        .replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

// Punctuation that ends a sentence is not part of the address before it; nor
// is a closing bracket the address did not open.
function trimmed(url) {
    for (;;) {
        var last = url.charAt(url.length - 1);
        if (".,;:!?".indexOf(last) >= 0) {
            url = url.slice(0, -1);
        } else if (last === ")" && url.split("(").length < url.split(")").length) {
            url = url.slice(0, -1);
        } else {
            return url;
        }
    }
}

// Whether `url` is one this file would make a link of.
function isWebAddress(url) {
    return /^https?:\/\/[^\s<>"'`]+$/i.test(String(url));
}

// The text as rich text with its addresses as links, white space kept; ""
// when it holds no address (it is shown as plain text then).
function rich(text) {
    text = String(text);
    var out = "";
    var at = 0;
    var found = false;
    address.lastIndex = 0;
    for (var match = address.exec(text); match !== null; match = address.exec(text)) {
        var url = trimmed(match[0]);
        if (!/^https?:\/\/[^\/?#]/i.test(url))
            continue; // no host
        out += escaped(text.slice(at, match.index));
        out += "<a href=\"" + escaped(url) + "\">" + escaped(url) + "</a>";
        at = match.index + url.length;
        address.lastIndex = at;
        found = true;
    }
    if (!found)
        return "";
    return "<span style=\"white-space: pre-wrap\">" + out + escaped(text.slice(at)) + "</span>";
}
