import QtQuick
import QtQuick.Shapes
import Zavlink.Ui

// The resize grip's two diagonal strokes (a 20-unit box).
Shape {
    id: root

    antialiasing: true

    ShapePath {
        strokeColor: Theme.text
        strokeWidth: 1.5
        fillColor: "transparent"
        scale: Qt.size(root.width / 20, root.height / 20)
        PathSvg {
            path: Icons.session_resize_grip
        }
    }
}
