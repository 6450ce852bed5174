import QtQuick 2.12
import QtQuick.Controls 2.12

// A drop-down list of catalogue texts. The list itself never changes, so the
// choice the user made survives a change of language (a new model would put
// the box back on its first entry); only what is shown is looked up.
ComboBox {
    id: box
    // The catalogue context the choices were marked in (the page's file name).
    property string context: ""

    displayText: qsTranslate(context, currentText) + language.tr
    delegate: ItemDelegate {
        width: box.width
        text: qsTranslate(box.context, modelData) + language.tr
        font.weight: box.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: box.highlightedIndex === index
        hoverEnabled: box.hoverEnabled
    }

    Language { id: language }
}
