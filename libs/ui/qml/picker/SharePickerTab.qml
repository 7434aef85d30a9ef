import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// A tab of the share picker: icon, label, a count badge and the underline
// of the tab on view.
Item {
    id: root

    property string text: ""
    property string icon: ""
    property bool selected: false
    property int count: 0

    signal clicked

    implicitWidth: content.implicitWidth + 8
    implicitHeight: 40
    Layout.preferredWidth: implicitWidth
    Layout.preferredHeight: 40
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.checked: selected

    ClickArea {
        id: touch
        onClicked: root.clicked()
    }

    Row {
        id: content
        x: Theme.space_050
        height: 40
        spacing: Theme.space_100

        PathIcon {
            y: 12
            width: 16
            height: 16
            commands: root.icon
            color: root.selected ? Theme.accent : Theme.text_secondary
        }
        BodyText {
            height: 40
            verticalAlignment: Text.AlignVCenter
            text: root.text
            font.pixelSize: Theme.font_large
            font.weight: root.selected ? Font.DemiBold : Font.Medium
            color: root.selected ? Theme.text : touch.containsMouse ? Theme.text_body : Theme.text_secondary
        }
        Item {
            width: badge.width
            height: 40

            Rectangle {
                id: badge
                y: 10
                width: Math.max(count_text.implicitWidth + 12, 22)
                height: 20
                radius: height / 2
                color: root.selected ? Theme.accent_wash_strong : Theme.surface_raised

                CaptionText {
                    id: count_text
                    objectName: "count"
                    anchors.centerIn: parent
                    text: String(root.count)
                    color: root.selected ? Theme.accent_text : Theme.text_secondary
                }
            }
        }
    }

    Rectangle {
        y: 38
        width: root.width
        height: 2
        radius: height / 2
        color: root.selected ? Theme.accent : "transparent"
    }
}
