.pragma library

// The kinds of chat message as the "kind" of a message names them (the back
// end's MessageKind names the same). The type numbers they travel with are
// ChatBody's and GroupBody's.

var Text = "text";
var File = "file";
var Img = "img"; // a picture
var Voice = "voice"; // a voice clip
var Shaking = "shaking"; // a nudge
var GroupGeneral = "groupgeneral"; // a group's notice

var all = [Text, File, Img, Voice, Shaking, GroupGeneral];

// Files, pictures and clips: what is uploaded and downloaded, and kept on disk.
function carriesFile(kind) {
    return kind === File || kind === Img || kind === Voice;
}
