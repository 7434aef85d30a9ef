import QtQuick
import Zavlink.Ui

// The frame of the main window's dialogs: a scrim that dims the window and
// takes every pointer event, and the centred panel with the dialog's title.
// What a dialog declares inside it goes into the panel, under the title.
// The keyboard stays in the panel too: Tab and Shift+Tab go round its
// inputs and buttons in their order (the pages behind are passed over), and
// Escape asks the dialog to close.
// A focus scope: when what had the focus goes (a part replaced), the dialog
// keeps the keys.
FocusScope {
    id: root

    property string title: ""
    property real panel_width: 460
    property real panel_height: 160
    // A close button at the panel's top right; it raises `close_clicked`.
    property bool closable: false
    default property alias content: panel.data

    // A click on the dimmed area outside the panel; the dialog decides
    // whether it closes.
    signal scrim_clicked
    // Escape; the dialog decides whether it closes.
    signal close_requested
    signal close_clicked

    Keys.onEscapePressed: root.close_requested()

    // The first stop inside `item` (a part of the panel) takes the focus.
    function focus_within(item) {
        const first = item ? item.nextItemInFocusChain(true) : null;
        for (let at = first; at; at = at.parent) {
            if (at === item) {
                first.forceActiveFocus(Qt.TabFocusReason);
                return;
            }
        }
    }

    // The panel's first stop, for a dialog with no input of its own.
    function focus_first() {
        const first = fence.next_stop(null, true);
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason);
    }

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
        radius: Theme.radius_225
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        // Clicks inside the panel never reach the scrim.
        MouseArea {
            anchors.fill: parent
        }

        // Neither do the keys: Tab goes round the panel's stops only.
        TabFence {
            id: fence
        }

        TitleText {
            objectName: "dialog_title"
            x: Theme.space_300
            y: Theme.space_300
            text: root.title
            font.pixelSize: Theme.font_dialog_title
            font.weight: Font.Bold
        }

        IconButton40 {
            objectName: "close_button"
            visible: root.closable
            x: root.panel_width - 16 - 40
            y: Theme.space_225
            commands: Icons.close
            accessible_label: "Закрыть"
            onClicked: root.close_clicked()
        }
    }
}
