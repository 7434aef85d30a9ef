import QtQuick
import Zavlink.Ui

// A button of the update controls: amber (primary) or outlined, as wide as
// its caption and padding, dimmed and deaf while disabled.
Item {
    id: button

    property string text: ""
    property bool primary: false
    property real padding: primary ? 18 : 16
    property int font_size: Theme.font_large

    signal clicked

    implicitWidth: caption.implicitWidth + 2 * padding
    implicitHeight: 44
    opacity: enabled ? 1 : 0.45

    Rectangle {
        objectName: "face"
        anchors.fill: parent
        radius: Theme.radius_125
        border.width: button.primary ? 0 : 1
        border.color: Theme.border
        color: {
            if (button.primary)
                return !button.enabled ? Theme.accent : touch.pressed ? Theme.accent_pressed : touch.containsMouse ? Theme.accent_hover : Theme.accent;
            if (!button.enabled)
                return "transparent";
            return touch.pressed ? Theme.surface_raised : touch.containsMouse ? Theme.surface_hover : "transparent";
        }

        Accessible.role: Accessible.Button
        Accessible.name: button.text
    }

    BodyText {
        id: caption

        objectName: "caption"
        anchors.centerIn: parent
        text: button.text
        font.pixelSize: button.font_size
        font.weight: button.primary ? Font.DemiBold : Font.Medium
        color: button.primary ? Theme.on_accent : (touch.containsMouse && button.enabled) ? Theme.text : Theme.text_secondary

        Accessible.role: Accessible.StaticText
        Accessible.name: button.text
    }

    MouseArea {
        id: touch

        objectName: "touch"
        anchors.fill: parent
        enabled: button.enabled
        hoverEnabled: true
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.clicked()
    }

    TabStop {
        active: button.enabled
        onActivated: button.clicked()
    }
}
