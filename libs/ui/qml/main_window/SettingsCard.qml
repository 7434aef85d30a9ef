import QtQuick
import Zavlink.Ui

// A card of the settings page: its rows stacked, clipped to the card's
// rounded corners.
Rectangle {
    id: root

    default property alias content: column.data
    property real padding: 0

    implicitHeight: column.implicitHeight + 2 * root.padding
    color: Theme.surface
    border.color: Theme.border_subtle
    border.width: 1
    radius: Theme.radius_200
    clip: true

    Column {
        id: column

        x: root.padding
        y: root.padding
        width: root.width - 2 * root.padding
    }
}
