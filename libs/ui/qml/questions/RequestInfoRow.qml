import QtQuick
import Zavlink.Ui
import QtQuick.Layouts

// One line of the request window's details card: a label and its value,
// the value elided at the end.
RowLayout {
    id: root

    property string label: ""
    property string value: ""
    property bool mono: true

    spacing: Theme.space_150

    BodyText {
        objectName: "label"
        text: root.label
        color: Theme.text_secondary
        Layout.alignment: Qt.AlignVCenter

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    BodyText {
        objectName: "value"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: root.value
        font.family: root.mono ? Theme.family_mono : Theme.family_sans
        color: Theme.text
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
