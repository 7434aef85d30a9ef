import QtQuick
import Zavlink.Ui
import QtQuick.Layouts
import QtQuick.Templates as T

// One line of the request window's details card: a label and its value,
// the value elided at the end.
RowLayout {
    id: root

    property string label: ""
    property string value: ""
    property bool mono: true

    spacing: 12

    T.Label {
        objectName: "label"
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: "#A0A6AE"
        Layout.alignment: Qt.AlignVCenter

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    T.Label {
        objectName: "value"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: root.value
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.family: root.mono ? "JetBrains Mono" : "Onest"
        color: "#EDEEF0"
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
