import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// One quality preset of the share picker's bottom row (82 × 36).
Rectangle {
    id: root

    property string text: ""
    property bool selected: false

    signal clicked

    Layout.preferredWidth: 82
    Layout.preferredHeight: 36
    Layout.alignment: Qt.AlignTop
    radius: Theme.radius_125
    border.width: 1
    border.color: selected ? Theme.accent : Theme.border
    color: selected ? Theme.accent_wash : touch.containsMouse ? Theme.surface_raised : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: text

    BodyText {
        anchors.centerIn: parent
        text: root.text
        font.weight: root.selected ? Font.Medium : Font.Normal
        color: root.selected ? Theme.accent_text : Theme.text_body
    }
    ClickArea {
        id: touch
        onClicked: root.clicked()
    }
}
