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

        // The drop shadow: rings of faint dark, each a pixel wider, a little
        // lower than the card, so that its edge fades out over 8 px rather
        // than ending in a band under the card.
        Repeater {
            model: 8

            Rectangle {
                required property int index
                readonly property int spread: index + 1

                z: -1
                x: -spread
                y: 3 - spread
                width: parent.width + 2 * spread
                height: parent.height + 2 * spread
                radius: Theme.radius_175 + spread
                color: Theme.shadow_ring
            }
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
