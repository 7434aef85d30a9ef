import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The session's verification code in the bottom bar.
Row {
    id: root

    property string code: ""

    height: 36
    spacing: 6

    T.Label {
        height: 36
        text: "Код проверки"
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_small
        color: Theme.text_secondary
        verticalAlignment: Text.AlignVCenter
    }
    Text {
        objectName: "code"
        height: 36
        text: root.code
        textFormat: Text.PlainText
        font.family: Theme.family_mono
        font.pixelSize: Theme.font_small
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
    }
}
