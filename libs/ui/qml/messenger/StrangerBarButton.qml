import QtQuick
import Zavlink.Ui

// A button of the stranger-chat bar: amber "Принять", or an outlined red one.
Rectangle {
    id: root

    property string label: ""
    property string icon: ""
    property bool primary: false
    readonly property real pad: primary ? 14 : 16
    readonly property real icon_size: primary ? 18 : 16

    signal clicked

    width: pad + icon_size + 8 + label_text.implicitWidth + pad
    height: 36
    radius: Theme.radius_125
    border.width: primary ? 0 : 1
    border.color: Theme.error_outline
    color: {
        if (primary) {
            if (area.pressed)
                return Theme.accent_pressed;
            return area.containsMouse ? Theme.accent_hover : Theme.accent;
        }
        return area.containsMouse ? Theme.error_surface : "transparent";
    }

    Accessible.role: Accessible.Button
    Accessible.name: root.label

    ClickArea {
        id: area

        onClicked: root.clicked()
    }

    PathIcon {
        x: root.pad
        y: (36 - root.icon_size) / 2
        width: root.icon_size
        height: root.icon_size
        stroke_width: root.primary ? 2.2 : 1.8
        color: root.primary ? Theme.on_accent : Theme.error_text
        commands: root.icon
    }

    BodyText {
        id: label_text

        x: root.pad + root.icon_size + 8
        height: 36
        verticalAlignment: Text.AlignVCenter
        text: root.label
        font.pixelSize: root.primary ? Theme.font_default : Theme.font_large
        font.weight: root.primary ? Font.DemiBold : Font.Medium
        color: root.primary ? Theme.on_accent : Theme.error_text

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
