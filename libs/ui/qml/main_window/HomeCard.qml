import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// A card of the home page (this computer, connect): rounded, outlined, its
// parts (the children) in a column 24 px in from each edge. Cards side by
// side may stretch one with `stretch_height`.
Rectangle {
    id: root

    property real stretch_height: 0
    default property alias content: content.data

    color: Theme.surface
    border.color: Theme.border_subtle
    border.width: 1
    radius: Theme.radius_225
    implicitHeight: Math.max(content.implicitHeight + 2 * Theme.space_300, stretch_height)
    implicitWidth: 400

    ColumnLayout {
        id: content

        x: Theme.space_300
        y: Theme.space_300
        width: root.width - 2 * Theme.space_300
        height: root.height - 2 * Theme.space_300
        spacing: Theme.space_250
    }
}
