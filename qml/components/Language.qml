import QtQuick 2.12
import "../js/Backend.js" as Backend

// Makes translated texts follow the language the user picks: a binding that
// appends `tr` (always empty) to qsTr(...) is evaluated again, and so looks
// the text up in the new catalogue, whenever the translator reports a change.
QtObject {
    id: language
    readonly property string tr: ""

    property Connections watcher: Connections {
        target: Backend.published("translator") ? translator : null
        function onLanguageChanged(filename) { language.trChanged() }
    }
}
