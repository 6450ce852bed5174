import QtQuick 2.12
import ".."

// A nudge: who shook whose window, in one line.
CentredLine {
    required property string sender

    lead: outgoing ? qsTr("你") + language.tr : sender || qsTr("对方") + language.tr

    Language { id: language }
}
