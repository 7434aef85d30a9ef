import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// One choice of a pop-up list: a title over a grey subtitle that wraps, at
// least 56 high; tinted while `selected`, grey under the pointer. Both lines
// are plain text.
Item {
    id: root

    property string title: ""
    property string subtitle: ""
    property bool selected: false
    property string accessible_label: title

    signal clicked

    implicitHeight: Math.max(56, lines.implicitHeight + 18)

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: Theme.radius_125
        color: root.selected ? Theme.accent_wash : area.containsMouse ? Theme.surface_hover : "transparent"

        Accessible.role: Accessible.Button
        Accessible.name: root.accessible_label
        Accessible.checkable: true
        Accessible.checked: root.selected
        Accessible.onPressAction: root.clicked()
    }

    ClickArea {
        id: area

        objectName: "area"
        onClicked: root.clicked()
    }

    ColumnLayout {
        id: lines

        x: Theme.space_150
        y: 9
        width: Math.max(0, root.width - 24)
        spacing: Theme.space_025

        BodyText {
            objectName: "title"
            Layout.fillWidth: true
            text: root.title
            wrapMode: Text.Wrap
            font.pixelSize: Theme.font_default
            font.weight: Font.Medium
            color: root.selected ? Theme.accent_text_light : Theme.text

            Accessible.role: Accessible.StaticText
            Accessible.name: root.title
        }

        CaptionText {
            objectName: "subtitle"
            Layout.fillWidth: true
            text: root.subtitle
            wrapMode: Text.WordWrap
            color: Theme.text_secondary

            Accessible.role: Accessible.StaticText
            Accessible.name: root.subtitle
        }
    }
}
