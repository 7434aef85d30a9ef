import QtQuick

// The session's verification code in the bottom bar.
Row {
    id: root

    property string code: ""

    height: 36
    spacing: 6

    Text {
        height: 36
        text: "Код проверки"
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: "#A0A6AE"
        verticalAlignment: Text.AlignVCenter
    }
    Text {
        objectName: "code"
        height: 36
        text: root.code
        textFormat: Text.PlainText
        font.family: "JetBrains Mono"
        font.pixelSize: 12
        color: "#EDEEF0"
        verticalAlignment: Text.AlignVCenter
    }
}
