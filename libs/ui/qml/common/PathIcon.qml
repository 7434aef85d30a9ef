import QtQuick
import QtQuick.Shapes
import Zavlink.Ui

// A line icon: SVG path commands in a 24 × 24 view box, stroked without fill
// and scaled to the item's size (the stroke width is not scaled).
Shape {
    id: root

    property string commands: ""
    property color color: Theme.text
    property real stroke_width: 1.8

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
        scale: Qt.size(root.width / 24, root.height / 24)

        PathSvg {
            path: root.commands
        }
    }
}
