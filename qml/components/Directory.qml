import QtQuick 2.12
import "../js/Backend.js" as Backend
import "../js/OaAddress.js" as OaAddress

// The colleague directory of the signed-in user: the back end's list
// (`colleagueDirectory`), asked of the OA server at the sign-in, when it is
// looked at (at most once a minute) and every few minutes, since names and
// signatures change. The list keeps its rows where they stay the same, so a
// refresh does not move what the user looks at; one that fails keeps it.
Item {
    id: directory
    visible: false

    property var session: null
    property OaQueries queries: null
    readonly property var list: Backend.published("colleagueDirectory") ? colleagueDirectory : null
    // Whether the first list of this sign-in is still on its way, and why it did not come.
    property bool loading: false
    property string error: ""
    property double lastFetch: 0

    function start() {
        if (list !== null) {
            // Another sign-in's directory is not this one's.
            list.clear();
            list.setOwnUserId(session.userId);
        }
        fetch();
    }

    function stop() {
        if (list !== null)
            list.clear();
        loading = false;
    }

    function fetch() {
        if (list === null)
            return;
        loading = list.count === 0;
        error = "";
        lastFetch = Date.now();
        queries.ask(OaAddress.colleagues(session.serverAddress), function (text) {
            if (session.signedIn)
                list.load(text);
        });
    }

    function refresh() {
        if (session.signedIn && Date.now() - lastFetch > 60000)
            fetch();
    }

    Connections {
        target: directory.list
        function onLoaded() { directory.loading = false }
        function onFailed(error) {
            directory.loading = false;
            directory.error = directory.list.error;
            console.warn("colleague directory:", error);
        }
    }

    Timer {
        interval: 5 * 60 * 1000
        repeat: true
        running: directory.session !== null && directory.session.signedIn
        onTriggered: directory.fetch()
    }
}
