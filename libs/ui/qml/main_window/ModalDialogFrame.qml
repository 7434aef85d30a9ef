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

    // A click on the dimmed area outside the panel; the dialog decides
    // whether it closes.
    signal scrim_clicked

    Rectangle {
        objectName: "scrim"
        anchors.fill: parent
        color: Theme.scrim

        MouseArea {
            objectName: "scrim_area"
            anchors.fill: parent
            onClicked: root.scrim_clicked()
        }
    }

    Rectangle {
        id: panel

        objectName: "dialog_panel"
        x: (root.width - width) / 2
        // A short window keeps the panel's top 20 px down.
        y: Math.max(20, (root.height - height) / 2)
        width: root.panel_width
        height: root.panel_height
        radius: Theme.radius_card
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        // Clicks inside the panel never reach the scrim.
        MouseArea {
            anchors.fill: parent
        }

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
