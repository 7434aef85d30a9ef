import QtQuick
import Zavlink.Ui

// A round call button with its caption under it: plain, switched on (amber)
// or destructive (red); a disabled one dims and ignores the pointer.
Item {
    id: root

    property string icon: ""
    property string caption: ""
    property bool active: false
    property bool danger: false

    signal clicked

    readonly property real face_size: 56
    readonly property real caption_limit: 104
    // A switched-on button under the pointer; the red one pressed.
    readonly property color active_hover_fill: Theme.call_card_button_active_hover_fill
    readonly property color danger_pressed_fill: Theme.call_card_button_danger_pressed_fill

    implicitWidth: Math.max(face_size, Math.min(caption_limit, label.implicitWidth))
    implicitHeight: face_size + 6 + label.height

    Rectangle {
        id: face

        objectName: "face"
        x: Math.max(0, root.width - root.face_size) / 2
        width: root.face_size
        height: root.face_size
        radius: root.face_size / 2
        border.color: Theme.accent
        border.width: root.active && !root.danger ? 1 : 0
        color: {
            if (!root.enabled)
                return Theme.surface_raised;
            if (root.danger)
                return area.pressed ? root.danger_pressed_fill : area.containsMouse ? Theme.error_hover : Theme.error;
            if (root.active)
                return area.containsMouse ? root.active_hover_fill : Theme.accent_wash;
            return area.pressed ? Theme.surface_pressed : area.containsMouse ? Theme.surface_hover : Theme.surface_raised;
        }

        Accessible.role: Accessible.Button
        Accessible.name: root.caption
        Accessible.onPressAction: root.clicked()

        PathIcon {
            objectName: "icon"
            x: 17
            y: 17
            width: 22
            height: 22
            commands: root.icon
            color: {
                if (!root.enabled)
                    return Theme.text_disabled;
                if (root.danger)
                    return Theme.text;
                return root.active ? Theme.accent : Theme.text;
            }
        }

        MouseArea {
            id: area

            objectName: "area"
            anchors.fill: parent
            enabled: root.enabled
            hoverEnabled: true
            cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: root.clicked()
        }
    }

    CaptionText {
        id: label

        objectName: "caption"
        y: root.face_size + 6
        width: Math.min(root.width, root.caption_limit)
        x: (root.width - width) / 2
        text: root.caption
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: root.enabled ? Theme.text_body : Theme.text_disabled

        Accessible.role: Accessible.StaticText
        Accessible.name: root.caption
    }
}
