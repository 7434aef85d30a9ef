pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The call screen's pill button: an optional leading icon, label, counter
// badge and trailing icon in a dark bordered pill; without a label it is a
// square icon button. It only reports clicks.
Rectangle {
    id: root

    property string label: ""
    property string icon: ""
    property string trailing_icon: ""
    property int badge_count: 0
    property bool active: false
    property bool danger: false
    property string accessible_label: label

    signal clicked

    readonly property bool hovered: area.containsMouse
    readonly property real padding: label === "" ? 0 : (danger ? 16 : 14)
    readonly property color content_color: danger ? Theme.on_error : active ? Theme.accent : Theme.call_text_body

    implicitHeight: 40
    implicitWidth: label === "" ? height : row.implicitWidth + 2 * padding
    width: implicitWidth
    height: implicitHeight
    radius: Theme.radius_125
    border.width: danger ? 0 : 1
    border.color: active ? Theme.accent : Theme.call_border
    color: danger ? (hovered ? Theme.call_danger_hover : Theme.call_danger) : active ? Theme.call_accent_surface : hovered ? Theme.call_surface_hover : Theme.call_surface

    Accessible.role: Accessible.Button
    Accessible.name: root.accessible_label

    ClickArea {
        id: area
        objectName: "area"
        onClicked: root.clicked()
    }

    Row {
        id: row

        x: (root.width - implicitWidth) / 2
        height: root.height
        spacing: Theme.space_100

        PartLoader {
            objectName: "icon_part"
            active: root.icon !== ""
            visible: active
            width: 16
            height: root.height
            sourceComponent: Item {
                PathIcon {
                    objectName: "icon"
                    y: Math.max(root.height - 16, 0) / 2
                    width: 16
                    height: 16
                    stroke_width: 2
                    color: root.content_color
                    commands: root.icon
                }
            }
        }
        PartLoader {
            objectName: "label_part"
            active: root.label !== ""
            visible: active
            height: root.height
            sourceComponent: BodyText {
                objectName: "label"
                height: root.height
                text: root.label
                font.weight: root.danger ? Font.Bold : Font.DemiBold
                color: root.content_color
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: root.label
            }
        }
        PartLoader {
            objectName: "badge_part"
            active: root.badge_count > 0
            visible: active
            height: root.height
            sourceComponent: Item {
                implicitWidth: badge.width
                CallCountBadge {
                    id: badge
                    y: Math.max(root.height - 18, 0) / 2
                    count: root.badge_count
                }
            }
        }
        PartLoader {
            objectName: "trailing_part"
            active: root.trailing_icon !== ""
            visible: active
            width: 14
            height: root.height
            sourceComponent: Item {
                PathIcon {
                    objectName: "trailing_icon"
                    y: Math.max(root.height - 14, 0) / 2
                    width: 14
                    height: 14
                    stroke_width: 2
                    color: Theme.call_text_body
                    commands: root.trailing_icon
                }
            }
        }
    }
}
