import QtQuick
import Zavlink.Ui

// The session's verification code in the bottom bar.
Row {
    id: root

    property string code: ""

    height: 36
    spacing: Theme.space_075

    CaptionText {
        height: 36
        text: "Код проверки"
        color: Theme.text_secondary
        verticalAlignment: Text.AlignVCenter
    }
    MonoText {
        objectName: "code"
        height: 36
        text: root.code
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
    }
}
