import QtQuick 2.12
import QtQuick.Controls 2.12
import "../js/Backend.js" as Backend
import "../js/Settings.js" as Settings

// The language of the program, each choice in its own language; a choice
// counts at once and at every start.
ComboBox {
    id: box
    property var fileIo: null
    readonly property var languages: ["zh", "en"]

    model: ["中文", "English"]

    function load() {
        currentIndex = Math.max(0, languages.indexOf(Settings.read(fileIo, "language")));
    }

    function choose(name) {
        if (languages.indexOf(name) < 0)
            return;
        Settings.write(fileIo, "language", name);
        currentIndex = languages.indexOf(name);
        if (Backend.published("translator"))
            translator.load(name);
    }

    onActivated: choose(languages[index])
    Component.onCompleted: load()
}
