pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// A panel outlined by a thin dashed line with solid rounded corners; its
// children cover the whole panel above the outline. The dashes (4 px, every
// 7 px) are plain rectangles, counted from the panel's size and centred
// between the corner arcs.
Item {
    id: root

    property real corner_radius: 16
    // Dashes along the top and bottom edges, and along the sides.
    readonly property int h_dash_count: dash_count(width - 2 * corner_radius)
    readonly property int v_dash_count: dash_count(height - 2 * corner_radius)
    readonly property real h_dash_offset: (width - 2 * corner_radius - 7 * h_dash_count + 3) / 2
    readonly property real v_dash_offset: (height - 2 * corner_radius - 7 * v_dash_count + 3) / 2
    default property alias content: body.data

    // Whole 7-px periods in `length`: none for a short or unknown length.
    function dash_count(length: real): int {
        const n = Math.floor(length / 7);
        if (isNaN(n) || n < 0)
            return 0;
        return Math.min(n, 2147483647);
    }

    Repeater {
        objectName: "top_dashes"
        model: root.h_dash_count
        delegate: Rectangle {
            required property int index

            x: root.corner_radius + 7 * index + root.h_dash_offset
            width: 4
            height: 1
            color: Theme.border
        }
    }
    Repeater {
        objectName: "bottom_dashes"
        model: root.h_dash_count
        delegate: Rectangle {
            required property int index

            x: root.corner_radius + 7 * index + root.h_dash_offset
            y: root.height - 1
            width: 4
            height: 1
            color: Theme.border
        }
    }
    Repeater {
        objectName: "left_dashes"
        model: root.v_dash_count
        delegate: Rectangle {
            required property int index

            y: root.corner_radius + 7 * index + root.v_dash_offset
            width: 1
            height: 4
            color: Theme.border
        }
    }
    Repeater {
        objectName: "right_dashes"
        model: root.v_dash_count
        delegate: Rectangle {
            required property int index

            x: root.width - 1
            y: root.corner_radius + 7 * index + root.v_dash_offset
            width: 1
            height: 4
            color: Theme.border
        }
    }
    // The corners: each box shows one quarter of a rounded outline.
    Repeater {
        model: [Qt.point(0, 0), Qt.point(1, 0), Qt.point(0, 1), Qt.point(1, 1)]
        delegate: Item {
            id: corner

            required property point modelData

            x: modelData.x * (root.width - root.corner_radius)
            y: modelData.y * (root.height - root.corner_radius)
            width: root.corner_radius
            height: root.corner_radius
            clip: true

            Rectangle {
                x: -corner.modelData.x * root.corner_radius
                y: -corner.modelData.y * root.corner_radius
                width: 2 * root.corner_radius
                height: 2 * root.corner_radius
                radius: root.corner_radius
                color: "transparent"
                border.width: 1
                border.color: Theme.border
            }
        }
    }
    Item {
        id: body

        objectName: "body"
        anchors.fill: parent
    }
}
