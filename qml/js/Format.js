.pragma library
.import "Kinds.js" as Kinds

// Texts and addresses for showing messages.

// A short line for conversation lists.
function summary(kind, text) {
    switch (kind) {
    case Kinds.File: return qsTranslate("Format", "[文件] %1").arg(text);
    case Kinds.Img: return qsTranslate("Format", "[图片]");
    case Kinds.Voice: return qsTranslate("Format", "[语音]");
    case Kinds.Shaking: return qsTranslate("Format", "[窗口抖动]");
    default: return String(text).replace(/\s+/g, " ").trim();
    }
}

function fileSize(bytes) {
    var n = Number(bytes);
    if (!isFinite(n) || n <= 0)
        return "";
    var units = ["B", "KB", "MB", "GB", "TB"];
    var i = 0;
    while (n >= 1024 && i < units.length - 1) {
        n /= 1024;
        i++;
    }
    return (i === 0 ? String(n) : n.toFixed(1)) + " " + units[i];
}

// Seconds since 1970 as the time of a message: the time alone for today,
// the date too otherwise.
function time(seconds, now) {
    if (!(seconds > 0))
        return "";
    var date = new Date(seconds * 1000);
    var today = now === undefined ? new Date() : now;
    var sameDay = date.getFullYear() === today.getFullYear() && date.getMonth() === today.getMonth()
            && date.getDate() === today.getDate();
    return Qt.formatDateTime(date, sameDay ? "hh:mm:ss" : "yyyy-MM-dd hh:mm");
}

// A local path as a URL for images, whatever characters the name holds.
function fileUrl(path) {
    if (String(path) === "")
        return "";
    return "file://" + String(path).split("/").map(encodeURIComponent).join("/");
}
