pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// One control of the call control bar: a rounded tile with an outline icon,
// a caption under it in labelled mode and a tooltip above it in compact
// mode. `variant`: a UiStates.CallButtonLook.
Item {
    id: root

    property string icon: ""
    property string label: ""
    property string tooltip: label
    property int variant: UiStates.CallButtonLook.Normal
    property real label_width: 76

    signal clicked

    readonly property bool labelled: UiState.call_button_labels
    readonly property int look: variant >= UiStates.CallButtonLook.Normal && variant <= UiStates.CallButtonLook.Disabled ? variant : UiStates.CallButtonLook.Normal
    readonly property real tile_height: labelled ? 52 : 40
    readonly property real tile_width: look === UiStates.CallButtonLook.Danger ? tile_height + (labelled ? 12 : 14) : tile_height
    readonly property real icon_size: look === UiStates.CallButtonLook.Danger ? (labelled ? 22 : 20) : (labelled ? 20 : 18)
    readonly property bool hovered: area.containsMouse

    implicitWidth: labelled ? label_width : (look === UiStates.CallButtonLook.Danger ? 54 : 40)
    width: implicitWidth
    implicitHeight: labelled ? tile_height + 6 + caption_part.height : tile_height

    Rectangle {
        id: tile

        objectName: "tile"
        x: Math.max(root.width - root.tile_width, 0) / 2
        width: root.tile_width
        height: root.tile_height
        radius: root.labelled ? 16 : 12
        border.width: root.look === UiStates.CallButtonLook.Danger ? 0 : 1
        border.color: [Theme.call_border, Theme.accent, Theme.call_error_border, "transparent", Theme.call_border_strong][root.look]
        color: {
            switch (root.look) {
            case UiStates.CallButtonLook.Active:
                return Theme.call_accent_surface;
            case UiStates.CallButtonLook.Alert:
                return Theme.call_error_surface;
            case UiStates.CallButtonLook.Danger:
                return root.hovered ? Theme.call_danger_hover : Theme.call_danger;
            case UiStates.CallButtonLook.Disabled:
                return "transparent";
            default:
                return root.hovered ? Theme.call_tile_hover : Theme.call_tile;
            }
        }
        Accessible.role: Accessible.Button
        Accessible.name: root.tooltip

        MouseArea {
            id: area
            objectName: "area"
            anchors.fill: parent
            enabled: root.look !== UiStates.CallButtonLook.Disabled
            hoverEnabled: true
            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: root.clicked()
        }
        PathIcon {
            objectName: "icon"
            x: (root.tile_width - width) / 2
            y: (root.tile_height - height) / 2
            width: root.icon_size
            height: root.icon_size
            stroke_width: 2
            commands: root.icon
            color: [Theme.call_text_body, Theme.accent, Theme.call_error_text, Theme.on_error, Theme.call_text_disabled][root.look]
        }
        PartLoader {
            objectName: "tooltip_part"
            active: !root.labelled && root.hovered
            visible: active
            sourceComponent: CallBarButtonTooltip {
                text: root.tooltip
                anchor_width: root.tile_width
            }
        }
    }

    PartLoader {
        id: caption_part

        objectName: "caption_part"
        active: root.labelled
        visible: active
        y: root.tile_height + 6
        width: root.width
        sourceComponent: BodyText {
            objectName: "caption"
            width: root.width
            text: root.label
            font.pixelSize: root.label_width < 70 ? Theme.font_caption : Theme.font_small
            color: root.look === UiStates.CallButtonLook.Active ? Theme.accent : root.look === UiStates.CallButtonLook.Disabled ? Theme.call_text_faint : Theme.call_text_label
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: root.label
        }
    }
}
