import QtQuick
import QtQuick.Shapes
import Zavlink.Ui

// A line icon: SVG path commands in a 24 × 24 view box, stroked without fill.
// The view box is fitted into the item inset by half the stroke on each side
// (so a path touching the view box's edge stays inside the item), with one
// scale for both axes, centred; the stroke width is not scaled.
Shape {
    id: root

    property string commands: ""
    property color color: Theme.text
    property real stroke_width: 1.8

    readonly property real fit_scale: Math.max(0, Math.min(width - stroke_width, height - stroke_width)) / 24
    readonly property real fit_x: stroke_width / 2 + (Math.max(width - stroke_width, 0) - 24 * fit_scale) / 2
    readonly property real fit_y: stroke_width / 2 + (Math.max(height - stroke_width, 0) - 24 * fit_scale) / 2

    implicitWidth: 18
    implicitHeight: 18
    antialiasing: true

    ShapePath {
        strokeColor: root.color
        strokeWidth: root.stroke_width
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        miterLimit: 4
        scale: Qt.size(root.fit_scale, root.fit_scale)

        PathSvg {
            path: root.commands
        }
    }

    transform: Translate {
        x: root.fit_x
        y: root.fit_y
    }
}
