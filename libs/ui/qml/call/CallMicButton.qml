pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The compact bar's microphone split button: the left half switches the
// microphone, the right half asks for the sound settings.
Rectangle {
    id: root

    signal sound_settings_clicked

    readonly property bool mic_on: UiState.mic_on
    readonly property bool left_hovered: left_area.containsMouse
    readonly property bool right_hovered: right_area.containsMouse
    readonly property color icon_color: mic_on ? Theme.accent : Theme.call_error_text
    // The half under the pointer.
    readonly property color half_hover_fill: Theme.call_mic_button_half_hover_fill

    width: 66
    height: 40
    radius: Theme.radius_150
    color: mic_on ? Theme.call_accent_surface : Theme.call_error_surface
    border.width: 1
    border.color: mic_on ? Theme.accent : Theme.call_error_border
    Accessible.role: Accessible.Button
    Accessible.name: mic_on ? "Выключить микрофон" : "Включить микрофон"

    Rectangle {
        objectName: "left_highlight"
        x: 1
        y: 1
        width: 40
        height: 38
        radius: 11
        color: root.left_hovered ? root.half_hover_fill : "transparent"
        // Square right corners: the radius shows on the left only.
        Rectangle {
            x: 29
            width: 11
            height: 38
            color: parent.color
        }
    }
    Rectangle {
        objectName: "right_highlight"
        x: 42
        y: 1
        width: 23
        height: 38
        radius: 11
        color: root.right_hovered ? root.half_hover_fill : "transparent"
        Rectangle {
            width: 11
            height: 38
            color: parent.color
        }
    }
    Rectangle {
        objectName: "separator"
        x: 41
        y: 9
        width: 1
        height: 22
        color: root.mic_on ? Theme.call_accent_border : Theme.call_error_border
    }
    PathIcon {
        objectName: "mic_icon"
        x: 11.5
        y: 11
        width: 18
        height: 18
        stroke_width: 2
        color: root.icon_color
        commands: root.mic_on ? Icons.call_mic : Icons.call_mic_off
    }
    PathIcon {
        x: 47
        y: 13
        width: 14
        height: 14
        stroke_width: 2
        color: root.icon_color
        commands: Icons.call_chevron
    }
    MouseArea {
        id: left_area
        objectName: "left_area"
        width: 41
        height: 40
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            UiState.mic_on = !UiState.mic_on;
            UiState.mic_toggled(UiState.mic_on);
        }
    }
    MouseArea {
        id: right_area
        objectName: "right_area"
        x: 41
        width: 25
        height: 40
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.sound_settings_clicked()
    }
    PartLoader {
        objectName: "tooltip_part"
        active: root.left_hovered || root.right_hovered
        visible: active
        sourceComponent: CallBarButtonTooltip {
            text: root.left_hovered ? (root.mic_on ? "Выключить микрофон" : "Включить микрофон") : "Настройки звука"
            anchor_x: root.left_hovered ? 0 : 41
            anchor_width: root.left_hovered ? 41 : 25
        }
    }
}
