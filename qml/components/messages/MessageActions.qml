import QtQml 2.12
import "../../js/Statuses.js" as Statuses

// What the user does with the messages of one conversation, for its
// delegates: they call these and know nothing of who carries them out.
QtObject {
    property var messenger: null
    property var outbox: null // what sends in this conversation, the groups or the messenger
    // The clip playing now, by its message's uuid.
    readonly property string playingUuid: messenger !== null && messenger.voice ? messenger.voice.playingUuid : ""

    function open(peerId, uuid) { messenger.files.open(peerId, uuid, false) }
    function openFolder(peerId, uuid) { messenger.files.open(peerId, uuid, true) }
    function saveAs(peerId, uuid) { messenger.files.saveAs(peerId, uuid) }
    function receive(peerId, uuid) { messenger.files.receive(peerId, uuid) }
    function cancel(peerId, uuid) { messenger.files.cancel(peerId, uuid) }
    function play(peerId, uuid) { messenger.voice.play(peerId, uuid) }
    // Where a clicked web address in a message opens: the chat window's say.
    property var window: null
    function openLink(url) {
        if (window !== null)
            window.openLink(url);
    }
    // A picture's address when it is kept on another host; "" otherwise.
    function offsiteAddress(url) { return messenger !== null ? messenger.offsiteAddress(url) : "" }

    // A failed message goes out again; a failed upload is tried again.
    function retry(peerId, uuid, status) {
        if (status === Statuses.Failed)
            outbox.resend(peerId, uuid);
        else
            outbox.retryUpload(peerId, uuid);
    }
}
