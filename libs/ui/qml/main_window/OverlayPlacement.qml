pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// Where the call overlay shows: its display, its corner and its distance
// from that corner, beside a miniature of the display that follows every
// change at once, and a button that puts the real overlay on screen for a
// moment. Each choice writes its property, then raises
// overlay_setting_changed. The form asks for a fresh list of displays when
// it appears.
Item {
    id: root

    // The miniature overlay card and the ring of its online dot.
    readonly property color miniature_fill: Qt.alpha(Theme.surface_raised, 0xF2 / 255)
    readonly property color online_ring: Qt.alpha(Theme.success, 0x59 / 255)

    property SettingsPageFacade settings
    readonly property bool monitors_in_column: root.settings.monitor_names.length > 3
    readonly property var corner_names: ["Слева сверху", "Справа сверху", "Слева снизу", "Справа снизу"]
    // The miniature's place: screen pixels × 0.12 in a 280 × 157.5 frame, 6
    // from its edges and 12 more above the dock strip; never clamped, so a
    // large offset moves it out of the frame.
    readonly property real miniature_x: root.settings.overlay_corner % 2 === 0 ? 6 + 0.12 * root.offset(root.settings.overlay_x_text) : 216 - (0.12 * root.offset(root.settings.overlay_x_text) + 6)
    readonly property real miniature_y: root.settings.overlay_corner > 1 ? 137.5 - (0.12 * root.offset(root.settings.overlay_y_text) + 6) - 12 : 6 + 0.12 * root.offset(root.settings.overlay_y_text)

    // A typed offset as a number; what does not read counts as 0.
    function offset(text) {
        const value = Number(text);
        return text.trim() !== "" && isFinite(value) ? value : 0;
    }

    function changed() {
        root.settings.overlay_setting_changed();
    }

    objectName: "overlay_placement"
    implicitHeight: Math.max(form.implicitHeight, preview.implicitHeight) + 40
    // The displays may have changed since the list was read.
    Component.onCompleted: root.settings.monitor_list_requested()

    Divider {
        objectName: "placement_divider"
        width: root.width
        height: 1
    }

    Column {
        id: form

        objectName: "placement_form"
        x: Theme.space_250
        y: Theme.space_250
        width: Math.max(0, root.width - 40 - 24 - 280)
        spacing: Theme.space_225

        Column {
            width: parent.width
            spacing: Theme.space_100

            PlacementLabel {
                text: "Монитор"
            }

            // The strip wraps rather than run under the preview when the
            // window is too narrow for its labels; labels are never cut.
            PartLoader {
                objectName: "monitor_strip_part"
                active: !root.monitors_in_column
                visible: active
                width: parent.width
                sourceComponent: Flow {
                    objectName: "monitor_strip"
                    spacing: Theme.space_075

                    Repeater {
                        model: root.settings.monitor_names

                        MonitorButton {
                            width: implicitWidth
                        }
                    }
                }
            }

            PartLoader {
                objectName: "monitor_column_part"
                active: root.monitors_in_column
                visible: active
                width: parent.width
                sourceComponent: Column {
                    id: monitor_column

                    objectName: "monitor_column"
                    spacing: Theme.space_075

                    Repeater {
                        model: root.settings.monitor_names

                        MonitorButton {
                            width: Math.max(monitor_column.width, implicitWidth)
                        }
                    }
                }
            }
        }

        Column {
            width: parent.width
            spacing: Theme.space_100

            PlacementLabel {
                text: "Угол"
            }

            Grid {
                id: corners

                objectName: "corner_choices"
                // Each column takes its widest label plus 28, and the two
                // share the rest of the 320 equally.
                readonly property real left_min: Math.max(corner_0.implicitWidth, corner_2.implicitWidth)
                readonly property real right_min: Math.max(corner_1.implicitWidth, corner_3.implicitWidth)
                readonly property real spare: Math.max(0, 320 - spacing - left_min - right_min) / 2

                columns: 2
                spacing: Theme.space_075

                CornerButton {
                    id: corner_0

                    corner: 0
                    width: corners.left_min + corners.spare
                }

                CornerButton {
                    id: corner_1

                    corner: 1
                    width: corners.right_min + corners.spare
                }

                CornerButton {
                    id: corner_2

                    corner: 2
                    width: corners.left_min + corners.spare
                }

                CornerButton {
                    id: corner_3

                    corner: 3
                    width: corners.right_min + corners.spare
                }
            }
        }

        Row {
            spacing: Theme.space_150

            Column {
                spacing: Theme.space_100

                PlacementLabel {
                    text: "Отступ по горизонтали"
                }

                PixelStepper {
                    objectName: "overlay_x_stepper"
                    label: "Отступ по горизонтали, пикселей"
                    // Both ways: a step writes the stepper's own text, which a
                    // plain binding would not survive.
                    onTextChanged: root.settings.overlay_x_text = text
                    onEdited: root.changed()

                    Binding on text  {
                        value: root.settings.overlay_x_text
                    }
                }
            }

            Column {
                spacing: Theme.space_100

                PlacementLabel {
                    text: "По вертикали"
                }

                PixelStepper {
                    objectName: "overlay_y_stepper"
                    label: "Отступ по вертикали, пикселей"
                    // Both ways: a step writes the stepper's own text, which a
                    // plain binding would not survive.
                    onTextChanged: root.settings.overlay_y_text = text
                    onEdited: root.changed()

                    Binding on text  {
                        value: root.settings.overlay_y_text
                    }
                }
            }
        }
    }

    Column {
        id: preview

        objectName: "placement_preview"
        x: root.width - 20 - 280
        y: Theme.space_250
        width: 280
        spacing: Theme.space_125

        PlacementLabel {
            width: 280
            text: "Предпросмотр"
        }

        Rectangle {
            objectName: "preview_frame"
            width: 280
            height: 157.5
            radius: Theme.radius_125
            color: Theme.surface_sunken
            clip: true

            // The dock strip: square on top, rounded with the frame below.
            Rectangle {
                y: 145.5
                width: 280
                height: 12
                radius: 9
                color: Theme.surface_menu
            }

            Rectangle {
                objectName: "dock_strip"
                y: 145.5
                width: 280
                height: 6
                color: Theme.surface_menu
            }

            Rectangle {
                objectName: "miniature"
                x: root.miniature_x
                y: root.miniature_y
                width: 64
                height: 20
                radius: Theme.radius_075
                color: root.miniature_fill
                border.width: 1
                border.color: Theme.border_hover

                Rectangle {
                    x: Theme.space_075
                    y: 5
                    width: 10
                    height: 10
                    radius: height / 2
                    color: Theme.success
                    border.width: 2
                    border.color: root.online_ring
                }

                Rectangle {
                    x: Theme.space_250
                    y: 5
                    width: 10
                    height: 10
                    radius: height / 2
                    color: Theme.text_disabled
                }

                Rectangle {
                    x: 34
                    y: Theme.space_100
                    width: 22
                    height: 4
                    radius: height / 2
                    color: Theme.text_disabled
                }
            }

            // The frame's border above what it holds.
            Rectangle {
                anchors.fill: parent
                radius: Theme.radius_125
                color: "transparent"
                border.width: 1
                border.color: Theme.border
            }
        }

        Rectangle {
            objectName: "preview_button"
            width: Math.max(280, preview_caption.implicitWidth + 32)
            height: 40
            radius: Theme.radius_125
            border.width: 1
            border.color: Theme.border
            color: preview_area.pressed ? Theme.surface_raised : preview_area.containsMouse ? Theme.surface_hover : "transparent"

            Accessible.role: Accessible.Button
            Accessible.name: "Показать на экране"
            Accessible.onPressAction: root.settings.show_overlay_preview()

            BodyText {
                id: preview_caption

                anchors.centerIn: parent
                text: "Показать на экране"
                font.pixelSize: Theme.font_default
                font.weight: Font.Medium
                color: Theme.text
            }

            ClickArea {
                id: preview_area

                objectName: "area"
                onClicked: root.settings.show_overlay_preview()
            }

            TabStop {
                onActivated: root.settings.show_overlay_preview()
            }
        }
    }

    component PlacementLabel: BodyText {
        color: Theme.text_secondary
    }

    // A display of monitor_names.
    component MonitorButton: SettingsChoiceButton {
        required property int index
        required property string modelData

        objectName: "monitor_" + index
        text: modelData
        chosen: root.settings.overlay_monitor === index
        onClicked: {
            root.settings.overlay_monitor = index;
            root.changed();
        }
    }

    component CornerButton: SettingsChoiceButton {
        required property int corner

        objectName: "corner_" + corner
        text: root.corner_names[corner]
        chosen: root.settings.overlay_corner === corner
        onClicked: {
            root.settings.overlay_corner = corner;
            root.changed();
        }
    }
}
