import QtQuick
import Zavlink.Ui
import QtQuick.Layouts

// "Способ": the connection method of the next attempt; a click opens the
// method menu above the field.
RowLayout {
    id: root

    property MainWindowFacade main
    readonly property var methods: main ? main.connect_methods : []
    readonly property int index: main ? main.connect_method_index : 0
    readonly property string method_field_text: index >= 0 && index < methods.length ? methods[index].title + " — " + methods[index].hint : " — "

    spacing: Theme.space_150

    BodyText {
        text: "Способ"
        color: Theme.text_secondary
        Layout.alignment: Qt.AlignVCenter
    }

    Rectangle {
        id: field

        objectName: "method_field"
        color: Theme.surface_sunken
        radius: Theme.radius_125
        border.width: 1
        border.color: area.containsMouse ? Theme.border_hover : Theme.border
        Layout.fillWidth: true
        Layout.preferredHeight: 44

        Accessible.role: Accessible.ComboBox
        Accessible.name: "Способ: " + root.method_field_text
        Accessible.onPressAction: menu.open()

        ClickArea {
            id: area

            objectName: "method_area"
            onClicked: menu.open()
        }

        TabStop {
            onActivated: menu.open()
        }

        BodyText {
            objectName: "method_value"
            x: Theme.space_150
            width: field.width - 24 - 16 - 8
            height: 44
            verticalAlignment: Text.AlignVCenter
            text: root.method_field_text
            font.pixelSize: Theme.font_default
            color: Theme.text
            elide: Text.ElideRight
        }

        PathIcon {
            x: field.width - 12 - 16
            y: Theme.space_175
            width: 16
            height: 16
            commands: Icons.chevron_down
            stroke_width: 2
            color: Theme.text_secondary
        }

        ConnectMethodMenu {
            id: menu

            main: root.main
            width: field.width
            // Opens upwards, its bottom 8 above the field.
            y: -height - 8
        }
    }
}
