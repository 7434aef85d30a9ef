pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The frame of the session window's pop-ups: a dark rounded card with a
// caption row, its lines stacked under it (6 px above and below, 2 between).
// A click outside or Escape closes it.
T.Popup {
    id: root

    property string caption: ""
    // A pop-up built for one opening goes once it closes.
    property bool destroy_on_close: false
    default property alias lines: lines_column.data

    padding: 0
    modal: false
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    implicitHeight: column.implicitHeight
    onClosed: {
        if (root.destroy_on_close)
            root.destroy();
    }

    background: Rectangle {
        color: Theme.surface_menu
        border.color: Theme.border
        border.width: 1
        radius: Theme.radius_175

        // The drop shadow: a dark, softer copy 14 px lower.
        Rectangle {
            z: -1
            y: 14
            width: parent.width
            height: parent.height
            radius: Theme.radius_175
            color: Theme.shadow_soft
        }
    }

    // The pop-up is made afresh each time it opens: the ids in its content
    // cost nothing a deferred build would save.
    // qmllint disable deferred-property-id
    contentItem: Column {
        id: column

        topPadding: Theme.space_075
        bottomPadding: Theme.space_075
        spacing: Theme.space_025

        SessionCaption {
            objectName: "caption"
            x: 6 + 12
            width: root.width - 12 - 12
            height: 30
            text: root.caption
        }
        Column {
            id: lines_column

            x: 6
            width: root.width - 12
            spacing: Theme.space_025
        }
    }
}
