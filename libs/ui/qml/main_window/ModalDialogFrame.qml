import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The frame of the main window's dialogs: a scrim that dims the window and
// takes every pointer event, and the centred panel with the dialog's title.
// What a dialog declares inside it goes into the panel, under the title.
Item {
    id: root

    property string title: ""
    property real panel_width: 460
    property real panel_height: 160
    default property alias content: panel.data

    Rectangle {
        objectName: "scrim"
        anchors.fill: parent
        color: Theme.scrim

        MouseArea {
            anchors.fill: parent
        }
    }

    Rectangle {
        id: panel

        objectName: "dialog_panel"
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        width: root.panel_width
        height: root.panel_height
        radius: Theme.radius_card
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        T.Label {
            objectName: "dialog_title"
            x: 24
            y: 24
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.font_dialog_title
            font.weight: Font.Bold
            color: Theme.text
        }
    }
}
