import QtQuick 2.12
import QtQuick.Controls 2.12

// A message of a kind this release does not know: its text, as plain text.
Bubble {
    id: message
    required property string text

    Label {
        width: Math.min(implicitWidth, message.contentWidth)
        text: message.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
    }
}
