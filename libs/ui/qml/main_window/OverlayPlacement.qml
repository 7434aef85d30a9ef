pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// Where the call overlay shows: its display, its corner and its distance
// from that corner. Each choice writes its property, then raises
// overlay_setting_changed; the offsets report when their field is left or
// Enter is pressed. Up to three displays stand in a row, more in a column.
// The form asks for a fresh list of displays when it appears.
Column {
    id: root

    property SettingsPageFacade settings
    readonly property bool monitors_in_column: root.settings.monitor_names.length > 3
    readonly property var corner_names: ["Слева сверху", "Справа сверху", "Слева снизу", "Справа снизу"]

    function changed() {
        root.settings.overlay_setting_changed();
    }

    topPadding: 18
    // The displays may have changed since the list was read.
    Component.onCompleted: root.settings.monitor_list_requested()
    bottomPadding: 20
    spacing: 10

    Rectangle {
        objectName: "placement_divider"
        width: root.width
        height: 1
        color: Theme.divider
    }

    T.Label {
        x: 20
        text: "Экран"
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_body
        font.weight: Font.DemiBold
        color: Theme.text_secondary
    }

    Grid {
        id: monitors

        objectName: "monitor_choices"
        x: 20
        width: root.width - 40
        columns: root.monitors_in_column ? 1 : Math.max(1, root.settings.monitor_names.length)
        spacing: 8

        Repeater {
            model: root.settings.monitor_names

            SettingsChoiceButton {
                required property int index
                required property string modelData

                objectName: "monitor_" + index
                width: (monitors.width - (monitors.columns - 1) * monitors.spacing) / monitors.columns
                text: modelData
                chosen: root.settings.overlay_monitor === index
                onClicked: {
                    root.settings.overlay_monitor = index;
                    root.changed();
                }
            }
        }
    }

    T.Label {
        x: 20
        text: "Угол"
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_body
        font.weight: Font.DemiBold
        color: Theme.text_secondary
    }

    Grid {
        id: corners

        objectName: "corner_choices"
        x: 20
        width: root.width - 40
        columns: 2
        spacing: 8

        Repeater {
            model: root.corner_names

            SettingsChoiceButton {
                required property int index
                required property string modelData

                objectName: "corner_" + index
                width: (corners.width - corners.spacing) / 2
                text: modelData
                chosen: root.settings.overlay_corner === index
                onClicked: {
                    root.settings.overlay_corner = index;
                    root.changed();
                }
            }
        }
    }

    T.Label {
        x: 20
        text: "Отступ от угла, пикселей"
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_body
        font.weight: Font.DemiBold
        color: Theme.text_secondary
    }

    Row {
        x: 20
        spacing: 8

        DialogTextField {
            objectName: "overlay_x_field"
            width: 120
            text: root.settings.overlay_x_text
            input.inputMethodHints: Qt.ImhDigitsOnly
            input.onEditingFinished: {
                root.settings.overlay_x_text = input.text;
                root.changed();
            }
        }

        DialogTextField {
            objectName: "overlay_y_field"
            width: 120
            text: root.settings.overlay_y_text
            input.inputMethodHints: Qt.ImhDigitsOnly
            input.onEditingFinished: {
                root.settings.overlay_y_text = input.text;
                root.changed();
            }
        }
    }
}
